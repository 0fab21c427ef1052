// The font manager over the installed fonts: the default font built on first
// use and again when its settings change, creation at once and on a loader
// thread, per-font settings, callbacks and the dump line.
#include <gtest/gtest.h>

#include <string>

#include "Font/FontManager.h"
#include "Font/GlyphCache.h"
#include "Main/CharCode.h"
#include "Windows/System.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/AsyncPool.h"

namespace {

class FontManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCharCode(CharCodeShiftJis);
    SetASyncLoadOn(0);
    FontManager = FontManagerState{};
    ClearRecordedCalls();
  }
  void TearDown() override {
    EndFontManager();
    SetASyncLoadOn(0);
    FontManager = FontManagerState{};
  }
};

std::u16string FaceOf(int font) {
  char16_t face[256] = {};
  GetFontHandleStateW(face, nullptr, nullptr, font, nullptr, nullptr, nullptr, nullptr);
  return face;
}

TEST_F(FontManagerTest, StartMakesTheDefaultFontWithTheFallbackFace) {
  ClearLoggedTexts();
  ASSERT_EQ(StartFontManager(), 0);
  EXPECT_EQ(StartFontManager(), -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeFont].maxCount, 256);
  EXPECT_EQ(std::u16string(HandleTypeTable[HandleTypeFont].name), u"Font");
  // The char set was not given before the start: the font made at the start
  // is made again on first use, and then kept.
  const int first = FontManager.defaultFont;
  ASSERT_NE(first, -1);
  EXPECT_EQ(IsFontHandleValid(first), 1);
  const int font = GetDefaultFontHandle();
  ASSERT_NE(font, -1);
  EXPECT_NE(font, first);
  EXPECT_EQ(IsFontHandleValid(first), 0);
  EXPECT_EQ(GetDefaultFontHandle(), font);
  int size = 0, thickness = 0, type = -1, charSet = -1, edge = -1, italic = -1;
  ASSERT_EQ(GetFontHandleStateW(nullptr, &size, &thickness, -2, &type, &charSet, &edge, &italic), 0);
  EXPECT_EQ(FaceOf(-2), u"ＭＳ ゴシック");
  EXPECT_EQ(size, 16);
  EXPECT_EQ(thickness, 6);
  EXPECT_EQ(type, RZ_FONTTYPE_NORMAL);
  EXPECT_EQ(charSet, 1);  // the library's char set: Japanese
  EXPECT_EQ(edge, 0);
  EXPECT_EQ(italic, 0);
  EXPECT_EQ(IsFontCacheTexture(-2), 0);
  EXPECT_EQ(GetFontHandleCharCodeFormat(-2), 932);
  const std::string log = LoggedText();
  EXPECT_NE(log.find("フォントの初期化を行います"), std::string::npos);
  EXPECT_NE(log.find("フォントの初期化は正常に終了しました"), std::string::npos);

  // The dump line of a platform font.
  ClearLoggedTexts();
  DumpFontHandle(LookupHandleData(font));
  char expected[200];
  std::snprintf(expected, sizeof(expected),
                "Handle:0x%08x IsFontFile:false FontName:ＭＳ ゴシック FontType:RZ_FONTTYPE_NORMAL Size:16 "
                "Thickness:6 Height:%d",
                font, GetFontHandleData(font)->metrics.height);
  EXPECT_EQ(LoggedText(), std::string(expected) + "\n");

  ASSERT_EQ(EndFontManager(), 0);
  EXPECT_EQ(EndFontManager(), -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeFont].registered, 0);
  EXPECT_EQ(IsFontHandleValid(font), 0);
}

TEST_F(FontManagerTest, TheDefaultFontIsRemadeOnlyWhenItsParametersChange) {
  ASSERT_EQ(StartFontManager(), 0);
  const int first = GetDefaultFontHandle();
  ASSERT_EQ(SetDefaultFontSpacing(4), 0);
  EXPECT_EQ(GetDefaultFontHandle(), first);
  EXPECT_EQ(GetFontHandleSpacing(-2), 4);
  ASSERT_EQ(SetDefaultFontSize(20), 0);
  const int second = GetDefaultFontHandle();
  EXPECT_NE(second, first);
  EXPECT_EQ(IsFontHandleValid(first), 0);
  EXPECT_EQ(GetFontHandleSize(-2), 20);
  // The spacing goes over to the new default font.
  EXPECT_EQ(GetFontHandleSpacing(-2), 4);
  // -1 is the default value; the same values keep the font.
  ASSERT_EQ(SetDefaultFontSize(-1), 0);
  EXPECT_EQ(GetFontHandleSize(-2), 16);
  const int third = GetDefaultFontHandle();
  ASSERT_EQ(SetDefaultFontThickness(6), 0);
  ASSERT_EQ(SetDefaultFontType(-1), 0);
  EXPECT_EQ(GetDefaultFontHandle(), third);
  // An edge size above 1 forces the edge bit on.
  ASSERT_EQ(SetDefaultFontParamsW(nullptr, 18, 3, RZ_FONTTYPE_NORMAL, 1, 2, 0), 0);
  int type = -1, edge = -1;
  ASSERT_EQ(GetFontHandleStateW(nullptr, nullptr, nullptr, -2, &type, nullptr, &edge, nullptr), 0);
  EXPECT_EQ(type, RZ_FONTTYPE_EDGE);
  EXPECT_EQ(edge, 2);
  // Deleting the default font clears the manager's handle; -2 builds it again.
  const int edgeFont = GetDefaultFontHandle();
  ASSERT_EQ(FreeHandle(edgeFont, 0, nullptr), 0);
  EXPECT_EQ(FontManager.defaultFont, -1);
  EXPECT_EQ(IsFontHandleValid(-2), 1);
  EXPECT_EQ(GetFontHandleSize(-2), 18);
}

TEST_F(FontManagerTest, SettingsGivenBeforeTheStartSurviveIt) {
  ASSERT_EQ(SetDefaultFontNameW(u"IPAPGothic", 1), 0);
  ASSERT_EQ(SetDefaultFontSize(24), 0);
  ASSERT_EQ(SetDefaultFontType(RZ_FONTTYPE_ANTIALIASING), 0);
  ASSERT_EQ(SetDefaultFontSpacing(2), 0);
  ASSERT_EQ(StartFontManager(), 0);
  int size = 0, type = -1;
  ASSERT_EQ(GetFontHandleStateW(nullptr, &size, nullptr, -2, &type, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(FaceOf(-2), u"IPAPGothic");
  EXPECT_EQ(size, 24);
  EXPECT_EQ(type, RZ_FONTTYPE_ANTIALIASING);
  EXPECT_EQ(FontManager.defaultSpacing, 2);
  EXPECT_EQ(FontManager.sizeSetEarly, 0);
}

TEST_F(FontManagerTest, CharSetsAndTheirTextEncodings) {
  ASSERT_EQ(StartFontManager(), 0);
  const struct {
    int charSet;
    int storedCharSet;
    int encoding;
  } cases[] = {
      {-1, 1, 932},   // automatic: the library's char set
      {0, 0, 932},    // follows the library's char code
      {2, 2, 949}, {5, 5, 1252}, {6, 6, 32764}, {7, 7, 65001},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.charSet);
    const int font = CreateFontToHandle("IPAGothic", 12, -1, -1, row.charSet, -1, 0, -1);
    ASSERT_NE(font, -1);
    int charSet = -1;
    GetFontHandleStateW(nullptr, nullptr, nullptr, font, nullptr, &charSet, nullptr, nullptr);
    EXPECT_EQ(charSet, row.storedCharSet);
    EXPECT_EQ(GetFontHandleCharCodeFormat(font), row.encoding);
    FreeHandle(font, 0, nullptr);
  }
  // A font of char set 0 reads its text in whatever the library uses now.
  const int follow = CreateFontToHandle(nullptr, 12, -1, -1, 0, -1, 0, -1);
  SetCharCode(CharCodeUtf8);
  EXPECT_EQ(GetFontHandleCharCodeFormat(follow), 65001);
  EXPECT_EQ(SetFontHandleCharCode(1252, follow), 0);
  EXPECT_EQ(GetFontHandleCharCodeFormat(follow), 1252);
  EXPECT_EQ(SetFontHandleCharCode(-1, follow), 0);
  EXPECT_EQ(GetFontHandleCharCodeFormat(follow), 65001);
}

TEST_F(FontManagerTest, EdgeSizesAndTheEdgePattern) {
  ASSERT_EQ(StartFontManager(), 0);
  const int plain = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_NORMAL, -1, 3, 0, -1);
  const int three = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_EDGE, -1, 3, 0, -1);
  const int five = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_ANTIALIASING_EDGE, -1, 5, 0, -1);
  const int deflt = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_EDGE, -1, -1, 0, -1);
  EXPECT_EQ(GetFontHandleData(plain)->edgeSize, 0);
  EXPECT_EQ(GetFontHandleData(three)->edgeSize, 3);
  EXPECT_EQ(GetFontHandleData(three)->edgePattern.pixels, nullptr);
  EXPECT_EQ(GetFontHandleData(deflt)->edgeSize, 1);
  const BASEIMAGE& pattern = GetFontHandleData(five)->edgePattern;
  ASSERT_NE(pattern.pixels, nullptr);
  EXPECT_EQ(pattern.width, 11);
  EXPECT_EQ(pattern.height, 11);
  const auto* pixels = static_cast<const uint8_t*>(pattern.pixels);
  EXPECT_EQ(pixels[5 * pattern.pitch + 5], 255);  // the centre
  EXPECT_EQ(pixels[5 * pattern.pitch + 0], 255);  // radius 5 reaches the edges' middles
  EXPECT_EQ(pixels[0], 0);                        // never the corners
  // An unknown type is refused.
  EXPECT_EQ(CreateFontToHandle(nullptr, 16, 6, 4, -1, -1, 0, -1), -1);
}

TEST_F(FontManagerTest, PerFontSettingsCallbacksAndBadHandles) {
  ASSERT_EQ(StartFontManager(), 0);
  const int font = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(font, -1);
  int lost = 5;
  ASSERT_EQ(RegisterFontLostFlag(font, &lost), 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(SetFontHandleLineSpacing(22, font), 0);
  EXPECT_EQ(GetFontHandleData(font)->lineSpacingSet, 1);
  EXPECT_EQ(RemoveSubstitutionFont(font, font), -1);
  ASSERT_EQ(FreeHandle(font, 0, nullptr), 0);
  EXPECT_EQ(lost, 1);
  for (int bad : {font, -1, 0, 12345}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(IsFontHandleValid(bad), 0);
    EXPECT_EQ(IsFontCacheTexture(bad), -1);
    EXPECT_EQ(GetFontHandleSize(bad), -1);
    EXPECT_EQ(GetFontHandleSpacing(bad), -1);
    EXPECT_EQ(GetFontHandleCharCodeFormat(bad), -1);
    EXPECT_EQ(SetFontHandleSpacing(1, bad), -1);
    EXPECT_EQ(RegisterFontLostFlag(bad, nullptr), -1);
  }
  EXPECT_EQ(FontTypeName(RZ_FONTTYPE_ANTIALIASING_EDGE_16X16), std::u16string(u"RZ_FONTTYPE_ANTIALIASING_EDGE_16X16"));
  EXPECT_EQ(FontTypeName(7), std::u16string(u"Null"));
}

TEST_F(FontManagerTest, ResetMakesTheDefaultFontAgainWithItsParameters) {
  ASSERT_EQ(StartFontManager(), 0);
  ASSERT_EQ(SetDefaultFontParamsW(u"IPAGothic", 22, 4, RZ_FONTTYPE_EDGE, 1, 1, 0), 0);
  const int other = CreateFontToHandle(nullptr, 12, -1, -1, -1, -1, 0, -1);
  ASSERT_EQ(ResetAllFontHandles(), 0);
  EXPECT_EQ(IsFontHandleValid(other), 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeFont].count, 1);
  int size = 0, thickness = 0, type = -1;
  GetFontHandleStateW(nullptr, &size, &thickness, FontManager.defaultFont, &type, nullptr, nullptr, nullptr);
  EXPECT_EQ(size, 22);
  EXPECT_EQ(thickness, 4);
  EXPECT_EQ(type, RZ_FONTTYPE_EDGE);
}

TEST_F(FontManagerTest, AsynchronousCreationCompletesOnFirstUse) {
  TestASyncLoadPool pool(2);
  ASSERT_EQ(StartFontManager(), 0);
  SetASyncLoadOn(1);
  const int font = CreateFontToHandle("IPAGothic", 30, 6, RZ_FONTTYPE_ANTIALIASING, -1, -1, 0, -1);
  SetASyncLoadOn(0);
  ASSERT_NE(font, -1);
  // Any call that meets the handle waits for its creation.
  EXPECT_EQ(GetFontHandleSize(font), 30);
  EXPECT_EQ(GetHandleASyncState(font), 0);
  EXPECT_EQ(FaceOf(font), u"IPAGothic");
  // A creation that fails on the loader leaves no handle.
  SetASyncLoadOn(1);
  const int bad = CreateFontToHandle(nullptr, 16, 6, 5, -1, -1, 0, -1);
  SetASyncLoadOn(0);
  ASSERT_NE(bad, -1);
  // The loader's failure reaches the handle a moment later: until then the
  // handle may still answer as valid.
  EXPECT_TRUE(WaitUntil([&] { return IsFontHandleValid(bad) == 0; }, true));
  EXPECT_TRUE(WaitUntil([&] { return LookupHandleData(bad) == nullptr; }, true));
}

}  // namespace
