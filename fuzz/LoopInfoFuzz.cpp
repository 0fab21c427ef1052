// Loop text files read through the file layer: the bytes are written to a
// file of this process and read back as the loop text beside a sound file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Sound/SoundLoad.h"
#include "platform/Paths.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::string& LoopFilePath() {
  static const std::string path = "/tmp/loop_info_fuzz_" + std::to_string(getpid()) + "_loop.txt";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::u16string widePath = platform::Utf8ToUtf16(LoopFilePath());
  FILE* file = std::fopen(LoopFilePath().c_str(), "wb");
  if (file == nullptr) return 0;
  if (size != 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  int64_t start = -1;
  int64_t end = -1;
  if (ReadLoopInfoFile(widePath.c_str(), &start, &end) == 0) Check(0 <= start && start < end);
  std::remove(LoopFilePath().c_str());
  return 0;
}
