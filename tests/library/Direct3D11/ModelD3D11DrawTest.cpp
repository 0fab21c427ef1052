// Model meshes drawn on Direct3D 11: the material, blend and texture state a
// mesh sets, the draws of its lists and copies, the toon outline pass and the
// skinning of free-bone lists, as the stand-in device records them.
#include <cmath>
#include <cstring>
#include <vector>

#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11MaxBrightness.h"
#include "Graphics/DrawState.h"
#include "Model/ModelBackend.h"
#include "Model/ModelD3D11Buffers.h"
#include "Model/ModelD3D11Draw.h"
#include "Model/ModelD3D11State.h"
#include "Model/ModelTextures.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "tests/library/Direct3D11/ModelD3D11Fixture.h"

namespace {

using model_d3d11_test::ModelD3D11Test;

class ModelD3D11Draw : public ModelD3D11Test {
 protected:
  void TearDown() override {
    platform::SetD3D11DrawHandler(nullptr);
    GraphicsDrawState.shadowMapDrawing = 0;
    ModelD3D11Test::TearDown();
  }

  // One frame, one mesh of `lists` rigid lists of three vertices (indices
  // 0, 1, 2; outline 2, 1, 0) and one texture; the model's handle.
  int MakeModel(int lists, bool pack = false, int texSets = 1) {
    ModelBuilder builder;
    builder.AddFrame();
    builder.AddTexture();
    builder.AddMesh(0, builder.AddMaterial(), lists);
    const int baseHandle = builder.BuildBase();
    base_ = ModelBuilder::Base(baseHandle);
    base_->packDraw = pack ? 1 : 0;
    base_->packMatricesPerInstance = 1;
    GiveMeshVertices(&base_->meshes[0], 3, texSets);
    for (int i = 0; i < lists; ++i) {
      GiveList(&base_->triangleLists[i], 0, 3, 32, {0, 1, 2}, {2, 1, 0});
      base_->triangleLists[i].packCopies = 2;
    }
    const int handle = builder.BuildModel(baseHandle);
    model_ = ModelBuilder::ModelOf(handle);
    mesh_ = &model_->meshes[0];
    return handle;
  }

  void SetUpBuffers() {
    ASSERT_EQ(MDL_SetupModelBaseVertexBuffers(base_->header.handle, 0, 0), 0);
  }

  static std::vector<platform::D3D11DrawRecord> DrawMeshAndTake(ModelMesh* mesh, int list) {
    platform::TakeD3D11Draws();
    MDL_D3D11_DrawMesh(mesh, list);
    return platform::TakeD3D11Draws();
  }

  static float PixelConstant(int index) {
    return static_cast<const float*>(D3D11Constants.pixelBase->data)[index];
  }
  static float TransformConstant(int index) {
    return static_cast<const float*>(D3D11Constants.transform->data)[index];
  }

  ModelBase* base_ = nullptr;
  Model* model_ = nullptr;
  ModelMesh* mesh_ = nullptr;
};

TEST_F(ModelD3D11Draw, MeshStateCoversColoursBlendAndSwitches) {
  MakeModel(1);
  ModelMaterial* material = mesh_->material;
  material->diffuse[3] = 0.5f;
  material->specular[1] = 0.5f;
  material->addColor[0] = 10;
  material->addColor[1] = 20;
  material->addColor[2] = 30;
  base_->meshes[0].cullMode = 1;

  // Below the limit: invisible, nothing touched.
  D3D11State.material.power = 42.0f;
  mesh_->effective.colorScaleUse = 1;
  mesh_->effective.colorScale[3] = 1e-7f;
  EXPECT_FALSE(MDL_D3D11_SetupMeshDrawState(mesh_));
  EXPECT_EQ(D3D11State.material.power, 42.0f);

  mesh_->effective.colorScale[3] = 0.5f;
  mesh_->effective.colorScale[0] = 0.25f;
  mesh_->effective.opacity = 0.5f;
  mesh_->blendParamOverride = 128;
  model_->premultipliedAlpha = 1;
  ASSERT_TRUE(MDL_D3D11_SetupMeshDrawState(mesh_));
  EXPECT_EQ(D3D11State.material.diffuse[0], 0.25f);
  EXPECT_EQ(D3D11State.material.diffuse[3], 0.25f);
  EXPECT_EQ(D3D11State.material.specular[1], 0.5f);
  EXPECT_EQ(D3D11State.blendMode, 17);
  EXPECT_EQ(PixelConstant(D3D11Layout::kFactorColor + 3), static_cast<float>(64 / 255.0));
  EXPECT_EQ(D3D11State.rasterizerDesc.CullMode, platform::D3D11_CULL_BACK);
  EXPECT_EQ(D3D11State.specularEnable, 1);
  int add[3] = {};
  GetDrawAddColorRGB(&add[0], &add[1], &add[2]);
  EXPECT_EQ(std::vector<int>(add, add + 3), (std::vector<int>{10, 20, 30}));

  // Blend mode 7 sets no description; no specular colour switches it off.
  mesh_->blendModeOverride = 7;
  material->specular[1] = 0.0f;
  ASSERT_TRUE(MDL_D3D11_SetupMeshDrawState(mesh_));
  EXPECT_EQ(D3D11State.blendMode, 17);
  EXPECT_EQ(D3D11State.specularEnable, 0);

  // Into a shadow map: no culling, blend mode 0.
  GraphicsDrawState.shadowMapDrawing = 1;
  ASSERT_TRUE(MDL_D3D11_SetupMeshDrawState(mesh_));
  EXPECT_EQ(D3D11State.rasterizerDesc.CullMode, platform::D3D11_CULL_NONE);
  EXPECT_EQ(D3D11State.blendMode, 0);
}

// The material's further values travel with its colours as the draw state's
// words; a change of the words alone changes the material; the outline keeps
// them. Both ask the front end to send its own material again.
TEST_F(ModelD3D11Draw, MaterialWordsTravelWithTheMaterial) {
  MakeModel(1);
  ModelMaterial* material = mesh_->material;
  const float first[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  std::memcpy(material->extra, first, sizeof first);
  const float* common = static_cast<const float*>(D3D11Constants.common->data);
  for (const float word : {1.5f, 7.0f}) {
    material->extra[0] = word;
    GraphicsDrawState.materialChanged = 0;
    D3D11State.settingsChanged = 0;
    ASSERT_TRUE(MDL_D3D11_SetupMeshDrawState(mesh_));
    EXPECT_EQ(GraphicsDrawState.materialChanged, 1);
    EXPECT_EQ(D3D11State.settingsChanged, 1);
    EXPECT_EQ(std::memcmp(GraphicsDrawState.materialExtra, material->extra, sizeof first), 0);
    EXPECT_EQ(std::memcmp(D3D11State.materialSourceWords, material->extra, sizeof first), 0);
    EXPECT_EQ(common[181], word);
    EXPECT_EQ(common[182], 2.5f);
    EXPECT_EQ(common[183], 3.5f);
  }

  GraphicsDrawState.materialChanged = 0;
  MDL_D3D11_SetupOutlineDrawState(mesh_, 1.0f);
  EXPECT_EQ(GraphicsDrawState.materialChanged, 1);
  EXPECT_EQ(std::memcmp(GraphicsDrawState.materialExtra, material->extra, sizeof first), 0);
  EXPECT_EQ(common[181], 7.0f);
}

// The recorded transform is the frame's texture matrix (the identity for a
// frame as made), scaled on m00 and m11 by a scaled first layer, when the
// frame's switch is on or the layer is scaled; else none.
TEST_F(ModelD3D11Draw, TheTextureTransformTakesTheFramesMatrixWhenSwitchedOnOrScaled) {
  MakeModel(1);
  ModelMaterial* material = mesh_->material;
  material->textureLayers = 1;
  material->firstLayerTexture = 0;
  ModelTexture& texture = model_->textures[0];
  texture.userGraphUse = 1;
  texture.userGraph = drawing_test::MakePatternGraph(8, 8);
  ModelFrame* frame = mesh_->frame;
  texture.scaleV = 2.0f;
  ASSERT_EQ(MDL_D3D11_SetupMeshTextures(mesh_), 0);
  EXPECT_EQ(D3D11State.textureTransformUse, 1);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(D3D11State.textureTransform.m[r][c], r != c ? 0.0f : r == 1 ? 2.0f : 1.0f) << r << c;
    }
  }

  model_geometry::GiveFrameTextureMatrix(frame);
  const struct {
    int use;
    float scaleU;
    int sent;
    float m00, m30;
  } cases[] = {{0, 1.0f, 0, 1.0f, 0.0f}, {1, 1.0f, 1, 0.5f, 0.25f}, {0, 2.0f, 1, 1.0f, 0.25f}};
  texture.scaleV = 1.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "switch " << c.use << " scale " << c.scaleU);
    frame->textureTransformUse = c.use;
    texture.scaleU = c.scaleU;
    ASSERT_EQ(MDL_D3D11_SetupMeshTextures(mesh_), 0);
    EXPECT_EQ(D3D11State.textureTransformUse, c.sent);
    EXPECT_EQ(D3D11State.textureTransform.m[0][0], c.m00);
    EXPECT_EQ(D3D11State.textureTransform.m[3][0], c.m30);
    EXPECT_EQ(D3D11State.textureTransform.m[1][1], c.sent != 0 ? 3.0f : 1.0f);
  }
}

TEST_F(ModelD3D11Draw, MeshTexturesFillTheirSlots) {
  MakeModel(1);
  ModelMaterial* material = mesh_->material;

  // No layers: white in slots 0 and 2, nothing else for a normal material.
  ASSERT_EQ(MDL_D3D11_SetupMeshTextures(mesh_), 0);
  platform::ID3D11ShaderResourceView* white = MDL_D3D11_GetWhiteTextureView();
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(D3D11State.textureViews[0], white);
  EXPECT_EQ(D3D11State.textureViews[2], white);
  EXPECT_EQ(D3D11State.textureViews[3], nullptr);
  EXPECT_EQ(D3D11State.textureViews[6], nullptr);
  EXPECT_EQ(D3D11State.textureTransformUse, 0);

  // One layer with a user graph, anisotropic, scale 1.00005 in U: no transform.
  const int graph = drawing_test::MakePatternGraph(8, 8);
  ModelTexture& texture = model_->textures[0];
  texture.userGraphUse = 1;
  texture.userGraph = graph;
  texture.addressU = 1;
  texture.addressV = 2;
  texture.filter = 2;
  texture.scaleU = 1.00005f;
  material->textureLayers = 1;
  material->firstLayerTexture = 0;
  ASSERT_EQ(MDL_D3D11_SetupMeshTextures(mesh_), 0);
  EXPECT_EQ(D3D11State.textureViews[0], MDL_D3D11_GetGraphTextureView(graph));
  EXPECT_NE(D3D11State.textureViews[0], white);
  EXPECT_EQ(D3D11State.samplerDesc[0].AddressU, 1u);
  EXPECT_EQ(D3D11State.samplerDesc[0].AddressV, 2u);
  EXPECT_EQ(D3D11State.samplerDesc[0].Filter, 0x55u);
  EXPECT_EQ(D3D11State.textureTransformUse, 0);
  texture.scaleU = 1.5f;
  ASSERT_EQ(MDL_D3D11_SetupMeshTextures(mesh_), 0);
  EXPECT_EQ(D3D11State.textureTransformUse, 1);
  EXPECT_EQ(D3D11State.textureTransform.m[0][0], 1.5f);
  EXPECT_EQ(D3D11State.textureTransform.m[1][1], 1.0f);

  // Toon types: the ramps in slot 3 and the brightness volume in slot 6.
  material->baseMaterial->shading = 2;
  ASSERT_EQ(MDL_D3D11_SetupMeshTextures(mesh_), 0);
  EXPECT_EQ(D3D11State.textureViews[3], white);
  EXPECT_EQ(D3D11State.textureViews[5], nullptr);
  EXPECT_EQ(D3D11State.textureViews[6], D3D11MaxBrightnessVolume.view);
  material->baseMaterial->shading = 1;
  ASSERT_EQ(MDL_D3D11_SetupMeshTextures(mesh_), 0);
  platform::ID3D11ShaderResourceView* ramp =
      MDL_D3D11_GetGraphTextureView(MDL_GetDefaultToonTexture(-1));
  ASSERT_NE(ramp, nullptr);
  EXPECT_EQ(D3D11State.textureViews[3], ramp);
  EXPECT_EQ(D3D11State.textureViews[4], ramp);
  // A sphere map whose image is missing: black, or white for blend type 2.
  texture.userGraphUse = 0;
  texture.baseTexture->imageMissing = 1;
  material->sphereMapTexture = 0;
  ASSERT_EQ(MDL_D3D11_SetupMeshTextures(mesh_), 0);
  EXPECT_EQ(D3D11State.textureViews[5], MDL_D3D11_GetGraphTextureView(ModelLayer.blackGraph));
  material->sphereMapBlend = 2;
  ASSERT_EQ(MDL_D3D11_SetupMeshTextures(mesh_), 0);
  EXPECT_EQ(D3D11State.textureViews[5], white);
}

TEST_F(ModelD3D11Draw, AListIndexPastTheListsSetsStateAndDrawsNothing) {
  MakeModel(2);
  SetUpBuffers();
  mesh_->material->diffuse[0] = 0.125f;
  ASSERT_EQ(MDL_D3D11_BeginModelDraw(model_), 0);
  EXPECT_TRUE(DrawMeshAndTake(mesh_, 3).empty());
  EXPECT_EQ(D3D11State.material.diffuse[0], 0.125f);
  // Index 1 draws the second list alone, from its place in the record.
  const auto draws = DrawMeshAndTake(mesh_, 1);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].count, 3u);
  EXPECT_EQ(draws[0].start, static_cast<platform::UINT>(base_->triangleLists[1].firstIndex));
  EXPECT_EQ(draws[0].baseVertex, 3);
  EXPECT_EQ(draws[0].indexFormat, 57u);
  EXPECT_EQ(draws[0].vertexStride, 64u);
  EXPECT_EQ(MDL_D3D11_EndModelDraw(), 0);
}

TEST_F(ModelD3D11Draw, TheOutlinePassFollowsItsWidths) {
  MakeModel(1);
  SetUpBuffers();
  ModelMaterial* material = mesh_->material;
  material->baseMaterial->shading = 1;
  ASSERT_EQ(MDL_D3D11_BeginModelDraw(model_), 0);
  // Width and dot width 0: no outline.
  EXPECT_EQ(DrawMeshAndTake(mesh_, -1).size(), 1u);
  // Width 0, dot width 2: an outline of width 0, front faces culled, the
  // white graph alone in slot 0.
  material->outlineMinWidth = 2.0f;
  const auto draws = DrawMeshAndTake(mesh_, -1);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1].start, static_cast<platform::UINT>(base_->triangleLists[0].firstOutlineIndex));
  EXPECT_EQ(TransformConstant(D3D11Layout::kDrawScalar), 0.0f);
  EXPECT_EQ(D3D11State.rasterizerDesc.CullMode, platform::D3D11_CULL_FRONT);
  EXPECT_EQ(D3D11State.textureViews[0], MDL_D3D11_GetWhiteTextureView());
  // The outline-off flag and shadow-map drawing skip it.
  model_->outlineOff = 1;
  EXPECT_EQ(DrawMeshAndTake(mesh_, -1).size(), 1u);
  model_->outlineOff = 0;
  model_->mainPassOff = 1;
  EXPECT_EQ(DrawMeshAndTake(mesh_, -1).size(), 1u);

  // An offset of half a pixel on screen and a dot width of 2: four times w.
  Matrix4Double combined{};
  for (int i = 0; i < 4; ++i) combined.m[i][i] = 1.0;
  combined.m[0][0] = 2.0;
  GraphicsDrawState.combined = combined;
  GraphicsDrawState.view = Matrix4Double{};
  GraphicsDrawState.view.m[0][0] = 1.0;
  material->outlineWidth = 0.25f;
  EXPECT_EQ(MDL_D3D11_OutlineScreenWidth(mesh_), 1.0f);
  // Wider than the dot width already: w itself.
  material->outlineMinWidth = 0.25f;
  EXPECT_EQ(MDL_D3D11_OutlineScreenWidth(mesh_), 0.25f);
}

TEST_F(ModelD3D11Draw, PackCopiesAreDrawnInGroupsOfTheListsCopies) {
  MakeModel(1, true);
  SetUpBuffers();
  float matrices[5][3][4] = {};
  for (int c = 0; c < 5; ++c) matrices[c][0][3] = static_cast<float>(c + 1);
  model_->packMatrices = matrices;
  model_->packInstanceCount = 5;
  ASSERT_EQ(MDL_D3D11_BeginModelDraw(model_), 0);
  const auto draws = DrawMeshAndTake(mesh_, -1);
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].count, 6u);
  EXPECT_EQ(draws[1].count, 6u);
  EXPECT_EQ(draws[2].count, 3u);
  EXPECT_EQ(draws[0].vertexStride, 84u);
  // The last group's one copy took the fifth matrix.
  const auto* localWorld = static_cast<const float*>(D3D11Constants.localWorld->data);
  EXPECT_EQ(localWorld[3], 5.0f);
  // No copies queued: nothing.
  model_->packInstanceCount = 0;
  EXPECT_TRUE(DrawMeshAndTake(mesh_, -1).empty());
  model_->packMatrices = nullptr;
}

TEST_F(ModelD3D11Draw, SkinnedDrawsNeverPassTheLocalWorldMatrices) {
  MakeModel(1, true);
  ModelBaseTriangleList* list = &base_->triangleLists[0];
  GiveList(list, 1, 3, 48, {0, 1, 2});
  list->packCopies = 5;
  std::vector<int> boneTable(55, 0);
  list->boneTable = boneTable.data();
  list->boneCount = 20;
  SetUpBuffers();
  std::vector<Matrix4x3T*> bones(1, &model_->skinMatrices[0]);
  model_->frames[0].boneMatrices = bones.data();
  float matrices[5][3][4] = {};
  model_->packMatrices = matrices;
  model_->packInstanceCount = 5;
  ASSERT_EQ(MDL_D3D11_BeginModelDraw(model_), 0);
  // Twenty bones a copy: two copies a draw, not five.
  const auto draws = DrawMeshAndTake(mesh_, -1);
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].count, 6u);
  EXPECT_EQ(draws[2].count, 3u);
  // More bones than matrices: the list is not drawn.
  list->boneCount = 55;
  EXPECT_TRUE(DrawMeshAndTake(mesh_, -1).empty());
  base_->packDraw = 0;
  EXPECT_TRUE(DrawMeshAndTake(mesh_, -1).empty());
  model_->packMatrices = nullptr;
  model_->frames[0].boneMatrices = nullptr;
}

// Moves bone 0 of the drawn model at each draw, so a second skinning would show.
Matrix4x3T* gMovedBone = nullptr;
void MoveBoneAtDraw(const platform::D3D11DrawCall&, const platform::D3D11ContextState&) {
  if (gMovedBone != nullptr) gMovedBone->f[1][3] += 100.0f;
}

TEST_F(ModelD3D11Draw, FreeBoneListsAreSkinnedOncePerMeshDraw) {
  MakeModel(1);
  ModelBaseTriangleList* list = &base_->triangleLists[0];
  // Records of 48 bytes: position, normal, then two (bone, weight) pairs.
  uint8_t* skin = GiveList(list, 3, 3, 48, {0, 1, 2}, {2, 1, 0});
  list->maxBonesPerVertex = 2;
  for (int k = 0; k < 3; ++k) {
    uint8_t* record = skin + 48 * k;
    const float position[3] = {1.0f, 2.0f, 3.0f};
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    const int32_t bones[2] = {0, 1};
    const float weights[2] = {k == 0 ? 1.0f : 0.5f, 0.5f};
    std::memcpy(record, position, sizeof position);
    std::memcpy(record + 16, normal, sizeof normal);
    std::memcpy(record + 32, &bones[0], 4);
    std::memcpy(record + 36, &weights[0], 4);
    std::memcpy(record + 40, &bones[1], 4);
    std::memcpy(record + 44, &weights[1], 4);
  }
  SetUpBuffers();
  Matrix4x3T bones[2] = {};
  for (int r = 0; r < 3; ++r) {
    bones[0].f[r][r] = 1.0f;
    bones[1].f[r][r] = 1.0f;
  }
  bones[0].f[0][3] = 10.0f;
  bones[1].f[0][3] = 20.0f;
  Matrix4x3T* table[2] = {&bones[0], &bones[1]};
  model_->frames[0].boneMatrices = table;
  mesh_->material->baseMaterial->shading = 1;
  mesh_->material->outlineWidth = 1.0f;
  gMovedBone = &bones[0];
  platform::SetD3D11DrawHandler(&MoveBoneAtDraw);
  ASSERT_EQ(MDL_D3D11_BeginModelDraw(model_), 0);
  ASSERT_EQ(DrawMeshAndTake(mesh_, -1).size(), 2u);
  gMovedBone = nullptr;
  EXPECT_EQ(list->skinned, 1);
  const auto* record = static_cast<const ModelVertexBufferRecordD3D11*>(list->bufferRecord);
  std::vector<uint8_t> vertices = ReadBuffer(record->vertexBuffer);
  // Weight 1.0: bone 0 alone, even with a second pair; else both halves.
  // The outline pass did not skin again after the first draw moved bone 0.
  EXPECT_EQ(At<float>(vertices, 0), 11.0f);
  EXPECT_EQ(At<float>(vertices, 4), 2.0f);
  EXPECT_EQ(At<float>(vertices, 64), 16.0f);
  EXPECT_EQ(At<float>(vertices, 64 + 20), 1.0f);
  // Colours and coordinates come from the mesh.
  EXPECT_EQ(vertices[64 + 24], 0x10);
  // The next mesh draw skins again, with the moved bone.
  ASSERT_EQ(DrawMeshAndTake(mesh_, -1).size(), 2u);
  vertices = ReadBuffer(record->vertexBuffer);
  EXPECT_EQ(At<float>(vertices, 4), 202.0f);
  EXPECT_EQ(At<float>(vertices, 64 + 4), 102.0f);
  model_->frames[0].boneMatrices = nullptr;
}

}  // namespace
