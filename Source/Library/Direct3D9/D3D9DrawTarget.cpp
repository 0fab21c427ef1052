// Draw targets and read-back on the Direct3D 9 backend.
#include "Direct3D9/D3D9DrawTarget.h"

#include <cstdint>
#include <cstring>

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9Present.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9SysMemPool.h"
#include "Direct3D9/D3D9Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskBackends.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShaderHandles.h"
#include "Image/BaseImageOps.h"
#include "Image/ColorFormat.h"
#include "Log.h"
#include "Main/Windows/MessagePump.h"
#include "Main/Windows/Thread.h"
#include "Model/ModelHooks.h"

using namespace platform;

// Outside a lock there is no direct surface and no pool index; -1 means no pool surface is held.
D3D9ReadBackLock D3D9ReadBack{nullptr, -1};

namespace {

// What each render-target slot was last bound to, for the resolve of a
// multisampled graph when the slot moves on.
RenderTargetSlot BoundSlots[kRenderTargetSlotCount] = {};

// Pending vertices and model draws must reach the old target, and the scene must end, before a
// target changes or is read.
void FlushAndEndScene() {
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  Graphics_D3D9_EndSceneIfBegun();
}

// Only tile 0 is used. A missing graph, image or tile list, or a count below 1, gives null.
D3D9ImageTextures* FirstTile(const GraphRecord* graph) {
  if (graph == nullptr || graph->image == nullptr || graph->image->textureCount < 1 ||
      graph->image->tiles == nullptr) {
    return nullptr;
  }
  return Graphics_D3D9_TileTextures(&graph->image->tiles[0]);
}

// A multisampled surface is preferred for drawing. A surface index outside 0 to 5 falls back to 0.
IDirect3DSurface9* GraphSurface(const GraphRecord* graph, int surface) {
  D3D9ImageTextures* textures = FirstTile(graph);
  if (textures == nullptr) return nullptr;
  if (textures->multisampled != nullptr) return textures->multisampled;
  return textures->surfaces[surface >= 0 && surface < 6 ? surface : 0];
}

// Resolves only graphs that have a multisampled surface; for others this does nothing.
void ResolveGraph(const GraphRecord* graph, int surface) {
  D3D9ImageTextures* textures = FirstTile(graph);
  if (textures == nullptr || textures->multisampled == nullptr) return;
  Graphics_D3D9_Texture_ResolveMSAA(&graph->image->tiles[0], surface >= 0 && surface < 6 ? surface : 0);
}

IDirect3DSurface9* ScreenSurface() {
  return D3D9SubBackBuffer.surface != nullptr ? D3D9SubBackBuffer.surface : D3D9Globals.backBuffer;
}

IDirect3DSurface9* MaskSurface() {
  if (MaskLayer.active == 0) return nullptr;
  return static_cast<IDirect3DSurface9*>(MaskD3D9.screenSurface);
}

// The backend holds an array of surfaces. Index 1 is bound as the colour target and index 2 as the
// depth-stencil.
IDirect3DSurface9* ShadowMapObject(const ShadowMapRecord* shadowMap, int index) {
  if (shadowMap == nullptr || shadowMap->backend == nullptr) return nullptr;
  return static_cast<IDirect3DSurface9* const*>(shadowMap->backend)[index];
}

bool IsScreen(int target) {
  return target == TARGET_BACK_SCREEN || target == TARGET_FRONT_SCREEN ||
         target == TARGET_SCREEN_OTHER || target == TARGET_SCREEN_ALT;
}

int DepthWidth(const GraphRecord* graph) { return graph->image->width; }
int DepthHeight(const GraphRecord* graph) { return graph->image->height; }

IDirect3DSurface9* GraphDepth(const GraphRecord* graph) {
  D3D9ImageTextures* textures = FirstTile(graph);
  return textures != nullptr ? textures->depth : nullptr;
}

// Zero, negatives and NaN all give 0 (the negated test catches NaN); values of 1 or more give 255.
// Example: 0.5 truncates to 127.
int ChannelByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<int>(value * 255.0f);
}

// Borrows a pooled surface, pumping messages while the pool has none free;
// -1 once the program is to end.
int BorrowSurface(int width, int height, D3DFORMAT format) {
  for (;;) {
    const int index = Graphics_D3D9_AcquirePoolSurface(width, height, format, 0);
    if (index >= 0) return index;
    // A non-zero pump result ends the wait with -1. Otherwise the loop sleeps 1 ms and tries
    // again.
    if (PumpMessagesUnlocked() != 0) return -1;
    ThreadSleepMs(1);
  }
}

}  // namespace

// Unlike GraphSurface, this returns the plain surface of slot 0's graph even when the graph is
// multisampled.
IDirect3DSurface9* Graphics_D3D9_DrawTargetSurface() {
  const RenderTargetSlot& slot = GraphicsDrawState.targets[0];
  if (GraphRecord* graph = Graphics_Image_LookupGraphRecord(slot.target, 0)) {
    D3D9ImageTextures* textures = FirstTile(graph);
    return textures != nullptr ? textures->surfaces[slot.surface >= 0 && slot.surface < 6 ? slot.surface : 0]
                               : nullptr;
  }
  if (ShadowMapRecord* shadowMap = Graphics_ShadowMap_LookupRecord(slot.target, 0)) {
    return ShadowMapObject(shadowMap, 1);
  }
  return ScreenSurface();
}

// Picks the target in order: mask layer, shadow map, graph, screen. The previous graph is resolved
// with the surface recorded for slot 0.
int Graphics_D3D9_SetDrawTarget(int target, int surface, int, GraphRecord* graph,
                                GraphRecord* previous, ShadowMapRecord* shadowMap, void*) {
  if (D3D9_HasDevice() == 0) return -1;
  FlushAndEndScene();
  D3D9RenderState.blendStatePending = 1;
  D3D9RenderState.settingsChanged = 1;
  D3D9RenderState.textureChanged = 1;
  if (previous != nullptr) ResolveGraph(previous, BoundSlots[0].surface);
  IDirect3DSurface9* bound = nullptr;
  if (IDirect3DSurface9* mask = MaskSurface()) {
    bound = mask;
  } else if (shadowMap != nullptr) {
    bound = ShadowMapObject(shadowMap, 1);
  } else if (graph != nullptr) {
    bound = GraphSurface(graph, surface);
  } else {
    bound = ScreenSurface();
  }
  Graphics_D3D9_RenderState_BindRenderTarget(bound, 0);
  BoundSlots[0] = {target, surface, 0};
  // The depth buffer is chosen only after the new target is bound, because SetupDepthBuffer reads
  // the draw state's target.
  Graphics_Screen_ApplyZBufferSetting();
  return 0;
}

int Graphics_D3D9_ResolveRenderTarget(int slot, int target, int surface, int) {
  // Needs shader support and a device, and a slot inside the table.
  if (ShaderAvailable == 0 || D3D9_HasDevice() == 0) return -1;
  if (slot < 0 || slot >= kRenderTargetSlotCount) return -1;
  FlushAndEndScene();
  D3D9RenderState.blendStatePending = 1;
  D3D9RenderState.settingsChanged = 1;
  // Whatever the slot held before is resolved first, then the slot is rebound.
  if (const GraphRecord* old = Graphics_Image_LookupGraphRecord(BoundSlots[slot].target, 0)) {
    ResolveGraph(old, BoundSlots[slot].surface);
  }
  if (GraphRecord* graph = Graphics_Image_LookupGraphRecord(target, 0)) {
    // A graph that cannot be drawn to fails with -1, leaving the slot as it was after the resolve.
    if (graph->image == nullptr || graph->image->desc.drawable == 0) return -1;
    IDirect3DSurface9* bound = nullptr;
    D3D9ImageTextures* textures = FirstTile(graph);
    if (textures != nullptr) {
      bound = textures->multisampled != nullptr
                  ? textures->multisampled
                  : textures->surfaces[surface >= 0 && surface < 6 ? surface : 0];
    }
    Graphics_D3D9_RenderState_BindRenderTarget(bound, slot);
    BoundSlots[slot] = {target, surface, 0};
    if (slot == 0) Graphics_Screen_ApplyZBufferSetting();
    return 0;
  }
  if (slot == 0) {
    Graphics_D3D9_RenderState_BindRenderTarget(ScreenSurface(), 0);
    BoundSlots[0] = {target, 0, 0};
    return 0;
  }
  // A non-graph target on a slot other than 0 clears the slot in the draw state and unbinds it.
  GraphicsDrawState.targets[slot] = {0, 0, 0};
  Graphics_D3D9_RenderState_BindRenderTarget(nullptr, slot);
  BoundSlots[slot] = {0, 0, 0};
  return 0;
}

int Graphics_D3D9_SetupDepthBuffer() {
  const DrawState& draw = GraphicsDrawState;
  const int target = draw.targets[0].target;
  if (const ShadowMapRecord* shadowMap = Graphics_ShadowMap_LookupRecord(target, 0)) {
    D3D9Dev_SetDepthStencilSurface(ShadowMapObject(shadowMap, 2));
    return 0;
  }
  const GraphRecord* graph = IsScreen(target) ? nullptr : Graphics_Image_LookupGraphRecord(target, 0);
  const GraphRecord* depthGraph = Graphics_Image_LookupGraphRecord(draw.depthBufferGraph, 0);
  if (depthGraph != nullptr && depthGraph->image == nullptr) depthGraph = nullptr;
  IDirect3DSurface9* screenDepth = D3D9Globals.depthBuffer;
  IDirect3DSurface9* chosen = screenDepth;
  // With the mask layer active, the screen's depth buffer is always used.
  if (MaskSurface() != nullptr) {
    chosen = screenDepth;
  } else if (graph == nullptr || graph->image == nullptr) {
    if (depthGraph != nullptr && DepthWidth(depthGraph) >= draw.targetWidth &&
        DepthHeight(depthGraph) >= draw.targetHeight) {
      chosen = GraphDepth(depthGraph);
    }
  } else if (depthGraph != nullptr && DepthWidth(depthGraph) >= DepthWidth(graph) &&
             DepthHeight(depthGraph) >= DepthHeight(graph)) {
    chosen = GraphDepth(depthGraph);
  } else if (IDirect3DSurface9* own = GraphDepth(graph)) {
    chosen = own;
  } else if (D3D9Globals.depthWidth < DepthWidth(graph) ||
             D3D9Globals.depthHeight < DepthHeight(graph)) {
    chosen = nullptr;
  }
  D3D9Dev_SetDepthStencilSurface(chosen);
  return 0;
}

int Graphics_D3D9_IsDrawTargetTextured() {
  const DrawState& draw = GraphicsDrawState;
  int flag = 1;
  // Target values 0 and -1 count as empty slots. Any other extra slot in use clears the flag.
  for (int slot = 1; slot < kRenderTargetSlotCount; ++slot) {
    if (draw.targets[slot].target != 0 && draw.targets[slot].target != -1) flag = 0;
  }
  const int target = draw.targets[0].target;
  if (IsScreen(target)) flag = 0;
  const GraphRecord* graph = flag != 0 ? Graphics_Image_LookupGraphRecord(target, 0) : nullptr;
  if (graph == nullptr || graph->image == nullptr || graph->image->desc.hardware == 0 ||
      graph->image->desc.alphaChannel == 0) {
    flag = 0;
  }
  // Only a change of the flag marks the blend state pending.
  if (flag != D3D9DrawSettings2D.targetHasAlpha) {
    D3D9DrawSettings2D.targetHasAlpha = flag;
    D3D9RenderState.blendStatePending = 1;
    D3D9RenderState.settingsChanged = 1;
  }
  return 0;
}

int Graphics_D3D9_LockDrawScreen(const RECT* rect, BASEIMAGE* image, int, GraphRecord* graph,
                                 int surface, int, int readOnly, int tile) {
  FlushAndEndScene();
  if (rect == nullptr || image == nullptr || D3D9_HasDevice() == 0) return -1;
  const int width = rect->right - rect->left;
  const int height = rect->bottom - rect->top;
  IDirect3DSurface9* source = nullptr;
  D3DFORMAT format = D3D9DeviceCaps.displayFormat;
  bool direct = false;
  if (graph != nullptr && graph->image != nullptr) {
    const SharedImageRecord& shared = *graph->image;
    if (tile < 0 || tile >= shared.textureCount || shared.tiles == nullptr) return -1;
    D3D9ImageTextures* textures = Graphics_D3D9_TileTextures(&shared.tiles[tile]);
    if (textures != nullptr) {
      source = textures->multisampled != nullptr
                   ? textures->multisampled
                   : textures->surfaces[surface >= 0 && surface < 6 ? surface : 0];
    }
    // A format index outside the table gives format 0, which fails the check below.
    format = shared.formatIndex >= 0 && shared.formatIndex < D3D9ImageFormatKinds
                 ? D3D9TextureFormatTable[shared.formatIndex]
                 : 0;
  } else {
    source = ScreenSurface();
    // A direct lock is tried only on the screen, and only when the device allows back-buffer
    // locks.
    direct = D3D9DeviceCaps.useBackBufferLock != 0;
  }
  if (source == nullptr || format == 0 || width <= 0 || height <= 0) return -1;
  const DWORD flags = readOnly != 0 ? D3DLOCK_READONLY : 0;
  D3DLOCKED_RECT locked{};
  D3D9ReadBack = {nullptr, -1};
  // If the direct lock fails, the copy path below runs instead.
  if (direct && D3D9Surface_LockRect(source, &locked, rect, flags) == D3D_OK) {
    D3D9ReadBack.direct = source;
  } else {
    IDirect3DSurface9* target = nullptr;
    // The copy path stretches the rectangle into a temporary render target of the same size. It
    // then fetches that into a pooled system-memory surface and locks the whole pooled surface.
    if (D3D9Dev_CreateRenderTarget(static_cast<UINT>(width), static_cast<UINT>(height), format,
                                   D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr) < 0 ||
        target == nullptr) {
      LogAddUtf16(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
      return -1;
    }
    const int index = BorrowSurface(width, height, format);
    if (index < 0) {
      LogAddUtf16(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
      target->Release();
      return -1;
    }
    IDirect3DSurface9* pooled = D3D9SurfacePool.entries[index].surface;
    if (D3D9Dev_StretchRect(source, rect, target, nullptr, D3DTEXF_NONE) < 0 ||
        D3D9Dev_GetRenderTargetData(target, pooled) < 0 ||
        D3D9Surface_LockRect(pooled, &locked, nullptr, flags) != D3D_OK) {
      // On any failure the temporary target is released and the pooled surface returned, leaving
      // D3D9ReadBack empty.
      target->Release();
      Graphics_D3D9_ReturnPoolSurface(index, 0);
      return -1;
    }
    target->Release();
    // The temporary target is released now. The pooled surface stays held until UnlockDrawScreen.
    D3D9ReadBack.poolIndex = index;
  }
  // A format with no description leaves the image's format zeroed.
  const ColorFormat* described = Graphics_D3D9_ColorFormatOfD3DFormat(format);
  image->format = described != nullptr ? *described : ColorFormat{};
  image->width = width;
  image->height = height;
  image->pitch = locked.Pitch;
  image->pixels = locked.pBits;
  image->mipCount = 0;
  image->cubeFlag = 0;
  return 0;
}

int Graphics_D3D9_UnlockDrawScreen() {
  D3D9ReadBackLock& lock = D3D9ReadBack;
  // A pooled surface is unlocked and returned; otherwise any directly locked surface is unlocked.
  if (lock.poolIndex >= 0) {
    IDirect3DSurface9* pooled = D3D9SurfacePool.entries[lock.poolIndex].surface;
    if (pooled != nullptr) D3D9Surface_UnlockRect(pooled);
    Graphics_D3D9_ReturnPoolSurface(lock.poolIndex, 0);
  } else if (lock.direct != nullptr) {
    D3D9Surface_UnlockRect(lock.direct);
  }
  lock = {nullptr, -1};
  return 0;
}

int Graphics_D3D9_ReadScreenPixel(int x, int y) {
  FlushAndEndScene();
  // Reads one pixel by locking a 1x1 rectangle at (x, y).
  const int rect[4] = {x, y, x + 1, y + 1};
  BASEIMAGE image{};
  if (Graphics_Screen_LockTargetPixels(rect, &image, -1, -1, -1, 1, 0) != 0) return -1;
  const ColorFormat& format = image.format;
  int red = 0;
  int green = 0;
  int blue = 0;
  if (format.floatFlag != 0) {
    // A channel the format lacks reads as full.
    float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // At most four channels are read. Channels of 16 bits are halves and channels of 32 bits are
    // floats; other widths keep the default 1.
    const int count = format.channelCount < 4 ? format.channelCount : 4;
    for (int channel = 0; channel < count; ++channel) {
      if (format.channelBits == 16) {
        uint16_t half = 0;
        std::memcpy(&half, static_cast<const uint8_t*>(image.pixels) + channel * 2, 2);
        channels[channel] = ConvertHalfToFloat(half);
      } else if (format.channelBits == 32) {
        std::memcpy(&channels[channel], static_cast<const uint8_t*>(image.pixels) + channel * 4, 4);
      }
    }
    red = ChannelByte(channels[0]);
    green = ChannelByte(channels[1]);
    blue = ChannelByte(channels[2]);
  } else if (format.colorBits == 16 || format.colorBits == 32) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, image.pixels, format.colorBits / 8);
    int alpha = 0;
    SplitFormatColorCode(&format, pixel, &red, &green, &blue, &alpha);
  }
  Graphics_Screen_UnlockTargetPixels();
  // The result is 0xFFRRGGBB with alpha always full. Example: pure red gives 0xFFFF0000, which is
  // negative as an int.
  return static_cast<int>(0xFF000000u | static_cast<uint32_t>(red & 0xFF) << 16 |
                          static_cast<uint32_t>(green & 0xFF) << 8 |
                          static_cast<uint32_t>(blue & 0xFF));
}

int Graphics_D3D9_CaptureScreenToImage(GraphRecord* dest, GraphRecord* source, int sourceHandle,
                                       int surface, int mip, int, int, int left, int top,
                                       int right, int bottom, int destX, int destY) {
  FlushAndEndScene();
  if (dest == nullptr || dest->image == nullptr) return -1;
  // A drawable destination is copied on the device: a same-size StretchRect from the source graph
  // or the screen. Missing surfaces skip the copy but still return 0.
  if (dest->image->desc.drawable != 0) {
    IDirect3DSurface9* from = source != nullptr ? GraphSurface(source, surface) : ScreenSurface();
    D3D9ImageTextures* textures = FirstTile(dest);
    IDirect3DSurface9* to = textures != nullptr ? textures->surfaces[0] : nullptr;
    if (from != nullptr && to != nullptr) {
      const RECT fromRect{left, top, right, bottom};
      const RECT toRect{destX, destY, destX + (right - left), destY + (bottom - top)};
      D3D9Dev_StretchRect(from, &fromRect, to, &toRect, D3DTEXF_NONE);
    }
    return 0;
  }
  // Otherwise the rectangle is locked into system memory, and its whole image is transferred into
  // the destination at (destX, destY).
  const int rect[4] = {left, top, right, bottom};
  BASEIMAGE image{};
  if (Graphics_Screen_LockGraphRectPixels(rect, &image, sourceHandle, surface, mip, 1) != 0) {
    return -1;
  }
  const RECT whole{0, 0, image.width, image.height};
  Graphics_Image_TransferBaseImageToGraph(&whole, destX, destY, dest->header.handle, &image,
                                          nullptr, 0, 0, 0, 0);
  Graphics_Screen_UnlockTargetPixels();
  return 0;
}
