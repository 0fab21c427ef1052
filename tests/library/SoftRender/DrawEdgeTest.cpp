// Where the plain and stretched draws place pixels: the stretched walk's
// columns and rows, mirroring, clipping, the hand-over to the plain draw, the
// run-length path, and the draws that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "SoftRender/MemImgDraw.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace {

using softrender_test::kWhite;

using softrender_test::GetPixel;
using softrender_test::ScopedMemImg;
using softrender_test::SetPixel;

constexpr uint32_t kBackground = 0xEEEEEEEE;

// A source whose pixel (x, y) holds 0x00YYXX + 0x010101, drawn opaque.
void MakeLabelled(ScopedMemImg& source, int width, int height) {
  ASSERT_EQ(MakeMemImg(source.get(), width, height, 1), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) SetPixel(source.image, x, y, ((y << 8) | x) + 0x010101u);
  }
}

void MakeDest(ScopedMemImg& dest, int width, int height, int kind = 1) {
  ASSERT_EQ(MakeMemImg(dest.get(), width, height, kind), 0);
  FillMemImg(dest.get(), nullptr, kBackground);
}

// Source column and row of a destination pixel, or -1 for the background.
int ColumnAt(const MEMIMG& dest, int x, int y) {
  const uint32_t v = GetPixel(dest, x, y);
  return v == kBackground ? -1 : static_cast<int>((v - 0x010101u) & 0xFF);
}
int RowAt(const MEMIMG& dest, int x, int y) {
  const uint32_t v = GetPixel(dest, x, y);
  return v == kBackground ? -1 : static_cast<int>(((v - 0x010101u) >> 8) & 0xFF);
}

TEST(SoftStretchWalk, ColumnsFollowTheRule) {
  struct Case {
    const char* name;
    int sourceWidth;
    int x1, x2;
    int areaLeft;
    std::vector<int> columns;  // of destination columns 0, 1, ...
  };
  const Case cases[] = {
      {"2 drawn 3 wide", 2, 0, 3, 0, {0, 0, 1, -1}},
      {"4 drawn 2 wide", 4, 0, 2, 0, {0, 2, -1}},
      {"3 drawn 2 wide", 3, 0, 2, 0, {0, 1, -1}},
      {"2 drawn over -3..3, clipped at 0", 2, -3, 3, 0, {1, 1, 1, -1}},
      {"4 mirrored over 6..-2, clipped at 0", 4, 6, -2, 0, {2, 2, 1, 1, 0, 0, -1}},
      {"same size mirrored", 3, 3, 0, 0, {2, 1, 0, -1}},
      {"area starting at 2", 2, 0, 4, 2, {-1, -1, 1, 1, -1}},
  };
  for (const Case& c : cases) {
    ScopedMemImg source, dest;
    MakeLabelled(source, c.sourceWidth, 1);
    MakeDest(dest, 8, 1);
    softrender_test::SetDrawState({c.areaLeft, 0, 8, 1}, 0, 0, kWhite);
    DrawMemImgStretched(dest.get(), source.get(), {c.x1, 0, c.x2, 1}, 0, nullptr);
    for (size_t x = 0; x < c.columns.size(); ++x) {
      EXPECT_EQ(ColumnAt(dest.image, static_cast<int>(x), 0), c.columns[x]) << c.name << " x " << x;
    }
  }
}

TEST(SoftStretchWalk, BlocksAndMirrors) {
  ScopedMemImg source, dest;
  MakeLabelled(source, 2, 2);
  MakeDest(dest, 4, 4);
  softrender_test::SetDrawState({0, 0, 4, 4}, 0, 0, kWhite);
  for (int mirror = 0; mirror < 4; ++mirror) {
    const bool mx = mirror & 1, my = mirror & 2;
    DrawMemImgStretched(dest.get(), source.get(), {mx ? 4 : 0, my ? 4 : 0, mx ? 0 : 4, my ? 0 : 4},
                        0, nullptr);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(ColumnAt(dest.image, x, y), mx ? 1 - x / 2 : x / 2) << mirror;
        EXPECT_EQ(RowAt(dest.image, x, y), my ? 1 - y / 2 : y / 2) << mirror;
      }
    }
  }
}

// Over a destination far larger than 16.16 allows, the walk still takes
// column (X - left) x 65536 / scale.
TEST(SoftStretchWalk, WideRectanglesDoNotWrap) {
  ScopedMemImg source, dest;
  MakeLabelled(source, 3, 5);
  MakeDest(dest, 6, 4);
  softrender_test::SetDrawState({0, 0, 6, 4}, 0, 0, kWhite);
  const int32_t low = std::numeric_limits<int32_t>::min();
  const int32_t high = std::numeric_limits<int32_t>::max();
  DrawMemImgStretched(dest.get(), source.get(), {low, low, high, 3}, 0, nullptr);
  const int64_t width = int64_t{high} - low, height = 3 - int64_t{low};
  const int64_t xScale = width * 65536 / 3, yScale = height * 65536 / 5;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      if (y >= 3) {
        EXPECT_EQ(ColumnAt(dest.image, x, y), -1);
        continue;
      }
      EXPECT_EQ(ColumnAt(dest.image, x, y), (x - int64_t{low}) * 65536 / xScale);
      EXPECT_EQ(RowAt(dest.image, x, y), (y - int64_t{low}) * 65536 / yScale);
    }
  }
}

// Rows wider than the draw handles at once keep the walk's columns across
// the seams.
TEST(SoftStretchWalk, WideDestinationRows) {
  ScopedMemImg source, dest;
  MakeLabelled(source, 7, 2);
  MakeDest(dest, 1300, 3);
  softrender_test::SetDrawState({3, 0, 1300, 3}, 0, 0, kWhite);
  DrawMemImgStretched(dest.get(), source.get(), {1297, 0, -5, 3}, 0, nullptr);
  const int64_t xScale = int64_t{1302} * 65536 / 7, yScale = int64_t{3} * 65536 / 2;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 1300; ++x) {
      const int expected =
          x < 3 || x >= 1297 ? -1 : static_cast<int>(6 - (x + 5) * int64_t{65536} / xScale);
      ASSERT_EQ(ColumnAt(dest.image, x, y), expected) << x << ", " << y;
      if (expected >= 0) {
        ASSERT_EQ(RowAt(dest.image, x, y), y * 65536 / yScale);
      }
    }
  }
}

TEST(SoftStretchWalk, SameSizeInOrderIsThePlainDraw) {
  // The plain draw copies an alpha source unchanged where the stretched walk
  // would blend it; so the copy shows that the plain draw ran.
  ScopedMemImg source, dest;
  ASSERT_EQ(SetupMemImg(source.get(), 2, 1, -1, 0, 1, 0, 1, 0, nullptr), 0);
  SetPixel(source.image, 0, 0, 0x00123456);
  SetPixel(source.image, 1, 0, 0x80FFFFFF);
  MakeDest(dest, 4, 1);
  softrender_test::SetDrawState({0, 0, 4, 1}, 1, 255, kWhite);
  DrawMemImgStretched(dest.get(), source.get(), {1, 0, 3, 1}, 0, nullptr);
  EXPECT_EQ(GetPixel(dest.image, 1, 0), 0x00123456u);
  EXPECT_EQ(GetPixel(dest.image, 2, 0), 0x80FFFFFFu);
  // Mirrored it goes through the walk: alpha 0 leaves the pixel alone.
  FillMemImg(dest.get(), nullptr, kBackground);
  DrawMemImgStretched(dest.get(), source.get(), {3, 0, 1, 1}, 0, nullptr);
  EXPECT_EQ(GetPixel(dest.image, 2, 0), kBackground);
  EXPECT_NE(GetPixel(dest.image, 1, 0), kBackground);
}

TEST(SoftStretchWalk, BlendImageFollowsTheSource) {
  ScopedMemImg source, dest, blend;
  MakeLabelled(source, 2, 1);
  ASSERT_EQ(MakeMemImg(blend.get(), 2, 1, MEMIMG_KIND_GRAY8), 0);
  SetPixel(blend.image, 0, 0, 0);    // fade 0: nothing drawn
  SetPixel(blend.image, 1, 0, 255);  // fade 255
  MakeDest(dest, 2, 1);
  FillMemImg(dest.get(), nullptr, 0);
  softrender_test::SetDrawState({0, 0, 2, 1}, 0, 0, kWhite);
  SetMemImgBlendImageParams(128, 0);
  DrawMemImgStretched(dest.get(), source.get(), {2, 0, 0, 1}, 0, blend.get());
  EXPECT_EQ(GetPixel(dest.image, 0, 0), 0x00000001u);  // column 1 (0x010102) at 255/256
  EXPECT_EQ(GetPixel(dest.image, 1, 0), 0u);
}

TEST(SoftStretchWalk, EmptyRectanglesDrawNothing) {
  ScopedMemImg source, dest;
  MakeLabelled(source, 2, 2);
  MakeDest(dest, 4, 4);
  softrender_test::SetDrawState({0, 0, 4, 4}, 0, 0, kWhite);
  DrawMemImgStretched(dest.get(), source.get(), {1, 0, 1, 4}, 0, nullptr);
  DrawMemImgStretched(dest.get(), source.get(), {0, 2, 4, 2}, 0, nullptr);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(dest.image, x, y), kBackground);
  }
}

TEST(SoftPlainDraw, ClipsToTheDrawArea) {
  ScopedMemImg source, dest, blend;
  MakeLabelled(source, 8, 2);
  MakeDest(dest, 10, 3);
  softrender_test::SetDrawState({2, 0, 10, 3}, 0, 0, kWhite);
  DrawMemImgPlain(dest.get(), source.get(), -1, 1, 0, nullptr);
  EXPECT_EQ(ColumnAt(dest.image, 1, 1), -1);
  EXPECT_EQ(ColumnAt(dest.image, 2, 1), 3);  // from the fourth column on
  EXPECT_EQ(ColumnAt(dest.image, 6, 2), 7);
  EXPECT_EQ(RowAt(dest.image, 6, 2), 1);
  EXPECT_EQ(ColumnAt(dest.image, 7, 1), -1);
  EXPECT_EQ(ColumnAt(dest.image, 3, 0), -1);

  // Wholly outside the area nothing is drawn.
  FillMemImg(dest.get(), nullptr, kBackground);
  DrawMemImgPlain(dest.get(), source.get(), -7, 0, 0, nullptr);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(ColumnAt(dest.image, x, 0), -1);

  // The blend image lies over the source: 5 columns clipped away, its column 5.
  ASSERT_EQ(MakeMemImg(blend.get(), 8, 2, MEMIMG_KIND_GRAY8), 0);
  FillMemImg(blend.get(), nullptr, 0);
  SetPixel(blend.image, 5, 0, 255);
  SetMemImgBlendImageParams(128, 0);
  FillMemImg(dest.get(), nullptr, 0);
  DrawMemImgPlain(dest.get(), source.get(), -3, 0, 0, blend.get());
  EXPECT_EQ(GetPixel(dest.image, 2, 0), 0x00000005u);  // column 5 (0x010106) at 255/256
  EXPECT_EQ(GetPixel(dest.image, 3, 0), 0u);
}

// An image drawn over itself is copied pixel by pixel in row order: one
// pixel to the right repeats the first column along each row, one row down
// repeats the first row, one pixel to the left moves the row over.
TEST(SoftPlainDraw, ImageDrawnOverItselfCopiesInRowOrder) {
  struct Case {
    int dx, dy;
  };
  for (const Case& c : {Case{1, 0}, Case{0, 1}, Case{-1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    ScopedMemImg image;
    MakeLabelled(image, 6, 3);
    softrender_test::SetDrawState({0, 0, 6, 3}, 0, 0, kWhite);
    DrawMemImgPlain(image.get(), image.get(), c.dx, c.dy, 0, nullptr);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 6; ++x) {
        const int column = c.dx == 1 ? 0 : c.dx == -1 ? std::min(x + 1, 5) : x;
        const int row = c.dy == 1 ? 0 : y;
        EXPECT_EQ(ColumnAt(image.image, x, y), column) << x << "," << y;
        EXPECT_EQ(RowAt(image.image, x, y), row) << x << "," << y;
      }
    }
  }
}

// Refused destinations and sources leave the destination as it was.
TEST(SoftPlainDraw, RefusedCombinations) {
  struct Case {
    const char* name;
    int sourceKind, sourceAlpha;
    int destKind, destPalette, destAlpha;
  };
  const Case cases[] = {
      {"16-bit onto 32-bit", 0, 0, 1, 0, 0}, {"32-bit onto 16-bit", 1, 0, 0, 0, 0},
      {"onto alpha", 1, 0, 1, 0, 1},         {"onto palette", 1, 0, 1, 1, 0},
      {"blend-image source", 2, 0, 2, 0, 0}, {"16-bit grey source", 3, 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    ScopedMemImg source, dest;
    ASSERT_EQ(SetupMemImg(source.get(), 2, 2, -1, 0, c.sourceKind, 0, c.sourceAlpha, 0, nullptr),
              0);
    FillMemImg(source.get(), nullptr, 0x12345678);
    ASSERT_EQ(
        SetupMemImg(dest.get(), 4, 4, -1, 0, c.destKind, c.destPalette, c.destAlpha, 0, nullptr),
        0);
    FillMemImg(dest.get(), nullptr, 0);
    softrender_test::SetDrawState({0, 0, 4, 4}, 0, 0, kWhite);
    DrawMemImgPlain(dest.get(), source.get(), 0, 0, 0, nullptr);
    DrawMemImgStretched(dest.get(), source.get(), {0, 0, 4, 4}, 0, nullptr);
    DrawMemImgStretched(dest.get(), source.get(), {0, 0, 2, 2}, 0, nullptr);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(dest.image, x, y), 0u) << c.name;
    }
  }
  ScopedMemImg source, dest;
  MakeLabelled(source, 2, 2);
  MakeDest(dest, 4, 4);
  MEMIMG unset{};
  DrawMemImgPlain(dest.get(), &unset, 0, 0, 0, nullptr);
  DrawMemImgPlain(&unset, source.get(), 0, 0, 0, nullptr);
  DrawMemImgStretched(dest.get(), &unset, {0, 0, 3, 3}, 0, nullptr);
  DrawMemImgStretched(&unset, source.get(), {0, 0, 3, 3}, 0, nullptr);
  EXPECT_EQ(GetPixel(dest.image, 0, 0), kBackground);
}

// A draw area set beyond the destination is held to it, and a blend image
// smaller than the source is left out.
TEST(SoftPlainDraw, UnsafeStateIsContained) {
  ScopedMemImg source, dest, blend;
  MakeLabelled(source, 6, 6);
  MakeDest(dest, 4, 4);
  softrender_test::SetDrawState({-100, -100, 100, 100}, 0, 0, kWhite);
  DrawMemImgPlain(dest.get(), source.get(), -1, -1, 0, nullptr);
  EXPECT_EQ(ColumnAt(dest.image, 0, 0), 1);
  EXPECT_EQ(ColumnAt(dest.image, 3, 3), 4);
  DrawMemImgStretched(dest.get(), source.get(), {-4, -4, 20, 20}, 0, nullptr);
  EXPECT_EQ(ColumnAt(dest.image, 3, 3), 1);

  ASSERT_EQ(MakeMemImg(blend.get(), 5, 6, MEMIMG_KIND_GRAY8), 0);
  FillMemImg(blend.get(), nullptr, 0);  // would hide every pixel
  SetMemImgBlendImageParams(128, 0);
  FillMemImg(dest.get(), nullptr, kBackground);
  DrawMemImgPlain(dest.get(), source.get(), 0, 0, 0, blend.get());
  EXPECT_EQ(ColumnAt(dest.image, 2, 2), 2);
  FillMemImg(dest.get(), nullptr, kBackground);
  DrawMemImgStretched(dest.get(), source.get(), {0, 0, 3, 3}, 0, blend.get());
  EXPECT_EQ(ColumnAt(dest.image, 1, 1), 2);
}

// 65536 pixels is the widest and highest source the walk takes: it reaches
// the far column or row exactly, also mirrored. One pixel more is refused.
TEST(SoftStretchWalk, SourcesUpTo65536PixelsAreDrawnAndLargerOnesAreNot) {
  constexpr int kLongest = 65536;
  for (bool across : {true, false}) {
    SCOPED_TRACE(across ? "wide" : "high");
    ScopedMemImg source, dest;
    ASSERT_EQ(MakeMemImg(source.get(), across ? kLongest : 1, across ? 1 : kLongest, 1), 0);
    FillMemImg(source.get(), nullptr, 0x00FF0000);
    // Pixels 0, 16384, 32768, 49152 and 65535 along the long side hold 1 to 5.
    const int marked[5] = {0, 16384, 32768, 49152, kLongest - 1};
    for (int i = 0; i < 5; ++i) {
      SetPixel(source.image, across ? marked[i] : 0, across ? 0 : marked[i], static_cast<uint32_t>(i + 1));
    }
    MakeDest(dest, across ? 4 : 1, across ? 1 : 4);
    const auto at = [&](int i) { return GetPixel(dest.image, across ? i : 0, across ? 0 : i); };
    const auto rect = [across](int from, int to) {
      return across ? platform::RECT{from, 0, to, 1} : platform::RECT{0, from, 1, to};
    };
    softrender_test::SetDrawState(across ? platform::RECT{0, 0, 4, 1} : platform::RECT{0, 0, 1, 4}, 0, 0,
                                  kWhite);
    DrawMemImgStretched(dest.get(), source.get(), rect(0, 4), 0, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at(i), static_cast<uint32_t>(i + 1)) << i;
    // Mirrored: 65535, 49151, 32767 and 16383.
    DrawMemImgStretched(dest.get(), source.get(), rect(4, 0), 0, nullptr);
    EXPECT_EQ(at(0), 5u);
    EXPECT_EQ(at(1), 0x00FF0000u);

    ScopedMemImg larger;
    ASSERT_EQ(MakeMemImg(larger.get(), across ? kLongest + 1 : 1, across ? 1 : kLongest + 1, 1), 0);
    FillMemImg(larger.get(), nullptr, 0x0000FF00);
    FillMemImg(dest.get(), nullptr, kBackground);
    DrawMemImgStretched(dest.get(), larger.get(), rect(0, 4), 0, nullptr);
    EXPECT_EQ(at(0), kBackground);
    // Unscaled it is the plain draw, which has no such limit.
    DrawMemImgStretched(dest.get(), larger.get(), rect(-10, kLongest - 9), 0, nullptr);
    EXPECT_EQ(at(0), 0x0000FF00u);
  }
}

// A graph stretched onto itself: the walk reads each source pixel when it
// reaches it, so pixels the draw has already written are read as they now
// are, and each destination row walks its source row afresh.
TEST(SoftStretchWalk, AnImageStretchedOntoItselfReadsEachPixelWhenTheWalkReachesIt) {
  ScopedMemImg image;
  MakeLabelled(image, 8, 4);
  ScopedMemImg view;
  MakeMemImgSubView(view.get(), image.get(), 0, 0, 4, 2);
  ASSERT_EQ(IsMemImgValid(view.get()), 1);
  softrender_test::SetDrawState({0, 0, 8, 4}, 0, 0, kWhite);
  // Twice the size, one column to the right: column 1 is written with source
  // pixel 0 before the walk reads source column 1 there.
  DrawMemImgStretched(image.get(), view.get(), {1, 0, 9, 4}, 0, nullptr);
  // Only source pixel (0, 1), left of the draw, is never overwritten: it
  // fills the first two columns of the two rows drawn from source row 1.
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(RowAt(image.image, 0, y), y);  // left of the draw
    for (int x = 1; x < 8; ++x) {
      EXPECT_EQ(ColumnAt(image.image, x, y), 0) << x << "," << y;
      EXPECT_EQ(RowAt(image.image, x, y), y >= 2 && x <= 2 ? 1 : 0) << x << "," << y;
    }
  }
}

// The run-length line 0x40 0x80 0x00 0x40 of a 4-pixel alpha source whose
// pixels all have alpha 128: pixels 1 and 4 are copied, pixel 2 blended and
// pixel 3 left alone.
TEST(SoftPlainDraw, RunLengthLine) {
  ScopedMemImg source, dest;
  ASSERT_EQ(SetupMemImg(source.get(), 4, 1, -1, 0, 1, 0, 1, 1, nullptr), 0);
  for (int x = 0; x < 4; ++x) SetPixel(source.image, x, 0, 0x80FF0000u | static_cast<uint32_t>(x));
  const uint8_t runs[] = {0x40, 0x80, 0x00, 0x40, 0xC0};
  std::copy(std::begin(runs), std::end(runs), source->base->runLength);
  source->base->runLengthValid = 1;
  MakeDest(dest, 5, 1);
  FillMemImg(dest.get(), nullptr, 0xAA000000);
  softrender_test::SetDrawState({0, 0, 5, 1}, 0, 0, kWhite);
  DrawMemImgPlain(dest.get(), source.get(), 0, 0, 1, nullptr);
  EXPECT_EQ(GetPixel(dest.image, 0, 0), 0x80FF0000u);
  EXPECT_EQ(GetPixel(dest.image, 1, 0), 0xAA7F0000u);
  EXPECT_EQ(GetPixel(dest.image, 2, 0), 0xAA000000u);
  EXPECT_EQ(GetPixel(dest.image, 3, 0), 0x80FF0003u);

  // Clipped, or without the transparent flag, each pixel is drawn by itself.
  FillMemImg(dest.get(), nullptr, 0xAA000000);
  DrawMemImgPlain(dest.get(), source.get(), 2, 0, 1, nullptr);
  EXPECT_EQ(GetPixel(dest.image, 2, 0), 0xAA7F0000u);
  EXPECT_EQ(GetPixel(dest.image, 3, 0), 0xAA7F0000u);
  EXPECT_EQ(GetPixel(dest.image, 4, 0), 0xAA7F0001u);
  FillMemImg(dest.get(), nullptr, 0xAA000000);
  softrender_test::SetDrawState({0, 0, 5, 1}, 1, 254, kWhite);
  DrawMemImgPlain(dest.get(), source.get(), 0, 0, 0, nullptr);
  EXPECT_EQ(GetPixel(dest.image, 2, 0), 0xAA7E0000u);
}

}  // namespace
