// Tests of library start-up, shut-down and the message pump: every entry of
// the library's neighbour table swapped for one that appends "name(args)" to
// CallLog and answers a scripted result (0 unless scripted), so the order of
// the calls is observed whether the neighbour is built or not.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "LibraryNeighbours.h"
#include "Windows/System.h"
#include "tests/doubles/CallLog.h"

namespace neighbour_test {

// What a recorded call answers: a fixed value, or a function run on each call
// (after the call was recorded).
inline std::map<std::string, std::function<intptr_t()>>& Scripts() {
  // One map shared by every recorder for the life of the program, so a script set by one test
  // answers until RecordingTable clears it.
  static std::map<std::string, std::function<intptr_t()>> scripts;
  return scripts;
}

// A later script for the same name replaces the earlier one; the name is the bare entry name,
// without arguments.
inline void Script(const std::string& name, std::function<intptr_t()> answer) {
  Scripts()[name] = std::move(answer);
}

// Wraps the fixed value in a function, so both overloads are stored and run the same way.
inline void Script(const std::string& name, intptr_t value) {
  Scripts()[name] = [value] { return value; };
}

template <typename T>
std::string ArgumentText(T value) {
  // Pointers print only as "null" or "ptr", so the log never holds an address; anything else is
  // cast to long long, so true logs "1" and 2.7 would log "2".
  if constexpr (std::is_pointer_v<T>) {
    return value == nullptr ? "null" : "ptr";
  } else {
    return std::to_string(static_cast<long long>(value));
  }
}

template <typename Function>
struct Recorder;

// Specialised on the function-pointer type that decltype gives for a table entry, so Result and
// Arguments always match that entry's signature.
template <typename Result, typename... Arguments>
struct Recorder<Result (*)(Arguments...)> {
  template <typename Name>
  static Result Quiet(Arguments...) {
    if constexpr (!std::is_void_v<Result>) return Result{};
  }

  template <typename Name>
  static Result Call(Arguments... arguments) {
    std::string text = Name::value();
    if constexpr (sizeof...(Arguments) > 0) {
      std::string list;
      ((list += (list.empty() ? "" : ",") + ArgumentText(arguments)), ...);
      text += "(" + list + ")";
    }
    // The call is logged before its script runs, so a script that reads the log already sees this
    // call.
    RecordCall(text);
    // Looked up by bare name, so one script answers every call to the entry whatever its
    // arguments.
    auto script = Scripts().find(Name::value());
    // An entry without a script answers 0.
    const intptr_t answer = script != Scripts().end() ? script->second() : 0;
    if constexpr (std::is_void_v<Result>) {
      return;
    } else if constexpr (std::is_pointer_v<Result>) {
      // A pointer result is the scripted integer reinterpreted, so the default 0 gives null.
      return reinterpret_cast<Result>(answer);
    } else {
      return static_cast<Result>(answer);
    }
  }
};

// Each expansion declares its own local Name struct, which gives every entry a distinct Call or
// Quiet instantiation carrying the stringified member name; the do-while makes the macro a single
// statement.
#define NEIGHBOUR_RECORD(table, member, record)                                            \
  do {                                                                                     \
    struct Name {                                                                          \
      static const char* value() { return #member; }                                       \
    };                                                                                     \
    (table).member = (record) ? &Recorder<decltype((table).member)>::template Call<Name>   \
                              : &Recorder<decltype((table).member)>::template Quiet<Name>; \
  } while (0)

// Every entry recording (or answering 0 and recording nothing); no scripts.
inline LibraryNeighbourTable RecordingTable(bool record = true) {
  // Cleared so that a script left by an earlier test does not answer in this one.
  Scripts().clear();
  // Value-initialised, so any entry the list below leaves out stays null.
  LibraryNeighbourTable table{};
  NEIGHBOUR_RECORD(table, LoadApiTable, record);
  NEIGHBOUR_RECORD(table, InitSineTable, record);
  NEIGHBOUR_RECORD(table, InitDefaultCodes, record);
  NEIGHBOUR_RECORD(table, InitArchiveModule, record);
  NEIGHBOUR_RECORD(table, InstallFileAccessTableWide, record);
  NEIGHBOUR_RECORD(table, SaveStartupDirectory, record);
  NEIGHBOUR_RECORD(table, InitLogFile, record);
  NEIGHBOUR_RECORD(table, GetFullScreenScalingMode, record);
  NEIGHBOUR_RECORD(table, GetScreenColorDepth, record);
  NEIGHBOUR_RECORD(table, GetScreenModeSize, record);
  NEIGHBOUR_RECORD(table, Graphics_Platform_EnumerateDisplays, record);
  NEIGHBOUR_RECORD(table, CountDisplayModes, record);
  NEIGHBOUR_RECORD(table, GetDisplayModeEntry, record);
  NEIGHBOUR_RECORD(table, SetScreenMode, record);
  NEIGHBOUR_RECORD(table, LogSystemInformation, record);
  NEIGHBOUR_RECORD(table, SetDeviceRestoreHandler, record);
  NEIGHBOUR_RECORD(table, StartComLibrary, record);
  NEIGHBOUR_RECORD(table, SetupMainWindow, record);
  NEIGHBOUR_RECORD(table, SetupInputSystem, record);
  NEIGHBOUR_RECORD(table, StartPlatformSoundDecoders, record);
  NEIGHBOUR_RECORD(table, StartSoundSystem, record);
  NEIGHBOUR_RECORD(table, StartBaseImageManager, record);
  NEIGHBOUR_RECORD(table, InitSoftImageHandles, record);
  NEIGHBOUR_RECORD(table, SetupMovieHandleType, record);
  NEIGHBOUR_RECORD(table, Graphics_StartUp, record);
  NEIGHBOUR_RECORD(table, StartTextInputBuffer, record);
  NEIGHBOUR_RECORD(table, ForceWindowToForeground, record);
  NEIGHBOUR_RECORD(table, InitScreenLog, record);
  NEIGHBOUR_RECORD(table, SetDrawTarget, record);
  NEIGHBOUR_RECORD(table, MDL_StartUp, record);
  NEIGHBOUR_RECORD(table, Live2D_StartUp, record);
  NEIGHBOUR_RECORD(table, GetASyncLoadRequestCount, record);
  NEIGHBOUR_RECORD(table, RunDeferredDeletes, record);
  NEIGHBOUR_RECORD(table, ServeMainThreadCalls, record);
  NEIGHBOUR_RECORD(table, ThreadSleepMs, record);
  NEIGHBOUR_RECORD(table, DeleteAllSoftImages, record);
  NEIGHBOUR_RECORD(table, EndScreenLog, record);
  NEIGHBOUR_RECORD(table, ShutdownNetworkLayer, record);
  NEIGHBOUR_RECORD(table, Live2D_ShutDown, record);
  NEIGHBOUR_RECORD(table, StopMusicPlayback, record);
  NEIGHBOUR_RECORD(table, MDL_ShutDown, record);
  NEIGHBOUR_RECORD(table, Graphics_ShutDown, record);
  NEIGHBOUR_RECORD(table, EndBaseImageManager, record);
  NEIGHBOUR_RECORD(table, EndSoftImageHandles, record);
  NEIGHBOUR_RECORD(table, EndMovieHandleType, record);
  NEIGHBOUR_RECORD(table, ShutdownInputSystem, record);
  NEIGHBOUR_RECORD(table, EndTextInputBuffer, record);
  NEIGHBOUR_RECORD(table, ShutdownSoundSystem, record);
  NEIGHBOUR_RECORD(table, EndPlatformSoundDecoders, record);
  NEIGHBOUR_RECORD(table, TeardownMainWindow, record);
  NEIGHBOUR_RECORD(table, EndComLibrary, record);
  NEIGHBOUR_RECORD(table, UnregisterClassCompat, record);
  NEIGHBOUR_RECORD(table, FindWindowCompat, record);
  NEIGHBOUR_RECORD(table, RestoreStartupDirectory, record);
  NEIGHBOUR_RECORD(table, EndArchiveModule, record);
  NEIGHBOUR_RECORD(table, DumpTrackedAllocs, record);
  NEIGHBOUR_RECORD(table, EndLogFile, record);
  NEIGHBOUR_RECORD(table, EndTrackedMemory, record);
  NEIGHBOUR_RECORD(table, UnloadApiTable, record);
  NEIGHBOUR_RECORD(table, ChangeWindowMode, record);
  NEIGHBOUR_RECORD(table, RefreshScreenFromBack, record);
  NEIGHBOUR_RECORD(table, RunTrackedMemoryUpkeep, record);
  NEIGHBOUR_RECORD(table, PumpNetworkWindow, record);
  NEIGHBOUR_RECORD(table, ProcessStreamSoundsAndBeeps, record);
  NEIGHBOUR_RECORD(table, RefillSoftSoundPlayers, record);
  NEIGHBOUR_RECORD(table, ProcessSoundBufferCycles, record);
  NEIGHBOUR_RECORD(table, SweepStoppedPlayingSounds, record);
  NEIGHBOUR_RECORD(table, SweepPlayFinishDeleteSounds, record);
  NEIGHBOUR_RECORD(table, Graphics_Hardware_ReleaseIdleTempObjects, record);
  NEIGHBOUR_RECORD(table, AutoShowMenuInFullScreen, record);
  NEIGHBOUR_RECORD(table, ActivateWindowChange, record);
  NEIGHBOUR_RECORD(table, ProcessMusicHandles, record);
  NEIGHBOUR_RECORD(table, UpdateKeyboardStateOnce, record);
  NEIGHBOUR_RECORD(table, ProcessPadVibrationTimers, record);
  NEIGHBOUR_RECORD(table, ReopenWasapiOnDeviceChange, record);
  NEIGHBOUR_RECORD(table, UpdateTextInput, record);
  return table;
}

// A started library whose parts all answer 0 in silence: only the last step
// of its end is recorded, as "UnloadApiTable", so a test sees that the
// library ended.
inline void UseQuietStartedLibrary() {
  // Every entry is quiet and every script is cleared.
  LibraryNeighbours = RecordingTable(false);
  // Re-wires only this entry so that it records, replacing its quiet recorder.
  NEIGHBOUR_RECORD(LibraryNeighbours, UnloadApiTable, true);
  // The flag is set directly, so none of the start-up entries runs or is logged.
  LibraryFrame.started = 1;
}

// The recorded calls without those given by name or as recorded.
inline std::vector<std::string> CallsWithout(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& call : RecordedCalls()) {
    // find returns npos for a call without arguments, and substr(0, npos) keeps the whole text, so
    // the name is then the call itself.
    const std::string name = call.substr(0, call.find('('));
    bool drop = false;
    // Matching the bare name drops every call to that entry; matching the full text, such as
    // "SetDrawTarget(1)", drops only calls with exactly those arguments.
    for (const std::string& other : names) drop = drop || other == name || other == call;
    if (!drop) kept.push_back(call);
  }
  return kept;
}

}  // namespace neighbour_test
