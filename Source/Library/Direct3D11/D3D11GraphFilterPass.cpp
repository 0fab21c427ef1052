/*
 * Resolves filter-pass handles into Direct3D 11 textures and draws single graph filter passes.
 * Graph, shadow-map and back-screen handles become texture, view and render-target triples
 * (PassTexture), which DrawFilterPass and ExtendFilterLastRow hand to
 * Graphics_D3D11_ShaderStretchBlt along with the pass rectangles. Work graphs are cached by
 * channel kind, power-of-two size and slot. The table is filled with -1 on first use, and each
 * entry clears itself when its graph is deleted. Callers fill the filter constants through
 * FilterConstants and UploadFilterConstants, and each drawn pass binds that buffer on pixel slot
 * 3.
 */
#include "Direct3D11/D3D11GraphFilterPass.h"

#include <cmath>
#include <cstring>

#include "Archive.h"
#include "CharCode.h"
#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11Screen.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11StretchCopy.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Handle.h"
#include "Image/GraphFilter.h"
#include "Image/GraphFilterHardware.h"
#include "Log.h"

using namespace platform;

namespace {

// GetFilterWorkTexture maps a channel count outside 0 to 4 to kind 0, so every index stays in
// range.
constexpr int kChannelKinds = 5;  // channel counts 0 (the usual four) to 4
// Exponent indices run from 0 to 17, and SmallestExponent never returns more than kExponents - 1.
constexpr int kExponents = 18;    // sizes up to 2^17

// Work graphs by channel count, width exponent, height exponent and slot;
// -1 for none. Each live entry is watched, so a deleted graph leaves -1.
int workTextures[kChannelKinds][kExponents][kExponents][2];
// The first GetFilterWorkTexture call sets this after filling the table with -1, before any
// lookup.
bool workTexturesReady = false;

// Returns the exponent of the smallest power of two that is not below size, capped at kExponents -
// 1. For example, 300 gives 9 (512), 512 gives 9, and 0 or 1 give 0.
int SmallestExponent(int size) {
  int exponent = 0;
  while (exponent < kExponents - 1 && (1 << exponent) < size) ++exponent;
  return exponent;
}

// What a pass reads or writes: a texture with its views.
struct PassTexture {
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  // Left null for a depth pair. OutputOf rejects any output without a target, while a source only
  // needs its view.
  ID3D11RenderTargetView* target = nullptr;
};

// Only tile 0 is used. A graph without an image, without textures or without a tile array gives
// null.
D3D11ImageTextures* FirstTile(const GraphRecord* graph) {
  if (graph == nullptr || graph->image == nullptr || graph->image->textureCount < 1 ||
      graph->image->tiles == nullptr) {
    return nullptr;
  }
  return Graphics_D3D11_TileTextures(&graph->image->tiles[0]);
}

// A graph's first texture, or its depth texture and view for the second
// view pair; a shadow map's own. False for a handle of neither kind.
bool GraphOrShadowMap(int handle, bool secondView, PassTexture* out) {
  // Graph handles are tried before shadow-map handles.
  if (GraphRecord* graph = Graphics_Image_LookupGraphRecord(handle, 0)) {
    D3D11ImageTextures* textures = FirstTile(graph);
    if (textures == nullptr) return false;
    // The depth pair leaves target null, so a second view can never serve as a pass output.
    if (secondView) {
      out->texture = textures->depthTexture;
      out->view = textures->depthView;
    } else {
      out->texture = textures->texture;
      out->view = textures->view;
      out->target = textures->targets != nullptr ? textures->targets[0] : nullptr;
    }
    return true;
  }
  // secondView plays no part here: a shadow map always yields its one texture, view and target.
  if (ShadowMapRecord* shadowMap = Graphics_ShadowMap_LookupRecord(handle, 0)) {
    const auto* part = static_cast<const D3D11ShadowMapPart*>(shadowMap->backend);
    if (part == nullptr) return false;
    out->texture = part->texture;
    out->view = part->view;
    out->target = part->target;
    return true;
  }
  return false;
}

// The pass output: the back screen (-2) is the sub back buffer when there
// is one, else the main back buffer.
bool OutputOf(int handle, PassTexture* out) {
  if (handle == -2) {
    const D3D11SubBackBuffer& sub = D3D11SubBackBufferState;
    if (sub.texture != nullptr) {
      *out = {sub.texture, sub.view, sub.target};
    } else {
      const D3D11OutputWindow& main = D3D11OutputWindows.slots[D3D11OutputWindows.mainIndex];
      *out = {main.buffer, main.bufferView, main.bufferTarget};
    }
  } else if (!GraphOrShadowMap(handle, false, out)) {
    return false;
  }
  // Fails for an output without a texture or a render target, for example a graph whose tile has
  // no targets array.
  return out->texture != nullptr && out->target != nullptr;
}

// The pixel shader object of a shader handle, or null.
ID3D11PixelShader* PixelShaderOf(int shader) {
  ShaderRecord* record = Graphics_Shader_LookupShaderRecord(shader, 0);
  if (record == nullptr) return nullptr;
  return Graphics_D3D11_PixelShaderObject(record);
}

// The second texture's rectangle in texture pixels: the blend rectangle at
// the graph's place in its shared image, else the graph's whole rectangle.
RECT SecondRect(const GraphFilterJob& job, const GraphRecord* graph) {
  // A missing graph counts as placed at (0, 0) with zero size.
  const int gx = graph != nullptr ? graph->x : 0;
  const int gy = graph != nullptr ? graph->y : 0;
  if (job.blendPositionFlag == 0) {
    const int width = graph != nullptr ? graph->width : 0;
    const int height = graph != nullptr ? graph->height : 0;
    return RECT{gx, gy, gx + width, gy + height};
  }
  // For example, blendX 10 on a graph at x 64 in its shared image gives left 74. Without the end
  // flag, a job 32 pixels wide then ends at 106.
  const int left = job.blendX + gx;
  const int top = job.blendY + gy;
  if (job.blendEndFlag != 0) return RECT{left, top, job.blendX2 + gx, job.blendY2 + gy};
  return RECT{left, top, left + (job.x2 - job.x1), top + (job.y2 - job.y1)};
}

}  // namespace

int Graphics_D3D11_CreateFilterShader(const char* name, int pixel) {
  D3D11ShaderPackageSet& packages = D3D11ShaderPackages;
  // A missing name or an unopened archive block fails before any lookup, and a nonzero result from
  // ArchiveFileLocation means the file was not found.
  if (name == nullptr || packages.filterArchiveBlock == nullptr) return -1;
  uint64_t offset = 0;
  uint64_t size = 0;
  if (ArchiveFileLocation(&packages.filterArchive, CharCodeShiftJis, name, &offset, &size) != 0) {
    return -1;
  }
  const uint8_t* image = ArchiveImagePointer(&packages.filterArchive);
  // The size limit keeps the cast to int in range for Graphics_Shader_MakeHandle.
  if (image == nullptr || size == 0 || size > 0x7FFFFFFF) return -1;
  // The shader code is passed as a pointer into the archive image at the file's offset. Kind 1 is
  // a pixel shader and 0 is the other kind.
  return Graphics_Shader_MakeHandle(pixel != 0 ? 1 : 0, image + offset, static_cast<int>(size), 0,
                                    0, 0);
}

int Graphics_D3D11_GetFilterWorkTexture(int channelCount, int width, int height, int slot) {
  if (!workTexturesReady) {
    // 0xFF in every byte makes each int -1, so every entry starts empty.
    std::memset(workTextures, 0xFF, sizeof workTextures);
    workTexturesReady = true;
  }
  // Any slot other than 0 shares slot 1.
  const int kind = channelCount < 0 || channelCount >= kChannelKinds ? 0 : channelCount;
  const int i = SmallestExponent(width);
  const int j = SmallestExponent(height);
  int& entry = workTextures[kind][i][j][slot != 0 ? 1 : 0];
  // An entry is reused only while its handle still resolves to a graph. Otherwise a new graph
  // replaces it.
  if (entry != -1 && Graphics_Image_LookupGraphRecord(entry, 0) != nullptr) return entry;
  CreateGraphSettings settings{};
  Graphics_Image_InitDrawableGraphSettings(&settings, 32, 1);
  settings.drawableChannelCount = kind;
  // Each side is rounded up. A 300 x 200 request makes a 512 x 256 graph, which is shared by any
  // later request of the same kind and slot that rounds to that size.
  entry = Graphics_Image_MakeEmptyGraphWithParam(&settings, 1 << i, 1 << j, 1, 0, 0, 0, 0);
  if (entry < 0) {
    // Resetting to -1 lets the next call try again.
    entry = -1;
    LogFormatUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", 1 << i, 1 << j);
    return -1;
  }
  // The watch points at the table entry itself, so deleting the graph writes straight back into
  // the table.
  SetHandleDeleteWatch(entry, &entry);
  return entry;
}

float* Graphics_D3D11_FilterConstants() {
  D3D11ConstantBuffer* buffer = D3D11Constants.pixelFilter;
  // The buffer's memory copy is viewed as floats. Writes through it reach the device only after
  // UploadFilterConstants.
  return buffer != nullptr ? static_cast<float*>(buffer->data) : nullptr;
}

int Graphics_D3D11_UploadFilterConstants() {
  D3D11ConstantBuffer* buffer = D3D11Constants.pixelFilter;
  if (buffer == nullptr) return 0;
  // Marks the buffer as modified before Upload. The function returns Upload's result, or 0 when
  // there is no buffer.
  buffer->changed = 1;
  return Graphics_D3D11_ConstantBuffer_Upload(buffer);
}

int Graphics_D3D11_DrawFilterPass(int shader, GraphFilterJob* job, int sampling, int scale,
                                  int extraGraph, int extraView, const float* vertices,
                                  int thirdGraph, int thirdTexture) {
  PassTexture source;
  // The source must have a shader resource view, because the pass samples it.
  if (!GraphOrShadowMap(job->source, false, &source) || source.view == nullptr) return -1;
  PassTexture output;
  if (!OutputOf(job->destination, &output)) return -1;
  // A handle without a shader record fails. A record without a pixel shader object still draws,
  // with a null shader passed on.
  if (Graphics_Shader_LookupShaderRecord(shader, 0) == nullptr) return -1;
  ID3D11PixelShader* pixelShader = PixelShaderOf(shader);

  int width = job->x2 - job->x1;
  int height = job->y2 - job->y1;
  int readX = 0;
  int readY = 0;
  // The read origin comes from FilterPassReadOrigin rather than from x1 and y1. The read rectangle
  // always keeps the job's unscaled size.
  Graphics_Hardware_FilterPassReadOrigin(job, &readX, &readY);
  const RECT sourceRect{readX, readY, readX + width, readY + height};
  // For example, a 256 x 128 job with scale 2 reads 256 x 128 and writes 128 x 64 at the
  // destination point. Scale 0 and scale 1 both leave the size unchanged.
  if (scale != 1 && scale != 0) {
    width /= scale;
    height /= scale;
  }
  const RECT outputRect{job->destX, job->destY, job->destX + width, job->destY + height};

  PassTexture second;
  RECT secondRect{};
  // A blend job always takes its blend graph and ignores extraGraph. Either way, extraView 1
  // selects that graph's depth pair.
  const int secondGraph = job->blendFlag != 0 ? job->blendGraph : extraGraph;
  if (job->blendFlag != 0 || extraGraph >= 0) {
    if (!GraphOrShadowMap(secondGraph, extraView == 1, &second)) return -1;
    secondRect = SecondRect(*job, Graphics_Image_LookupGraphRecord(secondGraph, 0));
  }
  PassTexture third;
  // A third graph that fails to resolve fails the whole pass.
  if (thirdGraph >= 0 && !GraphOrShadowMap(thirdGraph, false, &third)) return -1;

  D3D11ConstantBuffer* constants = D3D11Constants.pixelFilter;
  // The constants must be bound before the copy, because the copy issues the draw.
  if (constants != nullptr) Graphics_D3D11_RenderState_BindPSConstantBuffers(3, 1, &constants);
  // secondRect is passed only when a second view was found. The copy gets blend flag 1 only when
  // outputBlendMode is exactly 1.
  Graphics_D3D11_ShaderStretchBlt(source.texture, source.view, &sourceRect, output.texture,
                                  output.target, &outputRect, sampling,
                                  job->outputBlendMode == 1 ? 1 : 0, nullptr, pixelShader,
                                  second.texture, second.view,
                                  second.view != nullptr ? &secondRect : nullptr, vertices,
                                  third.view != nullptr ? 1 : 0, third.view, thirdTexture);
  return 0;
}

int Graphics_D3D11_ExtendFilterLastRow(GraphFilterJob* job) {
  PassTexture source;
  PassTexture output;
  if (!GraphOrShadowMap(job->source, false, &source) || source.view == nullptr) return -1;
  if (!OutputOf(job->destination, &output)) return -1;
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2D_GetDesc(output.texture, &desc);
  // This is the first output row below the block just written.
  const int bottom = job->destY + (job->y2 - job->y1);
  // When the block already reaches the bottom of the output, there is nothing to fill.
  if (bottom >= static_cast<int>(desc.Height)) return 0;
  // For example, a job over rows 0 to 100 written at destY 0 into a 128-high output stretches
  // source row 99 over rows 100 to 127, point-sampled and with no pixel shader.
  const RECT lastRow{job->x1, job->y2 - 1, job->x2, job->y2};
  const RECT below{job->destX, bottom, job->destX + (job->x2 - job->x1),
                   static_cast<LONG>(desc.Height)};
  Graphics_D3D11_ShaderStretchBlt(source.texture, source.view, &lastRow, output.texture,
                                  output.target, &below, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, 0, nullptr, 0);
  return 0;
}

void Graphics_D3D11_MakeResampleVertices(float vertices[4][D3D11ResampleVertexFloats], int width,
                                         int height, float textureWidth, float textureHeight,
                                         const float* columns, int columnCount, const float* rows,
                                         int rowCount) {
  // Bit 0 of the corner picks the right edge and bit 1 the bottom edge, giving top-left,
  // top-right, bottom-left, bottom-right.
  for (int corner = 0; corner < 4; ++corner) {
    float* vertex = vertices[corner];
    std::memset(vertex, 0, sizeof(float) * D3D11ResampleVertexFloats);
    const bool right = (corner & 1) != 0;
    const bool bottom = (corner & 2) != 0;
    vertex[0] = right ? static_cast<float>(width) : 0.0f;
    vertex[1] = bottom ? static_cast<float>(height) : 0.0f;
    vertex[2] = 0.2f;
    vertex[3] = 1.0f;
    // vertex[4], the colour, is not set.
    const float u = right ? 1.0f : 0.0f;
    const float v = bottom ? 1.0f : 0.0f;
    // Counts the coordinate pairs written. It stops at 8, the number the 21 floats hold (5 + 8 x
    // 2). Taps beyond eight are dropped.
    int set = 0;
    for (int row = 0; row < rowCount; ++row) {
      for (int column = 0; column < columnCount && set < 8; ++column, ++set) {
        // Each tap shifts the corner's 0-or-1 coordinate by whole texels. For example, column -1.5
        // on a 256-wide texture gives u -0.00586 at the left and 0.99414 at the right.
        vertex[5 + set * 2] = u + columns[column] / textureWidth;
        vertex[6 + set * 2] = v + rows[row] / textureHeight;
      }
    }
  }
}

namespace {

struct SampleKernel {
  float vectors[64][4];
};

SampleKernel MakeSampleKernel() {
  SampleKernel kernel{};
  // Directions spread over the upper hemisphere by the golden angle; the
  // lengths grow with the square of the index.
  for (int i = 0; i < 64; ++i) {
    // For example, i = 32 gives a length of 0.325. Since ring squared plus z squared is 1, each
    // direction has unit length, and z lies in (0, 1), so every vector points up.
    const double length = 0.1 + 0.9 * (i / 64.0) * (i / 64.0);
    const double z = (i + 0.5) / 64.0;
    const double ring = std::sqrt(1.0 - z * z);
    const double angle = i * 2.399963229728653;
    kernel.vectors[i][0] = static_cast<float>(ring * std::cos(angle) * length);
    kernel.vectors[i][1] = static_cast<float>(ring * std::sin(angle) * length);
    kernel.vectors[i][2] = static_cast<float>(z * length);
    kernel.vectors[i][3] = 1.0f;
  }
  // After generation, these four entries are overwritten with fixed vectors.
  const struct {
    int index;
    float vector[4];
  } fixed[] = {{0, {-0.079099f, 0.057714f, 0.020306f, 1.0f}},
               {1, {-0.026312f, 0.096703f, 0.000505f, 1.0f}},
               {32, {0.004501f, 0.324601f, 0.015450f, 1.0f}},
               {63, {-0.230385f, 0.924516f, 0.192770f, 1.0f}}};
  // 16 bytes is the four floats of one row.
  for (const auto& row : fixed) std::memcpy(kernel.vectors[row.index], row.vector, 16);
  return kernel;
}

}  // namespace

const float (&Graphics_D3D11_SSAOKernel())[64][4] {
  // Built on the first call only. Its static storage keeps the returned reference valid for the
  // rest of the program.
  static const SampleKernel kernel = MakeSampleKernel();
  return kernel.vectors;
}
