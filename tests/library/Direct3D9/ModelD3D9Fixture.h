// Models on the Direct3D 9 backend under test: the backend started on the
// stand-in under a chosen profile, the model layer started, bases from the
// model builder given small geometry, device buffers read back, and a hook
// that fills the model shader tables with test blobs so that the
// programmable paths can run (the program itself has no model shader code).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Direct3D9/D3D9Shader.h"
#include "Model/ModelD3D9Buffers.h"
#include "Model/ModelHooks.h"
#include "Model/ModelRecords.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderFunctors.h"
#include "tests/fixtures/ModelBuilder.h"
#include "tests/library/Direct3D9/D3D9BackendFixture.h"
#include "tests/support/ModelGeometry.h"

namespace model_d3d9_test {

using model_geometry::kMeshSpecular;
using model_geometry::MeshDiffuse;

constexpr int kWhite = 7001;
constexpr int kBlack = 7002;
constexpr int kToon = 7003;
constexpr int kGradation = 7004;
constexpr uint16_t kTestVertexSlot = 190;
constexpr uint16_t kTestPixelSlot = 191;

class ModelD3D9Test : public d3d9_test::D3D9BackendTest {
 protected:
  void Start(bool shaders) {
    StartBackend(shaders);
    if (HasFatalFailure()) return;
    GraphicsBackendKind = 1;
    GraphicsSystem.deviceReady = 1;
    ModelLayer = ModelLayerState{};
    ASSERT_EQ(MDL_StartUp(), 0);
    ASSERT_EQ(ModelLayer.started, 1);
    // Stand-in substitute graphs: making real ones needs the whole front end.
    ModelLayer.whiteGraph = kWhite;
    ModelLayer.blackGraph = kBlack;
    ModelLayer.toonTexture = kToon;
    ModelLayer.gradationTexture = kGradation;
    platform::TakeD3DCallLog();
  }

  void TearDown() override {
    ModelLayer.whiteGraph = ModelLayer.blackGraph = -1;
    ModelLayer.toonTexture = ModelLayer.gradationTexture = -1;
    MDL_ShutDown();
    ModelLayer = ModelLayerState{};
    SetModelShaderCode(nullptr, nullptr);
    platform::ClearTestShaderFunctors();
    platform::ClearD3DFaults();
    GraphicsBackendKind = 0;
    d3d9_test::D3D9BackendTest::TearDown();
  }

  // Gives every model shader slot a test blob: a vertex shader passing the
  // position through and a pixel shader answering white.
  void FillModelShaderTables() {
    using namespace platform;
    ShaderFunctor vertex;
    vertex.vertex = [](const ShaderBindings&, const Vec4* in, RasterVertex* out) {
      out->position = {in[0][0], in[0][1], in[0][2], 1.0f};
    };
    ShaderFunctor pixel;
    pixel.pixel = [](const ShaderBindings&, const PixelContext&, std::array<Vec4, 8>* out) {
      (*out)[0] = {1.0f, 1.0f, 1.0f, 1.0f};
      return true;
    };
    RegisterTestShaderFunctor(kTestVertexSlot, vertex);
    RegisterTestShaderFunctor(kTestPixelSlot, pixel);
    ShaderBlob blob;
    blob.api = 9;
    blob.family = BlobFamily::Test;
    blob.slot = kTestVertexSlot;
    blob.signature = {{"POSITION", 0, 4}};
    const void* vertexCode = Keep(EncodeShaderBlob(blob));
    blob.stage = BlobStage::Pixel;
    blob.slot = kTestPixelSlot;
    blob.signature.clear();
    const void* pixelCode = Keep(EncodeShaderBlob(blob));
    SetModelShaderCode(vertexCode, pixelCode);
  }

  // Every vertex slot gets `vertexCode`, every pixel slot `pixelCode`.
  static void SetModelShaderCode(const void* vertexCode, const void* pixelCode) {
    D3D9ModelShaderTables& tables = D3D9ModelShaders;
    for (auto& slot : tables.lit) slot.code = vertexCode;
    for (auto& slot : tables.skinned) slot.code = vertexCode;
    for (auto& row : tables.skinnedFog) {
      for (auto& slot : row) slot.code = vertexCode;
    }
    for (auto& slot : tables.lightVertex) slot.code = vertexCode;
    for (auto& slot : tables.main) slot.code = pixelCode;
    for (auto& slot : tables.second) slot.code = pixelCode;
    tables.third.code = pixelCode;
    for (auto& slot : tables.special) slot.code = pixelCode;
    for (auto& row : tables.lightPixel) {
      for (auto& slot : row) slot.code = pixelCode;
    }
  }

  static void GiveMeshVertices(ModelBaseMesh* mesh, int count, int texSets) {
    model_geometry::GiveMeshVertices(mesh, count, texSets);
  }

  uint8_t* GiveList(ModelBaseTriangleList* list, int type, int count, int recordSize,
                    std::vector<uint16_t> indices, std::vector<uint16_t> outline = {}) {
    return lists_.Give(list, type, count, recordSize, std::move(indices), std::move(outline));
  }

  // The bytes of a device buffer, read through a lock.
  static std::vector<uint8_t> ReadBuffer(platform::IDirect3DResource9* buffer, size_t bytes) {
    void* data = nullptr;
    std::vector<uint8_t> out;
    if (D3D9Buffer_Lock(buffer, 0, 0, &data, platform::D3DLOCK_READONLY) != platform::D3D_OK) {
      return out;
    }
    out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    D3D9Buffer_Unlock(buffer);
    return out;
  }

  template <typename T>
  static T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
  }

  static ModelVertexBufferRecordD3D9* RecordOf(const ModelBaseTriangleList& list) {
    return static_cast<ModelVertexBufferRecordD3D9*>(list.bufferRecord);
  }

 private:
  const void* Keep(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t>& words = code_.emplace_back((bytes.size() + 3) / 4 + 1, 0u);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words.data();
  }

  model_geometry::ListGiver lists_;
  std::deque<std::vector<uint32_t>> code_;
};

}  // namespace model_d3d9_test
