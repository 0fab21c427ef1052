// The device objects of the front end's records on the Direct3D 9 backend:
// image textures and their pools, fills, user shaders with their constant
// tables, and the read-back of the draw target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Direct3D9/D3D9DeviceLoss.h"
#include "Direct3D9/D3D9DeviceObjects.h"
#include "Direct3D9/D3D9DrawTarget.h"
#include "Direct3D9/D3D9EntryPoints.h"
#include "Direct3D9/D3D9Present.h"
#include "Direct3D9/D3D9Texture.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Handle.h"
#include "Main/Memory.h"
#include "platform/d3d/ShaderBlob.h"
#include "tests/library/Direct3D9/D3D9BackendFixture.h"

namespace {

using namespace platform;

class D3D9DeviceObjectsTest : public d3d9_test::D3D9BackendTest {
 protected:
  void SetUp() override {
    D3D9BackendTest::SetUp();
  }
  void TearDown() override {
    // Every image's textures are released before the records that own them are destroyed, and
    // GraphicsBackendKind is cleared so the next test starts with no backend chosen.
    for (auto& image : images_) Graphics_D3D9_ReleaseImageTextures(&image->image);
    images_.clear();
    GraphicsBackendKind = 0;
    D3D9BackendTest::TearDown();
  }

  // The first image kind the device gives the format.
  static int KindOf(D3DFORMAT format) {
    for (int kind = 0; kind < D3D9ImageFormatKinds; ++kind) {
      // Linear search of the device's format table returns the first matching kind; -1 means the
      // format has no kind.
      if (D3D9TextureFormatTable[kind] == format) return kind;
    }
    return -1;
  }

  struct Image {
    SharedImageRecord image{};
    TextureTile tile{};
    BackendTextureRecord storage{};
  };

  // One 16 x 16 tile of the kind.
  SharedImageRecord* MakeImage(int kind, bool drawable, bool managed) {
    // Each Image lives in its own heap block, so image.tiles and tile's pointer to storage stay
    // valid when images_ grows and its vector reallocates.
    auto made = std::make_unique<Image>();
    SharedImageRecord& image = made->image;
    image.desc.hardware = 1;
    image.desc.drawable = drawable ? 1 : 0;
    image.desc.systemMemory = managed ? 1 : 0;
    image.formatIndex = kind;
    image.width = image.height = 16;
    image.mipCount = 1;
    image.textureCount = 1;
    // The tile covers the whole 16 x 16 image at the origin, backed by the Image's own storage
    // record.
    made->tile = TextureTile{&made->storage, 0, 0, 16, 16, 16, 16};
    image.tiles = &made->tile;
    images_.push_back(std::move(made));
    return &image;
  }

  static D3D9ImageTextures& Objects(SharedImageRecord* image) {
    // The backend keeps an image's device objects on its first tile, and this returns them by
    // reference so fields can be read after release.
    return *Graphics_D3D9_TileTextures(&image->tiles[0]);
  }

  static D3DPOOL PoolOf(IDirect3DBaseTexture9* texture) {
    D3DSURFACE_DESC desc{};
    // The cast treats every texture as a 2D texture; only level 0 is queried for its pool.
    static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
    return desc.Pool;
  }

  std::vector<std::unique_ptr<Image>> images_;
};

TEST_F(D3D9DeviceObjectsTest, ImageTexturesGoToTheirPoolsAndDrawablesStartTransparentBlack) {
  struct Case {
    bool ex;
    bool drawable;
    bool managed;
    D3DPOOL pool;
  } cases[] = {
      {false, false, true, D3DPOOL_MANAGED},
      {false, false, false, D3DPOOL_DEFAULT},
      // 9Ex has no managed pool.
      {true, false, true, D3DPOOL_DEFAULT},
      {false, true, false, D3DPOOL_DEFAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "9Ex " << c.ex << " drawable " << c.drawable);
    // Every case prepares and starts the backend again, with or without 9Ex, and shuts it down at
    // the end, so no device objects are shared between cases.
    PrepareBackend();
    D3D9Globals.noDirect3D9Ex = c.ex ? 0 : 1;
    ASSERT_EQ(Graphics_D3D9_StartUp(), 0);
    ASSERT_EQ(D3D9_HasDirect3D9Ex(), c.ex ? 1 : 0);
    const int kind = KindOf(D3DFMT_A8R8G8B8);
    ASSERT_GE(kind, 0);
    SharedImageRecord* image = MakeImage(kind, c.drawable, c.managed);
    ASSERT_EQ(Graphics_D3D9_CreateImageTextures(image, 0), 0);
    D3D9ImageTextures& objects = Objects(image);
    ASSERT_NE(objects.texture, nullptr);
    ASSERT_NE(objects.surfaces[0], nullptr);
    EXPECT_EQ(PoolOf(objects.texture), c.pool);
    if (c.ex) {
      // A managed request on 9Ex falls back to the default pool and clears the record's
      // systemMemory flag.
      EXPECT_EQ(image->desc.systemMemory, 0);
    }
    // No antialiasing asked and none on the screen: no extra surfaces.
    EXPECT_EQ(objects.multisampled, nullptr);
    EXPECT_EQ(objects.depth, nullptr);
    if (c.drawable) {
      Rgba8Image pixels;
      ASSERT_TRUE(ReadD3D9SurfaceRGBA8(objects.surfaces[0], &pixels));
      // A newly created drawable reads back as all zero bytes, meaning every pixel is transparent
      // black.
      EXPECT_EQ(std::count(pixels.pixels.begin(), pixels.pixels.end(), 0),
                static_cast<std::ptrdiff_t>(pixels.pixels.size()));
    }
    Graphics_D3D9_ReleaseImageTextures(image);
    EXPECT_EQ(objects.texture, nullptr);
    EXPECT_EQ(objects.surfaces[0], nullptr);
    // The textures are already released, so the records are dropped here to keep TearDown from
    // releasing them again.
    images_.clear();
    Graphics_D3D9_ShutDown();
    // After shutdown no Direct3D objects may still be alive.
    EXPECT_EQ(D3DLiveTotal(), 0);
  }
}

TEST_F(D3D9DeviceObjectsTest, ADrawableThatWantsDepthGetsItsOwnAndFillsReachOnlyDrawables) {
  StartBackend();
  const int kind = KindOf(D3DFMT_A8R8G8B8);
  SharedImageRecord* image = MakeImage(kind, true, false);
  image->depthBuffer = 1;
  ASSERT_EQ(Graphics_D3D9_CreateImageTextures(image, 0), 0);
  EXPECT_NE(Objects(image).depth, nullptr);

  // A graph over the image: the fill covers its draw tile.
  alignas(GraphRecord) unsigned char storage[kGraphRecordBytes]{};
  auto* graph = new (storage) GraphRecord{};
  graph->image = image;
  graph->drawTileCount = 1;
  DrawTile& tile = graph->DrawTiles()[0];
  tile = DrawTile{};
  // The draw tile starts at (2, 2) and is 4 pixels on each side, so the fill reaches pixels 2
  // through 5 on both axes; (6, 6) and (1, 2) fall outside it.
  tile.textureX = 2;
  tile.textureY = 2;
  tile.width = 4;
  tile.height = 4;
  tile.texture = &image->tiles[0];
  EXPECT_EQ(Graphics_D3D9_FillImage(graph, 255, 0, 0, 255, 0), 0);
  Rgba8Image pixels;
  ASSERT_TRUE(ReadD3D9SurfaceRGBA8(Objects(image).surfaces[0], &pixels));
  // Pixels are RGBA8 in rows of 16, so byte (y * 16 + x) * 4 is the red channel.
  auto red = [&](int x, int y) { return pixels.pixels[static_cast<size_t>((y * 16 + x) * 4)]; };
  EXPECT_EQ(red(2, 2), 255);
  EXPECT_EQ(red(5, 5), 255);
  EXPECT_EQ(red(6, 6), 0);
  EXPECT_EQ(red(1, 2), 0);

  image->desc.drawable = 0;
  // Once the image is no longer drawable the fill returns 2 and writes nothing, so the red from
  // the first fill is still there.
  EXPECT_EQ(Graphics_D3D9_FillImage(graph, 0, 255, 0, 255, 0), 2);
  ASSERT_TRUE(ReadD3D9SurfaceRGBA8(Objects(image).surfaces[0], &pixels));
  EXPECT_EQ(red(2, 2), 255);
}

// A Direct3D 9 pixel-shader blob of ours with a comment of `words` words
// whose constant count is `count`.
std::vector<uint8_t> ShaderCode(int words, uint32_t count) {
  IDirect3DPixelShader9* source = D3D9Shaders.mask;
  UINT size = 0;
  source->GetFunction(nullptr, &size);
  std::vector<uint8_t> code(size);
  source->GetFunction(code.data(), &size);
  ShaderBlob blob;
  EXPECT_TRUE(ParseShaderBlob(code.data(), code.size(), &blob));
  // The comment is rebuilt as zeroed words, and when it has at least five words the constant count
  // is placed at byte 16.
  blob.comment.assign(static_cast<size_t>(words) * 4, 0);
  if (words >= 5) std::memcpy(blob.comment.data() + 16, &count, 4);
  return EncodeShaderBlob(blob);
}

TEST_F(D3D9DeviceObjectsTest, AConstantTableIsKeptOnlyWhenItLiesInsideTheCode) {
  StartBackend();
  // Deleting a handle releases its shader through the backend.
  GraphicsBackendKind = 1;
  const GraphicsHandleTypeInfo info = Graphics_Image_GetHandleTypeInfo(HandleTypeShader);
  RegisterHandleType(HandleTypeShader, info.dataSize, 16, info.initRoutine, info.terminateRoutine,
                     info.dumpRoutine, u"Shader");
  struct Case {
    const char* name;
    int words;
    uint32_t count;
    int sizeCut;  // bytes left out of the size passed
    int table;    // constants expected, -1 none
  } cases[] = {
      {"no comment", 0, 0, 0, -1},
      {"two constants", 18, 2, 0, 2},
      {"count past the comment", 18, 3, 0, -1},
      {"comment past the code", 18, 2, 40, -1},
      {"comment too short for a count", 4, 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> code = c.words > 0 ? ShaderCode(c.words, c.count) : ShaderCode(0, 0);
    const int handle = AllocHandle(HandleTypeShader, 0, -1);
    ASSERT_NE(handle, -1);
    // The size passed to the backend is sizeCut bytes short of the encoded code, so a comment can
    // end beyond the code the backend is told about.
    const int size = static_cast<int>(code.size()) - c.sizeCut;
    ASSERT_EQ(Graphics_D3D9_CreateShader(handle, 1, code.data(), size, 0, 0), 0);
    ShaderRecord* record = Graphics_Shader_LookupShaderRecord(handle, 0);
    ASSERT_NE(record, nullptr);
    const auto& part = *static_cast<D3D9ShaderPart*>(record->backend);
    EXPECT_NE(part.shader, nullptr);
    EXPECT_EQ(record->kind, 1);
    ASSERT_NE(record->code, nullptr);
    // The record keeps its own copy of exactly the bytes it was given.
    EXPECT_EQ(std::memcmp(record->code, code.data(), static_cast<size_t>(size)), 0);
    if (c.table < 0) {
      EXPECT_EQ(part.constants, nullptr);
      EXPECT_EQ(part.constantCount, 0);
    } else {
      // When a table is kept, it points into the record's copy of the code and not into the
      // caller's buffer.
      EXPECT_EQ(part.constants, static_cast<const uint8_t*>(record->code) + 40);
      EXPECT_EQ(part.constantCount, c.table);
    }
    FreeHandle(handle, 0, nullptr);
  }
  // Another kind, or a handle that is not a shader, makes nothing.
  const std::vector<uint8_t> code = ShaderCode(0, 0);
  const int handle = AllocHandle(HandleTypeShader, 0, -1);
  EXPECT_EQ(Graphics_D3D9_CreateShader(handle, 2, code.data(), static_cast<int>(code.size()), 0, 0),
            -1);
  EXPECT_NE(LoggedText().find("対応していないタイプのシェーダーを作成しようとしました\n"),
            std::string::npos);
  // Handle 12345 was never allocated, so lookup fails and no shader is made.
  EXPECT_EQ(Graphics_D3D9_CreateShader(12345, 1, code.data(), static_cast<int>(code.size()), 0, 0),
            -1);
  FreeHandle(handle, 0, nullptr);
  UnregisterHandleType(HandleTypeShader);
}

// A float screen: the sub back buffer in A16B16G16R16F, one pixel written.
TEST_F(D3D9DeviceObjectsTest, FloatPixelsReadBackClampedWithMissingChannelsFull) {
  StartBackend();
  GraphicsBackendKind = 1;
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D9Dev_CreateTexture(64, 48, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F,
                                  D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  D3D9SubBackBuffer.texture = texture;
  ASSERT_EQ(D3D9Tex_GetSurfaceLevel(texture, 0, &D3D9SubBackBuffer.surface), D3D_OK);
  D3D9DeviceCaps.displayFormat = D3DFMT_A16B16G16R16F;
  IDirect3DSurface9* staging = nullptr;
  ASSERT_EQ(D3D9Dev_CreateOffscreenPlainSurface(64, 48, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM,
                                                &staging, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(staging->LockRect(&locked, nullptr, 0), D3D_OK);
  // Red 1.5, green 0.25, blue -2, alpha 1.
  const uint16_t halves[4] = {0x3E00, 0x3400, 0xC000, 0x3C00};
  // Row 3 at 8 bytes per four-half pixel, which puts the written pixel at (5, 3).
  std::memcpy(static_cast<uint8_t*>(locked.pBits) + 3 * locked.Pitch + 5 * 8, halves, 8);
  staging->UnlockRect();
  ASSERT_EQ(D3D9Dev_UpdateSurfaceAsync(staging, nullptr, D3D9SubBackBuffer.surface, nullptr, 0),
            D3D_OK);
  staging->Release();
  // Read from the high byte down as alpha, red, green and blue: red 1.5 clamps to 0xFF, green 0.25
  // becomes 0x3F, blue -2 clamps to 0 and alpha is 0xFF.
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_ReadScreenPixel(5, 3)), 0xFFFF3F00u);
  // Reading a single pixel leaves no pool surface lent out.
  EXPECT_EQ(D3D9ReadBack.poolIndex, -1);
  Graphics_D3D9_ReleaseSubBackBuffer();
}

TEST_F(D3D9DeviceObjectsTest, ReadBackLocksTheBackBufferOnlyWhenThatIsFaster) {
  StartBackend();
  GraphicsBackendKind = 1;
  D3D9Dev_ColorFill(D3D9Globals.backBuffer, nullptr, 0xFF102030u);
  for (int direct : {0, 1}) {
    SCOPED_TRACE(direct);
    D3D9DeviceCaps.useBackBufferLock = direct;
    const RECT rect{4, 4, 8, 6};
    BASEIMAGE image{};
    // The rect spans 4..8 across and 4..6 down, so the locked image is 4 x 2.
    ASSERT_EQ(Graphics_D3D9_LockDrawScreen(&rect, &image, -2, nullptr, 0, 0, 1, 0), 0);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    uint32_t pixel = 0;
    std::memcpy(&pixel, image.pixels, 4);
    EXPECT_EQ(pixel & 0xFFFFFF, 0x102030u);
    if (direct == 0) {
      // Without the back-buffer lock, the pixels are copied into a pooled surface, which stays
      // marked as lent until the unlock.
      ASSERT_GE(D3D9ReadBack.poolIndex, 0);
      EXPECT_EQ(D3D9SurfacePool.entries[D3D9ReadBack.poolIndex].lent, 1);
    } else {
      EXPECT_EQ(D3D9ReadBack.direct, D3D9Globals.backBuffer);
    }
    // The index is saved before the unlock, because the unlock resets it to -1.
    const int index = D3D9ReadBack.poolIndex;
    EXPECT_EQ(Graphics_D3D9_UnlockDrawScreen(), 0);
    if (index >= 0) {
      EXPECT_EQ(D3D9SurfacePool.entries[index].lent, 0);
    }
    EXPECT_EQ(D3D9ReadBack.poolIndex, -1);
    EXPECT_EQ(D3D9ReadBack.direct, nullptr);
  }
}

}  // namespace

namespace {

// Buffer handles of each kind and a shadow map, made again the way a restore
// makes them: buffers only where the device runs mixed vertex processing or
// reports vertex shaders 2.0 (a software-processing device reports the
// version it emulates, whatever the card's own).
TEST_F(D3D9DeviceObjectsTest, ARestoreMakesBuffersByKindAndShadowMapsAgain) {
  StartBackend();
  GraphicsBackendKind = 1;
  // All three handle types are registered so that release and recreate can walk their records.
  for (int type : {HandleTypeVertexBuffer, HandleTypeIndexBuffer, HandleTypeShadowMap}) {
    const GraphicsHandleTypeInfo info = Graphics_Image_GetHandleTypeInfo(type);
    RegisterHandleType(type, info.dataSize, 16, info.initRoutine, info.terminateRoutine,
                       info.dumpRoutine, u"Buffer");
  }
  std::vector<uint8_t> data(8 * 48, 0x5A);
  auto makeBuffer = [&](int type, int kind, int elementSize) {
    const int handle = AllocHandle(type, 0, -1);
    auto* record = reinterpret_cast<VertexBufferRecord*>(LookupHandleData(handle));
    record->elementSize = elementSize;
    record->elementCount = 8;
    record->data = data.data();
    static_cast<D3D9BufferPart*>(record->backend)->kind = kind;
    return record;
  };
  VertexBufferRecord* fixed = makeBuffer(HandleTypeVertexBuffer, 0, 48);
  VertexBufferRecord* shaded = makeBuffer(HandleTypeVertexBuffer, 1, 32);
  VertexBufferRecord* other = makeBuffer(HandleTypeVertexBuffer, 2, 32);
  VertexBufferRecord* wide = makeBuffer(HandleTypeIndexBuffer, 0, 4);
  VertexBufferRecord* narrow = makeBuffer(HandleTypeIndexBuffer, 0, 2);
  const int shadowHandle = AllocHandle(HandleTypeShadowMap, 0, -1);
  auto* shadowMap = reinterpret_cast<ShadowMapRecord*>(LookupHandleData(shadowHandle));
  auto& shadow = *static_cast<D3D9ShadowMapPart*>(shadowMap->backend);
  shadowMap->width = 48;
  shadowMap->height = 24;
  shadowMap->depthBits = 32;
  // Returns the buffer object the backend made, or null while the buffer is released or was never
  // made.
  auto part = [](VertexBufferRecord* record) {
    return static_cast<D3D9BufferPart*>(record->backend)->buffer;
  };

  struct Case {
    int mixed;
    DWORD cardVertexShader;
    int deviceVertexShader20;
    bool buffers;
  } cases[] = {{1, 0xFFFE0101, 0, true},
               {0, 0xFFFE0200, 1, true},
               {0, 0xFFFE0101, 1, true},
               {0, 0xFFFE0300, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cardVertexShader) + " " + std::to_string(c.deviceVertexShader20));
    D3D9Globals.mixedVertexProcessing = c.mixed;
    D3D9Globals.hardwareVertexShaderVersion = c.cardVertexShader;
    D3D9DeviceCaps.vertexShader20 = c.deviceVertexShader20;
    ASSERT_EQ(Graphics_D3D9_ReleaseResourceObjects(), 0);
    for (VertexBufferRecord* record : {fixed, shaded, other, wide, narrow}) {
      EXPECT_EQ(part(record), nullptr);
    }
    EXPECT_EQ(shadow.texture, nullptr);
    ASSERT_EQ(Graphics_D3D9_RecreateDeviceObjects(), 0);
    // Vertex buffers of kind 2 are never created, whatever the device supports.
    EXPECT_EQ(part(other), nullptr);
    EXPECT_NE(shadow.texture, nullptr);
    EXPECT_NE(shadow.surface, nullptr);
    EXPECT_NE(shadow.depth, nullptr);
    // Both made at the shadow map's own size, the float format of 32 bits.
    D3DSURFACE_DESC surface{};
    if (shadow.surface != nullptr) shadow.surface->GetDesc(&surface);
    EXPECT_EQ(surface.Width, 48u);
    EXPECT_EQ(surface.Height, 24u);
    EXPECT_EQ(surface.Format, D3D9TextureFormatTable[44]);
    surface = {};
    if (shadow.depth != nullptr) shadow.depth->GetDesc(&surface);
    EXPECT_EQ(surface.Width, 48u);
    EXPECT_EQ(surface.Height, 24u);
    // With no mixed processing and no reported vertex shader 2.0, even a card with version 3.0
    // gets no buffers; the shadow map is still remade.
    if (!c.buffers) {
      for (VertexBufferRecord* record : {fixed, shaded, wide, narrow}) {
        EXPECT_EQ(part(record), nullptr);
      }
      continue;
    }
    D3DVERTEXBUFFER_DESC vertex{};
    ASSERT_NE(part(fixed), nullptr);
    static_cast<IDirect3DVertexBuffer9*>(part(fixed))->GetDesc(&vertex);
    EXPECT_EQ(vertex.FVF, 0x2D2u);
    // The buffer is sized element count times element size, 8 x 48 bytes.
    EXPECT_EQ(vertex.Size, 8u * 48u);
    ASSERT_NE(part(shaded), nullptr);
    static_cast<IDirect3DVertexBuffer9*>(part(shaded))->GetDesc(&vertex);
    EXPECT_EQ(vertex.FVF, 0u);
    D3DINDEXBUFFER_DESC index{};
    ASSERT_NE(part(wide), nullptr);
    static_cast<IDirect3DIndexBuffer9*>(part(wide))->GetDesc(&index);
    // Four-byte elements give 32-bit indices and two-byte elements give 16-bit ones.
    EXPECT_EQ(index.Format, D3DFMT_INDEX32);
    ASSERT_NE(part(narrow), nullptr);
    static_cast<IDirect3DIndexBuffer9*>(part(narrow))->GetDesc(&index);
    EXPECT_EQ(index.Format, D3DFMT_INDEX16);
  }
  for (int type : {HandleTypeVertexBuffer, HandleTypeIndexBuffer, HandleTypeShadowMap}) {
    UnregisterHandleType(type);
  }
}

}  // namespace
