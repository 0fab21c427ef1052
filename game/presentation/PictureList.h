// The game's numbered pictures.
#pragma once

#include <cstdint>
#include <string>

// The text of a string picture, or the file name of any other picture with
// that number; "<<NotFound>>" when there is no such picture.
std::string GetPictureFileName(int32_t number);
