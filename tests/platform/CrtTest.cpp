#include "platform/Crt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Paths.h"

namespace platform {
namespace {

class CrtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/crt-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string Path(const std::string& name) const { return ToPlatformPath(root_ + "/" + name); }
  std::string Bytes(const std::string& name) const {
    std::ifstream file(root_ + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  void WriteBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(root_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string ReadAll(const std::string& name, const char* mode) const {
    FILE* file = platform::fopen(Path(name).c_str(), mode);
    if (file == nullptr) return "<not opened>";
    std::string text;
    char buffer[1000];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
  }

  std::string root_;
};

TEST_F(CrtTest, TextModeWritesCrLfAndReadsLf) {
  for (const char* mode : {"w", "wt"}) {
    FILE* file = platform::fopen(Path("text.txt").c_str(), mode);
    ASSERT_NE(file, nullptr) << mode;
    std::fputs("a\nb", file);
    std::fclose(file);
    EXPECT_EQ(Bytes("text.txt"), "a\r\nb") << mode;
    EXPECT_EQ(ReadAll("TEXT.TXT", "r"), "a\nb") << mode;
    EXPECT_EQ(ReadAll("text.txt", "rb"), "a\r\nb") << mode;
  }
  // An LF after a written CR still gets its own CR; a lone CR reads as it is.
  FILE* file = platform::fopen(Path("text.txt").c_str(), "w");
  std::fputs("x\r\n", file);
  std::fclose(file);
  EXPECT_EQ(Bytes("text.txt"), "x\r\r\n");
  EXPECT_EQ(ReadAll("text.txt", "r"), "x\r\n");
}

TEST_F(CrtTest, TextModeJoinsCrLfAcrossReadChunks) {
  // CR LF pairs placed on every offset around the stream's buffer boundaries.
  std::string raw;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    raw += (i % 7 == 0) ? "\r\n" : "ab";
    expected += (i % 7 == 0) ? "\n" : "ab";
  }
  raw += "\r";
  expected += "\r";
  WriteBytes("long.txt", raw);
  EXPECT_EQ(ReadAll("long.txt", "r"), expected);
}

TEST_F(CrtTest, BinaryAndAppendModes) {
  FILE* file = platform::_wfopen(Utf8ToUtf16(Path("save.bin")).c_str(), u"wb");
  ASSERT_NE(file, nullptr);
  std::fwrite("a\nb", 1, 3, file);
  std::fclose(file);
  EXPECT_EQ(Bytes("save.bin"), "a\nb");

  file = platform::fopen(Path("Save.BIN").c_str(), "a");
  ASSERT_NE(file, nullptr);
  std::fputs("c\n", file);
  std::fclose(file);
  file = platform::fopen(Path("save.bin").c_str(), "ab");
  std::fputs("d\n", file);
  std::fclose(file);
  EXPECT_EQ(Bytes("save.bin"), "a\nbc\r\nd\n");
}

TEST_F(CrtTest, OpenFailuresSetErrno) {
  struct Case {
    std::string path;
    const char* mode;
    int error;
  } cases[] = {
      {Path("missing.txt"), "r", ENOENT},
      {Path("no/such.txt"), "w", ENOENT},
      {Path(""), "r", EACCES},
      {Path("x.txt"), "q", EINVAL},
      {Path("x.txt"), "rw", EINVAL},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(platform::fopen(c.path.c_str(), c.mode), nullptr) << c.path << " " << c.mode;
    EXPECT_EQ(errno, c.error) << c.path << " " << c.mode;
  }
}

TEST_F(CrtTest, RenameRefusesAnExistingTargetAndRemoveDeletes) {
  WriteBytes("Game.dat", "data");
  WriteBytes("Game.dat.broken", "older");
  errno = 0;
  EXPECT_EQ(platform::rename(Path("game.dat").c_str(), Path("GAME.dat.broken").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Bytes("Game.dat"), "data");
  EXPECT_EQ(Bytes("Game.dat.broken"), "older");
  EXPECT_EQ(platform::_wrename(Utf8ToUtf16(Path("game.dat")).c_str(),
                               Utf8ToUtf16(Path("Game.dat.brokenx")).c_str()),
            0);
  EXPECT_EQ(Bytes("Game.dat.brokenx"), "data");

  EXPECT_EQ(platform::remove(Path("GAME.DAT.BROKEN").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/Game.dat.broken"));
  errno = 0;
  EXPECT_EQ(platform::_wremove(Utf8ToUtf16(Path("Game.dat.broken")).c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform::rename(Path("none").c_str(), Path("other").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace platform
