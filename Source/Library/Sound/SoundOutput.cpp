// The choice of the output back end, the DirectSound start with the start's
// tail, the sound thread and the shut-down.
#include "Sound/SoundOutput.h"

#include <cstring>
#include <numbers>

#include "Handle.h"
#include "Log.h"
#include "Sound/Mixer.h"
#include "Sound/SoundBackEnds.h"
#include "Sound/SoundUpkeep.h"
#include "Sound/Wasapi.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/ComCreate.h"
#include "Windows/MessagePump.h"
#include "platform/Modules.h"

using namespace platform;

// The start paths fill the back-end fields of this state, and ShutdownSoundOutput clears
// outputStarted and deviceChanged so that StartSoundOutput can run again.
SoundOutputState gSoundOutputState;

namespace {

// Stops the buffer before releasing it, then sets the field to null, so a second call on the same
// field does nothing; the failed start and the shut-down both use it.
void ReleaseDirectSoundBuffer(IDirectSoundBuffer*& buffer) {
  if (buffer == nullptr) return;
  buffer->Stop();
  buffer->Release();
  buffer = nullptr;
}

// Undoes a DirectSound start that failed.
int FailDirectSoundStart() {
  // Releases the primary buffer before the object that made it, and returns -1 so a failing step
  // can end with a single return statement.
  SoundOutputState& state = gSoundOutputState;
  ReleaseDirectSoundBuffer(state.primaryBuffer);
  if (state.directSound != nullptr) state.directSound->Release();
  state.directSound = nullptr;
  return -1;
}

// Gives a null window when the API table has no GetDesktopWindow, and SetCooperativeLevel then
// receives that null window.
HWND DesktopWindow() {
  if (gApiTable.GetDesktopWindow == nullptr) return nullptr;
  return reinterpret_cast<HWND (*)()>(gApiTable.GetDesktopWindow)();
}

// The steps run in a fixed order: create the object through COM on the main thread, initialise it
// on the default device (null), set priority level, create the primary buffer, then give it a
// format built from the device's capabilities. A failure in any step before the format releases
// what was made; a failed SetFormat is only logged and the output still counts as open.
int StartDirectSoundOutput() {
  SoundOutputState& state = gSoundOutputState;
  LogAddUtf16(u"DirectSound の初期化を行います\n");
  LogAddUtf16(u"DirectSound インターフェースの取得を行います....  ");
  void* object = nullptr;
  if (FAILED(CoCreateInstanceOnMainThread(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, &object, 0))) {
    state.directSound = nullptr;
    LogAddUtf16(u"DirectSoundインターフェースの取得に失敗しました\n");
    return -1;
  }
  state.directSound = static_cast<IDirectSound*>(object);
  LogAddUtf16(u"成功\n");
  LogAddUtf16(u"引き続きインターフェースの初期化処理...  ");
  const HRESULT initialised = state.directSound->Initialize(nullptr);
  if (FAILED(initialised)) {
    LogAddUtf16(u"初期化に失敗しました\n");
    LogFormatUtf16(u"エラーコード %x", initialised);
    return FailDirectSoundStart();
  }
  LogAddUtf16(u"成功\n");
  if (FAILED(state.directSound->SetCooperativeLevel(DesktopWindow(), DSSCL_PRIORITY))) {
    LogAddUtf16(u"DirectSoundの協調レベルの設定に失敗しました\n");
    return FailDirectSoundStart();
  }
  DSBUFFERDESC primary{};
  primary.dwSize = sizeof(DSBUFFERDESC);
  primary.dwFlags = DSBCAPS_PRIMARYBUFFER | (state.directSoundSoftware != 0 ? DSBCAPS_LOCSOFTWARE : 0);
  if (FAILED(state.directSound->CreateSoundBuffer(&primary, &state.primaryBuffer, nullptr))) {
    state.primaryBuffer = nullptr;
    LogAddUtf16(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    return FailDirectSoundStart();
  }
  DSCAPS caps{};
  caps.dwSize = sizeof(DSCAPS);
  state.directSound->GetCaps(&caps);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) != 0 ? 2 : 1;
  format.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) != 0 ? 16 : 8;
  // The rate is capped at 44100: a device whose maximum secondary rate is 48000 gets 44100, and
  // one whose maximum is 22050 keeps 22050.
  format.nSamplesPerSec = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100;
  // Bytes per frame: 16-bit stereo gives 16 / 8 * 2 = 4, so at 44100 Hz nAvgBytesPerSec is 4 *
  // 44100 = 176400.
  format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  if (FAILED(state.primaryBuffer->SetFormat(&format))) {
    LogAddUtf16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
  }
  state.outputStarted = 1;
  return 0;
}

// A silent buffer that plays for as long as the output is open.
void StartSilentBuffer() {
  SoundOutputState& state = gSoundOutputState;
  // Mono, 16-bit, 22050 Hz in aggregate order: 44100 bytes per second, 2-byte blocks, no extra
  // bytes.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  const DWORD location = state.directSoundSoftware != 0 ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(DSBUFFERDESC);
  desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                 DSBCAPS_GETCURRENTPOSITION2 | location;
  // 9000 frames of 2 bytes make 18000 bytes, about 0.41 s at 22050 Hz, which loops forever.
  desc.dwBufferBytes = 9000 * format.nBlockAlign;
  desc.lpwfxFormat = &format;
  IDirectSound* directSound = state.directSound;
  HRESULT made = E_FAIL;
  if (directSound != nullptr) {
    made = directSound->CreateSoundBuffer(&desc, &state.silentBuffer, nullptr);
    // The second try drops the frequency control, global focus and position flags but keeps the
    // location flag.
    if (FAILED(made)) {
      desc.dwFlags = DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | location;
      made = directSound->CreateSoundBuffer(&desc, &state.silentBuffer, nullptr);
    }
  }
  if (FAILED(made)) {
    state.silentBuffer = nullptr;
    LogFormatUtf16(u"無音バッファの作成に失敗しました");
    return;
  }
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0;
  DWORD bytes2 = 0;
  // Locks the whole buffer, which may come back in two parts; both parts are zeroed before the
  // unlock.
  if (FAILED(state.silentBuffer->Lock(0, desc.dwBufferBytes, &part1, &bytes1, &part2, &bytes2, 0))) {
    LogFormatUtf16(u"無音バッファのロックに失敗しました");
    state.silentBuffer->Release();
    state.silentBuffer = nullptr;
    return;
  }
  if (part1 != nullptr) std::memset(part1, 0, bytes1);
  if (part2 != nullptr) std::memset(part2, 0, bytes2);
  state.silentBuffer->Unlock(part1, bytes1, part2, bytes2);
  // This buffer keeps playing until ShutdownSoundOutput stops and releases it; a failure on any
  // earlier step leaves silentBuffer null.
  state.silentBuffer->Play(0, 0, DSBPLAY_LOOPING);
}

// Returning TRUE keeps the enumeration going, so every device gets a log line.
BOOL LogDirectSoundDevice(GUID* /*device*/, LPCWSTR description, LPCWSTR module, LPVOID /*context*/) {
  LogFormatUtf16(u"Module Name : %15s   Description : %s ", module, description);
  return TRUE;
}

const char16_t* OkOrNo(DWORD flags, DWORD flag) { return (flags & flag) != 0 ? u"OK" : u"NO"; }

// The device list and what the device can do.
void LogDirectSoundCapabilities() {
  DSCAPS caps{};
  caps.dwSize = sizeof(DSCAPS);
  LogIndentIn();
  gSoundOutputState.directSound->GetCaps(&caps);
  LogAddUtf16(u"DirectSound デバイスを列挙します\n");
  LogIndentIn();
  // The library is loaded here only to look up DirectSoundEnumerateW by name. Two log indent
  // levels are open at this point, so each early return closes both.
  HMODULE library = LoadLibraryA("DSound.DLL");
  if (library == nullptr) {
    LogAddUtf16(u"DSOUND.DLL のロードに失敗しました\n");
    LogIndentOut();
    LogIndentOut();
    return;
  }
  auto enumerate = reinterpret_cast<decltype(&DirectSoundEnumerateW)>(GetProcAddress(library, "DirectSoundEnumerateW"));
  if (enumerate == nullptr) {
    FreeLibrary(library);
    LogAddUtf16(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
    LogIndentOut();
    LogIndentOut();
    return;
  }
  // After the device list one indent level closes; the capability lines are logged at the outer
  // level, which closes at the end.
  enumerate(LogDirectSoundDevice, nullptr);
  LogIndentOut();
  LogFormatUtf16(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                 caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
  LogFormatUtf16(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", caps.dwTotalHwMemBytes / 1024.0,
                 caps.dwFreeHwMemBytes / 1024.0);
  LogAddUtf16(u"利用可能サンプリング精度\n");
  LogFormatUtf16(u"  Primary    16bit = %s  8bit = %s ", OkOrNo(caps.dwFlags, DSCAPS_PRIMARY16BIT),
                 OkOrNo(caps.dwFlags, DSCAPS_PRIMARY8BIT));
  LogFormatUtf16(u"  Secondary  16bit = %s  8bit = %s \n", OkOrNo(caps.dwFlags, DSCAPS_SECONDARY16BIT),
                 OkOrNo(caps.dwFlags, DSCAPS_SECONDARY8BIT));
  LogAddUtf16(u"利用可能チャンネル\n");
  LogFormatUtf16(u"  Primary    MONO = %s   STEREO = %s ", OkOrNo(caps.dwFlags, DSCAPS_PRIMARYMONO),
                 OkOrNo(caps.dwFlags, DSCAPS_PRIMARYSTEREO));
  LogFormatUtf16(u"  Secondary  MONO = %s   STEREO = %s \n", OkOrNo(caps.dwFlags, DSCAPS_SECONDARYMONO),
                 OkOrNo(caps.dwFlags, DSCAPS_SECONDARYSTEREO));
  LogIndentOut();
  FreeLibrary(library);
}

void SetPlatformListenerDefaults() {
  constexpr float pi = std::numbers::pi_v<float>;
  // The listener faces +z with +y up, sits at the origin and does not move; the cone angles are
  // 5π/6 (150°) and 11π/6 (330°).
  gSoundOutputState.platformListener = SoundPlatformListener{
      {0.0f, 0.0f, 1.0f},
      {0.0f, 1.0f, 0.0f},
      {0.0f, 0.0f, 0.0f},
      {0.0f, 0.0f, 0.0f},
      {pi * 5.0f / 6.0f, pi * 11.0f / 6.0f, 1.0f, 0.75f, 0.0f, 0.25f, 0.708f, 1.0f}};
}

// After every successful start.
void RunStartTail() {
  const SoundOutputState& state = gSoundOutputState;
  // This condition is the same one that makes ChooseAndStart reach XAudio2 or DirectSound: no
  // waveOut, no ASIO, WASAPI failed. The capabilities are logged only while a DirectSound object
  // exists.
  if (state.useWaveOut == 0 && state.useAsio == 0 && state.wasapiFailed != 0) {
    if (state.useXAudio2 != 0) {
      FinishXAudio2Start();
    } else {
      StartSilentBuffer();
      if (state.directSound != nullptr) LogDirectSoundCapabilities();
    }
  }
  SetPlatformListenerDefaults();
}

// The choice, until one back end opens: 0, or -1 when the last resort failed.
int ChooseAndStart() {
  SoundOutputState& state = gSoundOutputState;
  // The loop ends only through a return: a back end that fails without changing the setting that
  // chose it is tried again on the next turn. A DirectMusic result of -2 ends the choice at once,
  // and the DirectSound result is returned as it is.
  for (;;) {
    if (state.directMusicMode == 1 || state.directMusicMode == 2) {
      const int result = StartDirectMusicOutput();
      if (result == 0) return 0;
      if (result == -2) return -1;
    } else if (state.useAsio != 0) {
      if (StartAsioOutput() == 0) return 0;
    } else if (state.useWaveOut != 0) {
      if (StartWaveOutOutput() == 0) return 0;
    } else if (state.wasapiFailed == 0) {
      if (StartWasapiOutput() == 0) {
        // The WASAPI path marks the output open here, before the start tail runs.
        state.outputStarted = 1;
        return 0;
      }
    } else if (state.useXAudio2 != 0) {
      if (StartXAudio2Output() == 0) return 0;
    } else {
      return StartDirectSoundOutput();
    }
  }
}

}  // namespace

int StartSoundOutput() {
  // The API table is loaded first because the back ends and the sound thread call through it.
  EnsureApiTableLoaded();
  // A second start returns -1 and leaves the open output untouched.
  if (gSoundOutputState.outputStarted != 0) return -1;
  if (ChooseAndStart() != 0) {
    // A back end that failed late may have marked the output open.
    gSoundOutputState.outputStarted = 0;
    return -1;
  }
  RunStartTail();
  return 0;
}

int StartSoundOutputLate() {
  SoundOutputState& state = gSoundOutputState;
  // Cleared first so SoundUpkeepRunsInPump reports 1 when no thread is made below.
  state.soundThread = nullptr;
  if (WindowSettings.logicalProcessors > 1 && gApiTable.CreateThread != nullptr) {
    // Reset before the thread exists: a 1 left by an earlier stop would end the new thread on its
    // first check.
    state.soundThreadState = 0;
    DWORD id = 0;
    // Made suspended so its priority and the soundThread and soundThreadId fields are set before
    // its first turn.
    HANDLE thread = gApiTable.CreateThread(nullptr, 0, SoundThreadMain, nullptr, CREATE_SUSPENDED, &id);
    // Without the thread the message pump keeps the upkeep (SoundUpkeepRunsInPump).
    if (thread != nullptr) {
      if (gApiTable.SetThreadPriority != nullptr) gApiTable.SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
      state.soundThread = thread;
      state.soundThreadId = id;
      gApiTable.ResumeThread(thread);
    }
  }
  // The same condition as the start tail, so the closing log line matches the back end that
  // opened; the XAudio2 branch also closes one log indent level.
  if (state.useWaveOut == 0 && state.useAsio == 0 && state.wasapiFailed != 0) {
    if (state.useXAudio2 != 0) {
      LogIndentOut();
      LogAddUtf16(u"XAudio2 の初期化は正常に終了しました\n");
    } else {
      LogAddUtf16(u"DirectSound の初期化は正常に終了しました\n");
    }
  }
  return 0;
}

DWORD SoundThreadMain(void* /*parameter*/) {
  SoundOutputState& state = gSoundOutputState;
  // The sound handle lock covers the three sound steps and is released before the soft sound lock
  // is taken, so the thread never holds both locks at once.
  while (state.soundThreadState.load() != 1 && IsSoundSystemStarted() != 0) {
    CsEnter(&HandleTypeTable[HandleTypeSound].lock, __FILE__, __LINE__);
    ProcessStreamSoundsAndBeeps();
    ProcessSoundBufferCycles();
    SweepStoppedPlayingSounds();
    CsLeave(&HandleTypeTable[HandleTypeSound].lock);
    CsEnter(&HandleTypeTable[HandleTypeSoftSound].lock, __FILE__, __LINE__);
    RefillSoftSoundPlayers();
    CsLeave(&HandleTypeTable[HandleTypeSoftSound].lock);
    gApiTable.Sleep(10);
  }
  // Setting 2 releases StopSoundThread's wait loops; the thread handle is still awaited separately
  // because the function has not returned yet.
  state.soundThreadState = 2;
  return 0;
}

int StopSoundThread() {
  SoundOutputState& state = gSoundOutputState;
  if (state.soundThread == nullptr) return 0;
  int running = 0;
  // Only a running thread (0) moves to 1; a thread that has already ended keeps 2, and both loops
  // below are then skipped.
  state.soundThreadState.compare_exchange_strong(running, 1);
  // The first loop stops early once the message pump returns nonzero.
  if (PumpMessagesUnlocked() == 0) {
    while (state.soundThreadState.load() == 1) {
      gApiTable.Sleep(2);
      if (PumpMessagesUnlocked() != 0) break;
    }
  }
  // Also when the program is to end, nothing the thread uses may go before it
  // does: the wait goes on, still serving messages, until the thread is done.
  while (state.soundThreadState.load() == 1) {
    gApiTable.Sleep(2);
    PumpMessagesUnlocked();
  }
  // State 2 is set just before the thread function returns, so the handle itself is awaited before
  // it is closed.
  gApiTable.WaitForSingleObject(state.soundThread, INFINITE);
  gApiTable.CloseHandle(state.soundThread);
  state.soundThread = nullptr;
  return 0;
}

int SoundUpkeepRunsInPump() {
  return WindowSettings.logicalProcessors <= 1 || gSoundOutputState.soundThread == nullptr ? 1 : 0;
}

int ShutdownSoundOutput() {
  SoundOutputState& state = gSoundOutputState;
  DeleteTemporaryMidiFile();
  // DirectMusic mode is shut down in addition to the one back end that the chain below picks from
  // the same settings.
  if (state.directMusicMode == 1 || state.directMusicMode == 2) ShutdownDirectMusicOutput();
  if (state.useWaveOut != 0) {
    ShutdownWaveOutOutput();
  } else if (state.useAsio != 0) {
    ShutdownAsioOutput();
  } else if (state.wasapiFailed == 0) {
    StopWasapiOutput();
  } else if (state.useXAudio2 != 0) {
    ShutdownXAudio2Output();
  } else {
    // In the DirectSound branch both buffers are released before the DirectSound object.
    ReleaseDirectSoundBuffer(state.primaryBuffer);
    ReleaseDirectSoundBuffer(state.silentBuffer);
    if (state.directSound != nullptr) state.directSound->Release();
    state.directSound = nullptr;
    LogAddUtf16(u"DirectSound の終了処理は正常に終了しました\n");
  }
  state.outputStarted = 0;
  state.deviceChanged = 0;
  gSoundOwnMixing = 0;
  return 0;
}

// Turns any nonzero flag into exactly 1.
int IsSoundOutputStarted() { return gSoundOutputState.outputStarted != 0 ? 1 : 0; }
