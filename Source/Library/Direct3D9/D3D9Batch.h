// The Direct3D 9 backend's 2D vertex batch and 2D draw-settings record: the
// batch collects finished, pre-transformed vertices in static system-memory
// arrays and is drawn with one DrawPrimitiveUP when something forces it; the
// settings are what the blend application turns into stages and shaders.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

// One row per batch index (texture mode + 3 x dimension).
struct D3D9BatchKind {
  uint32_t fvf;
  int stride;
  int capacity;  // vertices; a batch never holds this many
};
constexpr int D3D9BatchKindCount = 6;
constexpr D3D9BatchKind D3D9BatchKinds[D3D9BatchKindCount] = {
    {0x44, 20, 3225}, {0x144, 28, 2340}, {0x2C4, 40, 1638},
    {0x42, 16, 4096}, {0x142, 24, 2730}, {0, 0, 0},
};
constexpr int D3D9BatchArrayBytes = 65536;

struct D3D9VertexBatchRecord {
  int dimension;  // 0 = 2D, 1 = 3D
  int vertexCount;
  int textureMode;  // 0 none, 1 texture, 2 texture and blend texture
  int primitiveType;
  uint32_t drawColor;  // 0xAARRGGBB of image draws
  int discard;  // a flush throws the batch away
  uint8_t* writePosition;
  uint8_t* arrays[D3D9BatchKindCount];  // index 5 has none
};
extern D3D9VertexBatchRecord D3D9Batch;

// Settings changed, blend state pending, texture changed and force live in
// the render-state cache.
struct D3D9DrawSettings2DRecord {
  uint32_t lastSetupFlags;
  int useAlphaChannel;
  int useAlphaTest;
  int alphaTestMode;  // -1: the default rule
  int alphaTestReference;
  int blendMode;
  // Mode 32's blend: enable, colour source, destination, operation, then alpha's.
  int customBlend[7];
  int keepDestinationAlpha;
  int colorSwitch;  // the texture's colour is ignored (the factor colour draws)
  int useVertexColor;
  int useDiffuseAlpha;
  int blendGraphKind;  // 0 one parameter, 1 border parameter and range, 2 none
  int kind0Parameter;
  int borderParameter;
  int borderRange;
  float blendTextureWidth;
  float blendTextureHeight;
  float reciprocalWidth;
  float reciprocalHeight;
  platform::IDirect3DBaseTexture9* texture;
  platform::IDirect3DBaseTexture9* blendTexture;
  // The single draw target is a drawable graph with an alpha channel; kept by
  // the draw-target code.
  int targetHasAlpha;
};
extern D3D9DrawSettings2DRecord D3D9DrawSettings2D;

// The batch index of a dimension and texture mode.
int Graphics_D3D9_BatchIndex(int dimension, int textureMode);
// Points the arrays at their storage and writes z 0, rhw 1 and the blend
// kind's specular 0xFFFFFFFF into every slot; the batch is left empty.
void Graphics_D3D9_VertexBatch_Prefill();
// Room for n vertices of the primitive type: a flush first when the batch is
// 3D, of another type or would reach its capacity. The memory to write,
// counted in.
void* Graphics_D3D9_VertexBatch_Reserve(int count, platform::D3DPRIMITIVETYPE type);
// Primitives that count vertices of the type make (integer division).
platform::UINT Graphics_D3D9_PrimitiveCount(platform::D3DPRIMITIVETYPE type, int count);

// Draws the batch and empties it; a non-zero onMainThread hands the call to
// the main thread. 0, or -1 without a device.
int Graphics_D3D9_FlushVertexBatch(int onMainThread);

// Setters of the draw settings: equal values (unless forced) return 0 at
// once; else the batch and a pending model draw are drawn (unless forced),
// the values stored and the flags set. 0, or -1 without a device.
int Graphics_D3D9_DrawState_BindTexture(platform::IDirect3DBaseTexture9* texture);
int Graphics_D3D9_DrawState_BindBlendTexture(platform::IDirect3DBaseTexture9* texture, int width,
                                             int height);
int Graphics_D3D9_DrawState_SetBlendGraphParams(int kind, const int* parameters);
int Graphics_D3D9_DrawState_SetAlphaTest(int mode, int reference);
int Graphics_D3D9_RenderState_SetBlendTextureParams(int blendMode, const int customBlend[7],
                                                    int useAlphaTest, int useAlphaChannel);
int Graphics_D3D9_DrawState_SetColorSwitch(int flag);
int Graphics_D3D9_DrawState_SetKeepDestAlpha(int flag);
int Graphics_D3D9_DrawState_SetUseVertexColor(int flag);
int Graphics_D3D9_DrawState_SetUseDiffuseAlpha(int flag);
// The texture the 2D draw settings hold now, or null.
platform::IDirect3DBaseTexture9* Graphics_D3D9_DrawState_CurrentTexture();

// Built by the presentation module: opens the scene when none is open.
int Graphics_D3D9_BeginSceneIfNeeded();
