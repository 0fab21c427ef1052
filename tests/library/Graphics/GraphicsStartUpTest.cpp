// Graphics start-up and shut-down, the renderer choice and its settings, the
// work buffers, and the dispatchers' forwarding to the backend that runs.
#include <algorithm>
#include <functional>
#include <tuple>

#include "Font/FontManager.h"
#include "Handle.h"
#include "Image/ColorCodeContext.h"
#include "Image/ColorFormat.h"
#include "Memory.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Graphics/GraphicsFixture.h"

namespace {

// Concatenates the expected call lists in order, so a case can put a settings call in front of a
// renderer's calls; Join({{"SetUseDirect3D9Ex(0)"}, hardware("D3D9")}) gives that one call
// followed by the fifteen Direct3D 9 calls.
Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The start-up's calls without those of the draw state's reset, which runs
// between the renderer's start and its finishing step and is checked on its own.
Calls WithoutDrawStateReset(Calls calls) {
  // The end of the span to drop is the first call that comes after the renderer's start. For the
  // software renderer that is the first vblank wait; for a hardware backend it is its finish step.
  // With neither, end is calls.end().
  const auto end = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call == "DDraw7_WaitVBlank()" || call.find("_FinishStartUp()") != std::string::npos;
  });
  // Starting from end, walk back until the call just before begin is a renderer-start marker. The
  // marker itself stays, so only the calls strictly between it and end are dropped. Example:
  // [CreateObject, MeasureVBlankPeriod, a, b, WaitVBlank, ...] loses a and b.
  auto begin = end;
  auto isRendererStart = [](const std::string& call) {
    return call == "DDraw7_MeasureVBlankPeriod()" ||
           call.find("_RenderState_Initialize()") != std::string::npos;
  };
  while (begin != calls.begin() && !isRendererStart(*(begin - 1))) --begin;
  // Reaching the front means no start marker came before end, so the erase range is made empty and
  // the list is returned whole. An empty list also takes this path.
  if (begin == calls.begin()) begin = end;
  calls.erase(begin, end);
  return calls;
}

// Compares whole lines exactly, trailing newline included; a line that only contains the text does
// not count.
bool Logged(const std::string& text) {
  for (const std::string& line : LoggedTexts()) {
    if (line == text) return true;
  }
  return false;
}

// Counts how many of the six graphics handle types 1, 12, 15, 16, 18 and 19 are registered. The
// tests expect 6 after a start-up and 0 after a shut-down or a failed start.
int RegisteredGraphicsTypes() {
  int count = 0;
  for (int type : {1, 12, 15, 16, 18, 19}) count += HandleTypeTable[type].registered != 0 ? 1 : 0;
  return count;
}

// No recording backend is installed here, so the software renderer has to run with the default
// 640x480, 16-bit screen.
TEST_F(GraphicsTest, WithoutABackendTheSoftwareRendererStartsWithFourScreens) {
  ASSERT_EQ(StartGraphics(), 0);
  EXPECT_EQ(GraphicsBackendKind, 0);
  EXPECT_EQ(GraphicsSystem.started, 1);
  EXPECT_EQ(GraphicsSystem.deviceReady, 0);
  EXPECT_EQ(GraphicsScreen.width, 640);
  EXPECT_EQ(GraphicsScreen.height, 480);
  EXPECT_EQ(GraphicsScreen.graphModeWidth, 640);
  EXPECT_EQ(GraphicsScreen.colorDepth, 16);
  for (const MEMIMG* image : {&GraphicsSystem.mainScreen, &GraphicsSystem.auxScreen,
                              &GraphicsSystem.textImage, &GraphicsSystem.textAlphaImage}) {
    // Each of the four screens must be a valid MEMIMG of the screen's size.
    ASSERT_EQ(IsMemImgValid(image), 1);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 480);
    // 16-bit pixels; with alpha they take 32 bits.
    EXPECT_EQ(image->base->format->bytesPerPixel, image == &GraphicsSystem.textAlphaImage ? 4 : 2);
  }
  // Only the text alpha image carries the alpha flag, which matches its 4-byte pixels.
  EXPECT_EQ(GraphicsSystem.textImage.base->alphaFlag, 0);
  EXPECT_EQ(GraphicsSystem.textAlphaImage.base->alphaFlag, 1);
  // The software drawing target starts out as the main screen.
  EXPECT_EQ(GraphicsSystem.softwareTarget, &GraphicsSystem.mainScreen);
  EXPECT_EQ(RegisteredGraphicsTypes(), 6);
  EXPECT_EQ(std::u16string(HandleTypeTable[19].name), u"ShaderConstantBuffer");
  EXPECT_EQ(GetDirectDrawObject(), nullptr);
  // The six clears of the start-up go straight to the software screen.
  EXPECT_EQ(WithoutDrawStateReset(RecordedCalls()), Calls{});
  // The font manager runs with its default font; the mask handles are registered.
  EXPECT_EQ(HandleTypeTable[HandleTypeFont].registered, 1);
  // Count 1 means the default font is the only font handle that exists after start-up.
  EXPECT_EQ(HandleTypeTable[HandleTypeFont].count, 1);
  EXPECT_EQ(IsFontHandleValid(FontManager.defaultFont), 1);
  EXPECT_EQ(HandleTypeTable[HandleTypeMask].registered, 1);

  // A second start-up does nothing.
  ClearRecordedCalls();
  // Start-up returns 0 without a single recorded call while the graphics system is already
  // started.
  EXPECT_EQ(Graphics_StartUp(), 0);
  EXPECT_TRUE(RecordedCalls().empty());

  // Shut-down of the software renderer records no backend calls. The checks after it show that the
  // font manager, mask handles, screens, handle types and display list are all undone.
  EXPECT_EQ(Graphics_ShutDown(), 0);
  EXPECT_TRUE(RecordedCalls().empty());
  EXPECT_EQ(HandleTypeTable[HandleTypeFont].registered, 0);
  EXPECT_EQ(FontManager.started, 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeMask].registered, 0);
  EXPECT_EQ(GraphicsSystem.started, 0);
  EXPECT_EQ(GraphicsSystem.shuttingDown, 0);
  EXPECT_EQ(IsMemImgValid(&GraphicsSystem.mainScreen), 0);
  EXPECT_EQ(RegisteredGraphicsTypes(), 0);
  EXPECT_EQ(GraphicsScreen.displays, nullptr);

  // Not started: nothing to end.
  ClearRecordedCalls();
  // A shut-down without a start-up also answers 0 and touches nothing.
  EXPECT_EQ(Graphics_ShutDown(), 0);
  EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(GraphicsTest, ShutDownReleasesTheDirectDrawObjectAfterTheScreensAndFreesTheBuffers) {
  // Backend 1 with a failing start-up makes Direct3D 9 fail, so the software renderer runs. The
  // backend still supplies a DirectDraw object, which the software path creates.
  InstallRecordingBackend(1);
  RecordingBackendControl().startUpResult = -1;
  ASSERT_EQ(StartGraphics(), 0);
  EXPECT_EQ(GraphicsBackendKind, 0);
  EXPECT_NE(GetDirectDrawObject(), nullptr);
  // Slot 1 gets a 64-byte buffer so the shut-down has a work buffer to free.
  ASSERT_EQ(Graphics_EnsureWorkBuffer(1, 64), 0);
  ClearRecordedCalls();
  Graphics_ShutDown();
  const Calls calls = RecordedCalls();
  ASSERT_FALSE(calls.empty());
  // The DirectDraw release must be the last recorded call, after everything the screens release.
  EXPECT_EQ(calls.back(), "DDraw7_ReleaseObject()");
  EXPECT_EQ(FontManager.started, 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeMask].registered, 0);
  EXPECT_EQ(GetDirectDrawObject(), nullptr);
  // The buffer is gone and its capacity is back to zero, so a later request would allocate anew.
  EXPECT_EQ(GraphicsSystem.workBuffers[1], nullptr);
  EXPECT_EQ(GraphicsSystem.workCapacity[1], 0u);
}

TEST_F(GraphicsTest, ScreenSettingsMadeBeforeStartUpShapeTheScreens) {
  // The mode is accepted before start-up and stored at once as the graph mode width.
  ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
  EXPECT_EQ(GraphicsScreen.graphModeWidth, 800);
  // The background colour is set before start-up, so the start-up clears must paint the new
  // screens with it.
  GraphicsScreen.backgroundSet = 1;
  GraphicsScreen.backgroundRed = 0x12;
  GraphicsScreen.backgroundGreen = 0x34;
  GraphicsScreen.backgroundBlue = 0x56;
  ASSERT_EQ(StartGraphics(), 0);
  const MEMIMG& screen = GraphicsSystem.mainScreen;
  EXPECT_EQ(screen.width, 800);
  EXPECT_EQ(screen.base->format->bytesPerPixel, 4);
  uint32_t pixel = 0;
  // Reads pixel (7, 5) of the 32-bit screen: row 5 starts at 5 * pitch, and column 7 is 4 * 7
  // bytes in. Its low 24 bits must be red 0x12, green 0x34, blue 0x56.
  std::memcpy(&pixel, screen.pixels + 5 * screen.base->pitch + 4 * 7, 4);
  EXPECT_EQ(pixel & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(GraphicsScreen.refreshRate, 60);
}

TEST_F(GraphicsTest, SettingsAreRefusedOnceTheLibraryRuns) {
  // Api choices 4 and -1 are refused even before the library runs; the renderer test uses 0 to 3.
  EXPECT_EQ(SelectGraphicsApi(4), -1);
  EXPECT_EQ(SelectGraphicsApi(-1), -1);
  // Passing 0 to the hardware setter sets hardwareOff to 1.
  EXPECT_EQ(SetUseHardwareRendering(0), 0);
  EXPECT_EQ(GraphicsSystem.hardwareOff, 1);
  // Once the library counts as started, every setter below answers -1. The field checks after the
  // loop show that none of them changed anything.
  LibraryFrame.started = 1;
  for (int result : {SelectGraphicsApi(3), SetUseHardwareRendering(1), SetDirect3D11Allowed(1),
                     SetUseHardwareForApiChoice(1), SetVSyncWait(0),
                     SetScreen320x240Emulation(1)}) {
    EXPECT_EQ(result, -1);
  }
  EXPECT_EQ(GraphicsSystem.hardwareOff, 1);
  EXPECT_EQ(GraphicsSystem.d3d11Forbidden, 0);
  EXPECT_EQ(GraphicsScreen.vsyncWaitOff, 0);
  EXPECT_EQ(GraphicsScreen.emulation320x240, 0);
}

TEST_F(GraphicsTest, TheRendererChoiceFollowsTheApiSelectionAndTheHardwareSwitch) {
  struct Case {
    const char* name;
    int backend;  // the table the recording backend fills
    int startUpResult;
    std::function<void()> settings;
    int kind;
    Calls calls;
  };
  // Software path: the DirectDraw object, one vblank measurement, then one vblank wait for each of
  // the six start-up clears.
  Calls software{"DDraw7_CreateObject()", "DDraw7_MeasureVBlankPeriod()"};
  for (int pass = 0; pass < 6; ++pass) software.push_back("DDraw7_WaitVBlank()");
  // Hardware path after the draw-state reset is dropped: start, render-state initialize, finish,
  // then six clear-and-flip pairs, fifteen calls in all.
  auto hardware = [](const std::string& api) {
    Calls calls{"Graphics_" + api + "_StartUp()", "Graphics_" + api + "_RenderState_Initialize()",
                "Graphics_" + api + "_FinishStartUp()"};
    for (int pass = 0; pass < 6; ++pass) {
      calls.push_back("Graphics_" + api + "_ClearDrawScreen(null)");
      calls.push_back("Graphics_" + api + "_FlipScreen()");
    }
    return calls;
  };
  // Backend 2 fills the Direct3D 11 table and backend 1 the Direct3D 9 table. Choice 1 and choice
  // 2 pass 0 and 1 to the 9Ex switch. Choice 1 also bars Direct3D 11, so with only an 11 table the
  // software renderer runs. The comma in the choice-3 case calls both selections in order. A
  // failing Direct3D 9 start-up leaves its one call before the software calls.
  const Case cases[] = {
      {"Direct3D 11 first", 2, 0, [] {}, 2, hardware("D3D11")},
      {"Direct3D 9 when 11 is not there", 1, 0, [] {}, 1, hardware("D3D9")},
      {"choice 1 goes through the 9Ex switch", 1, 0, [] { SelectGraphicsApi(1); }, 1,
       Join({{"SetUseDirect3D9Ex(0)"}, hardware("D3D9")})},
      {"choice 2", 1, 0, [] { SelectGraphicsApi(2); }, 1,
       Join({{"SetUseDirect3D9Ex(1)"}, hardware("D3D9")})},
      {"choice 1 forbids Direct3D 11", 2, 0, [] { SelectGraphicsApi(1); }, 0, software},
      {"choice 3 allows it again", 2, 0, [] { SelectGraphicsApi(1), SelectGraphicsApi(3); }, 2,
       hardware("D3D11")},
      {"hardware off touches no device", 1, 0, [] { SetUseHardwareRendering(0); }, 0, software},
      {"choice 0 is the software renderer", 2, 0, [] { SelectGraphicsApi(0); }, 0, software},
      {"a failing Direct3D 9 falls back", 1, -1, [] {}, 0,
       Join({{"Graphics_D3D9_StartUp()"}, software})},
  };
  // Each case resets graphics and installs its backend anew, so no setting or table carries over
  // from the case before it.
  for (const Case& c : cases) {
    graphics_test::ResetGraphics();
    InstallRecordingBackend(c.backend);
    RecordingBackendControl().startUpResult = c.startUpResult;
    ClearRecordedCalls();
    // Settings run before the start and after the calls are cleared, so any switch call they make
    // shows up first in the expected list.
    c.settings();
    ASSERT_EQ(StartGraphics(), 0) << c.name;
    EXPECT_EQ(GraphicsBackendKind, c.kind) << c.name;
    EXPECT_EQ(WithoutDrawStateReset(RecordedCalls()), c.calls) << c.name;
    // A main-screen MEMIMG exists only for the software renderer, and deviceReady is set only for
    // a hardware one.
    EXPECT_EQ(IsMemImgValid(&GraphicsSystem.mainScreen), c.kind == 0 ? 1 : 0) << c.name;
    EXPECT_EQ(GraphicsSystem.deviceReady, c.kind != 0 ? 1 : 0) << c.name;
    // StartGraphics leaves the library started, and a started library would refuse the next case's
    // settings.
    LibraryFrame.started = 0;
  }
}

TEST_F(GraphicsTest, AFailingFinishOrSoftwareScreenFailsTheStartUp) {
  InstallRecordingBackend(1);
  // Only the Direct3D 9 finish step fails, so its start and render-state steps have already run.
  RecordingBackendControl().results["Graphics_D3D9_FinishStartUp"] = -1;
  // A failed finish fails the whole start-up: nothing stays registered, and the backend's
  // shut-down is called.
  EXPECT_EQ(StartGraphics(), -1);
  EXPECT_EQ(GraphicsSystem.started, 0);
  EXPECT_EQ(RegisteredGraphicsTypes(), 0);
  const Calls calls = RecordedCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Graphics_D3D9_ShutDown()"), calls.end());

  // Software screens that cannot be made: nothing would ever be seen.
  graphics_test::ResetGraphics();
  ClearLoggedTexts();
  // The mode itself is accepted. A 40000x40000 screen at 4 bytes per pixel needs 6.4e9 bytes, so
  // making the software screens fails, and with it the start-up.
  ASSERT_EQ(SetScreenMode(40000, 40000, 32, 0), 0);
  EXPECT_EQ(StartGraphics(), -1);
  EXPECT_EQ(GraphicsSystem.started, 0);
  // The match is against the exact log line, newline included.
  EXPECT_TRUE(Logged("仮画面用の MEMIMG の作成に失敗しました\n"));
}

TEST_F(GraphicsTest, WorkBuffersGrowAndNeverShrink) {
  // Index 3 is refused with -1; indexes 0 and 1 are used in these tests.
  EXPECT_EQ(Graphics_EnsureWorkBuffer(3, 16), -1);
  ASSERT_EQ(Graphics_EnsureWorkBuffer(0, 100), 0);
  void* buffer = GraphicsSystem.workBuffers[0];
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(GraphicsSystem.workCapacity[0], 100u);
  // A smaller request keeps both the same buffer and the larger capacity.
  EXPECT_EQ(Graphics_EnsureWorkBuffer(0, 50), 0);
  EXPECT_EQ(GraphicsSystem.workBuffers[0], buffer);
  EXPECT_EQ(GraphicsSystem.workCapacity[0], 100u);
  // Growing sets the capacity to exactly the request, not rounded up.
  EXPECT_EQ(Graphics_EnsureWorkBuffer(0, 4000), 0);
  EXPECT_EQ(GraphicsSystem.workCapacity[0], 4000u);
  // Nothing else frees them before a shut-down.
  TrackedFree(GraphicsSystem.workBuffers[0]);
  // The slot is cleared after the free so that no later reset sees a freed pointer.
  GraphicsSystem.workBuffers[0] = nullptr;
}

TEST_F(GraphicsTest, ColorCodesFollowTheRendererAndTheScreenFormat) {
  // Before any screen exists, codes are 32-bit with alpha 0xFF: 255, 128 and 1 give 0xFFFF8001.
  EXPECT_EQ(MakeColorCode(255, 128, 1), 0xFFFF8001u);  // no screen yet: 32 bits
  ASSERT_EQ(StartGraphics(), 0);  // 16 bits by default
  EXPECT_EQ(GetColorCodeContext().screenFormat, GraphicsSystem.mainScreen.base->format);
  // On the 16-bit 5-6-5 screen, 255 >> 3 = 31, 128 >> 2 = 32 and 1 >> 3 = 0, which gives 0xFC00.
  EXPECT_EQ(MakeColorCode(255, 128, 1) & 0xFFFF, (31u << 11) | (32u << 5) | 0u);
  int r = 0;
  int g = 0;
  int b = 0;
  // The red field 31 of 0xF800 expands back to 255, and green stays 0.
  SplitColorCode(0xF800, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  // With a hardware kind the context reports hardware, and codes are 32-bit again whatever the
  // software screen's format is.
  GraphicsBackendKind = 1;
  EXPECT_EQ(GetColorCodeContext().hardware, 1);
  EXPECT_EQ(MakeColorCode(0x12, 0x34, 0x56), 0xFF123456u);
  // Restored so the tear-down sees the software renderer.
  GraphicsBackendKind = 0;
}

// A pointer value that no real record has, converted to whatever record the
// operation takes.
struct FakePointer {
  // Only the address value matters. It is passed through and printed in the recorded call text.
  uintptr_t value;
  template <typename Record>
  operator Record*() const {
    return reinterpret_cast<Record*>(value);
  }
};
// P(n) is 0x1000 * n, so P(11) is 0xB000. Each argument gets its own value, and a swapped argument
// shows up in the text.
FakePointer P(int n) { return {static_cast<uintptr_t>(0x1000) * static_cast<uintptr_t>(n)}; }

// call runs the dispatcher. d3d9 and d3d11 are the exact texts each backend should record.
struct ForwardCase {
  std::function<int()> call;
  std::string d3d9;  // empty: nothing for this backend
  std::string d3d11;
};

template <typename... Params, typename... Given>
ForwardCase Case(const char* d3d9, const char* d3d11, int (*function)(Params...), Given... given) {
  // One given value per parameter, checked at compile time.
  static_assert(sizeof...(Params) == sizeof...(Given));
  const auto args = std::make_tuple(static_cast<Params>(given)...);
  // A null backend name gives an empty string, which marks a backend without that member.
  auto text = [&](const char* name) {
    if (name == nullptr) return std::string();
    // The expected text is formatted from the same tuple the dispatcher will get.
    return std::apply([&](auto... values) { return RecordedCallText(name, values...); }, args);
  };
  // The returned call captures the function and the argument tuple by value, so it outlives this
  // frame.
  return {[=] { return std::apply(function, args); }, text(d3d9), text(d3d11)};
}

TEST_F(GraphicsTest, EveryOperationForwardsItsArgumentsToTheBackendThatRuns) {
  // Several dispatchers reach differently named members; both buffer fills reach Direct3D 11's
  // Buffer_UpdateRange, for example. The hand-written entries at the end cover calls whose
  // recorded arguments differ from the dispatcher's: Direct3D 11's batch flush gets a -1 first,
  // Direct3D 9's add colour takes no arguments, and Direct3D 11's texture transform drops the
  // third value.
  const ForwardCase cases[] = {
      Case("Graphics_D3D9_CheckTextureFormatSupport", "Graphics_D3D11_CheckImageConversion", &Graphics_Hardware_CheckCompressedFormat, P(11), 12, P(13), 14, P(15)),
      Case("Graphics_D3D9_TransferImageToTexture", "Graphics_D3D11_TransferImageToTexture", &Graphics_Hardware_TransferImageToTexture, P(16), 17, 18, P(19), P(20), P(21), 22, 23),
      Case("Graphics_D3D9_CreateImageTextures", "Graphics_D3D11_CreateImageTextures", &Graphics_Hardware_MakeImageTextures, P(24), 25),
      Case("Graphics_D3D9_ReleaseImageTextures", "Graphics_D3D11_ReleaseImageTextures", &Graphics_Hardware_FreeImageTextures, P(26)),
      Case("Graphics_D3D9_FillImage", "Graphics_D3D11_FillImage", &Graphics_Hardware_FillImage, P(27), 28, 29, 30, 31, 32),
      Case("Graphics_D3D9_CaptureScreenToImage", "Graphics_D3D11_CaptureScreenToImage", &Graphics_Hardware_CaptureScreenToImage, P(33), P(34), 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45),
      Case("Graphics_D3D9_ReadScreenPixel", "Graphics_D3D11_ReadScreenPixel", &Graphics_Hardware_ReadScreenPixel, 46, 47),
      Case("Graphics_D3D9_LockDrawScreen", "Graphics_D3D11_LockDrawScreen", &Graphics_Hardware_LockDrawScreen, P(48), P(49), 50, P(51), 52, 53, 54, 55),
      Case("Graphics_D3D9_UnlockDrawScreen", "Graphics_D3D11_ReleaseReadbackTexture", &Graphics_Hardware_UnlockDrawScreen),
      Case("Graphics_D3D9_CopyMovieFrameToImage", nullptr, &Graphics_Hardware_CopyMovieFrameToImage, P(56), P(57)),
      Case("Graphics_D3D9_ReleaseSysMemPools", nullptr, &Graphics_Hardware_ReleaseSysMemPools),
      Case("Graphics_D3D9_CheckDrawableImage", nullptr, &Graphics_Hardware_CheckDrawableImage, 58, P(59)),
      Case("Graphics_D3D9_DrawImage", "Graphics_D3D11_DrawImage", &Graphics_Hardware_DrawImage, 60, 61, 62, 63.5f, 64.5f, P(65), P(66), 67, 68),
      Case("Graphics_D3D9_DrawImageStretched", "Graphics_D3D11_DrawImageStretched", &Graphics_Hardware_DrawImageStretched, 69, 70, 71, 72, 73, 74.5f, 75.5f, 76.5f, 77.5f, P(78), P(79), 80, 81),
      Case("Graphics_D3D9_DrawImageRotated", "Graphics_D3D11_DrawImageRotated", &Graphics_Hardware_DrawImageRotated, 82.25, 83.25, 84.25, 85.25, 86.25, 87.25, 88.25, P(89), P(90), 91, 92, 93, 94),
      Case("Graphics_D3D9_DrawImageRotatedFast", "Graphics_D3D11_DrawImageRotatedFast", &Graphics_Hardware_DrawImageRotatedFast, 95.5f, 96.5f, 97.5f, 98.5f, 99.5f, 100.5f, 101.5f, P(102), P(103), 104, 105, 106, 107),
      Case("Graphics_D3D9_DrawImageQuadF", "Graphics_D3D11_DrawImageQuadF", &Graphics_Hardware_DrawImageQuadF, 108.5f, 109.5f, 110.5f, 111.5f, 112.5f, 113.5f, 114.5f, 115.5f, P(116), P(117), 118, 119),
      Case("Graphics_D3D9_DrawImageQuadsF", "Graphics_D3D11_DrawImageQuadsF", &Graphics_Hardware_DrawImageQuadsF, P(120), P(121), P(122)),
      Case("Graphics_D3D9_DrawUserVertexList2D", "Graphics_D3D11_DrawUserVertexList2D", &Graphics_Hardware_DrawUserVertexList2D, P(123), 124, 125, P(126), 127, 128),
      Case("G_D3D_DrawCircle", "Graphics_D3D11_DrawCircle", &Graphics_Hardware_DrawCircle, 129, 130, 131, 0x84000000u, 133, 134, 135),
      Case("Graphics_D3D9_DrawCircleThick", "Graphics_D3D11_DrawCircleThick", &Graphics_Hardware_DrawCircleThick, 136, 137, 138, 0x8B000000u, 140),
      Case("G_D3D_DrawOval", "Graphics_D3D11_DrawOval", &Graphics_Hardware_DrawOval, 141, 142, 143, 144, 0x91000000u, 146, 147, 148),
      Case("Graphics_D3D9_DrawOvalThick", "Graphics_D3D11_DrawOvalThick", &Graphics_Hardware_DrawOvalThick, 149, 150, 151, 152, 0x99000000u, 154),
      Case("Graphics_D3D9_DrawFilledBox", "Graphics_D3D11_DrawFilledBox", &Graphics_Hardware_DrawFilledBox, 155, 156, 157, 158, 0x9F000000u),
      Case("Graphics_D3D9_DrawBoxOutline", "Graphics_D3D11_DrawBoxOutline", &Graphics_Hardware_DrawBoxOutline, 160, 161, 162, 163, 0xA4000000u),
      Case("Graphics_D3D9_DrawLineSegment", "Graphics_D3D11_DrawLineSegment", &Graphics_Hardware_DrawLineSegment, 165, 166, 167, 168, 0xA9000000u),
      Case("Graphics_D3D9_DrawTriangleShape", "Graphics_D3D11_DrawTriangleShape", &Graphics_Hardware_DrawTriangleShape, 170, 171, 172, 173, 174, 175, 0xB0000000u, 177),
      Case("Graphics_D3D9_DrawQuadShapeF", "Graphics_D3D11_DrawQuadShapeF", &Graphics_Hardware_DrawQuadShapeF, P(178), P(179), 0xB4000000u, 181),
      Case("Graphics_D3D9_ClearDrawScreen", "Graphics_D3D11_ClearDrawScreen", &Graphics_Hardware_ClearDrawScreen, P(182)),
      Case("Graphics_D3D9_ApplyDrawColor", "Graphics_D3D11_ApplyDrawColor", &Graphics_Hardware_ApplyDrawColor),
      Case("Graphics_D3D9_ApplyDrawArea", "Graphics_D3D11_ApplyDrawArea", &Graphics_Hardware_ApplyDrawArea),
      Case("Graphics_D3D9_ApplyTextureFilterMode", "Graphics_D3D11_ApplyTextureFilterMode", &Graphics_Hardware_ApplyTextureFilterMode, 183),
      Case("Graphics_D3D9_ApplyMaxAnisotropy", nullptr, &Graphics_Hardware_ApplyMaxAnisotropy, 184),
      Case("Graphics_D3D9_ApplyTextureAddressUV", "Graphics_D3D11_ApplyTextureAddressUV", &Graphics_Hardware_ApplyTextureAddressUV, 185, 186, 187),
      Case("Graphics_D3D9_ApplyFogEnable", "Graphics_D3D11_ApplyFogEnable", &Graphics_Hardware_ApplyFogEnable, 188),
      Case("Graphics_D3D9_ApplyFogMode", "Graphics_D3D11_ApplyFogMode", &Graphics_Hardware_ApplyFogMode, 189),
      Case("Graphics_D3D9_ApplyFogColor", "Graphics_D3D11_ApplyFogColor", &Graphics_Hardware_ApplyFogColor, 0xBE000000u),
      Case("Graphics_D3D9_ApplyFogRange", "Graphics_D3D11_ApplyFogRange", &Graphics_Hardware_ApplyFogRange, 191.5f, 192.5f),
      Case("Graphics_D3D9_SetBlendImage", "Graphics_D3D11_SetBlendImage", &Graphics_Hardware_SetBlendImage, P(193), 194, P(195)),
      Case("Graphics_D3D9_SetDrawTarget", "Graphics_D3D11_SetDrawTarget", &Graphics_Hardware_SetDrawTarget, 196, 197, 198, P(199), P(200), P(201), P(202)),
      Case("Graphics_D3D9_ResolveRenderTarget", "Graphics_D3D11_SetRenderTargetSlot", &Graphics_Hardware_SetRenderTargetSlot, 203, 204, 205, 206),
      Case("Graphics_D3D9_IsDrawTargetTextured", "Graphics_D3D11_UpdateDrawTargetAlphaFlag", &Graphics_Hardware_RefreshTargetAlphaFlag),
      Case("Graphics_D3D9_EnsureSubBackBuffer", "Graphics_D3D11_EnsureSubBackBuffer", &Graphics_Hardware_EnsureSubBackBuffer),
      Case("Graphics_D3D9_SetupDepthBuffer", "Graphics_D3D11_SetupDepthBuffer", &Graphics_Hardware_SetupDepthBuffer),
      Case("Graphics_D3D9_ApplyProjectionMatrix", "Graphics_D3D11_ApplyProjectionMatrix", &Graphics_Hardware_ApplyProjectionMatrix),
      Case("Graphics_D3D9_PassViewMatrix", "Graphics_D3D11_PassViewMatrix", &Graphics_Hardware_PassViewMatrix, P(207)),
      Case("Graphics_D3D9_RenderState_ApplyWorldMatrix", "Graphics_D3D11_PassWorldMatrix", &Graphics_Hardware_PassWorldMatrix, P(208)),
      Case("Graphics_D3D9_RenderState_ApplyViewMatrix", "Graphics_D3D11_RenderState_ApplyViewMatrix", &Graphics_Hardware_ApplyViewMatrixState, P(209)),
      Case("Graphics_D3D9_RenderState_ApplyWorldMatrix", "Graphics_D3D11_RenderState_ApplyWorldMatrix", &Graphics_Hardware_ApplyWorldMatrixState, P(210)),
      Case("Graphics_D3D9_RenderState_SetLighting", "Graphics_D3D11_RenderState_SetLighting", &Graphics_Hardware_SetLighting, 211),
      Case("Graphics_D3D9_SetLightEnable", "Graphics_D3D11_SetLightEnable", &Graphics_Hardware_SetLightEnable, 212, 213),
      Case("Graphics_D3D9_SetLightState", "Graphics_D3D11_SetLightState", &Graphics_Hardware_SetLightState, 214, P(215)),
      Case("Graphics_D3D9_CreateShader", "Graphics_D3D11_CreateShader", &Graphics_Hardware_CreateShader, 216, 217, P(218), 219, 220, 221),
      Case("Graphics_D3D9_ReleaseShader", "Graphics_D3D11_ReleaseShader", &Graphics_Hardware_ReleaseShader, P(222)),
      Case("Graphics_D3D9_RefreshShaderSelection", nullptr, &Graphics_Hardware_RefreshShaderSelection),
      Case("Graphics_D3D9_MarkShaderStateChanged", "Graphics_D3D11_MarkShaderStateChanged", &Graphics_Hardware_FlagShaderStateChanged),
      Case("Graphics_D3D9_VertexBuffer_Fill", "Graphics_D3D11_Buffer_UpdateRange", &Graphics_Hardware_VertexBuffer_Fill, P(223), 224, P(225), 226),
      Case("Graphics_D3D9_IndexBuffer_Fill", "Graphics_D3D11_Buffer_UpdateRange", &Graphics_Hardware_IndexBuffer_Fill, P(227), 228, P(229), 230),
      Case("Graphics_D3D9_IndexBuffer_Release", "Graphics_D3D11_IndexBuffer_Release", &Graphics_Hardware_IndexBuffer_Release, P(231)),
      Case("Graphics_D3D9_ReleaseShadowMap", "Graphics_D3D11_ReleaseShadowMap", &Graphics_Hardware_ReleaseShadowMap, P(232)),      {[] { return Graphics_Hardware_FlushVertexBatch(1); }, "Graphics_D3D9_FlushVertexBatch(1)",
       "Graphics_D3D11_FlushVertexBatch(-1,1)"},
      {[] { return Graphics_Hardware_ApplyAddColor(1, 2, 3); }, "Graphics_D3D9_ApplyAddColor()",
       "Graphics_D3D11_ApplyAddColor(1,2,3)"},
      {[] { return Graphics_Hardware_ApplyTextureTransform(1, P(9), 4); },
       RecordedCallText("Graphics_D3D9_ApplyTextureTransform", 1, static_cast<const Matrix4*>(P(9)), 4),
       RecordedCallText("Graphics_D3D11_ApplyTextureTransform", 1, static_cast<const Matrix4*>(P(9)))},
      {[] { return Graphics_Hardware_ResetDeviceState(); }, "Graphics_D3D9_RenderState_Initialize()",
       "Graphics_D3D11_RenderState_Initialize()"},
      {[] { return Graphics_Hardware_AfterSetDrawTarget(-4); },
       "Graphics_D3D9_AfterSetDrawTarget(-4)", "Graphics_D3D11_AfterSetDrawTarget(-4)"},
      {[] { return Graphics_Hardware_ReleaseUserConstantBuffer(P(8)); }, "",
       RecordedCallText("Graphics_D3D11_ReleaseUserConstantBuffer",
                        static_cast<ShaderConstantBufferRecord*>(P(8)))},
      {[] { return Graphics_Hardware_ReapplyDrawState(); }, "Graphics_D3D9_ReapplyDrawState()",
       "Graphics_D3D11_ReapplyDrawState()"},
  };
  // Each kind runs with its own table and a device present. The kind is set directly, with no
  // start-up.
  for (int kind : {1, 2}) {
    InstallRecordingBackend(kind);
    RecordingBackendControl().hasDevice = 1;
    // The dispatchers pick the backend from this global alone.
    GraphicsBackendKind = kind;
    for (const ForwardCase& c : cases) {
      const std::string& expected = kind == 1 ? c.d3d9 : c.d3d11;
      if (!expected.empty()) {
        // The result key is the name without its argument list, e.g. "Graphics_D3D9_FillImage".
        // The backend answers 5, so the result check shows the value is passed back.
        RecordingBackendControl().results[expected.substr(0, expected.find('('))] = 5;
      }
      ClearRecordedCalls();
      const int result = c.call();
      // An empty text means the dispatcher must record nothing for this backend.
      if (expected.empty()) {
        EXPECT_TRUE(RecordedCalls().empty()) << kind << " " << c.d3d9 << c.d3d11;
      } else {
        // Exactly one call, with exactly these arguments.
        EXPECT_EQ(RecordedCalls(), Calls{expected}) << kind;
        // The void member of Direct3D 9's device-state reset has no result.
        if (expected != "Graphics_D3D9_RenderState_Initialize()") {
          EXPECT_EQ(result, 5) << expected;
        }
      }
    }
  }
  GraphicsBackendKind = 1;
  // With Direct3D 9 a null record is refused with -1.
  EXPECT_EQ(Graphics_Hardware_ReleaseUserConstantBuffer(nullptr), -1);

  // The software renderer: every operation does nothing and answers 0.
  GraphicsBackendKind = 0;
  ClearRecordedCalls();
  // Every case is replayed with no backend. The draw-state reapply is picked out by its Direct3D 9
  // text because it alone answers -1.
  for (const ForwardCase& c : cases) {
    EXPECT_EQ(c.call(), c.d3d9 == "Graphics_D3D9_ReapplyDrawState()" ? -1 : 0) << c.d3d9;
  }
  // The software renderer never reports a ready device.
  EXPECT_EQ(Graphics_Hardware_IsDeviceReady(), 0);
  EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(GraphicsTest, DeviceOperationsWithLogicOfTheirOwn) {
  InstallRecordingBackend(1);
  GraphicsBackendKind = 1;
  // hasDevice starts at 0: the device is not ready, and the draw-state reapply refuses with -1.
  EXPECT_EQ(Graphics_Hardware_IsDeviceReady(), 0);
  EXPECT_EQ(Graphics_Hardware_ReapplyDrawState(), -1);
  // Any non-zero hasDevice counts as a ready device; 7 is reported as 1.
  RecordingBackendControl().hasDevice = 7;
  EXPECT_EQ(Graphics_Hardware_IsDeviceReady(), 1);
  ClearRecordedCalls();
  // For Direct3D 9 this fans out to two releases, surfaces first and then textures.
  Graphics_Hardware_ReleaseIdleTempObjects();
  Graphics_Hardware_ApplyShadowMapParams();
  Graphics_Hardware_ApplyShadowMapTextures();
  // The setter answers 0, and the getter reports the flag just set. The last three calls in the
  // list come from the GDI switch, and the list fixes their order.
  EXPECT_EQ(SetGdiDrawingAllowed(1), 0);
  EXPECT_EQ(GetGdiDrawingAllowed(), 1);
  SetGdiDrawingAllowed(0);
  EXPECT_EQ(RecordedCalls(),
            (Calls{"Graphics_D3D9_ReleaseIdleSysMemSurfaces()",
                   "Graphics_D3D9_ReleaseIdleSysMemTextures()",
                   "Graphics_D3D9_ApplyShadowMapParams()", "Graphics_D3D9_ApplyShadowMapTextures()",
                   "Graphics_D3D9_SetDialogBoxMode(0)", "Graphics_D3D9_SetDialogBoxMode(1)",
                   "Graphics_D3D9_SetDialogBoxMode(0)"}));

  // Direct3D 11 has no idle pools, and never a DirectDraw object.
  InstallRecordingBackend(2);
  GraphicsBackendKind = 2;
  // GraphicsCaps only serves as a recognisable non-null object address.
  RecordingBackendControl().directDraw = &GraphicsCaps;
  ClearRecordedCalls();
  // Releasing idle objects records nothing for Direct3D 11, and the shadow-map texture step
  // reaches its matrix member.
  Graphics_Hardware_ReleaseIdleTempObjects();
  Graphics_Hardware_ApplyShadowMapTextures();
  EXPECT_EQ(RecordedCalls(), Calls{"Graphics_D3D11_ApplyShadowMapMatrices()"});
  // With Direct3D 11 running, no DirectDraw object is handed out even though the backend holds
  // one.
  EXPECT_EQ(GetDirectDrawObject(), nullptr);
  GraphicsBackendKind = 0;
  // With the software renderer, the backend's object is returned as it is.
  EXPECT_EQ(GetDirectDrawObject(), &GraphicsCaps);
}

}  // namespace
