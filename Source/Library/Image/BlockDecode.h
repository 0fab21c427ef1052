// Decoding of pixel data no drawing path reads directly: DXT blocks into
// A8R8G8B8, and video frames in six YUV layouts into X8R8G8B8 images or into
// a luma plane and an interleaved chroma plane.
#pragma once

#include <cstdint>

#include "Image/BaseImage.h"

// Expands DXT1 to DXT5 in place into A8R8G8B8 of pitch ceil(w / 4) * 16 and
// ceil(h / 4) * 4 rows per face; only the top level of each face is kept, so
// the mip count becomes 0. Uncompressed images are left alone (0). -1 for
// BC7 or an unknown kind, or when the new buffer cannot be had; the image is
// then unchanged. The old buffer is freed when freeOld is set.
int DecodeDXTBaseImage(BASEIMAGE* image, int freeOld);

// Video frames, W x H, 8-bit samples, one contiguous buffer. Whole units only:
// 2 x 2 for NV12 and YV12, 4 x 1 for NV11, 2 x 1 for the packed layouts;
// leftover rows and columns are not written.
// Decode: into an X8R8G8B8 image of at least W x H (its pitch honoured); -1
// when the image is not such an image.
int DecodeNV11ToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeNV12ToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeYV12ToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeYUY2ToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeUYVYToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeYVYUToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image);
// Split: luma W x H (stride W); chroma as U, V pairs, W bytes per row and
// H / 2 rows (NV12, YV12), W bytes and H rows (packed), W / 2 bytes and H rows
// (NV11).
int SplitNV11ToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);
int SplitNV12ToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);
int SplitYV12ToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);
int SplitYUY2ToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);
int SplitUYVYToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);
int SplitYVYUToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);
