// Drawing a grid of 2D vertices at once, outside the vertex batch: the free
// quadrilaterals that are not parallelograms are drawn this way.
#pragma once

struct VERTEX2D;

// Draws columns x rows VERTEX2D (row-major) as one indexed triangle strip,
// row pair after row pair joined by degenerate triangles, at most 1000
// indices per draw. 0; -1 without a device, for fewer than 2 columns or rows
// or for more than 500 columns (a row pair would not fit one draw).
int Graphics_D3D9_DrawVertexGrid(const VERTEX2D* vertices, int columns, int rows);
