// What the sound thread runs of the sound layer: its started flag and the
// upkeep passes. Each pass returns 0, or -1 while the output is not open.
#pragma once

// 1 between the sound layer's start and its shut-down.
int IsSoundSystemStarted();
// Refills stream sounds and feeds the beep buffers.
int ProcessStreamSoundsAndBeeps();
// Runs the platform's cycle step over the 3D sounds that need it.
int ProcessSoundBufferCycles();
// Drops stopped sounds from the playing list.
int SweepStoppedPlayingSounds();
// Copies what soft-sound players queued into their buffers.
int RefillSoftSoundPlayers();
