// Move routes: the runner that carries a character's route out command by
// command over the frames, its map-event twin, and the check of a route's
// operands when the route is given.
#include <cstdint>
#include <string>

#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/CharacterSteps.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"

namespace {

// Relative self ids 1100000 to 1199999 become 1000000 + character id × 10 + the last digit. For
// example, 1100003 for character 5 becomes 1000053.
constexpr int32_t kSelfVariableFirst = 1000000;
constexpr int32_t kRelativeSelfFirst = 1100000;
constexpr int32_t kRelativeSelfLast = 1199999;
constexpr int32_t kCommonSelfFirst = 1600000;
constexpr int32_t kCommonSelfLast = 1699999;
constexpr int32_t kCharacterDataFirst = 9100000;
// Relative data ids 9190000 to 9199999 are rebased the same way onto 9100000. For example, 9190012
// for character 7 becomes 9100072.
constexpr int32_t kRelativeDataFirst = 9190000;
constexpr int32_t kRelativeDataLast = 9199999;

// From this version the standing-pattern commands show the pattern at once.
constexpr int kPatternAtOnceVersion = 306;
// The system database's type whose field 0 holds the graphics for code 44.
constexpr int32_t kRouteGraphicType = 8;

// These are bits of Route.settings[kRouteFlags]. Bit 0 restarts the route at its end, and bit 1
// advances past a move whether or not it was made.
constexpr uint8_t kRepeatRoute = 1;
constexpr uint8_t kSkipBlocked = 2;

const char16_t kCommonSelfReport[] = u"[動作指定]ではコモンセルフ変数を利用できません。";
const char16_t kPartySelfReport[] = u"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。";
const char16_t kFormationSpeedReport[] =
    u"[動作指定]ﾃｽﾄ専用ｴﾗｰ(初回のみ): 隊列ON時に仲間に対して「移動速度の設定」はできません(主人公の速度が使われます)。";

// Shown once per run.
bool formationSpeedReported = false;

bool InRange(int32_t value, int32_t first, int32_t last) { return value >= first && value <= last; }

int32_t RebaseSelf(int32_t id, int32_t characterId) {
  return kSelfVariableFirst + characterId * 10 + (id - kRelativeSelfFirst) % 10;
}

int32_t RebaseData(int32_t id, int32_t characterId) {
  return InRange(id, kRelativeDataFirst, kRelativeDataLast)
             ? kCharacterDataFirst + characterId * 10 + (id - kRelativeDataFirst) % 10
             : id;
}

void Report(const char16_t* message) {
  ShowErrorWindow(true, LookupMessage(message), "", MakeProcessingPointText());
}

enum class Kind { Move, Turn, Immediate };

// Codes 0–7, 16–21, 53 and 54 are moves, 8–15 and 22–27 are turns, and everything else is
// immediate. For example, 12 is a turn and 28 is immediate.
Kind KindOf(uint8_t code) {
  if (code <= 7 || (code >= 16 && code <= 21) || code == 53 || code == 54) return Kind::Move;
  if (code <= 27) return Kind::Turn;
  return Kind::Immediate;
}

// How one runner makes its moves and reads its operands.
class RouteRunner {
 public:
  RouteRunner(Game_Character& character, Game_Event* event) : c_(character), event_(event) {}

  void Run() {
    // Only the character runner honours RouteNoWait. Without it, a jump or a move still under way
    // holds the route for this frame.
    const bool noWait = event_ == nullptr && gScreenState.RouteNoWait != 0;
    if (!noWait && (c_.JumpCounter > 0 || c_.UpdateMovingFlag())) return;
    for (;;) {
      const int64_t count = static_cast<int64_t>(c_.Route.steps.size());
      // An index from a damaged save outside the route waits like one past it.
      if (c_.RouteIndex < 0 || c_.RouteIndex > count || c_.WaitFrames > 0) return;
      if (c_.RouteIndex == count) {
        EndOfRoute();
        return;
      }
      // The command is copied so that rebasing never changes the stored route; every pass over it
      // rebases again.
      MoveCommand command = c_.Route.steps[c_.RouteIndex];
      Rebase(command);
      // Immediate commands chain within one frame, while a turn or a move ends the frame's run.
      switch (KindOf(command.code)) {
        case Kind::Turn:
          Turn(command);
          ++c_.RouteIndex;
          return;
        case Kind::Immediate:
          Immediate(command);
          ++c_.RouteIndex;
          continue;
        case Kind::Move:
          Move(command);
          return;
      }
    }
  }

 private:
  bool Party() const { return c_.IsPlayer || c_.IsFollower; }

  void EndOfRoute() {
    // With the repeat bit set, the end restarts the route from index 0 each time it is reached.
    // Otherwise a custom route gives way to the saved route at its saved index.
    if (c_.Route.settings[kRouteFlags] & kRepeatRoute) {
      c_.RouteIndex = 0;
      return;
    }
    if (c_.CustomRouteActive) {
      c_.CustomRouteActive = 0;
      c_.Route = c_.SavedRoute;
      c_.RouteIndex = c_.SavedRouteIndex;
      c_.SavedRoute.steps.clear();
    }
    c_.StillFrames = 0;
  }

  void Rebase(MoveCommand& command) {
    for (int32_t& argument : command.arguments) {
      if (InRange(argument, kRelativeSelfFirst, kRelativeSelfLast)) {
        // For the player or a follower under the character runner, relative self ids become 0.
        // Otherwise they are rebased to this character's id.
        argument = event_ == nullptr && Party() ? 0 : RebaseSelf(argument, c_.Id);
      } else if (InRange(argument, kCommonSelfFirst, kCommonSelfLast)) {
        // Common self variables have no meaning in a route.
        if (event_ != nullptr) Report(kCommonSelfReport);
        argument = 0;
      } else if (event_ == nullptr) {
        // The character runner rebases data ids here. The event runner does it in Value and Target
        // instead.
        argument = RebaseData(argument, c_.Id);
      }
    }
  }

  static int32_t Argument(const MoveCommand& command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
  }

  // An operand's value; the map event's runner rebases its data range here.
  int32_t Value(const MoveCommand& command, size_t index, bool rebase = true) const {
    int32_t id = Argument(command, index);
    if (event_ != nullptr && rebase) id = RebaseData(id, c_.Id);
    return gVariables.GetNumberVariable(id, 0, nullptr);
  }

  int32_t Target(const MoveCommand& command) const {
    const int32_t id = Argument(command, 0);
    return event_ != nullptr ? RebaseData(id, c_.Id) : id;
  }

  void Face(int32_t direction) {
    // A fixed direction ignores every facing change, and the still-frame count is reset only when
    // the facing applies.
    if (c_.DirectionFix) return;
    c_.Direction = static_cast<int16_t>(direction);
    c_.StillFrames = 0;
  }

  void Turn(const MoveCommand& command) {
    static constexpr int32_t kFacings[] = {2, 4, 6, 8, 1, 3, 7, 9};
    switch (command.code) {
      // Codes 8–11 face 2, 4, 6 and 8. Codes 12–15 take 1, 3, 7 and 9 from the same table and pass
      // them through DiagonalFacing.
      case 8: case 9: case 10: case 11: Face(kFacings[command.code - 8]); break;
      case 12: case 13: case 14: case 15:
        Face(DiagonalFacing(c_, kFacings[command.code - 8]));
        break;
      case 22: c_.TurnRight(); break;
      case 23: c_.TurnLeft(); break;
      case 24:
        if (RandomGenerator(kRandomNext) % 2 == 0) {
          c_.TurnRight();
        } else {
          c_.TurnLeft();
        }
        break;
      case 25: FaceRandomly(); break;
      case 26: c_.TurnTowardPlayer(); break;
      case 27: c_.TurnAwayFromPlayer(); break;
      default: break;
    }
  }

  void FaceRandomly() {
    static constexpr int32_t kRandomFacings[8] = {8, 6, 4, 2, 1, 3, 7, 9};
    // A setting of 8 picks among all eight facings, and 4 picks among the first four (8, 6, 4, 2).
    // Any other setting leaves the facing as it is.
    const int directions = gBasicInfo.SettingByte(kDiagonalMoveSlot);
    int32_t facing;
    if (directions == 8) {
      facing = kRandomFacings[RandomGenerator(kRandomNext) & 7];
    } else if (directions == 4) {
      facing = kRandomFacings[RandomGenerator(kRandomNext) & 3];
    } else {
      return;
    }
    Face(facing >= 1 && facing <= 9 && facing % 2 == 1 ? DiagonalFacing(c_, facing) : facing);
  }

  void Immediate(const MoveCommand& command) {
    const uint8_t code = command.code;
    auto arg16 = [&] { return static_cast<int16_t>(Argument(command, 0)); };
    switch (code) {
      case 28:
        gVariables.SetNumberVariable(Target(command), Value(command, 1, false), nullptr);
        // Setting the flag makes the next UpdateMapState choose every event's page again.
        gMapState.refreshNeeded = 1;
        break;
      case 29: c_.MoveSpeed = arg16(); break;
      case 30: c_.MoveFrequency = arg16(); break;
      case 31: c_.AnimFrequency = arg16(); break;
      case 32: case 33: c_.StepAnim = code == 32; break;
      case 34: case 35: c_.WalkAnim = code == 34; break;
      case 36: case 37: c_.DirectionFix = code == 36; break;
      case 38: case 39: c_.PassThrough = code == 38; break;
      case 40: case 41: c_.TopPriority = code == 40; break;
      case 44:
        c_.SetGraphic(gSystemDatabase.ReadDBString(kRouteGraphicType, Value(command, 0), 0));
        break;
      case 45: {
        const int32_t opacity = Value(command, 0);
        // Opacity is held to 0 to 255, so 300 becomes 255 and -5 becomes 0.
        c_.Opacity = static_cast<int16_t>(opacity >= 256 ? 255 : opacity < 0 ? 0 : opacity);
        break;
      }
      case 46: gSoundManager.PlaySoundByType(2, Value(command, 0), 1, 0, -1); break;
      case 47: c_.WaitFrames = Value(command, 0); break;
      case 48: case 49: c_.StepSize = code == 48 ? 1 : 2; break;
      case 50: case 51: case 52: case 56: case 57: {
        // Codes 50, 51, 52, 56 and 57 give patterns 0, 1, 2, 3 and 4. The pattern is shown at once
        // only from data version 306 on.
        const int16_t pattern = static_cast<int16_t>(code <= 52 ? code - 50 : code - 53);
        c_.StandingPattern = pattern;
        if (gBasicInfo.DataVersion() >= kPatternAtOnceVersion) c_.Pattern = pattern;
        break;
      }
      case 55: {
        const int32_t target = Target(command);
        // The target variable receives its current value plus operand 1's value.
        const int32_t sum = Value(command, 1, false) + gVariables.GetNumberVariable(target, 0, nullptr);
        gVariables.SetNumberVariable(target, sum, nullptr);
        gMapState.refreshNeeded = 1;
        break;
      }
      case 58: c_.Height = Value(command, 0); break;
      default: break;
    }
  }

  bool Step(int32_t direction, bool turnFirst) {
    // The character runner steps through CharacterStep. The event runner uses the event's own step
    // methods, and any other direction fails.
    if (event_ == nullptr) return CharacterStep(c_, direction, turnFirst);
    switch (direction) {
      case 1: return event_->StepDownLeft(turnFirst);
      case 2: return event_->StepDown(turnFirst);
      case 3: return event_->StepDownRight(turnFirst);
      case 4: return event_->StepLeft(turnFirst);
      case 6: return event_->StepRight(turnFirst);
      case 7: return event_->StepUpLeft(turnFirst);
      case 8: return event_->StepUp(turnFirst);
      case 9: return event_->StepUpRight(turnFirst);
      default: return false;
    }
  }

  void Move(const MoveCommand& command) {
    static constexpr int32_t kSteps[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    const uint8_t code = command.code;
    // Only codes 53 and 54 can clear this, through the result of StepToward.
    bool reached = true;
    if (code <= 7) {
      Step(kSteps[code], true);
    } else if (code == 16) {
      event_ != nullptr ? event_->StepRandom() : c_.StepRandom();
    } else if (code == 17) {
      event_ != nullptr ? event_->StepTowardPlayer() : c_.StepTowardPlayer();
    } else if (code == 18) {
      c_.StepAwayFromPlayer();
    } else if (code == 19) {
      if (event_ != nullptr) {
        event_->StepForward();
      } else {
        CharacterStep(c_, c_.Direction, false);
      }
    } else if (code == 20) {
      c_.StepBackward();
    } else if (code == 21) {
      c_.Jump(Value(command, 0), Value(command, 1));
    } else if (code == 53) {
      reached = c_.StepToward(true, Value(command, 0), 0);
    } else if (code == 54) {
      reached = c_.StepToward(false, Value(command, 0), Value(command, 1));
    }
    // Nothing to step toward: go on with the next command.
    if (!reached || (c_.Route.settings[kRouteFlags] & kSkipBlocked)) {
      ++c_.RouteIndex;
      return;
    }
    // A move that started advances the route; Run then waits at its top until the move ends.
    if (c_.UpdateMovingFlag()) {
      ++c_.RouteIndex;
      return;
    }
    // A blocked move is tried again next frame; a jump in place counts.
    if (c_.JumpCounter > 0) ++c_.RouteIndex;
  }

  Game_Character& c_;
  Game_Event* event_;
};

}  // namespace

// The character runner passes no event, so character rules apply.
void Game_Character::UpdateMoveRoute() { RouteRunner(*this, nullptr).Run(); }

// The event runner passes the event itself, so rebasing and steps go through the event.
void Game_Event::UpdateEventMoveRoute() { RouteRunner(*this, this).Run(); }

// Reports are made per argument, so a route with several offending arguments reports several
// times. The common-self check is applied after data rebasing.
void Game_Character::AssignMoveRoute() {
  const bool party = IsPlayer || IsFollower;
  for (const MoveCommand& command : Route.steps) {
    for (int32_t argument : command.arguments) {
      if (party && InRange(argument, kRelativeSelfFirst, kRelativeSelfLast)) Report(kPartySelfReport);
      if (InRange(RebaseData(argument, Id), kCommonSelfFirst, kCommonSelfLast)) {
        Report(kCommonSelfReport);
      }
      // This check sits inside the argument loop, so a speed command with no arguments is never
      // reported.
      if (IsFollower && command.code == 29 && TestPlayFlag && gScreenState.FormationOn &&
          !formationSpeedReported) {
        Report(kFormationSpeedReport);
        formationSpeedReported = true;
      }
    }
  }
}
