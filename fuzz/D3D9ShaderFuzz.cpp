// Random and mutated bytes as shader code, vertex declarations, vertex
// formats and texture-stage states for the Direct3D 9 stand-in: anything but
// one of our whole Direct3D 9 blobs with a functor, or a well-formed
// declaration, is refused cleanly; what is accepted draws from vertices made
// of the input (NaN and huge positions included) over a DXT1 texture and a
// texture that makes its own mipmaps from the input's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d/DeviceProfile.h"
#include "platform/d3d/DeviceObservation.h"
#include "platform/d3d9/D3D9.h"
#include "platform/user/Window.h"

namespace {

using namespace platform;

// The longest blob a header can claim: a full comment and 16 full elements.
constexpr size_t kLongestBlob = 4 + 4 + 0xFFFF * 4 + 10 + 16 * 34;

struct Rig {
  DeviceProfile profile;
  IDirect3D9Ex* direct3d = nullptr;
  IDirect3DDevice9Ex* device = nullptr;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* target = nullptr;

  Rig() {
    profile.name = "fuzz";
    profile.modules = {"d3d9.dll"};
    AdapterProfile adapter;
    adapter.description = u"Fuzz adapter";
    adapter.outputs.push_back(OutputProfile{u"\\\\.\\DISPLAY1", RECT{0, 0, 64, 64}, true, 60, nullptr});
    profile.adapters.push_back(adapter);
    profile.d3d9 = StandardD3D9Profile(true);
    SetDeviceProfile(&profile);
    if (Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d) != D3D_OK) return;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = parameters.BackBufferHeight = 16;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.hDeviceWindow = reinterpret_cast<HWND>(1);  // never shown: nothing is presented
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                             &parameters, nullptr, &device);
    if (device == nullptr) return;
    device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr);
    D3DLOCKED_RECT locked{};
    if (texture->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
      std::memset(locked.pBits, 0x5A, 8);
      texture->UnlockRect(0);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  static std::vector<uint8_t> code(kLongestBlob + 8, 0);
  IDirect3DDevice9Ex* device = rig.device;
  if (device == nullptr) return 0;
  // The platform passes shader code without a length: the input sits in a
  // buffer as long as any blob can claim to be.
  std::fill(code.begin(), code.end(), 0);
  if (size > 0) std::memcpy(code.data(), data, std::min(size, code.size()));
  const auto* words = reinterpret_cast<const DWORD*>(code.data());
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  device->CreateVertexShader(words, &vertexShader);
  device->CreatePixelShader(words, &pixelShader);

  // The input as declaration elements, ended.
  std::vector<D3DVERTEXELEMENT9> elements(std::min<size_t>(size / 8, MAXD3DDECLLENGTH - 1));
  if (!elements.empty()) std::memcpy(elements.data(), data, elements.size() * 8);
  elements.push_back(D3DDECL_END);
  IDirect3DVertexDeclaration9* declaration = nullptr;
  device->CreateVertexDeclaration(elements.data(), &declaration);

  // Vertices, stage states and a vertex format from the input's bytes.
  std::vector<uint8_t> vertices(1024, 0);
  for (size_t i = 0; i < vertices.size() && size > 0; ++i) vertices[i] = data[(i * 7) % size];
  IDirect3DVertexBuffer9* buffer = nullptr;
  device->CreateVertexBuffer(static_cast<UINT>(vertices.size()), 0, 0, D3DPOOL_MANAGED, &buffer,
                             nullptr);
  void* locked = nullptr;
  if (buffer->Lock(0, 0, &locked, 0) == D3D_OK) {
    std::memcpy(locked, vertices.data(), vertices.size());
    buffer->Unlock();
  }
  DWORD fvf = 0;
  if (size > 0) std::memcpy(&fvf, data, std::min<size_t>(size, 4));
  for (DWORD stage = 0; stage < 3; ++stage) {
    for (DWORD state : {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
                        D3DTSS_ALPHAARG1, D3DTSS_RESULTARG, D3DTSS_TEXCOORDINDEX}) {
      const size_t at = (stage * 7 + state) % (size > 0 ? size : 1);
      device->SetTextureStageState(stage, state, size > 0 ? data[at] % 40 : 0);
    }
    device->SetTexture(stage, rig.texture);
  }
  // An 8 x 8 texture whose sub-levels the device makes from a top level of
  // the input's bytes, in a format and with a filter the input picks.
  const D3DFORMAT kAutoGenFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A16B16G16R16F,
                                       D3DFMT_A32B32G32R32F};
  IDirect3DTexture9* autoGen = nullptr;
  const D3DFORMAT autoGenFormat = kAutoGenFormats[size > 8 ? data[8] % 4 : 0];
  if (SUCCEEDED(device->CreateTexture(8, 8, 0, D3DUSAGE_AUTOGENMIPMAP, autoGenFormat,
                                      D3DPOOL_MANAGED, &autoGen, nullptr))) {
    D3DLOCKED_RECT top{};
    if (autoGen->LockRect(0, &top, nullptr, 0) == D3D_OK) {
      const size_t rowBytes = autoGenFormat == D3DFMT_A32B32G32R32F   ? 128
                              : autoGenFormat == D3DFMT_A16B16G16R16F ? 64
                              : autoGenFormat == D3DFMT_R5G6B5        ? 16
                                                                      : 32;
      for (size_t row = 0; row < 8; ++row) {
        std::memcpy(static_cast<uint8_t*>(top.pBits) + row * top.Pitch,
                    vertices.data() + row * rowBytes, rowBytes);
      }
      autoGen->UnlockRect(0);
    }
    autoGen->SetAutoGenFilterType(size > 9 ? data[9] % 8 : D3DTEXF_LINEAR);
    device->SetTexture(1, autoGen);
    device->SetSamplerState(1, D3DSAMP_MIPFILTER, size > 10 ? data[10] % 3 : D3DTEXF_POINT);
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, size > 4 && (data[4] & 1) != 0);
  device->SetRenderState(D3DRS_SRCBLEND, size > 5 ? data[5] % 16 + 1 : 2);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, size > 6 && (data[6] & 1) != 0);

  device->BeginScene();
  const UINT stride = size > 7 ? data[7] % 160 + 4 : 16;
  for (D3DPRIMITIVETYPE type : {D3DPT_TRIANGLELIST, D3DPT_LINESTRIP, D3DPT_POINTLIST}) {
    device->SetFVF(fvf);
    device->SetStreamSource(0, buffer, 0, stride);
    device->DrawPrimitive(type, 0, 1);
    device->DrawPrimitive(type, 5, 2);  // may read past the buffer: not drawn
    device->DrawPrimitiveUP(type, 1, vertices.data(), std::min<UINT>(stride, 160 / 3));
    if (declaration != nullptr) {
      device->SetVertexDeclaration(declaration);
      device->SetVertexShader(vertexShader);
      device->SetPixelShader(pixelShader);
      device->DrawPrimitive(type, 0, 1);
      device->SetVertexShader(nullptr);
      device->SetPixelShader(nullptr);
    }
  }
  device->EndScene();
  device->SetVertexDeclaration(nullptr);
  device->SetStreamSource(0, nullptr, 0, 0);
  for (DWORD stage = 0; stage < 3; ++stage) device->SetTexture(stage, nullptr);
  buffer->Release();
  if (autoGen != nullptr) autoGen->Release();
  if (declaration != nullptr) declaration->Release();
  if (vertexShader != nullptr) vertexShader->Release();
  if (pixelShader != nullptr) pixelShader->Release();
  TakeD3DStandInErrors();
  return 0;
}
