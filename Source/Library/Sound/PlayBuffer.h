// One playable buffer of PCM: the unit the sound layer starts, stops,
// positions, pans and attenuates. Under library mixing it is a SampleBlock
// that the mixer reads; under XAudio2 a source voice is fed from a SampleBlock;
// under DirectSound a secondary buffer holds the samples.
// The operations whose names end in Win are the platform halves, called by
// the others when library mixing is off.
#pragma once

#include <atomic>
#include <cstdint>

#include "Handle.h"
#include "Sound/ReverbPresets.h"
#include "Sound/SampleBlock.h"
#include "platform/audio/DirectSound.h"
#include "platform/audio/WaveFormat.h"
#include "platform/audio/X3DAudio.h"
#include "platform/audio/XAudio2.h"

namespace RuRaz {
struct SOUNDBUFFER_CALLBACK;
}

struct PlayBuffer {
  int valid;
  int pan;        // -10000 (left only) ... 10000 (right only)
  int volume[8];  // per output channel, hundredths of a decibel; -10000 is silence
  int frequency;  // Hz; -1: the format's own rate
  // Any frequency was ever set: the device clock then no longer gives the position.
  int frequencySet;
  uint32_t sampleCount;
  platform::WAVEFORMATEX format;  // cbSize holds the extension size
  SampleBlock* block;
  // Set and cleared under the MixList lock; the mixer clears it on its own
  // thread at a buffer's end (release, after the end position and the
  // unlink), and queries read it without the lock (acquire).
  std::atomic<int> playing;
  uint32_t reportedPosition;  // frames
  uint32_t position;          // frames: the mixer's next frame
  double finePosition;        // the position with its fraction while resampling
  int resampling;
  int loop;
  float panFactor;     // the mixer's pan, -1.0 ... 1.0
  float volumeFactor;  // the mixer's gain, 1.0 unchanged
  int reverbOffState;
  int reverbOffTime;
  int startRecorded;
  // Where frame 0 would have played, in output frames converted to this rate.
  int64_t startSample;
  // Both only under the MixList lock: the mixer unlinks a buffer at its end.
  int inMixList;
  ChainNode mixNode;
  int is3D;
  float position3D[3];
  float front3D[3];
  float top3D[3];
  float velocity3D[3];
  float cone3D[4];  // inner angle, outer angle, inner volume, outer volume
  float radius3D;
  float innerRadius3D;
  int changed3D;       // a 3D value waits to be pushed
  float volume3DFactor;  // from the library's 3D step
  float pan3D;           // from the library's 3D step, -0.8 ... 0.8
  platform::IDirectSoundBuffer* directSoundBuffer;
  uint32_t voiceChannelCount;
  // XAudio2: the source voice and the callback that feeds it.
  platform::IXAudio2SourceVoice* sourceVoice;
  RuRaz::SOUNDBUFFER_CALLBACK* voiceCallback;
  // XAudio2, 3D only: the submix voice that carries the reverb, the reverb
  // effect, and the parameters the effect was given last.
  platform::IXAudio2SubmixVoice* submixVoice;
  platform::IUnknown* reverbEffect;
  ReverbNativeParameters reverbParameters;
  // What X3DAudio hears the buffer as; its cone and azimuths are these below.
  platform::X3DAUDIO_EMITTER emitter;
  platform::X3DAUDIO_CONE emitterCone;
  float channelAzimuths[8];
};

// The listener the library's 3D step hears from; the sound system sets it.
struct Sound3DListener {
  float position[3];
  float front[3];
  float velocity[3];
  float right[3];
  float coneInnerAngle;
  float coneOuterAngle;
  float coneInnerVolume;
  float coneOuterVolume;
};

extern Sound3DListener gSound3DListener;

// Every operation takes the buffer first and returns 0, or -1 on failure.
// format's cbSize is the extension size; source, when given, is shared.
int PlayBufferCreate(PlayBuffer* buffer, uint32_t byteSize, const platform::WAVEFORMATEX* format,
                     const PlayBuffer* source, int is3D);
int PlayBufferDuplicate(PlayBuffer* destination, const PlayBuffer* source, int is3D);
int PlayBufferTerminate(PlayBuffer* buffer);
int PlayBufferPlay(PlayBuffer* buffer, int loop);
int PlayBufferStop(PlayBuffer* buffer, int reverbOff);
// 1 playing, 0 stopped, -1.
int PlayBufferIsPlaying(PlayBuffer* buffer);
// The bytes from offset on, split in two where they run past the end.
int PlayBufferLock(PlayBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                   void** part2, uint32_t* bytes2);
int PlayBufferUnlock(PlayBuffer* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
// In bytes; either output may be null.
int PlayBufferGetPosition(PlayBuffer* buffer, uint32_t* playPosition, uint32_t* writePosition);
int PlayBufferSetPosition(PlayBuffer* buffer, uint32_t bytes);
int PlayBufferGetFrequency(PlayBuffer* buffer, int* frequency);
// 0 (or below) restores the format's rate.
int PlayBufferSetFrequency(PlayBuffer* buffer, int frequency);
int PlayBufferGetPan(PlayBuffer* buffer, int* pan);
int PlayBufferSetPan(PlayBuffer* buffer, int pan);
int PlayBufferGetVolume(PlayBuffer* buffer, int channel, int* volume);
int PlayBufferSetVolume(PlayBuffer* buffer, int channel, int volume);
int PlayBufferSetVolumeAll(PlayBuffer* buffer, int volume);
int PlayBufferRefreshVolume(PlayBuffer* buffer);
int PlayBufferSet3DPosition(PlayBuffer* buffer, const float position[3]);
int PlayBufferSet3DVelocity(PlayBuffer* buffer, const float velocity[3]);
int PlayBufferSet3DRadius(PlayBuffer* buffer, float radius);
int PlayBufferRefresh3D(PlayBuffer* buffer, int force);

int PlayBufferCreateWin(PlayBuffer* buffer, uint32_t byteSize, const platform::WAVEFORMATEX* format,
                        const PlayBuffer* source, int is3D);
int PlayBufferCreate3DWin(PlayBuffer* buffer, const PlayBuffer* source, int is3D);
int PlayBufferTerminateWin(PlayBuffer* buffer);
int PlayBufferPlayWin(PlayBuffer* buffer, int loop);
int PlayBufferStopWin(PlayBuffer* buffer, int reverbOff);
int PlayBufferIsPlayingWin(PlayBuffer* buffer);
int PlayBufferLockWin(PlayBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                      void** part2, uint32_t* bytes2);
int PlayBufferUnlockWin(PlayBuffer* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
int PlayBufferGetPositionWin(PlayBuffer* buffer, uint32_t* playPosition, uint32_t* writePosition);
int PlayBufferSetPositionWin(PlayBuffer* buffer, uint32_t bytes);
int PlayBufferGetFrequencyWin(PlayBuffer* buffer, int* frequency);
int PlayBufferSetFrequencyWin(PlayBuffer* buffer, int frequency);
int PlayBufferRefreshVolumeWin(PlayBuffer* buffer);
// The emitter's copy of the 3D values. 0.
int PlayBufferSet3DPositionWin(PlayBuffer* buffer, const float position[3]);
int PlayBufferSet3DVelocityWin(PlayBuffer* buffer, const float velocity[3]);
int PlayBufferSet3DRadiusWin(PlayBuffer* buffer, float radius);
// The platform's 3D step: 0, or -1 when the buffer has no XAudio2 voice and
// the library's own step is to run instead.
int PlayBufferRefresh3DWin(PlayBuffer* buffer);
// 0 still active, -1 done: only XAudio2 buffers have a reverb tail to wait for.
int PlayBufferCycleWin(PlayBuffer* buffer);
// 1 when the platform buffer exists.
int PlayBufferIsPresentWin(PlayBuffer* buffer);
// Only XAudio2 has reverb presets: -1 on every other back end.
int GetReverbPresetWin(void* parameters, int preset);

// The lock of the sample memory, as library mixing and XAudio2 do it: the
// bytes from offset on, split in two where they run past the end. 0.
int PlayBufferLockSamples(PlayBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                          void** part2, uint32_t* bytes2);

// The level maps shared by the back ends.
// Linear gain of a level in hundredths of a decibel: 0 at -10000 and below.
float SoundVolumeToFactor(int volume);
// The mixer's pan of a pan in -10000 ... 10000: -1.0, 0 and 1.0 at the ends
// and the centre, sign(pan) (1 - 10^(-|pan| / 2000)) between.
float SoundPanToFactor(int pan);
// A left and a right level (hundredths of a decibel) under a pan, turned into
// one volume and one pan, as a two-channel platform buffer takes them.
struct SoundVolumePan {
  int volume;
  int pan;
};
SoundVolumePan MapChannelLevelsToVolumePan(int levelLeft, int levelRight, int pan);
// The levels that go into that map: channel 0's volume on both sides, or for a
// 3D buffer its first two volumes under the 3D step's volume factor and pan.
void PlayBufferChannelLevels(const PlayBuffer* buffer, int* left, int* right);
