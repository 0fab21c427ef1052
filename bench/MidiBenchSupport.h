// The generated 60-second song of the MIDI benchmarks and their peer,
// FluidSynth's own player rendering it over bare fluid_synth_write_float with
// the same soundfont, in blocks of 1,024 frames.
#pragma once

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/RatioReporter.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/MidiPlayer.h"
#include "tests/fixtures/MidiFileWriter.h"

namespace midi_bench {

inline constexpr char kSoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kSeconds = 60;
constexpr uint32_t kBlock = 1024;

// Four voices of eighth notes and a drum beat, 192 ticks a second.
inline const std::vector<uint8_t>& Song() {
  static const std::vector<uint8_t> song = [] {
    std::vector<MidiTrack> tracks{{MidiTempo(0, 500000), MidiEndOfTrack(192 * kSeconds)}};
    for (int channel : {0, 1, 2, 9}) {
      MidiTrack track{{0, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(channel * 8)}}};
      for (int note = 0; note < 4 * kSeconds; ++note) {
        const int key = channel == 9 ? 36 + note % 3 * 2 : 48 + channel * 7 + note % 12;
        track.push_back(MidiNoteOn(note == 0 ? 0 : 12, channel, key, 90));
        track.push_back(MidiNoteOff(36, channel, key));
      }
      track.push_back(MidiEndOfTrack(0));
      tracks.push_back(track);
    }
    return WriteMidiFile(1, 96, tracks);
  }();
  return song;
}

// The peer: FluidSynth's own player over bare fluid_synth_write_float.
inline void RunBareFluidSynthPlayer(benchmark::State& state) {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", platform::kMidiPlayerRate);
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (fluid_synth_sfload(synth, kSoundFont, 1) == FLUID_FAILED) {
    state.SkipWithError("no soundfont");
  } else {
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
      fluid_player_t* player = new_fluid_player(synth);
      fluid_player_add_mem(player, Song().data(), Song().size());
      fluid_player_play(player);
      for (int frames = 0; frames < platform::kMidiPlayerRate * kSeconds; frames += kBlock) {
        fluid_synth_write_float(synth, kBlock, out.data(), 0, 2, out.data(), 1, 2);
      }
      benchmark::DoNotOptimize(out.data());
      fluid_player_stop(player);
      delete_fluid_player(player);
      fluid_synth_system_reset(synth);
    }
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
}

// A MIDI benchmark program's run: the audio engine paused on the dummy
// driver (the benchmarks render by hand), every benchmark, then the time of
// `ours` over the bare player's under `label`.
inline int RunBenchmarks(int argc, char** argv, const char* label, const char* ours) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  platform::SetAudioEnginePaused(true);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio(label, ours, "BM_FluidSynthPlayer");
  benchmark::Shutdown();
  return 0;
}

}  // namespace midi_bench
