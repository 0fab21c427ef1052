// Double of the Direct3D 11 batch operations the shader choice and the
// stretch copy call: each call is kept in CallLog; the common vertex buffer
// grows into a real dynamic buffer of the device, as the backend's would.
#include <string>

#include "CallLog.h"
#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"

using namespace platform;

int Graphics_D3D11_DrawState_SetAlphaSwitch(int flag) {
  LogCall("Graphics_D3D11_DrawState_SetAlphaSwitch", {std::to_string(flag)});
  D3D11DrawSettings2D.alphaSwitch = flag;
  return 0;
}

int Graphics_D3D11_CommonVertexBuffer_Reserve(int bytes) {
  LogCall("Graphics_D3D11_CommonVertexBuffer_Reserve", {std::to_string(bytes)});
  D3D11VertexBatchRecord& batch = D3D11Batch;
  if (batch.commonBuffer != nullptr && batch.commonBufferSize >= bytes) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  if (batch.commonBuffer != nullptr) {
    if (D3D11State.vertexBuffer == batch.commonBuffer)
      Graphics_D3D11_RenderState_BindVertexBuffer(nullptr, 0);
    D3D11Buffer_ReleaseCounted(batch.commonBuffer);
    batch.commonBuffer = nullptr;
    batch.commonBufferSize = 0;
  }
  const int size = (bytes + 16399) / 16 * 16;
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = static_cast<UINT>(size);
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  if (D3D11Dev_CreateBuffer(&desc, nullptr, &batch.commonBuffer) != S_OK) {
    batch.commonBuffer = nullptr;
    return -1;
  }
  batch.commonBufferSize = size;
  return 0;
}
