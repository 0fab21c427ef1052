// The main window's procedure: the hook, activation changes and their queue,
// typed characters, the wheel, sizing, touch and the other messages it acts on.
#include <SDL.h>

#include "Sound/SoundOutput.h"
#include "tests/library/Window/WindowTestSupport.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Keys.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"
#include "platform/d3d/DeviceProfile.h"
#include "Graphics/MaskLayer.h"
#include "tests/support/D3D11Backend.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestMovie.h"

namespace {

using namespace platform;

using Calls = std::vector<std::string>;

// Calls MainWindowProc directly with the library's main window, so the message skips the queue and
// any hook runs at once; the return value is the procedure's own result.
LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return MainWindowProc(WindowSettings.mainWindow, message, wParam, lParam);
}

// Claims only WM_KEYDOWN: setting the handled flag makes the procedure return the hook's 77 and
// skip its own handling. Every other message returns 0 without the flag and goes on to the
// library.
LRESULT HandleKeysInHook(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_KEYDOWN) {
    SetHookMessageHandled(1);
    return 77;
  }
  return 0;
}

TEST_F(WindowLayerTest, AMessageTheHookHandlesIsNotSeenByTheLibrary) {
  ASSERT_EQ(Start(), 0);
  SetWindowMessageHook(HandleKeysInHook);
  // 77 can only come from the hook, so this shows the hook's result was passed back and nothing
  // was stocked.
  EXPECT_EQ(Send(WM_KEYDOWN, VK_LEFT), 77);
  EXPECT_TRUE(StockedUnits().empty());
  // The hook does not claim WM_CHAR, so the library still stocks it.
  Send(WM_CHAR, 'x');
  EXPECT_EQ(StockedUnits(), u"x");
  SetWindowMessageHook(nullptr);
  // With the hook removed, the same key reaches the library, and VK_LEFT is stocked as 0x1D, the
  // code the editing-key table gives it.
  Send(WM_KEYDOWN, VK_LEFT);
  EXPECT_EQ(StockedUnits(), u"x\x1D");
}

// A global because the hook is a plain function pointer with no context; the test clears it right
// before installing the hook.
std::vector<UINT> gMainMessages;

LRESULT RecordMain(HWND, UINT message, WPARAM, LPARAM) {
  gMainMessages.push_back(message);
  return 0;
}

TEST_F(WindowLayerTest, ASecondWindowsEventsReachOnlyItsOwnProcedure) {
  ASSERT_EQ(Start(), 0);
  // Drains the main window's pending events before the hook is installed, so they cannot land in
  // gMainMessages.
  Pump();
  RecordingWindow other;
  gMainMessages.clear();
  SetWindowMessageHook(RecordMain);
  sdl_events::Key(other.get(), SDL_SCANCODE_K, true);
  sdl_events::Window(other.get(), SDL_WINDOWEVENT_CLOSE);
  Pump();
  SetWindowMessageHook(nullptr);
  // The hook saw no message at all, so neither the key nor the close was routed to the main
  // procedure.
  EXPECT_TRUE(gMainMessages.empty());
  EXPECT_EQ(other.Of(WM_KEYDOWN).size(), 1u);
  // The close destroys only the window it was aimed at; the main window lives on and no quit is
  // seen.
  EXPECT_FALSE(IsWindow(other.get()));
  EXPECT_TRUE(IsWindow(Main()));
  EXPECT_EQ(LibraryFrame.quitSeen, 0);
}

TEST_F(WindowLayerTest, ActivationsWhileThePumpDispatchesWaitInTheQueueUpTo512) {
  ASSERT_EQ(Start(), 0);
  InstallRecordingBackend(1);
  GraphicsBackendKind = 1;
  // Marking the pump as dispatching makes QueueOrRunActivation queue each change instead of
  // running it.
  LibraryFrame.inPump = 1;
  // Alternates deactivation and activation 512 times; index 511 is odd, so the newest entry is an
  // activation.
  for (int index = 0; index < ActivationQueueSize; ++index) {
    QueueOrRunActivation(index % 2 == 0 ? 0 : 1, 0, 0, 0);
  }
  EXPECT_EQ(WindowSettings.activationCount, 512);
  // Nothing has run yet: the state is still the active one from start-up, and no backend call was
  // recorded.
  EXPECT_EQ(GetWindowActiveState(), 1);
  EXPECT_TRUE(RecordedCalls().empty());
  // The 513th runs at once.
  QueueOrRunActivation(0, 0, 0, 0);
  // It left the window inactive without joining the queue, so the count stays 512.
  EXPECT_EQ(GetWindowActiveState(), 0);
  EXPECT_EQ(WindowSettings.activationCount, 512);
  LibraryFrame.inPump = 0;
  ClearRecordedCalls();
  // The pump runs the queue oldest first: deactivation (no change now),
  // activation, ...
  EXPECT_EQ(Pump(), 0);
  // The pump empties all 512 entries. Entry 0 deactivates a window that is already inactive, so it
  // changes nothing. Entry 1 activates, and with backend kind 1 that begins with the device-lost
  // check. Entry 511 is the last and activates, so the window ends active.
  EXPECT_EQ(WindowSettings.activationCount, 0);
  EXPECT_EQ(GetWindowActiveState(), 1);
  const Calls calls = RecordedCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "Graphics_D3D9_CheckDeviceLost()");

  // A closing library leaves the queue alone.
  LibraryFrame.inPump = 1;
  QueueOrRunActivation(0, 0, 0, 0);
  LibraryFrame.inPump = 0;
  // Closing is set only after the deactivation was queued, so the pump finds one entry and must
  // leave it, keeping the count at 1.
  WindowSettings.closing = 1;
  Pump();
  EXPECT_EQ(WindowSettings.activationCount, 1);
  WindowSettings.closing = 0;
}

// One row of the activation table. The int and bool fields are copied into the matching globals
// before the call. wParam follows WM_ACTIVATE: a nonzero low word activates, and a nonzero high
// word marks the window as minimised.
struct ActivationCase {
  const char* name;
  int windowed;
  int fullScreenMode;
  int backend;
  int started;
  int runWhileInactive;
  bool directDraw;
  bool restoreHandler;
  WPARAM wParam;
  // The expected return of ActivateWindowChange: 0, or -1 for the scaled Direct3D 9 deactivation
  // without a restore handler.
  int result;
  // The expected backend calls in order, with the pause and resume marks placed where a movie is
  // paused or resumed; the test loop separates the two.
  Calls calls;
  int d3d11FullScreen = -1;  // the main swap chain's full-screen state after; -1: not looked at
};

// A Direct3D 11 device with a windowed swap chain for the main window, on a
// card whose one output spans the whole desktop.
int StartDirect3D11(platform::DeviceProfile* profile) {
  using namespace platform;
  profile->name = "window test";
  AdapterProfile adapter;
  adapter.description = u"Window test adapter";
  adapter.outputs.push_back(
      OutputProfile{u"\\\\.\\DISPLAY1", RECT{-16384, -16384, 16384, 16384}, true, 60, nullptr});
  profile->adapters = {adapter};
  profile->formats = StandardFormatCaps();
  SetDeviceProfile(profile);
  // Gives -1 if either library fails to load, otherwise the device set-up's own result, which the
  // test requires to be 0.
  if (D3D11_LoadLibrary() != 0 || DXGI_LoadLibrary(0) != 0) return -1;
  return Graphics_D3D11_SetupDevice();
}

// Does nothing. The code only checks whether a restore handler is registered, and rows without one
// take the ending path.
void NoRestore() {}

TEST_F(WindowLayerTest, ActivationChangesFollowTheModeAndTheBackend) {
  // The sound handles' and soft-sound players' pause and resume follow the
  // movies' (the sound suites test what they do). The movie marks stand for
  // what a playing movie goes through, not for calls.
  const Calls pause = {"PauseAllMovies"};
  const Calls resume = {"ResumePausedMovies"};
  // Concatenates call lists in order, so a backend call can be placed before a movie mark.
  auto join = [](std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // Take the row "scaled Direct3D 9 off": not windowed, mode 3, backend 1, started, not running
  // while inactive, with DirectDraw and a restore handler. Its wParam of 0 deactivates, which
  // releases the device objects, pauses and returns 0. The same row without a handler releases,
  // does not pause and returns -1. Only the Direct3D 11 rows check the swap chain: 0 after
  // deactivation, 1 after activation.
  const ActivationCase cases[] = {
      {"windowed off", 1, 0, 0, 1, 0, false, true, 0, 0, pause},
      {"windowed off, runs inactive", 1, 0, 0, 1, 1, false, true, 0, 0, {}},
      {"windowed on", 1, 0, 1, 1, 0, false, true, 1, 0,
       join({{"Graphics_D3D9_CheckDeviceLost()"}, resume})},
      {"windowed on, runs inactive", 1, 0, 1, 1, 1, false, true, 1, 0,
       {"Graphics_D3D9_CheckDeviceLost()"}},
      {"scaled Direct3D 9 off", 0, 3, 1, 1, 0, true, true, 0, 0,
       join({{"Graphics_D3D9_ReleaseDeviceObjects()"}, pause})},
      {"scaled Direct3D 9 off without a restore handler", 0, 3, 1, 1, 0, true, false, 0, -1,
       {"Graphics_D3D9_ReleaseDeviceObjects()"}},
      {"scaled Direct3D 9 on", 0, 3, 1, 1, 0, true, true, 1, 0,
       join({{"Graphics_D3D9_ResetOrChangeMode(0,-1,-1,-1,-1)"}, resume})},
      {"scaled Direct3D 11 off", 0, 1, 2, 1, 0, false, true, 0, 0, pause, 0},
      {"scaled Direct3D 11 on", 0, 1, 2, 1, 0, false, true, 1, 0, resume, 1},
      {"scaled on before start-up ends", 0, 2, 2, 0, 0, false, true, 1, 0, resume},
      {"full screen mode 0 on", 0, 0, 1, 1, 0, true, true, 1, 0,
       join({{"Graphics_D3D9_CheckDeviceLost()"}, resume})},
      {"minimised", 1, 0, 0, 1, 0, false, true, MAKEWPARAM(1, 1), 0, pause},
  };
  ASSERT_EQ(Start(), 0);
  platform::DeviceProfile profile;
  ASSERT_EQ(StartDirect3D11(&profile), 0);
  // The swap chain starts windowed, and the Direct3D 11 deactivation row expects to find it
  // unchanged.
  ASSERT_EQ(D3D11OutputWindows.exclusiveFullScreen, 0);
  // 268 is the code the system-information test reports for Windows 10.
  WindowSettings.osVersionCode = 268;
  InstallRecordingBackend(1);
  GraphicsSystem.deviceReady = 1;
  // Only its address is used, to make the backend's directDraw pointer non-null in the rows that
  // ask for it.
  int ddraw = 0;
  TestMovie movie;
  ASSERT_NE(movie.handle(), -1);
  for (const ActivationCase& c : cases) {
    Calls expected;
    bool pauses = false;
    bool resumes = false;
    // Movie marks become flags and everything else is an expected recorded call, so expected can
    // be compared with RecordedCalls as it is.
    for (const std::string& call : c.calls) {
      if (call == pause[0]) {
        pauses = true;
      } else if (call == resume[0]) {
        resumes = true;
      } else {
        expected.push_back(call);
      }
    }
    // Running before a pause, paused by a deactivation before a resume.
    ResumePausedMovies();
    if (resumes) PauseAllMovies();
    WindowSettings.windowed = c.windowed;
    // The starting state is the opposite of the change, so the change is never a repeat, which
    // would do nothing. A plain activation (low word set, high word 0) starts inactive.
    // Deactivations and the minimised MAKEWPARAM(1, 1) start active.
    WindowSettings.active = LOWORD(c.wParam) != 0 && HIWORD(c.wParam) == 0 ? 0 : 1;
    WindowSettings.closing = 0;
    GraphicsScreen.fullScreenMode = c.fullScreenMode;
    GraphicsBackendKind = c.backend;
    LibraryFrame.started = c.started;
    WindowSettings.runWhileInactive = c.runWhileInactive;
    RecordingBackendControl().directDraw = c.directDraw ? &ddraw : nullptr;
    // Chooses the path of the scaled Direct3D 9 deactivation: with a handler it pauses and returns
    // 0, without one it returns -1.
    SetDeviceRestoreHandler(c.restoreHandler ? NoRestore : nullptr);
    ClearRecordedCalls();
    EXPECT_EQ(ActivateWindowChange(c.wParam, 0, 0, 0), c.result) << c.name;
    EXPECT_EQ(RecordedCalls(), expected) << c.name;
    // stopped must be 1 exactly when the row pauses, and 0 in every other row.
    EXPECT_EQ(movie.stopped(), pauses ? 1 : resumes ? 0 : 0) << c.name;
    // Pausing and resuming change only stopped; the movie stays playing in every row.
    EXPECT_EQ(movie.playing(), 1) << c.name;
    // The in-change flag must be cleared after every call, including one that returns -1.
    EXPECT_EQ(WindowSettings.inActivationChange, 0) << c.name;
    if (c.d3d11FullScreen >= 0) {
      EXPECT_EQ(D3D11OutputWindows.exclusiveFullScreen, c.d3d11FullScreen) << c.name;
      platform::DXGI_SWAP_CHAIN_DESC desc{};
      // Reads the swap chain's own description, so the DXGI state is checked and not only the
      // library's flag.
      D3DObject_GetDesc(D3D11OutputWindows.slots[0].swapChain, &desc);
      EXPECT_EQ(desc.Windowed, c.d3d11FullScreen == 1 ? FALSE : TRUE) << c.name;
    }
    // A full-screen deactivation can minimise the window, as the next test shows; restoring it
    // gives every row the same start.
    ShowWindow(Main(), SW_RESTORE);
  }
  LibraryFrame.started = 0;
  WindowSettings.windowed = 1;
  GraphicsScreen.fullScreenMode = 0;
  // Releases the Direct3D 11 backend, its records and the device profile set up for this test.
  d3d11_test::ReleaseBackend();
  d3d11_test::FreshBackendRecords();
  platform::SetDeviceProfile(nullptr);
}

TEST_F(WindowLayerTest, DeactivationDetailsOfTheFullScreenModes) {
  ASSERT_EQ(Start(), 0);
  WindowSettings.osVersionCode = 268;
  LibraryFrame.started = 1;
  int ddraw = 0;
  InstallRecordingBackend(1);
  GraphicsSystem.deviceReady = 1;
  RecordingBackendControl().directDraw = &ddraw;
  SetDeviceRestoreHandler(NoRestore);
  WindowSettings.windowed = 0;
  GraphicsScreen.fullScreenMode = 3;
  GraphicsBackendKind = 1;
  // A scaled Direct3D 9 deactivation minimises the window and marks the sounds as paused by it;
  // the activation below clears the mark.
  ActivateWindowChange(0, 0, 0, 0);
  EXPECT_TRUE(IsIconic(Main()));
  EXPECT_EQ(WindowSettings.soundsPausedByDeactivation, 1);
  ActivateWindowChange(1, 0, 0, 0);
  EXPECT_EQ(WindowSettings.soundsPausedByDeactivation, 0);

  // No restore handler: the program ends through WM_CLOSE.
  SetDeviceRestoreHandler(nullptr);
  ClearLoggedTexts();
  // Without a handler, the same deactivation returns -1, sets closing and posts WM_CLOSE rather
  // than sending it.
  EXPECT_EQ(ActivateWindowChange(0, 0, 0, 0), -1);
  EXPECT_EQ(WindowSettings.closing, 1);
  EXPECT_TRUE(Logged("復元関数が登録されていないため終了します\n"));
  MSG message{};
  // PM_REMOVE both shows that WM_CLOSE was posted and takes it off the queue, so a later pump
  // cannot close the main window.
  EXPECT_TRUE(PeekMessageW(&message, Main(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
  WindowSettings.closing = 0;

  // Full screen mode 0 drops and regains the topmost place.
  ShowWindow(Main(), SW_RESTORE);
  GraphicsScreen.fullScreenMode = 0;
  // Sets the window active again, so the next deactivation is a real change and not an ignored
  // repeat.
  WindowSettings.active = 1;
  ActivateWindowChange(0, 0, 0, 0);
  EXPECT_EQ(GetWindowLongW(Main(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  ActivateWindowChange(1, 0, 0, 0);
  EXPECT_EQ(GetWindowLongW(Main(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);

  // An open input method restarts on activation.
  WindowSettings.windowed = 1;
  // With an input method in use and open, a deactivation followed by an activation moves
  // restartStep to 1.
  TextInputState.imeInUse = 1;
  TextInputState.imeOpen = 1;
  ActivateWindowChange(0, 0, 0, 0);
  ActivateWindowChange(1, 0, 0, 0);
  EXPECT_EQ(TextInputState.restartStep, 1);
  LibraryFrame.started = 0;
}

TEST_F(WindowLayerTest, WhileCreatingOnlyTheActiveFlagChangesAndRepeatsDoNothing) {
  ASSERT_EQ(Start(), 0);
  WindowSettings.creating = 1;
  // During creation, the deactivation only clears the active flag; no backend call is made.
  ActivateWindowChange(0, 0, 0, 0);
  EXPECT_EQ(GetWindowActiveState(), 0);
  EXPECT_TRUE(RecordedCalls().empty());
  WindowSettings.creating = 0;
  ActivateWindowChange(MAKEWPARAM(1, 1), 0, 0, 0);  // minimised: still inactive
  EXPECT_TRUE(RecordedCalls().empty());
  // This is the real activation; the identical one after it is a repeat and records nothing.
  ActivateWindowChange(1, 0, 0, 0);
  ClearRecordedCalls();
  ActivateWindowChange(1, 0, 0, 0);
  EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(WindowLayerTest, MenuLoopsAndDraggingPairADeactivationWithAnActivation) {
  ASSERT_EQ(Start(), 0);
  // Entering a size-move counts as a menu loop and deactivates the window.
  Send(WM_ENTERSIZEMOVE);
  EXPECT_EQ(WindowSettings.inMenuLoop, 1);
  EXPECT_EQ(GetWindowActiveState(), 0);
  Send(WM_NCRBUTTONDOWN);  // already in the loop
  // A mouse-move WM_SETCURSOR over the client area ends the loop and reactivates the window.
  Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(Main()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(WindowSettings.inMenuLoop, 0);
  EXPECT_EQ(GetWindowActiveState(), 1);
  // SC_MOVE with a low bit set still counts as a move, and the window stays inactive until
  // WM_EXITSIZEMOVE.
  Send(WM_SYSCOMMAND, SC_MOVE | 2);
  EXPECT_EQ(GetWindowActiveState(), 0);
  Send(WM_EXITSIZEMOVE);
  EXPECT_EQ(GetWindowActiveState(), 1);
  // The procedure itself answers the screen-saver and monitor-power commands with 1.
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_SCREENSAVE), 1);
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_MONITORPOWER), 1);
}

TEST_F(WindowLayerTest, WheelTurnsAccumulateAndRestartWhenTheDirectionChanges) {
  ASSERT_EQ(Start(), 0);
  const struct {
    int delta;
    int total;
  } turns[] = {{120, 120}, {120, 240}, {-120, -120}, {-240, -360}, {360, 360}, {0, 360}};
  for (const auto& turn : turns) {
    // The cast keeps a negative delta's bits in the high word, where WM_MOUSEWHEEL carries a
    // signed value.
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(turn.delta)));
    // The horizontal wheel gets the negated delta, so its totals mirror the vertical ones.
    Send(WM_MOUSEHWHEEL, MAKEWPARAM(0, static_cast<WORD>(-turn.delta)));
    EXPECT_EQ(WindowSettings.wheel, turn.total) << turn.delta;
    EXPECT_EQ(WindowSettings.horizontalWheel, -turn.total) << turn.delta;
  }
}

TEST_F(WindowLayerTest, EditingKeysBecomeControlCodesWithTheRepeatFilterOnWindows10) {
  ASSERT_EQ(Start(), 0);
  // With no step per read, the clock moves only through TestClockAdvance, so the repeat intervals
  // below are exact.
  TestClockSetStepPerRead(0);
  WindowSettings.osVersionCode = 268;
  // Maps each editing key to the control code stocked for it, for example VK_LEFT to 29 (0x1D).
  const std::pair<WPARAM, char16_t> keys[] = {
      {VK_DELETE, 16}, {VK_LEFT, 29}, {VK_RIGHT, 28}, {VK_UP, 30},  {VK_DOWN, 31},
      {VK_HOME, 26},   {VK_END, 25},  {VK_PRIOR, 23}, {VK_NEXT, 21},
  };
  std::u16string expected;
  for (const auto& [key, code] : keys) {
    Send(WM_KEYDOWN, key);
    expected += code;
  }
  Send(WM_KEYDOWN, 'A');  // not an editing key
  EXPECT_EQ(StockedUnits(), expected);

  ClearStockedUnits();
  Send(WM_KEYDOWN, VK_LEFT);
  Send(WM_KEYDOWN, VK_LEFT);  // the same code at once: dropped
  // Of the four lefts, only the first and the last, 80 ms after it, are kept; the immediate repeat
  // and the one at 39 ms fall inside the repeat window.
  TestClockAdvance(39);
  Send(WM_KEYDOWN, VK_LEFT);
  TestClockAdvance(41);
  Send(WM_KEYDOWN, VK_LEFT);
  EXPECT_EQ(StockedUnits(), u"\x1D\x1D");
  // Below the Windows 10 code no repeat filter applies, so this immediate repeat is kept.
  WindowSettings.osVersionCode = 267;
  Send(WM_KEYDOWN, VK_LEFT);
  EXPECT_EQ(StockedUnits(), u"\x1D\x1D\x1D");

  // A full ring, or a composition on Windows 10, takes nothing.
  ClearStockedUnits();
  // Lets the last accepted key age past the repeat window, so only the full ring can refuse the
  // key below.
  TestClockAdvance(100);
  // The ring accepts kInputRingSize - 1 units, and the next call returns -1.
  for (int i = 0; i < kInputRingSize - 1; ++i) ASSERT_EQ(StockInputChar(u'a'), 0);
  EXPECT_EQ(StockInputChar(u'a'), -1);
  Send(WM_KEYDOWN, VK_RIGHT);
  EXPECT_EQ(StockedUnits(), std::u16string(kInputRingSize - 1, u'a'));
  ClearStockedUnits();
  WindowSettings.osVersionCode = 268;
  TextInputState.composing = 1;
  Send(WM_KEYDOWN, VK_RIGHT);
  EXPECT_TRUE(StockedUnits().empty());
}

TEST_F(WindowLayerTest, TypedCharactersAreFilteredAndAFeedBecomesAReturn) {
  ASSERT_EQ(Start(), 0);
  TestClockSetStepPerRead(0);
  WindowSettings.osVersionCode = 268;
  std::u16string kept;
  // Each character is sent 50 ms after the last, beyond the repeat window. Of 0 to 39, only 1, 3,
  // 8, 9, 10, 13, 16, 22, 24, 27 and 32 to 39 are kept. Character 10 is stocked as 13, which is
  // why two 0x0D follow the tab in expected.
  for (char16_t character = 0; character < 40; ++character) {
    TestClockAdvance(50);
    Send(WM_CHAR, character);
  }
  const std::u16string expected = u"\x01\x03\x08\x09\x0D\x0D\x10\x16\x18\x1B !\"#$%&'";
  EXPECT_EQ(StockedUnits(), expected);

  ClearStockedUnits();
  TestClockAdvance(50);
  Send(WM_CHAR, u'x');
  Send(WM_CHAR, u'x');  // a repeat within 40 ms on Windows 10
  TestClockAdvance(41);
  // 41 ms after the repeat, the same character is kept again.
  Send(WM_CHAR, u'x');
  TextInputState.imeOpen = 1;
  TestClockAdvance(50);
  Send(WM_CHAR, u'y');  // typed through the open input method: it sends the text itself
  // A different character, the backspace, is kept at once and still passes while the input method
  // is open.
  Send(WM_CHAR, 8);
  TextInputState.composing = 1;
  TestClockAdvance(50);
  // While composing, even the tab is dropped, which leaves "xx\x08".
  Send(WM_CHAR, 9);
  EXPECT_EQ(StockedUnits(), u"xx\x08");

  // Before Windows 10 no filter applies.
  ClearStockedUnits();
  WindowSettings.osVersionCode = 267;
  Send(WM_CHAR, u'z');
  Send(WM_CHAR, u'z');
  EXPECT_EQ(StockedUnits(), u"zz");
}

TEST_F(WindowLayerTest, SystemCharactersAreKeptAndNeverReachTheDefaultProcedure) {
  ASSERT_EQ(Start(), 0);
  // WM_SYSCHAR returns 0 and records the character.
  EXPECT_EQ(Send(WM_SYSCHAR, 'f'), 0);
  EXPECT_EQ(WindowSettings.lastSysChar, 'f');
}

// One drag: the edge code, the rectangle the user proposed, the rectangle the procedure must write
// back, and the scale it must store for both axes.
struct SizingCase {
  WPARAM edge;
  RECT proposed;
  RECT corrected;
  double rate;
};

TEST_F(WindowLayerTest, SizingKeepsTheScreensAspectRatioOnTheDraggedSide) {
  ASSERT_EQ(Start(), 0);
  // Corrected sizes keep 640:480, truncated: the left drag to 850 wide gives 637 high at rate
  // 850/640. At a corner, the larger of width/640 and height/480 wins, so 400x400 gives 400/480
  // and 533 wide. The size is capped at 1024x768 (see the bottom drag) and held at no less than
  // 21x16 (see the top-left drag). The edges opposite the dragged one stay put, so the top-left
  // drag moves left to -11 and top to -6.
  const SizingCase cases[] = {
      {WMSZ_RIGHT, {100, 100, 900, 400}, {100, 100, 900, 700}, 1.25},
      {WMSZ_LEFT, {50, 100, 900, 400}, {50, 100, 900, 737}, 850.0 / 640},
      {WMSZ_BOTTOM, {100, 100, 300, 1000}, {100, 100, 1124, 868}, 1.6},
      {WMSZ_BOTTOMRIGHT, {0, 0, 400, 400}, {0, 0, 533, 400}, 400.0 / 480},
      {WMSZ_BOTTOMRIGHT, {0, 0, 640, 480}, {0, 0, 640, 480}, 1.0},
      {WMSZ_BOTTOMLEFT, {0, 0, 900, 300}, {0, 0, 900, 675}, 900.0 / 640},
      {WMSZ_TOPLEFT, {0, 0, 10, 10}, {-11, -6, 10, 10}, 21.0 / 640},
      {WMSZ_TOP, {0, 100, 640, 580}, {0, 100, 640, 580}, 1.0},
      {WMSZ_TOPRIGHT, {0, 500, 100, 580}, {0, 500, 106, 580}, 80.0 / 480},
  };
  for (const SizingCase& c : cases) {
    RECT rect = c.proposed;
    Send(WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&rect));
    EXPECT_EQ(rect.left, c.corrected.left) << c.edge;
    EXPECT_EQ(rect.top, c.corrected.top) << c.edge;
    EXPECT_EQ(rect.right, c.corrected.right) << c.edge;
    EXPECT_EQ(rect.bottom, c.corrected.bottom) << c.edge;
    EXPECT_DOUBLE_EQ(WindowSettings.scaleX, c.rate) << c.edge;
    EXPECT_DOUBLE_EQ(WindowSettings.scaleY, c.rate) << c.edge;
  }
}

TEST_F(WindowLayerTest, DraggingTheLeftEdgeKeepsTheRightEdgeAndAMinimumSide) {
  // Makes the window resizable before start-up.
  SetWindowResizable(1, 1);
  ASSERT_EQ(Start(), 0);
  const RECT before = WindowRect();
  // The user drags the left edge far right; the window procedure corrects.
  RECT proposed{before.right - 4, before.top, before.right, before.bottom};
  Send(WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&proposed));
  // The right edge stays where it was, and the size grows to the 21x16 minimum seen in the
  // top-left sizing case.
  EXPECT_EQ(proposed.right, before.right);
  EXPECT_EQ(proposed.bottom - proposed.top, 16);
  EXPECT_EQ(proposed.right - proposed.left, 21);
}

TEST_F(WindowLayerTest, TouchFramesCarryTheContactsInScreenImageCoordinates) {
  ASSERT_EQ(Start(), 0);
  // The window's client area is 640 x 480 at (192, 144).
  const TouchFrame& frame = InputSystem.touch;
  sdl_events::Finger(Main(), SDL_FINGERDOWN, 7, 0.5f, 0.25f);
  Pump();
  ASSERT_EQ(frame.count, 1);
  EXPECT_EQ(frame.points[0].id, 7);
  // Positions are normalised: 0.5 x 640 = 320 and 0.25 x 480 = 120 in the client area.
  EXPECT_EQ(frame.points[0].x, 320);
  EXPECT_EQ(frame.points[0].y, 120);
  EXPECT_EQ(frame.time % 1000, 0u);
  sdl_events::Finger(Main(), SDL_FINGERDOWN, 8, 0.0f, 1.0f);
  Pump();
  ASSERT_EQ(frame.count, 2);
  // (0, 1) maps to (0, 480): the far edge gives 480, not 479.
  EXPECT_EQ(frame.points[1].x, 0);
  EXPECT_EQ(frame.points[1].y, 480);
  // The lifted contact leaves the frame.
  sdl_events::Finger(Main(), SDL_FINGERUP, 7, 0.5f, 0.25f);
  Pump();
  ASSERT_EQ(frame.count, 1);
  // Lifting 7 moves the remaining contact, 8, into the first slot.
  EXPECT_EQ(frame.points[0].id, 8);

  // More than 16 contacts: the inputs go to a block, the frame keeps 16.
  for (int finger = 10; finger < 27; ++finger) {
    sdl_events::Finger(Main(), SDL_FINGERDOWN, finger, 0.1f, 0.1f);
  }
  Pump();
  EXPECT_EQ(frame.count, 16);
  // Lifts 8 and 10 to 26; 9 was never pressed.
  for (int finger = 8; finger < 27; ++finger) {
    sdl_events::Finger(Main(), SDL_FINGERUP, finger, 0.1f, 0.1f);
  }
  Pump();
  EXPECT_EQ(frame.count, 0);
}

TEST_F(WindowLayerTest, DisplayDepthChangesEndTheProgramWithoutARestoreHandler) {
  ASSERT_EQ(Start(), 0);
  // A 32-bit change without a restore handler only sets displayChanged and does not close the
  // program.
  Send(WM_DISPLAYCHANGE, 32);
  EXPECT_EQ(WindowSettings.displayChanged, 1);
  EXPECT_EQ(WindowSettings.closing, 0);

  SetDeviceRestoreHandler(NoRestore);
  WindowSettings.displayChanged = 0;
  TestMovie movie;
  // The movie is paused first so that the resume caused by the change can be seen.
  PauseAllMovies();
  Send(WM_DISPLAYCHANGE, 16);
  EXPECT_EQ(movie.stopped(), 0);  // resumed
  EXPECT_TRUE(RecordedCalls().empty());
  EXPECT_EQ(WindowSettings.displayChanged, 1);

  WindowSettings.displayChanged = 0;
  // A 24-bit change closes the program even with a handler registered: displayChanged stays 0 and
  // WM_CLOSE is posted, then removed below.
  Send(WM_DISPLAYCHANGE, 24);
  EXPECT_EQ(WindowSettings.closing, 1);
  EXPECT_EQ(WindowSettings.displayChanged, 0);
  EXPECT_TRUE(Logged(
      "復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n"));
  MSG message{};
  EXPECT_TRUE(PeekMessageW(&message, Main(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
  // Closing already: no second WM_CLOSE.
  SetDeviceRestoreHandler(nullptr);
  // While closing, the change posts no second WM_CLOSE.
  Send(WM_DISPLAYCHANGE, 16);
  EXPECT_FALSE(PeekMessageW(&message, Main(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
  WindowSettings.closing = 0;
}

TEST_F(WindowLayerTest, NeighboursGetTheirMessages) {
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(SetupInputSystem(), 0);
  ClearLoggedTexts();
  // No network handle has socket 3.
  EXPECT_EQ(Send(WM_USER + 261, 3, 4), 0);
  // Starting a composition sets composing and returns 0.
  EXPECT_EQ(Send(WM_IME_STARTCOMPOSITION, 0, 0), 0);
  EXPECT_EQ(TextInputState.composing, 1);
  // The end of a MIDI piece that does not loop closes the sequencer.
  gSoundOutputState.mciPlaying = 1;
  gSoundOutputState.midiLoopRequest = 0;
  // With the sequencer playing and no loop requested, the notification clears mciPlaying.
  Send(MM_MCINOTIFY, 1, 2);
  EXPECT_EQ(gSoundOutputState.mciPlaying, 0);
  Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  // The loop below counts the log lines that exactly match the expected text; together, the two
  // device-change messages must produce it once, and they record no backend call.
  Send(WM_DEVICECHANGE, 0x8000);
  EXPECT_EQ(RecordedCalls(), Calls{});
  EXPECT_TRUE(Logged("通信エラー No.1\n"));
  EXPECT_TRUE(Logged("ジョイパッドの初期化... \n"));
  int refreshes = 0;
  for (const std::string& line : LoggedTexts()) {
    if (line == "ジョイパッドの初期化は正常に終了しました\n") ++refreshes;
  }
  EXPECT_EQ(refreshes, 1);
  // The caption strip of a scaled hardware full screen is a menu.
  EXPECT_EQ(Send(WM_NCHITTEST, 0, MAKELPARAM(10, 7)), HTCLIENT);
  WindowSettings.windowed = 0;
  GraphicsScreen.fullScreenMode = 1;
  GraphicsBackendKind = 1;
  // On a scaled hardware full screen (not windowed, mode 1, backend 1), rows up to 7 answer HTMENU
  // and row 8 is client area.
  EXPECT_EQ(Send(WM_NCHITTEST, 0, MAKELPARAM(10, 7)), HTMENU);
  EXPECT_EQ(Send(WM_NCHITTEST, 0, MAKELPARAM(10, 8)), HTCLIENT);
  RECT moving{1, 2, 3, 4};
  // In that mode, WM_MOVING overwrites the rectangle's left and right with the stored windowRect,
  // so the window keeps its place.
  Send(WM_MOVING, 0, reinterpret_cast<LPARAM>(&moving));
  EXPECT_EQ(moving.left, WindowSettings.windowRect.left);
  EXPECT_EQ(moving.right, WindowSettings.windowRect.right);
  WindowSettings.windowed = 1;
  GraphicsScreen.fullScreenMode = 0;
}

TEST_F(WindowLayerTest, AMoveRecordsTheClientAreaAndTheMaskFollowsOnTheFrontScreen) {
  ASSERT_EQ(Start(), 0);
  // A mask layer on a recording device, switched on.
  InstallRecordingBackend(1);
  GraphicsBackendKind = 1;
  // Creates a 64x64 mask layer and switches it on, so a move has a mask to re-apply.
  ASSERT_EQ(Mask_StartUp(), 0);
  ASSERT_EQ(Mask_CreateLayer(1, 64, 64), 0);
  MaskLayer.created = 1;
  ASSERT_EQ(SetMaskLayerEnabled(1), 0);
  ClearRecordedCalls();
  // WM_MOVE carries the client origin, so clientRect left becomes -5 and bottom 30 + 480 = 510.
  // With the draw target as start-up left it, no call is recorded.
  Send(WM_MOVE, 0, MAKELPARAM(-5, 30));
  EXPECT_EQ(WindowSettings.clientRect.left, -5);
  EXPECT_EQ(WindowSettings.clientRect.bottom, 510);
  EXPECT_TRUE(RecordedCalls().empty());
  GraphicsDrawState.targets[0].target = -4;
  // With targets[0] at -4, the move switches the mask off and on, and each step applies its use to
  // the device.
  Send(WM_MOVE, 0, MAKELPARAM(10, 30));
  // Switched off and on again: the device binds its targets twice.
  EXPECT_EQ(RecordedCalls(), (Calls{"Mask_D3D9_ApplyUse()", "Mask_D3D9_ApplyUse()"}));
  EXPECT_EQ(MaskLayer.active, 1);
  WindowSettings.modeChangeInProgress = 1;
  // During a mode change WM_MOVE is ignored, and clientRect keeps the left of 10.
  Send(WM_MOVE, 0, MAKELPARAM(50, 30));
  EXPECT_EQ(WindowSettings.clientRect.left, 10);
  WindowSettings.modeChangeInProgress = 0;
  Mask_ShutDown();
}

// Reads one pixel of the SDL window surface. memcpy copies exactly BytesPerPixel bytes into a
// zeroed Uint32, and the 24-bit mask drops any fourth byte, so only the colour is compared.
Uint32 SurfacePixel(HWND window, int x, int y) {
  SDL_Surface* surface = SDL_GetWindowSurface(GetSdlWindow(window));
  const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
  Uint32 pixel = 0;
  std::memcpy(&pixel, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
  return pixel & 0xFFFFFF;
}

TEST_F(WindowLayerTest, PaintingBeforeStartUpFillsTheBackgroundAndAfterItPresents) {
  ASSERT_EQ(Start(), 0);
  GraphicsScreen.backgroundSet = 1;
  GraphicsScreen.backgroundRed = 255;
  // Before start-up, WM_PAINT fills the client area with the background colour, set to red here.
  InvalidateRect(Main(), nullptr, FALSE);
  Pump();
  EXPECT_EQ(WindowSettings.paintSeen, 1);
  EXPECT_EQ(WindowSettings.painting, 0);
  SDL_Surface* surface = SDL_GetWindowSurface(GetSdlWindow(Main()));
  EXPECT_EQ(SurfacePixel(Main(), 5, 5), SDL_MapRGB(surface->format, 255, 0, 0) & 0xFFFFFF);
  GraphicsScreen.backgroundSet = 0;
  // Without a background set, the fill is black, which is 0.
  InvalidateRect(Main(), nullptr, FALSE);
  Pump();
  EXPECT_EQ(SurfacePixel(Main(), 5, 5), 0u);

  // After start-up the frame is presented again, without waiting for the
  // vertical blank.
  LibraryFrame.started = 1;
  TestClockSetStepPerRead(0);
  // Replaces the overlay's isOn callback with one that records vsyncWaitOff at the moment the
  // paint reaches it.
  GraphicsScreenLogOverlay.isOn = [] {
    RecordCall("Present(vblankWaitOff=" + std::to_string(GraphicsScreen.vsyncWaitOff) + ")");
    return 0;
  };
  ClearRecordedCalls();
  InvalidateRect(Main(), nullptr, FALSE);
  Pump();
  // The paint presents with the wait turned off and sets it back to 0 afterwards.
  EXPECT_EQ(RecordedCalls(), Calls{"Present(vblankWaitOff=1)"});
  EXPECT_EQ(GraphicsScreen.vsyncWaitOff, 0);
  // A part of the window: the first only starts the timer.
  ClearRecordedCalls();
  const RECT part{0, 0, 10, 10};
  // A partial invalidation presents only once enough time has passed: the first starts the timer,
  // the one 30 ms later does nothing, and the one 70 ms after the first presents.
  InvalidateRect(Main(), &part, FALSE);
  Pump();
  EXPECT_TRUE(RecordedCalls().empty());
  EXPECT_EQ(WindowSettings.repaintPending, 1);
  TestClockAdvance(30);
  InvalidateRect(Main(), &part, FALSE);
  Pump();
  EXPECT_TRUE(RecordedCalls().empty());
  TestClockAdvance(40);
  InvalidateRect(Main(), &part, FALSE);
  Pump();
  EXPECT_EQ(RecordedCalls(), Calls{"Present(vblankWaitOff=1)"});
  // Drawing to a graph: nothing to present.
  ClearRecordedCalls();
  // A draw target of 5 is a graph rather than the screen, so a full repaint presents nothing.
  GraphicsDrawState.targets[0].target = 5;
  InvalidateRect(Main(), nullptr, FALSE);
  Pump();
  EXPECT_TRUE(RecordedCalls().empty());
  LibraryFrame.started = 0;
}

}  // namespace
