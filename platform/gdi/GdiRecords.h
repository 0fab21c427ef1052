// The records behind HDC and HGDIOBJ, for the parts of the stand-in that draw.
#pragma once

#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"
#include "platform/gdi/Gdi.h"

struct SDL_Surface;

namespace platform {

enum class GdiObjectKind { Brush, Pen, Font, Bitmap, Palette };

struct GdiObjectRecord {
  GdiObjectKind kind = GdiObjectKind::Brush;
  bool stock = false;
  bool hollow = false;  // NULL_BRUSH, NULL_PEN: draws nothing
  COLORREF color = 0;
};

// Screen: GetDC(null); Display: CreateDCW of one display.
enum class DcKind { Screen, Window, Display };

struct DeviceContextRecord {
  DcKind kind = DcKind::Screen;
  HWND window = nullptr;
  int display = -1;  // Display contexts: the display's index
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ bitmap = nullptr;
};

// The live context, or null.
DeviceContextRecord* LiveDc(HDC dc);
// The live object, or null (stock objects are always live).
GdiObjectRecord* LiveGdiObject(HGDIOBJ object);
// The surface a window context draws on, fetched again on each call since
// a resize replaces it; null for other contexts.
SDL_Surface* DcSurface(HDC dc);
// A new context of one display, for CreateDCW.
HDC OpenDisplayDc(int display);

}  // namespace platform
