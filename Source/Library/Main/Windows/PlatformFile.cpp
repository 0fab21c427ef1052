/*
 * Provides the plain, read-only file access table for loose files, along with temporary and
 * write-only files. A stream opened without caching or the async flag reads its own handle
 * directly. Otherwise a worker thread owns a second handle and, with caching, a 128 KiB cache that
 * it refills whenever a 100 ms wait for a command times out. The caller hands open, read, seek and
 * end commands to the worker through a command event and a done event, waiting on the done event
 * before each command. An asynchronous read returns at once, and its outcome is taken in later by
 * tell, seek, read, eof or the idle check.
 */
#include "Windows/PlatformFile.h"

#include <cstring>

#include "CharCode.h"
#include "FilePath.h"
#include "Log.h"
#include "Memory.h"
#include "Windows/ApiCompat.h"
#include "Windows/ApiTable.h"
#include "Windows/Thread.h"

using namespace platform;

namespace {

// 0x20000 bytes is 131072, the worker's whole cache.
constexpr uint64_t kCacheBytes = 0x20000;
// A count of path units. PlainFileGetDir passes twice this as bytes.
constexpr size_t kPathUnits = 1536;
constexpr DWORD kPrefetchWaitMs = 100;
// The most one platform read or write is asked to move.
constexpr uint64_t kChunkBytes = 0x40000000;

constexpr int kCommandOpen = 0;
constexpr int kCommandRead = 2;
constexpr int kCommandSeek = 3;
constexpr int kCommandEnd = 4;

// One open loose file. A threaded stream's fields are handed between the
// caller and its worker through the two events: the caller writes a command's
// fields only while the done event is set, and reads the results only once it
// is set again. The cache belongs to the worker.
struct PlainFileStream {
  // Set after a short read or a read at or past the end; a successful seek clears it.
  int endFlag;
  // The caller's logical position. An asynchronous read advances it by the bytes asked before the
  // worker has finished.
  uint64_t position;
  uint64_t fileSize;
  int asyncFlag;
  HANDLE file;  // when not threaded
  // Set when caching or the async flag is on; all later calls branch on it.
  int threaded;
  int cacheFlag;
  ThreadRecord worker;
  // Opened by the worker from path and closed by the worker on the end command.
  HANDLE workerFile;
  HANDLE commandEvent;  // manual reset, initially clear
  HANDLE doneEvent;     // manual reset, initially set
  int command;
  // Set by the worker just before it returns from a failed open.
  int openFailed;
  // A copy of the path for the worker, filled before the open command is issued.
  char16_t path[kPathUnits];
  // The pending read, and what the worker got of it.
  unsigned char* readDestination;
  uint64_t readPosition;
  uint64_t readBytes;
  // Set by the worker to the bytes it actually delivered.
  uint64_t readDone;
  // An asynchronous read whose outcome the stream has not taken in yet.
  int readUnsettled;
  uint64_t seekTarget;
  unsigned char* cache;
  // The file offset of cache[0]. The valid bytes follow it contiguously.
  uint64_t cachePosition;
  uint64_t cacheValid;
};

struct FindRecord {
  HANDLE find;
};

PlainFileStream* AsStream(void* stream) { return static_cast<PlainFileStream*>(stream); }

bool WideApiUsable() {
  EnsureApiTableLoaded();
  return gApiTable.wideApiUsable != 0;
}

// ---- Platform calls ----

HANDLE OpenForReading(const char16_t* path) {
  return CreateFileCompat(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
}

// INVALID_SET_FILE_POINTER is also a legal low part of a large position, so it counts as success
// when the last error is ERROR_SUCCESS.
bool SeekFile(HANDLE file, uint64_t position) {
  LONG high = static_cast<LONG>(position >> 32);
  const DWORD low = gApiTable.SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFFu),
                                             &high, FILE_BEGIN);
  return low != INVALID_SET_FILE_POINTER || gApiTable.GetLastError() == ERROR_SUCCESS;
}

// Bytes read, stopping at the first short or failed platform read.
uint64_t ReadFully(HANDLE file, unsigned char* destination, uint64_t bytes) {
  uint64_t total = 0;
  while (total < bytes) {
    // Requests are split into chunks of at most 1 GiB; for example, 3 GiB is read in three asks.
    const auto ask = static_cast<DWORD>(bytes - total < kChunkBytes ? bytes - total : kChunkBytes);
    DWORD got = 0;
    const BOOL ok = gApiTable.ReadFile(file, destination + total, ask, &got, nullptr);
    // Bytes from a partial read are counted even when the call reports failure.
    total += got;
    if (ok == FALSE || got < ask) break;
  }
  return total;
}

bool WriteFully(HANDLE file, const unsigned char* data, uint64_t bytes, uint64_t* written) {
  uint64_t total = 0;
  bool ok = true;
  while (total < bytes) {
    const auto ask = static_cast<DWORD>(bytes - total < kChunkBytes ? bytes - total : kChunkBytes);
    DWORD put = 0;
    // A short write counts as a failure and stops the loop.
    ok = gApiTable.WriteFile(file, data + total, ask, &put, nullptr) != FALSE && put == ask;
    total += put;
    if (!ok) break;
  }
  *written = total;
  return ok;
}

// ---- The worker of a threaded stream ----

void FillCache(PlainFileStream* stream) {
  // The fill continues after the valid bytes. For example, with position 1000 and 200 valid bytes,
  // it reads from offset 1200 into cache + 200.
  const uint64_t start = stream->cachePosition + stream->cacheValid;
  if (!SeekFile(stream->workerFile, start)) return;
  stream->cacheValid += ReadFully(stream->workerFile, stream->cache + stream->cacheValid,
                                  kCacheBytes - stream->cacheValid);
}

void RestartCache(PlainFileStream* stream, uint64_t position) {
  stream->cachePosition = position;
  stream->cacheValid = 0;
}

void WorkerRead(PlainFileStream* stream) {
  unsigned char* destination = stream->readDestination;
  uint64_t position = stream->readPosition;
  uint64_t count = stream->readBytes;
  uint64_t done = 0;
  // The cache serves a read only when the read starts exactly at cachePosition; any other read
  // goes straight to the file.
  if (stream->cache != nullptr && stream->cacheValid > 0 && position == stream->cachePosition) {
    const uint64_t taken = count < stream->cacheValid ? count : stream->cacheValid;
    std::memcpy(destination, stream->cache, taken);
    destination += taken;
    position += taken;
    count -= taken;
    done += taken;
    stream->cachePosition += taken;
    stream->cacheValid -= taken;
    // The leftover valid bytes are shifted to the front so that cache[0] stays at cachePosition.
    std::memmove(stream->cache, stream->cache + taken, stream->cacheValid);
  }
  if (count > 0) {
    const uint64_t got = SeekFile(stream->workerFile, position)
                             ? ReadFully(stream->workerFile, destination, count)
                             : 0;
    done += got;
    // The cache restarts right after the read, so the next idle fill prefetches what follows it.
    if (stream->cache != nullptr) RestartCache(stream, position + got);
  }
  stream->readDone = done;
}

void PlatformFileThread(ThreadRecord*, void* parameter) {
  auto* stream = static_cast<PlainFileStream*>(parameter);
  for (;;) {
    // With a cache the wait times out every 100 ms to prefetch. Without one it blocks until a
    // command arrives.
    const DWORD wait = gApiTable.WaitForSingleObject(
        stream->commandEvent, stream->cache != nullptr ? kPrefetchWaitMs : INFINITE);
    if (wait == WAIT_TIMEOUT) {
      if (stream->cacheValid < kCacheBytes) FillCache(stream);
      continue;
    }
    // Both events are cleared before the work starts, so the caller's WaitDone blocks until the
    // done event is set at the end.
    gApiTable.ResetEvent(stream->commandEvent);
    gApiTable.ResetEvent(stream->doneEvent);
    switch (stream->command) {
      case kCommandOpen:
        stream->workerFile = OpenForReading(stream->path);
        if (stream->workerFile == INVALID_HANDLE_VALUE) {
          stream->openFailed = 1;
          // The caller frees the stream once it sees this: nothing is touched after.
          gApiTable.SetEvent(stream->doneEvent);
          return;
        }
        break;
      case kCommandRead:
        WorkerRead(stream);
        break;
      case kCommandSeek:
        // Without a cache there is nothing to do, because every read carries its own position.
        if (stream->cache != nullptr) RestartCache(stream, stream->seekTarget);
        break;
      case kCommandEnd:
        // The end command closes the worker's handle, signals the caller and returns, which ends
        // the thread.
        gApiTable.CloseHandle(stream->workerFile);
        gApiTable.SetEvent(stream->doneEvent);
        return;
      default:
        break;
    }
    gApiTable.SetEvent(stream->doneEvent);
  }
}

// ---- The caller's side ----

void WaitDone(PlainFileStream* stream) {
  gApiTable.WaitForSingleObject(stream->doneEvent, INFINITE);
}

void IssueCommand(PlainFileStream* stream, int command) {
  // The done event is reset before the command event is set, so a WaitDone issued right after
  // cannot see the previous command's completion.
  stream->command = command;
  gApiTable.ResetEvent(stream->doneEvent);
  gApiTable.SetEvent(stream->commandEvent);
}

void ReleaseWorkerParts(PlainFileStream* stream) {
  TrackedFree(stream->cache);
  stream->cache = nullptr;
  if (stream->commandEvent != nullptr) gApiTable.CloseHandle(stream->commandEvent);
  if (stream->doneEvent != nullptr) gApiTable.CloseHandle(stream->doneEvent);
  stream->commandEvent = nullptr;
  stream->doneEvent = nullptr;
}

void AwaitWorkerEnd(PlainFileStream* stream) {
  gApiTable.WaitForSingleObject(stream->worker.handle, INFINITE);
  CloseLibraryThread(&stream->worker);
}

// An asynchronous read that came up short moves the position back to what
// was read and marks the end. With wait unset, only a finished read is taken in.
void SettleAsyncRead(PlainFileStream* stream, bool wait) {
  if (stream->readUnsettled == 0) return;
  if (wait) {
    WaitDone(stream);
  } else if (gApiTable.WaitForSingleObject(stream->doneEvent, 0) != WAIT_OBJECT_0) {
    return;
  }
  stream->readUnsettled = 0;
  if (stream->readDone < stream->readBytes) {
    // For example, with readPosition 100, 50 bytes asked and 20 got, the position becomes 120.
    stream->position = stream->readPosition + stream->readDone;
    stream->endFlag = 1;
  }
}

int PlatformFileOpen(PlainFileStream* stream, const char16_t* path, int cacheFlag) {
  stream->cacheFlag = cacheFlag;
  stream->threaded = cacheFlag != 0 || stream->asyncFlag != 0 ? 1 : 0;
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD high = 0;
  const DWORD low = gApiTable.GetFileSize(file, &high);
  // Same ambiguity as in SeekFile: INVALID_FILE_SIZE is also a legal low part.
  if (low == INVALID_FILE_SIZE && gApiTable.GetLastError() != ERROR_SUCCESS) {
    gApiTable.CloseHandle(file);
    return -1;
  }
  stream->fileSize = static_cast<uint64_t>(high) << 32 | low;
  if (stream->threaded == 0) {
    stream->file = file;
    return 0;
  }
  // The worker opens its own handle.
  gApiTable.CloseHandle(file);
  size_t length = 0;
  while (path[length] != 0) ++length;
  // A cut path would name another file.
  if (length >= kPathUnits) return -1;
  if (cacheFlag != 0) {
    stream->cache = static_cast<unsigned char*>(TrackedAlloc(kCacheBytes, __FILE__, __LINE__));
    if (stream->cache == nullptr) {
      LogAddUtf16(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      return -1;
    }
  }
  // Both events are manual reset. The done event starts set, so the first WaitDone passes at once.
  stream->commandEvent = gApiTable.CreateEventA(nullptr, TRUE, FALSE, nullptr);
  stream->doneEvent = gApiTable.CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (stream->commandEvent == nullptr || stream->doneEvent == nullptr ||
      SpawnThread(&stream->worker, PlatformFileThread, stream) != 0) {
    ReleaseWorkerParts(stream);
    LogAddUtf16(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
    return -1;
  }
  SetLibraryThreadPriority(&stream->worker, 0);
  ResumeLibraryThread(&stream->worker);

  // The path is copied after the thread exists but before the open command, the only command on
  // which the worker reads it.
  std::memcpy(stream->path, path, (length + 1) * sizeof(char16_t));
  IssueCommand(stream, kCommandOpen);
  WaitDone(stream);
  if (stream->openFailed != 0) {
    // The worker has already returned, so waiting for its handle does not block for long.
    AwaitWorkerEnd(stream);
    ReleaseWorkerParts(stream);
    LogAddUtf16(u"ファイルのオープンに失敗しました\n");
    return -1;
  }
  return 0;
}

// Bytes read: at once the bytes asked for when the stream is asynchronous.
uint64_t PlatformFileRead(PlainFileStream* stream, void* buffer, uint64_t bytes) {
  if (stream->threaded == 0) {
    return ReadFully(stream->file, static_cast<unsigned char*>(buffer), bytes);
  }
  // Waits for the previous command, including a pending asynchronous read, before the read fields
  // are overwritten.
  WaitDone(stream);
  stream->readDestination = static_cast<unsigned char*>(buffer);
  stream->readPosition = stream->position;
  stream->readBytes = bytes;
  stream->readDone = 0;
  IssueCommand(stream, kCommandRead);
  if (stream->asyncFlag != 0) {
    stream->readUnsettled = 1;
    // The bytes asked are reported as read. SettleAsyncRead later pulls the position back if the
    // worker got fewer.
    return bytes;
  }
  WaitDone(stream);
  return stream->readDone;
}

int PlatformFileSeek(PlainFileStream* stream, uint64_t position) {
  if (stream->threaded == 0) return SeekFile(stream->file, position) ? 0 : -1;
  WaitDone(stream);
  stream->seekTarget = position;
  // The seek is queued without waiting; the next command's WaitDone orders it.
  IssueCommand(stream, kCommandSeek);
  return 0;
}

int PlatformFileClose(PlainFileStream* stream) {
  if (stream->threaded == 0) return gApiTable.CloseHandle(stream->file) != FALSE ? 0 : -1;
  // The order matters: wait for the last command, send end, wait for its signal, join the thread,
  // and only then close the events the worker used.
  WaitDone(stream);
  IssueCommand(stream, kCommandEnd);
  WaitDone(stream);
  AwaitWorkerEnd(stream);
  ReleaseWorkerParts(stream);
  return 0;
}

void FindDataToFileFindInfo(const WIN32_FIND_DATAW& data, FileFindInfoWide* info) {
  // The whole name array is copied, then the last slot is forced to a terminator.
  std::memcpy(info->name, data.cFileName, sizeof(info->name));
  info->name[MAX_PATH - 1] = 0;
  info->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
  info->size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  ConvertFileTimeToDate(&data.ftCreationTime, &info->creationDate);
  ConvertFileTimeToDate(&data.ftLastWriteTime, &info->lastWriteDate);
}

// ---- Temporary files, with the wide or the narrow platform calls ----

template <typename Unit>
size_t TextLength(const Unit* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// False when the text does not fit whole.
template <typename Unit>
bool AppendWhole(Unit* buffer, size_t units, const Unit* text) {
  const size_t length = TextLength(buffer);
  const size_t added = TextLength(text);
  // For example, with 8 units, a buffer holding "abc" and text "de", 3 + 2 + 1 = 6 fits.
  if (length + added + 1 > units) return false;
  std::memcpy(buffer + length, text, (added + 1) * sizeof(Unit));
  return true;
}

struct WideTempCalls {
  using Unit = char16_t;
  static constexpr Unit kPrefix[] = u"tmp";
  static constexpr Unit kBackslash[] = u"\\";
  static constexpr Unit kDot[] = u".";
  static DWORD TempPath(DWORD units, Unit* buffer) { return gApiTable.GetTempPathW(units, buffer); }
  static UINT TempFileName(const Unit* folder, Unit* name) {
    return gApiTable.GetTempFileNameW(folder, kPrefix, 0, name);
  }
  static void FullPath(const Unit* path, Unit* output, size_t bytes) {
    BuildFullPath(path, output, bytes, nullptr);
  }
  static BOOL Delete(const Unit* path) { return gApiTable.DeleteFileW(path); }
  static HANDLE Create(const Unit* path) {
    return gApiTable.CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  }
};

struct NarrowTempCalls {
  using Unit = char;
  static constexpr Unit kPrefix[] = "tmp";
  static constexpr Unit kBackslash[] = "\\";
  static constexpr Unit kDot[] = ".";
  static DWORD TempPath(DWORD units, Unit* buffer) { return gApiTable.GetTempPathA(units, buffer); }
  static UINT TempFileName(const Unit* folder, Unit* name) {
    return gApiTable.GetTempFileNameA(folder, kPrefix, 0, name);
  }
  static void FullPath(const Unit* path, Unit* output, size_t bytes) {
    BuildFullPathNarrow(path, output, bytes, nullptr);
  }
  static BOOL Delete(const Unit* path) { return gApiTable.DeleteFileA(path); }
  static HANDLE Create(const Unit* path) {
    return gApiTable.CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  }
};

// Makes the file and leaves its full path in `path` (kPathUnits units).
template <typename Calls>
HANDLE MakeTempFileWith(typename Calls::Unit* path, const typename Calls::Unit* extension) {
  using Unit = typename Calls::Unit;
  // Two spare units beyond the size given to TempPath.
  Unit folder[kPathUnits + 2] = {};
  const DWORD length = Calls::TempPath(kPathUnits, folder);
  // A result of 0 means failure; a result of kPathUnits or more means the folder did not fit.
  if (length == 0 || length >= kPathUnits) return INVALID_HANDLE_VALUE;
  // Makes sure the folder ends in a backslash before the name is built in it.
  if (folder[length - 1] != '\\') AppendWhole(folder, sizeof(folder) / sizeof(Unit), Calls::kBackslash);
  Unit name[MAX_PATH] = {};
  // With a unique value of 0, GetTempFileName creates an empty file under a fresh name.
  if (Calls::TempFileName(folder, name) == 0) return INVALID_HANDLE_VALUE;
  Calls::FullPath(name, path, kPathUnits * sizeof(Unit));
  const bool extended = extension != nullptr;
  if (extended && (!AppendWhole(path, kPathUnits, Calls::kDot) ||
                   !AppendWhole(path, kPathUnits, extension))) {
    Calls::Delete(name);
    return INVALID_HANDLE_VALUE;
  }
  // Without an extension this is the file just created, deleted so that CREATE_NEW can succeed.
  // With an extension it removes a leftover file of that name.
  Calls::Delete(path);
  const HANDLE file = Calls::Create(path);
  // The platform's own file only held the name; with an extension it is another file.
  if (extended) Calls::Delete(name);
  return file;
}

}  // namespace

// ---- The plain read-only set ----

void* PlainFileOpen(const char16_t* path, int cacheFlag, int, int asyncFlag) {
  // A null path fails before any memory is taken.
  if (path == nullptr) return nullptr;
  EnsureApiTableLoaded();
  auto* stream =
      static_cast<PlainFileStream*>(TrackedCalloc(sizeof(PlainFileStream), __FILE__, __LINE__));
  if (stream == nullptr) return nullptr;
  stream->asyncFlag = asyncFlag != 0 ? 1 : 0;
  if (PlatformFileOpen(stream, path, cacheFlag != 0 ? 1 : 0) != 0) {
    TrackedFree(stream);
    return nullptr;
  }
  return stream;
}

int PlainFileClose(void* stream) {
  PlainFileStream* plain = AsStream(stream);
  if (PlatformFileClose(plain) != 0) return -1;
  TrackedFree(plain);
  return 0;
}

int64_t PlainFileTell(void* stream) {
  PlainFileStream* plain = AsStream(stream);
  // Tell does not wait. While a read is still running, the position already includes the bytes
  // asked.
  if (plain->threaded != 0) SettleAsyncRead(plain, false);
  return static_cast<int64_t>(plain->position);
}

int PlainFileSeek(void* stream, int64_t offset, int origin) {
  PlainFileStream* plain = AsStream(stream);
  // Seek waits so that any short asynchronous read has adjusted the position before the target is
  // computed.
  if (plain->threaded != 0) SettleAsyncRead(plain, true);
  uint64_t target = 0;
  if (!StreamSeekTarget(origin, offset, plain->position, plain->fileSize, &target)) return -1;
  if (PlatformFileSeek(plain, target) != 0) return -1;
  plain->position = target;
  plain->endFlag = 0;
  return 0;
}

size_t PlainFileRead(void* buffer, size_t elementSize, size_t count, void* stream) {
  PlainFileStream* plain = AsStream(stream);
  if (elementSize == 0 || count == 0) return 0;
  if (plain->threaded != 0) SettleAsyncRead(plain, true);
  if (plain->position < plain->fileSize) {
    const uint64_t remaining = plain->fileSize - plain->position;
    // The count is clipped to the whole elements left. For example, with 10 bytes remaining and
    // elementSize 4, count becomes 2.
    if (count > remaining / elementSize) count = static_cast<size_t>(remaining / elementSize);
    if (count > 0) {
      const uint64_t asked = static_cast<uint64_t>(elementSize) * count;
      const uint64_t bytes = PlatformFileRead(plain, buffer, asked);
      // For an asynchronous stream, bytes equals asked here.
      plain->position += bytes;
      // The file shrank under the stream: what is left is its end.
      if (bytes < asked) plain->endFlag = 1;
      // A trailing partial element is left out of the element count.
      return static_cast<size_t>(bytes / elementSize);
    }
  }
  // Reached at or past the end, or when fewer bytes than one element remain.
  plain->endFlag = 1;
  return 0;
}

int PlainFileEof(void* stream) {
  PlainFileStream* plain = AsStream(stream);
  if (plain->threaded != 0) SettleAsyncRead(plain, false);
  // Returns -1 at the end and 0 otherwise.
  return plain->endFlag != 0 ? -1 : 0;
}

int PlainFileIdleCheck(void* stream) {
  PlainFileStream* plain = AsStream(stream);
  // Returns 1 when no command is outstanding, and 0 while the worker is busy.
  if (plain->threaded == 0) return 1;
  if (gApiTable.WaitForSingleObject(plain->doneEvent, 0) != WAIT_OBJECT_0) return 0;
  SettleAsyncRead(plain, false);
  return 1;
}

int PlainFileIsArchive(void*) { return 0; }

int PlainFileSetDir(const char16_t* path) {
  if (path == nullptr) return -1;
  return SetCurrentDirectoryCompat(path) != FALSE ? 0 : -1;
}

int PlainFileGetDir(char16_t* buffer) { return PlainFileGetDirSized(buffer, kPathUnits * 2); }

int PlainFileGetDirSized(char16_t* buffer, size_t bufferBytes) {
  const size_t units = bufferBytes / 2;
  if (buffer == nullptr || units == 0) return -1;
  buffer[0] = 0;
  // Without the wide calls the size is taken in bytes.
  const bool wide = WideApiUsable();
  const size_t size = wide ? units : bufferBytes;
  const DWORD length =
      GetCurrentDirectoryCompat(static_cast<DWORD>(size < 0xFFFFFFFFu ? size : 0xFFFFFFFFu), buffer);
  // Too long for the buffer: nothing was written.
  if (length == 0 || (wide && length >= units)) {
    buffer[0] = 0;
    return -1;
  }
  return 0;
}

FindHandle PlainFileFindFirst(const char16_t* pattern, FileFindInfoWide* info) {
  if (pattern == nullptr) return -1;
  auto* record = static_cast<FindRecord*>(TrackedAlloc(sizeof(FindRecord), __FILE__, __LINE__));
  if (record == nullptr) return -1;
  WIN32_FIND_DATAW data{};
  record->find = FindFirstFileCompat(pattern, &data);
  if (record->find == INVALID_HANDLE_VALUE) {
    TrackedFree(record);
    return -1;
  }
  if (info != nullptr) FindDataToFileFindInfo(data, info);
  // The handle is the record's address.
  return reinterpret_cast<FindHandle>(record);
}

int PlainFileFindNext(FindHandle find, FileFindInfoWide* info) {
  auto* record = reinterpret_cast<FindRecord*>(find);
  if (record == nullptr || find == -1) return -1;
  WIN32_FIND_DATAW data{};
  if (FindNextFileCompat(record->find, &data) == FALSE) return -1;
  if (info != nullptr) FindDataToFileFindInfo(data, info);
  return 0;
}

int PlainFileFindClose(FindHandle find) {
  auto* record = reinterpret_cast<FindRecord*>(find);
  if (record == nullptr || find == -1) return -1;
  EnsureApiTableLoaded();
  const BOOL closed = gApiTable.FindClose(record->find);
  TrackedFree(record);
  return closed != FALSE ? 0 : -1;
}

const FileAccessTable* GetPlainFileAccessSet() {
  static constexpr FileAccessTable kPlainSet = {
      PlainFileOpen,      PlainFileClose,     PlainFileTell,        PlainFileSeek,
      PlainFileRead,      PlainFileEof,       PlainFileIdleCheck,   PlainFileIsArchive,
      PlainFileSetDir,    PlainFileGetDir,    PlainFileGetDirSized, PlainFileFindFirst,
      PlainFileFindNext,  PlainFileFindClose,
  };
  return &kPlainSet;
}

void ConvertFileTimeToDate(const FILETIME* fileTime, FileDate* date) {
  if (date == nullptr) return;
  *date = FileDate{};
  EnsureApiTableLoaded();
  FILETIME local{};
  SYSTEMTIME calendar{};
  if (fileTime == nullptr || gApiTable.FileTimeToLocalFileTime == nullptr ||
      gApiTable.FileTimeToSystemTime == nullptr ||
      gApiTable.FileTimeToLocalFileTime(fileTime, &local) == FALSE ||
      gApiTable.FileTimeToSystemTime(&local, &calendar) == FALSE) {
    return;
  }
  *date = FileDate{calendar.wYear, calendar.wMonth,  calendar.wDay,
                   calendar.wHour, calendar.wMinute, calendar.wSecond};
}

// ---- Temporary and write-only files ----

HANDLE MakeTempFile(char16_t* outPath, size_t outPathBytes, const char16_t* extension) {
  char16_t path[kPathUnits] = {};
  HANDLE file = INVALID_HANDLE_VALUE;
  if (WideApiUsable()) {
    file = MakeTempFileWith<WideTempCalls>(path, extension);
  } else {
    const CharEncoding charCode = GetCurrentCharCode();
    // The extension is converted into at most 64 bytes of the current character code.
    char narrowExtension[64] = {};
    if (extension != nullptr) {
      CodeStrConvert(extension, -1, CharCodeUtf16LE, narrowExtension, sizeof(narrowExtension),
                     charCode);
    }
    char narrowPath[kPathUnits] = {};
    file = MakeTempFileWith<NarrowTempCalls>(narrowPath,
                                             extension != nullptr ? narrowExtension : nullptr);
    // The narrow path is converted back, so both branches end with the wide path.
    CodeStrConvert(narrowPath, -1, charCode, path, sizeof(path), CharCodeUtf16LE);
  }
  // Failure is reported as null, not INVALID_HANDLE_VALUE.
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  if (outPath != nullptr) {
    // A cut path could not be used or deleted by the caller.
    const size_t length = TextLength(path);
    if ((length + 1) * sizeof(char16_t) > outPathBytes) {
      gApiTable.CloseHandle(file);
      DeleteFileCompat(path);
      return nullptr;
    }
    std::memcpy(outPath, path, (length + 1) * sizeof(char16_t));
  }
  return file;
}

HANDLE WritableFileOpen(const char16_t* path) {
  if (path == nullptr) return nullptr;
  // An existing file is removed first so that CREATE_NEW does not fail on it.
  DeleteFileCompat(path);
  const HANDLE file = CreateFileCompat(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  return file != INVALID_HANDLE_VALUE ? file : nullptr;
}

int WritableFileSeek(HANDLE file, int32_t offset, int, int origin) {
  EnsureApiTableLoaded();
  // Origin 1 means current and 2 means end; any other value means the start.
  const DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  // Only the 32-bit offset is used; no high part is passed.
  const DWORD result = gApiTable.SetFilePointer(file, offset, nullptr, method);
  return result == INVALID_SET_FILE_POINTER && gApiTable.GetLastError() != ERROR_SUCCESS ? -1 : 0;
}

int WritableFileWrite(HANDLE file, const void* data, size_t bytes, size_t* written) {
  EnsureApiTableLoaded();
  uint64_t total = 0;
  const bool ok = WriteFully(file, static_cast<const unsigned char*>(data), bytes, &total);
  if (written != nullptr) *written = static_cast<size_t>(total);
  // Returns 1 only when every byte was written.
  return ok ? 1 : 0;
}

int WritableFileClose(HANDLE file) {
  EnsureApiTableLoaded();
  return gApiTable.CloseHandle(file);
}

int DeleteFileByPath(const char16_t* path) {
  if (path != nullptr) DeleteFileCompat(path);
  // Always returns 0, whether or not the delete took place.
  return 0;
}
