/*
 * Keeps the pump double's hook, call count and WM_QUIT flag in one function-local State behind a
 * mutex, so a test can set, read and reset them from another thread. Each pump changes the count
 * under the lock but drains and dispatches messages outside it.
 */
#include "PumpDouble.h"

#include <mutex>

#include "Window/WindowProc.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiCompat.h"
#include "Windows/ApiTable.h"
#include "Windows/MessagePump.h"
#include "Windows/System.h"
#include "platform/UserTypes.h"

namespace {

struct State {
  std::mutex lock;
  std::function<int()> hook;
  int calls = 0;
  bool quitSeen = false;
};

State& Double() {
  static State state;
  return state;
}

}  // namespace

void SetPumpMessagesHook(std::function<int()> hook) {
  std::lock_guard<std::mutex> hold(Double().lock);
  Double().hook = std::move(hook);
}

int PumpMessagesCallCount() {
  std::lock_guard<std::mutex> hold(Double().lock);
  return Double().calls;
}

void ResetPumpMessagesDouble() {
  std::lock_guard<std::mutex> hold(Double().lock);
  Double().hook = nullptr;
  Double().calls = 0;
  Double().quitSeen = false;
}

// Copies the hook under the lock and calls it only after the lock is released, so a hook may call
// SetPumpMessagesHook or PumpMessagesCallCount without locking the non-recursive mutex twice.
int PumpMessagesUnlocked() {
  std::function<int()> hook;
  {
    std::lock_guard<std::mutex> hold(Double().lock);
    Double().calls += 1;
    hook = Double().hook;
  }
  WindowSettings.queueActivations = 1;
  platform::MSG message{};
  while (PeekMessageCompat(&message, nullptr, 0, 0, platform::PM_REMOVE) != 0) {
    // WM_QUIT stops the drain at once, leaving any later messages queued for the next call.
    if (message.message == platform::WM_QUIT) {
      std::lock_guard<std::mutex> hold(Double().lock);
      Double().quitSeen = true;
      SetQuitRequested();
      break;
    }
    platform::HWND dialog = WindowSettings.dialogWindow;
    if (dialog != nullptr && IsDialogMessageCompat(dialog, &message) != 0) continue;
    if (gApiTable.TranslateMessage != nullptr) gApiTable.TranslateMessage(&message);
    DispatchMessageCompat(&message);
  }
  WindowSettings.queueActivations = 0;
  RunQueuedActivationChanges();
  int result = hook ? hook() : 0;
  std::lock_guard<std::mutex> hold(Double().lock);
  // Returns -1 when any call since the last reset saw WM_QUIT or this call's hook answered
  // nonzero, else 0.
  return Double().quitSeen || result != 0 ? -1 : 0;
}
