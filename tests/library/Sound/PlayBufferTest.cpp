// Play buffers under library mixing, and the level maps every back end shares.
#include "Sound/PlayBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "Memory.h"
#include "Sound/Mixer.h"
#include "Sound/SoundOutput.h"
#include "platform/audio/AudioClient.h"
#include "tests/library/Sound/SoundTestSupport.h"

namespace {

using ::testing::ElementsAre;
using namespace sound_test;

// An audio clock that answers what the test chose, counting how often its
// position was asked.
class ChosenClock final : public platform::ComObject<platform::IAudioClock> {
 public:
  // Constructed with failing left true, so an installed clock that was never given an Answer fails
  // each GetPosition call.
  ChosenClock() : ComObject(platform::IID_IAudioClock) {}
  platform::HRESULT GetFrequency(platform::UINT64* frequency) override {
    *frequency = frequency_;
    return platform::S_OK;
  }
  // The call is counted before the failure check, so positionCalls also counts failed queries; the
  // second output is never written.
  platform::HRESULT GetPosition(platform::UINT64* position, platform::UINT64*) override {
    ++positionCalls;
    if (failing) return platform::E_FAIL;
    *position = position_;
    return platform::S_OK;
  }
  // Answer clears failing and sets position and frequency together; PlayAt below passes 10,000,000
  // ticks a second, so position over frequency is the device time in seconds.
  void Answer(uint64_t position, uint64_t frequency) {
    failing = false;
    position_ = position;
    frequency_ = frequency;
  }

  bool failing = true;
  int positionCalls = 0;

 private:
  uint64_t position_ = 0;
  uint64_t frequency_ = 0;
};

class LibraryPlayBuffer : public LibraryMixingTest {
 protected:
  // The clock is removed before the base TearDown, so the output state no longer points at it when
  // the rest of the sound system is torn down.
  void TearDown() override {
    RemoveDeviceClock();
    LibraryMixingTest::TearDown();
  }

  // The open output's audio clock is the test's.
  ChosenClock* InstallDeviceClock() {
    // A clock from an earlier call is released first, so the fixture holds at most one; the base
    // frame count is zeroed with it.
    RemoveDeviceClock();
    clock_ = new ChosenClock();
    gSoundOutputState.audioClock = clock_;
    gSoundOutputState.clockBaseFrames = 0;
    return clock_;
  }

  void RemoveDeviceClock() {
    // Does nothing when no clock was installed, which lets TearDown call it in every test.
    if (clock_ == nullptr) return;
    // The output state's pointer is cleared before Release, so it never points at a released
    // clock.
    gSoundOutputState.audioClock = nullptr;
    clock_->Release();
    clock_ = nullptr;
  }

 private:
  ChosenClock* clock_ = nullptr;
};

TEST_F(LibraryPlayBuffer, CreateSetsTheBufferUpStoppedAtZeroDecibels) {
  PlayBuffer* buffer = NewRecord();
  const platform::WAVEFORMATEX format = PcmFormat(16, 2, 22050);
  ASSERT_EQ(PlayBufferCreate(buffer, 4000, &format, nullptr, 0), 0);
  EXPECT_EQ(buffer->valid, 1);
  // 4000 bytes of 16-bit stereo at 4 bytes a frame gives 1000 frames.
  EXPECT_EQ(buffer->sampleCount, 1000u);
  // -1 means no frequency was set, so the format's own rate is used.
  EXPECT_EQ(buffer->frequency, -1);
  EXPECT_EQ(buffer->volumeFactor, 1.0f);
  EXPECT_EQ(buffer->panFactor, 0.0f);
  EXPECT_EQ(buffer->playing, 0);
  ASSERT_NE(buffer->block, nullptr);
  EXPECT_EQ(buffer->block->size, 4000u);
  EXPECT_EQ(buffer->block->referenceCount, 1);
  EXPECT_EQ(buffer->block->workArea, nullptr);
  // The sample data starts on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->block->data) % 16, 0u);
  // Under library mixing no platform voice exists, so the buffer reports it is not present there.
  EXPECT_EQ(PlayBufferIsPresentWin(buffer), 0);
  // A valid record is not made twice.
  EXPECT_EQ(PlayBufferCreate(buffer, 4000, &format, nullptr, 0), -1);
}

TEST_F(LibraryPlayBuffer, CreateRefusesDataTheMixerCannotRead) {
  struct Refused {
    const char* name;
    platform::WAVEFORMATEX format;
  };
  platform::WAVEFORMATEX floatFormat = PcmFormat(32, 2, 44100);
  floatFormat.wFormatTag = platform::WAVE_FORMAT_IEEE_FLOAT;
  platform::WAVEFORMATEX noBlockAlign = PcmFormat(16, 2, 44100);
  noBlockAlign.nBlockAlign = 0;
  // Each case has exactly one property the mixer cannot read; 16-bit stereo needs 4 bytes a frame,
  // so a block align of 2 is refused.
  const Refused cases[] = {
      {"32-bit integer", PcmFormat(32, 2, 44100)},
      {"12-bit", PcmFormat(12, 1, 44100, 2)},
      {"float", floatFormat},
      {"block align 0", noBlockAlign},
      {"frame shorter than its two channels", PcmFormat(16, 2, 44100, 2)},
      {"no channels", PcmFormat(16, 0, 44100, 2)},
      {"rate 0", PcmFormat(16, 1, 0)},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh zeroed record per case, so a refusal must leave it invalid and must not allocate a
    // block.
    PlayBuffer buffer{};
    EXPECT_EQ(PlayBufferCreate(&buffer, 400, &c.format, nullptr, 0), -1);
    EXPECT_EQ(buffer.valid, 0);
    EXPECT_EQ(buffer.block, nullptr);
  }
}

TEST_F(LibraryPlayBuffer, DuplicatesShareTheSamplesUntilTheLastIsTerminated) {
  PlayBuffer* source = Make16(1, 44100, {11, 22, 33});
  // Volume, pan and frequency are set on the source so the copy can be checked to take them over.
  PlayBufferSetVolume(source, 3, -500);
  PlayBufferSetPan(source, 1200);
  PlayBufferSetFrequency(source, 30000);
  PlayBuffer* copy = NewRecord();
  ASSERT_EQ(PlayBufferDuplicate(copy, source, 0), 0);
  EXPECT_EQ(copy->block, source->block);
  EXPECT_EQ(source->block->referenceCount, 2);
  EXPECT_EQ(copy->volume[3], -500);
  EXPECT_EQ(copy->pan, 1200);
  EXPECT_EQ(copy->frequency, 30000);
  EXPECT_EQ(copy->sampleCount, 3u);
  // The frequency value is copied, but the copy's frequencySet flag stays 0.
  EXPECT_EQ(copy->frequencySet, 0);
  // Back at its own 44,100 Hz the copy is not resampled, so the mix below holds its samples
  // unchanged.
  PlayBufferSetFrequency(copy, 0);

  // The allocation count is taken before either record is terminated, so each later count is
  // compared with it.
  const int blocks = GetTrackedAllocCount();
  ASSERT_EQ(PlayBufferTerminate(source), 0);
  EXPECT_EQ(source->valid, 0);
  // The copy still references the shared block, so terminating the source frees nothing.
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
  PlayBufferPlay(copy, 0);
  EXPECT_THAT(LeftOf(MixStereo16(3)), ElementsAre(11, 22, 33));
  ASSERT_EQ(PlayBufferTerminate(copy), 0);
  // The last reference gone, exactly one allocation, the sample block, is freed.
  EXPECT_EQ(GetTrackedAllocCount(), blocks - 1);
  // A terminated record is refused both as a target of Terminate and as a source of Duplicate.
  EXPECT_EQ(PlayBufferTerminate(copy), -1);
  EXPECT_EQ(PlayBufferDuplicate(NewRecord(), copy, 0), -1);
}

TEST_F(LibraryPlayBuffer, PlayLinksMostRecentFirstAndStopUnlinks) {
  PlayBuffer* first = Make16(1, 44100, {1, 1});
  PlayBuffer* second = Make16(1, 44100, {2, 2});
  ASSERT_EQ(PlayBufferPlay(first, 1), 0);
  ASSERT_EQ(PlayBufferPlay(second, 0), 0);
  // Each play inserts at the head, so the later-started buffer comes first in the list.
  EXPECT_EQ(gMixList.head.next, &second->mixNode);
  EXPECT_EQ(second->mixNode.next, &first->mixNode);
  EXPECT_EQ(first->loop, 1);
  EXPECT_EQ(PlayBufferIsPlaying(first), 1);
  // Playing again changes the loop flag only.
  ASSERT_EQ(PlayBufferPlay(first, 0), 0);
  EXPECT_EQ(gMixList.head.next, &second->mixNode);
  EXPECT_EQ(first->loop, 0);

  ASSERT_EQ(PlayBufferStop(second, 0), 0);
  EXPECT_EQ(PlayBufferIsPlaying(second), 0);
  EXPECT_EQ(second->inMixList, 0);
  EXPECT_EQ(gMixList.head.next, &first->mixNode);
  // Stopping a buffer that is not playing still answers 0.
  EXPECT_EQ(PlayBufferStop(second, 0), 0);
  // A playing buffer leaves the list when it is terminated.
  ASSERT_EQ(PlayBufferTerminate(first), 0);
  // An empty list has the head pointing straight at the tail node.
  EXPECT_EQ(gMixList.head.next, &gMixList.tail);
  // Once terminated, Play and IsPlaying both answer -1.
  EXPECT_EQ(PlayBufferPlay(first, 0), -1);
  EXPECT_EQ(PlayBufferIsPlaying(first), -1);
}

// The output's thread as the audio engine runs it: small blocks mixed back
// to back until the object goes.
class MixingThread {
 public:
  // The thread starts in the member initializer and runs Run until the destructor sets stop_.
  MixingThread() : thread_([this] { Run(); }) {}
  ~MixingThread() {
    // The flag is set before the join, so the loop ends after the block it is mixing.
    stop_.store(true);
    thread_.join();
  }

 private:
  void Run() {
    constexpr unsigned kFrames = 64;
    std::vector<int16_t> block(kFrames * 2);
    while (!stop_.load()) {
      // Interleaved 16-bit stereo: the right channel starts one sample after the left and both
      // step 4 bytes per frame.
      MixPlayBuffers(block.data(), block.data() + 1, 4, kFrames);
      // A device would wait for its next period here; only lets the other thread in.
      std::this_thread::yield();
    }
  }

  // Declared before thread_, so it is initialized before the thread first reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A game frees a sound as soon as it stops playing, or before it got to play,
// while the mixer ends sounds on its own thread: the record must have left the
// mixer's list before its memory goes.
TEST_F(LibraryPlayBuffer, SoundsFreedWhileTheMixerEndsThemLeaveItsListFirst) {
  const platform::WAVEFORMATEX format = PcmFormat(16, 1, 44100);
  // Four frames: every block the mixer runs ends whatever it finds playing.
  const std::vector<uint8_t> samples = EncodeSamples(16, {1000, -1000, 1000, -1000});
  // Four 16-bit mono frames make 8 bytes, the size the write position must reach at the end.
  const uint32_t endBytes = static_cast<uint32_t>(samples.size());
  // Each pass runs once with a wait for the mixer to end the sound and once without.
  for (const bool waitForTheEnd : {true, false}) {
    SCOPED_TRACE(waitForTheEnd ? "freed once it stopped" : "freed at once");
    {
      // Scoped, so the thread is joined before the list is checked below.
      MixingThread mixer;
      for (int i = 0; i < 4000; ++i) {
        // Each record is heap-allocated and freed at the end of its iteration, so a node left in
        // the mix list would point into freed memory.
        auto buffer = std::make_unique<PlayBuffer>();
        ASSERT_EQ(PlayBufferCreate(buffer.get(), endBytes, &format, nullptr, 0), 0);
        Fill(buffer.get(), samples);
        ASSERT_EQ(PlayBufferPlay(buffer.get(), 0), 0);
        if (waitForTheEnd) {
          uint32_t play = 0;
          uint32_t write = 0;
          // Positions are asked while waiting so that reads race with the mixer ending the sound.
          while (PlayBufferIsPlaying(buffer.get()) == 1) {
            PlayBufferGetPosition(buffer.get(), &play, &write);
            std::this_thread::yield();
          }
          ASSERT_EQ(PlayBufferGetPosition(buffer.get(), &play, &write), 0);
          EXPECT_EQ(write, endBytes);
        }
        EXPECT_EQ(PlayBufferTerminate(buffer.get()), 0);
      }
    }
    // With the mixer joined and every record terminated, the list must be empty.
    EXPECT_EQ(gMixList.head.next, &gMixList.tail);
  }
}

TEST_F(LibraryPlayBuffer, PlayRecordsTheStartInTheBuffersOwnFrames) {
  // The output runs at 48,000 Hz while the buffer has 22,050 Hz.
  SetMixOutput(16, 16, 2, 48000, false);
  gMixedFrameTotal = 44100;
  PlayBuffer* buffer = Make16(1, 22050, std::vector<int>(1000, 0));
  // 200 bytes of 16-bit mono is frame 100, which the recorded start then subtracts.
  ASSERT_EQ(PlayBufferSetPosition(buffer, 200), 0);
  ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
  // 22,050 x 44,100 / 48,000 = 20,258.4375 frames mixed, less the 100 frames already played.
  EXPECT_EQ(buffer->startRecorded, 1);
  EXPECT_EQ(buffer->startSample, 20258 - 100);
}

TEST_F(LibraryPlayBuffer, LockSplitsAtTheEnd) {
  PlayBuffer* buffer = Make16(2, 44100, std::vector<int>(200, 0));  // 100 frames of 4 bytes
  auto* data = static_cast<uint8_t*>(buffer->block->data);
  Locked locked;
  // From byte 360 of 400 only 40 bytes remain, so the other 40 wrap to the start.
  ASSERT_EQ(Lock(buffer, 90 * 4, 20 * 4, &locked), 0);
  EXPECT_EQ(locked.part1, data + 360);
  EXPECT_EQ(locked.size1, 40u);
  EXPECT_EQ(locked.part2, data);
  EXPECT_EQ(locked.size2, 40u);
  // 40 + 360 ends exactly at byte 400, so no second part is needed.
  ASSERT_EQ(Lock(buffer, 40, 360, &locked), 0);
  EXPECT_EQ(locked.part1, data + 40);
  EXPECT_EQ(locked.size1, 360u);
  EXPECT_EQ(locked.part2, nullptr);
  EXPECT_EQ(locked.size2, 0u);
  // A part never reaches past the last whole frame, whatever the offset.
  ASSERT_EQ(Lock(buffer, 398, 4, &locked), 0);
  EXPECT_EQ(locked.size1, 2u);
  EXPECT_EQ(locked.size2, 2u);
  // An offset at the byte size and a length past it are both refused.
  EXPECT_EQ(Lock(buffer, 400, 4, &locked), -1);
  EXPECT_EQ(Lock(buffer, 0, 401, &locked), -1);
}

TEST_F(LibraryPlayBuffer, PositionsAreSetInFramesAndReportedInBytes) {
  PlayBuffer* buffer = Make16(2, 44100, std::vector<int>(200, 0));
  uint32_t play = 0;
  uint32_t write = 0;
  // 400 is the byte size and is refused; 399 is in range.
  EXPECT_EQ(PlayBufferSetPosition(buffer, 400), -1);
  ASSERT_EQ(PlayBufferSetPosition(buffer, 399), 0);
  // 399 bytes is 99.75 frames and is truncated to frame 99.
  EXPECT_EQ(buffer->position, 99u);
  EXPECT_EQ(buffer->finePosition, 99.0);
  ASSERT_EQ(PlayBufferGetPosition(buffer, &play, &write), 0);
  // Frame 99 of 4-byte frames is reported as byte 396.
  EXPECT_EQ(play, 396u);
  EXPECT_EQ(write, 396u);
  // Either output may be null.
  EXPECT_EQ(PlayBufferGetPosition(buffer, nullptr, nullptr), 0);
}

// A 1,000-frame mono buffer at 22,050 Hz, started with 44,100 output frames mixed
// at 44,100 Hz: frame 0 played at device frame 22,050 (in its own rate).
class DeviceClockPosition : public LibraryPlayBuffer {
 protected:
  void SetUp() override {
    LibraryPlayBuffer::SetUp();
    // 44,100 frames mixed at 44,100 Hz is one second, which is 22,050 of the buffer's own frames.
    gMixedFrameTotal = 44100;
    buffer_ = Make16(1, 22050, std::vector<int>(1000, 0));
    clock_ = InstallDeviceClock();
  }

  // The play position, in bytes, when the device clock reads seconds.
  uint32_t PlayAt(double seconds) {
    // Position in ticks of 10,000,000 a second, so 1.01 s reads 10,100,000.
    clock_->Answer(static_cast<uint64_t>(seconds * 10000000), 10000000);
    uint32_t play = 0;
    uint32_t write = 0;
    EXPECT_EQ(PlayBufferGetPosition(buffer_, &play, &write), 0);
    // The write position still follows the mixer: 2 bytes per mono 16-bit frame.
    EXPECT_EQ(write, buffer_->reportedPosition * 2);
    return play;
  }

  PlayBuffer* buffer_ = nullptr;
  ChosenClock* clock_ = nullptr;
};

TEST_F(DeviceClockPosition, LoopingBufferWrapsByTheClock) {
  ASSERT_EQ(PlayBufferPlay(buffer_, 1), 0);
  EXPECT_EQ(buffer_->startSample, 22050);
  // At 0.5 s the device is at 11,025 of the buffer's frames, before its start, so the position is
  // 0.
  EXPECT_EQ(PlayAt(0.5), 0u);
  // At 1.0 s the device reaches exactly frame 22,050, the start.
  EXPECT_EQ(PlayAt(1.0), 0u);
  // 1.01 s is 22,270.5 frames, 220 past the start, 440 bytes.
  EXPECT_EQ(PlayAt(1.01), 220u * 2);
  // Several loops on: 3.5 s - 1 s = 55,125 frames = 55 loops and 125 frames.
  EXPECT_EQ(PlayAt(3.5), 125u * 2);
}

TEST_F(DeviceClockPosition, BufferThatDoesNotLoopStaysAtItsEnd) {
  ASSERT_EQ(PlayBufferPlay(buffer_, 0), 0);
  // 1.02 s is 22,491 frames, 441 past the start; at 3.5 s the end of 1000 frames holds.
  EXPECT_EQ(PlayAt(1.02), 441u * 2);
  EXPECT_EQ(PlayAt(3.5), 1000u * 2);
}

TEST_F(DeviceClockPosition, MixerPositionWhenTheClockCannotBeUsed) {
  // A mixer position of frame 7, reported as 14 bytes.
  buffer_->reportedPosition = 7;
  // Stopped: the clock is not asked.
  EXPECT_EQ(PlayAt(2.0), 14u);
  EXPECT_EQ(clock_->positionCalls, 0);
  ASSERT_EQ(PlayBufferPlay(buffer_, 1), 0);
  // The clock fails its query, so the mixer's 14 bytes come back, yet the clock was asked once.
  clock_->failing = true;
  uint32_t play = 0;
  ASSERT_EQ(PlayBufferGetPosition(buffer_, &play, nullptr), 0);
  EXPECT_EQ(play, 14u);
  EXPECT_EQ(clock_->positionCalls, 1);
  // Answer clears the failure, so the clock gives 220 frames again.
  EXPECT_EQ(PlayAt(1.01), 440u);
  // Any frequency ever set stops the clock's use, also a return to the own rate.
  ASSERT_EQ(PlayBufferSetFrequency(buffer_, 0), 0);
  EXPECT_EQ(PlayAt(1.01), 14u);
}

TEST_F(DeviceClockPosition, SettingThePositionDropsTheRecordedStart) {
  ASSERT_EQ(PlayBufferPlay(buffer_, 1), 0);
  // Setting a position clears the recorded start, so the 20 bytes come from the mixer's position,
  // not the clock.
  ASSERT_EQ(PlayBufferSetPosition(buffer_, 20), 0);
  EXPECT_EQ(buffer_->startRecorded, 0);
  EXPECT_EQ(PlayAt(1.01), 20u);
}

TEST_F(LibraryPlayBuffer, FrequencyZeroRestoresTheFormatsRate) {
  PlayBuffer* buffer = Make16(1, 22050, std::vector<int>(100, 0));
  int frequency = 0;
  // With no frequency set, the format's 22,050 Hz is answered.
  ASSERT_EQ(PlayBufferGetFrequency(buffer, &frequency), 0);
  EXPECT_EQ(frequency, 22050);
  ASSERT_EQ(PlayBufferSetFrequency(buffer, 30000), 0);
  // 30,000 Hz differs from the 22,050 Hz format, so resampling starts.
  EXPECT_EQ(buffer->resampling, 1);
  EXPECT_EQ(buffer->frequencySet, 1);
  ASSERT_EQ(PlayBufferGetFrequency(buffer, &frequency), 0);
  EXPECT_EQ(frequency, 30000);
  ASSERT_EQ(PlayBufferSetFrequency(buffer, 0), 0);
  EXPECT_EQ(buffer->frequency, -1);
  // On a whole frame the resampling ends (until the mixer sees rates differ).
  EXPECT_EQ(buffer->resampling, 0);
  ASSERT_EQ(PlayBufferGetFrequency(buffer, &frequency), 0);
  EXPECT_EQ(frequency, 22050);
  // -1 is accepted too and leaves the value at -1.
  ASSERT_EQ(PlayBufferSetFrequency(buffer, -1), 0);
  EXPECT_EQ(buffer->frequency, -1);
}

TEST_F(LibraryPlayBuffer, VolumeAndPanFactors) {
  PlayBuffer* buffer = Make16(1, 44100, {0});
  struct LevelCase {
    int volume;
    int pan;
    float volumeFactor;
    float panFactor;
  };
  // The volume factor is 10^(volume/2000): -2000 gives 0.1, -600 gives 0.501187, and -10000 or
  // below gives exactly 0. The pan factor is the sign times 1 - 10^(-|pan|/2000): 2000 gives 0.9,
  // -4000 gives -0.99, and ±10000 gives exactly ±1.
  const LevelCase cases[] = {
      {0, -10000, 1.0f, -1.0f},
      {0, 10000, 1.0f, 1.0f},
      {0, 0, 1.0f, 0.0f},
      {-10000, 0, 0.0f, 0.0f},
      {-12000, 0, 0.0f, 0.0f},
      {-2000, 2000, 0.1f, 0.9f},
      {-600, -4000, 0.501187f, -0.99f},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
    // Every channel is reset to 0 first, so no case inherits an earlier level.
    ASSERT_EQ(PlayBufferSetVolumeAll(buffer, 0), 0);
    ASSERT_EQ(PlayBufferSetVolume(buffer, 0, c.volume), 0);
    ASSERT_EQ(PlayBufferSetPan(buffer, c.pan), 0);
    EXPECT_FLOAT_EQ(buffer->volumeFactor, c.volumeFactor);
    EXPECT_FLOAT_EQ(buffer->panFactor, c.panFactor);
  }
  int value = 0;
  // 30000 is clamped to 10000.
  ASSERT_EQ(PlayBufferSetPan(buffer, 30000), 0);
  ASSERT_EQ(PlayBufferGetPan(buffer, &value), 0);
  EXPECT_EQ(value, 10000);
  EXPECT_EQ(PlayBufferGetPan(buffer, nullptr), 0);
  // Only channels 0 to 7 are accepted.
  EXPECT_EQ(PlayBufferSetVolume(buffer, 8, 0), -1);
  EXPECT_EQ(PlayBufferSetVolume(buffer, -1, 0), -1);
  ASSERT_EQ(PlayBufferSetVolume(buffer, 7, -300), 0);
  ASSERT_EQ(PlayBufferGetVolume(buffer, 7, &value), 0);
  EXPECT_EQ(value, -300);
  EXPECT_EQ(PlayBufferGetVolume(buffer, 8, &value), -1);
}

TEST(SoundLevelMaps, TwoChannelVolumeAndPan) {
  struct MapCase {
    int left;
    int right;
    int pan;
    int volume;
    int mappedPan;
  };
  // In each case the volume is the higher of the two clamped levels; equal levels keep the given
  // pan, and both at -10000 give pan 0.
  const MapCase cases[] = {
      {0, 0, 0, 0, 0},
      {0, 0, -10000, 0, -10000},
      {0, 0, 10000, 0, 10000},
      {-10000, -10000, 0, -10000, 0},
      {-10000, -10000, -3000, -10000, 0},
      {0, 0, -5000, 0, -5000},
      {0, 0, 2500, 0, 2500},
      // Levels outside -10000 ... 0 are clamped first.
      {-2000, 400, 0, 0, 2000},
      {0, -30000, 0, 0, -10000},
      // a = 7000 x 0.8 = 5600, b = 9000: 10000 - trunc(10000 / 9000 x 5600) = 3778.
      {-3000, -1000, 2000, -1000, 3778},
      // a = 9000, b = 5000: -10000 - trunc(-10000 / 9000 x 5000) = -4445.
      {-1000, -5000, 0, -1000, -4445},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " " << c.right << " " << c.pan);
    const SoundVolumePan mapped = MapChannelLevelsToVolumePan(c.left, c.right, c.pan);
    EXPECT_EQ(mapped.volume, c.volume);
    EXPECT_EQ(mapped.pan, c.mappedPan);
  }
  EXPECT_EQ(SoundVolumeToFactor(0), 1.0f);
  EXPECT_EQ(SoundVolumeToFactor(-10000), 0.0f);
  // -9999 gives 10^(-4.9995), about 1.00115e-5; only -10000 is exactly silent.
  EXPECT_NEAR(SoundVolumeToFactor(-9999), 1.00115e-5, 1e-10);
  EXPECT_EQ(SoundPanToFactor(-10000), -1.0f);
  // 9999 gives 1 - 10^(-4.9995), just under 1; only 10000 reaches 1.
  EXPECT_NEAR(SoundPanToFactor(9999), 0.99999, 1e-7);
  EXPECT_LT(SoundPanToFactor(9999), 1.0f);
}

constexpr float kPi = std::numbers::pi_v<float>;

// The sound system's listener at the origin, looking along +z, right along +x,
// with a cone that halves the level behind it.
class Library3D : public LibraryPlayBuffer {
 protected:
  void SetUp() override {
    LibraryPlayBuffer::SetUp();
    // Front +z, right +x, inner angle pi/2 and outer 3pi/2 with outer volume 0.5.
    gSound3DListener = Sound3DListener{{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0},
                                       kPi / 2, 3 * kPi / 2, 1.0f, 0.5f};
    // Ten mono frames of 10000, made as a 3D buffer by the last argument.
    buffer_ = MakeBuffer(PcmFormat(16, 1, 44100), EncodeSamples(16, std::vector<int>(10, 10000)), 1);
    PlayBufferSet3DRadius(buffer_, 10.0f);
  }
  void TearDown() override {
    gSound3DListener = Sound3DListener{};
    LibraryPlayBuffer::TearDown();
  }

  void MoveTo(float x, float y, float z) {
    const float position[3] = {x, y, z};
    ASSERT_EQ(PlayBufferSet3DPosition(buffer_, position), 0);
  }

  PlayBuffer* buffer_ = nullptr;
};

TEST_F(Library3D, DistanceConeAndSideGiveTheLevels) {
  // A new 3D buffer starts marked changed, so its first refresh computes the levels.
  EXPECT_EQ(buffer_->changed3D, 1);
  // In front at 5 of radius 10: half the level, centred.
  MoveTo(0, 0, 5);
  ASSERT_EQ(PlayBufferRefresh3D(buffer_, 0), 0);
  EXPECT_EQ(buffer_->changed3D, 0);
  // At 5 of radius 10 the level falls linearly to 1 - 5/10 = 0.5, inside the inner cone.
  EXPECT_FLOAT_EQ(buffer_->volume3DFactor, 0.5f);
  EXPECT_FLOAT_EQ(buffer_->pan3D, 0.0f);
  // -6.02 dB on both sides: level trunc(2000 log10 0.5) = -602.
  EXPECT_FLOAT_EQ(buffer_->volumeFactor, SoundVolumeToFactor(-602));
  EXPECT_EQ(buffer_->panFactor, 0.0f);

  // Behind, beyond the outer angle: the outer volume.
  MoveTo(0, 0, -2);
  PlayBufferRefresh3D(buffer_, 0);
  // At distance 2 the distance factor is 0.8, times the 0.5 outer volume.
  EXPECT_FLOAT_EQ(buffer_->volume3DFactor, 0.5f * 0.8f);
  // Straight to the right: the angle is the cone's middle, the side is capped.
  MoveTo(4, 0, 0);
  PlayBufferRefresh3D(buffer_, 0);
  // 90 degrees off front lies halfway between the half-angles pi/4 and 3pi/4, so the cone gives
  // 0.75, and distance 4 gives 0.6.
  EXPECT_FLOAT_EQ(buffer_->volume3DFactor, 0.75f * 0.6f);
  EXPECT_FLOAT_EQ(buffer_->pan3D, 0.8f);
  // Out of range: silence.
  MoveTo(0, 11, 0);
  PlayBufferRefresh3D(buffer_, 0);
  // Beyond the radius the factor is exactly 0, and the volume factor becomes exactly 0 too.
  EXPECT_EQ(buffer_->volume3DFactor, 0.0f);
  EXPECT_EQ(buffer_->volumeFactor, 0.0f);
}

TEST_F(Library3D, SidePanReachesTheMixerThroughTheTwoChannelMap) {
  MoveTo(-3, 0, 4);  // distance 5, pan -0.6
  PlayBufferRefresh3D(buffer_, 0);
  EXPECT_FLOAT_EQ(buffer_->pan3D, -0.6f);
  int left;
  int right;
  PlayBufferChannelLevels(buffer_, &left, &right);
  const float cone = buffer_->volume3DFactor;
  // A 3D pan below 0 lowers the left level.
  EXPECT_EQ(left, static_cast<int>(2000 * std::log10(double(cone) * double(1 - 0.6f))));
  EXPECT_EQ(right, static_cast<int>(2000 * std::log10(double(cone))));
  // The two levels are mapped with a pan of 0, just as the buffer's own pan is 0.
  const SoundVolumePan mapped = MapChannelLevelsToVolumePan(left, right, 0);
  EXPECT_FLOAT_EQ(buffer_->volumeFactor, SoundVolumeToFactor(mapped.volume));
  EXPECT_FLOAT_EQ(buffer_->panFactor, SoundPanToFactor(mapped.pan));
  EXPECT_GT(buffer_->panFactor, 0.0f);
}

TEST_F(Library3D, AStoppedBufferIsRecomputedOnlyWhenRefreshed) {
  MoveTo(0, 0, 5);
  PlayBufferRefresh3D(buffer_, 0);
  // Stopped, the move only marks the buffer changed; the old factor of 0.5 stays.
  MoveTo(0, 0, 8);
  EXPECT_EQ(buffer_->changed3D, 1);
  EXPECT_FLOAT_EQ(buffer_->volume3DFactor, 0.5f);
  // A playing one at once.
  PlayBufferPlay(buffer_, 1);
  // Playing, a move is computed at once: 1 - 2/10 = 0.8, and the mark is cleared.
  MoveTo(0, 0, 2);
  EXPECT_EQ(buffer_->changed3D, 0);
  EXPECT_FLOAT_EQ(buffer_->volume3DFactor, 0.8f);
  // Changes below 0.001 are no change.
  MoveTo(0, 0, 2.0005f);
  EXPECT_EQ(buffer_->position3D[2], 2.0f);
  EXPECT_EQ(PlayBufferSet3DRadius(buffer_, 10.0004f), 0);
  EXPECT_EQ(buffer_->radius3D, 10.0f);
  const float velocity[3] = {1, 2, 3};
  ASSERT_EQ(PlayBufferSet3DVelocity(buffer_, velocity), 0);
  EXPECT_THAT(buffer_->velocity3D, ElementsAre(1, 2, 3));
  // Forced, the step runs without a change.
  buffer_->volume3DFactor = 0;
  ASSERT_EQ(PlayBufferRefresh3D(buffer_, 1), 0);
  EXPECT_FLOAT_EQ(buffer_->volume3DFactor, 0.8f);
}

TEST_F(LibraryPlayBuffer, ThreeDSettersRefuseOtherBuffers) {
  PlayBuffer* buffer = Make16(1, 44100, {0});
  const float vector[3] = {1, 1, 1};
  // A buffer made without 3D refuses every 3D setter and refresh.
  EXPECT_EQ(PlayBufferSet3DPosition(buffer, vector), -1);
  EXPECT_EQ(PlayBufferSet3DVelocity(buffer, vector), -1);
  EXPECT_EQ(PlayBufferSet3DRadius(buffer, 3.0f), -1);
  EXPECT_EQ(PlayBufferRefresh3D(buffer, 1), -1);
  // A 3D duplicate takes its source's 3D values.
  PlayBuffer* source = MakeBuffer(PcmFormat(16, 1, 44100), EncodeSamples(16, {0}), 1);
  // A 3D buffer starts facing +z with +y up.
  EXPECT_THAT(source->front3D, ElementsAre(0, 0, 1));
  EXPECT_THAT(source->top3D, ElementsAre(0, 1, 0));
  PlayBufferSet3DPosition(source, vector);
  PlayBufferSet3DRadius(source, 3.0f);
  PlayBuffer* copy = NewRecord();
  ASSERT_EQ(PlayBufferDuplicate(copy, source, 1), 0);
  EXPECT_THAT(copy->position3D, ElementsAre(1, 1, 1));
  EXPECT_EQ(copy->radius3D, 3.0f);
  // The copy is marked changed, so its first refresh computes its own levels.
  EXPECT_EQ(copy->changed3D, 1);
}

TEST_F(LibraryPlayBuffer, PlatformOnlyOperationsAnswerAsAbsent) {
  PlayBuffer* buffer = Make16(1, 44100, {0});
  // Under library mixing there is no reverb cycle and no reverb preset, while Unlock has nothing
  // to do and answers 0.
  EXPECT_EQ(PlayBufferCycleWin(buffer), -1);
  EXPECT_EQ(GetReverbPresetWin(nullptr, 0), -1);
  EXPECT_EQ(PlayBufferUnlock(buffer, nullptr, 0, nullptr, 0), 0);
}

}  // namespace
