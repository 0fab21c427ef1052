// The archive-aware file access set, the library's default table: a path is
// served from a loose file or from a member of an archive that stands for one
// of the folders on the path. Arguments and results as in FileAccessTable.
//
// At most 32768 files are open at once. A stream is its slot with the top four
// bits set (slot 0 is 0xF0000000); an unknown stream makes Tell, Seek, Eof,
// IdleCheck and IsArchiveStream answer -1 and Read 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FileAccess.h"

void* ArchiveAwareOpen(const char16_t* path, int cacheFlag, int secondModeFlag, int asyncFlag);
int ArchiveAwareClose(void* stream);
int64_t ArchiveAwareTell(void* stream);
int ArchiveAwareSeek(void* stream, int64_t offset, int origin);
size_t ArchiveAwareRead(void* buffer, size_t elementSize, size_t count, void* stream);
int ArchiveAwareEof(void* stream);
int ArchiveAwareIdleCheck(void* stream);
int ArchiveAwareIsArchive(void* stream);
int ArchiveAwareSetDir(const char16_t* path);
int ArchiveAwareGetDir(char16_t* buffer);
int ArchiveAwareGetDirSized(char16_t* buffer, size_t bufferBytes);
FindHandle ArchiveAwareFindFirst(const char16_t* pattern, FileFindInfoWide* info);
int ArchiveAwareFindNext(FindHandle find, FileFindInfoWide* info);
int ArchiveAwareFindClose(FindHandle find);

// The folder whose subfolders may be served from archives (the game's
// folder): a path is served from an archive only when it lies below it, and
// only archives below it are tried, so nothing beside or above the folder is
// read. resolvedFolder, when given, is the same folder as the system spells
// it with links followed (paths made from the current folder take that
// spelling). Null or empty: every folder of a path may have an archive. 0, or
// -1 for a path too long.
int SetArchiveRootFolder(const char16_t* folder, const char16_t* resolvedFolder = nullptr);
