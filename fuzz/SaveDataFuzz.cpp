// Save bytes read through the save-data cursor: first as the replay records a
// save may end with (then played back), then as a run of items of every kind
// and width, each picked by the byte before it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/data/SaveDataCursor.h"
#include "game/shell/Replay.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/CallLog.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckPosition(const SaveDataCursor& cursor) {
  Check(cursor.position >= 0 && cursor.position <= cursor.size);
}

void ReadReplay(const std::vector<uint8_t>& bytes) {
  SaveDataCursor cursor;
  cursor.BeginRead(bytes);
  ReplayRecorder recorder;
  bool read = LoadReplayRecords(recorder, cursor);
  CheckPosition(cursor);
  Check(read != cursor.overflow);
  Check(recorder.kinds.size() == recorder.values.size());
  Check(recorder.kinds.size() <= bytes.size() / 2 + 1);
  // Whatever was read plays back to its end without reading past it.
  gReplay = std::move(recorder);
  ReplayFinished = false;
  bool flags[8];
  for (int frame = 0; frame < 2000 && !ReplayFinished; ++frame) {
    PlayReplayFrame(flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], flags[6],
                    flags[7]);
  }
  ClearRecordedCalls();
}

void ReadItems(const std::vector<uint8_t>& bytes) {
  SaveDataCursor cursor;
  cursor.BeginRead(bytes);
  uint8_t pick = 0;
  while (cursor.ReadByte(pick)) {
    int32_t before = cursor.position;
    bool read = false;
    switch (pick % 7) {
      case 0: {
        int16_t value = 1;
        read = cursor.ReadInt16(value);
        Check(read || value == 0);
        break;
      }
      case 1: {
        int32_t value = 1;
        read = cursor.ReadInt32(value);
        Check(read || value == 0);
        break;
      }
      case 2: {
        std::vector<uint8_t> run(pick / 7, 0xAA);
        read = cursor.ReadBytes(run.data(), run.size());
        for (uint8_t byte : run) Check(read || byte == 0);
        break;
      }
      default: {
        static constexpr int kWidths[] = {1, 2, 4, 4};
        std::string text = "x";
        read = cursor.ReadString(text, kWidths[pick % 7 - 3]);
        Check(read || text.empty());
        Check(!read || text.size() < static_cast<size_t>(cursor.lastItemWidth) + 1);
        break;
      }
    }
    CheckPosition(cursor);
    Check(read ? cursor.position >= before : cursor.position == before && cursor.overflow);
  }
  Check(cursor.overflow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  ReadReplay(bytes);
  ReadItems(bytes);
  return 0;
}
