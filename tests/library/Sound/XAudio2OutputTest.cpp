// The XAudio2 start against a fake "XAudio2_8.dll", its fall-through on
// Linux, and the reverb presets in the native layouts of 2.8 and 2.7.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Sound/PlayBuffer.h"
#include "Sound/ReverbPresets.h"
#include "Sound/SoundBackEnds.h"
#include "platform/Modules.h"
#include "tests/library/Sound/SoundOutputTestSupport.h"

namespace {

using ::testing::ElementsAre;
using namespace sound_output_test;
using namespace platform;

TEST(ReverbPresets, ForestInTheNativeLayouts) {
  ReverbNativeParameters native{};
  ReverbI3DL2ToNativeV28(ReverbPresetTable[0], &native);
  EXPECT_EQ(native.wetDryMix, 100.0f);
  EXPECT_EQ(native.reflectionsDelay, 162u);
  EXPECT_EQ(native.reverbDelay, 84);  // 88 ms is past the longest delay
  EXPECT_EQ(native.rearDelay, 5);
  EXPECT_EQ(native.positionLeft, 6);
  EXPECT_EQ(native.positionRight, 6);
  EXPECT_EQ(native.positionMatrixLeft, 27);
  EXPECT_EQ(native.positionMatrixRight, 27);
  EXPECT_EQ(native.earlyDiffusion, 11);
  EXPECT_EQ(native.lateDiffusion, 11);
  EXPECT_EQ(native.lowEQGain, 8);
  EXPECT_EQ(native.lowEQCutoff, 4);
  EXPECT_EQ(native.highEQGain, 7);
  EXPECT_EQ(native.highEQCutoff, 6);
  EXPECT_EQ(native.roomFilterFreq, 5000.0f);
  EXPECT_EQ(native.roomFilterMain, -10.0f);
  EXPECT_EQ(native.roomFilterHF, -33.0f);
  EXPECT_EQ(native.reflectionsGain, -25.6f);
  EXPECT_EQ(native.reverbGain, -6.13f);
  EXPECT_EQ(native.decayTime, 1.49f);
  EXPECT_EQ(native.density, 100.0f);
  EXPECT_EQ(native.roomSize, 100.0f);
  EXPECT_EQ(native.disableLateField, 0);
  // Stored layout: the byte fields from offset 8, the floats from 20, the flag at 52.
  EXPECT_EQ(offsetof(ReverbNativeParameters, reverbDelay), 8u);
  EXPECT_EQ(offsetof(ReverbNativeParameters, roomFilterFreq), 20u);
  EXPECT_EQ(offsetof(ReverbNativeParameters, disableLateField), 52u);

  // 2.7 writes 52 bytes, the same as 2.8 without the flag.
  unsigned char older[56];
  std::memset(older, 0xAB, sizeof older);
  ReverbI3DL2ToNativeV27(ReverbPresetTable[0], older);
  EXPECT_EQ(std::memcmp(older, &native, 52), 0);
  EXPECT_THAT(std::vector<unsigned char>(older + 52, older + 56), ElementsAre(0xAB, 0xAB, 0xAB, 0xAB));
}

TEST(ReverbPresets, DecayRatioAndDelayLimits) {
  struct Case {
    const char* name;
    int preset;
    uint32_t reflectionsDelay;
    int lowEQGain;
    int highEQGain;
    float decayTime;
  };
  const Case cases[] = {
      {"padded cell: shortest delay, ratio 0.1", 3, 1, 8, 4, 0.17f},
      {"cave: ratio above 1 lengthens the decay", 10, 15, 8, 8, 2.91f * 1.30f},
      {"mountains", 18, 299, 8, 6, 1.49f},
      {"default", 1, 20, 8, 7, 1.00f},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    ReverbNativeParameters native{};
    ReverbI3DL2ToNativeV28(ReverbPresetTable[entry.preset], &native);
    EXPECT_EQ(native.reflectionsDelay, entry.reflectionsDelay);
    EXPECT_EQ(native.lowEQGain, entry.lowEQGain);
    EXPECT_EQ(native.highEQGain, entry.highEQGain);
    EXPECT_FLOAT_EQ(native.decayTime, entry.decayTime);
  }
}

// A fake XAudio2 2.8 and its mastering voice.
struct FakeMastering final : IXAudio2MasteringVoice {
  void DestroyVoice() override { ++destroyed; }
  HRESULT GetChannelMask(DWORD* mask) override {
    *mask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_LOW_FREQUENCY;
    return S_OK;
  }
  int destroyed = 0;
};

struct FakeXAudio2 final : ComObject<IXAudio2> {
  FakeXAudio2() : ComObject(IID_IUnknown) {}
  HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32, UINT32 rate, UINT32, LPCWSTR, const void*,
                               int category) override {
    askedRate = rate;
    askedCategory = category;
    if (refuseVoice) return E_FAIL;
    *voice = &mastering;
    return S_OK;
  }
  FakeMastering mastering;
  UINT32 askedRate = 0;
  int askedCategory = 0;
  bool refuseVoice = false;
};

FakeXAudio2* gFake = nullptr;
UINT32 gX3DMask = 0;
float gX3DSpeed = 0;

HRESULT FakeCreate(IXAudio2** object, UINT32 flags, UINT32 processor) {
  if (flags != 0 || processor != XAUDIO2_DEFAULT_PROCESSOR_28) return E_INVALIDARG;
  gFake->AddRef();
  *object = gFake;
  return S_OK;
}

HRESULT FakeX3DInitialize(UINT32 mask, float speed, BYTE* instance) {
  gX3DMask = mask;
  gX3DSpeed = speed;
  std::memset(instance, 0x5A, X3DAUDIO_HANDLE_BYTESIZE);
  return S_OK;
}

class XAudio2Start : public SoundOutputTest {
 protected:
  void SetUp() override {
    SoundOutputTest::SetUp();
    gFake = new FakeXAudio2;
    RegisterTestModule("XAudio2_8.dll", {ModuleExport{"XAudio2Create", reinterpret_cast<FARPROC>(&FakeCreate)},
                                         ModuleExport{"X3DAudioInitialize", reinterpret_cast<FARPROC>(&FakeX3DInitialize)}});
    SetAudioEngineNoDevice(true);
    gSoundOutputState.useXAudio2 = 1;
  }
  void TearDown() override {
    SoundOutputTest::TearDown();
    UnregisterTestModule("XAudio2_8.dll");
    gFake->Release();
    gFake = nullptr;
  }
};

TEST_F(XAudio2Start, Version28OpensAfterWasapiFailed) {
  ASSERT_EQ(StartSoundOutput(), 0);
  const std::vector<std::string> logged = LoggedTexts();
  ASSERT_GE(logged.size(), 6u);
  EXPECT_THAT(std::vector<std::string>(logged.begin() + 2, logged.end()),
              ElementsAre("XAudio2 の初期化を行います\n", "XAudio2_8.dll を使用します\n",
                          "XAudio2 インターフェースの取得と初期化を行います....  ", "成功\n"));
  const SoundOutputState& state = gSoundOutputState;
  EXPECT_EQ(IsSoundOutputStarted(), 1);
  EXPECT_EQ(state.xaudio2, gFake);
  EXPECT_EQ(gFake->askedRate, 44100u);
  EXPECT_EQ(gFake->askedCategory, AudioCategory_GameEffects);
  // The tail: the device's channels and X3DAudio.
  EXPECT_EQ(state.masteringChannels, 3);
  EXPECT_EQ(gX3DMask, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_LOW_FREQUENCY);
  EXPECT_EQ(gX3DSpeed, 343.5f);
  EXPECT_EQ(state.x3dAudioInstance[19], 0x5A);
  EXPECT_EQ(state.reverbReady, 1);
  ReverbNativeParameters forest{};
  ReverbI3DL2ToNativeV28(ReverbPresetTable[0], &forest);
  EXPECT_EQ(std::memcmp(&state.reverbPresets[0], &forest, sizeof forest), 0);
  // Handed out in one layout for both versions: 52 bytes.
  unsigned char preset[56];
  std::memset(preset, 0xCD, sizeof preset);
  ASSERT_EQ(GetReverbPresetWin(preset, 0), 0);
  EXPECT_EQ(std::memcmp(preset, &forest, 52), 0);
  EXPECT_EQ(preset[52], 0xCD);
  EXPECT_EQ(GetReverbPresetWin(nullptr, 29), 0);
  EXPECT_EQ(GetReverbPresetWin(preset, 30), -1);

  ClearLoggedTexts();
  ASSERT_EQ(StartSoundOutputLate(), 0);
  EXPECT_THAT(LoggedTexts(), ElementsAre("XAudio2 の初期化は正常に終了しました\n"));
  ExpectBalancedIndent();
  ASSERT_EQ(ShutdownSoundOutput(), 0);
  EXPECT_EQ(gFake->mastering.destroyed, 1);
  EXPECT_EQ(GetModuleLoadCount("XAudio2_8.dll"), 0);
  EXPECT_EQ(gSoundOutputState.xaudio2, nullptr);
  EXPECT_EQ(GetReverbPresetWin(preset, 0), -1);
}

TEST_F(XAudio2Start, NoMasteringVoiceFallsThroughToDirectSound) {
  gFake->refuseVoice = true;
  ASSERT_EQ(StartSoundOutput(), 0);
  EXPECT_TRUE(Logged("XAudio2MasteringVoiceの作成に失敗しました\n"));
  EXPECT_TRUE(Logged("DirectSound の初期化を行います\n"));
  EXPECT_EQ(gSoundOutputState.useXAudio2, 0);
  EXPECT_EQ(gSoundOutputState.xaudio2, nullptr);
  ExpectBalancedIndent();
  ShutdownSoundOutput();
  ShutdownXAudio2Output();
}

}  // namespace
