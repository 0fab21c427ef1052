/*
 * Implements the platform's file, folder and path calls on POSIX. Each wide or narrow entry point
 * turns its text into UTF-8 and hands it to an internal helper, which resolves the path with
 * ResolvePath, makes the system calls and maps errno to the platform's last error. Every open
 * handle is a FileObject registered as a kernel object, and its share record sits in a table that
 * gOpenMutex guards: OpenFile checks and adds a record in one locked step, and Close removes it.
 * Deleting and moving consult the same table for delete sharing. Two atomics let tests force
 * rename failures and cap the reported free space, and the program's path is fixed once at static
 * initialisation.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/EndSignals.h"
#include "platform/FileSupport.h"
#include "platform/Paths.h"
#include "platform/ReplacingWrite.h"

namespace platform {
namespace {

// A null pointer becomes an empty string, so building std::string from it never happens; callers
// then see an empty path.
std::string NarrowText(LPCSTR text) { return text == nullptr ? std::string() : std::string(text); }

// --- Share modes between the open handles of this process -------------------
// Other processes do not see them: POSIX has no share locks that every
// program obeys, and one game process is what must not trip over itself.

struct OpenRecord {
  // Device and inode together name the file itself, not the path, so opens through another link or
  // another case of the name are checked against each other.
  dev_t device;
  ino_t inode;
  // The access and share masks the handle was opened with; SharesConflict compares them with every
  // later open of the same file.
  DWORD access;
  DWORD share;
};

// Guards the table OpenFiles returns: OpenFile holds it across the share check and the new record,
// and Close holds it while removing a record.
std::mutex gOpenMutex;
// The function-local static is built on its first call, so its construction never depends on the
// order in which files' globals are initialised.
std::vector<OpenRecord>& OpenFiles() {
  static std::vector<OpenRecord> files;
  return files;
}

// For example, access GENERIC_READ | GENERIC_WRITE with what GENERIC_WRITE gives true, and
// GENERIC_ALL alone gives true for either.
bool ReadsOrWrites(DWORD access, DWORD what) {
  // GENERIC_ALL (0x10000000) asks for both.
  return (access & what) != 0 || (access & 0x10000000u) != 0;
}

// The check runs both ways: the existing share must allow the new access, and the new share must
// allow the existing access. For example, an open with GENERIC_READ and share FILE_SHARE_READ,
// followed by a GENERIC_WRITE open sharing read and write, conflicts at the second test. Delete
// sharing is not checked here; only OpenWithoutDeleteSharing looks at it.
bool SharesConflict(const OpenRecord& open, DWORD access, DWORD share) {
  if (ReadsOrWrites(access, GENERIC_READ) && !(open.share & FILE_SHARE_READ)) return true;
  if (ReadsOrWrites(access, GENERIC_WRITE) && !(open.share & FILE_SHARE_WRITE)) return true;
  if (ReadsOrWrites(open.access, GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
  if (ReadsOrWrites(open.access, GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
  return false;
}

// Owns one descriptor plus its share record. The destructor calls Close, so a handle dropped
// without closing still leaves the table.
class FileObject : public KernelObject {
 public:
  // The caller holds gOpenMutex, so that the share check and the record are one step.
  FileObject(int descriptor, const struct stat& info, DWORD access, DWORD share)
      : descriptor_(descriptor), access_(access) {
    // A copy of the record is kept so that Close can find an equal entry in the table again.
    record_ = OpenRecord{info.st_dev, info.st_ino, access, share};
    OpenFiles().push_back(record_);
  }
  ~FileObject() override { Close(); }

  BOOL Close() override {
    if (descriptor_ < 0) return TRUE;
    {
      std::lock_guard<std::mutex> lock(gOpenMutex);
      auto& files = OpenFiles();
      // The first equal entry is removed. Two handles with the same file, access and share leave
      // records that cannot be told apart, so removing either one has the same effect.
      for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->device == record_.device && it->inode == record_.inode &&
            it->access == record_.access && it->share == record_.share) {
          files.erase(it);
          break;
        }
      }
    }
    // The descriptor is marked closed even when close fails, so a second Close returns TRUE
    // without closing a number the system may since have reused.
    int result = ::close(descriptor_);
    descriptor_ = -1;
    if (result != 0) {
      SetLastError(LastErrorFromErrno(errno, true));
      return FALSE;
    }
    return TRUE;
  }

  int descriptor() const { return descriptor_; }
  bool CanRead() const { return ReadsOrWrites(access_, GENERIC_READ); }
  bool CanWrite() const { return ReadsOrWrites(access_, GENERIC_WRITE); }

 private:
  int descriptor_;
  DWORD access_;
  OpenRecord record_{};
};

// Null for a handle that is not a FileObject, with ERROR_INVALID_HANDLE already set, so callers
// just return their failure value.
FileObject* LookupFile(HANDLE handle) {
  auto* file = LookupKernelObjectAs<FileObject>(handle);
  if (file == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// --- Creating and opening ----------------------------------------------------

// Every open that may make the file gives it the mode a new file gets.
int OpenDescriptor(const std::string& path, int flags) { return ::open(path.c_str(), flags, 0666); }

// A pipe's end, opened on a thread of its own while the caller waits in
// short steps: the open waits for the pipe's other end, which may never come,
// and an end request must not wait with it (the end signals restart an
// interrupted open). Given up, it fails with EINTR; the pipe is then opened
// for both ends without waiting, which lets the open's thread through (or
// never wait), and that thread closes both.
int OpenPipeEnd(const std::string& path, int flags) {
  // Shared through shared_ptr by the waiting caller and the detached thread, so it lives until
  // whichever side finishes last. All of its fields are read and written only under its mutex.
  struct Opening {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int release = -1;
    int descriptor = -1;
    int error = 0;
  };
  auto opening = std::make_shared<Opening>();
  // The thread repeats an open that a signal interrupted, so only the caller's give-up path ever
  // produces EINTR.
  std::thread([opening, path, flags] {
    int descriptor;
    do {
      descriptor = OpenDescriptor(path, flags);
    } while (descriptor < 0 && errno == EINTR);
    // errno is taken right after the open, before later calls can replace it.
    const int error = errno;
    std::lock_guard<std::mutex> hold(opening->mutex);
    // The caller has already returned, so this thread owns both its own descriptor and the one the
    // caller opened to release it. Because the caller sets abandoned and release under the same
    // lock, release is already set whenever abandoned is seen.
    if (opening->abandoned) {
      if (descriptor >= 0) ::close(descriptor);
      if (opening->release >= 0) ::close(opening->release);
      return;
    }
    opening->descriptor = descriptor;
    opening->error = error;
    opening->finished = true;
    opening->done.notify_one();
  }).detach();
  std::unique_lock<std::mutex> hold(opening->mutex);
  while (!opening->finished) {
    if (EndRequested()) {
      opening->abandoned = true;
      // On Linux, an open of a FIFO for reading and writing returns without waiting and supplies
      // both ends, so the thread's pending open finds its peer and returns.
      opening->release = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      errno = EINTR;
      return -1;
    }
    // Waits in 50 ms steps, so an end request is noticed within about that time; a spurious
    // wake-up just checks finished again.
    opening->done.wait_for(hold, std::chrono::milliseconds(50));
  }
  // The thread's errno is handed back, so the caller maps the real cause of a failed open.
  errno = opening->error;
  return opening->descriptor;
}

// Checks the path and the disposition, opens (a FIFO off the lock, anything else under it),
// rechecks the file type on the open descriptor, checks share conflicts, truncates if asked, then
// records and registers the handle.
HANDLE OpenFile(const std::string& path, DWORD access, DWORD share, DWORD creation) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  ResolvedPath resolved = ResolvePath(path);
  if (!resolved.parentFound) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC;
  bool reads = ReadsOrWrites(access, GENERIC_READ);
  bool writes = ReadsOrWrites(access, GENERIC_WRITE);
  // For example, GENERIC_READ | GENERIC_WRITE gives O_RDWR, GENERIC_WRITE alone gives O_WRONLY,
  // and access 0 gives O_RDONLY.
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;

  struct stat info{};
  // stat follows links, so a link to a folder counts as a folder and a dangling link counts as
  // absent.
  bool existed = resolved.exists && stat(resolved.path.c_str(), &info) == 0;
  if (existed && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Only a regular file is read: a pipe's open waits for a writer that may
  // never come, and a device or a pipe may never end. Such a name is a file
  // that is not there.
  if (existed && reads && !S_ISREG(info.st_mode)) {
    // A caller that wanted an existing file is told it is not there; one of the creating
    // dispositions is refused instead.
    SetLastError(creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING ? ERROR_FILE_NOT_FOUND
                                                                            : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // No disposition adds O_TRUNC: truncating waits until the share check has passed.
  switch (creation) {
    case CREATE_NEW:
      if (existed) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      // O_EXCL also catches a file made after the stat: the open fails with EEXIST, which becomes
      // ERROR_FILE_EXISTS below.
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT;
      break;
    case OPEN_EXISTING:
      if (!existed) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
      }
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      // Truncating needs write access; asked for without it, the call fails before anything is
      // opened.
      if (!writes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      if (!existed) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
      }
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  // Opening, the share check, truncating and recording the handle are one step for
  // every thread, and the check comes before anything is truncated. A pipe
  // (opened only to write) has nothing to truncate, and its open waits for
  // the other end: not while every other open waits for it.
  std::unique_lock<std::mutex> lock(gOpenMutex, std::defer_lock);
  int descriptor = -1;
  // Reads of anything but a regular file were refused above, so only a write-only open of a FIFO
  // gets here.
  if (existed && S_ISFIFO(info.st_mode)) {
    descriptor = OpenPipeEnd(resolved.path, flags);
    // OpenPipeEnd retries EINTR itself, so EINTR here only means it gave up for an end request.
    if (descriptor < 0 && errno == EINTR) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return INVALID_HANDLE_VALUE;
    }
    // The lock is taken after the FIFO's open, so the share check and the record are still one
    // step.
    lock.lock();
  } else if (reads) {
    // Without waiting, in case the name became something else than the file
    // seen above; checked once open.
    lock.lock();
    // O_NONBLOCK lets a name that became a FIFO return at once rather than wait; O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both cases are refused after the fstat.
    descriptor = OpenDescriptor(resolved.path, flags | O_NONBLOCK | O_NOCTTY);
    // A non-blocking open fails with EWOULDBLOCK when a lease on the file stands.
    if (descriptor < 0 && errno == EWOULDBLOCK) {
      // A lease another program holds on the file: the open waits until it
      // lets go, no longer than the system lets a lease stand, and not while
      // every other open waits with it.
      lock.unlock();
      // The blocking retry runs off the lock and can wait for the lease holder; the share check
      // still follows under the lock.
      descriptor = OpenDescriptor(resolved.path, flags | O_NOCTTY);
      lock.lock();
    }
  } else {
    lock.lock();
    descriptor = OpenDescriptor(resolved.path, flags);
  }
  // A create was tried on a name that was not there, so the folder is noted as changed before the
  // result is even checked.
  if ((flags & O_CREAT) != 0 && !existed) NoteFolderChanged();
  if (descriptor < 0) {
    // EEXIST can only come from O_EXCL losing a race, and is reported as ERROR_FILE_EXISTS to
    // match the CREATE_NEW check above.
    DWORD error = errno == EEXIST ? ERROR_FILE_EXISTS : LastErrorFromErrno(errno, true);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // fstat describes the file actually opened, not what the name held at the earlier stat; its
  // device and inode key the share table.
  if (fstat(descriptor, &info) != 0) {
    SetLastError(LastErrorFromErrno(errno, true));
    ::close(descriptor);
    return INVALID_HANDLE_VALUE;
  }
  if (reads) {
    // Rechecked on the open descriptor, in case the name changed between the stat and the open.
    if (!S_ISREG(info.st_mode)) {
      ::close(descriptor);
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    // Reads of the regular file block as usual once the non-blocking open has served its purpose.
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  }
  for (const auto& open : OpenFiles()) {
    if (open.device == info.st_dev && open.inode == info.st_ino &&
        SharesConflict(open, access, share)) {
      ::close(descriptor);
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
  }
  // Truncating only after the share check means a refused open never empties a file that another
  // handle holds. An empty file skips the call.
  if ((creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING) && info.st_size != 0 &&
      ftruncate(descriptor, 0) != 0) {
    SetLastError(LastErrorFromErrno(errno, true));
    ::close(descriptor);
    return INVALID_HANDLE_VALUE;
  }
  // Built while the lock is still held, so the constructor's record joins the table in the same
  // step as the check.
  auto* object = new FileObject(descriptor, info, access, share);
  // Registering the handle does not touch the share table, so it runs off the lock.
  lock.unlock();
  HANDLE handle = RegisterKernelObject(object);
  // Opening or replacing a file that was there reports 183 beside success.
  bool reportExisting = existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS);
  // Success still sets the last error, so a caller can tell whether an existing file was opened or
  // replaced.
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Fails when a handle of this process has the file open without delete sharing.
bool OpenWithoutDeleteSharing(const struct stat& info) {
  std::lock_guard<std::mutex> lock(gOpenMutex);
  for (const auto& open : OpenFiles()) {
    // Any handle of this process on the same file without FILE_SHARE_DELETE blocks deleting or
    // moving it.
    if (open.device == info.st_dev && open.inode == info.st_ino &&
        !(open.share & FILE_SHARE_DELETE)) {
      return true;
    }
  }
  return false;
}

// --- Reading and writing -----------------------------------------------------

bool SeekTo(FileObject* file, LONGLONG distance, DWORD method, LONGLONG* position) {
  // FILE_BEGIN leaves the base at 0; the other methods take the current position or the file's
  // size.
  LONGLONG base = 0;
  if (method == FILE_CURRENT) {
    base = lseek(file->descriptor(), 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat info{};
    // -1 when fstat fails, so the check below reports fstat's errno.
    base = fstat(file->descriptor(), &info) == 0 ? info.st_size : -1;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (base < 0) {
    SetLastError(LastErrorFromErrno(errno, true));
    return false;
  }
  // Checked before moving, so a refused move leaves the position where it was.
  if (distance < 0 && base + distance < 0) {
    // For example, base 10 and distance -20 would give -10: refused, and the position is
    // untouched.
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  // The target is always absolute, so a seek from the end uses the size that fstat read.
  off_t target = lseek(file->descriptor(), static_cast<off_t>(base + distance), SEEK_SET);
  if (target < 0) {
    SetLastError(LastErrorFromErrno(errno, true));
    return false;
  }
  *position = target;
  return true;
}

// The size comes from fstat, so it includes writes made through any descriptor of the file.
bool FileSize(FileObject* file, ULONGLONG* size) {
  struct stat info{};
  if (fstat(file->descriptor(), &info) != 0) {
    SetLastError(LastErrorFromErrno(errno, true));
    return false;
  }
  *size = static_cast<ULONGLONG>(info.st_size);
  return true;
}

// --- Deleting, copying, moving -------------------------------------------------

BOOL DeletePath(const std::string& path) {
  ResolvedPath resolved = ResolvePath(path);
  struct stat info{};
  // lstat looks at the name itself, so deleting a link removes the link and not what it leads to.
  if (!resolved.exists || lstat(resolved.path.c_str(), &info) != 0) {
    SetLastError(resolved.parentFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A handle of this process that does not share delete blocks the unlink, as it would on the
  // platform.
  if (OpenWithoutDeleteSharing(info)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  const int result = unlink(resolved.path.c_str());
  // Noted whether or not the unlink worked, since the folder may have changed either way.
  NoteFolderChanged();
  if (result != 0) {
    SetLastError(LastErrorFromErrno(errno, true));
    return FALSE;
  }
  return TRUE;
}

// Copies the bytes, the permissions and the last-write time of an open file.
bool CopyContents(int from, int to, const struct stat& info) {
  // Only a failed byte copy fails the call: the results of fchmod and futimens below are not
  // checked.
  if (!CopyBytes(from, to)) return false;
  // The mask keeps the permission bits together with setuid, setgid and sticky, and drops the file
  // type.
  fchmod(to, info.st_mode & 07777);
  // Access time first and modification time second, as futimens expects; the source's last-write
  // time carries over.
  timespec times[2] = {info.st_atim, info.st_mtim};
  futimens(to, times);
  return true;
}

BOOL CopyPath(const std::string& fromPath, const std::string& toPath, bool failIfExists) {
  ResolvedPath from = ResolvePath(fromPath);
  ResolvedPath to = ResolvePath(toPath);
  struct stat fromInfo{};
  if (!from.exists || stat(from.path.c_str(), &fromInfo) != 0) {
    SetLastError(from.parentFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (S_ISDIR(fromInfo.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!to.parentFound) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat toInfo{};
  // stat follows links, so a link to a folder is refused as a folder below.
  bool targetExists = to.exists && stat(to.path.c_str(), &toInfo) == 0;
  if (targetExists && failIfExists) {
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  if (targetExists && S_ISDIR(toInfo.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Copying a file onto itself would truncate it before reading it.
  if (targetExists && toInfo.st_dev == fromInfo.st_dev && toInfo.st_ino == fromInfo.st_ino) {
    // Two names of the same file would have the target's truncate empty the source before it is
    // read.
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  // Sharing only reading, the source open fails with a sharing violation while this process holds
  // the file open for writing.
  HANDLE source = OpenFile(from.path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (source == INVALID_HANDLE_VALUE) return FALSE;
  // CREATE_NEW when the target must not exist, so a file made after the check above still stops
  // the copy.
  HANDLE target = OpenFile(to.path, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS);
  if (target == INVALID_HANDLE_VALUE) {
    // The error is saved because CloseHandle may change the last error.
    DWORD error = GetLastError();
    CloseHandle(source);
    SetLastError(error);
    return FALSE;
  }
  // Both handles came from OpenFile just now, so the lookups find FileObjects.
  bool copied = CopyContents(LookupKernelObjectAs<FileObject>(source)->descriptor(),
                             LookupKernelObjectAs<FileObject>(target)->descriptor(), fromInfo);
  // errno is read before the CloseHandle calls can change it.
  DWORD error = copied ? ERROR_SUCCESS : LastErrorFromErrno(errno, true);
  CloseHandle(source);
  CloseHandle(target);
  SetLastError(error);
  return copied ? TRUE : FALSE;
}

// Renames without replacing: the kernel's no-replace rename, else (a file
// system that refuses it) a hard link and unlink for files.
int RenameNoReplace(const char* from, const char* to) {
  // RENAME_NOREPLACE makes the kernel fail with EEXIST rather than replace an existing target.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // Only these errors mean the file system lacks the no-replace rename; any other is the real
  // failure.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  struct stat info{};
  if (lstat(from, &info) != 0) return -1;
  // A folder cannot be hard-linked, so it is checked for a target and then renamed plainly.
  if (S_ISDIR(info.st_mode)) {
    if (lstat(to, &info) == 0) {
      errno = EEXIST;
      return -1;
    }
    return ::rename(from, to);
  }
  // link fails with EEXIST when the target exists, which keeps the no-replace rule; then the
  // source name is removed.
  if (link(from, to) != 0) return -1;
  return unlink(from);
}

// Puts the file or folder at the path on the disk; false with the last error set.
bool SyncPath(const std::string& path, int flags) {
  const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
  const bool synced = descriptor >= 0 && SyncToDisk(descriptor);
  // errno is taken before close can change it; if the open failed, it holds the open's error.
  const int error = errno;
  if (descriptor >= 0) ::close(descriptor);
  if (!synced) SetLastError(LastErrorFromErrno(error, true));
  return synced;
}

// The folder's entry for the moved file on the disk, so that the move
// outlasts a power cut.
BOOL SyncFolderOf(const std::string& path) {
  // For example, "/a/b.txt" gives "/a", "b.txt" gives "." and "/b" gives "/".
  const size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  return SyncPath(folder, O_RDONLY | O_DIRECTORY) ? TRUE : FALSE;
}

// A nonzero errno here fails every Rename with it; 0 leaves the real rename. SetRenameFailure sets
// it.
std::atomic<int> gRenameFailure{0};

// The system's rename, or the failure a test stands in.
int Rename(const char* from, const char* to, bool replace) {
  if (const int failure = gRenameFailure.load()) {
    errno = failure;
    return -1;
  }
  return replace ? ::rename(from, to) : RenameNoReplace(from, to);
}

// Handles a move that only changes the name's case, checks sharing, replacement and read-only
// targets, renames, and falls back to copy and delete across file systems when allowed.
BOOL MovePath(const std::string& fromPath, const std::string& toPath, DWORD flags) {
  ResolvedPath from = ResolvePath(fromPath);
  struct stat fromInfo{};
  // lstat, so moving a link moves the link itself.
  if (!from.exists || lstat(from.path.c_str(), &fromInfo) != 0) {
    SetLastError(from.parentFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  ResolvedPath to = ResolvePath(toPath);
  if (!to.parentFound) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string target = to.path;
  struct stat toInfo{};
  bool targetExists = to.exists && lstat(to.path.c_str(), &toInfo) == 0;
  // The target resolved to the source file itself, so the name differs only in case: the new name
  // is the target's last component as written, in the resolved folder. For example, moving
  // "Save.dat" to "save.DAT" renames to ".../save.DAT".
  if (targetExists && toInfo.st_dev == fromInfo.st_dev && toInfo.st_ino == fromInfo.st_ino) {
    // The same file under another case: a change of the name's case only.
    std::string written = ToPosixPath(toPath);
    size_t cut = written.find_last_of('/');
    std::string name = cut == std::string::npos ? written : written.substr(cut + 1);
    size_t folderCut = to.path.find_last_of('/');
    target = folderCut == std::string::npos ? name : to.path.substr(0, folderCut + 1) + name;
    // The name as written is already the source's name, so there is nothing to do.
    if (target == from.path) return TRUE;
    // Whether the new-case name exists as its own entry decides the replace checks below.
    targetExists = lstat(target.c_str(), &toInfo) == 0;
  }
  if (OpenWithoutDeleteSharing(fromInfo)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  // An existing target without MOVEFILE_REPLACE_EXISTING stops the move before any rename is
  // tried.
  if (targetExists && !replace) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  // A folder or read-only target is refused before renaming, since rename would replace it.
  if (targetExists && (S_ISDIR(toInfo.st_mode) || MarkedReadOnly(toInfo))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  int result = Rename(from.path.c_str(), target.c_str(), replace);
  // Noted even on failure, since a fallback rename may have changed entries on the way.
  NoteFolderChanged();
  // Moved, the file is in its new place whether or not its folder can be
  // synced: reporting the move failed would have a caller think the old file
  // still holds.
  if (result == 0) {
    // The result of the folder sync is ignored, as the comment above explains.
    if (flags & MOVEFILE_WRITE_THROUGH) SyncFolderOf(target);
    return TRUE;
  }
  // The no-replace rename found a target that appeared after the check.
  if (errno == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  // Only a cross-device failure, with copying allowed and a file as the source, goes on to copy.
  if (errno != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(fromInfo.st_mode)) {
    SetLastError(LastErrorFromErrno(errno, true));
    return FALSE;
  }
  // Another file system: copy, then remove the source.
  if (!CopyPath(from.path, target, !replace)) return FALSE;
  // The copy is synced before the source is removed, so the source stays if the copy cannot be put
  // on the disk.
  if ((flags & MOVEFILE_WRITE_THROUGH) && !SyncPath(target, O_RDONLY)) return FALSE;
  const int removed = unlink(from.path.c_str());
  NoteFolderChanged();
  if (removed != 0) {
    SetLastError(LastErrorFromErrno(errno, true));
    return FALSE;
  }
  if (flags & MOVEFILE_WRITE_THROUGH) SyncFolderOf(target);
  return TRUE;
}

// --- Folders -------------------------------------------------------------------

BOOL MakeFolder(const std::string& path) {
  ResolvedPath resolved = ResolvePath(path);
  if (resolved.exists) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (!resolved.parentFound) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // The mode is reduced by the process's umask.
  const int made = mkdir(resolved.path.c_str(), 0777);
  NoteFolderChanged();
  if (made != 0) {
    // A folder made after the check above gives EEXIST, reported like the existing case.
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : LastErrorFromErrno(errno, true));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveFolder(const std::string& path) {
  ResolvedPath resolved = ResolvePath(path);
  struct stat info{};
  if (!resolved.exists || lstat(resolved.path.c_str(), &info) != 0) {
    SetLastError(resolved.parentFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // lstat, so a link to a folder is not a folder here and is refused.
  if (!S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  // A folder with entries fails with ENOTEMPTY, which maps to ERROR_DIR_NOT_EMPTY.
  const int removed = rmdir(resolved.path.c_str());
  NoteFolderChanged();
  if (removed != 0) {
    SetLastError(LastErrorFromErrno(errno, true));
    return FALSE;
  }
  return TRUE;
}

BOOL ChangeFolder(const std::string& path) {
  ResolvedPath resolved = ResolvePath(path);
  struct stat info{};
  // stat follows links, so a link to a folder is accepted.
  if (!resolved.exists || stat(resolved.path.c_str(), &info) != 0) {
    SetLastError(resolved.parentFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (!S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  // Changes the current folder of the whole process; gProgramPath was already fixed from the
  // folder at start.
  if (chdir(resolved.path.c_str()) != 0) {
    SetLastError(LastErrorFromErrno(errno, true));
    return FALSE;
  }
  return TRUE;
}

// --- Handing texts back --------------------------------------------------------

// The platform's "length, or size needed" convention: the text and its
// terminator when they fit (answering the length), else nothing written and
// the size needed with the terminator.
template <typename Unit>
DWORD CopyOutOrNeed(const std::basic_string<Unit>& text, DWORD bufferLength, Unit* buffer) {
  // With text "abcd", a length of 4 writes nothing and answers 5; a length of 5 writes four units
  // and the terminator and answers 4. A null buffer always answers the size needed.
  if (buffer == nullptr || bufferLength < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

// The module-name convention: a short buffer gets the cut text, terminated,
// the buffer's size as the answer and 122.
template <typename Unit>
DWORD CopyOutCut(const std::basic_string<Unit>& text, DWORD size, Unit* buffer) {
  // With text of 10 units and size 4, three units and a terminator are written and 4 is answered;
  // a null buffer or size 0 answers 0.
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() + 1 > size) {
    std::copy(text.begin(), text.begin() + (size - 1), buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

// The current folder as the platform gives it: '\' separators, no trailing one but at the root.
std::string PlatformCurrentFolder() { return ToPlatformPath(CurrentFolder()); }

std::string TempFolder() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path; anything else falls back to /tmp.
  std::string folder = fromEnvironment != nullptr && fromEnvironment[0] == '/' ? fromEnvironment : "/tmp";
  folder = ToPosixPath(folder);
  // The trailing separator makes the platform form end in '\', as temp folder paths do.
  if (folder.back() != '/') folder += '/';
  return ToPlatformPath(folder);
}

// --- The program's path, as it was started ----------------------------------------

std::string ReadFirstArgument() {
  // The kernel separates the arguments with NUL bytes, so reading up to the first one gives the
  // first argument as the program was started.
  std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
  std::string first;
  std::getline(commandLine, first, '\0');
  return first;
}

// An empty entry in PATH stands for the current folder.
std::string FindOnSearchPath(const std::string& name) {
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return {};
  std::string folders = searchPath;
  size_t start = 0;
  // The comparison is <= so that a trailing colon yields a last empty entry. For example,
  // "/usr/bin:" tries "/usr/bin", then "." at start 9, then stops at start 10.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + name;
    // The first candidate this process may execute wins, in PATH order.
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

std::string ComputeProgramPath() {
  std::string started = ReadFirstArgument();
  std::string startFolder = CurrentFolder();
  // A bare name was found on PATH when started; not found there, it becomes empty and the link
  // below is used.
  if (!started.empty() && started.find('/') == std::string::npos) started = FindOnSearchPath(started);
  if (started.empty()) {
    char link[4096];
    // readlink does not terminate the text; the length returned bounds the copy.
    ssize_t length = readlink("/proc/self/exe", link, sizeof(link) - 1);
    if (length <= 0) return {};
    started.assign(link, static_cast<size_t>(length));
  }
  // A relative start is joined to the folder current at start, which is read before anything can
  // change it.
  if (started.front() != '/') started = startFolder + "/" + started;
  return ToPosixPath(started);
}

// Taken while the process starts, before anything changes the current folder.
const std::string gProgramPath = ComputeProgramPath();

UINT ComposeTempFileName(const std::string& folder, const std::string& prefix, UINT unique,
                         std::string* name) {
  // An empty folder is refused with the same error as a missing one.
  if (folder.empty()) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  ResolvedPath resolved = ResolvePath(folder);
  struct stat info{};
  if (!resolved.exists || stat(resolved.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  std::string base = ToPlatformPath(folder);
  // The separator is added only when missing, so a root that already ends in one does not get two.
  if (base.back() != '\\') base += '\\';
  // At most three characters of the prefix (whole UTF-8 sequences).
  std::string shortPrefix;
  size_t characters = 0;
  // Keeps at most three characters, each with its continuation bytes (10xxxxxx); for example,
  // "äbcd" gives "äbc".
  for (size_t i = 0; i < prefix.size() && characters < 3; ++characters) {
    size_t next = i + 1;
    while (next < prefix.size() && (static_cast<unsigned char>(prefix[next]) & 0xC0) == 0x80) ++next;
    shortPrefix += prefix.substr(i, next - i);
    i = next;
  }
  auto compose = [&](UINT number) {
    char hex[16];
    // Only the low 16 bits are used, in upper-case hex; for example, 0x1234A gives "234A".
    std::snprintf(hex, sizeof(hex), "%X", number & 0xFFFFu);
    return base + shortPrefix + hex + ".TMP";
  };
  // A nonzero unique value only composes the name: no file is made, and the low 16 bits are
  // answered.
  if (unique != 0) {
    *name = compose(unique);
    if (name->size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    return unique & 0xFFFFu;
  }
  // The search starts from the tick count, so calls at different times try different names first.
  UINT start = (GetTickCount() & 0xFFFFu);
  for (UINT step = 0; step < 0xFFFFu; ++step) {
    // Maps to 1..0xFFFF and wraps, never giving 0; for example, start 0xFFFE gives 0xFFFF, then 1.
    UINT number = (start + step) % 0xFFFFu + 1;
    std::string candidate = compose(number);
    if (candidate.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    // CREATE_NEW both tests and claims the name, so two callers never get the same file.
    HANDLE created = OpenFile(candidate, GENERIC_WRITE, 0, CREATE_NEW);
    if (created != INVALID_HANDLE_VALUE) {
      CloseHandle(created);
      *name = candidate;
      SetLastError(ERROR_SUCCESS);
      return number;
    }
    // Any error but an existing file ends the search, with OpenFile's last error left in place.
    if (GetLastError() != ERROR_FILE_EXISTS) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// -1 means no cap; otherwise it caps both free figures, but not the total. SetFreeSpaceLimit sets
// it.
std::atomic<long long> gFreeSpaceLimit{-1};

BOOL DiskFreeSpace(const std::string& folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                   ULARGE_INTEGER* totalFree) {
  // An empty folder means the current one; the resolved path is used even when it does not exist,
  // and statvfs then reports the error.
  std::string path = folder.empty() ? "." : ResolvePath(folder).path;
  struct statvfs info{};
  if (statvfs(path.c_str(), &info) != 0) {
    // parentFound is false, so ENOENT reports the path, not a file, as missing.
    SetLastError(LastErrorFromErrno(errno, false));
    return FALSE;
  }
  // The fragment size is the unit of the block counts; f_bsize stands in when it reads 0.
  ULONGLONG unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  // f_bavail counts blocks an unprivileged process may use; f_bfree also counts the reserved ones.
  ULONGLONG available = unit * info.f_bavail;
  ULONGLONG free = unit * info.f_bfree;
  const long long limit = gFreeSpaceLimit.load();
  if (limit >= 0) {
    available = std::min<ULONGLONG>(available, static_cast<ULONGLONG>(limit));
    free = std::min<ULONGLONG>(free, static_cast<ULONGLONG>(limit));
  }
  if (freeToCaller != nullptr) freeToCaller->QuadPart = available;
  if (total != nullptr) total->QuadPart = unit * info.f_blocks;
  if (totalFree != nullptr) totalFree->QuadPart = free;
  return TRUE;
}

}  // namespace

// --- Shared with the find calls and the C runtime's file calls ---------------------

DWORD LastErrorFromErrno(int error, bool parentFound) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return parentFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // Every other errno, such as EACCES, EPERM or EROFS, becomes access denied.
    default: return ERROR_ACCESS_DENIED;
  }
}

// Not an exact inverse: ERROR_PATH_NOT_FOUND becomes ENOENT, which LastErrorFromErrno maps back to
// ERROR_FILE_NOT_FOUND when the parent is found.
int ErrnoFromLastError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME: return EINVAL;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_INVALID_HANDLE: return EBADF;
    default: return EACCES;
  }
}

bool SyncToDisk(int descriptor) {
  int result;
  do {
    result = fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  // errno here is still the last fsync's, as the loop ends on a success or on an error other than
  // EINTR.
  return result == 0 || errno == EINVAL || errno == EROFS;
}

// Unlike LookupFile, a wrong handle gives -1 without setting the last error.
int FileDescriptor(HANDLE file) {
  auto* object = LookupKernelObjectAs<FileObject>(file);
  return object == nullptr ? -1 : object->descriptor();
}

FileTimes FileTimesOf(int descriptor, const std::string& posixPath) {
  FileTimes times{};
  struct statx info{};
  // An empty path stats the descriptor itself through AT_EMPTY_PATH; otherwise the path is taken
  // from the current folder.
  int folder = posixPath.empty() ? descriptor : AT_FDCWD;
  int flags = posixPath.empty() ? AT_EMPTY_PATH : 0;
  if (statx(folder, posixPath.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    // Failure leaves all three times zero.
    return times;
  }
  auto convert = [](const statx_timestamp& stamp) {
    ULONGLONG value = FileTimeFromUnix(stamp.tv_sec, stamp.tv_nsec);
    // The 64-bit count splits into a low and a high 32-bit half.
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
  };
  times.lastWrite = convert(info.stx_mtime);
  times.lastAccess = convert(info.stx_atime);
  // Without a recorded birth time the last change is the best answer.
  times.creation = (info.stx_mask & STATX_BTIME) ? convert(info.stx_btime) : times.lastWrite;
  return times;
}

bool MarkedReadOnly(const struct stat& info) {
  // Only regular files without the owner's write bit are marked; folders never are.
  return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

DWORD AttributesOf(const struct stat& info, const std::string& posixPath) {
  DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // A file this process may not write is also read-only; ENOENT, such as a name gone since the
  // stat, does not mark it.
  if (!S_ISDIR(info.st_mode) &&
      (MarkedReadOnly(info) || (access(posixPath.c_str(), W_OK) != 0 && errno != ENOENT))) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  }
  // A link is marked as the platform marks its links, beside what it leads to.
  struct stat own{};
  // lstat looks at the name itself, while info came from stat and describes what the link leads
  // to.
  if (lstat(posixPath.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  }
  return attributes;
}

// --- Files -----------------------------------------------------------------------------

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD creation, DWORD, HANDLE) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Flags and template are not used; the text is converted to UTF-8 and opened like the narrow
  // form.
  return OpenFile(WideText(path), access, shareMode, creation);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD creation, DWORD, HANDLE) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return OpenFile(path, access, shareMode, creation);
}

// Reads and writes are synchronous: overlapped requests are not supported, as
// nothing here issues one.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, OVERLAPPED*) {
  // Zeroed first, so every early failure reports nothing read.
  if (bytesRead != nullptr) *bytesRead = 0;
  FileObject* file = LookupFile(handle);
  if (file == nullptr) return FALSE;
  if (!file->CanRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (buffer == nullptr && bytesToRead > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD total = 0;
  while (total < bytesToRead) {
    ssize_t got = ::read(file->descriptor(), static_cast<char*>(buffer) + total, bytesToRead - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // A failure after partial reads still reports how much arrived.
      if (bytesRead != nullptr) *bytesRead = total;
      SetLastError(LastErrorFromErrno(errno, true));
      return FALSE;
    }
    // End of file stops the loop with a short count and TRUE.
    if (got == 0) break;
    total += static_cast<DWORD>(got);
  }
  if (bytesRead != nullptr) *bytesRead = total;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               OVERLAPPED*) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  FileObject* file = LookupFile(handle);
  if (file == nullptr) return FALSE;
  if (!file->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (buffer == nullptr && bytesToWrite > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD total = 0;
  // Short writes are repeated until all bytes are written or an error comes.
  while (total < bytesToWrite) {
    ssize_t put =
        ::write(file->descriptor(), static_cast<const char*>(buffer) + total, bytesToWrite - total);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      if (bytesWritten != nullptr) *bytesWritten = total;
      SetLastError(LastErrorFromErrno(errno, true));
      return FALSE;
    }
    total += static_cast<DWORD>(put);
  }
  if (bytesWritten != nullptr) *bytesWritten = total;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
  FileObject* file = LookupFile(handle);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;
  // With a high part, the halves join: distance 0x10 and high 1 give 0x100000010. Without it,
  // distance is sign-extended, so -5 stays -5.
  LONGLONG move = distanceHigh != nullptr
                      ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                              static_cast<DWORD>(distance))
                      : static_cast<LONGLONG>(distance);
  if (distanceHigh == nullptr) {
    // Without the high part the new position must fit in 32 bits; check first, so a refused
    // move leaves the position where it was.
    LONGLONG before = lseek(file->descriptor(), 0, SEEK_CUR);
    LONGLONG position = 0;
    if (!SeekTo(file, move, method, &position)) return INVALID_SET_FILE_POINTER;
    // The cap is 0xFFFFFFFE because 0xFFFFFFFF is INVALID_SET_FILE_POINTER; the old position is
    // put back.
    if (position > 0xFFFFFFFELL) {
      lseek(file->descriptor(), before, SEEK_SET);
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
  }
  LONGLONG position = 0;
  if (!SeekTo(file, move, method, &position)) return INVALID_SET_FILE_POINTER;
  *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(position) >> 32);
  // Success sets the last error, so a caller can tell a low part of 0xFFFFFFFF from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position & 0xFFFFFFFF);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD method) {
  FileObject* file = LookupFile(handle);
  if (file == nullptr) return FALSE;
  LONGLONG position = 0;
  if (!SeekTo(file, distance.QuadPart, method, &position)) return FALSE;
  if (newPosition != nullptr) newPosition->QuadPart = position;
  return TRUE;
}

// Setting success lets a caller tell a size whose low part equals INVALID_FILE_SIZE from a
// failure.
DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
  FileObject* file = LookupFile(handle);
  ULONGLONG size = 0;
  if (file == nullptr || !FileSize(file, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFF);
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
  FileObject* file = LookupFile(handle);
  ULONGLONG value = 0;
  // The handle is checked before the null result, so a wrong handle reports ERROR_INVALID_HANDLE
  // first.
  if (file == nullptr || !FileSize(file, &value)) return FALSE;
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size->QuadPart = static_cast<LONGLONG>(value);
  return TRUE;
}

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  FileObject* file = LookupFile(handle);
  if (file == nullptr) return FALSE;
  // An empty path makes FileTimesOf stat the descriptor; times it cannot read come back zero, and
  // the call still succeeds.
  FileTimes times = FileTimesOf(file->descriptor(), "");
  if (creation != nullptr) *creation = times.creation;
  if (lastAccess != nullptr) *lastAccess = times.lastAccess;
  if (lastWrite != nullptr) *lastWrite = times.lastWrite;
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) { return DeletePath(WideText(path)); }
BOOL DeleteFileA(LPCSTR path) { return DeletePath(NarrowText(path)); }

DWORD GetFileAttributesW(LPCWSTR path) { return GetFileAttributesA(WideText(path).c_str()); }

DWORD GetFileAttributesA(LPCSTR path) {
  ResolvedPath resolved = ResolvePath(NarrowText(path));
  struct stat info{};
  // stat follows links; AttributesOf adds the reparse-point mark for the link itself.
  if (!resolved.exists || stat(resolved.path.c_str(), &info) != 0) {
    SetLastError(resolved.parentFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(info, resolved.path);
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  return CopyPath(WideText(from), WideText(to), failIfExists != FALSE);
}
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  return CopyPath(NarrowText(from), NarrowText(to), failIfExists != FALSE);
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  // Copying across file systems is allowed, but an existing target is never replaced.
  return MovePath(WideText(from), WideText(to), MOVEFILE_COPY_ALLOWED);
}
BOOL MoveFileA(LPCSTR from, LPCSTR to) {
  return MovePath(NarrowText(from), NarrowText(to), MOVEFILE_COPY_ALLOWED);
}
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  return MovePath(WideText(from), WideText(to), flags);
}
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  return MovePath(NarrowText(from), NarrowText(to), flags);
}
// 0 restores real renames.
void SetRenameFailure(int error) { gRenameFailure.store(error); }

// --- Folders ---------------------------------------------------------------------------

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES*) { return MakeFolder(WideText(path)); }
BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES*) { return MakeFolder(NarrowText(path)); }
BOOL RemoveDirectoryW(LPCWSTR path) { return RemoveFolder(WideText(path)); }
BOOL RemoveDirectoryA(LPCSTR path) { return RemoveFolder(NarrowText(path)); }

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  return CopyOutOrNeed(Utf8ToUtf16(PlatformCurrentFolder()), bufferLength, buffer);
}
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
  return CopyOutOrNeed(PlatformCurrentFolder(), bufferLength, buffer);
}
BOOL SetCurrentDirectoryW(LPCWSTR path) { return ChangeFolder(WideText(path)); }
BOOL SetCurrentDirectoryA(LPCSTR path) { return ChangeFolder(NarrowText(path)); }

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  return CopyOutOrNeed(Utf8ToUtf16(TempFolder()), bufferLength, buffer);
}
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
  return CopyOutOrNeed(TempFolder(), bufferLength, buffer);
}

UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  std::string name;
  UINT number = ComposeTempFileName(WideText(folder), WideText(prefix), unique, &name);
  if (number == 0) return 0;
  std::u16string wide = Utf8ToUtf16(name);
  // ComposeTempFileName keeps the UTF-8 name under MAX_PATH bytes, and UTF-16 never needs more
  // units than UTF-8 has bytes; the terminator is copied too.
  if (tempFileName != nullptr) std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, tempFileName);
  return number;
}

UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
  std::string name;
  UINT number = ComposeTempFileName(NarrowText(folder), NarrowText(prefix), unique, &name);
  if (number == 0) return 0;
  if (tempFileName != nullptr) std::copy(name.c_str(), name.c_str() + name.size() + 1, tempFileName);
  return number;
}

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  // The module handle is not used: every module answers with the program's path.
  return CopyOutCut(Utf8ToUtf16(ToPlatformPath(gProgramPath)), size, buffer);
}
DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  return CopyOutCut(ToPlatformPath(gProgramPath), size, buffer);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
  return DiskFreeSpace(WideText(folder), freeToCaller, total, totalFree);
}
// Any negative value means no cap.
void SetFreeSpaceLimit(long long bytes) { gFreeSpaceLimit.store(bytes < 0 ? -1 : bytes); }

BOOL GetDiskFreeSpaceExA(LPCSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
  return DiskFreeSpace(NarrowText(folder), freeToCaller, total, totalFree);
}

}  // namespace platform
