// What the file, find and C runtime stand-ins share: error code mapping,
// attributes and times of a file.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/Time.h"
#include "platform/WinTypes.h"

namespace platform {

// The platform's last-error code for an errno value; ENOENT names the file
// (2) when its folder exists, else the path (3).
DWORD LastErrorFromErrno(int error, bool parentFound);
// The C runtime's errno for a last-error code.
int ErrnoFromLastError(DWORD error);

// The descriptor of an open file handle, or -1; the handle keeps owning it.
int FileDescriptor(HANDLE file);

struct FileTimes {
  FILETIME creation;
  FILETIME lastAccess;
  FILETIME lastWrite;
};
// Times of an open descriptor (path empty) or of a path; zero when unknown.
FileTimes FileTimesOf(int descriptor, const std::string& posixPath);

// Puts what was written to the descriptor on the disk. A file system without
// the call (it answers EINVAL or EROFS) has nothing to put there: true.
bool SyncToDisk(int descriptor);

// A file whose owner may not write it carries the platform's read-only
// attribute: a replacing move refuses it, also for root, whom the permission
// bits do not stop.
bool MarkedReadOnly(const struct stat& info);

// Folder, or archive file; read-only when marked so or when this process may
// not write it; a reparse point when the path itself is a link.
DWORD AttributesOf(const struct stat& info, const std::string& posixPath);

}  // namespace platform
