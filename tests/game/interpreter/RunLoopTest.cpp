/*
 * Tests the event interpreter's run loop through InterpreterHarness: each test builds a script,
 * starts it on the main interpreter, a child or a parallel runner, steps frames, and checks which
 * probe commands ran. Probes append their line number and a comma to one shared string variable,
 * and OperationLines splits that log back into run order. Fixture state is global (gVariables,
 * gSystemState, gMapState, gSaveStore), so each Make rebuilds the harness and prepares the probe
 * texts again. Tests that loop over cases call Make on every pass so no case sees the last one's
 * state.
 */
#include "game/interpreter/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/DemoEvents.h"
#include "game/shell/HttpTransfer.h"
#include "platform/MessageBox.h"
#include "platform/TestClock.h"
#include "tests/support/InterpreterHarness.h"
#include "tests/support/ScratchFolder.h"

namespace {

constexpr int32_t kVariableOperation = 121;
constexpr int32_t kWait = 180;
constexpr int32_t kNumber1 = 2000001;
constexpr int32_t kText1 = 3000001;

// A variable operation that appends "line," to string variable 0, so the
// lines the probes ran at read back in order.
constexpr int32_t kProbeLog = 3000000;
// Variable kProbeTexts + line holds the text "line," that Probe(line) appends; kProbeLines bounds
// the prepared lines to 0 through 9.
constexpr int32_t kProbeTexts = 3000100;
constexpr int32_t kAppendWithoutB = 0x1100;
constexpr int32_t kProbeLines = 10;

// Arguments of a variable operation: the log as target, the per-line text as source, and
// kAppendWithoutB as the operation, so Probe(2) appends "2,".
std::vector<int32_t> Probe(int32_t line) { return {kProbeLog, kProbeTexts + line, 0, kAppendWithoutB}; }

// The probe texts live in gVariables, so this must run again after every harness rebuild or
// variable reset; the return-value test calls it after ResetVariableStore for that reason.
void PrepareProbes() {
  for (int32_t line = 0; line < kProbeLines; ++line) {
    gVariables.SetStringVariable(kProbeTexts + line, nullptr, std::to_string(line) + ",");
  }
}

// Clears both the recorded calls and the log, so later checks see only what ran after this point.
void ClearProbeLog() {
  ClearRecordedCalls();
  gVariables.SetStringVariable(kProbeLog, nullptr, "");
}

// The empty tail after the last comma is never pushed: "0,1," gives {"0", "1"}, and an empty log
// gives no lines.
std::vector<std::string> OperationLines() {
  std::vector<std::string> lines;
  const std::string log = InterpreterHarness::Text(kProbeLog);
  size_t start = 0;
  for (size_t comma = log.find(','); comma != std::string::npos; comma = log.find(',', start)) {
    lines.push_back(log.substr(start, comma - start));
    start = comma + 1;
  }
  return lines;
}

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every message box answers OK, so a report never blocks a test.
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    Make(HarnessGameOptions());
  }
  void TearDown() override {
    // The harness is dropped first, then the frozen clock and the hook are restored for the next
    // test.
    harness_.reset();
    platform::TestClockRelease();
    platform::SetMessageBoxHook(nullptr);
  }
  void Make(FixtureGameOptions options) {
    // Without this reset, make_unique would build the new harness while the old one still lived.
    harness_.reset();
    harness_ = std::make_unique<InterpreterHarness>((folder_.Path() / "game").string(), options);
    // ASSERT_TRUE in a void helper returns only from Make; a test calling Make goes on after a
    // failed load.
    ASSERT_TRUE(harness_->loaded);
    PrepareProbes();
    // An entry with nothing to write: a flush empties the list.
    gSaveStore.writeBack = {{"unchanged.sav", 0}};
  }
  // Tests drive the main interpreter directly through the global screen state, not through a
  // harness member.
  static EventInterpreter& Main() { return gScreenState.mainInterpreter; }

  ScratchFolder folder_{"run-loop"};
  std::unique_ptr<InterpreterHarness> harness_;
};

TEST_F(RunLoopTest, AWaitCountsDownByTheFrameStep) {
  // The frame on which the command after a five-frame wait runs.
  for (const auto& [step, expected] : {std::pair{1, 5}, std::pair{2, 3}}) {
    Make(HarnessGameOptions());
    harness_->SetFrameStep(step);
    harness_->StartMain(ScriptBuilder().Add(kWait, {5}).Add(kVariableOperation, Probe(1)).Build());
    int ranOn = -1;
    // The loop stops at the first frame whose log is not empty; ranOn stays -1 if the probe never
    // runs within 8 frames.
    for (int frame = 0; frame < 8 && ranOn < 0; ++frame) {
      harness_->StepFrame();
      if (!OperationLines().empty()) ranOn = frame;
    }
    EXPECT_EQ(ranOn, expected) << "frame step " << step;
  }
}

TEST_F(RunLoopTest, EachWaitHoldsTheInterpreterUntilItEnds) {
  struct Wait {
    const char* name;
    std::function<void()> hold;
    std::function<void()> release;
  };
  const Wait waits[] = {
      {"download",
       [] {
         // The wait holds while the transfer is busy and its ticket matches the interpreter's
         // downloadWait; the release replaces gHttpTransfer with a fresh default object.
         gHttpTransfer.busy = 1;
         gHttpTransfer.waitTicket = 9;
         Main().downloadWait = 9;
       },
       [] { gHttpTransfer = HttpTransfer(); }},
      {"window", [] { Main().waitWindow = 1; }, [] { Main().waitWindow = 0; }},
      {"transition with its option",
       [] { gSystemState.transitionActive = gSystemState.transitionOption = 1; },
       [] { gSystemState.transitionActive = gSystemState.transitionOption = 0; }},
      {"transition with a capture request",
       [] { gSystemState.transitionActive = gSystemState.captureRequest = 1; },
       [] { gSystemState.transitionActive = gSystemState.captureRequest = 0; }},
      {"character",
       [] {
         // The player's active custom route is what holds this wait; the release clears only that.
         Main().waitCharacter = 0;
         gPlayer.CustomRouteActive = 1;
       },
       [] { gPlayer.CustomRouteActive = 0; }},
      {"moves",
       [] {
         Main().waitMoves = 1;
         gMapState.events[1].CustomRouteActive = 1;
       },
       [] { gMapState.events[1].CustomRouteActive = 0; }},
      {"scroll",
       [] {
         Main().waitScroll = 1;
         gMapState.scrollRemainingY = 4;
       },
       [] { gMapState.scrollRemainingY = 0; }},
      {"transfer",
       [] {
         // The hold has a pending transfer whose target differs from mapId; the release makes
         // mapId equal the target, both 0.
         gSystemState.transferPending = 1;
         gSystemState.transferTarget[0] = 0;
         gMapState.mapId = 3;
       },
       [] { gMapState.mapId = 0; }},
      {"scene", [] { gSystemState.SceneMode = 0; }, [] { gSystemState.SceneMode = 1; }},
  };
  for (const Wait& wait : waits) {
    Make(HarnessGameOptions());
    // The current command names the player (-2) for the character wait.
    harness_->StartMain(ScriptBuilder().Add(1000, {-2}).Add(1002).Add(kVariableOperation, Probe(2)).Build());
    Main().currentCommand = &Main().ownCommands[0];
    Main().line = 2;
    wait.hold();
    // Two passes while held show that the hold lasts, not just one pass.
    RunEventInterpreter(Main());
    RunEventInterpreter(Main());
    EXPECT_TRUE(OperationLines().empty()) << wait.name;
    wait.release();
    RunEventInterpreter(Main());
    EXPECT_EQ(OperationLines(), (std::vector<std::string>{"2"})) << wait.name;
  }
}

TEST_F(RunLoopTest, AMessageIsSteppedPastAndWaitedFor) {
  harness_->StartMain(ScriptBuilder().Add(101).Add(kVariableOperation, Probe(1)).Build());
  harness_->StepFrame();
  EXPECT_EQ(Main().line, 1);
  EXPECT_EQ(Main().waitWindow, 1);
  harness_->StepFrame();
  EXPECT_TRUE(OperationLines().empty());
  Main().waitWindow = 0;  // as the window's close does
  harness_->StepFrame();
  EXPECT_EQ(OperationLines(), (std::vector<std::string>{"1"}));
}

TEST_F(RunLoopTest, ANegativeWaitSetsNone) {
  // A negative count leaves no wait, so the probe runs in the same frame.
  harness_->StartMain(ScriptBuilder().Add(kWait, {-4}).Add(kVariableOperation, Probe(1)).Build());
  harness_->StepFrame();
  EXPECT_EQ(OperationLines(), (std::vector<std::string>{"1"}));
}

TEST_F(RunLoopTest, ARunawayFrameIsReportedWithItsTimeAndPausesThreeFrames) {
  // elapsedMs is set against the limit shown in the report, 16 ms at step 1 and 32 ms at step 2;
  // 40 ms exceeds both, and 16 ms at step 1 gives an empty timing line.
  struct Case {
    int32_t step;
    int elapsedMs;
    std::string timing;
  };
  const Case cases[] = {
      {1, 40, "1フレームの処理時間が 40 msになっています、1フレームの処理はなるべく16ms以下にしてください"},
      {2, 40, "1フレームの処理時間が 40 msになっています、1フレームの処理はなるべく32ms以下にしてください"},
      {1, 16, ""},
  };
  for (const Case& c : cases) {
    Make(HarnessGameOptions());
    // The frozen clock keeps GetTimeUs fixed, so frameStartTime sits exactly elapsedMs before now.
    platform::TestClockFreeze();
    harness_->SetFrameStep(c.step);
    harness_->StartMain(ScriptBuilder().Add(kVariableOperation, Probe(0)).Build());
    harness_->scene.timing.frameStartTime =
        static_cast<int64_t>(GetTimeUs()) - int64_t{c.elapsedMs} * 1000;
    // With the counter already at kFrameCommandLimit, the next command trips the runaway check
    // before the probe runs.
    gSystemState.FrameCommandCounter = kFrameCommandLimit;
    RunEventInterpreter(Main());
    ASSERT_EQ(harness_->Reports().size(), 1u);
    EXPECT_EQ(harness_->Reports()[0],
              (LoggedCall{"ShowErrorWindow",
                          {"1",
                           "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります",
                           c.timing, "<processing point>"}}));
    // The report flushed the save store, which shows as the emptied write-back list.
    EXPECT_TRUE(gSaveStore.writeBack.empty());
    // The counter started again from the pass that found it.
    EXPECT_EQ(gSystemState.FrameCommandCounter, 0);
    // The pause is three frames less the step taken by the current frame: 2 left at step 1, 1 at
    // step 2.
    EXPECT_EQ(Main().waitFrames, 3 - c.step);
    EXPECT_TRUE(OperationLines().empty());
  }
  // Frame step 1: the rest of the pause takes two more frames.
  Make(HarnessGameOptions());
  harness_->StartMain(ScriptBuilder().Add(kVariableOperation, Probe(0)).Build());
  gSystemState.FrameCommandCounter = kFrameCommandLimit;
  RunEventInterpreter(Main());
  // Two frames finish the remaining pause of 2, and the probe runs only on the frame after.
  harness_->RunFrames(2);
  EXPECT_TRUE(OperationLines().empty());
  harness_->StepFrame();
  EXPECT_EQ(OperationLines(), (std::vector<std::string>{"0"}));
}

// Reserved common event 1 runs first (probe 0), then the map event (0, 1), then the auto-start
// common (0, 1, 2), giving the expected log.
TEST_F(RunLoopTest, EventsStartReservedFirstThenMapEventsThenAutoStartCommons) {
  InterpreterHarness::GiveCommon(1, ScriptBuilder().Add(kVariableOperation, Probe(0)).Build());
  Game_Event& guard = harness_->GiveEvent(
      0, ScriptBuilder().Add(kVariableOperation, Probe(0)).Add(kVariableOperation, Probe(1)).Build());
  guard.StartRequested = 1;
  const int16_t facing = guard.Direction;
  ASSERT_NE(facing, 0);
  CommonEvent autoStart;
  autoStart.id = 1;
  autoStart.trigger = 0x21;  // auto-start while normal variable 0 = 0
  autoStart.conditionVariable = 2000000;
  autoStart.commands = ScriptBuilder().Add(kVariableOperation, Probe(0)).Add(kVariableOperation, Probe(1))
                           .Add(kVariableOperation, Probe(2)).Add(kWait, {1}).Build();
  Main().autoStartCommons = {autoStart};
  gSystemState.nextEvent = 1;

  harness_->StepFrame();
  // All three ran in one frame, each from line 0 of its own list.
  EXPECT_EQ(OperationLines(), (std::vector<std::string>{"0", "0", "1", "0", "1", "2"}));
  // The reservation is consumed once it starts.
  EXPECT_EQ(gSystemState.nextEvent, -1);
  EXPECT_EQ(guard.StartRequested, 0);
  // The guard turned to the player when it started and back when it ended.
  EXPECT_EQ(guard.DirectionBeforeTurn, facing);
  EXPECT_EQ(guard.TurnedToPlayer, 0);
  EXPECT_EQ(guard.Direction, facing);
  // The auto-start common runs again every time the interpreter is idle;
  // a condition that fails stops it.
  ClearProbeLog();
  harness_->StepFrame();
  EXPECT_EQ(OperationLines().size(), 3u);
  // Setting the condition variable to 1 makes the auto-start condition fail.
  gVariables.SetNumberVariable(2000000, 1, nullptr);
  ClearProbeLog();
  harness_->StepFrame();
  EXPECT_TRUE(OperationLines().empty());
}

TEST_F(RunLoopTest, AReservationBeyondTheLastCommonEventIsNone) {
  // An index equal to the size is one past the last common event; it is cleared to -1 and the main
  // interpreter stays idle.
  gSystemState.nextEvent = static_cast<int32_t>(gCommonEvents.size());
  harness_->StepFrame();
  EXPECT_EQ(gSystemState.nextEvent, -1);
  EXPECT_EQ(Main().commandList, nullptr);
}

TEST_F(RunLoopTest, AnAutorunEventStartsAgainAfterItEnds) {
  Game_Event& guard = harness_->GiveEvent(0, ScriptBuilder().Add(kVariableOperation, Probe(0))
                                                 .Add(kWait, {1}).Build(), 1);
  guard.StartRequested = 1;
  // Three frames give three runs of probe 0, and StartRequested stays set, so the event keeps
  // restarting.
  harness_->RunFrames(3);
  // Frame 0 runs to the wait; frame 1 ends the list and starts it again.
  EXPECT_EQ(OperationLines(), (std::vector<std::string>{"0", "0", "0"}));
  EXPECT_EQ(guard.StartRequested, 1);
  // An autorun event never turns to the player.
  EXPECT_TRUE(LoggedCallsNamed("TurnTowardPlayer").empty());
}

TEST_F(RunLoopTest, AStartedEventGetsItsDirectionBackAtItsEnd) {
  Game_Event& guard = harness_->GiveEvent(0, ScriptBuilder().Add(kVariableOperation, Probe(0)).Build());
  guard.StartRequested = 1;
  guard.Direction = 4;
  // Starting the event records its direction before the turn and marks it turned.
  Main().StartNextEvent();
  EXPECT_EQ(guard.TurnedToPlayer, 1);
  EXPECT_EQ(guard.DirectionBeforeTurn, 4);
  guard.Direction = 8;  // as the turn toward the player left it
  const int32_t guardId = guard.Id;

  // A child at depth 1 that ends leaves the event alone.
  EventInterpreter child;
  child.isMain = 1;
  child.callDepth = 1;
  child.eventId = guardId;
  child.EndEventProcessing();
  EXPECT_EQ(guard.Direction, 8);
  EXPECT_EQ(child.eventId, guardId);

  // The main interpreter ends the event this frame and restores the recorded direction 4.
  harness_->StepFrame();
  EXPECT_EQ(guard.Direction, 4);
  EXPECT_EQ(guard.TurnedToPlayer, 0);
  EXPECT_EQ(Main().eventId, -1);
  EXPECT_EQ(Main().line, 0);  // -1 after the end, then the loop moved on

  // A fixed direction stays.
  guard.StartRequested = 1;
  // With DirectionFix set, the end leaves whatever direction the event has, here 6.
  guard.DirectionFix = 1;
  Main().StartNextEvent();
  guard.Direction = 6;
  harness_->StepFrame();
  EXPECT_EQ(guard.Direction, 6);
}

TEST_F(RunLoopTest, AFinishedChildHandsItsReturnValueBack) {
  // Source slot 3 of common event 2 is a number, slot 5 a text.
  for (const int32_t source : {15000203, 15000205}) {
    Make(HarnessGameOptions());
    InterpreterHarness::GiveCommon(2, ScriptBuilder().Build());
    // ResetVariableStore also clears the probe texts, so they are prepared again after the sources
    // are set.
    gVariables.ResetVariableStore();
    gVariables.SetNumberVariable(15000203, 77, nullptr);
    gVariables.SetStringVariable(15000205, nullptr, "back");
    PrepareProbes();
    harness_->StartMain(ScriptBuilder().Add(kVariableOperation, Probe(0)).Build());
    // The child runs an empty command list, so it ends on its first pass; the parent then copies
    // returnSource into returnTarget and clears both.
    EventInterpreter& child = Main().children.emplace_back();
    ResetEventInterpreter(child);
    child.commonId = 2;
    child.commandList = &gCommonEvents[2].commands;
    child.line = 0;
    Main().returnSource = source;
    Main().returnTarget = source == 15000203 ? kNumber1 : kText1;
    harness_->StepFrame();
    EXPECT_TRUE(Main().children.empty());
    EXPECT_EQ(Main().returnTarget, 0);
    EXPECT_EQ(Main().returnSource, 0);
    if (source == 15000203) {
      EXPECT_EQ(InterpreterHarness::Number(kNumber1), 77);
    } else {
      EXPECT_EQ(InterpreterHarness::Text(kText1), "back");
    }
    // The caller went on in the same frame.
    EXPECT_EQ(OperationLines(), (std::vector<std::string>{"0"}));
  }
}

class TextEntryTest : public RunLoopTest {
 protected:
  // An entry a test leaves open is marked open game-wide.
  void TearDown() override {
    RunLoopTest::TearDown();
    gSystemState.interpreterValue = 0;
  }
  // Sets up entry handle 7 owned by the main interpreter, targeting kText1 and prefilled with "A",
  // and marks both interpreterValue fields open.
  void OpenEntry(int32_t escapeIgnored) {
    EventInterpreter& main = Main();
    main.textEntryHandle = 7;
    main.ownsTextEntry = true;
    main.textEntryTarget = kText1;
    main.textEntryMaxLength = 10;
    main.textEntryText = "A";
    main.escapeIgnored = escapeIgnored;
    gSystemState.interpreterValue = 1;
    gScreenState.interpreterValue = 1;
  }
};

TEST_F(TextEntryTest, AConfirmedEntryAppendsTheTypedTextWithBackslashesEscaped) {
  OpenEntry(0);
  // Key state 1 for handle 7 means the entry was confirmed, so its text is escaped and appended to
  // the prefilled "A".
  harness_->graphics.keyInputStates[7] = 1;
  harness_->graphics.keyInputTexts[7] = "b\x01\\c";
  harness_->StepFrame();
  EXPECT_EQ(InterpreterHarness::Text(kText1), std::string("Ab\x01\x02\x01" "c"));
  EXPECT_EQ(Main().textEntryHandle, 0);
  EXPECT_EQ(gScreenState.interpreterValue, 0);
  EXPECT_EQ(gSystemState.interpreterValue, 0);
}

TEST_F(TextEntryTest, AnOpenEntryHoldsTheInterpreter) {
  OpenEntry(0);
  // Key state 0 means the entry is still open, so the probe after it must wait.
  harness_->graphics.keyInputStates[7] = 0;
  harness_->StartMain(ScriptBuilder().Add(kVariableOperation, Probe(0)).Build());
  Main().textEntryHandle = 7;
  harness_->StepFrame();
  EXPECT_TRUE(OperationLines().empty());
  EXPECT_EQ(Main().textEntryHandle, 7);
  // Enter ends it without asking the entry.
  harness_->input[1].enterHeld = 1;
  harness_->graphics.keyInputTexts[7] = "x";
  harness_->StepFrame();
  EXPECT_EQ(InterpreterHarness::Text(kText1), "Ax");
  EXPECT_EQ(OperationLines(), (std::vector<std::string>{"0"}));
}

TEST_F(TextEntryTest, EscapeCancelsAnEntryThatIgnoresItOnlyInOldData) {
  // At dataVersion 202 Escape cancels the entry even with escapeIgnored set; at 203 the entry
  // stays open.
  for (const int16_t version : {202, 203}) {
    FixtureGameOptions options = HarnessGameOptions();
    options.dataVersion = version;
    Make(options);
    OpenEntry(1);
    harness_->graphics.keyInputStates[7] = 0;
    harness_->input[0].escapePressed = 1;
    harness_->StepFrame();
    if (version == 202) {
      EXPECT_EQ(Main().textEntryHandle, 0);
      EXPECT_EQ(InterpreterHarness::Text(kText1), "A");
      // A cancel leaves the screen value at -1, while a confirm leaves it at 0.
      EXPECT_EQ(gScreenState.interpreterValue, -1);
      EXPECT_EQ(Main().escapeIgnored, 0);
      // No entry stays marked open, so the next one can open.
      EXPECT_EQ(gSystemState.interpreterValue, 0);
    } else {
      EXPECT_EQ(Main().textEntryHandle, 7);
      EXPECT_EQ(gScreenState.interpreterValue, 1);
    }
  }
}

// The event id 12 and common id -1 given to StartMain reappear in the report as "Ev12 Common-1".
TEST_F(RunLoopTest, ADatabaseErrorIsReportedAfterTheBatchWithItsLine) {
  // 1002 ends the first batch after line 1; the error is reported there.
  harness_->StartMain(ScriptBuilder().Add(kVariableOperation, Probe(0)).Add(1002).Add(kVariableOperation, Probe(2))
                          .Build(), 12, -1);
  DBReadErrorFlag = 1;
  harness_->StepFrame();
  ASSERT_EQ(harness_->Reports().size(), 1u);
  EXPECT_EQ(harness_->Reports()[0],
            (LoggedCall{"ShowErrorWindow",
                        {"1", "Ev12 Common-1 Line1 DBの存在しない部分を読みに行こうとしました", "", ""}}));
  EXPECT_EQ(DBReadErrorFlag, 0);
  EXPECT_EQ(OperationLines(), (std::vector<std::string>{"0", "2"}));
}

TEST_F(RunLoopTest, ParallelCommonEventsRestartOnTheNextFrame) {
  InterpreterHarness::GiveCommon(1, ScriptBuilder().Add(kVariableOperation, Probe(0)).Build(), 0x03);
  // A runner with one default interpreter; the loop starts common event 1 in it, and it restarts
  // each frame after ending.
  CommonEventRunner& runner = gMapState.parallelCommonEvents.emplace_back();
  runner.commonEventId = 1;
  runner.interpreters.emplace_back();
  harness_->RunFrames(2);
  EXPECT_EQ(OperationLines(), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(runner.interpreters[0].commonId, 1);
}

TEST_F(RunLoopTest, TheDemosParallelEventRunsOnThroughAPlainFadeOfATransfer) {
  // The demo's autopilot, a parallel common event, sets its variable, waits
  // 15 frames, presses confirm and starts again. The main interpreter sets a
  // 60-frame fade (command 160, with or without its option) and moves the
  // player (command 130) with transition kind 0 (none), 1 or 2.
  constexpr int32_t kFadeFrames = 60;
  constexpr int kWatchedFrames = 50;
  // The variable the autopilot sets to 1 each time it starts.
  const int32_t piloted = 2000000 + demo_scenes::kPiloted;
  struct Case {
    const char* name;
    int32_t option;
    int32_t kind;
    bool held;
  };
  const Case cases[] = {
      {"no transition", 0, 0, false},
      {"a plain fade", 0, 1, false},
      {"a fade with its option", 1, 1, true},
      {"a fade with a capture request", 0, 2, true},
  };
  struct Restore {
    // The destructor resets gSystemState even when an ASSERT leaves the test early.
    ~Restore() { gSystemState = SystemState(); }
  } restore;
  std::vector<int> runs;
  for (const Case& c : cases) {
    gSystemState = SystemState();
    FixtureGameOptions options = HarnessGameOptions();
    options.commonEvents = DemoCommonEvents(true);
    Make(options);
    ASSERT_EQ(gMapState.parallelCommonEvents.size(), 1u);
    // Free play: neither the title nor the tour starts by itself.
    gVariables.SetNumberVariable(2000000 + demo_scenes::kStage, 2, nullptr);
    harness_->StartMain(ScriptBuilder()
                            .Add(160, {-1, kFadeFrames | c.option << 16})
                            .Add(130, {-1, 3, 4, 0, c.kind << 4})
                            .Build());
    // The frame's counters and draw pass carry the transition.
    harness_->frameEndHook = [] {
      SystemState& system = gSystemState;
      // Both counters are derived from one decrement and clamped at -10, then the transition is
      // drawn, standing in for the frame's own end.
      system.transitionCounter = std::max(system.transitionCounter - 1, -10);
      system.transitionFramesLeft = std::max(system.transitionCounter - 1, -10);
      DrawTransition(system);
    };
    int ran = 0;
    for (int frame = 0; frame < kWatchedFrames; ++frame) {
      // Clearing the variable each frame makes ran count the frames in which the autopilot
      // started.
      gVariables.SetNumberVariable(piloted, 0, nullptr);
      harness_->StepFrame();
      if (InterpreterHarness::Number(piloted) == 1) ++ran;
      if (c.kind != 0) {
        ASSERT_EQ(gSystemState.transitionActive, 1) << c.name << " frame " << frame;
      }
    }
    EXPECT_EQ(gSystemState.transferPending, 0) << c.name << ": transferred";
    runs.push_back(ran);
    if (c.held) {
      EXPECT_EQ(ran, 0) << c.name;
      // It goes on once the transition has ended.
      harness_->RunFrames(2 * kFadeFrames);
      EXPECT_EQ(gSystemState.transitionActive, 0) << c.name;
      gVariables.SetNumberVariable(piloted, 0, nullptr);
      harness_->RunFrames(20);
      EXPECT_EQ(InterpreterHarness::Number(piloted), 1) << c.name;
    }
    harness_->frameEndHook = nullptr;
  }
  // During a plain fade it runs exactly as without a transition: a start
  // every 16 frames (the assignment, 15 frames of waiting, the key and the
  // end).
  EXPECT_EQ(runs[0], 4);
  EXPECT_EQ(runs[1], runs[0]);
}

TEST_F(RunLoopTest, NothingRunsInTheFrameAfterALoad) {
  // Common event 0 is three no-ops: linked, the first jumps over the others.
  FixtureGameOptions options = HarnessGameOptions();
  // One common event with trigger 0: three no-ops and an end.
  options.commonEvents.resize(1);
  options.commonEvents[0].trigger = 0;
  CommandContent noOp;
  noOp.arguments = {103};
  CommandContent end;
  end.arguments = {kCommandListEnd};
  options.commonEvents[0].commands = {noOp, noOp, noOp, end};
  Make(options);
  harness_->StartMain(ScriptBuilder().Add(kVariableOperation, Probe(0)).Build());
  // Set just after a load, the run skips all commands.
  SaveJustLoaded = true;
  RunEventInterpreter(Main());
  EXPECT_TRUE(OperationLines().empty());
  // The frame start takes the replaced state: the main interpreter is idle.
  gSystemState.StopFrameFlag = 1;
  harness_->StepFrame();
  // The frame start clears the flag, leaves the main interpreter idle and prepares common event 0:
  // code 103000 and a jump to 2.
  EXPECT_FALSE(SaveJustLoaded);
  EXPECT_EQ(Main().commandList, nullptr);
  ASSERT_EQ(gCommonEvents[0].commands.size(), 4u);
  EXPECT_EQ(gCommonEvents[0].commands[0].Code(), 103000);
  EXPECT_EQ(gCommonEvents[0].commands[0].jumps, (std::vector<int32_t>{2}));
  EXPECT_TRUE(OperationLines().empty());
}

TEST_F(RunLoopTest, ReportsAreDroppedWhileTheStateIsReplaced) {
  // With StopFrameFlag set, the report is dropped and no flush runs, so the write-back list keeps
  // its one entry.
  gSystemState.StopFrameFlag = 1;
  Main().ObsoleteVoiceCommand();
  EXPECT_TRUE(harness_->Reports().empty());
  EXPECT_EQ(gSaveStore.writeBack.size(), 1u);
}

}  // namespace
