// Picture records of saves read at any version: the first two bytes are the
// save version (little-endian), the third picks UTF-8 (bit 0) or the game's
// code page and the load flag (bit 1); the rest is the record. Loads find no
// files. A record that reads must write and read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CharCode.h"
#include "FileAccess.h"
#include "FileHandle.h"
#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/SaveDataCursor.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingGraphics.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> Write(const PictureSlot& slot) {
  SaveDataCursor cursor;
  cursor.BeginWrite(1);
  WritePictureToSave(slot, cursor);
  const int32_t counted = cursor.position;
  cursor.BeginWrite(0, static_cast<size_t>(counted));
  WritePictureToSave(slot, cursor);
  Check(!cursor.overflow && cursor.position == counted);
  return cursor.buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const bool ready = [] {
    InitFileAccess();
    InstallFileAccessTableWide(nullptr);
    SetCharCode(CharCodeUtf8);
    DataFolderPath = "/nonexistent-picture-fuzz/";
    return true;
  }();
  (void)ready;
  RecordingGraphics graphics;
  gFontFaces = FontHandleCache();
  SetupFontFaces();
  SaveDataCursor cursor;
  cursor.BeginRead(std::vector<uint8_t>(data + 3, data + size));
  cursor.saveVersion = static_cast<uint16_t>(data[0] | data[1] << 8);
  cursor.stringFormat = data[2] & 1;
  const int32_t loadFlag = (data[2] >> 1) & 1;
  PictureSlot slot;
  const bool read = ReadPictureFromSave(slot, cursor, loadFlag);
  Check(read != cursor.overflow);
  Check(cursor.position >= 0 && cursor.position <= cursor.size);
  Check(slot.filterList.size() <= size / 4);
  Check(slot.divisionGraphs.size() <= 10000);
  if (read) {
    const std::vector<uint8_t> written = Write(slot);
    SaveDataCursor again;
    again.BeginRead(written);
    PictureSlot copy;
    Check(ReadPictureFromSave(copy, again, 0));
    Check(again.position == again.size);
    Check(Write(copy) == written);
  }
  gPictureImageCache = PictureImageCache();
  ClearRecordedCalls();
  return 0;
}
