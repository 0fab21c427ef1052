// The test-play debug log window: a modeless dialog beside the game window
// that shows the tail of DebugLogText, with a button that saves the whole
// text to "DebugLog.txt". Main thread only; its messages arrive through the
// library's message pump.
#pragma once

#include <string>

#include "platform/WinTypes.h"

// 1 while the window is open.
extern int DebugLogWindowOpen;
// Set when DebugLogText holds lines the window has not shown.
extern bool DebugLogRefreshPending;

// Opens the window beside the game window and clears the text.
void OpenDebugLogWindow();
void CloseDebugLogWindow();
// Shows the last 2000 bytes of DebugLogText, scrolled to the end with the
// former horizontal offset; clears the refresh flag, also while closed.
void AppendDebugLog();
// WM_CLOSE closes the window, the save button saves the text; always 0.
platform::INT_PTR DebugLogDialogProc(platform::HWND window, platform::UINT message,
                                     platform::WPARAM wParam, platform::LPARAM lParam);
// Writes DebugLogText to "DebugLog.txt" in the current folder with single
// CR LF line ends, opens it and tells the player.
void SaveDebugLog();

// The start of the character at or after position `at` of text in the code
// page (932, 936, 949 and 950 are double-byte, 65001 UTF-8, others single
// bytes); the text's length when none starts there.
size_t CharacterStartFrom(const std::string& text, size_t at, int codePage);
// The text with every run of CRs that ends at an LF removed.
std::string DropCarriageReturnsBeforeLineFeeds(const std::string& text);
