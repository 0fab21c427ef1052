// The game's three databases: the system database ("BasicData/SysDataBase"),
// the user database ("BasicData/DataBase") and the variable database
// ("BasicData/CDataBase"), each a list of types read from a ".dat" (field
// layout and values) and a ".project" (names and per-field settings). Values,
// names and data counts are read and changed through the access operations
// here; a type's data can go to and come from CSV text. Only the variable
// database is saved with the game. Main thread only; nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// 1000..1999: a number field in number slot (code - 1000) of every entry;
// 2000..2999: a string field in string slot (code - 2000); any other value: a
// field without storage.
using FieldCode = int32_t;
inline bool IsNumberCode(FieldCode code) { return code >= 1000 && code <= 1999; }
inline bool IsStringCode(FieldCode code) { return code >= 2000 && code <= 2999; }

// Where a type's data names come from: 0 the definition's list, 1 each
// entry's first string, 2 the nearest earlier type whose mode is not 2,
// 10000 + n, 20000 + n, 30000 + n the names of type n of the system, user or
// variable database.
using DataNameMode = int32_t;

// The databases as the name index and the scripts number them (not the
// order of Database::kind).
enum DBSelector : int32_t {
  kVariableDBSelector = 0,
  kSystemDBSelector = 1,
  kUserDBSelector = 2,
};

// Database::kind.
enum DBKind : int32_t {
  kUserDBKind = 0,
  kVariableDBKind = 1,
  kSystemDBKind = 2,
};

// The most fields a type may have: the per-field setting bytes hold 100.
constexpr int kMaxDBFields = 100;
// The most entries the insertion of entries may leave in a type.
constexpr int kMaxInsertedDBEntries = 10000;

// One data of a type: as many numbers and strings as the type has number and
// string codes. Strings are UTF-8 and may hold 0x01 control sequences.
struct DBEntry {
  std::vector<int32_t> numbers;
  std::vector<std::string> strings{std::string()};

  // One record of number count int32 and string count strings, from save
  // data while the save cursor's database switch is on, else from the
  // data-file cursor. False (with the cursor's overflow or overrun flag set)
  // when the data ends early.
  bool ReadDBEntry(int32_t numberCount, int32_t stringCount);
  // Pads the lists to the counts, then appends the record to save data.
  void WriteDBEntry(int32_t numberCount, int32_t stringCount);
};

struct DBType {
  std::vector<FieldCode> fieldCodes{2000};
  std::vector<DBEntry> entries{DBEntry()};
  // The negative number a tagged record began with; -2 once written to a save.
  int32_t formatTag = -2;
  DataNameMode dataNameMode = 0;

  int32_t NumberCodeCount() const;
  int32_t StringCodeCount() const;

  // One type record, from save data or the data file as DBEntry reads. False
  // when the data ends early or holds more than it can (more than 100 fields,
  // more entries than bytes).
  bool ReadDBType();
  // Appends the record to save data in its tagged form (the tag becomes -2).
  void WriteDBType();
};

struct DBTypeDefinition {
  std::string name;
  std::string memo;
  std::vector<std::string> dataNames{std::string()};
  std::vector<std::string> fieldNames{std::string()};
  std::array<uint8_t, kMaxDBFields> fieldSettingBytes{};
  std::vector<std::string> fieldStrings{std::string()};
  std::vector<std::vector<std::string>> fieldStringLists =
      std::vector<std::vector<std::string>>(1);
  std::vector<std::vector<int32_t>> fieldNumberLists = std::vector<std::vector<int32_t>>(1);
  // What a number field holds in a new or reset entry.
  std::vector<int32_t> fieldDefaults{0};

  // One ".project" record from the data-file cursor, laid out by
  // DBFileVersion. False when the data ends early or its counts pass their
  // limits.
  bool ReadDBTypeDefinition();
};

class Database {
 public:
  // A new database: the variable kind, no links, no types. Constructing one
  // also turns the save cursor's database switch off.
  Database();
  // Copies copy every list and keep the links as they are.
  Database(const Database&) = default;
  Database& operator=(const Database&) = default;
  // Takes the lists over and leaves the source without types or definitions.
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;

  int32_t kind = kVariableDBKind;
  // The system, user and variable database (not owned); the cross-database
  // data-name modes follow them.
  std::array<Database*, 3> links{};
  std::vector<DBType> types;
  // From the ".project"; not forced to the length of types.
  std::vector<DBTypeDefinition> definitions;

  // Reads base + ".dat" and base + ".project" under the data folder (base
  // such as "BasicData/SysDataBase"). 1 when read; 0 for a ".dat" of an
  // unknown version (no message) or a damaged pair (a message box names
  // it), with what was read so far kept. A missing file ends the program; a
  // failed sum renames the ".dat" and ends the program.
  int LoadDatabase(const std::string& base);
  // The same over files already in memory; base names them in messages.
  int LoadDatabaseBytes(const std::string& base, std::vector<uint8_t> dat,
                        std::vector<uint8_t> project);

  // Reads a save's variable-database section at the save cursor's position
  // (a byte, the type count, the types) and merges it with the game's
  // "BasicData/CDataBase.project" and VariableDBLayout. False when the save
  // ends before the type count; a save that ends inside the types sets the
  // cursor's overflow flag and the merge still runs.
  bool ReloadVariableDB();
  // Appends fields up to count to the type (kinds 1 number, 2 string, one per
  // field code), renumbers its codes by the kinds, and gives every entry the
  // defaults of the new number fields and empty new strings.
  void ExtendDBTypeFields(int32_t type, const std::vector<int32_t>& kinds, int32_t count,
                          const std::vector<int32_t>& defaults);

  // Value access. Every number is checked: a type, data or field outside the
  // database, or a field whose slot lies outside its entry, is reported
  // through the error window and sets DBReadErrorFlag. The variable database
  // answers reads past its entries with the field's default, unreported.
  int32_t ReadDBInt(int32_t type, int32_t data, int32_t field);
  std::string ReadDBString(int32_t type, int32_t data, int32_t field,
                           std::string* copy = nullptr);
  // False only when the field holds the other kind of value; a reported bad
  // address is true with nothing written.
  bool WriteDBInt(int32_t type, int32_t data, int32_t field, int32_t value);
  bool WriteDBString(int32_t type, int32_t data, int32_t field, std::string value);
  // The number slot, or null. Valid until the type's entries or that entry's
  // numbers are resized.
  int32_t* GetDBIntFieldPointer(int32_t type, int32_t data, int32_t field);

  // The default of a number field in the type's definition; 0 when there is
  // none.
  int32_t FieldDefault(int32_t type, int32_t field) const;
  // -1 and 0 for a type that does not exist.
  int32_t GetDBDataCount(int32_t type) const;
  int32_t GetDBFieldCount(int32_t type) const;
  // From the definitions; "×NoData" (looked up) for a name that does not exist.
  std::string GetDBTypeName(int32_t type) const;
  std::string GetDBFieldName(int32_t type, int32_t field) const;
  // By the type's data-name mode; callers pass depth 0.
  std::string GetDBDataName(int32_t type, int32_t data, int32_t depth) const;

  // Grows the type with new entries holding the field defaults, or cuts it;
  // the definition's data names follow. A type that does not exist is
  // reported; a negative count changes nothing.
  void SetDBDataCount(int32_t type, int32_t count);
  // Called on the variable database. Sets the entry back to the defaults.
  void ResetVariableDBEntry(int32_t type, int32_t data);
  // Called on the variable database. Inserts count new entries before
  // position, growing the type to position first; false, with nothing
  // changed, for negative numbers, a type that does not exist (reported) or
  // more than 10000 entries after the insertion.
  bool InsertVariableDBEntries(int32_t type, int32_t position, int32_t count);
  // Called on the variable database. Removes count entries from first on; the
  // later entries move down. Nothing for numbers outside the type's entries.
  // The definition's data names stay as they are.
  void RemoveVariableDBEntries(int32_t type, int32_t first, int32_t count);

  // Where a value lives, or why it cannot be reached.
  enum AccessResult { kFound, kMissingDatabase, kBadType, kBadData, kBadField, kOtherKind };
  // The report of a bad address; sets DBReadErrorFlag. Commands use it for
  // numbers they cannot pass on.
  void ReportAccess(AccessResult result, int32_t type, int32_t data, int32_t field) const;

  // CSV text of data first .. first + count - 1: the UTF-8 signature, a
  // header line of the field names, then one line per data.
  void BuildDBTypeCsv(std::string& out, int32_t type, int32_t first, int32_t count);
  // Reads the rows of CSV text (up to its first 0 byte, header line skipped)
  // into data first, first + 1, ... with the apply flag; without it only
  // counts. The number of rows, at most the limit.
  int32_t ParseDBTypeCsv(std::string_view text, int32_t type, int32_t first, int32_t limit,
                         bool apply);
  // Writes the CSV file through a temporary file that replaces the target
  // once it is complete, so a failed export leaves the old file. False when
  // the file cannot be written.
  bool ExportDBTypeCsv(const std::string& path, int32_t type, int32_t first, int32_t count);
  // Reads the CSV file through the archive-aware file layer and parses it;
  // a missing file is reported and gives 0.
  int32_t ImportDBTypeCsv(const std::string& path, int32_t type, int32_t first, int32_t limit,
                          bool apply);

 private:
  int LoadDatabaseFrom(const std::string& base, bool fromMemory, std::vector<uint8_t> dat,
                       std::vector<uint8_t> project);
  int ReadDat(const std::string& base, const std::string& path);
  bool ReadProject();
  struct Address {
    AccessResult result;
    int32_t slot = -1;
  };
  Address Locate(int32_t type, int32_t data, int32_t field, bool number) const;
  // The field defaults into the number fields of an entry.
  void GiveDefaults(int32_t type, int32_t data);
};

// The live databases; the start-up owns them.
extern Database gSystemDatabase;
extern Database gUserDatabase;
extern Database gVariableDatabase;

// Replaces and reloads the system and user database (giving system types 1
// to 3 ten more entries each) and, unless skipVariable, the variable
// database, recording VariableDBLayout.
void LoadDatabases(bool skipVariable);
// Links the three databases to each other and rebuilds DBNameIndex.
void LinkDatabases();

// Name -> number maps of one database, rebuilt by LinkDatabases; among equal
// names the lowest number wins.
struct DBNameMaps {
  std::unordered_map<std::string, int32_t> typeNames;
  // Per type.
  std::vector<std::unordered_map<std::string, int32_t>> dataNames;
  std::vector<std::unordered_map<std::string, int32_t>> fieldNames;
};
// Indexed by DBSelector.
extern std::array<DBNameMaps, 3> DBNameIndex;

// Moves the data numbers of the type's data names after entries were
// inserted (shift > 0) at first or removed (shift < 0) from first; names of
// removed data map to -1.
void ShiftDBNameIndex(int32_t selector, int32_t type, int32_t first, int32_t shift);

// The variable database as LoadDatabases last read it from its files, per
// type: the entry count, and per field code its kind (code / 1000) and the
// definition's default.
struct VariableDBLayoutRecord {
  std::vector<int32_t> entryCounts;
  std::vector<std::vector<int32_t>> fieldKinds;
  std::vector<std::vector<int32_t>> fieldDefaults;
};
extern VariableDBLayoutRecord VariableDBLayout;

// The version byte (0xC0 to 0xC2) and the UTF-8 flag of the last ".dat"
// read: they lay out and encode the ".project" read after it, and the
// "CDataBase.project" that a save's merge reads.
extern uint8_t DBFileVersion;
extern int32_t DBFileUtf8;
// Set by a reported value access; the run loop reports it once more with the
// event and line, then clears it.
extern int32_t DBReadErrorFlag;
