// Window mode, style presets, size, scale and position.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Log.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowInternal.h"
#include "Window/WindowMode.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiCompat.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"

using namespace platform;

// Indexed by stylePreset through CurrentStylePreset. ApplyWindowedStyle uses each style as a base
// and adds the visible and resize bits to it. Index 8 is the only entry carrying SW_MAXIMIZE.
const WindowStylePreset WindowStylePresets[WindowStylePresetCount] = {
    {SW_SHOW, 0x80CA0000, 0x100}, {SW_SHOW, 0x80080000, 0x100}, {SW_SHOW, 0x80080000, 0},
    {SW_SHOW, 0x80CA0000, 0x80},  {SW_SHOW, 0x80080000, 0x80},  {SW_SHOW, 0x80C80000, 0x100},
    {SW_SHOW, 0x80CA0000, 0x100}, {SW_SHOW, 0x80CB0000, 0x100}, {SW_MAXIMIZE, 0x81CB0000, 0x100},
    {SW_SHOW, 0x80CA0000, 0x100}, {SW_SHOW, 0x80CB0000, 0x100}, {SW_SHOW, 0x80C00000, 0x100},
};

namespace {

// The DPI at which a scale rate of 1.0 matches the monitor.
constexpr int kBaseDpi = 96;
// Tolerance used when comparing scale rates, which are doubles.
constexpr double kRateTolerance = 1e-7;

// A zero, negative or NaN rate is written back as 1.0, so later reads see a usable rate. !(x > 0)
// is true for NaN.
double StoredRate(double* rate) {
  if (!(*rate > 0)) *rate = 1.0;
  return *rate;
}

// True when both rates are 1, or when both equal the current monitor's DPI divided by 96. At 144
// DPI, 1.5/1.5 matches. At 96 DPI only 1/1 matches. ApplyWindowedStyle keeps the current window
// size when the rates match.
bool ScaleMatches(double rateX, double rateY) {
  if (std::fabs(rateX - 1.0) < kRateTolerance && std::fabs(rateY - 1.0) < kRateTolerance) {
    return true;
  }
  int dpiX = kBaseDpi;
  int dpiY = kBaseDpi;
  GetMonitorDpi(&dpiX, &dpiY, -1);
  if (dpiX == kBaseDpi && dpiY == kBaseDpi) return false;
  return std::fabs(rateX - dpiX / double{kBaseDpi}) < kRateTolerance &&
         std::fabs(rateY - dpiY / double{kBaseDpi}) < kRateTolerance;
}

struct Monitor {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Only the origin and size of the display table's current monitor are read.
Monitor CurrentMonitor() {
  Monitor monitor;
  GetCurrentMonitorState(&monitor.width, &monitor.height, nullptr, nullptr, &monitor.left,
                         &monitor.top, nullptr, nullptr, nullptr, nullptr);
  return monitor;
}

// Centres the window on the monitor, keeping clear of the taskbar.
POINT CentredPosition(int width, int height, const RECT& adjusted) {
  const Monitor monitor = CurrentMonitor();
  // For example, a 1920-wide monitor and an 800-wide window give 560. A window larger than the
  // space gets a negative offset.
  auto centre = [](int space, int size) { return (space - size) / 2; };
  POINT position{monitor.left + centre(monitor.width, width),
                 monitor.top + centre(monitor.height, height)};
  HWND taskbar = FindWindowCompat(u"Shell_TrayWnd", nullptr);
  RECT bar{};
  // Without a taskbar window or its rectangle, the plain centre is used.
  if (taskbar == nullptr || !CallApi(gApiTable.GetWindowRect, FALSE, taskbar, &bar)) return position;
  const int barWidth = RectWidth(bar);
  const int barHeight = RectHeight(bar);
  // Compares the bar's right and bottom edges with the monitor's width and height. These match the
  // monitor's edges when it sits at the desktop's origin.
  const bool fullWidth = bar.right >= monitor.width;
  const bool fullHeight = bar.bottom >= monitor.height;
  // With a top bar, the window is centred in the space below it. For example, monitor height 1080,
  // bar 40 and window 600 give y = top + 40 + (1040 - 600) / 2 = top + 260.
  if (bar.left <= 0 && bar.top <= 0 && fullWidth) {
    // Along the top.
    position.y = monitor.top + barHeight + centre(monitor.height - barHeight, height);
  } else if (bar.left > 0 && bar.top <= 0 && fullWidth && fullHeight) {
    // Along the right.
    position.x = monitor.left + centre(monitor.width - barWidth, width);
  } else if (bar.left <= 0 && bar.top > 0 && fullWidth && fullHeight) {
    // Along the bottom.
    position.y = monitor.top + centre(monitor.height - barHeight, height);
  } else if (bar.left <= 0 && bar.top <= 0 && !fullWidth && fullHeight) {
    // Along the left.
    position.x = monitor.left + barWidth + centre(monitor.width - barWidth, width);
  } else {
    // Anywhere else: the client area starts at the desktop's origin.
    position = {adjusted.left, adjusted.top};
  }
  return position;
}

// Sets the extended style first, then the style.
void SetStyles(DWORD style, DWORD exStyle) {
  HWND window = WindowSettings.mainWindow;
  SetWindowLongCompat(window, GWL_EXSTYLE, static_cast<LONG>(exStyle));
  SetWindowLongCompat(window, GWL_STYLE, static_cast<LONG>(style));
}

void ApplyWindowedStyle(int centre) {
  WindowSettingsState& settings = WindowSettings;
  HWND window = settings.mainWindow;
  LogAddUtf16(u"ウインドウスタイルをウインドウモード用に変更します... ");
  RECT windowRect{};
  RECT clientRect{};
  CallApi(gApiTable.GetWindowRect, FALSE, window, &windowRect);
  CallApi(gApiTable.GetClientRect, FALSE, window, &clientRect);
  const WindowStylePreset& preset = CurrentStylePreset();
  // WS_VISIBLE is added only after a style has been applied once. WS_THICKFRAME is added when the
  // window is resizable.
  const DWORD style = preset.style | (settings.styleAppliedOnce != 0 ? WS_VISIBLE : 0) |
                      (settings.resizable != 0 ? WS_THICKFRAME : 0);
  const DWORD exStyle = preset.exStyle;
  SetStyles(style, exStyle);

  const double rateX = StoredRate(&settings.scaleX);
  const double rateY = StoredRate(&settings.scaleY);
  int clientWidth = RectWidth(clientRect);
  int clientHeight = RectHeight(clientRect);
  // With the aspect kept, the client size is rebuilt as screen size times rate. For example,
  // 640×480 at 1.5 gives 960×720. With free aspect the current client size is kept.
  if (settings.freeAspect == 0) {
    int screenWidth = 0;
    int screenHeight = 0;
    GetScreenSizeForWindow(&screenWidth, &screenHeight);
    clientWidth = TruncateToInt(screenWidth * rateX);
    clientHeight = TruncateToInt(screenHeight * rateY) + GetToolbarAreaHeight();
  }
  // Also records the frame insets in the settings.
  const RECT adjusted = AdjustWindowForClient(clientWidth, clientHeight, style, exStyle);

  int width = RectWidth(windowRect);
  int height = RectHeight(windowRect);
  // The adjusted size is used inside SetWindowScaleRate, during ChangeWindowMode, or when the
  // rates match neither 1 nor the monitor DPI. Otherwise the current window size is kept. During a
  // screen-mode switch that size grows by the client size minus the previous screen size, so a
  // client of 800 after a previous width of 640 adds 160.
  if (settings.insideScaleSet != 0 || settings.modeChangeInProgress != 0 ||
      !ScaleMatches(rateX, rateY)) {
    width = RectWidth(adjusted);
    height = RectHeight(adjusted);
  } else if (Graphics_Screen_IsSwitchingMode() != 0) {
    int previousWidth = 0;
    int previousHeight = 0;
    Graphics_Screen_GetPreviousSize(&previousWidth, &previousHeight);
    width += clientWidth - previousWidth;
    height += clientHeight - previousHeight;
  }

  // Starts from the current position and uses the centred one when asked. A program-set position
  // overrides both.
  POINT position{windowRect.left, windowRect.top};
  if (centre != 0) position = CentredPosition(width, height, adjusted);
  if (settings.positionSet != 0) position = {settings.positionLeft, settings.positionTop};
  // Placing the window as non-topmost first clears the topmost placement that ApplyFullScreenStyle
  // makes. The second call raises it to the top of the z-order.
  CallApi(gApiTable.SetWindowPos, FALSE, window, HWND_NOTOPMOST, position.x, position.y, width,
          height, 0u);
  CallApi(gApiTable.SetWindowPos, FALSE, window, HWND_TOP, position.x, position.y, width, height,
          0u);

  // A client area that starts left of or above the monitor is moved onto it.
  ReadClientRectOnScreen(&settings.clientRect);
  // Only when the program set no position. For example, a client left edge at -8 on a monitor at 0
  // shifts the window 8 pixels right, and the rectangle is read again.
  if (settings.positionSet == 0) {
    const Monitor monitor = CurrentMonitor();
    int shiftX = 0;
    int shiftY = 0;
    if (settings.clientRect.left < monitor.left) shiftX = monitor.left - settings.clientRect.left;
    if (settings.clientRect.top < monitor.top) shiftY = monitor.top - settings.clientRect.top;
    if (shiftX != 0 || shiftY != 0) {
      CallApi(gApiTable.SetWindowPos, FALSE, window, HWND_TOP, position.x + shiftX,
              position.y + shiftY, width, height, 0u);
      ReadClientRectOnScreen(&settings.clientRect);
    }
  }
  // Applies the stored cursor setting again, because whether the cursor lies over the client area
  // may have changed.
  SetMouseCursorVisible(-1);
}

void ApplyFullScreenStyle() {
  WindowSettingsState& settings = WindowSettings;
  HWND window = settings.mainWindow;
  LogAddUtf16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
  // A popup, topmost window with no frame.
  SetStyles(WS_POPUP, WS_EX_TOPMOST);
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  GetCurrentMonitorState(nullptr, nullptr, nullptr, nullptr, &left, &top, &right, &bottom, nullptr,
                         nullptr);
  int screenWidth = 0;
  int screenHeight = 0;
  GetScreenSizeForWindow(&screenWidth, &screenHeight);
  // The client rectangle covers the whole monitor. Scaling modes 2 and 3 shrink it to the screen
  // size from the monitor's top-left corner.
  settings.clientRect = {left, top, right, bottom};
  const int mode = GetFullScreenScalingMode();
  if (mode == 2 || mode == 3) {
    settings.clientRect.right = left + screenWidth;
    settings.clientRect.bottom = top + screenHeight;
  }
  CallApi(gApiTable.ShowWindow, FALSE, window, SW_SHOW);
  CallApi(gApiTable.UpdateWindow, FALSE, window);
  // The window takes the screen size, not the monitor size, and sits at the client rectangle's
  // origin.
  CallApi(gApiTable.SetWindowPos, FALSE, window, HWND_TOPMOST, settings.clientRect.left,
          settings.clientRect.top, screenWidth, screenHeight, SWP_NOREDRAW);
  // This stores 0 as the cursor setting too. In scaled full screen it hides the cursor.
  SetMouseCursorVisible(0);
}

}  // namespace

// Casting to unsigned makes a negative preset out of range as well. For example, -1 becomes a huge
// value and reads preset 0.
const WindowStylePreset& CurrentStylePreset() {
  const unsigned preset = static_cast<unsigned>(WindowSettings.stylePreset);
  return WindowStylePresets[preset < WindowStylePresetCount ? preset : 0];
}

bool IsWindowedLike() { return WindowSettings.windowed != 0 || GetFullScreenScalingMode() == 0; }
bool IsScaledFullScreen() { return WindowSettings.windowed == 0 && GetFullScreenScalingMode() != 0; }

int TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(value);
}

RECT AdjustWindowForClient(int width, int height, DWORD style, DWORD exStyle) {
  WindowSettingsState& settings = WindowSettings;
  RECT adjusted{0, 0, width, height};
  CallApi(gApiTable.AdjustWindowRectEx, FALSE, &adjusted, style, FALSE, exStyle);
  // AdjustWindowRectEx grows a rectangle at the origin outwards, so the negated left and top and
  // the right and bottom excess are the frame insets. For example, 640×480 adjusted to (-8, -31,
  // 648, 488) gives insets 8, 31, 8 and 8.
  settings.insetLeft = -adjusted.left;
  settings.insetTop = -adjusted.top;
  settings.insetRight = adjusted.right - width;
  settings.insetBottom = adjusted.bottom - height;
  // The same value as insetTop.
  settings.topFrameThickness = -adjusted.top;
  return adjusted;
}

void ScaledScreenSize(int* width, int* height) {
  int screenWidth = 0;
  int screenHeight = 0;
  GetScreenSizeForWindow(&screenWidth, &screenHeight);
  double rateX = 1.0;
  double rateY = 1.0;
  // Goes through GetWindowScaleRate, so scaled full screen gives the unscaled size and a maximized
  // window with the aspect kept gives the fitted size.
  GetWindowScaleRate(&rateX, &rateY);
  *width = TruncateToInt(screenWidth * rateX);
  *height = TruncateToInt(screenHeight * rateY);
}

int RectWidth(const RECT& rect) { return rect.right - rect.left; }
int RectHeight(const RECT& rect) { return rect.bottom - rect.top; }

int SetWindowModeFlag(int windowed) {
  // Only records and logs the flag. The window is not changed.
  WindowSettings.windowed = windowed != 0 ? 1 : 0;
  LogAddUtf16(windowed != 0 ? u"ウインドウモードフラグが立てられました\n"
                            : u"ウインドウモードフラグが倒されました\n");
  return 0;
}

int ChangeWindowMode(int windowed) {
  WindowSettingsState& settings = WindowSettings;
  LogAddUtf16(u"ChangeWindowMode実行 \n");
  // Normalised, so 2 and 1 compare equal.
  windowed = windowed != 0 ? 1 : 0;
  if (windowed == settings.windowed) return 0;
  // Before the window exists only the flag changes. Setting styleAppliedOnce here stops the first
  // ProcessWindowResize from applying the style again.
  settings.styleAppliedOnce = 1;
  settings.displayChanged = 0;
  SetWindowModeFlag(windowed);
  if (settings.mainWindow == nullptr) return 0;
  // Held across the style change and the screen-mode switch so that ApplyWindowedStyle takes the
  // adjusted size. The switch's result is what this function returns.
  settings.modeChangeInProgress = 1;
  ApplyWindowStyle(1);
  const int result = Graphics_Screen_SwitchMode(-1, -1, -1, 1, -1, 0);
  settings.modeChangeInProgress = 0;
  // Entering full screen clears the near-top state.
  if (windowed == 0) settings.cursorNearTop = 0;
  return result;
}

int SetWindowFrameStyle(int preset) {
  // The unsigned cast rejects negative presets too.
  if (static_cast<unsigned>(preset) >= WindowStylePresetCount) return -1;
  WindowSettingsState& settings = WindowSettings;
  settings.stylePreset = preset;
  if (settings.mainWindow == nullptr) return 0;
  // The style is applied again only windowed or in unscaled full screen. SWP_FRAMECHANGED then
  // makes the window recompute its frame.
  if (IsWindowedLike()) ApplyWindowStyle(1);
  CallApi(gApiTable.SetWindowPos, FALSE, settings.mainWindow, HWND{}, 0, 0, 0, 0,
          SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  CallApi(gApiTable.UpdateWindow, FALSE, settings.mainWindow);
  return 0;
}

int SetWindowResizable(int resizable, int keepAspect) {
  WindowSettingsState& settings = WindowSettings;
  // Any keepAspect other than 1 means free aspect. Nothing happens when both values already match.
  const int freeAspect = keepAspect != 1 ? 1 : 0;
  if (resizable == settings.resizable && settings.freeAspect == freeAspect) return 0;
  settings.resizable = resizable;
  settings.freeAspect = freeAspect;
  if (IsWindowedLike()) ApplyWindowStyle(1);
  return 0;
}

int SetWindowScaleRate(double x, double y) {
  WindowSettingsState& settings = WindowSettings;
  // A non-positive y copies x, so (2, 0) scales both axes by 2. The comparison uses the raw
  // values, before a non-positive x is stored as 1.0.
  if (y <= 0) y = x;
  if (x == settings.scaleX && y == settings.scaleY) return 0;
  settings.scaleSetByProgram = 1;
  settings.scaleX = x > 0 ? x : 1.0;
  settings.scaleY = y > 0 ? y : 1.0;
  if (IsWindowedLike()) {
    // insideScaleSet makes ApplyWindowedStyle take the adjusted size.
    settings.insideScaleSet = 1;
    ApplyWindowStyle(1);
    settings.insideScaleSet = 0;
  }
  return 0;
}

double GetWindowScaleRate(double* x, double* y) {
  WindowSettingsState& settings = WindowSettings;
  double rateX = StoredRate(&settings.scaleX);
  double rateY = StoredRate(&settings.scaleY);
  // Scaled full screen reports a rate of 1.
  if (IsScaledFullScreen()) {
    rateX = rateY = 1.0;
  } else if (settings.maximizedState != 0 && settings.freeAspect == 0) {
    int screenWidth = 640;
    int screenHeight = 480;
    GetScreenModeSize(&screenWidth, &screenHeight);
    const double byWidth = (RectWidth(settings.maximizedClientRect) - 1) / double(screenWidth);
    const double byHeight = (RectHeight(settings.maximizedClientRect) - 1) / double(screenHeight);
    rateX = rateY = std::min(byWidth, byHeight);
  }
  if (x != nullptr) *x = rateX;
  if (y != nullptr) *y = rateY;
  return rateX;
}

int SetWindowScreenPos(int left, int top) {
  WindowSettingsState& settings = WindowSettings;
  // Stored even without a window. With a window, the resize pass moves it there.
  settings.positionSet = 1;
  settings.positionLeft = left;
  settings.positionTop = top;
  if (settings.mainWindow != nullptr) ProcessWindowResize();
  return 0;
}

int GetWindowScreenPos(int* left, int* top) {
  RECT rect{};
  // A failed GetWindowRect leaves both values at 0.
  CallApi(gApiTable.GetWindowRect, FALSE, WindowSettings.mainWindow, &rect);
  if (left != nullptr) *left = rect.left;
  if (top != nullptr) *top = rect.top;
  return 0;
}

int ApplyWindowStyle(int centre) {
  EnsureApiTableLoaded();
  WindowSettingsState& settings = WindowSettings;
  HWND window = settings.mainWindow;
  if (window == nullptr) return 0;
  if (settings.windowed != 0) {
    ApplyWindowedStyle(centre);
  } else {
    ApplyFullScreenStyle();
  }
  LogAddUtf16(u"完了\n");
  CallApi(gApiTable.SetActiveWindow, HWND{}, window);
  // Files stay refused after every style change.
  if (gApiTable.DragAcceptFiles != nullptr) gApiTable.DragAcceptFiles(window, FALSE);
  // The cursor rule of the window procedure runs once the new style is in place.
  PostMessageCompat(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), 0);
  return 0;
}

int ProcessWindowResize() {
  EnsureApiTableLoaded();
  WindowSettingsState& settings = WindowSettings;
  HWND window = settings.mainWindow;
  // Scaled full screen is left alone.
  if (window == nullptr || IsScaledFullScreen()) return 0;
  int wantedWidth = 0;
  int wantedHeight = 0;
  if (settings.windowed == 0) {
    // The monitor's size: its right and bottom edges measure it only on the
    // monitor at the desktop's origin.
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    GetCurrentMonitorState(nullptr, nullptr, nullptr, nullptr, &left, &top, &right, &bottom,
                           nullptr, nullptr);
    wantedWidth = right - left;
    wantedHeight = bottom - top;
  } else {
    ScaledScreenSize(&wantedWidth, &wantedHeight);
  }
  RECT windowRect{};
  RECT client{};
  CallApi(gApiTable.GetWindowRect, FALSE, window, &windowRect);
  // Without a client rectangle nothing moves.
  if (!CallApi(gApiTable.GetClientRect, FALSE, window, &client)) return 0;
  const int clientWidth = RectWidth(client);
  const int clientHeight = RectHeight(client);
  // A drag of the right or bottom edge does not move the client area, so no
  // WM_MOVE brings its new size.
  settings.clientRect.right = settings.clientRect.left + clientWidth;
  settings.clientRect.bottom = settings.clientRect.top + clientHeight;
  // With free aspect, the wanted size never exceeds the current client size. A user resize to
  // smaller sticks, while a larger one is cut back to the scaled screen size.
  if (settings.freeAspect != 0) {
    wantedWidth = std::min(wantedWidth, clientWidth);
    wantedHeight = std::min(wantedHeight, clientHeight);
  } else {
    wantedHeight += GetToolbarAreaHeight();
  }
  // The window changes by the client's shortfall, so the frame is kept. For example, a 656×519
  // window with a 640×480 client wanting 800×600 becomes 816×639.
  RECT rect{windowRect.left, windowRect.top, windowRect.right + (wantedWidth - clientWidth),
            windowRect.bottom + (wantedHeight - clientHeight)};
  // A program-set position keeps the size and moves the rectangle. The request is cleared after
  // use, marked to clear later while the library is starting, and kept during a screen-mode
  // switch.
  if (settings.positionSet != 0) {
    rect = {settings.positionLeft, settings.positionTop,
            settings.positionLeft + RectWidth(rect), settings.positionTop + RectHeight(rect)};
    if (LibraryFrame.starting != 0) {
      settings.positionClearDeferred = 1;
    } else if (Graphics_Screen_IsSwitchingMode() == 0) {
      settings.positionSet = 0;
    }
  } else if (settings.maximizedState != 0) {
    rect = settings.maximizedWindowRect;
    settings.maximizedAppliedRect = rect;
  }
  CallApi(gApiTable.MoveWindow, FALSE, window, rect.left, rect.top, RectWidth(rect),
          RectHeight(rect), TRUE);
  // The first resize in a windowed-like mode applies the style once.
  if (IsWindowedLike() && settings.styleAppliedOnce == 0) {
    settings.styleAppliedOnce = 1;
    ApplyWindowStyle(1);
  }
  return 0;
}

int WindowPosToScreenImage(int x, int y, int* outX, int* outY) {
  WindowSettingsState& settings = WindowSettings;
  if (settings.windowed == 0) {
    int convertedX = x;
    int convertedY = y;
    // A non-zero result from the graphics conversion falls back to the unconverted point.
    if (Graphics_Screen_WindowPosToScreenPos(x, y, &convertedX, &convertedY) != 0) {
      convertedX = x;
      convertedY = y;
    }
    if (outX != nullptr) *outX = convertedX;
    if (outY != nullptr) *outY = convertedY;
    return 0;
  }
  // The point is taken relative to the client's top-left corner, which is in screen coordinates,
  // and below the tool bar.
  int imageX = x - settings.clientRect.left;
  int imageY = y - settings.clientRect.top - GetToolbarAreaHeight();
  double rateX = 1.0;
  double rateY = 1.0;
  GetWindowScaleRate(&rateX, &rateY);
  // For example, a 1920-wide client holding a 640-wide screen at 2.25 (1440 pixels) shifts x left
  // by 240.
  if (settings.maximizedState != 0 && settings.freeAspect == 0) {
    // The letterbox margins around the scaled image.
    int screenWidth = 640;
    int screenHeight = 480;
    GetScreenModeSize(&screenWidth, &screenHeight);
    imageX += (RectWidth(settings.clientRect) - TruncateToInt(screenWidth * rateX)) / -2;
    imageY += (RectHeight(settings.clientRect) - TruncateToInt(screenHeight * rateY)) / -2;
  }
  // Undoes the scale. For example, an image x of 450 at 2.25 gives 200.
  if (outX != nullptr) *outX = TruncateToInt(imageX / rateX);
  if (outY != nullptr) *outY = TruncateToInt(imageY / rateY);
  return 0;
}
