// Command lists read from the input bytes as the game's data files hold them,
// run by the main interpreter for two frames in the headless game, with every
// command handler built so far. No frame may run past the runaway guard. The
// common events stay the fixture's, so a list that reserves one does not
// start itself again and again.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "game/data/DataFile.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureList.h"
#include "game/shell/GameRecords.h"
#include "game/shell/SoundManager.h"
#include "platform/MessageBox.h"
#include "tests/support/InterpreterHarness.h"

namespace {

// Enough commands to reach every band; more only slow the run down.
constexpr size_t kMostCommands = 256;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Made once and never destroyed: the process ends with it, after the
// catalogue's per-thread texts that its destructor would need are gone.
InterpreterHarness& Harness() {
  static InterpreterHarness* harness = [] {
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("interpreter-fuzz-" + std::to_string(::getpid()));
    // The folder goes with the process.
    static const struct FolderRemover {
      std::filesystem::path path;
      ~FolderRemover() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    } remover{folder};
    auto* made = new InterpreterHarness(folder.string());
    Check(made->loaded);
    return made;
  }();
  return *harness;
}

std::vector<EventCommand> ReadCommands(const uint8_t* data, size_t size) {
  gDataReadCursor.Load(std::vector<uint8_t>(data, data + size));
  std::vector<EventCommand> commands;
  while (commands.size() < kMostCommands && gDataReadCursor.Remaining() > 0) {
    EventCommand command;
    if (!ReadEventCommand(command)) break;
    commands.push_back(std::move(command));
  }
  gDataReadCursor.Free();
  return commands;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InterpreterHarness& harness = Harness();
  std::vector<EventCommand> commands = ReadCommands(data, size);
  // A fresh game state for every input.
  gSystemState.SceneMode = 1;
  gSystemState.StopFrameFlag = 0;
  gSystemState.nextEvent = -1;
  gSystemState.transitionActive = 0;
  gSystemState.windowFlag = 0;
  gSystemState.transferPending = 0;
  SaveJustLoaded = false;
  DBReadErrorFlag = 0;
  gMapState.parallelCommonEvents.clear();
  for (Game_Event& event : gMapState.events) {
    event.Interpreters.clear();
    event.StartRequested = 0;
    event.Commands.clear();
  }
  gScreenState = ScreenState();
  InitMainInterpreter(gScreenState.mainInterpreter, 1);
  gVariables.ResetVariableStore();
  harness.StartMain(commands);
  for (int frame = 0; frame < 2; ++frame) {
    harness.StepFrame();
    Check(gSystemState.FrameCommandCounter <= kFrameCommandLimit);
  }
  ClearRecordedCalls();
  harness.graphics.ClearLines();
  return 0;
}
