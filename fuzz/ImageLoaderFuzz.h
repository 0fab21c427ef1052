// One image loader over a fuzz input held in a memory stream: first for the
// header, then whole when the picture is of a size worth decoding. An
// accepted image's rows are read end to end, a refused one leaves no pixels,
// and the library's blocks (not the sanitizer's) are counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FileAccess.h"
#include "Image/ImageLoad.h"
#include "Memory.h"

namespace fuzz_image {

inline int Run(ImageLoader loader, const uint8_t* data, size_t size, int headerOnly, BASEIMAGE* image) {
  MemoryStream* memory = NewMemoryStream(data, size);
  if (memory == nullptr) return -1;
  ImageStream stream{*GetMemoryOps(), memory};
  *image = BASEIMAGE{};
  const int result = loader(&stream, image, headerOnly);
  MemoryOpsClose(memory);
  if (result != 0 && image->pixels != nullptr) std::abort();
  return result;
}

inline uint32_t TouchRows(const BASEIMAGE& image) {
  if (image.pixels == nullptr) return 0;
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(image.width) * image.format.bytesPerPixel;
  uint32_t sum = 0;
  for (int y = 0; y < image.height && rowBytes > 0; ++y) {
    const auto* row = static_cast<const uint8_t*>(image.pixels) + static_cast<ptrdiff_t>(y) * image.pitch;
    sum += row[0] + row[rowBytes - 1];
  }
  return sum;
}

// Where the rows' sums go, so that reading them is not optimised away.
inline volatile uint32_t gRowSum = 0;

inline void Load(ImageLoader loader, const uint8_t* data, size_t size) {
  static const uint8_t kEmpty = 0;
  if (data == nullptr) data = &kEmpty;
  const int blocks = GetTrackedAllocCount();
  BASEIMAGE image;
  if (Run(loader, data, size, 1, &image) == 0) {
    const int64_t area = int64_t{image.width} * image.height;
    // The platform decoder decodes in full even for the header.
    gRowSum = TouchRows(image);
    ReleaseBaseImage(&image);
    // Huge pictures only cost time.
    if (area <= (int64_t{1} << 20) && Run(loader, data, size, 0, &image) == 0) {
      gRowSum = TouchRows(image);
      ReleaseBaseImage(&image);
    }
  }
  if (GetTrackedAllocCount() != blocks) std::abort();
}

}  // namespace fuzz_image
