// One-off vertex and index lists through growable common buffers, handle
// buffers and shadow-map objects.
#include "Direct3D11/D3D11Buffer.h"

#include <cstring>

#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11StateObject.h"
#include "Graphics/DrawState.h"
#include "Graphics/ShaderHandles.h"
#include "Main/Log.h"

using namespace platform;

namespace {

// n bytes and 16 KiB of headroom, rounded up to 16.
int GrownSize(int bytes) { return (bytes + 16399) / 16 * 16; }

// Creates a buffer the CPU can only write and the GPU reads, sized exactly as given; any result
// other than S_OK gives null, which every caller here treats as a failure.
ID3D11Buffer* MakeDynamicBuffer(int size, UINT bind) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = static_cast<UINT>(size);
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  ID3D11Buffer* buffer = nullptr;
  if (D3D11Dev_CreateBuffer(&desc, nullptr, &buffer) != S_OK) return nullptr;
  return buffer;
}

// Copies through a discarding map; -1 when the map fails, before any copy.
int WriteDiscard(ID3D11Buffer* buffer, const void* data, int bytes) {
  // A discarding map hands back memory whose earlier contents are dropped, so each one-off list is
  // written from offset 0 and drawn from there.
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (buffer == nullptr || D3D11Ctx_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK ||
      mapped.pData == nullptr)
    return -1;
  if (bytes > 0) std::memcpy(mapped.pData, data, static_cast<size_t>(bytes));
  D3D11Ctx_UnmapAsync(buffer, 0, 0);
  return 0;
}

bool Is16(int format) { return format == D3D11IndexFormat16; }

}  // namespace

int Graphics_D3D11_CommonVertexBuffer_Reserve(int bytes) {
  D3D11VertexBatchRecord& batch = D3D11Batch;
  // The buffer only grows: a request at or below the current size keeps the existing buffer, so it
  // never shrinks.
  if (batch.commonBuffer != nullptr && batch.commonBufferSize >= bytes) return 0;
  if (batch.commonBuffer != nullptr) {
    // The cached binding is compared by pointer, so it is cleared before the release; otherwise a
    // new buffer created at the same address could look already bound.
    if (D3D11State.vertexBuffer == batch.commonBuffer)
      Graphics_D3D11_RenderState_BindVertexBuffer(nullptr, 0);
    // The pointer and size are cleared before the new buffer is made, so a failed creation leaves
    // null with size 0 and the next call tries again.
    D3D11Buffer_ReleaseCounted(batch.commonBuffer);
    batch.commonBuffer = nullptr;
    batch.commonBufferSize = 0;
  }
  // Worked example: 1000 bytes gives (1000 + 16399) / 16 * 16 = 17392, which is 17384 rounded up
  // to 16.
  const int size = GrownSize(bytes);
  batch.commonBuffer = MakeDynamicBuffer(size, D3D11_BIND_VERTEX_BUFFER);
  if (batch.commonBuffer == nullptr) {
    LogFormatUtf16(u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )", size);
    return -1;
  }
  batch.commonBufferSize = size;
  return 0;
}

int Graphics_D3D11_CommonIndexBuffer_Reserve(int bytes, int format) {
  D3D11VertexBatchRecord& batch = D3D11Batch;
  // Only the 16-bit constant selects the 16-bit buffer; every other format value uses the 32-bit
  // one.
  ID3D11Buffer*& buffer = Is16(format) ? batch.commonIndexBuffer16 : batch.commonIndexBuffer32;
  int& bufferSize = Is16(format) ? batch.commonIndexBuffer16Size : batch.commonIndexBuffer32Size;
  if (buffer != nullptr && bufferSize >= bytes) return 0;
  // The release also clears the cached index binding when this buffer is the bound one.
  if (buffer != nullptr) Graphics_D3D11_CommonIndexBuffer_Release(format);
  const int size = GrownSize(bytes);
  buffer = MakeDynamicBuffer(size, D3D11_BIND_INDEX_BUFFER);
  if (buffer == nullptr) {
    LogFormatUtf16(u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )", size);
    return -1;
  }
  bufferSize = size;
  return 0;
}

int Graphics_D3D11_CommonIndexBuffer_Release(int format) {
  D3D11VertexBatchRecord& batch = D3D11Batch;
  ID3D11Buffer*& buffer = Is16(format) ? batch.commonIndexBuffer16 : batch.commonIndexBuffer32;
  int& bufferSize = Is16(format) ? batch.commonIndexBuffer16Size : batch.commonIndexBuffer32Size;
  if (buffer != nullptr && D3D11State.indexBuffer == buffer) {
    D3D11State.indexBuffer = nullptr;
    // With no buffer bound, the cached format goes back to the 16-bit value.
    D3D11State.indexFormat = static_cast<DXGI_FORMAT>(D3D11IndexFormat16);
  }
  D3D11Buffer_ReleaseCounted(buffer);
  buffer = nullptr;
  bufferSize = 0;
  return 0;
}

int Graphics_D3D11_DrawIndexedList(int kind, int topology, const void* vertices, int vertexCount,
                                   const void* indices, int indexCount, int format, int setShader) {
  // The kind indexes the eight-entry stride table and the shader vertex-kind arrays, so it must be
  // 0 to 7.
  if (kind < 0 || kind > 7 || vertexCount < 0 || indexCount < 0) return -1;
  if (D3D11_HasDevice() == 0) return -1;
  const int indexSize = format == D3D11IndexFormat32 ? 4 : 2;
  const int stride = D3D11VertexKindStride[kind];
  // Worked example: kind 2 (stride 40) with 100 vertices needs 4000 bytes; 300 indices of 2 bytes
  // need 600.
  const int vertexBytes = vertexCount * stride;
  const int indexBytes = indexCount * indexSize;
  // Both buffers are reserved before either is written, because growing a buffer releases the old
  // one and can unbind it.
  if (Graphics_D3D11_CommonVertexBuffer_Reserve(vertexBytes) != 0 ||
      Graphics_D3D11_CommonIndexBuffer_Reserve(indexBytes, format) != 0)
    return -1;
  D3D11VertexBatchRecord& batch = D3D11Batch;
  ID3D11Buffer* indexBuffer = Is16(format) ? batch.commonIndexBuffer16 : batch.commonIndexBuffer32;
  if (WriteDiscard(batch.commonBuffer, vertices, vertexBytes) != 0 ||
      WriteDiscard(indexBuffer, indices, indexBytes) != 0)
    return -1;

  // The topology, input layout, optional shader and buffer bindings are all set before the state
  // objects are committed and the draw is issued.
  Graphics_D3D11_RenderState_SetTopology(topology);
  Graphics_D3D11_RenderState_BindInputLayout(D3D11Shaders.vertexKind[kind]);
  if (setShader != 0 && Graphics_D3D11_BindKindShader(kind) != 0) return -1;
  Graphics_D3D11_RenderState_BindVertexBuffer(batch.commonBuffer, stride);
  Graphics_D3D11_RenderState_BindIndexBuffer(indexBuffer, static_cast<DXGI_FORMAT>(format));
  Graphics_D3D11_CommitStateObjects();
  // Both lists start at offset 0 of their buffers, so the start index and base vertex are both 0.
  D3D11Ctx_DrawIndexed(static_cast<UINT>(indexCount), 0, 0);
  GraphicsDrawState.drawCallCount += 1;
  return 0;
}

// A handle without a backend part or a device buffer is left as it is and still returns 0.
int Graphics_D3D11_Buffer_UpdateRange(VertexBufferRecord* buffer, int first, const void* data,
                                      int count) {
  if (buffer == nullptr || buffer->backend == nullptr) return 0;
  ID3D11Buffer* device = static_cast<D3D11BufferPart*>(buffer->backend)->buffer;
  if (device == nullptr) return 0;
  D3D11_BOX box{};
  // The box is given in bytes: for element size 32, first 10 and count 5 it covers bytes 320 to
  // 480.
  box.left = static_cast<UINT>(first * buffer->elementSize);
  box.right = static_cast<UINT>((first + count) * buffer->elementSize);
  // A buffer is one-dimensional, so the box spans exactly one row and one slice.
  box.top = 0;
  box.bottom = 1;
  box.front = 0;
  box.back = 1;
  D3D11Ctx_UpdateSubresource(device, 0, &box, data, 0, 0);
  return 0;
}

int Graphics_D3D11_IndexBuffer_Release(VertexBufferRecord* buffer) {
  if (buffer == nullptr || buffer->backend == nullptr) return 0;
  D3D11BufferPart* part = static_cast<D3D11BufferPart*>(buffer->backend);
  if (part->buffer != nullptr) {
    D3D11Buffer_ReleaseCounted(part->buffer);
    // The pointer is cleared so the handle no longer refers to the released buffer.
    part->buffer = nullptr;
  }
  return 0;
}

int Graphics_D3D11_ReleaseShadowMap(ShadowMapRecord* shadowMap) {
  if (shadowMap == nullptr || shadowMap->backend == nullptr) return 0;
  D3D11ShadowMapPart* part = static_cast<D3D11ShadowMapPart*>(shadowMap->backend);
  // Each of the five objects is released and its pointer cleared, so the part keeps nothing that
  // has been released.
  D3D11RTV_ReleaseCounted(part->target);
  part->target = nullptr;
  D3D11SRV_ReleaseCounted(part->view);
  part->view = nullptr;
  D3D11Texture2D_ReleaseCounted(part->texture);
  part->texture = nullptr;
  D3D11Texture2D_ReleaseCounted(part->depthTexture);
  part->depthTexture = nullptr;
  D3D11DSV_ReleaseCounted(part->depthView);
  part->depthView = nullptr;
  return 0;
}

int Graphics_D3D11_InvalidateShadowMapUse() {
  // Nothing is bound here; the two flags make the next standard 2D set-up run again.
  D3D11DrawSettings2D.setupPending = 1;
  D3D11State.settingsChanged = 1;
  return 0;
}

namespace {

// Matches the three entries of the front end's shadowMapSlots array.
constexpr int kShadowMapSlots = 3;

ShadowMapRecord* ShadowMapInSlot(int slot) {
  const int handle = GraphicsDrawState.shadowMapSlots[slot];
  // A handle of 0 or below means the slot is empty.
  return handle > 0 ? Graphics_ShadowMap_LookupRecord(handle, 0) : nullptr;
}

}  // namespace

void Graphics_D3D11_ApplyShadowMapParams() {
  D3D11ConstantBuffer* record = D3D11Constants.pixelShadow;
  // If the pixel shadow constant buffer has not been created, nothing is written.
  if (record == nullptr || record->data == nullptr) return;
  float* constants = static_cast<float*>(record->data);
  for (int slot = 0; slot < kShadowMapSlots; ++slot) {
    float* parameters = constants + D3D11Layout::ShadowParameters(slot);
    float* factors = constants + D3D11Layout::ShadowLightFactors(slot);
    const ShadowMapRecord* shadowMap = ShadowMapInSlot(slot);
    // All three light factors are reset to 1 for every slot, so an empty slot ends up with factors
    // 1 and parameters (1, 0).
    for (int light = 0; light < 3; ++light) factors[light] = 1.0f;
    if (shadowMap == nullptr) {
      parameters[0] = 1.0f;
      parameters[1] = 0.0f;
      continue;
    }
    parameters[0] = shadowMap->factors[0];
    parameters[1] = shadowMap->factors[1];
    for (int light = 0; light < 3; ++light) factors[light] = Graphics_Light_ShadowFactor(light, slot);
  }
  // Marks the whole buffer so that the next upload sends it.
  record->changed = 1;
}

void Graphics_D3D11_ApplyShadowMapMatrices() {
  D3D11ConstantBuffer* record = D3D11Constants.extraVertex;
  if (record == nullptr || record->data == nullptr) return;
  float* constants = static_cast<float*>(record->data);
  for (int slot = 0; slot < kShadowMapSlots; ++slot) {
    const ShadowMapRecord* shadowMap = ShadowMapInSlot(slot);
    // An empty slot passes null, which writes rows of (0, 0, 0, -1) in place of a matrix.
    Graphics_D3D11_WriteShadowMapMatrix(constants, slot,
                                        shadowMap != nullptr ? &shadowMap->viewProjection : nullptr);
  }
  record->changed = 1;
}
