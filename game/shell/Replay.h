// Input replay: the player's eight main inputs recorded frame by frame as
// run-length records, after a record of the random generator's state, and
// played back in place of the input devices. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/data/SaveDataCursor.h"

// Record kinds: 1 to 249 a run of that many frames of the input byte in its
// value (0 once playback used it up), and these.
constexpr uint8_t kReplaySeedRecord = 250;   // the generator's state when recording began
constexpr uint8_t kReplaySeedCheck = 251;    // the state expected here during playback
constexpr int kReplayLongestRun = 240;

// The input byte: bit 0 up, 1 down, 2 left, 3 right, 4 confirm, 5 cancel,
// 6 sub, 7 extra.
class ReplayRecorder {
 public:
  // Empty but for the seed record of the generator's current state.
  ReplayRecorder();
  ReplayRecorder(const ReplayRecorder&) = default;
  ReplayRecorder& operator=(const ReplayRecorder&) = default;
  // The source's records move over and its arrays are left empty.
  ReplayRecorder(ReplayRecorder&& other) noexcept;
  ReplayRecorder& operator=(ReplayRecorder&& other) noexcept;

  uint8_t value = 0;      // input byte of the run being collected
  int count = 0;          // frames collected of that run
  std::vector<uint8_t> kinds;
  std::vector<int> values;  // parallel to kinds
  int cursor = 0;         // next record to play
  int framesPlayed = 0;   // frames playback has served, its end included

  void Append(uint8_t kind, int recordValue);
};

// Appends the run being collected, if any, and starts afresh.
void FlushReplayRun(ReplayRecorder& recorder);
// One frame's input byte while no playback runs; nothing while a report of
// the playback waits for the player.
void RecordReplayFrame(ReplayRecorder& recorder, uint8_t input);
// One frame of playback from gReplay: the flags of the input byte, in its
// bit order. A failed seed check and the end of the records are reported;
// at the end ReplayFinished is set.
void PlayReplayFrame(bool& up, bool& down, bool& left, bool& right, bool& confirm, bool& cancel,
                     bool& sub, bool& extra);
// Reads the records of a save: a presence byte, then (when it is 1) the
// count and the records. False when the data ran out or the count cannot fit
// in what is left (the cursor's overflow flag is then set). A presence byte
// other than 1 and a refused count leave the recorder as it was.
bool LoadReplayRecords(ReplayRecorder& recorder, SaveDataCursor& cursor = gSaveDataCursor);

// The program's recorder, one of the live game records.
extern ReplayRecorder gReplay;
