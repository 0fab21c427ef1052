/*
 * Tests HandleHotkeys against a recording graphics port, with the frame loop's pump and wait
 * replaced by HotkeyPump and HotkeyWait through gFrameLoopCalls. Both doubles follow the global
 * gPump script, so a test can end the loop at a chosen pump or put keys down while a hotkey waits.
 * HotkeysTest resets the globals HandleHotkeys reads before and after each test, and its helpers
 * filter the recorded graphics lines by call name. TestPlayRefreshTest writes a fixture game to
 * disk to check the test-play reload. ScreenshotTest pins the time zone and the test clock so the
 * screenshot's file name is fixed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Hotkeys.h"
#include "game/shell/InfoLine.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "game/shell/ListWindows.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "platform/TestClock.h"
#include "platform/user/Keys.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/fixtures/FixtureGame.h"
#include "tests/game/data/DataTestSupport.h"
#include "tests/support/GameDataReset.h"
#include "tests/support/KeptShellGlobals.h"

namespace {

// Library key codes the poll reads.
constexpr size_t kEscKey = 0x01;
// Set through gPump.keysAtWait, these let a test press F11 or F12 while the screenshot notice is
// waiting.
constexpr size_t kF11Key = 0x57;
constexpr size_t kF12Key = 0x58;

// The script the two frame-loop doubles follow; free functions can only reach it as a global, and
// SetUp replaces it with a fresh one before each test.
struct PumpScript {
  // Counts every HotkeyPump call; one dismissed screenshot takes 4.
  int pumps = 0;
  int endAtPump = -1;  // the pump that reports the end; -1 never
  // The milliseconds of each wait, in call order; one screenshot records {16}.
  std::vector<int> waits;
  // Keys put down at the first wait.
  std::vector<size_t> keysAtWait;
  // The fixture's port, where HotkeyWait sets key states; SetUp points it there before any wait
  // can run.
  RecordingGraphics* graphics = nullptr;
};
PumpScript gPump;

// A wait that is never dismissed ends the program rather than the test run.
constexpr size_t kWaitLimit = 50;

// Returns -1 to end the loop on the endAtPump-th call, or once more than kWaitLimit waits were
// recorded, else 0; with endAtPump = 2, the second pump ends it.
int HotkeyPump() {
  ++gPump.pumps;
  return gPump.pumps == gPump.endAtPump || gPump.waits.size() > kWaitLimit ? -1 : 0;
}

// Records the wait and sets every scripted key on each call; nothing here clears them, so they
// stay down until a test clears keyStates.
int HotkeyWait(int milliseconds) {
  gPump.waits.push_back(milliseconds);
  for (size_t key : gPump.keysAtWait) gPump.graphics->keyStates[key] = 1;
  return 0;
}

class HotkeysTest : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  // Also called by hand inside loops, so it must bring every global a case touches back to its
  // start.
  void SetUp() override {
    ClearRecordedCalls();
    gPump = PumpScript();
    gPump.graphics = &graphics;
    // With both doubles installed, any wait or pump inside HandleHotkeys returns at once instead
    // of running real frames.
    gFrameLoopCalls = {&HotkeyPump, &HotkeyWait};
    ForgetInputPollHistory();
    ResetRecords();
    ResetHistory = 0;
    InfoLineMode = 0;
    DebugLogWindowOpen = 0;
    graphics.ClearLines();
    graphics.keyStates.fill(0);
    // A 1080-row screen fits the x2 window (480 x 2.001 = 960.48 rows) but not x3 (480 x 3.01 =
    // 1444.8).
    graphics.systemMetrics[0] = 1920;  // SM_CXSCREEN
    graphics.systemMetrics[1] = 1080;  // SM_CYSCREEN
  }
  void TearDown() override {
    // Cleared so a later test never calls into this file's doubles.
    gFrameLoopCalls = {nullptr, nullptr};
    ResetRecords();
  }
  // Shared by SetUp and TearDown, so state set by one test cannot leak into the next.
  static void ResetRecords() {
    gInputState = InputState();
    gSystemState = SystemState();
    gScreenState = ScreenState();
    RuntimeSettings = RuntimeSettingsBlock();
    InitBasicInfo(gBasicInfo);
    TestPlayFlag = 0;
    WindowMaximized = 0;
    ReloadPending = false;
    TestPlayRefreshPending = false;
    GraphicsRestorePending = false;
  }

  // One frame with the key newly pressed.
  void Press(HeldNew InputState::*key) {
    // The whole input state is reset first, so this key is the only one down in the frame.
    gInputState = InputState();
    (gInputState.*key).held = 1;
    (gInputState.*key).pressed = 1;
    HandleHotkeys(false);
  }

  // The graphics lines of these members, in order.
  std::vector<std::string> Lines(const std::set<std::string>& names) const {
    std::vector<std::string> found;
    for (const std::string& line : graphics.lines) {
      // The name is the text before the first '('; a line without one is compared whole. Recorded
      // order is kept.
      if (names.count(line.substr(0, line.find('('))) != 0) found.push_back(line);
    }
    return found;
  }
  // Every line but the reading of the active state.
  std::vector<std::string> ActingLines() const {
    std::vector<std::string> found;
    for (const std::string& line : graphics.lines) {
      // A prefix test: only lines starting with the active-state read are dropped.
      if (line.rfind("GetWindowActiveState", 0) != 0) found.push_back(line);
    }
    return found;
  }
  std::vector<std::string> WindowLines() const {
    return Lines({"SendMessageW", "SetWindowFrameStyle", "SetWindowScaleRate",
                  "SetWindowIconResource", "SetWindowScreenPos", "ChangeWindowMode",
                  "SetDrawTarget"});
  }
  // A graphics line holding this text was drawn.
  bool Drew(const std::string& text) const {
    // Matches the text anywhere in any recorded line, not only at the start.
    for (const std::string& line : graphics.lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  RecordingGraphics graphics;
};

const std::string kRestore = "SendMessageW(window,274,61728,0)";
const std::string kMaximize = "SendMessageW(window,274,61488,0)";

TEST_F(HotkeysTest, F4StepsTheWindowThroughItsSizesAsTheScreenAllows) {
  // The window starts 30 pixels above the screen; the x2 step brings it to y 0 and keeps x.
  graphics.windowPosition = {100, -30};
  Press(&InputState::f4);
  // Each size is set twice, first slightly above its whole scale and then at it, each time after
  // frame style 7.
  EXPECT_EQ(WindowLines(),
            (std::vector<std::string>{kRestore, "SetWindowFrameStyle(7)",
                                      "SetWindowScaleRate(2.001,-1)", "SetWindowFrameStyle(7)",
                                      "SetWindowScaleRate(2,-1)", "SetWindowIconResource(100)",
                                      "SetWindowScreenPos(100,0)"}));
  // x3 needs 480 x 3.01 rows, more than the screen has: maximised instead.
  graphics.ClearLines();
  Press(&InputState::f4);
  EXPECT_EQ(WindowLines(), (std::vector<std::string>{"SetWindowFrameStyle(2)", kMaximize}));
  // Set by hand because the hook does not run here; the next press then starts from maximised and
  // wraps to x1 with a restore first.
  WindowMaximized = 1;  // as the window-message hook keeps it

  graphics.ClearLines();
  Press(&InputState::f4);
  EXPECT_EQ(WindowLines(),
            (std::vector<std::string>{kRestore, "SetWindowFrameStyle(7)",
                                      "SetWindowScaleRate(1.001,-1)", "SetWindowFrameStyle(7)",
                                      "SetWindowScaleRate(1,-1)", "SetWindowIconResource(100)"}));
  EXPECT_EQ(graphics.windowScaleX, 1.0);
  // Stepping back to x1 makes the mouse cursor visible.
  EXPECT_EQ(Lines({"SetMouseCursorVisible"}), (std::vector<std::string>{"SetMouseCursorVisible(1)"}));

  // Full screen: back to x1, and a window above the screen comes down.
  RuntimeSettings.WindowModeFlag = 0;
  graphics.windowPosition = {40, -8};
  graphics.ClearLines();
  Press(&InputState::f4);
  // In full screen there is no restore and no frame style: only the scale goes back to 1, and y -8
  // is clamped to 0.
  EXPECT_EQ(WindowLines(), (std::vector<std::string>{"SetWindowScaleRate(1,-1)",
                                                     "SetWindowScreenPos(40,0)"}));
}

// Each F5 press steps through the cycle 0.5, 0.25, 1.0; FrameSkip and speedMode follow (press + 1)
// mod 3, so 1, 2, 0. F8 toggles InfoLineMode 1, 0, 1.
TEST_F(HotkeysTest, F5CyclesTheSpeedAndF8TheInformation) {
  const std::vector<float> rates = {0.5f, 0.25f, 1.0f};
  for (int press = 0; press < 3; ++press) {
    Press(&InputState::f5);
    EXPECT_EQ(gScreenState.DrawRate, rates[static_cast<size_t>(press)]);
    EXPECT_EQ(FrameSkip, (press + 1) % 3);
    EXPECT_EQ(gScreenState.speedMode, (press + 1) % 3);
  }
  for (int expected : {1, 0, 1}) {
    Press(&InputState::f8);
    EXPECT_EQ(InfoLineMode, expected);
  }
}

TEST_F(HotkeysTest, F9TogglesTheLockWhenPermittedAndOpensTheVariablesInTestPlay) {
  gSystemState.cursorLockAllowed = 1;
  gSystemState.cursorLock = 1;
  // The variable list opened fresh puts its horizontal offset back to 0.
  VariableListOffsetX = 7;
  Press(&InputState::f9);
  EXPECT_EQ(gSystemState.cursorLock, 0);
  EXPECT_EQ(InfoLineMode, -10);
  Press(&InputState::f9);
  EXPECT_EQ(gSystemState.cursorLock, 1);
  // Outside test play the list is not opened, so the offset is left at 7.
  EXPECT_EQ(VariableListOffsetX, 7);

  // Not permitted: the lock stays; test play still opens the list.
  gSystemState.cursorLockAllowed = 0;
  InfoLineMode = 1;
  TestPlayFlag = 1;
  // The lock is refused and InfoLineMode stays 1, but test play still opens the list, which resets
  // the offset to 0.
  Press(&InputState::f9);
  EXPECT_EQ(gSystemState.cursorLock, 1);
  EXPECT_EQ(InfoLineMode, 1);
  EXPECT_EQ(VariableListOffsetX, 0);
  gSystemState.SceneMode = 1;
}

// Flags 0 and -1 switch to window mode and reload the graphics; flag 1 maximised restores to x1;
// flag 1 not maximised becomes a borderless maximised window. Every case ends in window mode.
TEST_F(HotkeysTest, F11SwitchesBetweenWindowAndMaximisedBorderlessWindow) {
  struct Case {
    int modeFlag;
    int maximized;
    std::vector<std::string> lines;
    bool reloads;
  };
  const std::vector<Case> cases = {
      {0,
       0,
       {"ChangeWindowMode(1)", "SetDrawTarget(-2)", "SetWindowFrameStyle(7)",
        "SetWindowScaleRate(1.001,-1)", "SetWindowFrameStyle(7)", "SetWindowScaleRate(1,-1)",
        "SetWindowIconResource(100)"},
       true},
      {-1, 1, {"ChangeWindowMode(1)", "SetDrawTarget(-2)", "SetWindowFrameStyle(7)",
               "SetWindowScaleRate(1.001,-1)", "SetWindowFrameStyle(7)",
               "SetWindowScaleRate(1,-1)", "SetWindowIconResource(100)"},
       true},
      {1,
       1,
       {kRestore, "SetWindowFrameStyle(7)", "SetWindowScaleRate(1.001,-1)",
        "SetWindowFrameStyle(7)", "SetWindowScaleRate(1,-1)", "SetWindowIconResource(100)"},
       false},
      {1, 0, {"SetWindowFrameStyle(2)", kMaximize}, false},
  };
  for (bool testPlay : {false, true}) {
    for (const Case& c : cases) {
      // Called by hand so each case starts from clean globals and an empty pump script; the
      // framework runs SetUp only once per test.
      SetUp();
      TestPlayFlag = testPlay ? 1 : 0;
      RuntimeSettings.WindowModeFlag = c.modeFlag;
      WindowMaximized = c.maximized;
      gInputState.f11 = {1, 1};
      // In test play F11 alone reloads the game data, so Shift is held to reach the window switch
      // instead.
      gInputState.shiftHeld = testPlay ? 1 : 0;
      RendererRefreshRequest = 0;
      HandleHotkeys(false);
      EXPECT_EQ(WindowLines(), c.lines) << c.modeFlag << c.maximized << testPlay;
      // The graphics reload asks the map renderer to refresh its tiles.
      EXPECT_EQ(RendererRefreshRequest != 0, c.reloads);
      EXPECT_EQ(RuntimeSettings.WindowModeFlag, 1);
      // Switching the window never sets the test-play reload.
      EXPECT_FALSE(ReloadPending);
      graphics.ClearLines();
    }
  }
}

// The reset needs both the F12_Reset setting and the reset slot byte; the first two presses each
// lack one and change nothing.
TEST_F(HotkeysTest, F12ResetsToTheTitleOnlyWhenAllowed) {
  gSystemState.SceneMode = 1;
  RuntimeSettings.F12_Reset = 0;
  Press(&InputState::f12);
  gBasicInfo.settingBytes[kResetKeySlot] = 0;
  RuntimeSettings.F12_Reset = 1;
  Press(&InputState::f12);
  EXPECT_EQ(gSystemState.SceneMode, 1);
  EXPECT_EQ(ResetHistory, 0);
  // Nothing is drawn at all; only the active-state read may appear.
  EXPECT_TRUE(ActingLines().empty());

  gBasicInfo.settingBytes[kResetKeySlot] = 1;
  RuntimeSettings.ScreenScale = 2;
  // With scale 2 this gives a half pixel, yet the cleared rectangle stays the fixed 640 x 480.
  RuntimeSettings.WindowWidth = 641;  // not a whole number of screen pixels
  Press(&InputState::f12);
  EXPECT_EQ(gSystemState.SceneMode, 0);
  EXPECT_EQ(ResetHistory, 1);
  EXPECT_TRUE(ReloadPending);
  EXPECT_EQ(Lines({"DrawRectangle", "FlipScreen"}),
            (std::vector<std::string>{"DrawRectangle(0,0,640,480,0,1)", "FlipScreen()"}));
}

// With every slot from kTestPlayKeySlot to kTestPlayKeySlotLast at 0, none of F4, F5, F8, F11, F12
// or the screenshot key acts, and the defaults are left as they were.
TEST_F(HotkeysTest, ForbiddenKeysDoNothingAndTestPlayKeysIgnoreThePermissions) {
  for (int slot = kTestPlayKeySlot; slot <= kTestPlayKeySlotLast; ++slot) {
    gBasicInfo.settingBytes[static_cast<size_t>(slot)] = 0;
  }
  gInputState.f4 = gInputState.f5 = gInputState.f8 = gInputState.f11 = gInputState.f12 = {1, 1};
  gInputState.screenshotKey = {1, 1};
  HandleHotkeys(false);
  EXPECT_TRUE(ActingLines().empty());
  EXPECT_EQ(gScreenState.DrawRate, 1.0f);
  EXPECT_EQ(InfoLineMode, 0);
  EXPECT_EQ(gSystemState.SceneMode, 0);

  TestPlayFlag = 1;
  gInputState = InputState();
  gInputState.f3 = gInputState.f11 = {1, 1};
  gInputState.shiftHeld = 1;
  // In test play F3 opens the log window and Shift+F11 maximises even with those slots at 0.
  HandleHotkeys(false);
  EXPECT_EQ(DebugLogWindowOpen, 1);
  EXPECT_EQ(WindowLines(), (std::vector<std::string>{"SetWindowFrameStyle(2)", kMaximize}));
  graphics.ClearLines();
  Press(&InputState::f7);
  // The F7 list runs through the scripted pump and wait and draws its heading at the top left.
  EXPECT_TRUE(Drew("DrawTextWithDefaultFont(0,0,"));  // the list's heading
  gSystemState.SceneMode = 1;  // the list window ended with the test's pump
  Press(&InputState::f3);
  // A second F3 closes the log window.
  EXPECT_EQ(DebugLogWindowOpen, 0);

  // Outside test play the test-play keys do nothing.
  TestPlayFlag = 0;
  ClearRecordedCalls();
  graphics.ClearLines();
  gInputState.f3 = gInputState.f7 = {1, 1};
  // F3 and F7 are down together, yet neither the list nor the log window appears.
  HandleHotkeys(false);
  EXPECT_FALSE(Drew("DrawTextWithDefaultFont(0,0,"));
  EXPECT_EQ(DebugLogWindowOpen, 0);
}

// The Windows key in full screen only marks the restore as pending; it runs on the first later
// frame where the window is active, clearing the mark, requesting one renderer refresh and setting
// the scale back to 1.
TEST_F(HotkeysTest, TheWindowsKeyRebuildsTheGraphicsOnceBackInFullScreen) {
  RuntimeSettings.WindowModeFlag = 0;
  RendererRefreshRequest = 0;
  gInputState.windowsKeyPressed = 1;
  HandleHotkeys(false);
  EXPECT_TRUE(GraphicsRestorePending);
  EXPECT_EQ(RendererRefreshRequest, 0);
  gInputState = InputState();
  graphics.windowActive = 0;
  // While the window is inactive the restore stays pending.
  HandleHotkeys(false);
  EXPECT_TRUE(GraphicsRestorePending);
  graphics.windowActive = 1;
  HandleHotkeys(false);
  EXPECT_FALSE(GraphicsRestorePending);
  EXPECT_EQ(RendererRefreshRequest, 1);
  EXPECT_EQ(Lines({"SetWindowScaleRate"}), (std::vector<std::string>{"SetWindowScaleRate(1,-1)"}));
}

// The test-play reload reads the edited game from its data folder.
class TestPlayRefreshTest : public DataFileTestBase {
 protected:
  KeptShellGlobals kept_;
  // Writes the fixture game to disk and points both data-folder globals at its data folder;
  // TestPlayFlag 1 makes plain F11 the reload, and MessageLanguage 0 picks the catalogue's
  // Japanese lines.
  void SetUp() override {
    DataFileTestBase::SetUp();
    FixtureGame game;
    ASSERT_TRUE(WriteFixtureGame(PathOf("game"), FixtureGameOptions(), &game));
    DataFolder = game.folder + game.dataFolder;
    DataFolderPath = DataFolder;
    TestPlayFlag = 1;
    MessageLanguage = 0;
    gInputState = InputState();
    gScreenState = ScreenState();
    RuntimeSettings = RuntimeSettingsBlock();
    InitBasicInfo(gBasicInfo);
  }
  // Forgets the loaded data as well, so later tests do not see this game's databases.
  void TearDown() override {
    TestPlayFlag = 0;
    ReloadPending = false;
    TestPlayRefreshPending = false;
    gInputState = InputState();
    gScreenState = ScreenState();
    gMapState = MapState();
    ForgetLoadedGameData();
    DataFileTestBase::TearDown();
  }

  RecordingGraphics graphics;
};

// The notice dims the screen with blend 180, draws seven lines at font size 10, flips, and then
// restores the font size from gScreenState.fontSize (18).
TEST_F(TestPlayRefreshTest, F11InTestPlayReloadsTheEditedDataUnderANotice) {
  gScreenState.fontSize = 18;
  gInputState.f11 = {1, 1};
  HandleHotkeys(false);
  std::vector<std::string> drawn;
  for (const std::string& line : graphics.lines) {
    const std::string name = line.substr(0, line.find('('));
    if (name == "SetBlendMode" || name == "SetDefaultFontSize" || name == "DrawRectangle" ||
        name == "DrawTextToHandle" || name == "FlipScreen" || name == "SetWindowFrameStyle") {
      drawn.push_back(line);
    }
  }
  ASSERT_EQ(drawn.size(), 13u);
  EXPECT_EQ(drawn[0], "SetBlendMode(1,180)");
  EXPECT_EQ(drawn[1], "SetDefaultFontSize(10)");
  EXPECT_EQ(drawn[2], "DrawRectangle(0,0,640,480,0,1)");
  EXPECT_EQ(drawn[3], "SetBlendMode(1,255)");
  // The first five rows are 18 apart (150 to 222); the last two are at 249 and 294.
  const std::vector<int> rows = {150, 168, 186, 204, 222, 249, 294};
  for (size_t line = 0; line < rows.size(); ++line) {
    EXPECT_EQ(drawn[4 + line].rfind("DrawTextToHandle(50," + std::to_string(rows[line]) + ",", 0),
              0u)
        << drawn[4 + line];
  }
  EXPECT_NE(drawn[4].find("【注意】テストプレイ時はShiftを押しながらF11で全画面化"), std::string::npos);
  EXPECT_NE(drawn[10].find("※可変データベースは更新されません"), std::string::npos);
  EXPECT_NE(drawn[4].find(",13158655,-2,0,0"), std::string::npos);  // (200, 200, 255), edge 0
  EXPECT_EQ(drawn[11], "FlipScreen()");
  EXPECT_EQ(drawn[12], "SetDefaultFontSize(18)");
  EXPECT_EQ(gSystemDatabase.GetDBDataCount(14), 100);  // the databases were read again
  EXPECT_TRUE(ReloadPending);
  EXPECT_TRUE(TestPlayRefreshPending);
}

// The local time of the test clock: 2024-01-05 09:08:07 in UTC.
class ScreenshotTest : public HotkeysTest {
 protected:
  // TZ is saved, then set to UTC and applied with tzset, so local time equals the clock's UTC
  // time.
  void SetUp() override {
    HotkeysTest::SetUp();
    const char* zone = std::getenv("TZ");
    hadZone_ = zone != nullptr;
    if (hadZone_) savedZone_ = zone;
    setenv("TZ", "UTC", 1);
    tzset();
    platform::TestClockSetWallTime(1704445687);
    MessageLanguage = 0;
  }
  // Releases the clock and restores TZ, or unsets it if it had none, with tzset again before the
  // base TearDown.
  void TearDown() override {
    platform::TestClockRelease();
    if (hadZone_) {
      setenv("TZ", savedZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    HotkeysTest::TearDown();
  }

  // A screenshot taken, then dismissed by Esc at the first wait.
  void Shoot() {
    // Keys left down by an earlier wait are cleared first, so only Esc is down at this shot's
    // wait.
    graphics.keyStates.fill(0);
    gPump.waits.clear();
    gPump.keysAtWait = {kEscKey};
    gInputState = InputState();
    gInputState.screenshotKey = {1, 1};
    HandleHotkeys(false);
  }

  bool hadZone_ = false;
  std::string savedZone_;
};

// ScreenShot_ then year, month and day, and hour, minute and second, taken from the pinned clock.
const std::string kShotName = "ScreenShot_2024_0105_09_08_07.png";

TEST_F(ScreenshotTest, SavesAPngNamedByTheLocalTimeAndWaitsForDismissal) {
  Shoot();
  EXPECT_EQ(Lines({"SetMainWindowTitle", "CreateDrawableGraph", "CaptureDrawTargetToGraph",
                   "SaveGraphToPngFile", "DeleteGraphHandle"}),
            (std::vector<std::string>{
                "SetMainWindowTitle(スクリーンショット撮影中です、しばらくお待ち下さい) -> 0",
                "CreateDrawableGraph(640,480,0) -> graph1",
                "CaptureDrawTargetToGraph(0,0,640,480,graph1,0)",
                "SaveGraphToPngFile(graph1,0,0,640,480," + kShotName + ",6)",
                "DeleteGraphHandle(graph1)", "DeleteGraphHandle(font1)"}));
  EXPECT_EQ(Lines({"CreateFontToHandle"}),
            (std::vector<std::string>{"CreateFontToHandle(,12,-1,0,-1,-1,0,-1) -> font1"}));
  // The first shot leaves InfoLineMode at -10; the second, in test play, leaves it at -11.
  EXPECT_EQ(InfoLineMode, -10);
  EXPECT_EQ(gPump.waits, (std::vector<int>{16}));
  EXPECT_EQ(gPump.pumps, 4);

  // Still held after the dismissal: the next frame shoots again.
  graphics.ClearLines();
  TestPlayFlag = 1;
  Shoot();
  EXPECT_EQ(Lines({"SaveGraphToPngFile"}).size(), 1u);
  EXPECT_EQ(InfoLineMode, -11);
}

// Text is centred across 640: the message at (640 - 192) / 2 = 224 and the name at (640 - 198) / 2
// = 221. From y 218 at tile 16 and scale 1, scale 2 moves both up 10 and tile 32 moves both down
// 10; the name is 24 below the message.
TEST_F(ScreenshotTest, TheNoticeSitsByTileSizeAndScreenScale) {
  struct Case {
    int tileSize;
    int scale;
    std::vector<std::string> lines;
  };
  // Text widths of the recording port: 6 per one-byte character at size 12,
  // 12 per Japanese one; the message is 192 wide, the name 198.
  const std::vector<Case> cases = {
      {16, 1, {"DrawRectangle(0,192,640,288,23040,1)", "224,218", "221,242"}},
      {16, 2, {"DrawRectangle(0,192,640,288,23040,1)", "224,208", "221,232"}},
      {32, 1, {"DrawRectangle(0,192,640,288,23040,1)", "224,228", "221,252"}},
  };
  for (const Case& c : cases) {
    // Only the base SetUp, because ScreenshotTest::SetUp would now save "UTC" as the original zone
    // and TearDown would put that back.
    HotkeysTest::SetUp();
    gBasicInfo.settingBytes[kTileSizeSlot] = static_cast<uint8_t>(c.tileSize);
    RuntimeSettings.ScreenScale = c.scale;
    Shoot();
    EXPECT_EQ(Lines({"DrawRectangle"}), (std::vector<std::string>{c.lines[0]})) << c.tileSize;
    const std::vector<std::string> texts = Lines({"DrawTextToHandle"});
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("DrawTextToHandle(" + c.lines[1] +
                                 ",スクリーンショットを撮影しました,16777215,font",
                             0),
              0u)
        << texts[0];
    EXPECT_EQ(texts[1].rfind("DrawTextToHandle(" + c.lines[2] + "," + kShotName + ",16777215,font",
                             0),
              0u)
        << texts[1];
    graphics.ClearLines();
  }
}

TEST_F(ScreenshotTest, TheWaitRunsF12AndEndsOnAQuit) {
  gSystemState.SceneMode = 1;
  gPump.keysAtWait = {kF12Key};
  gInputState.screenshotKey = {1, 1};
  HandleHotkeys(false);
  // F12 set at the wait runs the reset from inside it, and InfoLineMode ends at 0.
  EXPECT_EQ(gSystemState.SceneMode, 0);  // the reset ran from inside the wait
  EXPECT_EQ(ResetHistory, 1);
  EXPECT_EQ(InfoLineMode, 0);

  HotkeysTest::SetUp();
  gSystemState.SceneMode = 1;
  gPump.endAtPump = 2;
  gInputState.screenshotKey = {1, 1};
  HandleHotkeys(false);
  // A pump reporting the end leaves SceneMode at -1 and FrameCommandCounter at 5000000.
  EXPECT_EQ(gSystemState.SceneMode, -1);
  EXPECT_EQ(gSystemState.FrameCommandCounter, 5000000);

  // The platform's PrintScreen counts only while the key is enabled; held
  // with F11, the wait runs the hotkeys without shooting from inside itself.
  HotkeysTest::SetUp();
  gPump.keysAtWait = {kF11Key};
  gInputState.keyEnabled[0xB7] = 0;
  platform::NoteKeyState(platform::VK_SNAPSHOT, true);
  // PrintScreen is noted down across both calls, so only the keyEnabled entry differs between
  // them: first no shot, then exactly one.
  HandleHotkeys(false);
  EXPECT_TRUE(Lines({"SaveGraphToPngFile"}).empty());
  gInputState.keyEnabled[0xB7] = 1;
  HandleHotkeys(false);
  platform::NoteKeyState(platform::VK_SNAPSHOT, false);
  EXPECT_EQ(Lines({"SaveGraphToPngFile"}).size(), 1u);
}

}  // namespace
