// Loading a sound handle with three buffers from a memory image (decode,
// buffers, PCM copied into each) against the least a load must do: the bare
// decoder's read of the whole file and three copies of its PCM. 10 s of
// 44,100 Hz stereo, as Ogg Vorbis and as 16-bit WAVE. The sound system runs
// over the audio engine, paused, on SDL's dummy driver.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Handle.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundSystem.h"
#include "Window/WindowSettings.h"
#include "bench/QuietSoundSystem.h"
#include "bench/RatioReporter.h"
#include "bench/VorbisMemoryImage.h"
#include "platform/audio/AudioEngine.h"
#include "tests/fixtures/SoundWriters.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = kRate * 10;
constexpr int kBuffers = 3;
constexpr int kRead = 4096;

struct Files {
  std::vector<uint8_t> vorbis, wave;
};

const Files& TheFiles() {
  static const Files files = [] {
    Files f;
    const std::vector<int16_t> signal = SoundTestSignal(2, kFrames, kRate, 5);
    VorbisFileSpec vorbis;
    vorbis.samples = signal;
    vorbis.quality = 0.4f;
    f.vorbis = EncodeVorbisFile(vorbis);
    WaveFileSpec wave;
    wave.data.resize(signal.size() * 2);
    std::memcpy(wave.data.data(), signal.data(), wave.data.size());
    f.wave = WriteWaveFile(wave);
    return f;
  }();
  return files;
}

void LoadHandle(benchmark::State& state, const std::vector<uint8_t>& file) {
  for (auto _ : state) {
    const int sound = LoadSoundHandleFromMemImage(file.data(), static_cast<int>(file.size()), kBuffers, -1);
    if (sound == -1) {
      state.SkipWithError("load failed");
      return;
    }
    FreeHandle(sound, 0, nullptr);
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * kFrames * 4);
}


// The PCM into three buffers of its own, as the handle's buffers receive it.
void CopyThrice(const std::vector<char>& pcm, size_t bytes, std::vector<char> (&buffers)[kBuffers]) {
  for (std::vector<char>& buffer : buffers) {
    buffer.resize(bytes);
    std::memcpy(buffer.data(), pcm.data(), bytes);
  }
  benchmark::DoNotOptimize(buffers[kBuffers - 1].data());
}

void BM_LoadVorbis(benchmark::State& state) { LoadHandle(state, TheFiles().vorbis); }
void BM_LoadWave(benchmark::State& state) { LoadHandle(state, TheFiles().wave); }

// A fresh reader per run, as a load opens the file anew.
void BM_BareVorbisAndCopies(benchmark::State& state) {
  std::vector<char> pcm(size_t{kFrames} * 4 + kRead);
  std::vector<char> buffers[kBuffers];
  for (auto _ : state) {
    VorbisMemoryImage image{&TheFiles().vorbis, 0};
    OggVorbis_File reader;
    if (ov_open_callbacks(&image, &reader, nullptr, 0, kVorbisImageHooks) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    size_t bytes = 0;
    int link = 0;
    for (long got = 1; (got > 0 || got == OV_HOLE) && bytes + kRead <= pcm.size();) {
      got = ov_read(&reader, pcm.data() + bytes, kRead, 0, 2, 1, &link);
      if (got > 0) bytes += static_cast<size_t>(got);
    }
    ov_clear(&reader);
    CopyThrice(pcm, bytes, buffers);
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * kFrames * 4);
}

// A WAVE's PCM needs no decoding: out of the image once, then three copies.
void BM_BareWaveAndCopies(benchmark::State& state) {
  const std::vector<uint8_t>& file = TheFiles().wave;
  const size_t bytes = size_t{kFrames} * 4;
  std::vector<char> pcm(bytes);
  std::vector<char> buffers[kBuffers];
  for (auto _ : state) {
    std::memcpy(pcm.data(), file.data() + (file.size() - bytes), bytes);
    CopyThrice(pcm, bytes, buffers);
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * kFrames * 4);
}

BENCHMARK(BM_LoadVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareVorbisAndCopies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWaveAndCopies)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!StartQuietSoundSystem()) return 1;
  benchmark::Initialize(&argc, argv);
  // Made before any run, so that no case, run alone or first, times the encoder.
  TheFiles();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("LoadSoundHandleFromMemImage / ov_read and three copies, Vorbis (time)", "BM_LoadVorbis",
                      "BM_BareVorbisAndCopies");
  reporter.PrintRatio("LoadSoundHandleFromMemImage / three copies, WAVE (time)", "BM_LoadWave",
                      "BM_BareWaveAndCopies");
  benchmark::Shutdown();
  ShutdownSoundSystem();
  return 0;
}
