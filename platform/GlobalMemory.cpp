/*
 * Keeps every block from GlobalAlloc in one process-wide table, keyed by the address calloc gave.
 * That address serves as both the handle and the pointer GlobalLock returns, and the table stores
 * it with the requested size and a lock count. Each entry point holds the table's mutex for its
 * whole body and checks the handle through LiveBlock, so a handle not in the table sets
 * ERROR_INVALID_HANDLE and fails without touching memory. GlobalFree removes the entry before
 * releasing the memory, so a later call with that handle fails the same way.
 */
#include "platform/GlobalMemory.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/Handles.h"

namespace platform {
namespace {

struct Block {
  // The size the caller asked for, kept even when a zero-byte request got a one-byte allocation,
  // so GlobalSize of such a block answers 0.
  SIZE_T size = 0;
  int locks = 0;
};

struct Blocks {
  std::mutex lock;
  std::unordered_map<void*, Block> live;  // by address, which is also the handle
};

Blocks& TheBlocks() {
  static Blocks blocks;
  return blocks;
}

// The block of a live handle, with the table held; null (last error 6) for
// any other handle.
Block* LiveBlock(Blocks& blocks, HGLOBAL handle) {
  auto found = blocks.live.find(handle);
  if (found != blocks.live.end()) return &found->second;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT /*flags*/, SIZE_T bytes) {
  // A zero-byte block still gets an address of its own.
  void* memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (memory == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Blocks& blocks = TheBlocks();
  std::lock_guard<std::mutex> hold(blocks.lock);
  // The address is fresh from calloc, so no live entry can already sit under it, and the new block
  // starts unlocked.
  blocks.live[memory] = Block{bytes, 0};
  return memory;
}

LPVOID GlobalLock(HGLOBAL block) {
  Blocks& blocks = TheBlocks();
  std::lock_guard<std::mutex> hold(blocks.lock);
  Block* live = LiveBlock(blocks, block);
  if (live == nullptr) return nullptr;
  ++live->locks;
  // The memory never moves, so locking only counts: the handle itself is the address handed back.
  return block;
}

BOOL GlobalUnlock(HGLOBAL block) {
  Blocks& blocks = TheBlocks();
  std::lock_guard<std::mutex> hold(blocks.lock);
  Block* live = LiveBlock(blocks, block);
  if (live == nullptr) return FALSE;
  if (live->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--live->locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  Blocks& blocks = TheBlocks();
  std::lock_guard<std::mutex> hold(blocks.lock);
  if (LiveBlock(blocks, block) == nullptr) return block;
  blocks.live.erase(block);
  // The lock count is not consulted here, so a block is released even while locks are outstanding,
  // and any address GlobalLock gave for it no longer points to a block.
  std::free(block);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block) {
  Blocks& blocks = TheBlocks();
  std::lock_guard<std::mutex> hold(blocks.lock);
  Block* live = LiveBlock(blocks, block);
  return live == nullptr ? 0 : live->size;
}

}  // namespace platform
