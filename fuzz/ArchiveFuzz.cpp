// Random and mutated archives, opened from memory copied, in place and left
// scrambled; an archive in its plain form is also sealed (ArchiveSeal.h) and
// opened as stored. Every member of every folder is located, unscrambled where the
// image still holds it scrambled and decoded; every folder is listed and
// entered by name. An image unscrambled in place must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Archive.h"
#include "fuzz/ArchiveSeal.h"

namespace {

// Members claiming more are skipped, so one input cannot ask for gigabytes.
constexpr uint64_t kMemberLimit = uint64_t{1} << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

const ArchiveFileRecord* EntryAt(const ArchiveState* state, const ArchiveDirRecord* dir,
                                 uint64_t index) {
  return reinterpret_cast<const ArchiveFileRecord*>(state->fileTable + dir->firstEntryOffset +
                                                    index * 72);
}

const char* WrittenName(const ArchiveState* state, const ArchiveFileRecord* entry) {
  const uint8_t* record = state->headerBlock + entry->nameOffset;
  const unsigned units = record[0] | record[1] << 8;
  return reinterpret_cast<const char*>(record + 4 + units * 4);
}

void ReadMember(ArchiveState* state, const ArchiveFileRecord* file, const ArchiveDirRecord* dir) {
  const uint64_t size = file->dataSize;
  if (size == 0 || size > kMemberLimit) return;
  const uint64_t storedSize = ArchiveStoredSize(state, file);
  const uint8_t* at = state->image + state->header.dataAreaOffset + file->dataOffset;
  std::vector<uint8_t> stored(at, at + storedSize);
  if (state->leftScrambled != 0) {
    uint8_t key[ArchiveKeyBytes];
    Check(ArchiveFileKey(state, file, dir, key) == 0);
    ArchiveKeyXor(stored.data(), storedSize, size, key);
  }
  std::vector<uint8_t> data(size);
  ArchiveDecodeFile(state, file, stored.data(), storedSize, data.data(), size);
}

void Visit(ArchiveState* state, const ArchiveDirRecord* dir) {
  for (uint64_t index = 0; index < dir->entryCount; ++index) {
    const ArchiveFileRecord* entry = EntryAt(state, dir, index);
    state->currentDir = dir;
    const char* name = WrittenName(state, entry);
    if ((entry->attributes & ArchiveAttributeDirectory) == 0) {
      ReadMember(state, entry, dir);
      ArchiveLookupFile(state, name, nullptr);
      Check(state->currentDir == dir);
      continue;
    }
    if (ArchiveChangeDir(state, name, nullptr) == 0 && state->currentDir != dir) {
      ArchiveChangeDir(state, "..", nullptr);
    }
    Visit(state, reinterpret_cast<const ArchiveDirRecord*>(state->dirTable + entry->dataOffset));
  }
  state->currentDir = dir;
  FileFindInfoWide info;
  ArchiveFindRecord* find = ArchiveFindFirst(state, "*", &info);
  while (find != nullptr && ArchiveFindNext(find, &info) == 0) {
  }
  ArchiveFindClose(find);
}

void OpenAndWalk(std::vector<uint8_t>& image, int copy, int leaveScrambled) {
  const std::vector<uint8_t> before = image;
  ArchiveState state{};
  if (ArchiveOpenFromMemory(&state, image.data(), image.size(), copy, leaveScrambled, nullptr,
                            nullptr) != 0) {
    Check(image == before);
    return;
  }
  Visit(&state, reinterpret_cast<const ArchiveDirRecord*>(state.dirTable));
  uint64_t offset = 0;
  ArchiveFileLocation(&state, CharCodeUtf16LE, u"a\\b.txt", &offset, nullptr);
  ArchiveClose(&state);
  Check(image == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  OpenAndWalk(image, 1, 0);
  OpenAndWalk(image, 0, 0);
  OpenAndWalk(image, 0, 1);
  std::vector<uint8_t> sealed = fuzz_archive::Seal(image, DefaultArchiveKeyString);
  if (sealed != image) {
    OpenAndWalk(sealed, 1, 0);
    OpenAndWalk(sealed, 0, 0);
    OpenAndWalk(sealed, 0, 1);
  }
  return 0;
}
