// The archive format and its reader. An archive stands for one folder of the
// game: a 64-byte header, a data area with every file's stored bytes, and a
// header block with the name, file and directory tables. Stored bytes may be
// LZ- and Huffman-coded and are scrambled with 7-byte keys derived from a key
// string; keys are built at run time and never stored.
//
// The reader opens an archive from a file, from a file read whole into
// memory, or from a memory image; looks names up, walks and lists
// directories, and locates a file's data. The archive table shares open
// archives between the users of the archive-aware file layer, with use counts
// and preloading.
//
// Archives come from disk: an open validates every table, name and data range
// it will later follow, so the calls below may trust an open state.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "CharCode.h"
#include "FileAccess.h"
#include "Windows/Thread.h"

static_assert(std::endian::native == std::endian::little, "archive records are read in place");

constexpr uint16_t ArchiveSignature = 0x5844;
constexpr uint16_t ArchiveVersion = 8;
constexpr uint32_t ArchiveFlagNotScrambled = 0x1;
constexpr uint32_t ArchiveFlagPlainHeaderBlock = 0x2;
// The Huffman span meaning the whole of each file is Huffman-coded.
constexpr uint8_t ArchiveHuffmanWhole = 255;
constexpr uint64_t ArchiveAttributeDirectory = 0x10;
// An LZ or Huffman size of all ones: the file is not so coded.
constexpr uint64_t ArchiveNotCoded = ~0ull;
// The parent of the root.
constexpr uint64_t ArchiveNoParent = ~0ull;
constexpr int ArchiveKeyBytes = 7;
constexpr int ArchiveKeyStringMax = 63;
constexpr int ArchiveTableSlots = 4096;

// The records as stored (little-endian, unaligned in the header block).
#pragma pack(push, 1)
struct ArchiveHeader {
  uint16_t signature;
  uint16_t version;
  uint32_t headerBlockSize;  // decoded
  uint64_t dataAreaOffset;
  uint64_t headerBlockOffset;
  uint64_t fileTableOffset;  // inside the decoded header block
  uint64_t dirTableOffset;
  uint32_t charCode;
  uint32_t flags;
  uint8_t huffmanSpan;  // in KB
  uint8_t reserved[15];
};

struct ArchiveFileRecord {
  uint64_t nameOffset;  // from the header block's start
  uint64_t attributes;
  uint64_t creationTime;  // file times, 100 ns units since 1601 (UTC)
  uint64_t lastAccessTime;
  uint64_t lastWriteTime;
  uint64_t
      dataOffset;  // in the data area; for a directory, its record's offset in the directory table
  uint64_t dataSize;
  uint64_t lzSize;
  uint64_t huffmanSize;
};

struct ArchiveDirRecord {
  uint64_t fileRecordOffset;  // its own file record, in the file table
  uint64_t parentOffset;      // in the directory table
  uint64_t entryCount;
  uint64_t firstEntryOffset;  // in the file table; the entries are consecutive
};
#pragma pack(pop)

static_assert(sizeof(ArchiveHeader) == 64);
static_assert(sizeof(ArchiveFileRecord) == 72);
static_assert(sizeof(ArchiveDirRecord) == 32);

// One path component as the tables hold it: the name with ASCII a-z
// upper-cased, padded with 1 to 4 zero bytes to a multiple of 4; `units` is
// that padded length over 4 and `check` the sum of the name's bytes.
struct ArchiveSearchName {
  uint16_t units;
  uint16_t check;
  uint8_t name[1028];
};

// One open archive. ArchiveStateClear zero-fills it; every open needs a
// cleared state.
struct ArchiveState {
  ArchiveHeader header;
  CharEncoding charCode;  // of the names
  void* stream;           // the plain stream of the archive file, when read from it
  uint64_t fileSize;      // of that file
  uint8_t* image;         // when in memory
  uint64_t imageSize;
  uint8_t* headerBlock;  // decoded
  uint64_t headerBlockSize;
  const uint8_t* nameTable;
  const uint8_t* fileTable;
  const uint8_t* dirTable;
  const ArchiveDirRecord* currentDir;
  char16_t path[1024];
  int notScrambled;
  uint8_t headerKey[ArchiveKeyBytes];
  char keyString[ArchiveKeyStringMax + 1];
  int keyStringLength;
  int inMemory;
  int callerImage;         // the image is the caller's
  int imageCopied;         // the caller's image was copied into an owned one
  int leftScrambled;       // the image stays scrambled; readers unscramble copies
  int unscrambledInPlace;  // the caller's image was unscrambled and is scrambled again at close
  void* copiedFrom;        // the caller's image when copied
  int loadPending;         // a whole-file read into the image has not been finished
  void* loadStream;
};

// A listing in progress: entries of one directory in table order, then "."
// and, below the root, "..". Free it with ArchiveFindClose.
struct ArchiveFindRecord {
  ArchiveState* archive;
  const ArchiveDirRecord* dir;
  uint8_t pattern[1028];  // upper-cased, in the archive's encoding
  uint64_t nextIndex;
};

// ---- Opening and closing (0, or -1) ----

// A null key string takes the default one; at most 63 bytes are used.
int ArchiveOpenFromFile(ArchiveState* state, const char16_t* path, const char* keyString);
// Reads the whole file into an owned image. With the asynchronous flag the
// image is read in the background and finished on first use.
int ArchiveOpenFileIntoMemory(ArchiveState* state, const char16_t* path, const char* keyString,
                              int asyncFlag);
// Names are read as code page 932. With the copy flag an owned copy is made
// and unscrambled; otherwise the caller's image is unscrambled in place unless
// left scrambled, and scrambled again at close. The path may be null.
int ArchiveOpenFromMemory(ArchiveState* state, void* image, uint64_t imageSize, int copyFlag,
                          int leaveScrambledFlag, const char* keyString, const char16_t* path);
// Releases what the open took and zero-fills the state. 0.
int ArchiveClose(ArchiveState* state);
int ArchiveCloseAndClear(ArchiveState* state);
int ArchiveStateClear(ArchiveState* state);
// 1 when a pending whole-file read is finished (or none is pending), 0 while
// the file is still being read.
int ArchiveFinishPendingLoad(ArchiveState* state);

// ---- Looking up ----

// The image of an archive in memory, else null.
const uint8_t* ArchiveImagePointer(ArchiveState* state);
// Where a file's data lies, from the start of the image or file; the path in
// any encoding. 0, -1 when absent.
int ArchiveFileLocation(ArchiveState* state, CharEncoding pathCode, const void* path,
                        uint64_t* outOffset, uint64_t* outSize);
// Paths are in the archive's encoding, '\' or '/' separated, relative to the
// current directory. Null when absent or a directory; outDir (may be null)
// gets the directory that holds the file.
const ArchiveFileRecord* ArchiveLookupFile(ArchiveState* state, const void* path,
                                           const ArchiveDirRecord** outDir);
// "." stays, "\" or "/" goes to the root, ".." to the parent; otherwise
// component by component, an empty component selecting the root. On -1 the
// directory reached so far stays current. outName (may be null) gets the
// search name of the last component tried.
int ArchiveChangeDir(ArchiveState* state, const void* path, ArchiveSearchName* outName);
int ArchiveEnterSubdir(ArchiveState* state, const ArchiveSearchName* name);
// Null when the directory cannot be reached or nothing matches.
ArchiveFindRecord* ArchiveFindFirst(ArchiveState* state, const void* pattern,
                                    FileFindInfoWide* info);
int ArchiveFindNext(ArchiveFindRecord* find, FileFindInfoWide* info);
int ArchiveFindClose(ArchiveFindRecord* find);

// The search name of the path's first component; outUsed (may be null) gets
// the bytes it took, the separator not included. 0.
int MakeArchiveSearchName(const ArchiveState* state, ArchiveSearchName* out, const void* path,
                          size_t* outUsed);
// A name against a pattern of '?' (any one character) and runs of '*', in one
// encoding, without backtracking. 1 on a match.
int MatchWildcard(CharEncoding encoding, const void* name, const void* pattern);

// ---- Keys and stored bytes ----

// A source shorter than 4 bytes gets the default key string appended. Length
// 0 reads up to the terminator.
void DeriveArchiveKey(const void* source, size_t length, uint8_t key[ArchiveKeyBytes]);
// XOR with the key, the byte at position p taking key byte p mod 7.
void ArchiveKeyXor(void* buffer, uint64_t length, uint64_t position,
                   const uint8_t key[ArchiveKeyBytes]);
// Reads length bytes from a plain stream and, with a key, unscrambles them
// from the position (all ones: the stream's position before the read).
// Returns the bytes read.
uint64_t ReadAndUnscramble(void* buffer, uint64_t length, void* plainStream, const uint8_t* key,
                           uint64_t position);
// A file's key source: the key string, the file's search name, then the
// search names of the directories that hold it up to the root, innermost
// first, without padding. Returns its length; writes it only when it fits.
size_t BuildArchiveKeySource(const ArchiveState* state, const ArchiveFileRecord* file,
                             const ArchiveDirRecord* dir, uint8_t* out, size_t outSize);
// The file's key. 0, -1 when no memory is left for a long source.
int ArchiveFileKey(const ArchiveState* state, const ArchiveFileRecord* file,
                   const ArchiveDirRecord* dir, uint8_t key[ArchiveKeyBytes]);
// The bytes a file stores (0 for an empty file).
uint64_t ArchiveStoredSize(const ArchiveState* state, const ArchiveFileRecord* file);
// 1 when the file's stored streams can decode to its data size, else 0: a
// damaged record is refused before its data size is allocated.
int ArchiveDecodePossible(const ArchiveState* state, const ArchiveFileRecord* file);
// A file's data from its unscrambled stored bytes, by its stored form, into
// exactly dataSize bytes. 0, -1 when the bytes do not decode to it or no
// memory is left.
int ArchiveDecodeFile(const ArchiveState* state, const ArchiveFileRecord* file, const void* stored,
                      uint64_t storedSize, void* output, uint64_t outputSize);
// XORs every file of an in-memory image below the directory (null: the root)
// with its key: scrambles and unscrambles alike. -1 when not in memory or not
// scrambled.
int ScrambleArchiveImage(ArchiveState* state, const ArchiveDirRecord* dir);

// ---- The archive table ----

struct ArchiveTableEntry {
  int useCount;
  ArchiveState state;
  char16_t path[1536];  // as opened
};

// 0, -1 when already in that state.
int InitArchiveModule();
int EndArchiveModule();
// The lock under which the table and the archives' current directories are
// used. Recursive; it exists from first use to the end of the process.
CsRecord* GetArchiveLock();
// The slot's entry, null when the slot is empty or out of range.
ArchiveTableEntry* GetArchiveTableEntry(int index);
// Lowers a slot's use count, not below 0. 0, -1 for an empty slot.
int ReleaseArchiveUse(int index);
// The slot of an archive opened under that path (exact, or with ASCII letters
// folded), its use count raised; otherwise the archive is opened into a free
// slot with use count 1: from the image when given, whole into memory with the
// whole-file flag, else from the file. -1 on failure.
int FindOrOpenArchive(const char16_t* path, void* image, uint64_t imageSize, int copyFlag,
                      int leaveScrambledFlag, int indexHint, int wholeFileFlag, int asyncFlag);
int FindOpenArchive(const char16_t* path);
// Closes every archive whose use count is 0 or less (all of them with the
// flag). Returns the used slots visited.
int CloseUnreferencedArchives(int allFlag);
// Path in the current char code. Keeps the archive open in memory until
// released. 0, -1.
int PreloadArchive(const char* path, int asyncFlag);
int ReleasePreloadedArchive(const char* path);
