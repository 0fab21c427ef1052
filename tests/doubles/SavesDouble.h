// Double of the saves until they are built: FlushPendingSaves only counts its
// calls (it runs before many reports, so it stays out of CallLog); the save
// commands are logged in CallLog with the command's line and are done.
#pragma once

int FlushPendingSavesCalls();
void ResetFlushPendingSavesCalls();
