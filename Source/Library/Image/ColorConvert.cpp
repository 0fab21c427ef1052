/*
 * Converts rectangles of pixels between colour formats: packed 16, 24 and 32-bit pixels, 8-bit
 * palette indices, a 4-bit palette destination, 8 and 16-bit integer channels, and 16 and 32-bit
 * float channels. ConvertColorFormatBlt classifies both formats by how their pixels are read,
 * tries plain copies and palette shortcuts first, then a precomputed per-palette-index table or a
 * packed plan of shifts and lookup tables with SIMD row loops, and otherwise falls back to
 * GeneralConverter, which reads each pixel into a Sample, narrows channels with optional dither
 * and chooses where alpha comes from. BlitBaseImage clips two BASEIMAGE records, expands DXT data,
 * stages overlapping rows and calls it. Clearing, premultiplying alpha and halving the image size
 * work on the same records.
 */
#include "Image/ColorConvert.h"

#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Image/BaseImageOps.h"
#include "Image/BlockDecode.h"
#include "Image/PixelMath.h"
#include "Memory.h"

namespace {

// How a format's pixels are read and written.
enum class Access { None, Packed, Palette, Float32, Half, Channel16, Channel8 };

// Only uncompressed formats are read. A per-channel format (channelCount set) is classed by
// channel bits and the float flag, and a masked format by its pixel size; any other combination
// yields None, which makes ConvertColorFormatBlt fail.
Access AccessOf(const ColorFormat& format) {
  if (format.kind != COLOR_FORMAT_KIND_UNCOMPRESSED) return Access::None;
  // More than four channels cannot fit the four slots of a Sample, so such formats are refused.
  if (format.channelCount != 0) {
    if (format.channelCount > 4) return Access::None;
    if (format.floatFlag) {
      if (format.channelBits == 32) return Access::Float32;
      return format.channelBits == 16 ? Access::Half : Access::None;
    }
    if (format.channelBits == 16) return Access::Channel16;
    return format.channelBits == 8 ? Access::Channel8 : Access::None;
  }
  // An 8-bit masked format is always treated as palette indices, even when its masks describe
  // palette entries rather than the pixel itself.
  switch (format.colorBits) {
    case 8:
      return Access::Palette;
    case 16:
    case 24:
    case 32:
      return Access::Packed;
    default:
      return Access::None;
  }
}

// Wide reads carry more than 8 bits a channel or floats; they bypass the packed masks, and any
// conversion involving one goes through GeneralConverter or a straight row copy.
bool IsWide(Access access) {
  return access == Access::Float32 || access == Access::Half || access == Access::Channel16;
}

// Bytes per pixel for each access kind, for example 8 for a four-channel Half format and 3 for a
// 24-bit packed one; 0 for None.
int StrideOf(const ColorFormat& format, Access access) {
  switch (access) {
    case Access::Packed:
    case Access::Palette:
      return format.colorBits / 8;
    case Access::Float32:
      return format.channelCount * 4;
    case Access::Half:
    case Access::Channel16:
      return format.channelCount * 2;
    case Access::Channel8:
      return format.channelCount;
    default:
      return 0;
  }
}

// A channel as a mask in the pixel value, the shift of its lowest bit, and its width in bits. A
// width of 0 means the format lacks the channel.
struct Channel {
  uint32_t mask;
  int position;
  int width;
};

// Red, green, blue, alpha of the integer formats: packed and palette formats
// by their masks, 8-bit per-channel formats as bytes from the lowest, red first.
struct IntLayout {
  Channel channels[4];
  uint32_t unusedMask;
  uint32_t channelBits;
};

// Channels that an 8-bit per-channel format does not have stay zeroed (mask 0, width 0), so they
// read as 0 and count as absent in width checks.
IntLayout IntLayoutOf(const ColorFormat& format, Access access) {
  IntLayout layout{};
  if (access == Access::Channel8) {
    for (int i = 0; i < format.channelCount; ++i) {
      layout.channels[i] = {0xFFu << (8 * i), 8 * i, 8};
    }
    // channelBits is the set of bits compared against the transparent colour for skipping, so for
    // 8-bit channels it covers every stored byte.
    layout.channelBits = ChannelMax(8 * format.channelCount);
    return layout;
  }
  layout.channels[0] = {format.redMask, format.redPosition, format.redWidth};
  layout.channels[1] = {format.greenMask, format.greenPosition, format.greenWidth};
  layout.channels[2] = {format.blueMask, format.bluePosition, format.blueWidth};
  layout.channels[3] = {format.alphaMask, format.alphaPosition, format.alphaWidth};
  // unusedMask is ORed into written packed pixels, so bits that belong to no channel are set
  // rather than left as whatever was there.
  layout.unusedMask = format.unusedMask;
  // A palette pixel's bits are its index; the masks describe the entries.
  layout.channelBits = access == Access::Palette
                           ? 0xFFu
                           : format.redMask | format.greenMask | format.blueMask | format.alphaMask;
  return layout;
}

// Packs an entry as 0xAARRGGBB so the palette format's red, green, blue and alpha masks extract
// its components exactly as they would from a packed pixel.
uint32_t PaletteValue(const ColorFormat& format, uint8_t index) {
  const PaletteEntry& entry = format.palette[index];
  return uint32_t{entry.blue} | (uint32_t{entry.green} << 8) | (uint32_t{entry.red} << 16) |
         (uint32_t{entry.alpha} << 24);
}

// Clamps to 0..1 and truncates: 0.5 gives 127, 1.0 gives 255. A NaN fails both comparisons and
// gives 0.
uint32_t FloatToByte(float value) {
  if (value > 1.0f) return 255;
  if (value > 0.0f) return static_cast<uint32_t>(value * 255.0f);
  return 0;
}

// Same clamping and truncation as FloatToByte, to a 16-bit range: 0.5 gives 32767.
uint32_t FloatToU16(float value) {
  if (value > 1.0f) return 0xFFFF;
  if (value > 0.0f) return static_cast<uint32_t>(value * 65535.0f);
  return 0;
}

// One pixel read in the terms every later step uses.
struct Sample {
  // raw is what the transparent-skip test compares: the packed value, or the index itself for a
  // palette pixel.
  uint32_t raw;        // pixel value (the index of a palette pixel)
  uint32_t values[4];  // red, green, blue, alpha: integers, or 16-bit values
  float floats[4];     // float reads
};

// A format together with how it is read.
struct Reader {
  const ColorFormat* format;
  Access access;
  int stride;
  IntLayout layout;
};

Reader MakeReader(const ColorFormat* format) {
  // The stride and layout both depend on the access kind, so the access is set first and the other
  // two are derived from it.
  Reader reader{format, AccessOf(*format), 0, {}};
  reader.stride = StrideOf(*format, reader.access);
  reader.layout = IntLayoutOf(*format, reader.access);
  return reader;
}

// Missing channels of wide reads are full: 1.0 or 0xFFFF.
void Read(const Reader& reader, const uint8_t* p, Sample* sample) {
  // For wide reads only, channels at or past this count are filled in as full. Integer reads rely
  // on zero masks instead.
  const int count = reader.format->channelCount;
  switch (reader.access) {
    case Access::Float32:
    case Access::Half:
      // A float or half format with fewer than four channels gets 1.0 in the rest, so a missing
      // alpha reads as opaque.
      for (int i = 0; i < 4; ++i) {
        if (i >= count) {
          sample->floats[i] = 1.0f;
        } else if (reader.access == Access::Float32) {
          sample->floats[i] = LoadF32(p + 4 * i);
        } else {
          sample->floats[i] = ConvertHalfToFloat(LoadU16(p + 2 * i));
        }
      }
      return;
    case Access::Channel16:
      // Each 16-bit channel is stored at 2 bytes per slot in red, green, blue, alpha order;
      // missing ones become 0xFFFF.
      for (int i = 0; i < 4; ++i) sample->values[i] = i < count ? LoadU16(p + 2 * i) : 0xFFFF;
      return;
    default:
      break;
  }
  // Packed, palette and 8-bit channel reads all end in one integer value split by the layout's
  // masks.
  uint32_t value;
  // A palette pixel's integer value is its entry, so its channels come from the palette colour,
  // while raw keeps the index.
  if (reader.access == Access::Palette) {
    sample->raw = p[0];
    value = PaletteValue(*reader.format, p[0]);
  } else {
    value = LoadPixel(p, reader.stride);
    sample->raw = value;
  }
  // A channel whose mask is 0 yields 0 here; the conversion helpers below treat its width of 0 as
  // full where that matters.
  for (int i = 0; i < 4; ++i) {
    const Channel& channel = reader.layout.channels[i];
    sample->values[i] = (value & channel.mask) >> channel.position;
  }
}

// Red, green, blue, alpha of a wide or integer read as floats (for a float
// destination) or 16-bit values; an integer channel of width 0 is full.
float ToFloat(const Reader& reader, const Sample& sample, int i) {
  // Integer channels are scaled by their maximum: a 5-bit value of 16 gives 16/31, about 0.516. An
  // absent channel (width 0) gives 1.0, so a format without alpha converts as opaque.
  if (reader.access == Access::Float32 || reader.access == Access::Half) return sample.floats[i];
  if (reader.access == Access::Channel16) return static_cast<float>(sample.values[i]) / 65535.0f;
  const int width = reader.layout.channels[i].width;
  if (width == 0) return 1.0f;
  return static_cast<float>(sample.values[i]) / static_cast<float>(ChannelMax(width));
}

uint32_t ToU16(const Reader& reader, const Sample& sample, int i) {
  if (reader.access == Access::Float32 || reader.access == Access::Half) {
    return FloatToU16(sample.floats[i]);
  }
  if (reader.access == Access::Channel16) return sample.values[i];
  const int width = reader.layout.channels[i].width;
  if (width == 0) return 0xFFFF;
  // Widens by scaling in 64 bits so the product cannot overflow: a 5-bit 16 gives 16 * 65535 / 31
  // = 33824, and 31 gives 0xFFFF.
  return static_cast<uint32_t>(uint64_t{sample.values[i]} * 0xFFFF / ChannelMax(width));
}

// Channel i of a read as an integer of the width it is read with: float and
// 16-bit reads come as bytes.
uint32_t ToInt(const Reader& reader, const Sample& sample, int i) {
  // Float reads become bytes through FloatToByte; IntWidth reports 8 for them so Narrow converts
  // from the right width.
  if (reader.access == Access::Float32 || reader.access == Access::Half) {
    return FloatToByte(sample.floats[i]);
  }
  // A 16-bit channel keeps its high byte, so 0xABCD becomes 0xAB, again matching the width 8 that
  // IntWidth gives.
  if (reader.access == Access::Channel16) return sample.values[i] >> 8;
  return sample.values[i];
}

int IntWidth(const Reader& reader, int i) {
  // The bit width that the value from ToInt has; every wide read is delivered as a byte.
  return IsWide(reader.access) ? 8 : reader.layout.channels[i].width;
}

// A 4 x 4 ordered-dither matrix of the thresholds 0 to 15. Narrow scales an entry to the dropped
// bits, so neighbouring pixels round at different points.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The flags and key of one ConvertColorFormatBlt call, held unchanged for the whole conversion.
struct Options {
  int mirror;
  int transparentToAlpha;
  uint32_t transparentColor;
  int dither;
  int alphaOnly;
  int redToAlpha;
  int transparentSkip;
  int paletteRemap;
};

struct Rect {
  int left;
  int top;
  int width;
  int height;
};

// A buffer with its pitch; rows addressed in 64 bits.
template <typename Byte>
struct Plane {
  Byte* pixels;
  ptrdiff_t pitch;
  // The product is formed in ptrdiff_t, so a large row times pitch does not overflow int. A
  // negative pitch also works.
  Byte* Row(int y) const { return pixels + static_cast<ptrdiff_t>(y) * pitch; }
};

using SourcePlane = Plane<const uint8_t>;
using DestPlane = Plane<uint8_t>;

// Where the alpha of an integer destination comes from.
enum class AlphaFrom { Full, Key, Image, Source };

// The general per-pixel path, set up once per call.
class GeneralConverter {
 public:
  // The alpha source is chosen once in this order: an alpha image, then a source that has alpha,
  // then the transparent-colour key, else full alpha.
  GeneralConverter(const Reader& dest, const Reader& source, const Reader* alpha,
                   const Options& options)
      : dest_(dest), source_(source), alpha_(alpha), options_(options) {
    // wide_ is set if either side is wide. Keying and skipping are disabled then, because both
    // compare integer channel values.
    wide_ = IsWide(dest.access) || IsWide(source.access);
    destAlphaWidth_ = dest.layout.channels[3].width;
    // An alpha image takes priority over any alpha in the source itself.
    if (alpha_ != nullptr) {
      alphaFrom_ = AlphaFrom::Image;
    } else if (IsWide(source.access) || source.layout.channels[3].width != 0) {
      alphaFrom_ = AlphaFrom::Source;
    } else if (options.transparentToAlpha && !options.redToAlpha && !wide_ &&
               destAlphaWidth_ != 0) {
      alphaFrom_ = AlphaFrom::Key;
      SetKey();
    } else {
      alphaFrom_ = AlphaFrom::Full;
    }
    // Skipping is dropped while mirroring, matching ConvertPackedRows and CopySameLayout, which
    // also only skip when not mirrored.
    skip_ = options.transparentSkip && !options.mirror && !wide_;
    // Only the bits that belong to the source's channels take part in the comparison, so stray
    // unused bits in the pixel do not stop a match.
    skipValue_ = options.transparentColor & source.layout.channelBits;
  }

  bool WideDest() const { return IsWide(dest_.access); }
  bool Dithers() const {
    return options_.dither == CONVERT_DITHER_ORDERED || options_.dither == CONVERT_DITHER_CARRY;
  }
  AlphaFrom alphaFrom() const { return alphaFrom_; }

  // The destination value of a source pixel of an integer destination, before
  // the unused bits; false when the pixel is skipped.
  bool Compose(const Sample& sample, const Sample* alphaSample, int column, int row,
               uint32_t* out) {
    // A pixel equal to the transparent value is not written at all, so the destination keeps what
    // it had there.
    if (skip_ && (sample.raw & source_.layout.channelBits) == skipValue_) return false;
    uint32_t values[4] = {};
    // Red, green and blue are narrowed or widened to the destination's widths; a destination
    // channel of width 0 is later dropped by the packing loop.
    for (int i = 0; i < 3; ++i) {
      values[i] = Narrow(ToInt(source_, sample, i), IntWidth(source_, i),
                         dest_.layout.channels[i].width, i, column, row);
    }
    // Alpha is only computed when the destination can hold it; otherwise values[3] stays 0 and is
    // not packed.
    if (destAlphaWidth_ != 0) values[3] = AlphaValue(sample, alphaSample, column, row);
    // alphaOnly writes alpha with zero colour channels, which still receive the unused bits in
    // WriteInt.
    if (options_.alphaOnly) values[0] = values[1] = values[2] = 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const Channel& channel = dest_.layout.channels[i];
      // Masking after the shift discards any bits beyond the channel. For example, a red of 0x1F
      // at position 11 with mask 0xF800 gives 0xF800.
      if (channel.width != 0) value |= (values[i] << channel.position) & channel.mask;
    }
    *out = value;
    return true;
  }

  // The error-diffusion carry runs along one row only and restarts at each row's left end.
  void StartRow() { std::memset(carry_, 0, sizeof(carry_)); }

  // Reads left to right and writes to the mirrored column when mirroring; the dither position uses
  // the read index, not the written column.
  void ConvertRow(const uint8_t* source, const uint8_t* alpha, uint8_t* dest, int width, int row) {
    StartRow();
    Sample sample{};
    Sample alphaSample{};
    for (int i = 0; i < width; ++i) {
      Read(source_, source + static_cast<ptrdiff_t>(i) * source_.stride, &sample);
      if (alpha_ != nullptr)
        Read(*alpha_, alpha + static_cast<ptrdiff_t>(i) * alpha_->stride, &alphaSample);
      // With mirroring, source pixel 0 lands at column width - 1, so each row is reversed inside
      // the destination rectangle.
      const int column = options_.mirror ? width - 1 - i : i;
      uint8_t* target = dest + static_cast<ptrdiff_t>(column) * dest_.stride;
      if (WideDest()) {
        WriteWide(sample, alpha_ ? &alphaSample : nullptr, target);
      } else {
        uint32_t value;
        // A false return means the pixel matched the transparent value and the destination pixel
        // is left untouched.
        if (Compose(sample, alpha_ ? &alphaSample : nullptr, i, row, &value)) {
          WriteInt(value, target);
        }
      }
    }
  }

  // 24-bit formats get no unused bits. For other packed formats, those bits are ORed in, so for
  // example an X8R8G8B8 destination receives its unused mask in the top byte.
  void WriteInt(uint32_t value, uint8_t* target) const {
    if (dest_.access == Access::Packed && dest_.format->colorBits != 24)
      value |= dest_.layout.unusedMask;
    StorePixel(target, dest_.stride, value);
  }

 private:
  // Converts the 0xRRGGBB transparent colour into the source format and splits it into channel
  // values, so that AlphaValue can compare them with sample.values directly.
  void SetKey() {
    const uint32_t color = options_.transparentColor;
    const uint32_t code = MakeFormatColorCode(source_.format, (color >> 16) & 0xFF,
                                              (color >> 8) & 0xFF, color & 0xFF, 0);
    // For a palette source, the code is the palette index the format gives, and the key becomes
    // that entry's colour, as Read gives it.
    const uint32_t value =
        source_.access == Access::Palette ? PaletteValue(*source_.format, code & 0xFF) : code;
    for (int i = 0; i < 3; ++i) {
      const Channel& channel = source_.layout.channels[i];
      key_[i] = (value & channel.mask) >> channel.position;
    }
  }

  // The alpha for an integer destination, already at the destination alpha width.
  uint32_t AlphaValue(const Sample& sample, const Sample* alphaSample, int column, int row) {
    // redToAlpha wins over every other source and uses the red value as ToInt gives it.
    if (options_.redToAlpha) return ToInt(source_, sample, 0);
    switch (alphaFrom_) {
      case AlphaFrom::Key:
        // Only red, green and blue are compared. A match gives alpha 0 and any other colour gives
        // full alpha.
        if (sample.values[0] == key_[0] && sample.values[1] == key_[1] &&
            sample.values[2] == key_[2]) {
          return 0;
        }
        return ChannelMax(destAlphaWidth_);
      case AlphaFrom::Image:
        return Narrow(ToInt(*alpha_, *alphaSample, 0), IntWidth(*alpha_, 0), destAlphaWidth_, 3,
                      column, row);
      case AlphaFrom::Source:
        return Narrow(ToInt(source_, sample, 3), IntWidth(source_, 3), destAlphaWidth_, 3, column,
                      row);
      default:
        return ChannelMax(destAlphaWidth_);
    }
  }

  // Width conversion with the dither of the call; results stay in the channel.
  uint32_t Narrow(uint32_t value, int from, int to, int channel, int column, int row) {
    // Widening, a destination of width 0 and conversions without dither go straight to
    // ConvertChannelWidth; only true narrowing is dithered.
    if (from <= to || to == 0 || !Dithers()) return ConvertChannelWidth(value, from, to);
    const int shift = from - to;
    const uint64_t unit = uint64_t{1} << shift;
    const uint64_t dropped = value & (unit - 1);
    uint32_t result = value >> shift;
    bool carry;
    if (options_.dither == CONVERT_DITHER_ORDERED) {
      // Worked example, 8 to 5 bits: shift 3, unit 8, value 133 gives 16 with 5 dropped. At a
      // Bayer entry of 0 the threshold is 0, so 5 > 0 rounds up to 17; at entry 10 the threshold
      // is 8 * 10 / 16 = 5, so it stays 16.
      carry = dropped > unit * kBayer[row & 3][column & 3] / 16;
    } else {
      // Error diffusion along the row: with 5 dropped each time, the sums run 5, 10 (carry, 2
      // left), 7, 12 (carry, 4 left), so about five in every eight pixels round up.
      carry_[channel] += dropped;
      carry = carry_[channel] >= unit;
      if (carry) carry_[channel] -= unit;
    }
    // The increment is held at the channel maximum, so 31 in a 5-bit channel never wraps to 0.
    if (carry && result < ChannelMax(to)) ++result;
    return result;
  }

  // Wide destinations take every channel at full precision from the source. Only the alpha image,
  // redToAlpha and alphaOnly change the result, and neither dither nor skipping applies.
  void WriteWide(const Sample& sample, const Sample* alphaSample, uint8_t* target) const {
    const int count = dest_.format->channelCount;
    if (dest_.access == Access::Channel16) {
      uint32_t values[4];
      for (int i = 0; i < 4; ++i) values[i] = ToU16(source_, sample, i);
      // An alpha image gives its first channel as the destination alpha.
      if (alphaSample) values[3] = ToU16(*alpha_, *alphaSample, 0);
      if (options_.redToAlpha) values[3] = values[0];
      if (options_.alphaOnly) values[0] = values[1] = values[2] = 0;
      // Only the destination's own channels are stored, so a two-channel destination keeps red and
      // green and drops the rest.
      for (int i = 0; i < count; ++i) StoreU16(target + 2 * i, static_cast<uint16_t>(values[i]));
      return;
    }
    float values[4];
    for (int i = 0; i < 4; ++i) values[i] = ToFloat(source_, sample, i);
    if (alphaSample) values[3] = ToFloat(*alpha_, *alphaSample, 0);
    if (options_.redToAlpha) values[3] = values[0];
    if (options_.alphaOnly) values[0] = values[1] = values[2] = 0.0f;
    for (int i = 0; i < count; ++i) {
      if (dest_.access == Access::Float32) {
        StoreF32(target + 4 * i, values[i]);
      } else {
        StoreU16(target + 2 * i, ConvertFloatToHalf(values[i]));
      }
    }
  }

  // The readers are held by reference, so the caller's Reader objects must outlive the converter;
  // ConvertColorFormatBlt keeps them as locals for the whole call.
  const Reader& dest_;
  const Reader& source_;
  const Reader* alpha_;
  Options options_;
  bool wide_ = false;
  int destAlphaWidth_ = 0;
  AlphaFrom alphaFrom_ = AlphaFrom::Full;
  uint32_t key_[3] = {};
  bool skip_ = false;
  uint32_t skipValue_ = 0;
  // Pending dropped bits per channel for carry dither, as 64-bit values so the sum cannot
  // overflow.
  uint64_t carry_[4] = {};
};

// Packed pixel access of a fixed size.
template <int Bytes>
uint32_t LoadFixed(const uint8_t* p) {
  // Sizes 2 and 4 use direct unaligned loads that the compiler can vectorise; 3-byte pixels go
  // through LoadPixel.
  if constexpr (Bytes == 4) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
  } else if constexpr (Bytes == 2) {
    return LoadU16(p);
  } else {
    return LoadPixel(p, Bytes);
  }
}

template <int Bytes>
void StoreFixed(uint8_t* p, uint32_t value) {
  if constexpr (Bytes == 4) {
    std::memcpy(p, &value, 4);
  } else if constexpr (Bytes == 2) {
    StoreU16(p, static_cast<uint16_t>(value));
  } else {
    StorePixel(p, Bytes, value);
  }
}

// Packed to packed without dither, alpha image, key or red-to-alpha: each
// destination channel is a narrowing shift of its source channel (or a table
// when some channel widens) plus constant bits.
struct PackedPlan {
  // shiftOnly is set when no channel widens; then each channel is a shift, a mask and a shift.
  // Otherwise each slot uses a table indexed by the source channel value.
  bool shiftOnly;
  uint32_t constant;  // unused bits and a full alpha
  int count;          // channels taken from the source
  uint32_t sourceShift[4];
  uint32_t sourceMax[4];
  uint32_t destShift[4];
  uint32_t* tables[4];  // source channel value -> positioned destination bits
};

// Fails, leaving the per-pixel path, when the case needs dither, a key, an alpha image or
// redToAlpha, when a widening channel is wider than 10 bits, or when the tables would not fit
// tableCapacity.
bool MakePackedPlan(const Reader& dest, const Reader& source, const GeneralConverter& general,
                    const Options& options, PackedPlan* plan, uint32_t* tableStore,
                    size_t tableCapacity) {
  // The work of every excluded option depends on more than one source channel or on the pixel
  // position, which a per-channel shift or table cannot express.
  if (dest.access != Access::Packed || source.access != Access::Packed || general.Dithers() ||
      options.redToAlpha || general.alphaFrom() == AlphaFrom::Key ||
      general.alphaFrom() == AlphaFrom::Image) {
    return false;
  }
  plan->shiftOnly = true;
  plan->count = 0;
  // The constant part of each output pixel: the unused bits, as in WriteInt, plus a full alpha
  // added below.
  plan->constant = dest.format->colorBits == 24 ? 0 : dest.layout.unusedMask;
  int channels[4];
  int channelCount = 0;
  for (int i = 0; i < 4; ++i) {
    const Channel& to = dest.layout.channels[i];
    const Channel& from = source.layout.channels[i];
    if (to.width == 0 || (i < 3 && options.alphaOnly)) continue;
    // With no alpha source, the destination's whole alpha mask is set, which is the full value
    // ChannelMax gives in the general path.
    if (i == 3 && general.alphaFrom() == AlphaFrom::Full) {
      plan->constant |= to.mask;
      continue;
    }
    // A destination channel with no source counterpart contributes nothing, leaving those bits 0
    // in the output.
    if (from.width == 0) continue;  // reads as 0
    channels[channelCount++] = i;
    // A single widening channel switches the whole plan to tables, because ShiftRow applies one
    // shared form to every slot.
    if (from.width < to.width) plan->shiftOnly = false;
  }
  size_t used = 0;
  for (int n = 0; n < channelCount; ++n) {
    const int i = channels[n];
    const Channel& to = dest.layout.channels[i];
    const Channel& from = source.layout.channels[i];
    plan->sourceShift[n] = static_cast<uint32_t>(from.position);
    plan->sourceMax[n] = ChannelMax(from.width);
    plan->destShift[n] = static_cast<uint32_t>(to.position);
    // For example, X8R8G8B8 red (position 16, width 8) into R5G6B5 red (position 11, width 5)
    // gives a source shift of 19, a mask of 31 and a destination shift of 11.
    if (plan->shiftOnly) {
      plan->sourceShift[n] += static_cast<uint32_t>(from.width - to.width);
      plan->sourceMax[n] = ChannelMax(to.width);
      continue;
    }
    // A table has 2^width entries, so at most 1024 per channel and 4096 for four channels, which
    // is what the caller provides.
    if (from.width > 10) return false;
    const size_t size = size_t{1} << from.width;
    if (used + size > tableCapacity) return false;
    plan->tables[n] = tableStore + used;
    used += size;
    // Each entry is already placed and masked at the destination position, so a lookup is ORed
    // straight into the output.
    for (uint32_t v = 0; v < size; ++v) {
      plan->tables[n][v] = (ConvertChannelWidth(v, from.width, to.width) << to.position) & to.mask;
    }
  }
  // Unused slots get a shift of 0 and a mask of 0, so the fixed-slot loops add nothing for them.
  for (int n = channelCount; n < 4; ++n) {
    plan->sourceShift[n] = plan->sourceMax[n] = plan->destShift[n] = 0;
    plan->tables[n] = nullptr;
  }
  plan->count = channelCount;
  return true;
}

// The common case: fixed channel slots, no branches and rows that do not
// overlap, so the loop vectorises. Slots past the plan's count are masked to
// 0; three slots serve formats whose alpha is constant or absent.
template <int SourceBytes, int DestBytes, int Slots>
void ShiftRow(const uint8_t* __restrict source, uint8_t* __restrict dest, size_t width,
              const PackedPlan& plan) {
  // The plan is copied into locals so the loop body has no memory dependence on it. Source and
  // destination are __restrict, so the rows must not overlap, which BlitBaseImage ensures by
  // staging.
  const uint32_t s0 = plan.sourceShift[0], s1 = plan.sourceShift[1], s2 = plan.sourceShift[2],
                 s3 = plan.sourceShift[3];
  const uint32_t m0 = plan.sourceMax[0], m1 = plan.sourceMax[1], m2 = plan.sourceMax[2],
                 m3 = plan.sourceMax[3];
  const uint32_t d0 = plan.destShift[0], d1 = plan.destShift[1], d2 = plan.destShift[2],
                 d3 = plan.destShift[3];
  const uint32_t constant = plan.constant;
  for (size_t x = 0; x < width; ++x) {
    const uint32_t v = LoadFixed<SourceBytes>(source + x * SourceBytes);
    uint32_t out =
        constant | (((v >> s0) & m0) << d0) | (((v >> s1) & m1) << d1) | (((v >> s2) & m2) << d2);
    // The fourth slot is only computed in the 4-slot version; with three slots, a plan with fewer
    // channels relies on the zeroed slots.
    if constexpr (Slots == 4) out |= ((v >> s3) & m3) << d3;
    StoreFixed<DestBytes>(dest + x * DestBytes, out);
  }
}

#if defined(__x86_64__)

// ShiftRow from 32 to 16 bits eight pixels a step: the same shifts and masks
// in 32-bit lanes, whose low 16 bits a sign-extending shift and a signed pack
// keep, as the 16-bit store does. Returns the pixels done.
template <int Slots>
size_t ShiftRow32To16Steps(const uint8_t* source, uint8_t* dest, size_t width, const PackedPlan& plan) {
  // _mm_srl_epi32 and _mm_sll_epi32 take their counts from the low 64 bits of a vector, so each
  // count is loaded into lane 0 with the rest zero.
  __m128i sourceShift[Slots];
  __m128i sourceMax[Slots];
  __m128i destShift[Slots];
  for (int n = 0; n < Slots; ++n) {
    // The casts to int only reinterpret the bits. Shifts are below 32 and the masks come from
    // ChannelMax.
    sourceShift[n] = _mm_cvtsi32_si128(static_cast<int>(plan.sourceShift[n]));
    sourceMax[n] = _mm_set1_epi32(static_cast<int>(plan.sourceMax[n]));
    destShift[n] = _mm_cvtsi32_si128(static_cast<int>(plan.destShift[n]));
  }
  const __m128i constant = _mm_set1_epi32(static_cast<int>(plan.constant));
  const auto compose = [&](__m128i v) {
    __m128i out = constant;
    for (int n = 0; n < Slots; ++n) {
      out = _mm_or_si128(out, _mm_sll_epi32(_mm_and_si128(_mm_srl_epi32(v, sourceShift[n]), sourceMax[n]),
                                            destShift[n]));
    }
    // Sign-extending the low 16 bits keeps each value in the int16 range, so the saturating signed
    // pack passes those 16 bits through unchanged, just as a truncating store would.
    return _mm_srai_epi32(_mm_slli_epi32(out, 16), 16);
  };
  size_t x = 0;
  // Each step loads 8 pixels as two 128-bit vectors; the pixels left over (width mod 8) are
  // finished by ShiftRow from the count returned.
  for (; x + 8 <= width; x += 8) {
    const __m128i low = compose(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * x)));
    const __m128i high = compose(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * x + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * x), _mm_packs_epi32(low, high));
  }
  return x;
}

// The screen's 16-bit conversion, X8R8G8B8 (or A8R8G8B8 without its alpha) to
// R5G6B5, with fixed shifts: eight pixels a step in SSE2, sixteen in AVX2.
// The 16-bit results are packed with a signed pack after taking 0x8000 off,
// which the exclusive or puts back.
bool IsRgb888To565(const PackedPlan& plan) {
  // Matches exactly the plan MakePackedPlan builds from 8-bit red, green and blue at positions 16,
  // 8 and 0 into R5G6B5 with no unused bits. Any other plan, including one with alpha, is not
  // matched.
  static constexpr uint32_t kSourceShift[3] = {19, 10, 3};
  static constexpr uint32_t kSourceMax[3] = {31, 63, 31};
  static constexpr uint32_t kDestShift[3] = {11, 5, 0};
  return plan.count == 3 && plan.constant == 0 &&
         std::memcmp(plan.sourceShift, kSourceShift, sizeof(kSourceShift)) == 0 &&
         std::memcmp(plan.sourceMax, kSourceMax, sizeof(kSourceMax)) == 0 &&
         std::memcmp(plan.destShift, kDestShift, sizeof(kDestShift)) == 0;
}

// The same bits the plan would pick, with fixed shifts: for red, bits 19 to 23 of the source land
// at 11 to 15.
__m128i Rgb565Lanes(__m128i v) {
  const __m128i red = _mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xF800));
  const __m128i green = _mm_and_si128(_mm_srli_epi32(v, 5), _mm_set1_epi32(0x07E0));
  const __m128i blue = _mm_and_si128(_mm_srli_epi32(v, 3), _mm_set1_epi32(0x001F));
  // Subtracting 0x8000 maps 0..0xFFFF onto -32768..32767 so the signed pack cannot saturate. For
  // example, 0xFFFF becomes 0x7FFF and 0 becomes -32768.
  return _mm_sub_epi32(_mm_or_si128(_mm_or_si128(red, green), blue), _mm_set1_epi32(0x8000));
}

size_t Rgb888To565Steps(const uint8_t* source, uint8_t* dest, size_t width) {
  size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i low = Rgb565Lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * x)));
    const __m128i high = Rgb565Lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * x + 16)));
    // The XOR with 0x8000 undoes the earlier subtraction on each 16-bit result: 0x7FFF becomes
    // 0xFFFF again.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * x),
                     _mm_xor_si128(_mm_packs_epi32(low, high), _mm_set1_epi16(static_cast<short>(0x8000))));
  }
  return x;
}

__attribute__((target("avx2"))) __m256i Rgb565LanesAvx2(__m256i v) {
  const __m256i red = _mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xF800));
  const __m256i green = _mm256_and_si256(_mm256_srli_epi32(v, 5), _mm256_set1_epi32(0x07E0));
  const __m256i blue = _mm256_and_si256(_mm256_srli_epi32(v, 3), _mm256_set1_epi32(0x001F));
  return _mm256_sub_epi32(_mm256_or_si256(_mm256_or_si256(red, green), blue), _mm256_set1_epi32(0x8000));
}

// The pack works within each 128-bit half; the permutation puts the halves in order.
__attribute__((target("avx2"))) size_t Rgb888To565StepsAvx2(const uint8_t* source, uint8_t* dest, size_t width) {
  size_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i low = Rgb565LanesAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x)));
    const __m256i high =
        Rgb565LanesAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x + 32)));
    // After the pack the 64-bit quarters hold pixels 0-3, 8-11, 4-7 and 12-15. The control 0xD8
    // selects quarters 0, 2, 1, 3, giving 0-15 in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 2 * x),
                        _mm256_xor_si256(packed, _mm256_set1_epi16(static_cast<short>(0x8000))));
  }
  return x;
}

bool ConvertUsesAvx2() {
  // The CPU query runs once, on first use, through the static local's initialisation; later calls
  // just read the result.
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

#endif

template <int SourceBytes, int DestBytes>
void ConvertPackedRows(const PackedPlan& plan, SourcePlane source, DestPlane dest, int width,
                       int height, const Options& options, uint32_t skipBits, uint32_t skipValue) {
  // Transparent skipping is only done without mirroring, as in GeneralConverter.
  const bool skip = options.transparentSkip && !options.mirror;
#if defined(__x86_64__)
  // The check is made once per call; it is only true for 4-byte sources into 2-byte destinations.
  const bool to565 = SourceBytes == 4 && DestBytes == 2 && IsRgb888To565(plan);
#endif
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = source.Row(y);
    uint8_t* d = dest.Row(y);
    // The vector and fixed-slot loops serve only plans without skipping, mirroring or tables;
    // every other plan takes the per-pixel loop below.
    if (plan.shiftOnly && !skip && !options.mirror) {
      size_t done = 0;
#if defined(__x86_64__)
      if constexpr (SourceBytes == 4 && DestBytes == 2) {
        if (to565) {
          // AVX2 does 16 pixels a step, SSE2 then does any remaining run of 8, and ShiftRow
          // finishes the last 0 to 7 pixels.
          if (ConvertUsesAvx2()) done = Rgb888To565StepsAvx2(s, d, static_cast<size_t>(width));
          done += Rgb888To565Steps(s + 4 * done, d + 2 * done, static_cast<size_t>(width) - done);
        } else {
          done = plan.count <= 3 ? ShiftRow32To16Steps<3>(s, d, static_cast<size_t>(width), plan)
                                 : ShiftRow32To16Steps<4>(s, d, static_cast<size_t>(width), plan);
        }
      }
#endif
      // done is 0 when no SIMD path ran, so ShiftRow then converts the whole row.
      const size_t rest = static_cast<size_t>(width) - done;
      if (plan.count <= 3) {
        ShiftRow<SourceBytes, DestBytes, 3>(s + done * SourceBytes, d + done * DestBytes, rest, plan);
      } else {
        ShiftRow<SourceBytes, DestBytes, 4>(s + done * SourceBytes, d + done * DestBytes, rest, plan);
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const uint32_t v = LoadFixed<SourceBytes>(s + x * SourceBytes);
      // A skipped pixel is not stored, so the destination keeps its old value.
      if (skip && (v & skipBits) == skipValue) continue;
      uint32_t out = plan.constant;
      for (int n = 0; n < plan.count; ++n) {
        const uint32_t channel = (v >> plan.sourceShift[n]) & plan.sourceMax[n];
        out |= plan.shiftOnly ? channel << plan.destShift[n] : plan.tables[n][channel];
      }
      // Mirroring is applied to the store, reversing each row within the width of the rectangle.
      const int column = options.mirror ? width - 1 - x : x;
      StoreFixed<DestBytes>(d + column * DestBytes, out);
    }
  }
}

template <int SourceBytes>
void ConvertPackedRowsTo(int destBytes, const PackedPlan& plan, SourcePlane source, DestPlane dest,
                         int width, int height, const Options& options, uint32_t skipBits,
                         uint32_t skipValue) {
  // Packed strides are only 2, 3 or 4, so the default case covers 4-byte pixels.
  switch (destBytes) {
    case 2:
      return ConvertPackedRows<SourceBytes, 2>(plan, source, dest, width, height, options, skipBits,
                                               skipValue);
    case 3:
      return ConvertPackedRows<SourceBytes, 3>(plan, source, dest, width, height, options, skipBits,
                                               skipValue);
    default:
      return ConvertPackedRows<SourceBytes, 4>(plan, source, dest, width, height, options, skipBits,
                                               skipValue);
  }
}

void ConvertPacked(const Reader& dest, const Reader& source, const PackedPlan& plan,
                   SourcePlane sourcePlane, DestPlane destPlane, const Rect& rect,
                   const Options& options) {
  // The same skip comparison as GeneralConverter: only bits that belong to channels are compared.
  const uint32_t skipBits = source.layout.channelBits;
  const uint32_t skipValue = options.transparentColor & skipBits;
  switch (source.stride) {
    case 2:
      return ConvertPackedRowsTo<2>(dest.stride, plan, sourcePlane, destPlane, rect.width,
                                    rect.height, options, skipBits, skipValue);
    case 3:
      return ConvertPackedRowsTo<3>(dest.stride, plan, sourcePlane, destPlane, rect.width,
                                    rect.height, options, skipBits, skipValue);
    default:
      return ConvertPackedRowsTo<4>(dest.stride, plan, sourcePlane, destPlane, rect.width,
                                    rect.height, options, skipBits, skipValue);
  }
}

// A palette source without dither or alpha image: every index converts the
// same way wherever it stands, so the 256 results are made once.
void ConvertPaletteSource(const Reader& dest, const Reader& source, GeneralConverter& general,
                          SourcePlane sourcePlane, DestPlane destPlane, const Rect& rect,
                          const Options& options) {
  // Works for any palette source with an integer destination: each of the 256 indices is composed
  // once, so a large image costs 256 conversions plus one lookup per pixel.
  uint32_t values[256];
  bool written[256];
  Sample sample{};
  for (int index = 0; index < 256; ++index) {
    const uint8_t byte = static_cast<uint8_t>(index);
    Read(source, &byte, &sample);
    // Column and row are 0 because this path is only taken without dither, so they do not affect
    // the result.
    written[index] = general.Compose(sample, nullptr, 0, 0, &values[index]);
  }
  for (int y = 0; y < rect.height; ++y) {
    const uint8_t* s = sourcePlane.Row(y);
    uint8_t* d = destPlane.Row(y);
    for (int x = 0; x < rect.width; ++x) {
      const uint8_t index = s[x];
      // Indices equal to the transparent value were marked unwritten by Compose and are skipped.
      if (!written[index]) continue;
      const int column = options.mirror ? rect.width - 1 - x : x;
      general.WriteInt(values[index], d + static_cast<ptrdiff_t>(column) * dest.stride);
    }
  }
}

bool SameChannelLayout(const ColorFormat& a, const ColorFormat& b) {
  return a.floatFlag == b.floatFlag && a.channelBits == b.channelBits &&
         a.channelCount == b.channelCount && a.bytesPerPixel == b.bytesPerPixel;
}

bool SameMasks(const ColorFormat& a, const ColorFormat& b) {
  return a.redMask == b.redMask && a.greenMask == b.greenMask && a.blueMask == b.blueMask &&
         a.alphaMask == b.alphaMask;
}

void CopyRows(SourcePlane source, DestPlane dest, int rowBytes, int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(dest.Row(y), source.Row(y), static_cast<size_t>(rowBytes));
}

// Same layout: reversed rows, skipped transparent pixels, or plain rows.
void CopySameLayout(SourcePlane source, DestPlane dest, int bytes, const Rect& rect,
                    const Options& options) {
  // With no mirroring and no skipping, identical formats are copied row by row, width times bytes
  // per row.
  if (!options.mirror && !options.transparentSkip) {
    CopyRows(source, dest, rect.width * bytes, rect.height);
    return;
  }
  // The key is cut to the pixel's size, so for 2-byte pixels only the low 16 bits of
  // transparentColor are compared.
  const uint32_t key = options.transparentColor & ChannelMax(8 * bytes);
  for (int y = 0; y < rect.height; ++y) {
    const uint8_t* s = source.Row(y);
    uint8_t* d = dest.Row(y);
    for (int x = 0; x < rect.width; ++x) {
      const uint8_t* from = s + static_cast<ptrdiff_t>(x) * bytes;
      // A mirrored copy writes every pixel; transparent skipping is ignored then.
      if (options.mirror) {
        std::memcpy(d + static_cast<ptrdiff_t>(rect.width - 1 - x) * bytes, from,
                    static_cast<size_t>(bytes));
      } else if (LoadPixel(from, bytes) != key) {
        std::memcpy(d + static_cast<ptrdiff_t>(x) * bytes, from, static_cast<size_t>(bytes));
      }
    }
  }
}

// Two palette indices per byte, the first in the low nibble.
int PackFourBit(SourcePlane source, DestPlane dest, int destX, const Rect& rect) {
  // Each destination row starts at byte destX / 2, which is why the caller requires an even destX.
  // Only the low nibble of each index is kept.
  for (int y = 0; y < rect.height; ++y) {
    const uint8_t* s = source.Row(y);
    uint8_t* d = dest.Row(y) + destX / 2;
    int x = 0;
    for (; x + 1 < rect.width; x += 2)
      *d++ = static_cast<uint8_t>(((s[x + 1] & 0x0F) << 4) | (s[x] & 0x0F));
    // With an odd width, the last byte holds the final index in its low nibble and 0 in the high
    // nibble.
    if (x < rect.width) *d = static_cast<uint8_t>(s[x] & 0x0F);
  }
  return 0;
}

void RemapPalette(const ColorFormat& dest, const ColorFormat& source, SourcePlane sourcePlane,
                  DestPlane destPlane, const Rect& rect) {
  // Each source index maps to the code the destination palette format gives for the entry's
  // colour; only its low byte is kept as the new index.
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& entry = source.palette[i];
    map[i] =
        static_cast<uint8_t>(MakeFormatColorCode(&dest, entry.red, entry.green, entry.blue, 0));
  }
  for (int y = 0; y < rect.height; ++y) {
    const uint8_t* s = sourcePlane.Row(y);
    uint8_t* d = destPlane.Row(y);
    for (int x = 0; x < rect.width; ++x) d[x] = map[s[x]];
  }
}

// True colour to the nearest palette entry.
void MatchPalette(const Reader& dest, const Reader& source, SourcePlane sourcePlane,
                  DestPlane destPlane, const Rect& rect) {
  // Runs of equal pixels reuse the last index, so the costly palette lookup runs only where the
  // raw value changes.
  bool cached = false;
  uint32_t lastRaw = 0;
  uint8_t lastIndex = 0;
  for (int y = 0; y < rect.height; ++y) {
    const uint8_t* s = sourcePlane.Row(y);
    uint8_t* d = destPlane.Row(y);
    for (int x = 0; x < rect.width; ++x) {
      const uint32_t raw = LoadPixel(s + static_cast<ptrdiff_t>(x) * source.stride, source.stride);
      if (!cached || raw != lastRaw) {
        int components[4];
        for (int i = 0; i < 4; ++i) {
          const Channel& channel = source.layout.channels[i];
          // Each channel is converted to 8 bits before the lookup; an absent channel is passed
          // through ConvertChannelWidth with width 0.
          components[i] = static_cast<int>(
              ConvertChannelWidth((raw & channel.mask) >> channel.position, channel.width, 8));
        }
        lastIndex = static_cast<uint8_t>(MakeFormatColorCode(
            dest.format, components[0], components[1], components[2], components[3]));
        lastRaw = raw;
        cached = true;
      }
      d[x] = lastIndex;
    }
  }
}

int CopyIndices(SourcePlane source, DestPlane dest, const Rect& rect) {
  // Returns the highest index copied, not 0. For example, a rectangle using indices 0 to 12
  // returns 12, and ConvertColorFormatBlt passes that on as its result.
  int highest = 0;
  for (int y = 0; y < rect.height; ++y) {
    const uint8_t* s = source.Row(y);
    std::memcpy(dest.Row(y), s, static_cast<size_t>(rect.width));
    for (int x = 0; x < rect.width; ++x) {
      if (s[x] > highest) highest = s[x];
    }
  }
  return highest;
}

// One or two 8-bit channels as the DDS reader delivers them; false when the
// destination is none of the listed ones.
bool ConvertByteChannels(const Reader& dest, const Reader& source, SourcePlane sourcePlane,
                         DestPlane destPlane, const Rect& rect) {
  // A 1 or 2-channel byte source into a byte-channel destination with the same count, a 1 to
  // 2-channel widening, or a 32-bit packed destination with 8-bit red, green and blue in either
  // order.
  const int count = source.format->channelCount;
  const ColorFormat& to = *dest.format;
  const bool byteChannels = dest.access == Access::Channel8;
  const bool argbLike = dest.access == Access::Packed && to.colorBits == 32 &&
                        to.greenMask == 0xFF00 &&
                        ((to.redMask == 0xFF0000 && to.blueMask == 0xFF) ||
                         (to.redMask == 0xFF && to.blueMask == 0xFF0000));
  // Same channel count: a straight byte copy of width times count per row.
  if (byteChannels && to.channelCount == count) {
    CopyRows(sourcePlane, destPlane, rect.width * count, rect.height);
    return true;
  }
  // False lets the caller fall back to the general path for every other destination.
  if (!(byteChannels && count == 1 && to.channelCount == 2) && !argbLike) return false;
  for (int y = 0; y < rect.height; ++y) {
    const uint8_t* s = sourcePlane.Row(y);
    uint8_t* d = destPlane.Row(y);
    for (int x = 0; x < rect.width; ++x) {
      const uint8_t c0 = s[x * count];
      const uint8_t c1 = count == 2 ? s[x * count + 1] : c0;
      if (byteChannels) {
        d[2 * x] = c0;
        d[2 * x + 1] = c0;
      } else {
        // Memory order: bytes 0 and 2 take channel 0, bytes 1 and 3 take channel 1. With one
        // channel all four bytes are the same grey value.
        const uint8_t bytes[4] = {c0, c1, c0, c1};
        std::memcpy(d + 4 * x, bytes, 4);
      }
    }
  }
  return true;
}

// Whether the rows a source rectangle reads and those a destination
// rectangle writes share any bytes.
bool RowsOverlap(const BASEIMAGE& source, int64_t sx, int64_t sy, int64_t w, int64_t h,
                 const BASEIMAGE& dest, int64_t dx, int64_t dy) {
  // The span runs from the start of the first row to the end of the last row's rectangle, so it
  // covers every byte read or written. A format without a byte size counts as 4 bytes a pixel.
  const auto span = [h](const BASEIMAGE& image, int64_t x, int64_t y, int64_t width) {
    const int64_t bytes = image.format.bytesPerPixel > 0 ? image.format.bytesPerPixel : 4;
    const auto base = reinterpret_cast<uintptr_t>(image.pixels);
    return std::pair<uintptr_t, uintptr_t>(base + y * image.pitch,
                                           base + (y + h - 1) * image.pitch + (x + width) * bytes);
  };
  const auto read = span(source, sx, sy, w);
  const auto written = span(dest, dx, dy, w);
  // Half-open intervals overlap when each starts before the other ends. Spans that only touch do
  // not overlap.
  return read.first < written.second && written.first < read.second;
}

}  // namespace

// sourceRect is {left, top, right, bottom} with right and bottom exclusive. The alpha image is
// read over the same rectangle, and the destination rectangle starts at destX, destY. The result
// is -1 on refusal, otherwise 0, or the highest index for the 8-bit index copy.
int ConvertColorFormatBlt(void* destPixels, int destPitch, const ColorFormat* destFormat,
                          const void* sourcePixels, int sourcePitch,
                          const ColorFormat* sourceFormat, const void* alphaPixels, int alphaPitch,
                          const ColorFormat* alphaFormat, int destX, int destY,
                          const int* sourceRect, int mirror, int transparentToAlpha,
                          uint32_t transparentColor, int ditherMode, int alphaOnly, int redToAlpha,
                          int transparentSkip, int paletteRemap) {
  if (destPixels == nullptr || destFormat == nullptr || sourcePixels == nullptr ||
      sourceFormat == nullptr || sourceRect == nullptr) {
    return -1;
  }
  // For example, {2, 3, 10, 7} gives an 8 x 4 rectangle; an empty or inverted one is refused.
  const Rect rect{sourceRect[0], sourceRect[1], sourceRect[2] - sourceRect[0],
                  sourceRect[3] - sourceRect[1]};
  if (rect.width <= 0 || rect.height <= 0) return -1;
  const Options options{mirror,    transparentToAlpha, transparentColor, ditherMode,
                        alphaOnly, redToAlpha,         transparentSkip,  paletteRemap};
  const Reader source = MakeReader(sourceFormat);
  const Reader dest = MakeReader(destFormat);
  // An alpha image needs both pixels and a format, and must be readable.
  const bool hasAlphaImage = alphaPixels != nullptr && alphaFormat != nullptr;
  Reader alpha{};
  if (hasAlphaImage) {
    alpha = MakeReader(alphaFormat);
    if (alpha.access == Access::None) return -1;
  }
  // AccessOf gives None for 4-bit pixels, so this destination is recognised separately and handled
  // only by PackFourBit.
  const bool fourBitDest =
      destFormat->kind == 0 && destFormat->channelCount == 0 && destFormat->colorBits == 4;
  if (source.access == Access::None || (dest.access == Access::None && !fourBitDest)) return -1;

  const auto* sourceBytes = static_cast<const uint8_t*>(sourcePixels);
  // Planes start at the rectangle's first pixel, so every later path indexes rows and columns from
  // 0.
  const SourcePlane sourcePlane{sourceBytes + static_cast<ptrdiff_t>(rect.left) * source.stride +
                                    static_cast<ptrdiff_t>(rect.top) * sourcePitch,
                                sourcePitch};
  const auto* alphaBytes = static_cast<const uint8_t*>(alphaPixels);
  const SourcePlane alphaPlane{hasAlphaImage
                                   ? alphaBytes + static_cast<ptrdiff_t>(rect.left) * alpha.stride +
                                         static_cast<ptrdiff_t>(rect.top) * alphaPitch
                                   : nullptr,
                               alphaPitch};
  // Only the row offset is added here: the 4-bit destination needs byte offsets of destX / 2,
  // which PackFourBit adds itself.
  DestPlane destPlane{static_cast<uint8_t*>(destPixels) + static_cast<ptrdiff_t>(destY) * destPitch,
                      destPitch};

  if (fourBitDest) {
    // 4-bit output takes only palette indices, and only from an even column, since two share a
    // byte.
    if (source.access != Access::Palette || (destX & 1) != 0) return -1;
    return PackFourBit(sourcePlane, destPlane, destX, rect);
  }
  // All other destinations are offset by whole pixels.
  destPlane.pixels += static_cast<ptrdiff_t>(destX) * dest.stride;
  const bool wide = IsWide(source.access) || IsWide(dest.access);
  // Wide formats with the same channel layout and no option that changes pixels copy raw rows.
  if (wide && SameChannelLayout(*sourceFormat, *destFormat) && !transparentToAlpha &&
      !transparentSkip && !hasAlphaImage && !alphaOnly && !redToAlpha && !mirror) {
    CopyRows(sourcePlane, destPlane, rect.width * source.stride, rect.height);
    return 0;
  }
  // These shortcuts only apply to integer formats, and are tried in order; the first that fits
  // ends the call.
  if (!wide) {
    const bool sourcePalette = IsPaletteFormat(*sourceFormat);
    const bool destPalette = IsPaletteFormat(*destFormat);
    // The indices are remapped only when the palettes differ; identical palettes fall through to
    // the index copy.
    if (sourcePalette && destPalette && paletteRemap && !mirror &&
        std::memcmp(sourceFormat->palette, destFormat->palette, sizeof(destFormat->palette)) != 0) {
      RemapPalette(*destFormat, *sourceFormat, sourcePlane, destPlane, rect);
      return 0;
    }
    // A true-colour source into a palette destination: only a packed source is matched; the call
    // returns 0 either way.
    if (destPalette && sourceFormat->colorBits != 8 && !redToAlpha && !mirror) {
      if (source.access == Access::Packed) MatchPalette(dest, source, sourcePlane, destPlane, rect);
      return 0;
    }
    // 8-bit to 8-bit without other options copies indices and returns the highest one.
    if (sourceFormat->colorBits == 8 && destFormat->colorBits == 8 && !alphaOnly &&
        !transparentSkip && !redToAlpha && !mirror) {
      if (!sourcePalette) return -1;
      return CopyIndices(sourcePlane, destPlane, rect);
    }
    // Identical masked layouts copy bytes, honouring only mirroring and transparent skipping.
    if (!transparentToAlpha && !hasAlphaImage && !alphaOnly && !redToAlpha &&
        sourceFormat->channelCount == 0 && destFormat->channelCount == 0 &&
        sourceFormat->colorBits == destFormat->colorBits && SameMasks(*sourceFormat, *destFormat)) {
      CopySameLayout(sourcePlane, destPlane, source.stride, rect, options);
      return 0;
    }
    // Grey or two-channel byte data without other options; the shortcut can still decline, and
    // then the general path runs.
    if (source.access == Access::Channel8 && sourceFormat->channelCount <= 2 &&
        ditherMode == CONVERT_DITHER_NONE && !alphaOnly && !redToAlpha && !mirror &&
        !hasAlphaImage && !transparentToAlpha &&
        ConvertByteChannels(dest, source, sourcePlane, destPlane, rect)) {
      return 0;
    }
  }

  // The converter makes the alpha, key and skip choices once for all of the paths below.
  GeneralConverter general(dest, source, hasAlphaImage ? &alpha : nullptr, options);
  // The table and plan paths have no dither, alpha image or wide destination; everything else goes
  // per pixel.
  if (!general.WideDest() && !hasAlphaImage && !general.Dithers()) {
    if (source.access == Access::Palette) {
      ConvertPaletteSource(dest, source, general, sourcePlane, destPlane, rect, options);
      return 0;
    }
    PackedPlan plan;
    // 4096 entries, enough for four tables of at most 1024 each, on the stack.
    uint32_t tables[4 * 1024];
    if (MakePackedPlan(dest, source, general, options, &plan, tables,
                       sizeof(tables) / sizeof(tables[0]))) {
      ConvertPacked(dest, source, plan, sourcePlane, destPlane, rect, options);
      return 0;
    }
  }
  // The last resort: every pixel goes through Read, width conversion and Compose or WriteWide.
  for (int y = 0; y < rect.height; ++y) {
    general.ConvertRow(sourcePlane.Row(y), hasAlphaImage ? alphaPlane.Row(y) : nullptr,
                       destPlane.Row(y), rect.width, y);
  }
  return 0;
}

// Copies a w x h rectangle between images, converting formats, with no options set and palette
// remapping enabled. Both images are expanded from DXT first, so either may be changed even when
// the copy fails.
int BlitBaseImage(int sourceX, int sourceY, int width, int height, int destX, int destY,
                  BASEIMAGE* source, BASEIMAGE* dest) {
  if (source == nullptr || dest == nullptr) return -1;
  // DecodeDXTBaseImage returns 0 for uncompressed images; -1 here means a compressed image could
  // not be expanded.
  if (DecodeDXTBaseImage(source, 1) != 0 || DecodeDXTBaseImage(dest, 1) != 0) return -1;
  if (source->pixels == nullptr || dest->pixels == nullptr) return -1;
  int64_t sx = sourceX, sy = sourceY, dx = destX, dy = destY, w = width, h = height;
  // Negative source or destination positions shift both sides and shrink the size. For example,
  // sourceX -3, width 10, destX 5 gives sx 0, w 7, dx 8.
  if (sx < 0) {
    w += sx;
    dx -= sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    dy -= sy;
    sy = 0;
  }
  if (dx < 0) {
    w += dx;
    sx -= dx;
    dx = 0;
  }
  if (dy < 0) {
    h += dy;
    sy -= dy;
    dy = 0;
  }
  // The size is then cut to fit both images. Working in 64 bits keeps sums such as dx + w from
  // overflowing int.
  if (dx + w > dest->width) w = dest->width - dx;
  if (sx + w > source->width) w = source->width - sx;
  if (dy + h > dest->height) h = dest->height - dy;
  if (sy + h > source->height) h = source->height - sy;
  // A rectangle clipped away entirely is not an error: nothing is copied and the result is 0.
  if (w <= 0 || h <= 0) return 0;
  int rect[4] = {static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sx + w),
                 static_cast<int>(sy + h)};
  const void* pixels = source->pixels;
  int pitch = source->pitch;
  // Copying within one buffer (the same image, or views of it) reads from a
  // copy of the source rows, so no pixel is read after it was overwritten.
  const int stride = StrideOf(source->format, AccessOf(source->format));
  void* staged = nullptr;
  // The overlap test compares real addresses, so two BASEIMAGE records sharing one buffer are
  // staged too.
  if (RowsOverlap(*source, sx, sy, w, h, *dest, dx, dy)) {
    const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(stride);
    staged = TrackedAlloc(rowBytes * static_cast<size_t>(h), __FILE__, __LINE__);
    if (staged == nullptr) return -1;
    for (int64_t row = 0; row < h; ++row) {
      std::memcpy(static_cast<uint8_t*>(staged) + row * static_cast<int64_t>(rowBytes),
                  static_cast<const uint8_t*>(pixels) + (sy + row) * pitch + sx * stride, rowBytes);
    }
    pixels = staged;
    pitch = static_cast<int>(rowBytes);
    // The staged copy starts at the rectangle, so the source rectangle becomes {0, 0, w, h}.
    rect[0] = rect[1] = 0;
    rect[2] = static_cast<int>(w);
    rect[3] = static_cast<int>(h);
  }
  // No mirror, key, dither or options; palette remapping on, so palette images keep their colours
  // across differing palettes.
  const int result = ConvertColorFormatBlt(
      dest->pixels, dest->pitch, &dest->format, pixels, pitch, &source->format, nullptr, 0, nullptr,
      static_cast<int>(dx), static_cast<int>(dy), rect, 0, 0, 0, CONVERT_DITHER_NONE, 0, 0, 0, 1);
  TrackedFree(staged);
  // Positive results, the highest index from CopyIndices, are turned into 0.
  return result < 0 ? -1 : 0;
}

// Copies the whole source with its corner at destX, destY, clipped as BlitBaseImage clips.
int CopyBaseImageAt(int destX, int destY, BASEIMAGE* source, BASEIMAGE* dest) {
  if (source == nullptr) return -1;
  return BlitBaseImage(0, 0, source->width, source->height, destX, destY, source, dest);
}

// Sets all bytes of the clipped rectangle to 0, alpha included. A start at or past the far edge,
// or a non-positive size, is refused, but a negative x or y is clipped.
int ClearBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height) {
  if (x >= image->width || y >= image->height || width <= 0 || height <= 0) return -1;
  // Rows of compressed data are not pixels; clearing them by pixel would run past the blocks.
  if (IsBlockCompressed(image->format) || image->pixels == nullptr) return -1;
  // In 64 bits x + width cannot overflow; for example x -5 with width 10 clears columns 0 to 4.
  int64_t left = x, top = y, right = int64_t{x} + width, bottom = int64_t{y} + height;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > image->width) right = image->width;
  if (bottom > image->height) bottom = image->height;
  if (right <= left || bottom <= top) return 0;
  const int64_t bytes = image->format.bytesPerPixel;
  auto* pixels = static_cast<uint8_t*>(image->pixels);
  for (int64_t row = top; row < bottom; ++row) {
    // Each pixel is cleared by bytesPerPixel bytes, so unused bits become 0 as well.
    std::memset(pixels + row * image->pitch + left * bytes, 0,
                static_cast<size_t>((right - left) * bytes));
  }
  return 0;
}

// Multiplies colour by alpha in place, after converting the image to 32-bit A8R8G8B8 if it is not
// that already. An image without an alpha channel is left as it is and gives 0.
int ConvertBaseImageToPremultipliedAlpha(BASEIMAGE* image) {
  if (image->format.alphaWidth == 0) return 0;
  if (DecodeDXTBaseImage(image, 1) != 0) return -1;
  const ColorFormat& format = image->format;
  const bool argb8 = format.kind == 0 && format.channelCount == 0 && format.colorBits == 32 &&
                     format.bytesPerPixel == 4 && !format.floatFlag && format.unusedMask == 0 &&
                     format.redMask == 0xFF0000 && format.greenMask == 0xFF00 &&
                     format.blueMask == 0xFF && format.alphaMask == 0xFF000000;
  // The in-place loop assumes exactly these masks, so any other layout is first copied into a new
  // A8R8G8B8 image.
  if (!argb8) {
    BASEIMAGE converted;
    if (MakeBaseImageARGB8(image->width, image->height, &converted) != 0) return -1;
    if (BlitBaseImage(0, 0, image->width, image->height, 0, 0, image, &converted) != 0) {
      ReleaseBaseImage(&converted);
      return -1;
    }
    // The old buffer is released only after the copy succeeded; on failure the image stays as it
    // was.
    ReleaseBaseImage(image);
    *image = converted;
  }
  if (image->pixels == nullptr) return -1;
  for (int y = 0; y < image->height; ++y) {
    uint8_t* p = static_cast<uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch;
    for (int x = 0; x < image->width; ++x, p += 4) {
      // Byte 3 in memory is taken as alpha and bytes 0 to 2 as the colours. The table is indexed
      // by colour * 256 + alpha, so it holds 65536 entries.
      const int alpha = p[3];
      p[0] = PremultiplyTable[p[0] * 256 + alpha];
      p[1] = PremultiplyTable[p[1] * 256 + alpha];
      p[2] = PremultiplyTable[p[2] * 256 + alpha];
    }
  }
  return 0;
}

// Halves a 16 or 32-bit packed rectangle by averaging 2 x 2 blocks, or pairs when one side is 1.
// Each side must be even or exactly 1.
int DownsampleHalfBlt(const ColorFormat* format, void* destPixels, int destPitch,
                      const void* sourcePixels, int sourcePitch, int destX, int destY, int sourceX,
                      int sourceY, int sourceWidth, int sourceHeight) {
  if (sourceWidth <= 0 || sourceHeight <= 0) return -1;
  // An odd side other than 1 would leave a pixel with no partner, so it is refused; for example 3
  // x 4 fails.
  if (((sourceWidth & 1) != 0 && sourceWidth != 1) ||
      ((sourceHeight & 1) != 0 && sourceHeight != 1)) {
    return -1;
  }
  const int bits = format->colorBits;
  const bool handled = format->channelCount == 0 && (bits == 16 || bits == 32);
  // For any other format only a 1 x 1 source is accepted, and then nothing is written.
  if (!handled) return sourceWidth == 1 && sourceHeight == 1 ? 0 : -1;
  const int bytes = bits / 8;
  const SourcePlane source{static_cast<const uint8_t*>(sourcePixels) +
                               static_cast<ptrdiff_t>(sourceY) * sourcePitch +
                               static_cast<ptrdiff_t>(sourceX) * bytes,
                           sourcePitch};
  const DestPlane dest{static_cast<uint8_t*>(destPixels) +
                           static_cast<ptrdiff_t>(destY) * destPitch +
                           static_cast<ptrdiff_t>(destX) * bytes,
                       destPitch};
  // 1 x 1 has nothing to average, so the single pixel is copied.
  if (sourceWidth == 1 && sourceHeight == 1) {
    std::memcpy(dest.pixels, source.pixels, static_cast<size_t>(bytes));
    return 0;
  }
  // Only mask and position are used; channels with a zero mask are skipped, so unused bits in the
  // output are 0.
  const Channel channels[4] = {{format->redMask, format->redPosition, 0},
                               {format->greenMask, format->greenPosition, 0},
                               {format->blueMask, format->bluePosition, 0},
                               {format->alphaMask, format->alphaPosition, 0}};
  // Pixels per output pixel along each axis, and the shift of their sum.
  const int stepX = sourceWidth == 1 ? 1 : 2;
  const int stepY = sourceHeight == 1 ? 1 : 2;
  // The sum is divided by the number of pixels in a block by shifting: 4 pixels shift by 2, 2
  // pixels by 1.
  const int shift = (stepX == 2) + (stepY == 2);
  const int outWidth = sourceWidth / stepX;
  const int outHeight = sourceHeight / stepY;
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      uint32_t pixels[4];
      int count = 0;
      for (int j = 0; j < stepY; ++j) {
        for (int i = 0; i < stepX; ++i) {
          pixels[count++] = LoadPixel(
              source.Row(y * stepY + j) + static_cast<ptrdiff_t>(x * stepX + i) * bytes, bytes);
        }
      }
      uint32_t out = 0;
      for (const Channel& channel : channels) {
        if (channel.mask == 0) continue;
        uint64_t sum = 0;
        // Each channel is summed in 64 bits, so even a full 32-bit mask times four pixels cannot
        // overflow.
        for (int n = 0; n < count; ++n) sum += (pixels[n] & channel.mask) >> channel.position;
        // The division truncates: two 5-bit reds of 31 and 30 sum to 61, and 61 >> 1 gives 30.
        out |= static_cast<uint32_t>((sum >> shift) << channel.position) & channel.mask;
      }
      StorePixel(dest.Row(y) + static_cast<ptrdiff_t>(x) * bytes, bytes, out);
    }
  }
  return 0;
}
