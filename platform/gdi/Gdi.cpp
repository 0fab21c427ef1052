/*
 * Keeps every device context and non-stock GDI object in one process-wide registry guarded by a
 * single mutex, so a handle works only while LiveDc or LiveGdiObject finds it. Contexts start with
 * a white brush, a black pen and a stock font selected, and memory contexts also get a 1 x 1
 * default bitmap. SelectObject swaps those slots, and DeleteObject refuses any object still held
 * in one. Window contexts draw straight onto the SDL window surface, which ReleaseDC or EndPaint
 * presents. BeginPaint takes the window's pending update area under the window lock before it
 * opens a context.
 */
#include "platform/gdi/Gdi.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/Handles.h"
#include "platform/gdi/GdiRecords.h"
#include "platform/user/Displays.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"
#include "platform/user/WindowRecord.h"

namespace platform {
namespace {

// Logical DPI at a scale factor of 1; LogicalDpi multiplies it, so a scale of 2 gives 192.
constexpr int kBaseDpi = 96;
constexpr int kStockCount = 20;

struct GdiState {
  std::mutex lock;
  std::set<DeviceContextRecord*> dcs;
  std::set<GdiObjectRecord*> objects;
  // Stock handles are addresses inside this array rather than entries in the objects set, which is
  // why IsStock recognises them by address range.
  std::array<GdiObjectRecord, kStockCount> stock{};
  // What a memory context holds before a bitmap is selected: 1 x 1, one bit.
  GdiObjectRecord defaultBitmap;
};

GdiState& State() {
  // Built on the first call by the language's once-only static initialisation and never deleted,
  // so it stays valid during static destruction.
  static GdiState* state = [] {
    auto* made = new GdiState;
    // Slot 9 is set by nothing below, so it keeps the default Brush kind with colour 0;
    // GetStockObject never hands it out.
    for (GdiObjectRecord& record : made->stock) record.stock = true;
    auto brush = [&](int index, COLORREF color) {
      made->stock[index].kind = GdiObjectKind::Brush;
      made->stock[index].color = color;
    };
    auto pen = [&](int index, COLORREF color) {
      made->stock[index].kind = GdiObjectKind::Pen;
      made->stock[index].color = color;
    };
    brush(WHITE_BRUSH, RGB(255, 255, 255));
    brush(LTGRAY_BRUSH, RGB(192, 192, 192));
    brush(GRAY_BRUSH, RGB(128, 128, 128));
    brush(DKGRAY_BRUSH, RGB(64, 64, 64));
    brush(BLACK_BRUSH, RGB(0, 0, 0));
    brush(NULL_BRUSH, 0);
    // Hollow makes FillRect report success without drawing.
    made->stock[NULL_BRUSH].hollow = true;
    pen(WHITE_PEN, RGB(255, 255, 255));
    pen(BLACK_PEN, RGB(0, 0, 0));
    pen(NULL_PEN, 0);
    made->stock[NULL_PEN].hollow = true;
    // Slots 10 to 17 are fonts, except slot 15, which the next line turns into a palette that
    // SelectObject refuses.
    for (int index = 10; index <= 17; ++index) made->stock[index].kind = GdiObjectKind::Font;
    made->stock[15].kind = GdiObjectKind::Palette;
    brush(DC_BRUSH, RGB(255, 255, 255));
    pen(DC_PEN, RGB(0, 0, 0));
    made->defaultBitmap.kind = GdiObjectKind::Bitmap;
    made->defaultBitmap.stock = true;
    return made;
  }();
  return *state;
}

std::atomic<int> gDpiOverride{0};
std::atomic<bool> gDesktop24{false};

bool IsStock(const GdiState& state, const GdiObjectRecord* record) {
  return (record >= state.stock.data() && record < state.stock.data() + state.stock.size()) ||
         record == &state.defaultBitmap;
}

// A brush given as a system colour number + 1.
bool SystemColor(HBRUSH brush, COLORREF* color) {
  const auto number = reinterpret_cast<ULONG_PTR>(brush);
  // A value of 0 or above 31 is treated as a real handle; a brush value of 6 is COLOR_WINDOW + 1
  // and fills white.
  if (number == 0 || number > 31) return false;
  switch (number - 1) {
    case COLOR_WINDOW: *color = RGB(255, 255, 255); break;
    case COLOR_WINDOWTEXT: *color = RGB(0, 0, 0); break;
    case COLOR_BTNFACE: *color = RGB(240, 240, 240); break;
    // Any other system colour number in range falls back to light grey.
    default: *color = RGB(192, 192, 192); break;
  }
  return true;
}

}  // namespace

DeviceContextRecord* LiveDc(HDC dc) {
  GdiState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // The handle is the record's address, so membership in the set is the whole check, and a closed
  // context's address is no longer in it.
  return state.dcs.contains(dc) ? dc : nullptr;
}

GdiObjectRecord* LiveGdiObject(HGDIOBJ object) {
  GdiState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (IsStock(state, object)) return object;
  return state.objects.contains(object) ? object : nullptr;
}

SDL_Surface* DcSurface(HDC dc) {
  DeviceContextRecord* record = LiveDc(dc);
  // Screen, display and memory contexts have no surface, so drawing into them does nothing.
  if (record == nullptr || record->kind != DcKind::Window) return nullptr;
  SDL_Window* window = GetSdlWindow(record->window);
  return window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
}

namespace {

// The selection slots are filled before the record is registered, so no other thread sees a
// context without its defaults.
HDC NewDc(DcKind kind, HWND window, int display) {
  auto* record = new DeviceContextRecord;
  record->kind = kind;
  record->window = window;
  record->display = display;
  GdiState& state = State();
  record->brush = &state.stock[WHITE_BRUSH];
  record->pen = &state.stock[BLACK_PEN];
  record->font = &state.stock[SYSTEM_FONT];
  if (kind == DcKind::Memory) record->bitmap = &state.defaultBitmap;
  std::lock_guard<std::mutex> hold(state.lock);
  state.dcs.insert(record);
  return record;
}

void ForgetDc(DeviceContextRecord* record) {
  GdiState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.dcs.erase(record);
  delete record;
}

}  // namespace

HDC GetDC(HWND window) {
  // A null window gives the Screen context; a window that no longer exists gives null.
  if (window != nullptr && !IsWindow(window)) return nullptr;
  return NewDc(window != nullptr ? DcKind::Window : DcKind::Screen, window, -1);
}

HDC OpenDisplayDc(int display) { return NewDc(DcKind::Display, nullptr, display); }

HDC CreateCompatibleDC(HDC dc) {
  if (dc != nullptr && LiveDc(dc) == nullptr) return nullptr;
  return NewDc(DcKind::Memory, nullptr, -1);
}

BOOL DeleteDC(HDC dc) {
  DeviceContextRecord* record = LiveDc(dc);
  // Screen and window contexts close only through ReleaseDC; DeleteDC on them fails and leaves
  // them open.
  if (record == nullptr || (record->kind != DcKind::Display && record->kind != DcKind::Memory)) {
    return FALSE;
  }
  ForgetDc(record);
  return TRUE;
}

int ReleaseDC(HWND, HDC dc) {
  DeviceContextRecord* record = LiveDc(dc);
  if (record == nullptr) return 0;
  if (record->kind == DcKind::Window) {
    if (SDL_Window* window = GetSdlWindow(record->window); window != nullptr) {
      SDL_UpdateWindowSurface(window);
    }
  }
  ForgetDc(record);
  return 1;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (paint == nullptr) return nullptr;
  bool erase = false;
  RECT area{};
  {
    // The window state is read and cleared under the window lock, which is released before GetDC
    // runs and before the WM_ERASEBKGND handler runs.
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr) return nullptr;
    const RECT client{0, 0, record->rect.right - record->rect.left,
                      record->rect.bottom - record->rect.top};
    // With nothing pending the area is all zeros. Otherwise the update rectangle is clipped to the
    // client size: a window at 100,50 to 740,530 has client 0,0,640,480, so an update of
    // -10,20,700,300 becomes 0,20,640,300.
    area = record->paintPending ? record->updateRect : RECT{};
    area.left = std::max(area.left, client.left);
    area.top = std::max(area.top, client.top);
    area.right = std::min(area.right, client.right);
    area.bottom = std::min(area.bottom, client.bottom);
    erase = record->erasePending;
    // Cleared here, so a second BeginPaint with no new invalidation gets an empty area and no
    // erase.
    record->paintPending = false;
    record->erasePending = false;
  }
  *paint = PAINTSTRUCT{};
  paint->hdc = GetDC(window);
  paint->rcPaint = area;
  if (erase) {
    // fErase is TRUE when the handler returned 0, leaving the background for the painter to erase.
    paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
  }
  return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  ReleaseDC(window, paint->hdc);
  return TRUE;
}

HGDIOBJ GetStockObject(int index) {
  // Index 9 and out-of-range indices give null.
  if (index < 0 || index >= kStockCount || index == 9) return nullptr;
  return &State().stock[index];
}

HGDIOBJ AddGdiObject(std::unique_ptr<GdiObjectRecord> record) {
  GdiState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  GdiObjectRecord* object = record.release();
  state.objects.insert(object);
  return object;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto record = std::make_unique<GdiObjectRecord>();
  record->kind = GdiObjectKind::Brush;
  // The top byte is dropped: 0x01FF0000 becomes 0x00FF0000, blue.
  record->color = color & 0x00FFFFFF;
  return AddGdiObject(std::move(record));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContextRecord* record = LiveDc(dc);
  GdiObjectRecord* selected = LiveGdiObject(object);
  if (record == nullptr || selected == nullptr) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (selected->kind) {
    case GdiObjectKind::Brush: slot = &record->brush; break;
    case GdiObjectKind::Pen: slot = &record->pen; break;
    case GdiObjectKind::Font: slot = &record->font; break;
    case GdiObjectKind::Bitmap:
      // Only a memory context holds a bitmap.
      if (record->kind != DcKind::Memory) return nullptr;
      slot = &record->bitmap;
      break;
    // A context has no palette slot, so selecting a palette fails and leaves every selection as it
    // was.
    case GdiObjectKind::Palette: return nullptr;
  }
  HGDIOBJ previous = *slot;
  *slot = selected;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  GdiState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // Deleting a stock object reports success but keeps the object.
  if (IsStock(state, object)) return TRUE;
  if (!state.objects.contains(object)) return FALSE;
  // An object still selected in any live context is kept, because that context would otherwise
  // point at freed memory.
  for (const DeviceContextRecord* dc : state.dcs) {
    if (dc->brush == object || dc->pen == object || dc->font == object || dc->bitmap == object) {
      return FALSE;
    }
  }
  state.objects.erase(object);
  delete object;
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr || LiveDc(dc) == nullptr) return 0;
  COLORREF color = 0;
  // System-colour brushes are checked first, because their small values are not registered
  // objects.
  if (!SystemColor(brush, &color)) {
    GdiObjectRecord* record = LiveGdiObject(brush);
    if (record == nullptr || record->kind != GdiObjectKind::Brush) return 0;
    if (record->hollow) return 1;
    color = record->color;
  }
  SDL_Surface* surface = DcSurface(dc);
  if (surface == nullptr) return 1;
  // Clipped to the surface: on a 640 x 480 surface, -5,-5,20,10 fills 0,0 to 20,10. A rectangle
  // wholly outside fills nothing but still returns 1.
  const int left = std::max<int>(rect->left, 0);
  const int top = std::max<int>(rect->top, 0);
  const int right = std::min<int>(rect->right, surface->w);
  const int bottom = std::min<int>(rect->bottom, surface->h);
  if (right <= left || bottom <= top) return 1;
  SDL_Rect area{left, top, right - left, bottom - top};
  SDL_FillRect(surface, &area,
               SDL_MapRGB(surface->format, GetRValue(color), GetGValue(color), GetBValue(color)));
  return 1;
}

int GetDeviceCaps(HDC dc, int index) {
  DeviceContextRecord* record = LiveDc(dc);
  if (record == nullptr) return 0;
  // Only display contexts name a display; every other kind answers for display 0.
  const int displayIndex = record->kind == DcKind::Display ? record->display : 0;
  const std::vector<DisplayInfo> displays = QueryDisplays();
  const DisplayInfo* display =
      displayIndex >= 0 && displayIndex < static_cast<int>(displays.size()) ? &displays[displayIndex] : nullptr;
  switch (index) {
    case BITSPIXEL:
      if (record->kind != DcKind::Display && gDesktop24) return 24;
      return display != nullptr ? display->current.bitsPerPixel : 32;
    case PLANES: return 1;
    case HORZRES: return display != nullptr ? display->current.width : 0;
    case VERTRES: return display != nullptr ? display->current.height : 0;
    case DESKTOPHORZRES: return display != nullptr ? display->desktop.width : 0;
    case DESKTOPVERTRES: return display != nullptr ? display->desktop.height : 0;
    case VREFRESH: return display != nullptr ? display->current.refreshRate : 0;
    case LOGPIXELSX:
    case LOGPIXELSY: return LogicalDpi();
    default: return 0;
  }
}

int LogicalDpi() {
  if (const int forced = gDpiOverride; forced > 0) return forced;
  if (const char* scale = std::getenv("GDK_SCALE"); scale != nullptr) {
    const int factor = std::atoi(scale);
    // GDK_SCALE=2 gives 192. A value that atoi reads as 0, such as abc, or one outside 1 to 16
    // falls back to 96.
    if (factor >= 1 && factor <= 16) return kBaseDpi * factor;
  }
  return kBaseDpi;
}

void SetLogicalDpiForTest(int dpi) { gDpiOverride = dpi > 0 ? dpi : 0; }
void SetDesktop24BitForTest(bool on) { gDesktop24 = on; }

}  // namespace platform
