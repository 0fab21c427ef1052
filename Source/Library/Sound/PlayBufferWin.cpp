// The platform halves of the play buffers. With library mixing off the open
// back end is XAudio2, where a buffer is a source voice (PlayBufferXAudio2),
// or DirectSound, where it is a DirectSound secondary buffer.
#include <algorithm>
#include <cstring>

#include "Sound/PlayBuffer.h"
#include "Sound/PlayBufferXAudio2.h"
#include "Sound/SoundOutput.h"
#include "Sound/XAudio2Voice.h"

using platform::DWORD;

namespace {

// The control set asked for first: frequency, pan and volume control, global focus, and the more
// exact current-position report. If CreateSoundBuffer refuses it, PlayBufferCreateWin asks again
// with kReducedControls, and a buffer from that second try has no frequency control.
constexpr DWORD kFullControls = platform::DSBCAPS_CTRLFREQUENCY | platform::DSBCAPS_CTRLPAN |
                                platform::DSBCAPS_CTRLVOLUME | platform::DSBCAPS_GLOBALFOCUS |
                                platform::DSBCAPS_GETCURRENTPOSITION2;
// What a device that refuses the full set is asked for next.
constexpr DWORD kReducedControls = platform::DSBCAPS_CTRLPAN | platform::DSBCAPS_CTRLVOLUME;

// Chooses the path for most operations below: a buffer with a source voice goes to the XAudio2
// half, and only one without a voice touches directSoundBuffer.
bool HasVoice(const PlayBuffer* buffer) { return buffer->sourceVoice != nullptr; }

void SetVector(platform::X3DAUDIO_VECTOR* to, float x, float y, float z) { *to = platform::X3DAUDIO_VECTOR{x, y, z}; }

// The emitter curves, never changed: X3DAudio only reads them through the
// emitter, whose record type wants them writable.
platform::X3DAUDIO_DISTANCE_CURVE_POINT volumeCurvePoints[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
// Each point is a (normalised distance, factor) pair, with distance divided by the emitter's
// CurveDistanceScaler. Volume falls linearly from 1 to 0 across the scaled distance: with the
// default scaler of 14, a listener 7 units away gets 0.5. The LFE level reaches 0 already at a
// quarter of it, 3.5 units.
platform::X3DAUDIO_DISTANCE_CURVE_POINT lfeCurvePoints[] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
// Reverb starts at half level at the emitter, rises to full at 0.75 of the scaled distance, then
// falls to 0 at 1.
platform::X3DAUDIO_DISTANCE_CURVE_POINT reverbCurvePoints[] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
// The point counts must match the array lengths above, because X3DAudio reads exactly that many
// points through the pointer.
platform::X3DAUDIO_DISTANCE_CURVE volumeCurve = {volumeCurvePoints, 2};
platform::X3DAUDIO_DISTANCE_CURVE lfeCurve = {lfeCurvePoints, 3};
platform::X3DAUDIO_DISTANCE_CURVE reverbCurve = {reverbCurvePoints, 3};

}  // namespace

// With XAudio2 open the whole job goes to its half. Otherwise a DirectSound device is required,
// and without one the result is -1. With a source, the format and size come from that source and
// format and byteSize are not used: 22050 samples at block align 4 give 88200 bytes.
int PlayBufferCreateWin(PlayBuffer* buffer, uint32_t byteSize, const platform::WAVEFORMATEX* format,
                        const PlayBuffer* source, int is3D) {
  // Either XAudio2 version being open wins, so the DirectSound code below runs only when neither
  // is.
  if (XAudio2OutputOpen() != 0) return PlayBufferCreateXAudio2(buffer, byteSize, format, source, is3D);
  platform::IDirectSound* directSound = gSoundOutputState.directSound;
  if (directSound == nullptr) return -1;
  // The device reads no extension: the buffer only knows the extension's size.
  platform::WAVEFORMATEX wave = source != nullptr ? source->format : *format;
  wave.cbSize = 0;
  const DWORD bytes = source != nullptr ? source->format.nBlockAlign * source->sampleCount : byteSize;
  // Software mixing when the output state asks for it. Otherwise a static buffer, which keeps the
  // same place on both tries.
  const DWORD location =
      gSoundOutputState.directSoundSoftware != 0 ? platform::DSBCAPS_LOCSOFTWARE : platform::DSBCAPS_STATIC;
  platform::DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = kFullControls | location;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = &wave;
  buffer->directSoundBuffer = nullptr;
  if (platform::FAILED(directSound->CreateSoundBuffer(&desc, &buffer->directSoundBuffer, nullptr))) {
    // The second try keeps the location and drops frequency, focus and position-report flags.
    desc.dwFlags = kReducedControls | location;
    if (platform::FAILED(directSound->CreateSoundBuffer(&desc, &buffer->directSoundBuffer, nullptr))) {
      // A null handle is how the rest of this file tells that no DirectSound half exists:
      // PlayBufferIsPresentWin then gives 0, and the other calls give -1.
      buffer->directSoundBuffer = nullptr;
      return -1;
    }
  }
  return 0;
}

// Always returns 0. Either takes the 3D values of a 3D source, or builds a default emitter facing
// +z with curves scaled to 14 units. is3D is not read.
int PlayBufferCreate3DWin(PlayBuffer* buffer, const PlayBuffer* source, int /*is3D*/) {
  platform::X3DAUDIO_EMITTER& emitter = buffer->emitter;
  // A source's cone and radii are copied with its other 3D values; a source
  // that is not 3D has no emitter to copy.
  if (source != nullptr && source->is3D != 0) {
    emitter = source->emitter;
    buffer->emitterCone = source->emitterCone;
    std::copy(std::begin(source->channelAzimuths), std::end(source->channelAzimuths), buffer->channelAzimuths);
    // The copied emitter still points at the source's cone and azimuths. Aiming it at this
    // buffer's own copies keeps it valid after the source is gone.
    emitter.pCone = &buffer->emitterCone;
    emitter.pChannelAzimuths = buffer->channelAzimuths;
    return 0;
  }
  // In field order: both angles 0, inner volume 0 and outer volume 1, then the low-pass pair 0 and
  // 1 and the reverb pair 0 and 1.
  buffer->emitterCone = platform::X3DAUDIO_CONE{0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
  // cone3D keeps the angles and volumes in that order, here 0, 0, 0 and 1.
  buffer->cone3D[0] = buffer->emitterCone.InnerAngle;
  buffer->cone3D[1] = buffer->emitterCone.OuterAngle;
  buffer->cone3D[2] = buffer->emitterCone.InnerVolume;
  buffer->cone3D[3] = buffer->emitterCone.OuterVolume;
  // Zeroing the record first leaves Position, Velocity and every field not set below at zero.
  emitter = platform::X3DAUDIO_EMITTER{};
  emitter.pCone = &buffer->emitterCone;
  // X3DAudio expects front and top to be unit length and at right angles to each other, as +z and
  // +y are here.
  SetVector(&emitter.OrientFront, 0, 0, 1);
  SetVector(&emitter.OrientTop, 0, 1, 0);
  emitter.InnerRadius = 2.0f;
  emitter.InnerRadiusAngle = platform::X3DAUDIO_PI / 4.0f;
  // All azimuths at 0 place every channel at the same angle, ChannelRadius 0.1 from the emitter's
  // centre.
  emitter.ChannelCount = buffer->format.nChannels;
  emitter.ChannelRadius = 0.1f;
  std::fill(std::begin(buffer->channelAzimuths), std::end(buffer->channelAzimuths), 0.0f);
  emitter.pChannelAzimuths = buffer->channelAzimuths;
  emitter.pVolumeCurve = &volumeCurve;
  emitter.pLFECurve = &lfeCurve;
  emitter.pReverbCurve = &reverbCurve;
  // radius3D and innerRadius3D record the same 14 and 2 that the emitter was given.
  emitter.CurveDistanceScaler = 14.0f;
  emitter.DopplerScaler = 1.0f;
  buffer->radius3D = 14.0f;
  buffer->innerRadius3D = 2.0f;
  return 0;
}

// The XAudio2 half is released without a check because it nulls what it frees. A second call
// therefore finds nothing left in either half and still returns 0.
int PlayBufferTerminateWin(PlayBuffer* buffer) {
  PlayBufferTerminateXAudio2(buffer);
  if (buffer->directSoundBuffer != nullptr) {
    buffer->directSoundBuffer->Release();
    buffer->directSoundBuffer = nullptr;
  }
  return 0;
}

// A nonzero loop plays on from the end back to the start until stopped. Otherwise the buffer plays
// once.
int PlayBufferPlayWin(PlayBuffer* buffer, int loop) {
  if (HasVoice(buffer)) return PlayBufferPlayXAudio2(buffer, loop);
  if (buffer->directSoundBuffer == nullptr) return -1;
  const DWORD flags = loop != 0 ? platform::DSBPLAY_LOOPING : 0;
  return platform::FAILED(buffer->directSoundBuffer->Play(0, 0, flags)) ? -1 : 0;
}

int PlayBufferStopWin(PlayBuffer* buffer, int reverbOff) {
  if (HasVoice(buffer)) return PlayBufferStopXAudio2(buffer, reverbOff);
  if (buffer->directSoundBuffer == nullptr) return -1;
  return platform::FAILED(buffer->directSoundBuffer->Stop()) ? -1 : 0;
}

// 1 playing, 0 not, -1 with neither half or a failed status read. On the voice path the answer is
// the playing flag, which the XAudio2 Play sets and Stop clears.
int PlayBufferIsPlayingWin(PlayBuffer* buffer) {
  if (HasVoice(buffer)) return buffer->playing != 0 ? 1 : 0;
  if (buffer->directSoundBuffer == nullptr) return -1;
  DWORD status = 0;
  if (platform::FAILED(buffer->directSoundBuffer->GetStatus(&status))) return -1;
  return (status & platform::DSBSTATUS_PLAYING) != 0 ? 1 : 0;
}

// DirectSound can split a range that runs past the buffer's end into two parts, with part2
// starting at offset 0. The voice path fills the same outputs from the sample block through
// PlayBufferLockSamples.
int PlayBufferLockWin(PlayBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                      void** part2, uint32_t* bytes2) {
  if (HasVoice(buffer)) return PlayBufferLockSamples(buffer, offset, bytes, part1, bytes1, part2, bytes2);
  if (buffer->directSoundBuffer == nullptr) return -1;
  return platform::FAILED(buffer->directSoundBuffer->Lock(offset, bytes, part1, bytes1, part2, bytes2, 0)) ? -1
                                                                                                           : 0;
}

// On the voice path the written ranges go to MirrorUnlockedToStereo instead of an Unlock call.
int PlayBufferUnlockWin(PlayBuffer* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  if (HasVoice(buffer)) return MirrorUnlockedToStereo(buffer, part1, bytes1, part2, bytes2);
  if (buffer->directSoundBuffer == nullptr) return -1;
  return platform::FAILED(buffer->directSoundBuffer->Unlock(part1, bytes1, part2, bytes2)) ? -1 : 0;
}

int PlayBufferGetPositionWin(PlayBuffer* buffer, uint32_t* playPosition, uint32_t* writePosition) {
  // Both positions are the same byte count here: 1000 finished frames at block align 4 report
  // 4000.
  if (HasVoice(buffer)) {
    // What the voice has finished, in chunk steps.
    const uint32_t reported = buffer->reportedPosition * buffer->format.nBlockAlign;
    if (playPosition != nullptr) *playPosition = reported;
    if (writePosition != nullptr) *writePosition = reported;
    return 0;
  }
  if (buffer->directSoundBuffer == nullptr) return -1;
  DWORD play = 0;
  DWORD write = 0;
  buffer->directSoundBuffer->GetCurrentPosition(&play, &write);
  if (playPosition != nullptr) *playPosition = play;
  if (writePosition != nullptr) *writePosition = write;
  return 0;
}

int PlayBufferSetPositionWin(PlayBuffer* buffer, uint32_t bytes) {
  if (HasVoice(buffer)) return PlayBufferSetPositionXAudio2(buffer, bytes);
  if (buffer->directSoundBuffer == nullptr) return -1;
  buffer->directSoundBuffer->SetCurrentPosition(bytes);
  return 0;
}

int PlayBufferGetFrequencyWin(PlayBuffer* buffer, int* frequency) {
  // Without a stored frequency this reports the format's rate, for example 22050 for a 22050 Hz
  // format. frequency must point at writable storage.
  if (HasVoice(buffer)) {
    *frequency = buffer->frequency > 0 ? buffer->frequency : static_cast<int>(buffer->format.nSamplesPerSec);
    return 0;
  }
  if (buffer->directSoundBuffer == nullptr) return -1;
  DWORD value = 0;
  if (platform::FAILED(buffer->directSoundBuffer->GetFrequency(&value))) return -1;
  *frequency = static_cast<int>(value);
  return 0;
}

int PlayBufferSetFrequencyWin(PlayBuffer* buffer, int frequency) {
  if (HasVoice(buffer)) return PlayBufferSetFrequencyXAudio2(buffer, frequency);
  if (buffer->directSoundBuffer == nullptr) return -1;
  // Zero or a negative value asks DirectSound for the buffer's own format rate.
  const DWORD value = frequency > 0 ? static_cast<DWORD>(frequency) : platform::DSBFREQUENCY_ORIGINAL;
  return platform::FAILED(buffer->directSoundBuffer->SetFrequency(value)) ? -1 : 0;
}

// DirectSound takes one volume and one pan, both in hundredths of a decibel.
int PlayBufferRefreshVolumeWin(PlayBuffer* buffer) {
  if (HasVoice(buffer)) return PlayBufferRefreshVolumeXAudio2(buffer);
  platform::IDirectSoundBuffer* sound = buffer->directSoundBuffer;
  if (sound == nullptr) return -1;
  // With more than two channels only volume[0] and pan are used. Volume is clamped to the
  // -10000..0 range, so -12000 becomes -10000.
  if (buffer->format.nChannels > 2) {
    sound->SetVolume(std::clamp(buffer->volume[0], -10000, 0));
    sound->SetPan(buffer->pan);
    return 0;
  }
  int left;
  int right;
  // With one or two channels, the per-channel levels are folded with the pan into a single volume
  // and pan pair.
  PlayBufferChannelLevels(buffer, &left, &right);
  const SoundVolumePan mapped = MapChannelLevelsToVolumePan(left, right, buffer->pan);
  sound->SetPan(mapped.pan);
  sound->SetVolume(mapped.volume);
  return 0;
}

// Only the emitter record changes here. The voice's mix follows when PlayBufferRefresh3DWin next
// runs X3DAudio on that record.
int PlayBufferSet3DPositionWin(PlayBuffer* buffer, const float position[3]) {
  SetVector(&buffer->emitter.Position, position[0], position[1], position[2]);
  return 0;
}

int PlayBufferSet3DVelocityWin(PlayBuffer* buffer, const float velocity[3]) {
  SetVector(&buffer->emitter.Velocity, velocity[0], velocity[1], velocity[2]);
  return 0;
}

// The radius becomes the curve scaler: radius 28 moves the half-volume point of the linear volume
// curve from 7 to 14 units.
int PlayBufferSet3DRadiusWin(PlayBuffer* buffer, float radius) {
  buffer->emitter.CurveDistanceScaler = radius;
  return 0;
}

// 3D mixing happens only on the voice path, so a DirectSound buffer gives -1.
int PlayBufferRefresh3DWin(PlayBuffer* buffer) {
  if (!HasVoice(buffer)) return -1;
  return PlayBufferRefresh3DXAudio2(buffer);
}

// -1 without a voice, which tells the caller that no reverb tail is running.
int PlayBufferCycleWin(PlayBuffer* buffer) {
  if (!HasVoice(buffer)) return -1;
  return PlayBufferCycleXAudio2(buffer);
}

// 1 when either half exists, 0 when neither does.
int PlayBufferIsPresentWin(PlayBuffer* buffer) {
  return buffer->directSoundBuffer != nullptr || HasVoice(buffer) ? 1 : 0;
}

int GetReverbPresetWin(void* parameters, int preset) {
  const SoundOutputState& state = gSoundOutputState;
  // -1 until the reverb presets are ready, or for a preset outside 0..ReverbPresetCount-1. A null
  // parameters pointer only checks the preset. Otherwise the caller's memory must hold
  // ReverbNativeSizeV27 bytes.
  if (state.reverbReady == 0 || preset < 0 || preset >= ReverbPresetCount) return -1;
  // One layout for both versions: the 2.8 late-field flag is left out.
  if (parameters != nullptr) std::memcpy(parameters, &state.reverbPresets[preset], ReverbNativeSizeV27);
  return 0;
}
