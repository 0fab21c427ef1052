// The platform halves of the play buffers. With library mixing off the open
// back end here is DirectSound: each buffer is a DirectSound secondary buffer.
#include <algorithm>
#include <cstring>

#include "Sound/PlayBuffer.h"
#include "Sound/SoundOutput.h"

using platform::DWORD;

namespace {

constexpr DWORD kFullControls = platform::DSBCAPS_CTRLFREQUENCY | platform::DSBCAPS_CTRLPAN |
                                platform::DSBCAPS_CTRLVOLUME | platform::DSBCAPS_GLOBALFOCUS |
                                platform::DSBCAPS_GETCURRENTPOSITION2;
// What a device that refuses the full set is asked for next.
constexpr DWORD kReducedControls = platform::DSBCAPS_CTRLPAN | platform::DSBCAPS_CTRLVOLUME;

}  // namespace

int PlayBufferCreateWin(PlayBuffer* buffer, uint32_t byteSize, const platform::WAVEFORMATEX* format,
                        const PlayBuffer* source, int /*is3D*/) {
  platform::IDirectSound* directSound = gSoundOutputState.directSound;
  if (directSound == nullptr) return -1;
  // The device reads no extension: the buffer only knows the extension's size.
  platform::WAVEFORMATEX wave = source != nullptr ? source->format : *format;
  wave.cbSize = 0;
  const DWORD bytes = source != nullptr ? source->format.nBlockAlign * source->sampleCount : byteSize;
  const DWORD location =
      gSoundOutputState.directSoundSoftware != 0 ? platform::DSBCAPS_LOCSOFTWARE : platform::DSBCAPS_STATIC;
  platform::DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = kFullControls | location;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = &wave;
  buffer->directSoundBuffer = nullptr;
  if (platform::FAILED(directSound->CreateSoundBuffer(&desc, &buffer->directSoundBuffer, nullptr))) {
    desc.dwFlags = kReducedControls | location;
    if (platform::FAILED(directSound->CreateSoundBuffer(&desc, &buffer->directSoundBuffer, nullptr))) {
      buffer->directSoundBuffer = nullptr;
      return -1;
    }
  }
  return 0;
}

int PlayBufferCreate3DWin(PlayBuffer* buffer, const PlayBuffer* source, int /*is3D*/) {
  // A source's cone and radii are copied with its other 3D values.
  if (source != nullptr) return 0;
  buffer->cone3D[0] = 0.0f;
  buffer->cone3D[1] = 0.0f;
  buffer->cone3D[2] = 0.0f;
  buffer->cone3D[3] = 1.0f;
  buffer->radius3D = 14.0f;
  buffer->innerRadius3D = 2.0f;
  return 0;
}

int PlayBufferTerminateWin(PlayBuffer* buffer) {
  if (buffer->directSoundBuffer != nullptr) {
    buffer->directSoundBuffer->Release();
    buffer->directSoundBuffer = nullptr;
  }
  return 0;
}

int PlayBufferPlayWin(PlayBuffer* buffer, int loop) {
  if (buffer->directSoundBuffer == nullptr) return -1;
  const DWORD flags = loop != 0 ? platform::DSBPLAY_LOOPING : 0;
  return platform::FAILED(buffer->directSoundBuffer->Play(0, 0, flags)) ? -1 : 0;
}

int PlayBufferStopWin(PlayBuffer* buffer, int /*reverbOff*/) {
  if (buffer->directSoundBuffer == nullptr) return -1;
  return platform::FAILED(buffer->directSoundBuffer->Stop()) ? -1 : 0;
}

int PlayBufferIsPlayingWin(PlayBuffer* buffer) {
  if (buffer->directSoundBuffer == nullptr) return -1;
  DWORD status = 0;
  if (platform::FAILED(buffer->directSoundBuffer->GetStatus(&status))) return -1;
  return (status & platform::DSBSTATUS_PLAYING) != 0 ? 1 : 0;
}

int PlayBufferLockWin(PlayBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                      void** part2, uint32_t* bytes2) {
  if (buffer->directSoundBuffer == nullptr) return -1;
  return platform::FAILED(buffer->directSoundBuffer->Lock(offset, bytes, part1, bytes1, part2, bytes2, 0)) ? -1
                                                                                                           : 0;
}

int PlayBufferUnlockWin(PlayBuffer* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  if (buffer->directSoundBuffer == nullptr) return -1;
  return platform::FAILED(buffer->directSoundBuffer->Unlock(part1, bytes1, part2, bytes2)) ? -1 : 0;
}

int PlayBufferGetPositionWin(PlayBuffer* buffer, uint32_t* playPosition, uint32_t* writePosition) {
  if (buffer->directSoundBuffer == nullptr) return -1;
  DWORD play = 0;
  DWORD write = 0;
  buffer->directSoundBuffer->GetCurrentPosition(&play, &write);
  if (playPosition != nullptr) *playPosition = play;
  if (writePosition != nullptr) *writePosition = write;
  return 0;
}

int PlayBufferSetPositionWin(PlayBuffer* buffer, uint32_t bytes) {
  if (buffer->directSoundBuffer == nullptr) return -1;
  buffer->directSoundBuffer->SetCurrentPosition(bytes);
  return 0;
}

int PlayBufferGetFrequencyWin(PlayBuffer* buffer, int* frequency) {
  if (buffer->directSoundBuffer == nullptr) return -1;
  DWORD value = 0;
  if (platform::FAILED(buffer->directSoundBuffer->GetFrequency(&value))) return -1;
  *frequency = static_cast<int>(value);
  return 0;
}

int PlayBufferSetFrequencyWin(PlayBuffer* buffer, int frequency) {
  if (buffer->directSoundBuffer == nullptr) return -1;
  const DWORD value = frequency > 0 ? static_cast<DWORD>(frequency) : platform::DSBFREQUENCY_ORIGINAL;
  return platform::FAILED(buffer->directSoundBuffer->SetFrequency(value)) ? -1 : 0;
}

int PlayBufferRefreshVolumeWin(PlayBuffer* buffer) {
  platform::IDirectSoundBuffer* sound = buffer->directSoundBuffer;
  if (sound == nullptr) return -1;
  if (buffer->format.nChannels > 2) {
    sound->SetVolume(std::clamp(buffer->volume[0], -10000, 0));
    sound->SetPan(buffer->pan);
    return 0;
  }
  int left;
  int right;
  PlayBufferChannelLevels(buffer, &left, &right);
  const SoundVolumePan mapped = MapChannelLevelsToVolumePan(left, right, buffer->pan);
  sound->SetPan(mapped.pan);
  sound->SetVolume(mapped.volume);
  return 0;
}

int PlayBufferCycleWin(PlayBuffer* /*buffer*/) { return -1; }

int PlayBufferIsPresentWin(PlayBuffer* buffer) { return buffer->directSoundBuffer != nullptr ? 1 : 0; }

int GetReverbPresetWin(void* parameters, int preset) {
  const SoundOutputState& state = gSoundOutputState;
  if (state.reverbReady == 0 || preset < 0 || preset >= ReverbPresetCount) return -1;
  // One layout for both versions: the 2.8 late-field flag is left out.
  if (parameters != nullptr) std::memcpy(parameters, &state.reverbPresets[preset], ReverbNativeSizeV27);
  return 0;
}
