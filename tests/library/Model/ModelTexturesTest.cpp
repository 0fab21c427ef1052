// The substitute textures: the built-in run-length TGA images and their
// pixels, the toon ramp and gradation graphs made once and made again after
// deletion, and the no-texture graphs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Graphics/DrawState.h"
#include "Graphics/Graphs.h"
#include "Handle.h"
#include "Image/BaseImage.h"
#include "Image/BaseImageOps.h"
#include "Image/ImageLoad.h"
#include "Model/ModelRecords.h"
#include "Model/ModelTextures.h"
#include "tests/library/Graphics/GraphicsFixture.h"

namespace {

class ModelTextures : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // The layer's state as the program starts: the model layer not started.
    ModelLayer = ModelLayerState{};
    ASSERT_EQ(StartGraphics(), 0);
  }
  void TearDown() override {
    ModelLayer = ModelLayerState{};
    GraphicsTest::TearDown();
  }

  // The 0x00RRGGBB of a graph's pixel on the software renderer.
  static uint32_t GraphPixel(int graph, int x, int y) {
    const MEMIMG* image = Graphics_Image_GetSoftImage(Graphics_Image_LookupGraphRecord(graph, 0));
    EXPECT_NE(image, nullptr);
    if (image == nullptr) return 0xDEADBEEF;
    EXPECT_EQ(image->base->format->bytesPerPixel, 4);
    uint32_t value = 0;
    std::memcpy(&value, image->pixels + y * image->base->pitch + x * 4, 4);
    return value & 0xFFFFFF;
  }
};

TEST_F(ModelTextures, BuiltInImagesHoldTheirPixelsAndTheFooter) {
  struct Case {
    ModelBuiltInImage which;
    int width, height, bits;
  };
  for (const Case& c : {Case{ModelBuiltInImage::White, 8, 8, 32},
                        Case{ModelBuiltInImage::Black, 8, 8, 24},
                        Case{ModelBuiltInImage::ToonRamp, 256, 8, 24}}) {
    SCOPED_TRACE(c.width * 100 + c.bits);
    size_t size = 0;
    const uint8_t* bytes = MDL_BuiltInImage(c.which, &size);
    ASSERT_GT(size, 44u);
    EXPECT_EQ(bytes[2], 10);  // run-length true colour
    EXPECT_EQ(bytes[16], c.bits);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + size - 18)),
              "TRUEVISION-XFILE.");
    BASEIMAGE image{};
    ASSERT_EQ(LoadImageToBaseImageW(nullptr, bytes, size, 1, 0, 0, 0, &image, nullptr, nullptr), 0);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // The 24-bit images have no alpha to compare.
        const uint32_t mask = c.bits == 32 ? 0xFFFFFFFF : 0xFFFFFF;
        uint32_t expected = 0;
        if (c.which == ModelBuiltInImage::White) expected = 0xFFFFFFFF;
        if (c.which == ModelBuiltInImage::ToonRamp) expected = 0x555555u * static_cast<uint32_t>(x / 64);
        ASSERT_EQ(GetBaseImagePixelARGB8(&image, x, y) & mask, expected) << x << "," << y;
      }
    }
    ReleaseBaseImage(&image);
  }
}

TEST_F(ModelTextures, TheLayerStartsWithoutSubstituteGraphs) {
  EXPECT_EQ(ModelLayer.whiteGraph, -1);
  EXPECT_EQ(ModelLayer.blackGraph, -1);
  EXPECT_EQ(ModelLayer.toonTexture, -1);
  EXPECT_EQ(ModelLayer.gradationTexture, -1);
  // So the first use makes the graph rather than answering a stale handle.
  int width = 0, height = 0;
  EXPECT_EQ(GetGraphDimensions(MDL_GetDefaultToonTexture(-2), &width, &height), 0);
  EXPECT_EQ(width, 256);
}

TEST_F(ModelTextures, ToonAndGradationAreMadeOnceAndAgainAfterDeletion) {
  EXPECT_EQ(MDL_GetDefaultToonTexture(0), -1);
  EXPECT_EQ(MDL_GetDefaultToonTexture(-3), -1);
  const int gradation = MDL_GetDefaultToonTexture(-2);
  ASSERT_GE(gradation, 0);
  EXPECT_EQ(MDL_GetDefaultToonTexture(-2), gradation);
  EXPECT_EQ(ModelLayer.gradationTexture, gradation);
  EXPECT_EQ(Graphics_Image_LookupGraphRecord(gradation, 0)->deleteOnDeviceLost, 1);
  for (int x : {0, 1, 128, 255}) EXPECT_EQ(GraphPixel(gradation, x, 7), 0x010101u * x);

  const int toon = MDL_GetDefaultToonTexture(-1);
  ASSERT_GE(toon, 0);
  EXPECT_NE(toon, gradation);
  int width = 0, height = 0;
  GetGraphDimensions(toon, &width, &height);
  EXPECT_EQ(width, 256);
  EXPECT_EQ(height, 8);
  for (int x : {0, 63, 64, 127, 128, 191, 192, 255}) {
    EXPECT_EQ(GraphPixel(toon, x, 3), 0x555555u * static_cast<uint32_t>(x / 64)) << x;
  }

  // Deleted: the watched handle falls back and the next use makes a new graph.
  ASSERT_EQ(FreeHandle(gradation, 0, nullptr), 0);
  EXPECT_EQ(ModelLayer.gradationTexture, -1);
  const int again = MDL_GetDefaultToonTexture(-2);
  ASSERT_GE(again, 0);
  EXPECT_NE(again, gradation);
  EXPECT_EQ(MDL_GetDefaultToonTexture(-1), toon);
}

TEST_F(ModelTextures, NoTextureGraphsAreWhiteAndBlackAndWatched) {
  ASSERT_EQ(MDL_SetupNoTextureGraphs(), 0);
  const int white = ModelLayer.whiteGraph;
  const int black = ModelLayer.blackGraph;
  ASSERT_GE(white, 0);
  ASSERT_GE(black, 0);
  EXPECT_EQ(GraphPixel(white, 7, 7), 0xFFFFFFu);
  EXPECT_EQ(GraphPixel(black, 0, 0), 0u);
  EXPECT_EQ(Graphics_Image_LookupGraphRecord(black, 0)->deleteOnDeviceLost, 1);
  ASSERT_EQ(FreeHandle(white, 0, nullptr), 0);
  EXPECT_EQ(ModelLayer.whiteGraph, -1);
  // Made again on the next use; the black one, still there, is kept rather
  // than left behind for a second one.
  const int graphs = HandleTypeTable[HandleTypeGraph].count;
  ASSERT_EQ(MDL_SetupNoTextureGraphs(), 0);
  EXPECT_GE(ModelLayer.whiteGraph, 0);
  EXPECT_EQ(GraphPixel(ModelLayer.whiteGraph, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(ModelLayer.blackGraph, black);
  EXPECT_EQ(HandleTypeTable[HandleTypeGraph].count, graphs + 1);
  ASSERT_EQ(FreeHandle(black, 0, nullptr), 0);
  EXPECT_EQ(ModelLayer.blackGraph, -1);
  ASSERT_EQ(MDL_SetupNoTextureGraphs(), 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeGraph].count, graphs + 1);
}

}  // namespace
