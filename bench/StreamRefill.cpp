// The refill of four Vorbis stream sounds kept in memory over 60 s of audio,
// as the upkeep runs it every 10 ms, against the least that playing them
// needs: a bare ov_read loop decoding the same four files. The play cursors
// are moved on by hand (the engine is paused), so no mixing is measured.
// CPU time of both and their ratio are printed.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Handle.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundPlay.h"
#include "Sound/SoundSystem.h"
#include "Sound/StreamSound.h"
#include "Window/WindowSettings.h"
#include "bench/QuietSoundSystem.h"
#include "bench/RatioReporter.h"
#include "bench/VorbisMemoryImage.h"
#include "platform/audio/AudioEngine.h"
#include "tests/fixtures/SoundWriters.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kStreams = 4;
constexpr int kRead = 4096;
// One upkeep pass every 10 ms.
constexpr uint32_t kPassBytes = kRate / 100 * 4;

// Four 60-second files from different seeds, each with its own Ogg serial (1 to 4). Built once and
// kept for the process.
const std::vector<std::vector<uint8_t>>& TheFiles() {
  static const std::vector<std::vector<uint8_t>> files = [] {
    std::vector<std::vector<uint8_t>> made;
    for (int i = 0; i < kStreams; ++i) {
      VorbisFileSpec spec;
      spec.samples = SoundTestSignal(2, kRate * kSeconds, kRate, static_cast<uint32_t>(11 + i));
      spec.quality = 0.4f;
      spec.serial = i + 1;
      made.push_back(EncodeVorbisFile(spec));
    }
    return made;
  }();
  return files;
}

void BM_RefillFourStreams(benchmark::State& state) {
  // Set before the loads so that the handles are made with compressed storage.
  SetSoundDataStorageType(SoundStorageCompressed);
  int sounds[kStreams];
  for (int i = 0; i < kStreams; ++i) {
    const std::vector<uint8_t>& file = TheFiles()[size_t(i)];
    sounds[i] = LoadSoundHandleFromMemImage(file.data(), static_cast<int>(file.size()), 1, -1);
    if (sounds[i] == -1) {
      state.SkipWithError("load failed");
      return;
    }
  }
  // 6,000 passes: one every 10 ms over 60 s.
  const uint32_t passes = kSeconds * 100;
  for (auto _ : state) {
    // Starts all four streams at the beginning of each run.
    for (int sound : sounds) PlaySoundHandle(sound, SoundPlayBack, 1);
    for (uint32_t pass = 0; pass < passes; ++pass) {
      for (int sound : sounds) {
        SoundHandle* record = LookupSoundHandle(sound);
        PlayBuffer* buffer = &record->buffers[0];
        uint32_t cursor = 0;
        PlayBufferGetPosition(buffer, &cursor, nullptr);
        // Moves the cursor on by 1,764 bytes (441 stereo 16-bit frames, 10 ms), wrapping at the
        // end of the ring, so RefillStreamSound finds that much played-out room to fill.
        PlayBufferSetPosition(buffer, (cursor + kPassBytes) % static_cast<uint32_t>(record->ringSize));
        RefillStreamSound(sound, 0);
      }
    }
    // Stopping each stream at the end of a run lets the next run's play call start it again.
    for (int sound : sounds) StopSoundHandle(sound, 0);
  }
  // Handles are freed only after all runs, so loading is never timed.
  for (int sound : sounds) FreeHandle(sound, 0, nullptr);
  state.SetBytesProcessed(int64_t{state.iterations()} * kStreams * kRate * kSeconds * 4);
}


// Opens each file anew on every run and decodes it to the end. The output block is overwritten on
// every read and never kept.
void BM_BareOvRead(benchmark::State& state) {
    std::vector<char> pcm(kRead);
  for (auto _ : state) {
    for (const std::vector<uint8_t>& file : TheFiles()) {
      VorbisMemoryImage image{&file, 0};
      OggVorbis_File reader;
      if (ov_open_callbacks(&image, &reader, nullptr, 0, kVorbisImageHooks) != 0) {
        state.SkipWithError("open failed");
        return;
      }
      int link = 0;
      for (long got = 1; got > 0 || got == OV_HOLE;) {
        got = ov_read(&reader, pcm.data(), kRead, 0, 2, 1, &link);
        benchmark::DoNotOptimize(pcm.data());
      }
      ov_clear(&reader);
    }
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * kStreams * kRate * kSeconds * 4);
}

BENCHMARK(BM_RefillFourStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOvRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Set before the sound system starts.
  platform::SetAudioEngineClockFailing(true);
  if (!StartQuietSoundSystem()) return 1;
  // Encodes the four files before any run, so no case times the encoder.
  TheFiles();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintCpuRatio("RefillStreamSound of four Vorbis streams / ov_read of the same files (CPU time)",
                         "BM_RefillFourStreams", "BM_BareOvRead");
  benchmark::Shutdown();
  ShutdownSoundSystem();
  return 0;
}
