// The audio manager's requests, fades and effect queue, and its loading side,
// on the library's real sound handles.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/game/shell/SoundTestSupport.h"
#include "tests/support/PipeAsFile.h"

namespace {

using sound_test::SoundTest;

std::vector<std::string> Reports() {
  std::vector<std::string> texts;
  for (const LoggedCall& call : LoggedCallsNamed("ShowErrorWindow")) {
    // Arguments 1 to 3 of each shown report are joined with '|', so each report compares as one
    // string in order. Argument 0 is left out.
    texts.push_back(call.arguments[1] + "|" + call.arguments[2] + "|" + call.arguments[3]);
  }
  return texts;
}

// The system database's report of a data number it does not hold.
std::string BadEntry(int type, int id) {
  // The type is the database type, which is one above the sound type (see the type + 1 uses
  // below).
  return "【システムDB】エラー：タイプ " + std::to_string(type) + " に存在しないデータ番号 " + std::to_string(id) +
         " を読みに行っています|<processing point>|";
}

class SoundManagerTest : public SoundTest {};

TEST_F(SoundManagerTest, RepeatedBgmNeitherRestartsNorRefadesButAPositionSeeks) {
  WriteSound("a.wav", sound_test::WaveFile(22050));
  Entry(0, 1, "a.wav", 80);
  // A fade of 10 frames counts 11 frames left. The target is the entry's volume of 80.
  gSoundManager.PlaySoundByType(0, 1, 10, 0, -1);
  const int32_t handle = Handle(0, 1);
  ASSERT_NE(handle, 0);
  EXPECT_TRUE(Playing(handle));
  EXPECT_EQ(gScreenState.currentBgm, 1);
  EXPECT_EQ(Channel(0).framesLeft, 11);
  EXPECT_EQ(Channel(0).targetVolume, 80);
  // Twelve updates run the fade out, and -1 marks it done. The stored volume corresponds to 200,
  // which is 80 x 2.5.
  Update(12);
  EXPECT_EQ(Channel(0).framesLeft, -1);
  EXPECT_EQ(StoredVolume(handle), StoredVolumeOf(200));

  // Requesting the current BGM again neither reloads it nor starts a new fade.
  gSoundManager.PlaySoundByType(0, 1, 10, 0, -1);
  EXPECT_EQ(Channel(0).framesLeft, -1);
  EXPECT_EQ(Channel(0).currentHandle, handle);
  // With a start position, the same request only seeks to 500 ms, still without a fade.
  gSoundManager.PlaySoundByType(0, 1, 10, 500, -1);
  EXPECT_EQ(Channel(0).framesLeft, -1);
  EXPECT_TRUE(Playing(handle));
  EXPECT_EQ(GetSoundHandlePlayTime(handle), 500);
}

TEST_F(SoundManagerTest, AdmissionFollowsSEandBGM) {
  WriteSound("a.wav");
  Entry(0, 1, "a.wav");
  Entry(2, 2, "a.wav");
  RuntimeSettings.SEandBGM = 1;
  // SEandBGM 1 keeps BGM from loading but still records it as current. A value of 2 keeps SE out
  // of the queue, and 3 lets BGM play again.
  gSoundManager.PlaySoundByType(0, 1, 0, 0, -1);
  EXPECT_EQ(gScreenState.currentBgm, 1);  // a save made now holds it
  EXPECT_EQ(Handle(0, 1), 0);
  RuntimeSettings.SEandBGM = 2;
  gSoundManager.PlaySoundByType(2, 2, 0, 0, 0);
  EXPECT_TRUE(gSoundManager.effectQueue.handles.empty());
  EXPECT_EQ(Handle(2, 2), 0);

  // 65535 stops like -1.
  RuntimeSettings.SEandBGM = 3;
  gScreenState.currentBgm = -1;
  gSoundManager.PlaySoundByType(0, 1, 0, 0, -1);
  ASSERT_EQ(gScreenState.currentBgm, 1);
  gSoundManager.PlaySoundByType(0, 65535, 0, 0, -1);
  EXPECT_EQ(gScreenState.currentBgm, -1);
  EXPECT_EQ(Channel(0).currentHandle, 0);
  EXPECT_EQ(Channel(0).targetVolume, 0);
}

TEST_F(SoundManagerTest, StopAtTimeZeroDeletesDatabaseSoundsButKeepsNamedOnes) {
  WriteSound("a.wav");
  WriteSound("b.wav");
  Entry(0, 1, "a.wav");
  gSoundManager.PlaySoundByType(0, 1, 0, 0, -1);
  const int32_t database = Handle(0, 1);
  // Stop with fade 0 deletes a sound loaded through the database. A zero-frame fade still counts 1
  // frame left.
  gSoundManager.PlaySoundByType(0, -1, 0, 0, -1);
  EXPECT_FALSE(Valid(database));
  EXPECT_EQ(Handle(0, 1), 0);
  EXPECT_EQ(Channel(0).framesLeft, 1);

  // PlaySoundByName returns the ring entry it wrote, and the first entry is 10.
  const int ring = gSoundManager.PlaySoundByName(0, 0, 0, 100, 100, 0, "b.wav");
  ASSERT_EQ(ring, 10);
  gSoundManager.PlaySoundByType(0, ring, 0, 0, -1);
  const int32_t named = Handle(0, ring);
  ASSERT_NE(named, 0);
  // A sound loaded by name is kept valid in the name cache. Only the channel's handle-map entry is
  // cleared.
  gSoundManager.PlaySoundByType(0, -1, 0, 0, -1);
  EXPECT_TRUE(Valid(named));
  EXPECT_EQ(SoundNameCache()[0][DataFolder + "b.wav"], named);
  EXPECT_EQ(Handle(0, ring), 0);

  // It stays there once its fade-out has ended, so the next request for the
  // file plays it again rather than leaving it unreachable beside a new load.
  Update(3);
  // Three updates let the fade-out finish, and the handle stays cached and valid.
  EXPECT_TRUE(Valid(named));
  EXPECT_FALSE(Playing(named));
  EXPECT_EQ(SoundNameCache()[0][DataFolder + "b.wav"], named);
  const int again = gSoundManager.PlaySoundByName(0, 0, 0, 100, 100, 0, "b.wav");
  gSoundManager.PlaySoundByType(0, again, 0, 0, -1);
  EXPECT_EQ(Channel(0).currentHandle, named);
  EXPECT_TRUE(Playing(named));
  // Also when other music takes over before the fade-out has ended: kept,
  // and no longer playing.
  gSoundManager.PlaySoundByType(0, -1, 0, 0, -1);
  // Stopping and starting another BGM right away still leaves the named sound cached and silent.
  gSoundManager.PlaySoundByType(0, 1, 0, 0, -1);
  EXPECT_EQ(SoundNameCache()[0][DataFolder + "b.wav"], named);
  EXPECT_FALSE(Playing(named));
  Update(3);
  EXPECT_EQ(SoundNameCache()[0][DataFolder + "b.wav"], named);
  EXPECT_TRUE(Playing(Handle(0, 1)));
}

// Script variables and damaged move routes reach here with any id.
TEST_F(SoundManagerTest, IdsWithoutAnEntry) {
  // Type 0 is BGM and type 1 is BGS, each stopped here with an id past the table.
  WriteSound("a.wav");
  Entry(0, 1, "a.wav");
  Entry(1, 2, "a.wav");
  // BGM and BGS past their entries: the channel stops without a message.
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    gSoundManager.PlaySoundByType(type, type == 0 ? 1 : 2, 0, 0, -1);
    ASSERT_NE(Channel(type).currentHandle, 0);
    gSoundManager.PlaySoundByType(type, sound_test::kSoundEntries + 5, 4, 0, -1);
    EXPECT_EQ(type == 0 ? gScreenState.currentBgm : gScreenState.currentBgs, -1);
    EXPECT_EQ(Channel(type).currentHandle, 0);
    EXPECT_EQ(Channel(type).targetVolume, 0);
    // A fade of 4 gives 5 frames left even when the id has no entry.
    EXPECT_EQ(Channel(type).framesLeft, 5);
  }
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(DBReadErrorFlag, 0);

  // An SE id below -1 queues handle 0, which plays nothing, and its reads of
  // the volume and the frequency report the bad id.
  gSoundManager.PlaySoundByType(2, -3, 0, 0, 0);
  // Handle 0 is queued for the bad SE id. The two reads report the bad entry with database type 3
  // and set DBReadErrorFlag.
  EXPECT_EQ(gSoundManager.effectQueue.handles, std::vector<int32_t>{0});
  EXPECT_EQ(Reports(), std::vector<std::string>(2, BadEntry(3, -3)));
  EXPECT_EQ(DBReadErrorFlag, 1);
  // The queue empties within two updates even though handle 0 plays nothing.
  Update(2);
  EXPECT_TRUE(gSoundManager.effectQueue.handles.empty());
}

// Only -1 is nothing to load; a lower id is a bad entry, reported.
TEST_F(SoundManagerTest, LoadingANegativeIdOtherThanMinusOneReports) {
  // -1 loads nothing, succeeds and reports nothing.
  EXPECT_TRUE(gSoundManager.LoadSystemSound(2, -1));
  EXPECT_TRUE(Reports().empty());
  for (int type : {0, 1, 2}) {
    SCOPED_TRACE(type);
    ClearRecordedCalls();
    DBReadErrorFlag = 0;
    EXPECT_FALSE(gSoundManager.LoadSystemSound(type, -3));
    // Each type reports twice: first the bad entry, then a load error whose file name is
    // "<<ERROR>>".
    EXPECT_EQ(Reports(), (std::vector<std::string>{BadEntry(type + 1, -3),
                                                   "音声ファイル読み込みエラー|ｼｽﾃﾑDBﾀｲﾌﾟ" + std::to_string(type + 1) +
                                                       "--3:" + DataFolder + "<<ERROR>> が見つかりません|<processing point>"}));
    EXPECT_EQ(DBReadErrorFlag, 1);
  }
}

TEST_F(SoundManagerTest, BgsTargetIsAtLeastOne) {
  WriteSound("s.wav");
  Entry(1, 3, "s.wav", 1);
  gScreenState.bgsVolume = 50;
  // The entry volume 1 at bgsVolume 50 would scale below 1. The BGS target is held at 1.
  gSoundManager.PlaySoundByType(1, 3, 0, 0, -1);
  EXPECT_EQ(gScreenState.currentBgs, 3);
  EXPECT_EQ(Channel(1).targetVolume, 1);
  // A request for the current BGS does nothing, even with a position.
  Update(2);
  // Even with a fade and a position, a request for the current BGS leaves the finished fade at -1.
  gSoundManager.PlaySoundByType(1, 3, 5, 700, -1);
  EXPECT_EQ(Channel(1).framesLeft, -1);
}

TEST_F(SoundManagerTest, BgsStartsAtItsPositionOrFromTheTop) {
  // 8000 Hz: one millisecond is a whole number of samples.
  WriteSound("s.wav", sound_test::WaveFile(16000, 8000));
  Entry(1, 4, "s.wav");
  struct Case {
    int position;
    int64_t playTime;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{1500, 1500}}) {
    SCOPED_TRACE(c.position);
    // Each round stops the BGS, waits out the fade and preloads the sound. The round then seeks it
    // to 700 ms before the request.
    gSoundManager.PlaySoundByType(1, -1, 0, 0, -1);
    Update(3);
    // The loaded sound stands elsewhere: only a start from the top leaves it.
    ASSERT_TRUE(gSoundManager.LoadSystemSound(1, 4));
    const int32_t handle = Handle(1, 4);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(SetSoundHandlePlayTime(700, handle), 0);
    gSoundManager.PlaySoundByType(1, 4, 0, c.position, -1);
    EXPECT_EQ(gScreenState.currentBgs, 4);
    EXPECT_TRUE(Playing(handle));
    // Every case replaced the 700 ms: 0 restarts from the top and any other value starts at that
    // millisecond.
    EXPECT_EQ(GetSoundHandlePlayTime(handle), c.playTime);
  }
}

TEST_F(SoundManagerTest, BgsFadeVolumeIsCutOnceAfterScaling) {
  WriteSound("s.wav");
  Entry(1, 3, "s.wav", 80);
  // A fade of 2 counts 3 frames.
  gSoundManager.PlaySoundByType(1, 3, 2, 0, -1);
  const int32_t handle = Handle(1, 3);
  ASSERT_NE(handle, 0);
  // Frames left 3 of 3, then 2 of 3: 80 / 3 = 26.67 percent, sent as 66
  // (26.67 x 2.5), not 65 (26 x 2.5).
  Update(2);
  // The volumes 66 and 65 must store differently, or the next check would not tell the two cuts
  // apart.
  ASSERT_NE(StoredVolumeOf(66), StoredVolumeOf(65));
  EXPECT_EQ(StoredVolume(handle), StoredVolumeOf(66));
}

TEST_F(SoundManagerTest, LibraryVolumeFollowsTheDataVersion) {
  WriteSound("a.wav");
  Entry(0, 1, "a.wav");
  for (int version : {210, 211}) {
    SCOPED_TRACE(version);
    SetDataVersion(version);
    gSoundManager.PlaySoundByType(0, -1, 0, 0, -1);
    Update(3);
    gSoundManager.PlaySoundByType(0, 1, 0, 0, -1);
    Update(2);
    // The same entry stores as 100 under data version 210 and as 250 under version 211.
    EXPECT_EQ(StoredVolume(Handle(0, 1)), StoredVolumeOf(version == 210 ? 100 : 250));
  }
}

TEST_F(SoundManagerTest, EffectDelayCountsFramesPerTick) {
  WriteSound("e.wav");
  Entry(2, 0, "e.wav");
  for (int framesPerTick : {1, 2}) {
    SCOPED_TRACE(framesPerTick);
    RuntimeSettings.FramesPerTick = framesPerTick;
    // Stopping group -1 clears the queue between rounds.
    gSoundManager.StopSoundEffects(-1);
    // The delay is 30 frames, and the loop counts updates until the effect plays, capped at 100.
    gSoundManager.PlaySoundByType(2, 0, 30, 0, 0);
    const int32_t handle = gSoundManager.effectQueue.handles.at(0);
    int updates = 0;
    while (!Playing(handle) && updates < 100) {
      Update();
      ++updates;
    }
    // The first update is the request's own frame.
    EXPECT_EQ(updates - 1, 30 / framesPerTick);
  }
}

TEST_F(SoundManagerTest, GroupsShareOrDuplicateAndStopApart) {
  WriteSound("e.wav");
  Entry(2, 2, "e.wav", 50, 150);
  // Group 0 requests share the loaded handle, while each group 3 request gets its own duplicate
  // handle.
  gSoundManager.PlaySoundByType(2, 2, 0, 0, 0);
  gSoundManager.PlaySoundByType(2, 2, 0, 0, 0);
  gSoundManager.PlaySoundByType(2, 2, 0, 0, 3);
  gSoundManager.PlaySoundByType(2, 2, 0, 0, 3);
  const auto& queue = gSoundManager.effectQueue;
  const int32_t loaded = Handle(2, 2);
  ASSERT_EQ(queue.handles.size(), 4u);
  EXPECT_EQ(queue.handles[0], loaded);
  EXPECT_EQ(queue.handles[1], loaded);
  EXPECT_NE(queue.handles[2], loaded);
  EXPECT_NE(queue.handles[3], queue.handles[2]);
  // A frequency of 150 percent of 22050 gives 33075. The volume 50 x 2.5 gives 125.
  EXPECT_EQ(GetSoundHandleFrequency(queue.handles[2]), 22050 * 150 / 100);
  EXPECT_EQ(StoredVolume(queue.handles[3]), StoredVolumeOf(125));
  Update();
  const int32_t duplicate = queue.handles[2];
  EXPECT_TRUE(Playing(duplicate));
  // Stopping group 3 deletes its duplicates and leaves the two group 0 entries. Stopping group 0
  // then empties the queue and stops the shared handle.
  gSoundManager.StopSoundEffects(3);
  EXPECT_EQ(queue.groups, (std::vector<int32_t>{0, 0}));
  EXPECT_FALSE(Valid(duplicate));
  EXPECT_TRUE(Playing(loaded));
  gSoundManager.StopSoundEffects(0);
  EXPECT_TRUE(queue.handles.empty());
  EXPECT_FALSE(Playing(loaded));
}

TEST_F(SoundManagerTest, DelayedStopAlsoStopsEffectsQueuedAfterIt) {
  WriteSound("e.wav");
  Entry(2, 1, "e.wav");
  // The stop request has a 3-frame delay in group 5. It also removes the group 5 effect queued
  // after it, so only the group 0 entry stays.
  gSoundManager.PlaySoundByType(2, 1, 0, 0, 5);
  gSoundManager.PlaySoundByType(2, -1, 3, 0, 5);
  gSoundManager.PlaySoundByType(2, 1, 10, 0, 5);
  gSoundManager.PlaySoundByType(2, 1, 10, 0, 0);
  Update(4);
  EXPECT_EQ(gSoundManager.effectQueue.groups, (std::vector<int32_t>{0}));
}

TEST_F(SoundManagerTest, ByNameLinesGiveVolumeAndFrequency) {
  WriteSound("e.wav");
  // The lines are name, volume and frequency, split at CR LF or LF. They are written to ring entry
  // 10 of database type 3, and the volume also goes to value5.
  const int ring = gSoundManager.PlaySoundByName(2, 0, 0, 100, 100, 0, "e.wav\r\n80\n120");
  ASSERT_EQ(ring, 10);
  EXPECT_EQ(gSystemDatabase.ReadDBString(3, ring, 0), "e.wav");
  EXPECT_EQ(gSystemDatabase.ReadDBInt(3, ring, 1), 80);
  EXPECT_EQ(gSystemDatabase.ReadDBInt(3, ring, 2), 120);
  EXPECT_EQ(gSystemState.value5, 80);
  gSoundManager.PlaySoundByType(2, ring, 0, 0, 0);
  const int32_t handle = gSoundManager.effectQueue.handles.at(0);
  // A frequency of 120 percent of 22050 gives 26460. A volume of 80 stores as 200.
  EXPECT_EQ(GetSoundHandleFrequency(handle), 22050 * 120 / 100);
  EXPECT_EQ(StoredVolume(handle), StoredVolumeOf(200));

  for (const char* text : {"\nx", "a\n80", "\r\n", ""}) {
    SCOPED_TRACE(text);
    // Each of these texts returns -1 instead of a ring entry.
    EXPECT_EQ(gSoundManager.PlaySoundByName(2, 0, 0, 100, 100, 0, text), -1);
  }
}

TEST_F(SoundManagerTest, TheRingReusesItsFirstEntryAfterTen) {
  for (int i = 0; i < 11; ++i) {
    const std::string name = "m" + std::to_string(i) + ".wav";
    WriteSound(name);
    const int ring = gSoundManager.PlaySoundByName(0, 0, 0, 100, 100, 0, name);
    // Requests fill entries 10 to 19 and the eleventh wraps back to 10. The counter is at 1
    // afterwards.
    EXPECT_EQ(ring, 10 + i % 10);
    const int before = 10 + (i + 9) % 10;
    // Writing an entry empties the entry written before it, so only one ring entry per type holds
    // a name.
    EXPECT_EQ(gSystemDatabase.ReadDBString(1, before, 0), "") << i;
    EXPECT_EQ(gSystemDatabase.ReadDBString(1, ring, 0), name);
  }
  EXPECT_EQ(gSystemState.byNameCounters[0], 1);
}

TEST_F(SoundManagerTest, SameNamedMusicOnlyGlides) {
  WriteSound("a.wav");
  gScreenState.bgmVolume = 50;
  const int ring = gSoundManager.PlaySoundByName(0, 4, 0, 100, 100, 0, "a.wav");
  gSoundManager.PlaySoundByType(0, ring, 4, 0, -1);
  Update(6);
  const int32_t handle = Channel(0).currentHandle;
  // The same name on the current channel is not reloaded. It glides from the current 50 to 40,
  // which is 80 percent of bgmVolume 50. A fade of 4 gives 5 frames left, and the frequency
  // (26460) is applied at once.
  EXPECT_EQ(gSoundManager.PlaySoundByName(0, 4, 0, 80, 120, 0, "a.wav"), kSoundRequestDone);
  EXPECT_EQ(Channel(0).currentHandle, handle);
  EXPECT_EQ(Channel(0).fadeInStartVolume, 50);
  EXPECT_EQ(Channel(0).targetVolume, 40);
  EXPECT_EQ(Channel(0).framesLeft, 5);
  EXPECT_EQ(GetSoundHandleFrequency(handle), 22050 * 120 / 100);
  EXPECT_EQ(gScreenState.bgmParameters[0], 40);
  // Volume 0 fades the music to silence, for BGS too (no floor of 1 here);
  // frequency 0 is the file's own rate.
  Update(6);
  // A frequency of 0 sets the handle back to the file's own 22050.
  EXPECT_EQ(gSoundManager.PlaySoundByName(0, 4, 0, 0, 0, 0, "a.wav"), kSoundRequestDone);
  EXPECT_EQ(Channel(0).fadeInStartVolume, 40);
  EXPECT_EQ(Channel(0).targetVolume, 0);
  EXPECT_EQ(Channel(0).frequency, 0);
  EXPECT_EQ(GetSoundHandleFrequency(handle), 22050);
  EXPECT_EQ(gScreenState.bgmParameters[0], 0);
  EXPECT_EQ(gScreenState.bgmParameters[1], 0);
  Update(6);
  EXPECT_EQ(StoredVolume(handle), StoredVolumeOf(0));
  EXPECT_TRUE(Playing(handle));
  WriteSound("b.wav");
  gScreenState.bgsVolume = 60;
  gSoundManager.PlaySoundByType(1, gSoundManager.PlaySoundByName(1, 0, 0, 100, 100, 0, "b.wav"), 0,
                                0, -1);
  // Through PlaySoundByName a BGS can also target 0, unlike the floor of 1 that PlaySoundByType
  // applies.
  EXPECT_EQ(gSoundManager.PlaySoundByName(1, 0, 0, 0, 0, 0, "b.wav"), kSoundRequestDone);
  EXPECT_EQ(Channel(1).targetVolume, 0);
  EXPECT_EQ(gScreenState.bgsParameters[0], 0);
  EXPECT_EQ(gScreenState.bgsParameters[1], 0);
  Update(2);
  EXPECT_EQ(StoredVolume(Channel(1).currentHandle), StoredVolumeOf(0));
}

TEST_F(SoundManagerTest, FreeUnusedSoundsKeepsWhatPlaysOrWaits) {
  WriteSound("a.wav");
  Entry(0, 1, "a.wav");
  Entry(1, 2, "a.wav");
  Entry(2, 3, "a.wav");
  gSoundManager.PlaySoundByType(0, 1, 0, 0, -1);
  gSoundManager.PlaySoundByType(2, 3, 20, 0, 0);
  ASSERT_TRUE(gSoundManager.LoadSystemSound(1, 2));
  const int32_t bgm = Handle(0, 1);
  const int32_t bgs = Handle(1, 2);
  const int32_t se = Handle(2, 3);
  // Without the flag, only sounds that neither play nor wait in the queue are freed: the preloaded
  // BGS goes, while the BGM and the delayed SE stay. With the flag, the BGM and the SE are freed
  // as well.
  gSoundManager.FreeUnusedSounds(false);
  EXPECT_TRUE(Valid(bgm));
  EXPECT_TRUE(Valid(se));
  EXPECT_FALSE(Valid(bgs));
  EXPECT_EQ(Handle(1, 2), 0);
  gSoundManager.FreeUnusedSounds(true);
  EXPECT_FALSE(Valid(bgm));
  EXPECT_FALSE(Valid(se));
  EXPECT_EQ(Handle(0, 1), 0);
}

TEST_F(SoundManagerTest, ReleasingARingSoundEmptiesItsCacheEntry) {
  WriteSound("b.wav");
  const int ring = gSoundManager.PlaySoundByName(1, 0, 0, 100, 100, 0, "b.wav");
  ASSERT_TRUE(gSoundManager.LoadSystemSound(1, ring));
  // The handle map is pointed at the name cache's handle so that the release reaches the cached
  // sound.
  gSoundManager.handleMaps[1][ring] = SoundNameCache()[0][DataFolder + "b.wav"];
  const int32_t handle = Handle(1, ring);
  EXPECT_TRUE(gSoundManager.ReleaseSoundHandle(1, ring));
  EXPECT_FALSE(Valid(handle));
  EXPECT_EQ(SoundNameCache()[0].count(DataFolder + "b.wav"), 0u);
  // A second release finds nothing and returns false.
  EXPECT_FALSE(gSoundManager.ReleaseSoundHandle(1, ring));
}

TEST_F(SoundManagerTest, MidiNamesAreSeenByTheirLastFivePositions) {
  WriteSound("x.MID");
  WriteSound("y.Mid");
  WriteSound("f.mid/z.wav");
  WriteSound("w.midi");
  Entry(0, 0, "x.MID");
  Entry(0, 1, "y.Mid");
  Entry(0, 2, "f.mid/z.wav");
  Entry(0, 3, "w.midi");
  Entry(0, 4, "gone.mid");
  Entry(1, 5, "f.mid/z.wav");
  Entry(2, 6, "x.MID");
  gSoundManager.PreloadMidiList();
  // Only the last five characters are examined, and mixed case is not matched. So x.MID and w.midi
  // are flagged (1), y.Mid and f.mid/z.wav are not (0), and the absent gone.mid is -1 with a
  // report.
  EXPECT_EQ(std::vector<int32_t>(gSoundManager.midiFlags.begin(), gSoundManager.midiFlags.begin() + 5),
            (std::vector<int32_t>{1, 0, 0, 1, -1}));
  // The flag array holds 20 more slots than the database entries.
  EXPECT_EQ(gSoundManager.midiFlags.size(), size_t{sound_test::kSoundEntries + 20});
  EXPECT_EQ(Reports(), (std::vector<std::string>{
                           "MIDI読み込みエラー|[初期化]MIDIファイル Type1-4:gone.mid が見つかりません\n|"}));
  // A MIDI BGM never loads as sampled sound; .Mid does.
  EXPECT_FALSE(gSoundManager.LoadSystemSound(0, 0));
  EXPECT_TRUE(gSoundManager.LoadSystemSound(0, 1));
  EXPECT_NE(Handle(0, 1), 0);
  // BGS and SE look anywhere in the name.
  ClearRecordedCalls();
  // For BGS and SE a ".mid" anywhere in the name refuses the load. The two report texts differ in
  // the space before the type word.
  EXPECT_FALSE(gSoundManager.LoadSystemSound(1, 5));
  EXPECT_FALSE(gSoundManager.LoadSystemSound(2, 6));
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{
                "音声ファイル読み込みエラー  BGSにMIDIが設定されています|f.mid/z.wav|<processing point>",
                "音声ファイル読み込みエラー　SEにMIDIが設定されています|x.MID|<processing point>"}));
}

TEST_F(SoundManagerTest, LoadErrorsAreReportedWithTheirTexts) {
  Entry(1, 7, "");
  Entry(2, 8, "none.wav");
  // An empty name and an absent file each fail with their own text. Reports from loads by name end
  // in "\n" and carry an empty last argument.
  EXPECT_FALSE(gSoundManager.LoadSystemSound(1, 7));
  EXPECT_FALSE(gSoundManager.LoadSystemSound(2, 8));
  WriteSound("pic.png");
  gSoundManager.LoadSoundByName(2, 10, "pic.png");
  gSoundManager.LoadSoundByName(2, 10, "lost.wav");
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{
                "音声ファイル読み込みエラー|ｼｽﾃﾑDBﾀｲﾌﾟ2-7 のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。|<processing point>",
                "音声ファイル読み込みエラー|ｼｽﾃﾑDBﾀｲﾌﾟ3-8:" + DataFolder + "none.wav が見つかりません|<processing point>",
                "音声ファイル読み込みエラー　強制終了の可能性があります|ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + DataFolder +
                    "pic.png」は画像ファイルの可能性があります|<processing point>",
                "音声ファイル読み込みエラー|ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + DataFolder + "lost.wav」が見つかりません\n|"}));
  // A failed BGM keeps the music that played, going towards the stored volume.
  WriteSound("a.wav");
  Entry(0, 1, "a.wav");
  Entry(0, 2, "lost.wav", 30);
  gSoundManager.PlaySoundByType(0, 1, 0, 0, -1);
  const int32_t playing = Channel(0).currentHandle;
  // The failing entry still sets the target to its own volume of 30, and 6 frames left for the
  // fade of 5. The music that was playing keeps playing.
  gSoundManager.PlaySoundByType(0, 2, 5, 0, -1);
  EXPECT_TRUE(Playing(playing));
  EXPECT_EQ(Channel(0).targetVolume, 30);
  EXPECT_EQ(Channel(0).framesLeft, 6);
}

// The data folder inside a game folder, a sound of the player's beside it:
// a name that leads there, itself or by a link the game ships, is a missing
// file, so no sound of the player's is played or measured.
TEST_F(SoundManagerTest, ANameThatLeadsOutOfTheGameFolderIsAMissingFile) {
  ScratchFolder player{"sound-player"};
  player.Write("mine.wav", sound_test::WaveFile());
  // The player's file is reached by a relative path out of the game folder and by a link the game
  // ships. GameFolder is set with a trailing separator.
  std::filesystem::create_symlink(player.Path() / "mine.wav", DataFolder + "linked.wav");
  GameFolder = folder_.Path().string() + "/";
  const std::string out = "../../" + player.Path().filename().string() + "/mine.wav";
  Entry(2, 8, out);
  EXPECT_FALSE(gSoundManager.LoadSystemSound(2, 8));
  gSoundManager.LoadSoundByName(2, 10, out);
  gSoundManager.LoadSoundByName(2, 11, "linked.wav");
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{
                "音声ファイル読み込みエラー|ｼｽﾃﾑDBﾀｲﾌﾟ3-8:" + DataFolder + out + " が見つかりません|<processing point>",
                "音声ファイル読み込みエラー|ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + DataFolder + out + "」が見つかりません\n|",
                "音声ファイル読み込みエラー|ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + DataFolder + "linked.wav」が見つかりません\n|"}));
  // One that stays in the game folder plays.
  WriteSound("../Save/kept.wav");
  gSoundManager.LoadSoundByName(2, 12, "../Save/kept.wav");
  // A path that climbs out of the data folder but stays in the game folder loads. Name cache 1
  // holds SE loads, as in the other tests.
  EXPECT_NE(SoundNameCache()[1][DataFolder + "../Save/kept.wav"], 0);
  EXPECT_EQ(Reports().size(), 3u);
}

// A pipe the game ships as music is a missing file, and the load does not wait
// for a writer that never comes.
TEST_F(SoundManagerTest, APipeNamedAsMusicIsAMissingFileAtOnce) {
  PipeAsFile pipe(DataFolder + "pipe.ogg");
  // The call must return without blocking on the pipe, and the pipe is reported as a missing file.
  EXPECT_TRUE(pipe.ReturnsAtOnce([] { gSoundManager.PlaySoundByName(0, 0, 0, 100, 100, 0, "pipe.ogg"); }));
  EXPECT_EQ(Reports(), std::vector<std::string>{"音声ファイル読み込みエラー|ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + DataFolder +
                                                "pipe.ogg」が見つかりません\n|"});
}

TEST_F(SoundManagerTest, LoopTagsWithinTheFirstThousandBytes) {
  auto tags = [](const std::string& text) {
    gSoundManager.loopPoints.clear();
    gSoundManager.loopEnds.clear();
    gSoundManager.ReadLoopTags(5, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return std::pair<int32_t, int32_t>{gSoundManager.loopPoints[5], gSoundManager.loopEnds[5]};
  };
  using Loop = std::pair<int32_t, int32_t>;
  // The end is start plus length: 44100 + 88200 = 132300.
  EXPECT_EQ(tags("vorbis LOOPSTART=44100 LOOPLENGTH=88200"), (Loop{44100, 132300}));
  // A later LOOPSTART replaces an earlier one. A lone LOOPLENGTH gives an end of 0 + 9.
  EXPECT_EQ(tags("LOOPSTART=1LOOPSTART=7"), (Loop{7, 0}));
  EXPECT_EQ(tags("LOOPLENGTH=9"), (Loop{0, 9}));
  EXPECT_EQ(tags(std::string(995, ' ') + "LOOPSTART=5"), (Loop{5, 0}));  // starts inside, reads past
  EXPECT_EQ(tags(std::string(1000, ' ') + "LOOPSTART=5"), (Loop{0, 0}));
  // A start past the int range, or a start and length whose sum passes it, leaves both at 0. So do
  // an empty number and a cut tag.
  EXPECT_EQ(tags("LOOPSTART=2147483648"), (Loop{0, 0}));
  EXPECT_EQ(tags("LOOPSTART=2147483647LOOPLENGTH=1"), (Loop{0, 0}));
  EXPECT_EQ(tags("LOOPSTART="), (Loop{0, 0}));
  EXPECT_EQ(tags("LOOPSTAR"), (Loop{0, 0}));
}

TEST_F(SoundManagerTest, LoopTagsOfAnOggFile) {
  VorbisFileSpec spec;
  spec.channels = 1;
  spec.rate = 22050;
  spec.samples.assign(2205, 0);
  spec.comments = {"LOOPSTART=44100", "LOOPLENGTH=88200"};
  WriteSound("loop.ogg", EncodeVorbisFile(spec));
  Entry(0, 1, "loop.ogg");
  ASSERT_TRUE(gSoundManager.LoadSystemSound(0, 1));
  const int32_t handle = Handle(0, 1);
  // Loop points are stored under the loaded handle. The tags here come from the file's comments.
  EXPECT_EQ(gSoundManager.loopPoints[handle], 44100);
  EXPECT_EQ(gSoundManager.loopEnds[handle], 132300);
}

TEST_F(SoundManagerTest, AMissingNamedSoundIsReportedOnceUntilTheCacheIsReset) {
  const std::string lost = "音声ファイル読み込みエラー|ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + DataFolder + "x.wav」が見つかりません\n|";
  // A missing name is cached as handle 0, so the second request reports nothing.
  gSoundManager.PlaySoundByName(2, 0, 0, 100, 100, 0, "x.wav");
  gSoundManager.PlaySoundByName(2, 0, 0, 100, 100, 0, "x.wav");
  EXPECT_EQ(Reports(), std::vector<std::string>{lost});
  ASSERT_EQ(SoundNameCache()[1].count(DataFolder + "x.wav"), 1u);
  EXPECT_EQ(SoundNameCache()[1][DataFolder + "x.wav"], 0);
  // An image name is warned about once as well.
  gSoundManager.PlaySoundByName(1, 0, 0, 100, 100, 0, "p.png");
  gSoundManager.PlaySoundByName(1, 0, 0, 100, 100, 0, "p.png");
  // Each image name is warned about once as well, which makes three reports in total.
  EXPECT_EQ(Reports().size(), 3u);

  // A request with a start position drops the entry and tries again; so does a reset.
  ClearRecordedCalls();
  // A start position of 5 drops the cached 0 and retries, which reports again.
  gSoundManager.PlaySoundByName(2, 0, 0, 100, 100, 5, "x.wav");
  EXPECT_EQ(Reports(), std::vector<std::string>{lost});
  ClearRecordedCalls();
  // The name "INITIALIZE" resets the cache, so the file written afterwards loads without a report.
  gSoundManager.PlaySoundByName(2, 0, 0, 100, 100, 0, "INITIALIZE");
  WriteSound("x.wav");
  const int ring = gSoundManager.PlaySoundByName(2, 0, 0, 100, 100, 0, "x.wav");
  EXPECT_TRUE(Reports().empty());
  EXPECT_NE(Handle(2, ring), 0);
}

}  // namespace
