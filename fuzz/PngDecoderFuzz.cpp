// PNG files held in memory through the library's own decoder.
#include "Image/ImageCodecs.h"
#include "fuzz/ImageLoaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_image::Load(DecodePngImage, data, size);
  return 0;
}
