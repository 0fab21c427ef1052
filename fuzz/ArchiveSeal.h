// Archives as stored have their header block LZ- and Huffman-coded and every
// byte scrambled, so a mutation of a stored archive breaks its header block's
// coding and the fuzzer never reaches the tables behind it. The seeds keep the
// plain form instead (flags "not scrambled" and "plain header block"), the
// fuzzer mutates that, and Seal turns it into the stored form the reader then
// opens: tables, names and members mutated as they are read.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Archive.h"
#include "tests/fixtures/ArchiveEncode.h"

namespace fuzz_archive {

struct MemberSpan {
  uint64_t offset;
  uint64_t length;
  uint64_t position;
  uint8_t key[ArchiveKeyBytes];
};

// The members of an opened archive and their keys, before any byte changes.
inline void CollectMembers(const ArchiveState* state, const ArchiveDirRecord* dir, int depth,
                           std::vector<MemberSpan>& members) {
  if (depth > 16) return;
  for (uint64_t index = 0; index < dir->entryCount; ++index) {
    const auto* entry = reinterpret_cast<const ArchiveFileRecord*>(state->fileTable + dir->firstEntryOffset +
                                                                   index * sizeof(ArchiveFileRecord));
    if ((entry->attributes & ArchiveAttributeDirectory) != 0) {
      CollectMembers(state, reinterpret_cast<const ArchiveDirRecord*>(state->dirTable + entry->dataOffset),
                     depth + 1, members);
      continue;
    }
    if (entry->dataSize == 0) continue;
    MemberSpan span{state->header.dataAreaOffset + entry->dataOffset, ArchiveStoredSize(state, entry),
                    entry->dataSize, {}};
    if (ArchiveFileKey(state, entry, dir, span.key) == 0) members.push_back(span);
  }
}

// The stored form of a plain archive with the key string; any other input
// comes back as it is.
inline std::vector<uint8_t> Seal(const std::vector<uint8_t>& plain, const char* keyString) {
  ArchiveHeader header;
  if (plain.size() < sizeof(header)) return plain;
  std::memcpy(&header, plain.data(), sizeof(header));
  constexpr uint32_t kPlainFlags = ArchiveFlagNotScrambled | ArchiveFlagPlainHeaderBlock;
  if ((header.flags & kPlainFlags) != kPlainFlags || header.headerBlockOffset > plain.size() ||
      header.headerBlockSize > plain.size() - header.headerBlockOffset) {
    return plain;
  }
  std::vector<uint8_t> image = plain;
  // Members are scrambled with the keys the reader will derive; an archive
  // whose plain form does not open gets its header block sealed alone.
  std::vector<MemberSpan> members;
  ArchiveState state{};
  if (ArchiveOpenFromMemory(&state, image.data(), image.size(), 0, 0, keyString, nullptr) == 0) {
    CollectMembers(&state, reinterpret_cast<const ArchiveDirRecord*>(state.dirTable), 0, members);
    ArchiveClose(&state);
  }
  for (const MemberSpan& member : members) {
    if (member.offset > image.size() || member.length > image.size() - member.offset) continue;
    ArchiveKeyXor(image.data() + member.offset, member.length, member.position, member.key);
  }
  const auto blockAt = static_cast<ptrdiff_t>(header.headerBlockOffset);
  EncodedBytes block =
      HuffmanEncode(LzEncode(image.data() + blockAt, header.headerBlockSize));
  uint8_t key[ArchiveKeyBytes];
  DeriveArchiveKey(keyString, std::strlen(keyString), key);
  ArchiveKeyXor(block.data(), block.size(), 0, key);
  image.erase(image.begin() + blockAt, image.begin() + blockAt + static_cast<ptrdiff_t>(header.headerBlockSize));
  image.insert(image.begin() + blockAt, block.begin(), block.end());
  header.flags &= ~kPlainFlags;
  std::memcpy(image.data(), &header, sizeof(header));
  return image;
}

}  // namespace fuzz_archive
