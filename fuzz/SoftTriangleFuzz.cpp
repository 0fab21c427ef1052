// Software triangles with corners, texel coordinates, sources, blend images,
// draw areas and blend state from the input, drawn into a small destination:
// every write must stay in the destination and every read in the source
// view and blend image, which the sanitizers check.
#include <cstddef>
#include <cstdint>

#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/Triangle.h"
#include "fuzz/ByteSource.h"

namespace {

// A coordinate: mostly near the destination, sometimes anywhere in 32 bits.
int32_t Coordinate(FuzzByteSource& in) {
  const uint8_t pick = in.Byte();
  if (pick < 200) return in.Signed(40);
  if (pick < 230) return static_cast<int32_t>(in.Word() >> (in.Byte() % 32));
  return static_cast<int32_t>(in.Word());
}

void FillFrom(FuzzByteSource& in, MEMIMG& image) {
  MemImgBase& base = *image.base;
  for (int y = 0; y < image.height; ++y) {
    in.Fill(image.pixels + static_cast<ptrdiff_t>(y) * base.pitch,
            static_cast<size_t>(image.width) * base.format->bytesPerPixel);
  }
  if (base.palette != nullptr) in.Fill(base.palette, 1024);
}

// A source image of the destination's kind (or, rarely, another), and a view
// of part of it.
bool MakeSource(FuzzByteSource& in, int kind, MEMIMG* whole, MEMIMG* view) {
  const uint8_t flags = in.Byte();
  const int width = 1 + in.Byte() % 24;
  const int height = 1 + in.Byte() % 24;
  const int sourceKind = (flags & 0xC0) == 0xC0 ? (flags >> 4) & 3 : kind;
  if (SetupMemImg(whole, width, height, -1, in.Word() >> (in.Byte() % 32), sourceKind, flags & 1,
                  (flags >> 1) & 1, 0, nullptr) != 0) {
    return false;
  }
  FillFrom(in, *whole);
  whole->base->useTransparentColor = (flags >> 2) & 1;
  const int x = in.Byte() % width, y = in.Byte() % height;
  MakeMemImgSubView(view, whole, x, y, 1 + in.Byte() % (width - x), 1 + in.Byte() % (height - y));
  return IsMemImgValid(view) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int tables = BuildMemImgTables();
  (void)tables;
  FuzzByteSource in(data, size);
  const uint8_t setup = in.Byte();
  const int kind = setup & 1 ? MEMIMG_KIND_32BIT : MEMIMG_KIND_16BIT;
  MEMIMG dest{}, whole{}, view{}, blend{};
  if (SetupMemImg(&dest, 1 + in.Byte() % 20, 1 + in.Byte() % 20, -1, 0, kind, 0, 0, 0, nullptr) !=
      0) {
    return 0;
  }
  FillFrom(in, dest);
  const bool textured = (setup & 2) != 0 && MakeSource(in, kind, &whole, &view);
  if ((setup & 4) != 0 &&
      MakeMemImg(&blend, 1 + in.Byte() % 24, 1 + in.Byte() % 24, MEMIMG_KIND_GRAY8) == 0) {
    FillFrom(in, blend);
    SetMemImgBlendImageParams(in.Byte(), in.Byte());
  }
  for (int triangle = 0; triangle < 4; ++triangle) {
    SetMemImgDrawArea({in.Signed(30), in.Signed(30), in.Signed(30), in.Signed(30)});
    const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, -1};
    SetMemImgBlendMode(modes[in.Byte() % 9], in.Byte());
    SetMemImgDrawBright(in.Word());
    MemImgVertex corners[3];
    for (MemImgVertex& corner : corners) {
      corner = {Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)};
    }
    DrawMemImgTriangle(&dest, textured ? &view : nullptr, corners, in.Byte() & 1,
                       IsMemImgValid(&blend) ? &blend : nullptr, in.Word());
  }
  ReleaseMemImg(&blend);
  ReleaseMemImg(&view);
  ReleaseMemImg(&whole);
  ReleaseMemImg(&dest);
  return 0;
}
