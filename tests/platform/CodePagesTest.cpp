#include "platform/CodePages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Handles.h"
#include "platform/Modules.h"

namespace {

using namespace platform;

// Converts bytes (no terminator) strictly; an empty result means refused.
std::u16string Decode(UINT codePage, const std::string& bytes, DWORD flags = MB_ERR_INVALID_CHARS) {
  char16_t out[64];
  int count = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()),
                                  out, 64);
  return std::u16string(out, count);
}

TEST(CodePages, PatchedSingleBytes) {
  struct Case {
    UINT codePage;
    unsigned char byte;
    char16_t unit;
  } cases[] = {
      {932, 0x80, 0x0080}, {932, 0xA0, 0xF8F0}, {932, 0xFD, 0xF8F1}, {932, 0xFE, 0xF8F2},
      {932, 0xFF, 0xF8F3}, {1252, 0x81, 0x0081}, {1252, 0x8D, 0x008D}, {1252, 0x8F, 0x008F},
      {1252, 0x90, 0x0090}, {1252, 0x9D, 0x009D},
      // unpatched neighbours keep glibc's mapping
      {932, 0xA1, 0xFF61}, {1252, 0x80, 0x20AC}, {1252, 0x9F, 0x0178},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codePage << " byte " << int{c.byte});
    EXPECT_EQ(Decode(c.codePage, std::string(1, static_cast<char>(c.byte))),
              std::u16string(1, c.unit));
  }
}

TEST(CodePages, DecodesDoubleByteAndUtf8Text) {
  EXPECT_EQ(Decode(932, "a\x82\xA0\x88\x9F"), u"a\u3042\u4E9C");
  EXPECT_EQ(Decode(932, "\x81\x5F"), u"\uFF3C");
  EXPECT_EQ(Decode(936, "\xD6\xD0"), u"\u4E2D");
  EXPECT_EQ(Decode(949, "\xB0\xA1"), u"\uAC00");
  EXPECT_EQ(Decode(950, "\xA4\xA4"), u"\u4E2D");
  EXPECT_EQ(Decode(CP_UTF8, "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80"), u"a\u00E9\u3042\U0001F600");
  // The system's code pages answer for CP_ACP and CP_OEMCP.
  EXPECT_EQ(Decode(CP_OEMCP, "\x82\xA0"), u"\u3042");
  EXPECT_EQ(Decode(CP_ACP, "\xE3\x81\x82"), u"\u3042");
  EXPECT_EQ(GetOEMCP(), 932u);
}

TEST(CodePages, InvalidInputIsRefusedOrReplaced) {
  struct Case {
    UINT codePage;
    std::string bytes;
    std::u16string lenient;
  } cases[] = {
      {932, "a\x82", u"a?"},                 // lead byte without a trail
      {932, "\x82\x20", u"? "},              // lead byte with a bad trail
      {CP_UTF8, "\xC0\x80", u"\uFFFD\uFFFD"},  // overlong
      {CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {CP_UTF8, "\xE3\x81", u"\uFFFD"},      // cut short
      {CP_UTF8, "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    SetLastError(0);
    EXPECT_EQ(Decode(c.codePage, c.bytes), u"");
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(Decode(c.codePage, c.bytes, 0), c.lenient);
  }
}

TEST(CodePages, SizesBuffersAndArguments) {
  char16_t out[4] = {};
  // Length -1 takes the terminator along and counts it.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x82\xA0z", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x82\xA0z", -1, out, 4), 3);
  EXPECT_EQ(out[0], u'\u3042');
  EXPECT_EQ(out[2], 0);
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, out, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // A surrogate pair needs both units.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, out, 1), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, nullptr, 0), 2);

  for (UINT codePage : {437u, 65000u, 1200u}) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, "a", 1, out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(MultiByteToWideChar(932, 0, nullptr, 1, out, 4), 0);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "a", 0, out, 4), 0);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "a", 1, nullptr, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePages, EntriesAreRegisteredInKernel32) {
  HMODULE kernel = LoadLibraryA("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "MultiByteToWideChar"),
            reinterpret_cast<FARPROC>(&MultiByteToWideChar));
  EXPECT_EQ(GetProcAddress(kernel, "GetOEMCP"), reinterpret_cast<FARPROC>(&GetOEMCP));
  FreeLibrary(kernel);
}

// Every single byte and byte pair, as the library's tables read them; the
// checksums catch a change of the system's iconv tables.
TEST(CodePages, FinishedTablesArePinned) {
  struct Case {
    UINT codePage;
    int mapped;
    uint32_t checksum;
  } cases[] = {
      {932, 9800, 2863659449u}, {936, 21920, 746313041u},  {949, 17176, 4147802626u},
      {950, 14040, 2946289444u}, {1252, 256, 2296421888u},
  };
  for (const Case& c : cases) {
    int mapped = 0;
    uint32_t checksum = 2166136261u;
    for (int code = 0; code < 65536; ++code) {
      char bytes[2] = {static_cast<char>(code <= 255 ? code : code >> 8),
                       static_cast<char>(code & 0xFF)};
      char16_t out[4] = {};
      int count = MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, bytes,
                                      code <= 255 ? 1 : 2, out, 4);
      char16_t unit = count == 1 ? out[0] : 0;
      if (count == 1) ++mapped;
      for (int shift : {0, 8}) {
        checksum = (checksum ^ ((unit >> shift) & 0xFF)) * 16777619u;
      }
    }
    EXPECT_EQ(mapped, c.mapped) << c.codePage;
    EXPECT_EQ(checksum, c.checksum) << c.codePage;
  }
}

}  // namespace
