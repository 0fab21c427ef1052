// WASAPI output over the audio engine on SDL's dummy driver: exclusive and
// shared starts with their retries, the period, the play thread, the clock,
// the notification client and the reopen after a default-device change.
#include "Sound/Wasapi.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Sound/PlayBuffer.h"
#include "tests/library/Sound/ReaderThreadGate.h"
#include "tests/library/Sound/SoundOutputTestSupport.h"
#include "tests/library/Sound/SoundTestSupport.h"

namespace {

using ::testing::ElementsAre;
using namespace sound_output_test;
using platform::eCapture;
using platform::eCommunications;
using platform::eConsole;
using platform::eMultimedia;
using platform::eRender;

// The exclusive-mode candidates in the order they are tried.
struct Candidate {
  platform::DWORD rate;
  platform::WORD container;
  platform::WORD valid;
  bool isFloat;
};

std::vector<Candidate> Candidates() {
  std::vector<Candidate> list;
  for (platform::DWORD rate : {44100u, 48000u, 88200u, 96000u, 176400u, 192000u}) {
    list.push_back({rate, 16, 16, false});
    list.push_back({rate, 24, 24, false});
    list.push_back({rate, 32, 24, false});
    list.push_back({rate, 32, 32, false});
    list.push_back({rate, 32, 32, true});
  }
  return list;
}

int CandidateIndex(const platform::WAVEFORMATEXTENSIBLE& format) {
  const std::vector<Candidate> list = Candidates();
  for (size_t i = 0; i < list.size(); ++i) {
    const Candidate& c = list[i];
    const bool isFloat = platform::IsEqualGUID(format.SubFormat, platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    if (format.Format.nSamplesPerSec == c.rate && format.Format.wBitsPerSample == c.container &&
        format.Samples.wValidBitsPerSample == c.valid && isFloat == c.isFloat && format.Format.nChannels == 2 &&
        format.Format.nBlockAlign == c.container / 4) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

uint64_t MixedFrames() {
  CsHold hold(MixListLock(), __FILE__, __LINE__);
  return gMixedFrameTotal;
}

class WasapiOutput : public SoundOutputTest {
 protected:
  void TearDown() override {
    for (PlayBuffer& buffer : buffers_) {
      if (buffer.valid != 0) PlayBufferTerminate(&buffer);
    }
    SoundOutputTest::TearDown();
  }

  // A 16-bit stereo buffer at 44,100 Hz under library mixing.
  PlayBuffer* MakeBuffer(uint32_t frames) {
    PlayBuffer* buffer = &buffers_.emplace_back();
    const platform::WAVEFORMATEX format = sound_test::PcmFormat(16, 2, 44100);
    EXPECT_EQ(PlayBufferCreate(buffer, frames * 4, &format, nullptr, 0), 0);
    return buffer;
  }

 private:
  std::deque<PlayBuffer> buffers_;
};

TEST_F(WasapiOutput, ExclusiveWithoutAnAcceptedFormatRetriesShared) {
  gSoundOutputState.wasapiExclusive = 1;
  ASSERT_EQ(StartSoundOutput(), 0);
  EXPECT_TRUE(Logged("デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます\n"));
  EXPECT_TRUE(Logged("WASAPI の排他モードがサポートするフォーマットが見つかりませんでした\n"));
  EXPECT_TRUE(Logged("排他モードの初期化に失敗したので共有モードの初期化を試行します\n"));
  EXPECT_EQ(LoggedCount("WASAPI の初期化を行います\n"), 2);
  EXPECT_TRUE(Logged("動作モード         : 共有モード\n"));
  EXPECT_EQ(gSoundOutputState.wasapiExclusive, 0);
  EXPECT_EQ(gSoundOutputState.wasapiFailed, 0);
  EXPECT_EQ(gMixOutputFormat.isFloat, 1);
  ExpectBalancedIndent();
}

TEST_F(WasapiOutput, ExclusiveOpensTheFirstAcceptedCandidate) {
  const std::vector<Candidate> list = Candidates();
  for (int first : {0, 7, 29}) {
    SCOPED_TRACE(first);
    const Candidate& expected = list[static_cast<size_t>(first)];
    gSoundOutputState.wasapiExclusive = 1;
    platform::SetAudioEngineExclusiveFormats(
        [first](const platform::WAVEFORMATEXTENSIBLE& format) { return CandidateIndex(format) >= first; });
    {
      CsHold hold(MixListLock(), __FILE__, __LINE__);
      gMixedFrameTotal = 0;
    }
    ClearLoggedTexts();
    ASSERT_EQ(StartSoundOutput(), 0);
    EXPECT_EQ(Logged("デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます\n"), first != 0);
    EXPECT_TRUE(Logged("サンプリングレート : " + std::to_string(expected.rate) + " Hz\n"));
    EXPECT_TRUE(Logged("量子化ビット深度   : " + std::to_string(expected.container) + " bit\n"));
    EXPECT_TRUE(Logged("有効ビット深度　   : " + std::to_string(expected.valid) + " bit\n"));
    EXPECT_TRUE(Logged(expected.isFloat ? "データ形式         : 浮動小数点型\n" : "データ形式         : 整数型\n"));
    EXPECT_TRUE(Logged("動作モード         : 排他モード\n"));
    EXPECT_FALSE(Logged("フォーマットに変更があったためフォーマット情報を再出力\n"));
    ExpectBalancedIndent();

    const MixOutputFormat& mix = gMixOutputFormat;
    EXPECT_EQ(mix.samplesPerSec, expected.rate);
    EXPECT_EQ(mix.bitsPerSample, expected.container);
    EXPECT_EQ(mix.validBitsPerSample, expected.valid);
    EXPECT_EQ(mix.blockAlign, expected.container / 4);
    EXPECT_EQ(mix.isFloat, expected.isFloat ? 1 : 0);
    EXPECT_EQ(mix.validBitsAtTop, 1);
    EXPECT_EQ(CandidateIndex(gSoundOutputState.outputWaveFormat), first);
    // The event-driven thread hands the device one whole buffer after another.
    const uint64_t buffer = gSoundOutputState.bufferFrames;
    ASSERT_TRUE(WaitFor([buffer] { return MixedFrames() >= 3 * buffer; }));
    EXPECT_EQ(MixedFrames() % buffer, 0u);
    ShutdownSoundOutput();
  }
}

TEST_F(WasapiOutput, RefusedInitialisationWalksTheCandidates) {
  gSoundOutputState.wasapiExclusive = 1;
  // The device claims the first format but takes only the fourth candidate on.
  auto claims = std::make_shared<std::atomic<int>>(1);
  platform::SetAudioEngineExclusiveFormats([claims](const platform::WAVEFORMATEXTENSIBLE& format) {
    if (CandidateIndex(format) == 0 && claims->exchange(0) == 1) return true;
    return CandidateIndex(format) >= 3;
  });
  ASSERT_EQ(StartSoundOutput(), 0);
  EXPECT_FALSE(Logged("デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます\n"));
  EXPECT_TRUE(Logged("フォーマットに変更があったためフォーマット情報を再出力\n"));
  EXPECT_EQ(LoggedCount("量子化ビット深度   : 16 bit\n"), 1);
  EXPECT_EQ(LoggedCount("量子化ビット深度   : 32 bit\n"), 1);
  EXPECT_EQ(CandidateIndex(gSoundOutputState.outputWaveFormat), 3);
  EXPECT_EQ(gMixOutputFormat.validBitsPerSample, 32);
  EXPECT_TRUE(Logged("動作モード         : 排他モード\n"));
  ExpectBalancedIndent();
}

TEST_F(WasapiOutput, ExhaustedCandidatesEndInTheSharedRetry) {
  gSoundOutputState.wasapiExclusive = 1;
  auto claims = std::make_shared<std::atomic<int>>(1);
  platform::SetAudioEngineExclusiveFormats([claims](const platform::WAVEFORMATEXTENSIBLE&) {
    return claims->exchange(0) == 1;
  });
  ASSERT_EQ(StartSoundOutput(), 0);
  EXPECT_TRUE(Logged("オーディオクライアントの初期化に失敗しました　エラーコード：88890008\n"));
  EXPECT_TRUE(Logged("排他モードでの初期化に失敗したので共有モードでの初期化を試行します\n"));
  EXPECT_TRUE(Logged("動作モード         : 共有モード\n"));
  EXPECT_EQ(gSoundOutputState.wasapiExclusive, 0);
  ExpectBalancedIndent();
}

TEST_F(WasapiOutput, UnalignedBufferAdjustsThePeriod) {
  platform::SetAudioEngineUnalignedOnce();
  ASSERT_EQ(StartSoundOutput(), 0);
  const std::vector<std::string> logged = LoggedTexts();
  const auto found =
      std::find(logged.begin(), logged.end(),
                "オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します\n");
  ASSERT_NE(found, logged.end());
  ASSERT_GE(logged.end() - found, 3);
  EXPECT_EQ(found[1], "オーディオクライアントのバッファサンプル数 : 448 sample\n");
  // 10,000,000 x 448 / 44,100, truncated.
  EXPECT_EQ(found[2], "調整後の遅延時間   : 10158.7 μs ( 10.159 ms )\n");
  EXPECT_EQ(gSoundOutputState.periodInUse, 101587);
  EXPECT_TRUE(Logged("動作モード         : 共有モード\n"));
  ExpectBalancedIndent();
}

TEST_F(WasapiOutput, RequestedPeriodIsKeptAboveTheMinimum) {
  struct Case {
    int given;
    int requested;
    int64_t period;
    const char* line;
  };
  const Case cases[] = {
      {1, 10000, 30000, "遅延時間           : 3.000 ms\n"},
      {1, 50000, 50000, "遅延時間           : 5.000 ms\n"},
      {1, -1, 100000, "遅延時間           : 10.000 ms\n"},
      {0, 50000, 100000, "遅延時間           : 10.000 ms\n"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.line);
    gSoundOutputState.wasapiSettingsGiven = entry.given;
    gSoundOutputState.wasapiPeriod = entry.requested;
    ClearLoggedTexts();
    ASSERT_EQ(StartSoundOutput(), 0);
    EXPECT_EQ(gSoundOutputState.periodInUse, entry.period);
    EXPECT_TRUE(Logged(entry.line));
    ShutdownSoundOutput();
  }
}

// A sound is heard the queued frames after it starts: the play thread keeps
// two and a half device periods ahead of the device, not the whole of a
// buffer that the device makes longer.
TEST_F(WasapiOutput, SharedModeKeepsTwoAndAHalfPeriodsQueuedOfALongerBuffer) {
  struct Case {
    int given;
    int requested;
    platform::UINT32 queued;
    platform::UINT32 period;
  };
  // At 44,100 Hz a period of 10 ms is 441 frames, one of 5 ms 221 (rounded
  // up); two and a half of them, rounded up.
  const Case cases[] = {{0, 0, 1103, 441}, {1, 50000, 553, 221}};
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.queued);
    gSoundOutputState.wasapiSettingsGiven = entry.given;
    gSoundOutputState.wasapiPeriod = entry.requested;
    // Paused, the device takes nothing: the start's silence is all there is.
    platform::SetAudioEnginePaused(true);
    ASSERT_EQ(StartSoundOutput(), 0);
    EXPECT_EQ(WasapiQueuedFrames(), entry.queued);
    EXPECT_GT(gSoundOutputState.bufferFrames, 2 * entry.queued);
    platform::UINT32 padding = 0;
    ASSERT_EQ(gSoundOutputState.audioClient->GetCurrentPadding(&padding), platform::S_OK);
    EXPECT_EQ(padding, entry.queued);
    EXPECT_EQ(MixedFrames(), 0u);

    // Running, the device is never fed past the thread's mark. A busy
    // machine may raise the mark by late turns, a period at a time.
    platform::SetAudioEnginePaused(false);
    platform::UINT32 most = 0;
    ASSERT_TRUE(WaitFor([&] {
      gSoundOutputState.audioClient->GetCurrentPadding(&padding);
      most = std::max(most, padding);
      return MixedFrames() >= 4 * entry.queued;
    }));
    const platform::UINT32 mark = gSoundOutputState.sharedQueuedFrames.load();
    EXPECT_LE(most, mark);
    EXPECT_TRUE(mark == gSoundOutputState.bufferFrames || (mark - entry.queued) % entry.period == 0) << mark;
    ShutdownSoundOutput();
    {
      CsHold hold(MixListLock(), __FILE__, __LINE__);
      gMixedFrameTotal = 0;
    }
  }
}

// A turn that comes so late that the device nearly ran dry makes the play
// thread keep a period more queued, until a second of output has gone by
// without another.
std::atomic<bool> gLateTurnAsked{false};
decltype(gApiTable.WaitForSingleObject) gPlainWait = nullptr;

// The play thread's wait for the device; when a late turn is asked, the
// paused device takes all there was before the thread goes on.
platform::DWORD WaitUntilDryWhenAsked(platform::HANDLE object, platform::DWORD milliseconds) {
  const platform::DWORD result = gPlainWait(object, milliseconds);
  if (object != gSoundOutputState.refillEvent || !gLateTurnAsked.load()) return result;
  platform::SetAudioEnginePaused(false);
  platform::UINT32 padding = 1;
  while (gSoundOutputState.audioClient->GetCurrentPadding(&padding) == platform::S_OK && padding != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  platform::SetAudioEnginePaused(true);
  gLateTurnAsked = false;
  return result;
}

// The device stays paused but for the one late turn, so that no turn of the
// thread comes late on its own, however busy the machine.
TEST_F(WasapiOutput, ALateTurnKeepsAPeriodMoreQueuedForASecond) {
  gPlainWait = gApiTable.WaitForSingleObject;
  gApiTable.WaitForSingleObject = WaitUntilDryWhenAsked;
  struct Unhook {
    ~Unhook() {
      ShutdownSoundOutput();
      gApiTable.WaitForSingleObject = gPlainWait;
      gLateTurnAsked = false;
      platform::SetAudioEnginePaused(false);
    }
  } unhook;
  platform::SetAudioEnginePaused(true);
  ASSERT_EQ(StartSoundOutput(), 0);
  const platform::UINT32 base = WasapiQueuedFrames();
  const platform::UINT32 period = 441;

  gLateTurnAsked = true;
  platform::UINT32 padding = 0;
  // The late turn feeds the dry device up to the new mark, and the paused
  // device keeps all of it.
  ASSERT_TRUE(WaitFor([&] {
    return !gLateTurnAsked && gSoundOutputState.audioClient->GetCurrentPadding(&padding) == platform::S_OK &&
           padding != 0;
  }));
  EXPECT_EQ(gSoundOutputState.sharedQueuedFrames.load(), base + period);
  EXPECT_EQ(padding, base + period);
  EXPECT_EQ(MixedFrames(), base + period);

  // Running on time again, the thread lets the extra period go after a
  // second of output (late turns of a busy machine only put that off).
  platform::SetAudioEnginePaused(false);
  ASSERT_TRUE(WaitFor([&] { return gSoundOutputState.sharedQueuedFrames.load() == base; }));
  EXPECT_GE(MixedFrames(), 44100u);
}

TEST_F(WasapiOutput, ClockCountsWhatTheDeviceTook) {
  uint64_t position = 0;
  uint64_t frequency = 0;
  EXPECT_EQ(GetOutputClockWin(&position, &frequency), -1);
  ASSERT_EQ(StartSoundOutput(), 0);
  ASSERT_TRUE(WaitFor([&] { return GetOutputClockWin(&position, &frequency) == 0 && position > 0; }));
  EXPECT_EQ(frequency, 44100u);
  platform::SetAudioEngineClockFailing(true);
  EXPECT_EQ(GetOutputClockWin(&position, &frequency), -1);
  platform::SetAudioEngineClockFailing(false);
  ShutdownSoundOutput();
  EXPECT_EQ(GetOutputClockWin(&position, &frequency), -1);
}

// The play thread waits through the table too, at the same time.
TEST_F(WasapiOutput, StopJoinsThePlayThreadAndReleasesEverything) {
  ASSERT_EQ(StartSoundOutput(), 0);
  const platform::HANDLE thread = gSoundOutputState.playThread;
  ASSERT_NE(thread, nullptr);
  // The play thread calls through the table's wait as long as it runs: the
  // stop's waits are noted behind it instead.
  ASSERT_TRUE(sound_test::ThreadHooks::Installed());
  sound_test::ThreadHooks::WatchWaitsOf(platform::GetCurrentThreadId());
  EXPECT_EQ(StopWasapiOutput(), 0);
  const auto waits = sound_test::ThreadHooks::WatchedWaits();
  sound_test::ThreadHooks::WatchWaitsOf(0);
  EXPECT_THAT(waits, ::testing::Contains(std::make_pair(thread, platform::INFINITE)));
  const SoundOutputState& state = gSoundOutputState;
  EXPECT_EQ(state.playThread, nullptr);
  EXPECT_EQ(state.wasapiRun.load(), 0);
  EXPECT_EQ(state.renderClient, nullptr);
  EXPECT_EQ(state.audioClock, nullptr);
  EXPECT_EQ(state.audioClient, nullptr);
  EXPECT_EQ(state.device, nullptr);
  EXPECT_EQ(state.deviceEnumerator, nullptr);
  EXPECT_EQ(state.notificationClient, nullptr);
  EXPECT_EQ(platform::AudioEngineRate(), 0u);
}

// The refill event and the engine's streams when that event was closed.
platform::HANDLE gWatchedEvent = nullptr;
std::atomic<int> gStreamsWhenEventClosed{-1};
decltype(gApiTable.CloseHandle) realClose = nullptr;

platform::BOOL WatchedClose(platform::HANDLE object) {
  if (object == gWatchedEvent) gStreamsWhenEventClosed = platform::AudioEngineStreamCount();
  return realClose(object);
}

// A started client is a stream of the engine, which signals its event every
// period: the client is stopped before the event is closed.
TEST_F(WasapiOutput, TheClientIsStoppedBeforeItsRefillEventIsClosed) {
  platform::SetAudioEngineExclusiveFormats([](const platform::WAVEFORMATEXTENSIBLE&) { return true; });
  for (const int exclusive : {0, 1}) {
    SCOPED_TRACE(exclusive);
    gSoundOutputState.wasapiExclusive = exclusive;
    const int streamsBefore = platform::AudioEngineStreamCount();
    ASSERT_EQ(StartSoundOutput(), 0);
    ASSERT_EQ(gSoundOutputState.wasapiExclusive, exclusive);
    ASSERT_EQ(platform::AudioEngineStreamCount(), streamsBefore + 1);
    gWatchedEvent = gSoundOutputState.refillEvent;
    ASSERT_NE(gWatchedEvent, nullptr);
    gStreamsWhenEventClosed = -1;
    realClose = gApiTable.CloseHandle;
    gApiTable.CloseHandle = WatchedClose;
    ShutdownSoundOutput();
    gApiTable.CloseHandle = realClose;
    EXPECT_EQ(gStreamsWhenEventClosed.load(), streamsBefore);
  }
}

TEST_F(WasapiOutput, SilentDeviceCannotHoldTheExclusiveThread) {
  gSoundOutputState.wasapiExclusive = 1;
  platform::SetAudioEngineExclusiveFormats([](const platform::WAVEFORMATEXTENSIBLE&) { return true; });
  platform::SetAudioEnginePaused(true);
  ASSERT_EQ(StartSoundOutput(), 0);
  // One buffer is asked for at the start; the paused device asks for no more.
  const uint64_t buffer = gSoundOutputState.bufferFrames;
  ASSERT_TRUE(WaitFor([buffer] { return MixedFrames() == buffer; }));
  EXPECT_EQ(StopWasapiOutput(), 0);
  EXPECT_EQ(MixedFrames(), buffer);
}

TEST_F(WasapiOutput, NotificationClientNotesConsolePlaybackChangesOnly) {
  auto* client = new RuRaz::D_CMMNotificationClient();
  void* object = nullptr;
  ASSERT_EQ(client->QueryInterface(platform::IID_IMMNotificationClient, &object), platform::S_OK);
  EXPECT_EQ(object, static_cast<platform::IMMNotificationClient*>(client));
  ASSERT_EQ(client->QueryInterface(platform::IID_IUnknown, &object), platform::S_OK);
  EXPECT_EQ(client->QueryInterface(platform::IID_IAudioClient, &object), platform::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(client->AddRef(), 4u);
  EXPECT_EQ(client->Release(), 3u);

  struct Case {
    platform::EDataFlow flow;
    platform::ERole role;
    int flagged;
  };
  const Case cases[] = {{eRender, eConsole, 1},       {eRender, eMultimedia, 0}, {eRender, eCommunications, 0},
                        {eCapture, eConsole, 0},      {platform::eAll, eConsole, 0}};
  for (const Case& entry : cases) {
    gSoundOutputState.deviceChanged = 0;
    EXPECT_EQ(client->OnDefaultDeviceChanged(entry.flow, entry.role, u"id"), platform::S_OK);
    EXPECT_EQ(gSoundOutputState.deviceChanged.load(), entry.flagged) << entry.flow << "/" << entry.role;
  }
  gSoundOutputState.deviceChanged = 0;
  EXPECT_EQ(client->OnDeviceAdded(u"id"), platform::S_OK);
  EXPECT_EQ(client->OnDeviceRemoved(u"id"), platform::S_OK);
  EXPECT_EQ(client->OnDeviceStateChanged(u"id", 1), platform::S_OK);
  EXPECT_EQ(client->OnPropertyValueChanged(u"id", platform::PKEY_Device_FriendlyName), platform::S_OK);
  EXPECT_EQ(gSoundOutputState.deviceChanged.load(), 0);
  EXPECT_EQ(client->Release(), 2u);
  EXPECT_EQ(client->Release(), 1u);
  EXPECT_EQ(client->Release(), 0u);
}

TEST_F(WasapiOutput, ConsoleDeviceChangeReopensWithSoundsWhereTheyWere) {
  // Paused, the device takes nothing, so nothing moves but the reopen.
  platform::SetAudioEnginePaused(true);
  ASSERT_EQ(StartSoundOutput(), 0);
  PlayBuffer* buffer = MakeBuffer(1000);
  ASSERT_EQ(PlayBufferSetPosition(buffer, 400), 0);
  ASSERT_EQ(PlayBufferPlay(buffer, 1), 0);
  {
    CsHold hold(MixListLock(), __FILE__, __LINE__);
    gMixedFrameTotal = 44100;
  }

  for (auto [flow, role] : {std::pair{eRender, eMultimedia}, {eRender, eCommunications}, {eCapture, eConsole}}) {
    platform::SimulateDefaultAudioDeviceChange(flow, role);
  }
  EXPECT_EQ(gSoundOutputState.deviceChanged.load(), 0);
  ClearLoggedTexts();
  EXPECT_EQ(ReopenWasapiOnDeviceChange(), 0);
  EXPECT_TRUE(LoggedTexts().empty());

  platform::SimulateDefaultAudioDeviceChange(eRender, eConsole);
  EXPECT_EQ(gSoundOutputState.deviceChanged.load(), 1);
  EXPECT_EQ(ReopenWasapiOnDeviceChange(), 0);
  EXPECT_EQ(gSoundOutputState.deviceChanged.load(), 0);
  EXPECT_EQ(LoggedCount("WASAPI の初期化は正常に終了しました\n"), 1);
  EXPECT_EQ(IsSoundOutputStarted(), 1);
  EXPECT_EQ(buffer->position, 100u);
  EXPECT_EQ(buffer->playing, 1);
  EXPECT_EQ(buffer->inMixList, 1);
  EXPECT_EQ(MixedFrames(), 44100u);
  // The new clock counts on from what was mixed before it.
  uint64_t position = 0;
  uint64_t frequency = 0;
  ASSERT_EQ(GetOutputClockWin(&position, &frequency), 0);
  EXPECT_EQ(position, 44100u);
  EXPECT_EQ(frequency, 44100u);

  // A new output device may take the default: the device's event raises the flag too.
  SDL_Event added{};
  added.type = SDL_AUDIODEVICEADDED;
  added.adevice.iscapture = 0;
  ASSERT_EQ(SDL_PushEvent(&added), 1);
  EXPECT_EQ(gSoundOutputState.deviceChanged.load(), 1);
  SDL_FlushEvent(SDL_AUDIODEVICEADDED);
}

// The own-mixing flag as each object creation of the reopen found it.
std::vector<int> ownMixingSeen;
platform::FARPROC realCreate = nullptr;

platform::HRESULT CreateSeeingOwnMixing(platform::REFCLSID classId, platform::IUnknown* outer, platform::DWORD context,
                                        platform::REFIID interfaceId, void** object) {
  ownMixingSeen.push_back(gSoundOwnMixing);
  return reinterpret_cast<platform::CoCreateInstanceProc>(realCreate)(classId, outer, context, interfaceId, object);
}

TEST_F(WasapiOutput, FailedReopenKeepsMixingWithoutADevice) {
  ASSERT_EQ(StartSoundOutput(), 0);
  platform::SetAudioEngineNoDevice(true);
  platform::SimulateDefaultAudioDeviceChange(eRender, eConsole);
  ClearLoggedTexts();
  ownMixingSeen.clear();
  realCreate = gApiTable.CoCreateInstance;
  gApiTable.CoCreateInstance = reinterpret_cast<platform::FARPROC>(CreateSeeingOwnMixing);
  EXPECT_EQ(ReopenWasapiOnDeviceChange(), 0);
  gApiTable.CoCreateInstance = realCreate;
  EXPECT_TRUE(Logged("IMMDevice の取得に失敗しました\n"));
  // The sound thread never saw the output leave library mixing: a sound made
  // meanwhile would have gone to the DirectSound half, which is not open.
  EXPECT_THAT(ownMixingSeen, ElementsAre(1, 1));
  const SoundOutputState& state = gSoundOutputState;
  EXPECT_EQ(IsSoundOutputStarted(), 1);
  EXPECT_EQ(gSoundOwnMixing, 1);
  EXPECT_EQ(state.wasapiFailed, 0);
  EXPECT_EQ(state.device, nullptr);
  EXPECT_NE(state.deviceEnumerator, nullptr);
  EXPECT_NE(state.playThread, nullptr);

  // Sounds are taken, play unheard and end.
  PlayBuffer* buffer = MakeBuffer(441);
  ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
  ASSERT_TRUE(WaitFor([buffer] {
    CsHold hold(MixListLock(), __FILE__, __LINE__);
    return buffer->playing == 0;
  }));
  EXPECT_EQ(buffer->position, 441u);

  // The next change finds the device again.
  platform::SetAudioEngineNoDevice(false);
  platform::SimulateDefaultAudioDeviceChange(eRender, eConsole);
  ClearLoggedTexts();
  EXPECT_EQ(ReopenWasapiOnDeviceChange(), 0);
  EXPECT_TRUE(Logged("WASAPI の初期化は正常に終了しました\n"));
  EXPECT_NE(state.audioClient, nullptr);
  EXPECT_NE(state.renderClient, nullptr);
}

TEST_F(WasapiOutput, ClosedOutputIgnoresAStaleDeviceChange) {
  gSoundOutputState.deviceChanged = 1;
  EXPECT_EQ(ReopenWasapiOnDeviceChange(), 0);
  EXPECT_EQ(gSoundOutputState.deviceChanged.load(), 0);
  EXPECT_EQ(IsSoundOutputStarted(), 0);
  EXPECT_EQ(gSoundOutputState.audioClient, nullptr);
}

TEST(WasapiDeviceFormat, IsCopiedByItsOwnSizeAndWidened) {
  auto bytesOf = [](const platform::WAVEFORMATEX& format) {
    std::vector<uint8_t> bytes(sizeof(platform::WAVEFORMATEX));
    std::memcpy(bytes.data(), &format, bytes.size());
    return bytes;
  };
  OutputWaveFormat out{};
  // Exactly 18 bytes: a read past them shows under the address sanitizer.
  std::vector<uint8_t> plain = bytesOf({platform::WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 192000, 4, 32, 0});
  CopyDeviceFormat(reinterpret_cast<const platform::WAVEFORMATEX*>(plain.data()), &out);
  EXPECT_EQ(out.Format.wFormatTag, platform::WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(out.Format.nChannels, 1);
  EXPECT_EQ(out.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(out.Format.nAvgBytesPerSec, 192000u);
  EXPECT_EQ(out.Format.nBlockAlign, 4);
  EXPECT_EQ(out.Format.wBitsPerSample, 32);
  EXPECT_EQ(out.Format.cbSize, 22);
  EXPECT_EQ(out.Samples.wValidBitsPerSample, 32);
  EXPECT_EQ(out.dwChannelMask, platform::SPEAKER_FRONT_CENTER);
  EXPECT_TRUE(platform::IsEqualGUID(out.SubFormat, platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));

  plain = bytesOf({platform::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0});
  CopyDeviceFormat(reinterpret_cast<const platform::WAVEFORMATEX*>(plain.data()), &out);
  EXPECT_EQ(out.Samples.wValidBitsPerSample, 16);
  EXPECT_EQ(out.dwChannelMask, platform::SPEAKER_FRONT_LEFT | platform::SPEAKER_FRONT_RIGHT);
  EXPECT_TRUE(platform::IsEqualGUID(out.SubFormat, platform::KSDATAFORMAT_SUBTYPE_PCM));

  // An extensible tag without its extension is read as the plain part only.
  plain = bytesOf({platform::WAVE_FORMAT_EXTENSIBLE, 2, 44100, 352800, 8, 32, 0});
  CopyDeviceFormat(reinterpret_cast<const platform::WAVEFORMATEX*>(plain.data()), &out);
  EXPECT_EQ(out.Format.cbSize, 22);
  EXPECT_EQ(out.Samples.wValidBitsPerSample, 32);

  platform::WAVEFORMATEXTENSIBLE extensible{};
  extensible.Format = {platform::WAVE_FORMAT_EXTENSIBLE, 2, 96000, 768000, 8, 32, 22};
  extensible.Samples.wValidBitsPerSample = 24;
  extensible.dwChannelMask = 0x3F;
  extensible.SubFormat = platform::KSDATAFORMAT_SUBTYPE_PCM;
  CopyDeviceFormat(&extensible.Format, &out);
  EXPECT_EQ(std::memcmp(&out, &extensible, sizeof(out)), 0);
}

}  // namespace
