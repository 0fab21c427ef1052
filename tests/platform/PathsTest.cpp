#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
