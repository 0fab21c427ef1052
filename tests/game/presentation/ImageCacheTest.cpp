// The image cache: cells by count and by size, repeated and case-different
// names, full and data-folder paths, the six reports, reloading after a lost
// device or a mode switch, clearing, and the uncached divided loader.
#include "game/presentation/ImageCache.h"
#include "game/shell/GameRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The heading and third text of the missing-file report, shared by several expectations.
const char* const kMissingHeading = "■LoadGraphic error:以下のファイルが見つかりません";
const char* const kMissingThird = "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります";

class ImageCacheTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    // Counts are compared against the live graphs left after the base set-up.
    startGraphs_ = graphics_.LiveGraphs();
  }

  std::vector<std::string> Reports() const {
    std::vector<std::string> texts;
    for (const LoggedCall& call : LoggedCallsNamed("ShowErrorWindow")) texts.push_back(call.Text());
    return texts;
  }
  static std::string Report(const std::string& heading, const std::string& detail,
                            const std::string& location) {
    // First argument 1, then the three texts joined by commas, as the recorded call text shows
    // them.
    return "ShowErrorWindow(1," + heading + "," + detail + "," + location + ")";
  }
  std::vector<std::string> NamesOf(const std::vector<int32_t>& handles) const {
    std::vector<std::string> names;
    for (int32_t handle : handles) names.push_back(graphics_.NameOf(handle));
    return names;
  }

  ImageDataFolder data_;
  int startGraphs_ = 0;
};

TEST_F(ImageCacheTest, CountsCutTheImageRowByRowAfterReadingTheWholeFile) {
  // A 96 by 128 image in 3 by 4 counts gives 32 by 32 cells.
  const int bytes = data_.WritePng("Chara.png", 96, 128);
  ASSERT_TRUE(LoadGraphic(3, 4, 0, "Chara.png"));
  const int32_t index = gImageCache.IndexOf("Chara.png");
  EXPECT_EQ(index, 0);
  EXPECT_EQ(gImageCache.XCountOf(index), 3);
  EXPECT_EQ(gImageCache.YCountOf(index), 4);
  const std::vector<int32_t>& handles = gImageCache.HandlesOf(index);
  // One handle for the whole image and twelve for the cells.
  ASSERT_EQ(handles.size(), 13u);
  ASSERT_GE(graphics_.lines.size(), 9u);
  // The whole file is read into memory, and its byte count is passed to the decoder.
  EXPECT_EQ(graphics_.lines[0],
            "CreateGraphFromMemImage(image," + std::to_string(bytes) + ",null,0,1,0) -> graph1");
  EXPECT_EQ(graphics_.lines[1], "GetGraphDimensions(graph1) -> 96x128");
  EXPECT_EQ(graphics_.lines[2], "DeriveGraphRegion(0,0,32,32,graph1) -> graph2");
  // Element 5 is column 1 of row 1.
  EXPECT_EQ(graphics_.lines[6], "DeriveGraphRegion(32,32,32,32,graph1) -> graph6");
  EXPECT_EQ(graphics_.NameOf(handles[5]), "graph6");
  // The last cell is column 2 of row 3, at 64 and 96.
  EXPECT_EQ(graphics_.lines.back(), "DeriveGraphRegion(64,96,32,32,graph1) -> graph13");
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_ + 13);
}

TEST_F(ImageCacheTest, PixelsLeftOverAtTheRightBelongToNoCell) {
  data_.WritePng("Wide.png", 100, 64);
  ASSERT_TRUE(LoadGraphic(3, 1, 0, "Wide.png"));
  // 100 / 3 truncates to 33, so the cells cover 99 pixels and the last column of pixels is left
  // out.
  EXPECT_EQ(graphics_.Text(),
            graphics_.lines[0] + "\n"
            "GetGraphDimensions(graph1) -> 100x64\n"
            "DeriveGraphRegion(0,0,33,64,graph1) -> graph2\n"
            "DeriveGraphRegion(33,0,33,64,graph1) -> graph3\n"
            "DeriveGraphRegion(66,0,33,64,graph1) -> graph4\n");
}

TEST_F(ImageCacheTest, CellSizeModeCountsTheCellsThatFit) {
  struct Case {
    int width, height, cellWidth, cellHeight;
    int xCount, yCount;
  };
  // In mode 1 the counts are image size divided by cell size, truncated: 70 / 32 = 2 and 40 / 16 =
  // 2.
  const Case cases[] = {
      {256, 128, 32, 32, 8, 4},
      {70, 40, 32, 16, 2, 2},
      // Smaller than one cell: no cells, decided before any division.
      {16, 16, 32, 32, 0, 0},
      {64, 64, 0, 32, 0, 2},
  };
  for (const Case& c : cases) {
    const std::string name = "Size" + std::to_string(c.width) + "_" + std::to_string(c.cellWidth) +
                             ".png";
    data_.WritePng(name, c.width, c.height);
    ASSERT_TRUE(LoadGraphic(c.cellWidth, c.cellHeight, 1, name)) << name;
    const int32_t index = gImageCache.IndexOf(name);
    EXPECT_EQ(gImageCache.XCountOf(index), c.xCount) << name;
    EXPECT_EQ(gImageCache.YCountOf(index), c.yCount) << name;
    // With either count at zero the entry holds only the whole-image handle.
    const size_t cells = c.xCount > 0 && c.yCount > 0 ? size_t(c.xCount) * c.yCount : 0;
    EXPECT_EQ(gImageCache.HandlesOf(index).size(), 1 + cells) << name;
  }
}

TEST_F(ImageCacheTest, ALoadedNameIsKeptAsFirstLoadedAndCaseMakesAnotherEntry) {
  data_.WritePng("Chara.png", 96, 128);
  ASSERT_TRUE(LoadGraphic(3, 4, 0, "Chara.png"));
  const std::vector<int32_t> first = gImageCache.HandlesOf(0);
  graphics_.ClearLines();
  // A name already cached makes no graphics calls, and its first counts and handles stay even when
  // other counts or another mode are asked for.
  EXPECT_TRUE(LoadGraphic(1, 1, 1, "Chara.png"));
  EXPECT_TRUE(graphics_.lines.empty());
  EXPECT_EQ(gImageCache.HandlesOf(0), first);
  EXPECT_EQ(gImageCache.XCountOf(0), 3);

  // The file layer finds the file whatever its case; the cache keeps the
  // name as given.
  ASSERT_TRUE(LoadGraphic(1, 1, 0, "chara.png"));
  // The other case gets its own entry at the next index.
  EXPECT_EQ(gImageCache.IndexOf("chara.png"), 1);
  EXPECT_EQ(gImageCache.EntryCount(), 2);
  // Looking up an unknown name adds nothing.
  EXPECT_EQ(gImageCache.IndexOf("CHARA.png"), -1);
  // Out-of-range indexes, -1 or past the end, give an empty list.
  EXPECT_TRUE(gImageCache.HandlesOf(-1).empty());
  EXPECT_TRUE(gImageCache.HandlesOf(2).empty());
  EXPECT_EQ(gImageCache.EntryCount(), 2);
  EXPECT_EQ(gImageCache.nameMap.size(), 2u);
}

TEST_F(ImageCacheTest, DriveNamesAreOpenedAsTheyStandAndOthersInTheDataFolder) {
  // The working folder holds "C:/img/a.png" and "img/a.png"; the data folder
  // only "img/a.png", of another size.
  const fs::path work = fs::path(data_.Path()) / "work";
  fs::create_directories(work / "C:" / "img");
  fs::create_directories(work / "img");
  fs::create_directories(fs::path(data_.Path()) / "img");
  data_.WritePng("work/C:/img/a.png", 24, 24);
  data_.WritePng("work/img/a.png", 8, 8);
  data_.WritePng("img/a.png", 16, 16);
  const fs::path saved = fs::current_path();
  fs::current_path(work);
  const bool drive = LoadGraphic(1, 1, 0, "C:\\img\\a.png");
  const bool relative = LoadGraphic(1, 1, 0, "img\\a.png");
  // The working folder is restored before the asserts, so a failure cannot leave it changed for
  // later tests.
  fs::current_path(saved);
  ASSERT_TRUE(drive);
  ASSERT_TRUE(relative);
  EXPECT_EQ(graphics_.SizeOf(gImageCache.HandlesOf(gImageCache.IndexOf("C:\\img\\a.png"))[0]),
            std::make_pair(24, 24));
  EXPECT_EQ(graphics_.SizeOf(gImageCache.HandlesOf(gImageCache.IndexOf("img\\a.png"))[0]),
            std::make_pair(16, 16));
}

TEST_F(ImageCacheTest, FailedLoadsReportByKindCacheNothingAndReportAgain) {
  data_.WriteBytes("Movie.mp4", {1, 2, 3, 4});
  data_.WriteBytes("clip.Avi", {1, 2, 3, 4});
  data_.WriteBytes("Broken.png", {0x89, 'P', 'N', 'G'});
  EXPECT_FALSE(LoadGraphic(1, 1, 0, "Gone.png"));
  EXPECT_FALSE(LoadGraphic(1, 1, 0, "Movie.mp4"));
  // Video files are refused whatever the case of their extension.
  EXPECT_FALSE(LoadGraphic(1, 1, 0, "clip.Avi"));
  // A file with only the start of a PNG header gets the access report, with the name as its
  // location.
  EXPECT_FALSE(LoadGraphic(1, 1, 0, "Broken.png"));
  // Failures are not cached, so the same missing name is reported again.
  EXPECT_FALSE(LoadGraphic(1, 1, 0, "Gone.png"));
  const std::string missing =
      Report(kMissingHeading, "■エラー:「Gone.png」が見つかりません\n", kMissingThird);
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{
                missing,
                Report("■LoadGraphic error:動画ファイルは読み込めません", "Movie.mp4", ""),
                Report("■LoadGraphic error:動画ファイルは読み込めません", "clip.Avi", ""),
                Report("【アクセスエラー】ファイルにアクセスできませんでした。 ",
                       "WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。",
                       "Broken.png"),
                missing,
            }));
  EXPECT_EQ(gImageCache.EntryCount(), 0);
  EXPECT_TRUE(gImageCache.nameMap.empty());
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_);
}

// The data folder inside a game folder, an image of the player's beside it:
// a name that leads there, itself or by a link the game ships, is a missing
// file, for the cache and for divided loads (tiles, icons) alike.
TEST_F(ImageCacheTest, ANameThatLeadsOutOfTheGameFolderIsAMissingFile) {
  ScratchFolder player{"image-player"};
  const std::string out = data_.BecomeGameFolderBeside(player);
  DataFolder = data_.Path() + "Data/";
  EXPECT_FALSE(LoadGraphic(1, 1, 0, out));
  EXPECT_FALSE(LoadGraphic(1, 1, 0, "linked.png"));
  // The divided loader turns the same name away with -1 and a report of its own.
  EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, false, out), -1);
  EXPECT_EQ(Reports().size(), 3u);
  EXPECT_EQ(gImageCache.EntryCount(), 0);
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_);
}

TEST_F(ImageCacheTest, EmptyNamesLoadNothingAndReportNothing) {
  std::vector<int32_t> cells{7};
  EXPECT_FALSE(LoadGraphic(1, 1, 0, ""));
  EXPECT_EQ(LoadDividedGraphic(3, 3, &cells, false, ""), -1);
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(graphics_.lines.empty());
  // An empty name leaves the caller's list untouched.
  EXPECT_EQ(cells, std::vector<int32_t>{7});
  EXPECT_EQ(gImageCache.EntryCount(), 0);
}

TEST_F(ImageCacheTest, ClearingDeletesEveryHandleAndIndexesStartFromZeroAgain) {
  data_.WritePng("a.png", 64, 64);
  data_.WritePng("b.png", 32, 32);
  ASSERT_TRUE(LoadGraphic(2, 2, 0, "a.png"));
  ASSERT_TRUE(LoadGraphic(1, 1, 0, "b.png"));
  // 2 by 2 gives five handles and 1 by 1 gives two.
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_ + 7);
  EXPECT_TRUE(ClearGraphicCache());
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_);
  EXPECT_EQ(gImageCache.EntryCount(), 0);
  EXPECT_TRUE(gImageCache.nameMap.empty());
  EXPECT_TRUE(gImageCache.xCounts.empty());
  EXPECT_TRUE(gImageCache.yCounts.empty());

  ASSERT_TRUE(LoadGraphic(1, 1, 0, "b.png"));
  ASSERT_TRUE(LoadGraphic(2, 2, 0, "a.png"));
  EXPECT_EQ(gImageCache.IndexOf("b.png"), 0);
  EXPECT_EQ(gImageCache.IndexOf("a.png"), 1);
  // Graph names go on counting across the clear, so b.png, loaded first again, gets graph8 and
  // graph9 at index 0.
  EXPECT_EQ(NamesOf(gImageCache.HandlesOf(0)), (std::vector<std::string>{"graph8", "graph9"}));
}

TEST_F(ImageCacheTest, ReloadingIntoTheHandlesWalksTheNamesInOrder) {
  const int bBytes = data_.WritePng("b.png", 32, 32);
  const int aBytes = data_.WritePng("a.png", 64, 64);
  ASSERT_TRUE(LoadGraphic(2, 2, 0, "b.png"));
  ASSERT_TRUE(LoadGraphic(1, 1, 0, "a.png"));
  const std::vector<int32_t> b = gImageCache.HandlesOf(0);
  graphics_.ClearLines();
  // Mode 0 reloads each file into its existing whole-image handle, walking the names in order,
  // a.png before b.png, and makes no new handles.
  EXPECT_TRUE(ReLoadGraphic(0));
  EXPECT_EQ(graphics_.Text(),
            "ReloadGraphFromMemImage(image," + std::to_string(aBytes) + ",graph6,null,0,1,0)\n"
            "ReloadGraphFromMemImage(image," + std::to_string(bBytes) + ",graph1,null,0,1,0)\n");
  EXPECT_EQ(gImageCache.HandlesOf(0), b);
}

TEST_F(ImageCacheTest, ReloadingAnewMakesEveryHandleAgainWithTheStoredCounts) {
  data_.WritePng("b.png", 32, 32);
  data_.WritePng("a.png", 64, 64);
  ASSERT_TRUE(LoadGraphic(2, 2, 0, "b.png"));
  ASSERT_TRUE(LoadGraphic(1, 1, 0, "a.png"));
  graphics_.ClearLines();
  // Mode 1 deletes each entry's handles and makes them again from its stored counts.
  EXPECT_TRUE(ReLoadGraphic(1));
  // "a.png" first: its two handles go, then the new ones come.
  EXPECT_EQ(graphics_.lines[0], "DeleteGraphHandle(graph6)");
  EXPECT_EQ(graphics_.lines[5], "DeleteGraphHandle(graph1)");
  EXPECT_EQ(NamesOf(gImageCache.HandlesOf(0)),
            (std::vector<std::string>{"graph10", "graph11", "graph12", "graph13", "graph14"}));
  EXPECT_EQ(NamesOf(gImageCache.HandlesOf(1)), (std::vector<std::string>{"graph8", "graph9"}));
  // The same seven handles are live, under new names.
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_ + 7);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ImageCacheTest, AReloadStopsAtAMissingFileAndGoesQuietlyPastOneThatDoesNotDecode) {
  data_.WritePng("a.png", 64, 64);
  data_.WritePng("b.png", 32, 32);
  data_.WritePng("c.png", 32, 32);
  // Counts 2 by 1 give a.png three handles.
  ASSERT_TRUE(LoadGraphic(2, 1, 0, "a.png"));
  ASSERT_TRUE(LoadGraphic(1, 1, 0, "b.png"));
  ASSERT_TRUE(LoadGraphic(1, 1, 0, "c.png"));

  // "a.png" undecodable: not reported, its entry keeps its shape with -1
  // everywhere, the others are made anew, and the walk ends with true.
  data_.WriteBytes("a.png", {1, 2, 3});
  EXPECT_TRUE(ReLoadGraphic(1));
  // The entry keeps its three slots, all -1.
  EXPECT_EQ(gImageCache.HandlesOf(0), (std::vector<int32_t>{-1, -1, -1}));
  EXPECT_EQ(NamesOf(gImageCache.HandlesOf(1)), (std::vector<std::string>{"graph8", "graph9"}));
  EXPECT_EQ(NamesOf(gImageCache.HandlesOf(2)), (std::vector<std::string>{"graph10", "graph11"}));
  EXPECT_TRUE(Reports().empty());

  // "a.png" mended comes back with its stored counts; "b.png" missing is
  // reported with its path, the walk stops there and "b.png" keeps its
  // handles; "c.png" is not touched.
  data_.WritePng("a.png", 64, 64);
  fs::remove(data_.Path() + "b.png");
  // The walk returns false at the missing b.png, after a.png has been remade.
  EXPECT_FALSE(ReLoadGraphic(1));
  EXPECT_EQ(Reports(), (std::vector<std::string>{Report(
                           "■ReLoadGraphic error:ファイル " + data_.Path() +
                               "b.png が見つかりません\nb.png",
                           "ファイル読み込みエラー", "")}));
  EXPECT_EQ(NamesOf(gImageCache.HandlesOf(0)),
            (std::vector<std::string>{"graph12", "graph13", "graph14"}));
  EXPECT_EQ(NamesOf(gImageCache.HandlesOf(1)), (std::vector<std::string>{"graph8", "graph9"}));
  EXPECT_EQ(NamesOf(gImageCache.HandlesOf(2)), (std::vector<std::string>{"graph10", "graph11"}));
  // Clearing after -1 entries still brings the live count back to the start.
  EXPECT_TRUE(ClearGraphicCache());
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_);
}

TEST_F(ImageCacheTest, DividedLoadsReadThePathOrTheBytesAndFillAListOnlyForCounts) {
  data_.WritePng("Frame.png", 48, 48);
  std::vector<int32_t> cells{7};
  // With counts of 1 by 1 the file is loaded straight from its path, and the list is left as it
  // was.
  const int32_t whole = LoadDividedGraphic(1, 1, &cells, false, "Frame.png");
  EXPECT_EQ(graphics_.NameOf(whole), "graph1");
  EXPECT_EQ(cells, std::vector<int32_t>{7});
  EXPECT_EQ(graphics_.Text(), "LoadGraphFromFile(" + data_.Path() + "Frame.png,0) -> graph1\n");

  graphics_.ClearLines();
  TestPlayFlag = 1;
  // With other counts the file is read into memory, the list becomes the whole handle followed by
  // nine cells, and nothing enters the cache.
  const int32_t framed = LoadDividedGraphic(3, 3, &cells, false, "Frame.png");
  EXPECT_EQ(graphics_.NameOf(framed), "graph2");
  ASSERT_EQ(cells.size(), 10u);
  EXPECT_EQ(cells[0], framed);
  EXPECT_EQ(graphics_.lines[0].rfind("CreateGraphFromMemImage(image,", 0), 0u);
  // 48 / 3 gives 16-pixel cells, so the last cell starts at 32 and 32.
  EXPECT_EQ(graphics_.lines.back(), "DeriveGraphRegion(32,32,16,16,graph2) -> graph11");
  EXPECT_EQ(graphics_.NameOf(cells[9]), "graph11");
  EXPECT_EQ(gImageCache.EntryCount(), 0);
}

TEST_F(ImageCacheTest, DividedLoadsReportMissingAndDamagedFiles) {
  data_.WriteBytes("Broken.png", {9, 9, 9});
  std::vector<int32_t> cells{7};
  // The quiet flag keeps a missing file from being reported.
  EXPECT_EQ(LoadDividedGraphic(3, 3, &cells, true, "Gone.png"), -1);
  EXPECT_TRUE(Reports().empty());
  // Without it, the report names the full path and the counts, and the list is left unchanged.
  EXPECT_EQ(LoadDividedGraphic(3, 2, &cells, false, "Gone.png"), -1);
  EXPECT_EQ(cells, std::vector<int32_t>{7});
  // The quiet flag does not hide a file that is there but does not load.
  EXPECT_EQ(LoadDividedGraphic(3, 3, &cells, true, "Broken.png"), -1);
  // A file that is there but fails to load sets all ten entries, the whole image and nine cells,
  // to -1.
  EXPECT_EQ(cells, std::vector<int32_t>(10, -1));
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{
                Report("■ファイル " + data_.Path() + "Gone.png (分割 3,2)が見つかりません\n",
                       "ファイル読み込みエラー", ""),
                Report("【ERROR】 ファイル[ Broken.png ]が正常に読み込めませんでした。", "",
                       "<processing point>"),
            }));
}

}  // namespace
