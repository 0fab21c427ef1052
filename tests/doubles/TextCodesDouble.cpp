// Double of the text codes until they are built: calls are logged in CallLog
// and texts come back as they went in.
#include <string>

#include "CallLog.h"
#include "game/presentation/TextCodes.h"

std::string UpgradeControlSequences(std::string_view text) {
  LogCall("UpgradeControlSequences", {std::string(text)});
  return std::string(text);
}
