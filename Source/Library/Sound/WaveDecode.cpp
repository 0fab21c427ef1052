// The WAVE decoder: chunk walk over RIFF and RF64 files, the "smpl" loop, and
// steps that hand out PCM as stored or convert 32-bit samples to 16 bits.
#include "Sound/WaveDecode.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "Base.h"
#include "Memory.h"
#include "Sound/SoundConvert.h"

namespace {

// A "fmt " body larger than this is not a format anyone writes.
constexpr uint32_t kMaxFmtBody = 64 * 1024;
// The sampler header and one loop record.
constexpr uint32_t kSmplBodyWithLoop = 60;

uint16_t U16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t U32(const unsigned char* at) { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
uint64_t U64(const unsigned char* at) { return U32(at) | static_cast<uint64_t>(U32(at + 4)) << 32; }

// The stream as the chunk walk sees it: absolute positions, never past its end.
class ChunkReader {
 public:
  explicit ChunkReader(SoundConvert* convert) : convert_(convert) {
    const StreamOps& ops = convert->stream;
    const int64_t here = ops.Tell(convert->streamHandle);
    ops.Seek(convert->streamHandle, 0, StreamSeekEnd);
    size_ = ops.Tell(convert->streamHandle);
    if (size_ < 0) size_ = 0;
    ops.Seek(convert->streamHandle, here, StreamSeekSet);
  }

  int64_t Size() const { return size_; }
  int64_t Tell() const { return convert_->stream.Tell(convert_->streamHandle); }
  void SeekTo(uint64_t position) {
    if (position > static_cast<uint64_t>(size_)) position = static_cast<uint64_t>(size_);
    convert_->stream.Seek(convert_->streamHandle, static_cast<int64_t>(position), StreamSeekSet);
  }
  bool Read(void* buffer, size_t bytes) {
    return convert_->stream.Read(buffer, 1, bytes, convert_->streamHandle) == bytes;
  }
  // The next chunk header; false at the end of the stream.
  bool NextChunk(char id[4], uint32_t* size) {
    unsigned char header[8];
    if (!Read(header, sizeof(header))) return false;
    std::memcpy(id, header, 4);
    *size = U32(header + 4);
    return true;
  }
  // Past a body that starts at the current position, with its pad byte.
  void Skip(uint64_t bodySize) {
    const int64_t here = Tell();
    if (here < 0) return SeekTo(static_cast<uint64_t>(size_));
    const uint64_t bounded = std::min<uint64_t>(bodySize, UINT64_MAX / 4);
    SeekTo(static_cast<uint64_t>(here) + bounded + (bounded & 1));
  }
  // Reads headers until one with the id, skipping the others; false at the end.
  bool Find(const char* wanted, uint32_t* size) {
    char id[4];
    while (NextChunk(id, size)) {
      if (std::memcmp(id, wanted, 4) == 0) return true;
      Skip(*size);
    }
    return false;
  }

 private:
  SoundConvert* convert_;
  int64_t size_;
};

bool IsId(const char id[4], const char* wanted) { return std::memcmp(id, wanted, 4) == 0; }

// The first loop of a "smpl" body at the current position, when it has one.
void ReadSmplLoop(ChunkReader& reader, uint32_t size, WaveDecoderArea* wave) {
  unsigned char body[kSmplBodyWithLoop];
  if (size < kSmplBodyWithLoop || !reader.Read(body, sizeof(body))) return;
  wave->loopStart = U32(body + 44);
  wave->loopEnd = U32(body + 48);
}

// Looks for "smpl" after the data, then among the chunks before it.
void FindLoop(ChunkReader& reader, SoundConvert* convert, int64_t chunkListStart, uint64_t dataBodySize,
              bool rf64, uint64_t rf64DataSize) {
  WaveDecoderArea* wave = &convert->decoder.wave;
  char id[4];
  uint32_t size;
  reader.SeekTo(static_cast<uint64_t>(convert->dataStart));
  reader.Skip(dataBodySize);
  while (reader.NextChunk(id, &size)) {
    if (IsId(id, "smpl")) return ReadSmplLoop(reader, size, wave);
    reader.Skip(rf64 && IsId(id, "data") ? rf64DataSize : size);
  }
  reader.SeekTo(static_cast<uint64_t>(chunkListStart));
  while (reader.Tell() < convert->dataStart && reader.NextChunk(id, &size)) {
    if (IsId(id, "smpl")) return ReadSmplLoop(reader, size, wave);
    reader.Skip(rf64 && IsId(id, "data") ? rf64DataSize : size);
  }
}

// The output format from the first 18 bytes of the "fmt " body; false for a
// format this decoder does not deliver.
bool SetFormats(SoundConvert* convert, const unsigned char* body, uint32_t bodySize) {
  WaveDecoderArea* wave = &convert->decoder.wave;
  platform::WAVEFORMATEX& source = wave->sourceFormat;
  platform::WAVEFORMATEX& output = convert->outputFormat;
  std::memcpy(&source, body, sizeof(source));
  // Refused outright, since every later step divides by them.
  if (source.nChannels == 0 || source.nBlockAlign == 0 || source.nSamplesPerSec == 0) return false;
  const uint32_t channels = source.nChannels;

  if (source.wFormatTag == platform::WAVE_FORMAT_PCM) {
    output = source;
    if (bodySize == 16) {
      // Writers disagree on the bits of padded samples; the block decides.
      output.wBitsPerSample = static_cast<platform::WORD>(source.nBlockAlign / channels * 8);
      output.cbSize = 0;
    }
    // Each channel's sample fills its bytes, or a container of up to four
    // when padded (24 bits in 32). A wider frame is damaged: its rate would
    // size buffers far beyond what the file holds.
    const uint32_t sampleBytes = (output.wBitsPerSample + 7u) / 8;
    if (source.nBlockAlign > channels * std::max(sampleBytes, 4u)) return false;
    wave->sourceKind = WaveSource_Pcm;
    // The mixer has no 32-bit path: such data goes out as 16-bit, as float does.
    if (output.wBitsPerSample == 32) {
      if (source.nBlockAlign != 4 * channels) return false;
      wave->sourceKind = WaveSource_Int32;
    }
  } else if (source.wFormatTag == platform::WAVE_FORMAT_IEEE_FLOAT) {
    // The step reads 4-byte floats frame by frame; another layout would read
    // past its frames or mix up channels.
    if (source.wBitsPerSample != 32 || source.nBlockAlign != 4 * channels) return false;
    wave->sourceKind = WaveSource_Float32;
  } else {
    // Compressed and extensible formats go on to the platform decoders.
    return false;
  }
  if (wave->sourceKind != WaveSource_Pcm) {
    output.wFormatTag = platform::WAVE_FORMAT_PCM;
    output.nChannels = source.nChannels;
    output.nSamplesPerSec = source.nSamplesPerSec;
    output.nBlockAlign = static_cast<platform::WORD>(channels * 2);
    output.wBitsPerSample = 16;
    output.cbSize = 0;
  }
  // A stored average of 0 would stall streams and divide loaders by 0.
  const uint64_t average = uint64_t{output.nBlockAlign} * output.nSamplesPerSec;
  if (average > UINT32_MAX) return false;
  output.nAvgBytesPerSec = static_cast<platform::DWORD>(average);
  return true;
}

// The blocks of one step: one second, but never more than the whole sound,
// so a tiny file with a crafted rate cannot ask for gigabytes.
bool AllocateStepBuffers(SoundConvert* convert) {
  WaveDecoderArea* wave = &convert->decoder.wave;
  const int64_t sourceBlock = wave->sourceFormat.nBlockAlign;
  const int64_t outputBlock = convert->outputFormat.nBlockAlign;
  const int64_t frames = convert->dataSize / sourceBlock;
  const int64_t secondFrames = convert->outputFormat.nSamplesPerSec;
  const int64_t stepFrames = std::max<int64_t>(1, std::min(frames, secondFrames));
  convert->outputBufferSize = stepFrames * outputBlock;
  if (wave->sourceKind == WaveSource_Pcm) return true;
  wave->convertBufferSize = stepFrames * sourceBlock;
  wave->convertBuffer =
      static_cast<unsigned char*>(TrackedAlloc(static_cast<size_t>(wave->convertBufferSize), __FILE__, __LINE__));
  return wave->convertBuffer != nullptr;
}

// Scaling by a power of two is exact in float, so the truncation sees the
// same value as in double.
int16_t FloatToPcm16(float value) {
  float scaled = value * 32768.0f;
  scaled = scaled == scaled ? scaled : 0.0f;  // NaN is silence
  scaled = std::min(std::max(scaled, -32768.0f), 32767.0f);
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

// FloatToPcm16 eight samples at a time: with NaN made 0 first, the clamp of
// minps and maxps is the scalar one, and the clamped values pack exactly.
void FloatsToPcm16(const unsigned char* from, int64_t samples, int16_t* to) {
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  auto convert = [&](const unsigned char* at) {
    __m128 value = _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float*>(at)), scale);
    value = _mm_and_ps(value, _mm_cmpord_ps(value, value));
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(value, low), high));
  };
  int64_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m128i packed = _mm_packs_epi32(convert(from + 4 * i), convert(from + 4 * i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), packed);
  }
  for (; i < samples; ++i) {
    float value;
    std::memcpy(&value, from + 4 * i, sizeof(value));
    to[i] = FloatToPcm16(value);
  }
}

void ConvertFrames(const WaveDecoderArea& wave, const unsigned char* from, int64_t samples, int16_t* to) {
  if (wave.sourceKind == WaveSource_Float32) {
    FloatsToPcm16(from, samples, to);
  } else {
    // The high half of each little-endian 32-bit sample.
    for (int64_t i = 0; i < samples; ++i) to[i] = static_cast<int16_t>(U16(from + 4 * i + 2));
  }
}

// Bytes of data after the stream position; the position, not what was
// delivered, counts, so a seek lands where the data says.
int64_t RemainingData(SoundConvert* convert) {
  const int64_t position = convert->stream.Tell(convert->streamHandle);
  return convert->dataSize - (position - convert->dataStart);
}

}  // namespace

int OpenWaveDecoder(SoundConvert* convert) {
  WaveDecoderArea* wave = &convert->decoder.wave;
  wave->convertBuffer = nullptr;
  wave->loopStart = -1;
  wave->loopEnd = -1;
  ChunkReader reader(convert);

  unsigned char riff[12];
  if (!reader.Read(riff, sizeof(riff))) return -1;
  const bool rf64 = std::memcmp(riff, "RF64", 4) == 0;
  if (!rf64 && std::memcmp(riff, "RIFF", 4) != 0) return -1;
  if (std::memcmp(riff + 8, "WAVE", 4) != 0) return -1;
  const int64_t chunkListStart = reader.Tell();

  uint32_t size;
  uint64_t rf64DataSize = 0;
  if (rf64) {
    unsigned char ds64[16];
    if (!reader.Find("ds64", &size) || size < sizeof(ds64)) return -1;
    const int64_t body = reader.Tell();
    if (!reader.Read(ds64, sizeof(ds64))) return -1;
    rf64DataSize = U64(ds64 + 8);
    reader.SeekTo(static_cast<uint64_t>(body) + size);
  }

  if (!reader.Find("fmt ", &size) || size > kMaxFmtBody) return -1;
  const int64_t fmtBody = reader.Tell();
  unsigned char fmt[sizeof(platform::WAVEFORMATEX)] = {};
  const uint32_t kept = std::min<uint32_t>(size, sizeof(fmt));
  if (!reader.Read(fmt, kept)) return -1;
  MemFill(&convert->outputFormat, 0, sizeof(convert->outputFormat));
  if (!SetFormats(convert, fmt, size)) return -1;
  reader.SeekTo(static_cast<uint64_t>(fmtBody));
  reader.Skip(size);

  if (!reader.Find("data", &size)) return -1;
  convert->dataStart = reader.Tell();
  // A size larger than the stream holds is cut to what follows the data start,
  // or a damaged file would never reach its end; then to whole source frames,
  // so float and 32-bit data never end in half an output frame.
  uint64_t dataSize = rf64 ? rf64DataSize : size;
  const uint64_t available = static_cast<uint64_t>(std::max<int64_t>(0, reader.Size() - convert->dataStart));
  if (dataSize > available) dataSize = available;
  dataSize -= dataSize % wave->sourceFormat.nBlockAlign;
  convert->dataSize = static_cast<int64_t>(dataSize);

  FindLoop(reader, convert, chunkListStart, rf64 ? rf64DataSize : size, rf64, rf64DataSize);
  if (!AllocateStepBuffers(convert)) return -1;
  reader.SeekTo(static_cast<uint64_t>(convert->dataStart));
  convert->kind = SoundConvertKind_Wave;
  return 0;
}

int64_t ReadWavePcm(SoundConvert* convert, void* destination, int64_t bytes) {
  const int64_t remaining = RemainingData(convert);
  if (remaining <= 0) return 0;
  const size_t wanted = static_cast<size_t>(std::min(remaining, bytes));
  // A stream that delivers nothing more ends the sound.
  return static_cast<int64_t>(convert->stream.Read(destination, 1, wanted, convert->streamHandle));
}

int StepWaveDecoder(SoundConvert* convert) {
  WaveDecoderArea* wave = &convert->decoder.wave;
  if (wave->sourceKind == WaveSource_Pcm) {
    const int64_t got = ReadWavePcm(convert, convert->outputBuffer, convert->outputBufferSize);
    if (got <= 0) return -1;
    convert->outputFill = got;
    return 0;
  }
  const int64_t remaining = RemainingData(convert);
  if (remaining <= 0) return -1;
  const size_t wanted = static_cast<size_t>(std::min(remaining, wave->convertBufferSize));
  const size_t got = convert->stream.Read(wave->convertBuffer, 1, wanted, convert->streamHandle);
  if (got == 0) return -1;
  const int64_t frames = static_cast<int64_t>(got) / wave->sourceFormat.nBlockAlign;
  ConvertFrames(*wave, wave->convertBuffer, frames * wave->sourceFormat.nChannels,
                reinterpret_cast<int16_t*>(convert->outputBuffer));
  convert->outputFill = frames * convert->outputFormat.nBlockAlign;
  return 0;
}

int SeekWaveDecoder(SoundConvert* convert, int64_t sample) {
  const int64_t sourceBlock = convert->decoder.wave.sourceFormat.nBlockAlign;
  const int64_t frames = convert->dataSize / sourceBlock;
  sample = std::clamp<int64_t>(sample, 0, frames);
  // The file's own block, so float files land on the same sample.
  convert->stream.Seek(convert->streamHandle, convert->dataStart + sample * sourceBlock, StreamSeekSet);
  convert->outputPosition = sample * convert->outputFormat.nBlockAlign;
  convert->outputFill = 0;
  convert->outputReadPosition = 0;
  return 0;
}

int64_t GetWaveDecoderTotalBytes(const SoundConvert* convert) {
  const WaveDecoderArea& wave = convert->decoder.wave;
  if (wave.sourceKind == WaveSource_Pcm) return convert->dataSize;
  return convert->dataSize / wave.sourceFormat.nBlockAlign * convert->outputFormat.nBlockAlign;
}

int CloseWaveDecoder(SoundConvert* convert) {
  TrackedFree(convert->decoder.wave.convertBuffer);
  convert->decoder.wave.convertBuffer = nullptr;
  return 0;
}
