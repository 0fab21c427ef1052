/*
 * Sets up reference-counted image storage (MemImgBase) and the views (MEMIMG) that share it, then
 * fills, copies and loads pixels into those views. A view must be set up by SetupMemImg or
 * MakeMemImg before any other call, and each view, sub-views included, is released once. The last
 * release frees the storage. Each base points into one static format table built on first use. A
 * palette image gets a per-call copy of that format, filled with its own entries, before colour
 * conversion. Loading a base image also rebuilds the palette and transparent flag, and, when the
 * whole base is written, the premultiplied plane and run-length data.
 */
#include "SoftRender/MemImg.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "Image/ColorConvert.h"
#include "Memory.h"
#include "SoftRender/ClipRect.h"
#include "SoftRender/MemImgDrawState.h"

namespace {

// The palette block holds 256 entries of up to 4 bytes in its first half, and a copy of them
// starting at kPaletteHalfBytes.
constexpr size_t kPaletteBlockBytes = 2048;
constexpr size_t kPaletteHalfBytes = 1024;

struct MemImgFormats {
  ColorFormat colour[2][2][2];  // [kind][alpha][palette]
  ColorFormat gray8;
  ColorFormat gray16;
};

// Zeroing first leaves every field not set below at 0, the palette included; each channel spans
// the whole 8- or 16-bit value.
ColorFormat SingleChannelFormat(int bytes) {
  ColorFormat format;
  std::memset(&format, 0, sizeof(format));
  const uint32_t mask = bytes == 1 ? 0xFFu : 0xFFFFu;
  const auto width = static_cast<uint8_t>(8 * bytes);
  format.bytesPerPixel = static_cast<uint8_t>(bytes);
  format.colorBits = width;
  format.redWidth = format.greenWidth = format.blueWidth = format.alphaWidth = width;
  format.redMask = format.greenMask = format.blueMask = format.alphaMask = mask;
  return format;
}

const MemImgFormats& Formats() {
  // The lambda runs once, on the first call, as a function-local static initialiser; every later
  // call returns the same table.
  static const MemImgFormats formats = [] {
    MemImgFormats f;
    for (int alpha = 0; alpha < 2; ++alpha) {
      for (int palette = 0; palette < 2; ++palette) {
        // Kind 0 is 16 bits plain, 32 with alpha in bits 16-23, or 8 with a palette, all with
        // R5G6B5 masks. Kind 1 is 32 bits (8 with a palette), 0x00RRGGBB, with alpha in the top
        // byte.
        MakeColorFormat(&f.colour[0][alpha][palette], palette ? 8 : (alpha ? 32 : 16), 0xF800,
                        0x07E0, 0x001F, alpha ? 0x00FF0000u : 0u);
        MakeColorFormat(&f.colour[1][alpha][palette], palette ? 8 : 32, 0x00FF0000, 0x0000FF00,
                        0x000000FF, alpha ? 0xFF000000u : 0u);
      }
    }
    f.gray8 = SingleChannelFormat(1);
    f.gray16 = SingleChannelFormat(2);
    return f;
  }();
  return formats;
}

// Palette images hold one-byte indices whatever their kind. Kind 0 grows to 4 bytes with alpha,
// and the default case covers kind 3.
int BytesPerPixelOf(int kind, int paletteFlag, int alphaFlag) {
  if (paletteFlag) return 1;
  switch (kind) {
    case MEMIMG_KIND_16BIT:
      return alphaFlag ? 4 : 2;
    case MEMIMG_KIND_32BIT:
      return 4;
    case MEMIMG_KIND_GRAY8:
      return 1;
    default:
      return 2;
  }
}

// Exponent of the smallest power of two not below bytes when it equals the
// pitch, else -1.
int PitchShiftOf(int64_t bytes, int64_t pitch) {
  // For example, 300 bytes gives shift 9 (512): a pitch of 512 returns 9, a pitch of 304 returns
  // -1.
  int shift = 0;
  while ((int64_t{1} << shift) < bytes) ++shift;
  return (int64_t{1} << shift) == pitch ? shift : -1;
}

void FreeBase(MemImgBase* base) {
  // A buffer the caller passed in stays with the caller; the other buffers and the record itself
  // go.
  if (!base->callerOwnedPixels) TrackedFree(base->pixels);
  TrackedFree(base->premultiplied);
  TrackedFree(base->runLength);
  TrackedFree(base->palette);
  TrackedFree(base);
}

platform::RECT ViewRect(const MEMIMG& image) { return {0, 0, image.width, image.height}; }

// The format of an image with its own palette in place of the shared
// record's empty one: entries as the pixel reads them, 2 or 4 bytes.
const ColorFormat* FormatWithPalette(const MemImgBase& base, ColorFormat* storage) {
  // Only palette images need the copy. Each entry's first 2 or 4 bytes land in red, green, blue
  // and the fourth field in byte order, and 2-byte entries leave the last two at 0. The result may
  // point at storage, which must outlive its use.
  if (!base.paletteFlag) return base.format;
  *storage = *base.format;
  const int entryBytes = base.pixelKind == MEMIMG_KIND_16BIT ? 2 : 4;
  for (int i = 0; i < 256; ++i) {
    uint8_t bytes[4] = {};
    std::memcpy(bytes, base.palette + i * entryBytes, static_cast<size_t>(entryBytes));
    storage->palette[i] = {bytes[0], bytes[1], bytes[2], bytes[3]};
  }
  return storage;
}

bool IsSingleChannelKind(int kind) {
  return kind == MEMIMG_KIND_GRAY8 || kind == MEMIMG_KIND_GRAY16;
}

// A copy of [sx, sx + width) x [sy, sy + height) to (dx, dy).
struct CopyArea {
  int64_t sx, sy, width, height, dx, dy;
};

// Shrinks the copy until both rectangles lie inside their images; false when
// nothing is left.
bool ClipCopyArea(CopyArea& area, int64_t sourceWidth, int64_t sourceHeight, int64_t destWidth,
                  int64_t destHeight) {
  const auto clipAxis = [](int64_t& s, int64_t& d, int64_t& size, int64_t sourceSize,
                           int64_t destSize) {
    if (s < 0) {
      size += s;
      d -= s;
      s = 0;
    }
    if (d < 0) {
      size += d;
      s -= d;
      d = 0;
    }
    size = std::min({size, sourceSize - s, destSize - d});
  };
  clipAxis(area.sx, area.dx, area.width, sourceWidth, destWidth);
  clipAxis(area.sy, area.dy, area.height, sourceHeight, destHeight);
  return area.width > 0 && area.height > 0;
}

// The base's transparent colour as 0x00RRGGBB, the form the conversion keys
// a source without alpha by.
uint32_t KeyAsRgb(const MemImgBase& base) {
  int red = 0, green = 0, blue = 0;
  // The channels are packed red high, green, then blue low; no alpha is asked for.
  SplitFormatColorCode(base.format, base.transparentColor, &red, &green, &blue, nullptr);
  return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) |
         static_cast<uint32_t>(blue);
}

// The base image's entries in the image's own pixel form, into both halves of
// the palette block.
void ConvertPalette(MemImgBase& base, const ColorFormat& from) {
  const bool sixteen = base.pixelKind == MEMIMG_KIND_16BIT;
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& entry = from.palette[i];
    if (sixteen) {
      // Kind 0 entries drop low bits. Red 200, green 100, blue 50 give (25 << 11) | (25 << 5) | 6
      // = 52006.
      const auto value = static_cast<uint16_t>(((entry.red >> 3) << 11) |
                                               ((entry.green >> 2) << 5) | (entry.blue >> 3));
      std::memcpy(base.palette + 2 * i, &value, 2);
    } else {
      const uint32_t value =
          (uint32_t{entry.red} << 16) | (uint32_t{entry.green} << 8) | uint32_t{entry.blue};
      std::memcpy(base.palette + 4 * i, &value, 4);
    }
  }
  // Only the bytes in use, 256 entries of 2 or 4, are mirrored into the second half.
  std::memcpy(base.paletteCopy, base.palette, sixteen ? 512 : 1024);
}

// Each pixel with its colour channels multiplied by its alpha.
void BuildPremultipliedPlane(const MemImgBase& base) {
  // Called only for alpha images, which are 4 bytes a pixel, so both planes step 4 bytes and share
  // one pitch. Scaling is by a / 256 through >> 8, so alpha 255 turns 200 into 199. For kind 0 the
  // 5- and 6-bit fields scale the same way, and the alpha byte is kept.
  for (int y = 0; y < base.height; ++y) {
    const uint8_t* from = base.pixels + static_cast<ptrdiff_t>(y) * base.pitch;
    uint8_t* to = base.premultiplied + static_cast<ptrdiff_t>(y) * base.pitch;
    for (int x = 0; x < base.width; ++x, from += 4, to += 4) {
      uint32_t pixel;
      std::memcpy(&pixel, from, 4);
      uint32_t out;
      if (base.pixelKind == MEMIMG_KIND_32BIT) {
        const uint32_t a = pixel >> 24;
        out = (a << 24) | ((((pixel >> 16) & 0xFF) * a >> 8) << 16) |
              ((((pixel >> 8) & 0xFF) * a >> 8) << 8) | ((pixel & 0xFF) * a >> 8);
      } else {
        const uint32_t a = (pixel >> 16) & 0xFF;
        out = (a << 16) | ((((pixel >> 11) & 31) * a >> 8) << 11) |
              ((((pixel >> 5) & 63) * a >> 8) << 5) | ((pixel & 31) * a >> 8);
      }
      std::memcpy(to, &out, 4);
    }
  }
}

// Run class of pixel x of a line: skip, opaque or blend.
uint8_t RunClassOf(const MemImgBase& base, const uint8_t* row, int x) {
  // Palette images test the index and alpha images the alpha byte: byte 3 of the pixel for kind 1,
  // byte 2 for kind 0. Other images compare with the colour key.
  if (base.paletteFlag) {
    return IsMemImgTransparentIndex(row[x], base.transparentColor) ? MEMIMG_RUN_SKIP
                                                                   : MEMIMG_RUN_OPAQUE;
  }
  if (base.alphaFlag) {
    const uint8_t a = row[4 * x + (base.pixelKind == MEMIMG_KIND_32BIT ? 3 : 2)];
    return a == 0 ? MEMIMG_RUN_SKIP : a == 255 ? MEMIMG_RUN_OPAQUE : MEMIMG_RUN_BLEND;
  }
  bool key;
  if (base.pixelKind == MEMIMG_KIND_32BIT) {
    uint32_t pixel;
    std::memcpy(&pixel, row + 4 * x, 4);
    // Kind 1 compares all 32 bits; 2-byte pixels compare only their low 16 bits with the key.
    key = pixel == base.transparentColor;
  } else {
    uint16_t pixel;
    std::memcpy(&pixel, row + 2 * x, 2);
    key = IsMemImgTransparentPixel16(pixel, base.transparentColor);
  }
  return key ? MEMIMG_RUN_SKIP : MEMIMG_RUN_OPAQUE;
}

void BuildRunLengthData(const MemImgBase& base) {
  // Each byte is class | (length - 1), with runs of at most MEMIMG_RUN_MAX pixels. A line of 70
  // opaque pixels gives 0x7F, 0x45, then 0xC0. At most one byte per pixel plus the end byte is
  // written per line, within the width + 5 bytes per line allocated.
  uint8_t* out = base.runLength;
  for (int y = 0; y < base.height; ++y) {
    const uint8_t* row = base.pixels + static_cast<ptrdiff_t>(y) * base.pitch;
    int x = 0;
    while (x < base.width) {
      const uint8_t kind = RunClassOf(base, row, x);
      int length = 1;
      while (x + length < base.width && length < MEMIMG_RUN_MAX &&
             RunClassOf(base, row, x + length) == kind) {
        ++length;
      }
      *out++ = static_cast<uint8_t>(kind | (length - 1));
      x += length;
    }
    *out++ = MEMIMG_RUN_END;
  }
}

}  // namespace

const ColorFormat* GetMemImgColorFormat(int pixelKind, int alphaFlag, int paletteFlag) {
  const MemImgFormats& formats = Formats();
  switch (pixelKind) {
    case MEMIMG_KIND_16BIT:
    case MEMIMG_KIND_32BIT:
      // Kinds 0 and 1 index the table directly by their value.
      return &formats.colour[pixelKind][alphaFlag ? 1 : 0][paletteFlag ? 1 : 0];
    case MEMIMG_KIND_GRAY8:
      return &formats.gray8;
    case MEMIMG_KIND_GRAY16:
      return &formats.gray16;
    default:
      return nullptr;
  }
}

int SetupMemImg(MEMIMG* image, int width, int height, int pitch, uint32_t transparentColor,
                int pixelKind, int paletteFlag, int alphaFlag, int auxPlanes, void* pixels) {
  // A set-up record is refused, so a new record must start with a marker other than MEMIMG_MARKER;
  // MakeMemImg clears it.
  if (image == nullptr || image->marker == MEMIMG_MARKER) return -1;
  if (pixelKind < MEMIMG_KIND_16BIT || pixelKind > MEMIMG_KIND_GRAY16) return -1;
  if (width < 0 || height < 0) return -1;
  // Single-channel kinds drop both flags, and a palette overrides alpha.
  if (IsSingleChannelKind(pixelKind)) paletteFlag = alphaFlag = 0;
  paletteFlag = paletteFlag ? 1 : 0;
  alphaFlag = paletteFlag ? 0 : (alphaFlag ? 1 : 0);

  constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
  const int bytesPerPixel = BytesPerPixelOf(pixelKind, paletteFlag, alphaFlag);
  const int64_t lineBytes = int64_t{width} * bytesPerPixel;
  // With pitch -1 the line is rounded up to 16 bytes: width 10 of kind 1 is 40 bytes, so the pitch
  // is 48.
  const int64_t pitchBytes = pitch == -1 ? (lineBytes + 15) / 16 * 16 : pitch;
  if (pitchBytes < lineBytes || pitchBytes > kIntMax) return -1;
  const int64_t planeBytes = pitchBytes * height;
  // Five bytes per line beyond the width leave room for one control byte per pixel plus the end
  // byte.
  const int64_t runBytes = (int64_t{width} + 5) * height;
  // Every size must fit the 31 bits of the record's fields.
  if (planeBytes > kIntMax || runBytes > kIntMax) return -1;

  // A record that is not set up never owns a base: a stale pointer left in it
  // is not trusted.
  auto* base = static_cast<MemImgBase*>(TrackedCalloc(sizeof(MemImgBase), __FILE__, __LINE__));
  if (base == nullptr) return -1;
  base->width = width;
  base->height = height;
  base->refCount = 1;
  base->useTransparentColor = 1;
  base->transparentColor = transparentColor;
  base->pixelKind = pixelKind;
  base->paletteFlag = paletteFlag;
  base->alphaFlag = alphaFlag;
  base->pitch = static_cast<int32_t>(pitchBytes);
  // Width 16 of kind 1 with pitch -1 gives 64 bytes and pitch 64, so shift 6; width 10 gives 40
  // bytes and pitch 48, so -1.
  base->pitchShift = PitchShiftOf(pitch == -1 ? lineBytes : pitchBytes, pitchBytes);
  base->format = GetMemImgColorFormat(pixelKind, alphaFlag, paletteFlag);
  base->callerOwnedPixels = pixels != nullptr ? 1 : 0;
  base->pixels = static_cast<uint8_t*>(pixels);

  bool ok = true;
  if (paletteFlag) {
    base->palette = static_cast<uint8_t*>(TrackedCalloc(kPaletteBlockBytes, __FILE__, __LINE__));
    // The copy lives inside the same allocation, so only palette is freed.
    base->paletteCopy = base->palette != nullptr ? base->palette + kPaletteHalfBytes : nullptr;
    ok = base->palette != nullptr;
  }
  // An own pixel buffer comes from TrackedAlloc and is not cleared.
  if (ok && pixels == nullptr) {
    base->pixels =
        static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(planeBytes), __FILE__, __LINE__));
    ok = base->pixels != nullptr;
  }
  // The second plane is made only for alpha images, and run-length data for every kind but 2.
  if (ok && auxPlanes) {
    if (alphaFlag) {
      base->premultiplied =
          static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(planeBytes), __FILE__, __LINE__));
      ok = base->premultiplied != nullptr;
    }
    if (ok && pixelKind != MEMIMG_KIND_GRAY8) {
      base->runLength =
          static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(runBytes), __FILE__, __LINE__));
      ok = base->runLength != nullptr;
    }
  }
  if (!ok) {
    // Pointers never allocated are still null from the zeroed allocation. The record keeps its old
    // marker, so it stays not set up.
    FreeBase(base);
    image->base = nullptr;
    return -1;
  }
  image->base = base;
  image->width = width;
  image->height = height;
  image->pixels = base->pixels;
  image->secondPlane = base->premultiplied;
  image->marker = MEMIMG_MARKER;
  return 0;
}

int MakeMemImg(MEMIMG* image, int width, int height, int pixelKind) {
  if (image == nullptr) return -1;
  // Clearing drops any earlier set-up of the record without releasing its base.
  std::memset(image, 0, sizeof(*image));
  if (pixelKind == -1) pixelKind = gMemImgDrawState.defaultPixelKind;
  // The pitch rounds to 16 bytes, with transparent colour 0, no palette, alpha or extra planes,
  // and an own buffer.
  return SetupMemImg(image, width, height, -1, 0, pixelKind, 0, 0, 0, nullptr);
}

void ReleaseMemImg(MEMIMG* image) {
  if (image == nullptr || image->marker != MEMIMG_MARKER) return;
  MemImgBase* base = image->base;
  // Each set-up view holds one count, so storage outlives every sub-view made from it.
  if (base != nullptr && --base->refCount <= 0) FreeBase(base);
  image->base = nullptr;
  image->marker = 0;
}

int IsMemImgValid(const MEMIMG* image) {
  return image != nullptr && image->marker == MEMIMG_MARKER && image->base != nullptr ? 1 : 0;
}

void MakeMemImgSubView(MEMIMG* out, const MEMIMG* source, int x, int y, int width, int height) {
  if (out == nullptr || !IsMemImgValid(source)) return;
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  if (int64_t{x} + width > source->width || int64_t{y} + height > source->height) return;
  MemImgBase* base = source->base;
  // The offset is taken from source->pixels, so a sub-view of a sub-view adds both offsets; the
  // base pitch serves both planes.
  const ptrdiff_t offset = static_cast<ptrdiff_t>(x) * base->format->bytesPerPixel +
                           static_cast<ptrdiff_t>(y) * base->pitch;
  out->pixels = source->pixels + offset;
  out->secondPlane = base->premultiplied != nullptr ? source->secondPlane + offset : nullptr;
  out->marker = MEMIMG_MARKER;
  out->width = width;
  out->height = height;
  out->base = base;
  // Whatever out held before is overwritten without a release.
  ++base->refCount;
}

namespace {

// A row of 2- or 4-byte pixels: `pattern` holds two or one of them, and the
// row's size is a whole number of pixels. 32 bytes a step (vector stores),
// then 8, 4 and 2.
void FillRow(uint8_t* row, size_t size, uint32_t pattern) {
  // The 32-bit pattern is repeated into both halves. For 2-byte pixels it already holds the pixel
  // twice, so a 14-byte row takes one 8-byte store, one 4-byte store and one 2-byte store.
  const uint64_t wide = pattern * uint64_t{0x100000001u};
  const uint64_t block[4] = {wide, wide, wide, wide};
  uint8_t* const end = row + size;
  for (; end - row >= 32; row += 32) std::memcpy(row, block, 32);
  for (; end - row >= 8; row += 8) std::memcpy(row, &wide, 8);
  if (end - row >= 4) {
    std::memcpy(row, &pattern, 4);
    row += 4;
  }
  if (row != end) std::memcpy(row, &pattern, 2);
}

}  // namespace

void FillMemImg(MEMIMG* image, const platform::RECT* rect, uint32_t value) {
  if (!IsMemImgValid(image)) return;
  platform::RECT area = rect != nullptr ? *rect : ViewRect(*image);
  ClipRectInPlace(area, ViewRect(*image));
  const int width = area.right - area.left;
  const int bytes = MemImgBytesPerPixel(*image);
  if (width <= 0 || area.bottom <= area.top) return;
  // One-byte values are always replicated into equal bytes, so they never reach FillRow.
  if (bytes != 1 && bytes != 2 && bytes != 4) return;
  const ptrdiff_t pitch = image->base->pitch;
  uint8_t* row = image->pixels + area.top * pitch + static_cast<ptrdiff_t>(area.left) * bytes;
  // For example, 0x1234 becomes 0x12341234 and 0xAB becomes 0xABABABAB.
  if (bytes == 2) value = (value & 0xFFFF) * 0x10001u;
  if (bytes == 1) value = (value & 0xFF) * 0x1010101u;
  // The pixel's bytes alike (a clear to black or white) make a plain memset.
  const bool sameBytes = value == (value & 0xFF) * 0x1010101u;
  const size_t rowBytes = static_cast<size_t>(width) * bytes;
  for (int y = area.top; y < area.bottom; ++y, row += pitch) {
    if (sameBytes) {
      std::memset(row, static_cast<int>(value & 0xFF), rowBytes);
    } else {
      FillRow(row, rowBytes, value);
    }
  }
}

int CopyMemImgRect(MEMIMG* dest, const MEMIMG* source, const platform::RECT* rect, int destX,
                   int destY) {
  if (!IsMemImgValid(dest) || !IsMemImgValid(source)) return -1;
  const platform::RECT from = rect != nullptr ? *rect : ViewRect(*source);
  // Width and height are taken in 64 bits so that right minus left cannot overflow.
  CopyArea area{
      from.left, from.top, int64_t{from.right} - from.left, int64_t{from.bottom} - from.top,
      destX,     destY};
  // A copy clipped to nothing returns 0, not an error.
  if (!ClipCopyArea(area, source->width, source->height, dest->width, dest->height)) return 0;

  const MemImgBase& to = *dest->base;
  const MemImgBase& of = *source->base;
  ColorFormat destStorage, sourceStorage;
  const ColorFormat* destFormat = FormatWithPalette(to, &destStorage);
  const ColorFormat* sourceFormat = FormatWithPalette(of, &sourceStorage);
  // A single-channel destination takes the source's red, as a base-image
  // copy into it does; between images of that kind the values are copied.
  const int singleChannel = IsSingleChannelKind(to.pixelKind) && of.pixelKind != to.pixelKind;

  const int bytes = sourceFormat->bytesPerPixel;
  const uint8_t* sourcePixels = source->pixels;
  int sourcePitch = of.pitch;
  int sourceRect[4] = {static_cast<int>(area.sx), static_cast<int>(area.sy),
                       static_cast<int>(area.sx + area.width),
                       static_cast<int>(area.sy + area.height)};
  // Within one base the rows may overlap: read from a copy.
  void* staged = nullptr;
  // Views of one base can overlap even with different rectangles. The source rows are packed into
  // a buffer, and the rectangle is rebased to its origin.
  if (&to == &of) {
    const size_t rowBytes = static_cast<size_t>(area.width) * bytes;
    staged = TrackedAlloc(rowBytes * static_cast<size_t>(area.height), __FILE__, __LINE__);
    if (staged == nullptr) return -1;
    for (int64_t y = 0; y < area.height; ++y) {
      std::memcpy(static_cast<uint8_t*>(staged) + y * rowBytes,
                  sourcePixels + (area.sy + y) * sourcePitch + area.sx * bytes, rowBytes);
    }
    sourcePixels = static_cast<const uint8_t*>(staged);
    sourcePitch = static_cast<int>(rowBytes);
    sourceRect[0] = sourceRect[1] = 0;
    sourceRect[2] = static_cast<int>(area.width);
    sourceRect[3] = static_cast<int>(area.height);
  }
  const int result = ConvertColorFormatBlt(
      dest->pixels, to.pitch, destFormat, sourcePixels, sourcePitch, sourceFormat, nullptr, 0,
      nullptr, static_cast<int>(area.dx), static_cast<int>(area.dy), sourceRect, 0, 0, 0, 0,
      singleChannel, singleChannel, 0, 0);
  // staged is null unless the copy went through the buffer.
  TrackedFree(staged);
  return result;
}

int CopyBaseImageToMemImg(const BASEIMAGE* source, const BASEIMAGE* alpha, MEMIMG* dest,
                          int sourceX, int sourceY, int width, int height, int destX, int destY,
                          int transparentFlag) {
  if (source == nullptr || source->pixels == nullptr || !IsMemImgValid(dest)) return -1;
  if (alpha != nullptr && alpha->pixels == nullptr) return -1;
  int64_t sourceWidth = source->width, sourceHeight = source->height;
  if (alpha != nullptr) {
    // Only the area both the image and its alpha image cover can be read.
    sourceWidth = std::min<int64_t>(sourceWidth, alpha->width);
    sourceHeight = std::min<int64_t>(sourceHeight, alpha->height);
  }
  CopyArea area{sourceX, sourceY, width, height, destX, destY};
  // An empty copy is refused, as the conversion refuses an empty rectangle.
  if (!ClipCopyArea(area, sourceWidth, sourceHeight, dest->width, dest->height)) return -1;

  MemImgBase& base = *dest->base;
  // Source coordinates, with right and bottom exclusive.
  const int rect[4] = {static_cast<int>(area.sx), static_cast<int>(area.sy),
                       static_cast<int>(area.sx + area.width),
                       static_cast<int>(area.sy + area.height)};
  // The view's own origin: the conversion places at (destX, destY) of the
  // buffer it is given.
  const int x = static_cast<int>(area.dx), y = static_cast<int>(area.dy);
  int result;
  if (IsSingleChannelKind(base.pixelKind)) {
    // A single-channel destination gets neither alpha image nor key, with the same pair of flags
    // as in CopyMemImgRect.
    result = ConvertColorFormatBlt(dest->pixels, base.pitch, base.format, source->pixels,
                                   source->pitch, &source->format, nullptr, 0, nullptr, x, y, rect,
                                   0, 0, 0, 0, 1, 1, 0, 0);
  } else {
    result = ConvertColorFormatBlt(
        dest->pixels, base.pitch, base.format, source->pixels, source->pitch, &source->format,
        alpha != nullptr ? alpha->pixels : nullptr, alpha != nullptr ? alpha->pitch : 0,
        alpha != nullptr ? &alpha->format : nullptr, x, y, rect, 0, transparentFlag, KeyAsRgb(base),
        0, 0, 0, 0, 0);
  }
  if (result < 0) return result;
  // The conversion's non-negative result plus one is kept as paletteUsed.
  if (alpha == nullptr && base.paletteFlag) base.paletteUsed = result + 1;

  // The palette is rebuilt from the source on every load.
  if (base.paletteFlag) ConvertPalette(base, source->format);
  if (!IsSingleChannelKind(base.pixelKind) && !base.alphaFlag) {
    base.useTransparentColor = transparentFlag != 0 ? 1 : 0;
  }
  // Both derived planes count as stale unless rebuilt below.
  base.premultipliedValid = 0;
  base.runLengthValid = 0;

  // Rebuilding needs every base pixel freshly written: a 32 x 32 view of a 64 x 64 base, or a
  // partial copy, leaves both flags at 0.
  const bool wholeView = area.width == dest->width && area.height == dest->height;
  const bool wholeBase =
      dest->width == base.width && dest->height == base.height && dest->pixels == base.pixels;
  if (wholeView && wholeBase && !IsSingleChannelKind(base.pixelKind) && base.runLength != nullptr) {
    base.runLengthValid = 1;
    if (base.alphaFlag && base.premultiplied != nullptr) {
      BuildPremultipliedPlane(base);
      base.premultipliedValid = 1;
    }
    BuildRunLengthData(base);
  }
  return 0;
}
