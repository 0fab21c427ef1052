// The clipboard's Unicode text.
#pragma once

// With a null buffer: the clipboard block's size in bytes + 1. Otherwise the
// text is copied into buffer, at most size - 1 characters and a terminator
// (size >= 0), or up to its terminator (size < 0), and the result is 0. -1
// when the clipboard cannot be opened or holds no Unicode text. The copy never
// reads past the clipboard's block.
int ReadClipboardText(char16_t* buffer, int size);
// Puts the text on the clipboard as Unicode text. 0, also when the clipboard
// cannot be opened (the text is then dropped).
int WriteClipboardText(const char16_t* text);

int GetClipboardWide(char16_t* buffer, int size);
int SetClipboardWide(const char16_t* text);
