/*
 * Runs a map event as a character. The constructor places it and calls RefreshPage, which picks
 * the highest-numbered page whose conditions hold. RefreshPage applies that page's look and route
 * through ApplyAppearance, and only when the page itself changes, its trigger, commands and
 * parallel interpreter through ApplyPageChange. UpdateFrame drives one frame in a fixed order:
 * erase fade, motion, automatic movement, diagonal shift contact, looping-map wrap, the start
 * checks and the parallel interpreter. Non-parallel starts only set StartRequested. Every event
 * step goes through EventStep, which tests contact with the player before the shared CharacterStep
 * moves it.
 */
#include "game/map/Game_Event.h"

#include <algorithm>
#include <utility>

#include "game/data/BasicInfo.h"
#include "game/interpreter/RunLoop.h"
#include "game/map/CharacterMotion.h"
#include "game/map/CharacterSteps.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"

namespace {

// From these data versions on a refresh during an erase fade keeps the page,
// and a page sets the facing and pattern even when the page's own did not
// change.
constexpr int kEraseKeepsPageVersion = 323;
constexpr int kPageFacingVersion = 317;

// Option bits of a page's route.
constexpr uint8_t kStepAnimBit = 0x01;
constexpr uint8_t kWalkAnimBit = 0x02;
constexpr uint8_t kDirectionFixBit = 0x04;
constexpr uint8_t kPassThroughBit = 0x08;
constexpr uint8_t kTopPriorityBit = 0x10;
constexpr uint8_t kExtendedHitboxBit = 0x20;
constexpr uint8_t kHalfTileUpBit = 0x40;
constexpr uint8_t kHalfTileLeftBit = 0x80;

// Start triggers read from a page's conditions. A value other than these three gets no start from
// the checks in this file.
constexpr int32_t kAutorunTrigger = 1;
constexpr int32_t kParallelTrigger = 2;
constexpr int32_t kEventTouchTrigger = 4;

// Branch states a started list begins with cleared.
constexpr int kStartClearedIndents = 50;
// Move type 3 walks at random this far (half-tiles) from the player.
constexpr int32_t kFarFromPlayer = 20;

// A command list on the main interpreter blocks touch starts. Unless MoveDuringEvents is set, it
// also blocks automatic movement.
bool MainInterpreterBusy() { return gScreenState.mainInterpreter.commandList != nullptr; }

bool Bit(uint8_t bits, uint8_t mask) { return (bits & mask) != 0; }

// Brings a position off a looping map's side back by whole map sizes, moving
// the fine position along so that the drawing does not jump. Sideways an event
// wraps as its step over the edge starts, up and down when it arrives.
void WrapEventAxis(int32_t& position, int32_t& fine, int32_t cells, bool atStepStart) {
  // An empty map, where cells is zero or less, leaves the position unchanged.
  if (cells <= 0) return;
  // The resting fine position of a half-tile is position × tile × 2. With a tile of 16 and
  // position −1 it is −32.
  const int64_t resting = int64_t{position} * RuntimeSettings.TileSize * 2;
  // Sideways (atStepStart), a step from 0 to −1 begins with fine 0 ≥ −32, so it wraps as soon as
  // it starts. Up and down, the test waits until fine has reached the resting value.
  const bool before = atStepStart ? fine >= resting : fine <= resting;
  const bool after = atStepStart ? fine <= resting : fine >= resting;
  if (!((position < 0 && before) || (position >= cells && after))) return;
  // With 40 cells, position −1 becomes 39 and position 40 becomes 0.
  const int32_t wrapped = ((position % cells) + cells) % cells;
  // steps is the number of whole map sizes moved. For −1 to 39 it is 1, so fine 0 becomes 0 +
  // 1×2×16×40 = 1280. It then keeps gliding toward 39's resting value 1248 with no jump on screen.
  const int64_t steps = (int64_t{wrapped} - position) / cells;
  position = wrapped;
  fine = static_cast<int32_t>(fine + steps * 2 * RuntimeSettings.TileSize * cells);
}

// An event's step through Game_Event's own steps, for the shared moves.
bool EventStepFunction(Game_Character& character, int32_t direction, bool turnFirst);

}  // namespace

// Id comes from the map event. TransferTo takes the map event's tile position in whole tiles.
Game_Event::Game_Event(int32_t mapId, MapEvent source) : MapId(mapId), Source(std::move(source)) {
  Id = Source.id;
  Erased = 0;
  StartRequested = 0;
  PassThrough = 1;
  TransferTo(Source.x, Source.y, 0);
  // Only page 0's route options can shift the start half a tile up or left. With x = 5 and a tile
  // of 16, X becomes 9 and FineX becomes 288.
  if (!Source.pages.empty()) {
    const uint8_t options = Source.pages[0].route.settings[kRouteOptionBits];
    const int32_t tile = RuntimeSettings.TileSize;
    if (Bit(options, kHalfTileUpBit)) {
      Y = Source.y * 2 - 1;
      FineY = Y * tile * 2;
    }
    if (Bit(options, kHalfTileLeftBit)) {
      X = Source.x * 2 - 1;
      FineX = X * tile * 2;
    }
  }
  // Mode 0, so the first page found also sets the trigger and commands.
  RefreshPage(0);
}

void Game_Event::RefreshPage(int appearanceOnly) {
  int32_t chosen = -1;
  // An erased event matches no page, so it falls to −1.
  if (!Erased) {
    // The search runs from the last page down, so the highest index whose conditions pass wins.
    for (int32_t i = static_cast<int32_t>(Source.pages.size()) - 1; i >= 0; --i) {
      if (TestPageConditions(Source.pages[i].conditions, Id)) {
        chosen = i;
        break;
      }
    }
  }
  // From version 323, a set erase fade (EraseFramesLeft ≥ 0) pins the current page. Only a look
  // that differs from it is applied again.
  if (gBasicInfo.DataVersion() >= kEraseKeepsPageVersion && EraseFramesLeft >= 0) {
    chosen = PageIndex;
    if (chosen == AppliedPage) return;
  } else if (chosen == PageIndex && chosen == AppliedPage) {
    return;
  }

  bool pageChanged = false;
  // A nonzero appearanceOnly never swaps the page, its trigger or its commands. Only the look can
  // change below, through AppliedPage.
  if (appearanceOnly == 0 && PageIndex != chosen) {
    // No page at all clears the look, trigger, commands and interpreter together. AppliedPage is
    // set to −1 so that the next page found is applied in full.
    if (chosen < 0) {
      PageIndex = -1;
      StartRequested = 0;
      AppliedPage = -1;
      TileGraphic = -1;
      SetGraphic("");
      OverlayNames.clear();
      SetOverlayGraphic("", 0);
      PassThrough = 1;
      MoveType = 0;
      Trigger = 0;
      Commands.clear();
      Interpreters.clear();
      return;
    }
    Page = Source.pages[chosen];
    StartRequested = 0;
    PageIndex = chosen;
    pageChanged = true;
  }

  // AppliedPage tracks the look that is shown, which can differ from PageIndex after an
  // appearance-only refresh. The negative branch clears only the look.
  if (chosen != AppliedPage) {
    AppliedPage = chosen;
    if (chosen < 0) {
      TileGraphic = -1;
      SetGraphic("");
      SetOverlayGraphic("", 0);
      PassThrough = 1;
      MoveType = 0;
    } else {
      ApplyAppearance(Source.pages[chosen]);
    }
  }
  // The page change runs after the look, because ApplyPageChange's touch check calls
  // LiesUnderfoot, which reads the graphic and PassThrough that were just set.
  if (pageChanged) ApplyPageChange();
}

void Game_Event::ApplyAppearance(const EventPage& page) {
  const auto& settings = page.route.settings;
  const uint8_t options = settings[kRouteOptionBits];
  TileGraphic = page.graphicNumber;
  // While a save is restored, the graphic, animation flags, opacity, blend and movement settings
  // keep the saved values. Facing, route and the option flags below are still taken from the page.
  if (!RestoringSave) {
    SetGraphic(page.graphicFileName);
    WalkAnim = Bit(options, kWalkAnimBit);
    StepAnim = Bit(options, kStepAnimBit);
    Opacity = page.opacity;
    BlendMode = page.blendMode;
    MoveType = settings[kMovementType];
    MoveSpeed = settings[kMoveSpeed];
    MoveFrequency = settings[kMoveFrequency];
    AnimFrequency = settings[kAnimationSpeed];
  }

  // Before version 317, facing and pattern change only when the page's own values differ from the
  // last page's. For example, an event turned to 4 whose old and new pages both face 2 stays at 4.
  // From 317 it is set to 2.
  if (gBasicInfo.DataVersion() < kPageFacingVersion) {
    if (PageDirection != page.direction) {
      Direction = PageDirection = page.direction;
      FacingTimer = 0;
    }
    if (StandingPattern != page.frame) Pattern = StandingPattern = page.frame;
  } else {
    if (Direction != page.direction) {
      Direction = page.direction;
      FacingTimer = 0;
    }
    PageDirection = Direction;
    if (Pattern != page.frame) Pattern = page.frame;
    StandingPattern = page.frame;
  }

  // The page's route is only saved for later, so a running custom route is not cut off.
  if (CustomRouteActive) {
    // The custom route goes on and returns to the new page's route.
    SavedRoute = page.route;
    SavedRouteIndex = 0;
  } else {
    Route = page.route;
    RouteIndex = 0;
    CustomRouteActive = 0;
    // AssignMoveRoute reports for the current processing point. The point is set to this event
    // with no interpreter for the call and then restored.
    const ProcessingPoint saved = RunningInterpreter;
    RunningInterpreter.eventId = Id;
    RunningInterpreter.commonId = -1;
    RunningInterpreter.interpreter = nullptr;
    AssignMoveRoute();
    RunningInterpreter = saved;
  }

  // Applying a page cancels any erase fade.
  EraseFramesLeft = EraseFrames = -1;
  ExtendedHitbox = Bit(options, kExtendedHitboxBit);
  DirectionFix = Bit(options, kDirectionFixBit);
  PassThrough = Bit(options, kPassThroughBit);
  TopPriority = Bit(options, kTopPriorityBit);
  ImageIndexList = page.bytes;
  // The sprite and the variables read entry 0.
  if (ImageIndexList.empty()) ImageIndexList.assign(1, 0);
  // The whole-tile step setting byte 1 gives two half-tiles per step. Any other value gives one.
  StepSize = gBasicInfo.SettingByte(kWholeTileStepSlot) == 1 ? 2 : 1;
}

void Game_Event::ApplyPageChange() {
  Trigger = Page.conditions.startTrigger;
  Commands = Page.commands;
  Interpreters.clear();
  // A parallel page gets one non-main interpreter. Its command list is attached lazily in
  // RunParallelInterpreter.
  if (Trigger == kParallelTrigger) {
    EventInterpreter& interpreter = Interpreters.emplace_back();
    interpreter.isMain = 0;
    interpreter.textEntryHandle = 0;
    interpreter.callDepth = 0;
    ResetEventInterpreter(interpreter);
    interpreter.isParallel = 1;
  } else if (Trigger == kEventTouchTrigger) {
    // A touch page checks at once whether the player already stands on it.
    if (!MainInterpreterBusy()) CheckAutoStart();
  } else if (Trigger == kAutorunTrigger) {
    RequestStart();
  }
}

void Game_Event::RequestStart() {
  // No commands, or a running erase fade (EraseFrames not −1), leaves StartRequested unchanged.
  if (!Commands.empty() && EraseFrames == -1) StartRequested = 1;
}

Game_Event::Extents Game_Event::ContactExtents() const {
  // A negative PageIndex reads page 0's bytes. A byte list shorter than 3 gives zero widening. For
  // example, bytes {0, 2, 1} give horizontal 2 and vertical 1.
  const size_t page = PageIndex < 0 ? 0 : static_cast<size_t>(PageIndex);
  if (page >= Source.pages.size()) return {};
  const std::vector<uint8_t>& bytes = Source.pages[page].bytes;
  if (bytes.size() < 3) return {};
  return {bytes[1], bytes[2]};
}

bool Game_Character::LiesUnderfoot() const {
  // A character with a graphic that does not pass through never lies underfoot. Otherwise the
  // map's tile test at its own position decides, with a step size of the whole-tile setting byte
  // plus one.
  const bool noGraphic = TileGraphic == -1 && GraphicName.empty();
  if (!noGraphic && !PassThrough) return false;
  const int32_t stepSize = gBasicInfo.SettingByte(kWholeTileStepSlot) + 1;
  return gMapState.CanPassTile(X, Y, 0, 0, stepSize, 0);
}

void Game_Event::CheckTouchAt(int32_t x, int32_t y) {
  if (MainInterpreterBusy() || Trigger != kEventTouchTrigger) return;
  const Extents e = ContactExtents();
  const int32_t pe = gPlayer.ExtendedHitbox ? 1 : 0;
  const int32_t px = gPlayer.X, py = gPlayer.Y;
  // This is a box around (x, y): rows y−v−pe to y+v+pe and columns x−h−1 to x+h+1. With no
  // widening, target (10, 6) needs the player at row 6 and column 9, 10 or 11. Jumping events and
  // events the player can walk over are left to CheckAutoStart.
  if (py - pe <= y + e.vertical && py >= y - e.vertical - pe && x - e.horizontal - 1 <= px &&
      px <= x + e.horizontal + 1 && JumpCounter <= 0 && !LiesUnderfoot()) {
    RequestStart();
  }
}

void Game_Event::CheckAutoStart() {
  if (Trigger == kAutorunTrigger) {
    RequestStart();
    return;
  }
  if (Trigger != kEventTouchTrigger || MainInterpreterBusy()) return;
  const Extents e = ContactExtents();
  const int32_t pe = gPlayer.ExtendedHitbox ? 1 : 0;
  const int32_t px = gPlayer.X, py = gPlayer.Y;
  // An event with its own extended hitbox does not take the player's extension at its lower edge.
  const int32_t ownReach = ExtendedHitbox ? 0 : pe;
  // This is the same box around the event's own position, but it requires LiesUnderfoot: the
  // player standing on the event.
  if (py >= Y - e.vertical - pe && py - ownReach <= Y + e.vertical &&
      X - e.horizontal - 1 <= px && px <= X + e.horizontal + 1 && JumpCounter <= 0 &&
      LiesUnderfoot()) {
    RequestStart();
  }
}

void Game_Event::UpdateFrame() {
  if (EraseFrames != -1 && !Erased) UpdateEraseFade();
  UpdateMotion();
  MoveAutomatically();
  CheckDiagonalShiftContact();
  WrapOnLoopingMap();
  CheckAutoStart();
  RunParallelInterpreter();
  // A loaded save replaced the map and this event with it.
  if (gSystemState.StopFrameFlag != 0) return;
  // CheckDiagonalShiftContact above has already read the shift requests. They are cleared here so
  // the next frame starts from zero.
  Shifting = ShiftCrossed = 0;
  ShiftRequestX = ShiftRequestY = 0;
  ShiftDoneX = ShiftDoneY = 0;
}

void Game_Event::UpdateEraseFade() {
  // When the counter has run out, the event becomes erased. RefreshPage then looks for a page with
  // Erased set.
  if (EraseFramesLeft <= 0) {
    SetGraphic("");
    OverlayNames.clear();
    SetOverlayGraphic("", 0);
    Erased = 1;
    RefreshPage(0);
  }
  EraseFramesLeft -= RuntimeSettings.FramesPerTick;
  // A zero duration is treated as one to avoid a division by zero.
  const int64_t frames = EraseFrames == 0 ? 1 : EraseFrames;
  // Opacity falls linearly. Start 255, duration 30 and 15 frames left give 127.
  Opacity = static_cast<int16_t>(int64_t{EraseStartOpacity} * EraseFramesLeft / frames);
}

void Game_Event::MoveAutomatically() {
  if (!gScreenState.MoveDuringEvents && MainInterpreterBusy()) return;
  const int64_t frequency = MoveFrequency;
  // The event moves only after it has been still for more than frequency² × 20. Frequency 6 needs
  // StillFrames above 720.
  if (StillFrames <= frequency * frequency * 20) return;
  if (MoveType == 1) {
    UpdateEventMoveRoute();
  } else if (MoveType == 2) {
    // r is 0 to 5. Values 0–3 give a random step (four in six), 4 a step forward, and 5 resets
    // StillFrames so the event waits another interval.
    const int r = RandomGenerator(kRandomNext) % 6;
    if (r <= 3) {
      StepRandom();
    } else if (r == 4) {
      StepForward();
    } else {
      StillFrames = 0;
    }
  } else if (MoveType == 3) {
    // At 20 half-tiles or more from the player, the event only wanders.
    if (HalfTilesToPlayer(*this) >= kFarFromPlayer) {
      StepRandom();
      return;
    }
    const int r = RandomGenerator(kRandomNext) % 6;
    if (r <= 3) {
      StepTowardPlayer();
    } else if (r == 4) {
      StepRandom();
    } else {
      StepForward();
    }
  }
}

void Game_Event::CheckDiagonalShiftContact() {
  // Only a diagonal shift, with both axes requested, is tested here.
  if (ShiftRequestX == 0 || ShiftRequestY == 0) return;
  const int32_t ax = PixelOffsetX >= 1 ? 1 : 0;
  const int32_t ay = PixelOffsetY >= 1 ? 1 : 0;
  // Moving left or up, a pixel offset of 1 or more means the contact cell is the event's own X or
  // Y, not the one before it.
  const int32_t x = ShiftRequestX > 0 ? X + 1 : X - 1 + ax;
  const int32_t y = ShiftRequestY > 0 ? Y + 1 : Y - 1 + ay;
  CheckTouchAt(x, y);
}

void Game_Event::WrapOnLoopingMap() {
  const MapState& map = gMapState;
  // Sizes are in half-tiles, twice the map's tile width and height.
  if (map.loopX) WrapEventAxis(X, FineX, 2 * map.GetMapWidth(), true);
  if (map.loopY) WrapEventAxis(Y, FineY, 2 * map.GetMapHeight(), false);
}

void Game_Event::RunParallelInterpreter() {
  // A parallel page does not run during an erase fade.
  if (Interpreters.empty() || EraseFrames != -1) return;
  EventInterpreter& interpreter = Interpreters.front();
  if (interpreter.commandList == nullptr) {
    ResetEventInterpreter(interpreter);
    interpreter.mapId = gMapState.mapId;
    interpreter.commandList = &Commands;
    interpreter.eventId = Id;
    interpreter.commonId = -1;
    interpreter.line = 0;
    std::fill_n(interpreter.branchStates.begin(), kStartClearedIndents, 0);
  }
  RunEventInterpreter(interpreter);
}

namespace {

// Steps through the character's own step after the contact test: always when
// the page widens its contact, else only when the step is blocked.
bool EventStep(Game_Event& event, int32_t direction, bool turnFirst) {
  // Only keypad directions 1–9 other than 5 are valid. Others return false with no touch test.
  if (direction < 1 || direction > 9 || direction == 5) return false;
  const Game_Event::Extents e = event.ContactExtents();
  const bool free = event.CanStep(event.X, event.Y, direction);
  // A widened page always tests contact ahead. Otherwise the test runs only when the step is
  // blocked.
  if (!free || e.horizontal != 0 || e.vertical != 0) {
    event.CheckTouchAt(event.X + StepOffsetX(direction, event.StepSize),
                       event.Y + StepOffsetY(direction, event.StepSize));
  }
  return CharacterStep(event, direction, turnFirst);
}

bool EventStepFunction(Game_Character& character, int32_t direction, bool turnFirst) {
  // This cast holds because EventStepFunction is only handed to the shared moves by Game_Event's
  // own methods.
  return EventStep(static_cast<Game_Event&>(character), direction, turnFirst);
}

}  // namespace

// Keypad numbering: 2 is down, 4 left, 6 right, 8 up, and 1, 3, 7, 9 are the diagonals.
bool Game_Event::StepDown(bool turnFirst) { return EventStep(*this, 2, turnFirst); }
bool Game_Event::StepLeft(bool turnFirst) { return EventStep(*this, 4, turnFirst); }
bool Game_Event::StepRight(bool turnFirst) { return EventStep(*this, 6, turnFirst); }
bool Game_Event::StepUp(bool turnFirst) { return EventStep(*this, 8, turnFirst); }
bool Game_Event::StepDownLeft(bool turnFirst) { return EventStep(*this, 1, turnFirst); }
bool Game_Event::StepDownRight(bool turnFirst) { return EventStep(*this, 3, turnFirst); }
bool Game_Event::StepUpLeft(bool turnFirst) { return EventStep(*this, 7, turnFirst); }
bool Game_Event::StepUpRight(bool turnFirst) { return EventStep(*this, 9, turnFirst); }

// Passing EventStepFunction makes the shared random and pursuit moves also run the contact test.
void Game_Event::StepRandom() { StepRandomBy(*this, EventStepFunction); }

void Game_Event::StepTowardPlayer() { StepTowardBy(*this, gPlayer.X, gPlayer.Y, EventStepFunction); }

// This steps along the current facing without turning first.
void Game_Event::StepForward() { EventStep(*this, Direction, false); }
