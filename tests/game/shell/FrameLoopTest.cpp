#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Main/Windows/System.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameMain.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InfoLine.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "game/shell/Replay.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/MidiLibrary.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/SoundManager.h"
#include "platform/Modules.h"
#include "platform/TestClock.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/MidiPlayer.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/fixtures/MidiFileWriter.h"
#include "tests/support/KeptShellGlobals.h"
#include "tests/support/MidiPlayerReset.h"

namespace {

// What the scripted pump does: the frames to run, the time each frame's
// work takes (advanced at the frame's first pump), and what it saw.
struct Script {
  int frames = 1;
  uint32_t workMs = 0;
  uint32_t spinStepMs = 1;  // each pump of the spin
  int forcedRate = -1;      // the measured rate the frame starts with
  SceneRoot* root = nullptr;
  int startPumps = 2;  // the loop's entry pumps twice before its first frame
  int lastFrame = -2;
  std::vector<bool> drewBefore;  // at each frame's start: the previous frame was drawn
  std::vector<int64_t> starts;   // frame start stamps
  std::vector<int> waits;
  int spinPumps = 0;
};
Script gScript;

int ScriptedPump() {
  if (gScript.startPumps > 0) {
    --gScript.startPumps;
    return 0;
  }
  const int frame = gScreenState.frameLoopValue;
  if (frame >= gScript.frames) return -1;
  if (frame != gScript.lastFrame) {
    gScript.lastFrame = frame;
    gScript.drewBefore.push_back(gScript.root->timing.drewLast);
    gScript.starts.push_back(gScript.root->timing.frameStartTime);
    if (gScript.forcedRate >= 0) gScreenState.frameRateValue = gScript.forcedRate;
    platform::TestClockAdvance(gScript.workMs);
  } else {
    ++gScript.spinPumps;
    platform::TestClockAdvance(gScript.spinStepMs);
  }
  return 0;
}

int ScriptedWait(int milliseconds) {
  gScript.waits.push_back(milliseconds);
  if (milliseconds > 0) platform::TestClockAdvance(static_cast<uint32_t>(milliseconds));
  return 0;
}

// A wait that wakes 12 ms early, leaving the spin a long way to go.
int EarlyWait(int milliseconds) {
  gScript.waits.push_back(milliseconds);
  if (milliseconds > 12) platform::TestClockAdvance(static_cast<uint32_t>(milliseconds - 12));
  return 0;
}

class FrameLoopTest : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override {
    platform::TestClockFreeze();
    ForgetSleepMargin();
    ClearRecordedCalls();
    gScript = Script();
    gScript.root = &root;
    gFrameLoopCalls = {&ScriptedPump, &ScriptedWait};
    gSystemState = SystemState();
    gScreenState = ScreenState();
    gInputState = InputState();
    ForgetInputPollHistory();
    ForgetFrameRateCount();
    RuntimeSettings = RuntimeSettingsBlock();
    ReplayPlaying = false;
    ReplayFinished = false;
    gSystemState.SceneMode = 1;
    // A map is in place: the frames here pace, they do not transfer.
    gMapState.mapId = 0;
  }
  void TearDown() override {
    gMapState.mapId = -1;
    gFrameLoopCalls = {nullptr, nullptr};
    gSystemState = SystemState();
    gScreenState = ScreenState();
    gInputState = InputState();
    ReplayPlaying = false;
    ReplayFinished = false;
    platform::TestClockSetSleepAdvances(false);
    platform::TestClockSetStepPerRead(0);
    platform::TestClockRelease();
    ForgetSleepMargin();
  }

  // Runs frames until the script's count; the frames are numbered from 0.
  void Run(int frames) {
    gScript.frames = frames - 1;
    gScript.startPumps = 2;
    gScript.lastFrame = -2;
    // The frame counter numbers the script's frames.
    gScreenState.frameLoopValue = -1;
    RunFrameLoop(root);
  }

  std::vector<bool> Drawn() const {
    std::vector<bool> drawn(gScript.drewBefore.begin() + 1, gScript.drewBefore.end());
    drawn.push_back(root.timing.drewLast);
    return drawn;
  }

  RecordingGraphics graphics;
  SceneRoot root;
};

TEST_F(FrameLoopTest, FrameTimeAndWindowFollowTheFrameRate) {
  struct Case {
    int rateByte;
    int32_t frameTime, window;
  };
  const Case cases[] = {{60, 17, 50}, {30, 33, 100}, {20, 50, 149}, {45, 17, 50}, {0, 996, 2988}};
  for (const Case& c : cases) {
    SetUp();
    RuntimeSettings.FramesPerTick = FramesPerTickFor(c.rateByte);
    Run(1);
    EXPECT_EQ(root.timing.normalFrameTime, c.frameTime) << c.rateByte;
    EXPECT_EQ(root.timing.threeFrameWindow, c.window) << c.rateByte;
    EXPECT_EQ(root.timing.frameStep, RuntimeSettings.FramesPerTick);
  }
}

TEST_F(FrameLoopTest, TheFastPathWaitsThenSpinsTo16650Microseconds) {
  gScript.forcedRate = 60;
  gScript.workMs = 1;
  gSystemState.waitBalance = 3;
  Run(4);
  // The first wait uses the balance; the stamp of the scene root starts at 0.
  ASSERT_GE(gScript.waits.size(), 3u);
  EXPECT_EQ(gScript.waits[0], 3 - 1 + 16);
  EXPECT_EQ(gScript.waits[1], 16 - 1);
  EXPECT_EQ(gScript.waits[2], 16 - 1);
  EXPECT_EQ(gSystemState.waitBalance, 0);
  // 1 ms of work, 15 ms of wait, then one 1 ms spin step passes 16.65 ms.
  for (size_t frame = 2; frame < gScript.starts.size(); ++frame) {
    EXPECT_EQ(gScript.starts[frame] - gScript.starts[frame - 1], 17000) << frame;
  }
  EXPECT_EQ(gScript.spinPumps, 3);
}

TEST_F(FrameLoopTest, TheFastPathSleepsWhileItsSpinHasFarToGoAndStartsFramesAsBefore) {
  // The spin pumps of frames whose wait wakes early, with sleeps that move the
  // frozen clock by their time, or that let it stand, so that all of the time
  // passes in pumps, as in a spin that never sleeps.
  auto spinPumps = [&](bool sleepsAdvance) {
    SetUp();
    platform::TestClockSetSleepAdvances(sleepsAdvance);
    gFrameLoopCalls.wait = &EarlyWait;
    gScript.forcedRate = 60;
    gScript.workMs = 1;
    Run(5);
    EXPECT_GE(gScript.starts.size(), 4u);
    for (size_t frame = 2; frame < gScript.starts.size(); ++frame) {
      EXPECT_EQ(gScript.starts[frame] - gScript.starts[frame - 1], 17000) << frame;
    }
    return gScript.spinPumps;
  };
  const int spinning = spinPumps(false);
  const int sleeping = spinPumps(true);
  EXPECT_LT(sleeping, spinning);
  // Sleeps that wake on time narrow the margin.
  EXPECT_LT(SleepMarginUs(), 4000);
}

// The paced wait on a clock that moves 1 ms at every reading: it never ends
// before its time, pumps while it sleeps, and stops when the pump reports the end.
TEST_F(FrameLoopTest, ThePacedWaitEndsOnTimeAndPumpsWhileItSleeps) {
  platform::TestClockSetSleepAdvances(true);
  platform::TestClockSetStepPerRead(1);
  static int pumps;
  static int pumpsBeforeEnd;
  gFrameLoopCalls.pump = [] { return ++pumps > pumpsBeforeEnd ? -1 : 0; };
  for (int endAfter : {1000, 1}) {
    pumps = 0;
    pumpsBeforeEnd = endAfter;
    const uint64_t start = GetPerfCount();
    EXPECT_EQ(PacedWaitMilliseconds(30), 0);
    const uint64_t waited = PerfCountToUs(GetPerfCount() - start);
    if (endAfter == 1) {
      EXPECT_EQ(pumps, 2);
      EXPECT_LT(waited, 30000u);
    } else {
      EXPECT_GE(waited, 30000u);
      EXPECT_LE(waited, 34000u);
      EXPECT_GE(pumps, 2);
    }
  }
  pumps = 0;
  EXPECT_EQ(PacedWaitMilliseconds(0), 0);
  EXPECT_EQ(PacedWaitMilliseconds(-5), 0);
  EXPECT_EQ(pumps, 0);
}

TEST_F(FrameLoopTest, LateFramesInTheSlowPathDrawEverySecondFrame) {
  gScript.workMs = 40;
  Run(7);
  EXPECT_EQ(Drawn(), (std::vector<bool>{false, true, false, true, false, true, false}));
  EXPECT_TRUE(gScript.waits.empty());
  // Only drawn frames are presented, at the start of the next frame.
  EXPECT_EQ(graphics.flips, 3);
}

TEST_F(FrameLoopTest, OnTimeFramesAreSmoothedToTheThreeFrameWindow) {
  gScript.workMs = 5;
  Run(7);
  EXPECT_EQ(gScript.waits, (std::vector<int>{23, 12, 0, 23, 12, 0}));
  EXPECT_EQ(gSystemState.waitBalance, -70);
  EXPECT_EQ(Drawn(), std::vector<bool>(7, true));
}

TEST_F(FrameLoopTest, SpeedModesDrawEverySecondAndEveryFourthFrame) {
  for (int mode : {1, 2}) {
    SetUp();
    SetSpeedMode(mode);
    gScript.workMs = 5;
    Run(8);
    const std::vector<bool> drawn = Drawn();
    for (size_t frame = 0; frame < drawn.size(); ++frame) {
      EXPECT_EQ(drawn[frame], (frame + 1) % (mode == 1 ? 2 : 4) == 0) << mode << " " << frame;
    }
    const int drawnFrames = static_cast<int>(std::count(drawn.begin(), drawn.end(), true));
    EXPECT_EQ(graphics.flips, drawnFrames - (drawn.back() ? 1 : 0)) << mode;
    EXPECT_EQ(std::count(graphics.lines.begin(), graphics.lines.end(), "ClearDrawTargetRect(null)"),
              drawnFrames);
    graphics.flips = 0;
    graphics.ClearLines();
    ClearRecordedCalls();
  }
}

TEST_F(FrameLoopTest, AReplayRunsFasterWhileConfirmIsHeldAndCancelEndsIt) {
  ReplayPlaying = true;
  gReplay = ReplayRecorder();
  gReplay.Append(200, 0);
  struct Case {
    std::vector<int> keys;
    int32_t frameTime;
  };
  const Case cases[] = {{{}, 17}, {{0x1C}, 5}, {{0x1C, 0x2A}, 1}};
  for (const Case& c : cases) {
    graphics.keyStates.fill(0);
    for (int key : c.keys) graphics.keyStates[static_cast<size_t>(key)] = 1;
    Run(2);
    EXPECT_EQ(root.timing.frameTime, c.frameTime);
    EXPECT_TRUE(ReplayPlaying);
  }
  graphics.keyStates.fill(0);
  graphics.keyStates[0x01] = 1;  // Esc: cancel
  Run(3);
  EXPECT_FALSE(ReplayPlaying);
  EXPECT_FALSE(ReplayFinished);
  EXPECT_EQ(gSystemState.SceneMode, 0);
}

TEST_F(FrameLoopTest, LeavingPlayClosesTheWindowsAndSilencesEverything) {
  constexpr size_t kF8 = 0x42;
  graphics.keyStates[kF8] = 1;  // the hotkeys of the frame turn the rate line on
  InfoLineMode = 0;
  // A MIDI song playing through the outside library, a queued effect of
  // group 0 and a sound cached by name.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  platform::SetAudioEnginePaused(true);
  platform::SetModulePresence("GuruGuruSMF4.dll", [](const std::string&) { return true; });
  const int savedMidiUsable = MidiUsable;
  MidiUsable = 1;
  ASSERT_EQ(LoadMidiLibrary(), 0);
  platform::MidiPlayer* player = platform::MidiPlayer::Get();
  ASSERT_NE(player, nullptr);
  const std::vector<uint8_t> song = HeldNoteMidiSong(192);
  ASSERT_TRUE(player->AddSong(1, song.data(), song.size()));
  auto setSounds = [&] {
    ASSERT_TRUE(player->Play(1, 0, true, 0));
    gSoundManager.effectQueue.handles = {0};
    gSoundManager.effectQueue.delays = {-1};
    gSoundManager.effectQueue.groups = {0};
    SoundNameCache()[1]["Data/e.wav"] = 0;
  };
  setSounds();
  root.messageWindow.open = true;
  gSystemState.SceneMode = 0;  // as a command of this frame would
  Run(5);
  EXPECT_FALSE(root.messageWindow.open);
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_TRUE(gSoundManager.effectQueue.handles.empty());
  EXPECT_TRUE(SoundNameCache()[1].empty());
  EXPECT_EQ(InfoLineMode, 1);

  // Quitting leaves at once, without the hotkeys.
  SetUp();
  ClearRecordedCalls();
  InfoLineMode = 0;
  setSounds();
  gSystemState.SceneMode = -1;
  Run(5);
  EXPECT_EQ(InfoLineMode, 0);
  EXPECT_TRUE(player->IsPlaying());
  ResetMidiPlayer(player);
  gSoundManager = SoundManager();
  ForgetMidiLibrary();
  platform::ResetModuleOverrides();
  platform::ResetAudioEngineSwitches();
  MidiUsable = savedMidiUsable;
}

TEST_F(FrameLoopTest, AHatThatIsNotCentredAtTheStartIsNotTrusted) {
  graphics.padConnected = true;
  graphics.padState.pov[0] = 9000;
  gInputState.hatTrusted = 1;
  Run(1);
  EXPECT_EQ(gInputState.hatTrusted, 0);
  EXPECT_EQ(gInputState.rightHeld, 0);
}

TEST_F(FrameLoopTest, CountFrameRateSumsTheLastTwoHalfSeconds) {
  EXPECT_EQ(CountFrameRate(true), 0);
  platform::TestClockAdvance(499);
  EXPECT_EQ(CountFrameRate(true), 0);
  platform::TestClockAdvance(1);
  EXPECT_EQ(CountFrameRate(true), 3);
  platform::TestClockAdvance(250);
  EXPECT_EQ(CountFrameRate(true), 3);
  platform::TestClockAdvance(250);
  EXPECT_EQ(CountFrameRate(true), 5);
  platform::TestClockAdvance(500);
  EXPECT_EQ(CountFrameRate(false), 5);  // not counted: the half second stays open
  EXPECT_EQ(CountFrameRate(true), 3);
}

TEST_F(FrameLoopTest, PlayTimeAdvancesByWholeSeconds) {
  gScreenState.valueA = 10;
  CountFrameRate(false);
  platform::TestClockAdvance(2500);
  CountFrameRate(false);
  EXPECT_EQ(gScreenState.valueA, 12);
  EXPECT_EQ(gScreenState.valueB, 500);
  platform::TestClockAdvance(600);
  CountFrameRate(false);
  EXPECT_EQ(gScreenState.valueA, 13);
  EXPECT_EQ(gScreenState.valueB, 100);
  EXPECT_EQ(gSystemState.secondStart, (GetTimeMs() - 100) & 0x7FFFFFFF);
}

TEST_F(FrameLoopTest, MillisecondDifferencesSurviveTheClockWrap) {
  EXPECT_EQ(ElapsedMs(5, 0x7FFFFFFB), 10);
  EXPECT_EQ(ElapsedMs(1000, 400), 600);
}

TEST_F(FrameLoopTest, SpeedModesAreClamped) {
  struct Case {
    int32_t mode, stored;
    float drawRate;
  };
  const Case cases[] = {{5, 2, 0.25f}, {-1, 0, 1.0f}, {1, 1, 0.5f}, {2, 2, 0.25f}};
  for (const Case& c : cases) {
    SetSpeedMode(c.mode);
    EXPECT_EQ(gScreenState.speedMode, c.stored);
    EXPECT_EQ(FrameSkip, c.stored);
    EXPECT_EQ(gScreenState.DrawRate, c.drawRate);
  }
  SetSpeedMode(0);
}

}  // namespace
