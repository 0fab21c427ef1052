// The map's per-frame advance and the scroll request: scroll, shake and zoom.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "game/map/MapState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

// Scroll speed that arrives in one frame.
constexpr int32_t kScrollAtOnce = 8;
constexpr double kMostStep = 2000000000.0;
// Shake durations above this never count down.
constexpr int32_t kEndlessShake = 99999;
constexpr int32_t kFrameCounterPeriod = 2400000;

// The fields of one shake axis in MapState::shakeState.
struct ShakeAxis {
  int amplitude, speed, duration, offset, direction;
};
constexpr ShakeAxis kShakeAxes[2] = {{0, 1, 4, 6, 8}, {2, 3, 5, 7, 9}};

int32_t SaturateToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Quarter pixels of the step along one axis.
int32_t ScrollStep(int64_t remaining, double distance, int32_t speed) {
  const int64_t doubleTile = 2 * int64_t{RuntimeSettings.TileSize};
  double base;
  if (speed == kScrollAtOnce) {
    base = static_cast<double>(doubleTile * std::min<int64_t>(remaining, 2000000000 / std::max<int64_t>(1, doubleTile)));
  } else {
    base = std::trunc(std::pow(2.0, speed < kScrollAtOnce ? speed + 1 : speed));
  }
  if (distance <= 0.0) return 1;
  const double step = std::trunc(base * (static_cast<double>(remaining) / distance));
  // Speeds outside 0 to 15 come from game data; hold the step to an int.
  return static_cast<int32_t>(std::clamp(step, 1.0, kMostStep));
}

int32_t GameScreenWidth() { return RuntimeSettings.WindowWidth / std::max(1, RuntimeSettings.ScreenScale); }
int32_t GameScreenHeight() {
  return RuntimeSettings.WindowHeight / std::max(1, RuntimeSettings.ScreenScale);
}

// One axis of the scroll: toward `increase` the position grows up to `most`
// (or freely on a looping map), the other way it falls to 0 (or wraps).
void ScrollAxis(int32_t& position, int32_t direction, int32_t increase, int32_t decrease,
                int32_t& remaining, int32_t step, bool loops, int64_t span, int64_t most) {
  if (remaining <= 0) return;
  const int64_t s = std::clamp<int64_t>(step, -int64_t{remaining}, remaining);
  if (direction == increase) {
    const int64_t p = int64_t{position} + s;
    position = loops ? static_cast<int32_t>(p) : static_cast<int32_t>(std::max<int64_t>(0, std::min(p, most)));
  } else if (direction == decrease) {
    if (loops) {
      const int64_t p = int64_t{position} - s + span;
      position = static_cast<int32_t>(span > 0 ? p % span : p);
    } else {
      position = static_cast<int32_t>(std::max<int64_t>(0, int64_t{position} - s));
    }
  }
  remaining = static_cast<int32_t>(std::max<int64_t>(0, int64_t{remaining} - step));
}

void UpdateShakeAxis(std::array<int32_t, 10>& shake, const ShakeAxis& axis) {
  int32_t& duration = shake[axis.duration];
  int32_t& offset = shake[axis.offset];
  if (duration <= 0 && offset == 0) return;
  const int64_t amplitude = shake[axis.amplitude];
  const int64_t frames = std::max(1, RuntimeSettings.FramesPerTick);
  const int64_t v = int64_t{shake[axis.speed]} * amplitude * shake[axis.direction] * 64 / frames / 10;
  const int64_t moved = int64_t{offset} + v;
  if (duration > 1 || int64_t{offset} * moved > 0) {
    offset = SaturateToInt32(moved);
  } else {
    // The shake ends where the offset would reach or cross zero.
    offset = 0;
  }
  if (offset > amplitude * 128) shake[axis.direction] = -1;
  if (offset < -(amplitude * 128)) shake[axis.direction] = 1;
  if (duration >= 1 && duration <= kEndlessShake) --duration;
}

int32_t Interpolate(int32_t target, int32_t start, int64_t framesLeft, int64_t duration) {
  return SaturateToInt32(target - framesLeft * (int64_t{target} - start) / duration);
}

}  // namespace

void MapState::RequestMapScroll(int32_t dx, int32_t dy, int32_t speed) {
  scrollDirectionX = dx > 0 ? 6 : 4;
  scrollDirectionY = dy > 0 ? 2 : 8;
  const int64_t remainingX = std::llabs(int64_t{dx}), remainingY = std::llabs(int64_t{dy});
  scrollRemainingX = SaturateToInt32(remainingX);
  scrollRemainingY = SaturateToInt32(remainingY);
  const double distance = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  scrollStepX = ScrollStep(remainingX, distance, speed);
  scrollStepY = ScrollStep(remainingY, distance, speed);
}

void MapState::UpdateMapState() {
  gSystemState.FrameCommandCounter = 0;
  if (refreshNeeded) RefreshAllMapEvents();

  const int64_t tile = RuntimeSettings.TileSize;
  const int64_t spanX = int64_t{GetMapWidth()} * tile * 4, spanY = int64_t{GetMapHeight()} * tile * 4;
  ScrollAxis(scrollX, scrollDirectionX, 6, 4, scrollRemainingX, scrollStepX, loopX != 0, spanX,
             spanX - int64_t{GameScreenWidth()} * 4);
  ScrollAxis(scrollY, scrollDirectionY, 2, 8, scrollRemainingY, scrollStepY, loopY != 0, spanY,
             spanY - int64_t{GameScreenHeight()} * 4);

  for (const ShakeAxis& axis : kShakeAxes) UpdateShakeAxis(shakeState, axis);
  shakeOffsetX = static_cast<int32_t>(tile * shakeState[kShakeAxes[0].offset] / 2048);
  shakeOffsetY = static_cast<int32_t>(tile * shakeState[kShakeAxes[1].offset] / 2048);

  if (zoom[kZoomFramesLeft] <= 0) {
    zoom[kZoomCentreX] = zoom[kZoomTargetCentreX];
    zoom[kZoomCentreY] = zoom[kZoomTargetCentreY];
    zoom[kZoomCurrent] = zoom[kZoomTarget];
  } else {
    const int32_t n = --zoom[kZoomFramesLeft];
    if (n <= 0) zoom[kZoomStart] = zoom[kZoomTarget];
    // Both values come from saves: never divide by zero.
    const int64_t duration = std::max(1, zoom[kZoomDuration]);
    zoom[kZoomCentreX] = Interpolate(zoom[kZoomTargetCentreX], zoom[kZoomStartCentreX], n, duration);
    zoom[kZoomCentreY] = Interpolate(zoom[kZoomTargetCentreY], zoom[kZoomStartCentreY], n, duration);
    zoom[kZoomCurrent] = Interpolate(zoom[kZoomTarget], zoom[kZoomStart], n, duration);
  }

  // An event may add or remove events or load a save: the list is read anew.
  for (size_t i = 0; i < events.size(); ++i) {
    events[i].UpdateFrame();
    if (gSystemState.StopFrameFlag != 0) return;
  }
  frameCounter = (frameCounter + 1) % kFrameCounterPeriod;
}
