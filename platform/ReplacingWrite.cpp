#include "platform/ReplacingWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>
#include <vector>

#include "platform/FileSupport.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace platform {
namespace {

constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr size_t kRandomLetters = 16;
// A dot, the letters and the end.
constexpr size_t kTemporaryAddition = 1 + kRandomLetters + kTemporaryEnd.size();
// Exclusive creates of fresh random names: only a name some other write
// happens to hold already makes one fail.
constexpr int kTemporaryAttempts = 8;

std::string_view FolderOf(std::string_view path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string_view::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
}

std::string_view NameOf(std::string_view path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The part of a target's name its temporaries start with: the whole name,
// or as much of it as leaves room for the rest within the longest name the
// system takes (cut where a UTF-8 character starts).
std::string_view TemporaryStem(std::string_view name) {
  if (name.size() + kTemporaryAddition <= NAME_MAX) return name;
  size_t length = NAME_MAX - kTemporaryAddition;
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  return name.substr(0, length);
}

bool IsRandomLetter(char letter) { return (letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'z'); }

std::string RandomLetters() {
  unsigned char bytes[kRandomLetters]{};
  size_t got = 0;
  while (got < sizeof(bytes)) {
    const ssize_t read = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<size_t>(read);
  }
  // Without the kernel's generator the library's still gives names apart.
  if (got < sizeof(bytes)) {
    std::random_device device;
    for (size_t at = got; at < sizeof(bytes); ++at) bytes[at] = static_cast<unsigned char>(device());
  }
  constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string letters;
  for (unsigned char byte : bytes) letters += kLetters[byte % kLetters.size()];
  return letters;
}

// Removes the named entry of the folder when it is a temporary left over: a
// regular file of this user whose lock nobody holds (a live write holds it
// until its temporary has gone or moved), still at the name once locked.
void RemoveIfLeftOver(int folder, const char* name) {
  const int descriptor = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return;
  struct stat opened{};
  struct stat named{};
  if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
      flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    // Removed under the lock: the write that made it is gone for good.
    ::unlinkat(folder, name, 0);
  }
  ::close(descriptor);
}

void RemoveLeftoversOf(const std::string& target) {
  const std::string folder(FolderOf(target));
  const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderDescriptor < 0) return;
  DIR* listing = fdopendir(folderDescriptor);
  if (listing == nullptr) {
    ::close(folderDescriptor);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = readdir(listing)) {
    if (IsReplacingTemporaryOf(target, entry->d_name)) leftovers.emplace_back(entry->d_name);
  }
  for (const std::string& name : leftovers) RemoveIfLeftOver(dirfd(listing), name.c_str());
  closedir(listing);
  if (!leftovers.empty()) NoteFolderChanged();
}

// Takes the file's exclusive lock, waiting for whoever holds it; a file
// system without locks has none to take.
void WaitForLock(int descriptor) {
  while (flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Takes the new temporary's lock, waiting out a cleaner that took it first;
// false when that cleaner took the file too (it looked like a leftover before
// the lock was ours). A file system without locks has no cleaner to fear:
// nothing can be locked there, so nothing is removed.
bool HoldTemporary(int descriptor) {
  WaitForLock(descriptor);
  struct stat info{};
  return fstat(descriptor, &info) == 0 && info.st_nlink > 0;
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
  RemoveLeftoversOf(target_);
  if (!MakeTemporary()) SetLastError(LastErrorFromErrno(errno, true));
  NoteFolderChanged();
}

bool ReplacingWriter::MakeTemporary() {
  const std::string_view name = NameOf(target_);
  const std::string stem = target_.substr(0, target_.size() - name.size()) + std::string(TemporaryStem(name));
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    temporary_ = stem + "." + RandomLetters() + std::string(kTemporaryEnd);
    // A fresh name made exclusively never opens anything that was there.
    descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor_ < 0) {
      if (errno != EEXIST) return false;
      continue;
    }
    if (HoldTemporary(descriptor_)) return true;
    ::close(descriptor_);
    descriptor_ = -1;
  }
  errno = EEXIST;
  return false;
}

ReplacingWriter::~ReplacingWriter() { Drop(); }

void ReplacingWriter::Drop() {
  if (descriptor_ < 0) return;
  // Removed while still locked, so no cleaner ever takes a live file.
  ::unlink(temporary_.c_str());
  ::close(descriptor_);
  descriptor_ = -1;
  NoteFolderChanged();
}

bool ReplacingWriter::Write(const void* data, size_t bytes) {
  if (ok_ && bytes > 0) ok_ = descriptor_ >= 0 && WriteAll(descriptor_, data, bytes);
  return ok_;
}

bool ReplacingWriter::CopyFrom(int descriptor) {
  if (ok_) ok_ = descriptor_ >= 0 && CopyBytes(descriptor, descriptor_);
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
  // The rename replaces the name in one step (the old file is never deleted
  // first), refuses a folder or a read-only file there, and syncs the folder.
  // The file stays open, and so locked, until it has moved.
  if (MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ::close(descriptor_);
    descriptor_ = -1;
    return true;
  }
  const DWORD error = GetLastError();
  Drop();
  SetLastError(error);
  return false;
}

bool ReplaceFileContents(std::string_view path, std::string_view bytes) {
  ReplacingWriter writer(path);
  writer.Write(bytes.data(), bytes.size());
  return writer.Commit();
}

namespace {

// Opens the source of a copy: a regular file, found as the file calls find
// it; -1 with the last error set otherwise.
int OpenCopySource(std::string_view source) {
  const ResolvedPath from = ResolvePath(source);
  if (!from.exists) {
    SetLastError(from.parentFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return -1;
  }
  const int input = ::open(from.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info{};
  if (input < 0 || fstat(input, &info) != 0 || !S_ISREG(info.st_mode)) {
    SetLastError(input < 0 ? LastErrorFromErrno(errno, true) : ERROR_ACCESS_DENIED);
    if (input >= 0) ::close(input);
    return -1;
  }
  return input;
}

}  // namespace

bool ReplaceFileWithCopy(std::string_view path, std::string_view source) {
  const int input = OpenCopySource(source);
  if (input < 0) return false;
  ReplacingWriter writer(path);
  writer.CopyFrom(input);
  ::close(input);
  return writer.Commit();
}

bool ReplaceFileByMove(std::string_view path, std::string_view source) {
  const std::string from = ResolvePath(source).path;
  const int input = OpenCopySource(from);
  if (input < 0) return false;
  // A file just written (a download) may not be on the disk yet: renamed as
  // it is, a power cut could leave the name holding an empty file.
  const bool synced = SyncToDisk(input);
  ::close(input);
  if (!synced) {
    SetLastError(LastErrorFromErrno(errno, true));
    return false;
  }
  const std::string target(path);
  if (MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  if (GetLastError() != ERROR_NOT_SAME_DEVICE || !ReplaceFileWithCopy(path, from)) return false;
  // In place: a source that cannot be removed is only left behind.
  DeleteFileA(from.c_str());
  return true;
}

bool IsReplacingTemporaryOf(std::string_view path, std::string_view name) {
  const std::string_view stem = TemporaryStem(NameOf(path));
  if (name.size() != stem.size() + kTemporaryAddition || !name.starts_with(stem) ||
      name[stem.size()] != '.' || !name.ends_with(kTemporaryEnd)) {
    return false;
  }
  const std::string_view letters = name.substr(stem.size() + 1, kRandomLetters);
  return std::all_of(letters.begin(), letters.end(), IsRandomLetter);
}

void RemoveLeftoverTemporaries(std::string_view path) {
  const ResolvedPath resolved = ResolvePath(path);
  if (!resolved.path.empty() && resolved.parentFound) RemoveLeftoversOf(resolved.path);
}

bool MakeFileToReplace(std::string_view path) {
  const ResolvedPath resolved = ResolvePath(path);
  if (resolved.path.empty() || !resolved.parentFound) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // The temporary is made in the folder and moved over the name there.
  const std::string folder(FolderOf(resolved.path));
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    SetLastError(LastErrorFromErrno(errno, true));
    return false;
  }
  struct stat info{};
  if (lstat(resolved.path.c_str(), &info) != 0) {
    const int made = ::open(resolved.path.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    NoteFolderChanged();
    if (made >= 0) {
      ::close(made);
      return true;
    }
    // Made by someone else meanwhile: asked as any file found there.
    if (errno != EEXIST || lstat(resolved.path.c_str(), &info) != 0) {
      SetLastError(LastErrorFromErrno(errno, true));
      return false;
    }
  }
  if (S_ISDIR(info.st_mode) || MarkedReadOnly(info)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

namespace {

// After an open of the name failed: whether what stands there refused it (a
// link, a folder, a pipe or device, another user's file, or our own file that
// forbids writing), not a want of descriptors or memory that leaves it ours.
bool RefusedByWhatIsThere(const std::string& path, int openError) {
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) return true;
  return openError == EACCES || openError == EPERM;
}

}  // namespace

AppendResult AppendToOwnFile(std::string_view path, std::string_view bytes) {
  const std::string exact = ToPosixPath(path);
  if (exact.empty()) return AppendResult::kRefused;
  // Not blocking: a pipe at the name would hold the open until a reader came.
  const int descriptor = ::open(exact.c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  NoteFolderChanged();
  if (descriptor < 0) {
    return RefusedByWhatIsThere(exact, errno) ? AppendResult::kRefused : AppendResult::kNotOpened;
  }
  struct stat info{};
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    ::close(descriptor);
    return AppendResult::kRefused;
  }
  // Held from reading the length to the cut-back, so that no other append
  // lands in between: cut back to a length read before it, the file would
  // lose that entry, or grow zeros where a cut-back had shortened it.
  // A file system without locks has it go on unlocked.
  WaitForLock(descriptor);
  if (fstat(descriptor, &info) != 0) {
    ::close(descriptor);
    return AppendResult::kNotWritten;
  }
  // Every write goes to the end; one that fails part-way (a full disk) leaves
  // no cut entry behind.
  bool written = WriteAll(descriptor, bytes.data(), bytes.size());
  if (!written) {
    while (ftruncate(descriptor, info.st_size) != 0 && errno == EINTR) {
    }
  }
  // Closing lets the lock go.
  written = ::close(descriptor) == 0 && written;
  return written ? AppendResult::kAppended : AppendResult::kNotWritten;
}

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

bool CopyBytes(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(got))) return false;
  }
}

}  // namespace platform
