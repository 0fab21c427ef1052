/*
 * Flushes the C++ streams and all C streams, then ends the process at once.
 */
#include "platform/Process.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace platform {

void ExitProcess(UINT exitCode) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(exitCode & 0xFF));
}

}  // namespace platform
