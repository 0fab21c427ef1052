// Device-independent bitmaps: their header, the one converter that turns a
// DIB's pixels into a window surface or a DIB section, and the GDI calls
// that copy a DIB into a device context.
#pragma once

#include <cstdint>

#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"

namespace platform {

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

constexpr DWORD SRCCOPY = 0x00CC0020;

// 40 bytes. A negative height means rows from the top down.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// The header, then the three colour masks (BI_BITFIELDS) or the palette.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// Where converted pixels go. Rows follow each other pitch bytes apart from
// the top row (a negative pitch walks a bottom-up bitmap). 16 and 32 bits
// pack by the masks, 24 bits as blue, green, red; 1, 4 and 8 bits store the
// nearest palette entry.
struct DibTarget {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  int bitCount = 32;
  uint32_t redMask = 0x00FF0000;
  uint32_t greenMask = 0x0000FF00;
  uint32_t blueMask = 0x000000FF;
  uint32_t fillMask = 0;  // bits set in every pixel written (an opaque alpha)
  const RGBQUAD* palette = nullptr;
  int paletteSize = 0;
};

// The rectangle of a copy: x, y and a signed size. A negative size runs the
// other way, which mirrors the picture when source and destination differ.
struct DibRect {
  int x;
  int y;
  int width;
  int height;
};

// Converts the source rectangle of a DIB into the destination rectangle of
// the target, stretching nearest-neighbour: destination column d (counted
// from the rectangle's start) reads source column floor(d x source width /
// destination width) of the source rectangle, rows alike. Source y counts
// from the DIB's first row in memory order for a bottom-up DIB (the bottom
// row, as the platform counts it) and from the top for a top-down one.
// Channels narrower than 8 bits widen as v x 255 / (2^bits - 1); wider ones
// keep their top 8 bits. Only scans firstScan .. firstScan + scanCount - 1
// (in memory order) are in bits; the rest of the DIB is left out. Pixels
// outside the target or outside the DIB are left alone. Returns the number of
// source rows the rectangle covers, or 0 for a DIB it cannot read (unknown
// bit count or compression, palette indices instead of colours, no bits).
int ConvertDibBits(const DibTarget& target, const DibRect& destination, const BITMAPINFO* info,
                   const void* bits, const DibRect& source, UINT usage, int firstScan = 0,
                   int scanCount = -1);

// The target of a DIB section's pixels as its header describes them.
DibTarget DibTargetOf(const BITMAPINFO* info, void* bits);
// Like the platform, each bit-field mask is one run of set bits (or 0).
bool DibMasksContiguous(const uint32_t (&masks)[3]);
// Bytes per row of a DIB: whole 32-bit words.
int DibRowBytes(int width, int bitCount);

// A bitmap as GetObject describes it: the height is positive whatever the
// row order, bmWidthBytes the bytes of one row.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

// A DIB section of 1, 4, 8, 16, 24 or 32 bits (BI_RGB, or BI_BITFIELDS of 16
// or 32 bits with contiguous masks), in either row order, with zeroed bits
// that *bits points at.
// Null (and *bits null) for any other header, DIB_PAL_COLORS, a file-mapping
// section or a size that cannot be had.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// Fills a BITMAP for a bitmap object: the bytes written, or with a null
// buffer the bytes a BITMAP needs; 0 for other objects or a short buffer.
int GetObjectA(HGDIOBJ object, int bufferBytes, LPVOID buffer);
int GetObjectW(HGDIOBJ object, int bufferBytes, LPVOID buffer);

// Copies DIB scans into the context unscaled: the source rectangle's lower
// left corner in the DIB's coordinates (from the bottom for a bottom-up DIB)
// goes to (x, y). A window context draws on its surface, a memory context
// into its DIB section. The number of scans set, 0 on failure.
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY,
                      UINT startScan, UINT scanCount, const void* bits, const BITMAPINFO* info,
                      UINT usage);
// Stretches the source rectangle of a DIB into the destination rectangle of
// the context (SRCCOPY only). The number of scans copied, 0 on failure.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop);
// Fills the inside of the rectangle (right and bottom excluded) with the
// selected brush and draws its one-pixel outline with the selected pen.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);

}  // namespace platform
