/*
 * Message queues per thread, timers, touch input and SDL event translation behind the Win32
 * message calls. PeekMessageW pumps SDL's events on the video thread, and Translate turns each one
 * into messages posted to the queue of the thread that owns the target window. A message is then
 * taken from that thread's posted queue, a synthesised WM_PAINT or a due timer, in that order.
 * MessageState, under its recursive mutex, holds the queues, timers, fingers and open touch
 * records; window records are read under WindowLock. Each WM_TOUCH carries a heap record that
 * stays valid until CloseTouchInputHandle, directly or through DefWindowProcW, frees it.
 */
#include "platform/user/Messages.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "platform/EndSignals.h"
#include "platform/Handles.h"
#include "platform/Paths.h"
#include "platform/Threads.h"
#include "platform/Time.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Cursor.h"
#include "platform/user/Keys.h"
#include "platform/user/Pads.h"
#include "platform/user/VideoSystem.h"
#include "platform/user/Window.h"
#include "platform/user/Ime.h"
#include "platform/user/WindowRecord.h"

namespace platform {

// The inputs of one WM_TOUCH, until the window closes the handle.
struct TouchInputRecord {
  // A snapshot of every finger on the window when the message was made.
  std::vector<TOUCHINPUT> inputs;
};

namespace {

// SetTimer raises any shorter elapse to this, so 0 becomes 10 ms.
constexpr UINT kMinimumTimerMs = 10;
// SDL keeps at most this many events; events that no one here reads (audio
// devices) are dropped before they crowd ours out.
constexpr size_t kForeignEventLimit = 4096;
// Foreign events whose SDL timestamp is this many milliseconds old or older are dropped at the
// next pump.
constexpr Uint32 kForeignEventKeepMs = 1000;

// One per thread id, created on first use. posted is first in, first out, except
// TranslateMessage's front insert. quit sits apart from the deque, so WM_QUIT is taken only when
// no posted message matches. controlDown and shiftDown change only when a key message is removed.
struct ThreadQueue {
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
  // The modifier keys as the messages taken so far say.
  bool controlDown = false;
  bool shiftDown = false;
};

// due is an absolute timeGetTime value. threadId is the owning thread of the window, or the
// caller's thread for a null window, and only that thread's peeks fire the timer.
struct Timer {
  HWND window;
  UINT_PTR id;
  UINT elapse;
  DWORD due;
  TIMERPROC procedure;
  DWORD threadId;
};

// x and y are SDL's normalised 0–1 positions within the window.
struct Finger {
  SDL_FingerID id;
  float x;
  float y;
};

// nextThreadTimer is incremented before each use, so the first thread timer gets the start value
// plus one. touchInputs lists the records whose handles are still open.
struct MessageState {
  std::recursive_mutex lock;
  std::map<DWORD, ThreadQueue> queues;
  std::vector<Timer> timers;
  UINT_PTR nextThreadTimer = 0x7FFF0000;
  std::set<TouchInputRecord*> touchInputs;
  std::vector<Finger> fingers;
  bool leftAltDown = false;  // in SDL's event order, for text that Alt+key must not type
};

MessageState& State() {
  // Allocated once and never destroyed, so calls made while static objects are torn down still
  // find it.
  static MessageState* state = new MessageState;
  return *state;
}

// operator[] creates an empty queue for a thread seen for the first time. Callers hold state.lock.
ThreadQueue& QueueOf(DWORD threadId) { return State().queues[threadId]; }

POINT CursorNow() {
  POINT point{};
  GetCursorPos(&point);
  return point;
}

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  // A zero pair means no filter. Otherwise the range includes both ends, e.g. 0x100–0x108 takes
  // both.
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

bool MatchesWindow(HWND messageWindow, HWND filter) {
  if (filter == nullptr) return true;
  // The filter value −1 matches only messages posted with no window.
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return messageWindow == nullptr;
  return messageWindow == filter;
}

void NoteTaken(ThreadQueue& queue, const MSG& message) {
  const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
  const bool up = message.message == WM_KEYUP || message.message == WM_SYSKEYUP;
  if (!down && !up) return;
  // Left and right keys already arrive as VK_CONTROL and VK_SHIFT, so either side sets the flag. A
  // system key message of either counts too.
  if (message.wParam == VK_CONTROL) queue.controlDown = down;
  if (message.wParam == VK_SHIFT) queue.shiftDown = down;
}

void PostToThread(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                  bool front) {
  // The time and cursor position are taken when the message is posted, not when it is taken.
  MSG entry{window, message, wParam, lParam, timeGetTime(), CursorNow()};
  std::lock_guard<std::recursive_mutex> hold(State().lock);
  ThreadQueue& queue = QueueOf(threadId);
  if (front) {
    queue.posted.push_front(entry);
  } else {
    queue.posted.push_back(entry);
  }
}

// The thread whose queue gets the window's messages; null means the calling
// thread. False (last error set) for a window that is not live.
bool ThreadOfWindow(HWND window, DWORD* thread) {
  *thread = GetCurrentThreadId();
  if (window == nullptr) return true;
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *thread = record->threadId;
  return true;
}

// Button bits come from the given SDL mask. Shift and Control come from SDL's current modifier
// state.
WPARAM MouseKeys(Uint32 buttons) {
  WPARAM keys = 0;
  if (buttons & SDL_BUTTON_LMASK) keys |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) keys |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) keys |= MK_MBUTTON;
  if (buttons & SDL_BUTTON_X1MASK) keys |= MK_XBUTTON1;
  if (buttons & SDL_BUTTON_X2MASK) keys |= MK_XBUTTON2;
  const SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) keys |= MK_SHIFT;
  if (mod & KMOD_CTRL) keys |= MK_CONTROL;
  return keys;
}

// Each coordinate is cut to 16 bits, so a negative value survives as a signed word. For example, x
// = −5 becomes 0xFFFB.
LPARAM PackPoint(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

RECT WindowRectOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
  HWND window = WindowOfSdlId(event.windowID);
  if (window == nullptr) return;
  switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED: InvalidateWhole(window); break;
    case SDL_WINDOWEVENT_MOVED: NoteWindowMoved(window, event.data1, event.data2); break;
    // RESIZED passes true and SIZE_CHANGED passes false to the same note.
    case SDL_WINDOWEVENT_RESIZED: NoteWindowResized(window, event.data1, event.data2, true); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      NoteWindowResized(window, event.data1, event.data2, false);
      break;
    case SDL_WINDOWEVENT_MINIMIZED: NoteWindowMinimized(window); break;
    case SDL_WINDOWEVENT_MAXIMIZED: NoteWindowMaximized(window); break;
    case SDL_WINDOWEVENT_RESTORED: NoteWindowRestored(window); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: NoteWindowFocus(window, true); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: NoteWindowFocus(window, false); break;
    // Close only posts WM_CLOSE. The window is destroyed only if its procedure or DefWindowProcW
    // does so.
    case SDL_WINDOWEVENT_CLOSE: PostToQueue(window, WM_CLOSE, 0, 0); break;
    default: break;
  }
}

void TranslateKey(const SDL_KeyboardEvent& event) {
  const KeyCodes codes = ScancodeToKeyCodes(event.keysym.scancode);
  const bool down = event.type == SDL_KEYDOWN;
  // The left-Alt flag and the key state are updated before the window lookup, so they follow keys
  // pressed while no window of ours has focus.
  if (codes.virtualKey == VK_LMENU) State().leftAltDown = down;
  NoteKeyState(codes.virtualKey, down);
  HWND window = WindowOfSdlId(event.windowID);
  if (window == nullptr || codes.virtualKey == 0) return;
  const bool alt = (event.keysym.mod & KMOD_ALT) != 0 || codes.virtualKey == VK_LMENU ||
                   codes.virtualKey == VK_RMENU;
  // Alt, and F10 alone, make system keys, which carry the menu keys.
  const bool system = alt || codes.virtualKey == VK_F10;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  DWORD lParam = 1 | (DWORD{codes.scanCode} << 16);
  if (codes.extended) lParam |= 1u << 24;
  if (alt) lParam |= 1u << 29;
  if (!down) lParam |= (1u << 30) | (1u << 31);
  if (down && event.repeat) lParam |= 1u << 30;
  PostToQueue(window, message, MessageVirtualKey(codes.virtualKey), static_cast<LPARAM>(lParam));
}

void TranslateText(const SDL_TextInputEvent& event) {
  HWND window = WindowOfSdlId(event.windowID);
  // Alt with a letter is a menu key, not text.
  if (window == nullptr || State().leftAltDown) return;
  // Text that ends a composition reaches the window through the input method.
  if (TranslateComposedText(window, event.text)) return;
  // One WM_CHAR per UTF-16 unit, so a character outside the basic plane arrives as two messages,
  // its surrogate pair.
  for (char16_t unit : Utf8ToUtf16(event.text)) PostToQueue(window, WM_CHAR, unit, 1);
}

BYTE ButtonKey(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return VK_LBUTTON;
    case SDL_BUTTON_RIGHT: return VK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
    case SDL_BUTTON_X1: return VK_XBUTTON1;
    case SDL_BUTTON_X2: return VK_XBUTTON2;
    default: return 0;
  }
}

void TranslateMouse(const SDL_Event& event) {
  if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
    // Button state is noted before the window lookup. An unknown button gives virtual key 0.
    NoteKeyState(ButtonKey(event.button.button), event.type == SDL_MOUSEBUTTONDOWN);
  }
  // The union member holding the window id depends on the event type.
  const Uint32 windowId = event.type == SDL_MOUSEMOTION ? event.motion.windowID
                          : event.type == SDL_MOUSEWHEEL ? event.wheel.windowID
                                                         : event.button.windowID;
  HWND window = WindowOfSdlId(windowId);
  if (window == nullptr) return;
  const RECT rect = WindowRectOf(window);
  if (event.type == SDL_MOUSEWHEEL) {
    const SDL_MouseWheelEvent& wheel = event.wheel;
    // A flipped wheel inverts the sign. A precise value wins over whole steps: preciseY 0.5 gives
    // 60, and 2 steps without a precise value give 240.
    const int sign = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
    auto delta = [sign](int steps, float precise) {
      return sign * (precise != 0 ? static_cast<int>(std::lround(precise * WHEEL_DELTA))
                                  : steps * WHEEL_DELTA);
    };
    const POINT at = CursorNow();
    const WPARAM keys = MouseKeys(SDL_GetMouseState(nullptr, nullptr));
    if (const int dy = delta(wheel.y, wheel.preciseY); dy != 0) {
      // The signed delta goes in the high word of wParam. lParam is the screen cursor position,
      // while move and button messages carry SDL's window-relative point.
      PostToQueue(window, WM_MOUSEWHEEL, keys | (static_cast<WPARAM>(static_cast<WORD>(dy)) << 16),
                  PackPoint(at.x, at.y));
    }
    if (const int dx = delta(wheel.x, wheel.preciseX); dx != 0) {
      PostToQueue(window, WM_MOUSEHWHEEL, keys | (static_cast<WPARAM>(static_cast<WORD>(dx)) << 16),
                  PackPoint(at.x, at.y));
    }
    return;
  }
  if (event.type == SDL_MOUSEMOTION) {
    const SDL_MouseMotionEvent& motion = event.motion;
    // Screen position: the window rectangle's origin plus SDL's window-relative point.
    NoteCursorPosition(rect.left + motion.x, rect.top + motion.y);
    // Each move or button message is preceded by WM_SETCURSOR with HTCLIENT and the mouse message
    // in the high word, so DefWindowProcW shows the class cursor.
    PostToQueue(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    PostToQueue(window, WM_MOUSEMOVE, MouseKeys(motion.state), PackPoint(motion.x, motion.y));
    return;
  }
  const SDL_MouseButtonEvent& button = event.button;
  const bool down = event.type == SDL_MOUSEBUTTONDOWN;
  UINT message = 0;
  WORD xButton = 0;
  switch (button.button) {
    case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case SDL_BUTTON_X1: xButton = XBUTTON1; break;
    case SDL_BUTTON_X2: xButton = XBUTTON2; break;
    default: return;
  }
  // Both X buttons use one message pair, and which one is named in the high word of wParam.
  if (xButton != 0) message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
  NoteCursorPosition(rect.left + button.x, rect.top + button.y);
  PostToQueue(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
              MAKELPARAM(HTCLIENT, static_cast<WORD>(message)));
  // Button bits come from SDL's state when this line runs, not from the event.
  const WPARAM keys = MouseKeys(SDL_GetMouseState(nullptr, nullptr)) |
                      (static_cast<WPARAM>(xButton) << 16);
  PostToQueue(window, message, keys, PackPoint(button.x, button.y));
}

// Every finger on the window goes into each WM_TOUCH, the lifted one flagged up.
void TranslateFinger(const SDL_TouchFingerEvent& event) {
  HWND window = WindowOfSdlId(event.windowID);
  if (window == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    // Only windows marked by RegisterTouchWindow get WM_TOUCH.
    if (record == nullptr || !record->touch) return;
  }
  const RECT rect = WindowRectOf(window);
  const float width = static_cast<float>(rect.right - rect.left);
  const float height = static_cast<float>(rect.bottom - rect.top);
  // Allocated before the lock and deleted again when the event's finger is unknown, e.g. a lift or
  // move of a finger never seen going down.
  auto* record = new TouchInputRecord;
  MessageState& state = State();
  {
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    auto& fingers = state.fingers;
    auto found = std::find_if(fingers.begin(), fingers.end(),
                              [&](const Finger& finger) { return finger.id == event.fingerId; });
    if (event.type == SDL_FINGERDOWN && found == fingers.end()) {
      fingers.push_back({event.fingerId, event.x, event.y});
      found = fingers.end() - 1;
    }
    if (found == fingers.end()) {
      delete record;
      return;
    }
    found->x = event.x;
    found->y = event.y;
    const DWORD now = timeGetTime();
    for (const Finger& finger : fingers) {
      TOUCHINPUT input{};
      // Screen position in hundredths of a pixel: window origin plus the normalised position times
      // the window size, times 100. With left 100, width 800 and x 0.25, this gives (100 + 200) ×
      // 100 = 30000.
      input.x = static_cast<LONG>(std::lround((rect.left + finger.x * width) * 100));
      input.y = static_cast<LONG>(std::lround((rect.top + finger.y * height) * 100));
      input.dwID = static_cast<DWORD>(finger.id);
      input.dwTime = now;
      input.dwFlags = TOUCHEVENTF_MOVE;
      if (&finger == &*found) {
        if (event.type == SDL_FINGERDOWN) input.dwFlags = TOUCHEVENTF_DOWN;
        if (event.type == SDL_FINGERUP) input.dwFlags = TOUCHEVENTF_UP;
      }
      // The first finger in the list is primary. When it lifts, the next finger becomes first for
      // later messages.
      if (&finger == &fingers.front()) input.dwFlags |= TOUCHEVENTF_PRIMARY;
      record->inputs.push_back(input);
    }
    // A lifted finger is still reported in this message, then removed.
    if (event.type == SDL_FINGERUP) fingers.erase(found);
    // Registering the record lets GetTouchInputInfo and CloseTouchInputHandle accept it. It lives
    // until the handle is closed.
    state.touchInputs.insert(record);
  }
  PostToQueue(window, WM_TOUCH, MAKEWPARAM(static_cast<WORD>(record->inputs.size()), 0),
              reinterpret_cast<LPARAM>(record));
}

// Reads display 0's desktop mode and posts it to every live window, with the bit depth in wParam
// and the size in lParam.
void TranslateDisplayChange() {
  SDL_DisplayMode mode{};
  SDL_GetDesktopDisplayMode(0, &mode);
  // Four bytes a pixel is what the platform calls 32 bits, padding included.
  const int bits = static_cast<int>(SDL_BYTESPERPIXEL(mode.format)) * 8;
  for (HWND window : LiveWindows()) {
    PostToQueue(window, WM_DISPLAYCHANGE, static_cast<WPARAM>(bits),
                PackPoint(mode.w, mode.h));
  }
}

// Pads attached or removed after the pads started.
void TranslatePadDevices() {
  // Posts only when TakePadDeviceChange() reports a change.
  if (!TakePadDeviceChange()) return;
  for (HWND window : LiveWindows()) {
    PostToQueue(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  }
}

// The system asks the program to end (also on SIGTERM and SIGINT): every
// top-level window is asked to close, as when its close box is clicked.
// False when there was no window to ask.
bool TranslateQuit() {
  bool asked = false;
  for (HWND window : LiveWindows()) {
    bool topLevel = false;
    {
      std::lock_guard<std::recursive_mutex> hold(WindowLock());
      const WindowRecord* record = LiveWindow(window);
      // A record with no parent is top-level. The lock is held only for the check, not while
      // posting.
      topLevel = record != nullptr && record->parent == nullptr;
    }
    if (topLevel) {
      PostToQueue(window, WM_CLOSE, 0, 0);
      asked = true;
    }
  }
  return asked;
}

void Translate(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT: TranslateWindowEvent(event.window); break;
    case SDL_DISPLAYEVENT: TranslateDisplayChange(); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(event.key); break;
    case SDL_TEXTINPUT: TranslateText(event.text); break;
    case SDL_TEXTEDITING:
      TranslateTextEditing(WindowOfSdlId(event.edit.windowID), event.edit.text, event.edit.start, event.edit.length);
      break;
    case SDL_TEXTEDITING_EXT:
      TranslateTextEditing(WindowOfSdlId(event.editExt.windowID), event.editExt.text, event.editExt.start,
                           event.editExt.length);
      // SDL allocates the text of this event, so it is freed here after use.
      SDL_free(event.editExt.text);
      break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: TranslateMouse(event); break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: TranslateFinger(event.tfinger); break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED: TranslatePadDevices(); break;
    case SDL_QUIT: TranslateQuit(); break;
    default: break;
  }
}

// SDL's events that this part of the stand-in turns into messages.
bool IsOwnEvent(Uint32 type) {
  // The pad range up to SDL_FINGERDOWN counts as our own, so pad events are taken off SDL's queue.
  // Translate acts only on device arrival and removal and drops the rest.
  return (type >= SDL_QUIT && type <= SDL_SYSWMEVENT) || (type >= SDL_KEYDOWN && type <= SDL_TEXTEDITING_EXT) ||
         (type >= SDL_MOUSEMOTION && type <= SDL_MOUSEWHEEL) ||
         (type >= SDL_FINGERDOWN && type <= SDL_FINGERMOTION) ||
         // Pads are polled; only their arrivals and departures mean something here.
         (type >= SDL_JOYAXISMOTION && type < SDL_FINGERDOWN);
}

// Takes every event in arrival order; events of other parts (audio
// devices) go back for them, unless no one took them for a while or so many
// wait that ours would be crowded out.
void PumpSdlEvents() {
  SDL_PumpEvents();
  std::vector<SDL_Event> others;
  const Uint32 now = SDL_GetTicks();
  SDL_Event event;
  // Drains SDL's whole queue. A foreign event is kept only while fewer than the limit are kept and
  // it is younger than the keep time, checked by unsigned tick difference; the others are lost.
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    if (IsOwnEvent(event.type)) {
      Translate(event);
    } else if (others.size() < kForeignEventLimit &&
               now - event.common.timestamp < kForeignEventKeepMs) {
      others.push_back(event);
    }
  }
  if (!others.empty()) {
    // Kept events go back in arrival order, behind anything SDL queued meanwhile.
    SDL_PeepEvents(others.data(), static_cast<int>(others.size()), SDL_ADDEVENT, SDL_FIRSTEVENT,
                   SDL_LASTEVENT);
  }
  // A request to end waits for a window to take it (the program may not
  // have opened its window yet).
  if (PendingEndSignal() != 0 && TranslateQuit()) ClearPendingEndSignal();
}

bool TakePosted(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  MessageState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  ThreadQueue& queue = QueueOf(GetCurrentThreadId());
  // The first entry in queue order that matches both filters wins. Without PM_REMOVE it stays
  // queued and the modifier flags do not change.
  for (auto entry = queue.posted.begin(); entry != queue.posted.end(); ++entry) {
    if (!MatchesWindow(entry->hwnd, window) || !InRange(entry->message, filterMin, filterMax)) {
      continue;
    }
    *message = *entry;
    if (remove & PM_REMOVE) {
      queue.posted.erase(entry);
      NoteTaken(queue, *message);
    }
    return true;
  }
  // The window filter does not apply to WM_QUIT. Only the message range does.
  if (queue.quit && InRange(WM_QUIT, filterMin, filterMax)) {
    *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, timeGetTime(), {}};
    if (remove & PM_REMOVE) queue.quit = false;
    return true;
  }
  return false;
}

// WM_PAINT is synthesised from paintPending on a visible window of this thread. The flag is not
// cleared here, so the same window comes back on every peek until something else clears it.
bool TakePaint(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  if (!InRange(WM_PAINT, filterMin, filterMax)) return false;
  const DWORD thread = GetCurrentThreadId();
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  for (HWND candidate : LiveWindows()) {
    WindowRecord* record = LiveWindow(candidate);
    if (record->threadId != thread || !record->visible || !record->paintPending) continue;
    if (!MatchesWindow(candidate, window)) continue;
    *message = MSG{candidate, WM_PAINT, 0, 0, timeGetTime(), CursorNow()};
    return true;
  }
  return false;
}

bool TakeTimer(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (!InRange(WM_TIMER, filterMin, filterMax)) return false;
  MessageState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  const DWORD now = timeGetTime();
  const DWORD thread = GetCurrentThreadId();
  for (Timer& timer : state.timers) {
    if (timer.threadId != thread || !MatchesWindow(timer.window, window)) continue;
    // The signed difference handles the wrap of the 32-bit counter: with due 0xFFFFFFF0 and now
    // 0x10, the difference is 0x20, so the timer fires.
    if (static_cast<int32_t>(now - timer.due) < 0) continue;
    *message = MSG{timer.window, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.procedure),
                   now, CursorNow()};
    // Rescheduled from now rather than from due, so a late timer fires once, not in a burst.
    // Without PM_REMOVE due stays, and the next peek takes it again.
    if (remove & PM_REMOVE) timer.due = now + timer.elapse;
    return true;
  }
  return false;
}

}  // namespace

// Goes to the queue of the thread that owns the window. A null window posts to the calling thread.
BOOL PostToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD thread = 0;
  if (!ThreadOfWindow(window, &thread)) return FALSE;
  PostToThread(thread, window, message, wParam, lParam, false);
  return TRUE;
}

// Drops the window's posted messages in every thread's queue, and all of its timers.
void ForgetWindowMessages(HWND window) {
  MessageState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  for (auto& [thread, queue] : state.queues) {
    std::erase_if(queue.posted, [&](const MSG& message) { return message.hwnd == window; });
  }
  std::erase_if(state.timers, [&](const Timer& timer) { return timer.window == window; });
}

BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (message == nullptr) return FALSE;
  // SDL is pumped only on the video thread. Other threads see only what is already posted, then
  // paint, then timers.
  if (IsVideoThread()) PumpSdlEvents();
  if (TakePosted(message, window, filterMin, filterMax, remove)) return TRUE;
  if (TakePaint(message, window, filterMin, filterMax)) return TRUE;
  return TakeTimer(message, window, filterMin, filterMax, remove) ? TRUE : FALSE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostToQueue(window, message, wParam, lParam);
}

// Calls the procedure directly on the caller's thread. The window lock is released first, so the
// procedure can make window calls.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(WindowLock());
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    procedure = record->procedure;
  }
  return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

LRESULT DispatchMessageW(const MSG* message) {
  // Messages without a window are not dispatched.
  if (message == nullptr || message->hwnd == nullptr) return 0;
  if (message->message == WM_TIMER && message->lParam != 0) {
    auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
    // A timer with a procedure goes to it, with the current time as the fourth argument, instead
    // of to the window procedure.
    procedure(message->hwnd, WM_TIMER, message->wParam, timeGetTime());
    return 0;
  }
  return SendMessageW(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL TranslateMessage(const MSG* message) {
  if (message == nullptr || message->hwnd == nullptr) return FALSE;
  DWORD thread = 0;
  if (!ThreadOfWindow(message->hwnd, &thread)) return FALSE;
  // The modifier flags are read from the calling thread's queue, while the character goes to the
  // window's thread.
  const WPARAM key = message->wParam;
  bool controlDown = false;
  bool shiftDown = false;
  {
    std::lock_guard<std::recursive_mutex> hold(State().lock);
    const ThreadQueue& queue = QueueOf(GetCurrentThreadId());
    controlDown = queue.controlDown;
    shiftDown = queue.shiftDown;
  }
  UINT added = 0;
  WPARAM character = 0;
  if (message->message == WM_KEYDOWN) {
    added = WM_CHAR;
    // Only these keys make characters here; other text comes from SDL's text input. Control with
    // A, C, V or X gives control codes, e.g. 'V' − 'A' + 1 = 22.
    switch (key) {
      case VK_BACK: character = 8; break;
      case VK_TAB: character = 9; break;
      case VK_RETURN: character = 13; break;
      case VK_ESCAPE: character = 27; break;
      case 'A': case 'C': case 'V': case 'X':
        if (controlDown) character = key - 'A' + 1;
        break;
      default: break;
    }
  } else if (message->message == WM_SYSKEYDOWN) {
    added = WM_SYSCHAR;
    // Alt with a letter gives lower case unless Shift is down. Alt with a digit gives the digit.
    if (key >= 'A' && key <= 'Z') character = shiftDown ? key : key - 'A' + 'a';
    if (key >= '0' && key <= '9') character = key;
  }
  if (character == 0) return FALSE;
  // Put at the front so the character is the next message taken, ahead of anything already queued.
  PostToThread(thread, message->hwnd, added, character, message->lParam, true);
  return TRUE;
}

// Only a flag and a code: calling again before WM_QUIT is taken replaces the code and still yields
// one WM_QUIT.
void PostQuitMessage(int exitCode) {
  std::lock_guard<std::recursive_mutex> hold(State().lock);
  ThreadQueue& queue = QueueOf(GetCurrentThreadId());
  queue.quit = true;
  queue.quitCode = exitCode;
}

int CountQueuedMessages() {
  std::lock_guard<std::recursive_mutex> hold(State().lock);
  return static_cast<int>(QueueOf(GetCurrentThreadId()).posted.size());
}

// A null window always gets a fresh id from the counter, whatever id was passed. The same window
// and id replace the earlier timer. The return is the id, or 1 in place of 0.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  DWORD thread = 0;
  if (!ThreadOfWindow(window, &thread)) return 0;
  MessageState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  if (window == nullptr) id = ++state.nextThreadTimer;
  elapse = std::max(elapse, kMinimumTimerMs);
  std::erase_if(state.timers, [&](const Timer& timer) {
    return timer.window == window && timer.id == id;
  });
  state.timers.push_back({window, id, elapse, timeGetTime() + elapse, procedure, thread});
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  MessageState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  // Matches the exact window and id. FALSE when no timer matched.
  const size_t removed = std::erase_if(state.timers, [&](const Timer& timer) {
    return timer.window == window && timer.id == id;
  });
  return removed > 0 ? TRUE : FALSE;
}

// WM_CLOSE destroys the window. WM_PAINT begins and ends a paint with nothing drawn. WM_ERASEBKGND
// fills the client area with the class brush and returns 1 only when it did. WM_TOUCH closes the
// touch handle, so procedures that pass it here free its record.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      if (BeginPaint(window, &paint) != nullptr) EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = nullptr;
      {
        std::lock_guard<std::recursive_mutex> hold(WindowLock());
        WindowRecord* record = LiveWindow(window);
        if (record != nullptr) brush = record->windowClass->background;
      }
      RECT client{};
      if (brush == nullptr || !GetClientRect(window, &client)) return 0;
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    case WM_SETCURSOR: {
      // The class cursor is set only for the client area. Other hit codes return FALSE.
      if (LOWORD(static_cast<ULONG_PTR>(lParam)) != HTCLIENT) return FALSE;
      HCURSOR cursor = nullptr;
      {
        std::lock_guard<std::recursive_mutex> hold(WindowLock());
        WindowRecord* record = LiveWindow(window);
        if (record == nullptr) return FALSE;
        cursor = record->windowClass->cursor;
      }
      SetCursor(cursor);
      return TRUE;
    }
    case WM_NCHITTEST: return HTCLIENT;
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off before comparing.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(window, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(window, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(window, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_TOUCH:
      CloseTouchInputHandle(reinterpret_cast<HTOUCHINPUT>(lParam));
      return 0;
    default: return 0;
  }
}

// Sets the flag TranslateFinger checks. The flags argument is not used.
BOOL RegisterTouchWindow(HWND window, ULONG) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) return FALSE;
  record->touch = true;
  return TRUE;
}

BOOL UnregisterTouchWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (record == nullptr) return FALSE;
  record->touch = false;
  return TRUE;
}

BOOL IsTouchWindow(HWND window, ULONG* flags) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  WindowRecord* record = LiveWindow(window);
  if (flags != nullptr) *flags = 0;
  return record != nullptr && record->touch;
}

// The handle must still be open and size must equal sizeof(TOUCHINPUT). Up to count inputs are
// copied: count 5 with 2 recorded copies 2.
BOOL GetTouchInputInfo(HTOUCHINPUT input, UINT count, TOUCHINPUT* inputs, int size) {
  MessageState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  if (!state.touchInputs.contains(input) || inputs == nullptr ||
      size != static_cast<int>(sizeof(TOUCHINPUT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const size_t copied = std::min<size_t>(count, input->inputs.size());
  std::copy_n(input->inputs.begin(), copied, inputs);
  return TRUE;
}

BOOL CloseTouchInputHandle(HTOUCHINPUT input) {
  MessageState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  // A handle closed twice, or never opened, fails with ERROR_INVALID_HANDLE. Otherwise the record
  // is removed from the set and deleted.
  if (state.touchInputs.erase(input) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete input;
  return TRUE;
}

}  // namespace platform
