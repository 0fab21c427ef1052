// The XAudio2 voice callback against the fake's source voice: chunk sizes,
// ends, loops and short requests; and the stereo mirror of mono buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Sound/Mixer.h"
#include "Sound/SampleBlock.h"
#include "Sound/XAudio2Voice.h"
#include "tests/library/Sound/XAudio2Fake.h"

namespace {

using namespace platform;

// One submitted buffer as a frame range counted from the sample block's start, so expectations
// compare frame numbers rather than raw pointers.
struct Submission {
  uint32_t firstFrame;
  uint32_t frames;
};

// EXPECT_EQ on vectors of Submission needs this equality.
bool operator==(const Submission& a, const Submission& b) {
  return a.firstFrame == b.firstFrame && a.frames == b.frames;
}

class VoiceCallback : public ::testing::Test {
 protected:
  // Clears gSoundOwnMixing and calls InitMixList before each test, so every test starts from the
  // same mixer state.
  void SetUp() override {
    gSoundOwnMixing = 0;
    InitMixList();
  }
  // Frees the block that Make allocated and nulls the pointer, so the fixture keeps no pointer to
  // freed memory.
  void TearDown() override {
    ReleaseSampleBlock(buffer_.block);
    buffer_.block = nullptr;
  }

  // A playing 16-bit stereo buffer of the rate and length.
  void Make(uint32_t rate, uint32_t frames, int loop) {
    buffer_.valid = 1;
    // Two channels, 16 bits and a block align of 4 make one frame 4 bytes, matching kFrameBytes;
    // the byte rate is rate * 4, e.g. 176400 at 44100.
    buffer_.format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    buffer_.sampleCount = frames;
    buffer_.voiceChannelCount = 2;
    buffer_.block = AllocSampleBlock(frames * 4 + 4, 0);
    buffer_.sourceVoice = &voice_;
    buffer_.playing = 1;
    buffer_.loop = loop;
    // Pass subtracts this start address from each submitted pAudioData to get a frame offset.
    base_ = static_cast<const BYTE*>(buffer_.block->data);
  }

  // The buffers one pass submitted, in frames from the buffer's start.
  std::vector<Submission> Pass(uint32_t bytes) {
    // Only the buffers of this pass are counted.
    voice_.submissions.clear();
    callback_.OnVoiceProcessingPassStart(bytes);
    std::vector<Submission> submitted;
    for (const XAUDIO2_BUFFER& buffer : voice_.submissions) {
      // Each chunk must be a plain one-shot buffer of whole frames, whose context points back at
      // the PlayBuffer that OnBufferEnd later receives.
      EXPECT_EQ(buffer.PlayLength, 0u);
      EXPECT_EQ(buffer.LoopCount, 0u);
      EXPECT_EQ(buffer.AudioBytes % kFrameBytes, 0u);
      EXPECT_EQ(buffer.pContext, &buffer_);
      // Example: a pointer 2940 bytes past base_ becomes frame 735.
      const auto offset = static_cast<uint32_t>(buffer.pAudioData - base_);
      submitted.push_back({offset / kFrameBytes, buffer.AudioBytes / kFrameBytes});
    }
    return submitted;
  }

  static constexpr uint32_t kFrameBytes = 4;
  PlayBuffer buffer_{};
  xaudio2_fake::FakeSourceVoice voice_{"source"};
  const BYTE* base_ = nullptr;
  // The callback is bound to buffer_, so every pass reads and advances that buffer's position.
  RuRaz::SOUNDBUFFER_CALLBACK callback_{&buffer_};
};

using Submissions = std::vector<Submission>;

// 44100 / 60 = 735 frames per chunk; a request of 2 * 735 * 4 = 5880 bytes yields two chunks and
// moves the position to 1470.
TEST_F(VoiceCallback, ChunksAreASixtiethOfTheBuffersRate) {
  Make(44100, 10000, 0);
  EXPECT_EQ(Pass(2 * 735 * 4), (Submissions{{0, 735}, {735, 735}}));
  EXPECT_EQ(buffer_.position, 1470u);
  // The reported position follows the buffers that ended.
  EXPECT_EQ(buffer_.reportedPosition, 0u);
  // After one OnBufferEnd call the reported position equals the position of 1470, not 735.
  callback_.OnBufferEnd(&buffer_);
  EXPECT_EQ(buffer_.reportedPosition, 1470u);
}

// 22050 / 60 = 367.5, cut to 367 frames; two chunks leave the position at 734, a 400-byte request
// adds 100 frames for 834, and a 3-byte request is under one frame.
TEST_F(VoiceCallback, ChunkAt22050AndShortRequests) {
  Make(22050, 10000, 0);
  EXPECT_EQ(Pass(2 * 367 * 4), (Submissions{{0, 367}, {367, 367}}));
  // A request below one chunk gets one buffer of its frames.
  EXPECT_EQ(Pass(100 * 4), (Submissions{{734, 100}}));
  EXPECT_EQ(buffer_.position, 834u);
  // Less than one frame: nothing.
  EXPECT_EQ(Pass(3), Submissions{});
}

// 800 + 200 reaches the end of 1000 frames exactly; the buffer stays playing through that pass,
// and only the next pass submits nothing and clears playing.
TEST_F(VoiceCallback, BufferThatDoesNotLoopStopsInThePassAfterItsLastFrame) {
  Make(44100, 1000, 0);
  buffer_.position = 800;
  EXPECT_EQ(Pass(200 * 4), (Submissions{{800, 200}}));
  EXPECT_EQ(buffer_.playing, 1);
  EXPECT_EQ(Pass(735 * 4), Submissions{});
  EXPECT_EQ(buffer_.playing, 0);
}

// From 900 only 100 frames remain, so the first chunk is cut at the end; the pass then submits a
// full 735-frame chunk from frame 0 and ends at 735.
TEST_F(VoiceCallback, LoopingBufferWrapsWithAShorterChunk) {
  Make(44100, 1000, 1);
  buffer_.position = 900;
  EXPECT_EQ(Pass(735 * 4), (Submissions{{900, 100}, {0, 735}}));
  EXPECT_EQ(buffer_.position, 735u);
  EXPECT_EQ(buffer_.playing, 1);
}

// A looping buffer of zero frames submits nothing, keeps position 0 and stays playing.
TEST_F(VoiceCallback, EmptyLoopingBufferSubmitsNothing) {
  Make(44100, 0, 1);
  EXPECT_EQ(Pass(735 * 4), Submissions{});
  EXPECT_EQ(buffer_.position, 0u);
  EXPECT_EQ(buffer_.playing, 1);
}

// Each mono sample is written twice into the work area, one copy per channel: 16-bit samples as
// byte pairs, 8-bit samples as single bytes; a 24-bit source leaves the work area zero.
TEST(StereoMirror, MonoSamplesPlayOnBothChannels) {
  struct Case {
    int bits;
    std::vector<uint8_t> mono;
    std::vector<uint8_t> stereo;
  };
  const Case cases[] = {
      {16, {0x01, 0x02, 0x03, 0x04}, {0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x03, 0x04}},
      {8, {0x10, 0x80, 0xFF}, {0x10, 0x10, 0x80, 0x80, 0xFF, 0xFF}},
      {24, {0x01, 0x02, 0x03}, {0, 0, 0, 0, 0, 0}},  // other widths stay silent
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.bits);
    PlayBuffer buffer{};
    const auto size = static_cast<uint32_t>(entry.mono.size());
    // Mono, with a block align of bits / 8 bytes.
    buffer.format = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 44100, 0, static_cast<WORD>(entry.bits / 8),
                                 static_cast<WORD>(entry.bits), 0};
    buffer.block = AllocSampleBlock(size, 1);
    std::memcpy(buffer.block->data, entry.mono.data(), size);
    auto* data = static_cast<uint8_t*>(buffer.block->data);
    // Unlocked as two parts, as a lock across the end gives them.
    const uint32_t first = size / 2;
    ASSERT_EQ(MirrorUnlockedToStereo(&buffer, data + first, size - first, data, first), 0);
    const auto* work = static_cast<const uint8_t*>(buffer.block->workArea);
    // The work area holds twice the mono size, in source order, whichever region came first.
    EXPECT_EQ(std::vector<uint8_t>(work, work + size * 2), entry.stereo);
    ReleaseSampleBlock(buffer.block);
  }
}

}  // namespace
