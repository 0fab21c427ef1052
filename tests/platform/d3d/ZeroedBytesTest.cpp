#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d/ZeroedBytes.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ASAN 1
#endif
#endif
#if defined(TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace platform {
namespace {

TEST(ZeroedBytes, ALargeBufferLetGoComesBackZeroed) {
  const size_t size = 3 * kKeptBlockMinimum + 12;
  const uint8_t* first = nullptr;
  {
    ZeroedBytes bytes(size);
    first = bytes.data();
    std::fill(bytes.begin(), bytes.end(), uint8_t{0xA5});
  }
#if defined(TEST_ASAN)
  // A pointer kept from the ended buffer reads poisoned memory.
  EXPECT_TRUE(__asan_address_is_poisoned(first + size / 2));
#endif
  ZeroedBytes again(size);
  EXPECT_EQ(again.data(), first);  // the kept block, not fresh pages
  EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](uint8_t b) { return b == 0; }));
  // A buffer of another size is not handed a kept block.
  ZeroedBytes other(size + 1);
  EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ZeroedBytes, MovesAndCopiesKeepEveryByte) {
  ZeroedBytes from(64);
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7);
  ZeroedBytes to(16);
  CopyBytes(from, &to);
  EXPECT_EQ(to, from);
  CopyBytes(to, &to);
  EXPECT_EQ(to, from);
  // Overlapping moves within one buffer, both ways.
  ZeroedBytes expected = from;
  std::memmove(expected.data() + 5, expected.data(), 40);
  MoveBytes(from.data() + 5, from.data(), 40);
  EXPECT_EQ(from, expected);
  std::memmove(expected.data(), expected.data() + 9, 50);
  MoveBytes(from.data(), from.data() + 9, 50);
  EXPECT_EQ(from, expected);
}

}  // namespace
}  // namespace platform
