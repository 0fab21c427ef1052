// The run-time state: its defaults, the transition buffers and drawing, the
// by-name sound limits and the cursor clip, through the recording port.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/PngWriter.h"
#include "tests/game/presentation/PresentationTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Each test gets its own fresh SystemState in state_, separate from the global gSystemState.
class SystemStateTest : public PresentationTest {
 protected:
  SystemState state_;
};

TEST_F(SystemStateTest, FreshRecordHoldsItsDefaultsAndTheSystemVersion) {
  EXPECT_EQ(state_.SceneMode, 0);
  EXPECT_EQ(state_.messageWindowState, (std::array<int32_t, 5>{-1, 99, 0, 0, 0}));
  EXPECT_EQ(state_.choiceWindowState, (std::array<int32_t, 5>{-1, -1, 99, 0, 0}));
  EXPECT_EQ(state_.fadeTransition, 1);
  EXPECT_EQ(state_.transitionCounter, 20);
  EXPECT_EQ(state_.transitionKind, -1);
  EXPECT_EQ(state_.transitionFramesLeft, -1);
  EXPECT_EQ(state_.cursorLock, 1);
  EXPECT_EQ(state_.cursorLockAllowed, 0);
  EXPECT_EQ(state_.tileFlag, 1);
  EXPECT_EQ(state_.tileWindow[5], -99999);
  EXPECT_EQ(state_.values2d, -1);
  EXPECT_EQ(state_.soundValue, -1);
  EXPECT_EQ(state_.value6, -1) << "no HTTP status has arrived";
  EXPECT_EQ(state_.oldDataValues, (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(state_.osVersion.dwOSVersionInfoSize, 148u);
  EXPECT_EQ(state_.osVersion.dwMajorVersion, 6u);
  EXPECT_EQ(state_.osVersion.dwMinorVersion, 2u);

  // With the data version slot at 202, a new record's oldDataValues are {1, -1} instead of {0, 0}.
  gBasicInfo.shortSettings[kDataVersionSlot] = 202;
  EXPECT_EQ(SystemState().oldDataValues, (std::array<int32_t, 2>{1, -1}));
}

TEST_F(SystemStateTest, TheRestartPointMovesAFreshRecordIn) {
  gSystemState.SceneMode = 1;
  gSystemState.StopFrameFlag = 1;
  gSystemState.FrameCommandCounter = 5000000;
  gSystemState.stringTable[3] = "choice";
  gSystemState.updateTimeHistory[0] = 16600;
  gSystemState.value6 = 404;
  // Assigning a freshly built record resets every field changed above, including the string table
  // and the timing history.
  gSystemState = SystemState();
  EXPECT_EQ(gSystemState.SceneMode, 0);
  EXPECT_EQ(gSystemState.StopFrameFlag, 0);
  EXPECT_EQ(gSystemState.FrameCommandCounter, 0);
  EXPECT_EQ(gSystemState.stringTable[3], "");
  EXPECT_EQ(gSystemState.updateTimeHistory[0], 0);
  EXPECT_EQ(gSystemState.value6, -1);

  state_.errorString = "e";
  state_.stringTable[9] = "s";
  // FreeSystemState empties the record's strings.
  FreeSystemState(state_);
  EXPECT_TRUE(state_.errorString.empty());
  EXPECT_TRUE(state_.stringTable[9].empty());
}

// Buffers are whole game pixels times the scale: 641 / 2 = 320 and 320 × 2 = 640, 481 / 2 = 240
// and 240 × 2 = 480. Each call first deletes the two buffers it holds. The first call deletes
// handles 0, which returns -1. The second call deletes graph1 and graph2 before creating graph3
// and graph4, so two graphs stay live. The call also sets nextEvent to -1.
TEST_F(SystemStateTest, TransitionBuffersAreWholeScreenPixelsAtTheScale) {
  RuntimeSettings.WindowWidth = 641;
  RuntimeSettings.WindowHeight = 481;
  RuntimeSettings.ScreenScale = 2;
  state_.nextEvent = 4;
  CreateTransitionBuffers(state_);
  CreateTransitionBuffers(state_);
  EXPECT_EQ(state_.nextEvent, -1);
  EXPECT_EQ(graphics_.Text(),
            "DeleteGraphHandle(0) -> -1\nDeleteGraphHandle(0) -> -1\n"
            "CreateEmptyGraph(640,480,0) -> graph1\nCreateEmptyGraph(640,480,0) -> graph2\n"
            "DeleteGraphHandle(graph1)\nDeleteGraphHandle(graph2)\n"
            "CreateEmptyGraph(640,480,0) -> graph3\nCreateEmptyGraph(640,480,0) -> graph4\n");
  EXPECT_EQ(graphics_.LiveGraphs(), 2);
}

TEST_F(SystemStateTest, TransitionImagesByEntryReloadAndFade) {
  ScratchFolder data("transition");
  DataFolderPath = data.Path().string() + "/";
  std::filesystem::create_directories(data.Path() / "System");
  data.Write("System/Trans.png", WriteFlatPng(32, 16, 0xFF808080));
  GiveSystemDatabaseTypes(12, {{11, 3}});
  gSystemDatabase.types[11].entries[1].strings = {"System/Missing.png"};
  gSystemDatabase.types[11].entries[2].strings = {"System/Trans.png"};
  const std::string path = DataFolderPath + "System/Trans.png";

  // Entry 1 names a file that does not exist, so the image handle becomes -1. Entry 2 loads,
  // stores the full path, turns fading off and takes the time and option.
  SetTransitionImage(state_, 1, 30, 1);
  EXPECT_EQ(state_.transitionImage, -1) << "a missing image leaves -1";
  SetTransitionImage(state_, 2, 30, 1);
  EXPECT_EQ(state_.transitionImageName, path);
  EXPECT_EQ(graphics_.SizeOf(state_.transitionImage), std::make_pair(32, 16));
  EXPECT_EQ(state_.fadeTransition, 0);
  EXPECT_EQ(state_.transitionTime, 30);
  EXPECT_EQ(state_.transitionOption, 1);

  graphics_.ClearLines();
  // Entry -2 reloads the stored file name, deleting graph1 and loading graph2.
  SetTransitionImage(state_, -2, 99, 0);
  EXPECT_EQ(state_.transitionTime, 30) << "a reload keeps time and option";
  EXPECT_EQ(state_.transitionOption, 1);
  EXPECT_EQ(graphics_.Text(), "DeleteGraphHandle(graph1)\nLoadBlendGraphFromFile(" + path +
                                  ") -> graph2\n");

  state_.transitionImage = 55;  // a loaded image not in use by a run
  state_.transitionMask = -1;
  graphics_.ClearLines();
  // Entry -1 deletes an image not in use as the mask, sets the handle to 0, clears the name, turns
  // fading back on and takes the new time and option.
  SetTransitionImage(state_, -1, 12, 0);
  EXPECT_EQ(graphics_.Text(), "DeleteGraphHandle(55) -> -1\n");
  EXPECT_EQ(state_.transitionImage, 0);
  EXPECT_TRUE(state_.transitionImageName.empty());
  EXPECT_EQ(state_.fadeTransition, 1);
  EXPECT_EQ(state_.transitionTime, 12);
  EXPECT_EQ(state_.transitionOption, 0);

  // The mask of a running transition is left to the run.
  state_.transitionImage = 55;
  state_.transitionMask = 55;
  graphics_.ClearLines();
  SetTransitionImage(state_, -2, 12, 0);
  EXPECT_EQ(graphics_.Text(), "");
  EXPECT_EQ(state_.transitionImage, 0);
}

// Runs DrawTransition at each frames-left value and returns the draw line.
std::vector<std::string> DrawLines(RecordingGraphics& graphics, SystemState& state,
                                   const std::vector<int>& framesLeft) {
  std::vector<std::string> lines;
  for (int left : framesLeft) {
    state.transitionFramesLeft = left;
    // Clears the recorded lines so each returned entry holds only that frame's calls.
    graphics.ClearLines();
    DrawTransition(state);
    std::string text = graphics.Text();
    lines.push_back(text);
  }
  return lines;
}

// The fade alpha is 255 × frames left / duration, truncated: 10 gives 255, 9 gives 229, 5 gives
// 127 and 0 gives 0. At frames left -1 the transition ends, and a later call draws nothing.
TEST_F(SystemStateTest, AFadeDrawsTheCaptureWithFallingAlphaAndThenEnds) {
  CreateTransitionBuffers(state_);
  state_.transitionActive = 1;
  state_.transitionKind = 1;
  state_.transitionDuration = 10;
  const std::vector<std::string> lines = DrawLines(graphics_, state_, {10, 9, 5, 0});
  const int alphas[] = {255, 229, 127, 0};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "SetDrawColorScale(255,255,255)\nSetBlendMode(1," +
                            std::to_string(alphas[i]) + ")\nDrawGraphAt(0,0,graph1,0)\n");
  }
  graphics_.ClearLines();
  state_.transitionFramesLeft = -1;
  DrawTransition(state_);
  EXPECT_EQ(state_.transitionActive, 0);
  EXPECT_EQ(state_.transitionKind, -1);
  graphics_.ClearLines();
  DrawTransition(state_);
  EXPECT_EQ(graphics_.Text(), "") << "idle";
}

// The border is 255 minus the fade's truncated alpha. For example, 15 of 20 frames left gives 255
// − 191 = 64, and 1 gives 255 − 12 = 243. The mask created here is graph3, after the two buffers.
// Ending the run deletes it and sets the mask to -1.
TEST_F(SystemStateTest, AnImageTransitionRaisesTheBorderAndDeletesItsOldMask) {
  CreateTransitionBuffers(state_);
  state_.transitionActive = 1;
  state_.transitionKind = 0;
  state_.transitionDuration = 20;
  state_.transitionMask = graphics_.CreateEmptyGraph(64, 64, 0);  // an image since replaced
  state_.transitionImage = 0;
  const std::vector<std::string> lines = DrawLines(graphics_, state_, {20, 15, 10, 1, 0});
  const int borders[] = {0, 64, 128, 243, 255};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "SetDrawColorScale(255,255,255)\nSetBlendMode(1,255)\n"
                        "DrawGraphWithBlendGraph(0,0,graph1,0,graph3,"
                            + std::to_string(borders[i]) + ",64)\n");
  }
  graphics_.ClearLines();
  state_.transitionFramesLeft = -1;
  DrawTransition(state_);
  EXPECT_EQ(graphics_.Text(), "SetDrawColorScale(255,255,255)\nDeleteGraphHandle(graph3)\n");
  EXPECT_EQ(state_.transitionMask, -1);
}

// A pending capture request is served before any drawing. The draw target is copied into graph1,
// the request and held flags are cleared, and the counter and frames left are both set to the
// duration, 10.
TEST_F(SystemStateTest, AServedCaptureRequestFirstDrawsAtFramesLeftEight) {
  // The frame lowers the counter by the frame step (not below -10) and sets
  // frames left to the new counter less the step.
  auto frame = [&]() {
    const int step = RuntimeSettings.FramesPerTick;
    state_.transitionCounter = std::max(-10, state_.transitionCounter - step);
    state_.transitionFramesLeft = std::max(-10, state_.transitionCounter - step);
  };
  CreateTransitionBuffers(state_);
  state_.transitionActive = 1;
  state_.transitionKind = 1;
  state_.transitionDuration = 10;
  state_.transitionCounter = 0;
  state_.transitionFramesLeft = -1;
  state_.captureRequest = 1;
  state_.screenHeld = 1;
  graphics_.ClearLines();
  DrawTransition(state_);
  EXPECT_EQ(graphics_.Text(), "SetDrawColorScale(255,255,255)\n"
                              "CaptureDrawTargetToGraph(0,0,640,480,graph1,1)\n");
  EXPECT_EQ(state_.captureRequest, 0);
  EXPECT_EQ(state_.screenHeld, 0);
  EXPECT_EQ(state_.transitionCounter, 10);
  EXPECT_EQ(state_.transitionFramesLeft, 10);
  frame();
  graphics_.ClearLines();
  DrawTransition(state_);
  // The next draw expects frames left 8 and alpha 255 × 8 / 10 = 204.
  EXPECT_EQ(state_.transitionFramesLeft, 8);
  EXPECT_EQ(graphics_.Text(), "SetDrawColorScale(255,255,255)\nSetBlendMode(1,204)\n"
                              "DrawGraphAt(0,0,graph1,0)\n");
}

// A type with 30 entries gives limit 20 and one with 10 gives 0, that is, the count less ten.
// Setting the limits also zeroes the counters.
TEST_F(SystemStateTest, ByNameLimitsAreTheLastTenEntriesOfEachType) {
  GiveSystemDatabaseTypes(3, {{1, 30}, {2, 10}});
  state_.byNameCounters = {4, 5, 6};
  SetDatabaseLimits(state_);
  EXPECT_EQ(state_.byNameLimits, (std::array<int32_t, 3>{20, 0, -11}));
  EXPECT_EQ(state_.byNameCounters, (std::array<int32_t, 3>{0, 0, 0}));
}

// The clip rectangle is the client origin plus the window size times the scale, truncated: 100 +
// 641 × 1.5 = 1061 and 50 + 481 × 1.5 = 771.
TEST_F(SystemStateTest, TheCursorIsConfinedToTheScaledClientAreaOrReleased) {
  graphics_.clientOrigin = {100, 50};
  graphics_.windowScaleX = 1.5;
  RuntimeSettings.WindowWidth = 641;
  RuntimeSettings.WindowHeight = 481;
  state_.cursorLockAllowed = 1;
  ClipMouseCursor(state_, -1);
  EXPECT_EQ(graphics_.Text(),
            "GetMainWindowHwnd() -> window\nClientToScreen(window,0,0) -> 100,50\n"
            "GetWindowScaleRate(null,null) -> 1.5\nGetWindowScaleRate(null,null) -> 1.5\n"
            "ClipCursor(100,50,1061,771)\n");

  struct Case {
    int option, windowMode, allowed, lock;
    const char* clip;
  };
  // state_ carries over between cases. Option 0 or -5 turns the lock off, 7 turns it on and -1
  // keeps the previous value. A clip is set only when the lock is on, cursorLockAllowed is set and
  // window mode is 1; any other case releases the cursor with ClipCursor(null).
  const Case cases[] = {
      {0, 1, 1, 0, "ClipCursor(null)"},
      {-1, 1, 1, 0, "ClipCursor(null)"},
      {7, 1, 1, 1, "ClipCursor(100,50,1061,771)"},
      {-1, 1, 0, 1, "ClipCursor(null)"},
      {-1, 0, 1, 1, "ClipCursor(null)"},
      {-5, -1, 1, 0, "ClipCursor(null)"},
  };
  for (const Case& c : cases) {
    RuntimeSettings.WindowModeFlag = c.windowMode;
    state_.cursorLockAllowed = c.allowed;
    graphics_.ClearLines();
    ClipMouseCursor(state_, c.option);
    EXPECT_EQ(state_.cursorLock, c.lock) << c.option;
    EXPECT_EQ(graphics_.lines.back(), c.clip) << c.option;
  }
}

}  // namespace
