// The outside MIDI library "GuruGuruSMF4.dll", standing on the one MIDI
// player. The module is there whenever the player starts, from whatever
// folder it is asked for, with or without a file of that name. Song ids are
// the player's ids; master volume 0 is loudest and -127 silent (the player's
// square curve).
#pragma once

#include "platform/WinTypes.h"

namespace platform {

constexpr char kOutsideMidiLibraryName[] = "GuruGuruSMF4.dll";

// Results: 0 done, else an error code.
constexpr int kMidiLibraryOk = 0;
constexpr int kMidiLibraryNoSong = 2;
constexpr int kMidiLibraryBadData = 3;
constexpr int kMidiLibraryBadArgument = 4;
constexpr int kMidiLibraryNoPlayer = 15;

// Play option bit: loop the song.
constexpr int kMidiPlayLoop = 1;

// The two records, little-endian ints. Status (20 bytes): state (0 stopped,
// 1 playing, 2 paused), song id, position in ms, tempo factor x 1000, 0.
// Song information (36 bytes): track count, length in ms, last tick,
// ticks per quarter note (0 for SMPTE time), then zeros.
constexpr int kMidiStatusSize = 20;
constexpr int kMidiSongInfoSize = 36;

int GGS4OpenDevice(int device, HWND window);
int GGS4Play(int option, int songId, int startMs, int fadeInMs, int keyShift);
int GGS4Stop(int fadeOutMs);
int GGS4Pause();
int GGS4Restart();
int GGS4SetMasterTempo(float tempo);
int GGS4SetMasterVolume(int volume);
int GGS4GetPlayerStatus(void* status, int size);
int GGS4GetSmfInformation(void* info, int size, int songId);
int GGS4AddListFromMemory(const void* image, int size, int option, int songId);
int GGS4DeleteListItem(int songId);
int GGS4ClearList();

// The module's presence rule: the player started (the path asked for does not matter).
bool OutsideMidiLibraryPresent(const char* askedPath);

}  // namespace platform
