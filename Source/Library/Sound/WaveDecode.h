// The WAVE decoder of sound conversion: RIFF and RF64 files with integer PCM
// or 32-bit float data. Float data and 32-bit integer data are delivered as
// 16-bit PCM, since the mixer has no path for either.
#pragma once

#include <cstdint>

#include "platform/audio/WaveFormat.h"

struct SoundConvert;

// How a step turns source frames into output frames.
enum WaveSourceKind : int32_t {
  WaveSource_Pcm = 0,       // as stored
  WaveSource_Float32 = 1,   // 32-bit float to 16-bit
  WaveSource_Int32 = 2,     // 32-bit integer to its high 16 bits
};

struct WaveDecoderArea {
  unsigned char* convertBuffer;  // raw source data of one step (float and 32-bit files only)
  int64_t convertBufferSize;     // whole source frames, at most one second
  int64_t loopStart;             // from the "smpl" chunk, -1 when none
  int64_t loopEnd;
  platform::WAVEFORMATEX sourceFormat;  // the first 18 bytes of the "fmt " body, the rest 0
  int32_t sourceKind;                   // WaveSourceKind
};

// The five decoder operations, called by the front end for kind 0.
int OpenWaveDecoder(SoundConvert* convert);
int StepWaveDecoder(SoundConvert* convert);  // 0, or -1 at the end
int SeekWaveDecoder(SoundConvert* convert, int64_t sample);
int64_t GetWaveDecoderTotalBytes(const SoundConvert* convert);
int CloseWaveDecoder(SoundConvert* convert);
// Plain PCM read straight into the caller's buffer: at most `bytes`, never
// past the data; 0 at the end.
int64_t ReadWavePcm(SoundConvert* convert, void* destination, int64_t bytes);
