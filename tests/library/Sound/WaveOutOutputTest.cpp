// The waveOut back end over the stand-in: its start, its two blocks refilled
// by the mixer, and a played buffer reaching SDL's disk driver unchanged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Sound/PlayBuffer.h"
#include "platform/audio/WaveOut.h"
#include "tests/library/Sound/SoundOutputTestSupport.h"
#include "tests/library/Sound/SoundTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using ::testing::ElementsAre;
using namespace sound_output_test;

class WaveOutOutput : public SoundOutputTest {};

TEST_F(WaveOutOutput, StartsWithTwoBlocksOfAThirtiethOfASecond) {
  // With no settings given the block is a thirtieth of a second at 44100 Hz: 44100 / 30 = 1470
  // frames. At 2 channels × 16 bits that is 4 bytes per frame, so each block is 5880 bytes and the
  // second block starts right after the first in the same storage. The logged delay is 1470 /
  // 44100 s = 33.333 ms.
  gSoundOutputState.useWaveOut = 1;
  ASSERT_EQ(StartSoundOutput(), 0);
  EXPECT_THAT(LoggedTexts(), ElementsAre("MME waveOut の初期化を行います\n", "チャンネル数  　   : 2 ch\n",
                                         "量子化ビット深度   : 16 bit\n", "有効ビット深度　   : 16 bit\n",
                                         "サンプリングレート : 44100 Hz\n", "データ形式         : 整数型\n",
                                         "遅延時間           : 33.333 ms\n",
                                         "MME waveOut の初期化は正常に終了しました\n"));
  ExpectBalancedIndent();
  const SoundOutputState& state = gSoundOutputState;
  EXPECT_EQ(IsSoundOutputStarted(), 1);
  EXPECT_EQ(gSoundOwnMixing, 1);
  EXPECT_EQ(state.waveOutFramesPerBuffer, 1470);
  EXPECT_EQ(state.waveOutHeaders[0].dwBufferLength, 1470u * 4);
  EXPECT_EQ(state.waveOutHeaders[1].lpData, state.waveOutHeaders[0].lpData + 1470 * 4);
  EXPECT_EQ(gMixOutputFormat.channels, 2);
  EXPECT_EQ(gMixOutputFormat.bitsPerSample, 16);
  EXPECT_EQ(gMixOutputFormat.isFloat, 0);
  EXPECT_EQ(gMixAccumulator.capacity, 1470u);
  // The device keeps asking: the blocks go round.
  const platform::UINT64 periods = platform::AudioEngineCallbackCount();
  // Four more engine callbacks than at the snapshot means the device kept asking for blocks after
  // the start, so the two blocks are being refilled and queued again rather than played once.
  ASSERT_TRUE(WaitFor([periods] { return platform::AudioEngineCallbackCount() >= periods + 4; }));
  EXPECT_EQ(platform::WaveOutOpenDeviceCount(), 1);

  ClearLoggedTexts();
  // The late start is expected to write no log lines for waveOut, so any text it adds would fail
  // the empty check below.
  ASSERT_EQ(StartSoundOutputLate(), 0);
  EXPECT_TRUE(LoggedTexts().empty());
  // After shut-down no device may stay open, the block pointer is cleared and the stop flag reads
  // 1.
  ASSERT_EQ(ShutdownSoundOutput(), 0);
  EXPECT_EQ(platform::WaveOutOpenDeviceCount(), 0);
  EXPECT_EQ(gSoundOutputState.waveOutBlock, nullptr);
  EXPECT_EQ(gSoundOutputState.waveOutStop.load(), 1);
}

TEST_F(WaveOutOutput, GivenSettingsChooseRateAndBlockSize) {
  SoundOutputState& state = gSoundOutputState;
  state.useWaveOut = 1;
  state.waveOutSettingsGiven = 1;
  state.waveOutRate = 22050;
  state.waveOutFrames = 512;
  ASSERT_EQ(StartSoundOutput(), 0);
  // 512 frames at 22050 Hz last 512 / 22050 s ≈ 0.023220 s, which is logged as 23.220 ms.
  EXPECT_TRUE(Logged("遅延時間           : 23.220 ms\n"));
  EXPECT_EQ(state.waveOutHeaders[0].dwBufferLength, 512u * 4);
  EXPECT_EQ(gMixOutputFormat.samplesPerSec, 22050u);
  ShutdownSoundOutput();

  // No frame count given: a thirtieth of a second of the given rate.
  state.waveOutFrames = 0;
  // The flag is set again before the second start so that it chooses waveOut again whatever the
  // shut-down left in it.
  state.useWaveOut = 1;
  ASSERT_EQ(StartSoundOutput(), 0);
  // A frame count of 0 makes the block a thirtieth of a second of the given rate: 22050 / 30 = 735
  // frames.
  EXPECT_EQ(state.waveOutFramesPerBuffer, 735);
}

TEST_F(WaveOutOutput, FailedOpenFallsThroughToWasapi) {
  gSoundOutputState.useWaveOut = 1;
  // A rate the device cannot take.
  gSoundOutputState.waveOutSettingsGiven = 1;
  gSoundOutputState.waveOutRate = 0;
  // The start still returns 0 because the failed waveOutOpen falls through to WASAPI. useWaveOut
  // is then cleared and no waveOut device is left open.
  ASSERT_EQ(StartSoundOutput(), 0);
  EXPECT_TRUE(Logged("waveOutOpen が失敗しました\n"));
  EXPECT_TRUE(Logged("WASAPI の初期化は正常に終了しました\n"));
  EXPECT_EQ(gSoundOutputState.useWaveOut, 0);
  EXPECT_EQ(platform::WaveOutOpenDeviceCount(), 0);
  ExpectBalancedIndent();
}

using WaveOutDisk = DiskOutputTest;

TEST_F(WaveOutDisk, PlayedBufferReachesTheFileBitExact) {
  gSoundOutputState.useWaveOut = 1;
  ASSERT_EQ(StartSoundOutput(), 0);
  constexpr int kFrames = 4410;
  std::vector<int> samples;
  for (int i = 0; i < kFrames; ++i) {
    // The left channel runs over 1..20000 and the right over -1..-30000, each in a different step.
    // A swapped channel, a dropped frame or a shifted frame would change the bytes compared at the
    // end.
    samples.push_back((i * 41) % 20000 + 1);
    samples.push_back(-((i * 59) % 30000) - 1);
  }
  const platform::WAVEFORMATEX format = sound_test::PcmFormat(16, 2, 44100);
  // 4410 frames of 4 bytes each is a tenth of a second, three full 1470-frame blocks.
  ASSERT_EQ(PlayBufferCreate(&buffer_, kFrames * 4, &format, nullptr, 0), 0);
  sound_test::Fill(&buffer_, sound_test::EncodeSamples(16, samples));
  ASSERT_EQ(PlayBufferPlay(&buffer_, 0), 0);
  ASSERT_TRUE(WaitFor([this] {
    // playing is read under the same mix-list lock the mixer holds, so the read does not race with
    // the mixer clearing it.
    CsHold hold(MixListLock(), __FILE__, __LINE__);
    return buffer_.playing == 0;
  }));
  // Both blocks that may hold the last frames have gone out, and the period after them.
  for (int round = 0; round < 2; ++round) {
    // Each round snapshots gMixedFrameTotal under the lock and waits until it grows. Two increases
    // mean two further mix passes have run after the buffer stopped.
    uint64_t mixed = 0;
    {
      CsHold hold(MixListLock(), __FILE__, __LINE__);
      mixed = gMixedFrameTotal;
    }
    ASSERT_TRUE(WaitFor([mixed] {
      CsHold hold(MixListLock(), __FILE__, __LINE__);
      return gMixedFrameTotal > mixed;
    }));
  }
  const platform::UINT64 periods = platform::AudioEngineCallbackCount();
  ASSERT_TRUE(WaitFor([periods] { return platform::AudioEngineCallbackCount() >= periods + 2; }));
  ASSERT_EQ(ShutdownSoundOutput(), 0);

  const std::vector<float> heard = HeardSamples();
  std::vector<float> expected;
  // The disk file is compared as 32-bit floats, each sample divided by 32768. For example, 1
  // becomes 1/32768 and -30000 becomes -0.91552734375. memcmp then demands the exact bits.
  for (int sample : samples) expected.push_back(static_cast<float>(sample) / 32768.0f);
  // The sizes must match first, because memcmp reads heard.size() floats from both vectors.
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_EQ(std::memcmp(heard.data(), expected.data(), heard.size() * sizeof(float)), 0);
}

}  // namespace
