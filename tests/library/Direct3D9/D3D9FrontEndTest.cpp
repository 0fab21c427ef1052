// The Direct3D 9 backend behind the graphics front end: chosen at start-up
// on a device profile, and a device loss or mode change that makes the
// device and every object on it again.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Direct3D9/D3D9DeviceLoss.h"
#include "Direct3D9/D3D9DeviceObjects.h"
#include "Direct3D9/D3D9Present.h"
#include "Direct3D9/D3D9StartUp.h"
#include "Direct3D9/D3D9Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/GraphRestore.h"
#include "Graphics/GraphicsQueries.h"
#include "Image/BaseImageOps.h"
#include "Image/ImageReaders.h"
#include "Image/ImageSavers.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/ShapeDraw.h"
#include "SoftRender/MemImgDrawState.h"
#include "Sound/MovieHandle.h"
#include "platform/d3d9/D3D9StandIn.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Graphics/DrawingFixture.h"
#include "tests/support/D3D9Backend.h"
#include "tests/support/GraphTextureReads.h"
#include "tests/support/LayeredFlips.h"
#include "tests/support/RuleGraph.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestMovie.h"

namespace {

class D3D9FrontEndTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    d3d9_test::FillTable();
    GraphicsScreen.colorDepth = 32;
  }

  void TearDown() override {
    graphics_test::ResetGraphics();
    if (WindowSettings.mainWindow != nullptr) TeardownMainWindow();
    // Closing the window asks the program to end; the suites after this one
    // draw on.
    ClearQuitRequested();
    EXPECT_EQ(platform::D3DLiveTotal(), 0);
    d3d9_test::FreshBackendRecords();
    platform::SetDeviceProfile(nullptr);
    platform::ResetD3DObservation();
    DrawingTest::TearDown();
  }

  void UseProfile(bool shaders = true) {
    profile_ = d3d9_test::FrontEndProfile(shaders);
    platform::SetDeviceProfile(&profile_);
  }

  // The draw target's pixel through the front end's lock, 0x00RRGGBB.
  static uint32_t ScreenPixel(int x, int y) {
    return static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFFu;
  }

  platform::DeviceProfile profile_;
};

TEST_F(D3D9FrontEndTest, StartUpPicksDirect3D9OnAProfileAndSoftwareWithoutOne) {
  ASSERT_EQ(StartGraphics(), 0);
  EXPECT_EQ(GraphicsBackendKind, 0);
  graphics_test::ResetGraphics();
  LibraryFrame.started = 0;
  d3d9_test::FillTable();
  GraphicsScreen.colorDepth = 32;

  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  EXPECT_EQ(GraphicsBackendKind, 1);
  EXPECT_EQ(GraphicsSystem.deviceReady, 1);
  EXPECT_EQ(std::u16string(GraphicsCaps.apiName), u"DirectX 9");
  // The probe, run on the device, keeps the standard half-pixel offset.
  EXPECT_EQ(PixelCentreOffset.x, -0.5f);
  ASSERT_EQ(DrawFilledBox(10, 10, 20, 20, Code(0x40C0F8)), 0);
  EXPECT_EQ(ScreenPixel(15, 15), 0x40C0F8u);
  EXPECT_EQ(ScreenPixel(25, 15), 0u);
  EXPECT_EQ(FlipScreen(), 0);
}

TEST_F(D3D9FrontEndTest, AProfileWithDirect3D11StillGivesDirect3D9WhenThatIsForbidden) {
  profile_ = d3d9_test::FrontEndProfile(false);
  profile_.modules = {"d3d9.dll", "d3d11.dll", "dxgi.dll"};
  platform::SetDeviceProfile(&profile_);
  ASSERT_EQ(SetDirect3D11Allowed(0), 0);
  ASSERT_EQ(StartWithWindow(), 0);
  EXPECT_EQ(GraphicsBackendKind, 1);
  EXPECT_EQ(ShaderAvailable, 0);
}

TEST_F(D3D9FrontEndTest, ASimulatedLossRestoresEveryObjectWithItsPixelsAndTheMatrices) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 1);
  const int pattern = drawing_test::MakePatternGraph(8, 6);
  const int target = CreateDrawableGraph(32, 32, 0);
  ASSERT_GT(pattern, 0);
  ASSERT_GT(target, 0);
  // A pooled surface given back keeps its entry.
  const int pooled = Graphics_D3D9_AcquirePoolSurface(16, 16, platform::D3DFMT_X8R8G8B8, 0);
  ASSERT_GE(pooled, 0);
  Graphics_D3D9_ReturnPoolSurface(pooled, 0);
  platform::IDirect3DSurface9* oldPooled = D3D9SurfacePool.entries[pooled].surface;
  // A user shader.
  platform::UINT size = 0;
  D3D9Shaders.mask->GetFunction(nullptr, &size);
  std::vector<uint8_t> code(size);
  D3D9Shaders.mask->GetFunction(code.data(), &size);
  const int shader = CreatePixelShaderFromMemImage(code.data(), static_cast<int>(size));
  ASSERT_GT(shader, 0);

  for (bool onGraph : {false, true}) {
    SCOPED_TRACE(onGraph ? "drawing into a graph" : "drawing on the screen");
    ASSERT_EQ(SetDrawTarget(onGraph ? target : TARGET_BACK_SCREEN), 0);
    Matrix4Double view{};
    Matrix4Double projection{};
    Matrix4Double viewport{};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        view.m[i][j] = i == j ? 2.0 : 0.0;
        projection.m[i][j] = i == j ? 0.5 : 0.125 * (i + j);
        viewport.m[i][j] = i == j ? 1.0 : 0.0;
      }
    }
    viewport.m[3][0] = 3.0;
    Graphics_Transform_SetViewMatrix(&view);
    Graphics_Camera_SetUserProjectionMatrix(&projection);
    Graphics_Transform_SetViewportMatrix(&viewport);
    platform::IDirect3DDevice9* before = D3D9Interfaces.device;

    platform::LoseD3D9Devices();
    Graphics_Hardware_CheckDeviceLost();
    ASSERT_EQ(GraphicsSystem.deviceReady, 1);
    EXPECT_NE(D3D9Interfaces.device, before);
    EXPECT_EQ(std::memcmp(&GraphicsDrawState.view, &view, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&GraphicsDrawState.projection, &projection, sizeof projection), 0);
    EXPECT_EQ(std::memcmp(&GraphicsDrawState.viewport, &viewport, sizeof viewport), 0);
    EXPECT_EQ(GraphicsDrawState.targets[0].target, onGraph ? target : TARGET_BACK_SCREEN);

    // The same pool index holds a new object of the same shape.
    EXPECT_EQ(D3D9SurfacePool.entries[pooled].inPool, 1);
    EXPECT_NE(D3D9SurfacePool.entries[pooled].surface, nullptr);
    EXPECT_NE(D3D9SurfacePool.entries[pooled].surface, oldPooled);
    oldPooled = D3D9SurfacePool.entries[pooled].surface;
    const auto* part = static_cast<const D3D9ShaderPart*>(
        Graphics_Shader_LookupShaderRecord(shader, 0)->backend);
    EXPECT_NE(part->shader, nullptr);

    // The graph draws with its reloaded pixels.
    ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
    SetDrawClipRect(0, 0, 640, 480);
    ClearDrawTargetRect(nullptr);
    ASSERT_EQ(DrawGraphAt(4, 4, pattern, 0), 0);
    EXPECT_EQ(ScreenPixel(4 + 3, 4 + 2), drawing_test::Pattern(3, 2));
    EXPECT_EQ(ScreenPixel(4 + 7, 4 + 5), drawing_test::Pattern(7, 5));
  }
}

// What the restore handler does with the graph in render-target slot 1, and
// what slot 1 holds once the device is back.
TEST_F(D3D9FrontEndTest, FurtherRenderTargetSlotsAreSetAgainAsTheRestoreLeftThem) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 1);
  ASSERT_GE(GraphicsCaps.renderTargetCount, 2);
  enum class Handler { kSetsANewGraph, kLeavesTheSlot, kNothingButDeletedOnLoss };
  // The handler is a plain function: it finds its graphs here.
  static int second = 0;
  static int remade = 0;
  for (Handler handler :
       {Handler::kSetsANewGraph, Handler::kLeavesTheSlot, Handler::kNothingButDeletedOnLoss}) {
    SCOPED_TRACE(static_cast<int>(handler));
    second = CreateDrawableGraph(32, 32, 0);
    remade = 0;
    ASSERT_GT(second, 0);
    ASSERT_EQ(SetRenderTargetSlot(1, second, 0, 0), 0);
    ASSERT_EQ(GetRenderTargetCount(), 2);
    if (handler == Handler::kNothingButDeletedOnLoss) {
      ASSERT_EQ(SetGraphDeleteOnDeviceLost(second, 1), 0);
    }
    if (handler == Handler::kSetsANewGraph) {
      SetDeviceRestoreHandler([] {
        // Made first, so it cannot take the old graph's handle.
        remade = CreateDrawableGraph(32, 32, 0);
        DeleteGraphHandle(second);
        SetRenderTargetSlot(1, remade, 0, 0);
      });
    } else {
      SetDeviceRestoreHandler([] {});
    }

    platform::LoseD3D9Devices();
    Graphics_Hardware_CheckDeviceLost();
    SetDeviceRestoreHandler(nullptr);
    ASSERT_EQ(GraphicsSystem.deviceReady, 1);

    int expected = 0;
    if (handler == Handler::kSetsANewGraph) expected = remade;
    if (handler == Handler::kLeavesTheSlot) expected = second;
    int target = -1;
    ASSERT_EQ(GetRenderTargetSlot(1, &target, nullptr, nullptr), 0);
    EXPECT_EQ(target, expected);
    EXPECT_EQ(GetRenderTargetCount(), expected != 0 ? 2 : 1);
    // The device draws into the graph's surface of the new device.
    platform::IDirect3DSurface9* surface = nullptr;
    if (const GraphRecord* graph = Graphics_Image_LookupGraphRecord(expected, 0)) {
      surface = Graphics_D3D9_TileTextures(&graph->image->tiles[0])->surfaces[0];
      ASSERT_NE(surface, nullptr);
    }
    EXPECT_EQ(D3D9RenderState.renderTargets[1], surface);

    if (expected != 0) {
      ASSERT_EQ(SetRenderTargetSlot(1, -1, 0, 0), 0);
      ASSERT_EQ(DeleteGraphHandle(expected), 0);
    }
  }

  // A slot set to a graph that is gone is emptied by the backend and no
  // longer counted.
  const int gone = CreateDrawableGraph(16, 16, 0);
  ASSERT_EQ(DeleteGraphHandle(gone), 0);
  ASSERT_EQ(SetRenderTargetSlot(2, gone, 0, 0), 0);
  int target = -1;
  ASSERT_EQ(GetRenderTargetSlot(2, &target, nullptr, nullptr), 0);
  EXPECT_EQ(target, 0);
  EXPECT_EQ(GetRenderTargetCount(), 1);
}

TEST_F(D3D9FrontEndTest, AModeChangeSetsThePixelKindFirstAndAFailedBringUpLeavesNoDevice) {
  UseProfile();
  GraphicsScreen.colorDepth = 16;
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 1);
  ASSERT_EQ(Graphics_Hardware_RestoreOrChangeMode(1, 320, 240, 32, 60), 0);
  EXPECT_EQ(GraphicsSystem.deviceReady, 1);
  EXPECT_EQ(GraphicsScreen.width, 320);
  ASSERT_EQ(DrawFilledBox(10, 10, 20, 20, Code(0xF8FC00)), 0);
  EXPECT_EQ(ScreenPixel(15, 15), 0xF8FC00u);

  // The card goes away: the bring-up fails after the pixel kind was set, and
  // the restore goes on to its end without a device.
  SetMemImgDefaultPixelKind(MEMIMG_KIND_16BIT);
  platform::DeviceProfile none = d3d_test::TwoOutputProfile();
  none.modules.clear();
  platform::SetDeviceProfile(&none);
  static int restores = 0;
  restores = 0;
  SetDeviceRestoreHandler([] { ++restores; });
  Lights.changed = 0;
  EXPECT_EQ(Graphics_D3D9_ResetOrChangeMode(1, 800, 600, 32, 60), 0);
  SetDeviceRestoreHandler(nullptr);
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(Lights.changed, 1);
  EXPECT_EQ(gMemImgDrawState.defaultPixelKind, MEMIMG_KIND_32BIT);
  EXPECT_EQ(GraphicsScreen.width, 800);
  EXPECT_EQ(GraphicsSystem.deviceReady, 0);
  EXPECT_EQ(D3D9_HasDevice(), 0);
  EXPECT_EQ(platform::D3DLiveTotal(), 0);
  // Later checks find no device and do nothing.
  EXPECT_EQ(Graphics_D3D9_CheckDeviceLost(), 0);
  platform::SetDeviceProfile(&profile_);
}

// A blend graph's texture holds its grey in alpha, where a wipe reads it.
TEST_F(D3D9FrontEndTest, ABlendGraphsTextureHoldsItsGreyInAlpha) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 1);
  rule_graph::ExpectTextureHoldsLevelsInAlpha([](TextureTile* tile, platform::Rgba8Image* texels) {
    return platform::ReadD3D9TextureLevelRGBA8(Graphics_D3D9_TileTextures(tile)->texture, 0, 0,
                                               texels);
  });
}

// A wipe drawn before a loss and after it: each new device starts its
// texture stages at the platform's defaults, which the state cache takes
// on, so the wipe's stages are sent whole both times. At half the blend
// parameter the rule's black shows the graph at half.
TEST_F(D3D9FrontEndTest, AWipeDrawsTheSameBeforeAndAfterALoss) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 1);
  const int white = drawing_test::MakeGraph(16, 16, [](int, int) { return 0xF8FCF8u; });
  ASSERT_GT(white, 0);
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "after a loss" : "before");
    if (lost) {
      platform::LoseD3D9Devices();
      Graphics_Hardware_CheckDeviceLost();
    }
    const int rule = rule_graph::Load(16, 2, 17);
    ASSERT_GT(rule, 0);
    ASSERT_EQ(SetBlendMode(1, 128), 0);
    ASSERT_EQ(DrawGraphWithBlendGraph(0, 0, white, 0, rule, 0, 64), 0);
    ASSERT_EQ(SetBlendMode(0, 255), 0);
    EXPECT_EQ(ScreenPixel(0, 0), 0x7D7F7Du);
    EXPECT_EQ(DeleteGraphHandle(rule), 0);
  }
}

// The copy back through the mask is a draw of its own, and it closes its
// scene: the next drawing into the mask screen opens a new one.
TEST_F(D3D9FrontEndTest, AMaskedDrawCountsItsCopyAndRenewsTheScene) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 1);
  ASSERT_EQ(CreateMaskLayer(), 0);
  ASSERT_EQ(FillMaskLayer(0), 0);
  GraphicsDrawState.drawCallCount = 0;
  platform::SetD3DCallLogEnabled(true);
  platform::TakeD3DCallLog();
  ASSERT_EQ(DrawFilledBox(10, 10, 20, 20, Code(0x40C0F8)), 0);
  std::vector<std::string> calls;
  int colourWrites = 0;
  for (const platform::D3DCall& call : platform::TakeD3DCallLog()) {
    calls.push_back(call.method);
    if (call.method == "IDirect3DDevice9::SetRenderState" && call.arguments.rfind("168 ", 0) == 0)
      ++colourWrites;
  }
  platform::SetD3DCallLogEnabled(false);
  // The box, then the copy: one pass, the screen keeps no alpha.
  EXPECT_EQ(GraphicsDrawState.drawCallCount, 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "IDirect3DDevice9::DrawPrimitiveUP"), 2);
  EXPECT_EQ(colourWrites, 0);
  const auto copy = std::find(calls.rbegin(), calls.rend(), "IDirect3DDevice9::DrawPrimitiveUP");
  ASSERT_NE(copy, calls.rend());
  std::vector<std::string> scenes;
  for (auto call = copy.base(); call != calls.end() && scenes.size() < 2; ++call) {
    if (call->find("Scene") != std::string::npos) scenes.push_back(*call);
  }
  EXPECT_EQ(scenes, (std::vector<std::string>{"IDirect3DDevice9::EndScene",
                                              "IDirect3DDevice9::BeginScene"}));
  ASSERT_EQ(DeleteMaskLayer(), 0);
  EXPECT_EQ(ScreenPixel(15, 15), 0x40C0F8u);
  GraphicsDrawState.drawCallCount = 0;
}

// A masked draw onto a graph with alpha: where the mask is open the drawn
// pixel arrives whole, its alpha too; where any byte protects, the graph
// keeps its pixel.
TEST_F(D3D9FrontEndTest, AMaskedDrawOnAGraphWithAlphaKeepsTheDrawnAlpha) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 1);
  const int target = CreateDrawableGraph(16, 16, 1);
  ASSERT_GT(target, 0);
  ASSERT_EQ(Graphics_Image_FillGraph(target, 0, 0, 255, 0), 0);
  ASSERT_EQ(CreateMaskLayer(), 0);
  ASSERT_EQ(FillMaskLayer(0), 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) MaskLayer.buffer[y * MaskLayer.pitch + x] = 0xFF;
  }
  MaskLayer.buffer[4 * MaskLayer.pitch + 9] = 0x80;
  ASSERT_EQ(D3D9Backend.Mask_D3D9_UpdateImage(0, 0, 16, 16), 0);
  ASSERT_EQ(SetDrawTarget(target), 0);
  ASSERT_EQ(DrawFilledBox(0, 0, 16, 16, Code(0x40C0F8)), 0);
  ASSERT_EQ(SetDrawTarget(-2), 0);
  ASSERT_EQ(DeleteMaskLayer(), 0);
  const int rect[4] = {0, 0, 16, 16};
  BASEIMAGE image{};
  ASSERT_EQ(Graphics_Screen_LockTargetPixels(rect, &image, target, 0, 0, 1, 0), 0);
  EXPECT_EQ(GetBaseImagePixelARGB8(&image, 12, 2), 0xFF40C0F8u);
  EXPECT_EQ(GetBaseImagePixelARGB8(&image, 9, 5), 0xFF40C0F8u);
  EXPECT_EQ(GetBaseImagePixelARGB8(&image, 2, 2), 0x000000FFu);
  EXPECT_EQ(GetBaseImagePixelARGB8(&image, 9, 4), 0x000000FFu);
  Graphics_Screen_UnlockTargetPixels();
  EXPECT_EQ(DeleteGraphHandle(target), 0);
}

// A graph larger than the largest texture is read from the texture that
// holds each part of it, and a rectangle across two of them is read whole.
TEST_F(D3D9FrontEndTest, AGraphOverSeveralTexturesIsReadFromEachOfThem) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 1);
  graph_reads::CheckGraphOverSeveralTextures();
}

// A graph cut from a larger image lies elsewhere in its texture: a piece of
// it saved to a file, or copied into a graph that cannot be drawn on, holds
// the piece's own pixels.
TEST_F(D3D9FrontEndTest, PiecesOfADerivedGraphAreReadWhereTheGraphLies) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 1);
  const int pattern = drawing_test::MakePatternGraph(8, 6);
  const int derived = DeriveGraphRegion(2, 1, 5, 4, pattern);
  ASSERT_GT(derived, 0);
  // Its pixels (1, 1) and (2, 1) are the pattern's (3, 2) and (4, 2).
  const uint32_t first = drawing_test::Pattern(3, 2);
  const uint32_t second = drawing_test::Pattern(4, 2);

  ScratchFolder folder("derivedsave");
  const std::string path = (folder.Path() / "piece.bmp").string();
  ASSERT_EQ(Graphics_Image_SaveGraphRect(derived, 1, 1, 3, 2, path.c_str(), kSaveFormatBmp, 0, 0, 0), 0);
  BASEIMAGE saved{};
  ASSERT_EQ(graph_reads::ReadSavedBmp(path, &saved), 0);
  EXPECT_EQ(saved.width, 2);
  EXPECT_EQ(GetBaseImagePixelARGB8(&saved, 0, 0) & 0xFFFFFFu, first);
  EXPECT_EQ(GetBaseImagePixelARGB8(&saved, 1, 0) & 0xFFFFFFu, second);
  ReleaseBaseImage(&saved);

  const int plain = drawing_test::MakeGraph(4, 4, [](int, int) { return 0u; });
  ASSERT_EQ(Graphics_Image_LookupGraphRecord(plain, 0)->image->desc.drawable, 0);
  ASSERT_EQ(Graphics_Image_CopyTargetRectToGraph(derived, 0, 0, 1, 1, 3, 2, 0, 0, plain), 0);
  ASSERT_EQ(DrawGraphAt(100, 100, plain, 0), 0);
  EXPECT_EQ(ScreenPixel(100, 100), first);
  EXPECT_EQ(ScreenPixel(101, 100), second);
}

// The decoder makes no YUV surface here, so the picture comes over as RGB
// (without shaders) or through the plane graphs and the YUV filter.
class D3D9MovieGraphTest : public D3D9FrontEndTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    D3D9FrontEndTest::SetUp();
    ASSERT_EQ(SetupMovieHandleType(), 0);
  }
  void TearDown() override {
    EndMovieHandleType();
    D3D9FrontEndTest::TearDown();
  }
};

TEST_P(D3D9MovieGraphTest, ATheoraMovieGraphShowsItsFirstFrame) {
  UseProfile(GetParam());
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(GraphicsBackendKind, 1);
  TheoraMovieSpec spec;
  spec.codedWidth = 16;
  spec.codedHeight = 16;
  const std::vector<uint8_t> bytes = WriteTheoraMovie(spec);
  const int graph = CreateGraphFromMemImage(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1, 0);
  ASSERT_GT(graph, 0);
  const int movie = Graphics_Image_LookupGraphRecord(graph, 0)->image->movie;
  EXPECT_EQ(Graphics_Image_MovieFrameToGraph(GetMovieRecord(movie), graph), 0);
  ASSERT_EQ(DrawGraphAt(40, 30, graph, 0), 0);
  // RGB output converts video-range YUV; the filter over the planes
  // converts full-range YCbCr.
  uint32_t expected = TestMovieFrameRgb(0);
  if (GetParam()) {
    const MovieFrameYuv c = MovieFrameColor(0);
    const auto byte = [](double value) { return static_cast<uint32_t>(std::clamp(value, 0.0, 255.0)); };
    const double u = c.u - 128.0;
    const double v = c.v - 128.0;
    expected = byte(c.y + 1.402 * v) << 16 | byte(c.y - 0.34414 * u - 0.71414 * v) << 8 | byte(c.y + 1.772 * u);
  }
  for (const auto& [x, y] : {std::pair{40, 30}, std::pair{55, 45}}) {
    const uint32_t pixel = ScreenPixel(x, y);
    for (int shift : {0, 8, 16}) {
      EXPECT_NEAR(static_cast<int>(pixel >> shift & 0xFF), static_cast<int>(expected >> shift & 0xFF), 1)
          << x << "," << y << " " << std::hex << pixel << " " << expected;
    }
  }
  EXPECT_EQ(ScreenPixel(56, 30), 0u);
  EXPECT_EQ(DeleteGraphHandle(graph), 0);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutShaders, D3D9MovieGraphTest, ::testing::Bool());

TEST_F(D3D9FrontEndTest, ALayeredWindowGetsTheFrameAndAnInactivePictureStopsTheFlip) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  ASSERT_EQ(DrawFilledBox(10, 10, 20, 20, Code(0x40C0F8)), 0);
  CheckLayeredAndInactiveFlips("IDirect3DSwapChain9::Present");
}

// Drawing on the front screen: its timer presents the frame again whether
// the window is active or not, but never over a layered window's picture.
TEST_F(D3D9FrontEndTest, TheFrontScreensTimerPresentsUnlessTheWindowIsLayered) {
  UseProfile();
  ASSERT_EQ(StartWithWindow(), 0);
  CheckFrontScreenTimer("IDirect3DSwapChain9::Present", &Graphics_D3D9_AfterSetDrawTarget);
}

}  // namespace
