// The library's own mixer. On back ends that hand over raw blocks to fill,
// every playing buffer is linked into the MixList and mixed here: volume and
// pan, resampling, loops and ends, a peak limiter over the sum, and the
// device's sample format.
#pragma once

#include <array>
#include <cstdint>

#include "Handle.h"
#include "Windows/Thread.h"

// The device the library mixes for, as the output start opens it.
struct MixOutputFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;  // container bits
  uint16_t extensionSize;
  int validBitsPerSample;
  int isFloat;             // 32-bit float samples
  int isBigEndian;         // not used by the mixer
  // 1 when samples narrower than their container fill its top bits (WASAPI);
  // 0 puts 24 valid bits of a 32-bit container in bits 8 to 23 (ASIO).
  int validBitsAtTop;
};

// One element per output frame, left then right: 16-bit-scaled integer sums,
// or float sums where 1.0 is full scale.
struct MixAccumulator {
  void* elements;
  uint32_t capacity;  // frames
  int isFloat;
};

// Kept from block to block.
struct MixLimiter {
  int active;
  float gain;           // at the last clip
  int framesSinceClip;
  int releaseFrames;    // the gain is back at 1 this long after a clip
};

// The playing buffers, most recently started first.
struct MixList {
  ChainNode head;
  ChainNode tail;
};

extern MixOutputFormat gMixOutputFormat;
extern MixAccumulator gMixAccumulator;
extern MixLimiter gMixLimiter;
// Output frames mixed since the sound system started.
extern uint64_t gMixedFrameTotal;
extern MixList gMixList;
// Set while WASAPI, ASIO or waveOut is open: the play buffers then run on the
// library's mixer.
extern int gSoundOwnMixing;
// 8-bit samples as 16-bit values: entry v = 257 v - 32768.
extern const std::array<int16_t, 256> gSound8BitTable;

// The mixing lock: it guards the MixList, the accumulator, the limiter and the
// frame total for a whole block, and is the only lock the mixer takes.
CsRecord* MixListLock();
// Empties the MixList.
int InitMixList();
int IsLibraryMixing();

// Sets the accumulator up for frames output frames of floats (floatFlag set)
// or integers. 0, or -1 with a log line when memory runs out.
int InitMixBuffer(int floatFlag, int frames);
// Frees the accumulator.
int EndMixBuffer();
// Mixes the next frames output frames: the left sample of frame i goes to
// left + i * step, the right one to right + i * step (a one-channel output
// gets only left). -1, with nothing written, while library mixing is off.
int MixPlayBuffers(void* left, void* right, int step, unsigned frames);
