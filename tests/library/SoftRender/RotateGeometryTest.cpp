// Where rotated drawing puts each texel: worked-out mappings for the plain
// copy, a quarter turn, zoom and mirrors; far centres and tall sources; the
// blend image laid over the source; and the draws that leave the destination
// untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "SoftRender/Quad.h"
#include "SoftRender/Rotate.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace {

using softrender_test::GetPixel;
using softrender_test::ScopedMemImg;
using softrender_test::SetDrawState;
using softrender_test::SetPixel;

constexpr uint32_t kUntouched = 0xEEEEEEEE;
constexpr float kQuarterTurn = 1.5707964f;

// Texel (i, j) holds a value naming it, never the untouched value.
uint32_t Label(int i, int j) { return 0x01000000u | static_cast<uint32_t>(j) << 12 | i; }

void MakeLabelledSource(ScopedMemImg& source, int width, int height) {
  MakeMemImg(source.get(), width, height, MEMIMG_KIND_32BIT);
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) SetPixel(source.image, i, j, Label(i, j));
  }
}

void MakeRotateDest(ScopedMemImg& dest, int side) {
  MakeMemImg(dest.get(), side, side, MEMIMG_KIND_32BIT);
  FillMemImg(dest.get(), nullptr, kUntouched);
}

// Checks every destination pixel: expected(x, y) gives the texel (i, j) that
// lands there, or false for a pixel left untouched.
void ExpectMapping(const MEMIMG& dest,
                   const std::function<bool(int x, int y, int* i, int* j)>& expected,
                   const std::string& what) {
  for (int y = 0; y < dest.height; ++y) {
    for (int x = 0; x < dest.width; ++x) {
      int i = 0, j = 0;
      const uint32_t want = expected(x, y, &i, &j) ? Label(i, j) : kUntouched;
      ASSERT_EQ(GetPixel(dest, x, y), want) << what << " at " << x << ", " << y;
    }
  }
}

// A straight copy: the width x height block at (left, top) takes texels from
// (i0, j0) on, everything else is untouched.
void ExpectCopy(const MEMIMG& dest, int left, int top, int width, int height, int i0, int j0,
                const std::string& what) {
  ExpectMapping(
      dest,
      [&](int x, int y, int* i, int* j) {
        *i = i0 + x - left;
        *j = j0 + y - top;
        return x >= left && x < left + width && y >= top && y < top + height;
      },
      what);
}

struct MappingCase {
  const char* what;
  int width, height;
  float angle, xs, ys;
  int mirrorX, mirrorY;
  // Where texel (i, j) lands, relative to the centre.
  int (*x)(int i, int j, int w, int h);
  int (*y)(int i, int j, int w, int h);
};

TEST(SoftRotateGeometry, WorkedMappings) {
  const auto upright = [](int i, int, int w, int) { return i - w / 2; };
  const auto down = [](int, int j, int, int h) { return j - h / 2; };
  const auto mirroredX = [](int i, int, int w, int) { return w / 2 - i; };
  const auto mirroredY = [](int, int j, int, int h) { return h / 2 - j; };
  // Triangles leave their bottom row out, and there source row 0 would land.
  const auto mirroredYByTriangles = [](int, int j, int, int h) { return j == 0 ? -99 : h / 2 - j; };
  const MappingCase cases[] = {
      {"copy, even size", 4, 2, 0.0f, 1.0f, 1.0f, 0, 0, upright, down},
      {"copy, odd size", 5, 3, 0.0f, 1.0f, 1.0f, 0, 0, upright, down},
      {"copy, one texel", 1, 1, 0.0f, 1.0f, 1.0f, 0, 0, upright, down},
      // Clockwise: the top-left texel lands at the top right.
      {"quarter turn", 4, 2, kQuarterTurn, 1.0f, 1.0f, 0, 0,
       [](int, int j, int, int h) { return h / 2 - j; },
       [](int i, int, int w, int) { return i - w / 2; }},
      {"half turn", 4, 2, 2 * kQuarterTurn, 1.0f, 1.0f, 0, 0, mirroredX, mirroredY},
      {"negative x scale", 4, 2, 0.0f, -1.0f, 1.0f, 0, 0, mirroredX, down},
      // Mirrors go through whole-pixel corners and two triangles, so the
      // image moves one pixel over the mirrored axis.
      {"horizontal mirror", 4, 2, 0.0f, 1.0f, 1.0f, 1, 0, mirroredX, down},
      {"vertical mirror", 4, 3, 0.0f, 1.0f, 1.0f, 0, 1, upright, mirroredYByTriangles},
      {"both mirrors", 4, 2, 0.0f, 1.0f, 1.0f, 1, 1, mirroredX, mirroredYByTriangles},
  };
  constexpr int kCx = 8, kCy = 9;
  for (const MappingCase& c : cases) {
    ScopedMemImg source, dest;
    MakeLabelledSource(source, c.width, c.height);
    MakeRotateDest(dest, 18);
    SetDrawState({0, 0, 18, 18}, 0, 255, 0xFFFFFF);
    DrawMemImgRotated(dest.get(), source.get(), kCx, kCy, c.angle, c.xs, c.ys, 0, c.mirrorX,
                      c.mirrorY, nullptr);
    ExpectMapping(
        dest.image,
        [&](int x, int y, int* i, int* j) {
          for (*j = 0; *j < c.height; ++*j) {
            for (*i = 0; *i < c.width; ++*i) {
              if (kCx + c.x(*i, *j, c.width, c.height) == x &&
                  kCy + c.y(*i, *j, c.width, c.height) == y) {
                return true;
              }
            }
          }
          return false;
        },
        c.what);
  }
}

TEST(SoftRotateGeometry, DoubleZoomDrawsTwoByTwoBlocks) {
  ScopedMemImg source, dest;
  MakeLabelledSource(source, 3, 2);
  MakeRotateDest(dest, 16);
  SetDrawState({0, 0, 16, 16}, 0, 255, 0xFFFFFF);
  DrawMemImgRotated(dest.get(), source.get(), 10, 10, 0.0f, 2.0f, 2.0f, 0, 0, 0, nullptr);
  // Texel column i covers x = 10 + 2 (i - 1) and the next; row j likewise.
  ExpectMapping(
      dest.image,
      [](int x, int y, int* i, int* j) {
        *i = (x - 8) / 2;
        *j = (y - 8) / 2;
        return x >= 8 && x < 14 && y >= 8 && y < 12;
      },
      "zoom 2");
}

// Centres and offsets beyond 13 bits: the mapping is worked in 64 bits, so
// the image stays where it belongs. Per pixel u steps by trunc(2^18 / 19990)
// = 13 from trunc(-20000 * 2^18 / 19990) + 2^18 = -131 at x = 0, so texel
// column 0 starts at x = 11. The rows step by trunc((262240 - 262100) / 16)
// = 8 from 262100 + 2^18, reaching row 2 at y = 6.
TEST(SoftRotateGeometry, FarCentresKeepTheirPlace) {
  ScopedMemImg source, dest;
  MakeLabelledSource(source, 3, 3);
  MakeRotateDest(dest, 16);
  SetDrawState({0, 0, 16, 16}, 0, 255, 0xFFFFFF);
  DrawMemImgRotated(dest.get(), source.get(), 20000, -30000, 0.0f, 19990.0f, 30005.0f, 0, 0, 0,
                    nullptr);
  ExpectMapping(
      dest.image,
      [](int x, int y, int* i, int* j) {
        *i = 0;
        *j = y <= 5 ? 1 : 2;
        return x >= 11;
      },
      "far centre");
}

TEST(SoftRotateGeometry, SourcesTallerThan4096RowsDrawEveryRow) {
  ScopedMemImg source, dest;
  MakeLabelledSource(source, 2, 5000);
  MakeRotateDest(dest, 16);
  SetDrawState({0, 0, 16, 16}, 0, 255, 0xFFFFFF);
  // Row j lands at y = cy - 2500 + j: rows 4990 to 4999 at y = 0 to 9.
  DrawMemImgRotated(dest.get(), source.get(), 5, -2490, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  ExpectCopy(dest.image, 4, 0, 2, 10, 0, 4990, "tall source");
}

// The draw area is clamped to the destination, and the box to the area.
TEST(SoftRotateGeometry, DrawAreaAndBox) {
  ScopedMemImg source, dest;
  MakeLabelledSource(source, 6, 6);
  MakeRotateDest(dest, 8);
  SetDrawState({-50, -50, 500, 500}, 0, 255, 0xFFFFFF);
  DrawMemImgRotated(dest.get(), source.get(), 6, 1, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  ExpectCopy(dest.image, 3, 0, 5, 4, 0, 2, "area beyond the destination");

  FillMemImg(dest.get(), nullptr, kUntouched);
  SetDrawState({2, 3, 5, 6}, 0, 255, 0xFFFFFF);
  DrawMemImgRotated(dest.get(), source.get(), 4, 4, 0.5f, 1.5f, 1.0f, 0, 0, 0, nullptr);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 3 && y < 6;
      EXPECT_EQ(GetPixel(dest.image, x, y) != kUntouched, inside) << x << ", " << y;
    }
  }

  // Boxes wholly outside the area, on each side.
  const int centres[][2] = {{-8, 4}, {17, 4}, {4, -8}, {4, 17}};
  for (const auto& centre : centres) {
    FillMemImg(dest.get(), nullptr, kUntouched);
    SetDrawState({0, 0, 8, 8}, 0, 255, 0xFFFFFF);
    DrawMemImgRotated(dest.get(), source.get(), centre[0], centre[1], 0.0f, 1.0f, 1.0f, 0, 0, 0,
                      nullptr);
    ExpectMapping(
        dest.image, [](int, int, int*, int*) { return false; }, "outside");
  }
}

// The blend image is read at the texel, so it turns with the image; one
// smaller than the source is not used.
TEST(SoftRotateGeometry, BlendImageIsLaidOverTheSource) {
  ScopedMemImg white, source, dest, blend, small;
  MakeMemImg(white.get(), 4, 2, MEMIMG_KIND_32BIT);
  FillMemImg(white.get(), nullptr, 0x00FFFFFF);
  MakeMemImg(blend.get(), 4, 2, MEMIMG_KIND_GRAY8);
  FillMemImg(blend.get(), nullptr, 0);
  blend->pixels[0] = 1;      // texel (0, 0) only
  MemImgFadeTable[0] = 0;    // leaves the destination as it is
  MemImgFadeTable[1] = 255;  // draws the texel, each channel one short

  MakeRotateDest(dest, 12);
  FillMemImg(dest.get(), nullptr, 0);
  SetDrawState({0, 0, 12, 12}, 0, 255, 0xFFFFFF);
  DrawMemImgRotated(dest.get(), white.get(), 6, 6, kQuarterTurn, 1.0f, 1.0f, 0, 0, 0, blend.get());
  // Texel (0, 0) lands at the top right: (6 + 1, 6 - 2).
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      EXPECT_EQ(GetPixel(dest.image, x, y), x == 7 && y == 4 ? 0x00FEFEFEu : 0u) << x << ", " << y;
    }
  }

  MakeLabelledSource(source, 4, 2);
  MakeMemImg(small.get(), 3, 2, MEMIMG_KIND_GRAY8);
  FillMemImg(small.get(), nullptr, 0);
  FillMemImg(dest.get(), nullptr, kUntouched);
  DrawMemImgRotated(dest.get(), source.get(), 6, 6, 0.0f, 1.0f, 1.0f, 0, 0, 0, small.get());
  ExpectCopy(dest.image, 4, 5, 4, 2, 0, 0, "small blend image");
}

// Draws that leave the destination untouched, on the direct path and (for
// the refusals made before it) on the mirrored one.
TEST(SoftRotateGeometry, DrawsThatDrawNothing) {
  struct Refusal {
    const char* what;
    int destKind, destPalette, destAlpha;
    int sourceKind;
    int mode, param;
    float angle, xs, ys;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  constexpr int k32 = MEMIMG_KIND_32BIT;
  const Refusal refusals[] = {
      {"destination with a palette", k32, 1, 0, k32, 0, 255, 0.3f, 1.0f, 1.0f},
      {"destination with alpha", k32, 0, 1, k32, 0, 255, 0.3f, 1.0f, 1.0f},
      {"kinds differ", MEMIMG_KIND_16BIT, 0, 0, k32, 0, 255, 0.3f, 1.0f, 1.0f},
      {"grey images", MEMIMG_KIND_GRAY8, 0, 0, MEMIMG_KIND_GRAY8, 0, 255, 0.3f, 1.0f, 1.0f},
      {"mode 5", k32, 0, 0, k32, 5, 255, 0.3f, 1.0f, 1.0f},
      {"mode 9", k32, 0, 0, k32, 9, 255, 0.3f, 1.0f, 1.0f},
      {"mode 12", k32, 0, 0, k32, 12, 255, 0.3f, 1.0f, 1.0f},
      {"mode -1", k32, 0, 0, k32, -1, 255, 0.3f, 1.0f, 1.0f},
      {"mode 1 at 0", k32, 0, 0, k32, 1, 0, 0.3f, 1.0f, 1.0f},
      {"mode 2 at 0", k32, 0, 0, k32, 2, 0, 0.3f, 1.0f, 1.0f},
      {"mode 3 at 0", k32, 0, 0, k32, 3, 0, 0.3f, 1.0f, 1.0f},
      {"x scale 0", k32, 0, 0, k32, 0, 255, 0.3f, 0.0f, 1.0f},
      {"y scale 0", k32, 0, 0, k32, 0, 255, 0.3f, 1.0f, -0.0f},
      {"scale NaN", k32, 0, 0, k32, 0, 255, 0.3f, nan, 1.0f},
      {"scale infinite", k32, 0, 0, k32, 0, 255, 0.3f, 1.0f, -inf},
      {"angle NaN", k32, 0, 0, k32, 0, 255, nan, 1.0f, 1.0f},
      {"angle infinite", k32, 0, 0, k32, 0, 255, inf, 1.0f, 1.0f},
  };
  for (const Refusal& r : refusals) {
    for (int mirror = 0; mirror < 2; ++mirror) {
      ScopedMemImg source, dest;
      SetupMemImg(source.get(), 4, 4, -1, 0, r.sourceKind, 0, 0, 0, nullptr);
      FillMemImg(source.get(), nullptr, 0x12345678);
      SetupMemImg(dest.get(), 8, 8, -1, 0, r.destKind, r.destPalette, r.destAlpha, 0, nullptr);
      const int bytes = dest->base->format->bytesPerPixel;
      for (int y = 0; y < 8; ++y)
        std::memset(dest->pixels + y * dest->base->pitch, 0xEE, 8 * bytes);
      SetDrawState({0, 0, 8, 8}, r.mode, r.param, 0xFFFFFF);
      DrawMemImgRotated(dest.get(), source.get(), 4, 4, r.angle, r.xs, r.ys, 0, mirror, 0, nullptr);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8 * bytes; ++x) {
          ASSERT_EQ(dest->pixels[y * dest->base->pitch + x], 0xEE)
              << r.what << " mirror " << mirror;
        }
      }
    }
  }
}

}  // namespace
