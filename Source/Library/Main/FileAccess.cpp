/*
 * Routes opening, stream, directory and find calls through one current table of function pointers,
 * gCurrentTable. The default table is the archive-aware set or the platform's plain set, chosen by
 * the archiveUse setting. A caller may install a UTF-16 table directly, or a char-code table whose
 * path-taking entries are wrapped by adapters that convert paths to the current char code and
 * found names back. The FileOps functions look up gCurrentTable at each call, and memory streams
 * offer the same StreamOps over an image held in memory. Archive settings kept here are read back
 * through the getters, and SetArchiveUse reinstalls the default only when the current table was
 * the default.
 */
#include "FileAccess.h"

#include <cstring>

#include "ArchiveAccess.h"
#include "CharCode.h"
#include "Memory.h"
#include "Windows/PlatformFile.h"

namespace {

// A byte count; as char16_t it is 1536 units.
constexpr size_t kDirectoryBytes = 3072;
constexpr size_t kNarrowPathBytes = 1536;
constexpr size_t kWidePatternBytes = 3072;
constexpr size_t kExtensionInputBytes = 2048;
constexpr size_t kExtensionUnits = 64;  // 63 characters and the terminator
constexpr size_t kKeyBytes = 64;        // 63 bytes and the terminator

// Positional aggregate initialisation: the entries must follow FileAccessTable's field order.
constexpr FileAccessTable kArchiveAwareSet = {
    ArchiveAwareOpen,      ArchiveAwareClose,      ArchiveAwareTell,
    ArchiveAwareSeek,      ArchiveAwareRead,       ArchiveAwareEof,
    ArchiveAwareIdleCheck, ArchiveAwareIsArchive,  ArchiveAwareSetDir,
    ArchiveAwareGetDir,    ArchiveAwareGetDirSized, ArchiveAwareFindFirst,
    ArchiveAwareFindNext,  ArchiveAwareFindClose,
};

// Written at start-up and by the setting calls on the main thread only.
FileAccessTable gCurrentTable = kArchiveAwareSet;
// The narrow set last installed; the adapters call through it, so it must be replaced together
// with gCurrentTable.
FileAccessTableNarrow gNarrowSet = {};

// keySet 0 makes GetArchiveKeyString give null; archiveUse starts at 1, so the archive-aware set
// is the default.
struct ArchiveSettingsState {
  char16_t extension[kExtensionUnits] = {};
  int extensionLength = 0;  // 0: the default extension
  char keyString[kKeyBytes] = {};
  int keySet = 0;
  int looseFileFirst = 0;
  int archiveUse = 1;
};
ArchiveSettingsState gArchiveSettings;

// Empty until SaveStartupDirectory fills it; an empty first unit makes RestoreStartupDirectory
// refuse.
char16_t gStartupDirectory[kDirectoryBytes / 2] = {};

const FileAccessTable* DefaultSet() {
  return gArchiveSettings.archiveUse != 0 ? &kArchiveAwareSet : GetPlainFileAccessSet();
}

// Valid only for a stream made by NewMemoryStream.
MemoryStream* AsMemory(void* stream) { return static_cast<MemoryStream*>(stream); }

// Units of a text in a fixed field, up to its terminator or the field's end.
int FieldUnits(const void* field, size_t fieldBytes, CharEncoding encoding) {
  const int unit = CodeUnitSize(encoding);
  if (unit <= 0) return 0;
  const auto* bytes = static_cast<const unsigned char*>(field);
  size_t units = 0;
  // Only whole units are examined: a 6-byte field with unit 4 looks at bytes 0-3 alone, and a
  // field with no zero unit counts all its whole units.
  while ((units + 1) * unit <= fieldBytes) {
    bool zero = true;
    for (int index = 0; index < unit; ++index) zero = zero && bytes[units * unit + index] == 0;
    if (zero) break;
    ++units;
  }
  return static_cast<int>(units);
}

// A terminated text converted whole into a buffer, or false when it does not
// fit: a cut path would name another file.
bool ConvertWhole(const void* text, CharEncoding from, void* output, size_t outputBytes,
                  CharEncoding to) {
  if (text == nullptr) return false;
  // needed counts the terminator's bytes too; measuring first lets an oversized text be refused
  // instead of cut.
  const int needed = CodeStrConvert(text, -1, from, nullptr, 0, to);
  if (needed <= 0 || static_cast<size_t>(needed) > outputBytes) return false;
  return CodeStrConvert(text, -1, from, output, outputBytes, to) > 0;
}

bool WideToCharCode(const char16_t* text, char* output, size_t outputBytes) {
  return ConvertWhole(text, CharCodeUtf16LE, output, outputBytes, GetCurrentCharCode());
}

// Zeroing up to four bytes makes the buffer read as empty for any unit of 1, 2 or 4 bytes, even
// when the later fill writes nothing.
void ClearText(void* output, size_t outputBytes) {
  std::memset(output, 0, outputBytes < 4 ? outputBytes : 4);
}

// ---- Adapters over a char-code set ----

void* NarrowAdapterOpen(const char16_t* path, int cacheFlag, int secondModeFlag, int asyncFlag) {
  // A null path fails the conversion and gives null.
  char narrow[kNarrowPathBytes];
  if (gNarrowSet.Open == nullptr || !WideToCharCode(path, narrow, sizeof(narrow))) return nullptr;
  return gNarrowSet.Open(narrow, cacheFlag, secondModeFlag, asyncFlag);
}

// A char-code set says nothing of archives.
int NarrowAdapterIsArchive(void*) { return -1; }

int NarrowAdapterSetDir(const char16_t* path) {
  char narrow[kNarrowPathBytes];
  if (gNarrowSet.SetDir == nullptr || !WideToCharCode(path, narrow, sizeof(narrow))) return -1;
  return gNarrowSet.SetDir(narrow);
}

int NarrowAdapterGetDirSized(char16_t* buffer, size_t bufferBytes) {
  ClearText(buffer, bufferBytes);
  // Zero-filled so a failing getter still yields an empty text; the sized getter is preferred when
  // the narrow set has one.
  char narrow[kDirectoryBytes] = {};
  int result = -1;
  if (gNarrowSet.GetDirSized != nullptr) {
    result = gNarrowSet.GetDirSized(narrow, sizeof(narrow));
  } else if (gNarrowSet.GetDir != nullptr) {
    result = gNarrowSet.GetDir(narrow);
  }
  const CharEncoding charCode = GetCurrentCharCode();
  // FieldUnits bounds the source to the 3072-byte buffer in case the narrow set left no
  // terminator; the narrow set's result is returned whatever the conversion gives.
  CodeStrConvert(narrow, FieldUnits(narrow, sizeof(narrow), charCode), charCode, buffer,
                 bufferBytes, CharCodeUtf16LE);
  return result;
}

// The buffer is taken to hold kDirectoryBytes bytes.
int NarrowAdapterGetDir(char16_t* buffer) { return NarrowAdapterGetDirSized(buffer, kDirectoryBytes); }

FindHandle NarrowAdapterFindFirst(const char16_t* pattern, FileFindInfoWide* info) {
  char narrow[kNarrowPathBytes];
  if (gNarrowSet.FindFirst == nullptr || !WideToCharCode(pattern, narrow, sizeof(narrow))) {
    return -1;
  }
  FileFindInfo found{};
  // A null info is passed on as null; the found entry is converted only on success.
  const FindHandle find = gNarrowSet.FindFirst(narrow, info != nullptr ? &found : nullptr);
  if (find != -1 && info != nullptr) FileFindInfoNarrowToWide(&found, info);
  return find;
}

int NarrowAdapterFindNext(FindHandle find, FileFindInfoWide* info) {
  if (gNarrowSet.FindNext == nullptr) return -1;
  FileFindInfo found{};
  const int result = gNarrowSet.FindNext(find, info != nullptr ? &found : nullptr);
  if (result != -1 && info != nullptr) FileFindInfoNarrowToWide(&found, info);
  return result;
}

}  // namespace

// ---- Memory streams ----

MemoryStream* NewMemoryStream(const void* image, size_t imageSize) {
  // The image's size and position are held in 32-bit fields.
  if (imageSize > UINT32_MAX) return nullptr;
  auto* stream = static_cast<MemoryStream*>(TrackedAlloc(sizeof(MemoryStream), __FILE__, __LINE__));
  if (stream == nullptr) return nullptr;
  // Only the pointer is kept: the image is not copied and must outlive the stream.
  stream->image = image;
  stream->imageSize = static_cast<uint32_t>(imageSize);
  stream->position = 0;
  stream->endFlag = 0;
  return stream;
}

int64_t MemoryOpsTell(void* stream) { return AsMemory(stream)->position; }

int MemoryOpsSeek(void* stream, int64_t offset, int origin) {
  MemoryStream* memory = AsMemory(stream);
  uint64_t target = 0;
  // An unknown origin moves to 0. With size 100 and position 40, -50 from the current position
  // clamps to 0 and +30 from the end clamps to 100.
  if (!StreamSeekTarget(origin, offset, memory->position, memory->imageSize, &target)) target = 0;
  memory->position = static_cast<uint32_t>(target);
  // Every seek clears the end flag and returns 0.
  memory->endFlag = 0;
  return 0;
}

size_t MemoryOpsRead(void* buffer, size_t elementSize, size_t count, void* stream) {
  MemoryStream* memory = AsMemory(stream);
  if (memory->position >= memory->imageSize) {
    memory->endFlag = 1;
    return 0;
  }
  // Nothing asked for: the rest must not be copied into a buffer of no size.
  if (elementSize == 0 || count == 0) return 0;
  const size_t remaining = memory->imageSize - memory->position;
  // With imageSize 10, position 4, elementSize 4 and count 3: 6 bytes remain, one whole element is
  // copied and 1 is returned; the next read copies the last 2 bytes and also returns 1; the one
  // after sets the end flag and returns 0.
  if (count > remaining / elementSize) count = remaining / elementSize;
  const auto* from = static_cast<const unsigned char*>(memory->image) + memory->position;
  memory->endFlag = 0;
  if (count != 0) {
    std::memcpy(buffer, from, elementSize * count);
    memory->position += static_cast<uint32_t>(elementSize * count);
    return count;
  }
  // Less than one element is left: it is handed out as one.
  std::memcpy(buffer, from, remaining);
  memory->position = memory->imageSize;
  return 1;
}

int MemoryOpsEof(void* stream) { return AsMemory(stream)->endFlag; }

// Frees the stream record only; the image belongs to whoever made the stream.
int MemoryOpsClose(void* stream) {
  TrackedFree(stream);
  return 0;
}

namespace {
// Memory streams never wait, so the check always reports 1.
int MemoryOpsIdleCheck(void*) { return 1; }

// Entries follow StreamOps' field order.
constexpr StreamOps kFileOps = {FileOpsTell, FileOpsSeek,      FileOpsRead,
                                FileOpsEof,  FileOpsIdleCheck, FileOpsClose};
constexpr StreamOps kMemoryOps = {MemoryOpsTell, MemoryOpsSeek,      MemoryOpsRead,
                                  MemoryOpsEof,  MemoryOpsIdleCheck, MemoryOpsClose};
}  // namespace

const StreamOps* GetFileOps() { return &kFileOps; }
const StreamOps* GetMemoryOps() { return &kMemoryOps; }

// Saturates a sum that overflows 64 bits, raises a negative target to 0 and lowers one past size
// to size; only an unknown origin returns false.
bool StreamSeekTarget(int origin, int64_t offset, uint64_t position, uint64_t size,
                      uint64_t* target) {
  int64_t from = 0;
  switch (origin) {
    case StreamSeekSet:
      break;
    case StreamSeekCurrent:
      from = static_cast<int64_t>(position);
      break;
    case StreamSeekEnd:
      from = static_cast<int64_t>(size);
      break;
    default:
      return false;
  }
  int64_t sum = 0;
  // __builtin_add_overflow is a GCC and Clang builtin that reports the overflow instead of
  // wrapping.
  if (__builtin_add_overflow(from, offset, &sum)) sum = offset < 0 ? INT64_MIN : INT64_MAX;
  if (sum < 0) sum = 0;
  *target = static_cast<uint64_t>(sum) > size ? size : static_cast<uint64_t>(sum);
  return true;
}

// ---- File streams through the current table ----

int64_t FileOpsTell(void* stream) {
  // The table is looked up at each call, so a stream opened under one table is handled by
  // whichever table is current later. A missing entry gives -1 here, 0 for Read and 1 for
  // IdleCheck.
  return gCurrentTable.Tell != nullptr ? gCurrentTable.Tell(stream) : -1;
}

int FileOpsSeek(void* stream, int64_t offset, int origin) {
  return gCurrentTable.Seek != nullptr ? gCurrentTable.Seek(stream, offset, origin) : -1;
}

size_t FileOpsRead(void* buffer, size_t elementSize, size_t count, void* stream) {
  return gCurrentTable.Read != nullptr ? gCurrentTable.Read(buffer, elementSize, count, stream)
                                       : 0;
}

int FileOpsEof(void* stream) {
  return gCurrentTable.Eof != nullptr ? gCurrentTable.Eof(stream) : -1;
}

int FileOpsIdleCheck(void* stream) {
  return gCurrentTable.IdleCheck != nullptr ? gCurrentTable.IdleCheck(stream) : 1;
}

int FileOpsClose(void* stream) {
  return gCurrentTable.Close != nullptr ? gCurrentTable.Close(stream) : -1;
}

// ---- The current table ----

const FileAccessTable* GetFileAccessTable() { return &gCurrentTable; }

void* FileAccessOpen(const char16_t* path, int cacheFlag, int secondModeFlag, int asyncFlag) {
  if (gCurrentTable.Open == nullptr || path == nullptr) return nullptr;
  return gCurrentTable.Open(path, cacheFlag, secondModeFlag, asyncFlag);
}

int FileAccessIsArchive(void* stream) {
  return gCurrentTable.IsArchiveStream != nullptr ? gCurrentTable.IsArchiveStream(stream) : -1;
}

// The pattern must convert whole into 1536 UTF-16 units; the found entry is always requested from
// the table but converted only when info is given.
FindHandle FileAccessFindFirst(const char* pattern, FileFindInfo* info) {
  char16_t widePattern[kWidePatternBytes / 2];
  if (gCurrentTable.FindFirst == nullptr ||
      !ConvertWhole(pattern, GetCurrentCharCode(), widePattern, sizeof(widePattern),
                    CharCodeUtf16LE)) {
    return -1;
  }
  FileFindInfoWide found{};
  const FindHandle find = gCurrentTable.FindFirst(widePattern, &found);
  if (find != -1 && info != nullptr) FileFindInfoWideToNarrow(&found, info);
  return find;
}

int FileAccessFindClose(FindHandle find) {
  return gCurrentTable.FindClose != nullptr ? gCurrentTable.FindClose(find) : -1;
}

int FileAccessSetDir(const char16_t* path) {
  if (gCurrentTable.SetDir == nullptr || path == nullptr) return -1;
  return gCurrentTable.SetDir(path);
}

int FileAccessGetDir(char16_t* buffer, size_t bufferBytes) {
  if (buffer == nullptr) return -1;
  // Cleared first so a failing getter leaves an empty text.
  ClearText(buffer, bufferBytes);
  if (gCurrentTable.GetDirSized != nullptr) return gCurrentTable.GetDirSized(buffer, bufferBytes);
  if (gCurrentTable.GetDir == nullptr) return -1;
  // GetDir knows no size: it writes into a buffer of the library's size.
  char16_t directory[kDirectoryBytes / 2] = {};
  const int result = gCurrentTable.GetDir(directory);
  // FieldUnits bounds the copy to the library-sized buffer when the getter left no terminator in
  // it.
  CodeStrConvert(directory, FieldUnits(directory, sizeof(directory), CharCodeUtf16LE),
                 CharCodeUtf16LE, buffer, bufferBytes, CharCodeUtf16LE);
  return result;
}

int InstallFileAccessTableWide(const FileAccessTable* set) {
  // The table is copied by value, so the caller's table need not outlive the call; null restores
  // the default chosen by archiveUse.
  gCurrentTable = set != nullptr ? *set : *DefaultSet();
  return 0;
}

int InstallFileAccessTable(const FileAccessTableNarrow* set) {
  if (set == nullptr) return InstallFileAccessTableWide(nullptr);
  gNarrowSet = *set;
  // Stream entries and FindClose take no paths and are used as given; every entry that takes or
  // returns a path or name goes through an adapter.
  gCurrentTable = FileAccessTable{
      NarrowAdapterOpen,       set->Close,          set->Tell,
      set->Seek,               set->Read,           set->Eof,
      set->IdleCheck,          NarrowAdapterIsArchive, NarrowAdapterSetDir,
      NarrowAdapterGetDir,     NarrowAdapterGetDirSized, NarrowAdapterFindFirst,
      NarrowAdapterFindNext,   set->FindClose,
  };
  return 0;
}

int IsDefaultFileAccessTable() {
  const FileAccessTable& current = gCurrentTable;
  const FileAccessTable& wanted = *DefaultSet();
  // Twelve entries are compared; IdleCheck and IsArchiveStream are not.
  return current.Open == wanted.Open && current.Close == wanted.Close &&
                 current.Tell == wanted.Tell && current.Seek == wanted.Seek &&
                 current.Read == wanted.Read && current.Eof == wanted.Eof &&
                 current.SetDir == wanted.SetDir && current.GetDir == wanted.GetDir &&
                 current.GetDirSized == wanted.GetDirSized &&
                 current.FindFirst == wanted.FindFirst && current.FindNext == wanted.FindNext &&
                 current.FindClose == wanted.FindClose
             ? 1
             : 0;
}

int SaveStartupDirectory() {
  // Succeeds whenever the getter does not report -1.
  return FileAccessGetDir(gStartupDirectory, sizeof(gStartupDirectory)) == -1 ? -1 : 0;
}

int RestoreStartupDirectory() {
  // Nothing saved, or the saved directory was empty.
  if (gStartupDirectory[0] == 0) return -1;
  return FileAccessSetDir(gStartupDirectory) == -1 ? -1 : 0;
}

void FileFindInfoNarrowToWide(const FileFindInfo* from, FileFindInfoWide* to) {
  const CharEncoding charCode = GetCurrentCharCode();
  // The name field is zeroed first, so whatever the conversion does not reach stays zero;
  // FieldUnits keeps the source within its own field.
  std::memset(to->name, 0, sizeof(to->name));
  CodeStrConvert(from->name, FieldUnits(from->name, sizeof(from->name), charCode), charCode,
                 to->name, sizeof(to->name), CharCodeUtf16LE);
  to->isDirectory = from->isDirectory;
  to->size = from->size;
  to->creationDate = from->creationDate;
  to->lastWriteDate = from->lastWriteDate;
}

void FileFindInfoWideToNarrow(const FileFindInfoWide* from, FileFindInfo* to) {
  std::memset(to->name, 0, sizeof(to->name));
  CodeStrConvert(from->name, FieldUnits(from->name, sizeof(from->name), CharCodeUtf16LE),
                 CharCodeUtf16LE, to->name, sizeof(to->name), GetCurrentCharCode());
  to->isDirectory = from->isDirectory;
  to->size = from->size;
  to->creationDate = from->creationDate;
  to->lastWriteDate = from->lastWriteDate;
}

// ---- Archive settings ----

int ChangeArchiveFileExtension(const char* extension) {
  // A null extension leaves an empty text, which SetArchiveExtensionWide turns into the default.
  char16_t wide[kExtensionInputBytes / 2] = {};
  if (extension != nullptr) {
    CodeStrConvert(extension, -1, GetCurrentCharCode(), wide, sizeof(wide), CharCodeUtf16LE);
  }
  return SetArchiveExtensionWide(wide);
}

int SetArchiveExtensionWide(const char16_t* extension) {
  size_t length = 0;
  while (extension != nullptr && extension[length] != 0 && length < kExtensionUnits) ++length;
  ArchiveSettingsState& settings = gArchiveSettings;
  // Empty or too long: "dat" stores length 3, while 64 or more units go back to the default
  // extension.
  if (length == 0 || length >= kExtensionUnits) {
    settings.extensionLength = 0;
    return 0;
  }
  std::memcpy(settings.extension, extension, length * sizeof(char16_t));
  settings.extension[length] = 0;
  settings.extensionLength = static_cast<int>(length);
  return 0;
}

int ChangeArchiveKeyString(const char* keyString) {
  ArchiveSettingsState& settings = gArchiveSettings;
  if (keyString == nullptr) {
    // Only the flag is cleared; the stored key bytes stay until the next key replaces them.
    settings.keySet = 0;
    return 0;
  }
  // strnlen keeps the key to 63 bytes, so the terminator always fits.
  const size_t length = strnlen(keyString, kKeyBytes - 1);
  std::memcpy(settings.keyString, keyString, length);
  settings.keyString[length] = 0;
  settings.keySet = 1;
  return 0;
}

int SetLooseFileFirst(int flag) {
  gArchiveSettings.looseFileFirst = flag != 0 ? 1 : 0;
  return 0;
}

int SetArchiveUse(int flag) {
  const int use = flag != 0 ? 1 : 0;
  if (gArchiveSettings.archiveUse == use) return 0;
  // Tested before archiveUse changes, since DefaultSet depends on it; afterwards the old default
  // table would no longer match. A table the caller installed stays in place.
  const int wasDefault = IsDefaultFileAccessTable();
  gArchiveSettings.archiveUse = use;
  if (wasDefault != 0) InstallFileAccessTableWide(nullptr);
  return 0;
}

const char16_t* GetArchiveFileExtension() {
  // The built-in extension is returned while none is set.
  return gArchiveSettings.extensionLength != 0 ? gArchiveSettings.extension : u"RZA";
}

const char* GetArchiveKeyString() {
  return gArchiveSettings.keySet != 0 ? gArchiveSettings.keyString : nullptr;
}

int IsLooseFileFirst() { return gArchiveSettings.looseFileFirst; }
int IsArchiveUseOn() { return gArchiveSettings.archiveUse; }
