// The render-state cache on the stand-in's call log: what each setter sends,
// when it draws the pending batch first, and the shader registers it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Direct3D9/D3D9EntryPoints.h"
#include "Direct3D9/D3D9RenderState.h"
#include "tests/library/Direct3D9/D3D9BackendFixture.h"

namespace {

using namespace platform;
using d3d9_test::D3D9BackendTest;

// Counts calls to the flush hook the fixture installs, so each test can see when a setter drew the
// pending batch before changing state.
int gFlushes = 0;
int CountFlush(int) {
  ++gFlushes;
  return 0;
}

// Each test starts on a running backend with the counting flush hook, an identity view matrix and
// an empty device call log.
class D3D9RenderStateTest : public D3D9BackendTest {
 protected:
  void SetUp() override {
    D3D9BackendTest::SetUp();
    StartBackend();
    GraphicsBackendKind = 1;
    D3D9Backend.Graphics_D3D9_FlushVertexBatch = &CountFlush;
    // With an identity view, light positions and directions reach their registers unchanged, as
    // the register table expects.
    for (int i = 0; i < 4; ++i) GraphicsDrawState.viewF.m[i][i] = 1.0f;
    gFlushes = 0;
    // Drops the calls made while the backend started, so each test sees only its own.
    DeviceCalls("");
  }
  void TearDown() override {
    D3D9Backend.Graphics_D3D9_FlushVertexBatch = nullptr;
    GraphicsBackendKind = 0;
    D3D9BackendTest::TearDown();
  }
  static std::string RenderState(D3DRENDERSTATETYPE state, DWORD value) {
    return "SetRenderState " + std::to_string(state) + " " + std::to_string(value);
  }
  // The fixed light values reappear in the register table: diffuse in c16, position in c14, and
  // range 10 as 100 in c19.
  static D3DLIGHT9 Light(D3DLIGHTTYPE type) {
    D3DLIGHT9 light{};
    light.Type = type;
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    light.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    light.Position = {1.0f, 2.0f, 3.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    light.Range = 10.0f;
    light.Attenuation2 = 0.5f;
    light.Theta = 1.0f;
    light.Phi = 2.0f;
    return light;
  }
};

// Modes 1 and 2 map to counter-clockwise and clockwise, 0 to none, and the unknown 5 to
// counter-clockwise; each change sends one SetRenderState after one flush.
TEST_F(D3D9RenderStateTest, CullModesMapToTheDeviceCodesAndRepeatsSendNothing) {
  struct Case {
    int mode;
    DWORD sent;
  };
  for (Case c : {Case{1, D3DCULL_CCW}, Case{2, D3DCULL_CW}, Case{0, D3DCULL_NONE}, Case{5, D3DCULL_CCW}}) {
    gFlushes = 0;
    EXPECT_EQ(Graphics_D3D9_RenderState_SetCulling(c.mode), 0);
    EXPECT_EQ(DeviceCalls("SetRenderState"), std::vector<std::string>{RenderState(D3DRS_CULLMODE, c.sent)});
    EXPECT_EQ(gFlushes, 1) << c.mode;
  }
  gFlushes = 0;
  EXPECT_EQ(Graphics_D3D9_RenderState_SetCulling(5), 0);
  // 5 is already cached as counter-clockwise, so the repeat sends nothing.
  EXPECT_EQ(DeviceCalls("SetRenderState"), std::vector<std::string>{});
  // Forced: sent again without drawing the batch.
  D3D9RenderState.force = 1;
  Graphics_D3D9_RenderState_SetCulling(5);
  D3D9RenderState.force = 0;
  EXPECT_EQ(DeviceCalls("SetRenderState"), std::vector<std::string>{RenderState(D3DRS_CULLMODE, D3DCULL_CCW)});
  EXPECT_EQ(gFlushes, 0);
}

TEST_F(D3D9RenderStateTest, AnUnknownDrawModeFlushesAndKeepsTheOldMode) {
  ASSERT_EQ(Graphics_D3D9_RenderState_SetDrawMode(2), 0);
  const std::vector<std::string> calls = DeviceCalls("SetSamplerState");
  // Calls[1] is sampler 0, state 6 (minification filter), value 3 (anisotropic).
  ASSERT_EQ(calls.size(), 48u);
  EXPECT_EQ(calls[1], "SetSamplerState 0 6 3");  // anisotropic minification
  gFlushes = 0;
  // An unknown mode still flushes once, answers -1, keeps mode 2 in the cache and sends no sampler
  // state.
  EXPECT_EQ(Graphics_D3D9_RenderState_SetDrawMode(7), -1);
  EXPECT_EQ(gFlushes, 1);
  EXPECT_EQ(D3D9RenderState.drawMode, 2);
  EXPECT_EQ(DeviceCalls("SetSamplerState"), std::vector<std::string>{});
}

TEST_F(D3D9RenderStateTest, AnisotropyIsClampedToOneAndTheDeviceMaximum) {
  D3D9DeviceCaps.caps.MaxAnisotropy = 8;
  // Sampler -1 reaches four samplers, and the value 0 is raised to 1 in state 10, the maximum
  // anisotropy.
  Graphics_D3D9_RenderState_SetAnisotropy(0, -1);
  std::vector<std::string> calls = DeviceCalls("SetSamplerState");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], "SetSamplerState 0 10 1");
  // 99 is lowered to the card's maximum of 8 and sent for sampler 3 alone.
  Graphics_D3D9_RenderState_SetAnisotropy(99, 3);
  EXPECT_EQ(DeviceCalls("SetSamplerState"), std::vector<std::string>{"SetSamplerState 3 10 8"});
  EXPECT_EQ(D3D9RenderState.anisotropyAll, -1);
}

TEST_F(D3D9RenderStateTest, AViewportDifferingOnlyInZIsNotSentAndARefusalAnswersMinusOne) {
  D3DVIEWPORT9 viewport{0, 0, 64, 48, 0.0f, 1.0f};
  ASSERT_EQ(Graphics_D3D9_RenderState_SetViewport(&viewport), 0);
  viewport.MaxZ = 0.5f;
  // Only MaxZ differs, so nothing is sent and the cache keeps MaxZ 1.
  EXPECT_EQ(Graphics_D3D9_RenderState_SetViewport(&viewport), 0);
  EXPECT_EQ(DeviceCalls("SetViewport"), std::vector<std::string>{"SetViewport 0 0 64 48"});
  EXPECT_EQ(D3D9RenderState.viewport.MaxZ, 1.0f);

  ClearLoggedTexts();
  const D3DVIEWPORT9 empty{0, 0, 0, 0, 0.0f, 1.0f};
  // The device refuses an empty viewport; the setter logs the code in hex, answers -1 and keeps
  // the old 64-wide viewport.
  EXPECT_EQ(Graphics_D3D9_RenderState_SetViewport(&empty), -1);
  EXPECT_EQ(LoggedTexts(),
            std::vector<std::string>{"ビューポートのセットに失敗しました ErrorCode 8876086c\n"});
  EXPECT_EQ(D3D9RenderState.viewport.Width, 64u);
}

// Binding what a slot already holds sends nothing and draws nothing; a new
// surface is flushed for and sent, and in slot 0 brings its viewport along.
TEST_F(D3D9RenderStateTest, RenderTargetsAreComparedBeforeTheyAreSent) {
  IDirect3DSurface9* target = nullptr;
  // The 32 by 16 size shows up in the viewport sent when this target is bound to slot 0.
  ASSERT_EQ(D3D9Dev_CreateRenderTarget(32, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* const screen = D3D9Globals.backBuffer;
  // Fills all eight slots first, then clears the flush count, the log and settingsChanged, so the
  // rebinds below can be seen to send nothing.
  Graphics_D3D9_RenderState_BindRenderTarget(screen, 0);
  for (int index = 1; index < 8; ++index) Graphics_D3D9_RenderState_BindRenderTarget(nullptr, index);
  gFlushes = 0;
  DeviceCalls("");
  D3D9RenderState.settingsChanged = 0;
  EXPECT_EQ(Graphics_D3D9_RenderState_BindRenderTarget(screen, 0), 0);
  for (int index = 1; index < 8; ++index) EXPECT_EQ(Graphics_D3D9_RenderState_BindRenderTarget(nullptr, index), 0);
  EXPECT_EQ(DeviceCalls("SetRenderTarget").size(), 0u);
  EXPECT_EQ(DeviceCalls("SetViewport").size(), 0u);
  EXPECT_EQ(gFlushes, 0);
  EXPECT_EQ(D3D9RenderState.settingsChanged, 0);

  EXPECT_EQ(Graphics_D3D9_RenderState_BindRenderTarget(target, 1), 0);
  // The second bind matches the slot, so the pair gives one call and one flush.
  EXPECT_EQ(Graphics_D3D9_RenderState_BindRenderTarget(target, 1), 0);
  EXPECT_EQ(DeviceCalls("SetRenderTarget").size(), 1u);
  EXPECT_EQ(gFlushes, 1);
  EXPECT_EQ(D3D9RenderState.settingsChanged, 1);
  EXPECT_EQ(Graphics_D3D9_RenderState_BindRenderTarget(target, 0), 0);
  EXPECT_EQ(DeviceCalls("SetViewport"), std::vector<std::string>{"SetViewport 0 0 32 16"});
  // Forced: sent again without drawing the batch.
  gFlushes = 0;
  D3D9RenderState.force = 1;
  EXPECT_EQ(Graphics_D3D9_RenderState_BindRenderTarget(target, 1), 0);
  D3D9RenderState.force = 0;
  EXPECT_EQ(DeviceCalls("SetRenderTarget").size(), 1u);
  EXPECT_EQ(gFlushes, 0);
  // Slots run 0 to 7, so slot 8 answers -1.
  EXPECT_EQ(Graphics_D3D9_RenderState_BindRenderTarget(target, 8), -1);

  // The screen and an empty slot 1 go back before the target is released, so the cache no longer
  // holds it.
  EXPECT_EQ(Graphics_D3D9_RenderState_BindRenderTarget(screen, 0), 0);
  EXPECT_EQ(Graphics_D3D9_RenderState_BindRenderTarget(nullptr, 1), 0);
  target->Release();
}

TEST_F(D3D9RenderStateTest, SettersAnswerWithoutADeviceAsTheirRowSays) {
  Graphics_D3D9_EndBackend();
  gFlushes = 0;
  // Without a device, culling and light enable still answer 0 but leave the cache untouched, the
  // other setters answer -1, and none of them flushes.
  EXPECT_EQ(Graphics_D3D9_RenderState_SetCulling(1), 0);
  EXPECT_EQ(Graphics_D3D9_RenderState_SetDepthBias(1), -1);
  EXPECT_EQ(Graphics_D3D9_RenderState_SetDrawMode(1), -1);
  EXPECT_EQ(Graphics_D3D9_RenderState_SetBaseState(), -1);
  EXPECT_EQ(Graphics_D3D9_RenderState_SetLightEnable(0, 1), 0);
  EXPECT_EQ(D3D9RenderState.cullMode, 0);
  EXPECT_EQ(D3D9RenderState.lightEnabled[0], 0);
  EXPECT_EQ(gFlushes, 0);
}

TEST_F(D3D9RenderStateTest, DisablingTheOnlyLightLeavesTheHighestAtZero) {
  const D3DLIGHT9 light = Light(D3DLIGHT_POINT);
  Graphics_D3D9_RenderState_SetLightState(5, &light);
  Graphics_D3D9_RenderState_SetLightEnable(5, 1);
  EXPECT_EQ(D3D9RenderState.highestLight, 5);
  Graphics_D3D9_RenderState_SetLightEnable(5, 0);
  EXPECT_EQ(D3D9RenderState.highestLight, 0);
  EXPECT_EQ(DeviceCalls("LightEnable"), (std::vector<std::string>{"LightEnable 5 1", "LightEnable 5 0"}));
}

// The draw state's extra material words go out after the power, and a change
// of them alone is a change of the material.
TEST_F(D3D9RenderStateTest, TheExtraMaterialWordsAreComparedAndSentAfterThePower) {
  // The power and the first three extra words share vertex c13 and pixel c4; the fourth word is
  // not sent there but is kept in the cache and compared.
  D3DMATERIAL9 material{};
  material.Power = 8.0f;
  const float words[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  std::memcpy(GraphicsDrawState.materialExtra, words, sizeof words);
  ASSERT_EQ(Graphics_D3D9_RenderState_ApplyMaterial(&material), 0);
  EXPECT_EQ(VertexFloat(13), (std::vector<float>{8.0f, 1.5f, 2.5f, 3.5f}));
  EXPECT_EQ(PixelFloat(4), (std::vector<float>{8.0f, 1.5f, 2.5f, 3.5f}));
  EXPECT_EQ(std::memcmp(D3D9RenderState.materialExtra, words, sizeof words), 0);
  EXPECT_EQ(DeviceCalls("SetMaterial").size(), 1u);
  EXPECT_EQ(gFlushes, 1);

  // Unchanged: nothing. The fourth word alone: flushed and sent again.
  ASSERT_EQ(Graphics_D3D9_RenderState_ApplyMaterial(&material), 0);
  EXPECT_TRUE(DeviceCalls("SetMaterial").empty());
  EXPECT_EQ(gFlushes, 1);
  const float fourth = 9.0f;
  std::memcpy(&GraphicsDrawState.materialExtra[3], &fourth, sizeof fourth);
  ASSERT_EQ(Graphics_D3D9_RenderState_ApplyMaterial(&material), 0);
  EXPECT_EQ(DeviceCalls("SetMaterial").size(), 1u);
  EXPECT_EQ(gFlushes, 2);
  EXPECT_EQ(D3D9RenderState.materialExtra[3], GraphicsDrawState.materialExtra[3]);
}

TEST_F(D3D9RenderStateTest, LightsMaterialAndFogReachTheirRegisters) {
  D3DMATERIAL9 material{};
  material.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
  material.Ambient = {0.5f, 0.5f, 1.0f, 1.0f};
  material.Emissive = {0.25f, 0.0f, 0.0f, 0.0f};
  material.Power = 8.0f;
  ASSERT_EQ(Graphics_D3D9_RenderState_ApplyMaterial(&material), 0);
  // The material's flush and the ambient's make two.
  Graphics_D3D9_RenderState_SetAmbient(0xFF808080u);  // always flushes
  EXPECT_EQ(gFlushes, 2);

  D3DLIGHT9 spot = Light(D3DLIGHT_SPOT);
  Graphics_D3D9_RenderState_SetLightState(0, &spot);
  Graphics_D3D9_RenderState_SetLightEnable(0, 1);
  // Light 4 gets a spot cone with theta equal to phi and stays disabled, so it reaches only the
  // pixel registers.
  spot.Phi = spot.Theta;
  Graphics_D3D9_RenderState_SetLightState(4, &spot);

  // The ambient 0xFF808080 gives 128/255 per channel; global ambient is that times the material
  // ambient (0.5, 0.5, 1) plus the emissive (0.25, 0, 0), and c18 is the light ambient 0.5 times
  // the material ambient.
  const float half = 128.0f / 255.0f;
  struct Register {
    bool pixel;
    int reg;
    std::vector<float> expected;
  };
  const std::vector<Register> table = {
      {false, 11, {0.1f, 0.2f, 0.3f, 0.4f}},  // material diffuse
      {true, 2, {0.1f, 0.2f, 0.3f, 0.4f}},
      {false, 13, {8.0f, 0.0f, 0.0f, 0.0f}},  // power and the extra words
      {false, 1, {half * 0.5f + 0.25f, half * 0.5f, half, 1.0f}},  // global ambient
      {false, 14, {1.0f, 2.0f, 3.0f, 1.0f}},  // position (identity view)
      {false, 15, {0.0f, 0.0f, 1.0f, 0.0f}},
      {false, 16, {1.0f, 0.5f, 0.25f, 1.0f}},
      {false, 18, {0.25f, 0.25f, 0.5f, 1.0f}},  // light x material ambient
      {false, 19, {100.0f, 0.0f, 0.0f, 0.0f}},
      {true, 9, {1.0f, 0.5f, 0.25f, 1.0f}},
      {true, 11, {0.25f, 0.25f, 0.5f, 1.0f}},
      {true, 32, {1.0f, 2.0f, 3.0f, 1.0f}},
      {true, 60, {1.0f, 2.0f, 3.0f, 1.0f}},  // light 4: pixel only
  };
  for (const Register& r : table) {
    EXPECT_EQ(r.pixel ? PixelFloat(r.reg) : VertexFloat(r.reg), r.expected) << r.pixel << " c" << r.reg;
  }
  // For theta 1 and phi 2 the terms are cos(phi/2) = cos(1) and 1 / (cos(theta/2) - cos(phi/2)).
  const std::vector<float> spotTerms = VertexFloat(20);
  EXPECT_FLOAT_EQ(spotTerms[1], std::cos(1.0f));
  EXPECT_FLOAT_EQ(spotTerms[2], 1.0f / (std::cos(0.5f) - std::cos(1.0f)));
  // Pixel lights take seven registers each from c32, so light 4 starts at c60; with theta equal to
  // phi the divisor is zero and 100000 is stored instead.
  EXPECT_EQ(PixelFloat(32 + 7 * 4 + 6)[2], 100000.0f);  // theta = phi
  BOOL flags[3] = {};
  // Light 0's three flags sit in vertex boolean registers 4 to 6.
  D3D9Interfaces.device->GetVertexShaderConstantB(4, flags, 3);
  EXPECT_EQ(flags[0], TRUE);  // enabled, point or spot, spot
  EXPECT_EQ(flags[1], TRUE);
  EXPECT_EQ(flags[2], TRUE);
  EXPECT_EQ(DeviceCalls("SetLight"), (std::vector<std::string>{"SetLight 0", "SetLight 4"}));

  // Fog: flushed even when forced; start, end and density in vertex c10.
  D3D9RenderState.force = 1;
  gFlushes = 0;
  Graphics_D3D9_RenderState_SetFogStartEnd(10.0f, 30.0f);
  Graphics_D3D9_RenderState_SetFogDensity(0.5f);
  Graphics_D3D9_RenderState_SetFogColor(0x00FF8000u);
  D3D9RenderState.force = 0;
  EXPECT_EQ(gFlushes, 3);
  // From start 10 and end 30: end / (end - start) = 1.5, -1 / (end - start) = -0.05, then density
  // 0.5 and e.
  EXPECT_EQ(VertexFloat(10), (std::vector<float>{1.5f, -0.05f, 0.5f, 2.7182817f}));
  // 0x00FF8000 gives red 1, green 128/255, blue 0, and w is 1 though the colour's alpha is 0.
  EXPECT_EQ(PixelFloat(8), (std::vector<float>{1.0f, 128.0f / 255.0f, 0.0f, 1.0f}));
}

TEST_F(D3D9RenderStateTest, TheFogSettingIsPassedOnOnlyWhenTheDeviceDiffers) {
  const int saved = GraphicsDrawState.fogEnabled;
  for (int setting : {1, 1, 0}) {
    GraphicsDrawState.fogEnabled = setting;
    gFlushes = 0;
    // Read before the call, since the call updates the cache this is compared against.
    const bool differs = D3D9RenderState.fogEnable != setting;
    EXPECT_EQ(Graphics_D3D9_ApplyFogEnableSetting(), 0);
    EXPECT_EQ(D3D9RenderState.fogEnable, setting);
    const std::vector<std::string> sent = DeviceCalls("SetRenderState");
    EXPECT_EQ(sent, differs ? std::vector<std::string>{RenderState(D3DRS_FOGENABLE, setting)}
                            : std::vector<std::string>{})
        << setting;
    EXPECT_EQ(gFlushes, differs ? 1 : 0);
  }
  GraphicsDrawState.fogEnabled = saved;
}

TEST_F(D3D9RenderStateTest, ApplyAllResendsTheCacheAndTheConstantSetWhole) {
  Graphics_D3D9_RenderState_SetCulling(2);
  Graphics_D3D9_RenderState_SetZFunc(4);
  DeviceCalls("");
  ClearRecordedCalls();
  gFlushes = 0;
  // ApplyAll resends the cached states, writes whole constant ranges (256 vertex floats, 224 pixel
  // floats, 16 pixel booleans), and clears force when done.
  ASSERT_EQ(Graphics_D3D9_RenderState_ApplyAll(), 0);
  EXPECT_EQ(D3D9RenderState.force, 0);
  const std::vector<std::string> states = DeviceCalls("");
  auto has = [&](const std::string& text) {
    return std::find(states.begin(), states.end(), text) != states.end();
  };
  EXPECT_TRUE(has(RenderState(D3DRS_CULLMODE, D3DCULL_CW)));
  EXPECT_TRUE(has(RenderState(D3DRS_ZFUNC, 4)));
  EXPECT_TRUE(has("SetVertexShaderConstantF 0 256"));
  EXPECT_TRUE(has("SetPixelShaderConstantF 0 224"));
  EXPECT_TRUE(has("SetPixelShaderConstantB 0 16"));
  // The fog-enable setter and the all-sampler anisotropy (re-sent whenever
  // the blend application changes the stage count) draw even when forced.
  EXPECT_EQ(gFlushes, 3);
  // The blend application runs twice, forced: once per shader choice.
  EXPECT_EQ(std::count(states.begin(), states.end(), RenderState(D3DRS_ALPHABLENDENABLE, 0)), 2);
}

TEST_F(D3D9RenderStateTest, DeclarationsBindByKindVariantAndSets) {
  ASSERT_EQ(Graphics_D3D9_RenderState_BindVertexDecl(1, 2, 3), 0);
  // Model declarations are indexed kind * 27 + variant * 9 + sets, so (1, 2, 3) picks entry 48.
  EXPECT_EQ(D3D9RenderState.vertexDeclaration, D3D9VertexDeclarations.model[1 * 27 + 2 * 9 + 3]);
  // Kind 2 has no declaration and answers -1.
  EXPECT_EQ(Graphics_D3D9_RenderState_BindVertexDecl(2, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_RenderState_ClearVertexShader(0), 0);
  EXPECT_EQ(D3D9RenderState.vertexDeclaration, nullptr);
  DeviceCalls("");
  // With no declaration bound, the second clear sends nothing.
  EXPECT_EQ(Graphics_D3D9_RenderState_ClearVertexShader(0), 0);  // nothing bound: nothing sent
  EXPECT_EQ(DeviceCalls(""), std::vector<std::string>{});
}

}  // namespace
