// Every span loop of the software triangle against the blits' scalar model,
// over random triangles, images and every combination of pixel kind, source
// form, blend mode and parameter, blend image, draw bright and transparent
// handling; the texel of each pixel comes from the row model of the walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SoftRender/Triangle.h"
#include "tests/library/SoftRender/BlitReference.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"
#include "tests/library/SoftRender/TexelReference.h"
#include "tests/library/SoftRender/TriangleReference.h"

namespace {

using blit_reference::Form;
using softrender_test::FillRandom;
using softrender_test::GetPixel;
using softrender_test::ScopedMemImg;
using softrender_test::SetDrawState;

// The destination is twice the source's side, so random corners can cover many pixels while still
// reaching past both images.
constexpr int kDestSide = 24;
constexpr int kSourceSide = 12;
// Only these modes are compared with the model; the refused modes are left to the pixel tests.
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};

// One combination under test; each field is passed straight to the scene builder, the model and
// the real draw.
struct TriangleCombo {
  int kind;
  Form form;  // Plain also stands for flat triangles
  // With flat set, form is always Plain and blend, transparent and useKey are always false (see
  // ForEveryTriangleCombo).
  bool flat;
  int mode;
  int param;
  bool blend;
  uint32_t bright;
  bool transparent;
  // Passed to FillTexelSource; the model tests for a key only when both this and transparent are
  // set.
  bool useKey;

  // Names the combination in failure messages; bright is printed in hex.
  std::string Describe() const {
    std::ostringstream text;
    text << (flat ? "flat" : "textured") << " kind " << kind << " form " << static_cast<int>(form)
         << " mode " << mode << " param " << param << " blend " << blend << " bright " << std::hex
         << bright << std::dec << " transparent " << transparent << " key " << useKey;
    return text.str();
  }
};

// Owns the images of one check; colour is drawn only by flat triangles.
struct TriangleScene {
  ScopedMemImg source;
  ScopedMemImg blend;
  ScopedMemImg dest;
  MemImgVertex corners[3];
  platform::RECT area;
  uint32_t colour;
};

void MakeTriangleScene(const TriangleCombo& combo, std::mt19937& random, TriangleScene* scene) {
  // Draws a value in [0, n) from the shared generator; the number and order of draws fix every
  // later scene, so moving one changes all that follow.
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  // The destination is filled with random pixels so that every pixel a draw skips or changes is
  // visible.
  MakeMemImg(scene->dest.get(), kDestSide, kDestSide, combo.kind);
  FillRandom(scene->dest.image, random);
  scene->colour = random();
  // x and y fall in [-6, 29] and u and v in [-3, 14], so triangles can pass the destination's
  // edges and sample outside the 12x12 source.
  for (MemImgVertex& v : scene->corners) {
    v = {below(kDestSide + 12) - 6, below(kDestSide + 12) - 6, below(kSourceSide + 6) - 3,
         below(kSourceSide + 6) - 3};
  }
  scene->area = {0, 0, kDestSide, kDestSide};
  // Half the time the clip area is shrunk by 0 to 7 pixels on each side.
  if (below(2)) scene->area = {below(8), below(8), kDestSide - below(8), kDestSide - below(8)};
  // Flat scenes leave source and blend unmade.
  if (combo.flat) return;

  SetupMemImg(scene->source.get(), kSourceSide, kSourceSide, -1, 0, combo.kind,
              combo.form == Form::Palette, combo.form == Form::Alpha, 0, nullptr);
  texel_reference::FillTexelSource(combo.kind, combo.form, combo.useKey, scene->source.image,
                                   random);

  if (combo.blend) {
    // The blend image is 12 or 13 on each side, never smaller than the source, so the blend is
    // never refused for size. Each scene also refills the whole fade table.
    MakeMemImg(scene->blend.get(), kSourceSide + below(2), kSourceSide + below(2),
               MEMIMG_KIND_GRAY8);
    FillRandom(scene->blend.image, random);
    for (uint8_t& fade : MemImgFadeTable) fade = static_cast<uint8_t>(random());
  }
}

// Extracts a bit field; for example Channel(0xF800, 11, 5) is 31.
int Channel(uint32_t value, int shift, int bits) {
  return static_cast<int>((value >> shift) & ((1u << bits) - 1));
}

// The flat colour after the draw bright: each channel times its bright
// byte over 255, rounded down; a 16-bit colour loses its high bits.
uint32_t BrightFlatColour(int kind, uint32_t colour, uint32_t bright) {
  const int shifts16[3] = {0, 5, 11}, bits16[3] = {5, 6, 5};
  // Only the 32-bit kind keeps byte 3; the 16-bit start of 0 drops every bit above 15.
  uint32_t out = kind == 1 ? colour & 0xFF000000u : 0;
  for (int c = 0; c < 3; ++c) {
    // Bright byte c scales channel c: byte 0 goes with the lowest channel in both depths.
    const int level = Channel(bright, 8 * c, 8);
    const int shift = kind == 1 ? 8 * c : shifts16[c];
    const int value = Channel(colour, shift, kind == 1 ? 8 : bits16[c]);
    // For example, 16-bit green 63 at level 128 gives 8064 / 255 = 31.
    out |= static_cast<uint32_t>(level * value / 255) << shift;
  }
  return out;
}

// The destination pixel after one visit of the walk, or nothing.
std::optional<uint32_t> ExpectedVisit(const TriangleCombo& combo, const TriangleScene& scene,
                                      uint32_t dest, int64_t u, int64_t v) {
  // The model's state keeps the combination's bright for textured pixels.
  const blit_reference::State state{combo.mode, combo.param, combo.bright};
  if (combo.flat) {
    // A flat colour is brightened first, then blended under a white state so that the bright is
    // not applied a second time; -1 passes no fade weight.
    const blit_reference::Source colour{
        Form::Plain, BrightFlatColour(combo.kind, scene.colour, combo.bright), 255, false};
    const blit_reference::State white{combo.mode, combo.param, 0xFFFFFF};
    return blit_reference::Blend(combo.kind, colour, dest, -1, white, false, false);
  }
  // A textured pixel comes from the texel model, which returns nothing for a pixel the draw must
  // skip.
  return texel_reference::DrawTexel(
      {combo.kind, combo.form, state, combo.transparent && combo.useKey}, scene.source.image,
      combo.blend ? &scene.blend.image : nullptr, dest, u, v);
}

// Builds one scene, predicts every destination pixel with the model, draws, and compares the two
// images pixel by pixel.
void CheckAgainstModel(const TriangleCombo& combo, std::mt19937& random) {
  TriangleScene scene;
  MakeTriangleScene(combo, random, &scene);
  // The expected image starts as a copy of the random destination, so pixels the walk never visits
  // must stay as they were.
  std::vector<uint32_t> expected(kDestSide * kDestSide);
  for (int i = 0; i < kDestSide * kDestSide; ++i) {
    expected[i] = GetPixel(scene.dest.image, i % kDestSide, i / kDestSide);
  }
  // Parameter 0 refuses modes 1, 2 and 3, except a textured palette source in mode 3, which still
  // draws (see the subtractive pixel test). A refused combination expects the destination
  // unchanged.
  const bool refused =
      (combo.mode == 1 && combo.param == 0) ||
      ((combo.mode == 2 || combo.mode == 3) && combo.param == 0 &&
       !(combo.mode == 3 && combo.form == Form::Palette && !combo.flat));
  if (!refused) {
    triangle_reference::Corner model[3];
    for (int i = 0; i < 3; ++i) {
      model[i] = {scene.corners[i].x, scene.corners[i].y, scene.corners[i].u, scene.corners[i].v};
    }
    const platform::RECT& a = scene.area;
    // The row model visits each covered pixel inside the clip area with its texel coordinates, in
    // the same order as the draw, so each visit sees the pixel the previous visit left.
    triangle_reference::Walk(model, {a.left, a.top, a.right, a.bottom},
                             [&](int64_t row, int64_t column, int64_t u, int64_t v) {
                               uint32_t& pixel = expected[row * kDestSide + column];
                               if (auto out = ExpectedVisit(combo, scene, pixel, u, v)) {
                                 pixel = *out;
                               }
                             });
  }
  // The draw state must be set before the draw, because the triangle reads mode, parameter, bright
  // and clip from it.
  SetDrawState(scene.area, combo.mode, combo.param, combo.bright);
  DrawMemImgTriangle(scene.dest.get(), combo.flat ? nullptr : scene.source.get(), scene.corners,
                     combo.transparent, combo.blend ? scene.blend.get() : nullptr, scene.colour);
  for (int i = 0; i < kDestSide * kDestSide; ++i) {
    // ASSERT returns from this function only, so one mismatch stops this combination but the
    // remaining combinations still run.
    ASSERT_EQ(GetPixel(scene.dest.image, i % kDestSide, i / kDestSide), expected[i])
        << combo.Describe() << " at " << i % kDestSide << ", " << i / kDestSide;
  }
}

// Calls check for every combination of kind, form, mode, blend image, bright
// kind, transparent flag and key use, each with parameters 0, 255 and one
// between.
template <typename Check>
void ForEveryTriangleCombo(bool flat, Check&& check) {
  // Fixed seeds make every run draw the same scenes; flat and textured runs take different
  // streams.
  std::mt19937 random(flat ? 1410 : 1411);
  const Form forms[] = {Form::Plain, Form::Alpha, Form::Palette};
  for (int kind : {0, 1}) {
    for (Form form : forms) {
      // Flat triangles have no source form, so only Plain is walked for them.
      if (flat && form != Form::Plain) continue;
      for (int mode : kModes) {
        for (int flags = 0; flags < 16; ++flags) {
          // The four flag bits give 16 sets; bit 1 picks the white bright.
          const bool blend = flags & 1, white = flags & 2, transparent = flags & 4,
                     useKey = flags & 8;
          // Flat combinations keep only the white bit: 2 kinds × 7 modes × 2 brights × 3
          // parameters, 84 checks.
          if (flat && (blend || transparent || useKey)) continue;
          // The third parameter falls in [1, 254] and is drawn before the bright, which fixes the
          // generator's order.
          for (int param : {0, 255, 1 + static_cast<int>(random() % 254)}) {
            // White is 0xFFFFFFFF. Otherwise the bright is random with byte 3 and bit 0 cleared,
            // so it is never the all-white value.
            const uint32_t bright = white ? 0xFF000000u | 0xFFFFFF : random() & 0xFFFFFE;
            check(TriangleCombo{kind, form, flat, mode, param, blend, bright, transparent, useKey},
                  random);
          }
        }
      }
    }
  }
}

TEST(SoftTriangleProperty, TexturedLoopsEqualTheModel) {
  ForEveryTriangleCombo(false, [](const TriangleCombo& combo, std::mt19937& random) {
    CheckAgainstModel(combo, random);
  });
}

TEST(SoftTriangleProperty, FlatLoopsEqualTheModel) {
  ForEveryTriangleCombo(true, [](const TriangleCombo& combo, std::mt19937& random) {
    CheckAgainstModel(combo, random);
  });
}

// Mode 0 must write exactly what mode 1 at parameter 255 writes, for flat and textured draws over
// the same scene.
TEST(SoftTriangleProperty, AlphaBlendingAt255IsPlainDrawing) {
  for (bool flat : {false, true}) {
    ForEveryTriangleCombo(flat, [](const TriangleCombo& combo, std::mt19937& random) {
      // Keeps one check per flag set: the combination's mode and parameter only select it, since
      // both draws set their own.
      if (combo.mode != 0 || combo.param != 255) return;
      TriangleScene scene;
      MakeTriangleScene(combo, random, &scene);
      ScopedMemImg copy;
      MakeMemImg(copy.get(), kDestSide, kDestSide, combo.kind);
      // The copy gives the second draw the same starting pixels as the first.
      CopyMemImgRect(copy.get(), scene.dest.get(), nullptr, 0, 0);
      const MEMIMG* source = combo.flat ? nullptr : scene.source.get();
      const MEMIMG* blend = combo.blend ? scene.blend.get() : nullptr;
      // Mode 0 is given parameter 0, which it ignores (see the flat mode 0 rows of the pixel
      // test).
      SetDrawState(scene.area, 0, 0, combo.bright);
      DrawMemImgTriangle(scene.dest.get(), source, scene.corners, combo.transparent, blend,
                         scene.colour);
      SetDrawState(scene.area, 1, 255, combo.bright);
      DrawMemImgTriangle(copy.get(), source, scene.corners, combo.transparent, blend,
                         scene.colour);
      for (int i = 0; i < kDestSide * kDestSide; ++i) {
        ASSERT_EQ(GetPixel(copy.image, i % kDestSide, i / kDestSide),
                  GetPixel(scene.dest.image, i % kDestSide, i / kDestSide))
            << combo.Describe();
      }
    });
  }
}

}  // namespace
