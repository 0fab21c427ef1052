// SIGTERM and SIGINT as requests to end, each case in a process of its own:
// the first request waits for the message pump, a second ends the process at
// once, and so does a message box that is up or asked for after a request.
#include "platform/EndSignals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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

}  // namespace
