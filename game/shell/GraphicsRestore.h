// Rebuilding every graphic the game holds: after the graphics device was lost
// (the library calls RestoreAllGraphics) and after a switch between full
// screen and window (ReloadAllGraphics). Main thread only.
#pragma once

// Reads the images again into their existing handles.
void RestoreAllGraphics();
// Creates every handle anew.
void ReloadAllGraphics();
