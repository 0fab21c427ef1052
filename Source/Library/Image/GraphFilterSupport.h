// Pixel access shared by the software filter and blend loops: 32-bit pixels
// in memory order blue, green, red, alpha.
#pragma once

#include <cstdint>

#include "Image/BaseImage.h"
#include "Image/GraphFilter.h"

inline uint8_t* FilterPixelAt(const BASEIMAGE& image, int x, int y) {
  return static_cast<uint8_t*>(image.pixels) + static_cast<intptr_t>(y) * image.pitch +
         static_cast<intptr_t>(x) * 4;
}

// Luminance in 12-bit fixed point (the weights add up to 4094).
inline int FilterLuminance(int red, int green, int blue) {
  return 1224 * red + 2404 * green + 466 * blue;
}

inline int ClampToByte(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// Calls pixel(source, destination) for every pixel of the processed size,
// each image advancing by its own pitch.
template <typename Pixel>
void ForEachFilterPixel(GraphFilterJob* job, Pixel pixel) {
  for (int y = 0; y < job->processedHeight; ++y) {
    const uint8_t* source = FilterPixelAt(job->sourceImage, 0, y);
    uint8_t* dest = FilterPixelAt(job->destImage, 0, y);
    for (int x = 0; x < job->processedWidth; ++x, source += 4, dest += 4) pixel(source, dest);
  }
}

// The straight colour of a pixel: red, green, blue; un-premultiplied when pma.
inline void StraightColor(const uint8_t* pixel, int pma, int rgb[3]) {
  rgb[0] = pixel[2];
  rgb[1] = pixel[1];
  rgb[2] = pixel[0];
  if (pma != 0) {
    for (int i = 0; i < 3; ++i) rgb[i] = UnpremultiplyChannel(rgb[i], pixel[3]);
  }
}

// Writes red, green, blue (premultiplied by alpha when pma) and alpha.
inline void StoreColor(uint8_t* pixel, const int rgb[3], int alpha, int pma) {
  for (int i = 0; i < 3; ++i) {
    const int value = rgb[i] & 0xFF;
    pixel[2 - i] = static_cast<uint8_t>(pma != 0 ? PremultiplyChannel(value, alpha) : value);
  }
  pixel[3] = static_cast<uint8_t>(alpha);
}

// The software path of a body over the job's rectangle: prepare the images
// (a fresh destination or its current pixels), run the loop, store.
template <typename Loop>
int RunFilterSoftware(GraphFilterJob* job, int freshDestination, Loop loop) {
  if (GraphFilter_PrepareImages(job, freshDestination, -1, -1, nullptr) != 0) return -1;
  loop();
  return GraphFilter_StoreResult(job);
}
