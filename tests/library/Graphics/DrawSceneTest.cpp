// One scene of every kind of graph and shape draw on a 32-bit software
// screen, kept as a reference image: a change in any drawing rule shows as a
// changed pixel. RURAZ_WRITE_REFERENCE=1 writes the image anew.
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <vector>

#include "DrawingFixture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/ShapeDraw.h"

namespace {

// Draws one fixed scene on the 32-bit software screen and compares it pixel for pixel with a PNG
// reference. The fixture's graph and shape calls draw the scene, which fills a 128-pixel square.
// The test reads that square back through Px and hands it to libpng in BGRA order. With
// RURAZ_WRITE_REFERENCE set to "1", the freshly drawn square is first written as the reference, so
// that run compares the image with itself. Row and column 128 are then checked to be zero, which
// shows nothing was drawn past the square.
constexpr int kSide = 128;

// GRAPHICS_REFERENCE_DIR must be defined by the build; the file name is fixed, so a rewrite
// replaces the single reference image.
std::filesystem::path ReferencePath() {
  return std::filesystem::path(GRAPHICS_REFERENCE_DIR) / "DrawScene.png";
}

class DrawSceneTest : public DrawingTest {
 protected:
  // The background box covers the whole 128 square, and every later call draws at fixed
  // coordinates over it; changing any argument here changes the expected pixels, so the reference
  // must be rewritten with it.
  void DrawScene() {
    const int pattern = drawing_test::MakePatternGraph(8, 6);
    const int quadrants = drawing_test::MakeQuadrantGraph();
    DrawFilledBox(0, 0, 128, 128, Code(0x203040));
    DrawGraphTiled(4, 4, 60, 44, 3, 1, 1.0, 0.0, pattern, 0);
    DrawGraphTiled(64, 4, 124, 60, 2, 5, 0.75, std::numbers::pi / 6, quadrants, 0);
    DrawGraphAt(4, 48, pattern, 0);
    DrawGraphStretched(30, 48, 14, 60, pattern, 0);
    DrawGraphFlipped(34, 48, pattern, 0, 1, 1);
    DrawGraphPart(44, 48, 3, 2, 8, 8, pattern, 0, 0, 0);
    DrawGraphRotatedF(24.5f, 80.0f, 1.5, 0.4, quadrants, 0, 0, 0);
    DrawGraphRotatedFastF(56.0f, 80.0f, 1.0f, -0.7f, quadrants, 0, 1, 0);
    DrawGraphRotatedScaledXY(80, 70, 4, 4, 1.3, 0.8, 1.1, quadrants, 0, 0, 1);
    DrawGraphQuadF(96.0f, 66.0f, 124.0f, 70.0f, 120.0f, 92.0f, 92.0f, 88.0f, quadrants, 0);
    DrawBoxFrame(4, 96, 24, 124, Code(0xF8FC00));
    DrawLineSegment(28, 96, 60, 124, Code(0xF80000), 1);
    DrawLineSegment(28, 124, 60, 100, Code(0x00FC00), 4);
    DrawLineSegment(64, 96, 64, 124, Code(0x0000F8), 3);
    DrawCircleShape(84, 110, 12, Code(0xF8FCF8), 0, 3);
    DrawCircleShape(84, 110, 5, Code(0xF800F8), 1, 1);
    DrawEllipse(112, 110, 12, 7, Code(0x00FCF8), 0, 2);
    DrawEllipse(112, 110, 5, 3, Code(0xF88000), 1, 1);
    DrawTriangleShape(100, 96, 126, 100, 110, 104, Code(0x808080), 0);
    DrawTriangleShape(4, 64, 20, 64, 12, 72, Code(0x40C0F8), 1);
  }
};

TEST_F(DrawSceneTest, TheSceneMatchesItsReferenceImage) {
  StartSoftware(32);
  DrawScene();
  std::vector<uint32_t> crop;  // 0xAARRGGBB, opaque
  for (int y = 0; y < kSide; ++y) {
    // OR-ing in 0xFF000000 forces full alpha, so whatever the screen keeps in its top byte cannot
    // differ from the stored PNG; pushing x innermost gives the row-major order libpng reads when
    // the row stride is 0.
    for (int x = 0; x < kSide; ++x) crop.push_back(Px(x, y) | 0xFF000000u);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kSide;
  image.height = kSide;
  // On a little-endian machine PNG_FORMAT_BGRA stores each 0xAARRGGBB word as bytes B, G, R, A,
  // which lets crop and expected be plain uint32_t vectors.
  image.format = PNG_FORMAT_BGRA;
  const std::string path = ReferencePath().string();
  const char* write = std::getenv("RURAZ_WRITE_REFERENCE");
  // Only the exact string "1" writes; the write comes before the read, so a rewritten reference
  // always matches in the same run.
  if (write != nullptr && std::string(write) == "1") {
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, crop.data(), 0, nullptr), 0);
  }
  png_image reference{};
  reference.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&reference, path.c_str()), 0) << path;
  // The format is set after begin_read so finish_read converts whatever the stored PNG holds into
  // the same BGRA words as crop.
  reference.format = PNG_FORMAT_BGRA;
  ASSERT_EQ(reference.width, static_cast<png_uint_32>(kSide));
  ASSERT_EQ(reference.height, static_cast<png_uint_32>(kSide));
  std::vector<uint32_t> expected(kSide * kSide);
  ASSERT_NE(png_image_finish_read(&reference, nullptr, expected.data(), 0, nullptr), 0);
  int bad = 0;
  for (int i = 0; i < kSide * kSide; ++i) {
    // Every mismatch counts toward bad, but only the first ten are reported; index i is pixel x =
    // i % 128, y = i / 128, so index 300 prints as 44,2.
    if (crop[i] != expected[i] && ++bad <= 10) {
      ADD_FAILURE() << "pixel " << i % kSide << "," << i / kSide << ": " << std::hex << crop[i]
                    << " not " << expected[i];
    }
  }
  EXPECT_EQ(bad, 0);
  // Nothing beyond the scene's corner.
  for (int y = 0; y < 140; ++y) EXPECT_EQ(Px(kSide, y), 0u);
  for (int x = 0; x < 140; ++x) EXPECT_EQ(Px(x, kSide), 0u);
}

}  // namespace
