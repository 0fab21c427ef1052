// Whole save files, plain or scrambled, loaded into the running fixture game
// as the load command does: the live map, screen, variables, player and
// pictures are replaced from the file, then two frames run on what was
// loaded. A damaged save may end the program (its own error path), never
// crash it, and no frame may run past the runaway guard.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "fuzz/InterpreterFuzzSupport.h"
#include "game/data/DataFile.h"
#include "game/data/SaveDataStore.h"
#include "tests/doubles/CallLog.h"

namespace {

struct ProgramEnd : std::runtime_error {
  ProgramEnd() : std::runtime_error("end") {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InterpreterHarness& harness = FuzzHarness("live-save-fuzz");
  SetDataFileExitHook([](int) { throw ProgramEnd(); });
  ResetFuzzGameState();
  const std::string name = "fuzz.sav";
  const std::string path = GameFolder + name;
  WriteFuzzFile(path, data, size);
  gSaveStore = SaveDataStore();
  bool read = false;
  try {
    read = gSaveStore.ReadSaveFile(0, true, false, name);
  } catch (const ProgramEnd&) {
    read = false;
  }
  Check(gSaveDataCursor.buffer.empty());
  Check(!gSaveStore.busy);
  if (read) {
    try {
      RunFuzzFrames(harness);
    } catch (const ProgramEnd&) {
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(GameFolder)) {
    if (entry.path().filename().string().rfind("fuzz.sav", 0) == 0) std::filesystem::remove(entry.path());
  }
  gSaveStore = SaveDataStore();
  ClearRecordedCalls();
  harness.graphics.ClearLines();
  return 0;
}
