/*
 * Runs the player each frame from input. UpdateFromInput turns held directions into a step only
 * when the player is at rest and nothing holds it. UpdatePlayer then runs motion, the pixel-shift
 * trail, the followers, the camera, the looping-map wrap, the routes and the underfoot starts, and
 * the confirm key starts events last. Player steps enter StepTrail through RecordStep, and pixel
 * shifts enter ShiftTrailX/Y. UpdateFollowers replays entries spaced by FollowerSpacing onto each
 * follower and trims the trails. The camera moves by the change in fine position. On a looping
 * map, the player with its scroll and each follower are brought back inside the map once at rest.
 */
#include "game/map/Game_Player.h"

#include <algorithm>

#include "game/data/BasicInfo.h"
#include "game/map/CharacterMotion.h"
#include "game/map/CharacterSteps.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

// From this data version a step's touch test runs only when the step is
// blocked.
constexpr int kTouchOnlyWhenBlockedVersion = 326;
// Step trail entries after gathering.
constexpr int kGatheredTrailLength = 100;

bool MainInterpreterBusy() { return gScreenState.mainInterpreter.commandList != nullptr; }

// Nothing holds the player: no event list, no custom route, no window and no
// transition waiting for its capture.
bool PlayerMayAct(const Game_Player& player) {
  // A running event list, a custom route, an open window or a transition all stop input movement
  // and the confirm key.
  const SystemState& system = gSystemState;
  return !MainInterpreterBusy() && !player.CustomRouteActive && !system.windowFlag &&
         !TransitionHolds(system);
}

// Held, and allowed to move the player (enable bytes f10 to f13: up, down,
// left, right).
bool DirectionHeld(int32_t direction) {
  InputState& input = gInputState;
  switch (direction) {
    case 2: return input.downHeld != 0 && InputEnableFlag(input, 11) != 0;
    case 4: return input.leftHeld != 0 && InputEnableFlag(input, 12) != 0;
    case 6: return input.rightHeld != 0 && InputEnableFlag(input, 13) != 0;
    case 8: return input.upHeld != 0 && InputEnableFlag(input, 10) != 0;
    default: return false;
  }
}

// The step a pressed direction makes with the held flags; 0 none.
int32_t StepFromPressed(int32_t pressed) {
  // A straight direction must itself be held and enabled.
  if (pressed == 2 || pressed == 4 || pressed == 6 || pressed == 8) {
    return DirectionHeld(pressed) ? pressed : 0;
  }
  // Any value other than 1–9 without 5 gives no step.
  if (pressed != 1 && pressed != 3 && pressed != 7 && pressed != 9) return 0;
  // Pressed 7 splits into vertical 8 and horizontal 4. If only left is held and enabled, the step
  // becomes 4.
  const int32_t vertical = pressed <= 3 ? 2 : 8;
  const int32_t horizontal = pressed == 1 || pressed == 7 ? 4 : 6;
  const bool verticalHeld = DirectionHeld(vertical), horizontalHeld = DirectionHeld(horizontal);
  if (verticalHeld && horizontalHeld) return pressed;
  if (verticalHeld) return vertical;
  if (horizontalHeld) return horizontal;
  return 0;
}

// Returns 1, 0 or −1.
int32_t Sign(int32_t value) { return (value > 0) - (value < 0); }

// Remainder with the sign of the dividend, as the scroll wraps; a zero size
// leaves the value.
int32_t WrapKeepingSign(int64_t value, int64_t size) {
  // C++ % keeps the dividend's sign: −5 % 40 is −5. The scroll therefore wraps without being
  // forced positive.
  return static_cast<int32_t>(size > 0 ? value % size : value);
}

int32_t ClampScroll(int64_t value, int64_t most) {
  // A negative most, when the map is smaller than the screen, gives 0.
  return static_cast<int32_t>(std::max<int64_t>(0, std::min(value, most)));
}

// The scroll along one axis after the player's fine position moved from
// `previous`: it follows when the player is past the centre line (twice the
// offset plus the screen less one tile, in half pixels) in the direction it
// moved. Sizes are in pixels.
int32_t FollowOnAxis(int32_t scroll, int32_t fine, int32_t previous, bool loops, int64_t mapSize,
                     int64_t centreLine, int64_t screenSize) {
  // Fine positions and scroll share one unit, four per pixel, which is why pixel sizes are
  // multiplied by 4.
  const int64_t change = int64_t{fine} - previous;
  int64_t distance = int64_t{fine} - scroll;
  // On a looping map the player may stand whole map sizes ahead of the view.
  const int64_t pixels = fine / 4 - scroll / 4;
  // The player behind the view by 10 pixels on a 320-pixel looping map adds (10 + 319) / 320 = 1
  // map size, which is 1280 units, to the distance.
  if (loops && pixels < 0 && mapSize > 0) distance += 4 * mapSize * ((-pixels + mapSize - 1) / mapSize);
  // On a 320-pixel screen with a tile of 16 and no offset, centreLine is 304 and centre is 608.
  // That is 152 pixels, the left edge of a centred tile.
  const int64_t centre = centreLine * 2;
  const int64_t moved = int64_t{scroll} + change;
  // The view moves by exactly the player's change, so the player stays on the same screen spot.
  // Without looping, the view is held within 0 to (map − screen) × 4.
  if (change > 0 && distance > centre) {
    return loops ? static_cast<int32_t>(moved) : ClampScroll(moved, (mapSize - screenSize) * 4);
  }
  if (change < 0 && distance < centre) {
    // Moving back wraps on a looping map. Otherwise the view stops at 0.
    return loops ? WrapKeepingSign(moved, 4 * mapSize) : static_cast<int32_t>(std::max<int64_t>(0, moved));
  }
  return scroll;
}

// A character that finished its step off a looping map's side: nothing else
// moves with it.
bool OffTheMapAtRest(int32_t position, int32_t fine, int32_t cells) {
  // A wrap happens only once the step has finished. With tile 16 and 40 cells, position 40 needs
  // fine 1280.
  return cells > 0 && (position < 0 || position >= cells) &&
         fine == position * RuntimeSettings.TileSize * 2;
}

void WrapInPlace(int32_t& position, int32_t& fine, int32_t cells) {
  if (!OffTheMapAtRest(position, fine, cells)) return;
  // Position 40 becomes 0 and fine becomes 0. Position −1 becomes 39 and fine becomes 1248.
  position = ((position % cells) + cells) % cells;
  fine = position * RuntimeSettings.TileSize * 2;
}

// The player: the view moves with it unless the camera is locked, so nothing
// jumps on screen.
void WrapPlayerAxis(int32_t& position, int32_t& fine, int32_t& scroll, int32_t cells) {
  // With the camera locked, the scroll is not moved along.
  if (gScreenState.CameraLocked) {
    WrapInPlace(position, fine, cells);
    return;
  }
  if (!OffTheMapAtRest(position, fine, cells)) return;
  // Shifting the scroll by the same span as fine keeps fine − scroll, the player's screen place,
  // unchanged.
  const int32_t span = 2 * RuntimeSettings.TileSize * cells;
  while (position >= cells) {
    position -= cells;
    fine -= span;
    scroll -= span;
  }
  while (position < 0) {
    position += cells;
    fine += span;
    scroll += span;
  }
}

// A follower that finished its step.
void WrapFollower(Game_Character& follower) {
  const MapState& map = gMapState;
  if (map.loopX) WrapInPlace(follower.X, follower.FineX, 2 * map.GetMapWidth());
  if (map.loopY) WrapInPlace(follower.Y, follower.FineY, 2 * map.GetMapHeight());
}

}  // namespace

Game_Character MakeFollower(int index) {
  Game_Character follower;
  follower.PassThrough = 1;
  follower.IsFollower = 1;
  // Index 0 gets id −3 and index 4 gets id −7.
  follower.Id = -3 - index;
  return follower;
}

Game_Player::Game_Player() {
  ApplyBasicSettings();
  GraphicName.clear();
  IsPlayer = 1;
  SlideAlongWalls = 1;
  // LoadedImageIndex −1 differs from any image index, so UpdatePlayer writes the index on the
  // first frame.
  ImageIndexList[0] = static_cast<uint8_t>(gScreenState.PlayerImageIndex);
  LoadedImageIndex = -1;
  SteppedThisFrame = 0;
  StepTrail.clear();
  Route.steps.clear();
  Followers.clear();
  for (int i = 0; i < kFollowerCount; ++i) Followers.push_back(MakeFollower(i));
  ShiftTrailX.clear();
  ShiftTrailY.clear();
}

void Game_Player::UpdateFromInput(int inputPhase, int updatePhase) {
  // The moving state is taken before input. entryX/entryY let UpdatePlayer see whether MoveByInput
  // stepped this frame.
  const bool wasMoving = UpdateMovingFlag();
  const int32_t entryX = X, entryY = Y;
  if (inputPhase == 1 && !wasMoving && PlayerMayAct(*this)) MoveByInput();
  if (updatePhase == 1) UpdatePlayer(wasMoving, entryX, entryY);
  // Confirm starts run after the frame's motion, only at rest and with enable flag 7. Events
  // underfoot are tried before the one in front.
  if (inputPhase == 1 && !UpdateMovingFlag() && PlayerMayAct(*this) &&
      gInputState.confirmPressed && InputEnableFlag(gInputState, 7) != 0) {
    const TriggerMask confirmOnly{1, 0, 0, 0, 0};
    StartEventsUnderfoot(confirmOnly);
    StartEventInFront(confirmOnly);
  }
}

void Game_Player::MoveByInput() {
  const int setting = gBasicInfo.SettingByte(kDiagonalMoveSlot);
  int32_t pressed = 0;
  // A diagonal setting other than 8 or 4 leaves pressed at 0, so the player does not move.
  if (setting == 8) {
    pressed = gInputState.direction8;
  } else if (setting == 4) {
    pressed = gInputState.direction4;
  }
  const int32_t step = StepFromPressed(pressed);
  if (step == 0) return;
  // Before version 326, every step tests touch on the target cell first. From 326 on, the test
  // runs only when the step is blocked.
  if (gBasicInfo.DataVersion() < kTouchOnlyWhenBlockedVersion || !CanStepFrom(X, Y, step)) {
    StartTouchedEvents(X + StepOffsetX(step, StepSize), Y + StepOffsetY(step, StepSize), 0);
  }
  // A fixed direction keeps the facing during the step.
  CharacterStep(*this, step, !DirectionFix);
}

void Game_Player::UpdatePlayer(bool wasMoving, int32_t entryX, int32_t entryY) {
  if (LoadedImageIndex != gScreenState.PlayerImageIndex) {
    if (ImageIndexList.empty()) ImageIndexList.resize(1);
    ImageIndexList[0] = static_cast<uint8_t>(gScreenState.PlayerImageIndex);
  }
  const int32_t previousFineX = FineX, previousFineY = FineY;
  // MovedSinceCheck stays set until the next underfoot check consumes it.
  if (X != entryX || Y != entryY) MovedSinceCheck = 1;
  UpdateMotion();

  ShiftedThisFrame = 0;
  if (ShiftDoneX != 0 || ShiftDoneY != 0) {
    // The newest shift goes to the front, so followers read older entries at larger indexes.
    ShiftTrailX.insert(ShiftTrailX.begin(), ShiftDoneX);
    ShiftTrailY.insert(ShiftTrailY.begin(), ShiftDoneY);
    ShiftedThisFrame = 1;
  }
  UpdateFollowers();
  if (!gScreenState.CameraLocked) FollowCamera(previousFineX, previousFineY);
  WrapOnLoopingMap();

  // Automatic route movement uses the same stillness threshold as events: frequency² × 20.
  const int64_t frequency = MoveFrequency;
  if ((gScreenState.MoveDuringEvents || !MainInterpreterBusy()) &&
      StillFrames > frequency * frequency * 20 && MoveType == 1) {
    UpdateMoveRoute();
  }
  if (CustomRouteActive) UpdateMoveRoute();
  StartTouchedAfterShift();

  // Underfoot starts run at rest, or when a shift crossed into another cell. Entry 3 of the mask
  // is set if the player arrived there by moving.
  if (!UpdateMovingFlag() || ShiftCrossed) {
    TriggerMask mask{0, 0, 0, 0, 1};
    mask[3] = wasMoving || MovedSinceCheck || ShiftCrossed;
    MovedSinceCheck = 0;
    StartEventsUnderfoot(mask);
  }
  Shifting = ShiftCrossed = 0;
  ShiftRequestX = ShiftRequestY = 0;
  ShiftDoneX = ShiftDoneY = 0;
}

void Game_Player::StartTouchedAfterShift() {
  if (ShiftRequestX == 0 && ShiftRequestY == 0) return;
  const int32_t sx = Sign(ShiftRequestX), sy = Sign(ShiftRequestY);
  // For a shift left or up, the touched cell is the one before the player, unless its pixel offset
  // is already 1 or more.
  const int32_t left = PixelOffsetX < 1 ? X - 1 : X;
  const int32_t up = PixelOffsetY < 1 ? Y - 1 : Y;
  const int32_t x = sx > 0 ? X + 1 : (sx < 0 ? left : X);
  const int32_t y = sy > 0 ? Y + 1 : (sy < 0 ? up : Y);
  // The keypad direction of the shift: 1 to 9 by the two signs.
  const int32_t direction = 5 + sx - 3 * sy;
  StartTouchedEvents(x, y, direction);
  FaceVector(ShiftRequestX, ShiftRequestY);
}

void Game_Player::FollowCamera(int32_t previousFineX, int32_t previousFineY) {
  MapState& map = gMapState;
  const int64_t tile = RuntimeSettings.TileSize;
  // A zero or negative ScreenScale counts as 1, so the screen size in game pixels never divides by
  // zero.
  const int32_t scale = std::max(1, RuntimeSettings.ScreenScale);
  const int64_t screenWidth = RuntimeSettings.WindowWidth / scale;
  const int64_t screenHeight = RuntimeSettings.WindowHeight / scale;
  const int64_t mapWidth = tile * map.GetMapWidth(), mapHeight = tile * map.GetMapHeight();
  // The axes are independent. The centre line adds twice the camera offset to the screen size less
  // one tile.
  map.scrollY = FollowOnAxis(map.scrollY, FineY, previousFineY, map.loopY != 0, mapHeight,
                             2 * int64_t{gScreenState.CameraOffset[1]} + screenHeight - tile,
                             screenHeight);
  map.scrollX = FollowOnAxis(map.scrollX, FineX, previousFineX, map.loopX != 0, mapWidth,
                             2 * int64_t{gScreenState.CameraOffset[0]} + screenWidth - tile,
                             screenWidth);
}

void Game_Player::WrapOnLoopingMap() {
  MapState& map = gMapState;
  if (map.loopX) WrapPlayerAxis(X, FineX, map.scrollX, 2 * map.GetMapWidth());
  if (map.loopY) WrapPlayerAxis(Y, FineY, map.scrollY, 2 * map.GetMapHeight());
}

bool Game_Player::CanStepFrom(int32_t x, int32_t y, int32_t direction) const {
  const MapState& map = gMapState;
  // Sizes are in half-tiles. A 20-tile-wide map has 40 columns.
  const int64_t columns = 2 * int64_t{map.GetMapWidth()}, rows = 2 * int64_t{map.GetMapHeight()};
  const int64_t targetX = int64_t{x} + StepOffsetX(direction, StepSize);
  const int64_t targetY = int64_t{y} + StepOffsetY(direction, StepSize);
  const int64_t wrappedX = columns > 0 ? targetX % columns : targetX;
  const int64_t wrappedY = rows > 0 ? targetY % rows : targetY;
  // Without looping, targets below 0 or above columns − 2, which is 38 on that map, are refused
  // before the passage test. With looping, no edge check is made here.
  if (!map.loopX && (wrappedX < 0 || wrappedX > columns - 2)) return false;
  if (!map.loopY && (wrappedY < 0 || wrappedY > rows - 2)) return false;
  return CanStep(x, y, direction);
}

void Game_Character::RecordStep(int32_t direction) {
  // While followers are locked, only the latest direction is kept and the trail does not grow.
  // SteppedThisFrame is set either way for UpdateFollowers.
  auto* player = dynamic_cast<Game_Player*>(this);
  if (player != nullptr && player->FollowersLocked) {
    player->LockedDirection = direction;
  } else {
    StepTrail.insert(StepTrail.begin(), direction);
  }
  SteppedThisFrame = 1;
}

void Game_Player::UpdateFollowers() {
  const ScreenState& screen = gScreenState;
  // A FollowerSpacing of 0 or less counts as 1. Shifts are spaced three times wider than steps.
  const int64_t stepSpacing = std::max<int64_t>(1, screen.FollowerSpacing);
  const int64_t shiftSpacing = std::max<int64_t>(1, 3 * int64_t{screen.FollowerSpacing});
  for (size_t index = 0; index < Followers.size(); ++index) {
    Game_Character& follower = Followers[index];
    // Follower i (1-based) reads trail entry i × spacing. With spacing 2, the third follower takes
    // StepTrail[6].
    const int64_t i = static_cast<int64_t>(index) + 1;
    if (screen.FormationOn) follower.MoveSpeed = MoveSpeed;

    const int32_t shadow =
        index < screen.FollowerImageIndexes.size() ? screen.FollowerImageIndexes[index] : -1;
    if (follower.ImageIndexList.empty()) follower.ImageIndexList.resize(1);
    // Image index −1 uses the player's image, any lower value becomes 255, and others are used as
    // given.
    if (shadow == -1) {
      follower.ImageIndexList[0] = static_cast<uint8_t>(screen.PlayerImageIndex);
    } else {
      follower.ImageIndexList[0] = shadow < -1 ? 255 : static_cast<uint8_t>(shadow);
    }

    if (screen.FormationOn && SteppedThisFrame) {
      int32_t direction = 0;
      if (FollowersLocked) {
        direction = LockedDirection;
      } else if (i * stepSpacing < static_cast<int64_t>(StepTrail.size())) {
        direction = StepTrail[i * stepSpacing];
      }
      CharacterStep(follower, direction, true);
    }
    if (screen.FormationOn && ShiftedThisFrame) {
      int32_t sx = 0, sy = 0;
      const int64_t trail = static_cast<int64_t>(std::min(ShiftTrailX.size(), ShiftTrailY.size()));
      if (FollowersLocked) {
        // Locked followers take the newest shift, but only once the trail holds at least two
        // entries.
        if (trail >= 2) {
          sx = ShiftTrailX[0];
          sy = ShiftTrailY[0];
        }
      } else if (i * shiftSpacing < trail) {
        sx = ShiftTrailX[i * shiftSpacing];
        sy = ShiftTrailY[i * shiftSpacing];
      }
      follower.ShiftByPixels(sx, sy);
      follower.FaceVector(sx, sy);
    }
    // Every follower updates its motion each frame, whether or not the formation is on.
    follower.UpdateMotion();
    WrapFollower(follower);
  }
  // One entry is added in front and one dropped per step, so the trail keeps the length it had
  // before the step: 100 after GatherFollowers.
  if (SteppedThisFrame && !FollowersLocked && !StepTrail.empty()) StepTrail.pop_back();
  if (ShiftedThisFrame && !FollowersLocked &&
      static_cast<int64_t>(ShiftTrailX.size()) > 18 * int64_t{screen.FollowerSpacing}) {
    ShiftTrailX.pop_back();
    if (!ShiftTrailY.empty()) ShiftTrailY.pop_back();
  }
  // Both flags are cleared here, after the followers have used them.
  SteppedThisFrame = 0;
  ShiftedThisFrame = 0;
}

void Game_Player::GatherFollowers() {
  for (Game_Character& follower : Followers) {
    follower.X = X;
    follower.Y = Y;
    follower.FineX = FineX;
    follower.FineY = FineY;
    follower.PixelOffsetX = PixelOffsetX;
    follower.PixelOffsetY = PixelOffsetY;
  }
  // Each follower's trail index now reads 0 until the player's real steps reach it, so followers
  // stand still while the trail refills.
  StepTrail.assign(kGatheredTrailLength, 0);
  ShiftTrailX.clear();
  ShiftTrailY.clear();
}
