// The soft sounds' resampler and time-stretch against their peers on the same
// float data, 10 s of 44,100 Hz stereo: ResampleSoftSound onto 48,000 frames
// per second against libsamplerate's best sinc, and StretchSoftSoundDuration
// to 1.25 times the length against SoundTouch's tempo change. The sound
// system runs over the audio engine, paused, on SDL's dummy driver.
#include <SoundTouch.h>
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Handle.h"
#include "Sound/SoftSound.h"
#include "Sound/SoundSystem.h"
#include "Window/WindowSettings.h"
#include "bench/QuietSoundSystem.h"
#include "bench/RatioReporter.h"
#include "platform/audio/AudioEngine.h"
#include "tests/fixtures/SoundWriters.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
// Ten seconds of sound: 441,000 frames in, 480,000 out after resampling, and 441,000 * 5 / 4 =
// 551,250 after stretching.
constexpr int kFrames = kRate * 10;
constexpr int kResampledFrames = 48000 * 10;
constexpr int kStretchedFrames = kFrames * 5 / 4;

const std::vector<float>& Signal() {
  // Built once. Each 16-bit value divided by 32,768 lands between -1 and just under 1.
  static const std::vector<float> signal = [] {
    std::vector<float> values;
    for (int16_t value : SoundTestSignal(kChannels, kFrames, kRate, 9)) values.push_back(value / 32768.0f);
    return values;
  }();
  return signal;
}

// A float store of the signal and an empty one of the given length; both
// deleted when the run ends.
class StorePair {
 public:
  // Both stores use the input rate and channel count and differ only in length. A handle of -1
  // means the store was not made, and only a made source gets the signal copied in.
  explicit StorePair(int outFrames) {
    source_ = MakeSoftSoundHandle(0, kChannels, 32, kRate, kFrames, 1, -1, 0);
    destination_ = MakeSoftSoundHandle(0, kChannels, 32, kRate, outFrames, 1, -1, 0);
    if (source_ != -1) {
      std::memcpy(LookupSoftSoundHandle(source_)->store.samples, Signal().data(), Signal().size() * sizeof(float));
    }
  }
  ~StorePair() {
    if (source_ != -1) FreeHandle(source_, 0, nullptr);
    if (destination_ != -1) FreeHandle(destination_, 0, nullptr);
  }
  // Copying is deleted so that each handle has one owner and is freed once.
  StorePair(const StorePair&) = delete;
  StorePair& operator=(const StorePair&) = delete;

  bool Made() const { return source_ != -1 && destination_ != -1; }
  int source() const { return source_; }
  int destination() const { return destination_; }

 private:
  int source_ = -1;
  int destination_ = -1;
};

// Calls call on the pair once per iteration, and a non-zero return ends the run with an error.
// Items count input frames, as in every case here.
void RunStoreToStore(benchmark::State& state, int outFrames, int (*call)(int, int)) {
  StorePair stores(outFrames);
  if (!stores.Made()) {
    state.SkipWithError("the stores could not be made");
    return;
  }
  for (auto _ : state) {
    if (call(stores.source(), stores.destination()) != 0) {
      state.SkipWithError("the call failed");
      return;
    }
    benchmark::DoNotOptimize(LookupSoftSoundHandle(stores.destination())->store.samples);
  }
  state.SetItemsProcessed(int64_t{state.iterations()} * kFrames);
}

void BM_ResampleSoftSound(benchmark::State& state) { RunStoreToStore(state, kResampledFrames, ResampleSoftSound); }

void BM_LibsamplerateSincBest(benchmark::State& state) {
  // Adds 1,024 floats of slack, so output_frames is (960,000 + 1,024) / 2 = 480,512 frames, more
  // than the 480,000 expected.
  std::vector<float> out(size_t{kResampledFrames} * kChannels + 1024);
  for (auto _ : state) {
    SRC_DATA data{};
    data.data_in = Signal().data();
    data.input_frames = kFrames;
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size() / kChannels);
    // The ratio is 480,000 / 441,000, about 1.088 output frames per input frame.
    data.src_ratio = double{kResampledFrames} / kFrames;
    // src_simple sets up and tears down a converter on every call, so that cost falls inside each
    // iteration.
    if (src_simple(&data, SRC_SINC_BEST_QUALITY, kChannels) != 0) {
      state.SkipWithError("src_simple failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t{state.iterations()} * kFrames);
}

void BM_StretchSoftSoundDuration(benchmark::State& state) {
  RunStoreToStore(state, kStretchedFrames, StretchSoftSoundDuration);
}

// A tempo of 1 / 1.25 makes the sound 1.25 times as long at the same pitch.
// Fed in blocks and drained as it goes, as a player uses it.
void BM_SoundTouchTempo(benchmark::State& state) {
  constexpr int kBlock = 8192;
  // Adds 65,536 floats, that is 32,768 frames, of room beyond the expected length.
  std::vector<float> out(size_t{kStretchedFrames} * kChannels + 65536);
  const auto drain = [&](soundtouch::SoundTouch& touch, size_t& received) {
    // Takes frames until SoundTouch has none ready or the buffer is full, so received never passes
    // out.size() / kChannels.
    while (received < out.size() / kChannels) {
      const unsigned got = touch.receiveSamples(out.data() + received * kChannels,
                                                static_cast<unsigned>(out.size() / kChannels - received));
      if (got == 0) break;
      received += got;
    }
  };
  for (auto _ : state) {
    // A fresh object each iteration means no buffered audio carries from one iteration to the
    // next.
    soundtouch::SoundTouch touch;
    touch.setSampleRate(kRate);
    touch.setChannels(kChannels);
    touch.setTempo(1.0 / 1.25);
    size_t received = 0;
    for (int frame = 0; frame < kFrames; frame += kBlock) {
      // The last block is short: 441,000 frames is 53 blocks of 8,192 plus 6,824 frames.
      const int count = frame + kBlock <= kFrames ? kBlock : kFrames - frame;
      touch.putSamples(Signal().data() + size_t(frame) * kChannels, static_cast<unsigned>(count));
      drain(touch, received);
    }
    // flush pushes out what SoundTouch still holds, and the final drain collects it.
    touch.flush();
    drain(touch, received);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t{state.iterations()} * kFrames);
}

BENCHMARK(BM_ResampleSoftSound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsamplerateSincBest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchSoftSoundDuration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundTouchTempo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The sound system must be up before any store is made; if it fails to start, the program exits
  // with 1.
  if (!StartQuietSoundSystem()) return 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("ResampleSoftSound / libsamplerate SRC_SINC_BEST_QUALITY, 44,100 to 48,000 (time)",
                      "BM_ResampleSoftSound", "BM_LibsamplerateSincBest");
  reporter.PrintRatio("StretchSoftSoundDuration / SoundTouch tempo, 1.25 times as long (time)",
                      "BM_StretchSoftSoundDuration", "BM_SoundTouchTempo");
  benchmark::Shutdown();
  // Shut down after the benchmark library, once every StorePair has freed its handles.
  ShutdownSoundSystem();
  return 0;
}
