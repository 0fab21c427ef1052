// The model layer started as on a running Direct3D 9 device whose model
// bodies record, with the view frustum taking in everything.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Model/ModelHooks.h"
#include "Model/ModelRecords.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingBackend.h"
#include "tests/doubles/RecordingModelBackend.h"
#include "tests/fixtures/ModelBuilder.h"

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
