// What a game program under test has done so far, as the opens of its mark
// files show. A parallel script of the game opens "tick-0.mark" and
// "tick-1.mark" in turn, one a frame, so the opens count the frames it plays;
// other marks tell where it stands.
//
// The waits end on the game's own progress, not on the clock: a wait fails
// when the game played a given number of frames without the sign waited for,
// when it ended, or when it showed no progress at all for minutes (it hangs).
// A loaded machine plays the same frames, only later, and passes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/fixtures/CommonEventWriter.h"

namespace demo_replay {

// The parallel common event that opens the tick marks in the folder (below
// the game folder), one a frame.
CommonEventContent TickEvent(int32_t id, const std::string& markFolder);
// Writes the tick marks into the folder. false when it cannot.
bool WriteTickMarks(const std::filesystem::path& markFolder);
// Writes the demo game into the folder (playing itself with the autopilot),
// with the tick script (as common event 11) and the further scripts beside
// its own, and the tick marks in the mark folder below it. false when it
// cannot.
bool WriteDemoWithTicks(const std::filesystem::path& folder, bool autopilot, const std::string& markFolder,
                        std::vector<CommonEventContent> more = {});

class GameProgress {
 public:
  enum class Outcome { kReached, kEnded, kTooManyFrames, kStalled };

  // Watches the opens in the mark folder; Start makes the program to watch.
  explicit GameProgress(const std::filesystem::path& markFolder);
  ~GameProgress();
  GameProgress(const GameProgress&) = delete;
  GameProgress& operator=(const GameProgress&) = delete;

  // The program whose end the waits watch; it is killed when still running
  // as this ends.
  void Watch(pid_t child);
  bool Running();
  // The exit status once it ended by itself, -1 when a signal ended it.
  int ExitStatus() const;
  // Asks the program to end (SIGTERM), kills it when it does not.
  void Stop();

  // Frames played since the watch began.
  int Frames() const { return frames_; }
  // Forgets the marks opened so far.
  void Forget() { seen_.clear(); }

  // Waits until the mark has been opened since the last Forget.
  Outcome WaitForMark(const std::string& mark, int frameLimit);
  // Waits until the game has played the frames.
  Outcome WaitForFrames(int frames);
  // Waits until the program ends by itself.
  Outcome WaitForEnd(int frameLimit);
  // Waits for done() (checked after each look at the opens) while the game
  // plays at most frameLimit frames.
  Outcome WaitUntil(const std::function<bool()>& done, int frameLimit);
  // Waits for done() while the program is stopped by the test (as at a gate):
  // no frames are played, and only the stall limit applies.
  bool WaitWhileHeld(const std::function<bool()>& done);

  // "reached", "ended", "played N frames without it", "showed no progress
  // for N s".
  std::string Describe(Outcome outcome, int frameLimit) const;

 private:
  // Takes the opens that arrived, waiting up to the time for the first.
  void Read(std::chrono::milliseconds wait);

  int watch_ = -1;
  pid_t child_ = -1;
  int status_ = 0;
  bool ended_ = false;
  int frames_ = 0;
  std::set<std::string> seen_;
  std::chrono::steady_clock::time_point lastSign_;
};

}  // namespace demo_replay
