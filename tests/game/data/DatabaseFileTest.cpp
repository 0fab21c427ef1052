/*
 * Tests loading the binary database files and moving types through save data. Fixture writers turn
 * a FixtureDatabase into .dat and .project bytes; LoadDatabaseBytes reads such a pair and returns
 * 1 on success or 0 otherwise, usually with one damaged-file message box, while LoadDatabase reads
 * the files from DataFolder and ends the program, seen here as a thrown DataFileExit, when a file
 * is missing or its sum is wrong. LoadDatabases fills the three global databases and
 * VariableDBLayout, and LinkDatabases links them and fills DBNameIndex. WriteDBType, ReadDBType
 * and ReloadVariableDB go through gSaveDataCursor, whose overflow flag marks short or impossible
 * input.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/data/Database.h"
#include "game/data/SaveDataCursor.h"
#include "game/shell/GameRecords.h"
#include "platform/MessageBox.h"
#include "tests/fixtures/DatabaseWriter.h"
#include "tests/game/data/DatabaseTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// "スライム" and "名前" in code page 932.
const std::string kSlime932 = "\x83\x58\x83\x89\x83\x43\x83\x80";
const std::string kName932 = "\x96\xBC\x91\x4F";

// Three types, one of each head: a bare field count, a -1 tag, a tag with a
// data-name mode. Type 0 mixes its codes so that its entries hold one number
// then two strings.
FixtureDatabase SampleDatabase(uint8_t version, bool utf8 = true) {
  FixtureDatabase database;
  database.version = version;
  database.options.utf8 = utf8;
  const std::string slime = utf8 ? "スライム" : kSlime932;
  FixtureDBType monsters;
  monsters.formatTag = std::nullopt;
  monsters.fieldCodes = {2000, 1000, 2001};
  // Entry values follow the codes: one number, then two strings, the first string being the
  // code-page or UTF-8 name.
  monsters.entries = {{{7}, {slime, "green"}}, {{-3}, {"Bat", ""}}};
  FixtureDBType items;
  items.formatTag = -1;
  items.fieldCodes = {1000, 1001};
  items.entries = {{{1, 2}, {}}};
  FixtureDBType named;
  named.formatTag = -5;
  named.dataNameMode = 1;
  named.fieldCodes = {2000};
  named.entries = {{{}, {"Only"}}};
  database.types = {monsters, items, named};

  // The first definition carries every optional part, with fieldStrings and both kinds of list
  // shorter than its three fields and HP's default of 50, so the loading test can see which parts
  // each version reads and how short ones are padded.
  FixtureDBDefinition first =
      FixtureDefinition("Monsters", {utf8 ? "名前" : kName932, "HP", "Colour"}, {"Slime", "Bat"},
                        {0, 50, 0});
  first.memo = "memo";
  first.settingBytes = {1, 2, 3};
  first.fieldStrings = {"a", "b"};
  first.fieldStringLists = {{"x", "y"}};
  first.fieldNumberLists = {{}, {4, 5}};
  database.definitions = {first, FixtureDefinition("Items", {"A", "B"}, {"Potion"}),
                          FixtureDefinition("Named", {"Text"}, {})};
  return database;
}

class DatabaseFile : public DatabaseTestBase {
 protected:
  // Loads under the base name BasicData/DataBase, the name the damaged-file box shows, and returns
  // LoadDatabaseBytes's 1 or 0.
  int LoadSample(const FixtureDatabase& fixture) {
    return database_.LoadDatabaseBytes("BasicData/DataBase", WriteDatabaseDat(fixture),
                                       WriteDatabaseProject(fixture));
  }

  // The damaged-file message box, as a test expects it.
  void ExpectDamagedBox(const std::string& base) {
    // ASSERT so a missing box stops the check before boxes_[0] is read.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "MsgBox");
    EXPECT_EQ(boxes_[0].text, "データベースファイル\n" + base +
                                  "が\n破損しているか、バージョンが古い可能性があります。");
    EXPECT_EQ(boxes_[0].type, platform::MB_OK);
  }

  // The database the helpers load into, fresh for each test.
  Database database_;
};

TEST_F(DatabaseFile, EveryVersionAndTypeHeadLoadsPlainOrScrambled) {
  struct Case {
    uint8_t version;
    bool scrambled;
    std::array<uint8_t, 3> seeds;
    bool utf8;
  };
  // Versions 0xC0 to 0xC2, plain and scrambled with differing seeds, with text written as UTF-8 or
  // in the code page; each must load the same values.
  const Case cases[] = {
      {0xC0, false, {0, 0, 0}, true},   {0xC1, false, {0, 0, 0}, true},
      {0xC2, false, {0, 0, 0}, true},   {0xC0, true, {3, 200, 17}, true},
      {0xC1, true, {1, 0, 0}, false},   {0xC2, true, {0, 0, 9}, false},
      {0xC2, false, {4, 4, 4}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{test.version} << " scrambled "
                                    << test.scrambled << " utf8 " << test.utf8);
    FixtureDatabase fixture = SampleDatabase(test.version, test.utf8);
    fixture.options.scrambled = test.scrambled;
    fixture.options.seeds = test.seeds;
    Database database;
    ASSERT_EQ(database.LoadDatabaseBytes("BasicData/DataBase", WriteDatabaseDat(fixture),
                                         WriteDatabaseProject(fixture)),
              1);
    // The loader records the file's version in the global DBFileVersion.
    EXPECT_EQ(DBFileVersion, test.version);
    EXPECT_TRUE(boxes_.empty());
    ASSERT_EQ(database.types.size(), 3u);

    const DBType& monsters = database.types[0];
    EXPECT_EQ(monsters.formatTag, -2) << "a bare count leaves the new type's tag";
    EXPECT_EQ(monsters.dataNameMode, 0);
    EXPECT_EQ(monsters.fieldCodes, (std::vector<FieldCode>{2000, 1000, 2001}));
    // Code-page text comes back as UTF-8, so this reads the same in every case.
    EXPECT_EQ(database.ReadDBString(0, 0, 0), "スライム");
    EXPECT_EQ(database.ReadDBInt(0, 0, 1), 7);
    EXPECT_EQ(database.ReadDBString(0, 0, 2), "green");
    EXPECT_EQ(database.ReadDBInt(0, 1, 1), -3);
    EXPECT_EQ(database.types[1].formatTag, -1);
    EXPECT_EQ(database.types[1].dataNameMode, 0);
    EXPECT_EQ(database.types[1].entries[0].numbers, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(database.types[1].entries[0].strings.empty());
    EXPECT_EQ(database.types[2].formatTag, -5);
    EXPECT_EQ(database.types[2].dataNameMode, 1);

    ASSERT_EQ(database.definitions.size(), 3u);
    const DBTypeDefinition& first = database.definitions[0];
    EXPECT_EQ(first.name, "Monsters");
    EXPECT_EQ(first.memo, "memo");
    EXPECT_EQ(first.fieldNames, (std::vector<std::string>{"名前", "HP", "Colour"}));
    EXPECT_EQ(first.dataNames, (std::vector<std::string>{"Slime", "Bat"}));
    EXPECT_TRUE(database.definitions[2].dataNames.empty());
    // Version 0xC0 definitions carry no defaults, setting bytes, field strings or lists, so each
    // field gets 0, an empty string or an empty list.
    if (test.version == 0xC0) {
      EXPECT_EQ(first.fieldDefaults, (std::vector<int32_t>{0, 0, 0}));
      EXPECT_EQ(first.fieldSettingBytes[0], 0);
      EXPECT_EQ(first.fieldStrings, (std::vector<std::string>{"", "", ""}));
      EXPECT_EQ(first.fieldNumberLists[1], std::vector<int32_t>{});
    } else {
      // From 0xC1 those parts are read; the shorter fieldStrings and lists are padded out to the
      // three fields, and setting bytes past the three written read 0.
      EXPECT_EQ(first.fieldDefaults, (std::vector<int32_t>{0, 50, 0}));
      EXPECT_EQ(first.fieldSettingBytes[0], 1);
      EXPECT_EQ(first.fieldSettingBytes[2], 3);
      EXPECT_EQ(first.fieldSettingBytes[3], 0);
      EXPECT_EQ(first.fieldStrings, (std::vector<std::string>{"a", "b", ""}));
      EXPECT_EQ(first.fieldStringLists[0], (std::vector<std::string>{"x", "y"}));
      EXPECT_TRUE(first.fieldStringLists[2].empty());
      EXPECT_EQ(first.fieldNumberLists[1], (std::vector<int32_t>{4, 5}));
      // A definition written without defaults gets 0 for each of its fields.
      EXPECT_EQ(database.definitions[1].fieldDefaults, (std::vector<int32_t>{0, 0}));
    }
    EXPECT_TRUE(LoggedCalls().empty());
  }
}

TEST_F(DatabaseFile, SumIsCheckedWhenASeedIsSetAndCoversTheBodyThroughTheEndByte) {
  FixtureDatabase fixture = SampleDatabase(0xC2);
  // A nonzero seed turns the sum check on; the trailing bytes after the end byte must not count
  // toward it.
  fixture.options.seeds = {0, 7, 0};
  fixture.trailing = {1, 2, 3};  // after the end byte: outside the sum
  EXPECT_EQ(LoadSample(fixture), 1);

  fixture.options.seeds = {0, 0, 0};
  fixture.options.sum = 0x55;  // never looked at without a seed
  EXPECT_EQ(LoadSample(fixture), 1);
  EXPECT_TRUE(LoggedCalls().empty());

  // options.sum still holds 0x55 from above, so with a seed set again the stored sum is wrong;
  // LoadDatabase reads the files just written under DataFolder.
  fixture.options.seeds = {0, 7, 0};
  fixture.options.scrambled = true;
  WriteDatabase("BasicData/DataBase", fixture);
  const std::string path = DataFolder + "BasicData/DataBase.dat";
  try {
    // A wrong sum ends the program, seen here as DataFileExit with status 1.
    database_.LoadDatabase("BasicData/DataBase");
    FAIL() << "a wrong sum ends the program";
  } catch (const DataFileExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  // A file at the path with ".broken" appended must exist after the failure.
  EXPECT_TRUE(std::filesystem::exists(path + ".broken"));
  // The error window shows the text from past the game folder on.
  EXPECT_EQ(LoggedCalls(),
            (std::vector<LoggedCall>{
                {"ShowErrorWindow",
                 {"1",
                  "BasicData/DataBase.dat"
                  " が改竄されたか、破損している可能性があります。\nファイル名を変更しました。",
                  "", ""}},
                {"UnloadApiTable", {}}}));
}

TEST_F(DatabaseFile, UnknownVersionStopsSilentlyAndBadEndByteIsReported) {
  FixtureDatabase fixture = SampleDatabase(0xC2);
  fixture.version = 0xC3;
  // An unknown version returns 0 without a box and leaves no types.
  EXPECT_EQ(LoadSample(fixture), 0);
  // DBFileVersion reads 0xC0 rather than the file's 0xC3.
  EXPECT_EQ(DBFileVersion, 0xC0);
  EXPECT_TRUE(database_.types.empty());
  EXPECT_TRUE(boxes_.empty());

  fixture.version = 0xC1;
  // A wrong end byte gives 0 and the damaged-file box naming the base path.
  fixture.endByte = 0xBF;
  EXPECT_EQ(LoadSample(fixture), 0);
  ExpectDamagedBox("BasicData/DataBase");
  EXPECT_EQ(database_.types.size(), 3u) << "the types read so far stay";
  EXPECT_TRUE(database_.definitions.empty()) << "the project is not read";
  EXPECT_TRUE(LoggedCalls().empty());
}

TEST_F(DatabaseFile, MissingFileIsShownAndEndsTheProgram) {
  const FixtureDatabase fixture = SampleDatabase(0xC2);
  WriteDatabase("BasicData/SysDataBase", fixture);
  // The .project removed in the first pass stays removed, so the second pass has both files
  // missing and the box names the .dat, the one looked for first.
  for (const char* extension : {".project", ".dat"}) {
    SCOPED_TRACE(extension);
    const std::string path = DataFolder + "BasicData/SysDataBase" + extension;
    std::filesystem::remove(path);
    boxes_.clear();
    neighbour_test::UseQuietStartedLibrary();
    ClearRecordedCalls();
    try {
      database_.LoadDatabase("BasicData/SysDataBase");
      FAIL() << "a missing file ends the program";
    } catch (const DataFileExit& exit) {
      EXPECT_EQ(exit.status, 1);
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "読み込みエラー");
    EXPECT_EQ(boxes_[0].text, "データベースファイル読み込みに失敗、強制終了します。\n\r\n\r" + path +
                                  "\r\nのファイルがあるか確認してください");
    EXPECT_EQ(boxes_[0].type, platform::MB_OK);
    // Only UnloadApiTable is logged before the exit; the message goes to a box, not the error
    // window.
    EXPECT_EQ(LoggedCalls(), (std::vector<LoggedCall>{{"UnloadApiTable", {}}}));
  }
}

TEST_F(DatabaseFile, TruncatedOrImpossibleFilesAreDamage) {
  const FixtureDatabase fixture = SampleDatabase(0xC2);
  const Bytes dat = WriteDatabaseDat(fixture);
  const Bytes project = WriteDatabaseProject(fixture);
  // Every cut of either file short of its end.
  for (size_t size = 0; size < dat.size(); ++size) {
    boxes_.clear();
    Database database;
    // Every prefix of the .dat, down to empty, must return 0 with exactly one damaged-file box.
    EXPECT_EQ(database.LoadDatabaseBytes("D", Bytes(dat.begin(), dat.begin() + size), project), 0)
        << size;
    EXPECT_EQ(boxes_.size(), 1u) << size;
  }
  for (size_t size = 0; size < project.size(); ++size) {
    boxes_.clear();
    Database database;
    // The same holds for every prefix of the .project beside a whole .dat.
    EXPECT_EQ(database.LoadDatabaseBytes("D", dat, Bytes(project.begin(), project.begin() + size)),
              0)
        << size;
    EXPECT_EQ(boxes_.size(), 1u) << size;
  }

  // Counts past what the format allows or the file holds.
  struct Case {
    const char* name;
    std::function<void(FixtureDatabase&)> change;
  };
  // Each case pushes one count past a limit: more than 100 field codes, names or setting bytes,
  // more than 10000 entries even when they store nothing, or per-field parts longer than the
  // definition's two fields.
  const Case cases[] = {
      {"101 field codes", [](FixtureDatabase& f) { f.types[1].fieldCodes.assign(101, 0); }},
      {"entries that store nothing, beyond 10000",
       [](FixtureDatabase& f) { f.types[1] = FixtureTypeOfKinds("", std::vector<FixtureDBEntry>(10001)); }},
      {"101 field names", [](FixtureDatabase& f) { f.definitions[1].fieldNames.assign(101, "n"); }},
      {"101 setting bytes", [](FixtureDatabase& f) { f.definitions[1].settingBytes.assign(101, 1); }},
      {"field strings past the fields",
       [](FixtureDatabase& f) { f.definitions[1].fieldStrings.assign(3, "s"); }},
      {"string lists past the fields",
       [](FixtureDatabase& f) { f.definitions[1].fieldStringLists.assign(3, {}); }},
      {"number lists past the fields",
       [](FixtureDatabase& f) { f.definitions[1].fieldNumberLists.assign(3, {}); }},
      {"defaults past the fields", [](FixtureDatabase& f) { f.definitions[1].fieldDefaults.assign(3, 1); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FixtureDatabase changed = SampleDatabase(0xC2);
    test.change(changed);
    boxes_.clear();
    Database database;
    EXPECT_EQ(database.LoadDatabaseBytes("D", WriteDatabaseDat(changed), WriteDatabaseProject(changed)),
              0);
    EXPECT_EQ(boxes_.size(), 1u);
  }

  // Negative and oversized counts written over the sample's own.
  Bytes negative = dat;
  negative[14] = 0xFF;  // the type count's high byte
  boxes_.clear();
  // A negative type count is refused as damage.
  EXPECT_EQ(database_.LoadDatabaseBytes("D", negative, project), 0);
  EXPECT_EQ(boxes_.size(), 1u);
  FixtureDatabase single;
  single.types = {FixtureTypeOfKinds("n", {})};
  Bytes manyEntries = WriteDatabaseDat(single);
  manyEntries[manyEntries.size() - 5] = 0xE8;  // the entry count: 1000 entries, 4000 bytes
  manyEntries[manyEntries.size() - 4] = 0x03;
  boxes_.clear();
  // The file holds far fewer bytes than the raised count needs, so it is damage.
  EXPECT_EQ(database_.LoadDatabaseBytes("D", manyEntries, WriteDatabaseProject(single)), 0);
  EXPECT_EQ(boxes_.size(), 1u);
  // Exactly 10000 entries that store nothing is the largest count accepted.
  single.types = {FixtureTypeOfKinds("", std::vector<FixtureDBEntry>(10000))};
  EXPECT_EQ(database_.LoadDatabaseBytes("D", WriteDatabaseDat(single), WriteDatabaseProject(single)), 1);
  EXPECT_EQ(database_.GetDBDataCount(0), 10000);
  Bytes manyDefinitions = project;
  manyDefinitions[2] = 0x7F;
  boxes_.clear();
  // A project with that byte raised to 0x7F must be refused with one box too.
  EXPECT_EQ(database_.LoadDatabaseBytes("D", dat, manyDefinitions), 0);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(LoggedCalls().empty());
}

class DatabaseLoading : public DatabaseTestBase {
 protected:
  void SetUp() override {
    DatabaseTestBase::SetUp();
    // System types 0 to 2: type 1 gains entries with its defaults; type 3
    // does not exist.
    FixtureDatabase system;
    system.types = {FixtureTypeOfKinds("s", {{{}, {"zero"}}}),
                    FixtureTypeOfKinds("ns", {{{1}, {"a"}}, {{2}, {"b"}}}),
                    FixtureTypeOfKinds("n", {})};
    system.definitions = {FixtureDefinition("Zero", {"Z"}, {"z"}),
                          FixtureDefinition("One", {"N", "S"}, {"a", "b"}, {9, 0}),
                          FixtureDefinition("Two", {"N"}, {})};
    // Each database goes to its own file under DataFolder for LoadDatabases to read.
    WriteDatabase("BasicData/SysDataBase", system);
    FixtureDatabase user;
    user.types = {FixtureTypeOfKinds("n", {{{5}, {}}})};
    user.definitions = {FixtureDefinition("User", {"N"}, {"u"})};
    WriteDatabase("BasicData/DataBase", user);
    FixtureDatabase variable;
    FixtureDBType odd = FixtureTypeOfKinds("nsn", {{{1, 2}, {"x"}}, {{3, 4}, {"y"}}});
    odd.fieldCodes.push_back(0);  // a field without storage: kind 0
    variable.types = {odd, FixtureTypeOfKinds("s", {})};
    // The defaults cover three of the four fields; the fourth gets 0 in the recorded layout.
    variable.definitions = {FixtureDefinition("Var", {"a", "b", "c", "d"}, {}, {11, 0, 33})};
    WriteDatabase("BasicData/CDataBase", variable);
  }
};

TEST_F(DatabaseLoading, LoadsAllThreeGrowsSystemTypesAndRecordsTheVariableLayout) {
  // A wrong kind beforehand shows LoadDatabases sets each database's kind.
  gSystemDatabase.kind = 7;
  LoadDatabases(false);
  EXPECT_EQ(gSystemDatabase.kind, kSystemDBKind);
  EXPECT_EQ(gUserDatabase.kind, kUserDBKind);
  EXPECT_EQ(gVariableDatabase.kind, kVariableDBKind);
  EXPECT_EQ(gUserDatabase.ReadDBInt(0, 0, 0), 5);

  // Types 1 and 2 gain ten entries; type 3 is refused.
  EXPECT_EQ(gSystemDatabase.GetDBDataCount(0), 1);
  // Type 1 keeps its two loaded entries, the second still holding 2, and gains ten whose number is
  // the definition's default 9 and whose string is empty.
  EXPECT_EQ(gSystemDatabase.GetDBDataCount(1), 12);
  EXPECT_EQ(gSystemDatabase.GetDBDataCount(2), 10);
  EXPECT_EQ(gSystemDatabase.types[1].entries[1].numbers, std::vector<int32_t>{2});
  EXPECT_EQ(gSystemDatabase.types[1].entries[11].numbers, std::vector<int32_t>{9});
  EXPECT_EQ(gSystemDatabase.types[1].entries[11].strings, std::vector<std::string>{""});
  EXPECT_EQ(gSystemDatabase.definitions[1].dataNames.size(), 12u);
  EXPECT_EQ(gSystemDatabase.definitions[2].dataNames.size(), 10u);
  // The missing type 3 gets the same report SetDBDataCount gives for a missing type.
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{
                           {"ShowErrorWindow",
                            {"1", "このDBにタイプ3は存在しません、対象DBを間違えていないかご確認下さい",
                             "<processing point>", ""}}}));

  // Entry counts per variable type; field kinds read 1 for a number, 2 for a string and 0 for no
  // storage, going by the fixture's codes.
  EXPECT_EQ(VariableDBLayout.entryCounts, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(VariableDBLayout.fieldKinds,
            (std::vector<std::vector<int32_t>>{{1, 2, 1, 0}, {2}}));
  EXPECT_EQ(VariableDBLayout.fieldDefaults,
            (std::vector<std::vector<int32_t>>{{11, 0, 33, 0}, {0}}))
      << "a field without a default, and a type without a definition, default to 0";
}

TEST_F(DatabaseLoading, SkippingTheVariableDatabaseKeepsIt) {
  // State placed beforehand must survive when the variable database is skipped, while the system
  // database is still loaded.
  gVariableDatabase.types.resize(4);
  VariableDBLayout.entryCounts = {8};
  LoadDatabases(true);
  EXPECT_EQ(gVariableDatabase.types.size(), 4u);
  EXPECT_EQ(VariableDBLayout.entryCounts, std::vector<int32_t>{8});
  EXPECT_EQ(gSystemDatabase.types.size(), 3u);
}

TEST_F(DatabaseLoading, NameIndexGivesTheLowestNumberOfEqualNames) {
  FixtureDatabase variable;
  const FixtureDBEntry blank = {{0, 0}, {""}};
  // Type 1 has no entries; type 2 has one entry but its definition has no data names.
  variable.types = {FixtureTypeOfKinds("nns", {blank, blank, blank}), FixtureTypeOfKinds("n", {}),
                    FixtureTypeOfKinds("n", {{{0}, {}}})};
  variable.definitions = {FixtureDefinition("Twin", {"f", "g", "f"}, {"d", "e", "d"}),
                          FixtureDefinition("Other", {"x"}, {}),
                          FixtureDefinition("Twin", {"y"}, {})};
  WriteDatabase("BasicData/CDataBase", variable);
  LoadDatabases(false);
  // LinkDatabases links each global database to all three and fills DBNameIndex from their names.
  LinkDatabases();

  for (Database* database : {&gSystemDatabase, &gUserDatabase, &gVariableDatabase}) {
    EXPECT_EQ(database->links,
              (std::array<Database*, 3>{&gSystemDatabase, &gUserDatabase, &gVariableDatabase}));
  }
  const DBNameMaps& names = DBNameIndex[kVariableDBSelector];
  // Types 0 and 2 share the name Twin and the index keeps 0; field f and data d likewise keep 0
  // over 2.
  EXPECT_EQ(names.typeNames.at("Twin"), 0);
  EXPECT_EQ(names.typeNames.at("Other"), 1);
  EXPECT_EQ(names.dataNames[0].at("d"), 0);
  EXPECT_EQ(names.dataNames[0].at("e"), 1);
  EXPECT_EQ(names.fieldNames[0].at("f"), 0);
  EXPECT_EQ(names.fieldNames[0].at("g"), 1);
  EXPECT_EQ(names.dataNames[2].at("×NoData"), 0) << "names past the list are entered too";
  EXPECT_EQ(DBNameIndex[kSystemDBSelector].typeNames.at("One"), 1);
  EXPECT_EQ(DBNameIndex[kSystemDBSelector].dataNames[1].size(), 3u) << "a, b and the new ones' ''";
  EXPECT_EQ(DBNameIndex[kUserDBSelector].dataNames[0].at("u"), 0);
}

class DatabaseSaveForm : public DatabaseTestBase {};

TEST_F(DatabaseSaveForm, TypesAreWrittenTaggedWithTheirEntriesPadded) {
  DBType type;
  type.formatTag = -1;
  type.dataNameMode = 20003;
  type.fieldCodes = {2000, 1000, 1001, 5};
  type.entries.resize(2);
  type.entries[0].numbers = {4};  // one short: padded with 0
  type.entries[0].strings = {"a"};
  type.entries[1].numbers = {5, 6};
  type.entries[1].strings = {"\x01\x03\x05Z"};

  // The expected bytes, written by the fixture writer with the padding already applied.
  FixtureDBType expected;
  expected.dataNameMode = 20003;
  expected.fieldCodes = {2000, 1000, 1001, 5};
  expected.entries = {{{4, 0}, {"a"}}, {{5, 6}, {"\x01\x03\x05Z"}}};
  DataBodyWriter body;
  WriteSaveDBType(body, expected);

  SaveDataCursor& save = gSaveDataCursor;
  // Both passes run BeginWrite then WriteDBType, with countOnly 1 then 0; after the second the
  // buffer must equal the fixture body exactly, without overflow.
  for (int32_t countOnly : {1, 0}) {
    save.BeginWrite(countOnly, body.Size());
    type.WriteDBType();
  }
  EXPECT_FALSE(save.overflow);
  EXPECT_EQ(save.buffer, body.Data());
  // Writing changes the type in place: its tag becomes -2 and the short entry gains its padding.
  EXPECT_EQ(type.formatTag, -2);
  EXPECT_EQ(type.entries[0].numbers, (std::vector<int32_t>{4, 0}));
}

TEST_F(DatabaseSaveForm, SavedStringsAreConvertedAndOldOnesUpgraded) {
  // The two-byte form of the edge sequence that old saves wrote, before and
  // after code-page text: the sequence is upgraded before the text is
  // converted, so its code is never read as a length.
  FixtureDBType fixture =
      FixtureTypeOfKinds("sn", {{{3}, {"\x01\x05" + kSlime932 + "\x01\x05"}}});
  DataBodyWriter body;
  WriteSaveDBType(body, fixture);
  struct Case {
    int32_t stringFormat;
    uint16_t version;
    std::string text;
  };
  // Save version 124 with string format 0 gives converted text with each sequence widened; version
  // 142 with format 1 keeps the saved bytes.
  for (const Case& test : {Case{0, 124, "\x01\x02\x05スライム\x01\x02\x05"},
                           Case{1, 142, "\x01\x05" + kSlime932 + "\x01\x05"}}) {
    SCOPED_TRACE(test.version);
    SaveDataCursor& save = gSaveDataCursor;
    save.BeginRead(body.Data());
    save.stringFormat = test.stringFormat;
    save.saveVersion = test.version;
    // Every read of a type in these tests starts with databaseSwitch on.
    save.databaseSwitch = true;
    DBType type;
    ASSERT_TRUE(type.ReadDBType());
    EXPECT_EQ(type.entries[0].numbers, std::vector<int32_t>{3});
    EXPECT_EQ(type.entries[0].strings, std::vector<std::string>{test.text});
  }
}

TEST_F(DatabaseSaveForm, ShortOrImpossibleSaveDataFailsWithTheOverflowFlag) {
  DataBodyWriter body;
  WriteSaveDBType(body, FixtureTypeOfKinds("ns", {{{1}, {"text"}}}));
  const Bytes bytes = body.Data();
  SaveDataCursor& save = gSaveDataCursor;
  // Every prefix of the type's save form must fail with the overflow flag set.
  for (size_t size = 0; size < bytes.size(); ++size) {
    save.BeginRead(Bytes(bytes.begin(), bytes.begin() + size));
    save.databaseSwitch = true;
    DBType type;
    EXPECT_FALSE(type.ReadDBType()) << size;
    EXPECT_TRUE(save.overflow) << size;
  }
  Bytes negativeLength = bytes;
  // A negative string length fails the same way rather than reading on.
  negativeLength[bytes.size() - 6] = 0xFF;  // the string's length, high byte
  save.BeginRead(negativeLength);
  save.databaseSwitch = true;
  DBType type;
  EXPECT_FALSE(type.ReadDBType());
  EXPECT_TRUE(save.overflow);
}

class VariableDatabaseReload : public DatabaseTestBase {
 protected:
  // The game's variable database: five types; the save made with an older
  // version of it holds the leading fields of three.
  void SetUp() override {
    DatabaseTestBase::SetUp();
    FixtureDatabase game;
    game.types = {FixtureTypeOfKinds("nsn", {}), FixtureTypeOfKinds("s", {}),
                  FixtureTypeOfKinds("n", {}), FixtureTypeOfKinds("ns", {}),
                  FixtureTypeOfKinds("s", {})};
    game.definitions = {FixtureDefinition("T0", {"a", "b", "c"}, {"d0"}, {0, 0, 42}),
                        FixtureDefinition("T1", {"a"}, {}), FixtureDefinition("T2", {"a"}, {}),
                        FixtureDefinition("T3", {"a", "b"}, {}, {8, 0}),
                        FixtureDefinition("T4", {"a"}, {})};
    WriteDatabase("BasicData/CDataBase", game);
    // Empty system and user files, so the load brings in only the variable database of interest.
    WriteDatabase("BasicData/SysDataBase", {});
    WriteDatabase("BasicData/DataBase", {});
    LoadDatabases(false);
    // Drops any calls the load logged, so each test sees only its own.
    ClearRecordedCalls();
  }

  void BeginSave(const Bytes& section) {
    gSaveDataCursor.BeginRead(section);
    // Version 142 for every save section in these tests.
    gSaveDataCursor.saveVersion = 142;
  }

  // Three saved types holding the leading fields of game types 0 to 2; type 0 lacks its last
  // number field.
  static std::vector<FixtureDBType> SavedTypes() {
    return {FixtureTypeOfKinds("ns", {{{5}, {"x"}}, {{6}, {"y"}}}),
            FixtureTypeOfKinds("s", {{{}, {"kept"}}}), FixtureTypeOfKinds("n", {{{1}, {}}})};
  }
};

TEST_F(VariableDatabaseReload, SavedTypesAreMergedWithTheGamesNewerLayout) {
  BeginSave(WriteSaveDBSection(SavedTypes()));
  Database snapshot;
  // ReloadVariableDB reads the saved section into snapshot and merges it with the loaded game
  // layout; databaseSwitch must be off afterwards and no overflow set.
  ASSERT_TRUE(snapshot.ReloadVariableDB());
  EXPECT_FALSE(gSaveDataCursor.overflow);
  EXPECT_FALSE(gSaveDataCursor.databaseSwitch);
  ASSERT_EQ(snapshot.types.size(), 5u);
  ASSERT_EQ(snapshot.definitions.size(), 5u);

  // Type 0 gains its third field with the default.
  const DBType& first = snapshot.types[0];
  // Type 0 takes the game's three codes; each saved entry keeps its values and gains the third
  // field's default 42.
  EXPECT_EQ(first.fieldCodes, (std::vector<FieldCode>{1000, 2000, 1001}));
  EXPECT_EQ(first.entries[1].numbers, (std::vector<int32_t>{6, 42}));
  EXPECT_EQ(first.entries[1].strings, std::vector<std::string>{"y"});
  EXPECT_EQ(snapshot.ReadDBInt(0, 0, 2), 42);
  EXPECT_EQ(snapshot.ReadDBString(1, 0, 0), "kept");
  // Types 3 and 4 are new: one entry each, its string field first, the
  // further fields after it.
  EXPECT_EQ(snapshot.types[3].fieldCodes, (std::vector<FieldCode>{1000, 2000}));
  EXPECT_EQ(snapshot.types[3].entries.size(), 1u);
  EXPECT_EQ(snapshot.types[3].entries[0].strings, (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(snapshot.types[3].entries[0].numbers.empty());
  EXPECT_EQ(snapshot.types[4].fieldCodes, std::vector<FieldCode>{2000});
  EXPECT_EQ(snapshot.types[4].entries.size(), 1u);
  // So the number field of type 3 has no slot in that entry: a bad address.
  EXPECT_EQ(snapshot.GetDBIntFieldPointer(3, 0, 0), nullptr);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(VariableDatabaseReload, TheProjectIsReadAsTheGamesFilesAreLaidOut) {
  // An old game in its code page; the data files read since reset the cursor.
  FixtureDatabase game;
  game.version = 0xC0;
  game.options.utf8 = false;
  game.types = {FixtureTypeOfKinds("s", {})};
  // The name and field name are in the code page; the snapshot must read them converted.
  game.definitions = {FixtureDefinition(kName932, {kSlime932}, {"d"})};
  WriteDatabase("BasicData/CDataBase", game);
  LoadDatabases(false);
  // Loads then frees another body through gDataReadCursor, so nothing left from the database load
  // can help the reload.
  gDataReadCursor.Load({1, 2, 3});
  gDataReadCursor.Free();

  BeginSave(WriteSaveDBSection({FixtureTypeOfKinds("s", {{{}, {"v"}}})}));
  Database snapshot;
  ASSERT_TRUE(snapshot.ReloadVariableDB());
  EXPECT_TRUE(boxes_.empty());
  ASSERT_EQ(snapshot.definitions.size(), 1u);
  // The 0xC0 code-page project is read as such, giving UTF-8 names.
  EXPECT_EQ(snapshot.definitions[0].name, "名前");
  EXPECT_EQ(snapshot.definitions[0].fieldNames, std::vector<std::string>{"スライム"});
  EXPECT_EQ(snapshot.ReadDBString(0, 0, 0), "v");
}

TEST_F(VariableDatabaseReload, SaveWithoutTypesStaysEmptyAndShortSavesSetTheFlag) {
  // A section with no types gives none, yet the project is still read for five definitions.
  BeginSave(WriteSaveDBSection({}));
  Database empty;
  EXPECT_TRUE(empty.ReloadVariableDB());
  EXPECT_TRUE(empty.types.empty());
  EXPECT_EQ(empty.definitions.size(), 5u) << "the project is still read";

  // A three-byte section returns false, sets overflow, leaves databaseSwitch off and reads no
  // project.
  BeginSave({111, 3, 0});
  Database cut;
  EXPECT_FALSE(cut.ReloadVariableDB());
  EXPECT_TRUE(gSaveDataCursor.overflow);
  EXPECT_FALSE(gSaveDataCursor.databaseSwitch);
  EXPECT_TRUE(cut.definitions.empty());

  Bytes section = WriteSaveDBSection(SavedTypes());
  // Losing its last three bytes, the section still returns true with overflow set, and the merge
  // fills all five types.
  section.resize(section.size() - 3);
  BeginSave(section);
  Database inside;
  EXPECT_TRUE(inside.ReloadVariableDB());
  EXPECT_TRUE(gSaveDataCursor.overflow);
  EXPECT_FALSE(gSaveDataCursor.databaseSwitch);
  EXPECT_EQ(inside.types.size(), 5u) << "the merge still runs";

  // An impossible type count returns true with overflow and leaves no types.
  BeginSave({111, 0xFF, 0xFF, 0xFF, 0x7F});
  Database impossible;
  EXPECT_TRUE(impossible.ReloadVariableDB());
  EXPECT_TRUE(gSaveDataCursor.overflow);
  EXPECT_TRUE(impossible.types.empty());
}

}  // namespace
