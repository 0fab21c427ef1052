// Layered windows: the picture of each window, kept for reading back.
#include "platform/user/LayeredWindow.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/Handles.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/GdiRecords.h"
#include "platform/user/WindowRecord.h"

namespace platform {

namespace {

// Guards only the picture map. The window lock is taken and released before this one, never held
// with it.
std::mutex& PictureLock() {
  static std::mutex lock;
  return lock;
}

std::map<HWND, LayeredWindowPicture>& Pictures() {
  static std::map<HWND, LayeredWindowPicture> pictures;
  return pictures;
}

// Sets the last error before returning FALSE, so every refusal here reads back as
// ERROR_INVALID_PARAMETER.
BOOL Refuse() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

// The window must be live, checked under the window lock, which is released before the copy. The
// source must be a 32-bit DIB in a memory context, and the shown part must lie fully inside it.
// With a 100×50 bitmap, source point (90,0) and size 20×10, 90 + 20 > 100 is refused.
BOOL UpdateLayeredWindow(HWND window, HDC, POINT*, SIZE* size, HDC source, POINT* sourcePosition,
                         COLORREF key, BLENDFUNCTION* blend, DWORD flags) {
  {
    std::lock_guard<std::recursive_mutex> windows(WindowLock());
    if (LiveWindow(window) == nullptr) return Refuse();
  }
  DibTarget bitmap;
  if (size == nullptr || size->cx <= 0 || size->cy <= 0 || !MemoryDcTarget(source, &bitmap) ||
      bitmap.bitCount != 32) {
    return Refuse();
  }
  const int left = sourcePosition != nullptr ? sourcePosition->x : 0;
  const int top = sourcePosition != nullptr ? sourcePosition->y : 0;
  if (left < 0 || top < 0 || left + size->cx > bitmap.width || top + size->cy > bitmap.height) {
    return Refuse();
  }
  LayeredWindowPicture picture;
  picture.width = size->cx;
  picture.height = size->cy;
  picture.flags = flags;
  picture.key = key;
  // A null blend function counts as fully opaque, 255.
  picture.constantAlpha = blend != nullptr ? blend->SourceConstantAlpha : 255;
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  // Copied row by row because the bitmap's pitch can exceed width × 4 bytes. Each picture row is
  // packed with no padding.
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row =
        bitmap.pixels + static_cast<ptrdiff_t>(bitmap.pitch) * (top + y) + left * 4;
    std::memcpy(&picture.pixels[static_cast<size_t>(y) * picture.width], row,
                static_cast<size_t>(picture.width) * 4);
  }
  std::lock_guard<std::mutex> lock(PictureLock());
  // operator[] creates an empty entry for a window with no picture yet, so its first picture gets
  // updates = 0 + 1 = 1. Later pictures count on from the kept one.
  LayeredWindowPicture& kept = Pictures()[window];
  picture.updates = kept.updates + 1;
  kept = std::move(picture);
  return TRUE;
}

// The whole picture is copied out under the picture lock, so the caller's copy does not change
// with later updates.
bool GetLayeredWindowPicture(HWND window, LayeredWindowPicture* picture) {
  {
    std::lock_guard<std::recursive_mutex> windows(WindowLock());
    if (LiveWindow(window) == nullptr) return false;
  }
  std::lock_guard<std::mutex> lock(PictureLock());
  const auto found = Pictures().find(window);
  if (found == Pictures().end()) return false;
  *picture = found->second;
  return true;
}

}  // namespace platform
