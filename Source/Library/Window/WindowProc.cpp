// The main window's procedure and the activation changes.
#include "Window/WindowProc.h"

#include <algorithm>

#include "Direct3D11/D3D11Screen.h"
#include "Graphics/GraphRestore.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/MaskLayer.h"
#include "Log.h"
#include "Memory.h"
#include "Sound/SoundActivation.h"
#include "Window/Input.h"
#include "Window/InputDevices.h"
#include "Window/Network.h"
#include "Window/TextInput.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowInternal.h"
#include "Window/WindowMode.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiCompat.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "platform/user/Keys.h"

using namespace platform;

namespace {

// Compared with OsVersionCode(). From kWindows10 on, the repeat filter and the IME checks on key
// and character input apply. From kVista on, or with backend kind 0, deactivating a scaled full
// screen also restores the display mode and minimises the window.
constexpr int kWindows10 = 268;
constexpr int kVista = 264;
// Equal codes this close are taken once. For example, the same code accepted at 1000 ms is dropped
// at 1040 ms (40 <= 40) but kept at 1041 ms. A dropped repeat leaves the stored time alone, so the
// window is measured from the last accepted one.
constexpr int kRepeatFilterMs = 40;
// A partial WM_PAINT starts a pending repaint, and only a later partial paint more than this many
// ms after that start refreshes the screen. Partial paints inside the interval do nothing.
constexpr int kRepaintIntervalMs = 64;
// Neither client side may shrink below this during a drag. With a 640x480 screen image, height
// becomes 16 and width 640*16/480 = 21.
constexpr int kMinimumClientSide = 16;
// Up to this many touch inputs are read into a stack array; a larger count is read into a
// TrackedAlloc block instead.
constexpr int kTouchStackInputs = 16;
// Values compared with GetDrawTarget(): paints refresh the window only for kBackScreen, and moves
// re-place the mask layer only for kFrontScreen.
constexpr int kBackScreen = -2;
constexpr int kFrontScreen = -4;
// Changes only the z-order: size, position, redraw and activation stay as they are.
constexpr UINT kTopmostFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_NOACTIVATE;

// Editing keys of text input: virtual key to the control code the ring takes.
struct NavigationKey {
  WPARAM virtualKey;
  char16_t code;
};
// Except 16, every control code in this table is also in IsDroppedControl's list, so those codes
// reach the input ring only through WM_KEYDOWN here and never as typed characters.
constexpr NavigationKey kNavigationKeys[] = {
    {VK_DELETE, 16}, {VK_LEFT, 29}, {VK_RIGHT, 28}, {VK_UP, 30}, {VK_DOWN, 31},
    {VK_HOME, 26},   {VK_END, 25},  {VK_PRIOR, 23}, {VK_NEXT, 21},
};

// Control characters that typing never enters.
bool IsDroppedControl(WPARAM character) {
  switch (character) {
    case 0: case 2: case 4: case 5: case 6: case 7: case 11: case 12: case 14: case 15:
    case 17: case 18: case 19: case 20: case 21: case 23: case 25: case 26:
    case 28: case 29: case 30: case 31:
      return true;
    default:
      return false;
  }
}

// A repeat of the last accepted character within the filter's time, on
// systems whose input method sends characters twice.
bool IsFilteredRepeat(int code, int now) {
  // Only on kWindows10 or later. lastCharTime and lastCharCode are shared by key-down navigation
  // codes and typed characters, so a navigation code and an equal typed code filter each other.
  const WindowSettingsState& settings = WindowSettings;
  return OsVersionCode() >= kWindows10 && code == settings.lastCharCode &&
         now - settings.lastCharTime <= kRepeatFilterMs;
}

void NoteAcceptedChar(int code, int now) {
  WindowSettings.lastCharTime = now;
  WindowSettings.lastCharCode = code;
}

void HandleKeyDown(WPARAM key) {
  // A key pressed while the ring is full is lost rather than queued.
  if (IsInputCharRingFull() != 0) return;
  // While an IME composition is open, navigation keys belong to the composition and are not
  // stocked.
  if (OsVersionCode() >= kWindows10 && IsImeComposing() != 0) return;
  for (const NavigationKey& navigation : kNavigationKeys) {
    if (navigation.virtualKey != key) continue;
    const int now = GetTimeMs();
    if (IsFilteredRepeat(navigation.code, now)) return;
    NoteAcceptedChar(navigation.code, now);
    StockInputChar(navigation.code);
    return;
  }
}

void HandleChar(WPARAM character) {
  // With the IME open, only characters up to 32 (controls and space) come through here; other text
  // is left to the IME message handling.
  if (OsVersionCode() >= kWindows10) {
    if (IsImeComposing() != 0) return;
    if (IsImeOpen() != 0 && character > 32) return;
  }
  const int now = GetTimeMs();
  if (IsFilteredRepeat(static_cast<int>(character), now)) return;
  // Recorded before the control-code check, so a dropped control still becomes the last character
  // and resets the repeat filter.
  NoteAcceptedChar(static_cast<int>(character), now);
  if (IsDroppedControl(character)) return;
  // A line feed is stocked as a carriage return, so both Enter forms give code 13.
  if (character == 10) character = 13;
  StockInputChar(static_cast<char16_t>(character));
}

void CursorRule() {
  const WindowSettingsState& settings = WindowSettings;
  // The cursor is hidden only when the setting says hide, and either the program is full screen or
  // the cursor is over the client area. Otherwise it is shown, so it stays visible over the frame
  // of a window.
  if (settings.cursorShown == 0 && (settings.windowed == 0 || IsCursorInClientArea() == 1)) {
    // A null cursor keeps the class cursor from being drawn again after the system's WM_SETCURSOR
    // handling.
    CallApi(gApiTable.SetCursor, HCURSOR{}, nullptr);
    HideCursorFully();
  } else {
    ShowCursorFully();
  }
}

void RequestClose() {
  WindowSettingsState& settings = WindowSettings;
  // The closing flag makes repeated requests, for example several display changes, post WM_CLOSE
  // only once.
  if (settings.closing != 0) return;
  settings.closing = 1;
  PostMessageCompat(settings.mainWindow, WM_CLOSE, 0, 0);
}

void ProcessWindowMove(LPARAM position) {
  WindowSettingsState& settings = WindowSettings;
  RECT client{};
  CallApi(gApiTable.GetClientRect, FALSE, settings.mainWindow, &client);
  // WM_MOVE's lParam holds the client area's top-left in screen coordinates; the client size comes
  // from GetClientRect to complete clientRect.
  const int left = GET_X_LPARAM(position);
  const int top = GET_Y_LPARAM(position);
  settings.clientRect = {left, top, left + RectWidth(client), top + RectHeight(client)};
  // The mask layer follows the window when drawing goes to the front screen.
  if (GetDrawTarget() == kFrontScreen) {
    const int active = IsMaskLayerActive();
    // Turning the layer off and then back to its earlier state rebuilds it at the new client
    // position without changing whether it is on.
    SetMaskLayerEnabled(0);
    SetMaskLayerEnabled(active);
  }
}

void ProcessWindowPaint(HDC dc, const RECT& area) {
  WindowSettingsState& settings = WindowSettings;
  settings.paintSeen = 1;
  // Before start-up no screen image exists, so the area is filled with the background colour when
  // one is set, else with the stock black brush.
  if (LibraryFrame.started == 0) {
    int red = 0;
    int green = 0;
    int blue = 0;
    if (GetBackgroundColor(&red, &green, &blue) != 0) {
      HBRUSH brush = CallApi(gApiTable.CreateSolidBrush, HBRUSH{},
                             RGB(static_cast<BYTE>(red), static_cast<BYTE>(green),
                                 static_cast<BYTE>(blue)));
      CallApi(gApiTable.FillRect, 0, dc, &area, brush);
      CallApi(gApiTable.DeleteObject, FALSE, brush);
    } else {
      CallApi(gApiTable.FillRect, 0, dc, &area,
              CallApi(gApiTable.GetStockObject, HGDIOBJ{}, BLACK_BRUSH));
    }
    return;
  }
  if (GetDrawTarget() != kBackScreen) return;
  // The vertical-blank wait is switched off for the refresh and then set back to its previous
  // value, so a paint never blocks on the display.
  const int previousWait = Graphics_Screen_SetVBlankWaitOff(1);
  RECT client{};
  CallApi(gApiTable.GetClientRect, FALSE, settings.mainWindow, &client);
  // A paint covering the whole client rectangle refreshes at once. Smaller, repeated paints such
  // as those during a drag are throttled through repaintPending and kRepaintIntervalMs.
  const bool whole = area.left == client.left && area.top == client.top &&
                     area.right == client.right && area.bottom == client.bottom;
  const int now = GetTimeMs();
  if (whole) {
    RefreshScreenFromBack();
  } else if (settings.repaintPending == 0) {
    settings.repaintPending = 1;
    settings.repaintStartTime = now;
  } else if (now - settings.repaintStartTime > kRepaintIntervalMs) {
    RefreshScreenFromBack();
    settings.repaintPending = 0;
    settings.repaintStartTime = now;
  }
  Graphics_Screen_SetVBlankWaitOff(previousWait);
}

void HandleSize(WPARAM kind) {
  WindowSettingsState& settings = WindowSettings;
  HWND window = settings.mainWindow;
  // windowRect is refreshed first so ProcessWindowResize and the maximised bookkeeping below see
  // the rectangle after the change.
  CallApi(gApiTable.GetWindowRect, FALSE, window, &settings.windowRect);
  const bool wasMinimized = settings.minimized != 0;
  const bool wasMaximized = settings.maximizedState != 0;
  settings.minimized = kind == SIZE_MINIMIZED ? 1 : 0;
  // Any size change other than maximising clears maximizedState. Minimising sets minimized, and
  // every other kind clears it.
  if (kind != SIZE_MAXIMIZED) settings.maximizedState = 0;
  if (kind == SIZE_MAXIMIZED) {
    // Runs only when entering maximised from the normal state; a repeated WM_SIZE while already
    // maximised, or restoring from minimised, keeps the saved rectangles.
    if (!wasMaximized && !wasMinimized) {
      const RECT previousClient = settings.maximizedClientRect;
      const RECT previous = settings.maximizedWindowRect;
      const RECT applied = settings.maximizedAppliedRect;
      CallApi(gApiTable.GetClientRect, FALSE, window, &settings.maximizedClientRect);
      RECT now{};
      CallApi(gApiTable.GetWindowRect, FALSE, window, &now);
      // Per edge, shifted equals previous exactly when the new window edge equals the one last
      // applied. If at least three edges match, the earlier client rectangle is kept and the fresh
      // one read above is discarded. Otherwise the saved window rectangle moves by the same
      // offset.
      const RECT shifted{now.left + previous.left - applied.left, now.top + previous.top - applied.top,
                         now.right + previous.right - applied.right,
                         now.bottom + previous.bottom - applied.bottom};
      const int same = (shifted.left == previous.left) + (shifted.top == previous.top) +
                       (shifted.right == previous.right) + (shifted.bottom == previous.bottom);
      if (same >= 3) {
        settings.maximizedClientRect = previousClient;
      } else {
        settings.maximizedWindowRect = shifted;
      }
    }
    settings.maximizedState = 1;
  }
  ProcessWindowResize();
}

void HandleDisplayChange(WPARAM depth) {
  WindowSettingsState& settings = WindowSettings;
  // Depth changes are acted on only in windowed-like mode and outside ChangeWindowMode;
  // displayChanged is set in every case.
  if (IsWindowedLike() && settings.modeChangeInProgress == 0) {
    int current = 0;
    GetScreenSizeAndDepth(nullptr, nullptr, &current);
    if (static_cast<int>(depth) != current) {
      // The program is closed when no device restore handler is registered, or when the new depth
      // is 24 or 8 bits; any other depth change with a handler only resumes paused movies.
      if (GetDeviceRestoreHandler() == nullptr || depth == 24 || depth == 8) {
        LogAddUtf16(
            u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
        RequestClose();
        return;
      }
      ResumePausedMovies();
    }
  }
  settings.displayChanged = 1;
}

// The window keeps the screen image's aspect ratio while the user drags an edge.
void ApplySizingRule(WPARAM edge, RECT* proposed) {
  WindowSettingsState& settings = WindowSettings;
  // These defaults stand when GetScreenModeSize leaves the values untouched.
  int screenWidth = 640;
  int screenHeight = 480;
  GetScreenModeSize(&screenWidth, &screenHeight);
  int displayWidth = 0;
  int displayHeight = 0;
  GetCurrentMonitorState(&displayWidth, &displayHeight, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
  RECT windowRect{};
  RECT client{};
  CallApi(gApiTable.GetWindowRect, FALSE, settings.mainWindow, &windowRect);
  CallApi(gApiTable.GetClientRect, FALSE, settings.mainWindow, &client);
  const int frameWidth = RectWidth(windowRect) - RectWidth(client);
  const int frameHeight = RectHeight(windowRect) - RectHeight(client);
  const int toolbar = GetToolbarAreaHeight();
  // Sizes are client sizes: the proposed window size is capped at the display, then the frame is
  // taken off.
  const int proposedWidth = std::min<int>(RectWidth(*proposed), displayWidth) - frameWidth;
  const int proposedHeight = std::min<int>(RectHeight(*proposed), displayHeight) - frameHeight;
  // Side edges let width lead, top and bottom let height lead, and for corners the side giving the
  // larger rate leads. For example, 984x600 against 640x480 gives 1.54 > 1.25, so width leads.
  bool widthLeads = false;
  switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_RIGHT: widthLeads = true; break;
    case WMSZ_TOP:
    case WMSZ_BOTTOM:
    case 9: widthLeads = false; break;
    default:
      widthLeads = proposedWidth / double(screenWidth) > proposedHeight / double(screenHeight);
      break;
  }
  int width = 0;
  int height = 0;
  double rate = 1.0;
  if (widthLeads) {
    width = proposedWidth + frameWidth > displayWidth ? displayWidth - frameWidth : proposedWidth;
    // Example: 640x480 image, 16x39 frame, right edge dragged to 1000 wide. Width = 984, rate =
    // 1.5375, height = 984*480/640 = 738, and the right and bottom edges become left+1000 and
    // top+777.
    rate = width / double(screenWidth);
    height = width * screenHeight / screenWidth;
  } else {
    height = proposedHeight + frameHeight > displayHeight ? displayHeight - frameHeight
                                                          : proposedHeight;
    // When height leads, the rate leaves out the toolbar area height while width is taken from the
    // full height.
    rate = (height - toolbar) / double(screenHeight);
    width = height * screenWidth / screenHeight;
  }
  if (width < kMinimumClientSide || height < kMinimumClientSide) {
    if (screenWidth > screenHeight) {
      height = kMinimumClientSide;
      width = screenWidth * kMinimumClientSide / screenHeight;
    } else {
      width = kMinimumClientSide;
      height = screenHeight * kMinimumClientSide / screenWidth;
    }
    rate = width / double(screenWidth);
  }
  // Both scale rates are set from the one rate, so the user's drag replaces any separate x and y
  // rates.
  settings.scaleX = rate;
  settings.scaleY = rate;
  // The edge being dragged moves; the opposite edges stay put, and the window always grows or
  // shrinks toward the bottom or right on the other axis.
  switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_BOTTOMLEFT:
      proposed->left = proposed->right - width - frameWidth;
      proposed->bottom = proposed->top + height + frameHeight;
      break;
    case WMSZ_RIGHT:
    case WMSZ_BOTTOM:
    case WMSZ_BOTTOMRIGHT:
      proposed->right = proposed->left + width + frameWidth;
      proposed->bottom = proposed->top + height + frameHeight;
      break;
    case WMSZ_TOPLEFT:
      proposed->left = proposed->right - width - frameWidth;
      proposed->top = proposed->bottom - height - frameHeight;
      break;
    case WMSZ_TOP:
    case WMSZ_TOPRIGHT:
    case 9:
      proposed->right = proposed->left + width + frameWidth;
      proposed->top = proposed->bottom - height - frameHeight;
      break;
    default: break;
  }
}

void HandleTouch(WPARAM wParam, LPARAM lParam) {
  if (gApiTable.GetTouchInputInfo == nullptr) return;
  auto handle = reinterpret_cast<HTOUCHINPUT>(lParam);
  // WM_TOUCH's wParam low word is the number of inputs behind the handle.
  const int count = LOWORD(wParam);
  TOUCHINPUT stackInputs[kTouchStackInputs];
  TOUCHINPUT* inputs = stackInputs;
  TOUCHINPUT* block = nullptr;
  if (count > kTouchStackInputs) {
    block = static_cast<TOUCHINPUT*>(
        TrackedAlloc(sizeof(TOUCHINPUT) * static_cast<size_t>(count), __FILE__, __LINE__));
    inputs = block;
  }
  // A failed allocation or a failed GetTouchInputInfo adds no frame, but the handle is still
  // closed and the block freed below.
  if (inputs != nullptr &&
      gApiTable.GetTouchInputInfo(handle, static_cast<UINT>(count), inputs, sizeof(TOUCHINPUT))) {
    TouchFrame frame{};
    // The frame time is the first input's dwTime multiplied by 1000.
    frame.time = count > 0 ? uint64_t{inputs[0].dwTime} * 1000 : 0;
    // A frame holds at most 16 points. Lifted contacts are skipped, so it lists only those still
    // down.
    for (int index = 0; index < count && frame.count < 16; ++index) {
      const TOUCHINPUT& input = inputs[index];
      if (input.dwFlags & TOUCHEVENTF_UP) continue;
      TouchPoint& point = frame.points[frame.count++];
      point.id = static_cast<int>(input.dwID);
      // Touch coordinates arrive in hundredths of a pixel, so they are divided by 100 before
      // mapping to the screen image.
      WindowPosToScreenImage(input.x / 100, input.y / 100, &point.x, &point.y);
    }
    AddTouchFrame(&frame);
  }
  CallApi(gApiTable.CloseTouchInputHandle, FALSE, handle);
  TrackedFree(block);
}

void EnterMenuLoop() {
  WindowSettingsState& settings = WindowSettings;
  // inMenuLoop makes this run once per menu, move or size loop, however many start messages
  // arrive.
  if (settings.inMenuLoop != 0) return;
  settings.inMenuLoop = 1;
  // The deactivation runs at once rather than through the queue, so sounds and movies pause before
  // the modal loop takes over.
  ActivateWindowChange(0, 0, 0, 1);
}

void LeaveMenuLoop() {
  WindowSettingsState& settings = WindowSettings;
  if (settings.inMenuLoop == 0) return;
  settings.inMenuLoop = 0;
  // The matching activation may arrive while the pump dispatches, so it goes through the queue.
  QueueOrRunActivation(1, 0, 0, 1);
}

void ResumeAfterDeactivation() {
  ResumePausedMovies();
  PauseResumeSoundHandles(0);
  PauseResumeSoftSoundPlayers(0);
}

void PauseForDeactivation() {
  PauseAllMovies();
  PauseResumeSoundHandles(1);
  PauseResumeSoftSoundPlayers(1);
}

void Activate() {
  WindowSettingsState& settings = WindowSettings;
  if (IsImeInUse() != 0 && IsImeOpen() != 0) SetImeRestartPending();
  if (IsWindowedLike()) Graphics_Hardware_CheckDeviceLost();
  // In scaled full screen after start-up, the device or D3D11 full-screen state comes back and
  // sounds resume regardless of runWhileInactive. The early return skips the topmost change.
  if (IsScaledFullScreen() && LibraryFrame.started != 0) {
    if (GraphicsBackendKind == 2) {
      Graphics_D3D11_ApplyFullscreenState(1);
    } else {
      Graphics_Screen_RestoreDevice();
    }
    settings.soundsPausedByDeactivation = 0;
    ResumeAfterDeactivation();
    ReacquireInputDevices();
    return;
  }
  // With runWhileInactive set, nothing was paused on deactivation, so nothing is resumed.
  if (settings.runWhileInactive == 0) ResumeAfterDeactivation();
  if (settings.windowed == 0 && GetFullScreenScalingMode() == 0) {
    CallApi(gApiTable.SetWindowPos, FALSE, settings.mainWindow, HWND_TOPMOST, 0, 0, 0, 0,
            kTopmostFlags);
  }
  ReacquireInputDevices();
}

// -1 when the program is to end.
int Deactivate() {
  WindowSettingsState& settings = WindowSettings;
  const bool scaled = IsScaledFullScreen();
  if (scaled) {
    if (GraphicsBackendKind == 2) {
      Graphics_D3D11_ApplyFullscreenState(0);
    } else {
      Graphics_Hardware_ReleaseDevice();
    }
    // ChangeDisplaySettingsW with a null mode and flags 0 returns the display to its registry mode
    // before the window is minimised.
    if (OsVersionCode() >= kVista || GraphicsBackendKind == 0) {
      using ChangeDisplaySettingsProc = LONG (*)(DEVMODEW* mode, DWORD flags);
      auto change = reinterpret_cast<ChangeDisplaySettingsProc>(gApiTable.ChangeDisplaySettingsW);
      if (change != nullptr) change(nullptr, 0);
      CallApi(gApiTable.ShowWindow, FALSE, settings.mainWindow, SW_MINIMIZE);
    }
  }
  // With a DirectDraw object in scaled full screen the device cannot be kept, so the program ends
  // unless a restore handler exists. The pause is then marked so Activate can undo it.
  if (scaled && IsFullScreenScaled() != 0 && GetDirectDrawObject() != nullptr) {
    SetDesktopCompositionEnable(1);
    if (GetDeviceRestoreHandler() == nullptr) {
      LogAddUtf16(u"復元関数が登録されていないため終了します\n");
      RequestClose();
      return -1;
    }
    PauseForDeactivation();
    settings.soundsPausedByDeactivation = 1;
  } else {
    if (settings.runWhileInactive == 0) PauseForDeactivation();
    // Background access for the devices of an inactive program.
    ReacquireInputDevices();
  }
  // A plain full-screen window drops its topmost place so other windows can cover it; Activate
  // puts it back.
  if (settings.windowed == 0 && GetFullScreenScalingMode() == 0) {
    CallApi(gApiTable.SetWindowPos, FALSE, settings.mainWindow, HWND_NOTOPMOST, 0, 0, 0, 0,
            kTopmostFlags);
  }
  return 0;
}

}  // namespace

int SetWindowMessageHook(WNDPROC hook) {
  WindowSettings.messageHook = hook;
  return 0;
}

int SetHookMessageHandled(int flag) {
  WindowSettings.hookHandled = flag;
  return 0;
}

int QueueOrRunActivation(WPARAM wParam, LPARAM lParam, int fromActivateApp, int noRedraw) {
  WindowSettingsState& settings = WindowSettings;
  // The change runs at once outside the pump, during window creation, or when all 512 slots are
  // taken; otherwise it is stored for the pump.
  if (LibraryFrame.inPump == 0 || settings.creating != 0 ||
      settings.activationCount >= ActivationQueueSize) {
    ActivateWindowChange(wParam, lParam, fromActivateApp, noRedraw);
    return 0;
  }
  const int slot = settings.activationWrite;
  settings.activationWParam[slot] = static_cast<int>(wParam);
  settings.activationLParam[slot] = static_cast<int>(lParam);
  settings.activationFromApp[slot] = fromActivateApp;
  settings.activationNoRedraw[slot] = noRedraw;
  // The write index wraps, for example slot 511 is followed by slot 0.
  settings.activationWrite = (slot + 1) % ActivationQueueSize;
  settings.activationCount += 1;
  return 0;
}

int ActivateWindowChange(WPARAM wParam, LPARAM, int, int) {
  WindowSettingsState& settings = WindowSettings;
  // The previous flag is restored at the end, so nested changes (Deactivate can close the window)
  // leave it as the outer call found it.
  const int wasChanging = settings.inActivationChange;
  settings.inActivationChange = 1;
  const int active = LOWORD(wParam) != 0 ? 1 : 0;
  int result = 0;
  // During creation the state is only recorded; no pause, resume or device work is done.
  if (settings.creating != 0) {
    settings.active = active;
  } else {
    // A non-zero high word of WM_ACTIVATE's wParam marks a minimised window, which counts as
    // inactive even when being activated.
    const int effective = HIWORD(wParam) != 0 ? 0 : active;
    // Only a real change of state runs Activate or Deactivate, so repeated activations of the same
    // kind do nothing.
    if (effective != settings.active) {
      settings.active = effective;
      if (effective != 0) {
        Activate();
      } else {
        result = Deactivate();
      }
      // Pad motors are not processed when Deactivate ended the program.
      if (result == 0) ProcessPadMotors();
    }
  }
  settings.inActivationChange = wasChanging;
  return result;
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowSettingsState& settings = WindowSettings;
  if (settings.messageHook != nullptr) {
    // hookHandled is cleared before each call, so a flag left from an earlier message cannot
    // swallow this one.
    settings.hookHandled = 0;
    const LRESULT result = settings.messageHook(window, message, wParam, lParam);
    if (settings.hookHandled != 0) return result;
  }
  switch (message) {
    case WM_DESTROY:
      LogAddUtf16(u"ウインドウが破棄されようとしています\n");
      settings.windowDestroyed = 1;
      if (gApiTable.PostQuitMessage != nullptr) gApiTable.PostQuitMessage(0);
      LibraryFrame.quitSeen = 1;
      SetQuitRequested();
      LogAddUtf16(u"ソフトを終了する準備が整いました\n");
      break;
    case WM_MOVE:
      CallApi(gApiTable.GetWindowRect, FALSE, window, &settings.windowRect);
      if (IsWindowedLike() && settings.modeChangeInProgress == 0) ProcessWindowMove(lParam);
      break;
    case WM_SIZE: HandleSize(wParam); break;
    case WM_ACTIVATE: QueueOrRunActivation(wParam, lParam, 0, 0); break;
    case WM_PAINT: {
      settings.paintSeen = 1;
      PAINTSTRUCT paint{};
      HDC dc = CallApi(gApiTable.BeginPaint, HDC{}, window, &paint);
      if (IsWindowedLike()) {
        settings.painting = 1;
        ProcessWindowPaint(dc, paint.rcPaint);
        settings.painting = 0;
      }
      CallApi(gApiTable.EndPaint, FALSE, window, &paint);
      break;
    }
    case WM_CLOSE:
      LogAddUtf16(u"ウインドウを閉じようとしています\n");
      // Returning 0 keeps the default procedure from destroying the window a second time. endState
      // 4 is set only when no other end state was recorded first.
      CallApi(gApiTable.DestroyWindow, FALSE, settings.mainWindow);
      if (settings.endState == 0) settings.endState = 4;
      return 0;
    case WM_ACTIVATEAPP:
      // Only the application losing activation is handled here; gaining it arrives through
      // WM_ACTIVATE.
      if (wParam == 0) QueueOrRunActivation(0, lParam, 1, 0);
      break;
    case WM_SETCURSOR:
      // A WM_SETCURSOR means the menu or size loop is over, so the queued activation is issued
      // even when no exit message came.
      LeaveMenuLoop();
      CursorRule();
      break;
    case WM_DISPLAYCHANGE: HandleDisplayChange(wParam); break;
    case WM_NCHITTEST:
      // In scaled full screen with backend kind not 0, hit tests whose low 32 bits of lParam fall
      // below 0x80000 report HTMENU instead of the default result.
      if (GraphicsBackendKind != 0 && IsScaledFullScreen() &&
          static_cast<ULONG_PTR>(lParam & 0xFFFFFFFF) < 0x80000) {
        return HTMENU;
      }
      break;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      if (IsWindowedLike()) EnterMenuLoop();
      break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE: LeaveMenuLoop(); break;
    case WM_KEYDOWN: HandleKeyDown(wParam); break;
    case WM_CHAR: HandleChar(wParam); break;
    case WM_SYSCHAR:
      // Alt with a letter neither beeps nor opens the menu.
      settings.lastSysChar = static_cast<int>(wParam);
      return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST: return HandleImeMessage(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_MOVE: EnterMenuLoop(); break;
        // The monitor stays on and the screen saver off while the game runs.
        case SC_MONITORPOWER:
        case SC_SCREENSAVE: return 1;
        default: break;
      }
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: CursorRule(); break;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // Each direction has its own accumulator. For example, +240 followed by a -120 turn gives
      // -120, not +120.
      int& accumulator = message == WM_MOUSEWHEEL ? settings.wheel : settings.horizontalWheel;
      const int delta = static_cast<SHORT>(HIWORD(wParam));
      // Turning the other way starts again from this turn.
      if ((delta < 0 && accumulator > 0) || (delta > 0 && accumulator < 0)) {
        accumulator = delta;
      } else {
        accumulator += delta;
      }
      break;
    }
    case WM_SIZING:
      CallApi(gApiTable.GetWindowRect, FALSE, window, &settings.windowRect);
      // The proposed rectangle is changed in place before the default procedure sees it, which
      // keeps the screen image's aspect ratio during the drag.
      if (IsWindowedLike()) ApplySizingRule(wParam, reinterpret_cast<RECT*>(lParam));
      break;
    case WM_MOVING:
      CallApi(gApiTable.GetWindowRect, FALSE, window, &settings.windowRect);
      // Writing the current rectangle back keeps a scaled full-screen window from being dragged.
      if (IsScaledFullScreen()) *reinterpret_cast<RECT*>(lParam) = settings.windowRect;
      break;
    case WM_DEVICECHANGE:
      // Only a change in the device tree re-enumerates the pads; other device notifications are
      // ignored.
      if (wParam == DBT_DEVNODES_CHANGED) RefreshPads();
      break;
    case WM_TOUCH: HandleTouch(wParam, lParam); break;
    case MM_MCINOTIFY: OnMidiPlayEnd(); break;
    case NetworkSocketMessage: return HandleSocketMessage(window, message, wParam, lParam);
    default: break;
  }
  // Handled messages that break out of the switch still reach the default procedure; only those
  // that return early skip it.
  return DefWindowProcCompat(window, message, wParam, lParam);
}
