// Flat shapes with extreme coordinates and radii drawn into a small image or
// a sub-view of it, under random draw areas (also reaching past the image),
// blend modes, parameters and brights. The sanitizers watch every write; a
// huge circle or oval must end as quickly as a small one.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/MemImgShape.h"
#include "fuzz/ByteSource.h"

namespace {

// Each input byte picks one of six cases. Case 0 takes a whole 32-bit word. Case 1 lands within a
// byte of INT_MAX or INT_MIN. Case 2 gives a signed power of two. Cases 3 to 5, half of all picks,
// give a small value from Signed(40), so extreme values stay mixed with values near the image.
int Coordinate(FuzzByteSource& in) {
  switch (in.Byte() % 6) {
    case 0:
      return static_cast<int>(in.Word());
    case 1:
      return in.Byte() & 1 ? INT_MAX - in.Byte() : INT_MIN + in.Byte();
    case 2:
      // The shift is taken modulo 31, so the largest value is 1 << 30 and the shift never reaches
      // the sign bit.
      return (in.Byte() & 1 ? 1 : -1) * (1 << (in.Byte() % 31));
    default:
      return in.Signed(40);
  }
}

int Radius(FuzzByteSource& in) {
  // One pick in three takes a full Coordinate, so radii can be huge or negative.
  return in.Byte() % 3 == 0 ? Coordinate(in) : in.Signed(60);
}

void DrawShape(FuzzByteSource& in, MEMIMG* dest) {
  // All ten entries are reachable through the index modulo 10, including -1 and the gap between 5
  // and 10.
  const int kinds[] = {0, 1, 2, 3, 4, 5, 10, 11, 12, -1};
  // The four coordinates are not ordered or clamped, so the draw area can be inverted or lie
  // wholly past the image.
  SetMemImgDrawArea({Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)});
  // One time in three the parameter comes from Signed(300), which can be negative. Otherwise it is
  // a byte from 0 to 255.
  SetMemImgBlendMode(kinds[in.Byte() % 10], in.Byte() % 3 == 0 ? in.Signed(300) : in.Byte());
  SetMemImgDrawBright(in.Byte() & 1 ? 0xFFFFFF : in.Word());
  const uint32_t colour = in.Word();
  switch (in.Byte() % 5) {
    case 0: {
      const platform::RECT box{Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)};
      // A separate bit decides between the random box and a null pointer.
      FillMemImgBox(dest, in.Byte() & 1 ? &box : nullptr, colour);
      break;
    }
    case 1:
      DrawMemImgLine(dest, Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in), colour);
      break;
    case 2: {
      MemImgLineRecord lines[4];
      for (MemImgLineRecord& line : lines) {
        line = {Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in),
                static_cast<int32_t>(in.Word()), 0};
      }
      // The count comes from Signed(4) and is not fixed at the array's four records.
      DrawMemImgLineList(dest, lines, in.Signed(4));
      break;
    }
    case 3:
      DrawMemImgCircle(dest, Coordinate(in), Coordinate(in), Radius(in), colour, in.Byte() & 1,
                       in.Byte() & 1, in.Byte() & 1);
      break;
    default:
      DrawMemImgOval(dest, Coordinate(in), Coordinate(in), Radius(in), Radius(in), colour,
                     in.Byte() & 1, in.Byte() & 1, in.Byte() & 1);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initialiser builds the tables once for the whole process, before the first image is
  // set up.
  static const int tables = BuildMemImgTables();
  (void)tables;
  FuzzByteSource in(data, size);
  const int kind = in.Byte() % 4;
  // Each side is 1 to 24 pixels, so every modulo by width or height below is well defined.
  const int width = 1 + in.Byte() % 24, height = 1 + in.Byte() % 24;
  MEMIMG image{};
  if (SetupMemImg(&image, width, height, -1, 0, kind, 0, in.Byte() % 4 == 0, 0, nullptr) != 0) {
    return 0;
  }
  FillMemImg(&image, nullptr, in.Word());
  MEMIMG view{};
  // The origin lies inside the image, but the size is up to the full width and height. For
  // example, x 9 and size 10 on a 10-wide image reach nine pixels past it.
  MakeMemImgSubView(&view, &image, in.Byte() % width, in.Byte() % height, 1 + in.Byte() % width,
                    1 + in.Byte() % height);
  // The && binds tighter than ?:, so the view is chosen only when it is valid and the bit is set.
  MEMIMG* dest = IsMemImgValid(&view) && in.Byte() & 1 ? &view : &image;
  for (int i = 0; i < 8; ++i) DrawShape(in, dest);
  // The view is released before the image it was made from.
  if (IsMemImgValid(&view)) ReleaseMemImg(&view);
  ReleaseMemImg(&image);
  return 0;
}
