// The built-in readers of the image-load chain: Windows bitmaps, TGA, DDS and
// the library's two raw pixel dumps. Each has the ImageLoader form: 0 when the
// file was read, -1 otherwise with nothing left allocated. Damaged files are
// refused, or cut at the bounds of what they hold.
#pragma once

#include "Image/ImageLoad.h"

// 1, 4 and 8 bits (plain, RLE8, RLE4) as 8-bit palette images; 16, 24 and 32
// bits in their own layouts; other DIBs converted to 24 bits by the platform.
// Rows come out top to bottom.
int ReadBmpImage(ImageStream* stream, BASEIMAGE* image, int headerOnly);
// Colour-mapped and true-colour, plain or run-length encoded, 16, 24 or 32
// bits out; rows top to bottom, left to right.
int ReadTgaImage(ImageStream* stream, BASEIMAGE* image, int headerOnly);
// The data as stored: block-compressed kinds stay compressed, with the mip
// count and the cube flag.
int ReadDdsImage(ImageStream* stream, BASEIMAGE* image, int headerOnly);
// "BGRA": 8 or 16 bits per channel, always A8R8G8B8 out.
int ReadBgraImage(ImageStream* stream, BASEIMAGE* image, int headerOnly);
// "DBIM": a BASEIMAGE written field by field, its pixel data taken over.
int ReadDbimImage(ImageStream* stream, BASEIMAGE* image, int headerOnly);
