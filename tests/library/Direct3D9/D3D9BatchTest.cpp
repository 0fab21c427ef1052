// The 2D vertex batch and the per-draw set-up on the stand-in: what a flush
// draws, where the reservation flushes, which setters flush, and the re-send
// after a device was made again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Direct3D9/D3D9DrawSetup.h"
#include "Graphics/VertexRecords.h"
#include "tests/library/Direct3D9/D3D9BatchFixture.h"

namespace {

using namespace platform;
using d3d9_test::D3D9BatchTest;
using d3d9_test::gBatchFlushes;

class D3D9VertexBatchTest : public D3D9BatchTest {
 protected:
  void SetUp() override {
    D3D9BatchTest::SetUp();
    StartBatch();
  }
  // The text DeviceCalls builds for one DrawPrimitiveUP call: the primitive type, the primitive
  // count, then the vertex stride.
  static std::string Draw(DWORD type, int primitives, int stride) {
    return "DrawPrimitiveUP " + std::to_string(type) + " " + std::to_string(primitives) + " " +
           std::to_string(stride);
  }
};

TEST_F(D3D9VertexBatchTest, PrefilledSlotsHoldDepthRhwAndSpecular) {
  const auto* plain = reinterpret_cast<const VERTEX_NOTEX_2D*>(D3D9Batch.arrays[0]);
  const auto* textured = reinterpret_cast<const VERTEX2D*>(D3D9Batch.arrays[1]);
  const auto* blended = reinterpret_cast<const VERTEX_BLENDTEX_2D*>(D3D9Batch.arrays[2]);
  EXPECT_EQ(plain[3224].z, 0.0f);
  EXPECT_EQ(plain[3224].rhw, 1.0f);
  EXPECT_EQ(textured[2339].rhw, 1.0f);
  EXPECT_EQ(blended[1637].rhw, 1.0f);
  EXPECT_EQ(blended[1637].specular, 0xFFFFFFFFu);
  // Arrays 3 and 4 share one block of storage, and array 5 has none.
  EXPECT_EQ(D3D9Batch.arrays[3], D3D9Batch.arrays[4]);
  EXPECT_EQ(D3D9Batch.arrays[5], nullptr);
}

TEST_F(D3D9VertexBatchTest, FlushDrawsThePrimitivesTheCountMakes) {
  struct Case {
    D3DPRIMITIVETYPE type;
    int vertices;
    int primitives;
  };
  const Case cases[] = {
      {D3DPT_LINELIST, 7, 3},
      {D3DPT_TRIANGLELIST, 8, 2},
      {D3DPT_POINTLIST, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertices);
    ASSERT_NE(Graphics_D3D9_VertexBatch_Reserve(c.vertices, c.type), nullptr);
    // Drains the calls the reservation made, so Draws sees only what the flush drew.
    DeviceCalls("");
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    // Textured vertices are 28 bytes apart; line list 7 vertices gives 3 lines (the odd vertex is
    // dropped), triangle list 8 gives 2 triangles, and point list 5 gives 5 points.
    EXPECT_EQ(Draws(), std::vector<std::string>{Draw(c.type, c.primitives, 28)});
    EXPECT_EQ(D3D9RenderState.fvf, 0x144u);
  }
  // Strips and fans give vertices minus two: 4 strip vertices make 3 segments and 5 fan vertices
  // make 3 triangles.
  EXPECT_EQ(Graphics_D3D9_PrimitiveCount(D3DPT_LINESTRIP, 4), 3u);
  EXPECT_EQ(Graphics_D3D9_PrimitiveCount(D3DPT_TRIANGLEFAN, 5), 3u);
}

TEST_F(D3D9VertexBatchTest, EmptyFlushDrawsNothingAndRewinds) {
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{});
  // With nothing to draw, the write position stays at the start of the textured array and no scene
  // is begun.
  EXPECT_EQ(D3D9Batch.writePosition, D3D9Batch.arrays[1]);
  EXPECT_EQ(D3D9Globals.sceneOpen, 0);
}

TEST_F(D3D9VertexBatchTest, FlushOpensTheSceneFirst) {
  ASSERT_NE(Graphics_D3D9_VertexBatch_Reserve(3, D3DPT_TRIANGLELIST), nullptr);
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  EXPECT_EQ(D3D9Globals.sceneOpen, 1);
  const std::vector<std::string> calls = DeviceCalls("Scene");
  // Only BeginScene appears among the scene calls; the flush leaves the scene open for later
  // draws.
  EXPECT_EQ(calls, std::vector<std::string>{"BeginScene"});
}

TEST_F(D3D9VertexBatchTest, ReservationFlushesBeforeTheBatchReachesItsCapacity) {
  int most = 0;
  for (int quad = 0; quad < 400; ++quad) {
    ASSERT_NE(Graphics_D3D9_VertexBatch_Reserve(6, D3DPT_TRIANGLELIST), nullptr);
    most = std::max(most, D3D9Batch.vertexCount);
    // The write position stays exactly vertexCount times the 28-byte stride past the array start
    // after every reservation.
    EXPECT_EQ(D3D9Batch.writePosition - D3D9Batch.arrays[1], D3D9Batch.vertexCount * 28);
  }
  // The count peaks at 2334 vertices (389 quads); the next reservation of 6 flushes those 2334 as
  // 778 triangles first.
  EXPECT_EQ(most, 2334);
  EXPECT_EQ(Draws(), std::vector<std::string>{Draw(D3DPT_TRIANGLELIST, 778, 28)});
  // Another primitive type flushes too.
  ASSERT_NE(Graphics_D3D9_VertexBatch_Reserve(2, D3DPT_LINELIST), nullptr);
  // The 11 quads reserved after that flush, 66 vertices, are drawn as 22 triangles when a line
  // list is reserved, leaving its 2 vertices in the batch.
  EXPECT_EQ(Draws(), std::vector<std::string>{Draw(D3DPT_TRIANGLELIST, 22, 28)});
  EXPECT_EQ(D3D9Batch.vertexCount, 2);
}

TEST_F(D3D9VertexBatchTest, DiscardAndQuitDropTheBatch) {
  // With discard set, neither the flushes forced by capacity during the loop nor the explicit
  // flush below draw anything.
  D3D9Batch.discard = 1;
  for (int quad = 0; quad < 400; ++quad)
    ASSERT_NE(Graphics_D3D9_VertexBatch_Reserve(6, D3DPT_TRIANGLELIST), nullptr);
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{});
  EXPECT_EQ(D3D9Batch.vertexCount, 0);
}

TEST_F(D3D9VertexBatchTest, TextureBinderFlushesOnlyForAnotherTexture) {
  IDirect3DTexture9* first = MakeTexture(8, 8);
  IDirect3DTexture9* second = MakeTexture(8, 8);
  ASSERT_EQ(Graphics_D3D9_DrawState_BindTexture(first), 0);
  EXPECT_EQ(D3D9RenderState.blendStatePending, 1);  // presence changed
  ASSERT_NE(Graphics_D3D9_VertexBatch_Reserve(6, D3DPT_TRIANGLELIST), nullptr);
  gBatchFlushes = 0;
  // The pending flag is cleared by hand, so the check after the second texture shows whether that
  // bind set it again.
  D3D9RenderState.blendStatePending = 0;
  ASSERT_EQ(Graphics_D3D9_DrawState_BindTexture(first), 0);
  EXPECT_EQ(gBatchFlushes, 0);
  EXPECT_EQ(D3D9Batch.vertexCount, 6);
  // Another texture flushes the 6 pending vertices as 2 triangles; the flag stays 0 because a
  // texture is still bound.
  ASSERT_EQ(Graphics_D3D9_DrawState_BindTexture(second), 0);
  EXPECT_EQ(gBatchFlushes, 1);
  EXPECT_EQ(D3D9Batch.vertexCount, 0);
  EXPECT_EQ(D3D9RenderState.textureChanged, 1);
  EXPECT_EQ(D3D9RenderState.blendStatePending, 0);  // still a texture
  EXPECT_EQ(Draws(), std::vector<std::string>{Draw(D3DPT_TRIANGLELIST, 2, 28)});
}

TEST_F(D3D9VertexBatchTest, SettersCompareBeforeTheyFlush) {
  const int wipe[2] = {10, 20};
  const int otherWipe[2] = {10, 21};
  ASSERT_EQ(Graphics_D3D9_DrawState_SetBlendGraphParams(1, wipe), 0);
  gBatchFlushes = 0;
  EXPECT_EQ(Graphics_D3D9_DrawState_SetBlendGraphParams(1, wipe), 0);
  // Alpha test -1 matches the mode StartBatch stored, and colour switch 0 matches the current
  // setting, so neither setter flushes.
  EXPECT_EQ(Graphics_D3D9_DrawState_SetAlphaTest(-1, 0), 0);
  EXPECT_EQ(Graphics_D3D9_DrawState_SetColorSwitch(0), 0);
  EXPECT_EQ(gBatchFlushes, 0);
  EXPECT_EQ(Graphics_D3D9_DrawState_SetBlendGraphParams(1, otherWipe), 0);
  EXPECT_EQ(Graphics_D3D9_DrawState_SetKeepDestAlpha(1), 0);
  // One flush from the changed wipe and one from keep-dest-alpha; borderRange takes 21, the second
  // value of otherWipe.
  EXPECT_EQ(gBatchFlushes, 2);
  EXPECT_EQ(D3D9DrawSettings2D.borderRange, 21);
  // Forced: stored and flagged without comparing or flushing.
  D3D9RenderState.force = 1;
  D3D9RenderState.blendStatePending = 0;
  EXPECT_EQ(Graphics_D3D9_DrawState_SetKeepDestAlpha(1), 0);
  D3D9RenderState.force = 0;
  EXPECT_EQ(gBatchFlushes, 2);
  EXPECT_EQ(D3D9RenderState.blendStatePending, 1);
}

TEST_F(D3D9VertexBatchTest, SetupDecidesTheAlphaUseOfImages) {
  using namespace D3D9SetupFlag;
  struct Case {
    int blendMode;
    uint32_t flags;
    int channel, test;
  };
  // A transparent, textured draw whose image has alpha uses the alpha channel; a transparent
  // colour uses the alpha test under blend mode 0 but the channel under blend mode 1; without both
  // transparent and textured flags, neither is used.
  const Case cases[] = {
      {0, kTransparent | kTextured | kImageAlpha, 1, 0},
      {0, kTransparent | kTextured | kImageTransparentColor, 0, 1},
      {1, kTransparent | kTextured | kImageTransparentColor, 1, 0},
      {0, kTextured | kImageAlpha, 0, 0},
      {0, kTransparent | kImageAlpha, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    GraphicsDrawState.blendMode = c.blendMode;
    Graphics_D3D9_SetupDrawState(c.flags);
    EXPECT_EQ(D3D9DrawSettings2D.useAlphaChannel, c.channel);
    EXPECT_EQ(D3D9DrawSettings2D.useAlphaTest, c.test);
    EXPECT_EQ(D3D9DrawSettings2D.lastSetupFlags, c.flags);
    // After a set-up, the same flags never leave the set-up needed while blend state is still
    // pending.
    EXPECT_FALSE(Graphics_D3D9_SetupNeeded(c.flags) && D3D9RenderState.blendStatePending != 0);
  }
}

// The alpha use follows the front end's filter; the device cache's draw mode
// is 3 after anything set a sampler's filter alone (a flip's copy, a filter).
TEST_F(D3D9VertexBatchTest, AlphaUseFollowsTheFrontEndsFilterNotTheSamplers) {
  using namespace D3D9SetupFlag;
  const uint32_t flags = kTransparent | kTextured | kImageTransparentColor;
  D3D9DrawSettings2D.texture = MakeTexture(8, 8);
  GraphicsDrawState.blendMode = 0;
  struct Case {
    int frontEnd;
    int cached;  // 3: one sampler's filter set alone
  };
  // Both front-end filter values are paired with both cached draw modes, so the result can be seen
  // to follow the front end alone.
  for (const Case c : {Case{1, 3}, Case{0, 1}, Case{1, 1}, Case{0, 3}}) {
    SCOPED_TRACE(std::to_string(c.frontEnd) + " " + std::to_string(c.cached));
    GraphicsDrawState.textureFilterMode = c.frontEnd;
    // Setting one sampler's filter puts the cache in draw mode 3; every other case sets the mode
    // directly.
    if (c.cached == 3) Graphics_D3D9_RenderState_SetSamplerFilter(0, 16, D3DTEXF_LINEAR);
    else Graphics_D3D9_RenderState_SetDrawMode(c.cached);
    ASSERT_EQ(D3D9RenderState.drawMode, c.cached);
    Graphics_D3D9_SetupDrawState(flags);
    // Bilinear: the colour key blends through the alpha channel.
    EXPECT_EQ(D3D9DrawSettings2D.useAlphaChannel, c.frontEnd);
    EXPECT_EQ(D3D9DrawSettings2D.useAlphaTest, 1 - c.frontEnd);
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(c.frontEnd));
  }
}

TEST_F(D3D9VertexBatchTest, SetupSettlesAfterOneRepeat) {
  using namespace D3D9SetupFlag;
  D3D9DrawSettings2D.texture = MakeTexture(8, 8);
  GraphicsDrawState.blendMode = 1;
  const uint32_t flags = kTransparent | kTextured;
  // The first set-up turns culling off and clamps the first stage's U addressing.
  Graphics_D3D9_SetupDrawState(flags);
  EXPECT_EQ(D3D9RenderState.cullMode, 0);
  EXPECT_EQ(D3D9RenderState.addressU[0], D3DTADDRESS_CLAMP);
  // One repeat settles the state; after it the set-up is not needed, and a further call sends no
  // device calls.
  Graphics_D3D9_SetupDrawStateIfNeeded(flags);
  DeviceCalls("");
  EXPECT_FALSE(Graphics_D3D9_SetupNeeded(flags));
  Graphics_D3D9_SetupDrawStateIfNeeded(flags);
  EXPECT_EQ(DeviceCalls(""), std::vector<std::string>{});
}

TEST_F(D3D9VertexBatchTest, UserVertexListDrawsOutsideTheBatch) {
  VERTEX2D vertices[4] = {};
  ASSERT_NE(Graphics_D3D9_VertexBatch_Reserve(6, D3DPT_TRIANGLELIST), nullptr);
  DeviceCalls("");
  GraphicsDrawState.drawCallCount = 0;
  // The user list first flushes the 6 batched vertices as 2 triangles, then draws its own 4-vertex
  // strip as 2 triangles with the same stride.
  ASSERT_EQ(Graphics_D3D9_DrawUserVertexList2D(vertices, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0), 0);
  EXPECT_EQ(Draws(), (std::vector<std::string>{Draw(D3DPT_TRIANGLELIST, 2, 28),
                                               Draw(D3DPT_TRIANGLESTRIP, 2, 28)}));
  EXPECT_EQ(D3D9DrawSettings2D.lastSetupFlags, 0x5078u);
  EXPECT_EQ(D3D9Batch.vertexCount, 0);
  // The batch and the list: two draw calls; the other form counts as well.
  EXPECT_EQ(GraphicsDrawState.drawCallCount, 2);
  ASSERT_EQ(Graphics_D3D9_DrawVertexList2D(vertices, 3, D3DPT_TRIANGLELIST, nullptr, 0, 0), 0);
  EXPECT_EQ(GraphicsDrawState.drawCallCount, 3);
}

TEST_F(D3D9VertexBatchTest, ResendRefillsEveryLightSlotThatHoldsALight) {
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {0.0f, 0.0f, 1.0f};
  ASSERT_EQ(Graphics_D3D9_RenderState_SetLightState(0, &light), 0);
  ASSERT_EQ(Graphics_D3D9_RenderState_SetLightEnable(0, 1), 0);
  // Slots 4 and 9 hold lights that are switched off; slot 2 holds none.
  ASSERT_EQ(Graphics_D3D9_RenderState_SetLightState(4, &light), 0);
  ASSERT_EQ(Graphics_D3D9_RenderState_SetLightState(9, &light), 0);
  ASSERT_EQ(D3D9RenderState.highestLight, 0);
  DeviceCalls("");
  ASSERT_EQ(Graphics_D3D9_ResendStateAfterReset(), 0);
  // Each slot that holds a light is sent again in slot order, enabled or not; slot 2, which never
  // held one, is skipped.
  EXPECT_EQ(DeviceCalls("::SetLight"),
            (std::vector<std::string>{"SetLight 0", "SetLight 4", "SetLight 9"}));
  // The resend does not change which lights are enabled or the highest enabled slot.
  EXPECT_EQ(D3D9RenderState.highestLight, 0);
  EXPECT_EQ(D3D9RenderState.lightEnabled[0], 1);
  EXPECT_EQ(D3D9RenderState.lightEnabled[4], 0);
}

TEST_F(D3D9VertexBatchTest, ResendLeavesForceOffAndTheBatchEmpty) {
  D3D9DrawSettings2D.texture = MakeTexture(8, 8);
  ASSERT_NE(Graphics_D3D9_VertexBatch_Reserve(6, D3DPT_TRIANGLELIST), nullptr);
  // The pending 6 vertices are dropped rather than drawn, the write position goes back to the
  // array for the current texture mode, and the bound texture is cleared.
  ASSERT_EQ(Graphics_D3D9_ResendStateAfterReset(), 0);
  EXPECT_EQ(D3D9RenderState.force, 0);
  EXPECT_EQ(D3D9Batch.vertexCount, 0);
  EXPECT_EQ(D3D9Batch.writePosition, D3D9Batch.arrays[D3D9Batch.textureMode]);
  EXPECT_EQ(D3D9DrawSettings2D.texture, nullptr);
  EXPECT_EQ(Draws(), std::vector<std::string>{});
  EXPECT_EQ(DeviceState(D3DRS_DITHERENABLE), 0u);
}

class D3D9UserShaderSetupTest : public D3D9BatchTest {
 protected:
  void SetUp() override {
    D3D9BatchTest::SetUp();
    // Started with shaders, so the user-shader declarations exist.
    StartBatch(true);
  }
};

TEST_F(D3D9UserShaderSetupTest, TheDeclarationIndexPicksTheUserShaderDeclarations) {
  struct Case {
    int index, slot;
  };
  // Declaration index 0 picks fixed slot 10, index 1 picks slot 11, and -1 picks slot 4.
  for (const Case c : {Case{0, 10}, Case{1, 11}, Case{-1, 4}}) {
    SCOPED_TRACE(c.index);
    Graphics_D3D9_SetupUserShaderDrawState(0, c.index, 1, 1);
    ASSERT_NE(D3D9VertexDeclarations.fixed[c.slot], nullptr);
    EXPECT_EQ(D3D9RenderState.vertexDeclaration, D3D9VertexDeclarations.fixed[c.slot]);
    IDirect3DVertexDeclaration9* bound = nullptr;
    ASSERT_EQ(D3D9Interfaces.device->GetVertexDeclaration(&bound), D3D_OK);
    EXPECT_EQ(bound, D3D9VertexDeclarations.fixed[c.slot]);
    // GetVertexDeclaration adds a reference to what it returns, so that reference is released
    // here.
    if (bound != nullptr) bound->Release();
  }
}

TEST_F(D3D9VertexBatchTest, NoDeviceAnswersMinusOne) {
  // Once the device is gone, each entry point answers -1 without touching the batch or the render
  // state.
  Graphics_D3D9_ShutDown();
  EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawState_BindTexture(nullptr), -1);
  EXPECT_EQ(Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, 0), -1);
  EXPECT_EQ(Graphics_D3D9_ResendStateAfterReset(), -1);
}

}  // namespace
