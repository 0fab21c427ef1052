// The fatal error exit, in a child process: its status, the log and the end
// sequence before the process ends. The log's recorder echoes to stderr, and
// so do the recorded end steps here.
#include "Windows/FatalExit.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "LibraryNeighbours.h"
#include "Windows/System.h"
#include "tests/support/NeighbourRecorder.h"

namespace {

int EchoUnload() {
  std::fputs("[UnloadApiTable]\n", stderr);
  return 0;
}

int EchoTeardown() {
  std::fputs("[TeardownMainWindow]\n", stderr);
  return 0;
}

void ExitAfterAStart(void (*exit)()) {
  LibraryNeighbours = neighbour_test::RecordingTable();
  LibraryNeighbours.TeardownMainWindow = &EchoTeardown;
  LibraryNeighbours.UnloadApiTable = &EchoUnload;
  LibraryFrame.started = 1;
  exit();
}

TEST(FatalExitDeathTest, TheTextIsLoggedTheLibraryEndsAndTheStatusIs255) {
  EXPECT_EXIT(ExitAfterAStart([] { ExitWithErrorWide(u"描画できません"); }),
              ::testing::ExitedWithCode(255),
              "描画できません\n\\[TeardownMainWindow\\]\n\\[UnloadApiTable\\]\n$");
  EXPECT_EXIT(ExitAfterAStart([] { FatalErrorFormat(u"ハンドル %d が壊れています", 42); }),
              ::testing::ExitedWithCode(255),
              "ハンドル 42 が壊れています\n\\[TeardownMainWindow\\]\n\\[UnloadApiTable\\]\n$");
}

}  // namespace
