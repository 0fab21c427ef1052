// Code-page conversions over glibc iconv. Each legacy code page is read once
// into a table of single bytes, lead bytes and double-byte codes, patched where
// glibc's variant differs from the platform's (CodePageData.cpp); conversions
// then use the table.
#include "platform/CodePages.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/CodePageData.h"
#include "platform/Handles.h"

namespace platform {

namespace {

constexpr char16_t kDefaultChar = u'?';
constexpr char16_t kReplacementChar = 0xFFFD;

struct LegacyCodePage {
  UINT number;
  const char* iconvName;
  std::once_flag built;
  std::array<char16_t, 256> single{};
  std::array<bool, 256> singleMapped{};
  std::array<bool, 256> lead{};
  std::vector<char16_t> pairs;  // lead << 8 | trail -> UTF-16 unit, 0 = none
};

LegacyCodePage legacyCodePages[] = {
    {932, "CP932", {}, {}, {}, {}, {}},   {936, "CP936", {}, {}, {}, {}, {}},
    {949, "CP949", {}, {}, {}, {}, {}},   {950, "CP950", {}, {}, {}, {}, {}},
    {1252, "CP1252", {}, {}, {}, {}, {}},
};

enum class IconvResult { Mapped, Incomplete, Invalid };

// One character of bytes into exactly one UTF-16 unit; anything that takes two
// units (or leaves bytes over) counts as invalid, since the tables hold one unit.
IconvResult ConvertOne(iconv_t converter, const unsigned char* bytes, size_t count,
                       char16_t* out) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char input[4];
  std::memcpy(input, bytes, count);
  char output[16];
  char* in = input;
  size_t inLeft = count;
  char* outPointer = output;
  size_t outLeft = sizeof(output);
  size_t result = iconv(converter, &in, &inLeft, &outPointer, &outLeft);
  if (result == static_cast<size_t>(-1)) {
    return errno == EINVAL ? IconvResult::Incomplete : IconvResult::Invalid;
  }
  if (inLeft != 0 || sizeof(output) - outLeft != 2) return IconvResult::Invalid;
  *out = static_cast<char16_t>(static_cast<unsigned char>(output[0]) |
                               static_cast<unsigned char>(output[1]) << 8);
  return IconvResult::Mapped;
}

void SetSingle(LegacyCodePage& page, int byte, char16_t unit) {
  page.single[byte] = unit;
  page.singleMapped[byte] = true;
  page.lead[byte] = false;
}

// Where glibc's tables differ from the platform's: the private-use areas and
// the platform's own single bytes.
void PatchCodePage(LegacyCodePage& page) {
  for (const CodePagePatch& patch : CodePagePatches()) {
    if (patch.codePage != page.number) continue;
    for (int i = 0; i < patch.count; ++i) {
      int code = patch.code + i;
      auto unit = static_cast<char16_t>(patch.unit == 0 ? 0 : patch.unit + i);
      if (code <= 0xFF) {
        SetSingle(page, code, unit);
        page.singleMapped[code] = unit != 0;
      } else {
        page.pairs[code] = unit;
        if (unit != 0) {
          page.singleMapped[code >> 8] = false;
          page.lead[code >> 8] = true;
        }
      }
    }
  }
}

void BuildCodePage(LegacyCodePage& page) {
  page.pairs.assign(65536, 0);
  iconv_t converter = iconv_open("UTF-16LE", page.iconvName);
  if (converter != reinterpret_cast<iconv_t>(-1)) {
    for (int byte = 0; byte < 256; ++byte) {
      unsigned char input[1] = {static_cast<unsigned char>(byte)};
      char16_t unit = 0;
      IconvResult result = ConvertOne(converter, input, 1, &unit);
      if (result == IconvResult::Mapped) {
        page.single[byte] = unit;
        page.singleMapped[byte] = true;
      } else if (result == IconvResult::Incomplete) {
        page.lead[byte] = true;
      }
    }
    for (int leadByte = 0; leadByte < 256; ++leadByte) {
      if (!page.lead[leadByte]) continue;
      for (int trail = 1; trail < 256; ++trail) {
        unsigned char input[2] = {static_cast<unsigned char>(leadByte),
                                  static_cast<unsigned char>(trail)};
        char16_t unit = 0;
        if (ConvertOne(converter, input, 2, &unit) == IconvResult::Mapped && unit != 0) {
          page.pairs[leadByte << 8 | trail] = unit;
        }
      }
    }
    iconv_close(converter);
  }
  PatchCodePage(page);
}

LegacyCodePage* FindLegacyCodePage(UINT codePage) {
  for (LegacyCodePage& page : legacyCodePages) {
    if (page.number == codePage) {
      std::call_once(page.built, BuildCodePage, std::ref(page));
      return &page;
    }
  }
  return nullptr;
}

// Collects the converted units, counting them when there is no output.
class WideWriter {
 public:
  WideWriter(LPWSTR wide, int wideLength) : wide_(wide), capacity_(wideLength) {}
  bool Put(char16_t unit) {
    if (wide_ != nullptr) {
      if (count_ >= capacity_) return false;
      wide_[count_] = unit;
    }
    ++count_;
    return true;
  }
  int Count() const { return count_; }

 private:
  LPWSTR wide_;
  int capacity_;
  int count_ = 0;
};

enum class DecodeStatus { Ok, Invalid, NoRoom };

DecodeStatus DecodeLegacy(const LegacyCodePage& page, const unsigned char* bytes, size_t length,
                          bool strict, WideWriter& writer) {
  size_t position = 0;
  while (position < length) {
    unsigned char byte = bytes[position];
    char16_t unit = 0;
    size_t taken = 1;
    bool valid = false;
    if (page.singleMapped[byte]) {
      unit = page.single[byte];
      valid = true;
    } else if (page.lead[byte] && position + 1 < length) {
      unit = page.pairs[byte << 8 | bytes[position + 1]];
      if (unit != 0) {
        valid = true;
        taken = 2;
      }
    }
    if (!valid) {
      if (strict) return DecodeStatus::Invalid;
      unit = kDefaultChar;
    }
    if (!writer.Put(unit)) return DecodeStatus::NoRoom;
    position += taken;
  }
  return DecodeStatus::Ok;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. An
// invalid sequence becomes one replacement character per maximal bad prefix.
DecodeStatus DecodeUtf8(const unsigned char* bytes, size_t length, bool strict,
                        WideWriter& writer) {
  size_t position = 0;
  while (position < length) {
    unsigned char lead = bytes[position];
    size_t need = 0;
    uint32_t code = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) {
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      code = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      code = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      need = static_cast<size_t>(-1);
    }
    size_t taken = 1;
    bool valid = need != static_cast<size_t>(-1);
    for (size_t i = 1; valid && i <= need; ++i) {
      if (position + i >= length) {
        valid = false;
        break;
      }
      unsigned char next = bytes[position + i];
      unsigned char min = i == 1 ? low : 0x80;
      unsigned char max = i == 1 ? high : 0xBF;
      if (next < min || next > max) {
        valid = false;
        break;
      }
      code = code << 6 | (next & 0x3F);
      taken = i + 1;
    }
    if (!valid) {
      if (strict) return DecodeStatus::Invalid;
      if (!writer.Put(kReplacementChar)) return DecodeStatus::NoRoom;
      position += taken;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      if (!writer.Put(static_cast<char16_t>(0xD800 | code >> 10)) ||
          !writer.Put(static_cast<char16_t>(0xDC00 | (code & 0x3FF)))) {
        return DecodeStatus::NoRoom;
      }
    } else if (!writer.Put(static_cast<char16_t>(code))) {
      return DecodeStatus::NoRoom;
    }
    position += taken;
  }
  return DecodeStatus::Ok;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wide, int wideLength) {
  if (multiByte == nullptr || multiByteLength == 0 || multiByteLength < -1 || wideLength < 0 ||
      (wide == nullptr && wideLength != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (codePage == CP_ACP) codePage = GetACP();
  if (codePage == CP_OEMCP) codePage = GetOEMCP();
  LegacyCodePage* page = nullptr;
  if (codePage != CP_UTF8) {
    page = FindLegacyCodePage(codePage);
    if (page == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  // Length -1 takes the terminator along, so it is counted in the result.
  size_t length = multiByteLength == -1 ? std::strlen(multiByte) + 1
                                        : static_cast<size_t>(multiByteLength);
  const auto* bytes = reinterpret_cast<const unsigned char*>(multiByte);
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  WideWriter writer(wideLength == 0 ? nullptr : wide, wideLength);
  DecodeStatus status = page != nullptr ? DecodeLegacy(*page, bytes, length, strict, writer)
                                        : DecodeUtf8(bytes, length, strict, writer);
  if (status == DecodeStatus::Invalid) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (status == DecodeStatus::NoRoom) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return writer.Count();
}

// A Japanese system, as the games expect; the runtime switches the library to
// UTF-8 at start anyway.
UINT GetOEMCP() { return 932; }
// Narrow file and text entries take UTF-8 here, so file names stay valid on
// this system: the ANSI code page is UTF-8.
UINT GetACP() { return CP_UTF8; }

}  // namespace platform
