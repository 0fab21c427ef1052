/*
 * Holds the single draw state and the lookup tables, with setters the front end calls before
 * drawing. BuildMemImgTables must run before a draw reads the tables. The state starts at kind 1,
 * an empty draw area, blend mode 0, parameter 255 and white bright.
 */
#include "SoftRender/MemImgDrawState.h"

#include <algorithm>

#include "SoftRender/ClipRect.h"

MemImgDrawState gMemImgDrawState = {MEMIMG_KIND_32BIT, {0, 0, 0, 0}, 0, 255, 0xFFFFFF};
int32_t MemImgMulTable[256][256];
int32_t MemImgSignedMulTable[256][512];
uint8_t MemImgLerpTable6[64][64][64];
uint8_t MemImgFadeTable[256];

int BuildMemImgTables() {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) MemImgMulTable[a][b] = a * b / 255;
    // Division truncates toward zero: a = 128, d = -100 gives -12800 / 255 = -50. Entry 511 is
    // padding held at 0.
    for (int d = -255; d <= 255; ++d) MemImgSignedMulTable[a][d + 255] = a * d / 255;
    MemImgSignedMulTable[a][511] = 0;
  }
  for (int k = 0; k < 64; ++k) {
    for (int i = 0; i < 64; ++i) {
      for (int j = 0; j < 64; ++j) {
        MemImgLerpTable6[k][i][j] = static_cast<uint8_t>((i * k + j * (63 - k)) / 63);
      }
    }
  }
  return 0;
}

void SetMemImgBlendImageParams(int border, int range) {
  border = std::clamp(border, 0, 255);
  range = std::clamp(range, 0, 255);
  const int r = range + 1;
  // Border 128 and range 255 give r 256 and b 256, so entry i = 256 * i / 256 - 256 + 256 = i.
  // Border 0 gives i + 256, which clamps every entry to 255.
  const int b = border * (65536 / r + 256) / 256;
  for (int i = 0; i < 256; ++i) {
    MemImgFadeTable[i] = static_cast<uint8_t>(std::clamp(256 * i / r - b + 256, 0, 255));
  }
}

int SetMemImgDefaultPixelKind(int pixelKind) {
  gMemImgDrawState.defaultPixelKind = pixelKind;
  return 0;
}

int SetMemImgDrawArea(const platform::RECT& area) {
  gMemImgDrawState.drawArea = area;
  return 0;
}

int SetMemImgBlendMode(int blendMode, int blendParam) {
  gMemImgDrawState.blendMode = blendMode;
  gMemImgDrawState.blendParam = std::clamp(blendParam, 0, 255);
  return 0;
}

int SetMemImgDrawBright(uint32_t bright) {
  gMemImgDrawState.drawBright = bright;
  return 0;
}

platform::RECT ClampDrawAreaToView(const MEMIMG& view) {
  platform::RECT area = gMemImgDrawState.drawArea;
  ClipRectInPlace(area, platform::RECT{0, 0, view.width, view.height});
  return area;
}
