// The Direct3D 9 steps of the mask layer.
#include "Graphics/MaskBackends.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/VertexRecords.h"
#include "Log.h"
#include "Model/ModelHooks.h"
#include "SoftRender/ClipRect.h"

// The textures and sizes shared by the steps below; during growth the current ones move into the
// old fields between the two creation steps.
MaskD3D9State MaskD3D9{};

namespace {

// Direct3D 9 usage, pool and filter values passed to texture creation and to the stretch copy.
constexpr int kUsageRenderTarget = 0x1;
constexpr int kUsageDynamic = 0x200;
constexpr int kPoolDefault = 0;
constexpr int kFilterPoint = 1;

// Every device call goes through the backend table, whose members can be null, so each helper
// checks before it calls.
const D3D9BackendTable& Device() { return D3D9Backend; }

// Smallest power of two not below size: 800 gives 1024 and 1024 stays 1024; sizes below 2 give 1,
// and the doubling stops at 1 << 30.
int PowerOfTwoAtLeast(int size) {
  if (size < 2) return 1;
  int power = 1;
  while (power < size && power < (1 << 30)) power <<= 1;
  return power;
}

// The pointer is nulled even when no release function is installed, so a second release does
// nothing.
void Release(void*& object) {
  if (object != nullptr && Device().D3D9Object_Release != nullptr) Device().D3D9Object_Release(object);
  object = nullptr;
}

int ApplyViewport() {
  return Device().Graphics_D3D9_ApplyDrawArea != nullptr ? Device().Graphics_D3D9_ApplyDrawArea() : 0;
}

int SetRenderTarget(int slot, void* surface) {
  return Device().D3D9Dev_SetRenderTarget != nullptr ? Device().D3D9Dev_SetRenderTarget(slot, surface)
                                                      : -1;
}

// The same rectangle is used on both surfaces, so pixels move between equal positions with point
// filtering.
int StretchCopy(void* source, void* dest, const platform::RECT& rect) {
  if (source == nullptr || dest == nullptr || Device().D3D9Dev_StretchRect == nullptr) return -1;
  return Device().D3D9Dev_StretchRect(source, &rect, dest, &rect, kFilterPoint);
}

// Writes the layer bytes of the rectangle into the alpha of the image
// texture's texels, every non-zero byte as full alpha: the finish's second
// pass weighs the drawn alpha by the texel's, which must then be all or none.
int UpdateImage(int left, int top, int right, int bottom) {
  platform::RECT rect{left, top, right, bottom};
  const int* area = GraphicsDrawState.drawArea;
  ClipRectInPlace(rect, platform::RECT{area[0], area[1], area[2], area[3]});
  ClipRectInPlace(rect, platform::RECT{0, 0, MaskLayer.width, MaskLayer.height});
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  if (MaskD3D9.imageTexture == nullptr || MaskLayer.buffer == nullptr) return 0;
  void* bits = nullptr;
  int pitch = 0;
  if (Device().D3D9Texture_LockRect == nullptr ||
      Device().D3D9Texture_LockRect(MaskD3D9.imageTexture, &rect, &bits, &pitch) != 0 ||
      bits == nullptr) {
    return -1;
  }
  // The alpha is the last byte of each texel: offset 3 of 4 bytes, or offset 1 of 2.
  const int bytes = MaskD3D9.alphaBytes;
  for (int y = rect.top; y < rect.bottom; ++y) {
    const uint8_t* layer = MaskLayer.buffer + static_cast<ptrdiff_t>(y) * MaskLayer.pitch;
    // The lock returns the rectangle's top-left, so texture rows and columns count from the
    // rectangle, while layer rows use absolute coordinates.
    auto* row = static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(y - rect.top) * pitch;
    for (int x = rect.left; x < rect.right; ++x) {
      row[static_cast<ptrdiff_t>(x - rect.left) * bytes + (bytes - 1)] = layer[x] != 0 ? 0xFF : 0;
    }
  }
  Device().D3D9Texture_UnlockRect(MaskD3D9.imageTexture);
  return 0;
}

int Step1(int width, int height) {
  int colorFormat = 0;
  int alphaFormat = 0;
  int alphaBytes = 4;
  if (Device().Graphics_D3D9_GetMaskFormats != nullptr) {
    Device().Graphics_D3D9_GetMaskFormats(&colorFormat, &alphaFormat, &alphaBytes);
  }
  // A zero format means no usable texture format was found, and the step fails with a logged
  // message.
  if (colorFormat == 0) {
    LogAddUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  if (alphaFormat == 0) {
    LogAddUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  // Any byte count other than 2 is treated as 4.
  MaskD3D9.alphaBytes = alphaBytes == 2 ? 2 : 4;
  const int tw = PowerOfTwoAtLeast(width);
  const int th = PowerOfTwoAtLeast(height);
  MaskD3D9.textureWidth = tw;
  MaskD3D9.textureHeight = th;
  if (Device().D3D9Dev_CreateTexture == nullptr) return -1;
  // Only missing textures are made, so after a set-aside both are created at the new size, while a
  // layer that did not grow keeps its own.
  if (MaskD3D9.imageTexture == nullptr) {
    MaskD3D9.imageTexture =
        Device().D3D9Dev_CreateTexture(tw, th, 1, kUsageDynamic, alphaFormat, kPoolDefault);
    if (MaskD3D9.imageTexture == nullptr) {
      LogAddUtf16(u"マスク用イメージテクスチャの作成に失敗しました\n");
      return -1;
    }
    void* bits = nullptr;
    int pitch = 0;
    if (Device().D3D9Texture_LockRect != nullptr &&
        Device().D3D9Texture_LockRect(MaskD3D9.imageTexture, nullptr, &bits, &pitch) == 0 &&
        bits != nullptr) {
      // The new image texture starts with every texel zero across the whole power-of-two size,
      // matching an all-zero layer.
      for (int y = 0; y < th; ++y) {
        std::memset(static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(y) * pitch, 0,
                    static_cast<size_t>(tw) * MaskD3D9.alphaBytes);
      }
      Device().D3D9Texture_UnlockRect(MaskD3D9.imageTexture);
    }
  }
  if (MaskD3D9.screenTexture == nullptr) {
    MaskD3D9.screenTexture =
        Device().D3D9Dev_CreateTexture(tw, th, 1, kUsageRenderTarget, colorFormat, kPoolDefault);
    if (MaskD3D9.screenTexture == nullptr) {
      LogAddUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
      return -1;
    }
    // Level 0 of the screen texture is the surface that render targets and stretch copies use.
    MaskD3D9.screenSurface = Device().D3D9Texture_GetSurfaceLevel0 != nullptr
                                 ? Device().D3D9Texture_GetSurfaceLevel0(MaskD3D9.screenTexture)
                                 : nullptr;
  }
  return 0;
}

int SetAside() {
  // Moves the current textures into the old fields and clears them, so the next first step creates
  // fresh ones and the second step can copy from the old ones and release them.
  MaskD3D9.oldImageTexture = MaskD3D9.imageTexture;
  MaskD3D9.oldScreenTexture = MaskD3D9.screenTexture;
  MaskD3D9.oldScreenSurface = MaskD3D9.screenSurface;
  MaskD3D9.imageTexture = nullptr;
  MaskD3D9.screenTexture = nullptr;
  MaskD3D9.screenSurface = nullptr;
  return 0;
}

// Called with the old layer's size after the layer bytes were copied into the grown buffer, so the
// upload covers them.
int Step2(int width, int height) {
  UpdateImage(0, 0, width, height);
  // The upload has just rewritten everything the old image texture held, so it is released without
  // a copy.
  Release(MaskD3D9.oldImageTexture);
  StretchCopy(MaskD3D9.oldScreenSurface, MaskD3D9.screenSurface, platform::RECT{0, 0, width, height});
  if (Device().D3D9Dev_GetRenderTarget != nullptr && MaskD3D9.oldScreenSurface != nullptr) {
    // Any of the eight render target slots still bound to the old surface is moved to the new one
    // before the old one is released.
    for (int slot = 0; slot < 8; ++slot) {
      if (Device().D3D9Dev_GetRenderTarget(slot) == MaskD3D9.oldScreenSurface) {
        SetRenderTarget(slot, MaskD3D9.screenSurface);
      }
    }
  }
  Release(MaskD3D9.oldScreenSurface);
  Release(MaskD3D9.oldScreenTexture);
  return 0;
}

void* RealTarget() {
  return Device().Graphics_D3D9_GetDrawTargetSurface != nullptr
             ? Device().Graphics_D3D9_GetDrawTargetSurface()
             : nullptr;
}

int BeginDraw(int left, int top, int right, int bottom) {
  // Masked draws go into the screen surface, so its rectangle is first refreshed from the real
  // target, which is also remembered for the finish.
  if (MaskLayer.active == 0 || MaskD3D9.screenSurface == nullptr) return 0;
  MaskD3D9.realSurface = RealTarget();
  StretchCopy(MaskD3D9.realSurface, MaskD3D9.screenSurface, platform::RECT{left, top, right, bottom});
  return 0;
}

int FinishDraw(int left, int top, int right, int bottom) {
  if (MaskLayer.active == 0 || MaskD3D9.screenSurface == nullptr) return 0;
  // The quad is drawn onto the real target, then the screen surface becomes the target again so
  // later masked draws stay redirected.
  SetRenderTarget(0, MaskD3D9.realSurface);
  ApplyViewport();
  const float tw = static_cast<float>(MaskD3D9.textureWidth);
  const float th = static_cast<float>(MaskD3D9.textureHeight);
  // Corners in strip order: top-left, top-right, bottom-left, bottom-right.
  const int xs[4] = {left, right, left, right};
  const int ys[4] = {top, top, bottom, bottom};
  VERTEX_BLENDTEX_2D strip[4];
  for (int corner = 0; corner < 4; ++corner) {
    // Texture coordinates divide by the power-of-two size: x 640 on a texture 1024 wide gives u
    // 0.625.
    const float u = static_cast<float>(xs[corner]) / tw;
    const float v = static_cast<float>(ys[corner]) / th;
    // The half-pixel shift lines up Direct3D 9 pixel centres with texel centres.
    strip[corner] = {static_cast<float>(xs[corner]) - 0.5f, static_cast<float>(ys[corner]) - 0.5f,
                     0.0f, 1.0f, 0xFFFFFFFFu, 0xFFFFFFFFu, u, v, u, v};
  }
  if (Device().Graphics_D3D9_DrawMaskedQuad != nullptr) {
    Device().Graphics_D3D9_DrawMaskedQuad(MaskD3D9.screenTexture, MaskD3D9.imageTexture, strip);
  }
  SetRenderTarget(0, MaskD3D9.screenSurface);
  ApplyViewport();
  return 0;
}

int Fill(int value) {
  if (MaskD3D9.imageTexture == nullptr || Device().D3D9Texture_LockRect == nullptr) return 0;
  void* bits = nullptr;
  int pitch = 0;
  if (Device().D3D9Texture_LockRect(MaskD3D9.imageTexture, nullptr, &bits, &pitch) != 0 ||
      bits == nullptr) {
    return -1;
  }
  // Only the screen-sized part, capped by the texture, is filled, and every byte of each texel is
  // set, alpha included.
  const int rows = std::min(GraphicsScreen.height, MaskD3D9.textureHeight);
  const int columns = std::min(GraphicsScreen.width, MaskD3D9.textureWidth);
  for (int y = 0; y < rows; ++y) {
    std::memset(static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(y) * pitch, value != 0 ? 0xFF : 0,
                static_cast<size_t>(columns) * MaskD3D9.alphaBytes);
  }
  Device().D3D9Texture_UnlockRect(MaskD3D9.imageTexture);
  return 0;
}

int ReleaseLayer() {
  Release(MaskD3D9.imageTexture);
  Release(MaskD3D9.screenSurface);
  Release(MaskD3D9.screenTexture);
  return 0;
}

int ApplyUse() {
  // Draws go to the mask screen only while the layer is active and has its surface; otherwise they
  // go to the real target.
  void* surface = MaskLayer.active != 0 && MaskD3D9.screenSurface != nullptr ? MaskD3D9.screenSurface
                                                                            : RealTarget();
  // Queued vertices and model draws are flushed first so they land on the target they were issued
  // for.
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  SetRenderTarget(0, surface);
  if (Device().Graphics_D3D9_SetupDepthBuffer != nullptr) Device().Graphics_D3D9_SetupDepthBuffer();
  ApplyViewport();
  return 0;
}

}  // namespace

// The mask layer reaches each of these steps through the table's mask members, the image update
// included.
void Mask_InstallD3D9Steps(D3D9BackendTable* table) {
  table->Mask_D3D9_SetAsideLayer = &SetAside;
  table->Mask_D3D9_CreateLayerStep1 = &Step1;
  table->Mask_D3D9_CreateLayerStep2 = &Step2;
  table->Mask_D3D9_BeginDraw = &BeginDraw;
  table->Mask_D3D9_FinishDraw = &FinishDraw;
  table->Mask_D3D9_Fill = &Fill;
  table->Mask_D3D9_ReleaseLayer = &ReleaseLayer;
  table->Mask_D3D9_ApplyUse = &ApplyUse;
  table->Mask_D3D9_UpdateImage = &UpdateImage;
}
