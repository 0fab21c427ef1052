// Shader and texture-slot selection, render-target slots and buffer writes.
#include "Graphics/ShaderSelection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/Transforms.h"

namespace {

constexpr int kVertexShader = 0;
constexpr int kPixelShader = 1;

// A shader of 0 or less is normalised to 0, meaning none. Any other value must be a shader record
// of the same kind, and a pending load is finished first. A state change is flagged only when the
// slot's value actually changes.
int SelectShader(int shader, int kind, int* slot) {
  if (shader <= 0) {
    shader = 0;
  } else {
    const ShaderRecord* record = Graphics_Shader_LookupShaderRecord(shader, 0);
    if (record == nullptr || record->kind != kind) return -1;
  }
  if (*slot != shader) {
    *slot = shader;
    Graphics_Hardware_FlagShaderStateChanged();
  }
  return 0;
}

// The slots in use run up to the highest slot that holds a target.
void CountTargets() {
  DrawState& state = GraphicsDrawState;
  // Slot 0 always counts. Slots holding -1 or 0 are empty; for example, targets in slots 1 and 3
  // give a count of 4.
  int count = 1;
  for (int slot = 1; slot < kRenderTargetSlotCount; ++slot) {
    if (state.targets[slot].target != -1 && state.targets[slot].target != 0) count = slot + 1;
  }
  state.targetCount = count;
}

int WriteBufferData(int first, const void* data, int count, int buffer, int type) {
  VertexBufferRecord* record = Graphics_Buffer_LookupRecord(buffer, type, 0);
  if (record == nullptr) return -1;
  // The range is checked in 64 bits so no sum or product can wrap.
  if (first < 0 || count < 0 ||
      static_cast<int64_t>(first) + count > static_cast<int64_t>(record->elementCount)) {
    return -1;
  }
  // An empty write succeeds before the null checks, so null data is accepted when count is 0.
  if (count == 0) return 0;
  if (data == nullptr || record->data == nullptr || record->elementSize <= 0) return -1;
  const size_t size = static_cast<size_t>(record->elementSize);
  // The CPU-side copy is updated first, then the device gets the same range. Example: elementSize
  // 12 and first 5 start at byte 60.
  std::memcpy(static_cast<uint8_t*>(record->data) + static_cast<size_t>(first) * size, data,
              static_cast<size_t>(count) * size);
  const int result = type == HandleTypeVertexBuffer
                         ? Graphics_Hardware_VertexBuffer_Fill(record, first, data, count)
                         : Graphics_Hardware_IndexBuffer_Fill(record, first, data, count);
  return result < 0 ? -1 : 0;
}

}  // namespace

int SelectPixelShader(int shader) {
  // Pixel shaders go in userShaders[0] and vertex shaders in userShaders[1].
  return SelectShader(shader, kPixelShader, &GraphicsDrawState.userShaders[0]);
}

int SelectVertexShader(int shader) {
  return SelectShader(shader, kVertexShader, &GraphicsDrawState.userShaders[1]);
}

int SetShaderTextureSlot(int slot, int handle) {
  if (slot < 0 || slot >= kShaderTextureSlotCount) return -1;
  if (handle == -1) {
    // A handle of -1 is stored as 0, clearing the slot. Any other handle must be a graph or a
    // shadow map.
    handle = 0;
  } else if (Graphics_Image_LookupGraphRecord(handle, 0) == nullptr &&
             Graphics_ShadowMap_LookupRecord(handle, 0) == nullptr) {
    return -1;
  }
  if (GraphicsDrawState.shaderTextures[slot] != handle) {
    GraphicsDrawState.shaderTextures[slot] = handle;
    Graphics_Hardware_FlagShaderStateChanged();
  }
  return 0;
}

int SetRenderTargetSlot(int slot, int target, int surface, int mip) {
  // Slot 0, the draw target, exists on every renderer.
  const int slots = std::clamp(GraphicsCaps.renderTargetCount, 1, kRenderTargetSlotCount);
  if (slot < 0 || slot >= slots) return -1;
  // A plain slot 0 (surface 0, mip 0) goes through SetDrawTarget. Other settings need a nonzero
  // backend kind.
  if (slot == 0 && surface == 0 && mip == 0) return SetDrawTarget(target);
  if (GraphicsBackendKind == 0) return -1;
  DrawState& state = GraphicsDrawState;
  // Stored before the backend call, so the slot holds the request even when the device fails.
  state.targets[slot] = {target, surface, mip};
  if (slot == 0) {
    int width = 0;
    int height = 0;
    GetGraphDimensions(target, &width, &height);
    // The target size is the graph's size reduced to the chosen mip level.
    if (mip > 0) Graphics_Image_MipLevelSize(width, height, mip, &width, &height);
    state.targetWidth = width;
    state.targetHeight = height;
  }
  const int result = Graphics_Hardware_SetRenderTargetSlot(slot, target, surface, mip);
  // Counted after the back end: it empties a slot whose graph is gone.
  if (slot != 0) CountTargets();
  if (result < 0) return -1;
  // The camera is reset only when slot 0 was set successfully.
  if (slot == 0) Graphics_Camera_ResetForDrawTarget(target);
  return 0;
}

int WriteVertexBufferData(int first, const void* data, int count, int buffer) {
  return WriteBufferData(first, data, count, buffer, HandleTypeVertexBuffer);
}

int WriteIndexBufferData(int first, const void* data, int count, int buffer) {
  return WriteBufferData(first, data, count, buffer, HandleTypeIndexBuffer);
}
