// Opening a game's file for reading through the library's file layer (loose
// files and archive members alike).
#pragma once

#include <string>

#include "FileHandle.h"

// The file's handle, or 0 when it cannot be opened; also 0 where the library
// answers -1 (no memory left to convert a long path), so that callers never
// read a file that did not open as an empty one.
inline TypedHandle OpenGameFile(const std::string& path) {
  const TypedHandle file = FileHandleOpen(path.c_str(), 0);
  return file == -1 ? 0 : file;
}
