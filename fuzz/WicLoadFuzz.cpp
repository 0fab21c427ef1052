// Images through the platform image decoder and the imaging component's
// stand-in (GIF through giflib).
#include "Image/PlatformImageDecoder.h"
#include "fuzz/ImageLoaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int started = CreateWicFactory();
  (void)started;
  fuzz_image::Load(LoadImageWithWic, data, size);
  return 0;
}
