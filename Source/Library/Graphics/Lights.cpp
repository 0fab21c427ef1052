// The light table of the 3D pipeline: creation, deletion, and the pass that
// hands the enabled lights to the device, directional first, then spot,
// then point lights.
#include <cmath>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/ShaderHandles.h"
#include "Log.h"
#include "Memory.h"

// Keeps the lights in a fixed array of slots and hands each one out as a handle that packs its
// slot and a check number, so a handle to a slot that was reused is refused. Creation takes the
// slot just past the highest one in use, or else the first free one, and removal frees the record
// and pulls the highest index down. The apply pass numbers the enabled lights for the device by
// type and resends only the lights whose index or settings changed. It then switches off the
// device indices left over from the previous pass. The table starts with no device index in use
// and no default light.
LightTable Lights = [] {
  LightTable table{};
  table.highestDeviceIndex = -1;
  table.defaultLight = -1;
  return table;
}();

namespace {

// Frees the light in the slot and lowers the one-past-highest index past
// the empty slots when it was the highest.
void RemoveLight(int slot) {
  TrackedFree(Lights.slots[slot]);
  Lights.slots[slot] = nullptr;
  Lights.count -= 1;
  // Only removing the top slot lowers the bound; with slots 0 and 1 filled, 2 and 3 empty and
  // highest 5, removing slot 4 leaves highest at 2.
  if (slot == Lights.highest - 1) {
    while (Lights.highest > 0 && Lights.slots[Lights.highest - 1] == nullptr) Lights.highest -= 1;
  }
  Lights.changed = 1;
  Graphics_DrawState_FlagSettingsChanged();
}

}  // namespace

LightRecord* Graphics_Light_Lookup(int light) {
  // Negative handles and handles of another type are refused before the slot bits are read.
  if (light < 0 || (light & HandleTypeBits) >> HandleTypeShift != HandleTypeLight) return nullptr;
  const int slot = light & HandleSlotBits;
  if (slot >= kLightSlots) return nullptr;
  LightRecord* record = Lights.slots[slot];
  // A check that differs from the record's marks a handle from an earlier light in the same slot.
  if (record == nullptr || record->check != ((light & HandleCheckBits) >> HandleCheckShift)) {
    return nullptr;
  }
  return record;
}

int Graphics_Light_Create() {
  // Appends past the highest used slot first, and scans from slot 0 for a hole only when that
  // reaches the end; returns -1 when every slot is taken.
  int slot = Lights.highest;
  if (slot >= kLightSlots) {
    slot = 0;
    while (slot < kLightSlots && Lights.slots[slot] != nullptr) ++slot;
    if (slot == kLightSlots) return -1;
  }
  auto* record = static_cast<LightRecord*>(TrackedCalloc(sizeof(LightRecord), "DuDurareru", __LINE__));
  if (record == nullptr) {
    LogAddUtf16(u"ライト用のメモリの確保に失敗しました");
    return -1;
  }
  LightParams& params = record->params;
  for (int channel = 0; channel < 4; ++channel) {
    params.diffuse[channel] = 1.0f;
    params.specular[channel] = 1.0f;
    params.ambient[channel] = 0.33f;
  }
  params.range = 2000.0f;
  params.falloff = 1.0f;
  params.attenuation[0] = 0.1f;
  params.theta = 2.0f;
  params.phi = 2.0f;
  // Nothing switches a light's shadows off, so every slot's map shadows it.
  for (int32_t& use : record->shadowMapUse) use = 1;
  record->deviceIndex = -1;
  record->check = Lights.nextCheck;
  // The check cycles from 0 to 254, so a stale handle matches again only if its slot gets the same
  // check after the counter wraps.
  Lights.nextCheck = Lights.nextCheck + 1 == 255 ? 0 : Lights.nextCheck + 1;
  record->handle = slot | (record->check | 0xB00) << HandleCheckShift;
  Lights.slots[slot] = record;
  Lights.count += 1;
  // A reused hole already lies below highest, so only an appended slot raises it.
  if (slot == Lights.highest) Lights.highest += 1;
  record->enabled = 1;
  record->changed = 1;
  Lights.changed = 1;
  Graphics_DrawState_FlagSettingsChanged();
  return record->handle;
}

int CreateDirectionalLight(float dx, float dy, float dz) {
  const int light = Graphics_Light_Create();
  LightRecord* record = Graphics_Light_Lookup(light);
  if (record == nullptr) return -1;
  record->params.type = 3;
  // Stores the unit vector: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  record->params.direction[0] = dx / length;
  record->params.direction[1] = dy / length;
  record->params.direction[2] = dz / length;
  return light;
}

int DeleteLight(int light) {
  if (Graphics_Light_Lookup(light) == nullptr) return -1;
  RemoveLight(light & HandleSlotBits);
  return 0;
}

int DeleteAllLights() {
  for (int slot = 0; slot < Lights.highest; ++slot) {
    LightRecord* record = Lights.slots[slot];
    // The default light is kept; removal can lower Lights.highest, which the loop bound reads
    // again on each pass.
    if (record != nullptr && record->handle != Lights.defaultLight) RemoveLight(slot);
  }
  return 0;
}

int Graphics_Light_DeleteDefaultLight() {
  if (Lights.defaultLight != -1) DeleteLight(Lights.defaultLight);
  Lights.defaultLight = -1;
  return 0;
}

int Graphics_Light_ApplyEnabledLights() {
  // The lighting switch is sent to the device on every call, even when no light changed.
  Graphics_Hardware_SetLighting(Graphics_DrawState_IsLightingOn() != 0 ? 1 : 0);
  if (Lights.changed == 0 && Lights.forceResend == 0) return 0;
  const int previous = Lights.highestDeviceIndex;
  int count = 0;
  int highest = -1;
  // Device indices go to type 3 lights first, then type 2, then type 1, each group in slot order.
  for (int type : {3, 2, 1}) {
    int seen = 0;
    // seen ends the scan once every stored light has been visited.
    for (int slot = 0; slot < kLightSlots && seen < Lights.count; ++slot) {
      LightRecord* record = Lights.slots[slot];
      if (record == nullptr) continue;
      ++seen;
      if (record->params.type != type || record->enabled == 0) continue;
      // Only the first kMaxDeviceLights enabled slots are recorded for the shadow lookup; later
      // lights still get device indices.
      if (count < kMaxDeviceLights) Lights.enabledSlots[count] = slot;
      // A light is resent only when its device index moved, its settings changed, or a full resend
      // was asked for.
      if (record->deviceIndex != count || record->changed != 0 || Lights.forceResend != 0) {
        record->deviceIndex = count;
        record->changed = 0;
        Graphics_Hardware_SetLightState(count, &record->params);
        Graphics_Hardware_SetLightEnable(count, 1);
      }
      highest = count;
      ++count;
    }
  }
  // Indices used in the last pass but not now are switched off; a previous highest of 4 with two
  // lights now gives highest 1 and disables 2, 3 and 4.
  for (int index = highest + 1; index <= previous; ++index) Graphics_Hardware_SetLightEnable(index, 0);
  Lights.deviceCount = count;
  Lights.highestDeviceIndex = highest;
  Lights.changed = 0;
  Lights.forceResend = 0;
  Graphics_DrawState_FlagSettingsChanged();
  Graphics_Hardware_ApplyShadowMapParams();
  return 0;
}

float Graphics_Light_ShadowFactor(int order, int slot) {
  // Only the first three device lights at most carry a shadow setting; any other order or an
  // out-of-range map slot gives 1.
  const int considered = Lights.deviceCount < 3 ? Lights.deviceCount : 3;
  if (order < 0 || order >= considered || slot < 0 || slot >= kShadowMapUseSlots) return 1.0f;
  const int index = Lights.enabledSlots[order];
  const LightRecord* record = index >= 0 && index < kLightSlots ? Lights.slots[index] : nullptr;
  return record != nullptr && record->shadowMapUse[slot] == 0 ? 0.0f : 1.0f;
}
