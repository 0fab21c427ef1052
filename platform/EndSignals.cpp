#include "platform/EndSignals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

namespace platform {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");

// The signal of the end request (0: none came), and whether the pump has
// passed it on to the windows.
std::atomic<int> gRequest{0};
std::atomic<bool> gPassedOn{false};
std::atomic<int> gBoxesUp{0};
std::atomic<bool> gBoxesGiveWay{false};
// Seen from a forked child: the process that forked it.
pid_t gForkingProcess = 0;
// Boxes up on this thread; a child forked by the thread inherits the count.
thread_local int tBoxesUp = 0;

// A page shared with the box's process: it writes its id there as it starts,
// so that the request can close it, and leaves at once when the request came
// first. The page is made by the process that shows boxes (a child forked
// later makes its own).
struct BoxProcess {
  std::atomic<pid_t> pid{0};
  std::atomic<int> closing{0};
};
static_assert(std::atomic<pid_t>::is_always_lock_free, "shared between processes");
std::atomic<BoxProcess*> gBoxProcess{nullptr};
pid_t gBoxPageMaker = 0;

void PrepareBoxProcess() {
  BoxProcess* box = gBoxProcess.load();
  if (box == nullptr || gBoxPageMaker != getpid()) {
    void* page = mmap(nullptr, sizeof(BoxProcess), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    box = page == MAP_FAILED ? nullptr : new (page) BoxProcess;
    gBoxPageMaker = getpid();
  }
  if (box != nullptr) {
    box->pid.store(0);
    box->closing.store(0);
  }
  gBoxProcess.store(box);
}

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
  if (!gRequest.compare_exchange_strong(none, signal)) EndAtOnce(signal);
  if (gBoxesUp.load() == 0) return;
  BoxProcess* box = gBoxesGiveWay.load() ? gBoxProcess.load() : nullptr;
  if (box == nullptr) EndAtOnce(signal);
  box->closing.store(1);
  if (const pid_t pid = box->pid.load(); pid > 0) kill(pid, SIGKILL);
}

void BeforeFork() { gForkingProcess = getpid(); }

// A box's process must not outlive the program that asked for it, nor wait
// for the player once the program is asked to end.
void InForkedChild() {
  if (tBoxesUp == 0) return;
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
  BoxProcess* box = gBoxesGiveWay.load() ? gBoxProcess.load() : nullptr;
  if (box == nullptr) return;
  box->pid.store(getpid());
  if (box->closing.load() != 0) _exit(1);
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

EndSignalBox::EndSignalBox() {
  WatchEndSignals();
  // The page is ready before the box counts, and the box counts before the
  // look at the request: a request that comes in between sees the box and
  // can close it. While the program starts, no box waits after a request,
  // also not one of the orderly end the request started.
  if (gBoxesGiveWay.load() && tBoxesUp == 0) PrepareBoxProcess();
  gBoxesUp.fetch_add(1);
  ++tBoxesUp;
  if (const int signal = gRequest.load(); signal != 0 && !gBoxesGiveWay.load()) EndAtOnce(signal);
}

EndSignalBox::~EndSignalBox() {
  // The box's process is gone (its id may come to another process).
  if (BoxProcess* box = gBoxProcess.load(); box != nullptr && tBoxesUp == 1) box->pid.store(0);
  --tBoxesUp;
  gBoxesUp.fetch_sub(1);
}

bool EndSignalBox::Closed() const { return EndRequested(); }

}  // namespace platform
