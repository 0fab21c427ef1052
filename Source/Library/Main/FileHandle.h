// The file access layer's start and end.
#pragma once

// Fills the stream tables. 0; -1 when already done.
int InitFileAccess();
// 0; -1 when not initialised.
int TermFileAccess();
