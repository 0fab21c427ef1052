// The platform chain of sound conversion and the dispatchers of its kinds.
#include "Sound/PlatformSoundDecoders.h"

#include "Sound/SoundConvert.h"

namespace {

// Moves the conversion's stream back to byte 0, so that the next decoder in the chain reads the
// file from its start and not from wherever the refused decoder stopped.
void Rewind(SoundConvert* convert) {
  convert->stream.Seek(convert->streamHandle, 0, StreamSeekSet);
}

}  // namespace

int OpenPlatformSoundConvert(SoundConvert* convert, int disableFlags) {
  struct Step {
    int skipFlag;
    int (*open)(SoundConvert*);
  };
  // Tried in this order, and the first one to answer 0 wins. Media Foundation comes after the loop
  // because a refusal from it may leave a read pending in the stream, so it cannot take the
  // unconditional rewind.
  static constexpr Step kChain[] = {
      {SoundConvertSkipAcmWave, OpenAcmWaveSoundConvert},
      {SoundConvertSkipAcmMp3, OpenAcmMp3SoundConvert},
      {SoundConvertSkipDirectShowMp3, DecodeMP3ViaDirectShow},
  };
  for (const Step& step : kChain) {
    if ((disableFlags & step.skipFlag) != 0) continue;
    if (step.open(convert) == 0) return 0;
    // Only a refusal reaches this point. The following step, or Media Foundation, always starts
    // from a rewound stream.
    Rewind(convert);
  }
  // With every step skipped or refused, the stream is already at byte 0 here.
  if ((disableFlags & SoundConvertSkipMediaFoundation) != 0) return -1;
  if (OpenMediaFoundationSoundConvert(convert) == 0) return 0;
  // A stream that a read of the failed reader is still in is not moved: it
  // is that read's until it returns.
  if (convert->kind != SoundConvertKind_MediaFoundation) Rewind(convert);
  return -1;
}

// The kind was set by whichever open accepted the stream. Each operation after open goes to that
// decoder's own function.
int StepPlatformSoundConvert(SoundConvert* convert) {
  switch (convert->kind) {
    case SoundConvertKind_Acm: return StepAcmSoundConvert(convert);
    case SoundConvertKind_DirectShowMp3: return StepDirectShowSoundConvert(convert);
    case SoundConvertKind_MediaFoundation: return StepMediaFoundationSoundConvert(convert);
    default: return -1;
  }
}

int SeekPlatformSoundConvert(SoundConvert* convert, int64_t sample) {
  switch (convert->kind) {
    case SoundConvertKind_Acm: return SeekAcmSoundConvert(convert, sample);
    case SoundConvertKind_DirectShowMp3: return SeekDirectShowSoundConvert(convert, sample);
    case SoundConvertKind_MediaFoundation: return SeekMediaFoundationSoundConvert(convert, sample);
    default: return -1;
  }
}

// An unknown kind has no decoded data, hence 0 bytes.
int64_t GetPlatformSoundConvertTotalBytes(SoundConvert* convert) {
  switch (convert->kind) {
    case SoundConvertKind_Acm: return GetAcmSoundConvertTotalBytes(convert);
    case SoundConvertKind_DirectShowMp3: return GetDirectShowSoundConvertTotalBytes(convert);
    case SoundConvertKind_MediaFoundation: return GetMediaFoundationSoundConvertTotalBytes(convert);
    default: return 0;
  }
}

// An unknown kind has nothing to release, so its close reports success.
int ClosePlatformSoundConvert(SoundConvert* convert) {
  switch (convert->kind) {
    case SoundConvertKind_Acm: return CloseAcmSoundConvert(convert);
    case SoundConvertKind_DirectShowMp3: return CloseDirectShowSoundConvert(convert);
    case SoundConvertKind_MediaFoundation: return CloseMediaFoundationSoundConvert(convert);
    default: return 0;
  }
}
