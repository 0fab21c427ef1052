// Models on the Direct3D 11 backend under test: the front end started on the
// stand-in device, the model layer started, bases from the model builder
// given small geometry, and the device buffers read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Direct3D11/D3D11Device.h"
#include "Graphics/DrawState.h"
#include "Memory.h"
#include "Model/ModelHooks.h"
#include "Model/ModelRecords.h"
#include "tests/fixtures/ModelBuilder.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "tests/library/Direct3D11/D3D11StartedFixture.h"

namespace model_d3d11_test {

constexpr int kMeshVertexStride = 36;

// Mesh vertex v: position index v, normal index v, diffuse 0x80102030 + v,
// specular 0xFF405060, coordinates (v / 4, 0.5) and (0.75, v).
inline uint32_t MeshDiffuse(int v) { return 0x80102030u + static_cast<uint32_t>(v); }
constexpr uint32_t kMeshSpecular = 0xFF405060u;

class ModelD3D11Test : public D3D11StartedTest {
 protected:
  void SetUp() override {
    D3D11StartedTest::SetUp();
    if (HasFatalFailure()) return;
    ModelLayer = ModelLayerState{};
    ASSERT_EQ(MDL_StartUp(), 0);
    ASSERT_EQ(ModelLayer.started, 1);
    platform::TakeD3D11Draws();
  }

  void TearDown() override {
    MDL_ShutDown();
    ModelLayer = ModelLayerState{};
    D3D11StartedTest::TearDown();
  }

  // Gives the mesh `count` vertices with texSets coordinate sets, and its
  // frame normal entries: normal (v, 0, 1), tangent (1, 0, v), binormal (0, 1, v).
  static void GiveMeshVertices(ModelBaseMesh* mesh, int count, int texSets) {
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

  // Gives the list `count` vertices (list vertex k is mesh vertex
  // k % meshVertices) with zeroed skin records of `recordSize` bytes, and
  // its indices. Answers the skin records (16-byte aligned).
  uint8_t* GiveList(ModelBaseTriangleList* list, int type, int count, int recordSize,
                    std::vector<uint16_t> indices, std::vector<uint16_t> outline = {}) {
    if (list->vertexIndicesOwned != 0) TrackedFree(list->vertexIndices);
    if (list->sourcesOwned != 0) TrackedFree(list->sources);
    auto* vertexIndices = static_cast<int*>(
        TrackedCalloc(sizeof(int) * static_cast<size_t>(count), __FILE__, __LINE__));
    const int meshVertices = list->mesh->vertexCount > 0 ? list->mesh->vertexCount : 1;
    for (int k = 0; k < count; ++k) vertexIndices[k] = k % meshVertices;
    list->vertexIndices = vertexIndices;
    list->vertexIndicesOwned = 1;
    list->sources = TrackedCalloc(static_cast<size_t>(count) * recordSize + 16, __FILE__, __LINE__);
    list->sourcesOwned = 1;
    list->vertexType = static_cast<uint16_t>(type);
    list->skinVertexStride = static_cast<uint16_t>(recordSize);
    list->vertexCount = count;
    indexStore_.push_back(std::move(indices));
    list->indices = indexStore_.back().data();
    list->indexCount = static_cast<uint16_t>(indexStore_.back().size());
    indexStore_.push_back(std::move(outline));
    list->outlineIndices = indexStore_.back().data();
    list->outlineIndexCount = static_cast<uint16_t>(indexStore_.back().size());
    const auto at = reinterpret_cast<uintptr_t>(list->sources);
    return reinterpret_cast<uint8_t*>((at + 15) & ~static_cast<uintptr_t>(15));
  }

  // The bytes of a device buffer, through a staging copy.
  static std::vector<uint8_t> ReadBuffer(platform::ID3D11Buffer* buffer) {
    platform::D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    desc.Usage = platform::D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = platform::D3D11_CPU_ACCESS_READ;
    platform::ID3D11Buffer* staging = nullptr;
    if (D3D11Dev_CreateBuffer(&desc, nullptr, &staging) != platform::S_OK) return {};
    D3D11Ctx_CopyResource(staging, buffer);
    platform::D3D11_MAPPED_SUBRESOURCE mapped{};
    std::vector<uint8_t> bytes;
    if (D3D11Ctx_Map(staging, 0, platform::D3D11_MAP_READ, 0, &mapped) == platform::S_OK) {
      const auto* data = static_cast<const uint8_t*>(mapped.pData);
      bytes.assign(data, data + desc.ByteWidth);
      D3D11Ctx_UnmapAsync(staging, 0, 0);
    }
    D3D11Buffer_ReleaseCounted(staging);
    return bytes;
  }

  template <typename T>
  static T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
  }

  std::vector<std::vector<uint16_t>> indexStore_;
};

}  // namespace model_d3d11_test
