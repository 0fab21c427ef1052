// One character's passage and motion on gMapState: the step test against
// tiles, events and the player, placing, screen coordinates with looping and
// the jump arc, and the per-frame update that glides and animates it.
#include "game/map/CharacterMotion.h"

#include <algorithm>
#include <cstdlib>

#include "game/data/BasicInfo.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

std::array<int32_t, kAnimWaitCount> AnimWaitTable{0, 6, 10, 16, 24, 60, 84};

namespace {

constexpr std::array<int32_t, kAnimWaitCount> kAnimWaits{0, 6, 10, 16, 24, 60, 84};
bool animWaitsAdjusted = false;

// Swing counts from here on never run out.
constexpr int32_t kEndlessSwings = 100000;

int32_t FramesPerTick() { return RuntimeSettings.FramesPerTick; }
int32_t TileSize() { return RuntimeSettings.TileSize; }
int32_t PatternCount() { return gBasicInfo.SettingByte(kAnimationPatternSlot); }

// Speeds and animation frequencies come from routes, pages and saves; they
// index seven-entry tables only inside them.
int32_t TableIndex(int32_t value) { return std::clamp(value, 0, kAnimWaitCount - 1); }

// Quarter pixels per frame-time unit at the speed: the party's table for the
// player and its followers, the events' for everyone else.
int32_t MoveStep(bool party, int32_t speed) {
  const int first = party ? kFirstMoveStepSlot : kSecondMoveStepSlot;
  return gBasicInfo.shortSettings[first + 2 * TableIndex(speed)];
}

// The remainder with the sign of the value; a map without cells has none.
int32_t Remainder(int64_t value, int64_t size) {
  return size > 0 ? static_cast<int32_t>(value % size) : 0;
}

// Quarter pixels to pixels, rounded up.
int32_t QuarterToPixel(int32_t quarters) {
  return quarters >= 0 ? static_cast<int32_t>((int64_t{quarters} + 3) / 4) : quarters / 4;
}

// The value raised by whole periods until it is at least `floor`.
int32_t RaiseTo(int32_t value, int32_t floor, int32_t period) {
  if (value >= floor || period <= 0) return value;
  const int64_t periods = (int64_t{floor} - value + period - 1) / period;
  return static_cast<int32_t>(value + periods * period);
}

int32_t ScreenWidth() { return RuntimeSettings.WindowWidth / std::max(1, RuntimeSettings.ScreenScale); }

// Between the loading of a save with a screen y offset and the next tile pass,
// the rows above the tile window are part of the screen.
int32_t VerticalMargin() {
  if (gScreenState.screenYOffset < 1) return 0;
  return std::min<int64_t>(0, (int64_t{gSystemState.tileWindow[1]} + 1) * TileSize() * 4);
}

// The value moved by step toward target and not past it.
int32_t Approach(int32_t value, int32_t target, int32_t step) {
  const int64_t moved = int64_t{value} + (target > value ? step : -int64_t{step});
  return static_cast<int32_t>(target > value ? std::min<int64_t>(moved, target)
                                             : std::max<int64_t>(moved, target));
}

void AdjustAnimWaitsOnce() {
  if (animWaitsAdjusted) return;
  animWaitsAdjusted = true;
  if (PatternCount() != 5) return;
  for (int i = 1; i <= 4; ++i) AnimWaitTable[i] /= 2;
  AnimWaitTable[5] = AnimWaitTable[5] * 2 / 3;
  AnimWaitTable[6] = AnimWaitTable[6] * 3 / 4;
}

// The wrapped position of a character on the map.
int32_t WrappedPosition(int32_t position, int32_t size) {
  return Remainder(int64_t{position} + size, size);
}

}  // namespace

void ResetAnimWaitTable() {
  AnimWaitTable = kAnimWaits;
  animWaitsAdjusted = false;
}

int32_t StepOffsetX(int32_t direction, int32_t step) {
  switch (direction) {
    case 3: case 6: case 9: return step;
    case 1: case 4: case 7: return -step;
    default: return 0;
  }
}

int32_t StepOffsetY(int32_t direction, int32_t step) {
  switch (direction) {
    case 1: case 2: case 3: return step;
    case 7: case 8: case 9: return -step;
    default: return 0;
  }
}

bool HasCharacterGraphic(const Game_Character& character) {
  return !character.GraphicName.empty() || character.TileGraphic != -1;
}

bool MapState::IsTileFreeOfEvents(int32_t x, int32_t y) const {
  const int32_t columns = 2 * GetMapWidth();
  const int32_t rows = 2 * GetMapHeight();
  for (const Game_Event& event : events) {
    const int32_t e = WrappedPosition(event.Y, rows);
    const bool vertical = e == Remainder(y, rows) || (event.ExtendedHitbox && e == y - 1);
    const int32_t m = WrappedPosition(event.X, columns);
    const bool horizontal = m == Remainder(int64_t{x} - 1 + columns, columns) || m == x;
    if (vertical && horizontal && !event.PassThrough && HasCharacterGraphic(event)) return false;
  }
  return true;
}

bool Game_Character::CanStep(int32_t x, int32_t y, int32_t direction) const {
  const MapState& map = gMapState;
  const int32_t columns = 2 * map.GetMapWidth();
  const int32_t rows = 2 * map.GetMapHeight();
  if (columns <= 0 || rows <= 0) return false;
  const bool party = IsPlayer || IsFollower;
  for (int round = 0;; ++round) {
    int32_t tx = x + StepOffsetX(direction, StepSize);
    int32_t ty = y + StepOffsetY(direction, StepSize);
    if (!map.loopX && (tx < 0 || tx >= columns - 1)) return false;
    const int32_t lowestRow = ExtendedHitbox ? -1 : 0;
    if (!map.loopY && (ty < lowestRow || ty >= rows - 1)) return false;
    if (map.loopX) tx = WrappedPosition(tx, columns);
    if (map.loopY) ty = WrappedPosition(ty, rows);

    if (!PassThrough) {
      if (!map.CanPassTile(x, y, direction, 0, StepSize, ExtendedHitbox) ||
          !map.CanPassTile(tx, ty, 10 - direction, 0, StepSize, ExtendedHitbox)) {
        return false;
      }
      const int32_t rowBelow = Remainder(int64_t{ty} + 1, rows);
      const int32_t rowAbove = Remainder(int64_t{ty} - 1, rows);
      const int32_t left = Remainder(int64_t{tx} - 1 + columns, columns);
      const int32_t right = Remainder(int64_t{tx} + 1, columns);
      for (const Game_Event& event : map.events) {
        const int32_t e = WrappedPosition(event.Y, rows);
        const bool vertical =
            event.ExtendedHitbox
                ? e == ty || e == rowBelow || (StepSize == 2 && ExtendedHitbox && e == rowAbove)
                : e == Remainder(ty, rows);
        if (event.Id == Id) continue;
        const int32_t m = WrappedPosition(event.X, columns);
        const bool horizontal = m == left || m == tx || m == right;
        if (!vertical || !horizontal || event.PassThrough) continue;
        // The player and its followers walk through events that show nothing.
        if (!party || HasCharacterGraphic(event)) return false;
      }
      if (!IsPlayer) {
        const Game_Player& player = gPlayer;
        const int32_t p = WrappedPosition(player.Y, rows);
        const bool vertical =
            p == ty || (player.ExtendedHitbox &&
                        Remainder(int64_t{player.Y} + rows - 1, rows) == ty);
        const int32_t q = WrappedPosition(player.X, columns);
        const bool horizontal = q == right || q == Remainder(tx, columns) || q == left;
        // A character without any graphic is not stopped by the player.
        if (vertical && horizontal && !player.PassThrough && HasCharacterGraphic(*this)) {
          return false;
        }
      }
    }
    // A taller hitbox at half steps must also fit one row higher.
    if (round == 0 && StepSize == 1 && ExtendedHitbox) {
      --y;
      continue;
    }
    return true;
  }
}

void Game_Character::TransferTo(int32_t x, int32_t y, int32_t unit) {
  const MapState& map = gMapState;
  const int32_t width = map.GetMapWidth();
  const int32_t height = map.GetMapHeight();
  const bool halfTiles = unit != 0;
  const int32_t perTile = halfTiles ? 2 : 1;
  // A negative place on an axis that does not loop is as far off the map as
  // one beyond it; a looping axis wraps it later.
  if (x / perTile >= width || y / perTile >= height || (!map.loopX && x < 0) ||
      (!map.loopY && y < 0)) {
    ShowErrorWindow(
        true,
        FormatText(LookupMessage(u"エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
                   Id, x, y, map.mapId),
        FormatText(LookupMessage(u"強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"),
                   width - 1, height - 1),
        MakeProcessingPointText());
    x = std::min(x, (width - 1) * perTile);
    y = std::min(y, (height - 1) * perTile);
    if (!map.loopX) x = std::max(x, 0);
    if (!map.loopY) y = std::max(y, 0);
  }
  X = Remainder(x, 2 * int64_t{width}) * (halfTiles ? 1 : 2);
  Y = Remainder(y, 2 * int64_t{height}) * (halfTiles ? 1 : 2);
  PixelOffsetX = PixelOffsetY = 0;
  FacingTimer = 0;
  FineX = X * TileSize() * 2;
  FineY = Y * TileSize() * 2;
}

int32_t Game_Character::ScreenX(bool wrap) const {
  const MapState& map = gMapState;
  const int32_t tile = TileSize();
  int32_t sx = QuarterToPixel(FineX - map.scrollX) + tile / 2;
  if (map.loopX) {
    const int32_t mapWidth = map.GetMapWidth() * tile;
    if (wrap) sx = RaiseTo(sx, 0, mapWidth);
    const int32_t screenWidth = ScreenWidth();
    if (sx > screenWidth + std::max((mapWidth - screenWidth) / 2, 0)) sx -= mapWidth;
  }
  return sx + ShiftX;
}

int32_t Game_Character::ScreenY(bool wrap) const {
  const MapState& map = gMapState;
  const int32_t tile = TileSize();
  const int32_t distance = JumpCounter - JumpPeak;
  const int32_t b = distance < 0 ? -distance : distance;
  // 10, 5, 4 and 3 for the tile sizes 16, 32, 40 and 48.
  const int32_t arcDivisor = tile >= 1 && tile <= 160 ? 160 / tile : 1;
  const int32_t arc = (b * b - JumpPeak * JumpPeak) * 3 / arcDivisor;
  int32_t sy = arc + QuarterToPixel(FineY - map.scrollY) - Height + tile;
  if (map.loopY) {
    const int32_t mapHeight = map.GetMapHeight() * tile;
    const int32_t margin = VerticalMargin();
    if (wrap) sy = RaiseTo(sy, margin, mapHeight);
    if (sy > mapHeight) sy -= mapHeight;
    if (sy <= margin) sy += mapHeight;
  }
  return sy + ShiftY;
}

int32_t Game_Character::ScreenBaseY() const {
  const MapState& map = gMapState;
  const int32_t tile = TileSize();
  int32_t sy = QuarterToPixel(FineY - map.scrollY) + tile;
  if (map.loopY) {
    const int32_t mapHeight = map.GetMapHeight() * tile;
    const int32_t margin = VerticalMargin();
    sy = RaiseTo(sy, margin, mapHeight);
    if (sy > mapHeight - map.scrollY / 4) sy -= mapHeight;
    if (sy <= margin) sy += mapHeight;
    if (sy > mapHeight) sy -= mapHeight;
  }
  return sy + ShiftY;
}

void Game_Character::UpdateMotion() {
  AdjustAnimWaitsOnce();
  const int32_t frames = FramesPerTick();
  const int32_t tile = TileSize();

  if (JumpCounter > 0) {
    // The jump closes on the resting position linearly and lands at 0.
    JumpCounter = std::max(0, JumpCounter - frames);
    const int64_t left = JumpCounter;
    FineX = static_cast<int32_t>((FineX * left + (int64_t{X} * tile + 2 * PixelOffsetX) * 2) /
                                 (left + 1));
    FineY = static_cast<int32_t>((FineY * left + (int64_t{Y} * tile + 2 * PixelOffsetY) * 2) /
                                 (left + 1));
  } else if (UpdateMovingFlag() || Shifting) {
    AdvanceTowardTarget();
  } else {
    if (AnimMode == 1 && WalkAnim) {
      AnimCounter += frames;
    } else if (StepAnim) {
      AnimCounter += 0.75 * frames;
    } else if (Pattern != StandingPattern) {
      // Brings the pattern back to standing.
      AnimCounter += frames;
    }
    if (!StillCountStop || StillCountForce) StillFrames += frames;
  }

  if (Countdown > 0) --Countdown;

  if (CycleLength > 0) {
    if (CycleMode == 0) {
      CyclePhase = static_cast<int32_t>((int64_t{CyclePhase} + 1) % (2 * int64_t{CycleLength}));
    } else if (CycleMode == 1) {
      CyclePhase = static_cast<int32_t>((int64_t{CyclePhase} + 1) % CycleLength);
    }
  }

  if (ShakeSwings > 0) {
    // A swing is a triangle from rest to the peak and back over 2h frames; a
    // half period below 1 would divide by zero and counts as 1.
    const int32_t half = std::max(1, ShakeHalfPeriod);
    const int32_t counter = ShakeCounter;
    const int32_t sign = (ShakeSwings & 1) != 0 ? 1 : -1;
    auto amplitude = [&](int32_t peak) {
      return counter >= half ? peak - (counter - half) * peak / half : peak * counter / half;
    };
    ShiftX = sign * amplitude(ShakeAmplitudeX);
    ShiftY = sign * amplitude(ShakeAmplitudeY);
    if (--ShakeCounter <= 0) {
      // Endless counts alternate between two values.
      if (ShakeSwings >= kEndlessSwings && ShakeSwings % 2 == 0) ShakeSwings += 2;
      --ShakeSwings;
      ShakeCounter = 2 * half;
    }
  }
  if (ShakeSwings <= 0) ShiftX = ShiftY = 0;

  if (EffectFramesLeft > 0) --EffectFramesLeft;

  if (AnimCounter > AnimWaitTable[TableIndex(AnimFrequency)]) {
    const int patterns = PatternCount();
    if (!StepAnim && StillFrames > frames && AnimMode == 0) {
      Pattern = StandingPattern;
      AnimStep = 0;
    } else if (gBasicInfo.SettingByte(kCharacterAnimationSlot) != 0) {
      if (patterns > 0) {
        AnimStep = static_cast<int16_t>((AnimStep + 1) % patterns);
        Pattern = static_cast<int16_t>((AnimBase + AnimStep) % patterns);
      }
    } else if (patterns == 3) {
      AnimStep = static_cast<int16_t>((AnimStep + 1) % 4);
      Pattern = static_cast<int16_t>(AnimStep < 2 ? AnimBase + AnimStep : AnimBase - AnimStep + 2);
    } else if (patterns == 5) {
      AnimStep = static_cast<int16_t>((AnimStep + 1) % 8);
      Pattern = static_cast<int16_t>(AnimStep < 5 ? AnimBase - std::abs(2 - AnimStep) + 2
                                                  : AnimBase + std::abs(6 - AnimStep) - 2);
    }
    AnimCounter = 0.0;
  }

  if (WaitFrames > 0) {
    WaitFrames -= frames;
  } else if (!IsPlayer && CustomRouteActive) {
    UpdateMoveRoute();
  }

  MovingTwoFramesAgo = WasMoving;
  WasMoving = Moving;
  ShiftDoneXHistory[1] = ShiftDoneXHistory[0];
  ShiftDoneXHistory[0] = ShiftDoneX;
  ShiftDoneYHistory[1] = ShiftDoneYHistory[0];
  ShiftDoneYHistory[0] = ShiftDoneY;
}

void Game_Character::AdvanceTowardTarget() {
  const int32_t frames = FramesPerTick();
  const int32_t tile = TileSize();
  const int32_t speed = MoveStep(IsPlayer || IsFollower, MoveSpeed) * frames;
  const int32_t targetX = X * tile * 2 + 4 * PixelOffsetX;
  const int32_t targetY = Y * tile * 2 + 4 * PixelOffsetY;
  // While the other axis still moves, each axis goes at its percentage.
  auto share = [speed](int32_t percent) { return std::max(1, speed * percent / 100); };
  const int32_t shareX = share(gScreenState.DiagonalSpeedPercent[0]);
  const int32_t shareY = share(gScreenState.DiagonalSpeedPercent[1]);

  if (targetY > FineY) FineY = Approach(FineY, targetY, FineX == targetX ? speed : shareY);
  if (targetX < FineX) FineX = Approach(FineX, targetX, FineY == targetY ? speed : shareX);
  if (targetX > FineX) FineX = Approach(FineX, targetX, FineY == targetY ? speed : shareX);
  if (targetY < FineY) FineY = Approach(FineY, targetY, FineX == targetX ? speed : shareY);

  if (X * tile * 2 < FineX - 4 * PixelOffsetX && Y * tile * 2 == FineY - 4 * PixelOffsetY) {
    SlideOnce = 0;
  }
  if (FineX == targetX && FineY == targetY) StillFrames += frames;
  if (WalkAnim) {
    AnimCounter += frames;
  } else if (StepAnim) {
    AnimCounter += 0.75 * frames;
  }
}
