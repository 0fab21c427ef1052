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
#include "tests/doubles/MovieDouble.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/support/ScratchFolder.h"

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The image a reader makes of the file's bytes; released by the caller.
int ReadBack(ImageLoader reader, const std::vector<uint8_t>& bytes, BASEIMAGE* image) {
  MemoryStream* memory = NewMemoryStream(bytes.data(), bytes.size());
  ImageStream stream{*GetMemoryOps(), memory};
  const int result = reader(&stream, image, 0);
  MemoryOpsClose(memory);
  return result;
}

uint32_t Argb(BASEIMAGE* image, int x, int y) { return GetBaseImagePixelARGB8(image, x, y) & 0xFFFFFF; }

class GraphSaveTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Graphics_Image_ResetCreateGraphSettings();
    ResetMovieDouble();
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
  EXPECT_EQ(InitSoftImageHandles(), -1);
  EXPECT_NE(LookupSoftImage(image), nullptr);

  EXPECT_EQ(CaptureDrawTargetToSoftImage(2, 1, 6, 3, image), 0);
  BASEIMAGE* pixels = &LookupSoftImage(image)->image;
  EXPECT_EQ(Argb(pixels, 0, 0), 0x02015Au);
  EXPECT_EQ(Argb(pixels, 3, 1), 0x05025Au);

  // A graph made from it shows the same pixels.
  StartSoftware();
  const int graph = CreateGraphFromSoftImageHandle(image);
  ASSERT_GT(graph, 0);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  EXPECT_EQ(record->width, 8);
  uint32_t pixel = 0;
  std::memcpy(&pixel, record->softImage.pixels + record->softImage.base->pitch + 12, 4);
  EXPECT_EQ(pixel & 0xFFFFFF, 0x05025Au);
  EXPECT_EQ(CreateGraphFromSoftImageHandle(graph), -1);

  EXPECT_EQ(DeleteSoftImageHandle(image), 0);
  EXPECT_EQ(DeleteSoftImageHandle(image), -1);
  const int count = HandleTypeTable[HandleTypeSoftImage].count;
  EXPECT_EQ(CreateSoftImageXRGB8(1 << 20, 1 << 20), -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeSoftImage].count, count);
  EXPECT_EQ(EndSoftImageHandles(), 0);
  EXPECT_EQ(EndSoftImageHandles(), -1);
}

// ---- Movies -------------------------------------------------------------------------

TEST_F(GraphSaveTest, MovieCallsOnAStillGraphDoNothing) {
  StartSoftware();
  const int graph = PatternGraph(4, 4);
  ClearRecordedCalls();
  EXPECT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  EXPECT_EQ(GetGraphMoviePosition(graph), 0);
  EXPECT_EQ(SetGraphMovieVolume(5000, graph), 0);
  EXPECT_TRUE(RecordedCalls().empty());
  EXPECT_EQ(PlayGraphMovie(graph + 1, 1, 0), -1);
}

TEST_F(GraphSaveTest, AMovieWithAlphaBesideItsFramesCopiesBothHalvesIntoTheGraph) {
  StartSoftware();
  MovieDoubleState& movie = MovieDoubleControl();
  movie.opens = true;
  movie.record.width = 8;
  movie.record.height = 2;
  movie.record.options.alphaInRightHalf = 1;
  movie.record.yPlaneGraph = movie.record.uvPlaneGraph = -1;
  movie.playTime = 1234;
  BASEIMAGE frame{};
  ASSERT_EQ(MakeBaseImageXRGB8(8, 2, &frame), 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      SetBaseImagePixel(&frame, x, y, 100 + x, 50 + y, 25, 255);
      SetBaseImagePixel(&frame, x + 4, y, 60 * x, 60 * x, 60 * x, 255);
    }
  }
  movie.record.frameImage = &frame;
  const std::vector<uint8_t> bytes(32, 0x4F);
  const int graph = CreateGraphFromMemImage(bytes.data(), 32, nullptr, 0, 1, 0);
  ASSERT_GT(graph, 0);
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  EXPECT_EQ(record->width, 4);
  EXPECT_EQ(movie.record.userData, graph);
  ASSERT_NE(movie.record.callback, nullptr);

  ClearRecordedCalls();
  EXPECT_EQ(PlayGraphMovie(graph, -1, 0), 0);
  EXPECT_EQ(GetGraphMoviePosition(graph), 1234);
  EXPECT_EQ(SetGraphMovieVolume(9000, graph), 0);
  EXPECT_EQ(RecordedCalls(), (Calls{"PlayMovieHandle(402653185,-1,0)", "GetMoviePlayTime(402653185)",
                                    "SetMovieHandleVolume(9000,402653185)"}));

  movie.record.callback(&movie.record, graph);
  EXPECT_EQ(movie.record.frameDelivered, 1);
  for (int x = 0; x < 4; ++x) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, record->softImage.pixels + record->softImage.base->pitch + 4 * x, 4);
    EXPECT_EQ(pixel, static_cast<uint32_t>(60 * x) << 24 | static_cast<uint32_t>(100 + x) << 16 | 51u << 8 | 25u) << x;
  }
  record->image->movie = -1;
  ReleaseBaseImage(&frame);
}

TEST_F(GraphSaveTest, HardwareMovieFramesAreTransferredOrConvertedFromTheirPlanes) {
  StartHardware();
  MovieDoubleState& movie = MovieDoubleControl();
  movie.opens = true;
  movie.record.width = 16;
  movie.record.height = 8;
  movie.record.yPlaneGraph = movie.record.uvPlaneGraph = -1;
  BASEIMAGE frame{};
  ASSERT_EQ(MakeBaseImageXRGB8(16, 8, &frame), 0);
  movie.record.frameImage = &frame;
  const std::vector<uint8_t> bytes(32, 0x4F);
  const int graph = CreateGraphFromMemImage(bytes.data(), 32, nullptr, 0, 1, 0);
  ASSERT_GT(graph, 0);
  ClearRecordedCalls();
  EXPECT_EQ(Graphics_Image_MovieFrameToGraph(&movie.record, graph), 0);
  ASSERT_EQ(RecordedCalls().size(), 2u);
  EXPECT_EQ(RecordedCalls()[1].rfind("Graphics_D3D9_TransferImageToTexture(", 0), 0u);

  // Planes are converted by the YUV filter on the device.
  movie.record.yPlaneGraph = CreateEmptyGraph(16, 8, 1);
  movie.record.uvPlaneGraph = CreateEmptyGraph(8, 4, 1);
  ShaderAvailable = 1;
  ClearRecordedCalls();
  EXPECT_EQ(Graphics_Image_MovieFrameToGraph(&movie.record, graph), 0);
  EXPECT_EQ(RecordedCalls(),
            (Calls{RecordedCallText("Graphics_Hardware_BeginGraphFilter", 0, 14, 1),
                   RecordedCallText("Graphics_Hardware_PrepareFilterPass", movie.record.yPlaneGraph, graph),
                   RecordedCallText("Graphics_Hardware_ApplyYUVToRGB", 0, movie.record.uvPlaneGraph),
                   "Graphics_Hardware_EndGraphFilter",
                   RecordedCallText("Graphics_Hardware_FinishGraphFilter", graph, 0)}));
  ShaderAvailable = 0;

  // A Theora movie on a device that converts YUV surfaces hands its surface over.
  movie.record.theora = 1;
  GraphicsCaps.movieColorConversion = 1;
  ClearRecordedCalls();
  EXPECT_EQ(Graphics_Image_MovieFrameToGraph(&movie.record, graph), 0);
  const Calls calls = RecordedCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "DecodeTheoraFrameToSurface(0,0,1)");
  EXPECT_EQ(calls[1].rfind("Graphics_D3D9_CopyMovieFrameToImage(", 0), 0u);
  // Nothing new decoded after a delivered frame: nothing more.
  movie.decodeResult = 0;
  ClearRecordedCalls();
  EXPECT_EQ(Graphics_Image_MovieFrameToGraph(&movie.record, graph), 0);
  EXPECT_EQ(RecordedCalls(), Calls{"DecodeTheoraFrameToSurface(0,0,1)"});
  Graphics_Image_LookupGraphRecord(graph, 0)->image->movie = -1;
  ReleaseBaseImage(&frame);
}

// ---- Saving --------------------------------------------------------------------------

TEST_F(GraphSaveTest, SavesCheckTheirRectangles) {
  StartSoftware();
  const std::string path = Target("shot.bmp");
  EXPECT_EQ(Graphics_Image_SaveTargetRect(5, 0, 5, 10, path.c_str(), kSaveFormatBmp, 0, 0, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(Graphics_Image_SaveTargetRect(0, 0, 641, 480, path.c_str(), kSaveFormatBmp, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_Image_SaveTargetRect(0, 0, 640, 480, path.c_str(), kSaveFormatBmp, 0, 0, 0), 0);
  BASEIMAGE image{};
  ASSERT_EQ(ReadBack(&ReadBmpImage, ReadAll(path), &image), 0);
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 480);
  ReleaseBaseImage(&image);

  const int graph = PatternGraph(8, 8);
  EXPECT_EQ(Graphics_Image_SaveGraphRect(graph, 0, 0, 9, 8, path.c_str(), kSaveFormatBmp, 0, 0, 0), -1);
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
  for (auto [path, reader] : {std::pair{bmp, &ReadBmpImage}, std::pair{dds, &ReadDdsImage}}) {
    BASEIMAGE image{};
    ASSERT_EQ(ReadBack(reader, ReadAll(path), &image), 0) << path;
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(Argb(&image, 0, 0), 0x201007u) << path;
    EXPECT_EQ(Argb(&image, 3, 2), 0x503007u) << path;
    ReleaseBaseImage(&image);
  }
}

TEST_F(GraphSaveTest, AWholeCubeGraphSavesEveryFaceAndLevel) {
  StartHardware();
  // Locks describe a level filled with its face and level numbers.
  static std::vector<uint32_t> levelPixels;
  D3D9Backend.Graphics_D3D9_LockDrawScreen = [](const platform::RECT* rect, BASEIMAGE* image, int,
                                                GraphRecord*, int surface, int mip, int, int) {
    *image = BASEIMAGE{};
    MakeColorFormatXRGB8(&image->format);
    image->width = rect->right - rect->left;
    image->height = rect->bottom - rect->top;
    image->pitch = image->width * 4;
    levelPixels.assign(static_cast<size_t>(image->width) * image->height,
                       static_cast<uint32_t>(surface) << 16 | static_cast<uint32_t>(mip) << 8);
    image->pixels = levelPixels.data();
    RecordCall("Lock(" + std::to_string(surface) + "," + std::to_string(mip) + ")");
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
  ASSERT_EQ(Graphics_Image_SaveGraphRect(graph, 0, 0, 8, 8, path.c_str(), kSaveFormatDds, 0, 0, 0), 0);
  int locks = 0;
  for (const std::string& call : RecordedCalls()) locks += call.rfind("Lock(", 0) == 0 ? 1 : 0;
  EXPECT_EQ(locks, 18);
  BASEIMAGE image{};
  ASSERT_EQ(ReadBack(&ReadDdsImage, ReadAll(path), &image), 0);
  EXPECT_EQ(image.cubeFlag, 6);
  EXPECT_EQ(image.mipCount, 3);
  // The last face's second level follows its first: 8 x 8 and 4 x 4 pixels in.
  const auto* pixels = static_cast<const uint32_t*>(image.pixels);
  const size_t face = 8 * 8 + 4 * 4 + 2 * 2;
  EXPECT_EQ(pixels[5 * face + 64] & 0xFFFFFF, 0x050100u);
  ReleaseBaseImage(&image);
}

}  // namespace
