// Sound files opened over a memory stream and read whole: the first byte
// chooses which of the library's own decoders may take the file, the Vorbis
// word size and reader variant, and where to seek; the rest is the file,
// its Ogg pages given their right check sums (OggRepair.h).
#include <cstdint>
#include <vector>

#include "FileAccess.h"
#include "Sound/SoundConvert.h"
#include "fuzz/OggRepair.h"
#include "fuzz/SoundConvertReads.h"

namespace {

// Enough for every seed; a crafted Ogg stream can expand without end.
constexpr int64_t kMaxOutput = 8 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  // An exact-size copy, so reads past the image are seen.
  std::vector<uint8_t> image(data + 1, data + size);
  fuzz_ogg::RepairPages(image);
  MemoryStream* stream = NewMemoryStream(image.data(), image.size());
  if (stream == nullptr) return 0;
  // Only the library's own decoders: the platform ones have a target of their own.
  const int disableFlags = 0x78 | ((options >> 5) & 0x07);
  SoundConvert convert{};
  if (OpenSoundConvert(&convert, GetMemoryOps(), stream, disableFlags, (options & 1) != 0 ? 1 : 2,
                       (options >> 1) & 1) == 0) {
    platform::WAVEFORMATEX format;
    GetSoundConvertFormat(&convert, &format);
    Check(format.wFormatTag == 1 && format.nChannels != 0 && format.nBlockAlign != 0);
    Check(format.nSamplesPerSec != 0 && format.nAvgBytesPerSec == format.nBlockAlign * format.nSamplesPerSec);
    int64_t loopStart, loopEnd;
    GetSoundConvertLoopPoints(&convert, &loopStart, &loopEnd);
    const int64_t total = GetSoundConvertTotalBytes(&convert);
    Check(total >= 0);
    ReadUpTo(&convert, kMaxOutput);

    // Somewhere inside, then the very end, then back to the start.
    const int64_t frames = total / format.nBlockAlign;
    FinishSoundConvertChecks(&convert, frames * ((options >> 2) & 7) / 8, total, kMaxOutput);
  }
  MemoryOpsClose(stream);
  return 0;
}
