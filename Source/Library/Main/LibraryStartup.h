// Start and end of the library: every part brought up in a fixed order and
// taken down again.
#pragma once

// Starts the library under the call lock: 0, also when it is already started;
// -1 when the window, input, graphics or models cannot start, or on a 24-bit
// desktop (the last error says 0x01010001).
int StartupLibrary();
// Ends every part of the library under the call lock, then closes the lock.
// 0, also when the library was not started.
int ShutdownLibrary();

// The sequences without the lock, for the fatal exit.
int RunLibraryStartup();
int RunLibraryShutdown();
