// The model layer started on the Direct3D 9 stand-in (fixed function), with
// the view frustum taking in everything; which meshes were drawn is read
// from the device's draws.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Model/ModelDraw.h"
#include "Model/ModelHooks.h"
#include "Model/ModelD3D9Buffers.h"
#include "Model/ModelRecords.h"
#include "Memory.h"
#include "platform/d3d9/D3D9.h"
#include "tests/doubles/CallLog.h"
#include "tests/fixtures/ModelBuilder.h"
#include "tests/library/Direct3D9/D3D9BackendFixture.h"
#include "tests/support/ModelGeometry.h"

// A vertex buffer that runs `released` when its last reference goes: it
// shows when the Direct3D 9 bodies release what a model or base holds.
class WatchedVertexBuffer final : public platform::IDirect3DVertexBuffer9 {
 public:
  explicit WatchedVertexBuffer(std::function<void()> released) : released_(std::move(released)) {}

  platform::HRESULT QueryInterface(const platform::IID&, void** object) override {
    if (object != nullptr) *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override { return ++references_; }
  platform::ULONG Release() override {
    const platform::ULONG left = --references_;
    if (left == 0) {
      if (released_) released_();
      delete this;
    }
    return left;
  }
  platform::HRESULT GetDevice(platform::IDirect3DDevice9** device) override {
    *device = nullptr;
    return platform::E_NOTIMPL;
  }
  platform::DWORD SetPriority(platform::DWORD) override { return 0; }
  platform::DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  platform::D3DRESOURCETYPE GetType() override { return 0; }
  platform::HRESULT Lock(platform::UINT, platform::UINT, void**, platform::DWORD) override {
    return platform::E_NOTIMPL;
  }
  platform::HRESULT Unlock() override { return platform::E_NOTIMPL; }
  platform::HRESULT GetDesc(platform::D3DVERTEXBUFFER_DESC*) override {
    return platform::E_NOTIMPL;
  }

 private:
  ~WatchedVertexBuffer() = default;
  std::function<void()> released_;
  platform::ULONG references_ = 1;
};

// The model's first list holds its own buffer, watched.
inline void WatchModelBuffers(Model* model, std::function<void()> released) {
  model->triangleLists[0].vertexBuffer = new WatchedVertexBuffer(std::move(released));
}

// The base holds one record of buffers, watched, as after a set-up.
inline void WatchBaseBuffers(ModelBase* base, std::function<void()> released) {
  auto* record = static_cast<ModelVertexBufferRecordD3D9*>(
      TrackedCalloc(sizeof(ModelVertexBufferRecordD3D9), __FILE__, __LINE__));
  record->vertexBuffer = new WatchedVertexBuffer(std::move(released));
  base->bufferFirst[0][0][0] = record;
  base->bufferLast[0][0][0] = record;
  base->bufferCounts[0][0][0] = 1;
  base->bufferRecordCount = 1;
  base->buffersSetUp = 1;
}

class ModelLayerTest : public d3d9_test::D3D9BackendTest {
 protected:
  void SetUp() override {
    d3d9_test::D3D9BackendTest::SetUp();
    MDL_ShutDown();
    ModelLayer = ModelLayerState{};
    // A card without shaders: every list draws through fixed function.
    StartBackend(false);
    if (HasFatalFailure()) return;
    GraphicsBackendKind = 1;
    GraphicsSystem.deviceReady = 1;
    for (PlaneDouble& plane : GraphicsDrawState.frustumPlanes) plane = PlaneDouble{};
    GraphicsDrawState.shadowMapDrawing = 0;
    ASSERT_EQ(MDL_StartUp(), 0);
    // Stand-in substitute graphs: making real ones needs the whole front end.
    ModelLayer.whiteGraph = 7001;
    ModelLayer.blackGraph = 7002;
    ModelLayer.toonTexture = 7003;
    ModelLayer.gradationTexture = 7004;
    ClearRecordedCalls();
    platform::TakeD3DCallLog();
  }

  void TearDown() override {
    GraphicsBackendKind = 1;
    ModelLayer.whiteGraph = ModelLayer.blackGraph = -1;
    ModelLayer.toonTexture = ModelLayer.gradationTexture = -1;
    MDL_ShutDown();
    ModelLayer = ModelLayerState{};
    GraphicsBackendKind = 0;
    d3d9_test::D3D9BackendTest::TearDown();
  }

  // Gives every list of the base three vertices and its mesh's count of
  // triangles (mesh m: m + 1, up to 16), then draws the model.
  int DrawModel(Model* model) {
    GiveGeometry(model->base);
    return MDL_DrawModelNow(model);
  }

  void GiveGeometry(ModelBase* base) {
    for (int i = 0; i < base->triangleListCount; ++i) {
      ModelBaseTriangleList& list = base->triangleLists[i];
      if (list.indexCount != 0) continue;
      const int mesh = static_cast<int>(list.mesh - base->meshes);
      std::vector<uint16_t> indices;
      for (int t = 0; t < (mesh < 16 ? mesh + 1 : 1); ++t) indices.insert(indices.end(), {0, 1, 2});
      lists_.Give(&list, list.vertexType, 3, 64, std::move(indices));
    }
  }

  // The meshes drawn since the last look, by index, in order.
  static std::vector<int> DrawnMeshes() {
    std::vector<int> meshes;
    for (const platform::D3DCall& call : platform::TakeD3DCallLog()) {
      if (call.method != "IDirect3DDevice9::DrawIndexedPrimitiveUP") continue;
      // type, minimum index, vertices, primitives, format, stride
      std::istringstream fields(call.arguments);
      int type = 0, minimum = 0, vertices = 0, primitives = 0;
      fields >> type >> minimum >> vertices >> primitives;
      meshes.push_back(primitives - 1);
    }
    return meshes;
  }

 private:
  model_geometry::ListGiver lists_;
};
