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
#include "tests/support/ModelGeometry.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "tests/library/Direct3D11/D3D11StartedFixture.h"

namespace model_d3d11_test {

using model_geometry::kMeshSpecular;
using model_geometry::kMeshVertexStride;
using model_geometry::MeshDiffuse;

class ModelD3D11Test : public D3D11StartedTest {
 protected:
  void SetUp() override {
    D3D11StartedTest::SetUp();
    if (HasFatalFailure()) return;
    // Resetting the layer record before MDL_StartUp means each test starts the model layer from
    // default state, not from what an earlier test left behind.
    ModelLayer = ModelLayerState{};
    ASSERT_EQ(MDL_StartUp(), 0);
    ASSERT_EQ(ModelLayer.started, 1);
    platform::TakeD3D11Draws();
  }

  void TearDown() override {
    // Shutdown runs before the device fixture's teardown, so the model layer lets go of its device
    // objects while the device still exists.
    MDL_ShutDown();
    ModelLayer = ModelLayerState{};
    D3D11StartedTest::TearDown();
  }

  static void GiveMeshVertices(ModelBaseMesh* mesh, int count, int texSets) {
    model_geometry::GiveMeshVertices(mesh, count, texSets);
  }

  uint8_t* GiveList(ModelBaseTriangleList* list, int type, int count, int recordSize,
                    std::vector<uint16_t> indices, std::vector<uint16_t> outline = {}) {
    // The index vectors are moved into lists_, which keeps the storage the list points at for as
    // long as the fixture lives.
    return lists_.Give(list, type, count, recordSize, std::move(indices), std::move(outline));
  }

  // The bytes of a device buffer, through a staging copy.
  static std::vector<uint8_t> ReadBuffer(platform::ID3D11Buffer* buffer) {
    // The description is copied so the staging buffer gets the same ByteWidth; staging usage, no
    // bind flags and CPU read access make it mappable, which a default-usage buffer is not under
    // Direct3D 11.
    platform::D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    desc.Usage = platform::D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = platform::D3D11_CPU_ACCESS_READ;
    platform::ID3D11Buffer* staging = nullptr;
    // A buffer that cannot be copied yields an empty vector, and so does a failed map below; tests
    // then read zeros through At.
    if (D3D11Dev_CreateBuffer(&desc, nullptr, &staging) != platform::S_OK) return {};
    D3D11Ctx_CopyResource(staging, buffer);
    platform::D3D11_MAPPED_SUBRESOURCE mapped{};
    std::vector<uint8_t> bytes;
    if (D3D11Ctx_Map(staging, 0, platform::D3D11_MAP_READ, 0, &mapped) == platform::S_OK) {
      const auto* data = static_cast<const uint8_t*>(mapped.pData);
      bytes.assign(data, data + desc.ByteWidth);
      D3D11Ctx_UnmapAsync(staging, 0, 0);
    }
    // The staging buffer is released whether or not the map succeeded.
    D3D11Buffer_ReleaseCounted(staging);
    return bytes;
  }

  template <typename T>
  static T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value{};
    // The bytes are copied with memcpy, so the offset need not be aligned for T; an offset that
    // runs past the end yields a value-initialized T, e.g. a float at offset 6 of 8 bytes reads 0.
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
  }

  model_geometry::ListGiver lists_;
};

}  // namespace model_d3d11_test
