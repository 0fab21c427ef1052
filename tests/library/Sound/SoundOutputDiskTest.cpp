// End to end: a buffer played through the library's mixer and the shared-mode
// output reaches SDL's disk driver unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Sound/PlayBuffer.h"
#include "tests/library/Sound/SoundOutputTestSupport.h"
#include "tests/library/Sound/SoundTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace sound_output_test;

using DiskOutput = DiskOutputTest;

TEST_F(DiskOutput, PlayedBufferReachesTheFileBitExact) {
  ASSERT_EQ(StartSoundOutput(), 0);
  ASSERT_EQ(gMixOutputFormat.samplesPerSec, 44100u);

  // A tenth of a second with no silent frame: every left and right sample is non-zero.
  constexpr int kFrames = 4410;
  std::vector<int> samples;
  for (int i = 0; i < kFrames; ++i) {
    samples.push_back((i * 37) % 20000 + 1);
    samples.push_back(-((i * 53) % 30000) - 1);
  }
  const platform::WAVEFORMATEX format = sound_test::PcmFormat(16, 2, 44100);
  ASSERT_EQ(PlayBufferCreate(&buffer_, kFrames * 4, &format, nullptr, 0), 0);
  sound_test::Fill(&buffer_, sound_test::EncodeSamples(16, samples));
  ASSERT_EQ(PlayBufferPlay(&buffer_, 0), 0);

  ASSERT_TRUE(WaitFor([this] {
    CsHold hold(MixListLock(), __FILE__, __LINE__);
    return buffer_.playing == 0;
  }));
  uint64_t mixed = 0;
  {
    CsHold hold(MixListLock(), __FILE__, __LINE__);
    mixed = gMixedFrameTotal;
  }
  // The device also took the silence the start queued before any mixing.
  const uint64_t due = mixed + WasapiQueuedFrames();
  uint64_t position = 0;
  uint64_t frequency = 0;
  ASSERT_TRUE(WaitFor([&] { return GetOutputClockWin(&position, &frequency) == 0 && position >= due; }));
  // The period that took the last frames has been written once the next ones were asked for.
  const platform::UINT64 periods = platform::AudioEngineCallbackCount();
  ASSERT_TRUE(WaitFor([periods] { return platform::AudioEngineCallbackCount() >= periods + 2; }));
  ASSERT_EQ(ShutdownSoundOutput(), 0);

  const std::vector<float> heard = HeardSamples();
  std::vector<float> expected;
  for (int sample : samples) expected.push_back(static_cast<float>(sample) / 32768.0f);
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_EQ(std::memcmp(heard.data(), expected.data(), heard.size() * sizeof(float)), 0);
}

}  // namespace
