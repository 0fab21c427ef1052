// PNG files through the libpng loader.
#include "Image/ImageCodecs.h"
#include "fuzz/ImageLoaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_image::Load(LoadPngImageWithLibpng, data, size);
  return 0;
}
