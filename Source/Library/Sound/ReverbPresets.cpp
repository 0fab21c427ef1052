/*
 * Holds reverb presets in I3DL2 form and converts one into the native parameter record the XAudio2
 * reverb effect reads. The 2.8 conversion fills the whole record. Levels in hundredths of a
 * decibel become decibels, times in seconds become milliseconds clamped to the native ranges, and
 * the decay ratio becomes one equaliser step. The 2.7 conversion runs the same code and copies
 * only the first ReverbNativeSizeV27 bytes, so the fields 2.7 shares must come first in the
 * record.
 */
#include "Sound/ReverbPresets.h"

#include <cmath>
#include <cstring>

// Indexed by preset number, with each row named by its trailing comment. Levels are hundredths of
// a decibel and times and delays are in seconds, which is how ReverbI3DL2ToNativeV28 reads them.
const ReverbI3DL2Parameters ReverbPresetTable[ReverbPresetCount] = {
    {100, -1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f},    // forest
    {100, -10000, 0, 0.0f, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f, 5000.0f},  // default
    {100, -1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},     // generic
    {100, -1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},   // padded cell
    {100, -1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},     // room
    {100, -1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},    // bathroom
    {100, -1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f},  // living room
    {100, -1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},      // stone room
    {100, -1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},    // auditorium
    {100, -1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},     // concert hall
    {100, -1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},       // cave
    {100, -1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},     // arena
    {100, -1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},   // hangar
    {100, -1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f},  // carpeted hallway
    {100, -1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},    // hallway
    {100, -1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},    // stone corridor
    {100, -1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},     // alley
    {100, -1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f},   // city
    {100, -1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f},  // mountains
    {100, -1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f},  // quarry
    {100, -1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f},  // plain
    {100, -1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},     // parking lot
    {100, -1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},       // sewer pipe
    {100, -1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},   // underwater
    {100, -1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f},     // small room
    {100, -1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f},   // medium room
    {100, -1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f},  // large room
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f},   // medium hall
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f},  // large hall
    {100, -1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f},           // plate
};

namespace {

// Fixed values written into every converted record, whatever the preset.
constexpr uint8_t kRearDelay = 5;
constexpr uint8_t kPosition = 6;
constexpr uint8_t kPositionMatrix = 27;
constexpr float kRoomSize = 100.0f;
constexpr uint8_t kLowEQCutoff = 4;
constexpr uint8_t kHighEQCutoff = 6;
constexpr float kMaxReflectionsDelay = 300.0f;
constexpr float kMaxReverbDelay = 85.0f;

// An equaliser gain step from the decay ratio: 8 is flat, lower steps cut.
uint8_t EqGain(double ratioLog) {
  // The cast truncates toward zero and the step is clamped at -8. The ratio 0.54 gives
  // 4·log10(0.54) ≈ -1.07, index -1 and step 7. The ratio 0.1 gives step 4, and anything at or
  // below -8 gives 0.
  int index = static_cast<int>(ratioLog);
  if (index < -8) index = -8;
  return static_cast<uint8_t>(index < 0 ? index + 8 : 8);
}

}  // namespace

void ReverbI3DL2ToNativeV28(const ReverbI3DL2Parameters& i3dl2, ReverbNativeParameters* native) {
  ReverbNativeParameters out{};
  // The room rolloff factor has no native counterpart.
  out.rearDelay = kRearDelay;
  out.positionLeft = kPosition;
  out.positionRight = kPosition;
  out.positionMatrixLeft = kPositionMatrix;
  out.positionMatrixRight = kPositionMatrix;
  out.roomSize = kRoomSize;
  out.lowEQCutoff = kLowEQCutoff;
  out.highEQCutoff = kHighEQCutoff;
  out.roomFilterMain = static_cast<float>(i3dl2.room) / 100.0f;
  out.roomFilterHF = static_cast<float>(i3dl2.roomHF) / 100.0f;
  // A ratio of 1 or more cuts the low band instead and lengthens the decay: 2.91 s at ratio 1.30
  // gives 3.78 s, and -4·log10(1.30) ≈ -0.46 truncates to step 8, flat.
  if (i3dl2.decayHFRatio >= 1.0f) {
    out.lowEQGain = EqGain(-4.0 * std::log10(i3dl2.decayHFRatio));
    out.highEQGain = 8;
    out.decayTime = i3dl2.decayTime * i3dl2.decayHFRatio;
  } else {
    out.lowEQGain = 8;
    out.highEQGain = EqGain(4.0 * std::log10(i3dl2.decayHFRatio));
    out.decayTime = i3dl2.decayTime;
  }
  // Seconds to milliseconds, truncated and held within 1..299: 0.162 becomes 162, and 0.0005
  // becomes 1.
  float reflectionsDelay = i3dl2.reflectionsDelay * 1000.0f;
  if (reflectionsDelay >= kMaxReflectionsDelay) {
    reflectionsDelay = kMaxReflectionsDelay - 1;
  } else if (reflectionsDelay <= 1) {
    reflectionsDelay = 1;
  }
  out.reflectionsDelay = static_cast<uint32_t>(reflectionsDelay);
  // Only an upper bound applies here: 0.088 becomes 88 ms and is held at 84, while 0.011 becomes
  // 11.
  float reverbDelay = i3dl2.reverbDelay * 1000.0f;
  if (reverbDelay >= kMaxReverbDelay) reverbDelay = kMaxReverbDelay - 1;
  out.reverbDelay = static_cast<uint8_t>(reverbDelay);
  out.reflectionsGain = static_cast<float>(i3dl2.reflections) / 100.0f;
  out.reverbGain = static_cast<float>(i3dl2.reverb) / 100.0f;
  // A percentage scaled to 0..15 and truncated: 100 gives 15 and 79 gives 11. Both diffusions get
  // the same value.
  out.earlyDiffusion = static_cast<uint8_t>(15.0f * i3dl2.diffusion / 100.0f);
  out.lateDiffusion = out.earlyDiffusion;
  // Density, reference frequency and wet/dry mix pass through unchanged.
  out.density = i3dl2.density;
  out.roomFilterFreq = i3dl2.hfReference;
  out.wetDryMix = i3dl2.wetDryMix;
  out.disableLateField = 0;
  *native = out;
}

// native52 must hold at least ReverbNativeSizeV27 bytes. Whatever lies past that point in the full
// record is dropped.
void ReverbI3DL2ToNativeV27(const ReverbI3DL2Parameters& i3dl2, void* native52) {
  ReverbNativeParameters full{};
  ReverbI3DL2ToNativeV28(i3dl2, &full);
  std::memcpy(native52, &full, ReverbNativeSizeV27);
}
