// Double of the picture properties until they are built: a property answers
// the value set here for the picture's number and kind (0 when never set),
// and each lookup is logged in CallLog as GetPictureProperty(number,kind).
#pragma once

#include <cstdint>

void SetDoublePictureProperty(int32_t number, int32_t kind, int32_t value);
void ClearDoublePictureProperties();
