/*
 * Tests the plain file layer against real files in a fresh temporary folder per test: streams
 * opened in four variants (direct, cached, threaded, cached threaded) are read and seeked, and
 * their results are checked against the file's own bytes. Other tests cover opens that fail, finds
 * compared with the platform's own find calls, file dates in local time, the current directory,
 * temporary files and write-only files. Several tests swap entries of the process-wide gApiTable
 * for counting or failing functions; SetUp saves the table and TearDown puts it back. The swapped
 * functions share state with the test through atomics, because they can run on a stream's worker
 * thread. TZ and TMPDIR are changed only through scoped guards that restore them. Threaded reads
 * return before their bytes arrive, so each test waits for the stream to be idle before comparing
 * its buffer.
 */
#include "Windows/PlatformFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CharCode.h"
#include "Memory.h"
#include "Windows/ApiTable.h"
#include "platform/Paths.h"
#include "tests/doubles/LogDouble.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes from a seeded Mersenne Twister, so the same seed always gives the same bytes, and a
// shorter pattern is a prefix of a longer one with that seed: Pattern(8, 1) is the first 8 bytes
// of Pattern(10, 1).
Bytes Pattern(size_t size, uint32_t seed) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

// Truncating means writing to an existing file replaces its contents rather than overlaying them.
void WriteBytes(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The layer's open and find calls take UTF-16 paths, so the UTF-8 filesystem path is converted
// first.
std::u16string Wide(const fs::path& path) { return platform::Utf8ToUtf16(path.string()); }

// Polls every 200 microseconds until the stream reports idle. A threaded read returns before its
// bytes are in the buffer, so a buffer may only be compared after this.
void WaitIdle(void* stream) {
  while (PlainFileIdleCheck(stream) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Each test gets an empty folder, and the platform table back as it was.
class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is loaded before it is copied, so the saved copy holds the real functions that
    // tests overwrite.
    EnsureApiTableLoaded();
    savedTable_ = gApiTable;
    // The process id and test name keep concurrent runs and separate tests from sharing a folder;
    // remove_all clears anything left by an aborted earlier run.
    folder_ = fs::temp_directory_path() /
              ("platform_file_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Cleared so LoggedText checks see only what this test logged.
    ClearLoggedTexts();
  }
  void TearDown() override {
    gApiTable = savedTable_;
    fs::remove_all(folder_);
  }

  fs::path folder_;

 private:
  ApiTable savedTable_{};
};

// cacheFlag and asyncFlag go to the second and fourth arguments of PlainFileOpen; every test here
// passes 1 as the third.
struct Variant {
  const char* name;
  int cacheFlag;
  int asyncFlag;
};
const Variant kVariants[] = {
    {"direct", 0, 0}, {"cached", 1, 0}, {"threaded", 0, 1}, {"cached threaded", 1, 1}};

// ---- Reading ----

TEST_F(PlatformFiles, ReadsWholeElementsAndKeepsTheEndUntilASeek) {
  WriteBytes(folder_ / "ten", Pattern(10, 1));
  for (const Variant& variant : kVariants) {
    void* stream = PlainFileOpen(Wide(folder_ / "ten").c_str(), variant.cacheFlag, 1,
                                 variant.asyncFlag);
    ASSERT_NE(stream, nullptr) << variant.name;
    unsigned char buffer[16];
    // 10 bytes read as 3 elements of 4 gives only 2 whole elements (8 bytes); the position moves
    // to 8 and the 2 bytes left are not consumed.
    EXPECT_EQ(PlainFileRead(buffer, 4, 3, stream), 2u) << variant.name;
    WaitIdle(stream);
    EXPECT_EQ(Bytes(buffer, buffer + 8), Pattern(8, 1)) << variant.name;
    // A read that gets some whole elements, even fewer than asked for, does not set the end flag.
    EXPECT_EQ(PlainFileEof(stream), 0) << variant.name;
    // With only 2 bytes left, no whole 4-byte element fits: the read returns 0 and the end flag
    // becomes -1.
    EXPECT_EQ(PlainFileRead(buffer, 4, 1, stream), 0u) << variant.name;
    EXPECT_EQ(PlainFileEof(stream), -1) << variant.name;
    // A zero-count read leaves the flag as it was.
    EXPECT_EQ(PlainFileRead(buffer, 1, 0, stream), 0u) << variant.name;
    EXPECT_EQ(PlainFileEof(stream), -1) << variant.name;
    // Any seek clears the flag, even one that moves nowhere.
    EXPECT_EQ(PlainFileSeek(stream, 0, StreamSeekCurrent), 0);
    EXPECT_EQ(PlainFileEof(stream), 0) << variant.name;
    // The position is still 8, so reading 1-byte elements gets the 2 bytes that remain.
    EXPECT_EQ(PlainFileRead(buffer, 1, 4, stream), 2u) << variant.name;
    EXPECT_EQ(PlainFileClose(stream), 0);
  }
}

TEST_F(PlatformFiles, SeeksAreCutToTheFile) {
  WriteBytes(folder_ / "ten", Pattern(10, 2));
  for (const Variant& variant : kVariants) {
    void* stream = PlainFileOpen(Wide(folder_ / "ten").c_str(), variant.cacheFlag, 1,
                                 variant.asyncFlag);
    ASSERT_NE(stream, nullptr);
    // Origin 3 is outside the three origins (0 start, 1 current, 2 end), so the seek fails.
    EXPECT_EQ(PlainFileSeek(stream, 4, 3), -1) << variant.name;
    // Seeks are clamped to the file: -5 from the start lands at 0, and 5 past the end lands at 10.
    EXPECT_EQ(PlainFileSeek(stream, -5, StreamSeekSet), 0);
    EXPECT_EQ(PlainFileTell(stream), 0) << variant.name;
    EXPECT_EQ(PlainFileSeek(stream, 5, StreamSeekEnd), 0);
    EXPECT_EQ(PlainFileTell(stream), 10) << variant.name;
    // -3 from 10 puts the next byte read at offset 7.
    EXPECT_EQ(PlainFileSeek(stream, -3, StreamSeekCurrent), 0);
    unsigned char byte = 0;
    EXPECT_EQ(PlainFileRead(&byte, 1, 1, stream), 1u);
    WaitIdle(stream);
    EXPECT_EQ(byte, Pattern(10, 2)[7]) << variant.name;
    PlainFileClose(stream);
  }
}

// Random pieces and seeks against the file's own bytes, for every kind of stream.
TEST_F(PlatformFiles, EveryStreamKindReadsTheSameBytes) {
  // Empty and one-byte files, sizes just either side of 128 KiB, and a 3 MiB file.
  const size_t sizes[] = {0, 1, 128 * 1024 - 1, 128 * 1024 + 1, 3 * 1024 * 1024};
  const size_t elementSizes[] = {1, 2, 3, 4, 8, 16};
  for (size_t size : sizes) {
    const Bytes content = Pattern(size, static_cast<uint32_t>(size));
    const fs::path file = folder_ / ("size_" + std::to_string(size));
    WriteBytes(file, content);
    for (const Variant& variant : kVariants) {
      SCOPED_TRACE(std::string(variant.name) + " over " + std::to_string(size) + " bytes");
      void* stream = PlainFileOpen(Wide(file).c_str(), variant.cacheFlag, 1, variant.asyncFlag);
      ASSERT_NE(stream, nullptr);
      // The seed depends on the size and variant, so every run gets its own reproducible sequence
      // of steps.
      std::mt19937 random(static_cast<uint32_t>(size) * 7 + variant.cacheFlag * 2 +
                          variant.asyncFlag);
      uint64_t position = 0;
      bool atEnd = false;
      Bytes buffer;
      for (int step = 0; step < 120; ++step) {
        if (random() % 4 == 0) {
          const int origin = static_cast<int>(random() % 3);
          const int64_t span = static_cast<int64_t>(size) + 64;
          // Offsets run from -span/2 to about 1.5 span. For size 0, span is 64 and offsets fall in
          // [-32, 95], so seeks go both before the start and past the end.
          const int64_t offset = static_cast<int64_t>(random() % (2 * span)) - span / 2;
          ASSERT_EQ(PlainFileSeek(stream, offset, origin), 0);
          // The test keeps its own model of the position: it adds the offset to the origin's base
          // and clamps the result to [0, size], as the stream is expected to do.
          const int64_t from = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(position)
                                                             : static_cast<int64_t>(size);
          position = static_cast<uint64_t>(std::clamp<int64_t>(from + offset, 0, size));
          atEnd = false;
        } else {
          const size_t elementSize = elementSizes[random() % 6];
          // Counts reach about 300000 bytes and may be 0, so reads cross the 128 KiB marks and
          // also test empty requests.
          const size_t count = random() % (300000 / elementSize + 1);
          // One extra 0xEE byte catches any write past the whole elements returned.
          buffer.assign(elementSize * count + 1, 0xEE);
          // Only whole elements fit: size 10, position 8 and elementSize 4 give (10 - 8) / 4 = 0.
          const size_t expected = std::min<size_t>(count, (size - position) / elementSize);
          ASSERT_EQ(PlainFileRead(buffer.data(), elementSize, count, stream), expected);
          WaitIdle(stream);
          const size_t bytes = expected * elementSize;
          ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + bytes,
                                 content.begin() + static_cast<ptrdiff_t>(position)));
          ASSERT_EQ(buffer[bytes], 0xEE);
          position += bytes;
          // The end flag is set only when a read asked for something and got nothing. Once set, it
          // stays set through later reads, even ones that return bytes, and is cleared only by a
          // seek.
          if (expected == 0 && count > 0) atEnd = true;
        }
        ASSERT_EQ(PlainFileTell(stream), static_cast<int64_t>(position));
        ASSERT_EQ(PlainFileEof(stream), atEnd ? -1 : 0);
      }
      EXPECT_EQ(PlainFileClose(stream), 0);
    }
  }
}

// Atomics, because CountingReadFile runs on the stream's worker thread while the test reads them.
std::atomic<uint64_t> gBytesReadByPlatform{0};
std::atomic<bool> gHoldReads{false};

// Wraps the platform ReadFile. It blocks while gHoldReads is set, so a test can catch a read in
// flight, and it adds every byte read to gBytesReadByPlatform.
platform::BOOL CountingReadFile(platform::HANDLE file, platform::LPVOID buffer,
                                platform::DWORD bytes, platform::LPDWORD got,
                                platform::OVERLAPPED* overlapped) {
  while (gHoldReads.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const platform::BOOL result = platform::ReadFile(file, buffer, bytes, got, overlapped);
  gBytesReadByPlatform += *got;
  return result;
}

// Polls every 5 ms and gives up after 20 seconds, so a stuck worker fails the assertion instead of
// hanging the test.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(PlatformFiles, ACachedStreamServesPrefetchedBytesUntilASeek) {
  const Bytes before = Pattern(512 * 1024, 3);
  const Bytes after = Pattern(512 * 1024, 4);
  const fs::path file = folder_ / "cached";
  WriteBytes(file, before);
  gBytesReadByPlatform = 0;
  // The counting reader is installed before the open, so bytes the worker prefetches are counted.
  gApiTable.ReadFile = CountingReadFile;
  void* stream = PlainFileOpen(Wide(file).c_str(), 1, 1, 0);
  ASSERT_NE(stream, nullptr);
  // The worker fills the cache while the stream is idle.
  ASSERT_TRUE(WaitFor([] { return gBytesReadByPlatform.load() >= 128 * 1024; }));
  {
    // Opening with in and out keeps the file's size and overwrites its bytes in place with the
    // second pattern.
    std::fstream rewrite(file, std::ios::binary | std::ios::in | std::ios::out);
    rewrite.write(reinterpret_cast<const char*>(after.data()), static_cast<std::streamsize>(after.size()));
  }
  unsigned char piece[1024];
  // The first 128 KiB still match the old bytes, so they come from the worker's prefetch and not
  // from the rewritten file.
  for (size_t offset = 0; offset < 128 * 1024; offset += sizeof(piece)) {
    ASSERT_EQ(PlainFileRead(piece, 1, sizeof(piece), stream), sizeof(piece));
    ASSERT_TRUE(std::equal(piece, piece + sizeof(piece), before.begin() + static_cast<ptrdiff_t>(offset)))
        << "at " << offset;
  }
  // A seek empties the cache: the next read sees the file as it is now.
  ASSERT_EQ(PlainFileSeek(stream, 0, StreamSeekSet), 0);
  ASSERT_EQ(PlainFileRead(piece, 1, sizeof(piece), stream), sizeof(piece));
  EXPECT_TRUE(std::equal(piece, piece + sizeof(piece), after.begin()));
  EXPECT_EQ(PlainFileClose(stream), 0);
}

TEST_F(PlatformFiles, AnAsynchronousReadReturnsAtOnceAndIsValidWhenIdle) {
  const Bytes content = Pattern(4096, 5);
  WriteBytes(folder_ / "async", content);
  gApiTable.ReadFile = CountingReadFile;
  void* stream = PlainFileOpen(Wide(folder_ / "async").c_str(), 0, 1, 1);
  ASSERT_NE(stream, nullptr);
  // Holding the worker's ReadFile keeps the read below from finishing until the flag is cleared.
  gHoldReads = true;
  Bytes buffer(4096);
  // An asynchronous read returns the requested count at once: 256 elements of 16 bytes, and the
  // position is already at 4096.
  EXPECT_EQ(PlainFileRead(buffer.data(), 16, 256, stream), 256u);
  EXPECT_EQ(PlainFileIdleCheck(stream), 0);
  EXPECT_EQ(PlainFileTell(stream), 4096);
  gHoldReads = false;
  // The buffer holds the file's bytes only once the stream reports idle.
  ASSERT_TRUE(WaitFor([stream] { return PlainFileIdleCheck(stream) == 1; }));
  EXPECT_EQ(buffer, content);
  EXPECT_EQ(PlainFileClose(stream), 0);
}

TEST_F(PlatformFiles, AReadOfAFileThatShrankReportsWhatWasThere) {
  const fs::path file = folder_ / "shrinking";
  for (const Variant& variant : kVariants) {
    WriteBytes(file, Pattern(300000, 6));
    void* stream = PlainFileOpen(Wide(file).c_str(), variant.cacheFlag, 1, variant.asyncFlag);
    ASSERT_NE(stream, nullptr);
    // The file shrinks from 300000 to 200000 bytes after the open, and the seek goes to 100 bytes
    // before the new end.
    ASSERT_EQ(truncate(file.c_str(), 200000), 0);
    ASSERT_EQ(PlainFileSeek(stream, 200000 - 100, StreamSeekSet), 0);
    Bytes buffer(1000);
    // 250 elements of 4 bytes are asked for, but only 100 bytes (25 elements) remain.
    const size_t got = PlainFileRead(buffer.data(), 4, 250, stream);
    // Threaded variants report the count asked for and only show the shortfall through the
    // position and the end flag; direct variants return the 25 elements that fit.
    if (variant.asyncFlag != 0) {
      EXPECT_EQ(got, 250u) << variant.name;  // asked for, at once
      WaitIdle(stream);
    } else {
      EXPECT_EQ(got, 25u) << variant.name;
    }
    // Every variant stops at the new end, with the end flag set, and keeps the 100 bytes that were
    // still there.
    EXPECT_EQ(PlainFileTell(stream), 200000) << variant.name;
    EXPECT_EQ(PlainFileEof(stream), -1) << variant.name;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 100,
                           Pattern(300000, 6).begin() + 199900))
        << variant.name;
    EXPECT_EQ(PlainFileClose(stream), 0);
  }
}

// ---- Opening and its failures ----

TEST_F(PlatformFiles, AMissingFileFailsQuietlyAndLeavesNothing) {
  // Comparing tracked allocation counts shows that the failed opens freed everything they
  // allocated.
  const int before = GetTrackedAllocCount();
  for (const Variant& variant : kVariants) {
    EXPECT_EQ(PlainFileOpen(Wide(folder_ / "missing").c_str(), variant.cacheFlag, 1,
                            variant.asyncFlag),
              nullptr);
  }
  EXPECT_EQ(PlainFileOpen(nullptr, 0, 1, 0), nullptr);
  EXPECT_EQ(GetTrackedAllocCount(), before);
  // A missing file is not logged.
  EXPECT_EQ(LoggedText(), "");
}

// How many CreateFileW calls may still succeed. The post-decrement lets exactly gOpensLeft calls
// through; every later one returns INVALID_HANDLE_VALUE.
std::atomic<int> gOpensLeft{0};

platform::HANDLE FailingCreateFileW(platform::LPCWSTR path, platform::DWORD access,
                                    platform::DWORD share, platform::SECURITY_ATTRIBUTES* security,
                                    platform::DWORD creation, platform::DWORD flags,
                                    platform::HANDLE templateFile) {
  if (gOpensLeft-- <= 0) return platform::INVALID_HANDLE_VALUE;
  return platform::CreateFileW(path, access, share, security, creation, flags, templateFile);
}

TEST_F(PlatformFiles, TheWorkerFailingToOpenIsLogged) {
  WriteBytes(folder_ / "f", Pattern(16, 7));
  const int before = GetTrackedAllocCount();
  gApiTable.CreateFileW = FailingCreateFileW;
  gOpensLeft = 1;  // the caller's own open succeeds, the worker's fails
  EXPECT_EQ(PlainFileOpen(Wide(folder_ / "f").c_str(), 1, 1, 0), nullptr);
  // The worker's failed open logs this message, and the open returns null with nothing left
  // allocated.
  EXPECT_EQ(LoggedText(), "ファイルのオープンに失敗しました\n");
  EXPECT_EQ(GetTrackedAllocCount(), before);
}

TEST_F(PlatformFiles, AWorkerThatCannotStartIsLogged) {
  WriteBytes(folder_ / "f", Pattern(16, 8));
  const int before = GetTrackedAllocCount();
  // A captureless lambda converts to the table's function pointer; returning null makes every
  // thread creation fail.
  gApiTable.CreateThread = [](platform::SECURITY_ATTRIBUTES*, platform::SIZE_T,
                              platform::LPTHREAD_START_ROUTINE, platform::LPVOID, platform::DWORD,
                              platform::LPDWORD) -> platform::HANDLE { return nullptr; };
  // A threaded stream cannot open without its worker, so it fails with the logged message.
  EXPECT_EQ(PlainFileOpen(Wide(folder_ / "f").c_str(), 0, 1, 1), nullptr);
  EXPECT_EQ(LoggedText(), "ファイルアクセス専用スレッドの作成に失敗しました\n");
  EXPECT_EQ(GetTrackedAllocCount(), before);
  // A direct stream needs no worker.
  void* stream = PlainFileOpen(Wide(folder_ / "f").c_str(), 0, 1, 0);
  EXPECT_NE(stream, nullptr);
  PlainFileClose(stream);
}

// ---- Finds, dates and the current directory ----

class ScopedTimeZone {
 public:
  // saved_ tells an unset TZ apart from a set one. tzset makes the C library's local-time
  // conversions pick up the change now, and the destructor restores or unsets TZ the same way.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* current = std::getenv("TZ")) saved_ = current;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

constexpr uint64_t kY2kFileTime = 125911584000000000ull;  // 2000-01-01 00:00:00 UTC

std::vector<int> DateFields(const FileDate& date) {
  return {date.year, date.month, date.day, date.hour, date.minute, date.second};
}

TEST(FileDates, AreLocalTime) {
  // FILETIME holds the 64-bit count as low and high 32-bit halves.
  const platform::FILETIME time{static_cast<platform::DWORD>(kY2kFileTime & 0xFFFFFFFFu),
                                static_cast<platform::DWORD>(kY2kFileTime >> 32)};
  FileDate date{};
  {
    // Tokyo is UTC+9, so midnight UTC becomes 09:00 on 2000-01-01.
    ScopedTimeZone zone("Asia/Tokyo");
    ConvertFileTimeToDate(&time, &date);
    EXPECT_EQ(DateFields(date), (std::vector<int>{2000, 1, 1, 9, 0, 0}));
  }
  {
    // New York is UTC-5 in January, so the same instant is 19:00 on 1999-12-31.
    ScopedTimeZone zone("America/New_York");
    ConvertFileTimeToDate(&time, &date);
    EXPECT_EQ(DateFields(date), (std::vector<int>{1999, 12, 31, 19, 0, 0}));
  }
  // A null time sets every field to zero.
  ConvertFileTimeToDate(nullptr, &date);
  EXPECT_EQ(DateFields(date), (std::vector<int>{0, 0, 0, 0, 0, 0}));
}

// Names as the platform's own find calls give them.
std::vector<std::string> PlatformMatches(const std::u16string& pattern) {
  std::vector<std::string> names;
  platform::WIN32_FIND_DATAW data{};
  platform::HANDLE find = platform::FindFirstFileW(pattern.c_str(), &data);
  if (find == platform::INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(platform::Utf16ToUtf8(data.cFileName));
  } while (platform::FindNextFileW(find, &data));
  platform::FindClose(find);
  return names;
}

TEST_F(PlatformFiles, FindsGiveThePlatformsMatchesWithLocalDates) {
  for (const char* name : {"a.txt", "b.txt", "ab.png", "C.TXT", "abc.txt"}) {
    WriteBytes(folder_ / name, Pattern(5, 9));
  }
  fs::create_directory(folder_ / "sub");
  // This is the same instant as kY2kFileTime; utimensat sets both the access and modification
  // times of a.txt to it.
  const timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01 00:00:00 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, (folder_ / "a.txt").c_str(), times, 0), 0);
  ScopedTimeZone zone("Asia/Tokyo");

  // "*" also matches the sub folder, and "*.none" matches nothing.
  for (const char* pattern : {"*", "*.txt", "?.txt", "a?.*", "*.none"}) {
    const std::u16string wide = Wide(folder_ / pattern);
    std::vector<std::string> names;
    FileFindInfoWide info{};
    const FindHandle find = PlainFileFindFirst(wide.c_str(), &info);
    // -1 means no match; names then stays empty, and the platform's find must also find nothing.
    if (find != -1) {
      do {
        names.push_back(platform::Utf16ToUtf8(info.name));
        if (names.back() == "sub") {
          EXPECT_EQ(info.isDirectory, 1);
        }
        if (names.back() == "b.txt") {
          EXPECT_EQ(info.isDirectory, 0);
          EXPECT_EQ(info.size, 5u);
        }
        if (names.back() == "a.txt") {
          EXPECT_EQ(DateFields(info.lastWriteDate), (std::vector<int>{2000, 1, 1, 9, 0, 0}));
        }
      } while (PlainFileFindNext(find, &info) == 0);
      // Once the find is exhausted, further calls keep returning -1.
      EXPECT_EQ(PlainFileFindNext(find, nullptr), -1);
      EXPECT_EQ(PlainFileFindClose(find), 0);
    }
    // Both the names and their order must equal what the platform's own find calls give.
    EXPECT_EQ(names, PlatformMatches(wide)) << pattern;
    EXPECT_EQ(names.empty(), std::string(pattern) == "*.none") << pattern;
  }
}

TEST_F(PlatformFiles, FindsThroughTheCurrentTableGiveCharCodeNames) {
  const CharEncoding saved = GetCurrentCharCode();
  SetCharCode(CharCodeUtf8);
  // The name is given as UTF-8 bytes, matching the char code just set.
  WriteBytes(folder_ / "\xE8\xA1\xA8.txt", Pattern(3, 10));
  FileFindInfo info{};
  // An upper-case pattern finds the lower-case .txt file, and the name comes back in the current
  // char code.
  const FindHandle find = FileAccessFindFirst((folder_ / "*.TXT").string().c_str(), &info);
  ASSERT_NE(find, -1);
  EXPECT_EQ(std::string(info.name), "\xE8\xA1\xA8.txt");
  EXPECT_EQ(info.size, 3u);
  EXPECT_EQ(FileAccessFindClose(find), 0);
  EXPECT_EQ(FileAccessFindFirst((folder_ / "*.png").string().c_str(), &info), -1);
  SetCharCode(saved);
}

TEST_F(PlatformFiles, TheCurrentDirectoryIsSetAndReadInThePlatformsForm) {
  const fs::path start = fs::current_path();
  EXPECT_EQ(PlainFileSetDir(Wide(folder_).c_str()), 0);
  EXPECT_EQ(fs::current_path(), folder_);
  char16_t buffer[1536] = {};
  // The size is given in bytes, so sizeof of the char16_t array is passed as it is.
  EXPECT_EQ(PlainFileGetDirSized(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(platform::Utf16ToUtf8(buffer), platform::ToPlatformPath(folder_.string()));
  char16_t small[4] = {u'#'};
  // Four char16_t (8 bytes) is too small: the call fails and leaves an empty string rather than a
  // partial path.
  EXPECT_EQ(PlainFileGetDirSized(small, sizeof(small)), -1);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(PlainFileSetDir(Wide(folder_ / "missing").c_str()), -1);
  // The current directory belongs to the whole process, so it is put back before TearDown removes
  // the folder.
  fs::current_path(start);
}

// ---- Temporary and write-only files ----

class TemporaryFolder {
 public:
  // Points TMPDIR at the given folder so MakeTempFile creates its files there; the destructor
  // restores or unsets it.
  explicit TemporaryFolder(const fs::path& folder) {
    if (const char* current = std::getenv("TMPDIR")) saved_ = current;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolder() {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> saved_;
};

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Makes one temporary file, writes 4 bytes, and closes it. The folder must then hold only that
// file, at the path handed out, and the file is removed so the next call starts from an empty
// folder again.
void ExpectTempFile(const fs::path& folder, const char16_t* extension, const std::string& suffix) {
  char16_t path[1536] = {};
  platform::HANDLE file = MakeTempFile(path, sizeof(path), extension);
  ASSERT_NE(file, nullptr);
  const std::string made = platform::Utf16ToUtf8(path);
  EXPECT_EQ(made.substr(made.size() - suffix.size()), suffix);
  // The path handed out is in the platform's form, starting with a backslash.
  EXPECT_EQ(made.substr(0, 1), "\\");
  size_t written = 0;
  EXPECT_NE(WritableFileWrite(file, "data", 4, &written), 0);
  EXPECT_EQ(written, 4u);
  EXPECT_NE(WritableFileClose(file), 0);
  // Only the file handed out is left.
  const std::vector<std::string> names = FolderNames(folder);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(platform::ToPlatformPath((folder / names[0]).string()), made);
  EXPECT_EQ(ReadBytes(folder / names[0]), (Bytes{'d', 'a', 't', 'a'}));
  fs::remove(folder / names[0]);
}

TEST_F(PlatformFiles, TemporaryFilesAreMadeInTheTemporaryFolder) {
  TemporaryFolder temporary(folder_);
  ExpectTempFile(folder_, u"png", ".png");
  ExpectTempFile(folder_, nullptr, ".TMP");
  // Without the wide calls, through the char code.
  const CharEncoding saved = GetCurrentCharCode();
  SetCharCode(CharCodeUtf8);
  // With the wide calls marked unusable, the file is made through the char code; TearDown restores
  // the table.
  gApiTable.wideApiUsable = 0;
  ExpectTempFile(folder_, u"ogv", ".ogv");
  SetCharCode(saved);
}

TEST_F(PlatformFiles, AFailedTemporaryFileLeavesNothing) {
  {
    // TMPDIR naming a folder that does not exist makes the call fail.
    TemporaryFolder temporary(folder_ / "missing");
    char16_t path[1536] = {};
    EXPECT_EQ(MakeTempFile(path, sizeof(path), u"png"), nullptr);
  }
  TemporaryFolder temporary(folder_);
  // A buffer of 4 char16_t cannot hold the path, so the call returns null.
  char16_t shortPath[4] = {};
  EXPECT_EQ(MakeTempFile(shortPath, sizeof(shortPath), u"png"), nullptr);
  // gOpensLeft of 0 makes the very first CreateFileW fail.
  gApiTable.CreateFileW = FailingCreateFileW;
  gOpensLeft = 0;
  EXPECT_EQ(MakeTempFile(nullptr, 0, u"png"), nullptr);
  // None of the failed attempts leaves a file behind.
  EXPECT_TRUE(FolderNames(folder_).empty());
}

TEST_F(PlatformFiles, WritableFilesReplaceAndSeek) {
  const fs::path file = folder_ / "out.bin";
  WriteBytes(file, Pattern(100, 11));
  platform::HANDLE handle = WritableFileOpen(Wide(file).c_str());
  ASSERT_NE(handle, nullptr);
  // Opening an existing file empties it.
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_NE(WritableFileWrite(handle, "hello", 5, nullptr), 0);
  // The last argument picks the origin: 0 start, 1 current, 2 end. The writes trace "hello", then
  // "Jello", then "JelLo" (position 1 + 2 = 3), then "JelLy" (position 5 - 1 = 4).
  EXPECT_EQ(WritableFileSeek(handle, 0, 0, 0), 0);
  EXPECT_NE(WritableFileWrite(handle, "J", 1, nullptr), 0);
  EXPECT_EQ(WritableFileSeek(handle, 2, 0, 1), 0);
  EXPECT_NE(WritableFileWrite(handle, "L", 1, nullptr), 0);
  EXPECT_EQ(WritableFileSeek(handle, -1, 0, 2), 0);
  EXPECT_NE(WritableFileWrite(handle, "y", 1, nullptr), 0);
  // A seek to before the start fails and returns -1.
  EXPECT_EQ(WritableFileSeek(handle, -10, 0, 0), -1);
  EXPECT_NE(WritableFileClose(handle), 0);
  EXPECT_EQ(ReadBytes(file), (Bytes{'J', 'e', 'l', 'L', 'y'}));
  EXPECT_EQ(WritableFileWrite(handle, "x", 1, nullptr), 0);
  // DeleteFileByPath returns 0 on success, and the file is gone.
  EXPECT_EQ(DeleteFileByPath(Wide(file).c_str()), 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(WritableFileOpen(Wide(folder_ / "missing" / "x").c_str()), nullptr);
}

}  // namespace
