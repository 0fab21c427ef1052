// Deleting models and bases: the base kept while referenced, the steps of a
// model's deletion in order, every owned block freed, and the detach and
// release operations on their own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Memory.h"
#include "Model/ModelDelete.h"
#include "tests/library/Model/ModelTestSupport.h"

namespace {

using Calls = std::vector<std::string>;

// Everything comes from the shared model-layer fixture; the cases here only add builders.
class ModelDelete : public ModelLayerTest {};

// Two frames (the second under the first, with a shape), two meshes, two
// textures, an attach capacity of 2 and a further table of one entry.
ModelBuilder Sample() {
  ModelBuilder builder;
  const int top = builder.AddFrame();
  const int child = builder.AddFrame(top);
  builder.SetFrameShapes(child, 1);
  // The first mesh hangs on the top frame and the second on the child, each with a material of its
  // own.
  builder.AddMesh(top, builder.AddMaterial(), 2);
  builder.AddMesh(child, builder.AddMaterial());
  builder.AddTexture();
  builder.AddTexture();
  // An attach capacity of 2 means frameAttach holds two slots per frame, as the index 1 * 2 + 0 in
  // the detach case shows.
  builder.SetAttachCapacity(2);
  builder.SetExtraEntries(1);
  return builder;
}

// The base counts one reference for its own handle and one for each model, so one model gives 2.
// The base's buffers are watched so the order of releases can be recorded.
TEST_F(ModelDelete, ABaseStaysWhileReferencedAndGoesWithTheLastRequest) {
  const int blocksBefore = GetTrackedAllocCount();
  ModelBuilder builder = Sample();
  const int base = builder.BuildBase();
  const int model = builder.BuildModel(base);
  ASSERT_EQ(ModelBuilder::Base(base)->referenceCount, 2);
  ModelBase* baseRecord = ModelBuilder::Base(base);
  Model* record = ModelBuilder::ModelOf(model);
  Calls released;
  int replacement = -1;
  WatchBaseBuffers(baseRecord, [&] {
    released.push_back("base");
    // By the time the base's buffers go, the texture's replacement handle has already been freed.
    EXPECT_EQ(LookupHandleData(replacement), nullptr);
  });
  // The base's own deletion request: one reference left, the handle and its
  // buffers stay.
  EXPECT_EQ(FreeHandle(base, 0, nullptr), 0);
  ASSERT_NE(LookupHandleData(base), nullptr);
  EXPECT_EQ(ModelBuilder::Base(base)->referenceCount, 1);
  EXPECT_TRUE(released.empty());
  // Deleting the model is the second request; the textures' replacements are
  // gone by then, and the lists' fixed-function copies go with the base.
  record->textures[0].replacementUse = 1;
  // Any live handle serves as the replacement graph; the model's deletion must free it.
  record->textures[0].replacementGraph = AllocHandle(HandleTypeModel, 0, -1);
  replacement = record->textures[0].replacementGraph;
  WatchModelBuffers(record, [&] {
    released.push_back("model");
    // The replacement is still alive while the model's buffers are released, so it is freed later
    // in the model's deletion.
    EXPECT_NE(LookupHandleData(replacement), nullptr);
  });
  // Each triangle list gets fixed-function and outline copies. The equal tracked count at the end
  // proves they are freed with the base.
  for (int i = 0; i < baseRecord->triangleListCount; ++i) {
    baseRecord->triangleLists[i].fixedVertices = TrackedAlloc(64, __FILE__, __LINE__);
    baseRecord->triangleLists[i].outlineVertices = TrackedAlloc(16, __FILE__, __LINE__);
  }
  EXPECT_EQ(FreeHandle(model, 0, nullptr), 0);
  EXPECT_EQ(LookupHandleData(base), nullptr);
  EXPECT_EQ(LookupHandleData(model), nullptr);
  EXPECT_EQ(released, (Calls{"model", "base"}));
  EXPECT_EQ(GetTrackedAllocCount(), blocksBefore);
}

// Three models share one base, and the middle one gets one of every owned block. Deleting it must
// free them all and unlink it from the base's instance list.
TEST_F(ModelDelete, DeletingAModelReleasesEverythingItOwnsAndUnlinksIt) {
  const int blocksBefore = GetTrackedAllocCount();
  ModelBuilder builder = Sample();
  const int base = builder.BuildBase();
  const int first = builder.BuildModel(base);
  const int middle = builder.BuildModel(base);
  const int last = builder.BuildModel(base);
  Model* model = ModelBuilder::ModelOf(middle);
  ModelBuilder::AttachAnimation(model, 1, {0, 1});
  ModelBuilder::AddReferenceMesh(&model->references, 3);
  ModelBuilder::AddReferenceMesh(&model->frames[1].references, 1);
  ModelBuilder::AddReferenceMesh(&model->meshes[0].references, 2);
  ModelBuilder::AddCollision(&model->references, 2);
  ModelBuilder::AddCollision(&model->frames[0].references, 1);
  ModelBuilder::AddCollision(&model->meshes[1].references, 3);
  ModelTexture& replaced = model->textures[1];
  replaced.replacementUse = 1;
  replaced.replacementGraph = AllocHandle(HandleTypeModel, 0, -1);  // any live handle
  for (void*& block : replaced.replacementBlocks) block = TrackedAlloc(4, __FILE__, __LINE__);
  const int replacement = replaced.replacementGraph;
  ModelBase* record = ModelBuilder::Base(base);

  // The vertex buffers go after the animations and before the other blocks.
  int checked = 0;
  WatchModelBuffers(model, [&] {
    ++checked;
    // The animation is already detached when the vertex buffers go, while the reference meshes,
    // collisions and replacement are all still present.
    EXPECT_EQ(model->attachSlots[1].used, 0);
    EXPECT_EQ(model->references.referencePresent[3], 1);
    EXPECT_NE(model->meshes[1].references.collision, nullptr);
    EXPECT_NE(LookupHandleData(replacement), nullptr);
  });
  EXPECT_EQ(FreeHandle(middle, 0, nullptr), 0);
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(LookupHandleData(replacement), nullptr);
  // Two instances remain, and the reference count is 3: the base's own reference plus one per
  // remaining model.
  EXPECT_EQ(record->instanceCount, 2);
  EXPECT_EQ(record->referenceCount, 3);
  // Removing the middle model joins first and last directly.
  EXPECT_EQ(record->firstInstance, ModelBuilder::ModelOf(first));
  EXPECT_EQ(record->lastInstance, ModelBuilder::ModelOf(last));
  EXPECT_EQ(ModelBuilder::ModelOf(first)->nextInstance, ModelBuilder::ModelOf(last));
  EXPECT_EQ(ModelBuilder::ModelOf(last)->previousInstance, ModelBuilder::ModelOf(first));
  // The ends: the first and last pointers move.
  EXPECT_EQ(FreeHandle(last, 0, nullptr), 0);
  EXPECT_EQ(record->lastInstance, ModelBuilder::ModelOf(first));
  EXPECT_EQ(ModelBuilder::ModelOf(first)->nextInstance, nullptr);
  EXPECT_EQ(FreeHandle(first, 0, nullptr), 0);
  EXPECT_EQ(record->firstInstance, nullptr);
  EXPECT_EQ(record->lastInstance, nullptr);
  EXPECT_EQ(record->instanceCount, 0);
  // This also removes the base, which is still held by its own handle; the tracked count then
  // returns to where it started.
  EXPECT_EQ(MDL_DeleteAllModelBases(), 0);
  EXPECT_EQ(GetTrackedAllocCount(), blocksBefore);
}

TEST_F(ModelDelete, PhysicsIsReleasedOnlyForABaseWithRigidBodies) {
  ModelBuilder builder = Sample();
  builder.SetPhysics(1, 0);
  const int model = builder.BuildModel(builder.BuildBase());
  // No world: the release answers for an empty block and the deletion goes on.
  Model* record = ModelBuilder::ModelOf(model);
  // A rigid body marked to skip leaves nothing for the physics release, yet the deletion still
  // completes.
  record->rigidBodies[0].skip = 1;
  EXPECT_EQ(FreeHandle(model, 0, nullptr), 0);
  EXPECT_EQ(LookupHandleData(model), nullptr);
}

TEST_F(ModelDelete, DetachingAnAnimationMarksWhatItMoved) {
  ModelBuilder builder = Sample();
  const int handle = builder.BuildModel(builder.BuildBase());
  Model* model = ModelBuilder::ModelOf(handle);
  // All change flags are zeroed so that only the marks made by the detach can be seen.
  std::memset(model->changeFlags, 0, static_cast<size_t>(model->changeFlagsSize));
  // This attaches slot 0 to frame 1. With a capacity of 2, frame 1's entry for slot 0 is at 1 * 2
  // + 0 = 2.
  ModelBuilder::AttachAnimation(model, 0, {1});
  model->matricesCurrent = 1;
  EXPECT_EQ(MDL_DetachAnimation(handle, 0), 0);
  EXPECT_EQ(model->attachSlots[0].used, 0);
  EXPECT_EQ(model->attachSlots[0].animation, nullptr);
  EXPECT_EQ(model->frameAttach[1 * 2 + 0].used, 0);
  EXPECT_EQ(model->attachedCount, 0);
  // Detaching makes the cached matrices stale and marks shapes as changed. Only frame 1, which the
  // animation moved, gets a shape mark and a matrix mark.
  EXPECT_EQ(model->matricesCurrent, 0);
  EXPECT_EQ(model->animationChanged, 0);
  EXPECT_EQ(model->shapesChanged, 1);
  EXPECT_EQ(model->frames[0].shapeChanged, 0);
  EXPECT_EQ(model->frames[1].shapeChanged, 1);
  EXPECT_EQ(ChangeFlags_Test(&model->frames[1].matrixChange), 1);
  EXPECT_EQ(ChangeFlags_Test(&model->frames[0].matrixChange), 0);
  // An empty slot still answers 0; outside the capacity, -1.
  EXPECT_EQ(MDL_DetachAnimation(handle, 1), 0);
  // Slot 2 equals the capacity, and -1 is below zero, so both fail. So does a base handle, and so
  // does any call while the layer is not started.
  EXPECT_EQ(MDL_DetachAnimation(handle, 2), -1);
  EXPECT_EQ(MDL_DetachAnimation(handle, -1), -1);
  EXPECT_EQ(MDL_DetachAnimation(model->baseHandle, 0), -1);
  ModelLayer.started = 0;
  EXPECT_EQ(MDL_DetachAnimation(handle, 1), -1);
  ModelLayer.started = 1;
}

// The two indices choose the block: (-1, -1) selects the model's own, a frame index selects that
// frame's, and a mesh index selects that mesh's. With two frames and two meshes, index 2 fails.
TEST_F(ModelDelete, CollisionAndReferenceBlocksBySelectedNode) {
  ModelBuilder builder = Sample();
  const int handle = builder.BuildModel(builder.BuildBase());
  Model* model = ModelBuilder::ModelOf(handle);
  ModelBuilder::AddCollision(&model->references, 2);
  ModelBuilder::AddCollision(&model->frames[1].references, 1);
  ModelBuilder::AddCollision(&model->meshes[0].references, 1);
  EXPECT_EQ(MDL_ReleaseCollisionInfo(handle, 1, -1), 0);
  EXPECT_EQ(model->frames[1].references.collision, nullptr);
  EXPECT_NE(model->references.collision, nullptr);
  EXPECT_EQ(MDL_ReleaseCollisionInfo(handle, -1, 0), 0);
  EXPECT_EQ(model->meshes[0].references.collision, nullptr);
  EXPECT_EQ(MDL_ReleaseCollisionInfo(handle, -1, -1), 0);
  EXPECT_EQ(model->references.collision, nullptr);
  EXPECT_EQ(MDL_ReleaseCollisionInfo(handle, 2, -1), -1);
  EXPECT_EQ(MDL_ReleaseCollisionInfo(handle, -1, 2), -1);

  // (transform, position-only) picks one of four blocks.
  ModelBuilder::AddReferenceMesh(&model->frames[0].references, 2);
  ModelBuilder::AddReferenceMesh(&model->frames[0].references, 1);
  // The block index is transform + 2 * position-only. (0, 1) gives 2 and (1, 0) gives 1, and the
  // other block is left alone.
  EXPECT_EQ(MDL_ReleaseReferenceMesh(handle, 0, 0, 1, -1), 0);
  EXPECT_EQ(model->frames[0].references.referencePresent[2], 0);
  EXPECT_EQ(model->frames[0].references.referenceMesh[2], nullptr);
  EXPECT_EQ(model->frames[0].references.referencePresent[1], 1);
  // A transform flag of 5 is taken as 1, so block 1 is released.
  EXPECT_EQ(MDL_ReleaseReferenceMesh(handle, 0, 5, 0, -1), 0);  // any non-zero flag is 1
  EXPECT_EQ(model->frames[0].references.referencePresent[1], 0);
  // Mesh 7 is out of range and handle -1 is invalid; both give -1.
  EXPECT_EQ(MDL_ReleaseReferenceMesh(handle, -1, 0, 0, 7), -1);
  EXPECT_EQ(MDL_ReleaseReferenceMesh(-1, -1, 0, 0, -1), -1);
}

}  // namespace
