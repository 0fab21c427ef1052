// Streams and the file access table. Every byte the library reads from a file
// goes through one process-wide table of file operations, which the library
// fills with the archive-aware set (a path is served from a loose file or from
// an archive member) or, while archive use is off, with the plain read-only
// set; a caller may install a set of its own. Readers are handed a StreamOps
// table and a stream: the file operations, which forward to the current table,
// or the memory operations over a block of memory.
//
// Paths inside the file layer are wide (UTF-16); the calls that take a path
// in the current char code convert it first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Windows/System.h"

// Seek origins.
constexpr int StreamSeekSet = 0;
constexpr int StreamSeekCurrent = 1;
constexpr int StreamSeekEnd = 2;

// The operations a reader is given with a stream. Eof is nonzero when the last
// read met the end (1 for memory streams, -1 for file streams); IdleCheck is 1
// when no asynchronous operation is pending.
struct StreamOps {
  int64_t (*Tell)(void* stream);
  int (*Seek)(void* stream, int64_t offset, int origin);  // 0, or -1
  size_t (*Read)(void* buffer, size_t elementSize, size_t count, void* stream);
  int (*Eof)(void* stream);
  int (*IdleCheck)(void* stream);
  int (*Close)(void* stream);  // 0, or -1
};

// A read position over a memory block that the stream does not own. The
// image and its size come first: decoders read them directly.
struct MemoryStream {
  const void* image;
  uint32_t imageSize;
  uint32_t position;
  int endFlag;
};

// Year, month, day, hour, minute, second in local time.
using FileDate = DateTimeRecord;

// A find result with the name in the wide code (260 units).
struct FileFindInfoWide {
  char16_t name[260];
  int isDirectory;
  uint64_t size;
  FileDate creationDate;
  FileDate lastWriteDate;
};

// A find result with the name in the current char code (260 bytes).
struct FileFindInfo {
  char name[260];
  int isDirectory;
  uint64_t size;
  FileDate creationDate;
  FileDate lastWriteDate;
};

// A find handle; -1 when nothing matched.
using FindHandle = intptr_t;

// The fourteen file operations. Streams and find handles belong to the set
// that made them. Open's second mode flag is passed as 1 and read by no set.
// GetDir takes a buffer of at least 3072 bytes; GetDirSized a size in bytes.
struct FileAccessTable {
  void* (*Open)(const char16_t* path, int cacheFlag, int secondModeFlag, int asyncFlag);
  int (*Close)(void* stream);
  int64_t (*Tell)(void* stream);
  int (*Seek)(void* stream, int64_t offset, int origin);
  size_t (*Read)(void* buffer, size_t elementSize, size_t count, void* stream);
  int (*Eof)(void* stream);
  int (*IdleCheck)(void* stream);
  // 1 for an archive member, 0 for a loose file, -1 for an unknown stream.
  int (*IsArchiveStream)(void* stream);
  int (*SetDir)(const char16_t* path);
  int (*GetDir)(char16_t* buffer);
  int (*GetDirSized)(char16_t* buffer, size_t bufferBytes);
  FindHandle (*FindFirst)(const char16_t* pattern, FileFindInfoWide* info);
  int (*FindNext)(FindHandle find, FileFindInfoWide* info);  // 0, -1 when no more
  int (*FindClose)(FindHandle find);
};

// A set written over paths in the current char code: the table above without
// IsArchiveStream.
struct FileAccessTableNarrow {
  void* (*Open)(const char* path, int cacheFlag, int secondModeFlag, int asyncFlag);
  int (*Close)(void* stream);
  int64_t (*Tell)(void* stream);
  int (*Seek)(void* stream, int64_t offset, int origin);
  size_t (*Read)(void* buffer, size_t elementSize, size_t count, void* stream);
  int (*Eof)(void* stream);
  int (*IdleCheck)(void* stream);
  int (*SetDir)(const char* path);
  int (*GetDir)(char* buffer);
  int (*GetDirSized)(char* buffer, size_t bufferBytes);
  FindHandle (*FindFirst)(const char* pattern, FileFindInfo* info);
  int (*FindNext)(FindHandle find, FileFindInfo* info);
  int (*FindClose)(FindHandle find);
};

// ---- Streams ----

const StreamOps* GetFileOps();
const StreamOps* GetMemoryOps();

// A stream over the caller's image, at position 0; null when out of memory or
// when the image is larger than a memory stream can address.
MemoryStream* NewMemoryStream(const void* image, size_t imageSize);
int64_t MemoryOpsTell(void* stream);
// The position is clamped to 0 ... size; an unknown origin goes to 0.
int MemoryOpsSeek(void* stream, int64_t offset, int origin);
// With fewer bytes left than one element, the rest is copied and 1 is returned.
size_t MemoryOpsRead(void* buffer, size_t elementSize, size_t count, void* stream);
int MemoryOpsEof(void* stream);
// Frees the stream, not the image.
int MemoryOpsClose(void* stream);

// For stream sets: the position a seek asks for, cut to 0 ... size; false for
// an unknown origin.
bool StreamSeekTarget(int origin, int64_t offset, uint64_t position, uint64_t size,
                      uint64_t* target);

// The file operations: the operation of the same name in the current table.
int64_t FileOpsTell(void* stream);
int FileOpsSeek(void* stream, int64_t offset, int origin);
size_t FileOpsRead(void* buffer, size_t elementSize, size_t count, void* stream);
int FileOpsEof(void* stream);
int FileOpsIdleCheck(void* stream);
int FileOpsClose(void* stream);

// ---- The current table ----

const FileAccessTable* GetFileAccessTable();
void* FileAccessOpen(const char16_t* path, int cacheFlag, int secondModeFlag, int asyncFlag);
int FileAccessIsArchive(void* stream);
// The pattern is in the current char code; info may be null.
FindHandle FileAccessFindFirst(const char* pattern, FileFindInfo* info);
int FileAccessFindClose(FindHandle find);
int FileAccessSetDir(const char16_t* path);
// The current directory within bufferBytes; empty when it cannot be read.
int FileAccessGetDir(char16_t* buffer, size_t bufferBytes);

// Null installs the default set for the archive-use setting. 0.
int InstallFileAccessTableWide(const FileAccessTable* set);
// Installs adapters over a char-code set (null: the default set). 0.
int InstallFileAccessTable(const FileAccessTableNarrow* set);
// 1 when the current table is the default set of the current archive-use setting.
int IsDefaultFileAccessTable();

// The current directory as found at library start, and back to it at the end.
int SaveStartupDirectory();
int RestoreStartupDirectory();

// Find results between the two codes; the other fields are copied.
void FileFindInfoNarrowToWide(const FileFindInfo* from, FileFindInfoWide* to);
void FileFindInfoWideToNarrow(const FileFindInfoWide* from, FileFindInfo* to);

// ---- Archive settings (take effect at the next open) ----

// In the current char code; an empty one, or one of 64 characters or more,
// brings back the default "RZA". 0.
int ChangeArchiveFileExtension(const char* extension);
int SetArchiveExtensionWide(const char16_t* extension);
// At most 63 bytes are kept; null returns to the default key string. 0.
int ChangeArchiveKeyString(const char* keyString);
// Nonzero: a loose file is tried before the archive. 0.
int SetLooseFileFirst(int flag);
// Off: the plain read-only set is the default. A caller's own table stays. 0.
int SetArchiveUse(int flag);

// The extension archives are looked for under ("RZA" by default).
const char16_t* GetArchiveFileExtension();
// The key string that was set, or null for the default one.
const char* GetArchiveKeyString();
// The default key string.
constexpr const char* DefaultArchiveKeyString = "QMTRWPKZ";
int IsLooseFileFirst();
int IsArchiveUseOn();
