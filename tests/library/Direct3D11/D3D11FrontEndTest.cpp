// The Direct3D 11 backend behind the graphics front end: chosen at start-up
// on a device profile, and a screen-mode change that makes the device and
// every graph's textures again.
#include <functional>
#include <string>
#include <vector>

#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11Present.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Screen.h"
#include "Direct3D11/D3D11StateObject.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/ShaderSelection.h"
#include "Graphics/ShapeDraw.h"
#include "Graphics/Transforms.h"
#include "Handle.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Graphics/DrawingFixture.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "tests/support/D3D11Backend.h"
#include "tests/support/GraphTextureReads.h"
#include "tests/support/LayeredFlips.h"
#include "tests/support/RuleGraph.h"

namespace {

class D3D11FrontEndTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    Graphics_D3D11_FillBackendTable(&D3D11Backend);
    GraphicsScreen.colorDepth = 32;
  }

  void TearDown() override {
    graphics_test::ResetGraphics();
    if (WindowSettings.mainWindow != nullptr) TeardownMainWindow();
    for (int kind = 0; kind < D3D11CountedKindCount; ++kind) {
      EXPECT_EQ(D3D11ObjectCounts.count[kind], 0) << kind;
    }
    EXPECT_EQ(platform::D3DLiveTotal(), 0);
    d3d11_test::FreshBackendRecords();
    platform::SetDeviceProfile(nullptr);
    platform::ResetD3DObservation();
    DrawingTest::TearDown();
  }

  void UseProfile() {
    profile_ = d3d_test::TwoOutputProfile();
    platform::SetDeviceProfile(&profile_);
  }

  // The screen pixel through the front end's lock, 0x00RRGGBB.
  static uint32_t ScreenPixel(int x, int y) {
    const int rect[4] = {x, y, x + 1, y + 1};
    BASEIMAGE image{};
    if (Graphics_Screen_LockTargetPixels(rect, &image, -1, -1, -1, 1, 0) != 0) return 0xFF000000u;
    uint32_t value = 0;
    std::memcpy(&value, image.pixels, 4);
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    SplitFormatColorCode(&image.format, value, &red, &green, &blue, &alpha);
    Graphics_Screen_UnlockTargetPixels();
    return static_cast<uint32_t>(red << 16 | green << 8 | blue);
  }

  platform::DeviceProfile profile_;
};

TEST_F(D3D11FrontEndTest, StartUpPicksDirect3D11OnAProfileAndSoftwareWithoutOne) {
  ASSERT_EQ(StartGraphics(), 0);
  EXPECT_EQ(GraphicsBackendKind, 0);
  EXPECT_EQ(GraphicsSystem.deviceReady, 0);
  graphics_test::ResetGraphics();
  LibraryFrame.started = 0;
  Graphics_D3D11_FillBackendTable(&D3D11Backend);
  GraphicsScreen.colorDepth = 32;

  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  EXPECT_EQ(GraphicsBackendKind, 2);
  EXPECT_EQ(GraphicsSystem.deviceReady, 1);
  EXPECT_EQ(std::u16string(GraphicsCaps.apiName), u"DirectX 11");
  // The drawing reaches the device and comes back through the lock.
  ASSERT_EQ(DrawFilledBox(10, 10, 20, 20, Code(0x40C0F8)), 0);
  EXPECT_EQ(ScreenPixel(15, 15), 0x40C0F8u);
  EXPECT_EQ(ScreenPixel(25, 15), 0u);
  EXPECT_EQ(static_cast<uint32_t>(ReadDrawTargetPixel(15, 15)) & 0xFFFFFFu, 0x40C0F8u);
}

TEST_F(D3D11FrontEndTest, AModeChangeMakesTheDeviceAndEveryGraphAgain) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  const int pattern = drawing_test::MakePatternGraph(8, 6);
  ASSERT_GT(pattern, 0);
  platform::ID3D11Device* before = D3D11Interfaces.device;
  ClearLoggedTexts();
  // A wipe that hid every pixel when the mode changed is over with it.
  D3D11Batch.suppressDrawing = 1;

  ASSERT_EQ(Graphics_Hardware_RestoreOrChangeMode(1, 320, 240, 32, 60), 0);
  EXPECT_EQ(D3D11Batch.suppressDrawing, 0);
  EXPECT_NE(D3D11Interfaces.device, nullptr);
  EXPECT_NE(D3D11Interfaces.device, before);
  EXPECT_EQ(GraphicsSystem.deviceReady, 1);
  EXPECT_EQ(GraphicsScreen.width, 320);
  EXPECT_EQ(GraphicsScreen.height, 240);
  // The old device's dump: no kind left and a total of 0.
  EXPECT_NE(LoggedText().find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos);
  EXPECT_EQ(LoggedText().find("ID3D11Texture2D : "), std::string::npos);

  // The graph's texture is there again and, after the restore handler, its pixels too.
  GraphRecord* record = Graphics_Image_LookupGraphRecord(pattern, 0);
  ASSERT_NE(record, nullptr);
  D3D11ImageTextures* textures = Graphics_D3D11_TileTextures(&record->image->tiles[0]);
  ASSERT_NE(textures, nullptr);
  EXPECT_NE(textures->texture, nullptr);
  EXPECT_NE(textures->view, nullptr);
  Graphics_Image_RunRestoreHandler();
  ASSERT_EQ(DrawGraphAt(4, 4, pattern, 0), 0);
  EXPECT_EQ(ScreenPixel(4 + 3, 4 + 2), drawing_test::Pattern(3, 2));
  EXPECT_EQ(ScreenPixel(4 + 7, 4 + 5), drawing_test::Pattern(7, 5));
}

// A graph larger than the largest texture is read from the texture that
// holds each part of it, and a rectangle across two of them is read whole.
TEST_F(D3D11FrontEndTest, AGraphOverSeveralTexturesIsReadFromEachOfThem) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  graph_reads::CheckGraphOverSeveralTextures();
}

// A graph cut from a larger image lies elsewhere in its texture: a piece of
// it copied into a graph that cannot be drawn on holds the piece's pixels.
TEST_F(D3D11FrontEndTest, APieceOfADerivedGraphIsCopiedFromWhereTheGraphLies) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  const int pattern = drawing_test::MakePatternGraph(8, 6);
  const int derived = DeriveGraphRegion(2, 1, 5, 4, pattern);
  ASSERT_GT(derived, 0);
  const int plain = drawing_test::MakeGraph(4, 4, [](int, int) { return 0u; });
  ASSERT_EQ(Graphics_Image_LookupGraphRecord(plain, 0)->image->desc.drawable, 0);
  ASSERT_EQ(Graphics_Image_CopyTargetRectToGraph(derived, 0, 0, 1, 1, 3, 2, 0, 0, plain), 0);
  ASSERT_EQ(DrawGraphAt(100, 100, plain, 0), 0);
  EXPECT_EQ(ScreenPixel(100, 100), drawing_test::Pattern(3, 2));
  EXPECT_EQ(ScreenPixel(101, 100), drawing_test::Pattern(4, 2));
}

// A state object made for one unusual value is the device's too: a restore
// releases it with the old device, whose dump then counts nothing.
TEST_F(D3D11FrontEndTest, OneOffStateObjectsInUseGoWithTheOldDevice) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  struct Case {
    const char* kind;
    void (*set)();
    int (*oneOff)();
  };
  const Case cases[] = {
      {"ID3D11RasterizerState", [] { Graphics_D3D11_RenderState_SetDepthBias(1); },
       [] { return D3D11State.rasterizerOneOff; }},
      {"ID3D11BlendState",
       [] {
         const int custom[7] = {1, 4, 5, 0, 1, 0, 0};
         Graphics_D3D11_RenderState_SetBlendDesc(32, custom, 0);
       },
       [] { return D3D11State.blendOneOff; }},
      {"ID3D11SamplerState", [] { Graphics_D3D11_RenderState_SetAnisotropy(4, 3); },
       [] { return D3D11State.samplerOneOff[3]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    c.set();
    ASSERT_EQ(Graphics_D3D11_CommitStateObjects(), 0);
    ASSERT_EQ(c.oneOff(), 1);
    ClearLoggedTexts();
    ASSERT_EQ(Graphics_Hardware_RestoreOrChangeMode(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(LoggedText().find(std::string(c.kind) + " : "), std::string::npos);
    EXPECT_NE(LoggedText().find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos);
  }
}

// A new shader texture renews the next draw's 2D set-up on the device.
TEST_F(D3D11FrontEndTest, AShaderTextureChangeRenewsTheTwoDimensionalSetUp) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  const int pattern = drawing_test::MakePatternGraph(8, 6);
  ASSERT_GT(pattern, 0);
  ASSERT_EQ(DrawGraphAt(4, 4, pattern, 0), 0);
  Graphics_Hardware_FlushVertexBatch(0);
  D3D11DrawSettings2D.setupPending = 0;
  D3D11State.settingsChanged = 0;
  ASSERT_EQ(SetShaderTextureSlot(0, pattern), 0);
  EXPECT_EQ(D3D11DrawSettings2D.setupPending, 1);
  EXPECT_EQ(D3D11State.settingsChanged, 1);
}

// In 2D mode the projection takes a pixel of the draw area into clip space
// once: the area's corners land on the clip square's.
TEST_F(D3D11FrontEndTest, InTwoDimensionalModeTheDrawAreaFillsClipSpace) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  ASSERT_EQ(SetDrawClipRect(8, 4, 40, 36), 0);
  ASSERT_EQ(Graphics_Draw_Enter2DMode(), 0);
  ASSERT_EQ(GraphicsDrawState.in2DMode, 1);
  // The constants hold the matrix transposed: float c x 4 + r is row r, column c.
  const float* m =
      static_cast<const float*>(D3D11Constants.transform->data) + D3D11Layout::kProjection;
  const auto clip = [m](float x, float y) {
    const float in[4] = {x, y, 0.0f, 1.0f};
    float out[4] = {};
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) out[c] += in[r] * m[c * 4 + r];
    }
    return std::vector<float>{out[0] / out[3], out[1] / out[3]};
  };
  const std::vector<float> topLeft = clip(8.0f, 4.0f);
  const std::vector<float> bottomRight = clip(40.0f, 36.0f);
  EXPECT_NEAR(topLeft[0], -1.0f, 1e-5f);
  EXPECT_NEAR(topLeft[1], 1.0f, 1e-5f);
  EXPECT_NEAR(bottomRight[0], 1.0f, 1e-5f);
  EXPECT_NEAR(bottomRight[1], -1.0f, 1e-5f);
}

TEST_F(D3D11FrontEndTest, DeletingADrawnGraphUnbindsItsViewEverywhere) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  const int pattern = drawing_test::MakePatternGraph(8, 6);
  const int other = drawing_test::MakePatternGraph(4, 4);
  ASSERT_GT(pattern, 0);
  ASSERT_GT(other, 0);
  ASSERT_EQ(DrawGraphAt(4, 4, pattern, 0), 0);
  Graphics_Hardware_FlushVertexBatch(0);
  GraphRecord* record = Graphics_Image_LookupGraphRecord(pattern, 0);
  platform::ID3D11ShaderResourceView* view =
      Graphics_D3D11_TileTextures(&record->image->tiles[0])->view;
  ASSERT_EQ(D3D11State.textureViews[0], view);
  ASSERT_EQ(D3D11DrawSettings2D.textureView, view);
  // A draw still in the batch reaches the screen before the view goes.
  ASSERT_EQ(DrawGraphAt(40, 4, pattern, 0), 0);
  // Some other graph serves as the blend texture: bound views drop it.
  GraphRecord* blend = Graphics_Image_LookupGraphRecord(other, 0);
  D3D11ImageTextures* blendTextures = Graphics_D3D11_TileTextures(&blend->image->tiles[0]);
  D3D11DrawSettings2D.blendTexture = blendTextures->texture;
  D3D11DrawSettings2D.blendTextureView = blendTextures->view;

  ASSERT_EQ(DeleteGraphHandle(pattern), 0);
  for (int slot = 0; slot < D3D11TextureViewSlots; ++slot) {
    EXPECT_NE(D3D11State.textureViews[slot], view) << slot;
  }
  EXPECT_EQ(D3D11DrawSettings2D.texture, nullptr);
  EXPECT_EQ(D3D11DrawSettings2D.textureView, nullptr);
  EXPECT_EQ(D3D11DrawSettings2D.blendTexture, nullptr);
  EXPECT_EQ(D3D11DrawSettings2D.blendTextureView, nullptr);
  EXPECT_EQ(ScreenPixel(40 + 7, 4 + 5), drawing_test::Pattern(7, 5));
  // Drawing goes on with the other graph.
  ASSERT_EQ(DrawGraphAt(20, 4, other, 0), 0);
  EXPECT_EQ(ScreenPixel(20 + 1, 4 + 2), drawing_test::Pattern(1, 2));
}

// A change of draw target unbinds every texture from the device: the same
// graph drawn right after it is bound again, whichever way the target
// changed.
TEST_F(D3D11FrontEndTest, AGraphDrawnAgainAfterADrawTargetChangeShowsItsPixels) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  const int red = drawing_test::MakeGraph(8, 8, [](int, int) { return 0xF80000u; });
  const int offscreen = CreateDrawableGraph(16, 16, 0);
  ASSERT_GT(red, 0);
  ASSERT_GT(offscreen, 0);
  const struct {
    const char* name;
    std::function<void()> retarget;
  } cases[] = {
      {"the back screen set again", [] { ASSERT_EQ(SetDrawTarget(-2), 0); }},
      {"a flip and the back screen set again",
       [] {
         ASSERT_EQ(FlipScreen(), 0);
         ASSERT_EQ(SetDrawTarget(-2), 0);
       }},
      {"an offscreen pass and back",
       [&] {
         ASSERT_EQ(SetDrawTarget(offscreen), 0);
         ASSERT_EQ(DrawGraphAt(0, 0, red, 0), 0);
         ASSERT_EQ(SetDrawTarget(-2), 0);
       }},
  };
  int x = 0;
  for (const auto& c : cases) {
    for (const int trans : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (trans != 0 ? ", transparent" : ""));
      ASSERT_EQ(DrawGraphAt(x, 0, red, trans), 0);
      c.retarget();
      ASSERT_EQ(DrawGraphAt(x, 20, red, trans), 0);
      EXPECT_EQ(ScreenPixel(x + 4, 24), 0xF80000u);
      x += 20;
    }
  }
}

// A blend graph's texture holds its grey in alpha, where a wipe reads it.
TEST_F(D3D11FrontEndTest, ABlendGraphsTextureHoldsItsGreyInAlpha) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  rule_graph::ExpectTextureHoldsLevelsInAlpha([](TextureTile* tile, platform::Rgba8Image* texels) {
    return platform::ReadSubresourceRGBA8(Graphics_D3D11_TileTextures(tile)->texture, 0, texels);
  });
}

// The flip's copy leaves blend and shaders behind the cache's back: after it
// the draw blend and the plain set-up are sent again, forced.
TEST_F(D3D11FrontEndTest, AfterAFlipTheDrawBlendAndThePlainSetUpAreSentAgain) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  const int pattern = drawing_test::MakePatternGraph(8, 6);
  ASSERT_GT(pattern, 0);
  ASSERT_EQ(SetBlendMode(1, 128), 0);  // alpha blending
  ASSERT_EQ(DrawGraphAt(4, 4, pattern, 1), 0);
  Graphics_Hardware_FlushVertexBatch(0);
  ASSERT_NE(D3D11DrawSettings2D.lastSetupFlags, 0u);
  ASSERT_EQ(D3D11DrawSettings2D.useAlphaChannel, 1);

  ASSERT_EQ(FlipScreen(), 0);
  EXPECT_EQ(D3D11DrawSettings2D.lastSetupFlags, 0u);
  EXPECT_EQ(D3D11DrawSettings2D.useAlphaChannel, 0);
  EXPECT_EQ(D3D11State.force, 0);
  // The next draw sets itself up again and blends as before.
  ASSERT_EQ(DrawGraphAt(4, 4, pattern, 1), 0);
  Graphics_Hardware_FlushVertexBatch(0);
  EXPECT_NE(D3D11DrawSettings2D.lastSetupFlags, 0u);
  EXPECT_EQ(D3D11DrawSettings2D.useAlphaChannel, 1);
}

TEST_F(D3D11FrontEndTest, ARestoreSizesTheWindowBuffersAndTheDrawAreaByTheSizePassed) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  const int width = GraphicsScreen.width;
  const int height = GraphicsScreen.height;
  struct Case {
    int width, height;
    int areaRight, areaBottom;
  };
  // A size that is given counts; the -1 of a plain restore means the screen's.
  for (Case c : {Case{320, 200, 320, 200}, Case{-1, -1, width, height}}) {
    ASSERT_EQ(Graphics_Hardware_RestoreOrChangeMode(0, c.width, c.height, -1, -1), 0);
    EXPECT_EQ(GraphicsScreen.width, width);
    const int* area = GraphicsDrawState.drawArea;
    EXPECT_EQ((std::vector<int>{area[0], area[1], area[2], area[3]}),
              (std::vector<int>{0, 0, c.areaRight, c.areaBottom}));
    const D3D11OutputWindow& slot = D3D11OutputWindows.slots[D3D11OutputWindows.mainIndex];
    EXPECT_EQ(slot.bufferDesc.Width, static_cast<platform::UINT>(c.areaRight));
    EXPECT_EQ(slot.bufferDesc.Height, static_cast<platform::UINT>(c.areaBottom));
  }
}

TEST_F(D3D11FrontEndTest, ARestoreWithoutADeviceStopsAndLeavesTheDeviceNotReady) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 2);
  platform::AddD3DFault("D3D11CreateDevice", 1, platform::E_OUTOFMEMORY);
  EXPECT_EQ(Graphics_Hardware_RestoreOrChangeMode(0, -1, -1, -1, -1), -1);
  EXPECT_EQ(GraphicsSystem.deviceReady, 0);
  EXPECT_EQ(D3D11Interfaces.device, nullptr);
  for (int kind = 0; kind < D3D11CountedKindCount; ++kind) {
    EXPECT_EQ(D3D11ObjectCounts.count[kind], 0) << kind;
  }
}

TEST_F(D3D11FrontEndTest, ALayeredWindowGetsTheFrameAndAnInactivePictureStopsTheFlip) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(DrawFilledBox(10, 10, 20, 20, Code(0x40C0F8)), 0);
  CheckLayeredAndInactiveFlips("IDXGISwapChain::Present");
}

// Drawing on the front screen: its timer presents the frame again whether
// the window is active or not, but never over a layered window's picture.
TEST_F(D3D11FrontEndTest, TheFrontScreensTimerPresentsUnlessTheWindowIsLayered) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  CheckFrontScreenTimer("IDXGISwapChain::Present", &Graphics_D3D11_AfterSetDrawTarget);
}

}  // namespace
