// Library start-up and shut-down over a neighbour table whose every entry is
// recorded, so the order of the steps is the test's oracle.
#include "LibraryStartup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics/GraphicsScreen.h"
#include "LibraryNeighbours.h"
#include "Window/CallLock.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "platform/TestClock.h"
#include "platform/gdi/Gdi.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/NeighbourRecorder.h"

namespace {

using ::testing::Contains;
using ::testing::Not;
using Calls = std::vector<std::string>;

// The exact order of a successful start as the recording table logs it; entries that carry an
// argument, such as SetDrawTarget(-2), record it in the name. With the windowed mode set by SetUp,
// no display query comes between InitLogFile and GetScreenColorDepth; the full-screen test below
// shows those steps.
const Calls kStartSteps = {"LoadApiTable",
                           "InitSineTable",
                           "InitDefaultCodes",
                           "InitArchiveModule",
                           "InstallFileAccessTableWide(null)",
                           "SaveStartupDirectory",
                           "InitLogFile",
                           "GetScreenColorDepth",
                           "LogSystemInformation",
                           "SetDeviceRestoreHandler(null)",
                           "StartComLibrary",
                           "SetupMainWindow",
                           "SetupInputSystem",
                           "StartPlatformSoundDecoders",
                           "StartSoundSystem",
                           "StartBaseImageManager",
                           "InitSoftImageHandles",
                           "SetupMovieHandleType",
                           "Graphics_StartUp",
                           "StartTextInputBuffer",
                           "InitScreenLog",
                           "SetDrawTarget(-2)",
                           "SetDrawTarget(-4)",
                           "MDL_StartUp",
                           "Live2D_StartUp"};

// Step 4 of the end sequence and its closing steps, after the loads were served.
const Calls kEndParts = {"DeleteAllSoftImages",  "EndScreenLog",
                         "ShutdownNetworkLayer", "Live2D_ShutDown",
                         "StopMusicPlayback",    "MDL_ShutDown",
                         "Graphics_ShutDown",    "EndBaseImageManager",
                         "EndSoftImageHandles",  "EndMovieHandleType",
                         "ShutdownInputSystem",  "EndTextInputBuffer",
                         "ShutdownSoundSystem",  "EndPlatformSoundDecoders",
                         "TeardownMainWindow",   "EndComLibrary"};
// The last six steps of every end sequence, including the one a start runs when it fails after the
// library counts as started; the failure test compares the tail of its recorded calls to this
// list.
const Calls kEndClose = {"RestoreStartupDirectory", "EndArchiveModule",
                         "DumpTrackedAllocs",       "EndLogFile",
                         "EndTrackedMemory",        "UnloadApiTable"};

// Concatenates the parts in the order given; an empty part adds nothing, so a step expected only
// in some cases can be passed as Calls{}.
Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Takes the place of the API table's DestroyWindow so that each destroy attempt appears in the
// call log; whether the window is still found afterwards is decided by the FindWindowCompat
// script, not by this return value.
platform::BOOL RecordDestroyWindow(platform::HWND) {
  RecordCall("DestroyWindow");
  return platform::TRUE;
}

class LibraryStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is loaded before it is copied, so the copy that TearDown puts back is a loaded
    // table.
    EnsureApiTableLoaded();
    savedApi_ = gApiTable;
    savedScreen_ = GraphicsScreen;
    savedSystem_ = GraphicsSystem;
    // From here, every call through the neighbour table is recorded by name, and any single entry
    // can be scripted to return a chosen value.
    LibraryNeighbours = neighbour_test::RecordingTable();
    LibraryFrame.started = 0;
    LibraryFrame.starting = 0;
    LibraryFrame.quitSeen = 0;
    // Windowed mode with a desktop that is not 24 bits lets a start pass the colour-depth check
    // without any full-screen mode queries.
    WindowSettings = WindowSettingsState{};
    WindowSettings.windowed = 1;
    platform::SetDesktop24BitForTest(false);
    // The log and the text log are cleared last, so each test starts from empty records.
    ClearRecordedCalls();
    ClearLoggedTexts();
  }

  // Puts back everything a test may change: the default neighbour table, the saved API table and
  // screen state, the frame flags, the async-load and quit flags, and any frozen test clock.
  void TearDown() override {
    LibraryNeighbours = DefaultLibraryNeighbours();
    gApiTable = savedApi_;
    GraphicsScreen = savedScreen_;
    GraphicsSystem = savedSystem_;
    WindowSettings = WindowSettingsState{};
    LibraryFrame.started = 0;
    LibraryFrame.starting = 0;
    LibraryFrame.quitSeen = 0;
    SetASyncLoadOn(0);
    ClearQuitRequested();
    platform::SetDesktop24BitForTest(false);
    platform::TestClockRelease();
  }

  // Matches whole lines only, trailing line feed included; an empty log gives false.
  static bool Logged(const std::string& line) {
    for (const std::string& text : LoggedTexts()) {
      if (text == line) return true;
    }
    return false;
  }

  // Copies taken in SetUp and restored in TearDown.
  ApiTable savedApi_;
  GraphicsScreenState savedScreen_;
  GraphicsSystemState savedSystem_;
};

TEST_F(LibraryStartupTest, StartAndEndRunEveryStepInOrder) {
  // Both quit flags are set before the start to show that a successful start clears them.
  LibraryFrame.quitSeen = 1;
  SetQuitRequested();
  ASSERT_EQ(StartupLibrary(), 0);
  EXPECT_EQ(RecordedCalls(), kStartSteps);
  EXPECT_EQ(LibraryFrame.started, 1);
  EXPECT_EQ(LibraryFrame.starting, 0);
  EXPECT_EQ(LibraryFrame.quitSeen, 0);
  EXPECT_EQ(IsQuitRequested(), 0);
  const std::vector<std::string> log = LoggedTexts();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "ZOrozedの初期化処理開始\n");
  EXPECT_EQ(log.back(), "ZOrozedの初期化処理終了\n");
  // An indent level of 0 means every indent the start opened was closed again.
  EXPECT_EQ(LoggedIndentLevel(), 0);

  // The end: a load still queued is served first; the window remains after
  // its class is gone until it has been destroyed twice.
  static const platform::HWND window = reinterpret_cast<platform::HWND>(0x5150);
  WindowSettings.mainWindow = window;
  WindowSettings.active = 1;
  WindowSettings.logicalProcessors = 4;
  // With async loading on and requests at 1, the first GetASyncLoadRequestCount returns 1, so one
  // round runs RunDeferredDeletes(0), ServeMainThreadCalls and ThreadSleepMs(1); the second call
  // returns 0, which ends the wait, and RunDeferredDeletes(1) follows.
  SetASyncLoadOn(1);
  int requests = 1;
  neighbour_test::Script("GetASyncLoadRequestCount", [&requests] { return requests--; });
  // Tearing the window down leaves WM_QUIT for the end sequence's pump.
  neighbour_test::Script("TeardownMainWindow", [] {
    platform::PostQuitMessage(0);
    return 0;
  });
  int finds = 0;
  // The first two lookups return the window and the third returns 0. The end therefore runs find,
  // destroy, sleep 100 twice and stops at the third find, as windowGone lists.
  neighbour_test::Script("FindWindowCompat", [&finds] {
    return ++finds <= 2 ? reinterpret_cast<intptr_t>(window) : 0;
  });
  // Only this API entry is replaced; TearDown restores the whole table from savedApi_.
  gApiTable.DestroyWindow = &RecordDestroyWindow;
  // Clears the start's records so that only the end's calls are compared.
  ClearRecordedCalls();
  ClearLoggedTexts();
  ASSERT_EQ(ShutdownLibrary(), 0);
  // Upkeep steps recorded once, between the end parts and the window removal.
  const Calls pumpUpkeep = {"SweepPlayFinishDeleteSounds",
                            "Graphics_Hardware_ReleaseIdleTempObjects",
                            "ProcessMusicHandles",
                            "UpdateKeyboardStateOnce(0)",
                            "ProcessPadVibrationTimers",
                            "PumpNetworkWindow(1)",
                            "RunTrackedMemoryUpkeep",
                            "ReopenWasapiOnDeviceChange",
                            "UpdateTextInput"};
  const Calls windowGone = {"UnregisterClassCompat(ptr,null)",
                            "FindWindowCompat(ptr,null)",
                            "DestroyWindow",
                            "ThreadSleepMs(100)",
                            "FindWindowCompat(ptr,null)",
                            "DestroyWindow",
                            "ThreadSleepMs(100)",
                            "FindWindowCompat(ptr,null)"};
  // Expected order: the queued load is served, then come the end parts, the pump upkeep, the
  // repeated window removal and finally the closing steps.
  EXPECT_EQ(RecordedCalls(),
            Join({{"GetASyncLoadRequestCount", "RunDeferredDeletes(0)", "ServeMainThreadCalls",
                   "ThreadSleepMs(1)", "GetASyncLoadRequestCount", "RunDeferredDeletes(1)"},
                  kEndParts,
                  pumpUpkeep,
                  windowGone,
                  kEndClose}));
  EXPECT_EQ(IsASyncLoadOn(), 0);
  EXPECT_EQ(WindowSettings.endState, 1);
  EXPECT_EQ(LibraryFrame.started, 0);
  EXPECT_EQ(LibraryFrame.quitSeen, 1);
  EXPECT_EQ(LibraryCallLock.initialised, 0) << "the call lock is closed after the end";
}

// An end with no prior start, and a second start, each return 0 and record nothing, so the started
// state guards both entry points.
TEST_F(LibraryStartupTest, ASecondStartAndAnEndBeforeAnyStartDoNothing) {
  EXPECT_EQ(ShutdownLibrary(), 0);
  EXPECT_EQ(RunLibraryShutdown(), 0);
  EXPECT_TRUE(RecordedCalls().empty());
  ASSERT_EQ(StartupLibrary(), 0);
  ClearRecordedCalls();
  ClearLoggedTexts();
  EXPECT_EQ(StartupLibrary(), 0);
  EXPECT_TRUE(RecordedCalls().empty());
  EXPECT_TRUE(LoggedTexts().empty());
}

// The step to fail, the value its script returns, and whether the end sequence must follow the
// failure.
struct FailureCase {
  const char* step;
  int result;
  bool endRuns;  // the model layer fails after the library counts as started
};

TEST_F(LibraryStartupTest, AFailedStepFailsTheStart) {
  // Graphics_StartUp returns -3, but StartupLibrary still reports -1, so the value of a failing
  // step is not passed through.
  const FailureCase cases[] = {{"SetupMainWindow", -1, false},
                               {"SetupInputSystem", -1, false},
                               {"Graphics_StartUp", -3, false},
                               {"MDL_StartUp", -1, true}};
  for (const FailureCase& failure : cases) {
    SCOPED_TRACE(failure.step);
    // A fresh table for each case keeps the previous case's failing script from carrying over.
    LibraryNeighbours = neighbour_test::RecordingTable();
    neighbour_test::Script(failure.step, failure.result);
    ClearRecordedCalls();
    ClearLoggedTexts();
    EXPECT_EQ(StartupLibrary(), -1);
    EXPECT_EQ(LibraryFrame.started, 0);
    EXPECT_EQ(LibraryFrame.starting, 0);
    const Calls calls = RecordedCalls();
    EXPECT_THAT(calls, Contains(failure.step));
    if (failure.endRuns) {
      EXPECT_THAT(calls, Not(Contains("Live2D_StartUp")));
      // The last kEndClose.size() calls. When MDL_StartUp fails, the end has run
      // (TeardownMainWindow is present) and Live2D_StartUp was never reached.
      const Calls tail(calls.end() - static_cast<long>(kEndClose.size()), calls.end());
      EXPECT_EQ(tail, kEndClose);
      EXPECT_THAT(calls, Contains("TeardownMainWindow"));
    } else {
      // Before the library counts as started, the failing step is the last recorded call.
      EXPECT_EQ(calls.back(), failure.step) << "nothing after the failure, no end sequence";
    }
    // The failure path also closes every indent and logs the failure line last.
    EXPECT_EQ(LoggedTexts().back(), "ZOrozedの初期化処理失敗\n");
    EXPECT_EQ(LoggedIndentLevel(), 0);
  }
}

TEST_F(LibraryStartupTest, ATwentyFourBitScreenIsRefused) {
  struct Case {
    const char* name;
    bool desktop24;
    int windowed;
    int scalingMode;
    int wantedDepth;
    bool refused;
  };
  // Refused when the desktop is 24-bit and the screen is windowed or unscaled full screen, or when
  // the wanted depth is 24; scaled full screen on a 24-bit desktop starts.
  const Case cases[] = {{"windowed on a 24-bit desktop", true, 1, 0, 32, true},
                        {"unscaled full screen on a 24-bit desktop", true, 0, 0, 32, true},
                        {"scaled full screen on a 24-bit desktop", true, 0, 1, 32, false},
                        {"a wanted depth of 24", false, 1, 0, 24, true},
                        {"a 32-bit desktop", false, 1, 0, 32, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryNeighbours = neighbour_test::RecordingTable();
    neighbour_test::Script("GetFullScreenScalingMode", c.scalingMode);
    neighbour_test::Script("GetScreenColorDepth", c.wantedDepth);
    // No display modes are offered, so the full-screen cases decide by the depth rules alone.
    neighbour_test::Script("CountDisplayModes", 0);
    platform::SetDesktop24BitForTest(c.desktop24);
    WindowSettings.windowed = c.windowed;
    LibraryFrame.started = 0;
    // Resetting the error code lets a refusal be shown to set it to 0x01010001 in this case.
    LibraryFrame.lastErrorCode = 0;
    ClearRecordedCalls();
    ClearLoggedTexts();
    EXPECT_EQ(RunLibraryStartup(), c.refused ? -1 : 0);
    EXPECT_EQ(LibraryFrame.starting, 0);
    if (c.refused) {
      // A refusal comes before LogSystemInformation, and the 24-bit message is the line just
      // before the failure line.
      EXPECT_THAT(RecordedCalls(), Not(Contains("LogSystemInformation")));
      const std::vector<std::string> log = LoggedTexts();
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[log.size() - 2], "ZOrozedは２４ビットカラーモードに対応していません\n");
      EXPECT_EQ(log.back(), "ZOrozedの初期化処理失敗\n");
      EXPECT_EQ(LibraryFrame.lastErrorCode, 0x01010001);
      EXPECT_EQ(LoggedIndentLevel(), 0);
    } else {
      EXPECT_EQ(LibraryFrame.started, 1);
    }
  }
}

// The display offers 640 x 480 at 32 bits only.
int OneDisplayMode(int display) {
  // Records the display index, so the log shows which display was scanned (1 here, from
  // chosenDisplay).
  RecordCall("CountDisplayModes(" + std::to_string(display) + ")");
  return 1;
}

// Ignores both indexes and always fills the one mode, returning the same pointer it was given.
DisplayModeRecord* Only640x480x32(DisplayModeRecord* out, int, int) {
  *out = {640, 480, 32, 60};
  return out;
}

// Full screen asks for 640x480 at 16 bits on a display that offers only 32. With hardware on, the
// start sets 640,480,32 at the refresh rate of 75 and rescans; the software renderer rescans
// without setting a mode; 800x600 gets a single scan.
TEST_F(LibraryStartupTest, AMissingFullScreenModeOf640x480x16IsTriedOnceAt32Bits) {
  struct Case {
    const char* name;
    int width;
    int height;
    int hardwareOff;
    Calls between;  // what comes between the display's first scan and the 24-bit check
    int missingLines;
  };
  const Case cases[] = {
      {"hardware asks for 32 bits",
       640,
       480,
       0,
       {"CountDisplayModes(1)", "SetScreenMode(640,480,32,75)", "CountDisplayModes(1)"},
       1},
      {"the software renderer takes 32 bits as they are",
       640,
       480,
       1,
       {"CountDisplayModes(1)", "CountDisplayModes(1)"},
       1},
      {"another size is not retried", 800, 600, 0, {"CountDisplayModes(1)"}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryNeighbours = neighbour_test::RecordingTable();
    // These two entries replace the recording ones, so the display count records itself with its
    // index and the mode entry records nothing.
    LibraryNeighbours.CountDisplayModes = &OneDisplayMode;
    LibraryNeighbours.GetDisplayModeEntry = &Only640x480x32;
    neighbour_test::Script("GetFullScreenScalingMode", 1);
    neighbour_test::Script("GetScreenColorDepth", 16);
    // A table entry captures nothing: the case's size waits here.
    static int wantedWidth;
    // Statics are used because a lambda must capture nothing to fit in a table entry; they are set
    // again before each case's start.
    static int wantedHeight;
    wantedWidth = c.width;
    wantedHeight = c.height;
    LibraryNeighbours.GetScreenModeSize = [](int* w, int* h) {
      RecordCall("GetScreenModeSize");
      *w = wantedWidth;
      *h = wantedHeight;
      return 0;
    };
    GraphicsScreen.displayChosen = 1;
    GraphicsScreen.chosenDisplay = 1;
    // This refresh rate is the 75 expected in SetScreenMode.
    GraphicsScreen.refreshRate = 75;
    GraphicsSystem.hardwareOff = c.hardwareOff;
    WindowSettings.windowed = 0;
    WindowSettings.hostWindowMode = 0;
    WindowSettings.mainWindow = reinterpret_cast<platform::HWND>(0x77);
    LibraryFrame.started = 0;
    ClearRecordedCalls();
    ClearLoggedTexts();
    ASSERT_EQ(RunLibraryStartup(), 0);
    // Whether Graphics_Platform_EnumerateDisplays is expected is read from GraphicsScreen.displays
    // as it stands after the start has run.
    const Calls expected =
        Join({{"LoadApiTable", "InitSineTable", "InitDefaultCodes", "InitArchiveModule",
               "InstallFileAccessTableWide(null)", "SaveStartupDirectory", "InitLogFile",
               "GetFullScreenScalingMode", "GetScreenColorDepth", "GetScreenModeSize"},
              GraphicsScreen.displays == nullptr ? Calls{"Graphics_Platform_EnumerateDisplays"}
                                                 : Calls{},
              c.between,
              {"GetScreenColorDepth"}});
    const Calls calls = RecordedCalls();
    // Only the prefix is compared in order; later calls are checked by Contains.
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + static_cast<long>(expected.size())), expected);
    // Full screen of a scaled mode: the window comes to the front, topmost.
    EXPECT_THAT(calls, Contains("ForceWindowToForeground(ptr,1)"));
    const std::vector<std::string> log = LoggedTexts();
    EXPECT_THAT(log, Contains("設定されている画面設定 " + std::to_string(c.width) + "x" +
                              std::to_string(c.height) + " 16bit color\n"));
    // Each case logs exactly one missing-mode line, so the retry at 32 bits does not add a second
    // one.
    int missing = 0;
    for (const std::string& line : log) missing += line == "対応している画面モードなし\n" ? 1 : 0;
    EXPECT_EQ(missing, c.missingLines);
  }
}

TEST_F(LibraryStartupTest, TheWindowForgetsItsPlacementOnlyOnceTheStartHasEnded) {
  // Both placement flags are set before the start; a successful start leaves both at 0.
  WindowSettings.positionSet = 1;
  WindowSettings.positionClearDeferred = 1;
  ASSERT_EQ(StartupLibrary(), 0);
  EXPECT_EQ(WindowSettings.positionSet, 0);
  EXPECT_EQ(WindowSettings.positionClearDeferred, 0);
}

}  // namespace
