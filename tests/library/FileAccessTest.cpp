/*
 * Tests the file layer from its lowest piece up: memory streams behind a common set of stream
 * operations, then the choice of the installed file access table, then narrow tables whose paths
 * and find results are converted through the current char code, and last the archive settings and
 * the saved startup directory. The fixture puts the default table and archive settings back around
 * each test, because table and setting state is shared by every call in the process. Stream calls
 * through GetFileOps reach whichever table is installed when they are made.
 */
#include "FileAccess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveAccess.h"
#include "CharCode.h"
#include "Memory.h"
#include "Windows/PlatformFile.h"
#include "platform/Paths.h"

namespace {

// ---- Memory streams ----

TEST(MemoryStreamOps, ReadsWholeElementsThenTheRestAsOne) {
  const unsigned char image[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const StreamOps* ops = GetMemoryOps();
  MemoryStream* stream = NewMemoryStream(image, sizeof(image));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->image, image);
  EXPECT_EQ(stream->imageSize, 10u);

  unsigned char buffer[12];
  std::memset(buffer, 0xCC, sizeof(buffer));
  // Three 4-byte elements ask for 12 bytes from a 10-byte image; only two whole elements (8 bytes)
  // are copied, so buffer[8] keeps its 0xCC.
  EXPECT_EQ(ops->Read(buffer, 4, 3, stream), 2u);
  EXPECT_EQ(ops->Tell(stream), 8);
  EXPECT_EQ(buffer[7], 7);
  EXPECT_EQ(buffer[8], 0xCC);
  EXPECT_EQ(ops->Eof(stream), 0);

  std::memset(buffer, 0xCC, sizeof(buffer));
  // The 2 bytes left count as one element though shorter than 4, and the position reaches 10, yet
  // Eof stays 0.
  EXPECT_EQ(ops->Read(buffer, 4, 3, stream), 1u);
  EXPECT_EQ(ops->Tell(stream), 10);
  EXPECT_EQ(buffer[0], 8);
  EXPECT_EQ(buffer[1], 9);
  EXPECT_EQ(buffer[2], 0xCC);
  EXPECT_EQ(ops->Eof(stream), 0);

  // End of stream is reported only after a read that finds nothing, not when the position merely
  // reaches the end.
  EXPECT_EQ(ops->Read(buffer, 4, 3, stream), 0u);
  EXPECT_EQ(ops->Eof(stream), 1);
  EXPECT_EQ(ops->IdleCheck(stream), 1);
  EXPECT_EQ(ops->Close(stream), 0);
}

TEST(MemoryStreamOps, SeeksAreClampedToTheImage) {
  const unsigned char image[10] = {};
  const StreamOps* ops = GetMemoryOps();
  MemoryStream* stream = NewMemoryStream(image, sizeof(image));
  struct Row {
    int64_t offset;
    int origin;
    int64_t expected;
  };
  // Every seek succeeds and the position is clamped to 0..10; INT64_MAX from the end and INT64_MIN
  // from the current position must clamp rather than overflow.
  const Row rows[] = {
      {-5, StreamSeekSet, 0},   {11, StreamSeekSet, 10},       {4, StreamSeekSet, 4},
      {3, StreamSeekCurrent, 7}, {-100, StreamSeekCurrent, 0}, {-2, StreamSeekEnd, 8},
      {INT64_MAX, StreamSeekEnd, 10}, {INT64_MIN, StreamSeekCurrent, 0},
      {5, 3, 0},  // an unknown origin goes to the start
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ops->Seek(stream, row.offset, row.origin), 0);
    EXPECT_EQ(ops->Tell(stream), row.expected) << row.offset << " from " << row.origin;
  }
  unsigned char byte = 0;
  // A read at the end sets Eof, and the following seek clears it again even though the position
  // does not move.
  ops->Seek(stream, 0, StreamSeekEnd);
  ops->Read(&byte, 1, 1, stream);
  EXPECT_EQ(ops->Eof(stream), 1);
  ops->Seek(stream, 0, StreamSeekEnd);
  EXPECT_EQ(ops->Eof(stream), 0);
  ops->Close(stream);
}

TEST(MemoryStreamOps, AReadOfNothingLeavesTheStreamAlone) {
  const unsigned char image[4] = {1, 2, 3, 4};
  MemoryStream* stream = NewMemoryStream(image, sizeof(image));
  unsigned char untouched = 0xCC;
  // A zero count or a zero element size returns 0 without writing the buffer or moving the
  // position.
  EXPECT_EQ(MemoryOpsRead(&untouched, 4, 0, stream), 0u);
  EXPECT_EQ(MemoryOpsRead(&untouched, 0, 4, stream), 0u);
  EXPECT_EQ(untouched, 0xCC);
  EXPECT_EQ(MemoryOpsTell(stream), 0);
  MemoryOpsClose(stream);
}

TEST(MemoryStreamOps, TheStreamIsTrackedAndTheImageIsNotOwned) {
  // The stream takes one tracked allocation, freed by Close; the image it points at is neither
  // copied nor freed.
  const int before = GetTrackedAllocCount();
  std::vector<unsigned char> image(16, 7);
  MemoryStream* stream = NewMemoryStream(image.data(), image.size());
  EXPECT_EQ(GetTrackedAllocCount(), before + 1);
  MemoryOpsClose(stream);
  EXPECT_EQ(GetTrackedAllocCount(), before);
  EXPECT_EQ(image[0], 7);
}

// ---- Switching tables ----

// Every test starts and ends with the default table, archive use on, default settings.
class FileAccessTables : public ::testing::Test {
 protected:
  // Reset runs before and after each test, so a table or setting left by one test never reaches
  // the next.
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    SetCharCode(savedCharCode_);
  }
  // Archive use is switched on before the table is cleared, so the null install falls back to the
  // archive-aware default.
  static void Reset() {
    SetArchiveUse(1);
    InstallFileAccessTableWide(nullptr);
    SetArchiveExtensionWide(nullptr);
    ChangeArchiveKeyString(nullptr);
    SetLooseFileFirst(0);
  }

 private:
  // Captured when the fixture is built, before SetUp, so TearDown can undo the SetCharCode calls
  // made by some tests.
  CharEncoding savedCharCode_ = GetCurrentCharCode();
};

// The installed set is identified by its Open entry alone.
bool UsesPlainSet() { return GetFileAccessTable()->Open == PlainFileOpen; }
bool UsesArchiveAwareSet() { return GetFileAccessTable()->Open == ArchiveAwareOpen; }

// Either default set counts as default; repeating an off call changes nothing, and any nonzero
// value such as 5 reads back as on.
TEST_F(FileAccessTables, ArchiveUseSwitchesTheDefaultSet) {
  EXPECT_TRUE(UsesArchiveAwareSet());
  EXPECT_EQ(IsDefaultFileAccessTable(), 1);
  SetArchiveUse(0);
  EXPECT_TRUE(UsesPlainSet());
  EXPECT_EQ(IsArchiveUseOn(), 0);
  EXPECT_EQ(IsDefaultFileAccessTable(), 1);
  SetArchiveUse(0);
  EXPECT_TRUE(UsesPlainSet());
  SetArchiveUse(5);
  EXPECT_TRUE(UsesArchiveAwareSet());
  EXPECT_EQ(IsArchiveUseOn(), 1);
}

// A table the caller installed survives both archive-use switches; only a null install brings back
// a default set, chosen by the current archive use.
TEST_F(FileAccessTables, ACallersTableStaysWhenArchiveUseChanges) {
  FileAccessTable own = *GetPlainFileAccessSet();
  own.Open = [](const char16_t*, int, int, int) -> void* { return nullptr; };
  InstallFileAccessTableWide(&own);
  EXPECT_EQ(IsDefaultFileAccessTable(), 0);
  SetArchiveUse(0);
  EXPECT_EQ(GetFileAccessTable()->Open, own.Open);
  SetArchiveUse(1);
  EXPECT_EQ(GetFileAccessTable()->Open, own.Open);
  InstallFileAccessTable(nullptr);
  EXPECT_TRUE(UsesArchiveAwareSet());
}

// The default test ignores the IdleCheck and IsArchiveStream entries, so overriding them still
// counts as default, but a different FindNext does not.
TEST_F(FileAccessTables, TheDefaultTestIgnoresIdleCheckAndIsArchiveStream) {
  FileAccessTable table = *GetFileAccessTable();
  table.IdleCheck = [](void*) { return 1; };
  table.IsArchiveStream = [](void*) { return 1; };
  InstallFileAccessTableWide(&table);
  EXPECT_EQ(IsDefaultFileAccessTable(), 1);
  table.FindNext = [](FindHandle, FileFindInfoWide*) { return -1; };
  InstallFileAccessTableWide(&table);
  EXPECT_EQ(IsDefaultFileAccessTable(), 0);
}

// The archive-aware set's streams are slot numbers with the top four bits set;
// the plain set's are addresses.
bool IsArchiveAwareStream(void* stream) {
  return (reinterpret_cast<uintptr_t>(stream) & ~uintptr_t{0x0FFFFFFF}) == 0xF0000000u;
}

TEST_F(FileAccessTables, FileOpsForwardToTheTableCurrentAtTheCall) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("file_ops_" + std::to_string(getpid()));
  { std::FILE* out = std::fopen(file.c_str(), "wb"); std::fputs("abcdef", out); std::fclose(out); }
  const std::u16string path = platform::Utf8ToUtf16(file.string());

  void* stream = FileAccessOpen(path.c_str(), 0, 1, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(IsArchiveAwareStream(stream));
  const StreamOps* ops = GetFileOps();
  char buffer[8] = {};
  EXPECT_EQ(ops->Read(buffer, 1, 3, stream), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(ops->Seek(stream, -1, StreamSeekEnd), 0);
  EXPECT_EQ(ops->Tell(stream), 5);
  // With the archive-aware set, IdleCheck gives 1 and a loose file reports 0 from
  // FileAccessIsArchive; after Close the same handle reports -1.
  EXPECT_EQ(ops->IdleCheck(stream), 1);
  EXPECT_EQ(FileAccessIsArchive(stream), 0);
  EXPECT_EQ(ops->Close(stream), 0);
  EXPECT_EQ(FileAccessIsArchive(stream), -1) << "closed";

  // Archive use off: the same calls go to the plain set.
  SetArchiveUse(0);
  stream = FileAccessOpen(path.c_str(), 0, 1, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(IsArchiveAwareStream(stream));
  EXPECT_EQ(ops->Read(buffer, 1, 6, stream), 6u);
  EXPECT_EQ(ops->Eof(stream), 0);
  EXPECT_EQ(ops->Read(buffer, 1, 1, stream), 0u);
  // The plain set reports end of file as -1, where the memory stream gave 1.
  EXPECT_EQ(ops->Eof(stream), -1);
  EXPECT_EQ(ops->Close(stream), 0);
  std::filesystem::remove(file);
}

// ---- A set written over the char code ----

struct NarrowRecord {
  // Global because the set's entries are capture-less lambdas converted to function pointers, so
  // they can only record into shared state.
  std::vector<std::string> paths;
  std::string directory;
  std::string foundName;
};
NarrowRecord gNarrow;

// Fills only the entries these tests call and leaves every other one zeroed; Open hands back the
// record's address as the stream handle, and FindFirst hands back handle 77.
FileAccessTableNarrow RecordingNarrowSet() {
  FileAccessTableNarrow set{};
  set.Open = [](const char* path, int, int, int) -> void* {
    gNarrow.paths.push_back(path);
    return &gNarrow;
  };
  set.Close = [](void*) { return 0; };
  set.SetDir = [](const char* path) {
    gNarrow.paths.push_back(path);
    return 0;
  };
  set.GetDirSized = [](char* buffer, size_t bytes) {
    std::strncpy(buffer, gNarrow.directory.c_str(), bytes - 1);
    return 0;
  };
  set.FindFirst = [](const char* pattern, FileFindInfo* info) -> FindHandle {
    gNarrow.paths.push_back(pattern);
    std::memset(info, 0, sizeof(*info));
    std::strcpy(info->name, gNarrow.foundName.c_str());
    info->isDirectory = 1;
    info->size = 1234;
    info->lastWriteDate = FileDate{2001, 2, 3, 4, 5, 6};
    return 77;
  };
  return set;
}

TEST_F(FileAccessTables, ACharCodeSetGetsConvertedPathsAndGivesWideResults) {
  // With this char code, wide paths must arrive at the narrow set as char-code bytes, and its
  // directory and found names must come back as UTF-16.
  SetCharCode(CharCodeShiftJis);
  gNarrow = NarrowRecord{};
  gNarrow.directory = "\\\x83\x66\x81\x5B\x83\x5E";  // "\データ"
  gNarrow.foundName = "\x95\x5C.png";                  // "表.png"
  const FileAccessTableNarrow set = RecordingNarrowSet();
  InstallFileAccessTable(&set);
  EXPECT_EQ(IsDefaultFileAccessTable(), 0);

  EXPECT_EQ(FileAccessOpen(u"\u30C7\u30FC\u30BF\\a.png", 0, 1, 0), &gNarrow);
  EXPECT_EQ(FileAccessSetDir(u"\u8868"), 0);
  ASSERT_EQ(gNarrow.paths.size(), 2u);
  EXPECT_EQ(gNarrow.paths[0], "\x83\x66\x81\x5B\x83\x5E\\a.png");
  EXPECT_EQ(gNarrow.paths[1], "\x95\x5C");
  // The narrow set's handle gets -1 here, the same answer as for a closed stream above.
  EXPECT_EQ(FileAccessIsArchive(&gNarrow), -1);

  char16_t directory[64] = {};
  // The size passed is in bytes (128 here), not in UTF-16 units.
  FileAccessGetDir(directory, sizeof(directory));
  EXPECT_EQ(std::u16string(directory), u"\\\u30C7\u30FC\u30BF");

  FileFindInfoWide wide{};
  // The installed table exposes a wide FindFirst that wraps the narrow one and converts its
  // result.
  EXPECT_EQ(GetFileAccessTable()->FindFirst(u"*.png", &wide), 77);
  EXPECT_EQ(std::u16string(wide.name), u"\u8868.png");
  EXPECT_EQ(wide.isDirectory, 1);
  EXPECT_EQ(wide.size, 1234u);
  EXPECT_EQ(wide.lastWriteDate.second, 6);

  // Through the char-code find call the name comes back in the char code.
  FileFindInfo narrow{};
  EXPECT_EQ(FileAccessFindFirst("*.png", &narrow), 77);
  EXPECT_EQ(std::string(narrow.name), "\x95\x5C.png");
  EXPECT_EQ(narrow.lastWriteDate.year, 2001);
}

// 1535 units fit the char-code path buffer and 1536 do not; the longer path is refused before the
// set sees it, which is why only one path is recorded.
TEST_F(FileAccessTables, APathTooLongForTheCharCodeBufferIsNotOpenedCut) {
  const FileAccessTableNarrow set = RecordingNarrowSet();
  InstallFileAccessTable(&set);
  gNarrow = NarrowRecord{};
  const std::u16string longPath(1536, u'a');
  EXPECT_EQ(FileAccessOpen(longPath.c_str(), 0, 1, 0), nullptr);
  const std::u16string fitting(1535, u'a');
  EXPECT_EQ(FileAccessOpen(fitting.c_str(), 0, 1, 0), &gNarrow);
  EXPECT_EQ(gNarrow.paths.size(), 1u);
}

TEST(FileFindInfo, ConvertsTheNameAndCopiesTheRest) {
  const CharEncoding saved = GetCurrentCharCode();
  SetCharCode(CharCodeUtf8);
  FileFindInfoWide wide{};
  std::u16string name = u"\u8868.txt";
  std::copy(name.begin(), name.end(), wide.name);
  // A size of 2^40 checks that sizes above 32 bits survive both conversions.
  wide.size = 1ull << 40;
  wide.creationDate = FileDate{1999, 12, 31, 23, 59, 58};
  FileFindInfo narrow{};
  FileFindInfoWideToNarrow(&wide, &narrow);
  EXPECT_EQ(std::string(narrow.name), "\xE8\xA1\xA8.txt");
  EXPECT_EQ(narrow.size, 1ull << 40);
  EXPECT_EQ(narrow.creationDate.year, 1999);
  FileFindInfoWide back{};
  FileFindInfoNarrowToWide(&narrow, &back);
  EXPECT_EQ(std::u16string(back.name), name);
  EXPECT_EQ(back.creationDate.second, 58);
  SetCharCode(saved);
}

// ---- Archive settings ----

TEST_F(FileAccessTables, ArchiveExtensionKeepsOneToSixtyThreeCharacters) {
  // Up to 63 characters are kept; 64 characters or an empty text drop back to the default, not to
  // the previous extension.
  EXPECT_EQ(std::u16string(GetArchiveFileExtension()), u"RZA");
  SetCharCode(CharCodeUtf8);
  ChangeArchiveFileExtension("yorv");
  EXPECT_EQ(std::u16string(GetArchiveFileExtension()), u"yorv");
  const std::string longest(63, 'x');
  ChangeArchiveFileExtension(longest.c_str());
  EXPECT_EQ(platform::Utf16ToUtf8(GetArchiveFileExtension()), longest);
  ChangeArchiveFileExtension(std::string(64, 'x').c_str());
  EXPECT_EQ(std::u16string(GetArchiveFileExtension()), u"RZA");
  ChangeArchiveFileExtension("dat");
  ChangeArchiveFileExtension("");
  EXPECT_EQ(std::u16string(GetArchiveFileExtension()), u"RZA");
}

TEST_F(FileAccessTables, KeyStringKeepsSixtyThreeBytes) {
  // No key is set by default; a longer key is cut to its first 63 bytes and null clears it again.
  EXPECT_EQ(GetArchiveKeyString(), nullptr);
  EXPECT_STREQ(DefaultArchiveKeyString, "QMTRWPKZ");
  ChangeArchiveKeyString("secret");
  EXPECT_STREQ(GetArchiveKeyString(), "secret");
  const std::string longKey(100, 'k');
  ChangeArchiveKeyString(longKey.c_str());
  EXPECT_EQ(std::string(GetArchiveKeyString()), longKey.substr(0, 63));
  ChangeArchiveKeyString(nullptr);
  EXPECT_EQ(GetArchiveKeyString(), nullptr);
  // Any nonzero value reads back as 1.
  SetLooseFileFirst(3);
  EXPECT_EQ(IsLooseFileFirst(), 1);
}

TEST_F(FileAccessTables, TheStartupDirectoryComesBackAtTheEnd) {
  const std::filesystem::path start = std::filesystem::current_path();
  // The working directory saved here is what RestoreStartupDirectory goes back to after it has
  // been changed.
  EXPECT_EQ(SaveStartupDirectory(), 0);
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  EXPECT_EQ(RestoreStartupDirectory(), 0);
  EXPECT_EQ(std::filesystem::current_path(), start);
}

}  // namespace
