// Command 250, the database command: writes a number or a text into one cell
// of a database, reads a cell, a name or a count into a variable, and sets
// entries of the variable database back to their defaults. Type, data and
// field may be given by name. Cells are reached through their variable ids.
#include "game/interpreter/DatabaseCommand.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/data/Database.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/FastOpcodes.h"
#include "game/interpreter/VariableStore.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/Text.h"

namespace {

// Modes 0 to 2 say where a written value comes from: the variable that argument 5 names, the
// variable whose id argument 5 holds, or string 0 with its text codes expanded. Reads take only
// the first two, as the target's id.
constexpr int32_t kModeDirect = 0;
constexpr int32_t kModeIndirect = 1;
constexpr int32_t kModeText = 2;
// Bits 16 to 18 of the flags word say that type, data or field is given by name, in strings 1, 2
// and 3.
constexpr int32_t kTypeByName = 0x10000;
constexpr int32_t kDataByName = 0x20000;
constexpr int32_t kFieldByName = 0x40000;
constexpr int32_t kAnyByName = kTypeByName | kDataByName | kFieldByName;
// The marks are compared with the raw arguments 2 and 3. For a reset, the value read from the
// argument must be -2 as well.
constexpr int32_t kResetMark = -2;
constexpr int32_t kNameMark = -3;
constexpr int32_t kCountMark = -1;
// String variables have no number to read, so reads skip the target's current value for ids in
// this range.
constexpr int32_t kFirstStringVariable = 3000000;
constexpr int32_t kLastStringVariable = 3999999;
// Entries of system-database types 1 to 3 that the game keeps for itself.
constexpr int32_t kHiddenSystemEntries = 10;

constexpr char16_t kNegativeType[] = u"DB操作：タイプ番号がマイナスです！";
constexpr char16_t kNegativeData[] = u"DB操作：データ番号がマイナスです！ => データ %d";
constexpr char16_t kNegativeField[] = u"DB操作：内容番号がマイナスです！";
constexpr char16_t kError35[] =
    u"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました";

// The flags word's fields.
struct DatabaseCommandFlags {
  // Four 4-bit fields and the by-name bits. For example, 0x11011 gives mode 1, operation 1,
  // selector 0, direction 1 and the type-by-name bit.
  explicit DatabaseCommandFlags(int32_t word)
      : mode(word & 0xF),
        operation((word >> 4) & 0xF),
        selector((word >> 8) & 0xF),
        direction((word >> 12) & 0xF),
        byName(word & kAnyByName) {}
  int32_t mode;
  int32_t operation;
  int32_t selector;
  int32_t direction;
  int32_t byName;
};

void Report(std::string heading, std::string detail, std::string location) {
  ShowErrorWindow(true, std::move(heading), std::move(detail), std::move(location));
}

std::string Point() { return MakeProcessingPointText(); }

// The three name lookups; false after reporting a name that is not there.
bool LookUpNames(const EventCommand& command, const DatabaseCommandFlags& flags, int32_t& type,
                 int32_t& data, int32_t& field) {
  // With fewer than four strings the by-name bits are ignored and the numbers stay as they were
  // read. By the time this runs, the selector names one of the three databases, so the index
  // lookup below stays in range.
  if (flags.byName == 0 || command.strings.size() < 4) return true;
  const DBNameMaps& maps = DBNameIndex[static_cast<size_t>(flags.selector)];
  const auto find = [](const std::unordered_map<std::string, int32_t>& map, const std::string& name,
                       int32_t& number) {
    const auto found = map.find(name);
    if (found == map.end()) return false;
    number = found->second;
    return true;
  };
  if ((flags.byName & kTypeByName) != 0 && !find(maps.typeNames, command.strings[1], type)) {
    Report(LookupMessage(u"【DB操作】 以下のタイプ名は存在しません"), command.strings[1], Point());
    return false;
  }
  // Worked out after the type lookup, so a type found by name is used here. A type outside the
  // name index makes any by-name data or field count as not there.
  const bool indexed = type >= 0 && static_cast<size_t>(type) < maps.dataNames.size();
  if ((flags.byName & kDataByName) != 0 &&
      !(indexed && find(maps.dataNames[static_cast<size_t>(type)], command.strings[2], data))) {
    Report(
        FormatText(LookupMessage(u"【DB操作】 タイプ%d  には以下のデータ名は存在しません"), type),
        command.strings[2], Point());
    return false;
  }
  if ((flags.byName & kFieldByName) != 0 &&
      !(indexed && find(maps.fieldNames[static_cast<size_t>(type)], command.strings[3], field))) {
    Report(FormatText(LookupMessage(u"【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"),
                      type, data),
           command.strings[3], Point());
    return false;
  }
  return true;
}

// Data stored as -2: the whole type back to its loaded size and defaults;
// field stored as -2: one entry. Always the variable database.
bool RunReset(const EventCommand& command, int32_t type, int32_t data, int32_t field) {
  // The whole-type reset sets the count first, then resets every entry from 0 to count - 1. A type
  // outside the loaded layout resets nothing but still returns true, so no write follows.
  if (command.ArgumentAt(2) == kResetMark && data == kResetMark) {
    const std::vector<int32_t>& loaded = VariableDBLayout.entryCounts;
    if (type < 0 || static_cast<size_t>(type) >= loaded.size()) return true;
    const int32_t count = loaded[static_cast<size_t>(type)];
    gVariableDatabase.SetDBDataCount(type, count);
    for (int32_t entry = 0; entry < count; ++entry)
      gVariableDatabase.ResetVariableDBEntry(type, entry);
    return true;
  }
  // The one-entry reset takes data as it was read, with no sign or limit check.
  if (command.ArgumentAt(3) == kResetMark && field == kResetMark) {
    gVariableDatabase.ResetVariableDBEntry(type, data);
    return true;
  }
  // False lets the caller go on to a normal write.
  return false;
}

// The sign checks (all three report before the command stops), then the
// limits of the cell id. False when the cell cannot be reached.
bool CheckCellNumbers(const Database& database, bool write, int32_t type, int32_t data,
                      int32_t field) {
  bool good = true;
  // Writes report the number as detail and the processing point as location. Reads put the
  // processing point in the detail slot.
  if (type < 0) {
    if (write) {
      Report(LookupMessage(kNegativeType), IntToText(type), Point());
    } else {
      Report(LookupMessage(kNegativeType), Point(), "");
    }
    good = false;
  }
  if (data < 0) {
    Report(FormatText(LookupMessage(kNegativeData), data), Point(), "");
    good = false;
  }
  if (field < 0) {
    if (write) {
      Report(LookupMessage(kNegativeField), IntToText(field), Point());
    } else {
      Report(LookupMessage(kNegativeField), Point(), "");
    }
    good = false;
  }
  if (!good) return false;
  // Larger numbers would name another cell.
  if (type > kMostCellType) {
    database.ReportAccess(Database::kBadType, type, data, field);
  } else if (data > kMostCellData) {
    database.ReportAccess(Database::kBadData, type, data, field);
  } else if (field > kMostCellField) {
    database.ReportAccess(Database::kBadField, type, data, field);
  } else {
    return true;
  }
  return false;
}

bool CombineText(int32_t op, const std::string& current, const std::string& text,
                 std::string& out) {
  // Operation 0 replaces the text and 1 appends it. Any other operation returns false, and the
  // caller then leaves the target unwritten.
  if (op == 0) {
    out = text;
  } else if (op == 1) {
    out = current + text;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// SelectedDatabase returns null for any other selector, and the command then ends without a
// report.
Database* SelectedDatabase(int32_t selector) {
  switch (selector) {
    case kVariableDBSelector: return &gVariableDatabase;
    case kSystemDBSelector: return &gSystemDatabase;
    case kUserDBSelector: return &gUserDatabase;
    default: return nullptr;
  }
}

int32_t DatabaseCellId(int32_t selector, int32_t type, int32_t data, int32_t field) {
  // The user database uses the default base. Variable database, type 2, data 5, field 3:
  // 1100000000 + (2*10000 + 5)*100 + 3 = 1102000503. At the limits the largest ids are 1099999999,
  // 1199999999 and 1399999999, so the three ranges never overlap and all fit in int32_t.
  int32_t base = 1000000000;
  if (selector == kVariableDBSelector) base = 1100000000;
  if (selector == kSystemDBSelector) base = 1300000000;
  return base + (type * 10000 + data) * 100 + field;
}

void ReportMissingDBType(int32_t selector, int32_t type) {
  // Any selector other than the variable or system one gets the user-database label.
  const char16_t* name = u"ユーザDB タイプ%d";
  if (selector == kVariableDBSelector) name = u"可変DB タイプ%d";
  if (selector == kSystemDBSelector) name = u"ｼｽﾃﾑDB タイプ%d";
  Report(LookupMessage(u"DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
         FormatText(LookupMessage(name), type), Point());
}

bool CombineDatabaseNumber(int32_t op, int32_t current, int32_t value, int32_t& out) {
  switch (op) {
    case 0: out = value; return true;
    case 1: out = current + value; return true;
    case 2: out = current - value; return true;
    case 3: out = current * value; return true;
    case 4:
      // Examples: 7 / 0 gives 7 and INT_MIN / -1 gives INT_MAX. For a remainder, both 0 and -1 as
      // divisor give 0, so 7 % -1 is 0.
      if (value == 0) value = 1;
      out = value == -1 ? (current == INT_MIN ? INT_MAX : -current) : current / value;
      return true;
    case 5: out = value == 0 || value == -1 ? 0 : current % value; return true;
    case 6: out = std::max(current, value); return true;
    case 7: out = std::min(current, value); return true;
    default: return false;
  }
}

std::string ExpandFieldNumberCodes(std::string name, int32_t field) {
  // Each search restarts at the front. A "\d[" with no "]" loses its first two characters, which
  // leaves a "[" that the next search passes over.
  for (size_t start = name.find("\\d["); start != std::string::npos; start = name.find("\\d[")) {
    const size_t close = name.find(']', start + 3);
    if (close == std::string::npos) {
      name.erase(start, 2);
      continue;
    }
    // Read as a decimal integer: digits after an optional sign, 0 when none.
    const char* first = name.data() + start + 3;
    // When no digits follow, from_chars leaves n at 0. "Item\d[2]" with field 5 becomes "Item7",
    // "\d[-3]" with field 5 becomes "2", and "\d[]" becomes the field number itself.
    int64_t n = 0;
    if (*first == '+') ++first;
    std::from_chars(first, name.data() + close, n);
    name.replace(start, close - start + 1, std::to_string(n + field));
  }
  return name;
}

bool EventInterpreter::ExecDatabaseCommand() {
  const EventCommand& command = *currentCommand;
  // Argument 4 is the flags word; arguments 1 to 3 are type, data and field, and argument 5 is the
  // operand or target.
  const DatabaseCommandFlags flags(command.ArgumentAt(4));
  // A linked command that reaches this handler with its own code.
  if (command.jumps.size() >= 5 && command.operands.size() >= 4) {
    // Direction 0 is passed as the write flag.
    RunLinkedDatabaseAccess(*this, command, flags.direction == 0);
    return true;
  }
  Database* database = SelectedDatabase(flags.selector);
  if (database == nullptr) return true;
  // These are values read through ReadNumberArg. The raw arguments are checked again for the
  // reset, name and count marks.
  int32_t type = ReadNumberArg(command.ArgumentAt(1));
  int32_t data = ReadNumberArg(command.ArgumentAt(2));
  int32_t field = ReadNumberArg(command.ArgumentAt(3));
  if (!LookUpNames(command, flags, type, data, field)) return true;
  const int32_t op = flags.operation;
  const int32_t operand = command.ArgumentAt(5);

  if (flags.direction == 0) {
    // The reset runs before the sign checks, since its marks are negative.
    if (RunReset(command, type, data, field)) return true;
    if (!CheckCellNumbers(*database, true, type, data, field)) return true;
    const int32_t cell = DatabaseCellId(flags.selector, type, data, field);
    // The cell is read before every write, an assignment too: past the
    // entries of the system or user database that read reports the missing
    // data, and the write then grows the type.
    if (IsNumberVariableId(cell)) {
      const int32_t current = ReadNumberArg(cell);
      int32_t value = 0;
      if (flags.mode == kModeDirect) {
        // In direct mode, argument 5 must itself be a number variable's id.
        if (!IsNumberVariableId(operand)) {
          Report(
              LookupMessage(u"DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"),
              Point(), "");
          return true;
        }
        value = ReadNumberArg(operand);
      } else if (flags.mode == kModeIndirect) {
        // In indirect mode, the id is the number stored in the variable that argument 5 names.
        const int32_t id = ReadNumberArg(operand);
        if (!IsNumberVariableId(id)) {
          Report(LookupMessage(kError35), FormatText(LookupMessage(u"代入先 %d"), cell), Point());
          return true;
        }
        value = ReadNumberArg(id);
      } else if (flags.mode == kModeText) {
        Report(LookupMessage(u"DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"),
               Point(), "");
        return true;
      } else {
        return true;
      }
      int32_t result = 0;
      // An operation outside 0 to 7 leaves the cell unwritten.
      if (CombineDatabaseNumber(op, current, value, result)) WriteNumberArg(cell, result);
      return true;
    }
    // String cells take only operations 0 and 1. Only text mode expands text codes; texts from
    // variables are stored as read.
    std::string current;
    ReadStringArg(current, cell);
    std::string text;
    if (flags.mode == kModeDirect) {
      if (IsNumberVariableId(operand)) {
        Report(LookupMessage(u"DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"),
               Point(), IntToText(cell));
        return true;
      }
      ReadStringArg(text, operand);
    } else if (flags.mode == kModeIndirect) {
      const int32_t id = ReadNumberArg(operand);
      if (IsNumberVariableId(id)) {
        Report(LookupMessage(u"DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"),
               Point(), "");
        return true;
      }
      ReadStringArg(text, id);
    } else if (flags.mode == kModeText) {
      text = ExpandTextCodes(command.StringAt(0), eventId, commonId, mapId, false, false, nullptr,
                             nullptr, false);
    } else {
      return true;
    }
    std::string result;
    if (CombineText(op, current, text, result)) WriteStringArg(cell, std::move(result));
    return true;
  }
  // A direction other than 0 or 1 does nothing.
  if (flags.direction != 1) return true;

  // Reads: the target is int 5 itself or the variable it names.
  int32_t target = 0;
  if (flags.mode == kModeDirect) {
    target = operand;
  } else if (flags.mode == kModeIndirect) {
    target = ReadNumberArg(operand);
  } else {
    return true;
  }
  const bool numberTarget = IsNumberVariableId(target);
  // The target's current number is read first, an assignment's too (the
  // indirect form reads its operand again to find it), so a database cell
  // past its entries is reported whatever it holds. Only a string variable,
  // which has no number to read, is skipped.
  const bool stringVariable = target >= kFirstStringVariable && target <= kLastStringVariable;
  const int32_t current =
      stringVariable ? 0 : ReadNumberArg(flags.mode == kModeDirect ? operand : ReadNumberArg(operand));
  const auto storeNumber = [&](int32_t value) {
    int32_t result = 0;
    if (CombineDatabaseNumber(op, current, value, result)) WriteNumberArg(target, result);
  };
  const auto storeText = [&](const std::string& text) {
    std::string current;
    // Only appending needs the target's old text, so an assignment does not read it.
    if (op != 0) ReadStringArg(current, target);
    std::string result;
    if (CombineText(op, current, text, result)) WriteStringArg(target, std::move(result));
  };
  const auto expand = [this](const std::string& text) {
    return ExpandTextCodes(text, eventId, commonId, mapId, false, false, nullptr, nullptr, false);
  };
  // A name, or its number with the by-name bit.
  const auto readName = [&](int32_t byNameBit, int32_t number, const char16_t* nameError,
                            const std::string& name) {
    // With the by-name bit set, the number the name lookup found is stored, and this needs a
    // number target.
    if ((flags.byName & byNameBit) != 0) {
      if (!numberTarget) {
        Report(LookupMessage(kError35), Point(), "");
        return;
      }
      storeNumber(number);
    } else if (numberTarget) {
      Report(FormatText(LookupMessage(nameError), target), Point(), "");
    } else {
      storeText(expand(name));
    }
  };

  const int32_t storedData = command.ArgumentAt(2);
  const int32_t storedField = command.ArgumentAt(3);
  // Both marks are tested first, so a type-name read is not taken as a data-name or field-name
  // read.
  if (storedData == kNameMark && storedField == kNameMark) {
    readName(kTypeByName, type,
             u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
             (flags.byName & kTypeByName) != 0 ? std::string() : database->GetDBTypeName(type));
    return true;
  }
  if (storedField == kNameMark) {
    readName(
        kDataByName, data,
        u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)",
        (flags.byName & kDataByName) != 0 ? std::string() : database->GetDBDataName(type, data, 0));
    return true;
  }
  if (storedData == kNameMark) {
    readName(kFieldByName, field,
             u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)",
             (flags.byName & kFieldByName) != 0
                 ? std::string()
                 : ExpandFieldNumberCodes(database->GetDBFieldName(type, field), field));
    return true;
  }
  // A field mark of -1 takes precedence over a data mark. Counts skip the sign and limit checks,
  // since no cell is read.
  if (storedData == kCountMark || storedField == kCountMark) {
    int32_t count = 0;
    if (storedField == kCountMark) {
      count = database->GetDBFieldCount(type);
    } else {
      count = database->GetDBDataCount(type);
      // GetDBDataCount gives -1 for a type the database lacks. The field-count path has no such
      // check.
      if (count == -1) {
        ReportMissingDBType(flags.selector, type);
        return true;
      }
      if (flags.selector == kSystemDBSelector && type >= 1 && type <= 3) {
        // For example, system type 2 with 15 entries gives a count of 5.
        count -= kHiddenSystemEntries;
      }
    }
    if (!numberTarget) {
      Report(LookupMessage(kError35), Point(), "");
      return true;
    }
    storeNumber(count);
    return true;
  }

  // Only a plain cell read gets the sign and limit checks here.
  if (!CheckCellNumbers(*database, false, type, data, field)) return true;
  const int32_t cell = DatabaseCellId(flags.selector, type, data, field);
  if (IsNumberVariableId(cell)) {
    if (!numberTarget) {
      Report(LookupMessage(u"DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
             FormatText(LookupMessage(u"代入先 %d 代入元 %d"), target, cell), Point());
      return true;
    }
    // The cell's number goes through the operation, so for instance operation 1 adds the cell's
    // value to the target's current value.
    storeNumber(ReadNumberArg(cell));
    return true;
  }
  if (numberTarget) {
    Report(FormatText(
               LookupMessage(
                   u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"),
               cell, target),
           Point(), "");
    return true;
  }
  std::string text;
  // Text read from a cell is expanded for text codes before it is combined and stored.
  storeText(expand(ReadStringArg(text, cell)));
  return true;
}
