/*
 * Tests CSV export and import of one database type: BuildDBTypeCsv turns a range of entries into
 * text, ParseDBTypeCsv stores text back into existing entries or only counts its rows, and
 * ExportDBTypeCsv and ImportDBTypeCsv carry that text through files. A replacement fsync records,
 * while gWatchSyncs is set, the path of each synced descriptor and whether it is a folder, so one
 * test can check the order in which an export reaches the disk. CsvDatabase supplies a type mixing
 * numbers, strings and an optional unstored field; ParseDatabase supplies entries holding known
 * old values, which RowsOf reads back to show which ones a parse overwrote.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/data/Database.h"
#include "tests/game/data/DatabaseTestSupport.h"

// Each sync of the program while a test watches: the synced path, and
// whether it is a folder.
struct Synced {
  // The path the descriptor refers to, read from its /proc/self/fd link; empty when that read
  // fails.
  std::string path;
  bool folder = false;
};
// Off except around the watched export, so syncs made elsewhere are not recorded.
bool gWatchSyncs = false;
std::vector<Synced> gSynced;

// Defined with C linkage in the test program, this fsync is found ahead of the C library's for
// calls in the process; it records the call when watching, then passes the descriptor on.
extern "C" int fsync(int descriptor) {
  // RTLD_NEXT finds the next fsync in lookup order after this one, the C library's; static so the
  // lookup runs once.
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  if (gWatchSyncs) {
    std::error_code error;
    Synced synced;
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    // The error_code overloads make a failed lookup leave the path empty or the flag false instead
    // of throwing.
    synced.path = std::filesystem::read_symlink(link, error);
    synced.folder = std::filesystem::is_directory(synced.path, error);
    gSynced.push_back(synced);
  }
  // The real result is returned whether or not the call was recorded.
  return real(descriptor);
}

namespace {

using Bytes = std::vector<uint8_t>;

// The signature BuildDBTypeCsv writes first and ParseDBTypeCsv takes as marking the text as UTF-8.
const std::string kSignature = "\xEF\xBB\xBF";

// Fields: a number, a string, (one without storage,) a string, a number.
Database CsvDatabase(bool unstoredField = false) {
  Database database;
  database.kind = kUserDBKind;
  DBType type;
  type.fieldCodes = {1000, 2000, 2001, 1001};
  // With unstoredField a code-7 field and its name "None" go in at position 2; the header lists it
  // but rows hold no value for it.
  if (unstoredField) type.fieldCodes.insert(type.fieldCodes.begin() + 2, 7);
  // The entries span both ends of int32 and hold an empty string, non-ASCII text, a space and a
  // string led by a control sequence, so the expected text shows how each is written.
  type.entries = {DBEntry{{10, -20}, {"Slime", "\x01\x03\x05Z"}},
                  DBEntry{{0, 2147483647}, {"", "名前"}},
                  DBEntry{{-2147483647 - 1, 3}, {"a b", "x"}}};
  database.types = {type};
  DBTypeDefinition definition;
  // The last field has no name.
  definition.fieldNames = {"HP", "Name", "Note"};
  if (unstoredField) definition.fieldNames.insert(definition.fieldNames.begin() + 2, "None");
  database.definitions = {definition};
  return database;
}

// A type of a string, a number and a string, entries holding ("old", -1, "old").
Database ParseDatabase(int entries) {
  Database database;
  database.kind = kUserDBKind;
  DBType type;
  type.fieldCodes = {2000, 1000, 2001};
  // Each entry starts as ("old", -1, "old"), so any Row still equal to that was left alone by a
  // parse.
  type.entries.assign(entries, DBEntry{{-1}, {"old", "old"}});
  database.types = {type};
  return database;
}

struct Row {
  std::string first;
  int32_t number;
  std::string second;
  bool operator==(const Row&) const = default;
};

// Reads the fields in ParseDatabase's order: first string, first number, second string.
std::vector<Row> RowsOf(const Database& database) {
  std::vector<Row> rows;
  for (const DBEntry& entry : database.types[0].entries) {
    rows.push_back({entry.strings[0], entry.numbers[0], entry.strings[1]});
  }
  return rows;
}

// Lets gtest print rows when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "(" << row.first << "," << row.number << "," << row.second << ")";
}

class DatabaseCsv : public DatabaseTestBase {};

TEST_F(DatabaseCsv, BuildWritesTheSignatureHeaderAndOneLinePerData) {
  Database database = CsvDatabase(true);
  std::string text;
  // Arguments are type, first data number and count; names and strings are quoted, numbers are
  // not, every value is followed by a comma and lines end in CR LF.
  database.BuildDBTypeCsv(text, 0, 0, 3);
  EXPECT_EQ(text, kSignature +
                      "\"HP\",\"Name\",\"None\",\"Note\",\"\",\r\n"
                      "10,\"Slime\",\"\x01\x03\x05Z\",-20,\r\n"
                      "0,\"\",\"名前\",2147483647,\r\n"
                      "-2147483648,\"a b\",\"x\",3,\r\n");
  // The text is replaced, not appended to; a count of 0 leaves only the header.
  database.BuildDBTypeCsv(text, 0, 1, 0);
  EXPECT_EQ(text, kSignature + "\"HP\",\"Name\",\"None\",\"Note\",\"\",\r\n");
  // Type 4 does not exist: an empty header line and two empty rows, with no reports.
  database.BuildDBTypeCsv(text, 4, 0, 2);
  EXPECT_EQ(text, kSignature + "\r\n\r\n\r\n") << "a type that does not exist has no fields";
  EXPECT_TRUE(LoggedCalls().empty());

  // Data past the entries read as the reads answer them, reports included.
  database.BuildDBTypeCsv(text, 0, 2, 2);
  // Data 3 is past the three entries: its fields read as 0 and "<<ERROR>>", one report per stored
  // field.
  EXPECT_EQ(text, kSignature +
                      "\"HP\",\"Name\",\"None\",\"Note\",\"\",\r\n"
                      "-2147483648,\"a b\",\"x\",3,\r\n"
                      "0,\"<<ERROR>>\",\"<<ERROR>>\",0,\r\n");
  EXPECT_EQ(Reports().size(), 4u);
  EXPECT_EQ(DBReadErrorFlag, 1);
}

TEST_F(DatabaseCsv, ParserStatesStoreTheirFields) {
  const Row old = {"old", -1, "old"};
  struct Case {
    const char* name;
    std::string rows;  // after the header line
    int32_t result;
    int32_t countingResult;
    std::vector<Row> stored;
  };
  // Going by the cases: quoted fields keep commas, doubled quotes and line feeds, which come back
  // as CR LF; carriage returns are dropped; number fields take a leading integer, clamped at the
  // int32 maximum, or 0 without digits; missing fields keep their old value and extra ones are
  // ignored.
  const Case cases[] = {
      {"quoted strings, trailing comma", "\"a\",1,\"b\",\r\n", 1, 1, {{"a", 1, "b"}, old, old}},
      {"empty fields store empty values", ",,\"x\"\n", 1, 1, {{"", 0, "x"}, old, old}},
      {"doubled quotes", "\"say \"\"hi\"\"\",2,\"\"\n", 1, 1, {{"say \"hi\"", 2, ""}, old, old}},
      {"comma in quotes", "\"a,b\",3,\"c\"\n", 1, 1, {{"a,b", 3, "c"}, old, old}},
      {"line feed in quotes", "\"l1\nl2\",4,\"z\"\n", 1, 1, {{"l1\r\nl2", 4, "z"}, old, old}},
      {"carriage return dropped", "\"a\rb\",5,\"c\r\"\r\n", 1, 1, {{"ab", 5, "c"}, old, old}},
      {"unquoted fields", "plain,7,x y\n", 1, 1, {{"plain", 7, "x y"}, old, old}},
      {"quoted number", "\"a\",\"42\",\"b\"\n", 1, 1, {{"a", 42, "b"}, old, old}},
      {"leading integer", "\"a\",  -12xyz,\"b\"\n", 1, 1, {{"a", -12, "b"}, old, old}},
      {"no digits", "\"a\",x1,\"b\"\n", 1, 1, {{"a", 0, "b"}, old, old}},
      {"beyond int32", "\"a\",99999999999,\"b\"\n", 1, 1, {{"a", 2147483647, "b"}, old, old}},
      {"quote inside an unquoted field", "ab\"c,1,d\n", 1, 1, {{"abc", 1, "d"}, old, old}},
      {"text after a closing quote", "\"a\"junk,1,\"b\"x\n", 1, 1, {{"a", 1, "b"}, old, old}},
      {"fewer fields", "\"only\"\n", 1, 1, {{"only", -1, "old"}, old, old}},
      {"more fields", "\"a\",1,\"b\",\"extra\",9\n", 1, 1, {{"a", 1, "b"}, old, old}},
      {"blank line uses a data number", "\"a\",1,\"b\"\n\n\"c\",2,\"d\"\n", 3, 3,
       {{"a", 1, "b"}, old, {"c", 2, "d"}}},
      {"last row without a line break", "\"a\",1,\"b\"", 1, 1, {{"a", 1, "b"}, old, old}},
      {"unquoted last field at the end", "\"a\",1,tail", 1, 1, {{"a", 1, "old"}, old, old}},
      {"bare last row", "tail", 1, 0, {old, old, old}},
      {"control sequences keep their commas and quotes",
       "\"\x01\x03\x05,\",1,\x01\x02\"\n", 1, 1, {{"\x01\x03\x05,", 1, "\x01\x02\""}, old, old}},
      {"control sequence after a closing quote", "\"a\"\x01\x02,,1,\"b\"\n", 1, 1,
       {{"a", 1, "b"}, old, old}},
      {"length byte of 0x80 and above", "\"a\x01\xFF\",1,\"b\"\n\"c\",2,\"d\"\n", 1, 1,
       {old, old, old}},
      {"text ends at its 0 byte", std::string("\"a\",1,\"b\"\n\"c\"\0,2\n", 17), 2, 2,
       {{"a", 1, "b"}, {"c", -1, "old"}, old}},
  };
  // At the end of the text an unquoted field without a line break is not stored: "tail" alone
  // stores nothing, yet counts 1 when storing and 0 when counting.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The first line is a header and is never stored.
    const std::string text = "h1,h2,h3\n" + test.rows;
    Database database = ParseDatabase(3);
    // The last argument chooses storing: false only counts rows, and must leave all three entries
    // untouched.
    EXPECT_EQ(database.ParseDBTypeCsv(text, 0, 0, 100, false), test.countingResult);
    EXPECT_EQ(RowsOf(database), (std::vector<Row>{old, old, old})) << "a counting pass stores nothing";
    EXPECT_EQ(database.ParseDBTypeCsv(text, 0, 0, 100, true), test.result);
    EXPECT_EQ(RowsOf(database), test.stored);
  }
  EXPECT_TRUE(LoggedCalls().empty());
}

TEST_F(DatabaseCsv, HeaderLimitAndFirstDataShapeTheRows) {
  Database database = ParseDatabase(6);
  const Row old = {"old", -1, "old"};
  // A header with no line break still counts as one row, while the signature alone or empty text
  // count none; none of the three stores anything.
  EXPECT_EQ(database.ParseDBTypeCsv("\"HP\",\"Name\",", 0, 0, 10, true), 1)
      << "a header without a line break counts one row";
  EXPECT_EQ(database.ParseDBTypeCsv(kSignature, 0, 0, 10, true), 0);
  EXPECT_EQ(database.ParseDBTypeCsv("", 0, 0, 10, true), 0);
  EXPECT_EQ(RowsOf(database), std::vector<Row>(6, old));

  const std::string five = "h\n\"a\",1,\"\"\n\"b\",2,\"\"\n\"c\",3,\"\"\n\"d\",4,\"\"\n\"e\",5,\"\"\n";
  // First data 1 and limit 3: rows a to c land in entries 1 to 3 and the rest of the text is not
  // stored.
  EXPECT_EQ(database.ParseDBTypeCsv(five, 0, 1, 3, true), 3);
  EXPECT_EQ(RowsOf(database), (std::vector<Row>{old, {"a", 1, ""}, {"b", 2, ""}, {"c", 3, ""},
                                                 old, old}));
  EXPECT_EQ(database.ParseDBTypeCsv(five, 0, 0, 0, false), 5) << "a limit of 0 never stops";
  // With type 3 missing nothing is stored, but the rows are still counted.
  EXPECT_EQ(database.ParseDBTypeCsv(five, 3, 0, 10, true), 5) << "a type that does not exist";
  EXPECT_TRUE(LoggedCalls().empty());
}

TEST_F(DatabaseCsv, TextIsUtf8ByItsSignatureOrItsBytesElseTheCodePage) {
  // "スライム" in code page 932: not valid UTF-8.
  const std::string slime932 = "\x83\x58\x83\x89\x83\x43\x83\x80";
  struct Case {
    std::string text;
    std::string stored;
  };
  // Text without the signature is kept as it is when valid UTF-8 and otherwise converted from code
  // page 932; with the signature its bytes are stored unconverted, valid or not.
  const Case cases[] = {
      {"h\n\"名前\",1,\"\"\n", "名前"},
      {"h\n\"" + slime932 + "\",1,\"\"\n", "スライム"},
      {kSignature + "h\n\"" + slime932 + "\",1,\"\"\n", slime932},
      // A control sequence stays whole: its argument bytes are no code-page text.
      {"h\n\"\x01\x05\x0C\x83\x41\x42" "\x82\xA0\",1,\"\"\n", "\x01\x05\x0C\x83\x41\x42" "あ"},
  };
  for (const Case& test : cases) {
    Database database = ParseDatabase(1);
    EXPECT_EQ(database.ParseDBTypeCsv(test.text, 0, 0, 10, true), 1);
    EXPECT_EQ(database.types[0].entries[0].strings[0], test.stored);
  }
}

TEST_F(DatabaseCsv, ExportedTypesComeBackAsTheyWere) {
  Database source = CsvDatabase();
  std::string text;
  source.BuildDBTypeCsv(text, 0, 0, 3);
  Database target = CsvDatabase();
  // The target starts from 99 and "?" so every value checked must have come from the parse.
  for (DBEntry& entry : target.types[0].entries) {
    entry.numbers.assign(2, 99);
    entry.strings.assign(2, "?");
  }
  // Build then parse returns every number and string unchanged, including the int32 extremes, an
  // empty string, non-ASCII text and a control sequence.
  EXPECT_EQ(target.ParseDBTypeCsv(text, 0, 0, 10, true), 3);
  for (size_t data = 0; data < 3; ++data) {
    EXPECT_EQ(target.types[0].entries[data].numbers, source.types[0].entries[data].numbers);
    EXPECT_EQ(target.types[0].entries[data].strings, source.types[0].entries[data].strings);
  }

  // A quote then a comma ends the field early; line feeds come back with
  // CR LF and carriage returns are dropped.
  source.types[0].entries[0].strings = {"a\",b", "x"};
  source.types[0].entries[1].strings = {"one\ntwo", "three\r\nfour\r"};
  source.BuildDBTypeCsv(text, 0, 0, 2);
  EXPECT_EQ(target.ParseDBTypeCsv(text, 0, 0, 10, true), 2);
  EXPECT_EQ(target.types[0].entries[0].strings, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(target.types[0].entries[0].numbers, (std::vector<int32_t>{10, 0}))
      << "the fields after it shift by one";
  EXPECT_EQ(target.types[0].entries[1].strings,
            (std::vector<std::string>{"one\r\ntwo", "three\r\nfour"}));
  EXPECT_EQ(target.types[0].entries[1].numbers, (std::vector<int32_t>{0, 2147483647}));
}

TEST_F(DatabaseCsv, FilesAreReplacedWholeAndReadThroughTheFileLayer) {
  Database database = CsvDatabase();
  const std::string path = PathOf("out.csv");
  // An old file at the target shows the export replaces it whole rather than writing into it.
  WriteFixtureBytes(path, Bytes{'o', 'l', 'd'});
  ASSERT_TRUE(database.ExportDBTypeCsv(path, 0, 0, 3));
  std::string expected;
  database.BuildDBTypeCsv(expected, 0, 0, 3);
  EXPECT_EQ(ReadBytesOf(path), Bytes(expected.begin(), expected.end()));
  EXPECT_TRUE(database.ExportDBTypeCsv(PathOf("new.csv"), 0, 0, 0));
  database.BuildDBTypeCsv(expected, 0, 0, 0);
  EXPECT_EQ(ReadBytesOf(PathOf("new.csv")), Bytes(expected.begin(), expected.end()));
  // Only out.csv and new.csv remain in the scratch folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.Path()),
                          std::filesystem::directory_iterator()),
            2)
      << "no temporary file is left";

  // A target that cannot be replaced, or a folder that does not exist.
  std::filesystem::create_directory(PathOf("folder.csv"));
  // A folder at the target path is refused and left in place; a missing parent folder is refused
  // too.
  EXPECT_FALSE(database.ExportDBTypeCsv(PathOf("folder.csv"), 0, 0, 3));
  EXPECT_TRUE(std::filesystem::is_directory(PathOf("folder.csv")));
  EXPECT_FALSE(database.ExportDBTypeCsv(PathOf("missing/out.csv"), 0, 0, 3));
  // The failed exports left nothing behind: the count grows only by the folder made above.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.Path()),
                          std::filesystem::directory_iterator()),
            3);

  for (DBEntry& entry : database.types[0].entries) entry.numbers.assign(2, 0);
  // With storing off the import counts three rows and leaves the zeroed numbers.
  EXPECT_EQ(database.ImportDBTypeCsv(path, 0, 0, 10, false), 3);
  EXPECT_EQ(database.types[0].entries[0].numbers, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(database.ImportDBTypeCsv(path, 0, 0, 10, true), 3);
  EXPECT_EQ(database.types[0].entries[0].numbers, (std::vector<int32_t>{10, -20}));
  EXPECT_TRUE(LoggedCalls().empty());

  const std::string missing = PathOf("none.csv");
  // A missing file reads as 0 rows and shows a read-error window naming the path.
  EXPECT_EQ(database.ImportDBTypeCsv(missing, 0, 0, 10, true), 0);
  EXPECT_EQ(LoggedCalls(),
            (std::vector<LoggedCall>{
                {"ShowErrorWindow",
                 {"1", "読み込みエラー", "データファイル " + missing + " がありません",
                  "<processing point>"}}}));
}

// A power cut after an export leaves the old file or the new one: the new
// bytes are on the disk (beside the file) before they replace it, and the
// folder naming the new file after.
TEST_F(DatabaseCsv, AnExportIsOnTheDiskBeforeItReplacesTheFileAndTheFolderAfter) {
  Database database = CsvDatabase();
  const std::string path = PathOf("out.csv");
  WriteFixtureBytes(path, Bytes{'o', 'l', 'd'});
  // Recording is on only for the export, so syncs made by the fixture write are not counted.
  gSynced.clear();
  gWatchSyncs = true;
  const bool exported = database.ExportDBTypeCsv(path, 0, 0, 3);
  gWatchSyncs = false;
  ASSERT_TRUE(exported);
  // The /proc links give resolved paths, so the scratch folder is compared in canonical form.
  const std::filesystem::path folder = std::filesystem::canonical(scratch_.Path());
  // Exactly two syncs: first a file in the target's folder under another name, then the folder
  // itself.
  ASSERT_EQ(gSynced.size(), 2u);
  EXPECT_FALSE(gSynced[0].folder);
  EXPECT_EQ(std::filesystem::path(gSynced[0].path).parent_path(), folder);
  EXPECT_NE(std::filesystem::path(gSynced[0].path).filename(), "out.csv");
  EXPECT_TRUE(gSynced[1].folder);
  EXPECT_EQ(std::filesystem::path(gSynced[1].path), folder);
}

}  // namespace
