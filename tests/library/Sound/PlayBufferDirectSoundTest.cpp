// Play buffers on the DirectSound back end, over the platform's silent
// DirectSound and the frozen test clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "Sound/Mixer.h"
#include "Sound/PlayBuffer.h"
#include "Sound/SoundOutput.h"
#include "platform/TestClock.h"
#include "platform/audio/DirectSound.h"
#include "tests/library/Sound/SoundTestSupport.h"

namespace {

using namespace sound_test;
using platform::DSBCAPS_CTRLFREQUENCY;
using platform::DSBCAPS_CTRLVOLUME;

class DirectSoundPlayBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is frozen so buffer cursors move only through TestClockAdvance; TearDown releases
    // it.
    platform::TestClockFreeze();
    void* object = nullptr;
    ASSERT_EQ(platform::CreateDirectSoundObject(platform::IID_IDirectSound, &object), platform::S_OK);
    directSound_ = static_cast<platform::IDirectSound*>(object);
    ASSERT_EQ(directSound_->Initialize(nullptr), platform::DS_OK);
    // With own mixing and software mode both off, PlayBufferCreate makes platform DirectSound
    // buffers and keeps no memory block.
    gSoundOwnMixing = 0;
    gSoundOutputState.directSoundSoftware = 0;
    gSoundOutputState.directSound = directSound_;
  }
  void TearDown() override {
    // Buffers still valid are terminated first, so the live-buffer count must reach 0 unless the
    // code under test left one behind.
    for (PlayBuffer& buffer : buffers_) {
      if (buffer.valid != 0) PlayBufferTerminate(&buffer);
    }
    EXPECT_EQ(platform::GetDirectSoundLiveBufferCount(), 0);
    gSoundOutputState.directSound = nullptr;
    directSound_->Release();
    // Resetting the refused flags keeps CreationRetriesWithFewerControls from affecting the next
    // test.
    platform::SetDirectSoundRefusedBufferFlags(0);
    platform::TestClockRelease();
  }

  // buffers_ is a deque, so pointers returned here stay valid as later buffers are added. The size
  // in bytes is frames x block align, so 1000 stereo 16-bit frames make 4000 bytes.
  PlayBuffer* Create(int channels, uint32_t frames, int is3D = 0) {
    PlayBuffer* buffer = &buffers_.emplace_back();
    const platform::WAVEFORMATEX format = PcmFormat(16, channels, 44100);
    EXPECT_EQ(PlayBufferCreate(buffer, frames * format.nBlockAlign, &format, nullptr, is3D), 0);
    return buffer;
  }

  static platform::LONG SentVolume(PlayBuffer* buffer) {
    // Starts at 1, a value no expected volume or pan has, so a getter that writes nothing shows up
    // as a mismatch.
    platform::LONG volume = 1;
    EXPECT_EQ(buffer->directSoundBuffer->GetVolume(&volume), platform::DS_OK);
    return volume;
  }
  static platform::LONG SentPan(PlayBuffer* buffer) {
    platform::LONG pan = 1;
    EXPECT_EQ(buffer->directSoundBuffer->GetPan(&pan), platform::DS_OK);
    return pan;
  }
  static uint32_t PlayPosition(PlayBuffer* buffer) {
    uint32_t play = 0;
    uint32_t write = 0;
    EXPECT_EQ(PlayBufferGetPosition(buffer, &play, &write), 0);
    // On this back end the write cursor equals the play cursor, and every read checks it.
    EXPECT_EQ(write, play);
    return play;
  }

  platform::IDirectSound* directSound_ = nullptr;
  std::deque<PlayBuffer> buffers_;
};

TEST_F(DirectSoundPlayBuffer, EachBufferIsASecondaryBuffer) {
  PlayBuffer* buffer = Create(2, 1000);
  ASSERT_NE(buffer->directSoundBuffer, nullptr);
  // The sound lives in the platform buffer, so no memory block is kept.
  EXPECT_EQ(buffer->block, nullptr);
  EXPECT_EQ(buffer->sampleCount, 1000u);
  EXPECT_EQ(PlayBufferIsPresentWin(buffer), 1);
  EXPECT_EQ(platform::GetDirectSoundLiveBufferCount(), 1);
  // Samples written through the lock are the platform buffer's own.
  Fill(buffer, EncodeSamples(16, {1, 2, 3, 4}));
  Locked locked;
  // A 16-byte lock at 3992 in the 4000-byte buffer wraps. It returns 8 bytes at the end and 8 from
  // the start, where Fill put the four samples.
  ASSERT_EQ(Lock(buffer, 3992, 16, &locked), 0);
  EXPECT_EQ(locked.size1, 8u);
  EXPECT_EQ(locked.size2, 8u);
  EXPECT_EQ(std::memcmp(locked.part2, EncodeSamples(16, {1, 2, 3, 4}).data(), 8), 0);
  EXPECT_EQ(Unlock(buffer, locked), 0);
  // A lock starting at the buffer size itself is refused.
  EXPECT_EQ(Lock(buffer, 4000, 4, &locked), -1);

  ASSERT_EQ(PlayBufferTerminate(buffer), 0);
  EXPECT_EQ(buffer->directSoundBuffer, nullptr);
  EXPECT_EQ(platform::GetDirectSoundLiveBufferCount(), 0);
}

TEST_F(DirectSoundPlayBuffer, TwoChannelBuffersGetTheMappedVolumeAndPan) {
  struct Sent {
    int volume0;
    int volume1;
    int pan;
    platform::LONG volume;
    platform::LONG mappedPan;
  };
  // Each row gives the channel 0 volume, the volume for all channels and the pan, then the volume
  // and pan the platform buffer must receive. A volume above 0 is sent as 0, and at -10000 the pan
  // goes out as 0 whatever was asked. Mono and stereo buffers map alike.
  const Sent cases[] = {
      {0, 0, -10000, 0, -10000},
      {0, 0, 10000, 0, 10000},
      {-10000, 0, 0, -10000, 0},
      {-10000, 0, -6000, -10000, 0},
      {-1000, 0, -5000, -1000, -5000},
      {500, 0, 0, 0, 0},
  };
  for (int channels : {1, 2}) {
    PlayBuffer* buffer = Create(channels, 100);
    for (const Sent& c : cases) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << c.volume0 << " " << c.pan);
      ASSERT_EQ(PlayBufferSetVolumeAll(buffer, c.volume1), 0);
      ASSERT_EQ(PlayBufferSetVolume(buffer, 0, c.volume0), 0);
      ASSERT_EQ(PlayBufferSetPan(buffer, c.pan), 0);
      EXPECT_EQ(SentVolume(buffer), c.volume);
      EXPECT_EQ(SentPan(buffer), c.mappedPan);
    }
  }
}

TEST_F(DirectSoundPlayBuffer, MoreChannelsGetTheVolumeClampedAndThePanAsItIs) {
  // With three channels the pan passes unmapped and the volume is clamped to -10000..0; changing
  // the volume leaves the earlier pan in place.
  PlayBuffer* buffer = Create(3, 100);
  ASSERT_EQ(PlayBufferSetPan(buffer, -3000), 0);
  EXPECT_EQ(SentPan(buffer), -3000);
  ASSERT_EQ(PlayBufferSetVolume(buffer, 0, 500), 0);
  EXPECT_EQ(SentVolume(buffer), 0);
  ASSERT_EQ(PlayBufferSetVolume(buffer, 0, -20000), 0);
  EXPECT_EQ(SentVolume(buffer), -10000);
  EXPECT_EQ(SentPan(buffer), -3000);
}

TEST_F(DirectSoundPlayBuffer, LoopingPositionFollowsTheClock) {
  // 44100 mono 16-bit frames: 88200 bytes, one second at 44100 Hz.
  PlayBuffer* buffer = Create(1, 44100);  // one second
  ASSERT_EQ(PlayBufferPlay(buffer, 1), 0);
  EXPECT_EQ(buffer->loop, 1);
  EXPECT_EQ(PlayBufferIsPlaying(buffer), 1);
  platform::TestClockAdvance(250);
  // 250 ms is 11025 frames, or 22050 bytes.
  EXPECT_EQ(PlayPosition(buffer), 11025u * 2);
  platform::TestClockAdvance(1000);
  // 1250 ms wraps once around the one-second loop, back to 250 ms.
  EXPECT_EQ(PlayPosition(buffer), 11025u * 2);
  ASSERT_EQ(PlayBufferSetPosition(buffer, 1000), 0);
  EXPECT_EQ(PlayPosition(buffer), 1000u);
  // 88200 is the buffer size, one past the last byte, and is refused.
  EXPECT_EQ(PlayBufferSetPosition(buffer, 88200), -1);
  ASSERT_EQ(PlayBufferStop(buffer, 0), 0);
  platform::TestClockAdvance(100);
  // Once stopped, the cursor stays where it was set while the clock moves on.
  EXPECT_EQ(PlayPosition(buffer), 1000u);
  EXPECT_EQ(PlayBufferIsPlaying(buffer), 0);
}

TEST_F(DirectSoundPlayBuffer, BufferThatDoesNotLoopStopsAtItsEnd) {
  // 1000 stereo frames last about 22.7 ms at 44100 Hz.
  PlayBuffer* buffer = Create(2, 1000);
  ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
  platform::TestClockAdvance(10);
  // 10 ms is 441 frames of 4 bytes each.
  EXPECT_EQ(PlayPosition(buffer), 441u * 4);
  EXPECT_EQ(PlayBufferIsPlaying(buffer), 1);
  platform::TestClockAdvance(20);
  // By 30 ms the end has passed, so the buffer has stopped and its cursor reads 0.
  EXPECT_EQ(PlayBufferIsPlaying(buffer), 0);
  EXPECT_EQ(PlayPosition(buffer), 0u);
}

TEST_F(DirectSoundPlayBuffer, FrequencyChangesTheCursorsSpeedAndZeroRestoresIt) {
  PlayBuffer* buffer = Create(1, 44100);
  ASSERT_EQ(PlayBufferSetFrequency(buffer, 22050), 0);
  EXPECT_EQ(buffer->frequencySet, 1);
  int frequency = 0;
  ASSERT_EQ(PlayBufferGetFrequency(buffer, &frequency), 0);
  EXPECT_EQ(frequency, 22050);
  ASSERT_EQ(PlayBufferPlay(buffer, 1), 0);
  platform::TestClockAdvance(100);
  // At half rate, 100 ms plays 2205 frames of 2 bytes.
  EXPECT_EQ(PlayPosition(buffer), 2205u * 2);
  // 0 returns the buffer to the format's 44100 Hz instead of being refused.
  ASSERT_EQ(PlayBufferSetFrequency(buffer, 0), 0);
  ASSERT_EQ(PlayBufferGetFrequency(buffer, &frequency), 0);
  EXPECT_EQ(frequency, 44100);
  platform::TestClockAdvance(100);
  // The next 100 ms adds 4410 frames at full rate to the 2205 already played.
  EXPECT_EQ(PlayPosition(buffer), (2205u + 4410u) * 2);
  // The device refuses rates it cannot play.
  EXPECT_EQ(PlayBufferSetFrequency(buffer, 500000), -1);
}

TEST_F(DirectSoundPlayBuffer, CreationRetriesWithFewerControls) {
  // The platform refuses buffers that ask for frequency control, yet creation still succeeds, so
  // the buffer comes back without that control.
  platform::SetDirectSoundRefusedBufferFlags(DSBCAPS_CTRLFREQUENCY);
  PlayBuffer* buffer = Create(2, 100);
  ASSERT_NE(buffer->directSoundBuffer, nullptr);
  // Volume and pan still work; the frequency is out of reach.
  ASSERT_EQ(PlayBufferSetPan(buffer, 10000), 0);
  EXPECT_EQ(SentPan(buffer), 10000);
  EXPECT_EQ(PlayBufferSetFrequency(buffer, 22050), -1);
  int frequency = 0;
  EXPECT_EQ(PlayBufferGetFrequency(buffer, &frequency), -1);

  // Refusing volume control makes creation fail outright. The record stays invalid with no
  // platform buffer, and only the first buffer is live.
  platform::SetDirectSoundRefusedBufferFlags(DSBCAPS_CTRLVOLUME);
  PlayBuffer refused{};
  const platform::WAVEFORMATEX format = PcmFormat(16, 2, 44100);
  EXPECT_EQ(PlayBufferCreate(&refused, 400, &format, nullptr, 0), -1);
  EXPECT_EQ(refused.valid, 0);
  EXPECT_EQ(refused.directSoundBuffer, nullptr);
  EXPECT_EQ(platform::GetDirectSoundLiveBufferCount(), 1);
}

TEST_F(DirectSoundPlayBuffer, DuplicateGetsItsOwnEmptyBufferOfTheSameFormat) {
  PlayBuffer* source = Create(2, 100);
  Fill(source, EncodeSamples(16, {7, 7}));
  PlayBufferSetVolume(source, 0, -700);
  PlayBuffer* copy = &buffers_.emplace_back();
  // The copy gets its own platform buffer and the source's volume and sample count, but none of
  // its samples: the first locked byte is 0 where the source was filled with 7s.
  ASSERT_EQ(PlayBufferDuplicate(copy, source, 0), 0);
  EXPECT_NE(copy->directSoundBuffer, source->directSoundBuffer);
  EXPECT_EQ(copy->volume[0], -700);
  EXPECT_EQ(copy->sampleCount, 100u);
  Locked locked;
  ASSERT_EQ(Lock(copy, 0, 400, &locked), 0);
  EXPECT_EQ(locked.size1, 400u);
  EXPECT_EQ(static_cast<uint8_t*>(locked.part1)[0], 0);
}

TEST_F(DirectSoundPlayBuffer, ThreeDBufferTakesTheEmittersDefaults) {
  PlayBuffer* buffer = Create(1, 100, 1);
  EXPECT_EQ(buffer->radius3D, 14.0f);
  EXPECT_EQ(buffer->innerRadius3D, 2.0f);
  EXPECT_THAT(buffer->cone3D, ::testing::ElementsAre(0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(buffer->changed3D, 1);
}

TEST_F(DirectSoundPlayBuffer, WithoutTheDeviceNothingIsCreated) {
  // Without a device, creation fails and leaves the record invalid; TearDown still releases the
  // fixture's own device through directSound_.
  gSoundOutputState.directSound = nullptr;
  PlayBuffer buffer{};
  const platform::WAVEFORMATEX format = PcmFormat(16, 2, 44100);
  EXPECT_EQ(PlayBufferCreate(&buffer, 400, &format, nullptr, 0), -1);
  EXPECT_EQ(buffer.valid, 0);
}

}  // namespace
