// Frame presentation: the flip with its on-screen log overlay, the software
// transfer of the main screen into the window, the front screen's repaint
// timer and the lock that shows the draw target's pixels as a base image.
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Image/BaseImage.h"
#include "Image/ColorConvert.h"
#include "Log.h"
#include "Window/Window.h"
#include "Window/WindowMode.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"

// The present asks isOn whether the log overlay is wanted and calls draw only when draw is set;
// draw starts out null, so nothing is drawn until something fills it in.
ScreenLogOverlay GraphicsScreenLogOverlay{&IsScreenLogOn, nullptr};

namespace {

// The main screen as a DIB: the header, then the three colour masks.
struct ScreenDib {
  // With BI_BITFIELDS, GDI reads the three colour masks from the memory right after the header, so
  // the header must stay first and the masks must follow it directly.
  platform::BITMAPINFOHEADER header;
  uint32_t masks[3];
};

// This works because the header comes first and the masks sit where a BITMAPINFO's colour table
// begins.
const platform::BITMAPINFO* AsInfo(const ScreenDib& dib) {
  return reinterpret_cast<const platform::BITMAPINFO*>(&dib);
}

// The DIB is as wide as the main screen's pitch, so its rows are the
// screen's rows whatever the screen's width.
ScreenDib DescribeMainScreen(const MEMIMG& screen) {
  const ColorFormat& format = *screen.base->format;
  ScreenDib dib{};
  dib.header.biSize = sizeof(platform::BITMAPINFOHEADER);
  // Width in pixels from the pitch: for example, a pitch of 2560 bytes at 4 bytes per pixel gives
  // 640.
  dib.header.biWidth = screen.base->pitch / format.bytesPerPixel;
  // A negative height makes the DIB top-down, so row 0 of the memory image is the top row on
  // screen.
  dib.header.biHeight = -screen.height;
  dib.header.biPlanes = 1;
  // 2 bytes per pixel gives 16 bits and 4 gives 32.
  dib.header.biBitCount = static_cast<platform::WORD>(format.bytesPerPixel * 8);
  dib.header.biCompression = platform::BI_BITFIELDS;
  dib.masks[0] = format.redMask;
  dib.masks[1] = format.greenMask;
  dib.masks[2] = format.blueMask;
  return dib;
}

// Paints the chosen display mode's whole area black from (0, 0), so anything the picture does not
// cover afterwards stays black.
void ClearFullScreenBorders(platform::HDC dc) {
  GraphicsScreenState& screen = GraphicsScreen;
  // One border clear per flip for the first flips after a display change.
  if (screen.borderClearCount <= 0) return;
  --screen.borderClearCount;
  SetWindowScreenPos(0, 0);
  // Selects the black stock brush and keeps the old object so it can be selected back once the
  // rectangle is drawn.
  platform::HGDIOBJ previous =
      CallApi(gApiTable.SelectObject, platform::HGDIOBJ{}, dc,
              CallApi(gApiTable.GetStockObject, platform::HGDIOBJ{}, platform::BLACK_BRUSH));
  CallApi(gApiTable.Rectangle, platform::FALSE, dc, 0, 0, screen.chosenMode.width,
          screen.chosenMode.height);
  if (previous != nullptr) CallApi(gApiTable.SelectObject, platform::HGDIOBJ{}, dc, previous);
}

// Saves the clip rectangle, blend mode and colour scale, draws the overlay over the whole screen
// with no blend and a neutral scale, then puts all three back.
void DrawScreenLogOverlay() {
  const GraphicsScreenState& screen = GraphicsScreen;
  int area[4] = {0, 0, 0, 0};
  GetDrawClipRect(area);
  int blendMode = 0;
  int blendParam = 0;
  GetCurrentBlendMode(&blendMode, &blendParam);
  int red = 255;
  int green = 255;
  int blue = 255;
  GetDrawColorScale(&red, &green, &blue);
  SetDrawClipRect(0, 0, screen.width, screen.height);
  SetBlendMode(0, 0);
  // The scale is reset only when it is not already 255, 255, 255.
  if (red != 255 || green != 255 || blue != 255) SetDrawColorScale(255, 255, 255);
  // While this flag is set, a present reached from inside the draw hook returns 0 at once, so the
  // overlay cannot flip in the middle of the frame.
  GraphicsScreen.logOverlay = 1;
  if (GraphicsScreenLogOverlay.draw != nullptr) GraphicsScreenLogOverlay.draw();
  GraphicsScreen.logOverlay = 0;
  SetDrawClipRect(area[0], area[1], area[2], area[3]);
  SetBlendMode(blendMode, blendParam);
  SetDrawColorScale(red, green, blue);
}

}  // namespace

int FlipScreen() { return Graphics_Screen_Present(); }

// The flipping flag is set on entry and cleared on every return path. The steps must run in this
// order: the put-off masked draw is finished, then the overlay is drawn on top, then the platform
// flip shows the result.
int Graphics_Screen_Present() {
  GraphicsScreenState& screen = GraphicsScreen;
  screen.flipping = 1;
  if (screen.logOverlay != 0) {
    screen.flipping = 0;
    return 0;
  }
  // Returns -1 without flipping when the library has not started or a quit has been requested.
  if (LibraryFrame.started == 0 || IsQuitRequested() != 0) {
    screen.flipping = 0;
    return -1;
  }
  int area[4] = {0, 0, 0, 0};
  GetDrawClipRect(area);
  // The put-off masked draw is finished over the current draw area. This has to happen before the
  // overlay changes that area and before the flip shows the target.
  Mask_FinishPendingDraw(area);
  if (GraphicsScreenLogOverlay.isOn != nullptr && GraphicsScreenLogOverlay.isOn() != 0) {
    DrawScreenLogOverlay();
  }
  const int result = Graphics_Platform_Flip();
  DrawState& draw = GraphicsDrawState;
  // The count for the frame just shown is kept for later reading, and the counter starts again
  // from 0 for the next frame.
  draw.lastFrameDrawCallCount = draw.drawCallCount;
  draw.drawCallCount = 0;
  screen.flipping = 0;
  return result;
}

// On a device, the sub back buffer is made sure of before the present. Without a device, this is
// just a present.
int RefreshScreenFromBack() {
  if (GraphicsSystem.deviceReady != 0) Graphics_Hardware_EnsureSubBackBuffer();
  return Graphics_Screen_Present();
}

// With a device, the flip goes to the backend chosen by kind 1 or 2, and 0 comes back when that
// backend has no flip function. Otherwise the main screen's memory image is transferred to the
// window through GDI. This path returns 0 whatever GDI answers.
int Graphics_Platform_Flip() {
  const GraphicsScreenState& screen = GraphicsScreen;
  GraphicsSystemState& system = GraphicsSystem;
  EnsureApiTableLoaded();
  if (system.deviceReady != 0) {
    switch (GraphicsBackendKind) {
      case 1:
        return D3D9Backend.Graphics_D3D9_FlipScreen != nullptr
                   ? D3D9Backend.Graphics_D3D9_FlipScreen()
                   : 0;
      case 2:
        return D3D11Backend.Graphics_D3D11_FlipScreen != nullptr
                   ? D3D11Backend.Graphics_D3D11_FlipScreen()
                   : 0;
      default: return 0;
    }
  }
  const bool fullScreen = GetWindowedModeFlag() == 0;
  int destWidth = screen.width;
  int destHeight = screen.height;
  // Windowed, or full-screen mode 0: the graph mode size times the window scale rate. For example,
  // 640x480 at 1.5 gives 960x720.
  if (!fullScreen || screen.fullScreenMode == 0) {
    double scaleX = 1.0;
    double scaleY = 1.0;
    GetWindowScaleRate(&scaleX, &scaleY);
    destWidth = static_cast<int>(screen.graphModeWidth * scaleX);
    destHeight = static_cast<int>(screen.graphModeHeight * scaleY);
  }
  // Without both memory screens, nothing is drawn and 0 is returned.
  if (IsMemImgValid(&system.mainScreen) == 0 || IsMemImgValid(&system.auxScreen) == 0) return 0;
  // Waits for the vertical blank unless waiting has been switched off or the wait function is
  // missing.
  if (screen.vsyncWaitOff == 0 && D3D9Backend.DDraw7_WaitVBlank != nullptr) {
    D3D9Backend.DDraw7_WaitVBlank();
  }
  const ScreenDib dib = DescribeMainScreen(system.mainScreen);
  const void* bits = system.mainScreen.pixels;
  const platform::BITMAPINFO* info = AsInfo(dib);
  const platform::HWND window = GetDisplayTargetHwnd();
  // GetDC(null) would answer the whole screen's context.
  if (window == nullptr) return 0;
  platform::HDC dc = CallApi(gApiTable.GetDC, platform::HDC{}, window);
  if (dc == nullptr) return 0;
  const int width = screen.width;
  const int height = screen.height;
  // Unscaled transfer of all screen rows from source (0, 0) to the window's (0, 0).
  auto copy = [&] {
    CallApi(gApiTable.SetDIBitsToDevice, 0, dc, 0, 0, static_cast<platform::DWORD>(width),
            static_cast<platform::DWORD>(height), 0, 0, 0u, static_cast<platform::UINT>(height),
            bits, info, platform::DIB_RGB_COLORS);
  };
  // Scaled transfer of the source rectangle that starts at (0, 0) and is sourceWidth by
  // sourceHeight.
  auto stretch = [&](int x, int y, int w, int h, int sourceWidth, int sourceHeight) {
    CallApi(gApiTable.StretchDIBits, 0, dc, x, y, w, h, 0, 0, sourceWidth, sourceHeight, bits,
            info, platform::DIB_RGB_COLORS, platform::SRCCOPY);
  };
  // In 320x240 emulation, the source's top-left 320x240 is doubled to 640x480 at the window's
  // origin.
  if ((!fullScreen || screen.fullScreenMode == 0) && screen.emulation320x240 != 0) {
    stretch(0, 0, 640, 480, 320, 240);
  } else if (fullScreen) {
    ClearFullScreenBorders(dc);
    // Mode 2 means the chosen display mode matches the screen size, so a plain copy fills it. Any
    // other full-screen mode is stretched into the destination rectangle, which is worked out
    // again on each flip.
    if (screen.fullScreenMode == 2) {
      copy();
    } else {
      Graphics_Screen_ComputeFullScreenDestRect();
      const platform::RECT& rect = screen.destRect;
      stretch(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, width, height);
    }
  } else if (destWidth == width && destHeight == height) {
    copy();
  } else {
    platform::RECT client{};
    CallApi(gApiTable.GetClientRect, platform::FALSE, window, &client);
    // Centred in the client area. For example, a 1000x800 client with 960x720 output gives x 20
    // and y 40.
    const int x = (client.right - client.left - destWidth) / 2;
    const int y = (client.bottom - client.top - destHeight) / 2;
    stretch(x, y, destWidth, destHeight, width, height);
  }
  // Every path that got a device context releases it here.
  CallApi(gApiTable.ReleaseDC, 0, window, dc);
  return 0;
}

namespace {

// Stops the timer; while the front screen stays the draw target, presents
// the back screen again when `mayPresent` allows and starts the timer again.
void RunFrontScreenTimer(void (*self)(platform::HWND, platform::UINT, platform::UINT_PTR,
                                      platform::DWORD),
                         bool (*mayPresent)()) {
  EnsureApiTableLoaded();
  const platform::HWND window = GetMainWindowHwnd();
  // The timer is stopped first so it cannot fire again while the present runs. It is started again
  // only when the front screen is still the target.
  CallApi(gApiTable.KillTimer, platform::FALSE, window, kFrontScreenRepaintTimerId);
  int target = 0;
  int surface = 0;
  GetRenderTargetSlot(0, &target, &surface, nullptr);
  // Slot 0 holding target -4 with surface 0 is the front screen. For any other target, the timer
  // stays stopped.
  if (target != -4 || surface != 0) return;
  if (mayPresent()) RefreshScreenFromBack();
  // The procedure passes itself as the callback, so the same procedure keeps the repaint going
  // every period.
  CallApi(gApiTable.SetTimer, platform::UINT_PTR{0}, window, kFrontScreenRepaintTimerId,
          kFrontScreenRepaintPeriodMs, self);
}

}  // namespace

// Presents again only while the window's active state is 1. The timer is restarted either way.
void Graphics_Platform_FrontScreenRepaintTimer(platform::HWND, platform::UINT, platform::UINT_PTR,
                                               platform::DWORD) {
  RunFrontScreenTimer(&Graphics_Platform_FrontScreenRepaintTimer,
                      [] { return GetWindowActiveState() == 1; });
}

void PresentTimerProc(platform::HWND, platform::UINT, platform::UINT_PTR, platform::DWORD) {
  // A layered window shows what the flips hand it, not the front screen.
  RunFrontScreenTimer(&PresentTimerProc, [] {
    return WindowSettings.layeredAlpha == 0 && WindowSettings.layeredColorKey == 0;
  });
}

// Non-zero only while Graphics_Screen_Present runs.
int Graphics_Screen_IsFlipping() { return GraphicsScreen.flipping; }

// Returns the old value. A non-zero value skips the vertical-blank wait in the software flip.
int Graphics_Screen_SetVBlankWaitOff(int off) {
  const int previous = GraphicsScreen.vsyncWaitOff;
  GraphicsScreen.vsyncWaitOff = off;
  return previous;
}

namespace {

// Graphics_Screen_LockTargetPixels with the target's graph record when the
// caller has it already (null: looked up here).
int LockTargetPixels(const int rect[4], BASEIMAGE* image, int target, GraphRecord* graph,
                     int surface, int mip, int readOnly, int face) {
  if (rect == nullptr || image == nullptr) return -1;
  // Target -1 takes slot 0's current target, surface and mip. For an explicit target, -1 for
  // surface or mip means 0.
  if (target == -1) {
    GetRenderTargetSlot(0, &target, &surface, &mip);
  } else {
    if (surface == -1) surface = 0;
    if (mip == -1) mip = 0;
  }
  if (graph == nullptr) graph = Graphics_Image_LookupGraphRecord(target, nullptr);
  int width = 0;
  int height = 0;
  if (graph != nullptr) {
    // On a device the rectangle is in the graph's texture, where a graph cut
    // from a larger image does not start at 0: bound it by the whole image
    // (the backend refuses what lies outside the texture itself).
    const bool inTexture = GraphicsSystem.deviceReady != 0 && graph->image != nullptr &&
                           graph->image->desc.hardware != 0;
    Graphics_Image_MipLevelSize(inTexture ? graph->image->width : graph->width,
                                inTexture ? graph->image->height : graph->height, mip, &width,
                                &height);
  } else {
    width = GraphicsScreen.width;
    height = GraphicsScreen.height;
  }
  const int left = rect[0];
  const int top = rect[1];
  const int right = rect[2];
  const int bottom = rect[3];
  // The rectangle is half-open and must be non-empty and inside the level's size. At 640x480,
  // {0,0,640,480} passes, while right 641 or left equal to right fails.
  if (left < 0 || left >= right || right > width || top < 0 || top >= bottom || bottom > height) {
    return -1;
  }
  if (GraphicsSystem.deviceReady != 0) {
    const platform::RECT area{left, top, right, bottom};
    if (Graphics_Hardware_LockDrawScreen(&area, image, target, graph, surface, mip, readOnly,
                                         face) < 0) {
      return -1;
    }
  } else {
    // The software lock copies nothing: the image borrows the source's pitch and points into its
    // pixels. For example, left 10 and top 2 at 4 bytes per pixel and pitch 2560 start 5160 bytes
    // in.
    MEMIMG* source = graph != nullptr ? Graphics_Image_GetSoftImage(graph)
                                      : &GraphicsSystem.mainScreen;
    if (source == nullptr || IsMemImgValid(source) == 0) return -1;
    const int bytes = source->base->format->bytesPerPixel;
    *image = BASEIMAGE{};
    image->format = *source->base->format;
    image->width = right - left;
    image->height = bottom - top;
    image->pitch = source->base->pitch;
    image->pixels = source->pixels + static_cast<ptrdiff_t>(left) * bytes +
                    static_cast<ptrdiff_t>(top) * source->base->pitch;
  }
  // Tells the unlock that a lock is held.
  GraphicsScreen.locked = 1;
  return 0;
}

}  // namespace

int Graphics_Screen_LockTargetPixels(const int rect[4], BASEIMAGE* image, int target, int surface,
                                     int mip, int readOnly, int face) {
  return LockTargetPixels(rect, image, target, nullptr, surface, mip, readOnly, face);
}

// For a hardware graph on a device, it finds the draw tile whose texture holds the rectangle and
// locks that texture. Every other case goes to the plain lock.
int Graphics_Screen_LockGraphRectPixels(const int rect[4], BASEIMAGE* image, int target, int surface,
                                        int mip, int readOnly) {
  if (rect == nullptr || image == nullptr) return -1;
  GraphRecord* graph = Graphics_Image_LookupGraphRecord(target, nullptr);
  if (graph == nullptr || graph->image == nullptr || graph->image->desc.hardware == 0 ||
      GraphicsSystem.deviceReady == 0) {
    return Graphics_Screen_LockTargetPixels(rect, image, target, surface, mip, readOnly, 0);
  }
  const int level = mip < 0 ? 0 : mip;
  int width = 0;
  int height = 0;
  Graphics_Image_MipLevelSize(graph->width, graph->height, level, &width, &height);
  // The bounds are checked against the graph's own size at this mip level, not against the whole
  // image.
  if (rect[0] < 0 || rect[0] >= rect[2] || rect[2] > width || rect[1] < 0 || rect[1] >= rect[3] ||
      rect[3] > height) {
    return -1;
  }
  // Draw tiles are placed at level 0.
  const int64_t left = int64_t{rect[0]} << level;
  const int64_t top = int64_t{rect[1]} << level;
  const int64_t right = int64_t{rect[2]} << level;
  const int64_t bottom = int64_t{rect[3]} << level;
  // Turns a level-0 piece into coordinates inside the tile's texture at this level and returns
  // that texture's index in the image's tiles. For example, tile x 256 with textureX 0 at level 1
  // gives dx -128, so piece left 300 becomes 22.
  const auto partOf = [&](const DrawTile& tile, int64_t l, int64_t t, int64_t r, int64_t b,
                          int part[4]) {
    const int dx = (tile.textureX - tile.x) >> level;
    const int dy = (tile.textureY - tile.y) >> level;
    part[0] = static_cast<int>(l >> level) + dx;
    part[1] = static_cast<int>(t >> level) + dy;
    part[2] = static_cast<int>(r >> level) + dx;
    part[3] = static_cast<int>(b >> level) + dy;
    return static_cast<int>(tile.texture - graph->image->tiles);
  };
  // The first tile that wholly contains the rectangle is used, and its texture index is passed to
  // the lock as the face.
  for (int index = 0; index < graph->drawTileCount; ++index) {
    const DrawTile& tile = graph->DrawTiles()[index];
    if (left < tile.x || top < tile.y || right > int64_t{tile.x} + tile.width ||
        bottom > int64_t{tile.y} + tile.height || tile.texture == nullptr) {
      continue;
    }
    int part[4];
    const int texture = partOf(tile, left, top, right, bottom, part);
    return LockTargetPixels(part, image, target, graph, surface, mip, readOnly, texture);
  }
  // No one texture holds the rectangle: it is read piece by piece into an
  // image of the textures' format, which lives until the unlock. Writes to
  // it would reach no texture, so only a read may take it.
  if (readOnly == 0) return -1;
  BASEIMAGE& pieced = GraphicsScreen.pieced;
  // A pieced image left from an earlier lock is freed before a new one is built.
  if (pieced.pixels != nullptr) ReleaseBaseImage(&pieced);
  pieced = BASEIMAGE{};
  for (int index = 0; index < graph->drawTileCount; ++index) {
    const DrawTile& tile = graph->DrawTiles()[index];
    // The level-0 overlap of the rectangle with this tile.
    const int64_t l = left > tile.x ? left : tile.x;
    const int64_t t = top > tile.y ? top : tile.y;
    const int64_t r = right < int64_t{tile.x} + tile.width ? right : int64_t{tile.x} + tile.width;
    const int64_t b = bottom < int64_t{tile.y} + tile.height ? bottom : int64_t{tile.y} + tile.height;
    // Tiles without a texture, or whose overlap is empty at this level, are skipped.
    if (tile.texture == nullptr || (l >> level) >= (r >> level) || (t >> level) >= (b >> level)) {
      continue;
    }
    int part[4];
    const int texture = partOf(tile, l, t, r, b, part);
    BASEIMAGE locked{};
    // Each piece is locked read-only, whatever readOnly the caller passed.
    if (LockTargetPixels(part, &locked, target, graph, surface, mip, 1, texture) != 0) {
      if (pieced.pixels != nullptr) ReleaseBaseImage(&pieced);
      pieced = BASEIMAGE{};
      return -1;
    }
    int made = 0;
    if (pieced.pixels == nullptr) {
      // The pieced image is made on the first piece, at the rectangle's size and in that texture's
      // format.
      made = MakeBaseImageOfFormat(rect[2] - rect[0], rect[3] - rect[1], &locked.format, &pieced);
    }
    if (made == 0) {
      // Each piece lands at its offset from the rectangle's top-left.
      made = CopyBaseImageAt(static_cast<int>(l >> level) - rect[0],
                             static_cast<int>(t >> level) - rect[1], &locked, &pieced);
    }
    // Each piece is unlocked right after its copy, so at most one texture is locked at a time.
    Graphics_Hardware_UnlockDrawScreen();
    GraphicsScreen.locked = 0;
    if (made != 0) {
      if (pieced.pixels != nullptr) ReleaseBaseImage(&pieced);
      pieced = BASEIMAGE{};
      return -1;
    }
  }
  // When no tile overlapped, there is nothing to hand back.
  if (pieced.pixels == nullptr) return -1;
  *image = pieced;
  GraphicsScreen.locked = 1;
  return 0;
}

// The pieced image is freed, or a device lock is released. A software lock borrowed its pixels, so
// only the flag is cleared.
int Graphics_Screen_UnlockTargetPixels() {
  if (GraphicsScreen.pieced.pixels != nullptr) {
    ReleaseBaseImage(&GraphicsScreen.pieced);
    GraphicsScreen.pieced = BASEIMAGE{};
  } else if (GraphicsScreen.locked != 0 && GraphicsSystem.deviceReady != 0) {
    Graphics_Hardware_UnlockDrawScreen();
  }
  GraphicsScreen.locked = 0;
  return 0;
}
