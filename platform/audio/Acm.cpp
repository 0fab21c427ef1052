// The codecs of the Audio Compression Manager: MPEG audio over libmpg123, and
// G.711 A-law and µ-law expanded by their tables' formulas.
#include "platform/audio/Acm.h"

#include <mpg123.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform {

// The object an HACMSTREAM handle points to. It lives from acmStreamOpen to acmStreamClose and is
// accepted only while listed in the stream set.
struct AcmStream {
  mpg123_handle* decoder = nullptr;  // null for G.711, which needs no state
  WAVEFORMATEX source{};
  WAVEFORMATEX output{};
  // Output the destination had no room for. Bytes from waitingStart on are still owed, and Deliver
  // empties the vector once all of them are handed out.
  std::vector<unsigned char> waiting;  // decoded, not delivered yet
  size_t waitingStart = 0;
  // Grows by one each time acmStreamConvert leaves output waiting and reports a byte unused. It
  // shrinks when a later feed skips those bytes.
  DWORD heldBack = 0;  // bytes at the head of the next call's source that were already fed
};

namespace {

// Counts 16-bit PCM bytes from both codecs; MPEG output counts when it is decoded, not when it is
// delivered.
std::atomic<long long> decodedBytes{0};

struct StreamSet {
  std::mutex lock;
  std::unordered_set<AcmStream*> streams;
};

StreamSet& Streams() {
  // Made with new and never destroyed, so calls made while static objects are torn down at exit
  // still find it.
  static StreamSet* set = new StreamSet;
  return *set;
}

bool IsOpen(AcmStream* stream) {
  StreamSet& set = Streams();
  std::lock_guard<std::mutex> hold(set.lock);
  return set.streams.count(stream) != 0;
}

bool IsMpegRate(DWORD rate) {
  // The MPEG-1, MPEG-2 and MPEG-2.5 sample rates.
  static constexpr DWORD kRates[] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
  return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// Layer III only, mono or stereo; no other fields of the format are checked here.
bool IsMpegSource(const WAVEFORMATEX* format) {
  return format != nullptr && format->wFormatTag == WAVE_FORMAT_MPEGLAYER3 &&
         (format->nChannels == 1 || format->nChannels == 2) && IsMpegRate(format->nSamplesPerSec);
}

// One sample byte per channel, at any rate.
bool IsG711Source(const WAVEFORMATEX* format) {
  return format != nullptr && (format->wFormatTag == WAVE_FORMAT_ALAW || format->wFormatTag == WAVE_FORMAT_MULAW) &&
         (format->nChannels == 1 || format->nChannels == 2) && format->nSamplesPerSec != 0 &&
         format->wBitsPerSample == 8 && format->nBlockAlign == format->nChannels;
}

bool IsKnownSource(const WAVEFORMATEX* format) { return IsMpegSource(format) || IsG711Source(format); }

// The 8-bit code's segment (exponent) and step (mantissa) give the 16-bit
// value: µ-law codes are stored inverted around a bias of 132; A-law codes
// have their even bits flipped and no bias.
constexpr int16_t ExpandMuLaw(uint8_t code) {
  // Worked: code 0xFF inverts to 0, giving ((0 + 0x84) << 0) - 0x84 = 0. Code 0x00 inverts to
  // 0xFF, giving magnitude 252 << 7 = 32256, and with the sign bit set, 132 - 32256 = -32124.
  const int value = ~code & 0xFF;
  const int magnitude = (((value & 0x0F) << 3) + 0x84) << ((value >> 4) & 7);
  return static_cast<int16_t>((value & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

constexpr int16_t ExpandALaw(uint8_t code) {
  // Worked: 0xD5 becomes 0x80, segment 0, magnitude 8, so +8. 0xAA becomes 0xFF, segment 7, (248 +
  // 256) << 6 = 32256, so +32256.
  const int value = code ^ 0x55;
  const int segment = (value >> 4) & 7;
  int magnitude = ((value & 0x0F) << 4) + 8;
  if (segment != 0) magnitude = (magnitude + 0x100) << (segment - 1);
  return static_cast<int16_t>((value & 0x80) != 0 ? magnitude : -magnitude);
}

// Every code's value, looked up a sample at a time.
struct G711Tables {
  std::array<int16_t, 256> muLaw{};
  std::array<int16_t, 256> aLaw{};
};

constexpr G711Tables MakeG711Tables() {
  G711Tables tables;
  for (int code = 0; code < 256; ++code) {
    tables.muLaw[code] = ExpandMuLaw(static_cast<uint8_t>(code));
    tables.aLaw[code] = ExpandALaw(static_cast<uint8_t>(code));
  }
  return tables;
}

// Built at compile time, so lookups need no start-up work.
constexpr G711Tables kG711 = MakeG711Tables();

#if defined(__x86_64__) || defined(__i386__)
// Sixteen µ-law codes at a time by the formula above, the segment's power of
// two taken from a byte shuffle; the rest is left to the table. Returns the
// codes done.
__attribute__((target("avx2"))) DWORD ExpandMuLawAvx2(const unsigned char* in, unsigned char* out, DWORD count) {
  // Each 16-bit lane's segment (0 to 7) indexes this table for 2 to that power in its low byte.
  // The table is repeated because the shuffle works within each 128-bit half, and the byte -128
  // reads as 128 unsigned.
  const __m256i powers = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                          1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i bias = _mm256_set1_epi16(0x84);
  DWORD i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Inverts the codes as ExpandMuLaw does, then widens each to a 16-bit lane.
    const __m256i value = _mm256_cvtepu8_epi16(_mm_xor_si128(codes, _mm_set1_epi8(-1)));
    // A high index byte of 0x80 makes the shuffle give 0 there.
    const __m256i segment = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(value, 4), _mm256_set1_epi16(7)),
                                            _mm256_set1_epi16(static_cast<int16_t>(0x8000)));
    const __m256i step = _mm256_add_epi16(_mm256_slli_epi16(_mm256_and_si256(value, _mm256_set1_epi16(0x0F)), 3), bias);
    // Multiplying by the power equals the scalar shift; the largest product, 252 × 128 = 32256,
    // still fits a signed 16-bit lane.
    const __m256i magnitude = _mm256_sub_epi16(_mm256_mullo_epi16(step, _mm256_shuffle_epi8(powers, segment)), bias);
    const __m256i sign = _mm256_and_si256(value, _mm256_set1_epi16(0x80));
    // All ones where the sign bit is set; (x ^ mask) - mask negates those lanes, matching 0x84 -
    // magnitude in the scalar form.
    const __m256i negative = _mm256_cmpeq_epi16(sign, _mm256_set1_epi16(0x80));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * size_t{i}),
                        _mm256_sub_epi16(_mm256_xor_si256(magnitude, negative), negative));
  }
  return i;
}
#endif

// Whole frames of G.711 from the source into the room given, as 16-bit
// samples in the host's order, which is little-endian.
void ConvertG711(AcmStream* stream, ACMSTREAMHEADER* header, DWORD room) {
  const DWORD channels = stream->source.nChannels;
  // Only whole frames on both sides. Example: stereo, 1001 source bytes and 1000 bytes of room
  // give min(500, 250) = 250 frames. That uses 500 source bytes and writes 1000, and the rest of
  // the source is reported unused.
  const DWORD frames = std::min(header->cbSrcLength / channels, room / (channels * 2));
  const bool muLaw = stream->source.wFormatTag == WAVE_FORMAT_MULAW;
  const int16_t* table = muLaw ? kG711.muLaw.data() : kG711.aLaw.data();
  const unsigned char* in = header->pbSrc;
  unsigned char* out = header->pbDst;
  const DWORD count = frames * channels;
  DWORD i = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (muLaw && avx2) i = ExpandMuLawAvx2(in, out, count);
#endif
  // Picks up where the vector part stopped, or at 0 for A-law or without AVX2.
  for (; i < count; ++i) {
    const int16_t value = table[in[i]];
    // memcpy because the destination need not be aligned for int16_t.
    std::memcpy(out + 2 * size_t{i}, &value, sizeof(value));
  }
  header->cbSrcLengthUsed = count;
  header->cbDstLengthUsed = count * 2;
  decodedBytes += static_cast<long long>(header->cbDstLengthUsed);
}

// Example: 44100 Hz stereo gives a block of 4 and 176400 bytes a second.
WAVEFORMATEX PcmFor(const WAVEFORMATEX& source) {
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  pcm.nChannels = source.nChannels;
  pcm.nSamplesPerSec = source.nSamplesPerSec;
  pcm.wBitsPerSample = 16;
  pcm.nBlockAlign = static_cast<WORD>(pcm.nChannels * 2);
  pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
  return pcm;
}

// Whole frames without the encoder's padding trimmed and with the
// information frame decoded as the silent frame it is, so that every frame
// gives its full count of samples.
mpg123_handle* NewDecoder(const WAVEFORMATEX& output) {
  mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
  if (decoder == nullptr) return nullptr;
  long flags = 0;
  double unused = 0;
  mpg123_getparam(decoder, MPG123_FLAGS, &flags, &unused);
  flags = (flags & ~MPG123_GAPLESS) | MPG123_QUIET | MPG123_IGNORE_INFOFRAME;
  // Output is fixed to exactly the stream's rate, its channels and signed 16 bits, so the decoder
  // cannot change format under the caller. Feed mode takes input through mpg123_feed.
  if (mpg123_param(decoder, MPG123_FLAGS, flags, 0) != MPG123_OK || mpg123_format_none(decoder) != MPG123_OK ||
      mpg123_format(decoder, static_cast<long>(output.nSamplesPerSec), output.nChannels, MPG123_ENC_SIGNED_16) !=
          MPG123_OK ||
      mpg123_open_feed(decoder) != MPG123_OK) {
    // Any failed step frees the handle, so no half-set decoder is returned.
    mpg123_delete(decoder);
    return nullptr;
  }
  return decoder;
}

// Everything the fed bytes complete, appended to the waiting output.
void DecodeAvailable(AcmStream* stream) {
  unsigned char block[16384];
  for (;;) {
    size_t done = 0;
    // No new input is given: this only drains what was fed before, 16 KiB at a time.
    const int result = mpg123_decode(stream->decoder, nullptr, 0, block, sizeof(block), &done);
    stream->waiting.insert(stream->waiting.end(), block, block + done);
    decodedBytes += static_cast<long long>(done);
    if (result == MPG123_NEW_FORMAT) continue;
    // Need more input, or damage the decoder could not step over: what was
    // decoded stands and the next call tries again.
    if (result != MPG123_OK || done == 0) return;
  }
}

DWORD Deliver(AcmStream* stream, unsigned char* destination, DWORD room) {
  const size_t waiting = stream->waiting.size() - stream->waitingStart;
  const DWORD count = static_cast<DWORD>(std::min<size_t>(room, waiting));
  // Example: 300 bytes waiting and 100 of room copies 100 and moves waitingStart to 100. The
  // vector is cleared only once everything has gone.
  if (count != 0) std::memcpy(destination, stream->waiting.data() + stream->waitingStart, count);
  stream->waitingStart += count;
  if (stream->waitingStart == stream->waiting.size()) {
    stream->waiting.clear();
    stream->waitingStart = 0;
  }
  return count;
}

bool ValidHeader(AcmStream* stream, const ACMSTREAMHEADER* header) {
  // A header is accepted only for a stream in the open set, and only if it declares at least the
  // full structure size.
  return IsOpen(stream) && header != nullptr && header->cbStruct >= sizeof(ACMSTREAMHEADER);
}

}  // namespace

MMRESULT acmFormatSuggest(HACMDRIVER, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          DWORD destinationSize, DWORD flags) {
  if (source == nullptr || destination == nullptr || destinationSize < 16) return MMSYSERR_INVALPARAM;
  if (!IsKnownSource(source)) return ACMERR_NOTPOSSIBLE;
  const WAVEFORMATEX pcm = PcmFor(*source);
  // Each flag says the caller fixed that destination field. The field must match the one
  // suggestion: 16-bit PCM at the source's channels and rate.
  if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) != 0 && destination->wFormatTag != WAVE_FORMAT_PCM) {
    return ACMERR_NOTPOSSIBLE;
  }
  if ((flags & ACM_FORMATSUGGESTF_NCHANNELS) != 0 && destination->nChannels != pcm.nChannels) return ACMERR_NOTPOSSIBLE;
  if ((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) != 0 && destination->nSamplesPerSec != pcm.nSamplesPerSec) {
    return ACMERR_NOTPOSSIBLE;
  }
  if ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) != 0 && destination->wBitsPerSample != 16) return ACMERR_NOTPOSSIBLE;
  std::memcpy(destination, &pcm, std::min<size_t>(destinationSize, sizeof(pcm)));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, DWORD_PTR, DWORD_PTR,
                       DWORD flags) {
  const bool query = (flags & ACM_STREAMOPENF_QUERY) != 0;
  // A query needs no handle pointer; it only checks that the formats could be converted.
  if (stream == nullptr && !query) return MMSYSERR_INVALPARAM;
  if (stream != nullptr) *stream = nullptr;
  if (source == nullptr || destination == nullptr) return MMSYSERR_INVALPARAM;
  if (filter != nullptr || !IsKnownSource(source)) return ACMERR_NOTPOSSIBLE;
  const WAVEFORMATEX pcm = PcmFor(*source);
  // No resampling and no channel change: the destination must be exactly the suggested PCM, though
  // nAvgBytesPerSec is not compared.
  if (destination->wFormatTag != WAVE_FORMAT_PCM || destination->nChannels != pcm.nChannels ||
      destination->nSamplesPerSec != pcm.nSamplesPerSec || destination->wBitsPerSample != 16 ||
      destination->nBlockAlign != pcm.nBlockAlign) {
    return ACMERR_NOTPOSSIBLE;
  }
  if (query) return MMSYSERR_NOERROR;

  auto* opened = new (std::nothrow) AcmStream;
  if (opened == nullptr) return MMSYSERR_NOMEM;
  // Only the base WAVEFORMATEX is kept.
  std::memcpy(&opened->source, source, sizeof(WAVEFORMATEX));
  opened->output = pcm;
  if (IsMpegSource(source)) opened->decoder = NewDecoder(pcm);
  if (IsMpegSource(source) && opened->decoder == nullptr) {
    delete opened;
    return MMSYSERR_NOMEM;
  }
  {
    StreamSet& set = Streams();
    std::lock_guard<std::mutex> hold(set.lock);
    // Registered before the handle is returned, since every later call checks membership through
    // IsOpen.
    set.streams.insert(opened);
  }
  *stream = opened;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
  {
    StreamSet& set = Streams();
    std::lock_guard<std::mutex> hold(set.lock);
    // Removed under the lock first, so a second close of the same handle returns
    // MMSYSERR_INVALHANDLE and frees nothing.
    if (set.streams.erase(stream) == 0) return MMSYSERR_INVALHANDLE;
  }
  if (stream->decoder != nullptr) mpg123_delete(stream->decoder);
  delete stream;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  // A null header reports a bad parameter. Any other failure, an unknown handle or a short
  // cbStruct, reports a bad handle.
  if (!ValidHeader(stream, header)) return header == nullptr ? MMSYSERR_INVALPARAM : MMSYSERR_INVALHANDLE;
  if ((header->cbSrcLength != 0 && header->pbSrc == nullptr) || (header->cbDstLength != 0 && header->pbDst == nullptr)) {
    return MMSYSERR_INVALPARAM;
  }
  // Preparing only checks the buffers and sets the flag; convert and unprepare require that flag.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  if (!ValidHeader(stream, header)) return header == nullptr ? MMSYSERR_INVALPARAM : MMSYSERR_INVALHANDLE;
  if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
  if (!ValidHeader(stream, header)) return header == nullptr ? MMSYSERR_INVALPARAM : MMSYSERR_INVALHANDLE;
  if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  // DONE is cleared first and set again only on success, so a failed feed leaves it clear.
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  DWORD room = header->cbDstLength;
  // Example: 1001 bytes of room with a stereo block of 4 becomes 1000.
  if ((flags & ACM_STREAMCONVERTF_BLOCKALIGN) != 0) room -= room % stream->output.nBlockAlign;
  if (stream->decoder == nullptr) {
    ConvertG711(stream, header, room);
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
  }

  // Older output goes first. While any of it is left, no source is taken and used stays 0.
  DWORD produced = Deliver(stream, header->pbDst, room);
  DWORD used = 0;
  if (stream->waiting.empty()) {
    // Nothing waits: take the new source.
    const DWORD fed = std::min(stream->heldBack, header->cbSrcLength);
    if (header->cbSrcLength > fed &&
        mpg123_feed(stream->decoder, header->pbSrc + fed, header->cbSrcLength - fed) != MPG123_OK) {
      return MMSYSERR_NOMEM;
    }
    DecodeAvailable(stream);
    produced += Deliver(stream, header->pbDst + produced, room - produced);
    used = header->cbSrcLength;
    // Worked: 1000 bytes with heldBack 0 that leave output waiting report 999 used and set
    // heldBack to 1. On the next call that feeds, fed is 1, and only the bytes after the first are
    // given to the decoder.
    stream->heldBack -= fed;
    if (!stream->waiting.empty() && used != 0) {
      stream->heldBack += 1;
      used -= 1;
    }
  }
  header->cbSrcLengthUsed = used;
  header->cbDstLengthUsed = produced;
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD inputBytes, DWORD* outputBytes, DWORD flags) {
  if (outputBytes == nullptr) return MMSYSERR_INVALPARAM;
  if (!IsOpen(stream)) return MMSYSERR_INVALHANDLE;
  if (stream->decoder == nullptr) {
    // Whole frames either way.
    const unsigned long long channels = stream->source.nChannels;
    // G.711 takes one source byte per sample and gives two output bytes. Example, stereo: 1001
    // source bytes give 500 frames, so 2000 output bytes; 2001 output bytes give 500 frames, so
    // 1000 source bytes.
    const unsigned long long size = (flags & ACM_STREAMSIZEF_DESTINATION) != 0 ? inputBytes / (2 * channels) * channels
                                                                                : inputBytes / channels * channels * 2;
    if (size > 0xFFFFFFFFull) return ACMERR_NOTPOSSIBLE;
    *outputBytes = static_cast<DWORD>(size);
    return MMSYSERR_NOERROR;
  }
  const unsigned long long sourceRate = stream->source.nAvgBytesPerSec;
  const unsigned long long outputRate = stream->output.nAvgBytesPerSec;
  const unsigned long long block = stream->output.nBlockAlign;
  if (sourceRate == 0) return ACMERR_NOTPOSSIBLE;
  unsigned long long size;
  if ((flags & ACM_STREAMSIZEF_DESTINATION) != 0) {
    // MPEG sizes scale by the ratio of the two average byte rates, rounded up.
    size = (inputBytes * sourceRate + outputRate - 1) / outputRate;
  } else {
    size = (inputBytes * outputRate + sourceRate - 1) / sourceRate;
    // Example: at 16000 source and 176400 output bytes a second, 1000 bytes become 11025, rounded
    // up to the 4-byte block as 11028.
    size = (size + block - 1) / block * block;
  }
  // The arithmetic is done in 64 bits; only results too large for a DWORD are refused.
  if (size > 0xFFFFFFFFull) return ACMERR_NOTPOSSIBLE;
  *outputBytes = static_cast<DWORD>(size);
  return MMSYSERR_NOERROR;
}

MMRESULT acmMetrics(HACMOBJ, UINT metric, void* value) {
  if (value == nullptr) return MMSYSERR_INVALPARAM;
  if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
  // Only the largest-format-size metric is answered: the size of MPEGLAYER3WAVEFORMAT, written as
  // a DWORD.
  const DWORD size = sizeof(MPEGLAYER3WAVEFORMAT);
  std::memcpy(value, &size, sizeof(size));
  return MMSYSERR_NOERROR;
}

long long AcmDecodedByteCount() { return decodedBytes.load(); }

int AcmOpenStreamCount() {
  StreamSet& set = Streams();
  std::lock_guard<std::mutex> hold(set.lock);
  return static_cast<int>(set.streams.size());
}

}  // namespace platform
