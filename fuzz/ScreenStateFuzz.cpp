// The screen-state part of saves read at any version: the first two bytes are
// the save version (little-endian), the third picks UTF-8 (bit 0) or the
// game's code page, the fourth opens the gate of the gated values (bit 0); the
// rest is the part. A part that reads must write and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/interpreter/VariableStore.h"
#include "game/shell/GameRecords.h"
#include "game/shell/SoundManager.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/data/CommonEvent.h"
#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/data/SaveDataCursor.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingGraphics.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> Write(const ScreenState& state) {
  SaveDataCursor cursor;
  cursor.BeginWrite(1);
  WriteScreenStateToSave(state, cursor);
  const int32_t counted = cursor.position;
  cursor.BeginWrite(0, static_cast<size_t>(counted));
  WriteScreenStateToSave(state, cursor);
  Check(!cursor.overflow && cursor.position == counted);
  return cursor.buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  RecordingGraphics graphics;
  gBasicInfo.shortSettings[kGameNumberSlot] = static_cast<int16_t>((data[3] & 1) != 0 ? 41200 : 0);
  SaveDataCursor cursor;
  cursor.BeginRead(std::vector<uint8_t>(data + 4, data + size));
  cursor.saveVersion = static_cast<uint16_t>(data[0] | data[1] << 8);
  cursor.stringFormat = data[2] & 1;
  ScreenState state;
  const bool read = ReadScreenStateFromSave(state, cursor);
  Check(read != cursor.overflow);
  Check(cursor.position >= 0 && cursor.position <= cursor.size);
  Check(state.FollowerImageIndexes.size() <= size / 4 + 5);
  Check(state.stringList.size() <= size / 4);
  Check(state.fontFaces.size() <= size / 4 + 5);
  if (read) {
    const std::vector<uint8_t> written = Write(state);
    SaveDataCursor again;
    again.BeginRead(written);
    ScreenState copy;
    Check(ReadScreenStateFromSave(copy, again));
    Check(again.position == again.size);
    Check(Write(copy) == written);
  }
  state.mapCaptureImage = -1;
  state.screenCaptureImage = -1;
  ClearRecordedCalls();
  return 0;
}
