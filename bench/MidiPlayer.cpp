// 60 seconds of a generated song rendered through our MIDI player against
// FluidSynth's own player over bare fluid_synth_write_float, with the same
// soundfont, in blocks of 1,024 frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/MidiBenchSupport.h"
#include "platform/audio/MidiPlayer.h"

namespace {

using midi_bench::kBlock;
using midi_bench::kSeconds;
using midi_bench::Song;

void BM_MidiPlayerRender(benchmark::State& state) {
  platform::MidiPlayer* player = platform::MidiPlayer::Get();
  if (player == nullptr || !player->AddSong(1, Song().data(), Song().size())) {
    state.SkipWithError("the player did not start");
    return;
  }
  std::vector<float> out(kBlock * 2);
  for (auto _ : state) {
    player->Play(1, 0, false, 0);
    for (int frames = 0; frames < platform::kMidiPlayerRate * kSeconds; frames += kBlock) {
      player->Render(out.data(), kBlock);
    }
    benchmark::DoNotOptimize(out.data());
  }
  player->Stop();
}
BENCHMARK(BM_MidiPlayerRender)->Unit(benchmark::kMillisecond);

void BM_FluidSynthPlayer(benchmark::State& state) { midi_bench::RunBareFluidSynthPlayer(state); }
BENCHMARK(BM_FluidSynthPlayer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return midi_bench::RunBenchmarks(
      argc, argv,
      "MidiPlayer / FluidSynth's player over fluid_synth_write_float, 60 s (time)",
      "BM_MidiPlayerRender");
}
