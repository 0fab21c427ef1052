// Random text and formats into the formatted input engine. The first byte picks
// the encoding and the wide flag; the rest is the format, a 0xFF byte, then the
// input. Every argument points at a buffer larger than any field can fill.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Scan.h"

namespace {

constexpr int kArguments = 16;

const CharEncoding kEncodings[] = {932, 65001, 1200, 32766, 936, 1252};

// Copies bytes and adds eight zero bytes, so a whole zero unit follows in every encoding.
std::vector<uint8_t> Terminated(const uint8_t* data, size_t size) {
  std::vector<uint8_t> text(data, data + size);
  text.resize(size + 8, 0);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const CharEncoding formatCode = kEncodings[selector % 6];
  const int wideFlag = (selector >> 3) & 1;
  const CharEncoding charArgCode = kEncodings[(selector >> 4) % 6];
  const CharEncoding wideArgCode = (selector & 0x80) ? 1200 : 65001;
  ++data;
  --size;

  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
  const size_t formatSize = split ? static_cast<size_t>(split - data) : size;
  const std::vector<uint8_t> format = Terminated(data, formatSize);
  const std::vector<uint8_t> input =
      split ? Terminated(split + 1, size - formatSize - 1) : Terminated(nullptr, 0);

  // Each conversion takes at most one argument and starts with a '%' byte.
  size_t percents = 0;
  for (size_t i = 0; i < formatSize; ++i) percents += data[i] == '%';
  if (percents > kArguments) return 0;

  // A field holds at most one character per input byte, each up to six bytes
  // in the widest target, plus a terminator.
  const size_t slotSize = (input.size() + 2) * 8;
  std::vector<std::vector<uint8_t>> slots(kArguments, std::vector<uint8_t>(slotSize));
  void* p[kArguments];
  for (int i = 0; i < kArguments; ++i) p[i] = slots[i].data();
  CodeSScanf(formatCode, wideFlag, charArgCode, wideArgCode, input.data(), format.data(), p[0],
             p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13],
             p[14], p[15]);
  return 0;
}
