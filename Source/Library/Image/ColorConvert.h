// Pixel conversion between colour formats, and the base-image copies, clears
// and reductions built on it.
#pragma once

#include <cstdint>

#include "Image/BaseImage.h"
#include "Image/ColorFormat.h"

enum ConvertDitherMode {
  CONVERT_DITHER_NONE = 0,
  CONVERT_DITHER_ORDERED = 1,  // 4 x 4 Bayer matrix
  CONVERT_DITHER_CARRY = 2,    // dropped bits carried along the row
};

// Copies sourceRect (left, top, right, bottom; right and bottom exclusive) of
// the source to (destX, destY) of the destination, converting every pixel.
// Nothing is clipped: the caller keeps both rectangles inside their buffers,
// which must not overlap.
// - alpha image: optional; its red channel at the source coordinates is alpha.
// - mirror: rows are written right to left.
// - transparentToAlpha: a source without alpha gets alpha 0 where its colour is
//   transparentColor (0x00RRGGBB) and full alpha elsewhere.
// - alphaOnly: red, green and blue are written as 0.
// - redToAlpha: the destination alpha is the source's red, unconverted.
//   With alphaOnly this fills a single-channel image from the source's red.
// - transparentSkip: source pixels equal to transparentColor (a raw pixel
//   value) are not written.
// - paletteRemap: between palette formats with different palettes, indices
//   become the nearest destination entry.
// 0, or the highest index for a plain palette-to-palette copy; -1 when
// refused (empty rectangle, formats it cannot read or write).
int ConvertColorFormatBlt(void* destPixels, int destPitch, const ColorFormat* destFormat,
                          const void* sourcePixels, int sourcePitch,
                          const ColorFormat* sourceFormat, const void* alphaPixels, int alphaPitch,
                          const ColorFormat* alphaFormat, int destX, int destY,
                          const int* sourceRect, int mirror, int transparentToAlpha,
                          uint32_t transparentColor, int ditherMode, int alphaOnly, int redToAlpha,
                          int transparentSkip, int paletteRemap);

// Copies with clipping on both images; block-compressed images are decoded
// first. 0 (also when nothing is left to copy) or -1.
int BlitBaseImage(int sourceX, int sourceY, int width, int height, int destX, int destY,
                  BASEIMAGE* source, BASEIMAGE* dest);
int CopyBaseImageAt(int destX, int destY, BASEIMAGE* source, BASEIMAGE* dest);
// Zeroes a rectangle clipped to the image; -1 when it starts past the image's
// right or bottom edge or is empty.
int ClearBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height);
// Turns an image with alpha into premultiplied A8R8G8B8 (converting it first
// when it has another layout); an image without alpha stays as it is.
int ConvertBaseImageToPremultipliedAlpha(BASEIMAGE* image);
// Writes the half-size image of a source rectangle of a 16- or 32-bit format,
// each channel the truncated average of the pixels it covers.
int DownsampleHalfBlt(const ColorFormat* format, void* destPixels, int destPitch,
                      const void* sourcePixels, int sourcePitch, int destX, int destY, int sourceX,
                      int sourceY, int sourceWidth, int sourceHeight);
