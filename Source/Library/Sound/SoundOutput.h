// The sound output: the choice and start of the back end, the sound thread
// that runs the sound upkeep, the shut-down, and the state of the open back
// end. With the default settings the output is WASAPI in shared mode, or
// DirectSound when WASAPI cannot be opened.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/WinTypes.h"
#include "platform/audio/Asio.h"
#include "platform/audio/AudioClient.h"
#include "platform/audio/DirectMusic.h"
#include "platform/audio/DirectSound.h"
#include "platform/audio/MMDevice.h"
#include "platform/audio/WaveFormat.h"
#include "platform/audio/WaveOut.h"
#include "platform/audio/XAudio2.h"
#include "Sound/ReverbPresets.h"

namespace RuRaz {
class D_CMMNotificationClient;
}

// The format of the open output.
using OutputWaveFormat = platform::WAVEFORMATEXTENSIBLE;

// The platform's 3D listener, which the XAudio2 3D step hears from.
struct SoundListenerCone {
  float innerAngle;
  float outerAngle;
  float innerVolume;
  float outerVolume;
  float innerLowPass;
  float outerLowPass;
  float innerReverb;
  float outerReverb;
};

struct SoundPlatformListener {
  float front[3];
  float top[3];
  float position[3];
  float velocity[3];
  SoundListenerCone cone;
};

struct SoundOutputState {
  // Settings: 0 by default and left so; they select the other back ends.
  int directMusicMode;  // 0 off, 1 shared stereo plus reverb, 2 dynamic stereo
  int useAsio;
  int asioSettingsGiven;
  int asioBufferSize;
  int asioRate;
  int asioDriverIndex;
  int useWaveOut;
  int waveOutSettingsGiven;
  int waveOutFrames;
  int waveOutRate;
  int wasapiExclusive;
  int wasapiSettingsGiven;
  int wasapiPeriod;  // 100-ns units
  int wasapiRate;
  int useXAudio2;
  int directSoundSoftware;  // buffers in software location instead of static

  // WASAPI could not be opened at all: the choice goes past it from then on.
  int wasapiFailed;
  // An output is open. While DirectSound is, directSound holds its object.
  int outputStarted;

  // DirectSound.
  platform::IDirectSound* directSound;
  platform::IDirectSoundBuffer* primaryBuffer;
  platform::IDirectSoundBuffer* silentBuffer;

  // WASAPI.
  platform::IMMDeviceEnumerator* deviceEnumerator;
  RuRaz::D_CMMNotificationClient* notificationClient;
  platform::IMMDevice* device;
  platform::IAudioClient* audioClient;
  platform::IAudioClock* audioClock;
  platform::IAudioRenderClient* renderClient;
  platform::HANDLE refillEvent;
  platform::HANDLE playThread;
  std::atomic<int> wasapiRun;
  int64_t periodInUse;  // 100-ns units
  int64_t defaultPeriod;
  int64_t minimumPeriod;
  uint32_t bufferFrames;
  // Frames the shared-mode play thread keeps queued ahead of the device; a
  // turn that came late raises it by a period.
  std::atomic<uint32_t> sharedQueuedFrames;
  // Times the play thread has woken, for measuring its cost.
  std::atomic<uint64_t> playThreadTurns;
  platform::WAVEFORMATEX* mixFormat;  // the device's, until the start ends
  // Set by the notification client when the default playback device changed.
  std::atomic<int> deviceChanged;
  // Output frames mixed before the open client started: its clock counts from there.
  uint64_t clockBaseFrames;

  OutputWaveFormat outputWaveFormat;

  // The sound thread: 0 running, 1 stop requested, 2 ended.
  platform::HANDLE soundThread;
  platform::DWORD soundThreadId;
  std::atomic<int> soundThreadState;

  SoundPlatformListener platformListener;

  // ASIO: the drivers the registry lists and the one in use.
  int asioDriverCount;
  struct AsioDriverEntry {
    platform::CLSID classId;
    char16_t name[256];
  } asioDrivers[32];
  platform::IASIO* asioDriver;
  int32_t asioMinimumSize;
  int32_t asioMaximumSize;
  int32_t asioPreferredSize;
  int32_t asioGranularity;
  int32_t asioBufferSizeInUse;
  platform::ASIOBufferInfo asioBuffers[2];  // output channels 0 (left) and 1 (right)
  platform::ASIOCallbacks asioCallbacks;

  // XAudio2: 2.8 from its library, or 2.7 through COM with X3DAudio 1.7.
  platform::HMODULE xaudio2Module;
  platform::FARPROC xaudio2Create;
  platform::FARPROC createAudioVolumeMeter;
  platform::FARPROC createAudioReverb;
  platform::FARPROC x3dAudioInitialize;
  platform::FARPROC x3dAudioCalculate;
  platform::HMODULE x3dAudioModule;
  platform::IXAudio2* xaudio2;
  platform::IXAudio2_27* xaudio2v27;
  platform::IXAudio2MasteringVoice* masteringVoice;
  platform::IXAudio2MasteringVoice* masteringVoice27;
  platform::DWORD speakerChannelMask;
  int masteringChannels;
  platform::BYTE x3dAudioInstance[platform::X3DAUDIO_HANDLE_BYTESIZE];
  // The presets in the open version's layout, and whether they are ready.
  ReverbNativeParameters reverbPresets[ReverbPresetCount];
  int reverbReady;

  // DirectMusic mode: the objects its start made.
  platform::IDirectMusicLoader8* directMusicLoader;
  platform::IDirectMusicPerformance8* directMusicPerformance;

  // MIDI through the media control interface: one piece at a time.
  int mciPlaying;
  uint32_t mciDeviceId;
  // 1 makes the end of the piece start it again.
  int midiLoopRequest;
  // The temporary MIDI file the playing piece was written to (empty: none)
  // and whether that file still belongs to it.
  char16_t temporaryMidiPath[260];
  int temporaryMidiFile;

  // waveOut: two blocks over one allocation, refilled in turn.
  platform::HWAVEOUT waveOutDevice;
  platform::WAVEHDR waveOutHeaders[2];
  void* waveOutBlock;
  int waveOutFramesPerBuffer;
  // Set by the shut-down: returned blocks are then neither refilled nor written.
  std::atomic<int> waveOutStop;
};

// Process-wide, zero at load.
extern SoundOutputState gSoundOutputState;

// Opens one back end: 0, or -1 when an output is already open or no back
// end could be opened (DirectSound, the last resort, failed).
int StartSoundOutput();
// Starts the sound thread on a machine with more than one logical processor. 0.
int StartSoundOutputLate();
// Stops the sound thread and waits for it, pumping messages meanwhile. 0.
int StopSoundThread();
// Closes the open back end. 0.
int ShutdownSoundOutput();
// 1 while an output is open, else 0.
int IsSoundOutputStarted();
// The sound thread's body: the sound upkeep every 10 ms.
platform::DWORD SoundThreadMain(void* parameter);
// 1 when the message pump runs the sound upkeep itself: one logical
// processor, or no sound thread could be made.
int SoundUpkeepRunsInPump();

// The device's audio clock: its position and the position's frequency.
// -1 when the open back end has no clock.
int GetOutputClockWin(uint64_t* position, uint64_t* frequency);
