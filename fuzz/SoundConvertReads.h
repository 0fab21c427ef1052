// The checks the sound-conversion targets share: reading a conversion until
// its end or a limit, with what every read must give.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Memory.h"
#include "Sound/SoundConvert.h"

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// Reads of an odd size until the end or the limit; a short read is the end,
// and nothing follows it.
inline void ReadUpTo(SoundConvert* convert, int64_t limit) {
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

// A read from `sample` on, then the end: the past-the-end seek, and the whole
// sound decoded once more when it is no larger than the limit. Closes the
// conversion.
inline void FinishSoundConvertChecks(SoundConvert* convert, int64_t sample, int64_t total, int64_t limit) {
  const int64_t frames = total / convert->outputFormat.nBlockAlign;
  SeekSoundConvert(convert, sample);
  ReadUpTo(convert, 20000);
  SeekSoundConvert(convert, frames + 3);
  ReadUpTo(convert, 20000);
  if (total <= limit) {
    platform::WAVEFORMATEX format;
    void* pcm = nullptr;
    int64_t bytes = -1;
    const int64_t wholeFrames = limit / convert->outputFormat.nBlockAlign * convert->outputFormat.nBlockAlign;
    if (DecodeWholeSoundConvert(convert, &format, &pcm, &bytes, limit) == 0) {
      // More than an estimated total only by reading on, to the end or the limit.
      Check(bytes >= 0 && bytes <= wholeFrames &&
            (bytes <= total || IsSoundConvertEnd(convert) == 1 || bytes == wholeFrames));
      TrackedFree(pcm);
    }
  }
  Check(CloseSoundConvert(convert) == 0);
  Check(CloseSoundConvert(convert) == -1);
}
