#include "Scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/Utf8.h"

namespace {

using ByteText = std::string;

// Shift-JIS codes of the few non-ASCII characters the tests use.
uint32_t ShiftJisCode(char32_t c) {
  switch (c) {
    case U'あ': return 0x82A0;
    case U'い': return 0x82A2;
    case U'日': return 0x93FA;
    default: return c < 0x80 ? c : 0;
  }
}

// Encodes text by hand (no library conversion), without a terminator.
ByteText Encode(CharEncoding encoding, std::u32string_view text) {
  ByteText out;
  for (char32_t c : text) {
    if (encoding == 932) {
      const uint32_t code = ShiftJisCode(c);
      EXPECT_NE(code, 0u) << "no Shift-JIS code in the test table";
      if (code > 0xFF) out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    } else if (encoding == 65001) {
      AppendUtf8(out, c);
    } else if (encoding == 1200) {
      auto unit = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
      };
      if (c < 0x10000) {
        unit(c);
      } else {
        unit(0xD800 | ((c - 0x10000) >> 10));
        unit(0xDC00 | (c & 0x3FF));
      }
    } else {
      ADD_FAILURE() << "encoding not in the test table";
    }
  }
  return out;
}

int UnitSize(CharEncoding encoding) { return encoding == 1200 ? 2 : 1; }

ByteText Terminated(CharEncoding encoding, std::u32string_view text) {
  return Encode(encoding, text) + ByteText(static_cast<size_t>(UnitSize(encoding)), '\0');
}

// What one output slot must hold afterwards.
struct I32 { int32_t value; };
struct I16 { int16_t value; };
struct I64 { int64_t value; };
struct F32 { float value; };
struct F64 { double value; };
struct Str { std::u32string text; };    // terminated text
struct Chars { std::u32string text; };  // units without a terminator
struct Untouched {};
using Expect = std::variant<I32, I16, I64, F32, F64, Str, Chars, Untouched>;

constexpr unsigned char kFill = 0xAB;
constexpr size_t kSlotBytes = 64;

struct Slots {
  unsigned char bytes[4][kSlotBytes];
  Slots() { std::memset(bytes, kFill, sizeof bytes); }
};

bool FilledFrom(const unsigned char* slot, size_t offset) {
  for (size_t i = offset; i < kSlotBytes; ++i) {
    if (slot[i] != kFill) return false;
  }
  return true;
}

template <typename T>
T Read(const unsigned char* slot) {
  T value;
  std::memcpy(&value, slot, sizeof value);
  return value;
}

// Checks one slot; text expectations are encoded in textEncoding.
void CheckSlot(const unsigned char* slot, const Expect& expect, CharEncoding textEncoding) {
  if (auto* e = std::get_if<I32>(&expect)) {
    EXPECT_EQ(Read<int32_t>(slot), e->value);
    EXPECT_TRUE(FilledFrom(slot, 4));
  } else if (auto* e = std::get_if<I16>(&expect)) {
    EXPECT_EQ(Read<int16_t>(slot), e->value);
    EXPECT_TRUE(FilledFrom(slot, 2));
  } else if (auto* e = std::get_if<I64>(&expect)) {
    EXPECT_EQ(Read<int64_t>(slot), e->value);
  } else if (auto* e = std::get_if<F32>(&expect)) {
    EXPECT_FLOAT_EQ(Read<float>(slot), e->value);
    EXPECT_TRUE(FilledFrom(slot, 4));
  } else if (auto* e = std::get_if<F64>(&expect)) {
    const double value = Read<double>(slot);
    if (std::isinf(e->value) || e->value == 0.0) {
      EXPECT_EQ(value, e->value);
      EXPECT_EQ(std::signbit(value), std::signbit(e->value));
    } else {
      EXPECT_DOUBLE_EQ(value, e->value);
    }
  } else if (auto* e = std::get_if<Str>(&expect)) {
    const ByteText expected = Terminated(textEncoding, e->text);
    EXPECT_EQ(ByteText(reinterpret_cast<const char*>(slot), expected.size()), expected);
    EXPECT_TRUE(FilledFrom(slot, expected.size()));
  } else if (auto* e = std::get_if<Chars>(&expect)) {
    const ByteText expected = Encode(textEncoding, e->text);
    EXPECT_EQ(ByteText(reinterpret_cast<const char*>(slot), expected.size()), expected);
    EXPECT_TRUE(FilledFrom(slot, expected.size()));
  } else {
    EXPECT_TRUE(FilledFrom(slot, 0));
  }
}

struct Row {
  std::u32string format;
  std::u32string input;
  int stored;
  std::vector<Expect> slots;
};

// Every field of text stores in the format's own encoding here, so one table
// runs unchanged in each encoding.
void RunRows(const std::vector<Row>& rows, CharEncoding encoding) {
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "encoding " << encoding << " format #"
                 << std::string(row.format.begin(), row.format.end()) << "# input #"
                 << std::string(row.input.begin(), row.input.end()) << "#");
    const ByteText format = Terminated(encoding, row.format);
    const ByteText input = Terminated(encoding, row.input);
    Slots slots;
    const int wideFlag = encoding == 1200 ? 1 : 0;
    const int stored = CodeSScanf(encoding, wideFlag, encoding, encoding, input.data(),
                                  format.data(), slots.bytes[0], slots.bytes[1], slots.bytes[2],
                                  slots.bytes[3]);
    EXPECT_EQ(stored, row.stored);
    for (size_t i = 0; i < 4; ++i) {
      const Expect expect = i < row.slots.size() ? row.slots[i] : Expect{Untouched{}};
      CheckSlot(slots.bytes[i], expect, encoding);
    }
  }
}

const CharEncoding kEncodings[] = {932, 65001, 1200};

TEST(ScanIntegers, ConversionsWidthsAndSizes) {
  const std::vector<Row> rows = {
      {U"%d%d", U"12 -7 ", 2, {I32{12}, I32{-7}}},
      {U"%d", U"+5", 0, {}},
      {U"%d", U"", 0, {}},
      {U"%d", U"   ", 0, {}},
      {U"%D", U"\t\r\n 42x", 1, {I32{42}}},
      {U"%3d%d", U"12345", 2, {I32{123}, I32{45}}},
      {U"%2d", U"-5", 1, {I32{-5}}},
      {U"%1d", U"-5", 0, {}},
      {U"%5d", U"-", 0, {}},
      {U"%d", U"99999999999", 1, {I32{1215752191}}},  // low 32 bits
      {U"%u", U"-1", 1, {I32{-1}}},
      {U"%U%ld%Ld", U"7 8 9", 3, {I32{7}, I32{8}, I32{9}}},
      {U"%hd", U"70000", 1, {I16{4464}}},
      {U"%Hu", U"-1", 1, {I16{-1}}},
      {U"%I64d", U"-12345678901", 1, {I64{-12345678901LL}}},
      {U"%I64X", U"ffffffffffffffff", 1, {I64{-1}}},
      {U"%x", U"0x10", 1, {I32{0}}},
      {U"%X", U"fF9z", 1, {I32{0xFF9}}},
      {U"%x", U"g", 0, {}},
      {U"%o%d", U"789", 2, {I32{7}, I32{89}}},
      {U"%O", U"-17", 1, {I32{-15}}},
      {U"%i", U"0x1f", 1, {I32{31}}},
      {U"%i", U"017", 1, {I32{15}}},
      {U"%i", U"0", 0, {}},
      {U"%i", U"09", 0, {}},
      {U"%i", U"0X1", 0, {}},  // only a lower-case x selects hexadecimal
      {U"%I", U"-0x10", 1, {I32{-16}}},
      {U"%i", U"123", 1, {I32{123}}},
      {U"%2i", U"0x1f", 0, {}},  // the width ends after "0x"
      {U"%3i", U"0x1f", 1, {I32{1}}},
      {U"%Id", U"7d", 1, {I32{7}}},  // 'I' without 64 is the conversion %i
      {U"%I6", U"96", 1, {I32{96}}},
      {U"%*d%d", U"1 2", 1, {I32{2}}},
      {U"%0d", U"5", 0, {}},
      {U"%", U"5", 0, {}},
      {U"%5", U"5", 0, {}},
  };
  for (CharEncoding encoding : kEncodings) RunRows(rows, encoding);
}

TEST(ScanIntegers, DigitRunsStopAt255Digits) {
  // 255 zeros then 7: the 7 is left for the next field.
  const std::u32string digits = std::u32string(255, U'0') + U"7";
  for (CharEncoding encoding : kEncodings) {
    RunRows({{U"%d%d", digits, 2, {I32{0}, I32{7}}}}, encoding);
  }
}

TEST(ScanLiterals, MatchingSkippingAndMismatches) {
  const std::vector<Row> rows = {
      {U"a%d", U"b5", 1, {I32{5}}},      // the differing b is consumed
      {U"ab%d", U"xb5", 0, {}},          // the rest of the run is skipped, not matched
      {U"%d,%d", U"1;2", 2, {I32{1}, I32{2}}},
      {U"%%%d", U"%7", 1, {I32{7}}},
      {U"%d x %d", U"1   x\t2", 2, {I32{1}, I32{2}}},
      {U"%d %d", U"1 ", 1, {I32{1}}},    // input used up at format white space
      {U"x%d", U"", 0, {}},
      {U"%qz%d", U"qz5", 2, {I32{5}}},   // unknown letter: a field, no argument
      {U"%*q%d", U"q5", 1, {I32{5}}},
      {U"%lld", U"5", 1, {}},            // size l, then the unknown letter l
  };
  for (CharEncoding encoding : kEncodings) RunRows(rows, encoding);
}

TEST(ScanFloats, GrammarWidthAndPrecision) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Row> rows = {
      {U"%f", U"1.5e3", 1, {F32{1500.0f}}},
      {U"%lf", U"1.5e3", 1, {F64{1500.0}}},
      {U"%Lf", U"1.5E+3", 1, {F64{1500.0}}},
      {U"%f", U".5", 1, {F32{0.5f}}},
      {U"%f", U"e5", 0, {}},
      {U"%f", U".", 0, {}},
      {U"%f", U"+1", 0, {}},
      {U"%e", U"-2.5e-2", 1, {F32{-0.025f}}},
      {U"%g%d", U"3.x7", 1, {F32{3.0f}}},
      {U"%lg", U"12.", 1, {F64{12.0}}},
      {U"%lE", U"1.5ex", 1, {F64{1.5}}},
      {U"%3lf%d", U"1.25", 2, {F64{1.2}, I32{5}}},
      {U"%2lG", U"-5", 1, {F64{-5.0}}},
      {U"%1lf", U"-5", 0, {}},
      {U"%lF", U"1e400", 1, {F64{inf}}},
      {U"%lf", U"-1e-400", 1, {F64{-0.0}}},
      {U"%lf", U"0e999", 1, {F64{0.0}}},
      {U"%lf", U"1e99999999999999", 1, {F64{inf}}},  // huge exponents do not loop forever
      {U"%*f%lf", U"1 2", 1, {F64{2.0}}},
  };
  for (CharEncoding encoding : kEncodings) RunRows(rows, encoding);
}

TEST(ScanText, CharsStringsAndSets) {
  const std::vector<Row> rows = {
      {U"%c", U"", 1, {}},
      {U"%*c", U"", 0, {}},
      {U"%c", U"ab", 1, {Chars{U"a"}}},
      {U"%3c", U"ab", 1, {Chars{U"ab"}}},
      {U"%c%c", U" x", 2, {Chars{U" "}, Chars{U"x"}}},
      {U"%*c%C", U"ab", 1, {Chars{U"b"}}},
      {U"%s", U"  abc def", 1, {Str{U"abc"}}},
      {U"%s%S", U"  abc def", 2, {Str{U"abc"}, Str{U"def"}}},
      {U"%2s%s", U"abcd", 2, {Str{U"ab"}, Str{U"cd"}}},
      {U"%s", U"   ", 0, {}},
      {U"%[a-c]", U"abcd", 1, {Str{U"abc"}}},
      {U"%[^,]", U"x,y", 1, {Str{U"x"}}},
      {U"%[a-c]", U"zz", 1, {Str{U""}}},
      {U"%[c-a]", U"bcad", 1, {Str{U"bca"}}},
      {U"%[]", U"abc", 1, {Str{U""}}},
      {U"%[^]", U"abc", 1, {Str{U"abc"}}},
      {U"%[-a]", U"a-b", 1, {Str{U"a-"}}},
      {U"%[a-]", U"-ab", 1, {Str{U"-a"}}},
      {U"%[a-c-e]", U"e-cbd", 1, {Str{U"e-cb"}}},  // '-' after a range is a member
      {U"%[a-c]%d", U"  ab7", 2, {Str{U"ab"}, I32{7}}},
      {U"%2[a-z]", U"abc", 1, {Str{U"ab"}}},
      {U"%[abc", U"abc", 0, {}},
      {U"%h[a]", U"a", 0, {}},
      {U"%[a]", U"   ", 0, {}},
  };
  for (CharEncoding encoding : kEncodings) RunRows(rows, encoding);
}

TEST(ScanText, NonAsciiCharactersKeepTheirEncoding) {
  const std::vector<Row> rows = {
      {U"%s", U" 日あ い", 1, {Str{U"日あ"}}},
      {U"%[あい]%s", U"いあ日x", 2, {Str{U"いあ"}, Str{U"日x"}}},
      {U"%[^あ]", U"x日あ", 1, {Str{U"x日"}}},
      {U"あ%d", U"あ5", 1, {I32{5}}},
  };
  for (CharEncoding encoding : kEncodings) RunRows(rows, encoding);
}

TEST(ScanText, SetRangesSpanTheLowBytesOfTheirEnds) {
  // あ-い is U+3042-U+3044: the range adds the codes 0x42-0x44 ("B" to "D"),
  // and of the two ends only the first is a member as a whole character.
  for (CharEncoding encoding : {65001, 1200}) {
    RunRows({{U"%[あ-い]%s", U"CDあい", 2, {Str{U"CDあ"}, Str{U"い"}}}}, encoding);
  }
}

TEST(ScanText, WidthsCountUnitsAndNeverSplitACharacter) {
  // The width counts code units stored: a character that does not fit whole
  // stays in the input, so a buffer of width + 1 units is always enough.
  struct Case {
    CharEncoding encoding;
    const char32_t* format;
    int stored;
    std::vector<Expect> slots;
  };
  const Case cases[] = {
      {932, U"%2s%s", 2, {Str{U"あ"}, Str{U"い"}}},
      {1200, U"%2s%s", 1, {Str{U"あい"}, Untouched{}}},  // the second %s finds no input
      {65001, U"%4s%s", 2, {Str{U"あ"}, Str{U"い"}}},
      {65001, U"%c%s", 2, {Chars{U""}, Str{U"あい"}}},
      {932, U"%3[あい]%s", 2, {Str{U"あ"}, Str{U"い"}}},
      {65001, U"%2[^x]%s", 2, {Str{U""}, Str{U"あい"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.encoding << " " << c.stored);
    const ByteText format = Terminated(c.encoding, c.format);
    const ByteText input = Terminated(c.encoding, U"あい");
    Slots slots;
    EXPECT_EQ(CodeSScanf(c.encoding, 0, c.encoding, c.encoding, input.data(), format.data(),
                         slots.bytes[0], slots.bytes[1]),
              c.stored);
    CheckSlot(slots.bytes[0], c.slots[0], c.encoding);
    CheckSlot(slots.bytes[1], c.slots[1], c.encoding);
  }
}

TEST(ScanEncodings, WideHexFieldOfADeviceName) {
  const std::u16string input = u"VID_045E&PID_028E";
  int value = 0;
  EXPECT_EQ(CodeSScanf(1200, 1, 65001, 1200, input.c_str(), u"VID_%4X", &value), 1);
  EXPECT_EQ(value, 0x45E);
}

TEST(ScanEncodings, TextFieldsStoreInTheirArgumentEncoding) {
  // Narrow Shift-JIS format: %s in the char encoding (UTF-8 here), %S wide.
  const ByteText input = Terminated(932, U"あい 日");
  char narrow[16];
  char16_t wide[8];
  std::memset(narrow, kFill, sizeof narrow);
  EXPECT_EQ(CodeSScanf(932, 0, 65001, 1200, input.data(), "%s %S", narrow, wide), 2);
  EXPECT_EQ(ByteText(narrow), Encode(65001, U"あい"));
  EXPECT_EQ(std::u16string(wide), u"日");

  // Wide format: the roles swap, so %s is wide and %C narrow (two Shift-JIS
  // units for one character); %[ stays in the format encoding.
  const std::u16string wideInput = u"あ日 い,x";
  char16_t wideOut[8];
  char narrowChar[4];
  char16_t setOut[8];
  std::memset(narrowChar, kFill, sizeof narrowChar);
  EXPECT_EQ(CodeSScanf(1200, 1, 932, 1200, wideInput.c_str(), u"%s %2C%[^x]", wideOut,
                       narrowChar, setOut),
            3);
  EXPECT_EQ(std::u16string(wideOut), u"あ日");
  EXPECT_EQ(ByteText(narrowChar, 3), ByteText("\x82\xA2\xAB"));  // no terminator for %c
  EXPECT_EQ(std::u16string(setOut), u",");
}

TEST(ScanEncodings, CharactersTheTargetLacksAreLeftOut) {
  // The ideograph has no code in 1252: it is consumed, and the rest of the word
  // is still stored after the a.
  char narrow[8];
  std::memset(narrow, kFill, sizeof narrow);
  int value = 0;
  EXPECT_EQ(CodeSScanf(1200, 0, 1252, 1200, u"a\u4E00b 5", u"%s%d", narrow, &value), 2);
  EXPECT_EQ(ByteText(narrow, 4), ByteText("ab\0\xAB", 4));
  EXPECT_EQ(value, 5);
}

TEST(ScanEncodings, NullOrUndecodableTextStoresNothing) {
  int value = 0;
  EXPECT_EQ(CodeSScanf(932, 0, 932, 1200, nullptr, "%d", &value), 0);
  EXPECT_EQ(CodeSScanf(932, 0, 932, 1200, "5", nullptr, &value), 0);
  EXPECT_EQ(CodeSScanf(12345, 0, 932, 1200, "5", "%d", &value), 0);
  // An undecodable UTF-8 byte ends the input there.
  EXPECT_EQ(CodeSScanf(65001, 0, 65001, 1200, "\xFF" "5", "%d", &value), 0);
  EXPECT_EQ(value, 0);
}

TEST(ScanEncodings, LongTextsAreDecodedOnTheHeap) {
  // Well past the stack work area of the decoder.
  const std::string word(5000, 'w');
  const std::string input = "  " + word + " 17";
  std::vector<char> out(word.size() + 1, 'x');
  int value = 0;
  EXPECT_EQ(CodeSScanf(65001, 0, 65001, 1200, input.c_str(), "%s%d", out.data(), &value), 2);
  EXPECT_EQ(std::string(out.data()), word);
  EXPECT_EQ(value, 17);
}

}  // namespace
