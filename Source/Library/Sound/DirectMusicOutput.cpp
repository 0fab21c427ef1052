// The DirectMusic back end: DirectSound made through a DirectMusic
// performance, for MIDI through DirectMusic segments.
#include <algorithm>

#include "Log.h"
#include "Sound/SoundBackEnds.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundSystem.h"
#include "Windows/ComCreate.h"

using namespace platform;

namespace {

// Takes the pointer by reference so it is nulled after release; a null pointer is only nulled
// again.
template <typename Interface>
void ReleaseObject(Interface*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// A failure that leaves the choice to the next back end.
int ChooseAgain() {
  // Returns -1 with the mode cleared, so the caller can move on to another back end, unlike
  // FailFatally's -2.
  gSoundOutputState.directMusicMode = 0;
  return -1;
}

// A failure that ends the whole sound layer.
int FailFatally(const char16_t* message, IDirectMusic*& music, IDirectMusic8*& music8) {
  // Releases whatever was obtained, skipping null pointers, then shuts the sound system down; -2
  // tells the caller not to try another back end.
  LogAddUtf16(message);
  ReleaseObject(music8);
  ReleaseObject(music);
  ReleaseObject(gSoundOutputState.directMusicPerformance);
  ReleaseObject(gSoundOutputState.directMusicLoader);
  ShutdownSoundSystem();
  return -2;
}

void LogPorts(IDirectMusic8* music) {
  for (DWORD index = 0;; ++index) {
    DMUS_PORTCAPS caps{};
    caps.dwSize = sizeof caps;
    // S_FALSE marks the end of the port list.
    if (music->EnumPort(index, &caps) == S_FALSE) break;
    // Forces a terminator into the last of the 128 description units before logging.
    caps.wszDescription[127] = u'\0';
    LogFormatUtf16(u"%s  Device%d:%s ", caps.dwClass == DMUS_PC_OUTPUTCLASS ? u"Output port" : u"Input port",
                   static_cast<int>(index), caps.wszDescription);
  }
}

}  // namespace

int StartDirectMusicOutput() {
  SoundOutputState& state = gSoundOutputState;
  LogAddUtf16(u"DirectSound8 の初期化を行います\n");
  // Clears the XAudio2 flag whenever this back end is started.
  state.useXAudio2 = 0;
  void* object = nullptr;
  if (FAILED(CoCreateInstanceOnMainThread(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IDirectMusicLoader8, &object, 0))) {
    LogAddUtf16(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
    LogAddUtf16(u"前バージョンでの初期化処理に移ります\n");
    return ChooseAgain();
  }
  state.directMusicLoader = static_cast<IDirectMusicLoader8*>(object);
  object = nullptr;
  if (FAILED(CoCreateInstanceOnMainThread(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IDirectMusicPerformance8, &object, 0))) {
    // The loader was made, so it is released before falling back.
    ReleaseObject(state.directMusicLoader);
    LogAddUtf16(u"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
    return ChooseAgain();
  }
  state.directMusicPerformance = static_cast<IDirectMusicPerformance8*>(object);

  IDirectMusic* music = nullptr;
  IDirectMusic8* music8 = nullptr;
  object = nullptr;
  if (FAILED(CoCreateInstanceOnMainThread(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusic,
                                          &object, 0))) {
    // music and music8 are still null here, so FailFatally only releases the performance and
    // loader.
    return FailFatally(u"DirectMusic オブジェクトの取得に失敗しました\n", music, music8);
  }
  music = static_cast<IDirectMusic*>(object);
  object = nullptr;
  if (FAILED(music->QueryInterface(IID_IDirectMusic8, &object))) {
    return FailFatally(u"DirectMusic8 オブジェクトの取得に失敗しました\n", music, music8);
  }
  music8 = static_cast<IDirectMusic8*>(object);
  LogPorts(music8);
  // IDirectMusic8 is used only to log the ports, so both objects are released and nulled right
  // away.
  ReleaseObject(music8);
  ReleaseObject(music);

  DMUS_AUDIOPARAMS parameters{};
  parameters.dwSize = sizeof parameters;
  parameters.fInitNow = TRUE;
  parameters.dwValidData = DMUS_AUDIOPARAMS_FEATURES | DMUS_AUDIOPARAMS_SAMPLERATE;
  parameters.dwFeatures = DMUS_AUDIOF_ALL;
  parameters.dwSampleRate = 44100;
  // Mode 1 gives a shared stereo path with reverb, and any other mode gives a dynamic stereo one;
  // 64 performance channels are requested.
  const DWORD path = state.directMusicMode == 1 ? DMUS_APATH_SHARED_STEREOPLUSREVERB : DMUS_APATH_DYNAMIC_STEREO;
  IDirectMusic* made = nullptr;
  // InitAudio also stores the DirectSound object it makes in state.directSound.
  if (FAILED(state.directMusicPerformance->InitAudio(&made, &state.directSound, nullptr, path, 64, DMUS_AUDIOF_ALL,
                                                     &parameters))) {
    // music and music8 are already null from the releases above.
    return FailFatally(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n", music, music8);
  }
  // The DirectMusic object belongs to the performance from here on.
  state.outputStarted = 1;
  return 0;
}

int ShutdownDirectMusicOutput() {
  SoundOutputState& state = gSoundOutputState;
  if (state.directMusicPerformance != nullptr) {
    // Stops everything playing before CloseDown and the release.
    state.directMusicPerformance->Stop(nullptr, nullptr, 0, 0);
    state.directMusicPerformance->CloseDown();
  }
  ReleaseObject(state.directMusicPerformance);
  ReleaseObject(state.directMusicLoader);
  // The DirectSound object the performance made; the shut-down's DirectSound
  // branch releases it only when WASAPI had failed before.
  if (state.wasapiFailed == 0) ReleaseObject(state.directSound);
  return 0;
}
