// The test-play list windows drawn over the frozen game: the pictures and the
// variables. Both are modal and return when the author leaves them; outside a
// test play they return at once. Main thread only.
#pragma once

void ShowPictureListWindow();
// fresh: the horizontal offset starts at 0 again.
void ShowVariableListWindow(bool fresh);
