/*
 * Holds released calloc blocks in one process-wide list under a mutex, capped at 64 MiB, so a
 * later request of exactly the same size gets one back zeroed instead of fresh memory. KeepBlock
 * poisons each block it takes in, and TakeKeptBlock unpoisons it before zeroing.
 */
#include "platform/d3d/ZeroedBytes.h"

#include <deque>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define KEPT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEPT_ASAN 1
#endif
#endif
#if defined(KEPT_ASAN)
#include <sanitizer/asan_interface.h>
#define KEPT_POISON(block, bytes) ASAN_POISON_MEMORY_REGION(block, bytes)
#define KEPT_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION(block, bytes)
#else
#define KEPT_POISON(block, bytes) ((void)(block), (void)(bytes))
#define KEPT_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace platform {
namespace {

// Enough for the textures and buffers of one started backend.
constexpr size_t kKeptBytesLimit = size_t{64} << 20;

struct KeptBlocks {
  std::mutex lock;
  std::deque<std::pair<void*, size_t>> blocks;  // oldest first
  size_t bytes = 0;
};

// Never destroyed: resources of static objects may end after it would be.
KeptBlocks& Kept() {
  static KeptBlocks* kept = new KeptBlocks;
  return *kept;
}

}  // namespace

void* TakeKeptBlock(size_t bytes) {
  KeptBlocks& kept = Kept();
  void* block = nullptr;
  {
    std::lock_guard<std::mutex> hold(kept.lock);
    // Searched newest first, so the most recently released block of that size comes back.
    for (auto it = kept.blocks.rbegin(); it != kept.blocks.rend(); ++it) {
      if (it->second != bytes) continue;
      block = it->first;
      kept.bytes -= bytes;
      // std::next(it).base() is the forward iterator to the element `it` points at.
      kept.blocks.erase(std::next(it).base());
      break;
    }
  }
  if (block == nullptr) return nullptr;
  KEPT_UNPOISON(block, bytes);
  std::memset(block, 0, bytes);
  return block;
}

bool KeepBlock(void* block, size_t bytes) {
  if (block == nullptr || bytes > kKeptBytesLimit) return false;
  KeptBlocks& kept = Kept();
  // Evicted blocks are freed only after the lock is released, so free never runs while it is held.
  std::deque<std::pair<void*, size_t>> dropped;
  {
    std::lock_guard<std::mutex> hold(kept.lock);
    // Oldest blocks leave first until the new one fits; a single block larger than the cap was
    // already refused above.
    while (kept.bytes + bytes > kKeptBytesLimit && !kept.blocks.empty()) {
      dropped.push_back(kept.blocks.front());
      kept.bytes -= kept.blocks.front().second;
      kept.blocks.pop_front();
    }
    KEPT_POISON(block, bytes);
    kept.blocks.emplace_back(block, bytes);
    kept.bytes += bytes;
  }
  for (const auto& [old, size] : dropped) {
    KEPT_UNPOISON(old, size);
    std::free(old);
  }
  return true;
}

}  // namespace platform
