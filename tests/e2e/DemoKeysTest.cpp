// The demo game played by the game program from real X keyboard events, as a
// player plays it: keys pressed and released through the X server's test
// extension, not the replay (xdotool gives the window the focus). A first
// run lets the demo play itself to its end, which saves slot 1; the second
// run goes to "Continue" on the title, loads slot 1, goes back to the title
// with F12 and ends there through "Quit".
//
// The game tells the test where it stands through a script of its own: while
// a state holds, it opens a mark file every frame ("title-<n>" while the
// title's choice stands on line n, "loaded" in the game loaded from slot 1),
// and the test watches the opens. A second script counts the frames
// (GameProgress.h): every wait of the test ends on what the game did in a
// number of frames, so a slow machine only makes the run longer. A key is
// held for frames the game shows as well (the X server's damage reports),
// which go on while the game holds its scripts and the ticks stop.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/DemoCommands.h"
#include "demo/DemoEvents.h"
#include "tests/e2e/GameProgress.h"
#include "tests/e2e/GameRun.h"
#include "tests/fixtures/CommonEventWriter.h"
#include "tests/fixtures/DataFileWriter.h"

// Xlib's macros come last, after every C++ header.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace demo_commands;

constexpr const char* kMarkFolder = "Marks";
constexpr int32_t kCurrentChoice = SystemVariable(20);
constexpr int32_t kMarkText = 3000000 + 1;
constexpr int32_t kProbeCommon = 10;
constexpr uint8_t kParallelAlways = 0x03;
constexpr int32_t kStringRead = 0x500;
const std::vector<std::string> kMarks = {"title-0", "title-1", "title-2", "loaded"};

// Frames, counted by the tick script, each step may take: the demo's whole
// tour; from the start to the title's choice; a key the game took shows
// within a few frames, loading the save or going back to the title within a
// few more.
constexpr int kTourFrames = 5000;
constexpr int kTitleFrames = 1800;
constexpr int kLoadFrames = 600;
// A key is held while the game plays these frames (counted by the tick
// script) or shows these frames, whichever comes first, so that a poll sees
// it down and it comes up long before the game's key repeat (16 polls).
constexpr int kHoldFrames = 2;
constexpr int kHoldShownFrames = 3;
// Frames after a key's release before the marks tell where the cursor stays.
constexpr int kSettleFrames = 10;

using demo_replay::GameProgress;
using Outcome = GameProgress::Outcome;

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
  if (!demo_replay::WriteDemoWithTicks(folder, autopilot, kMarkFolder, {Probe()})) return false;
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

// Keys pressed and released through the X server's test extension, from
// this process: a key comes up the moment the test has seen the game play its
// frames. A helper program started for each press and release would hold the
// key for as long as starting it takes, which on a loaded machine is long
// enough for the game's own key repeat to begin (and a held Down then passes
// the line it was meant for). The extension's library comes with xdotool.
class TestKeyboard {
 public:
  TestKeyboard() : display_(XOpenDisplay(nullptr)), library_(dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL)) {
    if (library_ != nullptr) fakeKey_ = reinterpret_cast<FakeKeyEvent>(dlsym(library_, "XTestFakeKeyEvent"));
  }
  ~TestKeyboard() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (library_ != nullptr) dlclose(library_);
  }
  TestKeyboard(const TestKeyboard&) = delete;
  TestKeyboard& operator=(const TestKeyboard&) = delete;

  bool Ready() const { return display_ != nullptr && fakeKey_ != nullptr; }
  // The key by its X name ("Return", "F12").
  bool Send(const std::string& key, bool down) {
    const KeySym symbol = XStringToKeysym(key.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display_, symbol);
    if (code == 0 || fakeKey_(display_, code, down ? True : False, 0) == 0) return false;
    XSync(display_, False);
    return true;
  }

 private:
  // XTestFakeKeyEvent(display, keycode, is_press, delay).
  using FakeKeyEvent = int (*)(Display*, unsigned int, int, unsigned long);
  Display* display_;
  void* library_;
  FakeKeyEvent fakeKey_ = nullptr;
};

// The frames the game shows, as the X server's damage reports on its window
// tell them. The game polls its keys once in every frame it shows, also while
// its scripts are held (in a transition, a load or a restart) and the tick
// script does not count. The damage extension's library comes from the
// system; its calls are declared here as the library has them.
class ShownFrames {
 public:
  ShownFrames() : display_(XOpenDisplay(nullptr)), library_(dlopen("libXdamage.so.1", RTLD_NOW | RTLD_LOCAL)) {
    if (display_ == nullptr || library_ == nullptr) return;
    query_ = reinterpret_cast<QueryExtension>(dlsym(library_, "XDamageQueryExtension"));
    create_ = reinterpret_cast<Create>(dlsym(library_, "XDamageCreate"));
    destroy_ = reinterpret_cast<Destroy>(dlsym(library_, "XDamageDestroy"));
    int errorBase = 0;
    ready_ = query_ != nullptr && create_ != nullptr && destroy_ != nullptr &&
             query_(display_, &eventBase_, &errorBase) != 0;
    // A window the game has since closed took its damage record with it:
    // letting that go finds none, which is no failure.
    savedHandler_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~ShownFrames() {
    if (ready_) Forget();
    if (display_ != nullptr) XCloseDisplay(display_);
    XSetErrorHandler(savedHandler_);
    if (library_ != nullptr) dlclose(library_);
  }
  ShownFrames(const ShownFrames&) = delete;
  ShownFrames& operator=(const ShownFrames&) = delete;

  bool Ready() const { return ready_; }
  // Counts from now on, on the game's window as it is now (it may have made
  // its window again since the last count).
  void Start() {
    Forget();
    const unsigned long window = demo_replay::FindGameWindow(display_);
    if (window != 0) damage_ = create_(display_, window, kReportRawRectangles);
    XSync(display_, False);
  }
  // Frames shown since Start: every showing draws the whole window, one
  // rectangle.
  int Count() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == eventBase_ + kDamageNotify) ++frames_;
    }
    return frames_;
  }

 private:
  // XDamageQueryExtension(display, event base, error base),
  // XDamageCreate(display, drawable, level), XDamageDestroy(display, damage).
  using QueryExtension = int (*)(Display*, int*, int*);
  using Create = unsigned long (*)(Display*, unsigned long, int);
  using Destroy = void (*)(Display*, unsigned long);
  static constexpr int kReportRawRectangles = 0;
  static constexpr int kDamageNotify = 0;

  void Forget() {
    if (damage_ != 0) destroy_(display_, damage_);
    damage_ = 0;
    XSync(display_, True);
    frames_ = 0;
  }

  Display* display_;
  void* library_;
  QueryExtension query_ = nullptr;
  Create create_ = nullptr;
  Destroy destroy_ = nullptr;
  bool ready_ = false;
  int eventBase_ = 0;
  unsigned long damage_ = 0;
  int frames_ = 0;
  XErrorHandler savedHandler_ = nullptr;
};

// The player at the keyboard of one run of the game.
class Player {
 public:
  Player(GameProgress& game, TestKeyboard& keyboard, ShownFrames& shown)
      : game_(game), keyboard_(keyboard), shown_(shown) {}

  // A key pressed and released as a player taps it, held while the game
  // plays a few frames: however slowly the game plays, a poll sees the key
  // down, and it comes up long before the game's own repeat would begin.
  bool Press(const std::string& key) {
    shown_.Start();
    if (!keyboard_.Send(key, true)) return false;
    const int ticks = game_.Frames();
    const bool held =
        game_.WaitUntil([&] { return game_.Frames() - ticks >= kHoldFrames || shown_.Count() >= kHoldShownFrames; },
                        kHoldFrames) == Outcome::kReached;
    return keyboard_.Send(key, false) && held;
  }

  // A key tapped until the game shows that it took it. A tap that came
  // before the game took keys is tapped again once the game has played on
  // without showing it.
  bool Tap(const std::string& key, const std::string& mark, int frames) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      game_.Forget();
      if (!Press(key)) return false;
      const Outcome shown = game_.WaitForMark(mark, frames);
      if (shown == Outcome::kReached) return true;
      std::printf("%s, waiting for %s: %s\n", key.c_str(), mark.c_str(), game_.Describe(shown, frames).c_str());
      if (shown != Outcome::kTooManyFrames) return false;
    }
    return false;
  }

  // A direction tapped until the title's choice stays on the line. Right
  // after a restart the current choice reads 0 for a frame before the choice
  // is open, so a first tap may come before the choice takes keys; further
  // taps come round to the line.
  bool MoveTo(const std::string& key, const std::string& mark) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      if (!Press(key)) return false;
      if (game_.WaitForFrames(kSettleFrames) != Outcome::kReached) return false;
      game_.Forget();
      const Outcome shown = game_.WaitForMark(mark, kSettleFrames);
      if (shown == Outcome::kReached) return true;
      if (shown != Outcome::kTooManyFrames) return false;
    }
    return false;
  }

 private:
  GameProgress& game_;
  TestKeyboard& keyboard_;
  ShownFrames& shown_;
};

fs::path RunFolder() { return fs::temp_directory_path() / ("ruraz-e2e-keys-" + std::to_string(getpid())); }

TEST(DemoKeys, ContinueLoadsSlotOneAndQuitEndsTheGame) {
  ASSERT_EQ(Shell("command -v xdotool"), 0) << "xdotool is needed to focus the window";
  const fs::path folder = RunFolder();
  fs::remove_all(folder);

  // The demo plays itself to its end and leaves its save in slot 1.
  ASSERT_TRUE(WriteKeysDemo(folder, true));
  {
    GameProgress tour(folder / kMarkFolder);
    tour.Watch(demo_replay::StartGame(folder, ""));
    const Outcome ended = tour.WaitForEnd(kTourFrames);
    std::printf("the tour played %d frames\n", tour.Frames());
    ASSERT_EQ(ended, Outcome::kReached) << "the self-playing tour did not end: " << tour.Describe(ended, kTourFrames);
    ASSERT_EQ(tour.ExitStatus(), 0) << "the self-playing tour did not end cleanly";
  }
  ASSERT_TRUE(fs::exists(folder / "Save/SaveData01.sav"));

  ASSERT_TRUE(WriteKeysDemo(folder, false));
  GameProgress game(folder / kMarkFolder);
  game.Watch(demo_replay::StartGame(folder, ""));
  const Outcome title = game.WaitForMark("title-0", kTitleFrames);
  ASSERT_EQ(title, Outcome::kReached) << "the title's choice did not stand ready: "
                                      << game.Describe(title, kTitleFrames);
  ASSERT_TRUE(FocusGameWindow());
  TestKeyboard keyboard;
  ASSERT_TRUE(keyboard.Ready()) << "the X test extension's library libXtst.so.6 is needed to press keys";
  ShownFrames shown;
  ASSERT_TRUE(shown.Ready()) << "the X damage extension's library libXdamage.so.1 is needed to count shown frames";
  Player player(game, keyboard, shown);
  ASSERT_TRUE(player.MoveTo("Down", "title-1")) << "Down did not move to \"Continue\"";
  ASSERT_TRUE(player.Tap("Return", "loaded", kLoadFrames)) << "slot 1 was not loaded";
  // F12: back to the title, where Up from the first line wraps to "Quit",
  // which ends the game.
  ASSERT_TRUE(player.Tap("F12", "title-0", kLoadFrames)) << "F12 did not return to the title";
  ASSERT_TRUE(player.MoveTo("Up", "title-2")) << "Up did not wrap to \"Quit\" after F12";
  Outcome ended = Outcome::kTooManyFrames;
  for (int attempt = 0; attempt < 3 && ended == Outcome::kTooManyFrames; ++attempt) {
    player.Press("Return");  // the game may end while the key is down
    ended = game.WaitForEnd(kLoadFrames);
  }
  EXPECT_EQ(ended, Outcome::kReached) << game.Describe(ended, kLoadFrames);
  game.Stop();
  EXPECT_EQ(game.ExitStatus(), 0);
  EXPECT_FALSE(fs::exists(folder / "Game_ErrorLog.txt")) << ReadText(folder / "Game_ErrorLog.txt");
  if (!HasFailure()) fs::remove_all(folder);
}

}  // namespace
