/*
 * Draws one textured quad from a source view into a render-target view. The draw uses this file's
 * own blend, sampler, rasterizer and depth-stencil objects, set directly on the context, and
 * afterwards rebinds what the device-state cache records. Initialize makes the missing objects and
 * Release drops them; the blt reads them, so Initialize must have succeeded first. Each blt builds
 * four vertices in one of two forms: the standard form computes positions and up to two
 * texture-coordinate pairs from rectangles, while the caller form copies positions and eight
 * pairs. The vertices go into the common vertex buffer and are drawn as a triangle strip.
 */
#include "Direct3D11/D3D11StretchCopy.h"

#include <cstring>

#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11StateObject.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Log.h"
#include "Model/ModelHooks.h"

using namespace platform;

// Shared by Initialize, Release and every blt; each pointer is null until Initialize makes it and
// is set back to null by Release.
D3D11StretchCopyObjects D3D11StretchCopy{};

namespace {

constexpr int kStandardStride = 24;  // x, y, then two (u, v) pairs
constexpr int kCallerStride = 72;    // x, y, then eight (u, v) pairs
// Floats per vertex in callerVertices. Only the position (floats 0 and 1) and the 16 floats from
// index 5 are kept, which fills the 72-byte caller stride.
constexpr int kCallerVertexFloats = 21;

// The object is made only if the slot is empty. The copy form is one*source + zero*destination on
// all eight targets, so the source replaces the target. The alpha form uses source alpha and its
// inverse on the first target only, which is enough while IndependentBlendEnable is false.
bool MakeBlend(ID3D11BlendState** state, bool alpha, const char16_t* failure) {
  if (*state != nullptr) return true;
  D3D11_BLEND_DESC desc{};
  const D3D11_RENDER_TARGET_BLEND_DESC copy{TRUE,
                                            D3D11_BLEND_ONE,
                                            D3D11_BLEND_ZERO,
                                            D3D11_BLEND_OP_ADD,
                                            D3D11_BLEND_ONE,
                                            D3D11_BLEND_ZERO,
                                            D3D11_BLEND_OP_ADD,
                                            D3D11_COLOR_WRITE_ENABLE_ALL};
  const D3D11_RENDER_TARGET_BLEND_DESC blend{TRUE,
                                             D3D11_BLEND_SRC_ALPHA,
                                             D3D11_BLEND_INV_SRC_ALPHA,
                                             D3D11_BLEND_OP_ADD,
                                             D3D11_BLEND_SRC_ALPHA,
                                             D3D11_BLEND_INV_SRC_ALPHA,
                                             D3D11_BLEND_OP_ADD,
                                             D3D11_COLOR_WRITE_ENABLE_ALL};
  if (alpha) {
    desc.RenderTarget[0] = blend;
  } else {
    for (D3D11_RENDER_TARGET_BLEND_DESC& entry : desc.RenderTarget) entry = copy;
  }
  // On failure the slot stays null, so a later Initialize tries again.
  if (D3D11Dev_CreateBlendState(&desc, state) == S_OK) return true;
  *state = nullptr;
  LogAddUtf16(failure);
  return false;
}

// Built with Graphics_D3D11_MakeSamplerDesc, so every sampler here has anisotropy 16 and the full
// detail range; only the filter and the address mode differ.
bool MakeSampler(ID3D11SamplerState** state, UINT filter, UINT address, const char16_t* failure) {
  if (*state != nullptr) return true;
  const D3D11_SAMPLER_DESC desc = Graphics_D3D11_MakeSamplerDesc(filter, address);
  if (D3D11Dev_CreateSamplerState(&desc, state) == S_OK) return true;
  *state = nullptr;
  LogAddUtf16(failure);
  return false;
}

// A null texture gives an all-zero description, so its width and height read as 0.
D3D11_TEXTURE2D_DESC DescOf(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc{};
  if (texture != nullptr) D3D11Texture2D_GetDesc(texture, &desc);
  return desc;
}

// Null means the whole texture: a 256 by 128 texture gives 0, 0, 256, 128.
RECT WholeOr(const RECT* rect, const D3D11_TEXTURE2D_DESC& desc) {
  if (rect != nullptr) return *rect;
  return RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
}

// Converts pixels to clip space: x = 0 maps to -1 and x = width to +1, and y is flipped so row 0
// is +1. With a width of 640, x = 160 gives 160 / 640 * 2 - 1 = -0.5.
float ClipX(float x, float width) { return x / width * 2.0f - 1.0f; }
float ClipY(float y, float height) { return -(y / height * 2.0f - 1.0f); }

}  // namespace

// Each object is made only if it is missing, so a call after a failure retries just the rest. The
// first failure logs, returns -1 and leaves the later objects unmade.
int Graphics_D3D11_StretchCopy_Initialize() {
  LogAddUtf16(u"画像の単純転送処理の初期化... ");
  D3D11StretchCopyObjects& objects = D3D11StretchCopy;
  if (!MakeBlend(&objects.copyBlend, false, u"単純転送用の ID3D11BlendState の作成に失敗しました\n") ||
      !MakeBlend(&objects.alphaBlend, true,
                 u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n") ||
      !MakeSampler(&objects.nearest, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
                   u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n") ||
      !MakeSampler(&objects.bilinear, D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP,
                   u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n") ||
      !MakeSampler(&objects.nearestWrap, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP,
                   u"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n")) {
    return -1;
  }
  if (objects.rasterizer == nullptr) {
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = D3D11_CULL_BACK;
    desc.DepthClipEnable = TRUE;
    if (D3D11Dev_CreateRasterizerState(&desc, &objects.rasterizer) != S_OK) {
      objects.rasterizer = nullptr;
      LogAddUtf16(u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
      return -1;
    }
  }
  // The depth test is off (DepthEnable stays zero) and depth writes are off, so the quad covers
  // its rectangle whatever depth values exist.
  if (objects.depthStencil == nullptr) {
    D3D11_DEPTH_STENCIL_DESC desc{};
    desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    desc.DepthFunc = D3D11_COMPARISON_ALWAYS;
    desc.StencilReadMask = 255;
    desc.StencilWriteMask = 255;
    desc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                      D3D11_COMPARISON_ALWAYS};
    desc.BackFace = desc.FrontFace;
    if (D3D11Dev_CreateDepthStencilState(&desc, &objects.depthStencil) != S_OK) {
      objects.depthStencil = nullptr;
      LogAddUtf16(u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
      return -1;
    }
  }
  LogAddUtf16(u"成功\n");
  return 0;
}

// Every pointer goes back to null, so a later Initialize makes all the objects again.
int Graphics_D3D11_StretchCopy_Release() {
  D3D11StretchCopyObjects& objects = D3D11StretchCopy;
  for (ID3D11SamplerState** sampler : {&objects.nearest, &objects.bilinear, &objects.nearestWrap}) {
    D3D11SamplerState_ReleaseCounted(*sampler);
    *sampler = nullptr;
  }
  D3D11RasterizerState_ReleaseCounted(objects.rasterizer);
  objects.rasterizer = nullptr;
  D3D11DepthStencilState_ReleaseCounted(objects.depthStencil);
  objects.depthStencil = nullptr;
  D3D11BlendState_ReleaseCounted(objects.copyBlend);
  objects.copyBlend = nullptr;
  D3D11BlendState_ReleaseCounted(objects.alphaBlend);
  objects.alphaBlend = nullptr;
  return 0;
}

int Graphics_D3D11_ShaderStretchBlt(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView,
                                    const RECT* sourceRect, ID3D11Texture2D* destination,
                                    ID3D11RenderTargetView* destinationView,
                                    const RECT* destinationRect, int bilinear, int alphaBlend,
                                    ID3D11VertexShader* vertexShader,
                                    ID3D11PixelShader* pixelShader, ID3D11Texture2D* secondSource,
                                    ID3D11ShaderResourceView* secondSourceView,
                                    const RECT* secondSourceRect, const float* callerVertices,
                                    int thirdSource, ID3D11ShaderResourceView* thirdSourceView,
                                    int wrapThird) {
  // Queued batch and model drawing is issued first, so it reaches the device ahead of this copy's
  // state changes.
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  const D3D11_TEXTURE2D_DESC sourceDesc = DescOf(source);
  const D3D11_TEXTURE2D_DESC destinationDesc = DescOf(destination);
  const D3D11_TEXTURE2D_DESC secondDesc = DescOf(secondSource);
  const RECT from = WholeOr(sourceRect, sourceDesc);
  const RECT to = WholeOr(destinationRect, destinationDesc);
  const RECT secondFrom = WholeOr(secondSourceRect, secondDesc);
  // The clip conversion and the viewport both use the destination's size, so destination
  // rectangles are in destination pixels.
  const float width = static_cast<float>(destinationDesc.Width);
  const float height = static_cast<float>(destinationDesc.Height);

  // Four vertices: top-left, top-right, bottom-left, bottom-right.
  float vertices[4 * kCallerStride / 4] = {};
  const bool callerForm = callerVertices != nullptr;
  const int stride = callerForm ? kCallerStride : kStandardStride;
  if (callerForm) {
    // Each input position is converted to clip space, and the eight (u, v) pairs are copied
    // unchanged.
    for (int v = 0; v < 4; ++v) {
      const float* in = callerVertices + v * kCallerVertexFloats;
      float* out = vertices + v * (kCallerStride / 4);
      out[0] = ClipX(in[0], width);
      out[1] = ClipY(in[1], height);
      std::memcpy(out + 2, in + 5, 16 * sizeof(float));
    }
  } else {
    const float sw = static_cast<float>(sourceDesc.Width);
    const float sh = static_cast<float>(sourceDesc.Height);
    const float tw = static_cast<float>(secondDesc.Width);
    const float th = static_cast<float>(secondDesc.Height);
    // Bit 0 of v picks the right edge and bit 1 the bottom, giving the strip order top-left,
    // top-right, bottom-left, bottom-right. Texture coordinates are the rectangle divided by the
    // source size: a left edge of 64 in a 256-wide source gives 0.25.
    for (int v = 0; v < 4; ++v) {
      const bool right = (v & 1) != 0;
      const bool bottom = (v & 2) != 0;
      float* out = vertices + v * (kStandardStride / 4);
      out[0] = ClipX(static_cast<float>(right ? to.right : to.left), width);
      out[1] = ClipY(static_cast<float>(bottom ? to.bottom : to.top), height);
      out[2] = static_cast<float>(right ? from.right : from.left) / sw;
      out[3] = static_cast<float>(bottom ? from.bottom : from.top) / sh;
      if (secondSource != nullptr) {
        out[4] = static_cast<float>(right ? secondFrom.right : secondFrom.left) / tw;
        out[5] = static_cast<float>(bottom ? secondFrom.bottom : secondFrom.top) / th;
      }
    }
  }

  // Without the buffer or its mapping nothing is drawn.
  const int bytes = stride * 4;
  // Asks for 96 bytes in the standard form or 288 in the caller form. WRITE_DISCARD then replaces
  // the buffer's earlier contents with a fresh region.
  if (Graphics_D3D11_CommonVertexBuffer_Reserve(bytes) != 0) return -1;
  ID3D11Buffer* buffer = D3D11Batch.commonBuffer;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (buffer == nullptr ||
      D3D11Ctx_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK || mapped.pData == nullptr)
    return -1;
  std::memcpy(mapped.pData, vertices, static_cast<size_t>(bytes));
  D3D11Ctx_UnmapAsync(buffer, 0, 0);

  const D3D11StretchCopyObjects& objects = D3D11StretchCopy;
  const D3D11ShaderObjects& shaders = D3D11Shaders;
  // Slots 1 and 2 are bound only when requested. The third slot takes the wrap sampler when the
  // low byte of wrapThird is non-zero, whatever the bilinear choice.
  const bool second = secondSourceView != nullptr;
  const bool third = thirdSource != 0;
  // These calls go straight to the context and bypass the device-state cache, which is why
  // everything is rebound from the cache after the draw.
  D3D11Ctx_OMSetRenderTargets(1, &destinationView, nullptr);
  D3D11Ctx_PSSetShaderResources(0, 1, &sourceView);
  if (second) D3D11Ctx_PSSetShaderResources(1, 1, &secondSourceView);
  if (third) D3D11Ctx_PSSetShaderResources(2, 1, &thirdSourceView);
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, width, height, 0.0f, 1.0f};
  D3D11Ctx_RSSetViewports(1, &viewport);
  ID3D11SamplerState* sampler = bilinear != 0 ? objects.bilinear : objects.nearest;
  D3D11Ctx_PSSetSamplers(0, 1, &sampler);
  if (second) D3D11Ctx_PSSetSamplers(1, 1, &sampler);
  if (third) {
    ID3D11SamplerState* thirdSampler = (wrapThird & 0xFF) != 0 ? objects.nearestWrap : sampler;
    D3D11Ctx_PSSetSamplers(2, 1, &thirdSampler);
  }
  D3D11Ctx_RSSetState(objects.rasterizer);
  D3D11Ctx_OMSetDepthStencilState(objects.depthStencil, 0);
  const float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  D3D11Ctx_OMSetBlendState(alphaBlend != 0 ? objects.alphaBlend : objects.copyBlend, factor,
                           D3D11_DEFAULT_SAMPLE_MASK);
  D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // The caller form needs the eight-pair layout and vertex shader. Shaders passed in replace the
  // built-in ones, but the input layout always follows the vertex form.
  D3D11Ctx_IASetInputLayout(callerForm ? shaders.transfer8 : shaders.transfer);
  D3D11Ctx_PSSetShader(pixelShader != nullptr ? pixelShader : shaders.transferPixel, nullptr, 0);
  ID3D11VertexShader* transfer = callerForm ? shaders.transferVertex8 : shaders.transferVertex;
  D3D11Ctx_VSSetShader(vertexShader != nullptr ? vertexShader : transfer, nullptr, 0);
  const UINT strides[1] = {static_cast<UINT>(stride)};
  const UINT offsets[1] = {0};
  D3D11Ctx_IASetVertexBuffers(0, 1, &buffer, strides, offsets);
  D3D11Ctx_Draw(4, 0);
  GraphicsDrawState.drawCallCount += 1;

  // What the cache says is bound goes back; the cache stays as it was.
  const D3D11DeviceState& state = D3D11State;
  const UINT cachedStrides[1] = {static_cast<UINT>(state.vertexStride)};
  D3D11Ctx_IASetVertexBuffers(0, 1, &state.vertexBuffer, cachedStrides, offsets);
  D3D11Ctx_VSSetShader(state.vertexShader, nullptr, 0);
  D3D11Ctx_PSSetShader(state.pixelShader, nullptr, 0);
  D3D11Ctx_IASetInputLayout(state.inputLayout);
  D3D11Ctx_IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(state.topology));
  D3D11Ctx_OMSetBlendState(state.blendState, factor, D3D11_DEFAULT_SAMPLE_MASK);
  D3D11Ctx_OMSetDepthStencilState(state.depthStencilState, 0);
  D3D11Ctx_RSSetState(state.rasterizerState);
  // Only the sampler and texture slots this copy touched are rebound: 3 with a third source, 2
  // with a second, otherwise 1.
  const UINT samplersUsed = third ? 3 : second ? 2 : 1;
  D3D11Ctx_PSSetSamplers(0, samplersUsed, state.samplerStates);
  // Render targets are restored through the render-state commit. The viewport is rebuilt from the
  // cache's six floats.
  Graphics_D3D11_RenderState_CommitRenderTargets();
  const D3D11_VIEWPORT cachedViewport{state.viewport[0], state.viewport[1], state.viewport[2],
                                      state.viewport[3], state.viewport[4], state.viewport[5]};
  D3D11Ctx_RSSetViewports(1, &cachedViewport);
  D3D11Ctx_PSSetShaderResources(0, samplersUsed, state.textureViews);
  return 0;
}
