// SIGTERM and SIGINT as requests to end, each case in a process of its own:
// the first request waits for the message pump, a second ends the process at
// once, and so does a message box that is up or asked for after a request.
#include "platform/EndSignals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using platform::EndSignalBox;

// Ends the child with this status when a request it should hold was not held.
constexpr int kNotHeld = 3;

TEST(EndSignalsDeathTest, AFirstRequestWaitsForThePumpAndASecondEndsAtOnce) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(
        {
          platform::WatchEndSignals();
          raise(signal);
          if (platform::PendingEndSignal() != signal) std::_Exit(kNotHeld);
          platform::ClearPendingEndSignal();
          if (platform::PendingEndSignal() != 0) std::_Exit(kNotHeld);
          raise(signal);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signal), "");
  }
}

// As under nohup: a signal the program was started ignoring is not a request.
TEST(EndSignalsDeathTest, AnIgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_IGN);
        platform::WatchEndSignals();
        raise(SIGINT);
        std::_Exit(platform::PendingEndSignal() == 0 ? 0 : kNotHeld);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EndSignalsDeathTest, NoBoxWaitsOnceTheProgramWasAskedToEnd) {
  EXPECT_EXIT(
      {
        EndSignalBox up;
        raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT(
      {
        platform::WatchEndSignals();
        raise(SIGINT);
        platform::ClearPendingEndSignal();
        EndSignalBox asked;
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// Once the program plays, a request closes a box that is up (its process
// goes, whether it had begun or not) and answers a box asked for later at
// once, for the pump to end the program in order.
TEST(EndSignalsDeathTest, DuringPlayARequestClosesBoxesInsteadOfEndingAtOnce) {
  EXPECT_EXIT(
      {
        platform::SetBoxesGiveWayToEnd(true);
        {
          EndSignalBox up;
          if (up.Closed()) std::_Exit(3);
          // The box's own process, as the dialog forks it.
          const pid_t box = fork();
          if (box == 0) {
            pause();
            std::_Exit(0);
          }
          raise(SIGTERM);
          if (!up.Closed() || waitpid(box, nullptr, 0) != box) std::_Exit(4);
        }
        EndSignalBox asked;
        if (!asked.Closed() || platform::PendingEndSignal() != SIGTERM) std::_Exit(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The dialog reaps its process as the box closes, a moment before the box
// ends: a request then finds a process that is gone, and the code it
// interrupted keeps its errno.
TEST(EndSignalsDeathTest, ARequestLeavesErrnoAsTheInterruptedCodeHadIt) {
  EXPECT_EXIT(
      {
        platform::SetBoxesGiveWayToEnd(true);
        EndSignalBox up;
        const pid_t box = fork();
        if (box == 0) std::_Exit(0);
        if (waitpid(box, nullptr, 0) != box) std::_Exit(3);
        errno = EDOM;
        raise(SIGTERM);
        std::_Exit(errno == EDOM ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// The box's process number, once it is reaped, may go to any new process; a
// request must not end that one. A process of its own, in a process-number
// space of its own, hands the number on at once.
TEST(EndSignalsDeathTest, ARequestNeverEndsAProcessThatTookAReapedBoxsNumber) {
  constexpr int kCannotTell = 7;
  const pid_t outer = fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) std::_Exit(kCannotTell);
    const pid_t program = fork();
    if (program < 0) std::_Exit(kCannotTell);
    if (program == 0) {
      platform::SetBoxesGiveWayToEnd(true);
      EndSignalBox up;
      const pid_t box = fork();
      if (box == 0) std::_Exit(0);
      if (waitpid(box, nullptr, 0) != box) std::_Exit(3);
      // Started by another thread, so it is not this box's process; the
      // number goes out just before (a thread takes one too).
      pid_t other = -1;
      std::thread([&other, box] {
        const int last = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        char number[16];
        const int length = std::snprintf(number, sizeof number, "%d", box - 1);
        if (last < 0 || write(last, number, length) != length) return;
        close(last);
        other = fork();
        if (other == 0) {
          pause();
          std::_Exit(0);
        }
      }).join();
      if (other != box) std::_Exit(kCannotTell);
      raise(SIGTERM);
      // Had the request signalled it, SIGKILL would already decide its end.
      kill(other, SIGUSR1);
      int status = 0;
      if (waitpid(other, &status, 0) != other) std::_Exit(4);
      std::_Exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1 ? 0 : 5);
    }
    int status = 0;
    if (waitpid(program, &status, 0) != program || !WIFEXITED(status)) std::_Exit(6);
    std::_Exit(WEXITSTATUS(status));
  }
  int status = 0;
  ASSERT_EQ(waitpid(outer, &status, 0), outer);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == kCannotTell) GTEST_SKIP() << "no process-number space of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Each thread's box has its process; a request closes every one that is up.
// The alarm fails a box that is never closed.
TEST(EndSignalsDeathTest, ARequestClosesTheBoxesOfEveryThread) {
  EXPECT_EXIT(
      {
        alarm(60);
        platform::SetBoxesGiveWayToEnd(true);
        std::mutex mutex;
        std::condition_variable changed;
        pid_t first = -1;
        bool done = false;
        std::thread other([&] {
          EndSignalBox up;
          const pid_t box = fork();
          if (box == 0) {
            pause();
            std::_Exit(0);
          }
          std::unique_lock<std::mutex> hold(mutex);
          first = box;
          changed.notify_all();
          changed.wait(hold, [&] { return done; });
        });
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [&] { return first > 0; });
        hold.unlock();
        int code = 0;
        {
          EndSignalBox up;
          const pid_t second = fork();
          if (second == 0) {
            pause();
            std::_Exit(0);
          }
          raise(SIGTERM);
          for (const pid_t box : {first, second}) {
            if (waitpid(box, nullptr, 0) != box) code = 3;
          }
        }
        hold.lock();
        done = true;
        changed.notify_all();
        hold.unlock();
        other.join();
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
