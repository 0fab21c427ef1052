// The binding to the outside MIDI library "GuruGuruSMF4.dll", loaded from the
// program's own folder. Every call is skipped while its entry point is
// missing (the library absent, or lacking that name). Main thread only.
#pragma once

#include <cstdint>

// 0 when the library is loaded (now or before), 1 when it cannot be.
int LoadMidiLibrary();
// GGS4OpenDevice(device, 0), or 15 without that entry point.
int OpenMidiDevice(int device);
// GGS4ClearList.
void ClearMidiList();

// Start-up, once the basic data is read: when the game uses MIDI, the
// player's soundfont is read beside the rest of the start, so the first song
// need not wait for it. A game without MIDI reads none.
void PreloadMidiSoundFont();
// Start-up: when the game uses MIDI, loads the library and opens its device;
// without it the player is told and the game runs without MIDI.
void StartMidiLibrary();
// Leaving play: stops the MIDI song while MIDI is usable.
void StopMidiPlayback();

// The calls the audio manager and the commands make, each skipped without
// its entry point.
void MidiPlay(int option, int songId, int positionMs, int fadeIn, int keyShift);
void MidiStop(int fadeOut);
void MidiPause();
void MidiRestart();
void MidiSetMasterTempo(float tempo);
void MidiSetMasterVolume(int volume);
void MidiAddSong(const void* image, int size, int option, int songId);
void MidiDeleteSong(int songId);
// The player's position (int at byte 8 of its status) and a song's length
// (int at byte 4 of its information), in milliseconds; 0 when not known.
int32_t MidiPositionMs();
int32_t MidiSongLengthMs(int songId);

// Tests: forget the loaded library, as before the first load.
void ForgetMidiLibrary();
