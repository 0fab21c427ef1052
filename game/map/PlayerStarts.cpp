// The player's starts of map events: at its position, in front of it (and
// across a counter there), and where its step or shift touches.
#include <cstdint>

#include "game/map/Game_Event.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"

namespace {

// Each start below gives up and reports false while the main interpreter holds a command list.
bool MainInterpreterBusy() { return gScreenState.mainInterpreter.commandList != nullptr; }

// The trigger indexes the mask. A negative trigger or one past the mask's end is never admitted.
bool Admits(const TriggerMask& mask, int32_t trigger) {
  return trigger >= 0 && trigger < static_cast<int32_t>(mask.size()) && mask[trigger] != 0;
}

// low <= value <= high, where an event with an extended hitbox also passes
// one row further down.
bool InRows(const Game_Event& event, int64_t low, int64_t high) {
  return event.Y >= low && event.Y <= high + (event.ExtendedHitbox ? 1 : 0);
}

bool InColumns(const Game_Event& event, int64_t low, int64_t high) {
  return event.X >= low && event.X <= high;
}

// The event stands solid at the spot the box describes and can be started.
bool SolidWithin(const Game_Event& event, int64_t top, int64_t bottom, int64_t left,
                 int64_t right) {
  // Events in mid-jump or lying underfoot fail this test. StartEventsUnderfoot checks jumps itself
  // and makes no underfoot test.
  return InRows(event, top, bottom) && InColumns(event, left, right) && event.JumpCounter <= 0 &&
         !event.LiesUnderfoot();
}

// Directions follow the numeric keypad: 2 down, 4 left, 6 right, 8 up. A diagonal such as 9 counts
// for both of its axes.
bool IsDownward(int32_t d) { return d == 1 || d == 2 || d == 3; }
bool IsUpward(int32_t d) { return d == 7 || d == 8 || d == 9; }
bool IsLeftward(int32_t d) { return d == 1 || d == 4 || d == 7; }
bool IsRightward(int32_t d) { return d == 3 || d == 6 || d == 9; }

// The extra row and column a pixel offset across the direction of approach
// adds to the box.
struct OffsetReach {
  int32_t fx = 0, fy = 0;
};

// Facing 4 or 6 with a positive vertical pixel offset reaches one row further down. Facing 2 or 8
// with a positive horizontal offset reaches one column further right. Diagonals add nothing.
OffsetReach ReachOfOffsets(const Game_Character& player, int32_t direction) {
  OffsetReach reach;
  if ((direction == 4 || direction == 6) && player.PixelOffsetY > 0) reach.fy = 1;
  if ((direction == 2 || direction == 8) && player.PixelOffsetX > 0) reach.fx = 1;
  return reach;
}

}  // namespace

bool Game_Player::StartEventsUnderfoot(const TriggerMask& mask) {
  if (MainInterpreterBusy()) return false;
  const int64_t pe = ExtendedHitbox ? 1 : 0;
  bool hit = false;
  for (Game_Event& event : gMapState.events) {
    const int32_t trigger = event.Trigger;
    if (!Admits(mask, trigger)) continue;
    const Game_Event::Extents e = event.ContactExtents();
    // Touch starts reach one column further to each side.
    const int64_t widen = trigger == 4 ? 1 : 0;
    // Example: X 10, horizontal extent 1, trigger 4 gives columns 8 to 12. Rows run from Y less
    // the vertical extent (one further up with an extended hitbox) to Y plus the extent.
    if (InColumns(event, int64_t{X} - e.horizontal - widen, int64_t{X} + e.horizontal + widen) &&
        InRows(event, int64_t{Y} - e.vertical - pe, int64_t{Y} + e.vertical) &&
        event.JumpCounter <= 0) {
      event.RequestStart();
      hit = true;
    }
  }
  return hit;
}

bool Game_Player::StartEventInFront(const TriggerMask& mask) {
  if (MainInterpreterBusy()) return false;
  const MapState& map = gMapState;
  const int32_t d = Direction;
  const int32_t s = StepSize;
  const int64_t pe = ExtendedHitbox ? 1 : 0;

  // The faced spot lies one StepSize along each axis the direction includes. Upward with an
  // extended hitbox always looks two rows up. Example: at (10, 10), s 2, d 9 gives (12, 8).
  int64_t cx = X + (IsRightward(d) ? s : 0) - (IsLeftward(d) ? s : 0);
  int64_t cy = Y;
  if (IsDownward(d)) cy = Y + s;
  if (IsUpward(d)) cy = ExtendedHitbox ? Y - 2 : Y - s;
  // Facing left with a horizontal pixel offset, or facing up with a vertical one, pulls the spot
  // one unit back toward the player.
  if (IsLeftward(d) && PixelOffsetX >= 1) cx += 1;
  if (d >= 7 && PixelOffsetY >= 1) cy += 1;

  // Positions count two per map cell. Looping wraps as follows: with 40 columns, 39 becomes 0, 40
  // becomes 1 and -1 becomes 39.
  const int64_t columns = 2 * int64_t{map.GetMapWidth()}, rows = 2 * int64_t{map.GetMapHeight()};
  if (map.loopX) {
    if (cx >= columns - 1) {
      cx += 1 - columns;
    } else if (cx <= -1) {
      cx += columns;
    }
  }
  if (map.loopY) {
    if (cy >= rows - 1) {
      cy += 1 - rows;
    } else if (cy <= -1) {
      cy += rows;
    }
  }

  // Only facing 4, 5 or 6 lets an extended hitbox reach one row higher.
  const int64_t v = (d == 4 || d == 5 || d == 6) ? pe : 0;
  const OffsetReach reach = ReachOfOffsets(*this, d);
  for (Game_Event& event : gMapState.events) {
    if (!Admits(mask, event.Trigger)) continue;
    const Game_Event::Extents e = event.ContactExtents();
    if (SolidWithin(event, cy - e.vertical - v, cy + e.vertical + reach.fy,
                    cx - e.horizontal - 1, cx + e.horizontal + reach.fx + 1)) {
      event.RequestStart();
      // Only the first matching event in list order is started.
      return true;
    }
  }

  // With no event at the spot, a counter tile there moves the search two units further along the
  // facing.
  if (!map.IsCounterTileAt(static_cast<int32_t>(cx), static_cast<int32_t>(cy))) return false;
  // The event behind the counter answers.
  if (IsRightward(d)) cx += 2;
  if (IsLeftward(d)) cx -= 2;
  if (IsDownward(d)) cy += 2;
  if (IsUpward(d)) cy -= 2;
  for (Game_Event& event : gMapState.events) {
    if (!Admits(mask, event.Trigger)) continue;
    const Game_Event::Extents e = event.ContactExtents();
    // Behind the counter, neither the extended hitbox nor the pixel-offset reach widens the box.
    if (SolidWithin(event, cy - e.vertical, cy + e.vertical, cx - e.horizontal - 1,
                    cx + e.horizontal + 1)) {
      event.RequestStart();
      return true;
    }
  }
  return false;
}

bool Game_Player::StartTouchedEvents(int32_t x, int32_t y, int32_t direction) {
  if (MainInterpreterBusy()) return false;
  const int64_t pe = ExtendedHitbox ? 1 : 0;
  const OffsetReach reach = ReachOfOffsets(*this, direction);
  bool hit = false;
  for (Game_Event& event : gMapState.events) {
    // Only triggers 3 and 4 start here, and every matching event starts, not just the first.
    if (event.Trigger != 3 && event.Trigger != 4) continue;
    const Game_Event::Extents e = event.ContactExtents();
    if (SolidWithin(event, int64_t{y} - e.vertical - pe, int64_t{y} + e.vertical + reach.fy,
                    int64_t{x} - e.horizontal - 1, int64_t{x} + e.horizontal + reach.fx + 1)) {
      event.RequestStart();
      hit = true;
    }
  }
  return hit;
}
