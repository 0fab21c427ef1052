// Ogg Vorbis and Opus decoding for sound conversion: the readers' stream
// hooks over the record's stream functions, the loop comments, and steps of
// at most 4096 bytes.
#include "Sound/OggDecode.h"

#include <ogg/ogg.h>
#include <opusfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Sound/SoundConvert.h"
#include "Sound/VorbisSetup.h"

namespace {

constexpr int64_t kOggBlockBytes = 4096;
constexpr int32_t kOpusRate = 48000;

SoundConvert* Source(void* source) { return static_cast<SoundConvert*>(source); }

size_t VorbisRead(void* buffer, size_t size, size_t count, void* source) {
  if (source == nullptr) return static_cast<size_t>(-1);
  SoundConvert* convert = Source(source);
  const size_t got = convert->stream.Read(buffer, size, count, convert->streamHandle);
  // The reader takes a read of 0 with errno set as a failure; our streams
  // report the end and their failures alike, by reading nothing.
  if (got == 0) errno = 0;
  return got;
}

int StreamSeekHook(void* source, int64_t offset, int origin) {
  SoundConvert* convert = Source(source);
  return convert->stream.Seek(convert->streamHandle, offset, origin);
}

int VorbisSeek(void* source, ogg_int64_t offset, int origin) { return StreamSeekHook(source, offset, origin); }

long VorbisTell(void* source) {
  SoundConvert* convert = Source(source);
  return static_cast<long>(convert->stream.Tell(convert->streamHandle));
}

// The stream belongs to the record's owner, who closes it.
int KeepStreamOpen(void*) { return 0; }

int OpusRead(void* source, unsigned char* buffer, int bytes) {
  SoundConvert* convert = Source(source);
  if (bytes <= 0) return 0;
  return static_cast<int>(convert->stream.Read(buffer, 1, static_cast<size_t>(bytes), convert->streamHandle));
}

int OpusSeek(void* source, opus_int64 offset, int origin) { return StreamSeekHook(source, offset, origin); }

opus_int64 OpusTell(void* source) {
  SoundConvert* convert = Source(source);
  return convert->stream.Tell(convert->streamHandle);
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The decimal number at the start of the text, as atoi reads it (white space
// and one sign first, 0 without digits); false when it does not fit 64 bits.
bool ParseLoopNumber(const char* text, size_t length, int64_t* value) {
  size_t at = 0;
  while (at < length && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < length && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t number = 0;
  for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    if (__builtin_mul_overflow(number, 10, &number)) return false;
    if (__builtin_add_overflow(number, negative ? -digit : digit, &number)) return false;
  }
  *value = number;
  return true;
}

bool HasPrefix(const char* text, size_t length, const char* prefix) {
  const size_t prefixLength = std::strlen(prefix);
  return length >= prefixLength && std::memcmp(text, prefix, prefixLength) == 0;
}

// The loop that the comments "LOOPSTART=" and "LOOPLENGTH=" name, the later
// of each kind winning; the tags are compared with their case.
void ReadLoopComments(const vorbis_comment* comments, int64_t totalSamples, int64_t* loopStart, int64_t* loopEnd) {
  bool hasStart = false;
  bool hasLength = false;
  int64_t start = 0;
  int64_t length = 0;
  for (int i = 0; comments != nullptr && i < comments->comments; ++i) {
    const char* text = comments->user_comments[i];
    if (text == nullptr || comments->comment_lengths[i] < 0) continue;
    const auto textLength = static_cast<size_t>(comments->comment_lengths[i]);
    if (HasPrefix(text, textLength, "LOOPSTART=")) {
      hasStart = ParseLoopNumber(text + 10, textLength - 10, &start) || hasStart;
    } else if (HasPrefix(text, textLength, "LOOPLENGTH=")) {
      hasLength = ParseLoopNumber(text + 11, textLength - 11, &length) || hasLength;
    }
  }
  *loopStart = -1;
  *loopEnd = -1;
  const bool positiveLength = hasLength && length > 0;
  if (!hasStart || start < 0) {
    if (positiveLength) {
      *loopStart = 0;
      *loopEnd = length;
    }
  } else if (positiveLength) {
    int64_t end;
    // An end beyond 64 bits names no loop that can be played.
    if (__builtin_add_overflow(start, length, &end)) return;
    *loopStart = start;
    *loopEnd = end;
  } else {
    *loopStart = start;
    *loopEnd = totalSamples;
  }
}

// Integer PCM of the given channels, rate and sample width; false when the
// bytes per second do not fit the format's 32 bits, as a crafted header's may.
bool SetPcmFormat(SoundConvert* convert, int channels, int64_t rate, int sampleBytes) {
  if (channels <= 0 || rate <= 0) return false;
  const int64_t blockAlign = int64_t{channels} * sampleBytes;
  if (blockAlign > UINT16_MAX || rate > UINT32_MAX || blockAlign * rate > UINT32_MAX) return false;
  platform::WAVEFORMATEX& format = convert->outputFormat;
  format.wFormatTag = platform::WAVE_FORMAT_PCM;
  format.nChannels = static_cast<platform::WORD>(channels);
  format.nSamplesPerSec = static_cast<platform::DWORD>(rate);
  format.nAvgBytesPerSec = static_cast<platform::DWORD>(blockAlign * rate);
  format.nBlockAlign = static_cast<platform::WORD>(blockAlign);
  format.wBitsPerSample = static_cast<platform::WORD>(sampleBytes * 8);
  format.cbSize = 0;
  return true;
}

void ResetOutput(SoundConvert* convert, int64_t sample) {
  convert->outputFill = 0;
  convert->outputReadPosition = 0;
  convert->outputPosition = sample * convert->outputFormat.nBlockAlign;
}

int64_t VorbisTotalSamples(VorbisDecoderArea* vorbis) {
  return std::max<int64_t>(0, ov_pcm_total(&vorbis->reader, -1));
}

int64_t OpusTotalSamples(OpusDecoderArea* opus) { return std::max<int64_t>(0, op_pcm_total(opus->reader, -1)); }

// For each WAVE channel (front left, front right, centre, LFE, back or side
// pairs: the order of the speaker mask), the Vorbis channel that feeds it, by
// channel count. Vorbis streams and Opus streams of mapping family 1 are in
// Vorbis order (front left, centre, front right, ..., LFE last); the output's
// PCM format promises the WAVE order.
constexpr uint8_t kVorbisToWaveOrder[9][8] = {
    {}, {0}, {0, 1}, {0, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3, 4}, {0, 2, 1, 5, 3, 4}, {0, 2, 1, 6, 5, 3, 4},
    {0, 2, 1, 7, 5, 6, 3, 4}};

void VorbisToWaveOrder(uint8_t* samples, int64_t frames, int channels, int sampleBytes) {
  if (channels < 3 || channels > 8) return;
  const uint8_t* from = kVorbisToWaveOrder[channels];
  const size_t frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(sampleBytes);
  uint8_t frame[8 * 2];
  for (int64_t i = 0; i < frames; ++i, samples += frameBytes) {
    std::memcpy(frame, samples, frameBytes);
    for (int c = 0; c < channels; ++c) {
      std::memcpy(samples + c * sampleBytes, frame + from[c] * sampleBytes, static_cast<size_t>(sampleBytes));
    }
  }
}

// Reads the identification and setup headers of the link that starts at the
// offset, from its Vorbis stream of the serial number, and checks them.
bool LinkSetupDecodable(SoundConvert* convert, int64_t offset, int64_t end, long serial) {
  if (convert->stream.Seek(convert->streamHandle, offset, SEEK_SET) != 0) return false;
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_sync_init(&sync);
  ogg_stream_init(&stream, static_cast<int>(serial));
  std::vector<uint8_t> packets[3];
  int packetCount = 0;
  for (int64_t at = offset; packetCount < 3;) {
    ogg_page page;
    const int found = ogg_sync_pageout(&sync, &page);
    if (found < 0) continue;
    if (found == 0) {
      if (at >= end) break;
      const long want = static_cast<long>(std::min<int64_t>(kOggBlockBytes, end - at));
      char* buffer = ogg_sync_buffer(&sync, want);
      const size_t got = convert->stream.Read(buffer, 1, static_cast<size_t>(want), convert->streamHandle);
      if (got == 0) break;
      ogg_sync_wrote(&sync, static_cast<long>(got));
      at += static_cast<int64_t>(got);
      continue;
    }
    if (ogg_page_serialno(&page) != serial || ogg_stream_pagein(&stream, &page) != 0) continue;
    ogg_packet packet;
    while (packetCount < 3 && ogg_stream_packetout(&stream, &packet) == 1) {
      packets[packetCount++].assign(packet.packet, packet.packet + packet.bytes);
    }
  }
  ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return packetCount == 3 &&
         VorbisSetupDecodable(packets[0].data(), packets[0].size(), packets[2].data(), packets[2].size());
}

// The reader has parsed the headers of every link but decoded nothing yet:
// each link's setup is checked before the Vorbis library decodes with it. A
// reader that cannot seek would meet later links unchecked, so it is refused.
bool VorbisLinksDecodable(SoundConvert* convert, OggVorbis_File* reader) {
  if (reader->seekable == 0 || reader->offsets == nullptr || reader->serialnos == nullptr) return false;
  const int64_t resume = convert->stream.Tell(convert->streamHandle);
  bool sound = true;
  for (int link = 0; sound && link < reader->links; ++link) {
    const int64_t end = link + 1 < reader->links ? reader->offsets[link + 1] : reader->end;
    sound = LinkSetupDecodable(convert, reader->offsets[link], end, reader->serialnos[link]);
  }
  return convert->stream.Seek(convert->streamHandle, resume, SEEK_SET) == 0 && sound;
}

}  // namespace

int OpenVorbisDecoder(SoundConvert* convert) {
  VorbisDecoderArea* vorbis = &convert->decoder.vorbis;
  vorbis->openFlag = 0;
  const ov_callbacks hooks = {VorbisRead, VorbisSeek, KeepStreamOpen, VorbisTell};
  // A failed open has cleared the reader.
  if (convert->vorbisReaderVariant == 1) {
    if (ov_test_callbacks(convert, &vorbis->reader, nullptr, 0, hooks) != 0) return -1;
    if (ov_test_open(&vorbis->reader) != 0) return -1;
  } else if (ov_open_callbacks(convert, &vorbis->reader, nullptr, 0, hooks) != 0) {
    return -1;
  }
  vorbis->openFlag = 1;
  vorbis->sampleBytes = convert->oggSampleBytes == 1 ? 1 : 2;
  const vorbis_info* info = ov_info(&vorbis->reader, -1);
  if (info == nullptr || !VorbisLinksDecodable(convert, &vorbis->reader) ||
      !SetPcmFormat(convert, info->channels, info->rate, vorbis->sampleBytes)) {
    CloseVorbisDecoder(convert);
    return -1;
  }
  ReadLoopComments(ov_comment(&vorbis->reader, -1), VorbisTotalSamples(vorbis), &vorbis->loopStart,
                   &vorbis->loopEnd);
  convert->outputBufferSize = kOggBlockBytes;
  convert->dataSize = GetVorbisDecoderTotalBytes(convert);
  convert->kind = SoundConvertKind_OggVorbis;
  return 0;
}

int StepVorbisDecoder(SoundConvert* convert) {
  VorbisDecoderArea* vorbis = &convert->decoder.vorbis;
  const int bytes = static_cast<int>(std::min(kOggBlockBytes, convert->outputBufferSize));
  const int sampleBytes = vorbis->sampleBytes;
  if (vorbis->pastEnd != 0) return -1;
  for (;;) {
    int link = 0;
    const long got = ov_read(&vorbis->reader, reinterpret_cast<char*>(convert->outputBuffer), bytes, 0,
                             sampleBytes, sampleBytes == 2 ? 1 : 0, &link);
    // A gap in the stream is skipped; damage or the end finishes the sound.
    if (got == OV_HOLE) continue;
    if (got <= 0) return -1;
    const vorbis_info* info = ov_info(&vorbis->reader, link);
    const int channels = convert->outputFormat.nChannels;
    if (info != nullptr && info->channels == channels) {
      VorbisToWaveOrder(reinterpret_cast<uint8_t*>(convert->outputBuffer), got / (int64_t{channels} * sampleBytes),
                        channels, sampleBytes);
    }
    convert->outputFill = got;
    return 0;
  }
}

int SeekVorbisDecoder(SoundConvert* convert, int64_t sample) {
  VorbisDecoderArea* vorbis = &convert->decoder.vorbis;
  const int64_t total = VorbisTotalSamples(vorbis);
  sample = std::clamp<int64_t>(sample, 0, total);
  // The reader refuses the end itself; a reader that cannot seek has nothing
  // sound to deliver next.
  vorbis->pastEnd = sample >= total || ov_pcm_seek(&vorbis->reader, sample) != 0;
  ResetOutput(convert, sample);
  return 0;
}

int64_t GetVorbisDecoderTotalBytes(SoundConvert* convert) {
  return SoundFrameBytes(VorbisTotalSamples(&convert->decoder.vorbis), convert->outputFormat.nBlockAlign);
}

int CloseVorbisDecoder(SoundConvert* convert) {
  VorbisDecoderArea* vorbis = &convert->decoder.vorbis;
  if (vorbis->openFlag == 1) {
    ov_clear(&vorbis->reader);
    vorbis->openFlag = 0;
  }
  return 0;
}

int OpenOpusDecoder(SoundConvert* convert) {
  OpusDecoderArea* opus = &convert->decoder.opus;
  opus->openFlag = 0;
  const OpusFileCallbacks hooks = {OpusRead, OpusSeek, OpusTell, KeepStreamOpen};
  int error = 0;
  opus->reader = op_open_callbacks(convert, &hooks, nullptr, 0, &error);
  if (opus->reader == nullptr) return -1;
  opus->openFlag = 1;
  const OpusHead* head = op_head(opus->reader, -1);
  if (head == nullptr || !SetPcmFormat(convert, head->channel_count, kOpusRate, 2)) {
    CloseOpusDecoder(convert);
    return -1;
  }
  opus->blockAlign = convert->outputFormat.nBlockAlign;
  convert->outputBufferSize = kOggBlockBytes;
  convert->dataSize = GetOpusDecoderTotalBytes(convert);
  convert->kind = SoundConvertKind_Opus;
  return 0;
}

int StepOpusDecoder(SoundConvert* convert) {
  OpusDecoderArea* opus = &convert->decoder.opus;
  // The reader counts values, not bytes: room for the whole frames the block
  // holds. Room for 4096 / block align values would leave files of many
  // channels without a single frame.
  const int channels = opus->blockAlign / 2;
  const int values = static_cast<int>(std::min(kOggBlockBytes, convert->outputBufferSize) / opus->blockAlign) * channels;
  if (opus->pastEnd != 0) return -1;
  for (;;) {
    auto* samples = reinterpret_cast<opus_int16*>(convert->outputBuffer);
    int link = 0;
    const int frames = op_read(opus->reader, samples, values, &link);
    // A gap is skipped as in Vorbis, so damage does not silence the rest.
    if (frames == OP_HOLE) continue;
    if (frames <= 0) return -1;
    const OpusHead* head = op_head(opus->reader, link);
    if (head != nullptr && head->mapping_family == 1 && head->channel_count == channels) {
      VorbisToWaveOrder(reinterpret_cast<uint8_t*>(samples), frames, channels, 2);
    }
    convert->outputFill = int64_t{frames} * opus->blockAlign;
    return 0;
  }
}

int SeekOpusDecoder(SoundConvert* convert, int64_t sample) {
  OpusDecoderArea* opus = &convert->decoder.opus;
  const int64_t total = OpusTotalSamples(opus);
  sample = std::clamp<int64_t>(sample, 0, total);
  opus->pastEnd = sample >= total || op_pcm_seek(opus->reader, sample) != 0;
  ResetOutput(convert, sample);
  return 0;
}

int64_t GetOpusDecoderTotalBytes(SoundConvert* convert) {
  OpusDecoderArea* opus = &convert->decoder.opus;
  return SoundFrameBytes(OpusTotalSamples(opus), opus->blockAlign);
}

int CloseOpusDecoder(SoundConvert* convert) {
  OpusDecoderArea* opus = &convert->decoder.opus;
  if (opus->openFlag == 1) {
    op_free(opus->reader);
    opus->reader = nullptr;
    opus->openFlag = 0;
  }
  return 0;
}
