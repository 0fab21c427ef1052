/*
 * Runs the interpreter's database command (code 250) against the variable, system and user
 * databases that DatabaseCommandTestBase prepares. Each test builds an EventCommand whose integer
 * arguments hold type, data, field, a packed flag word and an operand. It points the interpreter
 * at that command, calls ExecDatabaseCommand, then checks the cells, the variables reached through
 * Normal and Str, and the recorded error reports. The tests share the global databases and the
 * report log, so looping cases reseed cells or clear the reports before each Run. The last test
 * calls ExpandFieldNumberCodes directly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/interpreter/CommonCalls.h"
#include "game/interpreter/DatabaseCommand.h"
#include "game/interpreter/FastOpcodes.h"
#include "game/shell/Random.h"
#include "tests/game/interpreter/DatabaseTestSupport.h"

namespace {

// Direction values, which Flags shifts to bit 12: 0 writes the operand into the cell and 1 reads
// the cell into the operand.
constexpr int32_t kWrite = 0;
constexpr int32_t kRead = 1;
// Operand modes in the low bits. Direct takes the operand as a literal or as a variable's value.
// Indirect reads a variable code out of the variable the operand names. Text takes strings[0] with
// its codes expanded.
constexpr int32_t kDirect = 0;
constexpr int32_t kIndirect = 1;
constexpr int32_t kTextOperand = 2;
// Database selectors, which Flags shifts to bit 8; the tests show that selector 3 is ignored.
constexpr int32_t kVariableDB = 0;
constexpr int32_t kSystemDB = 1;
constexpr int32_t kUserDB = 2;
// OR'd into the flag word with kTypeName and kDataName so the field is looked up by the name in
// strings[3]; type and data names come from strings[1] and strings[2].
constexpr int32_t kFieldName = 0x40000;

// Packs the fields as 4-bit slots and ORs names in unshifted, e.g. Flags(kIndirect, 1,
// kVariableDB, kRead) = 1 | 16 | 0 | 4096 = 4113.
int32_t Flags(int32_t mode, int32_t op, int32_t database, int32_t direction, int32_t names = 0) {
  return mode | op << 4 | database << 8 | direction << 12 | names;
}

// Builds the variable code of a variable database cell, as the error reports print it:
// VariableCell(1, 3, 0) = 1100000000 + 10003 * 100 + 0 = 1101000300, so the field takes the last
// two digits and the data the four above them.
int32_t VariableCell(int32_t type, int32_t data, int32_t field) {
  return 1100000000 + (type * 10000 + data) * 100 + field;
}

class DatabaseCommandTest : public DatabaseCommandTestBase {
 protected:
  // Code 250 with ints 1 to 5.
  void Run(int32_t type, int32_t data, int32_t field, int32_t flags, int32_t operand,
           std::vector<std::string> strings = {}) {
    // Resets the member command so strings or arguments from an earlier Run never carry over; the
    // member outlives the call because the interpreter keeps only a pointer to it.
    command_ = EventCommand();
    command_.arguments = {250, type, data, field, flags, operand};
    command_.strings = std::move(strings);
    interpreter_.currentCommand = &command_;
    // Errors are logged, not returned: every Run expects true, even the ones whose reports the
    // tests check.
    EXPECT_TRUE(interpreter_.ExecDatabaseCommand());
  }
  // Number field 0 of variable database type 1, returned by reference so tests can seed it and
  // then inspect it.
  static int32_t& Flag(int32_t data) { return gVariableDatabase.types[1].entries[data].numbers[0]; }
  // The first text of the same entry; commands address it as field 1, after the single number
  // field, as the writes to field 1 below show.
  static std::string& Note(int32_t data) {
    return gVariableDatabase.types[1].entries[data].strings[0];
  }
};

TEST_F(DatabaseCommandTest, NumberOperationsOnACell) {
  struct Case {
    int32_t op, current, value, expected;
  };
  // Operations by code: 0 assigns, 1 adds and wraps (INT_MAX + 1 gives INT_MIN), 2 subtracts, 3
  // multiplies. 4 divides toward zero, leaves the cell alone on 0 and gives INT_MAX for INT_MIN /
  // -1. 5 takes the remainder with the dividend's sign and gives 0 for a divisor of 0 or for
  // INT_MIN % -1. 6 keeps the larger value. 7 and 8 leave 5 here.
  const Case cases[] = {
      {0, 5, 3, 3}, {1, 5, 3, 8},   {2, 5, 3, 2}, {3, 5, -3, -15},
      {4, 7, 2, 3}, {4, -7, 2, -3}, {4, 7, 0, 7}, {4, INT_MIN, -1, INT_MAX},
      {5, 7, 3, 1}, {5, -7, 3, -1}, {5, 7, 0, 0}, {5, INT_MIN, -1, 0},
      {6, 5, 9, 9}, {7, 5, 9, 5},   {8, 5, 9, 5}, {1, INT_MAX, 1, INT_MIN},
  };
  for (const Case& c : cases) {
    Flag(2) = c.current;
    SetNumber(Normal(1), c.value);
    Run(1, 2, 0, Flags(kDirect, c.op, kVariableDB, kWrite), Normal(1));
    EXPECT_EQ(Flag(2), c.expected) << c.op << " " << c.current << " " << c.value;
  }
  // None of the overflow or zero-divisor cases logs a report.
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCommandTest, OperandModesOfWrites) {
  Run(1, 0, 0, Flags(kDirect, 0, kVariableDB, kWrite), 42);
  EXPECT_EQ(Flag(0), 42);
  // Normal(1) holds the code of Normal(2), so the indirect write follows it and stores 9.
  SetNumber(Normal(1), Normal(2));
  SetNumber(Normal(2), 9);
  Run(1, 1, 0, Flags(kIndirect, 0, kVariableDB, kWrite), Normal(1));
  EXPECT_EQ(Flag(1), 9);

  SetText(Str(1), "abc");
  SetText(Str(2), "de");
  Run(1, 0, 1, Flags(kDirect, 0, kVariableDB, kWrite), Str(1));
  // Op 1 on a text cell appends, giving "abc" + "de".
  Run(1, 0, 1, Flags(kDirect, 1, kVariableDB, kWrite), Str(2));
  EXPECT_EQ(Note(0), "abcde");
  SetNumber(Normal(3), Str(2));
  Run(1, 1, 1, Flags(kIndirect, 0, kVariableDB, kWrite), Normal(3));
  EXPECT_EQ(Note(1), "de");
  // In text-operand mode the integer operand is ignored, and the \v[2] code in strings[0] expands
  // to Normal(2)'s 9.
  Run(1, 2, 1, Flags(kTextOperand, 0, kVariableDB, kWrite), 0, {"v=\\v[2]"});
  EXPECT_EQ(Note(2), "v=9");
  // Text operations above append do nothing.
  Run(1, 2, 1, Flags(kTextOperand, 2, kVariableDB, kWrite), 0, {"x"});
  EXPECT_EQ(Note(2), "v=9");

  // The other databases by their selectors.
  Run(1, 4, 0, Flags(kDirect, 0, kUserDB, kWrite), 11);
  Run(1, 4, 0, Flags(kDirect, 0, kSystemDB, kWrite), 12);
  EXPECT_EQ(gUserDatabase.types[1].entries[4].numbers[0], 11);
  EXPECT_EQ(gSystemDatabase.types[1].entries[4].numbers[0], 12);
  // Selectors above 2 and unknown directions do nothing.
  Run(1, 4, 0, Flags(kDirect, 0, 3, kWrite), 13);
  Run(1, 4, 0, Flags(kDirect, 0, kVariableDB, 2), 13);
  EXPECT_EQ(Flag(4), 0);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCommandTest, WriteErrorsLeaveTheCell) {
  struct Case {
    const char* name;
    int32_t field, mode, operand, pointer;
    LoggedCall report;
  };
  const int32_t numberCell = VariableCell(1, 3, 0);
  const int32_t textCell = VariableCell(1, 3, 1);
  // Each case stores the wrong kind of value into a number field (0) or a text field (1) by a
  // different route. Only the indirect number case and the direct text-field case put a cell id in
  // their report, and they put it in different argument positions.
  const std::vector<Case> cases = {
      {"ERROR1", 0, kDirect, Str(1), 0,
       ShownError("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました", kPoint,
                   "")},
      {"ERROR3.5", 0, kIndirect, Normal(1), Str(1),
       ShownError("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました",
                   "代入先 " + std::to_string(numberCell), kPoint)},
      {"ERROR5", 0, kTextOperand, 0, 0,
       ShownError("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました", kPoint,
                   "")},
      {"ERROR2", 1, kDirect, Normal(2), 0,
       ShownError("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました", kPoint,
                   std::to_string(textCell))},
      {"ERROR4", 1, kIndirect, Normal(1), Normal(2),
       ShownError("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました", kPoint,
                   "")},
  };
  for (const Case& c : cases) {
    // Reports pile up across runs, so each case clears them before comparing.
    ClearRecordedCalls();
    Flag(3) = 5;
    Note(3) = "keep";
    SetText(Str(1), "text");
    // For the indirect cases Normal(1) holds the pointer: Str(1) sends a text into the number
    // cell, and Normal(2) sends a number into the text cell.
    SetNumber(Normal(1), c.pointer);
    // The single string gives the text-operand case something to store.
    Run(1, 3, c.field, Flags(c.mode, 0, kVariableDB, kWrite), c.operand, {"x"});
    EXPECT_EQ(Reports(), std::vector<LoggedCall>{c.report}) << c.name;
    EXPECT_EQ(Flag(3), 5) << c.name;
    EXPECT_EQ(Note(3), "keep") << c.name;
  }
}

TEST_F(DatabaseCommandTest, NegativeNumbersAreAllReportedBeforeTheCommandStops) {
  SetNumber(Normal(1), -1);
  SetNumber(Normal(2), -5);
  SetNumber(Normal(3), -7);
  // All three coordinates come from variables holding -1, -5 and -7. Each is checked and reported
  // before the command stops, so one run logs three reports.
  Run(Normal(1), Normal(2), Normal(3), Flags(kDirect, 0, kVariableDB, kWrite), 1);
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{
                ShownError("DB操作：タイプ番号がマイナスです！", "-1", kPoint),
                ShownError("DB操作：データ番号がマイナスです！ => データ -5", kPoint, ""),
                ShownError("DB操作：内容番号がマイナスです！", "-7", kPoint)}));
  ClearRecordedCalls();
  // The read direction logs the same three reports, but the type and field ones drop their value
  // and move kPoint forward.
  Run(Normal(1), Normal(2), Normal(3), Flags(kDirect, 0, kVariableDB, kRead), Normal(4));
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{
                ShownError("DB操作：タイプ番号がマイナスです！", kPoint, ""),
                ShownError("DB操作：データ番号がマイナスです！ => データ -5", kPoint, ""),
                ShownError("DB操作：内容番号がマイナスです！", kPoint, "")}));
  // One negative number stops the command as well.
  ClearRecordedCalls();
  Run(1, Normal(2), 0, Flags(kDirect, 0, kVariableDB, kWrite), 1);
  EXPECT_EQ(Reports().size(), 1u);
  // Type 1 still has its 10 entries, so the stopped write grew nothing.
  EXPECT_EQ(gVariableDatabase.types[1].entries.size(), 10u);
}

TEST_F(DatabaseCommandTest, NumbersBeyondTheCellIdsReachNoOtherCell) {
  // Type 1, data 10000 would be the id of type 2, data 0.
  SetNumber(Normal(1), 10000);
  // Data 10000 is reported as missing from type 1 and does not grow the type, because the entry
  // count stays at 10.
  Run(1, Normal(1), 0, Flags(kDirect, 0, kVariableDB, kWrite), 8);
  Run(100, 0, 0, Flags(kDirect, 0, kUserDB, kRead), Normal(2));
  // Field 100 of the system database is reported, and field 0 of the same entry keeps its 0.
  Run(1, 0, 100, Flags(kDirect, 0, kSystemDB, kWrite), 8);
  const std::vector<LoggedCall> reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  // Only the message argument is pinned, not the rest of each report.
  EXPECT_EQ(reports[0].arguments[1],
            "【可変DB】エラー：タイプ 1 に存在しないデータ番号 10000 を読みに行っています");
  EXPECT_EQ(reports[1].arguments[1],
            "【ユーザDB】エラー：存在しないタイプ番号 100 を読みに行っています");
  EXPECT_EQ(reports[2].arguments[1], "エラー：存在しない内容番号を読みに行っています");
  EXPECT_EQ(gVariableDatabase.types[1].entries.size(), 10u);
  EXPECT_EQ(gSystemDatabase.types[1].entries[0].numbers[0], 0);
}

TEST_F(DatabaseCommandTest, ResetsActOnTheVariableDatabase) {
  // Grows type 0 past its loaded 4 entries and dirties entry 1, so the reset has to both shrink
  // the type and restore the values.
  gVariableDatabase.SetDBDataCount(0, 6);
  DBEntry& bob = gVariableDatabase.types[0].entries[1];
  bob.numbers = {99, 98, 97};
  bob.strings = {"x", "y"};
  // Whatever database is selected, the type goes back to its loaded size.
  Run(0, -2, 0, Flags(kDirect, 0, kSystemDB, kWrite), 0);
  ASSERT_EQ(gVariableDatabase.types[0].entries.size(), 4u);
  // The values the support base loaded come back, and the texts are emptied.
  EXPECT_EQ(gVariableDatabase.types[0].entries[1].numbers, (std::vector<int32_t>{7, 3, 0}));
  EXPECT_EQ(gVariableDatabase.types[0].entries[1].strings, (std::vector<std::string>{"", ""}));

  // One entry.
  Flag(2) = 5;
  Note(2) = "n";
  Flag(3) = 6;
  // Field -2 resets the single entry 2, even with the user database selected; entry 3 keeps its 6.
  Run(1, 2, -2, Flags(kDirect, 0, kUserDB, kWrite), 0);
  EXPECT_EQ(Flag(2), 0);
  EXPECT_EQ(Note(2), "");
  EXPECT_EQ(Flag(3), 6);

  // -2 read from a variable is an ordinary negative number.
  SetNumber(Normal(1), -2);
  ClearRecordedCalls();
  // The same -2, read from a variable, takes the negative-number path and logs one report instead
  // of resetting.
  Run(1, Normal(1), 0, Flags(kDirect, 0, kVariableDB, kWrite), 0);
  EXPECT_EQ(Reports().size(), 1u);

  // A type without a loaded count is left alone.
  VariableDBLayout.entryCounts = {4};
  Flag(0) = 5;
  ClearRecordedCalls();
  Run(1, -2, 0, Flags(kDirect, 0, kVariableDB, kWrite), 0);
  EXPECT_EQ(Flag(0), 5);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCommandTest, NamesAreLookedUpByExactMatch) {
  const int32_t byNames = kTypeName | kDataName | kFieldName;
  // With all three name bits set the numeric arguments are ignored: "Party", "Carol" and "Level"
  // resolve to type 0, entry 2, field 0.
  Run(0, 0, 0, Flags(kDirect, 0, kVariableDB, kWrite, byNames), 5, {"", "Party", "Carol", "Level"});
  EXPECT_EQ(gVariableDatabase.types[0].entries[2].numbers[0], 5);
  Run(0, 0, 0, Flags(kDirect, 0, kUserDB, kWrite, byNames), 6, {"", "Items", "I7", "Price"});
  EXPECT_EQ(gUserDatabase.types[1].entries[7].numbers[0], 6);
  // Fewer than four strings: the numbers stand.
  Run(1, 1, 0, Flags(kDirect, 0, kVariableDB, kWrite, byNames), 4, {"", "Party", "Carol"});
  EXPECT_EQ(Flag(1), 4);
  EXPECT_TRUE(Reports().empty());

  // Each near-miss name logs one report and writes nothing. Matching is case-sensitive, so "level"
  // fails as well.
  Run(0, 0, 0, Flags(kDirect, 0, kVariableDB, kWrite, byNames), 1, {"", "Part", "Carol", "Level"});
  Run(0, 0, 0, Flags(kDirect, 0, kVariableDB, kWrite, byNames), 1, {"", "Party", "Caro", "Level"});
  Run(0, 0, 0, Flags(kDirect, 0, kVariableDB, kRead, byNames), Normal(1),
      {"", "Party", "Carol", "level"});
  // The user database has no type 5 to look a data name up in.
  Run(5, 0, 0, Flags(kDirect, 0, kUserDB, kWrite, kDataName), 1, {"", "", "I1", ""});
  EXPECT_EQ(
      Reports(),
      (std::vector<LoggedCall>{
          ShownError("【DB操作】 以下のタイプ名は存在しません", "Part", kPoint),
          ShownError("【DB操作】 タイプ0  には以下のデータ名は存在しません", "Caro", kPoint),
          ShownError("【DB操作】 タイプ0 データ2 には以下の項目名は存在しません", "level", kPoint),
          ShownError("【DB操作】 タイプ5  には以下のデータ名は存在しません", "I1", kPoint)}));
  // None of the failed lookups overwrote the 5 written earlier.
  EXPECT_EQ(gVariableDatabase.types[0].entries[2].numbers[0], 5);
}

TEST_F(DatabaseCommandTest, ReadsOfNames) {
  const int32_t read = Flags(kDirect, 0, kVariableDB, kRead);
  // -3 in the data or field slot reads a name instead of a value. Here -3 in both reads the type
  // name, data 1 reads entry 1's data name, and a field number reads that field's name.
  Run(0, -3, -3, read, Str(1));
  Run(0, 1, -3, read, Str(2));
  // The stored name of field 4 is "HP\d[1]", so its \d code adds 1 to the field number 4 and the
  // read gives "HP5".
  Run(0, -3, 4, read, Str(3));
  Run(0, -3, 1, read, Str(4));
  Run(0, -3, 3, read, Str(5));
  EXPECT_EQ(Text(Str(1)), "Party");
  EXPECT_EQ(Text(Str(2)), "Bob");
  EXPECT_EQ(Text(Str(3)), "HP5");
  EXPECT_EQ(Text(Str(4)), "A3B1");
  EXPECT_EQ(Text(Str(5)), "Cut[");
  // Appended, and indirectly.
  SetNumber(Normal(9), Str(1));
  // Indirect through Normal(9), and op 1 appends type 1's name to the "Party" already in Str(1).
  Run(1, -3, -3, Flags(kIndirect, 1, kVariableDB, kRead), Normal(9));
  EXPECT_EQ(Text(Str(1)), "PartyFlags");
  EXPECT_TRUE(Reports().empty());

  // The numbers of names looked up.
  SetNumber(Normal(1), 10);
  // With a name bit set, a -3 read yields the number of the looked-up name; op 1 adds type number
  // 1 to 10.
  Run(0, -3, -3, Flags(kDirect, 1, kVariableDB, kRead, kTypeName), Normal(1),
      {"", "Flags", "", ""});
  EXPECT_EQ(Number(Normal(1)), 11);
  Run(0, 0, -3, Flags(kDirect, 0, kVariableDB, kRead, kDataName), Normal(2), {"", "", "Dave", ""});
  EXPECT_EQ(Number(Normal(2)), 3);
  // The field is matched by its raw stored name, \d code and all, and gives 4.
  Run(0, -3, 0, Flags(kDirect, 0, kVariableDB, kRead, kFieldName), Normal(3),
      {"", "", "", "HP\\d[1]"});
  EXPECT_EQ(Number(Normal(3)), 4);
  EXPECT_TRUE(Reports().empty());

  // A name into a number, a number into a text: the target keeps its value.
  SetNumber(Normal(5), 77);
  // A name read into a number variable logs ERROR7 and names the kind of name and the target code.
  Run(0, -3, -3, read, Normal(5));
  Run(0, 1, -3, read, Normal(5));
  Run(0, -3, 4, read, Normal(5));
  // Storing a looked-up type number into a string variable logs the ERROR3.5 text, and Str(6)
  // stays empty.
  Run(0, -3, -3, Flags(kDirect, 0, kVariableDB, kRead, kTypeName), Str(6), {"", "Party", "", ""});
  const std::string target = std::to_string(Normal(5));
  const std::string error7 = "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました ";
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{
                ShownError(error7 + "(タイプ名を" + target + "に)", kPoint, ""),
                ShownError(error7 + "(データ名を" + target + "に)", kPoint, ""),
                ShownError(error7 + "(項目名を" + target + "に)", kPoint, ""),
                ShownError("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました",
                            kPoint, "")}));
  EXPECT_EQ(Number(Normal(5)), 77);
  EXPECT_EQ(Text(Str(6)), "");
}

TEST_F(DatabaseCommandTest, ReadsOfCounts) {
  struct Case {
    int32_t database, type, data, field, expected;
  };
  // Data -1 reads a type's entry count and field -1 a field count, whatever the data number. Op 2
  // subtracts the count from 100, so each check expects 100 - count.
  const Case cases[] = {
      {kVariableDB, 0, -1, 0, 4}, {kVariableDB, 0, -1, -1, 5}, {kVariableDB, 0, 0, -1, 5},
      {kUserDB, 1, -1, 0, 10},    {kSystemDB, 1, -1, 0, 5},    {kSystemDB, 3, -1, 0, 5},
      {kSystemDB, 4, -1, 0, 15},  {kSystemDB, 2, 0, -1, 2},
  };
  for (const Case& c : cases) {
    SetNumber(Normal(1), 100);
    Run(c.type, c.data, c.field, Flags(kDirect, 2, c.database, kRead), Normal(1));
    EXPECT_EQ(Number(Normal(1)), 100 - c.expected) << c.database << " " << c.type;
  }
  EXPECT_TRUE(Reports().empty());

  SetNumber(Normal(1), 100);
  // Missing types are reported with their database's label and type number, and Normal(1) keeps
  // its 100.
  Run(7, -1, 0, Flags(kDirect, 0, kVariableDB, kRead), Normal(1));
  Run(30, -1, 0, Flags(kDirect, 0, kSystemDB, kRead), Normal(1));
  Run(-1, -1, 0, Flags(kDirect, 0, kUserDB, kRead), Normal(1));
  const std::string heading = "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ";
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{ShownError(heading, "可変DB タイプ7", kPoint),
                                     ShownError(heading, "ｼｽﾃﾑDB タイプ30", kPoint),
                                     ShownError(heading, "ユーザDB タイプ-1", kPoint)}));
  EXPECT_EQ(Number(Normal(1)), 100);
}

TEST_F(DatabaseCommandTest, ReadsOfCells) {
  Flag(3) = 12;
  Note(3) = "n\\v[2]";
  SetNumber(Normal(2), 9);
  SetNumber(Normal(1), 20);
  // Op 2 subtracts the cell's 12 from Normal(1)'s 20, giving 8.
  Run(1, 3, 0, Flags(kDirect, 2, kVariableDB, kRead), Normal(1));
  EXPECT_EQ(Number(Normal(1)), 8);
  // Codes in a text cell expand as it is read, so \v[2] becomes Normal(2)'s 9.
  Run(1, 3, 1, Flags(kDirect, 0, kVariableDB, kRead), Str(1));
  EXPECT_EQ(Text(Str(1)), "n9");
  SetNumber(Normal(3), Normal(4));
  Run(1, 3, 0, Flags(kIndirect, 0, kVariableDB, kRead), Normal(3));
  EXPECT_EQ(Number(Normal(4)), 12);
  gUserDatabase.types[1].entries[2].numbers[0] = 31;
  Run(1, 2, 0, Flags(kDirect, 0, kUserDB, kRead), Normal(5));
  EXPECT_EQ(Number(Normal(5)), 31);
  EXPECT_TRUE(Reports().empty());

  // Mismatched reads: a number into a string variable logs ERROR6 with target and source codes,
  // and a text into a number variable logs ERROR7. Neither changes its target.
  Run(1, 3, 0, Flags(kDirect, 0, kVariableDB, kRead), Str(2));
  Run(1, 3, 1, Flags(kDirect, 0, kVariableDB, kRead), Normal(1));
  const int32_t numberCell = VariableCell(1, 3, 0);
  const int32_t textCell = VariableCell(1, 3, 1);
  EXPECT_EQ(
      Reports(),
      (std::vector<LoggedCall>{
          ShownError("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました",
                      "代入先 " + std::to_string(Str(2)) + " 代入元 " + std::to_string(numberCell),
                      kPoint),
          ShownError("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (" +
                          std::to_string(textCell) + "を" + std::to_string(Normal(1)) + "に)",
                      kPoint, "")}));
  EXPECT_EQ(Number(Normal(1)), 8);
}

TEST_F(DatabaseCommandTest, WritingPastTheLastEntryReadsTheMissingCellThenGrowsTheType) {
  // The variable database reads past its entries quietly.
  Run(1, 12, 0, Flags(kDirect, 0, kVariableDB, kWrite), 4);
  ASSERT_EQ(gVariableDatabase.types[1].entries.size(), 13u);
  EXPECT_EQ(Flag(12), 4);
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(DBReadErrorFlag, 0);
  // The others report the data the assignment's read did not find, for the
  // run loop to report once more after the batch.
  Run(1, 12, 0, Flags(kDirect, 0, kUserDB, kWrite), 5);
  ASSERT_EQ(gUserDatabase.types[1].entries.size(), 13u);
  EXPECT_EQ(gUserDatabase.types[1].entries[12].numbers[0], 5);
  SetText(Str(1), "tune");
  // Data 16 grows the system type to 17 entries and stores the text in the new last one.
  Run(1, 16, 1, Flags(kDirect, 0, kSystemDB, kWrite), Str(1));
  ASSERT_EQ(gSystemDatabase.types[1].entries.size(), 17u);
  EXPECT_EQ(gSystemDatabase.types[1].entries[16].strings[0], "tune");
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{
                ShownError("【ユーザDB】エラー：タイプ 1 に存在しないデータ番号 12 を読みに行っています", kPoint, ""),
                ShownError("【システムDB】エラー：タイプ 1 に存在しないデータ番号 16 を読みに行っています", kPoint,
                           "")}));
  // The read-error flag is set only by the user and system database misses.
  EXPECT_EQ(DBReadErrorFlag, 1);
}

TEST_F(DatabaseCommandTest, AnAssignmentReadsItsTargetFirst) {
  // A random-number target draws a number, though nothing is stored there:
  // the numbers drawn after it are those after two draws.
  const int state = RandomGenerator(kRandomGet);
  RandomGenerator(kRandomSet, 12345);
  RandomGenerator(kRandomNext);
  RandomGenerator(kRandomNext);
  // Finds the third draw after seeding 12345.
  const int third = RandomGenerator(kRandomNext);
  RandomGenerator(kRandomSet, 12345);
  RandomGenerator(kRandomNext);
  // After reseeding and one draw, reading the target consumes the second draw.
  Run(1, 3, 0, Flags(kDirect, 0, kVariableDB, kRead), 8000099);
  EXPECT_EQ(RandomGenerator(kRandomNext), third);
  RandomGenerator(kRandomSet, state);
  // A target past the entries of the user database is reported before the
  // cell is read into it.
  Flag(3) = 6;
  // The same digit layout as VariableCell with another base: 1000000000 + 10014 * 100 =
  // 1001001400, for data 14 of user type 1, field 0.
  const int32_t userTarget = 1000000000 + (1 * 10000 + 14) * 100;
  Run(1, 3, 0, Flags(kDirect, 0, kVariableDB, kRead), userTarget);
  // at() succeeds, so the target's data exists once the write is done.
  EXPECT_EQ(gUserDatabase.types[1].entries.at(14).numbers[0], 6);
  EXPECT_EQ(Reports(),
            std::vector<LoggedCall>{ShownError(
                "【ユーザDB】エラー：タイプ 1 に存在しないデータ番号 14 を読みに行っています", kPoint, "")});
  // A string variable has no number to read.
  ClearRecordedCalls();
  // A string variable target takes no read, so nothing is logged.
  Run(1, 3, 1, Flags(kDirect, 0, kVariableDB, kRead), Str(3));
  EXPECT_TRUE(Reports().empty());
  // A database text cell is read like any other target: past its type's
  // entries it is reported before the text is stored there.
  Note(3) = "memo";
  const int32_t userText = 1000000000 + (1 * 10000 + 15) * 100 + 1;
  Run(1, 3, 1, Flags(kDirect, 0, kVariableDB, kRead), userText);
  EXPECT_EQ(gUserDatabase.types[1].entries.at(15).strings[0], "memo");
  EXPECT_EQ(Reports(),
            std::vector<LoggedCall>{ShownError(
                "【ユーザDB】エラー：タイプ 1 に存在しないデータ番号 15 を読みに行っています", kPoint, "")});
}

TEST_F(DatabaseCommandTest, ALinkedCommandUnderItsOwnCodeUsesTheLinkedAccess) {
  // Remainder by 0: 1 in the linked form, 0 in the general one.
  const int32_t remainder = Flags(kDirect, 5, kVariableDB, kWrite);
  // One common event holding the command and the end marker, so that PrelinkCommonEvents rewrites
  // the command's code.
  gCommonEvents[0].commands = {EventCommand(), EventCommand()};
  gCommonEvents[0].commands[0].arguments = {250, 1, Normal(2), 0, remainder, Normal(1)};
  gCommonEvents[0].commands[1].arguments = {kCommandListEnd};
  PrelinkCommonEvents();
  EventCommand linked = gCommonEvents[0].commands[0];
  ASSERT_EQ(linked.Code(), kDatabaseWrite);
  // Putting code 250 back sends the copy through ExecDatabaseCommand while keeping its prelinked
  // access.
  linked.arguments[0] = 250;
  interpreter_.currentCommand = &linked;
  SetNumber(Normal(1), 0);
  SetNumber(Normal(2), 2);
  Flag(2) = 7;
  interpreter_.ExecDatabaseCommand();
  EXPECT_EQ(Flag(2), 1);
  Flag(2) = 7;
  Run(1, Normal(2), 0, remainder, Normal(1));
  EXPECT_EQ(Flag(2), 0);

  // Any direction but 0 reads, with the operation linked: 20 % 6.
  linked.arguments[4] = Flags(kDirect, 0, kVariableDB, 3);
  Flag(2) = 6;
  SetNumber(Normal(1), 20);
  interpreter_.currentCommand = &linked;
  interpreter_.ExecDatabaseCommand();
  EXPECT_EQ(Number(Normal(1)), 2);
  EXPECT_TRUE(Reports().empty());

  // Negative data from a variable is still reported in the linked form.
  SetNumber(Normal(2), -4);
  interpreter_.ExecDatabaseCommand();
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{ShownError(
                           "DB操作：データ番号がマイナスです！ => データ -4", kPoint, "")});
}

TEST(DatabaseCommandPiecesTest, FieldNumberCodes) {
  struct Case {
    const char* name;
    int32_t field;
    const char* expected;
  };
  // \d[n] becomes the field number plus n: "\d[-3]x" with 1 gives "-2x", and an empty offset adds
  // nothing. The unclosed, doubled and nested forms are pinned to the outputs shown.
  const Case cases[] = {
      {"HP\\d[1]", 4, "HP5"},   {"A\\d[2]B\\d[0]", 1, "A3B1"}, {"\\d[-3]x", 1, "-2x"},
      {"\\d[]", 2, "2"},        {"a\\d[1", 0, "a[1"},          {"\\d\\d[[]", 1, "\\d1"},
      {"\\d[\\d[1]]", 2, "2]"}, {"plain", 9, "plain"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpandFieldNumberCodes(c.name, c.field), c.expected) << c.name;
}

}  // namespace
