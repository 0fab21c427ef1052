// A recording fake of XAudio2 2.8 and 2.7, their voices, the reverb effect
// and X3DAudio. Version 2.8 is a test module "XAudio2_8.dll"; 2.7 is the
// COM classes of the engine and of the reverb beside "X3DAudio1_7.dll".
// The voices stay in the fake after DestroyVoice so that tests can read
// what they were told; every call is also written to one ordered log.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/Modules.h"
#include "platform/audio/X3DAudio.h"
#include "platform/audio/XAudio2.h"
#include "platform/com/ComClasses.h"
#include "platform/com/Unknown.h"

namespace xaudio2_fake {

using namespace platform;

// One recorded SetOutputMatrix call. levels holds the sourceChannels × destinationChannels floats
// copied from the caller.
struct MatrixCall {
  IXAudio2Voice* destination;
  UINT32 sourceChannels;
  UINT32 destinationChannels;
  std::vector<float> levels;
};

// One recorded SetOutputFilterParameters call, with the parameters kept by value.
struct FilterCall {
  IXAudio2Voice* destination;
  XAUDIO2_FILTER_PARAMETERS parameters;
};

// These are declared ahead because the voice templates below call Note, while World must follow
// the voice types it stores by value.
struct World;
inline World& TheWorld();
inline void Note(const std::string& call);

template <typename Interface>
class FakeVoiceOf : public Interface {
 public:
  explicit FakeVoiceOf(std::string name) : name_(std::move(name)) {}
  HRESULT EnableEffect(UINT32 index, UINT32) override {
    Note(name_ + ".EnableEffect " + std::to_string(index));
    effectEnabled = true;
    return S_OK;
  }
  HRESULT DisableEffect(UINT32 index, UINT32) override {
    Note(name_ + ".DisableEffect " + std::to_string(index));
    effectEnabled = false;
    return S_OK;
  }
  // The parameter block is kept as raw bytes. A zero byte count leaves the vector empty.
  HRESULT SetEffectParameters(UINT32 index, const void* parameters, UINT32 bytes, UINT32) override {
    Note(name_ + ".SetEffectParameters " + std::to_string(index) + " " + std::to_string(bytes));
    const auto* from = static_cast<const unsigned char*>(parameters);
    effectParameters.assign(from, from + bytes);
    return S_OK;
  }
  HRESULT SetOutputFilterParameters(IXAudio2Voice* destination, const XAUDIO2_FILTER_PARAMETERS* parameters,
                                    UINT32) override {
    Note(name_ + ".SetOutputFilterParameters");
    filters.push_back({destination, *parameters});
    return S_OK;
  }
  HRESULT SetChannelVolumes(UINT32 channels, const float* volumes, UINT32) override {
    Note(name_ + ".SetChannelVolumes " + std::to_string(channels));
    channelVolumes.assign(volumes, volumes + channels);
    return S_OK;
  }
  HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels,
                          const float* levels, UINT32) override {
    Note(name_ + ".SetOutputMatrix");
    matrices.push_back({destination, sourceChannels, destinationChannels,
                        std::vector<float>(levels, levels + sourceChannels * destinationChannels)});
    return S_OK;
  }
  // The voice is not freed here. It is only marked destroyed and stays in World's deque, so tests
  // can still read what it was told.
  void DestroyVoice() override {
    Note(name_ + ".DestroyVoice");
    destroyed = true;
    OnDestroy();
  }

  bool destroyed = false;
  bool effectEnabled = false;
  std::vector<unsigned char> effectParameters;
  std::vector<float> channelVolumes;
  std::vector<MatrixCall> matrices;
  std::vector<FilterCall> filters;

 protected:
  // Hook that lets a subclass release what it holds when DestroyVoice runs.
  virtual void OnDestroy() {}
  std::string name_;
};

struct FakeSourceVoice final : FakeVoiceOf<IXAudio2SourceVoice> {
  using FakeVoiceOf::FakeVoiceOf;
  HRESULT Start(UINT32 flags, UINT32) override {
    Note(name_ + ".Start " + std::to_string(flags));
    running = true;
    return S_OK;
  }
  HRESULT Stop(UINT32 flags, UINT32) override {
    Note(name_ + ".Stop " + std::to_string(flags));
    running = false;
    return S_OK;
  }
  // Submissions are not written to the call log. The buffer description is copied, but the audio
  // bytes it points to are not.
  HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void*) override {
    submissions.push_back(*buffer);
    return S_OK;
  }
  HRESULT FlushSourceBuffers() override {
    Note(name_ + ".FlushSourceBuffers");
    submissions.clear();
    return S_OK;
  }
  HRESULT SetFrequencyRatio(float ratio, UINT32) override {
    Note(name_ + ".SetFrequencyRatio");
    askedRatio = ratio;
    // The asked ratio is clamped to the maximum the voice was made with. With a maximum of 2 and a
    // request of 4, askedRatio is 4 and frequencyRatio is 2.
    frequencyRatio = ratio < maxFrequencyRatio ? ratio : maxFrequencyRatio;
    return S_OK;
  }

  // What the voice was made with.
  WAVEFORMATEX format{};
  UINT32 flags = 0;
  // maxFrequencyRatio is 0 until MakeSource sets it, so a voice built another way would clamp
  // every ratio to 0.
  float maxFrequencyRatio = 0;
  IXAudio2VoiceCallback* callback = nullptr;
  std::vector<XAUDIO2_SEND_DESCRIPTOR> sends;
  bool hadEffectChain = false;

  bool running = false;
  std::vector<XAUDIO2_BUFFER> submissions;  // since the last flush
  float askedRatio = 1.0f;
  float frequencyRatio = 1.0f;
};

struct FakeSubmixVoice final : FakeVoiceOf<IXAudio2SubmixVoice> {
  using FakeVoiceOf::FakeVoiceOf;
  UINT32 channels = 0;
  UINT32 rate = 0;
  UINT32 flags = 0;
  UINT32 stage = 0;
  bool hadSends = false;
  std::vector<XAUDIO2_EFFECT_DESCRIPTOR> effects;

 protected:
  // The voice held its own reference to each effect of its chain.
  void OnDestroy() override {
    // This matches the AddRef in MakeSubmix. Only after both this release and the caller's own
    // release can a FakeReverb reach its destructor and lower liveEffects.
    for (const XAUDIO2_EFFECT_DESCRIPTOR& effect : effects) effect.pEffect->Release();
  }
};

struct FakeMasteringVoice final : FakeVoiceOf<IXAudio2MasteringVoice> {
  using FakeVoiceOf::FakeVoiceOf;
  HRESULT GetChannelMask(DWORD* mask) override {
    *mask = channelMask;
    return S_OK;
  }
  // Three speaker bits, so the engine start counts three mastering channels.
  DWORD channelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_LOW_FREQUENCY;
};

class FakeReverb final : public ComObject<IUnknown> {
 public:
  FakeReverb();
  ~FakeReverb() override;
};

// The listener, the emitter and both their cones are kept by value, so a test can read them after
// the caller's structures are gone.
struct X3DCall {
  UINT32 flags;
  X3DAUDIO_LISTENER listener;
  X3DAUDIO_CONE listenerCone;
  X3DAUDIO_EMITTER emitter;
  X3DAUDIO_CONE emitterCone;
  UINT32 sourceChannels;
  UINT32 destinationChannels;
};

// What X3DAudio answers to every calculation.
constexpr float kDopplerFactor = 1.25f;
constexpr float kDirectCoefficient = 0.5f;
constexpr float kReverbCoefficient = 0.25f;
constexpr float kReverbLevel = 0.625f;
// The fixed coefficient for matrix slot index is 0.125 × (index + 1), so slot 0 gives 0.125 and
// slot 3 gives 0.5.
inline float MatrixAnswer(UINT32 index) { return 0.125f * static_cast<float>(index + 1); }

// Shared state of the whole fake: the call log, every voice made, the refuse switches and the
// arguments the engine was started with.
struct World {
  std::vector<std::string> calls;
  // A deque's emplace_back does not move existing elements, so pointers to earlier voices stay
  // valid as more voices are made.
  std::deque<FakeSourceVoice> sources;
  std::deque<FakeSubmixVoice> submixes;
  FakeMasteringVoice mastering{"mastering"};
  int liveEffects = 0;
  int reverbsMade = 0;
  bool refuseSourceVoice = false;
  bool refuseSubmixVoice = false;
  bool refuseReverb = false;
  bool refuseMasteringVoice = false;
  bool refuseCreate = false;      // XAudio2Create of 2.8
  bool refuseInitialize = false;  // Initialize of 2.7
  UINT32 masteringRate = 0;
  // -1 is what 2.7 passes, since its mastering call has no category.
  int masteringCategory = -1;
  UINT32 x3dMask = 0;
  float x3dSpeed = 0;
  std::vector<X3DCall> x3dCalls;

  HRESULT MakeSource(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags, float maxRatio,
                     IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sendList,
                     const XAUDIO2_EFFECT_CHAIN* chain) {
    // The call is logged before the refusal check, so a refused creation still appears in the log.
    Note("CreateSourceVoice");
    if (refuseSourceVoice) return E_FAIL;
    // Voices are named by their position in the deque: source0, source1 and so on.
    FakeSourceVoice& made = sources.emplace_back("source" + std::to_string(sources.size()));
    made.format = *format;
    made.flags = flags;
    made.maxFrequencyRatio = maxRatio;
    made.callback = callback;
    // Sends are copied only when a send list is given. A null list leaves sends empty.
    if (sendList != nullptr) made.sends.assign(sendList->pSends, sendList->pSends + sendList->SendCount);
    made.hadEffectChain = chain != nullptr;
    *voice = &made;
    return S_OK;
  }

  HRESULT MakeSubmix(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32 rate, UINT32 flags, UINT32 stage,
                     const XAUDIO2_VOICE_SENDS* sendList, const XAUDIO2_EFFECT_CHAIN* chain) {
    Note("CreateSubmixVoice");
    if (refuseSubmixVoice) return E_FAIL;
    FakeSubmixVoice& made = submixes.emplace_back("submix" + std::to_string(submixes.size()));
    made.channels = channels;
    made.rate = rate;
    made.flags = flags;
    made.stage = stage;
    made.hadSends = sendList != nullptr;
    if (chain != nullptr) made.effects.assign(chain->pEffectDescriptors, chain->pEffectDescriptors + chain->EffectCount);
    // Each effect of the chain gets one reference for the voice, which OnDestroy gives back.
    for (const XAUDIO2_EFFECT_DESCRIPTOR& effect : made.effects) effect.pEffect->AddRef();
    *voice = &made;
    return S_OK;
  }

  // Rate and category are recorded even when the voice is refused, and this call is not logged.
  // Every success hands out the same mastering member.
  HRESULT MakeMastering(IXAudio2MasteringVoice** voice, UINT32 rate, int category) {
    masteringRate = rate;
    masteringCategory = category;
    if (refuseMasteringVoice) return E_FAIL;
    *voice = &mastering;
    return S_OK;
  }

  // Counts source and submix voices not yet destroyed. The mastering voice is not counted.
  int LiveVoices() const {
    int live = 0;
    for (const FakeSourceVoice& voice : sources) live += voice.destroyed ? 0 : 1;
    for (const FakeSubmixVoice& voice : submixes) live += voice.destroyed ? 0 : 1;
    return live;
  }
};

// A function-local static gives one World for the whole test program, so ResetWorld must run
// between tests.
inline World& TheWorld() {
  static World world;
  return world;
}

inline void Note(const std::string& call) { TheWorld().calls.push_back(call); }

inline FakeReverb::FakeReverb() : ComObject(IID_IUnknown) {
  ++TheWorld().liveEffects;
  ++TheWorld().reverbsMade;
}
// The deletion is logged, so tests can see where in the call order the last reference went.
inline FakeReverb::~FakeReverb() {
  Note("reverb deleted");
  --TheWorld().liveEffects;
}

struct FakeXAudio2 final : ComObject<IXAudio2> {
  FakeXAudio2() : ComObject(IID_IUnknown) {}
  HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32, UINT32 rate, UINT32, LPCWSTR, const void*,
                               int category) override {
    return TheWorld().MakeMastering(voice, rate, category);
  }
  HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags, float maxRatio,
                            IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends,
                            const XAUDIO2_EFFECT_CHAIN* chain) override {
    return TheWorld().MakeSource(voice, format, flags, maxRatio, callback, sends, chain);
  }
  HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32 rate, UINT32 flags, UINT32 stage,
                            const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* chain) override {
    return TheWorld().MakeSubmix(voice, channels, rate, flags, stage, sends, chain);
  }
};

struct FakeXAudio2_27 final : ComObject<IXAudio2_27> {
  FakeXAudio2_27() : ComObject(IID_IXAudio2_27) {}
  // Only device 0 exists. The details are zeroed first, so the copied name, which has no
  // terminator of its own, ends in a zero.
  HRESULT GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) override {
    if (index != 0) return E_INVALIDARG;
    *details = XAUDIO2_DEVICE_DETAILS{};
    const std::u16string name = u"Fake Speakers";
    name.copy(details->DisplayName, name.size());
    details->OutputFormat.Format.nChannels = 2;
    details->OutputFormat.Format.wBitsPerSample = 16;
    details->OutputFormat.Format.nSamplesPerSec = 48000;
    details->OutputFormat.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    return S_OK;
  }
  HRESULT Initialize(UINT32 flags, UINT32 processor) override {
    if (TheWorld().refuseInitialize) return E_FAIL;
    // Initialize succeeds only with flags 0 and the default processor, unless refuseInitialize is
    // set.
    return flags == 0 && processor == XAUDIO2_DEFAULT_PROCESSOR_27 ? S_OK : E_INVALIDARG;
  }
  HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32, UINT32 rate, UINT32, UINT32,
                               const void*) override {
    return TheWorld().MakeMastering(voice, rate, -1);
  }
  HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags, float maxRatio,
                            IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends,
                            const XAUDIO2_EFFECT_CHAIN* chain) override {
    return TheWorld().MakeSource(voice, format, flags, maxRatio, callback, sends, chain);
  }
  HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32 rate, UINT32 flags, UINT32 stage,
                            const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* chain) override {
    return TheWorld().MakeSubmix(voice, channels, rate, flags, stage, sends, chain);
  }
};

inline HRESULT FakeXAudio2Create(IXAudio2** object, UINT32 flags, UINT32 processor) {
  // The arguments are checked before refuseCreate, so wrong arguments give E_INVALIDARG even when
  // creation is refused.
  if (flags != 0 || processor != XAUDIO2_DEFAULT_PROCESSOR_28) return E_INVALIDARG;
  if (TheWorld().refuseCreate) return E_FAIL;
  *object = new FakeXAudio2;
  return S_OK;
}

inline HRESULT FakeCreateAudioReverb(IUnknown** effect) {
  Note("CreateAudioReverb");
  if (TheWorld().refuseReverb) return E_FAIL;
  *effect = new FakeReverb;
  return S_OK;
}

inline HRESULT FakeX3DAudioInitialize(UINT32 mask, float speed, BYTE* instance) {
  TheWorld().x3dMask = mask;
  TheWorld().x3dSpeed = speed;
  // The handle is filled with 0x5A so that Calculate, and the tests, can check the caller kept and
  // passed the same bytes.
  std::memset(instance, 0x5A, X3DAUDIO_HANDLE_BYTESIZE);
  return S_OK;
}

inline void FakeX3DAudioCalculate(const BYTE* instance, const X3DAUDIO_LISTENER* listener,
                                  const X3DAUDIO_EMITTER* emitter, UINT32 flags, X3DAUDIO_DSP_SETTINGS* settings) {
  Note("X3DAudioCalculate");
  EXPECT_EQ(instance[0], 0x5A);
  // Both pCone pointers are dereferenced, so the listener and the emitter must each carry a cone.
  TheWorld().x3dCalls.push_back({flags, *listener, *listener->pCone, *emitter, *emitter->pCone,
                                 settings->SrcChannelCount, settings->DstChannelCount});
  // Every coefficient slot is filled with MatrixAnswer. A 1-in, 2-out calculation, for example,
  // gets 0.125 and 0.25.
  for (UINT32 i = 0; i < settings->SrcChannelCount * settings->DstChannelCount; ++i) {
    settings->pMatrixCoefficients[i] = MatrixAnswer(i);
  }
  settings->DopplerFactor = kDopplerFactor;
  settings->LPFDirectCoefficient = kDirectCoefficient;
  settings->LPFReverbCoefficient = kReverbCoefficient;
  settings->ReverbLevel = kReverbLevel;
}

// A fresh fake: no voices, no calls, nothing refused.
inline void ResetWorld() {
  World& world = TheWorld();
  world.calls.clear();
  world.sources.clear();
  world.submixes.clear();
  world.mastering.destroyed = false;
  world.liveEffects = 0;
  world.reverbsMade = 0;
  world.refuseSourceVoice = false;
  world.refuseSubmixVoice = false;
  world.refuseReverb = false;
  world.refuseMasteringVoice = false;
  world.refuseCreate = false;
  world.refuseInitialize = false;
  world.x3dCalls.clear();
}

// 2.8 is found as one loadable module that exports the engine, the reverb and both X3DAudio entry
// points.
inline void RegisterVersion28() {
  RegisterTestModule("XAudio2_8.dll",
                     {ModuleExport{"XAudio2Create", reinterpret_cast<FARPROC>(&FakeXAudio2Create)},
                      ModuleExport{"CreateAudioReverb", reinterpret_cast<FARPROC>(&FakeCreateAudioReverb)},
                      ModuleExport{"X3DAudioInitialize", reinterpret_cast<FARPROC>(&FakeX3DAudioInitialize)},
                      ModuleExport{"X3DAudioCalculate", reinterpret_cast<FARPROC>(&FakeX3DAudioCalculate)}});
}

// Made through COM, so the 2.8 library must not be found.
inline void RegisterVersion27() {
  // The factory builds an engine, queries it for the asked interface and then releases its own
  // reference. The caller's reference from QueryInterface then keeps the engine alive, and a
  // failed query leaves nothing behind.
  RegisterComClass(CLSID_XAudio2_27, [](IUnknown*, REFIID interfaceId, void** object) {
    auto* engine = new FakeXAudio2_27;
    const HRESULT result = engine->QueryInterface(interfaceId, object);
    engine->Release();
    return result;
  });
  RegisterComClass(CLSID_AudioReverb_27, [](IUnknown*, REFIID interfaceId, void** object) {
    Note("CoCreateInstance AudioReverb");
    if (TheWorld().refuseReverb) return E_FAIL;
    auto* effect = new FakeReverb;
    const HRESULT result = effect->QueryInterface(interfaceId, object);
    effect->Release();
    return result;
  });
  // In 2.7, X3DAudio comes from its own module, which the 2.7 tests expect loaded once during the
  // start and unloaded at shut-down.
  RegisterTestModule("X3DAudio1_7.dll",
                     {ModuleExport{"X3DAudioInitialize", reinterpret_cast<FARPROC>(&FakeX3DAudioInitialize)},
                      ModuleExport{"X3DAudioCalculate", reinterpret_cast<FARPROC>(&FakeX3DAudioCalculate)}});
}

// Removes both versions, so the next registration starts from neither being found.
inline void UnregisterAll() {
  UnregisterTestModule("XAudio2_8.dll");
  UnregisterTestModule("X3DAudio1_7.dll");
  UnregisterComClass(CLSID_XAudio2_27);
  UnregisterComClass(CLSID_AudioReverb_27);
}

}  // namespace xaudio2_fake
