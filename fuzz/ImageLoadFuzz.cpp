// Image files through the load chain: every built-in reader is offered the
// bytes, first for their header alone, then (for pictures of a size worth
// decoding) whole, with mirroring, premultiplying and bitmap data chosen by
// the input's size so that the file's own bytes stay as they are. The
// library's heap is not the sanitizer's, so its blocks are counted here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Image/ImageLoad.h"
#include "Image/WindowsBitmap.h"
#include "Memory.h"

namespace {

void Load(const uint8_t* data, size_t size) {
  SetPlatformImageDecoderLast(1);
  ImageLoadSettings settings;
  FillImageLoadParams(&settings, 1);
  BASEIMAGE image;
  if (LoadImageToBaseImageCore(&settings, nullptr, data, size, 1, 0, 0, 0, &image, nullptr, nullptr) != 0) {
    return;
  }
  // Huge pictures only cost time: the header pass has checked their sizes.
  const int64_t area = int64_t{image.width} * image.height;
  ReleaseBaseImage(&image);
  if (area > (int64_t{1} << 18)) return;

  settings.headerOnly = 0;
  settings.premultiply = (size >> 1) & 1;
  settings.transparentToAlpha = (size >> 2) & 1;
  settings.transparentColor = 0xFF00FF;
  const int mirror = size & 1;
  const int makeDib = (size >> 3) & 1;
  platform::BITMAPINFO* info = nullptr;
  void* pixels = nullptr;
  if (LoadImageToBaseImageCore(&settings, nullptr, data, size, 1, makeDib, mirror, 0, &image, &info,
                               &pixels) == 0) {
    ReleaseBaseImage(&image);
    if (info != nullptr) TrackedFree(info);
    if (pixels != nullptr) TrackedFree(pixels);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kEmpty = 0;
  if (data == nullptr) data = &kEmpty;
  const int blocks = GetTrackedAllocCount();
  Load(data, size);
  if (GetTrackedAllocCount() != blocks) std::abort();
  return 0;
}
