// Shapes on Direct3D 11: the deformed positions of the frames whose shapes
// changed, rebuilt from the base positions and every shape at its rate, then
// written to the instance's own vertex buffers and free-bone positions.
#include <cstring>

#include "Direct3D11/D3D11Device.h"
#include "Model/ModelBackend.h"
#include "Model/ModelD3D11Buffers.h"

using namespace platform;

namespace {

const float* BasePosition(const ModelBaseFrame* frame, int32_t index) {
  return reinterpret_cast<const float*>(static_cast<const uint8_t*>(frame->positions) +
                                        static_cast<size_t>(index) * frame->positionStride);
}

int32_t PositionIndex(const ModelBaseMesh* mesh, int vertex) {
  int32_t index;
  std::memcpy(&index,
              static_cast<const uint8_t*>(mesh->vertices) +
                  static_cast<size_t>(vertex) * mesh->vertexStride,
              sizeof index);
  return index;
}

void ResetMesh(ModelMesh* mesh) {
  const ModelBaseMesh* baseMesh = mesh->baseMesh;
  for (int k = 0; k < baseMesh->vertexCount; ++k) {
    std::memcpy(mesh->deformedVertices + 6 * k,
                BasePosition(baseMesh->frame, PositionIndex(baseMesh, k)), 3 * sizeof(float));
  }
}

// The rate of shape s of the frame, with its animations' contributions.
bool ShapeRate(const Model* model, int frameIndex, const ModelShapeState& state, int s,
               float* rate) {
  if (state.rateKind == 1) {
    *rate = state.rate;
    return true;
  }
  if (state.rateKind != 0) return false;
  float w = state.rate;
  for (int slot = 0; slot < model->attachCapacity; ++slot) {
    const ModelAttachSlot& entry = model->frameAttach[frameIndex * model->attachCapacity + slot];
    if (entry.used == 0 || model->attachSlots[slot].shapesExcluded != 0) continue;
    if (entry.shapeRates != nullptr) w += entry.shapeRates[s] * entry.blendRate;
  }
  *rate = w;
  return true;
}

void ApplyShapes(Model* model, int frameIndex) {
  const ModelBase* base = model->base;
  const ModelFrame& frame = model->frames[frameIndex];
  for (int s = 0; s < base->frames[frameIndex].shapeCount; ++s) {
    const ModelShapeState& state = frame.shapes[s];
    float w;
    if (!ShapeRate(model, frameIndex, state, s, &w) || !(w >= 1e-7f)) continue;
    const ModelBaseShape* shape = state.shape;
    for (int t = 0; t < shape->targetCount; ++t) {
      const ModelShapeTarget& target = shape->targets[t];
      float* deformed = model->meshes[target.mesh - base->meshes].deformedVertices;
      if (deformed == nullptr) continue;
      for (int v = 0; v < target.vertexCount; ++v) {
        const ModelShapeDelta& delta = target.deltas[v];
        if (delta.vertex < 0 || delta.vertex >= target.mesh->vertexCount) continue;
        for (int axis = 0; axis < 3; ++axis) {
          deformed[6 * delta.vertex + axis] += delta.position[axis] * w;
        }
      }
    }
  }
}

void WriteMeshBuffers(Model* model, const ModelMesh& mesh) {
  const ModelBaseMesh* baseMesh = mesh.baseMesh;
  const ModelBase* base = model->base;
  for (int l = 0; l < baseMesh->triangleListCount; ++l) {
    const ModelBaseTriangleList* list = &baseMesh->firstTriangleList[l];
    ModelTriangleList& slot = model->triangleLists[list - base->triangleLists];
    const auto deformed = [&](int k) { return mesh.deformedVertices + 6 * list->vertexIndices[k]; };
    if (list->vertexType == 3) {
      if (slot.shapePositions == nullptr) continue;
      for (int k = 0; k < list->vertexCount; ++k) {
        std::memcpy(slot.shapePositions + 3 * k, deformed(k), 3 * sizeof(float));
      }
      continue;
    }
    const auto* record = static_cast<const ModelVertexBufferRecordD3D11*>(list->bufferRecord);
    if (slot.vertexBuffer == nullptr || record == nullptr) continue;
    const int bytes = list->vertexCount * record->stride;
    if (MDL_D3D11_ReserveWorkBuffer(bytes) != 0) continue;
    auto* cursor = static_cast<uint8_t*>(ModelD3D11WorkBuffer.block);
    for (int k = 0; k < list->vertexCount; ++k) {
      if (list->vertexType == 0) {
        MDL_D3D11_WriteRigidListVertex(&cursor, list, k, deformed(k));
      } else {
        MDL_D3D11_WriteSkinnedListVertex(&cursor, list, k, deformed(k));
      }
    }
    const D3D11_BOX box{0, 0, 0, static_cast<UINT>(bytes), 1, 1};
    D3D11Ctx_UpdateSubresourceAsync(static_cast<ID3D11Buffer*>(slot.vertexBuffer), 0, &box,
                                    ModelD3D11WorkBuffer.block, 0, 0, 0);
  }
}

}  // namespace

int MDL_D3D11_UpdateShapeVertices(int handle) {
  if (ModelLayer.started == 0) return 0;
  Model* model = MDL_LookupModel(handle);
  if (model == nullptr || model->shapesChanged == 0) return 0;
  model->shapesChanged = 0;
  const ModelBase* base = model->base;
  for (int m = 0; m < base->meshCount; ++m) {
    ModelMesh& mesh = model->meshes[m];
    if (base->meshes[m].hasShapes != 0 && mesh.frame->shapeChanged != 0 &&
        mesh.deformedVertices != nullptr) {
      ResetMesh(&mesh);
    }
  }
  for (int f = 0; f < base->frameCount; ++f) {
    ModelFrame& frame = model->frames[f];
    const ModelBaseFrame& baseFrame = base->frames[f];
    if (baseFrame.shapeCount == 0 || frame.shapeChanged == 0) continue;
    frame.shapeChanged = 0;
    if (model->shapesOff == 0) ApplyShapes(model, f);
    for (int m = 0; m < baseFrame.meshCount; ++m) {
      const ModelBaseMesh* baseMesh = &baseFrame.firstMesh[m];
      const ModelMesh& mesh = model->meshes[baseMesh - base->meshes];
      if (baseMesh->hasShapes == 0 || mesh.deformedVertices == nullptr) continue;
      WriteMeshBuffers(model, mesh);
    }
  }
  return 0;
}
