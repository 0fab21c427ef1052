// Playing, stopping and querying sound handles, and their volume, pan,
// frequency, positions and loop points. A normal sound takes its buffers in
// turn, so one handle can sound up to ten times at once; stream sounds go to
// the stream calls.
#pragma once

#include <cstdint>

#include "Sound/SoundHandle.h"

// Each returns 0, or -1 when the output is not open, the handle is invalid or
// the call fails.
int PlaySoundHandle(int sound, int playType, int fromTop);
// Mode 0 stops now; any other mode lets the sound end at the end of its pass.
int StopSoundHandle(int sound, int mode);
// 1 playing, 0 not playing, -1 invalid.
int IsSoundHandlePlaying(int sound);

// Volume 0 ... 255 on the curve the mode selects.
int ChangeSoundHandleVolume(int volume, int sound);
int SetSoundVolumeCurveMode(int mode);
// Hundredths of a decibel plus 10,000 (10,000 full).
int SetSoundHandleVolumeDb(int volume, int sound);
// The current buffer's volume of the channel plus 10,000, or -1.
int GetSoundHandleChannelVolume(int channel, int sound);
int SetSoundHandlePan(int pan, int sound);
int GetSoundHandlePan(int sound);
// -1 selects the data's own rate.
int SetSoundHandleFrequency(int hz, int sound);
int GetSoundHandleFrequency(int sound);

int SetSoundHandlePositionBytes(int64_t bytes, int sound);
int SetSoundHandlePlayTime(int64_t milliseconds, int sound);
int64_t GetSoundHandlePositionBytes(int sound);
int64_t GetSoundHandlePlayTime(int sound);
int64_t GetSoundHandleTotalSamples(int sound, int inAsyncThread);
int64_t GetSoundHandleTotalTime(int sound);

// Loop positions; -1 clears. Setting one on a normal sound turns it into a
// stream sound.
int SetSoundHandleLoopTime(int64_t milliseconds, int sound);
int SetSoundHandleLoopPointTime(int64_t milliseconds, int sound, int inAsyncThread);
int SetSoundHandleLoopPointSample(int64_t sample, int sound);
int SetSoundHandleLoopStartTime(int64_t milliseconds, int sound, int inAsyncThread);
int SetSoundHandleLoopStartSample(int64_t sample, int sound);
int SetLoopPointSampleBody(int64_t sample, int sound, int inAsyncThread);
int SetLoopStartSampleBody(int64_t sample, int sound, int inAsyncThread);
// Both ends at once; start must be below end.
int SetSoundHandleLoopAreaSamples(int64_t start, int64_t end, int sound, int inAsyncThread);
int SetSoundHandleLoopAreaTime(int64_t start, int64_t end, int sound, int inAsyncThread);

// rate x ms / 1000 and samples x 1000 / rate through a 128-bit product,
// truncating; INT64_MAX when the result does not fit. SamplesToMs of a rate
// of 0 or below is -1.
int64_t MsToSamples(int rate, int64_t milliseconds);
int64_t SamplesToMs(int rate, int64_t samples);

// StopSoundHandle on a record already at hand (normal sounds).
int StopSoundHandleRecord(SoundHandle* record, int mode);

// Moves the handle on to its next buffer and sets it up to play: 0 ready,
// 1 that buffer already plays and fromTop is 0, -1 no usable buffer.
int PrepareNextSoundBuffer(SoundHandle* record, int fromTop);
// The handle's 3D position, radius and velocity onto the buffer of a 3D sound.
void ApplySound3DValues(SoundHandle* record, PlayBuffer* buffer);
// After a buffer of the handle started: the cycle list (3D sounds) and the
// playing list, each joined once.
void JoinSoundUpkeepLists(SoundHandle* record);
// Play type 0: pumps messages until the sound no longer plays or the pump
// reports the end.
void WaitForSoundEnd(int sound);
