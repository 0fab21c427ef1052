/*
 * Tests the game shell's path, text-file, folder-move and clipboard helpers against real files in
 * per-test scratch folders. Pure helpers are checked through tables of cases, which are input
 * strings with their expected results. The link fixture builds a game folder whose symlinks lead
 * inside it, back into it, out of it, nowhere and into themselves, so the tests can see where
 * resolution and folder creation stop. Fixtures that change process-wide state undo it afterwards:
 * TextFile routes message boxes to a recording hook and clears it in TearDown, GameClipboard
 * switches the clipboard to headless mode and back, and the kernel path check is set back to true.
 */
#include "game/shell/PathUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "game/messages/MessageCatalog.h"
#include "game/shell/ProgramFolder.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/user/Clipboard.h"
#include "tests/support/KeptShellGlobals.h"
#include "tests/support/ProgramFolderLock.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so CR and LF bytes compare exactly. A file that cannot be
// opened yields an empty string.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream truncates any existing file and closes at the end of the statement. Binary
// mode keeps line endings as given.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(GamePaths, SafePathRules) {
  struct Case {
    const char* path;
    bool safe;
  } cases[] = {
      {"save/a.txt", true}, {"//server/x", false}, {"a//b", true},   {"\\\\host\\x", false},
      {"a/../b", false},    {"..x", true},         {"C:a", false},   {"%TEMP%", false},
      {"./a", false},       {".hidden", true},     {"a\\.\\b", false}, {"..\\x", false},
      // A leading separator names the root, outside the game's folder.
      {"/etc/passwd", false}, {"\\Windows\\x", false}, {"", true},
      // ".." alone is the folder above the game's.
      {"..", false},
  };
  for (const Case& c : cases) {
    // Each case is run under both values of the second argument. The table holds only cases whose
    // answer does not depend on it.
    EXPECT_EQ(IsSafeGamePath(c.path, 0), c.safe) << c.path;
    EXPECT_EQ(IsSafeGamePath(c.path, 1), c.safe) << c.path;
  }
  // "../x" is checked outside the table but follows the same rule: a leading ".." component is
  // refused under both values.
  EXPECT_FALSE(IsSafeGamePath("../x", 0));
  EXPECT_FALSE(IsSafeGamePath("../x", 1));
}

TEST(GamePaths, MovieNames) {
  struct Case {
    const char* name;
    bool movie;
  } cases[] = {
      {"op.MP4", true},     {"op.Mpg", true},     {"x.ogv", true},      {".avi", true},
      {"avi", false},       {"a.avi.png", false}, {"movie.mp3", false}, {"clipavi", false},
      {"a.OGV", true},      {"", false},
  };
  // A movie name needs a dot before one of the extensions, in any case, at the very end. So ".avi"
  // counts, while "avi", "clipavi" and "a.avi.png" do not.
  for (const Case& c : cases) EXPECT_EQ(IsMovieFileName(c.name), c.movie) << c.name;
}

TEST(GamePaths, BaseFolderByType) {
  // Types 0 and 2 return the given folder unchanged and type 1 returns the executable's folder.
  // Type 4 and -1 fall outside the handled values and give an empty string.
  EXPECT_EQ(SelectBaseFolder("/games/x/", 0), "/games/x/");
  EXPECT_EQ(SelectBaseFolder("/games/x/", 2), "/games/x/");
  EXPECT_EQ(SelectBaseFolder("/games/x/", 1), GetExeFolder());
  EXPECT_EQ(SelectBaseFolder("/games/x/", 4), "");
  EXPECT_EQ(SelectBaseFolder("/games/x/", -1), "");
}

TEST(GamePaths, UrlEncoding) {
  // A space becomes '+', '&' passes through and '/' is escaped. The two UTF-8 bytes of the
  // accented letter are escaped one by one with uppercase hex.
  EXPECT_EQ(UrlEncode("a b&c/é"), "a+b&c%2F%C3%A9");
  EXPECT_EQ(UrlEncode("AZaz09&*-.=_"), "AZaz09&*-.=_");
  // The length 5 keeps the trailing zero byte in the string, which comes out as %00. '~', '!',
  // 0x7F and 0xFF are all escaped.
  EXPECT_EQ(UrlEncode(std::string("~!\x7F\xFF\0", 5)), "%7E%21%7F%FF%00");
  EXPECT_EQ(UrlEncode(""), "");
}

TEST(GamePaths, Base64WithoutLineBreaks) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"foobar", "Zm9vYmFy"},
      {std::string("\xFF\xFE\x00", 3), "//4A"},  {"\xFB\xEF", "++8="},
  };
  // One leftover byte pads with "==" and two leftover bytes pad with "=". The last two cases
  // produce the '/' and '+' characters of the alphabet.
  for (const Case& c : cases) EXPECT_EQ(EncodeBase64(c.bytes.data(), c.bytes.size()), c.text);
  // Far past the 64 characters after which a line break would come.
  std::string long_(120, 'x');
  // 120 bytes form 40 groups of three, giving 160 characters. Each group "xxx" encodes as "eHh4",
  // which the prefix check relies on.
  std::string encoded = EncodeBase64(long_.data(), long_.size());
  EXPECT_EQ(encoded.size(), 160u);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(encoded.substr(0, 8), "eHh4eHh4");
}

// Each test gets its own empty scratch folder. Base adds the trailing separator that
// MakeFolderChain's base is given with. EntryCount counts every file and folder below the scratch
// folder.
class FolderChain : public ::testing::Test {
 protected:
  ScratchFolder scratch_{"folder_chain"};
  std::string Base() const { return scratch_.Path().string() + "/"; }
  bool Made(const std::string& relative) const { return fs::is_directory(scratch_.Path() / relative); }
  size_t EntryCount() const {
    return static_cast<size_t>(std::distance(fs::recursive_directory_iterator(scratch_.Path()),
                                             fs::recursive_directory_iterator()));
  }
};

TEST_F(FolderChain, MakesEachFolderOfThePathAndReturnsTheName) {
  const fs::path current = fs::current_path();
  // Backslashes separate components just like slashes. Only the folders before the last component
  // are made, and that last component is returned.
  EXPECT_EQ(MakeFolderChain("a\\b\\c.txt", Base()), "c.txt");
  EXPECT_TRUE(Made("a"));
  EXPECT_TRUE(Made("a/b"));
  // Two entries, a and a/b: the file named at the end is never created.
  EXPECT_EQ(EntryCount(), 2u);
  EXPECT_EQ(MakeFolderChain("Save/Slot/file.sav", Base()), "file.sav");
  EXPECT_TRUE(Made("Save/Slot"));
  // Existing folders are fine; ".." is dropped, so nothing escapes the base.
  EXPECT_EQ(MakeFolderChain("a/b/d.txt", Base()), "d.txt");
  // ".." is removed even inside a component, so "a..b" becomes the folder "ab".
  EXPECT_EQ(MakeFolderChain("a..b/c.txt", Base()), "c.txt");
  EXPECT_TRUE(Made("ab"));
  // Each leading ".." is dropped instead of climbing, so "up" is made directly under the base.
  EXPECT_EQ(MakeFolderChain("../../up/x.txt", Base()), "x.txt");
  EXPECT_TRUE(Made("up"));
  // A doubled separator in the base is one.
  EXPECT_EQ(MakeFolderChain("z/y.txt", scratch_.Path().string() + "//"), "y.txt");
  EXPECT_TRUE(Made("z"));
  // The current folder is never moved.
  EXPECT_EQ(fs::current_path(), current);
}

TEST_F(FolderChain, AbsoluteAndBarePathsMakeNothing) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\x\\y.txt", ""}, {"/x/y.txt", ""}, {"\\x\\y.txt", ""},
      {"file.txt", "file.txt"}, {"f", "f"}, {"", ""},
  };
  // A drive letter or a leading separator of either kind makes the call return an empty name. A
  // bare name is returned unchanged and the empty path gives an empty name.
  for (const Case& c : cases) EXPECT_EQ(MakeFolderChain(c.path, Base()), c.name) << c.path;
  // No case, not even the drive-letter one, created any folder.
  EXPECT_EQ(EntryCount(), 0u);
}

TEST(GamePaths, RelativeBaseLiesInTheProgramFolder) {
  const std::string folder = GetExeFolder();
  // An empty base means the executable's folder, and the lock is held while the test writes there.
  // The process id keeps concurrent runs apart, and the folder is removed both before and after.
  ProgramFolderLock lock(folder);
  const std::string made = "chain_" + std::to_string(getpid());
  fs::remove_all(folder + made);
  EXPECT_EQ(MakeFolderChain(made + "/inner/x.txt", ""), "x.txt");
  EXPECT_TRUE(fs::is_directory(folder + made + "/inner"));
  fs::remove_all(folder + made);
}

// A game folder that ships links, beside a folder of the player's.
class GameFolderLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The layout is Game/Real holding file.txt and Player holding secret.txt. Links under Game
    // reach Real by a relative name, by an absolute name and by a path through Game's parent.
    // Others lead to Player, to Game's parent, to a Player file that does not exist and to
    // themselves, and game-link beside them points at Game.
    fs::create_directories(Game() / "Real");
    fs::create_directories(Outside());
    WriteBytes(Game() / "Real/file.txt", "inside");
    WriteBytes(Outside() / "secret.txt", "secret");
    fs::create_directory_symlink("Real", Game() / "inner");
    fs::create_directory_symlink(Game() / "Real", Game() / "absolute");
    fs::create_directory_symlink("../" + Game().filename().string() + "/Real", Game() / "back");
    fs::create_directory_symlink(Outside(), Game() / "out");
    fs::create_directory_symlink("..", Game() / "up");
    fs::create_symlink(Outside() / "new.txt", Game() / "dangling");
    fs::create_symlink("loop", Game() / "loop");
    fs::create_directory_symlink(Game(), scratch_.Path() / "game-link");
  }
  fs::path Game() const { return scratch_.Path() / "Game"; }
  fs::path Outside() const { return scratch_.Path() / "Player"; }
  ScratchFolder scratch_{"game_links"};
};

TEST_F(GameFolderLinks, PathsResolveToWhereTheyLeadAndNeverOutOfTheFolder) {
  // Expected answers are fully resolved paths, so the prefix is resolved the same way to absorb
  // any links above the scratch folder.
  const std::string game = fs::canonical(Game()).string();
  const std::string real = game + "/Real";
  struct Case {
    std::string path;
    std::string resolved;
  } cases[] = {
      {"Real/file.txt", real + "/file.txt"},
      {"REAL\\FILE.TXT", real + "/file.txt"},
      {"inner/file.txt", real + "/file.txt"},
      {"absolute/new/deeper.txt", real + "/new/deeper.txt"},
      {"back/file.txt", real + "/file.txt"},
      {"", game},
      {Game().string() + "/inner", real},
      {"out/secret.txt", ""},
      {"out/new.txt", ""},
      {"up/Player/secret.txt", ""},
      {"dangling", ""},
      {"loop", ""},
      {"../Player/secret.txt", ""},
      {"/etc/passwd", ""},
  };
  for (const Case& c : cases) {
    // An empty answer means refused. The cases show that case is folded, that backslashes work,
    // and that a tail which does not exist yet ("new/deeper.txt") is appended to the resolved
    // part. A path whose existing part leads outside is refused even when the file named there
    // does not exist.
    EXPECT_EQ(ResolveInFolder(Game().string() + "/", c.path), c.resolved) << c.path;
  }
  // A game folder reached through a link of the player's is the same folder.
  EXPECT_EQ(ResolveInFolder((scratch_.Path() / "game-link").string(), "inner/file.txt"),
            real + "/file.txt");
}

// The answer is the path the open takes. A name the open would read
// otherwise (bytes that are not UTF-8, a zero byte, a name the system cannot
// look at) names nothing; a name whose stored case the open's own lookup
// would find is looked up there first, links and all.
TEST_F(GameFolderLinks, TheAnswerIsThePathTheOpenTakes) {
  fs::create_symlink("real/file.txt", Game() / "lower");  // stored as "Real"
  fs::create_directory_symlink(Outside(), Game() / "PLAYER");
  // The link target is spelled "player", which matches the stored "PLAYER" link only by
  // case-folding, so it ends outside the game folder.
  fs::create_directory_symlink("player", Game() / "sneak");  // stored as "PLAYER", a link out
  const std::string real = fs::canonical(Game()).string() + "/Real";
  const struct {
    std::string path;
    std::string resolved;
  } cases[] = {
      {"lower", real + "/file.txt"},
      {"sneak/secret.txt", ""},
      {"sneak/new.txt", ""},
      {"\xC0\xAE\xC0\xAE\xC0\xAFPlayer/secret.txt", ""},
      {"inner\xFF/file.txt", ""},
      {"Real/\xED\xA0\x80.txt", ""},
      {std::string("Real/new.txt\0/../../Player/secret.txt", 37), ""},
      {"Real/" + std::string(300, 'n'), ""},
  };
  // Every case must give the same answer with the kernel path check on and off. The check is set
  // back to true after the loop.
  for (bool kernel : {true, false}) {
    platform::SetKernelPathCheck(kernel);
    for (const auto& c : cases) {
      EXPECT_EQ(ResolveInFolder(Game().string() + "/", c.path), c.resolved) << c.path << " " << kernel;
    }
  }
  platform::SetKernelPathCheck(true);
}

TEST_F(GameFolderLinks, FolderChainsStopAtALinkOutOfTheBase) {
  const std::string base = Game().string() + "/";
  // The name is returned either way. The chain through "out" makes nothing outside, while the one
  // through "inner" follows the link and makes "made" inside Real.
  EXPECT_EQ(MakeFolderChain("out/made/x.txt", base), "x.txt");
  EXPECT_EQ(MakeFolderChain("inner/made/x.txt", base), "x.txt");
  EXPECT_FALSE(fs::exists(Outside() / "made"));
  EXPECT_TRUE(fs::is_directory(Game() / "Real/made"));
}

class TextFile : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override {
    // The hook records each box and answers IDOK, so no test waits on a real dialog. It is removed
    // in TearDown.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRecord& record) {
      shown_.push_back(record);
      return platform::IDOK;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
  }
  ScratchFolder scratch_{"text_file"};
  std::vector<platform::MessageBoxRecord> shown_;
};

TEST_F(TextFile, WritesLineFeedsAsCrLfAndReplacesTheFile) {
  const fs::path path = scratch_.Path() / "DebugLog.txt";
  WriteBytes(path, "an older and longer content");
  // The old content is longer than the new one, so the exact result shows the file was truncated.
  // Only LF is examined: a lone LF becomes CR LF, an existing CR LF becomes CR CR LF, and other
  // bytes pass unchanged.
  EXPECT_TRUE(WriteTextFile("one\ntwo\r\n\xE6\x97\xA5\n", path.string()));
  EXPECT_EQ(ReadBytes(path), "one\r\ntwo\r\r\n\xE6\x97\xA5\r\n");
  EXPECT_TRUE(shown_.empty());
}

TEST_F(TextFile, AnUnopenableFileIsReportedInAMessageBox) {
  // The parent folder does not exist, so the open fails.
  const std::string path = scratch_.Path().string() + "/missing/x.txt";
  // MessageLanguage 0 selects the Japanese texts and 1 the English ones. Each failed call shows
  // exactly one box with only an OK button.
  MessageLanguage = 0;
  EXPECT_FALSE(WriteTextFile("text", path));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, path + "に書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
  EXPECT_EQ(shown_[0].caption, "書き込みエラー");
  EXPECT_EQ(shown_[0].buttons, std::vector<int>{platform::IDOK});
  MessageLanguage = 1;
  EXPECT_FALSE(WriteTextFile("text", path));
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[1].text, "Unable to write to " + path + "\r\nPlease check access permissions.");
  EXPECT_EQ(shown_[1].caption, "Write Error");
}

class FolderMove : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both folders exist before every test. Move names the source with a trailing slash and the
    // destination without one.
    fs::create_directories(Source());
    fs::create_directories(Destination());
  }
  fs::path Source() const { return scratch_.Path() / "_NetDownloadData"; }
  fs::path Destination() const { return scratch_.Path() / "Data"; }
  int Move() const {
    return MoveFolderTree((Source().string() + "/").c_str(), Destination().string().c_str());
  }
  ScratchFolder scratch_{"folder_move"};
};

TEST_F(FolderMove, MovesTheTreeAndKeepsDotEntries) {
  WriteBytes(Source() / "a.txt", "new a");
  WriteBytes(Source() / ".keep", "");
  fs::create_directories(Source() / "sub/deeper");
  WriteBytes(Source() / "sub/b.png", "b");
  WriteBytes(Source() / "sub/deeper/c.ogg", "c");
  WriteBytes(Destination() / "a.txt", "old a");
  // 1 means the whole tree moved. The older a.txt in the destination is replaced.
  EXPECT_EQ(Move(), 1);
  EXPECT_EQ(ReadBytes(Destination() / "a.txt"), "new a");
  EXPECT_EQ(ReadBytes(Destination() / "sub/b.png"), "b");
  EXPECT_EQ(ReadBytes(Destination() / "sub/deeper/c.ogg"), "c");
  // Entries whose names start with a dot are not moved, so .keep stays in the source.
  EXPECT_FALSE(fs::exists(Destination() / ".keep"));
  // The source keeps itself and its dot entries; emptied sub-folders go.
  EXPECT_TRUE(fs::exists(Source() / ".keep"));
  EXPECT_FALSE(fs::exists(Source() / "a.txt"));
  EXPECT_FALSE(fs::exists(Source() / "sub"));
}

// On one disk a file moves as itself, over the file it replaces: it keeps
// its mode and its times, as a copy would not.
TEST_F(FolderMove, MovedFilesKeepTheirModeAndTimes) {
  fs::create_directories(Source() / "sub");
  fs::create_directories(Destination() / "sub");
  WriteBytes(Source() / "sub/run.sh", "#!/bin/sh\n");
  WriteBytes(Destination() / "sub/run.sh", "old");
  fs::permissions(Source() / "sub/run.sh", fs::perms(0750));
  // The access and modification times are both set to the same fixed second count. A copied file
  // would carry the copy's own time instead.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (Source() / "sub/run.sh").c_str(), old, 0), 0);
  EXPECT_EQ(Move(), 1);
  struct stat moved{};
  ASSERT_EQ(stat((Destination() / "sub/run.sh").c_str(), &moved), 0);
  // The 07777 mask keeps all permission bits, including setuid, setgid and sticky.
  EXPECT_EQ(moved.st_mode & 07777, 0750u);
  EXPECT_EQ(moved.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(ReadBytes(Destination() / "sub/run.sh"), "#!/bin/sh\n");
  EXPECT_FALSE(fs::exists(Source() / "sub"));
}

TEST_F(FolderMove, RefusedMovesLeaveEverythingInPlace) {
  WriteBytes(Source() / "a.txt", "a");
  std::string source = Source().string();
  std::string upper = source;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Every refused call returns 0. The refused cases are the same path in other case, the same path
  // with trailing backslashes, a destination inside the source, a null name on either side, a
  // source that does not exist, and a source that is a file.
  EXPECT_EQ(MoveFolderTree(source.c_str(), upper.c_str()), 0);
  EXPECT_EQ(MoveFolderTree(source.c_str(), (source + "\\\\").c_str()), 0);
  EXPECT_EQ(MoveFolderTree(source.c_str(), (source + "/inner").c_str()), 0);
  EXPECT_EQ(MoveFolderTree(source.c_str(), nullptr), 0);
  EXPECT_EQ(MoveFolderTree(nullptr, source.c_str()), 0);
  EXPECT_EQ(MoveFolderTree((source + "_missing").c_str(), Destination().string().c_str()), 0);
  EXPECT_EQ(MoveFolderTree((Source() / "a.txt").string().c_str(),
                           Destination().string().c_str()), 0);
  // The refused calls created nothing and moved nothing.
  EXPECT_FALSE(fs::exists(Source() / "inner"));
  EXPECT_TRUE(fs::is_empty(Destination()));
  EXPECT_EQ(ReadBytes(Source() / "a.txt"), "a");
}

// A source that is a link, named with a separator after it or without.
TEST_F(FolderMove, ASourceThatIsALinkMovesNothing) {
  WriteBytes(Source() / "a.txt", "a");
  const fs::path link = scratch_.Path() / "linked";
  fs::create_directory_symlink(Source(), link);
  // Each spelling of the link is refused, and the real folder behind it stays untouched.
  for (const std::string& name : {link.string(), link.string() + "/", link.string() + "\\"}) {
    EXPECT_EQ(MoveFolderTree(name.c_str(), Destination().string().c_str()), 0) << name;
  }
  EXPECT_EQ(ReadBytes(Source() / "a.txt"), "a");
  EXPECT_TRUE(fs::is_empty(Destination()));
}

TEST_F(FolderMove, ATreeWithPathsTooLongToNameMovesNothing) {
  // a.txt would fit in the destination, zz/<250 letters> would not: a cut
  // path would name some other file, so the move is refused before it starts.
  WriteBytes(Source() / "a.txt", "a");
  fs::create_directories(Source() / "zz");
  WriteBytes(Source() / "zz" / std::string(250, 'n'), "n");
  fs::path deep = Destination();
  while (deep.string().size() < 3880) deep /= std::string(100, 'd');
  fs::create_directories(deep);
  // The source is named without a trailing separator here.
  EXPECT_EQ(MoveFolderTree(Source().string().c_str(), deep.string().c_str()), 0);
  EXPECT_EQ(ReadBytes(Source() / "a.txt"), "a");
  EXPECT_TRUE(fs::is_empty(deep));
}

TEST_F(FolderMove, AFailedFileStopsTheMoveWithWhatMovedSoFar) {
  WriteBytes(Source() / "a.txt", "a");
  WriteBytes(Source() / "b.txt", "b");
  WriteBytes(Source() / "c.txt", "c");
  // A folder named b.txt stands where the file must go, so that file's move fails.
  fs::create_directories(Destination() / "b.txt");  // a folder where the file must go
  EXPECT_EQ(Move(), 0);
  // These expectations need a.txt handled before b.txt and c.txt after it. The move stops at the
  // failure: a.txt stays moved and c.txt is not attempted.
  EXPECT_EQ(ReadBytes(Destination() / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(Source() / "a.txt"));
  EXPECT_EQ(ReadBytes(Source() / "b.txt"), "b");
  EXPECT_EQ(ReadBytes(Source() / "c.txt"), "c");
}

class GameClipboard : public ::testing::Test {
 protected:
  // Headless mode is switched on for each test and off again in TearDown.
  void SetUp() override { platform::SetClipboardHeadless(true); }
  void TearDown() override { platform::SetClipboardHeadless(false); }
};

TEST_F(GameClipboard, CopiesAndPastesUnicodeText) {
  ASSERT_TRUE(CopyTextToClipboard("日本語 text 😀"));
  // Pasting returns UTF-16, and the emoji survives the round trip.
  EXPECT_EQ(PasteTextFromClipboard(), u"日本語 text 😀");
  // The empty text is refused and the clipboard keeps what it had.
  EXPECT_FALSE(CopyTextToClipboard(""));
  EXPECT_EQ(PasteTextFromClipboard(), u"日本語 text 😀");
  // Emptying through the platform calls directly leaves no text, so the paste returns an empty
  // string.
  ASSERT_TRUE(platform::OpenClipboard(nullptr));
  ASSERT_TRUE(platform::EmptyClipboard());
  ASSERT_TRUE(platform::CloseClipboard());
  EXPECT_EQ(PasteTextFromClipboard(), u"");
}

TEST_F(GameClipboard, AClipboardHeldElsewhereCannotBeUsed) {
  ASSERT_TRUE(CopyTextToClipboard("before"));
  std::atomic<int> stage{0};
  // The holder thread opens the clipboard and keeps it open until stage reaches 2. The stage
  // handshake makes sure the main thread tries the clipboard only while it is held.
  std::thread holder([&] {
    platform::OpenClipboard(nullptr);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    platform::CloseClipboard();
  });
  while (stage != 1) std::this_thread::yield();
  // While the clipboard is held, copying fails and pasting gives an empty string. After release
  // the earlier text is still there.
  EXPECT_FALSE(CopyTextToClipboard("after"));
  EXPECT_EQ(PasteTextFromClipboard(), u"");
  stage = 2;
  holder.join();
  EXPECT_EQ(PasteTextFromClipboard(), u"before");
}

}  // namespace
