// Constant buffers of the Direct3D 11 backend, the built-in ones and the
// recomputed fields of their layouts.
#include "Direct3D11/D3D11ConstantBuffer.h"

#include <bit>
#include <cmath>
#include <cstddef>

#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Log.h"
#include "Memory.h"
#include "Windows/Thread.h"

using namespace platform;

// The built-in buffers start out null and are filled by CreateBuiltinConstantBuffers.
D3D11BuiltinConstantBuffers D3D11Constants{};

namespace {

// Guards the live list: asynchronous loads may make user constant buffers.
struct ConstantBufferLockTag {};
CsRecord* ConstantBufferLock() { return ProcessLock<ConstantBufferLockTag>(); }

// An intrusive doubly linked list of every live buffer together with its count; both are changed
// only while the process lock is held.
D3D11ConstantBuffer* liveHead = nullptr;
int liveCount = 0;

struct BuiltinEntry {
  // A pointer to a member, so the creation and deletion loops can fill or clear each field of
  // D3D11Constants from a single table.
  D3D11ConstantBuffer* D3D11BuiltinConstantBuffers::*member;
  int size;
};

// Every size is a multiple of 16, as Create requires; for example 768 = 48 × 16.
constexpr BuiltinEntry kBuiltins[] = {
    {&D3D11BuiltinConstantBuffers::common, 768},
    {&D3D11BuiltinConstantBuffers::transform, 256},
    {&D3D11BuiltinConstantBuffers::extraVertex, 288},
    {&D3D11BuiltinConstantBuffers::localWorld, 2592},
    {&D3D11BuiltinConstantBuffers::pixelBase, 80},
    {&D3D11BuiltinConstantBuffers::pixelShadow, 96},
    {&D3D11BuiltinConstantBuffers::pixelFilter, 1280},
};

float* Floats(D3D11ConstantBuffer* record) { return static_cast<float*>(record->data); }

void Unlink(D3D11ConstantBuffer* record) {
  CsHold hold(ConstantBufferLock(), __FILE__, __LINE__);
  if (record->prev != nullptr) {
    record->prev->next = record->next;
  } else {
    // A record with no predecessor is the head, so the head moves on to its successor.
    liveHead = record->next;
  }
  if (record->next != nullptr) record->next->prev = record->prev;
  record->next = nullptr;
  record->prev = nullptr;
  --liveCount;
}

}  // namespace

D3D11ConstantBuffer* Graphics_D3D11_ConstantBuffer_Create(int size, int asyncThread) {
  // For example, 96 is accepted while 100 and 0 are rejected.
  if (size <= 0 || size % 16 != 0) {
    LogAddUtf16(u"定数バッファのサイズは１６の倍数である必要があります\n");
    return nullptr;
  }
  auto* record = static_cast<D3D11ConstantBuffer*>(
      TrackedCalloc(sizeof(D3D11ConstantBuffer) + static_cast<size_t>(size), __FILE__, __LINE__));
  if (record == nullptr) {
    LogAddUtf16(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = static_cast<UINT>(size);
  // Default usage: the contents change through UpdateSubresource in Upload, never through a map.
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  // Made without the lock: a worker waiting here for the main thread must
  // not hold what the main thread may need meanwhile.
  if (D3D11Dev_CreateBufferAsync(&desc, nullptr, &record->buffer, asyncThread) != S_OK) {
    LogAddUtf16(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
    // Only S_OK counts a buffer, so one that came back otherwise goes uncounted.
    D3DObject_Release(record->buffer);
    TrackedFree(record);
    return nullptr;
  }
  record->size = size;
  record->data = record + 1;
  record->changed = 0;

  // The lock is taken only to push the record onto the front of the list.
  CsHold hold(ConstantBufferLock(), __FILE__, __LINE__);
  record->prev = nullptr;
  record->next = liveHead;
  if (liveHead != nullptr) liveHead->prev = record;
  liveHead = record;
  ++liveCount;
  return record;
}

// A null record returns 0. Otherwise the cached bindings are cleared, then the device buffer
// released, the record unlinked and the memory freed.
int Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBuffer* record) {
  if (record == nullptr) return 0;
  // A later buffer at the same address must not pass for bound.
  for (int slot = 0; slot < D3D11ConstantBufferSlots; ++slot) {
    if (D3D11State.vsConstantBuffers[slot] == record->buffer)
      D3D11State.vsConstantBuffers[slot] = nullptr;
    if (D3D11State.psConstantBuffers[slot] == record->buffer)
      D3D11State.psConstantBuffers[slot] = nullptr;
  }
  D3D11Buffer_ReleaseCounted(record->buffer);
  Unlink(record);
  TrackedFree(record);
  return 0;
}

// Writers only set `changed`; this call sends the whole CPU copy (the null box covers the entire
// buffer) and clears the flag, and it does nothing while the flag is clear.
int Graphics_D3D11_ConstantBuffer_Upload(D3D11ConstantBuffer* record) {
  if (record == nullptr || record->changed == 0) return 0;
  D3D11Ctx_UpdateSubresource(record->buffer, 0, nullptr, record->data, 0, 0);
  record->changed = 0;
  return 0;
}

int Graphics_D3D11_ConstantBuffer_Count() {
  CsHold hold(ConstantBufferLock(), __FILE__, __LINE__);
  return liveCount;
}

int Graphics_D3D11_RenderState_BindPSConstantBuffers(int first, int count,
                                                     D3D11ConstantBuffer* const* records) {
  // For example, first 2 with count 3 needs at least 5 slots.
  if (first < 0 || count < 0 || first + count > D3D11ConstantBufferSlots) return -1;
  // With a single record, the address of its buffer field is passed directly; larger counts gather
  // the buffers into a local array first.
  if (count == 1)
    return Graphics_D3D11_RenderState_SetPSConstantBuffers(first, 1, &records[0]->buffer);
  ID3D11Buffer* buffers[D3D11ConstantBufferSlots] = {};
  for (int index = 0; index < count; ++index) buffers[index] = records[index]->buffer;
  return Graphics_D3D11_RenderState_SetPSConstantBuffers(first, count, buffers);
}

int Graphics_D3D11_CreateBuiltinConstantBuffers() {
  LogAddUtf16(u"各種シェーダー用定数バッファの作成.... ");
  for (const BuiltinEntry& entry : kBuiltins) {
    D3D11ConstantBuffer* record = Graphics_D3D11_ConstantBuffer_Create(entry.size, 0);
    if (record == nullptr) {
      LogAddUtf16(u"失敗\n");
      // The first failure deletes everything made so far; entries not yet made are null, which
      // Delete skips.
      Graphics_D3D11_DeleteBuiltinConstantBuffers();
      return -1;
    }
    D3D11Constants.*entry.member = record;
  }
  LogAddUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D11_DeleteBuiltinConstantBuffers() {
  for (const BuiltinEntry& entry : kBuiltins) {
    // Each pointer is cleared after deletion, so a second call finds null and does nothing.
    Graphics_D3D11_ConstantBuffer_Delete(D3D11Constants.*entry.member);
    D3D11Constants.*entry.member = nullptr;
  }
  return 0;
}

int Graphics_D3D11_UpdateFogConstants() {
  D3D11ConstantBuffer* common = D3D11Constants.common;
  if (common == nullptr) return 0;
  float* values = Floats(common);
  const D3D11DeviceState& state = D3D11State;
  // Start equal to end divides by zero, as the device expects nothing else.
  values[D3D11Layout::kFogEndFactor] = state.fogEnd / (state.fogEnd - state.fogStart);
  values[D3D11Layout::kFogScale] = -1.0f / (state.fogEnd - state.fogStart);
  values[D3D11Layout::kFogDensity] = state.fogDensity;
  // Euler's number, for the exponential fog modes.
  values[D3D11Layout::kFogE] = 2.7182817f;
  common->changed = 1;
  return 0;
}

int Graphics_D3D11_UpdateLightConstants() {
  D3D11ConstantBuffer* common = D3D11Constants.common;
  if (common == nullptr) return 0;
  float* values = Floats(common);
  const D3D11DeviceState& state = D3D11State;
  // The highest enabled index is clamped to the last slot, so only valid blocks are written.
  const int highest =
      state.highestEnabledLight < D3D11LightSlots ? state.highestEnabledLight : D3D11LightSlots - 1;
  for (int slot = 0; slot <= highest; ++slot) {
    // Disabled slots keep whatever their blocks already hold.
    if (state.lightEnabled[slot] == 0) continue;
    float* block = values + D3D11Layout::LightBlock(slot);
    for (int channel = 0; channel < 4; ++channel) {
      block[D3D11Layout::kLightAmbient + channel] =
          state.lights[slot].ambient[channel] * state.material.ambient[channel];
    }
  }
  for (int channel = 0; channel < 4; ++channel) {
    // Example: a global ambient of 0.2 and a material ambient of 0.5 plus an emissive of 0.1 give
    // 0.2.
    values[D3D11Layout::kAmbientEmissive + channel] =
        state.globalAmbient[channel] * state.material.ambient[channel] +
        state.material.emissive[channel];
  }
  common->changed = 1;
  return 0;
}

int Graphics_D3D11_UpdateTextureTransformConstants() {
  D3D11ConstantBuffer* extra = D3D11Constants.extraVertex;
  if (extra == nullptr) return 0;
  float* values = Floats(extra) + D3D11Layout::kTextureTransform;
  const Matrix4& matrix = D3D11State.textureTransform;
  for (int column = 0; column < 2; ++column) {
    // Only the first two columns are written, each as four consecutive floats (the matrix column
    // laid out as a row).
    for (int row = 0; row < 4; ++row) values[column * 4 + row] = matrix.m[row][column];
  }
  extra->changed = 1;
  // Records that the constants now hold the current texture transform.
  D3D11State.textureTransformWritten = 1;
  return 0;
}

// Stores the integer's bit pattern rather than its value, so a shader reading the slot as an
// integer sees exactly that integer (3 is not stored as 3.0f).
void Graphics_D3D11_WriteInt(float* at, int value) { *at = std::bit_cast<float>(value); }

void Graphics_D3D11_WriteLightPlacement(float* block, const D3D11LightRecord& light,
                                        const Matrix4& view) {
  const Vec3 position{light.position[0], light.position[1], light.position[2]};
  const Vec3 direction{light.direction[0], light.direction[1], light.direction[2]};
  Vec3 placed{};
  // Position and direction each go through the view matrix by their own helper; the results take
  // the x, y and z slots of the block.
  Vec3TransformPoint(&placed, &position, &view);
  block[D3D11Layout::kLightPosition] = placed.x;
  block[D3D11Layout::kLightPosition + 1] = placed.y;
  block[D3D11Layout::kLightPosition + 2] = placed.z;
  Vec3TransformDir(&placed, &direction, &view);
  block[D3D11Layout::kLightDirection] = placed.x;
  block[D3D11Layout::kLightDirection + 1] = placed.y;
  block[D3D11Layout::kLightDirection + 2] = placed.z;
}

void Graphics_D3D11_WriteLightConstants(float* block, const D3D11LightRecord& light,
                                        const Matrix4& view) {
  using namespace D3D11Layout;
  Graphics_D3D11_WriteInt(block + kLightType, light.type);
  Graphics_D3D11_WriteLightPlacement(block, light, view);
  // The range is stored squared, so a squared distance can be compared with it directly.
  block[kLightRangeSquared] = light.range * light.range;
  block[kLightFalloff] = light.falloff;
  for (int channel = 0; channel < 3; ++channel) {
    block[kLightDiffuse + channel] = light.diffuse[channel];
    block[kLightSpecular + channel] = light.specular[channel];
  }
  const float cosHalfTheta = std::cos(light.theta / 2.0f);
  const float cosHalfPhi = std::cos(light.phi / 2.0f);
  block[kLightCosHalfPhi] = cosHalfPhi;
  const float spread = cosHalfTheta - cosHalfPhi;
  // Example: theta 0.5 and phi 1.0 give cosines 0.9689 and 0.8776, so the scale is 1 / 0.0913,
  // about 10.95; a spread within 1e-7 of zero uses 100000 instead of dividing.
  block[kLightSpotScale] = std::fabs(spread) < 1e-7f ? 100000.0f : 1.0f / spread;
  for (int channel = 0; channel < 4; ++channel)
    block[kLightAmbient + channel] = light.ambient[channel];
  block[kLightAttenuation] = light.attenuation0;
  block[kLightAttenuation + 1] = light.attenuation1;
  block[kLightAttenuation + 2] = light.attenuation2;
}

void Graphics_D3D11_WriteMaterialConstants(float* common, const D3D11MaterialRecord& material,
                                           const int sourceWords[4]) {
  using namespace D3D11Layout;
  for (int channel = 0; channel < 4; ++channel) {
    common[kMaterialDiffuse + channel] = material.diffuse[channel];
    common[kMaterialSpecular + channel] = material.specular[channel];
  }
  // Clamping the power to at least 1e-11 keeps it above zero.
  common[kMaterialPower] = material.power < 1e-11f ? 1e-11f : material.power;
  // Only three of the four source words are written.
  for (int word = 0; word < 3; ++word) {
    Graphics_D3D11_WriteInt(common + kMaterialSourceWords + word, sourceWords[word]);
  }
}

void Graphics_D3D11_WriteFogColor(float* common, uint32_t color) {
  // Bits 16 to 23 fill the first slot and bits 0 to 7 the third: 0x00FF8000 gives (1.0, 0.502,
  // 0.0, 1.0).
  common[D3D11Layout::kFogColor] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
  common[D3D11Layout::kFogColor + 1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
  common[D3D11Layout::kFogColor + 2] = static_cast<float>(color & 0xFF) / 255.0f;
  common[D3D11Layout::kFogColor + 3] = 1.0f;
}

void Graphics_D3D11_WriteTransposed(float* at, const Matrix4& matrix) {
  for (int row = 0; row < 4; ++row) {
    // at[row * 4 + column] takes m[column][row], so each stored row is a column of the matrix.
    for (int column = 0; column < 4; ++column) at[row * 4 + column] = matrix.m[column][row];
  }
}

void Graphics_D3D11_WriteColumns3(float* at, const Matrix4& matrix) {
  // Writes only the first three rows of the transpose, which is 12 floats.
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) at[row * 4 + column] = matrix.m[column][row];
  }
}

void Graphics_D3D11_WriteShadowMapMatrix(float* extraVertex, int slot, const Matrix4* matrix) {
  float* at = extraVertex + D3D11Layout::ShadowMapMatrix(slot);
  if (matrix != nullptr) {
    Graphics_D3D11_WriteTransposed(at, *matrix);
    return;
  }
  for (int row = 0; row < 4; ++row) {
    at[row * 4] = 0.0f;
    at[row * 4 + 1] = 0.0f;
    at[row * 4 + 2] = 0.0f;
    at[row * 4 + 3] = -1.0f;
  }
}
