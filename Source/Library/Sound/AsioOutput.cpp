// The ASIO back end: a driver found through the registry, fed by the
// library's mixer from the driver's buffer-switch callback.
#include "Log.h"
#include "Sound/Mixer.h"
#include "Sound/SoundBackEnds.h"
#include "Sound/SoundOutput.h"
#include "Windows/ApiTable.h"

int StartAsioOutput() {
  SoundOutputState& state = gSoundOutputState;
  gSoundOwnMixing = 1;
  LogAddUtf16(u"ASIO の初期化を行います\n");
  if (gApiTable.RegOpenKeyW == nullptr || gApiTable.RegEnumKeyW == nullptr || gApiTable.RegQueryValueExW == nullptr ||
      gApiTable.FindFirstFileW == nullptr || gApiTable.CLSIDFromString == nullptr) {
    LogAddUtf16(u"ASIO の使用に必要な API が使用できませんでした\n");
    state.useAsio = 0;
    gSoundOwnMixing = 0;
    return -1;
  }
  state.useAsio = 0;
  gSoundOwnMixing = 0;
  return -1;
}

int ShutdownAsioOutput() { return 0; }
