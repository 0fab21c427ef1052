/*
 * Cursor state for the process, kept in one mutex-guarded record: the shape last set, the
 * ShowCursor count, the last known position and the confinement rectangle. Changes to shape or
 * count go to SDL at once. The cursor shows only when the count is non-negative and the shape set
 * is not null. Positions come from SDL's global mouse state when video is not headless, otherwise
 * from what NoteCursorPosition last stored. ClipCursor gives each live window the part of the
 * rectangle that lies over it.
 */
#include "platform/user/Cursor.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/user/VideoSystem.h"
#include "platform/user/WindowRecord.h"

namespace platform {

// Icons and cursors are records that only name their resource: the stand-in
// draws neither, SDL shows its own arrow.
struct IconRecord {
  // The resource number is all a record holds.
  ULONG_PTR resource;
};

namespace {

struct CursorState {
  std::mutex lock;
  std::map<ULONG_PTR, IconRecord*> records;  // one per resource number, kept for the run
  HCURSOR current = nullptr;
  bool currentSet = false;  // before any SetCursor the arrow shows
  int displayCount = 0;
  POINT position{0, 0};
  bool clipped = false;
  RECT clip{};
};

CursorState& State() {
  // Never deleted, so the icon and cursor handles it gives out stay valid until the process ends.
  static CursorState* state = new CursorState;
  return *state;
}

HICON RecordFor(LPCWSTR name) {
  // Named resources do not exist in the stand-in; numbered ones always do.
  if (!IS_INTRESOURCE(name)) return nullptr;
  CursorState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  const ULONG_PTR resource = reinterpret_cast<ULONG_PTR>(name);
  // The same number always yields the same handle: IDC_ARROW and IDI_APPLICATION are both 32512,
  // so LoadCursorW and LoadIconW return one record for them.
  IconRecord*& record = state.records[resource];
  if (record == nullptr) record = new IconRecord{resource};
  return record;
}

void ApplyLocked(const CursorState& state) {
  // Example: ShowCursor(FALSE) from 0 gives -1 and hides it; SetCursor(nullptr) hides it whatever
  // the count.
  const bool shown = state.displayCount >= 0 && (!state.currentSet || state.current != nullptr);
  if (EnsureVideoSystem()) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) { return RecordFor(name); }
HICON LoadIconW(HINSTANCE, LPCWSTR name) { return RecordFor(name); }

HCURSOR SetCursor(HCURSOR cursor) {
  CursorState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  HCURSOR previous = state.current;
  state.current = cursor;
  state.currentSet = true;
  ApplyLocked(state);
  return previous;
}

HCURSOR GetCursor() {
  CursorState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.current;
}

int ShowCursor(BOOL show) {
  CursorState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // No floor or ceiling: two hides need two shows to bring the count back to 0.
  state.displayCount += show ? 1 : -1;
  ApplyLocked(state);
  return state.displayCount;
}

bool IsCursorShown() {
  CursorState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.displayCount >= 0 && (!state.currentSet || state.current != nullptr);
}

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return FALSE;
  if (!IsHeadlessVideo()) {
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    // NoteCursorPosition takes the lock itself, so it runs before this function takes it; the
    // mutex is not recursive.
    NoteCursorPosition(x, y);
  }
  CursorState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  *point = state.position;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  if (!IsHeadlessVideo()) SDL_WarpMouseGlobal(x, y);
  // Stored even when headless, so GetCursorPos returns the position set here.
  NoteCursorPosition(x, y);
  return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
  {
    CursorState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    // Recorded first and the lock dropped before WindowLock is taken, so the two locks are never
    // held together here.
    state.clipped = rect != nullptr;
    state.clip = rect != nullptr ? *rect : RECT{};
  }
  // SDL confines the pointer per window, in window coordinates: each of our
  // windows takes the part of the rectangle that lies over it.
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  for (HWND window : LiveWindows()) {
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr || record->sdl == nullptr) continue;
    if (rect == nullptr) {
      SDL_SetWindowMouseRect(record->sdl, nullptr);
      continue;
    }
    // Example: clip {0, 0, 800, 600} over a window at {100, 100, 500, 400} gives the
    // window-relative area {0, 0, 400, 300}.
    const LONG left = std::max(rect->left, record->rect.left);
    const LONG top = std::max(rect->top, record->rect.top);
    const LONG right = std::min(rect->right, record->rect.right);
    const LONG bottom = std::min(rect->bottom, record->rect.bottom);
    // A window the rectangle misses is released rather than confined to an empty area.
    if (right <= left || bottom <= top) {
      SDL_SetWindowMouseRect(record->sdl, nullptr);
      continue;
    }
    const SDL_Rect area{left - record->rect.left, top - record->rect.top, right - left,
                        bottom - top};
    SDL_SetWindowMouseRect(record->sdl, &area);
  }
  return TRUE;
}

bool ClipCursorRect(RECT* rect) {
  CursorState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (rect != nullptr) *rect = state.clip;
  return state.clipped;
}

void NoteCursorPosition(int x, int y) {
  CursorState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.position = {x, y};
}

}  // namespace platform
