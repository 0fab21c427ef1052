// Random and mutated bytes as shader code and input-layout signatures for the
// Direct3D 11 stand-in: anything but one of our whole blobs with a functor is
// refused cleanly; an accepted vertex blob then draws a triangle, a line and
// a point whose vertices come from the input too (NaN and huge positions
// included) through a textured pixel shader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d/DeviceProfile.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderCatalogue.h"
#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "platform/dxgi/Dxgi.h"

namespace {

using namespace platform;

// Every semantic the built-in layouts use, in one layout.
const D3D11_INPUT_ELEMENT_DESC kElements[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"POSITION", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 1, DXGI_FORMAT_B8G8R8A8_UNORM, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 2, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 3, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 4, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 5, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 6, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 7, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDWEIGHT", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};
// Nineteen elements, each given the next aligned offset after the previous one.
constexpr UINT kElementCount = sizeof(kElements) / sizeof(kElements[0]);
// The element sizes in order: two float4 positions (32), normal, tangent and binormal (36), two
// colours (8), a float4 texcoord (16), seven float2 texcoords (56), two blend index sets (8), two
// blend weights (32), 188 bytes a vertex.
constexpr UINT kStride = 16 * 2 + 12 * 3 + 4 * 2 + 16 + 8 * 7 + 4 * 2 + 16 * 2;

// Built once and shared by every input; only its objects outlive a single run.
struct Rig {
  DeviceProfile profile;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  ID3D11PixelShader* pixelShader = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  ID3D11ShaderResourceView* texture = nullptr;

  Rig() {
    profile.name = "fuzz";
    AdapterProfile adapter;
    adapter.description = u"Fuzz adapter";
    adapter.outputs.push_back(OutputProfile{u"\\\\.\\DISPLAY1", RECT{0, 0, 64, 64}, true, 60, nullptr});
    profile.adapters.push_back(adapter);
    profile.formats = StandardFormatCaps();
    // The profile, one adapter with a single 64 by 64 output, must be in place before the device
    // is created.
    SetDeviceProfile(&profile);
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    // Only feature level 11_0 is asked for; if no device comes back, the constructor stops and
    // every input is skipped.
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                      &device, nullptr, &context);
    if (device == nullptr) return;
    ShaderBlob blob;
    // The shader reads two textures, matching the two views bound for each draw.
    PackageEntryBlob(BlobPackage::D3D11Base, 22 + 56, &blob);  // cross-fade, reads two textures
    const std::vector<uint8_t> code = EncodeShaderBlob(blob);
    device->CreatePixelShader(code.data(), code.size(), nullptr, &pixelShader);
    // A 16 by 16 RGBA target, the size of the viewport set for each draw.
    D3D11_TEXTURE2D_DESC desc{16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                              D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    ID3D11Texture2D* surface = nullptr;
    device->CreateTexture2D(&desc, nullptr, &surface);
    device->CreateRenderTargetView(surface, nullptr, &target);
    // Only the view of the surface is kept afterwards.
    surface->Release();
    desc.Width = desc.Height = 4;
    desc.Format = DXGI_FORMAT_BC1_UNORM;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    std::vector<uint8_t> block(8, 0x5A);
    D3D11_SUBRESOURCE_DATA data{block.data(), 8, 0};
    ID3D11Texture2D* picture = nullptr;
    device->CreateTexture2D(&desc, &data, &picture);
    device->CreateShaderResourceView(picture, nullptr, &texture);
    picture->Release();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  // Without a device every input is skipped.
  if (rig.device == nullptr) return 0;
  ID3D11Device* device = rig.device;
  ID3D11PixelShader* pixel = nullptr;
  // The same bytes are tried as a pixel and a geometry shader; each accepted one is released at
  // once.
  if (device->CreatePixelShader(data, size, nullptr, &pixel) == S_OK) pixel->Release();
  ID3D11GeometryShader* geometry = nullptr;
  if (device->CreateGeometryShader(data, size, nullptr, &geometry) == S_OK) geometry->Release();
  ID3D11InputLayout* layout = nullptr;
  // The input bytes serve as the signature, checked against every element of the layout.
  device->CreateInputLayout(kElements, kElementCount, data, size, &layout);
  ID3D11VertexShader* vertex = nullptr;
  // Drawing needs both a vertex shader and a layout; whichever of them was made is released before
  // returning.
  if (device->CreateVertexShader(data, size, nullptr, &vertex) != S_OK || layout == nullptr) {
    if (vertex != nullptr) vertex->Release();
    if (layout != nullptr) layout->Release();
    return 0;
  }

  // Three vertices from the input's bytes, repeated.
  std::vector<uint8_t> vertices(kStride * 3, 0);
  // The 564 vertex bytes cycle through the input in steps of 7; the size guard keeps the modulo
  // off zero and leaves an empty input's vertices all zero.
  for (size_t i = 0; i < vertices.size() && size > 0; ++i) vertices[i] = data[(i * 7) % size];
  D3D11_BUFFER_DESC desc{kStride * 3, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA initial{vertices.data(), 0, 0};
  ID3D11Buffer* buffer = nullptr;
  device->CreateBuffer(&desc, &initial, &buffer);
  float constants[64];
  // Every fifth constant is 1.0; the rest map an input byte to -2.0 through 1.984375, so 128 gives
  // 0.0, and constants past the input are 0.0.
  for (size_t i = 0; i < 64; ++i) constants[i] = i % 5 == 0 ? 1.0f : (size > i ? data[i] / 64.0f - 2.0f : 0.0f);
  // Sixty-four floats, 256 bytes, bound to slot 1 of both stages below.
  D3D11_BUFFER_DESC constantDesc{sizeof(constants), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA constantData{constants, 0, 0};
  ID3D11Buffer* constantBuffer = nullptr;
  device->CreateBuffer(&constantDesc, &constantData, &constantBuffer);

  ID3D11DeviceContext* context = rig.context;
  const UINT offset = 0;
  const UINT stride = kStride;
  const D3D11_VIEWPORT viewport{0, 0, 16, 16, 0, 1};
  context->OMSetRenderTargets(1, &rig.target, nullptr);
  context->RSSetViewports(1, &viewport);
  context->IASetInputLayout(layout);
  context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  context->VSSetShader(vertex, nullptr, 0);
  context->PSSetShader(rig.pixelShader, nullptr, 0);
  ID3D11ShaderResourceView* views[2] = {rig.texture, rig.texture};
  context->PSSetShaderResources(0, 2, views);
  context->VSSetConstantBuffers(1, 1, &constantBuffer);
  context->PSSetConstantBuffers(1, 1, &constantBuffer);
  const D3D11_PRIMITIVE_TOPOLOGY topologies[] = {D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                                                 D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP,
                                                 D3D11_PRIMITIVE_TOPOLOGY_POINTLIST};
  for (D3D11_PRIMITIVE_TOPOLOGY topology : topologies) {
    context->IASetPrimitiveTopology(topology);
    // The first draw reads vertices 0 to 2; the second reads 1 to 4, two of them beyond the three
    // the buffer holds.
    context->Draw(3, 0);
    context->Draw(4, 1);  // reads past the buffer: zeros
  }
  // Unbinding everything first leaves the shared context holding none of the objects released
  // below when the next input runs.
  context->ClearState();
  constantBuffer->Release();
  buffer->Release();
  vertex->Release();
  layout->Release();
  return 0;
}
