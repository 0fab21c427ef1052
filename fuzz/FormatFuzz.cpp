// Random format strings, in random encodings, into the formatting engine. The
// arguments are laid out so that any sequence of reads the format can make
// stays inside them: six pointers fill the integer registers, eight doubles the
// floating-point ones, and every later slot (shared by both kinds) is a pointer
// to text that is terminated in every unit size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CharCode.h"
#include "Format.h"

namespace {

constexpr int kEncodings[] = {932, 936, 1252, 32765, 65001, 1200, 1201, 32766};
// Each directive reads at most three arguments (width, precision, value);
// 16 of them stay well inside the 60 slots after the registers.
constexpr int kMaxDirectives = 16;

alignas(8) const char kText[16] = "ab\xE3\x81\x82";

}  // namespace

#define T10 t, t, t, t, t, t, t, t, t, t

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int formatCode = kEncodings[data[0] % 8];
  int charArgCode = kEncodings[(data[2] >> 1) % 8];
  int wideArgCode = kEncodings[(data[2] >> 4) % 8];
  int wideFlag = data[2] & 1;
  size_t units = data[1];

  // Aligned copy with a terminator of every unit size; '%' bytes past the limit
  // become plain letters.
  std::vector<uint32_t> format((size - 3) / 4 + 2, 0);
  unsigned char* formatBytes = reinterpret_cast<unsigned char*>(format.data());
  std::memcpy(formatBytes, data + 3, size - 3);
  int percents = 0;
  for (size_t i = 0; i < size - 3; ++i) {
    if (formatBytes[i] == '%' && ++percents > kMaxDirectives) formatBytes[i] = 'x';
  }

  int unit = CodeUnitSize(formatCode);
  std::vector<unsigned char> output(units * unit);
  const char* t = kText;
  int written = CodeSNPrintf(formatCode, wideFlag, charArgCode, wideArgCode,
                             units ? output.data() : nullptr, units, formatBytes, t, t, t, t, t, t,
                             1e308, -0.0, 2.5, 4.9406564584124654e-324, 0.1, 1e-300,
                             __builtin_inf(), __builtin_nan(""), T10, T10, T10, T10, T10, T10);
  if (units == 0) {
    if (written != 0) std::abort();
    return 0;
  }
  if (written < 0 || static_cast<size_t>(written) >= units) std::abort();
  for (int b = 0; b < unit; ++b) {
    if (output[written * unit + b] != 0) std::abort();
  }
  return 0;
}
