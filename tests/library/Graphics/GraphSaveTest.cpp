// Soft images, graph movies, the entry points that make graphs from memory,
// base and soft images, and saving the draw target and graphs to files.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileAccess.h"
#include "GraphicsFixture.h"
#include "Graphics/Graphs.h"
#include "Graphics/SoftImage.h"
#include "Image/BaseImageOps.h"
#include "Image/ImageReaders.h"
#include "Memory.h"
#include "Sound/MovieHandle.h"
#include "Sound/TheoraDecoder.h"
#include "tests/fixtures/MovieWriter.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The file's bytes. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The image a reader makes of the file's bytes; released by the caller.
int ReadBack(ImageLoader reader, const std::vector<uint8_t>& bytes, BASEIMAGE* image) {
  // Wraps the bytes in a memory stream for the reader and closes the stream whether or not the
  // read succeeded.
  MemoryStream* memory = NewMemoryStream(bytes.data(), bytes.size());
  ImageStream stream{*GetMemoryOps(), memory};
  const int result = reader(&stream, image, 0);
  MemoryOpsClose(memory);
  return result;
}

// The movie handle type for one test.
struct MovieType {
  // Sets the movie handle type up in the constructor and ends it in the destructor, so it is ended
  // even when an ASSERT leaves the test early. The setup's result is not checked.
  MovieType() { SetupMovieHandleType(); }
  ~MovieType() { EndMovieHandleType(); }
};

// Drops alpha so that checks compare only RGB.
uint32_t Argb(BASEIMAGE* image, int x, int y) { return GetBaseImagePixelARGB8(image, x, y) & 0xFFFFFF; }

// SetUp does not start graphics; each test picks StartSoftware or StartHardware. TearDown ends the
// soft image handles even if the test already ended them, and ignores the result.
class GraphSaveTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Graphics_Image_ResetCreateGraphSettings();
  }
  void TearDown() override {
    EndSoftImageHandles();
    Graphics_Image_ResetCreateGraphSettings();
    GraphicsTest::TearDown();
  }

  void StartSoftware() {
    GraphicsScreen.colorDepth = 32;
    ASSERT_EQ(StartGraphics(), 0);
    ClearRecordedCalls();
  }

  // A graph whose pixel (x, y) is red x * 16, green y * 16, blue 7.
  int PatternGraph(int width, int height) {
    BASEIMAGE image{};
    EXPECT_EQ(MakeBaseImageXRGB8(width, height, &image), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) SetBaseImagePixel(&image, x, y, x * 16, y * 16, 7, 255);
    }
    const int graph = CreateGraphFromBaseImage(&image);
    ReleaseBaseImage(&image);
    return graph;
  }

  // Graphics on the recording Direct3D 9 backend.
  void StartHardware() {
    InstallRecordingBackend(1);
    GraphicsDeviceCaps caps{};
    caps.maxTextureWidth = caps.maxTextureHeight = caps.maxTextureSize = 1024;
    RecordingBackendControl().caps = caps;
    GraphicsScreen.colorDepth = 32;
    ASSERT_EQ(StartGraphics(), 0);
  }

  std::string Target(const std::string& name) { return (folder_.Path() / name).string(); }

  ScratchFolder folder_{"graphsave"};
};

// ---- Soft images ----------------------------------------------------------------

TEST_F(GraphSaveTest, SoftImagesLiveUnderTheirOwnHandles) {
  ASSERT_EQ(InitSoftImageHandles(), 0);
  const int image = CreateSoftImageXRGB8(8, 4);
  ASSERT_NE(image, -1);
  EXPECT_EQ((image & HandleTypeBits) >> HandleTypeShift, HandleTypeSoftImage);
  // A second init while handles are set up is refused.
  EXPECT_EQ(InitSoftImageHandles(), -1);
  EXPECT_NE(LookupSoftImage(image), nullptr);

  // The screen's pixel (x, y) is red x, green y, blue 0x5A.
  StartSoftware();
  MEMIMG& screen = GraphicsSystem.mainScreen;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Red holds x and green holds y, so a captured pixel shows where on the screen it came from.
      const uint32_t value = 0x5Au | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x) << 16;
      std::memcpy(screen.pixels + y * screen.base->pitch + x * 4, &value, 4);
    }
  }
  // Captures the rectangle from (2, 1) to (6, 3). Soft pixel (0, 0) is screen (2, 1), giving
  // 0x02015A, and soft (3, 1) is screen (5, 2), giving 0x05025A.
  EXPECT_EQ(CaptureDrawTargetToSoftImage(2, 1, 6, 3, image), 0);
  BASEIMAGE* pixels = &LookupSoftImage(image)->image;
  EXPECT_EQ(Argb(pixels, 0, 0), 0x02015Au);
  EXPECT_EQ(Argb(pixels, 3, 1), 0x05025Au);

  // A graph made from it shows the same pixels.
  const int graph = CreateGraphFromSoftImageHandle(image);
  ASSERT_GT(graph, 0);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  EXPECT_EQ(record->width, 8);
  uint32_t pixel = 0;
  // One pitch down and 12 bytes across is row 1, column 3, the same pixel as 0x05025A above.
  std::memcpy(&pixel, record->softImage.pixels + record->softImage.base->pitch + 12, 4);
  EXPECT_EQ(pixel & 0xFFFFFF, 0x05025Au);
  // A graph handle is not a soft image handle, so it is refused.
  EXPECT_EQ(CreateGraphFromSoftImageHandle(graph), -1);

  EXPECT_EQ(DeleteSoftImageHandle(image), 0);
  EXPECT_EQ(DeleteSoftImageHandle(image), -1);
  // A 2^20 x 2^20 image fails, and the handle count shows no handle was left behind by the
  // failure.
  const int count = HandleTypeTable[HandleTypeSoftImage].count;
  EXPECT_EQ(CreateSoftImageXRGB8(1 << 20, 1 << 20), -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeSoftImage].count, count);
  EXPECT_EQ(EndSoftImageHandles(), 0);
  // Ending twice is refused, just as a second init is.
  EXPECT_EQ(EndSoftImageHandles(), -1);
}

// ---- Movies -------------------------------------------------------------------------

TEST_F(GraphSaveTest, MovieCallsOnAStillGraphDoNothing) {
  StartSoftware();
  const int graph = PatternGraph(4, 4);
  ClearRecordedCalls();
  // A still graph accepts the movie calls with result 0 and reaches the backend not at all, as the
  // empty call list shows.
  EXPECT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  EXPECT_EQ(GetGraphMoviePosition(graph), 0);
  EXPECT_EQ(SetGraphMovieVolume(5000, graph), 0);
  EXPECT_TRUE(RecordedCalls().empty());
  // graph + 1 names no graph here and is refused.
  EXPECT_EQ(PlayGraphMovie(graph + 1, 1, 0), -1);
}

TEST_F(GraphSaveTest, AMovieWithAlphaBesideItsFramesCopiesBothHalvesIntoTheGraph) {
  StartSoftware();
  MovieType movies;
  TheoraMovieSpec spec;
  spec.codedWidth = 64;
  spec.codedHeight = 16;
  const std::vector<uint8_t> bytes = WriteTheoraMovie(spec);
  LoadGraphRequest request{};
  Graphics_Image_FillLoadGraphSettings(&request.settings);
  // With the alpha in the right half, the 64-pixel-wide frame gives a graph half as wide: 32.
  request.settings.movie.alphaInRightHalf = 1;
  request.graph = -1;
  request.memoryImage = bytes.data();
  request.memorySize = static_cast<int>(bytes.size());
  const int graph = Graphics_Image_LoadGraphRequest(&request, 0, 0);
  TrackedFree(request.settings.create.wantedHandles);
  ASSERT_GT(graph, 0);
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  EXPECT_EQ(record->width, 32);
  EXPECT_EQ(record->height, 16);
  const int movie = record->image->movie;
  MovieHandle* handle = GetMovieRecord(movie);
  ASSERT_NE(handle, nullptr);
  // The movie carries its graph as user data and has a callback set; together these tie each new
  // frame to this graph.
  EXPECT_EQ(handle->userData, graph);
  ASSERT_NE(handle->callback, nullptr);

  ClearRecordedCalls();
  EXPECT_EQ(PlayGraphMovie(graph, -1, 0), 0);
  EXPECT_EQ(GetMoviePlayState(movie), 1);
  EXPECT_EQ(GetGraphMoviePosition(graph), 0);
  EXPECT_EQ(SetGraphMovieVolume(9000, graph), 0);
  EXPECT_EQ(PauseGraphMovie(graph, 0), 0);
  EXPECT_EQ(GetMoviePlayState(movie), 0);

  // Frame 0 is flat: the right half's red becomes the left half's alpha.
  EXPECT_EQ(RefreshMovieFrame(movie, 0), 0);
  EXPECT_EQ(handle->frameDelivered, 1);
  // Sampled at x 40, inside the right half that holds the alpha.
  const uint32_t color = GetBaseImagePixelARGB8(handle->frameImage, 40, 1);
  // Checks x 0 and x 31, the first and last columns of the left half, on row 1.
  for (int x = 0; x < 32; x += 31) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, record->softImage.pixels + record->softImage.base->pitch + 4 * x, 4);
    // The right half's red moves into the alpha byte and the left half keeps its RGB. Since the
    // frame is flat, both come from one colour: red 0xAB in 0xAB1234 gives 0xABAB1234.
    EXPECT_EQ(pixel, (color & 0xFF0000u) << 8 | (color & 0xFFFFFF)) << x;
  }
  DeleteGraphHandle(graph);
  // Deleting the graph also deletes its movie.
  EXPECT_EQ(GetMovieRecord(movie), nullptr);
}

TEST_F(GraphSaveTest, HardwareMovieFramesAreTransferredOrConvertedFromTheirPlanes) {
  StartHardware();
  MovieType movies;
  TheoraMovieSpec spec;
  spec.codedWidth = 16;
  spec.codedHeight = 16;
  spec.pictureWidth = 16;
  // The picture is 16 x 8 inside a 16 x 16 coded frame, and the movie handle reports the picture
  // size.
  spec.pictureHeight = 8;
  const std::vector<uint8_t> bytes = WriteTheoraMovie(spec);
  // Without shaders the frame goes over as RGB.
  ShaderAvailable = 0;
  const int graph = CreateGraphFromMemImage(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1, 0);
  ASSERT_GT(graph, 0);
  const int movie = Graphics_Image_LookupGraphRecord(graph, 0)->image->movie;
  MovieHandle* handle = GetMovieRecord(movie);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->width, 16);
  EXPECT_EQ(handle->height, 8);
  ClearRecordedCalls();
  EXPECT_EQ(Graphics_Image_MovieFrameToGraph(handle, graph), 0);
  ASSERT_EQ(RecordedCalls().size(), 2u);
  EXPECT_EQ(RecordedCalls()[1].rfind("Graphics_D3D9_TransferImageToTexture(", 0), 0u);
  // Without shaders no plane graphs are made.
  EXPECT_EQ(handle->decoder->yPlaneGraph, -1);

  // With shader model 2.0 the decoder makes plane graphs, which the YUV filter converts.
  ShaderAvailable = 1;
  GraphicsCaps.vertexShaderVersion = GraphicsCaps.pixelShaderVersion = 0x200;
  // Moves the decoder on one frame so the graph is out of date and the next call has work to do.
  AdvanceTheoraFrames(handle->decoder, 1);
  ClearRecordedCalls();
  // The recording backend has no device to draw the conversion with; the
  // filter's body reports that to nobody.
  EXPECT_EQ(Graphics_Image_MovieFrameToGraph(handle, graph), 0);
  const int yGraph = handle->decoder->yPlaneGraph;
  const int uvGraph = handle->decoder->uvPlaneGraph;
  ASSERT_NE(yGraph, -1);
  ASSERT_NE(uvGraph, -1);
  EXPECT_EQ(Graphics_Image_LookupGraphRecord(yGraph, 0)->width, 16);
  // The colour-difference plane is half the luminance plane's width: 8 against 16.
  EXPECT_EQ(Graphics_Image_LookupGraphRecord(uvGraph, 0)->width, 8);
  // The planes go up as textures; then the YUV filter runs on the device
  // backend, its draw state set at begin and put back at end (the recording
  // backend has no device, so nothing is drawn).
  const Calls filterCalls{"Graphics_D3D9_ApplyDrawColor()",
                          "Graphics_D3D9_ApplyTextureFilterMode(1)",
                          "Graphics_D3D9_RenderState_SetLighting(0)",
                          "Graphics_D3D9_RenderState_SetLighting(1)",
                          "Graphics_D3D9_ApplyTextureFilterMode(0)",
                          "Graphics_D3D9_ApplyDrawColor()"};
  const Calls calls = RecordedCalls();
  ASSERT_GE(calls.size(), filterCalls.size());
  EXPECT_EQ(Calls(calls.end() - filterCalls.size(), calls.end()), filterCalls);
  // The call just before the filter's state changes is a plane's texture transfer.
  EXPECT_EQ(calls[calls.size() - filterCalls.size() - 1].rfind("Graphics_D3D9_TransferImageToTexture(", 0), 0u);
  // Up to date: nothing more is transferred.
  ClearRecordedCalls();
  EXPECT_EQ(Graphics_Image_MovieFrameToGraph(handle, graph), 0);
  EXPECT_TRUE(RecordedCalls().empty());
  GraphicsCaps.vertexShaderVersion = GraphicsCaps.pixelShaderVersion = 0;
  DeleteGraphHandle(graph);
  EXPECT_EQ(GetMovieRecord(movie), nullptr);
}

// ---- Saving --------------------------------------------------------------------------

TEST_F(GraphSaveTest, SavesCheckTheirRectangles) {
  StartSoftware();
  const std::string path = Target("shot.bmp");
  // A rectangle with equal left and right is refused before any file is made.
  EXPECT_EQ(Graphics_Image_SaveTargetRect(5, 0, 5, 10, path.c_str(), kSaveFormatBmp, 0, 0, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(path));
  // 641 is one column past the target's width; 640 is accepted.
  EXPECT_EQ(Graphics_Image_SaveTargetRect(0, 0, 641, 480, path.c_str(), kSaveFormatBmp, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_Image_SaveTargetRect(0, 0, 640, 480, path.c_str(), kSaveFormatBmp, 0, 0, 0), 0);
  BASEIMAGE image{};
  ASSERT_EQ(ReadBack(&ReadBmpImage, ReadAll(path), &image), 0);
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 480);
  ReleaseBaseImage(&image);

  const int graph = PatternGraph(8, 8);
  EXPECT_EQ(Graphics_Image_SaveGraphRect(graph, 0, 0, 9, 8, path.c_str(), kSaveFormatBmp, 0, 0, 0), -1);
  // Equal left and right on a graph is refused too.
  EXPECT_EQ(Graphics_Image_SaveGraphRect(graph, 3, 0, 3, 8, path.c_str(), kSaveFormatBmp, 0, 0, 0), -1);
  // A file that cannot be written is reported.
  const std::string blocked = Target("missing/folder/shot.bmp");
  EXPECT_EQ(Graphics_Image_SaveGraphRect(graph, 0, 0, 8, 8, blocked.c_str(), kSaveFormatBmp, 0, 0, 0), -1);
}

TEST_F(GraphSaveTest, GraphRectanglesReadBackFromBmpAndDds) {
  StartSoftware();
  const int graph = PatternGraph(8, 8);
  const std::string bmp = Target("part.bmp");
  const std::string dds = Target("part.dds");
  ASSERT_EQ(Graphics_Image_SaveGraphRect(graph, 2, 1, 6, 4, bmp.c_str(), kSaveFormatBmp, 0, 0, 0), 0);
  ASSERT_EQ(Graphics_Image_SaveGraphRect(graph, 2, 1, 6, 4, dds.c_str(), kSaveFormatDds, 0, 0, 0), 0);
  // Both formats must give back the same 4 x 3 pixels of the graph, from (2, 1) to (6, 4).
  for (auto [path, reader] : {std::pair{bmp, &ReadBmpImage}, std::pair{dds, &ReadDdsImage}}) {
    BASEIMAGE image{};
    ASSERT_EQ(ReadBack(reader, ReadAll(path), &image), 0) << path;
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(Argb(&image, 0, 0), 0x201007u) << path;
    // Pixel (3, 2) of the saved rectangle is graph pixel (5, 3): red 0x50, green 0x30, blue 7.
    EXPECT_EQ(Argb(&image, 3, 2), 0x503007u) << path;
    ReleaseBaseImage(&image);
  }
}

TEST_F(GraphSaveTest, AWholeCubeGraphSavesEveryFaceAndLevel) {
  StartHardware();
  // Locks describe a level filled with its face and level numbers.
  static std::vector<uint32_t> levelPixels;
  // The lambda captures nothing so it can stand in the backend's function slot. The pixels it
  // hands out live in the static vector so they outlive the lock.
  D3D9Backend.Graphics_D3D9_LockDrawScreen = [](const platform::RECT* rect, BASEIMAGE* image, int,
                                                GraphRecord*, int surface, int mip, int, int tile) {
    *image = BASEIMAGE{};
    MakeColorFormatXRGB8(&image->format);
    image->width = rect->right - rect->left;
    image->height = rect->bottom - rect->top;
    image->pitch = image->width * 4;
    levelPixels.assign(static_cast<size_t>(image->width) * image->height,
                       static_cast<uint32_t>(surface) << 16 | static_cast<uint32_t>(mip) << 8);
    image->pixels = levelPixels.data();
    RecordCall("Lock(" + std::to_string(surface) + "," + std::to_string(mip) + "," + std::to_string(tile) + ")");
    return 0;
  };
  LoadGraphSettings settings;
  Graphics_Image_FillLoadGraphSettings(&settings);
  settings.create.drawable = 1;
  settings.create.drawableMipCount = 3;
  settings.create.cubeMap = 1;
  const int graph = AllocHandle(HandleTypeGraph, 0, -1);
  ASSERT_EQ(Graphics_Image_SetupGraphImage(&settings.create, graph, 8, 8, 0, 0, 0, 0, -1, 0), 0);
  TrackedFree(settings.create.wantedHandles);
  ClearRecordedCalls();
  const std::string path = Target("cube.dds");
  // Saving the whole rectangle of a cube graph writes all its faces and levels.
  ASSERT_EQ(Graphics_Image_SaveGraphRect(graph, 0, 0, 8, 8, path.c_str(), kSaveFormatDds, 0, 0, 0), 0);
  // Each face is a surface of the one texture: the lock's texture number is 0.
  int locks = 0;
  for (const std::string& call : RecordedCalls()) {
    if (call.rfind("Lock(", 0) != 0) continue;
    ++locks;
    EXPECT_EQ(call.substr(call.size() - 3), ",0)") << call;
  }
  // Six faces of three levels each make 18 locks.
  EXPECT_EQ(locks, 18);
  BASEIMAGE image{};
  ASSERT_EQ(ReadBack(&ReadDdsImage, ReadAll(path), &image), 0);
  EXPECT_EQ(image.cubeFlag, 6);
  EXPECT_EQ(image.mipCount, 3);
  // The last face's second level follows its first: 8 x 8 and 4 x 4 pixels in.
  const auto* pixels = static_cast<const uint32_t*>(image.pixels);
  // Each face is 84 pixels in the file: 64 for 8 x 8, 16 for 4 x 4 and 4 for 2 x 2.
  const size_t face = 8 * 8 + 4 * 4 + 2 * 2;
  // Offset 5 * 84 + 64 is face 5's first pixel of level 1, so its colour is 0x050100.
  EXPECT_EQ(pixels[5 * face + 64] & 0xFFFFFF, 0x050100u);
  ReleaseBaseImage(&image);
}

}  // namespace
