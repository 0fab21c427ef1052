// Double of the picture effects until they are built: each call is logged in
// CallLog with the picture's number (or the range) and its values;
// RemovePictureFilterCopy also gives the slot its own image back and empties
// its filter list, as the real one does.
#include <string>
#include <utility>
#include <vector>

#include "CallLog.h"
#include "LogValues.h"
#include "game/presentation/PictureEffects.h"
#include "game/presentation/PictureFilterCopy.h"
#include "game/presentation/PictureOperations.h"

void ApplyPictureFilter(PictureSlot& slot, const PictureFilterEntry& entry) {
  std::vector<std::string> arguments{std::to_string(slot.number)};
  for (int32_t value : entry) arguments.push_back(std::to_string(value));
  LogCall("ApplyPictureFilter", std::move(arguments));
}

void RemovePictureFilterCopy(PictureSlot& slot) {
  LogValues("RemovePictureFilterCopy", slot.number);
  if (slot.filteredGraph != -1) {
    slot.graph = slot.ownGraph;
    slot.divisionGraphs = slot.ownDivisionGraphs;
    slot.filteredGraph = -1;
  }
  slot.filterList.clear();
}

void ApplyPictureEffect(int32_t first, int32_t last, int32_t kind, int32_t value1, int32_t value2,
                        int32_t value3, int32_t time) {
  LogValues("ApplyPictureEffect", first, last, kind, value1, value2, value3, time);
}
