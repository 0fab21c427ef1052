// In-memory images of the software renderer: views (MEMIMG) of shared
// storage (MemImgBase), their formats, set-up, sub-views, release, fills and
// copies, and the conversion of base images into them with the run-length
// line data that lets a transparent draw skip invisible runs.
#pragma once

#include <cstdint>

#include "Image/BaseImage.h"
#include "Image/ColorFormat.h"
#include "platform/GdiTypes.h"

constexpr int32_t MEMIMG_MARKER = 0x12345678;

// Pixel kinds: 0 R5G6B5 (with alpha: 32 bits, the colour in bits 0-15 and
// alpha in 16-23), 1 X8R8G8B8 / A8R8G8B8, 2 one 8-bit channel (blend images),
// 3 one 16-bit channel. Kinds 0 and 1 may instead hold 8-bit palette indices.
enum MemImgPixelKind : int32_t {
  MEMIMG_KIND_16BIT = 0,
  MEMIMG_KIND_32BIT = 1,
  MEMIMG_KIND_GRAY8 = 2,
  MEMIMG_KIND_GRAY16 = 3,
};

// Run-length line data: per line, control bytes covering its pixels left to
// right, then an end byte. Bits 7-6 give the run's kind, bits 5-0 its length
// less one; any byte above MEMIMG_RUN_END ends a line too.
constexpr uint8_t MEMIMG_RUN_SKIP = 0x00;    // not drawn
constexpr uint8_t MEMIMG_RUN_OPAQUE = 0x40;  // drawn opaque
constexpr uint8_t MEMIMG_RUN_BLEND = 0x80;   // alpha 1..254, drawn blended
constexpr uint8_t MEMIMG_RUN_END = 0xC0;
constexpr int MEMIMG_RUN_MAX = 64;

struct MemImgBase {
  int32_t refCount;  // set-up views using this base
  int32_t width;
  int32_t height;
  int32_t pitch;
  int32_t pitchShift;  // log2 of the pitch when it is a power of two, else -1
  const ColorFormat* format;
  int32_t useTransparentColor;
  // A pixel value in the image's format, or a palette index.
  uint32_t transparentColor;
  int32_t pixelKind;
  int32_t paletteFlag;
  int32_t paletteUsed;  // highest index of the last whole copy + 1
  int32_t alphaFlag;
  int32_t premultipliedValid;
  int32_t runLengthValid;
  int32_t callerOwnedPixels;
  // 2048 bytes: 256 entries of 2 (kind 0, R5G6B5) or 4 (kind 1, 0x00RRGGBB)
  // bytes in the first half, a copy of them in the second.
  uint8_t* palette;
  uint8_t* paletteCopy;
  uint8_t* pixels;         // pitch x height bytes
  uint8_t* premultiplied;  // second plane of alpha images, pitch x height, optional
  uint8_t* runLength;      // (width + 5) x height bytes, optional
};

// A view of a rectangle of a base; several views may share one base.
struct MEMIMG {
  int32_t marker;  // MEMIMG_MARKER while set up
  int32_t width;
  int32_t height;
  uint8_t* pixels;       // the view's top-left pixel
  uint8_t* secondPlane;  // the same position in the second plane, or null
  MemImgBase* base;
};

// The shared format of a kind (built once), or null for a kind outside 0..3;
// kinds 2 and 3 ignore both flags.
const ColorFormat* GetMemImgColorFormat(int pixelKind, int alphaFlag, int paletteFlag);

// Sets up a new base and the record as a view of all of it. pitch -1 is the
// line rounded up to 16 bytes; a given pitch must hold a line. With
// auxPlanes an alpha image gets a second plane and kinds other than 2 get
// run-length data. pixels: the caller's buffer (never freed here), or null
// for an own one (not cleared). -1 when the record is set up already, the
// kind is unknown, a size is negative or a plane passes 2^31 - 1 bytes, or
// memory runs out; nothing is then kept.
int SetupMemImg(MEMIMG* image, int width, int height, int pitch, uint32_t transparentColor,
                int pixelKind, int paletteFlag, int alphaFlag, int auxPlanes, void* pixels);
// Clears the record, then sets it up plain with an own buffer; kind -1 takes
// the default pixel kind of the draw state.
int MakeMemImg(MEMIMG* image, int width, int height, int pixelKind);
// Drops the view; the last view of a base frees its storage. Clears the
// record's base and marker. Does nothing for a record that is not set up.
void ReleaseMemImg(MEMIMG* image);
int IsMemImgValid(const MEMIMG* image);
// A view of the rectangle at (x, y) of the source view, sharing its base. Does
// nothing when the rectangle leaves the source view; the out record is
// overwritten without being released.
void MakeMemImgSubView(MEMIMG* out, const MEMIMG* source, int x, int y, int width, int height);

// Bytes per pixel of an image's format.
inline int MemImgBytesPerPixel(const MEMIMG& image) { return image.base->format->bytesPerPixel; }

// Fills the rectangle (null: the whole view), clipped to the view, with a
// value in the image's pixel format.
void FillMemImg(MEMIMG* image, const platform::RECT* rect, uint32_t value);
// Copies the source rectangle (null: the whole view) to (destX, destY) with
// format conversion, without transparent colour or alpha image; both sides
// are clipped to their views. The conversion's result, or 0 when nothing is
// left to copy; -1 for images that are not set up or a refused conversion.
int CopyMemImgRect(MEMIMG* dest, const MEMIMG* source, const platform::RECT* rect, int destX,
                   int destY);
// Converts a rectangle of a base image (and its alpha image) into the view at
// (destX, destY), clipped to the images, and keeps palette, transparent state,
// second plane and run-length data. Negative when the conversion fails.
int CopyBaseImageToMemImg(const BASEIMAGE* source, const BASEIMAGE* alpha, MEMIMG* dest,
                          int sourceX, int sourceY, int width, int height, int destX, int destY,
                          int transparentFlag);

// Whether a colour-keyed or palette source pixel equals the base's
// transparent colour: indices and 16-bit pixels compare their own width,
// 32-bit pixels all four bytes.
inline bool IsMemImgTransparentPixel16(uint32_t pixel, uint32_t key) {
  return (pixel & 0xFFFFu) == (key & 0xFFFFu);
}
inline bool IsMemImgTransparentIndex(uint32_t index, uint32_t key) {
  return (index & 0xFFu) == (key & 0xFFu);
}
