// The sound system: its start and end, the three handle types of sound
// ("Sound", "SoftSound", "Music"), the lists through which the upkeep finds
// the handles that need work, the upkeep itself, pausing on window
// deactivation, the bulk delete, the beep buffers and the capture file.
#pragma once

#include <atomic>
#include <cstdint>

#include "Handle.h"
#include "Sound/PlayBuffer.h"
#include "Sound/SoundActivation.h"
#include "Sound/SoundHandle.h"
#include "Sound/SoundUpkeep.h"
#include "Windows/Thread.h"
#include "platform/WinTypes.h"

constexpr int SoftSoundHandleMaxCount = 8192;
constexpr int MusicHandleMaxCount = 256;

constexpr int BeepBufferCount = 3;
constexpr uint32_t BeepBufferSamples = 22050;  // half a second of mono 16-bit at 44,100 Hz

// A tone buffer, used as a ring.
struct BeepBuffer {
  PlayBuffer buffer;
  uint32_t writePosition;  // samples; wraps at BeepBufferSamples
  uint32_t readIndex;      // into the waveform
  uint32_t waveformLength;
  int16_t* waveform;  // owned
  int32_t volumeChangePending;
  uint32_t volumeChangeTime;  // ms
  int32_t stopPending;
  uint32_t stopTime;  // ms
};

// A list with its two sentinels.
struct SoundHandleList {
  HandleListNode head;
  HandleListNode tail;
};

// One set, zero at load.
struct SoundSystemState {
  // Read by the sound thread.
  std::atomic<int32_t> started;
  int32_t outputRate;  // 44,100 once started
  // 0 selects the 50 x log10 volume curve, anything else the 10 x log10 curve.
  int32_t volumeCurveMode;
  // The settings every load copies (the keep flag stays 0).
  LoadSoundParams loadSettings;

  SoundHandleList list3D;         // every 3D sound; lock3D
  SoundHandleList cycleList;      // 3D sounds that still need the platform's cycle step; cycleLock
  SoundHandleList playingList;    // sounds played and not yet seen stopped; playingLock
  SoundHandleList streamList;     // every stream sound; streamLock
  SoundHandleList softPlayerList;  // every soft-sound player; the SoftSound type's lock
  SoundHandleList deleteAfterPlayList;  // main thread only, no lock
  CsRecord lock3D;
  CsRecord cycleLock;
  CsRecord playingLock;
  CsRecord streamLock;

  BeepBuffer beeps[BeepBufferCount];
  int32_t beepActive;
  int32_t activeBeep;

  platform::HANDLE captureFile;
  int32_t capturing;
  uint32_t captureSamples;  // stereo frames written
};

extern SoundSystemState gSoundSystem;

// entry i = trunc(sin(2 pi i / 65536) x 16384), for the soft sounds' resampler.
constexpr int SoundSineTableSize = 65536;
extern int16_t gSoundSineTable[SoundSineTableSize];

// The data of a valid handle of the given sound type, or null. Takes no lock
// and never waits.
HandleHeader* LookupSoundLayerHandle(int handle, int type);
// The same after the handle's pending asynchronous load has ended; a loader
// thread (inAsyncThread set) does not wait. Null when the handle is invalid
// or its load failed.
HandleHeader* AwaitSoundLayerHandle(int handle, int type, int inAsyncThread);
// The end of a queued load: its result on the handle, and a failed load of a
// handle the load made deletes the handle as the load ends.
void EndSoundLayerLoad(int handle, int type, int result, int deleteOnFailure);

// 0; -1 when already started or when a step fails (everything made is undone).
int StartSoundSystem();
// 0, also when not started.
int ShutdownSoundSystem();
// Deletes every sound handle whose keep flag is 0. 0; -1 before the start.
int DeleteAllSoundHandles();

// A new sound handle, or -1. asyncFlag: made on a loader thread (the handle
// starts with one pending load, which its maker ends). wantedHandle: -1, or
// the value of a deleted handle to make again.
int CreateSoundHandle(int is3D, int keep, int asyncFlag, int wantedHandle = -1);

// The handle type callbacks of "Sound".
int InitSoundHandle(HandleHeader* data);
// Stops the sound, takes it off every list and frees what it owns. 0, or 1 to
// keep the record: a stream whose ring other streams still play through.
int FreeSoundHandleData(HandleHeader* data);
// One log line with the handle's format.
int DumpSoundHandle(HandleHeader* data);
// Filters for DeleteHandlesOfType (a handle is deleted when its filter says 0).
int IsSoundHandleKept(HandleHeader* data);

// Upkeep of the message pump: deletes the stopped sounds that were flagged to
// go when they stop. 0; -1 when the output is not open.
int SweepPlayFinishDeleteSounds();

// The beep buffers. Each 0, or -1.
int CreateBeepBuffers();
int RefillBeepBuffer(int index);
int ReleaseBeepBuffers();

// One buffer slot's part of PauseResumeSoundHandles: a pause stops a playing
// buffer and flags the slot with what it did; a resume plays a flagged slot
// that was playing again with its own loop flag and clears the flag.
void PauseResumeBufferSlot(PlayBuffer* buffer, int32_t* paused, int32_t* wasPlaying, int pause);

// Writes the capture file's 46-byte WAVE header and closes it, when a
// capture is open. 0.
int FinishSoundCaptureFile();
