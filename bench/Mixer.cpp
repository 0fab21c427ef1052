// The library's mixer on 32 playing stereo 16-bit buffers in 480-frame blocks
// at 48,000 Hz: half of them 22,050 Hz sounds resampled with volume and pan,
// half plain. Peers on the same sources: SDL_MixAudioFormat (16-bit, no
// resampling or pan) and a naive float loop doing the same work as ours.
// Prints frames per second, the ratios, and fails a run that allocates.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "Memory.h"
#include "Sound/Mixer.h"
#include "Sound/PlayBuffer.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kBuffers = 32;
constexpr unsigned kBlock = 480;
constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kSourceFrames = 48000;  // a second at 48 kHz, a little over two at 22,050 Hz

struct Source {
  std::vector<int16_t> samples;  // interleaved stereo
  uint32_t rate;
  int volume;
  int pan;
};

const std::vector<Source>& Sources() {
  static const std::vector<Source> sources = [] {
    std::vector<Source> made;
    std::mt19937 random(7);
    for (int i = 0; i < kBuffers; ++i) {
      Source source;
      source.samples.resize(size_t(kSourceFrames) * 2);
      // Quiet enough that the sum stays below the limiter's threshold most of the time.
      for (int16_t& sample : source.samples) sample = static_cast<int16_t>(int(random() % 2048) - 1024);
      const bool resampled = i % 2 == 1;
      source.rate = resampled ? 22050 : kOutputRate;
      source.volume = resampled ? -600 : 0;
      source.pan = resampled ? (i % 4 == 1 ? 3000 : -3000) : 0;
      made.push_back(std::move(source));
    }
    return made;
  }();
  return sources;
}

// The 32 buffers playing on the library's mixer, for float or 16-bit output.
class LibraryMix {
 public:
  explicit LibraryMix(bool isFloat) {
    gSoundOwnMixing = 1;
    InitMixList();
    gMixOutputFormat = MixOutputFormat{};
    gMixOutputFormat.channels = 2;
    gMixOutputFormat.samplesPerSec = kOutputRate;
    gMixOutputFormat.bitsPerSample = isFloat ? 32 : 16;
    gMixOutputFormat.validBitsPerSample = gMixOutputFormat.bitsPerSample;
    gMixOutputFormat.blockAlign = static_cast<uint16_t>(gMixOutputFormat.bitsPerSample / 4);
    gMixOutputFormat.isFloat = isFloat ? 1 : 0;
    InitMixBuffer(isFloat ? 1 : 0, kBlock);
    for (const Source& source : Sources()) {
      PlayBuffer& buffer = buffers_.emplace_back();
      platform::WAVEFORMATEX format{platform::WAVE_FORMAT_PCM, 2, source.rate, source.rate * 4, 4, 16, 0};
      const auto bytes = static_cast<uint32_t>(source.samples.size() * 2);
      PlayBufferCreate(&buffer, bytes, &format, nullptr, 0);
      std::memcpy(buffer.block->data, source.samples.data(), bytes);
      PlayBufferSetVolume(&buffer, 0, source.volume);
      PlayBufferSetPan(&buffer, source.pan);
      PlayBufferPlay(&buffer, 1);
    }
  }
  ~LibraryMix() {
    for (PlayBuffer& buffer : buffers_) PlayBufferTerminate(&buffer);
    EndMixBuffer();
    gSoundOwnMixing = 0;
  }

 private:
  std::deque<PlayBuffer> buffers_;
};

template <typename Sample>
void RunLibraryMix(benchmark::State& state, bool isFloat) {
  LibraryMix mix(isFloat);
  std::vector<Sample> out(size_t(kBlock) * 2);
  // One block first so that nothing is made on the first measured one.
  MixPlayBuffers(out.data(), out.data() + 1, 2 * sizeof(Sample), kBlock);
  const int blocks = GetTrackedAllocCount();
  const void* accumulator = gMixAccumulator.elements;
  for (auto _ : state) {
    MixPlayBuffers(out.data(), out.data() + 1, 2 * sizeof(Sample), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  if (GetTrackedAllocCount() != blocks || gMixAccumulator.elements != accumulator) {
    state.SkipWithError("the mixer allocated in the steady state");
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_LibraryMixFloat(benchmark::State& state) { RunLibraryMix<float>(state, true); }
void BM_LibraryMix16(benchmark::State& state) { RunLibraryMix<int16_t>(state, false); }

// SDL adds each source's block into the output with its volume, clipping the
// sum; it neither resamples nor pans, so every source is read at the output rate.
void BM_SdlMixAudioFormat16(benchmark::State& state) {
  const std::vector<Source>& sources = Sources();
  std::vector<int16_t> out(size_t(kBlock) * 2);
  std::vector<uint32_t> positions(sources.size(), 0);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0);
    for (size_t i = 0; i < sources.size(); ++i) {
      const int volume = sources[i].volume == 0 ? SDL_MIX_MAXVOLUME : SDL_MIX_MAXVOLUME / 2;
      uint32_t done = 0;
      while (done < kBlock) {
        const uint32_t run = std::min(kBlock - done, kSourceFrames - positions[i]);
        SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data() + done * 2),
                           reinterpret_cast<const Uint8*>(sources[i].samples.data() + positions[i] * 2),
                           AUDIO_S16LSB, run * 4, volume);
        done += run;
        positions[i] = (positions[i] + run) % kSourceFrames;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// The same work as the library's float path, written plainly: one frame of one
// buffer at a time, interpolating the resampled ones, then a clamp.
void BM_NaiveFloatLoop(benchmark::State& state) {
  const std::vector<Source>& sources = Sources();
  struct Voice {
    const Source* source;
    uint32_t frames;
    double position;
    double step;
    float left;
    float right;
  };
  std::vector<Voice> voices;
  for (const Source& source : sources) {
    const uint32_t frames = static_cast<uint32_t>(source.samples.size() / 2);
    const float volume = SoundVolumeToFactor(source.volume);
    const float pan = SoundPanToFactor(source.pan);
    voices.push_back({&source, frames, 0.0, double(source.rate) / kOutputRate,
                      (pan > 0 ? volume * (1 - pan) : volume) / 32768.0f,
                      (pan < 0 ? volume * (1 + pan) : volume) / 32768.0f});
  }
  std::vector<float> mix(size_t(kBlock) * 2);
  std::vector<float> out(size_t(kBlock) * 2);
  for (auto _ : state) {
    std::fill(mix.begin(), mix.end(), 0.0f);
    for (Voice& voice : voices) {
      const int16_t* s = voice.source->samples.data();
      for (unsigned i = 0; i < kBlock; ++i) {
        const auto frame = static_cast<uint32_t>(voice.position);
        const uint32_t next = frame + 1 == voice.frames ? 0 : frame + 1;
        const double fraction = voice.position - frame;
        const double l = s[frame * 2] + (s[next * 2] - s[frame * 2]) * fraction;
        const double r = s[frame * 2 + 1] + (s[next * 2 + 1] - s[frame * 2 + 1]) * fraction;
        mix[i * 2] += static_cast<float>(l) * voice.left;
        mix[i * 2 + 1] += static_cast<float>(r) * voice.right;
        voice.position += voice.step;
        if (voice.position >= voice.frames) voice.position -= voice.frames;
      }
    }
    for (size_t i = 0; i < out.size(); ++i) out[i] = std::clamp(mix[i], -1.0f, 1.0f);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(BM_LibraryMixFloat);
BENCHMARK(BM_LibraryMix16);
BENCHMARK(BM_SdlMixAudioFormat16);
BENCHMARK(BM_NaiveFloatLoop);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("frames per second: the items_per_second column (%u-frame blocks, %d buffers)\n", kBlock, kBuffers);
  reporter.PrintRatio("library float / SDL_MixAudioFormat 16-bit (time)", "BM_LibraryMixFloat",
                      "BM_SdlMixAudioFormat16");
  reporter.PrintRatio("library 16-bit / SDL_MixAudioFormat 16-bit (time)", "BM_LibraryMix16",
                      "BM_SdlMixAudioFormat16");
  reporter.PrintRatio("library float / naive float loop (time)", "BM_LibraryMixFloat", "BM_NaiveFloatLoop");
  reporter.PrintRatio("library 16-bit / naive float loop (time)", "BM_LibraryMix16", "BM_NaiveFloatLoop");
  benchmark::Shutdown();
  return 0;
}
