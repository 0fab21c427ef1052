// Stream access and limits shared by the built-in image readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Image/ImageLoad.h"
#include "Memory.h"

namespace image_read {

// No reader makes a pixel buffer larger than this, whatever a header claims.
constexpr int64_t kPixelByteLimit = int64_t{1} << 30;
// Nor an image wider or taller than this.
constexpr int64_t kSideLimit = int64_t{1} << 24;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t Le64(const uint8_t* p) { return Le32(p) | (uint64_t{Le32(p + 4)} << 32); }

inline int64_t RoundUp4(int64_t value) { return (value + 3) / 4 * 4; }

// Sides a reader accepts: positive and within the limit.
inline bool SidesAccepted(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kSideLimit && height <= kSideLimit;
}

// Bytes read, up to `bytes`; a stream's read counts elements, so bytes are
// read as one-byte elements.
inline size_t ReadUpTo(ImageStream* stream, void* buffer, size_t bytes) {
  if (bytes == 0) return 0;
  return stream->ops.Read(buffer, 1, bytes, stream->data);
}

inline bool ReadExact(ImageStream* stream, void* buffer, size_t bytes) {
  return ReadUpTo(stream, buffer, bytes) == bytes;
}

inline bool SeekTo(ImageStream* stream, int64_t position) {
  return stream->ops.Seek(stream->data, position, StreamSeekSet) == 0 &&
         stream->ops.Tell(stream->data) == position;
}

// The stream's size; the position is kept.
inline int64_t StreamSize(ImageStream* stream) {
  const int64_t position = stream->ops.Tell(stream->data);
  stream->ops.Seek(stream->data, 0, StreamSeekEnd);
  const int64_t size = stream->ops.Tell(stream->data);
  stream->ops.Seek(stream->data, position, StreamSeekSet);
  return size;
}

// Bytes from the position to the end.
inline int64_t StreamRemaining(ImageStream* stream) {
  const int64_t left = StreamSize(stream) - stream->ops.Tell(stream->data);
  return left > 0 ? left : 0;
}

// A pixel or file buffer of the library's allocator, within the limit.
inline uint8_t* AllocBytes(int64_t bytes) {
  if (bytes <= 0 || bytes > kPixelByteLimit) return nullptr;
  return static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(bytes), __FILE__, __LINE__));
}

inline uint8_t* AllocZeroed(int64_t bytes) {
  uint8_t* block = AllocBytes(bytes);
  if (block != nullptr) std::memset(block, 0, static_cast<size_t>(bytes));
  return block;
}

inline void FreeBytes(void* block) {
  if (block != nullptr) TrackedFree(block);
}

// A reader's result: on failure the record is left zeroed (the reader has
// freed what it allocated).
inline int ClearOnFailure(int result, BASEIMAGE* image) {
  if (result != 0) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  return 0;
}

// A buffer of the library's allocator that is freed unless it is handed on.
class OwnedBytes {
 public:
  OwnedBytes() = default;
  explicit OwnedBytes(uint8_t* block) : block_(block) {}
  OwnedBytes(const OwnedBytes&) = delete;
  OwnedBytes& operator=(const OwnedBytes&) = delete;
  ~OwnedBytes() { FreeBytes(block_); }

  void Reset(uint8_t* block) {
    FreeBytes(block_);
    block_ = block;
  }
  uint8_t* get() const { return block_; }
  explicit operator bool() const { return block_ != nullptr; }
  uint8_t* Release() {
    uint8_t* block = block_;
    block_ = nullptr;
    return block;
  }

 private:
  uint8_t* block_ = nullptr;
};

}  // namespace image_read
