/*
 * Keeps the test-play debug log in a modeless dialog beside the game window. OpenDebugLogWindow
 * creates the dialog from resource 103, places it and empties DebugLogText. AppendDebugLogLine
 * then fills that text and sets DebugLogRefreshPending, and AppendDebugLog copies the last 2000
 * bytes of it into the edit control, cut at a character start of the locale's code page. The
 * dialog procedure destroys the window on WM_CLOSE and saves the whole log to DebugLog.txt from
 * the save button. gDialog is the single dialog handle that all of these share, and the message
 * pump is told of it on open and on close.
 */
#include "game/shell/DebugLogWindow.h"

#include <algorithm>

#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/ShellExecute.h"
#include "platform/user/Dialog.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"

// Set to 1 by the open and to 0 by the close. AppendDebugLog refreshes the edit box only while
// this is exactly 1.
int DebugLogWindowOpen = 0;
bool DebugLogRefreshPending = false;

namespace {

constexpr int kDialogResource = 103;
constexpr int kEditBox = 1001;
constexpr int kSaveButton = 1005;
// The edit box gets only the last this many bytes of the log. Older lines stay in DebugLogText and
// appear only in the saved file.
constexpr size_t kShownBytes = 2000;
constexpr int kColumnPixels = 6;
constexpr int kLastLine = 65535;
constexpr int kMonitorMargin = 200;
constexpr int kWindowGap = 2;

platform::HWND gDialog = nullptr;
platform::HWND gMainWindow = nullptr;

// Code page 932 has two lead-byte ranges. The other double-byte pages handled here count every
// byte from 0x81 through 0xFE as a possible lead.
bool DoubleByteLead(unsigned char byte, int codePage) {
  if (codePage == 932) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  return byte >= 0x81 && byte <= 0xFE;
}

}  // namespace

// Moves `at` forward to the nearest character start. For example, in code page 932 with start 500,
// suppose bytes 497 through 499 are in the lead range and byte 496 is not. Then leads is 3, which
// is odd, so 500 is a trail byte and the result is 501.
size_t CharacterStartFrom(const std::string& text, size_t at, int codePage) {
  if (at >= text.size()) return text.size();
  // In UTF-8 (65001) the loop skips continuation bytes (10xxxxxx) up to the next lead byte.
  if (codePage == 65001) {
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
  }
  // Any other code page is treated as single-byte, so every position is already a start.
  if (codePage != 932 && codePage != 936 && codePage != 949 && codePage != 950) return at;
  // After a byte that cannot lead, a character starts; the lead-range bytes
  // from there pair up, so an odd count leaves `at` on a trail byte.
  size_t leads = 0;
  while (leads < at && DoubleByteLead(static_cast<unsigned char>(text[at - 1 - leads]), codePage)) {
    ++leads;
  }
  return leads % 2 == 1 ? std::min(text.size(), at + 1) : at;
}

// Drops only runs of CR that end at an LF: "a\r\r\nb\rc" becomes "a\nb\rc". Trailing CRs are kept
// by the last append.
std::string DropCarriageReturnsBeforeLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t pendingCrs = 0;
  for (char c : text) {
    if (c == '\r') {
      ++pendingCrs;
      continue;
    }
    if (c != '\n') out.append(pendingCrs, '\r');
    pendingCrs = 0;
    out += c;
  }
  out.append(pendingCrs, '\r');
  return out;
}

void OpenDebugLogWindow() {
  GraphicsPort& port = Graphics();
  // A second opening replaces the window instead of leaving one behind.
  if (gDialog != nullptr) port.DestroyWindow(gDialog);
  gMainWindow = port.GetMainWindowHwnd();
  gDialog = port.CreateDialogParamA(InstanceHandle, kDialogResource, gMainWindow,
                                    &DebugLogDialogProc, 0);
  port.SetDialogWindowForPump(gDialog);
  if (gDialog != nullptr) {
    platform::RECT game{};
    port.GetWindowRect(gMainWindow, &game);
    // The dialog goes just right of the game window, but never more than 200 px left of the
    // monitor's right edge. With game.right 1300 and a monitor right of 1366, x is min(1302, 1166)
    // = 1166.
    const int x = std::min(game.right + kWindowGap, MonitorRect.right - kMonitorMargin);
    port.SetWindowPos(gDialog, nullptr, x, game.top, 0, 0,
                      platform::SWP_NOSIZE | platform::SWP_NOZORDER);
    port.ShowWindow(gDialog, platform::SW_SHOW);
    // Focus goes back to the game window so the game keeps the keyboard.
    port.SetFocus(gMainWindow);
  }
  // Every open starts an empty log, so lines written before it are dropped.
  DebugLogText.clear();
  DebugLogRefreshPending = true;
  DebugLogWindowOpen = 1;
}

void CloseDebugLogWindow() {
  DebugLogWindowOpen = 0;
  if (gDialog == nullptr) return;
  GraphicsPort& port = Graphics();
  platform::HWND dialog = gDialog;
  // The handle is forgotten first: the pump must not serve a destroyed dialog.
  gDialog = nullptr;
  port.SetDialogWindowForPump(nullptr);
  port.DestroyWindow(dialog);
}

void AppendDebugLog() {
  if (gDialog != nullptr && DebugLogWindowOpen == 1) {
    GraphicsPort& port = Graphics();
    platform::HWND edit = port.GetDlgItem(gDialog, kEditBox);
    // WM_SETTEXT resets the edit box's scroll position, so the horizontal position is read first.
    // Afterwards EM_LINESCROLL scrolls column/6 characters right (a position of 60 gives 10) and
    // 65535 lines down, which reaches the end.
    const int column = port.GetScrollPos(edit, platform::SB_HORZ);
    // Redraw stays off while the text is replaced and scrolled, and is turned back on at the end.
    port.SendMessageA(edit, platform::WM_SETREDRAW, 0, 0);
    size_t start = DebugLogText.size() > kShownBytes ? DebugLogText.size() - kShownBytes : 0;
    start = CharacterStartFrom(DebugLogText, start, LocaleCodePage(CurrentLocale()));
    const std::string shown = RestoreBackslashes(std::string_view(DebugLogText).substr(start));
    port.SendMessageA(edit, platform::WM_SETTEXT, 0, reinterpret_cast<platform::LPARAM>(shown.c_str()));
    port.SendMessageA(edit, platform::EM_LINESCROLL, static_cast<platform::WPARAM>(column / kColumnPixels),
                      kLastLine);
    port.SendMessageA(edit, platform::WM_SETREDRAW, 1, 0);
  }
  // Cleared even when the window is closed, so lines pending from that time do not trigger another
  // refresh.
  DebugLogRefreshPending = false;
}

platform::INT_PTR DebugLogDialogProc(platform::HWND, platform::UINT message,
                                     platform::WPARAM wParam, platform::LPARAM) {
  if (message == platform::WM_CLOSE) {
    CloseDebugLogWindow();
  } else if (message == platform::WM_COMMAND && platform::LOWORD(wParam) == kSaveButton) {
    GraphicsPort& port = Graphics();
    // The notice's modal loop must keep running while the dialog has the focus.
    port.SetRunWhileInactiveFlag(1);
    SaveDebugLog();
    port.SetRunWhileInactiveFlag(RunWhileInactiveSetting);
    // The dialog gets the focus first and the game window last, so the game ends up with the
    // keyboard.
    if (gDialog != nullptr) port.SetFocus(gDialog);
    port.SetFocus(gMainWindow);
  }
  // Returns 0 for every message, which leaves the default dialog handling in place.
  return 0;
}

void SaveDebugLog() {
  // The whole log is saved, not just the 2000 shown bytes. Lines end in a bare LF in the text
  // handed to WriteTextFile.
  const std::string text = RestoreBackslashes(DropCarriageReturnsBeforeLineFeeds(DebugLogText));
  WriteTextFile(text.c_str(), "DebugLog.txt");
  // A null verb runs the default action for the file's type.
  platform::ShellExecuteA(gMainWindow, nullptr, "DebugLog.txt", "", nullptr,
                          platform::SW_SHOWNORMAL);
  // The notice goes through ShowErrorWindow. It is therefore also appended to Game_ErrorLog.txt
  // and becomes LastErrorText, and flushSaves true writes queued saves first. It is dropped
  // whenever ErrorWindowTakesReports is false.
  ShowErrorWindow(true, LookupMessage(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "",
                  "");
}
