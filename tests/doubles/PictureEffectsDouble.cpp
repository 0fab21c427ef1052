// Double of the picture effects until they are built: ApplyPictureFilter is
// logged in CallLog with the picture's number and the entry's values.
#include <string>
#include <utility>
#include <vector>

#include "CallLog.h"
#include "game/presentation/PictureEffects.h"

void ApplyPictureFilter(PictureSlot& slot, const PictureFilterEntry& entry) {
  std::vector<std::string> arguments{std::to_string(slot.number)};
  for (int32_t value : entry) arguments.push_back(std::to_string(value));
  LogCall("ApplyPictureFilter", std::move(arguments));
}
