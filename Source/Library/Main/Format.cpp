// The library's formatted output engine. The format is decoded into character
// codes first, so every encoding is handled alike; each field is built as ASCII
// text and written one character at a time in the output encoding, never past
// the caller's buffer.
#include "Format.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "CharCode.h"
#include "CodeArray.h"
#include "Memory.h"

namespace {

// Converted string arguments up to this many bytes stay on the stack.
constexpr size_t kStackStringBytes = 512;
// The largest size the sizeless calls assume, and the cap of every size, so the
// unit count always fits the int result.
constexpr size_t kMaxUnits = 0x7FFFFFFF;
// Width and precision digits stop growing here; no buffer is that large anyway.
constexpr int kMaxFieldNumber = 0x7FFFFFFF;

// The argument list travels by reference through the helpers.
struct Arguments {
  va_list list;
};

// Where the text goes: a byte buffer that always keeps room for one terminator.
// The fast engine writes runs of ASCII at once where every character is one
// unit of the output; the plain one writes each through Put.
template <bool Fast>
class Output {
 public:
  Output(void* buffer, size_t sizeBytes, CharEncoding encoding, int unitSize)
      : bytes_(static_cast<unsigned char*>(buffer)),
        size_(sizeBytes),
        encoding_(encoding),
        unitSize_(unitSize),
        unitShift_(unitSize == 4 ? 2 : unitSize == 2 ? 1 : 0),
        asciiUnits_(unitSize == 1 || encoding == CharCodeUtf16LE) {}

  // Writes one character when it fits beside the terminator. A character that
  // does not fit ends the output; one the encoding cannot hold is left out.
  bool Put(uint32_t code) {
    if (full_) return false;
    size_t room = size_ - used_ - unitSize_;
    if (code < 0x80 && asciiUnits_) {
      if (room < static_cast<size_t>(unitSize_)) return Stop();
      bytes_[used_] = static_cast<unsigned char>(code);
      if (unitSize_ == 2) bytes_[used_ + 1] = 0;
      used_ += unitSize_;
      return true;
    }
    int written = CodeWriteChar(code, encoding_, bytes_ + used_, room);
    if (written > 0) {
      used_ += written;
      return true;
    }
    if (CodeWriteChar(code, encoding_, nullptr, SIZE_MAX) == 0) return true;
    return Stop();
  }

  void PutRepeated(uint32_t code, uint64_t count) {
    if constexpr (Fast) {
      if (code < 0x80 && asciiUnits_) {
        const size_t fitting = TakeAsciiRoom(count);
        if (unitSize_ == 1) {
          std::memset(bytes_ + used_, static_cast<int>(code), fitting);
        } else {
          for (size_t i = 0; i < fitting; ++i) WriteUnit16(used_ + 2 * i, code);
        }
        used_ += fitting * unitSize_;
        return;
      }
    }
    for (uint64_t i = 0; i < count && Put(code); ++i) {
    }
  }

  // text holds ASCII only.
  void PutAscii(const char* text, size_t length) {
    if constexpr (Fast) {
      if (asciiUnits_) {
        const size_t fitting = TakeAsciiRoom(length);
        if (unitSize_ == 1) {
          std::memcpy(bytes_ + used_, text, fitting);
        } else {
          for (size_t i = 0; i < fitting; ++i) WriteUnit16(used_ + 2 * i, static_cast<unsigned char>(text[i]));
        }
        used_ += fitting * unitSize_;
        return;
      }
    }
    for (size_t i = 0; i < length && Put(static_cast<unsigned char>(text[i])); ++i) {
    }
  }

  // Writes count ASCII codes when ASCII characters are single units here;
  // false, with nothing written, when they are not.
  bool PutAsciiCodes(const int32_t* codes, size_t count) {
    if (!asciiUnits_) return false;
    const size_t fitting = TakeAsciiRoom(count);
    for (size_t i = 0; i < fitting; ++i) {
      bytes_[used_] = static_cast<unsigned char>(codes[i]);
      if (unitSize_ == 2) bytes_[used_ + 1] = 0;
      used_ += unitSize_;
    }
    return true;
  }

  // Copies code units of the output encoding as they are. When they do not all
  // fit, only whole characters are copied.
  void PutUnits(const unsigned char* units, size_t count) {
    if (full_) return;
    size_t roomUnits = (size_ - used_ - unitSize_) >> unitShift_;
    size_t take = count;
    if (count > roomUnits) {
      take = 0;
      while (take < roomUnits) {
        int bytes = CodeCharBytes(encoding_, units + take * unitSize_);
        size_t charUnits = bytes > 0 ? static_cast<size_t>(bytes) / unitSize_ : 1;
        if (take + charUnits > roomUnits) break;
        take += charUnits;
      }
      full_ = true;
    }
    std::memcpy(bytes_ + used_, units, take * unitSize_);
    used_ += take * unitSize_;
  }

  bool OnlyTerminatorLeft() const { return full_ || size_ - used_ <= static_cast<size_t>(unitSize_); }

  // Writes the terminator and returns the units written before it.
  int Finish() {
    std::memset(bytes_ + used_, 0, unitSize_);
    return static_cast<int>(used_ >> unitShift_);
  }

 private:
  bool Stop() {
    full_ = true;
    return false;
  }

  // How many of count one-unit characters fit beside the terminator; when not
  // all of them do, the output ends after those that fit, as with Put.
  size_t TakeAsciiRoom(uint64_t count) {
    if (full_) return 0;
    const size_t roomUnits = (size_ - used_ - unitSize_) >> unitShift_;
    if (count <= roomUnits) return static_cast<size_t>(count);
    full_ = true;
    return roomUnits;
  }

  void WriteUnit16(size_t at, uint32_t code) {
    bytes_[at] = static_cast<unsigned char>(code);
    bytes_[at + 1] = 0;
  }

  unsigned char* bytes_;
  size_t size_;
  size_t used_ = 0;
  CharEncoding encoding_;
  int unitSize_;
  int unitShift_;    // unit sizes are 1, 2 and 4
  bool asciiUnits_;  // ASCII characters are single units of their own value
  bool full_ = false;
};

enum class IntSize { Short, Normal, Long64 };

struct Directive {
  bool leftJustify = false;
  bool plusSign = false;
  bool spaceSign = false;
  bool alternate = false;
  bool zeroPad = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  IntSize size = IntSize::Normal;
  uint32_t conversion = 0;
};

enum class ParseResult { Complete, Abandoned, EndOfFormat };

bool IsDigit(int32_t code) { return code >= '0' && code <= '9'; }

bool IsAsciiLiteral(int32_t code) { return code > 0 && code < 0x80 && code != '%'; }

int ReadNumber(const int32_t* codes, size_t& index) {
  int64_t value = 0;
  while (IsDigit(codes[index])) {
    value = std::min<int64_t>(value * 10 + (codes[index] - '0'), kMaxFieldNumber);
    ++index;
  }
  return static_cast<int>(value);
}

bool IsConversion(int32_t code) {
  switch (code) {
    case 'c': case 'C': case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
    case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A': case 'p':
    case 's': case 'S': case 'n': case 'Z':
      return true;
    default:
      return false;
  }
}

// Reads flags, width, precision, size letters and the conversion letter from
// the code after '%'. On Abandoned, index is left at the character to be taken
// as a literal.
ParseResult ParseDirective(const int32_t* codes, size_t& index, Arguments& args,
                               Directive& directive) {
  for (;; ++index) {
    int32_t code = codes[index];
    if (code == '-') directive.leftJustify = true;
    else if (code == '+') directive.plusSign = true;
    else if (code == ' ') directive.spaceSign = true;
    else if (code == '#') directive.alternate = true;
    else if (code == '0') directive.zeroPad = true;
    else break;
  }
  if (codes[index] == '*') {
    ++index;
    int width = va_arg(args.list, int);
    directive.width = width < 0 ? -1 : width;
  } else if (IsDigit(codes[index])) {
    directive.width = ReadNumber(codes, index);
  }
  if (codes[index] == '.') {
    ++index;
    if (codes[index] == '*') {
      ++index;
      int precision = va_arg(args.list, int);
      directive.precision = precision < 0 ? -1 : precision;
    } else {
      directive.precision = ReadNumber(codes, index);
    }
  }
  for (;;) {
    int32_t code = codes[index];
    if (code == 'h') {
      directive.size = IntSize::Short;
      ++index;
    } else if (code == 'l') {
      ++index;
      if (codes[index] == 'l') {
        ++index;
        directive.size = IntSize::Long64;
      } else {
        directive.size = IntSize::Normal;
      }
    } else if (code == 'w') {
      directive.size = IntSize::Normal;
      ++index;
    } else if (code == 'I') {
      ++index;
      if (codes[index] == '6' && codes[index + 1] == '4') {
        index += 2;
        directive.size = IntSize::Long64;
      } else if (codes[index] == '3' && codes[index + 1] == '2') {
        index += 2;
        directive.size = IntSize::Normal;
      } else {
        directive.size = IntSize::Normal;
      }
    } else {
      break;
    }
  }
  int32_t code = codes[index];
  if (code == 0) return ParseResult::EndOfFormat;
  if (!IsConversion(code)) return ParseResult::Abandoned;
  directive.conversion = static_cast<uint32_t>(code);
  ++index;
  return ParseResult::Complete;
}

// ---------------------------------------------------------------------------
// Field layout shared by integers and floating point.

constexpr const char* kLowerDigits = "0123456789abcdef";
constexpr const char* kUpperDigits = "0123456789ABCDEF";

// The sign of a signed field: '-' when negative, else '+' or ' ' by the flags.
char SignFor(bool negative, const Directive& directive) {
  if (negative) return '-';
  if (directive.plusSign) return '+';
  if (directive.spaceSign) return ' ';
  return 0;
}

struct FieldText {
  char sign = 0;              // '-', '+', ' ' or none
  const char* prefix = "";    // "0", "0x", "0X"
  uint64_t leadingZeros = 0;  // precision zeros in front of the digits
  const char* head = "";
  size_t headLength = 0;
  uint64_t trailingZeros = 0;  // fraction zeros beyond the stored digits
  const char* tail = "";
  size_t tailLength = 0;
};

template <bool Fast>
void WriteField(Output<Fast>& out, const Directive& directive, const FieldText& text,
                bool zeroPadAllowed) {
  const size_t prefixLength = std::strlen(text.prefix);
  uint64_t length = (text.sign ? 1 : 0) + prefixLength + text.leadingZeros + text.headLength +
                    text.trailingZeros + text.tailLength;
  uint64_t padding = directive.width > 0 && static_cast<uint64_t>(directive.width) > length
                         ? static_cast<uint64_t>(directive.width) - length
                         : 0;
  bool zeroPad = directive.zeroPad && !directive.leftJustify && zeroPadAllowed;
  if (!directive.leftJustify && !zeroPad) out.PutRepeated(' ', padding);
  if (text.sign) out.Put(static_cast<uint32_t>(text.sign));
  out.PutAscii(text.prefix, prefixLength);
  if (zeroPad) out.PutRepeated('0', padding);
  out.PutRepeated('0', text.leadingZeros);
  out.PutAscii(text.head, text.headLength);
  out.PutRepeated('0', text.trailingZeros);
  out.PutAscii(text.tail, text.tailLength);
  if (directive.leftJustify) out.PutRepeated(' ', padding);
}

// ---------------------------------------------------------------------------
// Integers.

// The digits of magnitude, least significant first, taken with UInt64Mod;
// -> their number.
size_t IntegerDigits(uint64_t magnitude, unsigned int radix, const char* digitSet, char* digits) {
  size_t count = 0;
  while (magnitude != 0) {
    digits[count++] = digitSet[UInt64Mod(&magnitude, radix)];
    magnitude /= radix;
  }
  return count;
}

// The same with a radix known here, which the compiler divides by without a
// division instruction.
template <unsigned int Radix>
size_t IntegerDigitsIn(uint64_t magnitude, const char* digitSet, char* digits) {
  size_t count = 0;
  while (magnitude != 0) {
    digits[count++] = digitSet[magnitude % Radix];
    magnitude /= Radix;
  }
  return count;
}

// Decimal digits, least significant first, two per step (each step waits for
// the one before); -> their number, none for 0.
size_t DecimalDigits(uint64_t value, char* digits) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  size_t count = 0;
  while (value >= 100) {
    const uint64_t pair = value % 100;
    value /= 100;
    digits[count++] = kPairs[2 * pair + 1];
    digits[count++] = kPairs[2 * pair];
  }
  if (value >= 10) {
    digits[count++] = kPairs[2 * value + 1];
    digits[count++] = kPairs[2 * value];
  } else if (value != 0) {
    digits[count++] = static_cast<char>('0' + value);
  }
  return count;
}

template <bool Fast>
size_t IntegerDigitsBy(uint64_t magnitude, unsigned int radix, const char* digitSet, char* digits) {
  if constexpr (Fast) {
    switch (radix) {
      case 10: return DecimalDigits(magnitude, digits);
      case 16: return IntegerDigitsIn<16>(magnitude, digitSet, digits);
      case 8: return IntegerDigitsIn<8>(magnitude, digitSet, digits);
      default: break;
    }
  }
  return IntegerDigits(magnitude, radix, digitSet, digits);
}

template <bool Fast>
void FormatInteger(Output<Fast>& out, const Directive& directive, Arguments& args) {
  uint32_t conversion = directive.conversion;
  bool isSigned = conversion == 'd' || conversion == 'i';
  int precision = directive.precision;
  uint64_t magnitude = 0;
  bool negative = false;
  if (conversion == 'p') {
    // Pointers are 64-bit in this build: all 16 digits, where 8 would cut them.
    magnitude = reinterpret_cast<uintptr_t>(va_arg(args.list, void*));
    precision = 16;
  } else if (directive.size == IntSize::Long64) {
    if (isSigned) {
      long long value = va_arg(args.list, long long);
      negative = value < 0;
      magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    } else {
      magnitude = va_arg(args.list, unsigned long long);
    }
  } else {
    unsigned int slot = va_arg(args.list, unsigned int);
    int64_t value;
    if (directive.size == IntSize::Short) {
      value = isSigned ? static_cast<int16_t>(slot) : static_cast<uint16_t>(slot);
    } else {
      value = isSigned ? static_cast<int32_t>(slot) : static_cast<int64_t>(slot);
    }
    negative = value < 0;
    magnitude = static_cast<uint64_t>(negative ? -value : value);
  }

  unsigned int radix = 10;
  if (conversion == 'o') radix = 8;
  else if (conversion == 'x' || conversion == 'X' || conversion == 'p') radix = 16;
  const char* digitSet = (conversion == 'X' || conversion == 'p') ? kUpperDigits : kLowerDigits;
  if (precision < 0) precision = 1;

  char digits[64];
  size_t count = IntegerDigitsBy<Fast>(magnitude, radix, digitSet, digits);
  if (count == 0 && precision == 0) digits[count++] = '0';
  std::reverse(digits, digits + count);

  FieldText text;
  if (isSigned) text.sign = SignFor(negative, directive);
  if (directive.alternate && !isSigned) {
    if (radix == 8) text.prefix = "0";
    else if (radix == 16) text.prefix = conversion == 'x' ? "0x" : "0X";
  }
  text.leadingZeros = static_cast<uint64_t>(precision) > count ? precision - count : 0;
  text.head = digits;
  text.headLength = count;
  WriteField(out, directive, text, directive.precision < 0);
}

// ---------------------------------------------------------------------------
// Exact decimal digits of a double.

// Enough for the longest exact expansion (a 53-bit mantissa times 5^1074 has
// 767 digits) and for the 309 integer digits of the largest double.
constexpr int kMaxDecimalDigits = 800;
constexpr uint32_t kLimbBase = 1000000000;  // nine decimal digits per limb
constexpr int kMaxLimbs = 96;

// The value is 0.d0 d1 d2 ... scaled so that digit 0 weighs 10^exponent.
struct Decimal {
  char digits[kMaxDecimalDigits];
  int count = 0;  // 0 for zero; trailing zeros are trimmed
  int exponent = 0;
};

class BigDecimal {
 public:
  explicit BigDecimal(uint64_t value) {
    do {
      limbs_[count_++] = static_cast<uint32_t>(value % kLimbBase);
      value /= kLimbBase;
    } while (value != 0);
  }

  void Multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < count_; ++i) {
      uint64_t product = static_cast<uint64_t>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<uint32_t>(product % kLimbBase);
      carry = product / kLimbBase;
    }
    while (carry != 0) {
      limbs_[count_++] = static_cast<uint32_t>(carry % kLimbBase);
      carry /= kLimbBase;
    }
  }

  // Writes the decimal digits, most significant first; -> their number.
  int ToDigits(char* out) const {
    char first[10];
    int length = 0;
    uint32_t top = limbs_[count_ - 1];
    do {
      first[length++] = static_cast<char>('0' + top % 10);
      top /= 10;
    } while (top != 0);
    int written = 0;
    while (length > 0) out[written++] = first[--length];
    for (int i = count_ - 2; i >= 0; --i) {
      uint32_t limb = limbs_[i];
      for (int d = 8; d >= 0; --d) {
        out[written + d] = static_cast<char>('0' + limb % 10);
        limb /= 10;
      }
      written += 9;
    }
    return written;
  }

 private:
  uint32_t limbs_[kMaxLimbs];
  int count_ = 0;
};

void TrimTrailingZeros(Decimal& decimal) {
  while (decimal.count > 0 && decimal.digits[decimal.count - 1] == '0') --decimal.count;
}

// The exact decimal expansion of a finite, non-negative double.
void ToExactDecimal(double magnitude, Decimal& decimal) {
  uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int binaryExponent;
  if (biased == 0) {
    binaryExponent = -1074;
  } else {
    mantissa |= uint64_t{1} << 52;
    binaryExponent = biased - 1075;
  }
  decimal.count = 0;
  decimal.exponent = 0;
  if (mantissa == 0) return;
  int zeros = std::countr_zero(mantissa);
  mantissa >>= zeros;
  binaryExponent += zeros;

  BigDecimal number(mantissa);
  int fractionDigits = 0;
  if (binaryExponent >= 0) {
    for (int left = binaryExponent; left > 0; left -= 31) number.Multiply(1u << std::min(left, 31));
  } else {
    // m / 2^k has the digits of m * 5^k, with k of them after the point.
    fractionDigits = -binaryExponent;
    int left = fractionDigits;
    for (; left >= 13; left -= 13) number.Multiply(1220703125u);  // 5^13
    uint32_t rest = 1;
    while (left-- > 0) rest *= 5;
    number.Multiply(rest);
  }
  decimal.count = number.ToDigits(decimal.digits);
  decimal.exponent = decimal.count - 1 - fractionDigits;
  TrimTrailingZeros(decimal);
}

// Keeps the first `keep` digits. Only a remainder above half of the last kept
// digit rounds up; an exact half is dropped, as the runtime has always printed
// (2.5 at precision 0 is "2"). The digits are the exact value's: making them by
// multiplying by ten in double precision gets ordinary values wrong
// (2254258.0 would print as 2.254259e+006).
void RoundDecimal(Decimal& decimal, int64_t keep) {
  if (keep >= decimal.count) return;
  if (keep < 0) {
    decimal.count = 0;
    decimal.exponent = 0;
    return;
  }
  char next = decimal.digits[keep];
  bool roundUp = next > '5' || (next == '5' && decimal.count > keep + 1);
  decimal.count = static_cast<int>(keep);
  if (!roundUp) {
    TrimTrailingZeros(decimal);
    if (decimal.count == 0) decimal.exponent = 0;
    return;
  }
  int position = decimal.count - 1;
  while (position >= 0 && decimal.digits[position] == '9') --position;
  if (position < 0) {
    // All nines (or nothing kept): the carry makes a new leading 1.
    decimal.digits[0] = '1';
    decimal.count = 1;
    decimal.exponent += 1;
    return;
  }
  ++decimal.digits[position];
  decimal.count = position + 1;
}

// %f of a finite, non-negative value taken straight from its bits: the value
// rounded at `precision` fraction digits exactly as RoundDecimal rounds its
// exact expansion (a remainder above half rounds up, an exact half down), in
// the same trimmed form. Only while the value times 10^precision is exact in
// 128 bits; false otherwise, and for the exact expansion to do it.
bool RoundedFixedDecimal(double magnitude, int precision, Decimal& decimal) {
  static constexpr uint64_t kPowersOfTen[] = {
      1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u,
      10000000000u, 100000000000u, 1000000000000u, 10000000000000u, 100000000000000u,
      1000000000000000u, 10000000000000000u, 100000000000000000u, 1000000000000000000u,
      10000000000000000000u};
  if (precision < 0 || precision >= static_cast<int>(std::size(kPowersOfTen))) return false;
  uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int binaryExponent = -1074;
  if (biased != 0) {
    mantissa |= uint64_t{1} << 52;
    binaryExponent = biased - 1075;
  }
  // The mantissa (below 2^53) times 10^precision (below 2^64) stays below
  // 2^117, so a shift of up to 10 to the left still fits.
  if (binaryExponent > 10 || binaryExponent <= -128) return false;
  using Wide = unsigned __int128;
  Wide scaled = static_cast<Wide>(mantissa) * kPowersOfTen[precision];
  if (binaryExponent >= 0) {
    scaled <<= binaryExponent;
  } else {
    const int shift = -binaryExponent;
    const Wide remainder = scaled & ((Wide{1} << shift) - 1);
    scaled >>= shift;
    if (remainder > (Wide{1} << (shift - 1))) ++scaled;
  }
  decimal.count = 0;
  decimal.exponent = 0;
  if (scaled == 0) return true;
  // At most 39 digits: nineteen below 10^19, padded with zeros when more
  // follow, then those above it.
  constexpr uint64_t kTenToNineteen = 10000000000000000000u;
  char reversed[40];
  int length = 0;
  if (scaled <= std::numeric_limits<uint64_t>::max()) {
    length = static_cast<int>(DecimalDigits(static_cast<uint64_t>(scaled), reversed));
  } else {
    length = static_cast<int>(DecimalDigits(static_cast<uint64_t>(scaled % kTenToNineteen), reversed));
    while (length < 19) reversed[length++] = '0';
    length += static_cast<int>(
        DecimalDigits(static_cast<uint64_t>(scaled / kTenToNineteen), reversed + length));
  }
  for (int i = 0; i < length; ++i) decimal.digits[i] = reversed[length - 1 - i];
  decimal.count = length;
  decimal.exponent = length - 1 - precision;
  TrimTrailingZeros(decimal);
  return true;
}

char DigitAt(const Decimal& decimal, int64_t index) {
  return index >= 0 && index < decimal.count ? decimal.digits[index] : '0';
}

// ---------------------------------------------------------------------------
// Floating-point fields.

// Room for 310 integer digits, the point and every fraction digit a double can
// have (1,074), with margin; longer fields continue as counted zeros.
constexpr size_t kFloatHeadBytes = 1600;

struct FloatBuffers {
  char head[kFloatHeadBytes];
  char tail[16];
  Decimal decimal;
};

size_t WriteExponent(char* out, char letter, int exponent, int minimumDigits) {
  size_t length = 0;
  out[length++] = letter;
  out[length++] = exponent < 0 ? '-' : '+';
  unsigned int magnitude = static_cast<unsigned int>(exponent < 0 ? -exponent : exponent);
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count < minimumDigits) digits[count++] = '0';
  while (count > 0) out[length++] = digits[--count];
  return length;
}

// %f text of an already decimal value, rounded at `precision` fraction digits.
// The precision is 64-bit: %#g passes precision - exponent - 1, which can pass
// the int range for a precision near it.
void BuildFixed(Decimal& decimal, int64_t precision, bool alternate, FloatBuffers& buffers,
                FieldText& text) {
  RoundDecimal(decimal, decimal.exponent + precision + 1);
  char* head = buffers.head;
  size_t length = 0;
  if (decimal.count == 0 || decimal.exponent < 0) {
    head[length++] = '0';
  } else {
    for (int64_t i = 0; i <= decimal.exponent; ++i) head[length++] = DigitAt(decimal, i);
  }
  if (precision >= 1 || alternate) head[length++] = '.';
  int64_t stored = std::clamp<int64_t>(static_cast<int64_t>(decimal.count) - decimal.exponent - 1,
                                       0, precision);
  for (int64_t j = 1; j <= stored; ++j) head[length++] = DigitAt(decimal, decimal.exponent + j);
  text.head = head;
  text.headLength = length;
  text.trailingZeros = static_cast<uint64_t>(precision - stored);
}

// %e text, rounded at `precision` fraction digits.
void BuildScientific(Decimal& decimal, int precision, bool alternate, char letter,
                     FloatBuffers& buffers, FieldText& text) {
  RoundDecimal(decimal, static_cast<int64_t>(precision) + 1);
  char* head = buffers.head;
  size_t length = 0;
  head[length++] = DigitAt(decimal, 0);
  if (precision >= 1 || alternate) head[length++] = '.';
  int64_t stored = std::clamp<int64_t>(decimal.count - 1, 0, precision);
  for (int64_t j = 1; j <= stored; ++j) head[length++] = DigitAt(decimal, j);
  text.head = head;
  text.headLength = length;
  text.trailingZeros = static_cast<uint64_t>(precision - stored);
  int exponent = decimal.count == 0 ? 0 : decimal.exponent;
  text.tailLength = WriteExponent(buffers.tail, letter, exponent, 3);
  text.tail = buffers.tail;
}

void BuildGeneral(Decimal& decimal, int precision, bool alternate, char letter,
                  FloatBuffers& buffers, FieldText& text) {
  int significant = precision < 0 ? 6 : (precision == 0 ? 1 : precision);
  RoundDecimal(decimal, significant);
  int exponent = decimal.count == 0 ? 0 : decimal.exponent;
  int64_t lastNonZero = decimal.count >= 2 ? decimal.count - 2 : -1;
  if (exponent < -4 || exponent >= significant) {
    int64_t fraction = alternate ? significant - 1 : lastNonZero + 1;
    BuildScientific(decimal, static_cast<int>(fraction), alternate, letter, buffers, text);
    return;
  }
  // The fixed form prints the digits rounded once, above. Rounding the value
  // again at the fixed precision rounds twice (1.2345678 would print 1.23458).
  int64_t fraction;
  if (alternate) {
    fraction = static_cast<int64_t>(significant) - exponent - 1;
  } else if (exponent < 0) {
    fraction = std::min<int64_t>(lastNonZero - exponent + 1,
                                 static_cast<int64_t>(significant) - exponent - 1);
  } else {
    fraction = std::max<int64_t>(lastNonZero - exponent + 1, 0);
  }
  BuildFixed(decimal, fraction, alternate, buffers, text);
}

void BuildHex(double magnitude, int precision, bool alternate, bool upper, FloatBuffers& buffers,
              FieldText& text) {
  uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  int exponent = 0;
  char leading = '1';
  if (biased == 0 && fraction == 0) {
    leading = '0';
  } else if (biased == 0) {
    // Subnormal: doubled until its leading bit is the units bit.
    exponent = -1022;
    while ((fraction & (uint64_t{1} << 52)) == 0) {
      fraction <<= 1;
      --exponent;
    }
    fraction &= (uint64_t{1} << 52) - 1;
  } else {
    exponent = biased - 1023;
  }
  int storedDigits = std::min(precision, 13);
  if (storedDigits < 13) {
    int droppedBits = 52 - 4 * storedDigits;
    uint64_t dropped = fraction & ((uint64_t{1} << droppedBits) - 1);
    uint64_t half = uint64_t{1} << (droppedBits - 1);
    fraction >>= droppedBits;
    if (leading == '1' && dropped > half) {
      ++fraction;
      if (fraction >> (4 * storedDigits)) {
        fraction = 0;
        ++exponent;
      }
    }
    fraction <<= droppedBits;
  }
  const char* digitSet = upper ? kUpperDigits : kLowerDigits;
  char* head = buffers.head;
  size_t length = 0;
  head[length++] = leading;
  if (precision >= 1 || alternate) head[length++] = '.';
  for (int i = 0; i < storedDigits; ++i) head[length++] = digitSet[(fraction >> (48 - 4 * i)) & 0xF];
  text.head = head;
  text.headLength = length;
  text.trailingZeros = static_cast<uint64_t>(precision - storedDigits);
  text.tailLength = WriteExponent(buffers.tail, upper ? 'P' : 'p', exponent, 1);
  text.tail = buffers.tail;
}

// The short texts that stand for NaN and infinity, by the characters allowed.
const char* SpecialText(bool isNaN, int precision, bool alternate) {
  static const char* const kNaNTexts[] = {"1", "1.", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
  static const char* const kInfinityTexts[] = {"1", "1.", "1.$", "1.#J", "1.#IO", "1.#INF"};
  if (precision == 0) return alternate ? "1." : "1";
  int characters = isNaN ? std::min(precision, 5) + 2 : std::min(precision, 4) + 2;
  return isNaN ? kNaNTexts[characters - 1] : kInfinityTexts[characters - 1];
}

void BuildSpecial(bool isNaN, const Directive& directive, int precision, FloatBuffers& buffers,
                  FieldText& text) {
  uint32_t conversion = directive.conversion;
  bool general = conversion == 'g' || conversion == 'G';
  int chosen = general ? (directive.precision < 0 ? 5 : std::max(directive.precision - 1, 0)) : precision;
  const char* special = SpecialText(isNaN, chosen, directive.alternate);
  text.head = special;
  text.headLength = std::strlen(special);
  // Padded with zeros to precision + 2 characters; at precision 0 the text is
  // left as it is, so that infinity never reads as "10".
  if (!general && precision > 0 && static_cast<uint64_t>(precision) + 2 > text.headLength) {
    text.trailingZeros = static_cast<uint64_t>(precision) + 2 - text.headLength;
  }
  size_t tailLength = 0;
  if (conversion == 'e' || conversion == 'E') {
    tailLength = WriteExponent(buffers.tail, static_cast<char>(conversion), 0, 3);
  } else if (conversion == 'a' || conversion == 'A') {
    text.prefix = "0x";
    tailLength = WriteExponent(buffers.tail, conversion == 'A' ? 'P' : 'p', 0, 1);
  }
  text.tail = buffers.tail;
  text.tailLength = tailLength;
}

template <bool Fast>
void FormatFloat(Output<Fast>& out, const Directive& directive, Arguments& args) {
  double value = va_arg(args.list, double);
  uint32_t conversion = directive.conversion;
  int precision = directive.precision < 0 ? 6 : directive.precision;
  bool isNaN = std::isnan(value);
  bool isInfinite = std::isinf(value);
  bool negative = !isNaN && value < 0;
  double magnitude = negative ? -value : (value == 0 ? 0.0 : value);

  FloatBuffers buffers;
  FieldText text;
  text.sign = SignFor(negative, directive);

  if (isNaN || isInfinite) {
    BuildSpecial(isNaN, directive, precision, buffers, text);
  } else if (conversion == 'a' || conversion == 'A') {
    // A prefix, so zero padding follows it: zeros in front of "0x" would not
    // read as a number.
    text.prefix = "0x";
    BuildHex(magnitude, precision, directive.alternate, conversion == 'A', buffers, text);
  } else if (conversion == 'f' && Fast && RoundedFixedDecimal(magnitude, precision, buffers.decimal)) {
    BuildFixed(buffers.decimal, precision, directive.alternate, buffers, text);
  } else {
    ToExactDecimal(magnitude, buffers.decimal);
    if (conversion == 'f') {
      BuildFixed(buffers.decimal, precision, directive.alternate, buffers, text);
    } else if (conversion == 'e' || conversion == 'E') {
      BuildScientific(buffers.decimal, precision, directive.alternate, static_cast<char>(conversion),
                      buffers, text);
    } else {
      BuildGeneral(buffers.decimal, directive.precision, directive.alternate,
                   conversion == 'G' ? 'E' : 'e', buffers, text);
    }
  }
  WriteField(out, directive, text, true);
}

// ---------------------------------------------------------------------------
// Characters and strings.

struct ArgumentEncodings {
  CharEncoding narrow;  // %c and %s with the wide flag 0
  CharEncoding wide;    // %C and %S with the wide flag 0
};

CharEncoding ArgumentEncoding(uint32_t conversion, int wideFlag, const ArgumentEncodings& codes) {
  bool lowerCase = conversion == 'c' || conversion == 's';
  bool narrow = wideFlag ? !lowerCase : lowerCase;
  return narrow ? codes.narrow : codes.wide;
}

template <bool Fast>
void FormatCharacter(Output<Fast>& out, const Directive& directive, CharEncoding formatCode,
                     CharEncoding argumentCode, Arguments& args) {
  uint32_t code = va_arg(args.list, unsigned int);
  int unitSize = CodeUnitSize(argumentCode);
  if (unitSize == 1) code &= 0xFF;
  else if (unitSize == 2) code &= 0xFFFF;
  // A character the format encoding has no code for is left out.
  bool dropped = false;
  if (argumentCode != formatCode && code != 0) {
    code = CodeCharConvert(code, argumentCode, formatCode);
    dropped = code == 0;
  }
  uint64_t padding = directive.width >= 2 ? static_cast<uint64_t>(directive.width) - 1 : 0;
  if (!directive.leftJustify) out.PutRepeated(directive.zeroPad ? '0' : ' ', padding);
  if (!dropped) out.Put(code);
  if (directive.leftJustify) out.PutRepeated(' ', padding);
}

// Code units before the terminator, looking at no more than `limit` of them.
size_t UnitLength(const void* text, int unitSize, size_t limit) {
  const unsigned char* bytes = static_cast<const unsigned char*>(text);
  size_t length = 0;
  switch (unitSize) {
    case 1:
      while (length < limit && bytes[length] != 0) ++length;
      break;
    case 2:
      while (length < limit && (bytes[2 * length] | bytes[2 * length + 1]) != 0) ++length;
      break;
    case 4:
      while (length < limit && (bytes[4 * length] | bytes[4 * length + 1] |
                                bytes[4 * length + 2] | bytes[4 * length + 3]) != 0) {
        ++length;
      }
      break;
    default:
      break;
  }
  return length;
}

template <bool Fast>
void FormatString(Output<Fast>& out, const Directive& directive, CharEncoding formatCode, int formatUnit,
                  CharEncoding argumentCode, Arguments& args) {
  const void* argument = va_arg(args.list, const void*);
  if (argument == nullptr) return;

  const void* text = argument;
  unsigned char stackBuffer[kStackStringBytes];
  void* allocated = nullptr;
  if (argumentCode != formatCode) {
    int argumentUnit = CodeUnitSize(argumentCode);
    size_t length = argumentUnit > 0 ? UnitLength(argument, argumentUnit, SIZE_MAX) : 0;
    // Each source unit gives at most one character of at most 6 bytes.
    size_t workBytes = (length + 1) * static_cast<size_t>(formatUnit) * 8;
    void* work = stackBuffer;
    if (workBytes > kStackStringBytes) {
      allocated = TrackedAlloc(workBytes, __FILE__, __LINE__);
      if (allocated == nullptr) return;
      work = allocated;
    }
    int sourceLength = static_cast<int>(std::min<size_t>(length, INT_MAX));
    if (CodeStrConvert(argument, sourceLength, argumentCode, work, workBytes, formatCode) <= 0) {
      std::memset(work, 0, formatUnit);
    }
    text = work;
  }

  size_t limit = directive.precision >= 0 ? static_cast<size_t>(directive.precision) : SIZE_MAX;
  size_t units = UnitLength(text, formatUnit, limit);
  uint64_t padding = directive.width > 0 && static_cast<size_t>(directive.width) > units ? directive.width - units : 0;
  uint32_t padCode = directive.zeroPad && !directive.leftJustify ? '0' : ' ';
  if (!directive.leftJustify) out.PutRepeated(padCode, padding);
  out.PutUnits(static_cast<const unsigned char*>(text), units);
  if (directive.leftJustify) out.PutRepeated(' ', padding);
  TrackedFree(allocated);
}

}  // namespace

uint32_t UInt64Mod(const uint64_t* value, uint32_t divisor) {
  if (divisor == 0) return 0;
  return static_cast<uint32_t>(*value % divisor);
}

namespace {

template <bool Fast>
int FormatWith(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
               size_t sizeInUnits, const void* format, va_list args) {
  int unitSize = CodeUnitSize(formatCode);
  // No buffer, or an encoding with no unit size, holds no terminator: 0, as
  // for a buffer too small, rather than a write through null.
  if (buffer == nullptr || unitSize <= 0) return 0;
  size_t sizeBytes = std::min(sizeInUnits, kMaxUnits) * static_cast<size_t>(unitSize);
  if (sizeBytes < static_cast<size_t>(unitSize)) return 0;

  CodeArray formatCodes(format, formatCode);
  const int32_t* codes = formatCodes.Codes();
  if (codes == nullptr) return -1;

  Arguments arguments;
  va_copy(arguments.list, args);
  ArgumentEncodings argumentCodes{charArgCode, wideArgCode};
  Output<Fast> out(buffer, sizeBytes, formatCode, unitSize);

  size_t index = 0;
  while (codes[index] != 0 && !out.OnlyTerminatorLeft()) {
    uint32_t code = static_cast<uint32_t>(codes[index]);
    if constexpr (Fast) {
      // A run of ASCII literals at once.
      size_t end = index;
      while (IsAsciiLiteral(codes[end])) ++end;
      if (end - index > 1 && out.PutAsciiCodes(codes + index, end - index)) {
        index = end;
        continue;
      }
    }
    if (code != '%') {
      if (!out.Put(code)) break;
      ++index;
      continue;
    }
    ++index;
    Directive directive;
    ParseResult result = ParseDirective(codes, index, arguments, directive);
    if (result == ParseResult::EndOfFormat) break;
    if (result == ParseResult::Abandoned) {
      // The character that abandoned the directive is a literal.
      if (!out.Put(static_cast<uint32_t>(codes[index]))) break;
      ++index;
      continue;
    }
    switch (directive.conversion) {
      case 'c':
      case 'C':
        FormatCharacter(out, directive, formatCode,
                        ArgumentEncoding(directive.conversion, wideFlag, argumentCodes), arguments);
        break;
      case 's':
      case 'S':
        FormatString(out, directive, formatCode, unitSize,
                     ArgumentEncoding(directive.conversion, wideFlag, argumentCodes), arguments);
        break;
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p':
        FormatInteger(out, directive, arguments);
        break;
      case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
        FormatFloat(out, directive, arguments);
        break;
      default:  // 'n' and 'Z' write nothing and take no argument
        break;
    }
  }
  va_end(arguments.list);
  return out.Finish();
}

}  // namespace

int CodeVFormat(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                size_t sizeInUnits, const void* format, va_list args) {
  return FormatWith<true>(formatCode, wideFlag, charArgCode, wideArgCode, buffer, sizeInUnits,
                          format, args);
}

int CodeVFormatPlain(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                     size_t sizeInUnits, const void* format, va_list args) {
  return FormatWith<false>(formatCode, wideFlag, charArgCode, wideArgCode, buffer, sizeInUnits,
                           format, args);
}

int CodeSNPrintf(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                 size_t sizeInUnits, const void* format, ...) {
  va_list args;
  va_start(args, format);
  int result = CodeVFormat(formatCode, wideFlag, charArgCode, wideArgCode, buffer, sizeInUnits,
                           format, args);
  va_end(args);
  return result;
}

int CodeSPrintf(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                const void* format, ...) {
  va_list args;
  va_start(args, format);
  int result = CodeVFormat(formatCode, wideFlag, charArgCode, wideArgCode, buffer, kMaxUnits,
                           format, args);
  va_end(args);
  return result;
}

int CodeVSPrintf(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                 const void* format, va_list args) {
  return CodeVFormat(formatCode, wideFlag, charArgCode, wideArgCode, buffer, kMaxUnits, format,
                     args);
}
