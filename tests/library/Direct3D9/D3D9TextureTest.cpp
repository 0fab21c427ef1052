// Image transfer into Direct3D 9 textures on the stand-in: managed, pooled
// whole-tile and partial, drawable and mip-level uploads, the edge copies
// beside a tile's used area, the DXT rules and the conversion check.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Direct3D9/D3D9Texture.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Image/BaseImage.h"
#include "Main/Windows/System.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D9/D3D9BatchFixture.h"

namespace {

using namespace platform;
using d3d9_test::D3D9BatchTest;

class D3D9TextureTest : public D3D9BatchTest {
 protected:
  void SetUp() override {
    D3D9BatchTest::SetUp();
    StartBatch();
    // Finds the ARGB colour format, and the highest image-format kind above 0 whose texture format
    // is A8R8G8B8.
    argb_ = *Graphics_D3D9_ColorFormatOfD3DFormat(D3DFMT_A8R8G8B8);
    for (int kind = 1; kind < D3D9ImageFormatKinds; ++kind) {
      if (D3D9TextureFormatTable[kind] == D3DFMT_A8R8G8B8) argbKind_ = kind;
    }
    ClearLoggedTexts();
  }
  void TearDown() override {
    for (auto& piece : pieces_) {
      // Each piece holds one reference to its level-0 surface and one to its texture, and both are
      // given up here.
      if (piece->objects.surfaces[0] != nullptr) piece->objects.surfaces[0]->Release();
      if (piece->objects.texture != nullptr) piece->objects.texture->Release();
    }
    pieces_.clear();
    D3D9BatchTest::TearDown();
  }

  // Held through unique_ptr, so the addresses that the graph records point into stay fixed as
  // pieces_ grows.
  struct Piece {
    SharedImageRecord image{};
    TextureTile tile{};
    BackendTextureRecord storage{};
    D3D9ImageTextures objects{};
    // The GraphRecord is built in place in these kGraphRecordBytes bytes, rather than in an object
    // of its own type.
    alignas(GraphRecord) unsigned char record[kGraphRecordBytes]{};
  };

  // A one-tile graph of used x used pixels in a texture of the size.
  GraphRecord* MakeGraph(int usedWidth, int usedHeight, int size, D3DPOOL pool, DWORD usage = 0,
                         int levels = 1, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    auto piece = std::make_unique<Piece>();
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3D9Dev_CreateTexture(static_cast<UINT>(size), static_cast<UINT>(size),
                                    static_cast<UINT>(levels), usage, format, pool, &texture,
                                    nullptr),
              D3D_OK);
    piece->objects.texture = texture;
    texture->GetSurfaceLevel(0, &piece->objects.surfaces[0]);
    // The backend record holds its own byte copy of objects, and that copy is what
    // Graphics_D3D9_TileTextures reads back. Any later change to objects must be copied again, as
    // the cube and resolve tests do.
    std::memcpy(piece->storage.storage, &piece->objects, sizeof piece->objects);
    piece->image.formatIndex = argbKind_;
    piece->image.desc.hardware = 1;
    // Only render-target usage marks the image drawable.
    piece->image.desc.drawable = (usage & D3DUSAGE_RENDERTARGET) != 0 ? 1 : 0;
    piece->image.mipCount = levels;
    piece->image.textureCount = 1;
    piece->image.width = usedWidth;
    piece->image.height = usedHeight;
    piece->tile.texture = &piece->storage;
    piece->tile.usedWidth = usedWidth;
    piece->tile.usedHeight = usedHeight;
    piece->tile.textureWidth = size;
    piece->tile.textureHeight = size;
    piece->image.tiles = &piece->tile;
    GraphRecord* graph = new (piece->record) GraphRecord{};
    graph->image = &piece->image;
    graph->width = usedWidth;
    graph->height = usedHeight;
    graph->drawTileCount = 1;
    DrawTile& tile = graph->DrawTiles()[0];
    tile = DrawTile{};
    tile.width = usedWidth;
    tile.height = usedHeight;
    tile.texture = &piece->tile;
    pieces_.push_back(std::move(piece));
    return graph;
  }

  // An ARGB image whose pixel (x, y) is 0xFF000000 | y << 8 | x.
  BASEIMAGE& MakeImage(int width, int height) {
    auto pixels = std::make_unique<std::vector<uint32_t>>(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) (*pixels)[static_cast<size_t>(y * width + x)] = 0xFF000000u | y << 8 | x;
    // The returned reference points into images_. Each test reserves room first, so later
    // push_backs do not move earlier images.
    images_.push_back(BASEIMAGE{});
    BASEIMAGE& image = images_.back();
    image.format = argb_;
    image.width = width;
    image.height = height;
    // Pixel (3,4) holds 0xFF000403. Coordinates must stay below 256 to stay within their own
    // bytes.
    image.pitch = width * 4;
    image.pixels = pixels->data();
    buffers_.push_back(std::move(pixels));
    return image;
  }

  // Texel (x, y) of a level as 0xAARRGGBB.
  static uint32_t Texel(GraphRecord* graph, int x, int y, int level = 0) {
    Rgba8Image image;
    const D3D9ImageTextures* objects = Graphics_D3D9_TileTextures(&graph->image->tiles[0]);
    EXPECT_TRUE(ReadD3D9TextureLevelRGBA8(objects->texture, 0, static_cast<UINT>(level), &image));
    const uint8_t* p = &image.pixels[static_cast<size_t>((y * image.width + x) * 4)];
    // The read gives bytes in R, G, B, A order, and these are reassembled into 0xAARRGGBB. The
    // read is always from face 0.
    return uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }

  int Transfer(GraphRecord* graph, const BASEIMAGE& image, RECT source, int x, int y,
               int wholeImage = 1) {
    return Graphics_D3D9_TransferImageToGraph(&source, x, y, graph, &image, nullptr, 0, 0,
                                              wholeImage, 0);
  }

  ColorFormat argb_{};
  int argbKind_ = 0;
  std::vector<std::unique_ptr<Piece>> pieces_;
  std::vector<BASEIMAGE> images_;
  std::vector<std::unique_ptr<std::vector<uint32_t>>> buffers_;
};

TEST_F(D3D9TextureTest, ManagedTileGetsPixelsAndEdgeCopies) {
  images_.reserve(4);
  GraphRecord* graph = MakeGraph(10, 10, 16, D3DPOOL_MANAGED);
  const BASEIMAGE& image = MakeImage(10, 10);
  // The tile uses 10 x 10 of a 16 x 16 texture. Column 10 repeats column 9 and row 10 repeats row
  // 9, so (10,10) takes (9,9)'s 0xFF000909.
  ASSERT_EQ(Transfer(graph, image, {0, 0, 10, 10}, 0, 0), 0);
  EXPECT_EQ(Texel(graph, 3, 4), 0xFF000403u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Texel(graph, 10, i), Texel(graph, 9, i)) << i;
    EXPECT_EQ(Texel(graph, i, 10), Texel(graph, i, 9)) << i;
  }
  EXPECT_EQ(Texel(graph, 10, 10), 0xFF000909u);
  EXPECT_EQ(Texel(graph, 11, 11), 0u);  // past the edges nothing is written
}

TEST_F(D3D9TextureTest, DefaultPoolTilesGoThroughThePools) {
  images_.reserve(4);
  GraphRecord* whole = MakeGraph(8, 8, 8, D3DPOOL_DEFAULT);
  const BASEIMAGE& image = MakeImage(8, 8);
  DeviceCalls("");
  ASSERT_EQ(Transfer(whole, image, {0, 0, 8, 8}, 0, 0), 0);
  // A whole tile in the default pool arrives through one UpdateTexture, and a partial rectangle
  // through one UpdateSurface.
  EXPECT_EQ(DeviceCalls("UpdateTexture").size(), 1u);
  EXPECT_EQ(Texel(whole, 7, 5), 0xFF000507u);
  GraphRecord* part = MakeGraph(8, 8, 8, D3DPOOL_DEFAULT);
  ASSERT_EQ(Transfer(part, image, {2, 2, 6, 6}, 2, 2), 0);
  EXPECT_EQ(DeviceCalls("UpdateSurface").size(), 1u);
  EXPECT_EQ(Texel(part, 3, 3), 0xFF000303u);
  // Texels outside the 2..5 rectangle keep their zero.
  EXPECT_EQ(Texel(part, 1, 1), 0u);
  // Everything borrowed went back.
  for (int i = 0; i < D3D9SurfacePool.count; ++i) EXPECT_EQ(D3D9SurfacePool.entries[i].lent, 0);
  for (int i = 0; i < D3D9TexturePool.count; ++i) EXPECT_EQ(D3D9TexturePool.entries[i].lent, 0);
}

TEST_F(D3D9TextureTest, DrawableRectangleLandsAsAManagedOneDoes) {
  images_.reserve(4);
  const BASEIMAGE& image = MakeImage(32, 24);
  GraphRecord* managed = MakeGraph(32, 24, 32, D3DPOOL_MANAGED);
  GraphRecord* drawable = MakeGraph(32, 24, 32, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  ASSERT_EQ(Transfer(managed, image, {16, 8, 24, 16}, 16, 8, 0), 0);
  ASSERT_EQ(Transfer(drawable, image, {16, 8, 24, 16}, 16, 8, 0), 0);
  // The window reaches two texels past the rectangle on each side. Any stray write or edge copy in
  // either path would therefore show as a difference.
  for (int y = 6; y < 18; ++y)
    for (int x = 14; x < 26; ++x) ASSERT_EQ(Texel(drawable, x, y), Texel(managed, x, y)) << x << "," << y;
  // Source pixel (16,8) lands at destination (16,8) as 0xFF000810.
  EXPECT_EQ(Texel(drawable, 16, 8), 0xFF000810u);
}

TEST_F(D3D9TextureTest, WithoutStagingSurfacesAWholeTileGoesThroughAStagingTexture) {
  images_.reserve(4);
  const BASEIMAGE& image = MakeImage(8, 8);
  GraphRecord* drawable = MakeGraph(8, 8, 8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  AddD3DFault("IDirect3DDevice9::CreateOffscreenPlainSurface", 1, E_OUTOFMEMORY);
  DeviceCalls("");
  // Without a staging surface, a whole tile still arrives through a staging texture, and nothing
  // is logged.
  ASSERT_EQ(Transfer(drawable, image, {0, 0, 8, 8}, 0, 0), 0);
  EXPECT_EQ(DeviceCalls("UpdateTexture").size(), 1u);
  EXPECT_EQ(Texel(drawable, 7, 5), 0xFF000507u);
  EXPECT_TRUE(LoggedText().empty());
  // A rectangle that does not cover the tile from its origin cannot replace
  // the whole texture: the transfer fails and the texels stay.
  AddD3DFault("IDirect3DDevice9::CreateOffscreenPlainSurface", 1, E_OUTOFMEMORY);
  EXPECT_EQ(Transfer(drawable, MakeImage(8, 8), {2, 2, 6, 6}, 0, 0), -1);
  EXPECT_NE(LoggedText().find("画像転送用のシステムメモリテクスチャの作成に失敗しました"),
            std::string::npos);
  // Pixel (0,0) of the first transfer was 0xFF000000, and it is unchanged.
  EXPECT_EQ(Texel(drawable, 0, 0), 0xFF000000u);
  EXPECT_TRUE(DeviceCalls("UpdateTexture").empty());
}

TEST_F(D3D9TextureTest, AnExhaustedPoolIsRetriedUntilTheProgramEndsOrTriesRunOut) {
  images_.reserve(4);
  const BASEIMAGE& image = MakeImage(4, 4);
  GraphRecord* graph = MakeGraph(8, 8, 16, D3DPOOL_DEFAULT);
  // Every entry lent out: no surface can be had. At the end of the program
  // the first pump stops the wait; otherwise two thousand tries and more.
  // Either way nothing was locked, so no lock failure is logged.
  for (int shape = 0; shape < 128; ++shape)
    for (int i = 0; i < D3D9PoolMaxLentPerShape; ++i)
      ASSERT_GE(Graphics_D3D9_AcquirePoolSurface(shape + 1, 1, D3DFMT_A8R8G8B8, 0), 0);
  // The bound of the first case is far below the tries' two seconds, and
  // far above what a loaded machine needs for one pump.
  struct Case {
    int quit;
    int minMs, maxMs;
  } cases[] = {{1, 0, 1000}, {0, 2000, 60000}};
  for (const Case& c : cases) {
    // The quit flag is set per case and cleared after the loop, so that later tests do not see it.
    LibraryFrame.quitSeen = c.quit;
    const int start = GetTimeMs();
    EXPECT_EQ(Transfer(graph, image, {0, 0, 4, 4}, 0, 0), -1);
    const int waited = GetTimeMs() - start;
    EXPECT_GE(waited, c.minMs) << c.quit;
    EXPECT_LE(waited, c.maxMs) << c.quit;
    EXPECT_EQ(LoggedText().find("テクスチャのロックに失敗しました"), std::string::npos);
    ClearLoggedTexts();
  }
  LibraryFrame.quitSeen = 0;
  // No try ever wrote the texture.
  EXPECT_EQ(Texel(graph, 0, 0), 0u);
}

TEST_F(D3D9TextureTest, MadeLevelsHalveTheImage) {
  images_.reserve(4);
  GraphRecord* graph = MakeGraph(4, 4, 4, D3DPOOL_MANAGED, 0, 3);
  BASEIMAGE& image = MakeImage(4, 4);
  auto* pixels = static_cast<uint32_t*>(image.pixels);
  // Columns 0 and 1 are black and columns 2 and 3 are blue 0xFC.
  for (int i = 0; i < 16; ++i) pixels[i] = (i % 4) < 2 ? 0xFF000000u : 0xFF0000FCu;
  ASSERT_EQ(Transfer(graph, image, {0, 0, 4, 4}, 0, 0), 0);
  EXPECT_EQ(Texel(graph, 3, 3, 0), 0xFF0000FCu);
  // At level 1, texel 0 averages columns 0–1 to 0, and texel 1 averages columns 2–3 to 0xFC.
  EXPECT_EQ(Texel(graph, 0, 1, 1), 0xFF000000u);
  EXPECT_EQ(Texel(graph, 1, 1, 1), 0xFF0000FCu);
  // Level 2 averages 0, 0, 0xFC and 0xFC to 0x1F8 / 4 = 0x7E, while alpha stays 0xFF.
  EXPECT_EQ(Texel(graph, 0, 0, 2), 0xFF00007Eu);
}

TEST_F(D3D9TextureTest, EveryMadeLevelIsTheTruncatedAverageOfTheOneAbove) {
  images_.reserve(4);
  BASEIMAGE& image = MakeImage(64, 64);
  auto* pixels = static_cast<uint32_t*>(image.pixels);
  uint32_t seed = 12345;
  for (int i = 0; i < 64 * 64; ++i) {
    seed = seed * 1664525u + 1013904223u;
    pixels[i] = seed;
  }
  // The chain of a size x size corner: each level the per-channel average of
  // 2 x 2 texels, rounded down.
  const auto chain = [&](int size) {
    // Level 0 copies the corner out of the image's 64-wide rows.
    std::vector<std::vector<uint32_t>> levels{std::vector<uint32_t>(static_cast<size_t>(size * size))};
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) levels[0][static_cast<size_t>(y * size + x)] = pixels[y * 64 + x];
    // Halves until width 1. A 64 corner gives 7 levels, matching the texture's levels, and a 32
    // corner gives 6.
    for (int width = size / 2; width >= 1; width /= 2) {
      const std::vector<uint32_t>& above = levels.back();
      std::vector<uint32_t> level(static_cast<size_t>(width * width));
      for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
          uint32_t out = 0;
          for (int shift = 0; shift < 32; shift += 8) {
            uint32_t sum = 0;
            for (int j = 0; j < 2; ++j)
              for (int i = 0; i < 2; ++i)
                sum += above[static_cast<size_t>((2 * y + j) * width * 2 + 2 * x + i)] >> shift & 0xFF;
            // The division truncates: channel values 1, 2, 2 and 2 sum to 7 and give 1.
            out |= (sum / 4) << shift;
          }
          level[static_cast<size_t>(y * width + x)] = out;
        }
      }
      levels.push_back(std::move(level));
    }
    return levels;
  };
  struct Case {
    D3DPOOL pool;
    int size;  // of the corner transferred
  } cases[] = {{D3DPOOL_MANAGED, 64}, {D3DPOOL_DEFAULT, 64}, {D3DPOOL_DEFAULT, 32}};
  for (const Case& c : cases) {
    GraphRecord* graph = MakeGraph(64, 64, 64, c.pool, 0, 7);
    ASSERT_EQ(Transfer(graph, image, {0, 0, c.size, c.size}, 0, 0), 0);
    const auto expected = chain(c.size);
    for (size_t level = 0; level < expected.size(); ++level) {
      Rgba8Image read;
      ASSERT_TRUE(ReadD3D9TextureLevelRGBA8(Graphics_D3D9_TileTextures(&graph->image->tiles[0])->texture,
                                            0, static_cast<UINT>(level), &read));
      // Only texels derived from the transferred corner are checked. Level 1 of the 32 corner is
      // 16 wide.
      const int width = c.size >> level;
      for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
          const uint8_t* p = &read.pixels[static_cast<size_t>((y * read.width + x) * 4)];
          const uint32_t texel = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
          ASSERT_EQ(texel, expected[level][static_cast<size_t>(y * width + x)])
              << c.pool << " " << c.size << " level " << level << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(D3D9TextureTest, DxtRules) {
  images_.reserve(4);
  GraphRecord* dxt = MakeGraph(8, 8, 8, D3DPOOL_MANAGED, 0, 1, D3DFMT_DXT1);
  // A standard image is refused with a line, and the upload counts as done.
  ASSERT_EQ(Transfer(dxt, MakeImage(8, 8), {0, 0, 8, 8}, 0, 0), 0);
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{
                               "DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n"});
  // A matching DXT image of the texture's size is copied whole.
  std::vector<uint8_t> blocks(32);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 7);
  BASEIMAGE image{};
  image.format.kind = COLOR_FORMAT_KIND_DXT1;
  image.width = 8;
  image.height = 8;
  image.pitch = 16;
  image.pixels = blocks.data();
  ASSERT_EQ(Transfer(dxt, image, {0, 0, 8, 8}, 0, 0), 0);
  D3DLOCKED_RECT locked{};
  auto* texture = static_cast<IDirect3DTexture9*>(Graphics_D3D9_TileTextures(&dxt->image->tiles[0])->texture);
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(std::memcmp(locked.pBits, blocks.data(), 16), 0);
  // The second block row starts one texture pitch into the locked level.
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(locked.pBits) + locked.Pitch, blocks.data() + 16, 16), 0);
  texture->UnlockRect(0);
}

TEST_F(D3D9TextureTest, EmptyRectanglesAndMissingDevicesWriteNothing) {
  images_.reserve(4);
  GraphRecord* graph = MakeGraph(8, 8, 8, D3DPOOL_MANAGED);
  const BASEIMAGE& image = MakeImage(8, 8);
  // The rectangle has zero width, so the call answers 0 and writes nothing.
  EXPECT_EQ(Transfer(graph, image, {4, 4, 4, 8}, 0, 0), 0);
  EXPECT_EQ(Texel(graph, 0, 0), 0u);
  const RECT rect{0, 0, 8, 8};
  EXPECT_EQ(Graphics_D3D9_TransferImageToTexture(&rect, 0, 0, 12345, &image, nullptr, 0, 0, 1, 0), -1);
}

TEST_F(D3D9TextureTest, ConversionCheckAnswersPerDeviceKind) {
  SharedImageRecord image{};
  image.desc.hardware = 1;
  image.formatIndex = argbKind_;
  int color = -1;
  // Color and alpha start at -1, so a result that was never written would show.
  int alpha = -1;
  ASSERT_EQ(Graphics_D3D9_CheckTextureFormatSupport(&image, 1, &color, 0, &alpha), 0);
  EXPECT_EQ(color, 1);  // DXT1 into an ARGB texture
  EXPECT_EQ(alpha, 0);
  ASSERT_EQ(Graphics_D3D9_CheckTextureFormatSupport(&image, 6, &color, -1, &alpha), 0);
  EXPECT_EQ(color, 0);
  EXPECT_EQ(alpha, 0);
  image.desc.hardware = 0;
  // A null alpha pointer is accepted for a non-hardware image; only the colour answer is written.
  ASSERT_EQ(Graphics_D3D9_CheckTextureFormatSupport(&image, 7, &color, 0, nullptr), 0);
  EXPECT_EQ(color, 1);
}

TEST_F(D3D9TextureTest, ClearFillsTheRectangleOfTheScreenInTheBackground) {
  D3DRECT all{0, 0, 64, 48};
  D3D9Dev_Clear(1, &all, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  D3D9Dev_BeginScene();
  D3D9Globals.sceneOpen = 1;
  GraphicsDrawState.targets[0].target = TARGET_BACK_SCREEN;
  GraphicsDrawState.targetWidth = 64;
  GraphicsDrawState.targetHeight = 48;
  const int area[4] = {1, 2, 30, 40};
  std::memcpy(GraphicsDrawState.drawArea, area, sizeof area);
  GraphicsScreen.backgroundRed = 0x12;
  GraphicsScreen.backgroundGreen = 0x34;
  GraphicsScreen.backgroundBlue = 0x56;
  GraphicsScreen.backgroundAlpha = 0xFF;
  const RECT rect{2, 2, 6, 6};
  DeviceCalls("");
  // Clearing closes the open scene. With a depth buffer there is a second Clear call.
  ASSERT_EQ(Graphics_D3D9_ClearDrawScreen(&rect), 0);
  EXPECT_EQ(D3D9Globals.sceneOpen, 0);
  const std::vector<std::string> clears = DeviceCalls("Clear");
  ASSERT_EQ(clears.size(), D3D9Globals.depthBuffer != nullptr ? 2u : 1u);
  Rgba8Image image;
  ASSERT_TRUE(ReadD3D9SurfaceRGBA8(D3D9Globals.backBuffer, &image));
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &image.pixels[static_cast<size_t>((y * image.width + x) * 4)];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  };
  EXPECT_EQ(pixel(3, 3), 0x123456u);
  // (1,1) and (6,6) lie outside the rectangle from 2 up to, but not including, 6, so they stay
  // black.
  EXPECT_EQ(pixel(1, 1), 0u);
  EXPECT_EQ(pixel(6, 6), 0u);
  // The viewport goes back to the draw area.
  EXPECT_EQ(D3D9RenderState.viewport.X, 1u);
  // Height 38 comes from the draw area's top of 2 and bottom of 40, and X 1 from its left edge.
  EXPECT_EQ(D3D9RenderState.viewport.Height, 38u);
}

TEST_F(D3D9TextureTest, CubeFacesTakeTheirOwnImages) {
  images_.reserve(4);
  GraphRecord* graph = MakeGraph(4, 4, 4, D3DPOOL_MANAGED);
  Piece& piece = *pieces_.back();
  piece.objects.surfaces[0]->Release();
  piece.objects.texture->Release();
  // The plain texture is released and replaced by a cube texture, and the stored copy is refreshed
  // to match.
  piece.objects = D3D9ImageTextures{};
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3D9Dev_CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
            D3D_OK);
  piece.objects.texture = cube;
  cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(0), 0, &piece.objects.surfaces[0]);
  std::memcpy(piece.storage.storage, &piece.objects, sizeof piece.objects);
  piece.image.desc.cubeMap = 1;
  // Six 4 x 4 faces one after another, face f all 0xFF0000f0 + f.
  BASEIMAGE& image = MakeImage(4, 24);
  auto* pixels = static_cast<uint32_t*>(image.pixels);
  // Each face is 16 pixels, so i / 16 gives the face number.
  for (int i = 0; i < 96; ++i) pixels[i] = 0xFF0000F0u + static_cast<uint32_t>(i / 16);
  // The six faces are stacked in a 4 x 24 buffer, but the image claims a height of 4 with six cube
  // faces.
  image.height = 4;
  image.cubeFlag = 6;
  ASSERT_EQ(Transfer(graph, image, {0, 0, 4, 4}, 0, 0), 0);
  for (UINT face = 0; face < 6; ++face) {
    Rgba8Image read;
    ASSERT_TRUE(ReadD3D9TextureLevelRGBA8(cube, face, 0, &read));
    // Index 2 is the blue byte, of the first texel here and of the last texel below.
    EXPECT_EQ(read.pixels[2], 0xF0 + face) << face;
    EXPECT_EQ(read.pixels[15 * 4 + 2], 0xF0 + face) << face;
  }
}

TEST_F(D3D9TextureTest, ResolveCopiesTheMultisampledSurface) {
  GraphRecord* graph = MakeGraph(8, 8, 8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  Piece& piece = *pieces_.back();
  IDirect3DSurface9* samples = nullptr;
  ASSERT_EQ(D3D9Dev_CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                       &samples, nullptr),
            D3D_OK);
  const RECT whole{0, 0, 8, 8};
  ASSERT_EQ(D3D9Dev_ColorFill(samples, &whole, 0xFF123456u), D3D_OK);
  piece.objects.multisampled = samples;
  // The stored copy must be refreshed to include the new multisampled surface before the resolve
  // reads it.
  std::memcpy(piece.storage.storage, &piece.objects, sizeof piece.objects);
  ASSERT_EQ(Graphics_D3D9_Texture_ResolveMSAA(&piece.tile, 0), 0);
  EXPECT_EQ(Texel(graph, 5, 5), 0xFF123456u);
  // The fixture's TearDown releases only the texture and the level-0 surface, so the test releases
  // this surface itself.
  samples->Release();
}

}  // namespace
