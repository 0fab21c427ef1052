// Soft sounds under test: stores made through the real calls on a started
// sound system, and their samples read and written as the test's vectors.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Sound/SoftSound.h"
#include "tests/library/Sound/SoundSystemTestSupport.h"

namespace soft_sound_test {

inline SoftSoundHandle* SoftRecord(int soft) { return LookupSoftSoundHandle(soft); }

// A store made at once; -1 when the make fails.
inline int Store(int channels, int bits, int rate, int64_t samples, int isFloat) {
  return MakeSoftSoundHandle(0, channels, bits, rate, samples, isFloat, -1, 0);
}

// The samples of a store as values of T (float, int16_t or uint8_t).
template <typename T>
std::vector<T> StoreValues(int soft) {
  const SoftSoundHandle* record = SoftRecord(soft);
  if (record == nullptr || record->isPlayer != 0) return {};
  const size_t count = static_cast<size_t>(record->store.sampleCount) * record->format.nChannels;
  std::vector<T> values(count);
  if (count != 0) std::memcpy(values.data(), record->store.samples, count * sizeof(T));
  return values;
}

// Every byte of a store.
inline std::vector<uint8_t> StoreBytes(int soft) {
  const SoftSoundHandle* record = SoftRecord(soft);
  if (record == nullptr || record->isPlayer != 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(record->store.samples);
  return std::vector<uint8_t>(bytes, bytes + record->store.sampleCount * record->format.nBlockAlign);
}

template <typename T>
void SetStoreValues(int soft, const std::vector<T>& values) {
  const SoftSoundHandle* record = SoftRecord(soft);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(values.size() * sizeof(T), record->store.sampleCount * record->format.nBlockAlign);
  if (!values.empty()) std::memcpy(record->store.samples, values.data(), values.size() * sizeof(T));
}

// A store holding the values, interleaved over the channels.
template <typename T>
int StoreOf(const std::vector<T>& values, int channels, int rate) {
  const bool isFloat = sizeof(T) == 4;
  const int soft = Store(channels, isFloat ? 32 : static_cast<int>(sizeof(T)) * 8, rate,
                         static_cast<int64_t>(values.size()) / channels, isFloat ? 1 : 0);
  EXPECT_NE(soft, -1);
  if (soft != -1) SetStoreValues(soft, values);
  return soft;
}

// The destination of call(source, destination) from a store of the values
// into a new store of outFrames in the same format; the call must return 0.
template <typename T>
std::vector<T> StoreToStore(int (*call)(int, int), const std::vector<T>& values, int channels, int rate,
                            int64_t outFrames) {
  const int source = StoreOf(values, channels, rate);
  const bool isFloat = sizeof(T) == 4;
  const int destination = Store(channels, static_cast<int>(sizeof(T)) * 8, rate, outFrames, isFloat ? 1 : 0);
  EXPECT_EQ(call(source, destination), 0);
  std::vector<T> result = StoreValues<T>(destination);
  FreeHandle(source, 0, nullptr);
  FreeHandle(destination, 0, nullptr);
  return result;
}

// frames of a sine of the given period in frames, per channel its own
// period, interleaved; amplitude 0.5.
inline std::vector<float> Sines(int frames, const std::vector<double>& periods) {
  const size_t channels = periods.size();
  std::vector<float> values(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (size_t c = 0; c < channels; ++c) {
      values[static_cast<size_t>(i) * channels + c] =
          static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * i / periods[c]));
    }
  }
  return values;
}

// The test signal of the sound writers as float, 16-bit or 8-bit values.
inline std::vector<float> SignalFloats(int channels, int frames, int rate, uint32_t seed) {
  std::vector<float> values;
  for (int16_t value : SoundTestSignal(channels, frames, rate, seed)) values.push_back(value / 32768.0f);
  return values;
}

inline std::vector<int16_t> Signal16(int channels, int frames, int rate, uint32_t seed) {
  return SoundTestSignal(channels, frames, rate, seed);
}

inline std::vector<uint8_t> Signal8(int channels, int frames, int rate, uint32_t seed) {
  std::vector<uint8_t> values;
  for (int16_t value : SoundTestSignal(channels, frames, rate, seed)) {
    values.push_back(static_cast<uint8_t>((value >> 8) + 128));
  }
  return values;
}

using SoftSoundFixture = sound_system_test::SoundSystemTest;

}  // namespace soft_sound_test
