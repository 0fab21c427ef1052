// The records behind HDC and HGDIOBJ, for the parts of the stand-in that draw.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"
#include "platform/gdi/Gdi.h"

struct SDL_Surface;

namespace platform {

struct DibTarget;
struct FontStore;

enum class GdiObjectKind { Brush, Pen, Font, Bitmap, Palette };

// A DIB section's header (40 bytes, then its three masks or its palette) and
// its zero-initialised bits.
struct DibSectionStore {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
};

struct GdiObjectRecord {
  GdiObjectKind kind = GdiObjectKind::Brush;
  bool stock = false;
  bool hollow = false;  // NULL_BRUSH, NULL_PEN: draws nothing
  COLORREF color = 0;
  std::unique_ptr<DibSectionStore> dib;  // bitmaps made by CreateDIBSection
  std::shared_ptr<FontStore> font;       // fonts made by CreateFontW
};

// Screen: GetDC(null); Display: CreateDCW of one display; Memory:
// CreateCompatibleDC, drawing into the bitmap selected into it.
enum class DcKind { Screen, Window, Display, Memory };

struct DeviceContextRecord {
  DcKind kind = DcKind::Screen;
  HWND window = nullptr;
  int display = -1;  // Display contexts: the display's index
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ bitmap = nullptr;
  // What TextOutW paints with.
  COLORREF textColor = 0x000000;
  COLORREF backgroundColor = 0xFFFFFF;
  int backgroundMode = 2;  // OPAQUE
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
// Makes a new object live and hands it out.
HGDIOBJ AddGdiObject(std::unique_ptr<GdiObjectRecord> record);
// The pixels of the DIB section selected into a memory context as a
// converter target; false for other contexts and for the default bitmap.
bool MemoryDcTarget(HDC dc, DibTarget* target);

}  // namespace platform
