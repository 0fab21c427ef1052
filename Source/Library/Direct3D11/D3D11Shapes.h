// The Direct3D 11 backend's shapes and user vertex lists: boxes, lines,
// triangles and quadrilaterals go into the 2D vertex batch; circles,
// ellipses and thick outlines are built in a local array drawn 2,000
// vertices at a time.
#pragma once

#include <cstdint>

#include "Graphics/GraphicsBackend.h"

// Fills the table's shape and vertex-list members with this module's
// operations.
void Graphics_D3D11_InstallShapeDrawing(D3D11BackendTable* table);

// The operations, as the table holds them. Each returns -1 without a device
// or when a work buffer cannot grow, else 0 unless noted.
int Graphics_D3D11_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int adjustX,
                              int adjustY);
int Graphics_D3D11_DrawCircleThick(int x, int y, int radius, uint32_t color, int thickness);
// -1 for a radius of 0.
int Graphics_D3D11_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill,
                            int adjustX, int adjustY);
int Graphics_D3D11_DrawOvalThick(int x, int y, int radiusX, int radiusY, uint32_t color,
                                 int thickness);
int Graphics_D3D11_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_D3D11_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_D3D11_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_D3D11_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3,
                                     uint32_t color, int fill);
int Graphics_D3D11_DrawUserVertexList2D(const VERTEX2D* vertices, int count, int primitiveType,
                                        GraphRecord* graph, int drawFlags, int transparent);
// Corners in perimeter order: four lines, or two triangles.
int Graphics_D3D11_DrawQuadShapeF(float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4, uint32_t color, int fill);

// The vertex colour of a shape: the batch's draw colour times the colour
// code's channels, with the draw colour's alpha, in the device's order.
uint32_t Graphics_D3D11_ShapeColor(uint32_t colorCode);
