// Shapes on Direct3D 11: the deformed positions of the frames whose shapes
// changed, rebuilt from the base positions and every shape at its rate, then
// written to the instance's own vertex buffers and free-bone positions.
#include <cstring>

#include "Direct3D11/D3D11Device.h"
#include "Model/ModelBackend.h"
#include "Model/ModelD3D11Buffers.h"
#include "Model/ModelShapes.h"

using namespace platform;

namespace {

// Deformed vertices take six floats each, and only the first three (the position) are used.
// Free-bone lists (type 3) copy positions into shapePositions for CPU skinning. Other lists
// rebuild whole vertices in the shared work buffer and upload them. The instance slot is the
// list's offset in the base's triangleLists array.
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
    // Lists without a buffer or a buffer record are left unchanged.
    if (slot.vertexBuffer == nullptr || record == nullptr) continue;
    const int bytes = list->vertexCount * record->stride;
    // A nonzero result means the work buffer could not be reserved; this list is skipped and its
    // GPU buffer keeps its old contents.
    if (MDL_D3D11_ReserveWorkBuffer(bytes) != 0) continue;
    auto* cursor = static_cast<uint8_t*>(ModelD3D11WorkBuffer.block);
    for (int k = 0; k < list->vertexCount; ++k) {
      if (list->vertexType == 0) {
        MDL_D3D11_WriteRigidListVertex(&cursor, list, k, deformed(k));
      } else {
        MDL_D3D11_WriteSkinnedListVertex(&cursor, list, k, deformed(k));
      }
    }
    // The box covers bytes 0 up to bytes, so only the rewritten vertices are replaced.
    const D3D11_BOX box{0, 0, 0, static_cast<UINT>(bytes), 1, 1};
    D3D11Ctx_UpdateSubresourceAsync(static_cast<ID3D11Buffer*>(slot.vertexBuffer), 0, &box,
                                    ModelD3D11WorkBuffer.block, 0, 0, 0);
  }
}

}  // namespace

// WriteMeshBuffers is passed to MDL_UpdateShapes as the writer for each mesh it updates.
int MDL_D3D11_UpdateShapeVertices(int handle) {
  return MDL_UpdateShapes(handle, 0, 0, WriteMeshBuffers);
}
