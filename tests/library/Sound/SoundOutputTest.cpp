// The choice of the output back end, the DirectSound fall-back with the
// start's tail, the sound thread and the shut-down.
#include "Sound/SoundOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numbers>
#include <string>
#include <vector>

#include "Handle.h"
#include "platform/com/ComClasses.h"
#include "tests/library/Sound/SoundOutputTestSupport.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace sound_output_test;

class OutputChoice : public SoundOutputTest {};

// With the cleared settings from the fixture (no DirectMusic, ASIO, XAudio2 or exclusive mode),
// the start opens WASAPI in shared mode and turns on the library's own mixing.
TEST_F(OutputChoice, DefaultsOpenWasapiInSharedMode) {
  ASSERT_EQ(StartSoundOutput(), 0);
  EXPECT_EQ(IsSoundOutputStarted(), 1);
  EXPECT_EQ(gSoundOwnMixing, 1);
  const std::vector<std::string> expected = {
      "WASAPI の初期化を行います\n",
      "デフォルト遅延時間 : 10.000 ms\n",
      "最小遅延時間       : 3.000 ms\n",
      "遅延時間           : 10.000 ms\n",
      "チャンネル数  　   : 2 ch\n",
      "量子化ビット深度   : 32 bit\n",
      "有効ビット深度　   : 32 bit\n",
      "サンプリングレート : 44100 Hz\n",
      "データ形式         : 浮動小数点型\n",
      "動作モード         : 共有モード\n",
      "WASAPI の初期化は正常に終了しました\n",
  };
  // A copy is taken because the device-name line is checked on its own and then removed before the
  // comparison.
  std::vector<std::string> logged = LoggedTexts();
  // The device's name sits between the first line and the periods.
  ASSERT_GE(logged.size(), expected.size() + 1);
  // rfind with position 0 tests only for the prefix. The name that follows it depends on the SDL
  // driver, so it is not compared.
  EXPECT_EQ(logged[1].rfind("デバイス名 : ", 0), 0u) << logged[1];
  logged.erase(logged.begin() + 1);
  EXPECT_EQ(logged, expected);
  ExpectBalancedIndent();
  // No other back end was tried.
  EXPECT_TRUE(RecordedCalls().empty());

  // A 32-bit float stereo frame is 8 bytes, so 44100 frames a second give 44100 × 8 = 352800 bytes
  // a second. 22 is the size of the extensible format's extra fields.
  const MixOutputFormat& mix = gMixOutputFormat;
  EXPECT_EQ(mix.formatTag, platform::WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(mix.channels, 2);
  EXPECT_EQ(mix.samplesPerSec, 44100u);
  EXPECT_EQ(mix.avgBytesPerSec, 352800u);
  EXPECT_EQ(mix.blockAlign, 8);
  EXPECT_EQ(mix.bitsPerSample, 32);
  EXPECT_EQ(mix.extensionSize, 22);
  EXPECT_EQ(mix.validBitsPerSample, 32);
  EXPECT_EQ(mix.isFloat, 1);
  EXPECT_EQ(mix.isBigEndian, 0);
  EXPECT_EQ(mix.validBitsAtTop, 1);
  EXPECT_EQ(gMixAccumulator.isFloat, 1);
  // The accumulator holds exactly as many frames as the device buffer.
  EXPECT_EQ(gMixAccumulator.capacity, gSoundOutputState.bufferFrames);
  // No mix-format pointer is left held once the start has returned.
  EXPECT_EQ(gSoundOutputState.mixFormat, nullptr);

  // Open already: nothing changes.
  platform::IAudioClient* client = gSoundOutputState.audioClient;
  // A second start while open returns -1 and keeps the same audio client.
  EXPECT_EQ(StartSoundOutput(), -1);
  EXPECT_EQ(gSoundOutputState.audioClient, client);

  // The late part of a WASAPI start logs nothing, unlike DirectSound's, which logs its success
  // line there.
  ClearLoggedTexts();
  ASSERT_EQ(StartSoundOutputLate(), 0);
  EXPECT_TRUE(LoggedTexts().empty());
  // After shutdown the client is cleared and the engine rate reads 0. A fresh start then succeeds,
  // so nothing was left open.
  EXPECT_EQ(ShutdownSoundOutput(), 0);
  EXPECT_EQ(IsSoundOutputStarted(), 0);
  EXPECT_EQ(gSoundOutputState.audioClient, nullptr);
  EXPECT_EQ(platform::AudioEngineRate(), 0u);
  ASSERT_EQ(StartSoundOutput(), 0);
  EXPECT_EQ(IsSoundOutputStarted(), 1);
}

// The DirectSound lines of a start on the silent DirectSound.
const std::vector<std::string> kDirectSoundStart = {
    "DirectSound の初期化を行います\n",
    "DirectSound インターフェースの取得を行います....  ",
    "成功\n",
    "引き続きインターフェースの初期化処理...  ",
    "成功\n",
    "DirectSound デバイスを列挙します\n",
    "Module Name :                   Description : Primary Sound Driver \n",
    "最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz \n",
    "総サウンドメモリ領域:0.00KB 空きサウンドメモリ領域:0.00KB \n\n",
    "利用可能サンプリング精度\n",
    "  Primary    16bit = OK  8bit = OK \n",
    "  Secondary  16bit = OK  8bit = OK \n\n",
    "利用可能チャンネル\n",
    "  Primary    MONO = OK   STEREO = OK \n",
    "  Secondary  MONO = OK   STEREO = OK \n\n",
};

// The last count entries, or all of them when the log is shorter; min keeps the start iterator
// inside the vector. With 20 entries and count 15, this is entries 5 to 19.
std::vector<std::string> TailOf(const std::vector<std::string>& logged, size_t count) {
  return std::vector<std::string>(logged.end() - static_cast<std::ptrdiff_t>(std::min(count, logged.size())),
                                  logged.end());
}

// Without an endpoint, WASAPI fails after its first two log lines and the DirectSound start
// supplies the lines at the end of the log.
TEST_F(OutputChoice, WithoutAnEndpointDirectSoundTakesOver) {
  platform::SetAudioEngineNoDevice(true);
  ASSERT_EQ(StartSoundOutput(), 0);
  const std::vector<std::string> logged = LoggedTexts();
  ASSERT_GE(logged.size(), 2 + kDirectSoundStart.size());
  EXPECT_THAT(std::vector<std::string>(logged.begin(), logged.begin() + 2),
              ElementsAre("WASAPI の初期化を行います\n", "IMMDevice の取得に失敗しました\n"));
  // The DirectSound lines are checked as the tail, since the number of lines between the WASAPI
  // failure and them is not fixed here.
  EXPECT_EQ(TailOf(logged, kDirectSoundStart.size()), kDirectSoundStart);
  ExpectBalancedIndent();

  const SoundOutputState& state = gSoundOutputState;
  // wasapiFailed records the failure and own mixing stays off under DirectSound.
  EXPECT_EQ(state.wasapiFailed, 1);
  EXPECT_EQ(gSoundOwnMixing, 0);
  EXPECT_EQ(IsSoundOutputStarted(), 1);
  ASSERT_NE(state.directSound, nullptr);
  ASSERT_NE(state.primaryBuffer, nullptr);
  // The silent buffer plays, looping, from the start on.
  ASSERT_NE(state.silentBuffer, nullptr);
  platform::DWORD status = 0;
  ASSERT_EQ(state.silentBuffer->GetStatus(&status), platform::DS_OK);
  // The silent buffer must report both playing and looping, not just one of the two flags.
  EXPECT_EQ(status, platform::DSBSTATUS_PLAYING | platform::DSBSTATUS_LOOPING);

  ClearLoggedTexts();
  // Here the late part of the start logs the DirectSound success line.
  ASSERT_EQ(StartSoundOutputLate(), 0);
  EXPECT_THAT(LoggedTexts(), ElementsAre("DirectSound の初期化は正常に終了しました\n"));
  ClearLoggedTexts();
  ASSERT_EQ(ShutdownSoundOutput(), 0);
  EXPECT_THAT(LoggedTexts(), ElementsAre("DirectSound の終了処理は正常に終了しました\n"));
  // Shutdown releases every DirectSound buffer, the silent one included.
  EXPECT_EQ(platform::GetDirectSoundLiveBufferCount(), 0);

  // WASAPI stays out of later starts, also once a device is there.
  platform::SetAudioEngineNoDevice(false);
  ClearLoggedTexts();
  // wasapiFailed persists across shutdown (only the fixture clears it), so this start goes
  // straight to DirectSound even though a device now exists.
  ASSERT_EQ(StartSoundOutput(), 0);
  EXPECT_FALSE(Logged("WASAPI の初期化を行います\n"));
  EXPECT_EQ(LoggedTexts().front(), "DirectSound の初期化を行います\n");
  EXPECT_NE(gSoundOutputState.directSound, nullptr);
}

// Creating the silent buffer retries with fewer capability flags when the full set is refused.
TEST_F(OutputChoice, SilentBufferFallsBackToFewerCapabilities) {
  struct Case {
    const char* name;
    platform::DWORD refused;
    bool made;
  };
  // Refusing GLOBALFOCUS still yields a buffer on the retry without it. Refusing CTRLPAN leaves no
  // silent buffer and logs a failure, yet the start still returns 0.
  const Case cases[] = {
      {"full set", 0, true},
      {"without global focus", platform::DSBCAPS_GLOBALFOCUS, true},
      {"without pan", platform::DSBCAPS_CTRLPAN, false},
  };
  // With wasapiFailed set, each start skips WASAPI and opens DirectSound directly.
  gSoundOutputState.wasapiFailed = 1;
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    // The platform's DirectSound refuses any buffer request that includes these flags.
    platform::SetDirectSoundRefusedBufferFlags(entry.refused);
    ClearLoggedTexts();
    ASSERT_EQ(StartSoundOutput(), 0);
    EXPECT_EQ(gSoundOutputState.silentBuffer != nullptr, entry.made);
    EXPECT_EQ(Logged("無音バッファの作成に失敗しました\n"), !entry.made);
    EXPECT_TRUE(Logged("DirectSound デバイスを列挙します\n"));
    ExpectBalancedIndent();
    // Shutting down between cases makes each start open afresh; its result is not checked.
    ShutdownSoundOutput();
  }
}

// The stand-in's own DirectSound class, for putting it back.
platform::ComClassFactory BuiltInDirectSound() {
  // Searches the built-in class table for the DirectSound class id and returns nullptr when there
  // is none.
  for (auto& [classId, factory] : platform::BuiltInComClasses()) {
    if (platform::IsEqualGUID(classId, platform::CLSID_DirectSound)) return factory;
  }
  return nullptr;
}

// A DirectSound failure fails the whole start with -1 and leaves no interface or primary buffer
// behind.
TEST_F(OutputChoice, FailedDirectSoundFailsTheStart) {
  struct Case {
    const char* name;
    bool classMissing;
    platform::DWORD refused;
    const char* lastLine;
  };
  const Case cases[] = {
      {"no DirectSound class", true, 0, "DirectSoundインターフェースの取得に失敗しました\n"},
      {"no primary buffer", false, platform::DSBCAPS_PRIMARYBUFFER,
       "DirectSoundのプライマリサウンドバッファの作成に失敗しました\n"},
  };
  gSoundOutputState.wasapiFailed = 1;
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    if (entry.classMissing) {
      // This factory returns a null object and REGDB_E_CLASSNOTREG, so obtaining the DirectSound
      // interface fails.
      platform::RegisterComClass(platform::CLSID_DirectSound,
                                 [](platform::IUnknown*, platform::REFIID, void** object) {
                                   *object = nullptr;
                                   return platform::REGDB_E_CLASSNOTREG;
                                 });
    }
    platform::SetDirectSoundRefusedBufferFlags(entry.refused);
    ClearLoggedTexts();
    EXPECT_EQ(StartSoundOutput(), -1);
    // The built-in class is restored right after the start, so the next case and the final start
    // see a working DirectSound.
    platform::RegisterComClass(platform::CLSID_DirectSound, BuiltInDirectSound());
    // The last log line names the step that failed.
    EXPECT_EQ(LoggedTexts().back(), entry.lastLine);
    EXPECT_EQ(IsSoundOutputStarted(), 0);
    EXPECT_EQ(gSoundOutputState.directSound, nullptr);
    EXPECT_EQ(gSoundOutputState.primaryBuffer, nullptr);
    ExpectBalancedIndent();
  }
  // Nothing was left open: a later start succeeds.
  platform::SetDirectSoundRefusedBufferFlags(0);
  // A start succeeds after both failures, which shows neither left anything open.
  EXPECT_EQ(StartSoundOutput(), 0);
}

// The order is DirectMusic, then ASIO, then WASAPI. Each one that fails hands over to the next and
// clears its own flag.
TEST_F(OutputChoice, OtherBackEndsAreTriedInOrderAndFallThrough) {
  SoundOutputState& state = gSoundOutputState;
  state.directMusicMode = 1;
  state.useAsio = 1;
  state.useXAudio2 = 1;
  ASSERT_EQ(StartSoundOutput(), 0);
  const std::vector<std::string> logged = LoggedTexts();
  // The first eight lines show the DirectMusic loader failing, ASIO finding no driver, and WASAPI
  // beginning.
  ASSERT_GE(logged.size(), 8u);
  EXPECT_THAT(std::vector<std::string>(logged.begin(), logged.begin() + 8),
              ElementsAre("DirectSound8 の初期化を行います\n", "DirectMusicLoader8 オブジェクトの作成に失敗しました\n",
                          "前バージョンでの初期化処理に移ります\n", "ASIO の初期化を行います\n",
                          "ASIOドライバの列挙を開始します\n", "ASIOドライバの列挙が完了しました\n",
                          "ASIOドライバがみつかりませんでした\n", "WASAPI の初期化を行います\n"));
  EXPECT_TRUE(Logged("動作モード         : 共有モード\n"));
  EXPECT_EQ(state.directMusicMode, 0);
  EXPECT_EQ(state.useAsio, 0);
  // The DirectMusic start gives up XAudio2.
  EXPECT_EQ(state.useXAudio2, 0);
  ExpectBalancedIndent();
  ShutdownSoundOutput();

  // XAudio2 comes after WASAPI only, and falls through to DirectSound here.
  ClearLoggedTexts();
  // With no device WASAPI fails, XAudio2 is tried only after it, and DirectSound takes over when
  // XAudio2 fails too.
  state.useXAudio2 = 1;
  platform::SetAudioEngineNoDevice(true);
  ASSERT_EQ(StartSoundOutput(), 0);
  const std::vector<std::string> second = LoggedTexts();
  ASSERT_GE(second.size(), 6u);
  // Index 2 skips the WASAPI start and failure lines.
  EXPECT_THAT(std::vector<std::string>(second.begin() + 2, second.begin() + 6),
              ElementsAre("XAudio2 の初期化を行います\n", "XAudio2 インターフェースの取得を行います....  ",
                          "XAudio2インターフェースの取得に失敗しました\n", "DirectSound の初期化を行います\n"));
  EXPECT_EQ(state.useXAudio2, 0);
  EXPECT_NE(state.directSound, nullptr);
  ExpectBalancedIndent();
}

// The tail of the start fills the listener with fixed orientation, position, velocity and cone
// values.
TEST_F(OutputChoice, TailSetsThePlatformListener) {
  ASSERT_EQ(StartSoundOutput(), 0);
  const SoundPlatformListener& listener = gSoundOutputState.platformListener;
  EXPECT_THAT(listener.front, ElementsAre(0.0f, 0.0f, 1.0f));
  EXPECT_THAT(listener.top, ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(listener.position, ElementsAre(0.0f, 0.0f, 0.0f));
  EXPECT_THAT(listener.velocity, ElementsAre(0.0f, 0.0f, 0.0f));
  constexpr float pi = std::numbers::pi_v<float>;
  // The angles are in radians: 5π/6 is 150° and 11π/6 is 330°. Being computed, they are compared
  // with EXPECT_FLOAT_EQ, while the plain constants are compared exactly.
  EXPECT_FLOAT_EQ(listener.cone.innerAngle, pi * 5 / 6);
  EXPECT_FLOAT_EQ(listener.cone.outerAngle, pi * 11 / 6);
  EXPECT_EQ(listener.cone.innerVolume, 1.0f);
  EXPECT_EQ(listener.cone.outerVolume, 0.75f);
  EXPECT_EQ(listener.cone.innerLowPass, 0.0f);
  EXPECT_EQ(listener.cone.outerLowPass, 0.25f);
  EXPECT_EQ(listener.cone.innerReverb, 0.708f);
  EXPECT_EQ(listener.cone.outerReverb, 1.0f);
}

// Each upkeep pass of the sound thread ends in a 10 ms sleep.
std::atomic<int> gUpkeepSleeps{0};
// Holds the table's original Sleep, so CountingSleep can forward to it and TearDown can put it
// back.
decltype(gApiTable.Sleep) gPlainSleep = nullptr;

// Only 10 ms sleeps are counted as upkeep passes. Every call, counted or not, still sleeps through
// the original.
void CountingSleep(platform::DWORD milliseconds) {
  if (milliseconds == 10) gUpkeepSleeps.fetch_add(1);
  gPlainSleep(milliseconds);
}

class SoundThread : public SoundOutputTest {
 protected:
  void SetUp() override {
    SoundOutputTest::SetUp();
    // Both sound handle types are registered for each test and unregistered in TearDown.
    ASSERT_EQ(RegisterHandleType(HandleTypeSound, sizeof(HandleHeader), 16, nullptr, nullptr, nullptr, u"Sound"), 0);
    ASSERT_EQ(RegisterHandleType(HandleTypeSoftSound, sizeof(HandleHeader), 16, nullptr, nullptr, nullptr,
                                 u"SoftSound"),
              0);
    // While started is 1 the thread keeps running. EndsByItselfWithTheSoundLayer clears it to make
    // the thread end on its own.
    gSoundSystem.started = 1;
    gUpkeepSleeps = 0;
    gPlainSleep = gApiTable.Sleep;
    // Sleep is hooked before any test starts the thread, so the first pass is already counted.
    gApiTable.Sleep = CountingSleep;
  }
  void TearDown() override {
    // The base TearDown stops and joins the thread first, so Sleep is restored only once no pass
    // can still call CountingSleep.
    SoundOutputTest::TearDown();
    gApiTable.Sleep = gPlainSleep;
    UnregisterHandleType(HandleTypeSoftSound);
    UnregisterHandleType(HandleTypeSound);
  }

  static int UpkeepPasses() { return gUpkeepSleeps.load(); }
};

// With four processors the late start creates a thread, and the upkeep does not run in the pump.
TEST_F(SoundThread, RunsTheUpkeepUntilStopped) {
  WindowSettings.logicalProcessors = 4;
  ASSERT_EQ(StartSoundOutputLate(), 0);
  ASSERT_NE(gSoundOutputState.soundThread, nullptr);
  EXPECT_EQ(SoundUpkeepRunsInPump(), 0);
  ASSERT_TRUE(WaitFor([] { return UpkeepPasses() >= 2; }));
  // The passes have nothing to do while no output is open.
  EXPECT_THAT(RecordedCalls(), IsEmpty());

  // StopSoundThread pumps messages while it waits (at least one pump). State 2 marks the thread as
  // ended, and its handle is cleared.
  ASSERT_EQ(StopSoundThread(), 0);
  EXPECT_GE(pump_test::PumpCount(), 1);
  EXPECT_EQ(gSoundOutputState.soundThreadState.load(), 2);
  EXPECT_EQ(gSoundOutputState.soundThread, nullptr);
  // Joined: no pass comes after the stop.
  const int passes = UpkeepPasses();
  // The original Sleep is used so this wait is not counted itself; 30 ms leaves room for about
  // three passes if the thread were still running.
  gPlainSleep(30);
  EXPECT_EQ(UpkeepPasses(), passes);
}

// Clearing started lets the thread end by itself and reach state 2. A later stop still returns 0.
TEST_F(SoundThread, EndsByItselfWithTheSoundLayer) {
  WindowSettings.logicalProcessors = 2;
  ASSERT_EQ(StartSoundOutputLate(), 0);
  gSoundSystem.started = 0;
  ASSERT_TRUE(WaitFor([] { return gSoundOutputState.soundThreadState.load() == 2; }));
  EXPECT_EQ(StopSoundThread(), 0);
  EXPECT_EQ(gSoundOutputState.soundThreadState.load(), 2);
}

// A pump that reports the end does not cut the stop short; the thread is still joined and cleared.
TEST_F(SoundThread, StopEndsEvenWhenThePumpReportsTheEnd) {
  WindowSettings.logicalProcessors = 2;
  pump_test::SetPumpHook([] { return 1; });
  ASSERT_EQ(StartSoundOutputLate(), 0);
  ASSERT_EQ(StopSoundThread(), 0);
  EXPECT_GE(pump_test::PumpCount(), 1);
  EXPECT_EQ(gSoundOutputState.soundThreadState.load(), 2);
  EXPECT_EQ(gSoundOutputState.soundThread, nullptr);
}

// With one processor no thread is made, the upkeep runs in the pump, and the stop returns without
// pumping.
TEST_F(SoundThread, OneProcessorLeavesTheUpkeepToThePump) {
  WindowSettings.logicalProcessors = 1;
  ASSERT_EQ(StartSoundOutputLate(), 0);
  EXPECT_EQ(gSoundOutputState.soundThread, nullptr);
  EXPECT_EQ(SoundUpkeepRunsInPump(), 1);
  EXPECT_EQ(StopSoundThread(), 0);
  EXPECT_EQ(pump_test::PumpCount(), 0);
}

// Matches CreateThread's signature and returns null, so every thread creation fails.
platform::HANDLE RefuseThread(platform::SECURITY_ATTRIBUTES*, platform::SIZE_T, platform::LPTHREAD_START_ROUTINE,
                              platform::LPVOID, platform::DWORD, platform::LPDWORD) {
  return nullptr;
}

// A failed thread creation does not fail the late start; the upkeep falls back to the pump.
TEST_F(SoundThread, WithoutTheThreadThePumpKeepsTheUpkeep) {
  WindowSettings.logicalProcessors = 8;
  // The original CreateThread is restored right after the start, before the stop and TearDown run.
  const auto create = gApiTable.CreateThread;
  gApiTable.CreateThread = RefuseThread;
  EXPECT_EQ(StartSoundOutputLate(), 0);
  gApiTable.CreateThread = create;
  EXPECT_EQ(gSoundOutputState.soundThread, nullptr);
  EXPECT_EQ(SoundUpkeepRunsInPump(), 1);
  EXPECT_EQ(StopSoundThread(), 0);
}

}  // namespace
