// Draw targets and read-back on the Direct3D 9 backend: binding the draw
// target, further render-target slots and the depth surface, and reading
// pixels of the draw target back into memory.
#pragma once

#include "platform/d3d9/D3D9.h"

struct BASEIMAGE;
struct GraphRecord;
struct ShadowMapRecord;

// What a read-back lock holds until the unlock: the surface locked
// directly, or the pooled system-memory surface holding the copy.
struct D3D9ReadBackLock {
  platform::IDirect3DSurface9* direct;
  int poolIndex;  // -1 when none
};
extern D3D9ReadBackLock D3D9ReadBack;

// -1 without a device.
int Graphics_D3D9_SetDrawTarget(int target, int surface, int mip, GraphRecord* graph,
                                GraphRecord* previous, ShadowMapRecord* shadowMap, void* extra);
// Binds a render-target slot (slot 0 with a face or mip level); -1 without
// the programmable pipeline or a device, or for a graph that cannot be drawn on.
int Graphics_D3D9_ResolveRenderTarget(int slot, int target, int surface, int mip);
int Graphics_D3D9_SetupDepthBuffer();
// Keeps the front end's flag of drawing into an alpha-channel texture. 0.
int Graphics_D3D9_IsDrawTargetTextured();
// The draw target's own surface.
platform::IDirect3DSurface9* Graphics_D3D9_DrawTargetSurface();

// 0 or -1.
int Graphics_D3D9_LockDrawScreen(const platform::RECT* rect, BASEIMAGE* image, int target,
                                 GraphRecord* graph, int surface, int mip, int readOnly, int tile);
int Graphics_D3D9_UnlockDrawScreen();
// 0xFFRRGGBB, or -1 when the pixel cannot be read.
int Graphics_D3D9_ReadScreenPixel(int x, int y);
int Graphics_D3D9_CaptureScreenToImage(GraphRecord* dest, GraphRecord* source, int sourceHandle,
                                       int surface, int mip, int, int, int left, int top,
                                       int right, int bottom, int destX, int destY);
