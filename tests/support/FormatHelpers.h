// Table machinery shared by the formatting tests: formats as ASCII in any
// code unit size, results decoded back to ASCII, and rows that carry their call.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Format.h"

// Narrow string arguments are UTF-8, wide ones UTF-16, unless a test says otherwise.
constexpr int kCharArgCode = 65001;
constexpr int kWideArgCode = 1200;

inline int UnitSizeOf(int code) { return code == 1200 ? 2 : code == 32766 ? 4 : 1; }

// ASCII text as code units of a one-, two- or four-byte little-endian encoding.
inline std::vector<unsigned char> Encode(const std::string& ascii, int code) {
  int unit = UnitSizeOf(code);
  std::vector<unsigned char> bytes((ascii.size() + 1) * unit, 0);
  for (size_t i = 0; i < ascii.size(); ++i) bytes[i * unit] = static_cast<unsigned char>(ascii[i]);
  return bytes;
}

// Units back to text; a unit outside ASCII shows as '?', so it fails the comparison.
inline std::string Decode(const unsigned char* bytes, size_t units, int code) {
  int unit = UnitSizeOf(code);
  std::string text;
  for (size_t i = 0; i < units; ++i) {
    uint32_t value = 0;
    for (int b = unit - 1; b >= 0; --b) value = value << 8 | bytes[i * unit + b];
    text += value < 0x80 ? static_cast<char>(value) : '?';
  }
  return text;
}

using Call = int (*)(int code, void* buffer, size_t units, const void* format);

// A row's call: CodeSNPrintf in the given encoding with the row's own arguments.
#define ARGS(...)                                                                            \
  [](int code, void* buffer, size_t units, const void* format) {                            \
    return CodeSNPrintf(code, 0, kCharArgCode, kWideArgCode, buffer, units,                 \
                        format __VA_OPT__(, ) __VA_ARGS__);                                   \
  }

struct Row {
  const char* format;
  const char* expected;
  Call call;
};

// Runs every row in Shift-JIS, UTF-8 and UTF-16 into a buffer of `units` units:
// the count, the text and the terminator after it.
template <size_t N>
void ExpectRowsInEveryEncoding(const Row (&rows)[N], size_t units) {
  for (int code : {932, 65001, 1200}) {
    for (const Row& row : rows) {
      std::vector<unsigned char> format = Encode(row.format, code);
      std::vector<unsigned char> buffer(units * UnitSizeOf(code), 0xCC);
      int written = row.call(code, buffer.data(), units, format.data());
      std::string expected = row.expected;
      ASSERT_EQ(written, static_cast<int>(expected.size())) << row.format << " in " << code;
      EXPECT_EQ(Decode(buffer.data(), written, code), expected) << row.format << " in " << code;
      EXPECT_EQ(Decode(buffer.data() + written * UnitSizeOf(code), 1, code), std::string(1, '\0'))
          << "terminator of " << row.format << " in " << code;
    }
  }
}
