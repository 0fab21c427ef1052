/*
 * Sets the Direct3D 11 render state that one mesh draw needs: material colours, culling, blend,
 * specular and vertex-colour flags, the texture transform, and the views and samplers of texture
 * slots 0 to 10. MDL_D3D11_SetupOutlineDrawState is a reduced version for the outline pass that
 * shares ApplyBlend. Both mark GraphicsDrawState and D3D11State as changed so the front end
 * applies its own material again. Texture views are resolved through one order of sources (user
 * graph, replacement, the base's second graph, the base graph), with fixed white and black graphs
 * used as fallbacks.
 */
#include "Model/ModelD3D11State.h"

#include <cmath>
#include <cstring>

#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11MaxBrightness.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Model/ModelTextures.h"

using namespace platform;

namespace {

constexpr int kClamp = 3;
constexpr int kLinear = 0x15;
constexpr int kFilterCodes[3] = {0x00, 0x15, 0x55};

// Filter modes 0 to 2 go through kFilterCodes; any other mode falls back to entry 1, the same code
// as kLinear.
int FilterCode(int mode) { return mode >= 0 && mode < 3 ? kFilterCodes[mode] : kFilterCodes[1]; }

// The mode's blend-description mode, or -1 when it sets none.
int BlendDescMode(int mode, int premultiplied) {
  // Modes 0, 4, 10, 11 and 14 pass through unchanged. Modes 1 and 2 become 17 and 18 under
  // premultiplied alpha, and mode 3 always becomes 16. Any other mode returns -1 and leaves the
  // current blend description in place.
  switch (mode) {
    case 0:
    case 4:
    case 10:
    case 11:
    case 14: return mode;
    case 1: return premultiplied != 0 ? 17 : 1;
    case 2: return premultiplied != 0 ? 18 : 2;
    case 3: return 16;
    default: return -1;
  }
}

// Factor colour, additive colour and blend: the part the outline shares.
void ApplyBlend(const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  // An override of -1 means none. The blend factor's alpha is parameter * opacity / 255; e.g. 255
  // with opacity 1 gives 1.0.
  const int parameter =
      mesh->blendParamOverride != -1 ? mesh->blendParamOverride : material->blendParam;
  const float factor[4] = {1.0f, 1.0f, 1.0f,
                           static_cast<float>(parameter * mesh->effective.opacity / 255.0)};
  Graphics_D3D11_RenderState_SetBlendFactorColor(factor);
  SetDrawAdditiveColor(material->addColor[0], material->addColor[1], material->addColor[2]);
  int mode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
  // Shadow-map drawing always blends with mode 0, whatever the material asks for.
  if (GraphicsDrawState.shadowMapDrawing != 0) mode = 0;
  const int descMode = BlendDescMode(mode, mesh->frame->model->premultipliedAlpha);
  if (descMode < 0) return;
  static constexpr int kCustom[7] = {0, 1, 0, 0, 1, 0, 0};
  const int keep = D3D11DrawSettings2D.keepDestinationAlpha;
  // A mode that passes through gets keepDestinationAlpha folded to 0 or 1; a remapped mode (1, 2
  // or 3) gets the raw value.
  const int ninth = descMode == mode ? (keep != 0 ? 1 : 0) : keep;
  Graphics_D3D11_RenderState_SetBlendDesc(descMode, kCustom, ninth);
}

// The front end re-sends its own material and redoes its 2D set-up afterwards.
void FlagMaterialTaken() {
  GraphicsDrawState.materialChanged = 1;
  D3D11State.settingsChanged = 1;
}

// View, address and filter of slot k from a model texture.
void SetupSlot(ID3D11ShaderResourceView** views, int slot, const ModelTexture* texture) {
  // The W address is always clamp; U and V come from the texture.
  views[slot] = MDL_D3D11_GetModelTextureView(texture);
  Graphics_D3D11_RenderState_SetTextureAddressUVW(texture->addressU, texture->addressV, kClamp,
                                                  slot);
  Graphics_D3D11_RenderState_SetSamplerFilter(FilterCode(texture->filter), slot);
}

// Returns null for a negative index or one at or past textureCount, so callers leave that slot's
// view null.
const ModelTexture* TextureAt(const ModelMesh* mesh, int index) {
  const Model* model = mesh->frame->model;
  if (index < 0 || index >= model->base->textureCount) return nullptr;
  return &model->textures[index];
}

void SetupSlotFromIndex(ID3D11ShaderResourceView** views, int slot, const ModelMesh* mesh,
                        int index) {
  if (const ModelTexture* texture = TextureAt(mesh, index)) SetupSlot(views, slot, texture);
}

// The white graph is made lazily the first time it is needed.
int EnsureWhiteGraph() {
  if (ModelLayer.whiteGraph < 0) MDL_SetupNoTextureGraphs();
  return ModelLayer.whiteGraph;
}

// Unlike MDL_D3D11_GetModelTextureView, the replacement is skipped when keepBaseForSphereMap is
// set. A base with a missing image falls back to white for sphere blend 2 and to black otherwise.
ID3D11ShaderResourceView* SphereMapView(const ModelMesh* mesh, const ModelTexture* texture) {
  if (texture->userGraphUse != 0) return MDL_D3D11_GetGraphTextureView(texture->userGraph);
  if (texture->replacementUse != 0 && texture->keepBaseForSphereMap == 0) {
    return MDL_D3D11_GetGraphTextureView(texture->replacementGraph);
  }
  const ModelBaseTexture* base = texture->baseTexture;
  if (base->secondGraphUse != 0) return MDL_D3D11_GetGraphTextureView(base->secondGraph);
  if (base->imageMissing != 0) {
    if (mesh->material->sphereMapBlend == 2) {
      return MDL_D3D11_GetGraphTextureView(EnsureWhiteGraph());
    }
    return MDL_D3D11_GetGraphTextureView(ModelLayer.blackGraph);
  }
  return MDL_D3D11_GetGraphTextureView(base->graph);
}

void SetupTextureTransform(const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  const ModelTexture* first =
      material->textureLayers > 0 ? TextureAt(mesh, material->firstLayerTexture) : nullptr;
  // The first layer counts as scaled when either scale differs from 1 by more than 1e-4.
  const bool scaled = first != nullptr && (std::fabs(first->scaleU - 1.0f) > 1e-4f ||
                                           std::fabs(first->scaleV - 1.0f) > 1e-4f);
  const ModelFrame* frame = mesh->frame;
  if (frame->textureTransformUse != 0 || scaled) {
    GraphicsDrawState.textureTransformLoaded = 0;
    Matrix4 matrix{};
    std::memcpy(matrix.m, frame->textureTransform, sizeof matrix.m);
    // Only the diagonal is scaled; e.g. scaleU 2 doubles m[0][0] of the frame's matrix and leaves
    // the translation rows alone.
    if (scaled) {
      matrix.m[0][0] *= first->scaleU;
      matrix.m[1][1] *= first->scaleV;
    }
    Graphics_D3D11_RenderState_SetTextureTransform(1, &matrix);
    return;
  }
  // The loaded flag is cleared only when the draw state has its own transform in use.
  if (GraphicsDrawState.textureTransformUse != 0) GraphicsDrawState.textureTransformLoaded = 0;
  Graphics_D3D11_RenderState_SetTextureTransform(0, nullptr);
}

}  // namespace

// Returns false without setting any state when the diffuse alpha, scaled when a colour scale is in
// use, is at most 1e-7; the caller can then skip the mesh. colorScale holds four floats each for
// diffuse, ambient, specular and emissive.
bool MDL_D3D11_SetupMeshDrawState(ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  const ModelDrawMaterial& scale = mesh->effective;
  D3D11MaterialRecord colors{};
  if (scale.colorScaleUse != 0) {
    if (scale.colorScale[3] * material->diffuse[3] <= 1e-7f) return false;
    for (int c = 0; c < 4; ++c) {
      colors.diffuse[c] = scale.colorScale[c] * material->diffuse[c];
      colors.ambient[c] = scale.colorScale[4 + c] * material->ambient[c];
      colors.specular[c] = scale.colorScale[8 + c] * material->specular[c];
      colors.emissive[c] = scale.colorScale[12 + c] * material->emissive[c];
    }
  } else {
    if (material->diffuse[3] <= 1e-7f) return false;
    std::memcpy(colors.diffuse, material->diffuse, sizeof colors.diffuse);
    std::memcpy(colors.ambient, material->ambient, sizeof colors.ambient);
    std::memcpy(colors.specular, material->specular, sizeof colors.specular);
    std::memcpy(colors.emissive, material->emissive, sizeof colors.emissive);
  }
  colors.power = material->power;
  // The byte copy relies on both arrays having the same size.
  static_assert(sizeof material->extra == sizeof GraphicsDrawState.materialExtra);
  std::memcpy(GraphicsDrawState.materialExtra, material->extra, sizeof material->extra);
  FlagMaterialTaken();
  Graphics_D3D11_RenderState_ApplyMaterial(&colors);
  const ModelBaseMesh* baseMesh = mesh->baseMesh;
  // Shadow-map draws pass culling mode 0 instead of the mesh's own mode.
  Graphics_D3D11_RenderState_SetCulling(GraphicsDrawState.shadowMapDrawing != 0 ? 0
                                                                                : baseMesh->cullMode);
  ApplyBlend(mesh);
  // Specular is turned on by vertex specular or by any RGB component above 1e-5; the specular
  // alpha is ignored.
  const bool specular = baseMesh->useVertexSpecular != 0 || colors.specular[0] > 1e-5f ||
                        colors.specular[1] > 1e-5f || colors.specular[2] > 1e-5f;
  Graphics_D3D11_RenderState_SetSpecular(specular ? 1 : 0);
  Graphics_D3D11_RenderState_SetUseVertexDiffuse(baseMesh->useVertexDiffuse);
  Graphics_D3D11_RenderState_SetUseVertexSpecular(baseMesh->useVertexSpecular);
  return true;
}

// Only the diffuse colour is set, from the outline colour with alpha forced to 1. The width goes
// to the draw constant and culling is fixed at mode 2. The blend is the same as the mesh's own.
void MDL_D3D11_SetupOutlineDrawState(ModelMesh* mesh, float outlineWidth) {
  D3D11MaterialRecord colors{};
  std::memcpy(colors.diffuse, mesh->material->outlineColor, sizeof colors.diffuse);
  colors.diffuse[3] = 1.0f;
  FlagMaterialTaken();
  Graphics_D3D11_RenderState_ApplyMaterial(&colors);
  Graphics_D3D11_RenderState_SetDrawConstantScalar(outlineWidth);
  Graphics_D3D11_RenderState_SetCulling(2);
  ApplyBlend(mesh);
  Graphics_D3D11_RenderState_SetSpecular(0);
}

// Slot 0 is the first layer (or white), 1 the normal map, 2 the specular map (or white), 3 to 6
// are used only by toon shadings, 7 the second layer and 8 to 10 the shadow maps. All 11 are bound
// at once, and any slot left unset is bound as null.
int MDL_D3D11_SetupMeshTextures(ModelMesh* mesh) {
  SetupTextureTransform(mesh);
  const ModelMaterial* material = mesh->material;
  const ModelBaseMaterial* baseMaterial = material->baseMaterial;
  ID3D11ShaderResourceView* views[16] = {};
  if (material->textureLayers <= 0) {
    views[0] = MDL_D3D11_GetWhiteTextureView();
  } else {
    SetupSlotFromIndex(views, 0, mesh, material->firstLayerTexture);
  }
  if (baseMaterial->normalMapLayers != 0) {
    SetupSlotFromIndex(views, 1, mesh, baseMaterial->normalMapTexture);
  }
  if (material->specularMapLayers <= 0) {
    views[2] = MDL_D3D11_GetWhiteTextureView();
  } else {
    SetupSlotFromIndex(views, 2, mesh, material->specularMapTexture);
  }
  const int type = baseMaterial->shading;
  if (type == 1 || type == 2) {
    // A negative ramp index gives the default toon texture for that index with shading 1, and
    // white with shading 2. A negative specular ramp gives the default toon texture for both
    // shadings.
    if (material->diffuseRampTexture < 0) {
      views[3] = type == 1 ? MDL_D3D11_GetGraphTextureView(
                                 MDL_GetDefaultToonTexture(material->diffuseRampTexture))
                           : MDL_D3D11_GetWhiteTextureView();
    } else {
      SetupSlotFromIndex(views, 3, mesh, material->diffuseRampTexture);
    }
    if (material->specularRampTexture < 0) {
      views[4] =
          MDL_D3D11_GetGraphTextureView(MDL_GetDefaultToonTexture(material->specularRampTexture));
    } else {
      SetupSlotFromIndex(views, 4, mesh, material->specularRampTexture);
    }
    if (const ModelTexture* sphere = TextureAt(mesh, material->sphereMapTexture)) {
      views[5] = SphereMapView(mesh, sphere);
      Graphics_D3D11_RenderState_SetTextureAddressUVW(sphere->addressU, sphere->addressV, kClamp,
                                                      5);
      Graphics_D3D11_RenderState_SetSamplerFilter(FilterCode(sphere->filter), 5);
    }
    // Slot 6 always holds the max-brightness volume, sampled with clamp and linear filtering.
    views[6] = D3D11MaxBrightnessVolume.view;
    Graphics_D3D11_RenderState_SetTextureAddressUVW(kClamp, kClamp, kClamp, 6);
    Graphics_D3D11_RenderState_SetSamplerFilter(kLinear, 6);
  }
  if (material->textureLayers >= 2) {
    SetupSlotFromIndex(views, 7, mesh, material->secondLayerTexture);
  }
  for (int slot = 0; slot < 3; ++slot) {
    const int handle = GraphicsDrawState.shadowMapSlots[slot];
    // A handle of 0 or less skips the slot. A missing record or backend binds a null view but
    // still sets clamp and linear sampling.
    if (handle <= 0) continue;
    const ShadowMapRecord* shadowMap = Graphics_ShadowMap_LookupRecord(handle, 0);
    const auto* part =
        shadowMap != nullptr ? static_cast<const D3D11ShadowMapPart*>(shadowMap->backend) : nullptr;
    views[8 + slot] = part != nullptr ? part->view : nullptr;
    Graphics_D3D11_RenderState_SetTextureAddressUVW(kClamp, kClamp, kClamp, 8 + slot);
    Graphics_D3D11_RenderState_SetSamplerFilter(kLinear, 8 + slot);
  }
  return Graphics_D3D11_RenderState_BindTextureViews(0, 11, views);
}

// Uses the view of the image's first tile only. Returns null when the graph, its image or its
// tiles are missing.
ID3D11ShaderResourceView* MDL_D3D11_GetGraphTextureView(int graph) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr || record->image == nullptr || record->image->tiles == nullptr) {
    return nullptr;
  }
  const D3D11ImageTextures* textures = Graphics_D3D11_TileTextures(&record->image->tiles[0]);
  return textures != nullptr ? textures->view : nullptr;
}

ID3D11ShaderResourceView* MDL_D3D11_GetWhiteTextureView() {
  return MDL_D3D11_GetGraphTextureView(EnsureWhiteGraph());
}

// Sources are tried in order: user graph, replacement graph, the base's second graph, then the
// base graph.
ID3D11ShaderResourceView* MDL_D3D11_GetModelTextureView(const ModelTexture* texture) {
  if (texture->userGraphUse != 0) return MDL_D3D11_GetGraphTextureView(texture->userGraph);
  if (texture->replacementUse != 0) return MDL_D3D11_GetGraphTextureView(texture->replacementGraph);
  const ModelBaseTexture* base = texture->baseTexture;
  if (base->secondGraphUse != 0) return MDL_D3D11_GetGraphTextureView(base->secondGraph);
  return MDL_D3D11_GetGraphTextureView(base->graph);
}
