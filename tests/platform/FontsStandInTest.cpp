// Fonts over FreeType and fontconfig with the installed DejaVu Sans, IPA
// Gothic and Noto CJK faces: the aliases, cell and em heights, metrics,
// glyph bitmaps, coverage, kerning, enumeration and shaping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/FontResources.h"
#include "platform/gdi/FontStore.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/BitmapFontWriter.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace platform;

// The identity transform: each FIXED is {fraction, whole}, so the diagonal is 1.0 and the rest 0.
constexpr MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A memory context with a font selected, undone at scope end.
class FontInDc {
 public:
  // Creates the font with FIXED_PITCH and non-antialiased quality, then selects it into a fresh
  // memory context. The destructor puts the previous object back first, so the font is no longer
  // selected when it is deleted.
  FontInDc(const char16_t* face, int height, DWORD charSet = DEFAULT_CHARSET, int weight = FW_NORMAL,
           DWORD italic = 0)
      : dc(CreateCompatibleDC(nullptr)),
        font(CreateFontW(height, 0, 0, 0, weight, italic, 0, 0, charSet, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face)) {
    previous = SelectObject(dc, font);
  }
  ~FontInDc() {
    SelectObject(dc, previous);
    DeleteObject(font);
    DeleteDC(dc);
  }
  TEXTMETRICW Metrics() const {
    TEXTMETRICW metrics{};
    // A failed call is recorded as a test failure, but the zeroed metrics are still returned.
    EXPECT_TRUE(GetTextMetricsW(dc, &metrics));
    return metrics;
  }
  HDC dc;
  HFONT font;
  HGDIOBJ previous = nullptr;
};

TEST(FontsStandIn, AliasesAnswerWithTheirInstalledFamilies) {
  const struct {
    const char* face;
    const char* family;
  } cases[] = {
      {"ＭＳ ゴシック", "IPAGothic"},        {"MS Gothic", "IPAGothic"},
      {"ＭＳ Ｐゴシック", "IPAPGothic"},     {"MS PGothic", "IPAPGothic"},
      {"MS UI Gothic", "IPAPGothic"},        {"ＭＳ 明朝", "Noto Serif CJK JP"},
      {"ＭＳ Ｐ明朝", "Noto Serif CJK JP"},  {"MS Mincho", "Noto Serif CJK JP"},
      {"MS PMincho", "Noto Serif CJK JP"},   {"メイリオ", "Noto Sans CJK JP"},
      {"Meiryo", "Noto Sans CJK JP"},        {"DejaVu Sans", "DejaVu Sans"},
      {"Yu Gothic UI", "Noto Sans CJK JP"},  {"Malgun Gothic", "Noto Sans CJK KR"},
      {"PMingLiu", "Noto Serif CJK TC"},     {"Microsoft YaHei", "Noto Sans CJK SC"},
      {"Segoe UI", "DejaVu Sans"},           {"Tahoma", "DejaVu Sans"},
      {"Times New Roman", "DejaVu Serif"},   {"Arial", "DejaVu Sans"},
  };
  for (const auto& row : cases) {
    // The same family answers for both the Japanese and the default character set.
    EXPECT_EQ(MatchFontFamily(row.face, SHIFTJIS_CHARSET), row.family) << row.face;
    EXPECT_EQ(MatchFontFamily(row.face, DEFAULT_CHARSET), row.family) << row.face;
  }
}

TEST(FontsStandIn, PositiveHeightIsTheCellNegativeTheEm) {
  // IPA Gothic: 2048 units, Windows ascent 1802 and descent 401, average
  // width 1024, line gap 0 under a typographic cell of 2048: external
  // leading would be negative and is 0.
  FontInDc cell(u"ＭＳ ゴシック", 32, SHIFTJIS_CHARSET);
  ASSERT_NE(cell.font, nullptr);
  const TEXTMETRICW a = cell.Metrics();
  EXPECT_EQ(a.tmHeight, 32);
  EXPECT_EQ(a.tmAscent, 26);  // 1802 x (32 x 2048 / 2203) / 2048 = 26.18
  // Descent is the cell minus the ascent: 32 - 26 = 6.
  EXPECT_EQ(a.tmDescent, 6);
  EXPECT_EQ(a.tmInternalLeading, 2);  // em 29.75 -> 30
  EXPECT_EQ(a.tmExternalLeading, 0);
  // 1024 x 29.75 / 2048 = 14.88, rounded to 15.
  EXPECT_EQ(a.tmAveCharWidth, 15);
  EXPECT_EQ(a.tmMaxCharWidth, 30);
  EXPECT_EQ(a.tmCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(a.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR), TMPF_TRUETYPE | TMPF_VECTOR);

  // DejaVu Sans at an em of 16: ascent 1901 / 128, descent 483 / 128.
  FontInDc em(u"DejaVu Sans", -16);
  const TEXTMETRICW b = em.Metrics();
  EXPECT_EQ(b.tmAscent, 15);
  EXPECT_EQ(b.tmDescent, 4);
  EXPECT_EQ(b.tmHeight, 19);
  EXPECT_EQ(b.tmInternalLeading, 3);
  EXPECT_EQ(b.tmAveCharWidth, 8);
  EXPECT_EQ(b.tmMaxCharWidth, 30);
}

TEST(FontsStandIn, GetObjectGivesTheRequestedLogFont) {
  FontInDc font(u"ＭＳ ゴシック", 20, SHIFTJIS_CHARSET, 700, 1);
  // With no buffer the call gives the full LOGFONTW size of 92 bytes; a buffer of 91 gets 0.
  EXPECT_EQ(GetObjectW(font.font, 0, nullptr), 92);
  LOGFONTW logFont{};
  EXPECT_EQ(GetObjectW(font.font, sizeof(logFont), &logFont), 92);
  EXPECT_EQ(logFont.lfHeight, 20);
  EXPECT_EQ(logFont.lfWeight, 700);
  EXPECT_EQ(logFont.lfItalic, 1);
  EXPECT_EQ(logFont.lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(logFont.lfQuality, NONANTIALIASED_QUALITY);
  EXPECT_EQ(std::u16string(logFont.lfFaceName), u"ＭＳ ゴシック");
  EXPECT_EQ(GetObjectW(font.font, 91, &logFont), 0);
  LOGFONTA narrow{};
  // LOGFONTA is 60 bytes, because its 32-character face name takes one byte per character instead
  // of two.
  EXPECT_EQ(GetObjectA(font.font, sizeof(narrow), &narrow), 60);
  EXPECT_EQ(narrow.lfHeight, 20);
}

// The glyph's bits in each format; rows are padded to 4 bytes.
struct Glyph {
  // Stays GDI_ERROR until a fetch succeeds, so a failed query shows in size.
  DWORD size = GDI_ERROR;
  GLYPHMETRICS metrics{};
  std::vector<uint8_t> bits;
};
// Asks for the size first with no buffer, then fills a buffer preset to 0xEE, so bytes the call
// leaves unwritten stand out. A size of 0 or an error returns with no bits.
Glyph FetchGlyph(HDC dc, UINT character, UINT format) {
  Glyph glyph;
  glyph.size = GetGlyphOutlineW(dc, character, format, &glyph.metrics, 0, nullptr, &kIdentity);
  if (glyph.size == GDI_ERROR || glyph.size == 0) return glyph;
  glyph.bits.assign(glyph.size, 0xEE);
  EXPECT_EQ(GetGlyphOutlineW(dc, character, format, &glyph.metrics, glyph.size, glyph.bits.data(), &kIdentity),
            glyph.size);
  return glyph;
}

TEST(FontsStandIn, GlyphBitmapsInEachFormat) {
  FontInDc font(u"DejaVu Sans", -32);
  const struct {
    UINT format;
    int top;  // the full-coverage value
  } cases[] = {{GGO_GRAY2_BITMAP, 4}, {GGO_GRAY4_BITMAP, 16}, {GGO_GRAY8_BITMAP, 64}};
  for (const auto& row : cases) {
    const Glyph glyph = FetchGlyph(font.dc, 'H', row.format);
    // Grey rows take one byte per pixel, padded to a multiple of 4; for example, a box 13 wide
    // takes 16 bytes per row.
    const UINT pitch = (glyph.metrics.gmBlackBoxX + 3) & ~3u;
    ASSERT_EQ(glyph.size, pitch * glyph.metrics.gmBlackBoxY) << row.format;
    // Grey levels run to 4, 16 or 64 for the three formats, so the largest byte is the
    // full-coverage level.
    EXPECT_EQ(*std::max_element(glyph.bits.begin(), glyph.bits.end()), row.top);
    // The stems of an H are fully covered from top to bottom.
    for (UINT y = 0; y < glyph.metrics.gmBlackBoxY; ++y) {
      EXPECT_EQ(glyph.bits[y * pitch + 1], row.top) << y;
      EXPECT_EQ(glyph.bits[y * pitch + pitch - 1], 0) << "padding " << y;
    }
  }
  const Glyph mono = FetchGlyph(font.dc, 'H', GGO_BITMAP);
  // Monochrome rows take one bit per pixel, rounded up to whole bytes and then to 4 bytes; for
  // example, a box 20 wide needs 3 bytes, padded to 4.
  const UINT pitch = ((mono.metrics.gmBlackBoxX + 7) / 8 + 3) & ~3u;
  ASSERT_EQ(mono.size, pitch * mono.metrics.gmBlackBoxY);
  for (UINT y = 0; y < mono.metrics.gmBlackBoxY; ++y) {
    // The top two bits of each row's first byte are the first two columns of the left stem.
    EXPECT_EQ(mono.bits[y * pitch] & 0xC0, 0xC0) << "most significant bit first, row " << y;
  }
  EXPECT_EQ(mono.metrics.gmptGlyphOrigin.y, 23);  // cap height 1493 units at 32 / 2048
  EXPECT_EQ(mono.metrics.gmCellIncX, 24);         // advance 1540 units

  // A glyph index gives the same glyph; too small a buffer is refused.
  const Glyph indexed = FetchGlyph(font.dc, 43, GGO_BITMAP | GGO_GLYPH_INDEX);
  EXPECT_EQ(indexed.bits, mono.bits);
  GLYPHMETRICS metrics{};
  std::vector<uint8_t> small(mono.size - 1);
  EXPECT_EQ(GetGlyphOutlineW(font.dc, 'H', GGO_BITMAP, &metrics, small.size(), small.data(), &kIdentity),
            GDI_ERROR);
  // GGO_NATIVE outlines are refused, and so is a glyph index past the face's glyphs.
  EXPECT_EQ(GetGlyphOutlineW(font.dc, 'H', GGO_NATIVE, &metrics, 0, nullptr, &kIdentity), GDI_ERROR);
  EXPECT_EQ(GetGlyphOutlineW(font.dc, 70000, GGO_BITMAP | GGO_GLYPH_INDEX, &metrics, 0, nullptr, &kIdentity),
            GDI_ERROR);
}

TEST(FontsStandIn, EveryFaceAnswersASpace) {
  const struct {
    const char16_t* face;
    UINT space;
    SHORT advance;
  } cases[] = {// Bold faces of their own; IPA Gothic's spaces are one pixel wider emboldened.
               {u"DejaVu Sans", ' ', 5}, {u"メイリオ", 0x3000, 14},
               {u"ＭＳ ゴシック", ' ', 8}, {u"ＭＳ ゴシック", 0x3000, 15}};
  for (const auto& row : cases) {
    FontInDc font(row.face, -14, SHIFTJIS_CHARSET, 700);
    for (const UINT format : {GGO_BITMAP, GGO_GRAY8_BITMAP}) {
      GLYPHMETRICS metrics{};
      // A blank glyph has no bits, so the size is 0. The box is still reported as 1 pixel wide,
      // and the advance still comes through.
      EXPECT_EQ(GetGlyphOutlineW(font.dc, row.space, format, &metrics, 0, nullptr, &kIdentity), 0u);
      EXPECT_EQ(metrics.gmBlackBoxX, 1u);
      EXPECT_EQ(metrics.gmCellIncX, row.advance) << row.space;
    }
  }
}

TEST(FontsStandIn, SimulatedBoldAndItalic) {
  // IPA Gothic has neither a bold nor an italic style.
  FontInDc plain(u"ＭＳ ゴシック", -32, SHIFTJIS_CHARSET);
  FontInDc bold(u"ＭＳ ゴシック", -32, SHIFTJIS_CHARSET, 600);
  FontInDc italic(u"ＭＳ ゴシック", -32, SHIFTJIS_CHARSET, FW_NORMAL, 1);
  const Glyph a = FetchGlyph(plain.dc, u'口', GGO_BITMAP);
  const Glyph b = FetchGlyph(bold.dc, u'口', GGO_BITMAP);
  const Glyph c = FetchGlyph(italic.dc, u'口', GGO_BITMAP);
  // Emboldening widens both the box and the advance; the italic slant widens only the box.
  EXPECT_GT(b.metrics.gmBlackBoxX, a.metrics.gmBlackBoxX);
  EXPECT_GT(b.metrics.gmCellIncX, a.metrics.gmCellIncX);
  EXPECT_GT(c.metrics.gmBlackBoxX, a.metrics.gmBlackBoxX);
  EXPECT_EQ(c.metrics.gmCellIncX, a.metrics.gmCellIncX);
  EXPECT_EQ(bold.Metrics().tmWeight, 600);
  // Emboldening adds one pixel to the widest glyph.
  EXPECT_EQ(bold.Metrics().tmMaxCharWidth, plain.Metrics().tmMaxCharWidth + 1);
}

TEST(FontsStandIn, UnicodeRangesCoverTheFace) {
  FontInDc font(u"DejaVu Sans", 16);
  // A null set asks for the size needed.
  const DWORD size = GetFontUnicodeRanges(font.dc, nullptr);
  ASSERT_GT(size, sizeof(GLYPHSET));
  std::vector<uint8_t> buffer(size);
  auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
  ASSERT_EQ(GetFontUnicodeRanges(font.dc, set), size);
  EXPECT_EQ(set->cbThis, size);
  // The size is a 16-byte header plus one WCRANGE per range. Each range covers wcLow through wcLow
  // + cGlyphs - 1, as covers tests it.
  EXPECT_EQ(size, 16 + set->cRanges * sizeof(WCRANGE));
  auto covers = [&](char16_t c) {
    for (DWORD i = 0; i < set->cRanges; ++i) {
      if (c >= set->ranges[i].wcLow && c < set->ranges[i].wcLow + set->ranges[i].cGlyphs) return true;
    }
    return false;
  };
  EXPECT_TRUE(covers(u' '));
  EXPECT_TRUE(covers(u'~'));
  EXPECT_TRUE(covers(u'é'));
  EXPECT_FALSE(covers(u'あ'));
  DWORD total = 0;
  for (DWORD i = 0; i < set->cRanges; ++i) total += set->ranges[i].cGlyphs;
  // The glyph counts of the ranges add up to cGlyphsSupported.
  EXPECT_EQ(total, set->cGlyphsSupported);
}

TEST(FontsStandIn, KerningPairsFromTheKernTable) {
  FontInDc font(u"DejaVu Sans", -64);
  const DWORD count = GetKerningPairsW(font.dc, 0, nullptr);
  // With 0 and no buffer the call returns how many pairs there are.
  ASSERT_GT(count, 1000u);
  std::vector<KERNINGPAIR> pairs(count);
  ASSERT_EQ(GetKerningPairsW(font.dc, count, pairs.data()), count);
  auto amount = [&](char16_t first, char16_t second) {
    for (const KERNINGPAIR& pair : pairs) {
      if (pair.wFirst == first && pair.wSecond == second) return pair.iKernAmount;
    }
    // 9999 marks a pair that was not found; it is far from any kerning amount here.
    return 9999;
  };
  EXPECT_EQ(amount(u'A', u'V'), -4);   // -131 units at 64 / 2048
  EXPECT_EQ(amount(u'T', u'o'), -11);  // -348 units
  EXPECT_EQ(amount(u'-', u'A'), -1);   // -45 units
  KERNINGPAIR two[2] = {};
  // A buffer of 2 gets exactly 2 pairs, not the whole count.
  EXPECT_EQ(GetKerningPairsW(font.dc, 2, two), 2u);
  FontInDc none(u"ＭＳ ゴシック", 16, SHIFTJIS_CHARSET);  // IPA Gothic has no 'kern' table
  EXPECT_EQ(GetKerningPairsW(none.dc, 0, nullptr), 0u);
}

TEST(FontsStandIn, DamagedFontFilesAreRefusedOrSafe) {
  // An empty buffer, and a few bytes that are not a whole font, both give no font.
  EXPECT_EQ(OpenFontFromMemory(nullptr, 0, 16), nullptr);
  const uint8_t junk[] = {0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(OpenFontFromMemory(junk, sizeof(junk), 16), nullptr);
}

struct Enumerated {
  std::vector<std::u16string> names;
  std::vector<std::u16string> scripts;
  std::vector<int> charSets;
  // 0 collects everything; otherwise the walk stops once this many names have been collected.
  int stopAfter = 0;
};
// The walk passes an ENUMLOGFONTEXW, so the cast reaches the full name and the script. Returning 0
// stops the walk, and EnumFontFamiliesExW then returns that 0.
int CollectFont(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM parameter) {
  auto* out = reinterpret_cast<Enumerated*>(parameter);
  EXPECT_EQ(type, TRUETYPE_FONTTYPE);
  const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
  out->names.emplace_back(full->elfFullName);
  out->scripts.emplace_back(full->elfScript);
  out->charSets.push_back(font->lfCharSet);
  return out->stopAfter == 0 || static_cast<int>(out->names.size()) < out->stopAfter;
}

TEST(FontsStandIn, EnumerationListsFamiliesAndAliases) {
  HDC screen = GetDC(nullptr);
  LOGFONTW query{};
  query.lfCharSet = SHIFTJIS_CHARSET;
  // copy_n takes the 7 characters; the terminator is already there from the zeroed LOGFONTW.
  std::copy_n(u"ＭＳ ゴシック", 7, query.lfFaceName);
  Enumerated gothic;
  // A named face is listed once, under its own name, with its script and the Japanese character
  // set, 128.
  EXPECT_EQ(EnumFontFamiliesExW(screen, &query, &CollectFont, reinterpret_cast<LPARAM>(&gothic), 0), 1);
  ASSERT_EQ(gothic.names.size(), 1u);
  EXPECT_EQ(gothic.names[0], u"ＭＳ ゴシック");
  EXPECT_EQ(gothic.scripts[0], u"日本語");
  EXPECT_EQ(gothic.charSets[0], 128);

  // Every Japanese face, the aliases among them; DejaVu Sans is not one.
  std::fill(std::begin(query.lfFaceName), std::end(query.lfFaceName), u'\0');
  Enumerated japanese;
  EnumFontFamiliesExW(screen, &query, &CollectFont, reinterpret_cast<LPARAM>(&japanese), 0);
  auto has = [&](const Enumerated& list, const std::u16string& name) {
    return std::find(list.names.begin(), list.names.end(), name) != list.names.end();
  };
  for (const char16_t* name : {u"IPAGothic", u"Noto Sans CJK JP", u"MS Gothic", u"メイリオ", u"ＭＳ 明朝"}) {
    EXPECT_TRUE(has(japanese, name)) << Utf16ToUtf8(name);
  }
  EXPECT_FALSE(has(japanese, u"DejaVu Sans"));
  EXPECT_TRUE(std::all_of(japanese.charSets.begin(), japanese.charSets.end(), [](int c) { return c == 128; }));

  // A face installed for Western only; a callback of 0 stops the walk.
  query.lfCharSet = DEFAULT_CHARSET;
  // The name is 11 characters, and the rest of lfFaceName was zeroed above.
  std::copy_n(u"DejaVu Sans", 11, query.lfFaceName);
  Enumerated dejavu;
  EnumFontFamiliesExW(screen, &query, &CollectFont, reinterpret_cast<LPARAM>(&dejavu), 0);
  ASSERT_FALSE(dejavu.names.empty());
  EXPECT_TRUE(std::all_of(dejavu.charSets.begin(), dejavu.charSets.end(), [](int c) { return c != 128; }));
  Enumerated first;
  first.stopAfter = 1;
  query.lfFaceName[0] = 0;
  // The callback returns 0 after the first face, and that 0 becomes the walk's result.
  EXPECT_EQ(EnumFontFamiliesExW(screen, &query, &CollectFont, reinterpret_cast<LPARAM>(&first), 0), 0);
  EXPECT_EQ(first.names.size(), 1u);
  LOGFONTW missing{};
  missing.lfCharSet = DEFAULT_CHARSET;
  std::copy_n(u"No Such Face", 12, missing.lfFaceName);
  Enumerated none;
  // An unknown face lists nothing, but the walk still returns 1.
  EXPECT_EQ(EnumFontFamiliesExW(screen, &missing, &CollectFont, reinterpret_cast<LPARAM>(&none), 0), 1);
  EXPECT_TRUE(none.names.empty());
  ReleaseDC(nullptr, screen);
}

TEST(FontsStandIn, VariationSelectorsShapeToTheirGlyph) {
  // Glyph numbers of Noto Sans CJK JP: U+20B9F is 59621 alone and with
  // U+E0100 (its default form); U+8FBB is 40043, with U+E0100 62025.
  FontInDc font(u"Noto Sans CJK JP", 32, SHIFTJIS_CHARSET);
  // U+20B9F as its UTF-16 surrogate pair. GetCharacterPlacementW turns the two units into one
  // glyph.
  const char16_t plain[] = {0xD842, 0xDF9F};
  WCHAR placed[2] = {};
  GCP_RESULTSW results{};
  results.lStructSize = sizeof(results);
  results.lpGlyphs = placed;
  results.nGlyphs = 2;
  ASSERT_NE(GetCharacterPlacementW(font.dc, plain, 2, 0, &results, GCP_GLYPHSHAPE), 0u);
  EXPECT_EQ(results.nGlyphs, 1u);
  EXPECT_EQ(placed[0], 59621);

  // Itemizes and then shapes one string. The base and its selector must form a single item, with
  // items[1] as the end marker at the string's length. Every character must map to cluster 0, the
  // one glyph. Clusters start at 9, so an entry the call leaves untouched fails.
  auto shape = [&](std::u16string text, int* glyphCount) {
    const int count = static_cast<int>(text.size());
    SCRIPT_ITEM items[3] = {};
    int itemCount = 0;
    EXPECT_EQ(ScriptItemize(text.data(), count, 3, nullptr, nullptr, items, &itemCount), S_OK);
    EXPECT_EQ(itemCount, 1);
    EXPECT_EQ(items[1].iCharPos, count);
    WORD glyphs[22] = {};
    WORD clusters[4] = {9, 9, 9, 9};
    SCRIPT_VISATTR attributes[22] = {};
    SCRIPT_CACHE cache = nullptr;
    EXPECT_EQ(ScriptShape(font.dc, &cache, text.data(), count, 22, &items[0].a, glyphs, clusters, attributes,
                          glyphCount),
              S_OK);
    for (int i = 0; i < count; ++i) EXPECT_EQ(clusters[i], 0);
    return glyphs[0];
  };
  const struct {
    std::u16string text;
    WORD glyph;
  } cases[] = {
      {u"\U00020B9F", 59621},
      {u"\U00020B9F\U000E0100", 59621},
      {u"\u8FBB", 40043},
      {u"\u8FBB\U000E0100", 62025},
      {u"\u8FBB\U000E01EF", 40043},  // a selector the face lacks: the default form
  };
  for (const auto& row : cases) {
    int count = 0;
    EXPECT_EQ(shape(row.text, &count), row.glyph) << row.text.size();
    EXPECT_EQ(count, 1);
  }
  const WORD variant = 62025;
  int count = 0;

  // The variant renders through its glyph index.
  GLYPHMETRICS metrics{};
  EXPECT_GT(GetGlyphOutlineW(font.dc, variant, GGO_BITMAP | GGO_GLYPH_INDEX, &metrics, 0, nullptr, &kIdentity),
            0u);
  SCRIPT_ITEM one[1] = {};
  int itemCount = 0;
  // There is room for only one item, but a run needs its item and the end marker, so the call
  // returns E_INVALIDARG.
  EXPECT_EQ(ScriptItemize(plain, 2, 1, nullptr, nullptr, one, &itemCount), E_INVALIDARG);
  WORD glyphs[1] = {};
  WORD clusters[4] = {};
  const char16_t two[] = {u'日', u'本'};
  // Two characters with room for only one glyph gives E_OUTOFMEMORY.
  EXPECT_EQ(ScriptShape(font.dc, nullptr, two, 2, 1, nullptr, glyphs, clusters, nullptr, &count), E_OUTOFMEMORY);
}

TEST(FontsStandIn, FontsOfOneFaceShareItAndKeepTheirOwnSizes) {
  // Alone, each size's glyph.
  Glyph small;
  Glyph large;
  {
    FontInDc alone(u"DejaVu Sans", -16);
    small = FetchGlyph(alone.dc, 'H', GGO_GRAY4_BITMAP);
  }
  {
    FontInDc alone(u"DejaVu Sans", -32);
    large = FetchGlyph(alone.dc, 'H', GGO_GRAY4_BITMAP);
  }
  // The two sizes must give different glyphs, or the interleaving below would prove nothing.
  ASSERT_NE(small.bits, large.bits);
  // Together, one face, and each font's size question and bits in turn,
  // interleaved with the other's, give the same glyphs.
  FontInDc first(u"DejaVu Sans", -16);
  FontInDc second(u"DejaVu Sans", -32);
  // Both fonts share one face object.
  EXPECT_EQ(FontOfDc(first.dc)->face, FontOfDc(second.dc)->face);
  GLYPHMETRICS metrics{};
  // Both fonts are asked for sizes before either one's bits, so the shared face serves one size
  // and then the other. Each font must still get its own glyph.
  const DWORD smallSize = GetGlyphOutlineW(first.dc, 'H', GGO_GRAY4_BITMAP, &metrics, 0, nullptr, &kIdentity);
  const DWORD largeSize = GetGlyphOutlineW(second.dc, 'H', GGO_GRAY4_BITMAP, &metrics, 0, nullptr, &kIdentity);
  ASSERT_EQ(smallSize, small.size);
  ASSERT_EQ(largeSize, large.size);
  std::vector<uint8_t> bits(smallSize);
  ASSERT_EQ(GetGlyphOutlineW(first.dc, 'H', GGO_GRAY4_BITMAP, &metrics, smallSize, bits.data(), &kIdentity),
            smallSize);
  EXPECT_EQ(bits, small.bits);
  EXPECT_EQ(metrics.gmBlackBoxY, small.metrics.gmBlackBoxY);
  // A new font of the same size, made while the other font is selected, reports the same height.
  EXPECT_EQ(second.Metrics().tmHeight, FontInDc(u"DejaVu Sans", -32).Metrics().tmHeight);
  // The same glyph asked twice in a row, and then in another format.
  EXPECT_EQ(FetchGlyph(second.dc, 'H', GGO_GRAY4_BITMAP).bits, large.bits);
  EXPECT_EQ(FetchGlyph(second.dc, 'H', GGO_GRAY4_BITMAP).bits, large.bits);
  // GGO_GRAY8 levels run to 64, so the same glyph's bytes differ from the GRAY4 ones.
  EXPECT_NE(FetchGlyph(second.dc, 'H', GGO_GRAY8_BITMAP).bits, large.bits);
}

// The raster face of the fixture writer, registered as a game registers
// its own font files.
class RasterFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writes the fixture font into a scratch folder and registers it privately. TearDown removes
    // the registration, so each test adds the face afresh.
    path_ = Utf8ToUtf16(folder_.Write("fixture.fnt", font_fixtures::WriteBitmapFontFile(spec_)).string());
    ASSERT_EQ(AddFontResourceExW(path_.c_str(), FR_PRIVATE, nullptr), 1);
  }
  void TearDown() override { EXPECT_TRUE(RemoveFontResourceExW(path_.c_str(), FR_PRIVATE, nullptr)); }

  // An 8-bit DIB with a grey ramp for a palette, every byte `fill`.
  struct GreyBitmap {
    // The negative height makes the DIB top-down, so row 0 is the top and At(x, y) indexes bits
    // directly. Rows are padded to 4 bytes.
    explicit GreyBitmap(HDC dc, int width, int height, uint8_t fill) : width(width) {
      std::vector<uint8_t> header(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
      auto* info = reinterpret_cast<BITMAPINFO*>(header.data());
      info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
      auto* colours = reinterpret_cast<RGBQUAD*>(header.data() + sizeof(BITMAPINFOHEADER));
      for (int i = 0; i < 256; ++i) {
        // Palette entry i is grey i, so each pixel's byte is its grey level from 0 to 255.
        colours[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
      }
      bitmap = CreateDIBSection(dc, info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
      pitch = (width + 3) / 4 * 4;
      std::fill(bits, bits + static_cast<size_t>(pitch) * height, fill);
    }
    uint8_t At(int x, int y) const { return bits[static_cast<size_t>(y) * pitch + x]; }
    HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;
    int width;
    int pitch = 0;
  };

  ScratchFolder folder_{"raster_font"};
  font_fixtures::BitmapFontSpec spec_ = font_fixtures::FixtureRasterFont();
  std::u16string path_;
};

TEST_F(RasterFontTest, TheFaceAnswersItsMetricsButNoOutlines) {
  FontInDc raster(u"Fixture Raster", 16);
  ASSERT_NE(raster.font, nullptr);
  const TEXTMETRICW metrics = raster.Metrics();
  EXPECT_EQ(metrics.tmHeight, 16);
  EXPECT_EQ(metrics.tmAscent, 13);
  EXPECT_EQ(metrics.tmDescent, 3);
  EXPECT_EQ(metrics.tmInternalLeading, 2);
  EXPECT_EQ(metrics.tmExternalLeading, 1);
  EXPECT_EQ(metrics.tmMaxCharWidth, 7);
  // Neither the TrueType bit nor the vector bit is set, as for a raster strike.
  EXPECT_EQ(metrics.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR), 0);
  GLYPHMETRICS glyph{};
  for (const UINT format : {GGO_METRICS, GGO_BITMAP, GGO_GRAY8_BITMAP}) {
    // A raster face has no outlines, so every format fails, GGO_METRICS included.
    EXPECT_EQ(GetGlyphOutlineW(raster.dc, u' ', format, &glyph, 0, nullptr, &kIdentity), GDI_ERROR) << format;
  }
  SIZE extent{};
  ASSERT_TRUE(GetTextExtentPoint32W(raster.dc, u"AB Z", 4, &extent));
  // The extent is exactly the sum of the strike's own character widths.
  EXPECT_EQ(extent.cx, spec_.width('A') + spec_.width('B') + spec_.width(' ') + spec_.width('Z'));
  EXPECT_EQ(extent.cy, 16);
  // The strike for any height: there is only the one.
  FontInDc small(u"Fixture Raster", -8);
  // Whatever height is asked for, the one 16-row strike is used.
  EXPECT_EQ(small.Metrics().tmHeight, 16);
  // An outline face of another name is not taken for it.
  FontInDc outline(u"DejaVu Sans", 16);
  EXPECT_NE(GetGlyphOutlineW(outline.dc, u' ', GGO_METRICS, &glyph, 0, nullptr, &kIdentity), GDI_ERROR);
}

TEST_F(RasterFontTest, TextOutPaintsTheStrikeInTheContextsColours) {
  FontInDc raster(u"Fixture Raster", 16);
  GreyBitmap target(raster.dc, 40, 20, 0x11);
  HGDIOBJ previous = SelectObject(raster.dc, target.bitmap);
  // SetTextColor returns the previous text colour, black, and SetBkColor the previous background,
  // white.
  EXPECT_EQ(SetTextColor(raster.dc, 0xFFFFFF), 0u);
  EXPECT_EQ(SetBkColor(raster.dc, 0), 0xFFFFFFu);
  EXPECT_EQ(SetBkMode(raster.dc, OPAQUE), OPAQUE);
  ASSERT_TRUE(TextOutW(raster.dc, 1, 2, u"AB", 2));
  const int widthA = spec_.width('A');
  const int boxRight = 1 + widthA + spec_.width('B');
  // Gives the expected byte at each pixel: the fill 0x11 outside the 16-row box that starts at (1,
  // 2). Inside the box it is white where the strike sets a pixel of A or B, and black elsewhere,
  // because the opaque background fills the box.
  auto expected = [&](int x, int y) -> int {
    if (x < 1 || y < 2 || x >= boxRight || y >= 18) return 0x11;
    const int gx = x - 1;
    const uint8_t code = gx < widthA ? 'A' : 'B';
    return spec_.pixel(code, gx < widthA ? gx : gx - widthA, y - 2) ? 255 : 0;
  };
  int bad = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) bad += target.At(x, y) != expected(x, y) ? 1 : 0;
  }
  EXPECT_EQ(bad, 0);
  // Transparent: only the set pixels change, to the nearest grey.
  EXPECT_EQ(SetBkMode(raster.dc, TRANSPARENT), OPAQUE);
  SetTextColor(raster.dc, 0x808080);
  ASSERT_TRUE(TextOutW(raster.dc, 1, 2, u"AB", 2));
  bad = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const int before = expected(x, y);
      // Only set pixels change, to 0x80; cleared pixels keep what the opaque pass left.
      bad += target.At(x, y) != (before == 255 ? 0x80 : before) ? 1 : 0;
    }
  }
  EXPECT_EQ(bad, 0);
  // Partly outside the bitmap, still transparent: the part inside.
  std::fill(target.bits, target.bits + static_cast<size_t>(target.pitch) * 20, 0x11);
  // Drawn at (-3, -4), so bitmap point (x, y) shows the strike pixel that the first pass, drawn at
  // (1, 2), put at (x + 4, y + 6).
  ASSERT_TRUE(TextOutW(raster.dc, -3, -4, u"AB", 2));
  bad = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      bad += target.At(x, y) != (expected(x + 4, y + 6) == 255 ? 0x80 : 0x11) ? 1 : 0;
    }
  }
  EXPECT_EQ(bad, 0);
  // 7 is not a background mode, so the call is refused and returns 0.
  EXPECT_EQ(SetBkMode(raster.dc, 7), 0);
  SelectObject(raster.dc, previous);
  DeleteObject(target.bitmap);
  // Nowhere to paint: a context without a bitmap of its own.
  EXPECT_FALSE(TextOutW(raster.dc, 0, 0, u"A", 1));
}

}  // namespace
