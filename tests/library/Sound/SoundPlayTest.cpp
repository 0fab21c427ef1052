// Playing and controlling sound handles, read back from the mixed output:
// buffers taken in turn, stop modes, the volume curves, pan, frequency,
// positions and times, and the loop-point bodies.
#include "Sound/SoundPlay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Sound/StreamSound.h"
#include "tests/library/Sound/SoundSystemTestSupport.h"
#include "tests/library/Sound/SoundTestSupport.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace sound_system_test;

// The ramp's values from first on, count of them.
std::vector<int> RampValues(int first, int count) {
  // Builds first, first + 1, ... up to first + count - 1, so (4, 3) gives 4, 5, 6.
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(first + i);
  return values;
}

// Adds element by element over a's length, so b must be at least as long as a.
std::vector<int> Sum(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> sum(a.size());
  for (size_t i = 0; i < a.size(); ++i) sum[i] = a[i] + b[i];
  return sum;
}

using SoundPlay = SoundSystemTest;

// ---- Buffers in turn --------------------------------------------------------

TEST_F(SoundPlay, ThreePlaysOfAThreeBufferSoundOverlap) {
  // A 1000-frame ramp in three buffers. The expectations show the ramp's first frame mixing as 1.
  const int sound = Load(Wave16(Ramp(1000)), 3);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  EXPECT_EQ(Record(sound)->currentBuffer, 1) << "the first play takes the buffer after the current one";
  EXPECT_EQ(Mix(3), RampValues(1, 3));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  // The second play starts another buffer from the top while the first is at frame 4: 4+1, 5+2,
  // 6+3.
  EXPECT_EQ(Mix(3), Sum(RampValues(4, 3), RampValues(1, 3)));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  // Three buffers now sound together, at 7, 4 and 1 on the first of these frames.
  EXPECT_EQ(Mix(2), Sum(Sum(RampValues(7, 2), RampValues(4, 2)), RampValues(1, 2)));

  // All three play: a fourth play that does not start from the top does
  // nothing but move on to the next buffer.
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 0), 0);
  // The fourth play moves currentBuffer on to 1, the first play's buffer, but leaves it playing.
  EXPECT_EQ(Record(sound)->currentBuffer, 1);
  // None restarted: 9 + 6 + 3 = 18.
  EXPECT_THAT(Mix(1), ElementsAre(9 + 6 + 3));
  // From the top the buffer after that one starts again.
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  // currentBuffer 2 is the second play's buffer. It restarts at 1 instead of going on to 7, while
  // the others reach 10 and 4.
  EXPECT_EQ(Record(sound)->currentBuffer, 2);
  EXPECT_THAT(Mix(1), ElementsAre(10 + 1 + 4));
}

TEST_F(SoundPlay, APlayWithoutFromTopContinuesWhereThePreviousPlayStood) {
  const int sound = Load(Wave16(Ramp(1000)), 2);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  Mix(100);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 0), 0);
  // The second buffer starts at the position of the first, 101, so both sound the same ramp and
  // the output is doubled.
  EXPECT_EQ(Mix(2), Sum(RampValues(101, 2), RampValues(101, 2)));
}

// With one buffer, a play that is not from the top is ignored and the sound goes on at 51. A play
// from the top restarts it at 1.
TEST_F(SoundPlay, AOneBufferSoundIgnoresAPlayWhilePlayingUnlessFromTheTop) {
  const int sound = Load(Wave16(Ramp(1000)));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  Mix(50);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 0), 0);
  EXPECT_EQ(Mix(2), RampValues(51, 2));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  EXPECT_EQ(Mix(2), RampValues(1, 2));
}

// After 150 mixed frames the 100-frame ramp has ended, so even a play that is not from the top
// starts it over at 1.
TEST_F(SoundPlay, ASoundThatPlayedToItsEndStartsOverWithoutFromTop) {
  const int sound = Load(Wave16(Ramp(100)));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  Mix(150);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 0), 0);
  EXPECT_EQ(Mix(2), RampValues(1, 2));
}

// SoundPlayNormal blocks and pumps until the sound ends. 882 < 1000 ≤ 1323, so it takes three
// pumps of 441 frames.
TEST_F(SoundPlay, PlayTypeZeroReturnsOnceTheSoundHasEnded) {
  const int sound = Load(Wave16(Ramp(1000)));
  // Each pump of the wait mixes one block.
  pump_test::SetPumpHook([] {
    Mix(441);
    return 0;
  });
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayNormal, 1), 0);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
  EXPECT_EQ(pump_test::PumpCount(), 3) << "1,000 frames take three blocks of 441";
  // A quit request ends the wait with the sound still playing.
  pump_test::ResetHook();
  // A pump that returns 1 ends the wait after one pump.
  pump_test::SetPumpHook([] { return 1; });
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayNormal, 1), 0);
  EXPECT_EQ(pump_test::PumpCount(), 1);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
}

// Play type 7 is not a loop and plays once. The looped sound wraps: frames 101 to 150 replay 1 to
// 50, so the next frame is 51, and the ended sound adds 0.
TEST_F(SoundPlay, LoopsPlayOnAndOtherTypesPlayOnce) {
  const int looped = Load(Wave16(Ramp(100)));
  const int other = Load(Wave16(Ramp(100)));
  ASSERT_EQ(PlaySoundHandle(looped, SoundPlayLoop, 1), 0);
  ASSERT_EQ(PlaySoundHandle(other, 7, 1), 0);
  Mix(150);
  EXPECT_EQ(IsSoundHandlePlaying(looped), 1);
  EXPECT_EQ(IsSoundHandlePlaying(other), 0);
  EXPECT_THAT(Mix(1), ElementsAre(51));
}

// ---- Stopping ---------------------------------------------------------------

TEST_F(SoundPlay, StopModeZeroStopsNowAndOtherModesLetTheLoopEnd) {
  // Two looped plays on two buffers. Stop mode 1 lets each finish its current pass: after 30
  // frames, the remaining 31 to 100 of both are mixed, and then playback stops.
  const int sound = Load(Wave16(Ramp(100)), 2);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayLoop, 1), 0);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayLoop, 1), 0);
  Mix(30);
  ASSERT_EQ(StopSoundHandle(sound, 1), 0);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
  EXPECT_EQ(Mix(70), Sum(RampValues(31, 70), RampValues(31, 70)));
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0) << "the pass ended without looping";

  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayLoop, 1), 0);
  Mix(10);
  // Mode 0 stops at once, so the next frames are silent.
  ASSERT_EQ(StopSoundHandle(sound, 0), 0);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
  EXPECT_THAT(Mix(3), Each(0));
}

// ---- Levels -----------------------------------------------------------------

TEST_F(SoundPlay, VolumesFollowTheSelectedCurve) {
  struct Case {
    int volume;
    int curve50;
    int curve10;
  };
  // At 0 and below, both curves give -10000, and 255 gives 0. Above 255 the level becomes
  // positive. Mode 1 rises more gently: 64 gives -600 against -3001 in mode 0.
  const Case cases[] = {{-5, -10000, -10000}, {0, -10000, -10000}, {1, -10000, -2406}, {64, -3001, -600},
                        {128, -1496, -299},   {255, 0, 0},          {300, 352, 70}};
  const int sound = Load(Wave16(Ramp(10)), 3);
  for (int mode : {0, 1}) {
    ASSERT_EQ(SetSoundVolumeCurveMode(mode), 0);
    for (const Case& c : cases) {
      const int level = mode == 0 ? c.curve50 : c.curve10;
      ASSERT_EQ(ChangeSoundHandleVolume(c.volume, sound), 0);
      // The level goes to every entry of the handle's volume array and of buffer 2's copy. The
      // channel getter adds 10000 back.
      EXPECT_THAT(Record(sound)->volume, Each(level)) << c.volume << " in mode " << mode;
      EXPECT_THAT(Record(sound)->buffers[2].volume, Each(level)) << c.volume;
      EXPECT_EQ(GetSoundHandleChannelVolume(5, sound), level + 10000) << c.volume;
    }
  }
  // Channel 8 is refused with -1 where channel 5 was read.
  EXPECT_EQ(GetSoundHandleChannelVolume(8, sound), -1);
}

TEST_F(SoundPlay, DecibelVolumesAreOffsetBy10000) {
  const int sound = Load(Wave16(Ramp(10)));
  // The level is volume minus 10000, held at -10000 from below; INT_MIN also gives -10000.
  for (auto [volume, level] : {std::pair{10000, 0}, {9000, -1000}, {0, -10000}, {-5, -10000}, {INT_MIN, -10000}}) {
    ASSERT_EQ(SetSoundHandleVolumeDb(volume, sound), 0);
    EXPECT_THAT(Record(sound)->volume, Each(level)) << volume;
  }
}

TEST_F(SoundPlay, LevelsSetOnTheHandleComeWithEveryPlay) {
  const int sound = Load(Wave16(std::vector<int32_t>(200, 10000)), 2);
  ASSERT_EQ(SetSoundHandleVolumeDb(10000 - 2000, sound), 0);  // -20 dB: a tenth
  // A pan of 20000 is held at 10000.
  ASSERT_EQ(SetSoundHandlePan(20000, sound), 0);
  EXPECT_EQ(Record(sound)->pan, 10000);
  EXPECT_EQ(GetSoundHandlePan(sound), 10000);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  std::vector<float> out(4, 0.0f);
  // The buffers are mixed straight into an interleaved float pair, left at the even index and
  // right at the odd one.
  ASSERT_EQ(MixPlayBuffers(out.data(), out.data() + 1, 8, 2), 0);
  EXPECT_EQ(out[0], 0.0f) << "panned fully right";
  // A tenth of 10000 is 1000, read back through the 32768 float scale of 16-bit samples.
  EXPECT_EQ(std::lround(out[1] * 32768.0f), 1000);
}

TEST_F(SoundPlay, FrequencyMinusOneSelectsTheDataRate) {
  const int sound = Load(Wave16(Ramp(1000)), 2);
  EXPECT_EQ(GetSoundHandleFrequency(sound), 44100);
  ASSERT_EQ(SetSoundHandleFrequency(22050, sound), 0);
  EXPECT_EQ(Record(sound)->frequency, 22050);
  EXPECT_EQ(GetSoundHandleFrequency(sound), 22050);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  // Half speed: every other output frame falls between two samples.
  EXPECT_THAT(Mix(3), ElementsAre(1, 2, 2));
  // -1 is stored as 0 on the handle and reads back as the data's 44100 Hz, while the buffer
  // receives -1 itself on the next play.
  ASSERT_EQ(SetSoundHandleFrequency(-1, sound), 0);
  EXPECT_EQ(Record(sound)->frequency, 0);
  EXPECT_EQ(GetSoundHandleFrequency(sound), 44100);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  EXPECT_EQ(Record(sound)->buffers[0].frequency, -1);
}

// ---- Positions and times ----------------------------------------------------

TEST_F(SoundPlay, APlayTimeThenAPlayWithoutFromTopStartsThere) {
  const int sound = Load(Wave16(Ramp(44100)), 3);
  // 500 ms at 44100 Hz is 22050 frames; at 2 bytes per mono 16-bit frame that is 44100 bytes.
  ASSERT_EQ(SetSoundHandlePlayTime(500, sound), 0);
  EXPECT_EQ(GetSoundHandlePositionBytes(sound), 22050 * 2);
  EXPECT_EQ(GetSoundHandlePlayTime(sound), 500);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 0), 0);
  // The play continues from frame 22050, whose value is 22051.
  EXPECT_EQ(Mix(2), RampValues(22051, 2));
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 44100);
  EXPECT_EQ(GetSoundHandleTotalTime(sound), 1000);
  // 200 bytes is 100 frames, and 100 / 44100 s ≈ 2.27 ms reads as 2.
  ASSERT_EQ(SetSoundHandlePositionBytes(200, sound), 0);
  EXPECT_EQ(GetSoundHandlePositionBytes(sound), 200);
  EXPECT_EQ(GetSoundHandlePlayTime(sound), 2);
}

TEST_F(SoundPlay, PositionsThatDoNotFitAreRefused) {
  const int sound = Load(Wave16(Ramp(44100)));
  ASSERT_EQ(SetSoundHandlePositionBytes(100, sound), 0);
  // A position past 32 bits would land on its low bits: 100 again.
  EXPECT_EQ(SetSoundHandlePositionBytes((int64_t{1} << 32) + 100, sound), -1);
  // A negative position, a negative or oversized time, and the end itself (44100 × 2 bytes) are
  // each refused, and the stored 100 stays.
  EXPECT_EQ(SetSoundHandlePositionBytes(-2, sound), -1);
  EXPECT_EQ(SetSoundHandlePlayTime(-1, sound), -1);
  EXPECT_EQ(SetSoundHandlePlayTime(INT64_MAX / 2, sound), -1);
  EXPECT_EQ(SetSoundHandlePositionBytes(44100 * 2, sound), -1) << "the end is no position";
  EXPECT_EQ(GetSoundHandlePositionBytes(sound), 100);
}

TEST(SoundTimes, ConvertThroughA128BitProduct) {
  // 1e15 ms × 48000 is 4.8e19, which is past INT64_MAX, but the 128-bit product still yields
  // 4.8e16 samples.
  EXPECT_EQ(MsToSamples(48000, 1000000000000000), 48000000000000000);
  // 1e17 × 1000 / 44100 = 2267573696145124.7 truncates. Likewise 999 ms gives 44055.9 → 44055, and
  // 44099 samples give 999.97 → 999.
  EXPECT_EQ(SamplesToMs(44100, 100000000000000000), 2267573696145124);
  EXPECT_EQ(MsToSamples(44100, 999), 44055);
  EXPECT_EQ(SamplesToMs(44100, 44099), 999);
  // An out-of-range result saturates at INT64_MAX, and a rate of 0 returns -1.
  EXPECT_EQ(MsToSamples(192000, INT64_MAX), INT64_MAX);
  EXPECT_EQ(SamplesToMs(0, 100), -1);
}

// ---- Streams go to the stream calls -----------------------------------------

// A stream sound of one 44,100 Hz stereo source kept in memory, primed.
int LoadStream(int frames) {
  // Compressed storage makes the load produce a stream. Decoded storage is restored after the load
  // so later loads are unaffected.
  gSoundSystem.loadSettings.storageType = SoundStorageCompressed;
  // frames × 2 interleaved samples over 2 channels give frames stereo frames.
  const int sound = Load(Wave16(Ramp(frames * 2), 2));
  gSoundSystem.loadSettings.storageType = SoundStorageDecoded;
  return sound;
}

TEST_F(SoundPlay, StreamSoundsAreHandedToTheStreamCalls) {
  const int sound = LoadStream(88200);
  ASSERT_NE(sound, -1);
  ASSERT_EQ(Record(sound)->isStream, 1);
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 88200);
  EXPECT_EQ(GetSoundHandleTotalTime(sound), 2000);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayLoop, 1), 0);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
  // These are the left samples of frames 0 and 1 of the interleaved ramp 1, 2, 3, 4.
  EXPECT_THAT(Mix(2), ElementsAre(1, 3));
  EXPECT_EQ(StopSoundHandle(sound, 1), 0);
  EXPECT_EQ(Record(sound)->leaveLoop, 1);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 1) << "mode 1 lets it play on";
  // Two frames of 4 bytes each (16-bit stereo).
  EXPECT_EQ(GetSoundHandlePositionBytes(sound), 8);
  EXPECT_EQ(SetSoundHandlePositionBytes(400, sound), 0);
  EXPECT_EQ(GetSoundHandlePositionBytes(sound), 400);
  // 400 bytes is frame 100, whose left sample is 201.
  EXPECT_THAT(Mix(1), ElementsAre(201));
  EXPECT_EQ(SetSoundHandlePlayTime(250, sound), 0);
  // 250 ms is 11025 frames of 4 bytes.
  EXPECT_EQ(GetSoundHandlePositionBytes(sound), 11025 * 4);
  EXPECT_EQ(GetSoundHandlePlayTime(sound), 250);
  EXPECT_EQ(StopSoundHandle(sound, 0), 0);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
}

// ---- Loop positions ---------------------------------------------------------

class SoundLoopPoints : public SoundSystemTest {
 protected:
  // A stream sound of one source, primed, 44,100 Hz stereo.
  static int MakeStream(int totalSamples) { return LoadStream(totalSamples); }
};

TEST_F(SoundLoopPoints, ALoopPointIsStoredOnTheFirstSourceAndLoopsForEver) {
  const int sound = MakeStream(100000);
  ASSERT_EQ(SetSoundHandleLoopPointSample(1000, sound), 0);
  const StreamSoundFile& file = Record(sound)->files[0];
  // 1000 frames × 4 bytes give 4000 bytes, and repeatCount -1 loops forever.
  EXPECT_EQ(file.loopPoint, 1000u);
  EXPECT_EQ(file.repeatCount, -1);
  EXPECT_EQ(file.convert.loopStartBytes, 4000);
  EXPECT_EQ(SetSoundHandleLoopPointSample(100000, sound), -1) << "the length is no loop point";
  EXPECT_EQ(SetSoundHandleLoopPointSample(-2, sound), -1);
  // -1 clears the loop point and the repeat count.
  ASSERT_EQ(SetSoundHandleLoopPointSample(-1, sound), 0);
  EXPECT_EQ(file.loopPoint, 0u);
  EXPECT_EQ(file.repeatCount, 0);
  ASSERT_EQ(SetSoundHandleLoopTime(1000, sound), 0);
  // 1000 ms at 44100 Hz is 44100 samples.
  EXPECT_EQ(file.loopPoint, 44100u);
  EXPECT_EQ(SetSoundHandleLoopTime(-2, sound), -1);
  ASSERT_EQ(SetSoundHandleLoopTime(-1, sound), 0);
  EXPECT_EQ(file.repeatCount, 0);
}

TEST_F(SoundLoopPoints, ALoopStartBeforeTheWrittenDataRefillsFromThePlayedPosition) {
  const int sound = MakeStream(100000);
  SoundHandle* record = Record(sound);
  // The first fill wrote 0.75 s.
  ASSERT_EQ(record->fileWritePosition, 33075 * 4);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  Mix(1234);
  // A loop start beyond the written data leaves the ring as it is.
  ASSERT_EQ(SetSoundHandleLoopStartSample(40000, sound), 0);
  EXPECT_EQ(record->files[0].loopStart, 40000);
  EXPECT_EQ(record->fileWritePosition, 33075 * 4) << "the ring stays";
  // A loop start of 5000 lies inside the 33075 frames already written, so the ring is refilled up
  // to the new start.
  ASSERT_EQ(SetSoundHandleLoopStartSample(5000, sound), 0);
  EXPECT_EQ(record->files[0].loopStart, 5000);
  // Filled again from where it plays, up to the new loop start.
  EXPECT_EQ(record->fileWritePosition, 5000 * 4);
  EXPECT_EQ(GetSoundHandlePositionBytes(sound), 1234 * 4);
  // Frame 1234's left sample is 1234 × 2 + 1 = 2469.
  EXPECT_THAT(Mix(2), ElementsAre(1234 * 2 + 1, 1235 * 2 + 1));
  ASSERT_EQ(SetSoundHandleLoopStartSample(-1, sound), 0);
  EXPECT_EQ(record->files[0].loopStart, -1);
  // A loop area whose two ends are equal is refused.
  ASSERT_EQ(SetSoundHandleLoopAreaSamples(100, 200, sound, 0), 0);
  EXPECT_EQ(record->files[0].loopPoint, 100u);
  EXPECT_EQ(record->files[0].loopStart, 200);
  EXPECT_EQ(SetSoundHandleLoopAreaSamples(200, 200, sound, 0), -1);
  // 10 ms and 20 ms become 441 and 882 samples.
  ASSERT_EQ(SetSoundHandleLoopAreaTime(10, 20, sound, 0), 0);
  EXPECT_EQ(record->files[0].loopPoint, 441u);
  EXPECT_EQ(record->files[0].loopStart, 882);
}

TEST_F(SoundLoopPoints, TwoSourcesRefuseLoopPositionsWithAMessage) {
  const int sound = MakeStream(1000);
  LoadSoundParams params;
  FillLoadSoundParams(&params);
  const Bytes second = Wave16(Ramp(200), 2);
  // A second source is added to the same handle, and from then on every loop setter refuses it.
  ASSERT_EQ(AddStreamSoundImage(&params, second.data(), int(second.size()), 0, sound, SoundStorageCompressed, -1, 0),
            0);
  ClearLoggedTexts();
  EXPECT_EQ(SetSoundHandleLoopPointSample(10, sound), -1);
  EXPECT_EQ(SetSoundHandleLoopStartSample(10, sound), -1);
  // Each refused setter logs its own line.
  EXPECT_THAT(LoggedTexts(),
              ElementsAre("二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n",
                          "二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n"));
}

TEST_F(SoundLoopPoints, ANormalSoundIsTurnedIntoAStreamFirst) {
  const int sound = Load(Wave16(Ramp(1000)), 2);
  // A loop point at the length (1000) is refused.
  EXPECT_EQ(SetSoundHandleLoopPointSample(1000, sound), -1) << "at the length";
  // The trailing 1 passed to the body call is refused with -1 in this context, and the sound is
  // not converted.
  EXPECT_EQ(SetLoopPointSampleBody(100, sound, 1), -1) << "not on a loader thread";
  EXPECT_EQ(Record(sound)->isStream, 0);
  // A valid loop point first turns the normal sound into a stream under the same handle value.
  ASSERT_EQ(SetSoundHandleLoopPointSample(100, sound), 0);
  // The same handle value, now a stream of the same samples.
  const SoundHandle* record = Record(sound);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->isStream, 1);
  EXPECT_EQ(record->files[0].loopPoint, 100u);
  EXPECT_EQ(record->files[0].repeatCount, -1);
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 1000);
}

// ---- Failures ---------------------------------------------------------------

TEST_F(SoundPlay, EveryCallFailsOnAnInvalidHandleOrAClosedOutput) {
  const int sound = Load(Wave16(Ramp(100)));
  // -1, 0, a value one past the handle, and the same index carrying graph type bits are all
  // rejected.
  for (int handle : {-1, 0, sound + 1, (sound & ~HandleTypeBits) | (HandleTypeGraph << HandleTypeShift)}) {
    EXPECT_EQ(PlaySoundHandle(handle, SoundPlayBack, 1), -1);
    EXPECT_EQ(StopSoundHandle(handle, 0), -1);
    EXPECT_EQ(IsSoundHandlePlaying(handle), -1);
    EXPECT_EQ(ChangeSoundHandleVolume(128, handle), -1);
    EXPECT_EQ(SetSoundHandleFrequency(100, handle), -1);
    EXPECT_EQ(GetSoundHandlePositionBytes(handle), -1);
    EXPECT_EQ(GetSoundHandleTotalTime(handle), -1);
    EXPECT_EQ(SetSoundHandleLoopPointSample(1, handle), -1);
  }
  // After shutdown, even a valid handle makes each call fail.
  ShutdownSoundOutput();
  EXPECT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), -1);
  EXPECT_EQ(IsSoundHandlePlaying(sound), -1);
  EXPECT_EQ(SetSoundHandlePan(0, sound), -1);
  EXPECT_EQ(DuplicateSoundHandle(sound, 1), -1);
}

}  // namespace
