// The model layer's hooks: start-up only on a hardware backend, the shut-down
// order, the pending draw emptied before it draws, and the rebuild and
// release walks over the handle tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "Graphics/GraphicsScreen.h"
#include "Handle.h"
#include "Memory.h"
#include "Model/Live2D.h"
#include "Model/ModelHooks.h"
#include "Model/ModelRecords.h"
#include "platform/Live2DCore.h"
#include "tests/fixtures/ModelBuilder.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingBackend.h"
#include "tests/library/Graphics/GraphicsFixture.h"
#include "tests/library/Model/ModelTestSupport.h"

namespace {

using Names = std::vector<std::string>;

class ModelHooks : public ::testing::Test {
 protected:
  // Each test starts with nothing started and nothing recorded. A leftover layer is shut down
  // first, then the layer record, device flag, backend kind and call log are reset.
  void SetUp() override {
    MDL_ShutDown();
    ModelLayer = ModelLayerState{};
    GraphicsSystem.deviceReady = 0;
    GraphicsBackendKind = 0;
    ClearRecordedCalls();
  }

  // Also removes the recording backend that StartOnHardware or a test installed, so the next test
  // sees no backend.
  void TearDown() override {
    MDL_ShutDown();
    ModelLayer = ModelLayerState{};
    RemoveRecordingBackend();
    GraphicsSystem.deviceReady = 0;
    GraphicsBackendKind = 0;
  }

  // The layer started as on a running Direct3D 9 device, recorded.
  static void StartOnHardware() {
    // Backend kind 1 with deviceReady set is the one combination the start-up test shows
    // registering the types. The log is cleared afterwards so tests see only calls made after
    // start-up. A failed ASSERT here leaves only this helper, not the calling test.
    InstallRecordingBackend(1);
    GraphicsBackendKind = 1;
    GraphicsSystem.deviceReady = 1;
    ASSERT_EQ(MDL_StartUp(), 0);
    ClearRecordedCalls();
  }

  // The start-up test treats a result of -1 as no handle made.
  static int NewHandle(int type) { return AllocHandle(type, 0, -1); }

  // Turns the log into its text form, so a whole sequence can be compared in one EXPECT_EQ.
  static Names CallNames() {
    Names names;
    for (const LoggedCall& call : LoggedCalls()) names.push_back(call.Text());
    return names;
  }
};

// With nothing registered, the rebuild and both delete hooks return -1. Release, flush and
// shut-down return 0, and no call reaches the backend.
TEST_F(ModelHooks, BeforeStartUpTheHooksAnswerAsForEmptyTables) {
  EXPECT_EQ(MDL_RebuildAllVertexBuffers(0), -1);
  EXPECT_EQ(MDL_DeleteAllModels(), -1);
  EXPECT_EQ(MDL_DeleteAllModelBases(), -1);
  EXPECT_EQ(MDL_ReleaseAllVertexBuffers(), 0);
  EXPECT_EQ(MDL_FlushPendingDraw(), 0);
  EXPECT_EQ(MDL_ShutDown(), 0);
  EXPECT_TRUE(LoggedCalls().empty());
}

TEST_F(ModelHooks, StartUpRegistersBothTypesOnceAndOnlyOnAHardwareBackend) {
  // No device, or the software renderer: nothing.
  GraphicsBackendKind = 2;
  // Kind 2 without a device, then kind 0 with one: each returns 0 yet leaves the layer unstarted
  // and the model type unregistered, so a 0 result alone does not mean the layer started.
  EXPECT_EQ(MDL_StartUp(), 0);
  GraphicsBackendKind = 0;
  GraphicsSystem.deviceReady = 1;
  EXPECT_EQ(MDL_StartUp(), 0);
  EXPECT_EQ(ModelLayer.started, 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeModel].registered, 0);

  GraphicsBackendKind = 1;
  // Kind 1 with the device ready registers both types. Each record size matches its struct, each
  // type has 0x8000 slots, and the white graph and both textures start at -1.
  EXPECT_EQ(MDL_StartUp(), 0);
  EXPECT_EQ(ModelLayer.started, 1);
  const HandleTypeRecord& bases = HandleTypeTable[HandleTypeModelBase];
  const HandleTypeRecord& models = HandleTypeTable[HandleTypeModel];
  EXPECT_EQ(bases.registered, 1);
  EXPECT_EQ(bases.dataSize, static_cast<int>(sizeof(ModelBase)));
  EXPECT_EQ(bases.maxCount, 0x8000);
  EXPECT_EQ(std::u16string(bases.nameUtf16), u"ModelBase");
  EXPECT_EQ(models.dataSize, static_cast<int>(sizeof(Model)));
  EXPECT_EQ(models.maxCount, 0x8000);
  EXPECT_EQ(std::u16string(models.nameUtf16), u"Model");
  EXPECT_EQ(ModelLayer.whiteGraph, -1);
  EXPECT_EQ(ModelLayer.toonTexture, -1);
  EXPECT_EQ(ModelLayer.gradationTexture, -1);

  // A second start-up registers nothing again: handles made since survive.
  const int model = NewHandle(HandleTypeModel);
  ASSERT_NE(model, -1);
  // Still returns 0, and the handle made in between is still found, so the registration is not
  // redone over live handles.
  EXPECT_EQ(MDL_StartUp(), 0);
  EXPECT_NE(LookupHandleData(model), nullptr);
}

TEST_F(ModelHooks, ShutDownDeletesModelsThenBasesAndEndsTheLayer) {
  StartOnHardware();
  ModelBuilder builder;
  builder.AddFrame();
  builder.AddMesh(0, builder.AddMaterial());
  const int base = builder.BuildBase();
  const int first = builder.BuildModel(base);
  const int second = builder.BuildModel(base);
  Names released;
  WatchModelBuffers(ModelBuilder::ModelOf(first), [&] { released.push_back("first"); });
  WatchModelBuffers(ModelBuilder::ModelOf(second), [&] { released.push_back("second"); });
  WatchBaseBuffers(ModelBuilder::Base(base), [&] { released.push_back("base"); });
  // The count is taken with this block allocated but before meshWork. Shut-down frees meshWork, so
  // ending below the count needs at least one more block to go.
  ModelBuilder::Base(base)->triangleLists[0].fixedVertices = TrackedAlloc(32, __FILE__, __LINE__);
  const int blocks = GetTrackedAllocCount();
  ModelLayer.meshWork = TrackedAlloc(64, __FILE__, __LINE__);
  ModelLayer.meshWorkCapacity = 8;
  EXPECT_EQ(MDL_ShutDown(), 0);
  // The base goes with the last reference: its own handle's deletion.
  EXPECT_EQ(released, (Names{"first", "second", "base"}));
  EXPECT_LT(GetTrackedAllocCount(), blocks);
  // Shut-down also clears the mesh work area and its capacity, and unregisters both handle types.
  EXPECT_EQ(ModelLayer.started, 0);
  EXPECT_EQ(ModelLayer.meshWork, nullptr);
  EXPECT_EQ(ModelLayer.meshWorkCapacity, 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeModel].registered, 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeModelBase].registered, 0);
  // And it may start again.
  EXPECT_EQ(MDL_StartUp(), 0);
  EXPECT_EQ(ModelLayer.started, 1);
}

// Release first flushes the Direct3D 9 vertex batch with 0. Then it releases base buffers, then
// each model's buffers in handle order. It also clears buffersSetUp on the base.
TEST_F(ModelHooks, ReleaseFlushesThenReleasesEveryBaseAndModel) {
  StartOnHardware();
  ModelBuilder builder;
  builder.AddFrame();
  builder.AddMesh(0, builder.AddMaterial());
  const int base = builder.BuildBase();
  const int model = builder.BuildModel(base);
  // A model whose base has no buffers is released on its own walk.
  const int alone = builder.BuildModel(builder.BuildBase());
  WatchBaseBuffers(ModelBuilder::Base(base), [] { RecordCall("base buffers released"); });
  WatchModelBuffers(ModelBuilder::ModelOf(model), [] { RecordCall("model buffers released"); });
  WatchModelBuffers(ModelBuilder::ModelOf(alone), [] { RecordCall("lone model buffers released"); });
  EXPECT_EQ(MDL_ReleaseAllVertexBuffers(), 0);
  EXPECT_EQ(RecordedCalls(), (std::vector<std::string>{
                                 "Graphics_D3D9_FlushVertexBatch(0)", "base buffers released",
                                 "model buffers released", "lone model buffers released"}));
  // The base is marked as having no buffers set up, so a later rebuild starts it afresh.
  EXPECT_EQ(ModelBuilder::Base(base)->buffersSetUp, 0);
}

// Deleting models leaves both bases, unreferenced or not, in their table.
TEST_F(ModelHooks, DeleteHooksDeleteEveryHandleOfTheirType) {
  StartOnHardware();
  NewHandle(HandleTypeModelBase);
  const int kept = NewHandle(HandleTypeModelBase);
  NewHandle(HandleTypeModel);
  EXPECT_EQ(MDL_DeleteAllModels(), 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeModel].count, 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeModelBase].count, 2);
  // A base still referenced keeps its handle when asked to go.
  ModelBase* record = ModelBuilder::Base(kept);
  record->referenceCount = 2;
  // The first pass only drops the kept base's count from 2 to 1 and leaves its handle. The second
  // pass then removes it, leaving the table empty.
  EXPECT_EQ(MDL_DeleteAllModelBases(), 0);
  EXPECT_NE(LookupHandleData(kept), nullptr);
  EXPECT_EQ(record->referenceCount, 1);
  EXPECT_EQ(MDL_DeleteAllModelBases(), 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeModelBase].count, 0);
}

// Graphics shut-down reaches the hooks: models go before their bases, and
// Live2D models after both.
class ModelHooksGraphics : public GraphicsTest {
 protected:
  // The model and Live2D layers are shut down and the core folder cleared before the graphics
  // fixture's own tear-down, so none outlives the device it was started on.
  void TearDown() override {
    MDL_ShutDown();
    Live2D_ShutDown();
    platform::SetLive2DCoreFolder("");
    GraphicsTest::TearDown();
  }
};

// Its destructor logs a line, marking in the call log the moment a Live2D model is ended.
struct RecordedLive2DModel : D_Live2DModelObject {
  ~RecordedLive2DModel() override { RecordCall("Live2D model ended"); }
};

TEST_F(ModelHooksGraphics, GraphicsShutDownDeletesModelsBeforeBases) {
  InstallRecordingBackend(1);
  ASSERT_EQ(StartGraphics(), 0);
  ASSERT_EQ(GraphicsBackendKind, 1);
  ASSERT_EQ(MDL_StartUp(), 0);
  ModelBuilder builder;
  builder.AddFrame();
  builder.AddMesh(0, builder.AddMaterial());
  const int base = builder.BuildBase();
  const int model = builder.BuildModel(base);
  WatchBaseBuffers(ModelBuilder::Base(base), [] { RecordCall("base buffers released"); });
  WatchModelBuffers(ModelBuilder::ModelOf(model), [] { RecordCall("model buffers released"); });
  platform::SetLive2DCoreFolder(std::string(LIVE2D_FAKE_CORES) + "/whole");
  ASSERT_EQ(Live2D_StartUp(), 0);
  auto* live2d = reinterpret_cast<Live2DModelRecord*>(
      LookupHandleData(AllocHandle(HandleTypeLive2DModel, 0, -1)));
  ASSERT_NE(live2d, nullptr);
  // The object is built in a tracked block, so the Live2D layer's release of the handle can
  // destroy it and free the block.
  live2d->model =
      new (TrackedAlloc(sizeof(RecordedLive2DModel), __FILE__, __LINE__)) RecordedLive2DModel();
  ClearRecordedCalls();
  ASSERT_EQ(Graphics_ShutDown(), 0);
  const std::vector<std::string> calls = RecordedCalls();
  // at returns the index of the first match, or calls.size() when the text is absent. The
  // ASSERT_LT checks therefore make sure each event happened before its position is compared.
  const auto at = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  const auto modelGone = at("model buffers released");
  const auto baseGone = at("base buffers released");
  ASSERT_LT(baseGone, static_cast<long>(calls.size()));
  // A missing model release would give calls.size(), which cannot be below baseGone, so this also
  // fails.
  EXPECT_LT(modelGone, baseGone);
  const auto live2dGone = at("Live2D model ended");
  ASSERT_LT(live2dGone, static_cast<long>(calls.size()));
  EXPECT_LT(baseGone, live2dGone);
  // Graphics shut-down leaves no Live2D handle behind.
  EXPECT_EQ(HandleTypeTable[HandleTypeLive2DModel].count, 0);
}

}  // namespace
