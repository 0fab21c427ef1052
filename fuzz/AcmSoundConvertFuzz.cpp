// MP3 and compressed-WAVE images through sound conversion with only the
// Audio Compression Manager's decoders enabled, read whole. The first byte
// chooses the variant (bit 0 leaves out the compressed-WAVE one, bit 1 the
// MP3 one), the loop start and where to seek; the rest is the file.
#include <cstdint>
#include <vector>

#include "FileAccess.h"
#include "Sound/PlatformSoundDecoders.h"
#include "Sound/SoundConvert.h"
#include "fuzz/SoundConvertReads.h"

namespace {

// Enough for every seed; the smallest frames expand about fifty times.
constexpr int64_t kMaxOutput = 8 << 20;
constexpr int kOnlyAcm = SoundConvertSkipWave | SoundConvertSkipOggVorbis | SoundConvertSkipOpus |
                         SoundConvertSkipDirectShowMp3 | SoundConvertSkipMediaFoundation;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int started = StartPlatformSoundDecoders();
  (void)started;
  if (size < 1) return 0;
  const uint8_t options = data[0];
  // An exact-size copy, so reads past the image are seen.
  std::vector<uint8_t> image(data + 1, data + size);
  MemoryStream* stream = NewMemoryStream(image.data(), image.size());
  if (stream == nullptr) return 0;
  int disableFlags = kOnlyAcm;
  if ((options & 3) == 1) disableFlags |= SoundConvertSkipAcmWave;
  if ((options & 3) == 2) disableFlags |= SoundConvertSkipAcmMp3;
  SoundConvert convert{};
  if (OpenSoundConvert(&convert, GetMemoryOps(), stream, disableFlags, 2, 0) == 0) {
    platform::WAVEFORMATEX format;
    GetSoundConvertFormat(&convert, &format);
    Check(format.wFormatTag == 1 && format.nChannels != 0 && format.nBlockAlign != 0);
    Check(convert.kind == SoundConvertKind_Acm);
    const int64_t total = GetSoundConvertTotalBytes(&convert);
    Check(total >= 0);
    const int64_t frames = total / format.nBlockAlign;
    // A loop start somewhere inside lets the loop stream run ahead.
    SetSoundConvertLoopStart(&convert, frames * ((options >> 2) & 3) / 4);
    ReadUpTo(&convert, kMaxOutput);

    // Back to the loop start, somewhere else, past the end, then the start.
    SeekSoundConvert(&convert, frames * ((options >> 2) & 3) / 4);
    ReadUpTo(&convert, 20000);
    FinishSoundConvertChecks(&convert, frames * ((options >> 4) & 7) / 8, total, kMaxOutput);
  }
  MemoryOpsClose(stream);
  return 0;
}
