// DIBs and rectangles drawn into device contexts: a window's context draws
// on its SDL window surface, which ReleaseDC shows; a memory context into
// the DIB section selected into it.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiRecords.h"

namespace platform {
namespace {

// The surface of a window context as a converter target; the pixels stay
// locked until the target is dropped.
class SurfaceTarget {
 public:
  // Locks the window surface for as long as this object lives. If there is no surface or the lock
  // fails, surface_ is cleared, so the destructor skips the unlock and Usable reports false.
  explicit SurfaceTarget(HDC dc) : surface_(DcSurface(dc)) {
    if (surface_ == nullptr || SDL_LockSurface(surface_) != 0) {
      surface_ = nullptr;
      return;
    }
    const SDL_PixelFormat* format = surface_->format;
    target_.pixels = static_cast<uint8_t*>(surface_->pixels);
    target_.width = surface_->w;
    target_.height = surface_->h;
    target_.pitch = surface_->pitch;
    // The bit count comes from bytes per pixel: a 4-byte format gives 32 and a 2-byte one gives
    // 16. A 3-byte format gives 24, which Usable turns down.
    target_.bitCount = format->BytesPerPixel * 8;
    target_.redMask = format->Rmask;
    target_.greenMask = format->Gmask;
    target_.blueMask = format->Bmask;
    // The surface's alpha mask is passed on as the target's fillMask.
    target_.fillMask = format->Amask;
  }
  // Unlocks only when the constructor's lock succeeded, so each lock is matched by exactly one
  // unlock.
  ~SurfaceTarget() {
    if (surface_ != nullptr) SDL_UnlockSurface(surface_);
  }
  SurfaceTarget(const SurfaceTarget&) = delete;
  SurfaceTarget& operator=(const SurfaceTarget&) = delete;

  bool Usable() const {
    return surface_ != nullptr && (target_.bitCount == 16 || target_.bitCount == 32);
  }
  const DibTarget& Target() const { return target_; }

 private:
  SDL_Surface* surface_;
  DibTarget target_;
};

// Where a context's drawing goes: the DIB section of a memory context, or a
// window's surface; nothing (an empty target) for other contexts.
class DrawTarget {
 public:
  // Members are built in declaration order. section_ therefore exists before MemoryDcTarget writes
  // it, and memory_ is set before surface_ reads it. A memory context gives SurfaceTarget a null
  // context instead of its own.
  explicit DrawTarget(HDC dc)
      : memory_(MemoryDcTarget(dc, &section_)), surface_(memory_ ? nullptr : dc) {}

  // The returned reference points into this object. It is only valid while the DrawTarget lives,
  // and a window surface stays locked for that whole time.
  const DibTarget& Target() const {
    if (memory_) return section_;
    return surface_.Usable() ? surface_.Target() : none_;
  }

 private:
  DibTarget section_;
  DibTarget none_;
  bool memory_;
  SurfaceTarget surface_;
};

// A missing object counts as hollow with color 0.
COLORREF ObjectColor(HGDIOBJ object, bool* hollow) {
  GdiObjectRecord* record = LiveGdiObject(object);
  *hollow = record == nullptr || record->hollow;
  return record != nullptr ? record->color : 0;
}

// Clips the half-open rectangle to the surface. For example, left -5 and right 3 on a surface 10
// wide becomes 0..3, which fills 3 columns.
void FillSurface(SDL_Surface* surface, int left, int top, int right, int bottom, COLORREF color) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, surface->w);
  bottom = std::min(bottom, surface->h);
  if (right <= left || bottom <= top) return;
  SDL_Rect area{left, top, right - left, bottom - top};
  SDL_FillRect(surface, &area,
               SDL_MapRGB(surface->format, GetRValue(color), GetGValue(color), GetBValue(color)));
}

}  // namespace

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY,
                      UINT startScan, UINT scanCount, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
  if (LiveDc(dc) == nullptr || info == nullptr || bits == nullptr || scanCount == 0) return 0;
  // Sizes are capped at 1<<24 so the cast to int cannot overflow. A width of 0xFFFFFFFF becomes
  // 16777216.
  const int w = static_cast<int>(std::min<DWORD>(width, 1u << 24));
  const int h = static_cast<int>(std::min<DWORD>(height, 1u << 24));
  const int scans = static_cast<int>(std::min<UINT>(scanCount, 1u << 24));
  DrawTarget into(dc);
  const DibTarget& target = into.Target();
  if (ConvertDibBits(target, {x, y, w, h}, info, bits, {sourceX, sourceY, w, h}, usage,
                     static_cast<int>(std::min<UINT>(startScan, 1u << 24)), scans) == 0) {
    return 0;
  }
  // On success this returns the capped scan count, not the converter's result.
  return scans;
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop) {
  // Only plain copies are supported; any other raster operation draws nothing and returns 0.
  if (LiveDc(dc) == nullptr || rop != SRCCOPY) return 0;
  DrawTarget into(dc);
  const DibTarget& target = into.Target();
  return ConvertDibBits(target, {x, y, width, height}, info, bits,
                        {sourceX, sourceY, sourceWidth, sourceHeight}, usage);
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  DeviceContextRecord* record = LiveDc(dc);
  if (record == nullptr) return FALSE;
  SDL_Surface* surface = DcSurface(dc);
  // A live context without a surface counts as success even though nothing is drawn.
  if (surface == nullptr) return TRUE;
  // Sorting the corners makes either corner order draw the same rectangle.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  bool hollow = false;
  const COLORREF brush = ObjectColor(record->brush, &hollow);
  // The fill is inset by one pixel so the border can cover the edges. For (0,0,10,5) the fill
  // spans x 1..9 and y 1..4, and the pen draws rows 0 and 4 and columns 0 and 9.
  if (!hollow) FillSurface(surface, left + 1, top + 1, right - 1, bottom - 1, brush);
  // hollow is overwritten here, so the brush's value does not carry over to the pen.
  const COLORREF pen = ObjectColor(record->pen, &hollow);
  if (!hollow) {
    FillSurface(surface, left, top, right, top + 1, pen);
    FillSurface(surface, left, bottom - 1, right, bottom, pen);
    FillSurface(surface, left, top, left + 1, bottom, pen);
    FillSurface(surface, right - 1, top, right, bottom, pen);
  }
  return TRUE;
}

}  // namespace platform
