/*
 * Keeps the program's window classes and windows as records behind one recursive lock, with SDL
 * windows under the top-level ones. A window handle is the address of its WindowRecord, and
 * LiveWindow accepts it only while it is in the window list. Placement changes update the record
 * under the lock and return a PlacementNews, which Deliver then sends (for the program's own
 * calls) or posts (for changes SDL reports through the Note functions) after the lock is released.
 * Each top-level window holds its class's flock file, which stops a second process from opening a
 * window of the same class and lets FindWindowW see another process's window.
 */
#include "platform/user/Window.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "platform/Handles.h"
#include "platform/Paths.h"
#include "platform/Threads.h"
#include "platform/user/Displays.h"
#include "platform/user/Messages.h"
#include "platform/user/VideoSystem.h"
#include "platform/user/WindowRecord.h"

namespace platform {
namespace {

// Window class atoms start here, as the platform's do.
constexpr ATOM kFirstAtom = 0xC000;

// All of this process's windows of one class share a single open lock file. windows counts them,
// and the file is closed only when the last one goes.
struct ClassLock {
  int fd = -1;  // -1: the lock could not be made
  int windows = 0;
};

struct UserState {
  // Unregistered classes leave a null entry, so every other class keeps its atom and
  // RegisterClassExW can reuse the slot.
  std::vector<std::shared_ptr<WindowClassRecord>> classes;  // index + kFirstAtom is the atom
  // Handles are checked against this list; a record is removed from it only at the end of
  // DestroyWindow.
  std::vector<WindowRecord*> windows;                       // live windows, creation order
  // Set by SetForegroundWindow, SetActiveWindow and focus gained. Cleared by minimising,
  // destroying and focus lost.
  HWND foreground = nullptr;
  bool taskbarPresent = false;
  // Keyed by the folded class name, so names differing only in case share one lock.
  std::map<std::u32string, ClassLock> classLocks;
};

// Created once and never destroyed.
UserState& State() {
  static UserState* state = new UserState;  // outlives static destruction
  return *state;
}

// Windows that are not ours: the taskbar the tests place, and a window of
// another process found through its class lock.
struct ForeignRecords {
  // Reported only while a test has set a rectangle with SetTaskbarRectForTest.
  WindowRecord taskbar;
  // Returned by FindWindowW for another process's window. Its fields carry nothing of that window;
  // the handle only shows that one exists.
  WindowRecord otherProcess;
  ForeignRecords() {
    taskbar.foreign = true;
    taskbar.title = u"Shell_TrayWnd";
    otherProcess.foreign = true;
  }
};

// Outside the heap: made on the heap when first asked for, they could take
// the address of a window just destroyed, whose stale handle would then name
// a live window. Never destroyed, as the state outlives static destruction.
ForeignRecords& Foreign() {
  // Placement-new into static storage keeps these addresses outside the heap, where no
  // WindowRecord can ever be allocated.
  alignas(ForeignRecords) static unsigned char storage[sizeof(ForeignRecords)];
  static ForeignRecords* records = new (storage) ForeignRecords;
  return *records;
}

WindowRecord& TaskbarRecord() { return Foreign().taskbar; }
WindowRecord& OtherProcessRecord() { return Foreign().otherProcess; }

// IsWindow uses this so the foreign handles count as windows, although LiveWindow rejects them.
bool IsForeign(HWND window) { return window == &TaskbarRecord() || window == &OtherProcessRecord(); }

int Width(const RECT& rect) { return rect.right - rect.left; }
int Height(const RECT& rect) { return rect.bottom - rect.top; }
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Atom values index classes after subtracting kFirstAtom: atom 0xC001 is entry 1, and an
// unregistered entry gives null. Names match case-insensitively against each registered name.
std::shared_ptr<WindowClassRecord> FindClassLocked(LPCWSTR name) {
  UserState& state = State();
  if (name == nullptr) return nullptr;
  if (IS_INTRESOURCE(name)) {
    const size_t atom = reinterpret_cast<ULONG_PTR>(name);
    if (atom < kFirstAtom || atom - kFirstAtom >= state.classes.size()) return nullptr;
    return state.classes[atom - kFirstAtom];
  }
  const std::string wanted = WideText(name);
  for (const auto& record : state.classes) {
    if (record && NamesEqualIgnoringCase(Utf16ToUtf8(record->name), wanted)) return record;
  }
  return nullptr;
}

// The folded form, used both as the classLocks key and for the lock file's name.
std::u32string ClassKey(const std::u16string& name) { return FoldName(Utf16ToUtf8(name)); }

// The lock file's name for the class, inside the lock folder.
std::string LockNameFor(const std::u16string& className) {
  std::string name;
  char digits[16];
  for (char32_t unit : ClassKey(className)) {
    std::snprintf(digits, sizeof(digits), "%x-", static_cast<unsigned>(unit));
    name += digits;
    if (name.size() > 200) break;
  }
  return "window-" + name + "lock";
}

// Said once a run: the folder cannot hold the locks safely.
void SayLockFolderUnsafe(const std::string& folder, const char* reason) {
  // exchange returns the old value, so only the first call, on any thread, prints.
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  std::fprintf(stderr,
               "The lock folder %s %s; the game runs without the lock that keeps a second copy "
               "from starting.\n",
               folder.c_str(), reason);
}

// The lock folder, opened, and only when it is a folder of this user's own
// (another user could otherwise hold its locks, or plant links in it). To
// take a lock it is made when missing and a wider mode is narrowed to the
// user; a look at another process's lock changes nothing (a missing folder
// holds no lock, which needs no saying). -1 when there is no folder or it is
// unsafe.
int OpenLockFolder(bool take) {
  // An empty folder, because no display is shared or none was found, means no lock is taken and
  // none is looked at.
  const std::string folder = InstanceLockFolder();
  if (folder.empty()) return -1;
  // The result is ignored; an existing folder or a failure shows up in the open and the checks
  // below.
  if (take) mkdir(folder.c_str(), 0700);
  // O_NOFOLLOW makes a link in the folder's place fail with ELOOP, and O_DIRECTORY makes anything
  // else fail with ENOTDIR; both are reported as not a folder.
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    // A missing folder only matters when a lock is to be taken; a look with no folder simply finds
    // no lock.
    if (!take && errno == ENOENT) return -1;
    SayLockFolderUnsafe(folder, errno == ELOOP || errno == ENOTDIR
                                    ? "is not a folder"
                                    : "cannot be opened");
    return -1;
  }
  struct stat info{};
  const char* unsafe = nullptr;
  if (fstat(descriptor, &info) != 0) {
    unsafe = "cannot be examined";
  } else if (info.st_uid != geteuid()) {
    unsafe = "belongs to another user";
  } else if (take && (info.st_mode & 07777) != 0700 && fchmod(descriptor, 0700) != 0) {
    unsafe = "is open to other users and its mode cannot be narrowed";
  }
  if (unsafe != nullptr) {
    close(descriptor);
    SayLockFolderUnsafe(folder, unsafe);
    return -1;
  }
  return descriptor;
}

// The class's lock file, opened to take the lock (made when missing) or only
// to look at it: a regular file of this user's own, never a link or anything
// else in its place (planted while the folder was open to others). -1 when
// there is no safe folder or no such file.
int OpenClassLockFile(const std::u16string& className, bool take) {
  const int folder = OpenLockFolder(take);
  if (folder < 0) return -1;
  // A look opens read-only and never creates, so it cannot leave a file behind for a class no
  // process holds.
  const int flags = take ? O_RDWR | O_CREAT : O_RDONLY;
  // Not blocking: a pipe in the lock's place must not hold the window up.
  int descriptor = openat(folder, LockNameFor(className).c_str(),
                          flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  // Not needed once the file is open or has failed to open.
  close(folder);
  struct stat info{};
  const bool link = descriptor < 0 && errno == ELOOP;
  // An opened file that cannot be examined, is not a regular file or belongs to another user is
  // treated like a link: closed, reported once and not used.
  const bool foreign = descriptor >= 0 && (fstat(descriptor, &info) != 0 ||
                                           !S_ISREG(info.st_mode) || info.st_uid != geteuid());
  if (link || foreign) {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
    SayLockFolderUnsafe(InstanceLockFolder(), "holds something else in place of a lock file");
  }
  return descriptor;
}

// Claims the class for this process's windows. The claim is one flock, so of
// two processes that start at the same moment only one gets it: false when a
// window of another process has the class. Where no lock can be made (no
// folder for it, or none that is safe), the window goes without one.
bool TakeClassLock(const std::u16string& className) {
  // operator[] creates a zeroed entry for a new class. A class already held by a window of this
  // process just counts one more window, with no file access.
  const std::u32string key = ClassKey(className);
  ClassLock& lock = State().classLocks[key];
  if (lock.windows > 0) {
    ++lock.windows;
    return true;
  }
  int fd = OpenClassLockFile(className, true);
  // Non-blocking, so a lock held elsewhere fails at once with EWOULDBLOCK instead of waiting.
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    fd = -1;
    // Another process holds the class: the entry made above is erased so the next attempt opens
    // the file again.
    if (held) {
      State().classLocks.erase(key);
      return false;
    }
  }
  // Reached with fd -1 when no safe file could be opened or flock failed for another reason; the
  // window then runs counted but without a lock.
  lock.fd = fd;
  lock.windows = 1;
  return true;
}

// Matches each TakeClassLock that succeeded. Closing the last descriptor lets go of the flock, so
// another process can then take the class.
void ReleaseClassLock(const std::u16string& className) {
  auto found = State().classLocks.find(ClassKey(className));
  if (found == State().classLocks.end()) return;
  if (--found->second.windows > 0) return;
  if (found->second.fd >= 0) close(found->second.fd);
  State().classLocks.erase(found);
}

// Another process keeps a window of the class while it holds the lock.
bool OtherProcessHasClass(const std::u16string& className) {
  const int fd = OpenClassLockFile(className, false);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// A border needs every bit of WS_CAPTION, as at creation. Resizable follows WS_THICKFRAME, and
// always-on-top follows WS_EX_TOPMOST.
void ApplyStyleToSdl(WindowRecord* record) {
  if (record->sdl == nullptr) return;
  const bool caption = (record->style & WS_CAPTION) == WS_CAPTION;
  SDL_SetWindowBordered(record->sdl, caption ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(record->sdl, (record->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(record->sdl, (record->exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
}

// A popup without a caption that covers its whole display is shown as SDL's
// desktop full screen, so the window manager leaves its panels off it.
void ApplyFullscreenToSdl(WindowRecord* record) {
  // Fake displays of tests have no SDL display to fill.
  if (record->sdl == nullptr || DisplaysAreFake()) return;
  // For example, a WS_POPUP window at {0, 0, 1920, 1080} on a display with those bounds goes full
  // screen, while a minimised one never does. The display is chosen by the rectangle's centre.
  const bool want = (record->style & WS_POPUP) != 0 && (record->style & WS_CAPTION) == 0 &&
                    !record->minimized && SameRect(record->rect, DisplayBoundsFor(record->rect, false));
  // SDL is called only when the state changes, and record->fullscreen follows what was last asked
  // of it.
  if (want == record->fullscreen) return;
  record->fullscreen = want;
  SDL_SetWindowFullscreen(record->sdl, want ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void MoveSdlWindow(WindowRecord* record) {
  if (record->sdl == nullptr) return;
  SDL_SetWindowPosition(record->sdl, record->rect.left, record->rect.top);
  // The record may have zero width or height, but the SDL window is kept at least one pixel in
  // each direction.
  SDL_SetWindowSize(record->sdl, std::max(1, Width(record->rect)), std::max(1, Height(record->rect)));
  ApplyFullscreenToSdl(record);
}

WPARAM SizeKind(const WindowRecord* record) {
  // SIZE_MINIMIZED takes priority because a minimised window can also still be marked maximised.
  if (record->minimized) return SIZE_MINIMIZED;
  return record->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
}

LPARAM SizeParam(const WindowRecord* record) {
  if (record->minimized) return 0;
  // Width in the low word and height in the high word, each cut to 16 bits; a minimised window
  // reports 0.
  return MAKELPARAM(static_cast<WORD>(Width(record->rect)), static_cast<WORD>(Height(record->rect)));
}

LPARAM PositionParam(const RECT& rect) {
  // A negative coordinate keeps its 16-bit two's-complement form; -10 becomes 0xFFF6 in its word.
  return MAKELPARAM(static_cast<WORD>(rect.left), static_cast<WORD>(rect.top));
}

// What a change of placement tells the window, sent (as the platform does
// from its own placement calls) or posted (for changes the system reports).
struct PlacementNews {
  bool moved = false;
  bool sized = false;
  WPARAM kind = SIZE_RESTORED;
  LPARAM size = 0;
  LPARAM position = 0;
};

// WM_SIZE goes before WM_MOVE. Callers invoke this only after letting go of WindowLock, so window
// procedures never run with the lock held by this code.
void Deliver(HWND window, const PlacementNews& news, bool post) {
  auto deliver = [&](UINT message, WPARAM wParam, LPARAM lParam) {
    if (post) {
      PostToQueue(window, message, wParam, lParam);
    } else {
      SendMessageW(window, message, wParam, lParam);
    }
  };
  if (news.sized) deliver(WM_SIZE, news.kind, news.size);
  if (news.moved) deliver(WM_MOVE, 0, news.position);
}

// Who changed the placement: the program, whose calls are answered at once
// with sent messages, or the system (what SDL reports), told by posted ones.
enum class ChangedBy { Program, System };

// SDL's x, y, w, h become edges: {10, 20, 100, 50} gives {10, 20, 110, 70}.
RECT FromSdl(const SDL_Rect& rect) { return {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h}; }

// Sets the record's rectangle, with the lock held; moveSdl also places the SDL window.
PlacementNews PlaceLocked(WindowRecord* record, const RECT& rect, bool forceSize, bool moveSdl) {
  // Any size change marks the whole new client area for painting and erasing. forceSize reports a
  // size even when the dimensions are unchanged, as a maximise or restore needs for its new size
  // kind.
  PlacementNews news;
  const RECT old = record->rect;
  record->rect = rect;
  news.moved = old.left != rect.left || old.top != rect.top;
  news.sized = forceSize || Width(old) != Width(rect) || Height(old) != Height(rect);
  if (news.sized) {
    record->paintPending = true;
    record->erasePending = true;
    record->updateRect = {0, 0, Width(rect), Height(rect)};
  }
  if (moveSdl) MoveSdlWindow(record);
  news.kind = SizeKind(record);
  news.size = SizeParam(record);
  news.position = PositionParam(rect);
  return news;
}

// Does nothing for a window already maximised and showing. A minimised window that was maximised
// comes back maximised, and keeps the restore rectangle saved before.
void Maximize(HWND window, ChangedBy by) {
  PlacementNews news;
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr || (record->maximized && !record->minimized)) return;
    // The restore rectangle is saved only from a window on screen; a minimised one still holds it
    // from earlier.
    if (!record->minimized) record->restoreRect = record->rect;
    record->maximized = true;
    record->minimized = false;
    record->style = (record->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    RECT rect = DisplayBoundsFor(record->rect, true);
    // The program's call restores the SDL window first so that one that is minimised also comes
    // back, then maximises it. A system change leaves SDL alone and reads the size the window
    // manager gave, except under a headless driver, which keeps the usable display bounds.
    if (by == ChangedBy::Program && record->sdl != nullptr) {
      SDL_RestoreWindow(record->sdl);
      SDL_MaximizeWindow(record->sdl);
    } else if (!IsHeadlessVideo() && record->sdl != nullptr) {
      // The window manager chose the maximised size.
      SDL_Rect real{};
      SDL_GetWindowPosition(record->sdl, &real.x, &real.y);
      SDL_GetWindowSize(record->sdl, &real.w, &real.h);
      rect = FromSdl(real);
    }
    news = PlaceLocked(record, rect, true, by == ChangedBy::Program);
  }
  Deliver(window, news, by == ChangedBy::System);
}

// Keeps the rectangle as it was; GetClientRect and SizeParam report zero while minimised. The
// WM_SIZE goes out with SIZE_MINIMIZED and size 0, then an inactive WM_ACTIVATE with the minimised
// flag.
void Minimize(HWND window, ChangedBy by) {
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr || record->minimized) return;
    // A maximised window already saved its restore rectangle when it was maximised.
    if (!record->maximized) record->restoreRect = record->rect;
    record->minimized = true;
    record->style |= WS_MINIMIZE;
    if (by == ChangedBy::Program && record->sdl != nullptr) SDL_MinimizeWindow(record->sdl);
    ApplyFullscreenToSdl(record);
    if (State().foreground == window) State().foreground = nullptr;
  }
  PlacementNews news;
  news.sized = true;
  news.kind = SIZE_MINIMIZED;
  Deliver(window, news, by == ChangedBy::System);
  // A minimised window is not active, whatever it was before.
  if (by == ChangedBy::System) {
    PostToQueue(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
  } else {
    SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
  }
}

// From minimised, a window that was maximised returns to its maximised rectangle and stays
// maximised; any other returns to restoreRect. From maximised alone it returns to restoreRect and
// loses WS_MAXIMIZE.
void Restore(HWND window, ChangedBy by) {
  PlacementNews news;
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr || (!record->minimized && !record->maximized)) return;
    if (by == ChangedBy::Program && record->sdl != nullptr) SDL_RestoreWindow(record->sdl);
    RECT rect = record->restoreRect;
    if (record->minimized) {
      record->minimized = false;
      record->style &= ~WS_MINIMIZE;
      // A maximised window comes back maximised.
      if (record->maximized) rect = record->rect;
    } else {
      record->maximized = false;
      record->style &= ~WS_MAXIMIZE;
    }
    news = PlaceLocked(record, rect, true, by == ChangedBy::Program);
  }
  Deliver(window, news, by == ChangedBy::System);
}

}  // namespace

// Recursive, because locked functions call others such as LiveWindow that take it again on the
// same thread. Created once and never destroyed.
std::recursive_mutex& WindowLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

// Compares the handle only as an address against the list, never reading through it, so a stale or
// invented handle gives null.
WindowRecord* LiveWindow(HWND window) {
  if (window == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  const auto& windows = State().windows;
  return std::find(windows.begin(), windows.end(), window) != windows.end() ? window : nullptr;
}

// A copy, so the caller can walk it while windows are created or destroyed.
std::vector<HWND> LiveWindows() {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  return State().windows;
}

// Id 0 never matches; windows without an SDL window have sdlId 0.
HWND WindowOfSdlId(uint32_t id) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  for (WindowRecord* record : State().windows) {
    if (record->sdlId == id && id != 0) return record;
  }
  return nullptr;
}

// Picks the display containing the rectangle's centre: {1900, 0, 2100, 100} has centre (2000, 50),
// which lies on a display starting at x 1920. If no display contains the centre, the first display
// is used; with none at all, 640 by 480 at the origin.
RECT DisplayBoundsFor(const RECT& rect, bool usable) {
  const std::vector<DisplayInfo> displays = QueryDisplays();
  if (displays.empty()) return {0, 0, 640, 480};
  const int centreX = rect.left + Width(rect) / 2;
  const int centreY = rect.top + Height(rect) / 2;
  const DisplayInfo* chosen = &displays.front();
  for (const DisplayInfo& display : displays) {
    if (centreX >= display.bounds.left && centreX < display.bounds.right &&
        centreY >= display.bounds.top && centreY < display.bounds.bottom) {
      chosen = &display;
      break;
    }
  }
  return usable ? chosen->usable : chosen->bounds;
}

// A name already registered, in any case, is refused. The new class takes the lowest free entry:
// with entries A, null, C it gets atom 0xC001, and otherwise a new atom at the end.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
  if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) ||
      windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName) ||
      windowClass->lpszClassName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  if (FindClassLocked(windowClass->lpszClassName) != nullptr) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto record = std::make_shared<WindowClassRecord>();
  record->name = std::u16string(WideView(windowClass->lpszClassName));
  record->style = windowClass->style;
  record->procedure = windowClass->lpfnWndProc;
  record->instance = windowClass->hInstance;
  record->icon = windowClass->hIcon;
  record->cursor = windowClass->hCursor;
  record->background = windowClass->hbrBackground;
  auto& classes = State().classes;
  for (size_t index = 0; index < classes.size(); ++index) {
    if (classes[index] == nullptr) {
      classes[index] = record;
      return static_cast<ATOM>(kFirstAtom + index);
    }
  }
  classes.push_back(record);
  return static_cast<ATOM>(kFirstAtom + classes.size() - 1);
}

// Refused while any window of the class exists. The entry is set to null rather than removed, so
// atoms of other classes keep their index.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  std::shared_ptr<WindowClassRecord> record = FindClassLocked(className);
  if (record == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (record->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  for (auto& entry : State().classes) {
    if (entry == record) entry = nullptr;
  }
  return TRUE;
}

// The record is made before the lock and deleted on each failure up to WM_CREATE. Only top-level
// windows need the video system, an SDL window and the class lock; child windows live only in the
// list.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter) {
  auto* record = new WindowRecord;
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    std::shared_ptr<WindowClassRecord> windowClass = FindClassLocked(className);
    if (windowClass == nullptr) {
      delete record;
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    const bool child = (style & WS_CHILD) != 0;
    if (!child && !EnsureVideoSystem()) {
      delete record;
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    record->windowClass = windowClass;
    record->procedure = windowClass->procedure;
    // Visibility and minimisation come only through ShowWindow. WS_MAXIMIZE is kept, and makes the
    // first ShowWindow maximise the window.
    record->style = style & ~(WS_VISIBLE | WS_MINIMIZE);
    record->exStyle = exStyle;
    record->title = std::u16string(WideView(windowName));
    record->threadId = GetCurrentThreadId();
    record->instance = instance;
    record->menu = menu;
    record->parent = parent;
    // CW_USEDEFAULT in x places the window at (100, 100) whatever y holds; in width it gives 640
    // by 480 whatever height holds. Negative sizes become an empty rectangle.
    if (x == CW_USEDEFAULT) x = y = 100;
    if (width == CW_USEDEFAULT) {
      width = 640;
      height = 480;
    }
    record->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    record->restoreRect = record->rect;
    // Taken before the SDL window exists, so when another process holds the class no window
    // flashes up. ERROR_ALREADY_EXISTS tells the caller which case it was.
    if (!child && !TakeClassLock(windowClass->name)) {
      delete record;
      SetLastError(ERROR_ALREADY_EXISTS);
      return nullptr;
    }
    if (!child) {
      // Created hidden; the window appears only when it is shown.
      Uint32 flags = SDL_WINDOW_HIDDEN;
      if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
      if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
      if (exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
      const std::string title = Utf16ToUtf8(record->title);
      record->sdl = SDL_CreateWindow(title.c_str(), x, y, std::max(1, width), std::max(1, height),
                                     flags);
      if (record->sdl == nullptr) {
        // Balances the TakeClassLock above, since no window now counts for it.
        ReleaseClassLock(windowClass->name);
        delete record;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      record->sdlId = SDL_GetWindowID(record->sdl);
      ApplyFullscreenToSdl(record);
    }
    windowClass->windows += 1;
    State().windows.push_back(record);
  }
  // Carries the position and size after the defaults above and the caller's parameter. WM_CREATE
  // is sent once the window is already in the list, so its procedure can use the handle.
  CREATESTRUCTW create{parameter, instance, menu, parent, height, width, y, x,
                       static_cast<LONG>(style), windowName, className, exStyle};
  // A -1 from WM_CREATE undoes the creation through DestroyWindow, so the procedure also gets
  // WM_DESTROY.
  if (SendMessageW(record, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(record);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(record, SW_SHOW);
  return record;
}

// Marking destroying first makes a DestroyWindow called from the window's own WM_DESTROY return
// TRUE without sending the messages again. The record stays in the list, and its handle valid,
// until both messages have run.
BOOL DestroyWindow(HWND window) {
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (record->destroying) return TRUE;
    record->destroying = true;
    if (State().foreground == window) State().foreground = nullptr;
  }
  SendMessageW(window, WM_DESTROY, 0, 0);
  SendMessageW(window, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  // Checked again, since the lock was released while the messages ran.
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) return TRUE;
  // Clears queued messages for this handle before the record is freed.
  ForgetWindowMessages(window);
  auto& windows = State().windows;
  windows.erase(std::find(windows.begin(), windows.end(), record));
  if (record->sdl != nullptr) {
    SDL_DestroyWindow(record->sdl);
    // Only top-level windows have an SDL window, and only they took the class lock, so this
    // matches CreateWindowExW.
    ReleaseClassLock(record->windowClass->name);
  }
  record->windowClass->windows -= 1;
  delete record;
  return TRUE;
}

BOOL IsWindow(HWND window) { return LiveWindow(window) != nullptr || IsForeign(window); }

BOOL IsIconic(HWND window) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  return record != nullptr && record->minimized;
}

BOOL IsZoomed(HWND window) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  return record != nullptr && record->maximized && !record->minimized;
}

BOOL IsWindowVisible(HWND window) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  return record != nullptr && record->visible;
}

// Returns whether the window was visible before the call. SW_HIDE only hides. Other commands make
// the window visible, then act on the commands named in the switch; SW_SHOW and SW_SHOWNA do no
// more.
BOOL ShowWindow(HWND window, int command) {
  bool wasVisible = false;
  bool firstShow = false;
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr) return FALSE;
    wasVisible = record->visible;
    if (command == SW_HIDE) {
      record->visible = false;
      if (record->sdl != nullptr) SDL_HideWindow(record->sdl);
      return wasVisible;
    }
    if (!record->visible) {
      record->visible = true;
      // shownOnce makes this true only on the first time the window is ever shown, not when it is
      // shown after being hidden.
      firstShow = !record->shownOnce;
      // A window made maximised appears maximised.
      if (firstShow && (record->style & WS_MAXIMIZE) && command != SW_MINIMIZE) {
        command = SW_MAXIMIZE;
      }
      record->shownOnce = true;
      record->paintPending = true;
      record->erasePending = true;
      record->updateRect = {0, 0, Width(record->rect), Height(record->rect)};
      if (record->sdl != nullptr) SDL_ShowWindow(record->sdl);
    }
  }
  // The first showing sends WM_SIZE and WM_MOVE for the placement the window already has, before
  // any maximise or minimise that the command adds.
  if (firstShow) {
    // The window learns its first placement when it first appears.
    PlacementNews news;
    {
      std::lock_guard<std::recursive_mutex> hold(WindowLock());
      WindowRecord* record = LiveWindow(window);
      if (record == nullptr) return wasVisible;
      news.sized = news.moved = true;
      news.kind = SizeKind(record);
      news.size = SizeParam(record);
      news.position = PositionParam(record->rect);
    }
    Deliver(window, news, false);
  }
  switch (command) {
    case SW_MAXIMIZE: Maximize(window, ChangedBy::Program); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: Minimize(window, ChangedBy::Program); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT: Restore(window, ChangedBy::Program); break;
    default: break;
  }
  return wasVisible;
}

// Sends WM_PAINT directly, and only to a visible window with painting pending; anything else
// returns TRUE without a message.
BOOL UpdateWindow(HWND window) {
  bool paint = false;
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr) return FALSE;
    paint = record->visible && record->paintPending;
  }
  if (paint) SendMessageW(window, WM_PAINT, 0, 0);
  return TRUE;
}

// A new area joins a pending one as their bounding box: pending {0, 0, 10, 10} with {5, 5, 20, 30}
// becomes {0, 0, 20, 30}. A null rectangle means the whole client area. The erase request
// accumulates; a FALSE here never clears an earlier TRUE.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) return FALSE;
  const RECT whole{0, 0, Width(record->rect), Height(record->rect)};
  RECT area = rect != nullptr ? *rect : whole;
  if (record->paintPending) {
    area.left = std::min(area.left, record->updateRect.left);
    area.top = std::min(area.top, record->updateRect.top);
    area.right = std::max(area.right, record->updateRect.right);
    area.bottom = std::max(area.bottom, record->updateRect.bottom);
  }
  record->updateRect = area;
  record->paintPending = true;
  record->erasePending = record->erasePending || erase != FALSE;
  return TRUE;
}

void InvalidateWhole(HWND window) { InvalidateRect(window, nullptr, TRUE); }

BOOL BringWindowToTop(HWND window) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) return FALSE;
  if (record->sdl != nullptr && record->visible) SDL_RaiseWindow(record->sdl);
  return TRUE;
}

// Records the window as foreground even when hidden; only a visible SDL window is raised.
BOOL SetForegroundWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) return FALSE;
  if (record->sdl != nullptr && record->visible) SDL_RaiseWindow(record->sdl);
  State().foreground = window;
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  return State().foreground;
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010)); }

// Returns the previous foreground window even when the new handle is not a live window, which
// leaves the foreground as it was.
HWND SetActiveWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  HWND previous = State().foreground;
  if (LiveWindow(window) != nullptr) State().foreground = window;
  return previous;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) return 0;
  // Every live window belongs to this process.
  if (processId != nullptr) *processId = static_cast<DWORD>(getpid());
  return record->threadId;
}

// One input queue serves every thread here, so joining two is always done.
BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

// The repaint flag is ignored, and SWP_NOZORDER leaves the topmost state alone.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Z order is kept only as topmost or not: HWND_TOPMOST and HWND_NOTOPMOST change WS_EX_TOPMOST,
// and any other insert-after handle changes nothing. SWP_NOMOVE keeps the position and SWP_NOSIZE
// keeps the size; negative sizes become zero.
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags) {
  PlacementNews news;
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if ((flags & SWP_NOZORDER) == 0) {
      if (after == HWND_TOPMOST) record->exStyle |= WS_EX_TOPMOST;
      if (after == HWND_NOTOPMOST) record->exStyle &= ~WS_EX_TOPMOST;
      ApplyStyleToSdl(record);
    }
    RECT rect = record->rect;
    if ((flags & SWP_NOMOVE) == 0) {
      rect = {x, y, x + Width(rect), y + Height(rect)};
    }
    if ((flags & SWP_NOSIZE) == 0) {
      rect.right = rect.left + std::max(0, width);
      rect.bottom = rect.top + std::max(0, height);
    }
    // A minimised window has no place of its own; it comes back where it was.
    if (!record->minimized) news = PlaceLocked(record, rect, false, true);
    if (flags & SWP_FRAMECHANGED) ApplyStyleToSdl(record);
  }
  // Showing or hiding happens before Deliver, so WM_SIZE and WM_MOVE for this call arrive after
  // any first-show messages. A minimised window leaves news empty and gets none.
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  Deliver(window, news, false);
  return TRUE;
}

// A null output pointer is reported as an invalid window handle as well.
BOOL GetClientRect(HWND window, RECT* rect) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr || rect == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = record->minimized ? RECT{0, 0, 0, 0}
                            : RECT{0, 0, Width(record->rect), Height(record->rect)};
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  if (rect == nullptr) return FALSE;
  // The taskbar answers only after a test has placed it.
  if (window == &TaskbarRecord() && State().taskbarPresent) {
    *rect = TaskbarRecord().rect;
    return TRUE;
  }
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = record->rect;
  return TRUE;
}

// A window's rectangle and its client area are the same size here, so nothing is added for a
// frame; only a null pointer fails.
BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) { return rect != nullptr ? TRUE : FALSE; }

BOOL ClientToScreen(HWND window, POINT* point) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr || point == nullptr) return FALSE;
  // The window rectangle's top-left corner is the client origin, as AdjustWindowRectEx adds no
  // frame.
  point->x += record->rect.left;
  point->y += record->rect.top;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr || point == nullptr) return FALSE;
  point->x -= record->rect.left;
  point->y -= record->rect.top;
  return TRUE;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR previous = 0;
  switch (index) {
    case GWL_STYLE:
      // The old value shows WS_VISIBLE from the record's visibility. The new value's visible,
      // minimise and maximise bits are replaced by the window's real state, so setting WS_POPUP |
      // WS_VISIBLE on a hidden maximised window stores WS_POPUP | WS_MAXIMIZE and leaves it
      // hidden.
      previous = static_cast<LONG>(record->style | (record->visible ? WS_VISIBLE : 0));
      // Visibility changes through ShowWindow; the bit here only reports it.
      record->style = static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
      if (record->maximized) record->style |= WS_MAXIMIZE;
      if (record->minimized) record->style |= WS_MINIMIZE;
      ApplyStyleToSdl(record);
      // A new style may turn desktop full screen on or off at once, for example by dropping the
      // caption of a popup that covers its display.
      ApplyFullscreenToSdl(record);
      break;
    case GWL_EXSTYLE:
      previous = static_cast<LONG>(record->exStyle);
      record->exStyle = static_cast<DWORD>(value);
      ApplyStyleToSdl(record);
      break;
    case GWLP_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(record->procedure);
      record->procedure = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_USERDATA:
      previous = record->userData;
      record->userData = value;
      break;
    case GWLP_HINSTANCE:
      previous = reinterpret_cast<LONG_PTR>(record->instance);
      record->instance = reinterpret_cast<HINSTANCE>(value);
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
  return previous;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(record->style | (record->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return static_cast<LONG>(record->exStyle);
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(record->procedure);
    case GWLP_USERDATA: return record->userData;
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(record->instance);
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

// The 32-bit forms carry styles only; pointers need the Ptr forms.
LONG SetWindowLongW(HWND window, int index, LONG value) {
  if (index != GWL_STYLE && index != GWL_EXSTYLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The value goes through DWORD, so a style with the top bit set, such as WS_POPUP stored as a
  // negative LONG, is passed on without sign extension.
  return static_cast<LONG>(SetWindowLongPtrW(window, index, static_cast<DWORD>(value)));
}

LONG GetWindowLongW(HWND window, int index) {
  if (index != GWL_STYLE && index != GWL_EXSTYLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Changes the class record shared by every window of the class, not just this one.
  WindowClassRecord& windowClass = *record->windowClass;
  ULONG_PTR previous = 0;
  switch (index) {
    case GCLP_HICON:
      previous = reinterpret_cast<ULONG_PTR>(windowClass.icon);
      windowClass.icon = reinterpret_cast<HICON>(value);
      break;
    case GCLP_HCURSOR:
      previous = reinterpret_cast<ULONG_PTR>(windowClass.cursor);
      windowClass.cursor = reinterpret_cast<HCURSOR>(value);
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
  return previous;
}

ULONG_PTR GetClassLongPtrW(HWND window, int index) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) return 0;
  switch (index) {
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(record->windowClass->icon);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(record->windowClass->cursor);
    default: return 0;
  }
}

// Icons and cursors are pointers, which 32 bits cannot carry here.
DWORD SetClassLongW(HWND, int, LONG) {
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) return FALSE;
  record->title = std::u16string(WideView(text));
  if (record->sdl != nullptr) SDL_SetWindowTitle(record->sdl, Utf16ToUtf8(record->title).c_str());
  return TRUE;
}

int GetWindowTextW(HWND window, LPWSTR text, int size) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr || text == nullptr || size <= 0) return 0;
  // Copies at most size - 1 units and always terminates: a 10-unit title with size 5 copies 4
  // units and returns 4.
  const int length = static_cast<int>(std::min<size_t>(record->title.size(), size - 1));
  std::copy_n(record->title.begin(), length, text);
  text[length] = 0;
  return length;
}

// The taskbar's class name is answered first and never matched against registered classes.
// Children and windows being destroyed are skipped; a null class or name matches any. An unknown
// class name finds no window of this process, but may still find another process's window below.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  if (className != nullptr && !IS_INTRESOURCE(className) &&
      NamesEqualIgnoringCase(WideText(className), "Shell_TrayWnd")) {
    return State().taskbarPresent ? &TaskbarRecord() : nullptr;
  }
  std::shared_ptr<WindowClassRecord> windowClass = FindClassLocked(className);
  for (WindowRecord* record : State().windows) {
    if (record->parent != nullptr || record->destroying) continue;
    if (className != nullptr && record->windowClass != windowClass) continue;
    if (windowName != nullptr && record->title != WideView(windowName)) continue;
    return record;
  }
  // Another process's window is seen through its class only.
  if (className != nullptr && !IS_INTRESOURCE(className) && windowName == nullptr &&
      OtherProcessHasClass(std::u16string(WideView(className)))) {
    return &OtherProcessRecord();
  }
  return nullptr;
}

SDL_Window* GetSdlWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  return record != nullptr ? record->sdl : nullptr;
}

uint32_t GetSdlWindowId(HWND window) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  return record != nullptr ? record->sdlId : 0;
}

HWND WindowFromSdlId(uint32_t id) { return WindowOfSdlId(id); }

void SetTaskbarRectForTest(const RECT* rect) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  State().taskbarPresent = rect != nullptr;
  if (rect != nullptr) TaskbarRecord().rect = *rect;
}

// The environment variable overrides everything, including headless video. Otherwise this may
// start the video system, and with no real display it returns empty, so no lock is taken or looked
// at.
std::string InstanceLockFolder() {
  if (const char* folder = std::getenv("RURAZ_INSTANCE_LOCK_DIR"); folder != nullptr) {
    return folder;
  }
  // Whether there is a real display to share decides, so SDL must be asked.
  if (!EnsureVideoSystem() || IsHeadlessVideo()) return {};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0]) {
    return std::string(runtime) + "/ruraz";
  }
  // The user id in the name keeps each user's folder apart when no runtime folder is set.
  return "/tmp/ruraz-" + std::to_string(getuid());
}

// A move reported by SDL is posted as WM_MOVE. Minimised windows, and positions equal to the
// current one, are ignored.
void NoteWindowMoved(HWND window, int x, int y) {
  PlacementNews news;
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr || record->minimized) return;
    if (record->rect.left == x && record->rect.top == y) return;
    record->rect = {x, y, x + Width(record->rect), y + Height(record->rect)};
    news.moved = true;
    news.position = PositionParam(record->rect);
  }
  Deliver(window, news, true);
}

// The proposed size is sent as WM_SIZING outside the lock, so the procedure can change it: a drag
// to 801 by 600 that the procedure snaps to 800 by 600 is then stored and pushed back to the SDL
// window. The record is looked up again afterwards, since it may have gone meanwhile.
void NoteWindowResized(HWND window, int width, int height, bool byUser) {
  RECT proposed{};
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr || record->minimized) return;
    if (Width(record->rect) == width && Height(record->rect) == height) return;
    proposed = {record->rect.left, record->rect.top, record->rect.left + width,
                record->rect.top + height};
  }
  // The window may correct a size the user drags, as it would while dragging.
  if (byUser) SendMessageW(window, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&proposed));
  PlacementNews news;
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr) return;
    news = PlaceLocked(record, proposed, false, true);
  }
  Deliver(window, news, true);
}

// These three pass system reports to the shared routines, which leave SDL's window as SDL already
// has it and post their messages.
void NoteWindowMinimized(HWND window) { Minimize(window, ChangedBy::System); }
void NoteWindowMaximized(HWND window) { Maximize(window, ChangedBy::System); }
void NoteWindowRestored(HWND window) { Restore(window, ChangedBy::System); }

// Posts WM_ACTIVATE with the minimised flag in the high word of wParam. Only the window that is
// currently foreground is cleared when focus is lost.
void NoteWindowFocus(HWND window, bool gained) {
  bool minimized = false;
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr) return;
    minimized = record->minimized;
    if (gained) {
      State().foreground = window;
    } else if (State().foreground == window) {
      State().foreground = nullptr;
    }
  }
  if (gained) {
    PostToQueue(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimized ? 1 : 0), 0);
  } else {
    PostToQueue(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimized ? 1 : 0), 0);
    // Sent, as the system sends it: the window procedure turns it into the
    // deactivation, and a message loop that met it would set the active
    // flag first and leave that nothing to change.
    SendMessageW(window, WM_ACTIVATEAPP, 0, 0);
  }
}

}  // namespace platform
