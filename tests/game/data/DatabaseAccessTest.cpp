/*
 * Tests how a Database answers reads, writes and slot pointers addressed by type, data and field,
 * and how it reports bad addresses through logged ShowErrorWindow calls and DBReadErrorFlag. Going
 * by the expectations, field code 1000 plus n stores in number slot n and 2000 plus n in string
 * slot n, while other codes have no storage. Each test builds a fresh database from AccessType,
 * AccessDefinition and AccessDatabase, then compares the calls DatabaseTestBase records. Later
 * tests cover defaults for data past the entries, copies and moves, counts and names, data-name
 * modes that follow other types or linked databases, resizing, inserting and resetting entries,
 * and shifting the name index.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "game/data/Database.h"
#include "tests/game/data/DatabaseTestSupport.h"

namespace {

// The place text every expected report carries, as its second or third text depending on the
// error.
constexpr const char* kLocation = "<processing point>";

// Fields: a number, a string, a second number, one without storage.
DBType AccessType(int entries) {
  DBType type;
  type.fieldCodes = {1000, 2000, 1001, 7};
  type.entries.clear();
  for (int data = 0; data < entries; ++data) {
    DBEntry entry;
    // Entry d holds 10d+1, 10d+2 and "s" followed by d, so entry 1 reads 11 through field 0, 12
    // through field 2 and "s1" through field 1.
    entry.numbers = {10 * data + 1, 10 * data + 2};
    entry.strings = {"s" + std::to_string(data)};
    type.entries.push_back(entry);
  }
  return type;
}

DBTypeDefinition AccessDefinition() {
  DBTypeDefinition definition;
  definition.name = "Type";
  definition.fieldNames = {"N", "S", "M", "X"};
  definition.dataNames = {"d0", "d1"};
  // The defaults 5 and 6 sit on the two number fields N and M; entries read past the end or added
  // later take them, while new string slots come out empty.
  definition.fieldDefaults = {5, 0, 6, 0};
  return definition;
}

Database AccessDatabase(int32_t kind) {
  Database database;
  database.kind = kind;
  // Type 0 has the definition at index 0; type 1 gets none, so its names and defaults come out as
  // missing. The kind decides the database label in reports and whether a number read past the
  // entries is reported.
  database.types = {AccessType(2)};
  // Type 1: its code claims number slot 3, its entries hold one number.
  DBType odd;
  odd.fieldCodes = {1003};
  // A single one-number entry: field 0 is a valid address by type, data and field, yet slot 3 lies
  // outside the entry.
  odd.entries.assign(1, DBEntry{{9}, {}});
  database.types.push_back(odd);
  database.definitions = {AccessDefinition()};
  return database;
}

// Builds the ShowErrorWindow call an access is expected to log: a leading "1" followed by three
// texts whose order differs between errors.
LoggedCall Report(std::string first, std::string second, std::string third) {
  return {"ShowErrorWindow", {"1", std::move(first), std::move(second), std::move(third)}};
}

class DatabaseAccess : public DatabaseTestBase {};

// Good addresses return the stored values; a field of the other kind, or one without storage,
// answers with a failure value but no report.
TEST_F(DatabaseAccess, GoodAddressesReadAndWriteTheirSlots) {
  Database database = AccessDatabase(kUserDBKind);
  EXPECT_EQ(database.ReadDBInt(0, 1, 0), 11);
  EXPECT_EQ(database.ReadDBInt(0, 1, 2), 12);
  std::string copy = "unchanged";
  // The out parameter receives the string as well as the return value.
  EXPECT_EQ(database.ReadDBString(0, 1, 1, &copy), "s1");
  EXPECT_EQ(copy, "s1");
  // Field 2 maps to number slot 1 and field 1 to string slot 0, so these writes land in numbers[1]
  // and strings[0] of entry 0.
  EXPECT_TRUE(database.WriteDBInt(0, 0, 2, -7));
  EXPECT_TRUE(database.WriteDBString(0, 0, 1, "new"));
  EXPECT_EQ(database.types[0].entries[0].numbers[1], -7);
  EXPECT_EQ(database.types[0].entries[0].strings[0], "new");
  // The pointer is the address of the vector element itself, so it stays valid only until that
  // numbers vector is resized.
  int32_t* slot = database.GetDBIntFieldPointer(0, 1, 2);
  ASSERT_EQ(slot, &database.types[0].entries[1].numbers[1]);

  // The other kind of field answers without a report.
  EXPECT_EQ(database.ReadDBInt(0, 0, 1), 0);
  // Field 3 has code 7: int reads give 0, string reads give "<<ERROR>>" and writes return false,
  // all without a report, unlike the bad addresses of the next test, whose writes return true.
  EXPECT_EQ(database.ReadDBInt(0, 0, 3), 0);
  EXPECT_EQ(database.ReadDBString(0, 0, 0, &copy), "<<ERROR>>");
  // A failed string read leaves the out parameter as it was.
  EXPECT_EQ(copy, "s1");
  EXPECT_EQ(database.ReadDBString(0, 0, 3), "<<ERROR>>");
  EXPECT_FALSE(database.WriteDBInt(0, 0, 1, 1));
  EXPECT_FALSE(database.WriteDBString(0, 0, 0, "x"));
  EXPECT_FALSE(database.WriteDBInt(0, 0, 3, 1));
  EXPECT_EQ(database.GetDBIntFieldPointer(0, 0, 1), nullptr);
  // Data 2 lies past the two entries: no pointer is given, and no default slot either.
  EXPECT_EQ(database.GetDBIntFieldPointer(0, 2, 0), nullptr);
  EXPECT_EQ(database.GetDBIntFieldPointer(1, 0, 0), nullptr) << "slot outside the entry";
  EXPECT_EQ(database.types[0].entries[0].strings[0], "new");
  EXPECT_TRUE(LoggedCalls().empty());
  // None of these answers raises the flag that bad addresses set.
  EXPECT_EQ(DBReadErrorFlag, 0);
}

// Each bad address is tried with all four accesses on a fresh database: every call must return its
// failure value, with writes returning true, log exactly the listed reports, set DBReadErrorFlag
// to 1 and leave every entry as it was.
TEST_F(DatabaseAccess, BadAddressesAreReportedByEveryAccess) {
  enum Op { kReadInt, kReadString, kWriteInt, kWriteString };
  struct Case {
    const char* name;
    int32_t kind;
    bool noTypes;
    int32_t type, data, field;
    std::vector<LoggedCall> reports;
    bool numbersOnly = false;  // a string access of the field is of the other kind
  };
  // Field 4 of type 0, which has four fields; the report text gives the address and that count.
  const LoggedCall badField =
      Report("エラー：存在しない内容番号を読みに行っています",
             "【ユーザDB】タイプ 0 データ番号1 項目4(Max4種)", kLocation);
  // The bad-type cases show one label per kind, with the unknown kind 5 getting a generic one; the
  // variable database with its types cleared gets its own two-text report instead of a type error.
  const Case cases[] = {
      {"no variable database", kVariableDBKind, true, 0, 0, 0,
       {Report("【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！",
               "※Tips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません",
               kLocation)}},
      {"type past the types", kUserDBKind, false, 2, 0, 0,
       {Report("【ユーザDB】エラー：存在しないタイプ番号 2 を読みに行っています", kLocation, "")}},
      {"negative type", kSystemDBKind, false, -1, 0, 0,
       {Report("【システムDB】エラー：存在しないタイプ番号 -1 を読みに行っています", kLocation, "")}},
      {"unknown kind", 5, false, 9, 0, 0,
       {Report("【Error DB】エラー：存在しないタイプ番号 9 を読みに行っています", kLocation, "")}},
      {"data past the entries", kUserDBKind, false, 0, 2, 1,
       {Report("【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 2 を読みに行っています",
               kLocation, "")}},
      {"field past the fields", kUserDBKind, false, 0, 1, 4, {badField}},
      {"slot outside the entry", kUserDBKind, false, 1, 0, 0,
       {Report("エラー：存在しない内容番号を読みに行っています",
               "【ユーザDB】タイプ 1 データ番号0 項目0(Max1種)", kLocation)},
       true},
  };
  for (const Case& test : cases) {
    for (Op op : {kReadInt, kReadString, kWriteInt, kWriteString}) {
      // Field 0 of type 1 is a number field, so a string access there is the other-kind case,
      // which answers without a report.
      if (test.numbersOnly && (op == kReadString || op == kWriteString)) continue;
      SCOPED_TRACE(testing::Message() << test.name << " op " << op);
      Database database = AccessDatabase(test.kind);
      if (test.noTypes) database.types.clear();
      // Taken before the call and compared entry by entry after it, to show nothing was written.
      const Database before = database;
      ClearRecordedCalls();
      // Reset per access so each call's reports and flag are checked on their own.
      DBReadErrorFlag = 0;
      switch (op) {
        case kReadInt:
          EXPECT_EQ(database.ReadDBInt(test.type, test.data, test.field), 0);
          break;
        case kReadString:
          EXPECT_EQ(database.ReadDBString(test.type, test.data, test.field), "<<ERROR>>");
          break;
        case kWriteInt: EXPECT_TRUE(database.WriteDBInt(test.type, test.data, test.field, 3)); break;
        case kWriteString:
          EXPECT_TRUE(database.WriteDBString(test.type, test.data, test.field, "x"));
          break;
      }
      EXPECT_EQ(Reports(), test.reports);
      EXPECT_EQ(DBReadErrorFlag, 1);
      // The type counts are compared first so before.types can be indexed by the current type
      // numbers.
      EXPECT_EQ(database.types.size(), before.types.size());
      for (size_t type = 0; type < database.types.size(); ++type) {
        for (size_t data = 0; data < database.types[type].entries.size(); ++data) {
          EXPECT_EQ(database.types[type].entries[data].numbers,
                    before.types[type].entries[data].numbers);
          EXPECT_EQ(database.types[type].entries[data].strings,
                    before.types[type].entries[data].strings);
        }
      }
    }
  }
}

// For data past the entries a number read gives that field's default; the user database reports it
// and sets the flag, the variable database answers silently.
TEST_F(DatabaseAccess, DataPastTheEntriesReadsTheDefault) {
  Database user = AccessDatabase(kUserDBKind);
  // Data 5, field 2 is field M, whose default is 6.
  EXPECT_EQ(user.ReadDBInt(0, 5, 2), 6);
  EXPECT_EQ(Reports().size(), 1u) << "reported on the user database";
  EXPECT_EQ(DBReadErrorFlag, 1);

  ClearRecordedCalls();
  DBReadErrorFlag = 0;
  Database variable = AccessDatabase(kVariableDBKind);
  EXPECT_EQ(variable.ReadDBInt(0, 5, 0), 5);
  // A negative data number reads the default just like one past the end.
  EXPECT_EQ(variable.ReadDBInt(0, -1, 2), 6);
  EXPECT_EQ(variable.ReadDBInt(0, 5, 9), 0) << "no default for a field past the fields";
  // A string field past the entries reads empty rather than "<<ERROR>>", while a number field read
  // as a string still fails.
  EXPECT_EQ(variable.ReadDBString(0, 5, 1), "");
  EXPECT_EQ(variable.ReadDBString(0, 5, 0), "<<ERROR>>");
  EXPECT_EQ(variable.ReadDBString(0, 5, 9), "<<ERROR>>");
  EXPECT_TRUE(LoggedCalls().empty());
  EXPECT_EQ(DBReadErrorFlag, 0);

  // A write there has nothing to write into: reported on every database.
  EXPECT_TRUE(variable.WriteDBInt(0, 5, 0, 1));
  // The report names the variable database with type 0 and data 5.
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{Report(
                           "【可変DB】エラー：タイプ 0 に存在しないデータ番号 5 を読みに行っています",
                           kLocation, "")}));
  // The failed write added no entries.
  EXPECT_EQ(variable.GetDBDataCount(0), 2);
}

TEST_F(DatabaseAccess, CopiesAreDeepAndMovesEmptyTheSource) {
  Database other;
  Database source = AccessDatabase(kSystemDBKind);
  // Links hold plain pointers, including one back to source itself.
  source.links = {&other, nullptr, &source};
  Database copy = source;
  copy.WriteDBInt(0, 0, 0, 99);
  // The copy's write did not reach source, so the entries are not shared.
  EXPECT_EQ(source.ReadDBInt(0, 0, 0), 1);
  // Links are copied as pointers: the copy's third link still points at source, not at the copy.
  EXPECT_EQ(copy.links, source.links);
  EXPECT_EQ(copy.kind, kSystemDBKind);

  Database target;
  target = std::move(copy);
  EXPECT_EQ(target.ReadDBInt(0, 0, 0), 99);
  EXPECT_EQ(target.definitions.size(), 1u);
  // The moved-from database is left with no types and no definitions.
  EXPECT_TRUE(copy.types.empty());
  EXPECT_TRUE(copy.definitions.empty());
  // Set on so the construction below has something to clear; the new database also starts as a
  // variable database with no types.
  gSaveDataCursor.databaseSwitch = true;
  Database fresh;
  EXPECT_FALSE(gSaveDataCursor.databaseSwitch) << "a new database turns the switch off";
  EXPECT_EQ(fresh.kind, kVariableDBKind);
  EXPECT_TRUE(fresh.types.empty());
}

TEST_F(DatabaseAccess, CountsAndPlainNames) {
  Database database = AccessDatabase(kUserDBKind);
  EXPECT_EQ(database.GetDBDataCount(0), 2);
  // A type out of range gives -1 as its data count but 0 as its field count.
  EXPECT_EQ(database.GetDBDataCount(2), -1);
  EXPECT_EQ(database.GetDBDataCount(-1), -1);
  // The count includes the code-7 field that has no storage.
  EXPECT_EQ(database.GetDBFieldCount(0), 4);
  EXPECT_EQ(database.GetDBFieldCount(2), 0);
  EXPECT_EQ(database.GetDBTypeName(0), "Type");
  EXPECT_EQ(database.GetDBTypeName(1), "×NoData") << "names come from the definitions";
  EXPECT_EQ(database.GetDBFieldName(0, 3), "X");
  EXPECT_EQ(database.GetDBFieldName(0, 4), "×NoData");
  EXPECT_EQ(database.GetDBFieldName(1, 0), "×NoData");
  // With MessageLanguage 1 the missing-name placeholder is "X NoData" instead of the ×NoData form.
  MessageLanguage = 1;
  EXPECT_EQ(database.GetDBTypeName(-1), "X NoData");
}

// Each system type's dataNameMode chooses where its data names come from; the cases trace every
// mode, the cycle and the hop limit.
TEST_F(DatabaseAccess, DataNamesFollowEveryMode) {
  Database system;
  system.kind = kSystemDBKind;
  Database user;
  user.kind = kUserDBKind;
  // System and user link each other, and the variable slot stays null.
  system.links = {&system, &user, nullptr};
  user.links = {&system, &user, nullptr};
  // Going by the cases, mode 0 uses the type's own definition, 1 the entry's first string, 2 the
  // names of the type before, 10000 plus n system type n and 20000 plus n user type n; 30000 plus
  // n asks the variable database, not linked here, and other modes give an empty name.
  const std::vector<DataNameMode> modes = {2,     0,    2,    2,     2,       1,    10006,
                                           20000, 12345, 5,   30000, 10001};
  for (DataNameMode mode : modes) {
    DBType type;
    type.dataNameMode = mode;
    system.types.push_back(type);
    DBTypeDefinition definition;
    definition.dataNames = {"n0", "n1", "n2"};
    system.definitions.push_back(definition);
  }
  system.definitions[1].dataNames = {"a1", "b1", "c1"};
  system.types[5].entries = {DBEntry{{}, {"first", "second"}}, DBEntry{{}, {}}};
  // A definition without a type of its own.
  system.definitions.push_back(system.definitions[1]);
  DBType loop;
  loop.dataNameMode = 10007;
  // User type 0 in mode 10007 points back at system type 7, whose mode 20000 points at user type
  // 0: a cycle.
  user.types = {loop};
  user.definitions = {system.definitions[0]};

  struct Case {
    int32_t type, data;
    std::string name;
  };
  const Case cases[] = {
      {0, 0, "×NoData"},      // mode 2 with nothing before it
      {1, 1, "b1"},           // mode 0
      {4, 2, "c1"},           // mode 2 after 2, 2, 0
      {5, 0, "first"},        // mode 1
      {5, 1, ""},             // mode 1, an entry without strings
      {5, 2, "×NoData"},      // mode 1, a name past the entries
      {6, 0, "×NoData"},      // mode 10006: its own type
      {7, 0, "×LoopError"},   // system 7 -> user 0 -> system 7 ...
      {8, 0, "×NoData"},      // mode 12345: no type 2345
      {9, 0, ""},             // no such mode
      {10, 0, ""},            // the variable database is not linked
      {11, 2, "c1"},          // mode 10001
      {12, 0, "a1"},          // a definition past the types
      {1, 3, "×NoData"},      // data past the names
      {-1, 0, "×NoData"},
      {1, -1, "×NoData"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(system.GetDBDataName(test.type, test.data, 0), test.name)
        << test.type << "/" << test.data;
  }
  // The third argument counts hops already taken: at 50 a direct name still resolves, at 51 the
  // call answers ×LoopError, which is how the cycle between system 7 and user 0 ends.
  EXPECT_EQ(system.GetDBDataName(1, 0, 50), "a1");
  EXPECT_EQ(system.GetDBDataName(1, 0, 51), "×LoopError");
  // Unresolvable names are answered with placeholders, never reported.
  EXPECT_TRUE(LoggedCalls().empty());
}

TEST_F(DatabaseAccess, SetDBDataCountGrowsWithDefaultsAndCutsWithNames) {
  Database database = AccessDatabase(kUserDBKind);
  // Entry 1 loses its second number; the resize pads it with 0, not with the default 6.
  database.types[0].entries[1].numbers = {1};  // short: padded
  // Growing to 4 gives the new entries the defaults 5 and 6 and one empty string, and extends the
  // data names with empty ones.
  database.SetDBDataCount(0, 4);
  // The reference stays valid through the calls below because the types vector itself is never
  // resized.
  const DBType& type = database.types[0];
  ASSERT_EQ(type.entries.size(), 4u);
  EXPECT_EQ(type.entries[1].numbers, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(type.entries[2].numbers, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(type.entries[3].strings, std::vector<std::string>{""});
  EXPECT_EQ(database.definitions[0].dataNames,
            (std::vector<std::string>{"d0", "d1", "", ""}));

  database.SetDBDataCount(0, 1);
  EXPECT_EQ(type.entries.size(), 1u);
  EXPECT_EQ(database.definitions[0].dataNames, std::vector<std::string>{"d0"});
  // Type 1's new entries hold one number, 0, since without a definition there is no default.
  database.SetDBDataCount(1, 3);  // no definition: only the entries change
  EXPECT_EQ(database.types[1].entries.size(), 3u);
  EXPECT_EQ(database.types[1].entries[2].numbers, std::vector<int32_t>{0});
  EXPECT_TRUE(LoggedCalls().empty());

  // A negative count is ignored without a report.
  database.SetDBDataCount(0, -1);
  EXPECT_EQ(type.entries.size(), 1u);
  EXPECT_TRUE(LoggedCalls().empty()) << "a negative count changes nothing";
  database.SetDBDataCount(2, 1);
  // A missing type is reported but, unlike a bad read, leaves DBReadErrorFlag at 0.
  EXPECT_EQ(LoggedCalls(),
            (std::vector<LoggedCall>{
                Report("このDBにタイプ2は存在しません、対象DBを間違えていないかご確認下さい",
                       kLocation, "")}));
  EXPECT_EQ(DBReadErrorFlag, 0);
}

// Resetting entry 1 of type 0 restores the defaults 5 and 6 and one empty string and leaves entry
// 0 alone.
TEST_F(DatabaseAccess, ResetSetsTheEntryBackAndReportsBadNumbers) {
  Database variable = AccessDatabase(kVariableDBKind);
  variable.ResetVariableDBEntry(0, 1);
  EXPECT_EQ(variable.types[0].entries[1].numbers, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(variable.types[0].entries[1].strings, std::vector<std::string>{""});
  EXPECT_EQ(variable.types[0].entries[0].numbers, (std::vector<int32_t>{1, 2}));
  // A type of -1 and data 2, past the entries, are ignored without a report, while a type past the
  // types and a negative data number are each reported below.
  variable.ResetVariableDBEntry(-1, 0);
  variable.ResetVariableDBEntry(0, 2);
  EXPECT_TRUE(LoggedCalls().empty());

  variable.ResetVariableDBEntry(2, 0);
  variable.ResetVariableDBEntry(0, -3);
  // Both parts are bad here, so two reports come, the type's first.
  variable.ResetVariableDBEntry(5, -1);
  const LoggedCall badType =
      Report("DB初期化:初期化しようとしたタイプ番号2がありません", kLocation, "");
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{
                badType,
                Report("DB初期化:初期化しようとしたデータ番号 -3 はマイナスです", kLocation, ""),
                Report("DB初期化:初期化しようとしたタイプ番号5がありません", kLocation, ""),
                Report("DB初期化:初期化しようとしたデータ番号 -1 はマイナスです", kLocation, "")}));
  // These reports do not raise the read error flag.
  EXPECT_EQ(DBReadErrorFlag, 0);
}

TEST_F(DatabaseAccess, InsertedEntriesCarryDefaultsWithinTheLimit) {
  Database variable = AccessDatabase(kVariableDBKind);
  // Five entries first, so the insert position 7 lies two past the end.
  variable.SetDBDataCount(0, 5);
  // Inserting 3 at 7 fills entries 5 and 6 and adds 7 to 9, giving 10, all carrying the defaults 5
  // and 6.
  EXPECT_TRUE(variable.InsertVariableDBEntries(0, 7, 3));
  ASSERT_EQ(variable.GetDBDataCount(0), 10);
  for (int data = 2; data < 10; ++data) {
    EXPECT_EQ(variable.types[0].entries[data].numbers, (std::vector<int32_t>{5, 6})) << data;
  }
  EXPECT_EQ(variable.definitions[0].dataNames.size(), 7u) << "names follow only the growth";

  // Two new entries at 1 push the old entry 1, holding 11 and 12, to position 3.
  EXPECT_TRUE(variable.InsertVariableDBEntries(0, 1, 2));
  const std::vector<DBEntry>& entries = variable.types[0].entries;
  EXPECT_EQ(entries[0].numbers, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(entries[1].numbers, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(entries[2].strings, std::vector<std::string>{""});
  EXPECT_EQ(entries[3].numbers, (std::vector<int32_t>{11, 12}));

  // 9998 plus 3 would pass the 10000-entry limit and is refused; plus 2 reaches it exactly and is
  // accepted.
  variable.SetDBDataCount(0, 9998);
  EXPECT_FALSE(variable.InsertVariableDBEntries(0, 0, 3));
  EXPECT_TRUE(variable.InsertVariableDBEntries(0, 0, 2));
  EXPECT_EQ(variable.GetDBDataCount(0), 10000);
  variable.SetDBDataCount(0, 5);
  // Position 9999 plus 2 is 10001, over the limit even though the type holds only 5.
  EXPECT_FALSE(variable.InsertVariableDBEntries(0, 9999, 2)) << "the growth counts too";
  // Negative positions and counts are refused without a report and change nothing.
  EXPECT_FALSE(variable.InsertVariableDBEntries(0, -1, 1));
  EXPECT_FALSE(variable.InsertVariableDBEntries(0, 0, -1));
  EXPECT_EQ(variable.GetDBDataCount(0), 5);
  EXPECT_TRUE(LoggedCalls().empty());

  // A missing type is refused with the missing-type report and adds no type.
  EXPECT_FALSE(variable.InsertVariableDBEntries(4, 0, 1));
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{Report(
                "このDBにタイプ4は存在しません、対象DBを間違えていないかご確認下さい", kLocation,
                "")}));
  EXPECT_EQ(variable.types.size(), 2u);
}

TEST_F(DatabaseAccess, NameIndexShiftsAfterInsertionsAndRemovals) {
  DBNameIndex[kVariableDBSelector].dataNames = {
      {}, {{"a", 3}, {"b", 4}, {"c", 5}, {"d", 6}, {"e", 9}}};
  // Reads through at(), so a name dropped from the map would throw and fail the test.
  auto numbers = [] {
    const auto& names = DBNameIndex[kVariableDBSelector].dataNames[1];
    return std::vector<int32_t>{names.at("a"), names.at("b"), names.at("c"), names.at("d"),
                                names.at("e")};
  };
  // Shifting by -2 from 4 marks names numbered 4 and 5 as -1 and moves those at 6 and above down
  // by 2: b and c become -1, d goes from 6 to 4, e from 9 to 7.
  ShiftDBNameIndex(kVariableDBSelector, 1, 4, -2);
  EXPECT_EQ(numbers(), (std::vector<int32_t>{3, -1, -1, 4, 7}));
  // A shift of +3 from 4 raises numbers at 4 and above: d goes from 4 to 7, e from 7 to 10; a at 3
  // and the -1 entries stay.
  ShiftDBNameIndex(kVariableDBSelector, 1, 4, 3);
  EXPECT_EQ(numbers(), (std::vector<int32_t>{3, -1, -1, 7, 10}));
  // None of these calls may change the checked numbers: a zero shift, or a selector or type other
  // than the one holding them.
  for (auto [selector, type, shift] : {std::tuple{0, 1, 0}, std::tuple{3, 1, 5},
                                        std::tuple{0, 2, 5}, std::tuple{1, 1, 5}}) {
    ShiftDBNameIndex(selector, type, 0, shift);
  }
  EXPECT_EQ(numbers(), (std::vector<int32_t>{3, -1, -1, 7, 10}));
}

}  // namespace
