// Bytes read as "Game.dat", plain or scrambled as its header says, into a
// fresh record: a load either succeeds with every fix applied or reports the
// file as damaged, and never reads outside it. Message boxes are answered by a
// hook and the error window runs headless, its reports recorded.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/data/DataFile.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/MessageBox.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/ShownReports.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    ProgramVersion = 327;
    ShowReportsInPlay();
    // The reports' log goes to a folder of this run.
    char folder[] = "/tmp/gamedat-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
    return true;
  }();
  (void)ready;
  BasicInfo info;
  int result = info.LoadGameDatBytes(std::vector<uint8_t>(data, data + size), (size & 1) != 0);
  Check(gDataReadCursor.buffer.empty());
  Check(RuntimeSettings.CharsetIndex >= 0 && RuntimeSettings.CharsetIndex < kLocaleCount &&
        *LocaleTable[RuntimeSettings.CharsetIndex] != 0);
  Check(info.settingBytes.size() >= 35 && info.shortSettings.size() >= 22 && info.texts.size() >= 13);
  Check(info.wideTexts.size() == info.texts.size());
  if (result == 1) {
    Check(LoggedCalls().empty());
    // Any tile-size byte reads; the start-up keeps its size for an unusual one.
    Check(info.ScreenWidth() >= 100 && info.ScreenWidth() <= 1920);
    Check(info.ScreenHeight() >= 100 && info.ScreenHeight() <= 1440);
    for (int slot = 1; slot <= 14; ++slot) Check(info.shortSettings[slot] >= 1);
    Check(info.settingBytes[23] == 0 && info.settingBytes[22] == 1 && info.settingBytes[31] == 1);
    Check(info.dataEncoding == 0 || info.dataEncoding == 1);
  } else {
    Check(result == 0 && ShownReports().size() == 1);
  }
  ClearRecordedCalls();
  return 0;
}
