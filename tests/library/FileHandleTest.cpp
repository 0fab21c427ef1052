/*
 * Exercises file handles through the library's calls: sizes and reads of loose files and archive
 * members, paths in the current character code, paths too long for the local conversion buffer,
 * queued opens and reads served by loading workers, ending the file layer and dumping a handle.
 * The fixture starts the file layer with the default access table, UTF-8 paths, the "yorv" archive
 * extension and loading done at once, and writes a ten-byte file every test can read. TearDown
 * ends the layer and restores the character code saved when the fixture was built. Tests compare
 * the File entry of the handle type table before and after failing calls to prove no handle is
 * left behind.
 */
#include "FileHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Archive.h"
#include "AsyncLoad.h"
#include "CharCode.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/support/AsyncPool.h"
#include "tests/support/ScratchFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Copies the characters byte for byte without a terminator; Text("0123456789") is ten bytes.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reinterprets the generic data LookupHandleData returns as file handle data so tests can inspect
// its stream and async header; a deleted handle gives null, which several tests check.
FileHandleData* DataOf(TypedHandle handle) {
  return reinterpret_cast<FileHandleData*>(LookupHandleData(handle));
}

// Paths in UTF-8, the game's archive extension, loading done at once; every
// File handle is gone afterwards.
class FileHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    InitFileAccess();
    InstallFileAccessTableWide(nullptr);
    SetCharCode(CharCodeUtf8);
    SetArchiveExtensionWide(u"yorv");
    // Loading is switched off so opens run at once unless a test turns queuing on itself.
    SetASyncLoadOn(0);
    Put("ten.txt", Text("0123456789"));
  }
  void TearDown() override {
    SetASyncLoadOn(0);
    TermFileAccess();
    SetArchiveExtensionWide(nullptr);
    SetCharCode(savedCharCode_);
    // Runs after TermFileAccess, when no file handle still uses an archive.
    CloseUnreferencedArchives(1);
  }

  // Creates any parent folders the name implies, so names with folders work, and returns the
  // written file's path.
  fs::path Put(const std::string& name, const Bytes& bytes) {
    fs::create_directories((scratch_.Path() / name).parent_path());
    return scratch_.Write(name, bytes);
  }
  std::string PathOf(const std::string& name) const { return (scratch_.Path() / name).string(); }
  // Count of live File handles, read from the shared handle type table.
  static int LiveFileHandles() { return HandleTypeTable[HandleTypeFile].count; }

  ScratchFolder scratch_{"file_handles"};

 private:
  // Captured at construction, before SetUp switches to UTF-8, so TearDown can restore the earlier
  // code.
  CharEncoding savedCharCode_ = GetCurrentCharCode();
};

TEST_F(FileHandles, SizesAndReadsOfLooseFilesAndMembers) {
  Put("empty.txt", {});
  Bytes data(1000);
  // Byte i is i/7, giving runs of seven equal bytes; the member is checked at its decoded length
  // of 1000, not its coded size.
  for (size_t index = 0; index < data.size(); ++index) {
    data[index] = static_cast<uint8_t>(index / 7);
  }
  ArchiveWriter writer;
  writer.AddFile("Picture/a.png", data, ArchiveCoding::LzHuffman);
  Put("Data.yorv", writer.Build());

  EXPECT_EQ(GetFileSizeByPath(PathOf("missing.txt").c_str()), -1);
  EXPECT_EQ(GetFileSizeByPath(PathOf("empty.txt").c_str()), 0);
  EXPECT_EQ(GetFileSizeByPath(PathOf("ten.txt").c_str()), 10);
  // The archive Data.yorv is addressed as a folder named Data, with its member below it.
  EXPECT_EQ(GetFileSizeByPath(PathOf("Data/Picture/a.png").c_str()), 1000) << "decoded size";

  const TypedHandle handle = FileHandleOpen(PathOf("ten.txt").c_str(), 0);
  ASSERT_GT(handle, 0);
  char buffer[100] = {};
  EXPECT_EQ(FileHandleRead(buffer, 4, handle), 4);
  EXPECT_EQ(FileHandleSize(handle), 10);
  // Asking for 96 bytes at position 4 gives only the 6 left; the zeroed buffer keeps the result
  // terminated for the string compare.
  EXPECT_EQ(FileHandleRead(buffer + 4, sizeof(buffer) - 4, handle), 6) << "what remained";
  EXPECT_EQ(std::string(buffer), "0123456789");
  EXPECT_EQ(FileHandleRead(buffer, 1, handle), 0) << "at the end";
  // After the delete, every call on the stale handle fails with -1, a second delete included.
  EXPECT_EQ(DeleteGraphHandle(handle), 0);
  EXPECT_EQ(FileHandleRead(buffer, 1, handle), -1);
  EXPECT_EQ(FileHandleSize(handle), -1);
  EXPECT_EQ(DeleteGraphHandle(handle), -1);

  const TypedHandle member = FileHandleOpen(PathOf("Data/Picture/a.png").c_str(), 0);
  ASSERT_GT(member, 0);
  EXPECT_EQ(FileHandleSize(member), 1000) << "decoded size";
  Bytes read(data.size());
  EXPECT_EQ(FileHandleRead(read.data(), read.size(), member), 1000);
  EXPECT_EQ(read, data);

  const int live = LiveFileHandles();
  // A failed open done at once returns 0, not -1, and must not leave a half-made handle in the
  // table.
  EXPECT_EQ(FileHandleOpen(PathOf("missing.txt").c_str(), 0), 0);
  EXPECT_EQ(LiveFileHandles(), live) << "no handle left behind";
  EXPECT_EQ(FileHandleRead(buffer, 1, -1), -1);
  EXPECT_EQ(FileHandleSize(-1), -1);
  const TypedHandle empty = FileHandleOpen(PathOf("empty.txt").c_str(), 0);
  EXPECT_EQ(FileHandleSize(empty), 0);
  DeleteGraphHandle(empty);
}

TEST_F(FileHandles, PathsComeInTheCharCodeAndMayBeLong) {
  Put("\xE8\xA1\xA8.txt", Text("table"));  // 表.txt
  SetCharCode(CharCodeShiftJis);
  // The same name spelled in Shift_JIS bytes; the lookup has to convert from the current code to
  // reach the file written under its UTF-8 name.
  const std::string shiftJis = scratch_.Path().string() + "/\x95\x5C.txt";
  EXPECT_EQ(GetFileSizeByPath(shiftJis.c_str()), 5);
  const TypedHandle handle = FileHandleOpen(shiftJis.c_str(), 0);
  ASSERT_GT(handle, 0);
  char buffer[8] = {};
  EXPECT_EQ(FileHandleRead(buffer, sizeof(buffer), handle), 5);

  // Longer than the local conversion buffer holds.
  SetCharCode(CharCodeUtf8);
  // Each "d/../" step climbs back out, so the path still names ten.txt but runs past 600
  // characters.
  std::string detour;
  while (detour.size() < 600) detour += "d/../";
  const std::string longPath = scratch_.Path().string() + "/" + detour + "ten.txt";
  EXPECT_EQ(GetFileSizeByPath(longPath.c_str()), 10);
  EXPECT_GT(FileHandleOpen(longPath.c_str(), 0), 0);
}

// The platform refuses new pages and the heaps' room for blocks of the
// converted path's size is taken: a path too long for the local buffer
// cannot be converted.
TEST_F(FileHandles, ALongPathThatFindsNoMemoryToConvertGivesMinusOne) {
  // About 40000 characters of steps that cancel out; converting needs a heap block of `converted`
  // bytes, one UTF-16 unit per character plus the terminator.
  std::string detour;
  while (detour.size() < 40000) detour += "d/../";
  const std::string longPath = scratch_.Path().string() + "/" + detour + "ten.txt";
  const size_t converted = (longPath.size() + 1) * sizeof(char16_t);
  // VirtualAlloc is swapped through the API table so no new pages come from the platform; it and
  // the held blocks are given back before the checks.
  const auto savedAlloc = gApiTable.VirtualAlloc;
  gApiTable.VirtualAlloc = [](platform::LPVOID, platform::SIZE_T, platform::DWORD,
                              platform::DWORD) -> platform::LPVOID { return nullptr; };
  // Takes blocks of the converted size until the tracked heaps refuse, so the conversion's own
  // block of that size cannot be had.
  std::vector<void*> held;
  while (void* block = TrackedAlloc(converted, __FILE__, __LINE__)) held.push_back(block);
  const int live = LiveFileHandles();
  const TypedHandle handle = FileHandleOpen(longPath.c_str(), 0);
  const int64_t size = GetFileSizeByPath(longPath.c_str());
  gApiTable.VirtualAlloc = savedAlloc;
  for (void* block : held) TrackedFree(block);
  // Running out of memory gives -1 from both calls, unlike a missing file's 0 from FileHandleOpen,
  // and still creates no handle.
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(LiveFileHandles(), live);

  // With memory the same path opens.
  const TypedHandle opened = FileHandleOpen(longPath.c_str(), 0);
  EXPECT_GT(opened, 0);
  DeleteGraphHandle(opened);
}

TEST_F(FileHandles, QueuedOpenAndReadRunOnTheLoadingWorkers) {
  // One regular worker; the blocker queued below keeps it busy until release is set.
  TestASyncLoadPool pool(1);
  // Holds the only regular worker, so that queued requests wait.
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::function<void()> blocker = [&] {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  QueueBody(&blocker);
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));

  // With queuing on, the open returns a handle at once, in async state 1 and without a stream.
  SetASyncLoadOn(1);
  const TypedHandle handle = FileHandleOpen(PathOf("ten.txt").c_str(), 0);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(GetHandleASyncState(handle), 1);
  EXPECT_EQ(DataOf(handle)->stream, nullptr) << "the open waits for a worker";

  // The read first runs the pending open, then is queued itself.
  char buffer[16] = {};
  // The read returns 0 because it is queued, not because the file is empty; its 10 bytes land in
  // buffer once the worker is released.
  EXPECT_EQ(FileHandleRead(buffer, sizeof(buffer), handle), 0);
  EXPECT_NE(DataOf(handle)->stream, nullptr);
  EXPECT_EQ(DataOf(handle)->header.asyncResult, 0) << "the open's result";
  EXPECT_EQ(GetHandleASyncState(handle), 1);

  // Deleted while its read waits: the delete waits for the read.
  EXPECT_EQ(DeleteGraphHandle(handle), 0);
  // While the read is pending, RunDeferredDeletes(0) leaves the data in place; only after the
  // worker finishes does RunDeferredDeletes(1) free it.
  RunDeferredDeletes(0);
  ASSERT_NE(DataOf(handle), nullptr);
  release = true;
  ASSERT_TRUE(ServeUntil([&] { return GetHandleASyncState(handle) == 0; }));
  // asyncResult now holds the read's byte count rather than the open's 0.
  EXPECT_EQ(DataOf(handle)->header.asyncResult, 10);
  EXPECT_EQ(std::string(buffer), "0123456789");
  RunDeferredDeletes(1);
  EXPECT_EQ(DataOf(handle), nullptr);
  ASSERT_TRUE(WaitUntil([] { return GetASyncLoadRequestCount() == 0; }));
}

TEST_F(FileHandles, AFailedQueuedOpenDeletesItsHandle) {
  TestASyncLoadPool pool(1);
  SetASyncLoadOn(1);
  const TypedHandle handle = FileHandleOpen(PathOf("missing.txt").c_str(), 0);
  ASSERT_GT(handle, 0) << "a queued open answers at once";
  char buffer[4];
  // The read first runs the pending open; that open fails, so the handle is deleted and the read
  // reports -1.
  EXPECT_EQ(FileHandleRead(buffer, sizeof(buffer), handle), -1);
  EXPECT_EQ(DataOf(handle), nullptr);
  ASSERT_TRUE(WaitUntil([] { return GetASyncLoadRequestCount() == 0; }));
}

TEST_F(FileHandles, TheSizeOfAQueuedOpenComesOnceTheOpenHasRun) {
  TestASyncLoadPool pool(1);
  SetASyncLoadOn(1);
  const TypedHandle sized = FileHandleOpen(PathOf("ten.txt").c_str(), 0);
  ASSERT_GT(sized, 0);
  // The size of a queued handle comes after its open has run, and is -1 when that open fails.
  EXPECT_EQ(FileHandleSize(sized), 10);
  DeleteGraphHandle(sized);
  const TypedHandle missing = FileHandleOpen(PathOf("missing.txt").c_str(), 0);
  ASSERT_GT(missing, 0);
  EXPECT_EQ(FileHandleSize(missing), -1);
  ASSERT_TRUE(WaitUntil([] { return GetASyncLoadRequestCount() == 0; }));
}

TEST_F(FileHandles, EndingTheFileLayerClosesEveryStream) {
  ArchiveWriter writer;
  writer.AddFile("a.txt", Text("a"));
  const fs::path archive = Put("Data.yorv", writer.Build());
  const TypedHandle first = FileHandleOpen(PathOf("Data/a.txt").c_str(), 0);
  const TypedHandle second = FileHandleOpen(PathOf("Data/a.txt").c_str(), 0);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  std::u16string archivePath = u"";
  // The archive table keys paths with backslashes, so the scratch path is widened one char at a
  // time with every '/' turned into '\'.
  for (const char c : archive.string()) archivePath += c == '/' ? u'\\' : static_cast<char16_t>(c);
  const int index = FindOpenArchive(archivePath.c_str());
  ASSERT_GE(index, 0);
  // Two open members of the same archive count as two uses of its entry.
  EXPECT_EQ(GetArchiveTableEntry(index)->useCount, 2);

  ClearLoggedTexts();
  // Ending closes both streams, drops the archive's uses to 0 and deletes the handles; a second
  // end or a second start fails with -1.
  EXPECT_EQ(TermFileAccess(), 0);
  EXPECT_EQ(GetArchiveTableEntry(index)->useCount, 0);
  EXPECT_EQ(DataOf(first), nullptr);
  EXPECT_EQ(TermFileAccess(), -1);
  EXPECT_EQ(InitFileAccess(), 0);
  EXPECT_EQ(InitFileAccess(), -1);
  // Neither end nor the refused second start logs anything; only the successful start's line is
  // recorded.
  EXPECT_EQ(LoggedText(), "ファイルアクセス処理の初期化...成功\n");
}

TEST_F(FileHandles, TheDumpLogsSizeAndPositionAndKeepsThePosition) {
  const TypedHandle handle = FileHandleOpen(PathOf("ten.txt").c_str(), 0);
  ASSERT_GT(handle, 0);
  char buffer[4] = {};
  ASSERT_EQ(FileHandleRead(buffer, 3, handle), 3);
  ClearLoggedTexts();
  // The dump reports size 10 and position 3 after a 3-byte read, with the handle as eight hex
  // digits; the next read still yields '3', so the dump keeps the position.
  EXPECT_EQ(DumpFileHandle(LookupHandleData(handle)), 0);
  char expected[96];
  std::snprintf(expected, sizeof(expected),
                "Handle:0x%08x Type:Normal    FileSize:10 CurrentPos:3\n", handle);
  EXPECT_EQ(LoggedText(), expected);
  EXPECT_EQ(FileHandleRead(buffer, 1, handle), 1);
  EXPECT_EQ(buffer[0], '3');
}

}  // namespace
