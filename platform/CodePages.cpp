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
#include "platform/Paths.h"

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

// Each maximal invalid subpart becomes one replacement character.
DecodeStatus DecodeUtf8Text(const unsigned char* bytes, size_t length, bool strict,
                            WideWriter& writer) {
  size_t position = 0;
  while (position < length) {
    char32_t code = DecodeUtf8(bytes, length, position);
    if (code == kInvalidUtf8) {
      if (strict) return DecodeStatus::Invalid;
      code = kReplacementChar;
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
                                        : DecodeUtf8Text(bytes, length, strict, writer);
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
