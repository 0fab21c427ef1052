/*
 * Checks platform::fopen, _wfopen, rename and remove against files in a fresh temporary directory
 * for each test. The streams they return are driven with the standard C calls. The tests pin down
 * several behaviours: text-mode CR LF translation, ftell and fseek reporting byte offsets in the
 * file, and share modes enforced together with CreateFileA handles. They also cover
 * case-insensitive name matching, exclusive creation and the errno values of failures. Path turns
 * a directory-relative name into a platform path for those calls. Bytes and WriteBytes reach the
 * same file through standard file streams, so they see and set the raw bytes.
 */
#include "platform/Crt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace platform {
namespace {

class CrtTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place and creates the directory, so each test gets its own empty
  // root.
  void SetUp() override {
    char pattern[] = "/tmp/crt-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Only the platform calls take the converted path; Bytes and WriteBytes join the raw root and
  // the name.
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
    // "<not opened>" keeps a failed open apart from an empty file.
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
    // The upper-case name still opens text.txt, and text mode turns each CR LF back into LF.
    EXPECT_EQ(ReadAll("TEXT.TXT", "r"), "a\nb") << mode;
    EXPECT_EQ(ReadAll("text.txt", "rb"), "a\r\nb") << mode;
  }
  // An LF after a written CR still gets its own CR; a lone CR reads as it is.
  FILE* file = platform::fopen(Path("text.txt").c_str(), "w");
  std::fputs("x\r\n", file);
  std::fclose(file);
  // Writing "x\r\n" gives x, CR, then CR LF, and reading drops only the CR that comes before LF,
  // so "x\r\n" comes back.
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
  // A CR at the very end has no LF to pair with, so it is read as it is.
  raw += "\r";
  expected += "\r";
  WriteBytes("long.txt", raw);
  EXPECT_EQ(ReadAll("long.txt", "r"), expected);
}

TEST_F(CrtTest, TextModePositionsAreFileOffsets) {
  WriteBytes("lines.txt", "a\r\nb\r\nc\r\n");
  FILE* file = platform::fopen(Path("lines.txt").c_str(), "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fgetc(file), 'a');
  EXPECT_EQ(std::fgetc(file), '\n');
  // After 'a' and the LF that came from CR LF, the position is 3, the byte offset, not the two
  // characters read.
  EXPECT_EQ(std::ftell(file), 3);
  EXPECT_EQ(std::fgetc(file), 'b');
  ASSERT_EQ(std::fseek(file, 3, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(file), 'b');
  ASSERT_EQ(std::fseek(file, -1, SEEK_CUR), 0);
  EXPECT_EQ(std::ftell(file), 3);
  // Three bytes back from the end of the 9-byte file is offset 6, the 'c'.
  ASSERT_EQ(std::fseek(file, -3, SEEK_END), 0);
  EXPECT_EQ(std::fgetc(file), 'c');
  std::fclose(file);

  file = platform::fopen(Path("lines.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("a\nb\n", file);
  // "a\nb\n" becomes a CR LF b CR LF, which is six bytes.
  EXPECT_EQ(std::ftell(file), 6);
  std::fclose(file);
}

TEST_F(CrtTest, TextModeSeeksLandWhereTheStreamReportedItWas) {
  // Long enough that the stream reads ahead more than once, with CR LF, lone
  // CR and lone LF on every side of its read boundaries.
  std::string raw;
  // Each piece is CR LF when i is a multiple of 5. Otherwise it is a lone CR on multiples of 7, a
  // lone LF on multiples of 11, and "xy" for the rest; for example, i = 35 gives CR LF and i = 77
  // gives a lone CR.
  for (int i = 0; i < 2500; ++i) raw += i % 5 == 0 ? "\r\n" : i % 7 == 0 ? "\r" : i % 11 == 0 ? "\n" : "xy";
  WriteBytes("long.txt", raw);
  FILE* file = platform::fopen(Path("long.txt").c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::vector<std::pair<long, int>> seen;  // position before each character, and the character
  for (;;) {
    long position = std::ftell(file);
    int c = std::fgetc(file);
    if (c == EOF) break;
    seen.emplace_back(position, c);
  }
  // At end of file the position equals the file's raw size, not the count of characters read.
  EXPECT_EQ(std::ftell(file), static_cast<long>(raw.size()));
  // Every 37th recorded position is sought back to and must yield the same character again.
  for (size_t i = 0; i < seen.size(); i += 37) {
    ASSERT_EQ(std::fseek(file, seen[i].first, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(file), seen[i].second) << "at " << seen[i].first;
  }
  std::fclose(file);

  // Writing over a reported position, then reading back through the same stream.
  file = platform::fopen(Path("edit.txt").c_str(), "w+");
  ASSERT_NE(file, nullptr);
  std::fputs("one\n", file);
  // "one\n" is written as three characters and CR LF, so the position is 5.
  long second = std::ftell(file);
  std::fputs("two\nthree\n", file);
  ASSERT_EQ(std::fseek(file, second, SEEK_SET), 0);
  // "TWO\n" takes the same five bytes as "two\n", so "three" is left intact.
  std::fputs("TWO\n", file);
  std::rewind(file);
  char line[16];
  ASSERT_NE(std::fgets(line, sizeof(line), file), nullptr);
  EXPECT_STREQ(line, "one\n");
  // Reading back "one\n" lands on the same offset that writing reported.
  EXPECT_EQ(std::ftell(file), second);
  ASSERT_NE(std::fgets(line, sizeof(line), file), nullptr);
  EXPECT_STREQ(line, "TWO\n");
  std::fclose(file);
  EXPECT_EQ(Bytes("edit.txt"), "one\r\nTWO\r\nthree\r\n");
}

TEST_F(CrtTest, StreamsAndHandlesShareOneSetOfShareModes) {
  WriteBytes("save.dat", "kept");
  // Share mode 0 lets no other opener in.
  HANDLE writer = CreateFileA(Path("save.dat").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  for (const char* mode : {"w", "r", "a+b"}) {
    errno = 0;
    // Every mode is refused, including "w", which leaves the contents untruncated as the next
    // check shows; the name differs only in case.
    EXPECT_EQ(platform::fopen(Path("SAVE.dat").c_str(), mode), nullptr) << mode;
    EXPECT_EQ(errno, EACCES) << mode;
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << mode;
  }
  EXPECT_EQ(Bytes("save.dat"), "kept");
  CloseHandle(writer);

  FILE* stream = platform::fopen(Path("save.dat").c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  // Reading and writing are shared, deleting is not.
  FILE* second = platform::fopen(Path("save.dat").c_str(), "r+");
  EXPECT_NE(second, nullptr);
  std::fclose(second);
  errno = 0;
  // Removing and renaming need delete access, which the open stream does not share.
  EXPECT_EQ(platform::remove(Path("save.dat").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(platform::rename(Path("save.dat").c_str(), Path("moved.dat").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  // A handle that asks for no sharing fails because the stream is open.
  EXPECT_EQ(CreateFileA(Path("save.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  std::fclose(stream);
  EXPECT_EQ(platform::remove(Path("save.dat").c_str()), 0);
}

TEST_F(CrtTest, BinaryAndAppendModes) {
  FILE* file = platform::_wfopen(Utf8ToUtf16(Path("save.bin")).c_str(), u"wb");
  ASSERT_NE(file, nullptr);
  std::fwrite("a\nb", 1, 3, file);
  std::fclose(file);
  EXPECT_EQ(Bytes("save.bin"), "a\nb");

  // Text-mode append writes LF as CR LF and binary append does not, giving "a\nbc\r\nd\n".
  file = platform::fopen(Path("Save.BIN").c_str(), "a");
  ASSERT_NE(file, nullptr);
  std::fputs("c\n", file);
  std::fclose(file);
  file = platform::fopen(Path("save.bin").c_str(), "ab");
  std::fputs("d\n", file);
  std::fclose(file);
  EXPECT_EQ(Bytes("save.bin"), "a\nbc\r\nd\n");
}

// Path("") names the directory itself, which gives EACCES; an unknown mode letter or "rw" gives
// EINVAL.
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

TEST_F(CrtTest, ExclusiveWritesMakeNewFilesOnlyAndNeverFollowALink) {
  FILE* file = platform::fopen(Path("new.bin").c_str(), "wbx");
  ASSERT_NE(file, nullptr);
  std::fputs("a\n", file);
  std::fclose(file);
  EXPECT_EQ(Bytes("new.bin"), "a\n");
  WriteBytes("target.txt", "kept");
  std::filesystem::create_symlink(root_ + "/target.txt", root_ + "/link");
  std::filesystem::create_symlink(root_ + "/missing.txt", root_ + "/dangling");
  // An existing file reached under another case, a link to an existing file and a dangling link
  // all fail with EEXIST.
  for (const char* name : {"NEW.BIN", "link", "dangling"}) {
    errno = 0;
    EXPECT_EQ(platform::fopen(Path(name).c_str(), "w+x"), nullptr) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  EXPECT_EQ(Bytes("new.bin"), "a\n");
  EXPECT_EQ(Bytes("target.txt"), "kept");
  // The dangling link's target was not created through it.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/missing.txt"));
  // x is refused alongside r or a, and when it is repeated.
  for (const char* mode : {"rx", "ax", "wxx"}) {
    errno = 0;
    EXPECT_EQ(platform::fopen(Path("other").c_str(), mode), nullptr) << mode;
    EXPECT_EQ(errno, EINVAL) << mode;
  }
}

TEST_F(CrtTest, RenameRefusesAnExistingTargetAndRemoveDeletes) {
  WriteBytes("Game.dat", "data");
  WriteBytes("Game.dat.broken", "older");
  errno = 0;
  // The target exists under another case, so rename fails and both files keep their bytes.
  EXPECT_EQ(platform::rename(Path("game.dat").c_str(), Path("GAME.dat.broken").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Bytes("Game.dat"), "data");
  EXPECT_EQ(Bytes("Game.dat.broken"), "older");
  // A new name that only extends the old one is free, so the rename goes through.
  EXPECT_EQ(platform::_wrename(Utf8ToUtf16(Path("game.dat")).c_str(),
                               Utf8ToUtf16(Path("Game.dat.brokenx")).c_str()),
            0);
  EXPECT_EQ(Bytes("Game.dat.brokenx"), "data");

  EXPECT_EQ(platform::remove(Path("GAME.DAT.BROKEN").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/Game.dat.broken"));
  errno = 0;
  // The file is already gone, so a second remove gives ENOENT.
  EXPECT_EQ(platform::_wremove(Utf8ToUtf16(Path("Game.dat.broken")).c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  // A missing source also gives ENOENT.
  EXPECT_EQ(platform::rename(Path("none").c_str(), Path("other").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace platform
