// Image files loaded into graphs on the Direct3D 9 stand-in: the picture is
// read and put into a managed, a default-pool and a drawable texture (its
// levels and cube faces as the file has them, a DXT texture when the file
// holds DXT blocks), whole and in part. Nothing may read or write past the
// image or the texture, and nothing borrowed or allocated may stay behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "D3D9FuzzRig.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9SysMemPool.h"
#include "Direct3D9/D3D9Texture.h"
#include "Graphics/Graphs.h"
#include "Image/ImageLoad.h"
#include "Memory.h"
#include "platform/d3d/DeviceProfile.h"
#include "platform/d3d9/D3D9.h"

namespace {

using namespace platform;

// Doubles from 4, so the result is never below 4; for example, 1 gives 4, 5 gives 8 and 64 stays
// 64.
int PowerOfTwoAtLeast(int value) {
  int power = 4;
  while (power < value) power <<= 1;
  return power;
}

// Halves each side on its own until both reach 1; for example, 8 x 2 passes through 4 x 1 and 2 x
// 1 to 1 x 1, which makes 4 levels.
int ChainLength(int width, int height) {
  int levels = 1;
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++levels;
  }
  return levels;
}

// Block kinds 1 to 5 map to DXT1 to DXT5 and kind 0 maps to A8R8G8B8; any other kind gives 0,
// which Upload treats as unsupported.
D3DFORMAT FormatFor(const BASEIMAGE& image) {
  static constexpr D3DFORMAT kBlocks[6] = {0, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4,
                                           D3DFMT_DXT5};
  const int kind = image.format.kind;
  if (kind >= 1 && kind <= 5) return kBlocks[kind];
  return kind == 0 ? D3DFMT_A8R8G8B8 : D3DFORMAT{0};
}

// kind 0 managed, 1 default pool, 2 drawable.
void Upload(const BASEIMAGE& image, size_t size, int kind) {
  const D3DFORMAT format = FormatFor(image);
  // A drawable texture is made only in A8R8G8B8, so block formats skip kind 2.
  if (format == 0 || (kind == 2 && format != D3DFMT_A8R8G8B8)) return;
  SharedImageRecord shared{};
  TextureTile tile{};
  BackendTextureRecord storage{};
  D3D9ImageTextures objects{};
  shared.desc.hardware = 1;
  // A cube map needs all six faces (cubeFlag 6), and the drawable kind is never a cube.
  shared.desc.cubeMap = image.cubeFlag == 6 && kind != 2 ? 1 : 0;
  shared.desc.drawable = kind == 2 ? 1 : 0;
  tile.texture = &storage;
  tile.usedWidth = image.width;
  tile.usedHeight = image.height;
  tile.textureWidth = PowerOfTwoAtLeast(image.width);
  tile.textureHeight = PowerOfTwoAtLeast(image.height);
  // Cube faces must be square, so both sides take the larger power of two.
  if (shared.desc.cubeMap != 0) {
    const int side = tile.textureWidth > tile.textureHeight ? tile.textureWidth : tile.textureHeight;
    tile.textureWidth = tile.textureHeight = side;
  }
  const int chain = ChainLength(tile.textureWidth, tile.textureHeight);
  // A drawable texture gets one level. An image with several levels keeps its count, capped at the
  // full chain. Otherwise bit 5 of size chooses a full chain or a single level; for example, size
  // 32 gives the full chain and size 31 gives one level.
  shared.mipCount = kind == 2 ? 1
                    : image.mipCount > 1 ? (image.mipCount < chain ? image.mipCount : chain)
                                         : ((size >> 5) & 1 ? chain : 1);
  shared.textureCount = 1;
  shared.tiles = &tile;
  const D3DPOOL pool = kind == 0 ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
  const DWORD usage = kind == 2 ? D3DUSAGE_RENDERTARGET : 0;
  const UINT levels = static_cast<UINT>(shared.mipCount);
  if (shared.desc.cubeMap != 0) {
    IDirect3DCubeTexture9* cube = nullptr;
    if (D3D9Dev_CreateCubeTexture(static_cast<UINT>(tile.textureWidth), levels, usage, format, pool,
                                  &cube, nullptr) != D3D_OK)
      return;
    objects.texture = cube;
    // Each face's level-0 surface is fetched into objects; these references are released at the
    // end.
    for (int face = 0; face < 6; ++face)
      cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &objects.surfaces[face]);
  } else {
    IDirect3DTexture9* texture = nullptr;
    if (D3D9Dev_CreateTexture(static_cast<UINT>(tile.textureWidth),
                              static_cast<UINT>(tile.textureHeight), levels, usage, format, pool,
                              &texture, nullptr) != D3D_OK)
      return;
    objects.texture = texture;
    texture->GetSurfaceLevel(0, &objects.surfaces[0]);
  }
  // The texture objects are copied bytewise into the backend record that tile.texture points at,
  // which is how the transfer finds them.
  std::memcpy(storage.storage, &objects, sizeof objects);
  // The graph record is placement-built in a zeroed buffer of kGraphRecordBytes, and its first
  // draw tile is reached through DrawTiles().
  alignas(GraphRecord) unsigned char bytes[kGraphRecordBytes] = {};
  GraphRecord* graph = new (bytes) GraphRecord{};
  graph->image = &shared;
  graph->width = image.width;
  graph->height = image.height;
  graph->drawTileCount = 1;
  DrawTile& drawTile = graph->DrawTiles()[0];
  drawTile = DrawTile{};
  drawTile.width = image.width;
  drawTile.height = image.height;
  drawTile.texture = &tile;
  const RECT whole{0, 0, image.width, image.height};
  // Bit 1 of size varies one argument of the whole-image transfer.
  Graphics_D3D9_TransferImageToGraph(&whole, 0, 0, graph, &image, nullptr, 0,
                                     static_cast<int>(size & 2), 1, 0);
  // A part somewhere inside, at the part's own place.
  const int left = static_cast<int>(size % static_cast<size_t>(image.width));
  const int top = static_cast<int>((size / 7) % static_cast<size_t>(image.height));
  const RECT part{left, top, image.width, image.height};
  Graphics_D3D9_TransferImageToGraph(&part, left, top, graph, &image, nullptr, 0, 0,
                                     static_cast<int>(size & 1), 0);
  // Surfaces that were never fetched are still null from objects{}, so only fetched ones are
  // released, and the texture goes last.
  for (IDirect3DSurface9* surface : objects.surfaces) {
    if (surface != nullptr) surface->Release();
  }
  objects.texture->Release();
}

// The header alone is read first, so an oversized image is refused before its pixels are decoded.
void Load(const uint8_t* data, size_t size) {
  ImageLoadSettings settings;
  FillImageLoadParams(&settings, 1);
  settings.headerOnly = 1;
  BASEIMAGE image;
  if (LoadImageToBaseImageCore(&settings, nullptr, data, size, 1, 0, 0, 0, &image, nullptr,
                               nullptr) != 0) {
    return;
  }
  // The product is widened to 64 bits so that a large width times a large height cannot overflow
  // int.
  const int64_t area = int64_t{image.width} * image.height;
  ReleaseBaseImage(&image);
  // Images over 65536 pixels, or with a zero or negative area, are skipped.
  if (area > (int64_t{1} << 16) || area <= 0) return;
  settings.headerOnly = 0;
  if (LoadImageToBaseImageCore(&settings, nullptr, data, size, 1, 0, 0, 0, &image, nullptr,
                               nullptr) != 0) {
    return;
  }
  // The same decoded image is uploaded as managed, default-pool and drawable in turn.
  for (int kind = 0; kind < 3; ++kind) Upload(image, size, kind);
  ReleaseBaseImage(&image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static D3D9FuzzRig rig;
  static const uint8_t kEmpty = 0;
  // Unlike the other targets, this one aborts without a device instead of returning quietly.
  if (rig.device == nullptr) std::abort();
  // An empty input may arrive as null, so the loader is given a pointer to a zero byte.
  if (data == nullptr) data = &kEmpty;
  // The tracked allocation count must come back to its starting value, and no surface or texture
  // pool entry may still be lent out.
  const int blocks = GetTrackedAllocCount();
  Load(data, size);
  if (GetTrackedAllocCount() != blocks) std::abort();
  for (int i = 0; i < D3D9SurfacePool.count; ++i) {
    if (D3D9SurfacePool.entries[i].lent != 0) std::abort();
  }
  for (int i = 0; i < D3D9TexturePool.count; ++i) {
    if (D3D9TexturePool.entries[i].lent != 0) std::abort();
  }
  return 0;
}
