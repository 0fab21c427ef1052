/*
 * System metrics and parameters, answered from the display list or from atomics kept here. Screen
 * sizes use the first display QueryDisplays reports, and the virtual screen is the union of all of
 * them. Both fall back to 640 x 480 when none is reported. Settings the platform cannot carry out
 * are kept in the atomics, and some calls are only counted. The test functions read and set these
 * values.
 */
#include "platform/user/Desktop.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>

#include "platform/GdiTypes.h"
#include "platform/Handles.h"
#include "platform/UserTypes.h"
#include "platform/user/Displays.h"
#include "platform/user/VideoSystem.h"
#include "platform/user/WindowRecord.h"

namespace platform {
namespace {

std::atomic<bool> gScreenSaverAllowed{true};
// Returned by SPI_GETFOREGROUNDLOCKTIMEOUT until a SPI_SETFOREGROUNDLOCKTIMEOUT changes it.
std::atomic<DWORD> gForegroundLockTimeout{200000};
std::atomic<BOOL> gImeEnabled{TRUE};
std::atomic<int> gDwmCalls{0};
std::atomic<int> gDragCalls{0};
std::atomic<int> gScreenWidthForTest{0};
std::atomic<int> gScreenHeightForTest{0};

// Both sides must be positive; a size with one zero side leaves the display's answer in place.
bool ScreenSizeOverridden() { return gScreenWidthForTest > 0 && gScreenHeightForTest > 0; }

// The first display counts as primary; usable picks its work area instead of its full bounds.
RECT PrimaryBounds(bool usable) {
  const std::vector<DisplayInfo> displays = QueryDisplays();
  if (displays.empty()) return {0, 0, 640, 480};
  return usable ? displays.front().usable : displays.front().bounds;
}

RECT VirtualBounds() {
  const std::vector<DisplayInfo> displays = QueryDisplays();
  if (displays.empty()) return {0, 0, 640, 480};
  // The union starts from the first display's bounds, not from zero, so a screen left of the
  // origin gives a negative left: {-1280, 0, 0, 1024} beside {0, 0, 1920, 1080} gives left -1280
  // and width 3200.
  RECT all = displays.front().bounds;
  for (const DisplayInfo& display : displays) {
    all.left = std::min(all.left, display.bounds.left);
    all.top = std::min(all.top, display.bounds.top);
    all.right = std::max(all.right, display.bounds.right);
    all.bottom = std::max(all.bottom, display.bounds.bottom);
  }
  return all;
}

}  // namespace

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      if (ScreenSizeOverridden()) return gScreenWidthForTest;
      return PrimaryBounds(false).right - PrimaryBounds(false).left;
    case SM_CYSCREEN:
      if (ScreenSizeOverridden()) return gScreenHeightForTest;
      return PrimaryBounds(false).bottom - PrimaryBounds(false).top;
    case SM_CXFULLSCREEN: return PrimaryBounds(true).right - PrimaryBounds(true).left;
    case SM_CYFULLSCREEN: return PrimaryBounds(true).bottom - PrimaryBounds(true).top;
    case SM_XVIRTUALSCREEN: return VirtualBounds().left;
    case SM_YVIRTUALSCREEN: return VirtualBounds().top;
    case SM_CXVIRTUALSCREEN: return VirtualBounds().right - VirtualBounds().left;
    case SM_CYVIRTUALSCREEN: return VirtualBounds().bottom - VirtualBounds().top;
    // Never below 1, even when no display is reported.
    case SM_CMONITORS: return std::max<int>(1, static_cast<int>(QueryDisplays().size()));
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT: return 1;
    case SM_CMOUSEBUTTONS: return 3;
    // Frames, captions and every other index not handled measure 0.
    default: return 0;
  }
}

BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT) {
  switch (action) {
    case SPI_GETSCREENSAVEACTIVE:
      if (data == nullptr) return FALSE;
      *static_cast<BOOL*>(data) = gScreenSaverAllowed ? TRUE : FALSE;
      return TRUE;
    case SPI_SETSCREENSAVEACTIVE:
      // The setting is recorded even when video cannot start; SDL is told only when it can.
      gScreenSaverAllowed = param != 0;
      if (EnsureVideoSystem()) {
        if (param != 0) {
          SDL_EnableScreenSaver();
        } else {
          SDL_DisableScreenSaver();
        }
      }
      return TRUE;
    case SPI_GETWORKAREA:
      if (data == nullptr) return FALSE;
      *static_cast<RECT*>(data) = PrimaryBounds(true);
      return TRUE;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
      if (data == nullptr) return FALSE;
      *static_cast<DWORD*>(data) = gForegroundLockTimeout;
      return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
      // The value travels in the pointer itself.
      gForegroundLockTimeout = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data));
      return TRUE;
    // Any other action fails with ERROR_INVALID_PARAMETER.
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
}

// The exchange returns the previous setting and stores the new one in one atomic step.
BOOL WINNLSEnableIME(HWND, BOOL enable) { return gImeEnabled.exchange(enable != 0 ? TRUE : FALSE); }

void DragAcceptFiles(HWND window, BOOL accept) {
  // Counted even when the window is no longer live.
  ++gDragCalls;
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  if (WindowRecord* record = LiveWindow(window); record != nullptr) {
    // Only the 0x10 bit of the extended style changes; the other bits are kept.
    record->exStyle = accept ? (record->exStyle | 0x10u) : (record->exStyle & ~0x10u);
  }
}

HRESULT DwmEnableComposition(UINT) {
  ++gDwmCalls;
  return S_OK;
}

void SetScreenSizeForTest(int width, int height) {
  gScreenWidthForTest = width;
  gScreenHeightForTest = height;
}

bool IsScreenSaverAllowed() { return gScreenSaverAllowed; }
BOOL LastImeEnableForTest() { return gImeEnabled; }
int DwmEnableCompositionCallCount() { return gDwmCalls; }
int DragAcceptFilesCallCount() { return gDragCalls; }

}  // namespace platform
