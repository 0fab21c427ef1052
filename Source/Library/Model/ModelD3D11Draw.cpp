/*
 * Issues Direct3D 11 draws of model meshes from the shared records built at base set-up.
 * BeginModelDraw applies the model's depth, fog, anisotropy and fill settings and marks the 2D
 * state for rebuilding; DrawMesh then sets mesh state and textures, draws each wanted list's main
 * indices and, for shading types 1 and 2 with an outline width, its outline indices over a white
 * texture; EndModelDraw restores the draw state's world matrix. Per-list matrices go into the
 * transform or local-world constant buffers, marked changed before the commit that precedes each
 * draw.
 */
#include "Model/ModelD3D11Draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11StateObject.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/Transforms.h"
#include "Memory.h"
#include "Model/ModelBackend.h"
#include "Model/ModelD3D11Buffers.h"
#include "Model/ModelD3D11Shader.h"
#include "Model/ModelD3D11State.h"
#include "Model/ModelDraw.h"
#include "Model/ModelTextures.h"

using namespace platform;

namespace {

constexpr int kIndexFormat16 = 57;
using Record = ModelVertexBufferRecordD3D11;

// Entry n starts at float 12n, one 3×4 matrix per entry; null when the buffer or its data is
// missing, so callers skip the copy.
float* LocalWorldEntry(int entry) {
  D3D11ConstantBuffer* buffer = D3D11Constants.localWorld;
  if (buffer == nullptr || buffer->data == nullptr) return nullptr;
  return static_cast<float*>(buffer->data) + 12 * entry;
}

void TouchLocalWorld() {
  if (D3D11Constants.localWorld != nullptr) D3D11Constants.localWorld->changed = 1;
}

// State objects are committed right before each indexed draw, and the draw counter rises once per
// draw.
void CommitAndDraw(int count, int start, int baseVertex) {
  Graphics_D3D11_CommitStateObjects();
  D3D11Ctx_DrawIndexed(static_cast<UINT>(count), static_cast<UINT>(start), baseVertex);
  GraphicsDrawState.drawCallCount += 1;
}

// Copies of the list drawn in groups, each copy's matrices from the pack
// matrix array.
void DrawPackCopies(const ModelMesh* mesh, const ModelBaseTriangleList* list, int count,
                    int start, int baseVertex) {
  const Model* model = mesh->frame->model;
  const ModelBase* base = model->base;
  const ModelFrame* frame = mesh->frame;
  const bool rigid = list->vertexType == 0;
  const float(*source)[3][4] = model->packMatrices;
  if (source == nullptr || (!rigid && frame->boneMatrices == nullptr)) return;
  // For rigid lists the frame's index in the model's frame array plus packFrameIndexOffset picks
  // its matrix within an instance; source then steps packMatricesPerInstance per instance.
  if (rigid) source += (frame - model->frames) + base->packFrameIndexOffset;
  // Never more copies than the local-world buffer holds matrices for.
  const int perCopy = rigid ? 1 : std::max(list->boneCount, 1);
  // Rigid lists use one matrix per copy and skinned ones boneCount, so e.g. 10 bones fit 5 copies
  // per draw.
  const int fit = kModelD3D11LocalWorldMatrices / perCopy;
  int remaining = model->packInstanceCount;
  while (remaining > 0) {
    // n is the least of the stored copies, instances left and copies that fit; e.g. 7 instances, 4
    // stored copies and a fit of 5 give draws of 4 then 3. Each draw covers count × n indices,
    // since the copies lie back to back.
    const int n = std::min({list->packCopies, remaining, fit});
    // Stops when nothing fits, e.g. packCopies 0 or more than 54 bones.
    if (n <= 0) return;
    int entry = 0;
    for (int j = 0; j < n; ++j) {
      if (rigid) {
        if (float* to = LocalWorldEntry(entry++)) std::memcpy(to, *source, 12 * sizeof(float));
      } else {
        for (int k = 0; k < list->boneCount; ++k) {
          const Matrix4x3T* bone = frame->boneMatrices[list->boneTable[k]];
          // The bone's offset from the model's skinMatrices gives its row in the current
          // instance's pack block.
          const ptrdiff_t q = bone - model->skinMatrices;
          if (float* to = LocalWorldEntry(entry++)) std::memcpy(to, source[q], 12 * sizeof(float));
        }
      }
      source += base->packMatricesPerInstance;
    }
    TouchLocalWorld();
    CommitAndDraw(count * n, start, baseVertex);
    remaining -= n;
  }
}

// Binds the list's buffers and draws count indices from start by its kind.
void DrawList(ModelMesh* mesh, ModelBaseTriangleList* list, ModelTriangleList* slot, int count,
              int start) {
  const Record* record = static_cast<const Record*>(list->bufferRecord);
  Graphics_D3D11_RenderState_BindIndexBuffer(record->indexBuffer, kIndexFormat16);
  int baseVertex = list->firstVertex;
  // A per-model shape buffer holds only this list's vertices, so base vertex 0; the shared buffer
  // needs firstVertex because the indices are list-relative.
  if (slot->vertexBuffer != nullptr) {
    Graphics_D3D11_RenderState_BindVertexBuffer(static_cast<ID3D11Buffer*>(slot->vertexBuffer),
                                                record->stride);
    baseVertex = 0;
  } else {
    Graphics_D3D11_RenderState_BindVertexBuffer(record->vertexBuffer, record->stride);
  }
  const ModelFrame* frame = mesh->frame;
  const bool pack = frame->model->base->packDraw != 0;
  switch (list->vertexType) {
    case 0:
      if (pack) {
        DrawPackCopies(mesh, list, count, start, baseVertex);
        return;
      }
      MDL_D3D11_SetRigidWorldMatrix(&frame->localToWorld);
      CommitAndDraw(count, start, baseVertex);
      return;
    case 1:
    case 2:
      if (pack) {
        DrawPackCopies(mesh, list, count, start, baseVertex);
        return;
      }
      MDL_D3D11_SetupBoneMatrices(frame, list);
      CommitAndDraw(count, start, baseVertex);
      return;
    // Free-bone lists are skinned on the CPU into world space, so the world matrix is identity.
    case 3: {
      Matrix4 identity{};
      for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
      Graphics_D3D11_RenderState_ApplyWorldMatrix(&identity);
      MDL_D3D11_SkinFreeBoneVertices(list, frame, slot);
      CommitAndDraw(count, start, baseVertex);
      return;
    }
    default:
      return;
  }
}

// The list can be drawn: it has both buffers and fits the local-world buffer.
bool Drawable(const ModelBaseTriangleList* list) {
  const Record* record = static_cast<const Record*>(list->bufferRecord);
  if (record == nullptr || record->vertexBuffer == nullptr || record->indexBuffer == nullptr) {
    return false;
  }
  // Skinned lists with more bones than local-world entries are never drawn.
  return list->vertexType == 0 || list->vertexType == 3 ||
         list->boneCount <= kModelD3D11LocalWorldMatrices;
}

int ShaderKind(const ModelMesh* mesh, const ModelBaseTriangleList* list) {
  // Pack-drawn rigid lists were stored in the four-bone kind 1, so they use that shader.
  if (list->vertexType == 0 && mesh->frame->model->base->packDraw != 0) return 1;
  return list->vertexType;
}

}  // namespace

int MDL_D3D11_BeginModelDraw(Model* model) {
  Graphics_Draw_FlushPending();
  Graphics_Light_ApplyEnabledLights();
  Graphics_D3D11_RenderState_SetDepthTest(model->depthTest);
  Graphics_D3D11_RenderState_SetZWriteEnable(model->depthWrite);
  Graphics_D3D11_RenderState_SetZFunc(model->depthFunc);
  Graphics_D3D11_RenderState_SetDepthBias(model->depthBias);
  Graphics_Draw_ApplyFogEnable();
  for (int sampler = 0; sampler < 3; ++sampler) {
    Graphics_D3D11_RenderState_SetAnisotropy(model->maxAnisotropy, sampler);
  }
  Graphics_D3D11_RenderState_SetFillMode(model->wireframe != 0 ? 2 : 3);
  DrawState& draw = GraphicsDrawState;
  if (draw.ready3D == 0) Graphics_Draw_Enter3DMode(0);
  draw.ready3D = 0;
  draw.worldLoaded = 0;
  // The next 2D draw sets everything up again.
  D3D11State.drawMode = 3;
  D3D11DrawSettings2D.alphaTestMode = -1;
  D3D11DrawSettings2D.alphaTestReference = 0;
  D3D11State.settingsChanged = 1;
  D3D11DrawSettings2D.textureChanged = 1;
  Graphics_D3D11_RenderState_SetAlphaMultiplyColor(model->premultipliedAlpha);
  return 0;
}

int MDL_D3D11_DrawMesh(ModelMesh* mesh, int triangleList) {
  // Nothing is drawn without a ready device or when the mesh draw state cannot be set up.
  if (Graphics_Hardware_IsDeviceReady() == 0) return 0;
  Graphics_D3D11_RenderState_SetTopology(4);
  if (!MDL_D3D11_SetupMeshDrawState(mesh)) return 0;
  MDL_D3D11_SetupMeshTextures(mesh);
  ModelBaseMesh* baseMesh = mesh->baseMesh;
  // Clearing skinned here makes the CPU skinning of free-bone lists run once per mesh draw, shared
  // by the main and outline passes.
  for (int i = 0; i < baseMesh->triangleListCount; ++i) baseMesh->firstTriangleList[i].skinned = 0;
  const Model* model = mesh->frame->model;
  const auto wanted = [triangleList](int i) { return triangleList < 0 || i == triangleList; };
  if (model->mainPassOff == 0) {
    for (int i = 0; i < baseMesh->triangleListCount; ++i) {
      ModelBaseTriangleList* list = &baseMesh->firstTriangleList[i];
      if (!wanted(i) || !Drawable(list)) continue;
      // A list whose shader set-up fails is skipped; the others are still drawn.
      if (MDL_D3D11_ShaderSetup(mesh, ShaderKind(mesh, list), 0) == 0) continue;
      DrawList(mesh, list, &mesh->firstTriangleList[i], list->indexCount, list->firstIndex);
    }
  }
  const ModelMaterial* material = mesh->material;
  const int type = material->baseMaterial->shading;
  // Outlines need outlines on, shading type 1 or 2, no shadow-map pass, and a width or minimum
  // width above 1e-6.
  if (model->outlineOff != 0 || (type != 1 && type != 2) ||
      GraphicsDrawState.shadowMapDrawing != 0 ||
      (material->outlineWidth <= 1e-6f && material->outlineMinWidth <= 1e-6f)) {
    return 0;
  }
  MDL_D3D11_SetupOutlineDrawState(mesh, MDL_D3D11_OutlineScreenWidth(mesh));
  // Two tries at the white graph: this one and the view getter's own.
  if (ModelLayer.whiteGraph < 0) MDL_SetupNoTextureGraphs();
  ID3D11ShaderResourceView* white = MDL_D3D11_GetWhiteTextureView();
  Graphics_D3D11_RenderState_BindTextureViews(0, 1, &white);
  for (int i = 0; i < baseMesh->triangleListCount; ++i) {
    ModelBaseTriangleList* list = &baseMesh->firstTriangleList[i];
    if (!wanted(i) || !Drawable(list) || list->outlineIndexCount == 0) continue;
    if (MDL_D3D11_ShaderSetup(mesh, ShaderKind(mesh, list), 1) == 0) continue;
    DrawList(mesh, list, &mesh->firstTriangleList[i], list->outlineIndexCount,
             list->firstOutlineIndex);
  }
  return 0;
}

int MDL_D3D11_EndModelDraw() {
  Graphics_D3D11_RenderState_ApplyWorldMatrix(&GraphicsDrawState.worldF);
  return 0;
}

int MDL_D3D11_SetRigidWorldMatrix(const Matrix4x3T* matrix) {
  D3D11ConstantBuffer* buffer = D3D11Constants.transform;
  // Writes the 12 floats of a 3×4 matrix at D3D11Layout::kWorld and flags the buffer; -1 when it
  // is missing.
  if (buffer == nullptr || buffer->data == nullptr) return -1;
  std::memcpy(static_cast<float*>(buffer->data) + D3D11Layout::kWorld, matrix->f,
              12 * sizeof(float));
  buffer->changed = 1;
  return 0;
}

int MDL_D3D11_SetupBoneMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list) {
  if (frame->boneMatrices == nullptr) return -1;
  // Clamped to 54 entries; Drawable keeps larger lists from reaching here.
  const int count = std::min(list->boneCount, kModelD3D11LocalWorldMatrices);
  for (int k = 0; k < count; ++k) {
    const Matrix4x3T* bone = frame->boneMatrices[list->boneTable[k]];
    if (float* to = LocalWorldEntry(k)) std::memcpy(to, bone->f, 12 * sizeof(float));
  }
  TouchLocalWorld();
  return 0;
}

int MDL_D3D11_SkinFreeBoneVertices(ModelBaseTriangleList* list, const ModelFrame* frame,
                                   const ModelTriangleList* slot) {
  // With no bone matrices nothing changes and the last upload stays.
  if (list->skinned != 0 || frame->boneMatrices == nullptr) return 0;
  const Record* record = static_cast<const Record*>(list->bufferRecord);
  const size_t stride = static_cast<size_t>(record->stride);
  // The first call builds a full rigid-layout copy; later calls overwrite only the position and
  // normal at the start of each vertex, leaving colours and coordinates.
  if (list->skinnedCopy == nullptr) {
    list->skinnedCopy =
        TrackedAlloc(static_cast<size_t>(list->vertexCount) * stride, "VaDodurD3D11", 3248);
    if (list->skinnedCopy == nullptr) return -1;
    auto* cursor = static_cast<uint8_t*>(list->skinnedCopy);
    for (int k = 0; k < list->vertexCount; ++k) {
      MDL_D3D11_WriteRigidListVertex(&cursor, list, k, MDL_D3D11_SkinRecordPosition(list, k));
    }
  }
  auto* copy = static_cast<uint8_t*>(list->skinnedCopy);
  for (int i = 0; i < list->vertexCount; ++i) {
    const auto* skin = reinterpret_cast<const uint8_t*>(MDL_D3D11_SkinRecordPosition(list, i));
    float position[3];
    // Shape positions, when the model has them, replace the skin record's position; the normal
    // always comes from byte 16.
    std::memcpy(position,
                slot->shapePositions != nullptr ? slot->shapePositions + 3 * i
                                                : reinterpret_cast<const float*>(skin),
                sizeof position);
    float normal[3];
    std::memcpy(normal, skin + 16, sizeof normal);
    int32_t index;
    float weight;
    // Bone pairs are an int index and a float weight, 8 bytes apart from byte 32; a negative first
    // index leaves that vertex as it was.
    std::memcpy(&index, skin + 32, 4);
    std::memcpy(&weight, skin + 36, 4);
    if (index < 0) continue;
    float m[3][4];
    const Matrix4x3T* first = frame->boneMatrices[index];
    // A weight of exactly 1 takes the bone matrix as it is; otherwise matrices are summed by
    // weight, stopping at index -1 and skipping zero weights and other negative indices; e.g. 0.25
    // and 0.75 add a quarter of one matrix to three quarters of the other.
    if (weight == 1.0f) {
      std::memcpy(m, first->f, sizeof m);
    } else {
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] = weight * first->f[r][c];
      }
      for (int pair = 1; pair < list->maxBonesPerVertex; ++pair) {
        std::memcpy(&index, skin + 32 + 8 * pair, 4);
        std::memcpy(&weight, skin + 36 + 8 * pair, 4);
        if (index == -1) break;
        if (weight == 0.0f || index < 0) continue;
        const Matrix4x3T* bone = frame->boneMatrices[index];
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < 4; ++c) m[r][c] += weight * bone->f[r][c];
        }
      }
    }
    float out[6];
    for (int r = 0; r < 3; ++r) {
      // Positions take the translation column; normals use only the 3×3 part and are not
      // renormalised.
      out[r] = m[r][0] * position[0] + m[r][1] * position[1] + m[r][2] * position[2] + m[r][3];
      out[3 + r] = m[r][0] * normal[0] + m[r][1] * normal[1] + m[r][2] * normal[2];
    }
    std::memcpy(copy + static_cast<size_t>(i) * stride, out, sizeof out);
  }
  list->skinned = 1;
  // Only this list's range of the shared buffer is updated; e.g. firstVertex 100, 50 vertices and
  // stride 64 give bytes 6400 to 9600.
  const D3D11_BOX box{static_cast<UINT>(list->firstVertex * stride), 0, 0,
                      static_cast<UINT>((list->firstVertex + list->vertexCount) * stride), 1, 1};
  D3D11Ctx_UpdateSubresource(record->vertexBuffer, 0, &box, copy, 0, 0);
  return 0;
}

float MDL_D3D11_OutlineScreenWidth(const ModelMesh* mesh) { return MDL_OutlineScreenWidth(mesh); }
