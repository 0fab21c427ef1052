// Waiting for the processes a call starts, by progress rather than time.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

// Every process the call starts inherits the write end of a pipe: reading the
// pipe to its end returns once each of them has ended, and at once when the
// call started none.
template <typename Call>
void WaitForStartedProcesses(Call call) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  call();
  close(ends[1]);
  char byte;
  while (read(ends[0], &byte, 1) > 0) {
  }
  close(ends[0]);
}
