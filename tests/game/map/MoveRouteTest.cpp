// Move routes run frame by frame: immediate commands, turns and moves, the
// completion rule, waits, repeat and the return to the page's route, operands
// from variables with their rebasing, the map events' runner and the check of
// a given route.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/interpreter/VariableStore.h"
#include "game/data/Database.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Random.h"
#include "game/shell/SoundManager.h"
#include "Window/WindowSettings.h"
#include "tests/game/map/MapTestSupport.h"

namespace {

// Bits stored in Route.settings[kRouteFlags]: with kRepeat the runner goes back to index 0 at the
// end of the route, and with kSkip a blocked step is passed over instead of being tried again each
// frame.
constexpr uint8_t kRepeat = 1;
constexpr uint8_t kSkip = 2;

// Builds a move command from a code and its operands, with an empty string as the third field.
MoveCommand Cmd(uint8_t code, std::vector<int32_t> arguments = {}) {
  return MoveCommand{code, std::move(arguments), ""};
}

// Every test starts on an empty 20 x 15 map with one frame per tick, eight-direction movement and
// data version 300, so the version-gated and tick-scaled cases change only what they need.
class MoveRouteTest : public MapTestBase {
 protected:
  void SetUp() override {
    MapTestBase::SetUp();
    gMapState = MapState();
    MakeEmptyMap(gMapState, 20, 15);
    // Tests hold references to the events they add.
    gMapState.events.reserve(8);
    gPlayer = Game_Player();
    gPlayer.PassThrough = 1;
    // The player stands outside the 20 x 15 map with pass-through on; the walled test moves it to
    // 0, 0.
    gPlayer.X = 30;
    gPlayer.Y = 20;
    gScreenState = ScreenState();
    gVariables = VariableStore();
    RuntimeSettings.FramesPerTick = 1;
    // The value 8 lets random facings use all eight entries of their table; RandomTurnsAndFacings
    // sets 4 to narrow them to the first four.
    gBasicInfo.settingBytes[kDiagonalMoveSlot] = 8;
    SetDataVersion(300);
    ShowReportsInPlay();
  }
  // Puts back the settings captured when the fixture was built, then clears the shared game state
  // before the base class resets the basic info and the call log.
  void TearDown() override {
    RuntimeSettings.FramesPerTick = savedFramesPerTick_;
    TestPlayFlag = savedTestPlay_;
    gMapState = MapState();
    gPlayer = Game_Player();
    gScreenState = ScreenState();
    gVariables = VariableStore();
    MessageLanguage = savedLanguage_;
    MapTestBase::TearDown();
  }

  static void SetDataVersion(int version) {
    gBasicInfo.shortSettings[kDataVersionSlot] = static_cast<int16_t>(version);
  }

  // A map event at rest on (x, y) with a graphic, following the route.
  static Game_Event& AddEvent(int32_t id, int32_t x, int32_t y, std::vector<MoveCommand> steps,
                              uint8_t flags = 0) {
    MapEvent source;
    source.id = id;
    gMapState.map.events.push_back(source);
    Game_Event& event = gMapState.events.emplace_back();
    event.Id = id;
    event.GraphicName = "e.png";
    event.StepSize = 1;
    event.EightDirections = 1;
    event.TransferTo(x, y, 1);
    event.Route.steps = std::move(steps);
    event.Route.settings[kRouteFlags] = flags;
    return event;
  }

  // Brings the fine position to the resting one, as the glide would.
  static void Arrive(Game_Character& character) {
    // Fine coordinates are 64 per tile plus four per pixel of offset; for example X = 11 with no
    // offset gives 704. Without this the runner would still see the character gliding and would
    // wait.
    character.FineX = character.X * 64 + 4 * character.PixelOffsetX;
    character.FineY = character.Y * 64 + 4 * character.PixelOffsetY;
  }

  static int32_t Get(int32_t id) { return gVariables.GetNumberVariable(id, 0, nullptr); }

  // Keeps only the error-window calls, so other recorded calls don't disturb the comparisons.
  static std::vector<LoggedCall> Reports() {
    std::vector<LoggedCall> reports;
    for (const LoggedCall& call : LoggedCalls()) {
      if (call.name == "ShowErrorWindow") reports.push_back(call);
    }
    return reports;
  }
  // The form in which a move-route check shows the looked-up message: code "1", the text, an empty
  // field and the processing-point marker.
  static LoggedCall ReportOf(const char16_t* message) {
    return {"ShowErrorWindow", {"1", LookupMessage(message), "", "<processing point>"}};
  }

 private:
  // These are read when the fixture is built, before SetUp changes them, so TearDown can put the
  // values back.
  int savedFramesPerTick_ = RuntimeSettings.FramesPerTick;
  int savedTestPlay_ = TestPlayFlag;
  int savedLanguage_ = MessageLanguage;
};

// Message keys passed through ReportOf to LookupMessage; each test compares against the call built
// from them.
const char16_t kCommonSelf[] = u"[動作指定]ではコモンセルフ変数を利用できません。";
const char16_t kPartySelf[] = u"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。";
const char16_t kFormationSpeed[] =
    u"[動作指定]ﾃｽﾄ専用ｴﾗｰ(初回のみ): 隊列ON時に仲間に対して「移動速度の設定」はできません(主人公の速度が使われます)。";

// Codes 28 and 29 run at once and let the route go on; the turn at index 2 ends the frame, which
// leaves the index at 3 and clears StillFrames.
TEST_F(MoveRouteTest, ImmediateCommandsRunUntilATurnEndsTheFrame) {
  Game_Character& event = AddEvent(3, 10, 10, {Cmd(28, {1000031, 7}), Cmd(29, {5}), Cmd(8), Cmd(10)});
  event.Direction = 4;
  event.StillFrames = 7;
  event.UpdateMoveRoute();
  EXPECT_EQ(Get(1000031), 7);
  EXPECT_EQ(gMapState.refreshNeeded, 1);
  EXPECT_EQ(event.MoveSpeed, 5);
  EXPECT_EQ(event.Direction, 2);
  EXPECT_EQ(event.RouteIndex, 3);
  EXPECT_EQ(event.StillFrames, 0);

  event.UpdateMoveRoute();
  EXPECT_EQ(event.Direction, 6);
  EXPECT_EQ(event.RouteIndex, 4);
  event.StillFrames = 7;
  // At the end of a route without repeat nothing runs and the index stays at 4, yet StillFrames is
  // still cleared.
  event.UpdateMoveRoute();
  EXPECT_EQ(event.RouteIndex, 4);
  EXPECT_EQ(event.StillFrames, 0);
}

TEST_F(MoveRouteTest, AWallHoldsTheRouteUnlessBlockedStepsAreSkipped) {
  // At 10, 0 the upward step of code 3 leaves the map, so the event only faces up and the route
  // stays on index 0.
  Game_Character& event = AddEvent(3, 10, 0, {Cmd(3), Cmd(10)});
  for (int frame = 0; frame < 3; ++frame) {
    event.UpdateMoveRoute();
    EXPECT_EQ(event.RouteIndex, 0);
    EXPECT_EQ(event.Direction, 8);
    EXPECT_EQ(event.Moving, 0);
  }
  event.Route.settings[kRouteFlags] = kSkip;
  // With kSkip the failed step is passed in the same frame, and the turn after it waits for the
  // next frame.
  event.UpdateMoveRoute();
  EXPECT_EQ(event.RouteIndex, 1);
  EXPECT_EQ(event.Direction, 8);
  event.UpdateMoveRoute();
  EXPECT_EQ(event.Direction, 6);

  // A step made ends the frame, and the runner waits while the character
  // glides unless the route value says not to.
  Game_Character& walker = AddEvent(4, 4, 4, {Cmd(0), Cmd(10)});
  walker.UpdateMoveRoute();
  EXPECT_EQ(walker.Y, 5);
  EXPECT_EQ(walker.Moving, 1);
  EXPECT_EQ(walker.RouteIndex, 1);
  // The step to 5 is still gliding, so the turn at index 1 does not run until
  // gScreenState.RouteNoWait is set.
  walker.UpdateMoveRoute();
  EXPECT_EQ(walker.Direction, 2);
  gScreenState.RouteNoWait = 1;
  walker.UpdateMoveRoute();
  EXPECT_EQ(walker.Direction, 6);
}

TEST_F(MoveRouteTest, ImmediateOnlyRoutesWithAndWithoutRepeat) {
  // Code 55 adds its value to the variable. Without repeat the route ends at index 2, so a second
  // update changes nothing.
  Game_Character& once = AddEvent(3, 10, 10, {Cmd(55, {1000031, 1}), Cmd(29, {4})});
  once.UpdateMoveRoute();
  EXPECT_EQ(Get(1000031), 1);
  EXPECT_EQ(once.MoveSpeed, 4);
  EXPECT_EQ(once.RouteIndex, 2);
  once.UpdateMoveRoute();
  EXPECT_EQ(Get(1000031), 1);

  // The end of a repeated route ends the frame.
  Game_Character& repeated = AddEvent(4, 10, 10, {Cmd(55, {1000041, 1}), Cmd(29, {4})}, kRepeat);
  // With kRepeat the whole immediate route runs each frame: the variable counts 1, 2, 3 and the
  // index returns to 0.
  for (int frame = 1; frame <= 3; ++frame) {
    repeated.UpdateMoveRoute();
    EXPECT_EQ(Get(1000041), frame);
    EXPECT_EQ(repeated.RouteIndex, 0);
  }
}

// A wait of 30 counts down by FramesPerTick each frame: 30 / 2 gives 15 frames. The turn after it
// runs on the frame after the count reaches zero.
TEST_F(MoveRouteTest, WaitThirtyAtTwoFramesPerTickLastsFifteenFrames) {
  RuntimeSettings.FramesPerTick = 2;
  Game_Character character;
  character.Id = 5;
  character.Route.steps = {Cmd(47, {30}), Cmd(10)};
  character.CustomRouteActive = 1;
  // UpdateMotion runs the route in this setup, as the WaitFrames check just below shows.
  character.UpdateMotion();
  EXPECT_EQ(character.WaitFrames, 30);
  for (int frame = 0; frame < 15; ++frame) {
    character.UpdateMotion();
    EXPECT_EQ(character.Direction, 2);
  }
  EXPECT_EQ(character.WaitFrames, 0);
  character.UpdateMotion();
  EXPECT_EQ(character.Direction, 6);
}

TEST_F(MoveRouteTest, ACustomRouteReturnsToThePageRouteWhereItLeftOff) {
  const std::vector<MoveCommand> page = {Cmd(8), Cmd(9), Cmd(10), Cmd(11)};
  Game_Character& event = AddEvent(3, 10, 10, page);
  event.RouteIndex = 2;
  // Given as the move-route command gives it.
  event.SavedRoute = event.Route;
  event.SavedRouteIndex = event.RouteIndex;
  event.Route = Game_Character::DefaultCharacterRoute();
  event.Route.steps = {Cmd(22)};
  event.CustomRouteActive = 1;
  event.RouteIndex = 0;
  event.Direction = 6;

  // Code 22 turns the event from 6 to 3.
  event.UpdateMoveRoute();
  EXPECT_EQ(event.Direction, 3);
  event.StillFrames = 7;
  // Giving the page route back takes a frame of its own: the route and its saved index 2 return,
  // SavedRoute is emptied, StillFrames is cleared and the facing stays at 3.
  event.UpdateMoveRoute();
  EXPECT_EQ(event.CustomRouteActive, 0);
  EXPECT_EQ(event.Route.steps, page);
  EXPECT_EQ(event.RouteIndex, 2);
  EXPECT_TRUE(event.SavedRoute.steps.empty());
  EXPECT_EQ(event.StillFrames, 0);
  EXPECT_EQ(event.Direction, 3);
  event.UpdateMoveRoute();
  EXPECT_EQ(event.Direction, 6);
  EXPECT_EQ(event.RouteIndex, 3);

  // A repeated custom route never gives the page route back.
  Game_Character& looping = AddEvent(4, 10, 10, {Cmd(22)}, kRepeat);
  looping.SavedRoute.steps = page;
  looping.CustomRouteActive = 1;
  for (int frame = 0; frame < 4; ++frame) looping.UpdateMoveRoute();
  EXPECT_EQ(looping.CustomRouteActive, 1);
  EXPECT_EQ(looping.SavedRoute.steps, page);
  // Two turns from 2: each is followed by a frame for the end of the route.
  EXPECT_EQ(looping.Direction, 4);
}

// Codes 50, 51, 52, 56 and 57 set the standing pattern to 0 through 4 in every version. From data
// version 306 they also set Pattern; at 305 it stays at 7. The trace reads version * 100 + code,
// e.g. 30650.
TEST_F(MoveRouteTest, StandingPatternCodesShowThePatternFromVersion306) {
  const std::pair<uint8_t, int16_t> codes[] = {{50, 0}, {51, 1}, {52, 2}, {56, 3}, {57, 4}};
  for (int version : {305, 306}) {
    SetDataVersion(version);
    for (const auto& [code, pattern] : codes) {
      SCOPED_TRACE(version * 100 + code);
      Game_Character character;
      character.Pattern = 7;
      character.Route.steps = {Cmd(code)};
      character.UpdateMoveRoute();
      EXPECT_EQ(character.StandingPattern, pattern);
      EXPECT_EQ(character.Pattern, version >= 306 ? pattern : 7);
    }
  }
}

TEST_F(MoveRouteTest, SettingCommands) {
  struct Case {
    MoveCommand command;
    std::function<int32_t(const Game_Character&)> field;
    int32_t expected;
  };
  // Opacity is held to 0 through 255, so 300 gives 255 and -4 gives 0. The operand 1000031 is read
  // as a variable and gives the 77 set below, while the literal -9 for code 58 is kept as it is.
  const Case cases[] = {
      {Cmd(29, {5}), [](const Game_Character& c) { return c.MoveSpeed; }, 5},
      {Cmd(30, {2}), [](const Game_Character& c) { return c.MoveFrequency; }, 2},
      {Cmd(31, {4}), [](const Game_Character& c) { return c.AnimFrequency; }, 4},
      {Cmd(32), [](const Game_Character& c) { return c.StepAnim; }, 1},
      {Cmd(35), [](const Game_Character& c) { return c.WalkAnim; }, 0},
      {Cmd(36), [](const Game_Character& c) { return c.DirectionFix; }, 1},
      {Cmd(38), [](const Game_Character& c) { return c.PassThrough; }, 1},
      {Cmd(40), [](const Game_Character& c) { return c.TopPriority; }, 1},
      {Cmd(45, {300}), [](const Game_Character& c) { return c.Opacity; }, 255},
      {Cmd(45, {-4}), [](const Game_Character& c) { return c.Opacity; }, 0},
      {Cmd(45, {1000031}), [](const Game_Character& c) { return c.Opacity; }, 77},
      {Cmd(47, {12}), [](const Game_Character& c) { return c.WaitFrames; }, 12},
      {Cmd(49), [](const Game_Character& c) { return c.StepSize; }, 2},
      {Cmd(58, {-9}), [](const Game_Character& c) { return c.Height; }, -9},
      {Cmd(99, {1}), [](const Game_Character& c) { return c.RouteIndex; }, 1},
  };
  gVariables.SetNumberVariable(1000031, 77, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.code);
    Game_Character character;
    character.Id = 3;
    character.Route.steps = {c.command};
    character.UpdateMoveRoute();
    EXPECT_EQ(c.field(character), c.expected);
  }

  // The graphic is the string of field 0 of an entry of type 8.
  const Database savedDatabase = gSystemDatabase;
  gSystemDatabase.types.resize(9);
  gSystemDatabase.types[8] = DBType();  // whatever the tests before left there
  gSystemDatabase.types[8].entries = {DBEntry{{}, {"a.png"}}, DBEntry{{}, {"hero.png"}}};
  Game_Character dressed;
  dressed.Route.steps = {Cmd(44, {1})};
  dressed.UpdateMoveRoute();
  EXPECT_EQ(dressed.GraphicName, "hero.png");
  gSystemDatabase = savedDatabase;
  ClearRecordedCalls();

  // The sound effect plays by id; a setting back off.
  gSoundManager = SoundManager();
  gSoundManager.midiPreloaded = 1;
  Game_Character character;
  // Code 46 plays effect 7, and codes 48, 37 and 33 put StepSize, DirectionFix and StepAnim back
  // to 1, 0 and 0.
  character.Route.steps = {Cmd(46, {7}), Cmd(48), Cmd(37), Cmd(33)};
  character.StepSize = 2;
  character.DirectionFix = character.StepAnim = 1;
  character.UpdateMoveRoute();
  // Queued with a delay of 1 on a private duplicate (group -1).
  EXPECT_EQ(gSoundManager.effectQueue.delays, (std::vector<int32_t>{1}));
  EXPECT_EQ(gSoundManager.effectQueue.groups, (std::vector<int32_t>{-1}));
  // The manager is reset straight after the check so that the queued effect does not leak into
  // later tests.
  gSoundManager = SoundManager();
  EXPECT_EQ(character.StepSize, 1);
  EXPECT_EQ(character.DirectionFix, 0);
  EXPECT_EQ(character.StepAnim, 0);
}

TEST_F(MoveRouteTest, FacingCommands) {
  struct Case {
    uint8_t code;
    uint8_t eight;
    int16_t before, after;
  };
  // Codes 8 to 11 face 2, 4, 6 and 8, and codes 12 to 15 face the diagonals 1, 3, 7 and 9. Without
  // eight directions a diagonal falls to a side that depends on the old facing: code 12 gives 4
  // from 6 and 2 from 8.
  const Case cases[] = {
      {8, 1, 4, 2},  {9, 1, 2, 4},  {10, 1, 2, 6},  {11, 1, 2, 8},  {12, 1, 2, 1},  {13, 1, 2, 3},
      {14, 1, 2, 7}, {15, 1, 2, 9}, {12, 0, 6, 4},  {12, 0, 8, 2},  {13, 0, 4, 6},  {13, 0, 8, 2},
      {14, 0, 6, 4}, {14, 0, 2, 8}, {15, 0, 4, 6},  {15, 0, 2, 8},  {22, 1, 2, 1},  {23, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code * 10 + c.eight);
    Game_Character character;
    character.EightDirections = c.eight;
    character.Direction = c.before;
    character.StillFrames = 5;
    character.Route.steps = {Cmd(c.code), Cmd(10)};
    character.UpdateMoveRoute();
    EXPECT_EQ(character.Direction, c.after);
    EXPECT_EQ(character.RouteIndex, 1);
    EXPECT_EQ(character.StillFrames, 0);
    // With DirectionFix set, the turn at index 1 runs but leaves the facing unchanged.
    character.DirectionFix = 1;
    character.UpdateMoveRoute();
    EXPECT_EQ(character.Direction, c.after);
  }
}

TEST_F(MoveRouteTest, RandomTurnsAndFacings) {
  static const int16_t kFacings[8] = {8, 6, 4, 2, 1, 3, 7, 9};
  // The generator is seeded again with the same state before each command, so each command sees
  // the draw taken here. For example, a draw of 13 gives 13 & 7 = 5, facing 3, with eight
  // directions, and 13 & 3 = 1, facing 6, with four; being odd, it makes code 24 face 3.
  for (int32_t state : {12345, 777, 4242, 98765, 31337, 5}) {
    SCOPED_TRACE(state);
    RandomGenerator(kRandomSet, state);
    const int32_t draw = RandomGenerator(kRandomNext);
    for (int directions : {8, 4}) {
      gBasicInfo.settingBytes[kDiagonalMoveSlot] = static_cast<uint8_t>(directions);
      RandomGenerator(kRandomSet, state);
      Game_Character character;
      character.EightDirections = 1;
      character.Route.steps = {Cmd(25)};
      character.UpdateMoveRoute();
      EXPECT_EQ(character.Direction, kFacings[draw & (directions == 8 ? 7 : 3)]);
    }
    RandomGenerator(kRandomSet, state);
    Game_Character turning;
    turning.EightDirections = 1;
    turning.Route.steps = {Cmd(24)};
    turning.UpdateMoveRoute();
    EXPECT_EQ(turning.Direction, draw % 2 == 0 ? 1 : 3);
  }
}

TEST_F(MoveRouteTest, MovesStepAndJump) {
  Game_Character& event = AddEvent(3, 10, 10, {Cmd(5), Cmd(19), Cmd(20), Cmd(21, {0, 0}), Cmd(10)});
  // Code 5 steps diagonally from 10, 10 to 11, 11. Forward then goes on along facing 3, and
  // backward steps back without turning.
  event.UpdateMoveRoute();
  EXPECT_EQ(event.X, 11);
  EXPECT_EQ(event.Y, 11);
  Arrive(event);
  event.UpdateMoveRoute();  // forward, facing down-right
  EXPECT_EQ(event.X, 12);
  EXPECT_EQ(event.Y, 12);
  Arrive(event);
  event.UpdateMoveRoute();  // backward
  EXPECT_EQ(event.X, 11);
  EXPECT_EQ(event.Y, 11);
  EXPECT_EQ(event.Direction, 3);
  Arrive(event);
  // A jump of 0, 0 sets JumpCounter to 12 and moves the index on at once, but the turn after it
  // waits for the jump unless RouteNoWait is set.
  event.UpdateMoveRoute();  // a jump in place completes at once
  EXPECT_EQ(event.JumpCounter, 12);
  EXPECT_EQ(event.RouteIndex, 4);
  event.UpdateMoveRoute();
  EXPECT_EQ(event.Direction, 3);
  gScreenState.RouteNoWait = 1;
  event.UpdateMoveRoute();
  EXPECT_EQ(event.Direction, 6);

  // A blocked jump is tried again.
  Game_Character& blocked = AddEvent(4, 2, 2, {Cmd(21, {0, -5})});
  blocked.UpdateMoveRoute();
  blocked.UpdateMoveRoute();
  EXPECT_EQ(blocked.RouteIndex, 0);
  EXPECT_EQ(blocked.Y, 2);
}

TEST_F(MoveRouteTest, StepsTowardNothingGoOnWithTheNextCommand) {
  Game_Character& event = AddEvent(3, 10, 10, {Cmd(53, {-1}), Cmd(54, {5, 5}), Cmd(54, {7, 5}), Cmd(10)});
  // Code 53 with -1 finds no target and the route goes on in the same frame. The first code 54
  // leaves X at 10 and goes on, while the second steps X to 11.
  event.UpdateMoveRoute();
  EXPECT_EQ(event.RouteIndex, 1);
  EXPECT_EQ(event.Direction, 2);
  event.UpdateMoveRoute();
  EXPECT_EQ(event.RouteIndex, 2);
  EXPECT_EQ(event.X, 10);
  event.UpdateMoveRoute();
  EXPECT_EQ(event.RouteIndex, 3);
  EXPECT_EQ(event.X, 11);

  // A target that exists but cannot be reached holds the route.
  Game_Character& walled = AddEvent(4, 0, 10, {Cmd(53, {-2})});
  gPlayer.X = 0;
  gPlayer.Y = 0;
  AddEvent(5, 0, 9, {});
  walled.UpdateMoveRoute();
  walled.UpdateMoveRoute();
  EXPECT_EQ(walled.RouteIndex, 0);
  EXPECT_EQ(walled.Y, 10);
}

TEST_F(MoveRouteTest, APartyRouteUsingASelfVariableIsReportedThenRunsWithZero) {
  gVariables.SetNumberVariable(1000033, 9, nullptr);
  gPlayer.Route.steps = {Cmd(29, {1100003}), Cmd(47, {1100003})};
  // Assigning the route reports each use of a self variable by the party, one report per command,
  // while the stored operands stay as written.
  gPlayer.AssignMoveRoute();
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ReportOf(kPartySelf), ReportOf(kPartySelf)}));
  EXPECT_EQ(gPlayer.Route.steps[0].arguments[0], 1100003);
  Arrive(gPlayer);
  // When run, the operands read 0, so the speed is set to 0, the wait is zero and the route ends
  // at index 2.
  gPlayer.UpdateMoveRoute();
  EXPECT_EQ(gPlayer.MoveSpeed, 0);
  EXPECT_EQ(gPlayer.WaitFrames, 0);
  EXPECT_EQ(gPlayer.RouteIndex, 2);

  // A map event reads its own self variable.
  ClearRecordedCalls();
  Game_Character& event = AddEvent(3, 10, 10, {Cmd(47, {1100003})});
  event.AssignMoveRoute();
  EXPECT_TRUE(Reports().empty());
  event.UpdateMoveRoute();
  // The event reads 9, the value put in 1000033 at the start, and nothing is reported.
  EXPECT_EQ(event.WaitFrames, 9);
}

TEST_F(MoveRouteTest, TheCheckReportsCommonSelfVariablesAndTheFollowersSpeedOnce) {
  Game_Character& event = AddEvent(3, 10, 10, {Cmd(47, {1600005}), Cmd(47, {9190002})});
  event.AssignMoveRoute();
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ReportOf(kCommonSelf)}));
  event.UpdateMoveRoute();
  // Running the route does not report again: the count stays at the one report made when it was
  // assigned.
  EXPECT_EQ(event.WaitFrames, 10);  // the second command: the event's x
  EXPECT_EQ(Reports().size(), 1u);

  // The speed report is for test play with the formation on, once per run.
  Game_Character& follower = gPlayer.Followers[0];
  follower.Route.steps = {Cmd(29, {2}), Cmd(29, {3})};
  ClearRecordedCalls();
  TestPlayFlag = 0;
  // No report comes without test play, or with the formation off; the player's own speed commands
  // are not reported either.
  follower.AssignMoveRoute();
  TestPlayFlag = 1;
  gScreenState.FormationOn = 0;
  follower.AssignMoveRoute();
  EXPECT_TRUE(Reports().empty());
  gScreenState.FormationOn = 1;
  gPlayer.Route.steps = follower.Route.steps;
  gPlayer.AssignMoveRoute();
  follower.AssignMoveRoute();
  // Two assignments with test play and the formation on give one report, since it is shown once
  // per run.
  follower.AssignMoveRoute();
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ReportOf(kFormationSpeed)}));
}

TEST_F(MoveRouteTest, TheMapEventsRunnerDiffers) {
  Game_Event& event = AddEvent(3, 14, 10, {});
  Game_Event& mover = AddEvent(4, 10, 10, {});
  // The character runner rebases the data range at once; the event's runner
  // when an operand is read, except the value of codes 28 and 55.
  const std::vector<MoveCommand> route = {Cmd(28, {1000031, 9190002}), Cmd(47, {9190002})};
  event.Route.steps = route;
  event.UpdateMoveRoute();
  EXPECT_EQ(Get(1000031), 14);
  EXPECT_EQ(event.WaitFrames, 14);
  event.WaitFrames = 0;
  // The event's runner writes 0 into 1000031, where the character runner wrote 14 into it. Code 47
  // reads 14 in both runners.
  event.RouteIndex = 0;
  event.UpdateEventMoveRoute();
  EXPECT_EQ(Get(1000031), 0);
  EXPECT_EQ(event.WaitFrames, 14);

  // Common self variables are reported as they run.
  event.WaitFrames = 0;
  event.Route.steps = {Cmd(47, {1600005})};
  event.RouteIndex = 0;
  ClearRecordedCalls();
  event.UpdateEventMoveRoute();
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ReportOf(kCommonSelf)}));

  // Steps go through the event's own, whose contact test starts a touch
  // event with a wide contact box; the route value does not hurry it.
  mover.Route.steps = {Cmd(0), Cmd(16), Cmd(17), Cmd(19), Cmd(1)};
  // The page bytes, trigger 4 and one command make the mover a touch event. Its contact test
  // starts it on each of the four steps, and with RouteNoWait set it still asks to start.
  mover.Source.pages[0].bytes = {0, 40, 40};
  mover.PageIndex = 0;
  mover.Trigger = 4;
  mover.Commands.resize(1);
  std::vector<int> startedBy;
  for (int frame = 0; frame < 4; ++frame) {
    mover.StartRequested = 0;
    mover.UpdateEventMoveRoute();
    if (mover.StartRequested) startedBy.push_back(frame);
    Arrive(mover);
  }
  gScreenState.RouteNoWait = 1;
  mover.StartRequested = 0;
  mover.UpdateEventMoveRoute();
  mover.UpdateEventMoveRoute();
  EXPECT_EQ(startedBy, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(mover.StartRequested, 1);
}

TEST_F(MoveRouteTest, AnIndexOutsideTheRouteWaits) {
  Game_Character character;
  character.Route.steps = {Cmd(10)};
  // An index of -1, or one past the end, runs nothing: the facing stays at 2 and the index is left
  // as it was.
  character.RouteIndex = -1;
  character.UpdateMoveRoute();
  character.RouteIndex = 2;
  character.UpdateMoveRoute();
  EXPECT_EQ(character.Direction, 2);
  EXPECT_EQ(character.RouteIndex, 2);
}

}  // namespace
