// Bytes as "Game.ini" in the program folder, read as at start-up. Values read
// from one character stay single digits, the window flag from two; the
// proxy's texts never hold a line break. The program folder is shared with
// other programs of the build, so the file is written under their lock and
// removed again.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "game/shell/GameIni.h"
#include "game/shell/ProgramFolder.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/support/ProgramFolderLock.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Digit(int value) { return value >= 0 && value <= 9; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = GetExeFolder();
  ProgramFolderLock lock(folder);
  const std::string path = folder + "Game.ini";
  WriteFuzzFile(path, data, size);
  int start = 0, softMode = 0, windowMode = 0, seAndBgm = 0, frameSkip = 0;
  ReadGameIni(start, softMode, windowMode, seAndBgm, frameSkip);
  std::filesystem::remove(path);
  Check(Digit(softMode) && Digit(seAndBgm) && Digit(frameSkip));
  Check(windowMode >= -9 && windowMode <= 99);
  Check(Digit(RuntimeSettings.ScreenShotFlag) && Digit(RuntimeSettings.F12_Reset) &&
        Digit(Display_Number) && Digit(Old_DirectX_Use) && Digit(RuntimeSettings.ClipBoard_Use));
  Check(Proxy.find('\n') == std::string::npos && ProxyPort.find('\n') == std::string::npos);
  return 0;
}
