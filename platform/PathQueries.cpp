/*
 * Answers the shell's two path tests by resolving the wide path case-insensitively with
 * ResolvePath, then calling stat on the result.
 */
#include "platform/PathQueries.h"

#include <sys/stat.h>

#include "platform/Paths.h"

namespace platform {
namespace {

// A null or empty path is false. Because stat follows links, a dangling link counts as absent.
bool StatPath(LPCWSTR path, struct stat& info) {
  if (path == nullptr || *path == 0) return false;
  const ResolvedPath resolved = ResolvePath(WideText(path));
  return resolved.exists && stat(resolved.path.c_str(), &info) == 0;
}

}  // namespace

BOOL PathFileExistsW(LPCWSTR path) {
  struct stat info{};
  return StatPath(path, info) ? TRUE : FALSE;
}

BOOL PathIsDirectoryW(LPCWSTR path) {
  struct stat info{};
  return StatPath(path, info) && S_ISDIR(info.st_mode) ? TRUE : FALSE;
}

}  // namespace platform
