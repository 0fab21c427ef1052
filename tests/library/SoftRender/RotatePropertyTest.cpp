// Every row loop of rotated drawing against the geometry model and the
// blits' scalar model, over random images, centres, angles, scales and draw
// areas and every combination of pixel kind, source form, blend mode and
// parameter, blend image, draw bright and transparent handling; and mirrored
// draws against the two triangles their corners give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SoftRender/Quad.h"
#include "SoftRender/Rotate.h"
#include "SoftRender/Triangle.h"
#include "tests/library/SoftRender/BlitReference.h"
#include "tests/library/SoftRender/RotateReference.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"
#include "tests/library/SoftRender/TexelReference.h"

namespace {

using blit_reference::Form;
using softrender_test::FillRandom;
using softrender_test::GetPixel;
using softrender_test::ScopedMemImg;
using softrender_test::SetDrawState;

// Side of the square destination; centres and draw areas below are drawn from ranges measured
// against it.
constexpr int kRotDestSide = 24;

// One combination of draw settings; useKey chooses a keyed texel source and, with transparent set,
// makes the model skip keyed texels.
struct RotateCombo {
  int kind;
  Form form;
  int mode;
  int param;
  bool blend;
  uint32_t bright;
  bool transparent;
  bool useKey;
};

struct RotateScene {
  ScopedMemImg whole;   // the source's base image
  ScopedMemImg source;  // a view of it
  ScopedMemImg blend;
  ScopedMemImg dest;
  int cx = 0, cy = 0;
  float angle = 0, xs = 1, ys = 1;
  platform::RECT area{};
  // True only when the blend image is at least the source's size in both directions; otherwise the
  // model draws with no blend image while the renderer is still given it.
  bool blendUsable = false;

  // Prints the settings and the scene's random geometry for failure messages, so a failing draw
  // can be read back from the log.
  std::string Describe(const RotateCombo& c) const {
    std::ostringstream text;
    text << "kind " << c.kind << " form " << static_cast<int>(c.form) << " mode " << c.mode
         << " param " << c.param << " blend " << c.blend << " bright " << std::hex << c.bright
         << std::dec << " transparent " << c.transparent << " key " << c.useKey << " source "
         << source->width << "x" << source->height << " centre " << cx << "," << cy << " angle "
         << angle << " scale " << xs << "," << ys;
    return text.str();
  }
};

// One draw in four picks a whole number of quarter turns from -4 to 4, so the exact right angles
// are covered; the others are uniform over -7 to 7 radians, beyond a full turn either way.
float RandomAngle(std::mt19937& random) {
  const float quarter = 1.57079632679f;
  switch (random() % 4) {
    case 0:
      return quarter * static_cast<float>(static_cast<int>(random() % 9) - 4);
    default:
      return std::uniform_real_distribution<float>(-7.0f, 7.0f)(random);
  }
}

// Half the draws take a fixed scale, -1 among them; the rest are uniform over 0.2 to 3.5, negated
// one time in four.
float RandomScale(std::mt19937& random) {
  const float choices[] = {1.0f, 2.0f, 0.5f, -1.0f, 3.0f};
  if (random() % 2) return choices[random() % 5];
  const float scale = std::uniform_real_distribution<float>(0.2f, 3.5f)(random);
  return random() % 4 == 0 ? -scale : scale;
}

// Every random draw comes from the one generator in a fixed order, so with a fixed seed each scene
// is reproducible, and adding a draw changes every scene after it.
void MakeRotateScene(const RotateCombo& combo, std::mt19937& random, RotateScene* scene) {
  // Returns 0 to n - 1; n must be positive, which the calls below keep.
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  MakeMemImg(scene->dest.get(), kRotDestSide, kRotDestSide, combo.kind);
  FillRandom(scene->dest.image, random);
  // Base image sides range from 2 to 11.
  const int wholeWidth = 2 + below(10), wholeHeight = 2 + below(10);
  SetupMemImg(scene->whole.get(), wholeWidth, wholeHeight, -1, 0, combo.kind,
              combo.form == Form::Palette, combo.form == Form::Alpha, 0, nullptr);
  MEMIMG& whole = scene->whole.image;
  texel_reference::FillTexelSource(combo.kind, combo.form, combo.useKey, whole, random);
  // A view of part of the image, so that nothing outside it may be read.
  const int x = below(2), y = below(2);
  MakeMemImgSubView(scene->source.get(), &whole, x, y, 1 + below(wholeWidth - x),
                    1 + below(wholeHeight - y));

  if (combo.blend) {
    // Now and then smaller than the source, and then not used.
    const int grow = below(5) == 0 ? -1 : below(2);
    MakeMemImg(scene->blend.get(), std::max(1, scene->source->width + grow),
               std::max(1, scene->source->height + below(2)), MEMIMG_KIND_GRAY8);
    FillRandom(scene->blend.image, random);
    // The fade table is global, so every later draw in this process sees these random factors.
    for (uint8_t& fade : MemImgFadeTable) fade = static_cast<uint8_t>(random());
    scene->blendUsable = scene->blend->width >= scene->source->width &&
                         scene->blend->height >= scene->source->height;
  }
  // Centres range from -4 to 27, so some lie outside the 24 x 24 destination.
  scene->cx = below(kRotDestSide + 8) - 4;
  scene->cy = below(kRotDestSide + 8) - 4;
  scene->angle = RandomAngle(random);
  scene->xs = RandomScale(random);
  // One scene in three scales the axes separately.
  scene->ys = random() % 3 == 0 ? RandomScale(random) : scene->xs;
  scene->area = {0, 0, kRotDestSide, kRotDestSide};
  if (below(2))
    scene->area = {below(8), below(8), kRotDestSide - below(8), kRotDestSide - below(8)};
}

void CheckRotatedAgainstModel(const RotateCombo& combo, std::mt19937& random) {
  RotateScene scene;
  MakeRotateScene(combo, random, &scene);
  // Starts from the destination's random contents, so pixels the model never visits must come out
  // unchanged.
  std::vector<uint32_t> expected(kRotDestSide * kRotDestSide);
  for (int i = 0; i < kRotDestSide * kRotDestSide; ++i) {
    expected[i] = GetPixel(scene.dest.image, i % kRotDestSide, i / kRotDestSide);
  }
  const texel_reference::TexelDraw draw{combo.kind,
                                        combo.form,
                                        {combo.mode, combo.param, combo.bright},
                                        combo.transparent && combo.useKey};
  // Only a usable blend image reaches the model, while the renderer gets the image whenever the
  // combination has one, so the test also checks that the renderer drops a blend image smaller
  // than the source.
  const MEMIMG* blend = combo.blend && scene.blendUsable ? &scene.blend.image : nullptr;
  const platform::RECT& a = scene.area;
  rotate_reference::Walk(
      scene.source->width, scene.source->height, scene.cx, scene.cy, scene.angle, scene.xs,
      scene.ys, {a.left, a.top, a.right, a.bottom},
      [&](int32_t row, int32_t column, int32_t u, int32_t v) {
        uint32_t& pixel = expected[row * kRotDestSide + column];
        // An empty result means the texel is not drawn, for example outside the source or keyed
        // out, and the pixel keeps its value.
        if (auto out = texel_reference::DrawTexel(draw, scene.source.image, blend, pixel, u, v)) {
          pixel = *out;
        }
      });
  // The draw area and blend settings are global state, so they must be set before the draw.
  SetDrawState(scene.area, combo.mode, combo.param, combo.bright);
  DrawMemImgRotated(scene.dest.get(), scene.source.get(), scene.cx, scene.cy, scene.angle, scene.xs,
                    scene.ys, combo.transparent, 0, 0, combo.blend ? scene.blend.get() : nullptr);
  // Checks the whole destination, not just the area, and stops at the first mismatch in each
  // scene.
  for (int i = 0; i < kRotDestSide * kRotDestSide; ++i) {
    ASSERT_EQ(GetPixel(scene.dest.image, i % kRotDestSide, i / kRotDestSide), expected[i])
        << scene.Describe(combo) << " at " << i % kRotDestSide << ", " << i / kRotDestSide;
  }
}

TEST(SoftRotateProperty, RowLoopsEqualTheModel) {
  std::mt19937 random(1510);
  const Form forms[] = {Form::Plain, Form::Alpha, Form::Palette};
  // 2 kinds, 3 forms, 7 modes, 16 flag sets and 3 parameters make 2016 scenes.
  for (int kind : {0, 1}) {
    for (Form form : forms) {
      for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
        for (int flags = 0; flags < 16; ++flags) {
          const bool blend = flags & 1, white = flags & 2, transparent = flags & 4,
                     useKey = flags & 8;
          // Beside the end values 0 and 255, one random parameter from 1 to 254.
          for (int param : {0, 255, 1 + static_cast<int>(random() % 254)}) {
            // A white bright also sets byte 3; the other brights leave byte 3 and the lowest bit
            // 0.
            const uint32_t bright = white ? 0xFF000000u | 0xFFFFFF : random() & 0xFFFFFE;
            CheckRotatedAgainstModel(
                RotateCombo{kind, form, mode, param, blend, bright, transparent, useKey}, random);
          }
        }
      }
    }
  }
}

// A mirrored draw is the quadrilateral of the model's corners in whole
// pixels, in the order the flags give, drawn as two triangles with the same
// transparent flag and blend image.
TEST(SoftRotateProperty, MirroredDrawsAreTheTwoTrianglesOfTheCorners) {
  std::mt19937 random(1511);
  for (int round = 0; round < 300; ++round) {
    const Form forms[] = {Form::Plain, Form::Alpha, Form::Palette};
    // Bits 0 to 3 choose kind, blend image, transparent and key; mode 1 at 200 with bright
    // 0xFFFFFF stays fixed.
    const uint32_t flags = random();
    const RotateCombo combo{static_cast<int>(flags & 1),
                            forms[random() % 3],
                            1,
                            200,
                            (flags & 2) != 0,
                            0xFFFFFF,
                            (flags & 4) != 0,
                            (flags & 8) != 0};
    RotateScene scene;
    MakeRotateScene(combo, random, &scene);
    // 1 to 3, so at least one axis is always mirrored.
    const int mirror = 1 + static_cast<int>(random() % 3);
    const bool mirrorX = mirror & 1, mirrorY = mirror & 2;
    ScopedMemImg copy;
    MakeMemImg(copy.get(), kRotDestSide, kRotDestSide, combo.kind);
    // Both images start from the same random pixels, so any pixel that only one draw writes shows
    // up as a difference.
    CopyMemImgRect(copy.get(), scene.dest.get(), nullptr, 0, 0);

    const rotate_reference::Geometry g =
        rotate_reference::GeometryOf(scene.source->width, scene.source->height, scene.cx, scene.cy,
                                     scene.angle, scene.xs, scene.ys);
    rotate_reference::Point order[4] = {g.topLeft, g.topRight, g.bottomLeft, g.bottomRight};
    // Mirroring in x swaps left and right corners.
    if (mirrorX) {
      std::swap(order[0], order[1]);
      std::swap(order[2], order[3]);
    }
    if (mirrorY) {
      std::swap(order[0], order[2]);
      std::swap(order[1], order[3]);
    }
    MemImgVertex v[4];
    const int w = scene.source->width, h = scene.source->height;
    // Each corner takes the source's edge texel coordinates: 0 or the width across, 0 or the
    // height down.
    const int u[4] = {0, w, 0, w}, t[4] = {0, 0, h, h};
    for (int i = 0; i < 4; ++i) {
      // Whole truncates toward zero, so a corner at -1.5 pixels lands on -1, not -2.
      v[i] = {rotate_reference::Whole(order[i].x), rotate_reference::Whole(order[i].y), u[i], t[i]};
    }
    SetDrawState(scene.area, combo.mode, combo.param, combo.bright);
    // The flag and the blend image go on unchanged (the triangles drop a
    // blend image smaller than the source themselves).
    const MEMIMG* blend = combo.blend ? scene.blend.get() : nullptr;
    // The first triangle takes corners 0 to 2 and the second corners 1 to 3, sharing the edge from
    // corner 1 to corner 2.
    DrawMemImgTriangle(copy.get(), scene.source.get(), v, combo.transparent, blend, 0);
    DrawMemImgTriangle(copy.get(), scene.source.get(), v + 1, combo.transparent, blend, 0);
    DrawMemImgRotated(scene.dest.get(), scene.source.get(), scene.cx, scene.cy, scene.angle,
                      scene.xs, scene.ys, combo.transparent, mirrorX, mirrorY, blend);
    for (int i = 0; i < kRotDestSide * kRotDestSide; ++i) {
      ASSERT_EQ(GetPixel(scene.dest.image, i % kRotDestSide, i / kRotDestSide),
                GetPixel(copy.image, i % kRotDestSide, i / kRotDestSide))
          << scene.Describe(combo) << " mirror " << mirror;
    }
  }
}

}  // namespace
