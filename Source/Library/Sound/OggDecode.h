// The Ogg decoders of sound conversion: Vorbis over vorbisfile and Opus over
// opusfile. Both readers pull their bytes through the record's stream
// functions, so files, archive members and memory images decode alike.
#pragma once

#include <cstdint>

// The header's own default callbacks are not used.
#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

struct SoundConvert;
struct OggOpusFile;

struct VorbisDecoderArea {
  int32_t openFlag;  // 1 while a reader is open on the stream
  OggVorbis_File reader;
  int32_t sampleBytes;  // 1: unsigned 8-bit output, 2: signed 16-bit
  int64_t loopStart;    // first sample of the loop, -1 when none
  int64_t loopEnd;      // exclusive, -1 when none
  int32_t pastEnd;      // a seek went to the end or failed: steps deliver nothing
};

struct OpusDecoderArea {
  int32_t openFlag;
  OggOpusFile* reader;
  int32_t blockAlign;  // channels x 2
  int32_t pastEnd;
};

// Kind 1. The record's Ogg sample bytes and reader variant choose the output
// word size and the reader's open.
int OpenVorbisDecoder(SoundConvert* convert);
int StepVorbisDecoder(SoundConvert* convert);  // 0, or -1 at the end
int SeekVorbisDecoder(SoundConvert* convert, int64_t sample);
int64_t GetVorbisDecoderTotalBytes(SoundConvert* convert);
int CloseVorbisDecoder(SoundConvert* convert);

// Kind 2: 16-bit PCM at 48,000 Hz whatever the source rate was.
int OpenOpusDecoder(SoundConvert* convert);
int StepOpusDecoder(SoundConvert* convert);
int SeekOpusDecoder(SoundConvert* convert, int64_t sample);
int64_t GetOpusDecoderTotalBytes(SoundConvert* convert);
int CloseOpusDecoder(SoundConvert* convert);

