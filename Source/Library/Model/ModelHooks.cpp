// The model layer's hooks, its started flag and its pending-draw slot.
#include "Model/ModelHooks.h"

#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Handle.h"
#include "HandleEach.h"
#include "Memory.h"
#include "Model/ModelBackend.h"
#include "Model/ModelDelete.h"
#include "Model/ModelDraw.h"
#include "Model/ModelRecords.h"

// Zero-initialised, except the graph and texture handles, whose member initialisers give -1.
ModelLayerState ModelLayer{};

namespace {

// The handle capacity each of the two model types is registered with.
constexpr int kMaxModelHandles = 0x8000;

// The handle header starts the record, so the header pointer is the record's address.
int TerminateModelBase(HandleHeader* data) {
  return MDL_TerminateModelBase(reinterpret_cast<ModelBase*>(data));
}

int TerminateModel(HandleHeader* data) {
  return MDL_TerminateModel(reinterpret_cast<Model*>(data));
}

bool Registered(int type) { return HandleTypeTable[type].registered != 0; }

}  // namespace

int MDL_StartUp() {
  ModelLayerState& layer = ModelLayer;
  // Returns 0 without registering when the layer is already started or no device or hardware
  // backend is ready, so 0 alone does not mean the layer runs.
  if (layer.started != 0 || GraphicsSystem.deviceReady == 0 || GraphicsBackendKind == 0) return 0;
  RegisterHandleType(HandleTypeModelBase, static_cast<int>(sizeof(ModelBase)), kMaxModelHandles,
                     nullptr, &TerminateModelBase, nullptr, u"ModelBase");
  RegisterHandleType(HandleTypeModel, static_cast<int>(sizeof(Model)), kMaxModelHandles, nullptr,
                     &TerminateModel, nullptr, u"Model");
  layer.whiteGraph = -1;
  layer.blackGraph = -1;
  layer.toonTexture = -1;
  layer.gradationTexture = -1;
  layer.started = 1;
  return 0;
}

int MDL_ShutDown() {
  ModelLayerState& layer = ModelLayer;
  if (layer.started == 0) return 0;
  // Models go before bases, since a base's terminate callback answers 1 while it is still
  // referenced.
  MDL_DeleteAllModels();
  MDL_DeleteAllModelBases();
  // The work buffer is freed and its capacity zeroed, so a later start-up allocates afresh.
  TrackedFree(layer.meshWork);
  layer.meshWork = nullptr;
  layer.meshWorkCapacity = 0;
  MDL_TerminateBackend();
  UnregisterHandleType(HandleTypeModel);
  UnregisterHandleType(HandleTypeModelBase);
  layer.started = 0;
  return 0;
}

int MDL_FlushPendingDraw() {
  Model* model = ModelLayer.pendingDraw;
  if (model == nullptr) return 0;
  // Emptied first: the draw itself changes state, which flushes again.
  ModelLayer.pendingDraw = nullptr;
  return MDL_DrawModelNow(model);
}

int MDL_DeleteAllModels() { return DeleteHandlesOfType(HandleTypeModel, nullptr); }

int MDL_DeleteAllModelBases() { return DeleteHandlesOfType(HandleTypeModelBase, nullptr); }

int MDL_RebuildAllVertexBuffers(int asyncThread) {
  if (!Registered(HandleTypeModelBase)) return -1;
  // Batched vertices and any deferred model draw are flushed before any buffer is touched.
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  ForEachHandleSlot(HandleTypeModelBase, [asyncThread](const HandleHeader* header) {
    MDL_SetupModelBaseVertexBuffers(header->handle, 1, asyncThread);
  });
  return 0;
}

int MDL_ReleaseAllVertexBuffers() {
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  ForEachHandleSlot(HandleTypeModelBase, [](const HandleHeader* header) {
    const int handle = header->handle;
    // Any asynchronous load of the handle finishes before its buffers are released.
    AwaitHandleLoad(handle);
    MDL_ReleaseModelBaseVertexBuffers(handle);
  });
  ForEachHandleSlot(HandleTypeModel, [](const HandleHeader* header) {
    const int handle = header->handle;
    AwaitHandleLoad(handle);
    MDL_ReleaseModelVertexBuffers(handle);
  });
  return 0;
}
