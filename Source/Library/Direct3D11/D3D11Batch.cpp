// The 2D vertex batch of the Direct3D 11 backend and the setters of its 2D
// draw settings.
#include "Direct3D11/D3D11Batch.h"

#include <cstring>

#include "Direct3D11/D3D11Buffer.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11StateObject.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Main/AsyncLoad.h"
#include "Main/Windows/System.h"
#include "Model/ModelHooks.h"

using namespace platform;

// Zero-initialised, so no buffer is mapped and no vertices are queued until the batch buffer is
// made and mapped.
D3D11VertexBatchRecord D3D11Batch{};
D3D11DrawSettings2DRecord D3D11DrawSettings2D{};

namespace {

// Every setter below goes through this one record, which is compared against incoming values to
// skip redundant changes.
D3D11DrawSettings2DRecord& Settings() { return D3D11DrawSettings2D; }

// -1 without a device, 1 when equal and not forced, else 0 after the flush
// (skipped while forced).
int Begin(bool equal) {
  // Without a device, nothing is stored, and callers return -1.
  if (D3D11_HasDevice() == 0) return -1;
  const int force = D3D11State.force;
  // Callers follow the pattern "if (begun) return Result(begun)", so this value makes an unchanged
  // setting return 0 without flushing.
  if (force == 0 && equal) return 1;
  if (force == 0) {
    // Queued vertices are drawn with the old settings before any setting changes; without this,
    // they would be drawn with the new ones.
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushPendingDraw();
  }
  return 0;
}

// Maps Begin's "unchanged" value 1 to success 0 and keeps -1.
int Result(int begun) { return begun < 0 ? -1 : 0; }

// Writes the same value into count consecutive floats starting at index at, then marks the buffer
// changed. Nothing happens when the constant buffer or its storage is missing.
void WritePixelBase(int at, float value, int count) {
  D3D11ConstantBuffer* record = D3D11Constants.pixelBase;
  if (record == nullptr || record->data == nullptr) return;
  float* floats = static_cast<float*>(record->data);
  for (int index = 0; index < count; ++index) floats[at + index] = value;
  record->changed = 1;
}

// Carries nextClass across CallOnMainThread, which receives it as a plain MainThreadCall.
struct FlushCall : MainThreadCall {
  int nextClass;
};

// Out-of-range values are clamped before indexing the kind table. For example, batchClass 3 with
// textureMode 5 reads D3D11BatchKind[0][0].
int BatchKind(const D3D11VertexBatchRecord& batch) {
  const int batchClass = batch.batchClass == 1 ? 1 : 0;
  const int mode = batch.textureMode < 0 || batch.textureMode > 2 ? 0 : batch.textureMode;
  return D3D11BatchKind[batchClass][mode];
}

}  // namespace

// The 3D set-up answers 1 when its shaders are bound, 0 when one could not
// be made.
int Graphics_D3D11_BindKindShader(int kind) {
  // Kind 5 is the 3D normal-draw path: a set-up result of 0 becomes -1, and the geometry shader is
  // left as it is.
  if (kind == 5) return Graphics_D3D11_Shader_Normal3DDraw_Setup() == 0 ? -1 : 0;
  Graphics_D3D11_RenderState_BindVertexShader(D3D11Shaders.vertex2D[kind], 1);
  // A geometry shader left bound from earlier drawing would otherwise stay in effect for 2D
  // drawing.
  if (D3D11State.geometryShader != nullptr) Graphics_D3D11_RenderState_ClearGeometryShader();
  return 0;
}

// Maps with discard only when the buffer exists and is not already mapped; an already mapped
// buffer keeps its mapping. The write position always returns to the start of the mapping, or to
// null when mapping failed.
void Graphics_D3D11_Batch_MapEmpty() {
  D3D11VertexBatchRecord& batch = D3D11Batch;
  if (batch.batchBuffer != nullptr && batch.mapped == nullptr) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11Ctx_Map(batch.batchBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK)
      batch.mapped = static_cast<uint8_t*>(mapped.pData);
  }
  batch.writePosition = batch.mapped;
}

// The number of whole vertices of this kind that fit in the batch buffer.
int Graphics_D3D11_BatchMaxVertices(int kind) {
  return D3D11BatchBufferBytes / D3D11VertexKindStride[kind];
}

// Returns a pointer to room for count vertices in the mapped batch buffer, or null. The batch is
// flushed first when it holds another class, has a different topology, or would reach its
// capacity. Because the test uses >=, a batch is flushed before it becomes exactly full.
void* Graphics_D3D11_Batch_Reserve(int count, int topology) {
  MDL_FlushPendingDraw();
  D3D11VertexBatchRecord& batch = D3D11Batch;
  if (batch.batchClass != 0 || batch.topology != topology ||
      batch.vertexCount + count >= Graphics_D3D11_BatchMaxVertices(BatchKind(batch))) {
    // Flushing with next class 0 also resets the class, so a batch from another class restarts as
    // class 0.
    Graphics_D3D11_FlushVertexBatch(0, 0);
    batch.topology = topology;
  }
  // A batch whose buffer could not be mapped again takes nothing.
  if (batch.mapped == nullptr || batch.writePosition == nullptr) return nullptr;
  const int stride = D3D11VertexKindStride[BatchKind(batch)];
  // Catches a request that cannot fit even in an empty batch, and returns null before anything is
  // reserved.
  if ((batch.vertexCount + count) * stride > D3D11BatchBufferBytes) return nullptr;
  void* at = batch.writePosition;
  batch.writePosition += count * stride;
  batch.vertexCount += count;
  return at;
}

// With onMainThread set, the request is packaged and run through CallOnMainThread, and that call's
// result is returned. Otherwise it draws the queued vertices with the batch's topology, input
// layout, shader and buffer, then empties the batch and maps it again for writing.
int Graphics_D3D11_FlushVertexBatch(int nextClass, int onMainThread) {
  if (onMainThread != 0) {
    FlushCall call{};
    call.run = &Graphics_D3D11_FlushVertexBatch_OnMainThread;
    call.nextClass = nextClass;
    return CallOnMainThread(&call);
  }
  if (D3D11_HasDevice() == 0) return -1;
  D3D11VertexBatchRecord& batch = D3D11Batch;
  // An empty batch, a requested quit or suppressed drawing skips the draw, but still resets the
  // count and maps the buffer again below.
  if (batch.vertexCount != 0 && IsQuitRequested() == 0 && batch.suppressDrawing == 0) {
    const int kind = BatchKind(batch);
    // A mapped buffer has to be unmapped before the GPU can read it for the draw.
    if (batch.mapped != nullptr) {
      D3D11Ctx_UnmapAsync(batch.batchBuffer, 0, 0);
      batch.mapped = nullptr;
    }
    Graphics_D3D11_RenderState_SetTopology(batch.topology);
    Graphics_D3D11_RenderState_BindInputLayout(D3D11Shaders.vertexKind[kind]);
    if (Graphics_D3D11_BindKindShader(kind) != 0) return -1;
    Graphics_D3D11_RenderState_BindVertexBuffer(batch.batchBuffer, D3D11VertexKindStride[kind]);
    // The committed state objects must be current before the draw call uses them.
    Graphics_D3D11_CommitStateObjects();
    D3D11Ctx_Draw(static_cast<UINT>(batch.vertexCount), 0);
    GraphicsDrawState.drawCallCount += 1;
  }
  // A negative nextClass keeps the current class.
  if (nextClass >= 0) batch.batchClass = nextClass;
  batch.vertexCount = 0;
  Graphics_D3D11_Batch_MapEmpty();
  return 0;
}

int Graphics_D3D11_FlushVertexBatch_OnMainThread(MainThreadCall* call) {
  return Graphics_D3D11_FlushVertexBatch(static_cast<FlushCall*>(call)->nextClass, 0);
}

// Draws count vertices of one kind straight from the caller's memory, through the shared vertex
// buffer and not through the batch. The buffer is reserved for the byte size, refilled with
// discard, unmapped, bound and drawn. Kinds outside 0 to 7 and negative counts are rejected; a
// count of 0 copies nothing, but still issues the draw.
int Graphics_D3D11_SharedVertexBuffer_Draw(int kind, int topology, const void* vertices,
                                           int count, int setShader) {
  if (kind < 0 || kind > 7 || count < 0) return -1;
  const int bytes = D3D11VertexKindStride[kind] * count;
  // Nothing is written through a missing buffer or mapping.
  if (Graphics_D3D11_CommonVertexBuffer_Reserve(bytes) != 0) return -1;
  ID3D11Buffer* buffer = D3D11Batch.commonBuffer;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11Ctx_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK ||
      mapped.pData == nullptr)
    return -1;
  if (bytes > 0) std::memcpy(mapped.pData, vertices, static_cast<size_t>(bytes));
  D3D11Ctx_UnmapAsync(buffer, 0, 0);
  // Topology and input layout are set only while a device exists; the buffer binding and the draw
  // below run either way.
  if (D3D11_HasDevice() != 0) {
    Graphics_D3D11_RenderState_SetTopology(topology);
    Graphics_D3D11_RenderState_BindInputLayout(D3D11Shaders.vertexKind[kind]);
  }
  // Callers that have already bound a shader pass setShader as 0 to keep it.
  if (setShader != 0 && Graphics_D3D11_BindKindShader(kind) != 0) return -1;
  Graphics_D3D11_RenderState_BindVertexBuffer(buffer, D3D11VertexKindStride[kind]);
  Graphics_D3D11_CommitStateObjects();
  D3D11Ctx_Draw(static_cast<UINT>(count), 0);
  GraphicsDrawState.drawCallCount += 1;
  return 0;
}

// The equality test covers only the texture pointer, so a new view for the same texture is not
// stored. Switching between textured and untextured drawing marks the shader set-up as pending.
int Graphics_D3D11_DrawState_BindTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view) {
  D3D11DrawSettings2DRecord& settings = Settings();
  if (const int begun = Begin(settings.texture == texture)) return Result(begun);
  if ((settings.texture == nullptr) != (texture == nullptr)) settings.setupPending = 1;
  settings.texture = texture;
  settings.textureView = view;
  settings.textureChanged = 1;
  D3D11State.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_DrawState_BindBlendTexture(ID3D11Texture2D* texture,
                                              ID3D11ShaderResourceView* view, int width,
                                              int height) {
  D3D11DrawSettings2DRecord& settings = Settings();
  if (const int begun = Begin(settings.blendTexture == texture)) return Result(begun);
  if ((settings.blendTexture == nullptr) != (texture == nullptr)) settings.setupPending = 1;
  settings.blendTexture = texture;
  settings.blendTextureView = view;
  // Width and height are stored only for a real texture; a null texture keeps the last size. The
  // reciprocals are kept for later use, for example 256 becomes 0.00390625.
  if (texture != nullptr) {
    settings.blendTextureWidth = static_cast<float>(width);
    settings.blendTextureHeight = static_cast<float>(height);
    settings.reciprocalWidth = 1.0f / settings.blendTextureWidth;
    settings.reciprocalHeight = 1.0f / settings.blendTextureHeight;
  }
  settings.textureChanged = 1;
  D3D11State.settingsChanged = 1;
  return 0;
}

// Reads parameters[0] for kind 0, and both parameters[0] and parameters[1] for kind 1. Other kinds
// compare only the kind and read no parameters.
int Graphics_D3D11_DrawState_SetBlendGraphParams(int kind, const int* parameters) {
  D3D11DrawSettings2DRecord& settings = Settings();
  bool equal = settings.blendGraphKind == kind;
  if (equal && kind == 0) equal = settings.kind0Parameter == parameters[0];
  if (equal && kind == 1)
    equal = settings.borderParameter == parameters[0] && settings.borderRange == parameters[1];
  if (const int begun = Begin(equal)) return Result(begun);
  settings.blendGraphKind = kind;
  if (kind == 0) settings.kind0Parameter = parameters[0];
  if (kind == 1) {
    settings.borderParameter = parameters[0];
    settings.borderRange = parameters[1];
  }
  settings.setupPending = 1;
  D3D11State.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_DrawState_SetAlphaTest(int mode, int reference) {
  D3D11DrawSettings2DRecord& settings = Settings();
  const bool equal = settings.alphaTestMode == mode && settings.alphaTestReference == reference;
  if (const int begun = Begin(equal)) return Result(begun);
  settings.alphaTestMode = mode;
  settings.alphaTestReference = reference;
  D3D11State.settingsChanged = 1;
  settings.setupPending = 1;
  return 0;
}

// customBlend is compared as seven ints by memcmp, so any changed entry counts as a change.
int Graphics_D3D11_RenderState_SetDrawBlend(int blendMode, const int customBlend[7],
                                            int useAlphaTest, int useAlphaChannel) {
  D3D11DrawSettings2DRecord& settings = Settings();
  const bool equal = settings.blendMode == blendMode &&
                     std::memcmp(settings.customBlend, customBlend, sizeof settings.customBlend) ==
                         0 &&
                     settings.useAlphaTest == useAlphaTest &&
                     settings.useAlphaChannel == useAlphaChannel;
  if (const int begun = Begin(equal)) return Result(begun);
  settings.blendMode = blendMode;
  // A re-send passes the stored array itself.
  std::memmove(settings.customBlend, customBlend, sizeof settings.customBlend);
  settings.useAlphaTest = useAlphaTest;
  settings.useAlphaChannel = useAlphaChannel;
  D3D11State.settingsChanged = 1;
  settings.setupPending = 1;
  return 0;
}

int Graphics_D3D11_DrawState_SetKeepDestAlpha(int flag) {
  D3D11DrawSettings2DRecord& settings = Settings();
  if (const int begun = Begin(settings.keepDestinationAlpha == flag)) return Result(begun);
  settings.keepDestinationAlpha = flag;
  D3D11State.settingsChanged = 1;
  settings.setupPending = 1;
  return 0;
}

// Writes 1.0 or 0.0 into three consecutive floats of the pixel constant buffer. Unlike most
// setters here, it raises only setupPending and leaves D3D11State.settingsChanged alone.
int Graphics_D3D11_DrawState_SetColorSwitch(int flag) {
  D3D11DrawSettings2DRecord& settings = Settings();
  if (const int begun = Begin(settings.colorSwitch == flag)) return Result(begun);
  settings.colorSwitch = flag;
  WritePixelBase(D3D11Layout::kColorSwitch, flag != 0 ? 1.0f : 0.0f, 3);
  settings.setupPending = 1;
  return 0;
}

// Like the colour switch, but it writes a single float.
int Graphics_D3D11_DrawState_SetAlphaSwitch(int flag) {
  D3D11DrawSettings2DRecord& settings = Settings();
  if (const int begun = Begin(settings.alphaSwitch == flag)) return Result(begun);
  settings.alphaSwitch = flag;
  WritePixelBase(D3D11Layout::kAlphaSwitch, flag != 0 ? 1.0f : 0.0f, 1);
  settings.setupPending = 1;
  return 0;
}

// The value goes into the float buffer through Graphics_D3D11_WriteInt, not as a float, and only
// when the pixel constant buffer and its storage exist.
int Graphics_D3D11_DrawState_SetIntegerSwitch(int flag) {
  D3D11DrawSettings2DRecord& settings = Settings();
  if (const int begun = Begin(settings.integerSwitch == flag)) return Result(begun);
  settings.integerSwitch = flag;
  D3D11ConstantBuffer* record = D3D11Constants.pixelBase;
  if (record != nullptr && record->data != nullptr) {
    Graphics_D3D11_WriteInt(static_cast<float*>(record->data) + D3D11Layout::kIntegerSwitch,
                            flag != 0 ? 1 : 0);
    record->changed = 1;
  }
  settings.setupPending = 1;
  return 0;
}
