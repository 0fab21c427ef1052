// The sound system under test: started over WASAPI on the audio engine with
// the engine paused and its clock failing, so that nothing mixes but the
// test's own calls of the mixer and every play position is the mixer's.
// Sounds are WAVE images whose samples are known.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Handle.h"
#include "Memory.h"
#include "Sound/Mixer.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundPlay.h"
#include "Sound/SoundSystem.h"
#include "Window/WindowSettings.h"
#include "platform/audio/AudioEngine.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/PumpHook.h"
#include "tests/fixtures/SoundWriters.h"
#include "tests/library/Sound/SoundOutputTestSupport.h"

namespace sound_system_test {

using Bytes = std::vector<uint8_t>;

// A 16-bit WAVE image of the given interleaved samples.
inline Bytes Wave16(const std::vector<int32_t>& samples, int channels = 1, int rate = 44100,
                    std::vector<WaveChunk> beforeData = {}) {
  WaveFileSpec spec;
  spec.fmt.channels = static_cast<uint16_t>(channels);
  spec.fmt.samplesPerSec = static_cast<uint32_t>(rate);
  spec.fmt.bitsPerSample = 16;
  spec.data = PackSamples(samples, 2);
  spec.beforeData = std::move(beforeData);
  return WriteWaveFile(spec);
}

// frames mono samples counting 1, 2, 3, ... (small enough that sums of a few stay exact).
inline std::vector<int32_t> Ramp(int frames, int first = 1) {
  std::vector<int32_t> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = first + i;
  return samples;
}

inline int Load(const Bytes& image, int bufferCount = 1) {
  return LoadSoundHandleFromMemImage(image.data(), static_cast<int>(image.size()), bufferCount, -1);
}

class SoundSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::ResetAudioEngineSwitches();
    platform::SetAudioEnginePaused(true);
    platform::SetAudioEngineClockFailing(true);
    sound_output_test::ClearOutputSettings();
    WindowSettings.logicalProcessors = 1;
    pump_test::UseHookedPumpBesideHostWindow();
    ClearRecordedCalls();
    allocations_ = GetTrackedAllocCount();
    ASSERT_EQ(StartSoundSystem(), 0);
    ASSERT_EQ(gMixOutputFormat.samplesPerSec, 44100u);
    ASSERT_EQ(gMixOutputFormat.isFloat, 1);
    ClearLoggedTexts();
  }

  void TearDown() override {
    ShutdownSoundSystem();
    SetASyncLoadOn(0);
    gSoundSystem.loadSettings = LoadSoundParams{};
    gSoundSystem.volumeCurveMode = 0;
    pump_test::RestorePump();
    platform::ResetAudioEngineSwitches();
    sound_output_test::ClearOutputSettings();
    EXPECT_EQ(GetTrackedAllocCount(), allocations_) << "tracked blocks left behind";
  }

  // Mixes frames of output by hand; the left channel in 16-bit units.
  static std::vector<int> Mix(unsigned frames) {
    std::vector<float> out(size_t(frames) * 2, 0.0f);
    EXPECT_EQ(MixPlayBuffers(out.data(), out.data() + 1, 8, frames), 0);
    std::vector<int> left;
    for (unsigned i = 0; i < frames; ++i) left.push_back(static_cast<int>(std::lround(out[size_t(i) * 2] * 32768.0f)));
    return left;
  }

  static SoundHandle* Record(int sound) { return LookupSoundHandle(sound); }

  // Handles in the playing list, head first.
  static std::vector<int> PlayingList() {
    std::vector<int> handles;
    for (HandleListNode* node = gSoundSystem.playingList.head.next; node->next != nullptr; node = node->next) {
      handles.push_back(node->handle);
    }
    return handles;
  }

  static bool Logged(const std::string& text) {
    for (const std::string& entry : LoggedTexts()) {
      if (entry == text) return true;
    }
    return false;
  }

 private:
  int allocations_ = 0;
};

}  // namespace sound_system_test
