/*
 * The clipboard as one process-wide state guarded by a mutex: a thread opens it, and only that
 * thread may empty, set or read it until it closes it. Text goes to SDL's clipboard when the
 * calling thread runs SDL's video and headless mode is off, otherwise to a copy held here; the
 * choice is made again on each call. Reads copy the text into a new global block that the state
 * keeps and frees on the next empty, set or read.
 */
#include "platform/user/Clipboard.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Handles.h"
#include "platform/Paths.h"
#include "platform/user/VideoSystem.h"

namespace platform {
namespace {

struct ClipboardState {
  std::mutex lock;
  bool open = false;
  std::thread::id opener;
  // The process's own clipboard: the text exactly as set, so nothing is lost
  // to a conversion.
  std::optional<std::u16string> text;
  // Freed by DropHandedOut, so a block from an earlier GetClipboardData is gone after the next
  // empty, set or read.
  HGLOBAL handedOut = nullptr;  // the last block GetClipboardData gave
};

ClipboardState& TheClipboard() {
  static ClipboardState state;
  return state;
}

std::atomic<bool> gHeadless{false};

// SDL's clipboard belongs to the thread that runs its video.
bool UsesSdl() { return !gHeadless && IsVideoThread(); }

// Whether this thread has the clipboard open; when not, last error 1418.
bool OpenHere(const ClipboardState& state) {
  if (state.open && state.opener == std::this_thread::get_id()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

void DropHandedOut(ClipboardState& state) {
  if (state.handedOut != nullptr) GlobalFree(state.handedOut);
  state.handedOut = nullptr;
}

void StoreText(ClipboardState& state, std::optional<std::u16string> text) {
  if (UsesSdl()) {
    // Emptying the SDL clipboard writes an empty string, since SDL's call takes text.
    SDL_SetClipboardText(text ? Utf16ToUtf8(*text).c_str() : "");
  } else {
    state.text = std::move(text);
  }
}

std::optional<std::u16string> LoadText(const ClipboardState& state) {
  if (!UsesSdl()) return state.text;
  if (!SDL_HasClipboardText()) return std::nullopt;
  char* utf8 = SDL_GetClipboardText();
  if (utf8 == nullptr) return std::nullopt;
  std::u16string text = Utf8ToUtf16(utf8);
  // SDL's copy is released once it has been converted to UTF-16.
  SDL_free(utf8);
  return text;
}

}  // namespace

BOOL OpenClipboard(HWND /*owner*/) {
  ClipboardState& state = TheClipboard();
  std::lock_guard<std::mutex> hold(state.lock);
  // A second open on the owning thread succeeds and is not counted, so one CloseClipboard closes
  // it.
  if (state.open && state.opener != std::this_thread::get_id()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  state.open = true;
  state.opener = std::this_thread::get_id();
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardState& state = TheClipboard();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!OpenHere(state)) return FALSE;
  state.open = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& state = TheClipboard();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!OpenHere(state)) return FALSE;
  DropHandedOut(state);
  StoreText(state, std::nullopt);
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  ClipboardState& state = TheClipboard();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!OpenHere(state)) return nullptr;
  SIZE_T bytes = GlobalSize(data);
  auto* units = static_cast<const char16_t*>(GlobalLock(data));
  // The block is locked before the format is checked, so the error path unlocks it too.
  if (format != CF_UNICODETEXT || units == nullptr) {
    if (units != nullptr) GlobalUnlock(data);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The text stops at the first zero unit or at the block's end: a 10-byte block holding h, i, 0
  // gives "hi"; an odd trailing byte is ignored.
  const char16_t* end = units + bytes / sizeof(char16_t);
  std::u16string text(units, std::find(units, end, u'\0'));
  GlobalUnlock(data);
  DropHandedOut(state);
  StoreText(state, std::move(text));
  // After a successful set the clipboard owns the block and frees it here.
  GlobalFree(data);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  ClipboardState& state = TheClipboard();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!OpenHere(state)) return nullptr;
  std::optional<std::u16string> text = format == CF_UNICODETEXT ? LoadText(state) : std::nullopt;
  if (!text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DropHandedOut(state);
  // One unit more than the text, e.g. 6 bytes for "hi".
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text->size() + 1) * sizeof(char16_t));
  if (block == nullptr) return nullptr;
  auto* units = static_cast<char16_t*>(GlobalLock(block));
  std::copy(text->begin(), text->end(), units);
  GlobalUnlock(block);
  state.handedOut = block;
  return block;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  // Needs no open clipboard; only Unicode text is ever reported as available.
  if (format != CF_UNICODETEXT) return FALSE;
  ClipboardState& state = TheClipboard();
  std::lock_guard<std::mutex> hold(state.lock);
  return LoadText(state).has_value() ? TRUE : FALSE;
}

void SetClipboardHeadless(bool headless) { gHeadless = headless; }

}  // namespace platform
