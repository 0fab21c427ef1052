// The Theora decoder over movies from the fixture writer: the index made at
// open, the frame stock across advances, loops and seeks, and the colour
// conversion of every frame on the fixed-point and the floating-point path.
#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "FileAccess.h"
#include "Memory.h"
#include "Sound/TheoraDecoder.h"
#include "tests/fixtures/MovieWriter.h"
#include "tests/fixtures/SoundWriters.h"

namespace {

using TheoraBytes = std::vector<uint8_t>;

int Clamp(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// 0x00RRGGBB of the flat frame on the 4:2:0 path: BT.601 video range in
// 14-bit fixed point.
uint32_t FixedColor(int index) {
  const MovieFrameYuv c = MovieFrameColor(index);
  const int l = 19070 * (c.y - 16);
  const int red = Clamp((l + 26148 * (c.v - 128)) >> 14);
  const int green = Clamp((l - 6406 * (c.u - 128) - 13320 * (c.v - 128)) >> 14);
  const int blue = Clamp((l + 33062 * (c.u - 128)) >> 14);
  return uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

// The same on the floating-point path, each channel truncated.
uint32_t FloatColor(int index) {
  const MovieFrameYuv c = MovieFrameColor(index);
  const double l = (c.y - 16) * 1.164;
  const int red = Clamp(static_cast<int>(l + 1.596 * (c.v - 128)));
  const int green = Clamp(static_cast<int>(l - 0.391 * (c.u - 128) - 0.813 * (c.v - 128)));
  const int blue = Clamp(static_cast<int>(l + 2.018 * (c.u - 128)));
  return uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

uint32_t Pixel(const BASEIMAGE* image, int x, int y) {
  uint32_t value = 0;
  std::memcpy(&value, static_cast<const uint8_t*>(image->pixels) + size_t(y) * image->pitch + 4 * x, 4);
  return value;
}

// Memory stream operations that remember every seek the decoder makes.
std::mutex seekLock;
std::vector<int64_t> seeks;
int RecordingSeek(void* stream, int64_t offset, int origin) {
  {
    std::lock_guard<std::mutex> hold(seekLock);
    seeks.push_back(offset);
  }
  return MemoryOpsSeek(stream, offset, origin);
}

// The movie with each Ogg page passed through change and given its check sum again.
TheoraBytes RewritePages(const TheoraBytes& movie, const std::function<void(ogg_page&)>& change) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(movie.size()));
  std::memcpy(buffer, movie.data(), movie.size());
  ogg_sync_wrote(&sync, static_cast<long>(movie.size()));
  TheoraBytes changed;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    change(page);
    ogg_page_checksum_set(&page);
    changed.insert(changed.end(), page.header, page.header + page.header_len);
    changed.insert(changed.end(), page.body, page.body + page.body_len);
  }
  ogg_sync_clear(&sync);
  return changed;
}

// The movie with every key frame's packet refused by libtheora: its header's
// three reserved bits are set (and its one-quality-index flag cleared, so
// they are where the reader looks). Meant for movies made of key frames only.
TheoraBytes WithUndecodableKeyFrames(const TheoraBytes& movie) {
  return RewritePages(movie, [](ogg_page& page) {
    const int segments = page.header[26];
    long at = 0;
    bool packetStarts = ogg_page_continued(&page) == 0;
    for (int i = 0; i < segments; ++i) {
      const int lace = page.header[27 + i];
      // A video packet whose first bits say key frame.
      if (packetStarts && lace >= 2 && (page.body[at] & 0xC0) == 0) {
        page.body[at + 1] = static_cast<unsigned char>((page.body[at + 1] & 0x0F) | 0x70);
      }
      at += lace;
      packetStarts = lace < 255;
    }
  });
}

// Frees a few hundred megabytes, so that the address sanitizer hands blocks
// freed before again (it holds freed blocks back until that much follows).
void RecycleFreedBlocks() {
  for (int i = 0; i < 2400; ++i) {
    void* volatile block = std::malloc(size_t{120} << 10);
    std::free(block);
  }
}

class TheoraDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { allocations_ = GetTrackedAllocCount(); }
  void TearDown() override {
    if (decoder_ != nullptr) CloseTheoraDecoder(decoder_);
    if (stream_ != nullptr) MemoryOpsClose(stream_);
    EXPECT_EQ(GetTrackedAllocCount(), allocations_) << "tracked blocks left behind";
  }

  TheoraDecoder* Open(const TheoraBytes& bytes, bool recordSeeks = false) {
    bytes_ = bytes;
    stream_ = NewMemoryStream(bytes_.data(), bytes_.size());
    ops_ = *GetMemoryOps();
    if (recordSeeks) ops_.Seek = &RecordingSeek;
    decoder_ = OpenTheoraDecoder(&ops_, stream_, 20, 0, 0, nullptr);
    return decoder_;
  }

  void Close() {
    CloseTheoraDecoder(decoder_);
    decoder_ = nullptr;
    MemoryOpsClose(stream_);
    stream_ = nullptr;
  }

  // The colour at (x, y) of the current frame, as 0x00RRGGBB; alpha must be 255.
  uint32_t Shown(int x = 0, int y = 0) {
    const BASEIMAGE* image = GetTheoraFrameImage(decoder_);
    const uint32_t value = Pixel(image, x, y);
    EXPECT_EQ(value >> 24, 255u);
    return value & 0xFFFFFF;
  }

  TheoraBytes bytes_;
  MemoryStream* stream_ = nullptr;
  StreamOps ops_{};
  TheoraDecoder* decoder_ = nullptr;
  int allocations_ = 0;
};

TEST_F(TheoraDecoderTest, OpenReportsRateFrameCountAndPictureSize) {
  struct Case {
    uint32_t numerator, denominator;
    int frames, pictureWidth, pictureHeight;
  };
  for (const Case& c : {Case{25, 1, 10, 0, 0}, Case{30000, 1001, 12, 24, 16}}) {
    TheoraMovieSpec spec;
    spec.rateNumerator = c.numerator;
    spec.rateDenominator = c.denominator;
    spec.frames = c.frames;
    spec.pictureWidth = c.pictureWidth;
    spec.pictureHeight = c.pictureHeight;
    ASSERT_NE(Open(WriteTheoraMovie(spec)), nullptr);
    TheoraInfo info{};
    EXPECT_EQ(GetTheoraInfo(decoder_, &info), 0);
    EXPECT_EQ(info.frameRate, double(c.numerator) / double(c.denominator));
    EXPECT_EQ(info.frameCount, c.frames);
    EXPECT_EQ(info.width, c.pictureWidth != 0 ? c.pictureWidth : 32);
    EXPECT_EQ(info.height, c.pictureHeight != 0 ? c.pictureHeight : 32);
    // The RGB image has the coded size, and frame 0 is ready.
    EXPECT_EQ(decoder_->rgbImage.width, 32);
    EXPECT_EQ(decoder_->rgbImage.height, 32);
    EXPECT_EQ(GetTheoraCurrentFrame(decoder_), 0);
    EXPECT_EQ(decoder_->rgbUpToDate, 1);
    EXPECT_EQ(Shown(), FixedColor(0));
    EXPECT_EQ(GetTheoraYuvSurface(decoder_), nullptr);
    Close();
  }
}

TEST_F(TheoraDecoderTest, InputWithoutAVideoStreamIsRefused) {
  // Not Ogg: refused after the first four bytes.
  TheoraBytes riff = {'R', 'I', 'F', 'F'};
  riff.resize(64, 0);
  EXPECT_EQ(Open(riff), nullptr);
  EXPECT_EQ(MemoryOpsTell(stream_), 4);
  MemoryOpsClose(stream_);
  stream_ = nullptr;

  VorbisFileSpec sound;
  sound.channels = 1;
  sound.samples.assign(4096, 100);
  EXPECT_EQ(Open(EncodeVorbisFile(sound)), nullptr);
  MemoryOpsClose(stream_);
  stream_ = nullptr;

  // Headers and no picture: there is no frame to show.
  TheoraMovieSpec empty;
  empty.frames = 0;
  EXPECT_EQ(Open(WriteTheoraMovie(empty)), nullptr);
  MemoryOpsClose(stream_);
  stream_ = nullptr;

  // Cut inside the headers.
  TheoraMovieSpec spec;
  TheoraBytes cut = WriteTheoraMovie(spec);
  cut.resize(100);
  EXPECT_EQ(Open(cut), nullptr);
}

TEST_F(TheoraDecoderTest, AVorbisStreamFirstStillOpensTheTheoraStream) {
  TheoraMovieSpec spec;
  spec.soundMilliseconds = 300;
  spec.vorbisFirst = true;
  const TheoraBytes bytes = WriteTheoraMovie(spec);
  ASSERT_NE(Open(bytes), nullptr);
  EXPECT_EQ(decoder_->frameCount, 10);
  EXPECT_EQ(decoder_->packetTotal, 10);
  AdvanceTheoraFrames(decoder_, 7);
  EXPECT_EQ(Shown(), FixedColor(7));
}

TEST_F(TheoraDecoderTest, EveryFrameConvertsToItsFlatColourOnBothPaths) {
  for (const bool fullChroma : {false, true}) {
    TheoraMovieSpec spec;
    spec.frames = 30;
    spec.keyFrameInterval = 8;
    spec.fullChroma = fullChroma;
    ASSERT_NE(Open(WriteTheoraMovie(spec)), nullptr);
    // Past the end the stock goes on from the first frames again.
    for (int step = 0; step < 35; ++step) {
      const int frame = step % 30;
      ASSERT_EQ(GetTheoraCurrentFrame(decoder_), frame);
      const uint32_t expected = fullChroma ? FloatColor(frame) : FixedColor(frame);
      EXPECT_EQ(Shown(0, 0), expected) << "frame " << frame << " full chroma " << fullChroma;
      EXPECT_EQ(Shown(31, 31), expected) << "frame " << frame << " full chroma " << fullChroma;
      AdvanceTheoraFrames(decoder_, 1);
    }
    Close();
  }
}

TEST_F(TheoraDecoderTest, StockedColourRowsAreTwiceTheDecodersRowLengthApart) {
  TheoraMovieSpec spec;
  spec.frames = 30;
  ASSERT_NE(Open(WriteTheoraMovie(spec)), nullptr);
  // Hold the decode thread so that the decoder's picture can be read here.
  CsEnter(&decoder_->lock, __FILE__, __LINE__);
  decoder_->holdRequest = 1;
  CsLeave(&decoder_->lock);
  for (bool held = false; !held;) {
    CsEnter(&decoder_->lock, __FILE__, __LINE__);
    held = decoder_->state == TheoraStateHeld;
    CsLeave(&decoder_->lock);
    if (!held) ThreadSleepMs(0);
  }
  yuv_buffer picture;
  ASSERT_EQ(theora_decode_YUVout(&decoder_->decode, &picture), 0);
  const int uvStride = picture.uv_stride < 0 ? -picture.uv_stride : picture.uv_stride;
  // The decoder's rows carry its frame border, so stride and width differ.
  ASSERT_GT(uvStride, picture.uv_width);
  int stocked = 0;
  for (int i = 0; i < decoder_->stockSize; ++i) {
    const TheoraFrameStockEntry& entry = decoder_->stock[i];
    if (entry.uvPlane == nullptr) continue;
    ++stocked;
    EXPECT_EQ(entry.uvPitch, 2 * uvStride) << "entry " << i;
  }
  EXPECT_GT(stocked, 0);
  CsEnter(&decoder_->lock, __FILE__, __LINE__);
  decoder_->holdRequest = 0;
  CsLeave(&decoder_->lock);
  // The pictures still show their colours.
  EXPECT_EQ(Shown(0, 0), FixedColor(0));
  EXPECT_EQ(Shown(31, 31), FixedColor(0));
}

TEST_F(TheoraDecoderTest, AdvancingPastTheEndWrapsOnce) {
  TheoraMovieSpec spec;
  spec.frames = 20;
  ASSERT_NE(Open(WriteTheoraMovie(spec)), nullptr);
  EXPECT_EQ(AdvanceTheoraFrames(decoder_, 0), 0);
  EXPECT_EQ(AdvanceTheoraFrames(decoder_, -3), 0);
  EXPECT_EQ(GetTheoraCurrentFrame(decoder_), 0);
  AdvanceTheoraFrames(decoder_, 25);
  EXPECT_EQ(GetTheoraCurrentFrame(decoder_), 5);
  EXPECT_EQ(Shown(), FixedColor(5));
  // A step of several lengths stays inside the movie.
  AdvanceTheoraFrames(decoder_, 47);
  EXPECT_EQ(GetTheoraCurrentFrame(decoder_), 12);
  EXPECT_EQ(Shown(), FixedColor(12));
}

TEST_F(TheoraDecoderTest, SeeksGoToTheFrameAndBackwardSeeksRereadFromTheStart) {
  TheoraMovieSpec spec;
  spec.frames = 40;
  spec.keyFrameInterval = 8;
  spec.fullChroma = true;  // inter frames between the key frames
  ASSERT_NE(Open(WriteTheoraMovie(spec), true), nullptr);
  EXPECT_EQ(SeekTheoraFrame(decoder_, 30), 0);
  EXPECT_EQ(GetTheoraCurrentFrame(decoder_), 30);
  EXPECT_EQ(Shown(), FloatColor(30));
  {
    std::lock_guard<std::mutex> hold(seekLock);
    seeks.clear();
  }
  // Frame 12 is not in the stock (30 to 39 and the first frames after the loop).
  EXPECT_EQ(SeekTheoraFrame(decoder_, 12), 0);
  EXPECT_EQ(Shown(), FloatColor(12));
  {
    std::lock_guard<std::mutex> hold(seekLock);
    ASSERT_FALSE(seeks.empty());
    EXPECT_EQ(seeks.front(), 0);
  }
  // The same frame again changes nothing; out-of-range frames are clamped.
  EXPECT_EQ(SeekTheoraFrame(decoder_, 12), 0);
  EXPECT_EQ(GetTheoraCurrentFrame(decoder_), 12);
  EXPECT_EQ(SeekTheoraFrame(decoder_, 500), 0);
  EXPECT_EQ(GetTheoraCurrentFrame(decoder_), 39);
  EXPECT_EQ(Shown(), FloatColor(39));
  EXPECT_EQ(SeekTheoraTime(decoder_, 800000), 0);  // 0.8 s at 25 frames a second
  EXPECT_EQ(GetTheoraCurrentFrame(decoder_), 20);
  EXPECT_EQ(Shown(), FloatColor(20));
}

TEST_F(TheoraDecoderTest, AMovieCutShortShowsTheFramesItHas) {
  TheoraMovieSpec spec;
  spec.frames = 400;
  TheoraBytes bytes = WriteTheoraMovie(spec);
  bytes.resize(bytes.size() - 1000);  // inside the last page, after frame 254
  ASSERT_NE(Open(bytes), nullptr);
  const int frames = decoder_->frameCount;
  EXPECT_EQ(frames, 255);
  for (int frame = 0; frame < frames + 2; ++frame) {
    EXPECT_EQ(Shown(), FixedColor(frame % frames)) << frame;
    AdvanceTheoraFrames(decoder_, 1);
  }
}

// libtheora hands out its picture records even before it has decoded a frame,
// and then they are whatever its memory held: after another decoder of the
// same size was closed, its freed planes. Such a movie must show no picture.
TEST_F(TheoraDecoderTest, AMovieWhoseFramesAllFailToDecodeShowsNoPicture) {
  TheoraMovieSpec spec;
  spec.keyFrameInterval = 1;
  const TheoraBytes good = WriteTheoraMovie(spec);
  const TheoraBytes broken = WithUndecodableKeyFrames(good);
  ASSERT_EQ(broken.size(), good.size());
  for (int round = 0; round < 3; ++round) {
    ASSERT_NE(Open(good), nullptr);
    AdvanceTheoraFrames(decoder_, 4);
    EXPECT_EQ(Shown(), FixedColor(4));
    Close();
    RecycleFreedBlocks();
    ASSERT_NE(Open(broken), nullptr) << "its index is whole";
    EXPECT_EQ(decoder_->frameCount, 10);
    EXPECT_EQ(DecodeTheoraFrameToSurface(decoder_, 1, 1, 0, nullptr), 0);
    AdvanceTheoraFrames(decoder_, 3);
    EXPECT_EQ(DecodeTheoraFrameToSurface(decoder_, 1, 1, 0, nullptr), 0);
    SeekTheoraFrame(decoder_, 8);
    EXPECT_EQ(DecodeTheoraFrameToSurface(decoder_, 1, 1, 0, nullptr), 0);
    EXPECT_EQ(decoder_->rgbUpToDate, 0);
    Close();
  }
}

// A damaged granule position far ahead: every frame up to it shows the
// packet that claimed it, and the index tables grow many times over.
TEST_F(TheoraDecoderTest, AGranulePositionFarAheadStretchesItsFrame) {
  const TheoraBytes bytes = WriteTheoraMovie(TheoraMovieSpec{});
  ASSERT_NE(Open(bytes), nullptr);
  const int shift = theora_granule_shift(&decoder_->info);
  Close();
  constexpr int64_t kFar = int64_t{1} << 22;
  const TheoraBytes jumped = RewritePages(bytes, [&](ogg_page& page) {
    if (ogg_page_eos(&page) == 0) return;
    const uint64_t granule = uint64_t(kFar) << shift;
    for (int i = 0; i < 8; ++i) page.header[6 + i] = static_cast<unsigned char>(granule >> (8 * i));
  });
  ASSERT_NE(Open(jumped), nullptr);
  // The granule counts frames from 1.
  EXPECT_EQ(decoder_->frameCount, kFar);
  EXPECT_EQ(decoder_->packetTotal, 10);
  SeekTheoraFrame(decoder_, static_cast<int>(kFar) - 5);
  EXPECT_EQ(Shown(), FixedColor(9));
  SeekTheoraFrame(decoder_, 8);
  EXPECT_EQ(Shown(), FixedColor(8));
}

// Closed while its thread decodes ahead, mid-picture or mid-seek: the close
// waits for the thread, so the sanitizer sees no read of what it frees.
TEST_F(TheoraDecoderTest, ClosingWhileTheThreadDecodesAheadEndsItFirst) {
  TheoraMovieSpec spec;
  spec.frames = 40;
  spec.codedWidth = 320;
  spec.codedHeight = 240;
  spec.keyFrameInterval = 8;
  const TheoraBytes bytes = WriteTheoraMovie(spec);
  for (int round = 0; round < 12; ++round) {
    ASSERT_NE(Open(bytes), nullptr);
    if (round % 3 == 1) AdvanceTheoraFrames(decoder_, 5 + round);
    if (round % 3 == 2) SeekTheoraFrame(decoder_, 30);
    Close();
  }
}

}  // namespace
