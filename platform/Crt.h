// The C runtime's file calls as the platform's runtime behaves: paths with
// '\' or '/' in any case, text mode (the default, or "t") writing every LF
// as CR LF and reading CR LF as LF, binary mode ("b") unchanged, and a
// rename that refuses an existing target. Positions (ftell, fseek) are byte
// offsets in the file in both modes. A stream shares reading and writing but
// not deletion with the other opens of the process, CreateFile's included.
#pragma once

#include <cstdio>

#include "platform/WinTypes.h"

namespace platform {

// Modes "r", "w", "a", each with "+", then "b" or "t"; "w" also with "x", which
// only makes a new file (EEXIST when the name is taken, by a link too); and
// "c": the stream's close puts its bytes on the disk before it closes (and
// fails when that fails). Null with errno set on failure (EACCES for a folder
// or a file another open does not share).
FILE* fopen(const char* path, const char* mode);
FILE* _wfopen(const WCHAR* path, const WCHAR* mode);
// 0, or −1 with errno (EEXIST when the target exists, ENOENT when the source is missing).
int rename(const char* from, const char* to);
int _wrename(const WCHAR* from, const WCHAR* to);
// 0, or −1 with errno (ENOENT, EACCES for a folder or a file in use).
int remove(const char* path);
int _wremove(const WCHAR* path);

}  // namespace platform
