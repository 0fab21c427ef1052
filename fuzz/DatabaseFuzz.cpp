// Bytes read as a database's ".dat" and ".project" pair (a leading byte and
// a 16-bit split point divide them), or, with the leading byte odd, as types
// in their save form. Whatever loads must answer every access and name, build
// its CSV text, and come back unchanged through its save form; a damaged pair
// is reported and never read outside its bytes. The damaged-file exit throws
// back to the target.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/interpreter/VariableStore.h"
#include "game/shell/GameRecords.h"
#include "game/shell/SoundManager.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/ScreenState.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/data/CommonEvent.h"
#include "game/data/BasicInfo.h"
#include "game/data/DataFile.h"
#include "game/data/Database.h"
#include "game/data/SaveDataCursor.h"
#include "platform/MessageBox.h"
#include "tests/doubles/CallLog.h"

namespace {

// Thrown by the data-file exit hook to unwind out of LoadDatabaseBytes back to the target.
struct Exited {};

void Check(bool condition) {
  if (!condition) std::abort();
}

// Compares field codes, name mode, entry counts and each entry's numbers and strings in order;
// other DBType members are not compared.
bool SameTypes(const std::vector<DBType>& left, const std::vector<DBType>& right) {
  if (left.size() != right.size()) return false;
  for (size_t type = 0; type < left.size(); ++type) {
    if (left[type].fieldCodes != right[type].fieldCodes ||
        left[type].dataNameMode != right[type].dataNameMode ||
        left[type].entries.size() != right[type].entries.size()) {
      return false;
    }
    for (size_t data = 0; data < left[type].entries.size(); ++data) {
      const DBEntry& a = left[type].entries[data];
      const DBEntry& b = right[type].entries[data];
      if (a.numbers != b.numbers || a.strings != b.strings) return false;
    }
  }
  return true;
}

// Every type goes to save data and back.
void RoundTripThroughSaveData(Database& database) {
  // The first pass only counts bytes, and its end position sizes the second pass, which writes for
  // real.
  SaveDataCursor& save = gSaveDataCursor;
  int32_t size = 0;
  for (int32_t countOnly : {1, 0}) {
    save.BeginWrite(countOnly, static_cast<size_t>(size));
    for (DBType& type : database.types) type.WriteDBType();
    size = save.position;
  }
  // A write that ran past the counted size sets overflow.
  Check(!save.overflow);
  std::vector<DBType> read(database.types.size());
  // Reads the written buffer back with string format 1, version 142 and the database switch on.
  // The switch is cleared afterwards because the target requires it to be off.
  save.BeginRead(save.buffer);
  save.stringFormat = 1;
  save.saveVersion = 142;
  save.databaseSwitch = true;
  for (DBType& type : read) Check(type.ReadDBType());
  save.databaseSwitch = false;
  // The read must consume every written byte.
  Check(save.position == save.size);
  Check(SameTypes(database.types, read));
}

void UseLoaded(Database& database) {
  // All three links point at the database itself.
  database.links = {&database, &database, &database};
  const auto types = static_cast<int32_t>(database.types.size());
  // The loops start at -1 and run to one past the last valid index, so invalid indices are tried
  // too. They stop at 16 types, 16 data and 8 fields.
  for (int32_t type = -1; type <= types && type < 16; ++type) {
    database.GetDBTypeName(type);
    // Clamped at 0 in case the count is negative for an invalid type.
    const int32_t entries = std::max(database.GetDBDataCount(type), 0);
    for (int32_t data = -1; data <= entries && data < 16; ++data) {
      database.GetDBDataName(type, data, 0);
      for (int32_t field = -1; field <= database.GetDBFieldCount(type) && field < 8; ++field) {
        database.GetDBFieldName(type, field);
        database.ReadDBInt(type, data, field);
        database.ReadDBString(type, data, field);
        // The pointer may be null; writing through it checks that it points at real storage.
        if (int32_t* slot = database.GetDBIntFieldPointer(type, data, field)) *slot += 1;
      }
    }
    std::string csv;
    // The CSV covers at most 40 entries and must start with the UTF-8 byte order mark.
    database.BuildDBTypeCsv(csv, type, 0, std::min(entries, 40));
    Check(csv.starts_with("\xEF\xBB\xBF"));
  }
  RoundTripThroughSaveData(database);
}

// The string format comes from the size's parity, and at most 64 types are read. A failed read
// must have set overflow.
void ReadSaveTypes(const uint8_t* data, size_t size) {
  SaveDataCursor& save = gSaveDataCursor;
  save.BeginRead(std::vector<uint8_t>(data, data + size));
  save.stringFormat = size & 1;
  save.saveVersion = 142;
  save.databaseSwitch = true;
  std::vector<DBType> types;
  while (save.Remaining() > 0 && types.size() < 64) {
    if (!types.emplace_back().ReadDBType()) {
      Check(save.overflow);
      break;
    }
    Check(types.back().fieldCodes.size() <= 100);
  }
  save.databaseSwitch = false;
  Check(save.position >= 0 && save.position <= save.size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once: message boxes answer OK, and the exit hook throws Exited.
  static const bool ready = [] {
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    SetDataFileExitHook([](int) { throw Exited{}; });
    return true;
  }();
  (void)ready;
  if (size < 3) return 0;
  // An odd first byte selects the save-form path.
  if (data[0] & 1) {
    ReadSaveTypes(data + 1, size - 1);
    return 0;
  }
  // The split is a little-endian 16-bit value capped at size - 3. For example, bytes 0x10 0x01
  // with size 100 give 272, capped to 97, so project is empty.
  const size_t split = std::min<size_t>(data[1] | data[2] << 8, size - 3);
  std::vector<uint8_t> dat(data + 3, data + 3 + split);
  std::vector<uint8_t> project(data + 3 + split, data + size);
  Database database;
  // Bits 1 and 2 of the first byte choose the database kind.
  database.kind = data[0] >> 1 & 3;
  int result = 0;
  try {
    result = database.LoadDatabaseBytes("BasicData/DataBase", std::move(dat), std::move(project));
  } catch (const Exited&) {
    result = -1;
  }
  // These must hold after every outcome, the thrown exit included.
  Check(gDataReadCursor.buffer.empty());
  Check(!gSaveDataCursor.databaseSwitch);
  // Only a result of 1 counts as a full load and is examined.
  if (result == 1) {
    for (const DBType& type : database.types) {
      Check(type.fieldCodes.size() <= 100);
      for (const DBEntry& entry : type.entries) {
        Check(entry.numbers.size() == static_cast<size_t>(type.NumberCodeCount()));
        Check(entry.strings.size() == static_cast<size_t>(type.StringCodeCount()));
      }
    }
    UseLoaded(database);
  }
  // Recorded calls and the read error flag are cleared so the next input starts fresh.
  ClearRecordedCalls();
  DBReadErrorFlag = 0;
  return 0;
}
