// The draw state: its reset, the setters' clamps and refusals, the draw
// target and area, the camera a target gets, the view frustum, the settings
// snapshot, the queries and the table sine.
#include <array>
#include <cmath>
#include <cstring>

#include "Base.h"
#include "Graphics/DrawSnapshot.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/Transforms.h"
#include "Image/BaseImageOps.h"
#include "Image/ColorFormat.h"
#include "SoftRender/MemImgDrawState.h"
#include "tests/library/Graphics/GraphicsFixture.h"

namespace {

// Exercises the global draw state in GraphicsDrawState, its software mirror gMemImgDrawState and
// GraphicsSystem through the public setters, targets, camera, frustum test, snapshot and queries.
// StartSoftware sets the colour depth and starts graphics on the software renderer. StartHardware
// installs a recording backend, so hardware steps are checked as a list of call strings. Both
// clear the recorded calls after start-up, so a test sees only the calls its own steps cause. Area
// turns the four drawArea ints into strings so a whole rectangle compares in one EXPECT_EQ, and
// Count tallies one exact call string.
class DrawStateTest : public GraphicsTest {
 protected:
  void StartSoftware(int depth = 32) {
    GraphicsScreen.colorDepth = depth;
    ASSERT_EQ(StartGraphics(), 0);
    ClearRecordedCalls();
  }
  void StartHardware() {
    InstallRecordingBackend(1);
    ASSERT_EQ(StartGraphics(), 0);
    ClearRecordedCalls();
  }
  static Calls Area() {
    const int* area = GraphicsDrawState.drawArea;
    return {std::to_string(area[0]), std::to_string(area[1]), std::to_string(area[2]),
            std::to_string(area[3])};
  }
  static int Count(const Calls& calls, const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
};

// These start-up values are what the other tests rely on when they compare against 3 for address
// modes or a 640x480 area.
TEST_F(DrawStateTest, StartUpResetsEverySettingToItsDefault) {
  StartSoftware();
  const DrawState& state = GraphicsDrawState;
  EXPECT_EQ(state.blendMode, 0);
  EXPECT_EQ(state.blendGraph, -1);
  EXPECT_EQ(state.alphaTestMode, -1);
  EXPECT_EQ(state.colorScale, 0xFFFFFFu);
  EXPECT_EQ(state.fogMode, 3);
  EXPECT_EQ(state.fogColor, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(state.fogEnd, 1500.0f);
  EXPECT_FLOAT_EQ(state.z2D, 0.2f);
  EXPECT_EQ(state.cullMode, 3);
  EXPECT_EQ(state.maxAnisotropy, 1);
  for (int sampler = 0; sampler < kDrawSamplerCount; ++sampler) {
    EXPECT_EQ(state.addressU[sampler], 3);
    EXPECT_EQ(state.addressV[sampler], 3);
  }
  EXPECT_FLOAT_EQ(state.material.diffuse[0], 0.8f);
  EXPECT_FLOAT_EQ(state.material.power, 20.0f);
  EXPECT_EQ(GetDrawTarget(), TARGET_FRONT_SCREEN);
  EXPECT_EQ(Area(), (Calls{"0", "0", "640", "480"}));
  EXPECT_EQ(gMemImgDrawState.drawBright, 0xFFFFFFu);
  const LightRecord* light = Graphics_Light_Lookup(Lights.defaultLight);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->params.type, 3);
}

TEST_F(DrawStateTest, SettersClampAndSkipUnchangedValues) {
  StartSoftware();
  int mode = 0;
  int param = 0;
  // The blend parameter clamps to 0..255: 300 reads back as 255 and -5 as 0, and the getter skips
  // a null output.
  SetBlendMode(1, 300);
  GetCurrentBlendMode(&mode, &param);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(param, 255);
  SetBlendMode(1, -5);
  GetCurrentBlendMode(nullptr, &param);
  EXPECT_EQ(param, 0);
  EXPECT_EQ(gMemImgDrawState.blendParam, 0);

  // Each scale component clamps to 0..255, and the software renderer gets them packed as 0xRRGGBB:
  // 255, 0, 128 gives 0xFF0080.
  SetDrawColorScale(300, -1, 128);
  int red = 0;
  int green = 0;
  int blue = 0;
  GetDrawColorScale(&red, &green, &blue);
  EXPECT_EQ((Calls{std::to_string(red), std::to_string(green), std::to_string(blue)}),
            (Calls{"255", "0", "128"}));
  EXPECT_EQ(gMemImgDrawState.drawBright, 0xFF0080u);

  // The alpha test reference is clamped the same way, 999 to 255.
  SetAlphaTestMode(2, 999);
  EXPECT_EQ(GraphicsDrawState.alphaTestRef, 255);

  // The additive colour is also kept as a fraction of 255: 51 / 255 = 0.2.
  SetDrawAdditiveColor(51, 0, 255);
  EXPECT_FLOAT_EQ(GraphicsDrawState.addRedF, 0.2f);
  GetDrawAddColorRGB(&red, nullptr, &blue);
  EXPECT_EQ(red, 51);
  EXPECT_EQ(blue, 255);

  // A sampler past the last changes nothing; -1 sets all sixteen.
  GraphicsDrawState.settingsChanged = 0;
  // The out-of-range sampler 16 still returns 0, yet settingsChanged stays 0 and sampler 15 keeps
  // its default 3.
  EXPECT_EQ(SetSamplerAddressMode(1, 1, 16), 0);
  EXPECT_EQ(GraphicsDrawState.settingsChanged, 0);
  EXPECT_EQ(GraphicsDrawState.addressU[15], 3);
  EXPECT_EQ(SetSamplerAddressMode(1, 2, -1), 0);
  EXPECT_EQ(GraphicsDrawState.addressU[15], 1);
  EXPECT_EQ(GraphicsDrawState.addressV[0], 2);
  EXPECT_EQ(GraphicsDrawState.settingsChanged, 1);

  SetLightingEnabled(0);
  EXPECT_EQ(Graphics_DrawState_IsLightingOn(), 0);
  // An unknown graph handle is refused with -1.
  EXPECT_EQ(SelectBlendGraph(12345, 0, 0), -1);
}

TEST_F(DrawStateTest, ABlendGraphMustCoverTheGraphOnTheSoftwareRenderer) {
  StartSoftware();
  const int graph = CreateDrawableGraph(16, 16, 0);
  const int narrow = CreateDrawableGraph(8, 16, 0);
  const int wide = CreateDrawableGraph(32, 16, 0);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  // Without a selected blend graph the size check fails.
  EXPECT_EQ(Graphics_Image_CheckBlendGraphSize(record), -1) << "none selected";
  // Border parameter 300 clamps to 255 and range -4 to 0; selecting a graph narrower than the
  // drawn one succeeds, as only the later size check refuses it.
  ASSERT_EQ(SelectBlendGraph(narrow, 300, -4), 0);
  EXPECT_EQ(GraphicsDrawState.blendGraphBorderParam, 255);
  EXPECT_EQ(GraphicsDrawState.blendGraphBorderRange, 0);
  EXPECT_NE(GraphicsSystem.blendImage, nullptr);
  EXPECT_EQ(Graphics_Image_CheckBlendGraphSize(record), -1);
  ASSERT_EQ(SelectBlendGraph(wide, 0, 0), 0);
  // A 32x16 blend graph covers the 16x16 graph, so the check passes.
  EXPECT_EQ(Graphics_Image_CheckBlendGraphSize(record), 0);
  // Handle 0 deselects: blendGraph returns to -1 and the software blend image is dropped.
  ASSERT_EQ(SelectBlendGraph(0, 0, 0), 0);
  EXPECT_EQ(GraphicsDrawState.blendGraph, -1);
  EXPECT_EQ(GraphicsSystem.blendImage, nullptr);
  // GraphicsBackendKind is a global, so it is set back to 0 before the test ends.
  GraphicsBackendKind = 1;
  EXPECT_EQ(Graphics_Image_CheckBlendGraphSize(record), 0) << "hardware draws any size";
  GraphicsBackendKind = 0;
}

TEST_F(DrawStateTest, TheDrawAreaIsOrderedClippedAndMayBeEmpty) {
  StartSoftware();
  // The corners may come in either order: (100, 100, 50, 20) is stored as left 50, top 20, right
  // 100, bottom 100.
  EXPECT_EQ(SetDrawClipRect(100, 100, 50, 20), 0);
  EXPECT_EQ(Area(), (Calls{"50", "20", "100", "100"}));
  // Out-of-range edges are clipped to the 640x480 target.
  EXPECT_EQ(SetDrawClipRect(-10, 0, 1000, 480), 0);
  EXPECT_EQ(Area(), (Calls{"0", "0", "640", "480"}));
  EXPECT_EQ(GraphicsDrawState.drawAreaEmpty, 0);
  // Zero width raises drawAreaEmpty, while the software area still holds left and right both at
  // 10.
  EXPECT_EQ(SetDrawClipRect(10, 10, 10, 200), 0);
  EXPECT_EQ(GraphicsDrawState.drawAreaEmpty, 1);
  EXPECT_EQ(gMemImgDrawState.drawArea.left, 10);
  EXPECT_EQ(gMemImgDrawState.drawArea.right, 10);
  EXPECT_EQ(SetDrawClipRect(0, 0, 20, 20), 0);
  EXPECT_EQ(GraphicsDrawState.drawAreaEmpty, 0);
  // The area's viewport centres it: (10, 10) maps to the origin.
  EXPECT_DOUBLE_EQ(GraphicsDrawState.areaViewport.m[3][0], 10.0);
  EXPECT_DOUBLE_EQ(GraphicsDrawState.areaViewportInverse.m[3][0], -1.0);
  // A target that is neither screen, graph nor shadow map: the request is
  // still recorded.
  GraphicsDrawState.targets[0].target = 12345;
  // The call fails with -1 for the unknown target, but requestedArea already holds 1, 2, 3, 4.
  EXPECT_EQ(SetDrawClipRect(1, 2, 3, 4), -1);
  EXPECT_EQ(GraphicsDrawState.requestedArea[3], 4);
}

TEST_F(DrawStateTest, RefusedTargetsLeaveTheOldOne) {
  // Before StartGraphics every target request is refused.
  EXPECT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), -1) << "before start-up";
  StartSoftware();
  ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
  EXPECT_EQ(SetDrawTarget(5), -1);
  BASEIMAGE withAlpha{};
  ASSERT_EQ(MakeBaseImageARGB8(16, 8, &withAlpha), 0);
  // Every byte is 0x80, so each pixel carries a partial alpha and the graph is created with an
  // alpha channel.
  std::memset(withAlpha.pixels, 0x80, static_cast<size_t>(withAlpha.pitch) * 8);
  const int alpha = CreateGraphFromBaseImage(&withAlpha);
  ReleaseBaseImage(&withAlpha);
  ASSERT_GT(alpha, 0);
  EXPECT_EQ(SetDrawTarget(alpha), -1) << "the software renderer draws into no alpha image";
  // The two refusals above left the back screen in place.
  EXPECT_EQ(GetDrawTarget(), TARGET_BACK_SCREEN);

  const int graph = CreateDrawableGraph(16, 8, 0);
  ASSERT_GT(graph, 0);
  // Drawing into a graph resets the area to the graph's full 16x8 and points softwareTarget at the
  // graph's software image.
  EXPECT_EQ(SetDrawTarget(graph), 0);
  EXPECT_EQ(GetDrawTarget(), graph);
  EXPECT_EQ(Area(), (Calls{"0", "0", "16", "8"}));
  EXPECT_EQ(GraphicsSystem.softwareTarget,
            Graphics_Image_GetSoftImage(Graphics_Image_LookupGraphRecord(graph, 0)));
  int width = 0;
  int height = 0;
  EXPECT_EQ(GetGraphDimensions(graph, &width, &height), 0);
  EXPECT_EQ(width, 16);
  // TARGET_SCREEN_ALT draws to the main screen buffer at full screen size.
  EXPECT_EQ(SetDrawTarget(TARGET_SCREEN_ALT), 0);
  EXPECT_EQ(GraphicsSystem.softwareTarget, &GraphicsSystem.mainScreen);
  EXPECT_EQ(Area(), (Calls{"0", "0", "640", "480"}));
}

TEST_F(DrawStateTest, LeavingTheFrontScreenPresentsItFirst) {
  StartHardware();
  ASSERT_EQ(GetDrawTarget(), TARGET_FRONT_SCREEN);
  // On hardware, leaving the front screen first ensures a sub back buffer and flips; the target
  // call with -2 then appears once, and AfterSetDrawTarget is always last.
  ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
  Calls calls = RecordedCalls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "Graphics_D3D9_EnsureSubBackBuffer()");
  EXPECT_EQ(calls[1], "Graphics_D3D9_FlipScreen()");
  EXPECT_EQ(Count(calls, "Graphics_D3D9_SetDrawTarget(-2,0,0,null,null,null,null)"), 1);
  EXPECT_EQ(calls.back(), "Graphics_D3D9_AfterSetDrawTarget(-2)");

  // From the back screen nothing is presented.
  ClearRecordedCalls();
  ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
  EXPECT_EQ(Count(RecordedCalls(), "Graphics_D3D9_FlipScreen()"), 0);
}

TEST_F(DrawStateTest, ANewTargetGetsTheCameraOfItsSize) {
  StartSoftware();
  // The reset's own camera defaults came after its target; the library's
  // start-up then sets the back screen.
  EXPECT_DOUBLE_EQ(GraphicsDrawState.nearZ, 10.0);
  EXPECT_DOUBLE_EQ(GraphicsDrawState.farZ, 10000.0);
  ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
  const DrawState& state = GraphicsDrawState;
  // The camera distance makes half the 480-pixel height fill a 60-degree view: 240 / tan 30° = 240
  // / 0.57735 ≈ 415.69, placed on negative z.
  const double distance = 240 / 0.57735026;
  EXPECT_NEAR(-state.cameraPosition.z, 415.69, 0.005);
  // Near is a tenth of the distance (41.57) and far is the distance plus 20000 (20415.69).
  EXPECT_NEAR(state.nearZ, 41.57, 0.005);
  EXPECT_NEAR(state.farZ, 20415.69, 0.005);
  EXPECT_DOUBLE_EQ(state.cameraPosition.z, -distance);
  EXPECT_DOUBLE_EQ(state.cameraTarget.z, -distance + 1.0);
  EXPECT_DOUBLE_EQ(state.screenCenterX, 320.0);
  // That is pi / 3 as held in a float, widened to double.
  EXPECT_DOUBLE_EQ(state.fieldOfView, 1.0471975803375244);
  // The camera looks straight along z: no angle.
  EXPECT_NEAR(state.cameraAngleH, 0.0, 1e-12);
  EXPECT_NEAR(state.cameraAngleV, 0.0, 1e-12);
  EXPECT_NEAR(state.cameraAngleT, 0.0, 1e-12);
  // The plane z = 0 lies on the screen pixel for pixel, its y axis upwards.
  const Vec3Double screen = WorldToScreenPos(100.0, 50.0, 0.0);
  EXPECT_NEAR(screen.x, 100.0, 1e-4);
  // The y axis flips on the way to the screen: 480 - 50 = 430.
  EXPECT_NEAR(screen.y, 430.0, 1e-4);
  // Mapping back must return the original world point, so the two transforms are inverses.
  const Vec3Double world = ScreenToWorldPos(screen.x, screen.y, screen.z);
  EXPECT_NEAR(world.x, 100.0, 1e-6);
  EXPECT_NEAR(world.y, 50.0, 1e-6);
  EXPECT_NEAR(world.z, 0.0, 1e-6);

  const int graph = CreateDrawableGraph(100, 60, 0);
  ASSERT_EQ(SetDrawTarget(graph), 0);
  // For the 100x60 graph half the height is 30, so near = 30 / tan 30° × 0.1 ≈ 5.196, and the
  // centre y is 30.
  EXPECT_NEAR(state.nearZ, 30 / 0.57735026 * 0.1, 1e-9);
  EXPECT_DOUBLE_EQ(state.screenCenterY, 30.0);
}

TEST_F(DrawStateTest, BoxesAreOutsideOnlyWhenOnePlaneRejectsAllCorners) {
  StartSoftware();
  ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
  auto box = [](float x0, float y0, float x1, float y1, float z0, float z1) {
    std::array<std::array<float, 3>, 8> corners{};
    for (int i = 0; i < 8; ++i) {
      // Bits 0, 1 and 2 of i pick the far x, y and z, so the eight corners cover every
      // combination.
      corners[i] = {(i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0};
    }
    return corners;
  };
  auto outside = [](const std::array<std::array<float, 3>, 8>& corners) {
    // The call takes a raw float[8][3], so the corners are copied out of the std::array.
    float raw[8][3];
    for (int i = 0; i < 8; ++i) {
      for (int k = 0; k < 3; ++k) raw[i][k] = corners[i][k];
    }
    return IsBoxOutsideViewFrustum(raw);
  };
  EXPECT_EQ(outside(box(300, 200, 340, 240, -10, 10)), 0) << "in the middle";
  EXPECT_EQ(outside(box(5000, 200, 5100, 240, -10, 10)), 1) << "far right";
  EXPECT_EQ(outside(box(300, 200, 340, 240, -900, -500)), 1) << "behind the camera";
  // A single corner inside the frustum is enough to keep the box.
  EXPECT_EQ(outside(box(-100, 200, 5, 240, 0, 1)), 0) << "one corner inside";
  EXPECT_EQ(outside(box(-5000, 200, 5000, 240, 0, 1)), 0)
      << "across the left and right planes, wholly outside neither";

  // An empty draw area reports every box visible.
  SetDrawClipRect(10, 10, 10, 200);
  Matrix4Double identity{};
  MatrixIdentityDouble(&identity);
  Graphics_Transform_SetWorldMatrix(&identity);
  // Even the far-right box that failed above now counts as visible.
  EXPECT_EQ(outside(box(5000, 200, 5100, 240, -10, 10)), 0);
}

TEST_F(DrawStateTest, ASnapshotRestoresTheCallersDrawing) {
  StartSoftware();
  SetDrawTarget(TARGET_BACK_SCREEN);
  SetBlendMode(2, 77);
  SetDrawClipRect(5, 6, 300, 200);
  SetSamplerAddressMode(1, 2, 4);
  DrawSettingsSnapshot snapshot{};
  // The snapshot taken here holds the target, blend, area, samplers and matrices that the later
  // restore must bring back.
  EXPECT_EQ(SaveDrawSettings(&snapshot), 0);
  EXPECT_EQ(snapshot.hardware, 0);
  EXPECT_EQ(snapshot.drawTarget, TARGET_BACK_SCREEN);
  // The view's z translation is kept to show that the restore puts back the saved matrices rather
  // than the camera computed for the new target.
  const double view = GraphicsDrawState.view.m[3][2];
  int red = -1;
  int green = -1;
  int blue = -1;
  // With no background colour the call returns 0 and leaves the outputs untouched.
  EXPECT_EQ(GetBackgroundColor(&red, &green, &blue), 0) << "no background colour set yet";
  EXPECT_EQ(red, -1);
  // Filling the background fields in the snapshot makes the restore set that colour.
  snapshot.backgroundRed = 10;
  snapshot.backgroundGreen = 20;
  snapshot.backgroundBlue = 30;

  const int graph = CreateDrawableGraph(32, 32, 0);
  ASSERT_EQ(SetDrawTarget(graph), 0);
  SetBlendMode(0, 0);
  SetDrawClipRect(1, 1, 2, 2);
  // Setting every sampler to 3 is undone only where the snapshot differs: sampler 4 returns to 1,
  // 2, while sampler 0 was already 3.
  SetSamplerAddressMode(3, 3, -1);
  EXPECT_NE(GraphicsDrawState.view.m[3][2], view);

  EXPECT_EQ(RestoreDrawSettings(&snapshot), 0);
  EXPECT_EQ(GetDrawTarget(), TARGET_BACK_SCREEN);
  EXPECT_EQ(GraphicsDrawState.blendMode, 2);
  EXPECT_EQ(GraphicsDrawState.blendParam, 77);
  EXPECT_EQ(Area(), (Calls{"5", "6", "300", "200"}));
  EXPECT_EQ(GraphicsDrawState.addressU[4], 1);
  EXPECT_EQ(GraphicsDrawState.addressV[4], 2);
  EXPECT_EQ(GraphicsDrawState.addressU[0], 3);
  // The snapshot's matrices replace the camera the target change made.
  EXPECT_DOUBLE_EQ(GraphicsDrawState.view.m[3][2], view);
  EXPECT_EQ(GetBackgroundColor(&red, &green, &blue), 1);
  EXPECT_EQ((std::array<int, 3>{red, green, blue}), (std::array<int, 3>{10, 20, 30}));

  // A snapshot taken before start-up leaves the renderer choice alone.
  snapshot.hardware = 1;
  RestoreDrawSettings(&snapshot);
  // The snapshot's hardware flag of 1 does not turn hardware on here: hardwareOff stays 0 and the
  // renderer stays software.
  EXPECT_EQ(GraphicsSystem.hardwareOff, 0);
  EXPECT_EQ(IsHardwareAccelerated(), 0);
}

TEST_F(DrawStateTest, SelectTextureColorFormatIndexesTheTable) {
  const ColorFormat* table = GetTextureFormatTable();
  // The first flag picks entry 9, a 32-bit format with an 8-bit alpha; the second picks entry 10,
  // whose alpha mask is the single bit 0x8000.
  EXPECT_EQ(SelectTextureColorFormat(1, 0, 1, 0), &table[9]);
  EXPECT_EQ(table[9].alphaWidth, 8);
  EXPECT_EQ(table[9].colorBits, 32);
  EXPECT_EQ(SelectTextureColorFormat(0, 1, 0, 0), &table[10]);
  EXPECT_EQ(table[10].alphaMask, 0x8000u);
  EXPECT_EQ(SelectTextureColorFormat(0, 0, 0, 0), &table[6]);
  // A set last argument moves the choice to entries 36 and 37.
  EXPECT_EQ(SelectTextureColorFormat(0, 0, 1, 1), &table[36]);
  EXPECT_EQ(SelectTextureColorFormat(0, 1, 0, 1), &table[37]);
  EXPECT_EQ(table[12].kind, 1);
  EXPECT_EQ(table[12].colorBits, 4);
  EXPECT_EQ(table[22].kind, 11);
  EXPECT_EQ(table[22].colorBits, 8);
  EXPECT_EQ(table[23].colorBits, 0) << "left empty";
  EXPECT_EQ(table[44].channelCount, 1);
  EXPECT_EQ(table[44].channelBits, 32);
  EXPECT_EQ(table[44].floatFlag, 1);
}

TEST_F(DrawStateTest, QueriesAnswerFromTheScreenAndTheTarget) {
  int width = 0;
  int height = 0;
  // Before start-up the back screen's size comes straight from GraphicsScreen.
  GraphicsScreen.width = 320;
  GraphicsScreen.height = 200;
  EXPECT_EQ(GetGraphDimensions(TARGET_BACK_SCREEN, &width, &height), 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(GetGraphDimensions(12345, &width, &height), -1);
  EXPECT_EQ(GetScreenColorDepth(), 16) << "unset";
  DisplayModeRecord mode{};
  // With these arguments the returned entry holds -1 in its fields.
  GetDisplayModeEntry(&mode, 0, -1);
  EXPECT_EQ(mode.width, -1);
  EXPECT_EQ(mode.refreshRate, -1);
  EXPECT_EQ(GetShaderModelLevel(), 0);
  EXPECT_EQ(GetVSyncWait(), 1);

  // The display table and screen state are cleared so StartSoftware begins fresh, with -1 in every
  // chosen-mode field.
  Graphics_Platform_FreeDisplayTable();
  GraphicsScreen = GraphicsScreenState{};
  GraphicsScreen.chosenMode = {-1, -1, -1, -1};
  StartSoftware(32);
  uint32_t pixel = 0x00123456u;
  // Byte offset 4 is pixel 1 of row 0 on the 32-bit screen.
  std::memcpy(GraphicsSystem.mainScreen.pixels + 4, &pixel, 4);
  EXPECT_EQ(ReadDrawTargetPixel(1, 0), 0x123456);
  // x 640 is one past the right edge of the 640-wide screen.
  EXPECT_EQ(ReadDrawTargetPixel(640, 0), -1);
  EXPECT_EQ(ReadDrawTargetPixel(0, -1), -1);
  GraphicsScreen.colorDepth = 24;
  // At depth 24 the read is refused.
  EXPECT_EQ(ReadDrawTargetPixel(0, 0), -1);
  GraphicsScreen.colorDepth = 32;

  BASEIMAGE image{};
  ASSERT_EQ(MakeBaseImageXRGB8(4, 4, &image), 0);
  // The 2x1 rectangle at the origin lands at (2, 3), so source pixel (1, 0) becomes image pixel
  // (3, 3).
  EXPECT_EQ(ReadDrawTargetRectToBaseImageAt(0, 0, 2, 1, &image, 2, 3), 0);
  EXPECT_EQ(GetBaseImagePixelARGB8(&image, 3, 3) & 0xFFFFFF, 0x123456u);
  // Starting at x 3, two pixels would reach column 4 of the 4-wide image.
  EXPECT_EQ(ReadDrawTargetRectToBaseImageAt(0, 0, 2, 1, &image, 3, 3), -1) << "too narrow";
  // Left and right are both 2, so the rectangle has no width.
  EXPECT_EQ(ReadDrawTargetRectToBaseImage(2, 0, 2, 1, &image), -1) << "empty";
  ReleaseBaseImage(&image);
}

TEST_F(DrawStateTest, HardwareSettersFlushAndPassTheirValues) {
  StartHardware();
  SetDrawColorScale(1, 2, 3);
  SetFogActive(1);
  SetTextureFilterMode(1);
  // Only one flush is recorded, between the colour call and the fog call; each value reaches the
  // backend unchanged.
  EXPECT_EQ(RecordedCalls(), (Calls{"Graphics_D3D9_ApplyDrawColor()",
                                    "Graphics_D3D9_FlushVertexBatch(0)",
                                    "Graphics_D3D9_ApplyFogEnable(1)",
                                    "Graphics_D3D9_ApplyTextureFilterMode(1)"}));

  // 2D mode is entered once; setting the area leaves it.
  ClearRecordedCalls();
  GraphicsDrawState.in2DMode = 0;
  Graphics_Draw_Enter2DMode();
  // The second call finds in2DMode already set and does nothing, so only one flush is recorded.
  Graphics_Draw_Enter2DMode();
  EXPECT_EQ(Count(RecordedCalls(), "Graphics_D3D9_FlushVertexBatch(0)"), 1);
  SetDrawClipRect(0, 0, 10, 10);
  EXPECT_EQ(GraphicsDrawState.in2DMode, 0);

  // The view matrix has no equality test: each set flushes.
  Matrix4Double identity{};
  MatrixIdentityDouble(&identity);
  ClearRecordedCalls();
  Graphics_Transform_SetViewMatrix(&identity);
  // Both identical sets flush, and the view is left marked dirty.
  Graphics_Transform_SetViewMatrix(&identity);
  EXPECT_EQ(Count(RecordedCalls(), "Graphics_D3D9_FlushVertexBatch(0)"), 2);
  EXPECT_EQ(GraphicsDrawState.viewDirty, 1);
}

TEST_F(DrawStateTest, FastSinCosUsesTheTableWithinTenRadians) {
  InitSineTable();
  float sine = -1.0f;
  float cosine = -1.0f;
  FastSinCos(0.0f, &sine, &cosine);
  EXPECT_EQ(sine, 0.0f);
  EXPECT_EQ(cosine, 1.0f);
  // Past the table's range the result equals SinCosFloat's exactly.
  FastSinCos(11.0f, &sine, &cosine);
  float exactSine = 0.0f;
  float exactCosine = 0.0f;
  SinCosFloat(11.0f, &exactSine, &exactCosine);
  EXPECT_EQ(sine, exactSine);
  EXPECT_EQ(cosine, exactCosine);
  // Within the table: the nearest of 65536 steps.
  FastSinCos(1.0f, &sine, &cosine);
  // 1 rad × 65536 / 2π ≈ 10430.4, rounded to 10430; the cosine is read a quarter table, 16384
  // entries, ahead.
  EXPECT_EQ(sine, SineTable[10430]);
  EXPECT_EQ(cosine, SineTable[10430 + 16384]);
  FastSinCos(-1.0f, &sine, &cosine);
  // A negative angle wraps to the end of the table: 65536 - 10430.
  EXPECT_EQ(sine, SineTable[65536 - 10430]);
}

}  // namespace
