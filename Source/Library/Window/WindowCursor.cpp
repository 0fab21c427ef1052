// Cursor, icon, title, foreground and desktop composition.
#include "Window/WindowCursor.h"

#include "CharCode.h"
#include "CodeString.h"
#include "Graphics/GraphicsScreen.h"
#include "Memory.h"
#include "Window/Input.h"
#include "Window/WindowInternal.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiCompat.h"
#include "Windows/ApiTable.h"

using namespace platform;

namespace {

// Resource number that SetWindowIconResource loads when it is given id 0.
constexpr int kStandardIcon = 32512;
// Cursor rows above this y count as near the top. At exactly 60 neither branch of
// AutoShowMenuInFullScreen acts: it tests y > 60 in one branch and y < 60 in the other.
constexpr int kNearTopPixels = 60;
// Titles up to this many units convert on the stack.
constexpr int kStackTitleUnits = 512;

// Copies a wide title into the record's field: at most 255 units and a
// terminator, never splitting a surrogate pair.
void StoreTitle(const char16_t* text) {
  char16_t* title = WindowSettings.title;
  int length = 0;
  // The source must be terminated or hold at least WindowTextUnits - 1 units. The loop stops at
  // whichever comes first.
  while (length < WindowTextUnits - 1 && text[length] != 0) {
    title[length] = text[length];
    ++length;
  }
  // cut means text remained after the limit. If the last copied unit is then a high surrogate
  // (0xD800–0xDBFF under the 0xFC00 mask), it is dropped, so the title ends one unit short rather
  // than with half a pair.
  const bool cut = text[length] != 0;
  if (cut && length > 0 && (title[length - 1] & 0xFC00) == 0xD800) --length;
  title[length] = 0;
}

}  // namespace

void HideCursorFully() {
  if (gApiTable.ShowCursor == nullptr) return;
  // ShowCursor(FALSE) returns the display count after lowering it, and the cursor is hidden once
  // that count is negative. From a count of 2 this takes three calls, returning 1, 0, then -1.
  while (gApiTable.ShowCursor(FALSE) >= 0) {
  }
}

void ShowCursorFully() {
  if (gApiTable.ShowCursor == nullptr) return;
  // Raises the count until it is zero or more. From -3 this takes three calls, returning -2, -1,
  // then 0.
  while (gApiTable.ShowCursor(TRUE) < 0) {
  }
}

int SetMouseCursorVisible(int flag) {
  EnsureApiTableLoaded();
  WindowSettingsState& settings = WindowSettings;
  // -1 re-reads the stored setting so it can be applied again. Any other value is stored as given.
  const int setting = flag == -1 ? settings.cursorVisible : flag;
  settings.cursorVisible = setting;
  // Only exactly 1 means shown. Flag 2 is stored as 2 but hides the cursor.
  const int want = setting == 1 ? 1 : 0;
  // An explicit flag that matches the last applied state returns before touching the cursor count.
  // -1 always goes on to apply.
  if (flag != -1 && want == settings.cursorShown) return 0;
  // Hiding happens only in scaled full screen or while the cursor is over the client area.
  // Elsewhere the cursor is shown even when the setting asks to hide, so it stays visible over the
  // frame.
  if (want == 0 && (IsScaledFullScreen() || IsCursorInClientArea() == 1)) {
    HideCursorFully();
  } else {
    ShowCursorFully();
  }
  if (settings.mainWindow != nullptr) {
    // Queues WM_SETCURSOR so the main window's cursor handling runs with the new state. It is
    // skipped before the window exists.
    PostMessageCompat(settings.mainWindow, WM_SETCURSOR,
                      reinterpret_cast<WPARAM>(settings.mainWindow), 0);
  }
  // Records the applied state as 0 or 1. The early return above compares against this value.
  settings.cursorShown = want;
  return 0;
}

int GetMouseCursorVisible() { return WindowSettings.cursorVisible; }

int IsCursorInClientArea() {
  EnsureApiTableLoaded();
  POINT cursor{};
  // A failed GetCursorPos counts as outside. The cursor position and clientRect are both screen
  // coordinates.
  if (!CallApi(gApiTable.GetCursorPos, FALSE, &cursor)) return 0;
  const RECT& client = WindowSettings.clientRect;
  // The right and bottom edges are exclusive. The top moves down by the tool-bar height, which is
  // 0 here.
  return cursor.x >= client.left && cursor.x < client.right &&
                 cursor.y >= client.top + GetToolbarAreaHeight() && cursor.y < client.bottom
             ? 1
             : 0;
}

int GetToolbarAreaHeight() { return 0; }

int AutoShowMenuInFullScreen() {
  WindowSettingsState& settings = WindowSettings;
  if (!IsScaledFullScreen()) return 0;
  int x = 0;
  int y = 0;
  GetMouseCursorPos(&x, &y);
  // With a non-zero backend kind, the stored cursor setting is re-applied only once the cursor is
  // more than 60 pixels down. Near the top nothing changes.
  if (GraphicsBackendKind != 0) {
    if (y > kNearTopPixels) SetMouseCursorVisible(settings.cursorVisible);
    return 0;
  }
  // Backend 0 records whether the cursor is near the top, then passes the GDI-drawing flag back
  // through its setter so the setter runs with the new cursorNearTop. The cursor setting is
  // applied afterwards.
  settings.cursorNearTop = y < kNearTopPixels ? 1 : 0;
  SetGdiDrawingAllowed(GetGdiDrawingAllowed());
  SetMouseCursorVisible(settings.cursorVisible);
  return 0;
}

int SetWindowIconResource(int id) {
  EnsureApiTableLoaded();
  WindowSettingsState& settings = WindowSettings;
  settings.iconResource = id;
  if (settings.mainWindow == nullptr) return 0;
  // Only the low 16 bits form the resource number, passed in integer-resource pointer form. For
  // example, id 0x10065 loads resource 0x65.
  const int resource = id != 0 ? (id & 0xFFFF) : kStandardIcon;
  HICON icon = LoadIconCompat(settings.instance,
                              reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(resource)));
  // The pointer-sized form: a 32-bit value cannot hold the icon here.
  CallApi(gApiTable.SetClassLongPtrW, ULONG_PTR{}, settings.mainWindow, GCLP_HICON,
          reinterpret_cast<LONG_PTR>(icon));
  return 0;
}

int SetMainWindowTitle(const char* text) {
  EnsureApiTableLoaded();
  if (text == nullptr) return -1;
  const CharEncoding charCode = GetCurrentCharCode();
  const CharEncoding wideCode = GetCurrentWideCode();
  char16_t stackTitle[kStackTitleUnits];
  char16_t* block = nullptr;
  // When the char code is already the wide code, the text bytes are read as UTF-16 directly, with
  // no conversion buffer.
  const char16_t* wide = reinterpret_cast<const char16_t*>(text);
  if (charCode != wideCode) {
    const int length = CodeStrLen(charCode, text);
    char16_t* buffer = stackTitle;
    size_t bytes = sizeof(stackTitle);
    // Leaves 16 units of headroom over the source length. Up to 496 characters fit the stack
    // buffer. A 600-character title needs 616 units, so 600 * 2 + 32 = 1232 bytes are allocated.
    if (length + 16 > kStackTitleUnits) {
      bytes = static_cast<size_t>(length) * 2 + 32;
      block = static_cast<char16_t*>(TrackedAlloc(bytes, __FILE__, __LINE__));
      if (block == nullptr) return -1;
      buffer = block;
    }
    // Starts the buffer empty, so StoreTitle finds a terminator even if the conversion writes
    // nothing.
    buffer[0] = 0;
    CodeStrConvert(text, -1, charCode, buffer, bytes, wideCode);
    wide = buffer;
  }
  StoreTitle(wide);
  // The title is stored and marked set even without a window. It reaches the window only when one
  // exists.
  WindowSettings.titleSet = 1;
  if (WindowSettings.mainWindow != nullptr) {
    SetWindowTextCompat(WindowSettings.mainWindow, WindowSettings.title);
  }
  TrackedFree(block);
  return 0;
}

int ForceWindowToForeground(HWND window, int topmost) {
  EnsureApiTableLoaded();
  HWND foreground = CallApi(gApiTable.GetForegroundWindow, HWND{});
  const DWORD foregroundThread =
      CallApi(gApiTable.GetWindowThreadProcessId, DWORD{}, foreground, LPDWORD{});
  const DWORD windowThread =
      CallApi(gApiTable.GetWindowThreadProcessId, DWORD{}, window, LPDWORD{});
  // Attaches the window's thread input to the foreground window's thread around
  // SetForegroundWindow, and detaches it after the call.
  CallApi(gApiTable.AttachThreadInput, FALSE, windowThread, foregroundThread, TRUE);
  DWORD timeout = 0;
  // The foreground lock timeout is saved, set to zero for the SetForegroundWindow call, then
  // restored from the saved value.
  SystemParametersInfoCompat(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  SystemParametersInfoCompat(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  CallApi(gApiTable.SetForegroundWindow, FALSE, window);
  SystemParametersInfoCompat(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                             reinterpret_cast<LPVOID>(static_cast<uintptr_t>(timeout)), 0);
  CallApi(gApiTable.AttachThreadInput, FALSE, windowThread, foregroundThread, FALSE);
  // Only 1 makes a window topmost, and that window is always the main window, whichever window was
  // passed.
  if (topmost == 1) {
    CallApi(gApiTable.SetWindowPos, FALSE, WindowSettings.mainWindow, HWND_TOPMOST, 0, 0, 0, 0,
            SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
  }
  return 0;
}

int SetDesktopCompositionEnable(int enable) {
  EnsureApiTableLoaded();
  // compositionOff is the inverse of the request. A repeat of the current state returns before
  // calling DWM. The new state is recorded even when the DwmEnableComposition entry is missing.
  const int off = enable == 0 ? 1 : 0;
  if (WindowSettings.compositionOff == off) return 0;
  if (gApiTable.DwmEnableComposition != nullptr) {
    gApiTable.DwmEnableComposition(static_cast<UINT>(enable));
  }
  WindowSettings.compositionOff = off;
  return 0;
}

int SetDialogWindowForPump(HWND dialog) {
  WindowSettings.dialogWindow = dialog;
  return 0;
}

int ApplyDragFileAcceptance() {
  EnsureApiTableLoaded();
  if (gApiTable.DragAcceptFiles != nullptr) {
    // Always passes FALSE, so dropped files stay refused whatever was set before.
    gApiTable.DragAcceptFiles(WindowSettings.mainWindow, FALSE);
  }
  return 0;
}
