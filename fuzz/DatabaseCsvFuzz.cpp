// Bytes read as CSV text into a database type. Leading bytes pick the type's
// fields, its entry count, the first data and the row limit; the rest is the
// text, counted and then applied. The parser must stay inside the text, keep
// every entry's layout and the type's data count, and honour the limit.
#include <cstdint>
#include <cstdlib>
#include <string_view>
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
#include "fuzz/ByteSource.h"
#include "game/data/Database.h"
#include "tests/doubles/CallLog.h"

namespace {

constexpr size_t kHeadBytes = 12;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeadBytes) return 0;
  FuzzByteSource head(data, kHeadBytes);
  Database database;
  database.kind = head.Byte() % 3;
  DBType type;
  const int fields = head.Byte() % 8;
  type.fieldCodes.clear();
  int32_t numbers = 0;
  int32_t strings = 0;
  for (int field = 0; field < fields; ++field) {
    switch (head.Byte() % 3) {
      case 0: type.fieldCodes.push_back(1000 + numbers++); break;
      case 1: type.fieldCodes.push_back(2000 + strings++); break;
      default: type.fieldCodes.push_back(0); break;
    }
  }
  type.entries.assign(head.Byte() % 6, DBEntry{std::vector<int32_t>(numbers, 7),
                                               std::vector<std::string>(strings, "old")});
  database.types = {type};
  const int32_t first = head.Signed(3);
  const int32_t limit = head.Signed(4);

  const std::string_view text(reinterpret_cast<const char*>(data + kHeadBytes), size - kHeadBytes);
  for (bool apply : {false, true}) {
    const int32_t rows = database.ParseDBTypeCsv(text, 0, first, limit, apply);
    Check(rows >= 0);
    Check(limit <= 0 || rows <= limit);
    Check(rows <= static_cast<int64_t>(text.size()) + 1);
    Check(database.types[0].entries.size() == type.entries.size());
    for (const DBEntry& entry : database.types[0].entries) {
      Check(entry.numbers.size() == static_cast<size_t>(numbers));
      Check(entry.strings.size() == static_cast<size_t>(strings));
    }
    if (!apply) Check(LoggedCalls().empty());
  }
  ClearRecordedCalls();
  DBReadErrorFlag = 0;
  return 0;
}
