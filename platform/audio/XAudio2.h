// XAudio2, declared only as far as the library's start, shut-down and play
// buffers call it.
// Linux has neither "XAudio2_8.dll" nor the 2.7 class in the COM class table;
// tests register fakes of these interfaces.
#pragma once

#include "platform/WinTypes.h"
#include "platform/audio/WaveFormat.h"
#include "platform/com/Unknown.h"

namespace platform {

// {5A508685-A254-4FBA-9B82-9A24B00306AF}
inline constexpr CLSID CLSID_XAudio2_27 = {0x5A508685, 0xA254, 0x4FBA,
                                           {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAF}};
// {8BCF1F58-9FE7-4583-8AC6-E2ADC465C8BB}
inline constexpr IID IID_IXAudio2_27 = {0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};

// Zero as a channel count leaves the choice to the library.
constexpr UINT32 XAUDIO2_DEFAULT_CHANNELS = 0;
// The default processor differs by version: 2.8 takes 1, while 2.7's Initialize takes all bits
// set, so the constant must match the interface in hand.
constexpr UINT32 XAUDIO2_DEFAULT_PROCESSOR_28 = 0x00000001;
constexpr UINT32 XAUDIO2_DEFAULT_PROCESSOR_27 = 0xFFFFFFFF;
// Category argument of the 2.8 CreateMasteringVoice; the 2.7 form has no such parameter.
constexpr int AudioCategory_GameEffects = 6;
// The low-frequency speaker's bit in a channel mask such as GetChannelMask fills.
constexpr DWORD SPEAKER_LOW_FREQUENCY = 0x8;
// Size in bytes of the instance buffer that X3DAudioInitializeFunction fills and
// X3DAudioCalculateFunction reads.
constexpr int X3DAUDIO_HANDLE_BYTESIZE = 20;

// Operation set 0 applies a voice change at once instead of batching it.
constexpr UINT32 XAUDIO2_COMMIT_NOW = 0;
// Send flag that makes the send's filter apply; SetOutputFilterParameters on that destination
// depends on it.
constexpr UINT32 XAUDIO2_SEND_USEFILTER = 0x80;
// The highest maxFrequencyRatio a source voice can be created with.
constexpr float XAUDIO2_MAX_FREQ_RATIO = 1024.0f;

// {6A93130E-1D53-41D1-A9CF-E758800BB179}: the reverb effect of version 2.7.
inline constexpr CLSID CLSID_AudioReverb_27 = {0x6A93130E, 0x1D53, 0x41D1,
                                               {0xA9, 0xCF, 0xE7, 0x58, 0x80, 0x0B, 0xB1, 0x79}};

enum XAUDIO2_FILTER_TYPE { LowPassFilter = 0, BandPassFilter = 1, HighPassFilter = 2, NotchFilter = 3 };

struct XAUDIO2_FILTER_PARAMETERS {
  XAUDIO2_FILTER_TYPE Type;
  float Frequency;  // 2 sin(pi f / rate)
  float OneOverQ;
};

// Declared ahead so send descriptors can point at any kind of voice.
class IXAudio2Voice;

struct XAUDIO2_SEND_DESCRIPTOR {
  UINT32 Flags;
  IXAudio2Voice* pOutputVoice;
};

// SendCount descriptors at pSends; the voice's output goes to each listed voice.
struct XAUDIO2_VOICE_SENDS {
  UINT32 SendCount;
  XAUDIO2_SEND_DESCRIPTOR* pSends;
};

// One effect in a chain: pEffect is an object such as CreateAudioReverbFunction gives, and
// InitialState says whether it starts enabled.
struct XAUDIO2_EFFECT_DESCRIPTOR {
  IUnknown* pEffect;
  BOOL InitialState;
  UINT32 OutputChannels;
};

struct XAUDIO2_EFFECT_CHAIN {
  UINT32 EffectCount;
  XAUDIO2_EFFECT_DESCRIPTOR* pEffectDescriptors;
};

// The methods every voice kind shares. The protected destructor forbids deleting a voice through
// this pointer; voices end through DestroyVoice.
class IXAudio2Voice {
 public:
  virtual HRESULT EnableEffect(UINT32 effectIndex, UINT32 operationSet) = 0;
  virtual HRESULT DisableEffect(UINT32 effectIndex, UINT32 operationSet) = 0;
  virtual HRESULT SetEffectParameters(UINT32 effectIndex, const void* parameters, UINT32 parametersBytes,
                                      UINT32 operationSet) = 0;
  virtual HRESULT SetOutputFilterParameters(IXAudio2Voice* destination, const XAUDIO2_FILTER_PARAMETERS* parameters,
                                            UINT32 operationSet) = 0;
  // volumes holds channels values, one per channel.
  virtual HRESULT SetChannelVolumes(UINT32 channels, const float* volumes, UINT32 operationSet) = 0;
  // levels[destination channel * sourceChannels + source channel].
  virtual HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels,
                                  const float* levels, UINT32 operationSet) = 0;
  // Also ends the voice's references to its effects.
  virtual void DestroyVoice() = 0;

 protected:
  ~IXAudio2Voice() = default;
};

class IXAudio2SubmixVoice : public IXAudio2Voice {
 protected:
  ~IXAudio2SubmixVoice() = default;
};

class IXAudio2MasteringVoice : public IXAudio2Voice {
 public:
  virtual HRESULT GetChannelMask(DWORD* channelMask) = 0;

 protected:
  ~IXAudio2MasteringVoice() = default;
};

// One stretch of samples handed to a source voice; the voice reads it in place.
struct XAUDIO2_BUFFER {
  UINT32 Flags;
  UINT32 AudioBytes;
  const BYTE* pAudioData;
  UINT32 PlayBegin;
  UINT32 PlayLength;  // 0: the whole buffer
  UINT32 LoopBegin;
  UINT32 LoopLength;
  UINT32 LoopCount;  // 0: no loop region
  // Handed back as bufferContext to OnBufferStart, OnBufferEnd, OnLoopEnd and OnVoiceError.
  void* pContext;
};

class IXAudio2SourceVoice : public IXAudio2Voice {
 public:
  virtual HRESULT Start(UINT32 flags, UINT32 operationSet) = 0;
  virtual HRESULT Stop(UINT32 flags, UINT32 operationSet) = 0;
  // The voice reads pAudioData in place, so the samples must stay alive until OnBufferEnd reports
  // that buffer's pContext.
  virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* bufferWma) = 0;
  // Ends every queued buffer; each still reaches OnBufferEnd.
  virtual HRESULT FlushSourceBuffers() = 0;
  // Held to the voice's maximum ratio.
  virtual HRESULT SetFrequencyRatio(float ratio, UINT32 operationSet) = 0;

 protected:
  ~IXAudio2SourceVoice() = default;
};

// What a source voice tells its owner, on XAudio2's processing thread.
class IXAudio2VoiceCallback {
 public:
  // bytesRequired is how many more bytes the voice needs in this pass.
  virtual void OnVoiceProcessingPassStart(UINT32 bytesRequired) = 0;
  virtual void OnVoiceProcessingPassEnd() = 0;
  virtual void OnStreamEnd() = 0;
  virtual void OnBufferStart(void* bufferContext) = 0;
  virtual void OnBufferEnd(void* bufferContext) = 0;
  virtual void OnLoopEnd(void* bufferContext) = 0;
  // Reports error with the context of the buffer that was playing.
  virtual void OnVoiceError(void* bufferContext, HRESULT error) = 0;

 protected:
  ~IXAudio2VoiceCallback() = default;
};

// Version 2.8.
class IXAudio2 : public IUnknown {
 public:
  // Version 2.8 picks the device by its id text and takes a category; version 2.7 picks it by
  // index instead.
  virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 channels, UINT32 rate, UINT32 flags,
                                       LPCWSTR deviceId, const void* effectChain, int category) = 0;
  // maxFrequencyRatio may be at most XAUDIO2_MAX_FREQ_RATIO; the voice reports through callback on
  // the processing thread.
  virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags,
                                    float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                    const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effectChain) = 0;
  // processingStage orders submix voices: lower stages are processed before higher ones.
  virtual HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32 rate, UINT32 flags,
                                    UINT32 processingStage, const XAUDIO2_VOICE_SENDS* sends,
                                    const XAUDIO2_EFFECT_CHAIN* effectChain) = 0;

 protected:
  ~IXAudio2() = default;
};

// Filled by the 2.7 GetDeviceDetails; each text is fixed at 256 wide characters.
struct XAUDIO2_DEVICE_DETAILS {
  WCHAR DeviceID[256];
  WCHAR DisplayName[256];
  DWORD Role;
  // The device's format; its channel mask gives the speaker layout.
  WAVEFORMATEXTENSIBLE OutputFormat;
};

// Version 2.7, made through COM.
class IXAudio2_27 : public IUnknown {
 public:
  virtual HRESULT GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) = 0;
  // Has to come before any voice is made; processor takes XAUDIO2_DEFAULT_PROCESSOR_27.
  virtual HRESULT Initialize(UINT32 flags, UINT32 processor) = 0;
  // Takes a device index in place of 2.8's id text, and has no category.
  virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 channels, UINT32 rate, UINT32 flags,
                                       UINT32 deviceIndex, const void* effectChain) = 0;
  virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags,
                                    float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                    const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effectChain) = 0;
  virtual HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32 rate, UINT32 flags,
                                    UINT32 processingStage, const XAUDIO2_VOICE_SENDS* sends,
                                    const XAUDIO2_EFFECT_CHAIN* effectChain) = 0;

 protected:
  ~IXAudio2_27() = default;
};

using XAudio2CreateFunction = HRESULT (*)(IXAudio2** object, UINT32 flags, UINT32 processor);
using X3DAudioInitializeFunction = HRESULT (*)(UINT32 speakerChannelMask, float speedOfSound, BYTE* instance);
// The 2.8 library's reverb effect, with one reference.
using CreateAudioReverbFunction = HRESULT (*)(IUnknown** effect);

}  // namespace platform
