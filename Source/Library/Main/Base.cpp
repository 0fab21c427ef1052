/*
 * Provides byte-level memory routines, unsigned multiply and divide on 128-bit values held as four
 * 32-bit words (least significant first), math wrappers, and conversions that truncate toward
 * zero. The helpers in the anonymous namespace serve only the 128-bit arithmetic and the
 * conversions. SineTable holds zeros until InitSineTable fills it, so that call must come before
 * any reader.
 */
#include "Base.h"

#include <cmath>
#include <cstring>
#include <limits>

float SineTable[SineTableSize];

namespace {

// 128-bit helpers on four words, least significant first.
bool IsAbove(const uint32_t* a, const uint32_t* b) {
  // Scans from the most significant word, and the first differing word decides, so equal values
  // give false.
  for (int word = 3; word >= 0; --word) {
    if (a[word] != b[word]) return a[word] > b[word];
  }
  return false;
}

void ShiftLeftOne(uint32_t* value) {
  // Each word takes in the top bit of the word below it, and the top bit of word 3 is dropped.
  for (int word = 3; word > 0; --word) value[word] = (value[word] << 1) | (value[word - 1] >> 31);
  value[0] <<= 1;
}

void Subtract(uint32_t* value, const uint32_t* amount) {
  uint64_t borrow = 0;
  for (int word = 0; word < 4; ++word) {
    uint64_t difference = uint64_t{value[word]} - amount[word] - borrow;
    value[word] = static_cast<uint32_t>(difference);
    // After an underflow the 64-bit difference wraps, so bit 32 is set and a borrow of 1 moves
    // into the next word.
    borrow = (difference >> 32) & 1;
  }
}

// Adds a 64-bit partial product into the result words from the given word on.
void AddAt(uint32_t* result, int word, uint64_t value) {
  uint64_t carry = value;
  // A carry past word 3 is dropped, and the loop stops early once nothing is left to carry.
  for (; word < 4 && carry != 0; ++word) {
    uint64_t sum = uint64_t{result[word]} + (carry & 0xFFFFFFFFu);
    result[word] = static_cast<uint32_t>(sum);
    carry = (carry >> 32) + (sum >> 32);
  }
}

template <typename Int>
Int TruncateToInt(double value) {
  // Out of range or NaN: the processor's conversion gives the most negative
  // value. Checked first, since a C++ conversion of such a value is undefined.
  constexpr double limit = -static_cast<double>(std::numeric_limits<Int>::min());
  // For int32 the accepted range is -2147483649 < value < 2147483648. For example, 3e9 and NaN
  // both give INT32_MIN, and -2.7 gives -2.
  if (!(value > -limit - 1.0 && value < limit)) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

}  // namespace

void MemFill(void* destination, int byteValue, size_t size) {
  auto* bytes = static_cast<unsigned char*>(destination);
  // Multiplying by 0x01010101 copies the byte into all four bytes of the word, so 0xAB becomes
  // 0xABABABAB.
  const uint32_t pattern = 0x01010101u * static_cast<unsigned char>(byteValue);
  size_t index = 0;
  // memcpy stores each word without needing an aligned destination. The loop below then fills the
  // last 0 to 3 bytes.
  for (; index + 4 <= size; index += 4) std::memcpy(bytes + index, &pattern, 4);
  for (; index < size; ++index) bytes[index] = static_cast<unsigned char>(byteValue);
}

void FillInt32(uint32_t* array, uint32_t value, size_t count) {
  for (size_t index = 0; index < count; ++index) array[index] = value;
}

void MemCopy(void* destination, const void* source, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  for (size_t index = 0; index < size; ++index) to[index] = from[index];
}

int MemMoveBytes(void* destination, const void* source, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  if (size == 0 || to == from) return 0;
  // Copies forward when the destination is below the source and backward otherwise, so overlapping
  // bytes are read before they are overwritten.
  if (to < from) {
    for (size_t index = 0; index < size; ++index) to[index] = from[index];
  } else {
    for (size_t index = size; index > 0; --index) to[index - 1] = from[index - 1];
  }
  return 0;
}

int MemCompare(const void* a, const void* b, size_t size) {
  const auto* left = static_cast<const unsigned char*>(a);
  const auto* right = static_cast<const unsigned char*>(b);
  for (size_t index = 0; index < size; ++index) {
    // Returns -1 when a's first differing byte is the larger one and 1 when it is the smaller. For
    // example, {5} against {3} gives -1.
    if (left[index] != right[index]) return left[index] > right[index] ? -1 : 1;
  }
  return 0;
}

// Only the low 64 bits of each factor (words 0 and 1) are used, so the 128-bit product is exact.
// The product is built in a local array first, so it may share storage with a factor.
void UInt128Multiply(const uint32_t* a, const uint32_t* b, uint32_t* product) {
  uint32_t result[4] = {0, 0, 0, 0};
  AddAt(result, 0, uint64_t{a[0]} * b[0]);
  AddAt(result, 1, uint64_t{a[1]} * b[0]);
  AddAt(result, 1, uint64_t{a[0]} * b[1]);
  AddAt(result, 2, uint64_t{a[1]} * b[1]);
  std::memcpy(product, result, sizeof(result));
}

// Divides a 128-bit dividend by the low 64 bits of divisor and keeps only the low 64 bits of the
// quotient. The remainder is not handed back.
int UInt128Divide(const uint32_t* dividend, const uint32_t* divisor, uint32_t* quotient) {
  uint32_t result[2] = {0, 0};
  // A zero divisor is refused: the shift-and-subtract loop would never end.
  if (divisor[0] == 0 && divisor[1] == 0) {
    quotient[0] = quotient[1] = 0;
    return -1;
  }
  uint32_t remainder[4];
  std::memcpy(remainder, dividend, sizeof(remainder));
  for (;;) {
    uint32_t shifted[4] = {divisor[0], divisor[1], 0, 0};
    uint32_t previous[4];
    int shifts = 0;
    // Doubles the divisor until it exceeds the remainder, while previous keeps the largest
    // multiple that still fits. For 10 / 3: 3 and 6 fit but 12 does not, so bit 1 is set and 4
    // remains. On the next pass bit 0 is set, 1 remains, and the quotient is 3.
    while (!IsAbove(shifted, remainder)) {
      std::memcpy(previous, shifted, sizeof(previous));
      ++shifts;
      // One more shift would leave 128 bits, so it certainly exceeds the
      // remainder; stopping here keeps dividends of 2^127 and above exact.
      if (shifted[3] & 0x80000000u) break;
      ShiftLeftOne(shifted);
    }
    // No shift fits, which means the remainder is now below the divisor.
    if (shifts == 0) break;
    const int bit = shifts - 1;
    // Quotient bits from 64 upward are dropped.
    if (bit < 64) result[bit / 32] |= 1u << (bit % 32);
    Subtract(remainder, previous);
  }
  quotient[0] = result[0];
  quotient[1] = result[1];
  return 0;
}

// Each float wrapper widens its input to double, calls the standard function, and narrows the
// result back to float.
float AcosFloat(float value) { return static_cast<float>(std::acos(static_cast<double>(value))); }

double Atan2Double(double y, double x) { return std::atan2(y, x); }

float ExpFloat(float value) { return static_cast<float>(std::exp(static_cast<double>(value))); }

double Log10Double(double value) { return std::log10(value); }

float PowFloat(float base, float exponent) {
  return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

float SqrtFloat(float value) { return static_cast<float>(std::sqrt(static_cast<double>(value))); }

double SqrtDouble(double value) { return std::sqrt(value); }

void SinCosFloat(float angle, float* sine, float* cosine) {
  *sine = static_cast<float>(std::sin(static_cast<double>(angle)));
  *cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
}

void SinCosDouble(double angle, double* sine, double* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

int64_t DoubleToInt64(double value) { return TruncateToInt<int64_t>(value); }

int32_t TruncateDoubleToInt(double value) { return TruncateToInt<int32_t>(value); }

// out receives four ints in the order left, top, right, bottom.
void RectDoubleToInt(double left, double top, double right, double bottom, int* out) {
  out[0] = TruncateToInt<int>(left);
  out[1] = TruncateToInt<int>(top);
  out[2] = TruncateToInt<int>(right);
  out[3] = TruncateToInt<int>(bottom);
}

void RectFloatToInt(float left, float top, float right, float bottom, int* out) {
  // Floats widen to double exactly, so the same truncation rules apply.
  RectDoubleToInt(left, top, right, bottom, out);
}

int InitSineTable() {
  const float pi = 3.14159265358979323846f;
  const float step = 1.0f / 65536.0f;
  // Entry i holds the sine of i/65536 of a full turn, and each pass fills two entries. For
  // example, index 16384 gives sin(π/2) = 1. The angle itself is formed in float before being
  // widened to double.
  for (int index = 0; index < SineTableSize; index += 2) {
    const float angle0 = static_cast<float>(index) * pi * 2.0f * step;
    const float angle1 = static_cast<float>(index + 1) * pi * 2.0f * step;
    SineTable[index] = static_cast<float>(std::sin(static_cast<double>(angle0)));
    SineTable[index + 1] = static_cast<float>(std::sin(static_cast<double>(angle1)));
  }
  return 0;
}
