// Key inputs: single- and multi-line text fields that the library edits from
// the keyboard and the input method, polled and drawn by the game.
#pragma once

#include <cstdint>

#include "Window/TextInputState.h"

// A new key input (open, not active) or -1.
int CreateKeyInput(int maximum, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                   int multiLine);
int DeleteKeyInputHandle(int handle);
// A negative handle leaves no input active. 0 or -1.
int ActivateKeyInput(int handle);
// -1 invalid, 2 cancelled, 1 ended, 0 open.
int QueryKeyInputState(int handle);
// The text in the library's char code: at most maximum + 1 bytes. 0 or -1.
int CopyKeyInputText(int handle, char* buffer);
int SetKeyInputText(int handle, const char* text);
int SetKeyInputTextW(const char16_t* text, int handle);
// Seventeen colours; all ones keeps the current value (or, for 12 to 15,
// restores the default).
int SetKeyInputColors(uint64_t text, uint64_t cursor, uint64_t compositionBack, uint64_t compositionCursor,
                      uint64_t unused10, uint64_t clauseBack, uint64_t unused21, uint64_t textEdge,
                      uint64_t selectedCandidateEdge, uint64_t unused22, uint64_t candidateFrame,
                      uint64_t candidateBack, uint64_t selectionBack, uint64_t selectedText,
                      uint64_t selectedTextEdge, uint64_t compositionText, uint64_t compositionEdge);
int SetDefaultKeyInputColor();
int DrawKeyInputTextAt(int x, int y, int handle, int candidateFlag);
int DrawKeyInputText(int x, int y, int scaleFlag, double scaleX, double scaleY, int handle, int candidateFlag);

// Library-internal.
// 0 empty, 1 a unit, 2 a surrogate pair; a lone high surrogate waits (0).
int ReadInputChar(char16_t* out, int consume);
int FlushInputChars();
// 0 a one-unit character, 1 a high surrogate, 2 its low surrogate, -1 past the end.
int ClassifyTextUnit(const char16_t* text, int index);
int CountCharsInUnits(const char16_t* text, int units);
int IsInputControlCode(char16_t unit);
int ResetInputCursorBlink();
// Removes the selected units; the cursor goes to the selection's start. 0.
int DeleteKeyInputSelection(KeyInputHandle* record);
// The record of a valid handle, else null.
KeyInputHandle* GetKeyInputRecord(int handle);
