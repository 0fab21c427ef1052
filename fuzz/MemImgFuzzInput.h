// Reading in-memory images and coordinates for the software renderer's fuzz
// targets from their input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SoftRender/MemImg.h"
#include "fuzz/ByteSource.h"

// A coordinate: mostly near the destination, sometimes anywhere in 32 bits.
inline int32_t FuzzCoordinate(FuzzByteSource& in) {
  const uint8_t pick = in.Byte();
  if (pick < 200) return in.Signed(40);
  if (pick < 230) return static_cast<int32_t>(in.Word() >> (in.Byte() % 32));
  return static_cast<int32_t>(in.Word());
}

// Pixels (and the palette) of an image from the input.
inline void FillMemImgFrom(FuzzByteSource& in, MEMIMG& image) {
  MemImgBase& base = *image.base;
  for (int y = 0; y < image.height; ++y) {
    in.Fill(image.pixels + static_cast<ptrdiff_t>(y) * base.pitch,
            static_cast<size_t>(image.width) * base.format->bytesPerPixel);
  }
  if (base.palette != nullptr) in.Fill(base.palette, 1024);
}

// A destination of kind 1 when bit 0 of setup is set (else 0), up to 20 x 20
// pixels, filled from the input. The caller releases it.
inline bool MakeFuzzDest(FuzzByteSource& in, uint8_t setup, MEMIMG* dest) {
  const int kind = setup & 1 ? MEMIMG_KIND_32BIT : MEMIMG_KIND_16BIT;
  if (SetupMemImg(dest, 1 + in.Byte() % 20, 1 + in.Byte() % 20, -1, 0, kind, 0, 0, 0, nullptr) !=
      0) {
    return false;
  }
  FillMemImgFrom(in, *dest);
  return true;
}

// A source image of the destination's kind (or, rarely, another), and a view
// of part of it. The caller releases both.
inline bool MakeFuzzSource(FuzzByteSource& in, int kind, MEMIMG* whole, MEMIMG* view) {
  const uint8_t flags = in.Byte();
  const int width = 1 + in.Byte() % 24;
  const int height = 1 + in.Byte() % 24;
  const int sourceKind = (flags & 0xC0) == 0xC0 ? (flags >> 4) & 3 : kind;
  if (SetupMemImg(whole, width, height, -1, in.Word() >> (in.Byte() % 32), sourceKind, flags & 1,
                  (flags >> 1) & 1, 0, nullptr) != 0) {
    return false;
  }
  FillMemImgFrom(in, *whole);
  whole->base->useTransparentColor = (flags >> 2) & 1;
  const int x = in.Byte() % width, y = in.Byte() % height;
  MakeMemImgSubView(view, whole, x, y, 1 + in.Byte() % (width - x), 1 + in.Byte() % (height - y));
  return IsMemImgValid(view) != 0;
}
