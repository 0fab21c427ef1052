// The system variables: numbers 9,000,000 + index and strings 9,900,000 +
// index, read and written through VariableStore. Most numbers are fields of
// the store's ScreenState (saved with the game); a few are always those of
// the live ScreenState, some are runtime values kept here (not saved), and
// some are computed on each read. Main thread only.
#pragma once

#include <array>
#include <cstdint>

// Number indexes run from 0 to 146; reads beyond give -1, writes nothing.
constexpr int32_t kSystemVariableCount = 147;

// The runtime values behind the system variables that saves do not carry.
struct SystemVariableGlobals {
  // The BGM and BGS volumes last written (percent), which the master-volume
  // writes scale.
  int32_t bgmVolume = 100;
  int32_t bgsVolume = 100;
  // Playback speed of the BGM and BGS in percent.
  int32_t bgmSpeed = 100;
  int32_t bgsSpeed = 100;
  // Dates and times in universal time instead of local time, and the
  // seconds added to the clock; nothing sets either.
  int32_t universalTime = 0;
  int32_t timeOffset = 0;
  // Two values read behind the gate that nothing sets.
  std::array<int32_t, 2> gatedValues{};
};
extern SystemVariableGlobals gSystemVariableGlobals;

// The maker-feature gate: GameNumber in [41150, 41230).
bool MakerFeatureGateOpen();
