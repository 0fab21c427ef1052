/*
 * Builds and tears down a model base's shared Direct3D 11 geometry and each model's shape-mesh
 * storage. Set-up runs in a fixed order: drop old records, place every triangle list into a chain
 * of records keyed by placement kind and normal map, drop an empty tail record, create GPU buffers
 * and zeroed staging blocks, fill each placed list's vertices and indices, upload, free the
 * staging blocks, then set up every ready model of the base. Placement creates records only under
 * coordinate slot kSlot, while the clearing passes walk every slot. Lists point back to their
 * record through bufferRecord. One work buffer is grown on demand and freed at backend
 * termination.
 */
#include "Model/ModelD3D11Buffers.h"

#include <cstring>

#include "Direct3D11/D3D11Device.h"
#include "HandleEach.h"
#include "Log.h"
#include "Memory.h"
#include "Model/ModelBackend.h"

using namespace platform;
namespace Layout = ModelVertexLayoutD3D11;

// Shared by the whole model layer; size is the usable byte count of block, 0 when nothing is held.
ModelD3D11WorkBufferState ModelD3D11WorkBuffer;

namespace {

// Tag passed with every tracked allocation of this file.
constexpr const char* kSource = "VaDodurD3D11";
using Record = ModelVertexBufferRecordD3D11;

// Texture-coordinate slot the records of this backend are kept under.
constexpr int kSlot = 2;

// Skin records start at list->sources rounded up to a 16-byte boundary; e.g. an address ending in
// 0x24 gives one ending in 0x30.
const uint8_t* SkinRecords(const ModelBaseTriangleList* list) {
  const auto at = reinterpret_cast<uintptr_t>(list->sources);
  return reinterpret_cast<const uint8_t*>((at + 15) & ~static_cast<uintptr_t>(15));
}

// memcpy reads avoid unaligned or type-punned loads from raw mesh and skin bytes.
float ReadFloat(const uint8_t* at) {
  float value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
int32_t ReadInt(const uint8_t* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
void WriteFloats(uint8_t* at, const float* values, int count) {
  std::memcpy(at, values, sizeof(float) * static_cast<size_t>(count));
}
// Input is 0xAARRGGBB and the bytes go out as R, G, B, A; e.g. 0x80FF2010 writes FF 20 10 80.
void WriteColor(uint8_t* at, uint32_t argb) {
  at[0] = static_cast<uint8_t>(argb >> 16);
  at[1] = static_cast<uint8_t>(argb >> 8);
  at[2] = static_cast<uint8_t>(argb);
  at[3] = static_cast<uint8_t>(argb >> 24);
}

// The mesh vertex behind list vertex k and its normal-array entry.
struct MeshVertex {
  const uint8_t* vertex;
  const float* normals;  // normal, tangent, binormal
  int texCoordSets;
};
// Mesh vertices are vertexStride bytes apart; the int at byte 4 of a vertex indexes the frame's
// normal array, whose entries are 9 floats each, so index 2 points at float 18.
MeshVertex MeshVertexOf(const ModelBaseTriangleList* list, int k) {
  const ModelBaseMesh* mesh = list->mesh;
  const uint8_t* vertex = static_cast<const uint8_t*>(mesh->vertices) +
                          static_cast<size_t>(list->vertexIndices[k]) * mesh->vertexStride;
  const float* normals = mesh->frame->normals + static_cast<size_t>(ReadInt(vertex + 4)) * 9;
  return {vertex, normals, mesh->texCoordCount};
}

// Gathers the mesh vertex's colours (ints at bytes 8 and 12) and up to two coordinate pairs (bytes
// 20 and 28), then writes one vertex. Tangent and binormal are added only when the list's material
// has a normal map, the same test placement used to pick the record, so the written size matches
// the record's stride.
void WriteFromMesh(uint8_t** cursor, const ModelBaseTriangleList* list, int k,
                   const float* position, const uint8_t* indices0, const float* weights0,
                   const uint8_t* indices1, const float* weights1) {
  const MeshVertex source = MeshVertexOf(list, k);
  const uint32_t diffuse = static_cast<uint32_t>(ReadInt(source.vertex + 8));
  const uint32_t specular = static_cast<uint32_t>(ReadInt(source.vertex + 12));
  float uv0[2];
  float uv1[2];
  const float* first = nullptr;
  const float* second = nullptr;
  // With no coordinate sets both pointers stay null and WriteVertex writes (0, 0) for both; with
  // one set the second repeats the first.
  if (source.texCoordSets >= 1) {
    uv0[0] = ReadFloat(source.vertex + 20);
    uv0[1] = ReadFloat(source.vertex + 24);
    first = uv0;
  }
  if (source.texCoordSets >= 2) {
    uv1[0] = ReadFloat(source.vertex + 28);
    uv1[1] = ReadFloat(source.vertex + 32);
    second = uv1;
  }
  const bool normalMap = MDL_D3D11_ListHasNormalMap(list) != 0;
  MDL_D3D11_WriteVertex(cursor, position, source.normals, &diffuse, &specular, first, second,
                        normalMap ? source.normals + 3 : nullptr,
                        normalMap ? source.normals + 6 : nullptr, indices0, weights0, indices1,
                        weights1);
}

// Kind of the records a list goes into; -1: the list is not placed.
int PlacementKind(const ModelBase* base, const ModelBaseTriangleList* list) {
  // A pack-drawn base puts rigid lists into the four-bone kind 1, because each packed copy needs a
  // blend index to select its own matrix; free-bone lists (type 3) use the rigid kind 0.
  switch (list->vertexType) {
    case 0: return base->packDraw != 0 ? 1 : 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: return -1;
  }
}

// Returns a reference into the base's kSlot entry, so assigning through it updates the base in
// place.
Record*& First(ModelBase* base, int kind, int normalMap) {
  return reinterpret_cast<Record*&>(base->bufferFirst[kind][normalMap][kSlot]);
}
Record*& Last(ModelBase* base, int kind, int normalMap) {
  return reinterpret_cast<Record*&>(base->bufferLast[kind][normalMap][kSlot]);
}

// Zero-filled, so counts start at 0 and next and previous at null; buffers is pointed at the
// record's own vertexBuffer field.
Record* NewRecord(int line) {
  auto* record = static_cast<Record*>(TrackedCalloc(sizeof(Record), kSource, line));
  if (record != nullptr) record->buffers = &record->vertexBuffer;
  return record;
}

// GPU buffers go through the async release with the given thread flag; staging blocks and the
// record itself are freed directly.
void FreeRecord(Record* record, int asyncThread) {
  TrackedFree(record->vertexData);
  TrackedFree(record->indexData);
  if (record->vertexBuffer != nullptr) D3D11Buffer_ReleaseAsync(record->vertexBuffer, asyncThread);
  if (record->indexBuffer != nullptr) D3D11Buffer_ReleaseAsync(record->indexBuffer, asyncThread);
  TrackedFree(record);
}

// Visits every record list of the base: kind, normal map, coordinate slot.
template <typename Visit>
void ForEachRecordList(Visit visit) {
  // 3 kinds × 2 normal-map states × 9 slots gives 54 chains.
  for (int kind = 0; kind < 3; ++kind) {
    for (int normalMap = 0; normalMap < 2; ++normalMap) {
      for (int slot = 0; slot < 9; ++slot) visit(kind, normalMap, slot);
    }
  }
}

// The lists placed in the record lose it.
void ForgetRecord(ModelBase* base, const Record* record) {
  // Linear over all lists of the base; run before a record is freed so no list keeps pointing at
  // it.
  for (int i = 0; i < base->triangleListCount; ++i) {
    if (base->triangleLists[i].bufferRecord == record) base->triangleLists[i].bufferRecord = nullptr;
  }
}

void ClearPlacements(ModelBase* base) {
  for (int i = 0; i < base->triangleListCount; ++i) {
    ModelBaseTriangleList& list = base->triangleLists[i];
    list.bufferRecord = nullptr;
    list.firstVertex = 0;
    list.firstIndex = 0;
    list.firstOutlineIndex = 0;
  }
}

// Frees every record of every list and forgets them.
void DropAllRecords(ModelBase* base, int asyncThread) {
  // Walks every slot, not only kSlot, so chains in any slot are emptied and the per-base record
  // count ends at 0.
  ForEachRecordList([&](int kind, int normalMap, int slot) {
    auto* record = static_cast<Record*>(base->bufferFirst[kind][normalMap][slot]);
    while (record != nullptr) {
      Record* next = record->next;
      FreeRecord(record, asyncThread);
      record = next;
    }
    base->bufferFirst[kind][normalMap][slot] = nullptr;
    base->bufferLast[kind][normalMap][slot] = nullptr;
    base->bufferCounts[kind][normalMap][slot] = 0;
  });
  base->bufferRecordCount = 0;
}

bool MakeBuffer(int bytes, UINT bind, ID3D11Buffer** buffer, int asyncThread) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = static_cast<UINT>(bytes);
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind;
  *buffer = nullptr;
  // Succeeds only with S_OK and a non-null buffer; *buffer is nulled first so a failed call leaves
  // no stale pointer.
  return D3D11Dev_CreateBufferAsync(&desc, nullptr, buffer, asyncThread) == S_OK &&
         *buffer != nullptr;
}

// Places every list; false when a record cannot be allocated.
bool PlaceLists(ModelBase* base) {
  // current is the record being filled per kind and normal map. It starts null on each call and a
  // new chain overwrites First and Last, which is why set-up drops all records before placing.
  Record* current[3][2] = {};
  for (int i = 0; i < base->triangleListCount; ++i) {
    ModelBaseTriangleList& list = base->triangleLists[i];
    const int kind = PlacementKind(base, &list);
    // Lists of an unknown vertex type, with too many vertices or with no copies keep the null
    // bufferRecord from ClearPlacements, so they are never filled or drawn.
    if (kind < 0) continue;
    // A pack-drawn base stores packCopies back-to-back copies of each list; e.g. 100 vertices and
    // 300 indices with 4 copies take 400 vertices and 1200 indices.
    const int copies = base->packDraw != 0 ? list.packCopies : 1;
    const int64_t vertices = static_cast<int64_t>(list.vertexCount) * copies;
    const int64_t indices =
        (static_cast<int64_t>(list.indexCount) + list.outlineIndexCount) * copies;
    // 16-bit indices relative to the list's first vertex reach no further.
    if (vertices > 65536 || copies <= 0) continue;
    const int normalMap = MDL_D3D11_ListHasNormalMap(&list);
    Record*& record = current[kind][normalMap];
    if (record == nullptr) {
      record = NewRecord(466);
      if (record == nullptr) return false;
      First(base, kind, normalMap) = record;
      Last(base, kind, normalMap) = record;
      base->bufferCounts[kind][normalMap][kSlot] += 1;
      base->bufferRecordCount += 1;
    }
    // A new record is chained when adding the list would reach either limit. A list is never
    // split, so one larger than the index limit still lands whole in the fresh record.
    if (record->indexCount + indices >= kModelD3D11RecordIndexLimit ||
        record->vertexCount + vertices >= kModelD3D11RecordVertexLimit) {
      Record* next = NewRecord(482);
      if (next == nullptr) return false;
      next->previous = record;
      record->next = next;
      Last(base, kind, normalMap) = next;
      base->bufferCounts[kind][normalMap][kSlot] += 1;
      base->bufferRecordCount += 1;
      record = next;
    }
    list.bufferRecord = record;
    list.firstVertex = record->vertexCount;
    list.firstIndex = record->indexCount;
    // Outline indices follow all copies of the main indices; e.g. firstIndex 600, 300 indices and
    // 4 copies put the outline at 1800.
    list.firstOutlineIndex = list.firstIndex + list.indexCount * copies;
    // firstVertex is later the draw's base vertex, so the list's 16-bit indices stay relative to
    // its own first vertex however full the record is.
    record->vertexCount += static_cast<int>(vertices);
    record->indexCount += static_cast<int>(indices);
  }
  return true;
}

// Drops the last record of every list when it holds no indices.
void DropEmptyLastRecords(ModelBase* base) {
  ForEachRecordList([&](int kind, int normalMap, int slot) {
    auto* last = static_cast<Record*>(base->bufferLast[kind][normalMap][slot]);
    // Only the tail of each chain is checked, and only one with zero indices is dropped.
    if (last == nullptr || last->indexCount != 0) return;
    base->bufferLast[kind][normalMap][slot] = last->previous;
    if (last->previous != nullptr) {
      last->previous->next = nullptr;
    } else {
      base->bufferFirst[kind][normalMap][slot] = nullptr;
    }
    // Lists placed in the record lose their link before it is freed.
    ForgetRecord(base, last);
    FreeRecord(last, 0);
    base->bufferCounts[kind][normalMap][slot] -= 1;
    base->bufferRecordCount -= 1;
  });
}

bool MakeRecordBuffers(Record* record, int normalMap, int kind, int asyncThread) {
  // Stride depends on kind and normal map; e.g. kind 1 with a normal map gives 84 + 24 = 108 bytes
  // per vertex.
  record->stride = MDL_D3D11_GetVertexSize(normalMap, kind);
  const size_t vertexBytes = static_cast<size_t>(record->vertexCount) * record->stride;
  // Buffers are default-usage and get their contents later through UpdateSubresource from the
  // zeroed staging blocks. On failure whatever was already made stays on the record for the
  // caller's DropAllRecords to free.
  if (!MakeBuffer(static_cast<int>(vertexBytes), D3D11_BIND_VERTEX_BUFFER, &record->vertexBuffer,
                  asyncThread)) {
    return false;
  }
  record->vertexData = TrackedCalloc(vertexBytes, kSource, 569);
  if (record->vertexData == nullptr) return false;
  // Indices are 16-bit, 2 bytes each.
  const size_t indexBytes = static_cast<size_t>(record->indexCount) * 2;
  if (!MakeBuffer(static_cast<int>(indexBytes), D3D11_BIND_INDEX_BUFFER, &record->indexBuffer,
                  asyncThread)) {
    return false;
  }
  record->indexData = TrackedCalloc(indexBytes, kSource, 584);
  return record->indexData != nullptr;
}

bool CreateRecordBuffers(ModelBase* base, int asyncThread) {
  bool made = true;
  // Once one record fails, made stays false and the loop condition skips every remaining record.
  ForEachRecordList([&](int kind, int normalMap, int slot) {
    for (auto* record = static_cast<Record*>(base->bufferFirst[kind][normalMap][slot]);
         made && record != nullptr; record = record->next) {
      made = MakeRecordBuffers(record, normalMap, kind, asyncThread);
    }
  });
  return made;
}

// Copies of a block of 16-bit indices, copy c raised by c x vertex count.
void WriteIndices(uint16_t* to, const uint16_t* from, int count, int copies, int vertexCount) {
  for (int c = 0; c < copies; ++c) {
    const auto offset = static_cast<uint16_t>(c * vertexCount);
    for (int i = 0; i < count; ++i) *to++ = static_cast<uint16_t>(from[i] + offset);
  }
}

// The cursor starts at the list's firstVertex in the record's staging block and moves one stride
// per written vertex; each branch writes at most vertexCount × copies vertices, the region
// PlaceLists reserved.
void FillList(const ModelBase* base, ModelBaseTriangleList* list) {
  auto* record = static_cast<Record*>(list->bufferRecord);
  uint8_t* cursor = static_cast<uint8_t*>(record->vertexData) +
                    static_cast<size_t>(list->firstVertex) * record->stride;
  const bool pack = base->packDraw != 0;
  const int copies = pack ? list->packCopies : 1;
  const uint8_t* skin = SkinRecords(list);
  switch (list->vertexType) {
    case 0:
      // Unpacked rigid lists carry no blend fields.
      if (!pack) {
        for (int k = 0; k < list->vertexCount; ++k) {
          MDL_D3D11_WriteRigidListVertex(&cursor, list, k, MDL_D3D11_SkinRecordPosition(list, k));
        }
        break;
      }
      // Copy c gets blend index c with weight 1, so it follows local-world entry c, which the pack
      // draw fills with that copy's matrix.
      for (int c = 0; c < copies; ++c) {
        const uint8_t indices[4] = {static_cast<uint8_t>(c), 0, 0, 0};
        const float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < list->vertexCount; ++k) {
          WriteFromMesh(&cursor, list, k, MDL_D3D11_SkinRecordPosition(list, k), indices, weights,
                        nullptr, nullptr);
        }
      }
      break;
    case 1:
    case 2: {
      const bool eight = list->vertexType == 2;
      // Skin records are 48 bytes for four bones and 64 for eight: weights at bytes 0 and 16,
      // first index group at byte 44, second at 60.
      const int recordSize = eight ? 64 : 48;
      for (int c = 0; c < copies; ++c) {
        // Copy c's bone indices are raised by c × boneCount, matching the pack draw, which writes
        // boneCount entries per copy; e.g. 10 bones put copy 2 on entries 20 to 29. The sum is
        // kept in 8 bits.
        const auto raise = static_cast<uint8_t>(c * list->boneCount);
        for (int k = 0; k < list->vertexCount; ++k) {
          const uint8_t* at = skin + static_cast<size_t>(k) * recordSize;
          uint8_t indices0[4];
          uint8_t indices1[4];
          float weights0[4];
          float weights1[4];
          for (int j = 0; j < 4; ++j) {
            indices0[j] = static_cast<uint8_t>(at[44 + j] + raise);
            weights0[j] = ReadFloat(at + 4 * j);
            indices1[j] = eight ? static_cast<uint8_t>(at[60 + j] + raise) : 0;
            weights1[j] = eight ? ReadFloat(at + 16 + 4 * j) : 0.0f;
          }
          WriteFromMesh(&cursor, list, k, MDL_D3D11_SkinRecordPosition(list, k), indices0,
                        weights0, eight ? indices1 : nullptr, eight ? weights1 : nullptr);
        }
      }
      break;
    }
    case 3:
      // Free-bone lists of a pack-drawn base keep their vertices as allocated.
      if (pack) break;
      for (int k = 0; k < list->vertexCount; ++k) {
        MDL_D3D11_WriteRigidListVertex(&cursor, list, k, MDL_D3D11_SkinRecordPosition(list, k));
      }
      break;
    default:
      break;
  }
  // Indices are written for every placed list, including a pack-drawn free-bone list whose
  // vertices were left zeroed.
  auto* indexData = static_cast<uint16_t*>(record->indexData);
  WriteIndices(indexData + list->firstIndex, list->indices, list->indexCount, copies,
               list->vertexCount);
  if (list->outlineIndexCount != 0) {
    WriteIndices(indexData + list->firstOutlineIndex, list->outlineIndices,
                 list->outlineIndexCount, copies, list->vertexCount);
  }
}

// Uploads every record; one missing a buffer is dropped with its lists.
void UploadRecords(ModelBase* base, int asyncThread) {
  ForEachRecordList([&](int kind, int normalMap, int slot) {
    auto* record = static_cast<Record*>(base->bufferFirst[kind][normalMap][slot]);
    while (record != nullptr) {
      Record* next = record->next;
      // The record is unlinked, with the chain's head or tail repaired, before it is freed; its
      // lists lose their placement.
      if (record->vertexBuffer == nullptr || record->indexBuffer == nullptr) {
        if (record->previous != nullptr) {
          record->previous->next = next;
        } else {
          base->bufferFirst[kind][normalMap][slot] = next;
        }
        if (next != nullptr) {
          next->previous = record->previous;
        } else {
          base->bufferLast[kind][normalMap][slot] = record->previous;
        }
        ForgetRecord(base, record);
        FreeRecord(record, asyncThread);
        base->bufferCounts[kind][normalMap][slot] -= 1;
        base->bufferRecordCount -= 1;
      } else {
        // Box widths are in bytes: stride × vertexCount for vertices, 2 × indexCount for indices;
        // e.g. 400 vertices of 84 bytes give 33600.
        D3D11_BOX box{0, 0, 0, static_cast<UINT>(record->stride * record->vertexCount), 1, 1};
        D3D11Ctx_UpdateSubresourceAsync(record->vertexBuffer, 0, &box, record->vertexData, 0,
                                        0, asyncThread);
        box.right = static_cast<UINT>(record->indexCount * 2);
        D3D11Ctx_UpdateSubresourceAsync(record->indexBuffer, 0, &box, record->indexData, 0, 0,
                                        asyncThread);
      }
      record = next;
    }
  });
}

// After upload only the staging blocks go; records and their GPU buffers stay.
void FreeRecordData(ModelBase* base) {
  ForEachRecordList([&](int kind, int normalMap, int slot) {
    for (auto* record = static_cast<Record*>(base->bufferFirst[kind][normalMap][slot]);
         record != nullptr; record = record->next) {
      TrackedFree(record->vertexData);
      TrackedFree(record->indexData);
      record->vertexData = nullptr;
      record->indexData = nullptr;
    }
  });
}

// The handle's record without waiting for its load; null for anything else.
template <typename T>
T* LookupNoWait(int handle, int type) {
  // Negative handles and handles of another type give null.
  if (handle < 0 || (handle & HandleTypeBits) >> HandleTypeShift != type) return nullptr;
  return reinterpret_cast<T*>(LookupHandleData(handle));
}

// Calls visit with every live Model of the base that has no load pending,
// in the order of the Model handle table.
template <typename Visit>
void ForEachReadyModel(const ModelBase* base, Visit visit) {
  ForEachHandleSlot<const Model>(HandleTypeModel, [&](const Model* model) {
    if (model->base == base && MDL_LoadPending(&model->header) == 0) visit(model->header.handle);
  });
}

}  // namespace

// Rigid 64 is position 12 + normal 12 + two colours 8 + two 16-byte coordinates 32. Each blend
// group adds 20 (4 index bytes and 4 weights), giving 84 and 104, and a normal map adds tangent
// and binormal, 24.
int MDL_D3D11_GetVertexSize(int normalMap, int kind) {
  const int extra = normalMap != 0 ? 24 : 0;
  switch (kind) {
    case 1: return 84 + extra;
    case 2: return 104 + extra;
    default: return 64 + extra;
  }
}

void MDL_D3D11_WriteVertex(uint8_t** cursor, const float* position, const float* normal,
                           const uint32_t* diffuse, const uint32_t* specular,
                           const float* texCoord0, const float* texCoord1, const float* tangent,
                           const float* binormal, const uint8_t* blendIndices0,
                           const float* blendWeights0, const uint8_t* blendIndices1,
                           const float* blendWeights1) {
  uint8_t* at = *cursor;
  WriteFloats(at + Layout::kPosition, position, 3);
  WriteFloats(at + Layout::kNormal, normal, 3);
  WriteColor(at + Layout::kDiffuse, *diffuse);
  WriteColor(at + Layout::kSpecular, *specular);
  const float zero[2] = {0.0f, 0.0f};
  const float* first = texCoord0 != nullptr ? texCoord0 : zero;
  const float* second = texCoord1 != nullptr ? texCoord1 : first;
  // Coordinates are padded to four floats with 1.0 in z and w.
  const float coord0[4] = {first[0], first[1], 1.0f, 1.0f};
  const float coord1[4] = {second[0], second[1], 1.0f, 1.0f};
  WriteFloats(at + Layout::kTexCoord0, coord0, 4);
  WriteFloats(at + Layout::kTexCoord1, coord1, 4);
  // Optional fields pack after coordinate 1 at byte 64 in the order tangent, binormal, blend
  // groups, and the cursor moves by the bytes written; e.g. a four-bone vertex with a normal map
  // ends at 64 + 24 + 20 = 108.
  int next = Layout::kTexCoord1 + 16;
  if (tangent != nullptr) {
    WriteFloats(at + next, tangent, 3);
    next += 12;
  }
  if (binormal != nullptr) {
    WriteFloats(at + next, binormal, 3);
    next += 12;
  }
  const uint8_t* indexGroups[2] = {blendIndices0, blendIndices1};
  const float* weightGroups[2] = {blendWeights0, blendWeights1};
  for (int group = 0; group < 2; ++group) {
    if (indexGroups[group] == nullptr || weightGroups[group] == nullptr) continue;
    // Times 3 because each local-world entry is three 4-float rows (12 floats).
    for (int j = 0; j < 4; ++j) at[next + j] = static_cast<uint8_t>(indexGroups[group][j] * 3);
    WriteFloats(at + next + 4, weightGroups[group], 4);
    next += 20;
  }
  *cursor = at + next;
}

// Type 0 records are 32 bytes with the position first; type 1 has it at byte 16 of 48, type 2 at
// byte 48 of 64; other types step by the list's skinVertexStride with the position first.
const float* MDL_D3D11_SkinRecordPosition(const ModelBaseTriangleList* list, int k) {
  const uint8_t* skin = SkinRecords(list);
  switch (list->vertexType) {
    case 0: return reinterpret_cast<const float*>(skin + static_cast<size_t>(k) * 32);
    case 1: return reinterpret_cast<const float*>(skin + static_cast<size_t>(k) * 48 + 16);
    case 2: return reinterpret_cast<const float*>(skin + static_cast<size_t>(k) * 64 + 48);
    default:
      return reinterpret_cast<const float*>(skin +
                                            static_cast<size_t>(k) * list->skinVertexStride);
  }
}

int MDL_D3D11_ListHasNormalMap(const ModelBaseTriangleList* list) {
  return list->mesh->material->normalMapLayers != 0 ? 1 : 0;
}

void MDL_D3D11_WriteRigidListVertex(uint8_t** cursor, const ModelBaseTriangleList* list, int k,
                                    const float* position) {
  WriteFromMesh(cursor, list, k, position, nullptr, nullptr, nullptr, nullptr);
}

// Unlike FillList, the stored indices are passed as they are, without any per-copy raise.
void MDL_D3D11_WriteSkinnedListVertex(uint8_t** cursor, const ModelBaseTriangleList* list, int k,
                                      const float* position) {
  const bool eight = list->vertexType == 2;
  const uint8_t* at = SkinRecords(list) + static_cast<size_t>(k) * (eight ? 64 : 48);
  float weights0[4];
  float weights1[4];
  for (int j = 0; j < 4; ++j) {
    weights0[j] = ReadFloat(at + 4 * j);
    weights1[j] = eight ? ReadFloat(at + 16 + 4 * j) : 0.0f;
  }
  WriteFromMesh(cursor, list, k, position, at + 44, weights0, eight ? at + 60 : nullptr,
                eight ? weights1 : nullptr);
}

// Returns 0 at once when already set up. Any failure in placement or buffer creation drops every
// record and placement and returns -1 with buffersSetUp still 0, so a later call starts over.
int MDL_D3D11_SetupModelBaseVertexBuffers(int modelBase, int keep, int asyncThread) {
  ModelBase* base = MDL_LookupModelBase(modelBase);
  if (base == nullptr) return -1;
  if (base->buffersSetUp != 0) return 0;
  base->lastSetupKeep = keep;
  DropAllRecords(base, asyncThread);
  ClearPlacements(base);
  if (!PlaceLists(base)) {
    DropAllRecords(base, asyncThread);
    ClearPlacements(base);
    return -1;
  }
  DropEmptyLastRecords(base);
  if (!CreateRecordBuffers(base, asyncThread)) {
    DropAllRecords(base, asyncThread);
    ClearPlacements(base);
    return -1;
  }
  for (int i = 0; i < base->triangleListCount; ++i) {
    ModelBaseTriangleList& list = base->triangleLists[i];
    const auto* record = static_cast<Record*>(list.bufferRecord);
    // Lists left without a record, or in one missing a buffer, are not filled.
    if (record == nullptr || record->vertexBuffer == nullptr || record->indexBuffer == nullptr) {
      continue;
    }
    FillList(base, &list);
  }
  UploadRecords(base, asyncThread);
  FreeRecordData(base);
  base->buffersSetUp = 1;
  // Each ready model of the base then gets its shape storage through the dispatcher.
  ForEachReadyModel(base, [asyncThread](int model) {
    MDL_SetupModelVertexBuffers(model, asyncThread);
  });
  return 0;
}

int MDL_D3D11_SetupModelVertexBuffers(int handle, int asyncThread) {
  if (ModelLayer.started == 0) return -1;
  // With asyncThread nonzero the model is looked up without waiting for its load.
  Model* model = asyncThread == 0 ? MDL_LookupModel(handle)
                                  : LookupNoWait<Model>(handle, HandleTypeModel);
  if (model == nullptr) return -1;
  ModelBase* base = model->base;
  // Pack-drawn lists hold many copies a buffer of one copy cannot stand in
  // for: such bases draw their shape meshes from the shared buffers.
  if (base->packDraw != 0) return 0;
  // Only shape meshes in frames with shapes get per-model storage: free-bone lists a CPU position
  // array of 12 bytes per vertex, other lists their own vertex buffer of vertexCount × the
  // record's stride. Existing storage is kept, so a repeat call makes nothing new.
  for (int f = 0; f < base->frameCount; ++f) {
    const ModelBaseFrame& frame = base->frames[f];
    if (frame.shapeCount == 0) continue;
    for (int m = 0; m < frame.meshCount; ++m) {
      const ModelBaseMesh& mesh = frame.firstMesh[m];
      if (mesh.hasShapes == 0) continue;
      for (int l = 0; l < mesh.triangleListCount; ++l) {
        const ModelBaseTriangleList& list = mesh.firstTriangleList[l];
        // The model's list slots are indexed like the base's triangleLists array.
        ModelTriangleList& slot = model->triangleLists[&list - base->triangleLists];
        if (list.vertexType == 3) {
          if (slot.shapePositions != nullptr) continue;
          slot.shapePositions = static_cast<float*>(
              TrackedCalloc(static_cast<size_t>(list.vertexCount) * 12, kSource, 1201));
          if (slot.shapePositions == nullptr) return -1;
        } else {
          const auto* record = static_cast<const Record*>(list.bufferRecord);
          if (slot.vertexBuffer != nullptr || record == nullptr) continue;
          ID3D11Buffer* buffer = nullptr;
          if (!MakeBuffer(list.vertexCount * record->stride, D3D11_BIND_VERTEX_BUFFER, &buffer,
                          asyncThread)) {
            return -1;
          }
          slot.vertexBuffer = buffer;
        }
        // Reached only when storage was just made, so the change flags are raised only then.
        model->shapesChanged = 1;
        slot.frame->shapeChanged = 1;
      }
    }
  }
  return 0;
}

int MDL_D3D11_ReleaseModelBaseVertexBuffers(int modelBase) {
  ModelBase* base = MDL_LookupModelBase(modelBase);
  if (base == nullptr) return -1;
  if (base->buffersSetUp == 0) return 0;
  // Records go on the calling thread (async flag 0), then every ready model loses its per-model
  // storage.
  DropAllRecords(base, 0);
  ClearPlacements(base);
  base->buffersSetUp = 0;
  ForEachReadyModel(base, [](int model) { MDL_ReleaseModelVertexBuffers(model); });
  return 0;
}

int MDL_D3D11_ReleaseModelVertexBuffers(int handle) {
  // Each slot's positions and buffer are nulled after freeing, so a second call finds nothing to
  // free.
  Model* model = LookupNoWait<Model>(handle, HandleTypeModel);
  if (model == nullptr) return -1;
  for (int i = 0; i < model->base->triangleListCount; ++i) {
    ModelTriangleList& slot = model->triangleLists[i];
    TrackedFree(slot.shapePositions);
    slot.shapePositions = nullptr;
    D3D11Buffer_ReleaseCounted(static_cast<ID3D11Buffer*>(slot.vertexBuffer));
    slot.vertexBuffer = nullptr;
  }
  return 0;
}

int MDL_D3D11_ReleaseTriangleListBuffers(ModelBaseTriangleList* list) {
  // Only the CPU skinned copy belongs to the list here; the GPU buffers belong to records.
  TrackedFree(list->skinnedCopy);
  list->skinnedCopy = nullptr;
  return 0;
}

int MDL_D3D11_ReserveWorkBuffer(int bytes) {
  ModelD3D11WorkBufferState& work = ModelD3D11WorkBuffer;
  // Grows only, so a smaller request keeps the current block. The old block is freed before the
  // new allocation, so after a failure nothing is held and size is 0.
  if (work.size >= bytes) return 0;
  TrackedFree(work.block);
  work.block = nullptr;
  work.size = 0;
  // bytes plus 16399 rounded down to a multiple of 16 leaves about 16 KiB of headroom; e.g. 1000
  // gives 17392.
  const int size = static_cast<int>((static_cast<int64_t>(bytes) + 16399) / 16 * 16);
  work.block = TrackedAlloc(static_cast<size_t>(size), kSource, 87);
  if (work.block == nullptr) {
    LogFormatUtf16(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )\n", size);
    return -1;
  }
  work.size = size;
  return 0;
}

int MDL_D3D11_TerminateBackend() {
  TrackedFree(ModelD3D11WorkBuffer.block);
  ModelD3D11WorkBuffer.block = nullptr;
  ModelD3D11WorkBuffer.size = 0;
  return 0;
}
