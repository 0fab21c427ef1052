// The F2 copy of test play and of games that allow it. Main thread only.
#pragma once

// Puts the selected choice's text, or else the text of the topmost visible
// string picture under the mouse cursor, on the clipboard without its control
// sequences; nothing unless "Game.ini" allows both the F2 copy and the
// clipboard.
void CopySelectedTextToClipboard();
