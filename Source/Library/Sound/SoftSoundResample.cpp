// Resampling a soft sound to another length: a windowed sinc over 129 source
// samples in fixed point from the sound layer's sine table, on float stores
// (PCM stores go through float copies).
#include <algorithm>
#include <cstring>
#include <vector>

#include "Handle.h"
#include "Sound/SoftSound.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundSystem.h"

namespace {

using U128 = unsigned __int128;

constexpr int64_t kTaps = 64;  // on each side of the centre
constexpr int64_t kSteps = 128;  // fractions of a sample

// sinc(t) = 16,384 sin(pi t) / (3.140625 t) for t = tf / 128, in 1/16,384.
int64_t FixedSinc(int64_t tf) {
  if (tf == 0) return 16384;
  return int64_t{gSoundSineTable[(tf * 256) & 0xFFFF]} * 8192 / (201 * tf);
}

// 0.5 + 0.5 cos(pi t / 128.5) for t = tf / 128, in 1/16,384.
int64_t FixedWindow(int64_t tf) {
  return (16384 + int64_t{gSoundSineTable[(tf * 512 / 257 + 16384) & 0xFFFF]}) / 2;
}

// The weights of every distance in 1/128 of a sample that one output sample
// can see: from (floor(N / M) - 66) samples to 134 samples further.
class WeightTable {
 public:
  explicit WeightTable(int64_t firstDistance) : first_(firstDistance * kSteps) {
    weights_.resize(static_cast<size_t>((2 * kTaps + 6) * kSteps));
    for (size_t i = 0; i < weights_.size(); ++i) weights_[i] = Compute(first_ + static_cast<int64_t>(i));
  }

  float operator()(int64_t tf) const {
    const int64_t index = tf - first_;
    if (index >= 0 && index < static_cast<int64_t>(weights_.size())) return weights_[static_cast<size_t>(index)];
    return Compute(tf);
  }

 private:
  static float Compute(int64_t tf) { return static_cast<float>(FixedSinc(tf) * FixedWindow(tf) / 16384); }

  int64_t first_;
  std::vector<float> weights_;
};

void ResampleFloat(const float* in, uint64_t inCount, float* out, uint64_t outCount, int channels) {
  const auto n = static_cast<int64_t>(inCount);
  const auto m = static_cast<int64_t>(outCount);
  if (m == 0) return;
  const WeightTable weight(n / m - kTaps - 2);
  for (int64_t i = 0; i < m; ++i) {
    const U128 position = U128(static_cast<uint64_t>(i) + 1) * inCount;
    const auto whole = static_cast<int64_t>(position / outCount);
    const auto fraction = static_cast<int64_t>(position % outCount * kSteps / outCount);
    const U128 centre = U128(static_cast<uint64_t>(i)) * inCount;
    const int64_t low = std::max<int64_t>(static_cast<int64_t>((centre + outCount - 1) / outCount) - kTaps, 0);
    const int64_t high = std::min<int64_t>(static_cast<int64_t>(centre / outCount) + kTaps, n - 1);
    for (int channel = 0; channel < channels; ++channel) {
      float sum = 0.0f;
      for (int64_t s = low; s <= high; ++s) {
        sum += in[s * channels + channel] * weight((whole - s) * kSteps + fraction) * (1.0f / 16384.0f);
      }
      out[i * channels + channel] = sum;
    }
  }
}

bool SameFormat(const platform::WAVEFORMATEX& a, const platform::WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.wBitsPerSample == b.wBitsPerSample;
}

// PCM goes through float stores of both lengths.
int ResamplePcm(int source, int destination, const platform::WAVEFORMATEX& format, uint64_t inCount,
                uint64_t outCount) {
  const int rate = static_cast<int>(format.nSamplesPerSec);
  const int from = MakeSoftSoundStore(format.nChannels, 32, rate, static_cast<int64_t>(inCount), 1);
  const int to = from != -1 ? MakeSoftSoundStore(format.nChannels, 32, rate, static_cast<int64_t>(outCount), 1) : -1;
  // A store whose queued make failed refuses the conversion.
  const bool made = to != -1 && ConvertSoftSoundPcmToFloat(source, from) == 0;
  if (made) {
    ResampleSoftSound(from, to);
    ConvertSoftSoundFloatToPcm(to, destination);
  }
  if (from != -1) FreeHandle(from, 0, nullptr);
  if (to != -1) FreeHandle(to, 0, nullptr);
  return made ? 0 : -1;
}

}  // namespace

int ResampleSoftSound(int source, int destination) {
  if (IsSoundOutputStarted() == 0) return -1;
  const SoftSoundHandle* from = GetSoftSoundHandle(source, 0);
  SoftSoundHandle* to = GetSoftSoundHandle(destination, 0);
  if (from == nullptr || to == nullptr || from->isPlayer != 0 || to->isPlayer != 0 ||
      from->store.sampleCount == to->store.sampleCount || !SameFormat(from->format, to->format)) {
    return -1;
  }
  const uint64_t inCount = from->store.sampleCount;
  const uint64_t outCount = to->store.sampleCount;
  if (from->format.wFormatTag == platform::WAVE_FORMAT_PCM) {
    return ResamplePcm(source, destination, from->format, inCount, outCount);
  }
  const int channels = to->format.nChannels;
  std::memset(to->store.samples, 0, static_cast<size_t>(outCount) * to->format.nBlockAlign);
  if (channels != 1 && channels != 2) return 0;
  ResampleFloat(static_cast<const float*>(from->store.samples), inCount, static_cast<float*>(to->store.samples),
                outCount, channels);
  return 0;
}
