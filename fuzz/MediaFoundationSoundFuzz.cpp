// Sound files decoded by the platform's source reader alone (decoder kind 5,
// over a memory stream): the first byte chooses where to seek; the rest is
// the file.
#include <cstdint>
#include <vector>

#include "FileAccess.h"
#include "Sound/SoundConvert.h"
#include "fuzz/SoundConvertReads.h"

namespace {

// Every decoder before the source reader is off.
constexpr int kOnlyMediaFoundation = 0x3F;
constexpr int64_t kMaxOutput = 8 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  std::vector<uint8_t> image(data + 1, data + size);
  MemoryStream* stream = NewMemoryStream(image.data(), image.size());
  if (stream == nullptr) return 0;
  SoundConvert convert{};
  if (OpenSoundConvert(&convert, GetMemoryOps(), stream, kOnlyMediaFoundation, 2, 0) == 0) {
    platform::WAVEFORMATEX format;
    GetSoundConvertFormat(&convert, &format);
    Check(format.wFormatTag == 1 && format.nChannels != 0 && format.nBlockAlign != 0);
    const int64_t total = GetSoundConvertTotalBytes(&convert);
    Check(total >= 0);
    ReadUpTo(&convert, kMaxOutput);
    const int64_t frames = total / format.nBlockAlign;
    FinishSoundConvertChecks(&convert, frames * (options & 7) / 8, total, kMaxOutput);
  }
  MemoryOpsClose(stream);
  return 0;
}
