// Music handles ("Music"): one MIDI piece each, played through the platform's
// MIDI output. The calls the sound system makes of them.
#pragma once

#include <cstdint>

#include "Handle.h"

struct MusicHandle {
  HandleHeader header;
  int32_t playing;
  int32_t playState;
  int32_t volume;  // 255 at creation
  void* midiData;  // owned
  int32_t midiSize;
};

// The handle type callbacks of "Music".
int InitMusicHandle(HandleHeader* data);
int FreeMusicHandleData(HandleHeader* data);
// The message pump's upkeep of playing music. 0, or -1.
int ProcessMusicHandles();
// Stops and deletes the current background music. 0.
int StopMusicPlayback();
