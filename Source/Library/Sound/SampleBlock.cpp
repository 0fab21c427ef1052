#include "Sound/SampleBlock.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "Memory.h"

namespace {

constexpr size_t kAlignment = 16;

constexpr size_t AlignUp(size_t value) { return (value + kAlignment - 1) & ~(kAlignment - 1); }

}  // namespace

SampleBlock* AllocSampleBlock(uint32_t size, int withWorkArea) {
  // Tracked blocks start 16-byte aligned, so aligned offsets give aligned parts.
  const size_t dataOffset = AlignUp(sizeof(SampleBlock));
  const size_t workOffset = dataOffset + AlignUp(size);
  const size_t total = withWorkArea != 0 ? workOffset + size_t{size} * 2 : dataOffset + size;
  auto* base = static_cast<unsigned char*>(TrackedAlloc(total, __FILE__, __LINE__));
  if (base == nullptr) return nullptr;
  auto* block = reinterpret_cast<SampleBlock*>(base);
  block->data = base + dataOffset;
  block->workArea = withWorkArea != 0 ? base + workOffset : nullptr;
  // Widths that are not mirrored into the work area play it as silence.
  if (block->workArea != nullptr) std::memset(block->workArea, 0, size_t{size} * 2);
  block->size = size;
  block->referenceCount = 1;
  return block;
}

// Loader threads and the main thread share blocks, so the count changes atomically.
void RetainSampleBlock(SampleBlock* block) {
  std::atomic_ref<int>(block->referenceCount).fetch_add(1);
}

void ReleaseSampleBlock(SampleBlock* block) {
  if (block == nullptr) return;
  if (std::atomic_ref<int>(block->referenceCount).fetch_sub(1) == 1) TrackedFree(block);
}
