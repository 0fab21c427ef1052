// Screen modes on fake displays: the choice of full-screen mode and display
// mode, the destination rectangle and the coordinate maps, the display
// table, the software display change, mode switches with their fallbacks and
// the screen settings.
#include "Windows/ApiTable.h"
#include "platform/user/Cursor.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Graphics/GraphicsFixture.h"

namespace {

using graphics_test::FakeDisplay;
using graphics_test::UseFakeDisplays;
using Modes = std::vector<platform::DisplayModeInfo>;

// Compares whole entries captured by the log double since the last ClearLoggedTexts, so the
// expected text must carry exactly the trailing newline or spaces the library wrote; a prefix
// never matches.
bool ModeLogged(const std::string& text) {
  for (const std::string& line : LoggedTexts()) {
    if (line == text) return true;
  }
  return false;
}

// One selection scenario: the requested full-screen mode, the screen's depth and refresh rate, the
// fake desktop with its listed modes, and the expected effective mode and display mode record,
// where {-1, -1, -1, -1} means no display mode was chosen.
struct ChoiceCase {
  const char* name;
  int requested;
  int depth;
  int refresh;
  int desktopWidth;
  int desktopHeight;
  Modes modes;
  int effective;
  DisplayModeRecord chosen;
};

TEST_F(GraphicsTest, TheFullScreenModeChoosesADisplayModeForTheScreen) {
  // Traced rows: 640 x 480 on a 1280 x 960 desktop that lists 640 x 480 at 16 bits keeps mode 2
  // with that mode; listing only 1280 x 960 turns it into mode 3 with the doubled size; a 1024 x
  // 768 desktop with no 640 x 480 mode falls back to mode 1 with the desktop's own 32 bits and 60
  // Hz; a 600 x 400 desktop, smaller than the screen, goes to mode 3 with 800 x 600.
  const ChoiceCase cases[] = {
      {"mode 0 takes the desktop", 0, 16, 0, 1920, 1080, {}, 0, {1920, 1080, 32, 60}},
      {"mode 1 on a large desktop", 1, 16, 0, 1920, 1080, {}, 1, {1920, 1080, 32, 60}},
      {"mode 2 exact multiple", 2, 16, 0, 1280, 960,
       {{1280, 960, 16, 60}, {640, 480, 16, 60}}, 2, {640, 480, 16, 60}},
      {"mode 2 double size only", 2, 16, 0, 1280, 960, {{1280, 960, 16, 60}}, 3,
       {1280, 960, 16, 60}},
      {"mode 2 prefers the depth", 2, 16, 0, 1920, 1440,
       {{640, 480, 32, 60}, {1280, 960, 16, 60}}, 3, {1280, 960, 16, 60}},
      {"mode 2 takes any depth at last", 2, 16, 0, 1920, 1440,
       {{1280, 960, 32, 60}, {640, 480, 8, 60}}, 3, {1280, 960, 32, 60}},
      {"mode 2 prefers the refresh rate", 2, 16, 75, 1920, 1440,
       {{1280, 960, 16, 60}, {1920, 1440, 16, 75}, {1280, 960, 16, 75}}, 3, {1280, 960, 16, 75}},
      {"mode 2 without a multiple falls back to 1", 2, 16, 0, 1024, 768,
       {{800, 600, 16, 60}, {1024, 768, 16, 60}}, 1, {1024, 768, 32, 60}},
      {"and to 3 on a small desktop", 2, 16, 0, 600, 400,
       {{800, 600, 16, 60}, {600, 400, 16, 60}}, 3, {800, 600, 16, 60}},
      {"mode 3 takes the largest of the depth", 3, 32, 0, 1024, 768,
       {{1024, 768, 16, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}}, 3, {1024, 768, 32, 60}},
      {"unless another depth is strictly larger", 3, 16, 0, 1024, 768,
       {{1024, 768, 16, 60}, {1280, 1024, 32, 60}}, 3, {1280, 1024, 32, 60}},
      {"mode 3 of a display without modes", 3, 16, 0, 1024, 768, {{1024, 768, 8, 60}}, 3,
       {-1, -1, -1, -1}},
  };
  for (const ChoiceCase& c : cases) {
    UseFakeDisplays({FakeDisplay(0, 0, c.desktopWidth, c.desktopHeight, 96, 32, 60, c.modes)});
    // The screen is fixed at 640 x 480 in every case, so each row's desktop and mode sizes decide
    // which multiples exist.
    GraphicsScreen.width = 640;
    GraphicsScreen.height = 480;
    GraphicsScreen.colorDepth = c.depth;
    GraphicsScreen.refreshRate = c.refresh;
    GraphicsScreen.requestedFullScreenMode = c.requested;
    // The call returns 0 even in the last row, where no display mode fits; the failure shows only
    // in the chosen record.
    EXPECT_EQ(Graphics_Screen_SelectFullScreenMode(), 0) << c.name;
    EXPECT_EQ(GraphicsScreen.fullScreenMode, c.effective) << c.name;
    const DisplayModeRecord chosen = Graphics_Screen_GetChosenDisplayMode();
    EXPECT_EQ(chosen.width, c.chosen.width) << c.name;
    EXPECT_EQ(chosen.height, c.chosen.height) << c.name;
    EXPECT_EQ(chosen.colorBits, c.chosen.colorBits) << c.name;
    EXPECT_EQ(chosen.refreshRate, c.chosen.refreshRate) << c.name;
  }
}

// Only the second display lists 640 x 480, so mode 2 holding after SelectDisplay(1) shows the
// modes are taken from the chosen display, not the primary one.
TEST_F(GraphicsTest, TheChosenDisplaysModesCount) {
  UseFakeDisplays({FakeDisplay(0, 0, 1920, 1080),
                   FakeDisplay(1920, 0, 1280, 960, 96, 32, 60, {{640, 480, 16, 60}})});
  GraphicsScreen.width = 640;
  GraphicsScreen.height = 480;
  GraphicsScreen.colorDepth = 16;
  GraphicsScreen.requestedFullScreenMode = 2;
  ASSERT_EQ(SelectDisplay(1), 0);
  Graphics_Screen_SelectFullScreenMode();
  EXPECT_EQ(GraphicsScreen.fullScreenMode, 2);
  EXPECT_EQ(GraphicsScreen.chosenMode.width, 640);
}

// Worked numbers: 4:3 on 1920 x 1080 fills the height, giving a width of 1080 * 4 / 3 = 1440 and
// borders of (1920 - 1440) / 2 = 240; 16:9 on 1024 x 768 fills the width, giving a height of 1024
// * 9 / 16 = 576 and borders of (768 - 576) / 2 = 96.
TEST_F(GraphicsTest, TheScaledScreenKeepsItsAspectRatioCentredOnTheDisplay) {
  struct Case {
    const char* name;
    int mode;
    int screenWidth;
    int screenHeight;
    int displayWidth;
    int displayHeight;
    platform::RECT rect;
  } cases[] = {
      {"4:3 on 16:9", 0, 640, 480, 1920, 1080, {240, 0, 1680, 1080}},
      {"16:9 on 4:3", 1, 1280, 720, 1024, 768, {0, 96, 1024, 672}},
      {"same aspect", 0, 640, 480, 1280, 960, {0, 0, 1280, 960}},
  };
  for (const Case& c : cases) {
    UseFakeDisplays({FakeDisplay(0, 0, c.displayWidth, c.displayHeight)});
    GraphicsScreen.width = c.screenWidth;
    GraphicsScreen.height = c.screenHeight;
    GraphicsScreen.fullScreenMode = c.mode;
    Graphics_Screen_ComputeFullScreenDestRect();
    const platform::RECT& rect = GraphicsScreen.destRect;
    EXPECT_EQ(rect.left, c.rect.left) << c.name;
    EXPECT_EQ(rect.top, c.rect.top) << c.name;
    EXPECT_EQ(rect.right, c.rect.right) << c.name;
    EXPECT_EQ(rect.bottom, c.rect.bottom) << c.name;
    // Equal borders on both sides.
    EXPECT_EQ(rect.left, c.displayWidth - rect.right) << c.name;
    EXPECT_EQ(rect.top, c.displayHeight - rect.bottom) << c.name;
  }
  // Mode 3 fits the chosen display mode; mode 2 leaves the rectangle.
  GraphicsScreen.width = 640;
  GraphicsScreen.height = 480;
  GraphicsScreen.fullScreenMode = 3;
  GraphicsScreen.chosenMode = {800, 480, 32, 60};
  Graphics_Screen_ComputeFullScreenDestRect();
  // 640 x 480 inside an 800 x 480 mode fills the height, leaving (800 - 640) / 2 = 80 on each
  // side.
  EXPECT_EQ(GraphicsScreen.destRect.left, 80);
  EXPECT_EQ(GraphicsScreen.destRect.right, 720);
  GraphicsScreen.fullScreenMode = 2;
  GraphicsScreen.chosenMode = {1000, 1000, 32, 60};
  Graphics_Screen_ComputeFullScreenDestRect();
  // The right edge is still 720 from the mode 3 computation, which shows mode 2 left the rectangle
  // untouched despite the new 1000 x 1000 mode.
  EXPECT_EQ(GraphicsScreen.destRect.right, 720);
}

TEST_F(GraphicsTest, PositionsMapBetweenTheDisplayAndTheScreenImage) {
  UseFakeDisplays({FakeDisplay(0, 0, 1920, 1080)});
  GraphicsScreen.width = 640;
  GraphicsScreen.height = 480;
  GraphicsScreen.fullScreenMode = 0;
  GraphicsScreen.monitorRect = {0, 0, 0, 0};
  int x = 0;
  int y = 0;
  // The destination rectangle is 240..1680 wide, a scale of 1440 / 640 = 2.25, so window x 960
  // maps to (960 - 240) / 2.25 = 320 and y 540 maps to 540 / 2.25 = 240.
  ASSERT_EQ(Graphics_Screen_WindowPosToScreenPos(240 + 720, 540, &x, &y), 0);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  ASSERT_EQ(Graphics_Screen_ScreenPosToWindowPos(320, 240, &x, &y), 0);
  EXPECT_EQ(x, 960);
  EXPECT_EQ(y, 540);
  // A null x pointer is accepted, and y = 3 / 2.25 = 1.33 comes back as 1.
  EXPECT_EQ(Graphics_Screen_WindowPosToScreenPos(241, 3, nullptr, &y), 0);
  EXPECT_EQ(y, 1);  // truncated

  // Mode 2 is shown unscaled from the monitor's corner.
  GraphicsScreen.fullScreenMode = 2;
  GraphicsScreen.monitorRect = {100, 50, 740, 530};
  // In mode 2 the monitor corner is subtracted: 110 - 100 = 10 and 60 - 50 = 10.
  Graphics_Screen_WindowPosToScreenPos(110, 60, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 10);
  // The reverse map in mode 2 gives the same numbers back, without the monitor corner added.
  Graphics_Screen_ScreenPosToWindowPos(7, 8, &x, &y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);

  // No picture (mode 3 without a display mode) and unknown modes convert nothing.
  GraphicsScreen.fullScreenMode = 3;
  GraphicsScreen.chosenMode = {-1, -1, -1, -1};
  x = y = -5;
  EXPECT_EQ(Graphics_Screen_WindowPosToScreenPos(10, 10, &x, &y), -1);
  EXPECT_EQ(Graphics_Screen_ScreenPosToWindowPos(10, 10, &x, &y), -1);
  // An unknown mode reports success but writes neither output, so both keep -5.
  GraphicsScreen.fullScreenMode = 4;
  EXPECT_EQ(Graphics_Screen_WindowPosToScreenPos(10, 10, &x, &y), 0);
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, -5);
}

// The first monitor lists five modes: the duplicate 1920 x 1080 x 32 at 60 Hz is kept once and the
// 8-bit mode is left out, leaving 3 modes in listed order, so modes[1] is 800 x 600 and modes[2]
// is the 75 Hz one.
TEST_F(GraphicsTest, TheDisplayTableListsEveryMonitorAndEachModeOnce) {
  UseFakeDisplays({FakeDisplay(0, 0, 1920, 1080, 120, 32, 60,
                               {{1920, 1080, 32, 60}, {640, 480, 8, 60}, {1920, 1080, 32, 60},
                                {800, 600, 16, 60}, {1920, 1080, 32, 75}}),
                   FakeDisplay(-1024, 0, 1024, 768, 96, 16, 75)});
  ClearLoggedTexts();
  ASSERT_EQ(Graphics_Platform_EnumerateDisplays(), 0);
  ASSERT_EQ(GraphicsScreen.displayCount, 2);
  EXPECT_EQ(GraphicsScreen.primaryDisplay, 0);
  const DisplayInfoRecord* first = Graphics_Platform_GetDisplay(0);
  EXPECT_EQ(first->primary, 1);
  EXPECT_EQ(first->dpiX, 120);
  EXPECT_EQ(first->width, 1920);
  EXPECT_EQ(first->colorBits, 32);
  EXPECT_EQ(std::u16string(first->deviceName), u"\\\\.\\DISPLAY1");
  ASSERT_EQ(first->modeCount, 3);
  EXPECT_EQ(first->modes[1].width, 800);
  EXPECT_EQ(first->modes[2].refreshRate, 75);
  const DisplayInfoRecord* second = Graphics_Platform_GetDisplay(1);
  EXPECT_EQ(second->primary, 0);
  EXPECT_EQ(second->left, -1024);
  // The right edge is left plus width: -1024 + 1024 = 0.
  EXPECT_EQ(second->right, 0);
  EXPECT_EQ(second->refreshRate, 75);
  EXPECT_EQ(second->colorBits, 16);
  EXPECT_EQ(Graphics_Platform_GetDisplay(2), nullptr);
  EXPECT_EQ(Graphics_Platform_GetCurrentDisplay(), first);
  // The log holds an opening line, a count line, one line per monitor with name, size, depth,
  // refresh rate and dpi, and a closing line.
  EXPECT_EQ(LoggedTexts(),
            (std::vector<std::string>{
                "ディスプレイ情報のセットアップ開始\n", "モニターの数：2  ディスプレイデバイスの数：2\n",
                "No.0  モニター名：\\\\.\\DISPLAY1　1920x1080　32bit　60Hz  120x120dpi\n",
                "No.1  モニター名：\\\\.\\DISPLAY2　1024x768　16bit　75Hz  96x96dpi\n",
                "ディスプレイ情報のセットアップ完了\n"}));
  // Built once: a monitor that comes later is not seen until graphics restart.
  const std::vector<platform::DisplayInfo> one{FakeDisplay(0, 0, 640, 480)};
  platform::SetFakeDisplaysForTest(&one);
  ASSERT_EQ(Graphics_Platform_EnumerateDisplays(), 0);
  // Enumerating again still returns 0, but the single new fake display is not picked up.
  EXPECT_EQ(GraphicsScreen.displayCount, 2);
}

// Counts calls to GrowingMonitors so that only its second call enumerates twice.
int gEnumCalls;

// The second pass sees a monitor more than the first counted.
platform::BOOL GrowingMonitors(platform::HDC dc, const platform::RECT* clip,
                               platform::MONITORENUMPROC proc, platform::LPARAM value) {
  ++gEnumCalls;
  platform::EnumDisplayMonitors(dc, clip, proc, value);
  // A second real enumeration inside the same call repeats each monitor callback, so the callback
  // sees more monitors than the first pass counted.
  if (gEnumCalls == 2) platform::EnumDisplayMonitors(dc, clip, proc, value);
  return platform::TRUE;
}

TEST_F(GraphicsTest, TheDisplayTableSurvivesMonitorsThatComeAndMemoryThatFails) {
  gEnumCalls = 0;
  const auto enumerate = gApiTable.EnumDisplayMonitors;
  gApiTable.EnumDisplayMonitors = &GrowingMonitors;
  ASSERT_EQ(Graphics_Platform_EnumerateDisplays(), 0);
  gApiTable.EnumDisplayMonitors = enumerate;
  // The table keeps the count from the first pass and drops the extra monitor seen on the second.
  EXPECT_EQ(GraphicsScreen.displayCount, 1);
  // Freed so the next enumeration builds a new table instead of keeping this one, as the earlier
  // test shows it would.
  Graphics_Platform_FreeDisplayTable();

  const auto heapAlloc = gApiTable.HeapAlloc;
  // Every heap allocation now fails, so no display table can be built.
  gApiTable.HeapAlloc = [](platform::HANDLE, platform::DWORD, platform::SIZE_T) -> platform::LPVOID {
    return nullptr;
  };
  ClearLoggedTexts();
  EXPECT_EQ(Graphics_Platform_EnumerateDisplays(), -1);
  EXPECT_EQ(Graphics_Platform_GetCurrentDisplay(), nullptr);
  EXPECT_EQ(SelectDisplay(0), -1);
  gApiTable.HeapAlloc = heapAlloc;
  EXPECT_TRUE(ModeLogged("[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました\n"));
  // The screen's size comes from the system instead.
  GraphicsScreen.width = 640;
  GraphicsScreen.height = 480;
  GraphicsScreen.requestedFullScreenMode = 0;
  gApiTable.HeapAlloc = [](platform::HANDLE, platform::DWORD, platform::SIZE_T) -> platform::LPVOID {
    return nullptr;
  };
  Graphics_Screen_SelectFullScreenMode();
  gApiTable.HeapAlloc = heapAlloc;
  // Even without a display table, mode 0 still gets the desktop size and depth.
  EXPECT_EQ(GraphicsScreen.chosenMode.width, 1920);
  EXPECT_EQ(GraphicsScreen.chosenMode.colorBits, 32);
}

TEST_F(GraphicsTest, SelectDisplayByIndexOrByTheCursor) {
  UseFakeDisplays({FakeDisplay(0, 0, 1920, 1080), FakeDisplay(1920, 0, 1024, 768)});
  // An index past the table fails and leaves displayChosen at 0.
  EXPECT_EQ(SelectDisplay(2), -1);
  EXPECT_EQ(GraphicsScreen.displayChosen, 0);
  EXPECT_EQ(SelectDisplay(1), 0);
  EXPECT_EQ(Graphics_Platform_GetCurrentDisplay()->width, 1024);
  platform::SetCursorPos(1919, 500);
  // -1 selects by the cursor: x 1919 lies inside the first display's 0..1920 span.
  EXPECT_EQ(SelectDisplay(-1), 0);
  EXPECT_EQ(GraphicsScreen.chosenDisplay, 0);
  platform::SetCursorPos(1920, 0);  // left and top inclusive
  EXPECT_EQ(SelectDisplay(-1), 0);
  EXPECT_EQ(GraphicsScreen.chosenDisplay, 1);
  // 1920 + 1024 = 2944 is the second display's right edge, so no monitor contains the cursor; the
  // call fails and the previous choice stays.
  platform::SetCursorPos(2944, 10);  // right exclusive
  EXPECT_EQ(SelectDisplay(-1), -1);
  EXPECT_EQ(GraphicsScreen.chosenDisplay, 1);
}

TEST_F(GraphicsTest, TheSoftwareFullScreenChangesTheDisplayMode) {
  UseFakeDisplays({FakeDisplay(0, 0, 1920, 1080, 96, 32, 60,
                               {{1920, 1080, 32, 60}, {1280, 960, 16, 60}, {640, 480, 16, 60}})});
  SetWindowModeFlag(0);
  ASSERT_EQ(SelectFullScreenResolutionMode(2), 0);
  ASSERT_EQ(SetScreenMode(640, 480, 16, 75), 0);
  ClearLoggedTexts();
  ASSERT_EQ(StartGraphics(), 0);
  // The refresh rate is not listed: asked once with it, then without.
  EXPECT_EQ(platform::DisplayChangesForTest(),
            (std::vector<std::string>{"640x480x16@75 4", "640x480x16@0 0"}));
  // After the retry without a refresh rate, the stored rate is 0 as well.
  EXPECT_EQ(GraphicsScreen.refreshRate, 0);
  EXPECT_EQ(GraphicsScreen.displayChanged, 1);
  EXPECT_EQ(GraphicsScreen.borderClearCount, 10);
  // 640 x 480 at 16 bits, but not at the asked refresh rate: scaled.
  EXPECT_EQ(GraphicsScreen.fullScreenMode, 3);
  EXPECT_TRUE(ModeLogged("画面モードの変更処理を開始します 640 x 480  16 bit "));
  EXPECT_TRUE(ModeLogged("成功しました\n"));
}

TEST_F(GraphicsTest, ARefusedDisplayModeFailsTheSoftwareStartUp) {
  UseFakeDisplays({FakeDisplay(0, 0, 1920, 1080, 96, 32, 60, {{1920, 1080, 32, 60}})});
  SetWindowModeFlag(0);
  SelectFullScreenResolutionMode(1);
  InstallRecordingBackend(1);
  RecordingBackendControl().startUpResult = -1;
  ClearLoggedTexts();
  // 1920 x 1080 at 16 bits is not listed; with hardware allowed there is no 32-bit try.
  EXPECT_EQ(StartGraphics(), -1);
  EXPECT_EQ(platform::DisplayChangesForTest().size(), 2u);
  EXPECT_TRUE(ModeLogged("画面モードの変更に失敗しました\n"));
  // After the failed start, no DirectDraw object is left.
  EXPECT_EQ(GetDirectDrawObject(), nullptr);

  // With hardware off the 32-bit try succeeds.
  graphics_test::ResetGraphics();
  UseFakeDisplays({FakeDisplay(0, 0, 1920, 1080, 96, 32, 60, {{1920, 1080, 32, 60}})});
  SetUseHardwareRendering(0);
  SelectFullScreenResolutionMode(1);
  EXPECT_EQ(StartGraphics(), 0);
  // The last display change is the 32-bit one at refresh rate 0.
  EXPECT_EQ(platform::DisplayChangesForTest().back(), "1920x1080x32@0 0");
}

// A Direct3D 9 device that cannot be made for a 320 x 240 screen.
int StartUnlessTiny() {
  // Records the width at each start attempt, so the test can see which screen sizes were tried and
  // in what order.
  RecordCall("Graphics_D3D9_StartUp(" + std::to_string(GraphicsScreen.width) + ")");
  if (GraphicsScreen.width == 320) return -1;
  // deviceReady is set here, cleared by EndDevice and read by DeviceReady, so the library's device
  // check follows this fake device.
  GraphicsSystem.deviceReady = 1;
  return 0;
}
int EndDevice() {
  GraphicsSystem.deviceReady = 0;
  return 0;
}
int DeviceReady() { return GraphicsSystem.deviceReady; }

TEST_F(GraphicsTest, AModeSwitchFallsBackAndReportsWhatItGot) {
  // A display the software renderer cannot use: only a 24-bit mode.
  UseFakeDisplays({FakeDisplay(0, 0, 1920, 1080, 96, 32, 60, {{1920, 1080, 24, 60}})});
  SetWindowModeFlag(0);
  SelectFullScreenResolutionMode(2);
  D3D9Backend.Graphics_D3D9_StartUp = &StartUnlessTiny;
  D3D9Backend.Graphics_D3D9_ShutDown = &EndDevice;
  D3D9Backend.D3D9_HasDevice = &DeviceReady;
  ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
  ASSERT_EQ(StartGraphics(), 0);
  EXPECT_EQ(GraphicsBackendKind, 1);

  EXPECT_EQ(SetScreenMode(800, 600, 24, 60), -1);  // no such depth
  // Nothing changes: nothing happens.
  ClearRecordedCalls();
  EXPECT_EQ(Graphics_Screen_SwitchMode(-1, -1, -1, 0, -1, 0), 0);
  EXPECT_TRUE(RecordedCalls().empty());

  // 320 x 240 cannot start; the first fallback runs it at 640 x 480, which the
  // caller learns as -2 (the default mode).
  ClearRecordedCalls();
  ClearLoggedTexts();
  EXPECT_EQ(SetScreenMode(320, 240, 16, 0), -2);
  EXPECT_EQ(GraphicsScreen.width, 640);
  EXPECT_EQ(GraphicsScreen.height, 480);
  // previousWidth keeps the 800 that was in use before the switch.
  EXPECT_EQ(GraphicsScreen.previousWidth, 800);
  EXPECT_EQ(GraphicsScreen.emulation320x240, 0);  // refused once the library runs
  Calls startUps;
  // Keeps only the start-up calls, so the check sees the order of sizes tried: 320 first, then the
  // 640 fallback.
  for (const std::string& call : RecordedCalls()) {
    if (call.starts_with("Graphics_D3D9_StartUp")) startUps.push_back(call);
  }
  EXPECT_EQ(startUps, (Calls{"Graphics_D3D9_StartUp(320)", "Graphics_D3D9_StartUp(640)"}));
  EXPECT_TRUE(ModeLogged("画面モード変更処理は正常に終了しました\n"));

  // A mode that starts: 0.
  EXPECT_EQ(SetScreenMode(800, 600, 16, 0), 0);
  EXPECT_EQ(GraphicsScreen.width, 800);

  // Nothing starts at all: -1 with graphics down.
  D3D9Backend.Graphics_D3D9_StartUp = nullptr;
  ClearLoggedTexts();
  // With no start-up hook, the requested mode and every fallback fail.
  EXPECT_EQ(Graphics_Screen_SwitchMode(1024, 768, 16, 0, 0, 0), -1);
  EXPECT_EQ(GraphicsSystem.started, 0);
  // The switching flag is back to 0 even on this failure path.
  EXPECT_EQ(GraphicsScreen.switchingMode, 0);
  EXPECT_TRUE(ModeLogged("予期せぬ画面モード変更不能現象が起きました2\n"));
}

TEST_F(GraphicsTest, ScreenSettingsBeforeTheLibraryRuns) {
  // Before start, a 24-bit depth and a zero width are refused.
  EXPECT_EQ(SetScreenMode(800, 600, 24, 60), -1);
  EXPECT_EQ(SetScreenMode(0, 600, 16, 60), -1);
  // Depth 0 is accepted and stored as 16, while the refresh rate of 60 is kept.
  EXPECT_EQ(SetScreenMode(800, 600, 0, 60), 0);
  EXPECT_EQ(GraphicsScreen.colorDepth, 16);
  EXPECT_EQ(GraphicsScreen.refreshRate, 60);
  // Turning on the emulation also sets the screen width to 320 and fullScreenScaleFilter to 1.
  EXPECT_EQ(SetScreen320x240Emulation(1), 0);
  EXPECT_EQ(GraphicsScreen.width, 320);
  EXPECT_EQ(GraphicsScreen.fullScreenScaleFilter, 1);
  EXPECT_EQ(SetScreenMode(1024, 768, 32, 0), 0);  // emulation keeps 320 x 240
  EXPECT_EQ(GraphicsScreen.width, 320);
  EXPECT_EQ(GraphicsScreen.colorDepth, 32);
  // A switch before the library starts changes nothing.
  EXPECT_EQ(Graphics_Screen_SwitchMode(640, 480, 16, 1, 0, 0), 0);
  EXPECT_EQ(GraphicsScreen.width, 320);
  // A 0 argument is stored inverted, as vsyncWaitOff = 1.
  EXPECT_EQ(SetVSyncWait(0), 0);
  EXPECT_EQ(GraphicsScreen.vsyncWaitOff, 1);
  // The second argument lands in fullScreenScaleFlag.
  EXPECT_EQ(SetFullScreenScaleFilter(0, 1), 0);
  EXPECT_EQ(GraphicsScreen.fullScreenScaleFlag, 1);
  // Before start, the mode is stored directly as the effective full-screen mode.
  EXPECT_EQ(SelectFullScreenResolutionMode(3), 0);
  EXPECT_EQ(GraphicsScreen.fullScreenMode, 3);
}

TEST_F(GraphicsTest, TheStandardScreenFormats) {
  // Indexes outside the table, here 5 and -1, give null.
  EXPECT_EQ(Graphics_Screen_GetStandardColorData(5), nullptr);
  EXPECT_EQ(Graphics_Screen_GetStandardColorData(-1), nullptr);
  const ColorFormat* format = Graphics_Screen_GetStandardColorData(1);
  ASSERT_NE(format, nullptr);
  // Format 1 has green in bits 6 to 10, blue in bits 1 to 5 and no alpha mask.
  EXPECT_EQ(format->greenMask, 0x07C0u);
  EXPECT_EQ(format->blueMask, 0x003Eu);
  EXPECT_EQ(format->alphaMask, 0u);
  EXPECT_EQ(Graphics_Screen_GetStandardColorData(3)->redMask, 0xFFu);
  EXPECT_EQ(Graphics_Screen_GetStandardColorData(4)->bytesPerPixel, 4);
}

}  // namespace
