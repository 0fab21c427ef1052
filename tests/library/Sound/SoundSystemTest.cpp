// The sound system's start and end, the "Sound" handle type, the upkeep
// passes, pausing on deactivation, the bulk delete, the beep buffers and the
// capture file.
#include "Sound/SoundSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Sound/MusicHandle.h"
#include "Sound/SoftSound.h"
#include "Windows/PlatformFile.h"
#include "Windows/System.h"
#include "platform/Paths.h"
#include "platform/TestClock.h"
#include "tests/library/Sound/SoundSystemTestSupport.h"
#include "tests/library/Sound/SoundTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaitFor.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace sound_system_test;

using SystemLifecycle = SoundSystemTest;

// Each registered type must record its own data size, its handle limit and its UTF-16 name, and
// all three are looked up through the same HandleTypeTable index.
TEST_F(SystemLifecycle, StartRegistersTheTypesAndBuildsTheTables) {
  struct TypeCase {
    int type;
    int dataSize;
    int maxCount;
    std::u16string name;
  };
  for (const TypeCase& c : {TypeCase{HandleTypeSound, int(sizeof(SoundHandle)), 0x8000, u"Sound"},
                            TypeCase{HandleTypeSoftSound, int(sizeof(SoftSoundHandle)), 8192, u"SoftSound"},
                            TypeCase{HandleTypeMusic, int(sizeof(MusicHandle)), 256, u"Music"}}) {
    const HandleTypeRecord& record = HandleTypeTable[c.type];
    EXPECT_EQ(record.registered, 1) << c.type;
    EXPECT_EQ(record.dataSize, c.dataSize) << c.type;
    EXPECT_EQ(record.maxCount, c.maxCount) << c.type;
    EXPECT_EQ(std::u16string(record.nameUtf16), c.name);
  }
  EXPECT_EQ(IsSoundSystemStarted(), 1);
  // The start sets an output rate of 44100 and default load settings of storage type 0, unchanged
  // pitch and time-stretch rates, and two bytes per decoded Ogg sample.
  EXPECT_EQ(gSoundSystem.outputRate, 44100);
  EXPECT_EQ(gSoundSystem.loadSettings.storageType, 0);
  EXPECT_EQ(gSoundSystem.loadSettings.pitchRate, 1.0f);
  EXPECT_EQ(gSoundSystem.loadSettings.timeStretchRate, 1.0f);
  EXPECT_EQ(gSoundSystem.loadSettings.oggSampleBytes, 2);

  // trunc(sin(2 pi i / 65536) x 16384).
  EXPECT_EQ(gSoundSineTable[0], 0);
  EXPECT_EQ(gSoundSineTable[1], 1);
  // Worked from the formula above: index 16384 is a quarter turn, so sin is 1 and the value is
  // 16384; index 8192 gives 0.7071 × 16384 = 11585.2, which truncates to 11585.
  EXPECT_EQ(gSoundSineTable[2048], 3196);
  EXPECT_EQ(gSoundSineTable[4096], 6269);
  EXPECT_EQ(gSoundSineTable[8192], 11585);
  EXPECT_EQ(gSoundSineTable[16384], 16384);
  EXPECT_EQ(gSoundSineTable[49152], -16384);
  // The three checked entries fit i × 257 − 32768: 0 gives −32768, 128 gives 128 and 255 gives
  // 32767.
  EXPECT_EQ(gSound8BitTable[0], -32768);
  EXPECT_EQ(gSound8BitTable[128], 128);
  EXPECT_EQ(gSound8BitTable[255], 32767);

  // Library mixing: the limiter lets go over half a second of the device.
  EXPECT_EQ(IsLibraryMixing(), 1);
  // 22050 frames is half of the 44100 Hz output rate.
  EXPECT_EQ(gMixLimiter.releaseFrames, 22050);
  // Every beep buffer is built at the start as a valid mono 16-bit buffer of 22050 samples.
  for (const BeepBuffer& beep : gSoundSystem.beeps) {
    EXPECT_EQ(beep.buffer.valid, 1);
    EXPECT_EQ(beep.buffer.sampleCount, 22050u);
    EXPECT_EQ(beep.buffer.format.nChannels, 1);
    EXPECT_EQ(beep.buffer.format.wBitsPerSample, 16);
  }
}

TEST_F(SystemLifecycle, ASecondStartFailsAndLeavesTheFirstAlone) {
  // A second argument of 1 makes a handle that DeleteAllSoundHandles keeps, as the DeleteAll test
  // below shows.
  const int kept = CreateSoundHandle(0, 1, 0);
  ASSERT_NE(kept, -1);
  SampleBlock* beepBlock = gSoundSystem.beeps[0].buffer.block;
  platform::IAudioClient* client = gSoundOutputState.audioClient;
  // The refused start must leave the handle, the beep block and the audio client as they were, and
  // it must log nothing.
  EXPECT_EQ(StartSoundSystem(), -1);
  EXPECT_EQ(IsSoundSystemStarted(), 1);
  EXPECT_NE(Record(kept), nullptr);
  EXPECT_EQ(gSoundSystem.beeps[0].buffer.block, beepBlock);
  EXPECT_EQ(gSoundOutputState.audioClient, client);
  EXPECT_TRUE(LoggedTexts().empty());
}

TEST_F(SystemLifecycle, ShutdownEndsEverythingAndLogsItsTwoLines) {
  const int sound = Load(Wave16(Ramp(100)));
  ASSERT_NE(sound, -1);
  EXPECT_EQ(ShutdownSoundSystem(), 0);
  // The two log entries are the opening text of the shutdown and the completion text with its
  // newline.
  EXPECT_THAT(LoggedTexts(), ElementsAre("サウンド関連の終了処理... ", "完了\n"));
  EXPECT_EQ(IsSoundSystemStarted(), 0);
  EXPECT_EQ(IsSoundOutputStarted(), 0);
  for (int type : {HandleTypeSound, HandleTypeSoftSound, HandleTypeMusic}) {
    EXPECT_EQ(HandleTypeTable[type].registered, 0) << type;
  }
  for (const BeepBuffer& beep : gSoundSystem.beeps) EXPECT_EQ(beep.buffer.valid, 0);
  // Ending the system frees the mix accumulator's elements.
  EXPECT_EQ(gMixAccumulator.elements, nullptr);
  // Once ended, playing an existing handle and deleting all handles both report −1.
  EXPECT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), -1);
  EXPECT_EQ(DeleteAllSoundHandles(), -1);
  EXPECT_EQ(ShutdownSoundSystem(), 0) << "a second end changes nothing";
}

TEST_F(SystemLifecycle, AStartWhoseOutputCannotOpenEndsNotStarted) {
  ShutdownSoundSystem();
  // An output that is open already cannot be opened by the start.
  ASSERT_EQ(StartSoundOutput(), 0);
  EXPECT_EQ(StartSoundSystem(), -1);
  EXPECT_EQ(IsSoundSystemStarted(), 0);
  EXPECT_EQ(IsSoundOutputStarted(), 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeSound].registered, 0);
  // And the next start works.
  ASSERT_EQ(StartSoundSystem(), 0);
}

TEST_F(SystemLifecycle, DeleteAllKeepsTheKeptHandles) {
  const int kept = CreateSoundHandle(0, 1, 0);
  // Load without the keep flag, here with three play buffers.
  const int loaded = Load(Wave16(Ramp(100)), 3);
  const int plain = CreateSoundHandle(0, 0, 0);
  EXPECT_EQ(DeleteAllSoundHandles(), 0);
  EXPECT_NE(Record(kept), nullptr);
  EXPECT_EQ(Record(loaded), nullptr);
  EXPECT_EQ(Record(plain), nullptr);
  // Only the kept handle remains counted under the Sound type.
  EXPECT_EQ(HandleTypeTable[HandleTypeSound].count, 1);
}

TEST_F(SystemLifecycle, NewHandlesStartAtFullVolumeAndTheOwnRate) {
  const int sound = CreateSoundHandle(0, 0, 0);
  const SoundHandle* record = Record(sound);
  ASSERT_NE(record, nullptr);
  // A volume of 0 in every slot is full volume, and a frequency of 0 leaves the sound at its own
  // rate.
  EXPECT_THAT(record->volume, ::testing::Each(0));
  EXPECT_EQ(record->pan, 0);
  EXPECT_EQ(record->frequency, 0);
  EXPECT_EQ(record->radius3D, 14.0f);
  EXPECT_EQ(record->bufferCount, 0);
  EXPECT_EQ(record->isStream, 0);
}

TEST_F(SystemLifecycle, DumpWritesOneLineForEachKind) {
  // 300 interleaved samples on two channels make the 150 frames that appear as Samples in the dump
  // line.
  const int normal = Load(Wave16(Ramp(300), 2, 22050));
  ASSERT_NE(normal, -1);
  ClearLoggedTexts();
  DumpSoundHandle(&Record(normal)->header);
  char expected[128];
  std::snprintf(expected, sizeof(expected),
                "Handle:0x%08x Type:Normal SamplePerSec:22050 BitsPerSample:16 Channels:2 Samples:150\n", normal);
  EXPECT_THAT(LoggedTexts(), ElementsAre(expected));

  WaveFileSpec spec;
  spec.fmt.channels = 1;
  spec.fmt.samplesPerSec = 11025;
  spec.fmt.bitsPerSample = 8;
  // 0x80 is the midpoint of unsigned 8-bit samples, so this is 1000 frames of silence.
  spec.data.assign(1000, 0x80);
  // With compressed storage the load becomes a stream, and the stream dump line carries no sample
  // count.
  ASSERT_EQ(SetSoundDataStorageType(SoundStorageCompressed), 0);
  SoundHandle* stream = Record(Load(WriteWaveFile(spec)));
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->isStream, 1);
  ClearLoggedTexts();
  DumpSoundHandle(&stream->header);
  std::snprintf(expected, sizeof(expected), "Handle:0x%08x Type:Stream SamplePerSec:11025 BitsPerSample:8 Channels:1\n",
                stream->header.handle);
  EXPECT_THAT(LoggedTexts(), ElementsAre(expected));
}

// The capture header is 46 bytes: RIFF size 0x0FC6 = 4038 is the header less its first 8 bytes
// plus the data; data size 0x0FA0 = 4000 is 1000 frames × 4 bytes; the fmt chunk is 18 bytes, PCM,
// 2 channels, 0xAC44 = 44100 Hz, 0x2B110 = 176400 bytes per second, block align 4, 16 bits.
TEST_F(SystemLifecycle, FinishingTheCaptureWritesTheWaveHeaderOverTheFileStart) {
  ScratchFolder folder("sound_capture");
  const std::filesystem::path path = folder.Path() / "capture.wav";
  std::u16string wide = platform::Utf8ToUtf16(path.string());
  platform::HANDLE file = WritableFileOpen(wide.c_str());
  ASSERT_NE(file, nullptr);
  const std::vector<uint8_t> body(60, 0xAA);
  ASSERT_NE(WritableFileWrite(file, body.data(), body.size(), nullptr), 0);
  gSoundSystem.captureFile = file;
  gSoundSystem.capturing = 1;
  gSoundSystem.captureSamples = 1000;
  // Ending the system with a capture open finishes the capture.
  ShutdownSoundSystem();
  EXPECT_EQ(gSoundSystem.capturing, 0);

  std::vector<uint8_t> written(100);
  FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  written.resize(std::fread(written.data(), 1, written.size(), in));
  std::fclose(in);
  const std::vector<uint8_t> header = {
      'R', 'I', 'F', 'F', 0xC6, 0x0F, 0, 0,  'W',  'A',  'V', 'E', 'f', 'm', 't', ' ',
      18,  0,   0,   0,   1,    0,    2, 0,  0x44, 0xAC, 0,   0,   0x10, 0xB1, 2, 0,
      4,   0,   16,  0,   0,    0,    'd', 'a', 't', 'a', 0xA0, 0x0F, 0,    0};
  // The file stays 60 bytes long: the header overwrites the first 46 bytes in place, and the last
  // 14 of the 0xAA body survive.
  ASSERT_EQ(written.size(), 60u);
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 46), header);
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + 46, written.end()), std::vector<uint8_t>(14, 0xAA));
}

// ---- Upkeep -----------------------------------------------------------------

using SystemUpkeep = SoundSystemTest;

TEST_F(SystemUpkeep, TheSweepDropsStoppedSoundsOnly) {
  const int once = Load(Wave16(Ramp(500)));
  const int looped = Load(Wave16(Ramp(500)));
  ASSERT_EQ(PlaySoundHandle(once, SoundPlayBack, 1), 0);
  ASSERT_EQ(PlaySoundHandle(looped, SoundPlayLoop, 1), 0);
  ASSERT_EQ(PlaySoundHandle(once, SoundPlayBack, 1), 0) << "a handle joins the list once";
  // The newer entry sits at the head, so the looped sound comes before the sound played first.
  EXPECT_THAT(PlayingList(), ElementsAre(looped, once));
  EXPECT_EQ(SweepStoppedPlayingSounds(), 0);
  EXPECT_THAT(PlayingList(), ElementsAre(looped, once));
  // 600 frames run past the end of the 500-frame sound played once, while the looped one goes on.
  Mix(600);
  EXPECT_EQ(SweepStoppedPlayingSounds(), 0);
  EXPECT_THAT(PlayingList(), ElementsAre(looped));
  // The sweep clears the handle's list flag as well as unlinking it.
  EXPECT_EQ(Record(once)->inPlayingList, 0);
  StopSoundHandle(looped, 0);
  SweepStoppedPlayingSounds();
  EXPECT_THAT(PlayingList(), IsEmpty());
}

TEST_F(SystemUpkeep, AHandleWhoseBufferBecameInvalidIsNeverSweptOut) {
  const int sound = Load(Wave16(Ramp(100)), 2);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  Mix(200);
  // Terminating the buffer leaves it invalid, and the sweep then no longer treats the handle as
  // stopped.
  PlayBufferTerminate(&Record(sound)->buffers[0]);
  for (int pass = 0; pass < 3; ++pass) SweepStoppedPlayingSounds();
  EXPECT_THAT(PlayingList(), ElementsAre(sound));
  // Deleting it still takes it off the list.
  FreeHandle(sound, 0, nullptr);
  EXPECT_THAT(PlayingList(), IsEmpty());
}

TEST_F(SystemUpkeep, DeleteAfterPlaySoundsGoOnceStopped) {
  const int sound = Load(Wave16(Ramp(300)));
  SoundHandle* record = Record(sound);
  // Nothing in the system sets the flag; a test does.
  record->deleteAfterPlay = 1;
  // The handle is put on the delete-after-play list by hand, with its own node, handle and record.
  HandleListInsert(&gSoundSystem.deleteAfterPlayList.head, &record->deleteAfterPlayNode, sound, record);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  // While the sound still plays, the pass keeps it.
  EXPECT_EQ(SweepPlayFinishDeleteSounds(), 0);
  EXPECT_NE(Record(sound), nullptr);
  // 400 frames pass the 300-frame end, so the next pass frees the handle and empties the list.
  Mix(400);
  EXPECT_EQ(SweepPlayFinishDeleteSounds(), 0);
  EXPECT_EQ(Record(sound), nullptr);
  EXPECT_EQ(gSoundSystem.deleteAfterPlayList.head.next, &gSoundSystem.deleteAfterPlayList.tail);
}

TEST_F(SystemUpkeep, ThreeDSoundsLeaveTheCycleListAtOnceWhileTheLibraryMixes) {
  gSoundSystem.loadSettings.create3D = 1;
  const int sound = Load(Wave16(Ramp(300)), 3);
  ASSERT_NE(sound, -1);
  SoundHandle* record = Record(sound);
  EXPECT_EQ(record->is3D, 1);
  EXPECT_EQ(gSoundSystem.list3D.head.next, &record->node3D);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  EXPECT_EQ(record->inCycleList, 1);
  // Under library mixing a single cycle pass takes the 3D sound off the cycle list.
  EXPECT_EQ(ProcessSoundBufferCycles(), 0);
  EXPECT_EQ(record->inCycleList, 0);
  EXPECT_EQ(gSoundSystem.cycleList.head.next, &gSoundSystem.cycleList.tail);
  // Freeing the handle also unlinks it from the 3D list.
  FreeHandle(sound, 0, nullptr);
  EXPECT_EQ(gSoundSystem.list3D.head.next, &gSoundSystem.list3D.tail);
}

TEST_F(SystemUpkeep, OnlyActiveStreamsAreRefilled) {
  ASSERT_EQ(SetSoundDataStorageType(SoundStorageCompressed), 0);
  // Three seconds of mono 16-bit audio, long enough that one refill cannot reach the end.
  const Bytes image = Wave16(Ramp(44100 * 3), 1, 44100);
  const int active = Load(image);
  const int idle = Load(image);
  ASSERT_EQ(Record(active)->isStream, 1);
  // A new position leaves the stream inactive until it plays.
  ASSERT_EQ(SetSoundHandlePositionBytes(0, idle), 0);
  ASSERT_EQ(Record(idle)->active, 0);
  ASSERT_EQ(PlaySoundHandle(active, SoundPlayBack, 1), 0);
  const int32_t activeWrite = Record(active)->ringWritePosition;
  const int32_t idleWrite = Record(idle)->ringWritePosition;
  EXPECT_EQ(ProcessStreamSoundsAndBeeps(), 0);
  // One refill adds 44100 / 8 = 5512 frames × 2 bytes = 11024 bytes.
  EXPECT_EQ(Record(active)->ringWritePosition, activeWrite + 44100 / 8 * 2);
  EXPECT_EQ(Record(idle)->ringWritePosition, idleWrite);
  // Deleting a stream stops it and takes it off the stream list.
  FreeHandle(active, 0, nullptr);
  FreeHandle(idle, 0, nullptr);
  // Both frees leave the mix list and the stream list empty.
  EXPECT_EQ(gMixList.head.next, &gMixList.tail);
  EXPECT_EQ(gSoundSystem.streamList.head.next, &gSoundSystem.streamList.tail);
}

TEST_F(SystemUpkeep, AStreamLeavesThePlayingListOnceItHasEnded) {
  ASSERT_EQ(SetSoundDataStorageType(SoundStorageCompressed), 0);
  const int sound = Load(Wave16(Ramp(2000), 1, 44100));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  EXPECT_THAT(PlayingList(), ElementsAre(sound));
  // Twenty steps of 441 frames make 8820 frames, far past the 2000-frame stream, and each step
  // mixes, refills, then sweeps.
  for (int step = 0; step < 20; ++step) {
    Mix(441);
    ProcessStreamSoundsAndBeeps();
    SweepStoppedPlayingSounds();
  }
  EXPECT_THAT(PlayingList(), IsEmpty());
}

TEST_F(SystemUpkeep, EveryPassFailsWhileTheOutputIsClosed) {
  ShutdownSoundSystem();
  EXPECT_EQ(ProcessStreamSoundsAndBeeps(), -1);
  EXPECT_EQ(ProcessSoundBufferCycles(), -1);
  EXPECT_EQ(SweepStoppedPlayingSounds(), -1);
  EXPECT_EQ(SweepPlayFinishDeleteSounds(), -1);
  // Every upkeep pass and the pause pass report −1 once the system is shut down.
  EXPECT_EQ(PauseResumeSoundHandles(1), -1);
}

TEST_F(SystemUpkeep, BeepsAreFedAheadOfTheirCursorAndTheirPendingChangesWait15Ms) {
  BeepBuffer& beep = gSoundSystem.beeps[1];
  const int16_t wave[] = {100, -200, 300};
  beep.waveform = static_cast<int16_t*>(TrackedAlloc(sizeof(wave), __FILE__, __LINE__));
  std::memcpy(beep.waveform, wave, sizeof(wave));
  beep.waveformLength = 3;
  ASSERT_EQ(PlayBufferPlay(&beep.buffer, 1), 0);
  ASSERT_EQ(ProcessStreamSoundsAndBeeps(), 0);
  // The first feed writes 44100 / 8 = 5512 samples, which is 1837 full turns of the three-sample
  // waveform plus one sample, so readIndex is 1.
  EXPECT_EQ(beep.writePosition, 5512u);
  EXPECT_EQ(beep.readIndex, 5512u % 3);
  // The mix repeats the waveform from its start.
  EXPECT_THAT(Mix(4), ElementsAre(100, -200, 300, 100));
  // 5,508 samples queued: at most 5,512 asks for more.
  ASSERT_EQ(ProcessStreamSoundsAndBeeps(), 0);
  EXPECT_EQ(beep.writePosition, 11024u);
  Mix(5000);
  ProcessStreamSoundsAndBeeps();
  EXPECT_EQ(beep.writePosition, 11024u) << "6,020 samples are enough";

  // A frozen clock makes the 15 ms wait exact.
  platform::TestClockFreeze();
  beep.buffer.volume[0] = -3000;
  beep.volumeChangePending = 1;
  beep.volumeChangeTime = static_cast<uint32_t>(GetTimeMs());
  // A stamp ahead of the clock: the clock went backwards, so no wait.
  beep.stopPending = 1;
  beep.stopTime = beep.volumeChangeTime + 1000;
  platform::TestClockAdvance(15);
  ProcessStreamSoundsAndBeeps();
  // After 15 ms the volume change is still pending; only the next millisecond applies it.
  EXPECT_EQ(beep.volumeChangePending, 1);
  // The stop, stamped in the future, applies at once and stops the buffer.
  EXPECT_EQ(beep.stopPending, 0);
  EXPECT_EQ(beep.buffer.playing, 0);
  platform::TestClockAdvance(1);
  ProcessStreamSoundsAndBeeps();
  EXPECT_EQ(beep.volumeChangePending, 0);
  // Applying the pending change leaves volume 0 and a volume factor of 1.
  EXPECT_EQ(beep.buffer.volume[0], 0);
  EXPECT_EQ(beep.buffer.volumeFactor, 1.0f);
  platform::TestClockRelease();
}

// ---- Deactivation -----------------------------------------------------------

using SystemPause = SoundSystemTest;

TEST_F(SystemPause, DeactivationPausesPlayingBuffersAndActivationResumesThemWhereTheyStopped) {
  const int sound = Load(Wave16(Ramp(1000)), 3);
  // A 10-frame sound played and mixed for 20 frames has ended before the pause.
  const int ended = Load(Wave16(Ramp(10)));
  ASSERT_EQ(PlaySoundHandle(ended, SoundPlayBack, 1), 0);
  Mix(20);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayLoop, 1), 0);  // buffer 1, looping
  Mix(100);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);  // buffer 2, once
  Mix(100);
  SoundHandle* record = Record(sound);

  ASSERT_EQ(PauseResumeSoundHandles(1), 0);
  // Each of the three buffers of the sound is marked paused, but only buffers 1 and 2 were
  // playing; the arrays hold ten slots.
  EXPECT_THAT(record->pausedByDeactivation, ElementsAre(1, 1, 1, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(record->wasPlayingWhenPaused, ElementsAre(0, 1, 1, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(record->buffers[1].playing, 0);
  // While paused, the handle reports the playing state it had at the pause.
  EXPECT_EQ(IsSoundHandlePlaying(sound), 1) << "paused slots answer with what they did";
  EXPECT_EQ(IsSoundHandlePlaying(ended), 0);
  // Paused buffers contribute nothing to the mix.
  EXPECT_THAT(Mix(3), ElementsAre(0, 0, 0));
  // A second deactivation changes nothing.
  PauseResumeSoundHandles(1);
  EXPECT_THAT(record->wasPlayingWhenPaused, ElementsAre(0, 1, 1, 0, 0, 0, 0, 0, 0, 0));
  SweepStoppedPlayingSounds();
  EXPECT_THAT(PlayingList(), ElementsAre(sound)) << "a paused sound is not stopped";

  ASSERT_EQ(PauseResumeSoundHandles(0), 0);
  EXPECT_THAT(record->pausedByDeactivation, ::testing::Each(0));
  // Buffer 0 was not playing at the pause, so resuming leaves it stopped, and each resumed buffer
  // keeps its own loop setting.
  EXPECT_EQ(record->buffers[0].playing, 0);
  EXPECT_EQ(record->buffers[1].loop, 1);
  EXPECT_EQ(record->buffers[2].loop, 0);
  // Buffer 1 goes on at frame 200 (values 201 ...), buffer 2 at 100.
  EXPECT_THAT(Mix(2), ElementsAre(201 + 101, 202 + 102));
  EXPECT_EQ(IsSoundHandlePlaying(ended), 0);
}

// ---- The sound thread -------------------------------------------------------

TEST_F(SystemUpkeep, TheSoundThreadSweepsTheStoppedSounds) {
  ShutdownSoundSystem();
  // With four logical processors the start creates the sound thread; SetUp's value of 1 gives
  // none.
  WindowSettings.logicalProcessors = 4;
  ASSERT_EQ(StartSoundSystem(), 0);
  ASSERT_NE(gSoundOutputState.soundThread, nullptr);
  const int sound = Load(Wave16(Ramp(100)));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  Mix(200);
  EXPECT_TRUE(test_support::WaitFor([] {
    // The thread edits the playing list, so the check reads it under the playing lock.
    CsHold hold(&gSoundSystem.playingLock, __FILE__, __LINE__);
    return PlayingList().empty();
  }));
  ShutdownSoundSystem();
  // Ending the system ends the thread and clears its pointer.
  EXPECT_EQ(gSoundOutputState.soundThread, nullptr);
  WindowSettings.logicalProcessors = 1;
}

using SystemMusic = SoundSystemTest;

TEST_F(SystemMusic, StopMusicHandleEndsASoundPlayingAsTheBackgroundMusic) {
  const int sound = Load(Wave16(Ramp(1000)));
  ASSERT_NE(sound, -1);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  const int music = AllocHandle(HandleTypeMusic, 0, -1);
  ASSERT_NE(music, -1);
  // The loaded sound is set as the background music, marked as a sound.
  gBackgroundMusic = BackgroundMusic{sound, 1};
  // Every music handle answers for the sound.
  EXPECT_EQ(IsMusicHandlePlaying(music), 1);

  ASSERT_EQ(StopMusicHandle(music), 0);
  // Stopping the music deletes the sound handle and clears both background music fields.
  EXPECT_EQ(LookupSoundHandle(sound), nullptr);
  EXPECT_EQ(gBackgroundMusic.handle, 0);
  EXPECT_EQ(gBackgroundMusic.isSound, 0);
  // The music handle itself stays.
  EXPECT_NE(LookupHandleData(music), nullptr);
  EXPECT_THAT(PlayingList(), IsEmpty());
}

}  // namespace
