// Blend and texture-stage application on the stand-in: the blend states each
// mode sends, the mode substitutions, the wipe arithmetic, the discard of
// invisible batches and the cache that keeps repeats from being sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/library/Direct3D9/D3D9BatchFixture.h"

namespace {

using namespace platform;
using d3d9_test::D3D9BatchTest;
using d3d9_test::gBatchFlushes;

// Blend fixture on the backend without shaders, since StartBatch is called with its default
// argument.
class D3D9BlendTest : public D3D9BatchTest {
 protected:
  void SetUp() override {
    D3D9BatchTest::SetUp();
    StartBatch();
  }
  // Applies the draw settings as a draw would, with the pending flags raised.
  int Apply(int allowShader = 0) {
    D3D9RenderState.blendStatePending = 1;
    D3D9RenderState.textureChanged = 1;
    return Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, allowShader);
  }
  struct Blend {
    DWORD src, dest, op;
  };
  // Reads back the three colour-blend render states the device last received.
  static Blend DeviceBlend() {
    return {DeviceState(D3DRS_SRCBLEND), DeviceState(D3DRS_DESTBLEND), DeviceState(D3DRS_BLENDOP)};
  }
};

TEST_F(D3D9BlendTest, ModesSendTheirRowsWithSubstitutions) {
  struct Case {
    int mode;
    bool alphaChannel;
    bool reverseSubtract;
    Blend expected;
  };
  // Mode 3 appears twice. With the native subtract cap it is sent as reverse subtract; without it,
  // it is substituted by INVDESTCOLOR, ZERO, ADD. Mode 0 with the alpha channel on is sent as
  // ordinary alpha blending.
  const Case cases[] = {
      {1, false, false, {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD}},
      {2, false, false, {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD}},
      {3, false, true, {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT}},
      {3, false, false, {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD}},
      {4, false, false, {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD}},
      {0, true, false, {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD}},
      {19, false, false, {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT}},
      {26, false, false, {D3DBLEND_DESTCOLOR, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD}},
  };
  IDirect3DTexture9* texture = MakeTexture(8, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The cap is read during Apply, so it is set for each case before applying.
    D3D9DeviceCaps.nativeSubtractBlend = c.reverseSubtract ? 1 : 0;
    D3D9DrawSettings2D.texture = texture;
    D3D9DrawSettings2D.blendMode = c.mode;
    D3D9DrawSettings2D.useAlphaChannel = c.alphaChannel ? 1 : 0;
    ASSERT_EQ(Apply(), 0);
    const Blend sent = DeviceBlend();
    EXPECT_EQ(sent.src, c.expected.src);
    EXPECT_EQ(sent.dest, c.expected.dest);
    EXPECT_EQ(sent.op, c.expected.op);
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 1u);
  }
  // Mode 26 blends its alpha apart: ZERO, ONE.
  EXPECT_EQ(DeviceState(D3DRS_SEPARATEALPHABLENDENABLE), 1u);
  // The loop ended with mode 26, so these states are the ones it left.
  EXPECT_EQ(DeviceState(D3DRS_SRCBLENDALPHA), DWORD{D3DBLEND_ZERO});
  EXPECT_EQ(DeviceState(D3DRS_DESTBLENDALPHA), DWORD{D3DBLEND_ONE});
}

TEST_F(D3D9BlendTest, EveryModeLeavesTheDeviceAsItsRowSays) {
  IDirect3DTexture9* texture = MakeTexture(8, 8);
  D3D9DrawSettings2D.texture = texture;
  // Walks every mode index in the table and checks the device against that mode's row.
  for (int mode = 0; mode < D3D9BlendModes; ++mode) {
    SCOPED_TRACE(mode);
    D3D9DrawSettings2D.blendMode = mode;
    ASSERT_EQ(Apply(), 0);
    // Mode 3 is looked up in row 16 when the native subtract cap is set, mirroring the
    // substitution the apply code makes.
    const D3D9BlendRow& row = BlendModeTableD3D9[mode == 3 && D3D9DeviceCaps.nativeSubtractBlend ? 16 : mode];
    // Mode 32 takes its factors from the caller's description, so its table row says nothing. It
    // is still applied before skipping and is checked by its own test.
    if (mode == 32) continue;
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(row.blending));
    // Rows with srcBlend -1 leave the colour factors untouched, so they are only compared when the
    // row sets them.
    if (row.srcBlend != -1) {
      EXPECT_EQ(DeviceState(D3DRS_SRCBLEND), static_cast<DWORD>(row.srcBlend));
      EXPECT_EQ(DeviceState(D3DRS_DESTBLEND), static_cast<DWORD>(row.destBlend));
      EXPECT_EQ(DeviceState(D3DRS_SRCBLENDALPHA), static_cast<DWORD>(row.srcBlendAlpha));
      EXPECT_EQ(D3D9RenderState.srcBlend, row.srcBlend);
    }
    EXPECT_EQ(DeviceState(D3DRS_BLENDOPALPHA), static_cast<DWORD>(row.blendOpAlpha));
  }
}

// Per the expectations below: code 1 enables blending; 6, 3 and 2 become DESTCOLOR, INVSRCCOLOR
// and REVSUBTRACT for colour; 1, 0 and 4 become ONE, ZERO and MAX for alpha.
TEST_F(D3D9BlendTest, CallerDescribedBlendMapsTheLibraryCodes) {
  D3D9DrawSettings2D.texture = MakeTexture(8, 8);
  D3D9DrawSettings2D.blendMode = 32;
  const int custom[7] = {1, 6, 3, 2, 1, 0, 4};
  std::copy(custom, custom + 7, D3D9DrawSettings2D.customBlend);
  ASSERT_EQ(Apply(), 0);
  EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 1u);
  EXPECT_EQ(DeviceState(D3DRS_SRCBLEND), DWORD{D3DBLEND_DESTCOLOR});
  EXPECT_EQ(DeviceState(D3DRS_DESTBLEND), DWORD{D3DBLEND_INVSRCCOLOR});
  EXPECT_EQ(DeviceState(D3DRS_BLENDOP), DWORD{D3DBLENDOP_REVSUBTRACT});
  EXPECT_EQ(DeviceState(D3DRS_SRCBLENDALPHA), DWORD{D3DBLEND_ONE});
  EXPECT_EQ(DeviceState(D3DRS_DESTBLENDALPHA), DWORD{D3DBLEND_ZERO});
  EXPECT_EQ(DeviceState(D3DRS_BLENDOPALPHA), DWORD{D3DBLENDOP_MAX});
}

TEST_F(D3D9BlendTest, NothingPendingAppliesNothing) {
  D3D9DrawSettings2D.texture = MakeTexture(8, 8);
  ASSERT_EQ(Apply(), 0);
  // Discards the calls recorded so far, so the next check sees only the calls that follow.
  DeviceCalls("");
  // With neither pending flag raised, apply returns -1 and reaches the device not at all.
  EXPECT_EQ(Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, 0), -1);
  EXPECT_EQ(DeviceCalls(""), std::vector<std::string>{});
  // The same settings again send nothing either.
  ASSERT_EQ(Apply(), 0);
  EXPECT_EQ(DeviceCalls("Set"), std::vector<std::string>{});
}

TEST_F(D3D9BlendTest, TexturesAloneRebindOnlyTheirStages) {
  IDirect3DTexture9* image = MakeTexture(8, 8);
  IDirect3DTexture9* blend = MakeTexture(8, 8);
  D3D9DrawSettings2D.texture = image;
  D3D9DrawSettings2D.blendTexture = blend;
  D3D9DrawSettings2D.blendGraphKind = 1;
  D3D9DrawSettings2D.useAlphaChannel = 1;
  // With a blend graph of kind 1, stage 0 takes the graph, stage 1 stays empty and stage 2 takes
  // the image.
  ASSERT_EQ(Apply(), 0);
  EXPECT_EQ(D3D9RenderState.stages[0].texture, blend);
  EXPECT_EQ(D3D9RenderState.stages[1].texture, nullptr);
  EXPECT_EQ(D3D9RenderState.stages[2].texture, image);
  IDirect3DTexture9* other = MakeTexture(8, 8);
  D3D9DrawSettings2D.texture = other;
  // Only textureChanged is raised, so the blend states are not revisited and only texture bindings
  // may be sent.
  D3D9RenderState.textureChanged = 1;
  DeviceCalls("");
  ASSERT_EQ(Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, 0), 0);
  EXPECT_EQ(D3D9RenderState.stages[2].texture, other);
  EXPECT_EQ(D3D9RenderState.textureChanged, 0);
  const std::vector<std::string> calls = DeviceCalls("Set");
  // Stage 2 and the vertex sampler that mirrors it, nothing else.
  ASSERT_EQ(calls.size(), 2u);
  // rfind with position 0 succeeds only when the call starts with the given prefix.
  EXPECT_EQ(calls[0].rfind("SetTexture 2 ", 0), 0u) << calls[0];
  EXPECT_EQ(calls[1].rfind("SetTexture " + std::to_string(D3DVERTEXTEXTURESAMPLER0 + 2) + " ", 0), 0u)
      << calls[1];
}

TEST_F(D3D9BlendTest, WipeArithmeticChoosesTheStageOperationAndFactor) {
  struct Case {
    int border;
    int range;
    DWORD stage0, stage1;
    uint32_t factorAlpha;
  };
  // Each case's border and range choose between subtract and add on stage 0, the modulate scale on
  // stage 1, and the factor's alpha byte.
  const Case cases[] = {
      {128, 200, D3DTOP_SUBTRACT, D3DTOP_MODULATE, 1},
      // N = 4: v = 1280 - floor(64 x 1280 / 255) = 959 >= 1024 fails: subtract.
      {64, 50, D3DTOP_SUBTRACT, D3DTOP_MODULATE4X, 255 - 959 * 255 / 1024},
      // N = 2: v = 768 - 0 = 768 >= 512: add, (768 - 512) x 128 / 256.
      {0, 100, D3DTOP_ADD, D3DTOP_MODULATE2X, 128},
  };
  D3D9DrawSettings2D.texture = MakeTexture(8, 8);
  D3D9DrawSettings2D.blendTexture = MakeTexture(8, 8);
  D3D9DrawSettings2D.blendGraphKind = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.border);
    D3D9DrawSettings2D.borderParameter = c.border;
    D3D9DrawSettings2D.borderRange = c.range;
    ASSERT_EQ(Apply(), 0);
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), c.stage0);
    EXPECT_EQ(StageState(1, D3DTSS_ALPHAOP), c.stage1);
    // The alpha byte is the top 8 bits of the texture factor.
    EXPECT_EQ(DeviceState(D3DRS_TEXTUREFACTOR) >> 24, c.factorAlpha);
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 1u);
    // These wide wipes blend through alpha blending and leave the alpha test off.
    EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), 0u);
  }
  // A narrow wipe tests against the border instead of blending.
  D3D9DrawSettings2D.borderParameter = 0;
  D3D9DrawSettings2D.borderRange = 1;
  D3D9DrawSettings2D.useAlphaTest = 1;
  ASSERT_EQ(Apply(), 0);
  EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), 1u);
  EXPECT_EQ(DeviceState(D3DRS_ALPHAFUNC), DWORD{D3DCMP_GREATEREQUAL});
  EXPECT_EQ(DeviceState(D3DRS_ALPHAREF), 1u);
  EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 0u);
  // In the narrow case the factor's alpha is 0 and its colour stays white.
  EXPECT_EQ(DeviceState(D3DRS_TEXTUREFACTOR), 0x00FFFFFFu);
}

TEST_F(D3D9BlendTest, BorderAtTheTopDiscardsTheBatch) {
  D3D9DrawSettings2D.texture = MakeTexture(8, 8);
  D3D9DrawSettings2D.blendTexture = MakeTexture(8, 8);
  D3D9DrawSettings2D.blendGraphKind = 1;
  D3D9DrawSettings2D.borderParameter = 255;
  D3D9DrawSettings2D.borderRange = 1;
  ASSERT_EQ(Apply(), 0);
  // The batch is marked discarded, but textureMode 2 is still chosen, so vertices can still be
  // reserved in that layout.
  EXPECT_EQ(D3D9Batch.discard, 1);
  EXPECT_EQ(D3D9Batch.textureMode, 2);
  ASSERT_NE(Graphics_D3D9_VertexBatch_Reserve(6, D3DPT_TRIANGLELIST), nullptr);
  DeviceCalls("");
  // Flushing a discarded batch issues no draw and rewinds the count and write position to the
  // start of array 2, the array for textureMode 2.
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{});
  EXPECT_EQ(D3D9Batch.vertexCount, 0);
  EXPECT_EQ(D3D9Batch.writePosition, D3D9Batch.arrays[2]);
}

TEST_F(D3D9BlendTest, FixedFunctionStagesFollowTheVariant) {
  struct Case {
    int mode;
    int vertexColor;
    int diffuseAlpha;
    int alphaChannel;
    DWORD colorOp0, colorArg1, alphaOp0, colorOp1;
  };
  // Each row gives the settings and the expected stage-0 colour operation and argument, stage-0
  // alpha operation, and stage-1 colour operation.
  const Case cases[] = {
      {0, 0, 0, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG2, D3DTOP_DISABLE},
      {0, 0, 1, 1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTOP_DISABLE},
      {1, 1, 1, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTOP_DISABLE},
      {11, 1, 1, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTOP_BLENDCURRENTALPHA},
      {10, 1, 1, 1, D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTOP_MODULATE, D3DTOP_DISABLE},
      {12, 0, 0, 1, D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTOP_DISABLE},
      {17, 1, 1, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTOP_MODULATE},
  };
  D3D9DrawSettings2D.texture = MakeTexture(8, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    D3D9DrawSettings2D.blendMode = c.mode;
    D3D9DrawSettings2D.useVertexColor = c.vertexColor;
    D3D9DrawSettings2D.useDiffuseAlpha = c.diffuseAlpha;
    D3D9DrawSettings2D.useAlphaChannel = c.alphaChannel;
    ASSERT_EQ(Apply(), 0);
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), c.colorOp0);
    EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), c.colorArg1);
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), c.alphaOp0);
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), c.colorOp1);
    // Whenever stage 1 is in use, stage 2 must be disabled to end the stage chain there.
    if (c.colorOp1 != D3DTOP_DISABLE) {
      EXPECT_EQ(StageState(2, D3DTSS_COLOROP), DWORD{D3DTOP_DISABLE});
    }
  }
}

TEST_F(D3D9BlendTest, ForcedApplicationSendsEveryStateInOrder) {
  D3D9DrawSettings2D.texture = MakeTexture(8, 8);
  D3D9DrawSettings2D.blendMode = 1;
  ASSERT_EQ(Apply(), 0);
  DeviceCalls("");
  // Force makes apply send every state even where the cache already holds it. It is reset
  // afterwards so later applies return to cached sending.
  D3D9RenderState.force = 1;
  ASSERT_EQ(Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, 0), 0);
  D3D9RenderState.force = 0;
  std::vector<std::string> states;
  // substr(15) strips the 15-character prefix "SetRenderState ", leaving "state value".
  for (const std::string& call : DeviceCalls("SetRenderState")) states.push_back(call.substr(15));
  // The list fixes both order and values. For mode 1 these are an alpha test of GREATER against 0
  // (enabled), blending enabled, a factor of 0xFFFFFFFF, SRCALPHA/INVSRCALPHA/ADD, and separate
  // alpha off with the same three alpha values.
  const std::vector<std::string> expected = {
      std::to_string(D3DRS_ALPHAFUNC) + " 5", std::to_string(D3DRS_ALPHAREF) + " 0",
      std::to_string(D3DRS_ALPHATESTENABLE) + " 1", std::to_string(D3DRS_ALPHABLENDENABLE) + " 1",
      std::to_string(D3DRS_TEXTUREFACTOR) + " 4294967295", std::to_string(D3DRS_SRCBLEND) + " 5",
      std::to_string(D3DRS_DESTBLEND) + " 6", std::to_string(D3DRS_BLENDOP) + " 1",
      std::to_string(D3DRS_SEPARATEALPHABLENDENABLE) + " 0",
      std::to_string(D3DRS_SRCBLENDALPHA) + " 5", std::to_string(D3DRS_DESTBLENDALPHA) + " 6",
      std::to_string(D3DRS_BLENDOPALPHA) + " 1"};
  EXPECT_EQ(states, expected);
}

TEST_F(D3D9BlendTest, UserBlendAppliesTheDescriptionAndMarksTheSettings) {
  IDirect3DTexture9* texture = MakeTexture(8, 8);
  TextureStageBlendDesc description{};
  description.alphaBlendEnable = 1;
  description.srcBlend = D3DBLEND_ONE;
  description.destBlend = D3DBLEND_ZERO;
  description.blendOp = D3DBLENDOP_ADD;
  // -1 is given for the alpha factors and operation; only the colour factors are checked here.
  description.srcBlendAlpha = description.destBlendAlpha = description.blendOpAlpha = -1;
  description.stageCount = 1;
  description.stages[0] = {reinterpret_cast<intptr_t>(texture), 0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                           D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1};
  // Applying a description binds its stage texture, disables the stage after the last described
  // one, and sends its blend. It raises both pending flags so the next ordinary draw reapplies the
  // 2D settings, and flushes the batch once.
  ASSERT_EQ(Graphics_D3D9_RenderState_SetUserBlend(&description, 0, 0, 0), 0);
  EXPECT_EQ(D3D9RenderState.stages[0].texture, texture);
  EXPECT_EQ(StageState(1, D3DTSS_COLOROP), DWORD{D3DTOP_DISABLE});
  EXPECT_EQ(DeviceState(D3DRS_SRCBLEND), DWORD{D3DBLEND_ONE});
  EXPECT_EQ(D3D9RenderState.blendStatePending, 1);
  EXPECT_EQ(D3D9RenderState.textureChanged, 1);
  EXPECT_EQ(gBatchFlushes, 1);
}

// A backend whose shaders work.
class D3D9ProgrammableBlendTest : public D3D9BlendTest {
 protected:
  // Calls D3D9BatchTest::SetUp directly, bypassing D3D9BlendTest::SetUp, so StartBatch runs only
  // once, with shaders on.
  void SetUp() override {
    D3D9BatchTest::SetUp();
    StartBatch(true);
  }
};

TEST_F(D3D9ProgrammableBlendTest, TheVariantShaderIsBound) {
  ASSERT_EQ(ShaderAvailable, 1);
  D3D9DrawSettings2D.texture = MakeTexture(8, 8);
  D3D9DrawSettings2D.blendMode = 10;
  D3D9DrawSettings2D.useAlphaChannel = 1;
  ASSERT_EQ(Apply(1), 0);
  // Mode 10 is variant 2, so with the alpha channel on the textured shader is taken at index
  // [0][2][0][0][0].
  EXPECT_EQ(D3D9RenderState.pixelShader, D3D9Shaders.textured[0][2][0][0][0]);
  EXPECT_EQ(D3D9RenderState.standard2DPixelShader, 1);
  D3D9DrawSettings2D.texture = nullptr;
  ASSERT_EQ(Apply(1), 0);
  // With no texture, the same variant selects the untextured shader [2][0] and textureMode 0.
  EXPECT_EQ(D3D9RenderState.pixelShader, D3D9Shaders.untextured[2][0]);
  EXPECT_EQ(D3D9Batch.textureMode, 0);
}

// A caller's stages with the shaders allowed: kept stage operations leave the
// stages to the caller's shaders (no coordinate index, no factor sent); stage
// operations to send are fixed function, with no pixel shader.
TEST_F(D3D9ProgrammableBlendTest, ADescriptionTakesTheShaderPathWhenItKeepsTheStageOperations) {
  IDirect3DTexture9* texture = MakeTexture(8, 8);
  TextureStageBlendDesc description{};
  description.alphaBlendEnable = 1;
  description.textureFactor = static_cast<int32_t>(0x80FFFFFFu);
  description.srcBlend = description.destBlend = description.blendOp = -1;
  description.srcBlendAlpha = description.destBlendAlpha = description.blendOpAlpha = -1;
  description.stageCount = 1;
  description.stages[0] = {reinterpret_cast<intptr_t>(texture), 1, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                           D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE};
  struct Case {
    int keep, allowShader;
    bool stages;  // coordinate index and factor sent
  };
  // Only keep = 1 with shaders allowed skips the coordinate index and factor. Either kept
  // operations without shaders, or operations to send, take the stage path.
  for (const Case c : {Case{1, 1, false}, Case{1, 0, true}, Case{0, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.keep) + " " + std::to_string(c.allowShader));
    // Apply resets the factor to white and the reset clears the coordinate indices, so the
    // description's index 1 and factor differ from the cache and must be sent whenever the stage
    // path is taken.
    ASSERT_EQ(Apply(), 0);  // the plain settings again: factor white
    Graphics_D3D9_RenderState_ResetTexCoordIndices();
    DeviceCalls("");
    ASSERT_EQ(Graphics_D3D9_RenderState_ApplyBlendAndTextures(&description, c.keep, 0,
                                                              c.allowShader),
              0);
    EXPECT_EQ(D3D9RenderState.stages[0].texture, texture);
    const std::vector<std::string> calls = DeviceCalls("Set");
    const auto sent = [&calls](const std::string& text) {
      for (const std::string& call : calls)
        if (call == text) return true;
      return false;
    };
    EXPECT_EQ(sent("SetTextureStageState 0 " + std::to_string(D3DTSS_TEXCOORDINDEX) + " 1"),
              c.stages);
    // 2164260863 is the decimal form of the description's factor, 0x80FFFFFF.
    EXPECT_EQ(sent("SetRenderState " + std::to_string(D3DRS_TEXTUREFACTOR) + " 2164260863"),
              c.stages);
    // When the operations are sent, the fixed-function stages carry them and no pixel shader
    // remains bound.
    if (c.keep == 0) {
      EXPECT_EQ(StageState(0, D3DTSS_COLOROP), DWORD{D3DTOP_MODULATE});
      EXPECT_EQ(D3D9RenderState.pixelShader, nullptr);
      EXPECT_EQ(D3D9RenderState.standard2DPixelShader, 0);
    }
  }
}

}  // namespace
