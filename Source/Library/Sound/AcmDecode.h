// Decoder kind 3 of sound conversion: the Audio Compression Manager, for
// RIFF WAVEs whose data an installed codec understands and for MP3 files,
// whose frames are found here and described to the manager as MPEG Layer-3
// data. The whole compressed data is read at open and converted in chunks;
// a second conversion runs ahead to the owning sound's loop start, so that a
// seek back to it decodes little again. The operations are declared in
// Sound/PlatformSoundDecoders.h.
#pragma once

#include <cstdint>

#include "platform/audio/Acm.h"

struct AcmDecoderArea {
  unsigned char* sourceFormat;  // a WAVEFORMATEX-headed block: the file's "fmt " body or an MPEG Layer-3 block
  platform::HACMSTREAM mainStream;  // feeds the output
  platform::HACMSTREAM loopStream;  // runs ahead toward the loop start
  unsigned char* sourceData;        // the whole compressed data
  int64_t sourceSize;
  int64_t mainSourceUsed;
  int64_t totalSamples;  // MP3: samples of all frames; WAVE: -1
  int64_t loopSourceUsed;
  int64_t loopOutputPosition;  // output bytes the loop stream has produced
  unsigned char* loopBuffer;   // the loop stream's scratch output, as large as the output buffer
};
