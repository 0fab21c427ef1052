// The ASIO start: none on Linux, and a fake driver found through a registry
// filled by the test, with its buffer sizes, sample types and callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sound/AsioOutput.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/com/ComClasses.h"
#include "tests/library/Sound/SoundOutputTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using ::testing::ElementsAre;
using namespace sound_output_test;
using namespace platform;

// {1A2B3C4D-0000-4000-8000-00AA00BB00CC}
constexpr CLSID kFakeDriver = {0x1A2B3C4D, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0xAA, 0x00, 0xBB, 0x00, 0xCC}};
constexpr char16_t kFakeDriverText[] = u"{1A2B3C4D-0000-4000-8000-00AA00BB00CC}";

// A scripted IASIO driver that records what the output code asks of it, so tests can check buffer
// sizes, channels and calls to stop, dispose and outputReady.
struct FakeAsio final : ComObject<IASIO> {
  FakeAsio() : ComObject(kFakeDriver) {}
  // Tests read this after shutdown to check that exactly one driver object was released.
  ~FakeAsio() override { ++destroyed; }
  ASIOBool init(void*) override { return 1; }
  ASIOError start() override { return ASE_OK; }
  ASIOError stop() override {
    ++stops;
    return ASE_OK;
  }
  // The limits 64..2048 with a preferred size of 512 are what the clamping cases expect.
  ASIOError getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override {
    *minimum = 64;
    *maximum = 2048;
    *preferred = 512;
    *granularity = -1;
    return ASE_OK;
  }
  ASIOError getSampleRate(double* rate) override {
    *rate = rate_;
    return ASE_OK;
  }
  ASIOError setSampleRate(double rate) override {
    rate_ = rate;
    return ASE_OK;
  }
  // Every channel reports the same type, which the factory sets from gNextType.
  ASIOError getChannelInfo(ASIOChannelInfo* info) override {
    info->type = sampleType;
    return ASE_OK;
  }
  // Each channel gets two halves of `size` samples in the type's container width, filled with 0x77
  // so that untouched memory shows. The order is channel 0 half 0, channel 0 half 1, channel 1
  // half 0, and so on. Growing the outer vector moves the inner vectors without moving their
  // bytes, so the pointers handed out stay valid.
  ASIOError createBuffers(ASIOBufferInfo* infos, int32_t channels, int32_t size, ASIOCallbacks* callbacks) override {
    bufferSize = size;
    const int32_t bytes = size * AsioSampleTypes[sampleType].containerBits / 8;
    for (int32_t c = 0; c < channels; ++c) {
      channelNumbers.push_back(infos[c].channelNum);
      for (int half = 0; half < 2; ++half) {
        memory.emplace_back(static_cast<size_t>(bytes), 0x77);
        infos[c].buffers[half] = memory.back().data();
      }
    }
    // The callbacks are copied so tests can call bufferSwitch and the others as the driver would.
    given = *callbacks;
    return ASE_OK;
  }
  ASIOError disposeBuffers() override {
    ++disposals;
    return ASE_OK;
  }
  ASIOError outputReady() override {
    ++ready;
    return ASE_OK;
  }

  static inline int destroyed = 0;
  ASIOSampleType sampleType = 18;  // 32-bit little-endian integers
  double rate_ = 48000;
  int32_t bufferSize = 0;
  std::vector<int32_t> channelNumbers;
  std::vector<std::vector<unsigned char>> memory;
  ASIOCallbacks given{};
  int stops = 0;
  int disposals = 0;
  int ready = 0;
};

// Each creation through the registered factory overwrites this, so it points at the most recent
// driver.
FakeAsio* gDriver = nullptr;
// The sample type that the next created driver reports; SetUp resets it to 18.
ASIOSampleType gNextType = 18;

class AsioStart : public SoundOutputTest {
 protected:
  // Every test starts with ASIO chosen, no user buffer settings and driver index 0, on an empty
  // registry.
  void SetUp() override {
    SoundOutputTest::SetUp();
    ClearTestRegistry();
    gSoundOutputState.useAsio = 1;
    gSoundOutputState.asioSettingsGiven = 0;
    gSoundOutputState.asioDriverIndex = 0;
    gNextType = 18;
    FakeAsio::destroyed = 0;
  }
  // The class is unregistered and the registry cleared so a later test does not find this
  // fixture's driver.
  void TearDown() override {
    SoundOutputTest::TearDown();
    UnregisterComClass(kFakeDriver);
    ClearTestRegistry();
    gSoundOutputState.useAsio = 0;
  }

  // The registry entries of one driver whose library is a file of the scratch folder.
  void InstallFakeDriver() {
    // The driver's library only has to exist as a file for enumeration to accept the entry.
    const std::string library = folder_.Write("fakeasio.dll", {1, 2, 3}).string();
    SetTestRegistryText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Fake ASIO", u"CLSID", kFakeDriverText);
    SetTestRegistryText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Fake ASIO", u"Description", u"Fake ASIO Driver");
    AddTestRegistryKey(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}");
    // The class's in-process server path points at the scratch file.
    SetTestRegistryText(HKEY_CLASSES_ROOT, u"CLSID\\{1A2B3C4D-0000-4000-8000-00AA00BB00CC}\\InprocServer32", u"",
                        Utf8ToUtf16(library).c_str());
    // The factory makes a fresh driver for each start, so each start/shutdown pair is expected to
    // destroy exactly one.
    RegisterComClass(kFakeDriver, [](IUnknown*, REFIID, void** object) {
      gDriver = new FakeAsio;
      gDriver->sampleType = gNextType;
      *object = static_cast<IASIO*>(gDriver);
      return S_OK;
    });
  }

  ScratchFolder folder_{"asio_start"};
};

// With no registry entries, enumeration logs that it found nothing and the start falls through to
// WASAPI, which turns useAsio off.
TEST_F(AsioStart, WithoutDriversTheChoiceGoesOnToWasapi) {
  ASSERT_EQ(StartSoundOutput(), 0);
  const std::vector<std::string> logged = LoggedTexts();
  ASSERT_GE(logged.size(), 5u);
  EXPECT_THAT(std::vector<std::string>(logged.begin(), logged.begin() + 5),
              ElementsAre("ASIO の初期化を行います\n", "ASIOドライバの列挙を開始します\n", "ASIOドライバの列挙が完了しました\n",
                          "ASIOドライバがみつかりませんでした\n", "WASAPI の初期化を行います\n"));
  EXPECT_EQ(gSoundOutputState.useAsio, 0);
  EXPECT_EQ(gSoundOwnMixing, 1);  // WASAPI's
  ExpectBalancedIndent();
}

TEST_F(AsioStart, FakeDriverOpensWithItsBufferSizeClamped) {
  InstallFakeDriver();
  struct Case {
    const char* name;
    int given;
    int requested;
    int32_t expected;
  };
  // With no settings the preferred 512 is used. A requested size is clamped to 64..2048, and a
  // negative one also falls back to 512.
  const Case cases[] = {
      {"no settings: preferred", 0, 0, 512},
      {"below the minimum", 1, 10, 64},
      {"above the maximum", 1, 100000, 2048},
      {"in between", 1, 300, 300},
      {"negative: preferred", 1, -1, 512},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    SoundOutputState& state = gSoundOutputState;
    state.useAsio = 1;
    state.asioSettingsGiven = entry.given;
    state.asioBufferSize = entry.requested;
    state.asioRate = 44100;
    ClearLoggedTexts();
    ASSERT_EQ(StartSoundOutput(), 0);
    EXPECT_EQ(LoggedTexts().back(), "ASIO の初期化に成功しました\n");
    EXPECT_TRUE(Logged("\t使用するバッファサイズ : " + std::to_string(entry.expected) + "\n"));
    EXPECT_EQ(gDriver->bufferSize, entry.expected);
    EXPECT_EQ(state.asioBufferSizeInUse, entry.expected);
    ExpectBalancedIndent();
    ASSERT_EQ(ShutdownSoundOutput(), 0);
    EXPECT_EQ(FakeAsio::destroyed, 1);
    FakeAsio::destroyed = 0;
  }
}

TEST_F(AsioStart, DriverFoundThroughTheRegistryFeedsBothChannels) {
  InstallFakeDriver();
  ASSERT_EQ(StartSoundOutput(), 0);
  for (const char* line : {"ASIOドライバNo.0 のドライバキー名は Fake ASIO です\n",
                           "ASIOドライバNo.0 のCLSIDは {1a2b3c4d-0000-4000-8000-00aa00bb00cc} です\n",
                           "ASIOドライバNo.0 のドライバDllの存在が確認できました\n",
                           "ASIOドライバNo.0 のドライバをリストに追加しました\n", "\tフォーマットタイプ : ASIOSTInt32LSB\n",
                           "ASIOのサンプルレートを 44100Hz に設定します\n", "\tサンプルレート : 44100.000\n"}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  const SoundOutputState& state = gSoundOutputState;
  EXPECT_EQ(state.asioDriverCount, 1);
  EXPECT_EQ(std::u16string(state.asioDrivers[0].name), u"Fake ASIO Driver");
  EXPECT_EQ(IsSoundOutputStarted(), 1);
  EXPECT_EQ(gSoundOwnMixing, 1);
  // Two channels of 32-bit integers give the mixer an 8-byte block.
  EXPECT_EQ(gDriver->channelNumbers, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(gMixOutputFormat.bitsPerSample, 32);
  EXPECT_EQ(gMixOutputFormat.validBitsPerSample, 32);
  EXPECT_EQ(gMixOutputFormat.blockAlign, 8);
  EXPECT_EQ(gMixOutputFormat.isFloat, 0);

  // The driver's switch: both halves of a channel are filled in turn, then the driver is told.
  ASSERT_NE(gDriver->given.bufferSwitch, nullptr);
  EXPECT_EQ(gDriver->given.asioMessage(1, 0, nullptr, nullptr), 0);
  EXPECT_EQ(gDriver->given.bufferSwitchTimeInfo, nullptr);
  // Index 1 fills each channel's second half. With nothing playing, the left second half
  // (memory[1]) becomes zeros while the first half keeps 0x77.
  gDriver->given.bufferSwitch(1, 0);
  EXPECT_EQ(gDriver->ready, 1);
  EXPECT_EQ(gDriver->memory[1], std::vector<unsigned char>(512 * 4, 0));  // left, second half: silence
  EXPECT_EQ(gDriver->memory[0], std::vector<unsigned char>(512 * 4, 0x77));
  // The fractional rate is truncated to 22050, and the byte rate is 22050 * 8.
  gDriver->given.sampleRateDidChange(22050.5);
  EXPECT_EQ(gMixOutputFormat.samplesPerSec, 22050u);
  EXPECT_EQ(gMixOutputFormat.avgBytesPerSec, 22050u * 8);
  EXPECT_EQ(state.outputWaveFormat.Format.nSamplesPerSec, 22050u);

  ASSERT_EQ(ShutdownSoundOutput(), 0);
  EXPECT_EQ(FakeAsio::destroyed, 1);
}

TEST_F(AsioStart, SampleTypesTheMixerCannotWriteFailSoftly) {
  InstallFakeDriver();
  struct Case {
    ASIOSampleType type;
    bool opens;
  };
  // Only types 16, 17, 19, 24 and 27 open here. For each of the others, channel info fails, the
  // driver is released during the start, and WASAPI takes over.
  const Case cases[] = {{0, false},  {3, false},  {16, true},  {17, true},  {19, true},  {20, false},
                        {24, true},  {25, false}, {26, false}, {27, true},  {32, false}, {39, false}};
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.type);
    gNextType = entry.type;
    gSoundOutputState.useAsio = 1;
    ClearLoggedTexts();
    ASSERT_EQ(StartSoundOutput(), 0);
    EXPECT_EQ(Logged("ASIOのチャンネル情報の取得に失敗しました\n"), !entry.opens);
    EXPECT_EQ(Logged("WASAPI の初期化を行います\n"), !entry.opens);
    EXPECT_EQ(FakeAsio::destroyed, entry.opens ? 0 : 1);
    ExpectBalancedIndent();
    // The result is not checked, because for failed types WASAPI is what shuts down.
    ShutdownSoundOutput();
    FakeAsio::destroyed = 0;
  }
}

}  // namespace
