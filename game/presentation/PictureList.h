// The game's numbered pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/presentation/PictureSlot.h"

class PictureList {
 public:
  // Sorted by number, ascending; no number twice.
  std::vector<PictureSlot> slots;
};

// The text of a string picture, or the file name of any other picture with
// that number; "<<NotFound>>" when there is no such picture.
std::string GetPictureFileName(int32_t number);
