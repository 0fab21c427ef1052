// Code that pumps messages while it waits, tested over the real message pump
// with its upkeep quiet: the upkeep entries of the library's neighbour table
// do nothing, and the last of them (the text-input upkeep, which every pump
// with a window reaches) counts the pump and runs the test's hook. A hook that
// answers nonzero makes the pump see the end, so this pump and every later one
// report it. Without a main window the pump has nothing to reach, so a suite
// without one pumps as a host program's library does, beside a window that is
// not its own.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "LibraryNeighbours.h"
#include "Window/WindowSettings.h"
#include "Windows/System.h"

namespace pump_test {

struct HookState {
  std::mutex lock;
  std::function<int()> hook;
  std::atomic<int> calls{0};
  std::atomic<int> idleRounds{0};
  std::function<void()> idleHook;
};

inline HookState& Hook() {
  static HookState state;
  return state;
}

inline int Quiet() { return 0; }
inline int QuietFlag(int) { return 0; }
inline int QuietActivation(platform::WPARAM, platform::LPARAM, int, int) { return 0; }

inline int RunHook() {
  Hook().calls += 1;
  std::function<int()> hook;
  {
    std::lock_guard<std::mutex> hold(Hook().lock);
    hook = Hook().hook;
  }
  if (hook && hook() != 0) LibraryFrame.quitSeen = 1;
  return 0;
}

// Runs in every round of a window that waits while inactive (the same entry
// also runs at the pump's end, where the window no longer waits).
inline int RunIdleHook() {
  const WindowSettingsState& settings = WindowSettings;
  if ((settings.active != 0 && settings.minimized == 0) || settings.runWhileInactive != 0) return 0;
  Hook().idleRounds += 1;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> hold(Hook().lock);
    hook = Hook().idleHook;
  }
  if (hook) hook();
  return 0;
}

// No hooks, nothing counted, no end seen.
inline void ResetHook() {
  {
    std::lock_guard<std::mutex> hold(Hook().lock);
    Hook().hook = nullptr;
    Hook().idleHook = nullptr;
  }
  Hook().calls = 0;
  Hook().idleRounds = 0;
  LibraryFrame.quitSeen = 0;
}

// The real pump with quiet upkeep and no hook; activation changes still run.
inline void UseHookedPump() {
  ResetHook();
  LibraryFrame.inPump = 0;
  LibraryFrame.pumpGuard = 0;
  LibraryNeighbourTable table = DefaultLibraryNeighbours();
  table.RunTrackedMemoryUpkeep = &RunIdleHook;
  table.PumpNetworkWindow = &QuietFlag;
  table.ProcessStreamSoundsAndBeeps = &Quiet;
  table.RefillSoftSoundPlayers = &Quiet;
  table.ProcessSoundBufferCycles = &Quiet;
  table.SweepStoppedPlayingSounds = &Quiet;
  table.SweepPlayFinishDeleteSounds = &Quiet;
  table.Graphics_Hardware_ReleaseIdleTempObjects = &Quiet;
  table.RunDeferredDeletes = &QuietFlag;
  table.ServeMainThreadCalls = &Quiet;
  table.AutoShowMenuInFullScreen = &Quiet;
  table.ProcessMusicHandles = &Quiet;
  table.UpdateKeyboardStateOnce = &QuietFlag;
  table.ProcessPadVibrationTimers = &Quiet;
  table.ReopenWasapiOnDeviceChange = &Quiet;
  table.UpdateTextInput = &RunHook;
  LibraryNeighbours = table;
}

// As UseHookedPump, for a suite without a main window of its own.
inline void UseHookedPumpBesideHostWindow() {
  UseHookedPump();
  static int hostWindow;
  WindowSettings.mainWindow = reinterpret_cast<platform::HWND>(&hostWindow);
  WindowSettings.hostWindowMode = 1;
  // The host's window is active: nothing waits for it.
  WindowSettings.active = 1;
}

// Back to the real table, no host window and no end seen.
inline void RestorePump() {
  LibraryNeighbours = DefaultLibraryNeighbours();
  if (WindowSettings.hostWindowMode != 0) {
    WindowSettings.mainWindow = nullptr;
    WindowSettings.hostWindowMode = 0;
    WindowSettings.active = 0;
  }
  ResetHook();
}

// Runs at the end of every pump; nonzero makes the pump see the end.
inline void SetPumpHook(std::function<int()> hook) {
  std::lock_guard<std::mutex> hold(Hook().lock);
  Hook().hook = std::move(hook);
}

// Runs in every round of an inactive window's wait, before its 1 ms sleep.
inline void SetIdleHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(Hook().lock);
  Hook().idleHook = std::move(hook);
}

inline int PumpCount() { return Hook().calls.load(); }
inline int IdleRounds() { return Hook().idleRounds.load(); }

}  // namespace pump_test
