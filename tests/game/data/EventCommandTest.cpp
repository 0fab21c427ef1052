/*
 * Tests the event command record and the readers and writer for commands and move routes.
 * Data-file cases build bytes with the fixture writers, load them into the global gDataReadCursor,
 * then check the filled record, the cursor position and the overrun flag. Save cases write a route
 * through gSaveDataCursor in a counting pass and then a writing pass, and read it back through the
 * same cursor. SavedRoute resets that global cursor in TearDown so state does not carry into later
 * tests.
 */
#include "game/data/EventCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/data/SaveDataCursor.h"
#include "tests/fixtures/EventCommandWriter.h"
#include "tests/game/data/DataTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CommandReading : public DataFileTestBase {
 protected:
  // The read cursor is global, so each test replaces its content here. Passing utf8 0 makes
  // command strings go through code-page conversion, as the Shift-JIS case shows.
  void Take(const DataBodyWriter& body, int utf8 = 1) {
    gDataReadCursor.Load(body.Data());
    gDataReadCursor.utf8 = utf8;
  }
};

// Covers a bit-pattern setting (0x3F), a negative and a large argument, an empty step, code 255
// and raw non-ASCII text bytes.
RouteContent SampleRoute() {
  RouteContent route;
  route.settings = {1, 2, 3, 4, 0x3F, 5};
  route.steps = {{7, {1, -2, 300000}, "pic.png", {}}, {0, {}, "", {}}, {255, {42}, "\x83\x65", {}}};
  return route;
}

// Compares slot by slot and step by step, so a failure names the differing part instead of the
// whole route.
void ExpectRoute(const MoveRoute& route, const RouteContent& content) {
  for (size_t slot = 0; slot < 6; ++slot) EXPECT_EQ(route.settings[slot], content.settings[slot]) << slot;
  ASSERT_EQ(route.steps.size(), content.steps.size());
  for (size_t index = 0; index < route.steps.size(); ++index) {
    EXPECT_EQ(route.steps[index].code, content.steps[index].code);
    EXPECT_EQ(route.steps[index].arguments, content.steps[index].arguments);
    EXPECT_EQ(route.steps[index].text, content.steps[index].text);
  }
}

TEST(EventCommandRecord, NewCommandsAndMissingOperands) {
  EventCommand command;
  // A new command holds one zero argument, so Code() reads 0 without going past the end.
  EXPECT_EQ(command.arguments, (std::vector<int32_t>{0}));
  EXPECT_EQ(command.indent, 0);
  EXPECT_TRUE(command.strings.empty() && command.secondStrings.empty() && command.routes.empty() &&
              command.jumps.empty() && command.operands.empty());
  command.arguments = {101, 5};
  command.strings = {"text"};
  EXPECT_EQ(command.Code(), 101);
  EXPECT_EQ(command.ArgumentAt(1), 5);
  // Indexes past the end give 0 and "" rather than failing, even far out at 1000.
  EXPECT_EQ(command.ArgumentAt(2), 0);
  EXPECT_EQ(command.ArgumentAt(1000), 0);
  EXPECT_EQ(command.StringAt(0), "text");
  EXPECT_EQ(command.StringAt(1), "");

  int32_t place = 9;
  command.operands = {BoundPlace::Slot(&place), BoundPlace::Literal(5)};
  command.routes.push_back(DefaultPageRoute());
  // The copy's operand still points at `place` itself, not at a copy of its value.
  EventCommand copy = command;
  EXPECT_EQ(copy.operands[0].address, &place);
  EXPECT_EQ(copy.operands[1].Read(), 5);
  EXPECT_EQ(copy.routes, command.routes);
  EventCommand moved = std::move(command);
  EXPECT_EQ(moved.arguments, (std::vector<int32_t>{101, 5}));
  // After a move the source is left with no arguments, strings, routes or operands.
  EXPECT_TRUE(command.arguments.empty() && command.strings.empty() && command.routes.empty() &&
              command.operands.empty());
}

TEST_F(CommandReading, ReadsEveryFieldAndTheRouteOnlyWhenFlagged) {
  DataBodyWriter body;
  CommandContent first;
  first.arguments = {101, 1, -5, 2000000};
  first.indent = 3;
  first.strings = {"hello", "", "world"};
  first.route = SampleRoute();
  WriteCommand(body, first);
  // The top bit set: no route, and the next byte starts the next command.
  CommandContent second;
  second.arguments = {210};
  second.routeFlag = 0x80;
  WriteCommand(body, second);
  CommandContent third;
  third.arguments = {0};
  third.routeFlag = 0;
  WriteCommand(body, third);
  // Three commands are written back to back, so each read must stop exactly at its own end for the
  // next to line up.
  Take(body);

  EventCommand command;
  ASSERT_TRUE(ReadEventCommand(command));
  EXPECT_EQ(command.arguments, first.arguments);
  EXPECT_EQ(command.indent, 3);
  EXPECT_EQ(command.strings, first.strings);
  ASSERT_EQ(command.routes.size(), 1u);
  ExpectRoute(command.routes[0], *first.route);
  EXPECT_TRUE(command.secondStrings.empty() && command.jumps.empty() && command.operands.empty());

  EventCommand next;
  ASSERT_TRUE(ReadEventCommand(next));
  EXPECT_EQ(next.arguments, second.arguments);
  EXPECT_TRUE(next.strings.empty());
  EXPECT_TRUE(next.routes.empty());
  EventCommand last;
  ASSERT_TRUE(ReadEventCommand(last));
  EXPECT_EQ(last.arguments, std::vector<int32_t>{0});
  // All bytes are used up with no overrun, which shows that neither the route-less command nor the
  // flag-0 command read too far.
  EXPECT_EQ(gDataReadCursor.position, gDataReadCursor.Size());
  EXPECT_FALSE(gDataReadCursor.overrun);
}

TEST_F(CommandReading, CodePageStringsAreConvertedAndStepTextsKeptAsStored) {
  // Conversion needs both this charset index and utf8 set to 0 in Take below.
  RuntimeSettings.CharsetIndex = 1;
  DataBodyWriter body;
  CommandContent content;
  content.arguments = {101};
  content.strings = {"\x83\x65\x83\x58\x83\x67"};  // "テスト" in Shift-JIS
  content.route = RouteContent{};
  content.route->steps = {{1, {}, "\x83\x65", {}}};
  WriteCommand(body, content);
  Take(body, 0);
  EventCommand command;
  ASSERT_TRUE(ReadEventCommand(command));
  EXPECT_EQ(command.strings[0], "テスト");
  // Step texts inside a route keep their stored bytes even when command strings are converted.
  EXPECT_EQ(command.routes[0].steps[0].text, "\x83\x65");
}

TEST_F(CommandReading, RouteStepCountsUpTo65536AreRead) {
  // 65536 is the largest accepted count. 65537 is refused but is not damage, so overrun stays
  // clear.
  for (int32_t count : {65536, 65537}) {
    SCOPED_TRACE(count);
    DataBodyWriter body;
    RouteContent content;
    content.settings = {1, 2, 3, 4, 5, 6};
    content.steps.assign(static_cast<size_t>(count), RouteStepContent{});
    WriteRoute(body, content);
    Take(body);
    MoveRoute route;
    // Pre-sized to 2 so the refused case can show the steps are left untouched.
    route.steps.resize(2);
    bool read = ReadMoveRoute(route, kFromDataFile);
    EXPECT_EQ(route.settings, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(gDataReadCursor.overrun);
    if (count == 65536) {
      EXPECT_TRUE(read);
      EXPECT_EQ(route.steps.size(), 65536u);
      EXPECT_EQ(gDataReadCursor.position, gDataReadCursor.Size());
    } else {
      // Refused after the ten bytes of settings and count; the steps stay.
      EXPECT_FALSE(read);
      EXPECT_EQ(route.steps.size(), 2u);
      // 6 settings bytes plus the 4-byte count give 10.
      EXPECT_EQ(gDataReadCursor.position, 10);
    }
  }
}

TEST_F(CommandReading, StepTextsEndAtTheirFirstZeroOrTheirCount) {
  // Step layout: code byte, argument count byte, one int32 per argument, length byte L, then L
  // text bytes.
  DataBodyWriter body;
  // L = 1: just the 0 byte.
  body.Byte(9);
  body.Byte(0);
  body.Byte(1);
  body.Byte(0);
  // L = 3 without a 0: all three bytes.
  body.Byte(10);
  body.Byte(1);
  body.Int32(-7);
  body.Byte(3);
  body.Bytes(std::string_view("abc"));
  Take(body);
  MoveCommand empty;
  // "old" must be replaced by an empty text, so the reader clears rather than appends.
  empty.text = "old";
  ASSERT_TRUE(ReadMoveCommand(empty, kFromDataFile));
  EXPECT_EQ(empty, (MoveCommand{9, {}, ""}));
  MoveCommand full;
  ASSERT_TRUE(ReadMoveCommand(full, kFromDataFile));
  EXPECT_EQ(full, (MoveCommand{10, {-7}, "abc"}));
}

TEST_F(CommandReading, DamagedRecordsSetTheOverrunFlag) {
  struct Case {
    const char* name;
    CommandContent content;
    size_t cut = 0;  // bytes taken off the end
  };
  // Each case damages one count. There are zero and top-bit argument counts, a 0xFF string count,
  // counts larger than the bytes present, a negative step count, and a record cut 4 bytes short.
  // All must fail and set overrun.
  CommandContent noArguments;
  noArguments.argumentCount = 0;
  CommandContent negativeArguments;
  negativeArguments.argumentCount = 0x81;
  CommandContent negativeStrings;
  negativeStrings.stringCount = 0xFF;
  CommandContent moreStrings;
  moreStrings.strings = {"a"};
  moreStrings.stringCount = 100;
  CommandContent negativeSteps;
  negativeSteps.route = RouteContent{};
  negativeSteps.route->stepCount = -1;
  CommandContent stepsNotThere;
  stepsNotThere.route = RouteContent{};
  stepsNotThere.route->stepCount = 1000;
  CommandContent truncated;
  truncated.arguments = {1, 2, 3};
  truncated.strings = {"abcdef"};
  const std::vector<Case> cases = {
      {"no arguments", noArguments},       {"argument count with its top bit", negativeArguments},
      {"negative string count", negativeStrings}, {"strings not there", moreStrings},
      {"negative step count", negativeSteps},     {"steps not there", stepsNotThere},
      {"cut in a string", truncated, 4},
  };
  for (const Case& test : cases) {
    DataBodyWriter body;
    WriteCommand(body, test.content);
    Bytes bytes = body.Take();
    // A cut of 0 leaves the written bytes whole.
    bytes.resize(bytes.size() - test.cut);
    gDataReadCursor.Load(bytes);
    EventCommand command;
    EXPECT_FALSE(ReadEventCommand(command)) << test.name;
    EXPECT_TRUE(gDataReadCursor.overrun) << test.name;
  }
}

class SavedRoute : public ::testing::Test {
 protected:
  // Both passes of the save writer over the route.
  static Bytes Save(const MoveRoute& route) {
    // Pass 1 only counts, so the position afterwards is the size needed. Pass 0 then writes into a
    // buffer of that size, and ending at the same position means both passes agree.
    gSaveDataCursor.BeginWrite(1);
    WriteMoveRoute(route);
    const int32_t counted = gSaveDataCursor.position;
    gSaveDataCursor.BeginWrite(0, static_cast<size_t>(counted));
    WriteMoveRoute(route);
    EXPECT_EQ(gSaveDataCursor.position, counted);
    EXPECT_FALSE(gSaveDataCursor.overflow);
    return gSaveDataCursor.buffer;
  }
  void TearDown() override { gSaveDataCursor = SaveDataCursor(); }
};

TEST_F(SavedRoute, IsWrittenInFileOrderAndReadsBackEqual) {
  MoveRoute route;
  route.settings = {10, 11, 12, 13, 14, 15};
  route.steps = {{3, {1, 2}, "ab"}, {4, {}, std::string(254, 'x')}};
  const Bytes saved = Save(route);

  DataBodyWriter expected;
  // Settings go out in slot order 1, 2, 3, 0, 4, 5. Slots {10..15} therefore give 11, 12, 13, 10,
  // 14, 15.
  for (uint8_t byte : {11, 12, 13, 10, 14, 15}) expected.Byte(byte);
  expected.Int32(2);
  expected.Byte(3);
  expected.Byte(2);
  expected.Int32(1);
  expected.Int32(2);
  // The length byte counts the trailing zero: "ab" gives 3, and 254 x's give 255, the most a byte
  // holds.
  expected.Byte(3);
  expected.Bytes(std::string_view("ab\0", 3));
  expected.Byte(4);
  expected.Byte(0);
  expected.Byte(255);
  expected.Bytes(std::string(254, 'x'));
  expected.Byte(0);
  EXPECT_EQ(saved, expected.Data());

  gSaveDataCursor.BeginRead(saved);
  MoveRoute read;
  ASSERT_TRUE(ReadMoveRoute(read, kFromSaveData));
  EXPECT_EQ(read, route);
  // The read consumes exactly the saved bytes, so a following record would start in the right
  // place.
  EXPECT_EQ(gSaveDataCursor.position, static_cast<int32_t>(saved.size()));
}

TEST_F(SavedRoute, LongStepTextsAreCutTo254Bytes) {
  MoveRoute route;
  // The 300-byte text is saved as 254 bytes. The second step still reads back equal, so the cut
  // keeps the stream aligned.
  route.steps = {{1, {}, std::string(300, 'y')}, {2, {5}, "after"}};
  gSaveDataCursor.BeginRead(Save(route));
  MoveRoute read;
  ASSERT_TRUE(ReadMoveRoute(read, kFromSaveData));
  ASSERT_EQ(read.steps.size(), 2u);
  EXPECT_EQ(read.steps[0].text, std::string(254, 'y'));
  EXPECT_EQ(read.steps[1], route.steps[1]);
}

TEST_F(SavedRoute, RunningOutOfDataSetsTheOverflowFlag) {
  MoveRoute route;
  route.steps = {{3, {1, 2, 3}, "abc"}};
  const Bytes saved = Save(route);
  // Every shorter prefix, down to an empty buffer, must fail and set overflow.
  for (size_t size = 0; size < saved.size(); ++size) {
    gSaveDataCursor.BeginRead(Bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(size)));
    MoveRoute read;
    EXPECT_FALSE(ReadMoveRoute(read, kFromSaveData)) << size;
    EXPECT_TRUE(gSaveDataCursor.overflow) << size;
  }
  // Too many steps is refused without the flag.
  DataBodyWriter tooMany;
  RouteContent content;
  // Too many steps is a refusal, not damage.
  content.stepCount = 65537;
  WriteRoute(tooMany, content);
  gSaveDataCursor.BeginRead(tooMany.Take());
  MoveRoute read;
  EXPECT_FALSE(ReadMoveRoute(read, kFromSaveData));
  EXPECT_FALSE(gSaveDataCursor.overflow);
  // A negative count is damage, in a save as in a data file.
  DataBodyWriter negative;
  content.stepCount = -1;
  WriteRoute(negative, content);
  gSaveDataCursor.BeginRead(negative.Take());
  EXPECT_FALSE(ReadMoveRoute(read, kFromSaveData));
  EXPECT_TRUE(gSaveDataCursor.overflow);
}

}  // namespace
