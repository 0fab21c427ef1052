// The model shader choice on Direct3D 11, read from the package entries the
// bound shaders were made from.
#include <string>
#include <vector>

#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Shader.h"
#include "Graphics/ShaderHandles.h"
#include "Model/ModelD3D11Shader.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/ModelD3D11Fixture.h"

namespace {

using model_d3d11_test::ModelD3D11Test;

// The package entry a bound shader came from, read from its blob; -1 when
// none of the model tables holds it.
template <typename Shader>
int EntryOf(Shader* const* table, const Shader* bound) {
  // Only an entry whose table slot holds the very bound pointer counts; a null bound never matches
  // and gives -1, and a blob that does not parse gives -2 so it can be told apart from "not
  // found".
  for (int entry = 0; entry < D3D11ModelEntryCount; ++entry) {
    if (bound == nullptr || table[entry] != bound) continue;
    // The shader in table slot entry was made from the package code at that same index, so parsing
    // that code gives the entry the blob records.
    const D3D11ShaderCode& code = D3D11ShaderPackages.model[entry];
    platform::ShaderBlob blob;
    if (!platform::ParseShaderBlob(code.code, static_cast<size_t>(code.size), &blob)) return -2;
    return blob.entry;
  }
  return -1;
}

// One row of the choice table: the device and material inputs Apply writes, the arguments passed
// to the set-up, and the package entries expected for the bound vertex and pixel shaders.
struct ChoiceCase {
  const char* name;
  std::vector<int> lightTypes;  // device slots 0.., 0 disabled
  int lighting;
  int fogMode;  // -1: fog off
  int shading;
  int kind;
  int outline;
  int shadowMapDrawing;
  int alphaFunction;  // 0: alpha test off
  int vertexEntry;
  int pixelEntry;
};

class ModelD3D11ShaderChoice : public ModelD3D11Test {
 protected:
  // One frame, one texture, and one mesh whose material is used by every case; mesh_ points into
  // the built model, so Apply edits the material the set-up reads.
  void SetUp() override {
    ModelD3D11Test::SetUp();
    ModelBuilder builder;
    builder.AddFrame();
    builder.AddTexture();
    builder.AddMesh(0, builder.AddMaterial());
    handle_ = builder.BuildModel(builder.BuildBase());
    mesh_ = &ModelBuilder::ModelOf(handle_)->meshes[0];
  }

  void TearDown() override {
    // The light count and the code check are globals, so they are cleared here even when a test
    // stopped early, before the next test runs.
    Lights.deviceCount = 0;
    platform::SetD3D11ShaderCodeCheck(nullptr);
    ModelD3D11Test::TearDown();
  }

  void Apply(const ChoiceCase& c) {
    D3D11DeviceState& state = D3D11State;
    int enabled = 0;
    // Slots past the end of lightTypes get type 0 and are disabled; deviceCount counts the
    // non-zero types, so {3, 1} gives 2.
    for (int slot = 0; slot < D3D11LightSlots; ++slot) {
      const int type = slot < static_cast<int>(c.lightTypes.size()) ? c.lightTypes[slot] : 0;
      state.lightEnabled[slot] = type != 0 ? 1 : 0;
      state.lights[slot].type = type;
      enabled += type != 0 ? 1 : 0;
    }
    Lights.deviceCount = enabled;
    state.lightingEnable = c.lighting;
    // A fogMode of -1 turns fog off and stores mode 0, so no mode is left over from an earlier
    // case.
    state.fogEnable = c.fogMode >= 0 ? 1 : 0;
    state.fogMode = c.fogMode >= 0 ? c.fogMode : 0;
    GraphicsDrawState.shadowMapDrawing = c.shadowMapDrawing;
    ModelMaterial* material = mesh_->material;
    material->baseMaterial->shading = c.shading;
    material->alphaTest = c.alphaFunction != 0 ? 1 : 0;
    material->alphaFunc = c.alphaFunction;
    // The reference is always 77, so the expected 77 can be told apart from the -1 that means
    // alpha test off.
    material->alphaRef = 77;
  }

  int handle_ = -1;
  ModelMesh* mesh_ = nullptr;
};

TEST_F(ModelD3D11ShaderChoice, TheChoiceFollowsLightsFogMaterialAndPass) {
  const ChoiceCase cases[] = {
      // Directional and point light, per-vertex: family 11 slot 11, family 20 slot 10.
      {"directional and point", {3, 1}, 1, -1, 0, 0, 0, 0, 0, 643, 2086},
      {"four lights per pixel", {3, 3, 3, 3}, 1, -1, 0, 0, 0, 0, 0, 2, 320},
      {"three lights per vertex", {3, 3, 3}, 1, -1, 0, 0, 0, 0, 0, 651, 2094},
      {"free-bone as rigid", {3, 3, 3}, 1, -1, 0, 3, 0, 0, 0, 651, 2094},
      {"four-bone", {3, 3, 3}, 1, -1, 0, 1, 0, 0, 0, 811, 2094},
      {"type 5 ignores fog and lights", {3, 3, 3}, 1, 2, 5, 0, 0, 0, 0, 608, 564},
      {"outline of a toon material", {3}, 1, 1, 1, 1, 1, 0, 0, 587, 1626},
      {"compare 5 is no alpha test", {}, 0, -1, 0, 0, 0, 0, 5, 608, 1626},
      {"alpha test", {}, 0, -1, 0, 0, 0, 0, 6, 608, 1627},
      {"shadow map, toon type 1", {3}, 1, -1, 1, 0, 0, 1, 0, 602, 1592},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Apply(c);
    // The same mesh is set up again for each case, so every field a case relies on is rewritten by
    // Apply first.
    ASSERT_EQ(MDL_D3D11_ShaderSetup(mesh_, c.kind, c.outline), 1);
    EXPECT_EQ(EntryOf(::ModelD3D11Shaders.vertex, D3D11State.vertexShader), c.vertexEntry);
    EXPECT_EQ(EntryOf(::ModelD3D11Shaders.pixel, D3D11State.pixelShader), c.pixelEntry);
    // Kind 3 is drawn through the input layout of kind 0, which matches the "free-bone as rigid"
    // row expecting the rigid entries.
    const int kind = c.kind == 3 ? 0 : c.kind;
    EXPECT_EQ(D3D11State.inputLayout, D3D11Shaders.model[kind]);
    EXPECT_NE(D3D11State.inputLayout, nullptr);
    EXPECT_EQ(D3D11State.alphaTestReference, c.alphaFunction != 0 ? 77 : -1);
  }
  // The shadow-map flag is a global draw setting; it is cleared so later tests do not run in the
  // shadow pass.
  GraphicsDrawState.shadowMapDrawing = 0;
}

TEST_F(ModelD3D11ShaderChoice, ToonInputsPickTheirSlots) {
  ModelMaterial* material = mesh_->material;
  // Unlit toon type 1 with a diffuse ramp of blend type 2.
  Apply({"", {}, 0, -1, 1, 0, 0, 0, 0, 0, 0});
  material->diffuseRampBlend = 2;
  ASSERT_EQ(MDL_D3D11_ShaderSetup(mesh_, 0, 0), 1);
  EXPECT_EQ(EntryOf(::ModelD3D11Shaders.pixel, D3D11State.pixelShader), 1618 + 2);
  // Shadow-map toon type 2 with a sphere map of blend type 1: J = 2.
  Apply({"", {}, 0, -1, 2, 0, 0, 1, 0, 0, 0});
  // Texture 0 is the one the set-up added, so the material now has a sphere map.
  material->sphereMapTexture = 0;
  material->sphereMapBlend = 1;
  ASSERT_EQ(MDL_D3D11_ShaderSetup(mesh_, 0, 0), 1);
  EXPECT_EQ(EntryOf(::ModelD3D11Shaders.pixel, D3D11State.pixelShader), 1604 + 8);
  // Cleared before the lit case, so that case is chosen outside the shadow pass.
  GraphicsDrawState.shadowMapDrawing = 0;
  // Lit normal material with two layers of blend type 1 and a normal map.
  Apply({"", {3, 3, 3}, 1, -1, 0, 0, 0, 0, 0, 0, 0});
  material->textureLayers = 2;
  material->layerBlend = 1;
  material->baseMaterial->normalMapLayers = 1;
  ASSERT_EQ(MDL_D3D11_ShaderSetup(mesh_, 0, 0), 1);
  // B = 1, L2 = 2: 2 (P + 10 (B + 2 L2)) = 2 (9 + 50).
  EXPECT_EQ(EntryOf(::ModelD3D11Shaders.pixel, D3D11State.pixelShader), 2076 + 118);
  EXPECT_EQ(EntryOf(::ModelD3D11Shaders.vertex, D3D11State.vertexShader), 632 + 19 + 20 * 4);
  // With a normal map, the bound layout is the one in model slot 3 rather than the one for the
  // mesh kind.
  EXPECT_EQ(D3D11State.inputLayout, D3D11Shaders.model[3]);
}

TEST_F(ModelD3D11ShaderChoice, AShaderThatCannotBeMadeSkipsTheListAndTriesAgain) {
  Apply({"", {3, 3, 3}, 1, -1, 0, 0, 0, 0, 0, 0, 0});
  // A check that answers false makes every shader creation fail, so the set-up cannot bind any
  // shader.
  platform::SetD3D11ShaderCodeCheck([](platform::ShaderStage, const void*, platform::SIZE_T) {
    return false;
  });
  // The log is cleared so the search below finds only what this set-up call wrote.
  ClearLoggedTexts();
  EXPECT_EQ(MDL_D3D11_ShaderSetup(mesh_, 0, 0), 0);
  EXPECT_NE(LoggedText().find("MDL_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n"),
            std::string::npos);
  platform::SetD3D11ShaderCodeCheck(nullptr);
  // Once the check is removed, the same call succeeds, so the failure left nothing behind that
  // blocks a later try.
  EXPECT_EQ(MDL_D3D11_ShaderSetup(mesh_, 0, 0), 1);
  EXPECT_NE(D3D11State.vertexShader, nullptr);
}

}  // namespace
