// Text entry and the input method, as the window procedure feeds them and the
// library's start, end and message pump run them.
#pragma once

#include "platform/WinTypes.h"

// Puts one UTF-16 unit into the input ring: 0, -1 when the ring is full.
int StockInputChar(char16_t unit);
// 1 when the input ring holds 1024 units, else 0.
int IsInputCharRingFull();
// The input method's state: in use (switched on for the window), open, and
// composing (between the start and the end of a composition).
int IsImeInUse();
int IsImeOpen();
int IsImeComposing();
// The library's IME use setting (SetImeUseFlag).
int GetImeUseFlag();
// Sets the input method's restart sequence pending, run by the next text-input upkeep.
int SetImeRestartPending();
// The input method's messages; the result for the window procedure.
platform::LRESULT HandleImeMessage(platform::HWND window, platform::UINT message,
                                   platform::WPARAM wParam, platform::LPARAM lParam);
// Deletes every key input and leaves none active. 0.
int ResetKeyInputs();

// Library start-up: resets the text-input state and connects the input method. 0.
int StartTextInputBuffer();
// Library shut-down: releases the input method's connection. 0.
int EndTextInputBuffer();
// Once per message pump: typed characters into the active key input, editing
// keys, input-method state. 0, -1 when the active key input became invalid.
int UpdateTextInput();
