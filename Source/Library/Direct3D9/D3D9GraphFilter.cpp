// The frame of every Direct3D 9 filter call: begin, prepare a pass, end and
// finish, the saved draw state, the work graphs and the filter quad.
#include "Direct3D9/D3D9GraphFilter.h"

#include <algorithm>
#include <cstring>

#include "Archive.h"
#include "CharCode.h"
#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DeviceObjects.h"
#include "Direct3D9/D3D9DrawSetup.h"
#include "Direct3D9/D3D9Present.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9Shader.h"
#include "Direct3D9/D3D9Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/ShaderSelection.h"
#include "Graphics/VertexRecords.h"
#include "Handle.h"
#include "Image/GraphFilter.h"
#include "Image/GraphFilterHardware.h"
#include "Log.h"
#include "Model/ModelHooks.h"

using namespace platform;

// The cache is filled with 0xFF bytes so that every int entry starts as -1, meaning no work graph
// yet; the saved draw state starts zeroed.
D3D9GraphFilterState D3D9GraphFilter = [] {
  D3D9GraphFilterState state{};
  std::memset(&state.work, 0xFF, sizeof state.work);
  return state;
}();

namespace {

// The handle a job uses for the back screen as its source or destination, as Describe and the pass
// steps check it.
constexpr int kBackScreen = -2;

// What a pass reads or writes: a graph, a shadow map or the back screen,
// with its pixel kind.
struct PassImage {
  bool valid = false;
  GraphRecord* graph = nullptr;
  ShadowMapRecord* shadowMap = nullptr;
  int channels = 0;
  int bits = 0;
};

// Tries the handle in order: back screen, then a graph that has an image, then a shadow map.
// Anything else yields valid == false with null pointers.
PassImage Describe(int handle) {
  PassImage image;
  if (handle == kBackScreen) {
    image.valid = true;
    image.bits = GraphicsScreen.colorDepth;
    return image;
  }
  image.graph = Graphics_Image_LookupGraphRecord(handle, 0);
  if (image.graph != nullptr && image.graph->image != nullptr) {
    const SharedImageRecord& shared = *image.graph->image;
    image.valid = true;
    image.channels = shared.desc.channelCount;
    image.bits = shared.desc.channelBits;
    // The depth formats count as one channel.
    if (shared.formatIndex >= 17 && shared.formatIndex <= 19) image.channels = 1, image.bits = 16;
    if (shared.formatIndex >= 20 && shared.formatIndex <= 22) image.channels = 1, image.bits = 32;
    return image;
  }
  image.graph = nullptr;
  image.shadowMap = Graphics_ShadowMap_LookupRecord(handle, 0);
  if (image.shadowMap != nullptr) {
    image.valid = true;
    image.channels = 1;
    image.bits = 16;
  }
  return image;
}

// Returns the smallest exponent whose power of two covers size, capped at D3D9FilterWorkExponents
// - 1 (17). For example, 300 gives 9 (512), while 1 or less gives 0 and anything above 131072
// stays at 17.
int Exponent(int size) {
  int exponent = 0;
  while (exponent < D3D9FilterWorkExponents - 1 && (1 << exponent) < size) ++exponent;
  return exponent;
}

// Null when there is no graph or it has no draw tiles, so callers can pass a null graph through.
TextureTile* FirstTile(const GraphRecord* graph) {
  if (graph == nullptr || graph->drawTileCount <= 0) return nullptr;
  return graph->DrawTiles()[0].texture;
}

// The size of the texture a graph's pixels start in.
void TextureSize(const GraphRecord* graph, int* width, int* height) {
  const TextureTile* tile = FirstTile(graph);
  *width = tile != nullptr && tile->textureWidth > 0 ? tile->textureWidth : 1;
  *height = tile != nullptr && tile->textureHeight > 0 ? tile->textureHeight : 1;
}

// Picks the multisampled surface only when asked and present; otherwise it uses the level-0
// surface. Null when the graph has no tile textures.
IDirect3DSurface9* GraphSurface(GraphRecord* graph, bool multisampled) {
  D3D9ImageTextures* textures = Graphics_D3D9_TileTextures(FirstTile(graph));
  if (textures == nullptr) return nullptr;
  if (multisampled && textures->multisampled != nullptr) return textures->multisampled;
  return textures->surfaces[0];
}

bool IsMultisampled(int graph) { return Graphics_Image_IsMultiSampleTarget(graph) == 1; }

// Copies every texture tile of the source graph into the work graph at its
// place, so that the pass reads one texture from its top-left.
int CopySourceIntoWork(GraphRecord* source, int work) {
  GraphRecord* target = Graphics_Image_LookupGraphRecord(work, 0);
  IDirect3DSurface9* surface = GraphSurface(target, false);
  if (surface == nullptr) return -1;
  // The work graph becomes render target 0, so every tile quad below lands in it.
  Graphics_D3D9_RenderState_BindRenderTarget(surface, 0);
  for (int i = 0; i < source->drawTileCount; ++i) {
    const DrawTile& tile = source->DrawTiles()[i];
    // The -0.5 shift lines Direct3D 9 pixel centres up with texel centres, so each tile is copied
    // one texel to one pixel at its place in the graph.
    const float left = static_cast<float>(tile.x) - 0.5f;
    const float top = static_cast<float>(tile.y) - 0.5f;
    const float right = static_cast<float>(tile.x + tile.width) - 0.5f;
    const float bottom = static_cast<float>(tile.y + tile.height) - 0.5f;
    const float x[4] = {left, right, left, right};
    const float y[4] = {top, top, bottom, bottom};
    VERTEX2D quad[4];
    for (int k = 0; k < 4; ++k) {
      // Each corner keeps the texture coordinates from columns 2 and 3 of the tile's own vertex,
      // with opaque white diffuse.
      quad[k] = {x[k], y[k], 0.0f, 1.0f, 0xFFFFFFFFu, tile.vertices[k][2], tile.vertices[k][3]};
    }
    // The tile's index in the shared image is found from the pointer difference into its tiles
    // array.
    const int tileIndex = static_cast<int>(tile.texture - source->image->tiles);
    Graphics_D3D9_DrawVertexList2D(quad, 4, D3DPT_TRIANGLESTRIP, source, 0, tileIndex);
  }
  return 0;
}

// The 40-byte vertex of the filter quad.
struct FilterQuadVertex {
  // The layout is xyzrhw, diffuse, specular and two coordinate pairs, which is FVF 0x2C4. u, v
  // sample the pass source, and su, sv sample the blend graph in slot 1.
  float x, y, z, rhw;
  uint32_t diffuse;
  uint32_t specular;
  float u, v;
  float su, sv;
};
static_assert(sizeof(FilterQuadVertex) == 40, "filter quad vertex layout");

}  // namespace

// ---- Draw state ------------------------------------------------------------

void Graphics_D3D9_SaveFilterDrawState(SavedFilterDrawState* saved, int outputBlendMode) {
  // The cap's render target count is used only when it lies in 1..8; otherwise one target is
  // assumed.
  const int targets = GraphicsCaps.renderTargetCount > 0 && GraphicsCaps.renderTargetCount <= 8
                          ? GraphicsCaps.renderTargetCount
                          : 1;
  // Slots beyond the count are saved as null, so Restore rebinds only real targets.
  for (int i = 0; i < 8; ++i) {
    saved->renderTargets[i] = i < targets ? D3D9RenderState.renderTargets[i] : nullptr;
  }
  // Targets 1 and up are unbound so that a pass writes only into target 0.
  for (int i = 1; i < targets; ++i) {
    if (D3D9RenderState.renderTargets[i] != nullptr) {
      Graphics_D3D9_RenderState_BindRenderTarget(nullptr, i);
    }
  }
  const DrawState& draw = GraphicsDrawState;
  saved->depthTest = draw.depthTest3D;
  saved->blendMode = draw.blendMode;
  saved->blendParam = draw.blendParam;
  saved->textureFilterMode = draw.textureFilterMode;
  saved->alphaTestMode = draw.alphaTestMode;
  saved->alphaTestRef = draw.alphaTestRef;
  saved->fogEnabled = draw.fogEnabled;
  // Saved as 1 for lighting on, the inverse of lightingOff, to match SetLightingEnabled in
  // Restore.
  saved->lighting = draw.lightingOff == 0 ? 1 : 0;
  SetDepthTestEnabled(0);
  // Passes get no depth test, no fog, no lighting and filter mode 1. An output blend mode of 0 is
  // replaced by mode 14.
  SetBlendMode(outputBlendMode == 0 ? 14 : outputBlendMode, 255);
  SetTextureFilterMode(1);
  SetAlphaTestMode(8, 0);
  SetFogActive(0);
  SetLightingEnabled(0);
  saved->depthStencil = nullptr;
  if (D3D9_HasDevice() != 0) {
    // The depth stencil pointer fetched here holds a reference that Restore releases. It is then
    // detached so passes into work graphs of other sizes draw without it. Without a device it
    // stays null.
    D3D9Dev_GetDepthStencilSurface(&saved->depthStencil);
    D3D9Dev_SetDepthStencilSurface(nullptr);
  }
}

int Graphics_D3D9_RestoreFilterDrawState(SavedFilterDrawState* saved) {
  if (D3D9_HasDevice() != 0) {
    // The saved depth stencil is put back before its reference from Save is dropped, and the field
    // is cleared so a second restore does nothing.
    D3D9Dev_SetDepthStencilSurface(saved->depthStencil);
    if (saved->depthStencil != nullptr) saved->depthStencil->Release();
    saved->depthStencil = nullptr;
  }
  for (int i = 0; i < 8; ++i) {
    if (saved->renderTargets[i] != nullptr) {
      Graphics_D3D9_RenderState_BindRenderTarget(saved->renderTargets[i], i);
    }
  }
  // The viewport is rebuilt from the front end's draw area, with force raised only for that call.
  const int* area = GraphicsDrawState.drawArea;
  D3D9RenderState.force = 1;
  Graphics_D3D9_RenderState_SetViewportRect(area[0], area[1], area[2], area[3]);
  D3D9RenderState.force = 0;
  // The states go back in the reverse order of Save. The result is that of the depth-test call.
  SetLightingEnabled(saved->lighting);
  SetFogActive(saved->fogEnabled);
  SetAlphaTestMode(saved->alphaTestMode, saved->alphaTestRef);
  SetTextureFilterMode(saved->textureFilterMode);
  SetBlendMode(saved->blendMode, saved->blendParam);
  return SetDepthTestEnabled(saved->depthTest);
}

void Graphics_D3D9_SaveShaderSelection(ShaderSelectionSave* save, int count) {
  const DrawState& draw = GraphicsDrawState;
  save->pixelShader = draw.userShaders[0];
  save->vertexShader = draw.userShaders[1];
  // The count is clamped to 0..8, so 12 saves 8 slots and -3 saves none. Unsaved slots hold 0.
  save->count = count < 0 ? 0 : count > 8 ? 8 : count;
  for (int i = 0; i < 8; ++i) save->textures[i] = i < save->count ? draw.shaderTextures[i] : 0;
}

void Graphics_D3D9_RestoreShaderSelection(const ShaderSelectionSave* save) {
  for (int i = 0; i < save->count; ++i) {
    // A saved texture of 0 or less is restored as -1.
    SetShaderTextureSlot(i, save->textures[i] > 0 ? save->textures[i] : -1);
  }
  SelectVertexShader(save->vertexShader);
  SelectPixelShader(save->pixelShader);
}

// ---- Shaders and work graphs -----------------------------------------------

int Graphics_D3D9_CreateFilterShader(const char* name, int pixel) {
  // Returns -1 when the filter block isn't loaded, the name is null, the file isn't in the
  // archive, or its size is 0 or won't fit an int. A nonzero pixel makes a kind-1 (pixel) shader.
  D3D9ShaderPackageState& packages = D3D9ShaderPackages;
  if (packages.filterBlock == nullptr || name == nullptr) return -1;
  uint64_t offset = 0;
  uint64_t size = 0;
  if (ArchiveFileLocation(&packages.filterArchive, CharCodeAscii, name, &offset, &size) != 0) {
    return -1;
  }
  const uint8_t* image = ArchiveImagePointer(&packages.filterArchive);
  if (image == nullptr || size == 0 || size > 0x7FFFFFFF) return -1;
  return Graphics_Shader_MakeHandle(pixel != 0 ? 1 : 0, image + offset, static_cast<int>(size), 0,
                                    0, 0);
}

void Graphics_D3D9_ResetFilterWorkTextures() {
  // The five-dimensional cache is walked as one flat run of 5*2*18*18*2 = 6480 ints. Each live
  // entry's delete watch is removed before it is set to -1.
  int* entries = &D3D9GraphFilter.work.graphs[0][0][0][0][0];
  const int count = static_cast<int>(sizeof D3D9GraphFilter.work / sizeof(int));
  for (int i = 0; i < count; ++i) {
    if (entries[i] >= 0) SetHandleDeleteWatch(entries[i], nullptr);
    entries[i] = -1;
  }
}

int Graphics_D3D9_GetFilterWorkTexture(int channelCount, int channelBits, int width, int height,
                                       int slot) {
  // Sizes round up to powers of two. For example, 300 x 200 uses exponents 9 and 8 and makes a 512
  // x 256 graph, shared by any request that rounds the same way.
  const int i = Exponent(width);
  const int j = Exponent(height);
  const int channels = channelCount < 0 ? 0 : channelCount > 4 ? 4 : channelCount;
  // The 32-bit flag is set only for a nonzero channel count with 32-bit channels. Any nonzero slot
  // maps to 1.
  const int wide = channelCount != 0 && channelBits == 32 ? 1 : 0;
  int& entry = D3D9GraphFilter.work.graphs[channels][wide][i][j][slot != 0 ? 1 : 0];
  // A cached handle is reused only while it still resolves to a graph record; otherwise a new
  // graph is made in its place.
  if (entry >= 0 && Graphics_Image_LookupGraphRecord(entry, 0) != nullptr) return entry;
  CreateGraphSettings settings{};
  Graphics_Image_InitDrawableGraphSettings(&settings, 32, 1);
  settings.drawableChannelCount = channels;
  if (channels > 0) settings.channelBits = channelBits;
  settings.channelCount = channels;
  entry = Graphics_Image_MakeEmptyGraphWithParam(&settings, 1 << i, 1 << j, 1, 0, 0, 0, 0);
  if (entry < 0) {
    entry = -1;
    LogFormatUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", 1 << i, 1 << j);
    return -1;
  }
  // The watch is given the address of the cache entry itself, which stays valid because the cache
  // is a global.
  SetHandleDeleteWatch(entry, &entry);
  return entry;
}

// ---- The filter quad -------------------------------------------------------

int Graphics_D3D9_DrawFilterQuad(GraphFilterJob* job, int scale, const void* customVertices) {
  const PassImage source = Describe(job->source);
  // The back screen can't be read as a pass source.
  if (!source.valid || job->source == kBackScreen) return -1;
  GraphRecord* outputGraph = nullptr;
  IDirect3DSurface9* surface = nullptr;
  if (job->destination == kBackScreen) {
    // Back screen output goes to the sub back buffer when one exists, otherwise to the device back
    // buffer.
    surface = D3D9SubBackBuffer.surface != nullptr ? D3D9SubBackBuffer.surface
                                                   : D3D9Globals.backBuffer;
  } else {
    const PassImage output = Describe(job->destination);
    if (!output.valid) return -1;
    outputGraph = output.graph;
    if (outputGraph != nullptr) {
      // A multisampled target is drawn through its multisampled surface and resolved into the
      // texture after the draw.
      surface = GraphSurface(outputGraph, IsMultisampled(job->destination));
    } else if (output.shadowMap != nullptr && output.shadowMap->backend != nullptr) {
      // The map keeps its level-0 surface for as long as it has its texture.
      surface = static_cast<D3D9ShadowMapPart*>(output.shadowMap->backend)->surface;
    }
  }
  if (surface == nullptr) return -1;
  Graphics_D3D9_RenderState_BindRenderTarget(surface, 0);

  // Zeroed so that unset fields, such as z, diffuse and the blend coordinates without a blend, are
  // 0.
  FilterQuadVertex quad[4] = {};
  if (customVertices == nullptr) {
    int w = job->x2 - job->x1;
    int h = job->y2 - job->y1;
    // A scale above 1 shrinks only the output rectangle while u and v still span the whole read
    // area. For example, x1 = 0, x2 = 256 and scale 2 draw 128 pixels wide, so the pass scales the
    // source down by half.
    if (scale != 1 && scale > 0) w /= scale, h /= scale;
    int tw = 1;
    int th = 1;
    if (source.graph != nullptr) {
      TextureSize(source.graph, &tw, &th);
    } else if (source.shadowMap != nullptr) {
      tw = source.shadowMap->width > 0 ? source.shadowMap->width : 1;
      th = source.shadowMap->height > 0 ? source.shadowMap->height : 1;
    }
    const float x[2] = {static_cast<float>(job->destX) - 0.5f,
                        static_cast<float>(job->destX + w) - 0.5f};
    const float y[2] = {static_cast<float>(job->destY) - 0.5f,
                        static_cast<float>(job->destY + h) - 0.5f};
    int readX = 0;
    int readY = 0;
    Graphics_Hardware_FilterPassReadOrigin(job, &readX, &readY);
    const int readW = job->x2 - job->x1;
    const int readH = job->y2 - job->y1;
    // Texture coordinates are the read rectangle over the source texture size. For example, readX
    // 0, readW 256 and tw 512 give u from 0 to 0.5.
    const float u[2] = {static_cast<float>(readX) / tw, static_cast<float>(readX + readW) / tw};
    const float v[2] = {static_cast<float>(readY) / th, static_cast<float>(readY + readH) / th};
    // Corner k takes x from bit 0 and y from bit 1, giving top-left, top-right, bottom-left and
    // bottom-right, the order a two-triangle strip needs.
    for (int k = 0; k < 4; ++k) {
      quad[k].x = x[k & 1];
      quad[k].y = y[k >> 1];
      quad[k].rhw = 1.0f;
      quad[k].u = u[k & 1];
      quad[k].v = v[k >> 1];
    }
  }
  if (job->blendFlag != 0) {
    GraphRecord* blend = Graphics_Image_LookupGraphRecord(job->blendGraph, 0);
    // A blend job fails when the blend graph is missing or has no tiles.
    if (blend == nullptr || blend->drawTileCount <= 0) return -1;
    if (customVertices == nullptr) {
      // With flag 0 the blend coordinates are those of the blend graph's first tile. Otherwise
      // they start at blendX, blendY plus the graph's offset and span the source rectangle, unless
      // blendEndFlag gives an explicit end point.
      if (job->blendPositionFlag == 0) {
        const DrawTile& tile = blend->DrawTiles()[0];
        for (int k = 0; k < 4; ++k) quad[k].su = tile.vertices[k][2], quad[k].sv = tile.vertices[k][3];
      } else {
        int bw = 1;
        int bh = 1;
        TextureSize(blend, &bw, &bh);
        const float left = static_cast<float>(job->blendX + blend->x) / bw;
        const float top = static_cast<float>(job->blendY + blend->y) / bh;
        float right = left + static_cast<float>(job->x2 - job->x1) / bw;
        float bottom = top + static_cast<float>(job->y2 - job->y1) / bh;
        if (job->blendEndFlag != 0) {
          right = static_cast<float>(job->blendX2 + blend->x) / bw;
          bottom = static_cast<float>(job->blendY2 + blend->y) / bh;
        }
        for (int k = 0; k < 4; ++k) {
          quad[k].su = (k & 1) != 0 ? right : left;
          quad[k].sv = (k >> 1) != 0 ? bottom : top;
        }
      }
    }
    SetShaderTextureSlot(1, job->blendGraph);
  }
  SetShaderTextureSlot(0, job->source);

  // Pending batched draws are flushed before the shader, target and FVF change under them.
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_SetupUserShaderDrawState(0, 0, 1, 1);
  // The quad is already in screen space: no vertex shader runs on it.
  Graphics_D3D9_RenderState_ClearVertexShader(0);
  if (customVertices == nullptr) {
    Graphics_D3D9_RenderState_SetVertexFVF(0x2C4);
    D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(FilterQuadVertex));
  } else {
    // For custom vertices the FVF 0x844 is xyzrhw, diffuse and eight coordinate pairs, which is
    // the 84-byte stride passed below.
    Graphics_D3D9_RenderState_SetVertexFVF(0x844);
    D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, customVertices, 84);
  }
  GraphicsDrawState.drawCallCount += 1;
  // The scene is ended before the multisampled output is resolved into its texture.
  if (outputGraph != nullptr && IsMultisampled(job->destination)) {
    Graphics_D3D9_EndSceneIfBegun();
    Graphics_D3D9_Texture_ResolveMSAA(FirstTile(outputGraph), 0);
  }
  return 0;
}

// ---- The four steps --------------------------------------------------------

int Graphics_D3D9_BeginGraphFilter(GraphFilterJob* job, const GraphFilterParams* params) {
  // -1 marks the pass count as not yet chosen. A blend job, and HSB with hue mode 1, take one
  // pass.
  job->passCount = -1;
  if (job->blendFlag != 0) {
    job->passCount = 1;
  } else {
    const int type = job->type;
    if ((type == GRAPH_FILTER_HSB || type == GRAPH_FILTER_HSB + 18) && params != nullptr &&
        params->hsbHueMode == 1) {
      job->passCount = 1;
    }
    if (type == GRAPH_FILTER_GRADIENT_MAP || type == GRAPH_FILTER_GRADIENT_MAP + 18) {
      // The gradient graph must be sampled: a multisampled draw target that
      // is the gradient is resolved into its texture first.
      const int gradient = params != nullptr ? params->gradientGraph : -1;
      int target = -1;
      int face = 0;
      GetRenderTargetSlot(0, &target, &face, nullptr);
      // The resolve happens only when the gradient graph is the current render target 0, and it
      // covers each draw tile for the bound face.
      if (job->drawTargetRecord != nullptr && gradient == target) {
        Graphics_D3D9_EndSceneIfBegun();
        GraphRecord* graph = job->drawTargetRecord;
        for (int i = 0; i < graph->drawTileCount; ++i) {
          Graphics_D3D9_Texture_ResolveMSAA(graph->DrawTiles()[i].texture, face);
        }
      }
    }
    if (job->passCount == -1) {
      // Gauss and the remaining HSB cases take two passes; every other filter takes one.
      const bool twoPasses = type == GRAPH_FILTER_GAUSS || type == GRAPH_FILTER_HSB ||
                             type == GRAPH_FILTER_HSB + 18;
      job->passCount = twoPasses ? 2 : 1;
    }
  }
  job->workFlag = 1;
  // Without shaders the call always has a single pass.
  if (ShaderAvailable == 0) job->passCount = 1;
  Graphics_D3D9_BeginSceneIfNeeded();
  // The draw state is saved after the scene begins, and EndGraphFilter puts it back.
  Graphics_D3D9_SaveFilterDrawState(&D3D9GraphFilter.saved, job->outputBlendMode);
  return 0;
}

int Graphics_D3D9_PrepareFilterPass(GraphFilterJob* job, int* source, int* output) {
  const PassImage from = Describe(job->source);
  if (!from.valid || job->source == kBackScreen) return -1;
  const PassImage to = Describe(job->destination);
  if (!to.valid) return -1;
  // Without shaders the pass writes straight to the destination and the source is left as given.
  if (ShaderAvailable == 0) {
    *output = job->destination;
    return 0;
  }
  // The back screen and shadow maps count as drawable; only a graph whose image isn't drawable
  // needs a work output.
  const bool destinationDrawable =
      to.graph == nullptr || to.graph->image == nullptr || to.graph->image->desc.drawable != 0;
  // A work output is needed when a filter writes back onto its own source, or when the destination
  // graph can't be drawn to.
  const bool needsWorkOutput =
      from.graph != nullptr && job->destination != kBackScreen &&
      ((job->workFlag == 1 && job->source == job->destination) || !destinationDrawable);
  // Pass outputs alternate between the two slots. With 2 passes, pass 0 is a ping pass writing
  // slot 0, and pass 1 writes slot 1 or the destination. With 1 pass, pass 0 isn't a ping pass.
  // The copied source always takes the other slot, so no pass reads the graph it writes.
  const bool ping = job->workFlag == 1 && (job->passIndex & 1) == (job->passCount & 1);
  // Only the first pass copies its source, and only when the source graph spans several textures
  // or doesn't start at its texture's origin.
  const bool copySource =
      from.graph != nullptr && job->passIndex == 0 &&
      (from.graph->image->textureCount > 1 || from.graph->x != 0 || from.graph->y != 0);
  int outputSlot = -1;
  int copySlot = 0;
  if (ping) {
    outputSlot = 0, copySlot = 1;
  } else if (needsWorkOutput) {
    outputSlot = 1, copySlot = 0;
  }
  if (outputSlot >= 0) {
    int width = 0;
    int height = 0;
    if (copySource) {
      width = from.graph->width, height = from.graph->height;
    } else if (from.graph != nullptr) {
      TextureSize(from.graph, &width, &height);
    } else {
      width = from.shadowMap->width, height = from.shadowMap->height;
    }
    // The pass writes at the destination point: the work graph reaches it.
    int right = 0;
    int bottom = 0;
    Graphics_Hardware_FilterOutputCorner(job, &right, &bottom);
    // The work graph must also reach the output corner, because the pass draws at the destination
    // point and not at the origin.
    width = std::max(width, right);
    height = std::max(height, bottom);
    const int work = Graphics_D3D9_GetFilterWorkTexture(to.channels, to.bits, width, height,
                                                        outputSlot);
    if (work < 0) return -1;
    // Only a non-ping work output is passed to KeepDestinationInWork; a failure there fails the
    // pass.
    if (!ping && Graphics_Hardware_KeepDestinationInWork(job, work) != 0) return -1;
    *output = work;
  } else {
    *output = job->destination;
  }
  if (copySource) {
    // The source copy takes the graph's own size in the slot the output doesn't use.
    const int work = Graphics_D3D9_GetFilterWorkTexture(from.channels, from.bits,
                                                        from.graph->width, from.graph->height,
                                                        copySlot);
    if (work < 0 || CopySourceIntoWork(from.graph, work) != 0) return -1;
    *source = work;
  }
  return 0;
}

int Graphics_D3D9_EndGraphFilter() {
  Graphics_D3D9_RestoreFilterDrawState(&D3D9GraphFilter.saved);
  return 0;
}

int Graphics_D3D9_FinishGraphFilter(GraphFilterJob* job, int lastOutput, int lastResult) {
  // Nothing happens when the last pass failed or shaders aren't available.
  if (lastResult < 0 || ShaderAvailable != 1) return 0;
  // When the result ended in a work graph, the rectangle from destX, destY to the output corner is
  // copied into the destination at the same point.
  if ((job->workFlag == 1 && job->source == job->destination) || lastOutput != job->destination) {
    int right = 0;
    int bottom = 0;
    Graphics_Hardware_FilterOutputCorner(job, &right, &bottom);
    Graphics_Image_CopyTargetRectToGraph(lastOutput, 0, 0, job->destX, job->destY, right, bottom,
                                         job->destX, job->destY, job->destination);
  }
  return 0;
}
