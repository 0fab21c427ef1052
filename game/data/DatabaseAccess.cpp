// Reads and writes of database values, names and data counts, with the
// access reports of bad numbers.
#include <algorithm>
#include <utility>

#include "game/data/Database.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/Text.h"

namespace {

// GetDBDataName gives up with "×LoopError" once a lookup reaches this depth. Each step through
// mode 2 or through a linked database adds 1, so depths 0 to 50 resolve. A cycle, for example
// system type 3 naming from user type 3 and back, ends here instead of recursing forever.
constexpr int32_t kMostNameDepth = 51;

// Takes the index as int64 so that a negative int32 is rejected outright and is never converted to
// a huge size_t.
template <typename List>
bool HasIndex(const List& list, int64_t index) {
  return index >= 0 && static_cast<uint64_t>(index) < list.size();
}

// Keyed by Database::kind, not by DBSelector; the names go through the message catalog like every
// other report text.
std::string DatabaseName(int32_t kind) {
  switch (kind) {
    case kUserDBKind: return LookupMessage(u"ユーザDB");
    case kVariableDBKind: return LookupMessage(u"可変DB");
    case kSystemDBKind: return LookupMessage(u"システムDB");
    default: return "Error DB";
  }
}

// A report whose first text is formatted with one number, the location second.
void ReportWithNumber(std::u16string_view format, int32_t number) {
  std::string location = MakeProcessingPointText();
  ShowErrorWindow(true, FormatText(LookupMessage(format), number), std::move(location), {});
}

// Looked up on every call, so it follows the current message catalog.
std::string NoData() { return LookupMessage(u"×NoData"); }

}  // namespace

// --- Value access -------------------------------------------------------------------------

Database::Address Database::Locate(int32_t type, int32_t data, int32_t field,
                                   bool number) const {
  // The checks run in a fixed order: database, type, data, field, kind, slot. ReadDBInt and
  // ReadDBString rely on kBadData coming before the kind check. A variable database without types
  // means the save lacked one; the other kinds report kBadType instead.
  if (kind == kVariableDBKind && types.empty()) return {kMissingDatabase};
  if (!HasIndex(types, type)) return {kBadType};
  const DBType& record = types[type];
  if (!HasIndex(record.entries, data)) return {kBadData};
  if (!HasIndex(record.fieldCodes, field)) return {kBadField};
  const FieldCode code = record.fieldCodes[field];
  // A field of the other kind is caught before the slot check, so callers can tell it apart from a
  // bad field.
  if (number ? !IsNumberCode(code) : !IsStringCode(code)) return {kOtherKind};
  const DBEntry& entry = record.entries[data];
  // Example: code 1003 in a number read gives slot 3. If the entry holds only 3 numbers, 3 >= 3
  // gives kBadField. The code checks above keep the slot within 0..999.
  const int32_t slot = code - (number ? 1000 : 2000);
  // The codes number the slots, but a file may say otherwise.
  const size_t slots = number ? entry.numbers.size() : entry.strings.size();
  if (static_cast<size_t>(slot) >= slots) return {kBadField};
  return {kFound, slot};
}

// The kBadField and kOtherKind results both fall to the last branch, which also names the type's
// field count. Every branch sets DBReadErrorFlag.
void Database::ReportAccess(AccessResult result, int32_t type, int32_t data,
                            int32_t field) const {
  std::string location = MakeProcessingPointText();
  switch (result) {
    case kMissingDatabase:
      ShowErrorWindow(true,
                      LookupMessage(u"【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"),
                      LookupMessage(u"※Tips:「セーブデータへの書き込み」機能で無から作成したセーブ"
                                    u"データには可変DBが保存されません"),
                      std::move(location));
      break;
    case kBadType:
      ShowErrorWindow(true,
                      FormatText(LookupMessage(u"【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                                 DatabaseName(kind).c_str(), type),
                      std::move(location), {});
      break;
    case kBadData:
      ShowErrorWindow(
          true,
          FormatText(LookupMessage(u"【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                     DatabaseName(kind).c_str(), type, data),
          std::move(location), {});
      break;
    default:
      ShowErrorWindow(true, LookupMessage(u"エラー：存在しない内容番号を読みに行っています"),
                      FormatText(LookupMessage(u"【%s】タイプ %d データ番号%d 項目%d(Max%d種)"),
                                 DatabaseName(kind).c_str(), type, data, field,
                                 GetDBFieldCount(type)),
                      std::move(location));
      break;
  }
  DBReadErrorFlag = 1;
}

// Indexed by field number, not by slot; a definition with fewer defaults than fields yields 0 for
// the rest.
int32_t Database::FieldDefault(int32_t type, int32_t field) const {
  if (!HasIndex(definitions, type)) return 0;
  const std::vector<int32_t>& defaults = definitions[type].fieldDefaults;
  return HasIndex(defaults, field) ? defaults[field] : 0;
}

int32_t Database::ReadDBInt(int32_t type, int32_t data, int32_t field) {
  const Address address = Locate(type, data, field, true);
  switch (address.result) {
    case kFound: return types[type].entries[data].numbers[address.slot];
    // Wrong kind is answered with 0 and not reported.
    case kOtherKind: return 0;
    case kBadData:
      // The variable database's data counts change at run time: data past
      // its entries read as new ones would.
      if (kind != kVariableDBKind) ReportAccess(kBadData, type, data, field);
      // Other databases report the bad data number but still return the field default rather than
      // 0.
      return FieldDefault(type, field);
    // Reached for kMissingDatabase, kBadType and kBadField: each is reported and reads as 0.
    default: ReportAccess(address.result, type, data, field); return 0;
  }
}

// The optional copy is filled only when the value is found; on any error it is left untouched.
std::string Database::ReadDBString(int32_t type, int32_t data, int32_t field, std::string* copy) {
  const Address address = Locate(type, data, field, false);
  switch (address.result) {
    case kFound: {
      const std::string& text = types[type].entries[data].strings[address.slot];
      if (copy != nullptr) *copy = text;
      return text;
    }
    // "<<ERROR>>" is the text of every failed string read; a wrong-kind field is not reported.
    case kOtherKind: return "<<ERROR>>";
    case kBadData:
      // Data past the variable database's entries reads as an empty string when the field number
      // is a string code. Otherwise it reads "<<ERROR>>". Neither case is reported.
      if (kind == kVariableDBKind) {
        const std::vector<FieldCode>& codes = types[type].fieldCodes;
        return HasIndex(codes, field) && IsStringCode(codes[field]) ? "" : "<<ERROR>>";
      }
      ReportAccess(kBadData, type, data, field);
      return "<<ERROR>>";
    default: ReportAccess(address.result, type, data, field); return "<<ERROR>>";
  }
}

// The value is stored only on kFound. The wrong kind returns false without a report; every other
// failure is reported and still returns true.
bool Database::WriteDBInt(int32_t type, int32_t data, int32_t field, int32_t value) {
  const Address address = Locate(type, data, field, true);
  if (address.result == kFound) types[type].entries[data].numbers[address.slot] = value;
  if (address.result == kOtherKind) return false;
  if (address.result != kFound) ReportAccess(address.result, type, data, field);
  return true;
}

bool Database::WriteDBString(int32_t type, int32_t data, int32_t field, std::string value) {
  const Address address = Locate(type, data, field, false);
  if (address.result == kFound) types[type].entries[data].strings[address.slot] = std::move(value);
  if (address.result == kOtherKind) return false;
  if (address.result != kFound) ReportAccess(address.result, type, data, field);
  return true;
}

// Silent on every failure; GiveDefaults relies on this to skip string and storage-less fields.
int32_t* Database::GetDBIntFieldPointer(int32_t type, int32_t data, int32_t field) {
  const Address address = Locate(type, data, field, true);
  if (address.result != kFound) return nullptr;
  return &types[type].entries[data].numbers[address.slot];
}

// --- Counts and names ---------------------------------------------------------------------

int32_t Database::GetDBDataCount(int32_t type) const {
  // -1, not 0, so a caller can tell a missing type from a type with no entries.
  return HasIndex(types, type) ? static_cast<int32_t>(types[type].entries.size()) : -1;
}

int32_t Database::GetDBFieldCount(int32_t type) const {
  return HasIndex(types, type) ? static_cast<int32_t>(types[type].fieldCodes.size()) : 0;
}

std::string Database::GetDBTypeName(int32_t type) const {
  return HasIndex(definitions, type) ? definitions[type].name : NoData();
}

std::string Database::GetDBFieldName(int32_t type, int32_t field) const {
  if (!HasIndex(definitions, type) || !HasIndex(definitions[type].fieldNames, field)) {
    return NoData();
  }
  return definitions[type].fieldNames[field];
}

// The definition must hold a name slot for the data in every mode, so data beyond dataNames is
// "×NoData" even when the type has the entry.
std::string Database::GetDBDataName(int32_t type, int32_t data, int32_t depth) const {
  if (depth >= kMostNameDepth) return LookupMessage(u"×LoopError");
  if (!HasIndex(definitions, type) || !HasIndex(definitions[type].dataNames, data)) {
    return NoData();
  }
  // A definition without a type of its own names its data itself.
  const DataNameMode mode = HasIndex(types, type) ? types[type].dataNameMode : 0;
  if (mode == 0) return definitions[type].dataNames[data];
  if (mode == 1) {
    // More names than entries: the surplus names no entry.
    if (!HasIndex(types[type].entries, data)) return NoData();
    const std::vector<std::string>& strings = types[type].entries[data].strings;
    return strings.empty() ? std::string() : strings[0];
  }
  if (mode == 2) {
    // Example: types 4 and 3 in mode 2 and type 2 in mode 0 make type 4 use type 2's names. Mode 2
    // is only reached when the type exists, so every lower index is in types.
    int32_t source = type - 1;
    while (source >= 0 && types[source].dataNameMode == 2) --source;
    if (source < 0 || !HasIndex(definitions[source].dataNames, data)) return NoData();
    return GetDBDataName(source, data, depth + 1);
  }
  // Mode / 10000 selects the link: 1 system, 2 user, 3 variable. Example: 20005 reads type 5 of
  // links[1]. A target that itself uses the very same mode is refused at once; longer cycles stop
  // at kMostNameDepth.
  if (mode >= 10000 && mode < 40000 && links[mode / 10000 - 1] != nullptr) {
    const Database& target = *links[mode / 10000 - 1];
    const int32_t targetType = mode % 10000;
    if (!HasIndex(target.definitions, targetType) ||
        !HasIndex(target.definitions[targetType].dataNames, data) ||
        (HasIndex(target.types, targetType) && target.types[targetType].dataNameMode == mode)) {
      return NoData();
    }
    return target.GetDBDataName(targetType, data, depth + 1);
  }
  // Modes with no meaning here, or a link that is null, give an empty name rather than "×NoData".
  return {};
}

// --- Structure changes --------------------------------------------------------------------

void Database::GiveDefaults(int32_t type, int32_t data) {
  // Walks field numbers below the count of stored codes. String and storage-less fields get a null
  // pointer from GetDBIntFieldPointer and are skipped.
  const DBType& record = types[type];
  const int32_t storedFields = record.NumberCodeCount() + record.StringCodeCount();
  for (int32_t field = 0; field < storedFields; ++field) {
    if (int32_t* slot = GetDBIntFieldPointer(type, data, field)) *slot = FieldDefault(type, field);
  }
}

// Growing adds the difference to the data names, so a names list already longer than the entries
// stays longer. Example: 5 entries, 7 names and count 8 give 10 names. Shrinking cuts the names to
// exactly count.
void Database::SetDBDataCount(int32_t type, int32_t count) {
  if (!HasIndex(types, type)) {
    ReportWithNumber(u"このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい", type);
    return;
  }
  if (count < 0) return;
  DBType& record = types[type];
  DBTypeDefinition* definition = HasIndex(definitions, type) ? &definitions[type] : nullptr;
  const auto oldCount = static_cast<int32_t>(record.entries.size());
  if (oldCount < count) {
    record.entries.resize(static_cast<size_t>(count));
    if (definition != nullptr) {
      definition->dataNames.resize(definition->dataNames.size() + (count - oldCount));
    }
  } else {
    record.entries.resize(static_cast<size_t>(count));
    if (definition != nullptr) definition->dataNames.resize(static_cast<size_t>(count));
  }
  const auto numberCount = static_cast<size_t>(record.NumberCodeCount());
  const auto stringCount = static_cast<size_t>(record.StringCodeCount());
  // Every entry, old ones included, is padded or cut to the type's number and string counts. Only
  // new entries receive defaults.
  for (DBEntry& entry : record.entries) {
    entry.numbers.resize(numberCount, 0);
    entry.strings.resize(stringCount);
  }
  for (int32_t data = oldCount; data < count; ++data) GiveDefaults(type, data);
}

// A missing type is reported but the data check still runs, so both reports can appear. A negative
// type and data past the entries end silently.
void Database::ResetVariableDBEntry(int32_t type, int32_t data) {
  const bool typeMissing = type >= static_cast<int64_t>(types.size());
  if (typeMissing) {
    ReportWithNumber(u"DB初期化:初期化しようとしたタイプ番号%dがありません", type);
  }
  if (data < 0) {
    ReportWithNumber(u"DB初期化:初期化しようとしたデータ番号 %d はマイナスです", data);
    return;
  }
  if (type < 0 || typeMissing || !HasIndex(types[type].entries, data)) return;
  DBEntry& entry = types[type].entries[data];
  // Clears first so that string slots end up empty and number fields without a default end up 0.
  std::fill(entry.numbers.begin(), entry.numbers.end(), 0);
  std::fill(entry.strings.begin(), entry.strings.end(), std::string());
  GiveDefaults(type, data);
}

bool Database::InsertVariableDBEntries(int32_t type, int32_t position, int32_t count) {
  if (type < 0 || position < 0 || count < 0) return false;
  if (!HasIndex(types, type)) {
    ReportWithNumber(u"このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい", type);
    return false;
  }
  // The limit holds after the growth to the position as well.
  const int64_t entryCount = static_cast<int64_t>(types[type].entries.size());
  // Example: 10 entries, position 20, count 5 gives max(10, 20) + 5 = 25, which is within the
  // limit. The type grows to 20 entries and then holds 25.
  if (std::max<int64_t>(entryCount, position) + count > kMaxInsertedDBEntries) return false;
  if (position >= entryCount) SetDBDataCount(type, position);
  DBType& record = types[type];
  // A default DBEntry holds one empty string; the loop below sizes each new entry to the type's
  // counts.
  record.entries.insert(record.entries.begin() + position, static_cast<size_t>(count), DBEntry());
  const auto numberCount = static_cast<size_t>(record.NumberCodeCount());
  const auto stringCount = static_cast<size_t>(record.StringCodeCount());
  for (int32_t data = position; data < position + count; ++data) {
    record.entries[data].numbers.resize(numberCount, 0);
    record.entries[data].strings.resize(stringCount);
    GiveDefaults(type, data);
  }
  return true;
}

// The whole range must lie within the entries; a range that runs past the end removes nothing
// rather than being clipped.
void Database::RemoveVariableDBEntries(int32_t type, int32_t first, int32_t count) {
  if (!HasIndex(types, type) || count <= 0) return;
  std::vector<DBEntry>& entries = types[type].entries;
  if (!HasIndex(entries, first) || int64_t{first} + count > static_cast<int64_t>(entries.size())) {
    return;
  }
  entries.erase(entries.begin() + first, entries.begin() + first + count);
}
