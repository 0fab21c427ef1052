// A model mesh's state on Direct3D 9: the device material and its refusal,
// the blend description by mode, the shader-index steps, the texture stages
// of the programmable and fixed-function paths, and the outline's state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Graphics/DrawState.h"
#include "Model/ModelD3D9State.h"
#include "tests/library/Direct3D9/ModelD3D9Fixture.h"

namespace model_d3d9_test {
namespace {

using namespace platform;

constexpr int kTextureGraph = 8000;  // texture i shows graph 8000 + i

// Builds one mesh with four textures on graphs 8000 to 8003 and runs the mesh state set-up on it,
// collecting the texture stage description it fills.
class ModelD3D9State : public ModelD3D9Test {
 protected:
  void StartWith(bool shaders) {
    Start(shaders);
    ModelBuilder builder;
    builder.AddFrame();
    builder.AddMesh(0, builder.AddMaterial());
    for (int i = 0; i < 4; ++i) builder.AddTexture();
    const int base = builder.BuildBase();
    for (int i = 0; i < 4; ++i) ModelBuilder::Base(base)->textures[i].graph = kTextureGraph + i;
    model_ = ModelBuilder::ModelOf(builder.BuildModel(base));
    mesh_ = &model_->meshes[0];
    material_ = mesh_->material;
    // One layer from texture 0, which cases change as they need.
    material_->textureLayers = 1;
    material_->firstLayerTexture = 0;
    // The description starts empty.
    MDL_D3D9_ClearDescription(&description_);
  }

  int SetupState(ModelD3D9ShaderIndices* indices = nullptr) {
    // Without indices a zeroed set is passed. The result is 1 when the mesh is drawn and 0 when it
    // is refused, and specular_ receives the specular switch.
    ModelD3D9ShaderIndices none{};
    return MDL_D3D9_SetupMeshDrawState(indices != nullptr ? indices : &none, &description_, mesh_,
                                       &specular_);
  }

  // The stages of the fixed-function path, from the mesh's own state.
  void FixedStages() {
    ASSERT_EQ(SetupState(), 1);
    // Passes 0 here, where the programmable tests pass 1, along with the specular value the set-up
    // wrote.
    MDL_D3D9_SetupMaterialTextures(model_->base, &description_, mesh_, 0, specular_);
  }

  std::vector<int> ColorOps() const {
    std::vector<int> ops;
    // Colour ops of the first stageCount stages only.
    for (int s = 0; s < description_.stageCount; ++s) ops.push_back(description_.stages[s].colorOp);
    return ops;
  }

  Model* model_ = nullptr;
  ModelMesh* mesh_ = nullptr;
  ModelMaterial* material_ = nullptr;
  TextureStageBlendDesc description_{};
  int specular_ = -1;
};

TEST_F(ModelD3D9State, TheMaterialGoesToTheDeviceScaledAndAnAlphaOfNothingRefusesTheMesh) {
  StartWith(true);
  material_->diffuse[0] = 0.5f;
  material_->ambient[1] = 0.25f;
  material_->power = 8.0f;
  mesh_->effective.colorScaleUse = 1;
  mesh_->effective.colorScale[0] = 0.5f;   // diffuse red
  // Scaling gives diffuse red 0.5 x 0.5 = 0.25 and ambient green 0.25 x 2 = 0.5; the power goes
  // out unscaled.
  mesh_->effective.colorScale[5] = 2.0f;   // ambient green
  const float extra[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  std::memcpy(material_->extra, extra, sizeof extra);
  GraphicsDrawState.materialChanged = 0;
  ASSERT_EQ(SetupState(), 1);
  const D3DMATERIAL9& sent = D3D9RenderState.material;
  EXPECT_EQ(sent.Diffuse.r, 0.25f);
  EXPECT_EQ(sent.Ambient.g, 0.5f);
  EXPECT_EQ(sent.Power, 8.0f);
  // The further values went out with it, and the front end sends its own
  // material again at its next set-up.
  EXPECT_EQ(VertexFloat(13), (std::vector<float>{8.0f, 1.5f, 2.5f, 3.5f}));
  EXPECT_EQ(std::memcmp(GraphicsDrawState.materialExtra, extra, sizeof extra), 0);
  EXPECT_EQ(GraphicsDrawState.materialChanged, 1);

  struct Case {
    float diffuseAlpha;
    int scaleUse;
    float scaleAlpha;
    int drawn;
  };
  // The alpha tested is the diffuse alpha, times the scale's alpha when scaling is on. Without
  // scaling, 1e-7 is refused and 2e-7 drawn. With scaling, 1 x 1e-8 and 0.5 x 2e-7 = 1e-7 are
  // refused, while 0.5 x 1e-6 = 5e-7 is drawn.
  const Case cases[] = {{1e-7f, 0, 1.0f, 0}, {2e-7f, 0, 1.0f, 1}, {1.0f, 1, 1e-8f, 0},
                        {0.5f, 1, 2e-7f, 0}, {0.5f, 1, 1e-6f, 1}};
  for (const Case& c : cases) {
    material_->diffuse[3] = c.diffuseAlpha;
    mesh_->effective.colorScaleUse = static_cast<uint8_t>(c.scaleUse);
    mesh_->effective.colorScale[3] = c.scaleAlpha;
    TakeD3DCallLog();
    EXPECT_EQ(SetupState(), c.drawn) << c.diffuseAlpha << " " << c.scaleAlpha;
    if (c.drawn == 0) {
      // A refused mesh sends nothing to the device.
      EXPECT_TRUE(DeviceCalls("").empty()) << c.diffuseAlpha;
    }
  }
}

TEST_F(ModelD3D9State, BlendModesFillTheDescription) {
  StartWith(true);
  // The cache's current blend state, which mode 0 copies into the description with blending off.
  D3D9RenderState.srcBlend = D3DBLEND_DESTCOLOR;
  D3D9RenderState.destBlend = D3DBLEND_INVDESTCOLOR;
  D3D9RenderState.blendOp = D3DBLENDOP_MAX;
  struct Case {
    int mode;
    int premultiplied;
    int enable;
    int src;
    int dest;
    int op;
  };
  // Premultiplied alpha turns mode 1's source into ONE and mode 2 into ONE onto ONE. Mode 10 keeps
  // SRCALPHA despite it, modes 4 and 11 multiply, 14 replaces, and 7 writes nothing, leaving the
  // 99s.
  const Case cases[] = {
      {0, 0, 0, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_MAX},
      {1, 0, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
      {1, 1, 1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
      {2, 1, 1, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
      {3, 0, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
      {4, 0, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
      {10, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
      {11, 0, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
      {14, 0, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},
      {7, 0, 99, 99, 99, 99},  // leaves what the description held
  };
  for (const Case& c : cases) {
    MDL_D3D9_ClearDescription(&description_);
    // 99 marks the fields the set-up left alone.
    description_.alphaBlendEnable = description_.srcBlend = description_.destBlend = 99;
    description_.blendOp = 99;
    mesh_->blendModeOverride = c.mode;
    model_->premultipliedAlpha = static_cast<uint8_t>(c.premultiplied);
    ASSERT_EQ(SetupState(), 1);
    EXPECT_EQ(description_.alphaBlendEnable, c.enable) << c.mode;
    EXPECT_EQ(description_.srcBlend, c.src) << c.mode << " " << c.premultiplied;
    EXPECT_EQ(description_.destBlend, c.dest) << c.mode;
    EXPECT_EQ(description_.blendOp, c.op) << c.mode;
    EXPECT_EQ(description_.separateAlphaBlendEnable, 0);
    EXPECT_EQ(description_.srcBlendAlpha, -1);
  }
  // A shadow-map draw blends with mode 0 and does not cull.
  mesh_->baseMesh->cullMode = 2;
  mesh_->blendModeOverride = 1;
  GraphicsDrawState.shadowMapDrawing = 1;
  ASSERT_EQ(SetupState(), 1);
  EXPECT_EQ(description_.alphaBlendEnable, 0);
  EXPECT_EQ(D3D9RenderState.cullMode, 0);
  GraphicsDrawState.shadowMapDrawing = 0;
  // The next normal set-up puts the mesh's cull mode 2 back into the cache.
  ASSERT_EQ(SetupState(), 1);
  EXPECT_EQ(D3D9RenderState.cullMode, 2);
}

TEST_F(ModelD3D9State, TheTextureFactorCarriesParameterTimesOpacity) {
  StartWith(false);
  struct Case {
    int parameter;
    float opacity;
    uint32_t factor;
  };
  // Opacity scales the parameter into the top byte while the colour bytes stay FF: 255 x 0.5 =
  // 127.5 gives 0x7F, and 128 x 1 gives 0x80.
  const Case cases[] = {{255, 1.0f, 0xFFFFFFFFu}, {255, 0.5f, 0x7FFFFFFFu}, {128, 1.0f, 0x80FFFFFFu}};
  for (const Case& c : cases) {
    mesh_->blendParamOverride = c.parameter;
    mesh_->effective.opacity = c.opacity;
    ASSERT_EQ(SetupState(), 1);
    EXPECT_EQ(static_cast<uint32_t>(description_.textureFactor), c.factor) << c.parameter;
  }
}

TEST_F(ModelD3D9State, ShaderIndexStepsForATableOfMaterials) {
  StartWith(true);
  struct Case {
    const char* name;
    int shading;
    int normalMap;
    float specular;
    int layers;
    int layerBlend;
    int specularMap;
    int diffuseRampBlend;
    int specularRampBlend;
    int sphereMap;
    int sphereBlend;
    ModelD3D9ShaderIndices start;
    ModelD3D9ShaderIndices end;
  };
  // Every case but the last starts from 2, 4, 6, 8, so its end shows the steps the set-up adds.
  const ModelD3D9ShaderIndices s{2, 4, 6, 8};
  // Specular adds 1 to vertex and pixel-light. A normal map moves all four: 2 to 162, 4 to 24, 6
  // to 10, 8 to 176. A second layer adds 7680 to pixel and 32256 to pixel-light, and a specular
  // map adds 40 and 336. Shading 4 sets vertex to 0, pixel to 100 + 4 x 230400 and pixel-light to
  // 1008 whatever the start, and leaves vertex-light alone.
  const Case cases[] = {
      {"plain", 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, s, s},
      {"specular", 0, 0, 0.5f, 1, 0, 0, 0, 0, -1, 0, s, {3, 5, 6, 9}},
      {"normal map", 0, 1, 0, 1, 0, 0, 0, 0, -1, 0, s, {162, 24, 10, 176}},
      {"two layers", 0, 0, 0, 2, 1, 0, 0, 0, -1, 0, s, {2, 4 + 7680, 6, 8 + 32256}},
      {"specular map", 0, 0, 0, 1, 0, 1, 0, 0, -1, 0, s, {2, 44, 6, 344}},
      {"toon", 1, 0, 0.5f, 1, 0, 0, 2, 1, -1, 0, s,
       {3, 4 + 1920 + 160 + 80 + 1, 6, 8 + 161280 + 1344 + 672 + 1}},
      {"second toon, sphere adds", 2, 0, 0, 1, 0, 0, 0, 0, 0, 1, s,
       {2, 4 + 2880 + 640, 6, 8 + 169344 + 5376}},
      {"second toon, sphere multiplies", 2, 0, 0, 1, 0, 0, 0, 0, 0, 2, s,
       {2, 4 + 2880 + 320, 6, 8 + 169344 + 2688}},
      {"shading 4", 4, 0, 0, 1, 0, 0, 0, 0, -1, 0, {7971, 114, 6, 1166},
       {0, 100 + 4 * 230400, 6, 1008}},
  };
  for (const Case& c : cases) {
    // Each case writes every one of these fields, so nothing carries over from the case before.
    ModelBaseMaterial* base = material_->baseMaterial;
    base->shading = c.shading;
    base->normalMapLayers = c.normalMap;
    material_->specular[0] = c.specular;
    material_->textureLayers = c.layers;
    material_->layerBlend = c.layerBlend;
    material_->specularMapLayers = c.specularMap;
    material_->diffuseRampBlend = c.diffuseRampBlend;
    material_->specularRampBlend = c.specularRampBlend;
    material_->sphereMapTexture = c.sphereMap;
    material_->sphereMapBlend = c.sphereBlend;
    ModelD3D9ShaderIndices indices = c.start;
    ASSERT_EQ(SetupState(&indices), 1) << c.name;
    EXPECT_EQ(indices.vertex, c.end.vertex) << c.name;
    EXPECT_EQ(indices.pixel, c.end.pixel) << c.name;
    EXPECT_EQ(indices.vertexLight, c.end.vertexLight) << c.name;
    EXPECT_EQ(indices.pixelLight, c.end.pixelLight) << c.name;
  }
}

TEST_F(ModelD3D9State, ToonMaterialsWithoutShadersTakeVertexColoursAndNoSpecular) {
  StartWith(false);
  // Toon shading with a specular of 1, drawn without shaders.
  material_->baseMaterial->shading = 1;
  material_->specular[0] = 1.0f;
  ASSERT_EQ(SetupState(), 1);
  EXPECT_EQ(specular_, 0);
  EXPECT_EQ(D3D9RenderState.specularEnable, 0);
  EXPECT_EQ(D3D9RenderState.useVertexDiffuse, 1);
  EXPECT_EQ(D3D9RenderState.useVertexSpecular, 1);
  EXPECT_EQ(D3D9RenderState.lighting, 0);
  // A normal material follows the front end's lighting and its own switches.
  material_->baseMaterial->shading = 0;
  // Switches the front end's lighting on, which the normal material then follows; its specular of
  // 1 now gives specular_ 1.
  ASSERT_EQ(SetLightingEnabled(1), 0);
  ASSERT_EQ(SetupState(), 1);
  EXPECT_EQ(specular_, 1);
  EXPECT_EQ(D3D9RenderState.useVertexDiffuse, 0);
  EXPECT_EQ(D3D9RenderState.lighting, 1);
}

TEST_F(ModelD3D9State, FixedFunctionStagesAreConsecutiveWithTheFactorAndClosingStages) {
  struct Case {
    const char* name;
    int shading;
    int layers;
    int layerBlend;
    int blendMode;
    int parameter;
    int tempRegister;
    int sphereBlend;
    std::vector<int> colorOps;
  };
  // Each op list ends in DISABLE. In these cases a parameter below 255 adds SELECTARG1 after the
  // layers, and mode 11 uses BLENDFACTORALPHA. A temporary register adds a MODULATE stage to toon,
  // and a sphere map adds an ADD stage after the first.
  const Case cases[] = {
      {"one layer, no factor", 0, 1, 0, 1, 255, 0, 0, {D3DTOP_MODULATE, D3DTOP_DISABLE}},
      {"two layers with a factor", 0, 2, 3, 1, 128, 0, 0,
       {D3DTOP_MODULATE, D3DTOP_MODULATE2X, D3DTOP_SELECTARG1, D3DTOP_DISABLE}},
      {"factor of mode 11", 0, 1, 0, 11, 100, 0, 0,
       {D3DTOP_MODULATE, D3DTOP_BLENDFACTORALPHA, D3DTOP_DISABLE}},
      {"toon", 1, 1, 0, 1, 255, 0, 0,
       {D3DTOP_MODULATE, D3DTOP_BLENDTEXTUREALPHA, D3DTOP_ADD, D3DTOP_DISABLE}},
      {"toon with a temporary register", 1, 1, 0, 1, 255, 1, 0,
       {D3DTOP_MODULATE, D3DTOP_BLENDTEXTUREALPHA, D3DTOP_MODULATE, D3DTOP_ADD, D3DTOP_DISABLE}},
      {"second toon with a sphere map", 2, 1, 0, 1, 255, 0, 1,
       {D3DTOP_MODULATE, D3DTOP_ADD, D3DTOP_BLENDTEXTUREALPHA, D3DTOP_ADD, D3DTOP_DISABLE}},
  };
  StartWith(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MDL_D3D9_ClearDescription(&description_);
    // The device's temporary-register cap, set per case.
    D3D9DeviceCaps.tssArgTemp = c.tempRegister;
    material_->baseMaterial->shading = c.shading;
    material_->textureLayers = c.layers;
    // The second layer uses texture 1, and a sphere map uses texture 2 when the case blends one.
    material_->secondLayerTexture = 1;
    material_->layerBlend = c.layerBlend;
    material_->blendMode = c.blendMode;
    material_->blendParam = c.parameter;
    material_->specularRampBlend = 1;
    material_->sphereMapTexture = c.sphereBlend != 0 ? 2 : -1;
    material_->sphereMapBlend = c.sphereBlend;
    FixedStages();
    EXPECT_EQ(ColorOps(), c.colorOps);
    // Stage 0 always samples the first layer's texture, graph 8000.
    EXPECT_EQ(description_.stages[0].texture, kTextureGraph);
  }
}

TEST_F(ModelD3D9State, FixedFunctionToonStagesReadTheirRampsAndCoordinates) {
  StartWith(false);
  // With the temporary register available, the diffuse ramp's result goes to the temp and a later
  // stage blends it back in.
  D3D9DeviceCaps.tssArgTemp = 1;
  material_->baseMaterial->shading = 1;
  // The diffuse ramp comes from texture 3; with no specular ramp texture, stage 2 samples the
  // model layer's toon texture.
  material_->diffuseRampTexture = 3;
  material_->specularRampTexture = -1;
  material_->specularRampBlend = 0;
  FixedStages();
  const TextureStageEntry* stages = description_.stages;
  EXPECT_EQ(stages[1].texture, kTextureGraph + 3);
  EXPECT_EQ(stages[1].texCoordIndex, 1);
  EXPECT_EQ(stages[1].resultTemp, 1);
  EXPECT_EQ(stages[2].texture, kToon);
  EXPECT_EQ(stages[2].texCoordIndex, 2);
  EXPECT_EQ(stages[2].colorArg2, static_cast<uint16_t>(D3DTA_SPECULAR));
  // Stage 3 samples no texture and mixes the temp in by the current alpha.
  EXPECT_EQ(stages[3].colorOp, D3DTOP_BLENDCURRENTALPHA);
  EXPECT_EQ(stages[3].colorArg2, static_cast<uint16_t>(D3DTA_TEMP));
  EXPECT_EQ(stages[3].alphaArg1, static_cast<uint16_t>(D3DTA_TEMP));
  EXPECT_EQ(stages[3].texture, 0);
  EXPECT_EQ(description_.stageCount, 5);
  // The ramp's sampler 1 clamps in u.
  EXPECT_EQ(D3D9RenderState.addressU[1], static_cast<int>(D3DTADDRESS_CLAMP));
}

TEST_F(ModelD3D9State, ProgrammableStagesHoldEveryTextureOfTheMaterial) {
  StartWith(true);
  // The brightness volume must exist after start-up, since sampler 6 takes it.
  ASSERT_NE(D3D9Globals.maxBrightnessVolume, nullptr);
  material_->baseMaterial->shading = 1;
  material_->textureLayers = 2;
  material_->secondLayerTexture = 1;
  material_->sphereMapTexture = 2;
  material_->sphereMapBlend = 1;
  model_->base->textures[2].imageMissing = 1;  // a missing sphere map shows black
  material_->outlineColor[0] = 0.25f;
  material_->outlineColor[3] = 1.0f;
  material_->outlineWidth = 0.5f;
  model_->textures[0].scaleU = 2.0f;
  model_->textures[0].addressU = 1;
  model_->textures[0].addressV = 2;
  model_->textures[0].filter = 2;
  // Shadow slot 5 shows on stage 8, while slots 0 and -1 both leave stages 9 and 10 empty.
  GraphicsDrawState.shadowMapSlots[0] = 5;
  GraphicsDrawState.shadowMapSlots[1] = 0;
  GraphicsDrawState.shadowMapSlots[2] = -1;
  // Area 2 is the model's (the model draw enables it as it begins).
  Graphics_D3D9_ShaderConstSet_EnableAreas(5);
  ASSERT_EQ(SetupState(), 1);
  MDL_D3D9_SetupMaterialTextures(model_->base, &description_, mesh_, 1, specular_);
  // Stage order: first layer, nothing, white, toon twice, black for the missing sphere map,
  // nothing at 6 where the volume goes in directly, the second layer at 7, then the shadow slots.
  const int expected[11] = {kTextureGraph, 0,  kWhite, kToon, kToon, kBlack, 0, kTextureGraph + 1,
                            5,             0,  0};
  ASSERT_EQ(description_.stageCount, 11);
  for (int s = 0; s < 11; ++s) EXPECT_EQ(description_.stages[s].texture, expected[s]) << s;
  // The volume goes straight onto sampler 6, and the cache knows.
  EXPECT_EQ(D3D9RenderState.stages[6].texture, D3D9Globals.maxBrightnessVolume);
  // The first layer's texture settings reach sampler 0: address modes 1 and 2, w clamped, and
  // filter 2 giving anisotropic minification with linear mips.
  EXPECT_EQ(D3D9RenderState.addressU[0], 1);
  EXPECT_EQ(D3D9RenderState.addressV[0], 2);
  EXPECT_EQ(D3D9RenderState.addressW[0], static_cast<int>(D3DTADDRESS_CLAMP));
  EXPECT_EQ(D3D9RenderState.minFilter[0], static_cast<int>(D3DTEXF_ANISOTROPIC));
  EXPECT_EQ(D3D9RenderState.mipFilter[0], static_cast<int>(D3DTEXF_LINEAR));
  EXPECT_EQ(D3D9RenderState.magFilter[6], static_cast<int>(D3DTEXF_LINEAR));
  EXPECT_EQ(D3D9RenderState.addressU[8], static_cast<int>(D3DTADDRESS_CLAMP));
  // The first layer's u scale doubles m00 of the texture rows.
  EXPECT_EQ(VertexFloat(88), (std::vector<float>{2.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(VertexFloat(89), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
  // Pixel register 6 carries the outline colour.
  EXPECT_EQ(PixelFloat(6), (std::vector<float>{0.25f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(PixelFloat(7), (std::vector<float>{2.0f, 2.0f, 2.0f, 2.0f}));
  // Each of stages 0 to 7 reads the coordinate set of its own number.
  for (int s = 0; s < 8; ++s) EXPECT_EQ(D3D9RenderState.stages[s].texCoordIndex, s) << s;
}

// Registers 88-89 take the frame's texture matrix when its switch is on or
// the first layer is scaled (the scale on m00 and m11), else the identity.
TEST_F(ModelD3D9State, ProgrammableTextureRowsTakeTheFramesMatrixWhenSwitchedOnOrScaled) {
  StartWith(true);
  Graphics_D3D9_ShaderConstSet_EnableAreas(5);
  ModelFrame* frame = mesh_->frame;
  model_geometry::GiveFrameTextureMatrix(frame);
  // The frame's rows are (0.5, 0, 0, 0.25) and (0, 3, 0, 0). The u scale multiplies m00, so 0.5 x
  // 2 = 1 and 0.5 x 4 = 2, and with the switch off and no scale the identity is sent.
  const struct {
    int use;
    float scaleU;
    std::vector<float> row0, row1;
  } cases[] = {
      {0, 1.0f, {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
      {1, 1.0f, {0.5f, 0.0f, 0.0f, 0.25f}, {0.0f, 3.0f, 0.0f, 0.0f}},
      {0, 2.0f, {1.0f, 0.0f, 0.0f, 0.25f}, {0.0f, 3.0f, 0.0f, 0.0f}},
      {1, 4.0f, {2.0f, 0.0f, 0.0f, 0.25f}, {0.0f, 3.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "switch " << c.use << " scale " << c.scaleU);
    frame->textureTransformUse = c.use;
    model_->textures[0].scaleU = c.scaleU;
    // Each case starts from an empty description.
    MDL_D3D9_ClearDescription(&description_);
    ASSERT_EQ(SetupState(), 1);
    MDL_D3D9_SetupMaterialTextures(model_->base, &description_, mesh_, 1, specular_);
    EXPECT_EQ(VertexFloat(88), c.row0);
    EXPECT_EQ(VertexFloat(89), c.row1);
  }
}

TEST_F(ModelD3D9State, OutlineStateAndTextures) {
  StartWith(false);
  // Outline colour red 0.5 with alpha 0.25, blend mode 2 and parameter 128; the device material
  // gets alpha 1 and ambient 0 regardless.
  material_->outlineColor[0] = 0.5f;
  material_->outlineColor[3] = 0.25f;
  material_->blendMode = 2;
  material_->blendParam = 128;
  mesh_->baseMesh->cullMode = 1;
  // Lighting is on in the front end, and the outline state switches it off.
  ASSERT_EQ(SetLightingEnabled(1), 0);
  const float extra[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  // Extras placed in the draw state beforehand must survive while materialChanged is set.
  std::memcpy(GraphicsDrawState.materialExtra, extra, sizeof extra);
  GraphicsDrawState.materialChanged = 0;
  MDL_D3D9_SetupOutlineDrawState(&description_, mesh_, 0.75f);
  EXPECT_EQ(GraphicsDrawState.materialChanged, 1);
  EXPECT_EQ(std::memcmp(GraphicsDrawState.materialExtra, extra, sizeof extra), 0);
  EXPECT_EQ(D3D9RenderState.material.Diffuse.r, 0.5f);
  EXPECT_EQ(D3D9RenderState.material.Diffuse.a, 1.0f);
  EXPECT_EQ(D3D9RenderState.material.Ambient.r, 0.0f);
  // Mesh cull mode 1 becomes 2 for the outline, as in the outline draw test.
  EXPECT_EQ(D3D9RenderState.cullMode, 2);
  EXPECT_EQ(D3D9RenderState.lighting, 0);
  EXPECT_EQ(D3D9RenderState.specularEnable, 0);
  // Mode 2 blends SRCALPHA onto ONE here.
  EXPECT_EQ(description_.srcBlend, static_cast<int>(D3DBLEND_SRCALPHA));
  EXPECT_EQ(description_.destBlend, static_cast<int>(D3DBLEND_ONE));
  // The state set-up leaves a single stage, and the outline textures then fill the stages.
  EXPECT_EQ(description_.stageCount, 1);
  MDL_D3D9_SetupOutlineTextures(model_->base, &description_, mesh_, 0);
  // Outline stage 0 samples the white graph.
  EXPECT_EQ(description_.stages[0].texture, kWhite);
  EXPECT_EQ(ColorOps(), (std::vector<int>{D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DTOP_DISABLE}));
}

}  // namespace
}  // namespace model_d3d9_test
