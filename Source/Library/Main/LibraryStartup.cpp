/*
 * Brings the library up and down in a fixed order through the LibraryNeighbours table.
 * RunLibraryStartup first starts the basic services, then checks the full-screen mode and refuses
 * a 24-bit screen, then starts the window, input, sound, images, movies, graphics and models. A
 * failed window, input, graphics or model step runs the shut-down sequence. RunLibraryShutdown
 * waits for queued loads, ends the parts, takes the window's last messages and destroys a
 * lingering window before the log and API table end. LibraryFrame.started and starting track
 * progress; StartupLibrary and ShutdownLibrary run the sequences under the library call lock.
 */
#include "LibraryStartup.h"

#include "Graphics/GraphicsScreen.h"
#include "LibraryNeighbours.h"
#include "Log.h"
#include "Window/CallLock.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/MessagePump.h"
#include "Windows/System.h"
#include "platform/gdi/Gdi.h"

using namespace platform;

namespace {

// Recorded as the last error when the screen is 24 bits per pixel.
constexpr int kUnsupportedColorDepthError = 0x01010001;
constexpr int kBackScreen = -2;
constexpr int kFrontScreen = -4;

int FullScreenScalingMode() { return LibraryNeighbours.GetFullScreenScalingMode(); }

// True skips the display-mode check and lets the desktop's own depth count in TwentyFourBitScreen.
bool WindowedOrUnscaled() { return WindowSettings.windowed != 0 || FullScreenScalingMode() == 0; }

// The display the window and full screen use: the chosen one, else the default.
int SelectedDisplay() {
  return GraphicsScreen.displayChosen != 0 ? GraphicsScreen.chosenDisplay
                                           : GraphicsScreen.primaryDisplay;
}

// 32 bits also count for a wanted 16 when accept32 is set.
bool DisplayOffersMode(int width, int height, int depth, bool accept32) {
  LibraryNeighbourTable& calls = LibraryNeighbours;
  const int display = SelectedDisplay();
  const int count = calls.CountDisplayModes(display);
  // The first mode that matches both size and depth wins; for example, a wanted 640 x 480 at 16
  // bits with accept32 set is met by a 640 x 480 entry of 32 bits.
  for (int index = 0; index < count; ++index) {
    DisplayModeRecord mode{};
    calls.GetDisplayModeEntry(&mode, index, display);
    if (mode.width != width || mode.height != height) continue;
    if (mode.colorBits == depth || (accept32 && mode.colorBits == 32)) return true;
  }
  return false;
}

// A full screen of a mode the display lacks: 640 x 480 at 16 bits, the oldest
// games' mode, is tried once more at 32 bits.
void CheckDisplayMode() {
  LibraryNeighbourTable& calls = LibraryNeighbours;
  if (WindowedOrUnscaled()) return;
  int depth = calls.GetScreenColorDepth();
  int width = 0;
  int height = 0;
  calls.GetScreenModeSize(&width, &height);
  LogFormatUtf16(u"設定されている画面設定 %dx%d %dbit color", width, height, depth);
  // Displays are enumerated only when no list exists yet.
  if (GraphicsScreen.displays == nullptr) calls.Graphics_Platform_EnumerateDisplays();
  bool accept32 = false;
  // There are at most two scans, and the second runs only for 640 x 480 at 16 bits. With hardware
  // off, it also accepts 32-bit entries without changing the mode. Otherwise the mode is switched
  // to 32 bits and that is looked for. A missing mode only logs; the start goes on.
  for (int scan = 0; scan < 2; ++scan) {
    if (DisplayOffersMode(width, height, depth, accept32)) return;
    LogFormatUtf16(u"対応している画面モードなし");
    if (scan == 1 || width != 640 || height != 480 || depth != 16) return;
    if (GraphicsSystem.hardwareOff != 0) {
      accept32 = true;
    } else {
      calls.SetScreenMode(640, 480, 32, GraphicsScreen.refreshRate);
      depth = 32;
    }
  }
}

// The library draws nothing at 24 bits per pixel.
bool TwentyFourBitScreen() {
  int desktopBits = 0;
  // Desktop bits stay 0 when the GDI entries or the screen DC are missing, so then only the
  // configured depth can refuse.
  if (gApiTable.GetDC != nullptr && gApiTable.GetDeviceCaps != nullptr) {
    HDC screen = gApiTable.GetDC(nullptr);
    if (screen != nullptr) {
      // Bits per plane times planes gives the pixel depth; for example, 24 x 1 gives 24.
      desktopBits =
          gApiTable.GetDeviceCaps(screen, BITSPIXEL) * gApiTable.GetDeviceCaps(screen, PLANES);
      if (gApiTable.ReleaseDC != nullptr) gApiTable.ReleaseDC(nullptr, screen);
    }
  }
  return (desktopBits == 24 && WindowedOrUnscaled()) ||
         LibraryNeighbours.GetScreenColorDepth() == 24;
}

// The shut-down returns at once while started is 0, so it tears parts down only after an MDL
// failure, which comes after started is set.
int FailStartup() {
  RunLibraryShutdown();
  LogIndentOut();
  LogFormatUtf16(u"ZOrozedの初期化処理失敗");
  LibraryFrame.starting = 0;
  return -1;
}

}  // namespace

int RunLibraryStartup() {
  // A repeated start does nothing and reports success.
  if (LibraryFrame.started != 0) return 0;
  LibraryNeighbourTable& calls = LibraryNeighbours;
  LogFormatUtf16(u"ZOrozedの初期化処理開始");
  LogIndentIn();
  // The API table is loaded first, because TwentyFourBitScreen and later steps read gApiTable.
  calls.LoadApiTable();
  LibraryFrame.starting = 1;
  LibraryFrame.quitSeen = 0;
  ClearQuitRequested();

  calls.InitSineTable();
  calls.InitDefaultCodes();
  calls.InitArchiveModule();
  calls.InstallFileAccessTableWide(nullptr);
  calls.SaveStartupDirectory();
  calls.InitLogFile();

  CheckDisplayMode();
  // Returns -1 without running the shut-down; LogFormatErrorUtf16 records the code as the
  // library's last error.
  if (TwentyFourBitScreen()) {
    LogFormatUtf16(u"ZOrozedは２４ビットカラーモードに対応していません");
    LogIndentOut();
    LogFormatErrorUtf16(kUnsupportedColorDepthError, u"ZOrozedの初期化処理失敗");
    LibraryFrame.starting = 0;
    return -1;
  }

  ReadCounterFrequency();
  calls.LogSystemInformation();
  calls.SetDeviceRestoreHandler(nullptr);
  calls.StartComLibrary();
  if (calls.SetupMainWindow() == -1) return FailStartup();
  if (calls.SetupInputSystem() == -1) return FailStartup();
  calls.StartPlatformSoundDecoders();
  calls.StartSoundSystem();
  calls.StartBaseImageManager();
  calls.InitSoftImageHandles();
  calls.SetupMovieHandleType();
  if (calls.Graphics_StartUp() < 0) return FailStartup();
  calls.StartTextInputBuffer();

  // Set before the screen log and MDL steps, so a model failure makes FailStartup end every
  // started part.
  LibraryFrame.started = 1;
  // The window is forced to the foreground and topmost only in a scaled full screen that is not in
  // host-window mode.
  if (!WindowedOrUnscaled() && WindowSettings.hostWindowMode == 0) {
    calls.ForceWindowToForeground(WindowSettings.mainWindow, 1);
  }
  calls.InitScreenLog();
  calls.SetDrawTarget(kBackScreen);
  calls.SetDrawTarget(kFrontScreen);
  if (calls.MDL_StartUp() < 0) return FailStartup();
  calls.Live2D_StartUp();

  // The window kept its placement while the start ran; it is forgotten now.
  if (WindowSettings.positionClearDeferred != 0) {
    WindowSettings.positionClearDeferred = 0;
    WindowSettings.positionSet = 0;
  }
  LibraryFrame.starting = 0;
  LogIndentOut();
  LogFormatUtf16(u"ZOrozedの初期化処理終了");
  return 0;
}

int RunLibraryShutdown() {
  // Does nothing when the library is not started, also on a second call.
  if (LibraryFrame.started == 0) return 0;
  LibraryNeighbourTable& calls = LibraryNeighbours;
  // The window layer forgets the handle when it tears the window down; a
  // window that outlives that is still found by it below.
  HWND window = WindowSettings.mainWindow;
  EnsureApiTableLoaded();
  // Asynchronous loading is turned off before the wait for the loads already queued.
  SetASyncLoadOn(0);
  // Loads still queued finish first: they may hand work to this thread.
  while (calls.GetASyncLoadRequestCount() > 0) {
    calls.RunDeferredDeletes(0);
    calls.ServeMainThreadCalls();
    calls.ThreadSleepMs(1);
  }
  calls.RunDeferredDeletes(1);
  WindowSettings.endState = 1;

  calls.DeleteAllSoftImages();
  calls.EndScreenLog();
  calls.ShutdownNetworkLayer();
  calls.Live2D_ShutDown();
  calls.StopMusicPlayback();
  calls.MDL_ShutDown();
  calls.Graphics_ShutDown();
  calls.EndBaseImageManager();
  calls.EndSoftImageHandles();
  calls.EndMovieHandleType();
  calls.ShutdownInputSystem();
  calls.EndTextInputBuffer();
  calls.ShutdownSoundSystem();
  calls.EndPlatformSoundDecoders();
  calls.TeardownMainWindow();
  calls.EndComLibrary();
  // Cleared before the pump loop and the window cleanup, which need no started parts.
  LibraryFrame.started = 0;

  // The window's last messages. Without a window the pump has none to take.
  while (LibraryFrame.quitSeen == 0 && WindowSettings.windowDestroyed == 0 &&
         WindowSettings.mainWindow != nullptr && PumpMessagesUnlocked() == 0) {
  }

  calls.UnregisterClassCompat(WindowSettings.className, WindowSettings.instance);
  // Runs until no window of the class is found, or a different window is, using the handle kept
  // from before the teardown.
  while (window != nullptr && calls.FindWindowCompat(WindowSettings.className, nullptr) == window) {
    if (gApiTable.DestroyWindow != nullptr) gApiTable.DestroyWindow(window);
    calls.ThreadSleepMs(100);
  }

  calls.RestoreStartupDirectory();
  calls.EndArchiveModule();
  // The leak report runs while the log is still open, and the API table is unloaded last.
  calls.DumpTrackedAllocs();
  calls.EndLogFile();
  calls.EndTrackedMemory();
  calls.UnloadApiTable();
  return 0;
}

int StartupLibrary() {
  EnterLibraryCallLock();
  const int result = RunLibraryStartup();
  LeaveLibraryCallLock();
  return result;
}

int ShutdownLibrary() {
  // Checked before the lock is taken, so a library that was never started leaves the lock
  // unclosed.
  if (LibraryFrame.started == 0) return 0;
  EnterLibraryCallLock();
  const int result = RunLibraryShutdown();
  LeaveLibraryCallLock();
  // The lock is closed only after it is left.
  CloseLibraryCallLock();
  return result;
}
