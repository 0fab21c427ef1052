#include "game/shell/FrameLoop.h"

#include <algorithm>
#include <array>

#include "Main/Windows/MessagePump.h"
#include "Main/Windows/System.h"
#include "Main/Windows/Thread.h"
#include "Window/Input.h"
#include "game/map/MapScene.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/FrameStep.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Hotkeys.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/MidiLibrary.h"
#include "game/shell/SoundManager.h"

FrameLoopCalls gFrameLoopCalls = {&PumpMessages, &PacedWaitMilliseconds};

namespace {

// How much later than asked a 1 ms sleep may wake, in microseconds. The waits
// sleep while a sleep and this margin fit before the deadline and spin the
// rest, so the deadlines stay as exact as a spin's and the processor is left
// alone meanwhile. The margin tracks the oversleep that nine sleeps in ten
// stay within (up a lot when a sleep wakes later than it, down a little when
// not), so a busy machine keeps a wide one; it starts at, and never passes,
// the 4 ms the library's wait spins. Far from the deadline one long sleep
// stands for the 1 ms ones, as every wake-up costs processor time too; it
// stops a cushion short, as long sleeps wake later than short ones.
constexpr int64_t kMostSleepMarginUs = 4000;
constexpr int64_t kLeastSleepMarginUs = 200;
constexpr int64_t kMarginStepUs = 20;
constexpr int64_t kSleepUs = 1000;
constexpr int64_t kLongSleepCushionUs = 3000;
int64_t gSleepMarginUs = kMostSleepMarginUs;
// Set while the fast path waits: the end of the spin that follows the wait.
// A wait whose own end comes no later need not spin to it, as the loop's spin
// goes on to a later end anyway, pumping.
int64_t gSpinFollowsUntilUs = -1;

bool RoomToSleep(int64_t leftUs) { return leftUs >= kSleepUs + gSleepMarginUs; }

// Sleeps, with leftUs to go to the end: all but the cushion and the margin of
// it in one sleep when that is more than a millisecond, else 1 ms, whose
// lateness moves the margin.
void SleepAndLearn(int64_t leftUs) {
  const int64_t longUs = (leftUs - kLongSleepCushionUs - gSleepMarginUs) / kSleepUs * kSleepUs;
  if (longUs > kSleepUs) {
    ThreadSleepMs(static_cast<int>(longUs / kSleepUs));
    return;
  }
  const uint64_t before = GetTimeUs();
  ThreadSleepMs(1);
  const int64_t oversleep = static_cast<int64_t>(GetTimeUs() - before) - kSleepUs;
  gSleepMarginUs += oversleep > gSleepMarginUs ? 9 * kMarginStepUs : -kMarginStepUs;
  gSleepMarginUs = std::clamp(gSleepMarginUs, kLeastSleepMarginUs, kMostSleepMarginUs);
}

// The fast path from this measured rate on: whole-millisecond waits, then a
// spin on the microsecond clock to a 60-frames-a-second pace.
constexpr int32_t kFastPathRate = 54;
constexpr int64_t kFastFrameUs = 16650;
constexpr int32_t kFastWaitMs = 16;
constexpr int32_t kReplayFastMs = 5;
constexpr int32_t kReplayFastestMs = 1;
constexpr int32_t kHalfSecondMs = 500;
constexpr int32_t kSecondMs = 1000;
constexpr int32_t kClockMask = 0x7FFFFFFF;

struct FrameRateCount {
  bool started = false;
  int32_t frames = 0;
  std::array<int32_t, 2> halves{};
  int32_t index = 0;
  int32_t halfStart = 0;
  int32_t secondStart = 0;
};
FrameRateCount gRate;

bool PumpEnded() { return gFrameLoopCalls.pump() != 0; }

void ShiftDurations(FrameTiming& timing, int32_t newest) {
  timing.lastDurations[2] = timing.lastDurations[1];
  timing.lastDurations[1] = timing.lastDurations[0];
  timing.lastDurations[0] = newest;
}

void CloseWindows(SceneRoot& root) {
  root.messageWindow.CloseMessageWindow();
  root.choiceWindow.CloseChoiceWindow();
}

// The entry: timing from the frame rate, and the hat trusted only when it
// reads centred now.
void StartLoop(SceneRoot& root) {
  FrameTiming& timing = root.timing;
  timing.drawSum = 0;
  // What an earlier run drew is not presented again.
  timing.drewLast = false;
  timing.lastTick = GetTimeMs();
  RebuildSceneSprites(root);
  const int32_t framesPerTick = RuntimeSettings.FramesPerTick;
  timing.frameStep = framesPerTick;
  timing.frameTime = timing.normalFrameTime = static_cast<int32_t>(framesPerTick * 16.6 + 0.5);
  timing.threeFrameWindow = static_cast<int32_t>(framesPerTick * 16.6 * 3 + 0.5);
  timing.lastDurations.fill(timing.frameTime);
  gFrameLoopCalls.pump();
  gInputState.hatTrusted = 1;
  gFrameLoopCalls.pump();
  PadDirectInputState pad{};
  Graphics().GetPadDirectInputState(1, &pad);
  if (pad.pov[0] != -1) gInputState.hatTrusted = 0;
}

struct SlowPath {
  int32_t skipCount = 0;
  int32_t lateSum = 0;
};

// False when the pump reported the end during the spin.
bool PaceFast(FrameTiming& timing, int32_t now, SlowPath& slow) {
  ShiftDurations(timing, ElapsedMs(now, timing.lastTick));
  slow.lateSum = 0;
  gSpinFollowsUntilUs = timing.frameStartTime + kFastFrameUs;
  gFrameLoopCalls.wait(
      std::max(0, gSystemState.waitBalance - timing.lastDurations[0] + kFastWaitMs));
  gSpinFollowsUntilUs = -1;
  for (;;) {
    const int64_t left =
        kFastFrameUs - (static_cast<int64_t>(GetTimeUs()) - timing.frameStartTime);
    if (left < 0) break;
    if (PumpEnded()) return false;
    if (RoomToSleep(left)) SleepAndLearn(left);
  }
  gSystemState.waitBalance = 0;
  timing.drawFlag = timing.drawSum >= 1.0f;
  return true;
}

void PaceSlow(FrameTiming& timing, int32_t now, SlowPath& slow) {
  const int32_t sinceLast = ElapsedMs(now, timing.lastTick);
  const int32_t late = sinceLast - timing.frameTime;
  slow.lateSum = timing.drewLast ? slow.lateSum + std::max(0, late) : late;
  ShiftDurations(timing, sinceLast);
  if (slow.lateSum > 0) {
    // Behind: at most one frame in a row goes undrawn.
    if (++slow.skipCount >= 2) {
      timing.drawFlag = timing.drawSum >= 1.0f;
      slow.skipCount = 0;
      slow.lateSum = 0;
    }
    return;
  }
  if (timing.drewLast) {
    const std::array<int32_t, 3>& last = timing.lastDurations;
    const int32_t wait = std::max(0, timing.threeFrameWindow - (last[0] + last[1] + last[2]));
    gFrameLoopCalls.wait(wait);
    timing.lastDurations[0] += wait;
    gSystemState.waitBalance -= wait;
  }
  slow.skipCount = 0;
  timing.drawFlag = timing.drawSum >= 1.0f;
}

// Leaving play: the windows closed and everything silent for the restart.
void StopPlay(SceneRoot& root) {
  CloseWindows(root);
  StopMidiPlayback();
  gSoundManager.StopSoundEffects(0);
  gSoundManager.FreeUnusedSounds(1);
}

void NextFrameTime(FrameTiming& timing) {
  const InputState& input = gInputState;
  timing.frameTime = timing.normalFrameTime;
  if (!ReplayPlaying) return;
  if (input.liveConfirmHeld != 0) {
    timing.frameTime = input.liveSubHeld != 0 ? kReplayFastestMs : kReplayFastMs;
  }
  if (input.liveCancelHeld != 0) ReplayFinished = true;
}

}  // namespace

int32_t ElapsedMs(int32_t now, int32_t then) { return (now - then) & kClockMask; }

int PacedWaitMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return 0;
  const uint64_t start = GetPerfCount();
  const uint64_t deadline = start + MsToPerfCount(static_cast<uint64_t>(milliseconds));
  const bool spinFollows =
      gSpinFollowsUntilUs >= 0 &&
      static_cast<int64_t>(GetTimeUs()) + milliseconds * int64_t{1000} <= gSpinFollowsUntilUs;
  for (;;) {
    const uint64_t now = GetPerfCount();
    if (now >= deadline) return 0;
    const auto left = static_cast<int64_t>(PerfCountToUs(deadline - now));
    if (!RoomToSleep(left)) break;
    if (PumpEnded()) return 0;
    SleepAndLearn(left);
  }
  if (spinFollows) return 0;
  while (GetPerfCount() < deadline) {
  }
  return 0;
}

int64_t SleepMarginUs() { return gSleepMarginUs; }
void ForgetSleepMargin() { gSleepMarginUs = kMostSleepMarginUs; }

void RunFrameLoop(SceneRoot& root) {
  FrameTiming& timing = root.timing;
  StartLoop(root);
  SlowPath slow;
  for (;;) {
    if (PumpEnded()) return;
    timing.drawFlag = false;
    timing.drawSum += gScreenState.DrawRate;
    const int32_t now = GetTimeMs();
    if (gScreenState.frameRateValue >= kFastPathRate) {
      if (!PaceFast(timing, now, slow)) return;
    } else {
      PaceSlow(timing, now, slow);
    }
    timing.lastTick = GetTimeMs();
    timing.frameStartTime = static_cast<int64_t>(GetTimeUs());
    if (timing.drewLast) Graphics().FlipScreen();

    gSystemState.FrameCommandCounter = 0;
    PollInput(gInputState);
    if (ReplayPlaying && ReplayFinished) {
      ReplayPlaying = false;
      ReplayFinished = false;
      gSystemState.SceneMode = 0;
      CloseWindows(root);
      return;
    }
    std::array<int64_t, 5>& history = gSystemState.updateTimeHistory;
    std::copy_backward(history.begin(), history.end() - 1, history.end());
    history[0] = static_cast<int64_t>(GetTimeUs());
    StepFrame(root);
    if (gSystemState.SceneMode == -1) return;
    HandleHotkeys(false);
    CountFrameRate(true);
    if (gSystemState.SceneMode != 1) {
      StopPlay(root);
      return;
    }
    NextFrameTime(timing);
  }
}

int32_t CountFrameRate(bool count) {
  const int32_t now = GetTimeMs();
  if (!gRate.started) {
    gRate.started = true;
    gRate.halfStart = gRate.secondStart = now;
  }
  if (count) {
    ++gRate.frames;
    if (ElapsedMs(now, gRate.halfStart) >= kHalfSecondMs) {
      gRate.halves[static_cast<size_t>(gRate.index)] = gRate.frames;
      gRate.index = (gRate.index + 1) % 2;
      gRate.frames = 0;
      gRate.halfStart = now;
    }
  }
  const int32_t sinceSecond = ElapsedMs(now, gRate.secondStart);
  if (sinceSecond >= kSecondMs) {
    const int32_t seconds = sinceSecond / kSecondMs;
    gScreenState.valueA += seconds;
    gRate.secondStart = (gRate.secondStart + seconds * kSecondMs) & kClockMask;
  }
  gSystemState.secondStart = gRate.secondStart;
  gScreenState.valueB = ElapsedMs(now, gRate.secondStart);
  gScreenState.frameRateValue = gRate.halves[0] + gRate.halves[1];
  return gScreenState.frameRateValue;
}

void ForgetFrameRateCount() { gRate = FrameRateCount(); }

void SetSpeedMode(int32_t mode) {
  mode = std::clamp(mode, 0, 2);
  gScreenState.speedMode = mode;
  FrameSkip = mode;
  gScreenState.DrawRate = mode == 0 ? 1.0f : mode == 1 ? 0.5f : 0.25f;
}
