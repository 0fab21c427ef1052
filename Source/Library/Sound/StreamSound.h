// Stream sounds: a sound handle that plays through one ring buffer, refilled
// by decoding just ahead of the play cursor, from up to three sources played
// one after another, each with its repeat count and loop positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FileAccess.h"
#include "Sound/SoundHandle.h"

// One locked write into the ring: the two parts of the lock (the second one
// after the ring's end) and what has been written into each.
struct StreamWriteCursor {
  uint32_t offset;
  uint8_t* part1;
  uint32_t size1;
  uint8_t* part2;
  uint32_t size2;
  uint32_t written1;
  uint32_t written2;
  uint32_t free1;
  uint32_t free2;
};

// The ring's fill marks in bytes, whole blocks: the first fill (also the
// refill threshold, rounded down and up), the normal step, the top-up
// target's half in 1/512 s, and the bytes a second they count in.
struct StreamRingMarks {
  uint32_t firstFill;
  uint32_t threshold;
  uint32_t step;
  int32_t topUpUnits;
  uint64_t bytesPerSecond;
};

// The ring of a stream whose first source is read from the file (13 s) or
// kept in memory (1 s), in bytes; 0 when the format gives no usable size.
// A short sound gets no more than the PCM its first source can fill it with
// (soundBytes), or 4 MiB where that is more.
uint32_t StreamRingSize(const platform::WAVEFORMATEX& format, int fromFile, int64_t soundBytes);
// The marks of a stream whose sources are read from a file or all kept in
// memory, counted in the given bytes a second.
StreamRingMarks GetStreamRingMarks(const platform::WAVEFORMATEX& format, uint64_t bytesPerSecond, int fromFile);

// Adds one source to a stream sound from a stream: type 0 decodes it whole
// and keeps the PCM, 2 keeps the file's image and decodes while playing,
// 3 decodes from the stream itself, which the source keeps. callerCloses
// tells whether the caller still closes its stream, after a failure too (a
// type-3 source that could not be opened or join closes the stream itself,
// perhaps only once a read still out returns). For types 2 and 3
// without a loop area in the params, the file's own loop area is written
// into their sample pair. 0 or -1.
int AddSreamSound(LoadSoundParams* params, const StreamOps* ops, void* stream, int repeatCount, int sound, int type,
                  int* callerCloses, int unionHandle, int inAsyncThread);
// The same from a file (the path in the wide code) or from a memory image
// (copied for types 0 and 2; type 3 is taken as 2).
int AddStreamSoundFile(LoadSoundParams* params, const char16_t* path, int repeatCount, int sound, int type,
                       int unionHandle, int inAsyncThread);
int AddStreamSoundImage(LoadSoundParams* params, const void* image, int size, int repeatCount, int sound, int type,
                        int unionHandle, int inAsyncThread);
// Closes what a source holds: its conversion, memory stream and image, and
// with closeFile the file stream it reads from.
void ReleaseStreamSoundFile(StreamSoundFile* file, int closeFile);

// The ring of the stream: its own, or its union's (or a normal sound's first
// buffer). The ring's user becomes this handle; takeOver stops another user
// first. 0 or -1.
int AcquireStreamBuffer(int sound, SoundHandle* record, PlayBuffer** buffer, int takeOver);
// The ring the stream plays through while it is the ring's user (a ring that
// no other stream shares always); null while another stream uses it.
PlayBuffer* StreamBufferInUse(SoundHandle* record);
// The first fill of the ring when the stream is not active. A stream that
// had filled a shared ring before goes back to the point it was heard, to
// fill the ring anew when it plays again. 0.
int PrimeStreamSound(int sound, int inAsyncThread);

// The ring always plays looped. -1 also for a stream that plays already when
// fromTop is 0.
int PlayStreamSound(int sound, int playType, int fromTop);
// 0 ready to play; 1 already playing and fromTop 0; -1.
int PrepareStreamPlay(int sound, SoundHandle* record, int playType, int fromTop, PlayBuffer** buffer);
// Mode 1 lets the sound leave its loop; any other mode stops it now, keeping
// the ring so that a play without fromTop resumes.
int StopStreamSound(int sound, int mode);
// 1 playing, 0 not, -1 for an invalid handle.
int IsStreamSoundPlaying(int sound);
// Tops the ring up; the upkeep's call for every active stream.
int RefillStreamSound(int sound, int inAsyncThread);
// Called when the current source has reached its end or its loop start:
// jumps to the loop point, repeats the source, goes on to the next one,
// wraps to the first or writes the end. 0, or -1 when nothing more may be
// written now.
int AdvanceStreamSource(SoundHandle* record, StreamWriteCursor* cursor, uint32_t playCursor);
// Bytes written into the cursor's free space, at most bytes.
uint32_t ReadDecoderIntoLock(StreamWriteCursor* cursor, SoundConvert* convert, uint32_t bytes);
uint32_t FillStreamSilence(const SoundHandle* record, StreamWriteCursor* cursor, uint32_t bytes);
// Brings the played bytes up to the cursor (-1: the buffer's play position).
int UpdateStreamPlayedBytes(int sound, int cursor, int inAsyncThread);

// Positions in PCM bytes from the stream's start, and times in ms; -1 on failure.
int64_t GetStreamSoundPositionBytes(int sound);
int64_t GetStreamSoundPlayTime(int sound);
int SetStreamSoundPositionBytes(int64_t bytes, int sound);
int SetStreamSoundPlayTime(int64_t milliseconds, int sound);
int SetStreamPositionBody(int64_t bytes, int sound, int inAsyncThread);

// Turns a normal sound into a stream sound of the same handle value, keeping
// its volume, position, frequency and pan. 0; -1 loses the sound.
int ConvertSoundHandleToStream(int sound);
// The whole stream into a new tracked block. 0 or -1.
int ReadWholeStream(const StreamOps* ops, void* stream, void** image, size_t* size);
