// The library's own mixer: the MixList, the accumulator, the limiter and the
// writers of every device sample format.
#include "Sound/Mixer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Log.h"
#include "Memory.h"
#include "Sound/PlayBuffer.h"

// The device format the writers target; MixPlayBuffers reads its channel count, container width
// and valid bits on every block.
MixOutputFormat gMixOutputFormat;
// Two elements per frame, left then right, each four bytes as float or int32, so eight bytes per
// frame; capacity counts frames.
MixAccumulator gMixAccumulator;
// Half of the default output rate until the sound system sets it from the real one.
MixLimiter gMixLimiter = {0, 1.0f, 0, 22050};
// Counts every frame MixPlayBuffers handed out, including silent blocks after a failed grow.
uint64_t gMixedFrameTotal;
// An empty list: the head and tail sentinels point at each other, and a node is a buffer only
// while its next is non-null.
MixList gMixList = {{nullptr, nullptr, &gMixList.tail}, {nullptr, &gMixList.head, nullptr}};
int gSoundOwnMixing;

namespace {

constexpr std::array<int16_t, 256> Make8BitTable() {
  std::array<int16_t, 256> table{};
  // Spreads unsigned 8-bit samples over the 16-bit range: 0 gives -32768, 128 gives 128, 255 gives
  // 32767.
  for (int v = 0; v < 256; ++v) table[v] = static_cast<int16_t>(v * 257 - 32768);
  return table;
}

}  // namespace

const std::array<int16_t, 256> gSound8BitTable = Make8BitTable();

CsRecord* MixListLock() { return ProcessLock<struct MixListLockTag>(); }

int InitMixList() {
  CsHold hold(MixListLock(), __FILE__, __LINE__);
  ChainListInit(&gMixList.head, &gMixList.tail);
  return 0;
}

int IsLibraryMixing() { return gSoundOwnMixing != 0 ? 1 : 0; }

int InitMixBuffer(int floatFlag, int frames) {
  CsHold hold(MixListLock(), __FILE__, __LINE__);
  gMixAccumulator.isFloat = floatFlag != 0 ? 1 : 0;
  TrackedFree(gMixAccumulator.elements);
  gMixAccumulator.elements = nullptr;
  gMixAccumulator.capacity = 0;
  // The old accumulator is already freed, so a negative count or a failed allocation leaves
  // capacity 0 and no elements.
  void* elements = frames >= 0 ? TrackedAlloc(size_t(frames) * 8, __FILE__, __LINE__) : nullptr;
  if (elements == nullptr) {
    LogAddUtf16(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
    return -1;
  }
  std::memset(elements, 0, size_t(frames) * 8);
  gMixAccumulator.elements = elements;
  gMixAccumulator.capacity = static_cast<uint32_t>(frames);
  return 0;
}

int EndMixBuffer() {
  CsHold hold(MixListLock(), __FILE__, __LINE__);
  TrackedFree(gMixAccumulator.elements);
  gMixAccumulator.elements = nullptr;
  gMixAccumulator.capacity = 0;
  return 0;
}

namespace {

// ---- Sources ---------------------------------------------------------------

template <int Bits>
inline int ReadSample(const uint8_t* p) {
  if constexpr (Bits == 16) {
    // Little-endian signed 16-bit: bytes 0x34 then 0x12 give 0x1234.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
  } else if constexpr (Bits == 24) {
    // The low byte is below 16-bit precision.
    return static_cast<int16_t>(static_cast<uint16_t>(p[1] | (p[2] << 8)));
  } else {
    return gSound8BitTable[p[0]];
  }
}

// Channel classes: one channel, two channels, and any other layout (more
// channels, or frames with padding), which reads through run-time offsets.
enum ChannelClass { kMono, kStereo, kOtherLayout };

// length is the buffer's frame count; stride and rightOffset matter only for the other-layout
// class.
struct SourceLayout {
  const uint8_t* data;
  uint32_t length;
  uint32_t stride;       // block align
  uint32_t rightOffset;  // 0 for one channel
};

template <int Bits, ChannelClass Channels>
struct Source {
  const SourceLayout& layout;

  void Read(uint32_t frame, int& l, int& r) const {
    constexpr uint32_t kBytes = Bits / 8;
    if constexpr (Channels == kMono) {
      // One channel feeds both sides with the same sample.
      l = r = ReadSample<Bits>(layout.data + size_t(frame) * kBytes);
    } else if constexpr (Channels == kStereo) {
      const uint8_t* p = layout.data + size_t(frame) * (kBytes * 2);
      l = ReadSample<Bits>(p);
      r = ReadSample<Bits>(p + kBytes);
    } else {
      // Other layouts take the first channel as left and the one at rightOffset as right; any
      // further channels are ignored.
      const uint8_t* p = layout.data + size_t(frame) * layout.stride;
      l = ReadSample<Bits>(p);
      r = ReadSample<Bits>(p + layout.rightOffset);
    }
  }
};

// ---- Contributions ---------------------------------------------------------

enum Contribution { kFloat, kScaled, kUnscaled };

struct Gains {
  float left;
  float right;
};

template <Contribution Kind>
struct Element;
template <>
struct Element<kFloat> {
  using Type = float;
};
template <>
struct Element<kScaled> {
  using Type = int32_t;
};
template <>
struct Element<kUnscaled> {
  using Type = int32_t;
};

template <Contribution Kind>
inline void AddFrame(typename Element<Kind>::Type* e, int l, int r, const Gains& g) {
  if constexpr (Kind == kFloat) {
    e[0] += static_cast<float>(l) * g.left;
    e[1] += static_cast<float>(r) * g.right;
  } else if constexpr (Kind == kScaled) {
    // Each product is truncated toward zero before it is added; for float output the gains already
    // hold the 1/32768 scale.
    e[0] += static_cast<int32_t>(static_cast<float>(l) * g.left);
    e[1] += static_cast<int32_t>(static_cast<float>(r) * g.right);
  } else {
    e[0] += l;
    e[1] += r;
  }
}

template <Contribution Kind>
inline void AddInterpolated(typename Element<Kind>::Type* e, double l, double r, const Gains& g) {
  if constexpr (Kind == kFloat) {
    e[0] += static_cast<float>(l) * g.left;
    e[1] += static_cast<float>(r) * g.right;
  } else if constexpr (Kind == kScaled) {
    e[0] += static_cast<int32_t>(l * static_cast<double>(g.left));
    e[1] += static_cast<int32_t>(r * static_cast<double>(g.right));
  } else {
    e[0] += static_cast<int32_t>(l);
    e[1] += static_cast<int32_t>(r);
  }
}

// ---- Paths -----------------------------------------------------------------

struct MixJob {
  PlayBuffer* buffer;
  SourceLayout layout;
  Gains gains;
  double step;  // source frames per output frame, resampling path only
  bool loop;
};

// Each path adds the buffer into frames elements and returns true when a
// buffer that does not loop reached its end.
template <int Bits, ChannelClass Channels, Contribution Kind>
bool MixDirect(const MixJob& job, void* accumulator, uint32_t frames) {
  auto* e = static_cast<typename Element<Kind>::Type*>(accumulator);
  const Source<Bits, Channels> source{job.layout};
  const uint32_t length = job.layout.length;
  uint32_t position = job.buffer->position;
  bool ended = false;
  uint32_t done = 0;
  while (done < frames) {
    // Each run ends at the buffer end or the block end, so a loop wraps mid-block: length 100,
    // position 90 and 32 frames give runs of 10 then 22.
    const uint32_t run = std::min(frames - done, length - position);
    for (uint32_t k = 0; k < run; ++k) {
      int l;
      int r;
      source.Read(position + k, l, r);
      AddFrame<Kind>(e + size_t(done + k) * 2, l, r, job.gains);
    }
    done += run;
    position += run;
    if (position == length) {
      if (!job.loop) {
        ended = true;
        // The rest of the block keeps only what other buffers added.
        break;
      }
      position = 0;
    }
  }
  job.buffer->position = position;
  job.buffer->reportedPosition = position;
  return ended;
}

template <int Bits, ChannelClass Channels, Contribution Kind>
bool MixResampled(const MixJob& job, void* accumulator, uint32_t frames) {
  auto* e = static_cast<typename Element<Kind>::Type*>(accumulator);
  const Source<Bits, Channels> source{job.layout};
  const uint32_t length = job.layout.length;
  PlayBuffer* buffer = job.buffer;
  uint32_t position = buffer->position;
  // finePosition carries the fraction between calls, so fraction lies in [0, 1) here.
  double fraction = buffer->finePosition - position;
  // The frame after position: the first one again for a loop, else silence.
  auto readNext = [&](uint32_t from, int& l, int& r) {
    if (from + 1 < length) {
      source.Read(from + 1, l, r);
    } else if (job.loop) {
      source.Read(0, l, r);
    } else {
      l = r = 0;
    }
  };
  int cl;
  int cr;
  int nl;
  int nr;
  source.Read(position, cl, cr);
  readNext(position, nl, nr);
  bool ended = false;
  for (uint32_t i = 0; i < frames && !ended; ++i) {
    // Linear interpolation between the current and next frame: current 100, next 200 and fraction
    // 0.25 give 125.
    const double l = (nl - cl) * fraction + cl;
    const double r = (nr - cr) * fraction + cr;
    AddInterpolated<Kind>(e + size_t(i) * 2, l, r, job.gains);
    fraction += job.step;
    // A step above 1 can pass several source frames in one output frame, so they are walked one at
    // a time.
    while (fraction >= 1.0) {
      fraction -= 1.0;
      ++position;
      // The next frame becomes current, so only the new next frame is read below.
      cl = nl;
      cr = nr;
      if (position == length) {
        if (!job.loop) {
          ended = true;
          // Zeroing the fraction lets finePosition land exactly on the end.
          fraction = 0.0;
          break;
        }
        position = 0;
        source.Read(0, cl, cr);
      }
      readNext(position, nl, nr);
    }
  }
  buffer->position = position;
  buffer->reportedPosition = position;
  // Stored whole plus fraction so the next block resumes between the same two frames.
  buffer->finePosition = position + fraction;
  return ended;
}

using PathFunction = bool (*)(const MixJob& job, void* accumulator, uint32_t frames);

template <bool Resampled, int Bits, ChannelClass Channels, Contribution Kind>
bool MixPath(const MixJob& job, void* accumulator, uint32_t frames) {
  if constexpr (Resampled) {
    return MixResampled<Bits, Channels, Kind>(job, accumulator, frames);
  } else {
    return MixDirect<Bits, Channels, Kind>(job, accumulator, frames);
  }
}

template <bool Resampled, int Bits, ChannelClass Channels>
constexpr std::array<PathFunction, 3> KindRow() {
  // Entries follow the Contribution order, so the kind value indexes them directly.
  return {&MixPath<Resampled, Bits, Channels, kFloat>, &MixPath<Resampled, Bits, Channels, kScaled>,
          &MixPath<Resampled, Bits, Channels, kUnscaled>};
}

template <bool Resampled, int Bits>
constexpr std::array<std::array<PathFunction, 3>, 3> ChannelRows() {
  // Rows follow the ChannelClass order: mono, stereo, other layout.
  return {KindRow<Resampled, Bits, kMono>(), KindRow<Resampled, Bits, kStereo>(),
          KindRow<Resampled, Bits, kOtherLayout>()};
}

template <int Bits>
constexpr std::array<std::array<std::array<PathFunction, 3>, 3>, 2> WidthTable() {
  // Index 0 is the direct path, 1 the resampling path.
  return {ChannelRows<false, Bits>(), ChannelRows<true, Bits>()};
}

// [width: 8, 16, 24][resampling][channel class][contribution]
constexpr std::array<std::array<std::array<std::array<PathFunction, 3>, 3>, 2>, 3> kPaths = {
    WidthTable<8>(), WidthTable<16>(), WidthTable<24>()};

// ---- One buffer ------------------------------------------------------------

// A buffer that does not loop leaves the list at its end. The playing flag
// clears last: whoever sees it clear without the lock sees the node unlinked.
void EndBuffer(PlayBuffer* buffer) {
  // Both positions are set to the end, so a later play without a rewind ends at once in MixBuffer.
  buffer->position = buffer->sampleCount;
  buffer->reportedPosition = buffer->sampleCount;
  buffer->inMixList = 0;
  ChainNodeUnlink(&buffer->mixNode);
  buffer->playing.store(0, std::memory_order_release);
}

// Keeps the product of a full-scale sample and the gain within 32 bits.
constexpr float kMaxGain = 32768.0f;

void MixBuffer(PlayBuffer* buffer, void* accumulator, uint32_t frames, bool floatOutput, uint32_t outputRate) {
  const SampleBlock* block = buffer->block;
  const platform::WAVEFORMATEX& format = buffer->format;
  // A buffer that ended and was played again without a rewind has nothing left to give.
  if (block == nullptr || buffer->position >= buffer->sampleCount) {
    EndBuffer(buffer);
    return;
  }
  const float volume = buffer->volumeFactor;
  const float pan = buffer->panFactor;
  // Both sides start at the capped volume and pan only lowers one of them: pan 0.5 halves the left
  // and leaves the right full.
  Gains gains{std::min(volume, kMaxGain), std::min(volume, kMaxGain)};
  if (pan > 0) {
    gains.left = gains.left * (1 - pan);
  } else if (pan < 0) {
    gains.right = gains.right * (1 + pan);
  }
  if (floatOutput) {
    // Full scale 32768 then maps to 1.0, the float limiter's bound.
    gains.left *= 1.0f / 32768.0f;
    gains.right *= 1.0f / 32768.0f;
  }
  // Only volume exactly 1 with centre pan on integer output takes the unscaled path, which adds
  // samples unchanged.
  const bool scaled = volume != 1.0f || pan != 0.0f || floatOutput;

  // Once on, resampling stays on for the buffer; finePosition starts from the whole position.
  if (buffer->resampling == 0 && outputRate != 0 && format.nSamplesPerSec != outputRate) {
    buffer->resampling = 1;
    buffer->finePosition = buffer->position;
  }

  // 16 bits index 1, 24 bits index 2, and any other width is read as 8-bit.
  const int width = format.wBitsPerSample == 16 ? 1 : format.wBitsPerSample == 24 ? 2 : 0;
  const uint32_t bytes = width == 0 ? 1 : width == 1 ? 2 : 3;
  ChannelClass channels = kOtherLayout;
  // A block align other than the plain sample size means padding, which sends the buffer to the
  // stride-based other-layout path.
  if (format.nChannels == 1 && format.nBlockAlign == bytes) channels = kMono;
  if (format.nChannels == 2 && format.nBlockAlign == bytes * 2) channels = kStereo;
  const Contribution kind = floatOutput ? kFloat : scaled ? kScaled : kUnscaled;

  MixJob job{buffer,
             {static_cast<const uint8_t*>(block->data), buffer->sampleCount, format.nBlockAlign,
              format.nChannels >= 2 ? bytes : 0},
             gains, 1.0, buffer->loop != 0};
  const bool resampling = buffer->resampling != 0;
  if (resampling) {
    const double rate = format.nSamplesPerSec;
    const double ratio = outputRate != 0 ? rate / outputRate : 1.0;
    const int frequency = buffer->frequency;
    // The set frequency scales the step: 44100 Hz data at frequency 22050 into a 48000 Hz output
    // steps 0.91875 × 0.5 ≈ 0.459 source frames.
    job.step = frequency > 0 ? ratio * (frequency / rate) : ratio;
  }
  // Table order is width, path, channel class, contribution; a true result means a non-looping
  // buffer ran out and leaves the list.
  if (kPaths[width][resampling ? 1 : 0][channels][kind](job, accumulator, frames)) EndBuffer(buffer);
}

// ---- Limiter ---------------------------------------------------------------

// Truncation toward zero that saturates instead of overflowing.
inline int32_t TruncateToInt(float value) {
  // Float values at or past the int32 range are clamped before the cast.
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

inline float Scale(float value, float gain) { return value * gain; }
inline int32_t Scale(int32_t value, float gain) { return TruncateToInt(static_cast<float>(value) * gain); }

// Scales peaks into range: the gain drops at once to what puts the new peak
// at the limit, then returns linearly to 1 over the release length.
template <typename T>
void RunLimiter(T* e, uint32_t frames, T upper, T lower, MixLimiter& limiter) {
  for (uint32_t i = 0; i < frames; ++i) {
    T& left = e[size_t(i) * 2];
    T& right = e[size_t(i) * 2 + 1];
    float g = 1.0f;
    T l = left;
    T r = right;
    if (limiter.active != 0) {
      // The gain climbs linearly from the clip gain toward 1: gain 0.5, 100 release frames and 50
      // frames since the clip give 0.75.
      g = ((1.0f - limiter.gain) * static_cast<float>(limiter.framesSinceClip)) /
              static_cast<float>(limiter.releaseFrames) +
          limiter.gain;
      l = Scale(left, g);
      r = Scale(right, g);
    }
    bool clipped = false;
    if (l > upper || l < lower) {
      // The gain maps the unscaled sample onto the limit: left 40000 against 32767 gives about
      // 0.819, and the right side is rescaled with it.
      limiter.gain = static_cast<float>(l > upper ? upper : lower) / static_cast<float>(left);
      clipped = true;
      g = limiter.gain;
      r = Scale(right, g);
    }
    if (r > upper || r < lower) {
      // The right peak is tested after the left's gain, so it can lower the gain further from the
      // right's own unscaled value.
      limiter.gain = static_cast<float>(r > upper ? upper : lower) / static_cast<float>(right);
      clipped = true;
      g = limiter.gain;
    }
    if (clipped) {
      limiter.active = 1;
      limiter.framesSinceClip = 0;
    } else if (limiter.active == 0) {
      // With no clip and no release running, the frame stays as mixed.
      continue;
    }
    // Scaling starts from the unscaled values, so the gain is applied once.
    left = Scale(left, g);
    right = Scale(right, g);
    // A release length of 0 holds the gain for the clipped frame only.
    if (++limiter.framesSinceClip >= limiter.releaseFrames) {
      limiter.active = 0;
      limiter.framesSinceClip = 0;
    }
  }
}

// ---- Output ----------------------------------------------------------------

enum OutputRow { kFloatRow, kInt16Row, kInt24In32Row, kInt24In3Row, kTopOf32Row, kSilentRow };

inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Store32(uint8_t* p, uint32_t v) {
  Store16(p, static_cast<uint16_t>(v));
  Store16(p + 2, static_cast<uint16_t>(v >> 16));
}

template <OutputRow Row, typename T>
inline void WriteSample(uint8_t* p, T value, uint32_t containerBytes) {
  if constexpr (Row == kFloatRow) {
    uint32_t bits;
    const float f = static_cast<float>(value);
    std::memcpy(&bits, &f, 4);
    Store32(p, bits);
  } else if constexpr (Row == kInt16Row) {
    Store16(p, static_cast<uint16_t>(value));
  } else if constexpr (Row == kInt24In32Row) {
    // The 16-bit value fills bits 8 to 23 of the 32-bit container, with a zero low byte.
    Store32(p, static_cast<uint32_t>(static_cast<uint16_t>(value)) << 8);
  } else if constexpr (Row == kInt24In3Row) {
    // Three-byte 24-bit samples get a zero low byte, then the 16-bit value.
    p[0] = 0;
    Store16(p + 1, static_cast<uint16_t>(value));
  } else if constexpr (Row == kTopOf32Row) {
    // The sign-extended 16-bit value fills the top half, so a 24-bit-at-top or 32-bit device sees
    // full scale.
    Store32(p, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value))) << 16);
  } else {
    std::memset(p, 0, containerBytes);
  }
}

template <OutputRow Row, typename T>
void WriteOutput(const T* e, uint32_t frames, uint8_t* left, uint8_t* right, ptrdiff_t step, bool mono,
                 uint32_t containerBytes) {
  if (mono) {
    for (uint32_t i = 0; i < frames; ++i) {
      const T l = e[size_t(i) * 2];
      const T r = e[size_t(i) * 2 + 1];
      T mean;
      if constexpr (std::is_same_v<T, float>) {
        // One output channel takes the mean of the two sides: left 100 and right 201 give 150 for
        // integers.
        mean = (l + r) * 0.5f;
      } else {
        mean = (l + r) >> 1;
      }
      WriteSample<Row>(left + step * i, mean, containerBytes);
    }
  } else {
    for (uint32_t i = 0; i < frames; ++i) {
      WriteSample<Row>(left + step * i, e[size_t(i) * 2], containerBytes);
      WriteSample<Row>(right + step * i, e[size_t(i) * 2 + 1], containerBytes);
    }
  }
}

OutputRow RowOf(const MixOutputFormat& format, bool floatOutput) {
  if (floatOutput) return kFloatRow;
  switch (format.validBitsPerSample) {
    case 16:
      return kInt16Row;
    case 24:
      // A 24-bit sample in a 32-bit container is written either at the top or in the low three
      // bytes, as the format says.
      if (format.bitsPerSample == 32) return format.validBitsAtTop != 0 ? kTopOf32Row : kInt24In32Row;
      return kInt24In3Row;
    case 32:
      return kTopOf32Row;
    default:
      // Sample types the mixer has no writer for get silence, never stale bytes.
      return kSilentRow;
  }
}

template <typename T>
void WriteRow(OutputRow row, const T* e, uint32_t frames, uint8_t* left, uint8_t* right, ptrdiff_t step,
              bool mono, uint32_t containerBytes) {
  switch (row) {
    case kFloatRow:
      return WriteOutput<kFloatRow>(e, frames, left, right, step, mono, containerBytes);
    case kInt16Row:
      return WriteOutput<kInt16Row>(e, frames, left, right, step, mono, containerBytes);
    case kInt24In32Row:
      return WriteOutput<kInt24In32Row>(e, frames, left, right, step, mono, containerBytes);
    case kInt24In3Row:
      return WriteOutput<kInt24In3Row>(e, frames, left, right, step, mono, containerBytes);
    case kTopOf32Row:
      return WriteOutput<kTopOf32Row>(e, frames, left, right, step, mono, containerBytes);
    case kSilentRow:
      return WriteOutput<kSilentRow>(e, frames, left, right, step, mono, containerBytes);
  }
}

// Silence in the output format, for a block the accumulator cannot hold.
void WriteSilence(OutputRow row, bool floatOutput, uint32_t frames, uint8_t* left, uint8_t* right,
                  ptrdiff_t step, bool mono, uint32_t containerBytes) {
  constexpr uint32_t kChunk = 256;
  // Static zeros of 256 frames, two elements each, feed the normal writers chunk by chunk, so no
  // accumulator is needed.
  static const float kFloatZeros[kChunk * 2] = {};
  static const int32_t kIntZeros[kChunk * 2] = {};
  for (uint32_t done = 0; done < frames; done += kChunk) {
    const uint32_t count = std::min(kChunk, frames - done);
    uint8_t* l = left + step * done;
    uint8_t* r = mono ? nullptr : right + step * done;
    if (floatOutput) {
      WriteRow(row, kFloatZeros, count, l, r, step, mono, containerBytes);
    } else {
      WriteRow(row, kIntZeros, count, l, r, step, mono, containerBytes);
    }
  }
}

}  // namespace

int MixPlayBuffers(void* left, void* right, int step, unsigned frames) {
  // Returns -1 unless the library mixes itself.
  if (IsLibraryMixing() == 0) return -1;
  const bool mono = gMixOutputFormat.channels <= 1;
  // A right pointer is needed only when the device has more than one channel.
  if (left == nullptr || (!mono && right == nullptr)) return -1;
  auto* leftBytes = static_cast<uint8_t*>(left);
  auto* rightBytes = static_cast<uint8_t*>(right);
  // Container width in bytes, capped at 8; only the silent writer uses it.
  const uint32_t containerBytes = std::min<uint32_t>(gMixOutputFormat.bitsPerSample / 8, 8);

  CsHold hold(MixListLock(), __FILE__, __LINE__);
  const bool floatOutput = gMixAccumulator.isFloat != 0;
  const OutputRow row = RowOf(gMixOutputFormat, floatOutput);
  // Growing happens under the lock, before any buffer is read, so a failure leaves every buffer's
  // position untouched.
  if (gMixAccumulator.capacity < frames) {
    void* grown = TrackedRealloc(gMixAccumulator.elements, size_t(frames) * 8, __FILE__, __LINE__);
    if (grown == nullptr) {
      // The old accumulator stays; this block is silent and no buffer moves on.
      WriteSilence(row, floatOutput, frames, leftBytes, rightBytes, step, mono, containerBytes);
      gMixedFrameTotal += frames;
      return 0;
    }
    gMixAccumulator.elements = grown;
    gMixAccumulator.capacity = frames;
  }
  void* accumulator = gMixAccumulator.elements;
  // Only the frames of this block are cleared; a block of 0 frames writes nothing.
  if (frames != 0) std::memset(accumulator, 0, size_t(frames) * 8);

  const uint32_t outputRate = gMixOutputFormat.samplesPerSec;
  ChainNode* node = gMixList.head.next;
  // The walk stops at the tail sentinel, whose next is null.
  while (node != nullptr && node->next != nullptr) {
    // The buffer may leave the list while it is mixed.
    ChainNode* next = node->next;
    MixBuffer(static_cast<PlayBuffer*>(node->data), accumulator, frames, floatOutput, outputRate);
    node = next;
  }

  if (floatOutput) {
    auto* e = static_cast<float*>(accumulator);
    // Float sums are limited to ±1.0, integer sums below to the 16-bit range the writers expect.
    RunLimiter<float>(e, frames, 1.0f, -1.0f, gMixLimiter);
    WriteRow(row, e, frames, leftBytes, rightBytes, step, mono, containerBytes);
  } else {
    auto* e = static_cast<int32_t*>(accumulator);
    RunLimiter<int32_t>(e, frames, 32767, -32768, gMixLimiter);
    WriteRow(row, e, frames, leftBytes, rightBytes, step, mono, containerBytes);
  }
  // Counted only after the writers ran, matching the silent path.
  gMixedFrameTotal += frames;
  return 0;
}
