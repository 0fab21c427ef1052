// The packed vertex records that the front end, the backends and the model
// code exchange. Their layout is handed to the devices as it stands: little-
// endian, 32-bit floats, colours 0xAARRGGBB (blue, green, red, alpha in
// memory). The kind number picks a record's input layout.
#pragma once

#include <cstddef>
#include <cstdint>

enum VertexKind : int {
  VERTEX_KIND_NOTEX_2D = 0,
  VERTEX_KIND_2D = 1,
  VERTEX_KIND_BLENDTEX_2D = 2,
  VERTEX_KIND_NOTEX_3D = 3,
  VERTEX_KIND_3D = 4,
  VERTEX_KIND_3D_LIT = 5,
  VERTEX_KIND_3D_SHADER = 6,
  VERTEX_KIND_2D_SHADER = 7,
};

#pragma pack(push, 1)

// Kind 0, 20 bytes.
struct VERTEX_NOTEX_2D {
  float x, y, z, rhw;
  uint32_t color;
};

// Kind 1, 28 bytes.
struct VERTEX2D {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

// Kind 2, 40 bytes. Both backends put the blend graph's coordinates in the
// first pair and the drawn graph's in the second.
struct VERTEX_BLENDTEX_2D {
  float x, y, z, rhw;
  uint32_t color;
  uint32_t specular;
  float u1, v1;
  float u2, v2;
};

// Kind 3, 16 bytes.
struct VERTEX_NOTEX_3D {
  float x, y, z;
  uint32_t color;
};

// Kind 4, 24 bytes.
struct VERTEX_3D {
  float x, y, z;
  uint32_t color;
  float u, v;
};

// Kind 5, 48 bytes.
struct VERTEX3D {
  float x, y, z;
  float nx, ny, nz;
  uint32_t diffuse;
  uint32_t specular;
  float u, v;
  float su, sv;
};

// Kind 6, 88 bytes.
struct VERTEX3DSHADER {
  float x, y, z;
  float spx, spy, spz, spw;  // second position
  float nx, ny, nz;
  float tanx, tany, tanz;
  float binormx, binormy, binormz;
  uint32_t diffuse;
  uint32_t specular;
  float u, v;
  float su, sv;
};

// Kind 7, 40 bytes.
struct VERTEX2DSHADER {
  float x, y, z, rhw;
  uint32_t diffuse;
  uint32_t specular;
  float u, v;
  float su, sv;
};

#pragma pack(pop)

static_assert(sizeof(VERTEX_NOTEX_2D) == 20);
static_assert(sizeof(VERTEX2D) == 28 && offsetof(VERTEX2D, u) == 20);
static_assert(sizeof(VERTEX_BLENDTEX_2D) == 40 && offsetof(VERTEX_BLENDTEX_2D, u1) == 24);
static_assert(sizeof(VERTEX_NOTEX_3D) == 16);
static_assert(sizeof(VERTEX_3D) == 24 && offsetof(VERTEX_3D, u) == 16);
static_assert(sizeof(VERTEX3D) == 48 && offsetof(VERTEX3D, diffuse) == 24);
static_assert(sizeof(VERTEX3DSHADER) == 88 && offsetof(VERTEX3DSHADER, diffuse) == 64);
static_assert(sizeof(VERTEX2DSHADER) == 40 && offsetof(VERTEX2DSHADER, su) == 32);

// The record size of each vertex kind.
constexpr int kVertexKindSizes[8] = {20, 28, 40, 16, 24, 48, 88, 40};

// One corner of a textured quad: position and texture coordinates (0..1 over
// the graph's whole texture).
struct QuadVertex {
  float x, y, u, v;
};
static_assert(sizeof(QuadVertex) == 16);

// Quads cut from one graph, four corners each: top-left, top-right,
// bottom-left, bottom-right of the source.
struct TexturedQuadList {
  int count;
  const QuadVertex* vertices;
  int graph;
  int transparent;
};

// Draws the quads on the hardware path; on the software path 0 without
// drawing. 0 or -1.
int Graphics_Draw_DrawTexturedQuadsF(const TexturedQuadList* list);

// Primitive types as Direct3D 9 numbers them.
constexpr int PRIMITIVE_POINT_LIST = 1;
constexpr int PRIMITIVE_LINE_LIST = 2;
constexpr int PRIMITIVE_LINE_STRIP = 3;
constexpr int PRIMITIVE_TRIANGLE_LIST = 4;
constexpr int PRIMITIVE_TRIANGLE_STRIP = 5;
constexpr int PRIMITIVE_TRIANGLE_FAN = 6;
// Graph -5: no texture.
constexpr int VERTEX_LIST_NO_GRAPH = -5;

// Draws the vertices as a primitive list, textured by the graph, with the
// colour scale and blend parameter applied to their colours. Hardware only:
// on the software path 0 without drawing. 0 or -1.
int DrawVertexList2D(const VERTEX2D* vertices, int count, int primitiveType, int graph, int trans);
