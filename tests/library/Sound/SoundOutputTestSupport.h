// The sound output under test: a closed output with default settings over
// the audio engine on SDL's dummy driver, the sound layer not started, and
// the log recorded. Each test leaves the output closed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
#include "Sound/PlayBuffer.h"
#include "tests/support/PumpHook.h"
#include "tests/support/ScratchFolder.h"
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
  // The limiter carries its state over from one output to the next.
  gMixLimiter = MixLimiter{0, 1.0f, 0, 22050};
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

// The output over SDL's disk driver, which writes every period it plays as
// float stereo into a file; buffer_ is ended before the output closes.
class DiskOutputTest : public SoundOutputTest {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    savedDriver_ = driver != nullptr ? driver : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    SoundOutputTest::SetUp();
  }
  void TearDown() override {
    if (buffer_.valid != 0) PlayBufferTerminate(&buffer_);
    SoundOutputTest::TearDown();
    unsetenv("SDL_DISKAUDIOFILE");
    if (savedDriver_.empty()) {
      unsetenv("SDL_AUDIODRIVER");
    } else {
      setenv("SDL_AUDIODRIVER", savedDriver_.c_str(), 1);
    }
  }

  // The samples the device played, frames that were silent on both sides left out.
  std::vector<float> HeardSamples() const {
    std::ifstream in(file_, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size() % 8, 0u);
    std::vector<float> heard;
    for (size_t offset = 0; offset + 8 <= bytes.size(); offset += 8) {
      float frame[2];
      std::memcpy(frame, bytes.data() + offset, 8);
      if (frame[0] == 0.0f && frame[1] == 0.0f) continue;
      heard.push_back(frame[0]);
      heard.push_back(frame[1]);
    }
    return heard;
  }

  ScratchFolder folder_{"disk_output"};
  std::string file_ = (folder_.Path() / "out.raw").string();
  std::string savedDriver_;
  PlayBuffer buffer_{};
};

}  // namespace sound_output_test
