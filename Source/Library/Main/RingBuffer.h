// A growable ring of bytes read with or without consuming. Writers reserve
// room first, then append at `end` themselves, wrapping at the buffer's end.
// A null ring gives -1 rather than a crash.
#pragma once

struct ByteRing {
  unsigned char* buffer;  // null while nothing was reserved
  int start;              // offset of the oldest byte
  int end;                // offset just after the newest byte
  int dataSize;           // bytes stored
  int bufferSize;         // size of buffer
};

int ByteRingInit(ByteRing* ring);
int ByteRingFree(ByteRing* ring);
// Copies length bytes from the oldest on; consumes them unless peek is set.
// -1 (nothing copied) when fewer than length bytes are stored.
int ByteRingRead(ByteRing* ring, void* out, int length, int peek);
// Makes room for needed more bytes, growing and straightening the buffer when
// the free room is short. -1 when it cannot grow; the ring is then unchanged.
int ByteRingReserve(ByteRing* ring, int needed);
