// Soft sounds ("SoftSound" handles): sample stores the program reads and
// writes, and players that the upkeep feeds from a ring of queued samples.
// The calls the rest of the sound layer makes of them.
#pragma once

#include <cstdint>

#include "Handle.h"
#include "RingBuffer.h"
#include "Sound/PlayBuffer.h"
#include "Sound/SoundHandle.h"
#include "platform/audio/WaveFormat.h"

struct SoftSoundHandle {
  HandleHeader header;
  int32_t isPlayer;
  platform::WAVEFORMATEX format;  // tag 1 (integer PCM) or 3 (32-bit float)
  union {
    struct {
      uint64_t sampleCount;
      void* samples;  // owned
    } store;
    HandleListNode playerNode;  // in the soft-player list
  };
  // Players.
  int32_t queuedSamples;
  ByteRing ring;
  int32_t pausedByDeactivation;
  int32_t wasPlayingWhenPaused;
  PlayBuffer buffer;  // one second, always looping
  int32_t bufferBytes;
  int32_t writePosition;
  int32_t silenceStart;  // -1 none
  int32_t lastCursor;
  int32_t ranDry;
  int32_t leadBytes;
  int32_t started;
};

// A new sample store loaded from a file (path in the wide code) or a memory
// image, or -1.
int LoadSoftSoundHandle(const LoadSoundParams* params, const char16_t* path, const void* image, int size,
                        int async);
// Loads the sound handle from the soft sound with the params' pitch shift and
// time stretch. 0, or -1 ... -7 for the step that failed.
int LoadSoundViaSoftSound(int sound, const LoadSoundParams* params, int soft, int bufferCount,
                          int inAsyncThread);

// The handle type callbacks of "SoftSound".
int FreeSoftSoundHandleData(HandleHeader* data);
// Filters for DeleteHandlesOfType: 1 for a player, and 1 for a store.
int IsSoftSoundPlayer(HandleHeader* data);
int IsSoftSoundStore(HandleHeader* data);
