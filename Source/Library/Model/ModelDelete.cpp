/*
 * Tears down model instances and their shared bases, and frees single per-instance resources by
 * handle. MDL_TerminateModel empties each attach slot, frees the reference-mesh blocks and
 * collision cells of the model, its frames and its meshes, releases physics and replacement
 * textures, and unlinks the instance from its base's doubly linked instance list.
 * MDL_TerminateModelBase only lowers the reference count until the last user leaves and then frees
 * the shared data. The per-item functions return -1 for an unknown handle or bad index and 0 on
 * success.
 */
#include "Model/ModelDelete.h"

#include "Memory.h"
#include "Model/ModelBackend.h"
#include "Model/ModelPhysics.h"
#include "Windows/System.h"

namespace {

// Even an unused slot clears animationChanged and matricesCurrent, so the matrices are always
// rebuilt after a detach.
void DetachAnimation(Model* model, int index) {
  ModelAttachSlot& slot = model->attachSlots[index];
  if (slot.used != 0) {
    const ModelAnimation* animation = slot.animation;
    for (int i = 0; i < animation->frameCount; ++i) {
      model->matricesCurrent = 0;
      ChangeFlags_Set(&model->frames[animation->frameIndices[i]].matrixChange);
    }
    TrackedFree(slot.animation);
    slot.animation = nullptr;
    slot.used = 0;
    const ModelBase* base = model->base;
    for (int f = 0; f < base->frameCount; ++f) {
      // frameAttach holds attachCapacity entries per frame, so with capacity 4 the entry for frame
      // 2, slot 1 is at 9.
      model->frameAttach[f * model->attachCapacity + index] = ModelAttachSlot{};
    }
    model->shapesChanged = 1;
    for (int f = 0; f < base->frameCount; ++f) {
      if (model->frames[f].baseFrame->shapeCount != 0) model->frames[f].shapeChanged = 1;
    }
    --model->attachedCount;
  }
  model->animationChanged = 0;
  model->matricesCurrent = 0;
}

// The node a frame and mesh index pair selects, or null when an index is
// outside the base's counts.
ModelNodeReferences* SelectNode(Model* model, int frame, int mesh) {
  const ModelBase* base = model->base;
  if (mesh != -1) {
    // A mesh index wins and needs frame -1; both at -1 select the model's own references.
    if (frame != -1 || mesh < 0 || mesh >= base->meshCount) return nullptr;
    return &model->meshes[mesh].references;
  }
  if (frame != -1) {
    if (frame < 0 || frame >= base->frameCount) return nullptr;
    return &model->frames[frame].references;
  }
  return &model->references;
}

void ReleaseCollision(ModelNodeReferences* node) {
  ModelCollisionInfo* info = node->collision;
  if (info == nullptr) return;
  for (ModelCollisionCell* cell = info->cells; cell != nullptr;) {
    // The next link is read before the cell is freed.
    ModelCollisionCell* next = cell->next;
    TrackedFree(cell);
    cell = next;
  }
  TrackedFree(info);
  node->collision = nullptr;
}

void ReleaseReference(ModelNodeReferences* node, int block) {
  TrackedFree(node->referenceMesh[block]);
  node->referenceMesh[block] = nullptr;
  node->referencePresent[block] = 0;
}

int ReferenceBlock(int transform, int positionOnly) {
  // Gives blocks 0..3: transform adds 1 and positionOnly adds 2, so both set gives block 3.
  return (transform != 0 ? 1 : 0) + (positionOnly != 0 ? 2 : 0);
}

void ReleaseAllReferences(ModelNodeReferences* node) {
  for (int block = 0; block < 4; ++block) ReleaseReference(node, block);
}

void ReleaseReplacementTextures(Model* model) {
  for (int i = 0; i < model->base->textureCount; ++i) {
    ModelTexture& texture = model->textures[i];
    // Only textures with a replacement in use hold blocks and a graph to free.
    if (texture.replacementUse == 0) continue;
    for (void*& block : texture.replacementBlocks) {
      TrackedFree(block);
      block = nullptr;
    }
    FreeHandle(texture.replacementGraph, 0, nullptr);
    texture.replacementGraph = -1;
    texture.replacementUse = 0;
  }
  // The pointer is cleared even when the array is not owned here.
  if (model->texturesOwned != 0) TrackedFree(model->textures);
  model->textures = nullptr;
}

void UnlinkFromBase(Model* model) {
  ModelBase* base = model->base;
  // With no neighbour on one side the instance was the base's first or last, so the base's head or
  // tail moves instead.
  if (model->previousInstance != nullptr) {
    model->previousInstance->nextInstance = model->nextInstance;
  } else {
    base->firstInstance = model->nextInstance;
  }
  if (model->nextInstance != nullptr) {
    model->nextInstance->previousInstance = model->previousInstance;
  } else {
    base->lastInstance = model->previousInstance;
  }
  model->nextInstance = nullptr;
  model->previousInstance = nullptr;
  --base->instanceCount;
  // The model's handle on its base is released only after the unlink.
  FreeHandle(model->baseHandle, IsASyncLoadOn(), nullptr);
}

}  // namespace

int MDL_TerminateModel(Model* model) {
  ModelBase* base = model->base;
  // A model with no base frees only its owned block; clearing base below makes a second call do
  // only that.
  if (base != nullptr) {
    const int handle = model->header.handle;
    // Slots are emptied before the slot arrays are freed, since DetachAnimation reads both.
    for (int i = 0; i < model->attachCapacity; ++i) DetachAnimation(model, i);
    MDL_ReleaseModelVertexBuffers(handle);
    TrackedFree(model->attachSlots);
    model->attachSlots = nullptr;
    TrackedFree(model->frameAttach);
    model->frameAttach = nullptr;

    ReleaseAllReferences(&model->references);
    // Frames, then meshes, each block in the order (0,0), (1,0), (0,1), (1,1).
    for (int f = 0; f < base->frameCount; ++f) ReleaseAllReferences(&model->frames[f].references);
    for (int m = 0; m < base->meshCount; ++m) ReleaseAllReferences(&model->meshes[m].references);

    ReleaseCollision(&model->references);
    for (int f = 0; f < base->frameCount; ++f) ReleaseCollision(&model->frames[f].references);
    for (int m = 0; m < base->meshCount; ++m) ReleaseCollision(&model->meshes[m].references);

    // Physics is released only when the base defines rigid bodies.
    if (base->rigidBodyCount != 0) MDL_ReleasePhysics(model);
    ReleaseReplacementTextures(model);
    UnlinkFromBase(model);
    model->base = nullptr;
  }
  TrackedFree(model->ownedBlock);
  model->ownedBlock = nullptr;
  return 0;
}

int MDL_TerminateModelBase(ModelBase* base) {
  --base->referenceCount;
  // Returns 1 while other users still hold the base; the data is freed only on the last release,
  // which returns 0.
  if (base->referenceCount > 0) return 1;
  MDL_ReleaseModelBaseVertexBuffers(base->header.handle);
  MDL_TerminateModelBaseBackend(base);

  TrackedFree(base->mainData);
  base->mainData = nullptr;
  for (int& size : base->mainDataSizes) size = 0;
  for (int i = 0; i < base->textureCount; ++i) {
    ModelBaseTexture& texture = base->textures[i];
    for (void*& block : texture.ownedBlocks) {
      TrackedFree(block);
      block = nullptr;
    }
    // A graph of -1 means no texture handle is held.
    if (texture.graph >= 0) FreeHandle(texture.graph, IsASyncLoadOn(), nullptr);
    texture.graph = -1;
  }
  if (base->texturesOwned != 0) TrackedFree(base->textures);
  base->textures = nullptr;
  for (int i = 0; i < base->shapeCount; ++i) {
    TrackedFree(base->shapes[i].data);
    base->shapes[i].data = nullptr;
  }
  for (int i = 0; i < base->frameCount; ++i) {
    ModelBaseFrame& frame = base->frames[i];
    if (frame.normalsOwned != 0) TrackedFree(frame.normals);
    frame.normals = nullptr;
  }
  for (int i = 0; i < base->meshCount; ++i) {
    ModelBaseMesh& mesh = base->meshes[i];
    if (mesh.verticesOwned != 0) TrackedFree(mesh.vertices);
    mesh.vertices = nullptr;
  }
  for (int i = 0; i < base->triangleListCount; ++i) {
    ModelBaseTriangleList& list = base->triangleLists[i];
    if (list.vertexIndicesOwned != 0) TrackedFree(list.vertexIndices);
    list.vertexIndices = nullptr;
    if (list.sourcesOwned != 0) TrackedFree(list.sources);
    list.sources = nullptr;
    MDL_ReleaseTriangleListBuffers(&list);
  }
  for (int i = 0; i < base->extraCount; ++i) {
    for (void*& block : base->extras[i].blocks) {
      TrackedFree(block);
      block = nullptr;
    }
  }
  // The arrays above may live in the chain: it goes last but one.
  for (ModelOwnedBlock* block = base->ownedChain; block != nullptr;) {
    ModelOwnedBlock* next = block->next;
    TrackedFree(block);
    block = next;
  }
  base->ownedChain = nullptr;
  TrackedFree(base->ownedBlock);
  base->ownedBlock = nullptr;
  return 0;
}

int MDL_DetachAnimation(int modelHandle, int attachIndex) {
  // Unlike the other public functions, a detach also needs the model layer to be started.
  if (ModelLayer.started == 0) return -1;
  Model* model = MDL_LookupModel(modelHandle);
  if (model == nullptr || model->base == nullptr) return -1;
  if (attachIndex < 0 || attachIndex >= model->attachCapacity) return -1;
  DetachAnimation(model, attachIndex);
  return 0;
}

int MDL_ReleaseCollisionInfo(int modelHandle, int frame, int mesh) {
  Model* model = MDL_LookupModel(modelHandle);
  if (model == nullptr || model->base == nullptr) return -1;
  ModelNodeReferences* node = SelectNode(model, frame, mesh);
  if (node == nullptr) return -1;
  ReleaseCollision(node);
  return 0;
}

int MDL_ReleaseReferenceMesh(int modelHandle, int frame, int transform, int positionOnly,
                             int mesh) {
  Model* model = MDL_LookupModel(modelHandle);
  if (model == nullptr || model->base == nullptr) return -1;
  ModelNodeReferences* node = SelectNode(model, frame, mesh);
  if (node == nullptr) return -1;
  ReleaseReference(node, ReferenceBlock(transform, positionOnly));
  return 0;
}
