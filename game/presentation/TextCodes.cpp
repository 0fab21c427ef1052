#include "game/presentation/TextCodes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "CharCode.h"
#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/PictureList.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// The byte n of each code's sequence (its length minus one); 0 for the codes
// that are not used.
constexpr std::array<uint8_t, 42> kSequenceLength = {
    0, 2, 6, 5, 5, 2, 2, 3, 0, 2, 0, 2, 6, 0, 2, 2, 2, 4, 4, 2, 2,
    2, 5, 2, 5, 5, 2, 2, 0, 5, 5, 5, 2, 5, 2, 5, 5, 5, 5, 5, 2, 2,
};

// Old saves wrote every code up to 32 without the length byte.
constexpr uint8_t kLastLegacyCode = 32;

bool HasEndByte(uint8_t code) {
  switch (code) {
    case kColorCode: case kFontSizeCode: case kLineHeightCode: case kSpeedCode:
    case kFontFaceCode: case kMoveXCode: case kMoveYCode: case kAbsoluteXCode:
    case kAbsoluteYCode: case kEdgeWidthCode: case kBaseXCode: case kFontSizeStepCode:
      return true;
    default:
      return false;
  }
}

// The text a no-argument sequence turns back into, or null.
const char* EscapeText(uint8_t code) {
  switch (code) {
    case kEscapedBackslashCode: return "\\";
    case kEdgeOnCode: return "\\E";
    case kEdgeOffCode: return "\\N";
    case kRubyCode: return "\\r[";
    case kInstantOffCode: return "\\<";
    case kShortWaitCode: return "\\.";
    case kKeyWaitCode: return "\\!";
    case kAutoCloseCode: return "\\^";
    case kLeftAlignCode: return "<L>";
    case kCentreAlignCode: return "<C>";
    case kRightAlignCode: return "<R>";
    case kImageCode: return "\\img[";
    case kAntiAliasOnCode: return "\\A+";
    case kAntiAliasOffCode: return "\\A-";
    case kInstantOnCode: return "\\>";
    case kSmallImageCode: return "\\imgS[";
    case kShadowOnCode: return "\\sh+";
    case kShadowOffCode: return "\\sh-";
    default: return nullptr;
  }
}

// The six-byte sequences that only place or size things: a plain string
// has no use for them.
bool IsRemovedAsPlain(uint8_t code) {
  switch (code) {
    case kFontSizeCode: case kIconCode: case kMoveXCode: case kMoveYCode:
    case kAbsoluteXCode: case kAbsoluteYCode: case kSmallIconCode: case kEdgeColorCode:
    case kEdgeWidthCode: case kShadowColorCode:
      return true;
    default:
      return false;
  }
}

// Copies the text, handing every whole control sequence to `replace`, which
// appends what stands for it. A sequence cut by the end of the text (texts
// also come from saves) ends the walk and the rest is kept as it is.
template <typename Replace>
std::string MapSequences(std::string_view text, Replace replace) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != kControlSequenceStart) {
      out += text[i++];
      continue;
    }
    if (i + 1 >= text.size()) break;
    const size_t length = static_cast<uint8_t>(text[i + 1]) + size_t{1};
    if (length > text.size() - i) break;
    replace(out, text.substr(i, length));
    i += length;
  }
  out.append(text.substr(i));
  return out;
}

struct CodePattern {
  std::string_view text;
  TextCodeKind kind;
};

// Every text code, grouped by the byte after the backslash in the order the
// scanner tries them. Each one ends in "[" or is fixed, so none is the start
// of another.
constexpr CodePattern kPatterns[] = {
    {"\\v[", 10}, {"\\v1[", 11}, {"\\v2[", 12}, {"\\v3[", 13}, {"\\v4[", 14},
    {"\\v5[", 15}, {"\\v6[", 16}, {"\\v7[", 17}, {"\\v8[", 18}, {"\\v9[", 19},
    {"\\s[", 20}, {"\\self[", 30}, {"\\sys[", 40}, {"\\sysS[", 41}, {"\\sdb[", 52},
    {"\\sp[", 114}, {"\\space[", 122}, {"\\sh+", 148}, {"\\sh-", 149},
    {"\\cself[", 31}, {"\\c[", 101}, {"\\cE[", 141}, {"\\cS[", 144}, {"\\cdb[", 51},
    {"\\udb[", 50},
    {"\\f[", 103}, {"\\font[", 102}, {"\\f+[", 147},
    {"\\m[", 104}, {"\\mx[", 130}, {"\\my[", 131},
    {"\\wE[", 143},
    {"\\i[", 126}, {"\\img[", 127}, {"\\iS[", 137}, {"\\imgS[", 142}, {"\\isize[", 145},
    {"\\ax[", 135}, {"\\ay[", 136},
    {"\\A+", 132}, {"\\A-", 133},
    {"\\bx[", 146},
    {"\\pic[", 150},
    {"\\r[", 108},
    {"\\E", 105}, {"\\N", 106}, {"\\-[", 107}, {"\\>", 112}, {"\\<", 113},
    {"\\.", 116}, {"\\!", 117}, {"\\^", 120},
    {"<L>", 123}, {"<C>", 124}, {"<R>", 125},
};
constexpr TextCodeKind kVariableKind = 10;
constexpr TextCodeKind kPictureNameKind = 150;

bool IsValueKind(TextCodeKind kind) {
  return kind >= kFirstValueKind && kind <= kLastValueKind;
}

bool BeginsPattern(char letter) {
  return std::any_of(std::begin(kPatterns), std::end(kPatterns), [letter](const CodePattern& p) {
    return p.text[0] == '\\' && p.text[1] == letter;
  });
}

// The kind of the code whose backslash is at `at`, or 0.
TextCodeKind MatchPattern(const std::string& text, size_t at) {
  for (const CodePattern& pattern : kPatterns) {
    if (pattern.text[0] != '\\' || pattern.text[1] != text[at + 1]) continue;
    if (text.size() - at < pattern.text.size()) continue;
    if (text.compare(at, pattern.text.size(), pattern.text) != 0) continue;
    // "\v[" needs something after it to be a code at all.
    if (pattern.kind == kVariableKind && text.size() - at == pattern.text.size()) continue;
    return pattern.kind;
  }
  return 0;
}

size_t PatternLength(TextCodeKind kind) {
  for (const CodePattern& pattern : kPatterns) {
    if (pattern.kind == kind) return pattern.text.size();
  }
  return 1;
}

// ---- Expansion ----

constexpr const char* kErrorText = "<<ERROR>>";

// The start of a sequence: 0x01, its length byte and the code.
std::string SequenceHead(uint8_t code) {
  return {kControlSequenceStart, static_cast<char>(kSequenceLength[code]), static_cast<char>(code)};
}

// The number of a code, from `from`: white space, a sign and decimal digits,
// held to the int32 range; no digits give 0.
template <typename Text>
int32_t ReadCodeNumber(const Text& text, size_t from) {
  size_t i = from;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min<int64_t>(value, kLimit - 1));
}

void Report(const char16_t* message, std::string detail, bool withProcessingPoint) {
  std::string heading = LookupMessage(message);
  std::string location = withProcessingPoint ? MakeProcessingPointText() : std::string();
  ShowErrorWindow(true, std::move(heading), std::move(detail), std::move(location));
}

// A layout code with a number: the limits n is held to, what is added before
// it is stored, and the report when its "]" is missing.
struct NumberLayout {
  TextCodeKind kind;
  uint8_t code;
  int32_t low;
  int32_t high;
  int32_t offset;
  const char16_t* missingBracket;
};

constexpr NumberLayout kNumberLayouts[] = {
    {101, kColorCode, 0, 9999, 0, u"エラー：\\cの「]」が見つかりません"},
    {103, kFontSizeCode, 2, 999, 0, u"エラー：\\fの「]」が見つかりません"},
    // The high limit is the window width.
    {104, kLineHeightCode, 1, 1, 0, u"エラー：\\mの「]」が見つかりません"},
    {107, kLetterTighteningCode, -100, 100, 120, u"エラー：\\-の「]」が見つかりません"},
    {114, kSpeedCode, 1, 60000, 0, u"エラー：\\spの「]」が見つかりません"},
    // Any face is stored; 241 keeps the byte from wrapping.
    {102, kFontFaceCode, 0, 241, 14, u"エラー：\\fontの「]」が見つかりません"},
    {122, kLineSpaceCode, -1000, 1000, 1000, u"エラー：\\spaceの「]」が見つかりません"},
    {126, kIconCode, 0, 9999, 0, u"エラー：\\iの「]」が見つかりません"},
    {137, kSmallIconCode, 0, 9999, 0, u"エラー：\\iの「]」が見つかりません"},
    {130, kMoveXCode, -5000, 5000, 5000, u"エラー：\\mxの「]」が見つかりません"},
    {131, kMoveYCode, -5000, 5000, 5000, u"エラー：\\myの「]」が見つかりません"},
    {135, kAbsoluteXCode, -5000, 5000, 5000, u"エラー：\\axの「]」が見つかりません"},
    {136, kAbsoluteYCode, -5000, 5000, 5000, u"エラー：\\ayの「]」が見つかりません"},
    {146, kBaseXCode, -5000, 5000, 5000, u"エラー：\\bx[の「]」が見つかりません"},
    {147, kFontSizeStepCode, -5000, 5000, 5000, u"エラー：\\f+[の「]」が見つかりません"},
    {141, kEdgeColorCode, -1, 9999, 1, u"エラー：\\cE[の「]」が見つかりません"},
    {144, kShadowColorCode, -1, 9999, 1, u"エラー：\\cS[の「]」が見つかりません"},
    {143, kEdgeWidthCode, 1, 5, 0, u"エラー：\\wE[の「]」が見つかりません"},
    {145, kImageSizeCode, 0, 999, 0, u"エラー：\\isize[の「]」が見つかりません"},
};

// Layout codes without a number; the last three replace only their opening
// text and leave what follows up to "]" as text.
constexpr std::pair<TextCodeKind, uint8_t> kPlainLayouts[] = {
    {105, kEdgeOnCode}, {106, kEdgeOffCode}, {112, kInstantOnCode}, {113, kInstantOffCode},
    {116, kShortWaitCode}, {117, kKeyWaitCode}, {120, kAutoCloseCode},
    {123, kLeftAlignCode}, {124, kCentreAlignCode}, {125, kRightAlignCode},
    {132, kAntiAliasOnCode}, {133, kAntiAliasOffCode}, {148, kShadowOnCode},
    {149, kShadowOffCode}, {108, kRubyCode}, {127, kImageCode}, {142, kSmallImageCode},
};

// The sequence of a layout code for its number, reporting what its limits
// report.
std::string NumberSequence(const NumberLayout& layout, int32_t number) {
  int32_t low = layout.low;
  int32_t high = layout.high;
  switch (layout.code) {
    case kColorCode:
      if (number > 9999) {
        std::string detail = FormatText(LookupMessage(u"指定色 > %d"), number);
        Report(u"エラー：\\cの[]内は9999以下までしか受け付けません", std::move(detail), true);
      }
      break;
    case kLineHeightCode:
      high = std::max(low, RuntimeSettings.WindowWidth);
      break;
    case kLetterTighteningCode:
      if ((number < low || number > high) && TestPlayFlag != 0) {
        Report(u"エラー：\\-の数値が-100～100の範囲を超えています", std::to_string(number), true);
      }
      break;
    case kSpeedCode:
      if (number <= 0) low = high = 65535;
      break;
    case kFontFaceCode:
      if (number < 0 || number > 3) {
        Report(u"エラー：\\fontの[ ]内の値が0～3の範囲を超えています", "", false);
      }
      break;
    default:
      break;
  }
  int32_t value = std::clamp(number, low, high) + layout.offset;
  std::string sequence = SequenceHead(layout.code);
  const int argumentBytes = kSequenceLength[layout.code] - 2 - (HasEndByte(layout.code) ? 1 : 0);
  if (argumentBytes == 1) {
    sequence += static_cast<char>(value);
  } else {
    // The leading digit may pass 63, as long as its byte does not wrap.
    const int32_t scale = argumentBytes == 3 ? 4096 : 64;
    value = std::min(value, (255 - 14) * scale + scale - 1);
    if (argumentBytes == 3) sequence += static_cast<char>(value / 4096 + 14);
    sequence += static_cast<char>((argumentBytes == 3 ? value / 64 % 64 : value / 64) + 14);
    sequence += static_cast<char>(value % 64 + 14);
  }
  if (HasEndByte(layout.code)) sequence += kControlSequenceStart;
  return sequence;
}

// The text from the code being expanded to its end. Codes are expanded from
// the last to the first, each replacing the front of this text, so it is held
// back to front: a replacement costs only what it removes and adds, never a
// move of everything after it. The first "]", which every bracketed code looks
// for, is kept at hand.
class TextRest {
 public:
  static constexpr size_t npos = std::string::npos;

  explicit TextRest(size_t capacity) { reversed_.reserve(capacity); }

  size_t size() const { return reversed_.size(); }
  char operator[](size_t i) const { return reversed_[reversed_.size() - 1 - i]; }

  void Prepend(std::string_view text) {
    const size_t from = reversed_.size();
    reversed_.resize(from + text.size());
    char* const added = reversed_.data() + from;
    std::reverse_copy(text.begin(), text.end(), added);
    const char* const end = added + text.size();
    for (const char* at = added;; ++at) {
      at = static_cast<const char*>(std::memchr(at, ']', static_cast<size_t>(end - at)));
      if (at == nullptr) break;
      brackets_.push_back(static_cast<size_t>(at - reversed_.data()));
    }
  }

  // Replaces the first `count` bytes (all of them when there are fewer).
  void Replace(size_t count, std::string_view text) {
    reversed_.resize(reversed_.size() - std::min(count, reversed_.size()));
    while (!brackets_.empty() && brackets_.back() >= reversed_.size()) brackets_.pop_back();
    Prepend(text);
  }

  size_t FirstBracket() const {
    return brackets_.empty() ? npos : reversed_.size() - 1 - brackets_.back();
  }

  // The first `letter` at or after `from` and before `end`, or npos.
  size_t Find(char letter, size_t from, size_t end) const {
    for (size_t i = from; i < end && i < size(); ++i) {
      if ((*this)[i] == letter) return i;
    }
    return npos;
  }

  // The text, front to back; the rest is left empty.
  std::string Take() {
    std::reverse(reversed_.begin(), reversed_.end());
    brackets_.clear();
    return std::move(reversed_);
  }

 private:
  std::string reversed_;
  // Positions in reversed_ of every "]", in rising order.
  std::vector<size_t> brackets_;
};

// One call's state: the ids of the running event and whether a second pass
// is due.
class Expander {
 public:
  Expander(int32_t eventId, int32_t commonEventId, int32_t mapId)
      : eventId_(eventId), commonEventId_(commonEventId), mapId_(mapId) {}

  bool SecondPassDue() const { return secondPass_; }

  // Replaces the code at the front of the rest of the text.
  void Expand(TextRest& text, TextCodeKind kind) {
    if (kind == kEscapedBackslashKind) {
      text.Replace(2, SequenceHead(kEscapedBackslashCode));
    } else if (kind == kLoneBackslashKind) {
      text.Replace(1, SequenceHead(kEscapedBackslashCode));
    } else if (kind == kCarriageReturnKind) {
      text.Replace(1, "");
    } else if (kind >= 50 && kind <= 52) {
      ExpandDatabase(text, kind);
    } else if (IsValueKind(kind) || kind == kPictureNameKind) {
      ExpandNumbered(
          text, kind, [&](int32_t number) -> const std::string& { return Value(kind, number); },
          ValueMissingBracket(kind));
    } else {
      for (const auto& [plainKind, code] : kPlainLayouts) {
        if (plainKind == kind) {
          text.Replace(PatternLength(kind), SequenceHead(code));
          return;
        }
      }
      for (const NumberLayout& layout : kNumberLayouts) {
        if (layout.kind == kind) {
          ExpandNumbered(text, kind,
                         [&](int32_t number) { return NumberSequence(layout, number); },
                         layout.missingBracket);
          return;
        }
      }
    }
  }

 private:
  // A code written as its opening text, a number and "]". Without the "]"
  // only the backslash and the letter after it are replaced.
  template <typename Result>
  void ExpandNumbered(TextRest& text, TextCodeKind kind, Result result,
                      const char16_t* missingBracket) {
    const size_t close = text.FirstBracket();
    if (close == TextRest::npos) Report(missingBracket, "", true);
    const std::string& replacement = result(ReadCodeNumber(text, PatternLength(kind)));
    text.Replace(close == TextRest::npos ? 2 : close + 1, replacement);
  }

  static const char16_t* ValueMissingBracket(TextCodeKind kind) {
    switch (kind) {
      case 10: return u"エラー：\\v[の「]」が見つかりません";
      case 20: return u"エラー：\\sの「]」が見つかりません";
      case 30: return u"エラー：\\selfの「]」が見つかりません";
      case 31: return u"エラー：\\cselfの「]」が見つかりません";
      case 40: return u"エラー：\\sysの「]」が見つかりません";
      case 41: return u"エラー：\\sysSの「]」が見つかりません";
      case kPictureNameKind: return u"エラー：\\pic[の「]」が見つかりません";
      default: return u"エラー：\\v?の「]」が見つかりません";
    }
  }

  // An id is worked out in 64 bits: one that leaves the int32 range names
  // nothing, rather than a wrapped id somewhere else.
  static bool FitsId(int64_t id) {
    return id >= std::numeric_limits<int32_t>::min() && id <= std::numeric_limits<int32_t>::max();
  }

  // The values are put together in one buffer, used again for every code.
  const std::string& NumberAt(int64_t id) {
    if (!FitsId(id)) return value_ = kErrorText;
    value_ = std::to_string(gVariables.GetNumberVariable(static_cast<int32_t>(id), 0, nullptr));
    return value_;
  }

  const std::string& StringAt(int64_t id) {
    if (!FitsId(id)) return value_ = kErrorText;
    value_.clear();
    return gVariables.GetStringVariable(value_, static_cast<int32_t>(id), 0, nullptr);
  }

  const std::string& Value(TextCodeKind kind, int32_t number) {
    switch (kind) {
      case 20: return StringAt(3000000 + int64_t{number});
      case 30: {
        const int64_t id = 1000000 + 10 * int64_t{eventId_} + number;
        if (!FitsId(id)) return value_ = kErrorText;
        // The event id names an event of the running event's map.
        gVariables.mapOverride = mapId_;
        return NumberAt(id);
      }
      case 31: {
        const int64_t id = 15000000 + 100 * int64_t{commonEventId_} + number;
        return number >= 5 && number <= 9 ? StringAt(id) : NumberAt(id);
      }
      case 40: return NumberAt(9000000 + int64_t{number});
      case 41: return StringAt(9900000 + int64_t{number});
      case kPictureNameKind: return value_ = GetPictureFileName(number);
      default:  // "\v[" and the reserve blocks "\v1[" to "\v9["
        return NumberAt(2000000 + 100000 * int64_t{kind - kVariableKind} + number);
    }
  }

  // "\udb[", "\cdb[", "\sdb[": one to three numbers separated by colons
  // inside the brackets. A code without its "]" stays as typed.
  void ExpandDatabase(TextRest& text, TextCodeKind kind) {
    const size_t close = text.FirstBracket();
    if (close == TextRest::npos) {
      Report(u"エラー：\\?dbの「]」が見つかりません", "", true);
      return;
    }
    const size_t from = PatternLength(kind);
    std::array<int32_t, 3> numbers{ReadCodeNumber(text, from), 0, 0};
    size_t count = 1;
    for (size_t colon = text.Find(':', from, close); count < numbers.size() && colon < close;
         colon = text.Find(':', colon + 1, close)) {
      numbers[count++] = ReadCodeNumber(text, colon + 1);
    }
    Database& database = kind == 50 ? gUserDatabase : kind == 51 ? gVariableDatabase : gSystemDatabase;
    const int64_t prefix = kind == 50 ? 1000 : kind == 51 ? 1100 : 1300;
    std::string result;
    if (count == 3) {
      const int64_t id = ((prefix + numbers[0]) * 10000 + numbers[1]) * 100 + numbers[2];
      result = StringAt(id);
      if (result == kErrorText && FitsId(id)) {
        result = NumberAt(id);  // the field holds a number
      } else if (FitsId(id)) {
        secondPass_ = true;
      }
    } else if (count == 2) {
      result = database.GetDBDataName(numbers[0], numbers[1], 0);
      secondPass_ = true;
    } else {
      result = database.GetDBTypeName(numbers[0]);
    }
    text.Replace(close + 1, result);
  }

  int32_t eventId_;
  int32_t commonEventId_;
  int32_t mapId_;
  bool secondPass_ = false;
  std::string value_;
};

}  // namespace

void ScanTextCodes(const std::string& text, std::vector<int32_t>& positions,
                   std::vector<TextCodeKind>& kinds, bool valuesOnly) {
  const size_t length = text.size();
  auto record = [&](size_t at, TextCodeKind kind) {
    if (valuesOnly && !IsValueKind(kind)) return;
    positions.push_back(static_cast<int32_t>(at));
    kinds.push_back(kind);
  };
  for (size_t i = 0; i < length; ++i) {
    const char byte = text[i];
    if (byte == kControlSequenceStart) {
      // The whole sequence; one cut by the end ends the scan with it.
      if (i + 1 < length) i += static_cast<uint8_t>(text[i + 1]);
    } else if (byte == '\r') {
      record(i, kCarriageReturnKind);
    } else if (byte == '<') {
      if (i + 2 < length && text[i + 2] == '>') {
        const char letter = text[i + 1];
        if (letter == 'L' || letter == 'C' || letter == 'R') {
          record(i, letter == 'L' ? 123 : letter == 'C' ? 124 : 125);
          i += 2;
        }
      }
    } else if (byte == '\\') {
      if (i + 1 >= length) {
        record(i, kLoneBackslashKind);
      } else if (text[i + 1] == '\\') {
        record(i, kEscapedBackslashKind);
        ++i;  // what follows the pair is never part of a code
      } else if (BeginsPattern(text[i + 1])) {
        if (TextCodeKind kind = MatchPattern(text, i); kind != 0) record(i, kind);
      } else {
        record(i, kLoneBackslashKind);
      }
    } else {
      // The string's terminator stops CodeCharBytes at the end.
      i += std::max(CodeCharBytes(CharCodeUtf8, text.c_str() + i), 1) - 1;
    }
  }
}

std::string UpgradeControlSequences(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t code = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
    if (text[i] != kControlSequenceStart || code > kLastLegacyCode ||
        kSequenceLength[code] == 0) {
      out += text[i++];
      continue;
    }
    // The arguments are the same in both forms and are copied unread.
    out += SequenceHead(code);
    i += 2;
    const size_t arguments = std::min<size_t>(kSequenceLength[code] - 2, text.size() - i);
    out.append(text.substr(i, arguments));
    i += arguments;
  }
  return out;
}

std::string ControlSequencesToEscapes(std::string_view text) {
  return MapSequences(text, [](std::string& out, std::string_view sequence) {
    const uint8_t code = sequence.size() > 2 ? static_cast<uint8_t>(sequence[2]) : 0;
    if (sequence.size() == 3 && EscapeText(code) != nullptr) {
      out += EscapeText(code);
    } else if (sequence.size() != 6 || !IsRemovedAsPlain(code)) {
      out.append(sequence);
    }
  });
}

std::string RestoreBackslashes(std::string_view text) {
  return MapSequences(text, [](std::string& out, std::string_view sequence) {
    if (sequence == SequenceHead(kEscapedBackslashCode)) {
      out += '\\';
    } else {
      out.append(sequence);
    }
  });
}

std::optional<std::string> ExpandTextCodesWithin(size_t limit, std::string text, int32_t eventId,
                                                 int32_t commonEventId, int32_t mapId,
                                                 bool valuesOnly, bool headAndTail,
                                                 const std::string* head, const std::string* tail,
                                                 bool message) {
  // A message's first line "@n" numbers it through system variable 0.
  if (message && !text.empty() && text[0] == '@') {
    const size_t lineFeed = text.find('\n');
    if (lineFeed == std::string::npos) {
      text.clear();
    } else {
      int32_t number = 0;
      if (lineFeed - 1 <= 9) {
        number = ReadCodeNumber(std::string_view(text).substr(1, lineFeed - 1), 0);
      } else {
        Report(u"＠後に数字だけでなく、文字が入っている可能性があります", "", false);
      }
      gVariables.SetNumberVariable(9000000, number, nullptr);
      text.erase(0, lineFeed + 1);
    }
  }
  if (headAndTail) {
    if (head != nullptr) text.insert(0, *head);
    if (tail != nullptr) text += *tail;
  }
  // Codes go from the last to the first, so nested codes expand inside out:
  // each reads the text after it as already expanded. Inserted text is
  // scanned only by a second pass, which a database string or data name asks
  // for.
  Expander expander(eventId, commonEventId, mapId);
  std::vector<int32_t> positions;
  std::vector<TextCodeKind> kinds;
  for (int pass = 1; pass <= 2; ++pass) {
    if (text.size() > limit) return std::nullopt;
    if (pass == 2 && !expander.SecondPassDue()) break;
    positions.clear();
    kinds.clear();
    ScanTextCodes(text, positions, kinds, valuesOnly);
    if (positions.empty()) continue;
    const std::string_view source = text;
    TextRest rest(source.size());
    size_t end = source.size();
    for (size_t code = positions.size(); code-- > 0;) {
      const size_t at = static_cast<size_t>(positions[code]);
      rest.Prepend(source.substr(at, end - at));
      end = at;
      expander.Expand(rest, kinds[code]);
      // With the text before the code, which stays as it is.
      if (rest.size() > limit - std::min(limit, at)) return std::nullopt;
    }
    rest.Prepend(source.substr(0, end));
    text = rest.Take();
  }
  return text;
}

std::string ExpandTextCodes(std::string text, int32_t eventId, int32_t commonEventId,
                            int32_t mapId, bool valuesOnly, bool headAndTail,
                            const std::string* head, const std::string* tail, bool message) {
  return *ExpandTextCodesWithin(std::numeric_limits<size_t>::max(), std::move(text), eventId,
                                commonEventId, mapId, valuesOnly, headAndTail, head, tail,
                                message);
}
