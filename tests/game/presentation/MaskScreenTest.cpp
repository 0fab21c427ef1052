// The mask screen: draws placed by scale and centre, the replay list, the
// clear, missing images, and the replay that rebuilds the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/messages/MessageCatalog.h"
#include "tests/fixtures/PngWriter.h"
#include "tests/game/presentation/PresentationTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Each test starts from a fresh gMaskScreen, a scratch data folder holding a 100x50 white
// "Mask.png" and a 7x5 black "Small.png", and an empty call log, so every expected call text
// begins with the test's own first call.
class MaskScreenTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    // The trailing "/" matters because the expected load lines append the file name directly to
    // this path.
    DataFolderPath = data_.Path().string() + "/";
    data_.Write("Mask.png", WriteFlatPng(100, 50, 0xFFFFFFFF));
    data_.Write("Small.png", WriteFlatPng(7, 5, 0xFF000000));
    // Resetting the global drops masks loaded and operations recorded by earlier tests.
    gMaskScreen = MaskScreen();
    graphics_.ClearLines();
  }

  using Operations = std::vector<std::array<int32_t, 3>>;

  ScratchFolder data_{"masks"};
};

// At screen scale 2 a centred draw of the 100x50 mask at (10, 10) lands at (20 - 50, 20 - 25) =
// (-30, -5), an uncentred one at (3, -4) only doubles to (6, -8), and the centred 7x5 image at (1,
// 1) gives (2 - 3, 2 - 2) = (-1, 0); the third argument is passed through as the layer mode.
TEST_F(MaskScreenTest, TheFirstDrawMakesTheLayerAndDrawsArePlacedByScaleAndCentre) {
  RuntimeSettings.ScreenScale = 2;
  DrawMaskImage(gMaskScreen, 10, 10, 1, 1, "Mask.png");
  DrawMaskImage(gMaskScreen, 3, -4, 0, 0, "Mask.png");
  DrawMaskImage(gMaskScreen, 1, 1, 0, 1, "Small.png");
  EXPECT_EQ(graphics_.Text(),
            "CreateMaskLayer()\n"
            "LoadMaskImageFromFile(" + DataFolderPath + "Mask.png) -> mask1\n"
            "GetMaskImageSize(mask1) -> 100x50\n"
            "DrawMaskToLayer(-30,-5,mask1,1)\n"
            "DrawMaskToLayer(6,-8,mask1,0)\n"
            "LoadMaskImageFromFile(" + DataFolderPath + "Small.png) -> mask2\n"
            "GetMaskImageSize(mask2) -> 7x5\n"
            "DrawMaskToLayer(-1,0,mask2,0)\n");
  EXPECT_EQ(gMaskScreen.active, 1);
  // The list opens with the clear mark {-9999, -1, 0}, whose name is the empty string, and then
  // holds each draw's resolved position and mode.
  EXPECT_EQ(gMaskScreen.operations, (Operations{{-9999, -1, 0}, {-30, -5, 1}, {6, -8, 0}, {-1, 0, 0}}));
  EXPECT_EQ(gMaskScreen.operationNames,
            (std::vector<std::string>{"", "Mask.png", "Mask.png", "Small.png"}));
}

TEST_F(MaskScreenTest, DrawsFarLeftStopAboveTheClearMarkAndOtherModesDrawNothing) {
  // An x of -20000 is stored and drawn as -9998, just above the -9999 clear mark; the centred draw
  // at -9998 would reach -10048 and is held there too, while mode 2 neither draws nor records.
  DrawMaskImage(gMaskScreen, -20000, -20000, 0, 0, "Mask.png");
  DrawMaskImage(gMaskScreen, -9998, 0, 0, 1, "Mask.png");
  DrawMaskImage(gMaskScreen, 0, 0, 2, 0, "Mask.png");
  EXPECT_EQ(gMaskScreen.operations,
            (Operations{{-9999, -1, 0}, {-9998, -20000, 0}, {-9998, -25, 0}}));
  EXPECT_EQ(graphics_.lines.back(), "DrawMaskToLayer(-9998,-25,mask1,0)");
}

TEST_F(MaskScreenTest, AMissingImageIsReportedOnceUntilTheMasksAreCleared) {
  // Language 0 selects the Japanese report texts checked below.
  MessageLanguage = 0;
  DrawMaskImage(gMaskScreen, 0, 0, 1, 0, "Nothing.png");
  DrawMaskImage(gMaskScreen, 0, 0, 1, 1, "Nothing.png");
  const auto reports = LoggedCallsNamed("ShowErrorWindow");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].arguments,
            (std::vector<std::string>{"1", "■LoadGraphic error:以下のファイルが見つかりません",
                                      "Nothing.png",
                                      "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"}));
  // The missing image's handle of -1 is still passed to DrawMaskToLayer.
  EXPECT_EQ(graphics_.lines[graphics_.lines.size() - 3], "DrawMaskToLayer(0,0,-1,1)");
  EXPECT_EQ(gMaskScreen.loadedMasks.at("Nothing.png"), -1);

  // Clearing forgets the cached -1, so the next draw of the same missing name reports again.
  ClearMaskScreen(gMaskScreen);
  DrawMaskImage(gMaskScreen, 0, 0, 1, 0, "Nothing.png");
  EXPECT_EQ(LoggedCallsNamed("ShowErrorWindow").size(), 2u);
}

// A name starting with "<<" is opened, unchanged, from the game folder (here the working
// directory), while a lone "<" is read from the data folder; both files are absent, so each load
// answers -1.
TEST_F(MaskScreenTest, NamesBeginningWithTwoAnglesAreLoadedAsTheyStand) {
  DrawMaskImage(gMaskScreen, 0, 0, 1, 0, "<<Mask.png");
  DrawMaskImage(gMaskScreen, 0, 0, 1, 0, "<");
  std::vector<std::string> loads;
  for (const std::string& line : graphics_.lines) {
    if (line.starts_with("LoadMaskImageFromFile")) loads.push_back(line);
  }
  // The first is a name in the game folder, opened where it lies there.
  const std::string game = std::filesystem::current_path().string() + "/";
  EXPECT_EQ(loads, (std::vector<std::string>{"LoadMaskImageFromFile(" + game + "<<Mask.png) -> -1",
                                             "LoadMaskImageFromFile(" + DataFolderPath + "<) -> -1"}));
  // Each missing file's report switches the mask off so that it can be seen.
  EXPECT_EQ(std::count(graphics_.lines.begin(), graphics_.lines.end(), "SetMaskLayerEnabled(0)"), 2)
      << graphics_.Text();
}

TEST_F(MaskScreenTest, ClearingDeletesTheImagesAndRestartsTheList) {
  // With no layer yet, a clear makes no graphics call and leaves the list empty rather than
  // writing a mark.
  ClearMaskScreen(gMaskScreen);
  EXPECT_EQ(graphics_.Text(), "") << "no layer yet";
  EXPECT_TRUE(gMaskScreen.operations.empty());

  DrawMaskImage(gMaskScreen, 1, 2, 1, 0, "Mask.png");
  DrawMaskImage(gMaskScreen, 1, 2, 1, 0, "Nothing.png");
  graphics_.ClearLines();
  ClearMaskScreen(gMaskScreen);
  // Only the real handle mask1 is deleted; the cached -1 for the missing image needs no delete
  // call.
  EXPECT_EQ(graphics_.Text(), "DeleteGraphHandle(mask1)\nFillMaskLayer(0)\n");
  EXPECT_TRUE(gMaskScreen.loadedMasks.empty());
  EXPECT_EQ(gMaskScreen.operations, (Operations{{-9999, -1, 0}}));
  EXPECT_EQ(gMaskScreen.operationNames, (std::vector<std::string>{""}));
  EXPECT_EQ(graphics_.LiveMasks(), 0);

  // A kind of -1 restarts the list at a single clear mark carrying the fill value 1; kind 2 is not
  // recorded, and neither call keeps its name.
  RecordMaskOperation(gMaskScreen, -1, 5, 5, 1, "ignored");
  RecordMaskOperation(gMaskScreen, 2, 5, 5, 1, "ignored");
  EXPECT_EQ(gMaskScreen.operations, (Operations{{-9999, -1, 1}}));
  EXPECT_EQ(gMaskScreen.operationNames, (std::vector<std::string>{""}));
}

TEST_F(MaskScreenTest, AReplayDrawsTheSameAndRecordsNothing) {
  RuntimeSettings.ScreenScale = 2;
  DrawMaskImage(gMaskScreen, 10, 10, 1, 1, "Mask.png");
  // This fill restarts the list, so the first Mask.png draw before it is not replayed.
  RecordMaskOperation(gMaskScreen, -1, 0, 0, 1, "");  // the command's fill with 1
  DrawMaskImage(gMaskScreen, 4, 4, 0, 0, "Small.png");
  DrawMaskImage(gMaskScreen, 0, 0, 1, 0, "Mask.png");
  const auto operations = gMaskScreen.operations;
  const auto names = gMaskScreen.operationNames;
  graphics_.ClearLines();
  // The replay rebuilds the layer, fills it with the recorded value and loads every image again as
  // new handles; it draws from the stored positions, so no size is asked, and Small.png's (4, 4)
  // stays at (8, 8).
  ReplayMaskScreen(gMaskScreen);
  EXPECT_EQ(graphics_.Text(),
            "DeleteMaskLayer()\nDeleteAllMaskImages()\nCreateMaskLayer()\n"
            "FillMaskLayer(1)\n"
            "LoadMaskImageFromFile(" + DataFolderPath + "Small.png) -> mask3\n"
            "DrawMaskToLayer(8,8,mask3,0)\n"
            "LoadMaskImageFromFile(" + DataFolderPath + "Mask.png) -> mask4\n"
            "DrawMaskToLayer(0,0,mask4,1)\n");
  EXPECT_EQ(gMaskScreen.operations, operations);
  EXPECT_EQ(gMaskScreen.operationNames, names);
  EXPECT_EQ(gMaskScreen.recording, 1);
  EXPECT_EQ(graphics_.LiveMasks(), 2);
}

}  // namespace
