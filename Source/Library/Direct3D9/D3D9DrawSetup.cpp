// The Direct3D 9 backend's per-draw set-up, user-shader set-up, direct
// vertex-list draws and the re-send of the draw settings.
#include "Direct3D9/D3D9DrawSetup.h"

#include <cstring>

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Blend.h"
#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9Shader.h"
#include "Direct3D9/D3D9ShaderConstant.h"
#include "Direct3D9/D3D9Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/Transforms.h"
#include "Graphics/VertexRecords.h"
#include "Model/ModelHooks.h"

using namespace platform;
namespace Flag = D3D9SetupFlag;

namespace {

constexpr int kClamp = D3DTADDRESS_CLAMP;

// Several steps skip their cached-value comparison while force is set, so that every setting
// reaches the device. ResendStateAfterReset sets force for the length of the re-send.
D3D9RenderStateCache& Cache() { return D3D9RenderState; }
bool Forced() { return D3D9RenderState.force != 0; }

// Batched vertices and any pending model draw must go out before a device state changes; otherwise
// they would be drawn with the new state.
void FlushPending() {
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
}

D3DCOLORVALUE Colour(const float values[4]) { return {values[0], values[1], values[2], values[3]}; }

D3DMATERIAL9 FrontEndMaterial() {
  const DrawMaterial& source = GraphicsDrawState.material;
  D3DMATERIAL9 material{};
  material.Diffuse = Colour(source.diffuse);
  material.Ambient = Colour(source.ambient);
  material.Specular = Colour(source.specular);
  material.Emissive = Colour(source.emissive);
  material.Power = source.power;
  return material;
}

// Step 2.
void ClearShaders(uint32_t flags) {
  // With kKeepShaders the bound vertex and pixel shaders stay as they are.
  if ((flags & Flag::kKeepShaders) != 0) return;
  Graphics_D3D9_RenderState_ClearVertexShader(1);
  D3D9RenderStateCache& cache = Cache();
  // A pixel shader counts as foreign when one is bound but it is not the standard 2D one. That is
  // the only case that needs unbinding here, apart from a forced re-send.
  const bool foreign = cache.standard2DPixelShader == 0 && cache.pixelShader != nullptr;
  if ((Forced() || foreign) && D3D9_HasDevice() != 0) {
    // Under force the null shader is sent even when the cache already holds null, because the
    // cache cannot be trusted after a reset.
    if (Forced() || cache.pixelShader != nullptr) D3D9Dev_SetPixelShader(nullptr);
    cache.pixelShader = nullptr;
    cache.standard2DPixelShader = 0;
    cache.settingsChanged = 1;
  }
}

// Step 3: DrawPrimitiveUP leaves stream 0 and the indices unbound.
void ForgetStreams() {
  D3D9RenderStateCache& cache = Cache();
  // Nothing to forget: the stream and index slots are already empty in the cache.
  if (cache.indexBuffer == nullptr && cache.vertexBuffer == nullptr && !Forced()) return;
  cache.indexBuffer = nullptr;
  cache.vertexBuffer = nullptr;
  cache.vertexStride = 0;
}

// Step 4.
void Lighting(uint32_t flags) {
  D3D9RenderStateCache& cache = Cache();
  // Without kLighting only the lighting switch is turned off; the material and vertex-colour
  // sources keep their cached values.
  if ((flags & Flag::kLighting) == 0) {
    if (cache.lighting != 0) Graphics_D3D9_RenderState_SetLighting(0);
    return;
  }
  // With lightingOff set the cached lighting state is left exactly as it was.
  if (GraphicsDrawState.lightingOff != 0) return;
  // When the lights changed, re-applying the enabled lights takes the place of the plain
  // lighting-on call.
  if (Lights.changed != 0) Graphics_Light_ApplyEnabledLights();
  else if (cache.lighting == 0) Graphics_D3D9_RenderState_SetLighting(1);
  DrawState& draw = GraphicsDrawState;
  // The flag is cleared here, so the material is sent only once per change of the front end's
  // material.
  if (draw.materialChanged != 0) {
    draw.materialChanged = 0;
    const D3DMATERIAL9 material = FrontEndMaterial();
    Graphics_D3D9_RenderState_ApplyMaterial(&material);
  }
  // A material source of 0 means the colour comes from the vertex. So vertex diffuse or specular
  // is on exactly when the matching source is 0.
  const int vertexDiffuse = draw.materialSourceDiffuse == 0 ? 1 : 0;
  const int vertexSpecular = draw.materialSourceSpecular == 0 ? 1 : 0;
  if (cache.useVertexDiffuse != vertexDiffuse)
    Graphics_D3D9_RenderState_SetUseVertexDiffuse(vertexDiffuse);
  if (cache.useVertexSpecular != vertexSpecular)
    Graphics_D3D9_RenderState_SetUseVertexSpecular(vertexSpecular);
}

// Step 6.
void Depth(uint32_t flags) {
  const DrawState& draw = GraphicsDrawState;
  D3D9RenderStateCache& cache = Cache();
  const bool use3D = (flags & Flag::kDepth3D) != 0;
  // kDepth3D picks the 3D set of depth settings; otherwise the 2D set is used.
  const int enable = use3D ? draw.depth3DUse : draw.depth2DUse;
  const int write = use3D ? draw.depth3DWrite : draw.depth2DWrite;
  const int compare = use3D ? draw.depth3DCompare : draw.depth2DCompare;
  const int bias = use3D ? draw.depth3DBias : draw.depth2DBias;
  if (enable != 0) {
    if (cache.zEnable != 1) Graphics_D3D9_RenderState_SetDepthTest(1);
    if (cache.zWriteEnable != write) Graphics_D3D9_RenderState_SetZWriteEnable(write);
    if (cache.zFunc != compare) Graphics_D3D9_RenderState_SetZFunc(compare);
    if (cache.depthBias != bias) Graphics_D3D9_RenderState_SetDepthBias(bias);
    return;
  }
  if (cache.zEnable != 0) Graphics_D3D9_RenderState_SetDepthTest(0);
  // With depth off, a 2D draw also turns depth writes off. A 3D draw leaves the cached write
  // setting as it is.
  if (!use3D && cache.zWriteEnable != 0) Graphics_D3D9_RenderState_SetZWriteEnable(0);
}

bool Standard2DMismatch(bool want2D) {
  // Without shader support no standard 2D shader is ever chosen, so there can be no mismatch.
  if (ShaderAvailable == 0) return false;
  const bool bound = Cache().standard2DPixelShader != 0;
  return bound != want2D;
}

// Step 9.
void DrawBlend(uint32_t flags) {
  const DrawState& draw = GraphicsDrawState;
  D3D9RenderStateCache& cache = Cache();
  D3D9DrawSettings2DRecord& settings = D3D9DrawSettings2D;
  // want2D is false only for a 3D draw with specular on. The specular state read here was already
  // brought up to date in SetupDrawState, which runs before this step.
  const bool want2D = !((flags & Flag::kDepth3D) != 0 && cache.specularEnable != 0);
  // kKeepBlend keeps the blend settings and only re-applies when the standard 2D shader choice is
  // wrong for this draw.
  if ((flags & Flag::kKeepBlend) != 0) {
    if (Standard2DMismatch(want2D))
      Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, want2D ? 1 : 0);
    return;
  }
  int useChannel = 0;
  int useTest = 0;
  // The alpha channel and the colour-key test matter only for textured, transparent draws of an
  // image that has alpha or a transparent colour.
  if ((flags & Flag::kTextured) != 0 && (flags & Flag::kTransparent) != 0 &&
      (flags & (Flag::kImageAlpha | Flag::kImageTransparentColor)) != 0) {
    // Any blend mode other than 0 or 8, or filter mode 1 without kWholePixel, forces the alpha
    // channel even for a colour-key image. Example: mode 8, kWholePixel set and only
    // kImageTransparentColor gives useChannel 0 and useTest 1.
    if ((draw.blendMode != 0 && draw.blendMode != 8) ||
        ((flags & Flag::kWholePixel) == 0 && draw.textureFilterMode == 1)) {
      useChannel = 1;
    } else {
      useChannel = (flags & Flag::kImageAlpha) != 0 ? 1 : 0;
      useTest = (flags & Flag::kImageTransparentColor) != 0 ? 1 : 0;
    }
  }
  // Vertex colour is needed when asked for, when any RGB part of colorScale is below 0xFF
  // (0xFFFF80 counts), or while text is drawn.
  const int vertexColor = (flags & Flag::kVertexColor) != 0 ||
                                  (draw.colorScale & 0xFFFFFF) != 0xFFFFFF || draw.textDrawing != 0
                              ? 1
                              : 0;
  if (settings.useVertexColor != vertexColor) Graphics_D3D9_DrawState_SetUseVertexColor(vertexColor);
  const int diffuseAlpha =
      (flags & Flag::kDiffuseAlpha) != 0 || draw.blendMode != 0 || draw.paramInBlendMode0 != 0
          ? 1
          : 0;
  if (settings.useDiffuseAlpha != diffuseAlpha)
    Graphics_D3D9_DrawState_SetUseDiffuseAlpha(diffuseAlpha);
  if (settings.colorSwitch != draw.colorSwitch)
    Graphics_D3D9_DrawState_SetColorSwitch(draw.colorSwitch);
  if (settings.keepDestinationAlpha != draw.keepDestAlpha)
    Graphics_D3D9_DrawState_SetKeepDestAlpha(draw.keepDestAlpha);
  Graphics_D3D9_RenderState_SetBlendTextureParams(draw.blendMode, draw.blendCustom, useTest,
                                                  useChannel);
  Graphics_D3D9_DrawState_SetAlphaTest(draw.alphaTestMode, draw.alphaTestRef);
  // Blend and textures are re-applied only when something marked them, or when the standard 2D
  // shader choice must change.
  if (cache.blendStatePending != 0 || cache.textureChanged != 0 || Standard2DMismatch(want2D))
    Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, want2D ? 1 : 0);
}

// Step 12.
void Culling(uint32_t flags) {
  D3D9RenderStateCache& cache = Cache();
  if ((flags & Flag::kCulling) != 0) {
    const int mode = GraphicsDrawState.cullMode;
    // Cull modes other than 1 and 2 fall back to 0.
    const int wanted = mode == 1 || mode == 2 ? mode : 0;
    if (cache.cullMode != wanted) Graphics_D3D9_RenderState_SetCulling(wanted);
    return;
  }
  // Without kCulling, culling is turned off straight on the device, after a flush unless forcing.
  if (cache.cullMode == 0 || D3D9_HasDevice() == 0) return;
  if (!Forced()) FlushPending();
  D3D9Dev_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  cache.cullMode = 0;
  cache.settingsChanged = 1;
}

// Step 13.
void TextureTransform() {
  DrawState& draw = GraphicsDrawState;
  // The texture transform is sent once and then marked loaded. The front end must clear
  // textureTransformLoaded for it to be sent again.
  if (draw.textureTransformLoaded != 0) return;
  D3DMATRIX matrix{};
  // The front end's transform is copied byte for byte into the D3DMATRIX.
  std::memcpy(&matrix, &draw.textureTransform, sizeof matrix);
  Graphics_D3D9_RenderState_SetTextureTransform(draw.textureTransformUse, &matrix, -1);
  draw.textureTransformLoaded = 1;
  Cache().settingsChanged = 1;
}

// Step 14.
void AddressModes(uint32_t flags) {
  const DrawState& draw = GraphicsDrawState;
  const D3D9RenderStateCache& cache = Cache();
  // With kAddressModes all 8 stages take the front end's U and V modes.
  if ((flags & Flag::kAddressModes) != 0) {
    for (int stage = 0; stage < 8; ++stage) {
      if (cache.addressU[stage] != draw.addressU[stage])
        Graphics_D3D9_RenderState_SetTextureAddressU(draw.addressU[stage], stage);
      if (cache.addressV[stage] != draw.addressV[stage])
        Graphics_D3D9_RenderState_SetTextureAddressV(draw.addressV[stage], stage);
    }
    return;
  }
  // Without kAddressModes, stages 0 to 3 go back to clamp. Both U and V are sent when either one
  // differs.
  for (int stage = 0; stage < 4; ++stage) {
    if (cache.addressU[stage] == kClamp && cache.addressV[stage] == kClamp) continue;
    Graphics_D3D9_RenderState_SetTextureAddressU(kClamp, stage);
    Graphics_D3D9_RenderState_SetTextureAddressV(kClamp, stage);
  }
}

}  // namespace

// Runs the steps in their fixed order; later steps read state that earlier ones set. Both change
// flags are cleared on entry, so only the steps of this run that mark them again leave a further
// set-up due.
void Graphics_D3D9_SetupDrawState(uint32_t flags) {
  DrawState& draw = GraphicsDrawState;
  D3D9RenderStateCache& cache = Cache();
  cache.settingsChanged = 0;
  draw.settingsChanged = 0;
  ClearShaders(flags);
  ForgetStreams();
  Lighting(flags);
  // Specular is on only when the draw asks for it and the front end has not turned it off.
  const int specular = (flags & Flag::kSpecular) != 0 && draw.specularOff == 0 ? 1 : 0;
  if (cache.specularEnable != specular) Graphics_D3D9_RenderState_SetSpecular(specular);
  Depth(flags);
  if (cache.fillMode != draw.fillMode) Graphics_D3D9_RenderState_SetFillMode(draw.fillMode);
  // Fog follows the front end only for draws with kFog; every other draw has fog off.
  const int fog = (flags & Flag::kFog) != 0 ? draw.fogEnabled : 0;
  if (cache.fogEnable != fog) Graphics_D3D9_RenderState_SetFogEnable(fog);
  DrawBlend(flags);
  const int shade = (flags & Flag::kGouraud) != 0 ? D3DSHADE_GOURAUD : D3DSHADE_FLAT;
  if (cache.shadeMode != shade) Graphics_D3D9_RenderState_SetShadeMode(shade);
  if (cache.drawMode != draw.textureFilterMode)
    Graphics_D3D9_RenderState_SetDrawMode(draw.textureFilterMode);
  if (cache.anisotropyAll != draw.maxAnisotropy)
    Graphics_D3D9_RenderState_SetAnisotropy(draw.maxAnisotropy, -1);
  Culling(flags);
  TextureTransform();
  AddressModes(flags);
  // The flags are recorded last, so SetupNeeded can tell a draw with different flags from a
  // repeat.
  D3D9DrawSettings2D.lastSetupFlags = flags;
}

bool Graphics_D3D9_SetupNeeded(uint32_t flags) {
  // A set-up is due when either side marked a change, or when the flags differ from the last
  // set-up's flags.
  return GraphicsDrawState.settingsChanged != 0 || D3D9RenderState.settingsChanged != 0 ||
         D3D9DrawSettings2D.lastSetupFlags != flags;
}

void Graphics_D3D9_SetupDrawStateIfNeeded(uint32_t flags) {
  if (Graphics_D3D9_SetupNeeded(flags)) Graphics_D3D9_SetupDrawState(flags);
}

void Graphics_D3D9_SetupUserShaderDrawState(uint32_t flags, int declarationIndex, int use3D,
                                            int constantFlag) {
  (void)use3D;
  D3D9RenderStateCache& cache = Cache();
  D3D9DrawSettings2DRecord& settings = D3D9DrawSettings2D;
  const DrawState& draw = GraphicsDrawState;
  const bool device = D3D9_HasDevice() != 0;
  // Any bound 2D texture is dropped, with a flush first unless forcing, because the user's
  // textures come in through the blend description below.
  if (settings.texture != nullptr && device) {
    if (!Forced()) FlushPending();
    settings.texture = nullptr;
    cache.textureChanged = 1;
    cache.blendStatePending = 1;
    cache.settingsChanged = 1;
  }
  // 0x7500 adds kCulling, kKeepShaders, kAddressModes, kSpecular and kKeepBlend. So the fixed
  // set-up keeps the shaders and blend, culls and applies address modes.
  Graphics_D3D9_SetupDrawStateIfNeeded(flags | 0x7500);
  Graphics_D3D9_ShaderConstSet_EnableAreas(constantFlag != 0 ? 3 : 9);
  // The fixed set-up may have bound a declaration or FVF. Both are cleared before the user layout
  // is bound.
  if (device) {
    if (cache.vertexDeclaration != nullptr || Forced()) {
      D3D9Dev_SetVertexDeclaration(nullptr);
      cache.vertexDeclaration = nullptr;
    }
    cache.fvf = 0;
    cache.settingsChanged = 1;
  }

  TextureStageBlendDesc description{};
  // Alpha-test mode -1 becomes "greater than 0", so fully transparent pixels are dropped.
  if (draw.alphaTestMode == -1) {
    description.alphaTestEnable = 1;
    description.alphaFunc = D3DCMP_GREATER;
    description.alphaRef = 0;
  } else {
    description.alphaTestEnable = 1;
    description.alphaFunc = draw.alphaTestMode;
    description.alphaRef = draw.alphaTestRef;
  }
  // A blend mode outside the table falls back to row 0.
  const int mode = draw.blendMode >= 0 && draw.blendMode < D3D9BlendModes ? draw.blendMode : 0;
  const D3D9BlendRow& row = BlendModeTableD3D9[mode];
  description.alphaBlendEnable = row.blending;
  description.separateAlphaBlendEnable = row.separateAlpha;
  description.textureFactor = -1;
  description.srcBlend = row.srcBlend;
  description.destBlend = row.destBlend;
  description.blendOp = row.blendOp;
  description.srcBlendAlpha = row.srcBlendAlpha;
  description.destBlendAlpha = row.destBlendAlpha;
  description.blendOpAlpha = row.blendOpAlpha;
  // Mode 3 on a device with native subtract uses reverse subtract: destination minus source times
  // source alpha.
  if (mode == 3 && D3D9DeviceCaps.nativeSubtractBlend != 0) {
    description.srcBlend = D3DBLEND_SRCALPHA;
    description.destBlend = D3DBLEND_ONE;
    description.blendOp = D3DBLENDOP_REVSUBTRACT;
  }
  int count = 0;
  // stageCount runs to the highest stage with a texture. Example: textures on stages 0 and 2 give
  // a count of 3, with stage 1 empty.
  for (int stage = 0; stage < D3D9MaxStages; ++stage) {
    TextureStageEntry& entry = description.stages[stage];
    entry = {draw.shaderTextures[stage], -1, -1, D3D9StageLeave, D3D9StageLeave, D3D9StageLeave,
             D3D9StageLeave, D3D9StageLeave, D3D9StageLeave};
    if (draw.shaderTextures[stage] != 0) count = stage + 1;
  }
  description.stageCount = count;
  FlushPending();
  Graphics_D3D9_RenderState_ApplyBlendAndTextures(&description, 1, 1, 1);
  // These are marked so the next fixed-function set-up re-applies its own blend and textures over
  // the user ones.
  cache.blendStatePending = 1;
  cache.textureChanged = 1;
  cache.settingsChanged = 1;

  if (device) {
    // User shaders read stage n from texture coordinate n, so each stage's coordinate index is set
    // to its own number.
    for (int stage = 0; stage < D3D9DeviceCaps.maxTextureBlendStages && stage < D3D9MaxStages; ++stage) {
      if (cache.stages[stage].texCoordIndex == stage && !Forced()) continue;
      D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXCOORDINDEX,
                                   static_cast<DWORD>(stage));
      cache.stages[stage].texCoordIndex = stage;
    }
  }
  // The user-shader layouts: 10 and 11 for declaration indexes 0 and 1, 4
  // for a draw without one.
  const int slot = declarationIndex == 0 ? 10 : declarationIndex == 1 ? 11 : 4;
  // Only the layouts in D3D9VertexDeclarations.fixed are used; slot 10, 11 or 4 is picked from
  // declarationIndex.
  IDirect3DVertexDeclaration9* declaration = D3D9VertexDeclarations.fixed[slot];
  if (device && (cache.vertexDeclaration != declaration || Forced())) {
    D3D9Dev_SetVertexDeclaration(declaration);
    cache.vertexDeclaration = declaration;
  }
  cache.fvf = 0;
  cache.settingsChanged = 1;
  // userShaders[1] is bound as the vertex shader and userShaders[0] as the pixel shader.
  Graphics_D3D9_BindUserVertexShader(draw.userShaders[1]);
  Graphics_D3D9_BindUserPixelShader(draw.userShaders[0]);
}

namespace {

int DrawList(const VERTEX2D* vertices, int count, int primitiveType, GraphRecord* graph,
             uint32_t extra, int tileIndex) {
  if (D3D9_HasDevice() == 0) return -1;
  D3D9RenderStateCache& cache = Cache();
  D3D9DrawSettings2DRecord& settings = D3D9DrawSettings2D;
  FlushPending();
  // A scene is opened if none is open. lastSetupFlags is reset to 0, which the flags below never
  // equal, so the set-up runs in the new scene.
  if (D3D9_HasDirect3D() != 0 && D3D9Globals.sceneOpen == 0) {
    D3D9Dev_BeginScene();
    D3D9Globals.sceneOpen = 1;
    settings.lastSetupFlags = 0;
  }
  // The blend texture is dropped; the blend state is marked pending only if one was actually
  // bound.
  if (settings.blendTexture != nullptr || Forced()) {
    if (!Forced()) FlushPending();
    if (settings.blendTexture != nullptr) cache.blendStatePending = 1;
    cache.textureChanged = 1;
    cache.settingsChanged = 1;
    settings.blendTexture = nullptr;
  }
  // 0x5078 is kCulling, kAddressModes, kDiffuseAlpha, kVertexColor, kVertexList and kGouraud.
  uint32_t flags = 0x5078 | extra;
  if (graph != nullptr && graph->image != nullptr) {
    flags |= Flag::kTextured;
    if (graph->image->desc.alphaChannel != 0) flags |= Flag::kImageAlpha;
    if (graph->image->desc.alphaTest != 0) flags |= Flag::kImageTransparentColor;
    IDirect3DBaseTexture9* texture = nullptr;
    // A tile index out of range, or a tile without textures, binds no texture; the draw still goes
    // ahead.
    if (tileIndex >= 0 && tileIndex < graph->image->textureCount && graph->image->tiles != nullptr) {
      const D3D9ImageTextures* textures = Graphics_D3D9_TileTextures(&graph->image->tiles[tileIndex]);
      if (textures != nullptr) texture = textures->texture;
    }
    if (settings.texture != texture) Graphics_D3D9_DrawState_BindTexture(texture);
  } else if (settings.texture != nullptr) {
    Graphics_D3D9_DrawState_BindTexture(nullptr);
  }
  // The set-up runs after the texture bind, so it sees the textureChanged mark the bind leaves.
  Graphics_D3D9_SetupDrawStateIfNeeded(flags);
  const D3DPRIMITIVETYPE type = static_cast<D3DPRIMITIVETYPE>(primitiveType);
  Graphics_D3D9_RenderState_SetVertexFVF(0x144);
  // With no vertices, or a count of 0 or less, the state is still set up but nothing is drawn, and
  // the result is still 0.
  if (vertices != nullptr && count > 0) {
    D3D9Dev_DrawPrimitiveUP(type, Graphics_D3D9_PrimitiveCount(type, count), vertices,
                            sizeof(VERTEX2D));
    GraphicsDrawState.drawCallCount += 1;
  }
  return 0;
}

}  // namespace

int Graphics_D3D9_DrawVertexList2D(const VERTEX2D* vertices, int count, int primitiveType,
                                   GraphRecord* graph, uint32_t extraFlags, int tileIndex) {
  return DrawList(vertices, count, primitiveType, graph, extraFlags, tileIndex);
}

int Graphics_D3D9_DrawUserVertexList2D(const VERTEX2D* vertices, int count, int primitiveType,
                                       GraphRecord* graph, int transparent, int tileIndex) {
  // A non-zero transparent adds only kTransparent (0x1) to the draw's flags.
  return DrawList(vertices, count, primitiveType, graph, transparent != 0 ? 1u : 0u, tileIndex);
}

int Graphics_D3D9_ResendStateAfterReset() {
  if (D3D9_HasDevice() == 0) return -1;
  D3D9RenderStateCache& cache = Cache();
  D3D9DrawSettings2DRecord& settings = D3D9DrawSettings2D;
  D3D9Dev_SetRenderState(D3DRS_DITHERENABLE, 0);
  Graphics_D3D9_RenderState_AssumeDefaultStages();
  // force makes every setter below send its value even when the cache already holds it. force is
  // cleared at the end.
  cache.force = 1;
  cache.settingsChanged = 1;
  settings.texture = nullptr;
  // The batch is emptied and its write position goes back to the start of the array for the
  // current dimension and texture mode.
  D3D9Batch.vertexCount = 0;
  D3D9Batch.writePosition =
      D3D9Batch.arrays[Graphics_D3D9_BatchIndex(D3D9Batch.dimension, D3D9Batch.textureMode)];

  int custom[7];
  std::memcpy(custom, settings.customBlend, sizeof custom);
  Graphics_D3D9_RenderState_SetBlendTextureParams(settings.blendMode, custom, settings.useAlphaTest,
                                                  settings.useAlphaChannel);
  Graphics_D3D9_DrawState_SetColorSwitch(settings.colorSwitch);
  Graphics_D3D9_DrawState_SetKeepDestAlpha(settings.keepDestinationAlpha);
  Graphics_D3D9_RenderState_SetCulling(cache.cullMode);
  Graphics_D3D9_RenderState_SetDrawMode(cache.drawMode);
  Graphics_D3D9_RenderState_SetShadeMode(cache.shadeMode);
  Graphics_D3D9_RenderState_SetAnisotropy(cache.anisotropyAll, -1);
  Graphics_D3D9_RenderState_SetCulling(cache.cullMode);
  for (int stage = 0; stage < 8; ++stage) {
    Graphics_D3D9_RenderState_SetTextureAddressUVW(cache.addressU[stage], cache.addressV[stage],
                                                   cache.addressW[stage], stage);
  }
  for (int stage = 0; stage < D3D9CacheStages; ++stage) {
    const D3DMATRIX matrix = cache.textureTransform[stage];
    Graphics_D3D9_RenderState_SetTextureTransform(cache.textureTransformUse[stage], &matrix, stage);
  }
  Graphics_D3D9_RenderState_SetFogEnable(cache.fogEnable);
  Graphics_D3D9_RenderState_SetFogVertexMode(cache.fogVertexMode);
  Graphics_D3D9_RenderState_SetFogColor(cache.fogColor);
  Graphics_D3D9_RenderState_SetFogStartEnd(cache.fogStart, cache.fogEnd);
  Graphics_D3D9_RenderState_SetFogDensity(cache.fogDensity);

  // Only a cached zEnable of exactly 1 turns depth on.
  D3D9Dev_SetRenderState(D3DRS_ZENABLE, cache.zEnable == 1 ? 1 : 0);
  D3D9Dev_SetRenderState(D3DRS_ZWRITEENABLE, static_cast<DWORD>(cache.zWriteEnable));
  D3D9Dev_SetRenderState(D3DRS_ZFUNC, static_cast<DWORD>(cache.zFunc));
  D3D9Dev_SetRenderState(D3DRS_DEPTHBIAS, static_cast<DWORD>(cache.depthBias));
  D3D9Dev_SetRenderState(D3DRS_FILLMODE, static_cast<DWORD>(cache.fillMode));

  DrawState& draw = GraphicsDrawState;
  const Matrix4Double world = draw.world;
  const Matrix4Double view = draw.view;
  const Matrix4Double projection = draw.projection;
  const Matrix4Double viewport = draw.viewport;
  Graphics_Transform_SetWorldMatrix(&world);
  Graphics_Transform_SetViewMatrix(&view);
  Graphics_Transform_SetProjectionMatrix(&projection.m[0][0]);
  Graphics_Transform_SetViewportMatrix(&viewport);

  const D3DMATERIAL9 material = cache.material;
  Graphics_D3D9_RenderState_ApplyMaterial(&material);
  Graphics_D3D9_RenderState_SetSpecular(cache.specularEnable);
  Graphics_D3D9_RenderState_SetUseVertexDiffuse(cache.useVertexDiffuse);
  Graphics_D3D9_RenderState_SetUseVertexSpecular(cache.useVertexSpecular);
  // Each float channel is rounded to a byte. Example: 0.5 gives 0.5*255+0.5 = 128. Indexes 3, 0,
  // 1, 2 pack into bits 24, 16, 8, 0, an ARGB word.
  const auto channel = [&](int index, int shift) {
    return static_cast<uint32_t>(cache.ambient[index] * 255.0f + 0.5f) << shift;
  };
  Graphics_D3D9_RenderState_SetAmbient(channel(3, 24) | channel(0, 16) | channel(1, 8) | channel(2, 0));
  Graphics_D3D9_RenderState_RefreshLightAmbientConstants();
  Graphics_D3D9_RefreshShaderIndex();
  Graphics_D3D9_RenderState_SetLighting(cache.lighting);
  // Every slot that holds a light, enabled or not: a later enable must find
  // the device's light filled in.
  for (int slot = 0; slot < D3D9CacheLights; ++slot) {
    if (cache.lights[slot].Type == 0) continue;
    const D3DLIGHT9 light = cache.lights[slot];
    Graphics_D3D9_RenderState_SetLightState(slot, &light);
    Graphics_D3D9_RenderState_SetLightEnable(slot, cache.lightEnabled[slot]);
  }

  const int* area = draw.drawArea;
  // The viewport takes width and height from the draw area's corners. Example: {0,0,640,480} gives
  // 640x480, with a depth range of 0 to 1.
  D3DVIEWPORT9 viewportRect{static_cast<DWORD>(area[0]), static_cast<DWORD>(area[1]),
                            static_cast<DWORD>(area[2] - area[0]), static_cast<DWORD>(area[3] - area[1]),
                            0.0f, 1.0f};
  Graphics_D3D9_RenderState_SetViewport(&viewportRect);
  const RECT scissor{area[0], area[1], area[2], area[3]};
  Graphics_D3D9_RenderState_SetScissorRect(&scissor);
  // Coordinate indexes are reset to their identity layout, as in the user-shader set-up.
  for (int stage = 0; stage < D3D9DeviceCaps.maxTextureBlendStages && stage < D3D9CacheStages; ++stage) {
    D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXCOORDINDEX,
                                 static_cast<DWORD>(stage));
    cache.stages[stage].texCoordIndex = stage;
  }
  // Blend and textures are sent once for each value of the last argument, the one DrawBlend sets
  // from want2D.
  Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, 0);
  Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, 1);
  Graphics_D3D9_RenderState_ApplyAll();
  cache.force = 0;
  return 0;
}
