// The sound conversion front end: the decoder chain, block-wise reads through
// the record's output buffer, seeks, whole-sound decoding and the queries.
#include "Sound/SoundConvert.h"

#include <algorithm>
#include <cstring>

#include "Base.h"
#include "Memory.h"
#include "Sound/PlatformSoundDecoders.h"

namespace {

// A seek that would move the output by at most this many bytes is skipped, so
// repeated seeks to the current position cost nothing.
constexpr int64_t kSeekSlack = 15;

void Rewind(SoundConvert* convert) {
  convert->stream.Seek(convert->streamHandle, 0, StreamSeekSet);
}

int StepDecoder(SoundConvert* convert) {
  switch (convert->kind) {
    case SoundConvertKind_Wave: return StepWaveDecoder(convert);
    case SoundConvertKind_OggVorbis: return StepVorbisDecoder(convert);
    case SoundConvertKind_Opus: return StepOpusDecoder(convert);
    default: return StepPlatformSoundConvert(convert);
  }
}

int SeekDecoder(SoundConvert* convert, int64_t sample) {
  int result;
  switch (convert->kind) {
    case SoundConvertKind_Wave: result = SeekWaveDecoder(convert, sample); break;
    case SoundConvertKind_OggVorbis: result = SeekVorbisDecoder(convert, sample); break;
    case SoundConvertKind_Opus: result = SeekOpusDecoder(convert, sample); break;
    default: result = SeekPlatformSoundConvert(convert, sample); break;
  }
  convert->endFlag = 0;
  return result;
}

void CloseDecoder(SoundConvert* convert) {
  switch (convert->kind) {
    case SoundConvertKind_Wave: CloseWaveDecoder(convert); break;
    case SoundConvertKind_OggVorbis: CloseVorbisDecoder(convert); break;
    case SoundConvertKind_Opus: CloseOpusDecoder(convert); break;
    default: ClosePlatformSoundConvert(convert); break;
  }
}

// The library's own decoders, in the order they are offered the stream.
bool OpenOwnDecoder(SoundConvert* convert, int disableFlags) {
  struct Decoder {
    int skipFlag;
    int (*open)(SoundConvert*);
  };
  static constexpr Decoder kDecoders[] = {
      {SoundConvertSkipWave, OpenWaveDecoder},
      {SoundConvertSkipOggVorbis, OpenVorbisDecoder},
      {SoundConvertSkipOpus, OpenOpusDecoder},
  };
  for (const Decoder& decoder : kDecoders) {
    if ((disableFlags & decoder.skipFlag) != 0) continue;
    MemFill(&convert->decoder, 0, sizeof(convert->decoder));
    if (decoder.open(convert) == 0) return true;
    Rewind(convert);
  }
  return false;
}

// Reads on after a whole-sound buffer of `*count` bytes was filled, growing
// the buffer while the decoder delivers more, up to `limit` bytes. -1 when
// it cannot grow.
int ReadBeyondEstimate(SoundConvert* convert, unsigned char** block, int64_t* count, int64_t limit) {
  constexpr int64_t kLeastGrowth = 65536;
  // Most estimates are exact: a small read first, so the buffer is grown
  // (and copied) only when there is more.
  unsigned char probe[4096];
  const auto probeBytes = [&] { return std::min<int64_t>(sizeof(probe), limit - *count); };
  int64_t got = ReadSoundConvert(convert, probe, probeBytes());
  while (got > 0) {
    const int64_t capacity = std::min(limit, *count + got + std::max(kLeastGrowth, *count / 4));
    auto* grown =
        static_cast<unsigned char*>(TrackedRealloc(*block, static_cast<size_t>(capacity), __FILE__, __LINE__));
    if (grown == nullptr) return -1;
    *block = grown;
    std::memcpy(grown + *count, probe, static_cast<size_t>(got));
    *count += got;
    *count += ReadSoundConvert(convert, grown + *count, capacity - *count);
    if (*count < capacity || *count == limit) return 0;
    got = ReadSoundConvert(convert, probe, probeBytes());
  }
  return 0;
}

}  // namespace

int OpenSoundConvert(SoundConvert* convert, const StreamOps* ops, void* stream, int disableFlags,
                     int oggSampleBytes, int vorbisReaderVariant) {
  if (convert == nullptr || ops == nullptr) return -1;
  convert->openFlag = 0;
  convert->endFlag = 0;
  convert->kind = -1;
  convert->oggSampleBytes = oggSampleBytes;
  convert->vorbisReaderVariant = vorbisReaderVariant;
  convert->stream = *ops;
  convert->streamHandle = stream;
  convert->dataStart = 0;
  convert->dataSize = 0;
  MemFill(&convert->outputFormat, 0, sizeof(convert->outputFormat));
  convert->outputBuffer = nullptr;
  convert->outputBufferSize = 0;
  convert->loopStartBytes = 0;
  Rewind(convert);

  if (!OpenOwnDecoder(convert, disableFlags)) {
    MemFill(&convert->decoder, 0, sizeof(convert->decoder));
    if (OpenPlatformSoundConvert(convert, disableFlags) != 0) return -1;
  }
  // The rate is the file's own, so no later decoder would play it either.
  if (convert->outputFormat.nSamplesPerSec > SoundConvertMaxRate) {
    CloseDecoder(convert);
    return -1;
  }

  convert->outputBuffer = static_cast<unsigned char*>(
      TrackedAlloc(static_cast<size_t>(convert->outputBufferSize), __FILE__, __LINE__));
  if (convert->outputBuffer == nullptr) {
    CloseDecoder(convert);
    return -1;
  }
  convert->outputFill = 0;
  convert->outputReadPosition = 0;
  convert->outputPosition = 0;
  convert->openFlag = 1;
  return 0;
}

int64_t ReadSoundConvert(SoundConvert* convert, void* destination, int64_t bytes) {
  if (convert == nullptr || convert->openFlag == 0 || convert->endFlag != 0 || bytes <= 0) return 0;
  auto* out = static_cast<unsigned char*>(destination);
  int64_t written = 0;
  // Plain PCM needs no conversion: it goes from the stream straight to the caller.
  const bool direct = convert->kind == SoundConvertKind_Wave && convert->decoder.wave.sourceKind == WaveSource_Pcm;
  for (;;) {
    if (direct && convert->outputFill <= 0) {
      const int64_t got = ReadWavePcm(convert, out + written, bytes - written);
      if (got <= 0) {
        convert->endFlag = 1;
        return written;
      }
      convert->outputPosition += got;
      written += got;
      if (written == bytes) return written;
      continue;
    }
    if (convert->outputFill <= 0) {
      convert->outputFill = 0;
      convert->outputReadPosition = 0;
      if (StepDecoder(convert) != 0) {
        convert->endFlag = 1;
        return written;
      }
      // A decoder never hands out more than its buffer holds.
      if (convert->outputFill > convert->outputBufferSize) convert->outputFill = convert->outputBufferSize;
      continue;
    }
    int64_t count = convert->outputFill;
    if (count > bytes - written) count = bytes - written;
    std::memcpy(out + written, convert->outputBuffer + convert->outputReadPosition, static_cast<size_t>(count));
    convert->outputFill -= count;
    convert->outputReadPosition += count;
    convert->outputPosition += count;
    written += count;
    if (written == bytes) return written;
  }
}

int SeekSoundConvert(SoundConvert* convert, int64_t sample) {
  if (convert == nullptr || convert->openFlag == 0) return -1;
  // Before the first sample would read the headers as sound.
  if (sample < 0) sample = 0;
  int64_t target;
  if (__builtin_mul_overflow(sample, static_cast<int64_t>(convert->outputFormat.nBlockAlign), &target)) {
    target = INT64_MAX;
  }
  const int64_t distance = target - convert->outputPosition;
  if (distance >= -kSeekSlack && distance <= kSeekSlack) return 0;
  return SeekDecoder(convert, sample);
}

int CloseSoundConvert(SoundConvert* convert) {
  if (convert == nullptr || convert->openFlag == 0) return -1;
  TrackedFree(convert->outputBuffer);
  convert->outputBuffer = nullptr;
  CloseDecoder(convert);
  convert->openFlag = 0;
  return 0;
}

void CloseSoundConvertAndStream(SoundConvert* convert, int (*close)(void* stream), void* stream) {
  // A memory stream's read always returns, and it reads an image its owner
  // may free once this returns: that read is waited for, not left the close.
  // A failed open may have left the platform reader's byte stream, with a
  // read out in the stream, as an open conversion may.
  const bool platformReader = convert->kind == SoundConvertKind_MediaFoundation;
  const bool closedLater = close != nullptr && close != GetMemoryOps()->Close && platformReader &&
                           CloseMediaFoundationStreamAfterRead(convert, close, stream);
  if (convert->openFlag != 0) {
    CloseSoundConvert(convert);
  } else if (platformReader) {
    ClosePlatformSoundConvert(convert);
  }
  if (close != nullptr && !closedLater) close(stream);
}

int GetSoundConvertFormat(const SoundConvert* convert, platform::WAVEFORMATEX* format) {
  MemCopy(format, &convert->outputFormat, sizeof(*format));
  return 0;
}

int64_t GetSoundConvertTotalBytes(SoundConvert* convert) {
  switch (convert->kind) {
    case SoundConvertKind_Wave: return GetWaveDecoderTotalBytes(convert);
    case SoundConvertKind_OggVorbis: return GetVorbisDecoderTotalBytes(convert);
    case SoundConvertKind_Opus: return GetOpusDecoderTotalBytes(convert);
    default: return GetPlatformSoundConvertTotalBytes(convert);
  }
}

int IsSoundConvertEnd(const SoundConvert* convert) { return convert->endFlag; }

int GetSoundConvertLoopPoints(const SoundConvert* convert, int64_t* loopStart, int64_t* loopEnd) {
  if (loopStart != nullptr) *loopStart = -1;
  if (loopEnd != nullptr) *loopEnd = -1;
  int64_t start;
  int64_t end;
  if (convert->kind == SoundConvertKind_Wave) {
    start = convert->decoder.wave.loopStart;
    end = convert->decoder.wave.loopEnd;
  } else if (convert->kind == SoundConvertKind_OggVorbis) {
    start = convert->decoder.vorbis.loopStart;
    end = convert->decoder.vorbis.loopEnd;
  } else {
    return -1;
  }
  if (start < 0 || end < 0) return -1;
  if (loopStart != nullptr) *loopStart = start;
  if (loopEnd != nullptr) *loopEnd = end;
  return 0;
}

int SetSoundConvertLoopStart(SoundConvert* convert, int64_t sample) {
  convert->loopStartBytes = sample * convert->outputFormat.nBlockAlign;
  return 0;
}

int DecodeWholeSoundConvert(SoundConvert* convert, platform::WAVEFORMATEX* format, void** buffer,
                            int64_t* bytes, int64_t limitBytes) {
  if (convert == nullptr || convert->openFlag == 0) return -1;
  const int64_t blockAlign = std::max<int64_t>(convert->outputFormat.nBlockAlign, 1);
  const int64_t limit = std::max<int64_t>(limitBytes, 0) / blockAlign * blockAlign;
  const int64_t total = std::clamp<int64_t>(GetSoundConvertTotalBytes(convert), 0, limit);
  auto* block = static_cast<unsigned char*>(TrackedAlloc(static_cast<size_t>(total), __FILE__, __LINE__));
  if (block == nullptr) return -1;

  // From the first sample, also after reads that a seek within the slack
  // would not undo.
  if (convert->outputPosition != 0 || convert->outputFill != 0 || convert->endFlag != 0) {
    SeekDecoder(convert, 0);
  }
  int64_t count;
  if (convert->kind == SoundConvertKind_Wave && convert->decoder.wave.sourceKind == WaveSource_Pcm) {
    // Plain PCM needs no conversion: one read of the data.
    convert->stream.Seek(convert->streamHandle, convert->dataStart, StreamSeekSet);
    count = static_cast<int64_t>(convert->stream.Read(block, 1, static_cast<size_t>(total), convert->streamHandle));
    convert->outputPosition = count;
  } else {
    count = ReadSoundConvert(convert, block, total);
    // The total of some decoders is an estimate: what they deliver beyond it
    // belongs to the sound too.
    if (count == total && count < limit && convert->endFlag == 0) {
      if (ReadBeyondEstimate(convert, &block, &count, limit) != 0) {
        TrackedFree(block);
        return -1;
      }
    }
  }
  GetSoundConvertFormat(convert, format);
  *buffer = block;
  *bytes = count;
  return 0;
}
