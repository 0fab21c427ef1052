// The XAudio2 back end: version 2.8 from its library, else 2.7 through COM
// with X3DAudio 1.7 beside it.
#include <bit>
#include <cstring>

#include "Log.h"
#include "Sound/PlayBufferXAudio2.h"
#include "Sound/ReverbPresets.h"
#include "Sound/SoundBackEnds.h"
#include "Sound/SoundOutput.h"
#include "Windows/ComCreate.h"
#include "platform/Modules.h"

using namespace platform;

namespace {

// Speed of sound handed to X3DAudioInitialize in FinishXAudio2Start, together with the speaker
// mask.
constexpr float kSpeedOfSound = 343.5f;

// Frees a separately loaded X3DAudio 1.7 library. The two entry points are cleared only when no
// 2.8 library is loaded, because on the 2.8 path they were taken from that library, which stays
// loaded and keeps them valid.
void ForgetX3DAudio() {
  SoundOutputState& state = gSoundOutputState;
  if (state.x3dAudioModule != nullptr) FreeLibrary(state.x3dAudioModule);
  state.x3dAudioModule = nullptr;
  if (state.xaudio2Module == nullptr) {
    state.x3dAudioInitialize = nullptr;
    state.x3dAudioCalculate = nullptr;
  }
}

// Gives XAudio2 up and lets the choice go on. The 2.8 library stays loaded.
int FailXAudio2() {
  // Both engine interfaces are released, whichever version was tried, and the 2.8 module handle is
  // left as it is so a later shut-down frees it.
  SoundOutputState& state = gSoundOutputState;
  if (state.xaudio2 != nullptr) state.xaudio2->Release();
  if (state.xaudio2v27 != nullptr) state.xaudio2v27->Release();
  state.xaudio2 = nullptr;
  state.xaudio2v27 = nullptr;
  // Clearing outputStarted and useXAudio2 lets the caller go on to another back end.
  state.outputStarted = 0;
  state.useXAudio2 = 0;
  // The level raised at the start is otherwise lowered by the late stage,
  // which a failed XAudio2 start never reaches.
  LogIndentOut();
  // -1 is the start functions' failure result, passed straight up through StartXAudio2Output.
  return -1;
}

// Converts every entry of ReverbPresetTable into the engine's native reverb parameters, in the
// layout of the version that started (nonzero for 2.8), and then marks the presets ready.
void ConvertPresets(int version28) {
  SoundOutputState& state = gSoundOutputState;
  for (int i = 0; i < ReverbPresetCount; ++i) {
    if (version28 != 0) {
      ReverbI3DL2ToNativeV28(ReverbPresetTable[i], &state.reverbPresets[i]);
    } else {
      // The 2.7 record is zeroed before conversion, so any field the 2.7 conversion does not write
      // holds zero rather than earlier contents.
      std::memset(&state.reverbPresets[i], 0, sizeof state.reverbPresets[i]);
      ReverbI3DL2ToNativeV27(ReverbPresetTable[i], &state.reverbPresets[i]);
    }
  }
  state.reverbReady = 1;
}

// Runs only when XAudio2_8.dll was loaded. All entry points, X3DAudio's included, come from that
// one library. A missing XAudio2Create leaves the result at E_FAIL, which takes the same failure
// path as a failed call.
int StartVersion28() {
  SoundOutputState& state = gSoundOutputState;
  HMODULE library = state.xaudio2Module;
  LogAddUtf16(u"XAudio2_8.dll を使用します\n");
  state.xaudio2Create = GetProcAddress(library, "XAudio2Create");
  state.createAudioVolumeMeter = GetProcAddress(library, "CreateAudioVolumeMeter");
  state.createAudioReverb = GetProcAddress(library, "CreateAudioReverb");
  state.x3dAudioInitialize = GetProcAddress(library, "X3DAudioInitialize");
  state.x3dAudioCalculate = GetProcAddress(library, "X3DAudioCalculate");
  LogAddUtf16(u"XAudio2 インターフェースの取得と初期化を行います....  ");
  HRESULT result = E_FAIL;
  if (state.xaudio2Create != nullptr) {
    result = reinterpret_cast<XAudio2CreateFunction>(state.xaudio2Create)(&state.xaudio2, 0,
                                                                          XAUDIO2_DEFAULT_PROCESSOR_28);
  }
  // A call that succeeds but still leaves no interface counts as a failure too.
  if (FAILED(result) || state.xaudio2 == nullptr) {
    state.xaudio2 = nullptr;
    LogAddUtf16(u"初期化に失敗しました\n");
    LogFormatUtf16(u"エラーコード %x", result);
    return FailXAudio2();
  }
  // Marked started before the mastering voice exists; FailXAudio2 clears the mark again if that
  // step fails.
  state.outputStarted = 1;
  LogAddUtf16(u"成功\n");
  // The mastering voice uses the default channel count and the rate from XAudio2OutputRate, and is
  // tagged as game effects.
  if (FAILED(state.xaudio2->CreateMasteringVoice(&state.masteringVoice, XAUDIO2_DEFAULT_CHANNELS, XAudio2OutputRate(), 0,
                                                 nullptr, nullptr, AudioCategory_GameEffects))) {
    state.masteringVoice = nullptr;
    LogAddUtf16(u"XAudio2MasteringVoiceの作成に失敗しました\n");
    return FailXAudio2();
  }
  // Presets are converted only after the mastering voice exists, so reverbReady is never set for
  // an engine that failed.
  ConvertPresets(1);
  return 0;
}

// The 2.7 engine is a COM object that must be created, then initialised, and it needs
// X3DAudio1_7.dll loaded beside it; a failure at any of these steps gives XAudio2 up.
int StartVersion27() {
  SoundOutputState& state = gSoundOutputState;
  LogAddUtf16(u"XAudio2 インターフェースの取得を行います....  ");
  void* object = nullptr;
  // A failure here leaves no interface to release.
  if (FAILED(CoCreateInstanceOnMainThread(CLSID_XAudio2_27, nullptr, CLSCTX_ALL, IID_IXAudio2_27, &object, 0))) {
    state.outputStarted = 0;
    LogAddUtf16(u"XAudio2インターフェースの取得に失敗しました\n");
    return FailXAudio2();
  }
  state.xaudio2v27 = static_cast<IXAudio2_27*>(object);
  state.outputStarted = 1;
  LogFormatUtf16(u"成功 Ver2.%d\n", 7);
  LogAddUtf16(u"引き続きインターフェースの初期化処理...  ");
  const HRESULT result = state.xaudio2v27->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR_27);
  if (FAILED(result)) {
    LogAddUtf16(u"初期化に失敗しました\n");
    LogFormatUtf16(u"エラーコード %x", result);
    return FailXAudio2();
  }
  LogAddUtf16(u"成功\n");
  LogAddUtf16(u"X3DAudio.DLL の読み込み中... ");
  state.x3dAudioModule = LoadLibraryA("X3DAudio1_7.dll");
  if (state.x3dAudioModule == nullptr) {
    LogAddUtf16(u"失敗、X3DAudio、XAudio2は使用しません\n");
    // The library did not load, so there is nothing for ForgetX3DAudio to free here.
    return FailXAudio2();
  }
  LogAddUtf16(u"成功\n");
  state.x3dAudioInitialize = GetProcAddress(state.x3dAudioModule, "X3DAudioInitialize");
  state.x3dAudioCalculate = GetProcAddress(state.x3dAudioModule, "X3DAudioCalculate");
  if (FAILED(state.xaudio2v27->CreateMasteringVoice(&state.masteringVoice27, XAUDIO2_DEFAULT_CHANNELS, XAudio2OutputRate(),
                                                    0, 0, nullptr))) {
    state.masteringVoice27 = nullptr;
    LogAddUtf16(u"XAudio2MasteringVoiceの作成に失敗しました\n");
    // On this path no 2.8 library is loaded, so ForgetX3DAudio both frees X3DAudio1_7.dll and
    // clears its two entry points.
    ForgetX3DAudio();
    return FailXAudio2();
  }
  ConvertPresets(0);
  return 0;
}

}  // namespace

// Raises the log level that FailXAudio2 lowers on failure. The 2.8 library is tried by name first,
// and 2.7 is created through COM only when that load fails. Returns 0 on success, or -1 when the
// chosen version does not start.
int StartXAudio2Output() {
  SoundOutputState& state = gSoundOutputState;
  LogAddUtf16(u"XAudio2 の初期化を行います\n");
  LogIndentIn();
  state.xaudio2Module = LoadLibraryA("XAudio2_8.dll");
  return state.xaudio2Module != nullptr ? StartVersion28() : StartVersion27();
}

// Late stage after a successful start. It reads the speaker mask and channel count from the device
// details on 2.7, or from the mastering voice on 2.8, and then initialises X3DAudio with that
// mask.
int FinishXAudio2Start() {
  SoundOutputState& state = gSoundOutputState;
  if (state.xaudio2v27 != nullptr) {
    XAUDIO2_DEVICE_DETAILS details{};
    state.xaudio2v27->GetDeviceDetails(0, &details);
    LogIndentIn();
    LogFormatUtf16(u"Device Name : %s", details.DisplayName);
    LogFormatUtf16(u"チャンネル数:%d", static_cast<int>(details.OutputFormat.Format.nChannels));
    LogFormatUtf16(u"ビット精度:%dbit", static_cast<int>(details.OutputFormat.Format.wBitsPerSample));
    LogFormatUtf16(u"サンプリングレート:%dHz", static_cast<int>(details.OutputFormat.Format.nSamplesPerSec));
    LogIndentOut();
    state.speakerChannelMask = details.OutputFormat.dwChannelMask;
    state.masteringChannels = details.OutputFormat.Format.nChannels;
  } else if (state.masteringVoice != nullptr) {
    DWORD mask = 0;
    state.masteringVoice->GetChannelMask(&mask);
    state.speakerChannelMask = mask;
    // The channel count is the number of set bits in the mask; a mask of 0x3 gives 2.
    state.masteringChannels = std::popcount(mask);
  }
  // Skipped when no X3DAudio entry point was found, which leaves the instance handle untouched.
  if (state.x3dAudioInitialize != nullptr) {
    reinterpret_cast<X3DAudioInitializeFunction>(state.x3dAudioInitialize)(state.speakerChannelMask, kSpeedOfSound,
                                                                           state.x3dAudioInstance);
  }
  return 0;
}

// Destroys the mastering voices before releasing the engines that made them, then frees the
// libraries and clears every entry point. Each step checks for null, so after a partial start only
// what exists is undone.
int ShutdownXAudio2Output() {
  SoundOutputState& state = gSoundOutputState;
  if (state.masteringVoice != nullptr) state.masteringVoice->DestroyVoice();
  if (state.masteringVoice27 != nullptr) state.masteringVoice27->DestroyVoice();
  state.masteringVoice = nullptr;
  state.masteringVoice27 = nullptr;
  if (state.xaudio2 != nullptr) state.xaudio2->Release();
  if (state.xaudio2v27 != nullptr) state.xaudio2v27->Release();
  state.xaudio2 = nullptr;
  state.xaudio2v27 = nullptr;
  if (state.xaudio2Module != nullptr) FreeLibrary(state.xaudio2Module);
  state.xaudio2Module = nullptr;
  state.xaudio2Create = nullptr;
  state.createAudioVolumeMeter = nullptr;
  state.createAudioReverb = nullptr;
  state.x3dAudioInitialize = nullptr;
  state.x3dAudioCalculate = nullptr;
  ForgetX3DAudio();
  // Cleared so the presets are converted again, in the layout of the version then started, at the
  // next start.
  state.reverbReady = 0;
  return 0;
}
