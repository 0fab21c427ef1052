// The stand-in's own record of a window and of a window class, shared by the
// window, message and drawing parts of the stand-in. Not for the library.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/GdiTypes.h"
#include "platform/UserTypes.h"
#include "platform/WinTypes.h"

struct SDL_Window;

namespace platform {

struct WindowClassRecord {
  std::u16string name;
  UINT style = 0;
  WNDPROC procedure = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  int windows = 0;  // live windows of the class
};

// The record behind an HWND.
struct WindowRecord {
  std::shared_ptr<WindowClassRecord> windowClass;
  WNDPROC procedure = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string title;
  RECT rect{};         // screen coordinates; the client area is all of it
  RECT restoreRect{};  // the normal placement while minimised or maximised
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool shownOnce = false;
  bool destroying = false;
  bool foreign = false;  // stands for a window that is not ours (another process, the taskbar)
  DWORD threadId = 0;
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;
  HINSTANCE instance = nullptr;
  HMENU menu = nullptr;
  HWND parent = nullptr;
  LONG_PTR userData = 0;
  bool paintPending = false;
  bool erasePending = false;
  RECT updateRect{};
  bool touch = false;
  bool fullscreen = false;  // shown as SDL's desktop full screen
};

// Guards every window and class record and the tables below. Window
// procedures are never called while it is held.
std::recursive_mutex& WindowLock();
// The record of a live window of ours, or null (also for foreign windows).
// Call with WindowLock held when the record is used beyond a quick look.
WindowRecord* LiveWindow(HWND window);
// The live windows in creation order.
std::vector<HWND> LiveWindows();
HWND WindowOfSdlId(uint32_t id);

// Geometry changes that the platform reports (SDL's window events), applied to
// the record; each posts what the window is told.
void NoteWindowMoved(HWND window, int x, int y);
void NoteWindowResized(HWND window, int width, int height, bool byUser);
void NoteWindowMinimized(HWND window);
void NoteWindowMaximized(HWND window);
void NoteWindowRestored(HWND window);
void NoteWindowFocus(HWND window, bool gained);

// The window's part waiting to be painted; cleared by BeginPaint.
void InvalidateWhole(HWND window);

// The bounds of the display that holds most of the rectangle, and its usable
// part (without panels); display 0 without SDL.
RECT DisplayBoundsFor(const RECT& rect, bool usable);

// Drops the window's queued messages and timers (it is being destroyed).
void ForgetWindowMessages(HWND window);

// Posts to the queue of the window's thread (null: the calling thread's).
BOOL PostToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
