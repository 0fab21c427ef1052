#include "Image/ColorCodeContext.h"

#include "Graphics/GraphicsScreen.h"
#include "SoftRender/MemImg.h"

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

// A hardware backend takes 0xFFRRGGBB codes; the software renderer takes
// pixels of its main screen, or of the screen the colour depth will make
// while there is none yet.
ColorCodeContext GetColorCodeContext() {
  if (GraphicsBackendKind != 0) return {1, GetSoftScreenColorFormat(32)};
  const MEMIMG& screen = GraphicsSystem.mainScreen;
  if (IsMemImgValid(&screen) != 0) return {0, screen.base->format};
  return {0, GetSoftScreenColorFormat(GraphicsScreen.colorDepth == 16 ? 16 : 32)};
}
