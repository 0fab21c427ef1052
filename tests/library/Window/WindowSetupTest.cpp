// The main window's set-up and teardown, the system information, COM, the
// second-instance check and the window's life through focus and closing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "CharCode.h"
#include "Handle.h"
#include "tests/library/Window/WindowTestSupport.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/TestMovie.h"
#include "platform/com/ComClasses.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Desktop.h"
#include "platform/user/Window.h"

// The process environment, passed to posix_spawn so the child inherits the lock-folder and holder
// variables set before the spawn.
extern char** environ;

namespace {

using namespace platform;

// The zeroed buffer leaves an empty string if GetWindowTextW copies nothing; at most 299 units
// plus the terminator are read.
std::u16string TitleOf(HWND window) {
  char16_t text[300] = {};
  GetWindowTextW(window, text, 300);
  return text;
}

TEST_F(WindowLayerTest, SetupOpensTheDefaultWindowCentredAtTheScreenSize) {
  ASSERT_EQ(Start(), 0);
  ASSERT_NE(Main(), nullptr);
  EXPECT_EQ(TitleOf(Main()), u"RuRaz");
  EXPECT_EQ(std::u16string(WindowSettings.className), u"R123987A");
  EXPECT_EQ(FindWindowW(u"R123987A", nullptr), Main());
  EXPECT_EQ(ClientSize().right, 640);
  EXPECT_EQ(ClientSize().bottom, 480);
  // The default 640x480 client area is centred on a 1024x768 screen: left is (1024 - 640) / 2 =
  // 192 and top is 144, so clientRect bottom is 144 + 480 = 624.
  EXPECT_EQ(WindowRect().left, (1024 - 640) / 2);
  EXPECT_EQ(WindowRect().top, (768 - 480) / 2);
  EXPECT_EQ(WindowSettings.clientRect.left, 192);
  EXPECT_EQ(WindowSettings.clientRect.bottom, 144 + 480);
  EXPECT_TRUE(IsWindowVisible(Main()));
  EXPECT_EQ(GetWindowActiveState(), 1);
  EXPECT_EQ(WindowSettings.creating, 0);
  EXPECT_EQ(WindowSettings.cursorVisible, 1);
  EXPECT_FALSE(IsScreenSaverAllowed());
  EXPECT_EQ(LastImeEnableForTest(), FALSE);
  ULONG touch = 0;
  EXPECT_TRUE(IsTouchWindow(Main(), &touch));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Main(), GWL_STYLE)),
            0x80CA0000u | WS_VISIBLE);
  for (const char* line : {"ソフトの二重起動検査... ", "二重起動はされていませんでした\n",
                           "ウインドウクラスを登録します... ", "登録に成功しました\n",
                           "ウインドウモード起動用のウインドウを作成します\n",
                           "ウインドウ矩形 ( 192, 144 )-( 832, 624 )\n",
                           "ウインドウの作成に成功しました\n", "ウインドウを表示します\n",
                           "ＩＭＥを無効にしました\n", "タイマーの精度を検査します\n",
                           "精度結果 更新回数 マルチメディアタイマー：60  パフォーマンスカウンター：60\n"}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  EXPECT_EQ(WindowSettings.highResolutionCounter, 1);
  EXPECT_EQ(HandleTypeTable[HandleTypeFile].registered, 1) << "the file layer started";

  HWND window = Main();
  // A key input made before teardown shows that teardown deletes the key inputs.
  const int field = CreateKeyInput(10, 1, 0, 0, 0, 0);
  ASSERT_NE(field, -1);
  ClearRecordedCalls();
  // Teardown destroys the window, allows the screen saver, enables the input method again,
  // unregisters the class and ends the file layer, recording no backend call.
  ASSERT_EQ(TeardownMainWindow(), 0);
  EXPECT_EQ(QueryKeyInputState(field), -1) << "the key inputs went with the window";
  EXPECT_EQ(WindowSettings.windowDestroyed, 1);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(IsScreenSaverAllowed());
  EXPECT_EQ(LastImeEnableForTest(), TRUE);
  EXPECT_EQ(FindWindowW(u"R123987A", nullptr), nullptr);
  EXPECT_TRUE(Logged("ウィンドウ関連の終了処理... "));
  EXPECT_TRUE(Logged("ウインドウが破棄されようとしています\n"));
  EXPECT_TRUE(Logged("完了\n"));
  EXPECT_TRUE(RecordedCalls().empty());
  EXPECT_EQ(HandleTypeTable[HandleTypeFile].registered, 0) << "the file layer ended";
  EXPECT_EQ(GetMainWindowHwnd(), nullptr);
}

TEST_F(WindowLayerTest, SettingsBeforeStartSurviveAndATitleBecomesTheClassName) {
  // 65001 is the UTF-8 code page, so the title's bytes are read as UTF-8.
  SetCharCode(65001);
  SetMainWindowTitle("ゲーム");
  SetRunWhileInactiveFlag(1);
  SetWindowIconResource(100);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(TitleOf(Main()), u"ゲーム");
  // A title set before start-up also replaces the default class name.
  EXPECT_EQ(std::u16string(WindowSettings.className), u"ゲーム");
  EXPECT_EQ(GetRunWhileInactiveFlag(), 1);
  EXPECT_EQ(WindowSettings.iconResource, 100);
  EXPECT_EQ(WindowSettings.waitStartTime, -1);
}

TEST_F(WindowLayerTest, TheMonitorsDpiScalesAWindowWhoseProgramSetNoScale) {
  graphics_test::UseFakeDisplays({graphics_test::FakeDisplay(0, 0, 1920, 1080, 144)});
  ASSERT_EQ(Start(), 0);
  // 144 dpi is 1.5 times 96, so with no program scale 640x480 becomes 960x720 at rate 1.5.
  EXPECT_EQ(ClientSize().right, 960);
  EXPECT_EQ(ClientSize().bottom, 720);
  double x = 0;
  double y = 0;
  GetWindowScaleRate(&x, &y);
  EXPECT_DOUBLE_EQ(x, 1.5);
  EXPECT_DOUBLE_EQ(y, 1.5);
}

TEST_F(WindowLayerTest, AProgramsScaleIsKeptAtAnyDpiAndALargeWindowMovesOntoTheMonitor) {
  graphics_test::UseFakeDisplays({graphics_test::FakeDisplay(0, 0, 1024, 768, 144)});
  SetWindowScaleRate(2.0, -1);
  ASSERT_EQ(Start(), 0);
  // The program's scale of 2.0 holds at 144 dpi. 1280x960 exceeds the 1024x768 monitor, so the
  // window is placed at 0,0 instead of being centred.
  EXPECT_EQ(ClientSize().right, 1280);
  EXPECT_EQ(ClientSize().bottom, 960);
  EXPECT_EQ(WindowRect().left, 0);
  EXPECT_EQ(WindowRect().top, 0);
}

TEST_F(WindowLayerTest, PresetEightOpensMaximised) {
  SetWindowFrameStyle(8);
  ASSERT_EQ(Start(), 0);
  EXPECT_TRUE(IsZoomed(Main()));
  EXPECT_EQ(WindowSettings.maximizedState, 1);
  EXPECT_EQ(WindowRect().right, 1024);
  EXPECT_EQ(WindowSettings.maximizedClientRect.right, 1024);
  double x = 0;
  GetWindowScaleRate(&x, nullptr);
  // The smaller fit wins: 1023/640 is 1.59843… and 767/480 is 1.59791…, so the height's rate is
  // used.
  EXPECT_DOUBLE_EQ(x, std::min(1023.0 / 640, 767.0 / 480));
}

TEST_F(WindowLayerTest, FullScreenOpensATopmostPopupOverTheMonitor) {
  SetWindowModeFlag(0);
  ASSERT_EQ(Start(), 0);
  // A full-screen window is a plain popup with no frame style. It is topmost, covers the whole
  // monitor and hides the cursor.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Main(), GWL_STYLE)), WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(GetWindowLongW(Main(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
  EXPECT_EQ(WindowRect().right, 1024);
  EXPECT_EQ(WindowSettings.clientRect.bottom, 768);
  EXPECT_EQ(WindowSettings.cursorVisible, 0);
  EXPECT_TRUE(Logged("フルスクリーンモード用のウインドウを作成します\n"));
}

TEST_F(WindowLayerTest, AWindowThatCannotBeMadeFailsWithItsCode) {
  auto saved = gApiTable.CreateWindowExW;
  // Replaces the table's creation entry with one that always fails.
  gApiTable.CreateWindowExW = [](DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU,
                                 HINSTANCE, LPVOID) -> HWND { return nullptr; };
  EXPECT_EQ(SetupMainWindow(), -1);
  // Restored at once, so every later call uses the saved entry.
  gApiTable.CreateWindowExW = saved;
  // The failure leaves its error code and a log line, and requests a quit.
  EXPECT_EQ(LibraryFrame.lastErrorCode, 0x01010003);
  EXPECT_TRUE(Logged("ウインドウの作成に失敗しました\n"));
  EXPECT_EQ(LibraryFrame.quitSeen, 1);
  EXPECT_EQ(IsQuitRequested(), 1);
  EXPECT_EQ(GetMainWindowHwnd(), nullptr);
  // Class registration comes before creation, so the failed set-up leaves the class registered,
  // and the test removes it here.
  UnregisterClassW(u"R123987A", nullptr);
}

TEST_F(WindowLayerTest, SystemInformationNamesWindows10AndItsBuild) {
  // With RtlGetVersion available, the name carries the build 19045.
  EXPECT_EQ(LogSystemInformation(), 0);
  EXPECT_EQ(OsVersionCode(), 268);
  EXPECT_EQ(std::u16string(WindowSettings.osName), u"Windows10 ( Build 19045  )");
  EXPECT_GT(WindowSettings.logicalProcessors, 0);
  EXPECT_TRUE(Logged("システムの情報を出力します\n"));
  EXPECT_TRUE(Logged("ZOrozed Ver3.24c\n"));
  EXPECT_TRUE(Logged("ＯＳ  "));
  EXPECT_TRUE(Logged("Windows10 ( Build 19045  )\n"));
  EXPECT_TRUE(Logged("論理プロセッサの数 : " + std::to_string(WindowSettings.logicalProcessors) +
                     "\n"));
  // Without RtlGetVersion the version checks decide.
  auto saved = gApiTable.RtlGetVersion;
  // Without RtlGetVersion, the fallback still gives 268 but reports build 9200.
  gApiTable.RtlGetVersion = nullptr;
  LogSystemInformation();
  gApiTable.RtlGetVersion = saved;
  EXPECT_EQ(OsVersionCode(), 268);
  EXPECT_EQ(std::u16string(WindowSettings.osName), u"Windows10 ( Build 9200  )");
}

TEST_F(WindowLayerTest, ComStartsOnceAndEndsOnce) {
  EXPECT_EQ(StartComLibrary(), 0);
  // A second start fails and leaves the count at 1.
  EXPECT_EQ(StartComLibrary(), -1);
  EXPECT_EQ(ComStartCount(), 1);
  EXPECT_TRUE(Logged("ＣＯＭの初期化... "));
  EXPECT_TRUE(Logged("成功\n"));
  // Start-up keeps the flag.
  ASSERT_EQ(Start(), 0);
  // Start-up leaves comStarted set from the start above.
  EXPECT_EQ(WindowSettings.comStarted, 1);
  EXPECT_EQ(EndComLibrary(), 0);
  // A second end fails, and the count is back to 0.
  EXPECT_EQ(EndComLibrary(), -1);
  EXPECT_EQ(ComStartCount(), 0);
  EXPECT_TRUE(Logged("ＣＯＭを終了... 完了\n"));
}

TEST_F(WindowLayerTest, MonitorStateComesFromTheDisplayTableOrTheSystem) {
  graphics_test::UseFakeDisplays({graphics_test::FakeDisplay(0, 0, 1024, 768, 96),
                                  graphics_test::FakeDisplay(1024, 0, 800, 600, 120)});
  // Selects the second of the two fake displays; the state reports its width of 800, left of 1024
  // and dpi of 120.
  ASSERT_EQ(SelectDisplay(1), 0);
  int width = 0;
  int left = 0;
  int dpi = 0;
  GetCurrentMonitorState(&width, nullptr, nullptr, nullptr, &left, nullptr, nullptr, nullptr, &dpi,
                         nullptr);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(left, 1024);
  EXPECT_EQ(dpi, 120);
  EXPECT_EQ(GetMonitorDpi(&dpi, nullptr, 0), 0);
  EXPECT_EQ(dpi, 96);
  // Only two displays exist, so index 2 fails.
  EXPECT_EQ(GetMonitorDpi(&dpi, nullptr, 2), -1);

  // Without a display table the system's metrics answer.
  Graphics_Platform_FreeDisplayTable();
  const auto heapAlloc = gApiTable.HeapAlloc;
  // Freeing the table and failing every heap allocation keeps the table from being rebuilt, so the
  // system metrics answer instead.
  gApiTable.HeapAlloc = [](HANDLE, DWORD, SIZE_T) -> LPVOID { return nullptr; };
  left = -7;
  int bits = 0;
  GetCurrentMonitorState(&width, nullptr, &bits, nullptr, &left, nullptr, nullptr, nullptr, &dpi,
                         nullptr);
  gApiTable.HeapAlloc = heapAlloc;
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(left, -7);  // untouched without the table
  EXPECT_EQ(dpi, 96);
}

TEST_F(WindowLayerTest, FocusLossMakesTheApplicationInactiveUntilFocusReturns) {
  ASSERT_EQ(Start(), 0);
  TestMovie movie;
  // Focus loss deactivates the window: the movie is paused but stays playing, no backend call is
  // made, and a wait is needed.
  sdl_events::Window(Main(), SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_EQ(Pump(), 0);
  EXPECT_EQ(GetWindowActiveState(), 0);
  EXPECT_TRUE(RecordedCalls().empty());
  EXPECT_EQ(movie.stopped(), 1);  // paused by the deactivation
  EXPECT_EQ(movie.playing(), 1);
  EXPECT_EQ(CheckActiveWaitNeeded(), 1);
  // The pump keeps the inactive window waiting until focus returns.
  pump_test::SetIdleHook([this] {
    // The idle hook runs once per waiting round, and on the fourth it hands the focus back.
    if (pump_test::IdleRounds() == 4) sdl_events::Window(Main(), SDL_WINDOWEVENT_FOCUS_GAINED);
  });
  // The wait returns 0 once the window is active again.
  EXPECT_EQ(WaitWhileInactive(), 0);
  // The round that takes the focus began as a waiting one.
  EXPECT_EQ(pump_test::IdleRounds(), 5);
  EXPECT_EQ(GetWindowActiveState(), 1);
  EXPECT_EQ(WindowSettings.waitingWhileInactive, 0);
  EXPECT_EQ(CheckActiveWaitNeeded(), 0);
}

TEST_F(WindowLayerTest, AMinimisedWindowCountsAsInactiveUnlessTheProgramRunsInactive) {
  ASSERT_EQ(Start(), 0);
  sdl_events::Window(Main(), SDL_WINDOWEVENT_MINIMIZED);
  Pump();
  // A minimised window counts as inactive.
  EXPECT_EQ(WindowSettings.minimized, 1);
  EXPECT_EQ(GetWindowActiveState(), 0);
  pump_test::SetIdleHook([this] {
    if (pump_test::IdleRounds() == 3) {
      // The window is restored and focused on the third round, which ends the wait.
      sdl_events::Window(Main(), SDL_WINDOWEVENT_RESTORED);
      sdl_events::Window(Main(), SDL_WINDOWEVENT_FOCUS_GAINED);
    }
  });
  EXPECT_EQ(WaitWhileInactive(), 0);
  EXPECT_EQ(WindowSettings.minimized, 0);
  EXPECT_EQ(GetWindowActiveState(), 1);

  pump_test::ResetHook();
  // When the program runs while inactive, focus loss still deactivates the window, but no wait is
  // needed.
  SetRunWhileInactiveFlag(1);
  sdl_events::Window(Main(), SDL_WINDOWEVENT_FOCUS_LOST);
  Pump();
  EXPECT_EQ(GetWindowActiveState(), 0);
  EXPECT_EQ(CheckActiveWaitNeeded(), 0);
  const int calls = pump_test::PumpCount();
  EXPECT_EQ(WaitWhileInactive(), 0);
  // The wait returns at once without pumping.
  EXPECT_EQ(pump_test::PumpCount(), calls);
}

TEST_F(WindowLayerTest, AWaitEndsWhenThePumpReportsTheEnd) {
  ASSERT_EQ(Start(), 0);
  WindowSettings.active = 0;
  // The end reaches the waiting window's pump.
  pump_test::SetIdleHook([] {
    // A quit posted during the second round ends the wait with -1.
    if (pump_test::IdleRounds() == 2) platform::PostQuitMessage(0);
  });
  EXPECT_EQ(WaitWhileInactive(), -1);
  EXPECT_EQ(WaitWhileInactive(), 1);  // no wait once the program ends
  WindowSettings.painting = 1;
  // No wait is needed while a paint or a flip is in progress.
  EXPECT_EQ(CheckActiveWaitNeeded(), 0);
  WindowSettings.painting = 0;
  GraphicsScreen.flipping = 1;
  EXPECT_EQ(CheckActiveWaitNeeded(), 0);
  GraphicsScreen.flipping = 0;
  LibraryFrame.quitSeen = 0;  // so the teardown's pump can close the window
}

TEST_F(WindowLayerTest, ClosingTheWindowEndsTheProgramAsTheUsersChoice) {
  ASSERT_EQ(Start(), 0);
  // Before closing, the end state is 0.
  EXPECT_EQ(CheckWindowEndState(0), 0);
  sdl_events::Window(Main(), SDL_WINDOWEVENT_CLOSE);
  // The close event runs through to destruction, so the pump returns -1 with the quit seen, and
  // the end state is 1 with either argument.
  EXPECT_EQ(Pump(), -1);
  EXPECT_EQ(WindowSettings.windowDestroyed, 1);
  EXPECT_EQ(LibraryFrame.quitSeen, 1);
  EXPECT_EQ(IsQuitRequested(), 1);
  EXPECT_EQ(CheckWindowEndState(0), 1);
  EXPECT_EQ(CheckWindowEndState(1), 1);
  EXPECT_FALSE(IsWindow(Main()));
  EXPECT_TRUE(Logged("ウインドウを閉じようとしています\n"));
  EXPECT_TRUE(Logged("ソフトを終了する準備が整いました\n"));
}

// The other process of the second-instance test: holds a window of the class
// until its standard input closes, and says when it has it on this descriptor.
constexpr int kReadyFd = 3;

TEST(SecondInstanceHolder, HoldsAWindowWhileAskedTo) {
  // Without the variable, this test returns at once and passes, so it does work only when the
  // second-instance test spawns it.
  const char* className = std::getenv("RURAZ_TEST_HOLD_WINDOW");
  if (className == nullptr) return;
  sdl_events::UseHeadlessVideo();
  // Each byte becomes one UTF-16 unit, which fits the ASCII class name the parent sets.
  const std::u16string name(className, className + std::strlen(className));
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = name.c_str();
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, name.c_str(), u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const char ready = 'r';
  // Writing to the ready descriptor tells the parent that the window exists.
  ASSERT_EQ(write(kReadyFd, &ready, 1), 1);
  char ignored = 0;
  // Blocks until the parent closes its end of the pipe, at which point read returns 0.
  while (read(STDIN_FILENO, &ignored, 1) > 0) {
  }
  DestroyWindow(window);
}

TEST_F(WindowLayerTest, ASecondInstanceFailsWhileTheFirstRunsAndStartsOnceItEnded) {
  // mkdtemp replaces the X's to make a new folder, used as the instance lock folder by both
  // processes.
  char folder[] = "/tmp/ruraz-lock-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("RURAZ_INSTANCE_LOCK_DIR", folder, 1);
  setenv("RURAZ_TEST_HOLD_WINDOW", "R123987A", 1);
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], kReadyFd);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Closes the parent's pipe ends in the child. Otherwise the child would hold a writer to its own
  // stdin and never see end of file.
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  posix_spawn_file_actions_addclose(&actions, fromChild[0]);
  // The child is this same test binary, filtered to the holder test.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  char filter[] = "--gtest_filter=SecondInstanceHolder.*";
  char* arguments[] = {const_cast<char*>(self.c_str()), filter, nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, arguments, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Unset after the spawn, so the variable reaches only the child.
  unsetenv("RURAZ_TEST_HOLD_WINDOW");
  close(toChild[0]);
  // The parent drops its copies of the child's ends, so if the child dies before writing, the read
  // returns 0 instead of blocking forever.
  close(fromChild[1]);
  char ready = 0;
  // Returns once the child holds its window.
  ASSERT_EQ(read(fromChild[0], &ready, 1), 1);

  // Set-up now fails as a second instance, with its own error code and no main window.
  EXPECT_EQ(SetupMainWindow(), -1);
  EXPECT_EQ(LibraryFrame.lastErrorCode, 0x01010002);
  EXPECT_TRUE(Logged("二重起動されています、ソフトを終了します\n"));
  EXPECT_EQ(LibraryFrame.quitSeen, 1);
  EXPECT_EQ(WindowSettings.mainWindow, nullptr);

  // Closing the write end gives the child end of file, so it destroys its window and exits, and
  // waitpid collects it.
  close(toChild[1]);
  int status = 0;
  waitpid(child, &status, 0);
  close(fromChild[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A new start forgets the failed one, as the library's start does: the
  // teardown's pump then runs until the window is gone.
  ClearQuitRequested();
  LibraryFrame.quitSeen = 0;
  // With the first instance gone, the start now succeeds.
  EXPECT_EQ(Start(), 0);
  TeardownMainWindow();
  unsetenv("RURAZ_INSTANCE_LOCK_DIR");
  // Removes the lock folder.
  std::filesystem::remove_all(folder);
}

}  // namespace
