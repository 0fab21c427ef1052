#include "Image/ColorCodeContext.h"

const ColorFormat* GetSoftScreenColorFormat(int colorBits) {
  static const ColorFormat screen32 = [] {
    ColorFormat format;
    MakeColorFormat(&format, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    return format;
  }();
  static const ColorFormat screen16 = [] {
    ColorFormat format;
    MakeColorFormat(&format, 16, 0xF800, 0x07E0, 0x001F, 0);
    return format;
  }();
  return colorBits == 16 ? &screen16 : &screen32;
}

// Until the graphics start-up reports its renderer and screen, colour codes
// are those of the software renderer with a 32-bit screen.
ColorCodeContext GetColorCodeContext() { return {0, GetSoftScreenColorFormat(32)}; }
