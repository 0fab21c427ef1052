/*
 * Tests how Game.ini in the program folder is read and written. The fixture sets up archive-aware
 * file access with UTF-8 paths and deletes the file before and after each test. ReadAll gathers
 * one IniValues from two places: ReadGameIni fills five values by reference, and the rest come
 * from the globals it sets. StoreGlobals does the reverse, putting values into the globals that
 * WriteGameIni writes out. Scrambled fills every field with a value that no default has, so a
 * field the read fails to set stands out. The cases cover the exact default bytes, a round trip,
 * the line-parsing rules, links, failed writes and the single report per run.
 */
#include "game/shell/GameIni.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CharCode.h"
#include "FileAccess.h"
#include "FileHandle.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/ProgramFolder.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "tests/support/KeptShellGlobals.h"
#include "tests/support/ProgramFolderLock.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// All fourteen values of the file, as the program holds them.
struct IniValues {
  // start and frameSkip have no globals here: they go to WriteGameIni as its two arguments and
  // come back only through ReadGameIni's references.
  int start = 0;
  int softMode = 0;
  int windowMode = 1;
  int seAndBgm = 3;
  int frameSkip = 0;
  std::string proxy;
  std::string proxyPort;
  int screenShot = 1;
  int f12Reset = 1;
  int display = 0;
  int oldDirectX = 0;
  int clipboard = 1;
  int mainTextToClipboard = 0;
  int selectedTextToClipboard = 0;
  // The defaulted comparison checks all fourteen fields, so one EXPECT_EQ covers the whole file.
  bool operator==(const IniValues&) const = default;
};

// gtest calls this to print an IniValues in a failure message; quoting the strings makes an empty
// proxy show as ''.
void PrintTo(const IniValues& v, std::ostream* out) {
  *out << "{" << v.start << " " << v.softMode << " " << v.windowMode << " " << v.seAndBgm << " "
       << v.frameSkip << " '" << v.proxy << "' '" << v.proxyPort << "' " << v.screenShot << " "
       << v.f12Reset << " " << v.display << " " << v.oldDirectX << " " << v.clipboard << " "
       << v.mainTextToClipboard << " " << v.selectedTextToClipboard << "}";
}

// Puts the values that live in globals there.
void StoreGlobals(const IniValues& values) {
  // Leaves out start and frameSkip, which have no global to hold them.
  SoftModeFlag = values.softMode;
  RuntimeSettings.WindowModeFlag = values.windowMode;
  RuntimeSettings.SEandBGM = values.seAndBgm;
  Proxy = values.proxy;
  ProxyPort = values.proxyPort;
  RuntimeSettings.ScreenShotFlag = values.screenShot;
  RuntimeSettings.F12_Reset = values.f12Reset;
  Display_Number = values.display;
  Old_DirectX_Use = values.oldDirectX;
  RuntimeSettings.ClipBoard_Use = values.clipboard;
  MainText_to_ClipBoard = values.mainTextToClipboard;
  SelectedText_to_ClipBoard_F2 = values.selectedTextToClipboard;
}

IniValues ReadAll() {
  IniValues values;
  // A key that is absent comes back at its default even when the global held something else; the
  // "no file" case reads defaults over Scrambled globals.
  ReadGameIni(values.start, values.softMode, values.windowMode, values.seAndBgm,
              values.frameSkip);
  values.proxy = Proxy;
  values.proxyPort = ProxyPort;
  values.screenShot = RuntimeSettings.ScreenShotFlag;
  values.f12Reset = RuntimeSettings.F12_Reset;
  values.display = Display_Number;
  values.oldDirectX = Old_DirectX_Use;
  values.clipboard = RuntimeSettings.ClipBoard_Use;
  values.mainTextToClipboard = MainText_to_ClipBoard;
  values.selectedTextToClipboard = SelectedText_to_ClipBoard_F2;
  return values;
}

// Values unlike every default, so a read that leaves one alone shows.
IniValues Scrambled() {
  // Given in field order, so the first and fifth sevens are start and frameSkip.
  return {7, 7, 7, 7, 7, "old", "old", 7, 7, 7, 7, 7, 7, 7};
}

// "Game.ini" in the program folder, read through the archive-aware file set
// with UTF-8 paths as the start-up configures it.
class GameIniFile : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override {
    InitFileAccess();
    InstallFileAccessTableWide(nullptr);
    SetCharCode(CharCodeUtf8);
    // remove_all rather than remove, because one test leaves a directory at this path.
    fs::remove_all(path_);
  }
  void TearDown() override {
    fs::remove_all(path_);
    TermFileAccess();
    SetCharCode(savedCharCode_);
    // Resets the globals, the language and the hook, so the next test starts from defaults and no
    // lambda that holds a finished test's locals is called again.
    StoreGlobals(IniValues());
    MessageLanguage = 1;
    platform::SetMessageBoxHook(nullptr);
  }

  void Put(const std::string& bytes) const {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // any read.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ProgramFolderLock lock_{GetExeFolder()};
  fs::path path_ = fs::path(GetExeFolder()) / "Game.ini";

 private:
  // This is captured when the fixture is constructed, before SetUp switches to UTF-8, so TearDown
  // puts back the code that was in use before.
  CharEncoding savedCharCode_ = GetCurrentCharCode();
};

TEST_F(GameIniFile, DefaultsAreWrittenByteForByteInBothLanguages) {
  const std::string head = "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n";
  const std::string tail =
      "\r\nFrameSkip=0\r\nProxy=\r\nProxyPort=\r\nScreenShotFlag=1\r\nF12_Reset=1\r\n"
      "Display_Number=0\r\nOld_DirectX_Use=0\r\nClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\n"
      "SelectedText_to_ClipBoard_F2=0\r\n";
  // Only the SEandBGM line depends on the language: its trailing note is in Japanese for language
  // 0 and in English for language 1.
  const std::pair<int, std::string> languages[] = {
      {0, "SEandBGM=3  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり"},
      {1, "SEandBGM=3  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON"},
  };
  for (const auto& [language, soundLine] : languages) {
    MessageLanguage = language;
    ASSERT_TRUE(WriteGameIni(0, 0));
    EXPECT_EQ(Contents(), head + soundLine + tail) << "language " << language;
    EXPECT_EQ(ReadAll(), IniValues());
  }
}

TEST_F(GameIniFile, WrittenSettingsReadBack) {
  // WindowModeFlag -1 and single-digit values survive; start 1 and frameSkip 2 match the arguments
  // of WriteGameIni(1, 2).
  IniValues written = {1, 1, -1, 2, 2, "proxy.example", "8080", 0, 0, 9, 1, 0, 1, 1};
  StoreGlobals(written);
  ASSERT_TRUE(WriteGameIni(1, 2));
  StoreGlobals(Scrambled());
  EXPECT_EQ(ReadAll(), written);

  // A second digit does not survive: values are read one character wide.
  written.display = 12;
  StoreGlobals(written);
  ASSERT_TRUE(WriteGameIni(1, 2));
  written.display = 1;
  EXPECT_EQ(ReadAll(), written);
}

TEST_F(GameIniFile, ReadingFollowsTheLineRules) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    std::function<void(IniValues&)> expect;
  };
  // Leaves every field at its default, which is also the result when nothing is read.
  auto same = [](IniValues&) {};
  // Worked results: a tab is not removed, so the value character is a tab and reads as 0;
  // WindowModeFlag keeps two characters (123 gives 12); Start reads every digit and clamps at
  // INT_MAX; a value is taken to end one byte before the line end, so "host\n" gives "hos"; the
  // first of two equal keys wins; 13 bytes plus 4986 puts the second SEandBGM at byte 4999, out of
  // reach, while the last case ends at byte 4998.
  const Case cases[] = {
      {"no file", std::nullopt, same},
      {"empty file", "", same},
      {"spaces removed", "SEandBGM = 2\r\nF12_Reset =  0\r\n",
       [](IniValues& v) { v.seAndBgm = 2, v.f12Reset = 0; }},
      {"tab after =", "SEandBGM=\t2\r\n", [](IniValues& v) { v.seAndBgm = 0; }},
      {"one character", "Display_Number=12\r\nFrameSkip=2x\r\n",
       [](IniValues& v) { v.display = 1, v.frameSkip = 2; }},
      {"window mode -1", "WindowModeFlag=-1\r\n", [](IniValues& v) { v.windowMode = -1; }},
      {"window mode 123", "WindowModeFlag=123\r\n", [](IniValues& v) { v.windowMode = 12; }},
      {"start reads on", "Start=-15\r\n", [](IniValues& v) { v.start = -15; }},
      {"start overflows", "Start=99999999999999\r\n", [](IniValues& v) { v.start = INT_MAX; }},
      {"proxy CR LF", "Proxy=host\r\nProxyPort=80\r\n",
       [](IniValues& v) { v.proxy = "host", v.proxyPort = "80"; }},
      {"proxy LF only", "Proxy=host\nProxyPort=8080",
       [](IniValues& v) { v.proxy = "hos", v.proxyPort = "808"; }},
      {"proxy empty", "Proxy=\nProxyPort=", same},
      {"key twice", "FrameSkip=1\r\nFrameSkip=2\r\n", [](IniValues& v) { v.frameSkip = 1; }},
      {"no section line", "[OTHER]\r\nSoftModeFlag=1\r\n", [](IniValues& v) { v.softMode = 1; }},
      {"value missing at the end", "Old_DirectX_Use=1\r\nScreenShotFlag=",
       [](IniValues& v) { v.oldDirectX = 1, v.screenShot = 0; }},
      {"zero byte ends the text", std::string("ClipBoard_Use=0\r\n\0SoftModeFlag=1", 32),
       [](IniValues& v) { v.clipboard = 0; }},
      {"past 4,999 bytes", "FrameSkip=2\r\n" + std::string(4986, 'x') + "SEandBGM=1\r\n",
       [](IniValues& v) { v.frameSkip = 2; }},
      {"within 4,999 bytes", std::string(4986, 'x') + "SEandBGM=1\r\n",
       [](IniValues& v) { v.seAndBgm = 1; }},
  };
  // Each case starts with no file and scrambled globals, so nothing carries over from the previous
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_);
    // The length 32 given for the zero-byte case keeps the text after the \0, which a char-pointer
    // constructor would cut off.
    if (c.file) Put(*c.file);
    StoreGlobals(Scrambled());
    IniValues expected;
    c.expect(expected);
    EXPECT_EQ(ReadAll(), expected);
  }
}

// A game can ship "Game.ini" as a link to a file of the player's: it is a
// missing file, never read, and the write replaces the link.
TEST_F(GameIniFile, ALinkOutOfTheProgramFolderIsAMissingFile) {
  ScratchFolder outside{"game_ini_outside"};
  const std::string text = "SoftModeFlag=1\r\nSEandBGM=1\r\nProxy=host\r\n";
  const fs::path kept = outside.Write("kept.ini", std::vector<uint8_t>(text.begin(), text.end()));
  fs::create_symlink(kept, path_);
  StoreGlobals(Scrambled());
  // Read through the link, the settings are all defaults, although the target sets three of them.
  EXPECT_EQ(ReadAll(), IniValues());
  ASSERT_TRUE(WriteGameIni(0, 0));
  std::ifstream in(kept, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  // The write replaced the link with a regular file and left the target's text unchanged.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path_)));
}

// A game can ship a link named as the writer names its temporaries: the
// write never reaches the file it leads to.
TEST_F(GameIniFile, ALinkAtTheTemporaryNameIsNotWrittenThrough) {
  ScratchFolder outside{"game_ini_outside"};
  const fs::path kept = outside.Write("kept.ini", {'o', 'l', 'd'});
  // Puts a link at one possible temporary name, built from the file name, a 16-hex-digit part and
  // ".tmp".
  const fs::path temporary = path_.string() + ".0123456789abcdef.tmp";
  fs::create_symlink(kept, temporary);
  ASSERT_TRUE(WriteGameIni(0, 0));
  const std::string written = Contents();
  std::error_code ignored;
  // The writer may already have removed or replaced this name, so a failed removal is ignored.
  fs::remove(temporary, ignored);

  std::ifstream in(kept, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path_)));
  // rfind at position 0 checks that the file starts with the default header.
  EXPECT_EQ(written.rfind("[DEFAULT]\r\r\nStart=0\r\n", 0), 0u) << written;
}

// A run writes the file three times (twice while it starts, once at its
// end): a folder that cannot be written is one fault, told once a run.
TEST_F(GameIniFile, AFileThatCannotBeWrittenIsReportedOnceARun) {
  std::vector<platform::MessageBoxRecord> shown;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRecord& record) {
    shown.push_back(record);
    // Answers every box as if OK were pressed, so no box waits for input.
    return platform::IDOK;
  });
  // A directory at the file's path makes every write fail.
  fs::create_directory(path_);
  MessageLanguage = 0;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    shown.clear();
    // Each pass is a read followed by three writes; the second pass expects the box again after
    // its read.
    ReadAll();
    EXPECT_FALSE(WriteGameIni(1, 0));
    EXPECT_FALSE(WriteGameIni(0, 0));
    EXPECT_FALSE(WriteGameIni(0, 2));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "書き込みエラー");
    EXPECT_EQ(shown[0].text, "Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
    EXPECT_EQ(shown[0].type, platform::MB_OK);
  }
}

// A write that fails part of the way (the file size limit cuts it), or a file
// the player made read-only (the platform will not replace it), is reported
// and leaves the old file whole, with nothing beside it.
TEST_F(GameIniFile, AWriteThatFailsLeavesTheOldFileAndIsReported) {
  std::vector<platform::MessageBoxRecord> shown;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRecord& record) {
    shown.push_back(record);
    return platform::IDOK;
  });
  const std::string old = "[DEFAULT]\r\nSoftModeFlag=1\r\n";
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "cut by the size limit");
    shown.clear();
    fs::remove(path_);
    Put(old);
    ReadAll();
    // In the read-only pass this stays equal to the saved limit, so setrlimit changes nothing.
    rlimit cut = saved;
    if (readOnly) {
      fs::permissions(path_, fs::perms::owner_write, fs::perm_options::remove);
    } else {
      // 64 bytes is less than the default file, which already passes 64 bytes within its first
      // lines, so the write is cut part of the way through.
      cut.rlim_cur = 64;
    }
    // Ignoring SIGXFSZ turns the over-limit write into a failed call instead of a signal that
    // would end the test process.
    const sighandler_t savedSignal = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    const bool written = WriteGameIni(0, 0);
    // The limit and the handler are restored before any assertion, so a failure cannot leave the
    // rest of the tests limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedSignal);
    EXPECT_FALSE(written);
    EXPECT_EQ(Contents(), old);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, LookupMessage(u"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"));
    // No temporary named "Game.ini." plus a suffix is left in the folder.
    for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
      EXPECT_EQ(entry.path().filename().string().find("Game.ini."), std::string::npos) << entry.path();
    }
  }
}

TEST(ProgramFolder, BothFormsNameTheProgramsFolder) {
  std::string folder = GetExeFolder();
  // The UTF-8 and UTF-16 forms must name the same folder.
  EXPECT_EQ(platform::Utf8ToUtf16(folder), GetExeFolderWide());
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder.find('\\'), std::string::npos);
  // The folder is the one holding this test's own binary, game_shell_tests.
  EXPECT_TRUE(fs::is_regular_file(folder + "game_shell_tests"));
}

}  // namespace
