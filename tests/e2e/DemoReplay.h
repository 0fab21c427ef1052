// The demo game as the end-to-end test plays it: the demo's own content, with
// a start that turns the game's first save into an input replay and loads it
// for playback, and a parallel script that stops the game at fixed frames of
// the playback ("gates") so that the test reads the window while it stands.
#pragma once

#include <string>
#include <vector>

#include "tests/fixtures/ReplayWriter.h"

namespace demo_replay {

// The slot whose save becomes the replay, and the slot the tour loads.
constexpr int kReplaySlot = 99;
constexpr int kTourSlot = 1;
constexpr int kSeed = 20241;

// A stop of the game: the frame of the playback (counted by the parallel
// script from the first frame it runs) and its name.
struct Gate {
  int frame;
  std::string name;
};

// The scenes the test compares. The window shows the last frame drawn, and
// the frame loop leaves at most one frame in a row undrawn when it runs
// late: so each checkpoint has a gate at its frame and one a frame earlier
// (named with the suffix), whose picture the checkpoint's may also be.
struct Checkpoint {
  int frame;
  std::string name;
};
constexpr const char* kPreviousSuffix = ".previous";
const std::vector<Checkpoint>& Checkpoints();
// Every gate of the playback in order.
std::vector<Gate> Gates();

// The inputs of the whole playback.
std::vector<ReplayRun> ReplayInputs();

// The folder, below the game folder, of the gates' files: "<name>.mark", a
// plain file the game reads first, and "<name>", a pipe it then opens and
// waits on until the test opens the other end.
constexpr const char* kGateFolder = "Gates";
// The gate before the playback, while the game still records: the test turns
// the replay slot's save into the replay there.
constexpr const char* kStartGate = "start";

// Writes the demo game with the start and the gates (a parallel common event
// after the demo's own) into the folder, and the gates' files.
bool WriteReplayDemo(const std::string& folder);

}  // namespace demo_replay
