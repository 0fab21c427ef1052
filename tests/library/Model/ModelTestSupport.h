// The model layer started as on a running Direct3D 9 device whose model
// bodies record, with the view frustum taking in everything.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Model/ModelHooks.h"
#include "Model/ModelD3D9Buffers.h"
#include "Model/ModelRecords.h"
#include "Memory.h"
#include "platform/d3d9/D3D9.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingBackend.h"
#include "tests/doubles/RecordingModelBackend.h"
#include "tests/fixtures/ModelBuilder.h"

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

class ModelLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MDL_ShutDown();
    ModelLayer = ModelLayerState{};
    InstallRecordingBackend(1);
    GraphicsBackendKind = 1;
    GraphicsSystem.deviceReady = 1;
    for (PlaneDouble& plane : GraphicsDrawState.frustumPlanes) plane = PlaneDouble{};
    GraphicsDrawState.shadowMapDrawing = 0;
    ASSERT_EQ(MDL_StartUp(), 0);
    SetRecordingModelBackendHook(nullptr);
    ClearRecordedCalls();
  }

  void TearDown() override {
    SetRecordingModelBackendHook(nullptr);
    GraphicsBackendKind = 1;
    MDL_ShutDown();
    ModelLayer = ModelLayerState{};
    RemoveRecordingBackend();
    GraphicsSystem.deviceReady = 0;
    GraphicsBackendKind = 0;
  }

  // The logged calls of the model bodies, as texts.
  static std::vector<std::string> ModelCalls() {
    std::vector<std::string> calls;
    for (const LoggedCall& call : LoggedCalls()) {
      if (call.name.rfind("MDL_", 0) == 0) calls.push_back(call.Text());
    }
    return calls;
  }

  // The meshes drawn, by index, in order.
  static std::vector<int> DrawnMeshes() {
    std::vector<int> meshes;
    for (const LoggedCall& call : LoggedCallsNamed("MDL_D3D9_DrawMesh")) {
      meshes.push_back(std::stoi(call.arguments[0]));
    }
    return meshes;
  }
};
