// Key inputs: the 256 records, the input ring the window procedure fills,
// the editing that the message pump's upkeep applies, and drawing.
#include "Window/KeyInput.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Font/FontManager.h"
#include "Font/TextDraw.h"
#include "Graphics/DrawState.h"
#include "Graphics/ShapeDraw.h"
#include "Image/ColorFormat.h"
#include "Main/CharCode.h"
#include "Main/Memory.h"
#include "Window/Ime.h"
#include "Window/Input.h"
#include "Window/TextInput.h"
#include "Windows/Clipboard.h"
#include "Windows/MessagePump.h"
#include "Windows/System.h"

// Shared state of every key input, the character ring and the colours; the helpers below reach it
// through S(), and the drawing code names it directly.
TextInputStateData TextInputState{};

namespace {

// Type tag that a handle carries in bits 26 to 30; GetKeyInputRecord rejects any other tag.
constexpr int kKeyInputType = 9;
// Library key codes of the modifier keys.
constexpr int kKeyLeftShift = 42;
constexpr int kKeyRightShift = 54;
constexpr int kKeyLeftControl = 29;
constexpr int kKeyRightControl = 157;

TextInputStateData& S() { return TextInputState; }

// UTF-16 high (lead) surrogate range; IsLow below is the trailing half.
bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool ShiftDown() { return IsKeyDown(kKeyLeftShift) != 0 || IsKeyDown(kKeyRightShift) != 0; }
bool ControlDown() { return IsKeyDown(kKeyLeftControl) != 0 || IsKeyDown(kKeyRightControl) != 0; }

// Bytes of the units in the library's char code, without the terminator.
int CharCodeBytes(const char16_t* units, int count) {
  if (count <= 0) return 0;
  // Counts by converting with no destination, then subtracts what an empty string converts to, so
  // only the text's own bytes remain; the result is never below 0.
  const int with = CodeStrConvert(units, count, GetCurrentWideCode(), nullptr, 0, GetCurrentCharCode());
  const int terminator = CodeStrConvert(u"", 0, GetCurrentWideCode(), nullptr, 0, GetCurrentCharCode());
  return std::max(with - terminator, 0);
}

// Units of the character at the index: 2 for a surrogate pair, else 1.
int UnitsAt(const KeyInputHandle& r, int index) {
  // A high half counts as a pair only when a low half follows it inside the text, so a lone half
  // moves by one unit.
  return index + 1 < r.length && IsHigh(r.text[index]) && IsLow(r.text[index + 1]) ? 2 : 1;
}
// Units of the character before the index.
int UnitsBefore(const KeyInputHandle& r, int index) {
  return index >= 2 && IsLow(r.text[index - 1]) && IsHigh(r.text[index - 2]) ? 2 : 1;
}

// Index just after the previous line feed (code 10), or 0; LineEnd gives the index of the next
// line feed, or the length.
int LineStart(const KeyInputHandle& r, int index) {
  while (index > 0 && r.text[index - 1] != 10) --index;
  return index;
}
int LineEnd(const KeyInputHandle& r, int index) {
  while (index < r.length && r.text[index] != 10) ++index;
  return index;
}

void RemoveUnits(KeyInputHandle& r, int at, int count) {
  // Shifts the tail, which is counted in 2-byte units, down over the removed units and
  // re-terminates; at + count must not pass length.
  std::memmove(r.text + at, r.text + at + count, static_cast<size_t>(r.length - at - count) * 2);
  r.length -= count;
  r.text[r.length] = 0;
}

// -1 in both ends means no selection; an anchor equal to its end is a set but empty selection,
// which HasSelection treats as none.
void ClearSelection(KeyInputHandle& r) { r.selectionAnchor = r.selectionEnd = -1; }
bool HasSelection(const KeyInputHandle& r) { return r.selectionAnchor != -1 && r.selectionAnchor != r.selectionEnd; }

// The cursor moved from `from`: Shift extends the selection, else it goes.
void AfterMove(KeyInputHandle& r, int from) {
  // The first Shift move plants the anchor at the old cursor; later moves only stretch the end, so
  // the selection can cross the anchor in either direction.
  if (ShiftDown()) {
    if (r.selectionAnchor == -1) r.selectionAnchor = from;
    r.selectionEnd = r.cursor;
  } else {
    ClearSelection(r);
  }
}

void CopySelection(const KeyInputHandle& r) {
  const int start = std::min(r.selectionAnchor, r.selectionEnd);
  const int end = std::max(r.selectionAnchor, r.selectionEnd);
  std::u16string part(r.text + start, r.text + end);
  SetClipboardWide(part.c_str());
}

void Paste(const KeyInputHandle& r) {
  // The first call gives a size that is halved into units, with room for a terminator; a nonzero
  // result from the second call drops the paste.
  const int size = GetClipboardWide(nullptr, 0);
  if (size <= 0) return;
  std::vector<char16_t> buffer(static_cast<size_t>(size) / 2 + 2, u'\0');
  if (GetClipboardWide(buffer.data(), static_cast<int>(buffer.size())) != 0) return;
  // Pasted units go to the ring, not straight into the text, so UpdateTextInput applies them with
  // the same filters as typing; a full ring loses the rest silently.
  for (size_t i = 0; i < buffer.size() && buffer[i] != 0; ++i) {
    const char16_t unit = buffer[i];
    if (unit == 13 || unit == 10) {
      // A line break (CR LF, CR or LF) is one Enter, and only in a multi-line input.
      if (r.multiLine != 0 && !(unit == 10 && i > 0 && buffer[i - 1] == 13)) StockInputChar(13);
      continue;
    }
    StockInputChar(unit);
  }
}

// Digits always pass, '-' only at the very start and '.' only while the text has none; everything
// else is refused.
bool NumberAllowed(const KeyInputHandle& r, char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return true;
  if (unit == u'-') return r.cursor == 0;
  if (unit == u'.') return std::char_traits<char16_t>::find(r.text, static_cast<size_t>(r.length), u'.') == nullptr;
  return false;
}

void Insert(KeyInputHandle& r, const char16_t* units, int count) {
  // Any set selection, even an empty one, is removed first, which also puts the cursor at its
  // start.
  if (HasSelection(r) || r.selectionAnchor != -1) DeleteKeyInputSelection(&r);
  // Numbers-only takes one unit at a time, so a surrogate pair is always refused.
  if (r.numbersOnly != 0 && (count != 1 || !NumberAllowed(r, units[0]))) return;
  const int size = CharCodeBytes(units, count);
  // Sizes are measured in the current char code: single-byte-only needs exactly 1 byte,
  // double-byte-only refuses 1 byte.
  if (r.singleByteOnly != 0 && size != 1) return;
  if (r.doubleByteOnly != 0 && size == 1) return;
  int textBytes = CharCodeBytes(r.text, r.length);
  // A full text loses characters at its end to make room.
  while (r.length > 0 && (textBytes + size > r.maximum || r.cursor + count > r.maximum ||
                          r.length + count > r.maximum)) {
    // Example, maximum 5, text "abcde", cursor 2, typing x: 'e' is dropped, then x goes in to give
    // "abxcd".
    const int last = UnitsBefore(r, r.length);
    textBytes -= CharCodeBytes(r.text + r.length - last, last);
    RemoveUnits(r, r.length - last, last);
    r.cursor = std::min(r.cursor, r.length);
  }
  // Reached when even an emptied text cannot hold the new character, for instance a 2-byte
  // character with a maximum of 1.
  if (textBytes + size > r.maximum || r.length + count > r.maximum) return;
  std::memmove(r.text + r.cursor + count, r.text + r.cursor, static_cast<size_t>(r.length - r.cursor) * 2);
  std::memcpy(r.text + r.cursor, units, static_cast<size_t>(count) * 2);
  r.length += count;
  r.cursor += count;
  r.text[r.length] = 0;
}

void MoveVertically(KeyInputHandle& r, bool up) {
  const int start = LineStart(r, r.cursor);
  // The column is counted in characters, so a pair counts once, and the target line is walked by
  // that many characters, stopping at its end.
  const int column = CountCharsInUnits(r.text + start, r.cursor - start);
  int target;
  if (up) {
    // On the first line, and on the last line below, the cursor stays; without Shift only the
    // selection goes.
    if (start == 0) {
      if (!ShiftDown()) ClearSelection(r);
      return;
    }
    target = LineStart(r, start - 1);
  } else {
    const int end = LineEnd(r, r.cursor);
    if (end >= r.length) {
      if (!ShiftDown()) ClearSelection(r);
      return;
    }
    target = end + 1;
  }
  const int targetEnd = LineEnd(r, target);
  int position = target;
  for (int i = 0; i < column && position < targetEnd; ++i) position += UnitsAt(r, position);
  const int from = r.cursor;
  r.cursor = position;
  // Moving up above the first visible position scrolls the view to the new line's start.
  if (up && r.viewStart > r.cursor) r.viewStart = LineStart(r, r.cursor);
  AfterMove(r, from);
}

// One unit (or pair) from the ring applied to the active input.
void Apply(KeyInputHandle& r, const char16_t* units, int count) {
  // Every applied unit restarts the blink, keeping the cursor shown while keys arrive.
  ResetInputCursorBlink();
  const char16_t code = count == 1 ? units[0] : 0;
  switch (code) {
    // Code 3 copies the selection, 24 cuts it and 22 pastes; without a selection, copy and cut do
    // nothing.
    case 3:
      if (HasSelection(r)) CopySelection(r);
      return;
    case 24:
      if (HasSelection(r)) {
        CopySelection(r);
        DeleteKeyInputSelection(&r);
      }
      return;
    case 22: Paste(r); return;
    case 8:
      if (HasSelection(r)) {
        DeleteKeyInputSelection(&r);
      } else if (r.cursor > 0) {
        // Code 8 removes the character before the cursor, both halves of a pair together.
        const int n = UnitsBefore(r, r.cursor);
        const bool feed = r.text[r.cursor - 1] == 10;
        RemoveUnits(r, r.cursor - n, n);
        r.cursor -= n;
        ClearSelection(r);
        // Deleting a line feed at or before the view start joins two lines, so the view moves back
        // to the joined line's start.
        if (feed && r.viewStart >= r.cursor) r.viewStart = LineStart(r, r.cursor);
      }
      r.viewStart = std::min(r.viewStart, r.length);
      return;
    case 16:
      if (!HasSelection(r)) {
        // Code 16 removes the character at the cursor; with a selection it deletes the selection
        // instead, and with Shift held it copies it first.
        if (r.cursor < r.length) RemoveUnits(r, r.cursor, UnitsAt(r, r.cursor));
        ClearSelection(r);
      } else {
        if (ShiftDown()) CopySelection(r);
        DeleteKeyInputSelection(&r);
      }
      return;
    case 9: return;
    case 13:
      // A single-line input ends on 13 and gives up being active; UpdateTextInput then stops
      // reading, leaving later units in the ring.
      if (r.multiLine == 0) {
        r.ended = 1;
        S().active = -1;
        RefreshImeState(0);
        return;
      }
      Insert(r, u"\n", 1);
      return;
    case 27:
      // 27 ends the input as cancelled only when the creator allowed it; otherwise it is ignored.
      if (r.cancelAllowed != 0) {
        r.cancelled = 1;
        r.ended = 1;
        S().active = -1;
        RefreshImeState(0);
      }
      return;
    case 28:
    case 29: {
      const int from = r.cursor;
      // 28 steps forward one character, 29 steps back, and stepping back onto a line feed above
      // the view scrolls it.
      if (code == 28 && r.cursor < r.length) r.cursor += UnitsAt(r, r.cursor);
      if (code == 29 && r.cursor > 0) {
        r.cursor -= UnitsBefore(r, r.cursor);
        if (r.text[r.cursor] == 10 && r.cursor < r.viewStart) r.viewStart = LineStart(r, r.cursor);
      }
      AfterMove(r, from);
      return;
    }
    case 26:
    case 25: {
      const int from = r.cursor;
      if (code == 26) {
        // 26 and 25 go to the line's start or end, or with Control to the whole text's start or
        // end.
        r.cursor = ControlDown() ? 0 : LineStart(r, r.cursor);
      } else {
        r.cursor = ControlDown() ? r.length : LineEnd(r, r.cursor);
      }
      if (r.viewStart > r.cursor) r.viewStart = LineStart(r, r.cursor);
      AfterMove(r, from);
      return;
    }
    case 30:
    case 31: MoveVertically(r, code == 30); return;
    default:
      // Page Up, Page Down, Ctrl+A and the like have no edit: none is text.
      if (count == 1 && code < 0x20) return;
      Insert(r, units, count);
      return;
  }
}

// ---- Layout ------------------------------------------------------------------

struct RunLayout {
  int left, top, right, bottom;  // the draw area
  int size;                      // font size in pixels
  int lineHeight;
  // Nonzero selects the scaled width measure, which uses scaleX.
  int scaleFlag;
  double scaleX, scaleY;
};

int CharWidth(const RunLayout& l, const char16_t* units, int count) {
  if (l.scaleFlag != 0) {
    return GetScaledTextWidthToHandleW(l.scaleX, units, count, -1, -2, 0);
  }
  return GetTextWidthToHandleW(units, count, -1, -2, 0);
}

// Walks the text from `from`, calling visit(index, x, y, width, units) for
// each character; returns the position after the walk in (x, y) and the line
// count. Stops at `until` units (or the end).
template <typename Visit>
int LayoutKeyInputRun(const KeyInputHandle& r, const RunLayout& l, int from, int until, int* x, int* y,
                      Visit visit) {
  // A line feed is visited with width 0 and then starts a new line; any other character wraps when
  // it would pass the right edge, but not from the left edge, so a character wider than the area
  // still takes a line of its own.
  int lines = 0;
  for (int i = from; i < until && i < r.length;) {
    const int n = UnitsAt(r, i);
    if (r.text[i] == 10) {
      visit(i, *x, *y, 0, n);
      *x = l.left;
      *y += l.lineHeight;
      ++lines;
      i += n;
      continue;
    }
    const int w = CharWidth(l, r.text + i, n);
    if (*x + w > l.right && *x > l.left) {
      *x = l.left;
      *y += l.lineHeight;
      ++lines;
    }
    visit(i, *x, *y, w, n);
    *x += w;
    i += n;
  }
  return lines;
}

// The line (from the start position) on which the index lies.
int LineOf(const KeyInputHandle& r, const RunLayout& l, int startX, int startY, int from, int index) {
  int x = startX;
  int y = startY;
  LayoutKeyInputRun(r, l, from, index, &x, &y, [](int, int, int, int, int) {});
  // A cursor past the right edge shows at the next line's start.
  return (y - startY) / std::max(l.lineHeight, 1);
}

uint32_t Rgb(int red, int green, int blue) { return MakeColorCode(red, green, blue); }

}  // namespace

KeyInputHandle* GetKeyInputRecord(int handle) {
  // Handle layout: slot in bits 0 to 17, check byte in bits 18 to 25, type tag above; negative
  // handles are refused.
  if (handle < 0 || ((handle >> 26) & 31) != kKeyInputType) return nullptr;
  const int slot = handle & 0x3FFFF;
  if (slot >= kKeyInputMax) return nullptr;
  KeyInputHandle& r = S().inputs[slot];
  // The check byte catches a stale handle whose slot was freed and reused, because each creation
  // takes the next counter value.
  if (r.inUse == 0 || r.check != ((handle >> 18) & 0xFF)) return nullptr;
  return &r;
}

int StockInputChar(char16_t unit) {
  // One slot always stays empty so that a full ring differs from an empty one (read == write); the
  // ring holds kInputRingSize - 1 units, and a unit stocked while it is full is lost.
  if (IsInputCharRingFull() != 0) return -1;
  S().ring[S().ringWrite] = unit;
  S().ringWrite = S().ringWrite == kInputRingSize - 1 ? 0 : S().ringWrite + 1;
  return 0;
}

int IsInputCharRingFull() {
  const int read = S().ringRead;
  const int write = S().ringWrite;
  // Full means write sits just behind read, including the wrap where read is 0 and write is the
  // last slot.
  return write + 1 == read || (read == 0 && write == kInputRingSize - 1) ? 1 : 0;
}

// out needs room for 3 units: a pair and a terminator; with consume 0 the unit is only looked at
// and stays in the ring.
int ReadInputChar(char16_t* out, int consume) {
  TextInputStateData& s = S();
  if (s.ringRead == s.ringWrite) return 0;
  const auto next = [](int index) { return index == kInputRingSize - 1 ? 0 : index + 1; };
  const char16_t first = s.ring[s.ringRead];
  int count = 1;
  out[0] = first;
  if (IsHigh(first) && IsInputControlCode(first) == 0) {
    const int second = next(s.ringRead);
    // Returning 0 without consuming leaves the high half in place, so a later call reads the whole
    // pair.
    if (second == s.ringWrite) return 0;  // its low half has not come yet
    out[1] = s.ring[second];
    count = 2;
  }
  out[count] = 0;
  if (consume != 0) {
    s.ringRead = next(s.ringRead);
    if (count == 2) s.ringRead = next(s.ringRead);
  }
  return count;
}

int FlushInputChars() {
  // Messages still waiting are pumped first, so their characters land in the ring before it is
  // emptied rather than after.
  PumpMessagesUnlocked();
  TextInputStateData& s = S();
  s.ringRead = s.ringWrite = 0;
  if (s.imeInUse != 0 && s.imeOpen != 0) CancelImeComposition();
  return 0;
}

int ClassifyTextUnit(const char16_t* text, int index) {
  for (int i = 0; i < index; ++i) {
    // -1 when the index lies at or past the terminator; otherwise 1 for the high half of a pair, 2
    // for its low half, 0 for any other unit.
    if (text[i] == 0) return -1;
  }
  const char16_t unit = text[index];
  if (unit == 0) return -1;
  if (IsHigh(unit) && IsLow(text[index + 1])) return 1;
  if (IsLow(unit) && index > 0 && IsHigh(text[index - 1])) return 2;
  return 0;
}

int CountCharsInUnits(const char16_t* text, int units) {
  int count = 0;
  // A pair counts once, e.g. "a" plus a pair gives 3 units but 2 characters; counting stops at a
  // terminator or at the unit limit.
  for (int i = 0; i < units && text[i] != 0; ++i) {
    if (IsHigh(text[i]) && i + 1 < units && IsLow(text[i + 1])) ++i;
    ++count;
  }
  return count;
}

int IsInputControlCode(char16_t unit) {
  switch (unit) {
    case 16:
    case 29:
    case 28:
    case 30:
    case 31:
    case 26:
    case 25:
    case 23:
    case 21: return 1;
    default: return 0;
  }
}

int ResetInputCursorBlink() {
  // The draw code's cursor blink runs from this time with the cursor starting out shown.
  S().blinkStart = GetTimeMs();
  S().cursorShown = 1;
  return 0;
}

int DeleteKeyInputSelection(KeyInputHandle* r) {
  if (r->selectionAnchor != -1) {
    // Both ends are clamped to the text; the cursor goes to the lower end, and viewStart is kept
    // within the text.
    const int start = std::clamp(std::min(r->selectionAnchor, r->selectionEnd), 0, r->length);
    const int end = std::clamp(std::max(r->selectionAnchor, r->selectionEnd), 0, r->length);
    RemoveUnits(*r, start, end - start);
    r->cursor = start;
  }
  ClearSelection(*r);
  r->viewStart = std::min(r->viewStart, r->length);
  return 0;
}

int CreateKeyInput(int maximum, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                   int multiLine) {
  // Takes the first free slot; -1 when maximum is not positive, all slots are used or allocation
  // fails.
  if (maximum <= 0) return -1;
  TextInputStateData& s = S();
  int slot = 0;
  while (slot < kKeyInputMax && s.inputs[slot].inUse != 0) ++slot;
  if (slot == kKeyInputMax) return -1;
  // The text and a conversion buffer of 4 bytes per unit, in one block.
  const size_t units = static_cast<size_t>(maximum) + 1;
  auto* block = static_cast<uint8_t*>(TrackedAlloc(units * 2 + units * 4, __FILE__, __LINE__));
  if (block == nullptr) return -1;
  std::memset(block, 0, units * 6);
  KeyInputHandle& r = s.inputs[slot];
  r = KeyInputHandle{};
  r.inUse = 1;
  r.maximum = maximum;
  r.text = reinterpret_cast<char16_t*>(block);
  r.converted = reinterpret_cast<char*>(block + units * 2);
  r.bufferSize = static_cast<int>(units * 2);
  r.cancelAllowed = cancelAllowed;
  r.singleByteOnly = singleByteOnly;
  r.numbersOnly = numbersOnly;
  r.doubleByteOnly = doubleByteOnly;
  r.multiLine = multiLine;
  ClearSelection(r);
  r.check = s.checkCounter;
  // The check byte cycles from 0 to 254 and then back to 0.
  s.checkCounter = s.checkCounter >= 254 ? 0 : s.checkCounter + 1;
  if (singleByteOnly == 0) s.activeAllowsIme = 1;
  RefreshImeState(0);
  FlushInputChars();
  // 0x900 shifted by 18 puts tag 9 at bit 26 and the check byte at bit 18, e.g. slot 3 with check
  // 7 gives 3 | (0x907 << 18).
  return slot | ((r.check | 0x900) << 18);
}

int DeleteKeyInputHandle(int handle) {
  KeyInputHandle* r = GetKeyInputRecord(handle);
  if (r == nullptr) return -1;
  TrackedFree(r->text);
  *r = KeyInputHandle{};
  TextInputStateData& s = S();
  // Deleting the active input leaves none active, and once no input is left the input method is no
  // longer allowed.
  if (s.active == handle) s.active = -1;
  bool any = false;
  for (const KeyInputHandle& other : s.inputs) any = any || other.inUse != 0;
  if (!any) {
    s.activeAllowsIme = 0;
    RefreshImeState(0);
  }
  return 0;
}

int ResetKeyInputs() {
  // The window is going: its input method is left as the teardown set it.
  for (KeyInputHandle& r : S().inputs) {
    if (r.inUse != 0) TrackedFree(r.text);
    r = KeyInputHandle{};
  }
  S().active = -1;
  S().activeAllowsIme = 0;
  return 0;
}

int ActivateKeyInput(int handle) {
  TextInputStateData& s = S();
  // A negative handle deactivates; a bad non-negative handle fails before anything changes.
  KeyInputHandle* r = handle >= 0 ? GetKeyInputRecord(handle) : nullptr;
  if (handle >= 0 && r == nullptr) return -1;
  ResetInputCursorBlink();
  // Activating the active, unfinished input again keeps its ring contents and state.
  if (handle >= 0 && s.active == handle && r->ended == 0) return 0;
  if (s.active != -1) {
    KeyInputHandle* previous = GetKeyInputRecord(s.active);
    // A stale active handle makes the call fail, leaving the current active input in place.
    if (previous == nullptr) return -1;
    ClearSelection(*previous);
  }
  if (handle < 0) {
    s.active = -1;
    s.activeAllowsIme = 0;
  } else {
    // The ring is emptied, so keys typed before activation never reach the new input; ended and
    // cancelled are cleared so a finished input can be reused.
    FlushInputChars();
    s.active = handle;
    r->ended = 0;
    r->cancelled = 0;
    s.activeAllowsIme = r->singleByteOnly == 0 ? 1 : 0;
  }
  RefreshImeState(0);
  return 0;
}

int QueryKeyInputState(int handle) {
  const KeyInputHandle* r = GetKeyInputRecord(handle);
  if (r == nullptr) return -1;
  // 2 cancelled, 1 ended, 0 still editing, -1 bad handle.
  if (r->cancelled != 0) return 2;
  return r->ended != 0 ? 1 : 0;
}

int CopyKeyInputText(int handle, char* buffer) {
  KeyInputHandle* r = GetKeyInputRecord(handle);
  if (r == nullptr || buffer == nullptr) return -1;
  // The conversion room is the 4 bytes per unit set aside by CreateKeyInput; buffer must hold
  // maximum + 1 bytes, and a failed conversion yields an empty string.
  const size_t room = static_cast<size_t>(r->maximum + 1) * 4;
  if (CodeStrConvert(r->text, r->length, GetCurrentWideCode(), r->converted, room, GetCurrentCharCode()) <= 0) {
    r->converted[0] = 0;
  }
  // The insertion rule keeps the text within maximum bytes of the char code.
  const size_t bytes = std::min(std::strlen(r->converted), static_cast<size_t>(r->maximum));
  std::memcpy(buffer, r->converted, bytes);
  buffer[bytes] = 0;
  return 0;
}

int SetKeyInputText(int handle, const char* text) {
  if (GetKeyInputRecord(handle) == nullptr || text == nullptr) return -1;
  // A size query first; the wide buffer gets one spare unit.
  const int bytes = CodeStrConvert(text, -1, GetCurrentCharCode(), nullptr, 0, GetCurrentWideCode());
  if (bytes <= 0) return -1;
  std::u16string wide(static_cast<size_t>(bytes) / 2 + 1, u'\0');
  CodeStrConvert(text, -1, GetCurrentCharCode(), wide.data(), wide.size() * 2, GetCurrentWideCode());
  return SetKeyInputTextW(wide.c_str(), handle);
}

int SetKeyInputTextW(const char16_t* text, int handle) {
  KeyInputHandle* r = GetKeyInputRecord(handle);
  if (r == nullptr || text == nullptr) return -1;
  int count = 0;
  while (count < r->maximum && text[count] != 0) ++count;
  // A pair is not cut in half, and the char code's length limit holds too.
  if (count > 0 && IsHigh(text[count - 1]) && text[count] != 0) --count;
  // Characters are dropped from the end until the char code size fits, e.g. maximum 4 with four
  // 2-byte characters keeps two; the cursor ends up after the text.
  while (count > 0 && CharCodeBytes(text, count) > r->maximum) {
    count -= count >= 2 && IsLow(text[count - 1]) && IsHigh(text[count - 2]) ? 2 : 1;
  }
  std::memcpy(r->text, text, static_cast<size_t>(count) * 2);
  r->text[count] = 0;
  r->length = count;
  r->cursor = count;
  ClearSelection(*r);
  r->viewStart = std::min(r->viewStart, r->length);
  ResetInputCursorBlink();
  return 0;
}

int SetDefaultKeyInputColor() {
  uint32_t* c = S().colors;
  const uint32_t white = Rgb(255, 255, 255);
  const uint32_t black = Rgb(0, 0, 0);
  const uint32_t yellow = Rgb(255, 255, 0);
  const uint32_t red = Rgb(255, 0, 0);
  // Index roles follow SetKeyInputColors: 0 and 1 text and edge, 2 cursor, 3 and 4 selected text
  // and edge, 5 selection background.
  const uint32_t values[kKeyInputColorCount] = {white,  black, white, black, Rgb(128, 128, 128), white,
                                                black,  black, yellow, Rgb(0, 255, 255), white, black,
                                                black,  red,   white, black, red, black, black, yellow,
                                                black,  Rgb(255, 255, 20), black};
  std::copy(std::begin(values), std::end(values), c);
  // Index 7 counts as unset until SetKeyInputColors is given a composition edge.
  S().color7Set = 0;
  return 0;
}

int SetKeyInputColors(uint64_t text, uint64_t cursor, uint64_t compositionBack, uint64_t compositionCursor,
                      uint64_t unused10, uint64_t clauseBack, uint64_t unused21, uint64_t textEdge,
                      uint64_t selectedCandidateEdge, uint64_t unused22, uint64_t candidateFrame,
                      uint64_t candidateBack, uint64_t selectionBack, uint64_t selectedText,
                      uint64_t selectedTextEdge, uint64_t compositionText, uint64_t compositionEdge) {
  // An all-ones value keeps a colour, but indices 20, 5, 3 and 4 return to their defaults instead
  // of being kept.
  constexpr uint64_t kKeep = ~uint64_t{0};
  uint32_t* c = S().colors;
  const auto set = [&](uint64_t value, std::initializer_list<int> indices) {
    if (value == kKeep) return;
    for (int index : indices) c[index] = static_cast<uint32_t>(value);
  };
  set(text, {0, 14});
  set(cursor, {2});
  set(compositionBack, {8});
  set(compositionCursor, {9});
  set(unused10, {10});
  set(clauseBack, {13, 16});
  set(unused21, {21});
  set(textEdge, {1, 15});
  set(selectedCandidateEdge, {17});
  set(unused22, {22});
  // With no candidate frame given, the frame follows the composition background when that one is
  // given.
  if (candidateFrame == kKeep && compositionBack != kKeep) {
    c[19] = static_cast<uint32_t>(compositionBack);
  } else {
    set(candidateFrame, {19});
  }
  c[20] = candidateBack == kKeep ? Rgb(0, 0, 0) : static_cast<uint32_t>(candidateBack);
  c[5] = selectionBack == kKeep ? Rgb(255, 255, 255) : static_cast<uint32_t>(selectionBack);
  c[3] = selectedText == kKeep ? Rgb(0, 0, 0) : static_cast<uint32_t>(selectedText);
  c[4] = selectedTextEdge == kKeep ? Rgb(128, 128, 128) : static_cast<uint32_t>(selectedTextEdge);
  set(compositionText, {6});
  if (compositionEdge != kKeep) {
    c[7] = static_cast<uint32_t>(compositionEdge);
    S().color7Set = 1;
  }
  return 0;
}

int UpdateTextInput() {
  TextInputStateData& s = S();
  // Runs even with no active input, before any characters are read.
  RunImeRestartSequence();
  if (s.active == -1) return 0;
  KeyInputHandle* r = GetKeyInputRecord(s.active);
  if (r == nullptr) return -1;
  if (r->ended != 0) return 0;
  char16_t units[3];
  int count;
  while (r->ended == 0 && (count = ReadInputChar(units, 1)) > 0) Apply(*r, units, count);
  return 0;
}

int DrawKeyInputTextAt(int x, int y, int handle, int candidateFlag) {
  // Unscaled drawing at scale 1.
  return DrawKeyInputText(x, y, 0, 1.0, 1.0, handle, candidateFlag);
}

int DrawKeyInputText(int x, int y, int scaleFlag, double scaleX, double scaleY, int handle, int candidateFlag) {
  KeyInputHandle* found = GetKeyInputRecord(handle);
  if (found == nullptr || found->ended != 0) return -1;
  KeyInputHandle& r = *found;
  // Font handle -2 is the one the layout measures and draws with.
  const int fontSize = GetFontHandleSize(-2);
  if (fontSize < 0) return -1;
  RunLayout l{};
  int area[4];
  GetDrawClipRect(area);
  l.left = area[0];
  l.top = area[1];
  l.right = area[2];
  l.bottom = area[3];
  l.size = scaleFlag != 0 ? static_cast<int>(fontSize * scaleY) : fontSize;
  // Example: size 16 gives 16 + 1 * 3 = 19, and size 20 gives 26.
  l.lineHeight = l.size + (l.size / 10) * 3;
  l.scaleFlag = scaleFlag;
  l.scaleX = scaleX;
  l.scaleY = scaleY;
  x = std::max(x, l.left);
  y = std::max(y, l.top);
  // A start at or past the right edge moves to the next line's left edge.
  if (x >= l.right) {
    x = l.left;
    y += l.lineHeight;
  }
  // Lines that fit below the start, never fewer than 1.
  const int visible = std::max(1, (l.bottom - y) / std::max(l.lineHeight, 1));

  // Keep the cursor in view.
  if (LineOf(r, l, x, y, 0, r.length) < visible - 1) {
    r.viewStart = 0;
  } else if (r.cursor < r.viewStart) {
    r.viewStart = r.cursor;
  } else {
    while (r.viewStart < r.cursor && LineOf(r, l, x, y, r.viewStart, r.cursor) >= visible) {
      r.viewStart += UnitsAt(r, r.viewStart);
    }
  }

  const bool active = TextInputState.active == handle;
  const uint32_t* c = TextInputState.colors;
  const int selectionStart = r.selectionAnchor == -1 ? -1 : std::min(r.selectionAnchor, r.selectionEnd);
  const int selectionEnd = r.selectionAnchor == -1 ? -1 : std::max(r.selectionAnchor, r.selectionEnd);
  int cursorX = x;
  int cursorY = y;
  // The cursor position is found by laying out from the view start up to the cursor.
  LayoutKeyInputRun(r, l, r.viewStart, r.cursor, &cursorX, &cursorY, [](int, int, int, int, int) {});
  if (cursorX + 1 > l.right && cursorX > l.left && r.cursor < r.length && r.text[r.cursor] != 10) {
    // The character at the cursor wraps: the cursor goes with it.
    int w = CharWidth(l, r.text + r.cursor, UnitsAt(r, r.cursor));
    if (cursorX + w > l.right) {
      cursorX = l.left;
      cursorY += l.lineHeight;
    }
  }
  // The cursor is a bar 2 pixels wide and one font size high, drawn only for the active input.
  if (active) DrawFilledBox(cursorX, cursorY, cursorX + 2, cursorY + l.size, c[2]);

  int penX = x;
  int penY = y;
  LayoutKeyInputRun(r, l, r.viewStart, r.length, &penX, &penY, [&](int i, int cx, int cy, int w, int n) {
    if (r.text[i] == 10) return;
    // Selected characters get a background box and the selected text colours; line feeds draw
    // nothing.
    const bool selected = i >= selectionStart && i < selectionEnd;
    if (selected) DrawFilledBox(cx, cy, cx + w, cy + l.size, c[5]);
    const uint32_t colour = selected ? c[3] : c[0];
    const uint32_t edge = selected ? c[4] : c[1];
    if (scaleFlag != 0) {
      DrawScaledTextToHandleW(cx, cy, scaleX, scaleY, r.text + i, n, colour, -2, edge, 0);
    } else {
      DrawTextToHandleW(cx, cy, r.text + i, n, colour, -2, edge, 0);
    }
  });
  if (active) {
    // The input method's window and composition are placed at the cursor's position.
    SetImeTextRect(cursorX, cursorY, l.size);
    DrawImeComposition(cursorX, cursorY, scaleFlag, scaleX, scaleY, 5, candidateFlag);
  }
  return 0;
}
