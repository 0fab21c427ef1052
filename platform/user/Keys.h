// Keys of the platform: virtual-key codes and the table from SDL's physical
// key codes (scancodes) to virtual keys and set-1 scan codes. Keys are named
// as a Japanese 106/109 keyboard names them, so the keys beside Return, the
// yen key and the conversion keys have their own virtual keys.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

constexpr BYTE VK_LBUTTON = 0x01;
constexpr BYTE VK_RBUTTON = 0x02;
constexpr BYTE VK_MBUTTON = 0x04;
constexpr BYTE VK_XBUTTON1 = 0x05;
constexpr BYTE VK_XBUTTON2 = 0x06;
constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_RETURN = 0x0D;
constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;
constexpr BYTE VK_PAUSE = 0x13;
constexpr BYTE VK_CAPITAL = 0x14;
constexpr BYTE VK_CONVERT = 0x1C;
constexpr BYTE VK_NONCONVERT = 0x1D;
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_PRIOR = 0x21;
constexpr BYTE VK_NEXT = 0x22;
constexpr BYTE VK_END = 0x23;
constexpr BYTE VK_HOME = 0x24;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_SNAPSHOT = 0x2C;
constexpr BYTE VK_INSERT = 0x2D;
constexpr BYTE VK_DELETE = 0x2E;
constexpr BYTE VK_LWIN = 0x5B;
constexpr BYTE VK_RWIN = 0x5C;
constexpr BYTE VK_APPS = 0x5D;
constexpr BYTE VK_NUMPAD0 = 0x60;
constexpr BYTE VK_MULTIPLY = 0x6A;
constexpr BYTE VK_ADD = 0x6B;
constexpr BYTE VK_SUBTRACT = 0x6D;
constexpr BYTE VK_DECIMAL = 0x6E;
constexpr BYTE VK_DIVIDE = 0x6F;
constexpr BYTE VK_F1 = 0x70;
constexpr BYTE VK_F10 = 0x79;
constexpr BYTE VK_F12 = 0x7B;
constexpr BYTE VK_NUMLOCK = 0x90;
constexpr BYTE VK_SCROLL = 0x91;
constexpr BYTE VK_LSHIFT = 0xA0;
constexpr BYTE VK_RSHIFT = 0xA1;
constexpr BYTE VK_LCONTROL = 0xA2;
constexpr BYTE VK_RCONTROL = 0xA3;
constexpr BYTE VK_LMENU = 0xA4;
constexpr BYTE VK_RMENU = 0xA5;
constexpr BYTE VK_OEM_1 = 0xBA;
constexpr BYTE VK_OEM_PLUS = 0xBB;
constexpr BYTE VK_OEM_COMMA = 0xBC;
constexpr BYTE VK_OEM_MINUS = 0xBD;
constexpr BYTE VK_OEM_PERIOD = 0xBE;
constexpr BYTE VK_OEM_2 = 0xBF;
constexpr BYTE VK_OEM_3 = 0xC0;
constexpr BYTE VK_OEM_4 = 0xDB;
constexpr BYTE VK_OEM_5 = 0xDC;
constexpr BYTE VK_OEM_6 = 0xDD;
constexpr BYTE VK_OEM_7 = 0xDE;
constexpr BYTE VK_OEM_8 = 0xDF;
constexpr BYTE VK_OEM_102 = 0xE2;
constexpr BYTE VK_OEM_COPY = 0xF2;  // katakana / hiragana
constexpr BYTE VK_OEM_ENLW = 0xF4;  // hankaku / zenkaku

struct KeyCodes {
  BYTE virtualKey;  // 0: the key has no virtual key and sends nothing
  BYTE scanCode;    // set 1
  bool extended;    // the scan code's E0 prefix
};

// For an SDL_Scancode. Shift, Control and Alt give their left and right keys
// (VK_LSHIFT ... VK_RMENU).
KeyCodes ScancodeToKeyCodes(int scancode);
BYTE ScancodeToVirtualKey(int scancode);
// What key messages carry: the left and right Shift, Control and Alt keys as
// VK_SHIFT, VK_CONTROL and VK_MENU, every other key unchanged.
BYTE MessageVirtualKey(BYTE virtualKey);

// The key state of the process, one byte per virtual key: bit 7 while the key
// is down, bit 0 toggled by each press. The message stand-in keeps it from the
// key and mouse-button events it translates, injected ones included. Shift,
// Control and Alt also set VK_SHIFT, VK_CONTROL and VK_MENU while either side
// is down. TRUE; FALSE for a null buffer.
BOOL GetKeyboardState(BYTE* keys);
// A key or mouse button went down or up.
void NoteKeyState(BYTE virtualKey, bool down);
// The key now, from the same state: bit 15 while it is down; 0 for a key
// that is up.
SHORT GetAsyncKeyState(int virtualKey);

}  // namespace platform
