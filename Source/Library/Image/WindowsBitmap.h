// Windows bitmaps and base images: device-independent bitmaps become base
// images, base images become DIB pixel data or GDI DIB sections, and image
// files reach a DIB section through the load chain.
#pragma once

#include "Image/BaseImage.h"
#include "platform/GdiTypes.h"
#include "platform/gdi/Dib.h"

// The bitmap infos made here: the header and a full palette.
constexpr int DibInfoBytes = 1068;

// Draws a DIB through the platform into a new top-down 24-bit image: the
// image's pixels, pitch and R8G8B8 format are set, its sizes taken from the
// header. 0; -1 when the section or the copy cannot be made (both logged) or
// the platform cannot read the DIB. The bits must hold every row of the DIB.
int DrawDibAs24BitImage(const platform::BITMAPINFO* info, const void* bits, BASEIMAGE* image);

// 1: the image owns a copy of the pixels; 0: its pixels are the caller's
// array; -1 when refused or out of memory. Top-down 16, 24 and 32-bit DIBs
// are taken as they are (32-bit only with BI_BITFIELDS); every other DIB is
// drawn into 24 bits.
int MakeBaseImageFromDIB(const platform::BITMAPINFO* info, const void* pixels, BASEIMAGE* image,
                         int copy);

// Fills the 40-byte header (and the palette of 8-bit images) of a top-down
// DIB of the image and points *pixels at its rows: 1 when they are a new
// buffer (TrackedFree), 0 when they are the image's own, -1 on failure.
// Images of other than 8 bits, and all with force24, become 24-bit rows. A
// block-compressed image is decoded in place first.
int ConvertBaseImageToDIBData(BASEIMAGE* image, platform::BITMAPINFO* info, void** pixels,
                              int copy, int force24);

// A new top-down DIB section drawn from the source DIB (mirrored left to
// right on request), 8-bit for an 8-bit source and 24-bit for the others, or
// of the wanted format (a palette format gives its palette); null on failure.
// A wanted 32-bit format with a 24-bit source is rewritten to R8G8B8, the
// section's format.
platform::HBITMAP CreateDIBGraph(const platform::BITMAPINFO* info, const void* pixels,
                                 int mirror, ColorFormat* wanted);

// An image file, or a memory image with fromMemory, as a DIB section; null
// when it cannot be loaded.
platform::HBITMAP LoadDIBGraph(const char16_t* path, const void* memoryImage, size_t memorySize,
                               int fromMemory, int mirror, ColorFormat* wanted);
platform::HBITMAP LoadDIBGraphFromFile(const char16_t* path, int mirror, ColorFormat* wanted);
