// WASAPI output: the start with its fall-backs, the stop, the play thread,
// the device clock, and the reopen after a default-device change.
#include "Sound/Wasapi.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Log.h"
#include "Sound/Mixer.h"
#include "Windows/ApiTable.h"
#include "Windows/ComCreate.h"
#include "Windows/Thread.h"

using namespace platform;

namespace {

// Exclusive-mode formats, tried rates outer and sample formats inner.
struct SampleKind {
  WORD containerBits;
  WORD validBits;
  bool isFloat;
};
constexpr DWORD kCandidateRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr SampleKind kCandidateKinds[] = {
    {16, 16, false}, {24, 24, false}, {32, 24, false}, {32, 32, false}, {32, 32, true}};
constexpr int kKindCount = static_cast<int>(std::size(kCandidateKinds));
constexpr int kCandidateCount = static_cast<int>(std::size(kCandidateRates)) * kKindCount;

OutputWaveFormat StereoFormat(DWORD rate, const SampleKind& kind) {
  OutputWaveFormat format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = 2;
  format.Format.nSamplesPerSec = rate;
  format.Format.wBitsPerSample = kind.containerBits;
  format.Format.nBlockAlign = static_cast<WORD>(kind.containerBits * 2 / 8);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = kind.validBits;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = kind.isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return format;
}

OutputWaveFormat CandidateFormat(int index) {
  return StereoFormat(kCandidateRates[index / kKindCount], kCandidateKinds[index % kKindCount]);
}

// Half device periods the shared-mode play thread keeps queued ahead of the
// device: two and a half periods. The platform's engine may give a buffer
// several times longer; kept full, it would delay every sound, stop and
// volume change by all of it.
constexpr uint64_t kSharedQueuedHalfPeriods = 5;

bool IsFloatFormat(const OutputWaveFormat& format) {
  return IsEqualGUID(format.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

// The period in use in whole frames of the output, rounded up.
uint32_t PeriodFrames() {
  const SoundOutputState& state = gSoundOutputState;
  const uint64_t rate = state.outputWaveFormat.Format.nSamplesPerSec;
  const uint64_t period = static_cast<uint64_t>(std::max<int64_t>(state.periodInUse, 0));
  return static_cast<uint32_t>(std::min<uint64_t>((period * rate + 9999999) / 10000000, UINT32_MAX));
}

// Guards the audio clock against its release while another thread reads it.
CsRecord* ClockLock() { return ProcessLock<struct WasapiClockLockTag>(); }

void FreeTaskMemory(void* block) {
  if (block != nullptr && gApiTable.CoTaskMemFree != nullptr) {
    reinterpret_cast<void (*)(void*)>(gApiTable.CoTaskMemFree)(block);
  }
}

template <typename Interface>
void ReleaseObject(Interface*& object) {
  if (object == nullptr) return;
  object->Release();
  object = nullptr;
}

// Releases what exists of WASAPI, the notification client last.
void ReleaseWasapiObjects() {
  SoundOutputState& state = gSoundOutputState;
  ReleaseObject(state.renderClient);
  if (state.refillEvent != nullptr) gApiTable.CloseHandle(state.refillEvent);
  state.refillEvent = nullptr;
  {
    CsHold hold(ClockLock(), __FILE__, __LINE__);
    ReleaseObject(state.audioClock);
  }
  ReleaseObject(state.audioClient);
  ReleaseObject(state.device);
  if (state.deviceEnumerator != nullptr && state.notificationClient != nullptr) {
    state.deviceEnumerator->UnregisterEndpointNotificationCallback(state.notificationClient);
  }
  ReleaseObject(state.deviceEnumerator);
  ReleaseObject(state.notificationClient);
  FreeTaskMemory(state.mixFormat);
  state.mixFormat = nullptr;
}

// Set while a device change reopens the output: the sound thread's upkeep
// keeps seeing library mixing, since sounds made meanwhile must not go to the
// DirectSound half, which was never opened. Main thread only.
bool reopening = false;

int FailHard() {
  gSoundOutputState.wasapiFailed = 1;
  if (!reopening) gSoundOwnMixing = 0;
  return -1;
}

// Asks the choice to call the start again, in shared mode.
int AskSharedRetry() {
  LogAddUtf16(u"排他モードでの初期化に失敗したので共有モードでの初期化を試行します\n");
  gSoundOutputState.wasapiExclusive = 0;
  return -1;
}

// Releases everything and logs the message; then a shared retry in exclusive
// mode, a hard failure in shared mode.
int Fail(const char16_t* message, bool exclusive) {
  ReleaseWasapiObjects();
  LogIndentOut();
  LogAddUtf16(message);
  return exclusive ? AskSharedRetry() : FailHard();
}

int HardFailure(const char16_t* message) { return Fail(message, false); }

int FinalFailure(HRESULT result, bool exclusive) {
  ReleaseWasapiObjects();
  LogIndentOut();
  LogFormatUtf16(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", result);
  return exclusive ? AskSharedRetry() : FailHard();
}

void LogDeviceName() {
  IPropertyStore* store = nullptr;
  if (FAILED(gSoundOutputState.device->OpenPropertyStore(STGM_READ, &store)) || store == nullptr) return;
  PROPVARIANT value{};
  if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value))) {
    if (value.vt == VT_LPWSTR && value.pwszVal != nullptr) LogFormatUtf16(u"デバイス名 : %s", value.pwszVal);
    if (gApiTable.PropVariantClear != nullptr) {
      reinterpret_cast<HRESULT (*)(PROPVARIANT*)>(gApiTable.PropVariantClear)(&value);
    }
  }
  store->Release();
}

bool ActivateAudioClient() {
  SoundOutputState& state = gSoundOutputState;
  void* object = nullptr;
  if (FAILED(state.device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &object)) || object == nullptr) return false;
  state.audioClient = static_cast<IAudioClient*>(object);
  return true;
}

// A new audio client in place of the one that refused its initialisation.
bool ReactivateAudioClient() {
  ReleaseObject(gSoundOutputState.audioClient);
  return ActivateAudioClient();
}

int FailReactivation(bool exclusive) { return Fail(u"オーディオクライアントの再取得に失敗しました\n", exclusive); }

// Exclusive mode: the first format the device accepts. false when none.
bool ChooseExclusiveFormat() {
  SoundOutputState& state = gSoundOutputState;
  const DWORD rate = state.wasapiSettingsGiven != 0 && state.wasapiRate > 0 ? static_cast<DWORD>(state.wasapiRate) : 44100;
  state.outputWaveFormat = StereoFormat(rate, kCandidateKinds[0]);
  if (state.audioClient->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &state.outputWaveFormat.Format, nullptr) ==
      S_OK) {
    return true;
  }
  LogFormatUtf16(u"デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます");
  for (int i = 0; i < kCandidateCount; ++i) {
    const OutputWaveFormat candidate = CandidateFormat(i);
    if (state.audioClient->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &candidate.Format, nullptr) == S_OK) {
      state.outputWaveFormat = candidate;
      return true;
    }
  }
  return false;
}

// Initialises the audio client, adjusting the period to an aligned buffer or,
// in exclusive mode, walking the candidate formats. 0, or the start's result.
int InitializeAudioClient(bool exclusive, bool* formatChanged) {
  SoundOutputState& state = gSoundOutputState;
  auto initialize = [&state, exclusive] {
    // Shared mode too is told of the device's progress through the event,
    // rather than polling for it.
    return state.audioClient->Initialize(exclusive ? AUDCLNT_SHAREMODE_EXCLUSIVE : AUDCLNT_SHAREMODE_SHARED,
                                         AUDCLNT_STREAMFLAGS_EVENTCALLBACK, state.periodInUse,
                                         exclusive ? state.periodInUse : 0, &state.outputWaveFormat.Format, nullptr);
  };
  int candidate = -1;
  HRESULT result = initialize();
  while (FAILED(result)) {
    if (result == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
      LogFormatUtf16(
          u"オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します");
      UINT32 frames = 0;
      state.audioClient->GetBufferSize(&frames);
      LogFormatUtf16(u"オーディオクライアントのバッファサンプル数 : %d sample", static_cast<int>(frames));
      const DWORD rate = state.outputWaveFormat.Format.nSamplesPerSec;
      if (rate != 0) {
        state.periodInUse =
            static_cast<int64_t>(static_cast<unsigned __int128>(10000000) * frames / rate);
      }
      LogFormatUtf16(u"調整後の遅延時間   : %.1f μs ( %.3f ms )", state.periodInUse / 10.0,
                     state.periodInUse / 10000.0);
      if (!ReactivateAudioClient()) return FailReactivation(exclusive);
      result = initialize();
      if (FAILED(result)) return FinalFailure(result, exclusive);
      break;
    }
    if (!exclusive || ++candidate >= kCandidateCount) return FinalFailure(result, exclusive);
    *formatChanged = true;
    if (!ReactivateAudioClient()) return FailReactivation(exclusive);
    state.outputWaveFormat = CandidateFormat(candidate);
    SetMixOutputFormat();
    result = initialize();
  }
  return 0;
}

template <typename Interface>
bool GetClientService(const IID& iid, Interface** service) {
  void* object = nullptr;
  if (FAILED(gSoundOutputState.audioClient->GetService(iid, &object)) || object == nullptr) return false;
  *service = static_cast<Interface*>(object);
  return true;
}

// The device starts out with silence where the play thread keeps sound.
void FillBufferWithSilence() {
  SoundOutputState& state = gSoundOutputState;
  state.bufferFrames = 0;
  state.audioClient->GetBufferSize(&state.bufferFrames);
  const uint32_t frames = WasapiQueuedFrames();
  BYTE* data = nullptr;
  if (SUCCEEDED(state.renderClient->GetBuffer(frames, &data)) && data != nullptr) {
    std::memset(data, 0, size_t(state.outputWaveFormat.Format.nBlockAlign) * frames);
    state.renderClient->ReleaseBuffer(frames, 0);
  }
}

bool StartPlayThread() {
  SoundOutputState& state = gSoundOutputState;
  state.wasapiRun = 1;
  HANDLE thread = gApiTable.CreateThread != nullptr
                      ? gApiTable.CreateThread(nullptr, 0, WasapiPlayThread, nullptr, 0, nullptr)
                      : nullptr;
  if (thread == nullptr) {
    state.wasapiRun = 0;
    return false;
  }
  if (gApiTable.SetThreadPriority != nullptr) gApiTable.SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  state.playThread = thread;
  return true;
}

// With no device after a reopen: the mixer keeps running at the output's pace
// into nothing, so sounds go on and end as if heard.
DWORD MixWithoutDevice() {
  SoundOutputState& state = gSoundOutputState;
  const uint32_t rate = gMixOutputFormat.samplesPerSec != 0 ? gMixOutputFormat.samplesPerSec : 44100;
  const uint32_t blockAlign = gMixOutputFormat.blockAlign != 0 ? gMixOutputFormat.blockAlign : 8;
  const uint32_t container = gMixOutputFormat.bitsPerSample / 8;
  const uint32_t chunk = rate / 100;
  std::vector<BYTE> block(size_t(chunk) * blockAlign);
  DWORD last = gApiTable.GetTickCount();
  uint64_t owed = 0;  // frames times 1000
  while (state.wasapiRun.load() != 0) {
    gApiTable.Sleep(5);
    const DWORD now = gApiTable.GetTickCount();
    owed += uint64_t(now - last) * rate;
    last = now;
    // After a long stall (a suspended machine) the time lost is not made up
    // at once: the stop must not wait behind hours of mixing.
    owed = std::min<uint64_t>(owed, uint64_t(rate) * 1000 / 10);
    while (owed >= 1000 && state.wasapiRun.load() != 0) {
      const auto frames = static_cast<uint32_t>(std::min<uint64_t>(owed / 1000, chunk));
      MixPlayBuffers(block.data(), block.data() + container, static_cast<int>(blockAlign), frames);
      owed -= uint64_t(frames) * 1000;
    }
  }
  return 0;
}

// The reopen found no device: library mixing goes on silently and the next
// default-device change tries again.
void KeepMixingWithoutDevice() {
  SoundOutputState& state = gSoundOutputState;
  state.wasapiFailed = 0;
  void* object = nullptr;
  if (SUCCEEDED(CoCreateInstanceOnMainThread(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                             &object, 0))) {
    state.deviceEnumerator = static_cast<IMMDeviceEnumerator*>(object);
    state.notificationClient = new (std::nothrow) RuRaz::D_CMMNotificationClient();
    if (state.notificationClient != nullptr) {
      state.deviceEnumerator->RegisterEndpointNotificationCallback(state.notificationClient);
    }
  }
  gSoundOwnMixing = 1;
  StartPlayThread();
}

}  // namespace

void SetMixOutputFormat() {
  const OutputWaveFormat& format = gSoundOutputState.outputWaveFormat;
  CsHold hold(MixListLock(), __FILE__, __LINE__);
  MixOutputFormat& mix = gMixOutputFormat;
  mix.formatTag = format.Format.wFormatTag;
  mix.channels = format.Format.nChannels;
  mix.samplesPerSec = format.Format.nSamplesPerSec;
  mix.avgBytesPerSec = format.Format.nAvgBytesPerSec;
  mix.blockAlign = format.Format.nBlockAlign;
  mix.bitsPerSample = format.Format.wBitsPerSample;
  mix.extensionSize = format.Format.cbSize;
  mix.validBitsPerSample = format.Samples.wValidBitsPerSample;
  mix.isFloat = IsFloatFormat(format) ? 1 : 0;
  mix.isBigEndian = 0;
  mix.validBitsAtTop = 1;
}

void LogOutputFormat() {
  const OutputWaveFormat& format = gSoundOutputState.outputWaveFormat;
  LogFormatUtf16(u"チャンネル数  　   : %d ch", static_cast<int>(format.Format.nChannels));
  LogFormatUtf16(u"量子化ビット深度   : %d bit", static_cast<int>(format.Format.wBitsPerSample));
  LogFormatUtf16(u"有効ビット深度　   : %d bit", static_cast<int>(format.Samples.wValidBitsPerSample));
  LogFormatUtf16(u"サンプリングレート : %d Hz", static_cast<int>(format.Format.nSamplesPerSec));
  LogFormatUtf16(IsFloatFormat(format) ? u"データ形式         : 浮動小数点型" : u"データ形式         : 整数型");
}


void CopyDeviceFormat(const WAVEFORMATEX* format, OutputWaveFormat* out) {
  *out = OutputWaveFormat{};
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
    std::memcpy(out, format, sizeof(OutputWaveFormat));
    return;
  }
  std::memcpy(&out->Format, format, sizeof(WAVEFORMATEX));
  out->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  out->Format.cbSize = 22;
  out->Samples.wValidBitsPerSample = format->wBitsPerSample;
  out->dwChannelMask = format->nChannels == 1   ? SPEAKER_FRONT_CENTER
                       : format->nChannels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT
                                                : 0;
  out->SubFormat =
      format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
}

int StartWasapiOutput() {
  SoundOutputState& state = gSoundOutputState;
  const bool exclusive = state.wasapiExclusive != 0;
  LogAddUtf16(u"WASAPI の初期化を行います\n");
  gSoundOwnMixing = 1;
  LogIndentIn();

  void* object = nullptr;
  if (FAILED(CoCreateInstanceOnMainThread(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                          &object, 0))) {
    return HardFailure(u"IMMDeviceEnumerator の取得に失敗しました\n");
  }
  state.deviceEnumerator = static_cast<IMMDeviceEnumerator*>(object);
  state.notificationClient = new (std::nothrow) RuRaz::D_CMMNotificationClient();
  if (state.notificationClient != nullptr) {
    state.deviceEnumerator->RegisterEndpointNotificationCallback(state.notificationClient);
  }
  if (FAILED(state.deviceEnumerator->GetDefaultAudioEndpoint(eRender, eConsole, &state.device))) {
    state.device = nullptr;
    return HardFailure(u"IMMDevice の取得に失敗しました\n");
  }
  LogDeviceName();
  if (!ActivateAudioClient()) return HardFailure(u"オーディオクライアントの取得に失敗しました\n");

  REFERENCE_TIME defaultPeriod = 0;
  REFERENCE_TIME minimumPeriod = 0;
  state.audioClient->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
  state.defaultPeriod = defaultPeriod;
  state.minimumPeriod = minimumPeriod;
  LogFormatUtf16(u"デフォルト遅延時間 : %.3f ms", defaultPeriod / 10000.0);
  LogFormatUtf16(u"最小遅延時間       : %.3f ms", minimumPeriod / 10000.0);
  state.periodInUse = state.wasapiSettingsGiven != 0 && state.wasapiPeriod >= 0
                          ? std::max<int64_t>(state.wasapiPeriod, minimumPeriod)
                          : defaultPeriod;
  LogFormatUtf16(u"遅延時間           : %.3f ms", state.periodInUse / 10000.0);

  if (exclusive) {
    if (!ChooseExclusiveFormat()) {
      ReleaseWasapiObjects();
      LogIndentOut();
      LogAddUtf16(u"WASAPI の排他モードがサポートするフォーマットが見つかりませんでした\n");
      LogAddUtf16(u"排他モードの初期化に失敗したので共有モードの初期化を試行します\n");
      state.wasapiExclusive = 0;
      return -1;
    }
  } else {
    if (FAILED(state.audioClient->GetMixFormat(&state.mixFormat)) || state.mixFormat == nullptr) {
      state.mixFormat = nullptr;
      return HardFailure(u"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n");
    }
    CopyDeviceFormat(state.mixFormat, &state.outputWaveFormat);
  }
  SetMixOutputFormat();
  LogOutputFormat();

  bool formatChanged = false;
  if (InitializeAudioClient(exclusive, &formatChanged) != 0) return -1;

  // The new clock counts from 0; the mixer's frames so far are behind it.
  // Nothing mixes now (no play thread runs), so the two locks are taken one
  // after the other, never nested.
  uint64_t mixedSoFar = 0;
  {
    CsHold mixHold(MixListLock(), __FILE__, __LINE__);
    mixedSoFar = gMixedFrameTotal;
  }
  {
    CsHold hold(ClockLock(), __FILE__, __LINE__);
    if (!GetClientService(IID_IAudioClock, &state.audioClock)) state.audioClock = nullptr;
    state.clockBaseFrames = mixedSoFar;
  }
  if (state.audioClock == nullptr) return HardFailure(u"オーディオクロックの取得に失敗しました\n");
  if (formatChanged) {
    LogFormatUtf16(u"フォーマットに変更があったためフォーマット情報を再出力");
    LogOutputFormat();
  }
  state.refillEvent =
      gApiTable.CreateEventA != nullptr ? gApiTable.CreateEventA(nullptr, FALSE, FALSE, nullptr) : nullptr;
  if (state.refillEvent == nullptr) return Fail(u"イベントオブジェクトの作成に失敗しました\n", exclusive);
  if (FAILED(state.audioClient->SetEventHandle(state.refillEvent))) {
    return Fail(u"イベントオブジェクトの設定に失敗しました\n", exclusive);
  }
  if (!GetClientService(IID_IAudioRenderClient, &state.renderClient)) {
    state.renderClient = nullptr;
    return Fail(u"オーディオレンダラーの取得に失敗しました\n", exclusive);
  }
  FillBufferWithSilence();
  if (InitMixBuffer(IsFloatFormat(state.outputWaveFormat) ? 1 : 0, static_cast<int>(state.bufferFrames)) != 0) {
    return HardFailure(u"自前ミキシング作業用バッファの確保に失敗しました\n");
  }
  if (!StartPlayThread()) return HardFailure(u"オーディオ再生用スレッドの作成に失敗しました\n");

  FreeTaskMemory(state.mixFormat);
  state.mixFormat = nullptr;
  state.audioClient->Start();
  LogFormatUtf16(exclusive ? u"動作モード         : 排他モード" : u"動作モード         : 共有モード");
  LogIndentOut();
  LogAddUtf16(u"WASAPI の初期化は正常に終了しました\n");
  return 0;
}

int StopWasapiOutput() {
  SoundOutputState& state = gSoundOutputState;
  if (state.playThread != nullptr) {
    state.wasapiRun = 0;
    // A shared-mode thread waiting for the device's next period sees the
    // flag at once (the exclusive one mixes on every signal).
    if (state.refillEvent != nullptr && state.wasapiExclusive == 0) gApiTable.SetEvent(state.refillEvent);
    gApiTable.WaitForSingleObject(state.playThread, INFINITE);
    gApiTable.CloseHandle(state.playThread);
    state.playThread = nullptr;
  }
  // A started client signals the refill event every period: it is stopped
  // before the event is closed.
  if (state.audioClient != nullptr) state.audioClient->Stop();
  ReleaseWasapiObjects();
  return 0;
}

DWORD WasapiPlayThread(void* /*parameter*/) {
  SoundOutputState& state = gSoundOutputState;
  if (state.renderClient == nullptr) return MixWithoutDevice();
  const int blockAlign = state.outputWaveFormat.Format.nBlockAlign;
  const int container = state.outputWaveFormat.Format.wBitsPerSample / 8;
  BYTE* data = nullptr;
  if (state.wasapiExclusive != 0) {
    while (state.wasapiRun.load() != 0) {
      // The wait is bounded so that a device that stops signalling cannot keep the thread.
      if (gApiTable.WaitForSingleObject(state.refillEvent, 2000) != WAIT_OBJECT_0) continue;
      UINT32 frames = 0;
      state.audioClient->GetBufferSize(&frames);
      if (FAILED(state.renderClient->GetBuffer(frames, &data))) continue;
      MixPlayBuffers(data, data + container, blockAlign, frames);
      state.renderClient->ReleaseBuffer(frames, 0);
    }
    return 0;
  }
  // Each turn tops the queue up to a few periods, not the whole buffer: a
  // sound is heard those periods after it starts, however large the buffer.
  // The turns follow the device: its event comes each time it has taken
  // frames (the wait is bounded, for a device that stops). A turn that finds
  // less than a period left came so late that the device nearly ran dry (a
  // thread without raised priority on a busy machine): from then on a period
  // more is kept, as far as the buffer goes, until a second of output has
  // gone by without another such turn.
  const UINT32 period = PeriodFrames();
  const UINT32 base = WasapiQueuedFrames();
  const uint64_t calmFrames = state.outputWaveFormat.Format.nSamplesPerSec;
  const DWORD bound = static_cast<DWORD>(std::max<int64_t>((state.periodInUse + 9999) / 10000, 1));
  uint64_t calm = 0;
  state.sharedQueuedFrames = base;
  while (state.wasapiRun.load() != 0) {
    // With a device there is an event: it is made before this thread and
    // closed after it.
    gApiTable.WaitForSingleObject(state.refillEvent, bound);
    if (state.wasapiRun.load() == 0) break;
    state.playThreadTurns.fetch_add(1, std::memory_order_relaxed);
    UINT32 padding = 0;
    if (FAILED(state.audioClient->GetCurrentPadding(&padding))) continue;
    UINT32 queued = state.sharedQueuedFrames.load();
    if (padding < period) {
      queued = std::min(queued + period, state.bufferFrames);
      state.sharedQueuedFrames = queued;
      calm = 0;
    }
    if (padding >= queued) continue;
    const UINT32 frames = queued - padding;
    if (FAILED(state.renderClient->GetBuffer(frames, &data))) continue;
    MixPlayBuffers(data, data + container, blockAlign, frames);
    state.renderClient->ReleaseBuffer(frames, 0);
    calm += frames;
    if (queued > base && calm >= calmFrames) {
      state.sharedQueuedFrames = std::max(queued - period, base);
      calm = 0;
    }
  }
  return 0;
}

uint32_t WasapiQueuedFrames() {
  const SoundOutputState& state = gSoundOutputState;
  if (state.wasapiExclusive != 0) return state.bufferFrames;
  const uint64_t period = PeriodFrames();
  return static_cast<uint32_t>(std::min<uint64_t>(state.bufferFrames, (kSharedQueuedHalfPeriods * period + 1) / 2));
}

int ReopenWasapiOnDeviceChange() {
  SoundOutputState& state = gSoundOutputState;
  if (state.deviceChanged.exchange(0) == 0) return 0;
  // Only an open WASAPI output follows the default device.
  if (state.outputStarted == 0 || state.wasapiFailed != 0 || state.useAsio != 0 || state.useWaveOut != 0) return 0;
  reopening = true;
  StopWasapiOutput();
  int result = StartWasapiOutput();
  // An exclusive start that asked for the shared retry gets it.
  if (result != 0 && state.wasapiFailed == 0) result = StartWasapiOutput();
  if (result != 0) KeepMixingWithoutDevice();
  reopening = false;
  return 0;
}

int GetOutputClockWin(uint64_t* position, uint64_t* frequency) {
  const SoundOutputState& state = gSoundOutputState;
  CsHold hold(ClockLock(), __FILE__, __LINE__);
  if (state.audioClock == nullptr) return -1;
  UINT64 played = 0;
  UINT64 ticks = 0;
  if (FAILED(state.audioClock->GetPosition(&played, nullptr)) || FAILED(state.audioClock->GetFrequency(&ticks))) {
    return -1;
  }
  const uint32_t rate = state.outputWaveFormat.Format.nSamplesPerSec;
  const uint64_t base =
      rate != 0 ? static_cast<uint64_t>(static_cast<unsigned __int128>(state.clockBaseFrames) * ticks / rate) : 0;
  *position = played + base;
  *frequency = ticks;
  return 0;
}

namespace RuRaz {

HRESULT D_CMMNotificationClient::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMMNotificationClient)) {
    AddRef();
    *object = static_cast<D_IMMNotificationClient*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG D_CMMNotificationClient::AddRef() { return static_cast<ULONG>(referenceCount_.fetch_add(1) + 1); }

ULONG D_CMMNotificationClient::Release() {
  const int left = referenceCount_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT D_CMMNotificationClient::OnDeviceStateChanged(LPCWSTR, DWORD) { return S_OK; }
HRESULT D_CMMNotificationClient::OnDeviceAdded(LPCWSTR) { return S_OK; }
HRESULT D_CMMNotificationClient::OnDeviceRemoved(LPCWSTR) { return S_OK; }

HRESULT D_CMMNotificationClient::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) {
  if (flow == eRender && role == eConsole) gSoundOutputState.deviceChanged = 1;
  return S_OK;
}

HRESULT D_CMMNotificationClient::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) { return S_OK; }

}  // namespace RuRaz
