/*
 * Runs the CSV command (code 251) and the insert, remove and copy command (code 252) against type
 * 1 of the variable database, and against the user database where a selector asks for it. SetUp
 * points GameFolder at a scratch folder for each test and seeds ten entries so that moves and
 * copies show. Run packs the arguments and dispatches by code, and Csv wraps it to pass a file
 * name in strings[0]. The tests check the files written, the entries, the data name index and the
 * reports, including refusals of paths that leave the game folder by parent steps, links or
 * malformed names.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "CharCode.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/game/interpreter/DatabaseTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Codes by which Run picks ExecDBCsvCommand or ExecDBInsertCommand.
constexpr int32_t kCsvCode = 251;
constexpr int32_t kInsertCode = 252;
// Modes that FileFlags shifts to bit 12.
constexpr int32_t kReadCsv = 0;
constexpr int32_t kWriteCsv = 1;
constexpr int32_t kInsert = 0;
constexpr int32_t kRemove = 1;
constexpr int32_t kCopy = 2;
constexpr int32_t kFlagsType = 1;
// Every exported file starts with these bytes and then a header row of quoted field names, each
// followed by a comma, with CRLF line ends.
const std::string kSignature = "\xEF\xBB\xBF";
const std::string kHeader = kSignature + "\"On\",\"Note\",\r\n";

// Database at bit 8, mode at bit 12, names OR'd unshifted: FileFlags(2, kWriteCsv) = 512 | 4096 =
// 4608.
int32_t FileFlags(int32_t database, int32_t mode, int32_t names = 0) {
  return database << 8 | mode << 12 | names;
}

class DatabaseFileCommandsTest : public DatabaseCommandTestBase {
 protected:
  void SetUp() override {
    DatabaseCommandTestBase::SetUp();
    savedGameFolder_ = GameFolder;
    // The base set-up runs first. The trailing slash matters because the reports build paths as
    // GameFolder + name.
    GameFolder = folder_.Path().string() + "/";
    for (int32_t data = 0; data < 10; ++data) {
      // Entry data gets number data * 10 and text "n" + data, so a moved or copied entry can be
      // told apart.
      Entry(data).numbers[0] = data * 10;
      Entry(data).strings[0] = "n" + std::to_string(data);
    }
  }
  void TearDown() override {
    // GameFolder is restored before the base tears down, in the reverse order of SetUp.
    GameFolder = savedGameFolder_;
    DatabaseCommandTestBase::TearDown();
  }

  void Run(int32_t code, int32_t type, int32_t data, int32_t flags, int32_t count,
           std::vector<std::string> strings = {"", "", "", ""}) {
    command_ = EventCommand();
    command_.arguments = {code, type, data, 0, flags, count};
    command_.strings = std::move(strings);
    interpreter_.currentCommand = &command_;
    const bool done =
        code == kCsvCode ? interpreter_.ExecDBCsvCommand() : interpreter_.ExecDBInsertCommand();
    EXPECT_TRUE(done);
  }
  void Csv(int32_t database, int32_t mode, int32_t type, int32_t data, int32_t count,
           const std::string& file) {
    Run(kCsvCode, type, data, FileFlags(database, mode), count, {file, "", "", ""});
  }
  static DBEntry& Entry(int32_t data) {
    return gVariableDatabase.types[kFlagsType].entries[static_cast<size_t>(data)];
  }
  static size_t EntryCount() { return gVariableDatabase.types[kFlagsType].entries.size(); }
  static int32_t DataNumber(const std::string& name) {
    // at() throws on an unknown name rather than returning a default.
    return DBNameIndex[kVariableDBSelector].dataNames[kFlagsType].at(name);
  }
  std::string ReadFile(const std::string& name) const {
    // Binary mode keeps CRLF intact; a file that is missing reads as an empty string.
    std::ifstream file(folder_.Path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  void WriteFile(const std::string& name, const std::string& text) const {
    folder_.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }

  ScratchFolder folder_{"database-files"};
  std::string savedGameFolder_;
};

TEST_F(DatabaseFileCommandsTest, TheCommonHeadReportsAndEnds) {
  struct Case {
    const char* name;
    int32_t code, type, data, flags;
    std::vector<std::string> strings;
    std::vector<LoggedCall> reports;
  };
  const std::string point = kPoint;
  // Each case fails a check shared by both commands before any work is done: a bad selector,
  // insertion outside the variable database, unknown names, negative numbers (both reported), a
  // missing type, and a path climbing out of the game folder.
  const std::vector<Case> cases = {
      {"csv of database 3",
       kCsvCode,
       1,
       0,
       FileFlags(3, kWriteCsv),
       {"f.csv", "", "", ""},
       {ShownError("DB操作：CSV読み書き　データベース指定がおかしいです", point, "")}},
      {"insertion into the system database",
       kInsertCode,
       1,
       0,
       FileFlags(1, kInsert),
       {"", "", "", ""},
       {ShownError("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません", point,
                    "")}},
      {"unknown type name",
       kCsvCode,
       1,
       0,
       FileFlags(0, kWriteCsv, kTypeName),
       {"f.csv", "Flag", "", ""},
       {ShownError("【DB操作】 以下のタイプ名は存在しません", "Flag", point)}},
      {"unknown data name",
       kInsertCode,
       0,
       0,
       FileFlags(0, kInsert, kTypeName | kDataName),
       {"", "Flags", "f1", ""},
       {ShownError("【DB操作】 タイプ1  には以下のデータ名は存在しません", "f1", point)}},
      {"negative type and data",
       kInsertCode,
       -1,
       -2,
       FileFlags(0, kInsert),
       {"", "", "", ""},
       {ShownError("DB操作：タイプ番号がマイナスです！", point, ""),
        ShownError("DB操作：データ番号がマイナスです！ => データ -2", point, "")}},
      {"a type the database lacks",
       kCsvCode,
       9,
       0,
       FileFlags(2, kWriteCsv),
       {"f.csv", "", "", ""},
       {ShownError("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ", "ユーザDB タイプ9",
                    point)}},
      {"a data name of a type the database lacks",
       kInsertCode,
       9,
       0,
       FileFlags(0, kCopy, kDataName),
       {"", "", "F1", ""},
       {ShownError("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ", "可変DB タイプ9",
                    point)}},
      {"a path outside the game folder",
       kCsvCode,
       1,
       0,
       FileFlags(0, kWriteCsv),
       {"../f.csv", "", "", ""},
       {ShownError("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)",
                    "../f.csv", point)}},
  };
  for (const Case& c : cases) {
    ClearRecordedCalls();
    Run(c.code, c.type, c.data, c.flags, 3, c.strings);
    EXPECT_EQ(Reports(), c.reports) << c.name;
    EXPECT_EQ(EntryCount(), 10u) << c.name;
  }
  // No refused case left a file or folder behind.
  EXPECT_TRUE(fs::is_empty(folder_.Path()));
}

TEST_F(DatabaseFileCommandsTest, ExportWritesTheRestOfTheTypeIntoItsFolders) {
  // Shrinking type 1 to 8 entries means the export from data 5 stops after 7, although count asks
  // for 100. Missing folders on the path are created.
  gVariableDatabase.SetDBDataCount(kFlagsType, 8);
  Csv(0, kWriteCsv, kFlagsType, 5, 100, "out/deep/flags.csv");
  EXPECT_EQ(ReadFile("out/deep/flags.csv"), kHeader + "50,\"n5\",\r\n60,\"n6\",\r\n70,\"n7\",\r\n");
  // A backslash acts as a folder separator.
  Csv(0, kWriteCsv, kFlagsType, 1, 2, "out\\two.csv");
  EXPECT_EQ(ReadFile("out/two.csv"), kHeader + "10,\"n1\",\r\n20,\"n2\",\r\n");
  // A start past the last entry writes the header alone.
  Csv(0, kWriteCsv, kFlagsType, 10, 5, "beyond.csv");
  EXPECT_EQ(ReadFile("beyond.csv"), kHeader);
  // A count of 0 writes nothing.
  Csv(0, kWriteCsv, kFlagsType, 0, 0, "none.csv");
  EXPECT_FALSE(fs::exists(folder_.Path() / "none.csv"));
  // Other databases by their selectors, the file name's codes expanded.
  gUserDatabase.types[1].entries[0].numbers[0] = 3;
  SetNumber(Normal(1), 7);
  Csv(2, kWriteCsv, 1, 0, 1, "user\\v[1].csv");
  // User type 1 has a number field and a text field, so it writes a header of its own. \v[1]
  // expands to 7 in the file name.
  EXPECT_EQ(ReadFile("user7.csv"), kSignature + "\"Price\",\"Label\",\r\n3,\"\",\r\n");
  // Only value codes are expanded in a file name; others stay as written.
  Csv(0, kWriteCsv, kFlagsType, 1, 1, "out\\f[12].csv");
  EXPECT_EQ(ReadFile("out/f[12].csv"), kHeader + "10,\"n1\",\r\n");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseFileCommandsTest, ImportOverwritesFromTheDataOnAndGrowsTheType) {
  gVariableDatabase.SetDBDataCount(kFlagsType, 5);
  // Four rows read in from data 3 overwrite entries 3 and 4 and grow the 5-entry type to 7; count
  // 10 is capped by the rows the file has.
  WriteFile("in.csv", kHeader + "1,\"a\",\r\n2,\"b\",\r\n3,\"c\",\r\n4,\"d\",\r\n");
  Csv(0, kReadCsv, kFlagsType, 3, 10, "in.csv");
  ASSERT_EQ(EntryCount(), 7u);
  EXPECT_EQ(Entry(2).numbers[0], 20);
  for (int32_t data = 3; data < 7; ++data) {
    EXPECT_EQ(Entry(data).numbers[0], data - 2);
    EXPECT_EQ(Entry(data).strings[0], std::string(1, static_cast<char>('a' + data - 3)));
  }
  // At most count rows; the type never shrinks.
  Csv(0, kReadCsv, kFlagsType, 0, 2, "in.csv");
  EXPECT_EQ(EntryCount(), 7u);
  // With count 2 only rows one and two land, in entries 0 and 1, and entry 2 keeps "n2".
  EXPECT_EQ(Entry(1).strings[0], "b");
  EXPECT_EQ(Entry(2).strings[0], "n2");
  EXPECT_TRUE(Reports().empty());

  // A missing file is reported by both passes; the type still reaches the data number.
  Csv(0, kReadCsv, kFlagsType, 9, 1, "missing.csv");
  const LoggedCall missing = ShownError(
      "読み込みエラー", "データファイル " + GameFolder + "missing.csv がありません", kPoint);
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{missing, missing}));
  EXPECT_EQ(EntryCount(), 9u);
}

TEST_F(DatabaseFileCommandsTest, ExportedDataReadsBackIntoAnotherDatabase) {
  Csv(0, kWriteCsv, kFlagsType, 0, 10, "all.csv");
  // The layouts match field for field, so variable type 1 exported and then imported into user
  // type 1 reproduces every entry.
  Csv(2, kReadCsv, 1, 0, 10, "all.csv");
  for (int32_t data = 0; data < 10; ++data) {
    EXPECT_EQ(gUserDatabase.types[1].entries[static_cast<size_t>(data)].numbers[0], data * 10);
    EXPECT_EQ(gUserDatabase.types[1].entries[static_cast<size_t>(data)].strings[0],
              "n" + std::to_string(data));
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseFileCommandsTest, CsvFilesFollowLinksInsideTheGameFolderOnly) {
  ScratchFolder player{"database-player"};
  const std::string csv = kHeader + "1,\"a\",\r\n";
  player.Write("player.csv", std::vector<uint8_t>(csv.begin(), csv.end()));
  // A folder link and a file link inside the game folder, both pointing outside it.
  fs::create_directory_symlink(player.Path(), folder_.Path() / "link");
  fs::create_symlink(player.Path() / "player.csv", folder_.Path() / "planted.csv");
  const std::string outside =
      "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
  Csv(0, kWriteCsv, kFlagsType, 0, 10, "link/out.csv");
  Csv(0, kWriteCsv, kFlagsType, 0, 10, "planted.csv");
  Csv(0, kReadCsv, kFlagsType, 0, 10, "link/player.csv");
  Csv(0, kReadCsv, kFlagsType, 0, 10, "planted.csv");
  // Writes and reads through either link are refused alike.
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ShownError(outside, "link/out.csv", kPoint),
                                                ShownError(outside, "planted.csv", kPoint),
                                                ShownError(outside, "link/player.csv", kPoint),
                                                ShownError(outside, "planted.csv", kPoint)}));
  EXPECT_EQ(Entry(0).strings[0], "n0");
  // The outside folder still holds only its one file, unchanged.
  EXPECT_EQ(std::distance(fs::directory_iterator(player.Path()), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadFile("link/player.csv"), csv);

  // A link that stays inside the game folder is written and read through.
  fs::create_directories(folder_.Path() / "Real");
  // A relative link target resolves inside the game folder, so use is allowed.
  fs::create_directory_symlink("Real", folder_.Path() / "inner");
  ClearRecordedCalls();
  Csv(0, kWriteCsv, kFlagsType, 2, 1, "inner/two.csv");
  EXPECT_EQ(ReadFile("Real/two.csv"), kHeader + "20,\"n2\",\r\n");
  // Reads data 2's row back into entry 0.
  Csv(0, kReadCsv, kFlagsType, 0, 1, "inner/two.csv");
  EXPECT_EQ(Entry(0).strings[0], "n2");
  EXPECT_TRUE(Reports().empty());
}

// Names that are not UTF-8, which the open would read otherwise than the
// check: an overlong "../" (the library's reader, as the game sets it up), a
// bad byte turned into U+FFFD (to the link "dl" U+FFFD).
TEST_F(DatabaseFileCommandsTest, CsvNamesThatAreNotUtf8NameNoFile) {
  const CharEncoding savedCharCode = GetCurrentCharCode();
  // Names are read as UTF-8 during this test.
  SetCharCode(CharCodeUtf8);
  ScratchFolder player{"database-player"};
  const std::string csv = kHeader + "1,\"a\",\r\n";
  player.Write("player.csv", std::vector<uint8_t>(csv.begin(), csv.end()));
  fs::create_directory_symlink(player.Path(), folder_.Path() / "dl\xEF\xBF\xBD");
  // The overlong bytes, then the outside folder's name, so that a reader accepting them would
  // reach player.csv.
  const std::string up = "\xC0\xAE\xC0\xAE\xC0\xAF" + player.Path().filename().string() + "/";
  const std::vector<std::pair<int32_t, std::string>> uses = {
      {kReadCsv, up + "player.csv"}, {kReadCsv, "dl\xFF/player.csv"},
      {kWriteCsv, up + "out.csv"},   {kWriteCsv, "dl\xFF/out.csv"}};
  std::vector<LoggedCall> refusals;
  for (const auto& [mode, name] : uses) {
    Csv(0, mode, kFlagsType, 0, 10, name);
    refusals.push_back(ShownError(
        "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)", name, kPoint));
  }
  // Restored before the checks, so later tests run under the saved encoding.
  SetCharCode(savedCharCode);
  EXPECT_EQ(Reports(), refusals);
  EXPECT_EQ(Entry(0).strings[0], "n0");
  EXPECT_EQ(std::distance(fs::directory_iterator(player.Path()), fs::directory_iterator()), 1);
}

TEST_F(DatabaseFileCommandsTest, InsertionStopsAtTenThousandEntries) {
  // Three blank entries at data 1 push old entry 1 to 4. The name index follows: F1 maps to 4 and
  // F9 to 12, while F0 stays at 0.
  Run(kInsertCode, kFlagsType, 1, FileFlags(0, kInsert), 3);
  ASSERT_EQ(EntryCount(), 13u);
  EXPECT_EQ(Entry(1).numbers[0], 0);
  EXPECT_EQ(Entry(1).strings[0], "");
  EXPECT_EQ(Entry(4).strings[0], "n1");
  EXPECT_EQ(DataNumber("F0"), 0);
  EXPECT_EQ(DataNumber("F1"), 4);
  EXPECT_EQ(DataNumber("F9"), 12);

  gVariableDatabase.SetDBDataCount(kFlagsType, 9998);
  Entry(2).strings[0] = "two";
  // From 9998 entries, inserting 5 stops at 10000, though the entries still shift so old entry 2
  // lands at 4.
  Run(kInsertCode, kFlagsType, 2, FileFlags(0, kInsert), 5);
  ASSERT_EQ(EntryCount(), 10000u);
  EXPECT_EQ(Entry(4).strings[0], "two");
  // A full type takes no insertion and logs no report.
  Run(kInsertCode, kFlagsType, 0, FileFlags(0, kInsert), 1);
  EXPECT_EQ(EntryCount(), 10000u);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseFileCommandsTest, RemovalMapsTheNamesOfRemovedDataToMinusOne) {
  gVariableDatabase.SetDBDataCount(kFlagsType, 6);
  // Removing 10 from data 4 takes only entries 4 and 5, and their names map to -1.
  Run(kInsertCode, kFlagsType, 4, FileFlags(0, kRemove), 10);
  ASSERT_EQ(EntryCount(), 4u);
  EXPECT_EQ(Entry(3).strings[0], "n3");
  EXPECT_EQ(DataNumber("F3"), 3);
  EXPECT_EQ(DataNumber("F4"), -1);
  EXPECT_EQ(DataNumber("F5"), -1);
  // The definition keeps its names.
  EXPECT_EQ(gVariableDatabase.GetDBDataName(kFlagsType, 4, 0), "F4");

  // Removing entry 1 shifts the later entries down, so F2 now maps to 1.
  Run(kInsertCode, kFlagsType, 1, FileFlags(0, kRemove), 1);
  ASSERT_EQ(EntryCount(), 3u);
  EXPECT_EQ(Entry(1).strings[0], "n2");
  EXPECT_EQ(DataNumber("F2"), 1);
  // Nothing to remove.
  Run(kInsertCode, kFlagsType, 3, FileFlags(0, kRemove), 1);
  // A start past the end and a count of 0 both leave the type alone.
  Run(kInsertCode, kFlagsType, 0, FileFlags(0, kRemove), 0);
  EXPECT_EQ(EntryCount(), 3u);
  EXPECT_TRUE(Reports().empty());

  // A removed data's name gives a negative data number.
  Run(kCsvCode, kFlagsType, 0, FileFlags(0, kWriteCsv, kDataName), 1, {"f.csv", "", "F4", ""});
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{ShownError(
                           "DB操作：データ番号がマイナスです！ => データ -1", kPoint, "")});
  EXPECT_FALSE(fs::exists(folder_.Path() / "f.csv"));
}

TEST_F(DatabaseFileCommandsTest, CopyFillsTheTargetFromTheSource) {
  // The count argument names the source data; with -3 entry 4 receives entry 0's text here.
  Run(kInsertCode, kFlagsType, 4, FileFlags(0, kCopy), -3);
  EXPECT_EQ(Entry(4).strings[0], "n0");
  // Copying entry 1 to data 12 grows the type to 13, with blank entries 10 and 11 in between.
  Run(kInsertCode, kFlagsType, 12, FileFlags(0, kCopy), 1);
  ASSERT_EQ(EntryCount(), 13u);
  EXPECT_EQ(Entry(10).numbers[0], 0);
  EXPECT_EQ(Entry(11).strings[0], "");
  EXPECT_EQ(Entry(12).numbers[0], 10);
  EXPECT_EQ(Entry(12).strings[0], "n1");
  // Names stay.
  EXPECT_EQ(DataNumber("F1"), 1);
  EXPECT_TRUE(Reports().empty());

  // A missing source (20) and a target at 10000 are each reported; the type does not grow and
  // entry 2 is left untouched.
  Run(kInsertCode, kFlagsType, 2, FileFlags(0, kCopy), 20);
  Run(kInsertCode, kFlagsType, 10000, FileFlags(0, kCopy), 1);
  const std::vector<LoggedCall> reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].arguments[1],
            "【可変DB】エラー：タイプ 1 に存在しないデータ番号 20 を読みに行っています");
  EXPECT_EQ(reports[1].arguments[1],
            "【可変DB】エラー：タイプ 1 に存在しないデータ番号 10000 を読みに行っています");
  EXPECT_EQ(EntryCount(), 13u);
  EXPECT_EQ(Entry(2).strings[0], "n2");
}

}  // namespace
