// Device loss, restore and mode change on the Direct3D 9 backend.
#include "Direct3D9/D3D9DeviceLoss.h"

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DeviceObjects.h"
#include "Direct3D9/D3D9DrawSetup.h"
#include "Direct3D9/D3D9Present.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9StartUp.h"
#include "Direct3D9/D3D9SysMemPool.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShaderHandles.h"
#include "HandleEach.h"
#include "Log.h"
#include "Model/ModelHooks.h"
#include "SoftRender/MemImgDrawState.h"
#include "Sound/MovieHandle.h"
#include "Window/Input.h"

using namespace platform;

namespace {

constexpr DWORD kFixedFunctionVertexFvf = 0x2D2;

D3D9BufferPart* BufferPart(VertexBufferRecord* record) {
  return record->backend != nullptr ? static_cast<D3D9BufferPart*>(record->backend) : nullptr;
}

// The caches hold objects of the old device: forget them so nothing sends
// a dead object to the new one.
void ForgetDeviceObjects() {
  D3D9RenderStateCache& cache = D3D9RenderState;
  for (D3D9StageCache& stage : cache.stages) stage.texture = nullptr;
  for (IDirect3DSurface9*& target : cache.renderTargets) target = nullptr;
  cache.indexBuffer = nullptr;
  cache.pixelShader = nullptr;
  cache.vertexShader = nullptr;
  cache.vertexDeclaration = nullptr;
  cache.vertexBuffer = nullptr;
  D3D9DrawSettings2D.texture = nullptr;
  D3D9DrawSettings2D.blendTexture = nullptr;
  D3D9Batch.vertexCount = 0;
}

// Vertex and index buffers are made again only when the device can hold them; otherwise each part
// keeps a null buffer, and the fill functions then return 0 without copying anything.
void RecreateBuffers() {
  // The device's own answer: software vertex processing reports the
  // version it emulates, whatever the card's.
  const bool buffersOnDevice =
      D3D9Globals.mixedVertexProcessing != 0 || D3D9DeviceCaps.vertexShader20 != 0;
  if (!buffersOnDevice) return;
  ForEachLiveHandle<VertexBufferRecord>(HandleTypeVertexBuffer, [](VertexBufferRecord* record) {
    D3D9BufferPart* part = BufferPart(record);
    // Only vertex parts of kind 0 or 1 get a device buffer. Any other kind keeps no device object
    // and is skipped here.
    if (part == nullptr || part->kind < 0 || part->kind > 1) return;
    IDirect3DVertexBuffer9* buffer = nullptr;
    // The size in bytes is the element count times the element size. For example, 1000 vertices of
    // 32 bytes give a 32000-byte buffer.
    const UINT length = static_cast<UINT>(record->elementCount) * static_cast<UINT>(record->elementSize);
    if (D3D9Dev_CreateVertexBufferAsync(length, D3DUSAGE_WRITEONLY,
                                        part->kind == 0 ? kFixedFunctionVertexFvf : 0,
                                        D3DPOOL_DEFAULT, &buffer, 0) != 0) {
      // The failure is logged and this record keeps a null buffer. The remaining records are still
      // processed.
      LogAddUtf16(u"頂点バッファの作成に失敗しました\n");
      return;
    }
    part->buffer = buffer;
    // The record's kept data is written back from element 0 over all elements, so the new buffer
    // holds what the lost one held.
    if (record->data != nullptr) {
      Graphics_D3D9_VertexBuffer_Fill(record, 0, record->data, record->elementCount);
    }
  });
  ForEachLiveHandle<VertexBufferRecord>(HandleTypeIndexBuffer, [](VertexBufferRecord* record) {
    D3D9BufferPart* part = BufferPart(record);
    if (part == nullptr) return;
    IDirect3DIndexBuffer9* buffer = nullptr;
    const UINT length = static_cast<UINT>(record->elementCount) * static_cast<UINT>(record->elementSize);
    // An element size of 4 gives 32-bit indices. Any other size is created as 16-bit.
    if (D3D9Dev_CreateIndexBufferAsync(length, D3DUSAGE_WRITEONLY,
                                       record->elementSize == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                       D3DPOOL_DEFAULT, &buffer, 0) != 0) {
      LogAddUtf16(u"インデックスバッファの作成に失敗しました\n");
      return;
    }
    part->buffer = buffer;
    if (record->data != nullptr) {
      Graphics_D3D9_IndexBuffer_Fill(record, 0, record->data, record->elementCount);
    }
  });
}

}  // namespace

// The open scene is ended before the cooperative-level test, because the restore releases the
// whole device. A nonzero result restores it as after a loss: change 0 with every size argument
// -1.
int Graphics_D3D9_CheckDeviceLost() {
  if (D3D9_HasDevice() == 0) return 0;
  if (D3D9_HasDirect3D() != 0 && D3D9Globals.sceneOpen != 0) {
    D3D9Dev_EndScene();
    D3D9Globals.sceneOpen = 0;
  }
  if (D3D9Dev_TestCooperativeLevel() != 0) Graphics_Hardware_RestoreOrChangeMode(0, -1, -1, -1, -1);
  return 0;
}

// Order matters: the mask layer and every handle's objects are released and the state caches
// cleared while the backend still exists. Only then is the backend ended.
int Graphics_D3D9_ReleaseDeviceObjects() {
  Mask_ReleaseLayerResources();
  Graphics_D3D9_ReleaseResourceObjects();
  ForgetDeviceObjects();
  Graphics_D3D9_EndBackend();
  return 0;
}

// Only device objects are released here. The graph, shadow-map, buffer and shader records stay, so
// RecreateDeviceObjects can rebuild from them.
int Graphics_D3D9_ReleaseResourceObjects() {
  ForEachLiveHandle<GraphRecord>(HandleTypeGraph, [](GraphRecord* graph) {
    SharedImageRecord* image = graph->image;
    if (image == nullptr) return;
    Graphics_Hardware_FreeImageTextures(image);
    if (image->movie >= 0) ReleaseMovieDecodeSurface(image->movie);
  });
  ForEachLiveHandle<ShadowMapRecord>(HandleTypeShadowMap, [](ShadowMapRecord* shadowMap) {
    Graphics_D3D9_ReleaseShadowMap(shadowMap);
  });
  // Vertex buffers go through the index-buffer release too, since that function releases the
  // device buffer of either kind.
  ForEachLiveHandle<VertexBufferRecord>(HandleTypeVertexBuffer, [](VertexBufferRecord* record) {
    Graphics_D3D9_IndexBuffer_Release(record);
  });
  ForEachLiveHandle<VertexBufferRecord>(HandleTypeIndexBuffer, [](VertexBufferRecord* record) {
    Graphics_D3D9_IndexBuffer_Release(record);
  });
  ForEachLiveHandle<ShaderRecord>(HandleTypeShader, [](ShaderRecord* shader) {
    Graphics_D3D9_ReleaseShader(shader);
  });
  Graphics_D3D9_ReleasePoolObjects();
  return 0;
}

int Graphics_D3D9_RecreateDeviceObjects() {
  // After a failed bring-up there is nothing to make them on.
  if (D3D9_HasDevice() == 0) return 0;
  // Rebuilding mirrors the release order: pools first, then image textures (synchronous, async 0),
  // shadow maps, buffers and shaders.
  Graphics_D3D9_RecreatePoolObjects();
  ForEachLiveHandle<GraphRecord>(HandleTypeGraph, [](GraphRecord* graph) {
    if (graph->image != nullptr) Graphics_Hardware_MakeImageTextures(graph->image, 0);
  });
  ForEachLiveHandle<ShadowMapRecord>(HandleTypeShadowMap, [](ShadowMapRecord* shadowMap) {
    Graphics_D3D9_CreateShadowMapObjects(shadowMap, 0);
  });
  RecreateBuffers();
  ForEachLiveHandle<ShaderRecord>(HandleTypeShader, [](ShaderRecord* shader) {
    Graphics_D3D9_RecreateShader(shader);
  });
  return 0;
}

int Graphics_D3D9_ResetOrChangeMode(int change, int width, int height, int depth, int refresh) {
  GraphicsScreenState& screen = GraphicsScreen;
  DrawState& draw = GraphicsDrawState;
  // The whole device is released first; it is never reset in place.
  Graphics_Hardware_ReleaseDevice();
  // A mode change (1) records the new size, refresh and depth. Depth 32 selects 32-bit memory
  // images and any other depth 16-bit, so 24 gives 16-bit. After a loss (0) the input system is
  // restarted instead.
  if (change == 1) {
    Graphics_Screen_RecordSize(width, height);
    screen.refreshRate = refresh;
    screen.colorDepth = depth;
    SetMemImgDefaultPixelKind(depth == 32 ? MEMIMG_KIND_32BIT : MEMIMG_KIND_16BIT);
  } else {
    ShutdownInputSystem();
    SetupInputSystem();
  }
  // The requested full-screen mode takes effect here, before setup builds the new device with it.
  screen.fullScreenMode = screen.requestedFullScreenMode;
  // A failed bring-up leaves the device-ready flag clear; the steps below
  // find no device and make nothing, and later checks do nothing.
  Graphics_D3D9_SetupBackend();
  Graphics_D3D9_RecreateDeviceObjects();
  Mask_RecreateLayer();
  // View, projection and viewport are copied before the render-target and state calls below, and
  // are put back only after a loss.
  const Matrix4Double view = draw.view;
  const Matrix4Double projection = draw.projection;
  const Matrix4Double viewport = draw.viewport;
  const RenderTargetSlot current = draw.targets[0];
  // Slot 0 is bound again on the new device to the target it held before.
  SetRenderTargetSlot(0, current.target, current.surface, 0);
  Graphics_D3D9_ResendStateAfterReset();
  // Graphs lost with the device are deleted before the user's restore handler runs, and every
  // render state is applied only after it.
  Graphics_Image_DeleteLostDeviceGraphs();
  Graphics_Image_RunRestoreHandler();
  Graphics_D3D9_RenderState_ApplyAll();
  MDL_RebuildAllVertexBuffers(0);
  // Both light flags are raised so the next draw sends all lights to the new device.
  Lights.changed = 1;
  Lights.forceResend = 1;
  // Only a loss restores the clip rectangle and the world, view, projection and viewport matrices;
  // a mode change leaves them as the calls above set them.
  if (change == 0) {
    const int* area = draw.drawArea;
    SetDrawClipRect(area[0], area[1], area[2], area[3]);
    const Matrix4Double world = draw.world;
    Graphics_Transform_SetWorldMatrix(&world);
    Graphics_Transform_SetViewMatrix(&view);
    Graphics_Camera_SetUserProjectionMatrix(&projection);
    Graphics_Transform_SetViewportMatrix(&viewport);
  }
  // The further slots as they are now: the restore handler may have set a
  // new graph there, and a graph deleted on the loss has left its slot.
  const int count = draw.targetCount;
  // Slots run from 1 up to the smaller of the current target count and the slot limit. For
  // example, a count of 3 rebinds slots 1 and 2.
  for (int slot = 1; slot < count && slot < kRenderTargetSlotCount; ++slot) {
    const RenderTargetSlot entry = draw.targets[slot];
    SetRenderTargetSlot(slot, entry.target, entry.surface, 0);
  }
  return 0;
}

int Graphics_D3D9_SetDialogBoxMode(int flag) {
  if (D3D9_HasDevice() == 0) return 0;
  // Any open scene is ended before the device switches dialog-box mode.
  if (D3D9_HasDirect3D() != 0 && D3D9Globals.sceneOpen != 0) {
    D3D9Dev_EndScene();
    D3D9Globals.sceneOpen = 0;
  }
  D3D9Dev_SetDialogBoxMode(flag != 0 ? TRUE : FALSE);
  return 0;
}
