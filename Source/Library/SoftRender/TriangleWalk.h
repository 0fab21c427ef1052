// Set-up and row walk of one software triangle, shared by its flat and
// textured span loops. Positions are 14.18 fixed point (one pixel is
// 0x40000, corners at pixel centres) held in 64 bits, so that corners far
// outside the image keep their place instead of wrapping; every conversion to
// a whole pixel truncates toward zero.
#pragma once

#include <cstdint>

#include "SoftRender/Triangle.h"
#include "platform/GdiTypes.h"

namespace softrender {

constexpr int64_t kTriangleOne = 0x40000;

// One straight part of an edge, from its start vertex down to its end vertex's
// row (that row excluded).
struct TriangleSegment {
  int64_t startX;    // 14.18
  int64_t startRow;  // 14.18
  int64_t lines;
  int64_t slope;  // 14.18 per row
};

struct TriangleSetup {
  // Segment 1 is an edge's only segment or its lower part; segment 0 its
  // upper part when it bends at the middle vertex.
  TriangleSegment left[2];
  TriangleSegment right[2];
  bool leftBends;
  bool rightBends;
  // The texture mapping: pixel (column, row) takes the texel coordinate
  // uRef + (column - xRef) * dudx + (row - yRef) * dudy, and the same for v.
  int64_t xRef;
  int64_t yRef;
  int64_t uRef;
  int64_t vRef;
  int32_t dudx;
  int32_t dudy;
  int32_t dvdx;
  int32_t dvdy;
};

// Orders the vertices, works out the gradients and the edges. False when the
// triangle has no area and draws nothing.
bool SetUpTriangle(const MemImgVertex* vertices, TriangleSetup* setup);

// Receives each row's drawable pixels: the row lies inside the area, column is
// at or right of its left edge, count > 0 and column + count at most its right.
using TriangleSpanSink = void (*)(const void* context, int64_t row, int64_t column, int64_t count);

// Walks the rows from the top vertex down, in the order and with the pixels
// of the fixed-point walk, and hands the parts inside the area to the sink.
// Rows above the area are stepped over in one go and the walk stops below it,
// so a far corner costs no time.
void WalkTriangle(const TriangleSetup& setup, const platform::RECT& area, TriangleSpanSink sink,
                  const void* context);

// The texel coordinate of one mapping (u or v) at a pixel, saturated to
// +-2^62: beyond that it lies outside every source, and stepping a row of a
// view (at most 2^30 pixels) by a 32-bit gradient keeps it within 64 bits and
// outside.
int64_t TriangleTexelAt(const TriangleSetup& setup, int64_t ref, int32_t alongRow,
                        int32_t acrossRows, int64_t column, int64_t row);

}  // namespace softrender
