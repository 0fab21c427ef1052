// The recording port itself: a scripted sequence against its stored log, its
// model of handles and sizes, the tee that forwards, and the PNG fixtures.
#include <png.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "game/shell/Text.h"
#include "tests/fixtures/PngWriter.h"
#include "tests/game/presentation/PresentationTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TeeGraphics.h"

namespace {

// Runs one fixed script of port calls against the recording port and compares its text log with a
// stored transcript, in which handles appear as graph1, soft1 or mask1 and failures as -1. The
// same script through a TeeGraphics must give that transcript both in the tee and in the port it
// forwards to. ScriptFolder supplies a 64x48 blend image and a 100x50 mask, and the absent
// None.png yields a failure line. Further tests check the float text the log uses, images from
// memory with derived cells and their sizes, and that WriteFlatPng's pixels decode to the colour
// given.
class RecordingGraphicsTest : public PresentationTest {};

// The scripted sequence both the stored log and the tee run.
void Script(GraphicsPort& port, const std::string& folder) {
  // The log names each handle by kind and creation order, so screen is graph1 and shot graph2.
  const int screen = port.CreateDrawableGraph(640, 480, 0);
  port.SetDrawTarget(screen);
  const int soft = port.CreateSoftImageXRGB8(320, 240);
  port.CaptureDrawTargetToSoftImage(0, 0, 320, 240, soft);
  const int shot = port.CreateGraphFromSoftImageHandle(soft);
  int width = 0;
  int height = 0;
  // The shot takes its 320x240 size from the soft image.
  port.GetGraphDimensions(shot, &width, &height);
  port.SetDrawTarget(-2);
  port.SetBlendMode(1, 128);
  port.SetDrawColorScale(255, 0, 12);
  port.DrawGraphAt(3, -4, shot, 1);
  // MakeColorCode packs 1, 2, 3 as 1 * 65536 + 2 * 256 + 3 = 66051, the value the rectangle then
  // logs.
  port.DrawRectangle(0, 0, 640, 480, port.MakeColorCode(1, 2, 3), 1);
  const int blend = port.LoadBlendGraphFromFile(folder + "/Trans.png");
  port.DrawGraphWithBlendGraph(0, 0, screen, 0, blend, 200, 64);
  const int filter[4] = {0, -90, 10, 20};
  port.ApplyGraphFilter(screen, 5, filter);
  // With no filter values only the graph and the mode are logged.
  port.ApplyGraphFilter(screen, 6, {});
  port.CreateMaskLayer();
  const int mask = port.LoadMaskImageFromFile(folder + "/Mask.png");
  port.GetMaskImageSize(&width, &height, mask);
  port.DrawMaskToLayer(-50, 25, mask, 1);
  // None.png does not exist, so the load logs -1.
  port.LoadMaskImageFromFile(folder + "/None.png");
  port.FillMaskLayer(1);
  port.DeleteAllMaskImages();
  port.DeleteMaskLayer();
  port.DeleteGraphHandle(shot);
  // The second delete of the same handle fails and logs -1.
  port.DeleteGraphHandle(shot);
  port.DeleteSoftImageHandle(soft);
  port.GetWindowActiveState();
  double x = 0;
  double y = 0;
  port.GetWindowScaleRate(&x, &y);
  platform::POINT corner{1, 2};
  // The tests set clientOrigin to {10, 20}, which moves the point 1,2 to 11,22.
  port.ClientToScreen(port.GetMainWindowHwnd(), &corner);
  const platform::RECT area{1, 2, 3, 4};
  port.ClipCursor(&area);
  port.ClipCursor(nullptr);
  port.SetMouseCursorVisible(0);
  port.CreateEmptyGraph(16, 16, 0);
  port.CaptureDrawTargetToGraph(0, 0, 16, 16, screen, 1);
}

// Each line is the call with its arguments, plus " -> result" when the call answers; <folder>
// marks where the script folder goes.
constexpr const char* kScriptLog = R"(CreateDrawableGraph(640,480,0) -> graph1
SetDrawTarget(graph1)
CreateSoftImageXRGB8(320,240) -> soft1
CaptureDrawTargetToSoftImage(0,0,320,240,soft1)
CreateGraphFromSoftImageHandle(soft1) -> graph2
GetGraphDimensions(graph2) -> 320x240
SetDrawTarget(-2)
SetBlendMode(1,128)
SetDrawColorScale(255,0,12)
DrawGraphAt(3,-4,graph2,1)
MakeColorCode(1,2,3) -> 66051
DrawRectangle(0,0,640,480,66051,1)
LoadBlendGraphFromFile(<folder>/Trans.png) -> graph3
DrawGraphWithBlendGraph(0,0,graph1,0,graph3,200,64)
ApplyGraphFilter(graph1,5,0,-90,10,20)
ApplyGraphFilter(graph1,6)
CreateMaskLayer()
LoadMaskImageFromFile(<folder>/Mask.png) -> mask1
GetMaskImageSize(mask1) -> 100x50
DrawMaskToLayer(-50,25,mask1,1)
LoadMaskImageFromFile(<folder>/None.png) -> -1
FillMaskLayer(1)
DeleteAllMaskImages()
DeleteMaskLayer()
DeleteGraphHandle(graph2)
DeleteGraphHandle(graph2) -> -1
DeleteSoftImageHandle(soft1)
GetWindowActiveState() -> 1
GetWindowScaleRate(x,y) -> 1.1
GetMainWindowHwnd() -> window
ClientToScreen(window,1,2) -> 11,22
ClipCursor(1,2,3,4)
ClipCursor(null)
SetMouseCursorVisible(0)
CreateEmptyGraph(16,16,0) -> graph4
CaptureDrawTargetToGraph(0,0,16,16,graph1,1)
)";

std::string Expected(const std::string& folder) {
  return ReplaceAll(kScriptLog, "<folder>", folder);
}

class ScriptFolder {
 public:
  ScriptFolder() {
    // Colours are 0xAARRGGBB, as the decode test shows; Mask.png's 100x50 is the size
    // GetMaskImageSize reports.
    folder_.Write("Trans.png", WriteFlatPng(64, 48, 0xFF808080));
    folder_.Write("Mask.png", WriteFlatPng(100, 50, 0xFFFFFFFF));
  }
  std::string Path() const { return folder_.Path().string(); }

 private:
  ScratchFolder folder_{"script"};
};

TEST_F(RecordingGraphicsTest, AScriptedSequenceLogsAsStored) {
  ScriptFolder folder;
  graphics_.windowScaleX = 1.1;
  graphics_.clientOrigin = {10, 20};
  Script(Graphics(), folder.Path());
  EXPECT_EQ(graphics_.Text(), Expected(folder.Path()));
  // Four graphs were made and graph2 deleted, leaving 3; the soft image and all masks were
  // deleted.
  EXPECT_EQ(graphics_.LiveGraphs(), 3);
  EXPECT_EQ(graphics_.LiveSoftImages(), 0);
  EXPECT_EQ(graphics_.LiveMasks(), 0);
  // A failed create answers -1, whose size is reported as -1 by -1.
  EXPECT_EQ(graphics_.SizeOf(graphics_.CreateGraphFromSoftImageHandle(-1)), std::make_pair(-1, -1));
  // The call log holds the same calls by name and arguments.
  EXPECT_EQ(LoggedCalls()[0].Text(), "CreateDrawableGraph(640,480,0)");
}

TEST_F(RecordingGraphicsTest, FloatsPrintAsTheyReadBack) {
  for (double value : {0.1, 1.0 / 3.0, 2.5e-300, 1e21, -0.0}) {
    // Very small, very large and negative-zero values must parse back equal to the double printed.
    EXPECT_EQ(std::stod(ExactFloatText(value)), value) << ExactFloatText(value);
  }
  EXPECT_EQ(ExactFloatText(1.5), "1.5");
}

TEST_F(RecordingGraphicsTest, TheTeeLogsAlikeAndAnswersFromItsTarget) {
  ScriptFolder folder;
  graphics_.windowScaleX = 1.1;
  graphics_.clientOrigin = {10, 20};
  {
    // While the tee lives Graphics() returns it; it logs its own copy and passes each call on to
    // graphics_.
    TeeGraphics tee(graphics_);
    EXPECT_EQ(&Graphics(), &tee);
    Script(Graphics(), folder.Path());
    EXPECT_EQ(tee.Text(), Expected(folder.Path()));
    // The live count comes from the target port.
    EXPECT_EQ(tee.LiveGraphs(), 3);
  }
  EXPECT_EQ(&Graphics(), &graphics_) << "the tee puts the previous port back";
  EXPECT_EQ(graphics_.Text(), Expected(folder.Path()));
}

// Images from memory and paths, cells and stretched draws, alone and through
// the tee.
TEST_F(RecordingGraphicsTest, ImagesCellsAndStretchedDrawsLogAndKeepTheirSizes) {
  ScriptFolder folder;
  const std::vector<uint8_t> png = WriteFlatPng(40, 30, 0xFF000000);
  const std::vector<uint8_t> other = WriteFlatPng(8, 6, 0xFF000000);
  const std::string size = std::to_string(png.size());
  const std::string path = folder.Path() + "/Trans.png";
  auto script = [&](GraphicsPort& port) {
    const int whole = port.CreateGraphFromMemImage(png.data(), static_cast<int>(png.size()),
                                                   nullptr, 0, 1, 0);
    // Ten bytes are not a whole PNG, so the create logs -1.
    port.CreateGraphFromMemImage(png.data(), 10, nullptr, 0, 1, 0);
    const int cell = port.DeriveGraphRegion(20, 0, 20, 15, whole);
    // A region of zero width fails.
    port.DeriveGraphRegion(0, 0, 0, 15, whole);
    // Reloading puts the 8x6 image into graph1, while the cell keeps its 20x15.
    port.ReloadGraphFromMemImage(other.data(), static_cast<int>(other.size()), whole, nullptr, 0,
                                 1, 0);
    int width = 0;
    int height = 0;
    port.GetGraphDimensions(whole, &width, &height);
    port.GetGraphDimensions(cell, &width, &height);
    port.LoadGraphFromFile(path, 0);
    port.DrawGraphStretched(-1, 2, 30, 40, cell, 1);
    // Float coordinates print as 0.5 and -2.25.
    port.DrawGraphStretchedF(0.5f, -2.25f, 3, 4, cell, 1);
    port.DrawGraphPart(3, -4, 20, 0, 10, 15, whole, 1, 0, 0);
    port.SetMaskLayerEnabled(1);
  };
  const std::string expected =
      "CreateGraphFromMemImage(image," + size + ",null,0,1,0) -> graph1\n"
      "CreateGraphFromMemImage(image,10,null,0,1,0) -> -1\n"
      "DeriveGraphRegion(20,0,20,15,graph1) -> graph2\n"
      "DeriveGraphRegion(0,0,0,15,graph1) -> -1\n"
      "ReloadGraphFromMemImage(image," + std::to_string(other.size()) + ",graph1,null,0,1,0)\n"
      "GetGraphDimensions(graph1) -> 8x6\n"
      "GetGraphDimensions(graph2) -> 20x15\n"
      "LoadGraphFromFile(" + path + ",0) -> graph3\n"
      "DrawGraphStretched(-1,2,30,40,graph2,1)\n"
      "DrawGraphStretchedF(0.5,-2.25,3,4,graph2,1)\n"
      "DrawGraphPart(3,-4,20,0,10,15,graph1,1,0,0)\n"
      "SetMaskLayerEnabled(1)\n";
  script(Graphics());
  EXPECT_EQ(graphics_.Text(), expected);

  // A fresh port behind the tee, so its handles start again at graph1 and the same expected text
  // holds.
  RecordingGraphics inner;
  {
    TeeGraphics tee(inner);
    script(Graphics());
    EXPECT_EQ(tee.Text(), expected);
  }
  EXPECT_EQ(inner.Text(), expected);
}

TEST_F(RecordingGraphicsTest, FlatPngsDecodeToTheirColour) {
  // 0x80102030 gives alpha 0x80 and red, green, blue 0x10, 0x20, 0x30.
  const std::vector<uint8_t> file = WriteFlatPng(3, 2, 0x80102030);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  image.format = PNG_FORMAT_RGBA;
  // The RGBA buffer holds 3 * 2 * 4 = 24 bytes.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  for (size_t i = 0; i < pixels.size(); i += 4) {
    EXPECT_EQ(pixels[i], 0x10);
    EXPECT_EQ(pixels[i + 1], 0x20);
    EXPECT_EQ(pixels[i + 2], 0x30);
    EXPECT_EQ(pixels[i + 3], 0x80);
  }
}

}  // namespace
