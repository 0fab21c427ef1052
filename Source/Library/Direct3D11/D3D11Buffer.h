// The Direct3D 11 backend's one-off vertex and index lists drawn through
// growable common buffers, the device buffers behind vertex and index
// buffer handles, and the shadow maps' device objects.
#pragma once

#include "platform/d3d11/D3D11.h"

struct VertexBufferRecord;
struct ShadowMapRecord;

// The backend part of a vertex or index buffer handle (its `backend`).
struct D3D11BufferPart {
  platform::ID3D11Buffer* buffer;
};

// Vertex strides by vertex kind 0 to 7.
constexpr int D3D11VertexKindStride[8] = {20, 28, 40, 16, 24, 48, 88, 40};

// Index formats of one-off lists.
constexpr int D3D11IndexFormat16 = 57;
constexpr int D3D11IndexFormat32 = 42;

// The common index buffer of the format (57 the 16-bit one, any other the
// 32-bit one) holds at least `bytes`. 0, or -1 (logged).
int Graphics_D3D11_CommonIndexBuffer_Reserve(int bytes, int format);
// Releases that buffer, unbinding it first when bound. 0.
int Graphics_D3D11_CommonIndexBuffer_Release(int format);

// Draws one indexed list at once through the common buffers. 0 or -1.
int Graphics_D3D11_DrawIndexedList(int kind, int topology, const void* vertices, int vertexCount,
                                   const void* indices, int indexCount, int format, int setShader);

// Writes `count` elements from `first` into the handle's device buffer. 0.
int Graphics_D3D11_Buffer_UpdateRange(VertexBufferRecord* buffer, int first, const void* data,
                                      int count);
// Releases the handle's device buffer. 0.
int Graphics_D3D11_IndexBuffer_Release(VertexBufferRecord* buffer);

// Releases the shadow map's five objects. 0.
int Graphics_D3D11_ReleaseShadowMap(ShadowMapRecord* shadowMap);
// The next 2D set-up binds the shadow-map views again. 0.
int Graphics_D3D11_InvalidateShadowMapUse();

// Fill the shadow constants from the front end's three shadow-map slots and
// mark them changed: the pixel parameters and light factors, and the
// vertex matrices (transposed; (0, 0, 0, -1) rows for an empty slot).
void Graphics_D3D11_ApplyShadowMapParams();
void Graphics_D3D11_ApplyShadowMapMatrices();
