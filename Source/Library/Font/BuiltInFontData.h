// The built-in font's data image (no glyph records) and its glyph sheet: an
// LZ-packed BMP of 16 x 8 cells of 8 x 16 pixels for the codes 0-127, magenta
// transparent, as sized Base64 text that is decoded in place once.
#pragma once

#include <cstdint>

extern const uint8_t kBuiltInFontImage[];
extern const int kBuiltInFontImageSize;
extern char kBuiltInFontSheet[];
