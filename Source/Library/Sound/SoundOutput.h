// What the play buffers need of the open sound output: the DirectSound object
// and its setting, and the device clock of the shared-mode output. The output
// start fills the state; the clock is the output's own.
#pragma once

#include <cstdint>

#include "platform/audio/DirectSound.h"

struct SoundOutputState {
  // Buffers in software location instead of static.
  int directSoundSoftware;
  // The DirectSound object while DirectSound is the open back end, else null.
  platform::IDirectSound* directSound;
};

extern SoundOutputState gSoundOutputState;

// The device's audio clock: its position and the position's frequency.
// -1 when the open back end has no clock.
int GetOutputClockWin(uint64_t* position, uint64_t* frequency);
