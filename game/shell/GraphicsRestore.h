// Rebuilding every graphic the game holds after a switch between full screen
// and window: cached images, windows and pictures are created anew. Main
// thread only.
#pragma once

void ReloadAllGraphics();
