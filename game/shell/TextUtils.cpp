// Helpers over UTF-8 text: validity, display width, cutting to a width,
// replace-all, and the search and strip passes over control sequences.
#include <algorithm>
#include <cctype>
#include <limits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "game/shell/Text.h"

namespace {

// Opens a control sequence: the next byte is its length and, for StripControlCodes, the byte after
// that is its kind.
constexpr char kSequenceStart = '\x01';

// Cuts at the first zero unit, as a C string ends; with none, substr keeps the whole view.
template <typename Char>
std::basic_string_view<Char> UpToZero(std::basic_string_view<Char> text) {
  return text.substr(0, text.find(Char{0}));
}

// Reads past the end as zero, so look-ahead into a sequence cut short stays in bounds.
uint8_t ByteAt(std::string_view text, size_t position) {
  return position < text.size() ? static_cast<uint8_t>(text[position]) : 0;
}

// Each search resumes after the inserted replacement, so that replacement is never rescanned: "aa"
// with "a" to "ab" gives "aba", then "abab", then stops.
template <typename Char>
std::basic_string<Char> ReplaceEvery(std::basic_string<Char> text, std::basic_string<Char> search,
                                     std::basic_string<Char> replacement) {
  text.resize(UpToZero<Char>(text).size());
  search.resize(UpToZero<Char>(search).size());
  replacement.resize(UpToZero<Char>(replacement).size());
  // Nothing to look for: every position would match and the scan would not end.
  if (search.empty()) return text;
  for (size_t position = text.find(search); position != std::basic_string<Char>::npos;
       position = text.find(search, position + replacement.size())) {
    text.replace(position, search.size(), replacement);
  }
  return text;
}

}  // namespace

// Checks only the shape: a lead byte's high bits give 0 to 3 following 10xxxxxx bytes, and any
// other lead fails; null is invalid, an empty string valid.
bool IsValidUtf8(const char* text) {
  if (text == nullptr) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  while (*bytes != 0) {
    uint8_t lead = *bytes++;
    int following = 0;
    if (lead < 0x80) {
      following = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      following = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      following = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      following = 3;
    } else {
      return false;
    }
    // The terminator is no continuation byte, so the walk stops at it.
    for (; following > 0; --following) {
      if ((*bytes++ & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

// Printable ASCII counts 1, a multibyte lead 2 unless it starts a half-width form, and any other
// byte adds nothing and moves one on: "aｱ" (61 EF BD B1) gives 2, "a日" gives 3.
int Utf8DisplayWidth(std::string_view text) {
  text = UpToZero(text);
  int width = 0;
  for (size_t position = 0; position < text.size();) {
    uint8_t lead = ByteAt(text, position);
    size_t length = 0;
    if (lead >= 0x20 && lead <= 0x7E) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    }
    if (length == 0) {
      ++position;
      continue;
    }
    if (length == 1) {
      ++width;
      ++position;
      continue;
    }
    // Half-width forms U+FF66 to U+FFDF; missing bytes read as zero.
    uint8_t second = ByteAt(text, position + 1);
    uint8_t third = ByteAt(text, position + 2);
    bool halfWidth = lead == 0xEF && ((second == 0xBD && third >= 0xA6 && third <= 0xBF) ||
                                      (second == 0xBE && third >= 0x80 && third <= 0xBF) ||
                                      (second == 0xBF && third >= 0x80 && third <= 0x9F));
    width += halfWidth ? 1 : 2;
    position += length;
  }
  return width;
}

// Appends whole characters while the width stays within maxWidth; the first one past it is counted
// but dropped, which ends the loop. With maxWidth 3, "ab日c" gives "ab.." with dots, while "ab日"
// gives "ab", since nothing is left after the drop.
std::string TruncateToDisplayWidth(std::string_view text, unsigned int maxWidth, bool dots) {
  text = UpToZero(text);
  std::string result;
  if (text.empty()) return result;
  unsigned int width = 0;
  size_t position = 0;
  while (width < maxWidth && position < text.size()) {
    uint8_t lead = ByteAt(text, position);
    // Length comes from the lead byte alone, so stray bytes 80 to BF count as width-1 characters.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    unsigned int characterWidth = 2;
    if (length == 1) {
      characterWidth = lead == '\n' || lead == '\r' ? 0 : 1;
    } else if (length == 3 && lead == 0xEF && position + 2 < text.size()) {
      // Half-width forms U+FF61 to U+FF9F.
      uint8_t second = ByteAt(text, position + 1);
      uint8_t third = ByteAt(text, position + 2);
      if ((second == 0xBD && third >= 0xA1 && third <= 0xBF) ||
          (second == 0xBE && third >= 0x80 && third <= 0x9F)) {
        characterWidth = 1;
      }
    }
    width += characterWidth;
    if (width <= maxWidth) result.append(text.substr(position, length));
    position += length;
  }
  // The dots are not counted against maxWidth; with maxWidth 0 any non-empty text gives just "..".
  if (dots && position < text.size()) result += "..";
  return result;
}

// Puts a CR before every LF, so an existing CR LF becomes CR CR LF; zero bytes are copied like any
// other.
std::string TextModeLines(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 8);
  for (char letter : text) {
    if (letter == '\n') lines += '\r';
    lines += letter;
  }
  return lines;
}

std::string ReplaceAll(std::string text, std::string search, std::string replacement) {
  return ReplaceEvery(std::move(text), std::move(search), std::move(replacement));
}

std::u16string ReplaceAllWide(std::u16string text, std::u16string search,
                              std::u16string replacement) {
  return ReplaceEvery(std::move(text), std::move(search), std::move(replacement));
}

// Returns the offset of the first match at or after start (a negative start means 0), or -1.
// Needles over 3 bytes take a plain search that can match inside sequences; shorter ones jump over
// each sequence, unless the needle itself begins with the sequence start.
int FindSkippingCodes(std::string_view text, std::string_view needle, int start) {
  text = UpToZero(text);
  needle = UpToZero(needle);
  if (needle.empty()) return -1;
  int64_t position = std::max(start, 0);
  if (needle.size() > 3) {
    size_t found = text.find(needle, static_cast<size_t>(position));
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
  }
  bool skipSequences = needle[0] != kSequenceStart;
  // From end on the needle no longer fits; a needle longer than the text makes end at most 0, so
  // nothing is scanned.
  int64_t end = static_cast<int64_t>(text.size()) - static_cast<int64_t>(needle.size() - 1);
  while (position < end) {
    // A length byte of 4 at offset 10 resumes the scan at 15.
    if (skipSequences && text[position] == kSequenceStart) {
      // The length byte is unsigned; a sequence cut short ends the text.
      position += ByteAt(text, position + 1) + 1;
      continue;
    }
    if (text.compare(position, needle.size(), needle) == 0) return static_cast<int>(position);
    ++position;
  }
  return -1;
}

// Keeps plain bytes and chooses by each sequence's kind byte: kind 1 becomes a backslash and takes
// 3 bytes whatever its length; kind 9 keeps the text after it up to the next comma and drops
// through the next ']'; kinds 23 and 34 drop through the next ']'; any other kind drops just the
// sequence.
std::string StripControlCodes(std::string_view text) {
  text = UpToZero(text);
  std::string result;
  size_t position = 0;
  // Past the next ']' at or after from; the end when there is none.
  auto pastClosingBracket = [&](size_t from) {
    size_t close = text.find(']', from);
    return close == std::string_view::npos ? text.size() : close + 1;
  };
  while (position < text.size()) {
    if (text[position] != kSequenceStart) {
      result += text[position++];
      continue;
    }
    // A sequence cut short at the end of the text reads its missing bytes as
    // zero and is dropped with whatever of it is there.
    size_t after = std::min(text.size(), position + ByteAt(text, position + 1) + 1);
    switch (ByteAt(text, position + 2)) {
      case 1:
        result += '\\';
        position = std::min(text.size(), position + 3);
        break;
      // A kind-9 sequence followed by "abc,7]x" leaves "abcx".
      case 9: {
        size_t comma = text.find(',', after);
        if (comma == std::string_view::npos) {
          result.append(text.substr(after));
          position = text.size();
        } else {
          result.append(text.substr(after, comma - after));
          position = pastClosingBracket(comma);
        }
        break;
      }
      case 23:
      case 34:
        position = pastClosingBracket(after);
        break;
      default:
        position = after;
        break;
    }
  }
  return result;
}

// Measures with a null buffer, then formats into a string of that length; the copied argument list
// serves the second pass, since the first consumes its own. "%d-%s" with 7 and "ab" measures 4; a
// negative length gives an empty string.
std::string FormatText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// Skips leading white space, takes one optional sign, then digits up to the first other character;
// no digits give 0.
int32_t LeadingInteger(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // The 2^32 cap keeps long digit runs from overflowing and still lies past the int32 range, so
    // the clamp decides: "-99999999999" gives -2147483648.
    value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t{1} << 32);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
