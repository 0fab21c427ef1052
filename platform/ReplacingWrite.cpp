#include "platform/ReplacingWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileSupport.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace platform {
namespace {

bool WriteAll(int descriptor, const void* data, size_t bytes) {
  const auto* at = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t written = ::write(descriptor, at, bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += written;
    bytes -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

ReplacingWriter::ReplacingWriter(std::string_view path) {
  const ResolvedPath resolved = ResolvePath(path);
  if (resolved.path.empty() || !resolved.parentFound) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return;
  }
  target_ = resolved.path;
  struct stat info{};
  if (lstat(target_.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || MarkedReadOnly(info))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return;
  }
  temporary_ = ReplacingTemporaryOf(target_);
  // The exact name, not looked up in any case: unlink takes a link itself,
  // and the exclusive create then never opens anything that was there.
  ::unlink(temporary_.c_str());
  descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  NoteFolderChanged();
  if (descriptor_ < 0) SetLastError(LastErrorFromErrno(errno, true));
}

ReplacingWriter::~ReplacingWriter() { Drop(); }

void ReplacingWriter::Drop() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  descriptor_ = -1;
  ::unlink(temporary_.c_str());
  NoteFolderChanged();
}

bool ReplacingWriter::Write(const void* data, size_t bytes) {
  if (ok_ && bytes > 0) ok_ = descriptor_ >= 0 && WriteAll(descriptor_, data, bytes);
  return ok_;
}

bool ReplacingWriter::Commit() {
  if (descriptor_ < 0) return false;
  // On the disk before it takes the name: a power cut then leaves the old
  // file or the whole new one, never an empty one.
  if (!ok_ || !SyncToDisk(descriptor_)) {
    Drop();
    return false;
  }
  const bool closed = ::close(descriptor_) == 0;
  descriptor_ = -1;
  // The rename replaces the name in one step (the old file is never deleted
  // first), refuses a folder or a read-only file there, and syncs the folder.
  if (closed && MoveFileExA(temporary_.c_str(), target_.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD error = GetLastError();
  ::unlink(temporary_.c_str());
  NoteFolderChanged();
  SetLastError(error);
  return false;
}

bool ReplaceFileContents(std::string_view path, std::string_view bytes) {
  ReplacingWriter writer(path);
  writer.Write(bytes.data(), bytes.size());
  return writer.Commit();
}

bool ReplaceFileWithCopy(std::string_view path, std::string_view source) {
  const ResolvedPath from = ResolvePath(source);
  if (!from.exists) {
    SetLastError(from.parentFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return false;
  }
  const int input = ::open(from.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info{};
  if (input < 0 || fstat(input, &info) != 0 || !S_ISREG(info.st_mode)) {
    SetLastError(input < 0 ? LastErrorFromErrno(errno, true) : ERROR_ACCESS_DENIED);
    if (input >= 0) ::close(input);
    return false;
  }
  ReplacingWriter writer(path);
  char buffer[65536];
  bool read = true;
  while (writer.IsOpen()) {
    const ssize_t got = ::read(input, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      read = got == 0;
      break;
    }
    if (!writer.Write(buffer, static_cast<size_t>(got))) break;
  }
  ::close(input);
  return read && writer.Commit();
}

std::string ReplacingTemporaryOf(std::string_view path) { return std::string(path) + ".tmp"; }

AppendResult AppendToOwnFile(std::string_view path, std::string_view bytes) {
  const std::string exact = ToPosixPath(path);
  if (exact.empty()) return AppendResult::kRefused;
  // Not blocking: a pipe at the name would hold the open until a reader came.
  const int descriptor = ::open(exact.c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  NoteFolderChanged();
  if (descriptor < 0) return AppendResult::kRefused;
  struct stat info{};
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    ::close(descriptor);
    return AppendResult::kRefused;
  }
  // Every write goes to the end; one that fails part-way (a full disk) leaves
  // no cut entry behind.
  bool written = WriteAll(descriptor, bytes.data(), bytes.size());
  if (!written) {
    while (ftruncate(descriptor, info.st_size) != 0 && errno == EINTR) {
    }
  }
  written = ::close(descriptor) == 0 && written;
  return written ? AppendResult::kAppended : AppendResult::kNotWritten;
}

}  // namespace platform
