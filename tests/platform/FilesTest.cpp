/*
 * Tests the platform's file functions against a scratch folder under /tmp: case-insensitive name
 * lookup, creation modes and their error codes, share modes, moves, copies, folders, attributes,
 * links, find patterns, and temporary and module names. The process's own open is replaced by a
 * wrapper that every open passes through, which lets a test remove a pipe just before its open
 * runs. FilesTest makes a fresh folder for each test and removes it afterwards. Path gives the
 * platform-form name that the API under test takes, while the other helpers go to the host path
 * directly.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Crt.h"
#include "platform/EndSignals.h"
#include "platform/Handles.h"
#include "platform/Paths.h"
#include "tests/support/PipeAsFile.h"
#include "tests/support/WaitFor.h"

// Every open of the program passes here with its mode. While a test names a
// path, that path vanishes just before it is opened, as a pipe removed while
// its open was about to begin.
std::atomic<const char*> gVanishingPath{nullptr};

// Replaces the C library's open for the whole process. The real open is looked up once with
// RTLD_NEXT, which finds the next definition after this one in lookup order.
extern "C" int open(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  // The mode argument is read only when the flags say one was passed: O_CREAT, or all bits of
  // O_TMPFILE. O_TMPFILE includes O_DIRECTORY, so a plain directory open does not match the masked
  // test. Reading a variadic argument that was not passed is undefined.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  // Compared by contents, so a path built separately with the same characters still matches.
  const char* vanishing = gVanishingPath.load();
  if (vanishing != nullptr && std::strcmp(path, vanishing) == 0) unlink(path);
  // The mode is passed on even when it is zero; the real open ignores it without O_CREAT or
  // O_TMPFILE.
  return real(path, flags, mode);
}

namespace platform {
namespace {

// Threads of this process, counted by the system.
int ThreadCount() {
  // Counts each entry of /proc/self/task other than . and .. as one thread, and returns -1 when
  // that folder cannot be opened.
  DIR* tasks = opendir("/proc/self/task");
  int count = 0;
  if (tasks == nullptr) return -1;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

// Each test gets its own folder from mkdtemp, and TearDown removes it with everything in it.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/files-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Path gives the platform form of a name under the folder. Write, Read and Exists use the host
  // path with its exact case, so they show which stored name a call really touched.
  std::string Path(const std::string& name) const { return ToPlatformPath(root_ + "/" + name); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(root_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream file(root_ + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(root_ + "/" + name); }
  // Opens through the API under test, with no security attributes and no template.
  HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD creation) const {
    return CreateFileA(Path(name).c_str(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }

  std::string root_;
};

TEST_F(FilesTest, CurrentDirectoryRoundTripsInPlatformForm) {
  std::string saved = std::filesystem::current_path();
  std::filesystem::create_directory(root_ + "/Sub");
  WCHAR buffer[1024];
  buffer[0] = 0xFFFF;
  // Setting the folder by a differently cased name must give back the stored case. The returned
  // length excludes the terminator.
  ASSERT_TRUE(SetCurrentDirectoryW(Utf8ToUtf16(Path("SUB")).c_str()));
  DWORD length = GetCurrentDirectoryW(1024, buffer);
  std::u16string expected = Utf8ToUtf16(Path("Sub"));
  EXPECT_EQ(std::u16string(buffer), expected);
  EXPECT_EQ(length, expected.size());
  // Too small: nothing written, the size needed with the terminator.
  char small[4] = "xyz";
  EXPECT_EQ(GetCurrentDirectoryA(4, small), expected.size() + 1);
  EXPECT_STREQ(small, "xyz");

  Write("file", "x");
  EXPECT_FALSE(SetCurrentDirectoryA(Path("file").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(SetCurrentDirectoryA(Path("missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Restores the process-wide current folder, so that later tests and TearDown's removal are not
  // affected.
  ASSERT_TRUE(SetCurrentDirectoryA(saved.c_str()));
}

TEST_F(FilesTest, CreationModesAndTheirErrors) {
  Write("old.bin", "0123456789");
  // One row per open, with the expected outcome and the last error after it. Rows run in order
  // against the same folder. OLD.BIN reaches old.bin through case-insensitive lookup, which
  // OPEN_ALWAYS reports as ERROR_ALREADY_EXISTS, and 9 is not a defined creation value.
  struct Case {
    const char* name;
    DWORD creation;
    bool opens;
    DWORD error;
  } cases[] = {
      {"old.bin", CREATE_NEW, false, ERROR_FILE_EXISTS},
      {"none.bin", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {"none/x.bin", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND},
      {"none.bin", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {"new1.bin", CREATE_NEW, true, ERROR_SUCCESS},
      {"new2.bin", OPEN_ALWAYS, true, ERROR_SUCCESS},
      {"OLD.BIN", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {"old.bin", 9, false, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // A value that no call here sets, so a successful open must itself set ERROR_SUCCESS for its
    // row to pass.
    SetLastError(12345);
    HANDLE file = Open(c.name, GENERIC_READ | GENERIC_WRITE, 0, c.creation);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.name << " " << c.creation;
    EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.creation;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // None of the failed or opening rows changed the bytes of old.bin.
  EXPECT_EQ(Read("old.bin"), "0123456789");
  std::filesystem::create_directory(root_ + "/folder");
  // A folder cannot be opened as a file; the open fails with access denied.
  EXPECT_EQ(Open("folder", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, CreatingAFileThatExistsUnderAnotherCaseWritesThatFile) {
  Write("Game.ini", "old contents");
  // CREATE_ALWAYS on a file that exists under another case truncates and writes that same file and
  // reports ERROR_ALREADY_EXISTS; no second name is created beside it.
  HANDLE file = Open("GAME.INI", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "new", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  CloseHandle(file);
  EXPECT_EQ(Read("Game.ini"), "new");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/GAME.INI"));
}

TEST_F(FilesTest, ReadsSeeksAndSizes) {
  Write("data.bin", "0123456789");
  // DATA.bin finds data.bin by case-insensitive lookup.
  HANDLE file = Open("DATA.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Preset to a nonzero value, so the check proves that GetFileSize really wrote the upper 32
  // bits.
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 10);

  EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  char buffer[16] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, buffer, 3, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "456");
  // Moving -2 from the end of a 10-byte file puts the position at 8.
  EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_END), 8u);
  // Reading past the end succeeds with what is there, then with 0 bytes.
  ASSERT_TRUE(ReadFile(file, buffer, 16, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "89");
  ASSERT_TRUE(ReadFile(file, buffer, 16, &got, nullptr));
  EXPECT_EQ(got, 0u);
  // A move before the start fails and leaves the position.
  EXPECT_EQ(SetFilePointer(file, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  LARGE_INTEGER position{};
  // A zero move from the current position reads the position back: still 10, the end reached by
  // the reads.
  ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT));
  EXPECT_EQ(position.QuadPart, 10);
  // Writing through a read-only handle is refused.
  EXPECT_FALSE(WriteFile(file, "x", 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(file));
  // After CloseHandle the handle value no longer names an open file.
  EXPECT_FALSE(ReadFile(file, buffer, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilesTest, ShareModesHoldBetweenHandles) {
  Write("locked.bin", "abc");
  // The writer opens with a share mode of 0, so any second open of the file is refused, whatever
  // access or sharing it asks for.
  HANDLE writer = Open("locked.bin", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open("locked.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // The refused truncation must not have happened either.
  EXPECT_EQ(Open("locked.bin", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Read("locked.bin"), "abc");
  // Deletion is refused too while the writer holds the file without sharing.
  EXPECT_FALSE(DeleteFileA(Path("locked.bin").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(writer);

  // Two readers that each share read with the other can both open.
  HANDLE reader = Open("locked.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  HANDLE second = Open("locked.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  CloseHandle(second);
  // The file is deleted through a differently cased name; a second delete then finds nothing.
  EXPECT_TRUE(DeleteFileA(Path("LOCKED.bin").c_str()));
  EXPECT_FALSE(Exists("locked.bin"));
  EXPECT_FALSE(DeleteFileA(Path("locked.bin").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, MoveRefusesAnExistingTargetAndTheReplacingMoveReplaces) {
  Write("save.tmp", "new save");
  Write("Save01.sav", "old save");
  // The plain move is refused because save01.SAV names the existing Save01.sav under
  // case-insensitive lookup, and both files keep their bytes.
  EXPECT_FALSE(MoveFileA(Path("save.tmp").c_str(), Path("save01.SAV").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read("save.tmp"), "new save");
  EXPECT_EQ(Read("Save01.sav"), "old save");

  // With MOVEFILE_REPLACE_EXISTING the source replaces the target, and the file keeps the target's
  // stored name Save01.sav, which Read checks by exact case.
  EXPECT_TRUE(MoveFileExW(Utf8ToUtf16(Path("save.tmp")).c_str(),
                          Utf8ToUtf16(Path("save01.SAV")).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(Exists("save.tmp"));
  EXPECT_EQ(Read("Save01.sav"), "new save");

  EXPECT_TRUE(MoveFileA(Path("Save01.sav").c_str(), Path("Save01.sav.broken").c_str()));
  EXPECT_EQ(Read("Save01.sav.broken"), "new save");
  // Changing only the case of a name renames the file.
  EXPECT_TRUE(MoveFileA(Path("Save01.sav.broken").c_str(), Path("SAVE01.sav.broken").c_str()));
  EXPECT_EQ(Read("SAVE01.sav.broken"), "new save");
  EXPECT_FALSE(Exists("Save01.sav.broken"));

  // A missing source gives file-not-found; a target in a missing folder gives path-not-found.
  EXPECT_FALSE(MoveFileA(Path("missing").c_str(), Path("other").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileA(Path("SAVE01.sav.broken").c_str(), Path("no/where").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, CopyKeepsOrReplacesTheTarget) {
  Write("a.txt", "source");
  Write("B.txt", "target");
  // With bFailIfExists TRUE the copy is refused, because b.txt matches the existing B.txt.
  EXPECT_FALSE(CopyFileA(Path("a.txt").c_str(), Path("b.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(Read("B.txt"), "target");
  // The replacing copy writes into B.txt under its stored case, and no b.txt appears beside it.
  EXPECT_TRUE(CopyFileA(Path("A.TXT").c_str(), Path("b.txt").c_str(), FALSE));
  EXPECT_EQ(Read("B.txt"), "source");
  EXPECT_FALSE(Exists("b.txt"));
  // Onto itself: refused, and the file keeps its bytes.
  EXPECT_FALSE(CopyFileA(Path("a.txt").c_str(), Path("A.txt").c_str(), FALSE));
  EXPECT_EQ(Read("a.txt"), "source");
  EXPECT_FALSE(CopyFileA(Path("missing").c_str(), Path("c.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, FoldersAndAttributes) {
  EXPECT_TRUE(CreateDirectoryA(Path("Saves").c_str(), nullptr));
  // SAVES already exists under the name Saves.
  EXPECT_FALSE(CreateDirectoryA(Path("SAVES").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(Utf8ToUtf16(Path("a/b")).c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  Write("Saves/s.sav", "x");
  // A folder reports only the directory bit, and a plain file only the archive bit.
  EXPECT_EQ(GetFileAttributesA(Path("saves").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA(Path("saves/S.SAV").c_str()), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesA(Path("nothing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(RemoveDirectoryA(Path("saves").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // Each removal must match its kind: a file cannot be removed as a folder, and a folder cannot be
  // deleted as a file.
  EXPECT_FALSE(RemoveDirectoryA(Path("Saves/s.sav").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(DeleteFileA(Path("Saves").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileA(Path("saves/s.sav").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(Utf8ToUtf16(Path("SAVES")).c_str()));
  EXPECT_FALSE(Exists("Saves"));
}

TEST_F(FilesTest, LinksAreMarkedAsReparsePointsBesideWhatTheyLeadTo) {
  std::filesystem::create_directory(root_ + "/Folder");
  Write("file.txt", "x");
  // Link targets are relative to the link's own folder, and dangling points at nothing.
  std::filesystem::create_directory_symlink("Folder", root_ + "/folder-link");
  std::filesystem::create_symlink("file.txt", root_ + "/file-link");
  std::filesystem::create_symlink("missing", root_ + "/dangling");
  // A link reports the reparse bit on top of what its target is, both through GetFileAttributesA
  // and through a find listing. A dangling link reports as a file link.
  const DWORD kLink = FILE_ATTRIBUTE_REPARSE_POINT;
  EXPECT_EQ(GetFileAttributesA(Path("Folder").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA(Path("folder-link").c_str()), FILE_ATTRIBUTE_DIRECTORY | kLink);
  EXPECT_EQ(GetFileAttributesA(Path("file-link").c_str()), FILE_ATTRIBUTE_ARCHIVE | kLink);
  std::map<std::string, DWORD> found;
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA(Path("*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    // Keyed by name, so no listing order is assumed here.
    found[data.cFileName] = data.dwFileAttributes;
  } while (FindNextFileA(find, &data));
  FindClose(find);
  EXPECT_EQ(found["Folder"], FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(found["file.txt"], FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(found["folder-link"], FILE_ATTRIBUTE_DIRECTORY | kLink);
  EXPECT_EQ(found["file-link"], FILE_ATTRIBUTE_ARCHIVE | kLink);
  EXPECT_EQ(found["dangling"], FILE_ATTRIBUTE_ARCHIVE | kLink);
}

// A pipe's open to write waits for the pipe's other end, as on the platform;
// an end request gives it up, so that a program waiting on a pipe nobody reads
// can still end in order, and no thread stays behind waiting for it. In a
// process of its own, as a request cannot be taken back; the alarm fails a
// wait that never ends.
TEST_F(FilesTest, APipesOpenToWriteWaitsForItsOtherEndUnlessTheProgramIsAskedToEnd) {
  const std::string pipe = root_ + "/gate";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The thread count before any open, so that later waits can tell when the open's thread has
  // ended.
  const int before = ThreadCount();
  // Opening the read end lets the write end's open complete; with no data in the pipe, the reader
  // closes at once.
  std::thread reader([&] {
    const int end = open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
    if (end >= 0) close(end);
  });
  HANDLE opened = Open("gate", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  reader.join();
  EXPECT_NE(opened, INVALID_HANDLE_VALUE);
  CloseHandle(opened);
  // The open's thread may still be ending; a fork beside it leaves a child
  // that ThreadSanitizer will not let start threads.
  ASSERT_TRUE(test_support::WaitFor([&] { return ThreadCount() <= before; }));

  // The child process bounds the wait with a 60-second alarm and calls WatchEndSignals before any
  // request is sent. It exits 0 only when the open failed with ERROR_OPERATION_ABORTED and the
  // thread count fell back to where it was, so that no thread stayed behind. _Exit skips exit
  // handlers and destructors.
  EXPECT_EXIT(
      {
        alarm(60);
        WatchEndSignals();
        const int alone = ThreadCount();
        // Once the open's thread is there beside this one and the requester.
        std::thread request([alone] {
          while (ThreadCount() < alone + 2) sched_yield();
          // Sent only once the count shows the open's thread beside the main thread and this one,
          // so the request arrives while the open is waiting.
          kill(getpid(), SIGTERM);
        });
        HANDLE waiting = Open("gate", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
        const DWORD error = GetLastError();
        request.join();
        while (ThreadCount() != alone) sched_yield();
        std::_Exit(waiting == INVALID_HANDLE_VALUE && error == ERROR_OPERATION_ABORTED ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// Only a regular file is read: a pipe (whose open would wait for a writer), a
// socket or a device (which may never end) named as a file is a missing file,
// and the open returns at once.
TEST_F(FilesTest, ANameThatIsNotARegularFileReadsAsAMissingFileAtOnce) {
  PipeAsFile pipe(root_ + "/pipe.ogg");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = root_ + "/socket.png";
  // sun_path is a fixed array, so the path and its terminator must fit before strcpy.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // /dev/zero is reached through a link and the pipe through another link, so following a link
  // must not turn a target that is not a regular file into a readable file.
  std::filesystem::create_symlink("/dev/zero", root_ + "/device.dat");
  std::filesystem::create_symlink("pipe.ogg", root_ + "/link.ogg");

  // Each kind is tried under its own name, and the pipe also under another case, for both read and
  // read-write access.
  for (const char* name : {"pipe.ogg", "PIPE.OGG", "link.ogg", "socket.png", "device.dat"}) {
    for (DWORD access : {GENERIC_READ, GENERIC_READ | GENERIC_WRITE}) {
      SCOPED_TRACE(std::string(name) + (access == GENERIC_READ ? " read" : " read-write"));
      const std::string path = Path(name);
      HANDLE handle = INVALID_HANDLE_VALUE;
      DWORD error = 0;
      FILE* stream = nullptr;
      EXPECT_TRUE(pipe.ReturnsAtOnce([&] {
        handle = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        // The platform's fopen is tried only for reading, and it must refuse the same names.
        if (access == GENERIC_READ) stream = platform::fopen(path.c_str(), "rb");
      })) << "the open waited";
      EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
      // Closed only if a wrong open got through, so a failing case does not leak the handle or the
      // stream.
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
      EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(stream, nullptr);
      if (stream != nullptr) std::fclose(stream);
    }
  }
  close(listener);
}

// A lease another program holds on a regular file (the other side of it
// being this test) makes the open wait until it lets go, as the system has
// every open wait; then the file reads.
TEST_F(FilesTest, AFileUnderALeaseOpensOnceTheLeaseIsLetGo) {
  Write("leased.txt", "leased");
  const int holder = open((root_ + "/leased.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  struct sigaction kept {};
  // A lease break sends SIGIO to the holder, and its default action ends the process. The signal
  // is ignored while the test handles the break itself, and the old action is restored on every
  // way out.
  sigaction(SIGIO, &ignored, &kept);
  // File systems without leases refuse the request, and the test is then skipped.
  if (fcntl(holder, F_SETLEASE, F_WRLCK) != 0) {
    close(holder);
    sigaction(SIGIO, &kept, nullptr);
    GTEST_SKIP() << "no leases on this file system";
  }
  std::atomic<bool> done{false};
  HANDLE opened = INVALID_HANDLE_VALUE;
  std::thread reader([&] {
    opened = Open("leased.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    done = true;
  });
  // The reader's open asks for the lease back and waits.
  EXPECT_TRUE(test_support::WaitFor([&] { return fcntl(holder, F_GETLEASE) != F_WRLCK; }));
  EXPECT_FALSE(done.load());
  // Releasing the lease lets the blocked open go on. The holder's descriptor stays open until the
  // reader has been joined.
  fcntl(holder, F_SETLEASE, F_UNLCK);
  reader.join();
  close(holder);
  sigaction(SIGIO, &kept, nullptr);
  ASSERT_NE(opened, INVALID_HANDLE_VALUE);
  char bytes[16] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(opened, bytes, sizeof(bytes), &got, nullptr));
  EXPECT_EQ(std::string(bytes, got), "leased");
  CloseHandle(opened);
}

// A pipe gone by the time its open begins is made as a new file, with the
// mode every new file gets.
TEST_F(FilesTest, APipeOpenThatMakesTheFileGivesItTheModeOfEveryNewFile) {
  const std::string pipe = root_ + "/gate";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The wrapper around open unlinks the pipe just before the real open runs. OPEN_ALWAYS then
  // creates a new file under a name that was a pipe a moment earlier.
  gVanishingPath = pipe.c_str();
  HANDLE made = Open("gate", GENERIC_WRITE, 0, OPEN_ALWAYS);
  gVanishingPath = nullptr;
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  // umask can only be read by setting it, so the old mask is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // A new file gets 0666 less the mask; for example, a mask of 022 gives 0644.
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

// The platform refuses to replace a read-only file (a read-only "Game.ini" or
// save slot keeps its bytes, and the write is reported); the mark is the
// owner's write permission, which holds for root too.
TEST_F(FilesTest, AReplacingMoveRefusesAReadOnlyFile) {
  Write("Game.ini", "old");
  Write("Game.ini.tmp", "new");
  // Mode 0444 clears the owner's write bit, which the layer reports as FILE_ATTRIBUTE_READONLY.
  ASSERT_EQ(chmod((root_ + "/Game.ini").c_str(), 0444), 0);
  EXPECT_EQ(GetFileAttributesA(Path("Game.ini").c_str()),
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  // Refused even though the target is named in another case, and neither file changes.
  EXPECT_FALSE(MoveFileExA(Path("Game.ini.tmp").c_str(), Path("GAME.INI").c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Read("Game.ini"), "old");
  EXPECT_EQ(Read("Game.ini.tmp"), "new");

  // A read-only file moves itself, and one no longer read-only is replaced.
  ASSERT_EQ(chmod((root_ + "/Game.ini.tmp").c_str(), 0444), 0);
  // Moving a read-only file to a new name is allowed; only replacing a read-only target is
  // refused.
  EXPECT_TRUE(MoveFileExA(Path("Game.ini.tmp").c_str(), Path("Other.ini").c_str(), 0));
  ASSERT_EQ(chmod((root_ + "/Game.ini").c_str(), 0644), 0);
  EXPECT_TRUE(MoveFileExA(Path("Other.ini").c_str(), Path("Game.ini").c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read("Game.ini"), "new");
}

TEST(FindPattern, MatchesAsThePlatformDoes) {
  // Matching ignores case. A ? may match nothing at the end of a name or before a dot, but never
  // matches a dot itself. *.* also matches a name with no dot, and *. matches only names without
  // one.
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "anything.txt", true},       {"*.*", "README", true},
      {"*.*", "a.b.c", true},            {"*.txt", "Alpha.TXT", true},
      {"*.txt", "a.txt.bak", false},     {"*.txt", "a.b.txt", true},
      {"*.", "README", true},            {"*.", "a.txt", false},
      {"?.txt", "a.txt", true},          {"?.txt", "ab.txt", false},
      {"a?", "a", true},                 {"a??.d", "ab.d", true},
      {"a?c", "a.c", false},             {"save??.sav", "SAVE01.SAV", true},
      {"save??.sav", "save1.sav", true}, {"save??.sav", "save123.sav", false},
      {"*a*", "BANANA", true},           {"Data*", "data.dat.bak", true},
      {"game.dat", "GAME.DAT", true},    {"game.dat", "game.da", false},
      {"*.d?t", "x.DAT", true},          {"*.d?t", "x.dt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesFindPattern(c.name, c.pattern), c.matches) << c.pattern << " vs " << c.name;
  }
}

TEST_F(FilesTest, FindListsMatchingEntriesWithTheirData) {
  std::filesystem::create_directory(root_ + "/Folder");
  std::filesystem::create_directory(root_ + "/Folder/Sub");
  Write("Folder/beta.txt", "12345");
  Write("Folder/Alpha.TXT", "1");
  Write("Folder/gamma.dat", "");
  WIN32_FIND_DATAW data{};
  // The pattern may use backslash separators and a differently cased folder name.
  HANDLE find = FindFirstFileW(Utf8ToUtf16(Path("FOLDER\\*")).c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::vector<std::string> names;
  do {
    names.push_back(Utf16ToUtf8(data.cFileName));
    if (names.back() == "beta.txt") {
      EXPECT_EQ(data.nFileSizeLow, 5u);
      EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
    if (names.back() == "Sub") {
      EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
  } while (FindNextFileW(find, &data));
  // The walk ends when FindNextFileW fails and sets ERROR_NO_MORE_FILES.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(find));
  // The order is . and .. first, then names sorted without regard to case, so Sub comes after
  // gamma.dat.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Alpha.TXT", "beta.txt", "gamma.dat", "Sub"}));

  WIN32_FIND_DATAA narrow{};
  // *.txt matches Alpha.TXT regardless of case, and . and .. are not listed for this pattern.
  find = FindFirstFileA(Path("folder/*.txt").c_str(), &narrow);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(narrow.cFileName, "Alpha.TXT");
  ASSERT_TRUE(FindNextFileA(find, &narrow));
  EXPECT_STREQ(narrow.cFileName, "beta.txt");
  EXPECT_FALSE(FindNextFileA(find, &narrow));
  FindClose(find);

  // No match in an existing folder gives file-not-found; a missing folder gives path-not-found.
  EXPECT_EQ(FindFirstFileA(Path("Folder/*.png").c_str(), &narrow), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA(Path("Nowhere/*").c_str(), &narrow), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

TEST_F(FilesTest, NamesThatAreNotUtf8OpenListAndDelete) {
  std::filesystem::create_directory(root_ + "/Old");
  // These byte sequences are not valid UTF-8. Each file holds its own name as its contents, so the
  // bytes read back show which file a listed name opened.
  std::vector<std::string> names = {"save\x80.dat", "save\x81.dat", "save\x82\xA0.dat",
                                    "\xE3\x81.dat"};
  for (const auto& name : names) Write("Old/" + name, name);
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(Utf8ToUtf16(Path("old\\*.DAT")).c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::vector<std::u16string> listed;
  // Each listed UTF-16 name, joined to the folder, must lead back to the exact bytes stored on
  // disk.
  do listed.push_back(Utf8ToUtf16(Path("Old")) + u"\\" + data.cFileName);
  while (FindNextFileW(find, &data));
  FindClose(find);
  // Each listed name opens its own file.
  std::vector<std::string> opened;
  for (const auto& path : listed) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[32];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &got, nullptr));
    CloseHandle(file);
    opened.emplace_back(buffer, got);
  }
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, names);
  for (const auto& path : listed) EXPECT_TRUE(DeleteFileW(path.c_str()));
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/Old"));
}

TEST_F(FilesTest, TemporaryNames) {
  char name[MAX_PATH];
  // Given 0, the call picks a number, creates the file, and builds the name from the first three
  // characters of the prefix, the number in upper-case hex, and .TMP.
  UINT number = GetTempFileNameA(Path("").c_str(), "tmpfile", 0, name);
  ASSERT_NE(number, 0u);
  char expected[32];
  std::snprintf(expected, sizeof(expected), "\\tmp%X.TMP", number);
  EXPECT_EQ(std::string(name), ToPlatformPath(root_) + expected);
  EXPECT_TRUE(Exists(std::string(expected + 1)));
  // A given number only composes the name.
  EXPECT_EQ(GetTempFileNameA(ToPlatformPath(root_).c_str(), "ab", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::string(name), ToPlatformPath(root_) + "\\ab1A2B.TMP");
  EXPECT_FALSE(Exists("ab1A2B.TMP"));
  // A folder that does not exist is reported as ERROR_DIRECTORY.
  EXPECT_EQ(GetTempFileNameA(Path("missing").c_str(), "tmp", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);

  WCHAR folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(folder[length - 1], u'\\');
  // With too small a buffer the result is the size needed: the length plus the terminator.
  EXPECT_EQ(GetTempPathW(1, folder), length + 1);
}

TEST(ModuleFileName, IsTheProgramAsStartedInPlatformForm) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::string name(path, length);
  EXPECT_EQ(name.front(), '\\');
  EXPECT_EQ(name.find('/'), std::string::npos);
  // The last 15 characters are a backslash followed by the test program's name.
  EXPECT_EQ(name.substr(name.size() - 15), "\\platform_tests");
  WCHAR cut[5];
  // A 5-character buffer gets 4 characters and a terminator. The result is the buffer size, with
  // ERROR_INSUFFICIENT_BUFFER as the error.
  EXPECT_EQ(GetModuleFileNameW(nullptr, cut, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(Utf16ToUtf8(cut), name.substr(0, 4));
}

TEST(DiskFreeSpace, ReportsTheCurrentVolume) {
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  ULARGE_INTEGER free{};
  // nullptr asks about the volume of the current folder. Available space is at most the free
  // space, and free space at most the total.
  ASSERT_TRUE(GetDiskFreeSpaceExA(nullptr, &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(available.QuadPart, free.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
}

}  // namespace
}  // namespace platform
