// The Direct3D 11 steps of the mask layer.
#include "Direct3D11/D3D11Mask.h"

#include <algorithm>

#include "Direct3D11/D3D11Adapter.h"
#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Buffer.h"
#include "Direct3D11/D3D11DepthTarget.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Screen.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11StretchCopy.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShaderHandles.h"
#include "Log.h"
#include "Model/ModelHooks.h"

using namespace platform;

// The backend's single mask state; every pointer is null until CreateLayerStep1 creates the
// textures and views.
MaskD3D11State MaskD3D11{};

namespace {

// Releases the render-target view, the shader view and the texture, then zeroes all three pointers
// so that CreateLayerStep1 sees a null texture and creates a new one.
void ReleaseTarget(D3D11MaskTarget& target) {
  D3D11RTV_ReleaseCounted(target.target);
  D3D11SRV_ReleaseCounted(target.view);
  D3D11Texture2D_ReleaseCounted(target.texture);
  target = D3D11MaskTarget{};
}

// Nulling both pointers makes the next CreateLayerStep1 create the image texture again and upload
// the whole layer.
void ReleaseImage() {
  D3D11SRV_ReleaseCounted(MaskD3D11.imageView);
  D3D11Texture2D_ReleaseCounted(MaskD3D11.imageTexture);
  MaskD3D11.imageView = nullptr;
  MaskD3D11.imageTexture = nullptr;
}

// Uploads the layer bytes of the rectangle, clipped to the layer, into the
// mask image texture.
void UploadLayer(int left, int top, int right, int bottom) {
  // With no image texture or no layer buffer, nothing is uploaded.
  if (MaskD3D11.imageTexture == nullptr || MaskLayer.buffer == nullptr) return;
  // Clips to the layer. For example, (-5, 10, 300, 20) on a layer 256 wide becomes (0, 10, 256,
  // 20), and a rectangle that is empty after clipping returns early.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, MaskLayer.width);
  bottom = std::min(bottom, MaskLayer.height);
  if (left >= right || top >= bottom) return;
  const D3D11_BOX box{static_cast<UINT>(left), static_cast<UINT>(top), 0,
                      static_cast<UINT>(right), static_cast<UINT>(bottom), 1};
  // The source pointer addresses the box's first pixel, at one byte per pixel and the layer's
  // pitch per row, because UpdateSubresource reads the box's rows from this address.
  const uint8_t* first = MaskLayer.buffer + static_cast<ptrdiff_t>(top) * MaskLayer.pitch + left;
  D3D11Ctx_UpdateSubresource(MaskD3D11.imageTexture, 0, &box, first,
                             static_cast<UINT>(MaskLayer.pitch), 0);
}

// The draw target's own render target: a shadow map's, the draw-target
// graph's face and level, the sub back buffer or the main back buffer.
D3D11MaskTarget RealTarget() {
  // Only render-target slot 0 is looked at.
  const RenderTargetSlot& slot = GraphicsDrawState.targets[0];
  // A positive handle is tried as a shadow map first, then as a draw-target graph.
  if (slot.target > 0) {
    if (ShadowMapRecord* shadowMap = Graphics_ShadowMap_LookupRecord(slot.target, 0)) {
      const auto* part = static_cast<const D3D11ShadowMapPart*>(shadowMap->backend);
      return {part->texture, part->view, part->target};
    }
    const GraphRecord* graph = Graphics_Image_LookupGraphRecord(slot.target, 0);
    if (graph != nullptr && graph->image != nullptr && graph->image->textureCount > 0) {
      D3D11ImageTextures* textures = Graphics_D3D11_TileTextures(&graph->image->tiles[0]);
      // An empty target makes the later CopyRect return -1, so the copy is skipped.
      if (textures == nullptr || textures->targets == nullptr) return {};
      // Each face has mipCount targets, with 0 counted as 1. For example, with 4 levels, face 2 at
      // level 1 is index 2*4+1 = 9.
      const int levels = graph->image->mipCount < 1 ? 1 : graph->image->mipCount;
      const int index = slot.surface * levels + slot.mip;
      return {textures->texture, textures->view, textures->targets[index]};
    }
    return {};
  }
  const D3D11SubBackBuffer& sub = D3D11SubBackBufferState;
  // A sub back buffer, when one exists, is used instead of the main window's back buffer.
  if (sub.texture != nullptr) return {sub.texture, sub.view, sub.target};
  const D3D11OutputWindow& main = D3D11OutputWindows.slots[D3D11OutputWindows.mainIndex];
  return {main.buffer, main.bufferView, main.bufferTarget};
}

void SetViewportToDrawArea() {
  const int* area = GraphicsDrawState.drawArea;
  Graphics_D3D11_RenderState_SetViewportRect(
      static_cast<float>(area[0]), static_cast<float>(area[1]), static_cast<float>(area[2]),
      static_cast<float>(area[3]));
}

// A plain copy, or with throughMask the mask image as the shader's second
// input. Neither blends: the mask shader leaves out the pixels it keeps back.
int CopyRect(const D3D11MaskTarget& source, const D3D11MaskTarget& dest, const RECT& rect,
             ID3D11PixelShader* shader, bool throughMask) {
  // The callers ignore this -1.
  if (source.texture == nullptr || dest.texture == nullptr) return -1;
  // The source and destination rectangles are the same, so the pixels are copied in place, not
  // stretched.
  return Graphics_D3D11_ShaderStretchBlt(
      source.texture, source.view, &rect, dest.texture, dest.target, &rect, 0, 0, nullptr,
      shader, throughMask ? MaskD3D11.imageTexture : nullptr,
      throughMask ? MaskD3D11.imageView : nullptr, throughMask ? &rect : nullptr, nullptr, 0,
      nullptr, 0);
}

}  // namespace

// Keeps the old screen in oldScreen and empties screen, so CreateLayerStep1 creates a screen
// texture of the new size. CreateLayerStep2 then copies the old contents over and releases them.
int Mask_D3D11_SetAsideLayer() {
  MaskD3D11.oldScreen = MaskD3D11.screen;
  MaskD3D11.screen = D3D11MaskTarget{};
  // The image is uploaded again from the layer by the second step.
  ReleaseImage();
  return 0;
}

// Creates only the textures that are still null; an existing image or screen is kept at its
// current size. The one desc serves both textures, and the Format and BindFlags are set for each.
int Mask_D3D11_CreateLayerStep1(int width, int height) {
  const DXGI_FORMAT screenFormat = D3D11Formats.screen;
  if (screenFormat == 0) {
    LogAddUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  if (MaskD3D11.imageTexture == nullptr) {
    desc.Format = MaskD3D11ImageFormat;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (D3D11Dev_CreateTexture2D(&desc, nullptr, &MaskD3D11.imageTexture) != S_OK) {
      MaskD3D11.imageTexture = nullptr;
      LogAddUtf16(u"マスクイメージ用テクスチャの作成に失敗しました\n");
      return -1;
    }
    if (D3D11Dev_CreateShaderResourceView(MaskD3D11.imageTexture, nullptr, &MaskD3D11.imageView) !=
        S_OK) {
      MaskD3D11.imageView = nullptr;
      LogAddUtf16(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました\n");
      return -1;
    }
    // A new image texture starts with no contents, so the whole layer is copied in.
    UploadLayer(0, 0, MaskLayer.width, MaskLayer.height);
  }
  D3D11MaskTarget& screen = MaskD3D11.screen;
  if (screen.texture == nullptr) {
    desc.Format = screenFormat;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    if (D3D11Dev_CreateTexture2D(&desc, nullptr, &screen.texture) != S_OK) {
      screen.texture = nullptr;
      LogAddUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
      return -1;
    }
    if (D3D11Dev_CreateShaderResourceView(screen.texture, nullptr, &screen.view) != S_OK) {
      screen.view = nullptr;
      LogAddUtf16(u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました\n");
      return -1;
    }
    if (D3D11Dev_CreateRenderTargetView(screen.texture, nullptr, &screen.target) != S_OK) {
      screen.target = nullptr;
      LogAddUtf16(u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました\n");
      return -1;
    }
  }
  return 0;
}

int Mask_D3D11_CreateLayerStep2(int oldWidth, int oldHeight) {
  // Uploads the old area, clipped to the layer's current size.
  UploadLayer(0, 0, oldWidth, oldHeight);
  D3D11MaskTarget& old = MaskD3D11.oldScreen;
  if (old.texture != nullptr && MaskD3D11.screen.texture != nullptr)
    CopyRect(old, MaskD3D11.screen, RECT{0, 0, oldWidth, oldHeight}, nullptr, false);
  // Any slot that still has the old screen's render-target view bound is rebound to the new screen
  // before the old one is released below.
  if (old.target != nullptr) {
    for (int slot = 0; slot < D3D11RenderTargetSlots; ++slot) {
      if (D3D11State.renderTargetViews[slot] == old.target)
        Graphics_D3D11_RenderState_BindRenderTarget(MaskD3D11.screen.texture,
                                                    MaskD3D11.screen.target, slot);
    }
  }
  // Also zeroes oldScreen.
  ReleaseTarget(old);
  return 0;
}

int Mask_D3D11_BeginDraw(int left, int top, int right, int bottom) {
  // Without an active mask or a screen texture, nothing is done.
  if (MaskLayer.active == 0 || MaskD3D11.screen.texture == nullptr) return 0;
  // Saved so that FinishDraw writes back into the same target that was copied from here.
  MaskD3D11.real = RealTarget();
  // Starts the screen with the target's current pixels, so that the masked draw lands over them.
  CopyRect(MaskD3D11.real, MaskD3D11.screen, RECT{left, top, right, bottom}, nullptr, false);
  return 0;
}

int Mask_D3D11_FinishDraw(int left, int top, int right, int bottom) {
  // Shares the early return of BeginDraw, so a draw that began with no copy also finishes with
  // none.
  if (MaskLayer.active == 0 || MaskD3D11.screen.texture == nullptr) return 0;
  // Drawn pixels go over as they are where the mask byte is 0, alpha and
  // all, as on the other renderers; elsewhere the target keeps its own.
  CopyRect(MaskD3D11.screen, MaskD3D11.real, RECT{left, top, right, bottom},
           D3D11Shaders.reverseMaskSet[1], true);
  return 0;
}

// The value is not used.
int Mask_D3D11_Fill(int /*value*/) {
  // The layer already holds the new bytes.
  UploadLayer(0, 0, MaskLayer.width, MaskLayer.height);
  return 0;
}

// Re-uploads only the changed rectangle, clipped to the layer.
int Mask_D3D11_UpdateImage(int left, int top, int right, int bottom) {
  UploadLayer(left, top, right, bottom);
  return 0;
}

// Afterwards both textures are null, so a later CreateLayerStep1 creates everything again.
int Mask_D3D11_ReleaseLayer() {
  ReleaseTarget(MaskD3D11.screen);
  ReleaseImage();
  return 0;
}

int Mask_D3D11_ApplyUse() {
  // While a mask is active, draws go into the screen texture; otherwise they go to the real
  // target.
  const D3D11MaskTarget target = MaskLayer.active != 0 && MaskD3D11.screen.texture != nullptr
                                     ? MaskD3D11.screen
                                     : RealTarget();
  // Queued vertices and pending model draws are flushed first, so they land on the previously
  // bound target.
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  Graphics_D3D11_RenderState_BindRenderTarget(target.texture, target.target, 0);
  // No depth buffer is bound with this target.
  Graphics_D3D11_BindDepthForDrawTarget(nullptr);
  // The viewport is reset to the draw area after the target change.
  SetViewportToDrawArea();
  return 0;
}

// Fills in each of the table's nine mask entries.
void Mask_InstallD3D11Steps(D3D11BackendTable* table) {
  table->Mask_D3D11_SetAsideLayer = &Mask_D3D11_SetAsideLayer;
  table->Mask_D3D11_CreateLayerStep1 = &Mask_D3D11_CreateLayerStep1;
  table->Mask_D3D11_CreateLayerStep2 = &Mask_D3D11_CreateLayerStep2;
  table->Mask_D3D11_BeginDraw = &Mask_D3D11_BeginDraw;
  table->Mask_D3D11_FinishDraw = &Mask_D3D11_FinishDraw;
  table->Mask_D3D11_Fill = &Mask_D3D11_Fill;
  table->Mask_D3D11_ReleaseLayer = &Mask_D3D11_ReleaseLayer;
  table->Mask_D3D11_ApplyUse = &Mask_D3D11_ApplyUse;
  table->Mask_D3D11_UpdateImage = &Mask_D3D11_UpdateImage;
}
