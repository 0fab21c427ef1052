// Sound files opened over a memory stream and read whole: the first byte
// chooses which of the library's own decoders may take the file, the Vorbis
// word size and reader variant, and where to seek; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FileAccess.h"
#include "Memory.h"
#include "Sound/SoundConvert.h"

namespace {

// Enough for every seed; a crafted Ogg stream can expand without end.
constexpr int64_t kMaxOutput = 8 << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

void ReadUpTo(SoundConvert* convert, int64_t limit) {
  std::vector<uint8_t> block(4093);
  for (int64_t done = 0; done < limit;) {
    const int64_t got = ReadSoundConvert(convert, block.data(), static_cast<int64_t>(block.size()));
    Check(got >= 0 && got <= static_cast<int64_t>(block.size()));
    if (got < static_cast<int64_t>(block.size())) {
      Check(IsSoundConvertEnd(convert) == 1);
      Check(ReadSoundConvert(convert, block.data(), 1) == 0);
      return;
    }
    done += got;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  // An exact-size copy, so reads past the image are seen.
  std::vector<uint8_t> image(data + 1, data + size);
  MemoryStream* stream = NewMemoryStream(image.data(), image.size());
  if (stream == nullptr) return 0;
  // The platform decoders are doubles here.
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
    SeekSoundConvert(&convert, frames * ((options >> 2) & 7) / 8);
    ReadUpTo(&convert, 20000);
    SeekSoundConvert(&convert, frames + 3);
    ReadUpTo(&convert, 20000);
    if (total <= kMaxOutput) {
      void* pcm = nullptr;
      int64_t bytes = -1;
      if (DecodeWholeSoundConvert(&convert, &format, &pcm, &bytes) == 0) {
        Check(bytes >= 0 && bytes <= total);
        TrackedFree(pcm);
      }
    }
    Check(CloseSoundConvert(&convert) == 0);
    Check(CloseSoundConvert(&convert) == -1);
  }
  MemoryOpsClose(stream);
  return 0;
}
