// Loading sounds into sound handles: decoded once into PCM and copied into
// every buffer, or handed to the stream sounds (long sounds, looped sounds,
// compressed or file storage); loop areas from the file or a loop text file
// beside it; extra buffers so that a sound overlaps itself; duplicates that
// play the same PCM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Sound/SoundHandle.h"
#include "platform/audio/WaveFormat.h"

// Settings. 0; -1 for a type outside 0 ... 3 (1 is stored as 0).
int SetSoundDataStorageType(int type);
int SetSoundLoopInfoIgnoreFlag(int flag);
// The settings; a loop area set on storage type 0 raises it to 2.
void FillLoadSoundParams(LoadSoundParams* params);

// A new sound handle from a file image in memory with the current settings,
// or -1. With asynchronous loading on the image must stay alive until the
// load has ended.
int LoadSoundHandleFromMemImage(const void* image, int size, int bufferCount, int unionHandle);
// With createFlag a new handle is made and returned; without it the given
// handle is loaded and 0 returned. -1 on failure.
int LoadSoundImageWithParams(const LoadSoundParams* params, int createFlag, int handle, const void* image, int size,
                             int bufferCount, int unionHandle, int async, int inAsyncThread);
int LoadSoundMemByMemImageBase(const LoadSoundParams* params, int handle, const void* image, int size, int bufferCount,
                               int unionHandle, int inAsyncThread);
// A new sound handle from a file (path in the wide code), or -1.
int LoadSoundHandleFromFile(const LoadSoundParams* params, const char16_t* path, int bufferCount, int unionHandle,
                            int async, int inAsyncThread);
int LoadSoundFileBody(const LoadSoundParams* params, int handle, const char16_t* fullPath, int bufferCount,
                      int unionHandle, int inAsyncThread);
// Background music with one buffer: streamed from the file when the path ends
// in "wav", else from its image in memory. The path is in the library's text
// code, or wide.
int LoadBgmSoundHandle(const char* path);
int LoadBgmSoundHandleWide(const char16_t* path);

// A new handle playing the same PCM as a normal sound, or -1.
int DuplicateSoundHandle(int sound, int bufferCount);
// Makes the handle's buffers: bufferCount buffers of bytes of the format (or
// of the source handle's), fewer when later ones cannot be made, or one ring
// buffer for a stream. 0 or -1.
int CreateSoundHandleBuffers(const platform::WAVEFORMATEX* format, int bytes, int streamFlag, int bufferCount,
                             int sound, int sourceHandle, int inAsyncThread);

// A WAVE file image in one tracked block: "RIFF", "fmt " with the format's
// formatSize bytes, "data". 0, or -1 (logged) when memory runs out.
int BuildWaveFileImage(void** image, size_t* size, const void* format, uint32_t formatSize, const void* data,
                       uint32_t dataSize);
// The whole file through the library's file layer into a tracked block. 0, or
// -1 with nothing allocated.
int ReadWholeFile(const char16_t* path, void** image, size_t* size, int logFlag);
// The sound file's loop text file: its extension replaced by "_loop.txt". 0;
// -1 (with an empty name) when the name does not fit the capacity (bytes).
int MakeLoopInfoFileName(const char16_t* path, char16_t* name, size_t capacity);
// The loop area of a loop text file, in samples. 0 when one was read, else -1.
int ReadLoopInfoFile(const char16_t* path, int64_t* start, int64_t* end);
