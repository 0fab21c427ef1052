// Commands 251 and 252, which change a database type as a whole: 251 writes
// data of a type to a CSV file below the program's folder or reads such a file
// into it; 252 inserts, removes or copies data of a variable-database type,
// keeping the name index's data numbers in step.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/data/Database.h"
#include "game/interpreter/DatabaseCommand.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

constexpr int32_t kTypeByName = 0x10000;
constexpr int32_t kDataByName = 0x20000;
constexpr int32_t kAnyByName = 0xF0000;

constexpr int32_t kReadCsv = 0;
constexpr int32_t kWriteCsv = 1;
constexpr int32_t kInsert = 0;
constexpr int32_t kRemove = 1;
constexpr int32_t kCopy = 2;

void Report(std::string heading, std::string detail, std::string location) {
  ShowErrorWindow(true, std::move(heading), std::move(detail), std::move(location));
}

// What the common head of both commands settled.
struct DatabaseTarget {
  Database* database = nullptr;
  int32_t type = 0;
  int32_t data = 0;
  int32_t mode = 0;
};

// The selector, the names and the numbers; false when the command ends.
bool ReadDatabaseTarget(EventInterpreter& interpreter, const EventCommand& command, bool csv,
                        DatabaseTarget& target) {
  target.type = interpreter.ReadNumberArg(command.ArgumentAt(1));
  target.data = interpreter.ReadNumberArg(command.ArgumentAt(2));
  const int32_t flags = command.ArgumentAt(4);
  const int32_t selector = (flags >> 8) & 0xF;
  target.mode = (flags >> 12) & 0xF;
  target.database = SelectedDatabase(selector);
  if (csv && target.database == nullptr) {
    Report(LookupMessage(u"DB操作：CSV読み書き　データベース指定がおかしいです"),
           MakeProcessingPointText(), "");
    return false;
  }
  if (!csv && selector != kVariableDBSelector) {
    Report(LookupMessage(u"DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"),
           MakeProcessingPointText(), "");
    return false;
  }
  const DBNameMaps& maps = DBNameIndex[static_cast<size_t>(selector)];
  if ((flags & kAnyByName) != 0 && command.strings.size() >= 4) {
    if ((flags & kTypeByName) != 0) {
      const auto found = maps.typeNames.find(command.strings[1]);
      if (found == maps.typeNames.end()) {
        Report(LookupMessage(u"【DB操作】 以下のタイプ名は存在しません"), command.strings[1],
               MakeProcessingPointText());
        return false;
      }
      target.type = found->second;
    }
    if ((flags & kDataByName) != 0) {
      if (target.type < 0 || static_cast<size_t>(target.type) >= maps.dataNames.size()) {
        ReportMissingDBType(selector, target.type);
        return false;
      }
      const auto& names = maps.dataNames[static_cast<size_t>(target.type)];
      const auto found = names.find(command.strings[2]);
      if (found == names.end()) {
        Report(FormatText(LookupMessage(u"【DB操作】 タイプ%d  には以下のデータ名は存在しません"),
                          target.type),
               command.strings[2], MakeProcessingPointText());
        return false;
      }
      // A removed data's name maps to -1.
      target.data = found->second;
    }
  }
  bool good = true;
  if (target.type < 0) {
    Report(LookupMessage(u"DB操作：タイプ番号がマイナスです！"), MakeProcessingPointText(), "");
    good = false;
  }
  if (target.data < 0) {
    Report(
        FormatText(LookupMessage(u"DB操作：データ番号がマイナスです！ => データ %d"), target.data),
        MakeProcessingPointText(), "");
    good = false;
  }
  if (!good) return false;
  if (target.database->GetDBDataCount(target.type) < 0) {
    ReportMissingDBType(selector, target.type);
    return false;
  }
  return true;
}

// name: as the script gave it; path: where the game-folder check found it,
// the file written.
void ExportCsv(const DatabaseTarget& target, const std::string& name, const std::string& path,
               int32_t count) {
  Database& database = *target.database;
  const int32_t entries = database.GetDBDataCount(target.type);
  // The rest of the type from data on; nothing past data when data is beyond it.
  if (int64_t{count} >= int64_t{entries} - target.data) count = entries - target.data;
  MakeFolderChain(name, GameFolder);
  database.ExportDBTypeCsv(path, target.type, target.data, count);
}

// path: where the game-folder check found the file, the file read.
void ImportCsv(const DatabaseTarget& target, const std::string& path, int32_t count) {
  Database& database = *target.database;
  // Data beyond what a cell id reaches would let a file grow the type without
  // bound.
  if (target.data > kMostCellData) {
    database.ReportAccess(Database::kBadData, target.type, target.data, 0);
    return;
  }
  const int32_t entries = database.GetDBDataCount(target.type);
  if (int64_t{count} + target.data >= entries) {
    const int32_t rows = database.ImportDBTypeCsv(path, target.type, target.data, count, false);
    if (rows + target.data >= database.GetDBDataCount(target.type)) {
      database.SetDBDataCount(target.type, rows + target.data);
    }
  }
  database.ImportDBTypeCsv(path, target.type, target.data, count, true);
}

void InsertEntries(const DatabaseTarget& target, int32_t count) {
  if (count <= 0) return;
  const int32_t entries = gVariableDatabase.GetDBDataCount(target.type);
  if (count >= kMaxInsertedDBEntries - entries) count = kMaxInsertedDBEntries - entries;
  if (gVariableDatabase.InsertVariableDBEntries(target.type, target.data, count)) {
    ShiftDBNameIndex(kVariableDBSelector, target.type, target.data, count);
  }
}

void RemoveEntries(const DatabaseTarget& target, int32_t count) {
  if (count <= 0) return;
  const int32_t entries = gVariableDatabase.GetDBDataCount(target.type);
  if (int64_t{count} >= int64_t{entries} - target.data) count = entries - target.data;
  if (count <= 0 || target.data >= entries) return;
  gVariableDatabase.RemoveVariableDBEntries(target.type, target.data, count);
  ShiftDBNameIndex(kVariableDBSelector, target.type, target.data, -count);
}

void CopyEntry(const DatabaseTarget& target, int32_t operand) {
  const int32_t source = operand < 0 ? 0 : operand;
  const int32_t entries = gVariableDatabase.GetDBDataCount(target.type);
  if (target.data > kMostCellData) {
    gVariableDatabase.ReportAccess(Database::kBadData, target.type, target.data, 0);
    return;
  }
  if (source >= entries) {
    gVariableDatabase.ReportAccess(Database::kBadData, target.type, source, 0);
    return;
  }
  if (target.data >= entries) gVariableDatabase.SetDBDataCount(target.type, target.data + 1);
  std::vector<DBEntry>& list = gVariableDatabase.types[static_cast<size_t>(target.type)].entries;
  list[static_cast<size_t>(target.data)] = list[static_cast<size_t>(source)];
}

}  // namespace

bool EventInterpreter::ExecDBCsvCommand() {
  const EventCommand& command = *currentCommand;
  DatabaseTarget target;
  if (!ReadDatabaseTarget(*this, command, true, target)) return true;
  if (target.mode != kReadCsv && target.mode != kWriteCsv) return true;
  const int32_t count = ReadNumberArg(command.ArgumentAt(5));
  if (count <= 0) return true;
  const std::string name = ControlSequencesToEscapes(ExpandTextCodes(
      command.StringAt(0), eventId, commonId, mapId, true, false, nullptr, nullptr, false));
  // One check, and its answer is the file written or read: never through a
  // link out of the game folder.
  const std::string path = IsSafeGamePath(name, 1) ? ResolveGamePath(name) : std::string();
  if (path.empty()) {
    Report(LookupMessage(
               u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
           name, MakeProcessingPointText());
    return true;
  }
  if (target.mode == kWriteCsv) {
    ExportCsv(target, name, path, count);
  } else {
    ImportCsv(target, path, count);
  }
  return true;
}

bool EventInterpreter::ExecDBInsertCommand() {
  const EventCommand& command = *currentCommand;
  DatabaseTarget target;
  if (!ReadDatabaseTarget(*this, command, false, target)) return true;
  const int32_t operand = ReadNumberArg(command.ArgumentAt(5));
  switch (target.mode) {
    case kInsert: InsertEntries(target, operand); break;
    case kRemove: RemoveEntries(target, operand); break;
    case kCopy: CopyEntry(target, operand); break;
    default: break;
  }
  return true;
}
