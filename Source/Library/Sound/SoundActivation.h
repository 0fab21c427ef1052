// What the window layer asks of sounds, soft-sound players, movies and MIDI
// when the application is deactivated and activated again.
#pragma once

// 1 pauses every playing sound buffer and remembers which, 0 resumes those.
int PauseResumeSoundHandles(int pause);
// The same for soft-sound players.
int PauseResumeSoftSoundPlayers(int pause);
// Pauses every playing movie and flags it for resuming.
int PauseAllMovies();
// Restarts every movie flagged by PauseAllMovies.
int ResumePausedMovies();
// The MIDI device's notification (MM_MCINOTIFY): replays a looping MIDI or
// closes the device. 0.
int OnMidiPlayEnd();
