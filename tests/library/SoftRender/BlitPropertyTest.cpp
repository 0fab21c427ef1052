// Every specialised loop of the plain and the stretched draw against the
// scalar model, over random images and every reachable combination of pixel
// kind, source form, blend mode and parameter, blend image, bright and
// transparent handling; and the run-length path against the per-pixel path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Image/BaseImage.h"
#include "Memory.h"
#include "SoftRender/MemImgDraw.h"
#include "tests/library/SoftRender/BlitReference.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace {

using blit_reference::Form;
using softrender_test::GetPaletteEntry;
using softrender_test::GetPixel;
using softrender_test::ScopedMemImg;
using softrender_test::SetPaletteEntry;
using softrender_test::SetPixel;

// One point of the sweep. kind is the pixel kind given to the image makers: 0 is the model's
// 16-bit R5G6B5 layout and 1 is its 32-bit one. transparent is the draw's flag, and useKey goes
// into the source's useTransparentColor. Only the low 24 bits of bright decide whether the model
// treats it as white.
struct Combo {
  int kind;
  Form form;
  int mode;
  int param;
  bool blend;
  uint32_t bright;
  int transparent;
  int useKey;

  // Prints every field for failure messages, with bright in hex and the rest in decimal.
  std::string Describe() const {
    std::ostringstream text;
    text << "kind " << kind << " form " << static_cast<int>(form) << " mode " << mode << " param "
         << param << " blend " << blend << " bright " << std::hex << bright << std::dec
         << " transparent " << transparent << " use key " << useKey;
    return text.str();
  }
};

// The fade table's rule, computed here on its own.
int ReferenceFade(int border, int range, int index) {
  // Example: border 128 and range 255 give r 256 and b 128 x (256 + 256) / 256 = 256. Index 0 then
  // fades to 0, index 128 to 128 and index 255 to 255. With border 0, b is 0 and every index
  // clamps to 255.
  const int r = range + 1;
  const int b = border * (65536 / r + 256) / 256;
  return std::clamp(256 * index / r - b + 256, 0, 255);
}

// Everything one check draws with. before holds the destination's pixels as made, in row-major
// order at y x width + x. border and range are the blend parameters later given to ReferenceFade.
struct Scene {
  ScopedMemImg source;
  ScopedMemImg dest;
  ScopedMemImg blend;
  std::vector<uint32_t> before;
  int border = 0;
  int range = 0;
};

// Alpha 0 and 255 and the transparent colour turn up often, so that every
// class of pixel is drawn.
void FillSource(const Combo& combo, const MEMIMG& image, std::mt19937& random) {
  MemImgBase& base = *image.base;
  if (combo.form == Form::Palette) {
    for (int i = 0; i < 256; ++i) SetPaletteEntry(base, i, random());
  }
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t value = random();
      const int pick = static_cast<int>(random() % 4);
      // Alpha sources keep alpha in the top byte for kind 1 and in bits 16 to 23 for kind 0. A
      // quarter of pixels get alpha 0, a quarter get 255 and the other half keep their random
      // byte.
      if (combo.form == Form::Alpha) {
        const int shift = combo.kind == 1 ? 24 : 16;
        const uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : (value >> shift) & 0xFF;
        value = (value & ~(0xFFu << shift)) | (alpha << shift);
      } else if (pick == 0) {
        value = base.transparentColor;
      }
      SetPixel(image, x, y, value);
    }
  }
}

void MakeScene(const Combo& combo, std::mt19937& random, int sourceWidth, int sourceHeight,
               Scene& scene) {
  const bool palette = combo.form == Form::Palette;
  const bool alpha = combo.form == Form::Alpha;
  // The key is trimmed to what a stored pixel can hold: an index below 256 for palettes, or 16
  // bits for kind 0. This lets FillSource's keyed pixels compare equal to it.
  uint32_t key = random();
  if (palette) key &= 0xFF;
  if (combo.kind == 0 && !palette) key &= 0xFFFF;
  ASSERT_EQ(SetupMemImg(scene.source.get(), sourceWidth, sourceHeight, -1, key, combo.kind, palette,
                        alpha, 0, nullptr),
            0);
  scene.source->base->useTransparentColor = combo.useKey;
  FillSource(combo, scene.source.image, random);
  // The destination is always 24 x 18 with random contents. The blend image is 0 to 2 pixels
  // larger than the source each way, so reading it at any source coordinate stays inside it.
  ASSERT_EQ(MakeMemImg(scene.dest.get(), 24, 18, combo.kind), 0);
  softrender_test::FillRandom(scene.dest.image, random);
  ASSERT_EQ(MakeMemImg(scene.blend.get(), sourceWidth + static_cast<int>(random() % 3),
                       sourceHeight + static_cast<int>(random() % 3), MEMIMG_KIND_GRAY8),
            0);
  softrender_test::FillRandom(scene.blend.image, random);
  // A quarter of scenes take border 0, where ReferenceFade gives 255 for every index; the rest
  // take any border from 0 to 255.
  scene.border = static_cast<int>(random() % 4 == 0 ? 0 : random() % 256);
  scene.range = static_cast<int>(random() % 256);
  SetMemImgBlendImageParams(scene.border, scene.range);
  // Snapshot of the destination before any draw. It gives the expected value of undrawn pixels and
  // the old pixel used in blends.
  for (int y = 0; y < scene.dest->height; ++y) {
    for (int x = 0; x < scene.dest->width; ++x)
      scene.before.push_back(GetPixel(scene.dest.image, x, y));
  }
}

// Turns a stored pixel into the model's view. Palette sources give the entry's colour and are
// keyed by index. Alpha sources read the alpha byte FillSource wrote and are never keyed. Plain
// sources are keyed by the stored value.
blit_reference::Source ModelSource(const Combo& combo, const MEMIMG& source, int x, int y) {
  const MemImgBase& base = *source.base;
  const uint32_t stored = GetPixel(source, x, y);
  blit_reference::Source model{combo.form, stored, 0, false};
  if (combo.form == Form::Palette) {
    model.value = GetPaletteEntry(base, static_cast<int>(stored));
    model.keyed = stored == base.transparentColor;
  } else if (combo.form == Form::Alpha) {
    model.alpha = static_cast<int>(combo.kind == 1 ? stored >> 24 : (stored >> 16) & 0xFF);
  } else {
    model.keyed = stored == base.transparentColor;
  }
  return model;
}

// The expected pixel for destination pixel (x, y) drawn from source pixel
// (sx, sy), or its old value.
uint32_t Expected(const Combo& combo, const Scene& scene, int x, int y, int sx, int sy,
                  bool plainDraw) {
  const uint32_t old = scene.before[static_cast<size_t>(y * scene.dest->width + x)];
  const blit_reference::Source model = ModelSource(combo, scene.source.image, sx, sy);
  // The fade is looked up at the source coordinates, not the destination ones; -1 tells the model
  // there is no blend image.
  const int fade = combo.blend
                       ? ReferenceFade(scene.border, scene.range,
                                       static_cast<int>(GetPixel(scene.blend.image, sx, sy)))
                       : -1;
  // Transparency, both keying and alpha cut-off, applies only when the draw asks for it and the
  // source has useTransparentColor set.
  const bool transparent = combo.transparent != 0 && combo.useKey != 0;
  const auto result =
      blit_reference::Blend(combo.kind, model, old, fade, {combo.mode, combo.param, combo.bright},
                            transparent, plainDraw);
  // An empty result from the model means the pixel keeps its old value.
  return result ? *result : old;
}

// Half-open range [begin, end).
struct Interval {
  int64_t begin;
  int64_t end;
  bool Contains(int64_t v) const { return v >= begin && v < end; }
};

// The draw area as the draws see it: ordered, then within the destination.
Interval AreaSpan(int64_t low, int64_t high, int64_t size) {
  high = std::max(high, low);
  return {std::clamp<int64_t>(low, 0, size), std::clamp<int64_t>(high, 0, size)};
}

// Mostly most of the destination; now and then any area, reversed or
// reaching outside the destination.
platform::RECT RandomArea(std::mt19937& random, const MEMIMG& dest) {
  // One area in four takes each coordinate independently from -4 to size + 3, so it may be
  // reversed, empty or clipped. The rest inset each edge by its own 0 to 3.
  if (random() % 4 == 0) {
    const auto pick = [&](int size) { return static_cast<int>(random() % (size + 8)) - 4; };
    return {pick(dest.width), pick(dest.height), pick(dest.width), pick(dest.height)};
  }
  const auto inset = [&] { return static_cast<int>(random() % 4); };
  return {inset(), inset(), dest.width - inset(), dest.height - inset()};
}

::testing::AssertionResult CheckPlain(const Combo& combo, std::mt19937& random) {
  Scene scene;
  MakeScene(combo, random, 1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 9),
            scene);
  const platform::RECT area = RandomArea(random, scene.dest.image);
  softrender_test::SetDrawState(area, combo.mode, combo.param, combo.bright);
  // Re-applied after SetDrawState, so the draw runs with the border and range the scene recorded.
  SetMemImgBlendImageParams(scene.border, scene.range);
  const int x0 = static_cast<int>(random() % 26) - 6;
  const int y0 = static_cast<int>(random() % 20) - 5;
  DrawMemImgPlain(scene.dest.get(), scene.source.get(), x0, y0, combo.transparent,
                  combo.blend ? scene.blend.get() : nullptr);
  const Interval columns = AreaSpan(area.left, area.right, scene.dest->width);
  const Interval rows = AreaSpan(area.top, area.bottom, scene.dest->height);
  for (int y = 0; y < scene.dest->height; ++y) {
    for (int x = 0; x < scene.dest->width; ++x) {
      const int sx = x - x0, sy = y - y0;
      const bool drawn = columns.Contains(x) && rows.Contains(y) && sx >= 0 &&
                         sx < scene.source->width && sy >= 0 && sy < scene.source->height;
      const uint32_t expected = drawn
                                    ? Expected(combo, scene, x, y, sx, sy, true)
                                    : scene.before[static_cast<size_t>(y * scene.dest->width + x)];
      const uint32_t actual = GetPixel(scene.dest.image, x, y);
      if (actual != expected) {
        return ::testing::AssertionFailure()
               << combo.Describe() << ": plain draw at (" << x0 << ", " << y0 << "), pixel (" << x
               << ", " << y << ") is " << std::hex << actual << ", expected " << expected;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Source index of destination offset i along one direction of a stretched
// draw: i x 65536 / scale, from the far edge when mirrored.
int64_t StretchIndex(int64_t offset, int64_t scale, int64_t size, bool mirrored) {
  const int64_t index = offset * 65536 / scale;
  return mirrored ? size - 1 - index : index;
}

::testing::AssertionResult CheckStretched(const Combo& combo, std::mt19937& random) {
  Scene scene;
  MakeScene(combo, random, 1 + static_cast<int>(random() % 7), 1 + static_cast<int>(random() % 6),
            scene);
  const platform::RECT area = RandomArea(random, scene.dest.image);
  softrender_test::SetDrawState(area, combo.mode, combo.param, combo.bright);
  SetMemImgBlendImageParams(scene.border, scene.range);
  const int sw = scene.source->width, sh = scene.source->height;
  platform::RECT rect;
  // Random corners would rarely match the source size exactly, so one rectangle in eight is made
  // that size to reach the unscaled case. Half of those swap left and right, mirroring without
  // scaling.
  if (random() % 8 == 0) {
    // The unscaled size, in order or mirrored.
    rect.left = static_cast<int>(random() % 20) - 4;
    rect.top = static_cast<int>(random() % 16) - 4;
    rect.right = rect.left + sw;
    rect.bottom = rect.top + sh;
    if (random() % 2) std::swap(rect.left, rect.right);
  } else {
    // Otherwise both corners are random within -4 to 27 across and -4 to 21 down. Width or height
    // may then be zero, reversed or reach past the destination.
    rect = {static_cast<int>(random() % 32) - 4, static_cast<int>(random() % 26) - 4,
            static_cast<int>(random() % 32) - 4, static_cast<int>(random() % 26) - 4};
  }
  DrawMemImgStretched(scene.dest.get(), scene.source.get(), rect, combo.transparent,
                      combo.blend ? scene.blend.get() : nullptr);

  // Left greater than right mirrors horizontally, and top greater than bottom mirrors vertically.
  // The span then runs from the smaller edge to the larger.
  const bool mirrorX = rect.left > rect.right, mirrorY = rect.top > rect.bottom;
  const int64_t left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
  const int64_t top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
  const int64_t width = right - left, height = bottom - top;
  // Only an unmirrored rectangle of the source's exact size counts as unscaled, and only then does
  // the model take the plain draw's direct copy of alpha sources.
  const bool unscaled = width == sw && height == sh && !mirrorX && !mirrorY;
  const int64_t xScale = width * 65536 / sw, yScale = height * 65536 / sh;
  const Interval columns = AreaSpan(area.left, area.right, scene.dest->width);
  const Interval rows = AreaSpan(area.top, area.bottom, scene.dest->height);
  for (int y = 0; y < scene.dest->height; ++y) {
    for (int x = 0; x < scene.dest->width; ++x) {
      // Positive width and height are tested first. A zero-size rectangle therefore draws nothing,
      // and StretchIndex never divides by a zero scale.
      const bool drawn = width > 0 && height > 0 && columns.Contains(x) && rows.Contains(y) &&
                         x >= left && x < right && y >= top && y < bottom;
      uint32_t expected = scene.before[static_cast<size_t>(y * scene.dest->width + x)];
      if (drawn) {
        const int sx = static_cast<int>(StretchIndex(x - left, xScale, sw, mirrorX));
        const int sy = static_cast<int>(StretchIndex(y - top, yScale, sh, mirrorY));
        expected = Expected(combo, scene, x, y, sx, sy, unscaled);
      }
      const uint32_t actual = GetPixel(scene.dest.image, x, y);
      if (actual != expected) {
        return ::testing::AssertionFailure()
               << combo.Describe() << ": stretched draw into (" << rect.left << ", " << rect.top
               << ")-(" << rect.right << ", " << rect.bottom << "), pixel (" << x << ", " << y
               << ") is " << std::hex << actual << ", expected " << expected;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Runs the check over all 2 x 3 x 11 x 5 x 2 x 3 x 2 x 2 = 7920 combinations, with two random
// scenes each, and stops after reporting the first failure.
template <typename Check>
void ForEveryCombination(Check check) {
  // Keeps the heap's memory block between scenes, so that each scene does not
  // map and fill a new one.
  void* keeper = TrackedAlloc(1, __FILE__, __LINE__);
  // Fixed seed, so a failure repeats on every run.
  std::mt19937 random(20240613);
  // Modes 5, 9, 12 and -1 are outside the seven the model blends, so for them it expects every
  // pixel unchanged.
  const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, 9, 12, -1};
  for (int kind : {0, 1}) {
    for (Form form : {Form::Plain, Form::Alpha, Form::Palette}) {
      for (int mode : modes) {
        // -1 stands for a random parameter from 0 to 255, chosen per combination. 0 and 255 reach
        // the model's special cases for mode 1 and for modes 2 and 3.
        for (int param : {0, 1, 128, 255, -1}) {
          for (bool blend : {false, true}) {
            for (int brightPick : {0, 1, 2}) {
              for (int transparent : {0, 1}) {
                for (int useKey : {0, 1}) {
                  Combo combo{kind,        form,
                              mode,        param < 0 ? static_cast<int>(random() % 256) : param,
                              blend,       0,
                              transparent, useKey};
                  // Pick 0 is pure white. Pick 1 sets all low 24 bits, so it is still white, and
                  // puts 0xAB in the top byte, which the white test must ignore. Pick 2 clears bit
                  // 16 and the top byte, so it is never white.
                  combo.bright = brightPick == 0   ? 0xFFFFFF
                                 : brightPick == 1 ? 0xAB000000u | (random() & 0xFFFFFF) | 0xFFFFFF
                                                   : random() & 0x00FEFFFF;
                  for (int trial = 0; trial < 2; ++trial) {
                    const ::testing::AssertionResult result = check(combo, random);
                    if (!result) {
                      ADD_FAILURE() << result.message();
                      // The kept block is released on the early return too.
                      TrackedFree(keeper);
                      return;
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  TrackedFree(keeper);
}

TEST(SoftBlitProperty, PlainDrawEqualsTheModel) { ForEveryCombination(CheckPlain); }

TEST(SoftBlitProperty, StretchedDrawEqualsTheModel) { ForEveryCombination(CheckStretched); }

// A base image for a run-length source: alpha 0 and 255 and the key colour
// turn up in runs, so that every kind of run appears.
BASEIMAGE MakeRunSource(Form form, std::mt19937& random, int width, int height) {
  BASEIMAGE base{};
  if (form == Form::Palette) {
    EXPECT_EQ(MakeBaseImagePAL8(width, height, &base, 0), 0);
    for (auto& entry : base.format.palette) {
      const uint32_t v = random();
      entry = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0};
    }
  } else {
    EXPECT_EQ(MakeBaseImageARGB8(width, height, &base), 0);
  }
  for (int y = 0; y < height; ++y) {
    // Rows start pitch bytes apart; ARGB pixels are copied as 4 bytes in native order.
    uint8_t* row = static_cast<uint8_t*>(base.pixels) + y * base.pitch;
    uint32_t value = random();
    for (int x = 0; x < width; ++x) {
      if (random() % 3 == 0) value = random();
      const uint32_t pick = random() % 4;
      if (form == Form::Palette) {
        row[x] = pick == 0 || (x == 0 && y == 0) ? 0 : static_cast<uint8_t>(value);
      } else {
        uint32_t pixel = pick == 0 ? 0x00000000u : pick == 1 ? value | 0xFF000000u : value;
        if (form == Form::Plain && (pick == 0 || (x == 0 && y == 0))) pixel = 0xFF102030;
        std::memcpy(row + 4 * x, &pixel, 4);
      }
    }
  }
  return base;
}

// A wholly visible transparent draw from the run-length data gives the
// pixels of the per-pixel path.
TEST(SoftBlitProperty, RunLengthPathEqualsPerPixelPath) {
  std::mt19937 random(103);
  BuildMemImgTables();
  for (int kind : {0, 1}) {
    for (Form form : {Form::Plain, Form::Alpha, Form::Palette}) {
      const int width = 70 + static_cast<int>(random() % 20), height = 3;
      BASEIMAGE base = MakeRunSource(form, random, width, height);
      ScopedMemImg source;
      ASSERT_EQ(SetupMemImg(source.get(), width, height, -1, 0, kind, form == Form::Palette,
                            form == Form::Alpha, 1, nullptr),
                0);
      // The key is the stored value of the base's first pixel, which the base
      // repeats; a second whole copy builds the runs with it.
      MemImgBase& b = *source->base;
      for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(CopyBaseImageToMemImg(&base, nullptr, source.get(), 0, 0, width, height, 0, 0, 1),
                  0);
        b.transparentColor = GetPixel(source.image, 0, 0);
      }
      // The run data must be marked valid after the second copy before the two paths are compared.
      ASSERT_EQ(b.runLengthValid, 1);
      ReleaseBaseImage(&base);
      ScopedMemImg blend;
      ASSERT_EQ(MakeMemImg(blend.get(), width, height, MEMIMG_KIND_GRAY8), 0);
      softrender_test::FillRandom(blend.image, random);
      // Only the seven modes the model blends.
      for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
        for (bool withBlend : {false, true}) {
          // White, or random low 24 bits that are almost never white.
          for (uint32_t bright : {0xFFFFFFu, static_cast<uint32_t>(random() & 0xFFFFFF)}) {
            ScopedMemImg viaRuns, viaPixels;
            ASSERT_EQ(MakeMemImg(viaRuns.get(), width + 4, height + 2, kind), 0);
            softrender_test::FillRandom(viaRuns.image, random);
            ASSERT_EQ(MakeMemImg(viaPixels.get(), width + 4, height + 2, kind), 0);
            // viaPixels starts as a copy of viaRuns, so any difference comes from the draws alone.
            ASSERT_EQ(CopyMemImgRect(viaPixels.get(), viaRuns.get(), nullptr, 0, 0), 0);
            // 1 to 254 keeps clear of the parameter's 0 and 255 special cases.
            const int param = 1 + static_cast<int>(random() % 254);
            // The clip area is the whole destination; the blend border is random and the range is
            // kept below 16.
            softrender_test::SetDrawState({0, 0, width + 4, height + 2}, mode, param, bright);
            SetMemImgBlendImageParams(static_cast<int>(random() % 256),
                                      static_cast<int>(random() % 16));
            const MEMIMG* blendImage = withBlend ? blend.get() : nullptr;
            // The flag chooses the path: set for the run-length draw, cleared for the per-pixel
            // draw of the same source.
            b.runLengthValid = 1;
            DrawMemImgPlain(viaRuns.get(), source.get(), 2, 1, 1, blendImage);
            b.runLengthValid = 0;
            DrawMemImgPlain(viaPixels.get(), source.get(), 2, 1, 1, blendImage);
            for (int y = 0; y < height + 2; ++y) {
              for (int x = 0; x < width + 4; ++x) {
                ASSERT_EQ(GetPixel(viaRuns.image, x, y), GetPixel(viaPixels.image, x, y))
                    << "kind " << kind << " form " << static_cast<int>(form) << " mode " << mode
                    << " blend " << withBlend << " at " << x << ", " << y;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
