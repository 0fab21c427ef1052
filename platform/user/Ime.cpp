/*
 * Turns SDL's text-editing and text-input events into the input-method message sequence and
 * answers the IMM queries from the same record. TranslateTextEditing and TranslateComposedText
 * update one process-wide ImeState under its mutex, then post WM_IME_STARTCOMPOSITION,
 * WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION and the open-status notify to the window. The window
 * procedure then calls ImmGetCompositionStringW, which reads that state back. All windows share
 * one context handle, and ImmAssociateContext with null stops any further composition from being
 * taken. Messages are always posted after the mutex is released.
 */
#include "platform/user/Ime.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Paths.h"
#include "platform/user/Desktop.h"
#include "platform/user/Messages.h"
#include "platform/user/WindowRecord.h"

namespace platform {

namespace {

// The one input context every window shares.
HIMC const kContext = reinterpret_cast<HIMC>(static_cast<intptr_t>(0x1C0));

// Shared by every window and guarded by lock. composing is true from the first non-empty edit
// until the composition ends. cursor and selected are UTF-16 unit offsets into composition. result
// keeps the last committed text after the composition is cleared, so a GCS_RESULTSTR query made
// while handling the result message still finds it.
struct ImeState {
  std::mutex lock;
  bool attached = true;
  bool composing = false;
  std::u16string composition;
  int cursor = 0;  // units
  int selected = 0;
  std::u16string result;
};

ImeState& State() {
  static ImeState state;
  return state;
}

// Edits are taken only while the context is attached and LastImeEnableForTest() gives a non-zero
// value.
bool Accepting() { return State().attached && LastImeEnableForTest() != FALSE; }

// Characters to units in the text.
int UnitsOf(const std::u16string& text, int characters) {
  // Walks the text one character at a time: a high surrogate with a unit after it counts as two
  // units, anything else as one. For "a", a surrogate pair and "b" (4 units), 2 characters give 1
  // + 2 = 3 units. The walk stops at the end of the text, so 10 characters still give 4.
  int units = 0;
  for (int i = 0; i < characters && units < static_cast<int>(text.size()); ++i) {
    const bool pair = text[units] >= 0xD800 && text[units] <= 0xDBFF && units + 1 < static_cast<int>(text.size());
    units += pair ? 2 : 1;
  }
  return units;
}

// Returns the full byte count whatever fits, so a null buffer or zero room asks for the size. With
// 10 bytes and room 4, it copies 4 bytes and returns 10.
LONG CopyOut(const void* data, size_t bytes, LPVOID buffer, DWORD room) {
  if (buffer != nullptr && room > 0) std::memcpy(buffer, data, std::min<size_t>(bytes, room));
  return static_cast<LONG>(bytes);
}

// The end of a composition: the open flag reads false again afterwards.
void EndComposition(HWND window) {
  {
    // The state is reset under the lock, and the messages go out after it is released, so
    // ImmGetOpenStatus already reads FALSE when the notify is handled.
    std::lock_guard<std::mutex> hold(State().lock);
    State().composing = false;
    State().composition.clear();
    State().cursor = State().selected = 0;
  }
  PostToQueue(window, WM_IME_ENDCOMPOSITION, 0, 0);
  PostToQueue(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
}

}  // namespace

HIMC ImmGetContext(HWND) { return kContext; }

BOOL ImmReleaseContext(HWND, HIMC) { return TRUE; }

// Returns the previous context: the shared one if it was attached, null if not. Detaching clears
// composing but leaves the composition text in place.
HIMC ImmAssociateContext(HWND, HIMC context) {
  std::lock_guard<std::mutex> hold(State().lock);
  const bool was = State().attached;
  State().attached = context != nullptr;
  if (!State().attached) State().composing = false;
  return was ? kContext : nullptr;
}

BOOL ImmGetOpenStatus(HIMC) {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().composing ? TRUE : FALSE;
}

// Open status follows the composition alone, so it cannot be set.
BOOL ImmSetOpenStatus(HIMC, BOOL) { return FALSE; }

BOOL ImmNotifyIME(HIMC, DWORD action, DWORD, DWORD value) {
  // Only a cancel of the composition string is acted on. It posts no end messages.
  if (action != NI_COMPOSITIONSTR || value != CPS_CANCEL) return FALSE;
  {
    std::lock_guard<std::mutex> hold(State().lock);
    State().composing = false;
    State().composition.clear();
  }
  // The desktop input method drops its composition with the text input.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    // SDL's text input is stopped and started again only when SDL's video is initialised.
    SDL_StopTextInput();
    SDL_StartTextInput();
  }
  return TRUE;
}

// String parts are measured in bytes, two per UTF-16 unit. Attributes take one byte per unit.
// GCS_CURSORPOS returns the unit offset itself, not a byte count.
LONG ImmGetCompositionStringW(HIMC, DWORD index, LPVOID buffer, DWORD bytes) {
  std::lock_guard<std::mutex> hold(State().lock);
  const ImeState& s = State();
  switch (index) {
    case GCS_COMPSTR: return CopyOut(s.composition.data(), s.composition.size() * 2, buffer, bytes);
    case GCS_RESULTSTR: return CopyOut(s.result.data(), s.result.size() * 2, buffer, bytes);
    case GCS_CURSORPOS: return s.cursor;
    case GCS_COMPATTR: {
      // Each unit's attribute byte is 0 except those in the range [cursor, cursor + selected).
      // With 5 units, cursor 1 and selected 2, the bytes are 0,1,1,0,0.
      std::string attributes(s.composition.size(), '\0');
      for (int i = s.cursor; i < s.cursor + s.selected && i < static_cast<int>(attributes.size()); ++i) {
        attributes[static_cast<size_t>(i)] = static_cast<char>(ATTR_TARGET_CONVERTED);
      }
      return CopyOut(attributes.data(), attributes.size(), buffer, bytes);
    }
    case GCS_COMPCLAUSE: {
      if (s.composition.empty()) return 0;
      // One clause covering the whole composition, given as the boundary pair {0, size}: 8 bytes.
      const uint32_t clause[2] = {0, static_cast<uint32_t>(s.composition.size())};
      return CopyOut(clause, sizeof(clause), buffer, bytes);
    }
    default: return 0;
  }
}

BOOL ImmSetCompositionStringW(HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return FALSE; }

DWORD ImmGetCandidateListW(HIMC, DWORD, void*, DWORD) { return 0; }

// Negative start and length are clamped to 0, and SDL's character counts become unit offsets. With
// text "ab", start 1 and length 5, cursor is 1 and selected is UnitsOf(text, 6) − 1 = 1. Empty
// text ends a running composition and is ignored when none runs.
void TranslateTextEditing(HWND window, const char* utf8, int start, int length) {
  if (window == nullptr || !Accepting()) return;
  const std::u16string text = Utf8ToUtf16(utf8 != nullptr ? utf8 : "");
  bool starting = false;
  {
    std::lock_guard<std::mutex> hold(State().lock);
    ImeState& s = State();
    if (text.empty()) {
      if (!s.composing) return;
    } else {
      // Read before composing is set, so the start messages go out only for the first edit of a
      // composition.
      starting = !s.composing;
      s.composing = true;
      s.composition = text;
      s.cursor = UnitsOf(text, std::max(start, 0));
      s.selected = UnitsOf(text, std::max(start, 0) + std::max(length, 0)) - s.cursor;
    }
  }
  if (text.empty()) {
    EndComposition(window);
    return;
  }
  if (starting) {
    PostToQueue(window, WM_IME_STARTCOMPOSITION, 0, 0);
    PostToQueue(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
  }
  PostToQueue(window, WM_IME_COMPOSITION, 0,
              static_cast<LPARAM>(GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR | GCS_COMPCLAUSE));
}

// Returns false when no composition runs or the context is detached; the caller then sends the
// text as WM_CHAR. Otherwise result is stored first, and the window gets the result message, then
// the end message, then the notify.
bool TranslateComposedText(HWND window, const char* utf8) {
  if (window == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(State().lock);
    if (!State().composing || !State().attached) return false;
    State().result = Utf8ToUtf16(utf8 != nullptr ? utf8 : "");
  }
  PostToQueue(window, WM_IME_COMPOSITION, 0, static_cast<LPARAM>(GCS_RESULTSTR));
  EndComposition(window);
  return true;
}

void SetImeCandidateAnchor(HWND, int x, int y, int height) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  // The rectangle is 2 units wide and at least 1 tall, in the given coordinates. The window
  // argument is not used.
  SDL_Rect rect{x, y, 2, std::max(height, 1)};
  SDL_SetTextInputRect(&rect);
}

}  // namespace platform
