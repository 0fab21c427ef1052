// The library's mixer against hand-computed frames.
#include "Sound/Mixer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Memory.h"
#include "Sound/PlayBuffer.h"
#include "Windows/ApiTable.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Sound/SoundTestSupport.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace sound_test;

// Mixing tests on the shared library fixture.
class Mixer : public LibraryMixingTest {};

struct SourceCase {
  const char* name;
  platform::WAVEFORMATEX format;
  std::vector<uint8_t> bytes;
  std::vector<int16_t> expected;  // interleaved stereo output
};

TEST_F(Mixer, ReadsEachWidthAndChannelLayoutAsSixteenBitFrames) {
  // Worked values: 8-bit 129 gives 385 and 127 gives -129. 24-bit 0x123456 keeps 0x1234, and -2
  // (0xFFFFFE) keeps 0xFFFF, which is -1.
  const SourceCase cases[] = {
      // 8-bit through the table: 0 -> -32768, 128 -> 128, 255 -> 32767.
      {"8-bit mono", PcmFormat(8, 1, 44100), {0, 128, 255}, {-32768, -32768, 128, 128, 32767, 32767}},
      {"8-bit stereo", PcmFormat(8, 2, 44100), {0, 255, 129, 127}, {-32768, 32767, 385, -129}},
      {"16-bit mono", PcmFormat(16, 1, 44100), EncodeSamples(16, {-5, 32767}), {-5, -5, 32767, 32767}},
      {"16-bit stereo", PcmFormat(16, 2, 44100), EncodeSamples(16, {100, -200, -32768, 7}),
       {100, -200, -32768, 7}},
      // 24-bit keeps its upper two bytes.
      {"24-bit mono", PcmFormat(24, 1, 44100), EncodeSamples(24, {0x123456, -2}), {0x1234, 0x1234, -1, -1}},
      {"24-bit stereo", PcmFormat(24, 2, 44100), EncodeSamples(24, {0x7FFFFF, -0x800000}), {32767, -32768}},
      // Channels after the second are skipped.
      {"16-bit three channels", PcmFormat(16, 3, 44100), EncodeSamples(16, {1, 2, 3, 4, 5, 6}), {1, 2, 4, 5}},
      {"8-bit four channels", PcmFormat(8, 4, 44100), {128, 129, 0, 0}, {128, 385}},
      // A mono frame with padding reads its one channel on both sides.
      {"16-bit mono padded", PcmFormat(16, 1, 44100, 4), EncodeSamples(16, {9, 1000, -9, 1000}), {9, 9, -9, -9}},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlayBuffer* buffer = MakeBuffer(c.format, c.bytes);
    ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
    // Mixes exactly as many frames as the case holds, so the last frame is consumed.
    const std::vector<int16_t> out = MixStereo16(static_cast<unsigned>(c.expected.size() / 2));
    EXPECT_THAT(out, ElementsAreArray(c.expected));
    // Playing the final frame of non-looping data stops the buffer.
    EXPECT_EQ(buffer->playing, 0);
    PlayBufferTerminate(buffer);
  }
}

// In the -6 dB pan -2000 case the right side gets 0.501187 * 0.1, so 10000 becomes 501 after
// truncation.
TEST_F(Mixer, VolumeAndPanGains) {
  struct GainCase {
    const char* name;
    int volume;
    int pan;
    int16_t left;
    int16_t right;
  };
  const GainCase cases[] = {
      {"unchanged", 0, 0, 10000, 10000},
      {"pan right", 0, 10000, 0, 10000},
      {"pan left", 0, -10000, 10000, 0},
      {"silent volume", -10000, 0, 0, 0},
      {"silent volume, panned", -10000, -4000, 0, 0},
      // 10^(-600/2000) = 0.501187; the product is truncated toward zero.
      {"-6 dB", -600, 0, 5011, 5011},
      // Pan 2000: factor 1 - 10^-1 = 0.9, the left keeps 0.1 of the level.
      {"pan 2000", 0, 2000, 1000, 10000},
      {"pan -2000 at -6 dB", -600, -2000, 5011, 501},
  };
  for (const GainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Mono data at the output rate needs no resampling. The second frame, -10000, checks that
    // truncation is symmetric, so the output is the exact negation.
    PlayBuffer* buffer = Make16(1, 44100, {10000, -10000});
    PlayBufferSetVolume(buffer, 0, c.volume);
    PlayBufferSetPan(buffer, c.pan);
    ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
    EXPECT_THAT(MixStereo16(2), ElementsAre(c.left, c.right, -c.left, -c.right));
    PlayBufferTerminate(buffer);
  }
}

// Every channel volume is set to 0 and then channel 0 alone to -10000. The silent output shows
// that only channel 0's setting reaches the mix.
TEST_F(Mixer, ChannelOneToSevenDoNotReachTheMix) {
  PlayBuffer* buffer = Make16(1, 44100, {10000});
  PlayBufferSetVolumeAll(buffer, 0);
  PlayBufferSetVolume(buffer, 0, -10000);
  ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
  EXPECT_THAT(MixStereo16(1), ElementsAre(0, 0));
}

// The first two buffers are created but never played, so only 5 + 1000 is heard.
TEST_F(Mixer, BuffersAreSummed) {
  Make16(1, 44100, {100, 200});
  Make16(2, 44100, {-1, 1, -2, 2});
  PlayBuffer* first = nullptr;
  // Only playing buffers count.
  for (PlayBuffer* buffer : {Make16(1, 44100, {5, 5}), first = Make16(1, 44100, {1000, 1000})}) {
    PlayBufferPlay(buffer, 0);
  }
  EXPECT_THAT(MixStereo16(2), ElementsAre(1005, 1005, 1005, 1005));
  // The played buffer advances one frame per output frame.
  EXPECT_EQ(first->position, 2u);
}

// 5 blocks of 441 frames make 2205 frames of a 1000-frame ramp. heard[i] == i % 1000 proves the
// wrap has no gap or repeat, and the buffer ends at 205.
TEST_F(Mixer, LoopingBufferWrapsSeamlesslyAcrossBlocks) {
  std::vector<int> ramp(1000);
  for (int i = 0; i < 1000; ++i) ramp[i] = i;
  PlayBuffer* buffer = Make16(1, 44100, ramp);
  ASSERT_EQ(PlayBufferPlay(buffer, 1), 0);
  std::vector<int> heard;
  for (int block = 0; block < 5; ++block) {
    const std::vector<int> left = LeftOf(MixStereo16(441));
    heard.insert(heard.end(), left.begin(), left.end());
  }
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<int>(i % 1000)) << i;
  EXPECT_EQ(buffer->position, 2205u % 1000);
  EXPECT_EQ(buffer->reportedPosition, 205u);
  EXPECT_EQ(buffer->playing, 1);
}

// After three frames the buffer stops and is unlinked. The list head then points straight at the
// tail.
TEST_F(Mixer, BufferEndingInsideABlockLeavesTheRestSilent) {
  PlayBuffer* buffer = Make16(1, 44100, {5, 6, 7});
  ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
  EXPECT_THAT(LeftOf(MixStereo16(6)), ElementsAre(5, 6, 7, 0, 0, 0));
  EXPECT_EQ(buffer->playing, 0);
  EXPECT_EQ(buffer->inMixList, 0);
  EXPECT_EQ(buffer->position, 3u);
  EXPECT_EQ(buffer->reportedPosition, 3u);
  EXPECT_EQ(gMixList.head.next, &gMixList.tail);
}

// Playing again from position 2 without rewinding stops at once, looping or not.
TEST_F(Mixer, BufferPlayedAgainAtItsEndEndsAtOnce) {
  PlayBuffer* buffer = Make16(1, 44100, {5, 6});
  PlayBufferPlay(buffer, 0);
  MixStereo16(2);
  // Not rewound: nothing is left to play, and nothing past the data is read.
  for (int loop : {0, 1}) {
    ASSERT_EQ(PlayBufferPlay(buffer, loop), 0);
    EXPECT_THAT(LeftOf(MixStereo16(3)), ElementsAre(0, 0, 0));
    EXPECT_EQ(buffer->playing, 0);
    EXPECT_EQ(buffer->position, 2u);
  }
}

// step 0.5: frames at positions 0, 0.5, 1, 1.5 and 2 give 1000, 1500, 2000, 2500 and 3000, leaving
// fine at 2.5. Later, position 3.5 interpolates 4000 toward silence to give 2000. Reaching
// position 4 equals length, so the buffer ends with fine 4.0.
TEST_F(Mixer, HalfRateBufferInterpolatesAndRunsTowardsSilenceAtItsEnd) {
  PlayBuffer* buffer = Make16(1, 22050, {1000, 2000, 3000, 4000});
  ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
  EXPECT_THAT(LeftOf(MixStereo16(5)), ElementsAre(1000, 1500, 2000, 2500, 3000));
  EXPECT_EQ(buffer->resampling, 1);
  EXPECT_EQ(buffer->position, 2u);
  EXPECT_DOUBLE_EQ(buffer->finePosition, 2.5);
  // Past the last frame the next one is silence.
  EXPECT_THAT(LeftOf(MixStereo16(5)), ElementsAre(3500, 4000, 2000, 0, 0));
  EXPECT_EQ(buffer->playing, 0);
  EXPECT_EQ(buffer->position, 4u);
  EXPECT_DOUBLE_EQ(buffer->finePosition, 4.0);
}

// Stereo frames (0, 100) and (1000, -100) at step 0.5. Position 1.5 wraps its next sample to frame
// 0, giving (500, 0). Five steps total 2.5, which wraps to position 0 with fine 0.5.
TEST_F(Mixer, ResamplingLoopInterpolatesIntoTheFirstFrame) {
  PlayBuffer* buffer = Make16(2, 22050, {0, 100, 1000, -100});
  ASSERT_EQ(PlayBufferPlay(buffer, 1), 0);
  EXPECT_THAT(MixStereo16(5), ElementsAre(0, 100, 500, 0, 1000, -100, 500, 0, 0, 100));
  EXPECT_EQ(buffer->playing, 1);
  EXPECT_EQ(buffer->position, 0u);
  EXPECT_DOUBLE_EQ(buffer->finePosition, 0.5);
}

// step 0.25 over 0, 400, 800 gives 0, 100, 200 and 300, then 400 and 500, leaving fine at 1.5.
// After the reset, step 1 gives 600 at 1.5 and 400 at 2.5 (toward silence), then the buffer ends.
TEST_F(Mixer, FrequencySettingScalesTheStep) {
  // 44,100 Hz data asked to play at 11,025 Hz advances a quarter frame per output frame.
  PlayBuffer* buffer = Make16(1, 44100, {0, 400, 800});
  ASSERT_EQ(PlayBufferSetFrequency(buffer, 11025), 0);
  ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
  EXPECT_THAT(LeftOf(MixStereo16(6)), ElementsAre(0, 100, 200, 300, 400, 500));
  // Back to its own rate: the step is 1 again from the fraction reached.
  ASSERT_EQ(PlayBufferSetFrequency(buffer, 0), 0);
  EXPECT_EQ(buffer->resampling, 1);
  EXPECT_THAT(LeftOf(MixStereo16(3)), ElementsAre(600, 400, 0));
  EXPECT_EQ(buffer->playing, 0);
}

// Two buffers: 20,000 + 20,000 in the first frame, then 10,000 alone.
TEST_F(Mixer, LimiterScalesThePeakAndReleasesOverHalfASecond) {
  // The 30000-frame buffer outlasts the 51 * 441 = 22491 mixed frames. Frame i of the release uses
  // gain (1 - 0.819175) * i / 22050 + 0.819175. At i = 11025 that is about 0.9096, and at i =
  // 22049 it gives 9999. The counter then reaches 22050 and frame 22050 passes unchanged.
  std::vector<int> steady(30000, 10000);
  steady[0] = 20000;
  PlayBufferPlay(Make16(1, 44100, steady), 0);
  PlayBufferPlay(Make16(1, 44100, {20000}), 0);
  std::vector<int> heard;
  for (int block = 0; block < 51; ++block) {
    const std::vector<int> left = LeftOf(MixStereo16(441));
    heard.insert(heard.end(), left.begin(), left.end());
  }
  EXPECT_EQ(heard[0], 32767);
  const float clipGain = 32767.0f / 40000.0f;
  EXPECT_FLOAT_EQ(clipGain, 0.819175f);
  EXPECT_EQ(heard[1], static_cast<int>(10000.0f * (((1.0f - clipGain) * 1.0f) / 22050.0f + clipGain)));
  // Halfway through the release the gain is 0.9096.
  EXPECT_EQ(heard[11025], 9095);
  EXPECT_NEAR(heard[11025] / 10000.0, 0.9096, 1e-4);
  EXPECT_EQ(heard[22049], 9999);
  EXPECT_EQ(heard[22050], 10000);
  EXPECT_EQ(gMixLimiter.active, 0);
  // The gain only rises during the release, so the output never falls.
  for (size_t i = 1; i < 22050; ++i) ASSERT_LE(heard[i], heard[i + 1]) << i;
}

// Frame 0 sums to L = 40000 and R = -60000. The left gain 0.819 still leaves R at about -49151, so
// the right's gain -32768 / -60000 = 0.546 wins for both sides. Frame 1 clips the right again,
// which resets the counter to 0 before it steps to 1.
TEST_F(Mixer, LimiterTakesTheLouderSideAndANewClipRestartsTheRelease) {
  // The right side is the louder one: both sides take its gain.
  PlayBufferPlay(Make16(2, 44100, {20000, -30000, 20000, -30000}), 0);
  PlayBufferPlay(Make16(2, 44100, {20000, -30000, 0, -30000}), 0);
  const std::vector<int16_t> out = MixStereo16(2);
  const float first = -32768.0f / -60000.0f;
  EXPECT_EQ(out[0], static_cast<int16_t>(40000.0f * first));
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(out[3], -32768);
  EXPECT_EQ(gMixLimiter.framesSinceClip, 1);
  EXPECT_FLOAT_EQ(gMixLimiter.gain, 32768.0f / 60000.0f);
}

// 16384 / 32768 = 0.5 and -8192 / 32768 = -0.25. The second frame sums to 65534 / 32768, about
// 2.0, which exceeds 1, so it is scaled back to 1.0 and the limiter becomes active.
TEST_F(Mixer, FloatOutputScalesToFullScaleOneAndLimitsAtOne) {
  SetMixOutput(32, 32, 2, 44100, true);
  ASSERT_EQ(InitMixBuffer(1, 16), 0);
  PlayBufferPlay(Make16(2, 44100, {16384, -8192, 32767, 32767}), 0);
  PlayBufferPlay(Make16(2, 44100, {0, 0, 32767, 32767}), 0);
  std::vector<float> out(4);
  // The stride is 8 bytes per float stereo frame, and the right pointer sits one float after the
  // left.
  ASSERT_EQ(MixPlayBuffers(out.data(), out.data() + 1, 8, 2), 0);
  EXPECT_THAT(out, ElementsAre(0.5f, -0.25f, ::testing::FloatEq(1.0f), ::testing::FloatEq(1.0f)));
  EXPECT_EQ(gMixLimiter.active, 1);
}

struct OutputCase {
  const char* name;
  int validBits;
  int containerBits;
  int channels;
  bool isFloat;
  bool validBitsAtTop;
  std::vector<int> source;  // one 16-bit stereo frame
  std::vector<uint8_t> expected;  // one output frame, untouched bytes 0xAA
};

TEST_F(Mixer, OutputRowsWriteEachSampleFormat) {
  const OutputCase cases[] = {
      {"stereo 16", 16, 16, 2, false, false, {-2, 3}, {0xFE, 0xFF, 0x03, 0x00}},
      {"stereo 24 in 3 bytes", 24, 24, 2, false, false, {-2, 1}, {0x00, 0xFE, 0xFF, 0x00, 0x01, 0x00}},
      {"stereo 24 in 32, low layout", 24, 32, 2, false, false, {-1, 2},
       {0x00, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x00}},
      {"stereo 24 in 32, top layout", 24, 32, 2, false, true, {-1, 2},
       {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00}},
      {"stereo 32", 32, 32, 2, false, false, {-1, 1}, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
      {"stereo 16 in 32 leaves the rest", 16, 32, 2, false, false, {-2, 3},
       {0xFE, 0xFF, 0xAA, 0xAA, 0x03, 0x00, 0xAA, 0xAA}},
      {"stereo float", 32, 32, 2, true, false, {16384, -32768},
       {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF}},
      // One channel: the mean of left and right, shifted arithmetically.
      {"mono 16", 16, 16, 1, false, false, {-3, 0}, {0xFE, 0xFF}},
      {"mono 24 in 32, low layout", 24, 32, 1, false, false, {-1, -1}, {0x00, 0xFF, 0xFF, 0x00}},
      {"mono 24 in 3 bytes", 24, 24, 1, false, false, {-2, -2}, {0x00, 0xFE, 0xFF}},
      {"mono 32", 32, 32, 1, false, false, {-3, 0}, {0x00, 0x00, 0xFE, 0xFF}},
      {"mono float", 32, 32, 1, true, false, {16384, 0}, {0x00, 0x00, 0x80, 0x3E}},
      // Four output channels: the third and fourth slots are left alone.
      {"four channels 16", 16, 16, 4, false, false, {7, -7}, {0x07, 0x00, 0xF9, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA}},
      // No writer for 20 valid bits: silence.
      {"20 of 24 bits", 20, 24, 2, false, false, {5, 5}, {0, 0, 0, 0, 0, 0}},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMixOutput(c.validBits, c.containerBits, c.channels, 44100, c.isFloat, c.validBitsAtTop);
    ASSERT_EQ(InitMixBuffer(c.isFloat ? 1 : 0, 4), 0);
    PlayBuffer* buffer = Make16(2, 44100, c.source);
    PlayBufferPlay(buffer, 0);
    // blockAlign from the configured output sets both the frame size and the stride.
    const int blockAlign = gMixOutputFormat.blockAlign;
    std::vector<uint8_t> out(blockAlign, 0xAA);
    ASSERT_EQ(MixPlayBuffers(out.data(), out.data() + c.containerBits / 8, blockAlign, 1), 0);
    EXPECT_THAT(out, ElementsAreArray(c.expected));
    PlayBufferTerminate(buffer);

    // Nothing playing: zeros in the same slots.
    std::vector<uint8_t> silent(size_t(blockAlign) * 3, 0xAA);
    ASSERT_EQ(MixPlayBuffers(silent.data(), silent.data() + c.containerBits / 8, blockAlign, 3), 0);
    for (size_t i = 0; i < silent.size(); ++i) {
      // A three-frame silent block must zero exactly the bytes a played frame writes and keep 0xAA
      // everywhere else.
      const uint8_t written = c.expected[i % blockAlign] == 0xAA ? 0xAA : 0x00;
      ASSERT_EQ(silent[i], written) << i;
    }
  }
}

// The running total spans blocks: 441 + 100 = 541.
TEST_F(Mixer, CountsMixedFrames) {
  MixStereo16(441);
  MixStereo16(100);
  EXPECT_EQ(gMixedFrameTotal, 541u);
}

// With library mixing off, the call returns -1 and writes nothing, counts nothing and advances no
// buffer.
TEST_F(Mixer, NothingIsWrittenWhileLibraryMixingIsOff) {
  PlayBuffer* buffer = Make16(1, 44100, {1, 2});
  PlayBufferPlay(buffer, 0);
  gSoundOwnMixing = 0;
  std::vector<int16_t> out(4, 0x5555);
  EXPECT_EQ(MixPlayBuffers(out.data(), out.data() + 1, 4, 2), -1);
  EXPECT_THAT(out, ElementsAre(0x5555, 0x5555, 0x5555, 0x5555));
  EXPECT_EQ(gMixedFrameTotal, 0u);
  gSoundOwnMixing = 1;
  EXPECT_EQ(buffer->position, 0u);
}

// A 1000-frame block grows the accumulator to exactly 1000 frames, and the whole block mixes.
TEST_F(Mixer, AccumulatorGrowsForALargerBlock) {
  PlayBuffer* buffer = Make16(1, 44100, std::vector<int>(2000, 3));
  PlayBufferPlay(buffer, 0);
  const std::vector<int> left = LeftOf(MixStereo16(1000));
  EXPECT_EQ(gMixAccumulator.capacity, 1000u);
  EXPECT_EQ(left.front(), 3);
  EXPECT_EQ(left.back(), 3);
}

// The platform refuses every new page, so only blocks that fit the heaps' pages can be had.
class MixerWithoutMemory : public Mixer {
 protected:
  // Replaces the page allocator with one that always returns null, keeping the original to restore
  // later. The log is cleared so each test sees only its own messages.
  void SetUp() override {
    Mixer::SetUp();
    saved_ = gApiTable.VirtualAlloc;
    gApiTable.VirtualAlloc = [](platform::LPVOID, platform::SIZE_T, platform::DWORD,
                                platform::DWORD) -> platform::LPVOID { return nullptr; };
    ClearLoggedTexts();
  }
  // The real allocator is restored before the base fixture tears down.
  void TearDown() override {
    RestorePages();
    Mixer::TearDown();
  }
  void RestorePages() { gApiTable.VirtualAlloc = saved_; }

  // 5,000,000 frames * 2 sides * 4 bytes per element is 40,000,000 bytes.
  static constexpr unsigned kHugeBlock = 5000000;  // 40 MB of accumulator

 private:
  decltype(gApiTable.VirtualAlloc) saved_ = nullptr;
};

// Growth fails, yet the call returns 0 and writes silence. The 441-frame accumulator and the
// looping buffer's position are kept, so a small block afterwards mixes from the start.
TEST_F(MixerWithoutMemory, FailedGrowthWritesSilenceAndKeepsPositions) {
  PlayBuffer* buffer = Make16(1, 44100, {100, 200, 300});
  PlayBufferPlay(buffer, 1);
  std::vector<int16_t> out(size_t(kHugeBlock) * 2, 0x5555);
  ASSERT_EQ(MixPlayBuffers(out.data(), out.data() + 1, 4, kHugeBlock), 0);
  EXPECT_EQ(out.front(), 0);
  EXPECT_EQ(out.back(), 0);
  EXPECT_EQ(buffer->position, 0u);
  EXPECT_EQ(gMixAccumulator.capacity, 441u);
  EXPECT_NE(gMixAccumulator.elements, nullptr);
  // The next block that fits mixes as before.
  EXPECT_THAT(LeftOf(MixStereo16(2)), ElementsAre(100, 200));
}

// Both a huge size and -1 fail, logging the message once each and leaving no accumulator. With
// pages restored, mixing allocates one sized to the two-frame block.
TEST_F(MixerWithoutMemory, SetUpFailureIsLogged) {
  EXPECT_EQ(InitMixBuffer(0, static_cast<int>(kHugeBlock)), -1);
  EXPECT_THAT(LoggedText(), ::testing::HasSubstr("自前ミキシング処理用のメモリの確保に失敗しました\n"));
  EXPECT_EQ(gMixAccumulator.elements, nullptr);
  ClearLoggedTexts();
  EXPECT_EQ(InitMixBuffer(0, -1), -1);
  EXPECT_THAT(LoggedTexts(), ElementsAre("自前ミキシング処理用のメモリの確保に失敗しました\n"));
  // Mixing grows a new accumulator on demand.
  RestorePages();
  PlayBufferPlay(Make16(1, 44100, {4, 4}), 0);
  EXPECT_THAT(MixStereo16(2), ElementsAre(4, 4, 4, 4));
  EXPECT_EQ(gMixAccumulator.capacity, 2u);
}

// v * 257 - 32768 maps 0..255 onto the full 16-bit range: 0 gives -32768, 128 gives 128, and 255
// gives 32767.
TEST(SoundTables, EightBitTable) {
  EXPECT_EQ(gSound8BitTable[0], -32768);
  EXPECT_EQ(gSound8BitTable[128], 128);
  EXPECT_EQ(gSound8BitTable[255], 32767);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(gSound8BitTable[v], v * 257 - 32768);
}

}  // namespace
