// Time-stretch of soft sounds against a plain restatement of the method:
// every read and write range-checked, one step at a time, with a trace of
// each step's lag, advance and copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "Sound/SoftSound.h"
#include "tests/library/Sound/SoftSoundTestSupport.h"

namespace {

using ::testing::Each;
using namespace soft_sound_test;

// The sample arithmetic of each format; float sums stay in single precision.
float CorrelationTerm(float a, float b) { return a * b; }
// Truncating division by 32768 scales a product of two full-range samples back to sample range, so
// 16384 × 16384 gives 8192; the int32 operands cannot overflow and the int64 result lets window
// sums grow without wrapping.
int64_t CorrelationTerm(int16_t a, int16_t b) { return int32_t{a} * int32_t{b} / 32768; }
// Eight-bit samples are unsigned around 128, so both are centred before multiplying and the
// product is scaled by 128; 255 and 255 give 127 × 127 / 128 = 126.
int64_t CorrelationTerm(uint8_t a, uint8_t b) { return (int32_t{a} - 128) * (int32_t{b} - 128) / 128; }

// Weight moves linearly from a to b across the lag: with lag 4 and i 1 the result is (3a + b) / 4,
// and i never reaches lag, so b never takes the whole weight.
float CrossFade(float a, float b, int64_t lag, int64_t i) {
  return (float(lag - i) * a + float(i) * b) / float(lag);
}
// The integer form widens to int64 before weighting so (lag - i) × a cannot overflow, and the
// division truncates toward zero.
template <typename T>
T CrossFade(T a, T b, int64_t lag, int64_t i) {
  return static_cast<T>(((lag - i) * int64_t{a} + i * int64_t{b}) / lag);
}

// Silence is the midpoint for one-byte unsigned samples and zero for the signed and float formats.
template <typename T>
T Silence() {
  return sizeof(T) == 1 ? T(128) : T(0);
}

// One record per step of ReferenceStretch, appended when a trace vector is passed, so tests can
// check lags and advances channel by channel.
struct StepTrace {
  int channel;
  int64_t lag, advance, copy;
  // True for steps taken in the tail loop after the main loop has stopped.
  bool tail;
  bool computed;  // the step computed its advance rather than keeping the last one
};

// The Part's advance, written out: rounded L x 512 / (Q - 512) when
// shortening, L x Q / (512 - Q) when lengthening.
int64_t Advance(int64_t lag, int64_t q) {
  // 262144 is 512 × 512, so this is L × 512 / (Q - 512) in 1/512 units, rounded by adding half of
  // 512; for L 200 and Q 557, 52428800 / 45 = 1165084, and (1165084 + 256) / 512 = 2276.
  if (q >= 512) return ((lag * 262144) / (q - 512) + 256) / 512;
  // Same rounding for lengthening: L 220 and Q 409 give 46069760 / 103 = 447279, then (447279 +
  // 256) / 512 = 874.
  return ((q * lag * 512) / (512 - q) + 256) / 512;
}

template <typename T>
std::vector<T> ReferenceStretch(const std::vector<T>& x, int channels, int rate, int64_t outFrames,
                                std::vector<StepTrace>* trace = nullptr) {
  // Samples are interleaved, so the frame count is the sample count over channels; a trailing
  // partial frame is dropped.
  const int64_t inFrames = static_cast<int64_t>(x.size()) / channels;
  // Filling with 77 makes any frame the steps forget to write show up as a mismatch against the
  // real call.
  std::vector<T> y(static_cast<size_t>(outFrames * channels), T(77));
  // At 8,000 Hz the lags searched run from 40 to 160 frames over a window of 80; below 200 Hz
  // minLag truncates to 0.
  const auto minLag = static_cast<int64_t>(rate * 0.005);
  const auto maxLag = static_cast<int64_t>(rate * 0.02);
  const auto window = static_cast<int64_t>(rate * 0.01);
  // The guard is two largest lags, 320 frames at 8,000 Hz, the most a single step can read past
  // its start.
  const int64_t guard = 2 * maxLag;
  // The length ratio in 1/512 units: 48,000 frames into 44,100 give 557, halving gives 1024,
  // doubling 256.
  const int64_t q = inFrames * 512 / outFrames;
  const bool shortening = inFrames >= outFrames;
  // Declared outside the channel loop, so a step that skips the computation moves by the last
  // computed advance, even one from the previous channel.
  int64_t advance = 0;
  for (int c = 0; c < channels; ++c) {
    // Reads past the source's end return silence, which lets the tail steps run off the end of the
    // input.
    const auto read = [&](int64_t k) { return k < inFrames ? x[size_t(k * channels + c)] : Silence<T>(); };
    // Writes past the output's end are dropped, so a step's cross-fade may overhang the last
    // frame.
    const auto write = [&](int64_t k, T value) {
      if (k < outFrames) y[size_t(k * channels + c)] = value;
    };
    int64_t in = 0;
    int64_t out = 0;
    const auto step = [&](bool tail) {
      // The lag with the largest positive correlation wins; with strict greater-than a tie keeps
      // the smaller lag, and when no sum is above zero (silence) the lag stays at minLag.
      int64_t lag = minLag;
      // The sum type follows CorrelationTerm: float for float samples, int64_t for the PCM
      // formats.
      decltype(CorrelationTerm(T{}, T{})) best = 0;
      for (int64_t l = minLag; l <= maxLag; ++l) {
        decltype(best) sum = 0;
        for (int64_t k = 0; k < window; ++k) sum += CorrelationTerm(read(in + k), read(in + l + k));
        if (sum > best) {
          best = sum;
          lag = l;
        }
      }
      int64_t copy = 0;
      bool computed = false;
      if (shortening) {
        // Shortening cross-fades two neighbouring periods into one, writing lag output frames from
        // 2 × lag input frames.
        for (int64_t i = 0; i < lag; ++i) write(out + i, CrossFade(read(in + i), read(in + lag + i), lag, i));
        // The advance is recomputed only while both output and input have room past this step;
        // otherwise the last one is reused.
        if (out + lag < outFrames && in + 2 * lag < inFrames) {
          computed = true;
          advance = Advance(lag, q);
          copy = advance - lag;
          // Clamps the copy so it ends at the source's last frame, and re-derives the advance from
          // it.
          if (in + lag + advance > inFrames) copy = inFrames - in - 2 * lag, advance = copy + lag;
          // Clamps the copy so it ends at the output's last frame; the advance then takes the
          // output exactly to its end.
          if (out + lag + copy > outFrames) copy = outFrames - out - lag, advance = outFrames - out;
          for (int64_t j = 0; j < copy; ++j) write(out + lag + j, read(in + 2 * lag + j));
        }
        in += lag + advance;
        out += advance;
      } else {
        // Lengthening writes one period as it is and then a cross-fade from the next period back
        // into it, so lag input frames become 2 × lag output frames.
        for (int64_t i = 0; i < lag; ++i) {
          write(out + i, read(in + i));
          write(out + lag + i, CrossFade(read(in + lag + i), read(in + i), lag, i));
        }
        // Same room check as when shortening, with 2 × lag output frames taken by the step.
        if (out + 2 * lag < outFrames && in + lag < inFrames) {
          computed = true;
          advance = Advance(lag, q);
          copy = advance - lag;
          // Clamps the advance at the input's end, shortening the copy with it.
          if (in + advance > inFrames) advance = inFrames - in, copy = advance - lag;
          // Clamps the copy so the step's writes end at the output's last frame.
          if (out + 2 * lag + copy > outFrames) copy = outFrames - out - 2 * lag, advance = copy + lag;
          for (int64_t j = 0; j < copy; ++j) write(out + 2 * lag + j, read(in + lag + j));
        }
        in += advance;
        out += lag + advance;
      }
      if (trace != nullptr) trace->push_back({c, lag, advance, copy, tail, computed});
    };
    bool done = false;
    // A source no longer than the guard skips the main loop and goes through the tail steps alone.
    if (inFrames > guard) {
      // Main steps stop once the output has no more than a guard left or the input comes within a
      // guard of its end.
      while (out + guard < outFrames) {
        step(false);
        if (in + guard >= inFrames) break;
      }
    }
    done = out >= outFrames;
    // Tail steps go on until the output is full or the input is used up, reading silence past the
    // end.
    while (!done && in < inFrames) {
      step(true);
      done = out >= outFrames;
    }
    // Whatever output the steps did not reach is filled with silence.
    for (int64_t k = out; k < outFrames; ++k) write(k, Silence<T>());
  }
  return y;
}

// Stretches a store of the values to outFrames through the real call.
template <typename T>
std::vector<T> Stretched(const std::vector<T>& values, int channels, int rate, int64_t outFrames) {
  return StoreToStore(StretchSoftSoundDuration, values, channels, rate, outFrames);
}

using SoftSoundStretch = SoftSoundFixture;

// StretchStepAdvance is the call Advance restates: halving (Q 1024) and doubling (Q 256) both give
// back L, since L × 512 rounds to L.
TEST(SoftSoundStretchAdvance, RoundsTheRatioOfLagAndRemovedOrInsertedTime) {
  EXPECT_EQ(StretchStepAdvance(200, 1024), 200);  // halving
  EXPECT_EQ(StretchStepAdvance(200, 256), 200);   // doubling
  EXPECT_EQ(StretchStepAdvance(200, 557), 2276);  // 48,000 frames into 44,100
  EXPECT_EQ(StretchStepAdvance(220, 409), 874);   // x1.25: 220 x 409 / 103 = 873.6
  EXPECT_EQ(StretchStepAdvance(220, 0), 0);
}

TEST_F(SoftSoundStretch, RefusedPairsAreLeftUntouched) {
  // The only accepted destination would be a mono 16-bit 8,000 Hz store; each one here differs in
  // one respect, or is a player or no handle.
  const int source = StoreOf(std::vector<int16_t>(100, 5), 1, 8000);
  const int same = Store(1, 16, 8000, 100, 0);
  const int eight = Store(1, 8, 8000, 50, 0);
  const int stereo = Store(2, 16, 8000, 50, 0);
  const int otherRate = Store(1, 16, 11025, 50, 0);
  const int floats = Store(1, 32, 8000, 50, 1);
  const int player = MakeSoftSoundHandle(1, 1, 16, 8000, 0, 0, -1, 0);
  for (const int destination : {same, eight, stereo, otherRate, floats, player, -1}) {
    EXPECT_EQ(StretchSoftSoundDuration(source, destination), -1);
  }
  // A player is refused as the source as well.
  EXPECT_EQ(StretchSoftSoundDuration(player, same), -1);
  // Refused calls leave every destination store as zero-filled as it was made.
  for (const int destination : {same, eight, stereo, otherRate, floats}) {
    EXPECT_THAT(StoreBytes(destination), Each(0));
  }
  // Below 200 Hz the least lag would be 0 frames.
  const int slow = StoreOf(std::vector<int16_t>(100, 5), 1, 199);
  // At 199 Hz minLag truncates to 0 frames, so the stretch refuses the pair.
  const int slowOut = Store(1, 16, 199, 50, 0);
  EXPECT_EQ(StretchSoftSoundDuration(slow, slowOut), -1);
  EXPECT_THAT(StoreValues<int16_t>(slowOut), Each(0));
}

// Returns 0 here, not -1, and still leaves the destination as it was.
TEST_F(SoftSoundStretch, FormatsOutsideTheTableReturn0WithoutWriting) {
  // Three channels, and 24-bit PCM.
  const int source = StoreOf(std::vector<int16_t>(300, 5), 3, 8000);
  const int destination = StoreOf(std::vector<int16_t>(150, 9), 3, 8000);
  EXPECT_EQ(StretchSoftSoundDuration(source, destination), 0);
  EXPECT_THAT(StoreValues<int16_t>(destination), Each(9));
  const int deep = StoreOf(std::vector<uint8_t>(30, 1), 1, 8000);
  const int deepOut = StoreOf(std::vector<uint8_t>(15, 2), 1, 8000);
  for (const int soft : {deep, deepOut}) {
    SoftRecord(soft)->format.wBitsPerSample = 24;
    SoftRecord(soft)->format.nBlockAlign = 3;
    // Dividing the count by 3 keeps the byte size of the store the same once each frame is 3
    // bytes.
    SoftRecord(soft)->store.sampleCount /= 3;
  }
  EXPECT_EQ(StretchSoftSoundDuration(deep, deepOut), 0);
  EXPECT_THAT(StoreBytes(deepOut), Each(2));
}

TEST_F(SoftSoundStretch, HalvingMergesPeriodsAndDoublingInsertsThemWithoutCopies) {
  // 0.25 s of two tones at 44,100 Hz.
  const std::vector<float> source = Sines(11025, {310.0, 525.0});
  // 11025 into 5512 gives Q 1024 and into 22050 gives Q 256, so every computed advance equals its
  // lag and leaves no copy.
  for (const int64_t length : {5512, 22050}) {
    SCOPED_TRACE(length);
    std::vector<StepTrace> trace;
    const std::vector<float> expected = ReferenceStretch(source, 2, 44100, length, &trace);
    EXPECT_EQ(Stretched(source, 2, 44100, length), expected);
    ASSERT_GT(trace.size(), 20u);
    // Every step that computed its advance: A = L and nothing copied.
    for (const StepTrace& step : trace) {
      if (!step.computed) continue;
      EXPECT_EQ(step.advance, step.lag);
      EXPECT_EQ(step.copy, 0);
    }
    // The channels found their own periods.
    std::set<int64_t> left, right;
    // Lags are gathered per channel: the left must show its own period (or its double) and never
    // the right's.
    for (const StepTrace& step : trace) (step.channel == 0 ? left : right).insert(step.lag);
    EXPECT_TRUE(left.count(310) != 0 || left.count(620) != 0);
    EXPECT_TRUE(right.count(525) != 0);
    EXPECT_EQ(left.count(525), 0u);
  }
}

TEST_F(SoftSoundStretch, ASilentSourceTakesTheLeastLagAndStaysSilent) {
  std::vector<StepTrace> trace;
  const std::vector<int16_t> silent(4000);
  ReferenceStretch(silent, 1, 8000, 3000, &trace);
  // Every correlation of silence is 0, never above best, so each step keeps minLag, 40 frames at
  // 8,000 Hz.
  for (const StepTrace& step : trace) EXPECT_EQ(step.lag, 40);
  EXPECT_THAT(Stretched(silent, 1, 8000, 3000), Each(0));
  // Eight-bit silence is 128; centred terms are 0, and lengthening keeps it 128.
  EXPECT_THAT(Stretched(std::vector<uint8_t>(4000, 128), 1, 8000, 5000), Each(128));
}

TEST_F(SoftSoundStretch, AShortSourceGoesThroughTheTailAloneAndReadsSilencePastItsEnd) {
  // 40 ms at 8,000 Hz is the guard of 320 frames.
  for (const int64_t length : {200, 500}) {
    SCOPED_TRACE(length);
    // 320 frames equal the guard, and the main loop needs more, so every step must be a tail step.
    const std::vector<uint8_t> source = Signal8(1, 320, 8000, 11);
    std::vector<StepTrace> trace;
    const std::vector<uint8_t> expected = ReferenceStretch(source, 1, 8000, length, &trace);
    ASSERT_FALSE(trace.empty());
    for (const StepTrace& step : trace) EXPECT_TRUE(step.tail);
    EXPECT_EQ(Stretched(source, 1, 8000, length), expected);
  }
}

TEST_F(SoftSoundStretch, WhenTheInputRunsOutTheRestIsSilence) {
  // 200 frames into 124: the steps past the source's end leave off at frame 49.
  const std::vector<uint8_t> source = Signal8(1, 200, 8000, 5);
  const std::vector<uint8_t> result = Stretched(source, 1, 8000, 124);
  EXPECT_EQ(result, ReferenceStretch(source, 1, 8000, 124));
  // Past frame 48 the steps no longer write, so the fill with silence is all that remains.
  EXPECT_THAT(std::vector<uint8_t>(result.begin() + 49, result.end()), Each(128));
  EXPECT_NE(result[48], 128);
}

TEST_F(SoftSoundStretch, EmptySidesAndTheSmallestShortening) {
  // An empty source: all silence; an empty destination: nothing to do.
  EXPECT_THAT(Stretched(std::vector<uint8_t>{}, 1, 8000, 100), Each(128));
  EXPECT_THAT(Stretched(std::vector<float>{}, 2, 8000, 10), Each(0.0f));
  // An output of zero frames gives an empty store.
  EXPECT_TRUE(Stretched(Signal16(1, 100, 8000, 1), 1, 8000, 0).empty());
  // Less than 1/512 shorter: the start is kept as it is.
  const std::vector<int16_t> source = Signal16(2, 1000, 8000, 2);
  // 1000 frames into 999 gives Q 512000 / 999 = 512, and the result is the first 999 stereo
  // frames, 1998 samples.
  const std::vector<int16_t> result = Stretched(source, 2, 8000, 999);
  EXPECT_EQ(result, std::vector<int16_t>(source.begin(), source.begin() + 1998));
}

// One stretch: channels, input frames and output frames, all at 8,000 Hz.
struct StretchFormatCase {
  int channels;
  int64_t frames;
  int64_t outFrames;
};

TEST_F(SoftSoundStretch, EveryFormatEqualsTheReference) {
  // 8,000 Hz: lags of 40 to 160 frames over 80.
  const StretchFormatCase cases[] = {{1, 3000, 2400}, {2, 3000, 2400}, {1, 3000, 3750}, {2, 2000, 2500},
                              {1, 4800, 4410}, {2, 1200, 3000}, {1, 5000, 1000}};
  for (const StretchFormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " " << c.frames << " -> " << c.outFrames);
    const auto floats = SignalFloats(c.channels, int(c.frames), 8000, 21);
    EXPECT_EQ(Stretched(floats, c.channels, 8000, c.outFrames), ReferenceStretch(floats, c.channels, 8000, c.outFrames));
    const auto pcm16 = Signal16(c.channels, int(c.frames), 8000, 22);
    EXPECT_EQ(Stretched(pcm16, c.channels, 8000, c.outFrames), ReferenceStretch(pcm16, c.channels, 8000, c.outFrames));
    const auto pcm8 = Signal8(c.channels, int(c.frames), 8000, 23);
    EXPECT_EQ(Stretched(pcm8, c.channels, 8000, c.outFrames), ReferenceStretch(pcm8, c.channels, 8000, c.outFrames));
  }
}

}  // namespace
