// Hand-built play buffers and mixed output for the sound suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "Memory.h"
#include "Sound/Mixer.h"
#include "Sound/PlayBuffer.h"

namespace sound_test {

// Sample values in their stored form: 8-bit values are the unsigned bytes,
// 16 and 24-bit values are signed.
inline std::vector<uint8_t> EncodeSamples(int bits, const std::vector<int>& values) {
  std::vector<uint8_t> bytes;
  for (int value : values) {
    const auto word = static_cast<uint32_t>(value);
    for (int i = 0; i < bits / 8; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  return bytes;
}

inline platform::WAVEFORMATEX PcmFormat(int bits, int channels, int rate, int blockAlign = 0) {
  platform::WAVEFORMATEX format{};
  format.wFormatTag = platform::WAVE_FORMAT_PCM;
  format.nChannels = static_cast<platform::WORD>(channels);
  format.nSamplesPerSec = static_cast<platform::DWORD>(rate);
  format.nBlockAlign = static_cast<platform::WORD>(blockAlign != 0 ? blockAlign : channels * bits / 8);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  format.wBitsPerSample = static_cast<platform::WORD>(bits);
  return format;
}

// The two parts of a locked stretch of a buffer.
struct Locked {
  void* part1 = nullptr;
  uint32_t size1 = 0;
  void* part2 = nullptr;
  uint32_t size2 = 0;
};

inline int Lock(PlayBuffer* buffer, uint32_t offset, uint32_t bytes, Locked* locked) {
  return PlayBufferLock(buffer, offset, bytes, &locked->part1, &locked->size1, &locked->part2, &locked->size2);
}

inline int Unlock(PlayBuffer* buffer, const Locked& locked) {
  return PlayBufferUnlock(buffer, locked.part1, locked.size1, locked.part2, locked.size2);
}

// Writes bytes into the buffer from its start through the lock calls.
inline void Fill(PlayBuffer* buffer, const std::vector<uint8_t>& bytes) {
  Locked locked;
  ASSERT_EQ(Lock(buffer, 0, static_cast<uint32_t>(bytes.size()), &locked), 0);
  ASSERT_EQ(locked.size1, bytes.size());
  std::memcpy(locked.part1, bytes.data(), locked.size1);
  ASSERT_EQ(Unlock(buffer, locked), 0);
}

inline void SetMixOutput(int validBits, int containerBits, int channels, int rate, bool isFloat,
                         bool validBitsAtTop = false) {
  MixOutputFormat& format = gMixOutputFormat;
  format = MixOutputFormat{};
  format.formatTag = platform::WAVE_FORMAT_EXTENSIBLE;
  format.channels = static_cast<uint16_t>(channels);
  format.samplesPerSec = static_cast<uint32_t>(rate);
  format.blockAlign = static_cast<uint16_t>(channels * containerBits / 8);
  format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
  format.bitsPerSample = static_cast<uint16_t>(containerBits);
  format.extensionSize = 22;
  format.validBitsPerSample = validBits;
  format.isFloat = isFloat ? 1 : 0;
  format.validBitsAtTop = validBitsAtTop ? 1 : 0;
}

// Library mixing on a 44,100 Hz stereo 16-bit output, from a fresh mixer.
// Buffers made through the fixture are terminated at the end, and every
// tracked block the test made must be gone by then.
class LibraryMixingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    allocations_ = GetTrackedAllocCount();
    gSoundOwnMixing = 1;
    InitMixList();
    SetMixOutput(16, 16, 2, 44100, false);
    ASSERT_EQ(InitMixBuffer(0, 441), 0);
    gMixedFrameTotal = 0;
    gMixLimiter = MixLimiter{0, 1.0f, 0, 22050};
  }
  void TearDown() override {
    for (PlayBuffer& buffer : buffers_) {
      if (buffer.valid != 0) PlayBufferTerminate(&buffer);
    }
    EndMixBuffer();
    gSoundOwnMixing = 0;
    EXPECT_EQ(GetTrackedAllocCount(), allocations_);
  }

  PlayBuffer* NewRecord() { return &buffers_.emplace_back(); }

  PlayBuffer* MakeBuffer(const platform::WAVEFORMATEX& format, const std::vector<uint8_t>& bytes, int is3D = 0) {
    PlayBuffer* buffer = NewRecord();
    EXPECT_EQ(PlayBufferCreate(buffer, static_cast<uint32_t>(bytes.size()), &format, nullptr, is3D), 0);
    Fill(buffer, bytes);
    return buffer;
  }

  // A 16-bit buffer of the given channel count and rate.
  PlayBuffer* Make16(int channels, int rate, const std::vector<int>& samples) {
    return MakeBuffer(PcmFormat(16, channels, rate), EncodeSamples(16, samples));
  }

  // Mixes frames into a stereo 16-bit block and returns it interleaved.
  static std::vector<int16_t> MixStereo16(unsigned frames) {
    std::vector<int16_t> out(size_t(frames) * 2, 0x5555);
    EXPECT_EQ(MixPlayBuffers(out.data(), out.data() + 1, 4, frames), 0);
    return out;
  }

 private:
  std::deque<PlayBuffer> buffers_;
  int allocations_ = 0;
};

// The left channel of an interleaved stereo block.
inline std::vector<int> LeftOf(const std::vector<int16_t>& block) {
  std::vector<int> left;
  for (size_t i = 0; i < block.size(); i += 2) left.push_back(block[i]);
  return left;
}

}  // namespace sound_test
