// Platform fonts on the installed IPA Gothic and DejaVu Sans: the face check,
// the fallback face, the leading correction, metrics, kerning and the
// enumeration of installed names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Font/PlatformFont.h"
#include "Main/CharCode.h"
#include "Main/Memory.h"
#include "Windows/ApiTable.h"
#include "platform/gdi/Fonts.h"
#include "tests/doubles/LogDouble.h"

namespace {

struct FontCase {
  const char16_t* face;
  int size;
  uint32_t type;
  int charSet;
  int italic;
};

// A font record as the font manager fills it before CFont.
std::unique_ptr<FontHandleData> MakeFont(const FontCase& row) {
  auto font = std::make_unique<FontHandleData>();
  std::u16string_view face(row.face);
  std::copy(face.begin(), face.end(), font->faceNameW);
  font->metrics.size = static_cast<uint16_t>(row.size);
  font->metrics.thickness = 6;
  font->metrics.italic = static_cast<uint8_t>(row.italic);
  font->metrics.charSet = static_cast<uint16_t>(row.charSet);
  font->type = row.type;
  return font;
}

class PlatformFont : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& font : fonts_) {
      ReleasePlatformFontData(font.get());
      if (font->kerning != nullptr) TrackedFree(font->kerning);
    }
  }
  FontHandleData* Create(const FontCase& row, int faceCheck = 1, int keepLeading = 0) {
    fonts_.push_back(MakeFont(row));
    FontCreationSettings settings{};
    settings.keepLeading = keepLeading;
    EXPECT_EQ(CFont(settings, fonts_.back().get(), faceCheck), 0);
    return fonts_.back().get();
  }
  std::vector<std::unique_ptr<FontHandleData>> fonts_;
};

TEST_F(PlatformFont, EmptyFaceIsTheGothicFallback) {
  // IPA Gothic at 16: a cell of 16 has an em of 15, one pixel of leading;
  // asked again at trunc(16 / (1 - 1/16)) = 17 its cell is 17 pixels.
  FontHandleData* font = Create({u"", 16, RZ_FONTTYPE_NORMAL, 1, 0});
  EXPECT_EQ(std::u16string(font->faceNameW), u"ＭＳ ゴシック");
  EXPECT_EQ(font->metrics.charSet, 1);
  EXPECT_EQ(font->metrics.topTrim, 1);
  EXPECT_EQ(font->metrics.height, 18);    // 17 + 1
  EXPECT_EQ(font->metrics.baseLine, 15);  // ascent 14, plus one
  EXPECT_EQ(font->metrics.maxWidth, 21);  // 16, one more emboldened at thickness 6, + 4
  EXPECT_EQ(font->metrics.kerningPairCount, 0u);
  EXPECT_EQ(font->kerning, nullptr);
  EXPECT_EQ(font->platform.textOutput, 0);
  ASSERT_NE(font->platform.unicodeRanges, nullptr);
  const auto* ranges = static_cast<const platform::GLYPHSET*>(font->platform.unicodeRanges);
  EXPECT_GT(ranges->cGlyphsSupported, 10000u);
}

TEST_F(PlatformFont, LeadingCorrectionAndItalicWidth) {
  const struct {
    FontCase font;
    int keepLeading;
    int height, topTrim, baseLine, maxWidth;
  } cases[] = {
      // DejaVu Sans Bold (thickness 6): a cell of 32 has an em of 27, five
      // pixels of leading; asked again at trunc(32 / (1 - 5/32)) = 37. Its
      // widest advance of 4129 units is 64 pixels there, 55 at 32.
      {{u"DejaVu Sans", 32, RZ_FONTTYPE_NORMAL, 5, 0}, 0, 38, 5, 31, 68},
      {{u"DejaVu Sans", 32, RZ_FONTTYPE_NORMAL, 5, 0}, 1, 33, 0, 27, 59},
      // Italic without an italic face: (17 x 135 + 540) / 100.
      {{u"ＭＳ ゴシック", 16, RZ_FONTTYPE_NORMAL, 1, 1}, 0, 18, 1, 15, 28},
      // Sub-sampled 4 x 4: created at 64 pixels, measured back at a quarter
      // (65 / 4 + 4).
      {{u"ＭＳ ゴシック", 16, RZ_FONTTYPE_ANTIALIASING_4X4, 1, 0}, 0, 18, 1, 14, 20},
  };
  for (const auto& row : cases) {
    FontHandleData* font = Create(row.font, 1, row.keepLeading);
    SCOPED_TRACE(std::to_string(row.height) + " " + std::to_string(row.font.type));
    EXPECT_EQ(font->metrics.height, row.height);
    EXPECT_EQ(font->metrics.topTrim, row.topTrim);
    EXPECT_EQ(font->metrics.baseLine, row.baseLine);
    EXPECT_EQ(font->metrics.maxWidth, row.maxWidth);
  }
}

TEST_F(PlatformFont, FaceCheckDropsACharSetTheFaceLacks) {
  // DejaVu Sans is installed, but not for Japanese.
  FontHandleData* checked = Create({u"DejaVu Sans", 16, RZ_FONTTYPE_NORMAL, 1, 0}, 1);
  EXPECT_EQ(checked->metrics.charSet, 0);
  EXPECT_EQ(std::u16string(checked->faceNameW), u"DejaVu Sans");
  FontHandleData* unchecked = Create({u"DejaVu Sans", 16, RZ_FONTTYPE_NORMAL, 1, 0}, 0);
  EXPECT_EQ(unchecked->metrics.charSet, 1);
  FontHandleData* gothic = Create({u"ＭＳ ゴシック", 16, RZ_FONTTYPE_NORMAL, 1, 0}, 1);
  EXPECT_EQ(gothic->metrics.charSet, 1);
}

TEST_F(PlatformFont, KerningTableIsSortedAndScaled) {
  FontHandleData* font = Create({u"DejaVu Sans", 64, RZ_FONTTYPE_NORMAL, 5, 0}, 1, 1);
  ASSERT_GT(font->metrics.kerningPairCount, 1000u);
  ASSERT_NE(font->kerning, nullptr);
  int av = 9999;
  for (uint32_t i = 0; i < font->metrics.kerningPairCount; ++i) {
    const KerningPair& pair = font->kerning[i];
    if (i > 0) {
      const KerningPair& before = font->kerning[i - 1];
      EXPECT_LE(before.first << 16 | before.second, pair.first << 16 | pair.second);
    }
    if (pair.first == u'A' && pair.second == u'V') av = pair.amount;
  }
  // A cell of 64 is an em of 54.98: -131 units are -3.5, rounded to -4.
  EXPECT_EQ(av, -4);

  // Sub-sampled fonts divide their amounts: (amount + 1) / 4 at 4 x 4.
  FontHandleData* small = Create({u"DejaVu Sans", 16, RZ_FONTTYPE_ANTIALIASING_4X4, 5, 0}, 1, 1);
  for (uint32_t i = 0; i < small->metrics.kerningPairCount; ++i) {
    if (small->kerning[i].first == u'A' && small->kerning[i].second == u'V') av = small->kerning[i].amount;
  }
  EXPECT_EQ(av, -0);  // (-4 + 1) / 4 truncates toward zero
}

// A platform that reports far more kerning pairs than memory holds, and
// refuses new pages from the moment named on.
struct KerningWithoutMemory {
  static inline bool refuseAtCount = false;
  static inline decltype(gApiTable.VirtualAlloc) pages = nullptr;
  static platform::LPVOID Refuse(platform::LPVOID, platform::SIZE_T, platform::DWORD, platform::DWORD) {
    return nullptr;
  }
  static platform::DWORD Pairs(platform::HDC, platform::DWORD, platform::KERNINGPAIR* pairs) {
    if (pairs == nullptr && !refuseAtCount) return 1u << 24;
    gApiTable.VirtualAlloc = Refuse;
    return pairs == nullptr ? 1u << 24 : 0;
  }
};

TEST_F(PlatformFont, KerningTablesThatCannotBeHadFailTheFontWithTheirLogLines) {
  EnsureApiTableLoaded();
  const platform::FARPROC pairs = gApiTable.GetKerningPairsW;
  KerningWithoutMemory::pages = gApiTable.VirtualAlloc;
  const struct {
    bool refuseAtCount;
    const char* logged;
  } cases[] = {
      {true, "カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont\n"},
      {false, "カーニングペア情報を格納するメモリの確保に失敗しました in CFont\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.logged);
    KerningWithoutMemory::refuseAtCount = row.refuseAtCount;
    gApiTable.GetKerningPairsW = reinterpret_cast<platform::FARPROC>(&KerningWithoutMemory::Pairs);
    ClearLoggedTexts();
    auto font = MakeFont({u"DejaVu Sans", 16, RZ_FONTTYPE_NORMAL, 5, 0});
    EXPECT_EQ(CFont(FontCreationSettings{}, font.get(), 1), -1);
    gApiTable.VirtualAlloc = KerningWithoutMemory::pages;
    gApiTable.GetKerningPairsW = pairs;
    const std::vector<std::string> logged = LoggedTexts();
    EXPECT_NE(std::find(logged.begin(), logged.end(), row.logged), logged.end()) << LoggedText();
    EXPECT_EQ(font->kerning, nullptr);
  }
}

TEST_F(PlatformFont, EnumeratedNames) {
  SetCharCode(CharCodeUtf8);
  EXPECT_EQ(CheckFontNameInstalled("ＭＳ ゴシック", 1), 1);
  EXPECT_EQ(CheckFontNameInstalled("DejaVu Sans", 1), 0);
  EXPECT_EQ(CheckFontNameInstalled("DejaVu Sans", -1), 1);
  EXPECT_EQ(CheckFontNameInstalled("No Such Face", -1), 0);

  // Japanese TrueType families only, 64 bytes each in the char code.
  const int count = EnumFontNamesToBuffer(nullptr, 0, 1, 0, 0, nullptr, 0);
  ASSERT_GT(count, 5);
  std::vector<char> names(static_cast<size_t>(count) * 64);
  ASSERT_EQ(EnumFontNamesToBuffer(names.data(), count, 1, 0, 0, nullptr, 0), count);
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) list.emplace_back(&names[static_cast<size_t>(i) * 64]);
  EXPECT_NE(std::find(list.begin(), list.end(), "ＭＳ ゴシック"), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), "IPAGothic"), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), "DejaVu Sans"), list.end());
  // A maximum stops the walk.
  EXPECT_EQ(EnumFontNamesToBuffer(names.data(), 2, 1, 0, 0, nullptr, 0), 2);

  char16_t faces[16 * 64] = {};
  EXPECT_EQ(EnumFontNamesForFace(faces, 16, u"メイリオ", 1), 1);
  EXPECT_EQ(std::u16string(faces), u"メイリオ");
}

}  // namespace
