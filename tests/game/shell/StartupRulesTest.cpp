// The start-up's rules on their own: the command line, the window geometry,
// tile size and frame rate, the archive preload's choice, and the window
// hook and monitor list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/shell/GameMain.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/Paths.h"
#include "platform/gdi/FontResources.h"
#include "platform/user/Messages.h"
#include "tests/fixtures/BitmapFontWriter.h"
#include "tests/support/KeptShellGlobals.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Exercises the start-up's rules as separate functions: each test calls one of them with chosen
// inputs and compares the result. These cover ReadCommandLine's word scan, ChooseWindowGeometry,
// ChooseTileSize, FramesPerTickFor, PreloadBudget with ChoosePreloads, TrackMaximizeHook and
// CollectMonitorRect. StartupFonts builds a scratch game folder containing real font files and
// symbolic links, then checks which files RegisterPrivateFonts registers. Because registering
// moves the current folder into the game folder, the fixture saves and restores it, and removes
// every registered private font afterwards.
TEST(StartupCommandLine, WordsAreExaminedUpToTheFortiethAndAfterDashFTheFolderIsTaken) {
  EXPECT_FALSE(ReadCommandLine("").testPlay);
  EXPECT_TRUE(ReadCommandLine("").dataFolder.empty());

  // Repeated spaces separate words like single ones. The folder after "-f" gains a trailing "/",
  // and Test_Of_Main anywhere sets testPlay.
  const CommandLineRequest folder = ReadCommandLine("  -f  MyData   Test_Of_Main ");
  EXPECT_EQ(folder.dataFolder, "MyData/");
  EXPECT_TRUE(folder.testPlay);
  // The word after "-f" is the folder, never a request of its own.
  const CommandLineRequest named = ReadCommandLine("-f Test_Of_Main");
  EXPECT_EQ(named.dataFolder, "Test_Of_Main/");
  EXPECT_FALSE(named.testPlay);
  // The debug window's word is looked for again over every word.
  const CommandLineRequest debugFolder = ReadCommandLine("-f Use_Debug_Window");
  EXPECT_EQ(debugFolder.dataFolder, "Use_Debug_Window/");
  EXPECT_TRUE(debugFolder.debugWindow);

  std::string words;
  // With 39 leading "x" words, the next word is the 40th and is still examined. One more "x"
  // pushes Test_Of_Main to 41st place, where it is ignored.
  for (int index = 0; index < 39; ++index) words += "x ";
  EXPECT_TRUE(ReadCommandLine(words + "Use_Debug_Window").debugWindow) << "the 40th word";
  EXPECT_FALSE(ReadCommandLine(words + "x Test_Of_Main").testPlay) << "the 41st word";
  // "-f" as the 39th word takes the 40th as its folder.
  std::string late;
  for (int index = 0; index < 38; ++index) late += "x ";
  EXPECT_EQ(ReadCommandLine(late + "-f Late").dataFolder, "Late/");
}

TEST(StartupGeometry, TheWindowFollowsTheScreenOrTheNearestListedResolution) {
  struct Case {
    int width, height;
    bool freeSize;
    int scale, windowWidth, windowHeight;
  };
  // Worked cases: 320x240 without free size doubles to 640x480. With free size, 800x450 and
  // 851x480 both land on 848x480, and 480x272 doubles to 640x480. 5000x5000 falls back to
  // 1280x960.
  const Case cases[] = {
      {320, 240, false, 2, 640, 480},   {640, 480, false, 1, 640, 480},
      {800, 600, false, 1, 800, 600},   {800, 450, true, 1, 848, 480},
      {851, 480, true, 1, 848, 480},    {480, 272, true, 2, 640, 480},
      {1280, 720, true, 1, 1280, 720},  {5000, 5000, true, 1, 1280, 960},
  };
  for (const Case& entry : cases) {
    const WindowGeometry geometry = ChooseWindowGeometry(entry.width, entry.height, entry.freeSize);
    EXPECT_EQ(geometry.scale, entry.scale) << entry.width << "x" << entry.height;
    EXPECT_EQ(geometry.width, entry.windowWidth) << entry.width << "x" << entry.height;
    EXPECT_EQ(geometry.height, entry.windowHeight) << entry.width << "x" << entry.height;
  }
}

TEST(StartupGeometry, TileSizesAndFramesPerTick) {
  // Only the sizes 16, 32, 40 and 48 are accepted. An unlisted 24, or 0, returns the second
  // argument, the size already in use.
  for (int size : {16, 32, 40, 48}) EXPECT_EQ(ChooseTileSize(size, 32), size);
  EXPECT_EQ(ChooseTileSize(24, 32), 32);
  EXPECT_EQ(ChooseTileSize(24, 48), 48) << "the previous size stays";
  EXPECT_EQ(ChooseTileSize(0, 16), 16);
  // Rates of 30 and 60 give 2 and 1 frames per tick. A rate of zero or below gives 60.
  EXPECT_EQ(FramesPerTickFor(30), 2);
  EXPECT_EQ(FramesPerTickFor(60), 1);
  EXPECT_EQ(FramesPerTickFor(0), 60);
  EXPECT_EQ(FramesPerTickFor(-5), 60);
}

TEST(StartupPreload, SizesOutsideTheLimitsAreSkippedAndTheBudgetIsChargedInOrder) {
  // A total of 10000 gives a budget of 6000, while 16 GiB is held at kPreloadBudgetCap.
  EXPECT_EQ(PreloadBudget(10000), 6000);
  EXPECT_EQ(PreloadBudget(uint64_t{16} << 30), kPreloadBudgetCap);

  const int64_t mib = 1024 * 1024;
  // 0, exactly 128 MiB and 4 GiB + 1 never load; a cut int would see the
  // last as 1 byte.
  const std::vector<int64_t> sizes = {0, 128 * mib, (int64_t{4} << 30) + 1, 10 * mib};
  // Of the four sizes, only the 10 MiB file at index 3 is chosen. A negative size yields no
  // preloads.
  EXPECT_EQ(ChoosePreloads(sizes, kPreloadBudgetCap), (std::vector<size_t>{3}));
  EXPECT_EQ(ChoosePreloads({-1}, kPreloadBudgetCap), (std::vector<size_t>{}));

  // 100 MiB of budget: 60 fits, 50 no longer does, 30 still does.
  EXPECT_EQ(ChoosePreloads({60 * mib, 50 * mib, 30 * mib, 10 * mib}, 100 * mib),
            (std::vector<size_t>{0, 2}));
  // After 60 and 30 MiB are taken, 10 MiB more would exactly reach the 100 MiB budget and is
  // refused, while 9 MiB is taken. So a file must stay strictly under the remaining budget.
  EXPECT_EQ(ChoosePreloads({60 * mib, 50 * mib, 30 * mib, 9 * mib}, 100 * mib),
            (std::vector<size_t>{0, 2, 3}));
}

TEST(StartupWindowHook, OnlyExactRestoreAndMaximiseCommandsChangeTheState) {
  using namespace platform;
  WindowMaximized = 0;
  // The hook returns 0 for the maximise command. Neither a near value such as SC_RESTORE + 2 nor
  // SC_RESTORE sent with WM_SIZE changes the state.
  EXPECT_EQ(TrackMaximizeHook(nullptr, WM_SYSCOMMAND, SC_MAXIMIZE, 0), 0);
  EXPECT_EQ(WindowMaximized, 1);
  TrackMaximizeHook(nullptr, WM_SYSCOMMAND, SC_RESTORE + 2, 0);
  EXPECT_EQ(WindowMaximized, 1);
  TrackMaximizeHook(nullptr, WM_SIZE, SC_RESTORE, 0);
  EXPECT_EQ(WindowMaximized, 1);
  TrackMaximizeHook(nullptr, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_EQ(WindowMaximized, 0);
}

TEST(StartupMonitors, TheListTakesAtMostThirtyTwoRectangles) {
  MonitorRectList list;
  // Each call returns 1 even once the list is full. Only the first 32 rectangles are kept, so
  // rects[31] holds the one with left 31.
  for (int index = 0; index < 40; ++index) {
    platform::RECT rect{index, 0, index + 100, 50};
    EXPECT_EQ(CollectMonitorRect(nullptr, nullptr, &rect, reinterpret_cast<platform::LPARAM>(&list)),
              1);
  }
  EXPECT_EQ(list.count, 32);
  EXPECT_EQ(list.rects[31].left, 31);
}

namespace fs = std::filesystem;

// A game folder that ships fonts: its own, one reached through a link that
// names its folder in another case, and links to fonts of the player's.
class StartupFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current folder is saved because RegisterPrivateFonts changes it.
    savedFolder_ = fs::current_path();
    const std::vector<uint8_t> font =
        font_fixtures::WriteBitmapFontFile(font_fixtures::FixtureRasterFont());
    for (const char* folder : {"Game/Data", "Game/Fonts", "Player"}) {
      fs::create_directories(scratch_.Path() / folder);
    }
    for (const char* name : {"Game/own.fnt", "Game/Fonts/inner.ttf", "Player/mine.ttf"}) {
      scratch_.Write(name, font);
    }
    // out.ttf and Data/out.ttc lead to the player's file outside the game folder. Data/inner.ttf
    // is a relative link spelled "fonts" in lower case.
    fs::create_symlink(scratch_.Path() / "Player/mine.ttf", Game() / "out.ttf");
    fs::create_symlink(scratch_.Path() / "Player/mine.ttf", Game() / "Data/out.ttc");
    fs::create_symlink("../fonts/inner.ttf", Game() / "Data/inner.ttf");  // stored as "Fonts"
    // GameFolder keeps its trailing "/", and DataFolderPath is the game folder joined with the
    // relative DataFolder.
    GameFolder = Game().string() + "/";
    DataFolder = "Data/";
    DataFolderPath = GameFolder + DataFolder;
  }
  void TearDown() override {
    // Removes every font registered during the test, so later tests start without them.
    for (const std::u16string& file : PrivateFontFiles) {
      platform::RemoveFontResourceExW(file.c_str(), platform::FR_PRIVATE, nullptr);
    }
    PrivateFontFiles.clear();
    fs::current_path(savedFolder_);
  }
  fs::path Game() const { return scratch_.Path() / "Game"; }

  KeptShellGlobals kept_;
  ScratchFolder scratch_{"startup_fonts"};
  fs::path savedFolder_;
};

TEST_F(StartupFonts, EachFontIsRegisteredWhereTheCheckFindsItAndNoneFromOutside) {
  RegisterPrivateFonts();
  // Paths are compared in canonical form and sorted, so registration order does not matter. The
  // Data/inner.ttf link appears only as its target under Fonts.
  const std::string game = fs::canonical(Game()).string();
  std::vector<std::string> files;
  for (const std::u16string& file : PrivateFontFiles) files.push_back(platform::Utf16ToUtf8(file));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{game + "/Fonts/inner.ttf", game + "/own.fnt"}));
  EXPECT_EQ(fs::current_path(), fs::path(game));
  // The player's were never read as fonts; each of the game's was.
  for (const char* link : {"out.ttf", "Data/out.ttc"}) {
    const std::u16string path = platform::Utf8ToUtf16((Game() / link).string());
    // A failed removal shows the linked player file was never registered.
    EXPECT_FALSE(platform::RemoveFontResourceExW(path.c_str(), platform::FR_PRIVATE, nullptr)) << link;
  }
  for (const std::u16string& file : PrivateFontFiles) {
    EXPECT_TRUE(platform::RemoveFontResourceExW(file.c_str(), platform::FR_PRIVATE, nullptr));
  }
  PrivateFontFiles.clear();
}

}  // namespace
