// An archive of the library's format held either as an open file (the probe
// reads its head this way) or as a memory image whose files are unscrambled
// in place and scrambled again when it closes. Keys and directory walks are
// the library's archive code; this object only holds what it opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Archive.h"
#include "CharCode.h"
#include "CodeString.h"

// Bytes per character unit of an encoding: 1, 2 or 4; -1 for one not known.
inline int CharUnitBytes(CharEncoding encoding) { return CodeUnitSize(encoding); }
// Copies a terminated text in 1-byte units.
inline void CopyTextAscii(void* destination, const void* source) {
  CodeStrCpy(CharCodeAscii, destination, source);
}
// Copies whole units while one unit of room is left for the terminator, and
// terminates; a size below one unit writes nothing.
inline void CopyTextBounded(CharEncoding encoding, void* destination, size_t size,
                            const void* source) {
  CodeStrCpyS(encoding, destination, size, source);
}
// Appends after the destination's text within the same size.
inline void AppendTextBounded(CharEncoding encoding, void* destination, size_t size,
                              const void* source) {
  CodeStrCatS(encoding, destination, size, source);
}

class RzArchiveReader {
 public:
  // Longest path BuildFilePath writes, its terminator included.
  static constexpr size_t kFilePathBytes = 2040;

  RzArchiveReader();
  ~RzArchiveReader();
  RzArchiveReader(const RzArchiveReader&) = delete;
  RzArchiveReader& operator=(const RzArchiveReader&) = delete;

  // The 7-byte key of a key text (length 0: up to its terminator); a text
  // shorter than 4 characters gets the format's default key text appended.
  static void MakeKey(const char* keyText, size_t length, uint8_t key[ArchiveKeyBytes]);
  // XORs each byte with the key byte at (position + i) mod 7.
  static void XorWithKey(void* data, const uint8_t key[ArchiveKeyBytes], uint64_t length,
                         uint64_t position);

  // The archive as an open file (UTF-8 path); false for a folder or a file
  // that cannot be opened.
  bool OpenFile(const std::string& path);
  // Up to count bytes from the start of the open file; the bytes read.
  size_t ReadHead(void* out, size_t count);

  // The caller's image, keyed with the key text (null: the default one); it
  // must outlive the reader, and it is unscrambled until Close. 0, -1.
  int OpenMemoryImage(void* image, uint64_t size, const char* keyText);
  // The open image's state, or null.
  ArchiveState* Image() { return image_.get(); }
  // The names of the file's chain (the file first, then the folders that hold
  // it up to the root), in the archive's encoding, terminated and cut to the
  // size (at most kFilePathBytes): what follows the key text in the file's
  // key. The length written; 0 without an image.
  size_t BuildFilePath(const ArchiveFileRecord* file, const ArchiveDirRecord* dir, void* out,
                       size_t size) const;
  // XORs the stored data of every file below the folder (null: the root) with
  // its key. -1 when no keyed image is open.
  int RekeyDirectory(const ArchiveDirRecord* dir);

  // Closes the file, or scrambles the image again and lets it go.
  void Close();
  // Closes and forgets.
  void Reset();

 private:
  FILE* file_ = nullptr;
  std::unique_ptr<ArchiveState> image_;
};
