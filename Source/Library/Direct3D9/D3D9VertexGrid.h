// Drawing a grid of 2D vertices at once, outside the vertex batch: the free
// quadrilaterals that are not parallelograms are drawn this way.
#pragma once

struct VERTEX2D;

// Draws columns x rows VERTEX2D (row-major) as one indexed triangle strip,
// row pair after row pair joined by degenerate triangles, at most 1000
// indices per draw. 0, also without a device; -1 for fewer than 2 columns or
// rows, more than 499 columns (a row pair would not fit one draw) or more
// than 65,536 vertices (beyond 16-bit indices).
int Graphics_D3D9_DrawVertexGrid(const VERTEX2D* vertices, int columns, int rows);
