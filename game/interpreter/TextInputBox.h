// The draw pass of the text entries that string commands opened. Main thread
// only.
#pragma once

// Near the end of the draw pass, over everything else: the box of the main
// interpreter, of each map event's interpreter in event order, then of each
// parallel common event's in runner order.
void DrawTextInputBoxes();
