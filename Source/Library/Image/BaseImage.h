// Images in ordinary memory: the BASEIMAGE record, its builders, and the
// base-image manager with the lookup tables the converters and filters share.
#pragma once

#include <array>
#include <cstdint>

#include "Image/ColorFormat.h"

struct BASEIMAGE {
  ColorFormat format;
  int32_t width;
  int32_t height;
  // Bytes from one row to the next; the builders round to a multiple of 4.
  int32_t pitch;
  // Rows top to bottom; owned by the image unless it is a sub-view.
  void* pixels;
  // Levels stored one after another when 2 or more; 0 or 1 for one level.
  int32_t mipCount;
  // 0 for one image, 6 for a cube map whose faces follow one another.
  int32_t cubeFlag;
};

// Builders: 0, or -1 (pixels null) when the size is not positive, does not fit
// in 31 bits, or cannot be allocated. The pixel contents are undefined.
int MakeBaseImageARGB8(int width, int height, BASEIMAGE* image);
int MakeBaseImageXRGB8(int width, int height, BASEIMAGE* image);
int MakeBaseImageRGB8(int width, int height, BASEIMAGE* image);
int MakeBaseImagePAL8(int width, int height, BASEIMAGE* image, int alphaFlag);
// Four 32-bit float channels.
int MakeBaseImageARGBF32(int width, int height, BASEIMAGE* image);
int MakeBaseImageOfFormat(int width, int height, const ColorFormat* format, BASEIMAGE* image);

// A view of [x1, x2) x [y1, y2) of the source's pixels; the view must not be
// released. -1 for a rectangle outside the source, a block-compressed source
// or one with several mip levels.
int MakeBaseImageSubView(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view);
// Frees the pixels and zeroes the record.
int ReleaseBaseImage(BASEIMAGE* image);

// Bytes of pixel data of one face as stored, all mip levels included; -1 for
// an unknown kind or a size that is not positive.
int64_t GetBaseImageDataSize(const BASEIMAGE* image);
// Highest index of a one-byte-per-pixel image (the scan stops at 255); -1 for
// other formats.
int GetBaseImageMaxPaletteIndex(const BASEIMAGE* image);

// 0, or -1 when it runs already (start) or does not run (end), or the platform
// image decoder fails to start or end.
int StartBaseImageManager();
int EndBaseImageManager();

// Lookup tables; constant, so they hold their values before the manager starts.
// Indexed -512..767 through ClampTable[i + ClampTableOffset].
constexpr int ClampTableOffset = 512;
extern const std::array<uint8_t, 1280> ClampTable;
// Video-range BT.601 in 14 fractional bits, indexed by the 8-bit sample.
struct YuvToRgbTableSet {
  int32_t vToRed[256];
  int32_t uToGreen[256];
  int32_t vToGreen[256];
  int32_t uToBlue[256];
  int32_t luma[256];
};
extern const YuvToRgbTableSet YuvToRgbTables;
// [c * 256 + a] = c * a / 255.
extern const std::array<uint8_t, 65536> PremultiplyTable;
// [c * 256 + a] = min(c * 255 / a, 255), 0 for a = 0.
extern const std::array<uint8_t, 65536> UnpremultiplyTable;

inline int UnpremultiplyChannel(int c, int a) { return UnpremultiplyTable[c * 256 + a]; }
inline int PremultiplyChannel(int c, int a) { return PremultiplyTable[c * 256 + a]; }
