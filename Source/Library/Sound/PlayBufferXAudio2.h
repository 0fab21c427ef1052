// The XAudio2 halves of the play buffers: a source voice fed from the
// buffer's SampleBlock, and for a 3D buffer a submix voice with a reverb
// effect that X3DAudio's step sends to. The platform halves of PlayBuffer.h
// call these for buffers that have a source voice.
#pragma once

#include <cstdint>

#include "Sound/PlayBuffer.h"

// 1 while XAudio2 is the open output and new buffers get voices.
int XAudio2OutputOpen();
// The rate the mastering and submix voices run at.
uint32_t XAudio2OutputRate();

int PlayBufferCreateXAudio2(PlayBuffer* buffer, uint32_t byteSize, const platform::WAVEFORMATEX* format,
                            const PlayBuffer* source, int is3D);
// Destroys the voices, then releases the reverb effect and deletes the callback.
void PlayBufferTerminateXAudio2(PlayBuffer* buffer);
int PlayBufferPlayXAudio2(PlayBuffer* buffer, int loop);
int PlayBufferStopXAudio2(PlayBuffer* buffer, int reverbOff);
int PlayBufferSetPositionXAudio2(PlayBuffer* buffer, uint32_t bytes);
int PlayBufferSetFrequencyXAudio2(PlayBuffer* buffer, int frequency);
int PlayBufferRefreshVolumeXAudio2(PlayBuffer* buffer);
int PlayBufferRefresh3DXAudio2(PlayBuffer* buffer);
// The reverb tail after a stop: 0 while it lasts, -1 once it is over.
int PlayBufferCycleXAudio2(PlayBuffer* buffer);
