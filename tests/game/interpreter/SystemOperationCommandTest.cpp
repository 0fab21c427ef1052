// Command 10001 in a game folder of its own: the gate, folders, the screen
// saved as JPEG, copies, the map-setting lists, and the restart in a child
// process that starts a new instance of this program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game/shell/GameMain.h"
#include "game/shell/ProgramFolder.h"
#include "game/shell/SceneRoot.h"
#include "tests/game/interpreter/CommandTestSupport.h"
#include "tests/support/ProgramFolderLock.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Command code handed to Run together with the operation number; the operations used here are 14,
// 16, 17, 18 and 20.
constexpr int32_t kSystemOperation = 10001;
// SetUp writes this game number into the game-number slot so that the operations take effect;
// OutsideTheGateNothingHappens overwrites it with 41230 to watch them do nothing.
constexpr int16_t kGateGame = static_cast<int16_t>(41200);
// Name of an environment variable the restart test sets in its child. The new instance inherits
// it, and its value is the path of the marker file that NewInstanceMarker writes.
const char* const kMarkerVariable = "RURAZ_RESTART_MARKER";

// Reads the whole file in binary. A missing file gives an empty string, so a comparison against it
// fails instead of throwing.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  // The temporary stream truncates the file and is flushed and closed at the end of the statement,
  // so a read right after it sees the text.
  std::ofstream(path, std::ios::binary) << text;
}

class SystemOperationTest : public CommandTest {
 protected:
  // GameFolder ends in "/" because the expected JPEG paths are built by appending names straight
  // to it. The refresh request starts at 0 so that map-setting checks can see whether an operation
  // raised it.
  void SetUp() override {
    CommandTest::SetUp();
    fs::create_directories(game_);
    GameFolder = game_.string() + "/";
    gBasicInfo.shortSettings[kGameNumberSlot] = kGateGame;
    RendererRefreshRequest = 0;
  }
  // Only width and height are put back, the two fields the JPEG tests change; savedSettings_ was
  // taken when the fixture was constructed, before SetUp.
  void TearDown() override {
    GameFolder.clear();
    RendererRefreshRequest = 0;
    RuntimeSettings.WindowWidth = savedSettings_.WindowWidth;
    RuntimeSettings.WindowHeight = savedSettings_.WindowHeight;
    CommandTest::TearDown();
  }
  // Passes the operation as the only number operand and the text as the only string operand. Every
  // test expects true even when the operation refuses, so a refusal shows only in files, recorded
  // calls and reports.
  bool Operation(int32_t operation, const std::string& text) {
    return Run(&EventInterpreter::ExecSystemOperationCommand, kSystemOperation, {operation}, {text});
  }
  // Every entry below the scratch folder (the game folder and beside it).
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // Paths are made relative to the scratch folder and sorted, so files and folders are listed
    // together in one fixed order, and a stray entry beside the game folder also shows. A
    // directory link is listed under its own name, and its contents are not walked, because the
    // iterator does not follow links by default.
    for (const auto& entry : fs::recursive_directory_iterator(folder_.Path())) {
      names.push_back(fs::relative(entry.path(), folder_.Path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The map-setting lists at one slot: name, x, y, patterns, frames.
  static std::string Slot(size_t slot) {
    const ScreenState& s = gScreenState;
    // A slot past the end of the name list gives "none"; the other lists are read at the same slot
    // without a bounds check.
    if (slot >= s.tileNames.size()) return "none";
    return s.tileNames[slot] + " " + std::to_string(s.tileLists[0][slot]) + " " +
           std::to_string(s.tileLists[1][slot]) + " " + std::to_string(s.tileLists[2][slot]) + " " +
           std::to_string(s.tileListsB[0][slot]);
  }

  // Copy taken at construction, before SetUp or any test changes the settings.
  RuntimeSettingsBlock savedSettings_ = RuntimeSettings;
  ScratchFolder folder_{"system-operation"};
  // Built from folder_, which is declared first and so constructed first; swapping the two members
  // would read an unconstructed folder.
  fs::path game_ = folder_.Path() / "game";
};

TEST_F(SystemOperationTest, OutsideTheGateNothingHappens) {
  // 41230 lies outside the gate. Each operation below, including the copy text without ">>" that
  // reports an error inside the gate, must leave the folder, the tile lists, the refresh request
  // and the recorded calls untouched.
  gBasicInfo.shortSettings[kGameNumberSlot] = 41230;
  WriteFile(game_ / "a.txt", "a");
  for (const auto& [operation, text] : std::vector<std::pair<int32_t, std::string>>{
           {16, "Made"}, {17, "shot.jpg"}, {18, "a.txt>>b.txt"}, {18, "a.txt"}, {20, "a.png=>3,0,0/1,1"}}) {
    EXPECT_TRUE(Operation(operation, text));
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"game", "game/a.txt"}));
  EXPECT_TRUE(gScreenState.tileNames.empty());
  EXPECT_EQ(RendererRefreshRequest, 0);
  EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(SystemOperationTest, FoldersAreMadeInTheGameFolderOnly) {
  // A backslash separates folders like a slash does: "Made\\Sub" makes Sub inside Made.
  EXPECT_TRUE(Operation(16, "Made"));
  EXPECT_TRUE(fs::is_directory(game_ / "Made"));
  EXPECT_TRUE(Operation(16, "Made\\Sub"));
  EXPECT_TRUE(fs::is_directory(game_ / "Made" / "Sub"));
  const std::string outside = (folder_.Path() / "Outside").string();
  // Each of these either leads out of the game folder or names nothing: a parent step, the scratch
  // folder's absolute path, a leading backslash, a step back past the game folder, and the empty
  // text. None of them may make a folder.
  for (const std::string& path : {std::string("../Outside"), outside, std::string("\\Outside"),
                                  std::string("Made/../../Outside"), std::string("")}) {
    EXPECT_TRUE(Operation(16, path));
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"game", "game/Made", "game/Made/Sub"}));
  // Names that only look odd stay inside: "." parts, ".." within a name,
  // a way out and back, the game folder's own full path.
  for (const std::string& path : {std::string("./Dot"), std::string("Two..Dots"),
                                  std::string("../game/Back"), (game_ / "Full").string()}) {
    EXPECT_TRUE(Operation(16, path));
  }
  // "../game/Back" goes out and straight back in, so it is made as game/Back; only where a name
  // finally leads counts.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"game", "game/Back", "game/Dot", "game/Full", "game/Made",
                                                 "game/Made/Sub", "game/Two..Dots"}));
  // The operand is used as stored: no text codes.
  EXPECT_TRUE(Operation(16, "Made\\v[1]"));
  // The backslash acts as a separator here, so "v[1]" becomes a folder of its own inside Made.
  EXPECT_TRUE(fs::is_directory(game_ / "Made" / "v[1]"));
}

TEST_F(SystemOperationTest, TheScreenIsSavedAsJpegInTheGameFolder) {
  // Variable 1 is 3, so "shot\\v[1].jpg" expands to shot3.jpg: unlike folder making, this
  // operation replaces text codes.
  SetVariable(1, 3);
  RuntimeSettings.WindowWidth = 320;
  RuntimeSettings.WindowHeight = 240;
  // The saved region runs from 0,0 to the window width and height. The expected path is GameFolder
  // plus the name, with "./" dropped and "a..jpg" kept as it is. The two names that lead out of
  // the game folder expect no call.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"Shots/shot\\v[1].jpg",
       {"SaveDrawTargetToJpegFile(0,0,320,240," + GameFolder + "Shots/shot3.jpg,95,1)"}},
      {"./Shots/a.jpg", {"SaveDrawTargetToJpegFile(0,0,320,240," + GameFolder + "Shots/a.jpg,95,1)"}},
      {"a..jpg", {"SaveDrawTargetToJpegFile(0,0,320,240," + GameFolder + "a..jpg,95,1)"}},
      {"../shot.jpg", {}},
      {"/tmp/shot.jpg", {}},
  };
  for (const auto& [name, lines] : cases) {
    EXPECT_TRUE(Operation(17, name));
    // Each case compares the whole recording with its own lines alone.
    EXPECT_EQ(graphics_.lines, lines) << name;
  }
}

// The library is handed the path the check answered: never a name it would
// read otherwise (an overlong "../", a bad byte), and a link inside followed.
TEST_F(SystemOperationTest, TheScreenIsSavedWhereTheCheckedNameLeads) {
  RuntimeSettings.WindowWidth = 320;
  RuntimeSettings.WindowHeight = 240;
  fs::create_directories(game_ / "Real");
  // The link's target is relative, so it resolves inside the game folder.
  fs::create_directory_symlink("Real", game_ / "In");
  // The expected path is the canonical game folder plus Real, so the call must carry the resolved
  // target, not the name "In".
  const std::string real = fs::canonical(game_).string() + "/Real/shot.jpg";
  // The first two names expect no call at all; only the name through the inside link expects one.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"\xC0\xAE\xC0\xAE\xC0\xAFshot.jpg", {}},
      {"shot\xFF.jpg", {}},
      {"In/shot.jpg", {"SaveDrawTargetToJpegFile(0,0,320,240," + real + ",95,1)"}},
  };
  for (const auto& [name, lines] : cases) {
    EXPECT_TRUE(Operation(17, name));
    EXPECT_EQ(graphics_.lines, lines) << name;
  }
}

TEST_F(SystemOperationTest, CopiesReplaceTheDestinationOnlyWithAWholeCopy) {
  struct Case {
    std::string text;
    std::string b;  // b.txt afterwards
  };
  // Each case starts from a fresh a.txt and b.txt. Afterwards b.txt must hold either all of the
  // new text or its old text. "Sub/../b.txt" resolves to b.txt and so is accepted.
  const Case cases[] = {
      {"a.txt>>b.txt", "from a"},
      {"none.txt>>b.txt", "old b"},   // a missing source leaves the destination
      {"a.txt>>../b.txt", "old b"},   // nothing outside the game folder
      {"Sub>>b.txt", "old b"},        // a folder is no source
      {"./a.txt>>Sub/../b.txt", "from a"},
  };
  for (const Case& c : cases) {
    WriteFile(game_ / "a.txt", "from a");
    WriteFile(game_ / "b.txt", "old b");
    fs::create_directories(game_ / "Sub");
    EXPECT_TRUE(Operation(18, c.text));
    EXPECT_EQ(ReadFile(game_ / "b.txt"), c.b) << c.text;
    EXPECT_FALSE(fs::exists(folder_.Path() / "b.txt")) << c.text;
    // The fixed list also shows that no temporary file is left behind, whether the copy succeeded
    // or was refused.
    std::vector<std::string> expected = {"game", "game/Sub", "game/a.txt", "game/b.txt"};
    EXPECT_EQ(Entries(), expected) << c.text;
  }
  // Everything after the first ">>" names the destination; text codes expand.
  SetVariable(2, 5);
  // Only the first ">>" splits, so the destination is "c5>>d", with variable 2 expanded to 5.
  EXPECT_TRUE(Operation(18, "a.txt>>c\\v[2]>>d"));
  EXPECT_EQ(ReadFile(game_ / "c5>>d"), "from a");
  // ".." inside a name is not a parent step, so "a..b" is an ordinary file.
  EXPECT_TRUE(Operation(18, "a.txt>>a..b"));
  EXPECT_EQ(ReadFile(game_ / "a..b"), "from a");
  EXPECT_TRUE(Reports().empty());

  EXPECT_TRUE(Operation(18, "a.txt"));
  // Text with no ">>" at all reports an error at kPoint.
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{ShownError("[Copy Error] Not found \">>\"", kPoint, "")});
}

TEST_F(SystemOperationTest, NothingIsMadeCopiedOrSavedThroughALinkOutOfTheGameFolder) {
  // A folder beside the game folder, reachable from inside only through the links made below.
  const fs::path player = folder_.Path() / "Player";
  fs::create_directories(player);
  WriteFile(player / "keep.txt", "keep");
  // An absolute link from the game folder to that outside folder, and a file link to a file in it.
  fs::create_directory_symlink(player, game_ / "Out");
  fs::create_symlink(player / "keep.txt", game_ / "keep.txt");
  WriteFile(game_ / "a.txt", "from a");
  // Each of these would make, save or copy through one of the outside links, as destination or as
  // source.
  EXPECT_TRUE(Operation(16, "Out/Made"));
  EXPECT_TRUE(Operation(17, "Out/shot.jpg"));
  for (const char* text : {"a.txt>>Out/a.txt", "a.txt>>keep.txt", "Out/keep.txt>>c.txt",
                           "keep.txt>>c.txt"}) {
    EXPECT_TRUE(Operation(18, text));
  }
  EXPECT_TRUE(graphics_.lines.empty());
  // c.txt stays absent, so neither source reached through an outside link was read.
  EXPECT_FALSE(fs::exists(game_ / "c.txt"));
  // A link named as the copy names its temporaries is never written through.
  fs::create_symlink(player / "keep.txt", game_ / "b.txt.0123456789abcdef.tmp");
  // With a link sitting at a name of the temporaries' form, the copy must still replace b.txt
  // while the linked file keeps its text.
  EXPECT_TRUE(Operation(18, "a.txt>>b.txt"));
  EXPECT_EQ(ReadFile(game_ / "b.txt"), "from a");
  EXPECT_EQ(ReadFile(player / "keep.txt"), "keep");
  // The outside folder still holds only keep.txt, so no earlier operation made a folder, a shot or
  // a copy in it.
  EXPECT_EQ(std::distance(fs::directory_iterator(player), fs::directory_iterator()), 1);

  // Links that stay in the game folder lead where they point.
  fs::create_directories(game_ / "Real");
  // A relative link that resolves to Real inside the game folder.
  fs::create_directory_symlink("Real", game_ / "In");
  EXPECT_TRUE(Operation(16, "In/Made"));
  EXPECT_TRUE(Operation(18, "a.txt>>In/a.txt"));
  EXPECT_TRUE(fs::is_directory(game_ / "Real/Made"));
  EXPECT_EQ(ReadFile(game_ / "Real/a.txt"), "from a");
  // None of the refusals above produced a report.
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SystemOperationTest, MapSettingsFillTheirSlots) {
  // The number before the first comma picks the slot, and slot 3 lands at list index 4. Then come
  // x 0 and y -16, and after "/" patterns 4 and frames 8.
  EXPECT_TRUE(Operation(20, "a.png=>3,0,-16/4,8"));
  EXPECT_EQ(Slot(4), "a.png 0 -16 4 8");
  // Growing the lists to index 4 leaves five entries.
  EXPECT_EQ(gScreenState.tileNames.size(), 5u);
  // Indexes passed over while growing get an empty name and zeros.
  EXPECT_EQ(Slot(2), " 0 0 0 0");
  EXPECT_EQ(RendererRefreshRequest, 1);

  RendererRefreshRequest = 0;
  EXPECT_TRUE(Operation(20, "b.png=>3"));
  EXPECT_EQ(Slot(4), "b.png 3 3 1 1");
  EXPECT_TRUE(Operation(20, "c.png=>\\v[1],1,2/0,-5"));  // V[1] = 0
  EXPECT_TRUE(Operation(20, "c.png=>x,1,2/3,4"));
  EXPECT_TRUE(Operation(20, "c.png=>99999999,1,2/3,4"));
  EXPECT_TRUE(Operation(20, "c.png=>2147483647,1,2/3,4"));
  // The size stays at five, so none of these four texts grew the lists.
  EXPECT_EQ(gScreenState.tileNames.size(), 5u);
  SetVariable(1, 6);
  EXPECT_TRUE(Operation(20, "c.png=>\\v[1],1,2/0,-5"));
  // Slot 6 lands at index 7; patterns 0 and frames -5 are each stored as 1.
  EXPECT_EQ(Slot(7), "c.png 1 2 1 1");
  EXPECT_EQ(Slot(4), "b.png 3 3 1 1");
  EXPECT_EQ(RendererRefreshRequest, 1);
  EXPECT_TRUE(Reports().empty());

  RendererRefreshRequest = 0;
  // Lowercase "reset" is read as a setting without "=>", reported, and clears nothing.
  EXPECT_TRUE(Operation(20, "reset"));
  EXPECT_EQ(Reports(),
            std::vector<LoggedCall>{ShownError("[MapSetting Error] Not found \"=>\"", kPoint, "")});
  EXPECT_EQ(Slot(7), "c.png 1 2 1 1");
  // Only uppercase "RESET" empties every list, and it raises no refresh request.
  EXPECT_TRUE(Operation(20, "RESET"));
  EXPECT_TRUE(gScreenState.tileNames.empty());
  EXPECT_TRUE(gScreenState.tileLists[0].empty());
  EXPECT_TRUE(gScreenState.tileListsB[0].empty());
  EXPECT_EQ(RendererRefreshRequest, 0);
}

// The new instance the restart starts: this program, run with the kept
// command line, which names this test. It writes its arguments where the
// restart test waits for them; run any other way it has nothing to do.
TEST(SystemOperationRestart, NewInstanceMarker) {
  // Without the variable, the ordinary suite is running the test, so it is skipped.
  const char* marker = std::getenv(kMarkerVariable);
  if (marker == nullptr) GTEST_SKIP() << "started only by the restart";
  // On Linux, /proc/self/cmdline holds the arguments separated by NUL bytes, with any quoting
  // already removed.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
  std::string text;
  // Argument 0, the program path, is skipped. Every other argument ends with "|", so "two words"
  // stays one argument in the text.
  for (size_t i = 1; i < arguments.size(); ++i) text += arguments[i] + "|";
  const std::string partial = std::string(marker) + ".partial";
  // Written to a ".partial" file first and then renamed, so the waiting test never sees the marker
  // half written.
  WriteFile(partial, text);
  fs::rename(partial, marker);
}

// Global so that the handler registered with atexit, which takes no arguments, can reach the
// fixture's recording.
RecordingGraphics* gRestartGraphics = nullptr;

void ReportTheRestart() {
  std::string calls;
  for (const std::string& line : gRestartGraphics->lines) calls += line + ";";
  // Printed to stderr at exit, where EXPECT_EXIT matches its pattern.
  std::fprintf(stderr, "calls %s log window %d\n", calls.c_str(), DebugLogWindowOpen);
}

TEST_F(SystemOperationTest, RestartStartsANewInstanceWithTheSameCommandLine) {
  // Forked without a new start, so the child shares the folder lock.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Held for the whole test, because Game.ini in the program folder is removed, written by the
  // child and removed again.
  ProgramFolderLock lock(GetExeFolder());
  const fs::path ini = fs::path(GetExeFolder()) / "Game.ini";
  // Removed first, so its existence afterwards shows that the restart wrote it.
  fs::remove(ini);
  const fs::path marker = folder_.Path() / "marker.txt";
  // The child sets the marker variable for the new instance to inherit, plus a command line with a
  // quoted argument and an open log window. The restart must then exit with code 0, after deleting
  // all graphics and font handles and closing the log window.
  EXPECT_EXIT(
      {
        setenv(kMarkerVariable, marker.c_str(), 1);
        CommandLine = "--gtest_filter=SystemOperationRestart.NewInstanceMarker \"two words\" plain";
        DebugLogWindowOpen = 1;
        gRestartGraphics = &graphics_;
        std::atexit(ReportTheRestart);
        Operation(14, "");
      },
      ::testing::ExitedWithCode(0),
      "calls DeleteAllGraphs\\(\\);ResetAllFontHandles\\(\\); log window 0");
  EXPECT_TRUE(fs::exists(ini));
  fs::remove(ini);
  // Polls every 20 ms for at most 120 seconds. If the new instance never writes, ReadFile returns
  // empty text and the check fails instead of hanging.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ReadFile(marker),
            "--gtest_filter=SystemOperationRestart.NewInstanceMarker|two words|plain|");
}

}  // namespace
