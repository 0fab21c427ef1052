#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"

namespace platform {
namespace {

TEST(ToPosixPath, ConvertsSeparatorsAndNormalises) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Data\\BasicData/Game.dat", "Data/BasicData/Game.dat"},
      {"\\save\\Save01.sav", "/save/Save01.sav"},
      {"/tmp//a\\\\b", "/tmp/a/b"},
      {"a\\b\\..\\c", "a/c"},
      {"a\\.\\b", "a/b"},
      {"..\\x", "../x"},
      {"a\\..\\..\\x", "../x"},
      {"\\..\\x", "/x"},
      {"Data\\", "Data/"},
      {"\\", "/"},
      {".", "."},
      {"a\\..", "."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToPosixPath(c.in), c.out) << c.in;
  EXPECT_EQ(ToPlatformPath("/home/a/b/"), "\\home\\a\\b\\");
}

TEST(TextConversion, RoundTripsAndCarriesBytesThatAreNotUtf8) {
  std::u16string wide = u"ゲーム\U0001F600a";
  EXPECT_EQ(Utf16ToUtf8(wide), "ゲーム\U0001F600a");
  EXPECT_EQ(Utf8ToUtf16("ゲーム\U0001F600a"), wide);
  // Unpaired surrogates outside the byte range have no bytes to stand for.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC7F))), "\xEF\xBF\xBD");
  struct Case {
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"\xC0\xAFz\xE3\x81", u"\xDCC0\xDCAFz\xDCE3\xDC81"},  // overlong, cut short
      {"\xF5\x80\x80", u"\xDCF5\xDC80\xDC80"},                // F5 to FF never lead
      {"\xF8\x88\x80\x80z", u"\xDCF8\xDC88\xDC80\xDC80z"},
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},                // an encoded surrogate
      {"a\xFF\xC3\xA9", u"a\xDCFF\u00E9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.wide) << c.bytes;
    EXPECT_EQ(Utf16ToUtf8(c.wide), c.bytes) << c.bytes;
  }
  std::string every;
  for (int byte = 1; byte < 256; ++byte) every += static_cast<char>(byte);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(every)), every);
}

TEST(DecodeUtf8, StepsOverOneMaximalInvalidSubpartAtATime) {
  struct Case {
    std::string bytes;
    std::vector<size_t> steps;  // where each decoded item ends
  } cases[] = {
      {"\xE3\x81\x82", {3}},
      {"\xE3\x81", {2}},                 // a cut sequence is one subpart
      {"\xE3\x81z", {2, 3}},
      {"\xF0\x9F\x98", {3}},
      {"\xF0\x80\x80", {1, 2, 3}},      // overlong: the lead alone
      {"\xF4\x90\x80\x80", {1, 2, 3, 4}},  // above U+10FFFF
      {"\xC2\xC2\xA9", {1, 3}},
  };
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    std::vector<size_t> steps;
    for (size_t position = 0; position < c.bytes.size();) {
      DecodeUtf8(bytes, c.bytes.size(), position);
      steps.push_back(position);
    }
    EXPECT_EQ(steps, c.steps) << c.bytes;
  }
}

TEST(NamesEqualIgnoringCase, FoldsLettersTheWayThePlatformDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Game.DAT", "game.dat", true},       {"Café", "CAFÉ", true},
      {"ＡＢＣ", "ａｂｃ", true},             {"Москва", "МОСКВА", true},
      {"data1", "data2", false},            {"ｱ", "ア", false},
      {"a", "a ", false},
      // Bytes that are not UTF-8 compare as themselves.
      {"save\x80", "save\x81", false},   {"SAVE\xFF", "save\xFF", true},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesEqualIgnoringCase(c.a, c.b), c.equal) << c.a << " " << c.b;
}

class ResolvePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/paths-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/Data/BasicData");
    Touch("Data/BasicData/Game.dat");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void Touch(const std::string& name) { std::ofstream(root_ + "/" + name) << name; }
  // Lets the folders' times fall far enough behind the clock that a listing
  // read now is kept for later lookups.
  static void LetFoldersSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }
  void Run(const std::string& command) {
    ASSERT_EQ(std::system(("cd '" + root_ + "' && " + command).c_str()), 0) << command;
  }

  std::string root_;
};

TEST_F(ResolvePathTest, FindsNamesInAnyCase) {
  ResolvedPath resolved = ResolvePath(ToPlatformPath(root_) + "\\DATA\\BasicData\\GAME.DAT");
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(resolved.path, root_ + "/Data/BasicData/Game.dat");
}

TEST_F(ResolvePathTest, KeepsAMissingNameAsWrittenAndReportsAMissingFolder) {
  ResolvedPath newFile = ResolvePath(root_ + "/data/NEW.txt");
  EXPECT_FALSE(newFile.exists);
  EXPECT_TRUE(newFile.parentFound);
  EXPECT_EQ(newFile.path, root_ + "/Data/NEW.txt");

  ResolvedPath missingFolder = ResolvePath(root_ + "/Nope/Game.dat");
  EXPECT_FALSE(missingFolder.exists);
  EXPECT_FALSE(missingFolder.parentFound);
}

TEST_F(ResolvePathTest, ExactCaseWinsOverOtherCases) {
  Touch("Data/readme.TXT");
  Touch("Data/README.txt");
  Touch("Data/ReadMe.txt");
  // Once from a fresh listing, once from a kept one.
  std::string first;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(ResolvePath(root_ + "/Data/README.txt").path, root_ + "/Data/README.txt");
    EXPECT_EQ(ResolvePath(root_ + "/data/ReadMe.txt").path, root_ + "/Data/ReadMe.txt");
    // Without an exact match one of them is chosen, the same one every time.
    if (first.empty()) first = ResolvePath(root_ + "/Data/readme.txt").path;
    EXPECT_EQ(ResolvePath(root_ + "/Data/readme.txt").path, first);
    EXPECT_TRUE(NamesEqualIgnoringCase(first.substr(root_.size()), "/Data/readme.txt"));
    LetFoldersSettle();
  }
}

TEST_F(ResolvePathTest, ResolvesEachFolderWhetherTheRestIsWrittenInItsCaseOrNot) {
  const struct {
    const char* asked;
    const char* found;  // empty: missing, with its folder there
  } cases[] = {
      {"/DATA/BasicData/Game.dat", "/Data/BasicData/Game.dat"},
      {"/Data/BASICDATA/Game.dat", "/Data/BasicData/Game.dat"},
      {"/Data/BasicData/game.DAT", "/Data/BasicData/Game.dat"},
      {"/data/basicdata/Game.dat.yorv", ""},
      {"/Data/BasicData/Gam.dat", ""},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.asked) + " round " + std::to_string(round));
      const ResolvedPath resolved = ResolvePath(root_ + c.asked);
      EXPECT_EQ(resolved.exists, *c.found != 0);
      EXPECT_TRUE(resolved.parentFound);
      if (*c.found != 0) {
        EXPECT_EQ(resolved.path, root_ + c.found);
      }
    }
    LetFoldersSettle();
  }
}

// A kept listing never hides what changed since: names added, renamed or
// removed by another process, or through this process's own calls, are seen
// by the very next lookup.
TEST_F(ResolvePathTest, SeesFilesAnotherProcessChangedAfterTheListingWasKept) {
  const struct {
    const char* command;
    const char* gone;   // asked in another case, must be missing after
    const char* there;  // asked in another case, must be found after
    const char* stored;
  } cases[] = {
      {"touch Data/BasicData/Later.dat", "", "DATA/basicdata/LATER.DAT", "Data/BasicData/Later.dat"},
      {"mv Data/BasicData/Later.dat Data/BasicData/Moved.dat", "data/basicdata/later.dat",
       "data/BASICDATA/moved.DAT", "Data/BasicData/Moved.dat"},
      {"rm Data/BasicData/Moved.dat", "data/basicdata/MOVED.dat", "", ""},
      {"mkdir Data/Saves && touch Data/Saves/Save01.sav", "", "DATA/saves/SAVE01.SAV",
       "Data/Saves/Save01.sav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    LetFoldersSettle();
    // Keep the listings of the folders on the way, hits and misses alike.
    ASSERT_TRUE(ResolvePath(root_ + "/DATA/basicdata/game.dat").exists);
    ASSERT_FALSE(ResolvePath(root_ + "/data/BASICDATA/nothing.dat").exists);
    ASSERT_FALSE(ResolvePath(root_ + "/data/saves/nothing.sav").exists);
    Run(c.command);
    if (*c.gone != 0) {
      EXPECT_FALSE(ResolvePath(root_ + "/" + c.gone).exists);
    }
    if (*c.there != 0) {
      const ResolvedPath there = ResolvePath(root_ + "/" + c.there);
      EXPECT_TRUE(there.exists);
      EXPECT_EQ(there.path, root_ + "/" + c.stored);
    }
  }
}

TEST_F(ResolvePathTest, SeesFilesItsOwnCallsChangedAtOnce) {
  auto wide = [&](const std::string& name) { return Utf8ToUtf16(root_ + "/" + name); };
  auto found = [&](const std::string& name) { return ResolvePath(root_ + "/" + name); };
  LetFoldersSettle();
  ASSERT_FALSE(found("data/basicdata/SAVE01.SAV").exists);
  ASSERT_FALSE(found("data/SAVES").exists);

  HANDLE created = CreateFileW(wide("DATA/BASICDATA/Save01.tmp").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  CloseHandle(created);
  EXPECT_EQ(found("data/basicdata/SAVE01.TMP").path, root_ + "/Data/BasicData/Save01.tmp");

  // A save written through a temporary file and a replacing rename.
  ASSERT_TRUE(MoveFileExW(wide("data/basicdata/save01.TMP").c_str(),
                          wide("Data/BasicData/Save01.sav").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(found("DATA/BasicData/Save01.tmp").exists);
  EXPECT_EQ(found("data/basicdata/SAVE01.SAV").path, root_ + "/Data/BasicData/Save01.sav");

  ASSERT_TRUE(CreateDirectoryW(wide("data/Saves").c_str(), nullptr));
  ASSERT_TRUE(MoveFileW(wide("DATA/BasicData/save01.sav").c_str(), wide("DATA/SAVES/Save01.sav").c_str()));
  EXPECT_FALSE(found("data/basicdata/SAVE01.SAV").exists);
  EXPECT_EQ(found("data/saves/SAVE01.SAV").path, root_ + "/Data/Saves/Save01.sav");

  ASSERT_TRUE(DeleteFileW(wide("DATA/saves/save01.SAV").c_str()));
  EXPECT_FALSE(found("data/saves/SAVE01.SAV").exists);
  ASSERT_TRUE(RemoveDirectoryW(wide("DATA/saves").c_str()));
  EXPECT_FALSE(found("data/SAVES").exists);
  EXPECT_TRUE(found("data/SAVES").parentFound);
}

TEST_F(ResolvePathTest, ResolvesRelativePathsFromTheCurrentFolder) {
  std::string saved = std::filesystem::current_path();
  ASSERT_EQ(chdir((root_ + "/Data").c_str()), 0);
  ResolvedPath resolved = ResolvePath("basicdata\\game.dat");
  ASSERT_EQ(chdir(saved.c_str()), 0);
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(resolved.path, "BasicData/Game.dat");
}

// Where a link leads cannot be told once a name on the way cannot be looked
// at: the path is then no answer at all, never one taken for a plain name.
TEST_F(ResolvePathTest, FollowingLinksPastTheSystemsPathLimitGivesNoAnswer) {
  std::filesystem::create_directory_symlink("/", root_ + "/up");
  EXPECT_EQ(FollowLinks(root_ + "/up/tmp"), "/tmp");
  EXPECT_EQ(FollowLinks(root_ + "/missing/x"), root_ + "/missing/x");
  EXPECT_EQ(FollowLinks(root_ + "/Data/BasicData/Game.dat/x"), root_ + "/Data/BasicData/Game.dat/x");
  EXPECT_EQ(FollowLinks(root_ + "/" + std::string(300, 'n') + "/up"), "");
  std::string deep = root_;
  while (deep.size() < 4100) deep += "/" + std::string(200, 'd');
  EXPECT_EQ(FollowLinks(deep + "/up"), "");
}

// The kernel's answer for real paths: a link met on the way is not the path
// that was checked, and names past the last existing one count as inside.
TEST_F(ResolvePathTest, TheKernelFindsRealPathsInAFolder) {
  std::filesystem::create_directory_symlink("Data", root_ + "/link");
  const std::string data = root_ + "/Data";
  const struct {
    std::string folder;
    std::string path;
    KernelPathAnswer answer;
  } cases[] = {
      {root_, data + "/BasicData/Game.dat", KernelPathAnswer::kInside},
      {root_, data + "/New/deeper.txt", KernelPathAnswer::kInside},
      {root_, root_, KernelPathAnswer::kInside},
      {root_, root_ + "/link/BasicData", KernelPathAnswer::kOutside},
      {data + "/BasicData", data + "/BasicData/../../x", KernelPathAnswer::kOutside},
      {data, data + "x/y", KernelPathAnswer::kOutside},
      {data + "/Packed", data + "/Packed/a/b.png", KernelPathAnswer::kInside},
      {"/", data, KernelPathAnswer::kInside},
  };
  for (const auto& c : cases) EXPECT_EQ(KernelFindsInside(c.folder, c.path), c.answer) << c.path;
  SetKernelPathCheck(false);
  EXPECT_EQ(KernelFindsInside(root_, data), KernelPathAnswer::kUnavailable);
  SetKernelPathCheck(true);
}

}  // namespace
}  // namespace platform
