// The moves of one character: straight and diagonal steps with sliding along
// walls, random, toward, away and backward steps, jumps, turns, facing along a
// vector and the pixel shift. Each tests its passage with CanStep and changes
// the half-tile position at once.
#include "game/map/CharacterSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/data/BasicInfo.h"
#include "game/map/CharacterMotion.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

// Facing and stepping away from the player diagonally came with this version.
constexpr int kDiagonalAwayVersion = 220;

int MoveDirections() { return gBasicInfo.SettingByte(kDiagonalMoveSlot); }

int32_t NextRandom() { return RandomGenerator(kRandomNext); }

int64_t Magnitude(int64_t value) { return value < 0 ? -value : value; }

// The distance along one axis, the shortest over a looping edge; ties keep
// the earlier of d, d + 2n, d - 2n.
int32_t ShortestDistance(int32_t distance, int32_t cells, bool loops) {
  if (!loops) return distance;
  int64_t best = distance;
  for (int64_t candidate : {int64_t{distance} + 2 * int64_t{cells}, int64_t{distance} - 2 * int64_t{cells}}) {
    if (Magnitude(candidate) < Magnitude(best)) best = candidate;
  }
  return static_cast<int32_t>(best);
}

struct Distance {
  int32_t dx, dy;
};

Distance DistanceTo(const Game_Character& character, int32_t x, int32_t y) {
  const MapState& map = gMapState;
  return {ShortestDistance(character.X - x, map.GetMapWidth(), map.loopX != 0),
          ShortestDistance(character.Y - y, map.GetMapHeight(), map.loopY != 0)};
}

// Where a character stands for others aiming at it: a pixel offset of a
// quarter tile or more counts as the next half-tile.
Distance DistanceToCharacter(const Game_Character& character, const Game_Character& target) {
  const int32_t quarter = RuntimeSettings.TileSize / 4;
  return DistanceTo(character, target.X + (target.PixelOffsetX >= quarter ? 1 : 0),
                    target.Y + (target.PixelOffsetY >= quarter ? 1 : 0));
}

// Neither distance exceeds three times the other.
bool WithinThreeTimes(const Distance& d) {
  const int64_t ax = Magnitude(d.dx), ay = Magnitude(d.dy);
  return ax <= 3 * ay && ay <= 3 * ax;
}

void Face(Game_Character& character, int32_t direction) {
  if (character.DirectionFix) return;
  character.Direction = static_cast<int16_t>(direction);
  character.StillFrames = 0;
}

// After a step down or right, an offset on that axis that no longer has room
// goes back to the half-tile.
bool ClearOffsetWithoutRoom(Game_Character& character, int32_t direction) {
  int32_t& offset = direction == 2 ? character.PixelOffsetY : character.PixelOffsetX;
  if (offset < 1) return true;
  if (character.CanStep(character.X, character.Y, direction)) return true;
  offset = 0;
  return false;
}

bool StraightStep(Game_Character& character, int32_t direction, bool turnFirst) {
  if (turnFirst) Face(character, direction);
  if (!character.CanStep(character.X, character.Y, direction)) {
    // Only the offsets toward left and up would lead into the wall.
    if (direction == 4) character.PixelOffsetX = 0;
    if (direction == 8) character.PixelOffsetY = 0;
    return false;
  }
  Face(character, direction);
  character.X += StepOffsetX(direction, character.StepSize);
  character.Y += StepOffsetY(direction, character.StepSize);
  character.StillFrames = 0;
  if (character.IsPlayer) character.RecordStep(direction);
  character.LastStepDirection = direction;
  if (direction == 2 || direction == 6) return ClearOffsetWithoutRoom(character, direction);
  return true;
}

// A step along one part of a blocked diagonal, facing as the diagonal does.
void Slide(Game_Character& character, int32_t direction, int32_t facing) {
  if (!character.DirectionFix) character.Direction = static_cast<int16_t>(facing);
  character.X += StepOffsetX(direction, character.StepSize);
  character.Y += StepOffsetY(direction, character.StepSize);
  character.StillFrames = 0;
  character.LastStepDirection = direction;
  if (character.IsPlayer) character.RecordStep(direction);
}

bool DiagonalStep(Game_Character& character, int32_t diagonal, bool turnFirst) {
  const int32_t vertical = diagonal <= 3 ? 2 : 8;
  const int32_t horizontal = diagonal == 1 || diagonal == 7 ? 4 : 6;
  const int32_t step = character.StepSize;
  const int32_t x = character.X, y = character.Y;
  const int32_t facing = DiagonalFacing(character, diagonal);
  if (turnFirst) Face(character, facing);

  if (character.CanStep(x, y, vertical) &&
      character.CanStep(x, y + StepOffsetY(vertical, step), horizontal) &&
      character.CanStep(x, y, horizontal) &&
      character.CanStep(x + StepOffsetX(horizontal, step), y, vertical)) {
    character.LastStepDirection = diagonal;
    if (!character.DirectionFix) character.Direction = static_cast<int16_t>(facing);
    character.X += StepOffsetX(horizontal, step);
    character.Y += StepOffsetY(vertical, step);
    character.StillFrames = 0;
    if (character.IsPlayer) character.RecordStep(diagonal);
    if (horizontal == 6) ClearOffsetWithoutRoom(character, 6);
    if (vertical == 2) ClearOffsetWithoutRoom(character, 2);
    return true;
  }

  if (!character.SlideAlongWalls && !character.SlideOnce) return false;
  // Down-right keeps the other axis's offset after its slides.
  const bool clearsOtherAxis = diagonal != 3;
  auto slideVertically = [&] {
    Slide(character, vertical, facing);
    if (clearsOtherAxis) character.PixelOffsetX = 0;
    if (vertical == 2) ClearOffsetWithoutRoom(character, 2);
    return true;
  };
  // Having slid along the vertical part, the horizontal one is tried first,
  // so the character zig-zags along a wall.
  if (character.LastStepDirection != vertical && character.CanStep(x, y, vertical)) {
    return slideVertically();
  }
  if (character.CanStep(x, y, horizontal)) {
    Slide(character, horizontal, facing);
    if (clearsOtherAxis) character.PixelOffsetY = 0;
    if (horizontal == 6) ClearOffsetWithoutRoom(character, 6);
    return true;
  }
  if (character.CanStep(x, y, vertical)) return slideVertically();
  return false;
}

// One step on an axis: vertical ones toward down when toward is set and the
// distance is not positive.
bool AxisStep(Game_Character& character, StepFunction step, bool vertical, int32_t distance,
              bool toward) {
  const bool notPositive = distance <= 0;
  const int32_t direction = vertical ? (notPositive == toward ? 2 : 8) : (notPositive == toward ? 6 : 4);
  return step(character, direction, true);
}

// Four directions: the longer axis first (vertical on a tie, which a random
// number breaks first), the other when the character did not move.
void StepOnLongerAxis(Game_Character& character, const Distance& d, StepFunction step, bool toward) {
  int64_t ax = Magnitude(d.dx), ay = Magnitude(d.dy);
  if (ax == ay) {
    if (NextRandom() % 2 == 0) {
      ++ax;
    } else {
      ++ay;
    }
  }
  const bool verticalFirst = ay >= ax;
  const int32_t first = verticalFirst ? d.dy : d.dx;
  const int32_t second = verticalFirst ? d.dx : d.dy;
  AxisStep(character, step, verticalFirst, first, toward);
  if (character.UpdateMovingFlag()) return;
  if (toward && second == 0) return;
  AxisStep(character, step, !verticalFirst, second, toward);
}

bool StepTowardDistance(Game_Character& character, const Distance& d, StepFunction step) {
  if (d.dx == 0 && d.dy == 0) return false;
  const int directions = MoveDirections();
  if (directions == 8) {
    character.SlideOnce = 1;
    int32_t direction;
    if (d.dx != 0 && d.dy != 0) {
      if (d.dx <= 0) {
        direction = d.dy <= 0 ? 3 : 9;
      } else {
        direction = d.dy <= 0 ? 1 : 7;
      }
    } else if (d.dy == 0) {
      direction = d.dx <= 0 ? 6 : 4;
    } else {
      direction = d.dy <= 0 ? 2 : 8;
    }
    step(character, direction, true);
  } else if (directions == 4) {
    StepOnLongerAxis(character, d, step, true);
  }
  return true;
}

// The turn tables, indexed by direction 0 to 9; 0 leaves the facing.
constexpr int16_t kRightTurns8[10] = {0, 4, 1, 2, 7, 0, 3, 8, 9, 6};
constexpr int16_t kRightTurns4[10] = {0, 0, 4, 0, 8, 0, 2, 0, 6, 0};
constexpr int16_t kLeftTurns8[10] = {0, 2, 3, 6, 1, 0, 9, 4, 7, 8};
constexpr int16_t kLeftTurns4[10] = {0, 0, 6, 0, 2, 0, 8, 0, 4, 0};

void TurnBy(Game_Character& character, const int16_t (&eight)[10], const int16_t (&four)[10]) {
  if (character.Direction < 0 || character.Direction > 9) return;
  const int16_t turned = (character.EightDirections ? eight : four)[character.Direction];
  if (turned != 0) Face(character, turned);
}

// Toward the player: straight when aligned or one distance is more than three
// times the other, else diagonally.
int32_t FacingToward(const Game_Character& character, const Distance& d) {
  if (d.dx == 0 || d.dy == 0 || !WithinThreeTimes(d)) {
    if (Magnitude(d.dy) < Magnitude(d.dx)) return d.dx <= 0 ? 6 : 4;
    return d.dy > 0 ? 8 : 2;
  }
  const int32_t diagonal = d.dx <= 0 ? (d.dy <= 0 ? 3 : 9) : (d.dy <= 0 ? 1 : 7);
  return DiagonalFacing(character, diagonal);
}

int32_t StraightFacingAway(const Distance& d) {
  if (Magnitude(d.dy) >= Magnitude(d.dx)) return d.dy <= 0 ? 8 : 2;
  return d.dx <= 0 ? 4 : 6;
}

// Whole pixels along one axis toward positive: the passage test of the
// direction (and of the corner while the other axis has an offset); full
// half-tiles go into the position.
void ShiftForward(Game_Character& c, int32_t amount, bool horizontal, int32_t halfTile) {
  int32_t& position = horizontal ? c.X : c.Y;
  int32_t& fine = horizontal ? c.FineX : c.FineY;
  int32_t& offset = horizontal ? c.PixelOffsetX : c.PixelOffsetY;
  const int32_t otherOffset = horizontal ? c.PixelOffsetY : c.PixelOffsetX;
  for (;;) {
    const bool blocked =
        horizontal ? !c.CanStep(c.X, c.Y, 6) || (otherOffset > 0 && !c.CanStep(c.X + 1, c.Y, 2))
                   : !c.CanStep(c.X, c.Y, 2) || (otherOffset > 0 && !c.CanStep(c.X, c.Y + 1, 6));
    if (blocked) {
      // Back to the half-tile.
      fine -= 4 * offset;
      offset = 0;
      return;
    }
    if (amount + offset < halfTile) {
      offset += amount;
      fine += 4 * amount;
      return;
    }
    position += 1;
    c.ShiftCrossed = 1;
    fine += 4 * halfTile;
    if (amount == halfTile) return;
    amount -= halfTile;
  }
}

void ShiftLeft(Game_Character& c, int32_t amount, int32_t halfTile) {
  while (amount != 0) {
    if (!c.CanStep(c.X, c.Y, 4) || (c.PixelOffsetY > 0 && !c.CanStep(c.X - 1, c.Y, 2))) {
      // Only as far as the half-tile.
      const int32_t moved = std::max(amount, -c.PixelOffsetX);
      c.FineX += 4 * moved;
      c.PixelOffsetX += moved;
      return;
    }
    if (amount + c.PixelOffsetX >= 0) {
      c.PixelOffsetX += amount;
      c.FineX += 4 * amount;
      return;
    }
    c.X -= 1;
    c.ShiftCrossed = 1;
    c.FineX -= 4 * halfTile;
    amount += halfTile;
  }
}

void ShiftUp(Game_Character& c, int32_t amount, int32_t halfTile) {
  for (;;) {
    if (c.CanStep(c.X, c.Y, 8) && (c.CanStep(c.X, c.Y - 1, 6) || c.PixelOffsetX <= 0)) {
      if (amount + c.PixelOffsetY < 0) {
        c.Y -= 1;
        c.ShiftCrossed = 1;
        c.FineY -= 4 * halfTile;
        amount += halfTile;
        if (amount != 0) continue;
        return;
      }
      c.PixelOffsetY += amount;
      c.FineY += 4 * amount;
      return;
    }
    // Blocked upward or at the corner: up by at most the offset.
    const int32_t moved = std::max(amount, -c.PixelOffsetY);
    c.FineY += 4 * moved;
    c.PixelOffsetY += moved;
    return;
  }
}

}  // namespace

bool CharacterStep(Game_Character& character, int32_t direction, bool turnFirst) {
  switch (direction) {
    case 1: return character.StepDownLeft(turnFirst);
    case 2: return character.StepDown(turnFirst);
    case 3: return character.StepDownRight(turnFirst);
    case 4: return character.StepLeft(turnFirst);
    case 6: return character.StepRight(turnFirst);
    case 7: return character.StepUpLeft(turnFirst);
    case 8: return character.StepUp(turnFirst);
    case 9: return character.StepUpRight(turnFirst);
    default: return false;
  }
}

int32_t DiagonalFacing(const Game_Character& character, int32_t diagonal) {
  if (character.EightDirections) return diagonal;
  const int32_t vertical = diagonal <= 3 ? 2 : 8;
  const int32_t horizontal = diagonal == 1 || diagonal == 7 ? 4 : 6;
  return character.Direction == 10 - horizontal ? horizontal : vertical;
}

void StepRandomBy(Game_Character& character, StepFunction step) {
  static constexpr int32_t kDirections[8] = {2, 4, 6, 8, 1, 3, 7, 9};
  const int directions = MoveDirections();
  if (directions == 8) {
    step(character, kDirections[NextRandom() & 7], false);
  } else if (directions == 4) {
    step(character, kDirections[NextRandom() & 3], false);
  }
}

bool StepTowardBy(Game_Character& character, int32_t targetX, int32_t targetY, StepFunction step) {
  return StepTowardDistance(character, DistanceTo(character, targetX, targetY), step);
}

bool Game_Character::StepDown(bool turnFirst) { return StraightStep(*this, 2, turnFirst); }
bool Game_Character::StepLeft(bool turnFirst) { return StraightStep(*this, 4, turnFirst); }
bool Game_Character::StepRight(bool turnFirst) { return StraightStep(*this, 6, turnFirst); }
bool Game_Character::StepUp(bool turnFirst) { return StraightStep(*this, 8, turnFirst); }
bool Game_Character::StepDownLeft(bool turnFirst) { return DiagonalStep(*this, 1, turnFirst); }
bool Game_Character::StepDownRight(bool turnFirst) { return DiagonalStep(*this, 3, turnFirst); }
bool Game_Character::StepUpLeft(bool turnFirst) { return DiagonalStep(*this, 7, turnFirst); }
bool Game_Character::StepUpRight(bool turnFirst) { return DiagonalStep(*this, 9, turnFirst); }

void Game_Character::StepRandom() { StepRandomBy(*this, CharacterStep); }

int64_t HalfTilesToPlayer(const Game_Character& character) {
  const Distance d = DistanceTo(character, gPlayer.X, gPlayer.Y);
  return Magnitude(d.dx) + Magnitude(d.dy);
}

void Game_Character::StepTowardPlayer() { StepTowardBy(*this, gPlayer.X, gPlayer.Y, CharacterStep); }

bool Game_Character::StepToward(bool byCharacter, int32_t a, int32_t b) {
  if (!byCharacter) return StepTowardBy(*this, 2 * a, 2 * b, CharacterStep);
  const MapState& map = gMapState;
  if (map.events.empty()) return false;
  const Game_Character* target = nullptr;
  if (a >= 0) {
    for (const Game_Event& event : map.events) {
      if (event.Id == a) {
        target = &event;
        break;
      }
    }
  } else if (a == kPlayerCharacterId) {
    target = &gPlayer;
  } else if (a < kPlayerCharacterId) {
    const int64_t follower = -int64_t{a} - 3;
    if (follower < static_cast<int64_t>(gPlayer.Followers.size())) target = &gPlayer.Followers[follower];
  }
  // An id that names no character of this map moves nothing.
  if (target == nullptr) return false;
  return StepTowardDistance(*this, DistanceToCharacter(*this, *target), CharacterStep);
}

void Game_Character::StepAwayFromPlayer() {
  const Distance d = DistanceTo(*this, gPlayer.X, gPlayer.Y);
  if (d.dx == 0 && d.dy == 0) return;
  if (MoveDirections() != 8 || gBasicInfo.DataVersion() < kDiagonalAwayVersion) {
    StepOnLongerAxis(*this, d, CharacterStep, false);
    return;
  }
  SlideOnce = 1;
  int32_t direction;
  if (d.dx != 0 && d.dy != 0 && WithinThreeTimes(d)) {
    direction = d.dx <= 0 ? (d.dy <= 0 ? 7 : 1) : (d.dy <= 0 ? 9 : 3);
  } else if (Magnitude(d.dy) >= Magnitude(d.dx)) {
    direction = d.dy <= 0 ? 8 : 2;
  } else {
    direction = d.dx <= 0 ? 4 : 6;
  }
  CharacterStep(*this, direction, true);
}

void Game_Character::StepBackward() {
  if (Direction < 1 || Direction > 9 || Direction == 5) return;
  const uint8_t fixed = DirectionFix;
  DirectionFix = 1;
  CharacterStep(*this, 10 - Direction, false);
  DirectionFix = fixed;
}

void Game_Character::Jump(int32_t dx, int32_t dy) {
  const int32_t jx = dx * StepSize;
  const int32_t jy = dy * StepSize;
  const bool inPlace = jx == 0 && jy == 0;
  if (!inPlace && !DirectionFix) {
    StillFrames = 0;
    if (Magnitude(jx) > Magnitude(jy)) {
      Direction = jx < 0 ? 4 : 6;
    } else {
      Direction = jy < 0 ? 8 : 2;
    }
  }
  // Direction 0 tests only the landing spot.
  if (!inPlace && !CanStep(X + jx, Y + jy, 0)) return;
  if (WalkAnim || StepAnim) Pattern = StandingPattern;
  AnimCounter = 0.0;
  FacingTimer = 0;
  X += jx;
  Y += jy;
  StillFrames = 0;
  // Squared in double precision: distances from variables cannot overflow.
  const double length = std::sqrt(static_cast<double>(jx) * jx + static_cast<double>(jy) * jy);
  const int64_t peak = (static_cast<int64_t>(length) - MoveSpeed + 15) / 2;
  JumpPeak = static_cast<int32_t>(peak);
  JumpCounter = static_cast<int32_t>(2 * peak);
}

void Game_Character::TurnRight() { TurnBy(*this, kRightTurns8, kRightTurns4); }

void Game_Character::TurnLeft() { TurnBy(*this, kLeftTurns8, kLeftTurns4); }

void Game_Character::TurnTowardPlayer() {
  const Distance d = DistanceToCharacter(*this, gPlayer);
  if (d.dx == 0 && d.dy == 0) return;
  Face(*this, FacingToward(*this, d));
}

void Game_Character::TurnAwayFromPlayer() {
  const Distance d = DistanceToCharacter(*this, gPlayer);
  if (d.dx == 0 && d.dy == 0) return;
  if (MoveDirections() != 8 || gBasicInfo.DataVersion() < kDiagonalAwayVersion ||
      d.dx == 0 || d.dy == 0 || !WithinThreeTimes(d)) {
    Face(*this, StraightFacingAway(d));
    return;
  }
  const int32_t diagonal = d.dx <= 0 ? (d.dy <= 0 ? 7 : 1) : (d.dy <= 0 ? 9 : 3);
  Face(*this, DiagonalFacing(*this, diagonal));
}

void Game_Character::FaceVector(int32_t vx, int32_t vy) {
  if (!EightDirections || DirectionFix) return;
  // 0 points up and the angle grows clockwise, in tenths of a degree.
  const double angle = std::atan2(static_cast<double>(vx), static_cast<double>(-int64_t{vy}));
  const int64_t tenths = static_cast<int64_t>(angle / 3.1415926535 * 1800 + 3600);
  static constexpr int16_t kSectors[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
  Direction = kSectors[(tenths % 3600 + 225) / 450];
  StillFrames = 0;
}

void Game_Character::ShiftByPixels(int32_t dx, int32_t dy) {
  ShiftRequestX += dx;
  ShiftRequestY += dy;
  const int32_t oldFineX = FineX, oldFineY = FineY;
  const int32_t stepSize = StepSize;
  StepSize = 1;
  const int32_t halfTile = std::max(1, RuntimeSettings.TileSize / 2);
  if (dx != 0 || dy != 0) Shifting = 1;
  if (dx > 0) ShiftForward(*this, dx, true, halfTile);
  if (dx < 0) ShiftLeft(*this, dx, halfTile);
  if (dy > 0) ShiftForward(*this, dy, false, halfTile);
  if (dy < 0) ShiftUp(*this, dy, halfTile);
  ShiftDoneX += (FineX - oldFineX) / 4;
  ShiftDoneY += (FineY - oldFineY) / 4;
  StepSize = stepSize;
  if (IsPlayer && !gScreenState.CameraLocked) {
    if (auto* player = dynamic_cast<Game_Player*>(this)) player->FollowCamera(oldFineX, oldFineY);
  }
}
