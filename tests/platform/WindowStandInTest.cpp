// The window stand-in over SDL's offscreen driver: windows, placement,
// messages built from SDL events, the queue's order and filters, and timers.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/EndSignals.h"
#include "platform/Handles.h"
#include "platform/TestClock.h"
#include "platform/Time.h"
#include "platform/user/Cursor.h"
#include "platform/user/Desktop.h"
#include "platform/user/Keys.h"
#include "platform/user/Messages.h"
#include "platform/user/VideoSystem.h"
#include "platform/user/Window.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SdlEvents.h"

namespace {

using namespace platform;

// GetWindowRect's result is not checked, so an unknown window leaves the rect zeroed.
RECT RectOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// Keeps only the message ids, in the order received, so a whole sequence can be compared as one
// vector.
std::vector<UINT> KindsOf(const std::vector<RecordedMessage>& messages) {
  std::vector<UINT> kinds;
  for (const RecordedMessage& entry : messages) kinds.push_back(entry.message);
  return kinds;
}

// The outer rect equals the client area placed on screen. Its bottom is 40 + 100 = 140, and client
// point 5,6 maps to 35,46.
TEST(StandInWindow, CreationPlacesTheWindowAndTheFirstShowReportsIt) {
  RecordingWindow window(WS_POPUP, 30, 40, 200, 100, false);
  ASSERT_NE(window.get(), nullptr);
  EXPECT_FALSE(IsWindowVisible(window.get()));
  RECT rect = RectOf(window.get());
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.bottom, 140);
  RECT client{};
  GetClientRect(window.get(), &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);
  POINT corner{5, 6};
  ClientToScreen(window.get(), &corner);
  EXPECT_EQ(corner.x, 35);
  EXPECT_EQ(corner.y, 46);

  // ShowWindow returns the previous visibility, false here. The first show sends exactly one
  // WM_SIZE and one WM_MOVE.
  EXPECT_FALSE(ShowWindow(window.get(), SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(window.get()));
  const auto sizes = window.Of(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].lParam, MAKELPARAM(200, 100));
  ASSERT_EQ(window.Of(WM_MOVE).size(), 1u);
  EXPECT_EQ(window.Of(WM_MOVE)[0].lParam, MAKELPARAM(30, 40));
  // The frame adds nothing.
  RECT adjusted{0, 0, 200, 100};
  // Adjusting for the overlapped window style leaves the rect unchanged.
  AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
  EXPECT_EQ(adjusted.left, 0);
  EXPECT_EQ(adjusted.right, 200);
}

// A move that keeps the size sends only WM_MOVE. A resize with SWP_NOMOVE sends only WM_SIZE. A
// move to the current placement sends nothing. The SDL window follows the new size.
TEST(StandInWindow, PlacementChangesSendSizeAndMoveOnlyWhenSomethingChanged) {
  RecordingWindow window;
  window.Messages().clear();
  MoveWindow(window.get(), 50, 60, 64, 48, TRUE);
  EXPECT_EQ(KindsOf(window.Messages()), (std::vector<UINT>{WM_MOVE}));
  window.Messages().clear();
  SetWindowPos(window.get(), nullptr, 0, 0, 80, 90, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(KindsOf(window.Messages()), (std::vector<UINT>{WM_SIZE}));
  EXPECT_EQ(window.Of(WM_SIZE)[0].lParam, MAKELPARAM(80, 90));
  window.Messages().clear();
  MoveWindow(window.get(), 50, 60, 80, 90, TRUE);
  EXPECT_TRUE(window.Messages().empty());

  int width = 0;
  int height = 0;
  SDL_GetWindowSize(GetSdlWindow(window.get()), &width, &height);
  EXPECT_EQ(width, 80);
  EXPECT_EQ(height, 90);
}

// set lists the flags that must be present, and clear the flags that must be absent. A caption
// removes the borderless flag, a popup with no caption or thick frame is borderless, a thick frame
// makes the window resizable, and WS_EX_TOPMOST keeps it on top.
TEST(StandInWindow, StylesMapToSdlWindowFlags) {
  struct Case {
    DWORD style;
    DWORD exStyle;
    Uint32 set;
    Uint32 clear;
  } cases[] = {
      {WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE},
      {WS_POPUP | WS_SYSMENU, 0, SDL_WINDOW_BORDERLESS, SDL_WINDOW_ALWAYS_ON_TOP},
      {WS_POPUP | WS_THICKFRAME, WS_EX_TOPMOST,
       SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALWAYS_ON_TOP, 0},
  };
  sdl_events::UseHeadlessVideo();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = u"Styled";
  RegisterClassExW(&windowClass);
  for (const Case& c : cases) {
    HWND window = CreateWindowExW(c.exStyle, u"Styled", u"", c.style, 0, 0, 32, 32, nullptr,
                                  nullptr, nullptr, nullptr);
    // Read straight after creation, before any show.
    const Uint32 flags = SDL_GetWindowFlags(GetSdlWindow(window));
    EXPECT_EQ(flags & c.set, c.set) << c.style;
    EXPECT_EQ(flags & c.clear, 0u) << c.style;
    // Hidden until shown.
    EXPECT_NE(flags & SDL_WINDOW_HIDDEN, 0u);
    DestroyWindow(window);
  }
  UnregisterClassW(u"Styled", nullptr);

  RecordingWindow window(WS_POPUP | WS_CAPTION);
  // The style read back includes WS_VISIBLE, because the window is already shown.
  SetWindowLongW(window.get(), GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_THICKFRAME));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window.get(), GWL_STYLE)),
            WS_POPUP | WS_THICKFRAME | WS_VISIBLE);
  // HWND_TOPMOST sets WS_EX_TOPMOST in the extended style.
  SetWindowPos(window.get(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindowLongW(window.get(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
  // Setting a style without the visible bit never hides the window.
  SetWindowLongW(window.get(), GWL_STYLE, static_cast<LONG>(WS_POPUP));
  EXPECT_TRUE(IsWindowVisible(window.get()));

  // A popup covering its display is shown as SDL's desktop full screen.
  SDL_Window* sdl = GetSdlWindow(window.get());
  SDL_Rect display{};
  SDL_GetDisplayBounds(0, &display);
  // A window exactly the size of the display's bounds becomes desktop full screen. Moving it to a
  // smaller rect clears every full-screen flag.
  MoveWindow(window.get(), display.x, display.y, display.w, display.h, TRUE);
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
  MoveWindow(window.get(), 10, 10, 100, 100, TRUE);
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
}

// The maximised width equals the display's usable bounds.
TEST(StandInWindow, MaximiseMinimiseAndRestoreKeepTheNormalPlacement) {
  RecordingWindow window(WS_POPUP | WS_CAPTION, 30, 40, 200, 100);
  window.Messages().clear();
  ShowWindow(window.get(), SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(window.get()));
  const RECT usable = RectOf(window.get());
  SDL_Rect bounds{};
  SDL_GetDisplayUsableBounds(0, &bounds);
  EXPECT_EQ(usable.right - usable.left, bounds.w);
  ASSERT_FALSE(window.Of(WM_SIZE).empty());
  EXPECT_EQ(window.Of(WM_SIZE).back().wParam, SIZE_MAXIMIZED);

  ShowWindow(window.get(), SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(window.get()));
  EXPECT_EQ(window.Of(WM_SIZE).back().wParam, SIZE_MINIMIZED);
  // Restoring from minimised returns to maximised. A second restore returns to the remembered
  // normal placement at 30,40, 200 wide, so right = 30 + 200 = 230.
  ShowWindow(window.get(), SW_RESTORE);
  EXPECT_TRUE(IsZoomed(window.get()));
  ShowWindow(window.get(), SW_RESTORE);
  EXPECT_FALSE(IsZoomed(window.get()));
  const RECT normal = RectOf(window.get());
  EXPECT_EQ(normal.left, 30);
  EXPECT_EQ(normal.right, 230);
  EXPECT_EQ(window.Of(WM_SIZE).back().wParam, SIZE_RESTORED);
}

// WS_MAXIMIZE takes effect only at the first show: the hidden window is not zoomed until then.
TEST(StandInWindow, AWindowMadeMaximisedAppearsMaximised) {
  RecordingWindow window(WS_POPUP | WS_CAPTION | WS_MAXIMIZE, 30, 40, 200, 100, false);
  EXPECT_FALSE(IsZoomed(window.get()));
  ShowWindow(window.get(), SW_SHOW);
  EXPECT_TRUE(IsZoomed(window.get()));
  EXPECT_EQ(window.Of(WM_SIZE).back().wParam, SIZE_MAXIMIZED);
}

// The posted WM_USER and the timer both belong to the window. Destroying it therefore leaves no
// queued messages and no timer to kill, and only WM_DESTROY then WM_NCDESTROY reach the procedure.
TEST(StandInWindow, DestroySendsDestroyFirstAndDropsTheWindowsMessages) {
  RecordingWindow window;
  HWND handle = window.get();
  PostMessageW(handle, WM_USER, 1, 2);
  SetTimer(handle, 7, 10, nullptr);
  window.Messages().clear();
  EXPECT_TRUE(DestroyWindow(handle));
  EXPECT_EQ(KindsOf(window.Messages()), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(PostMessageW(handle, WM_USER, 0, 0));
  EXPECT_EQ(CountQueuedMessages(), 0);
  EXPECT_FALSE(KillTimer(handle, 7));
}

// When both class and title are given, both must match.
TEST(StandInWindow, FindsWindowsByClassAndTitleAndTheTaskbarOnlyWhenPlaced) {
  RecordingWindow window;
  EXPECT_EQ(FindWindowW(window.className().c_str(), nullptr), window.get());
  EXPECT_EQ(FindWindowW(nullptr, u"recording"), window.get());
  EXPECT_EQ(FindWindowW(window.className().c_str(), u"other"), nullptr);
  EXPECT_EQ(FindWindowW(u"NoSuchClass", nullptr), nullptr);

  // The taskbar class is found only while a taskbar rect is set. The lookup matches a name that
  // differs in case, and reports the rect that was set.
  EXPECT_EQ(FindWindowW(u"Shell_TrayWnd", nullptr), nullptr);
  const RECT bar{0, 728, 1024, 768};
  SetTaskbarRectForTest(&bar);
  HWND taskbar = FindWindowW(u"shell_traywnd", nullptr);
  ASSERT_NE(taskbar, nullptr);
  RECT found{};
  EXPECT_TRUE(GetWindowRect(taskbar, &found));
  EXPECT_EQ(found.top, 728);
  // Clearing the rect with nullptr hides the taskbar again.
  SetTaskbarRectForTest(nullptr);
  EXPECT_EQ(FindWindowW(u"Shell_TrayWnd", nullptr), nullptr);
}

// Another process's window of a class is seen through a lock file it holds.
// Taking it is the one step that claims the class: of two processes that
// looked at the same moment and found none, only one makes its window.
TEST(StandInWindow, AWindowOfAClassAnotherProcessHoldsIsNotMade) {
  // The scratch folder is made the lock folder through the environment, for this test only.
  ScratchFolder locks("window_locks");
  ScopedEnvironment lockFolder{{"RURAZ_INSTANCE_LOCK_DIR", locks.Path().c_str()}};
  std::string lockFile;
  std::u16string className;
  {
    RecordingWindow window;
    className = window.className();
    // The window's lock file stays after the window is gone. Its path is kept so the test can take
    // the lock as another process would.
    for (const auto& entry : std::filesystem::directory_iterator(locks.Path())) lockFile = entry.path();
  }
  ASSERT_FALSE(lockFile.empty());
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = className.c_str();
  // The class is registered under the same name the recording window used, so this class maps to
  // the same lock file.
  ASSERT_NE(RegisterClassExW(&windowClass), 0);
  auto make = [&] {
    return CreateWindowExW(0, className.c_str(), u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                           nullptr, nullptr);
  };

  // The other process, as far as the lock can tell: a description of its own.
  const int other = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  // flock locks belong to the open file description. This separate open therefore conflicts with
  // the process's own descriptions just as another process would.
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_NE(FindWindowW(className.c_str(), nullptr), nullptr);
  SetLastError(0);
  // While the lock is held elsewhere, the class's window is found but creating one fails with
  // ERROR_ALREADY_EXISTS.
  EXPECT_EQ(make(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  close(other);

  // Once that description is closed, the lock is free and creating the window succeeds.
  HWND window = make();
  EXPECT_NE(window, nullptr);
  DestroyWindow(window);
  UnregisterClassW(className.c_str(), nullptr);
}

constexpr char16_t kLockTestClass[] = u"LockFolderTest";

// A window of the class (registered on first use); the caller destroys it.
HWND MakeWindowOfClass(const char16_t* className) {
  // RegisterClassExW's result is ignored, so a class that is already registered still gets its
  // window.
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = className;
  RegisterClassExW(&windowClass);
  return CreateWindowExW(0, className, u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
}

// Lines of the text that say the game goes without its lock.
int LinesWithoutTheLock(const std::filesystem::path& path) {
  // Counts lines that contain the phrase, not occurrences of it. A missing file gives 0.
  std::ifstream text(path);
  int lines = 0;
  for (std::string line; std::getline(text, line);) {
    if (line.find("without the lock") != std::string::npos) ++lines;
  }
  return lines;
}

// Whether a lock file in the folder is held: another description of it
// cannot take it.
bool AnyLockHeld(const std::filesystem::path& folder) {
  // With the error_code form, a missing or unreadable folder iterates over nothing and the
  // function returns false, instead of throwing.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // O_NOFOLLOW makes open fail on a symbolic link, so a planted link counts as not held rather
    // than being followed.
    const int other = open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A non-blocking exclusive flock fails only while another description holds a lock on the
    // file.
    const bool held = other >= 0 && flock(other, LOCK_EX | LOCK_NB) != 0;
    if (other >= 0) close(other);
    if (held) return true;
  }
  return false;
}

// The lock folder as another local user could leave it: a folder of this
// user's open to others is narrowed to the user and used; a link planted in
// the folder's place, or in a lock file's place, is not followed, and the
// game goes without the lock, saying so once. Each in a process of its own
// (which runs the test again up to its case), as the saying is once a run.
TEST(StandInWindowDeathTest, ALockFolderOthersCouldReachIsNarrowedOrLeftAlone) {
  namespace fs = std::filesystem;
  // When locked is false, the game goes without the lock. No lock file may then be held, and the
  // redirected stderr must say so exactly once.
  struct Case {
    const char* name;
    // Plants the lock folder; "elsewhere" is where a link leads.
    void (*plant)(const fs::path& locks, const fs::path& elsewhere);
    bool locked;  // the windows hold their class's lock
  };
  const Case cases[] = {
      {"a folder of this user's open to all",
       [](const fs::path& locks, const fs::path&) {
         fs::create_directory(locks);
         // 0777 opens the folder to everyone. The child then checks that it was narrowed to 0700.
         chmod(locks.c_str(), 0777);
       },
       true},
      {"a link in the folder's place",
       [](const fs::path& locks, const fs::path& elsewhere) {
         // The link points to a real, empty folder. Anything found in it afterwards was created
         // through the link.
         fs::create_directory(elsewhere);
         fs::create_directory_symlink(elsewhere, locks);
       },
       false},
      {"a link to nothing in the folder's place",
       [](const fs::path& locks, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, locks); },
       false},
      {"a link in a lock file's place",
       [](const fs::path& locks, const fs::path& elsewhere) {
         // A window of the class first leaves its lock file to replace.
         DestroyWindow(MakeWindowOfClass(kLockTestClass));
         // Each lock file is replaced by a link to elsewhere, which does not exist in this case.
         for (const auto& entry : fs::directory_iterator(locks)) {
           fs::remove(entry.path());
           fs::create_symlink(elsewhere, entry.path());
         }
       },
       false},
  };
  // Saved here and restored after the loop, so the tests that follow run with the style that was
  // configured.
  const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The scratch folder and the environment are set in the parent before EXPECT_EXIT. Each case
  // gets new ones, removed at the end of its iteration.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScratchFolder scratch("lock_folder");
    const fs::path locks = scratch.Path() / "locks";
    const fs::path elsewhere = scratch.Path() / "elsewhere";
    ScopedEnvironment lockFolder{{"RURAZ_INSTANCE_LOCK_DIR", locks.c_str()}};
    // In the child, status keeps the first failing check: 2 when stderr cannot be redirected, 3
    // when no window is made, 4 when the lock state is wrong, 5 when the count of lines is wrong,
    // 6 when the folder mode is not 0700, and 7 when files appear where a link leads. std::_Exit
    // ends the child without running destructors or exit handlers, so only the status reaches the
    // parent.
    EXPECT_EXIT(
        {
          sdl_events::UseHeadlessVideo();
          test.plant(locks, elsewhere);
          const fs::path said = scratch.Path() / "stderr.txt";
          if (!freopen(said.c_str(), "w", stderr)) std::_Exit(2);
          int status = 0;
          for (int window = 0; window < 2 && status == 0; ++window) {
            // Two windows are made in turn. The second must find the same lock state after the
            // first is destroyed, and must not repeat the line on stderr.
            HWND made = MakeWindowOfClass(kLockTestClass);
            if (made == nullptr) status = 3;
            else if (AnyLockHeld(locks) != test.locked) status = 4;
            DestroyWindow(made);
          }
          struct stat info{};
          std::fflush(stderr);
          if (status != 0) {
          } else if (LinesWithoutTheLock(said) != (test.locked ? 0 : 1)) {
            status = 5;
          } else if (test.locked && (lstat(locks.c_str(), &info) != 0 || (info.st_mode & 07777) != 0700)) {
            // lstat reads the folder entry itself, not what a link points to, and the permission
            // bits must be exactly 0700.
            status = 6;
          } else if (!test.locked && fs::exists(elsewhere) && !fs::is_empty(elsewhere)) {
            status = 7;  // something was made where the link leads
          }
          std::error_code ignored;
          fs::remove_all(scratch.Path(), ignored);
          std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");
  }
  GTEST_FLAG_SET(death_test_style, savedStyle);
}

// Looking for another process's window only reads the lock folder: a missing
// folder is not made and one open to others is not narrowed (taking a lock
// does both), while a lock held in it is still seen.
TEST(StandInWindow, LookingForAWindowOfAnotherProcessLeavesTheLockFolderAsItIs) {
  namespace fs = std::filesystem;
  constexpr char16_t kClass[] = u"LockLookTest";
  ScratchFolder scratch("lock_look");
  const fs::path locks = scratch.Path() / "locks";
  // The folder does not exist yet. Only taking a lock creates it.
  ScopedEnvironment lockFolder{{"RURAZ_INSTANCE_LOCK_DIR", locks.c_str()}};
  // Uses lstat so that a link is not followed. Returns 0 when nothing is at the path.
  const auto mode = [&] {
    struct stat info{};
    return lstat(locks.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };

  // Looking up a class before any window exists must not create the folder.
  EXPECT_EQ(FindWindowW(kClass, nullptr), nullptr);
  EXPECT_FALSE(fs::exists(locks));

  // A window of the class leaves its lock file behind, in a folder it narrowed.
  DestroyWindow(MakeWindowOfClass(kClass));
  EXPECT_EQ(mode(), 0700u);
  fs::path lockFile;
  for (const auto& entry : fs::directory_iterator(locks)) lockFile = entry.path();
  ASSERT_FALSE(lockFile.empty());
  // Widened by hand to 0755. A lookup must leave this mode, whereas taking a lock narrows the
  // folder to 0700, as checked above.
  ASSERT_EQ(chmod(locks.c_str(), 0755), 0);
  EXPECT_EQ(FindWindowW(kClass, nullptr), nullptr);
  const int other = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  // A separate description takes the lock as another process would, and the lookup now reports a
  // window.
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_NE(FindWindowW(kClass, nullptr), nullptr);
  close(other);
  // The lookup that found the held lock did not narrow the folder.
  EXPECT_EQ(mode(), 0755u);
  UnregisterClassW(kClass, nullptr);
}

// Registering the same name a second time returns 0. Unregistering fails while a window of the
// class still exists. Creating a window of an unregistered class returns null.
TEST(StandInWindow, ClassesRegisterOnceAndStayWhileTheyHaveWindows) {
  RecordingWindow window;
  WNDCLASSEXW again{};
  again.cbSize = sizeof(again);
  again.lpszClassName = window.className().c_str();
  EXPECT_EQ(RegisterClassExW(&again), 0);
  EXPECT_FALSE(UnregisterClassW(window.className().c_str(), nullptr));
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
}

// Three messages are queued: one to first, one to second, and one to the thread itself, with a
// null window.
TEST(StandInMessages, PostedMessagesComeInOrderWithFiltersAndNoRemove) {
  RecordingWindow first;
  RecordingWindow second;
  PostMessageW(first.get(), WM_USER + 1, 0, 0);
  PostMessageW(second.get(), WM_USER + 2, 0, 0);
  PostMessageW(nullptr, WM_USER + 3, 0, 0);
  MSG message{};
  // A window filter with PM_NOREMOVE shows second's message and leaves it queued.
  ASSERT_TRUE(PeekMessageW(&message, second.get(), 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_USER + 2u);
  // A filter of -1 selects only thread messages, and the null hwnd shows that one was taken.
  ASSERT_TRUE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 3u);
  EXPECT_EQ(message.hwnd, nullptr);
  // A range filter takes second's WM_USER + 2 ahead of first's older message.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(message.hwnd, second.get());
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 1u);
  // first's message was the last one, so nothing is left in the user range.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
}

// WM_QUIT is posted before WM_USER but delivered after it, and only once. Its exit code 3 arrives
// in wParam.
TEST(StandInMessages, QuitComesAfterPostedMessagesAndOnlyOnce) {
  PostQuitMessage(3);
  PostMessageW(nullptr, WM_USER, 0, 0);
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER);
  ASSERT_TRUE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_QUIT);
  ASSERT_TRUE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_FALSE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
}

TEST(StandInMessages, PostFromAnotherThreadReachesTheWindowsThread) {
  RecordingWindow window;
  window.Messages().clear();
  // The post is made and finished on another thread before the pump starts.
  std::thread poster([&] { PostMessageW(window.get(), WM_USER + 5, 9, 0); });
  poster.join();
  // Delivery happens only when the window's thread pumps, and the parameters arrive unchanged.
  RecordingWindow::Pump();
  ASSERT_EQ(window.Of(WM_USER + 5).size(), 1u);
  EXPECT_EQ(window.Of(WM_USER + 5)[0].wParam, 9u);
}

TEST(StandInMessages, PaintComesWhileTheWindowWaitsToBePaintedAndEraseUsesTheClassBrush) {
  RecordingWindow window;
  MSG message{};
  // A new window is waiting to be painted, so the first message taken is WM_PAINT.
  ASSERT_TRUE(PeekMessageW(&message, window.get(), 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_PAINT);
  window.Messages().clear();
  // Dispatching the paint also produces WM_ERASEBKGND and ends the wait. An exposed event then
  // starts a new wait.
  DispatchMessageW(&message);
  EXPECT_EQ(KindsOf(window.Messages()), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
  EXPECT_FALSE(PeekMessageW(&message, window.get(), 0, 0, PM_REMOVE));

  sdl_events::Window(window.get(), SDL_WINDOWEVENT_EXPOSED);
  ASSERT_TRUE(PeekMessageW(&message, window.get(), 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_PAINT);
  RecordingWindow::Pump();
}

// With the test clock frozen, time moves only through TestClockAdvance, so the timers' due times
// are exact.
TEST(StandInMessages, TimersFireByThePlatformClockAndCallTheirProcedure) {
  TestClockFreeze();
  RecordingWindow window;
  RecordingWindow::Pump();
  // Static so that the lambda, which has no captures and converts to a timer function pointer, can
  // reach it. Reset because a static keeps its value across repeated runs of the test.
  static int procedureCalls = 0;
  procedureCalls = 0;
  SetTimer(window.get(), 1, 50, nullptr);
  SetTimer(window.get(), 2, 100, [](HWND, UINT, UINT_PTR id, DWORD) { procedureCalls += int(id); });
  window.Messages().clear();
  RecordingWindow::Pump();
  EXPECT_TRUE(window.Of(WM_TIMER).empty());
  // At 60 ms only timer 1, due every 50 ms, has fired, and it reaches the window as WM_TIMER with
  // id 1.
  TestClockAdvance(60);
  RecordingWindow::Pump();
  ASSERT_EQ(window.Of(WM_TIMER).size(), 1u);
  EXPECT_EQ(window.Of(WM_TIMER)[0].wParam, 1u);
  // At 110 ms timer 1 fires a second time. Timer 2 calls its procedure once, adding its id 2, and
  // sends no WM_TIMER to the window, so the window sees 2 in all.
  TestClockAdvance(50);
  RecordingWindow::Pump();
  EXPECT_EQ(window.Of(WM_TIMER).size(), 2u);
  EXPECT_EQ(procedureCalls, 2);
  EXPECT_TRUE(KillTimer(window.get(), 1));
  EXPECT_TRUE(KillTimer(window.get(), 2));
  TestClockRelease();
}

// Focus gained and focus lost each become WM_ACTIVATE, and losing focus also sends WM_ACTIVATEAPP.
// The moved event gives WM_MOVE with the new position. The close event gives WM_CLOSE, and default
// handling of that destroys the window.
TEST(StandInMessages, WindowEventsBecomeMessages) {
  RecordingWindow window(WS_POPUP | WS_THICKFRAME, 10, 20, 64, 48);
  RecordingWindow::Pump();
  window.Messages().clear();
  sdl_events::Window(window.get(), SDL_WINDOWEVENT_FOCUS_GAINED);
  sdl_events::Window(window.get(), SDL_WINDOWEVENT_FOCUS_LOST);
  sdl_events::Window(window.get(), SDL_WINDOWEVENT_MOVED, 100, 110);
  sdl_events::Window(window.get(), SDL_WINDOWEVENT_CLOSE);
  RecordingWindow::Pump();
  // The application's deactivation is sent, so it comes as the events are
  // read, before the posted messages.
  EXPECT_EQ(KindsOf(window.Messages()),
            (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_ACTIVATE, WM_MOVE, WM_CLOSE,
                               WM_DESTROY, WM_NCDESTROY}));
  // wParam 0 in WM_ACTIVATEAPP means the application is being deactivated.
  EXPECT_EQ(window.Messages()[0].wParam, 0u);
  EXPECT_EQ(window.Messages()[1].wParam, MAKEWPARAM(WA_ACTIVE, 0));
  EXPECT_EQ(window.Messages()[2].wParam, MAKEWPARAM(WA_INACTIVE, 0));
  EXPECT_EQ(window.Messages()[3].lParam, MAKELPARAM(100, 110));
  EXPECT_FALSE(IsWindow(window.get()));
}

// One SDL_QUIT event becomes exactly one WM_CLOSE for each of the two windows.
TEST(StandInMessages, TheSystemsQuitAsksEveryTopLevelWindowToClose) {
  RecordingWindow first;
  RecordingWindow second;
  RecordingWindow::Pump();
  first.Messages().clear();
  second.Messages().clear();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  sdl_events::Push(quit);
  RecordingWindow::Pump();
  EXPECT_EQ(first.Of(WM_CLOSE).size(), 1u);
  EXPECT_EQ(second.Of(WM_CLOSE).size(), 1u);
}

// SIGTERM before the program has a window: the request waits for one, which
// is then asked to close, once. In a process of its own, as the request
// cannot be taken back.
TEST(StandInMessagesDeathTest, AnEndSignalWaitsForAWindowToAskToClose) {
  // In the child, a SIGTERM raised before any window exists stays pending through a pump. Once a
  // window exists, pumping sends it one WM_CLOSE and clears the pending signal. Exit codes 2 to 5
  // name the step that failed.
  const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        sdl_events::UseHeadlessVideo();
        if (!EnsureVideoSystem()) std::_Exit(2);
        WatchEndSignals();
        raise(SIGTERM);
        RecordingWindow::Pump();
        if (PendingEndSignal() != SIGTERM) std::_Exit(3);
        RecordingWindow window;
        RecordingWindow::Pump();
        RecordingWindow::Pump();
        if (PendingEndSignal() != 0) std::_Exit(4);
        std::_Exit(window.Of(WM_CLOSE).size() == 1 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, savedStyle);
}

// The first minimise gives WM_SIZE with SIZE_MINIMIZED and a WM_ACTIVATE whose high word 1 marks
// the window as minimised. The restore then gives SIZE_RESTORED with the client size 64 × 48.
TEST(StandInMessages, MinimiseAndRestoreEventsReportSizeAndActivation) {
  RecordingWindow window(WS_POPUP, 10, 20, 64, 48);
  RecordingWindow::Pump();
  window.Messages().clear();
  sdl_events::Window(window.get(), SDL_WINDOWEVENT_MINIMIZED);
  sdl_events::Window(window.get(), SDL_WINDOWEVENT_MINIMIZED);
  sdl_events::Window(window.get(), SDL_WINDOWEVENT_RESTORED);
  RecordingWindow::Pump();
  const auto messages = window.Messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0].message, WM_SIZE);
  EXPECT_EQ(messages[0].wParam, SIZE_MINIMIZED);
  EXPECT_EQ(messages[1].message, WM_ACTIVATE);
  EXPECT_EQ(HIWORD(messages[1].wParam), 1);
  // The second minimise changes nothing.
  EXPECT_EQ(messages[2].message, WM_SIZE);
  EXPECT_EQ(messages[2].wParam, SIZE_RESTORED);
  EXPECT_EQ(messages[2].lParam, MAKELPARAM(64, 48));
}

// Corrects a drag to a 4:3 client, as a window procedure does on WM_SIZING.
LRESULT FourThreeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Keeps the width and sets the height to three quarters of it, so a drag to 200 wide becomes 150
  // high.
  if (message == WM_SIZING) {
    auto* rect = reinterpret_cast<RECT*>(lParam);
    EXPECT_EQ(wParam, WMSZ_BOTTOMRIGHT);
    rect->bottom = rect->top + (rect->right - rect->left) * 3 / 4;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The resize event to 200 × 50 is first offered as WM_SIZING. The corrected 200 × 150 is applied
// to both the client rect and the SDL window.
TEST(StandInMessages, AUserResizeAsksWmSizingAndAppliesTheCorrection) {
  sdl_events::UseHeadlessVideo();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = FourThreeProcedure;
  windowClass.lpszClassName = u"FourThree";
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, u"FourThree", u"", WS_POPUP | WS_THICKFRAME, 0, 0, 64, 48,
                                nullptr, nullptr, nullptr, nullptr);
  ShowWindow(window, SW_SHOW);
  RecordingWindow::Pump();
  sdl_events::Window(window, SDL_WINDOWEVENT_RESIZED, 200, 50);
  RecordingWindow::Pump();
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 150);
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(GetSdlWindow(window), &width, &height);
  EXPECT_EQ(height, 150);
  DestroyWindow(window);
  UnregisterClassW(u"FourThree", nullptr);
}

// Return, Ctrl+V and Escape each give a control character after their key-down: 13, 22 and 27.
// Ctrl+B, the key-ups and Ctrl itself give none.
TEST(StandInMessages, KeysBecomeKeyMessagesAndTranslateAddsTheControlCharacters) {
  RecordingWindow window;
  RecordingWindow::Pump();
  window.Messages().clear();
  sdl_events::Key(window.get(), SDL_SCANCODE_RETURN, true);
  sdl_events::Key(window.get(), SDL_SCANCODE_RETURN, false);
  sdl_events::Key(window.get(), SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
  sdl_events::Key(window.get(), SDL_SCANCODE_V, true, KMOD_LCTRL);
  sdl_events::Key(window.get(), SDL_SCANCODE_B, true, KMOD_LCTRL);
  sdl_events::Key(window.get(), SDL_SCANCODE_LCTRL, false);
  sdl_events::Key(window.get(), SDL_SCANCODE_ESCAPE, true);
  // The text input gives one WM_CHAR for each UTF-16 unit, so the emoji arrives as a surrogate
  // pair, 0xD83D then 0xDE00.
  sdl_events::Text(window.get(), "aé😀");
  RecordingWindow::Pump();
  // Only the key and character messages are kept, so other messages do not affect the comparison.
  std::vector<std::pair<UINT, WPARAM>> seen;
  for (const RecordedMessage& entry : window.Messages()) {
    if (entry.message >= WM_KEYFIRST && entry.message <= WM_KEYLAST) {
      seen.emplace_back(entry.message, entry.wParam);
    }
  }
  const std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13},          {WM_KEYUP, VK_RETURN},
      {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'V'},     {WM_CHAR, 22},
      {WM_KEYDOWN, 'B'},       {WM_KEYUP, VK_CONTROL}, {WM_KEYDOWN, VK_ESCAPE},
      {WM_CHAR, 27},           {WM_CHAR, u'a'},        {WM_CHAR, 0xE9},
      {WM_CHAR, 0xD83D},       {WM_CHAR, 0xDE00}};
  EXPECT_EQ(seen, expected);
  // Scan code, extended bit and the transition bits of a key-up.
  const auto downs = window.Of(WM_KEYDOWN);
  // Bits 16 to 23 of lParam hold the scan code, which is 0x1C for Return.
  EXPECT_EQ((downs[0].lParam >> 16) & 0xFF, 0x1C);
  const auto ups = window.Of(WM_KEYUP);
  // Bits 30 and 31 are both set on a key-up: the key was down before and is now being released.
  // The top two bits therefore read 3.
  EXPECT_EQ(static_cast<DWORD>(ups[0].lParam) >> 30, 3u);
}

// The state follows events as the pump reads them. Bit 0x8000 marks a key that is down, and the
// result is read through uint16_t because it is a signed short. The out-of-range codes -1 and
// 0x100 give 0.
TEST(StandInMessages, TheAsyncKeyStateFollowsTheKeysAsTheyArrive) {
  RecordingWindow window;
  RecordingWindow::Pump();
  sdl_events::Key(window.get(), SDL_SCANCODE_PRINTSCREEN, true);
  RecordingWindow::Pump();
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(VK_SNAPSHOT)), 0x8000u);
  EXPECT_EQ(GetAsyncKeyState('A'), 0);
  sdl_events::Key(window.get(), SDL_SCANCODE_PRINTSCREEN, false);
  RecordingWindow::Pump();
  EXPECT_EQ(GetAsyncKeyState(VK_SNAPSHOT), 0);
  EXPECT_EQ(GetAsyncKeyState(-1), 0);
  EXPECT_EQ(GetAsyncKeyState(0x100), 0);
}

// The procedure receives the system command, and default handling carries it out. Restoring brings
// back the 10,20 placement, 64 wide.
TEST(StandInMessages, SystemCommandsMaximiseAndRestoreAndTheProcedureSeesThem) {
  RecordingWindow window(WS_POPUP, 10, 20, 64, 48);
  window.Messages().clear();
  SendMessageW(window.get(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(window.get()));
  ASSERT_EQ(window.Of(WM_SYSCOMMAND).size(), 1u);
  EXPECT_EQ(window.Of(WM_SYSCOMMAND)[0].wParam, SC_MAXIMIZE);
  SendMessageW(window.get(), WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(window.get()));
  EXPECT_EQ(window.Of(WM_SYSCOMMAND).size(), 2u);
  const RECT rect = RectOf(window.get());
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.right - rect.left, 64);
}

// While Alt is held, the key events become the system variants, and the text "f" becomes
// WM_SYSCHAR instead of WM_CHAR.
TEST(StandInMessages, AltWithALetterIsASystemCharacterAndTypesNothing) {
  RecordingWindow window;
  RecordingWindow::Pump();
  window.Messages().clear();
  sdl_events::Key(window.get(), SDL_SCANCODE_LALT, true, KMOD_LALT);
  sdl_events::Key(window.get(), SDL_SCANCODE_F, true, KMOD_LALT);
  sdl_events::Text(window.get(), "f");
  sdl_events::Key(window.get(), SDL_SCANCODE_F, false, KMOD_LALT);
  sdl_events::Key(window.get(), SDL_SCANCODE_LALT, false);
  RecordingWindow::Pump();
  EXPECT_EQ(KindsOf(window.Messages()),
            (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP, WM_SYSKEYUP}));
  EXPECT_EQ(window.Of(WM_SYSCHAR)[0].wParam, static_cast<WPARAM>('f'));
  // Bit 29 of lParam, the context code, is set on the F key-down because Alt is held.
  EXPECT_NE(window.Of(WM_SYSKEYDOWN)[1].lParam & (1 << 29), 0);
}

// Each mouse motion or button event first sends WM_SETCURSOR, carrying the hit test and the
// message that caused it.
TEST(StandInMessages, MouseEventsBecomeCursorMoveButtonAndWheelMessages) {
  RecordingWindow window(WS_POPUP, 100, 200, 64, 48);
  RecordingWindow::Pump();
  window.Messages().clear();
  sdl_events::MouseMotion(window.get(), 5, 6);
  sdl_events::MouseButton(window.get(), SDL_BUTTON_RIGHT, true, 7, 8);
  sdl_events::MouseButton(window.get(), SDL_BUTTON_X2, false, 7, 8);
  // Wheel steps are scaled by 120: 2 gives 240, a flipped step of 1 gives -120, and a horizontal
  // step of -1 gives -120.
  sdl_events::Wheel(window.get(), 0, 2);
  sdl_events::Wheel(window.get(), 0, 1, true);
  sdl_events::Wheel(window.get(), -1, 0);
  RecordingWindow::Pump();
  EXPECT_EQ(KindsOf(window.Messages()),
            (std::vector<UINT>{WM_SETCURSOR, WM_MOUSEMOVE, WM_SETCURSOR, WM_RBUTTONDOWN,
                               WM_SETCURSOR, WM_XBUTTONUP, WM_MOUSEWHEEL, WM_MOUSEWHEEL,
                               WM_MOUSEHWHEEL}));
  const auto& messages = window.Messages();
  EXPECT_EQ(messages[0].lParam, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(messages[1].lParam, MAKELPARAM(5, 6));
  EXPECT_EQ(HIWORD(messages[5].wParam), XBUTTON2);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(messages[6].wParam)), 240);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(messages[7].wParam)), -120);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(messages[8].wParam)), -120);
  POINT cursor{};
  GetCursorPos(&cursor);
  // The cursor ends at the last button position, 7,8, plus the window's origin, 100,200.
  EXPECT_EQ(cursor.x, 107);
  EXPECT_EQ(cursor.y, 208);
}

// A finger put down before RegisterTouchWindow produces no WM_TOUCH.
TEST(StandInMessages, FingersReachOnlyTouchWindowsWithEveryContactInEachMessage) {
  RecordingWindow window(WS_POPUP, 100, 200, 200, 100);
  RecordingWindow::Pump();
  window.Messages().clear();
  sdl_events::Finger(window.get(), SDL_FINGERDOWN, 1, 0.5f, 0.5f);
  RecordingWindow::Pump();
  EXPECT_TRUE(window.Of(WM_TOUCH).empty());

  // Positions are reported in hundredths of a screen pixel. x = (100 + 0.25 × 200) × 100 = 15000
  // and y = (200 + 0.5 × 100) × 100 = 25000.
  ASSERT_TRUE(RegisterTouchWindow(window.get(), 0));
  sdl_events::Finger(window.get(), SDL_FINGERDOWN, 4, 0.25f, 0.5f);
  sdl_events::Finger(window.get(), SDL_FINGERDOWN, 5, 0.5f, 1.0f);
  sdl_events::Finger(window.get(), SDL_FINGERUP, 4, 0.25f, 0.5f);
  MSG message{};
  std::vector<std::vector<TOUCHINPUT>> frames;
  while (PeekMessageW(&message, window.get(), WM_TOUCH, WM_TOUCH, PM_REMOVE)) {
    // The low word of wParam gives how many contacts the message carries.
    std::vector<TOUCHINPUT> inputs(LOWORD(message.wParam));
    auto handle = reinterpret_cast<HTOUCHINPUT>(message.lParam);
    ASSERT_TRUE(GetTouchInputInfo(handle, static_cast<UINT>(inputs.size()), inputs.data(),
                                  sizeof(TOUCHINPUT)));
    // A touch handle can be closed once, and a second close fails.
    EXPECT_TRUE(CloseTouchInputHandle(handle));
    EXPECT_FALSE(CloseTouchInputHandle(handle));
    frames.push_back(inputs);
  }
  // Each message lists every contact the window knows at that moment: 1, then 2, then 2 again with
  // the lifted finger flagged as up.
  ASSERT_EQ(frames.size(), 3u);
  // The finger put down before registration is not known to the window.
  ASSERT_EQ(frames[0].size(), 1u);
  EXPECT_EQ(frames[0][0].x, 15000);
  EXPECT_EQ(frames[0][0].y, 25000);
  EXPECT_EQ(frames[0][0].dwFlags, TOUCHEVENTF_DOWN | TOUCHEVENTF_PRIMARY);
  ASSERT_EQ(frames[1].size(), 2u);
  EXPECT_EQ(frames[1][1].dwID, 5u);
  EXPECT_EQ(frames[1][1].y, 30000);
  ASSERT_EQ(frames[2].size(), 2u);
  EXPECT_EQ(frames[2][0].dwFlags & TOUCHEVENTF_UP, TOUCHEVENTF_UP);
  // The remaining finger is lifted and pumped so no contact stays down.
  sdl_events::Finger(window.get(), SDL_FINGERUP, 5, 0.5f, 1.0f);
  RecordingWindow::Pump();
}

// The key event and the focus go to second only, and gaining focus makes second the foreground
// window.
TEST(StandInMessages, EventsOfASecondWindowReachOnlyItsProcedure) {
  RecordingWindow first;
  RecordingWindow second;
  RecordingWindow::Pump();
  first.Messages().clear();
  second.Messages().clear();
  sdl_events::Key(second.get(), SDL_SCANCODE_Z, true);
  sdl_events::Window(second.get(), SDL_WINDOWEVENT_FOCUS_GAINED);
  RecordingWindow::Pump();
  EXPECT_TRUE(first.Messages().empty());
  EXPECT_EQ(KindsOf(second.Messages()), (std::vector<UINT>{WM_KEYDOWN, WM_ACTIVATE}));
  EXPECT_EQ(GetForegroundWindow(), second.get());
}

// Every window receives WM_DISPLAYCHANGE with a depth of 32 in wParam and 1024 × 768 in lParam.
TEST(StandInMessages, ADisplayChangeTellsEveryWindow) {
  RecordingWindow first;
  RecordingWindow second;
  RecordingWindow::Pump();
  sdl_events::DisplayChanged();
  RecordingWindow::Pump();
  ASSERT_EQ(first.Of(WM_DISPLAYCHANGE).size(), 1u);
  ASSERT_EQ(second.Of(WM_DISPLAYCHANGE).size(), 1u);
  EXPECT_EQ(first.Of(WM_DISPLAYCHANGE)[0].wParam, 32u);
  EXPECT_EQ(first.Of(WM_DISPLAYCHANGE)[0].lParam, MAKELPARAM(1024, 768));
}

}  // namespace

// ClipCursorRect returns the rect in screen coordinates. SDL gets it relative to the window at
// 30,40: 40 − 30 = 10, 50 − 40 = 10, width 140 − 40 = 100 and height 90 − 50 = 40.
TEST(StandInWindow, ClipCursorConfinesToTheWindowPartAndReleases) {
  RecordingWindow window(WS_POPUP, 30, 40, 200, 100, true);
  ASSERT_NE(window.get(), nullptr);
  const RECT rect{40, 50, 140, 90};
  EXPECT_TRUE(ClipCursor(&rect));
  RECT kept{};
  ASSERT_TRUE(ClipCursorRect(&kept));
  EXPECT_EQ(kept.left, 40);
  EXPECT_EQ(kept.top, 50);
  EXPECT_EQ(kept.right, 140);
  EXPECT_EQ(kept.bottom, 90);
  // SDL holds the confinement in window coordinates. Asked of the window
  // itself: SDL's ids grow with every window a run makes.
  SDL_Window* sdl = GetSdlWindow(window.get());
  ASSERT_NE(sdl, nullptr);
  const SDL_Rect* area = SDL_GetWindowMouseRect(sdl);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->x, 10);
  EXPECT_EQ(area->y, 10);
  EXPECT_EQ(area->w, 100);
  EXPECT_EQ(area->h, 40);

  // ClipCursor(nullptr) clears both the kept rect and SDL's confinement.
  EXPECT_TRUE(ClipCursor(nullptr));
  EXPECT_FALSE(ClipCursorRect(&kept));
  EXPECT_EQ(SDL_GetWindowMouseRect(sdl), nullptr);
}
