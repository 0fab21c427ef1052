// Small geometry for models from the model builder: mesh vertices with
// distinct colours and coordinates, frame normal entries, and triangle lists
// with source records and indices. Shared by the backends' model tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "Memory.h"
#include "Model/ModelRecords.h"

namespace model_geometry {

constexpr int kMeshVertexStride = 36;

// Mesh vertex v: position index v, normal index v, diffuse 0x80102030 + v,
// specular 0xFF405060, coordinates (v / 4, 0.5) and (0.75, v).
inline uint32_t MeshDiffuse(int v) { return 0x80102030u + static_cast<uint32_t>(v); }
constexpr uint32_t kMeshSpecular = 0xFF405060u;

// Gives the mesh `count` vertices with texSets coordinate sets, and its
// frame normal entries: normal (v, 0, 1), tangent (1, 0, v), binormal (0, 1, v).
inline void GiveMeshVertices(ModelBaseMesh* mesh, int count, int texSets) {
  if (mesh->verticesOwned != 0) TrackedFree(mesh->vertices);
  auto* bytes = static_cast<uint8_t*>(
      TrackedCalloc(static_cast<size_t>(count) * kMeshVertexStride, __FILE__, __LINE__));
  for (int v = 0; v < count; ++v) {
    uint8_t* at = bytes + v * kMeshVertexStride;
    const int32_t ints[2] = {v, v};
    const uint32_t colors[2] = {MeshDiffuse(v), kMeshSpecular};
    const float coords[4] = {0.25f * static_cast<float>(v), 0.5f, 0.75f, static_cast<float>(v)};
    std::memcpy(at, ints, 8);
    std::memcpy(at + 8, colors, 8);
    std::memcpy(at + 20, coords, 16);
  }
  mesh->vertices = bytes;
  mesh->verticesOwned = 1;
  mesh->vertexCount = count;
  mesh->vertexStride = kMeshVertexStride;
  mesh->texCoordCount = texSets;
  ModelBaseFrame* frame = mesh->frame;
  if (frame->normalsOwned != 0) TrackedFree(frame->normals);
  auto* normals = static_cast<float*>(
      TrackedCalloc(sizeof(float) * 9 * static_cast<size_t>(count), __FILE__, __LINE__));
  for (int v = 0; v < count; ++v) {
    const float entry[9] = {static_cast<float>(v), 0, 1, 1, 0, static_cast<float>(v),
                            0, 1, static_cast<float>(v)};
    std::memcpy(normals + 9 * v, entry, sizeof entry);
  }
  frame->normals = normals;
  frame->normalsOwned = 1;
}

// Keeps the index arrays that lists point into for as long as it lives.
class ListGiver {
 public:
  // Gives the list `count` vertices (list vertex k is mesh vertex
  // k % meshVertices) with zeroed source records of `recordSize` bytes, and
  // its indices. Answers the source records (16-byte aligned).
  uint8_t* Give(ModelBaseTriangleList* list, int type, int count, int recordSize,
                std::vector<uint16_t> indices, std::vector<uint16_t> outline = {}) {
    if (list->vertexIndicesOwned != 0) TrackedFree(list->vertexIndices);
    if (list->sourcesOwned != 0) TrackedFree(list->sources);
    auto* vertexIndices = static_cast<int*>(
        TrackedCalloc(sizeof(int) * static_cast<size_t>(count), __FILE__, __LINE__));
    const int meshVertices = list->mesh->vertexCount > 0 ? list->mesh->vertexCount : 1;
    for (int k = 0; k < count; ++k) vertexIndices[k] = k % meshVertices;
    list->vertexIndices = vertexIndices;
    list->vertexIndicesOwned = 1;
    list->sources =
        TrackedCalloc(static_cast<size_t>(count) * recordSize + 16, __FILE__, __LINE__);
    list->sourcesOwned = 1;
    list->vertexType = static_cast<uint16_t>(type);
    list->skinVertexStride = static_cast<uint16_t>(recordSize);
    list->vertexCount = count;
    store_.push_back(std::move(indices));
    list->indices = store_.back().data();
    list->indexCount = static_cast<uint16_t>(store_.back().size());
    store_.push_back(std::move(outline));
    list->outlineIndices = store_.back().data();
    list->outlineIndexCount = static_cast<uint16_t>(store_.back().size());
    const auto at = reinterpret_cast<uintptr_t>(list->sources);
    return reinterpret_cast<uint8_t*>((at + 15) & ~static_cast<uintptr_t>(15));
  }

 private:
  std::deque<std::vector<uint16_t>> store_;
};

// Gives the frame a texture matrix of its own: u halved and moved by a
// quarter, v tripled.
inline void GiveFrameTextureMatrix(ModelFrame* frame) {
  const float own[4][4] = {{0.5f, 0.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                           {0.25f, 0.0f, 0.0f, 1.0f}};
  std::memcpy(frame->textureTransform, own, sizeof own);
}

}  // namespace model_geometry
