// The process-wide table of open archives, shared by the archive-aware file
// layer: an archive stays open while its use count is above 0, and afterwards
// until unreferenced archives are closed.
#include <cstring>
#include <initializer_list>

#include "Archive.h"
#include "CodeString.h"
#include "FilePath.h"
#include "Memory.h"
#include "StringWrappers.h"
#include "Windows/PlatformFile.h"

namespace {

// The room of an entry's path in char16_t units, terminator included; FindOrOpenArchive refuses
// any path of this length or longer rather than cutting it.
constexpr size_t kEntryPathUnits = sizeof(ArchiveTableEntry::path) / sizeof(char16_t);
// Paths of preloads, in bytes.
constexpr size_t kPreloadPathBytes = 3072;

// A slot's index is the number handed out to callers; usedCount counts the non-null slots, and
// moduleStarted lets InitArchiveModule and EndArchiveModule each succeed only once in turn.
struct ArchiveTable {
  ArchiveTableEntry* slots[ArchiveTableSlots];
  int usedCount;
  int moduleStarted;
};

ArchiveTable gArchiveTable;

struct ArchiveLockTag {};

size_t PathLength(const char16_t* path) {
  size_t length = 0;
  while (path[length] != 0) ++length;
  return length;
}

// The upper-cased full path of a preload, in the wide code; false when it
// does not fit.
bool PreloadPath(const char* path, char16_t* out) {
  if (path == nullptr) return false;
  char16_t wide[kPreloadPathBytes / sizeof(char16_t)];
  // The first call, with no buffer, asks for the size, which is checked against the buffer's size
  // in bytes, the same measure the second call is given.
  const int needed =
      CodeStrConvert(path, -1, GetCurrentCharCode(), nullptr, 0, GetCurrentWideCode());
  if (needed <= 0 || static_cast<size_t>(needed) > sizeof(wide)) return false;
  CodeStrConvert(path, -1, GetCurrentCharCode(), wide, sizeof(wide), GetCurrentWideCode());
  // Expanding to the full path and upper-casing it let a preload and its release name the same
  // entry, since FindOpenArchive compares exactly.
  BuildFullPath(wide, out, kPreloadPathBytes, nullptr);
  CodeStrUpr(GetCurrentWideCode(), out);
  return true;
}

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// The path with each part spelled as stored on disk: as written when a stored
// name is that exact spelling, else the first that matches it ignoring case.
// False when a part cannot be found (or holds a wildcard).
bool StoredSpelling(const char16_t* path, char16_t* out, size_t outUnits) {
  size_t read = 0;
  size_t written = 0;
  // Keeps out terminated after every write and refuses when the text plus terminator would not
  // fit: with outUnits 4 and written 1, a count of 3 gives 4 >= 4 and fails.
  auto put = [&](const char16_t* text, size_t count) {
    if (written + count >= outUnits) return false;
    std::memcpy(out + written, text, count * sizeof(char16_t));
    written += count;
    out[written] = 0;
    return true;
  };
  while (path[read] != 0) {
    if (IsSeparator(path[read])) {
      if (!put(path + read, 1)) return false;
      ++read;
      continue;
    }
    size_t end = read;
    bool wildcard = false;
    while (path[end] != 0 && !IsSeparator(path[end])) {
      wildcard = wildcard || path[end] == u'*' || path[end] == u'?';
      ++end;
    }
    // The part is first written as given, so out holds the path up to this part, which is what the
    // find looks up.
    const size_t partStart = written;
    // A find reports names of up to 259 units.
    if (wildcard || end - read >= 260 || !put(path + read, end - read)) return false;
    // "." and ".." are kept as written and not looked up.
    const bool dots = (end - read == 1 && path[read] == u'.') ||
                      (end - read == 2 && path[read] == u'.' && path[read + 1] == u'.');
    if (!dots) {
      FileFindInfoWide found{};
      const FindHandle find = PlainFileFindFirst(out, &found);
      if (find == -1) return false;
      const auto isPart = [&](const char16_t* name) {
        return std::memcmp(name, path + read, (end - read) * sizeof(char16_t)) == 0 &&
               name[end - read] == 0;
      };
      // The first name found is kept unless a later one matches the asked spelling exactly, which
      // stops the search.
      char16_t chosen[sizeof(found.name) / sizeof(char16_t)];
      std::memcpy(chosen, found.name, sizeof(chosen));
      bool exact = isPart(found.name);
      while (!exact && PlainFileFindNext(find, &found) == 0) {
        if (isPart(found.name)) {
          std::memcpy(chosen, found.name, sizeof(chosen));
          exact = true;
        }
      }
      PlainFileFindClose(find);
      // Rewinds over the part as given and writes the chosen spelling in its place.
      written = partStart;
      if (!put(chosen, PathLength(chosen))) return false;
    }
    read = end;
  }
  return true;
}

// Paths equal with letters folded name one archive unless the file system
// stores both spellings as different files.
bool SameArchiveFile(const char16_t* a, const char16_t* b) {
  char16_t storedA[kEntryPathUnits];
  char16_t storedB[kEntryPathUnits];
  if (!StoredSpelling(a, storedA, kEntryPathUnits) ||
      !StoredSpelling(b, storedB, kEntryPathUnits)) {
    // When either path cannot be resolved, the folded match stands and both name one archive.
    return true;
  }
  return WideStrCmp(storedA, storedB) == 0;
}

// The lowest empty slot, or -1 when all are taken.
int FreeSlot() {
  for (int index = 0; index < ArchiveTableSlots; ++index) {
    if (gArchiveTable.slots[index] == nullptr) return index;
  }
  return -1;
}

}  // namespace

CsRecord* GetArchiveLock() { return ProcessLock<ArchiveLockTag>(); }

int InitArchiveModule() {
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  if (gArchiveTable.moduleStarted != 0) return -1;
  // Closes entries whose use count has reached 0.
  CloseUnreferencedArchives(0);
  gArchiveTable.moduleStarted = 1;
  return 0;
}

int EndArchiveModule() {
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  if (gArchiveTable.moduleStarted == 0) return -1;
  // Closes every entry, whatever its use count.
  CloseUnreferencedArchives(1);
  gArchiveTable.moduleStarted = 0;
  return 0;
}

// Reads the slot without taking the lock; an index out of range gives null.
ArchiveTableEntry* GetArchiveTableEntry(int index) {
  if (index < 0 || index >= ArchiveTableSlots) return nullptr;
  return gArchiveTable.slots[index];
}

int ReleaseArchiveUse(int index) {
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  ArchiveTableEntry* entry = GetArchiveTableEntry(index);
  if (entry == nullptr) return -1;
  // The count stops at 0, and the entry stays open until a closing pass.
  if (entry->useCount > 0) --entry->useCount;
  return 0;
}

int FindOrOpenArchive(const char16_t* path, void* image, uint64_t imageSize, int copyFlag,
                      int leaveScrambledFlag, int indexHint, int wholeFileFlag, int asyncFlag) {
  if (path == nullptr) return -1;
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  // An index of -1 or an empty slot gives null, so the hint is skipped.
  ArchiveTableEntry* hinted = GetArchiveTableEntry(indexHint);
  if (hinted != nullptr && WideStrCmp(hinted->path, path) == 0) {
    ++hinted->useCount;
    return indexHint;
  }
  // The spelling asked for first: another spelling may be another file.
  for (const bool folded : {false, true}) {
    for (int index = 0; index < ArchiveTableSlots; ++index) {
      ArchiveTableEntry* entry = gArchiveTable.slots[index];
      if (entry == nullptr) continue;
      const bool match = folded ? WideStrICmp(entry->path, path) == 0 &&
                                      WideStrCmp(entry->path, path) != 0 &&
                                      SameArchiveFile(entry->path, path)
                                : WideStrCmp(entry->path, path) == 0;
      if (match) {
        ++entry->useCount;
        return index;
      }
    }
  }
  // A path cut to the entry's room could later match another archive.
  const size_t length = PathLength(path);
  if (length >= kEntryPathUnits) return -1;
  // A full table gets one pass closing unreferenced entries before the open is refused.
  if (gArchiveTable.usedCount >= ArchiveTableSlots) {
    CloseUnreferencedArchives(0);
    if (gArchiveTable.usedCount >= ArchiveTableSlots) return -1;
  }
  auto* entry =
      static_cast<ArchiveTableEntry*>(TrackedCalloc(sizeof(ArchiveTableEntry), __FILE__, __LINE__));
  if (entry == nullptr) return -1;
  const char* key = GetArchiveKeyString();
  int opened = -1;
  // Three ways to open: from the given image, by reading the whole file into memory, or reading
  // from the file as needed.
  if (image != nullptr) {
    opened = ArchiveOpenFromMemory(&entry->state, image, imageSize, copyFlag, leaveScrambledFlag,
                                   key, path);
  } else if (wholeFileFlag == 1) {
    opened = ArchiveOpenFileIntoMemory(&entry->state, path, key, asyncFlag);
  } else {
    opened = ArchiveOpenFromFile(&entry->state, path, key);
  }
  // The slot is taken after the open; on failure an opened state is closed and the entry freed
  // either way.
  const int slot = FreeSlot();
  if (opened != 0 || slot < 0) {
    if (opened == 0) ArchiveClose(&entry->state);
    TrackedFree(entry);
    return -1;
  }
  entry->useCount = 1;
  std::memcpy(entry->path, path, (length + 1) * sizeof(char16_t));
  gArchiveTable.slots[slot] = entry;
  ++gArchiveTable.usedCount;
  return slot;
}

int FindOpenArchive(const char16_t* path) {
  if (path == nullptr) return -1;
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  for (int index = 0; index < ArchiveTableSlots; ++index) {
    ArchiveTableEntry* entry = gArchiveTable.slots[index];
    if (entry != nullptr && WideStrCmp(entry->path, path) == 0) return index;
  }
  return -1;
}

int CloseUnreferencedArchives(int allFlag) {
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  int visited = 0;
  // A reference to the slot, so a closed entry can be cleared in place.
  for (ArchiveTableEntry*& entry : gArchiveTable.slots) {
    if (entry == nullptr) continue;
    ++visited;
    if (allFlag == 0 && entry->useCount > 0) continue;
    ArchiveClose(&entry->state);
    TrackedFree(entry);
    entry = nullptr;
    --gArchiveTable.usedCount;
  }
  // Counts every entry seen, whether closed or kept.
  return visited;
}

int PreloadArchive(const char* path, int asyncFlag) {
  char16_t full[kPreloadPathBytes / sizeof(char16_t)];
  if (!PreloadPath(path, full)) return -1;
  // A whole-file open with no hint; the use count it adds stays until ReleasePreloadedArchive.
  return FindOrOpenArchive(full, nullptr, 0, 0, 0, -1, 1, asyncFlag) >= 0 ? 0 : -1;
}

int ReleasePreloadedArchive(const char* path) {
  char16_t full[kPreloadPathBytes / sizeof(char16_t)];
  // A path that cannot be converted still reports success.
  if (!PreloadPath(path, full)) return 0;
  const int index = FindOpenArchive(full);
  if (index >= 0) ReleaseArchiveUse(index);
  // Closes every unreferenced archive, not only this one.
  CloseUnreferencedArchives(0);
  return 0;
}
