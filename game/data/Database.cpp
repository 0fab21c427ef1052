// The database records, their ".dat", ".project" and save forms, the loaders,
// the name index and the merge of a save's variable database.
#include "game/data/Database.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "game/data/DataFile.h"
#include "game/data/SaveDataCursor.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/MessageBox.h"

// Indexed by selector: 0 the variable, 1 the system and 2 the user database, as LinkDatabases
// fills it.
std::array<DBNameMaps, 3> DBNameIndex;
// Per type of the game's own CDataBase: entry count, field kinds (code / 1000) and field defaults.
// ReloadVariableDB uses them to widen a save's types.
VariableDBLayoutRecord VariableDBLayout;
// The version byte of the last ".dat" read. ReadDat sets it to 0xC0 before the byte is known, and
// definitions stop after their memo at 0xC0.
uint8_t DBFileVersion = 0xC1;
// The UTF-8 flag of the last ".dat" read; ReloadVariableDB puts it on the cursor for
// "CDataBase.project".
int32_t DBFileUtf8 = 0;
int32_t DBReadErrorFlag = 0;

namespace {

// Entries of a type whose fields store nothing take no bytes, so the file
// cannot bound their count; no game has more.
constexpr int64_t kMostEntriesWithoutStorage = 10000;
// The least bytes a type record (first value, entry count) and a definition
// record (name, two counts, memo) take.
constexpr int64_t kLeastTypeBytes = 8;
constexpr int64_t kLeastDefinitionBytes = 16;

// The accepted version bytes are 0xC0 to 0xC2, for the start byte and for the end byte.
bool IsDBFileVersion(uint8_t value) { return value >= 0xC0 && value <= 0xC2; }

// Frees the shared cursor's file whichever way the reading ends.
struct CursorRelease {
  ~CursorRelease() { gDataReadCursor.Free(); }
};

// Turns the save cursor's database switch on or off for a while; it is off
// again afterwards, whichever way the reading ends.
struct DatabaseSwitch {
  explicit DatabaseSwitch(bool on) { gSaveDataCursor.databaseSwitch = on; }
  ~DatabaseSwitch() { gSaveDataCursor.databaseSwitch = false; }
};

// The reads of a type record from save data while the database switch is on,
// else from the data-file cursor. A failed read, or a count the data cannot
// hold, marks that cursor (overflow or overrun) and answers false.
class RecordSource {
 public:
  // The source is fixed when the object is built; turning the switch later does not move it.
  explicit RecordSource(bool saveData = gSaveDataCursor.databaseSwitch) : save_(saveData) {}

  bool Int32(int32_t& value) {
    if (save_) return gSaveDataCursor.ReadInt32(value);
    value = gDataReadCursor.ReadInt32();
    return !gDataReadCursor.overrun;
  }

  bool String(std::string& text) {
    if (!save_) {
      text = gDataReadCursor.ReadString();
      return !gDataReadCursor.overrun;
    }
    if (!gSaveDataCursor.ReadString(text, 4)) return false;
    // Old sequences first: their code byte stands where the conversion looks
    // for a sequence's length, and code-page text never holds a 0x01 byte.
    if (gSaveDataCursor.saveVersion < 125) text = UpgradeControlSequences(text);
    // Save strings in format 0 are code-page text and are turned into UTF-8 by the current locale.
    // Data-file strings are left as read.
    if (gSaveDataCursor.stringFormat == 0) text = CodePageTextToUtf8(text, CurrentLocale());
    return true;
  }

  // A count read: at least 0, at most `most`, and count x bytesEach must fit
  // in what is left.
  bool Count(int32_t& value, int64_t bytesEach, int64_t most) {
    return Int32(value) && Fits(value, bytesEach, most);
  }

  // The product is taken in 64 bits. A count of 3 at 4 bytes with 10 left fails (12 > 10), and it
  // marks the cursor even though the int read itself worked.
  bool Fits(int32_t count, int64_t bytesEach, int64_t most) {
    int64_t left = save_ ? gSaveDataCursor.Remaining() : gDataReadCursor.Remaining();
    if (count >= 0 && count <= most && int64_t{count} * bytesEach <= left) return true;
    if (save_) {
      gSaveDataCursor.overflow = true;
    } else {
      gDataReadCursor.overrun = true;
    }
    return false;
  }

 private:
  bool save_;
};

// Only a message; the caller goes on, and loading is not ended.
void ReportDamagedDatabase(const std::string& base) {
  std::string text = FormatText(
      LookupMessage(u"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"),
      base.c_str());
  platform::MessageBoxW(nullptr, Utf8ToWide(text.c_str()), u"MsgBox", platform::MB_OK);
}

[[noreturn]] void ExitForMissingDatabase(const std::string& path) {
  std::string text = FormatText(
      LookupMessage(u"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\n"
                    u"のファイルがあるか確認してください"),
      path.c_str());
  std::string caption = LookupMessage(u"読み込みエラー");
  platform::MessageBoxW(nullptr, Utf8ToWide(text.c_str()), Utf8ToWide(caption.c_str()),
                        platform::MB_OK);
  ExitAfterDataFileFailure(1);
}

// Reads base + ".project" into the current file of the cursor, or ends the
// program when it is missing.
void LoadProjectFile(const std::string& base) {
  // The path, under DataFolder, also goes into the exit message.
  std::string path = DataFolder + base + ".project";
  const std::string file = ResolveDataFile(path);
  // An empty resolved name counts as missing.
  if (file.empty() || !gDataReadCursor.LoadFile(file)) ExitForMissingDatabase(path);
}

}  // namespace

// --- Records ------------------------------------------------------------------------------

int32_t DBType::NumberCodeCount() const {
  return static_cast<int32_t>(std::count_if(fieldCodes.begin(), fieldCodes.end(), IsNumberCode));
}

int32_t DBType::StringCodeCount() const {
  return static_cast<int32_t>(std::count_if(fieldCodes.begin(), fieldCodes.end(), IsStringCode));
}

// DBFileVersion is left alone: a save's merge reads "CDataBase.project" by the
// version of the game's files, also into a database constructed just before.
Database::Database() { gSaveDataCursor.databaseSwitch = false; }

Database::Database(Database&& other) noexcept
    : kind(other.kind),
      links(other.links),
      types(std::move(other.types)),
      definitions(std::move(other.definitions)) {
  // The source is left empty, not just in an unspecified moved-from state; its kind and links
  // stay.
  other.types.clear();
  other.definitions.clear();
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    kind = other.kind;
    links = other.links;
    types = std::move(other.types);
    definitions = std::move(other.definitions);
    other.types.clear();
    other.definitions.clear();
  }
  return *this;
}

// --- Type records -------------------------------------------------------------------------

bool DBEntry::ReadDBEntry(int32_t numberCount, int32_t stringCount) {
  // The source follows the save cursor's database switch as it is at this call.
  RecordSource source;
  // Negative counts give empty lists.
  numbers.resize(static_cast<size_t>(std::max(numberCount, 0)));
  strings.resize(static_cast<size_t>(std::max(stringCount, 0)));
  // All numbers come before all strings, the same order WriteDBEntry uses.
  for (int32_t& number : numbers) {
    if (!source.Int32(number)) return false;
  }
  for (std::string& text : strings) {
    if (!source.String(text)) return false;
  }
  return true;
}

void DBEntry::WriteDBEntry(int32_t numberCount, int32_t stringCount) {
  SaveDataCursor& save = gSaveDataCursor;
  // Short lists are padded with 0 and "". Longer ones are kept, but only the first counts are
  // written.
  if (numbers.size() < static_cast<size_t>(numberCount)) numbers.resize(numberCount);
  if (strings.size() < static_cast<size_t>(stringCount)) strings.resize(stringCount);
  for (int32_t index = 0; index < numberCount; ++index) save.WriteInt32(numbers[index]);
  for (int32_t index = 0; index < stringCount; ++index) save.WriteString(strings[index], 4);
}

bool DBType::ReadDBType() {
  RecordSource source;
  int32_t first = 0;
  if (!source.Int32(first)) return false;
  int32_t fieldCount = first;
  // A negative first value is a format tag. At -1 the field count follows; at -2 or lower a
  // data-name mode comes first. A value of 0 or more is the field count itself.
  if (first < 0) {
    formatTag = first;
    if (first < -1 && !source.Int32(dataNameMode)) return false;
    if (!source.Int32(fieldCount)) return false;
  }
  if (!source.Fits(fieldCount, 4, kMaxDBFields)) return false;
  fieldCodes.resize(static_cast<size_t>(fieldCount));
  for (FieldCode& code : fieldCodes) {
    if (!source.Int32(code)) return false;
  }
  const int32_t numberCount = NumberCodeCount();
  const int32_t stringCount = StringCodeCount();
  // Numbers and strings count 4 bytes each for the bound: 3 numbers and 2 strings make 20 bytes,
  // so 100 entries need 2000 bytes left. Codes of neither kind add nothing.
  const int64_t entryBytes = 4 * int64_t{numberCount + stringCount};
  int32_t entryCount = 0;
  // With no stored fields the data cannot bound the count, so a fixed limit does.
  if (!source.Count(entryCount, entryBytes,
                    entryBytes == 0 ? kMostEntriesWithoutStorage
                                    : std::numeric_limits<int32_t>::max())) {
    return false;
  }
  entries.resize(static_cast<size_t>(entryCount));
  for (DBEntry& entry : entries) {
    if (!entry.ReadDBEntry(numberCount, stringCount)) return false;
  }
  return true;
}

void DBType::WriteDBType() {
  SaveDataCursor& save = gSaveDataCursor;
  // This form always holds the data-name mode, so the record is marked with the tag it now has.
  formatTag = -2;
  save.WriteInt32(-2);
  save.WriteInt32(dataNameMode);
  save.WriteInt32(static_cast<int32_t>(fieldCodes.size()));
  for (FieldCode code : fieldCodes) save.WriteInt32(code);
  const int32_t numberCount = NumberCodeCount();
  const int32_t stringCount = StringCodeCount();
  save.WriteInt32(static_cast<int32_t>(entries.size()));
  for (DBEntry& entry : entries) entry.WriteDBEntry(numberCount, stringCount);
}

bool DBTypeDefinition::ReadDBTypeDefinition() {
  // Definitions always come from the data-file cursor, whatever the switch says.
  RecordSource source(false);
  auto strings = [&](std::vector<std::string>& list, int32_t count) {
    list.assign(static_cast<size_t>(count), {});
    for (std::string& text : list) {
      if (!source.String(text)) return false;
    }
    return true;
  };
  int32_t fieldCount = 0;
  int32_t dataCount = 0;
  // The order is name, field count, field names, data count and data names. A count failure stops
  // before its list is read.
  if (!source.String(name) || !source.Count(fieldCount, 4, kMaxDBFields) ||
      !strings(fieldNames, fieldCount) ||
      !source.Count(dataCount, 4, std::numeric_limits<int32_t>::max()) ||
      !strings(dataNames, dataCount)) {
    return false;
  }
  // Every per-field table is sized to the field count before the later sections, which only fill
  // it.
  const auto fields = static_cast<size_t>(fieldCount);
  fieldStrings.assign(fields, {});
  fieldStringLists.assign(fields, {});
  fieldNumberLists.assign(fields, {});
  fieldDefaults.assign(fields, 0);
  if (!source.String(memo)) return false;
  // Files of version 0xC0 end after the memo, and the tables keep their empty and 0 values.
  if (DBFileVersion == 0xC0) return true;

  int32_t count = 0;
  if (!source.Count(count, 1, kMaxDBFields) ||
      !gDataReadCursor.ReadBytes(fieldSettingBytes.data(), static_cast<size_t>(count))) {
    return false;
  }
  // Each later section may hold at most fieldCount items, so its indexes stay inside the tables;
  // fields past its count keep their defaults.
  if (!source.Count(count, 4, fieldCount)) return false;
  for (int32_t field = 0; field < count; ++field) {
    if (!source.String(fieldStrings[field])) return false;
  }
  if (!source.Count(count, 4, fieldCount)) return false;
  for (int32_t field = 0; field < count; ++field) {
    int32_t listCount = 0;
    if (!source.Count(listCount, 4, std::numeric_limits<int32_t>::max()) ||
        !strings(fieldStringLists[field], listCount)) {
      return false;
    }
  }
  if (!source.Count(count, 4, fieldCount)) return false;
  for (int32_t field = 0; field < count; ++field) {
    int32_t listCount = 0;
    if (!source.Count(listCount, 4, std::numeric_limits<int32_t>::max())) return false;
    std::vector<int32_t>& list = fieldNumberLists[field];
    list.assign(static_cast<size_t>(listCount), 0);
    for (int32_t& number : list) {
      if (!source.Int32(number)) return false;
    }
  }
  if (!source.Count(count, 4, fieldCount)) return false;
  for (int32_t field = 0; field < count; ++field) {
    if (!source.Int32(fieldDefaults[field])) return false;
  }
  return true;
}

// --- Loading ------------------------------------------------------------------------------

int Database::LoadDatabase(const std::string& base) {
  return LoadDatabaseFrom(base, false, {}, {});
}

int Database::LoadDatabaseBytes(const std::string& base, std::vector<uint8_t> dat,
                                std::vector<uint8_t> project) {
  return LoadDatabaseFrom(base, true, std::move(dat), std::move(project));
}

int Database::LoadDatabaseFrom(const std::string& base, bool fromMemory, std::vector<uint8_t> dat,
                               std::vector<uint8_t> project) {
  // Reads go to the data-file cursor. Its file is freed and the switch is off on every return.
  DatabaseSwitch dataFiles(false);
  CursorRelease release;
  // A file in memory has no loose copy under the data folder to rename.
  const std::string datPath = (fromMemory ? std::string() : DataFolder) + base + ".dat";
  if (fromMemory) {
    gDataReadCursor.Load(std::move(dat));
  } else if (const std::string file = ResolveDataFile(datPath);
             file.empty() || !gDataReadCursor.LoadFile(file)) {
    ExitForMissingDatabase(datPath);
  }
  // A failed ".dat" leaves the ".project" unread.
  if (ReadDat(base, datPath) == 0) return 0;

  // The ".project" has no header: its strings are stored as the ".dat"'s.
  const int32_t utf8 = gDataReadCursor.utf8;
  if (fromMemory) {
    gDataReadCursor.Load(std::move(project));
  } else {
    LoadProjectFile(base);
  }
  // The ".dat"'s UTF-8 flag is put back on the cursor after loading the ".project", so its strings
  // are read the same way.
  gDataReadCursor.utf8 = utf8;
  // The types already read are kept even when the definitions fail.
  if (!ReadProject()) {
    ReportDamagedDatabase(base);
    return 0;
  }
  return 1;
}

int Database::ReadDat(const std::string& base, const std::string& path) {
  DataReadCursor& cursor = gDataReadCursor;
  DataFileHeader header;
  auto damaged = [&] {
    ReportDamagedDatabase(base);
    return 0;
  };
  // A header that does not open is reported as damaged.
  if (!OpenDataFileBody(DataFileKind::Database, cursor, header)) return damaged();
  DBFileVersion = 0xC0;
  const uint8_t version = cursor.ReadByte();
  if (cursor.overrun) return damaged();
  // A version byte out of range answers 0 without a message, and DBFileVersion stays 0xC0.
  if (!IsDBFileVersion(version)) return 0;
  DBFileVersion = version;
  DBFileUtf8 = cursor.utf8;

  const int32_t typeCount = cursor.ReadInt32();
  // Each type takes at least 8 bytes, so 80 bytes left allow at most 10 types. Dividing keeps the
  // check free of overflow.
  if (cursor.overrun || typeCount < 0 || typeCount > cursor.Remaining() / kLeastTypeBytes) {
    return damaged();
  }
  types.resize(static_cast<size_t>(typeCount));
  for (DBType& type : types) {
    if (!type.ReadDBType()) return damaged();
  }
  const uint8_t end = cursor.ReadByte();
  // The closing byte may be any accepted version, not only the one at the start.
  if (cursor.overrun || !IsDBFileVersion(end)) return damaged();
  CheckDataFileBody(header, cursor, path);
  return 1;
}

bool Database::ReadProject() {
  DataReadCursor& cursor = gDataReadCursor;
  // The ".project" has no header, so reading starts at byte 0.
  cursor.position = 0;
  const int32_t count = cursor.ReadInt32();
  // Each definition takes at least 16 bytes, checked by division as for types.
  if (cursor.overrun || count < 0 || count > cursor.Remaining() / kLeastDefinitionBytes) {
    return false;
  }
  definitions.resize(static_cast<size_t>(count));
  for (DBTypeDefinition& definition : definitions) {
    if (!definition.ReadDBTypeDefinition()) return false;
  }
  return true;
}

void LoadDatabases(bool skipVariable) {
  // Fresh databases replace the old ones; their kind is set before loading.
  gSystemDatabase = Database();
  gSystemDatabase.kind = kSystemDBKind;
  gUserDatabase = Database();
  gUserDatabase.kind = kUserDBKind;
  // The results are not checked: a missing file ends the program, and a damaged one leaves what
  // was read.
  gSystemDatabase.LoadDatabase("BasicData/SysDataBase");
  gUserDatabase.LoadDatabase("BasicData/DataBase");
  // Room for the game's own additions to the system lists of types 1 to 3.
  for (int32_t type = 1; type <= 3; ++type) {
    // Each count of system types 1 to 3 grows by 10.
    gSystemDatabase.SetDBDataCount(type, gSystemDatabase.GetDBDataCount(type) + 10);
  }
  // Skipping leaves the variable database and VariableDBLayout as they were.
  if (skipVariable) return;

  gVariableDatabase = Database();
  gVariableDatabase.LoadDatabase("BasicData/CDataBase");
  VariableDBLayout = {};
  for (size_t type = 0; type < gVariableDatabase.types.size(); ++type) {
    const DBType& record = gVariableDatabase.types[type];
    VariableDBLayout.entryCounts.push_back(static_cast<int32_t>(record.entries.size()));
    std::vector<int32_t>& kinds = VariableDBLayout.fieldKinds.emplace_back();
    std::vector<int32_t>& defaults = VariableDBLayout.fieldDefaults.emplace_back();
    for (size_t field = 0; field < record.fieldCodes.size(); ++field) {
      // A code of 1003 gives kind 1 and 2001 gives kind 2, the kinds ExtendDBTypeFields knows.
      kinds.push_back(record.fieldCodes[field] / 1000);
      defaults.push_back(gVariableDatabase.FieldDefault(static_cast<int32_t>(type),
                                                        static_cast<int32_t>(field)));
    }
  }
}

// --- Name index ---------------------------------------------------------------------------

void LinkDatabases() {
  // Every database links to all three, in the order system, user, variable.
  const std::array<Database*, 3> all = {&gSystemDatabase, &gUserDatabase, &gVariableDatabase};
  for (Database* database : all) database->links = all;
  const std::array<Database*, 3> bySelector = {&gVariableDatabase, &gSystemDatabase,
                                               &gUserDatabase};
  for (int selector = 0; selector < 3; ++selector) {
    const Database& database = *bySelector[selector];
    DBNameMaps& maps = DBNameIndex[selector];
    const auto typeCount = static_cast<int32_t>(database.types.size());
    maps.typeNames.clear();
    maps.dataNames.assign(static_cast<size_t>(typeCount), {});
    maps.fieldNames.assign(static_cast<size_t>(typeCount), {});
    // From the last number down, so that the lowest of equal names stays.
    for (int32_t type = typeCount - 1; type >= 0; --type) {
      const DBType& record = database.types[type];
      // Later assignments overwrite, so with types 5 and 2 both named "Item", 2 is kept.
      maps.typeNames[database.GetDBTypeName(type)] = type;
      for (auto data = static_cast<int32_t>(record.entries.size()) - 1; data >= 0; --data) {
        maps.dataNames[type][database.GetDBDataName(type, data, 0)] = data;
      }
      for (auto field = static_cast<int32_t>(record.fieldCodes.size()) - 1; field >= 0; --field) {
        maps.fieldNames[type][database.GetDBFieldName(type, field)] = field;
      }
    }
  }
}

// Only data names move; type and field names keep their numbers.
void ShiftDBNameIndex(int32_t selector, int32_t type, int32_t first, int32_t shift) {
  if (selector < 0 || selector >= 3 || shift == 0) return;
  DBNameMaps& maps = DBNameIndex[selector];
  if (type < 0 || static_cast<size_t>(type) >= maps.dataNames.size()) return;
  // This is taken in 64 bits, so first + |shift| cannot overflow. With first 4 and shift -2 it is
  // 6: numbers 4 and 5 become -1 and 7 becomes 5. A shift of +3 turns 4 into 7.
  const int64_t removedEnd = int64_t{first} - shift;  // first + |shift| when removing
  for (auto& [name, number] : maps.dataNames[type]) {
    const int64_t value = number;
    if (shift > 0) {
      if (value >= first) number = static_cast<int32_t>(value + shift);
    } else if (value >= first && value < removedEnd) {
      number = -1;
    } else if (value >= removedEnd) {
      number = static_cast<int32_t>(value + shift);
    }
  }
}

// --- A save's variable database -----------------------------------------------------------

bool Database::ReloadVariableDB() {
  SaveDataCursor& save = gSaveDataCursor;
  {
    // With the switch on, ReadDBType reads from the save; it turns off at the end of this block.
    DatabaseSwitch saveData(true);
    uint8_t sectionByte = 0;
    int32_t typeCount = 0;
    // The section byte is read and not checked.
    if (!save.ReadByte(sectionByte) || !save.ReadInt32(typeCount)) return false;
    // A count the save cannot hold marks overflow and leaves types as they were.
    if (typeCount < 0 || typeCount > save.Remaining() / kLeastTypeBytes) {
      save.overflow = true;
    } else {
      types.resize(static_cast<size_t>(typeCount));
      for (DBType& type : types) {
        // A failed type stops the loop but keeps the types read so far, and the merge goes on.
        if (!type.ReadDBType()) break;
      }
    }
  }
  {
    DatabaseSwitch dataFiles(false);
    CursorRelease release;
    // The definitions are the game's own; a missing file ends the program.
    LoadProjectFile("BasicData/CDataBase");
    gDataReadCursor.utf8 = DBFileUtf8;
    // A damaged ".project" is only reported.
    if (!ReadProject()) ReportDamagedDatabase("BasicData/CDataBase");
  }
  // A save without a variable database keeps it empty: every access reports so.
  if (types.empty()) return true;

  const size_t definitionCount = definitions.size();
  // Types the game defines but the save lacks are added with one entry each.
  while (types.size() < definitionCount) {
    types.emplace_back();
    SetDBDataCount(static_cast<int32_t>(types.size() - 1), 1);
  }
  for (size_t type = 0; type < definitionCount; ++type) {
    // Only types that VariableDBLayout knows are widened.
    if (type >= VariableDBLayout.fieldKinds.size()) break;
    const std::vector<int32_t>& kinds = VariableDBLayout.fieldKinds[type];
    // A type is widened only when the game's layout has more fields than the save's type.
    if (kinds.size() > types[type].fieldCodes.size()) {
      ExtendDBTypeFields(static_cast<int32_t>(type), kinds, static_cast<int32_t>(kinds.size()),
                         VariableDBLayout.fieldDefaults[type]);
    }
  }
  return true;
}

void Database::ExtendDBTypeFields(int32_t type, const std::vector<int32_t>& kinds, int32_t count,
                                  const std::vector<int32_t>& defaults) {
  // The count may be at most kMaxDBFields; anything out of range changes nothing.
  if (type < 0 || static_cast<size_t>(type) >= types.size() || count < 0 ||
      count > kMaxDBFields) {
    return;
  }
  DBType& record = types[type];
  const size_t oldCount = record.fieldCodes.size();
  const auto fields = static_cast<size_t>(count);
  // New fields start with code 0; the definition tables grow with them, with empty names and 0
  // defaults.
  record.fieldCodes.resize(fields, 0);
  if (static_cast<size_t>(type) < definitions.size()) {
    DBTypeDefinition& definition = definitions[type];
    definition.fieldNames.resize(fields);
    definition.fieldStringLists.resize(fields);
    definition.fieldNumberLists.resize(fields);
    definition.fieldStrings.resize(fields);
    definition.fieldDefaults.resize(fields, 0);
  }
  auto kindOf = [&](size_t field) { return field < kinds.size() ? kinds[field] : 0; };
  int32_t numberSlot = 0;
  int32_t stringSlot = 0;
  // Every field is coded again by its kind, old ones too. Kinds {1, 2, 1} give 1000, 2000, 1001,
  // and other kinds keep their code.
  for (size_t field = 0; field < fields; ++field) {
    if (kindOf(field) == 1) record.fieldCodes[field] = 1000 + numberSlot++;
    if (kindOf(field) == 2) record.fieldCodes[field] = 2000 + stringSlot++;
  }
  for (DBEntry& entry : record.entries) {
    // Only the new fields add values to each entry, numbers taking the layout's defaults and
    // strings "".
    for (size_t field = oldCount; field < fields; ++field) {
      if (kindOf(field) == 1) entry.numbers.push_back(field < defaults.size() ? defaults[field] : 0);
      if (kindOf(field) == 2) entry.strings.emplace_back();
    }
  }
}
