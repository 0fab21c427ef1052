// Whole save files, plain or scrambled, read into a snapshot of the fixture
// game. A save that reads must write and read back the same, or, when the
// disk refuses the write, stay as it was.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/FuzzScratch.h"
#include "fuzz/InterpreterFuzzSupport.h"
#include "game/data/DataFile.h"
#include "game/data/SaveDataStore.h"
#include "game/interpreter/VariableStore.h"
#include "tests/doubles/CallLog.h"

namespace {

struct ProgramEnd : std::runtime_error {
  ProgramEnd() : std::runtime_error("end") {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHarness("save-file-fuzz");
  SetDataFileExitHook([](int) { throw ProgramEnd(); });
  const std::string name = "fuzz.sav";
  const std::string path = GameFolder + name;
  std::filesystem::remove(path);
  WriteFuzzFile(path, data, size);
  gSaveStore = SaveDataStore();
  bool read = false;
  try {
    read = gSaveStore.ReadSaveFile(0, false, false, name);
  } catch (const ProgramEnd&) {
    read = false;
  }
  Check(gSaveDataCursor.buffer.empty());
  Check(!gSaveStore.busy);
  if (read) {
    // Every common event's last self number, read and written as a script
    // reaches it, whatever length the save gave its list.
    VariableStore& variables = gSaveStore.SnapshotFor(LowerCasePath(path)).variables;
    for (size_t common = 0; common < variables.commonSelfNumbers.size(); ++common) {
      const int32_t last = 15000099 + 100 * static_cast<int32_t>(common);
      variables.SetNumberVariable(last, variables.GetNumberVariable(last, 0, nullptr) + 1, nullptr);
    }
    const std::optional<std::string> before = ReadWholeFile(path);
    if (gSaveStore.WriteSaveFile(kSaveBySaveCommand, path)) {
      // Written back from the snapshot and read again, it holds the same.
      const std::vector<int32_t> block = variables.variableBlocks[0];
      const std::vector<std::vector<int32_t>> selfNumbers = variables.commonSelfNumbers;
      gSaveStore = SaveDataStore();
      Check(gSaveStore.ReadSaveFile(0, false, false, name));
      const VariableStore& reread = gSaveStore.SnapshotFor(LowerCasePath(path)).variables;
      Check(reread.variableBlocks[0] == block);
      Check(reread.commonSelfNumbers == selfNumbers);
    } else {
      // A disk that is full, or fills up beside the run, refuses the write:
      // the save is then left as it was, with no temporary file beside it.
      Check(ReadWholeFile(path) == before);
      Check(!std::filesystem::exists(path + ".tmp"));
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(GameFolder)) {
    if (entry.path().filename().string().rfind("fuzz.sav", 0) == 0) std::filesystem::remove(entry.path());
  }
  gSaveStore = SaveDataStore();
  ClearRecordedCalls();
  return 0;
}
