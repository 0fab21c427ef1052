#include "Windows/MessagePump.h"

#include "LibraryNeighbours.h"
#include "Window/CallLock.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiCompat.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "Windows/Thread.h"

using namespace platform;

namespace {

constexpr int kRepaintIntervalMs = 64;
// Once the end sequence has begun, the pump gives the window this many rounds.
constexpr int kRoundsAfterEnd = 10;
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

bool OnMainThread() {
  return gApiTable.GetCurrentThreadId != nullptr &&
         static_cast<int>(gApiTable.GetCurrentThreadId()) == WindowSettings.mainThreadId;
}

bool WindowedOrUnscaled() {
  return WindowSettings.windowed != 0 || LibraryNeighbours.GetFullScreenScalingMode() == 0;
}

void PlatformSleep(DWORD milliseconds) {
  if (gApiTable.Sleep != nullptr) gApiTable.Sleep(milliseconds);
}

// The cursor is held inside the client area once it has entered it.
void ClipCursorToClient() {
  WindowSettingsState& settings = WindowSettings;
  if (settings.cursorClip == 0 || settings.active == 0 || settings.minimized != 0 ||
      settings.cursorClipped != 0 || !WindowedOrUnscaled()) {
    return;
  }
  POINT cursor{};
  if (gApiTable.GetCursorPos == nullptr || !gApiTable.GetCursorPos(&cursor)) return;
  const RECT& client = settings.clientRect;
  if (cursor.x > client.left && cursor.x <= client.right && cursor.y > client.top &&
      cursor.y <= client.bottom) {
    settings.cursorClipped = 1;
    if (gApiTable.ClipCursor != nullptr) {
      reinterpret_cast<BOOL (*)(const RECT*)>(gApiTable.ClipCursor)(&client);
    }
  }
}

void ToggleWindowMode() {
  WindowSettingsState& settings = WindowSettings;
  if (settings.windowModeToggleRequest == 0 || settings.windowModeToggleAllowed == 0 ||
      !OnMainThread()) {
    return;
  }
  settings.windowModeToggleRequest = 0;
  const int windowed =
      settings.windowed == 0 && LibraryNeighbours.GetFullScreenScalingMode() != 0 ? 1 : 0;
  LibraryNeighbours.ChangeWindowMode(windowed);
  if (settings.windowModeChangeCallback != nullptr) {
    settings.windowModeChangeCallback(settings.windowModeChangeData);
  }
}

// The thread's next message, then one posted to the thread alone, then one of
// the main window.
bool TakeMessage(MSG* message) {
  if (PeekMessageCompat(message, nullptr, 0, 0, PM_NOREMOVE) &&
      PeekMessageCompat(message, nullptr, 0, 0, PM_REMOVE)) {
    return true;
  }
  if (PeekMessageCompat(message, kThreadMessagesOnly, 0, 0, PM_REMOVE)) return true;
  return gApiTable.PeekMessageW != nullptr &&
         gApiTable.PeekMessageW(message, WindowSettings.mainWindow, 0, 0, PM_REMOVE);
}

void PassDialogMessage(HWND dialog) {
  MSG message{};
  if (PeekMessageCompat(&message, dialog, 0, 0, PM_REMOVE)) IsDialogMessageCompat(dialog, &message);
}

// The round's messages: the number handled. ended is set when a message came
// after the end had been seen.
int RunMessageLoop(bool* ended) {
  WindowSettingsState& settings = WindowSettings;
  int handled = 0;
  for (;;) {
    MSG message{};
    const bool taken = TakeMessage(&message);
    if (taken) {
      HWND dialog = settings.dialogWindow;
      if (dialog == nullptr || !IsDialogMessageCompat(dialog, &message)) {
        // Taken before the end test: a message dropped after the end still
        // tells whether the application is active.
        if (message.message == WM_ACTIVATEAPP && WindowedOrUnscaled()) {
          settings.active = static_cast<int>(message.wParam & 0xFFFF);
        }
        if (LibraryFrame.quitSeen != 0) {
          *ended = true;
          return handled;
        }
        if (message.message == WM_QUIT) {
          LibraryFrame.quitSeen = 1;
          SetQuitRequested();
        }
        if (TranslateAcceleratorCompat(settings.mainWindow, settings.accelerators, &message) == 0) {
          if (gApiTable.TranslateMessage != nullptr) gApiTable.TranslateMessage(&message);
          DispatchMessageCompat(&message);
        }
      }
      ++handled;
    }
    if (settings.dialogWindow != nullptr) PassDialogMessage(settings.dialogWindow);
    if (!taken) return handled;
  }
}

// Where the machine has a single processor, no sound thread runs these.
void RunSoundUpkeep() {
  LibraryNeighbourTable& calls = LibraryNeighbours;
  if (WindowSettings.logicalProcessors > 1) return;
  calls.ProcessStreamSoundsAndBeeps();
  calls.RefillSoftSoundPlayers();
  calls.ProcessSoundBufferCycles();
  calls.SweepStoppedPlayingSounds();
}

// What an inactive window keeps doing while the game waits for it.
void RunIdleUpkeep() {
  LibraryNeighbourTable& calls = LibraryNeighbours;
  calls.RunTrackedMemoryUpkeep();
  calls.PumpNetworkWindow(1);
  RunSoundUpkeep();
  calls.SweepPlayFinishDeleteSounds();
  calls.Graphics_Hardware_ReleaseIdleTempObjects();
  calls.RunDeferredDeletes(0);
  calls.ServeMainThreadCalls();
  PlatformSleep(1);
}

bool WindowWaits() {
  const WindowSettingsState& settings = WindowSettings;
  return (settings.active == 0 || settings.minimized != 0) && settings.runWhileInactive == 0 &&
         settings.closing == 0 && settings.activationCount == 0;
}

// Message rounds until none is left; an inactive window that must not run
// keeps going round here until it is active again.
void RunRounds() {
  WindowSettingsState& settings = WindowSettings;
  const bool endBegan = settings.endState >= 1 && settings.endState <= 3;
  bool waitedBefore = false;
  int handled = -1;
  for (int round = 0;; ++round) {
    const bool waiting = WindowWaits();
    if (!waiting && (handled == 0 || LibraryFrame.quitSeen != 0)) break;
    if (waiting) {
      if (!waitedBefore) {
        waitedBefore = true;
        settings.waitStartTime = GetTimeMs();
        settings.waitingWhileInactive = 1;
      }
      PlatformSleep(1);
      const int now = GetTimeMs();
      if (settings.repaintPending != 0 && now - settings.repaintStartTime > kRepaintIntervalMs) {
        LibraryNeighbours.RefreshScreenFromBack();
        settings.repaintStartTime = now;
        settings.repaintPending = 0;
      }
    }
    bool ended = false;
    handled = RunMessageLoop(&ended);
    if (ended) break;
    if (waiting) RunIdleUpkeep();
    if (LibraryFrame.quitSeen != 0 || !OnMainThread() ||
        (endBegan && round + 1 >= kRoundsAfterEnd)) {
      break;
    }
  }
  if (waitedBefore) settings.waitingWhileInactive = 0;
}

// Activation changes that arrived while the pump dispatched, oldest first.
void RunQueuedActivations() {
  WindowSettingsState& settings = WindowSettings;
  if (settings.closing != 0) return;
  while (settings.activationCount > 0) {
    const int slot = settings.activationRead;
    settings.activationRead = (slot + 1) % ActivationQueueSize;
    settings.activationCount -= 1;
    LibraryNeighbours.ActivateWindowChange(
        static_cast<WPARAM>(static_cast<unsigned>(settings.activationWParam[slot])),
        settings.activationLParam[slot], settings.activationFromApp[slot], 0);
  }
}

void RunUpkeep() {
  LibraryNeighbourTable& calls = LibraryNeighbours;
  RunSoundUpkeep();
  calls.SweepPlayFinishDeleteSounds();
  calls.Graphics_Hardware_ReleaseIdleTempObjects();
  if (LibraryFrame.quitSeen == 0) {
    calls.RunDeferredDeletes(0);
    calls.ServeMainThreadCalls();
  }
  calls.ProcessMusicHandles();
  calls.UpdateKeyboardStateOnce(0);
  calls.ProcessPadVibrationTimers();
  calls.PumpNetworkWindow(1);
  calls.RunTrackedMemoryUpkeep();
  calls.ReopenWasapiOnDeviceChange();
  // Text input may show a dialog that pumps; that pump must not come back here.
  LibraryFrame.pumpGuard = 1;
  calls.UpdateTextInput();
  LibraryFrame.pumpGuard = 0;
}

}  // namespace

int PumpMessagesUnlocked() {
  if (LibraryFrame.pumpGuard != 0) return 0;
  EnsureApiTableLoaded();
  LibraryFrame.inPump = 1;
  ClipCursorToClient();
  WindowSettingsState& settings = WindowSettings;
  if (settings.mainWindow != nullptr) {
    if (settings.hostWindowMode == 0) {
      ToggleWindowMode();
      RunRounds();
      if (OnMainThread() && settings.menuAutoShowOff == 0) {
        LibraryNeighbours.AutoShowMenuInFullScreen();
      }
    }
    RunQueuedActivations();
    RunUpkeep();
  }
  LibraryFrame.inPump = 0;
  return LibraryFrame.quitSeen != 0 ? -1 : 0;
}

int PumpMessages() {
  EnterLibraryCallLock();
  const int result = PumpMessagesUnlocked();
  LeaveLibraryCallLock();
  return result;
}

int WaitMilliseconds(int milliseconds) {
  // An unsigned deadline of a negative count would never come.
  if (milliseconds <= 0) return 0;
  const uint64_t start = GetPerfCount();
  if (milliseconds > 4) {
    const uint64_t sleepUntil = start + MsToPerfCount(static_cast<uint64_t>(milliseconds - 4));
    while (GetPerfCount() < sleepUntil) {
      if (PumpMessagesUnlocked() != 0) return 0;
      ThreadSleepMs(1);
    }
  }
  const uint64_t deadline = start + MsToPerfCount(static_cast<uint64_t>(milliseconds));
  while (GetPerfCount() < deadline) {
  }
  return 0;
}
