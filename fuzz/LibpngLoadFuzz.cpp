// PNG files through the libpng loader, as they are and repaired (see
// PngRepair.h), so that the loader's own handling of what libpng reads is
// reached by mutated pictures and not only by their broken check sums.
#include "Image/ImageCodecs.h"
#include "fuzz/ImageLoaderFuzz.h"
#include "fuzz/PngRepair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_image::Load(LoadPngImageWithLibpng, data, size);
  const std::vector<uint8_t> repaired = fuzz_png::Repair(data, size);
  if (!repaired.empty()) fuzz_image::Load(LoadPngImageWithLibpng, repaired.data(), repaired.size());
  return 0;
}
