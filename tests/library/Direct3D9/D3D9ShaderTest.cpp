// The built-in shaders from the packages, the choice of programmable
// shaders, the model-shader selection indices and the vertex declarations.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Direct3D9/D3D9Shader.h"
#include "Graphics/ShaderVariant.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderCatalogue.h"
#include "tests/library/Direct3D9/D3D9BackendFixture.h"

namespace {

using namespace platform;
using d3d9_test::D3D9BackendTest;

// Tests the built-in Direct3D 9 shaders and vertex declarations after the fixture's backend
// start-up. Each built-in shader's bytecode is read back from its device object and parsed, to
// check it was made from its own archive file. Other tests check that a creation failure or a low
// shader version turns programmable shaders off. The model-shader selection indices are compared
// with the light-combination tables they index. BuiltinSlots reads the current shader pointers, so
// it must be called after start-up.
class D3D9ShaderTest : public D3D9BackendTest {};

// Every file of the 2D archive with the slot its shader must land in.
std::map<std::string, IUnknown*> BuiltinSlots() {
  // 1 vertex shader, 7 by 2 untextured, 4 by 7 by 2 by 2 by 2 = 224 textured, 1 mask and 4 by 2
  // channel masks make 248 files, 247 of them pixel shaders.
  D3D9BuiltinShaders& shaders = D3D9Shaders;
  std::map<std::string, IUnknown*> slots;
  slots["Base2DVertexShader.vso"] = shaders.vertex2D;
  for (int type = 0; type < 7; ++type) {
    for (int alpha = 0; alpha < 2; ++alpha) {
      slots["ps_nonetex_type" + std::to_string(type) + "_ach" + std::to_string(alpha) + ".pso"] =
          shaders.untextured[type][alpha];
    }
  }
  for (int b = 0; b < 4; ++b)
    for (int t = 0; t < 7; ++t)
      for (int c = 0; c < 2; ++c)
        for (int ta = 0; ta < 2; ++ta)
          for (int a = 0; a < 2; ++a)
            slots["ps_blend" + std::to_string(b) + "_type" + std::to_string(t) + "_igcolor" +
                  std::to_string(c) + "_igtalpha" + std::to_string(ta) + "_ach" + std::to_string(a) +
                  ".pso"] = shaders.textured[b][t][c][ta][a];
  slots["ps_mask_blend.pso"] = shaders.mask;
  const char* channels[4] = {"a", "r", "g", "b"};
  for (int i = 0; i < 4; ++i) {
    const std::string base = std::string("ps_mask_blend_use_grhandle_ch") + channels[i];
    slots[base + ".pso"] = shaders.maskChannel[i];
    slots[base + "_reverse.pso"] = shaders.maskChannelReverse[i];
  }
  return slots;
}

// GetFunction is called first with a null buffer to learn the size, then with a buffer of that
// size. The bytes are parsed into a ShaderBlob whose family, slot and variant identify the source
// file.
ShaderBlob BlobOf(IUnknown* shader, bool vertex) {
  UINT size = 0;
  std::vector<uint8_t> code;
  auto get = [&](void* data) {
    return vertex ? static_cast<IDirect3DVertexShader9*>(shader)->GetFunction(data, &size)
                  : static_cast<IDirect3DPixelShader9*>(shader)->GetFunction(data, &size);
  };
  get(nullptr);
  code.resize(size);
  get(code.data());
  ShaderBlob blob;
  EXPECT_TRUE(ParseShaderBlob(code.data(), code.size(), &blob));
  return blob;
}

TEST_F(D3D9ShaderTest, EveryBuiltinShaderIsMadeFromItsOwnFile) {
  StartBackend();
  ASSERT_EQ(ShaderAvailable, 1);
  EXPECT_NE(LoggedText().find("プログラマブルシェーダーを使用します\n"), std::string::npos);
  const std::map<std::string, IUnknown*> slots = BuiltinSlots();
  const auto files = PackageArchiveFiles(BlobPackage::D3D9Shader2D);
  ASSERT_EQ(files.size(), 248u);
  ASSERT_EQ(slots.size(), 248u);
  for (const auto& [name, expected] : files) {
    // map::at throws for a file with no slot, so an unexpected archive name fails the test.
    IUnknown* shader = slots.at(name);
    ASSERT_NE(shader, nullptr) << name;
    const ShaderBlob blob = BlobOf(shader, expected.stage == BlobStage::Vertex);
    EXPECT_EQ(blob.family, expected.family) << name;
    EXPECT_EQ(blob.slot, expected.slot) << name;
    EXPECT_EQ(blob.variant, expected.variant) << name;
  }
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::PixelShader9), 247);

  // A second creation releases the first set.
  ASSERT_EQ(Graphics_D3D9_CreateBuiltinShaders(), 1);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::PixelShader9), 247);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::VertexShader9), 1);
}

TEST_F(D3D9ShaderTest, VertexShader11WithPixelShader20GetsNoProgrammableShaders) {
  // ShaderAvailable stays 0 here, so neither the 2D vertex shader nor the fixed declarations are
  // created.
  StartBackend(true, 0xFFFE0101);
  EXPECT_EQ(ShaderAvailable, 0);
  EXPECT_NE(LoggedText().find("プログラマブルシェーダーを使用しません\n"), std::string::npos);
  EXPECT_EQ(D3D9Shaders.vertex2D, nullptr);
  EXPECT_EQ(D3D9VertexDeclarations.fixed[0], nullptr);
  // The c0s are still written, to the applied copy.
  ClearLoggedTexts();
  ASSERT_EQ(Graphics_D3D9_CreateBuiltinShaders(), 1);
  EXPECT_EQ(LoggedText(), "プログラマブルシェーダーを使用しません\n");
  float pixel[4];
  // The pixel c0 is read from the applied copy and the vertex c0 from area 0's values. Both hold
  // the library's numbers.
  std::memcpy(pixel, D3D9ShaderConstants.applied[D3D9Const_PixelFloat].values, sizeof pixel);
  EXPECT_EQ(std::vector<float>(pixel, pixel + 4), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
  float vertex[4];
  std::memcpy(vertex, D3D9ShaderConstants.areas[D3D9Const_VertexFloat][0].values, sizeof vertex);
  EXPECT_EQ(std::vector<float>(vertex, vertex + 4), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
}

TEST_F(D3D9ShaderTest, AFailedCreationTurnsProgrammableShadersOff) {
  StartBackend();
  ClearLoggedTexts();
  // A pixel-shader creation fault part-way through makes the whole set fail. CreateBuiltinShaders
  // still returns 1, and SetupModelShader afterwards binds nothing and returns 0.
  AddD3DFault("IDirect3DDevice9::CreatePixelShader", 20, E_OUTOFMEMORY);
  ASSERT_EQ(Graphics_D3D9_CreateBuiltinShaders(), 1);
  EXPECT_EQ(ShaderAvailable, 0);
  EXPECT_EQ(LoggedText(), "基本シェーダーオブジェクトの作成に失敗しました\n"
                          "プログラマブルシェーダーを使用しません\n");
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::PixelShader9), 19);  // kept until the next release
  EXPECT_EQ(Graphics_D3D9_SetupModelShader(0, -1, 0, -1), 0);
}

TEST_F(D3D9ShaderTest, PackagesDecodeTheirTextOnceAndExpandPerStartUp) {
  StartBackend();
  EXPECT_EQ(D3D9ShaderPackages.initialized, 1);
  EXPECT_EQ(gD3D9Shader2DPackage.converted, 1);
  EXPECT_NE(D3D9ShaderPackages.filterBlock, nullptr);
  // A second Release also returns 1, so a double release is accepted, and Initialize can run again
  // after it.
  EXPECT_EQ(Graphics_D3D9_ShaderPackages_Release(), 1);
  EXPECT_EQ(D3D9ShaderPackages.block2D, nullptr);
  EXPECT_EQ(Graphics_D3D9_ShaderPackages_Release(), 1);
  EXPECT_EQ(Graphics_D3D9_ShaderPackages_Initialize(), 1);
  EXPECT_EQ(D3D9LightCombinations.sixLights[4095], 83);
  EXPECT_EQ(D3D9LightCombinations.threeLights[63], 19);
  EXPECT_EQ(D3D9LightCombinations.lightClasses[26], 9);
  // Model shaders carry no code: nothing can be bound.
  EXPECT_EQ(Graphics_D3D9_SetupModelShader(2, 0, 2, 2), 0);
}

// The expected indices are taken from the same combination tables rather than written as literals,
// and turning lighting off zeroes all three. After the fog and shadow-map settings, the vertex
// index is 2 * 20 * (3 + 24) = 1080, its light part is 27, and the pixel light part is 2 * 40320 =
// 80640.
TEST_F(D3D9ShaderTest, SelectionIndicesFollowLightsAndLighting) {
  StartBackend();
  D3DLIGHT9 directional{};
  directional.Type = D3DLIGHT_DIRECTIONAL;
  directional.Direction = {0.0f, 0.0f, 1.0f};
  D3DLIGHT9 point{};
  point.Type = D3DLIGHT_POINT;
  point.Range = 1.0f;
  Graphics_D3D9_RenderState_SetLighting(1);
  Graphics_D3D9_RenderState_SetLightState(0, &directional);
  Graphics_D3D9_RenderState_SetLightState(1, &point);
  Graphics_D3D9_RenderState_SetLightEnable(0, 1);
  Graphics_D3D9_RenderState_SetLightEnable(1, 1);
  const D3D9LightCombinationTables& numbers = D3D9LightCombinations;
  EXPECT_EQ(D3D9ShaderIndex.vertexShader, 2 * numbers.threeLights[3 * 16 + 1 * 4 + 0]);
  EXPECT_EQ(D3D9ShaderIndex.pixelShader, 2 * numbers.lightClasses[2 * 9 + 1 * 3 + 0]);
  EXPECT_NE(D3D9ShaderIndex.vertexShader, 0);
  Graphics_D3D9_RenderState_SetLighting(0);
  EXPECT_EQ(D3D9ShaderIndex.vertexShader, 0);
  EXPECT_EQ(D3D9ShaderIndex.pixelShader, 0);
  EXPECT_EQ(D3D9ShaderIndex.pixelShaderLight, 0);
  // Fog and shadow maps add their terms.
  GraphicsDrawState.shadowMapSlots[1] = 3;
  Graphics_D3D9_RenderState_SetFogVertexMode(3);
  Graphics_D3D9_RenderState_SetFogEnable(1);
  EXPECT_EQ(D3D9ShaderIndex.vertexShader, 2 * 20 * (3 + 24 * 1));
  EXPECT_EQ(D3D9ShaderIndex.vertexShaderLight, 3 + 24);
  EXPECT_EQ(D3D9ShaderIndex.pixelShaderLight, 2 * 40320);
}

std::vector<D3DVERTEXELEMENT9> ElementsOf(IDirect3DVertexDeclaration9* declaration) {
  UINT count = 0;
  declaration->GetDeclaration(nullptr, &count);
  std::vector<D3DVERTEXELEMENT9> elements(count);
  declaration->GetDeclaration(elements.data(), &count);
  return elements;
}

// Model declaration (1 * 3 + 2) * 9 + 3 = 48 has ten base elements, then three FLOAT4 texture sets
// at offsets 96, 112 and 128, then the end marker with stream 0xFF. In fixed declaration 9 the
// tenth element sits at offset 20 + 56 = 76, and all 66 declarations are gone after release.
TEST_F(D3D9ShaderTest, DeclarationsCarryTheExtraTextureSetsAfterTheBase) {
  StartBackend();
  const std::vector<D3DVERTEXELEMENT9> elements =
      ElementsOf(D3D9VertexDeclarations.model[(1 * 3 + 2) * 9 + 3]);
  ASSERT_EQ(elements.size(), 14u);  // ten base elements, three sets, the end
  for (int k = 0; k < 3; ++k) {
    const D3DVERTEXELEMENT9& set = elements[10 + k];
    EXPECT_EQ(set.Usage, D3DDECLUSAGE_TEXCOORD);
    EXPECT_EQ(set.UsageIndex, k);
    EXPECT_EQ(set.Type, D3DDECLTYPE_FLOAT4);
    EXPECT_EQ(set.Offset, 96 + 16 * k);
  }
  EXPECT_EQ(elements.back().Stream, 0xFF);
  const std::vector<D3DVERTEXELEMENT9> eight = ElementsOf(D3D9VertexDeclarations.fixed[9]);
  ASSERT_EQ(eight.size(), 11u);
  EXPECT_EQ(eight[9].Offset, 20 + 8 * 7);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::VertexDeclaration9), 66);
  EXPECT_EQ(Graphics_D3D9_ReleaseVertexDeclarations(), 0);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::VertexDeclaration9), 0);
}

}  // namespace
