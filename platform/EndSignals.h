// SIGTERM and SIGINT ask the program to end. The window's message pump turns
// the request into a close of every top-level window, as the system's end
// request does, so the program ends by its own orderly path. A second request
// ends the process at once.
//
// A message box cannot wait for the player then. While the program starts,
// a box that is up, or one that would open after the request, ends the
// process at once (nothing is pending yet), and the box's own process goes
// with it. Once it plays, the request closes a box that is up instead (its
// call answers as if the player had closed it) and a box asked for later
// answers so at once, so that the orderly end keeps what is pending.
#pragma once

namespace platform {

// Takes SIGTERM and SIGINT over from here on; a signal the process ignores
// stays ignored. Safe to call again.
void WatchEndSignals();

// The signal of an end request the pump has not passed on yet; 0 when none.
int PendingEndSignal();
// The pump has passed the request on.
void ClearPendingEndSignal();
// An end request came, passed on or not: a wait that may never end (such as
// the opening of a pipe) gives up.
bool EndRequested();

// From play on (true), an end request closes message boxes instead of ending
// the process at once.
void SetBoxesGiveWayToEnd(bool on);

// Held while a message box is up on this thread: a pending or arriving end
// request ends the process at once, or closes the box once the program plays
// (every box that is up, on any thread); the process forked meanwhile by this
// thread (the box's own, one per box) ends when this process does, and when
// the request closes the box.
class EndSignalBox {
 public:
  EndSignalBox();
  ~EndSignalBox();
  EndSignalBox(const EndSignalBox&) = delete;
  EndSignalBox& operator=(const EndSignalBox&) = delete;

  // The end request closed the box, or it came before the box could open:
  // the box must not wait for the player.
  bool Closed() const;

 private:
  void TakeEntry();

  int outerPipe_;            // the pipe of the box this one is up inside, or -1
  int entry_ = -1;           // the box's entry in the table the request walks, or -1
  int pipe_[2] = {-1, -1};   // the pipe that ends the box's process
};

}  // namespace platform
