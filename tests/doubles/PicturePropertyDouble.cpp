/*
 * Answers picture properties from a map keyed by picture number and kind, filled by
 * SetDoublePictureProperty and emptied by ClearDoublePictureProperties.
 */
#include "PicturePropertyDouble.h"

#include <map>
#include <utility>

#include "LogValues.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/shell/GameRecords.h"

namespace {

std::map<std::pair<int32_t, int32_t>, int32_t>& Properties() {
  static std::map<std::pair<int32_t, int32_t>, int32_t> properties;
  return properties;
}

}  // namespace

void SetDoublePictureProperty(int32_t number, int32_t kind, int32_t value) {
  Properties()[{number, kind}] = value;
}

void ClearDoublePictureProperties() { Properties().clear(); }

// Looks up by the number of the slot at index, so a value stays with its picture wherever the
// picture sits; an absent pair answers 0.
int32_t GetPictureProperty(int32_t index, int32_t kind) {
  const int32_t number = gPictures.slots.at(static_cast<size_t>(index)).number;
  LogValues("GetPictureProperty", number, kind);
  auto found = Properties().find({number, kind});
  return found == Properties().end() ? 0 : found->second;
}
