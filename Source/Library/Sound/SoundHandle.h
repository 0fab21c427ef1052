// The records behind "Sound" handles and the load settings every sound load
// carries. A sound handle holds up to ten play buffers of the same PCM (a
// normal sound), or one ring buffer that is refilled while it plays (a stream
// sound, made of up to three sources).
#pragma once

#include <cstdint>

#include "FileAccess.h"
#include "Handle.h"
#include "Sound/PlayBuffer.h"
#include "Sound/SoundConvert.h"
#include "platform/audio/WaveFormat.h"

constexpr int SoundHandleMaxBuffers = 10;
constexpr int StreamSoundMaxFiles = 3;
constexpr int SoundHandleMaxCount = 0x8000;

// What a load keeps of the sound: storage types of the settings and the streams.
constexpr int SoundStorageDecoded = 0;     // decoded whole into PCM in memory
constexpr int SoundStorageCompressed = 2;  // the file image in memory, decoded while playing
constexpr int SoundStorageFile = 3;        // streamed from the file

// Play types.
constexpr int SoundPlayNormal = 0;  // returns when the sound has ended
constexpr int SoundPlayBack = 1;    // returns at once
constexpr int SoundPlayLoop = 3;    // returns at once and loops

// The settings of one load, copied from the sound system's settings and
// carried by value into asynchronous requests.
struct LoadSoundParams {
  int32_t keep;
  int32_t create3D;
  int32_t storageType;
  int32_t pitchShift;
  float pitchRate;
  int32_t timeStretch;
  float timeStretchRate;
  // A pair counts as set when its start and end differ.
  int64_t loopStartMs;
  int64_t loopStartSamples;
  int64_t loopEndMs;
  int64_t loopEndSamples;
  // Neither the file's loop area nor a loop text file is read, nor any applied.
  int32_t ignoreLoopInfo;
  int32_t decoderDisableFlags;
  int32_t oggSampleBytes;
  int32_t vorbisReaderVariant;
};
static_assert(sizeof(LoadSoundParams) == 80);

// One source of a stream sound.
struct StreamSoundFile {
  int8_t repeatCount;  // -1 loops for ever; n plays the source n + 1 times
  int32_t storageType;
  void* image;  // owned (types 0 and 2)
  uint64_t imageSize;
  StreamOps streamOps;
  void* stream;
  MemoryStream* memoryStream;  // types 0 and 2
  uint64_t loopPoint;  // samples; where playback jumps back to
  int64_t loopStart;   // samples; where playback leaves for the loop point, -1 none
  SoundConvert convert;
};

// A stretch of a stream's data in its ring written from one place on: of
// which source, on which pass, from which byte of its PCM.
struct StreamRingStretch {
  uint64_t ringBytes;  // bytes the stream had written into the ring where it starts
  int32_t file;        // -1: the silence after the end
  int32_t repeatCounter;
  int64_t fileBytes;
  uint8_t wrappedToStart;
};
// Stretches a stream remembers, the newest last.
constexpr int StreamRingStretches = 16;

struct SoundHandle {
  HandleHeader header;
  HandleListNode node3D;
  int32_t is3D;
  int32_t inCycleList;
  HandleListNode cycleNode;
  int32_t inPlayingList;
  HandleListNode playingNode;
  int32_t deleteAfterPlay;
  HandleListNode deleteAfterPlayNode;
  // DeleteAllSoundHandles leaves the handle alone.
  int32_t keep;
  int32_t bufferCount;
  // Per buffer: stopped by a window deactivation, and whether it played then.
  int32_t pausedByDeactivation[SoundHandleMaxBuffers];
  int32_t wasPlayingWhenPaused[SoundHandleMaxBuffers];
  PlayBuffer buffers[SoundHandleMaxBuffers];
  platform::WAVEFORMATEX format;
  int32_t isStream;

  // Stream sounds.
  int32_t streamPlayType;
  int32_t unionHandle;
  int32_t sharerCount;
  int32_t bufferUser;
  int32_t deletePending;
  int32_t ringSize;
  int32_t ringWritePosition;
  int32_t refillThreshold;
  StreamSoundFile files[StreamSoundMaxFiles];
  uint8_t closeStream[StreamSoundMaxFiles];
  int32_t fileCount;
  int32_t currentFile;
  int32_t repeatCounter;
  int64_t fileWritePosition;  // PCM bytes of the current file written so far
  int32_t fromFile;
  uint64_t totalSamples;
  uint64_t playedBytes;
  uint32_t lastCursor;
  uint8_t active;
  uint8_t endWritten;
  uint8_t jumpPending;
  uint8_t wrappedToStart;
  uint64_t jumpRestartBytes;
  int32_t leaveLoop;
  uint32_t dataEndPosition;
  uint32_t cursorAtEnd;
  uint32_t jumpPosition;
  // Where the data in the ring came from, so that a stream that gives up a
  // shared ring goes back to its first sample not heard: the bytes written
  // since the ring's first fill, and the stretches they were written in.
  uint64_t ringBytesWritten;
  int32_t stretchCount;
  StreamRingStretch stretches[StreamRingStretches];
  HandleListNode streamNode;

  // Normal sounds: the PCM, shared with the handle's duplicates.
  uint32_t pcmBytes;
  void* pcm;
  int* pcmReferenceCount;
  // The buffer the last play used.
  int32_t currentBuffer;
  unsigned char reverbParameters[52];
  int32_t volume[8];  // hundredths of a decibel, 0 full, -10000 silent
  int32_t pan;        // -10000 left ... 10000 right
  int32_t frequency;  // Hz; 0 the data's own rate
  float position3D[3];
  float radius3D;
  float velocity3D[3];
};

// The record of a valid sound handle, or null. Takes no lock and never waits.
SoundHandle* LookupSoundHandle(int sound);
// The same, after the handle's pending asynchronous load has ended; a loader
// thread (inAsyncThread set) does not wait. Null when the handle is invalid
// or its load failed.
SoundHandle* GetSoundHandle(int sound, int inAsyncThread);
// The Sound handle type's lock: taken before the list locks, never after.
CsRecord* SoundTypeLock();
