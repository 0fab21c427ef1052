// Image files loaded into graphs on the Direct3D 11 stand-in: the picture is
// read, its textures are made (a power-of-two tile, its levels and cube
// faces as the file has them, a block-compressed texture when the device
// takes the file's blocks as they are) and the image is uploaded, whole and
// in part. Nothing may read or write past the image or the texture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Direct3D11/D3D11Adapter.h"
#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/Graphs.h"
#include "Image/ImageLoad.h"
#include "Memory.h"
#include "platform/d3d/DeviceProfile.h"

namespace {

using namespace platform;

constexpr int kFormatIndex = 3;

struct Rig {
  DeviceProfile profile;
  bool ready = false;

  Rig() {
    profile.name = "fuzz";
    AdapterProfile adapter;
    adapter.description = u"Fuzz adapter";
    adapter.outputs.push_back(
        OutputProfile{u"\\\\.\\DISPLAY1", RECT{0, 0, 64, 64}, true, 60, nullptr});
    profile.adapters.push_back(adapter);
    profile.formats = StandardFormatCaps();
    SetDeviceProfile(&profile);
    ready = D3D11_LoadLibrary() == 0 && DXGI_LoadLibrary(0) == 0 && DXGIFactory_Create(0) == 0 &&
            Graphics_D3D11_EnumerateAdapters() == 0 && D3D11_CreateDevice() == 0;
  }
};

int PowerOfTwoAtLeast(int value) {
  int power = 4;
  while (power < value) power <<= 1;
  return power;
}

int ChainLength(int width, int height) {
  int levels = 1;
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++levels;
  }
  return levels;
}

// The texture format the device would give the image: its blocks as they
// are when it holds them, else plain RGBA.
DXGI_FORMAT FormatFor(const BASEIMAGE& image) {
  static constexpr DXGI_FORMAT kBlocks[8] = {0, 71, 0, 74, 0, 77, 98, 99};
  const int kind = image.format.kind;
  if (kind >= 1 && kind <= 7) return kBlocks[kind];
  return DXGI_FORMAT_R8G8B8A8_UNORM;
}

void Upload(const BASEIMAGE& image, size_t size) {
  const DXGI_FORMAT format = FormatFor(image);
  if (format == 0) return;
  D3D11Formats.kinds[kFormatIndex] = format;
  SharedImageRecord shared{};
  TextureTile tile{};
  BackendTextureRecord storage{};
  shared.formatIndex = kFormatIndex;
  shared.desc.hardware = 1;
  shared.desc.cubeMap = image.cubeFlag == 6 ? 1 : 0;
  shared.desc.drawable = (size >> 4) & 1;
  tile.texture = &storage;
  tile.usedWidth = image.width;
  tile.usedHeight = image.height;
  tile.textureWidth = PowerOfTwoAtLeast(image.width);
  tile.textureHeight = PowerOfTwoAtLeast(image.height);
  if (shared.desc.cubeMap != 0) {
    const int side = tile.textureWidth > tile.textureHeight ? tile.textureWidth : tile.textureHeight;
    tile.textureWidth = tile.textureHeight = side;
  }
  const int chain = ChainLength(tile.textureWidth, tile.textureHeight);
  shared.mipCount = image.mipCount > 1 ? (image.mipCount < chain ? image.mipCount : chain)
                                       : ((size >> 5) & 1 ? chain : 1);
  shared.textureCount = 1;
  shared.tiles = &tile;
  if (Graphics_D3D11_CreateImageTextures(&shared, 0) == 0) {
    const RECT whole{0, 0, image.width, image.height};
    Graphics_D3D11_TransferImageToTexture(&whole, 0, 0, &image, nullptr, &tile,
                                          static_cast<int>(size & 2), 0);
    // A part somewhere inside, at the part's own place.
    const int left = static_cast<int>(size % static_cast<size_t>(image.width));
    const int top = static_cast<int>((size / 7) % static_cast<size_t>(image.height));
    const RECT part{left, top, image.width, image.height};
    Graphics_D3D11_TransferImageToTexture(&part, left, top, &image, nullptr, &tile, 0, 0);
  }
  Graphics_D3D11_ReleaseImageTextures(&shared);
}

void Load(const uint8_t* data, size_t size) {
  ImageLoadSettings settings;
  FillImageLoadParams(&settings, 1);
  settings.headerOnly = 1;
  BASEIMAGE image;
  if (LoadImageToBaseImageCore(&settings, nullptr, data, size, 1, 0, 0, 0, &image, nullptr,
                               nullptr) != 0) {
    return;
  }
  const int64_t area = int64_t{image.width} * image.height;
  ReleaseBaseImage(&image);
  if (area > (int64_t{1} << 16) || area <= 0) return;
  settings.headerOnly = 0;
  if (LoadImageToBaseImageCore(&settings, nullptr, data, size, 1, 0, 0, 0, &image, nullptr,
                               nullptr) != 0) {
    return;
  }
  Upload(image, size);
  ReleaseBaseImage(&image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  static const uint8_t kEmpty = 0;
  if (!rig.ready) std::abort();
  if (data == nullptr) data = &kEmpty;
  const int blocks = GetTrackedAllocCount();
  Load(data, size);
  Graphics_D3D11_Texture_FreeCommonBuffer();
  if (GetTrackedAllocCount() != blocks) std::abort();
  return 0;
}
