// The test-play debug log window.
#pragma once

// 1 or more while the window is open.
extern int DebugLogWindowOpen;
// Set when DebugLogText holds lines the window has not shown.
extern bool DebugLogRefreshPending;

void OpenDebugLogWindow();
void CloseDebugLogWindow();
// Shows the lines of DebugLogText the window has not shown yet.
void AppendDebugLog();
