// The input method: switching it on and off for the window, the composition
// that its messages carry, the restart after activation, drawing the
// composition and the candidate list beside the active key input, and the
// text-services sink that reads the candidate list.
#pragma once

#include <cstdint>

#include "Window/TextInputState.h"
#include "platform/com/Unknown.h"

int SetImeUseFlag(int flag);
// Switches the input method on or off as the use setting and the active key
// input want it; unless forced, only on a change.
int RefreshImeState(int force);
// Drops the composition (ImmNotifyIME CPS_CANCEL) and clears its string.
int CancelImeComposition();
// The restart sequence, when pending. 0.
int RunImeRestartSequence();
// Draws the composition at (x, y) and, with the candidate flag, its
// candidate list. 0, or -1 when the input method is not in use or not open.
int DrawImeComposition(int x, int y, int scaleFlag, double scaleX, double scaleY, int pageSize,
                       int candidateFlag);
// Tells the platform where the active field's cursor is, for its candidates.
int SetImeTextRect(int x, int y, int height);

// One character of a composition layout.
struct ImeLayoutChar {
  int32_t x;
  int32_t y;
  char16_t units[3];
  uint16_t unitCount;
  uint16_t converting;  // the unit's attribute is ATTR_TARGET_CONVERTED
  uint16_t width;
};
struct ImeLayoutLine {
  int32_t width;
  ImeLayoutChar* end;  // just past the line's last character
  int32_t count;
};
struct ImeLayout {
  int32_t lineCount;
  ImeLayoutLine* lines;
  int32_t charCount;
  ImeLayoutChar* chars;
};
// Lays the composition out: the layout's size in bytes; fills the layout
// when one is given (its storage follows the header).
int LayoutImeComposition(int x, int y, int scaleFlag, double scaleX, int lineHeight, const int area[4], int units,
                         int font, ImeLayout* layout, int* charCount, int* lineCount);

// Reads the candidate list of a text-services element (null: an empty list).
namespace platform {
class ITfCandidateListUIElement;
class ITfUIElementMgr;
}  // namespace platform
int ReadTsfCandidateList(platform::ITfCandidateListUIElement* element);
// The sink of the text services' UI elements; its element manager is the
// thread manager's (tests give their own).
platform::IUnknown* CreateImeElementSink(platform::ITfUIElementMgr* manager);
