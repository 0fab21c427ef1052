// The layered window's picture.
#include "Window/LayeredWindow.h"

#include <algorithm>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Image/BaseImage.h"
#include "Image/ColorConvert.h"
#include "Image/ColorFormat.h"
#include "Window/Window.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"

using namespace platform;

// Only a new DIB section is ever drawn into; the bitmap argument and the two trailing ints are not
// read. -1 before any GDI object is made when the image, the main window or one of the three
// needed entry points is missing.
int UpdateLayeredWindowFromScreen(const BASEIMAGE* screen, const RECT* rect, HBITMAP, int, int) {
  EnsureApiTableLoaded();
  const HWND window = GetMainWindowHwnd();
  if (screen == nullptr || screen->pixels == nullptr || window == nullptr ||
      gApiTable.UpdateLayeredWindow == nullptr || gApiTable.CreateCompatibleDC == nullptr ||
      gApiTable.CreateDIBSection == nullptr) {
    return -1;
  }
  // The area is {left, top, right, bottom}, clamped to the image. For example, on an 800×600
  // screen, a rect of (-10, 5, 900, 300) becomes {0, 5, 800, 300}, giving 800×295.
  int area[4] = {0, 0, screen->width, screen->height};
  if (rect != nullptr) {
    area[0] = std::max<int>(rect->left, 0);
    area[1] = std::max<int>(rect->top, 0);
    area[2] = std::min<int>(rect->right, screen->width);
    area[3] = std::min<int>(rect->bottom, screen->height);
  }
  const int width = area[2] - area[0];
  const int height = area[3] - area[1];
  // An empty or inverted rectangle, or one lying wholly outside the image, stops here.
  if (width <= 0 || height <= 0) return -1;

  // A top-down 32-bit bitmap: rows as the image has them.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so row 0 of the image is the window's top row.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC dc = gApiTable.CreateCompatibleDC(nullptr);
  if (dc == nullptr) return -1;
  const HBITMAP made = gApiTable.CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (made == nullptr || bits == nullptr) {
    gApiTable.DeleteDC(dc);
    return -1;
  }
  const HGDIOBJ old = gApiTable.SelectObject(dc, made);
  ColorFormat argb{};
  MakeColorFormatARGB8(&argb);
  // The destination pitch is width * 4 because a 32-bit DIB row of this width has no padding. Only
  // the clamped area of the source is converted to ARGB8.
  ConvertColorFormatBlt(bits, width * 4, &argb, screen->pixels, screen->pitch, &screen->format,
                        nullptr, 0, nullptr, 0, 0, area, 0, 0, 0, 0, 0, 0, 0, 0);

  const WindowSettingsState& settings = WindowSettings;
  // The picture is placed at the client area's top-left and always sized to the converted area,
  // not the full window.
  POINT position{settings.clientRect.left, settings.clientRect.top};
  SIZE size{width, height};
  POINT origin{0, 0};
  // A constant alpha of 255 leaves per-pixel alpha as the only blending factor.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // A nonzero layeredAlpha selects per-pixel alpha; otherwise the layeredKey colour is made
  // transparent.
  const DWORD flags = settings.layeredAlpha != 0 ? ULW_ALPHA : ULW_COLORKEY;
  const BOOL shown = gApiTable.UpdateLayeredWindow(window, nullptr, &position, &size, dc, &origin,
                                                   settings.layeredKey, &blend, flags);
  // The old object is selected back before the bitmap is deleted, since a bitmap still selected
  // into a DC should not be destroyed.
  gApiTable.SelectObject(dc, old);
  gApiTable.DeleteObject(made);
  gApiTable.DeleteDC(dc);
  return shown != FALSE ? 0 : -1;
}

bool InactivePictureShown() {
  const WindowSettingsState& window = WindowSettings;
  return window.active == 0 && window.inactivePicture != nullptr &&
         window.inactivePicture->pixels != nullptr && window.drawingInactivePicture == 0;
}

int PresentLayeredScreen() {
  const GraphicsScreenState& screen = GraphicsScreen;
  // The draw-target slot is overwritten so that the lock reads the back screen's surface 0. It is
  // restored from kept on both the failure path and the success path.
  RenderTargetSlot& slot = GraphicsDrawState.targets[0];
  const RenderTargetSlot kept = slot;
  slot.target = TARGET_BACK_SCREEN;
  slot.surface = 0;
  const int rect[4] = {0, 0, screen.width, screen.height};
  BASEIMAGE image{};
  if (Graphics_Screen_LockTargetPixels(rect, &image, -1, -1, -1, 1, 0) != 0) {
    slot = kept;
    return -1;
  }
  UpdateLayeredWindowFromScreen(&image, nullptr, nullptr, 0, 0);
  Graphics_Screen_UnlockTargetPixels();
  slot = kept;
  return 0;
}
