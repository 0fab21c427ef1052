// The XAudio2 start against a fake "XAudio2_8.dll", its fall-through on
// Linux, and the reverb presets in the native layouts of 2.8 and 2.7.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Sound/PlayBuffer.h"
#include "Sound/ReverbPresets.h"
#include "Sound/SoundBackEnds.h"
#include "platform/Modules.h"
#include "tests/library/Sound/SoundOutputTestSupport.h"
#include "tests/library/Sound/XAudio2Fake.h"

namespace {

using ::testing::ElementsAre;
using namespace sound_output_test;
using namespace platform;

TEST(ReverbPresets, ForestInTheNativeLayouts) {
  ReverbNativeParameters native{};
  // Preset 0 is checked field by field after conversion to the 2.8 layout.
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
  // The 0xAB fill shows whether the 2.7 conversion writes past its 52 bytes.
  std::memset(older, 0xAB, sizeof older);
  ReverbI3DL2ToNativeV27(ReverbPresetTable[0], older);
  // The first 52 bytes must match the 2.8 result byte for byte, and the last 4 must still hold the
  // fill.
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
  // For the cave, the expected decay is 2.91 × 1.30 ≈ 3.783 s, longer than its stored time.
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

class XAudio2Start : public SoundOutputTest {
 protected:
  // SetAudioEngineNoDevice(true) makes WASAPI find no device, so the start falls through to
  // XAudio2. Only 2.8 is registered by default.
  void SetUp() override {
    SoundOutputTest::SetUp();
    xaudio2_fake::ResetWorld();
    xaudio2_fake::RegisterVersion28();
    SetAudioEngineNoDevice(true);
    gSoundOutputState.useXAudio2 = 1;
  }
  void TearDown() override {
    // The sound output is shut down first, while the fake modules are still registered.
    SoundOutputTest::TearDown();
    xaudio2_fake::UnregisterAll();
  }
  static xaudio2_fake::World& Fake() { return xaudio2_fake::TheWorld(); }
};

TEST_F(XAudio2Start, Version28OpensAfterWasapiFailed) {
  ASSERT_EQ(StartSoundOutput(), 0);
  const std::vector<std::string> logged = LoggedTexts();
  // The first two logged lines come before XAudio2's start and are not compared.
  ASSERT_GE(logged.size(), 6u);
  EXPECT_THAT(std::vector<std::string>(logged.begin() + 2, logged.end()),
              ElementsAre("XAudio2 の初期化を行います\n", "XAudio2_8.dll を使用します\n",
                          "XAudio2 インターフェースの取得と初期化を行います....  ", "成功\n"));
  const SoundOutputState& state = gSoundOutputState;
  EXPECT_EQ(IsSoundOutputStarted(), 1);
  EXPECT_NE(state.xaudio2, nullptr);
  EXPECT_EQ(Fake().masteringRate, 44100u);
  EXPECT_EQ(Fake().masteringCategory, AudioCategory_GameEffects);
  // The tail: the device's channels and X3DAudio.
  EXPECT_EQ(state.masteringChannels, 3);
  EXPECT_EQ(Fake().x3dMask, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_LOW_FREQUENCY);
  EXPECT_EQ(Fake().x3dSpeed, 343.5f);
  // Byte 19 of the handle still holds the 0x5A written by the fake X3DAudioInitialize.
  EXPECT_EQ(state.x3dAudioInstance[19], 0x5A);
  EXPECT_EQ(state.reverbReady, 1);
  ReverbNativeParameters forest{};
  ReverbI3DL2ToNativeV28(ReverbPresetTable[0], &forest);
  EXPECT_EQ(std::memcmp(&state.reverbPresets[0], &forest, sizeof forest), 0);
  // Handed out in one layout for both versions: 52 bytes.
  unsigned char preset[56];
  std::memset(preset, 0xCD, sizeof preset);
  // Only 52 bytes are copied out, so byte 52 keeps its 0xCD fill.
  ASSERT_EQ(GetReverbPresetWin(preset, 0), 0);
  EXPECT_EQ(std::memcmp(preset, &forest, 52), 0);
  EXPECT_EQ(preset[52], 0xCD);
  // Index 29 is accepted, with a null destination, and index 30 is refused with -1.
  EXPECT_EQ(GetReverbPresetWin(nullptr, 29), 0);
  EXPECT_EQ(GetReverbPresetWin(preset, 30), -1);

  ClearLoggedTexts();
  ASSERT_EQ(StartSoundOutputLate(), 0);
  EXPECT_THAT(LoggedTexts(), ElementsAre("XAudio2 の初期化は正常に終了しました\n"));
  ExpectBalancedIndent();
  ASSERT_EQ(ShutdownSoundOutput(), 0);
  EXPECT_TRUE(Fake().mastering.destroyed);
  EXPECT_EQ(GetModuleLoadCount("XAudio2_8.dll"), 0);
  EXPECT_EQ(gSoundOutputState.xaudio2, nullptr);
  // After shut-down the presets are no longer available, and even index 0 is refused.
  EXPECT_EQ(GetReverbPresetWin(preset, 0), -1);
}

TEST_F(XAudio2Start, Version27ThroughComWithX3DAudioBeside) {
  // Only 2.7 is registered, so the start must create the engine through COM.
  xaudio2_fake::UnregisterAll();
  xaudio2_fake::RegisterVersion27();
  ASSERT_EQ(StartSoundOutput(), 0);
  const std::vector<std::string> logged = LoggedTexts();
  // The size check only guarantees that the two skipped lines exist. The slice from the third line
  // on is then compared with the expected list.
  ASSERT_GE(logged.size(), 2u);
  EXPECT_THAT(std::vector<std::string>(logged.begin() + 2, logged.end()),
              ElementsAre("XAudio2 の初期化を行います\n", "XAudio2 インターフェースの取得を行います....  ",
                          "成功 Ver2.7\n\n", "引き続きインターフェースの初期化処理...  ", "成功\n",
                          "X3DAudio.DLL の読み込み中... ", "成功\n", "Device Name : Fake Speakers\n",
                          "チャンネル数:2\n", "ビット精度:16bit\n", "サンプリングレート:48000Hz\n"));
  const SoundOutputState& state = gSoundOutputState;
  EXPECT_NE(state.xaudio2v27, nullptr);
  EXPECT_EQ(state.xaudio2, nullptr);
  EXPECT_EQ(Fake().masteringRate, 44100u);
  // The device's channels, not the mastering voice's mask.
  EXPECT_EQ(state.masteringChannels, 2);
  // The X3DAudio mask comes from the device details, which report front left and front right.
  EXPECT_EQ(Fake().x3dMask, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT);
  EXPECT_EQ(GetModuleLoadCount("X3DAudio1_7.dll"), 1);
  // The presets in the 52-byte layout.
  unsigned char forest[56] = {};
  ReverbI3DL2ToNativeV27(ReverbPresetTable[0], forest);
  EXPECT_EQ(std::memcmp(&state.reverbPresets[0], forest, sizeof forest), 0);

  ClearLoggedTexts();
  ASSERT_EQ(StartSoundOutputLate(), 0);
  EXPECT_THAT(LoggedTexts(), ElementsAre("XAudio2 の初期化は正常に終了しました\n"));
  ExpectBalancedIndent();
  ASSERT_EQ(ShutdownSoundOutput(), 0);
  EXPECT_TRUE(Fake().mastering.destroyed);
  EXPECT_EQ(GetModuleLoadCount("X3DAudio1_7.dll"), 0);
  EXPECT_EQ(gSoundOutputState.xaudio2v27, nullptr);
}

TEST_F(XAudio2Start, EachFailureLogsAndFallsThroughToDirectSound) {
  struct Case {
    const char* name;
    bool version28;
    void (*refuse)(xaudio2_fake::World&);
    // After the start's first line, before DirectSound's; formatted lines carry their own line feed.
    std::vector<std::string> lines;
  };
  const std::string ask28 = "XAudio2 インターフェースの取得と初期化を行います....  ";
  const std::string ask27 = "XAudio2 インターフェースの取得を行います....  ";
  const std::string init27 = "引き続きインターフェースの初期化処理...  ";
  const std::string loadX3D = "X3DAudio.DLL の読み込み中... ";
  // The fake's refusals return E_FAIL, which is logged as the hexadecimal code 80004005.
  const Case cases[] = {
      {"2.8 not made", true, [](xaudio2_fake::World& w) { w.refuseCreate = true; },
       {"XAudio2_8.dll を使用します\n", ask28, "初期化に失敗しました\n", "エラーコード 80004005\n"}},
      {"2.8 without mastering voice", true, [](xaudio2_fake::World& w) { w.refuseMasteringVoice = true; },
       {"XAudio2_8.dll を使用します\n", ask28, "成功\n", "XAudio2MasteringVoiceの作成に失敗しました\n"}},
      {"2.7 not initialised", false, [](xaudio2_fake::World& w) { w.refuseInitialize = true; },
       {ask27, "成功 Ver2.7\n\n", init27, "初期化に失敗しました\n", "エラーコード 80004005\n"}},
      {"2.7 without X3DAudio", false, [](xaudio2_fake::World&) { UnregisterTestModule("X3DAudio1_7.dll"); },
       {ask27, "成功 Ver2.7\n\n", init27, "成功\n", loadX3D, "失敗、X3DAudio、XAudio2は使用しません\n"}},
      {"2.7 without mastering voice", false, [](xaudio2_fake::World& w) { w.refuseMasteringVoice = true; },
       {ask27, "成功 Ver2.7\n\n", init27, "成功\n", loadX3D, "成功\n",
        "XAudio2MasteringVoiceの作成に失敗しました\n"}},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    // Each case starts from a fresh fake, with only the version under test registered before its
    // refusal is applied.
    xaudio2_fake::ResetWorld();
    xaudio2_fake::UnregisterAll();
    if (entry.version28) {
      xaudio2_fake::RegisterVersion28();
    } else {
      xaudio2_fake::RegisterVersion27();
    }
    entry.refuse(Fake());
    gSoundOutputState.useXAudio2 = 1;
    ClearLoggedTexts();
    ASSERT_EQ(StartSoundOutput(), 0);
    const std::vector<std::string> logged = LoggedTexts();
    // Only the lines between XAudio2's first line and DirectSound's first line are compared, so
    // lines from other back ends do not matter.
    const auto first = std::find(logged.begin(), logged.end(), "XAudio2 の初期化を行います\n");
    const auto last = std::find(logged.begin(), logged.end(), "DirectSound の初期化を行います\n");
    ASSERT_TRUE(first != logged.end() && last != logged.end());
    EXPECT_EQ(std::vector<std::string>(first + 1, last), entry.lines);
    EXPECT_EQ(gSoundOutputState.useXAudio2, 0);
    EXPECT_EQ(gSoundOutputState.xaudio2, nullptr);
    EXPECT_EQ(gSoundOutputState.xaudio2v27, nullptr);
    // Whatever failed, no X3DAudio module may stay loaded.
    EXPECT_EQ(GetModuleLoadCount("X3DAudio1_7.dll"), 0);
    ExpectBalancedIndent();
    ShutdownSoundOutput();
    // The 2.8 library stays loaded after a failed start until XAudio2's own shut-down.
    ShutdownXAudio2Output();
    EXPECT_EQ(GetModuleLoadCount("XAudio2_8.dll"), 0);
  }
}

}  // namespace
