// Drawing a whole model: the three groups and the sort by material, what the
// draw-material walk hides, frustum rejection, the backend calls around the
// meshes, the work buffer, and the semi-transparency rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Graphics/DrawState.h"
#include "Memory.h"
#include "Model/ModelBackend.h"
#include "Model/ModelD3D11Buffers.h"
#include "Model/ModelDraw.h"
#include "Windows/ApiTable.h"
#include "tests/library/Model/ModelTestSupport.h"

namespace {

using Meshes = std::vector<int>;

class ModelDraw : public ModelLayerTest {};

// One frame holding a mesh of its own material per entry.
struct FlatModel {
  // The model's handle; DrawModel takes the record, while the semi-transparency query takes this
  // handle.
  int handle = -1;
  Model* model = nullptr;
  // The mesh's material pointer, so a case can change what the draw reads.
  ModelMaterial* Material(int mesh) const { return model->meshes[mesh].material; }
};

// It builds one frame in which mesh i uses material i. The optional callback runs before building,
// so a case can add textures or shapes.
FlatModel MakeFlat(int meshes, const std::function<void(ModelBuilder&)>& extra = {}) {
  ModelBuilder builder;
  builder.AddFrame();
  for (int i = 0; i < meshes; ++i) builder.AddMesh(0, builder.AddMaterial());
  if (extra) extra(builder);
  FlatModel flat;
  flat.handle = builder.BuildModel(builder.BuildBase());
  flat.model = ModelBuilder::ModelOf(flat.handle);
  return flat;
}

// Meshes 2 and 3 are opaque and drawn first in index order. Mesh 0, with blend mode 0, is
// semi-transparent and comes next. Mesh 1 is semi-transparent and marked draw-last, so it comes
// after everything else. The draw-last mark on opaque mesh 3 changes nothing.
TEST_F(ModelDraw, OpaqueThenSemiTransparentThenDrawLast) {
  const FlatModel flat = MakeFlat(4);
  flat.Material(0)->blendMode = 0;  // every mode but alpha blending counts as see-through
  flat.Material(1)->diffuse[3] = 0.999f;
  flat.model->base->meshes[1].drawLast = 1;
  flat.model->base->meshes[3].drawLast = 1;  // opaque: the byte does not matter
  ASSERT_EQ(DrawModel(flat.model), 0);
  EXPECT_EQ(DrawnMeshes(), (Meshes{2, 3, 0, 1}));
  EXPECT_EQ(MDL_GetMeshSemiTransState(flat.handle, 0), 1);
  EXPECT_EQ(MDL_GetMeshSemiTransState(flat.handle, 1), 1);
  EXPECT_EQ(MDL_GetMeshSemiTransState(flat.handle, 2), 0);
}

// The meshes use materials {2, 0, 2, 1}. Sorting gives mesh 1 (material 0), then mesh 3 (material
// 1), then mesh 0 (material 2). Mesh 1 stays in the sort even though it is semi-transparent. Mesh
// 2, marked draw-last, goes at the end.
TEST_F(ModelDraw, SortByMaterialKeepsInputOrderWithinAMaterialAndSkipsTheGroups) {
  ModelBuilder builder;
  builder.AddFrame();
  for (int i = 0; i < 3; ++i) builder.AddMaterial();
  for (int material : {2, 0, 2, 1}) builder.AddMesh(0, material);
  const int handle = builder.BuildModel(builder.BuildBase());
  Model* model = ModelBuilder::ModelOf(handle);
  model->base->sortByMaterial = 1;
  model->meshes[1].blendModeOverride = 0;  // semi-transparent, still sorted in
  model->base->meshes[2].drawLast = 1;
  ASSERT_EQ(DrawModel(model), 0);
  EXPECT_EQ(DrawnMeshes(), (Meshes{1, 3, 0, 2}));
}

TEST_F(ModelDraw, MeshesSetTheirAdditiveColourAndTheModelsComesBack) {
  const FlatModel flat = MakeFlat(2);
  flat.Material(0)->blendMode = 2;
  flat.Material(1)->addColor[0] = 40;
  // The device colour is set to (1, 2, 3) before the draw, and the check afterwards expects these
  // same values again.
  ASSERT_EQ(SetDrawAdditiveColor(1, 2, 3), 0);
  flat.model->packInstanceCount = 7;
  ASSERT_EQ(DrawModel(flat.model), 0);
  // The opaque mesh first; its additive colour was on the device meanwhile.
  EXPECT_EQ(DrawnMeshes(), (Meshes{1, 0}));
  int red = 0, green = 0, blue = 0;
  GetDrawAddColorRGB(&red, &green, &blue);
  EXPECT_EQ(std::vector<int>({red, green, blue}), std::vector<int>({1, 2, 3}));
  // The draw resets the pack instance count to 0.
  EXPECT_EQ(flat.model->packInstanceCount, 0);
}

TEST_F(ModelDraw, APendingDrawLeavesTheSlotBeforeItIsDrawn) {
  // The draw's own state changes flush pending draws again: a model still in
  // the slot would be drawn over and over.
  const FlatModel flat = MakeFlat(1);
  GiveGeometry(flat.model->base);
  // The slot is set directly so that flushing alone does the drawing.
  ModelLayer.pendingDraw = flat.model;
  EXPECT_EQ(MDL_FlushPendingDraw(), 0);
  EXPECT_EQ(ModelLayer.pendingDraw, nullptr);
  EXPECT_EQ(DrawnMeshes(), Meshes{0});
  // Empty: nothing is drawn.
  EXPECT_EQ(MDL_FlushPendingDraw(), 0);
  EXPECT_TRUE(DrawnMeshes().empty());
}

TEST_F(ModelDraw, ShapesAreUpdatedBeforeTheDrawBegins) {
  const FlatModel flat = MakeFlat(1, [](ModelBuilder& builder) { builder.SetFrameShapes(0, 1); });
  flat.model->shapesChanged = 1;
  ASSERT_EQ(DrawModel(flat.model), 0);
  // The draw clears the shapes-changed mark before drawing the mesh.
  EXPECT_EQ(flat.model->shapesChanged, 0);
  EXPECT_EQ(DrawnMeshes(), Meshes{0});
}

// When the layer is not started, both the draw and the semi-transparency query answer -1.
TEST_F(ModelDraw, NotStartedOrWithoutWorkBufferNothingIsDrawn) {
  const FlatModel flat = MakeFlat(3);
  ModelLayer.started = 0;
  EXPECT_EQ(DrawModel(flat.model), -1);
  EXPECT_EQ(MDL_GetMeshSemiTransState(flat.handle, 0), -1);
  ModelLayer.started = 1;

  // A buffer too big for the heap: no buffer is kept, the next draw tries again.
  const int meshes = flat.model->base->meshCount;
  // A mesh count this large asks for a work buffer the stubbed allocator refuses.
  flat.model->base->meshCount = 50'000'000;
  // The real allocator and the mesh count are put back right after the failing draw, so later
  // draws work normally.
  const auto savedAlloc = gApiTable.VirtualAlloc;
  gApiTable.VirtualAlloc = [](platform::LPVOID, platform::SIZE_T, platform::DWORD,
                              platform::DWORD) -> platform::LPVOID { return nullptr; };
  const int result = DrawModel(flat.model);
  gApiTable.VirtualAlloc = savedAlloc;
  flat.model->base->meshCount = meshes;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(ModelLayer.meshWork, nullptr);
  EXPECT_EQ(ModelLayer.meshWorkCapacity, 0);
  EXPECT_TRUE(DrawnMeshes().empty());

  ASSERT_EQ(DrawModel(flat.model), 0);
  // The work buffer is sized to the mesh count, here 3. A model with one mesh then reuses the same
  // block and keeps that capacity.
  EXPECT_EQ(ModelLayer.meshWorkCapacity, 3);
  void* buffer = ModelLayer.meshWork;
  // A smaller model reuses the buffer.
  const FlatModel small = MakeFlat(1);
  ASSERT_EQ(DrawModel(small.model), 0);
  EXPECT_EQ(ModelLayer.meshWork, buffer);
  EXPECT_EQ(ModelLayer.meshWorkCapacity, 3);
}

// Hiding the middle frame also hides the grandchild, because visibility is combined with a logical
// and down the tree. Only mesh 0 on the top frame is drawn.
TEST_F(ModelDraw, AVisibleFrameUnderAnInvisibleParentIsNotDrawn) {
  ModelBuilder builder;
  const int top = builder.AddFrame();
  const int child = builder.AddFrame(top);
  const int grandchild = builder.AddFrame(child);
  builder.AddMesh(top, builder.AddMaterial());
  builder.AddMesh(child, builder.AddMaterial());
  builder.AddMesh(grandchild, builder.AddMaterial());
  const int handle = builder.BuildModel(builder.BuildBase());
  Model* model = ModelBuilder::ModelOf(handle);
  model->frames[child].own.visible = 0;
  ASSERT_EQ(DrawModel(model), 0);
  EXPECT_EQ(DrawnMeshes(), Meshes{0});

  // Shown again: marking the frame refreshes it and what lies below it.
  model->frames[child].own.visible = 1;
  // Setting visible back to 1 is not seen until the frame is marked. The mark refreshes the frame
  // and everything below it.
  ChangeFlags_Set(&model->frames[child].drawMaterialChange);
  ClearRecordedCalls();
  ASSERT_EQ(DrawModel(model), 0);
  EXPECT_EQ(DrawnMeshes(), (Meshes{0, 1, 2}));
  // A mesh hidden on its own.
  model->meshes[1].own.visible = 0;
  // Hiding mesh 1 alone leaves the frames and mesh 2 drawn.
  ChangeFlags_Set(&model->meshes[1].drawMaterialChange);
  ClearRecordedCalls();
  ASSERT_EQ(DrawModel(model), 0);
  EXPECT_EQ(DrawnMeshes(), (Meshes{0, 2}));
}

TEST_F(ModelDraw, AFrameOutsideTheFrustumIsSkippedUnlessCullingIsOff) {
  struct Case {
    const char* name;
    std::function<void(Model*)> setup;
    Meshes drawn;
  };
  // Only the first case culls frame 1. Pack drawing, shadow-map drawing and the frame's no-culling
  // flag each bring mesh 1 back.
  const std::vector<Case> cases = {
      {"culled", [](Model*) {}, {0}},
      {"pack drawing", [](Model* model) { model->base->packDraw = 1; }, {0, 1}},
      {"shadow map", [](Model*) { GraphicsDrawState.shadowMapDrawing = 1; }, {0, 1}},
      {"no culling",
       [](Model* model) { model->base->frames[1].noCulling = 1; },
       {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder builder;
    builder.AddFrame();
    builder.AddFrame();
    builder.AddMesh(0, builder.AddMaterial());
    builder.AddMesh(1, builder.AddMaterial());
    Model* model = ModelBuilder::ModelOf(builder.BuildModel(builder.BuildBase()));
    // Only x >= 0 is in view; the second frame is moved to x = -10.
    GraphicsDrawState.frustumPlanes[0] = PlaneDouble{1.0, 0.0, 0.0, 0.0};
    // This moves frame 1 to x = -10 in the float form of the matrix, outside the plane x >= 0.
    model->frames[1].localToWorld.f[0][3] = -10.0f;
    c.setup(model);
    ClearRecordedCalls();
    ASSERT_EQ(DrawModel(model), 0);
    EXPECT_EQ(DrawnMeshes(), c.drawn);
    // The flag is global, so it is reset before the next case.
    GraphicsDrawState.shadowMapDrawing = 0;
  }
}

TEST_F(ModelDraw, TheBoxCornersFollowTheDoubleFormWhenItIsOn) {
  ModelBuilder builder;
  builder.AddFrame();
  builder.AddMesh(0, builder.AddMaterial());
  Model* model = ModelBuilder::ModelOf(builder.BuildModel(builder.BuildBase()));
  GraphicsDrawState.frustumPlanes[0] = PlaneDouble{1.0, 0.0, 0.0, 0.0};
  // With double matrices on, the culling test reads the d form. Moving it to x = -10 culls the
  // mesh, and moving it to +10 draws it.
  ModelLayer.doubleMatrices = 1;
  Matrix4x3T& m = model->frames[0].localToWorld;
  m = Matrix4x3T{};
  for (int r = 0; r < 3; ++r) m.d[r][r] = 1.0;
  m.d[0][3] = -10.0;
  ASSERT_EQ(DrawModel(model), 0);
  EXPECT_TRUE(DrawnMeshes().empty());
  m.d[0][3] = 10.0;
  ASSERT_EQ(DrawModel(model), 0);
  EXPECT_EQ(DrawnMeshes(), Meshes{0});
}

TEST_F(ModelDraw, MeshSemiTransparencyRules) {
  struct Case {
    const char* name;
    std::function<void(Model*, ModelMesh*)> setup;
    int expected;
  };
  // This gives the mesh's material one texture layer using texture 0, and returns the model's
  // texture 0 for the case to adjust.
  const auto texture = [](Model* model, ModelMesh* mesh) -> ModelTexture& {
    mesh->material->textureLayers = 1;
    mesh->material->firstLayerTexture = 0;
    return model->textures[0];
  };
  // The cases establish these rules. Any blend mode but alpha counts as semi-transparent, unless
  // an override sets it back. The blend parameter counts, and 254 is already see-through. Diffuse
  // alpha counts unless vertex colours are used. A colour-scale alpha counts only when colour
  // scaling is used. Own and inherited opacity both count. For textures, a later source wins: the
  // user graph over the replacement, the replacement over the second graph, and the second graph
  // over the base's alpha.
  const std::vector<Case> cases = {
      {"defaults", [](Model*, ModelMesh*) {}, 0},
      {"blend mode 0", [](Model*, ModelMesh* mesh) { mesh->material->blendMode = 0; }, 1},
      {"additive", [](Model*, ModelMesh* mesh) { mesh->material->blendMode = 2; }, 1},
      {"override to alpha",
       [](Model*, ModelMesh* mesh) {
         mesh->material->blendMode = 0;
         mesh->blendModeOverride = 1;
       },
       0},
      {"parameter 254", [](Model*, ModelMesh* mesh) { mesh->material->blendParam = 254; }, 1},
      {"parameter override",
       [](Model*, ModelMesh* mesh) { mesh->blendParamOverride = 128; },
       1},
      {"diffuse alpha 0.999", [](Model*, ModelMesh* mesh) { mesh->material->diffuse[3] = 0.999f; }, 1},
      {"vertex colours ignore the material alpha",
       [](Model*, ModelMesh* mesh) {
         mesh->material->diffuse[3] = 0.5f;
         mesh->baseMesh->useVertexDiffuse = 1;
       },
       0},
      {"vertex alpha below opaque",
       [](Model*, ModelMesh* mesh) {
         mesh->baseMesh->useVertexDiffuse = 1;
         mesh->baseMesh->vertexAlphaBelowOpaque = 1;
       },
       1},
      {"diffuse scale alpha",
       [](Model*, ModelMesh* mesh) {
         mesh->own.colorScaleUse = 1;
         mesh->own.colorScale[3] = 0.5f;
       },
       1},
      {"diffuse scale alpha unused",
       [](Model*, ModelMesh* mesh) { mesh->own.colorScale[3] = 0.5f; },
       0},
      {"opacity", [](Model*, ModelMesh* mesh) { mesh->own.opacity = 0.99f; }, 1},
      {"inherited opacity", [](Model* model, ModelMesh*) { model->frames[0].own.opacity = 0.5f; }, 1},
      {"opaque texture", [&](Model* model, ModelMesh* mesh) { texture(model, mesh); }, 0},
      {"base alpha",
       [&](Model* model, ModelMesh* mesh) { texture(model, mesh).baseTexture->alpha = 1; },
       1},
      {"opaque second graph over base alpha",
       [&](Model* model, ModelMesh* mesh) {
         ModelTexture& t = texture(model, mesh);
         t.baseTexture->alpha = 1;
         t.baseTexture->secondGraphUse = 1;
       },
       0},
      {"see-through replacement over the second graph",
       [&](Model* model, ModelMesh* mesh) {
         ModelTexture& t = texture(model, mesh);
         t.baseTexture->secondGraphUse = 1;
         t.replacementUse = 1;
         t.replacementSemiTrans = 1;
       },
       1},
      {"opaque user graph over everything",
       [&](Model* model, ModelMesh* mesh) {
         ModelTexture& t = texture(model, mesh);
         t.baseTexture->alpha = 1;
         t.replacementUse = 1;
         t.replacementSemiTrans = 1;
         t.userGraphUse = 1;
       },
       0},
      {"see-through user graph",
       [&](Model* model, ModelMesh* mesh) {
         ModelTexture& t = texture(model, mesh);
         t.userGraphUse = 1;
         t.userSemiTrans = 1;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FlatModel flat = MakeFlat(1, [](ModelBuilder& builder) { builder.AddTexture(); });
    c.setup(flat.model, &flat.model->meshes[0]);
    EXPECT_EQ(MDL_GetMeshSemiTransState(flat.handle, 0), c.expected);
    // Any query leaves the mesh's result marked as known, whatever the answer.
    EXPECT_EQ(flat.model->meshes[0].semiTransKnown, 1);
  }
}

// An opacity change is not seen until the mesh's draw-material mark is set. The next query then
// recomputes the result and clears the mark. Mesh indices out of range and base handles answer -1.
TEST_F(ModelDraw, SemiTransparencyIsCachedUntilTheMeshIsMarked) {
  const FlatModel flat = MakeFlat(1);
  EXPECT_EQ(MDL_GetMeshSemiTransState(flat.handle, 0), 0);
  flat.model->meshes[0].own.opacity = 0.5f;
  EXPECT_EQ(MDL_GetMeshSemiTransState(flat.handle, 0), 0);
  ChangeFlags_Set(&flat.model->meshes[0].drawMaterialChange);
  EXPECT_EQ(MDL_GetMeshSemiTransState(flat.handle, 0), 1);
  EXPECT_EQ(ChangeFlags_Test(&flat.model->meshes[0].drawMaterialChange), 0);
  EXPECT_EQ(MDL_GetMeshSemiTransState(flat.handle, 1), -1);
  EXPECT_EQ(MDL_GetMeshSemiTransState(flat.handle, -1), -1);
  EXPECT_EQ(MDL_GetMeshSemiTransState(flat.model->baseHandle, 0), -1);
}

// Own values over the parent's: product when both use colour scales, else
// whichever uses them, else what was there; opacity multiplies; visible ands.
TEST_F(ModelDraw, DrawMaterialCombiningRules) {
  ModelBuilder builder;
  const int top = builder.AddFrame();
  const int child = builder.AddFrame(top);
  builder.AddMesh(child, builder.AddMaterial());
  Model* model = ModelBuilder::ModelOf(builder.BuildModel(builder.BuildBase()));
  ModelFrame& parent = model->frames[top];
  ModelFrame& frame = model->frames[child];
  struct Case {
    int parentUse, ownUse;
    float expected;
  };
  // Each scale is 0.5. With both in use, 0.5 * 0.5 = 0.25. With one in use, 0.5. With neither, the
  // 7.0 already stored stays.
  for (const Case& c : {Case{1, 1, 0.25f}, Case{0, 1, 0.5f}, Case{1, 0, 0.5f}, Case{0, 0, 7.0f}}) {
    SCOPED_TRACE(std::to_string(c.parentUse) + std::to_string(c.ownUse));
    parent.own.colorScaleUse = static_cast<uint8_t>(c.parentUse);
    parent.own.colorScale[5] = 0.5f;
    frame.own.colorScaleUse = static_cast<uint8_t>(c.ownUse);
    frame.own.colorScale[5] = 0.5f;
    frame.effective.colorScale[5] = 7.0f;
    parent.own.opacity = 0.5f;
    frame.own.opacity = 0.5f;
    // Only the parent is marked, so refreshing the child has to find the change above it.
    ChangeFlags_Set(&parent.drawMaterialChange);
    ASSERT_EQ(MDL_RefreshDrawMaterial(&frame, nullptr), 0);
    EXPECT_EQ(frame.effective.colorScale[5], c.expected);
    EXPECT_EQ(frame.effective.colorScaleUse, c.parentUse | c.ownUse);
    // Opacity multiplies whatever the scales do: 0.5 * 0.5 = 0.25, and the child's mesh inherits
    // 0.25.
    EXPECT_EQ(frame.effective.opacity, 0.25f);
    EXPECT_EQ(model->meshes[0].effective.opacity, 0.25f);
    EXPECT_EQ(frame.effective.visible, 1);
  }
}

// 2000 levels, two frames on each: the pending walk outgrows any fixed stack.
TEST_F(ModelDraw, ADeepWideTreeIsRefreshedWhole) {
  constexpr int kLevels = 2000;
  ModelBuilder builder;
  const int material = builder.AddMaterial();
  int parent = -1;
  for (int level = 0; level < kLevels; ++level) {
    // Level L adds frames 2L and 2L + 1 under frame 2(L - 1). The next level hangs under the first
    // of the pair, so the chain runs through the even frames.
    const int first = builder.AddFrame(parent);
    builder.AddFrame(parent);
    builder.AddMesh(first, material);
    builder.AddMesh(first + 1, material);
    parent = first;
  }
  const int handle = builder.BuildModel(builder.BuildBase());
  Model* model = ModelBuilder::ModelOf(handle);
  const int meshes = model->base->meshCount;

  // Everything changed: the whole tree from the first frame.
  model->own.opacity = 0.5f;
  ASSERT_EQ(DrawModel(model), 0);
  EXPECT_EQ(static_cast<int>(DrawnMeshes().size()), meshes);
  for (int m = 0; m < meshes; ++m) ASSERT_EQ(model->meshes[m].effective.opacity, 0.5f) << m;

  // A change at the top, asked for from the deepest frame: the walk climbs.
  model->frames[0].own.opacity = 0.5f;
  ChangeFlags_Set(&model->frames[0].drawMaterialChange);
  // Frame 3998 is the deepest. Refreshing from it must climb to frame 0 and then refresh the whole
  // tree under it. Every frame under frame 0, and frame 0 itself, becomes 0.5 * 0.5 = 0.25. Frame
  // 1 keeps only the model's 0.5. No draw-material mark remains on any frame.
  ASSERT_EQ(MDL_RefreshDrawMaterial(&model->frames[2 * kLevels - 2], nullptr), 0);
  for (int f = 0; f < 2 * kLevels; ++f) {
    const float expected = f == 1 ? 0.5f : 0.25f;  // frame 1 is the top frame's sibling
    ASSERT_EQ(model->frames[f].effective.opacity, expected) << f;
    ASSERT_EQ(ChangeFlags_Test(&model->frames[f].drawMaterialChange), 0) << f;
  }
}

TEST_F(ModelDraw, DispatchersFollowTheBackendKind) {
  const FlatModel flat = MakeFlat(1);
  ModelMesh* mesh = &flat.model->meshes[0];
  ModelBaseTriangleList* list = flat.model->base->triangleLists;
  ASSERT_EQ(DrawModel(flat.model), 0);
  // The draws recorded so far are taken here, so the later checks see only callAll's draws.
  DrawnMeshes();
  // This calls every dispatcher once, so each backend kind can be checked for what it does and
  // what it leaves alone.
  const auto callAll = [&] {
    MDL_BeginModelDraw(flat.model);
    MDL_DrawMesh(mesh, 0);
    MDL_EndModelDraw();
    MDL_UpdateShapeVertices(5);
    MDL_SetupModelBaseVertexBuffers(6, 1, 0);
    MDL_SetupModelVertexBuffers(7, 1);
    MDL_TerminateModelBaseBackend(flat.model->base);
    MDL_ReleaseTriangleListBuffers(list);
    MDL_ReleaseModelBaseVertexBuffers(8);
    MDL_ReleaseModelVertexBuffers(9);
    MDL_TerminateBackend();
  };
  // Direct3D 9's own bodies: the mesh is drawn, bad handles fail and the
  // list's copies are freed.
  GraphicsBackendKind = 1;
  callAll();
  EXPECT_EQ(DrawnMeshes(), Meshes{0});
  EXPECT_EQ(list->fixedVertices, nullptr);
  EXPECT_EQ(MDL_SetupModelVertexBuffers(7, 0), -1);
  EXPECT_EQ(MDL_ReleaseModelBaseVertexBuffers(8), -1);
  EXPECT_EQ(MDL_ReleaseModelVertexBuffers(9), -1);
  // Direct3D 11 runs its own bodies: bad handles fail, the list's skinned
  // copy and the work buffer are freed.
  GraphicsBackendKind = 2;
  list->skinnedCopy = TrackedAlloc(16, __FILE__, __LINE__);
  ASSERT_EQ(MDL_D3D11_ReserveWorkBuffer(100), 0);
  EXPECT_EQ(MDL_SetupModelBaseVertexBuffers(6, 1, 0), -1);
  EXPECT_EQ(MDL_ReleaseModelVertexBuffers(9), -1);
  EXPECT_EQ(MDL_ReleaseTriangleListBuffers(list), 0);
  EXPECT_EQ(list->skinnedCopy, nullptr);
  EXPECT_EQ(MDL_TerminateBackend(), 0);
  EXPECT_EQ(ModelD3D11WorkBuffer.block, nullptr);
  EXPECT_EQ(ModelD3D11WorkBuffer.size, 0);
  EXPECT_TRUE(DrawnMeshes().empty());
  list->fixedVertices = TrackedAlloc(16, __FILE__, __LINE__);
  // Kinds 0 and 3 do nothing: no mesh is drawn and the fixed-function copy survives.
  for (int kind : {0, 3}) {
    GraphicsBackendKind = kind;
    callAll();
  }
  EXPECT_TRUE(DrawnMeshes().empty());
  EXPECT_NE(list->fixedVertices, nullptr);
  // The kind is set back to 1 before the case ends.
  GraphicsBackendKind = 1;
}

}  // namespace
