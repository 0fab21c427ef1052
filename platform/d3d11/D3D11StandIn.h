// What tests and the rasteriser reach of the Direct3D 11 stand-in beyond the
// platform's interfaces: read-back of any subresource as RGBA8, the draws the
// context recorded, and the seams the rasteriser and the shader-code check
// plug into.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d/LevelReadBack.h"
#include "platform/d3d11/D3D11.h"

namespace platform {

struct D3D11ContextState;

// One subresource as RGBA8 rows from the top (a 3D subresource: its slices
// one below the other). False for a foreign object, a bad subresource or a
// format without a read-back (BC7).
bool ReadSubresourceRGBA8(ID3D11Resource* resource, UINT subresource, Rgba8Image* image);

// One draw as the context saw it: what was asked and what was bound (objects
// by their log number, 0 for none).
struct D3D11DrawRecord {
  bool indexed = false;
  UINT count = 0;  // vertices, or indices
  UINT start = 0;  // first vertex, or first index
  INT baseVertex = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology = 0;
  uint64_t inputLayout = 0;
  uint64_t vertexShader = 0;
  uint64_t pixelShader = 0;
  uint64_t geometryShader = 0;
  uint64_t vertexBuffer = 0;  // slot 0
  UINT vertexStride = 0;
  UINT vertexOffset = 0;
  uint64_t indexBuffer = 0;
  DXGI_FORMAT indexFormat = 0;
  uint64_t renderTargets[8] = {};
  uint64_t depthView = 0;
  uint64_t pixelViews[16] = {};  // the first 16 slots
  D3D11_VIEWPORT viewport{};     // viewport 0, zero when none is set
};
// The newest recorded draws, oldest first (up to 4096 are kept).
std::vector<D3D11DrawRecord> TakeD3D11Draws();

// Called at every draw, after the draw is recorded, with the context's
// bindings. Null (the default) draws with the rasteriser.
struct D3D11DrawCall {
  bool indexed = false;
  UINT count = 0;
  UINT start = 0;
  INT baseVertex = 0;
};
using D3D11DrawHandler = void (*)(const D3D11DrawCall& call, const D3D11ContextState& state);
void SetD3D11DrawHandler(D3D11DrawHandler handler);

// The check of shader code at creation: true to accept. Null (the default)
// accepts our own blobs (platform/d3d/ShaderBlob.h) of the stage that have a
// functor, and input layouts that hold every input their blob declares.
enum class ShaderStage;
using D3D11ShaderCodeCheck = bool (*)(ShaderStage stage, const void* code, SIZE_T length);
void SetD3D11ShaderCodeCheck(D3D11ShaderCodeCheck check);

// The default draw and checks (D3D11Raster.cpp).
void D3D11Rasterise(const D3D11DrawCall& call, const D3D11ContextState& state);
bool D3D11BlobAccepted(ShaderStage stage, const void* code, SIZE_T length);
bool D3D11LayoutFitsBlob(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                         SIZE_T length);

}  // namespace platform
