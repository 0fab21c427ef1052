// Glyphs of texture caches placed with graph calls on a recording Direct3D 11
// backend: edge and body passes, vertical text's draw areas, rotation, and
// the blend graph switched off around each glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Font/FontManager.h"
#include "Font/TextDraw.h"
#include "Graphics/DrawState.h"
#include "Graphics/Graphs.h"
#include "Main/CharCode.h"
#include "tests/library/Graphics/GraphicsFixture.h"

namespace {

class GlyphPlacementTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    SetCharCode(CharCodeUtf8);
    FontManager = FontManagerState{};
    InstallRecordingBackend(2);
    RecordingBackendControl().caps.maxTextureSize = 4096;
    ASSERT_EQ(StartGraphics(), 0);
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    FontManager = FontManagerState{};
  }
  // The recorded draws whose name starts with the prefix.
  static Calls Draws(const std::string& prefix) {
    Calls found;
    for (const std::string& call : RecordedCalls()) {
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    }
    return found;
  }
  // The first two arguments of a recorded call.
  static std::string Place(const std::string& call) {
    const size_t open = call.find('(');
    const size_t second = call.find(',', call.find(',', open) + 1);
    return call.substr(open + 1, second - open - 1);
  }
};

TEST_F(GlyphPlacementTest, AnEdgeFontDrawsEdgeThenBodyAtTheSamePlace) {
  const int font = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_EDGE, -1, 2, 0, -1);
  ASSERT_EQ(IsFontCacheTexture(font), 1);
  ClearRecordedCalls();
  ASSERT_EQ(DrawTextToHandleW(10, 20, u"AB", -1, 0xFFFFFF, font, 0xFF0000, 0), 0);
  const Calls draws = Draws("Graphics_D3D11_DrawImage(");
  ASSERT_EQ(draws.size(), 4u);
  EXPECT_EQ(Place(draws[0]), Place(draws[1]));
  EXPECT_EQ(Place(draws[2]), Place(draws[3]));
  EXPECT_NE(Place(draws[0]), Place(draws[2]));
  // The two passes take different graphs: the edge half, then the cache.
  EXPECT_NE(draws[0], draws[1]);
  // The colour changes for each pass and is the text colour at the end.
  EXPECT_GE(Draws("Graphics_D3D11_ApplyDrawColor").size(), 3u);
  EXPECT_EQ(GraphicsDrawState.colorScale & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(GlyphPlacementTest, VerticalTextNarrowsTheDrawAreaPerGlyphAndGivesItBack) {
  const int font = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_NORMAL, -1, -1, 0, -1);
  SetDrawClipRect(5, 6, 600, 400);
  ClearRecordedCalls();
  ASSERT_EQ(DrawTextToHandleW(100, 20, u"AB\nC", -1, 0xFFFFFF, font, 0, 1), 0);
  EXPECT_EQ(Draws("Graphics_D3D11_DrawImageQuadF(").size(), 3u);
  int area[4];
  GetDrawClipRect(area);
  EXPECT_EQ(area[0], 5);
  EXPECT_EQ(area[1], 6);
  EXPECT_EQ(area[2], 600);
  EXPECT_EQ(area[3], 400);
  // Scaled in float mode: one temporary region graph per glyph, deleted after it.
  const int graphs = HandleTypeTable[HandleTypeGraph].count;
  ClearRecordedCalls();
  ASSERT_EQ(DrawScaledTextToHandleFW(100.5f, 20.25f, 2.0, 2.0, u"AB", -1, 0xFFFFFF, font, 0, 1), 0);
  EXPECT_EQ(Draws("Graphics_D3D11_DrawImageQuadF(").size(), 2u);
  EXPECT_EQ(HandleTypeTable[HandleTypeGraph].count, graphs);
}

TEST_F(GlyphPlacementTest, RotatedTextIsOneTexturedQuadPerPass) {
  const int font = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_EDGE, -1, 1, 0, -1);
  ClearRecordedCalls();
  ASSERT_EQ(DrawRotatedTextToHandleW(50, 50, 1.0, 1.0, 0, 0, 0.5, 0xFFFFFF, font, 0, 0, u"AB", -1), 0);
  EXPECT_EQ(Draws("Graphics_D3D11_DrawImageQuadsF(").size() + Draws("Graphics_D3D11_DrawImageQuadF(").size(), 4u);
}

TEST_F(GlyphPlacementTest, TheBlendGraphIsOffForEachGlyphAndBackAfterIt) {
  const int font = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_NORMAL, -1, -1, 0, -1);
  CreateGraphSettings settings{};
  Graphics_Image_FillCreateGraphSettings(&settings);
  const int blend = Graphics_Image_MakeEmptyGraphWithParam(&settings, 64, 64, 1, 0, 0, 0, 0);
  ASSERT_GE(blend, 0);
  ASSERT_EQ(SelectBlendGraph(blend, 100, 16), 0);
  ClearRecordedCalls();
  ASSERT_EQ(DrawTextToHandleW(10, 20, u"A", -1, 0xFFFFFF, font, 0, 0), 0);
  const Calls draws = Draws("Graphics_D3D11_DrawImage(");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_NE(draws[0].find(",null,"), std::string::npos) << "drawn without the blend graph: " << draws[0];
  EXPECT_EQ(GraphicsDrawState.blendGraph, blend);
  EXPECT_EQ(GraphicsDrawState.blendGraphBorderParam, 100);
  EXPECT_EQ(GraphicsDrawState.blendGraphBorderRange, 16);
}

}  // namespace
