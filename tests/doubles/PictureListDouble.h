// Double of the picture list until it is built: GetPictureFileName is logged
// in CallLog and answers the name set here, "<<NotFound>>" for a number never
// set. The picture operations are logged with their arguments as
// "name(a,b,...)"; the list's slots are the numbers set here, and a property
// answers the value set for its number and kind (0 when never set).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void SetDoublePictureFileName(int32_t number, std::string name);
void ClearDoublePictureFileNames();
// Ascending picture numbers of the slots; empties the properties.
void SetDoublePictureNumbers(std::vector<int32_t> numbers);
void SetDoublePictureProperty(int32_t number, int32_t kind, int32_t value);
