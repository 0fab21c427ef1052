#include "platform/CodePages.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// Codes whose platform mapping glibc lacks or gives otherwise: the single
// bytes, the user-defined rows and the private-use cells inside standard rows.
TEST(CodePages, PlatformMappingsBeyondGlibc) {
  struct Case {
    UINT codePage;
    std::string bytes;
    char16_t unit;
  } cases[] = {
      {932, "\x80", 0x0080},     {932, "\xA0", 0xF8F0},     {932, "\xFD", 0xF8F1},
      {932, "\xFE", 0xF8F2},     {932, "\xFF", 0xF8F3},     {1252, "\x81", 0x0081},
      {1252, "\x8D", 0x008D},    {1252, "\x8F", 0x008F},    {1252, "\x90", 0x0090},
      {1252, "\x9D", 0x009D},    {936, "\xFF", 0xF8F5},     {936, "\xAA\xA1", 0xE000},
      {936, "\xAF\xFE", 0xE233}, {936, "\xF8\xA1", 0xE234}, {936, "\xA1\x40", 0xE4C6},
      {936, "\xA7\xA0", 0xE765}, {936, "\xA2\xAB", 0xE766}, {936, "\xFE\xFE", 0xE4C5},
      {949, "\x80", 0x0080},     {949, "\xFF", 0xF8F7},     {949, "\xC9\xA1", 0xE000},
      {949, "\xFE\xFE", 0xE0BB}, {950, "\xFF", 0xF8F8},     {950, "\x81\x40", 0xEEB8},
      {950, "\xA0\xFE", 0xEEB7}, {950, "\xFA\x40", 0xE000}, {950, "\xC6\xA1", 0xF6B1},
      // unpatched neighbours keep glibc's mapping
      {932, "\xA1", 0xFF61},     {1252, "\x80", 0x20AC},    {1252, "\x9F", 0x0178},
      {936, "\x80", 0x20AC},     {936, "\xA1\xA1", 0x3000}, {949, "\xC8\xFE", 0xD79D},
      {950, "\xA1\x40", 0x3000}, {950, "\xF9\xF9", 0x2550},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codePage << " " << testing::PrintToString(c.bytes));
    EXPECT_EQ(Decode(c.codePage, c.bytes), std::u16string(1, c.unit));
  }
  // A user-defined row's lead byte still needs a trail byte.
  EXPECT_EQ(Decode(949, "\xC9"), u"");
  EXPECT_EQ(Decode(949, "\xC9\xA1\xC9", 0), u"\uE000?");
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

// The unit one code (a byte, or a lead and a trail byte) decodes to on its
// own, or -1 when it does not decode to exactly one unit.
int DecodeCode(UINT codePage, int code) {
  char bytes[2] = {static_cast<char>(code <= 255 ? code : code >> 8), static_cast<char>(code & 0xFF)};
  char16_t out[4] = {};
  int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, code <= 255 ? 1 : 2, out, 4);
  return count == 1 ? out[0] : -1;
}

// Every single byte and byte pair, as the library's tables read them; the
// checksums are those of the platform's published tables (as
// scripts/gen-code-page-data.py prints them) and catch a change of iconv.
TEST(CodePages, FinishedTablesArePinned) {
  struct Case {
    UINT codePage;
    int mapped;
    uint32_t checksum;
  } cases[] = {
      {932, 9800, 2863659449u}, {936, 24070, 614146684u},  {949, 17366, 513135585u},
      {950, 19850, 1498333018u}, {1252, 256, 2296421888u},
  };
  for (const Case& c : cases) {
    int mapped = 0;
    uint32_t checksum = 2166136261u;
    for (int code = 0; code < 65536; ++code) {
      int decoded = DecodeCode(c.codePage, code);
      if (decoded >= 0) ++mapped;
      int unit = decoded >= 0 ? decoded : 0;
      for (int shift : {0, 8}) {
        checksum = (checksum ^ ((unit >> shift) & 0xFF)) * 16777619u;
      }
    }
    EXPECT_EQ(mapped, c.mapped) << c.codePage;
    EXPECT_EQ(checksum, c.checksum) << c.codePage;
  }
}

// Perl's Encode carries the platform's tables: "code unit" for every code that
// decodes to exactly one unit, or nothing when perl or Encode is missing.
std::vector<int> PerlTable(UINT codePage) {
  std::string command = "perl -MEncode -e '"
      "my $e = find_encoding(shift) or exit 1;"
      "for my $code (0 .. 65535) {"
      "  next if $code > 255 && ($code & 255) == 0;"
      "  my $bytes = $code > 255 ? pack(\"n\", $code) : chr($code);"
      "  my $text = eval { $e->decode($bytes, Encode::FB_CROAK) };"
      "  next unless defined $text && length($text) == 1 && $bytes eq \"\";"
      "  printf \"%04X %04X\\n\", $code, ord($text);"
      "}' cp" + std::to_string(codePage) + " 2>/dev/null";
  std::vector<int> table(65536, -1);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  unsigned code = 0, unit = 0;
  int lines = 0;
  while (fscanf(pipe, "%x %x", &code, &unit) == 2) {
    if (code < table.size()) table[code] = static_cast<int>(unit);
    ++lines;
  }
  if (pclose(pipe) != 0 || lines == 0) return {};
  return table;
}

TEST(CodePages, EveryCodeDecodesAsThePlatformsTable) {
  for (UINT codePage : {932u, 936u, 949u, 950u}) {
    SCOPED_TRACE(codePage);
    std::vector<int> expected = PerlTable(codePage);
    if (expected.empty()) GTEST_SKIP() << "perl with Encode is not installed";
    int differences = 0;
    for (int code = 0; code < 65536; ++code) {
      int got = DecodeCode(codePage, code);
      if (got != expected[code] && ++differences <= 5) {
        ADD_FAILURE() << std::hex << "code " << code << ": " << got << ", expected " << expected[code];
      }
    }
    EXPECT_EQ(differences, 0);
  }
}

}  // namespace
