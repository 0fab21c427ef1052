// Music handles ("Music"): one MIDI piece each, played through the platform's
// MIDI output. The calls the sound system makes of them.
#pragma once

#include <cstdint>

#include "Handle.h"
#include "platform/audio/DirectMusic.h"

struct MusicHandle {
  HandleHeader header;
  int32_t playing;
  // 0 until DirectMusic has seen the segment play, then 1.
  int32_t playState;
  int32_t volume;  // 255 at creation
  void* midiData;  // owned
  int32_t midiSize;
  platform::IDirectMusicSegment8* segment;  // DirectMusic mode only
};

// The current background music: a music handle, or a sound handle when
// isSound is set. 0 when none.
struct BackgroundMusic {
  int32_t handle;
  int32_t isSound;
};
extern BackgroundMusic gBackgroundMusic;

// The handle type callbacks of "Music".
int InitMusicHandle(HandleHeader* data);
int FreeMusicHandleData(HandleHeader* data);
// 1 playing, 0 not, -1 when the output is closed or the handle invalid.
int IsMusicHandlePlaying(int music);
// 0, or -1.
int StopMusicHandle(int music);
// The message pump's upkeep of playing music. 0, or -1.
int ProcessMusicHandles();
// Stops and deletes the current background music. 0.
int StopMusicPlayback();
