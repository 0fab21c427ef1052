// The archive-aware file access set. A path is served from a loose file or
// from a member of the archive that stands for one of the folders on it, the
// shortest folder prefix first; the order of the two sources is a setting.
// Open and Close run under the archive lock, so loading workers and the main
// thread share the open-file table, the archive table and the last-resolved
// cache safely; one open file is read by one thread at a time.
#include "ArchiveAccess.h"

#include <cstring>

#include "Archive.h"
#include "FilePath.h"
#include "Log.h"
#include "Memory.h"
#include "StringWrappers.h"
#include "Windows/PlatformFile.h"

namespace {

constexpr int kOpenFileSlots = 0x8000;
// Stream handles are the slot with these bits set, so slot 0 is never null.
constexpr uintptr_t kStreamTag = 0xF0000000u;
constexpr uintptr_t kSlotBits = 0x0FFFFFFFu;
constexpr size_t kFullPathUnits = 3072 / sizeof(char16_t);
constexpr size_t kMemberPathBytes = 1536;
constexpr size_t kExtensionUnits = 64;

// One member being read. Compressed members are decoded whole at open;
// stored ones are read piecewise and unscrambled by their positions. The
// member's own stream on the archive file is synchronous (a reading thread
// per member would not scale to the open-file limit), so a read completes
// at once and nothing is ever left pending.
struct MemberStream {
  ArchiveState* archive;
  const ArchiveFileRecord* file;
  uint8_t* decoded;  // null for a member stored without compression
  void* stream;      // own plain stream on the archive file, when read from a file
  int notScrambled;
  uint8_t key[ArchiveKeyBytes];
  int endFlag;
  uint64_t position;  // in the decoded data
  int asyncFlag;
};

struct OpenFileRecord {
  int memberFlag;
  void* looseStream;
  int archiveIndex;
  MemberStream member;
};

struct OpenFileTable {
  OpenFileRecord* slots[kOpenFileSlots];
  int count;
  int lowestFree;  // no slot below it is free
};
OpenFileTable gOpenFiles;

// The archive that the last resolution found and the folder prefix it stands
// for, spelled as the path was, so that folders differing only in case keep
// their own archives; with the extension it was found under.
struct ResolvedCache {
  int valid;
  char16_t prefix[kFullPathUnits];
  size_t prefixLength;
  char16_t archivePath[kFullPathUnits];  // as the archive table holds it
  int index;
  char16_t extension[kExtensionUnits];
};
ResolvedCache gResolvedCache;

// The folder the walk starts below, in full form without a closing separator,
// as given and as the system resolves it (a path made from the current folder
// takes that spelling); empty: the walk starts at the top of the path.
// Guarded by the archive lock.
struct ArchiveRoot {
  char16_t folder[kFullPathUnits];
  size_t length;
};
ArchiveRoot gArchiveRoots[2];

struct ArchiveAwareFind {
  int archiveFlag;
  int archiveIndex;
  ArchiveFindRecord* archiveFind;
  FindHandle plainFind;
};

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

size_t UnitLength(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

void CopyUnits(char16_t* out, const char16_t* text, size_t count) {
  std::memcpy(out, text, count * sizeof(char16_t));
  out[count] = 0;
}

OpenFileRecord* RecordOf(void* stream) {
  const auto value = reinterpret_cast<uintptr_t>(stream);
  if ((value & ~kSlotBits) != kStreamTag) return nullptr;
  const uintptr_t slot = value & kSlotBits;
  return slot < kOpenFileSlots ? gOpenFiles.slots[slot] : nullptr;
}

// ---- Resolving a path to an archive ----

// The archive path of a folder prefix: the prefix, '.', the extension.
bool MakeArchivePath(const char16_t* prefix, size_t length, const char16_t* extension,
                     char16_t* out) {
  const size_t extensionLength = UnitLength(extension);
  if (length + 1 + extensionLength >= kFullPathUnits) return false;
  CopyUnits(out, prefix, length);
  out[length] = u'.';
  CopyUnits(out + length + 1, extension, extensionLength);
  return true;
}

// The member path, converted whole into the archive's encoding: a cut path
// would name another member.
bool ConvertMemberPath(int index, const char16_t* member, void* out, size_t outBytes) {
  if (out == nullptr) return true;
  const CharEncoding encoding = GetArchiveTableEntry(index)->state.charCode;
  const int needed = CodeStrConvert(member, -1, CharCodeUtf16LE, nullptr, 0, encoding);
  if (needed <= 0 || static_cast<size_t>(needed) > outBytes) return false;
  return CodeStrConvert(member, -1, CharCodeUtf16LE, out, outBytes, encoding) == needed;
}

// Caller holds the archive lock. The index with one more use of the archive,
// or -1.
int ResolveFromCache(const char16_t* full, size_t length, const char16_t** member) {
  ResolvedCache& cache = gResolvedCache;
  if (cache.valid == 0 || WideStrCmp(cache.extension, GetArchiveFileExtension()) != 0 ||
      length <= cache.prefixLength || !IsSeparator(full[cache.prefixLength]) ||
      std::memcmp(full, cache.prefix, cache.prefixLength * sizeof(char16_t)) != 0) {
    return -1;
  }
  const int index = FindOrOpenArchive(cache.archivePath, nullptr, 0, 0, 0, cache.index, 0, 0);
  if (index < 0) {
    // The archive is gone: the walk may find another one on the path.
    cache.valid = 0;
    return -1;
  }
  cache.index = index;
  *member = full + cache.prefixLength + 1;
  return index;
}

void StoreInCache(const char16_t* full, size_t prefixLength, int index) {
  ResolvedCache& cache = gResolvedCache;
  const char16_t* extension = GetArchiveFileExtension();
  CopyUnits(cache.prefix, full, prefixLength);
  cache.prefixLength = prefixLength;
  WideStrCpyS(cache.archivePath, sizeof(cache.archivePath), GetArchiveTableEntry(index)->path);
  cache.index = index;
  CopyUnits(cache.extension, extension, UnitLength(extension));
  cache.valid = 1;
}

char16_t FoldedUnit(char16_t unit) {
  if (unit >= u'a' && unit <= u'z') return static_cast<char16_t>(unit - u'a' + u'A');
  return unit == u'/' ? u'\\' : unit;
}

// Whether the full path lies below the root folder. Folders are matched in
// any case, as the file layer finds them.
bool IsBelow(const ArchiveRoot& root, const char16_t* full, size_t length) {
  if (root.length == 0 || length <= root.length || !IsSeparator(full[root.length])) return false;
  for (size_t index = 0; index < root.length; ++index) {
    if (FoldedUnit(full[index]) != FoldedUnit(root.folder[index])) return false;
  }
  return true;
}

// The length of the root spelling the full path lies below, 0 for none.
size_t RootLengthOf(const char16_t* full, size_t length) {
  for (const ArchiveRoot& root : gArchiveRoots) {
    if (IsBelow(root, full, length)) return root.length;
  }
  return 0;
}

// Walks the folders of the full path from the shortest prefix below the root
// folder and asks the archive table for an archive named after each: the
// root and the folders above it never stand for the game's files. Caller
// holds the lock.
int ResolveByWalk(const char16_t* full, size_t length, const char16_t** member) {
  const char16_t* extension = GetArchiveFileExtension();
  size_t at = 0;
  size_t folderStart = 0;
  if (gArchiveRoots[0].length > 0) {
    const size_t rootLength = RootLengthOf(full, length);
    if (rootLength == 0) return -1;
    at = folderStart = rootLength + 1;
  } else {
    // A network path's leading pair belongs to its first folder.
    if (IsSeparator(full[0]) && IsSeparator(full[1])) at = 2;
    folderStart = at;
    // The path's first character is always part of the first folder.
    if (at == 0 && full[0] != 0) at = 1;
  }
  for (;;) {
    while (full[at] != 0 && !IsSeparator(full[at])) ++at;
    // The rest is the file name: no folder of the path has an archive.
    if (full[at] == 0 || at == folderStart) return -1;
    char16_t archivePath[kFullPathUnits];
    if (!MakeArchivePath(full, at, extension, archivePath)) return -1;
    const int index = FindOrOpenArchive(archivePath, nullptr, 0, 0, 0, -1, 0, 0);
    if (index >= 0) {
      StoreInCache(full, at, index);
      *member = full + at + 1;
      return index;
    }
    folderStart = ++at;
  }
}

// The archive that serves the path, with one more use, and the member path in
// the archive's encoding; -1 when no folder of the path has an archive.
int ResolveArchivePath(const char16_t* path, void* memberOut, size_t memberOutBytes) {
  char16_t full[kFullPathUnits];
  BuildFullPath(path, full, sizeof(full), nullptr);
  const size_t length = UnitLength(full);
  // A path that filled the buffer may have been cut.
  if (length + 1 >= kFullPathUnits) return -1;
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  const char16_t* member = nullptr;
  int index = ResolveFromCache(full, length, &member);
  if (index < 0) index = ResolveByWalk(full, length, &member);
  if (index < 0) return -1;
  if (!ConvertMemberPath(index, member, memberOut, memberOutBytes)) {
    ReleaseArchiveUse(index);
    return -1;
  }
  return index;
}

// ---- Member streams ----

uint64_t MemberDataOffset(const MemberStream* member) {
  return member->archive->header.dataAreaOffset + member->file->dataOffset;
}

void Unscramble(const MemberStream* member, void* bytes, uint64_t length, uint64_t position) {
  if (member->notScrambled == 0) ArchiveKeyXor(bytes, length, position, member->key);
}

bool IsStoredPlain(const ArchiveFileRecord* file) {
  return file->lzSize == ArchiveNotCoded && file->huffmanSize == ArchiveNotCoded;
}

int MemberStreamClose(MemberStream* member) {
  TrackedFree(member->decoded);
  if (member->stream != nullptr) PlainFileClose(member->stream);
  *member = MemberStream{};
  return 0;
}

// The stored bytes of a compressed member, unscrambled, in a new block; null
// when they cannot be had whole.
uint8_t* ReadStoredBytes(MemberStream* member, uint64_t storedSize) {
  auto* work = static_cast<uint8_t*>(TrackedAlloc(storedSize, __FILE__, __LINE__));
  if (work == nullptr) return nullptr;
  const ArchiveState* archive = member->archive;
  const uint64_t dataSize = member->file->dataSize;
  if (archive->inMemory != 0) {
    std::memcpy(work, archive->image + MemberDataOffset(member), storedSize);
    if (archive->leftScrambled != 0) Unscramble(member, work, storedSize, dataSize);
    return work;
  }
  if (PlainFileSeek(member->stream, static_cast<int64_t>(MemberDataOffset(member)),
                    StreamSeekSet) != 0 ||
      ReadAndUnscramble(work, storedSize, member->stream,
                        member->notScrambled != 0 ? nullptr : member->key,
                        dataSize) != storedSize) {
    TrackedFree(work);
    return nullptr;
  }
  return work;
}

// Decodes a compressed member into its own buffer. A member that does not
// decode to the size its record gives is refused.
int DecodeMember(MemberStream* member) {
  const ArchiveState* archive = member->archive;
  const ArchiveFileRecord* file = member->file;
  if (ArchiveDecodePossible(archive, file) == 0) return -1;
  member->decoded = static_cast<uint8_t*>(TrackedAlloc(file->dataSize, __FILE__, __LINE__));
  if (member->decoded == nullptr) return -1;
  const uint64_t storedSize = ArchiveStoredSize(archive, file);
  const uint8_t* stored = nullptr;
  uint8_t* work = nullptr;
  if (archive->inMemory != 0 && archive->leftScrambled == 0) {
    stored = archive->image + MemberDataOffset(member);
  } else {
    work = ReadStoredBytes(member, storedSize);
    stored = work;
  }
  const int result =
      stored != nullptr
          ? ArchiveDecodeFile(archive, file, stored, storedSize, member->decoded, file->dataSize)
          : -1;
  TrackedFree(work);
  return result;
}

int MemberStreamOpen(MemberStream* member, ArchiveTableEntry* entry, const void* memberPath,
                     int asyncFlag) {
  ArchiveState* archive = &entry->state;
  while (ArchiveFinishPendingLoad(archive) == 0) ThreadSleepMs(0);
  *member = MemberStream{};
  member->archive = archive;
  member->asyncFlag = asyncFlag != 0 ? 1 : 0;
  const ArchiveDirRecord* dir = nullptr;
  member->file = ArchiveLookupFile(archive, memberPath, &dir);
  if (member->file == nullptr) return -1;
  if (archive->inMemory == 0) {
    // The path the table opened it by: the state's own copy may be cut.
    member->stream = PlainFileOpen(entry->path, 0, 1, 0);
    if (member->stream == nullptr) return -1;
  }
  member->notScrambled = archive->notScrambled;
  if (member->notScrambled == 0 && ArchiveFileKey(archive, member->file, dir, member->key) != 0) {
    MemberStreamClose(member);
    return -1;
  }
  if (member->file->dataSize == 0 || IsStoredPlain(member->file)) return 0;
  if (DecodeMember(member) != 0) {
    MemberStreamClose(member);
    return -1;
  }
  return 0;
}

// Bytes read, at most the rest of the member; 0 at its end, which the next
// read after reaching it flags.
uint64_t MemberStreamRead(MemberStream* member, void* buffer, uint64_t bytes) {
  if (member->endFlag != 0) return 0;
  const uint64_t size = member->file->dataSize;
  if (member->position >= size) {
    member->endFlag = 1;
    return 0;
  }
  if (bytes > size - member->position) bytes = size - member->position;
  const ArchiveState* archive = member->archive;
  if (member->decoded != nullptr) {
    std::memcpy(buffer, member->decoded + member->position, bytes);
  } else if (archive->inMemory != 0) {
    std::memcpy(buffer, archive->image + MemberDataOffset(member) + member->position, bytes);
    if (archive->leftScrambled != 0) Unscramble(member, buffer, bytes, size + member->position);
  } else {
    const uint64_t filePosition = MemberDataOffset(member) + member->position;
    if (static_cast<uint64_t>(PlainFileTell(member->stream)) != filePosition &&
        PlainFileSeek(member->stream, static_cast<int64_t>(filePosition), StreamSeekSet) != 0) {
      return 0;
    }
    // The archive file may have shrunk since it was opened: only what was read counts.
    bytes = PlainFileRead(buffer, 1, bytes, member->stream);
    Unscramble(member, buffer, bytes, size + member->position);
  }
  member->endFlag = 0;
  member->position += bytes;
  return bytes;
}

int MemberStreamSeek(MemberStream* member, int64_t offset, int origin) {
  if (origin != StreamSeekCurrent && origin != StreamSeekEnd) origin = StreamSeekSet;
  uint64_t target = 0;
  StreamSeekTarget(origin, offset, member->position, member->file->dataSize, &target);
  member->position = target;
  member->endFlag = 0;
  return 0;
}

// ---- Opening ----

// Caller holds the lock.
int TakeFreeSlot() {
  for (int slot = gOpenFiles.lowestFree; slot < kOpenFileSlots; ++slot) {
    if (gOpenFiles.slots[slot] == nullptr) {
      gOpenFiles.lowestFree = slot + 1;
      return slot;
    }
  }
  return -1;
}

void FreeSlot(int slot) {
  TrackedFree(gOpenFiles.slots[slot]);
  gOpenFiles.slots[slot] = nullptr;
  if (slot < gOpenFiles.lowestFree) gOpenFiles.lowestFree = slot;
}

bool OpenLoose(OpenFileRecord* record, const char16_t* path, int cacheFlag, int asyncFlag) {
  record->looseStream = PlainFileOpen(path, cacheFlag, 1, asyncFlag);
  record->memberFlag = 0;
  return record->looseStream != nullptr;
}

bool OpenMember(OpenFileRecord* record, const char16_t* path, int asyncFlag) {
  char member[kMemberPathBytes];
  const int index = ResolveArchivePath(path, member, sizeof(member));
  if (index < 0) return false;
  if (MemberStreamOpen(&record->member, GetArchiveTableEntry(index), member, asyncFlag) != 0) {
    ReleaseArchiveUse(index);
    return false;
  }
  record->memberFlag = 1;
  record->archiveIndex = index;
  return true;
}

}  // namespace

void* ArchiveAwareOpen(const char16_t* path, int cacheFlag, int, int asyncFlag) {
  if (path == nullptr) return nullptr;
  InitArchiveModule();
  CsRecord* lock = GetArchiveLock();
  CsEnter(lock, __FILE__, __LINE__);
  if (gOpenFiles.count >= kOpenFileSlots) {
    CsLeave(lock);
    LogAddUtf16(u"同時に開けるファイルの数が限界を超えました\n");
    return nullptr;
  }
  const int slot = TakeFreeSlot();
  auto* record =
      static_cast<OpenFileRecord*>(TrackedCalloc(sizeof(OpenFileRecord), __FILE__, __LINE__));
  if (record == nullptr) {
    if (slot < gOpenFiles.lowestFree) gOpenFiles.lowestFree = slot;
    CsLeave(lock);
    LogAddUtf16(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
    return nullptr;
  }
  gOpenFiles.slots[slot] = record;
  const bool opened = IsLooseFileFirst() != 0
                          ? OpenLoose(record, path, cacheFlag, asyncFlag) ||
                                OpenMember(record, path, asyncFlag)
                          : OpenMember(record, path, asyncFlag) ||
                                OpenLoose(record, path, cacheFlag, asyncFlag);
  if (!opened) {
    FreeSlot(slot);
    CsLeave(lock);
    return nullptr;
  }
  ++gOpenFiles.count;
  CsLeave(lock);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(slot) | kStreamTag);
}

int ArchiveAwareClose(void* stream) {
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr) return -1;
  if (record->memberFlag != 0) {
    ReleaseArchiveUse(record->archiveIndex);
    MemberStreamClose(&record->member);
  } else {
    PlainFileClose(record->looseStream);
  }
  FreeSlot(static_cast<int>(reinterpret_cast<uintptr_t>(stream) & kSlotBits));
  --gOpenFiles.count;
  return 0;
}

int64_t ArchiveAwareTell(void* stream) {
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr) return -1;
  if (record->memberFlag != 0) return static_cast<int64_t>(record->member.position);
  return PlainFileTell(record->looseStream);
}

int ArchiveAwareSeek(void* stream, int64_t offset, int origin) {
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr) return -1;
  if (record->memberFlag != 0) return MemberStreamSeek(&record->member, offset, origin);
  return PlainFileSeek(record->looseStream, offset, origin);
}

// An unknown stream reads nothing: a count of -1 would pass for a huge read.
size_t ArchiveAwareRead(void* buffer, size_t elementSize, size_t count, void* stream) {
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr || elementSize == 0) return 0;
  if (record->memberFlag == 0) {
    return PlainFileRead(buffer, elementSize, count, record->looseStream);
  }
  size_t bytes = 0;
  if (__builtin_mul_overflow(elementSize, count, &bytes)) bytes = SIZE_MAX;
  // A piece of an element at the end is read too, and counts as none.
  return static_cast<size_t>(MemberStreamRead(&record->member, buffer, bytes) / elementSize);
}

int ArchiveAwareEof(void* stream) {
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr) return -1;
  if (record->memberFlag != 0) return record->member.endFlag != 0 ? -1 : 0;
  return PlainFileEof(record->looseStream);
}

int ArchiveAwareIdleCheck(void* stream) {
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr) return -1;
  if (record->memberFlag != 0) return 1;
  return PlainFileIdleCheck(record->looseStream);
}

int ArchiveAwareIsArchive(void* stream) {
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr) return -1;
  return record->memberFlag != 0 ? 1 : 0;
}

int ArchiveAwareSetDir(const char16_t* path) { return PlainFileSetDir(path); }
int ArchiveAwareGetDir(char16_t* buffer) { return PlainFileGetDir(buffer); }
int ArchiveAwareGetDirSized(char16_t* buffer, size_t bufferBytes) {
  return PlainFileGetDirSized(buffer, bufferBytes);
}

FindHandle ArchiveAwareFindFirst(const char16_t* pattern, FileFindInfoWide* info) {
  if (pattern == nullptr) return -1;
  auto* find =
      static_cast<ArchiveAwareFind*>(TrackedCalloc(sizeof(ArchiveAwareFind), __FILE__, __LINE__));
  if (find == nullptr) return -1;
  char member[kMemberPathBytes];
  find->archiveIndex = ResolveArchivePath(pattern, member, sizeof(member));
  bool found = false;
  if (find->archiveIndex < 0) {
    find->plainFind = PlainFileFindFirst(pattern, info);
    found = find->plainFind != -1;
  } else {
    find->archiveFlag = 1;
    find->archiveFind =
        ArchiveFindFirst(&GetArchiveTableEntry(find->archiveIndex)->state, member, info);
    found = find->archiveFind != nullptr;
    if (!found) ReleaseArchiveUse(find->archiveIndex);
  }
  if (!found) {
    TrackedFree(find);
    return -1;
  }
  return reinterpret_cast<FindHandle>(find);
}

int ArchiveAwareFindNext(FindHandle handle, FileFindInfoWide* info) {
  if (handle == -1 || handle == 0) return -1;
  auto* find = reinterpret_cast<ArchiveAwareFind*>(handle);
  if (find->archiveFlag == 0) return PlainFileFindNext(find->plainFind, info);
  return ArchiveFindNext(find->archiveFind, info);
}

int ArchiveAwareFindClose(FindHandle handle) {
  if (handle == -1 || handle == 0) return -1;
  auto* find = reinterpret_cast<ArchiveAwareFind*>(handle);
  if (find->archiveFlag != 0) {
    ArchiveFindClose(find->archiveFind);
    ReleaseArchiveUse(find->archiveIndex);
  } else {
    PlainFileFindClose(find->plainFind);
  }
  TrackedFree(find);
  return 0;
}

namespace {

// The root's full form; false for a path too long.
bool MakeRoot(const char16_t* folder, ArchiveRoot* root) {
  *root = ArchiveRoot{};
  if (folder == nullptr || folder[0] == 0) return true;
  BuildFullPath(folder, root->folder, sizeof(root->folder), nullptr);
  size_t length = UnitLength(root->folder);
  if (length + 1 >= kFullPathUnits) return false;
  while (length > 0 && IsSeparator(root->folder[length - 1])) --length;
  // The top folder itself: every folder lies below it.
  root->folder[length] = 0;
  root->length = length;
  return true;
}

}  // namespace

int SetArchiveRootFolder(const char16_t* folder, const char16_t* resolvedFolder) {
  ArchiveRoot roots[2];
  if (!MakeRoot(folder, &roots[0]) || !MakeRoot(resolvedFolder, &roots[1])) return -1;
  // A second spelling only beside a first.
  if (roots[0].length == 0) roots[1] = ArchiveRoot{};
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  gArchiveRoots[0] = roots[0];
  gArchiveRoots[1] = roots[1];
  // A folder found before may lie outside the new root.
  gResolvedCache.valid = 0;
  return 0;
}
