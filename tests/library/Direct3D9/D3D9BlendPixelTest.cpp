// Quads drawn through the batch on the stand-in agree between the built-in
// pixel shaders and the fixed-function stages for every shader variant and
// blend-graph kind, read back from the back buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Direct3D9/D3D9Texture.h"
#include "Graphics/VertexRecords.h"
#include "tests/library/Direct3D9/D3D9BatchFixture.h"

namespace {

using namespace platform;
using d3d9_test::D3D9BatchTest;

// Clear colour written before every draw. A read-back pixel that still equals it was left
// untouched by the quad, and the tests compare against it to tell "drawn" from "not drawn".
constexpr uint32_t kBackground = 0xFF406080u;

// Each test draws the same quad with the draw settings as they stand, usually twice: once with
// shaders allowed and once without. It then compares the two read-backs channel by channel.
class D3D9BlendPixelTest : public D3D9BatchTest {
 protected:
  // The base SetUp must run before StartBatch. UsesShaders() is virtual, so the derived
  // parameterised fixture can choose the backend. The draw mode set here holds for every draw in
  // the test.
  void SetUp() override {
    D3D9BatchTest::SetUp();
    StartBatch(UsesShaders());
    Graphics_D3D9_RenderState_SetDrawMode(0);
  }

  // Draws an 8 x 8 quad at (4, 4) with the settings as they are and reads
  // the 16 x 16 corner of the back buffer back (0xAARRGGBB).
  std::vector<uint32_t> DrawQuad(int allowShader, uint32_t diffuse) {
    // The whole 64 x 48 target is cleared on each call. Blend modes read the destination, so
    // without this the previous draw's pixels would blend into the next and the shader/stage
    // comparison would drift.
    D3DRECT all{0, 0, 64, 48};
    D3D9Dev_Clear(1, &all, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
    // Apply returns -1 and sends nothing when neither flag is raised, so both are raised to force
    // a full pass over the current settings.
    D3D9RenderState.blendStatePending = 1;
    D3D9RenderState.textureChanged = 1;
    EXPECT_EQ(Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, allowShader), 0);
    // The apply call picks textureMode, and that decides the vertex layout written below: 0
    // untextured, 2 with two coordinate sets, anything else one set. It must therefore be read
    // after the call.
    const bool blend = D3D9Batch.textureMode == 2;
    // The corners span (4, 4) to (12, 12), so pixels 4..11 on each axis are covered and (8, 8) is
    // inside.
    const float corners[4][2] = {{4, 4}, {12, 4}, {4, 12}, {12, 12}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Two triangles, 0-1-2 and 1-3-2, share the diagonal from corner 1 to corner 2 and cover the
    // quad exactly once.
    const int order[6] = {0, 1, 2, 1, 3, 2};
    void* at = Graphics_D3D9_VertexBatch_Reserve(6, D3DPT_TRIANGLELIST);
    EXPECT_NE(at, nullptr);
    for (int i = 0; i < 6; ++i) {
      const int corner = order[i];
      // The half-pixel shift follows Direct3D 9's rasterisation rule, so each texel centre lands
      // on a pixel centre and the 8 x 8 texture maps one texel per pixel.
      const float x = corners[corner][0] - 0.5f;
      const float y = corners[corner][1] - 0.5f;
      if (D3D9Batch.textureMode == 0) {
        VERTEX_NOTEX_2D& v = static_cast<VERTEX_NOTEX_2D*>(at)[i];
        v.x = x, v.y = y, v.color = diffuse;
      } else if (blend) {
        VERTEX_BLENDTEX_2D& v = static_cast<VERTEX_BLENDTEX_2D*>(at)[i];
        v.x = x, v.y = y, v.color = diffuse;
        // Both coordinate sets get the same value, so the blend graph is sampled at the same spot
        // as the image.
        v.u1 = v.u2 = uv[corner][0];
        v.v1 = v.v2 = uv[corner][1];
      } else {
        VERTEX2D& v = static_cast<VERTEX2D*>(at)[i];
        v.x = x, v.y = y, v.color = diffuse, v.u = uv[corner][0], v.v = uv[corner][1];
      }
    }
    // The vertices only reach the target when the batch is flushed, so the read-back must follow
    // it.
    EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    Rgba8Image image;
    EXPECT_TRUE(ReadD3D9SurfaceRGBA8(D3D9Globals.backBuffer, &image));
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // The read-back is tightly packed RGBA8, so pixel (x, y) starts at byte (y x width + x) x
        // 4. On the 64-wide target, pixel (8, 8) starts at byte (8 x 64 + 8) x 4 = 2080.
        const uint8_t* p = &image.pixels[static_cast<size_t>((y * image.width + x) * 4)];
        // R, G, B, A bytes are repacked as 0xAARRGGBB so results compare directly with kBackground
        // and the diffuse constants.
        pixels.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
      }
    }
    return pixels;
  }

  // The parameterised subclass overrides this to run the same fixture on either backend.
  virtual bool UsesShaders() const { return true; }

  // Each 32-bit pixel is split into four bytes, and every byte must be within `tolerance` of its
  // partner. The first mismatch stops the test and reports the pixel as (i % 16, i / 16).
  static void ExpectClose(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                          int tolerance) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      for (int shift = 0; shift < 32; shift += 8) {
        const int ca = static_cast<int>((a[i] >> shift) & 0xFF);
        const int cb = static_cast<int>((b[i] >> shift) & 0xFF);
        ASSERT_LE(std::abs(ca - cb), tolerance)
            << "pixel (" << i % 16 << ", " << i / 16 << "): " << std::hex << a[i] << " vs " << b[i];
      }
    }
  }
};

// Each mode must bind the standard 2D pixel shader when shaders are allowed and no pixel shader
// when they are not. The two images must match within 2 per channel.
TEST_F(D3D9BlendPixelTest, VariantsAgreeBetweenShadersAndStages) {
  // One mode per variant 0..6, with and without an alpha channel.
  const int modes[] = {1, 11, 10, 12, 17, 20, 21, 0, 2};
  // The texel alpha of 0x80 is partial, so turning the alpha channel on or off changes the result,
  // and both cases are exercised.
  IDirect3DTexture9* texture = MakeTexture(8, 8, 0x80C08040u);
  for (const int mode : modes) {
    for (int channel = 0; channel < 2; ++channel) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " alpha channel " + std::to_string(channel));
      D3D9DrawSettings2D.texture = texture;
      D3D9DrawSettings2D.blendMode = mode;
      D3D9DrawSettings2D.useAlphaChannel = channel;
      D3D9DrawSettings2D.useVertexColor = 1;
      D3D9DrawSettings2D.useDiffuseAlpha = 1;
      const std::vector<uint32_t> shaded = DrawQuad(1, 0xC0FFC080u);
      ASSERT_EQ(D3D9RenderState.standard2DPixelShader, 1);
      const std::vector<uint32_t> staged = DrawQuad(0, 0xC0FFC080u);
      ASSERT_EQ(D3D9RenderState.pixelShader, nullptr);
      // A tolerance of 2 absorbs rounding differences between shader arithmetic and the stage
      // units.
      ExpectClose(shaded, staged, 2);
      // Index 8 x 16 + 8 is pixel (8, 8), inside the quad, so it must have been drawn.
      EXPECT_NE(shaded[8 * 16 + 8], kBackground);
    }
  }
}

// With no texture, apply chooses textureMode 0, so this covers the untextured vertex layout and
// the untextured shaders.
TEST_F(D3D9BlendPixelTest, UntexturedVariantsAgreeToo) {
  const int modes[] = {1, 11, 10, 12, 17, 20, 21};
  for (const int mode : modes) {
    SCOPED_TRACE(mode);
    D3D9DrawSettings2D.texture = nullptr;
    D3D9DrawSettings2D.blendMode = mode;
    const std::vector<uint32_t> shaded = DrawQuad(1, 0xC0804020u);
    const std::vector<uint32_t> staged = DrawQuad(0, 0xC0804020u);
    ExpectClose(shaded, staged, 2);
  }
}

// The image is opaque red and the graph is blue with alpha 0x80, so each channel of the result
// shows which source contributed.
TEST_F(D3D9BlendPixelTest, BlendGraphKindsDrawWhatTheirMeaningSays) {
  IDirect3DTexture9* image = MakeTexture(8, 8, 0xFFFF0000u);
  IDirect3DTexture9* graph = MakeTexture(8, 8, 0x800000FFu);
  D3D9DrawSettings2D.texture = image;
  D3D9DrawSettings2D.blendTexture = graph;
  D3D9DrawSettings2D.blendMode = 1;
  // Cross-fade at half: between the blend graph and the image.
  D3D9DrawSettings2D.blendGraphKind = 0;
  D3D9DrawSettings2D.kind0Parameter = 128;
  // At a fade parameter of 128, both red and blue above 0x30 show that both sources contributed to
  // pixel (8, 8).
  std::vector<uint32_t> pixels = DrawQuad(1, 0xFFFFFFFFu);
  const uint32_t fade = pixels[8 * 16 + 8];
  EXPECT_GT((fade >> 16) & 0xFF, 0x30u) << std::hex << fade;
  EXPECT_GT(fade & 0xFF, 0x30u) << std::hex << fade;
  // Alpha mask: the image's colour where the graph lets it through.
  D3D9DrawSettings2D.blendGraphKind = 2;
  pixels = DrawQuad(1, 0xFFFFFFFFu);
  // Pixel (0, 0) lies outside the quad, so the mask must leave it at the background while the
  // centre is drawn.
  EXPECT_EQ(pixels[0], kBackground);
  EXPECT_NE(pixels[8 * 16 + 8], kBackground);
  // A wipe with its border at the top draws nothing.
  D3D9DrawSettings2D.blendGraphKind = 1;
  // A border of 255 with a range of 1 makes apply mark the batch as discarded, so the flush draws
  // nothing and the centre keeps the background.
  D3D9DrawSettings2D.borderParameter = 255;
  D3D9DrawSettings2D.borderRange = 1;
  pixels = DrawQuad(1, 0xFFFFFFFFu);
  EXPECT_EQ(pixels[8 * 16 + 8], kBackground);
}

// A card with the temporary register: the stages still leave their result
// in CURRENT, so the texture reaches the screen, with and without shaders,
// with and without a wipe blend graph.
class D3D9TempRegisterPixelTest : public D3D9BlendPixelTest,
                                  public testing::WithParamInterface<bool> {
 protected:
  // The extra caps bit must be set before the base SetUp creates the device and reads its caps.
  // The assertion confirms it reached tssArgTemp.
  void SetUp() override {
    extraPrimitiveMiscCaps_ = 0x400;  // D3DPMISCCAPS_TSSARGTEMP
    D3D9BlendPixelTest::SetUp();
    ASSERT_EQ(D3D9DeviceCaps.tssArgTemp, 1);
  }
  // The boolean parameter chooses shaders (true) or fixed function (false) for StartBatch.
  bool UsesShaders() const override { return GetParam(); }
};

TEST_P(D3D9TempRegisterPixelTest, TexturedDrawsShowTheTextureNotTheVertexColour) {
  IDirect3DTexture9* image = MakeTexture(8, 8, 0xFFFF0000u);
  IDirect3DTexture9* graph = MakeTexture(8, 8, 0xFF0000FFu);
  for (const bool wipe : {false, true}) {
    SCOPED_TRACE(wipe ? "wipe" : "plain");
    D3D9DrawSettings2D.texture = image;
    // Blend mode 0 with a white diffuse: if the vertex colour reached the screen the centre would
    // be white, not the texture's red.
    D3D9DrawSettings2D.blendMode = 0;
    D3D9DrawSettings2D.blendTexture = wipe ? graph : nullptr;
    D3D9DrawSettings2D.blendGraphKind = 1;
    D3D9DrawSettings2D.borderParameter = 0;
    D3D9DrawSettings2D.borderRange = 1;
    const std::vector<uint32_t> pixels = DrawQuad(1, 0xFFFFFFFFu);
    // Alpha is masked off; the colour must be exactly the texture's red.
    EXPECT_EQ(pixels[8 * 16 + 8] & 0xFFFFFFu, 0xFF0000u) << std::hex << pixels[8 * 16 + 8];
    // The result-argument check applies only when the fixed-function path was taken, since no
    // stages are used under a shader.
    if (D3D9RenderState.pixelShader == nullptr) {
      EXPECT_EQ(StageState(0, D3DTSS_RESULTARG), D3DTA_CURRENT);
      EXPECT_EQ(StageState(1, D3DTSS_RESULTARG), D3DTA_CURRENT);
    }
  }
}

// testing::Bool() runs the suite once with false and once with true, and the generator names the
// two runs after the backend.
INSTANTIATE_TEST_SUITE_P(Cards, D3D9TempRegisterPixelTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Shaders" : "FixedFunction");
                         });

}  // namespace
