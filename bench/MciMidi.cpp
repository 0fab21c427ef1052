// A generated 60-second MIDI piece played through the sequencer of the media
// control interface (open, play from 0, frames pulled by hand, close) against
// FluidSynth's own player over bare fluid_synth_write_float.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/MidiBenchSupport.h"
#include "platform/Paths.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/Mci.h"
#include "platform/audio/MidiPlayer.h"

namespace {

using midi_bench::kBlock;
using midi_bench::kSeconds;
using midi_bench::Song;

// The process id keeps concurrent runs from sharing the MIDI file.
std::string PiecePath() { return "/tmp/mci_midi_bench_" + std::to_string(getpid()) + ".mid"; }

void BM_MciSequencer(benchmark::State& state) {
  // One shared player; the sequencer fills it and Render pulls its frames below.
  platform::MidiPlayer* player = platform::MidiPlayer::Get();
  FILE* file = std::fopen(PiecePath().c_str(), "wb");
  if (player == nullptr || file == nullptr) {
    if (file != nullptr) std::fclose(file);
    state.SkipWithError("the player did not start");
    return;
  }
  // The piece is written once, before the timed loop, so file creation is not timed.
  std::fwrite(Song().data(), 1, Song().size(), file);
  std::fclose(file);
  // The wide MCI call takes a UTF-16 element name.
  const std::u16string path = platform::Utf8ToUtf16(PiecePath());
  // Two floats per frame, one block of stereo output.
  std::vector<float> out(kBlock * 2);
  for (auto _ : state) {
    platform::MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = u"sequencer";
    open.lpstrElementName = path.c_str();
    // Both flags are needed for the device type and the file name in the parameter block to be
    // read.
    if (platform::mciSendCommandW(0, platform::MCI_OPEN, platform::MCI_OPEN_TYPE | platform::MCI_OPEN_ELEMENT,
                                  reinterpret_cast<platform::DWORD_PTR>(&open)) != 0) {
      state.SkipWithError("the sequencer did not open");
      break;
    }
    platform::MCI_PLAY_PARMS play{};
    // With MCI_FROM and a zeroed parameter block, play starts at position 0.
    platform::mciSendCommandW(open.wDeviceID, platform::MCI_PLAY, platform::MCI_FROM,
                              reinterpret_cast<platform::DWORD_PTR>(&play));
    // Pulls kMidiPlayerRate * kSeconds frames in kBlock steps, rounding up to whole blocks.
    for (int frames = 0; frames < platform::kMidiPlayerRate * kSeconds; frames += kBlock) {
      player->Render(out.data(), kBlock);
    }
    benchmark::DoNotOptimize(out.data());
    // Closing each iteration makes every pass open and parse the piece afresh.
    platform::mciSendCommandW(open.wDeviceID, platform::MCI_CLOSE, 0, 0);
  }
  std::remove(PiecePath().c_str());
}
BENCHMARK(BM_MciSequencer)->Unit(benchmark::kMillisecond);

void BM_FluidSynthPlayer(benchmark::State& state) { midi_bench::RunBareFluidSynthPlayer(state); }
BENCHMARK(BM_FluidSynthPlayer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return midi_bench::RunBenchmarks(
      argc, argv,
      "MCI sequencer / FluidSynth's player over fluid_synth_write_float, 60 s (time)",
      "BM_MciSequencer");
}
