// Screen modes: the screen settings, switching the mode while the library
// runs (with its fallbacks), the choice of full-screen mode and display mode,
// the destination rectangle of a scaled full screen and the two coordinate
// maps across it.
#include <cstdint>

#include "Font/FontManager.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Image/ColorFormat.h"
#include "Log.h"
#include "Matrix.h"
#include "Model/ModelHooks.h"
#include "SoftRender/MemImgDrawState.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowMode.h"
#include "Windows/ApiTable.h"
#include "Windows/MessagePump.h"
#include "Windows/System.h"

namespace {

// Stored as the chosen mode when the display offers no modes at all.
constexpr DisplayModeRecord kNoDisplayMode{-1, -1, -1, -1};

bool RunningFullScreen() { return GetWindowedModeFlag() == 0; }

// 32 gives the 32-bit pixel kind. Any other depth, 8 included, gives the 16-bit kind.
void SetPixelKindForDepth(int depth) {
  SetMemImgDefaultPixelKind(depth == 32 ? MEMIMG_KIND_32BIT : MEMIMG_KIND_16BIT);
}

// The default font as it was before the graphics went down.
struct RememberedFont {
  bool valid = false;
  char16_t face[256] = {};
  int size = 0;
  int thickness = 0;
  int type = 0;
  int charSet = 0;
  int edgeSize = 0;
  int italic = 0;
  int spacing = 0;
};

// Valid only when graphics are running, handle -2 is valid and its state was read with a 0 result.
// Otherwise the switch does not restore the font.
RememberedFont RememberDefaultFont() {
  RememberedFont font;
  if (GraphicsSystem.started == 0 || IsFontHandleValid(-2) == 0) return font;
  font.valid = GetFontHandleStateW(font.face, &font.size, &font.thickness, -2, &font.type,
                                   &font.charSet, &font.edgeSize, &font.italic) == 0;
  font.spacing = GetFontHandleSpacing(-2);
  return font;
}

// Going through Graphics_Screen_RecordSize means a 0 size still gives a 640x480 graph mode.
void SetScreenValues(int width, int height, int depth, int refresh) {
  Graphics_Screen_RecordSize(width, height);
  GraphicsScreen.refreshRate = refresh;
  GraphicsScreen.colorDepth = depth;
  SetPixelKindForDepth(depth);
}

// The fallbacks of a mode switch whose start-up failed, tried in order.
bool StartWithFallbacks(int previousWidth, int previousHeight, int previousDepth,
                        int previousRefresh) {
  GraphicsScreenState& screen = GraphicsScreen;
  // A failed 320x240 start is retried as 640x480 with emulation on.
  if (screen.width == 320 && screen.height == 240) {
    screen.width = screen.graphModeWidth = 640;
    screen.height = screen.graphModeHeight = 480;
    SetMatrixScreenSize(640, 480);
    SetScreen320x240Emulation(1);
    if (Graphics_StartUp() == 0) return true;
  }
  // Then, in order: the previous mode, 640x480 at 16 bits, and 640x480 at 32 bits. The last
  // start's result decides.
  SetScreenValues(previousWidth, previousHeight, previousDepth, previousRefresh);
  if (Graphics_StartUp() == 0) return true;
  SetScreenValues(640, 480, 16, 0);
  if (Graphics_StartUp() == 0) return true;
  SetScreenValues(640, 480, 32, 0);
  return Graphics_StartUp() == 0;
}

// The size of the display the full screen uses, from the system when the
// display table cannot be built.
void CurrentDisplaySize(int* width, int* height, int* colorBits, int* refresh) {
  if (const DisplayInfoRecord* display = Graphics_Platform_GetCurrentDisplay(); display != nullptr) {
    *width = display->width;
    *height = display->height;
    *colorBits = display->colorBits;
    *refresh = display->refreshRate;
    return;
  }
  // Without a display record, the size comes from the system metrics. Colour bits are bits per
  // pixel times planes, for example 32 times 1.
  EnsureApiTableLoaded();
  *width = CallApi(gApiTable.GetSystemMetrics, 0, platform::SM_CXSCREEN);
  *height = CallApi(gApiTable.GetSystemMetrics, 0, platform::SM_CYSCREEN);
  // A null window gives the whole screen's device context, which is released only when one was
  // obtained.
  platform::HDC dc = CallApi(gApiTable.GetDC, platform::HDC{}, nullptr);
  *colorBits = CallApi(gApiTable.GetDeviceCaps, 0, dc, platform::BITSPIXEL) *
               CallApi(gApiTable.GetDeviceCaps, 0, dc, platform::PLANES);
  *refresh = CallApi(gApiTable.GetDeviceCaps, 0, dc, platform::VREFRESH);
  if (dc != nullptr) CallApi(gApiTable.ReleaseDC, 0, nullptr, dc);
}

// Takes the display's current mode, so no display mode change is needed.
void ChooseDesktopMode() {
  DisplayModeRecord& chosen = GraphicsScreen.chosenMode;
  CurrentDisplaySize(&chosen.width, &chosen.height, &chosen.colorBits, &chosen.refreshRate);
}

// Mode 2: the display mode that is the smallest whole multiple of the screen,
// preferring the screen's depth and then its refresh rate. False when the
// display offers no multiple.
bool ChooseMultipleMode(const DisplayInfoRecord* display) {
  GraphicsScreenState& screen = GraphicsScreen;
  // Keeps the smallest factor offered. On a tie, the first mode wins.
  struct Best {
    const DisplayModeRecord* mode = nullptr;
    int factor = 0;
    void Offer(const DisplayModeRecord* candidate, int k) {
      if (mode == nullptr || k < factor) {
        mode = candidate;
        factor = k;
      }
    }
  } any, depth, exact;
  const int count = display != nullptr ? display->modeCount : 0;
  for (int index = 0; index < count; ++index) {
    const DisplayModeRecord& mode = display->modes[index];
    // Both axes must be exact multiples by the same factor. At 640x480, 1280x960 gives k 2,
    // 1280x1024 fails the height test, and 1920x960 fails because 3 and 2 differ.
    if (mode.width % screen.width != 0 || mode.height % screen.height != 0) continue;
    const int k = mode.width / screen.width;
    if (k < 1 || mode.height / screen.height != k) continue;
    any.Offer(&mode, k);
    if (mode.colorBits != screen.colorDepth) continue;
    depth.Offer(&mode, k);
    if (screen.refreshRate == 0 || mode.refreshRate == screen.refreshRate) exact.Offer(&mode, k);
    // A factor-1 exact match cannot be beaten, so the search stops.
    if (exact.mode != nullptr && exact.factor == 1) break;
  }
  if (exact.mode != nullptr) {
    screen.chosenMode = *exact.mode;
    // Factor 1 is an unscaled copy (mode 2). A larger factor is stretched into the destination
    // rectangle (mode 3).
    screen.fullScreenMode = exact.factor == 1 ? 2 : 3;
  } else if (depth.mode != nullptr) {
    screen.chosenMode = *depth.mode;
    screen.fullScreenMode = 3;
  } else if (any.mode != nullptr) {
    screen.chosenMode = *any.mode;
    screen.fullScreenMode = 3;
  } else {
    return false;
  }
  return true;
}

// Mode 3: the largest display mode, of the screen's depth unless a mode of
// another depth is strictly larger.
void ChooseLargestMode(const DisplayInfoRecord* display) {
  GraphicsScreenState& screen = GraphicsScreen;
  const DisplayModeRecord* largest = nullptr;
  const DisplayModeRecord* largestOfDepth = nullptr;
  auto area = [](const DisplayModeRecord* mode) {
    return static_cast<int64_t>(mode->width) * mode->height;
  };
  const int count = display != nullptr ? display->modeCount : 0;
  for (int index = 0; index < count; ++index) {
    const DisplayModeRecord* mode = &display->modes[index];
    // Only a strictly larger area replaces the current pick, so the first of equal areas stays.
    if (largest == nullptr || area(mode) > area(largest)) largest = mode;
    if (mode->colorBits == screen.colorDepth &&
        (largestOfDepth == nullptr || area(mode) > area(largestOfDepth))) {
      largestOfDepth = mode;
    }
  }
  if (largest == nullptr) {
    screen.chosenMode = kNoDisplayMode;
  } else if (largestOfDepth != nullptr && area(largestOfDepth) == area(largest)) {
    screen.chosenMode = *largestOfDepth;
  } else {
    screen.chosenMode = *largest;
  }
}

bool DestRectEmpty() {
  const platform::RECT& rect = GraphicsScreen.destRect;
  return rect.right <= rect.left || rect.bottom <= rect.top;
}

}  // namespace

// A zero width or height still records a 640x480 graph mode for the matrix, while the screen size
// keeps the zero.
int Graphics_Screen_RecordSize(int width, int height) {
  GraphicsScreenState& screen = GraphicsScreen;
  screen.width = width;
  screen.height = height;
  const bool unset = width == 0 || height == 0;
  screen.graphModeWidth = unset ? 640 : width;
  screen.graphModeHeight = unset ? 480 : height;
  return SetMatrixScreenSize(screen.graphModeWidth, screen.graphModeHeight);
}

// Tears graphics down and starts them again at the new mode. It restores the default font and slot
// 0's render target, and falls back as StartWithFallbacks does. -1 means even the fallbacks
// failed.
int Graphics_Screen_SwitchMode(int width, int height, int depth, int force, int refresh,
                               int force2) {
  GraphicsScreenState& screen = GraphicsScreen;
  screen.switchingMode = 1;
  // Batched vertex and model draws are flushed before anything is torn down.
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  // -1 in any argument keeps the current value.
  if (width == -1) width = screen.width;
  if (height == -1) height = screen.height;
  if (depth == -1) depth = screen.colorDepth;
  if (refresh == -1) refresh = screen.refreshRate;
  // With nothing changed and no force flag, nothing happens.
  if (width == screen.width && height == screen.height && depth == screen.colorDepth &&
      refresh == screen.refreshRate && force == 0 && force2 == 0) {
    screen.switchingMode = 0;
    return 0;
  }
  LogAddUtf16(u"画面モード変更処理を開始します\n");
  LogIndentIn();
  // Read before the shutdown, while the font handle still exists.
  const RememberedFont font = RememberDefaultFont();
  screen.previousWidth = screen.width;
  screen.previousHeight = screen.height;
  const int previousDepth = screen.colorDepth;
  const int previousRefresh = screen.refreshRate;
  // When the library is neither starting nor started, no restart takes place, although the
  // previous size has already been recorded.
  if (LibraryFrame.starting == 0 && LibraryFrame.started == 0) {
    LogIndentOut();
    screen.switchingMode = 0;
    return 0;
  }
  // Slot 0's target and the slot count are kept so they can be applied after the restart.
  int target = -2;
  int surface = 0;
  int mip = 0;
  GetRenderTargetSlot(0, &target, &surface, &mip);
  const int targetCount = GetRenderTargetCount();
  if (GraphicsSystem.started != 0) Graphics_ShutDown();
  Graphics_Screen_RecordSize(width, height);
  // The requested full-screen mode is taken again, because an earlier choice may have changed
  // fullScreenMode.
  screen.fullScreenMode = screen.requestedFullScreenMode;
  screen.refreshRate = refresh;
  screen.colorDepth = depth;
  SetPixelKindForDepth(depth);
  // Put back as the default font before the start-up, which uses it.
  if (font.valid) {
    SetDefaultFontParamsW(font.face, font.size, font.thickness, font.type, font.charSet,
                          font.edgeSize, font.italic);
    SetDefaultFontSpacing(font.spacing);
  }
  if (Graphics_StartUp() != 0 &&
      !StartWithFallbacks(screen.previousWidth, screen.previousHeight, previousDepth,
                          previousRefresh)) {
    LogAddUtf16(u"予期せぬ画面モード変更不能現象が起きました2\n");
    LogIndentOut();
    screen.switchingMode = 0;
    return -1;
  }
  if (!RunningFullScreen() || screen.fullScreenMode == 0) ApplyWindowStyle(1);
  LogIndentOut();
  LogAddUtf16(u"画面モード変更処理は正常に終了しました\n");
  PumpMessagesUnlocked();
  SetRenderTargetSlot(0, target, surface, mip);
  if (Graphics_Hardware_IsDeviceReady() != 0) {
    // On a device, slots 1 to 7 are cleared, and only as many as were in use.
    for (int slot = 1; slot < targetCount && slot < 8; ++slot) {
      Graphics_Hardware_SetRenderTargetSlot(slot, -1, 0, 0);
    }
  }
  ApplyDragFileAcceptance();
  screen.switchingMode = 0;
  return 0;
}

int Graphics_Screen_IsSwitchingMode() { return GraphicsScreen.switchingMode; }

void Graphics_Screen_GetPreviousSize(int* width, int* height) {
  if (width != nullptr) *width = GraphicsScreen.previousWidth;
  if (height != nullptr) *height = GraphicsScreen.previousHeight;
}

// Turns the requested full-screen mode into a chosen display mode. Mode 2 without a whole multiple
// becomes 1, and mode 1 on a display smaller than the screen becomes 3 (the largest mode). An
// out-of-range request leaves the chosen mode untouched.
int Graphics_Screen_SelectFullScreenMode() {
  GraphicsScreenState& screen = GraphicsScreen;
  // A screen size of 0 becomes 640x480, and a depth of 0 becomes 16.
  if (screen.width == 0 || screen.height == 0) Graphics_Screen_RecordSize(640, 480);
  Graphics_Platform_EnumerateDisplays();
  const DisplayInfoRecord* display = Graphics_Platform_GetCurrentDisplay();
  if (screen.colorDepth == 0) {
    screen.colorDepth = 16;
    SetPixelKindForDepth(16);
  }
  screen.fullScreenMode = screen.requestedFullScreenMode;
  if (screen.fullScreenMode < 0 || screen.fullScreenMode > 3) return 0;
  switch (screen.fullScreenMode) {
    case 0: ChooseDesktopMode(); return 0;
    case 2:
      if (ChooseMultipleMode(display)) return 0;
      screen.fullScreenMode = 1;
      [[fallthrough]];
    case 1: {
      int width = 0;
      int height = 0;
      int bits = 0;
      int refresh = 0;
      CurrentDisplaySize(&width, &height, &bits, &refresh);
      // The desktop holds the screen, so it is kept, and the picture is fitted into it by the
      // destination rectangle.
      if (width >= screen.width && height >= screen.height) {
        ChooseDesktopMode();
        return 0;
      }
      screen.fullScreenMode = 3;
      [[fallthrough]];
    }
    default: ChooseLargestMode(display); return 0;
  }
}

DisplayModeRecord Graphics_Screen_GetChosenDisplayMode() { return GraphicsScreen.chosenMode; }

// Fits the screen's aspect into the display and centres it. For example, 640x480 on 1920x1080
// gives fitWidth 1440 and {240,0,1680,1080}, while 640x480 on 1280x1024 gives {0,32,1280,992}.
// Mode 2 and out-of-range modes leave destRect as it was.
int Graphics_Screen_ComputeFullScreenDestRect() {
  GraphicsScreenState& screen = GraphicsScreen;
  const int mode = screen.fullScreenMode;
  if (mode == 2 || mode < 0 || mode > 3) return 0;
  int64_t displayWidth = 0;
  int64_t displayHeight = 0;
  if (mode == 3) {
    displayWidth = screen.chosenMode.width;
    displayHeight = screen.chosenMode.height;
  } else {
    int width = 0;
    int height = 0;
    int bits = 0;
    int refresh = 0;
    CurrentDisplaySize(&width, &height, &bits, &refresh);
    displayWidth = width;
    displayHeight = height;
  }
  if (screen.width == 0 || screen.height == 0) {
    screen.width = 640;
    screen.height = 480;
  }
  const int64_t w = screen.width;
  const int64_t h = screen.height;
  // 64-bit products keep display size times screen size from overflowing.
  int64_t fitWidth = displayHeight * w / h;
  int64_t fitHeight = displayHeight;
  if (fitWidth >= displayWidth) {
    fitHeight = displayWidth * h / w;
    fitWidth = displayWidth;
  }
  const int64_t left = (displayWidth - fitWidth) / 2;
  const int64_t top = (displayHeight - fitHeight) / 2;
  screen.destRect = {static_cast<platform::LONG>(left), static_cast<platform::LONG>(top),
                     static_cast<platform::LONG>(left + fitWidth),
                     static_cast<platform::LONG>(top + fitHeight)};
  return 0;
}

// Mode 2 only removes the monitor's origin. Otherwise the point is scaled out of the destination
// rectangle. With {240,0,1680,1080} at 640 wide, x 960 gives (960-240)*640/1440 = 320.
// Out-of-range modes write nothing and return 0.
int Graphics_Screen_WindowPosToScreenPos(int x, int y, int* outX, int* outY) {
  const GraphicsScreenState& screen = GraphicsScreen;
  const int mode = screen.fullScreenMode;
  if (mode < 0 || mode > 3) return 0;
  const platform::RECT& monitor = screen.monitorRect;
  if (mode == 2) {
    if (outX != nullptr) *outX = x - monitor.left;
    if (outY != nullptr) *outY = y - monitor.top;
    return 0;
  }
  Graphics_Screen_ComputeFullScreenDestRect();
  // An empty picture has no position to convert to.
  if (DestRectEmpty()) return -1;
  const platform::RECT& rect = screen.destRect;
  if (outX != nullptr) {
    *outX = static_cast<int>((static_cast<int64_t>(x) - monitor.left - rect.left) * screen.width /
                             (rect.right - rect.left));
  }
  if (outY != nullptr) {
    *outY = static_cast<int>((static_cast<int64_t>(y) - monitor.top - rect.top) * screen.height /
                             (rect.bottom - rect.top));
  }
  return 0;
}

// The reverse scale without the monitor's origin. x 320 with {240,0,1680,1080} gives
// 320*1440/640+240 = 960. Mode 2 passes the point through unchanged.
int Graphics_Screen_ScreenPosToWindowPos(int x, int y, int* outX, int* outY) {
  const GraphicsScreenState& screen = GraphicsScreen;
  const int mode = screen.fullScreenMode;
  if (mode < 0 || mode > 3) return 0;
  if (mode == 2) {
    if (outX != nullptr) *outX = x;
    if (outY != nullptr) *outY = y;
    return 0;
  }
  Graphics_Screen_ComputeFullScreenDestRect();
  if (DestRectEmpty() || screen.width == 0 || screen.height == 0) return -1;
  const platform::RECT& rect = screen.destRect;
  if (outX != nullptr) {
    *outX = static_cast<int>(static_cast<int64_t>(x) * (rect.right - rect.left) / screen.width +
                             rect.left);
  }
  if (outY != nullptr) {
    *outY = static_cast<int>(static_cast<int64_t>(y) * (rect.bottom - rect.top) / screen.height +
                             rect.top);
  }
  return 0;
}

// The five formats are built once, on the first call. An index outside 0 to 4 gives null.
const ColorFormat* Graphics_Screen_GetStandardColorData(int index) {
  static const ColorFormat* formats = [] {
    static ColorFormat made[5];
    MakeColorFormat(&made[0], 16, 0xF800, 0x07E0, 0x001F, 0);
    MakeColorFormat(&made[1], 16, 0xF800, 0x07C0, 0x003E, 0);
    MakeColorFormat(&made[2], 16, 0x7C00, 0x03E0, 0x001F, 0);
    MakeColorFormat(&made[3], 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
    MakeColorFormat(&made[4], 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    return made;
  }();
  if (index < 0 || index > 4) return nullptr;
  return &formats[index];
}

// The call is forwarded to the hardware side.
int Graphics_Screen_ApplyZBufferSetting() { return Graphics_Hardware_SetupDepthBuffer(); }

// The screen settings.

int SetScreenMode(int width, int height, int depth, int refreshRate) {
  GraphicsScreenState& screen = GraphicsScreen;
  // In emulation, the size is always 320x240, whatever the caller passed.
  if (screen.emulation320x240 != 0) {
    width = 320;
    height = 240;
  } else if (width <= 0 || height <= 0) {
    return -1;
  }
  // 0 means 16. Only depths 8, 16 and 32 are accepted.
  if (depth == 0) depth = 16;
  if (depth != 8 && depth != 16 && depth != 32) return -1;
  // Before the library starts, the values are only recorded.
  if (LibraryFrame.started == 0) {
    SetScreenValues(width, height, depth, refreshRate);
    return 0;
  }
  const int oldWidth = screen.width;
  const int oldHeight = screen.height;
  const int oldDepth = screen.colorDepth;
  const int oldRefresh = screen.refreshRate;
  Graphics_Screen_SwitchMode(width, height, depth, 0, refreshRate, 0);
  // A scaled full screen counts as success on the size alone. Otherwise depth and refresh must
  // match too.
  const bool scaledFullScreen = RunningFullScreen() && screen.fullScreenMode != 0;
  if (screen.width == width && screen.height == height &&
      (scaledFullScreen || (screen.colorDepth == depth && screen.refreshRate == refreshRate))) {
    return 0;
  }
  const bool unchanged = screen.width == oldWidth && screen.height == oldHeight &&
                         screen.colorDepth == oldDepth && screen.refreshRate == oldRefresh;
  // When the switch landed on 640x480, -2 comes back for a scaled full screen or for 16 bits at
  // refresh 0. Every other failure, including no change at all, gives -1.
  if (unchanged || screen.width != 640 || screen.height != 480) return -1;
  if (scaledFullScreen || (screen.colorDepth == 16 && screen.refreshRate == 0)) return -2;
  return -1;
}

// Only before the library starts. Switching it on records 320x240 and sets scale filter 1 with
// flag 0. Switching it off restores neither.
int SetScreen320x240Emulation(int on) {
  GraphicsScreenState& screen = GraphicsScreen;
  if (LibraryFrame.started != 0) return -1;
  screen.emulation320x240 = on;
  if (on != 0) {
    SetScreenMode(320, 240, screen.colorDepth, screen.refreshRate);
    screen.fullScreenScaleFilter = 1;
    screen.fullScreenScaleFlag = 0;
  }
  return 0;
}

int SelectFullScreenResolutionMode(int mode) {
  GraphicsScreenState& screen = GraphicsScreen;
  // Requesting the current mode again does nothing. While the library runs full screen, the window
  // style is applied and a forced switch is run at the present size.
  if (mode == screen.requestedFullScreenMode) return 0;
  screen.requestedFullScreenMode = mode;
  screen.fullScreenMode = mode;
  if (RunningFullScreen() && LibraryFrame.started != 0) {
    ApplyWindowStyle(1);
    Graphics_Screen_SwitchMode(-1, -1, -1, 1, -1, 0);
  }
  return 0;
}

int SetFullScreenScaleFilter(int filter, int flag) {
  GraphicsScreen.fullScreenScaleFilter = filter;
  GraphicsScreen.fullScreenScaleFlag = flag;
  return 0;
}

int SelectDisplay(int index) {
  GraphicsScreenState& screen = GraphicsScreen;
  // Fails when the displays cannot be enumerated.
  if (Graphics_Platform_EnumerateDisplays() != 0) return -1;
  // A negative index takes the display under the cursor. Right and bottom edges are exclusive, so
  // x 1920 lies on a display that starts at 1920.
  if (index < 0) {
    EnsureApiTableLoaded();
    platform::POINT cursor{};
    if (CallApi(gApiTable.GetCursorPos, platform::FALSE, &cursor) == platform::FALSE) return -1;
    index = -1;
    for (int display = 0; display < screen.displayCount; ++display) {
      const DisplayInfoRecord& record = screen.displays[display];
      if (cursor.x >= record.left && cursor.x < record.right && cursor.y >= record.top &&
          cursor.y < record.bottom) {
        index = display;
        break;
      }
    }
    if (index < 0) return -1;
  } else if (index >= screen.displayCount) {
    return -1;
  }
  screen.chosenDisplay = index;
  screen.displayChosen = 1;
  return 0;
}

// Only before the library starts. The value is stored inverted as the wait-off flag.
int SetVSyncWait(int on) {
  if (LibraryFrame.started != 0) return -1;
  GraphicsScreen.vsyncWaitOff = on == 0 ? 1 : 0;
  return 0;
}
