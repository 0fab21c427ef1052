// Font files opened through the fonts of the platform stand-in: metrics,
// glyph bitmaps in each format, text output, coverage, kerning pairs and
// shaping of a character with a variation selector, all on damaged files.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gdi/Dib.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdi/Gdi.h"

namespace {

// A failed check aborts, so the fuzzer records the input as a crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Each MAT2 entry is a FIXED {fract, value} pair, so eM11 and eM22 are 1.0 and the glyphs come
// back untransformed.
constexpr platform::MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The first call asks only for the buffer size. The second fills the buffer, and its length must
// match the rows implied by the returned metrics.
void ReadGlyph(platform::HDC dc, platform::UINT character, platform::UINT format) {
  platform::GLYPHMETRICS metrics{};
  const platform::DWORD size = platform::GetGlyphOutlineW(dc, character, format, &metrics, 0, nullptr, &kIdentity);
  // Errors, empty glyphs such as a space, and sizes above 16 MiB are skipped.
  if (size == platform::GDI_ERROR || size == 0 || size > (1u << 24)) return;
  std::vector<uint8_t> bits(size);
  Check(platform::GetGlyphOutlineW(dc, character, format, &metrics, size, bits.data(), &kIdentity) == size);
  const platform::UINT rowBytes =
      (format & ~platform::GGO_GLYPH_INDEX) == platform::GGO_BITMAP ? (metrics.gmBlackBoxX + 7) / 8 : metrics.gmBlackBoxX;
  // Rows are padded to four bytes. For 13 wide, that gives 4 bytes per row as a bitmap or 16 as
  // gray.
  Check(size == ((rowBytes + 3) & ~3u) * metrics.gmBlackBoxY);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::HFONT font = platform::OpenFontFromMemory(data, size, 24);
  if (font == nullptr) return 0;
  platform::HDC dc = platform::CreateCompatibleDC(nullptr);
  platform::HGDIOBJ previous = platform::SelectObject(dc, font);
  platform::TEXTMETRICW metrics{};
  Check(platform::GetTextMetricsW(dc, &metrics) != 0);
  Check(metrics.tmExternalLeading >= 0 && metrics.tmInternalLeading >= 0);
  // The list includes 0x20B9F, a code above 0xFFFF.
  for (const platform::UINT character : {0x20u, 0x41u, 0x3042u, 0x20B9Fu}) {
    ReadGlyph(dc, character, platform::GGO_BITMAP);
    ReadGlyph(dc, character, platform::GGO_GRAY8_BITMAP);
  }
  // GGO_GLYPH_INDEX treats 0 to 3 as glyph indices, not characters, so glyph 0 is also read.
  for (platform::UINT glyph = 0; glyph < 4; ++glyph) ReadGlyph(dc, glyph, platform::GGO_GRAY4_BITMAP | platform::GGO_GLYPH_INDEX);
  const platform::DWORD pairs = platform::GetKerningPairsW(dc, 0, nullptr);
  // Counts of 2^20 or more are skipped, so the read buffer stays bounded.
  if (pairs > 0 && pairs < (1u << 20)) {
    std::vector<platform::KERNINGPAIR> read(pairs);
    Check(platform::GetKerningPairsW(dc, pairs, read.data()) == pairs);
  }
  const platform::DWORD rangesSize = platform::GetFontUnicodeRanges(dc, nullptr);
  if (rangesSize > 0) {
    std::vector<uint8_t> ranges(rangesSize);
    Check(platform::GetFontUnicodeRanges(dc, reinterpret_cast<platform::GLYPHSET*>(ranges.data())) == rangesSize);
  }
  // Text output into a small bitmap, partly outside it.
  platform::BITMAPINFO info{};
  // The negative height makes a top-down bitmap, 24 by 12 at 32 bits per pixel.
  info.bmiHeader = {sizeof(platform::BITMAPINFOHEADER), 24, -12, 1, 32, platform::BI_RGB, 0, 0, 0, 0, 0};
  void* pixels = nullptr;
  platform::HBITMAP bitmap = platform::CreateDIBSection(dc, &info, platform::DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (bitmap != nullptr) {
    platform::HGDIOBJ previousBitmap = platform::SelectObject(dc, bitmap);
    // The text starts three pixels left of the bitmap, and the next call starts four pixels above
    // it.
    platform::TextOutW(dc, -3, 2, u"Ag\u3042", 3);
    platform::SetBkMode(dc, platform::TRANSPARENT);
    platform::TextOutW(dc, 5, -4, u"W", 1);
    platform::SelectObject(dc, previousBitmap);
    platform::DeleteObject(bitmap);
  }
  // U+8FBB is followed by the surrogate pair for U+E0100, a variation selector.
  const char16_t text[] = {0x8FBB, 0xDB40, 0xDD00};
  platform::WORD glyphs[4] = {};
  platform::WORD clusters[3] = {};
  int count = 0;
  // The glyph buffer holds four glyphs for three units, and the result is not checked. Only memory
  // errors count here.
  platform::ScriptShape(dc, nullptr, text, 3, 4, nullptr, glyphs, clusters, nullptr, &count);
  // The previous font is selected back before the fuzzed font is deleted.
  platform::SelectObject(dc, previous);
  platform::DeleteObject(font);
  platform::DeleteDC(dc);
  return 0;
}
