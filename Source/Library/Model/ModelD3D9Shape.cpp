// Shapes on Direct3D 9: the deformed positions and normals of the frames
// whose shapes changed, rebuilt from the base and every shape at its rate,
// then written whole into the instance's own vertex buffers, or (for lists
// without one) as positions into the instance's source records.
#include <cstring>

#include "Direct3D9/D3D9Device.h"
#include "Graphics/GraphicsBackend.h"
#include "Model/ModelBackend.h"
#include "Model/ModelD3D9Buffers.h"
#include "Model/ModelShapes.h"

using namespace platform;

namespace {

bool SlotBufferUsable(const ModelBaseTriangleList* list) {
  if (list->vertexType == 0) return MDL_D3D9_DeviceTakesModelBuffers() != 0;
  return ShaderAvailable != 0;
}

void RewriteBuffer(const ModelBase* base, const ModelBaseTriangleList* list,
                   const ModelTriangleList& slot, const ModelMesh& mesh) {
  const auto* record = static_cast<const ModelVertexBufferRecordD3D9*>(list->bufferRecord);
  if (record == nullptr) return;
  auto* buffer = static_cast<IDirect3DVertexBuffer9*>(slot.vertexBuffer);
  void* data = nullptr;
  if (D3D9Buffer_Lock(buffer, 0, 0, &data, D3DLOCK_DISCARD) != D3D_OK || data == nullptr) return;
  // Written as a single copy, whatever the base's pack drawing.
  ModelD3D9ListLayout layout = MDL_D3D9_ListLayout(base, list);
  auto* at = static_cast<uint8_t*>(data);
  for (int k = 0; k < list->vertexCount; ++k) {
    MDL_D3D9_WriteLayoutVertex(at, list, k, layout,
                               mesh.deformedVertices + 6 * list->vertexIndices[k], 0);
    at += record->stride;
  }
  D3D9Buffer_Unlock(buffer);
}

// Positions into the instance's source records, where it has them.
void WriteSourcePositions(const ModelBaseTriangleList* list, const ModelTriangleList& slot,
                          const ModelMesh& mesh) {
  if (slot.sources == nullptr) return;
  uint8_t* records = MDL_D3D9_SkinRecords(list, slot.sources);
  const int size = MDL_D3D9_SkinRecordSize(list);
  const int offset = MDL_D3D9_SkinPositionOffset(list->vertexType);
  if (size <= 0) return;
  for (int k = 0; k < list->vertexCount; ++k) {
    std::memcpy(records + static_cast<size_t>(k) * size + offset,
                mesh.deformedVertices + 6 * list->vertexIndices[k], 3 * sizeof(float));
  }
}

void WriteMesh(Model* model, const ModelMesh& mesh) {
  const ModelBaseMesh* baseMesh = mesh.baseMesh;
  const ModelBase* base = model->base;
  for (int l = 0; l < baseMesh->triangleListCount; ++l) {
    const ModelBaseTriangleList* list = &baseMesh->firstTriangleList[l];
    const ModelTriangleList& slot = model->triangleLists[list - base->triangleLists];
    if (slot.vertexBuffer != nullptr && SlotBufferUsable(list)) {
      RewriteBuffer(base, list, slot, mesh);
    } else {
      WriteSourcePositions(list, slot, mesh);
    }
  }
}

}  // namespace

int MDL_D3D9_UpdateShapeVertices(int handle) {
  return MDL_UpdateShapes(handle, 1, 1, WriteMesh);
}
