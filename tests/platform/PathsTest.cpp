#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

TEST(TextConversion, RoundTripsAndReplacesBrokenUnits) {
  std::u16string wide = u"ゲーム\U0001F600a";
  EXPECT_EQ(Utf16ToUtf8(wide), "ゲーム\U0001F600a");
  EXPECT_EQ(Utf8ToUtf16("ゲーム\U0001F600a"), wide);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAFz\xE3\x81"), u"\uFFFD\uFFFDz\uFFFD\uFFFD");
  // Bytes F5 to FF never start a sequence.
  EXPECT_EQ(Utf8ToUtf16("\xF5\x80\x80"), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xF8\x88\x80\x80z"), u"\uFFFD\uFFFD\uFFFD\uFFFDz");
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
  EXPECT_EQ(ResolvePath(root_ + "/Data/README.txt").path, root_ + "/Data/README.txt");
  EXPECT_EQ(ResolvePath(root_ + "/data/ReadMe.txt").path, root_ + "/Data/ReadMe.txt");
  // Without an exact match one of them is chosen, the same one every time.
  std::string first = ResolvePath(root_ + "/Data/readme.txt").path;
  EXPECT_EQ(ResolvePath(root_ + "/Data/readme.txt").path, first);
  EXPECT_TRUE(NamesEqualIgnoringCase(first.substr(root_.size()), "/Data/readme.txt"));
}

TEST_F(ResolvePathTest, SeesFilesAnotherProcessCreatedAfterTheListingWasCached) {
  // Cache the listing of Data/BasicData through a case-insensitive lookup.
  ASSERT_TRUE(ResolvePath(root_ + "/Data/BasicData/game.dat").exists);
  std::string command = "touch '" + root_ + "/Data/BasicData/Later.dat'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ResolvedPath later = ResolvePath(root_ + "/DATA/basicdata/LATER.DAT");
  EXPECT_TRUE(later.exists);
  EXPECT_EQ(later.path, root_ + "/Data/BasicData/Later.dat");
}

TEST_F(ResolvePathTest, ResolvesRelativePathsFromTheCurrentFolder) {
  std::string saved = std::filesystem::current_path();
  ASSERT_EQ(chdir((root_ + "/Data").c_str()), 0);
  ResolvedPath resolved = ResolvePath("basicdata\\game.dat");
  ASSERT_EQ(chdir(saved.c_str()), 0);
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(resolved.path, "BasicData/Game.dat");
}

}  // namespace
}  // namespace platform
