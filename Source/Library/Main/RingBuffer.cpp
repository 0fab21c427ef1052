/*
 * A byte queue over one heap buffer that only grows. ByteRingRead copies out from start, splitting
 * at the buffer's end, and then advances start. ByteRingReserve swaps in a larger buffer that
 * holds the stored bytes from offset 0; writers then append at end. Both calls run FoldOffsets
 * first, so an offset left at bufferSize acts as 0.
 */
#include "RingBuffer.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "Log.h"
#include "Memory.h"

namespace {

// An offset equal to the buffer size stands for 0.
void FoldOffsets(ByteRing* ring) {
  if (ring->start == ring->bufferSize) ring->start = 0;
  if (ring->end == ring->bufferSize) ring->end = 0;
}

// Copies length stored bytes from the oldest on, in two pieces when they wrap.
void CopyOut(const ByteRing* ring, unsigned char* out, int length) {
  if (length <= 0) return;
  int first = ring->bufferSize - ring->start;
  // The first piece runs to the buffer's end and is clipped to length.
  if (first > length) first = length;
  std::memcpy(out, ring->buffer + ring->start, static_cast<size_t>(first));
  if (length > first) std::memcpy(out + first, ring->buffer, static_cast<size_t>(length - first));
}

}  // namespace

int ByteRingInit(ByteRing* ring) {
  if (ring == nullptr) return -1;
  *ring = ByteRing{};
  return 0;
}

int ByteRingFree(ByteRing* ring) {
  if (ring == nullptr) return -1;
  TrackedFree(ring->buffer);
  *ring = ByteRing{};
  return 0;
}

int ByteRingRead(ByteRing* ring, void* out, int length, int peek) {
  // Reading more than is stored returns -1 before anything moves.
  if (ring == nullptr || length < 0 || length > ring->dataSize) return -1;
  if (length > 0 && out == nullptr) return -1;
  FoldOffsets(ring);
  CopyOut(ring, static_cast<unsigned char*>(out), length);
  if (!peek) {
    ring->start += length;
    // The start offset wraps: bufferSize 10, start 8 and length 4 give 12 - 10 = 2.
    if (ring->start >= ring->bufferSize) ring->start -= ring->bufferSize;
    ring->dataSize -= length;
  }
  return 0;
}

int ByteRingReserve(ByteRing* ring, int needed) {
  if (ring == nullptr || needed < 0) return -1;
  FoldOffsets(ring);
  // 64-bit arithmetic keeps needed + dataSize from overflowing int.
  if (static_cast<int64_t>(ring->bufferSize) >= static_cast<int64_t>(needed) + ring->dataSize) {
    return 0;
  }
  // Growth is based on the stored bytes: dataSize 100 and needed 50 give 150 + 50 + 1000 = 1200.
  const int64_t newSize = static_cast<int64_t>(ring->dataSize) * 3 / 2 + needed + 1000;
  unsigned char* grown = nullptr;
  if (newSize <= INT_MAX) {
    grown = static_cast<unsigned char*>(
        TrackedAlloc(static_cast<size_t>(newSize), __FILE__, __LINE__));
  }
  // Keeping the old buffer on failure keeps the queued bytes readable.
  if (grown == nullptr) {
    LogFormatUtf16(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)",
                   static_cast<int>(newSize < INT_MAX ? newSize : INT_MAX));
    return -1;
  }
  // Copying from the oldest byte straightens the data to offset 0, which is why end becomes
  // dataSize.
  CopyOut(ring, grown, ring->dataSize);
  TrackedFree(ring->buffer);
  ring->buffer = grown;
  ring->start = 0;
  ring->end = ring->dataSize;
  ring->bufferSize = static_cast<int>(newSize);
  return 0;
}
