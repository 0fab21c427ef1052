// Double of the picture list until it is built: GetPictureFileName is logged
// in CallLog and answers the name set here, "<<NotFound>>" for a number never
// set.
#pragma once

#include <cstdint>
#include <string>

void SetDoublePictureFileName(int32_t number, std::string name);
void ClearDoublePictureFileNames();
