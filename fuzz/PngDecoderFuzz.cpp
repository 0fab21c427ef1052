// PNG files held in memory through the library's own decoder: each input as
// it is, then repaired (chunk lengths and CRCs, the picture data deflated
// again to the size the header asks for), so that mutated rows reach the
// unfiltering and conversion instead of failing the inflate's check.
#include "Image/ImageCodecs.h"
#include "fuzz/ImageLoaderFuzz.h"
#include "fuzz/PngRepair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_image::Load(DecodePngImage, data, size);
  const std::vector<uint8_t> repaired = fuzz_png::Repair(data, size);
  if (!repaired.empty()) fuzz_image::Load(DecodePngImage, repaired.data(), repaired.size());
  return 0;
}
