// The Direct3D 9 render-state cache: every state the backend has sent, so
// that setters send nothing when a value is unchanged, and draw what is
// pending with the old state before a real change. Most setters also write
// what the built-in shaders read into area 0 of the shader-constant set.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

constexpr int D3D9CacheStages = 16;
constexpr int D3D9CacheLights = 256;

struct D3D9StageCache {
  platform::IDirect3DBaseTexture9* texture;
  int texCoordIndex;
  int resultTemp;  // 0: result to CURRENT, else TEMP
  uint16_t alphaArg1;
  uint16_t alphaArg2;
  uint16_t alphaOp;
  uint16_t colorArg1;
  uint16_t colorArg2;
  uint16_t colorOp;
};

struct D3D9RenderStateCache {
  // Control.
  int force;  // send without comparing and without flushing
  int settingsChanged;
  int blendStatePending;
  int textureChanged;
  // Blend render states as last sent.
  int alphaTestEnable;
  int alphaRef;
  int alphaFunc;
  int alphaBlendEnable;
  int separateAlphaBlendEnable;
  uint32_t textureFactor;
  int srcBlend;
  int destBlend;
  int blendOp;
  int srcBlendAlpha;
  int destBlendAlpha;
  int blendOpAlpha;
  int stagesInUse;
  D3D9StageCache stages[D3D9CacheStages];
  // Raster and filtering.
  int cullMode;  // 0 none, 1 counter-clockwise, 2 clockwise
  int depthBias;
  int drawMode;  // 0 nearest, 1 bilinear, 2 anisotropic, 3 per sampler
  float factorColor[4];  // blue, green, red, alpha / 255: pixel c5
  int fillMode;
  int fogEnable;
  int fogVertexMode;
  uint32_t fogColor;
  float fogStart;
  float fogEnd;
  float fogDensity;
  float ambient[4];  // red, green, blue, alpha / 255
  // Lights.
  int highestLight;
  int lightEnabled[D3D9CacheLights];
  platform::D3DLIGHT9 lights[D3D9CacheLights];
  int lighting;
  // Material.
  platform::D3DMATERIAL9 material;
  uint32_t materialExtra[4];  // the draw state's extra material words
  int useVertexDiffuse;
  int useVertexSpecular;
  // Samplers.
  int anisotropyAll;  // -1 after a per-sampler change
  int anisotropy[D3D9CacheStages];
  int magFilter[D3D9CacheStages];
  int minFilter[D3D9CacheStages];
  int mipFilter[D3D9CacheStages];
  // Bindings and rectangles.
  platform::RECT scissor;
  uint32_t fvf;  // 0 while a declaration is bound
  platform::IDirect3DIndexBuffer9* indexBuffer;
  int standard2DVertexShader;
  int standard2DPixelShader;
  platform::IDirect3DPixelShader9* pixelShader;
  platform::IDirect3DVertexDeclaration9* vertexDeclaration;
  platform::IDirect3DVertexShader9* vertexShader;
  platform::IDirect3DVertexBuffer9* vertexBuffer;
  int vertexStride;
  int shadeMode;
  platform::IDirect3DSurface9* renderTargets[8];
  int addressU[D3D9CacheStages];
  int addressV[D3D9CacheStages];
  int addressW[D3D9CacheStages];
  int textureTransformUse[D3D9CacheStages];
  platform::D3DMATRIX textureTransform[D3D9CacheStages];
  int specularEnable;
  platform::D3DVIEWPORT9 viewport;
  int zEnable;
  int zFunc;
  int zWriteEnable;
};
extern D3D9RenderStateCache D3D9RenderState;

// Raster, depth and fog.
int Graphics_D3D9_RenderState_SetCulling(int cullMode);
int Graphics_D3D9_RenderState_SetDepthBias(int bias);
int Graphics_D3D9_RenderState_SetFillMode(int fillMode);
int Graphics_D3D9_RenderState_SetShadeMode(int shadeMode);
int Graphics_D3D9_RenderState_SetSpecular(int flag);
int Graphics_D3D9_RenderState_SetDepthTest(int zEnable);
int Graphics_D3D9_RenderState_SetZFunc(int compare);
int Graphics_D3D9_RenderState_SetZWriteEnable(int flag);
int Graphics_D3D9_RenderState_SetFogEnable(int flag);
int Graphics_D3D9_RenderState_SetFogVertexMode(int mode);
int Graphics_D3D9_RenderState_SetFogColor(uint32_t color);
int Graphics_D3D9_RenderState_SetFogStartEnd(float start, float end);
int Graphics_D3D9_RenderState_SetFogDensity(float density);
// Lights and material.
int Graphics_D3D9_RenderState_SetLighting(int flag);
int Graphics_D3D9_RenderState_SetUseVertexDiffuse(int flag);
int Graphics_D3D9_RenderState_SetUseVertexSpecular(int flag);
int Graphics_D3D9_RenderState_SetAmbient(uint32_t color);
int Graphics_D3D9_RenderState_SetLightEnable(int index, int flag);
int Graphics_D3D9_RenderState_SetLightState(int index, const platform::D3DLIGHT9* light);
int Graphics_D3D9_RenderState_ApplyMaterial(const platform::D3DMATERIAL9* material);
int Graphics_D3D9_RenderState_RefreshLightAmbientConstants();
// Transforms.
int Graphics_D3D9_RenderState_ApplyViewMatrix(const platform::D3DMATRIX* matrix);
int Graphics_D3D9_RenderState_ApplyWorldMatrix(const platform::D3DMATRIX* matrix);
int Graphics_D3D9_RenderState_SetTextureTransform(int use, const platform::D3DMATRIX* matrix,
                                                  int stage);
// Samplers and stages.
int Graphics_D3D9_RenderState_SetDrawMode(int mode);
int Graphics_D3D9_RenderState_SetSamplerFilter(int sampler, int kind, int value);
int Graphics_D3D9_RenderState_SetAnisotropy(int value, int sampler);
int Graphics_D3D9_RenderState_SetTextureAddress(int mode, int sampler);
int Graphics_D3D9_RenderState_SetTextureAddressU(int mode, int sampler);
int Graphics_D3D9_RenderState_SetTextureAddressV(int mode, int sampler);
int Graphics_D3D9_RenderState_SetTextureAddressW(int mode, int sampler);
int Graphics_D3D9_RenderState_SetTextureAddressUVW(int modeU, int modeV, int modeW, int sampler);
int Graphics_D3D9_RenderState_ResetTexCoordIndices();
// A new device starts every texture stage at the platform's defaults, and
// the forced re-send leaves the arguments a stage does not use as they are:
// the cache takes those defaults, so that it holds what the device holds.
void Graphics_D3D9_RenderState_AssumeDefaultStages();
int Graphics_D3D9_RenderState_SetBaseState();
// Rectangles and targets. The viewport setter answers -1 when the device
// refuses the viewport.
int Graphics_D3D9_RenderState_SetScissorRect(const platform::RECT* rect);
int Graphics_D3D9_RenderState_SetViewport(const platform::D3DVIEWPORT9* viewport);
int Graphics_D3D9_RenderState_SetViewportRect(int left, int top, int right, int bottom);
int Graphics_D3D9_RenderState_BindRenderTarget(platform::IDirect3DSurface9* surface, int index);
// Shaders and vertex input.
int Graphics_D3D9_RenderState_BindVertexShader(platform::IDirect3DVertexShader9* shader,
                                               int standard2D);
int Graphics_D3D9_RenderState_BindPixelShader(platform::IDirect3DPixelShader9* shader,
                                              int standard2D);
int Graphics_D3D9_BindUserVertexShader(int shader);
int Graphics_D3D9_BindUserPixelShader(int shader);
int Graphics_D3D9_RenderState_ClearVertexShader(int keepStandard2D);
int Graphics_D3D9_RenderState_ClearPixelShader(int keepStandard2D);
int Graphics_D3D9_RenderState_SetVertexFVF(uint32_t fvf);
int Graphics_D3D9_RenderState_BindVertexDecl(int kind, int variant, int subVariant);
int Graphics_D3D9_RenderState_BindVertexDeclObject(
    platform::IDirect3DVertexDeclaration9* declaration);
int Graphics_D3D9_RenderState_BindVertexBuffer(platform::IDirect3DVertexBuffer9* buffer,
                                               int stride);
int Graphics_D3D9_RenderState_BindIndexBuffer(platform::IDirect3DIndexBuffer9* buffer);
// Every cached state sent again with force set, then the constant set whole.
int Graphics_D3D9_RenderState_ApplyAll();
