// Random bytes read as text of one encoding and converted into another: the
// first byte picks the pair, the second the destination size, the rest is text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CharCode.h"

namespace {

// The supported encodings and one that is not.
constexpr CharEncoding kEncodings[] = {932,   936,   949,   950,   1252,  32764, 32765,
                                       65001, 1200,  1201,  32766, 32767, 1234};
constexpr int kEncodingCount = sizeof(kEncodings) / sizeof(kEncodings[0]);

void Check(bool condition) {
  if (!condition) std::abort();
}

void ConvertBothWays(const uint8_t* text, int length, CharEncoding from, CharEncoding to,
                     size_t size) {
  int needed = CodeStrConvert(text, length, from, nullptr, 0, to);
  if (from == to && CodeUnitSize(from) < 0) {
    Check(needed == -1);
    return;
  }
  Check(needed >= 0);
  // An exact-size heap block, so any overrun is seen.
  std::vector<uint8_t> exact(needed > 0 ? needed : 1);
  Check(CodeStrConvert(text, length, from, exact.data(), needed, to) == needed);
  std::vector<uint8_t> small(size > 0 ? size : 1);
  Check(CodeStrConvert(text, length, from, small.data(), size, to) <= static_cast<int>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  CharEncoding from = kEncodings[(data[0] & 0x0F) % kEncodingCount];
  CharEncoding to = kEncodings[(data[0] >> 4) % kEncodingCount];
  size_t destinationSize = data[1];
  const uint8_t* text = data + 2;
  size_t textSize = size - 2;

  // With a length: the text need not be terminated.
  int unit = CodeUnitSize(from) > 0 ? CodeUnitSize(from) : 1;
  std::vector<uint8_t> bounded(text, text + textSize);
  ConvertBothWays(bounded.data(), static_cast<int>(textSize / unit), from, to, destinationSize);

  // Up to the terminator: a whole zero unit after the last whole unit.
  std::vector<uint8_t> terminated(text, text + textSize);
  terminated.insert(terminated.end(), (unit - textSize % unit) % unit + 4, 0);
  ConvertBothWays(terminated.data(), -1, from, to, destinationSize);

  CodeStrCharCount(terminated.data(), from);
  int arraySize = CodeStrToCodeArray(terminated.data(), from, nullptr);
  std::vector<int32_t> codes(arraySize / 4);
  Check(CodeStrToCodeArray(terminated.data(), from, codes.data()) == arraySize);
  int bytes = 0;
  uint32_t code = CodeReadChar(terminated.data(), from, &bytes);
  CodeCharBytes(from, terminated.data());
  uint8_t out[8];
  CodeWriteChar(CodeCharConvert(code, from, to), to, out, sizeof(out));
  return 0;
}
