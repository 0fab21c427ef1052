// One frame of one picture: the delay queue run in order, string typing, the
// effect timers, the movie settings and tracking, and the countdown that ends
// an erase.
#include "game/presentation/PictureUpdate.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureMoves.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureShow.h"
#include "game/presentation/PictureSlot.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/InputState.h"
#include "game/shell/SceneRoot.h"
#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {


// Checks one call of UpdatePictureSlot at a time against a single PictureSlot, which the fixture
// numbers 3 and backs with a 100x50 PNG in a scratch data folder. Show and MoveTo queue picture
// commands through the command entry points. A nonzero delay leaves them in the slot's paired
// delayInts and delayStrings queues until updates count them down. Other tests set effect arrays,
// typing state or movie flags directly, run a counted number of updates and read the fields back.
// The movie subclass loads a clip and keeps the name the recording port gives its graph.
class PictureUpdateTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    // DataFolderPath must name the scratch folder before any Show, since "pic.png" is looked up
    // there.
    DataFolderPath = data_.Path();
    data_.WritePng("pic.png", 100, 50);
    // The erase test expects the image release to be recorded under this number.
    slot_.number = 3;
    // Reports of earlier tests end in the debug log too.
    DebugLogText.clear();
  }
  void TearDown() override {
    // Undoes what tests may have changed: the scene root SetFrameStep made, cached images, the log
    // window and pressed keys.
    root_.reset();
    gPictureImageCache = PictureImageCache();
    DebugLogWindowOpen = 0;
    DebugLogText.clear();
    gInputState = InputState();
    PresentationTest::TearDown();
  }

  // Frames a transition counts per frame, as the frame loop sets it.
  void SetFrameStep(int32_t step) {
    // The step is kept in two places, the scene root's timing (created on first use) and the
    // runtime settings, and both get the same value.
    if (!root_) root_ = std::make_unique<SceneRoot>();
    root_->timing.frameStep = step;
    RuntimeSettings.FramesPerTick = step;
  }
  void Show(int32_t x, int32_t delay, const std::string& name = "pic.png") {
    // Only x, the delay and the file vary; with delay 0 the picture loads at once, otherwise the
    // show waits in the delay queues.
    LoadPictureImageOrShape(slot_, 1, 1, x, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralTint, delay,
                            0, 0, name);
  }
  void MoveTo(int32_t x, int32_t delay) {
    // Every kKeep operand keeps the picture's current value, so only x changes.
    MovePicture(slot_, x, 0, kKeep, kKeep, 15, 0, kKeep, kKeep, kKeep, 0x1000000, delay, 0);
  }
  // The movie lines the port recorded since the last call.
  std::vector<std::string> MovieLines() {
    std::vector<std::string> movie;
    // Lines naming a movie call are kept in order, then the whole log, other lines too, is
    // cleared.
    for (const std::string& line : graphics_.lines) {
      if (line.find("Movie") != std::string::npos) movie.push_back(line);
    }
    graphics_.ClearLines();
    return movie;
  }

  ImageDataFolder data_;
  PictureSlot slot_;
  std::unique_ptr<SceneRoot> root_;
};

TEST_F(PictureUpdateTest, ADelayRunsOutByTheFrameStep) {
  struct Case {
    int32_t step;
    int updatesToRun;
  };
  // Delay 3 fits a counter that drops by the step each update and runs on the first update finding
  // it at 0 or below: step 1 reads 3, 2, 1, 0 and runs on the 4th update; step 2 reads 3, 1, -1
  // and runs on the 3rd.
  for (const Case& c : {Case{1, 4}, Case{2, 3}}) {
    SCOPED_TRACE(c.step);
    SetFrameStep(c.step);
    // A fresh slot per case, since the previous case leaves a loaded picture and empty queues.
    slot_ = PictureSlot();
    slot_.number = 3;
    Show(10, 3);
    for (int update = 1; update <= c.updatesToRun; ++update) {
      EXPECT_EQ(slot_.unloaded, 1) << update;
      UpdatePictureSlot(slot_);
    }
    EXPECT_EQ(slot_.unloaded, 0);
    EXPECT_EQ(slot_.targetX, 10);
    // Ints and strings of an entry leave the queues together.
    EXPECT_TRUE(slot_.delayInts.empty());
    EXPECT_TRUE(slot_.delayStrings.empty());
  }
}

TEST_F(PictureUpdateTest, EntriesDueTogetherRunInQueueOrder) {
  // The show and the move share delay 1 and fall due in the same update; the second show waits
  // with delay 5.
  Show(10, 1);
  MoveTo(50, 1);
  Show(90, 5);
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.unloaded, 1);
  UpdatePictureSlot(slot_);
  // The move acted on the picture the show made.
  EXPECT_EQ(slot_.unloaded, 0);
  EXPECT_EQ(slot_.targetX, 50);
  // startX 10 shows the move started from the position the earlier show set, so entries due
  // together ran in queue order.
  EXPECT_EQ(slot_.startX, 10);
  ASSERT_EQ(slot_.delayInts.size(), 1u);
  // The first int of an entry is its countdown: 5 less one for each of the two updates leaves 3.
  EXPECT_EQ(slot_.delayInts[0][0], 3);
}

TEST_F(PictureUpdateTest, UnknownOrShortEntriesGoWithoutEffectAndWatchLinesAreLogged) {
  Show(10, 0);
  // With test play and the log window both set, the queued watch line reaches the debug log.
  TestPlayFlag = 1;
  DebugLogWindowOpen = 1;
  // All four entries are due at once and the second int picks the kind: 9 is unknown, the delayed
  // move has too few ints, kind 3 with its operands erases, and the empty entry has no kind.
  slot_.delayInts = {{0, 9, 1, 2}, {0, kDelayedMove, 5}, {0, 3, 0, 0x1000000}, {}};
  // The string queue is shorter than the int queue; the second string of the first entry is its
  // watch line.
  slot_.delayStrings = {{"", "watched"}, {"", ""}, {""}};
  UpdatePictureSlot(slot_);
  // The erase ran; the others did nothing.
  EXPECT_EQ(slot_.eraseAtEnd, 1);
  EXPECT_EQ(slot_.targetX, 10);
  EXPECT_TRUE(slot_.delayInts.empty());
  EXPECT_TRUE(slot_.delayStrings.empty());
  // The line ends in CR LF and a redraw of the log is left pending.
  EXPECT_EQ(DebugLogText, "watched\r\n");
  EXPECT_TRUE(DebugLogRefreshPending);
}

TEST_F(PictureUpdateTest, AnEraseFinishesWhenItsFramesRunOut) {
  Show(0, 0);
  ErasePicture(slot_, 30, 0, 0x1000000);
  // Each update takes one frame off the 30, so 29 updates leave 1.
  for (int update = 1; update < 30; ++update) UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.framesLeft, 1);
  EXPECT_EQ(slot_.hidden, 0);
  // The update that brings framesLeft to 0 hides and unloads the picture and drops its graph
  // handle.
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.framesLeft, 0);
  EXPECT_EQ(slot_.hidden, 1);
  EXPECT_EQ(slot_.unloaded, 1);
  EXPECT_EQ(slot_.graph, 0);
  EXPECT_EQ(gPictureImageCache.releaseNumbers.at("pic.png"), 3);
  // A transition that is no erase stops at -1.
  Show(0, 0);
  UpdatePictureSlot(slot_);
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.framesLeft, -1);
  EXPECT_EQ(slot_.hidden, 0);
}

TEST_F(PictureUpdateTest, ShakesCountTheirSwingsAndEndlessOnesAlternate) {
  SetFrameStep(2);  // effects step by one frame whatever the frame step
  struct Case {
    int32_t swings;
    std::vector<int32_t> counts;
  };
  // Counts of 100000 and above never run down but swap between 100000 and 100001 every second
  // update, the two endless cases mirroring each other; a count of 2 loses one every second update
  // and rests at 0.
  for (const Case& c : {Case{100000, {100000, 100001, 100001, 100000, 100000, 100001}},
                        Case{100001, {100001, 100000, 100000, 100001, 100001, 100000}},
                        Case{2, {2, 1, 1, 0, 0, 0}}}) {
    SCOPED_TRACE(c.swings);
    slot_.effect3 = {4, 5, c.swings, 1, 2};
    std::vector<int32_t> counts;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      UpdatePictureSlot(slot_);
      counts.push_back(slot_.effect3[2]);
    }
    EXPECT_EQ(counts, c.counts);
  }
}

TEST_F(PictureUpdateTest, PatternAnimationModes) {
  struct Case {
    int32_t first, last, mode;
    std::vector<int32_t> patterns;
    int32_t endMode;
  };
  // In mode 2 the turns fit the mode's sign holding the direction: 1..3 turns at 3 and again at 1
  // and ends positive, while the single pattern flips on each of five updates and ends at -2.
  const std::vector<Case> cases = {
      {1, 3, 0, {2, 3, 3, 3, 3}, 0},    // once: stops at the last
      {1, 3, 1, {2, 3, 1, 2, 3}, 1},    // loop
      {1, 3, 2, {2, 3, 2, 1, 2}, 2},    // there and back
      {3, 1, 1, {2, 1, 3, 2, 1}, 1},    // counting down
      {2, 2, 2, {2, 2, 2, 2, 2}, -2},  // a single pattern turns every step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " mode " << c.mode);
    // Element 5 is the current pattern and element 4 the mode; each animation starts on its first
    // pattern.
    slot_.patternAnimation = {c.first, c.last, 1, 1, c.mode, c.first};
    std::vector<int32_t> patterns;
    for (size_t i = 0; i < c.patterns.size(); ++i) {
      UpdatePictureSlot(slot_);
      patterns.push_back(slot_.patternAnimation[5]);
    }
    EXPECT_EQ(patterns, c.patterns);
    EXPECT_EQ(slot_.patternAnimation[4], c.endMode);
  }
  // Only the one-off animation moves the target pattern, and it stops.
  EXPECT_EQ(slot_.targetPattern, 3);
  // A one-off already at its last pattern clears element 3 and so stops.
  slot_.patternAnimation = {1, 3, 1, 1, 0, 3};
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.patternAnimation[3], 0);
  // A countdown that passed 0 never steps again.
  slot_.patternAnimation = {1, 3, -1, 1, 1, 1};
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.patternAnimation[5], 1);
}

TEST_F(PictureUpdateTest, TheOtherTimersStepByOne) {
  // Frame step 2, yet every timer below moves by one frame in the single update.
  SetFrameStep(2);
  slot_.effect0 = {7, 5, 2};
  slot_.effect17 = {7, 5, 0};
  slot_.tintEffect = {1, 2, 5, 1};
  slot_.effect2 = {1, 2, 3, 4, 5, 3};
  slot_.effect4 = {10, 0, 20, 0, 50, 100, 5, 1};
  // Element 1 is the period and element 3 the mode; mode 0 wraps the count at twice the period.
  slot_.effect5And6 = {0, 2, 3, 0};
  slot_.effect7 = {1, 1, 0, 3, 1};
  slot_.effect11 = {4, 0, 0, 0, 2, 1};
  slot_.effect12 = {80, 90, 100, 90, 2, 0};
  slot_.effect13 = {0, 5, 1, 1};
  slot_.effect14 = {0, 5, 2, 2};
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.effect0[2], 1);
  EXPECT_EQ(slot_.effect17[2], 0);
  EXPECT_EQ(slot_.tintEffect[3], 0);
  EXPECT_EQ(slot_.effect2[5], 2);
  // As the counter in element 7 goes from 1 to 0, the second value of each pair takes the first: 0
  // becomes 10, 0 becomes 20, 100 becomes 50.
  EXPECT_EQ(slot_.effect4, (std::array<int32_t, 8>{10, 10, 20, 20, 50, 50, 5, 0}));
  EXPECT_EQ(slot_.effect5And6[2], 0);  // (3 + 1) mod 4
  EXPECT_EQ(slot_.effect7[2], 6);      // 0 - 1 is at -1: twice the period
  // effect11's element 1 takes element 0 in the same way as its counter in element 5 reaches 0,
  // and the effect stays marked active.
  EXPECT_EQ(slot_.effect11, (std::array<int32_t, 6>{4, 4, 0, 0, 2, 0}));
  EXPECT_EQ(slot_.effect11Active, 1);
  EXPECT_EQ(slot_.effect12Active, 1);  // run out, but not at rest
  // effect13's element 1 drops from 5 to 0 as its counter reaches 0; effect14, with counter 2,
  // needs the second update for the same.
  EXPECT_EQ(slot_.effect13, (std::array<int32_t, 4>{0, 0, 1, 0}));
  EXPECT_EQ(slot_.effect13And14Active, 1);
  // Resting values for effect12 and zeros for effect11 let their active flags clear on the next
  // update.
  slot_.effect12 = {100, 100, 100, 100, 0, 0};
  slot_.effect11 = {0, 0, 0, 0, 0, 0};
  slot_.effect5And6 = {0, 2, 1, 1};  // mode 1: mod the period
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.effect5And6[2], 0);
  EXPECT_EQ(slot_.effect11Active, 0);
  EXPECT_EQ(slot_.effect12Active, 0);
  EXPECT_EQ(slot_.effect13And14Active, 0);
  EXPECT_EQ(slot_.effect14[1], 0);
}

TEST_F(PictureUpdateTest, StringPicturesType) {
  slot_.stringPicture = 1;
  slot_.textObject.typingSpeed = 60;
  slot_.textObject.keyWaitRelease = true;
  slot_.textObject.keyWaitActive = true;
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.textObject.typingProgress, 0.0);  // held by the key wait
  // The update that releases the key wait does not type; the next one moves progress from 0 to 2,
  // with previousProgress keeping 0.
  gInputState.confirmPressed = 1;
  UpdatePictureSlot(slot_);
  EXPECT_FALSE(slot_.textObject.keyWaitActive);
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.textObject.typingProgress, 2.0);
  EXPECT_EQ(slot_.textObject.previousProgress, 0.0);
  slot_.stringPicture = 0;
  // With stringPicture cleared the update leaves progress at 2.
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.textObject.typingProgress, 2.0);
}

class PictureMovieUpdateTest : public PictureUpdateTest {
 protected:
  void SetUp() override {
    PictureUpdateTest::SetUp();
    data_.WriteBytes("clip.ogv", {1, 2, 3});
    // The port answers for the clip by its full path with a 64x32 movie.
    graphics_.movieFiles[data_.Path() + "clip.ogv"] = {64, 32};
    Show(0, 0, "clip.ogv");
    ASSERT_EQ(slot_.movie, 1);
    graph_ = std::to_string(slot_.graph);
    for (const std::string& line : graphics_.lines) {
      if (line.starts_with("PlayGraphMovie(")) {
        // 15 is the length of "PlayGraphMovie(", so the substring is the first argument, the
        // port's name for the graph; without such a line the slot's graph number stands.
        graph_ = line.substr(15, line.find(',') - 15);
      }
    }
    graphics_.ClearLines();
  }
  std::string graph_;
};

TEST_F(PictureMovieUpdateTest, ALoopingMovieRestartsInTheUpdateItStopped) {
  slot_.movieLoop = 1;
  slot_.moviePlaying = 1;
  graphics_.moviePositions[slot_.graph] = 4000;
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.moviePosition, 4000);
  EXPECT_EQ(slot_.moviePlaying, 1);
  MovieLines();
  // State 0 makes the same update seek to 0 and play again, after the position and state reads.
  graphics_.movieStates[slot_.graph] = 0;  // reached its end
  UpdatePictureSlot(slot_);
  EXPECT_EQ(MovieLines(), (std::vector<std::string>{
                              "GetGraphMoviePosition(" + graph_ + ") -> 4000",
                              "GetGraphMovieState(" + graph_ + ") -> 0",
                              "SeekGraphMovie(" + graph_ + ",0)",
                              "PlayGraphMovie(" + graph_ + ",1,0)"}));
  EXPECT_EQ(slot_.moviePosition, 0);
  EXPECT_EQ(slot_.moviePlaying, 1);
  // Without the loop it stays stopped.
  slot_.movieLoop = 0;
  // The port still answers state 0 and position 4000, so the movie stays stopped and the stored
  // position follows the port.
  UpdatePictureSlot(slot_);
  UpdatePictureSlot(slot_);
  EXPECT_EQ(slot_.moviePlaying, 0);
  EXPECT_EQ(slot_.moviePosition, 4000);
}

TEST_F(PictureMovieUpdateTest, StoredSettingsAreAppliedOnce) {
  struct Case {
    int32_t volume;
    int32_t bgm;
    int32_t passed;
  };
  // Volumes act as if limited to 0..100, so 1000 and 2000000000 pass 10000 like 100 and -50 passes
  // 0; halving either the movie or the BGM volume passes 8750.
  for (const Case& c : {Case{100, 100, 10000}, Case{50, 100, 8750}, Case{100, 50, 8750},
                        Case{1000, 100, 10000}, Case{-50, 100, 0},
                        Case{2000000000, 100, 10000}}) {
    SCOPED_TRACE(c.volume);
    gScreenState.bgmVolume = c.bgm;
    slot_.movie = 0;  // tracking aside
    slot_.movieApply = 1;
    slot_.moviePosition = 1200;
    slot_.movieSpeed = 150;
    slot_.movieVolume = c.volume;
    slot_.moviePlaying = 0;
    UpdatePictureSlot(slot_);
    // Speed 150 is passed as 1.5, and a movie not playing is paused.
    EXPECT_EQ(MovieLines(),
              (std::vector<std::string>{"SeekGraphMovie(" + graph_ + ",1200)",
                                        "SetGraphMoviePlaySpeed(" + graph_ + ",1.5)",
                                        "SetGraphMovieVolume(" + std::to_string(c.passed) + "," +
                                            graph_ + ")",
                                        "PauseGraphMovie(" + graph_ + ",0)"}));
    EXPECT_EQ(slot_.movieApply, 0);
    UpdatePictureSlot(slot_);
    // movieApply is cleared, so the second update sends nothing.
    EXPECT_TRUE(MovieLines().empty());
  }
  slot_.movieApply = 1;
  slot_.moviePlaying = 1;
  UpdatePictureSlot(slot_);
  // With moviePlaying set the settings end in a PlayGraphMovie call instead of the pause.
  EXPECT_EQ(MovieLines().back(), "PlayGraphMovie(" + graph_ + ",1,0)");
}

}  // namespace
