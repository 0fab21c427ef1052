// Glyph caches on a Direct3D 9 stand-in device that takes palette textures:
// the cache image is an eight-bit palette image of 16 or 256 levels whose
// glyphs are those of the 16- and 32-bit caches of a device without them,
// and the text drawn from it is the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Font/FontManager.h"
#include "Font/GlyphCache.h"
#include "Font/TextDraw.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Image/ColorFormat.h"
#include "Main/CharCode.h"
#include "platform/d3d/DeviceObservation.h"
#include "tests/library/Graphics/DrawingFixture.h"
#include "tests/support/D3D9Backend.h"

namespace {

constexpr int kAreaWidth = 80;
constexpr int kAreaHeight = 70;

// What one run leaves: each font's cache image and the drawn text.
struct CacheRun {
  std::vector<BASEIMAGE> caches;
  std::vector<std::vector<uint8_t>> pixels;
  std::vector<uint32_t> picture;
};

class GlyphPaletteTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    SetCharCode(CharCodeUtf8);
    FontManager = FontManagerState{};
  }
  void TearDown() override {
    graphics_test::ResetGraphics();
    if (WindowSettings.mainWindow != nullptr) TeardownMainWindow();
    d3d9_test::FreshBackendRecords();
    platform::SetDeviceProfile(nullptr);
    platform::ResetD3DObservation();
    FontManager = FontManagerState{};
    DrawingTest::TearDown();
  }

  // Draws "Ag" in a plain and in a smoothed font on the device.
  CacheRun Render(bool paletteTextures) {
    CacheRun run;
    platform::DeviceProfile profile = d3d9_test::FrontEndProfile(true);
    if (paletteTextures) profile.d3d9->formats.push_back({platform::D3DFMT_P8, platform::D3DRTYPE_TEXTURE, 0});
    d3d9_test::FillTable();
    platform::SetDeviceProfile(&profile);
    GraphicsScreen.colorDepth = 32;
    if (StartWithWindow() != 0 || GraphicsBackendKind != 1) {
      ADD_FAILURE() << "Direct3D 9 did not start";
      return run;
    }
    EXPECT_EQ(GraphicsCaps.paletteTextures, paletteTextures ? 1 : 0);
    UseDrawArea(0, 0, 640, 480);
    SetBlendMode(0, 255);
    int y = 0;
    for (const int type : {static_cast<int>(RZ_FONTTYPE_NORMAL), static_cast<int>(RZ_FONTTYPE_ANTIALIASING)}) {
      const int font = CreateFontToHandle(nullptr, 16, 6, type, -1, -1, 0, -1);
      FontHandleData* data = GetFontHandleData(font);
      if (data == nullptr || data->textureCache == 0) {
        ADD_FAILURE() << "no texture cache";
        return run;
      }
      EXPECT_EQ(DrawTextToHandle(4, y, "Ag", MakeColorCode(255, 255, 255), font, 0, 0), 0);
      y += 30;
      const BASEIMAGE& image = data->cacheImage;
      run.caches.push_back(image);
      run.pixels.emplace_back(static_cast<const uint8_t*>(image.pixels),
                              static_cast<const uint8_t*>(image.pixels) + size_t(image.pitch) * image.height);
    }
    const int area[4] = {0, 0, kAreaWidth, kAreaHeight};
    BASEIMAGE screen{};
    if (Graphics_Screen_LockTargetPixels(area, &screen, -1, -1, -1, 1, 0) == 0) {
      for (int row = 0; row < kAreaHeight; ++row) {
        for (int x = 0; x < kAreaWidth; ++x) {
          uint32_t value = 0;
          std::memcpy(&value, static_cast<const uint8_t*>(screen.pixels) + row * screen.pitch + x * 4, 4);
          run.picture.push_back(value & 0xFFFFFF);
        }
      }
      Graphics_Screen_UnlockTargetPixels();
    }
    // Each run starts from a fresh process's state.
    TearDown();
    SetUp();
    return run;
  }
};

uint32_t CachePixel(const CacheRun& run, int font, int x, int y) {
  const BASEIMAGE& image = run.caches[size_t(font)];
  uint32_t value = 0;
  std::memcpy(&value, run.pixels[size_t(font)].data() + y * image.pitch + x * image.format.bytesPerPixel,
              image.format.bytesPerPixel);
  return value;
}

TEST_F(GlyphPaletteTest, PaletteCachesHoldTheLevelsOfTheTextureCaches) {
  const CacheRun plain = Render(false);
  const CacheRun palette = Render(true);
  ASSERT_EQ(plain.caches.size(), 2u);
  ASSERT_EQ(palette.caches.size(), 2u);

  // Without grey levels 16 levels, white with alpha 17 x index; smoothed
  // glyphs 256 levels, alpha = index.
  for (int font = 0; font < 2; ++font) {
    SCOPED_TRACE(font);
    const ColorFormat& format = palette.caches[size_t(font)].format;
    ASSERT_TRUE(IsPaletteFormat(format));
    EXPECT_EQ(format.maxPaletteIndex, font == 0 ? 15 : 255);
    for (const int index : {0, 1, 15}) {
      const PaletteEntry& entry = format.palette[index];
      EXPECT_EQ(entry.alpha, font == 0 ? 17 * index : index);
      EXPECT_EQ(entry.red & entry.green & entry.blue, 255);
    }
    EXPECT_EQ(format.palette[200].alpha, font == 0 ? 0 : 200);
    EXPECT_FALSE(IsPaletteFormat(plain.caches[size_t(font)].format));
  }
  // Glyph by glyph, the same cells: a set pixel of the 1-bit-alpha cache is
  // index 15; a 32-bit alpha of 4 (L - 1) for 64 grey levels L is 4 L - 1
  // (alpha 0 stands for both L = 0, index 0, and L = 1, index 3).
  const BASEIMAGE& plainSmooth = plain.caches[1];
  ASSERT_EQ(plainSmooth.format.alphaWidth, 8);
  int set = 0;
  int bad = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const uint32_t bit = CachePixel(plain, 0, x, y) >> plain.caches[0].format.alphaPosition & 1;
      const uint32_t alpha = CachePixel(plain, 1, x, y) >> plainSmooth.format.alphaPosition & 0xFF;
      set += bit != 0 ? 1 : 0;
      bad += CachePixel(palette, 0, x, y) != (bit != 0 ? 15u : 0u) ? 1 : 0;
      const uint32_t index = CachePixel(palette, 1, x, y);
      bad += index != alpha + 3 && !(alpha == 0 && index == 0) ? 1 : 0;
    }
  }
  EXPECT_GT(set, 20);
  EXPECT_EQ(bad, 0);
  // The plain font draws the same pixels from either cache.
  ASSERT_EQ(plain.picture.size(), palette.picture.size());
  int differing = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < kAreaWidth; ++x) {
      differing += plain.picture[size_t(y) * kAreaWidth + x] != palette.picture[size_t(y) * kAreaWidth + x] ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(std::count(palette.picture.begin(), palette.picture.begin() + 30 * kAreaWidth, 0xFFFFFFu), 20);
}

}  // namespace
