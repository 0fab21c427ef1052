// The depth target of the draw target on the Direct3D 11 backend.
#include "Direct3D11/D3D11DepthTarget.h"

#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"

using namespace platform;

// Zero-initialized, so until the device fills it the screen fallback binds a null texture and
// view, and its size reads 0 by 0.
D3D11ScreenDepthBuffer D3D11ScreenDepth{};

namespace {

int BindScreenDepth() {
  return Graphics_D3D11_RenderState_BindDepthStencil(D3D11ScreenDepth.texture,
                                                     D3D11ScreenDepth.view);
}

// The graph's own depth at the mip level; false when it has none.
bool BindGraphDepth(const GraphRecord* graph, int mip) {
  // Only the first tile's textures are used; a graph with no image, no textures, no depth texture
  // or no depth views gives false and binds nothing.
  if (graph == nullptr || graph->image == nullptr || graph->image->textureCount < 1) return false;
  D3D11ImageTextures* textures = Graphics_D3D11_TileTextures(&graph->image->tiles[0]);
  if (textures == nullptr || textures->depthTexture == nullptr || textures->depthViews == nullptr)
    return false;
  // A mip count below 1 counts as one level, and a mip outside 0 .. levels - 1 falls back to level
  // 0: mipCount 0 with mip 2 gives level 0.
  const int levels = graph->image->mipCount < 1 ? 1 : graph->image->mipCount;
  const int level = mip < 0 || mip >= levels ? 0 : mip;
  Graphics_D3D11_RenderState_BindDepthStencil(textures->depthTexture, textures->depthViews[level]);
  return true;
}

}  // namespace

// Tries in order a shadow map registered for target slot 0, then the given view, then the graphs
// by size; every path returns 0, even the one that binds nothing.
int Graphics_D3D11_BindDepthForDrawTarget(ID3D11DepthStencilView* view) {
  const DrawState& draw = GraphicsDrawState;
  const RenderTargetSlot& slot = draw.targets[0];
  if (slot.target > 0) {
    if (ShadowMapRecord* shadowMap = Graphics_ShadowMap_LookupRecord(slot.target, 0)) {
      // The shadow map's backend part must be this backend's D3D11ShadowMapPart, since the cast is
      // unchecked.
      auto* part = static_cast<D3D11ShadowMapPart*>(shadowMap->backend);
      Graphics_D3D11_RenderState_BindDepthStencil(part->depthTexture, part->depthView);
      return 0;
    }
  }
  if (view != nullptr) {
    // The cache keeps no references: GetResource's one is given back.
    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    // The view's resource must be a 2D texture; the cast is unchecked.
    Graphics_D3D11_RenderState_BindDepthStencil(static_cast<ID3D11Texture2D*>(resource), view);
    if (resource != nullptr) resource->Release();
    return 0;
  }
  const GraphRecord* target =
      slot.target > 0 ? Graphics_Image_LookupGraphRecord(slot.target, 0) : nullptr;
  const GraphRecord* depth = draw.depthBufferGraph > 0
                                 ? Graphics_Image_LookupGraphRecord(draw.depthBufferGraph, 0)
                                 : nullptr;
  // With no target graph the depth graph is used only when its size equals the draw target's
  // exactly; otherwise the screen's depth is bound.
  if (target == nullptr) {
    if (depth != nullptr && depth->width == draw.targetWidth && depth->height == draw.targetHeight &&
        BindGraphDepth(depth, slot.mip))
      return 0;
    BindScreenDepth();
    return 0;
  }
  // A depth graph smaller in either dimension is passed over: a 512 by 512 target with a 256 by
  // 512 depth graph binds the target's own depth, else the screen's when sizes match, else none.
  if (depth == nullptr || depth->width < target->width || depth->height < target->height) {
    if (BindGraphDepth(target, slot.mip)) return 0;
    if (target->width == D3D11ScreenDepth.width && target->height == D3D11ScreenDepth.height) {
      BindScreenDepth();
    } else {
      Graphics_D3D11_RenderState_BindDepthStencil(nullptr, nullptr);
    }
    return 0;
  }
  // Here the depth graph is at least the target's size, e.g. 1024 by 1024 for a 512 by 512 target;
  // it gets the target slot's mip level.
  if (!BindGraphDepth(depth, slot.mip)) BindScreenDepth();
  return 0;
}
