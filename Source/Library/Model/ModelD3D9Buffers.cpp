/*
 * Packs a model base's triangle lists into shared Direct3D 9 vertex and 16-bit index buffer pairs,
 * and gives shape-mesh instances their own dynamic vertex buffers. Records live in doubly linked
 * chains, one per slot of 3 skin kinds x 2 normal-map states x 9 texture-set counts, with head,
 * tail and count arrays kept in the base. Set-up runs in a fixed order: PlaceLists gives each list
 * a record and offsets, empty tail records are dropped, CreateRecords makes and locks the buffers,
 * FillList writes through the locks, and FinishRecords unlocks or discards records. A list's
 * bufferRecord and first offsets point into these records and are cleared whenever its record
 * goes.
 */
#include "Model/ModelD3D9Buffers.h"

#include <cstring>

#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9Setup.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Memory.h"
#include "Model/ModelBackend.h"

using namespace platform;

namespace {

// Passed with 180 to TrackedCalloc for every record allocation.
constexpr const char* kSource = "VaDodurD3D9";
using Record = ModelVertexBufferRecordD3D9;

// Mesh vertex: position index, normal index, diffuse, specular, then the
// texture-coordinate pairs.
constexpr int kVertexNormalIndex = 4;
constexpr int kVertexDiffuse = 8;
constexpr int kVertexSpecular = 12;
// Each pair is two floats, 8 bytes, so pair t starts at 20 + 8t; pair 2 is at byte 36.
constexpr int kVertexTexPairs = 20;

// Copies through memcpy so packed vertex and skin bytes can be read at any alignment without
// breaking aliasing rules.
template <typename T>
T Read(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The base stores untyped head and tail pointers; these return them by reference as record
// pointers so callers can assign heads and tails directly.
Record*& First(ModelBase* base, int skin, int normalMap, int sets) {
  return reinterpret_cast<Record*&>(base->bufferFirst[skin][normalMap][sets]);
}
Record*& Last(ModelBase* base, int skin, int normalMap, int sets) {
  return reinterpret_cast<Record*&>(base->bufferLast[skin][normalMap][sets]);
}

// Visits all 54 slots, skin kind outermost and set count innermost; set counts 0 to 8 match the
// range MDL_D3D9_ListLayout accepts.
template <typename Visit>
void ForEachSlot(Visit visit) {
  for (int skin = 0; skin < 3; ++skin) {
    for (int normalMap = 0; normalMap < 2; ++normalMap) {
      for (int sets = 0; sets < 9; ++sets) visit(skin, normalMap, sets);
    }
  }
}

// A list with a null bufferRecord has no placement, so MDL_D3D9_HasCompletePlacement returns 0 for
// it and drawing falls back to the CPU path.
void ClearPlacement(ModelBaseTriangleList* list) {
  list->bufferRecord = nullptr;
  list->firstVertex = 0;
  list->firstIndex = 0;
  list->firstOutlineIndex = 0;
}

// Scans every list of the base so none keeps pointing at a record about to be freed.
void ForgetRecord(ModelBase* base, const Record* record) {
  for (int i = 0; i < base->triangleListCount; ++i) {
    if (base->triangleLists[i].bufferRecord == record) ClearPlacement(&base->triangleLists[i]);
  }
}

// A buffer still locked is unlocked before release; the four pointers are nulled afterwards, so a
// second call on the same record does nothing.
void ReleaseRecordBuffers(Record* record, int asyncThread) {
  if (record->vertexBuffer != nullptr) {
    if (record->lockedVertices != nullptr) D3D9Buffer_UnlockAsync(record->vertexBuffer, asyncThread);
    D3D9_ReleaseAsync(record->vertexBuffer, asyncThread);
  }
  if (record->indexBuffer != nullptr) {
    if (record->lockedIndices != nullptr) D3D9Buffer_UnlockAsync(record->indexBuffer, asyncThread);
    D3D9_ReleaseAsync(record->indexBuffer, asyncThread);
  }
  record->vertexBuffer = nullptr;
  record->indexBuffer = nullptr;
  record->lockedVertices = nullptr;
  record->lockedIndices = nullptr;
}

// Every record of the base released and freed, every placement cleared.
void DropAllRecords(ModelBase* base, int asyncThread) {
  ForEachSlot([&](int skin, int normalMap, int sets) {
    Record* record = First(base, skin, normalMap, sets);
    while (record != nullptr) {
      // Next is read first because the record is freed below.
      Record* next = record->next;
      ReleaseRecordBuffers(record, asyncThread);
      TrackedFree(record);
      record = next;
    }
    First(base, skin, normalMap, sets) = nullptr;
    Last(base, skin, normalMap, sets) = nullptr;
    base->bufferCounts[skin][normalMap][sets] = 0;
  });
  // With every chain emptied, no placement can remain valid, so all lists are cleared, including
  // lists never placed.
  base->bufferRecordCount = 0;
  for (int i = 0; i < base->triangleListCount; ++i) ClearPlacement(&base->triangleLists[i]);
}

// Unlinks a record from its chain and frees it; its lists lose their placement.
void UnlinkRecord(ModelBase* base, Record* record, int skin, int normalMap, int sets,
                  int asyncThread) {
  // Patches the neighbours, or the slot's head or tail when the record is at an end of the chain.
  if (record->previous != nullptr) {
    record->previous->next = record->next;
  } else {
    First(base, skin, normalMap, sets) = record->next;
  }
  if (record->next != nullptr) {
    record->next->previous = record->previous;
  } else {
    Last(base, skin, normalMap, sets) = record->previous;
  }
  // Placements are cleared before the free so no list holds the freed pointer.
  ForgetRecord(base, record);
  ReleaseRecordBuffers(record, asyncThread);
  TrackedFree(record);
  base->bufferCounts[skin][normalMap][sets] -= 1;
  base->bufferRecordCount -= 1;
}

// On a pack-drawn base a list is stored packCopies times back to back; otherwise once.
int PackCopies(const ModelBase* base, const ModelBaseTriangleList* list) {
  return base->packDraw != 0 ? list->packCopies : 1;
}

// False when a record cannot be allocated.
bool PlaceLists(ModelBase* base) {
  for (int i = 0; i < base->triangleListCount; ++i) {
    ModelBaseTriangleList& list = base->triangleLists[i];
    const ModelD3D9ListLayout layout = MDL_D3D9_ListLayout(base, &list);
    // Lists with skin kind -1 keep the cleared placement and so are drawn only on the CPU path.
    if (layout.skinKind < 0) continue;
    const int copies = PackCopies(base, &list);
    // The products are taken in 64 bits so they cannot overflow before the checks; e.g. 1000
    // vertices x 70 copies = 70000, over 65536, so the list is skipped.
    const int64_t vertices = static_cast<int64_t>(list.vertexCount) * copies;
    const int64_t indices =
        (static_cast<int64_t>(list.indexCount) + list.outlineIndexCount) * copies;
    // The 16-bit indices, relative to the list's first vertex, reach no further.
    if (copies <= 0 || list.vertexCount <= 0 || vertices > 65536) continue;
    Record*& last = Last(base, layout.skinKind, layout.normalMap, layout.texSets);
    // A list is never split: a new record starts when the chain is empty or adding the list would
    // reach a limit, e.g. a tail at 0x5FFF0 vertices plus 0x20 gives 0x60010, at least 0x60000, so
    // a new record is opened.
    if (last == nullptr || last->vertexCount + vertices >= kModelD3D9RecordVertexLimit ||
        last->indexCount + indices >= kModelD3D9RecordIndexLimit) {
      auto* record = static_cast<Record*>(TrackedCalloc(sizeof(Record), kSource, 180));
      if (record == nullptr) return false;
      record->previous = last;
      if (last != nullptr) {
        last->next = record;
      } else {
        First(base, layout.skinKind, layout.normalMap, layout.texSets) = record;
      }
      // last is a reference into the base's tail array, so this assignment also moves the chain's
      // tail.
      last = record;
      base->bufferCounts[layout.skinKind][layout.normalMap][layout.texSets] += 1;
      base->bufferRecordCount += 1;
    }
    // Offsets are counted from the record's start; e.g. firstIndex 300, indexCount 90 and 2 copies
    // put the outline indices at 480, after both copies of the triangle indices.
    list.bufferRecord = last;
    list.firstVertex = last->vertexCount;
    list.firstIndex = last->indexCount;
    list.firstOutlineIndex = list.firstIndex + list.indexCount * copies;
    last->vertexCount += static_cast<int>(vertices);
    last->indexCount += static_cast<int>(indices);
  }
  return true;
}

// Only the tail of each chain is checked; unlinking it also clears the placement of any list put
// there.
void DropEmptyLastRecords(ModelBase* base) {
  ForEachSlot([&](int skin, int normalMap, int sets) {
    Record* last = Last(base, skin, normalMap, sets);
    if (last != nullptr && last->indexCount == 0) UnlinkRecord(base, last, skin, normalMap, sets, 0);
  });
}

// False when the buffer is missing or its lock fails (nothing kept locked).
bool LockWhole(IDirect3DResource9* buffer, void** data, int asyncThread) {
  *data = nullptr;
  if (buffer == nullptr) return false;
  // Offset and size 0, which Direct3D 9 takes as the whole buffer.
  if (D3D9Buffer_LockAsync(buffer, 0, 0, data, 0, asyncThread) == D3D_OK && *data != nullptr) {
    return true;
  }
  *data = nullptr;
  return false;
}

// False when a creation or a lock failed.
bool CreateRecord(Record* record, int skin, int normalMap, int sets, int asyncThread) {
  // Stride follows the slot's layout; e.g. skin kind 1, normal map 1 and 3 sets give 76 + 48 = 124
  // bytes.
  record->stride = MDL_D3D9_LayoutStride(skin, normalMap, sets);
  // Only the plain layout (skin kind 0, no normal map) gets an FVF; the others keep 0 and are
  // drawn through a declaration.
  record->fvf = skin == 0 && normalMap == 0 ? MDL_D3D9_FourFloatSetsFVF(sets) : 0;
  const UINT vertexBytes = static_cast<UINT>(record->stride * record->vertexCount);
  if (D3D9Dev_CreateVertexBufferAsync(vertexBytes, D3DUSAGE_WRITEONLY, record->fvf,
                                      D3DPOOL_DEFAULT, &record->vertexBuffer, asyncThread) != 0 ||
      !LockWhole(record->vertexBuffer, &record->lockedVertices, asyncThread)) {
    return false;
  }
  // Two bytes per 16-bit index. If this creation or lock fails, the vertex buffer stays created
  // and locked; the caller's DropAllRecords unlocks and releases it.
  const UINT indexBytes = static_cast<UINT>(2 * record->indexCount);
  return D3D9Dev_CreateIndexBufferAsync(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                        D3DPOOL_DEFAULT, &record->indexBuffer, asyncThread) == 0 &&
         LockWhole(record->indexBuffer, &record->lockedIndices, asyncThread);
}

// Records of slots skipped here get no buffers and are unlinked later by FinishRecords, which
// clears their lists' placement.
bool CreateRecords(ModelBase* base, int asyncThread) {
  bool made = true;
  ForEachSlot([&](int skin, int normalMap, int sets) {
    // Only the first layout draws through an FVF; the others need shaders.
    if ((skin != 0 || normalMap != 0) && ShaderAvailable == 0) return;
    // made sits in the loop condition, so after the first failure no further record in any slot is
    // created.
    for (Record* record = First(base, skin, normalMap, sets); made && record != nullptr;
         record = record->next) {
      made = CreateRecord(record, skin, normalMap, sets, asyncThread);
    }
  });
  return made;
}

// Copy c's indices are raised by c x vertexCount so they address the c-th copy of the vertices;
// e.g. with 100 vertices, index 5 of copy 2 becomes 205. Indices stay relative to the list's first
// vertex, which the draw passes as base vertex.
void WriteIndices(uint8_t* to, const uint16_t* from, int count, int copies, int vertexCount) {
  for (int c = 0; c < copies; ++c) {
    for (int i = 0; i < count; ++i) {
      const auto index = static_cast<uint16_t>(from[i] + c * vertexCount);
      std::memcpy(to, &index, 2);
      to += 2;
    }
  }
}

// Vertices are written copy after copy, all of copy 0 and then copy 1, matching the offsets
// WriteIndices adds; a null deformed pointer takes positions and normals from the source records.
void FillList(const ModelBase* base, ModelBaseTriangleList* list) {
  auto* record = static_cast<Record*>(list->bufferRecord);
  const ModelD3D9ListLayout layout = MDL_D3D9_ListLayout(base, list);
  const int copies = PackCopies(base, list);
  auto* vertices = static_cast<uint8_t*>(record->lockedVertices) +
                   static_cast<size_t>(record->stride) * list->firstVertex;
  for (int c = 0; c < copies; ++c) {
    for (int k = 0; k < list->vertexCount; ++k) {
      MDL_D3D9_WriteLayoutVertex(vertices, list, k, layout, nullptr, c);
      vertices += record->stride;
    }
  }
  auto* indices = static_cast<uint8_t*>(record->lockedIndices);
  WriteIndices(indices + 2 * static_cast<size_t>(list->firstIndex), list->indices,
               list->indexCount, copies, list->vertexCount);
  if (list->outlineIndexCount != 0) {
    WriteIndices(indices + 2 * static_cast<size_t>(list->firstOutlineIndex), list->outlineIndices,
                 list->outlineIndexCount, copies, list->vertexCount);
  }
}

// Records without both buffers go; the others are unlocked.
void FinishRecords(ModelBase* base, int asyncThread) {
  // A record lacks buffers here only when CreateRecords skipped its slot; unlinking it clears its
  // lists' placement, and the rest are unlocked and ready to draw.
  ForEachSlot([&](int skin, int normalMap, int sets) {
    Record* record = First(base, skin, normalMap, sets);
    while (record != nullptr) {
      Record* next = record->next;
      if (record->vertexBuffer == nullptr || record->indexBuffer == nullptr) {
        UnlinkRecord(base, record, skin, normalMap, sets, asyncThread);
      } else {
        D3D9Buffer_UnlockAsync(record->vertexBuffer, asyncThread);
        D3D9Buffer_UnlockAsync(record->indexBuffer, asyncThread);
        record->lockedVertices = nullptr;
        record->lockedIndices = nullptr;
      }
      record = next;
    }
  });
}

// Rigid lists need a device that takes model buffers, lists of types 1 and 2 need shaders, and any
// other type never gets an instance buffer.
bool ShapeListTakesBuffer(const ModelBaseTriangleList* list) {
  switch (list->vertexType) {
    case 0: return MDL_D3D9_DeviceTakesModelBuffers() != 0;
    case 1:
    case 2: return ShaderAvailable != 0;
    default: return false;
  }
}

}  // namespace

// Examples: a mesh with one texture set uses 2 sets and one with none uses 0; a rigid list on a
// pack-drawn base gets skin kind 1 so each copy can carry its own matrix index; set counts outside
// 0 to 8 force -1 so the slot arrays are never indexed out of range.
ModelD3D9ListLayout MDL_D3D9_ListLayout(const ModelBase* base, const ModelBaseTriangleList* list) {
  const ModelBaseMesh* mesh = list->mesh;
  ModelD3D9ListLayout layout{};
  layout.texSets = mesh->texCoordCount == 1 ? 2 : mesh->texCoordCount;
  const ModelBaseMaterial* material = mesh->material;
  layout.normalMap = material != nullptr && material->normalMapLayers != 0 ? 1 : 0;
  switch (list->vertexType) {
    case 0: layout.skinKind = base->packDraw != 0 ? 1 : 0; break;
    case 1: layout.skinKind = 1; break;
    case 2: layout.skinKind = 2; break;
    default: layout.skinKind = -1; break;
  }
  if (layout.texSets < 0 || layout.texSets > 8) layout.skinKind = -1;
  return layout;
}

// Precondition: skinKind 0 to 2 and normalMap 0 or 1, with no check here. Each texture set adds 16
// bytes because sets are stored as four floats.
int MDL_D3D9_LayoutStride(int skinKind, int normalMap, int texSets) {
  static constexpr int kBase[3][2] = {{64, 56}, {52, 76}, {72, 96}};
  return kBase[skinKind][normalMap] + 16 * texSets;
}

// Each set's two-bit size field sits at bit 16 + 2t, and code 2 is the four-float size; e.g. 2
// sets set bits 16 to 19 to 2, 2.
uint32_t MDL_D3D9_FourFloatSetsFVF(int texSets) {
  uint32_t fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
  fvf |= static_cast<uint32_t>(texSets) << D3DFVF_TEXCOUNT_SHIFT;
  // Size code 2 (four floats) for every set.
  for (int t = 0; t < texSets; ++t) fvf |= 2u << (16 + 2 * t);
  return fvf;
}

// Hardware drawing switched off or no device gives 0 before any capability is looked at.
int MDL_D3D9_DeviceTakesModelBuffers() {
  if (GraphicsSystem.hardwareOff != 0 || D3D9_HasDevice() == 0) return 0;
  if (D3D9Globals.mixedVertexProcessing != 0) return 1;
  return D3D9DeviceCaps.vertexShader20 != 0 && D3D9DeviceCaps.pixelShader20 != 0 ? 1 : 0;
}

int MDL_D3D9_HasCompletePlacement(const ModelBaseTriangleList* list) {
  const auto* record = static_cast<const Record*>(list->bufferRecord);
  return record != nullptr && record->vertexBuffer != nullptr && record->indexBuffer != nullptr
             ? 1
             : 0;
}

// The list's vertexIndices map list vertex k to a mesh vertex record of vertexStride bytes.
const uint8_t* MDL_D3D9_MeshVertex(const ModelBaseTriangleList* list, int k) {
  const ModelBaseMesh* mesh = list->mesh;
  return static_cast<const uint8_t*>(mesh->vertices) +
         static_cast<size_t>(list->vertexIndices[k]) * mesh->vertexStride;
}

// The int32 at byte 4 indexes the frame's normals array, nine floats per entry.
const float* MDL_D3D9_MeshVertexNormals(const ModelBaseMesh* mesh, const uint8_t* vertex) {
  return mesh->frame->normals + static_cast<size_t>(Read<int32_t>(vertex + kVertexNormalIndex)) * 9;
}

uint32_t MDL_D3D9_MeshVertexColor(const uint8_t* vertex, int specular) {
  return Read<uint32_t>(vertex + (specular != 0 ? kVertexSpecular : kVertexDiffuse));
}

const uint8_t* MDL_D3D9_MeshVertexTexPair(const uint8_t* vertex, int t) {
  return vertex + kVertexTexPairs + 8 * t;
}

// Rounds up to the next 16-byte boundary; e.g. 0x1004 becomes 0x1010, and an aligned address stays
// as it is.
uint8_t* MDL_D3D9_SkinRecords(const ModelBaseTriangleList*, void* sources) {
  const auto at = reinterpret_cast<uintptr_t>(sources);
  return reinterpret_cast<uint8_t*>((at + 15) & ~static_cast<uintptr_t>(15));
}

// Fixed sizes for types 0 to 2; other types use the list's own stride.
int MDL_D3D9_SkinRecordSize(const ModelBaseTriangleList* list) {
  switch (list->vertexType) {
    case 0: return 32;
    case 1: return 48;
    case 2: return 64;
    default: return list->skinVertexStride;
  }
}

int MDL_D3D9_SkinPositionOffset(int vertexType) {
  switch (vertexType) {
    case 1: return 16;
    case 2: return 48;
    default: return 0;
  }
}

// Writes in this order: position, bone indices and weights for skinned layouts, tangent and
// binormal for normal-mapped ones, normal, diffuse, specular, then the texture sets; the total is
// MDL_D3D9_LayoutStride's value.
void MDL_D3D9_WriteLayoutVertex(uint8_t* at, const ModelBaseTriangleList* list, int k,
                                const ModelD3D9ListLayout& layout, const float* deformed,
                                int copy) {
  const ModelBaseMesh* mesh = list->mesh;
  const uint8_t* vertex = MDL_D3D9_MeshVertex(list, k);
  const uint8_t* skin = MDL_D3D9_SkinRecords(list, list->sources) +
                        static_cast<size_t>(k) * MDL_D3D9_SkinRecordSize(list);
  const float* normals = MDL_D3D9_MeshVertexNormals(mesh, vertex);
  const float* position = deformed != nullptr
                              ? deformed
                              : reinterpret_cast<const float*>(
                                    skin + MDL_D3D9_SkinPositionOffset(list->vertexType));
  const float* normal = deformed != nullptr ? deformed + 3 : normals;
  size_t offset = 0;
  const auto put = [&](const void* bytes, size_t size) {
    std::memcpy(at + offset, bytes, size);
    offset += size;
  };
  put(position, 12);
  if (layout.skinKind != 0) {
    const int groups = layout.skinKind;
    // Zero-filled so the entries of a group that are not set stay 0.
    uint8_t indices[8] = {};
    float weights[8] = {};
    if (list->vertexType == 0) {
      // A rigid list drawn packed: copy c follows its own matrix alone.
      indices[0] = static_cast<uint8_t>(3 * copy);
      weights[0] = 1.0f;
    } else {
      // E.g. 10 bones, copy 2 and source bone 4 give 4 x 3 + 60 = 72.
      const int raise = copy * list->boneCount * 3;
      for (int j = 0; j < 4 * groups; ++j) {
        // Weights are the floats from byte 0; the first four indices are bytes 44 to 47, the
        // second four bytes 60 to 63.
        const uint8_t source = j < 4 ? skin[44 + j] : skin[60 + j - 4];
        indices[j] = static_cast<uint8_t>(source * 3 + raise);
        weights[j] = Read<float>(skin + 4 * j);
      }
    }
    // Four index bytes and four weight floats per group.
    put(indices, 4 * static_cast<size_t>(groups));
    put(weights, 16 * static_cast<size_t>(groups));
  }
  if (layout.normalMap != 0) {
    put(normals + 3, 12);
    put(normals + 6, 12);
  }
  put(normal, 12);
  put(vertex + kVertexDiffuse, 4);
  put(vertex + kVertexSpecular, 4);
  const int meshSets = mesh->texCoordCount;
  for (int t = 0; t < layout.texSets; ++t) {
    // Layout sets beyond the mesh's count repeat its last pair; a one-set mesh fills both layout
    // sets from pair 0. Each pair is padded to four floats with 1, 1.
    const uint8_t* pair = MDL_D3D9_MeshVertexTexPair(vertex, t < meshSets ? t : meshSets - 1);
    const float set[4] = {Read<float>(pair), Read<float>(pair + 4), 1.0f, 1.0f};
    put(set, 16);
  }
}

// Returns 0 on every path; buffersSetUp tells whether set-up took place, and an already set-up
// base is left alone.
int MDL_D3D9_SetupModelBaseVertexBuffers(int modelBase, int keep, int asyncThread) {
  if (MDL_D3D9_DeviceTakesModelBuffers() == 0) return 0;
  ModelBase* base = MDL_LookupModelBase(modelBase);
  if (base == nullptr || base->buffersSetUp != 0) return 0;
  base->lastSetupKeep = keep;
  // buffersSetUp 0 means no records are held, so heads and tails are reset without freeing
  // anything.
  ForEachSlot([&](int skin, int normalMap, int sets) {
    First(base, skin, normalMap, sets) = nullptr;
    Last(base, skin, normalMap, sets) = nullptr;
    base->bufferCounts[skin][normalMap][sets] = 0;
  });
  base->bufferRecordCount = 0;
  for (int i = 0; i < base->triangleListCount; ++i) ClearPlacement(&base->triangleLists[i]);
  // A record that cannot be allocated ends the set-up as a failed creation does.
  if (!PlaceLists(base)) {
    DropAllRecords(base, asyncThread);
    return 0;
  }
  DropEmptyLastRecords(base);
  if (!CreateRecords(base, asyncThread)) {
    DropAllRecords(base, asyncThread);
    return 0;
  }
  // Lists in records whose slot was skipped have no locks and are left unfilled.
  for (int i = 0; i < base->triangleListCount; ++i) {
    ModelBaseTriangleList& list = base->triangleLists[i];
    const auto* record = static_cast<const Record*>(list.bufferRecord);
    if (record != nullptr && record->lockedVertices != nullptr && record->lockedIndices != nullptr) {
      FillList(base, &list);
    }
  }
  FinishRecords(base, asyncThread);
  base->buffersSetUp = 1;
  // Instances still loading are skipped; the others get their own shape buffers now that the
  // shared placement exists.
  for (Model* model = base->firstInstance; model != nullptr; model = model->nextInstance) {
    if (MDL_LoadPending(&model->header) == 0) {
      MDL_SetupModelVertexBuffers(model->header.handle, asyncThread);
    }
  }
  return 0;
}

// Returns -1 only for an unknown handle. Asynchronous callers use the lookup that does not wait.
int MDL_D3D9_SetupModelVertexBuffers(int handle, int asyncThread) {
  Model* model = asyncThread == 0 ? MDL_LookupModel(handle) : MDL_LookupModelNoWait(handle);
  if (model == nullptr) return -1;
  if (MDL_D3D9_DeviceTakesModelBuffers() == 0 && ShaderAvailable == 0) return 0;
  const ModelBase* base = model->base;
  // A pack-drawn list draws many copies from its buffer; a private buffer of
  // one copy cannot stand in for it, so such bases use the shared buffers.
  if (base->packDraw != 0) return 0;
  // Only lists of meshes with shapes, in frames with shapes, get buffers; the instance slot shares
  // the base list's index in the triangleLists array.
  for (int f = 0; f < base->frameCount; ++f) {
    const ModelBaseFrame& frame = base->frames[f];
    if (frame.shapeCount == 0) continue;
    for (int m = 0; m < frame.meshCount; ++m) {
      const ModelBaseMesh& mesh = frame.firstMesh[m];
      if (mesh.hasShapes == 0) continue;
      for (int l = 0; l < mesh.triangleListCount; ++l) {
        const ModelBaseTriangleList& list = mesh.firstTriangleList[l];
        ModelTriangleList& slot = model->triangleLists[&list - base->triangleLists];
        const auto* record = static_cast<const Record*>(list.bufferRecord);
        // Lists that already have a buffer are skipped, so calling this again creates nothing new.
        if (!ShapeListTakesBuffer(&list) || slot.vertexBuffer != nullptr || record == nullptr) {
          continue;
        }
        IDirect3DVertexBuffer9* buffer = nullptr;
        // Sized for a single copy of the list, in the shared record's stride and FVF, and dynamic
        // so it can be rewritten each time shapes change.
        if (D3D9Dev_CreateVertexBufferAsync(static_cast<UINT>(record->stride * list.vertexCount),
                                            D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, record->fvf,
                                            D3DPOOL_DEFAULT, &buffer, asyncThread) == 0) {
          slot.vertexBuffer = buffer;
        }
        // Both bytes even on failure: the next draw writes what it can.
        model->shapesChanged = 1;
        slot.frame->shapeChanged = 1;
      }
    }
  }
  return 0;
}

// Returns -1 for an unknown base and 0 otherwise; records are released on thread 0, then every
// loaded instance drops its own buffers.
int MDL_D3D9_ReleaseModelBaseVertexBuffers(int modelBase) {
  ModelBase* base = MDL_LookupModelBase(modelBase);
  if (base == nullptr) return -1;
  if (base->buffersSetUp == 0) return 0;
  DropAllRecords(base, 0);
  base->buffersSetUp = 0;
  for (Model* model = base->firstInstance; model != nullptr; model = model->nextInstance) {
    if (MDL_LoadPending(&model->header) == 0) MDL_ReleaseModelVertexBuffers(model->header.handle);
  }
  return 0;
}

// Releases and nulls each slot's instance buffer; a model without a base has nothing to release.
int MDL_D3D9_ReleaseModelVertexBuffers(int handle) {
  Model* model = MDL_LookupModelNoWait(handle);
  if (model == nullptr) return -1;
  if (model->base == nullptr) return 0;
  for (int i = 0; i < model->base->triangleListCount; ++i) {
    ModelTriangleList& slot = model->triangleLists[i];
    if (slot.vertexBuffer != nullptr) {
      D3D9_ReleaseAsync(static_cast<IDirect3DVertexBuffer9*>(slot.vertexBuffer), 0);
    }
    slot.vertexBuffer = nullptr;
  }
  return 0;
}

// Frees the CPU copies used by fixed-function drawing and nulls them so they can be made again.
int MDL_D3D9_ReleaseTriangleListBuffers(ModelBaseTriangleList* list) {
  TrackedFree(list->fixedVertices);
  TrackedFree(list->outlineVertices);
  list->fixedVertices = nullptr;
  list->outlineVertices = nullptr;
  return 0;
}
