// The sample memory behind a play buffer while the library mixes (and under
// XAudio2): reference-counted, so a buffer and its duplicates share it.
#pragma once

#include <cstdint>

struct SampleBlock {
  void* data;       // 16-byte aligned
  void* workArea;   // 16-byte aligned, after the data; null when none
  uint32_t size;    // data bytes
  int referenceCount;
};

// A block of size data bytes, with a work area of twice that when asked for;
// null when memory runs out. The reference count starts at 1.
SampleBlock* AllocSampleBlock(uint32_t size, int withWorkArea);
void RetainSampleBlock(SampleBlock* block);
// Drops one reference and frees the block with the last; a null block is ignored.
void ReleaseSampleBlock(SampleBlock* block);
