// The start-up run whole, in a child process over a written game: the boxes
// it shows and the start flag it leaves in "Game.ini" up to a library start
// that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "Window/WindowSettings.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/GameMain.h"
#include "game/shell/ProgramFolder.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/MessageBox.h"
#include "platform/audio/MidiPlayer.h"
#include "platform/user/Window.h"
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

// The class the library asks for, taken by a window that is already open: the
// library start then fails as beside another copy of the game.
constexpr char16_t kTakenClass[] = u"StartupRunTaken";

void OpenAWindowOfTheTakenClass() {
  platform::WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = platform::DefWindowProcW;
  windowClass.lpszClassName = kTakenClass;
  platform::RegisterClassExW(&windowClass);
  platform::CreateWindowExW(0, kTakenClass, u"", platform::WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                            nullptr, nullptr);
  std::u16string_view name = kTakenClass;
  std::copy(name.begin(), name.end(), WindowSettings.className);
  WindowSettings.className[name.size()] = 0;
}

// In the child: every box is named on stderr with the window mode, the start
// flag of that moment and whether the MIDI soundfont's read has begun; the
// library cannot start, and the child ends at its box (threads of the tests
// before would make the program's own end report leaks).
[[noreturn]] void StartBesideAnotherWindowOfItsClass(const std::string& commandLine) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  platform::SetMessageBoxHook([](const platform::MessageBoxRecord& box) {
    const char* name = "other";
    if (box.caption == LookupMessage(u"起動中です、初期化処理を行っています")) name = "crash-notice";
    if (box.caption == LookupMessage(u"エラー")) name = "start-failed";
    std::fprintf(stderr, "[%s window=%d start=%s soundfont=%d]\n", name,
                 RuntimeSettings.WindowModeFlag, StartFlag().c_str(),
                 platform::MidiPlayer::SoundFontReadBegun() ? 1 : 0);
    if (box.caption == LookupMessage(u"エラー")) std::_Exit(0);
    return platform::IDOK;
  });
  OpenAWindowOfTheTakenClass();
  GameMain(nullptr, nullptr, commandLine, 1);
  std::_Exit(3);  // not reached: the failed library start shows its box
}

TEST_F(StartupRun, TheStartFlagIsWrittenBeforeTheLibraryStartsOnlyWithHardwareRendering) {
  struct Case {
    int softMode;
    const char* boxes;
  };
  for (const Case& test : {Case{0, "\\[start-failed window=0 start=1 "},
                           Case{1, "\\[start-failed window=0 start=0 "}}) {
    SCOPED_TRACE(test.softMode);
    WriteGameIniText(0, test.softMode, 0);
    EXPECT_EXIT(StartBesideAnotherWindowOfItsClass(commandLine_), ::testing::ExitedWithCode(0),
                test.boxes);
  }
}

TEST_F(StartupRun, AFlagLeftByACrashedStartForcesWindowModeWithItsNotice) {
  WriteGameIniText(1, 1, 0);
  EXPECT_EXIT(StartBesideAnotherWindowOfItsClass(commandLine_), ::testing::ExitedWithCode(0),
              "\\[crash-notice window=1 start=1 soundfont=.\\]\n\\[start-failed window=1 start=1 ");
}

// The soundfont is read only for a game whose basic data says it plays MIDI;
// the read starts before the library does. Each case runs in a fresh process
// (tests before may have started the MIDI player in this one), which takes
// the program folder for itself and writes its game below this test's folder.
TEST(StartupMidi, OnlyAGameThatUsesMidiReadsTheSoundfont) {
  constexpr char kGames[] = "RURAZ_TEST_STARTUP_MIDI_GAMES";
  std::optional<ScratchFolder> scratch;
  if (std::getenv(kGames) == nullptr) {
    scratch.emplace("startup_midi");
    setenv(kGames, scratch->Path().c_str(), 1);
  }
  const fs::path games = std::getenv(kGames);
  const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool usesMidi : {false, true}) {
    SCOPED_TRACE(usesMidi);
    auto start = [&games, usesMidi] {
      ScopedEnvironment locale{{"LANG", "C"}, {"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}};
      ProgramFolderLock lock(GetExeFolder());
      const fs::path game = games / (usesMidi ? "midi" : "no-midi");
      FixtureGameOptions options;
      options.language = 1;
      options.usesMidi = usesMidi;
      if (!WriteFixtureGame(game.string(), options)) std::_Exit(4);
      fs::remove(GameIniPath());
      StartBesideAnotherWindowOfItsClass("-f " + fs::relative(game / "Data", GetExeFolder()).string());
    };
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(0),
                usesMidi ? "start-failed.* soundfont=1\\]" : "start-failed.* soundfont=0\\]");
  }
  GTEST_FLAG_SET(death_test_style, savedStyle);
  unsetenv(kGames);
  ProgramFolderLock lock(GetExeFolder());
  fs::remove(GameIniPath());
}

}  // namespace
