// Shader, constant-buffer, vertex/index-buffer and shadow-map handle types:
// their callbacks, shader creation (also queued) and the shadow map's
// projection refresh.
#include "Graphics/ShaderHandles.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "AsyncLoad.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Memory.h"
#include "Windows/System.h"

namespace {

// Returns null when the handle is negative, when its type bits differ from `type`, or when it has
// no data. Otherwise, unless called from the loader, it finishes any pending load first. With
// exactly one load pending and a known request index, it runs that request now on this thread;
// otherwise it waits for the handle's load. The cast is valid because every record type here
// starts with its HandleHeader.
template <typename Record>
Record* AwaitRecord(int handle, int type, int fromLoader) {
  if (handle < 0 || (handle & HandleTypeBits) >> HandleTypeShift != type) return nullptr;
  HandleHeader* header = LookupHandleData(handle);
  if (header == nullptr) return nullptr;
  // Read through atomic_ref so the count is read atomically while other threads update it.
  if (fromLoader == 0 && std::atomic_ref<int>(header->asyncLoadCount).load() != 0) {
    const int request = header->asyncRequestIndex;
    const int result = std::atomic_ref<int>(header->asyncLoadCount).load() == 1 && request >= 0
                           ? RunASyncLoadNow(request)
                           : AwaitHandleLoad(handle);
    if (result < 0) return nullptr;
    // Looked up again after the load instead of reusing the earlier pointer.
    header = LookupHandleData(handle);
  }
  return reinterpret_cast<Record*>(header);
}

// The backend pointer is aimed at the record's own 256-byte, 16-aligned storage, so no separate
// allocation is made.
int InitShader(HandleHeader* header) {
  auto* record = reinterpret_cast<ShaderRecord*>(header);
  record->backend = record->backendStorage;
  return 0;
}

// The shader is first dropped from the draw state's selection. Then its private code copy is freed
// and nulled, and only then is the device object released.
int TerminateShader(HandleHeader* header) {
  auto* record = reinterpret_cast<ShaderRecord*>(header);
  Graphics_DrawState_ForgetUserShader(header->handle);
  TrackedFree(record->code);
  record->code = nullptr;
  Graphics_Hardware_ReleaseShader(record);
  return 0;
}

int InitConstantBuffer(HandleHeader* header) {
  auto* record = reinterpret_cast<ShaderConstantBufferRecord*>(header);
  record->backend = record->backendStorage;
  return 0;
}

int TerminateConstantBuffer(HandleHeader* header) {
  Graphics_Hardware_ReleaseUserConstantBuffer(reinterpret_cast<ShaderConstantBufferRecord*>(header));
  return 0;
}

int InitBuffer(HandleHeader* header) {
  auto* record = reinterpret_cast<VertexBufferRecord*>(header);
  record->backend = record->backendStorage;
  return 0;
}

int TerminateBuffer(HandleHeader* header) {
  Graphics_Hardware_IndexBuffer_Release(reinterpret_cast<VertexBufferRecord*>(header));
  return 0;
}

// Defaults: no textures (-1), the fixed biases and factors, and identity matrices, so
// viewProjection starts as identity. The light points straight down (0, -1, 0); it is set through
// the same call callers use, with the handle the header already carries.
int InitShadowMap(HandleHeader* header) {
  auto* record = reinterpret_cast<ShadowMapRecord*>(header);
  record->textures[0] = record->textures[1] = -1;
  record->backend = record->backendStorage;
  record->depthBias = 0.002f;
  record->secondBias = 0.0f;
  record->gradientBias = 0.0007f;
  record->factors[0] = record->factors[1] = 1.0f;
  MatrixIdentity(&record->view);
  MatrixIdentity(&record->projection);
  MatrixIdentity(&record->rotation);
  MatrixMultiply(&record->viewProjection, &record->view, &record->projection);
  Graphics_ShadowMap_SetLightDirection(header->handle, 0.0f, -1.0f, 0.0f);
  return 0;
}

int TerminateShadowMap(HandleHeader* header) {
  auto* record = reinterpret_cast<ShadowMapRecord*>(header);
  // A positive result means the draw state held this map. The shader state is then flagged and the
  // shadow textures, lights and shadow parameters are re-applied, so the device drops the map.
  if (Graphics_DrawState_ForgetShadowMap(header->handle) > 0) {
    Graphics_Hardware_FlagShaderStateChanged();
    Graphics_Hardware_ApplyShadowMapTextures();
    Graphics_Light_ApplyEnabledLights();
    Graphics_Hardware_ApplyShadowMapParams();
  }
  if (record->drawing != 0) Graphics_ShadowMap_EndDraw();
  Graphics_Hardware_ReleaseShadowMap(record);
  // Sets the int that deleteNotify points to, so its holder learns the map is gone.
  if (record->deleteNotify != nullptr) *record->deleteNotify = 1;
  return 0;
}

// Runs the queued creation. Fields are unpacked in the order the lambda in
// Graphics_Shader_MakeHandle packed them. Only the code pointer is queued, so the caller's buffer
// must stay valid until this runs. The result is stored under the shader type's lock, and a
// failure marks the handle for deletion once loading ends.
void MakeShaderASyncBody(ASyncLoadRequest* queued) {
  const unsigned char* parameters = ASyncLoadParameters(queued);
  int offset = 0;
  const int handle = UnpackASyncInt(parameters, &offset);
  const int kind = UnpackASyncInt(parameters, &offset);
  const void* code = UnpackASyncPointer(parameters, &offset);
  const int size = UnpackASyncInt(parameters, &offset);
  const int copy = UnpackASyncInt(parameters, &offset);
  const int result = Graphics_Hardware_CreateShader(handle, kind, code, size, copy, 1);
  {
    CsHold hold(&HandleTypeTable[HandleTypeShader].lock, __FILE__, __LINE__);
    if (HandleHeader* header = LookupHandleData(handle)) {
      header->asyncResult = result;
      if (result < 0) header->deleteAfterLoad = 1;
    }
  }
  EndHandleASyncLoad(handle);
}

}  // namespace

// Vertex and index buffers share one record type and one pair of callbacks. Any other type gets
// the bare header size and no callbacks.
GraphicsHandleTypeInfo Graphics_Shader_GetHandleTypeInfo(int type) {
  switch (type) {
    case HandleTypeShader:
      return {static_cast<int>(sizeof(ShaderRecord)), &InitShader, &TerminateShader, nullptr};
    case HandleTypeShaderConstantBuffer:
      return {static_cast<int>(sizeof(ShaderConstantBufferRecord)), &InitConstantBuffer,
              &TerminateConstantBuffer, nullptr};
    case HandleTypeVertexBuffer:
    case HandleTypeIndexBuffer:
      return {static_cast<int>(sizeof(VertexBufferRecord)), &InitBuffer, &TerminateBuffer, nullptr};
    case HandleTypeShadowMap:
      return {static_cast<int>(sizeof(ShadowMapRecord)), &InitShadowMap, &TerminateShadowMap,
              nullptr};
    default:
      return {static_cast<int>(sizeof(HandleHeader)), nullptr, nullptr, nullptr};
  }
}

int Graphics_Shader_MakeHandle(int kind, const void* code, int size, int copyFlag, int async,
                               int insideLoader) {
  // Fails unless the device is ready, shaders are available and the system has started.
  if (GraphicsSystem.deviceReady == 0 || ShaderAvailable == 0) return -1;
  if (GraphicsSystem.started == 0) return -1;
  const int handle = AllocHandle(HandleTypeShader, insideLoader, -1);
  if (handle == -1) return -1;
  reinterpret_cast<ShaderRecord*>(LookupHandleData(handle))->kind = kind;
  // Asynchronous path: the handle is returned at once and the shader is made later by
  // MakeShaderASyncBody. If the request can't be queued, the handle is freed.
  if (async != 0 && insideLoader == 0) {
    const bool queued = QueueHandleASyncRequest(handle, &MakeShaderASyncBody, [&](void* block, int* offset) {
      PackASyncInt(block, offset, handle);
      PackASyncInt(block, offset, kind);
      PackASyncPointer(block, offset, code);
      PackASyncInt(block, offset, size);
      PackASyncInt(block, offset, copyFlag);
    });
    if (!queued) {
      FreeHandle(handle, 0, nullptr);
      return -1;
    }
    return handle;
  }
  if (Graphics_Hardware_CreateShader(handle, kind, code, size, copyFlag, insideLoader) < 0) {
    // Inside the loader, the load is ended on failure as well as on success, before the handle is
    // freed.
    if (insideLoader != 0) EndHandleASyncLoad(handle);
    FreeHandle(handle, 0, nullptr);
    return -1;
  }
  if (insideLoader != 0) EndHandleASyncLoad(handle);
  return handle;
}

int CreatePixelShaderFromMemImage(const void* code, int size) {
  // Kind 1 is a pixel shader. The code is not copied, and asynchronous creation follows the global
  // setting.
  return Graphics_Shader_MakeHandle(1, code, size, 0, IsASyncLoadOn(), 0);
}

ShaderRecord* Graphics_Shader_LookupShaderRecord(int handle, int fromLoader) {
  return AwaitRecord<ShaderRecord>(handle, HandleTypeShader, fromLoader);
}

ShadowMapRecord* Graphics_ShadowMap_LookupRecord(int handle, int fromLoader) {
  return AwaitRecord<ShadowMapRecord>(handle, HandleTypeShadowMap, fromLoader);
}

VertexBufferRecord* Graphics_Buffer_LookupRecord(int handle, int type, int fromLoader) {
  // Checked here because one record type serves both buffer kinds.
  if (type != HandleTypeVertexBuffer && type != HandleTypeIndexBuffer) return nullptr;
  return AwaitRecord<VertexBufferRecord>(handle, type, fromLoader);
}

int Graphics_ShadowMap_RefreshMatrix(ShadowMapRecord* shadowMap) {
  // For each of the 8 corners, the rotation's direction part is applied and the light-space
  // bounding box is widened; the ±1e8 seeds give way to the first corner.
  const float (*corners)[3] = shadowMap->areaInUse != 0 ? shadowMap->area : shadowMap->defaultArea;
  Vec3 low{100000000.0f, 100000000.0f, 100000000.0f};
  Vec3 high{-100000000.0f, -100000000.0f, -100000000.0f};
  for (int index = 0; index < 8; ++index) {
    const Vec3 corner{corners[index][0], corners[index][1], corners[index][2]};
    Vec3 turned{};
    Vec3TransformDir(&turned, &corner, &shadowMap->rotation);
    low = {std::min(low.x, turned.x), std::min(low.y, turned.y), std::min(low.z, turned.z)};
    high = {std::max(high.x, turned.x), std::max(high.y, turned.y), std::max(high.z, turned.z)};
  }
  // Translation sits in row 3. It centres x and y and moves the nearest z to 0; only these and the
  // diagonal scales are written here. Example: x from -10 to 30 gives translation -10 and scale
  // 2/40 = 0.05, mapping the box to -1..1. z from 5 to 25 gives -5 and 1/20, mapping depth to
  // 0..1.
  shadowMap->view.m[3][0] = -(high.x + low.x) / 2.0f;
  shadowMap->view.m[3][1] = -(high.y + low.y) / 2.0f;
  shadowMap->view.m[3][2] = -low.z;
  shadowMap->projection.m[0][0] = 2.0f / (high.x - low.x);
  shadowMap->projection.m[1][1] = 2.0f / (high.y - low.y);
  shadowMap->projection.m[2][2] = 1.0f / (high.z - low.z);
  MatrixMultiply(&shadowMap->viewProjection, &shadowMap->view, &shadowMap->projection);
  // The new view and a double copy of the projection are pushed into the transform and camera
  // state.
  Graphics_Transform_SetViewMatrixF(&shadowMap->view);
  Matrix4Double projection{};
  MatrixFloatToDouble(&projection, &shadowMap->projection);
  Graphics_Camera_SetUserProjectionMatrix(&projection);
  return 0;
}
