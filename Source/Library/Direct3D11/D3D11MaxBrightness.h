// The colour of the same hue and saturation at full brightness, for any
// colour: computed here once per process into a 128 x 128 x 128 table that
// each device uploads as a volume, which the model shaders sample instead of
// working it out per pixel.
#pragma once

#include <cstdint>

#include "platform/d3d11/D3D11.h"

// Integer arithmetic throughout; black and grey become white.
void ScaleRGBToMaxBrightness(int red, int green, int blue, uint8_t* outRed, uint8_t* outGreen,
                             uint8_t* outBlue);

// The volume's texels, built once for the process (safe from any thread):
// 128 x 128 x 128 texels of 4 bytes, rows of 128 texels, no padding. Texel
// (x, y, z) holds the conversion of (2x, 2y, 2z) as bytes blue, green, red,
// 255; white where every input is below 16.
const uint8_t* MaxBrightnessVolumeTexels();
constexpr int kMaxBrightnessVolumeSide = 128;

// The volume and its view, from device start-up to device destruction.
struct D3D11MaxBrightnessVolumeRecord {
  platform::ID3D11Texture3D* texture;
  platform::ID3D11ShaderResourceView* view;
};
extern D3D11MaxBrightnessVolumeRecord D3D11MaxBrightnessVolume;

// Texel (x, y, z) holds the conversion of (2x, 2y, 2z) as bytes blue, green,
// red, 255; white where every input is below 16. 0, or -1 (logged).
int Graphics_D3D11_BuildMaxBrightnessVolume();
// Releases the view and the volume (counted) and clears them. 0.
int Graphics_D3D11_ReleaseMaxBrightnessVolume();
