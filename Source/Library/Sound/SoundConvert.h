// Sound conversion: one open decoder over a stream that turns a sound file
// (WAVE, Ogg Vorbis, Opus, or whatever the platform decoders read) into
// integer PCM, block by block or all at once, and reports the loop area the
// file names. The record is a plain block owned by its user; it never owns
// the stream.
#pragma once

#include <cstdint>

#include "FileAccess.h"
#include "Sound/AcmDecode.h"
#include "Sound/DirectShowMp3.h"
#include "Sound/MediaFoundationDecode.h"
#include "Sound/OggDecode.h"
#include "Sound/WaveDecode.h"
#include "platform/audio/WaveFormat.h"

// The decoder that accepted the stream.
enum SoundConvertKind : int32_t {
  SoundConvertKind_Wave = 0,
  SoundConvertKind_OggVorbis = 1,
  SoundConvertKind_Opus = 2,
  SoundConvertKind_Acm = 3,
  SoundConvertKind_DirectShowMp3 = 4,
  SoundConvertKind_MediaFoundation = 5,
};

// The highest rate the platform's outputs play (the ceiling of DirectSound
// and XAudio2). OpenSoundConvert refuses a sound above it, so that no route
// decodes, streams or rings PCM that could never be played.
constexpr uint32_t SoundConvertMaxRate = 200000;

// The most PCM bytes one byte of a sound file honestly decodes to: more than
// the lowest-rate codecs reach, far less than a few kilobytes of silence
// declared over many channels at a high rate.
constexpr int64_t SoundPcmBytesPerFileByte = 256;

// Disable flags of OpenSoundConvert: each skips one decoder.
constexpr int SoundConvertSkipWave = 0x01;
constexpr int SoundConvertSkipOggVorbis = 0x02;
constexpr int SoundConvertSkipOpus = 0x04;
constexpr int SoundConvertSkipAcmWave = 0x08;
constexpr int SoundConvertSkipAcmMp3 = 0x10;
constexpr int SoundConvertSkipDirectShowMp3 = 0x20;
// Also ends the platform chain with failure before Media Foundation.
constexpr int SoundConvertSkipMediaFoundation = 0x40;

// The state of the decoder in use. The platform decoders add their own
// areas; the reserve keeps room for them.
union SoundDecoderArea {
  WaveDecoderArea wave;
  VorbisDecoderArea vorbis;
  OpusDecoderArea opus;
  AcmDecoderArea acm;
  DirectShowDecoderArea directShow;
  MediaFoundationDecoderArea mediaFoundation;
  alignas(8) unsigned char reserve[1024];
};

struct SoundConvert {
  int32_t openFlag;
  int32_t endFlag;  // set when the decoder reported the end; cleared by a seek that reaches it
  int32_t kind;     // SoundConvertKind
  StreamOps stream;  // the caller's functions; IdleCheck and Close are never called here
  void* streamHandle;
  int64_t dataStart;  // stream position of the first byte of sound data
  int64_t dataSize;   // as the decoder counts it
  platform::WAVEFORMATEX outputFormat;  // always integer PCM
  SoundDecoderArea decoder;
  unsigned char* outputBuffer;
  int64_t outputBufferSize;
  int64_t outputFill;          // bytes of the output buffer not handed out yet
  int64_t outputReadPosition;  // offset in the output buffer of the next byte
  int64_t outputPosition;      // offset in the whole sound's PCM of the next byte
  int64_t loopStartBytes;      // the owning sound's loop start; read by the ACM decoder
  int32_t oggSampleBytes;      // 1 or 2
  int32_t vorbisReaderVariant;
};

// Rewinds the stream and offers it to the decoders in their fixed order.
// A sound above SoundConvertMaxRate fails the open, whichever decoder took it.
// Ogg sample bytes are the Vorbis output's word size (1 or 2); the variant
// picks the Vorbis reader's open (0 in one call, 1 test open then open).
int OpenSoundConvert(SoundConvert* convert, const StreamOps* ops, void* stream, int disableFlags,
                     int oggSampleBytes, int vorbisReaderVariant);
// Bytes written; fewer than asked only at the end; 0 when closed, at the end
// or for a count of 0.
int64_t ReadSoundConvert(SoundConvert* convert, void* destination, int64_t bytes);
// To an output sample; a target within 15 bytes of the output position
// changes nothing.
int SeekSoundConvert(SoundConvert* convert, int64_t sample);
// Frees what the decoder holds. -1 when the record is not open.
int CloseSoundConvert(SoundConvert* convert);
// CloseSoundConvert, then, with a `close` given, the stream through it; a
// stream that a read of the decoder's, never come back, still uses is closed
// once that read returns instead (never, when it never returns). A memory
// stream's read is waited for. Also after a failed OpenSoundConvert, whose
// last decoder may have left such a read: the owner of a stream other than
// a memory stream lets go of it through here, not by closing it.
void CloseSoundConvertAndStream(SoundConvert* convert, int (*close)(void* stream), void* stream);
int GetSoundConvertFormat(const SoundConvert* convert, platform::WAVEFORMATEX* format);
// Bytes of PCM of the whole sound.
int64_t GetSoundConvertTotalBytes(SoundConvert* convert);
// Bytes of `frames` whole frames: 0 for a count below 0, and at most the
// largest whole-frame size an int64 holds, since a damaged file can name a
// length whose bytes no int64 represents.
inline int64_t SoundFrameBytes(int64_t frames, int64_t blockAlign) {
  if (frames <= 0 || blockAlign <= 0) return 0;
  int64_t bytes;
  if (__builtin_mul_overflow(frames, blockAlign, &bytes)) return INT64_MAX / blockAlign * blockAlign;
  return bytes;
}
int IsSoundConvertEnd(const SoundConvert* convert);
// 0 when the file names a loop area (in samples); both outputs are -1
// otherwise. Either output may be null.
int GetSoundConvertLoopPoints(const SoundConvert* convert, int64_t* loopStart, int64_t* loopEnd);
int SetSoundConvertLoopStart(SoundConvert* convert, int64_t sample);
// The whole sound into a new TrackedAlloc block that the caller frees; the
// record stays open. -1 when the block cannot be had. With a limit, no more
// than that many bytes (whole frames) are decoded: the sound's total counts
// only up to it, and a decoder whose total was an estimate grows the block
// beyond it only up to the limit, so a file that declares less than it holds
// costs no more.
int DecodeWholeSoundConvert(SoundConvert* convert, platform::WAVEFORMATEX* format, void** buffer,
                            int64_t* bytes, int64_t limitBytes = INT64_MAX);
