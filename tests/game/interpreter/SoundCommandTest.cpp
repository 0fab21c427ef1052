/*
 * Runs the sound command (code 140) against a SoundStage double, which is started in SetUp and
 * stopped in TearDown. SetUp writes one WAV file and registers it as the system sound entries the
 * tests refer to. The first int of each command packs the operation, the sound type, a 16-bit
 * number and a source, and the later ints supply the fade frames and further values. With source 0
 * the number comes from the flags, with source 1 from a variable operand, and with source 2 from a
 * file name in the strings. Fade counts are stored plus one, so 30 frames gives framesLeft 31.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/interpreter/CommandTestSupport.h"
#include "tests/game/shell/SoundTestSupport.h"

namespace {

using sound_test::SoundStage;

// These are the operation codes, placed in the low four bits of the flags.
enum : int32_t { kPlay = 0, kPreload = 1, kRelease = 2, kFree = 3 };
// The sound type goes in bits 4 to 7 and also indexes Channel() and handleMaps.
enum : int32_t { kBgm = 0, kBgs = 1, kSe = 2 };

int32_t Flags(int32_t operation, int32_t type, int32_t source, int32_t number = 0) {
  // The number is masked to 16 bits, so -1 travels as 65535. The source sits from bit 24 upward.
  return operation | type << 4 | (number & 0xFFFF) << 8 | source << 24;
}

class SoundCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The stage has to be running before its Entry calls register files.
    stage_.Start();
    stage_.WriteSound("a.wav", sound_test::WaveFile(22050));
    // Each entry takes a type, a number and a file, so these are BGM 1, BGS 7 and SE 4 and 9, all
    // using the same WAV.
    SoundStage::Entry(0, 1, "a.wav");
    SoundStage::Entry(1, 7, "a.wav");
    SoundStage::Entry(2, 4, "a.wav");
    SoundStage::Entry(2, 9, "a.wav");
  }
  void TearDown() override {
    stage_.Stop();
    CommandTest::TearDown();
  }
  void Sound(std::vector<int32_t> ints, std::vector<std::string> strings = {}) {
    // The command is expected to finish in its single call, whatever it is asked to do.
    EXPECT_TRUE(Run(&EventInterpreter::ExecSoundCommand, 140, std::move(ints), std::move(strings)));
  }
  // A channel is chosen by sound type: 0 is BGM and 1 is BGS.
  static SoundManager::Channel& Channel(int type) { return gSoundManager.channels[static_cast<size_t>(type)]; }

  SoundStage stage_;
};

TEST_F(SoundCommandTest, PackedNumbers) {
  Sound({Flags(kPlay, kBgm, 0, 1), 30});
  EXPECT_EQ(gScreenState.currentBgm, 1);
  EXPECT_EQ(Channel(0).framesLeft, 31);
  Sound({Flags(kPlay, kBgm, 0, 65535), 30});  // -1: stop over 30 frames
  EXPECT_EQ(gScreenState.currentBgm, -1);
  EXPECT_EQ(Channel(0).framesLeft, 31);
  // The played SE lands in the effect queue, recorded as group 0, and holds the handle of entry
  // (2, 4).
  Sound({Flags(kPlay, kSe, 0, 4), 0, 0, 250, 1});
  EXPECT_EQ(gSoundManager.effectQueue.groups, (std::vector<int32_t>{0}));
  EXPECT_EQ(gSoundManager.effectQueue.handles[0], SoundStage::Handle(2, 4));
  // Preloading makes a handle for BGS 7 but does not start it playing.
  Sound({Flags(kPreload, kBgs, 0, 7), 0});
  const int32_t bgs = SoundStage::Handle(1, 7);
  EXPECT_NE(bgs, 0);
  EXPECT_FALSE(SoundStage::Playing(bgs));
  // SE 9 is loaded first so that the release that follows has a handle to remove.
  ASSERT_TRUE(gSoundManager.LoadSystemSound(2, 9));
  Sound({Flags(kRelease, kSe, 0, 9), 0});
  EXPECT_EQ(SoundStage::Handle(2, 9), 0);
  // A free with the BGM type still drops the preloaded BGS handle and invalidates it, while the
  // queued SE survives.
  Sound({Flags(kFree, kBgm, 0), 0});
  EXPECT_EQ(SoundStage::Handle(1, 7), 0);
  EXPECT_FALSE(SoundStage::Valid(bgs));
  EXPECT_NE(SoundStage::Handle(2, 4), 0);  // still queued
}

TEST_F(SoundCommandTest, NumberOperandMinusOneStopsButReleasesNothing) {
  Sound({Flags(kPlay, kBgm, 0, 1), 0});
  Sound({Flags(kPlay, kBgs, 0, 7), 0});
  // Three updates run the two zero-length fades to their end before the variable operand is tried.
  SoundStage::Update(3);
  SetVariable(2, -1);
  // The number comes from normal variable 2, which holds -1. A release of -1 leaves BGM 1 loaded.
  Sound({Flags(kRelease, kBgm, 1), 0, kNormalBase + 2});
  EXPECT_NE(SoundStage::Handle(0, 1), 0);
  Sound({Flags(kPlay, kBgm, 1), 20, kNormalBase + 2});
  EXPECT_EQ(gScreenState.currentBgm, -1);
  EXPECT_EQ(Channel(0).framesLeft, 21);
  // -2 skips playing and preloading; a source above 2 plays "none".
  Sound({Flags(kPlay, kBgm, 1), 0, -2});
  EXPECT_EQ(gScreenState.currentBgm, -1);
  Sound({Flags(kPreload, kBgm, 1), 0, -2});
  // Because preloading is skipped, no handle map entry is made for -2.
  EXPECT_EQ(gSoundManager.handleMaps[0].count(-2), 0u);
  Sound({Flags(kPlay, kBgs, 3), 5});
  EXPECT_EQ(gScreenState.currentBgs, -1);
  EXPECT_EQ(Channel(1).framesLeft, 6);
}

TEST_F(SoundCommandTest, FileNamesGoThroughTheAudioManager) {
  stage_.WriteSound("BGM/a.wav", sound_test::WaveFile(22050));
  stage_.WriteSound("SE/b.wav");
  stage_.WriteSound("BGS/c.wav");
  // The name is stored in system database row 10 of table 1, and currentBgm then names that row.
  // The ints after the fade give 500 as the play position and 80 and 1200 as row values.
  Sound({Flags(kPlay, kBgm, 2), 10, 0, 500, 80, 0, 1200}, {"BGM/a.wav"});
  EXPECT_EQ(gScreenState.currentBgm, 10);
  EXPECT_EQ(gSystemDatabase.ReadDBString(1, 10, 0), "BGM/a.wav");
  EXPECT_EQ(gSystemDatabase.ReadDBInt(1, 10, 1), 80);
  EXPECT_EQ(gSystemDatabase.ReadDBInt(1, 10, 3), 1200);
  EXPECT_EQ(GetSoundHandlePlayTime(Channel(0).currentHandle), 500);
  // A ring entry to play; the SE's eighth int is the overlap flag.
  SetVariable(5, 1);
  Sound({Flags(kPlay, kSe, 2), 0, 0, 0, 100, 150, kNormalBase + 5}, {"SE/b.wav"});
  ASSERT_EQ(gSoundManager.effectQueue.groups, (std::vector<int32_t>{1}));
  // A frequency of 150 percent on the 22050 Hz file gives 33075.
  EXPECT_EQ(GetSoundHandleFrequency(gSoundManager.effectQueue.handles[0]), 22050 * 150 / 100);
  // Fewer ints read as 0; preloading by name loads into the name cache.
  Sound({Flags(kPreload, kBgs, 2), 3}, {"BGS/c.wav"});
  // The name cache is keyed by DataFolder plus the name as given.
  EXPECT_NE(SoundNameCache()[0][DataFolder + "BGS/c.wav"], 0);
  EXPECT_EQ(gSystemDatabase.ReadDBString(2, 10, 0), "BGS/c.wav");
  // Completed there: "INITIALIZE" stops and resets.
  Sound({Flags(kPlay, kBgm, 2), 10}, {"INITIALIZE"});
  EXPECT_EQ(gScreenState.currentBgm, -1);
  EXPECT_EQ(Channel(0).framesLeft, -1);
  // The INITIALIZE name also empties the SE queue that the earlier play filled.
  EXPECT_TRUE(gSoundManager.effectQueue.handles.empty());
}

TEST_F(SoundCommandTest, AVolumeWrittenOnAFadesLastFrameIsReachedAtTheNextUpdate) {
  // A fade of 2 frames is stored as 3, so three updates bring framesLeft to 0.
  Sound({Flags(kPlay, kBgm, 0, 1), 2});  // both fade in over 3 frames
  Sound({Flags(kPlay, kBgs, 0, 7), 2});
  SoundStage::Update(3);
  ASSERT_EQ(Channel(0).framesLeft, 0);  // the fades' last frame
  ASSERT_EQ(Channel(1).framesLeft, 0);
  // These two system variables are changed exactly while framesLeft is 0, the frame this test is
  // about.
  gVariables.SetSystemVariable(95, 40);
  gVariables.SetSystemVariable(97, 60);
  SoundStage::Update();
  // 100 percent is 250 of the library's 255.
  EXPECT_EQ(SoundStage::StoredVolume(Channel(0).currentHandle), stage_.StoredVolumeOf(100));
  EXPECT_EQ(SoundStage::StoredVolume(Channel(1).currentHandle), stage_.StoredVolumeOf(150));
  // After the extra update both fades are over, and framesLeft is back to -1.
  EXPECT_EQ(Channel(0).framesLeft, -1);
  EXPECT_EQ(Channel(1).framesLeft, -1);
}

}  // namespace
