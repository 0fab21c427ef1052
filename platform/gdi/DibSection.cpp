// DIB sections: bitmaps whose pixels live in memory the caller can reach,
// drawn into through a memory context.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/gdi/Dib.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdi/GdiRecords.h"

namespace platform {
namespace {

// Caps a section's pixel bytes at 1 GiB.
constexpr int64_t kSectionByteLimit = int64_t{1} << 30;

// BI_BITFIELDS is accepted only for 16- and 32-bit layouts; every other depth must be BI_RGB.
bool AcceptedLayout(int bitCount, DWORD compression) {
  switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 24: return compression == BI_RGB;
    case 16:
    case 32: return compression == BI_RGB || compression == BI_BITFIELDS;
    default: return false;
  }
}

// A null buffer asks for the size needed, and a buffer that is too small gets 0. A bitmap without
// a DIB reports a 1×1 one-bit bitmap with 2-byte rows and null bmBits.
int FillBitmap(HGDIOBJ object, int bufferBytes, LPVOID buffer) {
  GdiObjectRecord* record = LiveGdiObject(object);
  if (record == nullptr || record->kind != GdiObjectKind::Bitmap) return 0;
  if (buffer == nullptr) return sizeof(BITMAP);
  if (bufferBytes < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP bitmap{};
  if (record->dib == nullptr) {
    bitmap.bmWidth = 1;
    bitmap.bmHeight = 1;
    bitmap.bmWidthBytes = 2;
    bitmap.bmPlanes = 1;
    bitmap.bmBitsPixel = 1;
  } else {
    BITMAPINFOHEADER header;
    std::memcpy(&header, record->dib->info.data(), sizeof(header));
    bitmap.bmWidth = header.biWidth;
    // A negative height, as in a top-down DIB, is reported as its absolute value.
    bitmap.bmHeight = std::abs(header.biHeight);
    bitmap.bmWidthBytes = DibRowBytes(header.biWidth, header.biBitCount);
    bitmap.bmPlanes = 1;
    bitmap.bmBitsPixel = header.biBitCount;
    bitmap.bmBits = record->dib->bits.data();
  }
  std::memcpy(buffer, &bitmap, sizeof(bitmap));
  return sizeof(BITMAP);
}

}  // namespace

// *bits is cleared first, so every failure leaves it null. A null context is allowed, but a
// non-null one must be live.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
  if (bits != nullptr) *bits = nullptr;
  if ((dc != nullptr && LiveDc(dc) == nullptr) || info == nullptr || usage != DIB_RGB_COLORS ||
      section != nullptr) {
    return nullptr;
  }
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // INT_MIN is rejected because std::abs of it overflows.
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth <= 0 || header.biHeight == 0 ||
      header.biHeight == INT_MIN || !AcceptedLayout(header.biBitCount, header.biCompression)) {
    return nullptr;
  }
  if (header.biCompression == BI_BITFIELDS) {
    uint32_t masks[3];
    // The three masks are read at byte 40, directly after the base header.
    std::memcpy(masks, reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER), sizeof(masks));
    if (!DibMasksContiguous(masks)) return nullptr;
  }
  const int64_t rowBytes = DibRowBytes(header.biWidth, header.biBitCount);
  // The size is computed in 64 bits, so rows times height cannot overflow before the limit check.
  const int64_t size = rowBytes * std::abs(static_cast<int64_t>(header.biHeight));
  if (size > kSectionByteLimit) return nullptr;

  auto store = std::make_unique<DibSectionStore>();
  // The header is kept as 40 bytes, the masks or palette right behind it.
  const auto* source = reinterpret_cast<const uint8_t*>(info);
  BITMAPINFOHEADER kept = header;
  kept.biSize = sizeof(BITMAPINFOHEADER);
  size_t extra = 0;
  const uint8_t* extraSource = nullptr;
  // The full table of 2^bitCount entries is always reserved, for example 256 entries and 1024
  // bytes at 8 bits. The palette is read from after the caller's biSize bytes, while the masks are
  // read at byte 40.
  if (header.biBitCount <= 8) {
    const DWORD entries = 1u << header.biBitCount;
    if (kept.biClrUsed > entries) kept.biClrUsed = entries;
    extra = entries * sizeof(RGBQUAD);
    extraSource = source + header.biSize;
  } else if (header.biCompression == BI_BITFIELDS) {
    extra = 3 * sizeof(DWORD);
    extraSource = source + sizeof(BITMAPINFOHEADER);
  }
  // An allocation failure returns null instead of throwing.
  try {
    store->info.assign(sizeof(BITMAPINFOHEADER) + extra, 0);
    store->bits.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  std::memcpy(store->info.data(), &kept, sizeof(kept));
  if (extra != 0) {
    // Palette entries past the used count stay 0.
    const size_t given = header.biBitCount <= 8 && kept.biClrUsed != 0
                             ? kept.biClrUsed * sizeof(RGBQUAD)
                             : extra;
    // When biClrUsed is 0 the whole table is copied. A 4-bit DIB with biClrUsed 3 reserves 64
    // bytes but copies only 12.
    std::memcpy(store->info.data() + sizeof(BITMAPINFOHEADER), extraSource, given);
  }
  auto record = std::make_unique<GdiObjectRecord>();
  record->kind = GdiObjectKind::Bitmap;
  // The pixel pointer is taken before the move. The vector's buffer belongs to the store, so the
  // pointer stays valid after the store passes to the record.
  void* pixels = store->bits.data();
  record->dib = std::move(store);
  HGDIOBJ object = AddGdiObject(std::move(record));
  // *bits is set only once the object has been registered.
  if (bits != nullptr) *bits = pixels;
  return object;
}

int GetObjectA(HGDIOBJ object, int bufferBytes, LPVOID buffer) {
  // A negative result means the handle is not a font, so the call falls through to the bitmap
  // query.
  if (const int font = GetFontObject(object, bufferBytes, buffer, false); font >= 0) return font;
  return FillBitmap(object, bufferBytes, buffer);
}

int GetObjectW(HGDIOBJ object, int bufferBytes, LPVOID buffer) {
  if (const int font = GetFontObject(object, bufferBytes, buffer, true); font >= 0) return font;
  return FillBitmap(object, bufferBytes, buffer);
}

// Succeeds only for a live memory context that has a DIB section selected. The target then points
// straight at that section's stored header and pixels.
bool MemoryDcTarget(HDC dc, DibTarget* target) {
  DeviceContextRecord* record = LiveDc(dc);
  if (record == nullptr || record->kind != DcKind::Memory) return false;
  GdiObjectRecord* bitmap = LiveGdiObject(record->bitmap);
  if (bitmap == nullptr || bitmap->dib == nullptr) return false;
  *target = DibTargetOf(reinterpret_cast<const BITMAPINFO*>(bitmap->dib->info.data()),
                        bitmap->dib->bits.data());
  return true;
}

}  // namespace platform
