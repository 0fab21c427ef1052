// The title-bar information line of test play. Main thread only.
#pragma once

// Once per drawn frame: the frame rate, update and draw times in the title.
void UpdateInfoLine();
