// The debug log window's calls as the recording port sees them, its text
// handling and saving, the F2 copy and the graphics reload.
#include "Window/WindowSettings.h"
#include "game/shell/DebugLogWindow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "game/messages/MessageCatalog.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/TextWindowState.h"
#include "game/shell/DebugTools.h"
#include "game/shell/GameRecords.h"
#include "game/shell/GraphicsRestore.h"
#include "game/shell/InputState.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "platform/user/Clipboard.h"
#include "platform/user/Dialog.h"
#include "platform/user/Messages.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/KeptShellGlobals.h"
#include "tests/support/ShownReports.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/StartedProcesses.h"

namespace {

namespace fs = std::filesystem;

class DebugLogWindowTest : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override {
    ClearRecordedCalls();
    ShowReportsInPlay();
    DebugLogText.clear();
    DebugLogRefreshPending = false;
    // The monitor's 1920-pixel width sets how far right the log window may open in the placement
    // test.
    MonitorRect = {0, 0, 1920, 1080};
    RuntimeSettings.CharsetIndex = 1;
    MessageLanguage = 0;
  }
  void TearDown() override {
    // Closing here means each test starts with the window shut, whatever the previous test left
    // open.
    CloseDebugLogWindow();
    DebugLogText.clear();
    MessageLanguage = 1;
  }
  RecordingGraphics graphics_;
};

TEST_F(DebugLogWindowTest, OpensBesideTheGameWindowAndStopsShortOfTheMonitorEdge) {
  struct Case {
    platform::RECT game;
    int expectedX;
  };
  // With the game at 100..740, the log opens at 742, two pixels past the game's right edge. With
  // the game at 1300..1940 it would pass the 1920 monitor, so it stops at 1720.
  for (const Case& c : {Case{{100, 50, 740, 530}, 742}, Case{{1300, 20, 1940, 500}, 1720}}) {
    graphics_.windowRect = c.game;
    graphics_.ClearLines();
    // Opening empties any earlier text and marks a refresh pending, as checked below.
    DebugLogText = "old";
    OpenDebugLogWindow();
    EXPECT_EQ(graphics_.lines,
              (std::vector<std::string>{
                  "GetMainWindowHwnd() -> window", "CreateDialogParamA(103,window) -> dialog",
                  "SetDialogWindowForPump(dialog)",
                  "GetWindowRect(window) -> " + std::to_string(c.game.left) + "," +
                      std::to_string(c.game.top) + "," + std::to_string(c.game.right) + "," +
                      std::to_string(c.game.bottom),
                  "SetWindowPos(dialog,null," + std::to_string(c.expectedX) + "," +
                      std::to_string(c.game.top) + ",0,0,5)",
                  "ShowWindow(dialog,5)", "SetFocus(window)"}));
    EXPECT_EQ(DebugLogText, "");
    EXPECT_TRUE(DebugLogRefreshPending);
    EXPECT_EQ(DebugLogWindowOpen, 1);
    // Each case opens afresh, so the window must be shut before the next case.
    CloseDebugLogWindow();
  }
}

TEST_F(DebugLogWindowTest, ShowsTheLastTwoThousandBytesAtTheEndWithTheFormerColumn) {
  OpenDebugLogWindow();
  std::string text;
  // Each pass adds three digits, "ab" and a backslash, which is six bytes, so 500 passes give the
  // asserted 3000.
  for (int i = 0; i < 500; ++i) text += std::to_string(1000 + i).substr(1) + "ab\\";
  ASSERT_EQ(text.size(), 3000u);
  DebugLogText = text + std::string(2000, 'z');
  // The last 2000 of the 5000 bytes start at byte 3000, where the three-byte escape sits. The
  // window therefore gets one backslash followed by 1997 z's.
  DebugLogText[3000] = '\x01';
  DebugLogText[3001] = '\x02';
  DebugLogText[3002] = '\x01';  // an escaped backslash
  graphics_.scrollPositions = {45, 0};
  graphics_.ClearLines();
  AppendDebugLog();
  EXPECT_EQ(graphics_.lines,
            (std::vector<std::string>{
                "GetDlgItem(dialog,1001) -> item1001", "GetScrollPos(item1001,0) -> 45",
                "SendMessageA(item1001,11,0,0)",
                "SendMessageA(item1001,12,0,\\" + std::string(1997, 'z') + ")",
                "SendMessageA(item1001,182,7,65535)", "SendMessageA(item1001,11,1,0)"}));
  EXPECT_FALSE(DebugLogRefreshPending);
}

TEST_F(DebugLogWindowTest, TheCutMovesToTheNextCharacterOfTheCodePage) {
  // Code page 932: a two-byte character straddling the cut is left out whole.
  std::string text = "\x82\xa0" + std::string(1999, 'a');
  // A cut at byte 1 falls inside the two-byte character, so it moves to byte 2. A cut already at a
  // character start, as at byte 2 on the next line, stays where it is.
  EXPECT_EQ(CharacterStartFrom(text, 1, 932), 2u);
  EXPECT_EQ(CharacterStartFrom("\x82\xa0\x82\xa0", 2, 932), 2u);
  EXPECT_EQ(CharacterStartFrom("a\x82\xa0", 2, 932), 3u);
  // Four such bytes pair up as 0-1 and 2-3, so byte 3 lies inside the second character and the cut
  // moves to 4.
  EXPECT_EQ(CharacterStartFrom("\x82\x82\x82\x82", 3, 932), 4u);
  // In UTF-8 the three-byte sequence moves the cut to 3. In the single-byte page 1252 every byte
  // starts a character, so 1 stays.
  EXPECT_EQ(CharacterStartFrom("\xe3\x81\x82x", 1, 65001), 3u);
  EXPECT_EQ(CharacterStartFrom("\xe9x", 1, 1252), 1u);

  OpenDebugLogWindow();
  // Keeping the last 2000 of these 2001 bytes would begin at byte 1, inside the character, so the
  // window shows only the 1999 a's.
  DebugLogText = "\x82\xa0" + std::string(1999, 'a');  // 2001 bytes
  graphics_.ClearLines();
  AppendDebugLog();
  // Index 3 is the text-setting message, after the item lookup, the scroll read and the first
  // message.
  EXPECT_EQ(graphics_.lines[3], "SendMessageA(item1001,12,0," + std::string(1999, 'a') + ")");
}

TEST_F(DebugLogWindowTest, ARefreshWhileClosedOrWithoutADialogOnlyClearsTheFlag) {
  DebugLogRefreshPending = true;
  // Nothing was opened, so the refresh only drops the flag and records no call.
  AppendDebugLog();
  EXPECT_FALSE(DebugLogRefreshPending);
  EXPECT_TRUE(graphics_.lines.empty());

  // With no dialog created, the window still counts as open. The pump is handed null, and later
  // refreshes make no dialog calls.
  graphics_.dialogWindow = nullptr;
  OpenDebugLogWindow();
  EXPECT_EQ(graphics_.lines.back(), "SetDialogWindowForPump(null)");
  EXPECT_EQ(DebugLogWindowOpen, 1);
  graphics_.ClearLines();
  AppendDebugLog();
  EXPECT_TRUE(graphics_.lines.empty());
  EXPECT_FALSE(DebugLogRefreshPending);
}

TEST_F(DebugLogWindowTest, CloseMessageClosesAndASecondCloseDoesNothing) {
  OpenDebugLogWindow();
  graphics_.ClearLines();
  // The close message returns 0. It unregisters the dialog from the pump before destroying it, and
  // it clears the open flag.
  EXPECT_EQ(DebugLogDialogProc(graphics_.dialogWindow, platform::WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(DebugLogWindowOpen, 0);
  EXPECT_EQ(graphics_.lines,
            (std::vector<std::string>{"SetDialogWindowForPump(null)", "DestroyWindow(dialog)"}));
  graphics_.ClearLines();
  // A second close finds the window already shut and makes no call.
  CloseDebugLogWindow();
  EXPECT_TRUE(graphics_.lines.empty());
}

TEST(DebugLogSaving, CarriageReturnRunsBeforeLineFeedsGo) {
  // Carriage returns that run into a line feed are dropped, however many there are. A lone CR,
  // inside the text or at its end, stays.
  EXPECT_EQ(DropCarriageReturnsBeforeLineFeeds("a\r\r\nb\r\nc\rd\r"), "a\nb\nc\rd\r");
  EXPECT_EQ(DropCarriageReturnsBeforeLineFeeds(""), "");
}

class DebugLogSaveTest : public DebugLogWindowTest {
 protected:
  void SetUp() override {
    DebugLogWindowTest::SetUp();
    previous_ = fs::current_path();
    // Saving writes DebugLog.txt in the current folder, so each test runs inside its own scratch
    // folder.
    fs::current_path(folder_.Path());
    // The save notice raises the run-while-inactive flag to 1 and then sets it back to this
    // setting, which is 0 here.
    RunWhileInactiveSetting = 0;
  }
  void TearDown() override {
    fs::current_path(previous_);
    DebugLogWindowTest::TearDown();
  }
  ScratchFolder folder_{"debug_log_save"};
  fs::path previous_;
};

TEST_F(DebugLogSaveTest, TheSaveButtonWritesSingleLineEndsAndShowsTheNotice) {
  OpenDebugLogWindow();
  // The bytes "\x01\x02\x01" are the escaped backslash. In the saved file the CR run collapses,
  // each line ends in one CRLF, and the escape is written as a plain backslash.
  DebugLogText = std::string("a\r\r\nb\x01\x02\x01") + "c\r\n";
  graphics_.ClearLines();
  // Command 1005 saves the log, and the dialog procedure returns 0 for it.
  EXPECT_EQ(DebugLogDialogProc(graphics_.dialogWindow, platform::WM_COMMAND, 1005, 0), 0);

  std::ifstream file("DebugLog.txt", std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  EXPECT_EQ(bytes.str(), "a\r\nb\\c\r\n");
  // The save's notice is logged as exactly one ShowErrorWindow call, with 1, the message and two
  // empty strings as its arguments.
  const auto notices = LoggedCallsNamed("ShowErrorWindow");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].arguments,
            (std::vector<std::string>{"1", "デバッグウィンドウの内容をDebugLog.txtにセーブしました",
                                      "", ""}));
  // The notice also reaches the open log window; around it the focus goes back.
  std::vector<std::string> focus;
  // Only the flag and focus calls are kept, in their order. The flag goes up and back, then focus
  // moves to the dialog and returns to the game window.
  for (const std::string& line : graphics_.lines) {
    if (line.starts_with("SetRunWhileInactiveFlag") || line.starts_with("SetFocus")) {
      focus.push_back(line);
    }
  }
  EXPECT_EQ(focus, (std::vector<std::string>{"SetRunWhileInactiveFlag(1)", "SetRunWhileInactiveFlag(0)",
                                             "SetFocus(dialog)", "SetFocus(window)"}));
  // Other commands and messages do nothing.
  graphics_.ClearLines();
  // 1001 is not the save command, so no call is recorded.
  EXPECT_EQ(DebugLogDialogProc(graphics_.dialogWindow, platform::WM_COMMAND, 1001, 0), 0);
  EXPECT_TRUE(graphics_.lines.empty());
}

// A game can ship a link at the name: the save replaces one that leads out
// of the folder and never writes through it.
TEST_F(DebugLogSaveTest, ALinkOutOfTheFolderIsReplacedNotWrittenThrough) {
  ScratchFolder outside{"debug_log_outside"};
  const fs::path kept = outside.Write("kept.txt", {'o', 'l', 'd'});
  // The link at the log's name points at a file in another scratch folder.
  fs::create_symlink(kept, "DebugLog.txt");
  OpenDebugLogWindow();
  DebugLogText = "a\r\n";
  EXPECT_EQ(DebugLogDialogProc(graphics_.dialogWindow, platform::WM_COMMAND, 1005, 0), 0);
  std::ifstream old(kept, std::ios::binary);
  // The linked file keeps its old bytes, while the name now holds a plain file with the saved
  // text.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status("DebugLog.txt")));
  std::ifstream saved("DebugLog.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "a\r\n");
}

// Names that differ only in case are one name to the game: a link at each
// leads nowhere the save writes, and the player's file stays byte for byte.
TEST_F(DebugLogSaveTest, CaseTwinLinksAtTheNameLeaveThePlayersFileAsItWas) {
  ScratchFolder outside{"debug_log_twins_outside"};
  const fs::path kept = outside.Write("kept.txt", {'o', 'l', 'd'});
  // On a case-sensitive file system, the two spellings are separate links to the same outside
  // file.
  fs::create_symlink(kept, "DEBUGLOG.TXT");
  fs::create_symlink(kept, "debuglog.txt");
  OpenDebugLogWindow();
  DebugLogText = "a\r\n";
  EXPECT_EQ(DebugLogDialogProc(graphics_.dialogWindow, platform::WM_COMMAND, 1005, 0), 0);
  std::ifstream old(kept, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
  // The outside folder still holds only kept.txt, so nothing new was made through either link.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()), 1);
  // One of the names is now the saved log, a file of its own.
  int saved = 0;
  // Exactly one of the three spellings, whichever one the save used, must be a plain file holding
  // the log.
  for (const char* name : {"DEBUGLOG.TXT", "debuglog.txt", "DebugLog.txt"}) {
    if (!fs::is_regular_file(fs::symlink_status(name))) continue;
    std::ifstream file(name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "a\r\n") << name;
    ++saved;
  }
  EXPECT_EQ(saved, 1);
}

// A game ships an executable "DebugLog.txt" and makes the log's text a
// script (its first line padded past what the kernel reads of it, so the
// CR of the line end is cut off): saving writes a new file with the mode of
// a new file, and opening the log never runs it.
TEST_F(DebugLogSaveTest, AShippedExecutableLogIsReplacedAndNeverRun) {
  // The shipped file starts with an interpreter line and is made executable with mode 0755.
  std::ofstream("DebugLog.txt") << "#!/bin/sh\n";
  fs::permissions("DebugLog.txt", fs::perms(0755));
  const fs::path marker = folder_.Path() / "ran";
  OpenDebugLogWindow();
  // The marker path is where the script's echo would write if the saved file were ever run.
  DebugLogText = "#!/bin/sh" + std::string(300, ' ') + "\r\necho ran > '" + marker.string() + "' #\r\n";
  WaitForStartedProcesses(
      [&] { EXPECT_EQ(DebugLogDialogProc(graphics_.dialogWindow, platform::WM_COMMAND, 1005, 0), 0); });
  EXPECT_FALSE(fs::exists(marker));
  // The umask can only be read by setting it, so it is set to 0 and put straight back.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info{};
  ASSERT_EQ(stat("DebugLog.txt", &info), 0);
  // A new file gets 0666 less the umask, for example 0644 under umask 022, so the shipped file's
  // execute bits must be gone.
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

class CopySelectedTextTest : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override {
    // The clipboard runs headless and is seeded with "before", so each test can tell when no copy
    // took place.
    platform::SetClipboardHeadless(true);
    CopyTextToClipboard("before");
    // Both switches start on. The tests below turn each one off in turn to show that the copy
    // needs both.
    SelectedText_to_ClipBoard_F2 = 1;
    RuntimeSettings.ClipBoard_Use = 1;
    // With -1 no choice is selected, so the string pictures are searched instead.
    CurrentChoice() = -1;
    ClearPictureList(gPictures, false);
  }
  void TearDown() override {
    ClearPictureList(gPictures, false);
    CurrentChoice() = -1;
    for (std::string& text : ChoiceTexts()) text.clear();
    platform::SetClipboardHeadless(false);
  }
  static void AddStringPicture(int32_t number, const std::string& text, int32_t opacity,
                               int32_t mouseOver) {
    PictureSlot slot;
    slot.number = number;
    slot.stringPicture = 1;
    slot.textObject.sourceText = text;
    // The opacity is kept as the last blend parameter. A value of 0 leaves the picture out of the
    // copy.
    slot.lastBlendParameter = opacity;
    // Where its last draw placed it: about the mouse, or off the screen.
    if (mouseOver != 0) {
      const double x = gInputState.mouseX;
      const double y = gInputState.mouseY;
      // A 20 by 20 area centred on the mouse puts the picture under the cursor.
      slot.anchorReference = {x - 10, x + 10, y - 10, y + 10};
    }
    gPictures.slots.push_back(slot);
  }
};

TEST_F(CopySelectedTextTest, TheSelectedChoiceWins) {
  // The literal is split before "1" because a hex escape takes every hex digit after it, so
  // "\x031" would be one character. The control bytes and that 1 are left out of the copy, leaving
  // two spaces.
  ChoiceTexts()[2] = "third \x01\x03\x03" "1 choice";
  CurrentChoice() = 2;
  // A picture under the cursor is also present, yet the selected choice is what gets copied.
  AddStringPicture(5, "picture", 255, 1);
  CopySelectedTextToClipboard();
  EXPECT_EQ(PasteTextFromClipboard(), u"third  choice");
}

TEST_F(CopySelectedTextTest, TheTopmostVisibleStringPictureUnderTheCursorIsCopied) {
  // Picture 2 has opacity 0 and picture 3 is away from the cursor, so the copy skips both even
  // though they are numbered above 1.
  AddStringPicture(1, "low", 255, 1);
  AddStringPicture(2, "faded", 0, 1);
  AddStringPicture(3, "elsewhere", 255, 0);
  CopySelectedTextToClipboard();
  EXPECT_EQ(PasteTextFromClipboard(), u"low");
}

TEST_F(CopySelectedTextTest, NothingWithoutBothSwitchesOrAText) {
  ChoiceTexts()[0] = "chosen";
  CurrentChoice() = 0;
  // Either switch off on its own blocks the copy and leaves the seeded text.
  for (auto [f2, clipboard] : {std::pair{0, 1}, std::pair{1, 0}}) {
    SelectedText_to_ClipBoard_F2 = f2;
    RuntimeSettings.ClipBoard_Use = clipboard;
    CopySelectedTextToClipboard();
    EXPECT_EQ(PasteTextFromClipboard(), u"before");
  }
  SelectedText_to_ClipBoard_F2 = 1;
  RuntimeSettings.ClipBoard_Use = 1;
  // An empty choice text copies nothing, and neither does a string picture away from the cursor.
  ChoiceTexts()[0] = "";
  CopySelectedTextToClipboard();
  EXPECT_EQ(PasteTextFromClipboard(), u"before");
  CurrentChoice() = -1;
  AddStringPicture(1, "hidden", 255, 0);
  CopySelectedTextToClipboard();
  EXPECT_EQ(PasteTextFromClipboard(), u"before");
}

TEST(GraphicsRestoreTest, BothRebuildsRunTheSameStepsFromTheProgramFolder) {
  ScratchFolder folder("graphics_restore");
  const fs::path previous = fs::current_path();
  const std::string savedGameFolder = GameFolder;
  // Each rebuild changes the current folder to this one, which the loop checks.
  GameFolder = folder.Path().string() + "/";
  std::vector<std::vector<std::string>> logs;
  for (void (*rebuild)() : {&RestoreAllGraphics, &ReloadAllGraphics}) {
    RecordingGraphics graphics;
    RendererRefreshRequest = 0;
    gSystemState.captureGraph = 0;
    gSystemState.frozenScreen = 0;
    // The current folder is put back before each rebuild, so the change into the game folder is
    // seen afresh each time.
    fs::current_path(previous);
    rebuild();
    EXPECT_EQ(fs::current_path(), folder.Path());
    EXPECT_EQ(RendererRefreshRequest, 1);
    // Both rebuilds must record the same, non-empty run of graphics calls.
    logs.push_back(graphics.lines);
  }
  fs::current_path(previous);
  GameFolder = savedGameFolder;
  RendererRefreshRequest = 0;
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_FALSE(logs[0].empty());
}

TEST(GraphicsRestoreTest, TheFlagDecidesBetweenReadingIntoTheHandlesAndMakingThemAnew) {
  ImageDataFolder data;
  data.WritePng("a.png", 8, 8);
  RecordingGraphics graphics;
  gSystemState.captureGraph = 0;
  gSystemState.frozenScreen = 0;
  // Graph 1 is loaded from the image folder, so both rebuilds have a handle to act on.
  ASSERT_TRUE(LoadGraphic(1, 1, 0, "a.png"));
  const fs::path previous = fs::current_path();
  const std::string savedGameFolder = GameFolder;
  GameFolder = data.Path();
  auto count = [&](const std::string& prefix) {
    // A line counts only when it starts with the prefix, because rfind from position 0 can match
    // only there.
    return std::count_if(graphics.lines.begin(), graphics.lines.end(),
                         [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  };
  graphics.ClearLines();
  RestoreAllGraphics();
  // Restoring reads the image back into the existing handle and deletes nothing. Reloading deletes
  // graph1 and makes it anew, without that read.
  EXPECT_EQ(count("ReloadGraphFromMemImage("), 1);
  EXPECT_EQ(count("DeleteGraphHandle(graph1)"), 0);
  graphics.ClearLines();
  ReloadAllGraphics();
  EXPECT_EQ(count("ReloadGraphFromMemImage("), 0);
  EXPECT_EQ(count("DeleteGraphHandle(graph1)"), 1);
  fs::current_path(previous);
  GameFolder = savedGameFolder;
  RendererRefreshRequest = 0;
}

}  // namespace
