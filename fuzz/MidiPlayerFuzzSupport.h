// The MIDI player of the fuzz targets: started once, on the dummy audio
// driver with the engine paused, so frames move only as a target pulls them.
#pragma once

#include <cstdlib>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/MidiPlayer.h"

inline platform::MidiPlayer* FuzzMidiPlayer() {
  static platform::MidiPlayer* player = [] {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::SetAudioEnginePaused(true);
    return platform::MidiPlayer::Get();
  }();
  return player;
}
