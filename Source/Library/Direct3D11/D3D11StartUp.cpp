// Start-up, shut-down and restore of the Direct3D 11 backend.
#include "Direct3D11/D3D11StartUp.h"

#include <cstring>

#include "Direct3D11/D3D11Adapter.h"
#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Buffer.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11DepthTarget.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11EntryPoints.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11MaxBrightness.h"
#include "Direct3D11/D3D11Present.h"
#include "Direct3D11/D3D11Screen.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11StateObject.h"
#include "Direct3D11/D3D11StretchCopy.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShaderHandles.h"
#include "HandleEach.h"
#include "Log.h"
#include "Model/ModelHooks.h"
#include "Sound/MovieHandle.h"
#include "Window/Input.h"
#include "Window/WindowSettings.h"

using namespace platform;

namespace {

constexpr DXGI_FORMAT kDepth16 = DXGI_FORMAT_D16_UNORM;

// The one format of the screen depth buffer, used for both its texture and its view; it has no
// stencil bits, so the clear at creation touches depth alone.
void ReleaseBatchBuffer() {
  D3D11VertexBatchRecord& batch = D3D11Batch;
  if (batch.batchBuffer != nullptr) {
    // The mapped pointer belongs to this buffer, so the unmap has to come before the release.
    if (batch.mapped != nullptr) D3D11Ctx_UnmapAsync(batch.batchBuffer, 0, 0);
    // Unbinding through the render-state call keeps the cache and the context in step, so the
    // cache never names the released buffer.
    if (D3D11State.vertexBuffer == batch.batchBuffer) {
      Graphics_D3D11_RenderState_BindVertexBuffer(nullptr, 0);
    }
    D3D11Buffer_ReleaseCounted(batch.batchBuffer);
  }
  // These resets run even when there was no buffer, so every call ends with the record empty and a
  // count of 0.
  batch.batchBuffer = nullptr;
  batch.mapped = nullptr;
  batch.writePosition = nullptr;
  batch.vertexCount = 0;
}

// Same pattern as the batch buffer, with no mapping to close: unbind if the cache shows it bound,
// release, then clear the pointer and set the size to 0.
void ReleaseCommonVertexBuffer() {
  D3D11VertexBatchRecord& batch = D3D11Batch;
  if (batch.commonBuffer != nullptr) {
    if (D3D11State.vertexBuffer == batch.commonBuffer) {
      Graphics_D3D11_RenderState_BindVertexBuffer(nullptr, 0);
    }
    D3D11Buffer_ReleaseCounted(batch.commonBuffer);
  }
  batch.commonBuffer = nullptr;
  batch.commonBufferSize = 0;
}

// The cache's record of bound views, shaders, buffers and targets as a fresh
// device has them. The current state objects stay: the destruction releases
// the one-off ones among them.
void ForgetBoundObjects() {
  D3D11DeviceState& state = D3D11State;
  for (ID3D11ShaderResourceView*& view : state.textureViews) view = nullptr;
  state.inputLayout = nullptr;
  state.vertexShader = nullptr;
  state.pixelShader = nullptr;
  state.geometryShader = nullptr;
  state.indexBuffer = nullptr;
  state.vertexBuffer = nullptr;
  // Each slot's view and texture are cleared together, so no slot keeps half a target.
  for (int slot = 0; slot < D3D11RenderTargetSlots; ++slot) {
    state.renderTargetTextures[slot] = nullptr;
    state.renderTargetViews[slot] = nullptr;
  }
  state.depthTexture = nullptr;
  state.depthView = nullptr;
}

// Resets the cached lighting: every slot disabled with a default record, highest enabled light 0,
// lighting off, and a zero global ambient.
void ForgetLights() {
  D3D11DeviceState& state = D3D11State;
  state.highestEnabledLight = 0;
  for (int slot = 0; slot < D3D11LightSlots; ++slot) {
    state.lightEnabled[slot] = 0;
    state.lights[slot] = D3D11LightRecord{};
  }
  state.lightingEnable = 0;
  for (float& value : state.globalAmbient) value = 0.0f;
}

// Rebuilds the device buffer of a vertex- or index-buffer handle as a default-usage buffer of
// elementSize × elementCount bytes (for example 32 × 100 gives 3,200) with the given bind flag. A
// handle without a backend part returns 0 untouched; zero size or a failed create logs the message
// and returns -1.
int CreateHandleBuffer(VertexBufferRecord* record, UINT bind, const char16_t* failure) {
  if (record->backend == nullptr) return 0;
  auto* part = static_cast<D3D11BufferPart*>(record->backend);
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = static_cast<UINT>(record->elementSize) * static_cast<UINT>(record->elementCount);
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind;
  // Cleared first so that every failure path leaves a null buffer in the part.
  part->buffer = nullptr;
  // A zero byte width never reaches the device call; it is logged and reported like a failed
  // create.
  if (desc.ByteWidth == 0 || D3D11Dev_CreateBuffer(&desc, nullptr, &part->buffer) != S_OK) {
    part->buffer = nullptr;
    LogAddUtf16(failure);
    return -1;
  }
  // When the handle keeps a CPU copy, all elementCount elements from index 0 are written back into
  // the new buffer.
  if (record->data != nullptr) {
    Graphics_D3D11_Buffer_UpdateRange(record, 0, record->data, record->elementCount);
  }
  return 0;
}

// Only the cache's pointers are cleared here, not the context's bindings; then the buffer is
// released and the part left null, so a later CreateHandleBuffer starts from empty.
void ReleaseHandleBuffer(VertexBufferRecord* record) {
  if (record->backend == nullptr) return;
  auto* part = static_cast<D3D11BufferPart*>(record->backend);
  if (part->buffer != nullptr) {
    if (D3D11State.vertexBuffer == part->buffer) D3D11State.vertexBuffer = nullptr;
    if (D3D11State.indexBuffer == part->buffer) D3D11State.indexBuffer = nullptr;
    D3D11Buffer_ReleaseCounted(part->buffer);
  }
  part->buffer = nullptr;
}

}  // namespace

// The batch buffer is dynamic with CPU write access so the batch can map it for writes; on failure
// the pointer is left null and -1 is returned.
int Graphics_D3D11_CreateSharedVertexBuffer() {
  LogAddUtf16(u"標準描画用の頂点バッファの作成.... ");
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = D3D11BatchBufferBytes;
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  if (D3D11Dev_CreateBuffer(&desc, nullptr, &D3D11Batch.batchBuffer) != S_OK) {
    D3D11Batch.batchBuffer = nullptr;
    LogAddUtf16(u"失敗\n");
    return -1;
  }
  LogAddUtf16(u"成功\n");
  return 0;
}

// Unbinds depth only when the cache holds this buffer's view, releases the view before its
// texture, nulls both, and returns 0 whatever state it finds.
int Graphics_D3D11_ReleaseScreenDepthBuffer() {
  D3D11ScreenDepthBuffer& depth = D3D11ScreenDepth;
  // The null test stops a null cached view from matching an empty record and causing a needless
  // unbind.
  if (D3D11State.depthView == depth.view && depth.view != nullptr) {
    Graphics_D3D11_RenderState_BindDepthStencil(nullptr, nullptr);
  }
  D3D11DSV_ReleaseCounted(depth.view);
  D3D11Texture2D_ReleaseCounted(depth.texture);
  depth.view = nullptr;
  depth.texture = nullptr;
  return 0;
}

// Any old buffer is released first, so a call after a resize replaces it rather than leaving it
// alive. The size comes from GraphicsScreen, so the screen size must be recorded before this runs.
int Graphics_D3D11_CreateScreenDepthBuffer() {
  if (D3D11_HasDevice() == 0) return -1;
  Graphics_D3D11_ReleaseScreenDepthBuffer();
  LogAddUtf16(u"深度バッファを作成します.... ");
  D3D11ScreenDepthBuffer& depth = D3D11ScreenDepth;
  depth.width = GraphicsScreen.width;
  depth.height = GraphicsScreen.height;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(depth.width);
  desc.Height = static_cast<UINT>(depth.height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = kDepth16;
  // The sample count follows the screen's multisampling, because a depth buffer must match the
  // render target's count. For example, count 4 with quality 2 gives Count 4, Quality 2 and a
  // multisampled view; a count of 0 or 1 gives one sample with quality 0.
  desc.SampleDesc.Count = static_cast<UINT>(GraphicsScreen.multiSampleCount > 1
                                                ? GraphicsScreen.multiSampleCount
                                                : 1);
  desc.SampleDesc.Quality =
      desc.SampleDesc.Count > 1 ? static_cast<UINT>(GraphicsScreen.multiSampleQuality) : 0;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  if (D3D11Dev_CreateTexture2D(&desc, nullptr, &depth.texture) != S_OK) {
    depth.texture = nullptr;
    LogAddUtf16(u"深度バッファ用 Texture2D の作成に失敗しました\n");
    return -1;
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC view{};
  view.Format = kDepth16;
  view.ViewDimension = desc.SampleDesc.Count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS
                                                 : D3D11_DSV_DIMENSION_TEXTURE2D;
  if (D3D11Dev_CreateDepthStencilView(depth.texture, &view, &depth.view) != S_OK) {
    depth.view = nullptr;
    LogAddUtf16(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
    // The texture made above stays in the record after this failure; the release at the start of
    // the next call drops it.
    return -1;
  }
  // Binding happens before the clear to depth 1.0, the far end, so the first drawing tests against
  // an empty buffer.
  Graphics_D3D11_RenderState_BindDepthStencil(depth.texture, depth.view);
  D3D11Ctx_ClearDepthStencilView(depth.view, D3D11_CLEAR_DEPTH, 1.0f, 0);
  LogAddUtf16(u"成功\n");
  return 0;
}

// Picks a format kind from the depth bits and float flag: 16 bits gives 42, or 43 with the float
// flag, and anything else gives 44. It stores that kind on the record and reads the DXGI format
// from the table, where an entry of 0 means no usable format. Each texture group runs only while
// its texture is null, so on a record that already has textures only the missing group is made.
int Graphics_D3D11_CreateShadowMapTextures(ShadowMapRecord* shadowMap, int asyncThread) {
  const bool depth16 = shadowMap->depthBits == 16;
  const int kind = depth16 ? (shadowMap->floatFlag != 0 ? 43 : 42) : 44;
  shadowMap->formatKind = kind;
  const DXGI_FORMAT format = D3D11Formats.kinds[kind];
  if (format == 0) {
    LogAddUtf16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  // Entry 0 of the depth table serves 16 bits and entry 2 every other depth; it supplies both the
  // texture format and the view format.
  const D3D11DepthFormatTriple& triple = D3D11Formats.depth[depth16 ? 0 : 2];
  auto* part = static_cast<D3D11ShadowMapPart*>(shadowMap->backend);
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(shadowMap->width);
  desc.Height = static_cast<UINT>(shadowMap->height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  if (part->depthTexture == nullptr) {
    desc.Format = triple.texture;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11Dev_CreateTexture2DAsync(&desc, nullptr, &part->depthTexture, asyncThread) != S_OK) {
      part->depthTexture = nullptr;
      LogAddUtf16(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
      return -1;
    }
    // A depth-stencil view takes the depth format: the typeless texture
    // formats of 24 and 32 bits have no depth view of their own.
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = triple.depthView;
    view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    if (D3D11Dev_CreateDepthStencilViewAsync(part->depthTexture, &view, &part->depthView,
                                             asyncThread) != S_OK) {
      part->depthView = nullptr;
      LogAddUtf16(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }
  // The colour texture gets render-target and shader-resource bind flags: it is drawn into and
  // sampled through two views in the same format.
  if (part->texture == nullptr) {
    desc.Format = format;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    if (D3D11Dev_CreateTexture2DAsync(&desc, nullptr, &part->texture, asyncThread) != S_OK) {
      part->texture = nullptr;
      LogAddUtf16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
      return -1;
    }
    D3D11_RENDER_TARGET_VIEW_DESC target{};
    target.Format = format;
    target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (D3D11Dev_CreateRenderTargetViewAsync(part->texture, &target, &part->target,
                                             asyncThread) != S_OK) {
      part->target = nullptr;
      LogFormatUtf16(u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                     static_cast<int>(format), shadowMap->width, shadowMap->height);
      return -1;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC resource{};
    resource.Format = format;
    resource.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    resource.Texture2D.MipLevels = 1;
    if (D3D11Dev_CreateShaderResourceViewAsync(part->texture, &resource, &part->view,
                                               asyncThread) != S_OK) {
      part->view = nullptr;
      LogFormatUtf16(u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                     static_cast<int>(format), shadowMap->width, shadowMap->height);
      return -1;
    }
  }
  return 0;
}

// Makes the device and its shared resources in a fixed order; at the first failure `fail` tears
// down everything made so far. deviceReady is set only once every step has succeeded.
int Graphics_D3D11_CreateDeviceAndResources() {
  // The front end falls back to another renderer and never shuts this one
  // down, so the expanded shader packages go too.
  const auto fail = [] {
    Graphics_D3D11_DestroyDeviceAndResources();
    Graphics_D3D11_ShaderPackages_Free3D();
    Graphics_D3D11_BasePackages_Free();
    return -1;
  };
  // Library loads use the argument 1, the same one DXGI_FreeLibrary gets in the teardown.
  if (D3D11_LoadLibrary() != 0 || DXGI_LoadLibrary(1) != 0) return fail();
  if (Graphics_D3D11_SetupDevice() != 0) return fail();
  if (Graphics_D3D11_CreateSharedVertexBuffer() != 0) return fail();
  if (Graphics_D3D11_BuiltinShaders_Create() != 0) return fail();
  if (Graphics_D3D11_CreateBuiltinConstantBuffers() != 0) return fail();
  if (Graphics_D3D11_VertexKindLayouts_Create() != 0) return fail();
  // Only the model shaders read the volume: drawing goes on without it.
  Graphics_D3D11_BuildMaxBrightnessVolume();
  if (Graphics_D3D11_StretchCopy_Initialize() != 0) return fail();
  // The depth buffer takes the size already in GraphicsScreen; RestoreOrChangeMode records a new
  // size before calling here.
  if (Graphics_D3D11_CreateScreenDepthBuffer() != 0) return fail();
  // The sub back buffer is made only in full-screen mode with a nonzero fullScreenMode; its
  // failure fails the whole start-up.
  if (WindowSettings.windowed == 0 && GraphicsScreen.fullScreenMode != 0 &&
      Graphics_D3D11_CreateSubBackBuffer() != 0) {
    return fail();
  }
  GraphicsSystem.deviceReady = 1;
  return 0;
}

int Graphics_D3D11_StartUp() { return Graphics_D3D11_CreateDeviceAndResources() != 0 ? -1 : 0; }

// Pushes the whole cached render state to the new device, clears the draw screen, applies the draw
// colour, and stores the API name.
int Graphics_D3D11_FinishStartUp() {
  Graphics_D3D11_RenderState_ApplyAll();
  Graphics_D3D11_ClearDrawScreen(nullptr);
  // The front end set its colour scale before the device was ready.
  Graphics_D3D11_ApplyDrawColor();
  std::memset(GraphicsCaps.apiName, 0, sizeof(GraphicsCaps.apiName));
  // The literal's size counts its terminator: 10 characters plus a null make 11 char16_t, or 22
  // bytes. The memset has already zeroed the rest of the field.
  std::memcpy(GraphicsCaps.apiName, u"DirectX 11", sizeof(u"DirectX 11"));
  return 0;
}

int Graphics_D3D11_ShutDown() {
  Graphics_D3D11_DestroyDeviceAndResources();
  Graphics_D3D11_ShaderPackages_Free3D();
  Graphics_D3D11_BasePackages_Free();
  return 0;
}

// deviceReady is cleared first, and every step runs whatever was made, since `fail` calls this
// after a partial start-up. Objects built on the device go before the device interfaces, the
// factory and the libraries themselves.
int Graphics_D3D11_DestroyDeviceAndResources() {
  GraphicsSystem.deviceReady = 0;
  MDL_ReleaseAllVertexBuffers();
  Graphics_D3D11_StretchCopy_Release();
  Graphics_D3D11_Texture_FreeCommonBuffer();
  Graphics_D3D11_StateObject_ReleaseBlend();
  Graphics_D3D11_StateObject_ReleaseDepthStencil();
  Graphics_D3D11_StateObject_ReleaseRasterizer();
  Graphics_D3D11_StateObject_ReleaseSamplers();
  ReleaseCommonVertexBuffer();
  Graphics_D3D11_CommonIndexBuffer_Release(D3D11IndexFormat16);
  Graphics_D3D11_CommonIndexBuffer_Release(D3D11IndexFormat32);
  ReleaseBatchBuffer();
  Graphics_D3D11_VertexKindLayouts_Release();
  Graphics_D3D11_ModelLayouts_Release();
  Graphics_D3D11_BuiltinShaders_Release();
  Graphics_D3D11_DeleteBuiltinConstantBuffers();
  // Exclusive full screen is left while the swap chains still exist, before the back buffers and
  // output windows are released, because DXGI expects a swap chain to be windowed when it is
  // released.
  if (D3D11OutputWindows.exclusiveFullScreen != 0) Graphics_D3D11_ApplyFullscreenState(0);
  Graphics_D3D11_ReleaseScreenDepthBuffer();
  Graphics_D3D11_ReleaseSubBackBuffer();
  Graphics_D3D11_ReleaseMaxBrightnessVolume();
  for (int index = 0; index < D3D11OutputWindowMax; ++index) {
    Graphics_D3D11_RemoveOutputWindow(nullptr, index);
  }
  D3D11_ReleaseInterfaces();
  DXGIFactory_Release();
  D3D11_FreeLibrary();
  DXGI_FreeLibrary(1);
  // The count comes after every release, so anything it still reports is held elsewhere.
  D3D11_DumpLiveObjectCounts();
  D3D11DeviceState& state = D3D11State;
  // The state objects were released above; these pointers are cleared so the cache names none of
  // them.
  for (int slot = 0; slot < D3D11SamplerSlots; ++slot) state.samplerStates[slot] = nullptr;
  state.blendState = nullptr;
  state.depthStencilState = nullptr;
  state.rasterizerState = nullptr;
  ForgetBoundObjects();
  ForgetLights();
  return 0;
}

// Releases the device objects behind every live handle while keeping the handles, so that
// RecreateAllObjects can rebuild them: image textures plus a graph's movie decode surface when its
// movie index is 0 or more, shadow maps, vertex and index buffers, and user shaders.
int Graphics_D3D11_ReleaseAllObjects() {
  ForEachLiveHandle<GraphRecord>(HandleTypeGraph, [](GraphRecord* graph) {
    SharedImageRecord* image = graph->image;
    if (image == nullptr) return;
    Graphics_D3D11_ReleaseImageTextures(image);
    if (image->movie >= 0) ReleaseMovieDecodeSurface(image->movie);
  });
  ForEachLiveHandle<ShadowMapRecord>(HandleTypeShadowMap, [](ShadowMapRecord* shadowMap) {
    Graphics_D3D11_ReleaseShadowMap(shadowMap);
  });
  ForEachLiveHandle<VertexBufferRecord>(HandleTypeVertexBuffer, &ReleaseHandleBuffer);
  ForEachLiveHandle<VertexBufferRecord>(HandleTypeIndexBuffer, &ReleaseHandleBuffer);
  ForEachLiveHandle<ShaderRecord>(HandleTypeShader, [](ShaderRecord* shader) {
    Graphics_D3D11_ReleaseShader(shader);
  });
  ForgetBoundObjects();
  return 0;
}

// Rebuilds for every live handle what ReleaseAllObjects dropped: only hardware images get
// textures, and buffers are refilled from their CPU copies. Each creation's result is ignored and
// the call always returns 0.
int Graphics_D3D11_RecreateAllObjects() {
  ForEachLiveHandle<GraphRecord>(HandleTypeGraph, [](GraphRecord* graph) {
    if (graph->image != nullptr && graph->image->desc.hardware != 0) {
      Graphics_D3D11_CreateImageTextures(graph->image, 0);
    }
  });
  ForEachLiveHandle<ShadowMapRecord>(HandleTypeShadowMap, [](ShadowMapRecord* shadowMap) {
    Graphics_D3D11_CreateShadowMapTextures(shadowMap, 0);
  });
  ForEachLiveHandle<VertexBufferRecord>(HandleTypeVertexBuffer, [](VertexBufferRecord* record) {
    CreateHandleBuffer(record, D3D11_BIND_VERTEX_BUFFER,
                       u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
  });
  ForEachLiveHandle<VertexBufferRecord>(HandleTypeIndexBuffer, [](VertexBufferRecord* record) {
    CreateHandleBuffer(record, D3D11_BIND_INDEX_BUFFER,
                       u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n");
  });
  ForEachLiveHandle<ShaderRecord>(HandleTypeShader, [](ShaderRecord* shader) {
    Graphics_D3D11_RecreateUserShaderObject(shader);
  });
  return 0;
}

// Mode 1 records the new size, depth and refresh rate before the device is made, so the depth
// buffer takes the new size; any other mode restarts the input system instead. The full-screen
// mode becomes the requested one in either case.
int Graphics_D3D11_RestoreOrChangeMode(int mode, int width, int height, int depth, int refresh) {
  GraphicsScreenState& screen = GraphicsScreen;
  Graphics_Hardware_ReleaseDevice();
  if (mode == 1) {
    Graphics_Screen_RecordSize(width, height);
    screen.colorDepth = depth;
    screen.refreshRate = refresh;
  } else {
    ShutdownInputSystem();
    SetupInputSystem();
  }
  screen.fullScreenMode = screen.requestedFullScreenMode;
  // Without a device there is nothing to make objects on: the caller falls
  // back with the device marked not ready.
  if (Graphics_D3D11_CreateDeviceAndResources() != 0) return -1;
  Graphics_D3D11_RecreateAllObjects();
  Mask_RecreateLayer();
  // A restore that keeps the mode passes -1 for the size: the screen's then.
  if (width <= 0 || height <= 0) {
    width = screen.width;
    height = screen.height;
  }
  const int main = D3D11OutputWindows.mainIndex;
  // A windowed restore outside a mode change resizes the main output window; otherwise the window
  // is rebuilt for the new device.
  if (WindowSettings.windowed != 0 && WindowSettings.modeChangeInProgress == 0) {
    Graphics_D3D11_ResizeOutputWindow(main, width, height);
  } else {
    Graphics_D3D11_RecreateOutputWindow(main);
  }
  // The new device knows nothing yet: the cached state and the draw target
  // go to it before anything is drawn.
  Graphics_D3D11_RenderState_Rebuild();
  const RenderTargetSlot& slot = GraphicsDrawState.targets[0];
  // The handle of target 0 is first looked up as a shadow map, and only when it is not one as a
  // graph; both stay null when it is neither.
  ShadowMapRecord* shadowMap = Graphics_ShadowMap_LookupRecord(slot.target, 0);
  GraphRecord* graph =
      shadowMap == nullptr ? Graphics_Image_LookupGraphRecord(slot.target, 0) : nullptr;
  Graphics_D3D11_SetDrawTarget(slot.target, slot.surface, slot.mip, graph, nullptr, shadowMap,
                               nullptr);
  Graphics_D3D11_ApplyDrawColor();
  // The clip covers the whole size found above; for example, a restore passing -1 on a 640 × 480
  // screen clips to 0, 0, 640, 480.
  SetDrawClipRect(0, 0, width, height);
  return 0;
}
