// Soft sounds ("SoftSound" handles): sample stores the program reads and
// writes, and players that the upkeep feeds from a ring of queued samples.
// Stores are made, loaded, converted between PCM and float, copied,
// resampled and stretched in time; the loaders use them to change a sound's
// pitch or duration before it becomes a sound handle.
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

// The record of a valid soft sound, or null. Takes no lock and never waits.
SoftSoundHandle* LookupSoftSoundHandle(int soft);
// The same after the handle's pending asynchronous load has ended (a loader
// thread, inAsyncThread set, does not wait). Null when invalid or failed.
SoftSoundHandle* GetSoftSoundHandle(int soft, int inAsyncThread);
// The SoftSound handle type's lock: it guards the soft-player list and every
// player's ring, counters and positions.
CsRecord* SoftSoundTypeLock();

// Sets a fresh handle up as a store of samples (zero-filled) or as a player
// with its one-second buffer. 0 or -1.
int AddSoftSoundData(int soft, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t samples);
// A new soft sound, or -1. With a template store its channels, bits, rate and
// float flag are used instead of the given ones. async queues the set-up.
int MakeSoftSoundHandle(int isPlayer, int channels, int bits, int rate, int64_t samples, int isFloat,
                        int templateSoft, int async);
// A store, made with the current asynchronous setting.
int MakeSoftSoundStore(int channels, int bits, int rate, int64_t samples, int isFloat);
// A new sample store loaded from a file (path in the wide code) or a memory
// image, or -1.
int LoadSoftSoundHandle(const LoadSoundParams* params, const char16_t* path, const void* image, int size,
                        int async);

// Stores only. Each 0 or -1.
int ConvertSoftSoundFloatToPcm(int floatSoft, int pcmSoft);
int ConvertSoftSoundPcmToFloat(int pcmSoft, int floatSoft);
int CopySoftSoundData(int source, int destination);
// Resamples the whole source into the destination's other length (windowed
// sinc, 129 taps).
int ResampleSoftSound(int source, int destination);
// Fills the destination with the source made shorter or longer to the
// destination's length, keeping the pitch. 0; -1 with nothing written for
// invalid handles, players, equal lengths, formats that differ or a rate
// below 200 Hz; 0 with nothing written for a format other than 8 or 16-bit
// PCM or 32-bit float in one or two channels.
int StretchSoftSoundDuration(int source, int destination);
// The advance of one stretch step for lag L: the output frames the step
// makes in all (shortening, q >= 512) or the input frames it consumes
// (lengthening), where q = source frames / destination frames x 512.
int64_t StretchStepAdvance(int64_t lag, int q);

// Stores only; any output may be null. 0 or -1.
int QuerySoftSoundFormat(int soft, int* channels, int* bits, int* rate, int* isFloat);
// Stores only: the count in frames, or -1.
int64_t GetSoftSoundSampleCount(int soft);

// Loads the sound handle from the soft sound with the params' pitch shift and
// time stretch. 0, or -1 ... -7 for the step that failed.
int LoadSoundViaSoftSound(int sound, const LoadSoundParams* params, int soft, int bufferCount,
                          int inAsyncThread);

// The handle type callbacks of "SoftSound".
int FreeSoftSoundHandleData(HandleHeader* data);
// Filters for DeleteHandlesOfType: 1 for a player, and 1 for a store.
int IsSoftSoundPlayer(HandleHeader* data);
int IsSoftSoundStore(HandleHeader* data);
