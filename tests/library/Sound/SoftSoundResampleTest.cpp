// Resampling soft sounds against a plain restatement of the fixed-point
// windowed sinc, sample for sample, and a sine that keeps its frequency.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "AsyncLoad.h"
#include "Sound/SoftSound.h"
#include "Windows/System.h"
#include "tests/library/Sound/SoftSoundTestSupport.h"
#include "tests/support/AsyncPool.h"

namespace {

using ::testing::Each;
using namespace soft_sound_test;

using Wide = __int128;

// The sine table read as sin(2 pi index / 65,536) x 16,384, any index.
int64_t TableSine(Wide index) { return gSoundSineTable[static_cast<size_t>(((index % 65536) + 65536) % 65536)]; }

// t in 1/128 of a sample; the weight in 1/16,384.
int64_t ReferenceWeight(int64_t t) {
  // sin(pi t) is half a turn, 32,768 table steps, per sample; 3.140625 = 201 / 64.
  int64_t sinc = 16384;
  if (t != 0) {
    const int64_t sine = TableSine(Wide{t} * 32768 / 128);
    // Divides the sine by pi x t / 128, with pi taken as 201 / 64. For example, t = 64 (half a
    // sample) reads the quarter-turn entry, 16,384, and gives 16,384 x 8,192 / 12,864 = 10,433
    // after truncation.
    sinc = static_cast<int64_t>(Wide{sine} * 128 * 64 / (Wide{201} * t));
  }
  // cos(pi t / 128.5) is the sine a quarter turn on.
  const int64_t cosine = TableSine(Wide{t} * 32768 * 2 / (128 * 257) + 16384);
  // A raised-cosine window in 1/16,384. It is 16,384 at t = 0 and shrinks as |t| grows toward
  // 128.5 samples.
  const int64_t window = (16384 + cosine) / 2;
  // Integer division truncates toward zero, so negative lobes round the same way as positive ones.
  return sinc * window / 16384;
}

// Restates the resampler plainly, so the results can be compared by exact equality. Each output
// frame sums float taps in ascending source order with the integer weights from ReferenceWeight,
// so the code under test must sum in the same order to match bit for bit.
std::vector<float> ReferenceResample(const std::vector<float>& in, int channels, int64_t outFrames) {
  const int64_t n = static_cast<int64_t>(in.size()) / channels;
  const int64_t m = outFrames;
  std::vector<float> out(static_cast<size_t>(m * channels), 0.0f);
  for (int64_t i = 0; i < m; ++i) {
    // Output i stands at (i + 1) N / M: its whole part and its fraction in 1/128.
    const Wide position = Wide{i + 1} * n;
    const int64_t whole = static_cast<int64_t>(position / m);
    const int64_t fraction = static_cast<int64_t>(position % m * 128 / m);
    const Wide centre = Wide{i} * n;
    // The taps span ceil(iN/M) - 64 to floor(iN/M) + 64. They are centred on iN/M, while t is
    // measured from (i + 1)N/M.
    int64_t first = static_cast<int64_t>((centre + m - 1) / m) - 64;
    int64_t last = static_cast<int64_t>(centre / m) + 64;
    // Taps that fall outside the source are dropped rather than padded. This is also why the sine
    // test skips its first and last hundred frames.
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, n - 1);
    for (int c = 0; c < channels; ++c) {
      for (int64_t s = first; s <= last; ++s) {
        // Negative for source frames past the output's whole position.
        const int64_t t = (whole - s) * 128 + fraction;
        out[size_t(i * channels + c)] += in[size_t(s * channels + c)] * float(ReferenceWeight(t)) * (1.0f / 16384);
      }
    }
  }
  return out;
}

template <typename T>
std::vector<T> Resampled(const std::vector<T>& values, int channels, int rate, int64_t outFrames) {
  return StoreToStore(ResampleSoftSound, values, channels, rate, outFrames);
}

using SoftSoundResample = SoftSoundFixture;

TEST_F(SoftSoundResample, FloatStoresEqualTheReference) {
  struct Case {
    int channels;
    int frames;
    int64_t outFrames;
  };
  // The cases cover up- and downsampling, mono and stereo, a five-frame source, and lengths that
  // differ by one.
  const Case cases[] = {{1, 441, 480}, {2, 480, 441}, {1, 300, 1000}, {2, 1000, 130}, {1, 5, 300}, {2, 200, 201}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " " << c.frames << " -> " << c.outFrames);
    const std::vector<float> source = SignalFloats(c.channels, c.frames, 44100, 31);
    EXPECT_EQ(Resampled(source, c.channels, 44100, c.outFrames), ReferenceResample(source, c.channels, c.outFrames));
  }
}

TEST_F(SoftSoundResample, PcmStoresGoThroughFloat) {
  const std::vector<int16_t> pcm16 = Signal16(2, 600, 22050, 4);
  std::vector<float> floats16;
  for (int16_t value : pcm16) floats16.push_back(value * (1.0f / 32768));
  std::vector<int16_t> expected16;
  for (float value : ReferenceResample(floats16, 2, 555)) {
    // PCM returns from float by truncating and then clamping to the 16-bit range.
    expected16.push_back(static_cast<int16_t>(std::clamp(std::trunc(value * 32768.0f), -32768.0f, 32767.0f)));
  }
  EXPECT_EQ(Resampled(pcm16, 2, 22050, 555), expected16);

  const std::vector<uint8_t> pcm8 = Signal8(1, 400, 22050, 6);
  std::vector<float> floats8;
  for (uint8_t value : pcm8) floats8.push_back(float(value - 127) * (1.0f / 128));
  std::vector<uint8_t> expected8;
  for (float value : ReferenceResample(floats8, 1, 777)) {
    expected8.push_back(static_cast<uint8_t>(std::clamp(std::trunc(value * 128.0f + 127.0f), 0.0f, 255.0f)));
  }
  EXPECT_EQ(Resampled(pcm8, 1, 22050, 777), expected8);
  // The float stores used on the way are freed, so no soft-sound handle remains.
  EXPECT_EQ(HandleTypeTable[HandleTypeSoftSound].count, 0) << "the float stores are gone";
}

TEST_F(SoftSoundResample, ThePcmPathWaitsForQueuedStoresAndFailsWithoutThem) {
  const std::vector<int16_t> pcm = Signal16(1, 300, 22050, 8);
  const std::vector<int16_t> expected = Resampled(pcm, 1, 22050, 350);
  {
    // With one pool thread and async loading on, the conversion must wait for the queued stores
    // and still match the direct result.
    TestASyncLoadPool pool(1);
    SetASyncLoadOn(1);
    const std::vector<int16_t> queued = Resampled(pcm, 1, 22050, 350);
    SetASyncLoadOn(0);
    EXPECT_EQ(queued, expected);
  }
  // Room for one float store only.
  const int source = StoreOf(pcm, 1, 22050);
  const int destination = Store(1, 16, 22050, 350, 0);
  std::vector<int> fillers;
  // Fills handles until one slot is left. Per the comment above, the PCM path then fails with -1
  // and leaves the destination all zero.
  while (HandleTypeTable[HandleTypeSoftSound].count < SoftSoundHandleMaxCount - 1) {
    fillers.push_back(AllocHandle(HandleTypeSoftSound, 0, -1));
  }
  EXPECT_EQ(ResampleSoftSound(source, destination), -1);
  // The fillers are freed before the check so later tests get their slots back.
  for (const int filler : fillers) FreeHandle(filler, 0, nullptr);
  EXPECT_THAT(StoreBytes(destination), Each(0));
}

TEST_F(SoftSoundResample, ASineKeepsItsFrequency) {
  // 1 kHz at 44,100 frames per second onto 48,000 and back down: output i
  // stands at source position (i + 1) x 44,100 / 48,000.
  const std::vector<float> sine = Sines(4410, {44.1});
  const std::vector<float> up = Resampled(sine, 1, 44100, 4800);
  for (int i = 100; i < 4700; ++i) {
    // Output i stands at source frame (i + 1) x 44,100 / 48,000. At 1 kHz that is the phase 1,000
    // (i + 1) / 48,000.
    EXPECT_NEAR(up[size_t(i)], 0.5 * std::sin(2 * 3.141592653589793 * 1000 * (i + 1) / 48000), 0.002) << i;
  }
  const std::vector<float> down = Resampled(Sines(4800, {48.0}), 1, 48000, 4410);
  for (int i = 100; i < 4300; ++i) {
    EXPECT_NEAR(down[size_t(i)], 0.5 * std::sin(2 * 3.141592653589793 * 1000 * (i + 1) / 44100), 0.002) << i;
  }
}

TEST_F(SoftSoundResample, EqualLengthsAndOtherFormatsAreRefused) {
  const int source = StoreOf(SignalFloats(1, 100, 8000, 1), 1, 8000);
  const int same = Store(1, 32, 8000, 100, 1);
  const int stereo = Store(2, 32, 8000, 50, 1);
  const int otherRate = Store(1, 32, 11025, 50, 1);
  const int pcm = Store(1, 16, 8000, 50, 0);
  const int player = MakeSoftSoundHandle(1, 1, 16, 8000, 0, 0, -1, 0);
  // Refused destinations are: the same length, another channel count, another rate, PCM from a
  // float source, a player, and an invalid handle.
  for (const int destination : {same, stereo, otherRate, pcm, player, -1}) {
    EXPECT_EQ(ResampleSoftSound(source, destination), -1);
  }
  for (const int destination : {same, stereo, otherRate, pcm}) EXPECT_THAT(StoreBytes(destination), Each(0));
  // Three channels: cleared, and nothing more.
  const int three = StoreOf(std::vector<float>(30, 0.5f), 3, 8000);
  const int threeOut = StoreOf(std::vector<float>(60, 0.25f), 3, 8000);
  // Three channels return 0, but the output is only cleared.
  EXPECT_EQ(ResampleSoftSound(three, threeOut), 0);
  EXPECT_THAT(StoreValues<float>(threeOut), Each(0.0f));
  // An empty side.
  EXPECT_EQ(Resampled(std::vector<float>{}, 1, 8000, 10), std::vector<float>(10, 0.0f));
  EXPECT_TRUE(Resampled(std::vector<float>{0.5f, 0.25f}, 1, 8000, 0).empty());
}

}  // namespace
