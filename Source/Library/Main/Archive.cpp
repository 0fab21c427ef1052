/*
 * Opens packed archives from a file stream, from a whole-file read into memory, or from a caller's
 * memory image, and serves lookups, finds and decoding of members from them. An open reads the
 * header, XORs the header block with a key from the key string, and Huffman- then LZ-decodes it
 * unless it is stored plain. It then checks the name, file and directory tables as one tree before
 * the state is marked in use. Lookups and finds move the state's current directory, and they hold
 * the archive lock and wait for any pending whole-file read first. Each member's key comes from
 * the key string plus the search names of the member and of its folders up to the root.
 */
#include "Archive.h"

#include <cstring>

#include "ArchiveDecode.h"
#include "CodeString.h"
#include "Memory.h"
#include "Windows/PlatformFile.h"

namespace {

// Records lie back to back in their tables, so these sizes turn indexes into offsets;
// kSearchNameBytes caps a search name's characters.
constexpr uint64_t kFileRecordBytes = sizeof(ArchiveFileRecord);
constexpr uint64_t kDirRecordBytes = sizeof(ArchiveDirRecord);
constexpr size_t kSearchNameBytes = 1024;
// Converted paths of ArchiveFileLocation; split patterns of finds.
constexpr size_t kPathBufferBytes = 4096;

// Written so offset + length never has to be computed: offset 10 with length 5 against a limit of
// 12 compares 5 with 2 and fails.
bool RangeWithin(uint64_t offset, uint64_t length, uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

// Little-endian, as name records store their counts.
uint16_t ReadU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// ---- The tables of an open archive ----

const ArchiveFileRecord* FileAt(const ArchiveState* state, uint64_t offset) {
  // Offsets are relative to the file table and are not checked here; TreeValid checked every one
  // that a walk can reach when the archive was opened.
  return reinterpret_cast<const ArchiveFileRecord*>(state->fileTable + offset);
}

const ArchiveDirRecord* DirAt(const ArchiveState* state, uint64_t offset) {
  return reinterpret_cast<const ArchiveDirRecord*>(state->dirTable + offset);
}

// The reverse of DirAt, used to compare a child's parentOffset with the directory it was reached
// from.
uint64_t DirOffset(const ArchiveState* state, const ArchiveDirRecord* dir) {
  return static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(dir) - state->dirTable);
}

// The root is the first record of the directory table; LoadArchiveTables checks that it fits.
const ArchiveDirRecord* RootDir(const ArchiveState* state) { return DirAt(state, 0); }

bool IsDirectory(const ArchiveFileRecord* file) {
  return (file->attributes & ArchiveAttributeDirectory) != 0;
}

const ArchiveFileRecord* EntryOf(const ArchiveState* state, const ArchiveDirRecord* dir,
                                 uint64_t index) {
  return FileAt(state, dir->firstEntryOffset + index * kFileRecordBytes);
}

// A name record: u16 units, u16 check, the padded search name, the name as written.
const uint8_t* NameRecordOf(const ArchiveState* state, const ArchiveFileRecord* file) {
  // Name offsets count from the start of the header block, where the name table begins.
  return state->headerBlock + file->nameOffset;
}

uint16_t NameUnits(const uint8_t* record) { return ReadU16(record); }
uint16_t NameCheck(const uint8_t* record) { return ReadU16(record + 2); }
const uint8_t* SearchNameOf(const uint8_t* record) { return record + 4; }
// The written name follows the padded search name: with 3 units it starts 4 + 12 bytes into the
// record.
const uint8_t* WrittenNameOf(const uint8_t* record) { return record + 4 + NameUnits(record) * 4u; }

// An encoding without a fixed unit size is scanned byte by byte.
size_t UnitBytes(CharEncoding encoding) {
  const int unit = CodeUnitSize(encoding);
  return unit > 0 ? static_cast<size_t>(unit) : 1;
}

bool ZeroUnit(const uint8_t* bytes, size_t unit) {
  for (size_t index = 0; index < unit; ++index) {
    if (bytes[index] != 0) return false;
  }
  return true;
}

// The search name's bytes before its padding.
size_t SearchNameLength(const uint8_t* record, CharEncoding encoding) {
  // Only whole units are tested, so a zero byte inside a two-byte unit does not end the name; with
  // no zero unit, the whole padded length counts.
  const size_t unit = UnitBytes(encoding);
  const size_t padded = NameUnits(record) * 4u;
  const uint8_t* name = SearchNameOf(record);
  for (size_t position = 0; position + unit <= padded; position += unit) {
    if (ZeroUnit(name + position, unit)) return position;
  }
  return padded;
}

bool SearchNameEquals(const uint8_t* record, const ArchiveSearchName* name) {
  // Unit count and check are compared first, so most mismatches skip the byte comparison.
  return NameUnits(record) == name->units && NameCheck(record) == name->check &&
         std::memcmp(SearchNameOf(record), name->name, name->units * 4u) == 0;
}

// Only the codes listed here are used as the names' encoding; any other falls back to
// CharCodeShiftJis when the archive opens.
bool IsKnownNameCode(uint32_t code) {
  switch (code) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1200:
    case 1201:
    case 1252:
    case 32764:
    case 32766:
    case 32767:
    case 65001: return true;
    default: return false;
  }
}

// The bytes a member takes in the data area: its plain or LZ size, or with Huffman coding the
// Huffman stream plus, when only the first and last span were coded, the raw middle. Example: a 16
// KB span (16384 bytes) with 100000 coded bytes stores huffmanSize + 67232. An overflow gives the
// maximum, which then fails every range check.
uint64_t StoredSizeOrMax(const ArchiveHeader& header, const ArchiveFileRecord* file) {
  const uint64_t size = file->dataSize;
  if (size == 0) return 0;
  const bool lz = file->lzSize != ArchiveNotCoded;
  const uint64_t coded = lz ? file->lzSize : size;
  if (file->huffmanSize == ArchiveNotCoded) return coded;
  const uint64_t spanBytes = static_cast<uint64_t>(header.huffmanSpan) * 1024;
  uint64_t stored = file->huffmanSize;
  if (header.huffmanSpan != ArchiveHuffmanWhole && coded > 2 * spanBytes) {
    if (__builtin_add_overflow(stored, coded - 2 * spanBytes, &stored)) return ~0ull;
  }
  return stored;
}

// Whether a stream of that size can decode to that many bytes: every Huffman
// code takes a bit at least, and an LZ item gives at most 8195 bytes for the
// 4 it takes. Checked before a decode's buffers are allocated.
bool HuffmanCanYield(uint64_t decodedSize, uint64_t streamSize) {
  // Example: 800 decoded bytes need at least 100 stream bytes.
  return decodedSize / 8 <= streamSize;
}

bool LzCanYield(uint64_t decodedSize, uint64_t streamSize) {
  // A stream below 9 bytes yields nothing; 13 bytes allow decoded sizes up to 10244, since 10244 /
  // 2049 is 4.
  return streamSize >= 9 && decodedSize / 2049 <= streamSize - 9;
}

// Visits every entry below `start` in table order, depth first, with the
// directory that holds it. A subdirectory is entered only when its record lies
// in the directory table, names the entry and the directory it was reached
// through, and its entries lie in the file table; with that, no directory is
// reached twice. The entries visited may not outnumber the file table's
// records. False when a record is out of place or `visit` says so.
template <typename Visit>
bool WalkTree(const ArchiveState* state, const ArchiveDirRecord* start, Visit&& visit) {
  // The file and directory tables both run to the end of the header block, so each takes
  // everything after its offset as its extent.
  const uint64_t fileBytes = state->headerBlockSize - state->header.fileTableOffset;
  const uint64_t dirBytes = state->headerBlockSize - state->header.dirTableOffset;
  uint64_t budget = fileBytes / kFileRecordBytes;
  auto entriesFit = [&](const ArchiveDirRecord* dir) {
    // Checking the count against the budget first keeps the multiplication below fileBytes, so it
    // cannot overflow.
    if (dir->entryCount > budget ||
        !RangeWithin(dir->firstEntryOffset, dir->entryCount * kFileRecordBytes, fileBytes)) {
      return false;
    }
    budget -= dir->entryCount;
    return true;
  };
  if (!entriesFit(start)) return false;
  // The walk keeps an explicit position, a directory and an index, and climbs back through
  // parentOffset instead of recursing.
  const ArchiveDirRecord* dir = start;
  uint64_t index = 0;
  for (;;) {
    if (index < dir->entryCount) {
      const uint64_t entryOffset = dir->firstEntryOffset + index * kFileRecordBytes;
      const ArchiveFileRecord* entry = FileAt(state, entryOffset);
      if (!visit(entry, dir)) return false;
      if (!IsDirectory(entry)) {
        ++index;
        continue;
      }
      // The child record must lie in the directory table before any of its fields are read.
      if (!RangeWithin(entry->dataOffset, kDirRecordBytes, dirBytes)) return false;
      const ArchiveDirRecord* child = DirAt(state, entry->dataOffset);
      // These links let the climb at the end of the child return to this entry, and the budget
      // bounds the total, so the walk ends.
      if (child->parentOffset != DirOffset(state, dir) || child->fileRecordOffset != entryOffset ||
          !entriesFit(child)) {
        return false;
      }
      dir = child;
      index = 0;
      continue;
    }
    // The walk ends only on returning to start, so a subtree walk never climbs above it.
    if (dir == start) return true;
    const ArchiveDirRecord* parent = DirAt(state, dir->parentOffset);
    // Resumes after the entry that led down: with the parent's first entry at offset 0 and the
    // child's record at 2 records, the walk goes on at index 3.
    index = (dir->fileRecordOffset - parent->firstEntryOffset) / kFileRecordBytes + 1;
    dir = parent;
  }
}

// ---- Validation at open ----

bool NameRecordValid(const ArchiveState* state, uint64_t offset) {
  const uint64_t blockSize = state->headerBlockSize;
  // The 4-byte unit count and check must fit, then a non-empty padded search name, then a
  // terminating zero unit for the written name before the block ends.
  if (!RangeWithin(offset, 4, blockSize)) return false;
  const uint8_t* record = state->headerBlock + offset;
  const uint64_t padded = NameUnits(record) * 4ull;
  if (padded == 0 || !RangeWithin(offset + 4, padded, blockSize)) return false;
  const size_t unit = UnitBytes(state->charCode);
  for (uint64_t position = offset + 4 + padded; position + unit <= blockSize; position += unit) {
    if (ZeroUnit(state->headerBlock + position, unit)) return true;
  }
  return false;
}

bool TreeValid(const ArchiveState* state, uint64_t dataLimit) {
  // Every reachable entry needs a valid name record, and every non-empty file's stored bytes,
  // counted from the data area, must end within dataLimit.
  return WalkTree(
      state, RootDir(state), [&](const ArchiveFileRecord* entry, const ArchiveDirRecord*) {
        if (!NameRecordValid(state, entry->nameOffset)) return false;
        if (IsDirectory(entry) || entry->dataSize == 0) return true;
        uint64_t start = 0;
        return !__builtin_add_overflow(state->header.dataAreaOffset, entry->dataOffset, &start) &&
               RangeWithin(start, StoredSizeOrMax(state->header, entry), dataLimit);
      });
}

// ---- Reading the archive while it opens ----

void WaitStreamIdle(void* stream) {
  while (PlainFileIdleCheck(stream) == 0) ThreadSleepMs(0);
}

// Success is judged by the stream position after the read, so a short read fails.
bool ReadStreamAt(void* stream, uint64_t position, void* out, uint64_t length) {
  if (PlainFileSeek(stream, static_cast<int64_t>(position), StreamSeekSet) != 0) return false;
  if (length == 0) return true;
  PlainFileRead(out, 1, length, stream);
  WaitStreamIdle(stream);
  return static_cast<uint64_t>(PlainFileTell(stream)) == position + length;
}

// Leaves the stream at its start; -1 when either seek fails.
int64_t StreamSize(void* stream) {
  if (PlainFileSeek(stream, 0, StreamSeekEnd) != 0) return -1;
  const int64_t size = PlainFileTell(stream);
  return PlainFileSeek(stream, 0, StreamSeekSet) == 0 ? size : -1;
}

// Where the header and the header block are read from.
struct ArchiveSource {
  const uint8_t* image;  // or null for the stream
  void* stream;
  uint64_t size;
};

bool SourceRead(const ArchiveSource& source, uint64_t position, void* out, uint64_t length) {
  // Both kinds of source are bounded by source.size before any byte is read.
  if (!RangeWithin(position, length, source.size)) return false;
  if (source.image != nullptr) {
    std::memcpy(out, source.image + position, length);
    return true;
  }
  return ReadStreamAt(source.stream, position, out, length);
}

void SetKeyString(ArchiveState* state, const char* keyString) {
  // A null key string takes the default; longer strings are cut at ArchiveKeyStringMax, and
  // keyString needs room for that many bytes plus the terminator written after them.
  const char* key = keyString != nullptr ? keyString : DefaultArchiveKeyString;
  size_t length = 0;
  while (length < ArchiveKeyStringMax && key[length] != 0) ++length;
  std::memcpy(state->keyString, key, length);
  state->keyString[length] = 0;
  state->keyStringLength = static_cast<int>(length);
  // The header key is derived from the key string as cut, so cut strings that agree give the same
  // key.
  DeriveArchiveKey(state->keyString, length, state->headerKey);
}

void StorePath(ArchiveState* state, const char16_t* path) {
  // A null path keeps whatever the state holds; a long one is cut to leave room for the
  // terminator.
  if (path == nullptr) return;
  size_t length = 0;
  while (length + 1 < sizeof(state->path) / sizeof(state->path[0]) && path[length] != 0) ++length;
  std::memcpy(state->path, path, length * sizeof(char16_t));
  state->path[length] = 0;
}

// The compressed header block: Huffman over LZ over the table bytes. The
// block is allocated once the streams' sizes agree with the header's.
int DecodeHeaderBlock(ArchiveState* state, const uint8_t* stored, uint64_t storedSize) {
  // Runs each decoder twice, first to size its output and then into a buffer, and checks the
  // claimed sizes against the stream sizes before each allocation.
  const uint64_t blockSize = state->header.headerBlockSize;
  const int64_t lzSize = HuffmanDecode(stored, storedSize, nullptr, 0);
  if (lzSize < 0 || lzSize > static_cast<int64_t>(UINT32_MAX) ||
      !HuffmanCanYield(static_cast<uint64_t>(lzSize), storedSize) ||
      !LzCanYield(blockSize, static_cast<uint64_t>(lzSize))) {
    return -1;
  }
  auto* lz = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(lzSize), __FILE__, __LINE__));
  if (lz == nullptr) return -1;
  int result = 0;
  if (HuffmanDecode(stored, storedSize, lz, static_cast<size_t>(lzSize)) != lzSize ||
      LzDecode(lz, static_cast<size_t>(lzSize), nullptr, 0) != static_cast<int64_t>(blockSize)) {
    result = -1;
  } else {
    // Stored in the state before the last decode, so that on failure FailOpen frees it.
    state->headerBlock = static_cast<uint8_t*>(TrackedAlloc(blockSize, __FILE__, __LINE__));
    if (state->headerBlock == nullptr ||
        LzDecode(lz, static_cast<size_t>(lzSize), state->headerBlock, blockSize) < 0) {
      result = -1;
    }
  }
  TrackedFree(lz);
  return result;
}

int ReadHeaderBlock(ArchiveState* state, const ArchiveSource& source) {
  const ArchiveHeader& header = state->header;
  const uint64_t blockSize = header.headerBlockSize;
  const bool plain = (header.flags & ArchiveFlagPlainHeaderBlock) != 0;
  // The block and data area must start inside the source; a plain block must also fit whole.
  if (header.headerBlockOffset > source.size || header.dataAreaOffset > source.size ||
      (plain && !RangeWithin(header.headerBlockOffset, blockSize, source.size))) {
    return -1;
  }
  // A compressed block takes every byte from its offset to the end of the source, as the decoded
  // sizes decide how many are used.
  const uint64_t storedSize = plain ? blockSize : source.size - header.headerBlockOffset;
  auto* stored = static_cast<uint8_t*>(TrackedAlloc(storedSize, __FILE__, __LINE__));
  if (stored == nullptr) return -1;
  if (!SourceRead(source, header.headerBlockOffset, stored, storedSize)) {
    TrackedFree(stored);
    return -1;
  }
  // The key phase starts at 0 here, whatever the block's offset in the file.
  if (state->notScrambled == 0) ArchiveKeyXor(stored, storedSize, 0, state->headerKey);
  if (plain) {
    // The plain block is used as read; ownership passes to the state.
    state->headerBlock = stored;
  } else {
    const int result = DecodeHeaderBlock(state, stored, storedSize);
    TrackedFree(stored);
    if (result != 0) return -1;
  }
  state->headerBlockSize = blockSize;
  return 0;
}

// Reads and checks the header and the header block. Leaves what it allocated
// in the state for the caller to free.
int LoadArchiveTables(ArchiveState* state, const ArchiveSource& source, const char* keyString,
                      bool namesAs932) {
  // The key comes first, because reading the header block needs it.
  SetKeyString(state, keyString);
  ArchiveHeader& header = state->header;
  if (!SourceRead(source, 0, &header, sizeof(header))) return -1;
  if (header.signature != ArchiveSignature || header.version != ArchiveVersion) return -1;
  state->notScrambled = (header.flags & ArchiveFlagNotScrambled) != 0 ? 1 : 0;
  // Forcing the code to 0 makes it unknown, so names fall back to CharCodeShiftJis.
  if (namesAs932) header.charCode = 0;
  state->charCode = IsKnownNameCode(header.charCode) ? static_cast<CharEncoding>(header.charCode)
                                                     : CharCodeShiftJis;
  if (ReadHeaderBlock(state, source) != 0) return -1;

  const uint64_t blockSize = state->headerBlockSize;
  // Both table offsets must lie inside the block, and the directory table must hold at least the
  // root record.
  if (header.fileTableOffset > blockSize || header.dirTableOffset > blockSize ||
      blockSize - header.dirTableOffset < kDirRecordBytes) {
    return -1;
  }
  state->nameTable = state->headerBlock;
  state->fileTable = state->headerBlock + header.fileTableOffset;
  state->dirTable = state->headerBlock + header.dirTableOffset;
  // Only a root without a parent is accepted, and member data is bounded by the size of the source
  // the tables were read from.
  if (RootDir(state)->parentOffset != ArchiveNoParent || !TreeValid(state, source.size)) {
    return -1;
  }
  state->currentDir = RootDir(state);
  return 0;
}

// Frees what a failed open took and clears the state.
int FailOpen(ArchiveState* state, void* stream, uint8_t* ownedImage) {
  // Frees everything an open may have taken, then zeroes the state, path included.
  TrackedFree(state->headerBlock);
  if (stream != nullptr) PlainFileClose(stream);
  TrackedFree(ownedImage);
  ArchiveStateClear(state);
  return -1;
}

bool StateInUse(const ArchiveState* state) {
  // A state holding a stream or an image is open; every open function refuses it.
  return state->stream != nullptr || state->image != nullptr;
}

// Waits for a pending whole-file read and closes its stream; with unscramble,
// the image is then made plain.
void SettlePendingLoad(ArchiveState* state, bool unscramble) {
  if (state->loadPending == 0) return;
  WaitStreamIdle(state->loadStream);
  // The position after the read tells how many bytes arrived.
  const int64_t got = PlainFileTell(state->loadStream);
  PlainFileClose(state->loadStream);
  state->loadStream = nullptr;
  state->loadPending = 0;
  if (got < 0 || static_cast<uint64_t>(got) < state->imageSize) {
    // The file shrank while it was read: what is missing reads as zeros.
    const uint64_t kept = got < 0 ? 0 : static_cast<uint64_t>(got);
    std::memset(state->image + kept, 0, state->imageSize - kept);
  }
  // Close passes false, as an image it is about to free need not be made plain.
  if (unscramble && state->notScrambled == 0) ScrambleArchiveImage(state, nullptr);
}

// Polls until nothing is pending, yielding the processor between tries.
void FinishLoadWaiting(ArchiveState* state) {
  while (ArchiveFinishPendingLoad(state) == 0) ThreadSleepMs(0);
}

// ---- Paths in the archive's encoding ----

struct PathChar {
  uint32_t code;
  int bytes;  // 0 at the end of the path or at an undecodable character
};

PathChar ReadPathChar(const ArchiveState* state, const uint8_t* text) {
  PathChar result{};
  result.code = CodeReadChar(text, state->charCode, &result.bytes);
  // A zero code counts as the end, so every loop over a path stops at the terminator too.
  if (result.code == 0) result.bytes = 0;
  return result;
}

bool IsSeparator(uint32_t code) { return code == '\\' || code == '/'; }

bool HasSeparator(const ArchiveState* state, const uint8_t* path) {
  for (PathChar c = ReadPathChar(state, path); c.bytes != 0; c = ReadPathChar(state, path)) {
    if (IsSeparator(c.code)) return true;
    path += c.bytes;
  }
  return false;
}

// True when the path is exactly the ASCII text.
bool PathIs(const ArchiveState* state, const uint8_t* path, const char* text) {
  for (;; ++text) {
    const PathChar c = ReadPathChar(state, path);
    // True only when both end together: ".." against "." fails at the second dot.
    if (c.bytes == 0 || *text == 0) return c.bytes == 0 && *text == 0;
    if (c.code != static_cast<uint8_t>(*text)) return false;
    path += c.bytes;
  }
}

const ArchiveFileRecord* FindEntry(const ArchiveState* state, const ArchiveDirRecord* dir,
                                   const ArchiveSearchName* name, bool directory) {
  for (uint64_t index = 0; index < dir->entryCount; ++index) {
    const ArchiveFileRecord* entry = EntryOf(state, dir, index);
    // The directory flag must agree, so a file and a folder of the same name are told apart.
    if (IsDirectory(entry) == directory && SearchNameEquals(NameRecordOf(state, entry), name)) {
      return entry;
    }
  }
  return nullptr;
}

// Reached: every component was entered as a folder; StoppedAtLast: all but the last were, and
// lastName holds that last one; StoppedEarlier: the walk failed before.
enum class WalkResult { Reached, StoppedAtLast, StoppedEarlier };

// Walks a path of several components from the current directory; an empty
// component selects the root and a trailing separator ends the walk.
WalkResult WalkPath(ArchiveState* state, const uint8_t* path, ArchiveSearchName* lastName) {
  for (;;) {
    PathChar c = ReadPathChar(state, path);
    if (c.bytes == 0) return WalkResult::Reached;
    if (IsSeparator(c.code)) {
      state->currentDir = RootDir(state);
      path += c.bytes;
      continue;
    }
    size_t used = 0;
    MakeArchiveSearchName(state, lastName, path, &used);
    path += used;
    c = ReadPathChar(state, path);
    const bool last = c.bytes == 0;
    if (ArchiveEnterSubdir(state, lastName) != 0) {
      return last ? WalkResult::StoppedAtLast : WalkResult::StoppedEarlier;
    }
    if (last) return WalkResult::Reached;
    // An undecodable character ends the path.
    if (!IsSeparator(c.code)) return WalkResult::StoppedEarlier;
    path += c.bytes;
  }
}

// The bytes of a find pattern before its name part: up to and with the last
// separator, so that "\*" lists the root. outLength gets the whole length.
size_t SplitArchivePattern(const ArchiveState* state, const uint8_t* pattern, size_t* outLength) {
  // Example: "DIR\*.PNG" gives a split of 4 and a length of 9.
  size_t length = 0;
  size_t split = 0;
  for (PathChar c = ReadPathChar(state, pattern); c.bytes != 0;
       c = ReadPathChar(state, pattern + length)) {
    length += static_cast<size_t>(c.bytes);
    if (IsSeparator(c.code)) split = length;
  }
  *outLength = length;
  return split;
}

// ---- Keys ----

// DeriveArchiveKey over a source given in pieces: the bytes at even and at odd
// positions each feed a CRC.
class KeyDeriver {
 public:
  // Bytes alternate between the two CRCs by their position across all calls, so a source split
  // into pieces gives the same CRCs as the whole.
  void Add(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t index = 0; index < length; ++index, ++count_) {
      crc_[count_ & 1] = Crc32Update(crc_[count_ & 1], bytes + index, 1);
    }
  }

  void Finish(uint8_t key[ArchiveKeyBytes]) {
    // Sources shorter than 4 bytes are extended with the default key string.
    if (count_ < 4) Add(DefaultArchiveKeyString, std::strlen(DefaultArchiveKeyString));
    for (int index = 0; index < 4; ++index) {
      // The key is the four bytes of the first CRC, low byte first, then the low three bytes of
      // the second.
      key[index] = static_cast<uint8_t>(crc_[0] >> (8 * index));
    }
    for (int index = 0; index < 3; ++index) {
      key[4 + index] = static_cast<uint8_t>(crc_[1] >> (8 * index));
    }
  }

 private:
  uint32_t crc_[2] = {0, 0};
  uint64_t count_ = 0;
};

// Hands the key source of a file to `add` piece by piece.
template <typename Add>
void ForEachKeyPiece(const ArchiveState* state, const ArchiveFileRecord* file,
                     const ArchiveDirRecord* dir, Add&& add) {
  // The order is the key string, the member's search name, then the search name of each folder up
  // to, and not including, the root; a null dir adds only the member.
  add(state->keyString, static_cast<size_t>(state->keyStringLength));
  const uint8_t* record = NameRecordOf(state, file);
  add(SearchNameOf(record), SearchNameLength(record, state->charCode));
  while (dir != nullptr && dir != RootDir(state)) {
    record = NameRecordOf(state, FileAt(state, dir->fileRecordOffset));
    add(SearchNameOf(record), SearchNameLength(record, state->charCode));
    dir = DirAt(state, dir->parentOffset);
  }
}

// ---- Finds ----

void FillFindInfo(const ArchiveState* state, const ArchiveFileRecord* entry,
                  FileFindInfoWide* info) {
  std::memset(info, 0, sizeof(*info));
  // The name given back is the written name in the current wide encoding; the 64-bit times are
  // split into low and high words.
  CodeStrConvert(WrittenNameOf(NameRecordOf(state, entry)), -1, state->charCode, info->name,
                 sizeof(info->name), GetCurrentWideCode());
  info->isDirectory = IsDirectory(entry) ? 1 : 0;
  info->size = entry->dataSize;
  const auto toFileTime = [](uint64_t time) {
    return platform::FILETIME{static_cast<platform::DWORD>(time),
                              static_cast<platform::DWORD>(time >> 32)};
  };
  const platform::FILETIME creation = toFileTime(entry->creationTime);
  const platform::FILETIME lastWrite = toFileTime(entry->lastWriteTime);
  ConvertFileTimeToDate(&creation, &info->creationDate);
  ConvertFileTimeToDate(&lastWrite, &info->lastWriteDate);
}

void FillPseudoFindInfo(const char16_t* name, FileFindInfoWide* info) {
  std::memset(info, 0, sizeof(*info));
  // The memset above leaves the copy terminated.
  for (size_t index = 0; name[index] != 0; ++index) info->name[index] = name[index];
  info->isDirectory = 1;
}

// "." or ".." in the archive's encoding, terminated.
void PseudoName(const ArchiveState* state, int dots, uint8_t out[16]) {
  // Two dots of at most four bytes each stay within 16, and the rest stays zero as the terminator.
  std::memset(out, 0, 16);
  size_t used = 0;
  for (int index = 0; index < dots; ++index) {
    used += static_cast<size_t>(CodeWriteChar('.', state->charCode, out + used, 4));
  }
}

}  // namespace

// ---- Opening and closing ----

int ArchiveStateClear(ArchiveState* state) {
  std::memset(state, 0, sizeof(*state));
  return 0;
}

int ArchiveOpenFromFile(ArchiveState* state, const char16_t* path, const char* keyString) {
  if (state == nullptr || path == nullptr || StateInUse(state)) return -1;
  // Only the header is cleared here; the other fields are set once the open succeeds.
  std::memset(&state->header, 0, sizeof(state->header));
  void* stream = PlainFileOpen(path, 0, 1, 0);
  if (stream == nullptr) return -1;
  StorePath(state, path);
  const int64_t size = StreamSize(stream);
  if (size < 0) return FailOpen(state, stream, nullptr);
  // Tables are read straight from the stream, which stays open for reading members.
  const ArchiveSource source{nullptr, stream, static_cast<uint64_t>(size)};
  if (LoadArchiveTables(state, source, keyString, false) != 0) {
    return FailOpen(state, stream, nullptr);
  }
  // Set only after the tables pass, so a failed open leaves the state out of use.
  state->stream = stream;
  state->fileSize = static_cast<uint64_t>(size);
  state->inMemory = 0;
  state->callerImage = 0;
  state->imageCopied = 0;
  state->leftScrambled = 0;
  return 0;
}

int ArchiveOpenFileIntoMemory(ArchiveState* state, const char16_t* path, const char* keyString,
                              int asyncFlag) {
  if (state == nullptr || path == nullptr || StateInUse(state)) return -1;
  std::memset(&state->header, 0, sizeof(state->header));
  void* stream = PlainFileOpen(path, 0, 1, asyncFlag != 0 ? 1 : 0);
  if (stream == nullptr) return -1;
  StorePath(state, path);
  const int64_t size = StreamSize(stream);
  if (size < 0) return FailOpen(state, stream, nullptr);
  auto* image =
      static_cast<uint8_t*>(TrackedAlloc(static_cast<uint64_t>(size), __FILE__, __LINE__));
  if (image == nullptr) return FailOpen(state, stream, nullptr);
  const auto imageSize = static_cast<uint64_t>(size);
  // Read in the background, the image is only complete later: the tables are
  // read from the file meanwhile.
  ArchiveSource source{image, nullptr, imageSize};
  // With a background read the tables come from the file, since the image is filled only later.
  if (asyncFlag != 0) {
    source = ArchiveSource{nullptr, stream, imageSize};
  } else if (!ReadStreamAt(stream, 0, image, imageSize)) {
    return FailOpen(state, stream, image);
  }
  if (LoadArchiveTables(state, source, keyString, false) != 0) {
    return FailOpen(state, stream, image);
  }
  state->image = image;
  state->imageSize = imageSize;
  state->fileSize = imageSize;
  state->inMemory = 1;
  // Pending in both cases: the synchronous path settles at once below, closing the stream and
  // unscrambling the image.
  state->loadPending = 1;
  state->loadStream = stream;
  if (asyncFlag != 0) {
    // The table reads moved the stream, so the whole-file read starts again from offset 0.
    PlainFileSeek(stream, 0, StreamSeekSet);
    PlainFileRead(image, 1, imageSize, stream);
  } else {
    FinishLoadWaiting(state);
  }
  return 0;
}

int ArchiveOpenFromMemory(ArchiveState* state, void* image, uint64_t imageSize, int copyFlag,
                          int leaveScrambledFlag, const char* keyString, const char16_t* path) {
  if (state == nullptr || image == nullptr || StateInUse(state)) return -1;
  std::memset(&state->header, 0, sizeof(state->header));
  StorePath(state, path);
  const ArchiveSource source{static_cast<const uint8_t*>(image), nullptr, imageSize};
  // Names of a memory image always use the fallback encoding.
  if (LoadArchiveTables(state, source, keyString, true) != 0) {
    return FailOpen(state, nullptr, nullptr);
  }
  state->imageSize = imageSize;
  state->inMemory = 1;
  if (copyFlag != 0) {
    state->image = static_cast<uint8_t*>(TrackedAlloc(imageSize, __FILE__, __LINE__));
    if (state->image == nullptr) return FailOpen(state, nullptr, nullptr);
    std::memcpy(state->image, image, imageSize);
    state->imageCopied = 1;
    // Records which caller image this state copied.
    state->copiedFrom = image;
  } else {
    state->image = static_cast<uint8_t*>(image);
    state->callerImage = 1;
  }
  if (state->notScrambled == 0) {
    // Only a caller's own image may stay scrambled; otherwise the image is made plain now.
    if (copyFlag == 0 && leaveScrambledFlag != 0) {
      state->leftScrambled = 1;
    } else {
      ScrambleArchiveImage(state, nullptr);
      // Marks a caller's image changed in place, so ArchiveClose XORs it again to restore it.
      state->unscrambledInPlace = copyFlag == 0 ? 1 : 0;
    }
  }
  return 0;
}

int ArchiveClose(ArchiveState* state) {
  if (state == nullptr) return 0;
  // A background read is waited for and its stream closed before the image is freed.
  SettlePendingLoad(state, false);
  if (state->unscrambledInPlace != 0 && state->headerBlock != nullptr) {
    // The caller gets its image back as it gave it.
    ScrambleArchiveImage(state, nullptr);
  }
  TrackedFree(state->headerBlock);
  if (state->stream != nullptr) PlainFileClose(state->stream);
  // A caller's image is never freed here.
  if (state->image != nullptr && state->callerImage == 0) TrackedFree(state->image);
  ArchiveStateClear(state);
  return 0;
}

int ArchiveCloseAndClear(ArchiveState* state) { return ArchiveClose(state); }

int ArchiveFinishPendingLoad(ArchiveState* state) {
  // 1 when nothing is pending or the load has just been settled; 0 while the read is still
  // running.
  if (state == nullptr) return 1;
  // Threads that share the archive may finish it at once; one of them closes the stream.
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  // Checked again under the lock, since another thread may have settled it.
  if (state->loadPending == 0) return 1;
  if (PlainFileIdleCheck(state->loadStream) == 0) return 0;
  SettlePendingLoad(state, true);
  return 1;
}

// ---- Looking up ----

const uint8_t* ArchiveImagePointer(ArchiveState* state) {
  if (state == nullptr) return nullptr;
  FinishLoadWaiting(state);
  // Null for archives read from a stream, after waiting for any pending load.
  return state->inMemory != 0 ? state->image : nullptr;
}

int ArchiveFileLocation(ArchiveState* state, CharEncoding pathCode, const void* path,
                        uint64_t* outOffset, uint64_t* outSize) {
  if (state == nullptr || path == nullptr || state->headerBlock == nullptr) return -1;
  uint8_t converted[kPathBufferBytes];
  // A cut path would name another file.
  const int needed = CodeStrConvert(path, -1, pathCode, nullptr, 0, state->charCode);
  if (needed <= 0 || static_cast<size_t>(needed) > sizeof(converted) ||
      CodeStrConvert(path, -1, pathCode, converted, sizeof(converted), state->charCode) != needed) {
    return -1;
  }
  const ArchiveFileRecord* file = ArchiveLookupFile(state, converted, nullptr);
  if (file == nullptr) return -1;
  // The offset is absolute in the archive: the data area plus the member's offset.
  if (outOffset != nullptr) *outOffset = state->header.dataAreaOffset + file->dataOffset;
  if (outSize != nullptr) *outSize = file->dataSize;
  return 0;
}

const ArchiveFileRecord* ArchiveLookupFile(ArchiveState* state, const void* path,
                                           const ArchiveDirRecord** outDir) {
  if (state == nullptr || path == nullptr || state->headerBlock == nullptr) return nullptr;
  // Waits before taking the lock, because settling a load takes the lock itself.
  FinishLoadWaiting(state);
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  const auto* text = static_cast<const uint8_t*>(path);
  // The lookup walks folders through currentDir, and the caller's folder is put back before
  // returning.
  const ArchiveDirRecord* saved = state->currentDir;
  ArchiveSearchName name;
  const ArchiveFileRecord* file = nullptr;
  if (!HasSeparator(state, text)) {
    MakeArchiveSearchName(state, &name, text, nullptr);
    file = FindEntry(state, state->currentDir, &name, false);
  } else if (WalkPath(state, text, &name) == WalkResult::StoppedAtLast) {
    file = FindEntry(state, state->currentDir, &name, false);
  }
  // The folder holding the file, which ArchiveFileKey needs to derive its key.
  if (file != nullptr && outDir != nullptr) *outDir = state->currentDir;
  state->currentDir = saved;
  return file;
}

int ArchiveEnterSubdir(ArchiveState* state, const ArchiveSearchName* name) {
  if (state == nullptr || name == nullptr || state->headerBlock == nullptr) return -1;
  const ArchiveFileRecord* entry = FindEntry(state, state->currentDir, name, true);
  if (entry == nullptr) return -1;
  // A folder entry's data offset is its record in the directory table.
  state->currentDir = DirAt(state, entry->dataOffset);
  return 0;
}

int ArchiveChangeDir(ArchiveState* state, const void* path, ArchiveSearchName* outName) {
  if (state == nullptr || path == nullptr || state->headerBlock == nullptr) return -1;
  const auto* text = static_cast<const uint8_t*>(path);
  if (PathIs(state, text, ".")) return 0;
  // Exactly ".", a lone separator or ".." are handled here; longer paths go through WalkPath.
  if (PathIs(state, text, "\\") || PathIs(state, text, "/")) {
    state->currentDir = RootDir(state);
    return 0;
  }
  if (PathIs(state, text, "..")) {
    // The root has no parent, so ".." there fails and the folder stays the root.
    if (state->currentDir == RootDir(state)) return -1;
    state->currentDir = DirAt(state, state->currentDir->parentOffset);
    return 0;
  }
  ArchiveSearchName name;
  ArchiveSearchName* last = outName != nullptr ? outName : &name;
  if (!HasSeparator(state, text)) {
    MakeArchiveSearchName(state, last, text, nullptr);
    return ArchiveEnterSubdir(state, last);
  }
  // A failed walk leaves currentDir where it stopped.
  return WalkPath(state, text, last) == WalkResult::Reached ? 0 : -1;
}

int MakeArchiveSearchName(const ArchiveState* state, ArchiveSearchName* out, const void* path,
                          size_t* outUsed) {
  const auto* text = static_cast<const uint8_t*>(path);
  size_t used = 0;
  size_t bytes = 0;
  uint32_t check = 0;
  // Reads up to a separator, the end or an undecodable character; outUsed gets the bytes consumed.
  for (PathChar c = ReadPathChar(state, text); c.bytes != 0 && !IsSeparator(c.code);
       c = ReadPathChar(state, text + used)) {
    const auto length = static_cast<size_t>(c.bytes);
    // Characters past the record's room are left out.
    if (bytes + length <= kSearchNameBytes) {
      uint8_t* to = out->name + bytes;
      if (c.code >= 'a' && c.code <= 'z') {
        // Only ASCII lowercase is uppercased, written back in the same number of bytes.
        CodeWriteChar(c.code - ('a' - 'A'), state->charCode, to, length);
      } else {
        std::memcpy(to, text + used, length);
      }
      // The check sums the stored bytes and keeps the low 16 bits.
      for (size_t index = 0; index < length; ++index) check += to[index];
      bytes += length;
    }
    used += length;
  }
  // Always 1 to 4 zero bytes: 5 name bytes get 3 for 2 units, and 8 get 4 for 3 units, so every
  // name ends in a zero.
  const size_t padding = 4 - bytes % 4;
  std::memset(out->name + bytes, 0, padding);
  out->units = static_cast<uint16_t>((bytes + 4) / 4);
  out->check = static_cast<uint16_t>(check);
  if (outUsed != nullptr) *outUsed = used;
  return 0;
}

// 1 on a match, 0 otherwise; an undecodable character counts as the end of its string.
int MatchWildcard(CharEncoding encoding, const void* name, const void* pattern) {
  const auto* n = static_cast<const uint8_t*>(name);
  const auto* p = static_cast<const uint8_t*>(pattern);
  int nBytes = 0;
  int pBytes = 0;
  uint32_t nc = CodeReadChar(n, encoding, &nBytes);
  uint32_t pc = CodeReadChar(p, encoding, &pBytes);
  const auto nextName = [&] {
    n += nBytes;
    nc = CodeReadChar(n, encoding, &nBytes);
  };
  const auto nextPattern = [&] {
    p += pBytes;
    pc = CodeReadChar(p, encoding, &pBytes);
  };
  for (;;) {
    if (pc == '*') {
      while (pc == '*' && pBytes != 0) nextPattern();
      // A trailing star matches whatever remains of the name.
      if (pc == 0 || pBytes == 0) return 1;
      // No backtracking: the first name character equal to the one after the
      // run is taken as its match. A '?' there takes the next character: no
      // name holds a '?' to be found.
      while (nc != 0 && nBytes != 0 && pc != '?' && nc != pc) nextName();
      if (nc == 0 || nBytes == 0) return 0;
    } else if (nc == 0 || nBytes == 0 || pc == 0 || pBytes == 0) {
      // Matches only when the name and the pattern end together.
      return (nc == 0 || nBytes == 0) && (pc == 0 || pBytes == 0) ? 1 : 0;
    } else if (pc != '?' && pc != nc) {
      return 0;
    }
    // Consumes the matched name character together with its pattern character.
    nextName();
    nextPattern();
  }
}

ArchiveFindRecord* ArchiveFindFirst(ArchiveState* state, const void* pattern,
                                    FileFindInfoWide* info) {
  if (state == nullptr || pattern == nullptr || state->headerBlock == nullptr) return nullptr;
  FinishLoadWaiting(state);
  // Loading workers open members under this lock, and the walk below moves the
  // current folder they look members up from.
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  const auto* text = static_cast<const uint8_t*>(pattern);
  size_t length = 0;
  const size_t split = SplitArchivePattern(state, text, &length);
  const size_t unit = UnitBytes(state->charCode);
  ArchiveFindRecord found{};
  // The name part plus a terminating unit must fit in the record, and the folder part plus one in
  // its buffer.
  if (length - split + unit > sizeof(found.pattern) || split + unit > kPathBufferBytes) {
    return nullptr;
  }
  uint8_t dirPart[kPathBufferBytes] = {};
  std::memcpy(dirPart, text, split);
  std::memcpy(found.pattern, text + split, length - split);
  // Uppercased to meet the uppercased search names stored in the archive.
  CodeStrUpr(state->charCode, dirPart);
  CodeStrUpr(state->charCode, found.pattern);

  const ArchiveDirRecord* saved = state->currentDir;
  found.dir = saved;
  // The folder part is entered only to find the target; currentDir is restored before the result
  // is checked.
  if (split != 0) {
    const int result = ArchiveChangeDir(state, dirPart, nullptr);
    found.dir = state->currentDir;
    state->currentDir = saved;
    if (result != 0) return nullptr;
  }
  found.archive = state;
  auto* record =
      static_cast<ArchiveFindRecord*>(TrackedAlloc(sizeof(ArchiveFindRecord), __FILE__, __LINE__));
  if (record == nullptr) return nullptr;
  *record = found;
  // The first match is fetched at once; with none, the record is freed and null returned.
  if (ArchiveFindNext(record, info) != 0) {
    TrackedFree(record);
    return nullptr;
  }
  return record;
}

int ArchiveFindNext(ArchiveFindRecord* find, FileFindInfoWide* info) {
  if (find == nullptr) return -1;
  ArchiveState* state = find->archive;
  CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
  const ArchiveDirRecord* dir = find->dir;
  const uint64_t entries = dir->entryCount;
  // Past the real entries come "." in every folder and ".." in every folder but the root.
  const uint64_t total = entries + (dir == RootDir(state) ? 1 : 2);
  while (find->nextIndex < total) {
    // nextIndex keeps the position between calls, so each entry is given at most once.
    const uint64_t index = find->nextIndex++;
    if (index < entries) {
      const ArchiveFileRecord* entry = EntryOf(state, dir, index);
      // Patterns are matched against search names, while info reports the written name.
      if (MatchWildcard(state->charCode, SearchNameOf(NameRecordOf(state, entry)), find->pattern) ==
          0) {
        continue;
      }
      if (info != nullptr) FillFindInfo(state, entry, info);
      return 0;
    }
    const int dots = index == entries ? 1 : 2;
    uint8_t pseudo[16];
    PseudoName(state, dots, pseudo);
    if (MatchWildcard(state->charCode, pseudo, find->pattern) == 0) continue;
    if (info != nullptr) FillPseudoFindInfo(dots == 1 ? u"." : u"..", info);
    return 0;
  }
  return -1;
}

int ArchiveFindClose(ArchiveFindRecord* find) { return TrackedFree(find); }

// ---- Keys and stored bytes ----

void DeriveArchiveKey(const void* source, size_t length, uint8_t key[ArchiveKeyBytes]) {
  // A length of 0 with a source means the source is measured as a terminated string.
  if (length == 0 && source != nullptr) length = std::strlen(static_cast<const char*>(source));
  KeyDeriver deriver;
  if (source != nullptr) deriver.Add(source, length);
  deriver.Finish(key);
}

void ArchiveKeyXor(void* buffer, uint64_t length, uint64_t position,
                   const uint8_t key[ArchiveKeyBytes]) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  // Seven bytes of key repeated, so whole words can be XORed at a time.
  uint8_t pattern[ArchiveKeyBytes * 8 + 8];
  for (size_t index = 0; index < sizeof(pattern); ++index) {
    pattern[index] = key[index % ArchiveKeyBytes];
  }
  // The phase comes from the absolute position, so XORing pieces at their offsets matches XORing
  // the whole: position 10 starts at key byte 3.
  size_t phase = static_cast<size_t>(position % ArchiveKeyBytes);
  uint64_t done = 0;
  while (done + 8 <= length) {
    uint64_t word;
    uint64_t mask;
    std::memcpy(&word, bytes + done, 8);
    std::memcpy(&mask, pattern + phase, 8);
    word ^= mask;
    std::memcpy(bytes + done, &word, 8);
    done += 8;
    // Eight bytes on, the phase moves by 8 mod 7, that is one byte.
    phase = (phase + 8) % ArchiveKeyBytes;
  }
  for (; done < length; ++done, phase = (phase + 1) % ArchiveKeyBytes) bytes[done] ^= key[phase];
}

uint64_t ReadAndUnscramble(void* buffer, uint64_t length, void* plainStream, const uint8_t* key,
                           uint64_t position) {
  if (buffer == nullptr || plainStream == nullptr || length == 0) return 0;
  // ~0 means the stream's current position, read before the read moves it.
  if (position == ~0ull) position = static_cast<uint64_t>(PlainFileTell(plainStream));
  const size_t got = PlainFileRead(buffer, 1, length, plainStream);
  WaitStreamIdle(plainStream);
  // Only the bytes actually read are XORed, and their count is returned.
  if (key != nullptr) ArchiveKeyXor(buffer, got, position, key);
  return got;
}

size_t BuildArchiveKeySource(const ArchiveState* state, const ArchiveFileRecord* file,
                             const ArchiveDirRecord* dir, uint8_t* out, size_t outSize) {
  size_t total = 0;
  ForEachKeyPiece(state, file, dir, [&](const void*, size_t length) { total += length; });
  // The first pass measures; bytes are written only when they fit, and the needed size is returned
  // either way.
  if (out == nullptr || total > outSize) return total;
  size_t written = 0;
  ForEachKeyPiece(state, file, dir, [&](const void* data, size_t length) {
    std::memcpy(out + written, data, length);
    written += length;
  });
  return total;
}

int ArchiveFileKey(const ArchiveState* state, const ArchiveFileRecord* file,
                   const ArchiveDirRecord* dir, uint8_t key[ArchiveKeyBytes]) {
  // Fed piece by piece, so deep folders need no buffer.
  KeyDeriver deriver;
  // Gives the key DeriveArchiveKey would give over BuildArchiveKeySource's bytes, whenever those
  // bytes are not empty.
  ForEachKeyPiece(state, file, dir,
                  [&](const void* data, size_t length) { deriver.Add(data, length); });
  deriver.Finish(key);
  return 0;
}

uint64_t ArchiveStoredSize(const ArchiveState* state, const ArchiveFileRecord* file) {
  return StoredSizeOrMax(state->header, file);
}

int ArchiveDecodePossible(const ArchiveState* state, const ArchiveFileRecord* file) {
  const uint64_t size = file->dataSize;
  if (size == 0) return 1;
  const bool lz = file->lzSize != ArchiveNotCoded;
  // Refuses an LZ stream too small for the member's size.
  if (lz && !LzCanYield(size, file->lzSize)) return 0;
  if (file->huffmanSize == ArchiveNotCoded) return 1;
  const uint64_t coded = lz ? file->lzSize : size;
  const uint64_t spanBytes = static_cast<uint64_t>(state->header.huffmanSpan) * 1024;
  const bool partial = state->header.huffmanSpan != ArchiveHuffmanWhole && coded > 2 * spanBytes;
  // With partial coding only the two spans came from Huffman, so those are what its stream must be
  // able to yield.
  return HuffmanCanYield(partial ? 2 * spanBytes : coded, file->huffmanSize) ? 1 : 0;
}

int ArchiveDecodeFile(const ArchiveState* state, const ArchiveFileRecord* file, const void* stored,
                      uint64_t storedSize, void* output, uint64_t outputSize) {
  const uint64_t size = file->dataSize;
  // The output must be exactly the member's size and the stored bytes at least its stored size.
  if (outputSize != size || storedSize < ArchiveStoredSize(state, file)) return -1;
  if (size == 0) return 0;
  if (ArchiveDecodePossible(state, file) == 0) return -1;
  const auto* in = static_cast<const uint8_t*>(stored);
  const bool lz = file->lzSize != ArchiveNotCoded;
  if (file->huffmanSize == ArchiveNotCoded) {
    if (!lz) {
      std::memcpy(output, in, size);
      return 0;
    }
    return LzDecode(in, file->lzSize, output, size) >= 0 ? 0 : -1;
  }
  const uint64_t coded = lz ? file->lzSize : size;
  const uint64_t huffmanSize = file->huffmanSize;
  const uint64_t spanBytes = static_cast<uint64_t>(state->header.huffmanSpan) * 1024;
  const bool partial = state->header.huffmanSpan != ArchiveHuffmanWhole && coded > 2 * spanBytes;
  if (lz) {
    // The LZ stream goes from the Huffman decoder to the LZ decoder a piece
    // at a time, never whole in memory.
    const int64_t decoded =
        partial ? HuffmanLzDecode(in, huffmanSize, 2 * spanBytes, spanBytes, in + huffmanSize,
                                  coded - 2 * spanBytes, output, size)
                : HuffmanLzDecode(in, huffmanSize, coded, coded, nullptr, 0, output, size);
    return decoded >= 0 ? 0 : -1;
  }
  auto* buffer = static_cast<uint8_t*>(output);
  if (buffer == nullptr) return -1;
  bool ok = false;
  if (partial) {
    // The first and the last span were coded together; the middle is stored as is.
    ok = HuffmanDecode(in, huffmanSize, buffer, 2 * spanBytes) >= 0;
    if (ok) {
      // The last span was decoded right after the first; it is moved to the end, then the middle
      // fills the gap. Example: span 1024 with 5000 coded bytes moves bytes 1024 to 2047 up to
      // 3976 and copies 2976 middle bytes to 1024. The two ranges can overlap, hence memmove.
      std::memmove(buffer + coded - spanBytes, buffer + spanBytes, spanBytes);
      std::memcpy(buffer + spanBytes, in + huffmanSize, coded - 2 * spanBytes);
    }
  } else {
    ok = HuffmanDecode(in, huffmanSize, buffer, coded) >= 0;
  }
  return ok ? 0 : -1;
}

int ScrambleArchiveImage(ArchiveState* state, const ArchiveDirRecord* dir) {
  if (state == nullptr || state->inMemory == 0 || state->notScrambled != 0 ||
      state->headerBlock == nullptr) {
    return -1;
  }
  // XORs each non-empty member's stored bytes in the image with its own key, its phase taken from
  // the member's data size; the XOR undoes itself, so the same call scrambles or unscrambles. A
  // dir limits the work to that subtree.
  WalkTree(state, dir != nullptr ? dir : RootDir(state),
           [&](const ArchiveFileRecord* entry, const ArchiveDirRecord* holder) {
             if (IsDirectory(entry) || entry->dataSize == 0) return true;
             uint8_t key[ArchiveKeyBytes];
             ArchiveFileKey(state, entry, holder, key);
             ArchiveKeyXor(state->image + state->header.dataAreaOffset + entry->dataOffset,
                           ArchiveStoredSize(state, entry), entry->dataSize, key);
             return true;
           });
  return 0;
}
