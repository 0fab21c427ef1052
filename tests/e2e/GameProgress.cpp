/*
 * Watches a game program under test through the opens of its mark files and writes the scripts and
 * files that make those opens. A parallel common event opens two tick files in turn, one per
 * frame. An inotify watch on the mark folder counts those opens as frames and collects the names
 * of all other opened marks. The waits poll these opens together with the child's exit state. Each
 * wait ends on the sign it waits for, on the child's end, on too many frames, or on a long stall.
 * Watch must be called with the child's pid before the waits can see it end.
 */
#include "tests/e2e/GameProgress.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <span>
#include <thread>
#include <utility>

#include "demo/DemoCommands.h"
#include "demo/DemoEvents.h"
#include "demo/DemoGame.h"
#include "tests/fixtures/DataFileWriter.h"

namespace demo_replay {

namespace {

namespace fs = std::filesystem;
using namespace demo_commands;
using Clock = std::chrono::steady_clock;

// A game that plays no frame and opens no mark for this long hangs. Far
// beyond the slowest frame, or the start, of the sanitizer build on a
// machine loaded many times over.
constexpr auto kStallLimit = std::chrono::seconds(180);
// How long a program asked to end may take before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(30);

// Read counts an open of either of these two names as one frame.
std::string TickFile(int parity) { return "tick-" + std::to_string(parity) + ".mark"; }
constexpr int32_t kMarkText = 3000000 + 1;
constexpr int32_t kStringRead = 0x500;
constexpr uint8_t kParallelAlways = 0x03;

// Reads the file into a string variable: the open is what the test sees.
CommandContent OpenMark(const std::string& path) {
  CommandContent command;
  command.arguments = {122, kMarkText, kStringRead, 0};
  command.strings = {path};
  return command;
}

}  // namespace

// Two names in turn: the kernel merges equal opens that the test has not read
// yet into one, and so would lose frames. The script's restart at its end
// takes a frame that opens nothing, so the pairs are many.
CommonEventContent TickEvent(int32_t id, const std::string& markFolder) {
  CommonEventContent event;
  event.id = id;
  event.name = "Ticks";
  event.trigger = kParallelAlways;
  event.conditionVariable = Variable(0);
  // 50 pairs give 100 opens, each followed by a one-frame wait, then End, for 201 commands in all.
  for (int pair = 0; pair < 50; ++pair) {
    for (int parity : {0, 1}) {
      // The path handed to the game is relative, so the game resolves it from its own working
      // folder; WriteDemoWithTicks writes the marks below the game folder to match.
      event.commands.push_back(OpenMark(markFolder + "/" + TickFile(parity)));
      event.commands.push_back(Wait(1));
    }
  }
  event.commands.push_back(End());
  return event;
}

bool WriteTickMarks(const fs::path& markFolder) {
  std::error_code error;
  // The error is ignored here; a folder that cannot be made makes the writes below fail instead.
  fs::create_directories(markFolder, error);
  for (int parity : {0, 1}) {
    // The marks are empty: they only need to exist for the game to open them.
    if (!WriteFixtureBytes((markFolder / TickFile(parity)).string(), std::span<const uint8_t>())) {
      return false;
    }
  }
  return true;
}

bool WriteDemoWithTicks(const fs::path& folder, bool autopilot, const std::string& markFolder,
                        std::vector<CommonEventContent> more) {
  constexpr int32_t kTickCommon = 11;
  DemoGameOptions options;
  options.autopilot = autopilot;
  if (!WriteDemoGame(folder.string(), options)) return false;
  CommonEventFileContent file;
  file.events = DemoCommonEvents(autopilot);
  // The extra events follow the demo's own, and the tick event is last.
  for (CommonEventContent& event : more) file.events.push_back(std::move(event));
  file.events.push_back(TickEvent(kTickCommon, markFolder));
  return WriteFixtureBytes((folder / "Data/BasicData/CommonEvent.dat").string(), WriteCommonEventFile(file)) &&
         WriteTickMarks(folder / markFolder);
}

GameProgress::GameProgress(const fs::path& markFolder) : lastSign_(Clock::now()) {
  // IN_NONBLOCK lets Read drain the queue until read returns nothing, instead of blocking on the
  // last read.
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(watch_, markFolder.c_str(), IN_OPEN);
}

GameProgress::~GameProgress() {
  // A child already reaped by Running or Stop is not signalled again.
  if (child_ > 0 && !ended_) {
    kill(child_, SIGKILL);
    waitpid(child_, &status_, 0);
  }
  close(watch_);
}

void GameProgress::Watch(pid_t child) {
  child_ = child;
  ended_ = false;
  // frames_ and seen_ are not reset, so counts and marks carry over from an earlier child.
  lastSign_ = Clock::now();
}

bool GameProgress::Running() {
  // waitpid reaps the child once; ended_ latches so later calls never wait on a reaped pid.
  if (!ended_ && child_ > 0 && waitpid(child_, &status_, WNOHANG) == child_) ended_ = true;
  return !ended_;
}

int GameProgress::ExitStatus() const {
  // Gives -1 while the child still runs, and when a signal ended it.
  return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void GameProgress::Stop() {
  if (!Running()) return;
  kill(child_, SIGTERM);
  const auto deadline = Clock::now() + kStopGrace;
  while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (Running()) {
    kill(child_, SIGKILL);
    waitpid(child_, &status_, 0);
    ended_ = true;
  }
}

void GameProgress::Read(std::chrono::milliseconds wait) {
  pollfd ready{watch_, POLLIN, 0};
  // A timeout or an error leaves the counts as they were.
  if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t length = read(watch_, buffer, sizeof buffer);
    // On the non-blocking descriptor, read fails once the queue is empty, which ends the drain.
    if (length <= 0) return;
    // Any open, tick or other mark, counts as progress against the stall limit.
    lastSign_ = Clock::now();
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each record is the header followed by len name bytes padded with NULs; records with len 0
      // concern the watched folder itself.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;
      const std::string name = event->name;
      if (name == TickFile(0) || name == TickFile(1)) {
        ++frames_;
      } else {
        seen_.insert(name);
      }
    }
  }
}

GameProgress::Outcome GameProgress::WaitUntil(const std::function<bool()>& done, int frameLimit) {
  const int start = frames_;
  // The stall is timed from the start of this wait, not from the last open before it.
  lastSign_ = Clock::now();
  for (;;) {
    Read(std::chrono::milliseconds(20));
    // done is tested before the child's end, so a sign read in the same pass as the exit still
    // counts as reached.
    if (done()) return Outcome::kReached;
    if (!Running()) return Outcome::kEnded;
    // Frames are counted from this call: with frames_ at 40 and a limit of 600, the wait fails
    // once frames_ reaches 641.
    if (frames_ - start > frameLimit) return Outcome::kTooManyFrames;
    if (Clock::now() - lastSign_ > kStallLimit) return Outcome::kStalled;
  }
}

bool GameProgress::WaitWhileHeld(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kStallLimit;
  while (!done()) {
    // No Read here: opens queue in the kernel and are taken by the next WaitUntil.
    if (!Running() || Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

GameProgress::Outcome GameProgress::WaitForMark(const std::string& mark, int frameLimit) {
  const std::string file = mark + ".mark";
  // seen_ keeps marks until Forget, so a mark opened earlier satisfies this at once.
  return WaitUntil([&] { return seen_.contains(file); }, frameLimit);
}

GameProgress::Outcome GameProgress::WaitForFrames(int frames) {
  const int target = frames_ + frames;
  // The limit equals the target and done is tested first, so too many frames can never be reported
  // here; only the end or a stall can fail it.
  return WaitUntil([&] { return frames_ >= target; }, frames);
}

GameProgress::Outcome GameProgress::WaitForEnd(int frameLimit) {
  const Outcome outcome = WaitUntil([] { return false; }, frameLimit);
  // Since done never holds, the child's end is the success here.
  return outcome == Outcome::kEnded ? Outcome::kReached : outcome;
}

std::string GameProgress::Describe(Outcome outcome, int frameLimit) const {
  switch (outcome) {
    case Outcome::kReached: return "reached";
    case Outcome::kEnded: return "the game ended (status " + std::to_string(ExitStatus()) + ")";
    case Outcome::kTooManyFrames:
      return "the game played " + std::to_string(frameLimit) + " frames without it";
    case Outcome::kStalled:
      return "the game showed no progress for " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kStallLimit).count()) + " s";
  }
  // Reached only for a value outside the enum.
  return "";
}

}  // namespace demo_replay
