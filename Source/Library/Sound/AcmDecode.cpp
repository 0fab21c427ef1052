#include "Sound/AcmDecode.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Memory.h"
#include "Sound/Mp3Parse.h"
#include "Sound/PlatformSoundDecoders.h"
#include "Sound/SoundConvert.h"
#include "platform/Modules.h"

using namespace platform;

namespace {

// Source bytes converted per call.
constexpr int64_t kSourceChunk = 2048;
// The loop stream stops this many output bytes short of the loop start.
constexpr int64_t kLoopLead = 10240;
// Assumed when the manager does not report its largest format.
constexpr DWORD kDefaultFormatSize = 32;

struct AcmFunctions {
  HMODULE module;
  decltype(&acmFormatSuggest) formatSuggest;
  decltype(&acmStreamOpen) streamOpen;
  decltype(&acmStreamClose) streamClose;
  decltype(&acmMetrics) metrics;
  decltype(&acmStreamPrepareHeader) prepareHeader;
  decltype(&acmStreamConvert) streamConvert;
  decltype(&acmStreamUnprepareHeader) unprepareHeader;
  decltype(&acmStreamSize) streamSize;
  int started;
};

AcmFunctions gAcm{};

template <typename Function>
bool Look(Function* slot, const char* name) {
  *slot = reinterpret_cast<Function>(GetProcAddress(gAcm.module, name));
  return *slot != nullptr;
}

void UnloadAcm() {
  if (gAcm.module != nullptr) FreeLibrary(gAcm.module);
  gAcm = AcmFunctions{};
}

AcmDecoderArea& Area(SoundConvert* convert) { return convert->decoder.acm; }
const WAVEFORMATEX* SourceFormat(SoundConvert* convert) {
  return reinterpret_cast<const WAVEFORMATEX*>(Area(convert).sourceFormat);
}

// ---- Reading the stream ----

bool ReadExact(SoundConvert* convert, void* buffer, int64_t bytes) {
  return static_cast<int64_t>(convert->stream.Read(buffer, 1, static_cast<size_t>(bytes), convert->streamHandle)) ==
         bytes;
}

int64_t Tell(SoundConvert* convert) { return convert->stream.Tell(convert->streamHandle); }

void SeekTo(SoundConvert* convert, int64_t position) {
  convert->stream.Seek(convert->streamHandle, position, StreamSeekSet);
}

int64_t StreamSize(SoundConvert* convert) {
  convert->stream.Seek(convert->streamHandle, 0, StreamSeekEnd);
  const int64_t size = Tell(convert);
  SeekTo(convert, 0);
  return size;
}

bool ReadChunkHeader(SoundConvert* convert, char id[4], uint32_t* size) {
  uint8_t header[8];
  if (!ReadExact(convert, header, sizeof(header))) return false;
  std::memcpy(id, header, 4);
  *size = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
          static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
  return true;
}

// A chunk body with its pad byte; false when that leaves the stream.
bool SkipChunk(SoundConvert* convert, uint32_t size, int64_t streamSize) {
  const int64_t next = Tell(convert) + size + (size & 1);
  if (next > streamSize) return false;
  SeekTo(convert, next);
  return true;
}

// ---- The manager's streams ----

MMRESULT OpenStream(SoundConvert* convert, HACMSTREAM* stream) {
  return gAcm.streamOpen(stream, nullptr, SourceFormat(convert), &convert->outputFormat, nullptr, 0, 0,
                         ACM_STREAMOPENF_NONREALTIME);
}

void CloseStream(HACMSTREAM* stream) {
  if (*stream != nullptr && gAcm.streamClose != nullptr) gAcm.streamClose(*stream, 0);
  *stream = nullptr;
}

// A fresh conversion from the first source byte.
void ReopenStream(SoundConvert* convert, HACMSTREAM* stream) {
  CloseStream(stream);
  if (OpenStream(convert, stream) != MMSYSERR_NOERROR) *stream = nullptr;
}

// One conversion call. -1 when the manager refuses it.
int ConvertChunk(HACMSTREAM stream, const unsigned char* source, int64_t sourceBytes, unsigned char* destination,
                 int64_t destinationBytes, int64_t* used, int64_t* produced) {
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof(header);
  header.pbSrc = const_cast<unsigned char*>(source);
  header.cbSrcLength = static_cast<DWORD>(sourceBytes);
  header.pbDst = destination;
  header.cbDstLength = static_cast<DWORD>(destinationBytes);
  if (stream == nullptr || gAcm.prepareHeader(stream, &header, 0) != MMSYSERR_NOERROR) return -1;
  const MMRESULT result = gAcm.streamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
  gAcm.unprepareHeader(stream, &header, 0);
  if (result != MMSYSERR_NOERROR) return -1;
  *used = std::min<int64_t>(header.cbSrcLengthUsed, sourceBytes);
  *produced = std::min<int64_t>(header.cbDstLengthUsed, destinationBytes);
  return 0;
}

void ReleaseArea(SoundConvert* convert) {
  AcmDecoderArea& area = Area(convert);
  CloseStream(&area.mainStream);
  CloseStream(&area.loopStream);
  TrackedFree(area.loopBuffer);
  TrackedFree(area.sourceFormat);
  TrackedFree(area.sourceData);
  std::memset(&area, 0, sizeof(area));
}

// The PCM format the manager suggests for the source; false on a refusal.
bool SuggestOutput(SoundConvert* convert) {
  WAVEFORMATEX output{};
  output.wFormatTag = WAVE_FORMAT_PCM;
  if (gAcm.formatSuggest(nullptr, SourceFormat(convert), &output, sizeof(output),
                         ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR) {
    return false;
  }
  if (output.wFormatTag != WAVE_FORMAT_PCM || output.nBlockAlign == 0 || output.nAvgBytesPerSec == 0) return false;
  // Refused before the buffers of a second of output are made for it.
  if (output.nSamplesPerSec > SoundConvertMaxRate) return false;
  convert->outputFormat = output;
  return true;
}

// The rest of both opens, with the stream at the data start: the data read
// into memory, both conversions opened, the output and loop buffer sizes.
int FinishOpen(SoundConvert* convert, int64_t dataSize, int64_t outputBufferSize) {
  AcmDecoderArea& area = Area(convert);
  convert->dataStart = Tell(convert);
  area.sourceData = static_cast<unsigned char*>(TrackedAlloc(static_cast<size_t>(dataSize), __FILE__, __LINE__));
  if (area.sourceData == nullptr) return -1;
  // A stream that ends early holds less than its header claimed.
  area.sourceSize = static_cast<int64_t>(
      convert->stream.Read(area.sourceData, 1, static_cast<size_t>(dataSize), convert->streamHandle));
  SeekTo(convert, convert->dataStart);
  area.mainSourceUsed = 0;
  convert->dataSize = area.sourceSize;
  if (OpenStream(convert, &area.mainStream) != MMSYSERR_NOERROR) return -1;
  if (OpenStream(convert, &area.loopStream) != MMSYSERR_NOERROR) return -1;
  if (outputBufferSize <= 0) return -1;
  convert->outputBufferSize = outputBufferSize;
  area.loopBuffer = static_cast<unsigned char*>(TrackedAlloc(static_cast<size_t>(outputBufferSize), __FILE__, __LINE__));
  if (area.loopBuffer == nullptr) return -1;
  convert->kind = SoundConvertKind_Acm;
  return 0;
}

int Fail(SoundConvert* convert) {
  ReleaseArea(convert);
  return -1;
}

// The file's whole "fmt " body as the source format, at least a
// WAVEFORMATEX, with an extra size that stays inside the body.
bool ReadSourceFormat(SoundConvert* convert, uint32_t size, int64_t streamSize) {
  if (size < 16 || size > streamSize - Tell(convert)) return false;
  AcmDecoderArea& area = Area(convert);
  const size_t blockSize = std::max<size_t>(size, sizeof(WAVEFORMATEX));
  area.sourceFormat = static_cast<unsigned char*>(TrackedCalloc(blockSize, __FILE__, __LINE__));
  if (area.sourceFormat == nullptr || !ReadExact(convert, area.sourceFormat, size)) return false;
  if ((size & 1) != 0) SeekTo(convert, Tell(convert) + 1);
  auto* format = reinterpret_cast<WAVEFORMATEX*>(area.sourceFormat);
  if (size == 16) {
    if (format->wFormatTag == WAVE_FORMAT_PCM) {
      if (format->nChannels == 0) return false;
      format->wBitsPerSample = static_cast<WORD>(format->nBlockAlign / format->nChannels * 8);
    }
    format->cbSize = 0;
  } else {
    format->cbSize = static_cast<WORD>(std::min<uint32_t>(format->cbSize, size - sizeof(WAVEFORMATEX)));
  }
  return true;
}

// A RIFF or RF64 WAVE whose "fmt " names a format other than MPEG audio:
// its data may hold what looks like MPEG frames by chance, and is not MP3.
bool IsWaveOfOtherFormat(SoundConvert* convert, int64_t streamSize) {
  uint8_t riff[12];
  SeekTo(convert, 0);
  const bool wave = ReadExact(convert, riff, sizeof(riff)) &&
                    (std::memcmp(riff, "RIFF", 4) == 0 || std::memcmp(riff, "RF64", 4) == 0) &&
                    std::memcmp(riff + 8, "WAVE", 4) == 0;
  bool other = false;
  char id[4];
  uint32_t size;
  while (wave && ReadChunkHeader(convert, id, &size)) {
    if (std::memcmp(id, "fmt ", 4) != 0) {
      if (!SkipChunk(convert, size, streamSize)) break;
      continue;
    }
    uint8_t body[26] = {};
    if (size < 2 || !ReadExact(convert, body, std::min<uint32_t>(size, sizeof(body)))) break;
    uint16_t tag = static_cast<uint16_t>(body[0] | body[1] << 8);
    // The extensible format names its own in the first two bytes of its subformat.
    if (tag == 0xFFFE && size >= sizeof(body)) tag = static_cast<uint16_t>(body[24] | body[25] << 8);
    other = tag != WAVE_FORMAT_MPEG && tag != WAVE_FORMAT_MPEGLAYER3;
    break;
  }
  SeekTo(convert, 0);
  return other;
}

}  // namespace

int StartPlatformSoundDecoders() {
  if (gAcm.started != 0) return -1;
  if (gAcm.module == nullptr) {
    gAcm.module = LoadLibraryA("msacm32.dll");
    if (gAcm.module == nullptr) return -1;
  }
  const bool found = Look(&gAcm.formatSuggest, "acmFormatSuggest") && Look(&gAcm.streamOpen, "acmStreamOpen") &&
                     Look(&gAcm.streamClose, "acmStreamClose") && Look(&gAcm.metrics, "acmMetrics") &&
                     Look(&gAcm.prepareHeader, "acmStreamPrepareHeader") &&
                     Look(&gAcm.streamConvert, "acmStreamConvert") &&
                     Look(&gAcm.unprepareHeader, "acmStreamUnprepareHeader") &&
                     Look(&gAcm.streamSize, "acmStreamSize");
  if (!found) {
    UnloadAcm();
    return -1;
  }
  gAcm.started = 1;
  return 0;
}

int EndPlatformSoundDecoders() {
  if (gAcm.started == 0) return -1;
  UnloadAcm();
  return 0;
}

int OpenAcmWaveSoundConvert(SoundConvert* convert) {
  if (gAcm.started == 0) return -1;
  AcmDecoderArea& area = Area(convert);
  std::memset(&area, 0, sizeof(area));
  area.totalSamples = -1;
  const int64_t streamSize = StreamSize(convert);

  uint8_t riff[12];
  if (!ReadExact(convert, riff, sizeof(riff)) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return -1;
  }
  char id[4];
  uint32_t size;
  if (!ReadChunkHeader(convert, id, &size)) return -1;
  if (std::memcmp(id, "bext", 4) == 0) {
    if (!SkipChunk(convert, size, streamSize) || !ReadChunkHeader(convert, id, &size)) return -1;
  }
  // Any other chunk ahead of the format makes this decoder decline.
  if (std::memcmp(id, "fmt ", 4) != 0) return -1;
  if (!ReadSourceFormat(convert, size, streamSize)) return Fail(convert);

  for (;;) {
    if (!ReadChunkHeader(convert, id, &size)) return Fail(convert);
    if (std::memcmp(id, "data", 4) == 0) break;
    if (!SkipChunk(convert, size, streamSize)) return Fail(convert);
  }
  const int64_t dataSize = std::min<int64_t>(size, streamSize - Tell(convert));
  if (!SuggestOutput(convert)) return Fail(convert);
  if (FinishOpen(convert, dataSize, convert->outputFormat.nAvgBytesPerSec) != 0) return Fail(convert);
  return 0;
}

int OpenAcmMp3SoundConvert(SoundConvert* convert) {
  if (gAcm.started == 0) return -1;
  AcmDecoderArea& area = Area(convert);
  std::memset(&area, 0, sizeof(area));
  if (IsWaveOfOtherFormat(convert, StreamSize(convert))) return -1;
  Mp3Layout layout;
  if (FindMp3Frames(&convert->stream, convert->streamHandle, &layout) != 0) return -1;

  DWORD formatSize = 0;
  if (gAcm.metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatSize) != MMSYSERR_NOERROR || formatSize == 0) {
    formatSize = kDefaultFormatSize;
  }
  // Never smaller than the block written into it.
  formatSize = std::max<DWORD>(formatSize, sizeof(MPEGLAYER3WAVEFORMAT));
  area.sourceFormat = static_cast<unsigned char*>(TrackedCalloc(formatSize, __FILE__, __LINE__));
  if (area.sourceFormat == nullptr) return Fail(convert);
  BuildMpegLayer3Format(layout.first, reinterpret_cast<MPEGLAYER3WAVEFORMAT*>(area.sourceFormat));
  area.totalSamples = layout.totalSamples;
  SeekTo(convert, layout.firstFrame);

  if (!SuggestOutput(convert)) return Fail(convert);
  const int64_t outputBufferSize = int64_t{convert->outputFormat.nAvgBytesPerSec} * 4 / 3;
  if (FinishOpen(convert, layout.dataEnd - layout.firstFrame, outputBufferSize) != 0) return Fail(convert);
  return 0;
}

int StepAcmSoundConvert(SoundConvert* convert) {
  AcmDecoderArea& area = Area(convert);
  int64_t used = 0;
  int64_t produced = 0;

  // The loop stream runs ahead, one chunk per step, to within the lead of the loop start.
  if (convert->loopStartBytes != area.loopOutputPosition) {
    if (area.loopOutputPosition > convert->loopStartBytes) {
      ReopenStream(convert, &area.loopStream);
      area.loopSourceUsed = 0;
      area.loopOutputPosition = 0;
    }
    if (convert->loopStartBytes - kLoopLead > area.loopOutputPosition && area.loopSourceUsed < area.sourceSize) {
      const int64_t room = std::min(convert->outputBufferSize, convert->loopStartBytes - area.loopOutputPosition);
      if (ConvertChunk(area.loopStream, area.sourceData + area.loopSourceUsed,
                       std::min(kSourceChunk, area.sourceSize - area.loopSourceUsed), area.loopBuffer, room, &used,
                       &produced) != 0) {
        return -1;
      }
      area.loopSourceUsed += used;
      area.loopOutputPosition += produced;
    }
  }

  // A chunk the manager takes without completing any output (a frame longer
  // than the chunk, the codec's start-up delay, damage between frames) is
  // followed by the next one: ending there would cut off the rest of a sound
  // that still decodes. Only a chunk it takes nothing from ends the sound.
  while (area.mainSourceUsed < area.sourceSize) {
    if (ConvertChunk(area.mainStream, area.sourceData + area.mainSourceUsed,
                     std::min(kSourceChunk, area.sourceSize - area.mainSourceUsed), convert->outputBuffer,
                     convert->outputBufferSize, &used, &produced) != 0) {
      return -1;
    }
    area.mainSourceUsed += used;
    if (produced > 0) {
      convert->outputFill = produced;
      return 0;
    }
    if (used == 0) break;
  }
  convert->outputFill = 0;
  area.mainSourceUsed = area.sourceSize;
  return -1;
}

int SeekAcmSoundConvert(SoundConvert* convert, int64_t sample) {
  AcmDecoderArea& area = Area(convert);
  int64_t target;
  if (__builtin_mul_overflow(sample, int64_t{convert->outputFormat.nBlockAlign}, &target)) target = INT64_MAX;

  if (target < convert->outputPosition) {
    if (target < area.loopOutputPosition) {
      // Before anything the loop stream can offer: start again.
      ReopenStream(convert, &area.mainStream);
      SeekTo(convert, convert->dataStart);
      area.mainSourceUsed = 0;
      convert->outputPosition = 0;
    } else {
      // The loop stream is nearer: it becomes the main stream, and the former
      // main stream starts again as the loop stream.
      std::swap(area.mainStream, area.loopStream);
      area.mainSourceUsed = area.loopSourceUsed;
      convert->outputPosition = area.loopOutputPosition;
      ReopenStream(convert, &area.loopStream);
      area.loopSourceUsed = 0;
      area.loopOutputPosition = 0;
    }
    convert->outputFill = 0;
    convert->outputReadPosition = 0;
  }

  // Decode forward until the block that holds the target.
  while (target > convert->outputPosition + convert->outputFill) {
    convert->outputPosition += convert->outputFill;
    convert->outputFill = 0;
    convert->outputReadPosition = 0;
    if (StepAcmSoundConvert(convert) != 0) {
      convert->outputFill = 0;
      return 0;
    }
  }
  const int64_t skip = target - convert->outputPosition;
  convert->outputReadPosition += skip;
  convert->outputPosition = target;
  convert->outputFill -= skip;
  return 0;
}

int64_t GetAcmSoundConvertTotalBytes(SoundConvert* convert) {
  AcmDecoderArea& area = Area(convert);
  if (area.totalSamples >= 0) return SoundFrameBytes(area.totalSamples, convert->outputFormat.nBlockAlign);
  // The manager sizes at most 32 bits at a time.
  constexpr int64_t kPiece = 0x40000000;
  int64_t total = 0;
  for (int64_t done = 0; done < area.sourceSize; done += kPiece) {
    DWORD bytes = 0;
    const DWORD piece = static_cast<DWORD>(std::min(kPiece, area.sourceSize - done));
    if (area.mainStream == nullptr ||
        gAcm.streamSize(area.mainStream, piece, &bytes, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR) {
      return 0;
    }
    total += bytes;
  }
  return total;
}

int CloseAcmSoundConvert(SoundConvert* convert) {
  ReleaseArea(convert);
  return 0;
}
