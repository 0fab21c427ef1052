#include "platform/EndSignals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");

// The signal of the end request (0: none came), and whether the pump has
// passed it on to the windows.
std::atomic<int> gRequest{0};
std::atomic<bool> gPassedOn{false};
std::atomic<int> gBoxesUp{0};
// Seen from a forked child: the process that forked it.
pid_t gForkingProcess = 0;
// Boxes up on this thread; a child forked by the thread inherits the count.
thread_local int tBoxesUp = 0;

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

void OnEndSignal(int signal) {
  int none = 0;
  if (gBoxesUp.load() > 0 || !gRequest.compare_exchange_strong(none, signal)) EndAtOnce(signal);
}

void BeforeFork() { gForkingProcess = getpid(); }

// A box's process must not outlive the program that asked for it.
void InForkedChild() {
  if (tBoxesUp == 0) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != gForkingProcess) _exit(1);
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

EndSignalBox::EndSignalBox() {
  WatchEndSignals();
  // Counted before the look at the request: a request that comes in between
  // sees the box. After a request no box waits, also not one of the orderly
  // end the request started.
  gBoxesUp.fetch_add(1);
  ++tBoxesUp;
  if (const int signal = gRequest.load(); signal != 0) EndAtOnce(signal);
}

EndSignalBox::~EndSignalBox() {
  --tBoxesUp;
  gBoxesUp.fetch_sub(1);
}

}  // namespace platform
