// The mask layer and mask images on the software renderer (16 and 32-bit
// screens), and the device steps it asks of a recording backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DrawingFixture.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShapeDraw.h"
#include "Windows/ApiTable.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/support/AsyncPool.h"
#include "tests/support/ScratchFolder.h"

namespace {

// A 24-bit BMP whose pixel (x, y) has blue byte(x, y) and a red byte that the
// mask must ignore.
std::vector<uint8_t> MaskBmp(int width, int height, const std::function<uint8_t(int, int)>& byte) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(0xA50000u | byte(x, y));
  }
  image_fixtures::BmpFileSpec spec;
  spec.width = width;
  spec.height = height;
  // Rows are packed at 24 bits a pixel, so only the low three bytes of each value reach the file.
  spec.data = image_fixtures::PackBmpRows(pixels, width, height, 24);
  return image_fixtures::WriteBmpFile(spec);
}

// Reads the layer's bytes row-major by pitch, which can exceed the width; x and y must lie inside
// the layer, since nothing checks them.
uint8_t LayerByte(int x, int y) { return MaskLayer.buffer[y * MaskLayer.pitch + x]; }

}  // namespace

class MaskTest : public SoftDrawingTest {
 protected:
  // Writes the BMP into the scratch folder and loads it as a mask image, returning its handle or
  // -1.
  int LoadMask(const std::string& name, int width, int height,
               const std::function<uint8_t(int, int)>& byte) {
    const std::string path = folder_.Write(name, MaskBmp(width, height, byte)).string();
    return LoadMaskImageFromFile(path.c_str());
  }

  ScratchFolder folder_{"mask"};
};

// Every MaskTest runs twice, once on a 16-bit and once on a 32-bit screen.
INSTANTIATE_TEST_SUITE_P(Depths, MaskTest, ::testing::Values(16, 32));

TEST_P(MaskTest, AProtectedLayerKeepsEveryDrawOffTheScreenAndAnOpenOneLetsAllThrough) {
  const int graph = drawing_test::MakePatternGraph(16, 16);
  const uint32_t white = Code(0xF8FCF8);
  // One draw of each kind (a box, a graph, a filled circle and a line), so every drawing path
  // meets the layer.
  auto drawAll = [&] {
    EXPECT_EQ(DrawFilledBox(10, 10, 50, 50, white), 0);
    EXPECT_EQ(DrawGraphAt(100, 100, graph, 0), 0);
    EXPECT_EQ(DrawCircleShape(300, 200, 20, white, 1, 1), 0);
    EXPECT_EQ(DrawLineSegment(0, 400, 639, 400, white, 1), 0);
  };
  ASSERT_EQ(CreateMaskLayer(), 0);
  EXPECT_EQ(IsMaskLayerActive(), 1);
  EXPECT_EQ(MaskLayer.width, 640);
  // At 640 pixels wide, the pitch equals the width.
  EXPECT_EQ(MaskLayer.pitch, 640);
  ASSERT_EQ(FillMaskLayer(1), 0);
  drawAll();
  // With every byte protecting, not one screen pixel changes.
  EXPECT_TRUE(Lit().empty());

  ASSERT_EQ(FillMaskLayer(0), 0);
  drawAll();
  EXPECT_EQ(Px(10, 10), Rgb(0xF8FCF8));
  EXPECT_EQ(Px(49, 49), Rgb(0xF8FCF8));
  // The box's right and bottom edges are exclusive, so 50,50 stays black.
  EXPECT_EQ(Px(50, 50), 0u);
  // The graph's pixel (3,5) lands at 100+3, 100+5.
  EXPECT_EQ(Px(103, 105), Rgb(drawing_test::Pattern(3, 5)));
  EXPECT_EQ(Px(300, 200), Rgb(0xF8FCF8));
  EXPECT_EQ(Px(600, 400), Rgb(0xF8FCF8));
}

TEST_P(MaskTest, OnlyPixelsWhoseLayerByteIsZeroAreDrawn) {
  ASSERT_EQ(CreateMaskLayer(), 0);
  // Open at odd columns of the top-left 8 x 4 only.
  const int mask = LoadMask("stripes.bmp", 8, 4, [](int x, int) { return x % 2 == 0 ? 0xFF : 0; });
  ASSERT_GT(mask, 0);
  ASSERT_EQ(FillMaskLayer(1), 0);
  // Mode 2 copies the image bytes over the filled layer, so outside the 8x4 image every byte stays
  // 1 and protects.
  ASSERT_EQ(DrawMaskToLayer(0, 0, mask, 2), 0);
  ASSERT_EQ(DrawFilledBox(0, 0, 16, 8, Code(0x0000F8)), 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      // A pixel is open only when it is inside the copied image and in an odd column, whose byte
      // is 0.
      const bool open = x < 8 && y < 4 && x % 2 == 1;
      EXPECT_EQ(Px(x, y), open ? Rgb(0x0000F8) : 0u) << x << "," << y;
    }
  }
}

TEST_P(MaskTest, MaskImagesCombineIntoTheLayerInsideTheDrawAreaWithTheirOffsetKept) {
  ASSERT_EQ(CreateMaskLayer(), 0);
  // Byte (x, y) = 16 y + x + 1, never 0.
  const int counting = LoadMask("count.bmp", 6, 4, [](int x, int y) { return 16 * y + x + 1; });
  const int zeros = LoadMask("zeros.bmp", 6, 4, [](int, int) { return 0; });
  const int high = LoadMask("high.bmp", 6, 4, [](int, int) { return 0xF0; });
  ASSERT_GT(counting, 0);
  int width = 0;
  int height = 0;
  ASSERT_EQ(GetMaskImageSize(&width, &height, counting), 0);
  EXPECT_EQ(width, 6);
  EXPECT_EQ(height, 4);

  // Copy, partly above and left of the area: only the image's lower right
  // part lands, at the layer's corner.
  ASSERT_EQ(DrawMaskToLayer(-2, -1, counting, 2), 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Layer (x,y) shows image (x+2, y+1), so layer (0,0) reads 16*1 + 2 + 1 = 19. The 6x4 image
      // reaches only layer columns 0 to 3 and rows 0 to 2.
      const int expected = x < 4 && y < 3 ? 16 * (y + 1) + (x + 2) + 1 : 0;
      EXPECT_EQ(LayerByte(x, y), expected) << x << "," << y;
    }
  }
  // OR sets the high bits; AND with zeros clears what it covers; OR with zeros
  // changes nothing.
  ASSERT_EQ(DrawMaskToLayer(-2, -1, high, 1), 0);
  EXPECT_EQ(LayerByte(0, 0), 0xF0 | (16 + 2 + 1));
  ASSERT_EQ(DrawMaskToLayer(-2, -1, zeros, 1), 0);
  EXPECT_EQ(LayerByte(3, 2), 0xF0 | (48 + 5 + 1));
  // AND with zeros at -4 covers only layer columns 0 and 1, so column 2 keeps the earlier OR
  // result, 0xF0 | 21.
  ASSERT_EQ(DrawMaskToLayer(-4, -1, zeros, 0), 0);
  EXPECT_EQ(LayerByte(1, 0), 0);
  EXPECT_EQ(LayerByte(2, 0), 0xF0 | (16 + 4 + 1));
  // Past the right and bottom edges, and under a smaller draw area.
  ASSERT_EQ(DrawMaskToLayer(636, 478, counting, 2), 0);
  // At 636,478 only image columns 0 to 3 and rows 0 and 1 fit; layer (639,479) is image (3,1),
  // which is 16 + 3 + 1 = 20.
  EXPECT_EQ(LayerByte(639, 479), 16 + 3 + 1);
  EXPECT_EQ(LayerByte(636, 478), 1);
  // The area spans columns 100 and 101 of row 100 only, its right and bottom edges exclusive.
  UseDrawArea(100, 100, 102, 101);
  ASSERT_EQ(DrawMaskToLayer(99, 100, counting, 2), 0);
  // Layer x 99 is image column 0 and lies outside the area, so it is untouched; columns 100 and
  // 101 get image bytes 2 and 3.
  EXPECT_EQ(LayerByte(99, 100), 0);
  EXPECT_EQ(LayerByte(100, 100), 2);
  EXPECT_EQ(LayerByte(101, 100), 3);
  EXPECT_EQ(LayerByte(102, 100), 0);
  EXPECT_EQ(LayerByte(100, 101), 0);
  // An unknown mode changes nothing; a bad handle is refused.
  ASSERT_EQ(DrawMaskToLayer(100, 100, high, 3), 0);
  EXPECT_EQ(LayerByte(100, 100), 2);
  EXPECT_EQ(DrawMaskToLayer(0, 0, 12345, 0), -1);
  DeleteAllMaskImages();
  // After DeleteAllMaskImages, the old handle no longer resolves.
  EXPECT_EQ(GetMaskImageSize(&width, &height, counting), -1);
}

TEST_P(MaskTest, ADrawInsideAnotherDrawsBracketIsPutThroughTheMaskOnceAtTheOuterFinish) {
  ASSERT_EQ(CreateMaskLayer(), 0);
  const int mask = LoadMask("open.bmp", 8, 8, [](int, int) { return 0; });
  ASSERT_EQ(FillMaskLayer(1), 0);
  // An all-open 8x8 image over a fully protected layer leaves only the top-left 8x8 drawable.
  ASSERT_EQ(DrawMaskToLayer(0, 0, mask, 2), 0);
  const BracketRect outer{0, 0, 32, 32};
  // The outer begin defers masking: the inner box shows nothing until the outer finish.
  ASSERT_EQ(Mask_BeginDraw(outer), 0);
  ASSERT_EQ(DrawFilledBox(0, 0, 16, 16, Code(0xF80000)), 0);
  EXPECT_EQ(Px(0, 0), 0u);
  ASSERT_EQ(Mask_FinishDraw(outer), 0);
  // The single finish puts the whole bracket through the mask: columns 0 to 7 take the box and
  // column 8 stays protected.
  EXPECT_EQ(Px(0, 0), Rgb(0xF80000));
  EXPECT_EQ(Px(7, 7), Rgb(0xF80000));
  EXPECT_EQ(Px(8, 7), 0u);
  // A finish without its begin does nothing and the next pair still acts.
  EXPECT_EQ(Mask_FinishDraw(outer), 0);
  // The unmatched finish leaves the nesting at 0 rather than going below it.
  EXPECT_EQ(MaskLayer.nesting, 0);
  ASSERT_EQ(DrawFilledBox(0, 0, 16, 16, Code(0x00FC00)), 0);
  // (3,3) lies inside the open 8x8, so the next plain draw reaches the screen.
  EXPECT_EQ(Px(3, 3), Rgb(0x00FC00));
}

TEST_P(MaskTest, DeletingTheLayerWhileMaskingIsOnSendsDrawsStraightToTheScreen) {
  ASSERT_EQ(CreateMaskLayer(), 0);
  ASSERT_EQ(FillMaskLayer(1), 0);
  // Deleting while masking is on puts the software target back on the main screen, so the next box
  // lands directly.
  ASSERT_EQ(DeleteMaskLayer(), 0);
  EXPECT_EQ(IsMaskLayerActive(), 0);
  EXPECT_EQ(MaskLayer.buffer, nullptr);
  EXPECT_EQ(GraphicsSystem.softwareTarget, &GraphicsSystem.mainScreen);
  ASSERT_EQ(DrawFilledBox(0, 0, 4, 4, Code(0xF80000)), 0);
  EXPECT_EQ(Px(3, 3), Rgb(0xF80000));
  // Without a layer, switching on and filling are refused with -1.
  EXPECT_EQ(SetMaskLayerEnabled(1), -1);
  EXPECT_EQ(FillMaskLayer(1), -1);
}

TEST_P(MaskTest, SwitchingOffAndOnKeepsTheLayer) {
  ASSERT_EQ(CreateMaskLayer(), 0);
  ASSERT_EQ(FillMaskLayer(1), 0);
  ASSERT_EQ(SetMaskLayerEnabled(0), 0);
  // Off: drawing targets the main screen directly.
  EXPECT_EQ(GraphicsSystem.softwareTarget, &GraphicsSystem.mainScreen);
  ASSERT_EQ(DrawFilledBox(0, 0, 4, 4, Code(0xF80000)), 0);
  EXPECT_EQ(Px(0, 0), Rgb(0xF80000));
  ASSERT_EQ(SetMaskLayerEnabled(1), 0);
  // On again: drawing returns to the layer's work screen, and the layer's bytes, still 1, protect
  // the next box.
  EXPECT_EQ(GraphicsSystem.softwareTarget, &MaskLayer.work);
  ASSERT_EQ(DrawFilledBox(10, 0, 14, 4, Code(0xF80000)), 0);
  EXPECT_EQ(Px(10, 0), 0u);
}

TEST_P(MaskTest, GrowingTheLayerKeepsItsBytesAndTheWorkScreen) {
  ASSERT_EQ(CreateMaskLayer(), 0);
  const int mask = LoadMask("count.bmp", 3, 2, [](int x, int y) { return 10 * y + x + 1; });
  // A 3x2 image at 637,478 fills the layer's bottom-right corner; (639,479) gets 10*1 + 2 + 1 =
  // 13.
  ASSERT_EQ(DrawMaskToLayer(637, 478, mask, 2), 0);
  const platform::RECT pixel{639, 479, 640, 480};
  // One known pixel in the work screen, to show that growing carries the picture as well as the
  // bytes.
  FillMemImg(&MaskLayer.work, &pixel, depth_ == 32 ? 0x123456u : 0x1234u);

  // Growing to 701x500 gives a pitch of 704, wider than the width, so LayerByte has to step by
  // pitch.
  ASSERT_EQ(Mask_CreateLayer(1, 701, 500), 0);
  EXPECT_EQ(MaskLayer.width, 701);
  EXPECT_EQ(MaskLayer.height, 500);
  EXPECT_EQ(MaskLayer.pitch, 704);
  EXPECT_EQ(LayerByte(637, 478), 1);
  EXPECT_EQ(LayerByte(639, 479), 13);
  // Bytes in the new columns and rows start at 0.
  EXPECT_EQ(LayerByte(640, 479), 0);
  EXPECT_EQ(LayerByte(700, 499), 0);
  EXPECT_EQ(MaskLayer.work.width, 701);
  uint32_t kept = 0;
  // kept starts at 0 and takes only bytesPerPixel bytes of the pixel at (639,479).
  std::memcpy(&kept, MaskLayer.work.pixels + 479 * MaskLayer.work.base->pitch +
                         639 * MaskLayer.work.base->format->bytesPerPixel,
              MaskLayer.work.base->format->bytesPerPixel);
  EXPECT_EQ(kept, depth_ == 32 ? 0x123456u : 0x1234u);
  // A smaller size never shrinks it.
  ASSERT_EQ(Mask_CreateLayer(1, 10, 10), 0);
  EXPECT_EQ(MaskLayer.width, 701);
  EXPECT_EQ(LayerByte(639, 479), 13);
  // With a first argument of 0, even a larger size leaves the layer 701 wide.
  EXPECT_EQ(Mask_CreateLayer(0, 900, 900), 0);
  EXPECT_EQ(MaskLayer.width, 701);
}

TEST_P(MaskTest, AMaskImageLoadsQueuedAndAMissingFileFails) {
  // Byte (x,y) = 40y + x, so (4,2) will read 84.
  const std::string path =
      folder_.Write("queued.bmp", MaskBmp(5, 3, [](int x, int y) { return 40 * y + x; })).string();
  TestASyncLoadPool pool(1);
  int mask = -1;
  {
    // While busy is alive the load cannot complete: the handle exists at once, with async state 1.
    BusyWorker busy;
    SetASyncLoadOn(1);
    mask = LoadMaskImageFromFile(path.c_str());
    SetASyncLoadOn(0);
    ASSERT_GT(mask, 0);
    EXPECT_EQ(GetHandleASyncState(mask), 1);
    int width = 0;
    int height = 0;
    // The size query finishes the load.
    ASSERT_EQ(GetMaskImageSize(&width, &height, mask), 0);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 3);
  }
  ASSERT_EQ(CreateMaskLayer(), 0);
  ASSERT_EQ(DrawMaskToLayer(0, 0, mask, 2), 0);
  // 40*2 + 4 = 84: the queued load delivered the image's bytes.
  EXPECT_EQ(LayerByte(4, 2), 84);
  // A missing file yields -1 and leaves the mask handle count unchanged, so no handle is left
  // behind.
  const int count = HandleTypeTable[HandleTypeMask].count;
  EXPECT_EQ(LoadMaskImageFromFile((folder_.Path() / "none.bmp").c_str()), -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeMask].count, count);
}

// The platform gives no new pages above 24 MB: a 16 MB layer is had, its
// work screen of 32 or 64 MB is not.
decltype(gApiTable.VirtualAlloc) gMaskPages = nullptr;
platform::LPVOID SmallPagesOnly(platform::LPVOID address, platform::SIZE_T size, platform::DWORD type,
                                platform::DWORD protect) {
  // Requests up to 24 << 20 bytes pass to the real allocator; anything larger gets null, as a
  // failed allocation would.
  return size > (size_t{24} << 20) ? nullptr : gMaskPages(address, size, type, protect);
}

TEST_P(MaskTest, AWorkScreenThatCannotBeMadeIsLoggedWithItsText) {
  EnsureApiTableLoaded();
  // The real allocator is saved and then restored right after the call, before any check that
  // could end the test.
  gMaskPages = gApiTable.VirtualAlloc;
  gApiTable.VirtualAlloc = SmallPagesOnly;
  ClearLoggedTexts();
  // A 4096 x 4096 layer is 16 MB of bytes and fits; the work screen at 2 or 4 bytes a pixel does
  // not.
  const int made = Mask_CreateLayer(1, 4096, 4096);
  gApiTable.VirtualAlloc = gMaskPages;
  EXPECT_EQ(made, -1);
  // The heap's own report of the refused pages comes first.
  ASSERT_FALSE(LoggedTexts().empty());
  EXPECT_EQ(LoggedTexts().back(), "マスク用 MEMIMG の作成に失敗しました\n");
  // Deleting after the failed creation still succeeds.
  EXPECT_EQ(DeleteMaskLayer(), 0);
}

TEST_F(DrawingTest, MaskCallsRefuseBeforeStartUp) {
  // Before any start-up, every mask call refuses with -1.
  EXPECT_EQ(CreateMaskLayer(), -1);
  EXPECT_EQ(DeleteMaskLayer(), -1);
  EXPECT_EQ(FillMaskLayer(1), -1);
  EXPECT_EQ(SetMaskLayerEnabled(1), -1);
  EXPECT_EQ(DeleteAllMaskImages(), -1);
  EXPECT_EQ(LoadMaskImageFromFile("a.bmp"), -1);
  EXPECT_EQ(Mask_RecreateLayer(), -1);
  EXPECT_EQ(Mask_ShutDown(), -1);
  StartSoftware(32);
  // Even after the software start, Mask_StartUp reports -1.
  EXPECT_EQ(Mask_StartUp(), -1);
}

// The device steps the layer asks for, in order, on both backends.
TEST_F(DrawingTest, OnADeviceTheLayerDrivesTheBackendsMaskSteps) {
  // Kind 1 and kind 2 select the backend whose name prefixes each expected step.
  for (const int kind : {1, 2}) {
    const std::string api = kind == 1 ? "D3D9" : "D3D11";
    StartHardware(1, kind);
    auto steps = [&] {
      // Keeps only calls starting with Mask_ and clears the log, so each check sees the steps of
      // one action.
      const Calls calls = CallsStartingWith({"Mask_"});
      ClearRecordedCalls();
      return calls;
    };
    const std::string p = "Mask_" + api + "_";
    ASSERT_EQ(CreateMaskLayer(), 0);
    // Creation takes step 1 at the screen size, then applies the use.
    EXPECT_EQ(steps(), (Calls{p + "CreateLayerStep1(640,480)", p + "ApplyUse()"}));
    ASSERT_EQ(FillMaskLayer(1), 0);
    EXPECT_EQ(steps(), Calls{p + "Fill(1)"});
    // On a device the layer keeps its own byte buffer too, and the fill sets it.
    EXPECT_EQ(LayerByte(639, 479), 0xFF);
    ASSERT_EQ(Mask_CreateLayer(1, 700, 500), 0);
    // Growing sets the old layer aside and makes the new one at 700x500; step 2 gets the old
    // 640x480 size to carry over.
    EXPECT_EQ(steps(), (Calls{p + "SetAsideLayer()", p + "CreateLayerStep1(700,500)",
                              p + "CreateLayerStep2(640,480)"}));
    EXPECT_EQ(LayerByte(639, 479), 0xFF);
    ASSERT_EQ(DrawFilledBox(-5, 10, 20, 30, 0xFFFFFF), 0);
    // The bracket is the box clipped to the screen: a left edge of -5 becomes 0.
    EXPECT_EQ(steps(), (Calls{p + "BeginDraw(0,10,20,30)", p + "FinishDraw(0,10,20,30)"}));
    ASSERT_EQ(DeleteMaskLayer(), 0);
    EXPECT_EQ(steps(), (Calls{p + "ApplyUse()", p + "ReleaseLayer()"}));
    EXPECT_EQ(IsMaskLayerActive(), 0);
    // Each pass ends with a graphics reset, so the second backend starts from nothing.
    graphics_test::ResetGraphics();
  }
}

namespace {

TEST_P(MaskTest, TheDrawStateResetKeepsMaskingAsSwitchedAndDropsWorkInFlight) {
  ASSERT_EQ(CreateMaskLayer(), 0);
  // Work in flight: two begins still open and a finish still pending.
  MaskLayer.nesting = 2;
  MaskLayer.pendingFinish = 1;
  // The reset drops the nesting and the pending finish but keeps masking switched on.
  ASSERT_EQ(Graphics_DrawState_Reset(), 0);
  EXPECT_EQ(MaskLayer.active, 1);
  EXPECT_EQ(MaskLayer.nesting, 0);
  EXPECT_EQ(MaskLayer.pendingFinish, 0);
  ASSERT_EQ(SetMaskLayerEnabled(0), 0);
  // Once masking is switched off, the reset keeps it off.
  ASSERT_EQ(Graphics_DrawState_Reset(), 0);
  EXPECT_EQ(MaskLayer.active, 0);
  EXPECT_EQ(IsMaskLayerActive(), 0);
}

}  // namespace
