/*
 * Tests the string operation command (code 122) in three settings: on a lone interpreter, through
 * a harness that steps frames for keyboard entry, and on files in a scratch game folder made the
 * current folder. Run assembles the arguments as code, target, flags, source and any extra ints,
 * then calls ExecStringOperationCommand; Text reads a string variable back. In the flags, the low
 * bits choose the source: 0 is the literal string, 1 is a string variable, 2 is a variable named
 * by a number variable, and 3 is the keyboard. StringFileTest switches the current folder,
 * GameFolder and character code, and restores them in TearDown. StringFileLinkTest adds links from
 * the game folder into a second scratch folder, to show that reads, writes, listings and queries
 * refuse anything outside the game folder. An fsync defined here records which paths get synced.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CharCode.h"
#include "FileAccess.h"
#include "FileHandle.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/ReplacingWrite.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/interpreter/InterpreterTestSupport.h"
#include "tests/support/InterpreterHarness.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

// The paths of what the program put on the disk while a test watched.
bool gWatchSyncs = false;
// While gWatchSyncs is set, each fsync appends the path its descriptor refers to; a test clears
// the list before it watches.
std::vector<std::string> gSyncedPaths;

// Having C linkage, this definition takes the place of the C library's fsync for the test binary.
// It still forwards every call, so files reach the disk as before.
extern "C" int fsync(int descriptor) {
  // The next fsync is looked up once and kept in the static for all later calls.
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  if (gWatchSyncs) {
    std::error_code error;
    // The /proc/self/fd entry is a link to the open file or folder. If it cannot be read, an empty
    // path is recorded and the sync still goes ahead.
    gSyncedPaths.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error));
  }
  return real(descriptor);
}

namespace {

// Removes a folder below the current one whose tree holds paths longer than
// the system takes whole: each name is taken from its folder's descriptor.
void RemoveTreeAt(int parent, const char* name) {
  // O_NOFOLLOW makes a link fail to open as a folder, so links, like files, are unlinked rather
  // than entered.
  const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    unlinkat(parent, name, 0);
    return;
  }
  // fdopendir takes over the descriptor, and closedir later closes it.
  if (DIR* entries = fdopendir(folder)) {
    // Names are gathered first and removed afterwards, so nothing is deleted while readdir is
    // still walking the folder.
    std::vector<std::string> names;
    while (dirent* entry = readdir(entries)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    // Each child is opened relative to this folder's descriptor, so no path handed to the system
    // is longer than one name.
    for (const std::string& inner : names) RemoveTreeAt(dirfd(entries), inner.c_str());
    closedir(entries);
  }
  // This runs once the folder is empty, and removes the folder itself.
  unlinkat(parent, name, AT_REMOVEDIR);
}

// The start is relative to the current folder, which StringFileTest sets to the game folder.
void RemoveTreeBelow(const std::string& name) { RemoveTreeAt(AT_FDCWD, name.c_str()); }

// String variables are numbered from 3000000 and normal variables from 2000000, so these mean
// string variables 1 and 2 and normal variable 1.
constexpr int32_t kTargetText = 3000001;   // string variable 1
constexpr int32_t kSourceText = 3000002;   // string variable 2
constexpr int32_t kNumber = 2000001;       // normal variable 1
// These are source values for the low bits of the flags. With the keyboard, the source operand
// becomes the length limit.
constexpr int32_t kFromVariable = 1;
constexpr int32_t kKeyboard = 3;
// The cases below cut this text as a single unit.
const std::string kEscaped = "\x01\x02\x01";

class StringCommandTest : public InterpreterTestBase {
 protected:
  void SetUp() override {
    InterpreterTestBase::SetUp();
    // The encoding and the variable store are reset before each test so that earlier values do not
    // carry over.
    gBasicInfo.dataEncoding = 1;
    gVariables.ResetVariableStore();
    ResetEventInterpreter(interpreter_);
    interpreter_.mapId = kTestMap;
    gSystemState.interpreterValue = 0;
    // Test play is turned off so that refusals show no message unless a test turns it on. The
    // saved value is restored in TearDown.
    savedTestPlay_ = TestPlayFlag;
    TestPlayFlag = 0;
  }
  void TearDown() override {
    TestPlayFlag = savedTestPlay_;
    gSystemState.interpreterValue = 0;
    InterpreterTestBase::TearDown();
  }

  bool Run(int32_t target, int32_t flags, int32_t source, std::vector<std::string> strings = {},
           std::vector<int32_t> more = {}) {
    // The first argument is the command code. Any ints in `more` follow the source, in order.
    command_.arguments = {122, target, flags, source};
    command_.arguments.insert(command_.arguments.end(), more.begin(), more.end());
    command_.strings = std::move(strings);
    // The interpreter points at the member command_, so command_ has to outlive the call.
    interpreter_.currentCommand = &command_;
    return interpreter_.ExecStringOperationCommand();
  }
  static std::string Text(int32_t id) {
    std::string text;
    // GetStringVariable fills the local string and returns it, and Text returns that result.
    return gVariables.GetStringVariable(text, id, 0, nullptr);
  }

  EventInterpreter interpreter_;
  EventCommand command_;
  int savedTestPlay_ = 0;
};

TEST_F(StringCommandTest, OperationsOnTexts) {
  struct Case {
    const char* name;
    int32_t flags;
    std::string target, source, literal, replacement, expectedTarget, expectedSource;
  };
  const std::string a = "\xE3\x81\x82", i = "\xE3\x81\x84";  // two Japanese characters
  const std::vector<Case> cases = {
      {"assign", 0, "old", "", "ab", "", "ab", ""},
      {"append", 0x100, "x", "", "y", "", "xy", ""},
      {"append alias", 0xF00, "x", "", "y", "", "xy", ""},
      {"assign alias", 0xC00, "x", "", "y", "", "y", ""},
      {"copy first line", 0x200 | kFromVariable, "", "l1\r\nl2", "", "", "l1", "l1\r\nl2"},
      {"cut first line", 0x300 | kFromVariable, "", "l1\r\nl2\r\nl3", "", "", "l1", "l2\nl3"},
      {"cut the only line", 0x300 | kFromVariable, "", "abc", "", "", "abc", ""},
      {"cut first character", 0x400 | kFromVariable, "", a + i, "", "", a, i},
      {"cut first of empty", 0x400 | kFromVariable, "z", "", "", "", "", ""},
      {"cut first sequence", 0x400 | kFromVariable, "", kEscaped + "b", "", "", kEscaped, "b"},
      {"cut last character", 0x40100 | kFromVariable, "", a + i, "", "", i, a},
      {"cut last of a broken sequence", 0x40100 | kFromVariable, "", "a\x01\xFF", "", "",
       "\x01\xFF", "a"},
      {"strip codes", 0x40000, "old", "", "a\\\\b", "", "a\\b", ""},
      {"remove", 0x800, "banana", "", "an", "", "ba", ""},
      {"remove nothing", 0x800, "banana", "", "", "", "banana", ""},
      {"replace searching on", 0x900, "aaa", "", "a", "aa", "aaaaaa", ""},
      {"replace escapes backslashes", 0x900, "a\\b", "", "b", "c", "a" + kEscaped + "c", ""},
      {"before", 0xA00, "key=value", "", "=", "", "key", ""},
      {"after", 0xB00, "key=value", "", "=", "", "value", ""},
      {"after absent", 0xB00, "key", "", "=", "", "<<NotFound>>", ""},
      {"before empty", 0xA00, "key", "", "", "", "<<NotFound>>", ""},
  };
  // Both variables are written before every case, so no case sees what an earlier one left. As
  // examples: "replace searching on" turns "aaa" into six a's, with each a replaced once and the
  // inserted text not searched again; "cut first line" leaves the rest with LF endings.
  for (const Case& c : cases) {
    interpreter_.WriteStringArg(kTargetText, c.target);
    interpreter_.WriteStringArg(kSourceText, c.source);
    EXPECT_TRUE(Run(kTargetText, c.flags, kSourceText, {c.literal, c.replacement}));
    EXPECT_EQ(Text(kTargetText), c.expectedTarget) << c.name;
    EXPECT_EQ(Text(kSourceText), c.expectedSource) << c.name;
  }
}

TEST_F(StringCommandTest, NumberTargetsAndChosenSources) {
  // A number target takes the leading digits of the text, so "42abc" gives 42 and "abc" gives 0.
  Run(kNumber, 0, 0, {"42abc"});
  // Block 0, index 1 is normal variable 1, the kNumber target.
  EXPECT_EQ(gVariables.variableBlocks[0][1], 42);
  Run(kNumber, 0, 0, {"abc"});
  EXPECT_EQ(gVariables.variableBlocks[0][1], 0);
  // Source 2 through a number variable that names the string variable.
  interpreter_.WriteStringArg(kSourceText, "from 2");
  // Normal variable 3 holds the id of string variable 2. Source mode 2 reads the text through that
  // id.
  interpreter_.WriteNumberArg(2000003, kSourceText);
  Run(kTargetText, 2, 2000003);
  EXPECT_EQ(Text(kTargetText), "from 2");
  // Indirect target: variable 3 names string variable 2.
  Run(2000003, 0x10, 0, {"there"});
  EXPECT_EQ(Text(kSourceText), "there");
}

TEST_F(StringCommandTest, ANegativeSequenceLengthIsReported) {
  interpreter_.WriteStringArg(kSourceText, "\x01\xF0z");
  Run(kTargetText, 0x400 | kFromVariable, kSourceText);
  // Besides the report, the cut still happens: the target gets the first byte and the source keeps
  // the rest.
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ShownError(
                           "【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)",
                           "\x01\xF0z", kPoint)}));
  EXPECT_EQ(Text(kTargetText), "\x01");
  EXPECT_EQ(Text(kSourceText), "\xF0z");
}

TEST_F(StringCommandTest, KeyboardEntryOpensOnceAndPresetsTheText) {
  RecordingGraphics graphics;
  gScreenState.fontSize = 20;
  // The box takes face slot 4, not the game's first face.
  gBasicInfo.texts.assign(kFirstFontFaceSlot + 4, "");
  gBasicInfo.texts[kFirstFontFaceSlot] = "First Face";
  gScreenState.fontFace = "Entry Face";
  // A screen scale of 2 doubles the font size of 20 to the 40 in the recorded call.
  RuntimeSettings.ScreenScale = 2;
  // The entry's strokes are as thick as the game's text.
  gVariables.SetSystemVariable(125, 8);
  interpreter_.WriteStringArg(kTargetText, "a" + kEscaped + "b");
  ClearRecordedCalls();
  // The source operand of 30 is the length limit passed to CreateKeyInput. The preset text shows
  // kEscaped given back as a backslash.
  EXPECT_TRUE(Run(kTargetText, kKeyboard | 0x100 | 0x1000 | 0x2000, 30));
  // The scale is restored at once, before the checks, so that a failed expectation does not leave
  // it changed.
  RuntimeSettings.ScreenScale = 1;
  EXPECT_EQ(RecordedCalls(),
            (std::vector<std::string>{"SetDefaultFontSize(40)", "SetDefaultFontName(Entry Face,-1)",
                                      "SetDefaultFontThickness(8)", "SetDefaultFontType(2)",
                                      "SetImeUseFlag(1)", "CreateKeyInput(30,1,0,0,0,0)",
                                      "ActivateKeyInput(7)", "SetKeyInputText(a\\b,7)"}));
  // RecordingGraphics hands out 7 as the key input handle.
  EXPECT_EQ(interpreter_.textEntryHandle, 7);
  EXPECT_EQ(interpreter_.textEntryTarget, kTargetText);
  EXPECT_EQ(interpreter_.textEntryText, "a" + kEscaped + "b");  // append keeps the old text
  EXPECT_EQ(interpreter_.escapeIgnored, 0);
  // Both interpreterValue fields are set to 1 while an entry is open. Any other interpreter that
  // then asks for an entry waits with false and makes no graphics calls.
  EXPECT_EQ(gSystemState.interpreterValue, 1);
  EXPECT_EQ(gScreenState.interpreterValue, 1);
  // A second entry waits, frame after frame, and changes nothing.
  EventInterpreter other;
  other.currentCommand = &command_;
  command_.arguments = {122, kSourceText, kKeyboard, 10};
  ClearRecordedCalls();
  EXPECT_FALSE(other.ExecStringOperationCommand());
  EXPECT_FALSE(other.ExecStringOperationCommand());
  EXPECT_TRUE(RecordedCalls().empty());
  interpreter_.ownsTextEntry = false;
}

TEST_F(StringCommandTest, KeyboardEntryLengthRule) {
  RecordingGraphics graphics;
  struct Case {
    int version, encoding, length, expected;
  };
  // A length too large for half as much again in 32 bits, read from a variable.
  constexpr int32_t kHugeLength = 2000001;
  // Twice this length is past 32 bits, so half as much again cannot be computed in an int32.
  gVariables.SetNumberVariable(kHugeLength, 2000000000, nullptr);
  // The cases show the rules. Under version 229, 30 becomes 45. Under 330 with encoding 1, 30
  // stays 30. Any value from 1 up through 3, and also -5, becomes 4. 9000 is capped at 5000, and
  // so is the huge value read from the variable.
  for (const Case& c : std::vector<Case>{{330, 1, 30, 30}, {229, 1, 30, 45}, {330, 0, 3, 4},
                                         {330, 1, 9000, 5000}, {330, 1, 1, 4},
                                         {229, 1, kHugeLength, 5000}, {330, 0, -5, 4}}) {
    SetDataVersion(c.version);
    gBasicInfo.dataEncoding = c.encoding;
    // This is cleared for every case; otherwise the entry opened by the previous case would make
    // this one wait.
    gSystemState.interpreterValue = 0;
    Run(kTargetText, kKeyboard, c.length);
    EXPECT_EQ(interpreter_.textEntryMaxLength, c.expected) << c.version << " " << c.length;
    // Without flag 0x2000, escapeIgnored is 1, unlike the first keyboard test, where it was 0.
    EXPECT_EQ(interpreter_.escapeIgnored, 1);
  }
  interpreter_.ownsTextEntry = false;
}

// Runs commands in a loaded harness so that a keyboard entry can span several frames. The message
// box hook answers OK to anything shown.
class StringCommandEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    harness_ = std::make_unique<InterpreterHarness>((folder_.Path() / "game").string());
    ASSERT_TRUE(harness_->loaded);
  }
  void TearDown() override {
    harness_.reset();
    gSystemState.interpreterValue = 0;
    platform::SetMessageBoxHook(nullptr);
  }
  ScratchFolder folder_{"string-entry"};
  std::unique_ptr<InterpreterHarness> harness_;
};

TEST_F(StringCommandEntryTest, TheTypedTextIsStoredOnceConfirmed) {
  harness_->StartMain(ScriptBuilder().Add(122, {kTargetText, kKeyboard, 10}).Build());
  // A state of 0 means the key input is still being typed.
  harness_->graphics.keyInputStates[7] = 0;
  harness_->StepFrame();
  // On the first frame nothing has been typed, so the target stays empty.
  EXPECT_EQ(InterpreterHarness::Text(kTargetText), "");
  harness_->StepFrame();
  EXPECT_EQ(gScreenState.mainInterpreter.textEntryHandle, 7);
  // Setting the state to 1 together with the text stands for a confirmed entry. On the next frame
  // the text is stored and the lock is cleared.
  harness_->graphics.keyInputStates[7] = 1;
  harness_->graphics.keyInputTexts[7] = "typed";
  harness_->StepFrame();
  EXPECT_EQ(InterpreterHarness::Text(kTargetText), "typed");
  EXPECT_EQ(gSystemState.interpreterValue, 0);
}

// Queries and files in a temporary game folder that is the current folder.
class StringFileTest : public StringCommandTest {
 protected:
  // The base SetUp runs first. After it comes the file layer, then UTF-8, and then the scratch
  // folder as both the current folder and GameFolder, which needs the trailing slash.
  void SetUp() override {
    StringCommandTest::SetUp();
    InitFileAccess();
    InstallFileAccessTableWide(nullptr);
    SetCharCode(CharCodeUtf8);
    savedFolder_ = fs::current_path();
    fs::current_path(folder_.Path());
    savedGameFolder_ = GameFolder;
    GameFolder = folder_.Path().string() + "/";
  }
  void TearDown() override {
    // The current folder is put back first, before the scratch folder member is destroyed after
    // TearDown.
    fs::current_path(savedFolder_);
    GameFolder = savedGameFolder_;
    TermFileAccess();
    SetCharCode(savedCharCode_);
    gPictures = PictureList();
    StringCommandTest::TearDown();
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    fs::create_directories((folder_.Path() / name).parent_path());
    std::ofstream(folder_.Path() / name, std::ios::binary) << bytes;
  }
  std::string FileBytes(const std::string& name) {
    std::ifstream file(folder_.Path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  // The target is set to "unchanged" before every read, so a refused read can be told apart from
  // an empty result.
  std::string Query(std::vector<int32_t> more = {}) {
    interpreter_.WriteStringArg(kTargetText, "unchanged");
    Run(kTargetText, 0x500 | kFromVariable, kSourceText, {}, more);
    return Text(kTargetText);
  }
  std::string Ask(const std::string& value, std::vector<int32_t> more = {}) {
    interpreter_.WriteStringArg(kSourceText, value);
    return Query(std::move(more));
  }

  ScratchFolder folder_{"string-files"};
  fs::path savedFolder_;
  std::string savedGameFolder_;
  // This is captured when the fixture is built, before SetUp switches to UTF-8.
  CharEncoding savedCharCode_ = GetCurrentCharCode();
};

TEST_F(StringFileTest, Queries) {
  WriteFile("Sub/a.txt", "x");
  // A value that starts with a known key is answered as a query. A path outside the game folder
  // answers "0", even when the file is there.
  EXPECT_EQ(Ask("<<GET_FILE_EXIST>>Sub/a.txt"), "1");
  EXPECT_EQ(Ask("<<GET_FILE_EXIST>>Sub/b.txt"), "0");
  EXPECT_EQ(Ask("<<GET_FILE_EXIST>>/etc/passwd"), "0");
  EXPECT_EQ(Ask("<<GET_DIRECTORY_EXIST>>Sub/"), "1");
  EXPECT_EQ(Ask("<<GET_DIRECTORY_EXIST>>Sub/a.txt"), "0");
  EXPECT_EQ(Ask("<<GET_SOUNDTIME>>/missing.ogg"), "-1");
  gMapState.eventNames["Door"] = 12;
  EXPECT_EQ(Ask("<<GET_MAPEVENT_ID_FROM_NAME>>Door"), "12");
  EXPECT_EQ(Ask("<<GET_MAPEVENT_ID_FROM_NAME>>Gate"), "-1");
  gMapState.map.events[1].name = "Door";
  EXPECT_EQ(Ask("<<GET_MAPEVENT_NAME_FROM_ID>>12"), "Door");
  EXPECT_EQ(Ask("<<GET_MAPEVENT_NAME_FROM_ID>>13"), "<<NotFound>>");
  gPictures.slots.emplace_back();
  gPictures.slots.back().number = 4;
  gPictures.slots.back().fileName = "pic.png";
  EXPECT_EQ(Ask("<<GET_FILENAME_FROM_PICTURE>>4"), "pic.png");
  gMapState.tileset.imageNames[3] = "auto3.png";
  EXPECT_EQ(Ask("<<GET_TILE_FILENAME>>3"), "auto3.png");
  EXPECT_EQ(Ask("<<GET_TILE_FILENAME>>32"), "<<NotFound>>");
  gMapState.events[1].TileGraphic = 5;
  // The map event with id 12 uses a tile graphic, so the answer is a tile marker instead of a file
  // name.
  EXPECT_EQ(Ask("<<GET_MAPEV_FILENAME>>12"), "<TILE>37");
  gPlayer.GraphicName = "hero.png";
  gPlayer.OverlayNames = {"hat.png"};
  // For -2, the player's graphic and overlay names are joined by newlines.
  EXPECT_EQ(Ask("<<GET_MAPEV_FILENAME>>-2"), "hero.png\nhat.png");
  EXPECT_EQ(Ask("<<GET_MAPEV_FILENAME>>-1"), "<<NotFound>>");
  EXPECT_EQ(Ask("<<GET_STRING_WIDTH_COUNT>>ab\xE3\x81\x82\\\n"), "5");
  const std::string three = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86";
  // Each of the three characters counts for width 2, so a width of 4 keeps two of them.
  EXPECT_EQ(Ask("<<CUT_STRING_WIDTH_COUNT=4>>" + three), "\xE3\x81\x82\xE3\x81\x84");
  // Without the closing marker, the target ends up with the value as given.
  EXPECT_EQ(Ask("<<CUT_STRING_WIDTH_COUNT=4" + three), "<<CUT_STRING_WIDTH_COUNT=4" + three);
  // A value that matches no key is a file name.
  EXPECT_EQ(Ask("<<UNKNOWN>>"), "<NoFile>");
}

TEST_F(StringFileTest, ReadingTextFiles) {
  // The UTF-8 byte order mark is dropped from what is read.
  WriteFile("utf8.txt", "\xEF\xBB\xBFz\xC3\xA9");
  WriteFile("cp.txt", "caf\xE9");
  WriteFile("zero.txt", std::string("ab\0cd", 5));
  RuntimeSettings.CharsetIndex = 5;  // code page 1252
  EXPECT_EQ(Ask("utf8.txt"), "z\xC3\xA9");
  // A file that is not UTF-8 is converted from the code page selected by CharsetIndex.
  EXPECT_EQ(Ask("cp.txt"), "caf\xC3\xA9");
  EXPECT_EQ(Ask("cp.txt", {1}), "caf\xE9");  // taken as UTF-8 as asked
  // Reading stops at the zero byte.
  EXPECT_EQ(Ask("zero.txt"), "ab");
  EXPECT_EQ(Ask("none.txt"), "<NoFile>");
  // Leaving the game folder: no message outside test play, target unchanged.
  for (const char* path : {"../x.txt", "C:x.txt", "/etc/hostname", "\\etc\\hostname"}) {
    // Each of these paths leads out of the game folder. Outside test play the refusal is silent
    // and the target keeps "unchanged".
    EXPECT_EQ(Ask(path), "unchanged") << path;
  }
  EXPECT_TRUE(Reports().empty());
  TestPlayFlag = 1;
  EXPECT_EQ(Ask("../x.txt"), "unchanged");
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(StringFileTest, WritingTextFiles) {
  auto write = [&](const std::string& name, const std::string& content, std::vector<int32_t> more) {
    interpreter_.WriteStringArg(kTargetText, content);
    interpreter_.WriteStringArg(kSourceText, name);
    Run(kTargetText, 0x600 | kFromVariable, kSourceText, {}, std::move(more));
    EXPECT_EQ(Text(kTargetText), content);  // the target never changes
  };
  // Extra int 0 writes LF as CRLF and turns control sequences back into escapes.
  write("Out/a.txt", "l1\nl2" + kEscaped, {0});
  EXPECT_EQ(FileBytes("Out/a.txt"), "l1\r\nl2" + ControlSequencesToEscapes(kEscaped));
  // Extra int 1 adds a byte order mark, but not when the text already starts with one.
  write("Out/b.txt", "x", {1});
  EXPECT_EQ(FileBytes("Out/b.txt"), "\xEF\xBB\xBFx");
  write("Out/b.txt", "\xEF\xBB\xBFy", {1});
  EXPECT_EQ(FileBytes("Out/b.txt"), "\xEF\xBB\xBFy");
  EXPECT_TRUE(Reports().empty());
  // Data files in a BASICDATA folder are refused; other endings are written.
  write("BasicData/x.dat", "no", {});
  EXPECT_FALSE(fs::exists(folder_.Path() / "BasicData/x.dat"));
  write("BasicData/x.txt", "yes", {});
  EXPECT_EQ(FileBytes("BasicData/x.txt"), "yes");
  // The "../" write adds no report, while the %TEMP% name does, as the list below shows.
  write("../x.txt", "no", {});
  write("%TEMP%x.txt", "no", {});
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{
                ShownError("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。",
                            "BasicData/x.dat", kPoint),
                ShownError("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)",
                            "%TEMP%x.txt", kPoint)}));
  // An empty name: R3 in test play, else the file cannot be made (R6).
  ClearRecordedCalls();
  write("", "x", {});
  TestPlayFlag = 1;
  write("", "x", {});
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{
                ShownError("【テキスト出力】 ファイルを出力できませんでした。",
                            "フォルダが存在しないか、アクセス制限されている可能性があります", ""),
                ShownError("[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。",
                            kPoint, "")}));
}

// The text takes the file's place only once it is on the disk, and the
// folder is on the disk with it before the command ends.
TEST_F(StringFileTest, AWrittenTextIsOnTheDiskBeforeItReplacesTheFile) {
  // An older file is present so that the write has to replace it, not create it.
  WriteFile("Out/a.txt", "old");
  interpreter_.WriteStringArg(kTargetText, "new");
  interpreter_.WriteStringArg(kSourceText, "Out/a.txt");
  gSyncedPaths.clear();
  gWatchSyncs = true;
  Run(kTargetText, 0x600 | kFromVariable, kSourceText);
  gWatchSyncs = false;
  EXPECT_EQ(FileBytes("Out/a.txt"), "new");
  // The path is made canonical because the /proc links give resolved paths.
  const std::string folder = fs::canonical(folder_.Path() / "Out").string();
  // There are exactly two syncs: the temporary file first, then its folder.
  ASSERT_EQ(gSyncedPaths.size(), 2u);
  const fs::path temporary = gSyncedPaths[0];
  EXPECT_EQ(temporary.parent_path(), folder);
  // The temporary lives next to the target and carries the name that the replacing writer gives
  // its temporaries.
  EXPECT_TRUE(platform::IsReplacingTemporaryOf(folder + "/a.txt", temporary.filename().string()));
  EXPECT_EQ(gSyncedPaths[1], folder);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(StringFileTest, ListingAndBase64) {
  WriteFile("List/one.txt", "1");
  WriteFile("List/Two/x", "");
  interpreter_.WriteStringArg(kSourceText, "List");
  Run(kTargetText, 0x700 | kFromVariable, kSourceText);
  std::string listing = Text(kTargetText);
  // The listing order is not fixed, so either order passes. A subfolder is listed by its name
  // only.
  EXPECT_TRUE(listing == "one.txt\nTwo" || listing == "Two\none.txt") << listing;
  fs::create_directories(folder_.Path() / "Empty");
  interpreter_.WriteStringArg(kSourceText, "Empty");
  Run(kTargetText, 0x700 | kFromVariable, kSourceText);
  EXPECT_EQ(Text(kTargetText), "");
  // In test play, a missing folder, an absolute path and a file each give "<<ERROR>>".
  TestPlayFlag = 1;
  for (const char* path : {"Missing", "/etc", "List/one.txt"}) {
    interpreter_.WriteStringArg(kSourceText, path);
    Run(kTargetText, 0x700 | kFromVariable, kSourceText);
    EXPECT_EQ(Text(kTargetText), "<<ERROR>>") << path;
  }
  // The missing folder; the refused path, then "<<ERROR>>" in its place is no folder either.
  const char* noFolder =
      "[文字列操作]ﾃｽﾄ専用ｴﾗｰ:指定されたフォルダが存在しないか、暗号化データ内のファイルリストは読み込めません。";
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{
                ShownError(noFolder, "Missing", kPoint),
                ShownError("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。",
                           "/etc", kPoint),
                ShownError(noFolder, "<<ERROR>>", kPoint)}));

  ClearRecordedCalls();
  WriteFile("bin.dat", std::string("\0\1\2\3", 4));
  interpreter_.WriteStringArg(kSourceText, "bin.dat");
  Run(kTargetText, 0xE00 | kFromVariable, kSourceText);
  // The four bytes 0, 1, 2, 3 encode to this Base64 text.
  EXPECT_EQ(Text(kTargetText), "AAECAw==");
  TestPlayFlag = 0;
  interpreter_.WriteStringArg(kSourceText, "Data/BasicData/DataBase.DAT");
  Run(kTargetText, 0xE00 | kFromVariable, kSourceText);
  // The refused read leaves the target holding the previous result, and the refusal is shown even
  // with test play off.
  EXPECT_EQ(Text(kTargetText), "AAECAw==");
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ShownError(
                           "【文字列操作】セキュリティの都合で、Base64読込では以下のファイルを読み込めません。",
                           "Data/BasicData/DataBase.DAT", kPoint)}));
}

// A game folder that ships links: one to a folder of the player's, one to a
// file of the player's, and one that stays inside the game folder.
class StringFileLinkTest : public StringFileTest {
 protected:
  // Links with absolute targets lead into player_. "inner" and "alias.txt" have relative targets,
  // so they resolve from the game folder, where they stay inside it.
  void SetUp() override {
    StringFileTest::SetUp();
    std::ofstream(player_.Path() / "secret.txt") << "secret";
    fs::create_directory_symlink(player_.Path(), folder_.Path() / "link");
    fs::create_symlink(player_.Path() / "secret.txt", folder_.Path() / "secret.txt");
    WriteFile("Real/inside.txt", "inside");
    fs::create_directory_symlink("Real", folder_.Path() / "inner");
    fs::create_symlink("Real/inside.txt", folder_.Path() / "alias.txt");
  }
  std::string Operate(int32_t operation, const std::string& path,
                      const std::string& content = "unchanged") {
    interpreter_.WriteStringArg(kTargetText, content);
    interpreter_.WriteStringArg(kSourceText, path);
    Run(kTargetText, operation | kFromVariable, kSourceText);
    return Text(kTargetText);
  }
  // Every path under player_, relative to it. The tests expect just "secret.txt", which shows that
  // nothing was written there.
  std::vector<std::string> PlayerFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(player_.Path())) {
      names.push_back(fs::relative(entry.path(), player_.Path()).string());
    }
    return names;
  }
  static LoggedCall Outside(const std::string& name) {
    return ShownError("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)", name,
                      kPoint);
  }
  ScratchFolder player_{"string-player"};
};

TEST_F(StringFileLinkTest, WritesFollowLinksInsideTheGameFolderOnly) {
  // A write is refused when the link it passes through leads outside the game folder, whether or
  // not the last folder exists. Each refusal is reported.
  for (const char* name : {"link/x.txt", "link/New/x.txt", "secret.txt"}) {
    Operate(0x600, name, "mine");
  }
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{Outside("link/x.txt"), Outside("link/New/x.txt"),
                                                Outside("secret.txt")}));
  // A link named as the writer names its temporaries is none of them: it
  // stays, and nothing is written where it leads.
  const fs::path temporary = folder_.Path() / "note.txt.0123456789abcdef.tmp";
  fs::create_symlink(player_.Path() / "secret.txt", temporary);
  Operate(0x600, "note.txt", "mine");
  EXPECT_EQ(FileBytes("note.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(temporary));
  EXPECT_EQ(PlayerFiles(), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(FileBytes("link/secret.txt"), "secret");

  // Links inside the game folder lead where they lead and stay links.
  Operate(0x600, "inner/new.txt", "new");
  Operate(0x600, "alias.txt", "changed");
  EXPECT_EQ(FileBytes("Real/new.txt"), "new");
  EXPECT_EQ(FileBytes("Real/inside.txt"), "changed");
  EXPECT_TRUE(fs::is_symlink(folder_.Path() / "alias.txt"));
  // The count is still the three refusals from the start of the test; the inside links added none.
  EXPECT_EQ(Reports().size(), 3u);
}

TEST_F(StringFileLinkTest, ReadsFollowLinksInsideTheGameFolderOnly) {
  // Test play is on so that each refusal is reported: two operations on two paths give four
  // reports.
  TestPlayFlag = 1;
  for (int32_t operation : {0x500, 0xE00}) {
    for (const char* path : {"link/secret.txt", "secret.txt"}) {
      EXPECT_EQ(Operate(operation, path), "unchanged") << operation << " " << path;
    }
  }
  EXPECT_EQ(Reports().size(), 4u);
  EXPECT_EQ(Operate(0x500, "inner/inside.txt"), "inside");
  // "inside" in Base64 is "aW5zaWRl". Inside links are followed with no report.
  EXPECT_EQ(Operate(0xE00, "alias.txt"), "aW5zaWRl");
  EXPECT_EQ(Reports().size(), 4u);
}

TEST_F(StringFileLinkTest, ListingNeedsAFolderInsideTheGameFolder) {
  // Both ".." and a link out of the game folder are refused as listing targets.
  EXPECT_EQ(Operate(0x700, ".."), "<<ERROR>>");
  EXPECT_EQ(Operate(0x700, "link"), "<<ERROR>>");
  EXPECT_EQ(Operate(0x700, "inner"), "inside.txt");
}

// Names that are not UTF-8 hold no "." or "/" and name nothing stored, but a
// converter on the way to an open reads one from them: an overlong "../", a
// name cut at a bad byte (to the link "alias"), a bad byte turned into U+FFFD
// (to the link "dl" U+FFFD). None names a file.
TEST_F(StringFileLinkTest, NamesThatAreNotUtf8NameNoFile) {
  // These two links are the names a converter could reach from the invalid bytes. Each leads to
  // the player's folder.
  fs::create_symlink(player_.Path() / "secret.txt", folder_.Path() / "alias");
  fs::create_directory_symlink(player_.Path(), folder_.Path() / "dl\xEF\xBF\xBD");
  // These are overlong encodings of "." and "/", put in front of the player folder's name.
  const std::string up = "\xC0\xAE\xC0\xAE\xC0\xAF" + player_.Path().filename().string() + "/";
  for (int32_t operation : {0x500, 0xE00}) {
    for (const std::string& path : {up + "secret.txt", std::string("alias\xFF"),
                                    std::string("dl\xFF/secret.txt")}) {
      EXPECT_EQ(Operate(operation, path), "unchanged") << operation << " " << path;
    }
  }
  EXPECT_EQ(Operate(0x700, "dl\xFF"), "<<ERROR>>");
  // Test play is off, so refused reads and listings make no report.
  EXPECT_TRUE(Reports().empty());
  for (const std::string& name : {up + "made.txt", std::string("dl\xFF/made.txt")}) {
    Operate(0x600, name, "mine");
  }
  // Refused writes are reported whatever the test play flag. The message repeats the name as
  // given.
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{Outside(up + "made.txt"), Outside("dl\xFF/made.txt")}));
  EXPECT_EQ(PlayerFiles(), std::vector<std::string>{"secret.txt"});
}

// Real folders, deep enough that the path from the root passes the system's
// limit while the path from the game folder stays within it, and a link out
// at the bottom.
TEST_F(StringFileLinkTest, APathPastTheSystemsLimitNamesNoFile) {
  // The relative path is kept below 4080 bytes, while the full path from the root passes PATH_MAX.
  constexpr size_t kRelative = 4080;
  const std::string tail = "/out/secret.txt";
  std::string deep;
  // Folder names of up to 250 'd's are joined by '/' until one more part would push the relative
  // path, with the tail, to kRelative.
  while (deep.size() + tail.size() + 1 < kRelative) {
    if (!deep.empty()) deep += '/';
    deep += std::string(std::min<size_t>(250, kRelative - tail.size() - deep.size()), 'd');
  }
  fs::create_directories(deep);
  fs::create_directory_symlink(player_.Path(), deep + "/out");
  // Unless the full path is too long for the system, the test would not show anything, so it stops
  // here.
  ASSERT_GT(GameFolder.size() + deep.size() + tail.size(), static_cast<size_t>(PATH_MAX - 1));
  // As the system opens the path from the game folder.
  std::string bytes;
  // Opened relative to the current folder, the path reaches the player's file, so the link chain
  // is real.
  std::getline(std::ifstream(deep + tail), bytes);
  ASSERT_EQ(bytes, "secret");
  EXPECT_EQ(Operate(0x500, deep + tail), "unchanged");
  EXPECT_EQ(Operate(0xE00, deep + tail), "unchanged");
  EXPECT_EQ(Operate(0x700, deep + "/out"), "<<ERROR>>");
  Operate(0x600, deep + "/out/made.txt", "mine");
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{Outside(deep + "/out/made.txt")});
  EXPECT_EQ(PlayerFiles(), std::vector<std::string>{"secret.txt"});
  // The tree is removed one name at a time through descriptors, because the full paths are too
  // long for path-based calls.
  RemoveTreeBelow(deep.substr(0, deep.find('/')));
}

TEST_F(StringFileLinkTest, ExistenceQueriesAnswerOnlyForOneNameInside) {
  // Wildcards match nothing, so they answer "0", even though alias.txt is there.
  EXPECT_EQ(Ask("<<GET_FILE_EXIST>>*"), "0");
  EXPECT_EQ(Ask("<<GET_FILE_EXIST>>alias.tx?"), "0");
  // Names reached through links out of the game folder answer "0" like missing ones, and names
  // through links that stay inside answer "1".
  EXPECT_EQ(Ask("<<GET_FILE_EXIST>>link/secret.txt"), "0");
  EXPECT_EQ(Ask("<<GET_FILE_EXIST>>secret.txt"), "0");
  EXPECT_EQ(Ask("<<GET_DIRECTORY_EXIST>>link/"), "0");
  EXPECT_EQ(Ask("<<GET_FILE_EXIST>>alias.txt"), "1");
  EXPECT_EQ(Ask("<<GET_DIRECTORY_EXIST>>inner/"), "1");
}

TEST_F(StringFileLinkTest, ProtectedNamesHoldWhereverALinkLeads) {
  WriteFile("Data/BasicData/DataBase.dat", "data");
  // Both links stay inside the game folder and lead into Data/BasicData, under names that look
  // harmless.
  fs::create_directory_symlink("Data/BasicData", folder_.Path() / "plain");
  fs::create_symlink("Data/BasicData/DataBase.dat", folder_.Path() / "plain.txt");
  Operate(0x600, "plain/CommonEvent.dat", "overwritten");
  EXPECT_EQ(Operate(0xE00, "plain.txt"), "unchanged");
  // The BasicData rule is checked where the link leads, so no .dat is made there. The Base64
  // refusal is likewise based on the file the link reaches.
  EXPECT_FALSE(fs::exists(folder_.Path() / "Data/BasicData/CommonEvent.dat"));
  EXPECT_EQ(
      Reports(),
      (std::vector<LoggedCall>{
          ShownError("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。",
                     "plain/CommonEvent.dat", kPoint),
          ShownError("【文字列操作】セキュリティの都合で、Base64読込では以下のファイルを読み込めません。",
                     "plain.txt", kPoint)}));
}

}  // namespace
