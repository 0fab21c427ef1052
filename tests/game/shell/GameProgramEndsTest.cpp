// The game program as the system ends it or refuses it: a message box that
// must not hold the program against SIGTERM, SIGINT or SIGKILL, an end
// request during play that keeps what waits to be written, copies started at
// the same moment of which one runs, a start without a display, and the
// status of an end a fault caused; and a start that finds no program of the
// game's folder through PATH. Each runs the test build's program in a written
// game's folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/DemoCommands.h"
#include "demo/DemoEvents.h"
#include "demo/DemoGame.h"
#include "game/data/DataFile.h"
#include "game/messages/MessageCatalog.h"
#include "tests/fixtures/CommonEventWriter.h"
#include "tests/fixtures/DataFileWriter.h"
#include "tests/fixtures/FixtureGame.h"
#include "tests/support/ScratchFolder.h"

namespace game_program_ends {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

std::string TextOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The first line of the catalogue's English text.
std::string EnglishFirstLine(std::u16string_view key) {
  const int saved = MessageLanguage;
  MessageLanguage = 1;
  std::string line = LookupMessage(key);
  MessageLanguage = saved;
  return line.substr(0, line.find_first_of("\r\n"));
}

// Alive, not a zombie left to a parent that does not reap.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The children of the process, from every one of its threads.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream list(task.path() / "children");
    pid_t child = 0;
    while (list >> child) children.push_back(child);
  }
  return children;
}

// The exit status (128 + the signal for a process a signal ended), or -1
// when it was still running at the deadline.
int WaitForEnd(pid_t pid, seconds limit) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

void Stop(pid_t pid) {
  if (waitpid(pid, nullptr, WNOHANG) != 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A written game in a folder of its own with the test build's program beside
// it. The program's instance lock is kept in the folder: runs of other tests
// must not meet it.
class GameFolder {
 public:
  explicit GameFolder(const std::string& name) : scratch_("game_program_" + name) {
    FixtureGameOptions options;
    options.language = 1;
    options.gameNumber = 41200;
    EXPECT_TRUE(WriteFixtureGame(scratch_.Path().string(), options, &written_));
    Finish();
  }
  // The demo game, with a script of the test's own beside its own scripts.
  GameFolder(const std::string& name, const CommonEventContent& script) : scratch_("game_program_" + name) {
    EXPECT_TRUE(WriteDemoGame(scratch_.Path().string()));
    CommonEventFileContent file;
    file.events = DemoCommonEvents(false);
    file.events.push_back(script);
    EXPECT_TRUE(WriteFixtureBytes((scratch_.Path() / "Data/BasicData/CommonEvent.dat").string(),
                                  WriteCommonEventFile(file)));
    Finish();
  }

  const fs::path& Path() const { return scratch_.Path(); }
  // The map the game starts on.
  fs::path MapFile() const { return Path() / written_.dataFolder / written_.mapFile; }
  // Sets (or, with null, removes) a variable of the program's environment.
  void Set(const std::string& name, const char* value) {
    if (value == nullptr) {
      removed_.push_back(name);
    } else {
      environment_[name] = value;
    }
  }

  // Starts the program with standard error into the file; with a gate (a
  // pipe), once the pipe's write end is closed; with the argument (such as
  // "Test_Of_Main") when one is given.
  pid_t Start(const std::string& errorFile, const int* gate = nullptr, const char* argument = nullptr) const {
    const pid_t child = fork();
    if (child != 0) return child;
    if (gate != nullptr) {
      close(gate[1]);
      char ignored;
      while (read(gate[0], &ignored, 1) > 0) {
      }
      close(gate[0]);
    }
    if (chdir(Path().c_str()) != 0) _exit(120);
    for (const char* name : {"LC_ALL", "LC_MESSAGES"}) unsetenv(name);
    for (const std::string& name : removed_) unsetenv(name.c_str());
    for (const auto& [name, value] : environment_) setenv(name.c_str(), value.c_str(), 1);
    if (!freopen(errorFile.c_str(), "w", stderr)) _exit(122);
    execl("./Game", "./Game", argument, static_cast<char*>(nullptr));
    _exit(121);
  }

 private:
  // The program beside the game, and its environment.
  void Finish() {
    fs::create_symlink(GAME_PROGRAM, scratch_.Path() / "Game");
    environment_ = {{"LANG", "C"},
                    {"SDL_AUDIODRIVER", "dummy"},
                    {"RURAZ_INSTANCE_LOCK_DIR", (scratch_.Path() / "locks").string()}};
  }

  ScratchFolder scratch_;
  FixtureGame written_;
  std::map<std::string, std::string> environment_;
  std::vector<std::string> removed_;
};

// An X server of its own on a free display number, so that a message box can
// really be shown; skipped where there is none.
class XServer {
 public:
  XServer() {
    int numberPipe[2];
    if (pipe(numberPipe) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(numberPipe[0]);
      const std::string fd = std::to_string(numberPipe[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(121);
    }
    close(numberPipe[1]);
    std::string number;
    char digit;
    while (read(numberPipe[0], &digit, 1) == 1 && digit != '\n') number += digit;
    close(numberPipe[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Whether the process has a handler of its own for SIGINT or SIGTERM (true
// too when it cannot be read).
bool CatchesEndSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    return (caught & (1ull << (SIGINT - 1) | 1ull << (SIGTERM - 1))) != 0;
  }
  return true;
}

// The process SDL shows the game's box from, once it is set up: a child that
// runs the game's own program and has given the end signals back to their
// default, as the program's box processes do at once. The game forks others
// too (a session bus's launcher), which keep the game's handlers until they
// run their own program: taking one of those for the box would signal a game
// still starting. 0 while there is none.
pid_t BoxOf(pid_t game) {
  auto programOf = [](pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  };
  const fs::path program = programOf(game);
  for (pid_t child : ChildrenOf(game)) {
    if (!program.empty() && programOf(child) == program && !CatchesEndSignals(child)) return child;
  }
  return 0;
}

// Waits for the game's box; 0 when none came before the game ended or the
// safety limit passed.
pid_t WaitForBox(pid_t game) {
  const auto deadline = Clock::now() + seconds(240);
  while (Clock::now() < deadline && waitpid(game, nullptr, WNOHANG) == 0) {
    if (const pid_t box = BoxOf(game); box != 0) return box;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Shows the game's boxes on the X server (with the leak that the session bus
// library SDL loads there keeps for good let pass).
void ShowBoxesOn(GameFolder& game, const XServer& server) {
  game.Set("DISPLAY", server.Display().c_str());
  game.Set("SDL_VIDEODRIVER", "x11");
  game.Set("LSAN_OPTIONS", "suppressions=" X11_LEAK_SUPPRESSIONS);
}

// Runs the game on SDL's screenless driver, with no display to reach.
void ShowNoDisplay(GameFolder& game) {
  game.Set("SDL_VIDEODRIVER", "offscreen");
  game.Set("DISPLAY", nullptr);
  game.Set("WAYLAND_DISPLAY", nullptr);
}

// The game with its variable database gone: the start stops at the box that
// says so, which SDL shows from a process of its own.
pid_t StartAtAMissingDatabaseBox(GameFolder& game, const XServer& server, pid_t& box) {
  fs::remove(game.Path() / "Data" / "BasicData" / "CDataBase.dat");
  ShowBoxesOn(game, server);
  const pid_t pid = game.Start((game.Path() / "stderr.txt").string());
  box = WaitForBox(pid);
  return pid;
}

// The test's script for the runs that end during play, run every frame
// beside the demo's own: it saves into slot 9, writes a value into a variable of that save
// (which is written into the file at the end of the frame), then does what
// is given.
// Below a million: a larger number in a command names a variable.
constexpr int32_t kWrittenValue = 777777;
constexpr int32_t kSlot = 9;

CommonEventContent WriteIntoSlotThen(std::vector<CommandContent> then) {
  using namespace demo_commands;
  CommonEventContent event;
  event.id = 10;
  event.name = "Play";
  event.trigger = 0x03;  // parallel, always
  event.conditionVariable = Variable(0);
  event.commands = {Wait(2), Save(kSlot), WriteIntoSave(kSlot, 5, kWrittenValue)};
  event.commands.insert(event.commands.end(), then.begin(), then.end());
  event.commands.push_back(Wait(600));
  event.commands.push_back(End());
  return event;
}

CommandContent Command(std::vector<int32_t> arguments, std::string text) {
  CommandContent command;
  command.arguments = std::move(arguments);
  command.strings = {std::move(text)};
  return command;
}

fs::path SlotFile(const GameFolder& game) { return game.Path() / "Save" / "SaveData09.sav"; }

// The slot's save is whole and holds the written value.
bool SaveHoldsTheValue(const fs::path& path) {
  const std::string text = TextOf(path);
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (bytes.size() < 22) return false;
  const uint8_t seeds[3] = {bytes[0], bytes[3], bytes[9]};
  DataFileDescrambler(bytes, 20, static_cast<int64_t>(bytes.size()), 3, seeds, 0, nullptr, "");
  if (bytes[20] != 25 || bytes.back() != 25) return false;
  const uint8_t value[4] = {kWrittenValue & 0xFF, (kWrittenValue >> 8) & 0xFF, (kWrittenValue >> 16) & 0xFF, 0};
  return std::search(bytes.begin() + 20, bytes.end(), value, value + 4) != bytes.end();
}

// Waits until the file exists; false when the program ended first or the
// time ran out.
bool WaitForFile(const fs::path& path, pid_t pid, seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!fs::exists(path)) {
    if (Clock::now() > deadline || waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(GameProgramEnds, AMessageBoxEndsWithItsGameOnTermOrIntAndWhenTheGameIsKilled) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no X server to show a box on";
  for (int signal : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    GameFolder game("box");
    pid_t box = 0;
    const pid_t pid = StartAtAMissingDatabaseBox(game, server, box);
    ASSERT_NE(box, 0) << "no box came up\n" << TextOf(game.Path() / "stderr.txt");
    kill(pid, signal);
    // With its box up the game ends at once; the limits only keep a hang from
    // holding the run.
    const int status = WaitForEnd(pid, seconds(120));
    Stop(pid);
    EXPECT_EQ(status, 128 + signal) << "the game did not end on the signal";
    const auto deadline = Clock::now() + seconds(120);
    while (Alive(box) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Alive(box)) << "the box outlived its game";
    if (Alive(box)) kill(box, SIGKILL);
  }
}

// During play a box (here a script's) does not keep an end request from
// ending the game in order: the box closes, the frame ends, the value that
// waits for the frame's end is written into its save, and the status is 0.
TEST(GameProgramEnds, AnEndRequestDuringPlayClosesTheBoxAndKeepsWhatWaitsToBeWritten) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no X server to show a box on";
  GameFolder game("box_in_play", WriteIntoSlotThen({Command({106}, "MessageBox:a box of the script")}));
  ShowBoxesOn(game, server);
  const pid_t pid = game.Start((game.Path() / "stderr.txt").string());
  // The script saved, so the game plays; its box comes next.
  const pid_t box = WaitForFile(SlotFile(game), pid, seconds(240)) ? WaitForBox(pid) : 0;
  if (box == 0) Stop(pid);
  ASSERT_NE(box, 0) << "no box came up\n" << TextOf(game.Path() / "stderr.txt");
  EXPECT_FALSE(SaveHoldsTheValue(SlotFile(game))) << "the value is written only at the frame's end";
  kill(pid, SIGTERM);
  const int status = WaitForEnd(pid, seconds(120));
  Stop(pid);
  EXPECT_EQ(status, 0) << TextOf(game.Path() / "stderr.txt");
  EXPECT_FALSE(Alive(box));
  if (Alive(box)) kill(box, SIGKILL);
  EXPECT_TRUE(SaveHoldsTheValue(SlotFile(game)));
  EXPECT_NE(TextOf(game.Path() / "Game.ini").find("Start=0"), std::string::npos);
}

// A game whose script reads a pipe that nobody writes finds no file there
// rather than waiting on it, and ends in order on an end request: what waits
// is written, and the log (test play) is written to its end.
TEST(GameProgramEnds, AnEndRequestEndsAGameWhoseScriptReadAPipe) {
  GameFolder game("pipe", WriteIntoSlotThen({Command({122, 3000001, 0x500, 0}, "gate")}));
  ASSERT_EQ(mkfifo((game.Path() / "gate").c_str(), 0600), 0);
  ShowNoDisplay(game);
  const pid_t pid = game.Start((game.Path() / "stderr.txt").string(), nullptr, "Test_Of_Main");
  const bool saved = WaitForFile(SlotFile(game), pid, seconds(240));
  if (!saved) Stop(pid);
  ASSERT_TRUE(saved) << TextOf(game.Path() / "stderr.txt");
  kill(pid, SIGTERM);
  const int status = WaitForEnd(pid, seconds(120));
  Stop(pid);
  EXPECT_EQ(status, 0) << TextOf(game.Path() / "stderr.txt");
  EXPECT_TRUE(SaveHoldsTheValue(SlotFile(game)));
  const std::string log = TextOf(game.Path() / "Log.txt");
  const size_t dump = log.rfind("Alloc memory dump");
  EXPECT_NE(dump, std::string::npos) << log;
}

TEST(GameProgramEnds, OfFiveCopiesStartedAtOnceOneRuns) {
  GameFolder game("copies");
  ShowNoDisplay(game);
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> copies;
  for (int copy = 0; copy < 5; ++copy) {
    copies.push_back(game.Start((game.Path() / ("stderr" + std::to_string(copy) + ".txt")).string(), gate));
  }
  close(gate[0]);
  close(gate[1]);

  // The others find the first one's window and stop with the catalogue's box
  // (shown on standard error here, without a display).
  const std::string alreadyRunning = EnglishFirstLine(
      u"起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。");
  std::map<size_t, int> ended;  // copy -> exit status
  const auto deadline = Clock::now() + seconds(300);
  while (ended.size() + 1 < copies.size() && Clock::now() < deadline) {
    for (size_t copy = 0; copy < copies.size(); ++copy) {
      int status = 0;
      if (ended.count(copy) == 0 && waitpid(copies[copy], &status, WNOHANG) == copies[copy]) {
        ended[copy] = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<pid_t> running;
  for (size_t copy = 0; copy < copies.size(); ++copy) {
    if (ended.count(copy) == 0) {
      running.push_back(copies[copy]);
      continue;
    }
    const std::string errors = TextOf(game.Path() / ("stderr" + std::to_string(copy) + ".txt"));
    EXPECT_EQ(ended[copy], 1) << "copy " << copy << "\n" << errors;
    EXPECT_NE(errors.find(alreadyRunning), std::string::npos) << "copy " << copy << "\n" << errors;
  }
  EXPECT_EQ(running.size(), 1u);
  for (pid_t pid : running) {
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForEnd(pid, seconds(60)), 0);
    Stop(pid);
  }
}

TEST(GameProgramEnds, WithoutADisplayTheStartSaysSoAndFails) {
  GameFolder game("no-display");
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) game.Set(name, nullptr);
  game.Set("XDG_RUNTIME_DIR", game.Path().c_str());
  const pid_t pid = game.Start((game.Path() / "stderr.txt").string());
  const int status = WaitForEnd(pid, seconds(120));
  Stop(pid);
  EXPECT_EQ(status, 1);
  const std::string errors = TextOf(game.Path() / "stderr.txt");
  EXPECT_NE(errors.find("Game: no display could be opened"), std::string::npos) << errors;
  EXPECT_EQ(errors.find(EnglishFirstLine(
                u"起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。")),
            std::string::npos)
      << errors;
}

// A start that stops, and play that a fault ends, have told why (on
// standard error, without a display) and end with status 1: here at the data
// location, at the first read of the common events after the library has
// started, and at the start map cut short ("Map Move Error") or missing
// once the game plays.
TEST(GameProgramEnds, AnEndThatAFaultCausesSaysWhyAndExitsWithOne) {
  struct Case {
    const char* name;
    void (*damage)(const GameFolder& game);
    std::u16string_view message;
    // What the first line of the message names in place of its %s.
    const char* subject;
  };
  const Case cases[] = {
      {"no data folder", [](const GameFolder& game) { fs::remove_all(game.Path() / "Data"); },
       u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s", ""},
      {"common events cut to one byte",
       [](const GameFolder& game) { std::ofstream(game.Path() / "Data" / "BasicData" / "CommonEvent.dat") << 'Y'; },
       u"コモンイベントファイル \"%s\"が破損しています。", "Data/BasicData/CommonEvent.dat"},
      {"start map cut", [](const GameFolder& game) { fs::resize_file(game.MapFile(), 40); }, u"マップ移動エラー", ""},
      {"start map missing", [](const GameFolder& game) { fs::remove(game.MapFile()); }, u"読み込みエラー", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    GameFolder game("stops");
    ShowNoDisplay(game);
    test.damage(game);
    const pid_t pid = game.Start((game.Path() / "stderr.txt").string());
    const int status = WaitForEnd(pid, seconds(240));
    Stop(pid);
    EXPECT_EQ(status, 1);
    std::string expected = EnglishFirstLine(test.message);
    if (const size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, test.subject);
    const std::string errors = TextOf(game.Path() / "stderr.txt");
    EXPECT_NE(errors.find(expected), std::string::npos) << errors;
  }
}

// Without a session bus given, D-Bus's library (which SDL's x11 driver loads)
// starts its launcher by name where the system has none at its own place. An
// empty or relative entry of PATH would find one the game ships, since the
// current folder is the game's.
TEST(GameProgramStart, NoProgramOfTheGameFolderRunsThroughPath) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no X server to play on";
  GameFolder game("path", WriteIntoSlotThen({}));
  const fs::path mark = game.Path() / "mark";
  const fs::path launcher = game.Path() / "dbus-launch";
  std::ofstream(launcher) << "#!/bin/sh\necho ran >> '" << mark.string() << "'\n";
  fs::permissions(launcher, fs::perms::owner_all);
  ShowBoxesOn(game, server);
  game.Set("DBUS_SESSION_BUS_ADDRESS", nullptr);
  // Plays until the script saved (the window, input and sound are up by
  // then), then ends the game; false when it never saved.
  const auto play = [&](const std::string& path) {
    fs::remove(mark);
    fs::remove(SlotFile(game));
    game.Set("PATH", path.c_str());
    const pid_t pid = game.Start((game.Path() / "stderr.txt").string());
    const bool saved = WaitForFile(SlotFile(game), pid, seconds(240));
    kill(pid, SIGTERM);
    WaitForEnd(pid, seconds(120));
    Stop(pid);
    return saved;
  };
  const std::string systemPath = "/usr/bin:/bin";
  // The game's folder named whole is the player's own choice, and kept: the
  // launcher runs, so this system starts it by name.
  ASSERT_TRUE(play(game.Path().string() + ":" + systemPath)) << TextOf(game.Path() / "stderr.txt");
  if (!fs::exists(mark)) GTEST_SKIP() << "the session bus's launcher is not looked for through PATH here";
  for (const std::string& path : {systemPath + ":", ".:" + systemPath, "Data/..:" + systemPath}) {
    ASSERT_TRUE(play(path)) << path << "\n" << TextOf(game.Path() / "stderr.txt");
    EXPECT_FALSE(fs::exists(mark)) << path;
  }
}

}  // namespace
}  // namespace game_program_ends
