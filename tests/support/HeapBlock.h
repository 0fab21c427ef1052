// Reaching a heap block's tag and writing past a block, for tests that check
// the heap's bookkeeping and its guard bytes.
#pragma once

#include <cstdint>

#include "Heap.h"

// The word in front of the user data that leads back to the tag; poisoned in
// sanitizer builds.
#if defined(RURAZ_SANITIZE)
__attribute__((no_sanitize("address")))
#endif
inline uint32_t OffsetWord(uintptr_t user) {
  return *reinterpret_cast<const volatile uint32_t*>(user - 4);
}

inline MemTag* TagOf(void* user) {
  const auto address = reinterpret_cast<uintptr_t>(user);
  return reinterpret_cast<MemTag*>(address - OffsetWord(address));
}

// Writes past a block without the sanitizer's check, as a stray pointer would.
#if defined(RURAZ_SANITIZE)
__attribute__((no_sanitize("address")))
#endif
inline void StrayWrite(void* address, unsigned char value) {
  *static_cast<volatile unsigned char*>(address) = value;
}
