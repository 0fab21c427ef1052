// The sound output under test: a closed output with default settings over
// the audio engine on SDL's dummy driver, the sound layer not started, and
// the log recorded. Each test leaves the output closed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Log.h"
#include "Sound/Mixer.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundSystem.h"
#include "Sound/Wasapi.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/DirectSound.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/PumpHook.h"
#include "tests/support/WaitFor.h"

namespace sound_output_test {

using test_support::WaitFor;

// The settings and flags of a process that never opened an output.
inline void ClearOutputSettings() {
  SoundOutputState& state = gSoundOutputState;
  state.directMusicMode = 0;
  state.useAsio = 0;
  state.asioSettingsGiven = 0;
  state.useWaveOut = 0;
  state.waveOutSettingsGiven = 0;
  state.wasapiExclusive = 0;
  state.wasapiSettingsGiven = 0;
  state.wasapiPeriod = 0;
  state.wasapiRate = 0;
  state.useXAudio2 = 0;
  state.directSoundSoftware = 0;
  state.wasapiFailed = 0;
  state.deviceChanged = 0;
  state.clockBaseFrames = 0;
}

// Some nesting is left around each test, so that a lowering too many shows.
constexpr int kOuterIndent = 3;

class SoundOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    EnsureApiTableLoaded();
    platform::ResetAudioEngineSwitches();
    platform::SetDirectSoundRefusedBufferFlags(0);
    ClearOutputSettings();
    gSoundOwnMixing = 0;
    gMixedFrameTotal = 0;
    InitMixList();
    WindowSettings.logicalProcessors = 1;
    gSoundSystem.started = 0;
    pump_test::UseHookedPumpBesideHostWindow();
    ClearRecordedCalls();
    ClearLoggedTexts();
    for (int i = 0; i < kOuterIndent; ++i) LogIndentIn();
  }

  void TearDown() override {
    pump_test::RestorePump();
    StopSoundThread();
    ShutdownSoundOutput();
    EndMixBuffer();
    const SoundOutputState& state = gSoundOutputState;
    EXPECT_EQ(IsSoundOutputStarted(), 0);
    EXPECT_EQ(state.directSound, nullptr);
    EXPECT_EQ(state.deviceEnumerator, nullptr);
    EXPECT_EQ(state.notificationClient, nullptr);
    EXPECT_EQ(state.audioClient, nullptr);
    EXPECT_EQ(state.playThread, nullptr);
    EXPECT_EQ(platform::AudioEngineStreamCount(), 0);
    EXPECT_EQ(platform::GetDirectSoundLiveBufferCount(), 0);
    while (LoggedIndentLevel() > 0) LogIndentOut();
    platform::ResetAudioEngineSwitches();
    platform::SetDirectSoundRefusedBufferFlags(0);
    ClearOutputSettings();
    gSoundSystem.started = 0;
  }

  // Every text logged so far, one entry per writer call.
  static bool Logged(const std::string& text) {
    for (const std::string& entry : LoggedTexts()) {
      if (entry == text) return true;
    }
    return false;
  }

  static int LoggedCount(const std::string& text) {
    int count = 0;
    for (const std::string& entry : LoggedTexts()) count += entry == text ? 1 : 0;
    return count;
  }

  static void ExpectBalancedIndent() { EXPECT_EQ(LoggedIndentLevel(), kOuterIndent); }
};

}  // namespace sound_output_test
