#include "Window/WindowSettings.h"
#include "game/shell/Replay.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "game/data/SaveDataCursor.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/support/KeptShellGlobals.h"
#include "tests/support/ShownReports.h"

namespace {

using Records = std::vector<std::pair<int, int>>;

Records RecordsOf(const ReplayRecorder& recorder) {
  Records records;
  for (size_t i = 0; i < recorder.kinds.size(); ++i) {
    records.emplace_back(recorder.kinds[i], recorder.values[i]);
  }
  return records;
}

// The eight flags of one played frame, in the input byte's bit order.
std::array<bool, 8> PlayFrame() {
  std::array<bool, 8> f{true, true, true, true, true, true, true, true};
  PlayReplayFrame(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
  return f;
}

constexpr std::array<bool, 8> kNone{};
constexpr std::array<bool, 8> kUpLeft{true, false, true, false, false, false, false, false};

class Replay : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override {
    RandomGenerator(kRandomSet, 4242);
    ClearRecordedCalls();
    ShowReportsInPlay();
    ReplayFinished = false;
  }
  void TearDown() override {
    ReplayFinished = false;
    gReplay = ReplayRecorder();
    ClearRecordedCalls();
  }
  // Installs the records for playback in the program's recorder.
  static void Load(const Records& records) {
    gReplay = ReplayRecorder();
    gReplay.kinds.clear();
    gReplay.values.clear();
    for (auto [kind, value] : records) gReplay.Append(static_cast<uint8_t>(kind), value);
  }
};

TEST_F(Replay, RecordingCollectsRunsAfterTheSeed) {
  ReplayRecorder recorder;
  EXPECT_EQ(RecordsOf(recorder), (Records{{250, 4242}}));
  for (int frame = 0; frame < 500; ++frame) RecordReplayFrame(recorder, 3);
  EXPECT_EQ(RecordsOf(recorder), (Records{{250, 4242}, {240, 3}, {240, 3}}));
  EXPECT_EQ(recorder.count, 20);
  EXPECT_EQ(recorder.value, 3);

  ReplayRecorder short_;
  for (uint8_t input : {5, 5, 7}) RecordReplayFrame(short_, input);
  EXPECT_EQ(RecordsOf(short_), (Records{{250, 4242}, {2, 5}}));
  FlushReplayRun(short_);
  EXPECT_EQ(RecordsOf(short_), (Records{{250, 4242}, {2, 5}, {1, 7}}));
  EXPECT_EQ(short_.count, 0);
  EXPECT_EQ(short_.value, 0);
  FlushReplayRun(short_);  // nothing collected: nothing appended
  EXPECT_EQ(short_.kinds.size(), 3u);
}

TEST_F(Replay, MoveTakesTheRecordsAndEmptiesTheSource) {
  ReplayRecorder source;
  RecordReplayFrame(source, 9);
  source.cursor = 1;
  source.framesPlayed = 7;
  ReplayRecorder target;
  target = std::move(source);
  EXPECT_EQ(RecordsOf(target), (Records{{250, 4242}}));
  EXPECT_EQ(target.value, 9);
  EXPECT_EQ(target.count, 1);
  EXPECT_EQ(target.cursor, 1);
  EXPECT_EQ(target.framesPlayed, 7);
  EXPECT_TRUE(source.kinds.empty());
  EXPECT_TRUE(source.values.empty());
}

TEST_F(Replay, PlaybackServesRunsThenReportsTheEnd) {
  Load({{250, 4242}, {2, 5}, {1, 0}});
  EXPECT_EQ(PlayFrame(), kUpLeft);
  EXPECT_EQ(PlayFrame(), kUpLeft);
  EXPECT_EQ(PlayFrame(), kNone);  // a run of byte 0 leaves every flag clear
  EXPECT_TRUE(LoggedCalls().empty());
  EXPECT_FALSE(ReplayFinished);
  EXPECT_EQ(PlayFrame(), kNone);
  EXPECT_TRUE(ReplayFinished);
  EXPECT_EQ(gReplay.framesPlayed, 4);
  EXPECT_EQ(LoggedCalls(),
            (std::vector<LoggedCall>{
                {"ShowErrorWindow", {"1", LookupMessage(u"リプレイデータが終了しました"), "", ""}}}));
  // Played records are used up: the same recorder only reports the end again.
  EXPECT_EQ(RecordsOf(gReplay), (Records{{250, 4242}, {0, 5}, {0, 0}}));
  EXPECT_EQ(PlayFrame(), kNone);
  EXPECT_EQ(LoggedCallsNamed("ShowErrorWindow").size(), 2u);
}

TEST_F(Replay, SeedChecksStartAtTheTenthRecord) {
  const std::array<bool, 8> kExtra{false, false, false, false, false, false, false, true};
  // A wrong check at index 3 is passed over.
  Load({{250, 4242}, {1, 0}, {1, 0}, {251, 99}, {1, 128}});
  for (int frame = 0; frame < 2; ++frame) PlayFrame();
  EXPECT_EQ(PlayFrame(), kExtra);
  EXPECT_TRUE(LoggedCalls().empty());

  // At index 10 it is checked: a match passes quietly, a mismatch is reported
  // and playback goes on.
  Records records{{250, 4242}};
  for (int i = 1; i < 10; ++i) records.emplace_back(1, 0);
  records.emplace_back(251, 4242);
  records.emplace_back(251, 77);
  records.emplace_back(1, 128);
  Load(records);
  for (int frame = 0; frame < 9; ++frame) PlayFrame();
  EXPECT_TRUE(LoggedCalls().empty());
  MessageLanguage = 1;
  EXPECT_EQ(PlayFrame(), kExtra);
  EXPECT_EQ(LoggedCalls(), (std::vector<LoggedCall>{{"ShowErrorWindow",
                                                     {"1", "Random Seed differs Saved=77 Current=4242",
                                                      "", ""}}}));
  EXPECT_FALSE(ReplayFinished);
}

// A report waits for the player's live devices: while it shows, the
// playback neither plays on nor reports again, and the end is already known.
TEST_F(Replay, ReportsWaitOnTheLiveDevices) {
  static std::vector<std::pair<bool, bool>> waits;  // playing, finished
  waits.clear();
  const ErrorWindowDisplay saved = gErrorWindowDisplay;
  gErrorWindowDisplay = {&shown_reports::Record, [] {
                           waits.emplace_back(ReplayPlaying, ReplayFinished);
                           return true;
                         }};
  Records records{{250, 4242}};
  for (int i = 1; i < 10; ++i) records.emplace_back(1, 0);
  records.emplace_back(251, 77);
  Load(records);
  ReplayPlaying = true;
  for (int frame = 0; frame < 9; ++frame) PlayFrame();
  EXPECT_TRUE(waits.empty());
  PlayFrame();
  EXPECT_EQ(waits, (std::vector<std::pair<bool, bool>>{{false, false}, {false, true}}));
  EXPECT_EQ(ShownReports().size(), 2u);
  EXPECT_TRUE(ReplayPlaying);
  EXPECT_TRUE(ReplayFinished);
  ReplayPlaying = false;
  gErrorWindowDisplay = saved;
}

// The player answers a seed report with the live devices through the real
// poll: those polls are neither recorded into the replay being played nor
// played from it, so playback goes on exactly where it stopped.
TEST_F(Replay, TheWaitOfAReportRecordsNothingIntoThePlayback) {
  RecordingGraphics graphics;
  static RecordingGraphics* live = nullptr;
  live = &graphics;
  gInputState = InputState();
  ForgetInputPollHistory();
  const ErrorWindowDisplay saved = gErrorWindowDisplay;
  gErrorWindowDisplay = {&shown_reports::Record, [] {
                           live->keyStates.fill(0);
                           for (int poll = 0; poll < 5; ++poll) PollInput(gInputState);
                           live->keyStates[0x1C] = 1;  // Enter dismisses
                           PollInput(gInputState);
                           live->keyStates.fill(0);
                           return true;
                         }};
  Records records{{250, 4242}};
  for (int i = 1; i < 10; ++i) records.emplace_back(1, 0);
  records.emplace_back(251, 77);
  records.emplace_back(2, 0x01);
  Load(records);
  ReplayPlaying = true;
  for (int frame = 0; frame < 9; ++frame) PlayFrame();
  const std::array<bool, 8> kUp{true, false, false, false, false, false, false, false};
  EXPECT_EQ(PlayFrame(), kUp);
  EXPECT_EQ(ShownReports().size(), 1u);
  EXPECT_EQ(PlayFrame(), kUp);
  EXPECT_FALSE(ReplayFinished);
  EXPECT_EQ(PlayFrame(), kNone);
  EXPECT_TRUE(ReplayFinished);
  EXPECT_EQ(gReplay.framesPlayed, 12);
  EXPECT_EQ(gReplay.kinds.size(), records.size());
  EXPECT_EQ(gReplay.count, 0);
  ReplayPlaying = false;
  gErrorWindowDisplay = saved;
  gInputState = InputState();
  ForgetInputPollHistory();
}

// Reads the save form of the records from these bytes into a fresh recorder.
struct LoadResult {
  bool result;
  bool overflow;
  Records records;
  int32_t position;
};

LoadResult LoadFrom(const std::vector<uint8_t>& bytes) {
  SaveDataCursor cursor;
  cursor.BeginRead(bytes);
  ReplayRecorder recorder;
  bool result = LoadReplayRecords(recorder, cursor);
  return {result, cursor.overflow, RecordsOf(recorder), cursor.position};
}

TEST_F(Replay, ReadsTheRecordsOfASave) {
  // The data runs out inside the third record: its kind is kept, its value 0.
  LoadResult cut = LoadFrom({0x01, 0x03, 0, 0, 0, 0xFA, 0x01, 0, 0, 0, 0x02, 0x05, 0x01});
  EXPECT_FALSE(cut.result);
  EXPECT_TRUE(cut.overflow);
  EXPECT_EQ(cut.records, (Records{{250, 1}, {2, 5}, {1, 0}}));

  LoadResult whole = LoadFrom({0x01, 0x03, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x05,
                               0xFF, 0x80, 0, 0, 0, 0x19});
  EXPECT_TRUE(whole.result);
  EXPECT_FALSE(whole.overflow);
  EXPECT_EQ(whole.records, (Records{{251, -1}, {2, 5}, {255, 128}}));

  LoadResult none = LoadFrom({0x01, 0, 0, 0, 0, 0x19});
  EXPECT_TRUE(none.result);
  EXPECT_TRUE(none.records.empty());
  EXPECT_EQ(none.position, 5);
}

TEST_F(Replay, AbsentOrImpossibleRecordsLeaveTheRecorderAlone) {
  for (uint8_t presence : {0, 2, 25}) {
    LoadResult absent = LoadFrom({presence, 0x03, 0, 0, 0});
    EXPECT_TRUE(absent.result);
    EXPECT_FALSE(absent.overflow);
    EXPECT_EQ(absent.records, (Records{{250, 4242}}));
    EXPECT_EQ(absent.position, 1);
  }
  // Three records need six bytes at least; a count of four billion is never
  // allocated.
  for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{0x01, 0x03, 0, 0, 0, 0x01, 0x01, 0x01},
                                     std::vector<uint8_t>{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1}}) {
    LoadResult refused = LoadFrom(bytes);
    EXPECT_FALSE(refused.result);
    EXPECT_TRUE(refused.overflow);
    EXPECT_EQ(refused.records, (Records{{250, 4242}}));
  }
  LoadResult empty = LoadFrom({});
  EXPECT_FALSE(empty.result);
  EXPECT_TRUE(empty.overflow);
}

}  // namespace
