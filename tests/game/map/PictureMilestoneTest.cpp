// The third visible milestone: pictures over the milestone map. A flat image
// is shown as picture 1 (centre anchor, zoom 200), as picture -5 under a
// screen tone that darkens red, and as picture 2 tinted red to 200 %. The
// recorded run checks the draw calls; the run through the library's software
// front end checks the back buffer against a run without pictures: inside each
// picture the blend rules' colour, outside it nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Graphics/SoftImage.h"
#include "Image/BaseImageOps.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "tests/fixtures/PngWriter.h"
#include "tests/game/map/MapSceneMilestone.h"
#include "tests/game/map/MilestoneFrontEnd.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TeeGraphics.h"

namespace {

constexpr uint32_t kPictureColour = 0xFF30C060u;
constexpr int32_t kNeutralTint = 100 * 65536 + 100 * 256 + 100;
constexpr int32_t kRedTint = 200 * 65536 + 100 * 256 + 100;

struct Box {
  int x1, y1, x2, y2;
  bool Holds(int x, int y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
};
// Picture 1 at (100, 100), centre anchor, zoom 200; picture -5 and the tinted
// picture 2 unzoomed from their top-left corners.
constexpr Box kZoomed{36, 68, 164, 132};
constexpr Box kToned{300, 200, 364, 232};
constexpr Box kTinted{400, 300, 464, 332};

void ShowMilestonePictures() {
  ShowPicture(1, 1, "pic.png", 1, 1, 100, 100, 1, 255, 0, 0, 200, 200, 0, 1, kNeutralTint, 0, 0,
              0);
  ShowPicture(-5, -5, "pic.png", 1, 1, kToned.x1, kToned.y1, 1, 255, 0, 0, 100, 100, 0, 0,
              kNeutralTint, 0, 0, 0);
  ShowPicture(2, 2, "pic.png", 1, 1, kTinted.x1, kTinted.y1, 1, 255, 0, 0, 100, 100, 0, 0,
              kRedTint, 0, 0, 0);
}

// Two frames of the milestone map (the first places the player) under the
// tone, with or without the pictures, on the port installed now; the draw
// pass ends with the pictures of the middle band, as the frame's does.
std::vector<std::string> PlayFrames(MilestoneRun& run, RecordingGraphics& port, bool pictures) {
  InterpreterHarness& harness = run.Harness();
  harness.UseMapScene();
  gSystemState.transferPending = 1;
  gSystemState.transferTarget = {0, 10, 10, 0};
  gScreenState.tone = {-100, 0, 20};
  harness.drawHook = [] { DrawPictureLayer(0); };
  if (pictures) ShowMilestonePictures();
  harness.StepFrame();
  port.ClearLines();
  harness.StepFrame();
  return port.lines;
}

void ForgetPictures() {
  ClearPictureList(gPictures, true);
  gPictureImageCache = PictureImageCache();
}

bool WritePicture() {
  return WriteFixtureBytes(DataFolder + "pic.png", WriteFlatPng(64, 32, kPictureColour));
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The line after the first one that starts with the prefix.
std::string After(const std::vector<std::string>& lines, const std::string& prefix) {
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with(prefix)) return lines[i + 1];
  }
  return "";
}

// The calls that show the three pictures.
void ExpectPictureCalls(const std::vector<std::string>& lines) {
  std::vector<std::string> stretched;
  std::vector<std::string> scales;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("DrawGraphStretched(")) continue;
    const std::string draw = lines[i];
    stretched.push_back(draw.substr(0, draw.find(",graph")));
    if (i >= 1) scales.push_back(lines[i - 1]);
  }
  // -5 under the characters, then 1 and 2 (twice: the second pass).
  EXPECT_EQ(stretched, (std::vector<std::string>{
                           "DrawGraphStretched(300,200,364,232", "DrawGraphStretched(36,68,164,132",
                           "DrawGraphStretched(400,300,464,332",
                           "DrawGraphStretched(400,300,464,332"}));
  EXPECT_EQ(scales, (std::vector<std::string>{
                        "SetDrawColorScale(155,255,255)", "SetDrawColorScale(255,255,255)",
                        "SetDrawColorScale(255,255,255)", "SetBlendMode(2,255)"}));
  EXPECT_TRUE(Has(lines, "SetDrawColorScale(254,0,0)"));
  EXPECT_EQ(After(lines, "SetDrawColorScale(254,0,0)"), "SetBlendMode(2,255)");
}

TEST(PictureMilestoneTest, TheRecordedFrameDrawsTheThreePicturesWithTheirScales) {
  ScratchFolder folder("picture-milestone");
  MilestoneRun run(folder.Path().string());
  ASSERT_TRUE(run.Loaded());
  ASSERT_TRUE(WritePicture());
  RecordingGraphics port;
  const std::vector<std::string> lines = PlayFrames(run, port, true);
  for (const LoggedCall& report : InterpreterHarness::Reports()) ADD_FAILURE() << report.Text();
  ExpectPictureCalls(lines);
  ForgetPictures();
}

uint32_t Channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

// A source drawn opaque at the colour scale: each channel times its scale / 255.
uint32_t Scaled(uint32_t colour, uint32_t red, uint32_t green, uint32_t blue) {
  return (Channel(colour, 16) * red / 255) << 16 | (Channel(colour, 8) * green / 255) << 8 |
         Channel(colour, 0) * blue / 255;
}

// The additive pass: the scaled source added, each channel stopping at 255.
uint32_t Added(uint32_t below, uint32_t source) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    out |= std::min<uint32_t>(255, Channel(below, shift) + Channel(source, shift)) << shift;
  }
  return out;
}

class PictureMilestoneFrontEndTest : public MilestoneFrontEndTest {
 protected:
  // The back buffer after the two frames, and their log.
  static std::vector<uint32_t> Play(const std::string& folder, bool pictures,
                                    std::vector<std::string>* lines) {
    std::vector<uint32_t> pixels;
    MilestoneRun run(folder);
    if (!run.Loaded() || !WritePicture()) return pixels;
    TeeGraphics tee(LibraryGraphicsPort());
    *lines = PlayFrames(run, tee, pictures);
    const int soft = CreateSoftImageXRGB8(640, 480);
    if (CaptureDrawTargetToSoftImage(0, 0, 640, 480, soft) == 0) {
      BASEIMAGE& image = LookupSoftImage(soft)->image;
      for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
          pixels.push_back(GetBaseImagePixelARGB8(&image, x, y) & 0xFFFFFFu);
        }
      }
    }
    DeleteSoftImageHandle(soft);
    ForgetPictures();
    return pixels;
  }
};

TEST_F(PictureMilestoneFrontEndTest, InsideEachPictureTheBlendRulesColourAndOutsideNoChange) {
  ASSERT_TRUE(StartFrontEnd());
  ScratchFolder plainFolder("picture-milestone-plain");
  ScratchFolder picturesFolder("picture-milestone-pictures");
  std::vector<std::string> plainLines;
  std::vector<std::string> lines;
  const std::vector<uint32_t> below = Play(plainFolder.Path().string(), false, &plainLines);
  const std::vector<uint32_t> shown = Play(picturesFolder.Path().string(), true, &lines);
  ASSERT_EQ(below.size(), 640u * 480u);
  ASSERT_EQ(shown.size(), below.size());
  ExpectPictureCalls(lines);

  const uint32_t colour = kPictureColour & 0xFFFFFFu;
  const uint32_t toned = Scaled(colour, 155, 255, 255);
  const uint32_t tinted = Added(colour, Scaled(colour, 254, 0, 0));
  int wrong = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const size_t at = static_cast<size_t>(y * 640 + x);
      uint32_t expected = below[at];
      if (kZoomed.Holds(x, y)) expected = colour;
      if (kToned.Holds(x, y)) expected = toned;
      if (kTinted.Holds(x, y)) expected = tinted;
      if (shown[at] != expected && ++wrong <= 10) {
        ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << shown[at] << " expected "
                      << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The scene under the pictures is not one colour: the comparison outside means something.
  EXPECT_NE(below[static_cast<size_t>(100 * 640 + 100)], below[static_cast<size_t>(100 * 640 + 140)]);
}

}  // namespace
