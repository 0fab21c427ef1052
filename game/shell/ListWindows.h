// The test-play list windows: the picture list and the variable list, drawn
// over the frozen game screen. Both are modal: they run their own loop of
// drawing, flipping, message pumping and input polling until the author
// leaves them, and return at once outside a test play. Main thread only.
#pragma once

#include <string>

// Pages through every picture's place, size, state and origin; Shift or the
// middle button held at opening lists only the pictures under the mouse.
void ShowPictureListWindow();
// The values and names of the normal, reserve, string and system variables;
// fresh puts the horizontal offset back to 0.
void ShowVariableListWindow(bool fresh);

// The page the picture list opens on, kept while the program runs.
extern int PictureListPage;
// Subtracted from every x of the variable list, kept while the program runs.
extern int VariableListOffsetX;

// The leading bytes of UTF-8 text, at most maxBytes, ending on a character
// boundary.
std::string Utf8Prefix(const std::string& text, size_t maxBytes);
