// The alpha rows that run several pixels at a time, held against the rule
// they stand in for (BlendPixel32, one pixel at a time) on random pixels and
// on the alpha values where the rule changes, for every instruction set the
// machine has; the rows faded by a blend image's factors, held the same way;
// and the run path, which takes each pixel's class from the runs even where
// they no longer match the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ios>
#include <iterator>
#include <random>
#include <vector>

#include "Image/BaseImage.h"
#include "SoftRender/AlphaRow.h"
#include "SoftRender/MemImgDraw.h"
#include "SoftRender/PixelBlend.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace {

using softrender::AlphaRowClasses;
using softrender::AlphaRowSteps;
using softrender::PixelClass;
using softrender_test::GetPixel;
using softrender_test::ScopedMemImg;
using softrender_test::SetPixel;

constexpr uint32_t kEdgeAlphas[] = {0, 1, 127, 128, 254, 255};
constexpr AlphaRowSteps kAllSteps[] = {AlphaRowSteps::Widest, AlphaRowSteps::Sse2, AlphaRowSteps::None};

// Alpha mostly at the values where the rule changes, in runs now and then so
// that whole steps of skipped and opaque pixels occur.
std::vector<uint32_t> RandomPixels(std::mt19937& random, size_t count) {
  std::vector<uint32_t> pixels(count);
  uint32_t alpha = 0;
  for (uint32_t& pixel : pixels) {
    if (random() % 4 != 0) {
      const uint32_t pick = random() % 8;
      alpha = pick < 6 ? kEdgeAlphas[pick] : random() & 0xFF;
    }
    pixel = (alpha << 24) | (random() & 0xFFFFFF);
  }
  return pixels;
}

PixelClass ClassOf(AlphaRowClasses classes, uint32_t source, uint8_t given) {
  const uint32_t alpha = source >> 24;
  switch (classes) {
    case AlphaRowClasses::ByAlpha:
      return alpha == 0 ? PixelClass::Skip : alpha == 255 ? PixelClass::Opaque : PixelClass::Blended;
    case AlphaRowClasses::Blended:
      return PixelClass::Blended;
    default:
      return given == softrender::kAlphaRowSkip     ? PixelClass::Skip
             : given == softrender::kAlphaRowOpaque ? PixelClass::Opaque
                                                    : PixelClass::Blended;
  }
}

// The row by the rule, a pixel at a time in order, reading each source pixel
// only when it is drawn (the source may lie in the destination's bytes); a
// white bright takes the rule's white form, as the blits choose it.
template <int Mode>
void DrawByRule(AlphaRowClasses classes, const uint8_t* source, uint8_t* dest, int width, int param, uint32_t bright,
                const uint8_t* given) {
  softrender::BlendContext context{};
  context.param = param;
  for (int c = 0; c < 3; ++c) context.brightLevel[c] = (bright >> (8 * c)) & 0xFF;
  const bool white = (bright & 0xFFFFFF) == 0xFFFFFF;
  for (int x = 0; x < width; ++x) {
    uint32_t s;
    uint32_t d;
    std::memcpy(&s, source + 4 * x, 4);
    std::memcpy(&d, dest + 4 * x, 4);
    const PixelClass cls = ClassOf(classes, s, given != nullptr ? given[x] : 0);
    if (cls == PixelClass::Skip) continue;
    d = white ? softrender::BlendPixel32<softrender::SourceForm::Alpha, Mode, false, true>(context, s, s >> 24, cls, 0, d)
              : softrender::BlendPixel32<softrender::SourceForm::Alpha, Mode, false, false>(context, s, s >> 24, cls, 0, d);
    std::memcpy(dest + 4 * x, &d, 4);
  }
}

template <int Mode, AlphaRowClasses Classes>
void Draw(const uint8_t* source, uint8_t* dest, int width, int param, uint32_t bright, const uint8_t* given,
          AlphaRowSteps steps) {
  softrender::DrawAlphaRow32<Mode, Classes>(source, dest, width, param, bright, given, steps);
}

using DrawFunction = void (*)(const uint8_t*, uint8_t*, int, int, uint32_t, const uint8_t*, AlphaRowSteps);
using RuleFunction = void (*)(AlphaRowClasses, const uint8_t*, uint8_t*, int, int, uint32_t, const uint8_t*);

// White, black, a tint, and white in the three colours but not the top byte
// (still white); a random one is added at each use.
constexpr uint32_t kBrights[] = {0xFFFFFF, 0x000000, 0x80FF3F, 0xFF00FFFF};

struct Row {
  int mode;
  AlphaRowClasses classes;
  DrawFunction draw;
};

const Row kRows[] = {
    {0, AlphaRowClasses::ByAlpha, Draw<0, AlphaRowClasses::ByAlpha>},
    {0, AlphaRowClasses::Blended, Draw<0, AlphaRowClasses::Blended>},
    {0, AlphaRowClasses::Given, Draw<0, AlphaRowClasses::Given>},
    {1, AlphaRowClasses::ByAlpha, Draw<1, AlphaRowClasses::ByAlpha>},
    {1, AlphaRowClasses::Blended, Draw<1, AlphaRowClasses::Blended>},
    {1, AlphaRowClasses::Given, Draw<1, AlphaRowClasses::Given>},
};

RuleFunction RuleOf(int mode) { return mode == 0 ? DrawByRule<0> : DrawByRule<1>; }

std::vector<uint8_t> RandomClasses(std::mt19937& random, size_t count) {
  std::vector<uint8_t> classes(count);
  uint8_t cls = 0;
  for (uint8_t& value : classes) {
    if (random() % 3 != 0) cls = static_cast<uint8_t>(random() % 3);
    value = cls;
  }
  return classes;
}

// Odd widths, widths around the steps of four and eight pixels, rows starting
// at any byte, every parameter where the rule's rounding turns, white and
// other brights; the bytes around the row stay as they were.
TEST(AlphaRow, EveryStepEqualsTheRule) {
  std::mt19937 random(7301);
  constexpr int kGuard = 40;
  for (const Row& row : kRows) {
    for (int width : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 31, 33, 64, 67}) {
      for (int param : {1, 2, 127, 128, 129, 253, 254, -1}) {
        if (row.mode == 0 && param != 1) continue;
        if (param < 0) param = 1 + static_cast<int>(random() % 254);
        for (int offset : {0, 1, 4, 7, 12}) {
          std::vector<uint32_t> brights(std::begin(kBrights), std::end(kBrights));
          brights.push_back(random());
          for (uint32_t bright : brights) {
            const size_t bytes = static_cast<size_t>(4 * width + 2 * kGuard);
            const std::vector<uint32_t> pixels = RandomPixels(random, bytes / 4 + 1);
            std::vector<uint8_t> source(bytes);
            std::memcpy(source.data(), pixels.data(), bytes);
            std::vector<uint8_t> before(bytes);
            for (uint8_t& value : before) value = static_cast<uint8_t>(random());
            const std::vector<uint8_t> given = RandomClasses(random, static_cast<size_t>(width) + 1);
            std::vector<uint8_t> expected = before;
            RuleOf(row.mode)(row.classes, source.data() + kGuard + offset, expected.data() + kGuard + offset, width,
                             param, bright, given.data());
            for (AlphaRowSteps steps : kAllSteps) {
              std::vector<uint8_t> dest = before;
              row.draw(source.data() + kGuard + offset, dest.data() + kGuard + offset, width, param, bright,
                       given.data(), steps);
              ASSERT_EQ(dest, expected) << "mode " << row.mode << " classes " << static_cast<int>(row.classes)
                                        << " width " << width << " param " << param << " offset " << offset
                                        << " bright " << std::hex << bright << std::dec
                                        << " steps " << static_cast<int>(steps);
            }
          }
        }
      }
    }
  }
}

// Rows in long runs of one alpha and one class, so that most steps are
// wholly skipped, wholly opaque or wholly blended, under white and other
// brights, in every mode and class.
TEST(AlphaRow, WholeStepsOfOneClassEqualTheRule) {
  std::mt19937 random(7307);
  constexpr int kWidth = 203;
  for (const Row& row : kRows) {
    for (uint32_t bright : kBrights) {
      for (int round = 0; round < 4; ++round) {
        std::vector<uint8_t> source(4 * kWidth);
        std::vector<uint8_t> given(kWidth);
        for (int x = 0; x < kWidth;) {
          const uint32_t pick = random() % 3;
          const uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : 1 + random() % 254;
          const int end = std::min(kWidth, x + 4 + static_cast<int>(random() % 29));
          for (; x < end; ++x) {
            const uint32_t pixel = (alpha << 24) | (random() & 0xFFFFFF);
            std::memcpy(source.data() + 4 * x, &pixel, 4);
            given[static_cast<size_t>(x)] = static_cast<uint8_t>(pick);
          }
        }
        std::vector<uint8_t> before(4 * kWidth);
        for (uint8_t& value : before) value = static_cast<uint8_t>(random());
        const int param = row.mode == 0 ? 1 : 1 + static_cast<int>(random() % 254);
        std::vector<uint8_t> expected = before;
        RuleOf(row.mode)(row.classes, source.data(), expected.data(), kWidth, param, bright, given.data());
        for (AlphaRowSteps steps : kAllSteps) {
          std::vector<uint8_t> dest = before;
          row.draw(source.data(), dest.data(), kWidth, param, bright, given.data(), steps);
          ASSERT_EQ(dest, expected) << "mode " << row.mode << " classes " << static_cast<int>(row.classes)
                                    << " bright " << std::hex << bright << std::dec
                                    << " steps " << static_cast<int>(steps);
        }
      }
    }
  }
}

// Mode 1 at every parameter, each against every alpha on random colours,
// under white and a tint.
TEST(AlphaRow, ModeOneEqualsTheRuleAtEveryParameterAndAlpha) {
  std::mt19937 random(7306);
  constexpr int kWidth = 256 * 4;
  for (int param = 1; param <= 254; ++param) {
    std::vector<uint8_t> source(4 * kWidth);
    std::vector<uint8_t> before(4 * kWidth);
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t pixel = (static_cast<uint32_t>(x & 0xFF) << 24) | (random() & 0xFFFFFF);
      const uint32_t under = static_cast<uint32_t>(random());
      std::memcpy(source.data() + 4 * x, &pixel, 4);
      std::memcpy(before.data() + 4 * x, &under, 4);
    }
    for (uint32_t bright : {0xFFFFFFu, 0x80FF3Fu}) {
      for (const Row& row : kRows) {
        if (row.mode != 1 || row.classes == AlphaRowClasses::Given) continue;
        std::vector<uint8_t> expected = before;
        RuleOf(1)(row.classes, source.data(), expected.data(), kWidth, param, bright, nullptr);
        for (AlphaRowSteps steps : {AlphaRowSteps::Widest, AlphaRowSteps::Sse2}) {
          std::vector<uint8_t> dest = before;
          row.draw(source.data(), dest.data(), kWidth, param, bright, nullptr, steps);
          ASSERT_EQ(dest, expected) << "classes " << static_cast<int>(row.classes) << " param " << param
                                    << " bright " << std::hex << bright << std::dec
                                    << " steps " << static_cast<int>(steps);
        }
      }
    }
  }
}

// A destination in the source's own bytes: where it starts a few bytes
// later, each pixel reads what the pixels before it wrote, as the rule does
// it in order.
TEST(AlphaRow, DestinationOverlappingItsSourceEqualsTheRuleInOrder) {
  std::mt19937 random(7302);
  constexpr int kWidth = 45;
  for (const Row& row : kRows) {
    for (int shift : {-16, -4, 0, 4, 8, 12, 16, 20, 28, 32, 36, 60}) {
      const size_t bytes = 4 * kWidth + 160;
      const std::vector<uint32_t> pixels = RandomPixels(random, bytes / 4);
      std::vector<uint8_t> before(bytes);
      std::memcpy(before.data(), pixels.data(), bytes);
      const std::vector<uint8_t> given = RandomClasses(random, kWidth);
      const int param = 1 + static_cast<int>(random() % 254);
      const uint32_t bright = kBrights[random() % 4];
      std::vector<uint8_t> expected = before;
      RuleOf(row.mode)(row.classes, expected.data() + 64, expected.data() + 64 + shift, kWidth, param, bright,
                       given.data());
      for (AlphaRowSteps steps : kAllSteps) {
        std::vector<uint8_t> buffer = before;
        row.draw(buffer.data() + 64, buffer.data() + 64 + shift, kWidth, param, bright, given.data(), steps);
        ASSERT_EQ(buffer, expected) << "mode " << row.mode << " classes " << static_cast<int>(row.classes)
                                    << " shift " << shift << " bright " << std::hex << bright << std::dec
                                    << " steps " << static_cast<int>(steps);
      }
    }
  }
}

// The faded row by the rule, a pixel at a time in order.
void FadeByRule(bool keyed, const uint8_t* source, uint8_t* dest, int width, const uint8_t* fades, uint32_t key) {
  const softrender::BlendContext context{};
  for (int x = 0; x < width; ++x) {
    uint32_t s;
    uint32_t d;
    std::memcpy(&s, source + 4 * x, 4);
    if (keyed && s == key) continue;
    std::memcpy(&d, dest + 4 * x, 4);
    d = softrender::BlendPixel32<softrender::SourceForm::Plain, 0, true, true>(context, s, 255, PixelClass::Opaque,
                                                                               fades[x], d);
    std::memcpy(dest + 4 * x, &d, 4);
  }
}

void Fade(bool keyed, const uint8_t* source, uint8_t* dest, int width, const uint8_t* fades, uint32_t key,
          AlphaRowSteps steps) {
  if (keyed) {
    softrender::DrawFadeRow32<true>(source, dest, width, fades, key, steps);
  } else {
    softrender::DrawFadeRow32<false>(source, dest, width, fades, key, steps);
  }
}

// Factors mostly 0 (whole steps left alone), 255 and 1, in runs now and then;
// the key turns up often among the source pixels.
std::vector<uint8_t> RandomFades(std::mt19937& random, size_t count) {
  std::vector<uint8_t> fades(count);
  uint8_t fade = 0;
  for (uint8_t& value : fades) {
    if (random() % 3 != 0) {
      const uint32_t pick = random() % 6;
      fade = static_cast<uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : pick == 2 ? 1 : random());
    }
    value = fade;
  }
  return fades;
}

constexpr uint32_t kFadeKey = 0x00FF00FFu;

std::vector<uint8_t> RandomKeyedPixels(std::mt19937& random, size_t bytes) {
  std::vector<uint8_t> pixels(bytes);
  for (size_t i = 0; i + 4 <= bytes; i += 4) {
    const uint32_t value = random() % 4 == 0 ? kFadeKey : static_cast<uint32_t>(random());
    std::memcpy(pixels.data() + i, &value, 4);
  }
  return pixels;
}

// Every factor on many random pixels, then random rows of odd widths at any
// byte offset, with and without a key; the bytes around the row stay as they
// were.
TEST(AlphaRow, FadedRowEqualsTheRule) {
  std::mt19937 random(7304);
  {
    constexpr int kWidth = 256 * 32;
    const std::vector<uint8_t> source = RandomKeyedPixels(random, 4 * kWidth);
    const std::vector<uint8_t> before = RandomKeyedPixels(random, 4 * kWidth);
    std::vector<uint8_t> fades(kWidth);
    for (int i = 0; i < kWidth; ++i) fades[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    std::vector<uint8_t> expected = before;
    FadeByRule(false, source.data(), expected.data(), kWidth, fades.data(), 0);
    for (AlphaRowSteps steps : kAllSteps) {
      std::vector<uint8_t> dest = before;
      Fade(false, source.data(), dest.data(), kWidth, fades.data(), 0, steps);
      ASSERT_EQ(dest, expected) << "steps " << static_cast<int>(steps);
    }
  }
  constexpr int kGuard = 40;
  for (bool keyed : {false, true}) {
    for (int width : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 67, 640}) {
      for (int offset : {0, 1, 4, 7, 12}) {
        const size_t bytes = static_cast<size_t>(4 * width + 2 * kGuard);
        const std::vector<uint8_t> source = RandomKeyedPixels(random, bytes);
        const std::vector<uint8_t> before = RandomKeyedPixels(random, bytes);
        const std::vector<uint8_t> fades = RandomFades(random, static_cast<size_t>(width) + 1);
        std::vector<uint8_t> expected = before;
        FadeByRule(keyed, source.data() + kGuard + offset, expected.data() + kGuard + offset, width, fades.data(),
                   kFadeKey);
        for (AlphaRowSteps steps : kAllSteps) {
          std::vector<uint8_t> dest = before;
          Fade(keyed, source.data() + kGuard + offset, dest.data() + kGuard + offset, width, fades.data(), kFadeKey,
               steps);
          ASSERT_EQ(dest, expected) << "keyed " << keyed << " width " << width << " offset " << offset << " steps "
                                    << static_cast<int>(steps);
        }
      }
    }
  }
}

// A faded row into its own source's bytes, a few pixels on: in order, as the
// rule does it.
TEST(AlphaRow, FadedRowOverlappingItsSourceEqualsTheRuleInOrder) {
  std::mt19937 random(7305);
  constexpr int kWidth = 45;
  for (int shift : {-16, -4, 0, 4, 8, 12, 16, 20, 28, 32, 36, 60}) {
    const std::vector<uint8_t> before = RandomKeyedPixels(random, 4 * kWidth + 160);
    const std::vector<uint8_t> fades = RandomFades(random, kWidth);
    std::vector<uint8_t> expected = before;
    FadeByRule(true, expected.data() + 64, expected.data() + 64 + shift, kWidth, fades.data(), kFadeKey);
    for (AlphaRowSteps steps : kAllSteps) {
      std::vector<uint8_t> buffer = before;
      Fade(true, buffer.data() + 64, buffer.data() + 64 + shift, kWidth, fades.data(), kFadeKey, steps);
      ASSERT_EQ(buffer, expected) << "shift " << shift << " steps " << static_cast<int>(steps);
    }
  }
}

// A plain draw through a blend image wider than the pieces the factors are
// looked up in, with and without the transparent colour: each pixel as the
// rule makes it from its blend byte's factor.
TEST(AlphaRow, WideDrawThroughABlendImageEqualsTheRule) {
  std::mt19937 random(7308);
  constexpr int kWidth = 1100;
  constexpr int kHeight = 2;
  for (int keyed : {0, 1}) {
    ScopedMemImg source;
    ScopedMemImg blend;
    ScopedMemImg dest;
    ASSERT_EQ(SetupMemImg(source.get(), kWidth, kHeight, -1, kFadeKey, MEMIMG_KIND_32BIT, 0, 0, 0, nullptr), 0);
    source->base->useTransparentColor = keyed;
    ASSERT_EQ(MakeMemImg(blend.get(), kWidth, kHeight, MEMIMG_KIND_GRAY8), 0);
    ASSERT_EQ(MakeMemImg(dest.get(), kWidth + 5, kHeight, MEMIMG_KIND_32BIT), 0);
    softrender_test::FillRandom(blend.image, random);
    softrender_test::FillRandom(dest.image, random);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) SetPixel(source.image, x, y, random() % 4 == 0 ? kFadeKey : random());
    }
    softrender_test::SetDrawState({0, 0, kWidth + 5, kHeight}, 0, 255, 0xFFFFFF);
    SetMemImgBlendImageParams(static_cast<int>(random() % 256), static_cast<int>(random() % 256));
    std::vector<uint32_t> expected;
    const softrender::BlendContext context{};
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth + 5; ++x) {
        const uint32_t under = GetPixel(dest.image, x, y);
        if (x < 3 || x >= kWidth + 3) {
          expected.push_back(under);
          continue;
        }
        const uint32_t s = GetPixel(source.image, x - 3, y);
        const PixelClass cls = keyed != 0 && s == kFadeKey ? PixelClass::Skip : PixelClass::Opaque;
        expected.push_back(softrender::BlendPixel32<softrender::SourceForm::Plain, 0, true, true>(
            context, s, 255, cls, MemImgFadeTable[GetPixel(blend.image, x - 3, y)], under));
      }
    }
    DrawMemImgPlain(dest.get(), source.get(), 3, 0, 1, blend.get());
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth + 5; ++x) {
        ASSERT_EQ(GetPixel(dest.image, x, y), expected[static_cast<size_t>(y * (kWidth + 5) + x)])
            << "keyed " << keyed << " at " << x << ", " << y;
      }
    }
  }
}

TEST(AlphaRow, RunsBecomeAClassPerPixel) {
  struct Case {
    std::vector<uint8_t> runs;
    int width;
    std::vector<uint8_t> classes;
    size_t used;  // bytes of run data the line takes, its end byte included
  };
  const Case cases[] = {
      {{0x40, 0x80, 0x00, 0x40, 0xC0}, 4, {1, 2, 0, 1}, 5},
      // A run past the row's end is cut, and the runs after it draw nothing.
      {{0x7F, 0x81, 0xC0}, 10, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3},
      {{0x02, 0x83, 0x41, 0xC0}, 5, {0, 0, 0, 2, 2}, 4},
      // Pixels no run reaches are skipped; any byte above 0xBF ends the line.
      {{0x41, 0xFF}, 5, {1, 1, 0, 0, 0}, 2},
      {{0xC0}, 3, {0, 0, 0}, 1},
      {{0x3F, 0x7F, 0xBF, 0x80, 0xC0}, 193, {}, 5},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> expected = c.classes;
    if (expected.empty()) {
      expected.assign(64, 0);
      expected.insert(expected.end(), 64, 1);
      expected.insert(expected.end(), 64, 2);
      expected.push_back(2);
    }
    std::vector<uint8_t> classes(static_cast<size_t>(c.width + softrender::kAlphaRowClassRoom) + 1, 0xEE);
    std::vector<uint8_t> runs = c.runs;
    runs.push_back(0x40);  // the next line's data
    const uint8_t* next = softrender::ClassifyAlphaRuns(runs.data(), c.width, classes.data());
    EXPECT_EQ(next, runs.data() + c.used);
    EXPECT_EQ(std::vector<uint8_t>(classes.begin(), classes.begin() + c.width), expected);
    EXPECT_EQ(classes.back(), 0xEE) << "written past the room after the row";
  }
}

// An alpha image with run-length data, built by a whole copy; then some of its
// pixels change, which the runs do not follow.
struct RunSource {
  ScopedMemImg image;
  RunSource(std::mt19937& random, int width, int height) {
    BASEIMAGE base{};
    EXPECT_EQ(MakeBaseImageARGB8(width, height, &base), 0);
    for (int y = 0; y < height; ++y) {
      const std::vector<uint32_t> row = RandomPixels(random, static_cast<size_t>(width));
      std::memcpy(static_cast<uint8_t*>(base.pixels) + static_cast<ptrdiff_t>(y) * base.pitch, row.data(),
                  static_cast<size_t>(width) * 4);
    }
    EXPECT_EQ(SetupMemImg(image.get(), width, height, -1, 0, MEMIMG_KIND_32BIT, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(CopyBaseImageToMemImg(&base, nullptr, image.get(), 0, 0, width, height, 0, 0, 1), 0);
    ReleaseBaseImage(&base);
    EXPECT_EQ(image->base->runLengthValid, 1);
    for (int i = 0; i < width * height / 5; ++i) {
      SetPixel(image.image, static_cast<int>(random() % width), static_cast<int>(random() % height),
               RandomPixels(random, 1)[0]);
    }
  }
};

// What the run path must draw: each line's classes from its runs, each drawn
// pixel by the rule.
template <int Mode>
std::vector<uint32_t> ExpectedFromRuns(const MEMIMG& source, const MEMIMG& dest, int x0, int y0, int param,
                                       uint32_t bright) {
  std::vector<uint32_t> expected(static_cast<size_t>(dest.width) * dest.height);
  for (int y = 0; y < dest.height; ++y) {
    for (int x = 0; x < dest.width; ++x) expected[static_cast<size_t>(y * dest.width + x)] = GetPixel(dest, x, y);
  }
  const uint8_t* runs = source.base->runLength;
  for (int y = 0; y < source.height; ++y) {
    std::vector<uint8_t> classes(static_cast<size_t>(source.width), softrender::kAlphaRowSkip);
    int x = 0;
    for (uint8_t control = *runs++; control <= 0xBF; control = *runs++) {
      for (int i = 0; i <= (control & 0x3F) && x < source.width; ++i) classes[static_cast<size_t>(x++)] = control >> 6;
    }
    std::vector<uint32_t> s(static_cast<size_t>(source.width));
    for (int i = 0; i < source.width; ++i) s[static_cast<size_t>(i)] = GetPixel(source, i, y);
    DrawByRule<Mode>(AlphaRowClasses::Given, reinterpret_cast<const uint8_t*>(s.data()),
                     reinterpret_cast<uint8_t*>(&expected[static_cast<size_t>((y + y0) * dest.width + x0)]),
                     source.width, param, bright, classes.data());
  }
  return expected;
}

// The runs decide, also once the pixels have moved on: the run path equals
// the rule applied by the runs' classes, under a white bright and a tint,
// for narrow and wide sources alike
// (a source wider than the classed rows takes the pixel-at-a-time loop).
TEST(AlphaRow, RunPathDrawsByTheRunsEvenWhenThePixelsChanged) {
  std::mt19937 random(7303);
  for (int width : {1, 7, 37, softrender::kAlphaRowMaxClassedWidth + 3}) {
    const int height = width > 100 ? 1 : 5;
    RunSource source(random, width, height);
    for (int mode : {0, 1}) {
      for (int param : {1, 128, 254}) {
        if (mode == 0 && param != 1) continue;
        for (uint32_t bright : {0xFFFFFFu, 0x80FF3Fu}) {
          ScopedMemImg dest;
          ASSERT_EQ(MakeMemImg(dest.get(), width + 3, height + 2, MEMIMG_KIND_32BIT), 0);
          softrender_test::FillRandom(dest.image, random);
          const std::vector<uint32_t> expected =
              mode == 0 ? ExpectedFromRuns<0>(source.image.image, dest.image, 2, 1, param, bright)
                        : ExpectedFromRuns<1>(source.image.image, dest.image, 2, 1, param, bright);
          softrender_test::SetDrawState({0, 0, width + 3, height + 2}, mode, param, bright);
          DrawMemImgPlain(dest.get(), source.image.get(), 2, 1, 1, nullptr);
          for (int y = 0; y < height + 2; ++y) {
            for (int x = 0; x < width + 3; ++x) {
              ASSERT_EQ(GetPixel(dest.image, x, y), expected[static_cast<size_t>(y * (width + 3) + x)])
                  << "width " << width << " mode " << mode << " param " << param << " bright " << std::hex << bright
                  << std::dec << " at " << x << ", " << y;
            }
          }
        }
      }
    }
  }
}

}  // namespace
