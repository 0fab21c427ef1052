// The software renderer's process-wide draw state: the lookup tables every
// draw computes with, and the settings the graphics front end changes before
// it draws (draw area, blend mode and parameter, draw bright, fade table).
// Main thread only, like all drawing.
#pragma once

#include <cstdint>

#include "SoftRender/MemImg.h"
#include "platform/GdiTypes.h"

struct MemImgDrawState {
  int32_t defaultPixelKind;  // what MakeMemImg takes for kind -1
  platform::RECT drawArea;   // right and bottom exclusive
  int32_t blendMode;         // the library's BlendMode number
  int32_t blendParam;        // 0..255
  uint32_t drawBright;       // 0x00RRGGBB; white when the low 24 bits are all set
};
extern MemImgDrawState gMemImgDrawState;

// [a][b] = a * b / 255, truncated.
extern int32_t MemImgMulTable[256][256];
// [a][d + 255] = a * d / 255 truncated toward zero, for d in -255..255; rows
// are 512 entries apart.
extern int32_t MemImgSignedMulTable[256][512];
// [k][i][j] = (i * k + j * (63 - k)) / 63, truncated: six-bit i and j mixed
// at weight k / 63.
extern uint8_t MemImgLerpTable6[64][64][64];
// The blend-image byte's fade factor, 0..255.
extern uint8_t MemImgFadeTable[256];

// Row a of the signed table, addressed from its d = 0 entry.
inline const int32_t* MemImgSignedMulRow(int a) { return &MemImgSignedMulTable[a][255]; }
inline bool IsMemImgBrightWhite(uint32_t bright) { return (bright & 0xFFFFFFu) == 0xFFFFFFu; }
// The blend parameter as the draws index the tables with it: the setter
// clamps it, and so does every reader, since the field is open to writes.
inline int MemImgBlendParam() {
  const int32_t param = gMemImgDrawState.blendParam;
  return param < 0 ? 0 : param > 255 ? 255 : param;
}

// Fills both product tables and the six-bit mix table; called once at
// graphics start-up, before the first draw. Always 0.
int BuildMemImgTables();
// Rebuilds the fade table from the blend graph's border and range, each
// clamped to 0..255.
void SetMemImgBlendImageParams(int border, int range);
int SetMemImgDefaultPixelKind(int pixelKind);
int SetMemImgDrawArea(const platform::RECT& area);
// The parameter is clamped to 0..255 (the draws index the tables with it).
int SetMemImgBlendMode(int blendMode, int blendParam);
int SetMemImgDrawBright(uint32_t bright);

// The draw area clipped to the view's own rectangle, so that no draw writes
// outside its destination whatever area was set.
platform::RECT ClampDrawAreaToView(const MEMIMG& view);
