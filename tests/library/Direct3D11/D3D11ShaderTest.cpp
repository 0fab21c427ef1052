// The Direct3D 11 shaders on the stand-in device: the expanded packages,
// the base sets and layouts, the standard 2D and fixed-function 3D choice,
// and the maximum-brightness volume.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/ShaderHandles.h"
#include "Handle.h"
#include "Memory.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"

using namespace platform;
using d3d11_test::D3D11BackendTest;

namespace {

class D3D11ShaderTest : public D3D11BackendTest {
 protected:
  // The built-in constant buffers are made up front because the 2D setup writes the pixel base
  // constants that one test reads.
  void SetUp() override {
    D3D11BackendTest::SetUp();
    ASSERT_EQ(BringUpDevice(), 0);
    ASSERT_EQ(Graphics_D3D11_CreateBuiltinConstantBuffers(), 0);
    ClearLoggedTexts();
  }

  void TearDown() override {
    // Start-up sets ShaderAvailable to 1, so it is put back for the next test.
    ShaderAvailable = 0;
    D3D11BackendTest::TearDown();
  }

  static void MakeShadersAndLayouts() {
    ASSERT_EQ(Graphics_D3D11_BuiltinShaders_Create(), 0);
    ASSERT_EQ(Graphics_D3D11_VertexKindLayouts_Create(), 0);
  }

  // The base package entry the bound pixel shader was made from, or -1.
  static int BoundBaseEntry() {
    // Maps the bound pixel shader back to its base package entry. The 14 untextured shaders are
    // entries 8 to 21 and the 224 textured ones are entries 22 to 245, so textured[3] gives 25.
    const ID3D11PixelShader* bound = D3D11State.pixelShader;
    for (int i = 0; i < 14; ++i) {
      if (bound == D3D11Shaders.untextured[i]) return 8 + i;
    }
    for (int i = 0; i < 224; ++i) {
      if (bound == D3D11Shaders.textured[i]) return 22 + i;
    }
    return -1;
  }

  // A fresh shader handle type with one handle; -1 when either fails.
  static int UserShaderHandle() {
    const GraphicsHandleTypeInfo info = Graphics_Shader_GetHandleTypeInfo(HandleTypeShader);
    if (RegisterHandleType(HandleTypeShader, info.dataSize, 16, info.initRoutine, nullptr, nullptr,
                           u"Shader") != 0) {
      return -1;
    }
    // Registering the type and allocating one handle give the user shader tests a handle that
    // Graphics_D3D11_CreateShader accepts.
    return AllocHandle(HandleTypeShader, 0, -1);
  }

  static ID3D11ShaderResourceView* MakeView(ID3D11Texture2D** texture) {
    // A 4 x 4 RGBA texture with a resource view. The caller releases both with the counted release
    // calls.
    D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    EXPECT_EQ(D3D11Dev_CreateTexture2D(&desc, nullptr, texture), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(D3D11Dev_CreateShaderResourceView(*texture, nullptr, &view), S_OK);
    return view;
  }
};

TEST_F(D3D11ShaderTest, StartUpMakesTheBaseSetsAndLayoutsWithTheirLines) {
  MakeShadersAndLayouts();
  EXPECT_EQ(LoggedText(), "シェーダーコード関係の初期化.... 成功\n各種 ID3D11InputLayout の作成.... 成功\n");
  EXPECT_EQ(ShaderAvailable, 1);
  // 10 vertex shaders, 14 + 224 + 2 + 8 + 1 = 249 pixel shaders and 10 input layouts. Base entry
  // 258 holds expanded code.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountVertexShader], 10);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountPixelShader], 14 + 224 + 2 + 8 + 1);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountInputLayout], 10);
  EXPECT_EQ(D3D11ShaderPackages.base[258].size > 0, true);
  // Made again: the old objects go first.
  MakeShadersAndLayouts();
  // Still 249 after making them again, so the earlier shaders were released rather than added to.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountPixelShader], 249);

  // A set whose first shader cannot be made fails the start-up.
  Graphics_D3D11_BuiltinShaders_Release();
  ClearLoggedTexts();
  // When the first vertex shader of a set fails, start-up returns -1. The log names shader No.0
  // after the opening text, and ShaderAvailable stays 0.
  AddD3DFault("ID3D11Device::CreateVertexShader", 1, E_FAIL);
  EXPECT_EQ(Graphics_D3D11_BuiltinShaders_Create(), -1);
  EXPECT_EQ(LoggedText(),
            "シェーダーコード関係の初期化.... "
            "標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.0 の作成に失敗しました\n");
  EXPECT_EQ(ShaderAvailable, 0);
}

TEST_F(D3D11ShaderTest, BgraVertexColoursSwitchTheColourElementsForGood) {
  // With BGRA vertex colours, layout 2's colour elements 1 and 2 switch to B8G8R8A8 while its
  // texture coordinate stays R32G32.
  GraphicsCaps.vertexColorArgb = 1;
  MakeShadersAndLayouts();
  EXPECT_EQ(D3D11VertexKindLayouts[2].elements[1].Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(D3D11VertexKindLayouts[2].elements[2].Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(D3D11VertexKindLayouts[2].elements[3].Format, DXGI_FORMAT_R32G32_FLOAT);
  // The flag is cleared and the layouts remade, yet layout 6 keeps its BGRA colour. The switch
  // stays in the table itself.
  GraphicsCaps.vertexColorArgb = 0;
  MakeShadersAndLayouts();
  EXPECT_EQ(D3D11VertexKindLayouts[6].elements[5].Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  // The test puts every BGRA colour back to R8G8B8A8 by hand, since remaking the layouts does not
  // undo it.
  for (D3D11VertexKindLayout& layout : D3D11VertexKindLayouts) {
    for (D3D11_INPUT_ELEMENT_DESC& element : layout.elements) {
      if (element.Format == DXGI_FORMAT_B8G8R8A8_UNORM) element.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    }
  }
}

// One row of the 2D choice: the draw settings first, then the expected results. entry is what
// BoundBaseEntry returns. textureMode is 0 without a texture, 1 with one and 2 with a blend
// texture.
struct DrawCase {
  const char* name;
  int blendMode;
  bool texture;
  bool blendTexture;
  int useAlphaChannel;
  int useAlphaTest;
  int alphaTestMode;
  int alphaTestReference;
  int targetHasAlpha;
  int blendGraphKind;
  int borderParameter;
  int borderRange;
  // Expected.
  int entry;
  int blendKey;
  int alphaFunction;
  int alphaReference;
  int textureMode;
  int suppress;
};

TEST_F(D3D11ShaderTest, TheStandard2DChoiceBindsTheEntryOfItsSettings) {
  MakeShadersAndLayouts();
  ID3D11Texture2D* texture = nullptr;
  ID3D11Texture2D* blend = nullptr;
  ID3D11ShaderResourceView* textureView = MakeView(&texture);
  ID3D11ShaderResourceView* blendView = MakeView(&blend);
  // With mode -1 the alpha function is 5. Textured entries sit from 22 with no blend texture, with
  // blend graph kind 0 from 22 + 56, kind 1 from 22 + 112 and kind 2 from 22 + 168. "test on a
  // texture" gives 22 + 3 = 25 and "explicit test" gives 8 + 7 = 15.
  const DrawCase cases[] = {
      {"plain untextured", 0, false, false, 0, 0, -1, 0, 0, 0, 0, 0, 8, 0, 5, -1, 0, 0},
      {"subtract uses row 16", 3, false, false, 0, 0, -1, 0, 0, 0, 0, 0, 8, 16, 5, -1, 0, 0},
      {"alpha target", 0, false, false, 0, 0, -1, 0, 1, 0, 0, 0, 8, 14, 5, -1, 0, 0},
      {"explicit test", 12, false, false, 0, 0, 7, 100, 0, 0, 0, 0, 15, 12, 7, 100, 0, 0},
      {"alpha channel blends", 0, true, false, 1, 0, -1, 0, 0, 0, 0, 0, 22, 1, 5, 0, 1, 0},
      {"colour key test", 0, true, false, 0, 1, -1, 0, 0, 0, 0, 0, 22, 0, 5, 16, 1, 0},
      {"inverted plain alpha", 10, true, false, 0, 0, -1, 0, 0, 0, 0, 0, 40, 10, 5, 0, 1, 0},
      {"test on a texture", 0, true, false, 0, 0, 6, 9, 0, 0, 0, 0, 25, 0, 6, 9, 1, 0},
      {"graph kind 0", 0, true, true, 0, 0, -1, 0, 0, 0, 0, 0, 22 + 56 + 2, 0, 5, -1, 2, 0},
      {"border 255 hides", 0, true, true, 0, 0, -1, 0, 0, 1, 255, 0, 22 + 112 + 3, 0, 7, 255, 2, 1},
      {"border 0 with alpha", 5, true, true, 1, 0, -1, 0, 0, 1, 0, 1, 22 + 112 + 1, 0, 7, 1, 2, 0},
      {"wipe", 0, true, true, 0, 0, -1, 0, 0, 1, 128, 200, 22 + 112 + 2, 1, 5, -1, 2, 0},
      {"graph kind 2 blends", 1, true, true, 0, 0, -1, 0, 0, 2, 0, 0, 22 + 168 + 2, 1, 5, 0, 2, 0},
  };
  for (const DrawCase& c : cases) {
    D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
    settings.blendMode = c.blendMode;
    settings.texture = c.texture ? texture : nullptr;
    settings.textureView = c.texture ? textureView : nullptr;
    settings.blendTexture = c.blendTexture ? blend : nullptr;
    settings.blendTextureView = c.blendTexture ? blendView : nullptr;
    settings.useAlphaChannel = c.useAlphaChannel;
    settings.useAlphaTest = c.useAlphaTest;
    settings.alphaTestMode = c.alphaTestMode;
    settings.alphaTestReference = c.alphaTestReference;
    settings.targetHasAlpha = c.targetHasAlpha;
    settings.blendGraphKind = c.blendGraphKind;
    settings.borderParameter = c.borderParameter;
    settings.borderRange = c.borderRange;
    // setupPending forces a fresh setup for each row and is expected back at 0 afterwards.
    // suppressDrawing is reset so only the border-255 row sets it.
    settings.setupPending = 1;
    D3D11Batch.suppressDrawing = 0;
    ASSERT_EQ(Graphics_D3D11_SetupStandard2DDraw(), 0) << c.name;
    EXPECT_EQ(BoundBaseEntry(), c.entry) << c.name;
    EXPECT_EQ(D3D11State.pixelShaderStandard, 1) << c.name;
    EXPECT_EQ(D3D11State.blendMode, c.blendKey) << c.name;
    EXPECT_EQ(D3D11State.alphaTestFunction, c.alphaFunction) << c.name;
    EXPECT_EQ(D3D11State.alphaTestReference, c.alphaReference) << c.name;
    EXPECT_EQ(D3D11Batch.textureMode, c.textureMode) << c.name;
    EXPECT_EQ(D3D11Batch.suppressDrawing, c.suppress) << c.name;
    EXPECT_EQ(settings.setupPending, 0) << c.name;
    EXPECT_EQ(D3D11State.textureViews[0], c.texture ? textureView : nullptr) << c.name;
  }
  // The wipe's factor colour: range above 128, parameter 128: t = 255.
  const float* factor = static_cast<const float*>(D3D11Constants.pixelBase->data);
  EXPECT_EQ(factor[2], 1.0f);
  EXPECT_EQ(factor[3], -1.0f / 255.0f);
  D3D11DrawSettings2D.blendGraphKind = 1;
  D3D11DrawSettings2D.borderRange = 64;
  D3D11DrawSettings2D.borderParameter = 0;  // t = 1280: (256 x 64 / 256) / 255
  Graphics_D3D11_SetupStandard2DDraw();
  EXPECT_EQ(factor[2], 4.0f);
  EXPECT_EQ(factor[3], 64.0f / 255.0f);
  // The settings are reset and both texture slots unbound before the views and textures are
  // released, so nothing bound still refers to them.
  D3D11DrawSettings2D = D3D11DrawSettings2DRecord{};
  ID3D11ShaderResourceView* none[2] = {};
  Graphics_D3D11_RenderState_BindTextureViews(0, 2, none);
  D3D11SRV_ReleaseCounted(textureView);
  D3D11SRV_ReleaseCounted(blendView);
  D3D11Texture2D_ReleaseCounted(texture);
  D3D11Texture2D_ReleaseCounted(blend);
}

TEST_F(D3D11ShaderTest, FiveLightsChoosePerPixelShadersAndThreePerVertex) {
  MakeShadersAndLayouts();
  D3D11State.lightingEnable = 1;
  D3D11LightRecord light{};
  light.type = 3;
  for (int slot = 0; slot < 5; ++slot) {
    ASSERT_EQ(Graphics_D3D11_RenderState_SetLight(slot, &light), 0);
    ASSERT_EQ(Graphics_D3D11_RenderState_SetLightEnable(slot, 1), 0);
  }
  // Setup returns 1. Five enabled type-3 lights take the per-pixel shaders, and the vertex shader
  // counts as non-standard.
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  // Types 3,3,3,3,3,0 come fourth from the end of the 84 ordered sequences.
  EXPECT_EQ(D3D11LightCombinations.sixLights[3 * 1024 + 3 * 256 + 3 * 64 + 3 * 16 + 3 * 4], 80);
  EXPECT_EQ(D3D11LightCombinations.sixLights[4095], 83);
  // The per-pixel pixel shader index is (80 * 7 + 0) * 2 = 1120.
  const int perPixel = ((80 * 7) + 0) * 2;
  EXPECT_EQ(D3D11State.pixelShader, D3D11Shaders.perPixelPixel[perPixel]);
  EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.perPixelVertex[0]);
  EXPECT_EQ(D3D11State.vertexShaderStandard, 0);

  // With lights 3 and 4 off, three type-3 lights remain: 3*16 + 3*4 + 3 = 63 maps to 19, which
  // picks the per-vertex vertex shader. Class 9 gives the pixel shader index 9 * 7 * 2 = 126.
  Graphics_D3D11_RenderState_SetLightEnable(3, 0);
  Graphics_D3D11_RenderState_SetLightEnable(4, 0);
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  EXPECT_EQ(D3D11LightCombinations.threeLights[63], 19);
  EXPECT_EQ(D3D11LightCombinations.lightClasses[26], 9);
  EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.perVertexVertex[19]);
  EXPECT_EQ(D3D11State.pixelShader, D3D11Shaders.perVertexPixel[9 * 7 * 2]);

  // Unlit with fog mode 2; drawing into a shadow map.
  D3D11State.lightingEnable = 0;
  D3D11State.fogEnable = 1;
  D3D11State.fogMode = 2;
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.noLightingVertex[2]);
  GraphicsDrawState.shadowMapDrawing = 1;
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.shadowMapVertex[0]);
  GraphicsDrawState.shadowMapDrawing = 0;
}

TEST_F(D3D11ShaderTest, The3DPackageExpandsOnceWhenTwoThreadsAskAtOnce) {
  // The package is freed first so both threads find it unexpanded. Each thread gets 1, so the sum
  // is 2, and a single block is made.
  Graphics_D3D11_ShaderPackages_Free3D();
  std::atomic<int> results{0};
  std::thread first([&] { results += Graphics_D3D11_Shader3D_SetupPackage(); });
  std::thread second([&] { results += Graphics_D3D11_Shader3D_SetupPackage(); });
  first.join();
  second.join();
  EXPECT_EQ(results.load(), 2);
  void* block = D3D11ShaderPackages.shader3DBlock;
  ASSERT_NE(block, nullptr);
  // A later call returns 1 and keeps the same block. Freeing clears the done flag, and the next
  // setup expands again.
  EXPECT_EQ(Graphics_D3D11_Shader3D_SetupPackage(), 1);
  EXPECT_EQ(D3D11ShaderPackages.shader3DBlock, block);
  EXPECT_EQ(D3D11ShaderPackages.shader3D[2821].size > 0, true);
  EXPECT_EQ(Graphics_D3D11_ShaderPackages_Free3D(), 0);
  EXPECT_EQ(D3D11ShaderPackages.shader3DDone, 0);
  // Expanded again from the already-decoded text.
  EXPECT_EQ(Graphics_D3D11_Shader3D_SetupPackage(), 1);
}

TEST_F(D3D11ShaderTest, ModelLayoutsTakeTheirSignatureFromTheModelVertexShaders) {
  for (int type = 0; type < 2; ++type) {
    for (int skinning = 0; skinning < 3; ++skinning) {
      // Two model types times three skinning kinds make 6 layouts. Type 2 is refused with -1.
      EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(type, skinning), 0) << type << skinning;
    }
  }
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountInputLayout], 6);
  EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(1, 2), 0);
  EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(2, 0), -1);
}

TEST_F(D3D11ShaderTest, QueriesAnswerByFeatureLevelAndAlphaTest) {
  const struct {
    int level;
    int version;
  } levels[] = {{D3D_FEATURE_LEVEL_9_1, 200}, {D3D_FEATURE_LEVEL_9_3, 200},
                {D3D_FEATURE_LEVEL_10_0, 400}, {D3D_FEATURE_LEVEL_10_1, 400},
                {D3D_FEATURE_LEVEL_11_0, 500}, {D3D_FEATURE_LEVEL_11_1, 500}, {0x1234, 0}};
  // Feature levels 9_x answer 200, 10_x answer 400 and 11_x answer 500, while an unknown level
  // answers 0. The real level is saved and restored around the loop.
  const int saved = D3D11Interfaces.featureLevel;
  for (const auto& level : levels) {
    D3D11Interfaces.featureLevel = level.level;
    EXPECT_EQ(Graphics_D3D11_GetShaderModelVersion(), level.version) << level.level;
  }
  D3D11Interfaces.featureLevel = saved;
  // Of the cases shown, only an enabled test with function 6 counts as active.
  EXPECT_EQ(Graphics_D3D11_IsAlphaTestActive(1, 6), 1);
  EXPECT_EQ(Graphics_D3D11_IsAlphaTestActive(1, 5), 0);
  EXPECT_EQ(Graphics_D3D11_IsAlphaTestActive(0, 6), 0);
}

TEST_F(D3D11ShaderTest, UserShadersKeepTheirCodeAndBindByKind) {
  MakeShadersAndLayouts();
  const int handle = UserShaderHandle();
  ASSERT_NE(handle, -1);
  // Base entry 8 is the first untextured pixel shader. Created as kind 1 it makes a pixel shader,
  // so binding it as a vertex shader fails and binding it as a pixel shader works.
  const D3D11ShaderCode& code = D3D11ShaderPackages.base[8];
  ASSERT_EQ(Graphics_D3D11_CreateShader(handle, 1, code.code, code.size, 0, 0), 0);
  ShaderRecord* record = Graphics_Shader_LookupShaderRecord(handle, 0);
  // The record keeps its own copy of the code, equal byte for byte to the package entry.
  ASSERT_NE(record->code, nullptr);
  EXPECT_EQ(std::memcmp(record->code, code.code, static_cast<size_t>(code.size)), 0);
  EXPECT_EQ(Graphics_D3D11_BindUserVertexShader(handle), -1);
  EXPECT_EQ(Graphics_D3D11_BindUserPixelShader(handle), 0);
  EXPECT_NE(D3D11State.pixelShader, nullptr);
  // A user pixel shader clears the standard flag and marks the settings as changed.
  EXPECT_EQ(D3D11State.pixelShaderStandard, 0);
  EXPECT_EQ(D3D11State.settingsChanged, 1);
  // Code the device refuses: logged, nothing kept.
  Graphics_D3D11_RenderState_BindPixelShader(nullptr, 1);
  const unsigned char junk[4] = {1, 2, 3, 4};
  ClearLoggedTexts();
  // Kind 0 with 4 junk bytes is refused and logs the vertex shader line. Afterwards the pixel
  // shader count equals the built-in 249.
  EXPECT_EQ(Graphics_D3D11_CreateShader(handle, 0, junk, 4, 0, 0), -1);
  EXPECT_EQ(LoggedText(), "頂点シェーダーの作成に失敗しました\n");
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountPixelShader], 249);
  ASSERT_EQ(Graphics_D3D11_CreateShader(handle, 1, code.code, code.size, 0, 0), 0);
  // After ReleaseShader, binding the handle succeeds but leaves no pixel shader bound. The
  // record's code is then freed by hand before the handle type is unregistered.
  EXPECT_EQ(Graphics_D3D11_ReleaseShader(record), 0);
  EXPECT_EQ(Graphics_D3D11_BindUserPixelShader(handle), 0);
  EXPECT_EQ(D3D11State.pixelShader, nullptr);
  TrackedFree(record->code);
  record->code = nullptr;
  UnregisterHandleType(HandleTypeShader);
}

// With the free-code flag the caller hands its block over: it is freed once
// the shader is made and also when the device refuses the code.
TEST_F(D3D11ShaderTest, TheFreeCodeFlagFreesTheCallersBlock) {
  MakeShadersAndLayouts();
  const int handle = UserShaderHandle();
  ASSERT_NE(handle, -1);
  // Each block is a tracked copy, so the allocation count shows whether the shader call freed it.
  auto block = [](const void* bytes, int size) {
    void* copy = TrackedAlloc(static_cast<size_t>(size), __FILE__, __LINE__);
    std::memcpy(copy, bytes, static_cast<size_t>(size));
    return copy;
  };
  const D3D11ShaderCode& code = D3D11ShaderPackages.base[8];
  const int before = GetTrackedAllocCount();
  ASSERT_EQ(Graphics_D3D11_CreateShader(handle, 1, block(code.code, code.size), code.size, 1, 0), 0);
  // Only the handle's own copy is left.
  EXPECT_EQ(GetTrackedAllocCount(), before + 1);
  ShaderRecord* record = Graphics_Shader_LookupShaderRecord(handle, 0);
  EXPECT_EQ(std::memcmp(record->code, code.code, static_cast<size_t>(code.size)), 0);
  const unsigned char junk[4] = {1, 2, 3, 4};
  // The refused junk block is freed as well, so the count does not move.
  EXPECT_EQ(Graphics_D3D11_CreateShader(handle, 0, block(junk, 4), 4, 1, 0), -1);
  EXPECT_EQ(GetTrackedAllocCount(), before + 1);
  Graphics_D3D11_ReleaseShader(record);
  TrackedFree(record->code);
  record->code = nullptr;
  UnregisterHandleType(HandleTypeShader);
}

TEST(MaxBrightness, ScalesToFullBrightnessInIntegers) {
  const struct {
    int in[3];
    uint8_t out[3];
  } cases[] = {
      {{100, 50, 0}, {255, 127, 0}},   {{10, 20, 30}, {85, 170, 255}},
      {{200, 100, 50}, {255, 128, 64}}, {{300, 0, 0}, {255, 0, 0}},
      {{0, 0, 0}, {255, 255, 255}},     {{128, 128, 128}, {255, 255, 255}},
      {{254, 0, 0}, {255, 0, 0}},       {{0, 10, 10}, {0, 255, 255}},
  };
  // Channels are scaled so the largest reaches 255, in integers: (10, 20, 30) gives 10*255/30 =
  // 85, 170 and 255. Black and equal greys give white, and an input of 300 gives 255.
  for (const auto& c : cases) {
    uint8_t out[3] = {};
    ScaleRGBToMaxBrightness(c.in[0], c.in[1], c.in[2], &out[0], &out[1], &out[2]);
    EXPECT_EQ(out[0], c.out[0]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    EXPECT_EQ(out[1], c.out[1]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    EXPECT_EQ(out[2], c.out[2]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
  }
}

TEST_F(D3D11ShaderTest, TheBrightnessVolumeHoldsBlueGreenRedAndWhiteForDarkColours) {
  ASSERT_EQ(Graphics_D3D11_BuildMaxBrightnessVolume(), 0);
  Rgba8Image volume;
  ASSERT_TRUE(ReadSubresourceRGBA8(D3D11MaxBrightnessVolume.texture, 0, &volume));
  // The 128 x 128 x 128 volume is read back as 128-wide rows with the depth slices stacked, so it
  // is 128 * 128 rows high.
  ASSERT_EQ(volume.width, 128);
  ASSERT_EQ(volume.height, 128 * 128);
  auto texel = [&volume](int x, int y, int z) {
    // Byte offset of texel (x, y, z), which is z * 128 * 128 + y * 128 + x texels in.
    const size_t at = (static_cast<size_t>(z) * 128 * 128 + y * 128 + x) * 4;
    return std::vector<uint8_t>(volume.pixels.begin() + at, volume.pixels.begin() + at + 4);
  };
  const std::vector<uint8_t> white{255, 255, 255, 255};
  EXPECT_EQ(texel(0, 0, 0), white);
  EXPECT_EQ(texel(7, 7, 7), white);
  // (7, 3, 0) comes out white while (8, 0, 0) is scaled. x lands in the third byte and y in the
  // second: (50, 25, 0) gives 0, 127, 255.
  EXPECT_EQ(texel(7, 3, 0), white);
  EXPECT_EQ(texel(20, 20, 20), white);
  EXPECT_EQ(texel(127, 0, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(texel(50, 25, 0), (std::vector<uint8_t>{0, 127, 255, 255}));
  EXPECT_EQ(texel(8, 0, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture3D], 1);
  Graphics_D3D11_ReleaseMaxBrightnessVolume();

  // The view's line has no line feed; both objects go.
  AddD3DFault("ID3D11Device::CreateShaderResourceView", 1, E_FAIL);
  ClearLoggedTexts();
  EXPECT_EQ(Graphics_D3D11_BuildMaxBrightnessVolume(), -1);
  EXPECT_EQ(LoggedText(),
            "RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
  EXPECT_EQ(D3D11MaxBrightnessVolume.texture, nullptr);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture3D], 0);
  // With the interfaces released there is no device, so building fails.
  D3D11_ReleaseInterfaces();
  EXPECT_EQ(Graphics_D3D11_BuildMaxBrightnessVolume(), -1);
}

}  // namespace
