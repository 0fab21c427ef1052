// The platform half of the music handles: MIDI through the media control
// interface's sequencer (DirectMusic mode 0, one piece for the whole system)
// or through a DirectMusic segment per handle (modes 1 and 2).
#pragma once

#include "Sound/MusicHandle.h"

// Mode 0: whether the sequencer plays, whatever the handle; modes 1 and 2:
// the handle's playing flag; -1 for any other mode.
int IsMusicPlayingWin(MusicHandle* music);
// The upkeep of a playing handle (modes 1 and 2). 0.
int ProcessMusicWin(MusicHandle* music);
// Stops the playback and deletes the temporary MIDI file it owned. 0.
int StopMusicWin(MusicHandle* music);
// Releases the handle's segment. 0.
int ReleaseMusicWin(MusicHandle* music);
