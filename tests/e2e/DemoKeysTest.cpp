// The demo game played by the game program from real X keyboard events, as a
// player plays it: keys pressed and released through the X server's test
// extension (xdotool), not the replay. A first run lets the demo play itself
// to its end, which saves slot 1; the second run goes to "Continue" on the
// title, loads slot 1, goes back to the title with F12 and ends there through
// "Quit".
//
// The game tells the test where it stands through a script of its own: while
// a state holds, it opens a mark file every frame ("title-<n>" while the
// title's choice stands on line n, "loaded" in the game loaded from slot 1),
// and the test watches the opens.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/DemoCommands.h"
#include "demo/DemoEvents.h"
#include "demo/DemoGame.h"
#include "tests/e2e/GameRun.h"
#include "tests/fixtures/CommonEventWriter.h"
#include "tests/fixtures/DataFileWriter.h"

// Xlib's macros come last, after every C++ header.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace demo_commands;
using Clock = std::chrono::steady_clock;

constexpr const char* kMarkFolder = "Marks";
constexpr int32_t kCurrentChoice = SystemVariable(20);
constexpr int32_t kMarkText = 3000000 + 1;
constexpr int32_t kProbeCommon = 10;
constexpr uint8_t kParallelAlways = 0x03;
constexpr int32_t kStringRead = 0x500;
const std::vector<std::string> kMarks = {"title-0", "title-1", "title-2", "loaded"};

// The sanitizer build under load is slow: the demo's whole tour takes a
// minute or more there.
constexpr auto kMarkLimit = std::chrono::seconds(120);
constexpr auto kTourLimit = std::chrono::seconds(400);

CommandContent OpenMark(const std::string& name, uint8_t indent) {
  CommandContent command;
  command.arguments = {122, kMarkText, kStringRead, 0};
  command.indent = indent;
  command.strings = {std::string(kMarkFolder) + "/" + name + ".mark"};
  return command;
}

// Runs every frame beside the demo's own scripts.
CommonEventContent Probe() {
  using demo_scenes::kPiloted;
  using demo_scenes::kStage;
  Commands c = {IfEqual(Variable(kStage), 0), Case(1, 0)};
  for (int32_t line = 0; line < 3; ++line) {
    c.push_back(IfEqual(kCurrentChoice, line, 1));
    c.push_back(Case(1, 1));
    c.push_back(OpenMark("title-" + std::to_string(line), 2));
    c.push_back(BranchEnd(1));
  }
  c.push_back(BranchEnd(0));
  // Only the game saved by the tour that played itself is at its end and
  // piloted; this run's own game is not.
  c.push_back(IfEqual(Variable(kStage), 2));
  c.push_back(Case(1, 0));
  c.push_back(IfEqual(Variable(kPiloted), 1, 1));
  c.push_back(Case(1, 1));
  c.push_back(OpenMark("loaded", 2));
  c.push_back(BranchEnd(1));
  c.push_back(BranchEnd(0));
  c.push_back(Wait(1));
  c.push_back(End());
  CommonEventContent event;
  event.id = kProbeCommon;
  event.name = "Probe";
  event.trigger = kParallelAlways;
  event.conditionVariable = Variable(0);
  event.commands = std::move(c);
  return event;
}

bool WriteKeysDemo(const fs::path& folder, bool autopilot) {
  DemoGameOptions options;
  options.autopilot = autopilot;
  if (!WriteDemoGame(folder.string(), options)) return false;
  std::vector<CommonEventContent> commons = DemoCommonEvents(autopilot);
  commons.push_back(Probe());
  CommonEventFileContent file;
  file.events = std::move(commons);
  if (!WriteFixtureBytes((folder / "Data/BasicData/CommonEvent.dat").string(), WriteCommonEventFile(file))) {
    return false;
  }
  std::error_code error;
  fs::create_directories(folder / kMarkFolder, error);
  for (const std::string& mark : kMarks) {
    if (!WriteFixtureBytes((folder / kMarkFolder / (mark + ".mark")).string(), std::span<const uint8_t>())) {
      return false;
    }
  }
  fs::remove(folder / "Game");
  fs::create_symlink(GAME_PROGRAM, folder / "Game");
  std::ofstream(folder / "Game.ini") << "[DEFAULT]\nSoftModeFlag=0\n";
  return true;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One run of the program, with the opens of its mark files and its end.
class GameProcess {
 public:
  explicit GameProcess(const fs::path& folder) {
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch_, (folder / kMarkFolder).c_str(), IN_OPEN);
    child_ = demo_replay::StartGame(folder, "");
  }
  ~GameProcess() {
    if (!ended_) {
      kill(child_, SIGKILL);
      waitpid(child_, &status_, 0);
    }
    close(watch_);
  }

  // Asked to end as the window's close asks it; killed when it does not.
  void Stop() {
    if (!Running()) return;
    kill(child_, SIGTERM);
    if (WaitForEnd(std::chrono::seconds(20)) < 0 && Running()) kill(child_, SIGKILL);
    waitpid(child_, &status_, 0);
    ended_ = true;
  }
  bool Running() {
    if (!ended_ && waitpid(child_, &status_, WNOHANG) == child_) ended_ = true;
    return !ended_;
  }
  // The exit status once it ended by itself within the time, else -1.
  int WaitForEnd(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Running()) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  // Forgets the opens seen so far.
  void Drain() {
    alignas(inotify_event) char buffer[4096];
    while (read(watch_, buffer, sizeof buffer) > 0) {
    }
  }
  // Waits for the game to open the mark; false when it ended or the time ran out.
  bool WaitForMark(const std::string& mark, Clock::duration limit = kMarkLimit) {
    const std::string name = mark + ".mark";
    const auto deadline = Clock::now() + limit;
    alignas(inotify_event) char buffer[4096];
    while (Clock::now() < deadline && Running()) {
      pollfd ready{watch_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      const ssize_t length = read(watch_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name == event->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  int watch_ = -1;
  pid_t child_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The game's window, given the keyboard focus, with the pointer outside it.
bool FocusGameWindow() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  unsigned long window = 0;
  for (int attempt = 0; attempt < 500 && window == 0; ++attempt) {
    window = demo_replay::FindGameWindow(display);
    if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(display);
  return window != 0 && Shell("xdotool mousemove 1000 740") == 0 &&
         Shell("xdotool windowfocus --sync " + std::to_string(window)) == 0;
}

// A key pressed and released as a player taps it, in 0.12 s.
bool Press(const std::string& key) {
  const bool down = Shell("xdotool keydown " + key) == 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  return Shell("xdotool keyup " + key) == 0 && down;
}

// A key tapped until the game shows that it took it: the sanitizer build
// under load may poll less often than a tap lasts, so a tap the game missed
// is tapped again.
bool Tap(GameProcess& game, const std::string& key, const std::string& mark) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    game.Drain();
    if (!Press(key)) return false;
    if (game.WaitForMark(mark, std::chrono::seconds(10))) return true;
    if (!game.Running()) return false;
  }
  return false;
}

// A direction tapped until the title's choice stays on the line. Right after
// a restart the current choice reads 0 for a frame before the choice is open,
// so a first tap may come before the choice takes keys; and on a loaded
// machine the release can reach the game after the key's repeat has begun,
// when the cursor passes the line. Further taps come round to it.
bool MoveTo(GameProcess& game, const std::string& key, const std::string& mark) {
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (!Press(key)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    game.Drain();
    if (game.WaitForMark(mark, std::chrono::seconds(5))) return true;
    if (!game.Running()) return false;
  }
  return false;
}

fs::path RunFolder() { return fs::temp_directory_path() / ("ruraz-e2e-keys-" + std::to_string(getpid())); }

TEST(DemoKeys, ContinueLoadsSlotOneAndQuitEndsTheGame) {
  ASSERT_EQ(Shell("command -v xdotool"), 0) << "xdotool is needed to press keys";
  const fs::path folder = RunFolder();
  fs::remove_all(folder);

  // The demo plays itself to its end and leaves its save in slot 1.
  ASSERT_TRUE(WriteKeysDemo(folder, true));
  {
    GameProcess tour(folder);
    ASSERT_EQ(tour.WaitForEnd(kTourLimit), 0) << "the self-playing tour did not end cleanly";
  }
  ASSERT_TRUE(fs::exists(folder / "Save/SaveData01.sav"));

  ASSERT_TRUE(WriteKeysDemo(folder, false));
  GameProcess game(folder);
  ASSERT_TRUE(game.WaitForMark("title-0")) << "the title's choice did not stand ready";
  ASSERT_TRUE(FocusGameWindow());
  ASSERT_TRUE(Tap(game, "Down", "title-1")) << "Down did not move to \"Continue\"";
  ASSERT_TRUE(Tap(game, "Return", "loaded")) << "slot 1 was not loaded";
  // F12: back to the title, where Up from the first line wraps to "Quit",
  // which ends the game.
  ASSERT_TRUE(Tap(game, "F12", "title-0")) << "F12 did not return to the title";
  ASSERT_TRUE(MoveTo(game, "Up", "title-2")) << "Up did not wrap to \"Quit\" after F12";
  int status = -1;
  for (int attempt = 0; attempt < 3 && game.Running(); ++attempt) {
    ASSERT_TRUE(Press("Return"));
    status = game.WaitForEnd(std::chrono::seconds(20));
  }
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(folder / "Game_ErrorLog.txt")) << ReadText(folder / "Game_ErrorLog.txt");
  if (!HasFailure()) fs::remove_all(folder);
}

}  // namespace
