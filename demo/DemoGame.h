// The whole demo game folder: "Game.dat", the databases, the tileset, the
// map, the common events and every asset, written by the data-format writers.
#pragma once

#include <string>

struct DemoGameOptions {
  // The game plays itself from the title to its end (see DemoCommonEvents).
  bool autopilot = false;
};

// Writes the game into folder (made when missing). False when a file cannot
// be written.
bool WriteDemoGame(const std::string& folder, const DemoGameOptions& options = {});
