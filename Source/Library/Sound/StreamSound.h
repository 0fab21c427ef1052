// Stream sounds: a sound handle that plays through one ring buffer, refilled
// by decoding just ahead of the play cursor, from up to three sources. The
// calls the rest of the sound layer makes of them.
#pragma once

#include <cstdint>

#include "Sound/SoundHandle.h"

// Adds a source to the stream sound from a file (the path in the wide code)
// or from a memory image (copied for types 0 and 2; type 3 is taken as 2).
// For types 2 and 3 without a loop area in the params, the file's own loop
// area is written into their sample pair. 0 or -1.
int AddStreamSoundFile(LoadSoundParams* params, const char16_t* path, int repeatCount, int sound, int type,
                       int unionHandle, int inAsyncThread);
int AddStreamSoundImage(LoadSoundParams* params, const void* image, int size, int repeatCount, int sound, int type,
                        int unionHandle, int inAsyncThread);
// The first fill of the ring. 0.
int PrimeStreamSound(int sound, int inAsyncThread);

int PlayStreamSound(int sound, int playType, int fromTop);
// Mode 1 lets the sound leave its loop; any other mode stops it now.
int StopStreamSound(int sound, int mode);
// 1 playing, 0 not, -1 for an invalid handle.
int IsStreamSoundPlaying(int sound);
// Tops the ring up; the upkeep's call for every active stream.
int RefillStreamSound(int sound, int inAsyncThread);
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
