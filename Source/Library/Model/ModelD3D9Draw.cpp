/*
 * Draws one model mesh on Direct3D 9, list by list: a main pass, then the toon outline. Each
 * triangle list first tries the model-shader path, which needs a complete placement in the shared
 * buffers and bone matrices that fit 54 three-register slots from c94; otherwise it falls back to
 * fixed-function drawing from a CPU copy, skinned here and drawn from memory. MeshDraw carries the
 * per-mesh state between the helpers, including which texture set-up is bound so it is redone only
 * when the path or pass changes. MDL_D3D9_BeginModelDraw sets depth, fill, fog, anisotropy and
 * pixel constant c22 for the model whose meshes follow.
 */
#include "Model/ModelD3D9Draw.h"

#include <algorithm>
#include <cstring>

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Shader.h"
#include "Direct3D9/D3D9ShaderConstant.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/Transforms.h"
#include "Model/ModelBackend.h"
#include "Model/ModelD3D9Buffers.h"
#include "Model/ModelD3D9State.h"
#include "Model/ModelDraw.h"
#include "Model/ModelMatrix.h"

using namespace platform;

namespace {

// Bone and world matrices start at vertex c94, three registers each.
constexpr int kMatrixRegister = 94;
// 54 matrices x 3 registers = 162, from c94 up to c255.
constexpr int kMatrixSlots = 54;

// None means nothing is bound for the current pass yet.
enum class TextureSetup { None, Programmable, Fixed };

// What one mesh draw keeps while it goes over its lists.
struct MeshDraw {
  ModelMesh* mesh;
  ModelFrame* frame;
  Model* model;
  ModelBase* base;
  ModelBaseMesh* baseMesh;
  TextureStageBlendDesc description;
  ModelD3D9ShaderIndices indices;
  // Filled by MDL_D3D9_SetupMeshDrawState and passed on to the material texture set-up.
  int specular;
  bool doubles;
  // Only true in double mode with at least one shadow-map slot in use; it stops the view being
  // folded into the matrices.
  bool shadowMaps;
  // Shading 1 or 2; it enables CPU toon lighting on the fixed path and the outline pass.
  bool toon;
  // Which pass's textures are set up, and how: the outline pass starts over.
  bool outline;
  TextureSetup textures;
};

// The frame's position in the model's frame array, used to pick a rigid list's pack matrix.
int FrameIndex(const MeshDraw& draw) { return static_cast<int>(draw.frame - draw.model->frames); }

// An instance list shares its index with the base list it belongs to.
ModelTriangleList& SlotOf(const MeshDraw& draw, const ModelBaseTriangleList* list) {
  return draw.model->triangleLists[list - draw.base->triangleLists];
}

// Three rows per matrix, sent as one contiguous area from c94.
void SendMatrices(const float (*rows)[4], int matrices) {
  Graphics_D3D9_ShaderConstSet_SetArea(&D3D9ShaderConstants, D3D9Const_VertexFloat, 0,
                                       kMatrixRegister, rows, 3 * matrices, 1);
}

// A world or bone matrix as the shader reads it: as it is in float mode;
// with double precision converted, with the view folded in unless shadow
// maps are in use.
void ShaderMatrix(const MeshDraw& draw, const Matrix4x3T* matrix, float out[3][4]) {
  if (!draw.doubles) {
    std::memcpy(out, matrix->f, sizeof(float) * 12);
    return;
  }
  // The view is multiplied in while still in double, and only the product is converted to float.
  Matrix4x3T source = *matrix;
  if (!draw.shadowMaps) {
    Matrix4x3T view;
    MatrixDoubleToMatrix4x3Double(&view, &GraphicsDrawState.view);
    Matrix4x3MultiplyDouble(&source, matrix, &view);
  }
  Matrix4x3T converted;
  Matrix4x3DoubleToFloat(&converted, &source);
  std::memcpy(out, converted.f, sizeof(float) * 12);
}

// Must agree with ShaderMatrix's branch: when the view is folded into the matrices, the device
// view is set to identity for the draw so it is not applied twice.
bool FoldsView(const MeshDraw& draw) { return draw.doubles && !draw.shadowMaps; }

void ViewToIdentity() {
  D3DMATRIX identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  Graphics_D3D9_RenderState_ApplyViewMatrix(&identity);
}

void RestoreView() {
  D3DMATRIX view{};
  std::memcpy(view.m, GraphicsDrawState.viewF.m, sizeof view.m);
  Graphics_D3D9_RenderState_ApplyViewMatrix(&view);
}

bool PackDrawn(const MeshDraw& draw, const ModelBaseTriangleList* list) {
  return draw.base->packDraw != 0 && list->vertexType <= 2;
}

// Binds the list's declaration, stream and index buffer for a model shader.
void BindListBuffers(const MeshDraw& draw, const ModelBaseTriangleList* list, int vertexIndex,
                     int sets) {
  const auto* record = static_cast<const ModelVertexBufferRecordD3D9*>(list->bufferRecord);
  // The declaration's first two arguments come from the shader index; e.g. 320 gives (320 / 160) %
  // 2 = 0 and (320 / 320) % 3 = 1, and 640 gives 0 and 2.
  Graphics_D3D9_RenderState_BindVertexDecl((vertexIndex / 160) % 2, (vertexIndex / 320) % 3, sets);
  const ModelTriangleList& slot = SlotOf(draw, list);
  // An instance's own shape buffer replaces the shared one; it holds only this list, which is why
  // BaseVertex gives 0 for it.
  auto* own = static_cast<IDirect3DVertexBuffer9*>(slot.vertexBuffer);
  Graphics_D3D9_RenderState_BindVertexBuffer(own != nullptr ? own : record->vertexBuffer,
                                             record->stride);
}

int BaseVertex(const MeshDraw& draw, const ModelBaseTriangleList* list) {
  return SlotOf(draw, list).vertexBuffer != nullptr ? 0 : list->firstVertex;
}

// Primitives are triangles; e.g. 90 indices drawn as 30.
void DrawIndexed(int baseVertex, int vertices, int firstIndex, int primitives) {
  D3D9Dev_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, static_cast<UINT>(vertices),
                               static_cast<UINT>(firstIndex), static_cast<UINT>(primitives));
  GraphicsDrawState.drawCallCount += 1;
}

// The list's world matrix (rigid) or bone matrices (skinned), then the draw
// of `indexCount` indices from `firstIndex`.
void DrawWithMatrices(const MeshDraw& draw, const ModelBaseTriangleList* list, int firstIndex,
                      int indexCount) {
  float rows[kMatrixSlots][3][4];
  int matrices = 1;
  // A rigid list sends the frame's world matrix; a skinned one sends boneCount matrices in
  // boneTable order, the order the vertex bone indices were written in.
  if (list->vertexType == 0) {
    ShaderMatrix(draw, &draw.frame->localToWorld, rows[0]);
  } else {
    matrices = list->boneCount;
    for (int k = 0; k < matrices; ++k) {
      ShaderMatrix(draw, draw.frame->boneMatrices[list->boneTable[k]], rows[k]);
    }
  }
  SendMatrices(rows[0], matrices);
  // The identity view lasts only for this draw; RestoreView puts back the float view right after.
  if (FoldsView(draw)) ViewToIdentity();
  DrawIndexed(BaseVertex(draw, list), list->vertexCount, firstIndex, indexCount / 3);
  if (FoldsView(draw)) RestoreView();
}

// Queued instances in groups of as many copies as the list and the matrix
// registers hold.
void DrawPackGroups(const MeshDraw& draw, const ModelBaseTriangleList* list, int firstIndex,
                    int indexCount) {
  const Model* model = draw.model;
  const bool rigid = list->vertexType == 0;
  // No pack matrices means no instances are drawn.
  const float(*source)[3][4] = model->packMatrices;
  if (source == nullptr) return;
  // Rigid lists take one matrix per instance, found by frame index plus the base's offset.
  if (rigid) source += FrameIndex(draw) + draw.base->packFrameIndexOffset;
  const int perCopy = rigid ? 1 : list->boneCount;
  float rows[kMatrixSlots][3][4];
  int remaining = model->packInstanceCount;
  while (remaining > 0) {
    // E.g. packCopies 8, 20 instances and 10 bones: 54 / 10 = 5 copies per group, drawn as four
    // groups of 5.
    const int n = std::min({list->packCopies, remaining, kMatrixSlots / perCopy});
    // Stops when no copy fits, such as packCopies 0 or more than 54 bones, instead of looping for
    // ever.
    if (n <= 0) return;
    int entry = 0;
    for (int j = 0; j < n; ++j) {
      if (rigid) {
        std::memcpy(rows[entry++], *source, sizeof rows[0]);
      } else {
        for (int k = 0; k < list->boneCount; ++k) {
          // The bone matrix's offset in the model's skinMatrices picks the same bone in the
          // current instance's block of pack matrices.
          const ptrdiff_t q = draw.frame->boneMatrices[list->boneTable[k]] - model->skinMatrices;
          std::memcpy(rows[entry++], source[q], sizeof rows[0]);
        }
      }
      source += draw.base->packMatricesPerInstance;
    }
    SendMatrices(rows[0], entry);
    // The n copies' indices lie back to back from firstIndex, so one draw covers the whole group.
    DrawIndexed(BaseVertex(draw, list), n * list->vertexCount, firstIndex, n * (indexCount / 3));
    remaining -= n;
  }
}

// Lists a model shader can take: a complete placement and bone matrices
// that fit the registers.
bool Programmable(const MeshDraw& draw, const ModelBaseTriangleList* list) {
  // Lists of type 3 and lists without both buffers take the fixed path.
  if (MDL_D3D9_HasCompletePlacement(list) == 0 || list->vertexType > 2) return false;
  if (list->vertexType == 0) return true;
  return list->boneCount > 0 && list->boneCount <= kMatrixSlots &&
         draw.frame->boneMatrices != nullptr;
}

void SetupTextures(MeshDraw& draw, TextureSetup wanted) {
  // Redone only when the wanted path differs, so a mesh mixing both paths switches texture set-up
  // at each change.
  if (draw.textures == wanted) return;
  const int programmable = wanted == TextureSetup::Programmable ? 1 : 0;
  if (draw.outline) {
    MDL_D3D9_SetupOutlineTextures(draw.base, &draw.description, draw.mesh, programmable);
  } else {
    MDL_D3D9_SetupMaterialTextures(draw.base, &draw.description, draw.mesh, programmable,
                                   draw.specular);
  }
  draw.textures = wanted;
}

bool DrawProgrammable(MeshDraw& draw, const ModelBaseTriangleList* list) {
  if (!Programmable(draw, list)) return false;
  const auto* record = static_cast<const ModelVertexBufferRecordD3D9*>(list->bufferRecord);
  // A rigid list on a pack-drawn base counts as skinned because its vertices carry a matrix index.
  const bool skinned = list->vertexType != 0 || draw.base->packDraw != 0;
  int vertexIndex = draw.indices.vertex;
  int vertexLight = draw.indices.vertexLight;
  if (skinned) {
    vertexIndex += list->vertexType == 2 ? 640 : 320;
    vertexLight += list->vertexType == 2 ? 16 : 8;
  }
  // A shader that cannot be set up sends the list to the fixed path.
  if (Graphics_D3D9_SetupModelShader(vertexIndex, vertexLight, draw.indices.pixel,
                                     draw.indices.pixelLight) == 0) {
    return false;
  }
  BindListBuffers(draw, list, vertexIndex, 2);
  SetupTextures(draw, TextureSetup::Programmable);
  Graphics_D3D9_RenderState_BindIndexBuffer(record->indexBuffer);
  if (PackDrawn(draw, list)) {
    DrawPackGroups(draw, list, list->firstIndex, list->indexCount);
  } else {
    DrawWithMatrices(draw, list, list->firstIndex, list->indexCount);
  }
  return true;
}

void LoadFrameWorld(ModelFrame* frame) {
  // The float world matrix is converted only while floatCopyValid is 0 and then reused.
  if (frame->floatCopyValid == 0) {
    Matrix4 world;
    Matrix4x3ToMatrix(&world, &frame->localToWorld);
    std::memcpy(frame->worldMatrix, world.m, sizeof world.m);
    frame->floatCopyValid = 1;
  }
  Graphics_Draw_SetWorldMatrixDirect(&frame->worldMatrix[0][0]);
  // Cleared so the next LoadIdentityWorld loads the identity again instead of skipping.
  ModelLayer.fixedFunctionWorld = 0;
}

void LoadIdentityWorld() {
  // Skipped when the identity is already loaded.
  if (ModelLayer.fixedFunctionWorld != 0) return;
  ModelLayer.fixedFunctionWorld = 1;
  float identity[16] = {};
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix.
  for (int i = 0; i < 4; ++i) identity[5 * i] = 1.0f;
  Graphics_Draw_SetWorldMatrixDirect(identity);
}

void ClearShaders() {
  Graphics_D3D9_RenderState_ClearVertexShader(0);
  Graphics_D3D9_RenderState_ClearPixelShader(0);
}

// Draw from memory: no shaders, no buffers, the copy's format.
void DrawFromMemory(const void* vertices, int vertexCount, uint32_t fvf, int stride,
                    const uint16_t* indices, int indexCount) {
  // Shaders, index buffer and stream are all unbound so the memory draw uses only the FVF given.
  ClearShaders();
  Graphics_D3D9_RenderState_BindIndexBuffer(nullptr);
  Graphics_D3D9_RenderState_BindVertexBuffer(nullptr, 0);
  Graphics_D3D9_RenderState_SetVertexFVF(fvf);
  D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertexCount),
                                 static_cast<UINT>(indexCount / 3), indices, D3DFMT_INDEX16,
                                 vertices, static_cast<UINT>(stride));
  GraphicsDrawState.drawCallCount += 1;
}

bool OutsideUnitLength(double x, double y, double z) {
  const double squared = x * x + y * y + z * z;
  // Compares the squared length with a band of 0.001 either side of 1; e.g. a column (2, 0, 0)
  // gives 4 and needs renormalizing.
  return squared < 0.999 || squared > 1.001;
}

// 1 when a column of the upper 3 x 3 part of the world matrix is not of unit length.
int WorldNeedsRenormalize(const float m[4][4]) {
  for (int c = 0; c < 3; ++c) {
    if (OutsideUnitLength(m[0][c], m[1][c], m[2][c])) return 1;
  }
  return 0;
}

bool MatrixNeedsRenormalize(const Matrix4x3T* m, bool doubles) {
  for (int r = 0; r < 3; ++r) {
    if (doubles ? OutsideUnitLength(m->d[r][0], m->d[r][1], m->d[r][2])
                : OutsideUnitLength(m->f[r][0], m->f[r][1], m->f[r][2])) {
      return true;
    }
  }
  return false;
}

// The source records skinning reads: the instance's deformed ones for a
// mesh with shapes, else the base list's.
const uint8_t* SkinSources(const MeshDraw& draw, const ModelBaseTriangleList* list) {
  const ModelTriangleList& slot = SlotOf(draw, list);
  // Shape meshes read the instance's deformed records when they exist; otherwise the shared base
  // records.
  void* sources = draw.baseMesh->hasShapes != 0 && slot.sources != nullptr ? slot.sources
                                                                          : list->sources;
  return MDL_D3D9_SkinRecords(list, sources);
}

// One vertex's blend: bone matrices and weights.
struct Influence {
  const Matrix4x3T* matrix;
  float weight;
};

// A first weight of exactly 1.0 uses that bone alone; otherwise the sum of
// weight x matrix over the bones whose weight is not 0.
void SkinVertex(const Influence* influences, int count, bool firstAlone, bool doubles,
                const float position[3], const float normal[3], uint8_t* out) {
  // When the first weight is exactly 1.0 only that bone is used and the weight is taken as 1.
  const int used = firstAlone ? 1 : count;
  float result[6];
  if (doubles) {
    double m[3][4] = {};
    for (int i = 0; i < used; ++i) {
      const double weight = firstAlone ? 1.0 : influences[i].weight;
      // Zero weights add nothing, so their matrices are not read.
      if (weight == 0.0) continue;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] += weight * influences[i].matrix->d[r][c];
      }
    }
    for (int r = 0; r < 3; ++r) {
      // Positions take the translation column; normals do not. The six floats, position then
      // normal, go to the start of the vertex in the copy.
      result[r] = static_cast<float>(m[r][0] * position[0] + m[r][1] * position[1] +
                                     m[r][2] * position[2] + m[r][3]);
      result[3 + r] =
          static_cast<float>(m[r][0] * normal[0] + m[r][1] * normal[1] + m[r][2] * normal[2]);
    }
  } else {
    float m[3][4] = {};
    for (int i = 0; i < used; ++i) {
      const float weight = firstAlone ? 1.0f : influences[i].weight;
      if (weight == 0.0f) continue;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] += weight * influences[i].matrix->f[r][c];
      }
    }
    for (int r = 0; r < 3; ++r) {
      result[r] = m[r][0] * position[0] + m[r][1] * position[1] + m[r][2] * position[2] + m[r][3];
      result[3 + r] = m[r][0] * normal[0] + m[r][1] * normal[1] + m[r][2] * normal[2];
    }
  }
  std::memcpy(out, result, sizeof result);
}

// Skins the list's copy on the CPU; false when the frame has no bone matrices.
bool SkinList(const MeshDraw& draw, ModelBaseTriangleList* list, bool* renormalize) {
  const Matrix4x3T* const* bones = draw.frame->boneMatrices;
  if (bones == nullptr) return false;
  const uint8_t* records = SkinSources(draw, list);
  const int recordSize = MDL_D3D9_SkinRecordSize(list);
  const int skinBones = draw.frame->baseFrame->skinBoneCount;
  // The copy was made by MDL_D3D9_MakeSoftwareVertexBuffer before this is called.
  auto* copy = static_cast<uint8_t*>(list->fixedVertices);
  for (int k = 0; k < list->vertexCount; ++k) {
    const uint8_t* record = records + static_cast<size_t>(k) * recordSize;
    Influence influences[64];
    int count = 0;
    bool firstAlone = false;
    float position[3];
    float normal[3];
    // Type 3 records: position at byte 0, normal at 16, then index-weight pairs of 8 bytes from
    // 32, at most 64 so they fit influences; index -1 ends the list.
    if (list->vertexType == 3) {
      std::memcpy(position, record, 12);
      std::memcpy(normal, record + 16, 12);
      const int pairs = std::min(list->maxBonesPerVertex, 64);
      for (int p = 0; p < pairs; ++p) {
        int32_t index;
        float weight;
        std::memcpy(&index, record + 32 + 8 * p, 4);
        std::memcpy(&weight, record + 36 + 8 * p, 4);
        if (index == -1) break;
        // Bones outside the frame's table are left out.
        if (index < 0 || index >= skinBones) continue;
        // A first pair with weight 1.0 makes the vertex follow that bone alone.
        if (p == 0 && weight == 1.0f) firstAlone = true;
        influences[count++] = {bones[index], weight};
      }
    } else {
      // Types 1 and 2 carry 4 or 8 weights, with indices into the list's bone table.
      const bool eight = list->vertexType == 2;
      std::memcpy(position, record + MDL_D3D9_SkinPositionOffset(list->vertexType), 12);
      std::memcpy(normal, record + 32, 12);
      for (int j = 0; j < (eight ? 8 : 4); ++j) {
        const int index = j < 4 ? record[44 + j] : record[60 + j - 4];
        float weight;
        std::memcpy(&weight, record + 4 * j, 4);
        // Indices past the list's bone count are left out.
        if (index >= list->boneCount) continue;
        if (j == 0 && weight == 1.0f) firstAlone = true;
        influences[count++] = {bones[list->boneTable[index]], weight};
      }
    }
    SkinVertex(influences, count, firstAlone, draw.doubles, position, normal,
               copy + static_cast<size_t>(k) * list->fixedVertexStride);
  }
  bool outside = false;
  if (list->vertexType == 3) {
    // Every bone the list can use is checked, not only those the vertices reference; one bad
    // matrix is enough.
    for (int b = 0; b < skinBones && !outside; ++b) outside = MatrixNeedsRenormalize(bones[b], draw.doubles);
  } else {
    for (int b = 0; b < list->boneCount && !outside; ++b) {
      outside = MatrixNeedsRenormalize(bones[list->boneTable[b]], draw.doubles);
    }
  }
  *renormalize = outside;
  return true;
}

void DrawFixed(MeshDraw& draw, ModelBaseTriangleList* list) {
  // A rigid list has no weights to skin by, packed or not: it draws once
  // with its frame's world matrix.
  const bool rigid = list->vertexType == 0;
  // Skinned vertices come out in world space, so the world is identity; a rigid list loads its
  // frame's world first.
  if (!rigid) {
    SetupTextures(draw, TextureSetup::Fixed);
    ClearShaders();
    LoadIdentityWorld();
  } else {
    LoadFrameWorld(draw.frame);
    SetupTextures(draw, TextureSetup::Fixed);
    ClearShaders();
  }
  // A copy that cannot be made skips the list for this draw.
  if (MDL_D3D9_MakeSoftwareVertexBuffer(list) == 0) return;
  auto* copy = static_cast<uint8_t*>(list->fixedVertices);
  int renormalize = 0;
  const float* world = nullptr;
  if (rigid) {
    const ModelTriangleList& slot = SlotOf(draw, list);
    // Shape meshes copy the deformed positions, the first 12 bytes of each 32-byte record, over
    // the copy; normals are left as they are.
    if (draw.baseMesh->hasShapes != 0 && slot.sources != nullptr) {
      const uint8_t* records = MDL_D3D9_SkinRecords(list, slot.sources);
      for (int k = 0; k < list->vertexCount; ++k) {
        std::memcpy(copy + static_cast<size_t>(k) * list->fixedVertexStride,
                    records + static_cast<size_t>(k) * 32, 12);
      }
    }
    // The float world loaded by LoadFrameWorld is also handed to the toon lighting; skinned lists
    // pass null instead.
    renormalize = WorldNeedsRenormalize(draw.frame->worldMatrix);
    world = &draw.frame->worldMatrix[0][0];
  } else {
    bool outside = false;
    // A frame without bone matrices skips the list for this draw.
    if (!SkinList(draw, list, &outside)) return;
    renormalize = outside ? 1 : 0;
  }
  // Toon lighting is computed per vertex on the CPU, only for toon materials.
  if (draw.toon) MDL_D3D9_LightToonVertices(list, renormalize, world);
  DrawFromMemory(copy, list->vertexCount, MDL_D3D9_SoftwareVertexFVF(list),
                 list->fixedVertexStride, list->indices, list->indexCount);
}

// A negative list index draws every list.
bool Wanted(int index, int listIndex) { return listIndex < 0 || index == listIndex; }

bool DrawOutlineProgrammable(MeshDraw& draw, const ModelBaseTriangleList* list, int outlineIndex) {
  if (!Programmable(draw, list)) return false;
  const auto* record = static_cast<const ModelVertexBufferRecordD3D9*>(list->bufferRecord);
  const bool skinned = list->vertexType != 0 || draw.base->packDraw != 0;
  int vertexIndex = outlineIndex;
  // Rigid lists use light index 0 and no pixel shader indices; skinned ones raise both as the main
  // pass does.
  int vertexLight = 0;
  if (skinned) {
    vertexIndex += list->vertexType == 2 ? 640 : 320;
    vertexLight = list->vertexType == 2 ? 16 : 8;
  }
  if (Graphics_D3D9_SetupModelShader(vertexIndex, vertexLight, 0, 0) == 0) return false;
  BindListBuffers(draw, list, vertexIndex, 1);
  SetupTextures(draw, TextureSetup::Programmable);
  Graphics_D3D9_RenderState_BindIndexBuffer(record->indexBuffer);
  if (PackDrawn(draw, list)) {
    DrawPackGroups(draw, list, list->firstOutlineIndex, list->outlineIndexCount);
  } else {
    DrawWithMatrices(draw, list, list->firstOutlineIndex, list->outlineIndexCount);
  }
  return true;
}

void DrawOutlineFixed(MeshDraw& draw, ModelBaseTriangleList* list, float width) {
  SetupTextures(draw, TextureSetup::Fixed);
  ClearShaders();
  if (list->vertexType == 0) {
    LoadFrameWorld(draw.frame);
  } else {
    LoadIdentityWorld();
  }
  if (MDL_D3D9_MakeSoftwareVertexBuffer(list) == 0 || MDL_D3D9_MakeOutlineVertexBuffer(list) == 0) {
    return;
  }
  const float* color = draw.mesh->material->outlineColor;
  // Bytes in blue, green, red, alpha order, the memory order of a Direct3D colour; e.g. 1.2 clamps
  // to 255 and 0.5 gives 127.
  const uint8_t bytes[4] = {static_cast<uint8_t>(std::clamp(color[2] * 255.0f, 0.0f, 255.0f)),
                            static_cast<uint8_t>(std::clamp(color[1] * 255.0f, 0.0f, 255.0f)),
                            static_cast<uint8_t>(std::clamp(color[0] * 255.0f, 0.0f, 255.0f)), 255};
  const auto at = reinterpret_cast<uintptr_t>(list->outlineVertices);
  // The outline vertices start at the buffer's first 16-byte boundary, as in MDL_D3D9_SkinRecords.
  auto* outline = reinterpret_cast<uint8_t*>((at + 15) & ~static_cast<uintptr_t>(15));
  const auto* copy = static_cast<const uint8_t*>(list->fixedVertices);
  for (int k = 0; k < list->vertexCount; ++k) {
    const uint8_t* from = copy + static_cast<size_t>(k) * list->fixedVertexStride;
    float position[3];
    float normal[3];
    std::memcpy(position, from, 12);
    std::memcpy(normal, from + 12, 12);
    // Each vertex is pushed along its normal; e.g. position (0, 1, 0), normal (0, 0, 1), width
    // 0.02 gives (0, 1, 0.02).
    for (int c = 0; c < 3; ++c) position[c] += normal[c] * width;
    // 16 bytes per outline vertex: position, then the colour.
    std::memcpy(outline + 16 * k, position, 12);
    std::memcpy(outline + 16 * k + 12, bytes, 4);
  }
  DrawFromMemory(outline, list->vertexCount, D3DFVF_XYZ | D3DFVF_DIFFUSE, 16,
                 list->outlineIndices, list->outlineIndexCount);
}

void RestoreLighting() { Graphics_D3D9_RenderState_SetLighting(Graphics_DrawState_IsLightingOn()); }

void DrawOutline(MeshDraw& draw, int listIndex) {
  const ModelMaterial* material = draw.mesh->material;
  // Nothing is done for models with outlines off, non-toon materials or while drawing shadow maps.
  if (draw.model->outlineOff != 0 || !draw.toon || GraphicsDrawState.shadowMapDrawing != 0) return;
  // Both widths at most 1e-6 mean no outline, but lighting is still restored.
  if (material->outlineWidth <= 1e-6f && material->outlineMinWidth <= 1e-6f) {
    RestoreLighting();
    return;
  }
  const float width = MDL_OutlineScreenWidth(draw.mesh);
  const D3D9RenderStateCache& cache = D3D9RenderState;
  // E.g. fog off gives 192 x 40 = 7680, vertex fog mode 1 gives 193 x 40 = 7720.
  const int outlineIndex = ((cache.fogEnable != 0 ? cache.fogVertexMode : 0) + 192) * 40;
  MDL_D3D9_SetupOutlineDrawState(&draw.description, draw.mesh, width);
  draw.outline = true;
  // Resetting to None makes the first outline list set up the outline textures, even when the main
  // pass left Programmable bound.
  draw.textures = TextureSetup::None;
  for (int i = 0; i < draw.baseMesh->triangleListCount; ++i) {
    ModelBaseTriangleList* list = &draw.baseMesh->firstTriangleList[i];
    // Lists with no outline indices, or of a type past 3, get no outline.
    if (!Wanted(i, listIndex) || list->outlineIndexCount == 0 || list->vertexType > 3) continue;
    if (!DrawOutlineProgrammable(draw, list, outlineIndex)) DrawOutlineFixed(draw, list, width);
  }
  RestoreLighting();
}

}  // namespace

int MDL_D3D9_BeginModelDraw(Model* model) {
  Graphics_D3D9_ShaderConstSet_EnableAreas(5);
  if (MaskLayer.active != 0 && MaskLayer.pendingFinish == 0) {
    const int* area = GraphicsDrawState.drawArea;
    Mask_BeginDraw(BracketRect{area[0], area[1], area[2], area[3]});
    Mask_DeferFinish();
  }
  Graphics_Draw_FlushPending();
  Graphics_Light_ApplyEnabledLights();
  ModelLayer.fixedFunctionWorld = 0;
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_RenderState_SetDepthTest(model->depthTest);
  Graphics_D3D9_RenderState_SetZWriteEnable(model->depthWrite);
  Graphics_D3D9_RenderState_SetZFunc(model->depthFunc);
  Graphics_D3D9_RenderState_SetDepthBias(model->depthBias);
  Graphics_D3D9_RenderState_SetShadeMode(2);
  Graphics_Draw_ApplyFogEnable();
  // The model's anisotropy is applied to samplers 0 to 2.
  for (int sampler = 0; sampler < 3; ++sampler) {
    Graphics_D3D9_RenderState_SetAnisotropy(model->maxAnisotropy, sampler);
  }
  // Direct3D 9 fill modes: 2 is wireframe, 3 is solid.
  Graphics_D3D9_RenderState_SetFillMode(model->wireframe != 0 ? 2 : 3);
  DrawState& draw = GraphicsDrawState;
  if (draw.ready3D == 0 && GraphicsSystem.hardwareOff == 0) Graphics_Draw_Enter3DMode(0);
  // Model drawing sets its own world matrix.
  draw.worldLoaded = 0;
  draw.ready3D = 0;
  D3D9RenderState.drawMode = 3;
  D3D9DrawSettings2D.alphaTestMode = -1;
  D3D9DrawSettings2D.alphaTestReference = 0;
  D3D9RenderState.settingsChanged = 1;
  // c22 holds the premultiplied-alpha flag, 1 or 0, then the draw state's add colour.
  const float c22[4] = {model->premultipliedAlpha != 0 ? 1.0f : 0.0f, draw.addRedF,
                        draw.addGreenF, draw.addBlueF};
  Graphics_D3D9_ShaderConstSet_SetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 0, 22, c22, 1,
                                       1);
  return 0;
}

int MDL_D3D9_DrawMesh(ModelMesh* mesh, int triangleList) {
  // Without a device nothing is drawn; the function returns 0 on every path.
  if (D3D9_HasDevice() == 0) return 0;
  MeshDraw draw{};
  draw.mesh = mesh;
  draw.frame = mesh->frame;
  draw.model = draw.frame->model;
  draw.base = draw.model->base;
  draw.baseMesh = mesh->baseMesh;
  draw.doubles = ModelLayer.doubleMatrices != 0;
  const int* shadowMaps = GraphicsDrawState.shadowMapSlots;
  // Shadow maps matter only in double mode, where they stop the view folding.
  draw.shadowMaps = draw.doubles && (shadowMaps[0] != 0 || shadowMaps[1] != 0 || shadowMaps[2] != 0);
  const D3D9ShaderIndexState& current = D3D9ShaderIndex;
  // A snapshot of the current shader indices; the mesh state set-up may change it, and the list
  // draws add their offsets to it.
  draw.indices = {current.vertexShader, current.pixelShader, current.vertexShaderLight,
                  current.pixelShaderLight};
  MDL_D3D9_ClearDescription(&draw.description);
  // An invisible mesh returns before the main pass or the outline.
  if (MDL_D3D9_SetupMeshDrawState(&draw.indices, &draw.description, mesh, &draw.specular) == 0) {
    return 0;
  }
  const int shading = mesh->material->baseMaterial->shading;
  draw.toon = shading == 1 || shading == 2;
  // With the main pass off, only the outline is drawn.
  if (draw.model->mainPassOff == 0) {
    draw.textures = TextureSetup::None;
    for (int i = 0; i < draw.baseMesh->triangleListCount; ++i) {
      ModelBaseTriangleList* list = &draw.baseMesh->firstTriangleList[i];
      if (!Wanted(i, triangleList) || list->vertexType > 3) continue;
      if (!DrawProgrammable(draw, list)) DrawFixed(draw, list);
    }
  }
  DrawOutline(draw, triangleList);
  return 0;
}
