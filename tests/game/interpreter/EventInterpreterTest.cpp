/*
 * Checks the interpreter's life cycle and operand handling outside any command. It covers what a
 * reset clears and keeps, and how the main interpreter copies the auto-start common events. It
 * also covers which character an operand names, and how move route and variable operands are
 * rebased to the moving event, the current event or common event, and the data version. The last
 * cases check who closes an open text entry when interpreters are released, copied and moved. Most
 * cases start from MapEventInterpreter, a reset interpreter for event 12 on the test map.
 */
#include "game/interpreter/EventInterpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/interpreter/InterpreterTestSupport.h"

namespace {

class EventInterpreterTest : public InterpreterTestBase {
 protected:
  // A map event's interpreter: event 12 on the test map, no common event.
  static EventInterpreter MapEventInterpreter() {
    EventInterpreter interpreter;
    ResetEventInterpreter(interpreter);
    interpreter.mapId = kTestMap;
    interpreter.eventId = 12;
    return interpreter;
  }
};

// Branch states below index 50 are cleared and those from 50 up survive. The line, the waited
// character, the parallel flag, the call depth and the typed text are kept as well.
TEST_F(EventInterpreterTest, ResetClearsTheRunButKeepsTheEntryAndTheDeeperBranches) {
  EventInterpreter interpreter;
  interpreter.branchStates[10] = 3;
  interpreter.branchStates[49] = 4;
  interpreter.branchStates[50] = 5;
  interpreter.branchStates[60] = 7;
  interpreter.line = 9;
  interpreter.eventId = 4;
  interpreter.commonId = 2;
  interpreter.mapId = 3;
  interpreter.waitFrames = 5;
  interpreter.waitWindow = 1;
  interpreter.waitCharacter = 6;
  interpreter.isParallel = 1;
  interpreter.callDepth = 2;
  interpreter.lastCalledCommon = 8;
  interpreter.returnTarget = 2000001;
  interpreter.loopIndents = {1};
  interpreter.loopCounters = {2};
  interpreter.children.emplace_back();
  interpreter.textEntryText = "typed";
  std::vector<EventCommand> commands(2);
  interpreter.commandList = &commands;
  ResetEventInterpreter(interpreter);
  EXPECT_EQ(interpreter.branchStates[10], 0);
  EXPECT_EQ(interpreter.branchStates[49], 0);
  EXPECT_EQ(interpreter.branchStates[50], 5);
  EXPECT_EQ(interpreter.branchStates[60], 7);
  EXPECT_EQ(interpreter.commandList, nullptr);
  EXPECT_TRUE(interpreter.children.empty());
  EXPECT_TRUE(interpreter.loopIndents.empty() && interpreter.loopCounters.empty());
  EXPECT_EQ(interpreter.mapId, 0);
  EXPECT_EQ(interpreter.eventId, -1);
  EXPECT_EQ(interpreter.commonId, -1);
  EXPECT_EQ(interpreter.waitFrames, 0);
  EXPECT_EQ(interpreter.waitWindow, 0);
  EXPECT_EQ(interpreter.lastCalledCommon, 0);
  EXPECT_EQ(interpreter.returnTarget, 0);
  EXPECT_EQ(interpreter.line, 9);
  EXPECT_EQ(interpreter.waitCharacter, 6);
  EXPECT_EQ(interpreter.isParallel, 1);
  EXPECT_EQ(interpreter.callDepth, 2);
  EXPECT_EQ(interpreter.textEntryText, "typed");
}

TEST_F(EventInterpreterTest, TheMainInterpreterCopiesTheAutoStartCommonEvents) {
  gCommonEvents[0].trigger = 0x01;
  gCommonEvents[1].trigger = 0x23;
  gCommonEvents[2].trigger = 0x51;
  gCommonEvents[2].name = "Starter";
  EventInterpreter interpreter;
  interpreter.textEntryHandle = 9;
  interpreter.callDepth = 4;
  // Of the three common events, only entries 0 and 2 are copied, in that order. The stale entry
  // handle and the call depth are reset.
  InitMainInterpreter(interpreter, 1);
  EXPECT_EQ(interpreter.isMain, 1);
  EXPECT_EQ(interpreter.callDepth, 0);
  EXPECT_EQ(interpreter.textEntryHandle, 0);
  ASSERT_EQ(interpreter.autoStartCommons.size(), 2u);
  EXPECT_EQ(interpreter.autoStartCommons[0].id, 0);
  EXPECT_EQ(interpreter.autoStartCommons[1].name, "Starter");
  // Without the flag the copies stay as they are.
  gCommonEvents[0].trigger = 0;
  InitMainInterpreter(interpreter, 0);
  EXPECT_EQ(interpreter.isMain, 0);
  EXPECT_EQ(interpreter.autoStartCommons.size(), 2u);
}

TEST_F(EventInterpreterTest, TargetCharactersByOperand) {
  // Normal variable 1 holds -3, so operand 2000001 is read through it and names the first
  // follower, as -3 does.
  gVariables.SetNumberVariable(2000001, -3, nullptr);
  EventInterpreter interpreter = MapEventInterpreter();
  struct Case {
    int32_t operand;
    Game_Character* character;
  };
  const std::vector<Case> cases = {
      {-8, nullptr},
      {-7, &gPlayer.Followers[4]},
      {-3, &gPlayer.Followers[0]},
      {-2, &gPlayer},
      {-1, &MapCharacter(1)},
      {3, &MapCharacter(0)},
      {40, &MapCharacter(2)},
      {41, nullptr},
      {2000001, &gPlayer.Followers[0]},
  };
  // -1 names the running event 12 in slot 1, and 3 and 40 are ids found in slots 0 and 2. 41 and
  // -8 name nothing.
  for (const Case& c : cases) EXPECT_EQ(interpreter.GetTargetCharacter(c.operand), c.character) << c.operand;
  // Without a map event, -1 has no character to name.
  interpreter.eventId = -1;
  EXPECT_EQ(interpreter.GetTargetCharacter(-1), nullptr);
  // An id the map lists but whose character is missing.
  gMapState.events.pop_back();
  EXPECT_EQ(interpreter.GetTargetCharacter(40), nullptr);
}

TEST_F(EventInterpreterTest, RouteOperandsAreFixedForTheMovingCharacter) {
  EventInterpreter interpreter = MapEventInterpreter();
  interpreter.eventId = 3;
  EventCommand command;
  // Command 201 with 12 makes event 12 the moving character, so its self variable 1100003 becomes
  // 1000123: 1000000 + 12 * 10 + 3.
  command.arguments = {201, 12};
  interpreter.currentCommand = &command;
  gVariables.SetNumberVariable(2000005, 77, nullptr);
  gVariables.SetNumberVariable(1000123, 6, nullptr);
  gVariables.SetSystemVariable(1, 55);
  MoveRoute route;
  route.steps = {MoveCommand{1, {1100003, 2000005, 40, 1000005, 9000001}, ""},
                 MoveCommand{28, {1100003, 1100003}, ""},
                 MoveCommand{55, {2000005, 2000005}, ""}};

  SetDataVersion(325);
  // From version 325, only the self-variable forms are fixed to event 12, and system variable
  // 9000001 is read as 55. The operands 2000005 and 1000005 are kept as written, and a step's
  // second argument is fixed only in command 28.
  MoveRoute late = interpreter.ResolveMoveRouteArgs(route);
  EXPECT_EQ(late.steps[0].arguments, (std::vector<int32_t>{1000123, 2000005, 40, 1000005, 55}));
  EXPECT_EQ(late.steps[1].arguments, (std::vector<int32_t>{1100003, 1000123}));
  EXPECT_EQ(late.steps[2].arguments, (std::vector<int32_t>{2000005, 2000005}));
  EXPECT_EQ(interpreter.eventId, 3);

  SetDataVersion(324);
  // Before 325, every listed operand is read as a value: 6, 77 and 0 come from the variables, and
  // 40 is a literal.
  MoveRoute early = interpreter.ResolveMoveRouteArgs(route);
  EXPECT_EQ(early.steps[0].arguments, (std::vector<int32_t>{6, 77, 40, 0, 55}));
  EXPECT_EQ(early.steps[1].arguments, (std::vector<int32_t>{1100003, 6}));
  EXPECT_EQ(early.steps[2].arguments, (std::vector<int32_t>{2000005, 77}));
  EXPECT_EQ(interpreter.eventId, 3);
}

TEST_F(EventInterpreterTest, OperandsAreRebasedToThisEventAndCommonEvent) {
  EventInterpreter interpreter = MapEventInterpreter();
  interpreter.commonId = 2;
  gVariables.SetNumberVariable(1000123, 31, nullptr);
  // Common self variable 4 of common event 2 is 15000204 (15000000 + 2 * 100 + 4), which is what
  // 1600004 reads.
  gVariables.SetNumberVariable(15000204, 32, nullptr);
  gVariables.SetStringVariable(15000206, nullptr, "cself");
  MapCharacter(1).Height = 33;
  gVariables.mapOverride = 3;
  // A value under 1000000 is returned as a literal and leaves the map override as it was.
  EXPECT_EQ(interpreter.ReadNumberArg(999999), 999999);
  EXPECT_EQ(gVariables.mapOverride, 3);
  gVariables.mapOverride = -1;
  EXPECT_EQ(interpreter.ReadNumberArg(1100003), 31);
  EXPECT_EQ(interpreter.ReadNumberArg(1600004), 32);
  // 9190004 reads a field of the running event, here its Height of 33.
  EXPECT_EQ(interpreter.ReadNumberArg(9190004), 33);
  std::string text;
  EXPECT_EQ(interpreter.ReadStringArg(text, 1600006), "cself");
  // The string reader knows no self-variable form of map events.
  EXPECT_EQ(interpreter.ReadStringArg(text, 1100003), "<<ERROR>>");
  // Run from a common event the current map is used, unless the data is
  // older than version 317.
  interpreter.mapId = 2;
  gVariables.mapOverride = 2;
  gVariables.SetNumberVariable(1000123, 41, nullptr);
  // With override 2 in a common event, the read gives 31, the value set before the override. At
  // version 316 the same read gives 41.
  EXPECT_EQ(interpreter.ReadNumberArg(1100003), 31);
  SetDataVersion(316);
  EXPECT_EQ(interpreter.ReadNumberArg(1100003), 41);
  interpreter.commonId = -1;
  SetDataVersion(330);
  EXPECT_EQ(interpreter.ReadNumberArg(1100003), 41);
  // Without a map event the rebased id falls below 1,000,000: a literal.
  interpreter.eventId = -1;
  EXPECT_EQ(interpreter.ReadNumberArg(1100003), 999993);
  // That is system variable 99993, which does not exist.
  EXPECT_EQ(interpreter.ReadNumberArg(9190003), -1);
}

TEST_F(EventInterpreterTest, ReleasingClosesAnOpenEntryWithThePresetText) {
  RecordingGraphics graphics;
  {
    EventInterpreter interpreter = MapEventInterpreter();
    interpreter.textEntryHandle = 7;
    interpreter.ownsTextEntry = true;
    interpreter.textEntryTarget = 3000002;
    interpreter.textEntryText = "preset";
    interpreter.loopIndents = {1};
    interpreter.children.emplace_back();
    gSystemState.interpreterValue = 1;
    gScreenState.interpreterValue = 1;
    // Release deletes key input handle 7 and writes the preset text to string variable 3000002. It
    // also sets the system value to 0 and the screen value to -1, and empties the children, the
    // loops and the typed text.
    ReleaseEventInterpreter(interpreter);
    EXPECT_EQ(graphics.lines, std::vector<std::string>{"DeleteKeyInputHandle(7)"});
    EXPECT_EQ(gSystemState.interpreterValue, 0);
    EXPECT_EQ(gScreenState.interpreterValue, -1);
    std::string text;
    EXPECT_EQ(gVariables.GetStringVariable(text, 3000002, 0, nullptr), "preset");
    EXPECT_TRUE(interpreter.children.empty() && interpreter.loopIndents.empty());
    EXPECT_TRUE(interpreter.textEntryText.empty());
  }
  // Destroying it after the release closes nothing twice.
  EXPECT_EQ(graphics.lines.size(), 1u);
}

TEST_F(EventInterpreterTest, ACopyOwnsNoEntryAndAMoveHandsItOver) {
  RecordingGraphics graphics;
  EventInterpreter live = MapEventInterpreter();
  live.textEntryHandle = 7;
  live.ownsTextEntry = true;
  live.textEntryTarget = 3000001;
  live.textEntryText = "live";
  std::vector<EventCommand> commands(3);
  live.commandList = &commands;
  live.children.emplace_back();
  live.children[0].parent = &live;
  gSystemState.interpreterValue = 1;
  {
    EventInterpreter snapshot;
    // The copy shares handle 7, the command list and a child that still points at live, but it
    // owns no entry. Releasing it closes nothing, keeps the handle value and writes no text.
    CopyAssignEventInterpreter(snapshot, live);
    EXPECT_EQ(snapshot.textEntryHandle, 7);
    EXPECT_EQ(snapshot.commandList, &commands);
    ASSERT_EQ(snapshot.children.size(), 1u);
    EXPECT_EQ(snapshot.children[0].parent, &live);
    ReleaseEventInterpreter(snapshot);
    EXPECT_EQ(snapshot.textEntryHandle, 7);
  }
  EXPECT_TRUE(graphics.lines.empty());
  EXPECT_EQ(gSystemState.interpreterValue, 1);
  std::string text;
  EXPECT_EQ(gVariables.GetStringVariable(text, 3000001, 0, nullptr), "");

  // Moved about in a list (as a map event's list grows), the entry stays
  // open until its last owner goes.
  {
    std::vector<EventInterpreter> list;
    // The move re-points the child's parent at the new element, and the two appends may reallocate
    // and move it again. The handle closes only once, when the list is destroyed, and "live" is
    // then written to 3000001.
    list.push_back(std::move(live));
    list.emplace_back();
    list.emplace_back();
    EXPECT_EQ(list[0].children[0].parent, &list[0]);
    EXPECT_TRUE(graphics.lines.empty());
  }
  EXPECT_EQ(graphics.lines, std::vector<std::string>{"DeleteKeyInputHandle(7)"});
  EXPECT_EQ(gVariables.GetStringVariable(text, 3000001, 0, nullptr), "live");
}

TEST_F(EventInterpreterTest, ANegativeIndentCountsAsZero) {
  EventCommand command;
  // The byte is read as signed: 127 stays 127, while 128 and 255 fall below 0 and count as 0.
  for (const auto& [stored, indent] : std::vector<std::pair<uint8_t, int>>{{0, 0}, {127, 127}, {128, 0}, {255, 0}}) {
    command.indent = stored;
    EXPECT_EQ(CommandIndent(command), indent) << int{stored};
  }
}

}  // namespace
