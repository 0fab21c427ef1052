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

// Draws the pictures of one band in list order: -2 for numbers up to
// -100000, -1 for -99999 to -1, 0 for 0 to 99999, 1 for 100000 and above;
// any other band draws nothing. Masking is switched off afterwards when the
// mask screen is in use.
void DrawPictureLayer(int band);
