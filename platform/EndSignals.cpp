#include "platform/EndSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");

// The signal of the end request (0: none came), and whether the pump has
// passed it on to the windows.
std::atomic<int> gRequest{0};
std::atomic<bool> gPassedOn{false};
std::atomic<int> gBoxesUp{0};
// Boxes up that the request cannot close (no entry below): it ends the
// process at once instead.
std::atomic<int> gBoxesUnclosable{0};
std::atomic<bool> gBoxesGiveWay{false};
// Seen from a forked child: the process that forked it.
pid_t gForkingProcess = 0;
// Boxes up on this thread; a child forked by the thread inherits the count.
thread_local int tBoxesUp = 0;
// The read end of the pipe of this thread's innermost box, for the box's
// process to take; -1 when the box has none.
thread_local int tBoxPipe = -1;

// One entry per box that is up during play: the write end of a pipe whose
// read end the box's process makes its own (asynchronous, owned by itself,
// signalling SIGKILL). A byte written there ends that process and no other:
// the kernel holds the owner as the process itself, not as its number, so a
// process already reaped (whose number may have gone to another) gets
// nothing. An entry holds the descriptor plus one; 0 is free and kTaken an
// entry the request has written to (its pipe stays open until the process
// ends, as the request may still be writing to it).
constexpr int kBoxEntries = 16;
constexpr int kTaken = -1;
std::atomic<int> gBoxEntries[kBoxEntries];

// The signal's own default action, so that the status tells what ended the
// process; nothing is written on the way.
[[noreturn]] void EndAtOnce(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void CloseBoxes() {
  for (std::atomic<int>& entry : gBoxEntries) {
    int value = entry.load();
    if (value <= 0 || !entry.compare_exchange_strong(value, kTaken)) continue;
    const char close = 1;
    [[maybe_unused]] const ssize_t written = write(value - 1, &close, 1);
  }
}

// Runs in whatever code the signal interrupts: everything it calls is safe
// there, and the code finds errno as it left it.
void OnEndSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (!gRequest.compare_exchange_strong(none, signal)) EndAtOnce(signal);
  if (gBoxesUp.load() != 0) {
    if (!gBoxesGiveWay.load() || gBoxesUnclosable.load() != 0) EndAtOnce(signal);
    CloseBoxes();
  }
  errno = savedErrno;
}

void BeforeFork() { gForkingProcess = getpid(); }

// A box's process must not outlive the program that asked for it, nor wait
// for the player once the program is asked to end.
void InForkedChild() {
  if (tBoxesUp == 0) return;
  const int savedErrno = errno;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != gForkingProcess) _exit(1);
  // The box is no program to end in order: the signals end it as they would.
  for (int signal : {SIGTERM, SIGINT}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == &OnEndSignal) {
      current.sa_handler = SIG_DFL;
      sigaction(signal, &current, nullptr);
    }
  }
  if (const int pipe = tBoxPipe; pipe >= 0) {
    // A byte written from here on ends this process; one written before
    // (a request that came while it started) is waiting in the pipe.
    if (fcntl(pipe, F_SETOWN, getpid()) != 0 || fcntl(pipe, F_SETSIG, SIGKILL) != 0 ||
        fcntl(pipe, F_SETFL, O_ASYNC | O_NONBLOCK) != 0) {
      _exit(1);
    }
    char waiting;
    if (read(pipe, &waiting, 1) == 1) _exit(1);
  }
  errno = savedErrno;
}

void Watch(int signal) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = &OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void WatchEndSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork(&BeforeFork, nullptr, &InForkedChild);
    Watch(SIGTERM);
    Watch(SIGINT);
  });
}

int PendingEndSignal() { return gPassedOn.load() ? 0 : gRequest.load(); }

void ClearPendingEndSignal() { gPassedOn.store(true); }

bool EndRequested() { return gRequest.load() != 0; }

void SetBoxesGiveWayToEnd(bool on) { gBoxesGiveWay.store(on); }

EndSignalBox::EndSignalBox() : outerPipe_(tBoxPipe) {
  WatchEndSignals();
  // The entry is in the table before the box counts, and the box counts
  // before the look at the request: a request that comes in between sees the
  // box and can close it. While the program starts, no box waits after a
  // request, also not one of the orderly end the request started.
  tBoxPipe = -1;
  if (gBoxesGiveWay.load()) TakeEntry();
  if (entry_ < 0) gBoxesUnclosable.fetch_add(1);
  gBoxesUp.fetch_add(1);
  ++tBoxesUp;
  if (const int signal = gRequest.load(); signal != 0 && !gBoxesGiveWay.load()) EndAtOnce(signal);
}

EndSignalBox::~EndSignalBox() {
  --tBoxesUp;
  gBoxesUp.fetch_sub(1);
  tBoxPipe = outerPipe_;
  if (entry_ < 0) {
    gBoxesUnclosable.fetch_sub(1);
    return;
  }
  // Taken by the request, the pipe may still be written to: it stays open.
  if (gBoxEntries[entry_].exchange(0) != kTaken) {
    close(pipe_[0]);
    close(pipe_[1]);
  }
}

void EndSignalBox::TakeEntry() {
  if (pipe2(pipe_, O_CLOEXEC) != 0) return;
  fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
  for (int entry = 0; entry < kBoxEntries; ++entry) {
    int free = 0;
    if (gBoxEntries[entry].compare_exchange_strong(free, pipe_[1] + 1)) {
      entry_ = entry;
      tBoxPipe = pipe_[0];
      return;
    }
  }
  close(pipe_[0]);
  close(pipe_[1]);
}

bool EndSignalBox::Closed() const { return EndRequested(); }

}  // namespace platform
