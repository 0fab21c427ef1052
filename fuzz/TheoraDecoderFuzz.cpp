// Theora movies opened over a memory stream, stepped through and converted:
// the first byte chooses the stock size, the advance step and where to seek;
// the rest is the file, its Ogg pages given their right check sums
// (OggRepair.h). Every open decoder is closed, so its thread must end.
#include <cstdint>
#include <vector>

#include "FileAccess.h"
#include "Sound/TheoraDecoder.h"
#include "fuzz/OggRepair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  // An exact-size copy, so reads past the image are seen.
  std::vector<uint8_t> image(data + 1, data + size);
  fuzz_ogg::RepairPages(image);
  MemoryStream* stream = NewMemoryStream(image.data(), image.size());
  if (stream == nullptr) return 0;
  TheoraDecoder* decoder = OpenTheoraDecoder(GetMemoryOps(), stream, 1 + (options & 0x1F), 0, 0, nullptr);
  if (decoder != nullptr) {
    TheoraInfo info;
    GetTheoraInfo(decoder, &info);
    const int step = 1 + ((options >> 5) & 3) * 7;
    for (int i = 0; i < 6; ++i) {
      AdvanceTheoraFrames(decoder, step);
      GetTheoraFrameImage(decoder);
    }
    SeekTheoraFrame(decoder, (options & 0x80) != 0 ? info.frameCount - 1 : info.frameCount / 2);
    DecodeTheoraFrameToSurface(decoder, 1, 1, 0, nullptr);
    SeekTheoraTime(decoder, 0);
    GetTheoraFrameImage(decoder);
    CloseTheoraDecoder(decoder);
  }
  MemoryOpsClose(stream);
  return 0;
}
