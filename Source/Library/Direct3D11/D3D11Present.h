// The Direct3D 11 backend's end of frame and draw targets: the flip that
// copies the sub back buffer, scaled, into the swap chain and presents it,
// the re-apply after it, the binding of draw and render targets, clearing,
// filling, screen captures, pixel reads and the draw-screen lock.
#pragma once

#include "Image/BaseImage.h"
#include "platform/GdiTypes.h"
#include "platform/d3d11/D3D11.h"

struct GraphRecord;
struct ShadowMapRecord;

// Where the flip copies from (the screen) and to (the swap chain's buffer of
// the given size), clipped to the buffer.
struct D3D11FlipRects {
  platform::RECT source;
  platform::RECT dest;
};
D3D11FlipRects Graphics_D3D11_ComputeFlipRects(int bufferWidth, int bufferHeight);

int Graphics_D3D11_FlipScreen();
int Graphics_D3D11_ReapplyDrawState();
int Graphics_D3D11_SetDrawTarget(int target, int surface, int mip, GraphRecord* graph,
                                 GraphRecord* previous, ShadowMapRecord* shadowMap, void* extra);
int Graphics_D3D11_AfterSetDrawTarget(int target);
int Graphics_D3D11_SetRenderTargetSlot(int slot, int target, int surface, int mip);
int Graphics_D3D11_UpdateDrawTargetAlphaFlag();
int Graphics_D3D11_SetupDepthBuffer();
int Graphics_D3D11_ClearDrawScreen(const platform::RECT* rect);
// 2 for a graph that cannot be drawn to.
int Graphics_D3D11_FillImage(GraphRecord* graph, int red, int green, int blue, int alpha,
                             int async);
int Graphics_D3D11_CaptureScreenToImage(GraphRecord* dest, GraphRecord* source, int target,
                                        int surface, int mip, int sourceWidth, int sourceHeight,
                                        int left, int top, int right, int bottom, int destX,
                                        int destY);
// 0xFF000000 | red << 16 | green << 8 | blue, or -1.
int Graphics_D3D11_ReadScreenPixel(int x, int y);
int Graphics_D3D11_LockDrawScreen(const platform::RECT* rect, BASEIMAGE* image, int target,
                                  GraphRecord* graph, int surface, int mip, int readOnly, int face);
// Unmaps and releases what the lock left. 0.
int Graphics_D3D11_ReleaseReadbackTexture();
// Drops a bound blend texture of the 2D draw state (also when forced).
void Graphics_D3D11_DropBlendTexture();
// The 2D draw state forgets its texture once the device no longer has it
// bound: draws bind a texture only when it differs from the record's.
void Graphics_D3D11_ForgetDrawTexture();
