// The bytes of a stand-in resource. A new buffer comes zeroed from calloc,
// whose fresh pages are zero already, rather than filled a byte at a time:
// a large texture costs only the pages that are written. Buffers are made
// whole (a new ZeroedBytes of the size), never grown in place, so every
// byte not written since reads zero. Large buffers let go are kept a while
// and handed, zeroed again, to the next buffer of their size: devices made
// and ended one after another (as every test does) make the same textures
// again, and zeroing pages in use costs a fraction of mapping fresh ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace platform {

// A kept block of exactly `bytes` bytes, zeroed, or null when none is kept.
void* TakeKeptBlock(size_t bytes);
// True when the block (of `bytes` bytes, from calloc) is kept for reuse;
// else the caller frees it. Kept blocks are poisoned for the address
// sanitizer, so a read through a pointer of the ended resource is reported.
bool KeepBlock(void* block, size_t bytes);
// Blocks smaller than this are not kept.
inline constexpr size_t kKeptBlockMinimum = size_t{1} << 20;

template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n >= kKeptBlockMinimum / sizeof(T)) {
      if (void* kept = TakeKeptBlock(n * sizeof(T))) return static_cast<T*>(kept);
    }
    void* block = std::calloc(n == 0 ? 1 : n, sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t n) {
    if (n >= kKeptBlockMinimum / sizeof(T) && KeepBlock(block, n * sizeof(T))) return;
    std::free(block);
  }

  // An element made without a value keeps the zero calloc gave it.
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const ZeroedAllocator<U>&) const { return true; }
};

using ZeroedBytes = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

// Bytes moved between places that may overlap. Apart, they go by memcpy: the
// address sanitizer's memmove (and so a vector's copy) goes a byte at a time,
// and the devices copy whole textures.
inline void MoveBytes(void* to, const void* from, size_t count) {
  const auto* source = static_cast<const uint8_t*>(from);
  auto* target = static_cast<uint8_t*>(to);
  if (count == 0 || target == source) return;
  if (target + count <= source || source + count <= target) {
    std::memcpy(target, source, count);
  } else {
    std::memmove(target, source, count);
  }
}

// `to` made a copy of `from`, by memcpy (see MoveBytes).
inline void CopyBytes(const ZeroedBytes& from, ZeroedBytes* to) {
  if (to == &from) return;
  if (to->size() != from.size()) *to = ZeroedBytes(from.size());
  MoveBytes(to->data(), from.data(), from.size());
}

}  // namespace platform
