// Layered windows: a window shows a picture the program hands over whole,
// with per-pixel alpha or a transparent colour. The stand-in keeps the last
// picture of each window, so it can be read back; the window on the screen is
// not reshaped (SDL gives shaped windows only to windows made as such).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"
#include "platform/gdi/Gdi.h"

namespace platform {

constexpr DWORD WS_EX_LAYERED = 0x00080000;

constexpr DWORD ULW_COLORKEY = 0x00000001;
constexpr DWORD ULW_ALPHA = 0x00000002;
constexpr DWORD ULW_OPAQUE = 0x00000004;

constexpr BYTE AC_SRC_OVER = 0x00;
constexpr BYTE AC_SRC_ALPHA = 0x01;

struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};

// `source` must be a memory context with a DIB section selected; `size` and
// the source point pick the part of it shown. FALSE (ERROR_INVALID_PARAMETER)
// for a window that is not ours, a missing size or source, or a part outside
// the bitmap.
BOOL UpdateLayeredWindow(HWND window, HDC target, POINT* position, SIZE* size, HDC source,
                         POINT* sourcePosition, COLORREF key, BLENDFUNCTION* blend, DWORD flags);

// The last picture of a layered window, as 0xAARRGGBB rows top to bottom.
struct LayeredWindowPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  DWORD flags = 0;
  COLORREF key = 0;
  BYTE constantAlpha = 255;
  int updates = 0;  // pictures received so far
};
// False for a window that is not ours or has had no picture.
bool GetLayeredWindowPicture(HWND window, LayeredWindowPicture* picture);

}  // namespace platform
