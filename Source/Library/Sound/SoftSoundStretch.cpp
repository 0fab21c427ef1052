// Time-stretch of soft sound data without a change of pitch. Period by
// period, the lag at which the signal best repeats itself (5 to 20 ms) is
// searched; to shorten, two periods are merged into one with a linear
// cross-fade, to lengthen, one cross-faded period is inserted; the stretch up
// to the next step is copied unchanged.
#include <algorithm>
#include <climits>
#include <cstring>

#include "Sound/SoftSound.h"

namespace {

// Sample arithmetic of each format: the correlation term and its sum, the
// cross-fade of a into b over L frames at offset i, and the value of silence
// (also what reads beyond the source's end give).
struct FloatFormat {
  using Value = float;
  using Sum = float;
  static constexpr Value kSilence = 0.0f;
  static Sum Add(Sum sum, Value a, Value b) { return sum + a * b; }
  static bool Greater(Sum a, Sum b) { return a > b; }
  static Value Fade(Value a, Value b, int64_t lag, int64_t i) {
    return (static_cast<float>(lag - i) * a + static_cast<float>(i) * b) / static_cast<float>(lag);
  }
};

// The 32-bit integer sums wrap, as the terms are summed in an int.
struct Pcm16Format {
  using Value = int16_t;
  using Sum = uint32_t;
  static constexpr Value kSilence = 0;
  static Sum Add(Sum sum, Value a, Value b) { return sum + static_cast<uint32_t>(int32_t{a} * int32_t{b} / 32768); }
  static bool Greater(Sum a, Sum b) { return static_cast<int32_t>(a) > static_cast<int32_t>(b); }
  static Value Fade(Value a, Value b, int64_t lag, int64_t i) {
    return static_cast<Value>(((lag - i) * int64_t{a} + i * int64_t{b}) / lag);
  }
};

struct Pcm8Format {
  using Value = uint8_t;
  using Sum = uint32_t;
  static constexpr Value kSilence = 128;
  static Sum Add(Sum sum, Value a, Value b) {
    return sum + static_cast<uint32_t>((int32_t{a} - 128) * (int32_t{b} - 128) / 128);
  }
  static bool Greater(Sum a, Sum b) { return static_cast<int32_t>(a) > static_cast<int32_t>(b); }
  static Value Fade(Value a, Value b, int64_t lag, int64_t i) {
    return static_cast<Value>(((lag - i) * int64_t{a} + i * int64_t{b}) / lag);
  }
};

// What every pass shares: the sizes derived from the rate and the lengths,
// and the advance, which carries from step to step and from the left
// channel's pass to the right's.
struct StretchPlan {
  int64_t sourceFrames;
  int64_t destinationFrames;
  int64_t minLag;
  int64_t maxLag;
  int64_t window;
  int64_t guard;
  int q;
  bool shortening;
  int64_t advance;
};

// One channel of the stretch. The main loop's steps (Checked false) stay
// within both sounds; the tail's steps read silence past the source's end
// and skip writes past the destination's.
template <typename Format>
class StretchPass {
  using Value = typename Format::Value;
  using Sum = typename Format::Sum;

 public:
  StretchPass(StretchPlan& plan, const Value* source, Value* destination, int channels, int channel)
      : plan_(plan), x_(source + channel), y_(destination + channel), channels_(channels) {}

  void Run() {
    const int64_t sourceFrames = plan_.sourceFrames;
    const int64_t destinationFrames = plan_.destinationFrames;
    if (sourceFrames > plan_.guard) {
      while (out_ + plan_.guard < destinationFrames) {
        Step<false>();
        if (in_ + plan_.guard >= sourceFrames) break;
      }
    }
    if (out_ >= destinationFrames) return;
    while (in_ < sourceFrames) {
      Step<true>();
      if (out_ >= destinationFrames) return;
    }
    for (int64_t k = out_; k < destinationFrames; ++k) y_[k * channels_] = Format::kSilence;
  }

 private:
  template <bool Checked>
  Value Read(int64_t k) const {
    if (Checked && k >= plan_.sourceFrames) return Format::kSilence;
    return x_[k * channels_];
  }

  template <bool Checked>
  void Write(int64_t k, Value value) {
    if (Checked && k >= plan_.destinationFrames) return;
    y_[k * channels_] = value;
  }

  // The smallest lag of the greatest positive correlation, else the least lag.
  // Blocks of lags are summed side by side; each sum still runs in order.
  template <bool Checked>
  int64_t SearchLag() const {
    constexpr int64_t kBlock = 16;
    Sum best{};
    int64_t bestLag = plan_.minLag;
    for (int64_t first = plan_.minLag; first <= plan_.maxLag; first += kBlock) {
      const int64_t count = std::min(kBlock, plan_.maxLag - first + 1);
      Sum sums[kBlock] = {};
      for (int64_t k = 0; k < plan_.window; ++k) {
        const Value a = Read<Checked>(in_ + k);
        const int64_t from = in_ + first + k;
        if (count == kBlock) {
          for (int64_t j = 0; j < kBlock; ++j) sums[j] = Format::Add(sums[j], a, Read<Checked>(from + j));
        } else {
          for (int64_t j = 0; j < count; ++j) sums[j] = Format::Add(sums[j], a, Read<Checked>(from + j));
        }
      }
      for (int64_t j = 0; j < count; ++j) {
        if (Format::Greater(sums[j], best)) {
          best = sums[j];
          bestLag = first + j;
        }
      }
    }
    return bestLag;
  }

  template <bool Checked>
  void Step() {
    const int64_t sourceFrames = plan_.sourceFrames;
    const int64_t destinationFrames = plan_.destinationFrames;
    const int64_t lag = SearchLag<Checked>();
    int64_t& advance = plan_.advance;
    if (plan_.shortening) {
      for (int64_t i = 0; i < lag; ++i) {
        Write<Checked>(out_ + i, Format::Fade(Read<Checked>(in_ + i), Read<Checked>(in_ + lag + i), lag, i));
      }
      if (out_ + lag < destinationFrames && in_ + 2 * lag < sourceFrames) {
        advance = StretchStepAdvance(lag, plan_.q);
        int64_t copy = advance - lag;
        if (in_ + lag + advance > sourceFrames) {
          copy = sourceFrames - in_ - 2 * lag;
          advance = copy + lag;
        }
        if (out_ + lag + copy > destinationFrames) {
          copy = destinationFrames - out_ - lag;
          advance = destinationFrames - out_;
        }
        for (int64_t j = 0; j < copy; ++j) Write<Checked>(out_ + lag + j, Read<Checked>(in_ + 2 * lag + j));
      }
      in_ += lag + advance;
      out_ += advance;
      return;
    }
    for (int64_t i = 0; i < lag; ++i) {
      Write<Checked>(out_ + i, Read<Checked>(in_ + i));
      Write<Checked>(out_ + lag + i, Format::Fade(Read<Checked>(in_ + lag + i), Read<Checked>(in_ + i), lag, i));
    }
    if (out_ + 2 * lag < destinationFrames && in_ + lag < sourceFrames) {
      advance = StretchStepAdvance(lag, plan_.q);
      int64_t copy = advance - lag;
      if (in_ + advance > sourceFrames) {
        advance = sourceFrames - in_;
        copy = advance - lag;
      }
      if (out_ + 2 * lag + copy > destinationFrames) {
        copy = destinationFrames - out_ - 2 * lag;
        advance = copy + lag;
      }
      for (int64_t j = 0; j < copy; ++j) Write<Checked>(out_ + 2 * lag + j, Read<Checked>(in_ + lag + j));
    }
    in_ += advance;
    out_ += lag + advance;
  }

  StretchPlan& plan_;
  const Value* x_;
  Value* y_;
  int channels_;
  int64_t in_ = 0;
  int64_t out_ = 0;
};

template <typename Format>
void StretchChannels(StretchPlan& plan, const void* source, void* destination, int channels) {
  using Value = typename Format::Value;
  for (int channel = 0; channel < channels; ++channel) {
    StretchPass<Format>(plan, static_cast<const Value*>(source), static_cast<Value*>(destination), channels, channel)
        .Run();
  }
}

bool SameFormat(const platform::WAVEFORMATEX& a, const platform::WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.wBitsPerSample == b.wBitsPerSample;
}

}  // namespace

int64_t StretchStepAdvance(int64_t lag, int q) {
  if (q > 512) return ((lag * 262144) / (q - 512) + 256) / 512;
  if (q < 512) return ((int64_t{q} * lag * 512) / (512 - q) + 256) / 512;
  return 0;
}

int StretchSoftSoundDuration(int source, int destination) {
  const SoftSoundHandle* from = GetSoftSoundHandle(source, 0);
  SoftSoundHandle* to = GetSoftSoundHandle(destination, 0);
  if (from == nullptr || to == nullptr || from->isPlayer != 0 || to->isPlayer != 0 ||
      from->store.sampleCount == to->store.sampleCount || !SameFormat(from->format, to->format)) {
    return -1;
  }
  const platform::WAVEFORMATEX& format = from->format;
  const int channels = format.nChannels;
  const bool isFloat = format.wFormatTag == platform::WAVE_FORMAT_IEEE_FLOAT && format.wBitsPerSample == 32;
  const bool isPcm = format.wFormatTag == platform::WAVE_FORMAT_PCM &&
                     (format.wBitsPerSample == 8 || format.wBitsPerSample == 16);
  if ((!isFloat && !isPcm) || (channels != 1 && channels != 2)) return 0;
  // Below 200 Hz the least lag is 0 frames, and a step would not advance.
  const double rate = format.nSamplesPerSec;
  if (rate < 200.0) return -1;

  const uint64_t sourceFrames = from->store.sampleCount;
  const uint64_t destinationFrames = to->store.sampleCount;
  if (destinationFrames == 0) return 0;
  const unsigned __int128 ratio = (static_cast<unsigned __int128>(sourceFrames) * 512) / destinationFrames;
  StretchPlan plan{};
  plan.sourceFrames = static_cast<int64_t>(sourceFrames);
  plan.destinationFrames = static_cast<int64_t>(destinationFrames);
  plan.minLag = static_cast<int64_t>(rate * 0.005);
  plan.maxLag = static_cast<int64_t>(rate * 0.02);
  plan.window = static_cast<int64_t>(rate * 0.01);
  plan.guard = 2 * plan.maxLag;
  plan.q = ratio > INT_MAX ? INT_MAX : static_cast<int>(ratio);
  plan.shortening = sourceFrames > destinationFrames;
  plan.advance = 0;
  // Less than 1/512 longer: no period can be taken out; the start is kept.
  if (plan.shortening && plan.q == 512) {
    std::memcpy(to->store.samples, from->store.samples, static_cast<size_t>(destinationFrames) * format.nBlockAlign);
    return 0;
  }
  if (isFloat) {
    StretchChannels<FloatFormat>(plan, from->store.samples, to->store.samples, channels);
  } else if (format.wBitsPerSample == 16) {
    StretchChannels<Pcm16Format>(plan, from->store.samples, to->store.samples, channels);
  } else {
    StretchChannels<Pcm8Format>(plan, from->store.samples, to->store.samples, channels);
  }
  return 0;
}
