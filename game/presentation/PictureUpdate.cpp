/*
 * Advances one picture slot by one frame. UpdatePictureSlot steps, in a fixed order, the slot's
 * delay queue, the typing of a string picture, the effect timers, any pending movie settings, the
 * movie's position and play state, and the countdown of its transition or erase. The delay queue
 * is two parallel lists in the slot. Each delayInts entry holds a countdown at [0], an operation
 * code at [1] and the operation's arguments after them. The delayStrings entry at the same index
 * holds the picture name and a debug log line. Timed effects are fixed int arrays in the slot,
 * each read by index in its own step function.
 */
#include "game/presentation/PictureUpdate.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "game/presentation/GraphicsPort.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureMoves.h"
#include "game/presentation/PictureShow.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/PictureSteps.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/DebugLog.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

// Ints an entry of each operation code holds, countdown and code included.
size_t EntrySize(int32_t code) {
  // Each size is one more than the highest index RunDelayedOperation reads for that code: a string
  // show reads up to v[13], so 14; a free-transform show reads up to v[21], so 22. Zero marks an
  // unknown code.
  switch (code) {
    case kDelayedFileShow:
    case kDelayedShapeShow: return 16;
    case kDelayedStringShow: return 14;
    case kDelayedMove: return 13;
    case kDelayedErase: return 4;
    case kDelayedFreeTransformShow: return 22;
    case kDelayedPartialMove: return 19;
    default: return 0;
  }
}

// Runs a due entry with delay 0; an unknown code, or an entry too short for
// its code, does nothing.
void RunDelayedOperation(PictureSlot& slot, const std::vector<int32_t>& v,
                         const std::string& name) {
  const int32_t code = v[1];
  const size_t size = EntrySize(code);
  // This one test guards every indexed read below, since each case reads only indices under its
  // size.
  if (size == 0 || v.size() < size) return;
  switch (code) {
    case kDelayedFileShow:
    case kDelayedShapeShow:
      // File and shape shows share this call and pass the entry's own code on, so the callee can
      // tell them apart.
      LoadPictureImageOrShape(slot, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                              v[12], v[13], v[14], 0, v[15], code, name);
      break;
    case kDelayedStringShow:
      LoadStringPicture(slot, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                        0, v[13], name);
      break;
    case kDelayedMove:
      MovePicture(slot, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], 0, v[12]);
      break;
    case kDelayedErase: ErasePicture(slot, v[2], 0, v[3]); break;
    case kDelayedFreeTransformShow:
      LoadPictureFreeTransform(slot, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                               v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20], 0,
                               v[21], kDelayedFreeTransformShow, name);
      break;
    case kDelayedPartialMove:
      MovePicturePartial(slot, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                         v[13], v[14], v[15], v[16], v[17], 0, v[18]);
      break;
    default: break;
  }
}

// Counts the queue down; due entries run in queue order and leave it.
void RunDelayQueue(PictureSlot& slot) {
  // The step is read once per pass, so every waiting entry drops by the same amount in this frame.
  const int32_t step = PictureFrameStep();
  size_t i = 0;
  while (i < slot.delayInts.size()) {
    std::vector<int32_t>& entry = slot.delayInts[i];
    // An entry is due when it is empty or its countdown is at most 0. The count-down and the run
    // happen in different frames: a countdown of 3 with a step of 2 becomes 1, then -1, and the
    // entry runs in the third frame. A countdown of 0 runs at once.
    if (!entry.empty() && entry[0] > 0) {
      // The subtraction is done in 64 bits and brought back to int32 through ClampToInt32.
      entry[0] = ClampToInt32(int64_t{entry[0]} - step);
      ++i;
      continue;
    }
    // The operation may change the slot's lists: it works on copies.
    const std::vector<int32_t> ints = entry;
    std::vector<std::string> strings;
    // delayStrings may be shorter than delayInts: with no string entry the operation gets an empty
    // name and nothing is logged. An empty or one-int entry is removed without running.
    if (i < slot.delayStrings.size()) strings = slot.delayStrings[i];
    if (ints.size() >= 2) RunDelayedOperation(slot, ints, strings.empty() ? "" : strings[0]);
    // The second string goes to the debug log only when TestPlayFlag is set, DebugLogWindowOpen is
    // at least 1 and the text is not empty.
    if (TestPlayFlag != 0 && DebugLogWindowOpen >= 1 && strings.size() >= 2 &&
        !strings[1].empty()) {
      AppendDebugLogLine(strings[1]);
    }
    // i is not advanced after a removal, so the entry that slides into place is looked at next.
    // The loop rereads the size each time, so entries the operation appended are also visited in
    // this pass; the bound checks hold if the lists became shorter.
    if (i < slot.delayInts.size()) {
      slot.delayInts.erase(slot.delayInts.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (i < slot.delayStrings.size()) {
      slot.delayStrings.erase(slot.delayStrings.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// One frame of a timed effect's frames-left counter.
void CountDown(int32_t& framesLeft) {
  if (framesLeft > 0) --framesLeft;
}

// Counts down a start-and-target pair's frames left; at 0 the start takes the
// target. True when the counter ran down in this frame.
bool CountDownTo(int32_t& framesLeft) {
  // A counter already at 0 or below reports false, so the run-down is reported in one frame only,
  // when 1 becomes 0.
  if (framesLeft <= 0) return false;
  --framesLeft;
  return framesLeft == 0;
}

// shake[2] is the number of steps left, shake[3] the interval and shake[4] the frames to the next
// step. Each time those frames reach 0 the count drops by one and the frames reload to twice the
// interval, so an interval of 3 spends 6 frames on each step. A count of 0 or below leaves the
// counter alone.
void StepShake(std::array<int32_t, 5>& shake) {
  int32_t& count = shake[2];
  const int32_t interval = shake[3];
  int32_t& counter = shake[4];
  if (count <= 0) return;
  counter = ClampToInt32(int64_t{counter} - 1);
  if (counter > 0) return;
  // A count of 100000 or more swings for ever, alternating between two values.
  if (count >= 100000) {
    // 100000 becomes 100001 and back again, so the count never falls below 100000.
    count += count % 2 == 0 ? 1 : -1;
  } else {
    --count;
  }
  counter = ClampToInt32(int64_t{interval} * 2);
}

// a[0] and a[1] are the first and last pattern, a[2] the frames to the next step, a[3] the
// interval, a[4] the mode and a[5] the current pattern. An interval of 0 or below stops the
// animation. Mode 0 plays once and is the only mode here that writes slot.targetPattern; mode 1
// loops; modes 2 and -2 swing back and forth.
void StepPatternAnimation(PictureSlot& slot) {
  std::array<int32_t, 6>& a = slot.patternAnimation;
  const int32_t first = a[0];
  const int32_t last = a[1];
  int32_t& countdown = a[2];
  int32_t& interval = a[3];
  int32_t& mode = a[4];
  int32_t& current = a[5];
  if (interval <= 0) return;
  countdown = ClampToInt32(int64_t{countdown} - 1);
  // Only a countdown that reaches exactly 0 takes a step.
  if (countdown != 0) return;
  const int64_t span = int64_t{last} - first;
  // sign is +1, -1, or 0 when first equals last: first 5 and last 2 give a span of -3 and a sign
  // of -1, so the patterns run 5, 4, 3, 2.
  const auto sign = static_cast<int32_t>(span / std::max<int64_t>(1, std::abs(span)));
  auto forward = [&] { current = ClampToInt32(int64_t{current} + sign); };
  auto back = [&] { current = ClampToInt32(int64_t{current} - sign); };
  switch (mode) {
    case 0:
      if (current == last) {
        // Clearing the interval makes the check above stop all later steps.
        interval = 0;
      } else {
        countdown = interval;
        forward();
        slot.targetPattern = current;
      }
      break;
    case 1:
      countdown = interval;
      if (current == last) {
        // The loop jumps from last straight back to first.
        current = first;
      } else {
        forward();
      }
      break;
    case 2:
      countdown = interval;
      if (current == last) {
        // At an end the mode flips and the pattern moves off it in the same step, so each end is
        // shown for one interval only.
        mode = -2;
        back();
      } else {
        forward();
      }
      break;
    case -2:
      countdown = interval;
      if (current == first) {
        mode = 2;
        forward();
      } else {
        back();
      }
      break;
    default: break;
  }
}

// Effects 11 and 12: a pair of offsets gliding to their targets; the effect
// stays active until it has run out at its resting targets.
void StepGlide(std::array<int32_t, 6>& glide, uint8_t& active, int32_t rest) {
  active = 1;
  int32_t& framesLeft = glide[5];
  if (framesLeft < 1) {
    if (glide[0] == rest && glide[2] == rest) active = 0;
    return;
  }
  // glide[5] is the frames left; when it reaches 0 the starts glide[1] and glide[3] take the
  // targets glide[0] and glide[2].
  if (--framesLeft == 0) {
    glide[1] = glide[0];
    glide[3] = glide[2];
  }
}

// These timers drop by one each frame, not by the frame step that the delay queue and the
// transition use.
void StepEffectTimers(PictureSlot& slot) {
  CountDown(slot.effect0[2]);
  CountDown(slot.effect17[2]);
  CountDown(slot.tintEffect[3]);
  CountDown(slot.effect2[5]);
  StepShake(slot.effect3);
  std::array<int32_t, 8>& pointZoom = slot.effect4;
  // When the point zoom's counter reaches 0, each start at an odd index takes the target just
  // before it.
  if (CountDownTo(pointZoom[7])) {
    pointZoom[1] = pointZoom[0];
    pointZoom[3] = pointZoom[2];
    pointZoom[5] = pointZoom[4];
  }
  std::array<int32_t, 4>& blink = slot.effect5And6;
  if (blink[1] > 0) {
    // blink[2] is a phase that wraps at the period: blink[1] frames, or twice that when blink[3]
    // is 0. blink[1] of 5 with blink[3] of 0 runs the phase from 0 to 9.
    const int64_t period = blink[3] == 0 ? int64_t{blink[1]} * 2 : blink[1];
    blink[2] = static_cast<int32_t>((int64_t{blink[2]} + 1) % period);
  }
  std::array<int32_t, 5>& pulse = slot.effect7;
  if (pulse[3] > 0) {
    pulse[2] = ClampToInt32(int64_t{pulse[2]} - 1);
    // pulse[2] runs from twice pulse[3] down to -pulse[4] and then reloads: pulse[3] of 10 and
    // pulse[4] of 5 count 20 down to -5, then start at 20 again.
    if (pulse[2] <= -int64_t{pulse[4]}) pulse[2] = ClampToInt32(int64_t{pulse[3]} * 2);
  }
  StepPatternAnimation(slot);
  StepGlide(slot.effect11, slot.effect11Active, 0);
  StepGlide(slot.effect12, slot.effect12Active, 100);
  slot.effect13And14Active = 1;
  for (std::array<int32_t, 4>* offset : {&slot.effect13, &slot.effect14}) {
    // Each offset's start [1] takes its target [0] when its counter [3] reaches 0.
    if (CountDownTo((*offset)[3])) (*offset)[1] = (*offset)[0];
  }
  // Both effects go inactive together, only once both counters have stopped and both targets are
  // 0.
  if (slot.effect13[3] == 0 && slot.effect14[3] == 0 && slot.effect13[0] == 0 &&
      slot.effect14[0] == 0) {
    slot.effect13And14Active = 0;
  }
}

// The stored position, speed, volume and play state go to the movie once.
void ApplyMovieSettings(PictureSlot& slot) {
  // A movieApply of 1 marks settings still to send. Clearing it first keeps them from being sent
  // again next frame.
  if (slot.movieApply != 1) return;
  slot.movieApply = 0;
  GraphicsPort& port = Graphics();
  port.SeekGraphMovie(slot.graph, slot.moviePosition);
  // The speed is in hundredths, so 100 plays at 1.0. The volume passed next is the slot's volume
  // scaled by the BGM volume in percent: 50 and 80 give 40 before MovieLibraryVolume.
  port.SetGraphMoviePlaySpeed(slot.graph, slot.movieSpeed * 0.01);
  // Saves and effects can hold any volume: the cube stays within range.
  port.SetGraphMovieVolume(
      MovieLibraryVolume(int64_t{slot.movieVolume} * gScreenState.bgmVolume / 100), slot.graph);
  if (slot.moviePlaying == 1) {
    port.PlayGraphMovie(slot.graph, 1, 0);
  } else {
    port.PauseGraphMovie(slot.graph, 0);
  }
}

// Follows the movie's position and play state; a looping movie that has just
// stopped starts again at once.
void TrackMovie(PictureSlot& slot) {
  // A movie of 0 means there is nothing to follow.
  if (slot.movie == 0) return;
  GraphicsPort& port = Graphics();
  const int32_t wasPlaying = slot.moviePlaying;
  slot.moviePosition = port.GetGraphMoviePosition(slot.graph);
  slot.moviePlaying = port.GetGraphMovieState(slot.graph);
  // Only a change from playing to stopped seen in this frame restarts a looping movie. One that
  // was already stopped, such as one paused by ApplyMovieSettings, stays stopped.
  if (slot.movieLoop == 1 && wasPlaying == 1 && slot.moviePlaying == 0) {
    port.SeekGraphMovie(slot.graph, 0);
    slot.moviePosition = 0;
    port.PlayGraphMovie(slot.graph, 1, 0);
    slot.moviePlaying = 1;
  }
}

// framesLeft drops by the frame step. With eraseAtEnd set, the erase is finished as soon as the
// count is 0 or below. Otherwise the count stops at -1, so 3 with a step of 2 goes 1, -1, -1.
void CountDownTransition(PictureSlot& slot) {
  const int32_t left = ClampToInt32(int64_t{slot.framesLeft} - PictureFrameStep());
  if (slot.eraseAtEnd != 0) {
    slot.framesLeft = left;
    if (left <= 0) FinishPictureErase(slot);
  } else {
    slot.framesLeft = std::max(-1, left);
  }
}

}  // namespace

// The delay queue runs first, so whatever a due operation sets in the slot is already there when
// the timers, the movie and the transition step in this frame.
void UpdatePictureSlot(PictureSlot& slot) {
  RunDelayQueue(slot);
  // Typing steps only for string pictures and is told whether confirm is pressed.
  if (slot.stringPicture != 0) slot.textObject.StepTyping(gInputState.confirmPressed != 0);
  StepEffectTimers(slot);
  ApplyMovieSettings(slot);
  TrackMovie(slot);
  CountDownTransition(slot);
}
