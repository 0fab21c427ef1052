// The clipboard over SDL2's: Unicode text only, handed over in global memory
// blocks of UTF-16 and converted to UTF-8 at SDL. On a thread that does not
// run SDL's video (or before it runs), and in headless mode, the clipboard is
// kept in this process instead, so tests and windowless runs never touch the
// desktop's.
#pragma once

#include "platform/GlobalMemory.h"
#include "platform/WinTypes.h"

namespace platform {

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;

constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// One thread at a time has the clipboard open: FALSE (access denied) while
// another thread has it. The owner window is not used.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Needs the clipboard open on this thread.
BOOL EmptyClipboard();
// Needs the clipboard open on this thread. The text is taken from the block up
// to its terminator (or the block's end) and the block then belongs to the
// clipboard, which frees it. Returns the block, or null for a format other
// than CF_UNICODETEXT or a handle that is not a block.
HANDLE SetClipboardData(UINT format, HANDLE data);
// Needs the clipboard open on this thread. A block owned by the clipboard,
// valid until the clipboard is next emptied, set or read; null when it holds
// no Unicode text.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

// Headless: the clipboard stays in this process whatever SDL runs.
void SetClipboardHeadless(bool headless);

}  // namespace platform
