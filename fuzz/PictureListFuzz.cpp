// The picture list driven by random operations. An input whose first byte is
// odd is the list's part of a save (count, then records); an even one is a
// stream of shows with random names built from cut, shape and special-name
// pieces and random operands, copies, moves, updates, band draws and name
// lookups over small number ranges. After each step the list must be sorted
// with no number twice, and every lookup must be exact.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "CharCode.h"
#include "FileAccess.h"
#include "FileHandle.h"
#include "fuzz/FuzzScratch.h"
#include "game/data/SaveDataCursor.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/map/MapState.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingGraphics.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A PNG header of the size given: all the test graphics read of a file.
void WritePngHeader(const std::string& path, uint8_t width, uint8_t height) {
  const uint8_t bytes[] = {0x89, 'P',    'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,     0, 0,
                           13,   'I',    'H', 'D', 'R',  0,    0,    0,    width, 0, 0,
                           0,    height, 8,   6,   0,    0,    0,    0,    0,     0, 0};
  WriteFuzzFile(path, bytes, sizeof bytes);
}

const char* const kPieces[] = {
    "<CUT/X",   "10",     "-",           "/Y",           "0",
    "60",       ">",      "pic.png",     "<SCREENSHOT>", "<MAP_SCREENSHOT>",
    "<SQUARE>", "<LINE>", "<CIRCLE>",    "<TRI-",        "UP>",
    "DOWN>",    "SIDE>",  "<GRADX-",     "<GRADY-",      "911-119>",
    "FRAME",    "<",      "missing.png", "99999999999",  "<<",
    "\x01\x03", "9"};

std::string RandomName(FuzzByteSource& in) {
  std::string name;
  const int count = in.Byte() % 6;
  for (int i = 0; i < count; ++i) {
    const uint8_t pick = in.Byte();
    if (pick < 200) {
      name += kPieces[pick % (sizeof kPieces / sizeof kPieces[0])];
    } else {
      name += static_cast<char>(in.Byte());
    }
  }
  return name;
}

// Small values mostly, now and then any int32 or the keep value.
int32_t Operand(FuzzByteSource& in) {
  const uint8_t form = in.Byte();
  if (form < 160) return in.Signed(120);
  if (form < 200) return static_cast<int32_t>(in.Word());
  if (form < 230) return kKeepPictureValue;
  return 0x1000000 | static_cast<int32_t>(in.Word() & 0xFFFFFF);
}

void CheckList() {
  const std::vector<PictureSlot>& slots = gPictures.slots;
  for (size_t i = 1; i < slots.size(); ++i) Check(slots[i - 1].number < slots[i].number);
  for (int32_t number = -130; number <= 130; number += 7) {
    const auto exact = std::lower_bound(slots.begin(), slots.end(), number,
                                        [](const PictureSlot& slot, int32_t wanted) {
                                          return slot.number < wanted;
                                        }) -
                       slots.begin();
    Check(FindPictureIndex(gPictures, number) == exact);
  }
}

void RunOperations(FuzzByteSource& in, size_t size) {
  TestPlayFlag = in.Byte() & 1;
  DebugLogWindowOpen = in.Byte() & 1;
  PictureWatchSet = {{in.Signed(20), 1}};
  gMapState.scrollX = static_cast<int32_t>(in.Word());
  gMapState.scrollY = in.Signed(100);
  gMaskScreen.active = (in.Byte() & 1) != 0;
  for (size_t step = 0; step < size && step < 64; ++step) {
    const int32_t first = in.Signed(120);
    const int32_t last = first + in.Signed(12);
    switch (in.Byte() % 8) {
      case 0:
      case 1: {
        const std::string name = RandomName(in);
        int32_t o[14];
        for (int32_t& value : o) value = Operand(in);
        // Divisions stay small enough to derive quickly.
        o[0] = in.Signed(40);
        o[1] = in.Signed(40);
        o[13] = in.Signed(2);  // delay
        ShowPicture(first, last, name, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9],
                    o[10], o[11], o[12], o[13], in.Byte() & 1, in.Byte() & 1);
        break;
      }
      case 2: CopyPictureToRange(first, last, in.Signed(120), (in.Byte() & 1) != 0); break;
      case 3: UpdatePictures(); break;
      case 4: DrawPictureLayer(in.Signed(3)); break;
      case 5: GetPictureFileName(first); break;
      case 6:
        // A picture left hidden, as an erase leaves it.
        if (!gPictures.slots.empty()) {
          gPictures.slots[in.Byte() % gPictures.slots.size()].hidden = 1;
        }
        break;
      default: ClearPictureList(gPictures, (in.Byte() & 1) != 0); break;
    }
    CheckList();
  }
}

void ReadSave(const uint8_t* data, size_t size) {
  SaveDataCursor cursor;
  cursor.BeginRead(std::vector<uint8_t>(data, data + size));
  const bool read = ReadPicturesFromSave(gPictures, cursor, 0);
  Check(read != cursor.overflow);
  for (const PictureSlot& slot : gPictures.slots) Check(slot.hidden == 0);
  for (size_t i = 1; i < gPictures.slots.size(); ++i) {
    Check(gPictures.slots[i - 1].number <= gPictures.slots[i].number);
  }
  Check(gPictures.slots.size() <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const bool ready = [] {
    InitFileAccess();
    InstallFileAccessTableWide(nullptr);
    SetCharCode(CharCodeUtf8);
    DataFolderPath = "/tmp/picture-list-fuzz-";
    WritePngHeader(DataFolderPath + "pic.png", 40, 20);
    return true;
  }();
  (void)ready;
  RecordingGraphics graphics;
  gFontFaces = FontHandleCache();
  SetupFontFaces();
  if ((data[0] & 1) != 0) {
    ReadSave(data + 1, size - 1);
  } else {
    FuzzByteSource in(data + 1, size - 1);
    RunOperations(in, size);
  }
  gPictures = PictureList();
  gPictureImageCache = PictureImageCache();
  gScreenState.mapCaptureImage = -1;
  gScreenState.screenCaptureImage = -1;
  gScreenState = ScreenState();
  gMaskScreen = MaskScreen();
  gMapState.scrollX = 0;
  gMapState.scrollY = 0;
  PictureWatchSet.clear();
  DebugLogWindowOpen = 0;
  TestPlayFlag = 0;
  ClearRecordedCalls();
  return 0;
}
