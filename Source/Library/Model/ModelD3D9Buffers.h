// Model geometry on Direct3D 9: the base's triangle lists packed into a few
// shared vertex and 16-bit index buffer pairs, one chain of pairs per vertex
// layout (texture-coordinate sets, normal map, skin kind), and the
// per-instance vertex buffers of shape meshes, refilled when shapes change.
#pragma once

#include <cstdint>

#include "Model/ModelRecords.h"
#include "platform/d3d9/D3D9.h"

// One shared buffer pair and the lists placed in it.
struct ModelVertexBufferRecordD3D9 {
  int vertexCount;
  int indexCount;  // outline indices included
  void* lockedVertices;  // only while filling
  void* lockedIndices;
  int stride;
  ModelVertexBufferRecordD3D9* next;
  ModelVertexBufferRecordD3D9* previous;
  uint32_t fvf;  // 0: drawn through a model vertex declaration
  platform::IDirect3DVertexBuffer9* vertexBuffer;
  platform::IDirect3DIndexBuffer9* indexBuffer;
};

// A record takes a further list only while it stays below these counts.
constexpr int kModelD3D9RecordVertexLimit = 0x60000;
constexpr int kModelD3D9RecordIndexLimit = 0xC0000;

// The layout of a list: texture-coordinate sets (one raised to two), normal
// map and skin kind; skinKind -1 for a list that gets no GPU placement.
struct ModelD3D9ListLayout {
  int texSets;
  int normalMap;
  int skinKind;
};
ModelD3D9ListLayout MDL_D3D9_ListLayout(const ModelBase* base, const ModelBaseTriangleList* list);
int MDL_D3D9_LayoutStride(int skinKind, int normalMap, int texSets);
// XYZ | NORMAL | DIFFUSE | SPECULAR with that many four-float sets.
uint32_t MDL_D3D9_FourFloatSetsFVF(int texSets);

// 1 when hardware drawing runs on a Direct3D 9 device with mixed vertex
// processing or shader model 2.0.
int MDL_D3D9_DeviceTakesModelBuffers();
// 1 when the list's record holds both buffers.
int MDL_D3D9_HasCompletePlacement(const ModelBaseTriangleList* list);

// List vertex k (pack copy `copy`) in the layout at `at`; a non-null
// deformed entry (position, normal) replaces the source position and normal.
void MDL_D3D9_WriteLayoutVertex(uint8_t* at, const ModelBaseTriangleList* list, int k,
                                const ModelD3D9ListLayout& layout, const float* deformed,
                                int copy);

// Mesh vertex reads: the vertex record of list vertex k, and its parts.
const uint8_t* MDL_D3D9_MeshVertex(const ModelBaseTriangleList* list, int k);
// Normal, tangent and binormal of the mesh vertex (nine floats).
const float* MDL_D3D9_MeshVertexNormals(const ModelBaseMesh* mesh, const uint8_t* vertex);
uint32_t MDL_D3D9_MeshVertexColor(const uint8_t* vertex, int specular);
// Texture pair t of the vertex (the caller keeps t below the mesh's set count).
const uint8_t* MDL_D3D9_MeshVertexTexPair(const uint8_t* vertex, int t);
// The list's source records, from their first 16-byte boundary.
uint8_t* MDL_D3D9_SkinRecords(const ModelBaseTriangleList* list, void* sources);
int MDL_D3D9_SkinRecordSize(const ModelBaseTriangleList* list);
// Byte offset of the position in a source record of the list's type.
int MDL_D3D9_SkinPositionOffset(int vertexType);
