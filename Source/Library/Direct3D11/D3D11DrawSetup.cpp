// The Direct3D 11 backend's per-draw set-up and blend-graph selection.
#include "Direct3D11/D3D11DrawSetup.h"

#include <cstring>

#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Present.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Model/ModelHooks.h"

using namespace platform;
namespace Flag = D3D11SetupFlag;

namespace {

// Compared with each sampler description's AddressU and AddressV fields and sent as both when a
// draw does not ask for its own address modes.
constexpr int kClamp = 3;

// Lighting is on only when the draw asks for it and the front end has not turned it off; pending
// light changes go through Graphics_Light_ApplyEnabledLights instead of SetLighting(1), and
// otherwise the call is made only when the record differs.
void Lighting(uint32_t flags) {
  const DrawState& draw = GraphicsDrawState;
  if ((flags & Flag::kLighting) != 0 && draw.lightingOff == 0) {
    if (Lights.changed != 0) {
      Graphics_Light_ApplyEnabledLights();
    } else if (D3D11State.lightingEnable == 0) {
      Graphics_D3D11_RenderState_SetLighting(1);
    }
  } else if (D3D11State.lightingEnable != 0) {
    Graphics_D3D11_RenderState_SetLighting(0);
  }
}

// Runs only after the front end marks its material changed, and clears that mark before copying
// into a zeroed record, so a second set-up sends nothing.
void Material() {
  DrawState& draw = GraphicsDrawState;
  if (draw.materialChanged == 0) return;
  draw.materialChanged = 0;
  const DrawMaterial& source = draw.material;
  D3D11MaterialRecord material{};
  std::memcpy(material.diffuse, source.diffuse, sizeof material.diffuse);
  std::memcpy(material.ambient, source.ambient, sizeof material.ambient);
  std::memcpy(material.specular, source.specular, sizeof material.specular);
  std::memcpy(material.emissive, source.emissive, sizeof material.emissive);
  material.power = source.power;
  Graphics_D3D11_RenderState_ApplyMaterial(&material);
}

// kDepth3D picks the 3D or the 2D group of four front-end values; with the test off, writing is
// also forced off, while compare and bias keep whatever the record last held.
void Depth(uint32_t flags) {
  const DrawState& draw = GraphicsDrawState;
  const bool use3D = (flags & Flag::kDepth3D) != 0;
  const int enable = use3D ? draw.depth3DUse : draw.depth2DUse;
  const int write = use3D ? draw.depth3DWrite : draw.depth2DWrite;
  const int compare = use3D ? draw.depth3DCompare : draw.depth2DCompare;
  const int bias = use3D ? draw.depth3DBias : draw.depth2DBias;
  if (enable != 0) {
    Graphics_D3D11_RenderState_SetDepthTest(1);
    Graphics_D3D11_RenderState_SetZWriteEnable(write);
    Graphics_D3D11_RenderState_SetZFunc(compare);
    Graphics_D3D11_RenderState_SetDepthBias(bias);
    return;
  }
  Graphics_D3D11_RenderState_SetDepthTest(0);
  Graphics_D3D11_RenderState_SetZWriteEnable(0);
}

// Decides between the alpha channel and the alpha test for textured transparent images. For
// example, blend mode 0 with filter mode 0 and an image with only a transparent colour gives
// useTest 1 and useChannel 0; the same image under blend mode 3, or under filter mode 1 without
// kWholePixel, gives useChannel 1 instead.
void BlendAndAlpha(uint32_t flags) {
  const DrawState& draw = GraphicsDrawState;
  D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
  int useChannel = 0;
  int useTest = 0;
  if ((flags & Flag::kTextured) != 0 && (flags & Flag::kTransparent) != 0 &&
      (flags & (Flag::kImageAlpha | Flag::kImageTransparentColor)) != 0) {
    if ((draw.blendMode != 0 && draw.blendMode != 8) ||
        (draw.textureFilterMode == 1 && (flags & Flag::kWholePixel) == 0)) {
      useChannel = 1;
    } else {
      useChannel = (flags & Flag::kImageAlpha) != 0 ? 1 : 0;
      useTest = (flags & Flag::kImageTransparentColor) != 0 ? 1 : 0;
    }
  }
  Graphics_D3D11_DrawState_SetColorSwitch(draw.colorSwitch);
  Graphics_D3D11_DrawState_SetKeepDestAlpha(draw.keepDestAlpha);
  Graphics_D3D11_RenderState_SetDrawBlend(draw.blendMode, draw.blendCustom, useTest, useChannel);
  Graphics_D3D11_DrawState_SetAlphaTest(draw.alphaTestMode, draw.alphaTestRef);
  // Another path (a model, a filter) may have bound its own pixel shader.
  const bool foreignPixelShader = ShaderAvailable != 0 && D3D11State.pixelShaderStandard == 0;
  // The standard 2D set-up runs again when it is pending, the texture changed, or a non-standard
  // pixel shader is bound while shaders are available.
  if (settings.setupPending != 0 || settings.textureChanged != 0 || foreignPixelShader)
    Graphics_D3D11_SetupStandard2DDraw();
}

// Only front-end modes 1 and 2 pass through; any other mode, or a draw without kCulling, sends 0.
void Culling(uint32_t flags) {
  if ((flags & Flag::kCulling) != 0) {
    const int mode = GraphicsDrawState.cullMode;
    Graphics_D3D11_RenderState_SetCulling(mode == 1 || mode == 2 ? mode : 0);
    return;
  }
  Graphics_D3D11_RenderState_SetCulling(0);
}

// Sends the transform once per front-end load, then sets settingsChanged, which SetupDrawState
// cleared earlier, so the next draw runs the full set-up again.
void TextureTransform() {
  DrawState& draw = GraphicsDrawState;
  if (draw.textureTransformLoaded != 0) return;
  Graphics_D3D11_RenderState_SetTextureTransform(draw.textureTransformUse, &draw.textureTransform);
  draw.textureTransformLoaded = 1;
  D3D11State.settingsChanged = 1;
}

// With kAddressModes all 16 samplers follow the front end's per-sampler U and V, and an equal pair
// costs one combined call; without it only samplers 0 to 3 are forced to clamp and the rest keep
// their modes.
void AddressModes(uint32_t flags) {
  const DrawState& draw = GraphicsDrawState;
  if ((flags & Flag::kAddressModes) != 0) {
    for (int sampler = 0; sampler < D3D11SamplerSlots; ++sampler) {
      const D3D11_SAMPLER_DESC& desc = D3D11State.samplerDesc[sampler];
      const int u = draw.addressU[sampler];
      const int v = draw.addressV[sampler];
      const bool uDiffers = desc.AddressU != static_cast<UINT>(u);
      const bool vDiffers = desc.AddressV != static_cast<UINT>(v);
      if (u == v) {
        if (uDiffers || vDiffers) Graphics_D3D11_RenderState_SetTextureAddress(u, sampler);
        continue;
      }
      if (uDiffers) Graphics_D3D11_RenderState_SetTextureAddressU(u, sampler);
      if (vDiffers) Graphics_D3D11_RenderState_SetTextureAddressV(v, sampler);
    }
    return;
  }
  for (int sampler = 0; sampler < 4; ++sampler) {
    const D3D11_SAMPLER_DESC& desc = D3D11State.samplerDesc[sampler];
    if (desc.AddressU == kClamp && desc.AddressV == kClamp) continue;
    Graphics_D3D11_RenderState_SetTextureAddressU(kClamp, sampler);
    Graphics_D3D11_RenderState_SetTextureAddressV(kClamp, sampler);
  }
}

}  // namespace

// Both change marks are cleared first, so anything that sets them during this set-up makes the
// next draw run it again; the flags are stored last for Graphics_D3D11_SetupNeeded.
void Graphics_D3D11_SetupDrawState(uint32_t flags) {
  DrawState& draw = GraphicsDrawState;
  D3D11State.settingsChanged = 0;
  draw.settingsChanged = 0;
  Lighting(flags);
  Material();
  // A front-end material source of 0 means the colour comes from the vertices.
  Graphics_D3D11_RenderState_SetUseVertexDiffuse(draw.materialSourceDiffuse == 0 ? 1 : 0);
  Graphics_D3D11_RenderState_SetUseVertexSpecular(draw.materialSourceSpecular == 0 ? 1 : 0);
  Graphics_D3D11_RenderState_SetSpecular(
      (flags & Flag::kSpecular) != 0 && draw.specularOff == 0 ? 1 : 0);
  Depth(flags);
  Graphics_D3D11_RenderState_SetFillMode(draw.fillMode);
  Graphics_D3D11_RenderState_SetFogEnable((flags & Flag::kFog) != 0 ? draw.fogEnabled : 0);
  // kKeepBlend leaves blend, alpha test and the 2D shader set-up as they are.
  if ((flags & Flag::kKeepBlend) == 0) BlendAndAlpha(flags);
  Graphics_D3D11_RenderState_SetDrawMode(draw.textureFilterMode);
  Graphics_D3D11_RenderState_SetAnisotropy(draw.maxAnisotropy, -1);
  Culling(flags);
  TextureTransform();
  AddressModes(flags);
  D3D11DrawSettings2D.lastSetupFlags = flags;
}

// For example, with both marks clear, a draw passing kFog after one that passed 0 still needs the
// set-up, because the stored flags differ.
bool Graphics_D3D11_SetupNeeded(uint32_t flags) {
  return GraphicsDrawState.settingsChanged != 0 || D3D11State.settingsChanged != 0 ||
         D3D11DrawSettings2D.lastSetupFlags != flags;
}

void Graphics_D3D11_SetupDrawStateIfNeeded(uint32_t flags) {
  if (Graphics_D3D11_SetupNeeded(flags)) Graphics_D3D11_SetupDrawState(flags);
}

// Needs a hardware image whose first tile has a texture; that tile's texture, view and size are
// bound, and null parameters become two zeros.
int Graphics_D3D11_SetBlendImage(GraphRecord* blend, int kind, const int* parameters) {
  if (D3D11_HasDevice() == 0) return -1;
  D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
  if (blend != nullptr && blend->image != nullptr && blend->image->desc.hardware != 0 &&
      blend->drawTileCount > 0 && blend->DrawTiles()[0].texture != nullptr) {
    TextureTile* tile = blend->DrawTiles()[0].texture;
    D3D11ImageTextures* textures = Graphics_D3D11_TileTextures(tile);
    Graphics_D3D11_DrawState_BindBlendTexture(textures->texture, textures->view,
                                              tile->textureWidth, tile->textureHeight);
    static constexpr int kNoParameters[2] = {};
    Graphics_D3D11_DrawState_SetBlendGraphParams(kind,
                                                 parameters != nullptr ? parameters : kNoParameters);
    return 0;
  }
  // Without force, nothing happens when no blend texture is bound; otherwise the vertex batch and
  // then the pending model draw are drawn first, so they keep the old blend texture. With force it
  // is dropped without drawing.
  GraphicsDrawState.blendGraph = -1;
  if (D3D11State.force == 0) {
    if (settings.blendTexture == nullptr) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushPendingDraw();
  }
  Graphics_D3D11_DropBlendTexture();
  return 0;
}
