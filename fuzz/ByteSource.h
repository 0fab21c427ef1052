// Reads a fuzz input as a stream of choices: bytes, words and small signed
// numbers, zeros once the input runs out.
#pragma once

#include <cstddef>
#include <cstdint>

class FuzzByteSource {
 public:
  FuzzByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{Byte()} << (8 * i);
    return value;
  }
  // -range .. range.
  int Signed(int range) { return static_cast<int>(Byte() % (2 * range + 1)) - range; }
  void Fill(uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = Byte();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};
