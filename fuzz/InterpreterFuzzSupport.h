// Shared by the interpreter's fuzz targets: the headless game made once, the
// command lists read from the input bytes as the game's data files hold
// them, and a fresh game state for every input.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "game/data/DataFile.h"
#include "game/shell/ErrorWindow.h"
#include "game/shell/HttpTransfer.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/MessageBox.h"
#include "platform/Handles.h"
#include "platform/Threads.h"
#include "tests/support/HttpTransferReset.h"
#include "tests/support/InterpreterHarness.h"

// Enough commands to reach every band; more only slow the run down.
constexpr size_t kMostFuzzCommands = 256;

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// The error window's player during a fuzz run dismisses the first reports of
// an input and then closes the program, as a player would: a list that fails
// on every command of a runaway frame would otherwise report millions of
// times, each written to the logs.
constexpr int kMostFuzzReports = 64;
inline int fuzzReportsShown = 0;
inline constexpr ErrorWindowDisplay kFuzzPlayer{
    [](const ErrorReport&) { ++fuzzReportsShown; },
    [] { return fuzzReportsShown < kMostFuzzReports; },
};

// Made once and never destroyed: the process ends with it, after the
// catalogue's per-thread texts that its destructor would need are gone.
inline InterpreterHarness& FuzzHarness(const char* name) {
  static InterpreterHarness* harness = [name] {
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         (std::string(name) + "-" + std::to_string(::getpid()));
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
    // The string command writes and lists files below the game folder: the
    // scratch folder, never the folder the fuzzer was started from.
    GameFolder = folder.string() + "/";
    return made;
  }();
  return *harness;
}

// Numbers one picture show may cover. A show over 10,000 numbers or more is
// reported and then made in full, as games expect: thousands of slots that
// cost seconds and a gigabyte and reach no more code than a few do.
constexpr int64_t kMostFuzzPictures = 64;

// Narrows a picture show over a range (code 150, operation 0, range flag)
// to at most kMostFuzzPictures numbers. An end read from a variable, or any
// end after a start read from one, becomes the start itself.
inline void NarrowPictureShow(EventCommand& command) {
  constexpr int32_t kFirstVariable = 1000000;
  constexpr size_t kRangeEnd = 15;
  std::vector<int32_t>& arguments = command.arguments;
  if (command.Code() != 150 || arguments.size() <= kRangeEnd) return;
  const int32_t flags = arguments[1];
  if ((flags & 0xF) != 0 || ((flags >> 24) & 1) == 0) return;
  const int32_t start = arguments[2];
  int32_t& end = arguments[kRangeEnd];
  if (start >= kFirstVariable || end >= kFirstVariable) {
    end = start;
    return;
  }
  end = static_cast<int32_t>(std::clamp<int64_t>(end, int64_t{start} - (kMostFuzzPictures - 1),
                                                 int64_t{start} + (kMostFuzzPictures - 1)));
}

inline std::vector<EventCommand> ReadFuzzCommands(const uint8_t* data, size_t size) {
  gDataReadCursor.Load(std::vector<uint8_t>(data, data + size));
  std::vector<EventCommand> commands;
  while (commands.size() < kMostFuzzCommands && gDataReadCursor.Remaining() > 0) {
    EventCommand command;
    if (!ReadEventCommand(command)) break;
    // The restart operation ends the process and starts this program anew.
    if (command.Code() == 10001 && command.ArgumentAt(1) == 14) continue;
    NarrowPictureShow(command);
    commands.push_back(std::move(command));
  }
  gDataReadCursor.Free();
  return commands;
}

inline void ResetFuzzGameState() {
  // Downloads go to a proxy on a closed local port: fuzzing stays offline,
  // and no transfer outlives its input.
  EndHttpTransfers();
  gErrorWindowDisplay = kFuzzPlayer;
  fuzzReportsShown = 0;
  Proxy = "127.0.0.1";
  ProxyPort = "9";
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
}

// Two frames, or fewer when the program closes; none may run past the
// runaway guard.
inline void RunFuzzFrames(InterpreterHarness& harness) {
  for (int frame = 0; frame < 2; ++frame) {
    harness.StepFrame();
    // A closed program ends the run: its quit stopped the frame at the guard.
    if (gSystemState.SceneMode == -1) break;
    Check(gSystemState.FrameCommandCounter <= kFrameCommandLimit);
  }
  ClearRecordedCalls();
  harness.graphics.ClearLines();
}
