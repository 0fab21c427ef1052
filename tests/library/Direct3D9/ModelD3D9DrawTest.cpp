// Model mesh drawing on Direct3D 9: fixed-function lists drawn from memory
// with the table's format, CPU skinning and toon lighting against direct
// computations, the outline's width and pass, shadow-map draws, the
// programmable path through test shaders, and the brightness rule.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Direct3D9/D3D9RenderState.h"
#include "Graphics/DrawState.h"
#include "Model/ModelBackend.h"
#include "Model/ModelD3D9Draw.h"
#include "Model/ModelDraw.h"
#include "tests/library/Direct3D9/ModelD3D9Fixture.h"

namespace model_d3d9_test {
namespace {

using namespace platform;

// Each case gives three channels and the result expected once the largest is scaled to 1 and the
// others by the same factor: 0.2, 0.4, 0.8 divided by 0.8 give 0.25, 0.5, 1. All zero comes out
// all 1, and tied maxima both become 1. In the last case the third channel tops the others by only
// 0.000004, yet all three are expected to be exactly 1, so channels that close to the largest
// count as it.
TEST(ModelD3D9Brightness, TheLargestChannelBecomesOneWithTiesAndThresholds) {
  struct Case {
    float in[3];
    float out[3];
  };
  const Case cases[] = {
      {{0.2f, 0.4f, 0.8f}, {0.25f, 0.5f, 1.0f}}, {{0.8f, 0.4f, 0.2f}, {1.0f, 0.5f, 0.25f}},
      {{0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}},  {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
      {{0.8f, 0.8f, 0.4f}, {1.0f, 1.0f, 0.5f}},  {{0.3f, 0.3f, 0.300004f}, {1.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    float out[3];
    ScaleRGBToMaxBrightnessFloat(c.in[0], c.in[1], c.in[2], &out[0], &out[1], &out[2]);
    // The message shows the case's first input and the channel, so a failure names its case.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out[i], c.out[i]) << c.in[0] << " " << i;
  }
}

// Builds one-list models and reads back what a mesh draw sent: the memory draws in the device call
// log and the positions written to the list's fixed-function vertices. Each Build replaces skin_
// and list_ with pointers into the new base.
class ModelD3D9Draw : public ModelD3D9Test {
 protected:
  // One frame, one mesh of `sets` coordinate sets and one list of the type
  // with three vertices and two triangles; `outline` gives it outline indices.
  Model* Build(int type, int sets, int shading = 0, bool outline = false) {
    ModelBuilder builder;
    builder.AddFrame();
    builder.AddMesh(0, builder.AddMaterial());
    const int base = builder.BuildBase();
    ModelBase* record = ModelBuilder::Base(base);
    record->materials[0].shading = shading;
    GiveMeshVertices(&record->meshes[0], 3, sets);
    // Bytes per source record of the list: 48 for type 1, 64 for types 2 and 3, 32 otherwise. The
    // skinning tests write weights, indices and pairs at offsets inside these records.
    const int size = type == 1 ? 48 : type == 2 ? 64 : type == 3 ? 64 : 32;
    skin_ = GiveList(&record->triangleLists[0], type, 3, size, {0, 1, 2, 2, 1, 0},
                     outline ? std::vector<uint16_t>{0, 1, 2} : std::vector<uint16_t>{});
    list_ = &record->triangleLists[0];
    // Three bones per vertex, unless a test lowers it as the free-bone test does.
    list_->maxBonesPerVertex = 3;
    Model* model = ModelBuilder::ModelOf(builder.BuildModel(base));
    // The red of 1 is what the outline test later reads back as a red byte of 255.
    model->meshes[0].material->outlineColor[0] = 1.0f;
    return model;
  }

  // "type minIndex vertices primitives format stride" of each draw from
  // memory; the formats set, when asked for.
  static std::vector<std::vector<int>> MemoryDraws(std::vector<std::string>* formats = nullptr) {
    std::vector<std::vector<int>> draws;
    // With an empty filter every logged call comes back. rfind(prefix, 0) == 0 is a prefix test.
    // Only draws from memory are parsed, taking integers after the method name up to the first
    // field that is not one.
    for (const std::string& call : DeviceCalls("")) {
      if (call.rfind("SetFVF", 0) == 0 && formats != nullptr) formats->push_back(call);
      if (call.rfind("DrawIndexedPrimitiveUP ", 0) != 0) continue;
      std::istringstream fields(call.substr(call.find(' ') + 1));
      std::vector<int> values;
      for (int v; fields >> v;) values.push_back(v);
      draws.push_back(values);
    }
    return draws;
  }

  // Reads the position from the first 12 bytes of vertex k, stepping by the list's stride, since
  // the stride grows with the coordinate sets.
  Vec3 CopyPosition(int k) const {
    Vec3 v;
    std::memcpy(&v, static_cast<const uint8_t*>(list_->fixedVertices) + k * list_->fixedVertexStride,
                sizeof v);
    return v;
  }

  uint8_t* skin_ = nullptr;
  ModelBaseTriangleList* list_ = nullptr;
};

TEST_F(ModelD3D9Draw, FixedFunctionListsDrawFromMemoryWithTheTableFormat) {
  // Without shaders, each list draws through fixed function from memory.
  Start(false);
  struct Case {
    int sets;
    int shading;
    int stride;
    uint32_t fvf;
  };
  // A toon mesh without sets still gets the three sets its lighting writes.
  const Case cases[] = {{0, 0, 64, 0xA02D2}, {1, 0, 80, 0x2A03D2}, {2, 0, 96, 0xAA04D2},
                        {0, 1, 80, 0x2A03D2}};
  // Each coordinate set adds 16 bytes to the stride, giving 64, 80 and 96. The toon case without
  // sets matches the one-set case in both stride and format.
  for (const Case& c : cases) {
    Model* model = Build(0, c.sets, c.shading);
    MDL_BeginModelDraw(model);
    // Clears what the model's begin call logged, so the log holds only this mesh's calls.
    TakeD3DCallLog();
    MDL_DrawMesh(&model->meshes[0], -1);
    std::vector<std::string> formats;
    const std::vector<std::vector<int>> draws = MemoryDraws(&formats);
    ASSERT_EQ(draws.size(), 1u) << c.sets;
    // One indexed triangle list from memory: lowest index 0, 3 vertices, 2 triangles, 16-bit
    // indices, the case's stride.
    EXPECT_EQ(draws[0], (std::vector<int>{D3DPT_TRIANGLELIST, 0, 3, 2, D3DFMT_INDEX16, c.stride}));
    ASSERT_FALSE(formats.empty());
    // Only the last SetFVF matters, since it is the one in force at the draw.
    EXPECT_EQ(formats.back(), "SetFVF " + std::to_string(c.fvf)) << c.sets;
    // The stride is also kept on the list, where CopyPosition and the lighting test read it.
    EXPECT_EQ(list_->fixedVertexStride, c.stride);
  }
}

TEST_F(ModelD3D9Draw, SkinningBlendsBonesAndAFirstWeightOfOneStandsAlone) {
  Start(false);
  Model* model = Build(1, 1);
  // Bones: translations by (10, 0, 0) and (0, 20, 0).
  Matrix4x3T bones[2] = {};
  for (int b = 0; b < 2; ++b) {
    for (int r = 0; r < 3; ++r) bones[b].f[r][r] = 1.0f;
  }
  bones[0].f[0][3] = 10.0f;
  bones[1].f[1][3] = 20.0f;
  // The list's bone table maps its bone indices 0 and 1 onto the frame's two matrices.
  Matrix4x3T* table[2] = {&bones[0], &bones[1]};
  model->frames[0].boneMatrices = table;
  int boneTable[2] = {0, 1};
  list_->boneCount = 2;
  list_->boneTable = boneTable;
  struct Vertex {
    float weights[4];
    uint8_t indices[4];
    float position[3];
    float expected[3];
  };
  // Vertex 1 works out as 0.25 x (1 + 10, 2, 3) + 0.75 x (1, 2 + 20, 3) = (3.5, 17, 3). Vertex 0's
  // first weight of 1 takes bone 0 alone and ignores the 0.5 after it.
  const Vertex vertices[3] = {
      {{1.0f, 0.5f, 0, 0}, {0, 1, 0, 0}, {1, 2, 3}, {11, 2, 3}},          // first weight 1: alone
      {{0.25f, 0.75f, 0, 0}, {0, 1, 0, 0}, {1, 2, 3}, {3.5f, 17, 3}},     // blended
      {{0.0f, 1.0f, 0, 0}, {0, 1, 0, 0}, {0, 0, 0}, {0, 20, 0}},          // a zero weight is left out
  };
  // A 48-byte type 1 record as written here holds four weights at byte 0, the position at 16 and
  // four byte-sized bone indices at 44.
  for (int k = 0; k < 3; ++k) {
    uint8_t* record = skin_ + 48 * k;
    std::memcpy(record, vertices[k].weights, 16);
    std::memcpy(record + 16, vertices[k].position, 12);
    std::memcpy(record + 44, vertices[k].indices, 4);
  }
  MDL_BeginModelDraw(model);
  MDL_DrawMesh(&model->meshes[0], -1);
  // The skinned results land in the list's fixed-function vertices.
  for (int k = 0; k < 3; ++k) {
    const Vec3 p = CopyPosition(k);
    EXPECT_FLOAT_EQ(p.x, vertices[k].expected[0]) << k;
    EXPECT_FLOAT_EQ(p.y, vertices[k].expected[1]) << k;
    EXPECT_FLOAT_EQ(p.z, vertices[k].expected[2]) << k;
  }
  // boneMatrices points at this test's locals, so it is cleared before they go out of scope.
  model->frames[0].boneMatrices = nullptr;
}

TEST_F(ModelD3D9Draw, FreeBonePairsEndAtMinusOneOrTheMaximum) {
  Start(false);
  // Type 3 records are 64 bytes; each vertex's three index-weight pairs, eight bytes apiece, go at
  // byte 32.
  Model* model = Build(3, 1);
  Matrix4x3T bones[3] = {};
  for (int b = 0; b < 3; ++b) {
    for (int r = 0; r < 3; ++r) bones[b].f[r][r] = 1.0f;
    // Bone b moves x by 100 (b + 1), that is 100, 200 and 300.
    bones[b].f[0][3] = 100.0f * static_cast<float>(b + 1);
  }
  Matrix4x3T* table[3] = {&bones[0], &bones[1], &bones[2]};
  model->frames[0].boneMatrices = table;
  model->base->frames[0].skinBoneCount = 3;
  // At most two pairs are read per vertex, a limit that vertex 1 runs into.
  list_->maxBonesPerVertex = 2;
  struct Pair {
    int32_t index;
    float weight;
  };
  const Pair pairs[3][3] = {{{0, 0.5f}, {-1, 0.5f}, {2, 0.5f}},   // ends at -1: 0.5 x bone 0
                            {{0, 0.5f}, {1, 0.5f}, {2, 1.0f}},    // two pairs at most
                            {{2, 1.0f}, {0, 0.5f}, {-1, 0}}};     // the first alone
  // Sums of weighted bone offsets: 0.5 x 100; 0.5 x 100 + 0.5 x 200, with the third pair never
  // read; and 300 from a first weight of 1 on its own.
  const float expected[3] = {50.0f, 150.0f, 300.0f};
  for (int k = 0; k < 3; ++k) std::memcpy(skin_ + 64 * k + 32, pairs[k], sizeof pairs[k]);
  MDL_BeginModelDraw(model);
  MDL_DrawMesh(&model->meshes[0], -1);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(CopyPosition(k).x, expected[k]) << k;
  model->frames[0].boneMatrices = nullptr;
}

TEST_F(ModelD3D9Draw, ToonLightingOfTheSecondKindSumsDirectionalPointAndSpotLights) {
  Start(false);
  Build(0, 1, 2);
  // Gives the list the fixed-function vertices that the lighting writes into; the test needs the
  // returned 1.
  ASSERT_EQ(MDL_D3D9_MakeSoftwareVertexBuffer(list_), 1);
  // Vertices at the origin facing -z, +x and -z again (the last one moved).
  const float placed[3][6] = {{0, 0, 0, 0, 0, -1}, {0, 0, 0, 1, 0, 0}, {0, 0, 4, 0, 0, -1}};
  // Each vertex gets a position at byte 0 and a normal at byte 12, written over the built ones.
  for (int k = 0; k < 3; ++k) {
    std::memcpy(static_cast<uint8_t*>(list_->fixedVertices) + k * list_->fixedVertexStride, placed[k],
                sizeof placed[k]);
  }
  D3D9RenderStateCache& cache = D3D9RenderState;
  // An identity view leaves the lights' positions and directions as given.
  for (int r = 0; r < 4; ++r) GraphicsDrawState.viewF.m[r][r] = 1.0f;
  cache.material = D3DMATERIAL9{};
  cache.material.Diffuse = {1, 1, 1, 1};
  cache.material.Power = 1.0f;
  D3DLIGHT9 directional{};
  // As in D3DLIGHTTYPE, 3 is directional, 1 point and 2 spot. The directional light shines along
  // +z, onto the vertices facing -z.
  directional.Type = 3;
  directional.Direction = {0, 0, 1};
  directional.Diffuse = {1, 1, 1, 1};
  D3DLIGHT9 point{};
  point.Type = 1;
  point.Position = {0, 0, -2};
  // Point attenuation is 1 / (0.5 + 0.25 r): 1 at r = 2 and 0.5 at r = 6.
  point.Attenuation0 = 0.5f;
  point.Attenuation1 = 0.25f;
  point.Diffuse = {1, 1, 1, 1};
  // A spot light on the axis, its cone wide open: full strength.
  D3DLIGHT9 spot = point;
  spot.Type = 2;
  spot.Direction = {0, 0, 1};
  spot.Theta = 0.5f;
  spot.Phi = 1.0f;
  cache.lights[0] = directional;
  cache.lights[1] = point;
  cache.lights[2] = spot;
  for (int i = 0; i < 3; ++i) cache.lightEnabled[i] = 1;
  // Lights every vertex from the cached lights, writing the sum into the two floats at byte 48 of
  // each vertex.
  MDL_D3D9_LightToonVertices(list_, 0, nullptr);
  // Vertex 0: directional 1; point at r = 2: 1 / (0.5 + 0.5) = 1; spot the same.
  // Vertex 1 faces away from all three. Vertex 2: point and spot at r = 6
  // give 1 / (0.5 + 1.5) each.
  const float intensity[3] = {3.0f, 0.0f, 2.0f};
  for (int k = 0; k < 3; ++k) {
    float set1[2];
    std::memcpy(set1,
                static_cast<uint8_t*>(list_->fixedVertices) + k * list_->fixedVertexStride + 48,
                sizeof set1);
    EXPECT_FLOAT_EQ(set1[0], intensity[k]) << k;
    EXPECT_FLOAT_EQ(set1[1], intensity[k]) << k;
  }
  // The lights live in the shared render-state cache, so they are switched off for later tests.
  for (int i = 0; i < 3; ++i) cache.lightEnabled[i] = 0;
}

TEST_F(ModelD3D9Draw, OutlineWidthKeepsItsMinimumOnScreen) {
  Start(false);
  Model* model = Build(0, 1, 1);
  ModelMaterial* material = model->meshes[0].material;
  // The width is in world units, the minimum in pixels.
  material->outlineWidth = 0.01f;
  material->outlineMinWidth = 2.0f;
  DrawState& draw = GraphicsDrawState;
  draw.view = Matrix4Double{};
  draw.combined = Matrix4Double{};
  for (int r = 0; r < 4; ++r) draw.view.m[r][r] = draw.combined.m[r][r] = 1.0;
  // 0.01 world units across: 0.5 pixels, then 3 pixels.
  draw.combined.m[0][0] = 50.0;
  // Below the 2-pixel minimum, the width is scaled up to reach it: 0.01 x 2 / 0.5 = 0.04.
  EXPECT_FLOAT_EQ(MDL_OutlineScreenWidth(&model->meshes[0]), 0.04f);
  draw.combined.m[0][0] = 300.0;
  // At or above the minimum it comes back unchanged.
  EXPECT_FLOAT_EQ(MDL_OutlineScreenWidth(&model->meshes[0]), 0.01f);
}

TEST_F(ModelD3D9Draw, ToonMeshesGetAnOutlinePassButNotInAShadowMapDraw) {
  Start(false);
  // Toon shading with outline indices 0, 1 and 2 makes one outline triangle.
  Model* model = Build(0, 1, 1, true);
  ModelMaterial* material = model->meshes[0].material;
  material->outlineWidth = 0.5f;
  material->outlineColor[1] = 0.5f;
  // With mesh cull mode 1, the outline pass leaves the cache at cull mode 2.
  model->meshes[0].baseMesh->cullMode = 1;
  const float normal[3] = {1.0f, 0.0f, 1.0f};
  // Vertex 1's normal sits at byte 16 of its 32-byte record.
  std::memcpy(skin_ + 32 + 16, normal, sizeof normal);  // vertex 1's
  MDL_BeginModelDraw(model);
  TakeD3DCallLog();
  MDL_DrawMesh(&model->meshes[0], -1);
  std::vector<std::vector<int>> draws = MemoryDraws();
  // The mesh's own draw comes first, then the outline: one triangle of 16-byte vertices.
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1], (std::vector<int>{D3DPT_TRIANGLELIST, 0, 3, 1, D3DFMT_INDEX16, 16}));
  EXPECT_EQ(D3D9RenderState.cullMode, 2);
  // The outline vertices: copy position + normal x width, opaque outline colour.
  const auto at = reinterpret_cast<uintptr_t>(list_->outlineVertices);
  // The outline vertices are read from the first 16-byte boundary at or after the list's pointer,
  // so outline + 16 is vertex 1.
  const auto* outline = reinterpret_cast<const uint8_t*>((at + 15) & ~uintptr_t{15});
  float position[3];
  std::memcpy(position, outline + 16, 12);
  // (1, 0, 1) x 0.5 adds 0.5 to x and z.
  EXPECT_FLOAT_EQ(position[0], 0.5f);
  EXPECT_FLOAT_EQ(position[2], 0.5f);
  // Colour bytes run blue, green, red, alpha: green 0.5 x 255 = 127.5 is stored as 127, red 1 as
  // 255, alpha as 255.
  EXPECT_EQ(outline[16 + 12], 0);    // blue
  EXPECT_EQ(outline[16 + 13], 127);  // green
  EXPECT_EQ(outline[16 + 14], 255);  // red
  EXPECT_EQ(outline[16 + 15], 255);

  // A shadow-map draw: no culling, no blending, no outline.
  GraphicsDrawState.shadowMapDrawing = 1;
  TakeD3DCallLog();
  MDL_DrawMesh(&model->meshes[0], -1);
  // Only the mesh's own draw remains, with culling and blending off.
  EXPECT_EQ(MemoryDraws().size(), 1u);
  EXPECT_EQ(D3D9RenderState.cullMode, 0);
  EXPECT_EQ(D3D9RenderState.alphaBlendEnable, 0);
  GraphicsDrawState.shadowMapDrawing = 0;
}

TEST_F(ModelD3D9Draw, TheOutlineSetsItsFixedFunctionTexturesUpAgainAfterAProgrammableList) {
  // With shaders started and every model shader slot filled, a list with a complete placement
  // takes the programmable path.
  Start(true);
  FillModelShaderTables();
  // A toon mesh whose outline lists are free-bone, rigid with a placement,
  // free-bone: fixed function, shader, fixed function.
  ModelBuilder builder;
  builder.AddFrame();
  builder.AddMesh(0, builder.AddMaterial(), 3);
  const int baseHandle = builder.BuildBase();
  ModelBase* base = ModelBuilder::Base(baseHandle);
  base->materials[0].shading = 1;
  GiveMeshVertices(&base->meshes[0], 3, 1);
  for (int i = 0; i < 3; ++i) {
    const int type = i == 1 ? 0 : 3;
    // Types 3, 0 and 3, with record sizes 64, 32 and 64, each carrying outline indices.
    GiveList(&base->triangleLists[i], type, 3, type == 3 ? 64 : 32, {0, 1, 2}, {0, 1, 2});
    base->triangleLists[i].maxBonesPerVertex = 1;
  }
  Model* model = ModelBuilder::ModelOf(builder.BuildModel(baseHandle));
  model->meshes[0].material->outlineWidth = 0.5f;
  Matrix4x3T bone{};
  for (int r = 0; r < 3; ++r) bone.f[r][r] = 1.0f;
  Matrix4x3T* bones[1] = {&bone};
  model->frames[0].boneMatrices = bones;
  base->frames[0].skinBoneCount = 1;
  // Builds the device buffers; the rigid list 1 is the one expected to have a complete placement
  // and so a shader.
  MDL_SetupModelBaseVertexBuffers(baseHandle, 0, 0);
  ASSERT_EQ(MDL_D3D9_HasCompletePlacement(&base->triangleLists[1]), 1);
  MDL_BeginModelDraw(model);
  TakeD3DCallLog();
  MDL_DrawMesh(&model->meshes[0], -1);
  // The device's texture and stage states at each outline drawn from memory.
  std::map<std::string, std::string> state;
  std::vector<std::map<std::string, std::string>> atOutlines;
  int shaderDraws = 0;
  // Replays the log, keeping the latest value for each texture and stage-state key. At each memory
  // draw whose arguments end in a stride of 16, an outline draw, it copies the stages from 0
  // upward.
  for (const D3DCall& call : TakeD3DCallLog()) {
    // Shader draws are the indexed draws not made from memory.
    if (call.method == "IDirect3DDevice9::DrawIndexedPrimitive") ++shaderDraws;
    std::istringstream fields(call.arguments);
    std::string key;
    std::string value;
    if (call.method == "IDirect3DDevice9::SetTexture") {
      fields >> key >> value;
      state["texture " + key] = value;
    } else if (call.method == "IDirect3DDevice9::SetTextureStageState") {
      std::string type;
      fields >> key >> type >> value;
      state[key + " " + type] = value;
    } else if (call.method == "IDirect3DDevice9::DrawIndexedPrimitiveUP" &&
               call.arguments.size() > 3 &&
               call.arguments.compare(call.arguments.size() - 3, 3, " 16") == 0) {
      // The stages the set-up writes: up to and with the closing disabled one.
      std::map<std::string, std::string> written;
      for (int stage = 0; stage < 8; ++stage) {
        const std::string prefix = std::to_string(stage) + " ";
        for (const auto& [name, setting] : state) {
          if (name.rfind(prefix, 0) == 0) written[name] = setting;
        }
        written["texture " + std::to_string(stage)] = state["texture " + std::to_string(stage)];
        // State type 1 is D3DTSS_COLOROP and value 1 is D3DTOP_DISABLE, so copying stops after the
        // first disabled stage; operator[] gives an empty string for keys never set.
        if (state[prefix + "1"] == "1") break;
      }
      atOutlines.push_back(written);
    }
  }
  // The rigid list drew through its shader in both passes.
  EXPECT_EQ(shaderDraws, 2);
  ASSERT_EQ(atOutlines.size(), 2u);
  // One outline list draws before the shader list and one after, and both must find identical
  // stages, so the second sets its fixed-function textures up again.
  EXPECT_EQ(atOutlines[1], atOutlines[0]);
  model->frames[0].boneMatrices = nullptr;
}

TEST_F(ModelD3D9Draw, WithTestShadersListsDrawFromTheSharedBuffersWithTheirMatrices) {
  Start(true);
  FillModelShaderTables();
  Model* model = Build(0, 1);
  Matrix4x3T& world = model->frames[0].localToWorld;
  // Translation 5 in x and 0.5 at row 2, column 1, both to be read from the vertex constants.
  world.f[0][3] = 5.0f;
  world.f[2][1] = 0.5f;
  MDL_SetupModelBaseVertexBuffers(model->base->header.handle, 0, 0);
  ASSERT_EQ(MDL_D3D9_HasCompletePlacement(list_), 1);
  MDL_BeginModelDraw(model);
  TakeD3DCallLog();
  const int drawCallsBefore = GraphicsDrawState.drawCallCount;
  MDL_DrawMesh(&model->meshes[0], -1);
  // Nothing drawn from memory; the frame's draw calls count the one draw.
  const std::vector<std::string> draws = DeviceCalls("DrawIndexedPrimitive");
  // 4 is D3DPT_TRIANGLELIST; then base vertex 0, lowest index 0, 3 vertices, start index 0 and 2
  // triangles, all from the list's buffers.
  EXPECT_EQ(draws, (std::vector<std::string>{"DrawIndexedPrimitive 4 0 0 3 0 2"}));
  EXPECT_EQ(GraphicsDrawState.drawCallCount, drawCallsBefore + 1);
  // Registers 94 and 96 hold rows 0 and 2 of the frame's local-to-world matrix.
  EXPECT_EQ(VertexFloat(94), (std::vector<float>{1.0f, 0.0f, 0.0f, 5.0f}));
  EXPECT_EQ(VertexFloat(96), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.0f}));
  const auto* record = static_cast<const ModelVertexBufferRecordD3D9*>(list_->bufferRecord);
  EXPECT_EQ(D3D9RenderState.vertexBuffer, record->vertexBuffer);
  // The shared buffer uses a stride of 96 and model declaration 2 for this list.
  EXPECT_EQ(D3D9RenderState.vertexStride, 96);
  EXPECT_EQ(D3D9RenderState.indexBuffer, record->indexBuffer);
  EXPECT_EQ(D3D9RenderState.vertexDeclaration, D3D9VertexDeclarations.model[2]);
  // Without the shader code every list falls back to fixed function.
  SetModelShaderCode(nullptr, nullptr);
  // Once the code is cleared and the shaders released, the list draws from memory; either path
  // adds one to the frame's draw calls.
  Graphics_D3D9_ReleaseShaders();
  TakeD3DCallLog();
  MDL_DrawMesh(&model->meshes[0], -1);
  EXPECT_EQ(MemoryDraws().size(), 1u);
  EXPECT_EQ(GraphicsDrawState.drawCallCount, drawCallsBefore + 2);
}

}  // namespace
}  // namespace model_d3d9_test
