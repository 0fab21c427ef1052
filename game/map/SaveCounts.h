// The counts in the map's and the player's parts of a save. Main thread only.
#pragma once

#include <cstdint>

#include "game/data/SaveDataCursor.h"

// The smallest record of one character: the items every version holds with
// an empty name, empty routes and no extra values.
constexpr int64_t kSmallestCharacterRecord = 72;

// A count of items of at least itemBytes each; a negative count, or one the
// data left cannot hold, is damage (overflow flag set, false).
inline bool ReadSaveCount(SaveDataCursor& cursor, int32_t& count, int64_t itemBytes) {
  if (!cursor.ReadInt32(count)) return false;
  if (count < 0 || count * itemBytes > cursor.Remaining()) {
    cursor.overflow = true;
    return false;
  }
  return true;
}

// The count of a list whose reading goes on past a negative count: that
// count holds no items (0 here), and only one the data left cannot hold is
// damage, so a save whose only flaw is such a count still loads.
inline bool ReadSaveListCount(SaveDataCursor& cursor, int32_t& count, int64_t itemBytes) {
  if (!cursor.ReadInt32(count)) return false;
  if (count < 0) count = 0;
  if (count * itemBytes > cursor.Remaining()) {
    cursor.overflow = true;
    return false;
  }
  return true;
}
