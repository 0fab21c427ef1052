// Conversions between UTF-8, wide text and the game's code page, through the
// library's encodings.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "CharCode.h"
#include "game/shell/Text.h"

namespace {

constexpr char16_t kReplacementChar = 0xFFFD;
constexpr char kDefaultChar = '?';
constexpr int kDefaultCodePage = CharCodeShiftJis;

// The ring of one function on one thread. The HTTP worker converts while the
// main thread does, and a shared ring would hand one caller's slot to the other.
template <typename Slot>
struct ResultRing {
  static constexpr int kSlotCount = 10;
  std::array<Slot, kSlotCount> slots{};
  int counter = 0;

  Slot& Next() {
    counter = (counter + 1) % kSlotCount;
    return slots[counter];
  }
};

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Bytes taken by the character at text: its length when it is well-formed
// UTF-8 (no overlong forms, surrogates or values above U+10FFFF), else the
// length of its maximal invalid part, which becomes one replacement character.
// The terminator fails every continuation test, so nothing past it is read.
size_t Utf8Character(const unsigned char* text, bool* valid) {
  unsigned lead = text[0];
  *valid = false;
  if (lead < 0x80) {
    *valid = true;
    return 1;
  }
  int following = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    following = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    following = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    following = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  for (int index = 1; index <= following; ++index) {
    if (text[index] < low || text[index] > high) return index;
    low = 0x80;
    high = 0xBF;
  }
  *valid = true;
  return following + 1;
}

// The text itself when it is well-formed, else a copy in scratch with each
// invalid part replaced, so the library's converter never meets one.
const char* WellFormedUtf8(const char* text, std::string& scratch) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t position = 0;
  bool valid = true;
  while (bytes[position] != 0 && valid) position += Utf8Character(bytes + position, &valid);
  if (valid) return text;
  scratch.clear();
  for (position = 0; bytes[position] != 0;) {
    size_t length = Utf8Character(bytes + position, &valid);
    if (valid) {
      scratch.append(text + position, length);
    } else {
      scratch += "\xEF\xBF\xBD";
    }
    position += length;
  }
  return scratch.c_str();
}

// The same for wide text: an unpaired surrogate becomes U+FFFD.
const char16_t* WellFormedWide(const char16_t* text, std::u16string& scratch) {
  size_t position = 0;
  for (; text[position] != 0; ++position) {
    if (IsHighSurrogate(text[position]) && IsLowSurrogate(text[position + 1])) {
      ++position;
    } else if (IsHighSurrogate(text[position]) || IsLowSurrogate(text[position])) {
      break;
    }
  }
  if (text[position] == 0) return text;
  scratch.assign(text, position);
  for (; text[position] != 0; ++position) {
    char16_t unit = text[position];
    if (IsHighSurrogate(unit) && IsLowSurrogate(text[position + 1])) {
      scratch += unit;
      scratch += text[++position];
    } else {
      scratch += IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacementChar : unit;
    }
  }
  return scratch.c_str();
}

// A well-formed Unicode text into another Unicode encoding, replacing out.
template <typename Output>
void ConvertUnicode(const void* text, CharEncoding from, Output& out, CharEncoding to) {
  constexpr int unit = sizeof(typename Output::value_type);
  int needed = CodeStrConvert(text, -1, from, nullptr, 0, to);
  out.resize(needed / unit - 1);
  // The string's own terminator slot takes the terminator.
  CodeStrConvert(text, -1, from, out.data(), static_cast<size_t>(needed), to);
}

void Utf8ToWideInto(const char* text, std::u16string& out) {
  thread_local std::string scratch;
  ConvertUnicode(WellFormedUtf8(text, scratch), CharCodeUtf8, out, CharCodeUtf16LE);
}

void WideToUtf8Into(const char16_t* text, std::string& out) {
  thread_local std::u16string scratch;
  ConvertUnicode(WellFormedWide(text, scratch), CharCodeUtf16LE, out, CharCodeUtf8);
}

void CodePageToWideInto(const char* text, int codePage, std::u16string& out) {
  if (codePage == CharCodeUtf8) return Utf8ToWideInto(text, out);
  out.clear();
  for (const char* position = text; *position != 0;) {
    int bytes = 0;
    uint32_t code = CodeReadChar(position, codePage, &bytes);
    if (bytes == 0) {
      // A lead byte cut by the terminator.
      out += kDefaultChar;
      break;
    }
    position += bytes;
    uint32_t unit = CodeCharConvert(code, codePage, CharCodeUtf16LE);
    out += unit != 0 && unit <= 0xFFFF ? static_cast<char16_t>(unit) : kDefaultChar;
  }
}

void WideToCodePageInto(const char16_t* text, int codePage, std::string& out) {
  if (codePage == CharCodeUtf8) return WideToUtf8Into(text, out);
  out.clear();
  for (const char16_t* position = text; *position != 0;) {
    uint32_t code = *position++;
    if (IsHighSurrogate(code) && IsLowSurrogate(*position)) {
      code = 0x10000 + ((code - 0xD800) << 10 | (*position++ - 0xDC00));
    } else if (IsHighSurrogate(code) || IsLowSurrogate(code)) {
      code = 0;
    }
    char encoded[8];
    int length = 0;
    if (code != 0) {
      uint32_t converted = CodeCharConvert(code, CharCodeUtf16LE, codePage);
      if (converted != 0) length = CodeWriteChar(converted, codePage, encoded, sizeof(encoded));
    }
    if (length > 0) {
      out.append(encoded, length);
    } else {
      out += kDefaultChar;
    }
  }
}

}  // namespace

int LocaleCodePage(std::string_view locale) {
  size_t dot = locale.find('.');
  if (dot != std::string_view::npos) locale.remove_prefix(dot + 1);
  int codePage = 0;
  for (char digit : locale) {
    if (digit < '0' || digit > '9') break;
    codePage = std::min(codePage * 10 + (digit - '0'), 1000000);
  }
  switch (codePage) {
    case CharCodeShiftJis: case CharCodeGbk: case CharCodeUhc: case CharCodeBig5:
    case CharCodeWestern: case CharCodeUtf8:
      return codePage;
    default:
      return kDefaultCodePage;
  }
}

const char16_t* Utf8ToWide(const char* text) {
  thread_local ResultRing<std::u16string> ring;
  std::u16string& slot = ring.Next();
  Utf8ToWideInto(text, slot);
  return slot.c_str();
}

const char* WideToUtf8(const char16_t* text) {
  thread_local ResultRing<std::string> ring;
  std::string& slot = ring.Next();
  WideToUtf8Into(text, slot);
  return slot.c_str();
}

const char* WideToCodePage(const char16_t* text, std::string_view locale) {
  thread_local ResultRing<std::string> ring;
  std::string& slot = ring.Next();
  // A byte-order mark is not text, unless it is all there is.
  if ((text[0] == 0xFEFF || text[0] == 0xFFFE) && text[1] != 0) ++text;
  WideToCodePageInto(text, LocaleCodePage(locale), slot);
  return slot.c_str();
}

const char* Utf8ToCodePage(const char* text, std::string_view locale) {
  thread_local ResultRing<std::string> ring;
  thread_local std::u16string wide;
  std::string& slot = ring.Next();
  Utf8ToWideInto(text, wide);
  WideToCodePageInto(wide.c_str(), LocaleCodePage(locale), slot);
  return slot.c_str();
}

const char* IntToText(int value) {
  thread_local ResultRing<std::array<char, 256>> ring;
  std::array<char, 256>& slot = ring.Next();
  std::snprintf(slot.data(), slot.size(), "%d", value);
  return slot.data();
}

std::string CodePageToUtf8(const char* text, std::string_view locale, int* length) {
  std::string result;
  if (*text != 0) {
    thread_local std::u16string wide;
    CodePageToWideInto(text, LocaleCodePage(locale), wide);
    WideToUtf8Into(wide.c_str(), result);
  }
  if (length != nullptr) *length = static_cast<int>(result.size());
  return result;
}

std::string CodePageTextToUtf8(std::string_view text, std::string_view locale) {
  auto whole = [&] { return CodePageToUtf8(std::string(text).c_str(), locale); };
  if (text.find('\x01') == std::string_view::npos) return whole();
  std::string result;
  std::string pending;
  for (size_t position = 0; position < text.size();) {
    if (text[position] != '\x01') {
      pending += text[position++];
      continue;
    }
    if (!pending.empty()) {
      result += CodePageToUtf8(pending.c_str(), locale);
      pending.clear();
    }
    unsigned length =
        position + 1 < text.size() ? static_cast<unsigned char>(text[position + 1]) : 0;
    // No sequence is that long: the text is not what it seems.
    if (length >= 16) return whole();
    size_t copied = std::min<size_t>(length + 1, text.size() - position);
    result.append(text.substr(position, copied));
    position += copied;
  }
  if (!pending.empty()) result += CodePageToUtf8(pending.c_str(), locale);
  result.resize(std::strlen(result.c_str()));
  return result;
}
