#include "Scan.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "CodeArray.h"
#include "Memory.h"

namespace {

// Decoded texts live on the stack up to this size and on the heap beyond.
// Each digit run of a number holds at most this many digits.
constexpr int kMaxDigits = 255;
// Fields without a width run as far as the input allows.
constexpr int kUnlimited = INT_MAX;

bool IsSpace(int32_t code) { return code == 9 || code == 10 || code == 13 || code == 32; }

int DigitValue(int32_t code, int base) {
  int value = -1;
  if (code >= '0' && code <= '9') value = code - '0';
  else if (code >= 'a' && code <= 'f') value = code - 'a' + 10;
  else if (code >= 'A' && code <= 'F') value = code - 'A' + 10;
  return value < base ? value : -1;
}


enum class SizeLetter { None, Short, Long, Int64 };

struct Field {
  bool suppress = false;
  int width = kUnlimited;
  bool hasWidth = false;
  SizeLetter size = SizeLetter::None;
  int32_t letter = 0;
};

// A %[ set: codes 0-255 in a bitmap; larger codes are looked up in the format
// itself, so a set of any length fits.
class CharSet {
 public:
  CharSet(const int32_t* begin, const int32_t* end) : begin_(begin), end_(end) {
    Walk([this](uint32_t low, uint32_t high) {
      for (uint32_t code = low; code <= high && code < 256; ++code) lowCodes_[code] = true;
      return false;
    });
  }

  bool Contains(int32_t code) const {
    const uint32_t value = static_cast<uint32_t>(code);
    if (value < 256) return lowCodes_[value];
    return Walk([value](uint32_t low, uint32_t high) { return low == value && high == value; });
  }

 private:
  // Calls visit(low, high) for every member or range; stops when it returns true.
  template <typename Visit>
  bool Walk(Visit visit) const {
    bool afterRange = false;
    for (const int32_t* p = begin_; p < end_;) {
      // A '-' first, last or right after a range is an ordinary member.
      if (*p == '-' && p > begin_ && p + 1 < end_ && !afterRange) {
        // Ranges run between the low bytes; the first end is already a member.
        const uint32_t a = static_cast<uint32_t>(p[-1]) & 0xFF;
        const uint32_t b = static_cast<uint32_t>(p[1]) & 0xFF;
        if (visit(a < b ? a : b, a < b ? b : a)) return true;
        afterRange = true;
        p += 2;
        continue;
      }
      const uint32_t code = static_cast<uint32_t>(*p);
      if (visit(code, code)) return true;
      afterRange = false;
      ++p;
    }
    return false;
  }

  const int32_t* begin_;
  const int32_t* end_;
  bool lowCodes_[256] = {};
};

class Scanner {
 public:
  Scanner(CharEncoding formatCode, int wideFlag, CharEncoding charArgCode,
          CharEncoding wideArgCode, const int32_t* input, const int32_t* format, va_list args)
      : formatCode_(formatCode),
        wideFlag_(wideFlag != 0),
        charArgCode_(charArgCode),
        wideArgCode_(wideArgCode),
        in_(input),
        fmt_(format) {
    va_copy(args_, args);
  }
  ~Scanner() { va_end(args_); }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  int Run() {
    while (fmt_[fp_] != 0) {
      const int32_t code = fmt_[fp_];
      if (code == '%' && fmt_[fp_ + 1] == '%') {
        // Matched like a one-code literal: the input code goes either way.
        if (in_[ip_] != 0) ++ip_;
        fp_ += 2;
      } else if (code == '%') {
        Field field;
        if (!ParseField(field) || !Convert(field)) break;
      } else if (IsSpace(code)) {
        while (IsSpace(fmt_[fp_])) ++fp_;
        SkipInputSpace();
        if (in_[ip_] == 0) break;
      } else {
        MatchLiteralRun(false);
      }
    }
    return stored_;
  }

 private:
  void SkipInputSpace() {
    while (IsSpace(in_[ip_])) ++ip_;
  }

  // Reads '*', width and size; leaves fp_ on the conversion letter's successor
  // (or on an unlisted letter, which starts a literal run). False ends the scan.
  bool ParseField(Field& field) {
    ++fp_;
    if (fmt_[fp_] == '*') {
      field.suppress = true;
      ++fp_;
    }
    if (DigitValue(fmt_[fp_], 10) >= 0) {
      int64_t width = 0;
      for (int digit; (digit = DigitValue(fmt_[fp_], 10)) >= 0; ++fp_) {
        width = width * 10 + digit;
        if (width > kUnlimited) width = kUnlimited;
      }
      if (width == 0) return false;
      field.width = static_cast<int>(width);
      field.hasWidth = true;
    }
    const int32_t sizeLetter = fmt_[fp_];
    if (sizeLetter == 'I' && fmt_[fp_ + 1] == '6' && fmt_[fp_ + 2] == '4') {
      field.size = SizeLetter::Int64;
      fp_ += 3;
    } else if (sizeLetter == 'h' || sizeLetter == 'H') {
      field.size = SizeLetter::Short;
      ++fp_;
    } else if (sizeLetter == 'l' || sizeLetter == 'L') {
      field.size = SizeLetter::Long;
      ++fp_;
    }
    field.letter = fmt_[fp_];
    if (field.letter == 0) return false;
    if (IsListedLetter(field.letter)) ++fp_;
    return true;
  }

  static bool IsListedLetter(int32_t letter) {
    switch (letter) {
      case 'd': case 'D': case 'u': case 'U': case 'i': case 'I': case 'o': case 'O':
      case 'x': case 'X': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
      case 'c': case 'C': case 's': case 'S': case '[':
        return true;
      default:
        return false;
    }
  }

  // False ends the scan.
  bool Convert(const Field& field) {
    switch (field.letter) {
      case 'd': case 'D': case 'u': case 'U':
        return ScanInteger(field, 10);
      case 'x': case 'X':
        return ScanInteger(field, 16);
      case 'o': case 'O':
        return ScanInteger(field, 8);
      case 'i': case 'I':
        return ScanInteger(field, 0);
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        return ScanFloat(field);
      case 'c': case 'C':
        return ScanChars(field);
      case 's': case 'S':
        return ScanString(field);
      case '[':
        return ScanSet(field);
      default:
        // An unknown letter counts as a field and is then matched literally.
        if (!field.suppress) ++stored_;
        MatchLiteralRun(true);
        return true;
    }
  }

  // Compares format codes up to the next white space or '%' with the input,
  // consuming each compared input code; a difference skips the rest of the run.
  // withFirst forces the current format code into the run whatever it is.
  void MatchLiteralRun(bool withFirst) {
    auto inRun = [](int32_t code) { return code != 0 && !IsSpace(code) && code != '%'; };
    bool first = withFirst;
    while (first || inRun(fmt_[fp_])) {
      first = false;
      if (in_[ip_] == 0) {
        ++fp_;
        break;
      }
      const bool same = in_[ip_] == fmt_[fp_];
      ++ip_;
      ++fp_;
      if (!same) break;
    }
    while (inRun(fmt_[fp_])) ++fp_;
  }

  // Skips white space and takes a '-' sign within the width. False ends the scan.
  bool StartNumber(int& remaining, bool& negative) {
    SkipInputSpace();
    if (in_[ip_] == 0) return false;
    negative = false;
    if (in_[ip_] == '-') {
      negative = true;
      ++ip_;
      --remaining;
      if (remaining == 0) return false;
    }
    return true;
  }

  // Up to kMaxDigits digits of the base within the width, each handed to take;
  // the count read.
  template <typename Take>
  int TakeDigits(int base, int& remaining, Take take) {
    int count = 0;
    for (int digit; count < kMaxDigits && remaining > 0 && (digit = DigitValue(in_[ip_], base)) >= 0;
         ++count) {
      take(digit);
      ++ip_;
      --remaining;
    }
    return count;
  }

  // base 0 is %i: decimal, "0x" hexadecimal or "0" octal.
  bool ScanInteger(const Field& field, int base) {
    int remaining = field.width;
    bool negative = false;
    if (!StartNumber(remaining, negative)) return false;
    uint64_t value = 0;
    if (base == 0 && in_[ip_] == '0') {
      ++ip_;
      --remaining;
      base = 8;
      if (remaining > 0 && in_[ip_] == 'x') {
        ++ip_;
        --remaining;
        base = 16;
      }
    } else if (base == 0) {
      base = 10;
    }
    const uint64_t radix = static_cast<uint64_t>(base);
    auto take = [&](int digit) { value = value * radix + static_cast<uint64_t>(digit); };
    if (TakeDigits(base, remaining, take) == 0) return false;
    if (negative) value = 0 - value;
    unsigned char* target = TakeOutput(field);
    if (target == nullptr) return true;
    if (field.size == SizeLetter::Int64) {
      std::memcpy(target, &value, sizeof value);
    } else if (field.size == SizeLetter::Short) {
      const uint16_t low = static_cast<uint16_t>(value);
      std::memcpy(target, &low, sizeof low);
    } else {
      const uint32_t low = static_cast<uint32_t>(value);
      std::memcpy(target, &low, sizeof low);
    }
    return true;
  }

  bool ScanFloat(const Field& field) {
    int remaining = field.width;
    bool negative = false;
    if (!StartNumber(remaining, negative)) return false;

    int integerDigits[kMaxDigits];
    int integerCount = 0;
    TakeDigits(10, remaining, [&](int digit) { integerDigits[integerCount++] = digit; });

    double fraction = 0.0;
    int fractionCount = 0;
    if (remaining > 0 && in_[ip_] == '.') {
      ++ip_;
      --remaining;
      double weight = 0.1;
      fractionCount = TakeDigits(10, remaining, [&](int digit) {
        fraction += digit * weight;
        weight /= 10.0;
      });
    }

    uint64_t exponent = 0;
    bool exponentNegative = false;
    if (remaining > 0 && (in_[ip_] == 'e' || in_[ip_] == 'E')) {
      ++ip_;
      --remaining;
      if (remaining > 0 && (in_[ip_] == '-' || in_[ip_] == '+')) {
        exponentNegative = in_[ip_] == '-';
        ++ip_;
        --remaining;
      }
      TakeDigits(10, remaining,
                 [&](int digit) { exponent = exponent * 10 + static_cast<uint64_t>(digit); });
    }
    if (integerCount == 0 && fractionCount == 0) return false;

    double integer = 0.0;
    double power = 1.0;
    for (int i = integerCount - 1; i >= 0; --i) {
      integer += integerDigits[i] * power;
      power *= 10.0;
    }
    if (negative) {
      integer = -integer;
      fraction = -fraction;
    }
    if (exponentNegative) exponent = 0 - exponent;
    const double mantissa = fraction + integer;
    double value = mantissa;
    // A zero mantissa stays zero, whatever the exponent (not 0 x infinity).
    if (mantissa != 0.0) value = mantissa * PowerOfTen(static_cast<int64_t>(exponent));

    unsigned char* target = TakeOutput(field);
    if (target == nullptr) return true;
    if (field.size == SizeLetter::Long) {
      std::memcpy(target, &value, sizeof value);
    } else {
      const float single = static_cast<float>(value);
      std::memcpy(target, &single, sizeof single);
    }
    return true;
  }

  // 10 to the exponent by repeated multiplication or division. Once the power
  // reaches infinity or zero it stays there, so the loop stops early: a huge
  // exponent in the input would otherwise keep it running for hours.
  static double PowerOfTen(int64_t exponent) {
    double power = 1.0;
    if (exponent >= 0) {
      for (int64_t i = 0; i < exponent && !std::isinf(power); ++i) power *= 10.0;
    } else {
      const uint64_t steps = 0 - static_cast<uint64_t>(exponent);
      for (uint64_t i = 0; i < steps && power != 0.0; ++i) power /= 10.0;
    }
    return power;
  }

  CharEncoding TargetEncoding(int32_t letter) const {
    const bool upper = letter == 'C' || letter == 'S';
    return (wideFlag_ != upper) ? wideArgCode_ : charArgCode_;
  }

  // Writes one input code into output (null: nothing) in the target encoding,
  // when it fits within the units left. Returns the units taken, 0 when it does
  // not fit (the code then stays in the input), -1 when it cannot be written
  // (it is consumed and dropped).
  int WriteCode(int32_t code, CharEncoding target, int unitSize, unsigned char* output,
                int written, int limit) {
    uint32_t converted = static_cast<uint32_t>(code);
    if (target != formatCode_) {
      converted = CodeCharConvert(converted, formatCode_, target);
      // No such character in the target: it is left out, as the output engine
      // does; writing the 0 would cut the text short.
      if (converted == 0) return -1;
    }
    const int bytes = CodeWriteChar(converted, target, nullptr, 16);
    if (bytes <= 0) return -1;
    const int units = bytes / unitSize;
    if (units > limit - written) return 0;
    if (output != nullptr) {
      CodeWriteCharUnbounded(converted, target, output + static_cast<size_t>(written) * unitSize);
    }
    return units;
  }

  // Takes input codes while accept(code) holds, writing them within limit units.
  // Returns the units written. The width counts stored units, not input
  // characters, so a buffer of width + 1 units always holds the field: counted
  // in characters, multibyte text would overrun it.
  template <typename Accept>
  int CopyCodes(CharEncoding target, int unitSize, unsigned char* output, int limit,
                Accept accept) {
    int written = 0;
    while (written < limit && in_[ip_] != 0 && accept(in_[ip_])) {
      const int units = WriteCode(in_[ip_], target, unitSize, output, written, limit);
      if (units == 0) break;
      if (units > 0) written += units;
      ++ip_;
    }
    return written;
  }

  // Counts the field and takes its argument; null when suppressed (no argument).
  unsigned char* TakeOutput(const Field& field) {
    if (field.suppress) return nullptr;
    ++stored_;
    return static_cast<unsigned char*>(va_arg(args_, void*));
  }

  static void Terminate(unsigned char* output, int written, int unitSize) {
    if (output != nullptr) {
      std::memset(output + static_cast<size_t>(written) * unitSize, 0,
                  static_cast<size_t>(unitSize));
    }
  }

  bool ScanChars(const Field& field) {
    const CharEncoding target = TargetEncoding(field.letter);
    const int unitSize = CodeUnitSize(target);
    if (unitSize <= 0) return false;
    const int limit = field.hasWidth ? field.width : 1;
    unsigned char* output = TakeOutput(field);
    CopyCodes(target, unitSize, output, limit, [](int32_t) { return true; });
    return true;
  }

  bool ScanString(const Field& field) {
    SkipInputSpace();
    if (in_[ip_] == 0) return false;
    const CharEncoding target = TargetEncoding(field.letter);
    const int unitSize = CodeUnitSize(target);
    if (unitSize <= 0) return false;
    unsigned char* output = TakeOutput(field);
    const int written = CopyCodes(target, unitSize, output, field.width,
                                  [](int32_t code) { return !IsSpace(code); });
    Terminate(output, written, unitSize);
    return true;
  }

  bool ScanSet(const Field& field) {
    if (field.size != SizeLetter::None) return false;
    bool invert = false;
    if (fmt_[fp_] == '^') {
      invert = true;
      ++fp_;
    }
    const int32_t* begin = fmt_ + fp_;
    const int32_t* end = begin;
    while (*end != 0 && *end != ']') ++end;
    if (*end == 0) return false;
    fp_ = static_cast<int>(end - fmt_) + 1;
    const CharSet set(begin, end);

    SkipInputSpace();
    if (in_[ip_] == 0) return false;
    const int unitSize = CodeUnitSize(formatCode_);
    if (unitSize <= 0) return false;
    unsigned char* output = TakeOutput(field);
    const int written = CopyCodes(formatCode_, unitSize, output, field.width,
                                  [&](int32_t code) { return set.Contains(code) != invert; });
    Terminate(output, written, unitSize);
    return true;
  }

  const CharEncoding formatCode_;
  const bool wideFlag_;
  const CharEncoding charArgCode_;
  const CharEncoding wideArgCode_;
  const int32_t* const in_;
  const int32_t* const fmt_;
  int ip_ = 0;
  int fp_ = 0;
  int stored_ = 0;
  va_list args_;
};

}  // namespace

int CodeVSScanf(CharEncoding formatCode, int wideFlag, CharEncoding charArgCode,
                CharEncoding wideArgCode, const void* input, const void* format, va_list args) {
  CodeArray inputCodes(input, formatCode);
  CodeArray formatCodes(format, formatCode);
  if (inputCodes.Codes() == nullptr || formatCodes.Codes() == nullptr) return 0;
  Scanner scanner(formatCode, wideFlag, charArgCode, wideArgCode, inputCodes.Codes(),
                  formatCodes.Codes(), args);
  return scanner.Run();
}

int CodeSScanf(CharEncoding formatCode, int wideFlag, CharEncoding charArgCode,
               CharEncoding wideArgCode, const void* input, const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int stored = CodeVSScanf(formatCode, wideFlag, charArgCode, wideArgCode, input, format,
                                 args);
  va_end(args);
  return stored;
}
