/*
 * Builds and drives the XAudio2 side of a play buffer: a source voice reading the buffer's
 * SampleBlock and, for a 3D buffer, a submix voice carrying a reverb effect. Creation checks the
 * format, makes the effect and submix before the source voice so the source can send to them, and
 * undoes any partial step through ReleaseVoices. gSoundOutputState supplies the 2.8 or 2.7
 * interfaces, the mastering voice, the reverb presets and the X3DAudio entry point. After
 * creation, Play, Stop and Cycle step reverbOffState through 1 (played), 2 (tail being timed) and
 * 0 (tail over), and Refresh3D recomputes matrix, filters and Doppler.
 */
#include "Sound/PlayBufferXAudio2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Sound/SoundOutput.h"
#include "Sound/SoundSystem.h"
#include "Sound/XAudio2Voice.h"
#include "Windows/ComCreate.h"
#include "Windows/System.h"

using namespace platform;

namespace {

// A source voice may play up to twice its format's rate.
constexpr float kMaxFrequencyRatio = 2.0f;
// How long a stopped 3D buffer keeps its reverb tail.
constexpr int64_t kReverbTailMs = 3000;
// The millisecond clock runs modulo 2^31.
constexpr int64_t kClockWrap = 0x7FFFFFFF;
// The most channels the record has volumes for.
constexpr uint32_t kMaxChannels = 8;

// 2.8 whenever its interface exists, even if a 2.7 interface is also held.
bool Version28() { return gSoundOutputState.xaudio2 != nullptr; }

// The 2.8 mastering voice is preferred, then the 2.7 one; null if neither exists.
IXAudio2MasteringVoice* MasteringVoice() {
  const SoundOutputState& state = gSoundOutputState;
  return state.masteringVoice != nullptr ? state.masteringVoice : state.masteringVoice27;
}

// Flags 0, the frequency ratio capped at kMaxFrequencyRatio, and no effect chain on the source
// voice itself: reverb lives on the submix.
HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, IXAudio2VoiceCallback* callback,
                          const XAUDIO2_VOICE_SENDS* sends) {
  const SoundOutputState& state = gSoundOutputState;
  if (state.xaudio2 != nullptr) {
    return state.xaudio2->CreateSourceVoice(voice, format, 0, kMaxFrequencyRatio, callback, sends, nullptr);
  }
  return state.xaudio2v27->CreateSourceVoice(voice, format, 0, kMaxFrequencyRatio, callback, sends, nullptr);
}

// The submix takes the effect chain and runs at XAudio2OutputRate with the channel count it is
// given.
HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, const XAUDIO2_EFFECT_CHAIN* chain) {
  const SoundOutputState& state = gSoundOutputState;
  const UINT32 rate = XAudio2OutputRate();
  if (state.xaudio2 != nullptr) return state.xaudio2->CreateSubmixVoice(voice, channels, rate, 0, 0, nullptr, chain);
  return state.xaudio2v27->CreateSubmixVoice(voice, channels, rate, 0, 0, nullptr, chain);
}

// 2.8 makes the effect through its library, 2.7 through COM.
HRESULT CreateReverbEffect(IUnknown** effect) {
  *effect = nullptr;
  if (Version28()) {
    const FARPROC create = gSoundOutputState.createAudioReverb;
    // Without the library's create function, 2.8 creation fails with E_FAIL, and so does every 3D
    // buffer.
    if (create == nullptr) return E_FAIL;
    return reinterpret_cast<CreateAudioReverbFunction>(create)(effect);
  }
  void* object = nullptr;
  // On failure the effect stays null and the failure code is passed back unchanged.
  const HRESULT result =
      CoCreateInstanceOnMainThread(CLSID_AudioReverb_27, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object, 0);
  *effect = FAILED(result) ? nullptr : static_cast<IUnknown*>(object);
  return result;
}

// Ends what the buffer's XAudio2 side holds. The effect goes after the
// submix voice that used it, and the callback after the voice that called it.
void ReleaseVoices(PlayBuffer* buffer) {
  // Each pointer is nulled after it is freed, so the function can run on a half-built buffer and
  // run again with no effect. FailCreation relies on that.
  if (buffer->sourceVoice != nullptr) buffer->sourceVoice->DestroyVoice();
  buffer->sourceVoice = nullptr;
  if (buffer->submixVoice != nullptr) buffer->submixVoice->DestroyVoice();
  buffer->submixVoice = nullptr;
  if (buffer->reverbEffect != nullptr) buffer->reverbEffect->Release();
  buffer->reverbEffect = nullptr;
  delete buffer->voiceCallback;
  buffer->voiceCallback = nullptr;
}

// Every failed step of PlayBufferCreateXAudio2 returns through here with -1 after undoing what had
// been made.
int FailCreation(PlayBuffer* buffer) {
  ReleaseVoices(buffer);
  return -1;
}

// The samples the voice reads. A mono buffer played as stereo needs the
// stereo work area; a source made for 3D has none, so such a buffer gets a
// block of its own with the source's samples mirrored into it.
SampleBlock* TakeSampleBlock(PlayBuffer* buffer, const PlayBuffer* source, uint32_t bytes, bool withWorkArea) {
  // Three cases. Without a source, a new block is made, with a work area if asked. If no work area
  // is needed, or the source's block already has one, that block is shared and retained. Otherwise
  // the samples are copied into a block of this buffer's own.
  if (source == nullptr) return AllocSampleBlock(bytes, withWorkArea ? 1 : 0);
  SampleBlock* shared = source->block;
  if (shared == nullptr) return nullptr;
  if (!withWorkArea || shared->workArea != nullptr) {
    RetainSampleBlock(shared);
    return shared;
  }
  SampleBlock* own = AllocSampleBlock(shared->size, 1);
  if (own == nullptr) return nullptr;
  std::memcpy(own->data, shared->data, shared->size);
  // block and format are set on this buffer before the mirror call, which is handed this buffer.
  buffer->block = own;
  buffer->format = source->format;
  MirrorUnlockedToStereo(buffer, own->data, own->size, nullptr, 0);
  return own;
}

// Voice rate over format rate: 44100 on a 22050 Hz format gives 2.0. Zero or negative input, or a
// zero format rate, gives 1, the format's own rate.
float FrequencyRatio(const PlayBuffer* buffer, int frequency) {
  if (frequency <= 0 || buffer->format.nSamplesPerSec == 0) return 1.0f;
  return static_cast<float>(frequency) / static_cast<float>(buffer->format.nSamplesPerSec);
}

X3DAUDIO_VECTOR Vector(const float* from) { return X3DAUDIO_VECTOR{from[0], from[1], from[2]}; }

// The cutoff X3DAudio's low-pass coefficient stands for.
XAUDIO2_FILTER_PARAMETERS LowPass(float coefficient) {
  // The coefficient times π/6 through 2·sin gives the XAudio2 frequency value: coefficient 1 gives
  // 2·sin(π/6) = 1.0, fully open, and 0 gives 0. OneOverQ is fixed at 1.
  return XAUDIO2_FILTER_PARAMETERS{LowPassFilter, 2.0f * std::sin(X3DAUDIO_PI / 6.0f * coefficient), 1.0f};
}

}  // namespace

int XAudio2OutputOpen() {
  const SoundOutputState& state = gSoundOutputState;
  return state.xaudio2 != nullptr || state.xaudio2v27 != nullptr ? 1 : 0;
}

uint32_t XAudio2OutputRate() {
  // 44100 when the sound system has no positive rate.
  return gSoundSystem.outputRate > 0 ? static_cast<uint32_t>(gSoundSystem.outputRate) : 44100;
}

int PlayBufferCreateXAudio2(PlayBuffer* buffer, uint32_t byteSize, const WAVEFORMATEX* format,
                            const PlayBuffer* source, int is3D) {
  SoundOutputState& state = gSoundOutputState;
  WAVEFORMATEX wave = source != nullptr ? source->format : *format;
  // With a source, the size is its frame count times block align, and byteSize is not used.
  const uint32_t bytes = source != nullptr ? source->format.nBlockAlign * source->sampleCount : byteSize;
  // The callback steps through the samples by bits and channels: a block
  // align that says otherwise would run it past them.
  const uint32_t bits = wave.wBitsPerSample;
  // Block align must equal channels × bytes per sample: 16-bit stereo needs 4 and 24-bit mono
  // needs 3. 12-bit samples, zero channels or nine channels are refused.
  if (bits == 0 || bits % 8 != 0 || wave.nChannels == 0 || wave.nChannels > kMaxChannels ||
      wave.nBlockAlign != wave.nChannels * bits / 8) {
    return -1;
  }
  // The voice reads no extension.
  wave.cbSize = 0;
  // Cleared first so that FailCreation frees only what this call makes.
  buffer->voiceCallback = nullptr;
  buffer->sourceVoice = nullptr;
  buffer->submixVoice = nullptr;
  buffer->reverbEffect = nullptr;

  if (is3D != 0) {
    // The chain below points at this effect, so it must exist before the submix. A success code
    // with a null effect also counts as failure.
    if (FAILED(CreateReverbEffect(&buffer->reverbEffect)) || buffer->reverbEffect == nullptr) {
      return FailCreation(buffer);
    }
    XAUDIO2_EFFECT_DESCRIPTOR effect{buffer->reverbEffect, TRUE, wave.nChannels};
    XAUDIO2_EFFECT_CHAIN chain{1, &effect};
    if (FAILED(CreateSubmixVoice(&buffer->submixVoice, wave.nChannels, &chain)) || buffer->submixVoice == nullptr) {
      buffer->submixVoice = nullptr;
      return FailCreation(buffer);
    }
    // Preset 0 is loaded, then the effect is switched off until PlayBufferPlayXAudio2 turns it on.
    buffer->reverbParameters = state.reverbPresets[0];
    buffer->submixVoice->SetEffectParameters(0, &buffer->reverbParameters,
                                             Version28() ? ReverbNativeSizeV28 : ReverbNativeSizeV27,
                                             XAUDIO2_COMMIT_NOW);
    buffer->submixVoice->DisableEffect(0, XAUDIO2_COMMIT_NOW);
  }

  // Only a mono buffer without 3D plays as stereo. A 3D buffer stays mono so X3DAudio spreads it.
  // For 16-bit at 22050 Hz the voice gets block align 4 and 88200 bytes a second.
  const bool stereoFromMono = is3D == 0 && wave.nChannels == 1;
  if (stereoFromMono) {
    wave.nChannels = 2;
    wave.nBlockAlign = static_cast<WORD>(bits * 2 / 8);
    wave.nAvgBytesPerSec = wave.nBlockAlign * wave.nSamplesPerSec;
  }
  // The voice's channel count can differ from format.nChannels: a mono buffer played as stereo has
  // 1 and 2.
  buffer->voiceChannelCount = wave.nChannels;
  // bytes is still the unconverted size. The work-area flag is what asks for room for the stereo
  // copy.
  buffer->block = TakeSampleBlock(buffer, source, bytes, stereoFromMono);
  if (buffer->block == nullptr) return FailCreation(buffer);

  // The nothrow form gives null instead of throwing when memory runs out.
  buffer->voiceCallback = new (std::nothrow) RuRaz::SOUNDBUFFER_CALLBACK(buffer);
  if (buffer->voiceCallback == nullptr) return FailCreation(buffer);
  // Send 0 goes to the mastering voice and send 1 to the submix. A 2D buffer uses only the first
  // send.
  XAUDIO2_SEND_DESCRIPTOR sendsTo[2] = {{0, MasteringVoice()}, {XAUDIO2_SEND_USEFILTER, buffer->submixVoice}};
  XAUDIO2_VOICE_SENDS sends{1, sendsTo};
  // Both 3D sends take a filter, so that PlayBufferRefresh3DXAudio2 can set a separate low-pass on
  // each.
  if (is3D != 0) {
    sendsTo[0].Flags = XAUDIO2_SEND_USEFILTER;
    sends.SendCount = 2;
  }
  if (FAILED(CreateSourceVoice(&buffer->sourceVoice, &wave, buffer->voiceCallback, &sends)) ||
      buffer->sourceVoice == nullptr) {
    buffer->sourceVoice = nullptr;
    return FailCreation(buffer);
  }

  // A duplicate sounds as its source does from the start.
  if (source != nullptr) {
    buffer->format = source->format;
    std::copy(std::begin(source->volume), std::end(source->volume), buffer->volume);
    buffer->pan = source->pan;
    PlayBufferRefreshVolumeXAudio2(buffer);
    // The source's stored frequency is measured against the source's format rate.
    buffer->sourceVoice->SetFrequencyRatio(FrequencyRatio(source, source->frequency), XAUDIO2_COMMIT_NOW);
  }
  return 0;
}

void PlayBufferTerminateXAudio2(PlayBuffer* buffer) { ReleaseVoices(buffer); }

// Starts the voice and turns the reverb on. reverbOffState returns to 1 so a later stop begins a
// new tail.
int PlayBufferPlayXAudio2(PlayBuffer* buffer, int loop) {
  buffer->loop = loop;
  buffer->playing = 1;
  buffer->sourceVoice->Start(0, XAUDIO2_COMMIT_NOW);
  if (buffer->submixVoice != nullptr) buffer->submixVoice->EnableEffect(0, XAUDIO2_COMMIT_NOW);
  buffer->reverbOffState = 1;
  buffer->reverbOffTime = 0;
  return 0;
}

// A nonzero reverbOff cuts the reverb at once. Otherwise it stays on, and PlayBufferCycleXAudio2
// turns it off after the tail.
int PlayBufferStopXAudio2(PlayBuffer* buffer, int reverbOff) {
  buffer->sourceVoice->Stop(0, XAUDIO2_COMMIT_NOW);
  if (buffer->submixVoice != nullptr && reverbOff != 0) buffer->submixVoice->DisableEffect(0, XAUDIO2_COMMIT_NOW);
  buffer->playing = 0;
  return 0;
}

// Bytes become whole frames, and a partial frame is dropped: 4002 bytes at block align 4 give
// frame 1000.
int PlayBufferSetPositionXAudio2(PlayBuffer* buffer, uint32_t bytes) {
  const uint32_t frame = bytes / buffer->format.nBlockAlign;
  buffer->position = frame;
  buffer->reportedPosition = frame;
  // What is queued goes; the callback submits from the new position.
  buffer->sourceVoice->FlushSourceBuffers();
  return 0;
}

int PlayBufferSetFrequencyXAudio2(PlayBuffer* buffer, int frequency) {
  buffer->sourceVoice->SetFrequencyRatio(FrequencyRatio(buffer, frequency), XAUDIO2_COMMIT_NOW);
  return 0;
}

// Volumes are hundredths of a decibel turned into linear gains as 10^(v/2000): 0 gives 1.0 and
// -600 about 0.50.
int PlayBufferRefreshVolumeXAudio2(PlayBuffer* buffer) {
  const uint32_t channels = std::min<uint32_t>(buffer->format.nChannels, kMaxChannels);
  float gains[kMaxChannels];
  for (uint32_t i = 0; i < kMaxChannels; ++i) gains[i] = static_cast<float>(std::pow(10.0, buffer->volume[i] / 2000.0));
  // A mono buffer plays on a stereo voice, so its one gain is copied to the right channel before
  // panning.
  if (channels <= 2) {
    if (channels == 1) gains[1] = gains[0];
    const int pan = buffer->pan;
    // Negative pan lowers the right side and positive pan the left, on the same scale: pan -2000
    // multiplies the right gain by 0.1.
    if (pan < 0) gains[1] *= static_cast<float>(std::pow(10.0, pan / 2000.0));
    if (pan > 0) gains[0] *= static_cast<float>(std::pow(10.0, -pan / 2000.0));
  }
  // voiceChannelCount tells XAudio2 how many of the eight gains to read.
  buffer->sourceVoice->SetChannelVolumes(buffer->voiceChannelCount, gains, XAUDIO2_COMMIT_NOW);
  return 0;
}

// Returns 0 and changes nothing when X3DAudio or the mastering voice is missing, or when the
// channel counts are out of range. The product must fit the 256-entry matrix, so 8 source channels
// allow up to 32 speakers.
int PlayBufferRefresh3DXAudio2(PlayBuffer* buffer) {
  const SoundOutputState& state = gSoundOutputState;
  const FARPROC calculate = state.x3dAudioCalculate;
  IXAudio2MasteringVoice* mastering = MasteringVoice();
  const uint32_t sourceChannels = buffer->format.nChannels;
  const uint32_t destinationChannels = static_cast<uint32_t>(state.masteringChannels);
  float matrix[256] = {};
  if (calculate == nullptr || mastering == nullptr || sourceChannels == 0 || sourceChannels > kMaxChannels ||
      destinationChannels == 0 || sourceChannels * destinationChannels > std::size(matrix)) {
    return 0;
  }
  const SoundPlatformListener& platformListener = state.platformListener;
  const SoundListenerCone& cone = platformListener.cone;
  X3DAUDIO_CONE listenerCone{cone.innerAngle,   cone.outerAngle,   cone.innerVolume, cone.outerVolume,
                             cone.innerLowPass, cone.outerLowPass, cone.innerReverb, cone.outerReverb};
  const X3DAUDIO_LISTENER listener{Vector(platformListener.front), Vector(platformListener.top),
                                   Vector(platformListener.position), Vector(platformListener.velocity),
                                   &listenerCone};
  // The record may have moved since it was set up.
  buffer->emitter.pCone = &buffer->emitterCone;
  // The cone and azimuth pointers are aimed again at this record's own fields before every
  // calculation.
  buffer->emitter.pChannelAzimuths = buffer->channelAzimuths;
  UINT32 flags = X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_LPF_DIRECT | X3DAUDIO_CALCULATE_LPF_REVERB |
                 X3DAUDIO_CALCULATE_REVERB | X3DAUDIO_CALCULATE_DOPPLER;
  // Low-frequency content is sent to the LFE channel only when the speaker mask has one.
  if ((state.speakerChannelMask & SPEAKER_LOW_FREQUENCY) != 0) flags |= X3DAUDIO_CALCULATE_REDIRECT_TO_LFE;
  X3DAUDIO_DSP_SETTINGS settings{};
  settings.pMatrixCoefficients = matrix;
  settings.SrcChannelCount = sourceChannels;
  settings.DstChannelCount = destinationChannels;
  reinterpret_cast<X3DAudioCalculateFunction>(calculate)(state.x3dAudioInstance, &listener, &buffer->emitter, flags,
                                                         &settings);

  IXAudio2SourceVoice* voice = buffer->sourceVoice;
  // The Doppler factor replaces whatever ratio PlayBufferSetFrequencyXAudio2 last set, on every
  // refresh.
  voice->SetFrequencyRatio(settings.DopplerFactor, XAUDIO2_COMMIT_NOW);
  voice->SetOutputMatrix(mastering, sourceChannels, destinationChannels, matrix, XAUDIO2_COMMIT_NOW);
  IXAudio2SubmixVoice* submix = buffer->submixVoice;
  if (submix != nullptr) {
    float reverbLevels[kMaxChannels * kMaxChannels];
    // Every entry of the source-by-source reverb matrix gets the same level: 4 entries for stereo.
    std::fill_n(reverbLevels, sourceChannels * sourceChannels, settings.ReverbLevel);
    voice->SetOutputMatrix(submix, sourceChannels, sourceChannels, reverbLevels, XAUDIO2_COMMIT_NOW);
  }
  // These filter calls rely on the XAUDIO2_SEND_USEFILTER flags set on both sends at creation.
  const XAUDIO2_FILTER_PARAMETERS direct = LowPass(settings.LPFDirectCoefficient);
  voice->SetOutputFilterParameters(mastering, &direct, XAUDIO2_COMMIT_NOW);
  if (submix != nullptr) {
    const XAUDIO2_FILTER_PARAMETERS reverb = LowPass(settings.LPFReverbCoefficient);
    voice->SetOutputFilterParameters(submix, &reverb, XAUDIO2_COMMIT_NOW);
  }
  return 0;
}

int PlayBufferCycleXAudio2(PlayBuffer* buffer) {
  // -1 means no tail is running: the buffer has no submix, or its tail has already ended.
  if (buffer->submixVoice == nullptr || buffer->reverbOffState == 0) return -1;
  if (buffer->playing != 0) return 0;
  const int now = GetTimeMs();
  // The first call after a stop only records the time. Later calls measure from it.
  if (buffer->reverbOffState == 1) {
    buffer->reverbOffState = 2;
    buffer->reverbOffTime = now;
    return 0;
  }
  int64_t elapsed = int64_t{now} - buffer->reverbOffTime;
  // Corrects for the clock wrapping: a start of 2147483392 and a now of 100 give 100 - 2147483392
  // + 2147483647 = 355 ms.
  if (now < buffer->reverbOffTime) elapsed += kClockWrap;
  if (elapsed < kReverbTailMs) return 0;
  buffer->reverbOffState = 0;
  buffer->submixVoice->DisableEffect(0, XAUDIO2_COMMIT_NOW);
  return -1;
}
