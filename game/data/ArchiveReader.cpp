/*
 * Wraps one archive, either a file handle opened for reading or an in-memory ArchiveState, and
 * leaves keys, scrambling and directory walks to the archive functions it calls. Every open starts
 * with Reset, so at most one of the two is held at a time. Close undoes the open (for an image
 * through ArchiveClose), and Reset also drops the state so Image returns null.
 */
#include "game/data/ArchiveReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Crt.h"
#include "platform/Files.h"

RzArchiveReader::RzArchiveReader() = default;

RzArchiveReader::~RzArchiveReader() { Reset(); }

void RzArchiveReader::MakeKey(const char* keyText, size_t length, uint8_t key[ArchiveKeyBytes]) {
  DeriveArchiveKey(keyText, length, key);
}

void RzArchiveReader::XorWithKey(void* data, const uint8_t key[ArchiveKeyBytes], uint64_t length,
                                 uint64_t position) {
  ArchiveKeyXor(data, length, position, key);
}

bool RzArchiveReader::OpenFile(const std::string& path) {
  Reset();
  // A folder opens like a file on Linux; it is none.
  platform::DWORD attributes = platform::GetFileAttributesA(path.c_str());
  if (attributes != platform::INVALID_FILE_ATTRIBUTES &&
      (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  file_ = platform::fopen(path.c_str(), "rb");
  return file_ != nullptr;
}

size_t RzArchiveReader::ReadHead(void* out, size_t count) {
  if (file_ == nullptr) return 0;
  // Rewinds first, so every call reads from offset 0 whatever earlier calls read.
  std::rewind(file_);
  return std::fread(out, 1, count, file_);
}

int RzArchiveReader::OpenMemoryImage(void* image, uint64_t size, const char* keyText) {
  Reset();
  image_ = std::make_unique<ArchiveState>();
  ArchiveStateClear(image_.get());
  // On failure the state is dropped, so Image() stays null and BuildFilePath and RekeyDirectory
  // then return 0 and -1.
  if (ArchiveOpenFromMemory(image_.get(), image, size, 0, 0, keyText, nullptr) != 0) {
    image_.reset();
    return -1;
  }
  return 0;
}

size_t RzArchiveReader::BuildFilePath(const ArchiveFileRecord* file, const ArchiveDirRecord* dir,
                                      void* out, size_t size) const {
  size = std::min(size, kFilePathBytes);
  if (image_ == nullptr || out == nullptr || size == 0) return 0;
  // The key source is the key text followed by the path; the path is its tail.
  size_t total = BuildArchiveKeySource(image_.get(), file, dir, nullptr, 0);
  std::vector<uint8_t> source(total + 4, 0);
  BuildArchiveKeySource(image_.get(), file, dir, source.data(), total);
  const size_t keyLength = static_cast<size_t>(std::max(image_->keyStringLength, 0));
  const uint8_t* path = source.data() + std::min(keyLength, total);
  CharEncoding encoding = image_->charCode;
  if (CharUnitBytes(encoding) < 0) encoding = CharCodeShiftJis;
  std::memset(out, 0, size);
  CopyTextBounded(encoding, out, size, path);
  // Bytes, not characters: a path of 10 units in a 2-byte encoding returns 20.
  return static_cast<size_t>(CodeStrLen(encoding, out) * CharUnitBytes(encoding));
}

int RzArchiveReader::RekeyDirectory(const ArchiveDirRecord* dir) {
  if (image_ == nullptr) return -1;
  return ScrambleArchiveImage(image_.get(), dir);
}

void RzArchiveReader::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  // The state itself is kept after its close; only Reset frees it.
  if (image_ != nullptr) ArchiveClose(image_.get());
}

void RzArchiveReader::Reset() {
  Close();
  image_.reset();
}
