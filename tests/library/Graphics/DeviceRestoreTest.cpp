// Device loss and restore: what each backend is asked, the software
// renderer's restore of its DirectDraw object and display mode, and the
// graph and font part of a restore.
#include "Font/FontManager.h"
#include "Font/GlyphCache.h"
#include "tests/library/Graphics/GraphicsFixture.h"

namespace {

using graphics_test::FakeDisplay;
using graphics_test::UseFakeDisplays;

TEST_F(GraphicsTest, TheSoftwareRestoreMakesTheDirectDrawObjectAndTheDisplayModeAgain) {
  UseFakeDisplays({FakeDisplay(0, 0, 1920, 1080, 96, 32, 60,
                               {{1920, 1080, 32, 60}, {1280, 960, 16, 60}})});
  SetWindowModeFlag(0);
  SelectFullScreenResolutionMode(2);
  InstallRecordingBackend(1);
  RecordingBackendControl().startUpResult = -1;
  ASSERT_EQ(StartGraphics(), 0);
  ASSERT_EQ(GraphicsBackendKind, 0);
  EXPECT_EQ(platform::DisplayChangesForTest(), std::vector<std::string>{"1280x960x16@0 4"});
  EXPECT_EQ(GraphicsScreen.fullScreenMode, 3);

  // Deactivated: the desktop is back; reactivated: the mode again.
  platform::ChangeDisplaySettingsW(nullptr, 0);
  ClearRecordedCalls();
  platform::ClearDisplayChangesForTest();
  EXPECT_EQ(Graphics_Screen_RestoreDevice(), 0);
  EXPECT_EQ(RecordedCalls(), (Calls{"DDraw7_ReleaseObject()", "DDraw7_CreateObject()",
                                    "DDraw7_MeasureVBlankPeriod()"}));
  EXPECT_EQ(platform::DisplayChangesForTest(), std::vector<std::string>{"1280x960x16@0 4"});
  EXPECT_NE(GetDirectDrawObject(), nullptr);
  EXPECT_EQ(GraphicsScreen.fullScreenMode, 3);

  // Without a DirectDraw object the restore fails and leaves the display be.
  RecordingBackendControl().directDrawResult = -1;
  platform::ClearDisplayChangesForTest();
  EXPECT_EQ(Graphics_Platform_RecreateDevice(), -1);
  EXPECT_EQ(GetDirectDrawObject(), nullptr);
  EXPECT_TRUE(platform::DisplayChangesForTest().empty());
  // Flips then do not wait, yet drawing goes on.
  RecordingBackendControl().directDrawResult = 0;
}

TEST_F(GraphicsTest, AWindowedSoftwareRestoreChangesNoDisplayMode) {
  InstallRecordingBackend(1);
  RecordingBackendControl().startUpResult = -1;
  ASSERT_EQ(StartGraphics(), 0);
  ClearRecordedCalls();
  EXPECT_EQ(Graphics_Hardware_RestoreOrChangeMode(0, -1, -1, -1, -1), 0);
  EXPECT_EQ(RecordedCalls(), (Calls{"DDraw7_ReleaseObject()", "DDraw7_CreateObject()",
                                    "DDraw7_MeasureVBlankPeriod()"}));
  EXPECT_TRUE(platform::DisplayChangesForTest().empty());
}

TEST_F(GraphicsTest, EachBackendRestoresItsOwnDevice) {
  struct Case {
    int kind;
    Calls release;
    Calls restore;
    Calls lost;
  } cases[] = {
      {1, {"Graphics_D3D9_ReleaseDeviceObjects()"}, {"Graphics_D3D9_ResetOrChangeMode(0,-1,-1,-1,-1)"},
       {"Graphics_D3D9_CheckDeviceLost()"}},
      {2,
       {"Mask_D3D11_ReleaseLayer()", "Graphics_D3D11_ReleaseAllObjects()",
        "Graphics_D3D11_DestroyDeviceAndResources()"},
       {"Graphics_D3D11_RestoreOrChangeMode(0,-1,-1,-1,-1)"},
       {}},
  };
  for (const Case& c : cases) {
    InstallRecordingBackend(c.kind);
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(GraphicsBackendKind, c.kind);
    ClearRecordedCalls();
    Graphics_Hardware_ReleaseDevice();
    EXPECT_EQ(RecordedCalls(), c.release) << c.kind;
    ClearRecordedCalls();
    EXPECT_EQ(Graphics_Screen_RestoreDevice(), 0);
    EXPECT_EQ(RecordedCalls(), c.restore) << c.kind;
    ClearRecordedCalls();
    Graphics_Hardware_CheckDeviceLost();
    EXPECT_EQ(RecordedCalls(), c.lost) << c.kind;
    graphics_test::ResetGraphics();
    LibraryFrame.started = 0;
  }
  // The software renderer has no device to lose or release.
  ASSERT_EQ(StartGraphics(), 0);
  ClearRecordedCalls();
  Graphics_Hardware_CheckDeviceLost();
  Graphics_Hardware_ReleaseDevice();
  EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(GraphicsTest, TheRestoreHandlerRunsWithAsynchronousLoadingOff) {
  ASSERT_EQ(StartGraphics(), 0);
  const int font = CreateFontToHandle(nullptr, 20, 3, RZ_FONTTYPE_EDGE, -1, 2, 0, -1);
  ASSERT_NE(font, -1);
  ASSERT_EQ(SetFontHandleSpacing(3, font), 0);
  ASSERT_EQ(SetFontHandleLineSpacing(30, font), 0);
  ASSERT_EQ(SetFontHandleCharCode(65001, font), 0);
  const int defaultFont = GetDefaultFontHandle();
  auto cacheA = [&] {
    FontHandleData* data = GetFontHandleData(font);
    CacheTextChars(data, u"A", 1, nullptr, nullptr, nullptr);
    return FindCachedGlyph(data, u'A', 0) != nullptr ? 1 : 0;
  };
  ASSERT_EQ(cacheA(), 1);

  SetASyncLoadOn(1);
  SetDeviceRestoreHandler([] {
    RecordCall("handler(async=" + std::to_string(IsASyncLoadOn()) + ")");
  });
  ClearRecordedCalls();
  EXPECT_EQ(Graphics_Image_RunRestoreHandler(), 0);
  EXPECT_EQ(RecordedCalls(), (Calls{"handler(async=0)"}));
  EXPECT_EQ(IsASyncLoadOn(), 1);
  // Every font is made again under its handle, its settings carried over and
  // its glyph cache empty.
  const FontHandleData* rebuilt = GetFontHandleData(font);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(FindCachedGlyph(GetFontHandleData(font), u'A', 0), nullptr);
  EXPECT_EQ(rebuilt->spacing, 3);
  EXPECT_EQ(rebuilt->lineSpacingSet, 1);
  EXPECT_EQ(rebuilt->lineSpacing, 30);
  EXPECT_EQ(rebuilt->encodingOverride, 65001);
  EXPECT_EQ(rebuilt->edgeSize, 2);
  EXPECT_EQ(rebuilt->metrics.size, 20);
  EXPECT_EQ(GetDefaultFontHandle(), defaultFont);

  // Without a handler the graphs reload themselves; fonts are rebuilt all
  // the same.
  ASSERT_EQ(cacheA(), 1);
  SetDeviceRestoreHandler(nullptr);
  SetASyncLoadOn(0);
  Graphics_Image_RunRestoreHandler();
  EXPECT_EQ(FindCachedGlyph(GetFontHandleData(font), u'A', 0), nullptr);
  EXPECT_EQ(IsASyncLoadOn(), 0);
}

}  // namespace
