// The game program end to end: a written game started for test play in its
// folder, asked to end by the system, and what it leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "game/messages/MessageCatalog.h"
#include "game/shell/GameIni.h"
#include "game/shell/ProgramFolder.h"
#include "tests/e2e/GameProgress.h"
#include "tests/fixtures/FixtureGame.h"
#include "tests/support/KeptShellGlobals.h"
#include "tests/support/ProgramFolderLock.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The catalogue line without its line break.
std::string EnglishLine(std::u16string_view key) {
  MessageLanguage = 1;
  std::string line = LookupMessage(key);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// What WriteGameIni(0, 0) writes with the built-in settings, in English.
std::string DefaultGameIni() {
  MessageLanguage = 1;
  ProgramFolderLock lock(GetExeFolder());
  const fs::path path = fs::path(GetExeFolder()) / "Game.ini";
  WriteGameIni(0, 0);
  std::string text = ReadFile(path);
  fs::remove(path);
  return text;
}

// Starts the program in the folder with the arguments and the test drivers.
pid_t StartGame(const fs::path& folder, const char* argument) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl("./Game", "./Game", argument, static_cast<char*>(nullptr));
    _exit(121);
  }
  return child;
}

// The exit status, or -1 when the program had to be killed.
int WaitForExit(pid_t child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GameProgram, StartsATestPlayGameAndEndsCleanlyWhenAskedToQuit) {
  const KeptShellGlobals kept;
  const fs::path folder = fs::temp_directory_path() / ("ruraz-game-" + std::to_string(getpid()));
  fs::remove_all(folder);
  FixtureGameOptions options;
  options.language = 1;
  options.gameNumber = 41200;
  options.testPlay = true;
  ASSERT_TRUE(WriteFixtureGame(folder.string(), options));
  fs::create_symlink(GAME_PROGRAM, folder / "Game");

  const std::string title = EnglishLine(u"タイトル処理開始\n");
  const std::string expectedIni = DefaultGameIni();
  ASSERT_NE(expectedIni.find("Start=0"), std::string::npos);
  const pid_t child = StartGame(folder, "Test_Of_Main");
  ASSERT_GT(child, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool titleReached = false;
  while (!titleReached && std::chrono::steady_clock::now() < deadline) {
    titleReached = ReadFile(folder / "Log.txt").find(title) != std::string::npos;
    if (waitpid(child, nullptr, WNOHANG) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(titleReached) << ReadFile(folder / "Log.txt");
  kill(child, SIGTERM);
  EXPECT_EQ(WaitForExit(child, std::chrono::seconds(60)), 0);

  EXPECT_EQ(ReadFile(folder / "Game.ini"), expectedIni);
  EXPECT_FALSE(fs::exists(folder / "Game_ErrorLog.txt")) << ReadFile(folder / "Game_ErrorLog.txt");
  const std::string log = ReadFile(folder / "Log.txt");
  EXPECT_NE(log.find(EnglishLine(u"Main 初期化開始\n")), std::string::npos) << log;
  // The library's own start, then its end with the leak report last.
  EXPECT_NE(log.find("DirectDraw"), std::string::npos);
  const size_t dump = log.rfind("Alloc memory dump");
  ASSERT_NE(dump, std::string::npos);
  EXPECT_NE(log.find("Total size:0(0.000kb)  Alloc num:0", dump), std::string::npos)
      << log.substr(dump);
  EXPECT_EQ(log.find_first_not_of("\r\n\t 0123456789:", log.find("Alloc num:0", dump) + 11),
            std::string::npos)
      << "the leak report lists no block and ends the log";
  fs::remove_all(folder);
}

TEST(GameProgram, PlaysTheDemoGameThroughToItsEnd) {
  const fs::path folder = fs::temp_directory_path() / ("ruraz-demo-" + std::to_string(getpid()));
  fs::remove_all(folder);
  ASSERT_TRUE(demo_replay::WriteDemoWithTicks(folder, true, "Marks"));
  fs::create_symlink(GAME_PROGRAM, folder / "Game");
  // As a player starts it: the setting asks for hardware, and without a
  // device the library falls back to its software renderer.
  std::ofstream(folder / "Game.ini") << "[DEFAULT]\nSoftModeFlag=0\n";

  // The autopilot plays the title, the tour and the save, then ends the game:
  // a fixed number of frames, about a minute at 60 frames a second. The wait
  // counts the frames played, so a busy machine only makes it longer.
  constexpr int kTourFrames = 5000;
  demo_replay::GameProgress game(folder / "Marks");
  game.Watch(StartGame(folder, "Test_Of_Main"));
  const demo_replay::GameProgress::Outcome ended = game.WaitForEnd(kTourFrames);
  const std::string log = ReadFile(folder / "Log.txt");
  ASSERT_EQ(ended, demo_replay::GameProgress::Outcome::kReached)
      << "the demo did not reach its end: " << game.Describe(ended, kTourFrames) << "\n" << log;
  EXPECT_EQ(game.ExitStatus(), 0) << "-1: ended by a signal\n" << log;

  EXPECT_TRUE(fs::exists(folder / "Save" / "SaveData01.sav")) << "the tour saves into slot 1";
  EXPECT_FALSE(fs::exists(folder / "Game_ErrorLog.txt")) << ReadFile(folder / "Game_ErrorLog.txt");
  const size_t dump = log.rfind("Alloc memory dump");
  ASSERT_NE(dump, std::string::npos) << log;
  EXPECT_NE(log.find("Total size:0(0.000kb)  Alloc num:0", dump), std::string::npos)
      << log.substr(dump);
  fs::remove_all(folder);
}

}  // namespace
