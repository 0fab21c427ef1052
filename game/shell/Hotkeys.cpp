/*
 * Reacts to the function keys once per call, from the key state the last poll left in gInputState.
 * HandleHotkeys checks each key against its permission byte in the basic data (through
 * HotkeyAllowed) or against test play, then runs the matching action: window size, screen mode,
 * speed, title-bar information, cursor lock, debug windows, reload of edited data, reset to the
 * title and screenshot. The actions leave work for later frames in ResetHistory,
 * TestPlayRefreshPending, GraphicsRestorePending and ReloadPending. A screenshot's notice waits
 * inside its own input loop and may call HandleHotkeys again, so gScreenshotWaiting keeps that
 * inner call from starting a second screenshot.
 */
#include "game/shell/Hotkeys.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "game/data/BasicInfo.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/DebugTools.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameRecords.h"
#include "game/shell/GraphicsRestore.h"
#include "game/shell/HttpTransfer.h"
#include "game/shell/InfoLine.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "game/shell/ListWindows.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/Time.h"
#include "platform/user/Desktop.h"
#include "platform/user/Keys.h"
#include "platform/user/Messages.h"

int32_t ResetHistory = 0;
bool TestPlayRefreshPending = false;
bool GraphicsRestorePending = false;

namespace {

constexpr int kBackScreen = -2;
constexpr int kDefaultFont = -2;
constexpr int kNormalFrameStyle = 7;
constexpr int kBorderlessFrameStyle = 2;
constexpr int kWindowIcon = 100;
// The library's key code of PrintScreen in the key-enable mask.
constexpr size_t kPrintScreenKey = 0xB7;
constexpr int kNoticeFontSize = 10;
constexpr int kScreenshotFontSize = 12;
constexpr int kPngLevel = 6;
constexpr int kNoticeWaitMs = 16;
// Put in the frame command counter, together with scene mode -1, when a pump reports the end of
// the program.
constexpr int32_t kStopFrameCommands = 5000000;

// While a screenshot's notice waits, the hotkeys it runs take no new one: a
// held screenshot key would otherwise nest a wait per poll without end.
bool gScreenshotWaiting = false;

bool TestPlay() { return TestPlayFlag != 0; }
bool Windowed() { return RuntimeSettings.WindowModeFlag > 0; }

// The game screen without the part that does not fill a whole screen pixel.
int ScreenWidthInScale() {
  // The scale is at least 1, so a zero or negative ScreenScale cannot divide by zero; width 643 at
  // scale 2 gives 643 / 2 * 2 = 642.
  const int scale = std::max(RuntimeSettings.ScreenScale, 1);
  return RuntimeSettings.WindowWidth / scale * scale;
}
int ScreenHeightInScale() {
  const int scale = std::max(RuntimeSettings.ScreenScale, 1);
  return RuntimeSettings.WindowHeight / scale * scale;
}

void SendSystemCommand(platform::WPARAM command) {
  GraphicsPort& port = Graphics();
  port.SendMessageW(port.GetMainWindowHwnd(), platform::WM_SYSCOMMAND, command, 0);
}

// The value plus a thousandth first, so that the library sees a change and
// lays the window out again even when the scale was already this value.
void SetScale(double scale) {
  GraphicsPort& port = Graphics();
  port.SetWindowFrameStyle(kNormalFrameStyle);
  port.SetWindowScaleRate(scale + 0.001, -1.0);
  port.SetWindowFrameStyle(kNormalFrameStyle);
  port.SetWindowScaleRate(scale, -1.0);
}

// A window whose top edge went above the screen comes down to its top.
void KeepTopOnScreen() {
  GraphicsPort& port = Graphics();
  int x = 0;
  int y = 0;
  port.GetWindowScreenPos(&x, &y);
  if (y < 0) port.SetWindowScreenPos(x, 0);
}

void ShowCursorAsSet() { Graphics().SetMouseCursorVisible(gScreenState.mouseCursorShown); }

void RestoreToScale(double scale) {
  SendSystemCommand(platform::SC_RESTORE);
  SetScale(scale);
  Graphics().SetWindowIconResource(kWindowIcon);
}

void MaximizeBorderless() {
  Graphics().SetWindowFrameStyle(kBorderlessFrameStyle);
  SendSystemCommand(platform::SC_MAXIMIZE);
}

// F4: x1, x2 ... as far as the screen allows, then a maximised borderless
// window, then x1 again.
void StepWindowSize() {
  GraphicsPort& port = Graphics();
  // In the library's full screen there is no stepping: the scale goes back to 1 and the cursor
  // clip is set again.
  if (!Windowed()) {
    port.SetWindowScaleRate(1.0, -1.0);
    KeepTopOnScreen();
    ClipMouseCursor(gSystemState, -1);
    return;
  }
  const int screenWidth = port.GetSystemMetrics(platform::SM_CXSCREEN);
  const int screenHeight = port.GetSystemMetrics(platform::SM_CYSCREEN);
  // The rate is a double, so a hundredth is added before truncating; 1.999 becomes 2, not 1.
  const int scale = static_cast<int>(port.GetWindowScaleRate(nullptr, nullptr) + 0.01);
  // A maximised window wraps back to x1.
  if (WindowMaximized != 0) {
    RestoreToScale(1.0);
    KeepTopOnScreen();
  } else if (screenWidth >= RuntimeSettings.WindowWidth * (scale + 1.01) &&
             screenHeight >= RuntimeSettings.WindowHeight * (scale + 1.01)) {
    RestoreToScale(scale + 1.0);
    KeepTopOnScreen();
  } else {
    MaximizeBorderless();
  }
  ShowCursorAsSet();
  ClipMouseCursor(gSystemState, -1);
}

// F11: the "full screen" is the maximised borderless window; the library
// stays windowed.
void SwitchScreenMode() {
  GraphicsPort& port = Graphics();
  // Leaving the library's full screen needs every handle created anew, so the draw target is set
  // back first and the graphics are then reloaded.
  if (!Windowed()) {
    port.ChangeWindowMode(1);
    port.SetDrawTarget(kBackScreen);
    ReloadAllGraphics();
    ShowCursorAsSet();
    SetScale(1.0);
    RuntimeSettings.WindowModeFlag = 1;
    port.SetWindowIconResource(kWindowIcon);
  } else if (WindowMaximized != 0) {
    RestoreToScale(1.0);
    RuntimeSettings.WindowModeFlag = 1;
  } else {
    MaximizeBorderless();
    RuntimeSettings.WindowModeFlag = 1;
  }
}

struct NoticeLine {
  std::u16string_view key;
  int y;
};
// Each key is looked up in the message catalog when it is drawn; y is the pixel row of that line,
// all drawn at x 50.
constexpr std::array<NoticeLine, 7> kRefreshNotice = {{
    {u"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）", 150},
    {u"・マップファイル", 168},
    {u"・タイルセット設定", 186},
    {u"・ユーザデータベース・システムデータベース", 204},
    {u"・コモンイベント", 222},
    {u"以上のファイルを最新版に更新しています。", 249},
    {u"※可変データベースは更新されませんのでご注意下さい。", 294},
}};

// F11 in test play: the edited data is read again, with a notice meanwhile.
void RefreshTestPlayData() {
  GraphicsPort& port = Graphics();
  // The screen is dimmed by a black rectangle at blend 180, and the text is drawn at full strength
  // over it.
  port.SetBlendMode(1, 180);
  port.SetDefaultFontSize(kNoticeFontSize);
  port.DrawRectangle(0, 0, ScreenWidthInScale(), ScreenHeightInScale(), 0, 1);
  port.SetBlendMode(1, 255);
  const uint32_t colour = port.MakeColorCode(200, 200, 255);
  for (const NoticeLine& line : kRefreshNotice) {
    port.DrawTextToHandle(50, line.y, LookupMessage(line.key), colour, kDefaultFont, 0, 0);
  }
  // Flipped before the reload so that the notice is on screen while the map data is read again.
  port.FlipScreen();
  gMapState.ReloadMapForTestPlay();
  port.SetDefaultFontSize(gScreenState.fontSize);
  ReloadPending = true;
  TestPlayRefreshPending = true;
}

// F12: back to the title, everything loaded again there.
void ResetToTitle() {
  GraphicsPort& port = Graphics();
  // 1 marks a return to the title by the reset key.
  ResetHistory = 1;
  port.DrawRectangle(0, 0, ScreenWidthInScale(), ScreenHeightInScale(), 0, 1);
  port.FlipScreen();
  // Any running transfer is shut down before the caches and pictures are cleared.
  ShutdownHttpTransfer();
  ClearGraphicCache();
  ClearFontCache();
  ClearPictureList(gPictures, true);
  LoadIconImages();
  gSystemState.SceneMode = 0;
  ReloadPending = true;
}

// After the Windows key left a full screen, the graphics are rebuilt once the
// game is active again.
void RestoreAfterWindowsKey() {
  GraphicsPort& port = Graphics();
  // Rebuilt only once the game is active again and the library is in full screen (WindowModeFlag
  // 0). The flag is checked before it is set below, so a press seen in this call is acted on in a
  // later call at the earliest.
  if (GraphicsRestorePending && port.GetWindowActiveState() != 0 &&
      RuntimeSettings.WindowModeFlag == 0) {
    port.SetWindowScaleRate(1.0, -1.0);
    ReloadAllGraphics();
    ShowCursorAsSet();
    GraphicsRestorePending = false;
  }
  if (gInputState.windowsKeyPressed != 0) GraphicsRestorePending = true;
}

bool ScreenshotWanted() {
  if (Graphics().GetWindowActiveState() == 0 || RuntimeSettings.ScreenShotFlag == 0 ||
      !HotkeyAllowed(kScreenshotKeySlot)) {
    return false;
  }
  if (gInputState.screenshotKey.held != 0) return true;
  // The high bit is set while PrintScreen is down at this moment, whatever the last poll saw; the
  // key must also be enabled in the mask.
  return (platform::GetAsyncKeyState(platform::VK_SNAPSHOT) & 0x8000) != 0 &&
         gInputState.keyEnabled[kPrintScreenKey] != 0;
}

std::string ScreenshotFileName() {
  platform::SYSTEMTIME now{};
  platform::GetLocalTime(&now);
  // The name is exact to the second, so two shots taken in the same second share one name.
  return FormatText("ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", now.wYear, now.wMonth, now.wDay,
                    now.wHour, now.wMinute, now.wSecond);
}

void SaveScreenshot(const std::string& fileName) {
  GraphicsPort& port = Graphics();
  const int width = RuntimeSettings.WindowWidth;
  const int height = RuntimeSettings.WindowHeight;
  // The capture covers the full window size, not the scaled part, and its graph handle is deleted
  // once the PNG is written.
  const int graph = port.CreateDrawableGraph(width, height, 0);
  port.CaptureDrawTargetToGraph(0, 0, width, height, graph, 0);
  port.SaveGraphToPngFile(graph, 0, 0, width, height, fileName, kPngLevel);
  port.DeleteGraphHandle(graph);
}

void DrawScreenshotNotice(const std::string& fileName) {
  GraphicsPort& port = Graphics();
  const int scale = std::max(RuntimeSettings.ScreenScale, 1);
  // The height in game pixels; the band and the text positions are worked in these and then
  // multiplied by the scale.
  const int height = RuntimeSettings.WindowHeight / scale;
  const int font = port.CreateFontToHandle("", kScreenshotFontSize, -1, 0, -1, -1, 0, -1);
  port.SetBlendMode(1, 180);
  // A translucent dark green band from 40% to 60% of the height.
  port.DrawRectangle(0, static_cast<int>(height * 0.4 * scale), ScreenWidthInScale(),
                     static_cast<int>(height * 0.6 * scale), port.MakeColorCode(0, 90, 0), 1);
  port.SetBlendMode(0, 255);
  const int tileSize = gBasicInfo.TileSize();
  int offset = 0;
  // Only a tile size of 16 moves the text up: 10 pixels at scale 1, 20 at scale 2, and nothing at
  // any other scale.
  if (tileSize == 16 && scale == 1) offset = -10;
  if (tileSize == 16 && scale == 2) offset = -20;
  // The centre falls on a whole game pixel: a width of 641 at scale 2 gives 641 / 2 / 2 * 2 = 320.
  const int centre = RuntimeSettings.WindowWidth / scale / 2 * scale;
  const uint32_t white = port.MakeColorCode(255, 255, 255);
  const std::string taken = LookupMessage(u"スクリーンショットを撮影しました");
  port.DrawTextToHandle(centre - port.GetTextWidthToHandle(taken, -1, font, 0) / 2,
                        offset + static_cast<int>(height / 2.1) * scale, taken, white, font, 0, 0);
  port.DrawTextToHandle(centre - port.GetTextWidthToHandle(fileName, -1, font, 0) / 2,
                        offset + static_cast<int>(height / 1.9) * scale, fileName, white, font, 0,
                        0);
  port.DeleteGraphHandle(font);
  port.FlipScreen();
}

// Two pumps; true when the second reports the end of the program, which
// then stops the frame and quits.
bool PumpTwiceEnded() {
  // The first pump's result is not looked at.
  gFrameLoopCalls.pump();
  if (gFrameLoopCalls.pump() == 0) return false;
  gSystemState.FrameCommandCounter = kStopFrameCommands;
  gSystemState.SceneMode = -1;
  return true;
}

// The notice holds the game until it is dismissed.
void WaitForNoticeDismissal() {
  if (PumpTwiceEnded()) return;
  for (;;) {
    PollInput(gInputState);
    const InputState& input = gInputState;
    // F11 or F12 held passes the keys on to HandleHotkeys, and the notice ends. gScreenshotWaiting
    // is still set here, so that call takes no new screenshot.
    if (input.f12.held != 0 || input.f11.held != 0) {
      HandleHotkeys(false);
      return;
    }
    if (input.confirmPressed != 0 || input.escapePressed != 0 || input.mousePressed[0] != 0 ||
        input.mousePressed[1] != 0) {
      // Any dismissal sets InfoLineMode to -11 in test play and to -10 otherwise.
      InfoLineMode = TestPlay() ? -11 : -10;
      return;
    }
    gFrameLoopCalls.wait(kNoticeWaitMs);
    if (PumpTwiceEnded()) return;
  }
}

void TakeScreenshot() {
  // The flag covers the capture, the notice and the wait; each path out of the wait returns here,
  // where it is cleared.
  gScreenshotWaiting = true;
  Graphics().SetMainWindowTitle(LookupMessage(u"スクリーンショット撮影中です、しばらくお待ち下さい"));
  const std::string fileName = ScreenshotFileName();
  SaveScreenshot(fileName);
  DrawScreenshotNotice(fileName);
  WaitForNoticeDismissal();
  gScreenshotWaiting = false;
}

}  // namespace

bool HotkeyAllowed(HotkeyPermissionSlot slot) {
  // A slot past the end of settingBytes counts as forbidden; basic data of 20 bytes forbids slot
  // 22 (F4).
  return static_cast<size_t>(slot) < gBasicInfo.settingBytes.size() &&
         gBasicInfo.SettingByte(slot) != 0;
}

int HandleHotkeys(bool) {
  const InputState& input = gInputState;
  // F2 copies the selected text only when that setting is exactly 1.
  if (input.f2.pressed != 0 && SelectedText_to_ClipBoard_F2 == 1) CopySelectedTextToClipboard();
  if (TestPlay() && input.f3.pressed != 0) {
    if (DebugLogWindowOpen == 0) {
      OpenDebugLogWindow();
    } else {
      CloseDebugLogWindow();
    }
  }
  if (input.f4.pressed != 0 && HotkeyAllowed(kWindowSizeKeySlot)) StepWindowSize();
  if (input.f5.pressed != 0 && HotkeyAllowed(kSpeedKeySlot)) {
    // The speed steps through 0, 1 and 2, then wraps to 0.
    SetSpeedMode((gScreenState.speedMode + 1) % 3);
  }
  // The C++ remainder keeps the sign, so from -10 this gives -9 % 2 = -1, then 0, then 1, 0 and so
  // on.
  if (input.f8.pressed != 0 && HotkeyAllowed(kInfoKeySlot)) InfoLineMode = (InfoLineMode + 1) % 2;
  if (TestPlay() && input.f7.pressed != 0) ShowPictureListWindow();
  if (input.f9.pressed != 0 && gSystemState.cursorLockAllowed != 0) {
    ClipMouseCursor(gSystemState, 1 - gSystemState.cursorLock);
    InfoLineMode = -10;
  }
  // In test play F9 also opens the variable list, after any cursor-lock toggle above.
  if (TestPlay() && input.f9.pressed != 0) ShowVariableListWindow(true);
  const bool shift = input.shiftHeld != 0;
  // In test play Shift+F11 switches the screen mode with no permission check, and F11 alone
  // reloads the data below. Outside test play F11 needs its permission slot.
  if (input.f11.pressed != 0 &&
      (TestPlay() ? shift : HotkeyAllowed(kScreenModeKeySlot))) {
    SwitchScreenMode();
  }
  if (TestPlay() && input.f11.pressed != 0 && !shift) RefreshTestPlayData();
  if (input.f12.pressed != 0 && RuntimeSettings.F12_Reset != 0 && HotkeyAllowed(kResetKeySlot)) {
    ResetToTitle();
  }
  // Runs every call, key or not, so that a pending rebuild can happen once the game is active
  // again.
  RestoreAfterWindowsKey();
  if (!gScreenshotWaiting && ScreenshotWanted()) TakeScreenshot();
  // The result is always -1.
  return -1;
}
