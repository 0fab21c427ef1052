/*
 * String functions over any supported encoding, built on two access layers. The unit-level
 * functions read and write fixed 1, 2 or 4 byte units through LoadUnit and StoreUnit. The
 * character-level ones step whole characters through CodeReadChar and CodeWriteChar. The number
 * parsers first decode the text into a CodeArray, so digits and signs are plain codes whatever the
 * encoding, and then scan that array. The directory functions convert between the current wide
 * code and the UTF-16LE that the platform's table entries take.
 */
#include "CodeString.h"

#include <cstring>

#include "CodeArray.h"

#include "Memory.h"
#include "Windows/ApiTable.h"

namespace {

// Both limits are 64-bit so that ClampedValue's running sum can reach or pass them and still be
// compared without overflow.
constexpr int32_t IntMax = 2147483647;
constexpr int64_t IntMin = -2147483648LL;
// Code arrays up to this many bytes live on the stack.
constexpr int StackDigitCount = 256;
// The platform's path limit for the current directory, in UTF-16 units.
constexpr int DirectoryUnits = 1024;

// Copies one unit through memcpy, so the string needs no alignment, and reads it in host byte
// order; any unit size other than 1 or 2 reads 4 bytes.
uint32_t LoadUnit(const void* string, size_t index, int unit) {
  const auto* bytes = static_cast<const unsigned char*>(string) + index * unit;
  if (unit == 1) return bytes[0];
  if (unit == 2) {
    uint16_t value;
    std::memcpy(&value, bytes, 2);
    return value;
  }
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

// The value is cut to the unit width, so only its low 8 or 16 bits survive in a 1 or 2 byte unit.
void StoreUnit(void* string, size_t index, int unit, uint32_t value) {
  auto* bytes = static_cast<unsigned char*>(string) + index * unit;
  if (unit == 1) {
    bytes[0] = static_cast<unsigned char>(value);
  } else if (unit == 2) {
    uint16_t narrow = static_cast<uint16_t>(value);
    std::memcpy(bytes, &narrow, 2);
  } else {
    std::memcpy(bytes, &value, 4);
  }
}

// Has no bound: the string must hold a zero unit somewhere.
size_t UnitLength(const void* string, int unit) {
  size_t length = 0;
  while (LoadUnit(string, length, unit) != 0) ++length;
  return length;
}

// Never returns 0; callers reach it only when the two values differ.
int Order(uint32_t a, uint32_t b) { return a < b ? -1 : 1; }

// Shifts every code in [from, from + 26) by delta; for CodeStrLwr 'G' (71) becomes 71 + 32 = 103,
// 'g'.
void* ChangeLetterCase(CharEncoding encoding, void* string, uint32_t from, int delta) {
  int unit = CodeUnitSize(encoding);
  if (string == nullptr || unit < 0) return string;
  auto* at = static_cast<unsigned char*>(string);
  for (;;) {
    int bytes = 0;
    // A character cut short by the terminator reads as undecodable too, so the
    // one-unit steps reach the terminator and never pass it.
    uint32_t code = CodeReadChar(at, encoding, &bytes);
    if (bytes == 0) {  // undecodable: stepped over, left as it is
      at += unit;
      continue;
    }
    if (code == 0) break;
    // A negative delta wraps in unsigned arithmetic to the intended code: 'a' (97) with -32 gives
    // 65.
    uint32_t changed = code + delta;
    // Only a letter whose new form has the same length is rewritten; an overlong
    // UTF-8 form stays as it is rather than leaving a stray byte behind.
    if (code >= from && code < from + 26 &&
        CodeWriteChar(changed, encoding, nullptr, bytes) == bytes) {
      CodeWriteCharUnbounded(changed, encoding, at);
    }
    at += bytes;
  }
  return string;
}

// Tab, line feed, vertical tab, form feed, carriage return and space.
bool IsBlank(int32_t code) { return (code >= 9 && code <= 13) || code == 32; }
bool IsDigit(int32_t code) { return code >= 0x30 && code <= 0x39; }


// digits points into the CodeArray that was scanned, so it is valid only while that array lives.
struct LeadingNumber {
  bool negative = false;
  const int32_t* digits = nullptr;  // first digit code
  int count = 0;
};

// "  -42x" gives negative, digits at the '4' and count 2; a sign with no digits after it gives
// count 0.
LeadingNumber ScanLeadingNumber(const int32_t* codes) {
  LeadingNumber number;
  while (IsBlank(*codes)) ++codes;
  if (*codes == '+' || *codes == '-') {
    number.negative = *codes == '-';
    ++codes;
  }
  number.digits = codes;
  while (IsDigit(codes[number.count])) ++number.count;
  return number;
}

// Sums digits from the last one backwards, clamping to the int range as soon as
// the sum or the power of ten reaches it while a non-zero digit remains.
int32_t ClampedValue(const uint8_t* digits, int count, bool negative) {
  // For "2147483648" the nine low digits sum to 147483648 and adding 2 x 10^9 reaches IntMax,
  // which is returned. For fourteen digits "00000000000042" the power reaches 10^10 with only
  // zeros left, so the loop breaks and 42 comes back.
  int64_t sum = 0;
  int64_t power = 1;
  for (int index = count - 1; index >= 0; --index) {
    if (power >= IntMax) {
      for (int rest = index; rest >= 0; --rest) {
        if (digits[rest] != 0) return negative ? static_cast<int32_t>(IntMin) : IntMax;
      }
      break;
    }
    if (negative) {
      sum -= digits[index] * power;
      if (sum <= IntMin) return static_cast<int32_t>(IntMin);
    } else {
      sum += digits[index] * power;
      if (sum >= IntMax) return IntMax;
    }
    power *= 10;
  }
  return static_cast<int32_t>(sum);
}

}  // namespace

// A null string or an unsupported encoding counts 0.
int CodeStrLen(CharEncoding encoding, const void* string) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0 || string == nullptr) return 0;
  return static_cast<int>(UnitLength(string, unit));
}

// The terminator is copied too, because each unit is stored before it is tested.
void CodeStrCpy(CharEncoding encoding, void* destination, const void* source) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0) return;
  size_t index = 0;
  for (;; ++index) {
    uint32_t value = LoadUnit(source, index, unit);
    StoreUnit(destination, index, unit, value);
    if (value == 0) break;
  }
}

// limit keeps one unit for the terminator: size 10 with unit 2 copies at most 4 units and writes
// the terminator at bytes 8-9; an odd byte left over is never used.
void CodeStrCpyS(CharEncoding encoding, void* destination, size_t size, const void* source) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0 || size < static_cast<size_t>(unit)) return;
  size_t limit = size / unit - 1;
  size_t index = 0;
  for (; index < limit; ++index) {
    uint32_t value = LoadUnit(source, index, unit);
    if (value == 0) break;
    StoreUnit(destination, index, unit, value);
  }
  // Written both when the source ended and when it was cut at limit.
  StoreUnit(destination, index, unit, 0);
}

// end is the byte offset of the destination's terminator, which the copy overwrites.
void CodeStrCat(CharEncoding encoding, void* destination, const void* source) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0) return;
  size_t end = UnitLength(destination, unit) * unit;
  CodeStrCpy(encoding, static_cast<unsigned char*>(destination) + end, source);
}

void CodeStrCatS(CharEncoding encoding, void* destination, size_t size, const void* source) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0) return;
  // The terminator is looked for only within the buffer, as reading on would
  // leave it; an unterminated buffer takes nothing.
  size_t units = size / unit;
  size_t end = 0;
  while (end < units && LoadUnit(destination, end, unit) != 0) ++end;
  // No zero unit inside the buffer.
  if (end == units) return;
  size_t endByte = end * unit;
  // The terminator is in the last whole unit, so no unit of the source fits: size 8, unit 2, end 3
  // gives 6 + 2 >= 8.
  if (endByte + unit >= size) return;
  CodeStrCpyS(encoding, static_cast<unsigned char*>(destination) + endByte, size - endByte,
              source);
}

// Works like strncpy: zero units pad up to count, and a count of 0 or less writes nothing.
void CodeStrNCpy(CharEncoding encoding, void* destination, const void* source, int count) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0 || count <= 0) return;
  int index = 0;
  for (; index < count; ++index) {
    uint32_t value = LoadUnit(source, index, unit);
    if (value == 0) break;
    StoreUnit(destination, index, unit, value);
  }
  for (; index < count; ++index) StoreUnit(destination, index, unit, 0);
}

// count is lowered to the whole units the buffer holds: size 7 with unit 2 gives at most 3; a
// count of 0 or less passes through and writes nothing.
void CodeStrNCpyS(CharEncoding encoding, void* destination, size_t size, const void* source,
                  int count) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0 || size < static_cast<size_t>(unit)) return;
  size_t fits = size / unit;
  if (count > 0 && static_cast<size_t>(count) > fits) count = static_cast<int>(fits);
  CodeStrNCpy(encoding, destination, source, count);
}

// Unsupported encodings compare as equal; otherwise the first differing unit decides and a common
// terminator gives 0.
int CodeStrCmp(CharEncoding encoding, const void* a, const void* b) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0) return 0;
  for (size_t index = 0;; ++index) {
    uint32_t unitA = LoadUnit(a, index, unit);
    uint32_t unitB = LoadUnit(b, index, unit);
    if (unitA != unitB) return Order(unitA, unitB);
    if (unitA == 0) return 0;
  }
}

// Stops at count units or a terminator both strings share, whichever comes first.
int CodeStrNCmp(CharEncoding encoding, const void* a, const void* b, int count) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0) return 0;
  for (int index = 0; index < count; ++index) {
    uint32_t unitA = LoadUnit(a, index, unit);
    uint32_t unitB = LoadUnit(b, index, unit);
    if (unitA != unitB) return Order(unitA, unitB);
    if (unitA == 0) return 0;
  }
  return 0;
}

// b's bytes are read as unsigned, so 0x80-0xFF compare as 128-255 against a's units.
int CodeStrCmpAscii(CharEncoding encoding, const void* a, const char* b) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0) return 0;
  for (size_t index = 0;; ++index) {
    uint32_t unitA = LoadUnit(a, index, unit);
    uint32_t byteB = static_cast<unsigned char>(b[index]);
    if (unitA != byteB) return Order(unitA, byteB);
    if (unitA == 0) return 0;
  }
}

void* CodeStrStr(CharEncoding encoding, const void* string, const void* substring) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0) return nullptr;
  // Each start is tried in turn, so the work is at most the string length times the substring
  // length.
  for (size_t start = 0; LoadUnit(string, start, unit) != 0; ++start) {
    for (size_t offset = 0;; ++offset) {
      uint32_t wanted = LoadUnit(substring, offset, unit);
      if (wanted == 0) {
        return const_cast<unsigned char*>(static_cast<const unsigned char*>(string)) +
               start * unit;
      }
      uint32_t found = LoadUnit(string, start + offset, unit);
      if (found == 0) return nullptr;  // the rest is shorter than the substring
      if (found != wanted) break;
    }
  }
  return nullptr;
}

// Whole characters are stepped, so a trail byte or a piece of a longer sequence equal to code is
// never returned; an undecodable character is passed one unit at a time.
void* CodeStrChr(CharEncoding encoding, const void* string, uint32_t code) {
  int unit = CodeUnitSize(encoding);
  if (unit < 0 || string == nullptr || code == 0) return nullptr;
  const auto* at = static_cast<const unsigned char*>(string);
  for (;;) {
    int bytes = 0;
    uint32_t found = CodeReadChar(at, encoding, &bytes);
    if (bytes == 0) {
      at += unit;
      continue;
    }
    if (found == 0) return nullptr;
    if (found == code) return const_cast<unsigned char*>(at);
    at += bytes;
  }
}

// "abc" against "ABD" folds to 'C' (67) against 'D' (68) and gives -1. Where both sides are
// undecodable at the same offset each reads as code 0 with size 0, so the comparison ends there
// with 0; where only one is, its size 0 orders it first.
int CodeStrICmp(CharEncoding encoding, const void* a, const void* b) {
  if (CodeUnitSize(encoding) < 0) return 0;
  const auto* atA = static_cast<const unsigned char*>(a);
  const auto* atB = static_cast<const unsigned char*>(b);
  auto fold = [](uint32_t code) { return code >= 0x61 && code <= 0x7A ? code - 32 : code; };
  size_t offset = 0;
  for (;;) {
    int bytesA = 0;
    int bytesB = 0;
    uint32_t codeA = fold(CodeReadChar(atA + offset, encoding, &bytesA));
    uint32_t codeB = fold(CodeReadChar(atB + offset, encoding, &bytesB));
    // Characters of different encoded length order by length, whatever their codes.
    if (bytesA != bytesB) return bytesA < bytesB ? -1 : 1;
    if (codeA != codeB) return Order(codeA, codeB);
    if (codeA == 0) return 0;
    // Both offsets advance together, which holds because the sizes were equal.
    offset += bytesA;
  }
}

// Shifts 'A'-'Z' by +32.
void* CodeStrLwr(CharEncoding encoding, void* string) {
  return ChangeLetterCase(encoding, string, 'A', 32);
}

// Shifts 'a'-'z' by -32.
void* CodeStrUpr(CharEncoding encoding, void* string) {
  return ChangeLetterCase(encoding, string, 'a', -32);
}

// -1 when the code array of a long text cannot be allocated; that value cannot be told apart from
// a parsed -1.
int CodeAtoI(CharEncoding encoding, const void* string) {
  if (string == nullptr) return 0;
  CodeArray array(string, encoding);
  if (array.Codes() == nullptr) return -1;
  LeadingNumber number = ScanLeadingNumber(array.Codes());
  if (number.count == 0) return 0;

  // The digits become values 0-9 in a byte array; more than 256 digits take tracked heap memory,
  // freed before returning.
  uint8_t stackDigits[StackDigitCount];
  uint8_t* digits = stackDigits;
  if (number.count > StackDigitCount) {
    digits = static_cast<uint8_t*>(TrackedAlloc(number.count, __FILE__, __LINE__));
    if (digits == nullptr) return -1;
  }
  for (int index = 0; index < number.count; ++index) {
    digits[index] = static_cast<uint8_t>(number.digits[index] - '0');
  }
  int32_t value = ClampedValue(digits, number.count, number.negative);
  if (digits != stackDigits) TrackedFree(digits);
  return value;
}

int64_t CodeAtoI64(CharEncoding encoding, const void* string) {
  if (string == nullptr) return 0;
  CodeArray array(string, encoding);
  if (array.Codes() == nullptr) return -1;
  LeadingNumber number = ScanLeadingNumber(array.Codes());
  // No clamping here: up to 255 digits are summed with wrap-around, and longer runs are refused.
  if (number.count >= StackDigitCount) return -1;
  uint64_t value = 0;
  for (int index = 0; index < number.count; ++index) {
    value = value * 10 + static_cast<uint64_t>(number.digits[index] - '0');
  }
  // Negation in unsigned arithmetic: "-5" builds 5, then 2^64 - 5, which converts to -5.
  if (number.negative) value = 0 - value;
  return static_cast<int64_t>(value);
}

void* CodeIToA(CharEncoding encoding, int value, void* output, int radix) {
  auto* at = static_cast<unsigned char*>(output);
  // Radix 0 or 1 would never finish; any radix outside 2-36 gives an empty text.
  if (radix >= 2 && radix <= 36) {
    // Working unsigned lets INT_MIN negate: 0u - 2147483648u is 2147483648, which has no int form.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
      magnitude = 0u - magnitude;
      at += CodeWriteCharUnbounded('-', encoding, at);
    }
    // Digits come least significant first and are written in reverse; radix 2 needs at most 32
    // digits for 2^31. -255 in radix 16 collects "ff" and writes "-ff". The output's room is not
    // checked.
    char digits[32];
    int count = 0;
    do {
      uint32_t digit = magnitude % radix;
      digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
      magnitude /= radix;
    } while (magnitude != 0);
    while (count > 0) at += CodeWriteCharUnbounded(digits[--count], encoding, at);
  }
  // Written for every radix, so an invalid radix leaves an empty text.
  CodeWriteCharUnbounded(0, encoding, at);
  return output;
}

int WideSetCurrentDirectory(const void* path) {
  if (path == nullptr) return -1;
  CharEncoding wideCode = GetCurrentWideCode();
  // A path beyond the platform's limit is refused: cutting it would change into
  // whatever folder the cut names.
  int needed = CodeStrConvert(path, -1, wideCode, nullptr, 0, CharCodeUtf16LE);
  // needed is in bytes with the terminator, so at most 2048 bytes fill the 1024-unit buffer
  // exactly.
  if (needed <= 0 || needed > DirectoryUnits * 2) return -1;
  char16_t buffer[DirectoryUnits];
  CodeStrConvert(path, -1, wideCode, buffer, sizeof(buffer), CharCodeUtf16LE);
  // The table is loaded on first use; a missing entry makes the call fail with -1.
  EnsureApiTableLoaded();
  if (gApiTable.SetCurrentDirectoryW == nullptr) return -1;
  // The platform reports success with a non-zero result.
  return gApiTable.SetCurrentDirectoryW(buffer) != 0 ? 0 : -1;
}

void* WideGetCurrentDirectory(void* output, size_t outputSize) {
  // Zero-filled so an unfilled buffer still reads as an empty text.
  char16_t buffer[DirectoryUnits] = {};
  EnsureApiTableLoaded();
  platform::DWORD length = 0;
  if (gApiTable.GetCurrentDirectoryW != nullptr) {
    // On success the platform gives the length without the terminator; when the buffer is too
    // small it gives the size needed, which is at least DirectoryUnits.
    length = gApiTable.GetCurrentDirectoryW(DirectoryUnits, buffer);
  }
  // A failed call, or a path that did not fit, leaves the buffer unfilled.
  if (length == 0 || length >= DirectoryUnits) buffer[0] = 0;
  // Converted into the caller's buffer within outputSize bytes; the conversion's result is not
  // looked at.
  CodeStrConvert(buffer, -1, CharCodeUtf16LE, output, outputSize, GetCurrentWideCode());
  return output;
}
