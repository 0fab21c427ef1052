// The sound system as the sound benchmarks start it: on SDL's dummy driver
// with the audio engine paused, so that only the measured calls mix, and one
// logical processor. False, after saying so, when it did not start.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "Sound/SoundSystem.h"
#include "Window/WindowSettings.h"
#include "platform/audio/AudioEngine.h"

inline bool StartQuietSoundSystem() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  platform::SetAudioEnginePaused(true);
  WindowSettings.logicalProcessors = 1;
  if (StartSoundSystem() != 0) {
    std::fprintf(stderr, "the sound system did not start\n");
    return false;
  }
  return true;
}
