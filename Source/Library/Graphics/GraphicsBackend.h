// The seam between the graphics front end and its hardware backends: which
// renderer runs, the tables of operations each Direct3D backend fills, the
// capability record the running backend fills, and the front end's
// dispatchers, which forward every device operation to the backend that runs
// (or do nothing on the software renderer).
#pragma once

#include <cstdint>

#include "Image/BaseImage.h"
#include "Matrix.h"
#include "platform/GdiTypes.h"

// Records of other parts of the front end that the operations pass through
// unread.
struct GraphRecord;
struct SharedImageRecord;
struct TextureTile;
struct ShaderRecord;
struct ShaderConstantBufferRecord;
struct VertexBufferRecord;
using IndexBufferRecord = VertexBufferRecord;  // one layout for both buffer kinds
struct ShadowMapRecord;
struct LightParams;
struct TexturedQuadList;
struct VERTEX2D;
struct VERTEX_BLENDTEX_2D;

// 0 software renderer (no device), 1 Direct3D 9, 2 Direct3D 11; chosen at
// graphics start-up and fixed while graphics run.
extern int GraphicsBackendKind;
// 1 while the running backend's programmable shaders work; the shader
// start-ups of the backends set it. Graph filters take the hardware path
// exactly when it is 1.
extern int ShaderAvailable;

// The running device's capabilities, filled by the backend that starts.
struct GraphicsDeviceCaps {
  int maxTextureWidth;
  int maxTextureHeight;
  int maxTextureSize;     // the smaller of the two
  int renderTargetCount;  // simultaneous render targets, at most 8
  int maxPrimitiveCount;
  int maxVertexIndex;
  int separateAlphaBlend;
  int nativeSubtractBlend;  // the device blends D - S itself
  int powerOfTwoTextures;   // texture sizes must be powers of two
  int squareTexturesOnly;
  int nonPowerOfTwoConditional;
  int vertexColorArgb;       // vertex colours 0xAARRGGBB; 0: 0xAABBGGRR
  int floatCoordConvention;  // 0: pixel centres need the half-pixel offset
  int movieColorConversion;
  int paletteTextures;  // the device takes palette textures (Direct3D 9's P8)
  char16_t apiName[32];  // "DirectX 9" or "DirectX 11"
  char16_t deviceName[256];
  // Direct3D 9: the adapter's shader versions as its capabilities give them
  // (0xFFFE0300 for vertex shader 3.0, 0xFFFF0300 for pixel shader 3.0).
  uint32_t vertexShaderVersion;
  uint32_t pixelShaderVersion;
};
extern GraphicsDeviceCaps GraphicsCaps;

// The Direct3D 9 backend's operations. The backend fills the table; a null
// member is an operation the backend does not offer (the dispatchers answer
// as on the software renderer). The DirectDraw object of the vertical-blank
// wait belongs to this backend, also while the software renderer runs.
struct D3D9BackendTable {
  // Life.
  int (*Graphics_D3D9_StartUp)();
  int (*Graphics_D3D9_FinishStartUp)();
  int (*Graphics_D3D9_ShutDown)();
  int (*Graphics_D3D9_FlipScreen)();
  int (*D3D9_HasDevice)();
  int (*D3D9_HasDirect3D)();
  int (*SetUseDirect3D9Ex)(int flag);
  // Device loss (the front end decides when).
  int (*Graphics_D3D9_CheckDeviceLost)();
  int (*Graphics_D3D9_ReleaseDeviceObjects)();
  int (*Graphics_D3D9_ResetOrChangeMode)(int change, int width, int height, int depth, int refresh);
  int (*Graphics_D3D9_SetDialogBoxMode)(int flag);
  // DirectDraw 7, only for the vertical-blank wait.
  int (*DDraw7_CreateObject)();
  int (*DDraw7_ReleaseObject)();
  void (*DDraw7_WaitVBlank)();
  void (*DDraw7_MeasureVBlankPeriod)();
  void* (*DDraw7_GetObject)();
  // Images and textures.
  int (*Graphics_D3D9_CheckTextureFormatSupport)(SharedImageRecord* image, int colorKind,
                                                 int* convert, int alphaKind, int* alphaConvert);
  int (*Graphics_D3D9_TransferImageToTexture)(const platform::RECT* rect, int x, int y,
                                              const BASEIMAGE* image, const BASEIMAGE* alpha,
                                              TextureTile* texture, int flags, int async);
  int (*Graphics_D3D9_CreateImageTextures)(SharedImageRecord* image, int async);
  int (*Graphics_D3D9_ReleaseImageTextures)(SharedImageRecord* image);
  int (*Graphics_D3D9_FillImage)(GraphRecord* graph, int red, int green, int blue, int alpha,
                                 int async);
  int (*Graphics_D3D9_CaptureScreenToImage)(GraphRecord* dest, GraphRecord* source, int target,
                                            int surface, int mip, int sourceWidth, int sourceHeight,
                                            int left, int top, int right, int bottom, int destX,
                                            int destY);
  int (*Graphics_D3D9_ReadScreenPixel)(int x, int y);
  int (*Graphics_D3D9_LockDrawScreen)(const platform::RECT* rect, BASEIMAGE* image, int target,
                                      GraphRecord* graph, int surface, int mip, int readOnly,
                                      int face);
  int (*Graphics_D3D9_UnlockDrawScreen)();
  int (*Graphics_D3D9_CopyMovieFrameToImage)(void* movie, GraphRecord* graph);
  int (*Graphics_D3D9_ReleaseSysMemPools)();
  int (*Graphics_D3D9_ReleaseIdleSysMemSurfaces)();
  int (*Graphics_D3D9_ReleaseIdleSysMemTextures)();
  int (*Graphics_D3D9_CheckDrawableImage)(int targetIndex, GraphRecord* graph);
  // Drawing.
  int (*Graphics_D3D9_DrawImage)(int x, int y, int integerCall, float fx, float fy,
                                 GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                 int transparent);
  int (*Graphics_D3D9_DrawImageStretched)(int x1, int y1, int x2, int y2, int integerCall,
                                          float fx1, float fy1, float fx2, float fy2,
                                          GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                          int transparent);
  int (*Graphics_D3D9_DrawImageRotated)(double x, double y, double centerX, double centerY,
                                        double scaleX, double scaleY, double angle,
                                        GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                        int transparent, int flipX, int flipY);
  int (*Graphics_D3D9_DrawImageRotatedFast)(float x, float y, float centerX, float centerY,
                                            float scaleX, float scaleY, float angle,
                                            GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                            int transparent, int flipX, int flipY);
  int (*Graphics_D3D9_DrawImageQuadF)(float x1, float y1, float x2, float y2, float x3, float y3,
                                      float x4, float y4, GraphRecord* graph, GraphRecord* blend,
                                      int drawFlags, int transparent);
  int (*Graphics_D3D9_DrawImageQuadsF)(const TexturedQuadList* list, GraphRecord* graph,
                                       GraphRecord* blend);
  int (*Graphics_D3D9_DrawUserVertexList2D)(const VERTEX2D* vertices, int count, int primitiveType,
                                            GraphRecord* graph, int drawFlags, int transparent);
  int (*G_D3D_DrawCircle)(int x, int y, int radius, uint32_t color, int fill, int adjustX,
                          int adjustY);
  int (*Graphics_D3D9_DrawCircleThick)(int x, int y, int radius, uint32_t color, int thickness);
  int (*G_D3D_DrawOval)(int x, int y, int radiusX, int radiusY, uint32_t color, int fill,
                        int adjustX, int adjustY);
  int (*Graphics_D3D9_DrawOvalThick)(int x, int y, int radiusX, int radiusY, uint32_t color,
                                     int thickness);
  int (*Graphics_D3D9_DrawFilledBox)(int x1, int y1, int x2, int y2, uint32_t color);
  int (*Graphics_D3D9_DrawBoxOutline)(int x1, int y1, int x2, int y2, uint32_t color);
  int (*Graphics_D3D9_DrawLineSegment)(int x1, int y1, int x2, int y2, uint32_t color);
  int (*Graphics_D3D9_DrawTriangleShape)(int x1, int y1, int x2, int y2, int x3, int y3,
                                         uint32_t color, int fill);
  int (*Graphics_D3D9_DrawQuadShapeF)(const float* corners, const int* integerCorners,
                                      uint32_t color, int fill);
  int (*Graphics_D3D9_FlushVertexBatch)(int post);
  int (*Graphics_D3D9_ClearDrawScreen)(const platform::RECT* rect);
  // Draw state.
  void (*Graphics_D3D9_RenderState_Initialize)();
  int (*Graphics_D3D9_ApplyDrawColor)();
  int (*Graphics_D3D9_ApplyAddColor)();
  int (*Graphics_D3D9_ApplyDrawArea)();
  int (*Graphics_D3D9_ApplyTextureFilterMode)(int mode);
  int (*Graphics_D3D9_ApplyMaxAnisotropy)(int value);
  int (*Graphics_D3D9_ApplyTextureAddressUV)(int modeU, int modeV, int sampler);
  int (*Graphics_D3D9_ApplyTextureTransform)(int use, const Matrix4* matrix, int sampler);
  int (*Graphics_D3D9_ApplyFogEnable)(int flag);
  int (*Graphics_D3D9_ApplyFogMode)(int mode);
  int (*Graphics_D3D9_ApplyFogColor)(uint32_t color);
  int (*Graphics_D3D9_ApplyFogRange)(float start, float end);
  int (*Graphics_D3D9_SetBlendImage)(GraphRecord* blend, int kind, const int* parameters);
  int (*Graphics_D3D9_SetDrawTarget)(int target, int surface, int mip, GraphRecord* graph,
                                     GraphRecord* previous, ShadowMapRecord* shadowMap,
                                     void* extra);
  int (*Graphics_D3D9_AfterSetDrawTarget)(int target);
  int (*Graphics_D3D9_ResolveRenderTarget)(int slot, int target, int surface, int mip);
  int (*Graphics_D3D9_IsDrawTargetTextured)();
  int (*Graphics_D3D9_EnsureSubBackBuffer)();
  int (*Graphics_D3D9_SetupDepthBuffer)();
  int (*Graphics_D3D9_ApplyProjectionMatrix)();
  int (*Graphics_D3D9_PassViewMatrix)(const Matrix4* matrix);
  int (*Graphics_D3D9_RenderState_ApplyViewMatrix)(const Matrix4* matrix);
  int (*Graphics_D3D9_RenderState_ApplyWorldMatrix)(const Matrix4* matrix);
  int (*Graphics_D3D9_RenderState_SetLighting)(int flag);
  int (*Graphics_D3D9_SetLightEnable)(int index, int flag);
  int (*Graphics_D3D9_SetLightState)(int index, const LightParams* light);
  int (*Graphics_D3D9_ReapplyDrawState)();
  // Shaders, buffers and shadow maps.
  int (*Graphics_D3D9_CreateShader)(int shader, int kind, const void* code, int size, int freeCode,
                                    int async);
  int (*Graphics_D3D9_ReleaseShader)(ShaderRecord* shader);
  int (*Graphics_D3D9_RefreshShaderSelection)();
  int (*Graphics_D3D9_MarkShaderStateChanged)();
  int (*Graphics_D3D9_VertexBuffer_Fill)(VertexBufferRecord* buffer, int first, const void* data,
                                         int count);
  int (*Graphics_D3D9_IndexBuffer_Fill)(IndexBufferRecord* buffer, int first, const void* data,
                                        int count);
  int (*Graphics_D3D9_IndexBuffer_Release)(IndexBufferRecord* buffer);
  int (*Graphics_D3D9_ApplyShadowMapParams)();
  int (*Graphics_D3D9_ApplyShadowMapTextures)();
  int (*Graphics_D3D9_ReleaseShadowMap)(ShadowMapRecord* shadowMap);
  // Device objects the mask layer's steps work with: the mask texture
  // formats (0 when none fits; alphaBytes 2 or 4), textures and their level-0
  // surfaces, locks, copies between surfaces and the render-target slots.
  int (*Graphics_D3D9_GetMaskFormats)(int* colorFormat, int* alphaFormat, int* alphaBytes);
  void* (*D3D9Dev_CreateTexture)(int width, int height, int levels, int usage, int format,
                                 int pool);
  void* (*D3D9Texture_GetSurfaceLevel0)(void* texture);
  int (*D3D9Texture_LockRect)(void* texture, const platform::RECT* rect, void** bits, int* pitch);
  int (*D3D9Texture_UnlockRect)(void* texture);
  int (*D3D9Dev_StretchRect)(void* source, const platform::RECT* sourceRect, void* dest,
                             const platform::RECT* destRect, int filter);
  int (*D3D9Object_Release)(void* object);
  void* (*D3D9Dev_GetRenderTarget)(int slot);
  int (*D3D9Dev_SetRenderTarget)(int slot, void* surface);
  // The draw target's own surface: a shadow map's, a graph's for the current
  // face and mip level, the sub back buffer or the back buffer.
  void* (*Graphics_D3D9_GetDrawTargetSurface)();
  // Draws the strip through the mask: stage 0 the screen texture, stage 1
  // the image texture, texels whose mask alpha is not 0 left out; Z off and
  // the shaders and buffers cleared for the draw and the state given back.
  int (*Graphics_D3D9_DrawMaskedQuad)(void* screenTexture, void* imageTexture,
                                      const VERTEX_BLENDTEX_2D* vertices);
  // The mask layer's device side.
  int (*Mask_D3D9_SetAsideLayer)();
  int (*Mask_D3D9_CreateLayerStep1)(int width, int height);
  int (*Mask_D3D9_CreateLayerStep2)(int oldWidth, int oldHeight);
  int (*Mask_D3D9_BeginDraw)(int left, int top, int right, int bottom);
  int (*Mask_D3D9_FinishDraw)(int left, int top, int right, int bottom);
  int (*Mask_D3D9_Fill)(int value);
  int (*Mask_D3D9_ReleaseLayer)();
  int (*Mask_D3D9_ApplyUse)();
  int (*Mask_D3D9_UpdateImage)(int left, int top, int right, int bottom);
};

// The Direct3D 11 backend's 2D vertex batch: vertices of one kind and one
// topology (1 point list, 2 line list, 4 triangle list) waiting to be drawn.
struct D3D11VertexBatch {
  unsigned char* vertices;  // 65,536 bytes
  int count;
  int kind;
  int topology;
};

// The Direct3D 11 backend's operations, filled like the Direct3D 9 table.
// The shapes, user vertex lists and quad lists of this backend are drawn by
// the front end's own Direct3D 11 geometry, which fills those members.
struct D3D11BackendTable {
  // Life.
  int (*Graphics_D3D11_StartUp)();
  int (*Graphics_D3D11_FinishStartUp)();
  int (*Graphics_D3D11_ShutDown)();
  int (*Graphics_D3D11_FlipScreen)();
  int (*D3D11_HasDevice)();
  int (*Graphics_D3D11_RestoreOrChangeMode)(int change, int width, int height, int depth,
                                            int refresh);
  int (*Graphics_D3D11_ReleaseAllObjects)();
  int (*Graphics_D3D11_DestroyDeviceAndResources)();
  // Images and textures.
  int (*Graphics_D3D11_CheckImageConversion)(SharedImageRecord* image, int colorKind, int* convert,
                                             int alphaKind, int* alphaConvert);
  int (*Graphics_D3D11_TransferImageToTexture)(const platform::RECT* rect, int x, int y,
                                               const BASEIMAGE* image, const BASEIMAGE* alpha,
                                               TextureTile* texture, int flags, int async);
  int (*Graphics_D3D11_CreateImageTextures)(SharedImageRecord* image, int async);
  int (*Graphics_D3D11_ReleaseImageTextures)(SharedImageRecord* image);
  int (*Graphics_D3D11_FillImage)(GraphRecord* graph, int red, int green, int blue, int alpha,
                                  int async);
  int (*Graphics_D3D11_CaptureScreenToImage)(GraphRecord* dest, GraphRecord* source, int target,
                                             int surface, int mip, int sourceWidth,
                                             int sourceHeight, int left, int top, int right,
                                             int bottom, int destX, int destY);
  int (*Graphics_D3D11_ReadScreenPixel)(int x, int y);
  int (*Graphics_D3D11_LockDrawScreen)(const platform::RECT* rect, BASEIMAGE* image, int target,
                                       GraphRecord* graph, int surface, int mip, int readOnly,
                                       int face);
  int (*Graphics_D3D11_ReleaseReadbackTexture)();
  // Drawing.
  int (*Graphics_D3D11_DrawImage)(int x, int y, int integerCall, float fx, float fy,
                                  GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                  int transparent);
  int (*Graphics_D3D11_DrawImageStretched)(int x1, int y1, int x2, int y2, int integerCall,
                                           float fx1, float fy1, float fx2, float fy2,
                                           GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                           int transparent);
  int (*Graphics_D3D11_DrawImageRotated)(double x, double y, double centerX, double centerY,
                                         double scaleX, double scaleY, double angle,
                                         GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                         int transparent, int flipX, int flipY);
  int (*Graphics_D3D11_DrawImageRotatedFast)(float x, float y, float centerX, float centerY,
                                             float scaleX, float scaleY, float angle,
                                             GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                             int transparent, int flipX, int flipY);
  int (*Graphics_D3D11_DrawImageQuadF)(float x1, float y1, float x2, float y2, float x3, float y3,
                                       float x4, float y4, GraphRecord* graph, GraphRecord* blend,
                                       int drawFlags, int transparent);
  int (*Graphics_D3D11_DrawImageQuadsF)(const TexturedQuadList* list, GraphRecord* graph,
                                        GraphRecord* blend);
  int (*Graphics_D3D11_DrawUserVertexList2D)(const VERTEX2D* vertices, int count, int primitiveType,
                                             GraphRecord* graph, int drawFlags, int transparent);
  int (*Graphics_D3D11_DrawCircle)(int x, int y, int radius, uint32_t color, int fill, int adjustX,
                                   int adjustY);
  int (*Graphics_D3D11_DrawCircleThick)(int x, int y, int radius, uint32_t color, int thickness);
  int (*Graphics_D3D11_DrawOval)(int x, int y, int radiusX, int radiusY, uint32_t color, int fill,
                                 int adjustX, int adjustY);
  int (*Graphics_D3D11_DrawOvalThick)(int x, int y, int radiusX, int radiusY, uint32_t color,
                                      int thickness);
  int (*Graphics_D3D11_DrawFilledBox)(int x1, int y1, int x2, int y2, uint32_t color);
  int (*Graphics_D3D11_DrawBoxOutline)(int x1, int y1, int x2, int y2, uint32_t color);
  int (*Graphics_D3D11_DrawLineSegment)(int x1, int y1, int x2, int y2, uint32_t color);
  int (*Graphics_D3D11_DrawTriangleShape)(int x1, int y1, int x2, int y2, int x3, int y3,
                                          uint32_t color, int fill);
  int (*Graphics_D3D11_DrawQuadShapeF)(const float* corners, const int* integerCorners,
                                       uint32_t color, int fill);
  int (*Graphics_D3D11_FlushVertexBatch)(int nextKind, int post);
  int (*Graphics_D3D11_ClearDrawScreen)(const platform::RECT* rect);
  // Draw state.
  int (*Graphics_D3D11_RenderState_Initialize)();
  int (*Graphics_D3D11_ApplyDrawColor)();
  int (*Graphics_D3D11_ApplyAddColor)(int red, int green, int blue);
  int (*Graphics_D3D11_ApplyDrawArea)();
  int (*Graphics_D3D11_ApplyTextureFilterMode)(int mode);
  int (*Graphics_D3D11_ApplyTextureAddressUV)(int modeU, int modeV, int sampler);
  int (*Graphics_D3D11_ApplyTextureTransform)(int use, const Matrix4* matrix);
  int (*Graphics_D3D11_ApplyFogEnable)(int flag);
  int (*Graphics_D3D11_ApplyFogMode)(int mode);
  int (*Graphics_D3D11_ApplyFogColor)(uint32_t color);
  int (*Graphics_D3D11_ApplyFogRange)(float start, float end);
  int (*Graphics_D3D11_SetBlendImage)(GraphRecord* blend, int kind, const int* parameters);
  int (*Graphics_D3D11_SetDrawTarget)(int target, int surface, int mip, GraphRecord* graph,
                                      GraphRecord* previous, ShadowMapRecord* shadowMap,
                                      void* extra);
  int (*Graphics_D3D11_AfterSetDrawTarget)(int target);
  int (*Graphics_D3D11_SetRenderTargetSlot)(int slot, int target, int surface, int mip);
  int (*Graphics_D3D11_UpdateDrawTargetAlphaFlag)();
  int (*Graphics_D3D11_EnsureSubBackBuffer)();
  int (*Graphics_D3D11_SetupDepthBuffer)();
  int (*Graphics_D3D11_ApplyProjectionMatrix)();
  int (*Graphics_D3D11_PassViewMatrix)(const Matrix4* matrix);
  int (*Graphics_D3D11_PassWorldMatrix)(const Matrix4* matrix);
  int (*Graphics_D3D11_RenderState_ApplyViewMatrix)(const Matrix4* matrix);
  int (*Graphics_D3D11_RenderState_ApplyWorldMatrix)(const Matrix4* matrix);
  int (*Graphics_D3D11_RenderState_SetLighting)(int flag);
  int (*Graphics_D3D11_SetLightEnable)(int index, int flag);
  int (*Graphics_D3D11_SetLightState)(int index, const LightParams* light);
  int (*Graphics_D3D11_ReapplyDrawState)();
  // Shaders, buffers and shadow maps.
  int (*Graphics_D3D11_CreateShader)(int shader, int kind, const void* code, int size, int freeCode,
                                     int async);
  int (*Graphics_D3D11_ReleaseShader)(ShaderRecord* shader);
  int (*Graphics_D3D11_MarkShaderStateChanged)();
  int (*Graphics_D3D11_ReleaseUserConstantBuffer)(ShaderConstantBufferRecord* buffer);
  int (*Graphics_D3D11_Buffer_UpdateRange)(VertexBufferRecord* buffer, int first, const void* data,
                                           int count);
  int (*Graphics_D3D11_IndexBuffer_Release)(IndexBufferRecord* buffer);
  int (*Graphics_D3D11_ApplyShadowMapParams)();
  int (*Graphics_D3D11_ApplyShadowMapMatrices)();
  int (*Graphics_D3D11_ReleaseShadowMap)(ShadowMapRecord* shadowMap);
  // What the front end's shape geometry draws through: the 2D vertex batch,
  // one-off draws from memory, and the draw state for the given draw flags
  // with a graph's texture (null: none) bound for 2D drawing.
  D3D11VertexBatch* (*Graphics_D3D11_GetVertexBatch)();
  int (*Graphics_D3D11_SharedVertexBuffer_Draw)(int vertexKind, int topology, const void* vertices,
                                                int count, int flag);
  int (*Graphics_D3D11_SetupDrawState)(int drawFlags);
  int (*Graphics_D3D11_SetDrawTexture)(GraphRecord* graph, GraphRecord* blend);
  // The mask layer's device side.
  int (*Mask_D3D11_SetAsideLayer)();
  int (*Mask_D3D11_CreateLayerStep1)(int width, int height);
  int (*Mask_D3D11_CreateLayerStep2)(int oldWidth, int oldHeight);
  int (*Mask_D3D11_BeginDraw)(int left, int top, int right, int bottom);
  int (*Mask_D3D11_FinishDraw)(int left, int top, int right, int bottom);
  int (*Mask_D3D11_Fill)(int value);
  int (*Mask_D3D11_ReleaseLayer)();
  int (*Mask_D3D11_ApplyUse)();
  int (*Mask_D3D11_UpdateImage)(int left, int top, int right, int bottom);
};

// Empty (all members null) until a backend fills them.
extern D3D9BackendTable D3D9Backend;
extern D3D11BackendTable D3D11Backend;

// The dispatchers. Each forwards its arguments unchanged to the running
// backend's operation and returns its result; on the software renderer (or
// for an operation the backend lacks) it returns 0 without work unless noted.

// Images and textures.
int Graphics_Hardware_CheckCompressedFormat(SharedImageRecord* image, int colorKind, int* convert,
                                            int alphaKind, int* alphaConvert);
int Graphics_Hardware_TransferImageToTexture(const platform::RECT* rect, int x, int y,
                                             const BASEIMAGE* image, const BASEIMAGE* alpha,
                                             TextureTile* texture, int flags, int async);
int Graphics_Hardware_MakeImageTextures(SharedImageRecord* image, int async);
int Graphics_Hardware_FreeImageTextures(SharedImageRecord* image);
int Graphics_Hardware_FillImage(GraphRecord* graph, int red, int green, int blue, int alpha,
                                int async);
int Graphics_Hardware_CaptureScreenToImage(GraphRecord* dest, GraphRecord* source, int target,
                                           int surface, int mip, int sourceWidth, int sourceHeight,
                                           int left, int top, int right, int bottom, int destX,
                                           int destY);
int Graphics_Hardware_ReadScreenPixel(int x, int y);
int Graphics_Hardware_LockDrawScreen(const platform::RECT* rect, BASEIMAGE* image, int target,
                                     GraphRecord* graph, int surface, int mip, int readOnly,
                                     int face);
int Graphics_Hardware_UnlockDrawScreen();
// Direct3D 11: nothing.
int Graphics_Hardware_CopyMovieFrameToImage(void* movie, GraphRecord* graph);
// Direct3D 11: nothing.
int Graphics_Hardware_ReleaseSysMemPools();
// Each pass of the message pump. Direct3D 9: the idle pooled surfaces, then
// the idle pooled textures; Direct3D 11: nothing.
int Graphics_Hardware_ReleaseIdleTempObjects();
// Direct3D 11: nothing.
int Graphics_Hardware_CheckDrawableImage(int targetIndex, GraphRecord* graph);

// Drawing.
int Graphics_Hardware_DrawImage(int x, int y, int integerCall, float fx, float fy,
                                GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                int transparent);
int Graphics_Hardware_DrawImageStretched(int x1, int y1, int x2, int y2, int integerCall, float fx1,
                                         float fy1, float fx2, float fy2, GraphRecord* graph,
                                         GraphRecord* blend, int drawFlags, int transparent);
int Graphics_Hardware_DrawImageRotated(double x, double y, double centerX, double centerY,
                                       double scaleX, double scaleY, double angle,
                                       GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                       int transparent, int flipX, int flipY);
int Graphics_Hardware_DrawImageRotatedFast(float x, float y, float centerX, float centerY,
                                           float scaleX, float scaleY, float angle,
                                           GraphRecord* graph, GraphRecord* blend, int drawFlags,
                                           int transparent, int flipX, int flipY);
int Graphics_Hardware_DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3,
                                     float x4, float y4, GraphRecord* graph, GraphRecord* blend,
                                     int drawFlags, int transparent);
int Graphics_Hardware_DrawImageQuadsF(const TexturedQuadList* list, GraphRecord* graph,
                                      GraphRecord* blend);
int Graphics_Hardware_DrawUserVertexList2D(const VERTEX2D* vertices, int count, int primitiveType,
                                           GraphRecord* graph, int drawFlags, int transparent);
int Graphics_Hardware_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int adjustX,
                                 int adjustY);
int Graphics_Hardware_DrawCircleThick(int x, int y, int radius, uint32_t color, int thickness);
int Graphics_Hardware_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill,
                               int adjustX, int adjustY);
int Graphics_Hardware_DrawOvalThick(int x, int y, int radiusX, int radiusY, uint32_t color,
                                    int thickness);
int Graphics_Hardware_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_Hardware_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_Hardware_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_Hardware_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3,
                                        uint32_t color, int fill);
// corners: x1, y1 ... x4, y4 as floats; integerCorners: the same truncated.
int Graphics_Hardware_DrawQuadShapeF(const float* corners, const int* integerCorners,
                                     uint32_t color, int fill);
// post 1: off the main thread, the flush is handed to the main thread.
int Graphics_Hardware_FlushVertexBatch(int post);
int Graphics_Hardware_ClearDrawScreen(const platform::RECT* rect);

// Draw state.
int Graphics_Hardware_ResetDeviceState();
int Graphics_Hardware_ApplyDrawColor();
int Graphics_Hardware_ApplyAddColor(int red, int green, int blue);
int Graphics_Hardware_ApplyDrawArea();
int Graphics_Hardware_ApplyTextureFilterMode(int mode);
// Direct3D 11: nothing.
int Graphics_Hardware_ApplyMaxAnisotropy(int value);
int Graphics_Hardware_ApplyTextureAddressUV(int modeU, int modeV, int sampler);
int Graphics_Hardware_ApplyTextureTransform(int use, const Matrix4* matrix, int sampler);
int Graphics_Hardware_ApplyFogEnable(int flag);
int Graphics_Hardware_ApplyFogMode(int mode);
int Graphics_Hardware_ApplyFogColor(uint32_t color);
int Graphics_Hardware_ApplyFogRange(float start, float end);
int Graphics_Hardware_SetBlendImage(GraphRecord* blend, int kind, const int* parameters);
int Graphics_Hardware_SetDrawTarget(int target, int surface, int mip, GraphRecord* graph,
                                    GraphRecord* previous, ShadowMapRecord* shadowMap, void* extra);
// Software renderer: the front screen (-4) as the new target starts the
// front screen's repaint timer.
int Graphics_Hardware_AfterSetDrawTarget(int target);
int Graphics_Hardware_SetRenderTargetSlot(int slot, int target, int surface, int mip);
int Graphics_Hardware_RefreshTargetAlphaFlag();
int Graphics_Hardware_EnsureSubBackBuffer();
int Graphics_Hardware_SetupDepthBuffer();
int Graphics_Hardware_ApplyProjectionMatrix();
int Graphics_Hardware_PassViewMatrix(const Matrix4* matrix);
int Graphics_Hardware_PassWorldMatrix(const Matrix4* matrix);
int Graphics_Hardware_ApplyViewMatrixState(const Matrix4* matrix);
int Graphics_Hardware_ApplyWorldMatrixState(const Matrix4* matrix);
int Graphics_Hardware_SetLighting(int flag);
int Graphics_Hardware_SetLightEnable(int index, int flag);
int Graphics_Hardware_SetLightState(int index, const LightParams* light);
// -1 without a device.
int Graphics_Hardware_ReapplyDrawState();

// Shaders, buffers and shadow maps.
int Graphics_Hardware_CreateShader(int shader, int kind, const void* code, int size, int freeCode,
                                   int async);
int Graphics_Hardware_ReleaseShader(ShaderRecord* shader);
// Direct3D 11: nothing.
int Graphics_Hardware_RefreshShaderSelection();
int Graphics_Hardware_FlagShaderStateChanged();
// Direct3D 9 has no constant buffers: -1.
int Graphics_Hardware_ReleaseUserConstantBuffer(ShaderConstantBufferRecord* buffer);
int Graphics_Hardware_VertexBuffer_Fill(VertexBufferRecord* buffer, int first, const void* data,
                                        int count);
int Graphics_Hardware_IndexBuffer_Fill(IndexBufferRecord* buffer, int first, const void* data,
                                       int count);
int Graphics_Hardware_IndexBuffer_Release(IndexBufferRecord* buffer);
void Graphics_Hardware_ApplyShadowMapParams();
void Graphics_Hardware_ApplyShadowMapTextures();
int Graphics_Hardware_ReleaseShadowMap(ShadowMapRecord* shadowMap);

// Device.
// 1 when the running backend's device exists, else 0.
int Graphics_Hardware_IsDeviceReady();
// Allows GDI drawing over a Direct3D 9 full-screen device (its dialog-box
// mode). 0.
int SetGdiDrawingAllowed(int flag);
int GetGdiDrawingAllowed();
// The DirectDraw object of the Direct3D 9 and software paths; null when none
// exists (never while Direct3D 11 runs).
void* GetDirectDrawObject();
