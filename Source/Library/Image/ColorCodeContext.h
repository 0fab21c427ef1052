// What the colour codes of the drawing calls depend on: whether drawing runs
// on a hardware backend, and the pixel format of the software screen.
#pragma once

#include <cstdint>

#include "Image/ColorFormat.h"

struct ColorCodeContext {
  int hardware;                     // 1 while a Direct3D backend draws
  const ColorFormat* screenFormat;  // software screen: X8R8G8B8, or R5G6B5 at 16 bits
};

// The context of the current renderer and screen.
ColorCodeContext GetColorCodeContext();
// Formats of the software screen at 32 and at 16 bits, built once.
const ColorFormat* GetSoftScreenColorFormat(int colorBits);

// MakeColorCode and SplitColorCode for a given context.
uint32_t MakeColorCodeIn(const ColorCodeContext& context, int red, int green, int blue);
int SplitColorCodeIn(const ColorCodeContext& context, uint32_t code, int* red, int* green,
                     int* blue);
