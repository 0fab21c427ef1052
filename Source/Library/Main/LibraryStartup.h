// Start and end of the library.
#pragma once

// Ends every part of the library in the reverse order of its start. 0, also
// when the library was not started.
int ShutdownLibrary();
