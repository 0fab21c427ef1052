// The XAudio2 reverb presets: the 30 published I3DL2 parameter sets and their
// conversion into the native reverb parameters of XAudio2 2.8 and 2.7.
#pragma once

#include <cstdint>

// I3DL2 reverb parameters, as published (52 bytes).
struct ReverbI3DL2Parameters {
  float wetDryMix;
  int32_t room;
  int32_t roomHF;
  float roomRolloffFactor;
  float decayTime;
  float decayHFRatio;
  int32_t reflections;
  float reflectionsDelay;
  int32_t reverb;
  float reverbDelay;
  float diffusion;
  float density;
  float hfReference;
};
static_assert(sizeof(ReverbI3DL2Parameters) == 52);

// The native reverb parameters: 52 bytes in the 2.7 layout, 56 in the 2.8
// layout, which adds the late-field flag.
#pragma pack(push, 1)
struct ReverbNativeParameters {
  float wetDryMix;
  uint32_t reflectionsDelay;
  uint8_t reverbDelay;
  uint8_t rearDelay;
  uint8_t positionLeft;
  uint8_t positionRight;
  uint8_t positionMatrixLeft;
  uint8_t positionMatrixRight;
  uint8_t earlyDiffusion;
  uint8_t lateDiffusion;
  uint8_t lowEQGain;
  uint8_t lowEQCutoff;
  uint8_t highEQGain;
  uint8_t highEQCutoff;
  float roomFilterFreq;
  float roomFilterMain;
  float roomFilterHF;
  float reflectionsGain;
  float reverbGain;
  float decayTime;
  float density;
  float roomSize;
  int32_t disableLateField;  // 2.8 only
};
#pragma pack(pop)
static_assert(sizeof(ReverbNativeParameters) == 56);
constexpr int ReverbNativeSizeV28 = 56;
constexpr int ReverbNativeSizeV27 = 52;

constexpr int ReverbPresetCount = 30;
// 0 Forest, 1 Default, 2 Generic ... 29 Plate.
extern const ReverbI3DL2Parameters ReverbPresetTable[ReverbPresetCount];

// The headers' conversion for a device that is not 7.1. V28 fills all 56
// bytes (late field on); V27 writes only the first 52.
void ReverbI3DL2ToNativeV28(const ReverbI3DL2Parameters& i3dl2, ReverbNativeParameters* native);
void ReverbI3DL2ToNativeV27(const ReverbI3DL2Parameters& i3dl2, void* native52);
