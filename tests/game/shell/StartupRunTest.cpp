// The start-up run whole, in a child process over a written game: the boxes
// it shows and the start flag it leaves in "Game.ini" up to a library start
// that fails.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/messages/MessageCatalog.h"
#include "game/shell/GameMain.h"
#include "game/shell/ProgramFolder.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/MessageBox.h"
#include "tests/fixtures/FixtureGame.h"
#include "tests/support/ProgramFolderLock.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string GameIniPath() { return GetExeFolder() + "Game.ini"; }

// The start flag "Game.ini" holds now.
std::string StartFlag() {
  const std::string text = ReadFile(GameIniPath());
  const size_t at = text.find("Start=");
  return at == std::string::npos ? "none" : text.substr(at + 6, 1);
}

class StartupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    FixtureGameOptions options;
    options.language = 1;
    ASSERT_TRUE(WriteFixtureGame((scratch_.Path() / "game").string(), options));
    commandLine_ = "-f " + fs::relative(scratch_.Path() / "game" / "Data", GetExeFolder()).string();
    fs::remove(GameIniPath());
  }
  void TearDown() override { fs::remove(GameIniPath()); }

  static void WriteGameIniText(int start, int softMode, int windowMode) {
    std::ofstream(GameIniPath(), std::ios::binary)
        << "[DEFAULT]\r\nStart=" << start << "\nSoftModeFlag=" << softMode
        << "\nWindowModeFlag=" << windowMode << "\n";
  }

  ScopedEnvironment locale_{{"LANG", "C"}, {"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}};
  ProgramFolderLock lock_{GetExeFolder()};
  ScratchFolder scratch_{"startup_run"};
  std::string commandLine_;
};

// In the child: every box is named on stderr with the window mode and the
// start flag of that moment; the library cannot start, and the child ends at
// its box (threads of the tests before would make the program's own end
// report leaks). A test before may have started the video system in this
// process: it is stopped, so no window can be made whatever ran before.
[[noreturn]] void StartWithoutAVideoDriver(const std::string& commandLine) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  platform::SetMessageBoxHook([](const platform::MessageBoxRecord& box) {
    const char* name = "other";
    if (box.caption == LookupMessage(u"起動中です、初期化処理を行っています")) name = "crash-notice";
    if (box.caption == LookupMessage(u"エラー")) name = "start-failed";
    std::fprintf(stderr, "[%s window=%d start=%s]\n", name, RuntimeSettings.WindowModeFlag,
                 StartFlag().c_str());
    if (box.caption == LookupMessage(u"エラー")) std::_Exit(0);
    return platform::IDOK;
  });
  GameMain(nullptr, nullptr, commandLine, 1);
  std::_Exit(3);  // not reached: the failed library start shows its box
}

TEST_F(StartupRun, TheStartFlagIsWrittenBeforeTheLibraryStartsOnlyWithHardwareRendering) {
  struct Case {
    int softMode;
    const char* boxes;
  };
  for (const Case& test : {Case{0, "\\[start-failed window=0 start=1\\]"},
                           Case{1, "\\[start-failed window=0 start=0\\]"}}) {
    SCOPED_TRACE(test.softMode);
    WriteGameIniText(0, test.softMode, 0);
    EXPECT_EXIT(StartWithoutAVideoDriver(commandLine_), ::testing::ExitedWithCode(0),
                test.boxes);
  }
}

TEST_F(StartupRun, AFlagLeftByACrashedStartForcesWindowModeWithItsNotice) {
  WriteGameIniText(1, 1, 0);
  EXPECT_EXIT(StartWithoutAVideoDriver(commandLine_), ::testing::ExitedWithCode(0),
              "\\[crash-notice window=1 start=1\\]\n\\[start-failed window=1 start=1\\]");
}

}  // namespace
