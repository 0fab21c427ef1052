// The device objects the front end's handles own on the Direct3D 9 backend:
// the textures and surfaces of a graph's image, user shaders with their
// constant tables, shadow maps and the vertex and index buffers of buffer
// handles. The records outlive the objects, so a device restore can make
// every object again from them.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

struct GraphRecord;
struct SharedImageRecord;
struct ShaderRecord;
struct ShadowMapRecord;
struct VertexBufferRecord;

// The backend part of a shader handle; the device shader comes first.
struct D3D9ShaderPart {
  platform::IUnknown* shader;  // a vertex or a pixel shader
  // The constant descriptions inside the handle's code copy, or null.
  const uint8_t* constants;
  int constantCount;
};

// The backend part of a vertex or index buffer handle.
struct D3D9BufferPart {
  platform::IDirect3DResource9* buffer;
  // Vertex buffers: 0 fixed-function vertices (FVF 0x2D2), 1 shader
  // vertices, others never on the device.
  int kind;
};

// The backend part of a shadow-map handle: texture, its colour surface and
// the depth surface, made from the record's size, depth bits and float flag.
struct D3D9ShadowMapPart {
  platform::IDirect3DTexture9* texture;
  platform::IDirect3DSurface9* surface;
  platform::IDirect3DSurface9* depth;
};

// 0, or -1 (logged) when a device object cannot be made.
int Graphics_D3D9_CreateImageTextures(SharedImageRecord* image, int async);
int Graphics_D3D9_ReleaseImageTextures(SharedImageRecord* image);
// 0, 2 for a graph that is not drawable, -1 without a device.
int Graphics_D3D9_FillImage(GraphRecord* graph, int red, int green, int blue, int alpha, int async);
// 0 for null or for a drawable graph with its own depth surface, else -1.
int Graphics_D3D9_CheckDrawableImage(int targetIndex, GraphRecord* graph);
// Movies here never have a frame surface: -1.
int Graphics_D3D9_CopyMovieFrameToImage(void* movie, GraphRecord* graph);

// Kind 0 vertex, 1 pixel. The code is copied into the handle; a constant
// table is kept only when it lies wholly inside the code. 0 or -1.
int Graphics_D3D9_CreateShader(int shader, int kind, const void* code, int size, int freeCode,
                               int async);
int Graphics_D3D9_ReleaseShader(ShaderRecord* shader);
// The handle's device shader made again from its kept code.
int Graphics_D3D9_RecreateShader(ShaderRecord* shader);

int Graphics_D3D9_CreateShadowMapObjects(ShadowMapRecord* shadowMap, int async);
int Graphics_D3D9_ReleaseShadowMap(ShadowMapRecord* shadowMap);

// No device buffer: 0. -1 when the lock fails (logged).
int Graphics_D3D9_VertexBuffer_Fill(VertexBufferRecord* buffer, int first, const void* data,
                                    int count);
int Graphics_D3D9_IndexBuffer_Fill(VertexBufferRecord* buffer, int first, const void* data,
                                   int count);
// Releases the device buffer of either kind. 0.
int Graphics_D3D9_IndexBuffer_Release(VertexBufferRecord* buffer);
