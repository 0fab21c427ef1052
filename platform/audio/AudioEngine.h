// The one sound device of the stand-in, over SDL: 32-bit float stereo asked
// at 44,100 Hz, at whatever rate the device gives. Its callback sums the open
// streams in order (the shared-mode audio client's ring first), converting
// those of another sample format or rate. The platform's sound interfaces
// (the audio endpoint, waveOut, the MIDI player) are streams of it.
#pragma once

#include <functional>

#include "platform/WinTypes.h"
#include "platform/audio/MMDevice.h"
#include "platform/audio/WaveFormat.h"

namespace platform {

constexpr DWORD kAudioEngineRequestedRate = 44100;

// A stream's frames: interleaved, integer samples in the top bits of their
// container (8-bit unsigned, wider ones signed, little-endian) or 32-bit float.
struct AudioEngineFormat {
  DWORD rate;
  WORD channels;
  WORD containerBits;
  bool isFloat;
};

// Where a stream's frames come from. Read on the device's thread: it must
// return quickly and never wait on the engine.
class AudioEngineSource {
 public:
  // Writes up to frames frames and returns how many; the rest of the period
  // is silent for this stream.
  virtual UINT32 ReadAudioFrames(BYTE* data, UINT32 frames) = 0;

 protected:
  ~AudioEngineSource() = default;
};

// SDL's audio, held by the device enumerator so that device events arrive.
// Several holders share one start.
void AcquireAudioSystem();
void ReleaseAudioSystem();

// The output device, opened by its first holder and closed after its last.
// false when no output device can be opened.
bool AcquireAudioDevice();
void ReleaseAudioDevice();
// The open device's rate and frames per period; 0 while it is closed.
DWORD AudioEngineRate();
UINT32 AudioEngineCallbackFrames();

// Adds a stream after the others, or ahead of them with first set. The id, or
// -1 while no device is open or for a format the engine cannot read. The
// caller holds the device until the stream is removed.
int AddAudioEngineStream(AudioEngineSource* source, const AudioEngineFormat& format, bool first);
// Returns once the device's thread no longer reads the stream.
void RemoveAudioEngineStream(int id);
int AudioEngineStreamCount();
// Periods the device has asked for since the process started, paused or not.
UINT64 AudioEngineCallbackCount();

// Frames of a stream's format as float stereo: one channel goes to both
// sides, more channels give their first two. 1.0 is full scale.
void ConvertAudioFramesToFloatStereo(const BYTE* data, const AudioEngineFormat& format, UINT32 frames,
                                     float* out);

// Endpoint notification clients, told when the default device changes
// (another output device appeared, or the open one went away).
void AddAudioEndpointClient(IMMNotificationClient* client, const void* owner);
// Once it returns, the client is not called again.
void RemoveAudioEndpointClient(IMMNotificationClient* client);
// Every client of the owner.
void RemoveAudioEndpointClientsOf(const void* owner);
// The endpoint's id, as the notifications and IMMDevice::GetId give it.
extern const WCHAR kAudioEndpointId[];

// Test switches, all off after ResetAudioEngineSwitches.
// Paused, the callback reads no stream: rings are never consumed, clocks stand.
// Once the call returns, no callback reads a stream until the pause ends.
void SetAudioEnginePaused(bool paused);
// Audio clocks fail to give their position.
void SetAudioEngineClockFailing(bool failing);
// No output device can be opened.
void SetAudioEngineNoDevice(bool noDevice);
// The next audio client Initialize is refused once as not aligned.
void SetAudioEngineUnalignedOnce();
// Exclusive-mode formats the device accepts; null accepts none.
void SetAudioEngineExclusiveFormats(std::function<bool(const WAVEFORMATEXTENSIBLE&)> accepts);
// Tells the clients that the default device of this flow and role changed.
void SimulateDefaultAudioDeviceChange(EDataFlow flow, ERole role);
void ResetAudioEngineSwitches();

// What the endpoint reads of the switches.
bool IsAudioEngineClockFailing();
// Takes the armed refusal: true once after SetAudioEngineUnalignedOnce.
bool TakeAudioEngineUnalignedRefusal();
bool AudioEngineAcceptsExclusive(const WAVEFORMATEXTENSIBLE& format);

}  // namespace platform
