// The demo game as the end-to-end test plays it: the demo's own content, with
// a start that turns the game's first save into an input replay and loads it
// for playback, and a parallel script that stops the game at fixed frames of
// the playback ("gates") so that the test reads the window while it stands;
// and the tick script of GameProgress.h, which lets the test count frames.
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

// The scenes the test compares. A gate stops the game inside its frame's
// update, so the window shows the last frame drawn before it; a run under
// load draws late, and messages type and pictures move by the time that
// passed. So each checkpoint also has gates at the frames just before it
// (named "<name>-1" for one frame earlier, and so on), and the checkpoint's
// picture may be any of theirs.
struct Checkpoint {
  int frame;
  std::string name;
};
constexpr int kEarlierGates = 3;
std::string EarlierGate(const std::string& checkpoint, int framesBefore);
const std::vector<Checkpoint>& Checkpoints();
// Every gate of the playback in order.
std::vector<Gate> Gates();

// The inputs of the whole playback.
std::vector<ReplayRun> ReplayInputs();

// The folder, below the game folder, of the gates' files: "<name>.mark", a
// plain file the game reads first, and "<name>", a plain file under a lease
// of the test's, whose open waits until the test lets the lease go.
constexpr const char* kGateFolder = "Gates";
// The gate before the playback, while the game still records: the test turns
// the replay slot's save into the replay there.
constexpr const char* kStartGate = "start";

// Writes the demo game with the start and the gates (a parallel common event
// after the demo's own) into the folder, and the gates' files.
bool WriteReplayDemo(const std::string& folder);

}  // namespace demo_replay
