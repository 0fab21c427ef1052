// The reading hooks that let bare vorbisfile, the peer of the sound
// benchmarks, decode a file image held in memory.
#pragma once

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

struct VorbisMemoryImage {
  const std::vector<uint8_t>* bytes;
  size_t position;
};

inline size_t VorbisImageRead(void* buffer, size_t size, size_t count, void* source) {
  auto* image = static_cast<VorbisMemoryImage*>(source);
  const size_t n = std::min(size * count, image->bytes->size() - image->position);
  std::memcpy(buffer, image->bytes->data() + image->position, n);
  image->position += n;
  return n / size;
}

inline int VorbisImageSeek(void* source, ogg_int64_t offset, int origin) {
  auto* image = static_cast<VorbisMemoryImage*>(source);
  const auto size = static_cast<ogg_int64_t>(image->bytes->size());
  const ogg_int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<ogg_int64_t>(image->position) : size;
  image->position = static_cast<size_t>(std::clamp<ogg_int64_t>(base + offset, 0, size));
  return 0;
}

inline long VorbisImageTell(void* source) {
  return static_cast<long>(static_cast<VorbisMemoryImage*>(source)->position);
}

inline const ov_callbacks kVorbisImageHooks = {VorbisImageRead, VorbisImageSeek, nullptr, VorbisImageTell};
