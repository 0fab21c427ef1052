// SIGTERM and SIGINT ask the program to end. The window's message pump turns
// the request into a close of every top-level window, as the system's end
// request does, so the program ends by its own orderly path. A message box
// cannot wait for the player then: while one is up, or when one would open
// after the request (also on the orderly path), the process ends at once, and
// the box's own process goes with it. A second request ends it at once too.
#pragma once

namespace platform {

// Takes SIGTERM and SIGINT over from here on; a signal the process ignores
// stays ignored. Safe to call again.
void WatchEndSignals();

// The signal of an end request the pump has not passed on yet; 0 when none.
int PendingEndSignal();
// The pump has passed the request on.
void ClearPendingEndSignal();

// Held while a message box is up on this thread: a pending or arriving end
// request ends the process at once, and a process forked meanwhile by this
// thread (the box's own) ends when this process does.
class EndSignalBox {
 public:
  EndSignalBox();
  ~EndSignalBox();
  EndSignalBox(const EndSignalBox&) = delete;
  EndSignalBox& operator=(const EndSignalBox&) = delete;
};

}  // namespace platform
