// The player's part of saves read at any version: the first two bytes are the
// save version (little-endian), the third picks UTF-8 (bit 0) or the game's
// code page; the rest is the part. Exactly five followers stay, and a part
// that reads must write and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/SaveDataCursor.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/SoundManager.h"
#include "tests/doubles/CallLog.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> Write(const Game_Player& player) {
  gSaveDataCursor.BeginWrite(1);
  Check(player.WriteToSave());
  const int32_t counted = gSaveDataCursor.position;
  gSaveDataCursor.BeginWrite(0, static_cast<size_t>(counted));
  player.WriteToSave();
  Check(!gSaveDataCursor.overflow && gSaveDataCursor.position == counted);
  return gSaveDataCursor.buffer;
}

void BeginRead(std::vector<uint8_t> bytes, uint16_t version, int32_t stringFormat) {
  gSaveDataCursor.BeginRead(std::move(bytes));
  gSaveDataCursor.saveVersion = version;
  gSaveDataCursor.stringFormat = stringFormat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  BeginRead(std::vector<uint8_t>(data + 3, data + size), static_cast<uint16_t>(data[0] | data[1] << 8),
            data[2] & 1);
  Game_Player player;
  const bool read = player.ReadFromSave();
  Check(read != gSaveDataCursor.overflow);
  Check(gSaveDataCursor.position >= 0 && gSaveDataCursor.position <= gSaveDataCursor.size);
  Check(player.Followers.size() == kFollowerCount);
  Check(player.StepTrail.size() <= size / 4);
  Check(player.ShiftTrailX.size() <= size / 8 && player.ShiftTrailX.size() == player.ShiftTrailY.size());
  if (read) {
    const std::vector<uint8_t> written = Write(player);
    BeginRead(written, 142, 1);
    Game_Player copy;
    Check(copy.ReadFromSave());
    Check(gSaveDataCursor.position == gSaveDataCursor.size);
    Check(Write(copy) == written);
  }
  ClearRecordedCalls();
  return 0;
}
