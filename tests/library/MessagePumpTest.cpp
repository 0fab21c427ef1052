// The message pump and the wait over a recorded neighbour table, with the
// thread's messages, the dialog, the accelerators and the cursor scripted
// through the platform function table, on the test clock.
#include "Windows/MessagePump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "LibraryNeighbours.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "platform/TestClock.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/NeighbourRecorder.h"

namespace {

using namespace platform;
using ::testing::Contains;
using ::testing::Not;
using Calls = std::vector<std::string>;

// Fake window handles, only compared with message and settings fields and never passed to the real
// system.
HWND const kMain = reinterpret_cast<HWND>(0x1000);
HWND const kDialog = reinterpret_cast<HWND>(0x2000);

// The thread's scripted message queue.
std::deque<MSG>& Queue() {
  // A function-local static, so the scripted functions, which take no test object, share one
  // queue. SetUp clears it.
  static std::deque<MSG> queue;
  return queue;
}

void Post(HWND window, UINT message, WPARAM wParam = 0) {
  MSG entry{};
  entry.hwnd = window;
  entry.message = message;
  entry.wParam = wParam;
  Queue().push_back(entry);
}

// Follows the PeekMessage window filter: null matches every message, -1 only messages with no
// window, and any other handle only its own.
bool Matches(const MSG& message, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return message.hwnd == nullptr;
  return message.hwnd == filter;
}

// Returns the oldest matching message and erases it under PM_REMOVE. The function returns right
// after the erase, so the erased iterator is not used again.
BOOL ScriptedPeek(MSG* out, HWND window, UINT, UINT, UINT remove) {
  for (auto entry = Queue().begin(); entry != Queue().end(); ++entry) {
    if (!Matches(*entry, window)) continue;
    *out = *entry;
    if ((remove & PM_REMOVE) != 0) Queue().erase(entry);
    return TRUE;
  }
  return FALSE;
}

LRESULT ScriptedDispatch(const MSG* message) {
  // The number is recorded in decimal, so 0x400 appears as Dispatch(1024).
  RecordCall("Dispatch(" + std::to_string(message->message) + ")");
  return 0;
}

// Always reports that nothing was translated.
BOOL ScriptedTranslate(const MSG*) { return FALSE; }

// The dialog takes the messages sent to it.
BOOL ScriptedDialog(HWND dialog, MSG* message) {
  if (message->hwnd != dialog) return FALSE;
  RecordCall("Dialog(" + std::to_string(message->message) + ")");
  return TRUE;
}

// Message 0x500 is an accelerator key.
int ScriptedAccelerator(HWND, HACCEL, MSG* message) { return message->message == 0x500 ? 1 : 0; }

// The position ScriptedCursor reports. Tests set it before each pump.
POINT& Cursor() {
  static POINT cursor;
  return cursor;
}

BOOL ScriptedCursor(POINT* point) {
  RecordCall("GetCursorPos");
  *point = Cursor();
  return TRUE;
}

// Records the rectangle so a test can check the exact clip bounds.
BOOL ScriptedClip(const RECT* rect) {
  RecordCall("ClipCursor(" + std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
             std::to_string(rect->right) + "," + std::to_string(rect->bottom) + ")");
  return TRUE;
}

// The upkeep at the end of every pump with a window, four processors.
const Calls kUpkeep = {"SweepPlayFinishDeleteSounds",
                       "Graphics_Hardware_ReleaseIdleTempObjects",
                       "RunDeferredDeletes(0)",
                       "ServeMainThreadCalls",
                       "ProcessMusicHandles",
                       "UpdateKeyboardStateOnce(0)",
                       "ProcessPadVibrationTimers",
                       "PumpNetworkWindow(1)",
                       "RunTrackedMemoryUpkeep",
                       "ReopenWasapiOnDeviceChange",
                       "UpdateTextInput"};

// Counts exact matches of one call in a recorded list.
int Count(const Calls& calls, const std::string& call) {
  int count = 0;
  for (const std::string& each : calls) count += each == call ? 1 : 0;
  return count;
}

class MessagePumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is loaded before the copy so that TearDown restores loaded entries.
    EnsureApiTableLoaded();
    saved_ = gApiTable;
    gApiTable.PeekMessageW = &ScriptedPeek;
    gApiTable.PeekMessageA = &ScriptedPeek;
    gApiTable.DispatchMessageW = &ScriptedDispatch;
    gApiTable.DispatchMessageA = &ScriptedDispatch;
    gApiTable.TranslateMessage = &ScriptedTranslate;
    gApiTable.IsDialogMessageW = &ScriptedDialog;
    gApiTable.IsDialogMessageA = &ScriptedDialog;
    gApiTable.TranslateAcceleratorW = &ScriptedAccelerator;
    gApiTable.TranslateAcceleratorA = &ScriptedAccelerator;
    gApiTable.GetCursorPos = &ScriptedCursor;
    // The table holds ClipCursor as a FARPROC, hence the cast.
    gApiTable.ClipCursor = reinterpret_cast<FARPROC>(&ScriptedClip);
    Queue().clear();
    // Neighbour calls go to a recording table, whose recorded names are compared with kUpkeep.
    LibraryNeighbours = neighbour_test::RecordingTable();
    LibraryFrame.quitSeen = 0;
    LibraryFrame.inPump = 0;
    LibraryFrame.pumpGuard = 0;
    WindowSettings = WindowSettingsState{};
    WindowSettings.mainWindow = kMain;
    WindowSettings.windowed = 1;
    WindowSettings.active = 1;
    WindowSettings.logicalProcessors = 4;
    // The test thread is made the main thread. A later test relies on this when it pumps from a
    // different thread.
    WindowSettings.mainThreadId = static_cast<int>(gApiTable.GetCurrentThreadId());
    // Frozen time moves only by the test's own steps. With sleeps advancing it, every sleep the
    // pump makes counts as elapsed time.
    TestClockFreeze();
    TestClockSetSleepAdvances(true);
    ClearQuitRequested();
    ClearRecordedCalls();
  }

  void TearDown() override {
    LibraryNeighbours = DefaultLibraryNeighbours();
    gApiTable = saved_;
    WindowSettings = WindowSettingsState{};
    LibraryFrame.quitSeen = 0;
    ClearQuitRequested();
    TestClockSetSleepAdvances(false);
    TestClockRelease();
  }

  ApiTable saved_;
};

TEST_F(MessagePumpTest, MessagesAreDispatchedAndTheUpkeepRunsInItsOrder) {
  // 0x400 and 0x401 are dispatched as 1024 and 1025, the second with no window. 0x500 is taken as
  // an accelerator.
  Post(kMain, 0x400);
  Post(nullptr, 0x401);
  Post(kMain, 0x500);  // translated as an accelerator, not dispatched
  EXPECT_EQ(PumpMessagesUnlocked(), 0);
  Calls expected = {"Dispatch(1024)", "Dispatch(1025)", "AutoShowMenuInFullScreen"};
  expected.insert(expected.end(), kUpkeep.begin(), kUpkeep.end());
  EXPECT_EQ(RecordedCalls(), expected);
  EXPECT_TRUE(Queue().empty());
  // The in-pump flag must be cleared again on the way out.
  EXPECT_EQ(LibraryFrame.inPump, 0);

  // One processor: no sound thread, so the pump refills the sounds first.
  WindowSettings.logicalProcessors = 1;
  ClearRecordedCalls();
  EXPECT_EQ(PumpMessagesUnlocked(), 0);
  expected = {"AutoShowMenuInFullScreen", "ProcessStreamSoundsAndBeeps", "RefillSoftSoundPlayers",
              "ProcessSoundBufferCycles", "SweepStoppedPlayingSounds"};
  expected.insert(expected.end(), kUpkeep.begin(), kUpkeep.end());
  EXPECT_EQ(RecordedCalls(), expected);
}

TEST_F(MessagePumpTest, AfterQuitThisAndEveryLaterPumpReportTheEnd) {
  Post(kMain, 0x400);
  // WM_QUIT is 18, and it is dispatched before the pump reports the end.
  Post(nullptr, WM_QUIT);
  Post(kMain, 0x402);  // after the end: left for nobody
  // -1 marks the end, and quitSeen and the quit request are set together.
  EXPECT_EQ(PumpMessagesUnlocked(), -1);
  EXPECT_EQ(LibraryFrame.quitSeen, 1);
  EXPECT_EQ(IsQuitRequested(), 1);
  const Calls calls = RecordedCalls();
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 2), (Calls{"Dispatch(1024)", "Dispatch(18)"}));
  // Once the end is seen, no deferred deletes or main-thread calls are served.
  EXPECT_THAT(calls, Not(Contains("RunDeferredDeletes(0)")));
  // 0x402, posted after WM_QUIT, stays queued and is not dispatched by this or any later pump.
  EXPECT_THAT(calls, Not(Contains("Dispatch(1026)")));
  ClearRecordedCalls();
  EXPECT_EQ(PumpMessagesUnlocked(), -1);
  // The locked entry point reports the end too.
  EXPECT_EQ(PumpMessages(), -1);
  EXPECT_THAT(RecordedCalls(), Not(Contains("Dispatch(1026)")));
}

TEST_F(MessagePumpTest, TheDialogTakesItsMessagesFirst) {
  WindowSettings.dialogWindow = kDialog;
  // 0x410 = 1040 goes to the dialog, while the main window's 0x411 = 1041 is dispatched.
  Post(kDialog, 0x410);
  Post(kMain, 0x411);
  EXPECT_EQ(PumpMessagesUnlocked(), 0);
  const Calls calls = RecordedCalls();
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 2), (Calls{"Dialog(1040)", "Dispatch(1041)"}));
}

// Scripted state for the idle-wait tests: the number of waiting rounds, the round that queues an
// activation, and the clock at each repaint.
int gIdleRounds;
int gActivateAtRound;
std::vector<int> gRefreshTimes;

// The window procedure queues an activation change while the pump dispatches.
void QueueActivation() {
  WindowSettingsState& settings = WindowSettings;
  // Writes into the slot after the last queued entry, wrapping around. With read at the last slot
  // and one entry queued, the new entry goes to slot 0.
  const int slot = (settings.activationRead + settings.activationCount) % ActivationQueueSize;
  settings.activationWParam[slot] = 1;
  settings.activationCount += 1;
}

int CountIdleRound() {
  // Records itself, because replacing the neighbour entry bypasses the recorder.
  RecordCall("ServeMainThreadCalls");
  if (++gIdleRounds == gActivateAtRound) QueueActivation();
  // The window asks for a repaint again at once.
  WindowSettings.repaintPending = 1;
  return 0;
}

int RecordRefresh() {
  gRefreshTimes.push_back(GetTimeMs());
  return 0;
}

TEST_F(MessagePumpTest, AnInactiveWindowWaitsRepaintingAtMostEvery64Ms) {
  gIdleRounds = 0;
  gActivateAtRound = 100;
  gRefreshTimes.clear();
  LibraryNeighbours.ServeMainThreadCalls = &CountIdleRound;
  LibraryNeighbours.RefreshScreenFromBack = &RecordRefresh;
  WindowSettings.active = 0;
  const int start = GetTimeMs();
  WindowSettings.repaintStartTime = start;
  EXPECT_EQ(PumpMessagesUnlocked(), 0);
  // The upkeep at the pump's end serves the main-thread calls once more.
  EXPECT_EQ(gIdleRounds, 100 + 1) << "the pump returns once an activation arrives";
  EXPECT_THAT(RecordedCalls(), Contains("ActivateWindowChange(1,0,0,0)"));
  EXPECT_EQ(WindowSettings.waitingWhileInactive, 0);
  // Two 1 ms sleeps a round; a repaint once more than 64 ms have passed.
  EXPECT_EQ(GetTimeMs() - start, 200);
  // With 2 ms rounds, the first elapsed time past 64 ms is 65. After each repaint, the next time
  // past 64 comes 66 ms later, giving 65, 131 and 197.
  EXPECT_EQ(gRefreshTimes, (std::vector<int>{start + 65, start + 131, start + 197}));
  // Recorded once per waiting round and once more by the final upkeep.
  EXPECT_EQ(Count(RecordedCalls(), "RunTrackedMemoryUpkeep"), 100 + 1);

  // Without a request there is no repaint.
  gIdleRounds = 0;
  gActivateAtRound = 80;
  gRefreshTimes.clear();
  // A captureless lambda converts to the function pointer the table holds. This one leaves
  // repaintPending at 0.
  LibraryNeighbours.ServeMainThreadCalls = [] {
    if (++gIdleRounds == gActivateAtRound) QueueActivation();
    return 0;
  };
  WindowSettings.repaintPending = 0;
  EXPECT_EQ(PumpMessagesUnlocked(), 0);
  EXPECT_TRUE(gRefreshTimes.empty());
}

TEST_F(MessagePumpTest, AnInactiveWindowsWaitEndsOnQuitOrForAnotherThread) {
  WindowSettings.active = 0;
  gIdleRounds = 0;
  LibraryNeighbours.ServeMainThreadCalls = [] {
    // WM_QUIT is posted during the third round and taken in the fourth.
    if (++gIdleRounds == 3) Post(nullptr, WM_QUIT);
    return 0;
  };
  EXPECT_EQ(PumpMessagesUnlocked(), -1);
  EXPECT_EQ(gIdleRounds, 4) << "the round that took WM_QUIT still ran its upkeep";

  // The flag set by the first part is cleared so the pump does not report the end at once.
  LibraryFrame.quitSeen = 0;
  gIdleRounds = 0;
  LibraryNeighbours.ServeMainThreadCalls = [] {
    ++gIdleRounds;
    return 0;
  };
  int result = 1;
  // From a thread other than mainThreadId, the inactive wait makes one round and returns 0.
  std::thread other([&result] { result = PumpMessagesUnlocked(); });
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(gIdleRounds, 1 + 1) << "one round, then the upkeep";

  // Once the end sequence has begun the window gets ten rounds.
  gIdleRounds = 0;
  WindowSettings.endState = 1;
  EXPECT_EQ(PumpMessagesUnlocked(), 0);
  EXPECT_EQ(gIdleRounds, 10 + 1);
}

TEST_F(MessagePumpTest, QueuedActivationsRunInArrivalOrderAcrossTheRingsWrap) {
  WindowSettingsState& settings = WindowSettings;
  // Reading starts two slots before the end, so the four entries take the last two slots and then
  // slots 0 and 1.
  settings.activationRead = ActivationQueueSize - 2;
  const int slots[] = {ActivationQueueSize - 2, ActivationQueueSize - 1, 0, 1};
  for (int index = 0; index < 4; ++index) {
    settings.activationWParam[slots[index]] = index + 1;
    settings.activationLParam[slots[index]] = 10 * (index + 1);
    // fromApp alternates 0, 1, 0, 1, and it appears as the third argument of each
    // ActivateWindowChange.
    settings.activationFromApp[slots[index]] = index % 2;
  }
  settings.activationCount = 4;
  settings.closing = 1;
  EXPECT_EQ(PumpMessagesUnlocked(), 0);
  EXPECT_EQ(settings.activationCount, 4) << "a closing window leaves them";
  settings.closing = 0;
  ClearRecordedCalls();
  EXPECT_EQ(PumpMessagesUnlocked(), 0);
  // Each entry comes out as (wParam, lParam, fromApp, 0) in arrival order. The read position ends
  // at (size - 2 + 4) mod size = 2.
  EXPECT_EQ(neighbour_test::CallsWithout(kUpkeep),
            (Calls{"AutoShowMenuInFullScreen", "ActivateWindowChange(1,10,0,0)",
                   "ActivateWindowChange(2,20,1,0)", "ActivateWindowChange(3,30,0,0)",
                   "ActivateWindowChange(4,40,1,0)"}));
  EXPECT_EQ(settings.activationCount, 0);
  EXPECT_EQ(settings.activationRead, 2);
}

// The application's activation sets the active flag when windowed or when
// the full-screen mode setting is 0, from the low word of wParam.
TEST_F(MessagePumpTest, ActivatingTheApplicationSetsTheActiveFlag) {
  struct Case {
    int windowed;
    int scalingMode;
    WPARAM wParam;
    int activeBefore;
    int activeAfter;
  };
  WindowSettings.runWhileInactive = 1;  // an inactive window does not wait here
  // Windowed, the low word decides: 0x10000 gives 0 and 0x10001 gives 1. In full screen, mode 0
  // stores the value, so 7 stays 7, while mode 2 keeps the old flag in both cases.
  for (const Case& c : {Case{1, 1, 0x10000, 1, 0}, Case{1, 1, 0x10001, 0, 1}, Case{0, 0, 0, 1, 0},
                        Case{0, 0, 7, 0, 7}, Case{0, 2, 0, 1, 1}, Case{0, 2, 1, 0, 0}}) {
    WindowSettings.windowed = c.windowed;
    WindowSettings.active = c.activeBefore;
    // Sets the value the recording table returns for the scaling mode query.
    neighbour_test::Script("GetFullScreenScalingMode", c.scalingMode);
    ClearRecordedCalls();
    Post(kMain, WM_ACTIVATEAPP, c.wParam);
    EXPECT_EQ(PumpMessagesUnlocked(), 0);
    EXPECT_EQ(WindowSettings.active, c.activeAfter) << c.windowed << " " << c.scalingMode << " " << c.wParam;
    EXPECT_THAT(RecordedCalls(), Contains("Dispatch(28)")) << "the window procedure sees it too";
  }

  // After WM_QUIT the message is dropped, but the flag is set first.
  WindowSettings.windowed = 1;
  WindowSettings.active = 1;
  ClearRecordedCalls();
  Post(nullptr, WM_QUIT);
  Post(kMain, WM_ACTIVATEAPP, 0);
  EXPECT_EQ(PumpMessagesUnlocked(), -1);
  EXPECT_EQ(WindowSettings.active, 0);
  EXPECT_THAT(RecordedCalls(), Not(Contains("Dispatch(28)")));
}

// Deactivated, a window that must not run waits in the pump until the
// application is active again.
TEST_F(MessagePumpTest, AnApplicationDeactivatedInThePumpWaitsThereUntilItIsActiveAgain) {
  gIdleRounds = 0;
  // Rounds wait with no activation until round 3 posts one. runWhileInactive is 0 from the reset
  // settings, so the deactivated window waits.
  LibraryNeighbours.ServeMainThreadCalls = [] {
    if (++gIdleRounds == 3) Post(kMain, WM_ACTIVATEAPP, 1);
    return 0;
  };
  Post(kMain, WM_ACTIVATEAPP, 0);
  EXPECT_EQ(PumpMessagesUnlocked(), 0);
  EXPECT_EQ(WindowSettings.active, 1);
  EXPECT_EQ(gIdleRounds, 3 + 1 + 1) << "three waiting rounds, the one that took the activation, the upkeep";
  // Both WM_ACTIVATEAPP messages reach the window procedure.
  EXPECT_EQ(Count(RecordedCalls(), "Dispatch(28)"), 2);
}

int gNestedResult;

// Stands in for the last upkeep call, pumps again from inside it and saves the nested result.
int PumpFromTextInput() {
  RecordCall("UpdateTextInput");
  gNestedResult = PumpMessagesUnlocked();
  return 0;
}

TEST_F(MessagePumpTest, APumpDuringTheTextInputUpkeepReturnsAtOnce) {
  LibraryNeighbours.UpdateTextInput = &PumpFromTextInput;
  // With quitSeen set beforehand the outer pump reports the end, yet its upkeep still runs and
  // reaches the nested call.
  LibraryFrame.quitSeen = 1;
  gNestedResult = 5;
  EXPECT_EQ(PumpMessagesUnlocked(), -1);
  // The nested pump returns 0 at once rather than -1, and UpdateTextInput runs only once, so no
  // deeper pump ran.
  EXPECT_EQ(gNestedResult, 0);
  EXPECT_EQ(Count(RecordedCalls(), "UpdateTextInput"), 1);
  // The guard is released when the outer pump finishes.
  EXPECT_EQ(LibraryFrame.pumpGuard, 0);
}

TEST_F(MessagePumpTest, TheCursorIsClippedOnceItIsInsideTheClientArea) {
  WindowSettings.cursorClip = 1;
  WindowSettings.clientRect = {100, 50, 740, 530};
  Cursor() = {100, 300};  // on the left edge: outside
  PumpMessagesUnlocked();
  EXPECT_EQ(WindowSettings.cursorClipped, 0);
  Cursor() = {740, 530};  // the far corner is inside
  ClearRecordedCalls();
  PumpMessagesUnlocked();
  EXPECT_EQ(WindowSettings.cursorClipped, 1);
  const Calls calls = RecordedCalls();
  // The clip uses the client rectangle and follows the cursor read that found the cursor inside.
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 2),
            (Calls{"GetCursorPos", "ClipCursor(100,50,740,530)"}));
  ClearRecordedCalls();
  PumpMessagesUnlocked();
  // Once clipped, the pump stops reading the cursor.
  EXPECT_THAT(RecordedCalls(), Not(Contains("GetCursorPos")));
}

int gToggleCallbacks;

TEST_F(MessagePumpTest, AToggleRequestSwitchesTheWindowModeOnTheMainThread) {
  gToggleCallbacks = 0;
  WindowSettings.windowModeToggleRequest = 1;
  // Captureless, as the settings field requires. It adds the int behind the data pointer.
  WindowSettings.windowModeChangeCallback = [](void* data) {
    gToggleCallbacks += *static_cast<int*>(data);
  };
  // static so the pointer stays valid while the settings hold it.
  static int step = 2;
  WindowSettings.windowModeChangeData = &step;
  PumpMessagesUnlocked();
  EXPECT_THAT(RecordedCalls(), Not(Contains("ChangeWindowMode(0)"))) << "toggling is not allowed";
  WindowSettings.windowModeToggleAllowed = 1;
  WindowSettings.windowed = 0;
  // In full screen with scaling mode 1, the mode is queried and ChangeWindowMode(1) follows.
  neighbour_test::Script("GetFullScreenScalingMode", 1);
  ClearRecordedCalls();
  PumpMessagesUnlocked();
  EXPECT_EQ(neighbour_test::CallsWithout(kUpkeep),
            (Calls{"GetFullScreenScalingMode", "ChangeWindowMode(1)", "AutoShowMenuInFullScreen"}));
  // The request is consumed and the callback runs once, adding 2.
  EXPECT_EQ(WindowSettings.windowModeToggleRequest, 0);
  EXPECT_EQ(gToggleCallbacks, 2);
}

TEST_F(MessagePumpTest, WithoutAWindowThePumpOnlyReportsTheEnd) {
  WindowSettings.mainWindow = nullptr;
  Post(nullptr, 0x400);
  // With no main window, no message is dispatched and no upkeep runs, and 0 comes back. Once
  // quitSeen is set, the result is -1.
  EXPECT_EQ(PumpMessagesUnlocked(), 0);
  EXPECT_TRUE(RecordedCalls().empty());
  LibraryFrame.quitSeen = 1;
  EXPECT_EQ(PumpMessagesUnlocked(), -1);
}

// ---- The wait ---------------------------------------------------------------

TEST_F(MessagePumpTest, AShortWaitOnlySpins) {
  // Each clock reading advances 1 ms, so a spinning wait ends after a bounded number of reads.
  TestClockSetStepPerRead(1);
  const int start = GetTimeMs();
  EXPECT_EQ(WaitMilliseconds(3), 0);
  EXPECT_TRUE(RecordedCalls().empty()) << "no pump";
  EXPECT_GE(GetTimeMs() - start, 3);
  // Zero and negative waits return at once with nothing recorded.
  EXPECT_EQ(WaitMilliseconds(0), 0);
  EXPECT_EQ(WaitMilliseconds(-5), 0);
  EXPECT_TRUE(RecordedCalls().empty());
}

int gPumps;

int CountPump() {
  ++gPumps;
  return 0;
}

TEST_F(MessagePumpTest, ALongWaitPumpsUntil4MsBeforeItsEndThenSpins) {
  gPumps = 0;
  // UpdateTextInput is the last upkeep call, so counting it counts pumps.
  LibraryNeighbours.UpdateTextInput = &CountPump;
  // Every reading moves the clock 1 ms on, and so does every sleep: a pump
  // and its sleep take 2 ms, from the first reading's 1 ms on.
  TestClockSetStepPerRead(1);
  const uint64_t before = GetPerfCount();
  EXPECT_EQ(WaitMilliseconds(20), 0);
  EXPECT_EQ(gPumps, 8) << "pumps at 0, 2, ... 14 ms of the wait";
  // The spin ended at 20 ms: the next reading is the one after it.
  EXPECT_EQ(GetPerfCount() - before, MsToPerfCount(22));
}

TEST_F(MessagePumpTest, AWaitEndsEarlyWhenThePumpReportsTheEnd) {
  gPumps = 0;
  LibraryNeighbours.UpdateTextInput = [] {
    // The second pump marks the end. The wait then stops pumping and still returns 0.
    if (++gPumps == 2) LibraryFrame.quitSeen = 1;
    return 0;
  };
  const int start = GetTimeMs();
  EXPECT_EQ(WaitMilliseconds(1000), 0);
  EXPECT_EQ(gPumps, 2);
  EXPECT_EQ(GetTimeMs() - start, 1);
}

}  // namespace
