// "Game.ini" beside the program: the player's settings that live outside the
// game data (renderer, window mode, sound, speed, proxy, key permissions,
// display, clipboard) and the start flag that reveals a crash during the
// previous start.
#pragma once

// Reads the file once at start-up; a missing key, or a missing or unreadable
// file, gives the key's default. The first five values come back through the
// arguments, the other nine go to their globals (RuntimeGlobals.h).
void ReadGameIni(int& start, int& softMode, int& windowMode, int& seAndBgm, int& frameSkip);
// Writes every setting, with the given start flag and frame skip, replacing
// the file only by a whole one. A file that cannot be written is reported to
// the player, once a run (from the run's ReadGameIni on), and the old file
// stays as it was; the result is then false.
bool WriteGameIni(int start, int frameSkip);

// Set when the library found no device and drew in software although the
// player's setting asked for hardware: the game then draws as in software
// mode, and the file keeps the player's own setting.
extern bool SoftModeByFallback;
