// Bytes as the program's command line, read for the test-play and debug
// words and the data folder. A data folder always ends in "/" and is one
// word of at most 255 characters.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/shell/GameMain.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string commandLine(reinterpret_cast<const char*>(data), size);
  const CommandLineRequest request = ReadCommandLine(commandLine);
  if (!request.dataFolder.empty()) {
    Check(request.dataFolder.back() == '/');
    Check(request.dataFolder.size() >= 2 && request.dataFolder.size() <= 256);
    for (char c : request.dataFolder) Check(!std::isspace(static_cast<unsigned char>(c)));
  }
  return 0;
}
