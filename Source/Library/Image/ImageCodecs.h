// The codec readers and savers over libjpeg, libpng and libtiff, and the
// library's own PNG decoder. Readers have the ImageLoader form; savers take a
// wide path, or the path in the current char code when the wide one is null.
#pragma once

#include "Image/ImageLoad.h"

// JPEG: an 8-bit grey palette image or R8G8B8.
int LoadJpegImage(ImageStream* stream, BASEIMAGE* image, int headerOnly);
// PNG from a memory stream, non-interlaced; declines everything else.
int DecodePngImage(ImageStream* stream, BASEIMAGE* image, int headerOnly);
// PNG through libpng.
int LoadPngImageWithLibpng(ImageStream* stream, BASEIMAGE* image, int headerOnly);
// TIFF through libtiff, A8R8G8B8.
int LoadTiffImage(ImageStream* stream, BASEIMAGE* image, int headerOnly);

// Baseline JPEG of every pixel as 24-bit colour; quality 0 to 100. 0 or -1.
int WriteJpegFile(const char16_t* widePath, const char* path, BASEIMAGE* image, int quality,
                  int unusedFlag);
// 8-bit RGB, or RGBA when the image has alpha; zlib level. 0 or -1.
int WritePngFile(const char16_t* widePath, const char* path, BASEIMAGE* image,
                 int compressionLevel);
