/*
 * Sets up Direct3D 9 state for drawing one model mesh. MDL_D3D9_SetupMeshDrawState sends the
 * scaled material colours, culling and additive colour, fills the blend description's header from
 * the blend mode, picks the specular flag and lighting, and shifts the shader indices by shading
 * type. It returns 0 when the mesh is fully transparent. MDL_D3D9_SetupMaterialTextures then takes
 * a specular flag like the one that call writes out. In the programmable path it binds textures to
 * fixed stages and leaves the operations unset; in the fixed-function path it builds a chain of
 * stage operations ended by an optional factor stage and a disabled stage. The outline functions
 * do the same, more simply, for the toon outline pass.
 */
#include "Model/ModelD3D9State.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9ShaderConstant.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Transforms.h"
#include "Model/ModelTextures.h"

using namespace platform;

namespace {

// Stage field value meaning "leave as it is"; SetTextureOverCurrent also treats it as "leave the
// whole stage unchanged".
constexpr uint16_t kLeave = D3D9StageLeave;
// Filter kinds passed as the second argument of Graphics_D3D9_RenderState_SetSamplerFilter.
constexpr int kMagFilter = 16;
constexpr int kMinFilter = 17;
constexpr int kMipFilter = 18;

// Shading types 1 and 2 are the toon types. In the fixed-function path type 1 gets a specular
// ramp, and type 2 gets a sphere map and a plain specular add.
bool IsToon(int shading) { return shading == 1 || shading == 2; }

// Null for a negative index (such as "no texture"), an index past the base's texture count, or a
// model without texture records; the bind helpers then leave the stage untouched.
const ModelTexture* TextureAt(const ModelMesh* mesh, int index) {
  const Model* model = mesh->frame->model;
  if (index < 0 || index >= model->base->textureCount || model->textures == nullptr) {
    return nullptr;
  }
  return &model->textures[index];
}

// User graph, replacement, the base's second graph, the base's graph.
int TextureGraph(const ModelTexture* texture) {
  // The first of these whose use flag is set wins.
  if (texture->userGraphUse != 0) return texture->userGraph;
  if (texture->replacementUse != 0) return texture->replacementGraph;
  const ModelBaseTexture* base = texture->baseTexture;
  if (base->secondGraphUse != 0) return base->secondGraph;
  return base->graph;
}

// Creates the no-texture graphs on first use, while the stored handle is still negative.
int WhiteGraph() {
  if (ModelLayer.whiteGraph < 0) MDL_SetupNoTextureGraphs();
  return ModelLayer.whiteGraph;
}

// A sphere map keeps the base image when asked, and a missing image shows
// black (white when it multiplies).
int SphereMapGraph(const ModelMesh* mesh, const ModelTexture* texture) {
  // Unlike TextureGraph, a replacement is skipped when keepBaseForSphereMap is set. The
  // missing-image case only applies after user, replacement and second graphs are ruled out.
  if (texture->userGraphUse != 0) return texture->userGraph;
  if (texture->replacementUse != 0 && texture->keepBaseForSphereMap == 0) {
    return texture->replacementGraph;
  }
  const ModelBaseTexture* base = texture->baseTexture;
  if (base->secondGraphUse != 0) return base->secondGraph;
  if (base->imageMissing != 0) {
    // Blend 2 is the one the fixed-function path maps to MODULATE, so white leaves the colour
    // unchanged.
    if (mesh->material->sphereMapBlend == 2) return WhiteGraph();
    if (ModelLayer.blackGraph < 0) MDL_SetupNoTextureGraphs();
    return ModelLayer.blackGraph;
  }
  return base->graph;
}

// Rows by mode give min, mag and mip filters. For example, mode 2 gives anisotropic min with
// linear mag and mip, while modes 0 and 1 turn mipmapping off. Any mode outside 0–2 falls back to
// row 1 (linear).
void SetSamplerFilters(int sampler, int mode) {
  static constexpr int kTable[3][3] = {
      {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
      {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
      {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
  };
  const int* row = kTable[mode >= 0 && mode < 3 ? mode : 1];
  Graphics_D3D9_RenderState_SetSamplerFilter(sampler, kMinFilter, row[0]);
  Graphics_D3D9_RenderState_SetSamplerFilter(sampler, kMagFilter, row[1]);
  Graphics_D3D9_RenderState_SetSamplerFilter(sampler, kMipFilter, row[2]);
}

// Clamps U, V and W, and filters linearly with no mipmapping.
void ClampLinearSampler(int sampler) {
  Graphics_D3D9_RenderState_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                 D3DTADDRESS_CLAMP, sampler);
  SetSamplerFilters(sampler, 1);
}

// The texture's graph to the stage, with the texture's addressing and filter.
void BindModelTexture(TextureStageBlendDesc* description, int stage, const ModelTexture* texture,
                      int graph) {
  description->stages[stage].texture = graph;
  // Only U and V come from the texture; W is always clamped.
  Graphics_D3D9_RenderState_SetTextureAddressUVW(texture->addressU, texture->addressV,
                                                 D3DTADDRESS_CLAMP, stage);
  SetSamplerFilters(stage, texture->filter);
}

void BindIndexedTexture(TextureStageBlendDesc* description, int stage, const ModelMesh* mesh,
                        int index) {
  if (const ModelTexture* texture = TextureAt(mesh, index)) {
    BindModelTexture(description, stage, texture, TextureGraph(texture));
  }
}

// A ramp: the model's texture, or a built-in one for a negative index.
void BindRamp(TextureStageBlendDesc* description, int stage, const ModelMesh* mesh, int index,
              int builtIn) {
  // A negative index writes the built-in handle alone, without touching the stage's addressing or
  // filters.
  if (index >= 0) {
    BindIndexedTexture(description, stage, mesh, index);
    return;
  }
  description->stages[stage].texture = builtIn;
}

void BindSphereMap(TextureStageBlendDesc* description, int stage, const ModelMesh* mesh) {
  if (const ModelTexture* texture = TextureAt(mesh, mesh->material->sphereMapTexture)) {
    BindModelTexture(description, stage, texture, SphereMapGraph(mesh, texture));
  }
}

// Stage 0: the first layer, or the white graph without one.
void BindFirstLayer(TextureStageBlendDesc* description, const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  // With no layers, white is bound, so stage 0's modulate with diffuse passes the lit colour
  // through unchanged.
  if (material->textureLayers <= 0) {
    description->stages[0].texture = WhiteGraph();
    return;
  }
  BindIndexedTexture(description, 0, mesh, material->firstLayerTexture);
}

void SetOps(TextureStageEntry* stage, uint16_t colorOp, uint16_t colorArg1, uint16_t colorArg2,
            uint16_t alphaOp, uint16_t alphaArg1, uint16_t alphaArg2) {
  stage->colorOp = colorOp;
  stage->colorArg1 = colorArg1;
  stage->colorArg2 = colorArg2;
  stage->alphaOp = alphaOp;
  stage->alphaArg1 = alphaArg1;
  stage->alphaArg2 = alphaArg2;
}

// Colour op of (TEXTURE, CURRENT) with alpha SELECTARG1(CURRENT); kLeave
// leaves the stage's operations as they are.
void SetTextureOverCurrent(TextureStageEntry* stage, uint16_t colorOp) {
  // Alpha arg 2 is written as kLeave, since SELECTARG1 reads only arg 1.
  if (colorOp == kLeave) return;
  SetOps(stage, colorOp, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, kLeave);
}

// A tolerance of 0.0001: a scale of 1.00005 counts as unscaled. A null texture never scales.
bool ScalesTexture(const ModelTexture* texture) {
  return texture != nullptr &&
         (std::fabs(texture->scaleU - 1.0f) > 0.0001f || std::fabs(texture->scaleV - 1.0f) > 0.0001f);
}

const ModelTexture* FirstLayerTexture(const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  return material->textureLayers > 0 ? TextureAt(mesh, material->firstLayerTexture) : nullptr;
}

void SetConstants(int type, int first, const void* values, int count) {
  Graphics_D3D9_ShaderConstSet_SetArea(&D3D9ShaderConstants, type, 2, first, values, count, 1);
}

// Sends the first two columns of the frame's 4 x 4 texture transform as two four-float rows to
// vertex constants from register 88. The default rows are the identity's first two columns.
void ProgrammableTextureTransform(const ModelMesh* mesh) {
  const ModelTexture* first = FirstLayerTexture(mesh);
  const bool scale = ScalesTexture(first);
  const ModelFrame* frame = mesh->frame;
  float rows[2][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}};
  // Scaling alone scales the frame's matrix too (the identity for a frame
  // as made); only the fixed-function path starts from the identity then.
  if (frame->textureTransformUse != 0 || scale) {
    const float(*m)[4] = frame->textureTransform;
    // rows[0] takes column 0 and rows[1] takes column 1, so the rows hold the matrix transposed.
    for (int r = 0; r < 4; ++r) {
      rows[0][r] = m[r][0];
      rows[1][r] = m[r][1];
    }
  }
  if (scale) {
    // For example, a scaleU of 2 doubles the U output of the transform.
    rows[0][0] *= first->scaleU;
    rows[1][1] *= first->scaleV;
  }
  SetConstants(D3D9Const_VertexFloat, 88, rows, 2);
}

void FixedTextureTransform(const ModelMesh* mesh) {
  const ModelTexture* first = FirstLayerTexture(mesh);
  const ModelFrame* frame = mesh->frame;
  float matrix[16];
  int use = frame->textureTransformUse;
  if (use != 0) {
    std::memcpy(matrix, frame->textureTransform, sizeof matrix);
  } else {
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 float array, so this builds the
    // identity.
    for (int i = 0; i < 16; ++i) matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
  }
  if (ScalesTexture(first)) {
    if (use == 0) {
      for (int i = 0; i < 16; ++i) matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    }
    matrix[0] *= first->scaleU;
    matrix[5] *= first->scaleV;
    // Scaling turns the transform on even when the frame has none, so the scaled identity is used.
    use = 1;
  }
  // The same matrix and use flag go to samplers 0 through 3.
  for (int sampler = 0; sampler < 4; ++sampler) {
    Graphics_Draw_SetTextureTransformDirect(use, matrix, sampler);
  }
}

// The factor stage (only with a factor) at `stage`; the next free stage.
int AddFactorStage(TextureStageBlendDesc* description, int stage, int blendMode) {
  // An all-ones factor (white at opacity 255) needs no stage, so the same stage index comes back.
  // For example, a blend parameter of 255 at opacity 1 gives 0xFFFFFFFF.
  if (static_cast<uint32_t>(description->textureFactor) == 0xFFFFFFFFu) return stage;
  TextureStageEntry& entry = description->stages[stage];
  entry.texture = 0;
  entry.texCoordIndex = 0;
  // Mode 11 multiplies the frame buffer by the source colour. Blending the current colour toward
  // the factor's white by the factor alpha fades the effect as alpha drops. Other modes keep the
  // colour and multiply the alpha by the factor's alpha.
  if (blendMode == 11) {
    SetOps(&entry, D3DTOP_BLENDFACTORALPHA, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_SELECTARG1,
           D3DTA_CURRENT, kLeave);
  } else {
    SetOps(&entry, D3DTOP_SELECTARG1, D3DTA_CURRENT, kLeave, D3DTOP_MODULATE, D3DTA_CURRENT,
           D3DTA_TFACTOR);
  }
  return stage + 1;
}

// Disables the given stage for both colour and alpha. The stage count includes this closing stage,
// so ending at stage 3 gives a count of 4.
void CloseStages(TextureStageBlendDesc* description, int stage) {
  TextureStageEntry& entry = description->stages[stage];
  entry.texture = 0;
  entry.texCoordIndex = 0;
  SetOps(&entry, D3DTOP_DISABLE, kLeave, kLeave, D3DTOP_DISABLE, kLeave, kLeave);
  description->stageCount = stage + 1;
}

// The front end re-sends its own material at its next set-up. `extra`, when
// given, replaces the draw state's extra material words before the send.
void SetFrontEndMaterial(const D3DMATERIAL9& colors, const float* extra) {
  // The extra words are copied whole; the three change flags are raised before the colours are
  // applied.
  if (extra != nullptr)
    std::memcpy(GraphicsDrawState.materialExtra, extra, sizeof GraphicsDrawState.materialExtra);
  GraphicsDrawState.materialChanged = 1;
  D3D9RenderState.settingsChanged = 1;
  GraphicsDrawState.settingsChanged = 1;
  Graphics_D3D9_RenderState_ApplyMaterial(&colors);
}

// Texture factor: the blend parameter times the opacity in the top byte.
int32_t TextureFactor(const ModelMesh* mesh) {
  // For example, a blend parameter of 255 at opacity 0.5 gives 127.5, truncated to 127, giving
  // 0x7FFFFFFF. Results outside 0–255, such as from negative opacity, are clamped.
  const int alpha = std::clamp(
      static_cast<int>(static_cast<float>(MDL_D3D9_MeshBlendParam(mesh)) * mesh->effective.opacity),
      0, 255);
  return static_cast<int32_t>((static_cast<uint32_t>(alpha) << 24) | 0xFFFFFFu);
}

void FillHeader(TextureStageBlendDesc* description, const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  description->alphaTestEnable = material->alphaTest;
  description->alphaFunc = material->alphaFunc;
  description->alphaRef = material->alphaRef;
  description->separateAlphaBlendEnable = 0;
  // Separate alpha blending is off, with its three fields left at the -1 that
  // MDL_D3D9_ClearDescription also uses.
  description->srcBlendAlpha = -1;
  description->destBlendAlpha = -1;
  description->blendOpAlpha = -1;
  description->textureFactor = TextureFactor(mesh);
}

void SetBlending(TextureStageBlendDesc* description, int enable, int src, int dest, int op) {
  description->alphaBlendEnable = enable;
  description->srcBlend = src;
  description->destBlend = dest;
  description->blendOp = op;
}

// Blending is off, but the factors and op are copied from the state cache rather than set to -1.
void BlendOffAsTheCacheHas(TextureStageBlendDesc* description) {
  const D3D9RenderStateCache& cache = D3D9RenderState;
  SetBlending(description, 0, cache.srcBlend, cache.destBlend, cache.blendOp);
}

}  // namespace

int MDL_D3D9_MeshBlendMode(const ModelMesh* mesh) {
  // Shadow-map drawing always uses mode 0, whatever the mesh or material says.
  if (GraphicsDrawState.shadowMapDrawing != 0) return 0;
  // An override of -1 means none, so the material's mode is used.
  return mesh->blendModeOverride != -1 ? mesh->blendModeOverride : mesh->material->blendMode;
}

int MDL_D3D9_MeshBlendParam(const ModelMesh* mesh) {
  return mesh->blendParamOverride != -1 ? mesh->blendParamOverride : mesh->material->blendParam;
}

// Value-initialises the description, then sets every blend field to -1. Each stage gets texture 0,
// -1 for its next two fields and kLeave for all six operation fields.
void MDL_D3D9_ClearDescription(TextureStageBlendDesc* description) {
  *description = TextureStageBlendDesc{};
  description->srcBlend = -1;
  description->destBlend = -1;
  description->blendOp = -1;
  description->srcBlendAlpha = -1;
  description->destBlendAlpha = -1;
  description->blendOpAlpha = -1;
  for (TextureStageEntry& stage : description->stages) {
    stage = TextureStageEntry{0, -1, -1, kLeave, kLeave, kLeave, kLeave, kLeave, kLeave};
  }
}

int MDL_D3D9_SetupMeshDrawState(ModelD3D9ShaderIndices* indices,
                                TextureStageBlendDesc* description, ModelMesh* mesh,
                                int* specular) {
  const ModelMaterial* material = mesh->material;
  const ModelBaseMaterial* baseMaterial = material->baseMaterial;
  const ModelBaseMesh* baseMesh = mesh->baseMesh;
  const ModelDrawMaterial& scale = mesh->effective;
  D3DMATERIAL9 colors{};
  const float* sources[4] = {material->diffuse, material->ambient, material->specular,
                             material->emissive};
  D3DCOLORVALUE* targets[4] = {&colors.Diffuse, &colors.Ambient, &colors.Specular,
                               &colors.Emissive};
  // colorScale holds four floats per colour in the order diffuse, ambient, specular, emissive;
  // index 3 is the diffuse alpha scale.
  for (int c = 0; c < 4; ++c) {
    float value[4];
    for (int k = 0; k < 4; ++k) {
      value[k] = sources[c][k] * (scale.colorScaleUse != 0 ? scale.colorScale[4 * c + k] : 1.0f);
    }
    *targets[c] = D3DCOLORVALUE{value[0], value[1], value[2], value[3]};
  }
  const float diffuseAlpha = scale.colorScaleUse != 0
                                 ? material->diffuse[3] * scale.colorScale[3]
                                 : material->diffuse[3];
  // A scaled diffuse alpha at or below 1e-7 returns 0 before anything is sent to the device or the
  // description.
  if (diffuseAlpha <= 1e-7f) return 0;
  colors.Power = material->power;
  SetFrontEndMaterial(colors, material->extra);

  // Shadow-map drawing forces cull mode 0; otherwise the base mesh's mode is used.
  Graphics_D3D9_RenderState_SetCulling(GraphicsDrawState.shadowMapDrawing != 0 ? 0
                                                                               : baseMesh->cullMode);
  SetDrawAdditiveColor(material->addColor[0], material->addColor[1], material->addColor[2]);

  FillHeader(description, mesh);
  const int premultiplied = mesh->frame->model->premultipliedAlpha;
  // With premultiplied alpha the source factor is ONE, so colour is not multiplied by alpha a
  // second time.
  const int source = premultiplied != 0 ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
  // Mode 10 always uses SRCALPHA, whatever the premultiplied setting. Modes 4 and 11 multiply the
  // destination by the source colour, and mode 14 overwrites it. Unlisted modes leave the blend
  // fields as they were.
  switch (MDL_D3D9_MeshBlendMode(mesh)) {
    case 0: BlendOffAsTheCacheHas(description); break;
    case 1: SetBlending(description, 1, source, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 2: SetBlending(description, 1, source, D3DBLEND_ONE, D3DBLENDOP_ADD); break;
    case 3: SetBlending(description, 1, source, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT); break;
    case 4:
    case 11: SetBlending(description, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD); break;
    case 10:
      SetBlending(description, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
      break;
    case 14: SetBlending(description, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD); break;
    default: break;
  }
  // A provisional count of layers, clamped to 0..D3D9MaxStages; MDL_D3D9_SetupMaterialTextures
  // sets the count again.
  description->stageCount = std::clamp(material->textureLayers, 0, D3D9MaxStages);

  const int type = baseMaterial->shading;
  const bool toon = IsToon(type);
  // Specular is on with vertex specular or with any material specular RGB channel above 1e-5.
  int flag = baseMesh->useVertexSpecular != 0 || colors.Specular.r > 1e-5f ||
                     colors.Specular.g > 1e-5f || colors.Specular.b > 1e-5f
                 ? 1
                 : 0;
  // Toon meshes without shaders are lit on the CPU into the vertex colours. Hardware specular is
  // therefore off, and both vertex colours are used.
  if (toon && ShaderAvailable == 0) flag = 0;
  Graphics_D3D9_RenderState_SetSpecular(flag);
  *specular = flag;

  if (toon && ShaderAvailable == 0) {
    Graphics_D3D9_RenderState_SetUseVertexDiffuse(1);
    Graphics_D3D9_RenderState_SetUseVertexSpecular(1);
  } else {
    Graphics_D3D9_RenderState_SetUseVertexDiffuse(baseMesh->useVertexDiffuse);
    Graphics_D3D9_RenderState_SetUseVertexSpecular(baseMesh->useVertexSpecular);
  }

  // Types 1–8 turn fixed lighting off, type 0 follows the draw state, and any other type leaves
  // lighting as it is.
  if (type >= 1 && type <= 8) {
    Graphics_D3D9_RenderState_SetLighting(0);
  } else if (type == 0) {
    SetLightingEnabled(Graphics_DrawState_IsLightingOn());
  }

  int& v = indices->vertex;
  int& p = indices->pixel;
  int& pl = indices->pixelLight;
  int& vl = indices->vertexLight;
  // Each line clears one field of a mixed-radix index. For example, v = 3840·2 + 7 loses 7680 in
  // the first step, then 6 at the 2·20 field, then its lowest unit, ending at 0.
  if (type >= 3 && type <= 8) {
    pl -= 2 * ((pl / 2) % 84);
    p -= 2 * ((p / 2) % 10);
    v -= ((v / 3840) % 3) * 3840;
    v -= 2 * ((v / 2) % 20);
    v -= ((v / 40) % 4) * 40;
    v -= ((v / 160) % 2) * 160;
    // The lowest unit of v is cleared here; the specular flag below may set it again.
    v -= v % 2;
    // For example, type 5 adds 1152000 to p.
    p += type * 230400;
  } else if (type == 1) {
    p += 1920;
    pl += 161280;
    if (material->diffuseRampBlend == 2) {
      p += 160;
      pl += 1344;
    }
    if (material->specularRampBlend == 1 && flag != 0) {
      p += 80;
      pl += 672;
    }
  } else if (type == 2) {
    p += 2880;
    pl += 169344;
    if (material->sphereMapTexture >= 0) {
      if (material->sphereMapBlend == 2) {
        p += 320;
        pl += 2688;
      } else if (material->sphereMapBlend == 1) {
        p += 640;
        pl += 5376;
      }
    }
  }
  // With two or more layers the layer blend selects a step. For example, layerBlend 2 adds 3 ×
  // 3840 = 11520 to p and 3 × 16128 = 48384 to pl.
  if (material->textureLayers > 1) {
    p += 3840 * (material->layerBlend + 1);
    pl += 16128 * (material->layerBlend + 1);
  }
  if (baseMaterial->normalMapLayers != 0) {
    v += 160;
    p += 20;
    vl += 4;
    pl += 168;
  }
  if (flag != 0) {
    v += 1;
    p += 1;
    pl += 1;
  }
  if (material->specularMapLayers > 0) {
    p += 40;
    pl += 336;
  }
  // 1 means the mesh should be drawn with the state just set.
  return 1;
}

// In the programmable path, stages are fixed slots. They hold the first layer (0), normal map (1),
// specular map (2), ramps (3, 4), sphere map (5), the sampler 6 set-up, the second layer (7) and
// shadow maps (8–10).
void MDL_D3D9_SetupMaterialTextures(ModelBase*, TextureStageBlendDesc* description,
                                    ModelMesh* mesh, int programmable, int specular) {
  const ModelMaterial* material = mesh->material;
  const ModelBaseMaterial* baseMaterial = material->baseMaterial;
  const int type = baseMaterial->shading;
  const bool toon = IsToon(type);
  if (programmable != 0) {
    Graphics_D3D9_RenderState_SetSpecular(specular);
    ProgrammableTextureTransform(mesh);
    // Clears stages 0–11 first, so any slot not bound below holds 0.
    for (int s = 0; s < 12; ++s) description->stages[s].texture = 0;
    BindFirstLayer(description, mesh);
    if (baseMaterial->normalMapLayers != 0) {
      BindIndexedTexture(description, 1, mesh, baseMaterial->normalMapTexture);
    }
    if (material->specularMapLayers > 0) {
      BindIndexedTexture(description, 2, mesh, material->specularMapTexture);
    } else if (toon) {
      description->stages[2].texture = WhiteGraph();
    }
    if (toon) {
      const int diffuseRamp = material->diffuseRampTexture;
      BindRamp(description, 3, mesh, diffuseRamp,
               type == 1 ? MDL_GetDefaultToonTexture(diffuseRamp) : WhiteGraph());
      BindRamp(description, 4, mesh, material->specularRampTexture,
               MDL_GetDefaultToonTexture(material->specularRampTexture));
      if (material->sphereMapTexture >= 0) BindSphereMap(description, 5, mesh);
      // Stage 6 gets clamped linear sampling but no texture in the description.
      ClampLinearSampler(6);
    }
    if (material->textureLayers > 1) {
      BindIndexedTexture(description, 7, mesh, material->secondLayerTexture);
    }
    for (int slot = 0; slot < 3; ++slot) {
      const int handle = GraphicsDrawState.shadowMapSlots[slot];
      // Shadow-map handles below 1 become 0.
      description->stages[8 + slot].texture = handle >= 1 ? handle : 0;
      ClampLinearSampler(8 + slot);
    }
    // 11 covers stages 0 through 10.
    description->stageCount = 11;
    if (toon) {
      const float w = material->outlineWidth;
      // A zero outline width gives 0 rather than dividing by zero.
      const float inverse = w != 0.0f ? 1.0f / w : 0.0f;
      const float registers[2][4] = {
          {material->outlineColor[0], material->outlineColor[1], material->outlineColor[2],
           material->outlineColor[3]},
          {inverse, inverse, inverse, inverse}};
      // Outline colour and the inverse width go to pixel float registers 6 and 7.
      SetConstants(D3D9Const_PixelFloat, 6, registers, 2);
    }
    Graphics_D3D9_RenderState_SetUserBlend(description, 1, 1, 1);
    // The description leaves stage 6 empty: the volume goes on afterwards, or
    // applying the description would take it off again.
    IDirect3DVolumeTexture9* volume = D3D9Globals.maxBrightnessVolume;
    if (type == 1 && description->stages[6].texture == 0 && volume != nullptr &&
        D3D9_HasDevice() != 0) {
      D3D9Dev_SetTexture(6, volume);
      // The cache is updated with the texture set on the device, so the cache matches the device.
      D3D9RenderState.stages[6].texture = volume;
    }
    Graphics_D3D9_RenderState_ResetTexCoordIndices();
    return;
  }

  // Toon materials never use hardware specular here; their specular comes in through stage
  // arguments.
  Graphics_D3D9_RenderState_SetSpecular(toon ? 0 : specular);
  FixedTextureTransform(mesh);
  TextureStageEntry* stages = description->stages;
  BindFirstLayer(description, mesh);
  stages[0].texCoordIndex = 0;
  stages[0].resultTemp = 0;
  // Colour and alpha are both texture times diffuse; resultTemp 0 keeps stage 0's result in
  // CURRENT.
  SetOps(&stages[0], D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
         D3DTA_DIFFUSE);
  int next = 1;
  if (toon) {
    const int sphereBlend = material->sphereMapBlend;
    // Sphere blend 3 skips the stage. Blend 1 adds, blend 2 modulates, and any other blend keeps
    // the stage's existing operations. Texture coordinate set 2 is used.
    if (type == 2 && material->sphereMapTexture >= 0 && sphereBlend != 3) {
      BindSphereMap(description, 1, mesh);
      Graphics_D3D9_RenderState_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                     D3DTADDRESS_CLAMP, 1);
      stages[1].texCoordIndex = 2;
      SetTextureOverCurrent(&stages[1], sphereBlend == 1   ? D3DTOP_ADD
                                        : sphereBlend == 2 ? D3DTOP_MODULATE
                                                           : kLeave);
      next = 2;
    }
    // s is 1, or 2 after a sphere map stage.
    const int s = next;
    const int diffuseRamp = material->diffuseRampTexture;
    BindRamp(description, s, mesh, diffuseRamp, MDL_GetDefaultToonTexture(diffuseRamp));
    Graphics_D3D9_RenderState_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                   D3DTADDRESS_CLAMP, s);
    // Ramps read coordinate set 1, which the CPU toon lighting writes.
    stages[s].texCoordIndex = 1;
    const int diffuseBlend = material->diffuseRampBlend;
    // Diffuse ramp blend 0 blends by texture alpha, 2 modulates, and other values keep the stage's
    // operations.
    SetTextureOverCurrent(&stages[s], diffuseBlend == 0   ? D3DTOP_BLENDTEXTUREALPHA
                                      : diffuseBlend == 2 ? D3DTOP_MODULATE
                                                          : kLeave);
    if (type == 1) {
      const int specularRamp = material->specularRampTexture;
      const int specularBlend = material->specularRampBlend;
      const bool temp = D3D9DeviceCaps.tssArgTemp != 0;
      // Without TEMP-argument support and with additive blend, the default toon texture replaces
      // the material's specular ramp.
      if (!temp && specularBlend == 1) {
        stages[s + 1].texture = MDL_GetDefaultToonTexture(specularRamp);
      } else {
        BindRamp(description, s + 1, mesh, specularRamp, MDL_GetDefaultToonTexture(specularRamp));
      }
      stages[s + 1].texCoordIndex = 2;
      if (!temp) {
        SetTextureOverCurrent(&stages[s + 1], specularBlend == 0   ? D3DTOP_BLENDTEXTUREALPHA
                                              : specularBlend == 1 ? D3DTOP_ADD
                                                                   : kLeave);
        // Without TEMP, the specular ramp combines straight onto CURRENT, using stages s and s+1.
        next = s + 2;
      } else {
        // With TEMP, stage s's result goes to the temp register. Stage s+1 computes ramp × vertex
        // specular, and stage s+2 combines the two. Blend 0 lerps by current alpha and blend 1
        // adds; other blends keep the mix stage's operations. For example, with s = 1, stages 0–3
        // are used and next becomes 4.
        stages[s].resultTemp = 1;
        SetOps(&stages[s + 1], D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_SPECULAR, D3DTOP_SELECTARG1,
               D3DTA_CURRENT, kLeave);
        TextureStageEntry& mix = stages[s + 2];
        mix.texture = 0;
        mix.texCoordIndex = 0;
        if (specularBlend == 0) {
          SetOps(&mix, D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_TEMP, D3DTOP_SELECTARG1,
                 D3DTA_TEMP, kLeave);
        } else if (specularBlend == 1) {
          SetOps(&mix, D3DTOP_ADD, D3DTA_TEMP, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEMP,
                 kLeave);
        }
        next = s + 3;
      }
    } else {
      TextureStageEntry& add = stages[s + 1];
      add.texture = 0;
      // Type 2 adds the CPU-lit vertex specular with no texture, so its coordinate index is -1.
      add.texCoordIndex = -1;
      SetOps(&add, D3DTOP_ADD, D3DTA_SPECULAR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
             kLeave);
      next = s + 2;
    }
  } else if (material->textureLayers > 1) {
    BindIndexedTexture(description, 1, mesh, material->secondLayerTexture);
    stages[1].texCoordIndex = 1;
    const int blend = material->layerBlend;
    // Second layer blend 1 adds, 2 modulates, 3 modulates by 2x, and any other value blends by
    // texture alpha.
    SetTextureOverCurrent(&stages[1], blend == 1   ? D3DTOP_ADD
                                      : blend == 2 ? D3DTOP_MODULATE
                                      : blend == 3 ? D3DTOP_MODULATE2X
                                                   : D3DTOP_BLENDTEXTUREALPHA);
    next = 2;
  }
  // The factor stage, when needed, goes after the last colour stage, and the closing stage after
  // that.
  next = AddFactorStage(description, next, MDL_D3D9_MeshBlendMode(mesh));
  CloseStages(description, next);
  Graphics_D3D9_RenderState_SetUserBlend(description, 0, 1, 1);
}

// Both paths bind white at stage 0.
void MDL_D3D9_SetupOutlineTextures(ModelBase*, TextureStageBlendDesc* description,
                                   ModelMesh* mesh, int programmable) {
  TextureStageEntry& first = description->stages[0];
  first.texture = WhiteGraph();
  first.texCoordIndex = 0;
  if (programmable != 0) {
    // Programmable outlines clear stages 1 and 2 and use three stages.
    for (int s = 1; s < 3; ++s) description->stages[s].texture = 0;
    description->stageCount = 3;
    Graphics_D3D9_RenderState_SetUserBlend(description, 1, 1, 1);
    Graphics_D3D9_RenderState_ResetTexCoordIndices();
    return;
  }
  SetOps(&first, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
         D3DTA_DIFFUSE);
  // Unlike MDL_D3D9_MeshBlendMode, shadow-map drawing does not force mode 0 here.
  const int blendMode =
      mesh->blendModeOverride != -1 ? mesh->blendModeOverride : mesh->material->blendMode;
  const int next = AddFactorStage(description, 1, blendMode);
  CloseStages(description, next);
  Graphics_D3D9_RenderState_SetUserBlend(description, 0, 1, 1);
}

void MDL_D3D9_SetupOutlineDrawState(TextureStageBlendDesc* description, ModelMesh* mesh,
                                    float outlineWidth) {
  const ModelMaterial* material = mesh->material;
  D3DMATERIAL9 colors{};
  // Diffuse alpha is always 1; transparency comes from the texture factor that FillHeader sets.
  colors.Diffuse = D3DCOLORVALUE{material->outlineColor[0], material->outlineColor[1],
                                 material->outlineColor[2], 1.0f};
  SetFrontEndMaterial(colors, nullptr);
  // The width goes to vertex float register 42 as four equal floats.
  const float width[4] = {outlineWidth, outlineWidth, outlineWidth, outlineWidth};
  SetConstants(D3D9Const_VertexFloat, 42, width, 1);
  Graphics_D3D9_RenderState_SetCulling(2);
  SetDrawAdditiveColor(material->addColor[0], material->addColor[1], material->addColor[2]);
  FillHeader(description, mesh);
  const int mode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
  // Modes 1 and 10 both use SRCALPHA regardless of premultiplied alpha. Modes such as 3 and 14
  // leave the blend fields as they were.
  switch (mode) {
    case 0: BlendOffAsTheCacheHas(description); break;
    case 1:
    case 10:
      SetBlending(description, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
      break;
    case 2: SetBlending(description, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD); break;
    case 4:
    case 11: SetBlending(description, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD); break;
    default: break;
  }
  description->stageCount = 1;
  Graphics_D3D9_RenderState_SetSpecular(0);
  Graphics_D3D9_RenderState_SetLighting(0);
}
