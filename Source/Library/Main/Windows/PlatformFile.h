// The file layer's contact with the platform: the plain read-only stream over
// loose files (direct, or with a worker thread per stream and an optional
// 128 KB read-ahead cache), the plain read-only file access set built on it,
// finds, the current directory, temporary files and the write-only calls of
// the image and sound savers. Paths are wide (UTF-16).
#pragma once

#include <cstddef>
#include <cstdint>

#include "FileAccess.h"
#include "platform/Time.h"
#include "platform/WinTypes.h"

// The plain read-only set, in table order.
const FileAccessTable* GetPlainFileAccessSet();

// The cache flag asks for the read-ahead cache, the asynchronous flag for reads
// that return at once (valid once the stream is idle again); either makes the
// stream threaded. Null on failure.
void* PlainFileOpen(const char16_t* path, int cacheFlag, int secondModeFlag, int asyncFlag);
// 0; -1 when the platform close fails (the stream is then kept).
int PlainFileClose(void* stream);
int64_t PlainFileTell(void* stream);
// Origin 0, 1 or 2 (else -1); the position is cut to 0 ... size.
int PlainFileSeek(void* stream, int64_t offset, int origin);
// Whole elements read. A read that meets the end, or gets fewer bytes than
// asked because the file shrank, sets the end flag until the next seek.
size_t PlainFileRead(void* buffer, size_t elementSize, size_t count, void* stream);
// -1 while the end flag is set, else 0.
int PlainFileEof(void* stream);
int PlainFileIdleCheck(void* stream);
int PlainFileIsArchive(void* stream);
// 0; -1 when the platform refuses.
int PlainFileSetDir(const char16_t* path);
int PlainFileGetDir(char16_t* buffer);
int PlainFileGetDirSized(char16_t* buffer, size_t bufferBytes);
FindHandle PlainFileFindFirst(const char16_t* pattern, FileFindInfoWide* info);
int PlainFileFindNext(FindHandle find, FileFindInfoWide* info);
int PlainFileFindClose(FindHandle find);

// A UTF file time to local year ... second (all zero when the platform refuses it).
void ConvertFileTimeToDate(const platform::FILETIME* fileTime, FileDate* date);

// A new file in the temporary folder, open for writing, named by the platform
// and given ".extension" when one is passed; its path goes to outPath (when
// given). Null on failure; nothing is left behind then.
platform::HANDLE MakeTempFile(char16_t* outPath, size_t outPathBytes, const char16_t* extension);

// Replaces any file of that path with a new empty one open for writing; null on failure.
platform::HANDLE WritableFileOpen(const char16_t* path);
// Origin 1 from the current position, 2 from the end, else from the start. 0; -1 on failure.
int WritableFileSeek(platform::HANDLE file, int32_t offset, int unused, int origin);
// Nonzero when every byte was written, 0 on failure.
int WritableFileWrite(platform::HANDLE file, const void* data, size_t bytes, size_t* written);
// The platform close's result: nonzero on success.
int WritableFileClose(platform::HANDLE file);
int DeleteFileByPath(const char16_t* path);
