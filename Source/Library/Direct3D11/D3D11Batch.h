// The Direct3D 11 backend's 2D vertex batch and 2D draw-settings records:
// the batch collects finished vertices in one dynamic buffer and is drawn
// when something forces it; the settings are what the standard 2D shader
// choice reads.
#pragma once

#include <cstdint>

#include "platform/d3d11/D3D11.h"

struct D3D11VertexBatchRecord {
  uint8_t* mapped;         // the batch buffer's memory while mapped for writing
  uint8_t* writePosition;  // the next vertex; `mapped` while empty
  platform::ID3D11Buffer* batchBuffer;  // 65,536 bytes, dynamic
  int vertexCount;
  int batchClass;   // 0 = 2D
  int textureMode;  // 0 no texture, 1 texture, 2 texture and blend texture
  int topology;
  uint32_t drawColor;
  int suppressDrawing;  // a flush discards the batch without drawing it
  platform::ID3D11Buffer* commonBuffer;  // the growable buffer of one-off lists
  int commonBufferSize;
  // The growable index buffers of one-off lists, 16- and 32-bit.
  platform::ID3D11Buffer* commonIndexBuffer16;
  int commonIndexBuffer16Size;
  platform::ID3D11Buffer* commonIndexBuffer32;
  int commonIndexBuffer32Size;
};
extern D3D11VertexBatchRecord D3D11Batch;

struct D3D11DrawSettings2DRecord {
  uint32_t lastSetupFlags;
  int useAlphaChannel;
  int useAlphaTest;
  int alphaTestMode;  // -1: the default rule
  int alphaTestReference;
  int blendMode;
  int customBlend[7];  // enable, colour source, destination, operation, then alpha's
  int setupPending;    // the standard 2D choice must run again
  int textureChanged;
  int keepDestinationAlpha;
  int colorSwitch;
  int alphaSwitch;
  int integerSwitch;
  int blendGraphKind;  // 0 one parameter, 1 border parameter and range, 2 none
  int kind0Parameter;
  int borderParameter;
  int borderRange;
  float blendTextureWidth;
  float blendTextureHeight;
  float reciprocalWidth;
  float reciprocalHeight;
  platform::ID3D11Texture2D* texture;
  platform::ID3D11ShaderResourceView* textureView;
  platform::ID3D11Texture2D* blendTexture;
  platform::ID3D11ShaderResourceView* blendTextureView;
  // The draw target has an alpha channel, as the front end last reported.
  int targetHasAlpha;
};
extern D3D11DrawSettings2DRecord D3D11DrawSettings2D;

// The alpha switch (pixel base float 15) when it changes. 0.
int Graphics_D3D11_DrawState_SetAlphaSwitch(int flag);

// The common vertex buffer holds at least `bytes`: grown to bytes + 16384
// rounded up to 16 when smaller. 0, or -1 (logged).
int Graphics_D3D11_CommonVertexBuffer_Reserve(int bytes);

// The backend part of a shadow-map handle's record (its `backend` pointer).
struct D3D11ShadowMapPart {
  platform::ID3D11Texture2D* texture;
  platform::ID3D11ShaderResourceView* view;
  platform::ID3D11RenderTargetView* target;
  platform::ID3D11Texture2D* depthTexture;
  platform::ID3D11DepthStencilView* depthView;
};

// The batch's vertex kind by batch class and texture mode.
constexpr int D3D11BatchKind[2][3] = {{0, 1, 2}, {3, 4, 0}};
// Most vertices a batch of each kind holds (65,536 bytes / stride).
constexpr int D3D11BatchBufferBytes = 65536;
int Graphics_D3D11_BatchMaxVertices(int kind);

// Room for n vertices of the topology at the batch's write position: a
// flush first when the class or topology differs or the batch would reach
// its kind's maximum. The memory to write, counted in; null when the batch
// buffer is not mapped (nothing is taken).
void* Graphics_D3D11_Batch_Reserve(int count, int topology);

// Maps the batch buffer with discard when it is not mapped; the write
// position goes to its start (null when the map fails).
void Graphics_D3D11_Batch_MapEmpty();

struct MainThreadCall;
// Draws the batch and starts a new one; nextClass -1 keeps the class. A
// non-zero onMainThread hands the call to the main thread. 0, or -1 without
// a device.
int Graphics_D3D11_FlushVertexBatch(int nextClass, int onMainThread);
int Graphics_D3D11_FlushVertexBatch_OnMainThread(MainThreadCall* call);

// Draws count vertices of the kind at once through the common buffer;
// setShader also binds the kind's vertex shader. 0 or -1.
int Graphics_D3D11_SharedVertexBuffer_Draw(int kind, int topology, const void* vertices,
                                           int count, int setShader);

// The vertex shader of a draw of the kind: the kind's own, or for kind 5 the
// fixed-function 3D set-up. 0, or -1 when a 3D shader could not be made.
int Graphics_D3D11_BindKindShader(int kind);

// The 2D draw-settings setters: equal values (unless forced) return 0 at
// once; else the batch is flushed (unless forced), the values stored and
// the flags set. 0, or -1 without a device.
int Graphics_D3D11_DrawState_BindTexture(platform::ID3D11Texture2D* texture,
                                         platform::ID3D11ShaderResourceView* view);
int Graphics_D3D11_DrawState_BindBlendTexture(platform::ID3D11Texture2D* texture,
                                              platform::ID3D11ShaderResourceView* view, int width,
                                              int height);
int Graphics_D3D11_DrawState_SetBlendGraphParams(int kind, const int* parameters);
int Graphics_D3D11_DrawState_SetAlphaTest(int mode, int reference);
int Graphics_D3D11_RenderState_SetDrawBlend(int blendMode, const int customBlend[7],
                                            int useAlphaTest, int useAlphaChannel);
int Graphics_D3D11_DrawState_SetKeepDestAlpha(int flag);
int Graphics_D3D11_DrawState_SetColorSwitch(int flag);
int Graphics_D3D11_DrawState_SetIntegerSwitch(int flag);
