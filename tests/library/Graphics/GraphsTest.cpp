// Graph handles on the software renderer and on the recording backend:
// texture cutting, shared images, loads (also queued), divided, derived and
// colour-keyed graphs, transfers and reloads.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "GraphicsFixture.h"
#include "Graphics/Graphs.h"
#include "Image/BaseImageOps.h"
#include "Image/ColorFormat.h"
#include "Memory.h"
#include "tests/doubles/LogDouble.h"
#include "Sound/MovieHandle.h"
#include "tests/fixtures/MovieWriter.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/support/AsyncPool.h"
#include "tests/support/ScratchFolder.h"

namespace {

using image_fixtures::BmpFileSpec;
using image_fixtures::PackBmpRows;
using image_fixtures::WriteBmpFile;

// A 24-bit BMP of the pixels (0x00RRGGBB, rows top to bottom).
std::vector<uint8_t> Bmp24(const std::vector<uint32_t>& pixels, int width, int height) {
  // Only width, height, bit count and the packed rows are filled in; every other field of the spec
  // keeps its default.
  BmpFileSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitCount = 24;
  spec.data = PackBmpRows(pixels, width, height, 24);
  return WriteBmpFile(spec);
}

// Pixel i of a width x height test image.
uint32_t Pattern(int x, int y) {
  // Each channel is a different mix of x and y cut to 8 bits, so neighbouring pixels differ and a
  // pixel read from the wrong place shows up. For example, Pattern(1, 0) is red 37 = 0x25, green 5
  // and blue (1 ^ 0) * 9 = 9, which gives 0x250509.
  return static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) << 16 |
         static_cast<uint32_t>((x * 5 + y * 73) & 0xFF) << 8 | static_cast<uint32_t>((x ^ y) * 9 & 0xFF);
}

// Pixels are row-major, top row first, so pixel (x, y) sits at index y * width + x. This is the
// order Bmp24 expects.
std::vector<uint32_t> PatternPixels(int width, int height) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(Pattern(x, y));
  }
  return pixels;
}

// Steps down y rows by the image's pitch and across x pixels by the format's byte size. It then
// copies that many bytes into a zeroed word, so a 2-byte pixel leaves the upper half zero. Callers
// mask the result when alpha or unused bits must not count.
uint32_t SoftPixel(const MEMIMG& image, int x, int y) {
  const uint8_t* at = image.pixels + static_cast<ptrdiff_t>(y) * image.base->pitch +
                      static_cast<ptrdiff_t>(x) * image.base->format->bytesPerPixel;
  uint32_t value = 0;
  std::memcpy(&value, at, image.base->format->bytesPerPixel);
  return value;
}

// Turns a rectangle into {left, top, right, bottom} ints, so EXPECT_EQ can compare it with a
// vector literal and print both sides.
std::vector<int> Corners(const platform::RECT& rect) {
  return {static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.right),
          static_cast<int>(rect.bottom)};
}

// Keeps the top 5 bits of red, 6 of green and 5 of blue. For 0x250509: red 0x25 >> 3 = 4, green
// 0x05 >> 2 = 1, blue 0x09 >> 3 = 1, which gives 4 << 11 | 1 << 5 | 1 = 0x2021.
uint16_t ToR5G6B5(uint32_t rgb) {
  return static_cast<uint16_t>((rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F));
}

class GraphsTest : public GraphicsTest {
 protected:
  // The create-graph settings are reset both here and in TearDown. Tests below change them (colour
  // keys, maximum texture size, wanted handles), and each test should start from the reset state
  // rather than from another test's leftovers.
  void SetUp() override {
    GraphicsTest::SetUp();
    Graphics_Image_ResetCreateGraphSettings();
    // Log checks then see only the text written during this test.
    ClearLoggedTexts();
  }
  void TearDown() override {
    Graphics_Image_ResetCreateGraphSettings();
    GraphicsTest::TearDown();
  }

  // Graphics on the software renderer with a screen of the depth.
  void StartSoftware(int depth) {
    // The depth is set before StartGraphics because the screen depth decides the soft image
    // format. The bitmap load test expects a different format index for 32 and for 16 bits.
    GraphicsScreen.colorDepth = depth;
    ASSERT_EQ(StartGraphics(), 0);
    // Start-up calls are dropped, so tests that count recorded calls see only their own.
    ClearRecordedCalls();
  }

  // Graphics on the recording Direct3D 9 backend with these capabilities.
  void StartHardware(GraphicsDeviceCaps caps) {
    // The recording backend and its caps must be in place before StartGraphics. The assertion on
    // GraphicsBackendKind then confirms that start-up really chose it.
    InstallRecordingBackend(1);
    RecordingBackendControl().caps = caps;
    GraphicsScreen.colorDepth = 32;
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(GraphicsBackendKind, 1);
    ClearRecordedCalls();
  }

  // Width, height and overall size all take maxSize, with a single render target. Every field not
  // set here stays zero.
  static GraphicsDeviceCaps Caps(int maxSize, int powerOfTwo, int squareOnly = 0) {
    GraphicsDeviceCaps caps{};
    caps.maxTextureWidth = caps.maxTextureHeight = caps.maxTextureSize = maxSize;
    caps.powerOfTwoTextures = powerOfTwo;
    caps.squareTexturesOnly = squareOnly;
    caps.renderTargetCount = 1;
    return caps;
  }

  // The returned string is the path the load functions are given.
  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    return folder_.Write(name, bytes).string();
  }

  // Each test fixture gets its own scratch folder named "graphs" for the files it writes.
  ScratchFolder folder_{"graphs"};
};

// ---- Texture cutting -------------------------------------------------------

struct TextureListCase {
  // Each case holds one axis length, the device limit and flags, and the texture lengths
  // Graphics_Image_ListTextureSizes is expected to cut that length into.
  int size;
  int powerOfTwo;
  int limit;
  int allowRounded;
  int block;
  std::vector<int> sizes;
};

TEST_F(GraphsTest, TextureSizesFollowTheDeviceLimits) {
  // In the worked cases, 10000 over an 8192 limit leaves 1808, which ends in a 2048 texture
  // whether or not powers of two are needed. The last case, at 832, is wider than the 640 screen
  // and cannot round, so it is cut into exactly 512 + 256 + 64.
  const TextureListCase cases[] = {
      {600, 1, 8192, 1, 0, {1024}},
      {600, 0, 8192, 1, 0, {600}},
      {10000, 1, 8192, 1, 0, {8192, 2048}},
      {10000, 0, 8192, 1, 0, {8192, 2048}},
      {30, 0, 8192, 1, 1, {32}},
      {3, 1, 8192, 1, 1, {4}},
      // Without the rounded texture, and wider than the screen: cut.
      {832, 1, 8192, 0, 0, {512, 256, 64}},
  };
  for (const TextureListCase& c : cases) {
    GraphicsCaps = Caps(c.limit, c.powerOfTwo);
    // The screen width is set for every case because the last case depends on 832 being wider than
    // it.
    GraphicsScreen.width = 640;
    uint16_t sizes[8] = {};
    const int count = Graphics_Image_ListTextureSizes(c.size, sizes, c.allowRounded, 0, 0, c.block);
    // A negative count becomes an empty list, so a failure shows as a mismatch instead of building
    // a vector with a negative length.
    std::vector<int> got(sizes, sizes + std::max(count, 0));
    EXPECT_EQ(got, c.sizes) << "size " << c.size << " power of two " << c.powerOfTwo;
  }
}

TEST_F(GraphsTest, SquareOnlyDevicesCutOblongTilesIntoSquares) {
  // The device takes only square power-of-two textures, so a 512 x 128 graph becomes four 128 x
  // 128 tiles side by side.
  StartHardware(Caps(8192, 1, 1));
  const int graph = CreateEmptyGraph(512, 128, 0);
  ASSERT_NE(graph, -1);
  const SharedImageRecord* image = Graphics_Image_LookupGraphRecord(graph, 0)->image;
  ASSERT_EQ(image->textureCount, 4);
  for (int index = 0; index < 4; ++index) {
    EXPECT_EQ(image->tiles[index].x, 128 * index);
    EXPECT_EQ(image->tiles[index].y, 0);
    EXPECT_EQ(image->tiles[index].textureWidth, 128);
    EXPECT_EQ(image->tiles[index].textureHeight, 128);
    EXPECT_EQ(image->tiles[index].usedWidth, 128);
  }
  EXPECT_EQ(Graphics_Image_LookupGraphRecord(graph, 0)->drawTileCount, 4);
  // All four textures come from one backend call.
  EXPECT_EQ(RecordedCalls().size(), 1u);
  EXPECT_EQ(RecordedCalls()[0].rfind("Graphics_D3D9_CreateImageTextures(", 0), 0u);
}

TEST_F(GraphsTest, AnImageNeedingMoreThan256TexturesIsRefused) {
  StartHardware(Caps(8192, 1));
  // With a 16-pixel limit, a graph 16 * n wide needs n textures. A width of 16 * 257 is one past
  // the 256 that is allowed.
  SetCreateGraphMaxTextureSize(16);
  const int before = HandleTypeTable[HandleTypeGraph].count;
  EXPECT_EQ(CreateEmptyGraph(16 * 257, 16, 0), -1);
  // The refused creation must leave no handle behind.
  EXPECT_EQ(HandleTypeTable[HandleTypeGraph].count, before);
  const int graph = CreateEmptyGraph(16 * 256, 16, 0);
  ASSERT_NE(graph, -1);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  EXPECT_EQ(record->image->textureCount, 256);
  // 256 draw tiles do not fit the handle's own room: its data was enlarged.
  EXPECT_EQ(record->drawTileCount, 256);
  // The last of the 256 tiles starts at 16 * 255 = 4080.
  EXPECT_EQ(record->DrawTiles()[255].x, 16 * 255);
}

// ---- Shared images and derived graphs -------------------------------------

TEST_F(GraphsTest, DerivedGraphsShareTheImageUntilTheLastIsDeleted) {
  StartSoftware(32);
  const int parent = CreateEmptyGraph(64, 32, 0);
  ASSERT_NE(parent, -1);
  // The request starts at (16, 8) in a 64 x 32 parent and asks for 100 x 100. The child is clipped
  // to 64 - 16 = 48 by 32 - 8 = 24.
  const int child = DeriveGraphRegion(16, 8, 100, 100, parent);
  ASSERT_NE(child, -1);
  GraphRecord* record = Graphics_Image_LookupGraphRecord(child, 0);
  SharedImageRecord* image = record->image;
  EXPECT_EQ(image, Graphics_Image_LookupGraphRecord(parent, 0)->image);
  EXPECT_EQ(image->refCount, 2);
  // Cut to what remains of the parent.
  EXPECT_EQ(record->width, 48);
  EXPECT_EQ(record->height, 24);
  // On the 32-bit screen the child's pixels point into the parent's own buffer, 8 rows and 16 * 4
  // bytes in. Nothing is copied.
  EXPECT_EQ(record->softImage.pixels,
            image->softImage.pixels + 8 * image->softImage.base->pitch + 16 * 4);

  // Deleting the parent only lowers the reference count, and the shared image stays valid for the
  // child.
  EXPECT_EQ(DeleteGraphHandle(parent), 0);
  EXPECT_EQ(image->refCount, 1);
  EXPECT_EQ(IsMemImgValid(&image->softImage), 1);
  // The allocation count is read before the last handle goes. The drop that follows shows that the
  // shared image is freed with its last reference.
  const int allocations = GetTrackedAllocCount();
  EXPECT_EQ(DeleteGraphHandle(child), 0);
  EXPECT_LT(GetTrackedAllocCount(), allocations);

  // Outside the source: -1 and no handle left behind.
  const int source = CreateEmptyGraph(8, 8, 0);
  const int count = HandleTypeTable[HandleTypeGraph].count;
  // On an 8-wide source, x 8 is one past the right edge and x -1 is one before the left edge.
  EXPECT_EQ(DeriveGraphRegion(8, 0, 4, 4, source), -1);
  EXPECT_EQ(DeriveGraphRegion(-1, 0, 4, 4, source), -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeGraph].count, count);
}

TEST_F(GraphsTest, AFractionalDerivedGraphGetsTextureSpansOnePixelWider) {
  StartHardware(Caps(8192, 0));
  const int parent = CreateEmptyGraph(32, 32, 0);
  ASSERT_NE(parent, -1);
  // A source x of 0.5 with a width of 10 covers texels 0.5 to 10.5. The integer span therefore
  // starts at 0 and is 11 wide, and the right vertex's texture u is 10.5 / 32 on the 32-wide
  // texture.
  const int child = Graphics_Image_DeriveGraphRegionWithParam(1, 0, 0.5f, 0, 0.0f, 10, 10.0f, 10,
                                                              10.0f, parent, 0);
  ASSERT_NE(child, -1);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(child, 0);
  ASSERT_EQ(record->drawTileCount, 1);
  const DrawTile& tile = record->DrawTiles()[0];
  EXPECT_EQ(tile.textureX, 0);
  EXPECT_FLOAT_EQ(tile.ftextureX, 0.5f);
  EXPECT_EQ(tile.width, 11);
  EXPECT_EQ(tile.height, 10);
  EXPECT_FLOAT_EQ(tile.vertices[1][0], 10.0f);
  EXPECT_FLOAT_EQ(tile.vertices[1][2], 10.5f / 32.0f);
  // Corners on or below the graph's diagonal from bottom-left to top-right.
  EXPECT_EQ(tile.cornerFlags[0], 1);
  EXPECT_EQ(tile.cornerFlags[3], 0);
}

TEST_F(GraphsTest, DeletingTheDrawTargetMakesTheFrontScreenTheTarget) {
  StartSoftware(32);
  const int graph = CreateEmptyGraph(8, 8, 0);
  // The graph becomes draw target 0 before it is deleted. The lost flag is written as 0 when it is
  // registered and set to 1 by the deletion.
  SetRenderTargetSlot(0, graph, 0, 0);
  ClearRecordedCalls();
  int lost = -1;
  EXPECT_EQ(SetGraphLostNotifyFlag(graph, &lost), 0);
  EXPECT_EQ(lost, 0);
  DeleteGraphHandle(graph);
  EXPECT_EQ(GraphicsDrawState.targets[0].target, TARGET_FRONT_SCREEN);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(Graphics_Image_IsGraphHandle(graph), 0);
}

// ---- Loads ---------------------------------------------------------------------

TEST_F(GraphsTest, LoadingABitmapGivesItsPixelsOnBothScreenDepths) {
  // A width of 5 gives 15-byte rows in a 24-bit BMP, so each row is padded to 16 bytes and the
  // loader has to skip the padding.
  const std::string path = WriteFile("picture.bmp", Bmp24(PatternPixels(5, 3), 5, 3));
  for (int depth : {32, 16}) {
    StartSoftware(depth);
    const int graph = LoadGraphFromFile(path.c_str(), 0);
    ASSERT_GT(graph, 0) << depth;
    const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
    ASSERT_EQ(record->width, 5);
    ASSERT_EQ(record->height, 3);
    // Only the difference between depths is checked here; the format index values themselves come
    // from the graph code.
    EXPECT_EQ(record->image->formatIndex, depth == 32 ? 53 : 51);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        // On the 16-bit screen each expected pixel is the 5-6-5 reduction of the pattern, compared
        // on the low 16 bits.
        const uint32_t expected = depth == 32 ? Pattern(x, y) : ToR5G6B5(Pattern(x, y));
        EXPECT_EQ(SoftPixel(record->softImage, x, y) & (depth == 32 ? 0xFFFFFFu : 0xFFFFu), expected)
            << depth << " " << x << "," << y;
      }
    }
    ASSERT_NE(record->source, nullptr);
    // Only the length of the remembered UTF-16 file name is compared with the path.
    EXPECT_EQ(std::u16string(record->source->fileName).size(), path.size());
    // Shutting down at the end of each pass lets the next StartSoftware start again with the other
    // depth.
    Graphics_ShutDown();
  }
}

TEST_F(GraphsTest, AMissingFileIsLoggedAndRefused) {
  StartSoftware(32);
  // The file is never written, so the load must fail.
  const std::string path = (folder_.Path() / "none.bmp").string();
  const int count = HandleTypeTable[HandleTypeGraph].count;
  EXPECT_EQ(LoadGraphFromFile(path.c_str(), 0), -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeGraph].count, count);
  // The log line must contain the full path inside the fixed message text.
  EXPECT_NE(LoggedText().find("画像ファイル " + path + " がありません"), std::string::npos)
      << LoggedText();
}

TEST_F(GraphsTest, AQueuedLoadGivesTheHandleAtOnceAndTheFirstUseCompletesIt) {
  const std::string path = WriteFile("queued.bmp", Bmp24(PatternPixels(4, 4), 4, 4));
  StartSoftware(32);
  TestASyncLoadPool pool(1);
  int graph = -1;
  {
    // While busy is alive the pool's worker does not take the request, which is why the state is
    // still 1 after the load returns. Asynchronous loading is switched off again at once, so only
    // this one load is queued.
    BusyWorker busy;
    SetASyncLoadOn(1);
    graph = LoadGraphFromFile(path.c_str(), 0);
    SetASyncLoadOn(0);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(GetHandleASyncState(graph), 1);
    // The lookup runs the waiting request at once.
    const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(GetHandleASyncState(graph), 0);
    EXPECT_EQ(SoftPixel(record->softImage, 3, 2) & 0xFFFFFF, Pattern(3, 2));
  }
  // The handle is deleted only after the busy scope has ended.
  DeleteGraphHandle(graph);
}

TEST_F(GraphsTest, AFileThatIsNoImageOpensAsAMovie) {
  StartSoftware(32);
  // The movie handle type has to be set up before a non-image file can be opened as a movie. It is
  // ended at the close of the test.
  ASSERT_EQ(SetupMovieHandleType(), 0);
  TheoraMovieSpec spec;
  spec.codedWidth = 64;
  spec.codedHeight = 16;
  const std::string path = WriteFile("clip.ogv", WriteTheoraMovie(spec));
  const int graph = LoadGraphFromFile(path.c_str(), 0);
  ASSERT_GT(graph, 0);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  EXPECT_EQ(record->width, 64);
  EXPECT_EQ(record->height, 16);
  const int movie = record->image->movie;
  // The graph's image holds a handle whose type bits say movie.
  EXPECT_EQ((movie & HandleTypeBits) >> HandleTypeShift, HandleTypeMovie);
  EXPECT_EQ(GetMovieFrameCount(movie), 10);
  EXPECT_EQ(record->image->desc.alphaChannel, 0);
  EXPECT_EQ(DeleteGraphHandle(graph), 0);
  // Deleting the graph also frees its movie record.
  EXPECT_EQ(GetMovieRecord(movie), nullptr);
  EXPECT_EQ(EndMovieHandleType(), 0);
}

// ---- Divided graphs ---------------------------------------------------------------

TEST_F(GraphsTest, DividingAnImageMakesItsCellsInRowOrder) {
  const std::string path = WriteFile("sheet.bmp", Bmp24(PatternPixels(96, 128), 96, 128));
  StartSoftware(32);
  // There are 13 slots because a later call asks for 13 cells.
  int handles[13];
  // The 96 x 128 sheet is cut into 3 columns and 4 rows of 32 x 32 cells, which makes 12 cells.
  ASSERT_EQ(LoadDivGraphFromFile(path.c_str(), 12, 3, 4, 32, 32, handles, 0), 0);
  const GraphRecord* first = Graphics_Image_LookupGraphRecord(handles[0], 0);
  for (int index = 0; index < 12; ++index) {
    const GraphRecord* cell = Graphics_Image_LookupGraphRecord(handles[index], 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->image, first->image);
    // Cells go left to right, then top to bottom. Index 7, for example, is at (7 % 3 * 32, 7 / 3 *
    // 32) = (32, 64).
    EXPECT_EQ(cell->x, index % 3 * 32);
    EXPECT_EQ(cell->y, index / 3 * 32);
    EXPECT_EQ(cell->source, first->source);
    EXPECT_EQ(SoftPixel(cell->softImage, 1, 2) & 0xFFFFFF, Pattern(cell->x + 1, cell->y + 2));
  }
  // All 12 cells share one image and one source, and each cell holds one reference to both.
  EXPECT_EQ(first->image->refCount, 12);
  EXPECT_EQ(first->source->refCount, 12);

  const int count = HandleTypeTable[HandleTypeGraph].count;
  // Asking for 13 cells from a 3 x 4 grid is refused.
  EXPECT_EQ(LoadDivGraphFromFile(path.c_str(), 13, 3, 4, 32, 32, handles, 0), -1);
  ClearLoggedTexts();
  // Four cells across at 32 pixels each come to 128, which is wider than the 96-pixel source. This
  // case is refused and logged.
  EXPECT_EQ(LoadDivGraphFromFile(path.c_str(), 4, 4, 1, 32, 32, handles, 0), -1);
  EXPECT_NE(LoggedText().find("分割後の総サイズが分割元の画像よりも大きい指定"), std::string::npos);
  // A failed division writes -1 into the first handle and leaves no new handles.
  EXPECT_EQ(handles[0], -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeGraph].count, count);
}

TEST_F(GraphsTest, AFlippedDivisionTakesEachRowFromTheRight) {
  const std::string path = WriteFile("flip.bmp", Bmp24(PatternPixels(96, 32), 96, 32));
  StartSoftware(32);
  LoadGraphSettings settings;
  Graphics_Image_FillLoadGraphSettings(&settings);
  char16_t wide[512] = {};
  // The path is widened one char at a time, so this only works for paths made of single-byte
  // characters. The zeroed array supplies the terminator.
  for (size_t index = 0; index < path.size(); ++index) wide[index] = static_cast<char16_t>(path[index]);
  int handles[3];
  ASSERT_EQ(Graphics_Image_CreateDivGraphWithParam(&settings, wide, nullptr, 0, nullptr, 0, 3, 3, 1,
                                                   32, 32.0f, 32, 32.0f, handles, 0, 0, 1, 0),
            0);
  const GraphRecord* first = Graphics_Image_LookupGraphRecord(handles[0], 0);
  // With the flip flag the first cell takes the rightmost column at x 64, and the third cell takes
  // x 0.
  EXPECT_EQ(first->x, 64);
  EXPECT_EQ(Graphics_Image_LookupGraphRecord(handles[2], 0)->x, 0);
  // The image itself is mirrored: the first cell shows the source's left end, mirrored.
  EXPECT_EQ(SoftPixel(first->softImage, 31, 0) & 0xFFFFFF, Pattern(0, 0));
  EXPECT_EQ(first->source->flip, 1);
}

// ---- Reloads, colour keys and palettes ------------------------------------------

TEST_F(GraphsTest, AReloadOfAnotherSizeKeepsThePixels) {
  const std::string path = WriteFile("a.bmp", Bmp24(PatternPixels(4, 4), 4, 4));
  std::vector<uint32_t> white(16, 0xFFFFFF);
  const std::string same = WriteFile("b.bmp", Bmp24(white, 4, 4));
  const std::string other = WriteFile("c.bmp", Bmp24(PatternPixels(5, 4), 5, 4));
  StartSoftware(32);
  const int graph = LoadGraphFromFile(path.c_str(), 0);
  ASSERT_GT(graph, 0);
  // A 5 x 4 file cannot reload into the 4 x 4 graph. The call returns -1 and the old pixels stay.
  EXPECT_EQ(ReloadGraphFromFile(other.c_str(), graph, 0), -1);
  // The record found here is the one a successful reload writes into, so the same pointer shows
  // the new white pixels afterwards.
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  EXPECT_EQ(SoftPixel(record->softImage, 2, 1) & 0xFFFFFF, Pattern(2, 1));
  EXPECT_EQ(ReloadGraphFromFile(same.c_str(), graph, 0), 0);
  EXPECT_EQ(SoftPixel(record->softImage, 2, 1) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(GraphsTest, ColourKeyToAlphaLendsVisibleColoursToTransparentNeighbours) {
  // Red, key, key on one row; the key is magenta.
  const std::string path = WriteFile("key.bmp", Bmp24({0xFF0000, 0xFF00FF, 0xFF00FF}, 3, 1));
  StartSoftware(32);
  // Magenta is set as the key and turned into alpha before the load, so the graph gets an alpha
  // channel.
  SetTransparentColorRGB(255, 0, 255);
  SetColorKeyToAlpha(1);
  const int graph = LoadGraphFromFile(path.c_str(), 0);
  ASSERT_GT(graph, 0);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  EXPECT_EQ(record->image->desc.alphaChannel, 1);
  // The visible red pixel is opaque. The key pixel next to it becomes fully transparent but takes
  // red as its colour. The second key pixel has no visible neighbour, so it keeps magenta with
  // alpha 0.
  EXPECT_EQ(SoftPixel(record->softImage, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(SoftPixel(record->softImage, 1, 0), 0x00FF0000u);
  EXPECT_EQ(SoftPixel(record->softImage, 2, 0), 0x00FF00FFu);
}

TEST_F(GraphsTest, TheKeyCanComeFromTheTopLeftPixel) {
  const std::string path = WriteFile("corner.bmp", Bmp24({0x123456, 0x654321}, 2, 1));
  StartSoftware(32);
  // With this setting the key is read from pixel (0, 0) of the loaded file, not from the
  // transparent colour setting.
  SetColorKeyFromTopLeftPixel(1);
  const int graph = LoadGraphFromFile(path.c_str(), 0);
  ASSERT_GT(graph, 0);
  const SharedImageRecord* image = Graphics_Image_LookupGraphRecord(graph, 0)->image;
  EXPECT_EQ(image->transparentColor, 0x123456u);
  EXPECT_EQ(image->softImage.base->transparentColor & 0xFFFFFF, 0x123456u);
}

TEST_F(GraphsTest, APaletteGraphLooksItsTransparentColourUpInThePalette) {
  StartSoftware(32);
  BASEIMAGE image{};
  ASSERT_EQ(MakeBaseImagePAL8(4, 1, &image, 0), 0);
  // All four pixels use palette index 2, so the key lookup depends only on the palette contents.
  std::memset(image.pixels, 2, 4);
  for (int index = 0; index < 256; ++index) image.format.palette[index] = {1, 1, 1, 0};
  image.format.palette[3] = {0x56, 0x34, 0x12, 0};  // 0x123456
  SetTransparentColorRGB(0x12, 0x34, 0x56);
  const int present = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  ASSERT_GT(present, 0);
  const SharedImageRecord* shared = Graphics_Image_LookupGraphRecord(present, 0)->image;
  EXPECT_EQ(shared->desc.palette, 1);
  // For a palette image the stored transparent colour is the palette index that matches, here 3,
  // and not the RGB value.
  EXPECT_EQ(shared->softImage.base->transparentColor, 3u);
  SetTransparentColorRGB(0x65, 0x43, 0x21);
  // No palette entry is 0x214365, so the stored key becomes 0.
  const int absent = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  ASSERT_GT(absent, 0);
  EXPECT_EQ(Graphics_Image_LookupGraphRecord(absent, 0)->image->softImage.base->transparentColor, 0u);
  ReleaseBaseImage(&image);
}

// ---- Transfers ---------------------------------------------------------------------

TEST_F(GraphsTest, TransfersCheckRectanglesAndCubeMaps) {
  StartSoftware(32);
  const int graph = CreateEmptyGraph(8, 8, 0);
  // The graph is filled with 10, 20, 30, which reads back as 0x0A141E. The base image is 200, 100,
  // 50, which reads back as 0xC86432.
  Graphics_Image_FillGraph(graph, 10, 20, 30, 255);
  BASEIMAGE image{};
  ASSERT_EQ(MakeBaseImageXRGB8(4, 4, &image), 0);
  FillBaseImage(&image, 200, 100, 50, 255);
  // Left and right are both 2, so the rectangle has no width. The call succeeds and changes no
  // pixel.
  const platform::RECT empty{2, 0, 2, 4};
  EXPECT_EQ(Graphics_Image_TransferBaseImageToGraph(&empty, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), 0);
  const MEMIMG& soft = Graphics_Image_LookupGraphRecord(graph, 0)->softImage;
  EXPECT_EQ(SoftPixel(soft, 0, 0) & 0xFFFFFF, 0x0A141Eu);
  // A cube-map base image is refused for this transfer.
  image.cubeFlag = 6;
  const platform::RECT whole{0, 0, 4, 4};
  EXPECT_EQ(Graphics_Image_TransferBaseImageToGraph(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), -1);
  image.cubeFlag = 0;
  // A 4 x 4 copy placed at (6, 6) on the 8 x 8 graph reaches only (6, 6) to (7, 7). Pixel (7, 7)
  // changes and (5, 5) keeps the fill.
  EXPECT_EQ(Graphics_Image_TransferBaseImageToGraph(&whole, 6, 6, graph, &image, nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(SoftPixel(soft, 7, 7) & 0xFFFFFF, 0xC86432u);
  EXPECT_EQ(SoftPixel(soft, 5, 5) & 0xFFFFFF, 0x0A141Eu);
  ReleaseBaseImage(&image);

  // A target-rectangle copy that ends one pixel beyond the destination.
  const int small = CreateEmptyGraph(4, 4, 0);
  // Moving the destination by one, or widening the copy to 5, makes it end one pixel past the 4 x
  // 4 graph. Both are refused.
  EXPECT_EQ(Graphics_Image_CopyTargetRectToGraph(graph, 0, 0, 0, 0, 4, 4, 0, 0, small), 0);
  EXPECT_EQ(Graphics_Image_CopyTargetRectToGraph(graph, 0, 0, 0, 0, 4, 4, 1, 0, small), -1);
  EXPECT_EQ(Graphics_Image_CopyTargetRectToGraph(graph, 0, 0, 0, 0, 5, 4, 0, 0, small), -1);
}

TEST_F(GraphsTest, ClippersCutTheCopyToTheTile) {
  const TextureTile tile{nullptr, 256, 0, 100, 256, 256, 256};
  const platform::POINT source{10, 20};
  platform::RECT texture{};
  platform::RECT copy{};
  EXPECT_EQ(Graphics_Image_ClipCopyToTextureTile(&tile, &source, 300, 50, 200, 5, &texture, &copy, 0), 0);
  EXPECT_EQ(Corners(texture), (std::vector<int>{0, 5, 100, 55}));
  EXPECT_EQ(Corners(copy), (std::vector<int>{66, 20, 166, 70}));
  // A width of 56 from the same start ends exactly where the first call's overlap began (66 - 10 =
  // 56 columns in). Nothing falls on the tile, so -1 is returned.
  EXPECT_EQ(Graphics_Image_ClipCopyToTextureTile(&tile, &source, 56, 50, 200, 5, &texture, &copy, 0), -1);
  DrawTile draw{};
  draw.x = 0;
  draw.y = 0;
  draw.width = 30;
  draw.height = 30;
  draw.textureX = 2;
  draw.textureY = 2;
  const platform::POINT origin{0, 0};
  EXPECT_EQ(Graphics_Image_ClipCopyToDrawTile(&draw, &origin, 9, 9, 1, 1, &texture, &copy, 1), 0);
  EXPECT_EQ(Corners(texture), (std::vector<int>{4, 4, 12, 12}));
  EXPECT_EQ(Corners(copy), (std::vector<int>{0, 0, 12, 12}));
}

TEST_F(GraphsTest, ABlockCompressedImageTransfersInFourPixelBlocks) {
  StartHardware(Caps(8192, 0));
  BASEIMAGE image{};
  ASSERT_EQ(MakeBaseImageARGB8(32, 32, &image), 0);
  // The base image is labelled as a DXT1 block format. Its 32 x 32 buffer is given a visible size
  // of 30 x 30, so the buffer also covers the size rounded up to whole blocks.
  image.format.kind = COLOR_FORMAT_KIND_DXT1;
  image.width = 30;
  image.height = 30;
  const int graph = CreateEmptyGraph(32, 32, 0);
  ClearRecordedCalls();
  // The vector is static because a captureless lambda is needed to convert to the backend's
  // function pointer, so it cannot capture a local.
  static std::vector<int> copied;
  copied.clear();
  D3D9Backend.Graphics_D3D9_TransferImageToTexture =
      [](const platform::RECT* rect, int x, int y, const BASEIMAGE* color, const BASEIMAGE*,
         TextureTile*, int, int) {
        copied = Corners(*rect);
        copied.insert(copied.end(), {x, y, color->width, color->height});
        return 0;
      };
  const platform::RECT rect{0, 0, 30, 30};
  EXPECT_EQ(Graphics_Image_TransferBaseImageToGraph(&rect, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), 0);
  // Both the 30 x 30 rectangle and the image passed on are widened to 32 x 32, the next multiple
  // of 4.
  EXPECT_EQ(copied, (std::vector<int>{0, 0, 32, 32, 0, 0, 32, 32}));
  EXPECT_EQ(RecordedCalls().size(), 1u);
  // The replaced transfer function is not recorded. Only the format support check is left in the
  // recorded calls.
  EXPECT_EQ(RecordedCalls()[0].rfind("Graphics_D3D9_CheckTextureFormatSupport(", 0), 0u);
  ReleaseBaseImage(&image);
}

}  // namespace

namespace {

TEST_F(GraphsTest, BitmapsAreDescribedWithRowsRoundedToFourBytes) {
  StartSoftware(32);
  platform::BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = 3;
  // A negative height makes the DIB top-down, and 3 pixels at 3 bytes each make 9 bytes, rounded
  // up to a 12-byte row.
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  platform::HBITMAP bitmap = platform::CreateDIBSection(nullptr, &info, 0, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  auto* rows = static_cast<uint8_t*>(bits);
  rows[12] = 0x33;  // second row, first pixel: blue, green, red
  rows[13] = 0x22;
  rows[14] = 0x11;
  ColorFormat format{};
  MakeColorFormatRGB8(&format);
  BASEIMAGE described{};
  ASSERT_EQ(Graphics_Image_DescribeBitmap(&format, bitmap, &described), 0);
  EXPECT_EQ(described.width, 3);
  EXPECT_EQ(described.height, 2);
  EXPECT_EQ(described.pitch, 12);
  // The described image points straight at the DIB's bits without copying them.
  EXPECT_EQ(described.pixels, bits);

  // Into a graph: the pixels land and the graph now remembers the bitmap's pixels.
  const int graph = CreateEmptyGraph(3, 2, 0);
  ASSERT_EQ(TransferBitmapOrBaseImageToGraph(&format, bitmap, nullptr, nullptr, nullptr, 0, 0, graph), 0);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  // The bytes 0x33, 0x22, 0x11 read in blue, green, red order give 0x112233 at (0, 1).
  EXPECT_EQ(SoftPixel(record->softImage, 0, 1) & 0xFFFFFF, 0x112233u);
  ASSERT_NE(record->source, nullptr);
  ASSERT_NE(record->source->colorImage, nullptr);
  EXPECT_EQ(record->source->colorImage->pitch, 12);
  platform::DeleteObject(bitmap);
}

TEST_F(GraphsTest, TheWhiteTextureIsMadeOnceAndAgainAfterItWasDeleted) {
  StartSoftware(32);
  const int white = Graphics_Image_GetWhiteGraph();
  ASSERT_GT(white, 0);
  // A second call gives back the same handle instead of making a new texture.
  EXPECT_EQ(Graphics_Image_GetWhiteGraph(), white);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(white, 0);
  EXPECT_EQ(record->width, 8);
  EXPECT_EQ(record->image->desc.colorBits, 16);
  // The white graph is marked to be deleted on device loss.
  EXPECT_EQ(record->deleteOnDeviceLost, 1);
  EXPECT_EQ(record->image->formatIndex, 52);
  EXPECT_EQ(SoftPixel(record->softImage, 7, 7) & 0xFFFFFF, 0xFFFFFFu);  // alpha 255, white
  DeleteGraphHandle(white);
  // Once it is deleted, the next call makes a new handle.
  const int again = Graphics_Image_GetWhiteGraph();
  EXPECT_GT(again, 0);
  EXPECT_NE(again, white);
}

TEST_F(GraphsTest, AQueuedDivisionCompletesEveryCell) {
  const std::string path = WriteFile("cells.bmp", Bmp24(PatternPixels(64, 32), 64, 32));
  StartSoftware(32);
  TestASyncLoadPool pool(1);
  int handles[4];
  {
    BusyWorker busy;
    SetASyncLoadOn(1);
    ASSERT_EQ(LoadDivGraphFromFile(path.c_str(), 4, 2, 2, 32, 16, handles, 0), 0);
    SetASyncLoadOn(0);
    // While the worker is busy, every cell of the division is still queued.
    for (int handle : handles) EXPECT_EQ(GetHandleASyncState(handle), 1);
  }
  for (int index = 0; index < 4; ++index) {
    // Looking up each cell completes it. The cells are 32 x 16, so index 3 sits at (32, 16).
    const GraphRecord* cell = Graphics_Image_LookupGraphRecord(handles[index], 0);
    ASSERT_NE(cell, nullptr) << index;
    EXPECT_EQ(cell->x, index % 2 * 32);
    EXPECT_EQ(cell->y, index / 2 * 16);
    EXPECT_EQ(SoftPixel(cell->softImage, 3, 5) & 0xFFFFFF, Pattern(cell->x + 3, cell->y + 5));
  }
  // All four cells end up sharing one image.
  EXPECT_EQ(Graphics_Image_LookupGraphRecord(handles[0], 0)->image->refCount, 4);
}

}  // namespace

namespace {

TEST_F(GraphsTest, BlendGraphsAreGreyOnTheSoftwareRenderer) {
  const std::string path = WriteFile("blend.bmp", Bmp24({0x000000, 0x808080, 0xFFFFFF}, 3, 1));
  StartSoftware(32);
  // The blend load marks the image as a blend graph that cannot be drawn, and its soft image holds
  // 8-bit grey.
  const int graph = LoadBlendGraphFromFile(path.c_str());
  ASSERT_GT(graph, 0);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  EXPECT_EQ(record->image->desc.blendGraph, 1);
  EXPECT_EQ(record->image->desc.drawable, 0);
  EXPECT_EQ(record->image->softImage.base->pixelKind, MEMIMG_KIND_GRAY8);
  // The flag holds for that load only.
  const int plain = LoadGraphFromFile(path.c_str(), 0);
  EXPECT_EQ(Graphics_Image_LookupGraphRecord(plain, 0)->image->desc.blendGraph, 0);
}

TEST_F(GraphsTest, TheSsaoTextureHoldsItsFloatsOnTheDevice) {
  StartHardware(Caps(4096, 0));
  // The vector is static because the replacing lambda cannot capture.
  static std::vector<float> reds;
  reds.clear();
  D3D9Backend.Graphics_D3D9_TransferImageToTexture =
      [](const platform::RECT*, int, int, const BASEIMAGE* color, const BASEIMAGE*, TextureTile*,
         int, int) {
        for (int index = 0; index < 16; ++index) {
          // This reads the first float of each pixel in a 4 x 4 image, which assumes four floats
          // per pixel: row index / 4, pixel (index % 4) * 4 floats in.
          const auto* row = static_cast<const uint8_t*>(color->pixels) +
                            static_cast<ptrdiff_t>(index / 4) * color->pitch;
          reds.push_back(reinterpret_cast<const float*>(row)[(index % 4) * 4]);
        }
        return 0;
      };
  const int graph = Graphics_Image_GetSSAORandomGraph();
  ASSERT_GT(graph, 0);
  // The texture is made once, so a second call returns the same handle.
  EXPECT_EQ(Graphics_Image_GetSSAORandomGraph(), graph);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  EXPECT_EQ(record->image->formatIndex, 26);
  EXPECT_EQ(record->deleteOnDeviceLost, 1);
  ASSERT_EQ(reds.size(), 16u);
  EXPECT_FLOAT_EQ(reds[0], -0.572441f);
  EXPECT_FLOAT_EQ(reds[15], 0.743825f);
}

}  // namespace

namespace {

TEST_F(GraphsTest, ADivisionTakesTheWantedHandlesOnce) {
  const std::string path = WriteFile("wanted.bmp", Bmp24(PatternPixels(32, 16), 32, 16));
  StartSoftware(32);
  int wanted[2];
  for (int index = 0; index < 2; ++index) {
    // Each wanted handle is put together from a check number of 5, the graph type and slot 300 or
    // 301.
    wanted[index] = (5 << HandleCheckShift) | (HandleTypeGraph << HandleTypeShift) | (300 + index);
  }
  SetCreateGraphWantedHandles(wanted, 2);
  int handles[2];
  ASSERT_EQ(LoadDivGraphFromFile(path.c_str(), 2, 2, 1, 16, 16, handles, 0), 0);
  EXPECT_EQ(handles[0], wanted[0]);
  EXPECT_EQ(handles[1], wanted[1]);
  // The division uses up the wanted handles and leaves no divided-handle list behind.
  EXPECT_EQ(GraphicsSystem.dividedGraphHandles, nullptr);
  ASSERT_EQ(LoadDivGraphFromFile(path.c_str(), 2, 2, 1, 16, 16, handles, 0), 0);
  // A second division no longer receives the wanted handles.
  EXPECT_NE(handles[0], wanted[0]);
}

}  // namespace
