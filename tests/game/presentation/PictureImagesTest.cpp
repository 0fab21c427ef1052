// Picture images: the cache's keys and sharing, divisions and their fallback,
// movies, the three reports, test play, screenshots, release, discard and the
// two reload modes.
#include "game/presentation/PictureImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/presentation/PictureFilterCopy.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureSlot.h"
#include "game/shell/ProgramFolder.h"
#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/game/presentation/PresentationTestSupport.h"
#include "tests/support/PipeAsFile.h"

namespace {

const char* const kTitle = "【ピクチャ表示】ファイル読み込みエラー";

// Fixture for the image loader: each test gets its own scratch image folder as the data folder,
// and the graph count at start becomes the baseline that the release and reload tests compare live
// graphs against.
class PictureImagesTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    // Loads resolve names against DataFolderPath, so it must point at the scratch folder before
    // any load. The reports below show the folder glued to the name.
    DataFolderPath = data_.Path();
    // The baseline is taken after the base SetUp, so graphs that setup may make are not counted as
    // leaks or as entries.
    startGraphs_ = graphics_.LiveGraphs();
  }
  void TearDown() override {
    // The picture list and the cache are globals. Resetting them here keeps one test's slots and
    // entries from reaching the next test's counts.
    gPictures = PictureList();
    gPictureImageCache = PictureImageCache();
    PresentationTest::TearDown();
  }

  // A live slot of the picture list showing the name.
  PictureSlot& Show(int32_t number, const std::string& name, int32_t dx = 1, int32_t dy = 1) {
    // Loads with the requested divisions and then appends the slot. A failed load only fails the
    // expectation, and the slot is still added. The returned reference lasts only until the next
    // push into the slots.
    PictureSlot slot;
    slot.number = number;
    slot.fileName = name;
    EXPECT_TRUE(LoadPictureImage(slot, dx, dy, name));
    gPictures.slots.push_back(slot);
    return gPictures.slots.back();
  }
  // The texts of the ShowErrorWindow calls recorded so far, in call order. The tests compare the
  // whole list to count reports and check their wording.
  std::vector<std::string> Reports() const {
    std::vector<std::string> texts;
    for (const LoggedCall& call : LoggedCallsNamed("ShowErrorWindow")) texts.push_back(call.Text());
    return texts;
  }
  // Lines from the fake graphics log that begin with a call name, for example the regions derived
  // or the files read.
  std::vector<std::string> LinesStartingWith(const std::string& head) const {
    std::vector<std::string> found;
    for (const std::string& line : graphics_.lines) {
      if (line.starts_with(head)) found.push_back(line);
    }
    return found;
  }

  // Scratch folder holding this test's image files, and it is the data folder.
  ImageDataFolder data_;
  // Live graph count right after SetUp. Tests expect it again once every entry is released.
  int startGraphs_ = 0;
};

// Two undivided shows of one name share a single entry: the same graph and the same divisions. A
// 4x1 request is a second entry, so the key includes the divisions. The file is read twice, and 40
// wide over 4 gives a division width of 10.
TEST_F(PictureImagesTest, OneEntryPerNameAndDivisions) {
  data_.WritePng("a.png", 40, 20);
  const PictureSlot first = Show(1, "a.png");
  const PictureSlot second = Show(2, "a.png");
  EXPECT_EQ(first.graph, second.graph);
  EXPECT_EQ(first.divisionGraphs, second.divisionGraphs);
  EXPECT_EQ(gPictureImageCache.EntryCount(), 1);
  const PictureSlot divided = Show(3, "a.png", 4, 1);
  EXPECT_EQ(gPictureImageCache.EntryCount(), 2);
  EXPECT_NE(divided.graph, first.graph);
  EXPECT_EQ(divided.divisionWidth, 10);
  EXPECT_EQ(LinesStartingWith("LoadGraphFromFile").size(), 2u);
  EXPECT_EQ(first.imageWidth, 40);
  EXPECT_EQ(first.shapeKind, -1);
  EXPECT_EQ(first.movie, 0);
  EXPECT_EQ(first.movieLoop, 0);
}

// 100 wide over 3 gives 33, because integer division drops the leftover pixel. The regions start
// at x 0, 33 and 66 in the first row. The width and graphs the slot held before (7 and {77}) move
// into the previous-division fields.
TEST_F(PictureImagesTest, DivisionsAreDerivedRowByRow) {
  data_.WritePng("wide.png", 100, 50);
  PictureSlot slot;
  graphics_.ClearLines();
  slot.divisionWidth = 7;
  slot.divisionGraphs = {77};
  ASSERT_TRUE(LoadPictureImage(slot, 3, 1, "wide.png"));
  EXPECT_EQ(slot.divisionWidth, 33);
  EXPECT_EQ(slot.divisionHeight, 50);
  EXPECT_EQ(slot.previousDivisionWidth, 7);
  EXPECT_EQ(slot.previousDivisionGraphs, std::vector<int32_t>{77});
  EXPECT_EQ(LinesStartingWith("DeriveGraphRegion"),
            (std::vector<std::string>{"DeriveGraphRegion(0,0,33,50,graph1) -> graph2",
                                      "DeriveGraphRegion(33,0,33,50,graph1) -> graph3",
                                      "DeriveGraphRegion(66,0,33,50,graph1) -> graph4"}));
  EXPECT_EQ(graphics_.lines[0], "LoadGraphFromFile(" + data_.Path() + "wide.png,0) -> graph1");
  // Every loaded graph is probed with PlayGraphMovie. For this still PNG the probe returns -1.
  EXPECT_EQ(graphics_.lines[1], "PlayGraphMovie(graph1,1,0) -> -1");
}

// 20 columns on a 10-pixel image is reported once, and the slot falls back to one division 10
// wide.
TEST_F(PictureImagesTest, DivisionsLargerThanTheImageShowItWhole) {
  data_.WritePng("small.png", 10, 10);
  const PictureSlot first = Show(1, "small.png", 20, 1);
  EXPECT_EQ(Reports(),
            std::vector<std::string>{"ShowErrorWindow(1,分割数が画像サイズより大きすぎます！ "
                                     "横20分割 縦1分割  サイズX=10 Y=10,<processing point>,)"});
  EXPECT_EQ(first.divisionsX, 1);
  EXPECT_EQ(first.divisionGraphs.size(), 1u);
  EXPECT_EQ(first.divisionWidth, 10);
  // The request stays the key: a second show hits the undivided entry.
  const PictureSlot second = Show(2, "small.png", 20, 1);
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(second.divisionsX, 20);
  EXPECT_EQ(second.divisionGraphs, first.divisionGraphs);
}

// Each movie is loaded, played, sought to 0, played again and given a volume. With bgmVolume 50
// that volume is 8750, because 10000 minus 50³/100 is 8750. A name with "_loop" in all lower or
// all upper case loops; mixed case does not.
TEST_F(PictureImagesTest, MoviesStartAtZeroWithTheVolumeAndLoopByName) {
  struct Case {
    std::string name;
    int32_t loop;
  };
  gScreenState.bgmVolume = 50;
  for (const Case& c : {Case{"movie_loop.ogv", 1}, Case{"movie_LOOP.ogv", 1},
                        Case{"movie_Loop.ogv", 0}, Case{"plain.mp4", 0}}) {
    SCOPED_TRACE(c.name);
    data_.WriteBytes(c.name, {1, 2, 3});
    // Registering a size for the path makes the fake graphics treat this file as a movie of that
    // size.
    graphics_.movieFiles[data_.Path() + c.name] = {64, 48};
    PictureSlot slot;
    graphics_.ClearLines();
    ASSERT_TRUE(LoadPictureImage(slot, 1, 1, c.name));
    ASSERT_GE(graphics_.lines.size(), 5u);
    const std::string graph = graphics_.NameOf(slot.graph);
    EXPECT_EQ(graphics_.lines[1], "PlayGraphMovie(" + graph + ",1,0)");
    EXPECT_EQ(graphics_.lines[2], "SeekGraphMovie(" + graph + ",0)");
    EXPECT_EQ(graphics_.lines[3], "PlayGraphMovie(" + graph + ",1,0)");
    EXPECT_EQ(graphics_.lines[4], "SetGraphMovieVolume(8750," + graph + ")");
    EXPECT_EQ(slot.movie, 1);
    EXPECT_EQ(slot.movieLoop, c.loop);
    EXPECT_EQ(slot.moviePosition, 0);
    EXPECT_EQ(slot.moviePlaying, 1);
    // The slot's own movie volume starts at 100 whatever bgmVolume is. Only the graph's volume
    // follows it.
    EXPECT_EQ(slot.movieVolume, 100);
    // A cache hit takes the movie flags from the entry.
    PictureSlot again;
    ASSERT_TRUE(LoadPictureImage(again, 1, 1, c.name));
    EXPECT_EQ(again.movie, 1);
    EXPECT_EQ(again.movieLoop, c.loop);
  }
}

// The movie volume is 10000 minus the cube of the distance below 100, divided by 100, with
// bgmVolume clamped to 0..100 first. For 90: 10³/100 is 10, giving 9990. For -20 and 150 the clamp
// gives 0 and 10000.
TEST_F(PictureImagesTest, MovieVolumesFollowTheCube) {
  data_.WriteBytes("m.ogv", {1});
  graphics_.movieFiles[data_.Path() + "m.ogv"] = {8, 8};
  for (const std::array<int32_t, 2>& row : {std::array<int32_t, 2>{100, 10000},
                                            std::array<int32_t, 2>{0, 0},
                                            std::array<int32_t, 2>{-20, 0},
                                            std::array<int32_t, 2>{150, 10000},
                                            std::array<int32_t, 2>{90, 9990}}) {
    SCOPED_TRACE(row[0]);
    // A fresh cache each row makes every load a miss, so each row sets the volume anew.
    gPictureImageCache = PictureImageCache();
    gScreenState.bgmVolume = row[0];
    graphics_.ClearLines();
    PictureSlot slot;
    ASSERT_TRUE(LoadPictureImage(slot, 1, 1, "m.ogv"));
    EXPECT_EQ(LinesStartingWith("SetGraphMovieVolume")[0],
              "SetGraphMovieVolume(" + std::to_string(row[1]) + "," +
                  graphics_.NameOf(slot.graph) + ")");
  }
}

// Five failing names, but only three reports. The empty name and "<<ERROR>>" are refused without a
// report. A name starting "<<" is looked up under the executable's folder, not the data folder.
// Not-found reports end with the processing point; the undecodable one leaves that field empty.
TEST_F(PictureImagesTest, MissingAndUndecodableFilesAreReportedAndChangeNothing) {
  data_.WriteBytes("bad.png", {1, 2, 3, 4});
  PictureSlot slot;
  slot.graph = 55;
  EXPECT_FALSE(LoadPictureImage(slot, 1, 1, "gone.png"));
  EXPECT_FALSE(LoadPictureImage(slot, 1, 1, "bad.png"));
  EXPECT_FALSE(LoadPictureImage(slot, 1, 1, ""));
  EXPECT_FALSE(LoadPictureImage(slot, 1, 1, "<<ERROR>>"));
  EXPECT_FALSE(LoadPictureImage(slot, 1, 1, "<<x.png"));
  // A failed load leaves the slot's graph untouched and adds no cache entry.
  EXPECT_EQ(slot.graph, 55);
  EXPECT_EQ(gPictureImageCache.EntryCount(), 0);
  const std::string folder = data_.Path();
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{
                std::string("ShowErrorWindow(1,") + kTitle + "," + folder +
                    "gone.png が見つかりません,<processing point>)",
                std::string("ShowErrorWindow(1,") + kTitle + "," + folder +
                    "bad.png を読み込みましたが画像データにできませんでした。"
                    "メモリ不足の疑いがあります。,)",
                std::string("ShowErrorWindow(1,") + kTitle + "," + GetExeFolder() +
                    "<<x.png が見つかりません,<processing point>)"}));
}

// A pipe the game ships as a picture is a missing file, and the load does not
// wait for a writer that never comes.
TEST_F(PictureImagesTest, APipeNamedAsAPictureIsAMissingFileAtOnce) {
  // ReturnsAtOnce checks that the call under test comes back without blocking on the pipe.
  PipeAsFile pipe(data_.Path() + "pipe.png");
  PictureSlot slot;
  EXPECT_TRUE(pipe.ReturnsAtOnce([&] { EXPECT_FALSE(LoadPictureImage(slot, 1, 1, "pipe.png")); }));
  EXPECT_EQ(Reports(), std::vector<std::string>{std::string("ShowErrorWindow(1,") + kTitle + "," +
                                                data_.Path() + "pipe.png が見つかりません,<processing point>)"});
  // The pipe is refused before any graph load is tried.
  EXPECT_TRUE(LinesStartingWith("LoadGraphFromFile").empty());
}

// The data folder inside a game folder, and an image of the player's beside
// it: a name that leads there, itself or by a link the game ships, is a
// missing file, so no image of the player's is ever shown, captured or read.
TEST_F(PictureImagesTest, ANameThatLeadsOutOfTheGameFolderIsAMissingFile) {
  // out is the name the helper returns for the player's image beside the game folder. The data
  // folder is then moved to Data/ inside the game folder.
  ScratchFolder player{"picture-player"};
  const std::string out = data_.BecomeGameFolderBeside(player);
  DataFolderPath = data_.Path() + "Data/";
  std::filesystem::create_directories(data_.Path() + "Save");
  data_.WritePng("Save/kept.png", 8, 8);
  PictureSlot slot;
  EXPECT_FALSE(LoadPictureImage(slot, 1, 1, out));
  EXPECT_FALSE(LoadPictureImage(slot, 1, 1, "linked.png"));
  EXPECT_FALSE(LoadPictureImageUncached(slot, 1, 1, out));
  // The cached loader (by name and by link) and the uncached loader each report their refusal,
  // three in all.
  EXPECT_EQ(Reports().size(), 3u);
  // A name that stays in the game folder loads from where it lies.
  EXPECT_TRUE(LoadPictureImage(slot, 1, 1, "../Save/kept.png"));
  // The accepted file is read through its canonical path, with "Data/.." already resolved away.
  EXPECT_EQ(LinesStartingWith("LoadGraphFromFile"),
            std::vector<std::string>{"LoadGraphFromFile(" +
                                     std::filesystem::canonical(data_.Path()).string() +
                                     "/Save/kept.png,0) -> graph1"});
}

// In test play a still image is read into memory and made into a graph from those bytes; the byte
// count matches the written file. The movie is still read with LoadGraphFromFile.
TEST_F(PictureImagesTest, TestPlayReadsImagesFromMemoryButNotMovies) {
  TestPlayFlag = 1;
  const int bytes = data_.WritePng("a.png", 8, 8);
  data_.WriteBytes("m.avi", {1});
  graphics_.movieFiles[data_.Path() + "m.avi"] = {8, 8};
  PictureSlot slot;
  ASSERT_TRUE(LoadPictureImage(slot, 1, 1, "a.png"));
  ASSERT_TRUE(LoadPictureImage(slot, 1, 1, "m.avi"));
  EXPECT_EQ(LinesStartingWith("CreateGraphFromMemImage"),
            std::vector<std::string>{"CreateGraphFromMemImage(image," + std::to_string(bytes) +
                                     ",null,0,1,0) -> graph1"});
  EXPECT_EQ(LinesStartingWith("LoadGraphFromFile").size(), 1u);
}

// The screenshot name takes its graph from gScreenState.screenshot instead of a file. 64 wide over
// 2 gives divisions 32 wide.
TEST_F(PictureImagesTest, ScreenshotsComeFromScreenStateAndStayItsOwn) {
  gScreenState.screenshot = graphics_.CreateDrawableGraph(64, 48, 0);
  PictureSlot slot;
  ASSERT_TRUE(LoadPictureImage(slot, 2, 1, kScreenshotName));
  EXPECT_EQ(slot.graph, gScreenState.screenshot);
  EXPECT_EQ(slot.divisionWidth, 32);
  // No map capture yet: the slot shows nothing, keeps the divisions asked
  // for, and no entry is made until the capture's reload.
  EXPECT_TRUE(LoadPictureImage(slot, 2, 3, kMapScreenshotName));
  EXPECT_EQ(slot.graph, 0);
  EXPECT_TRUE(slot.divisionGraphs.empty());
  EXPECT_EQ(slot.divisionsX, 2);
  EXPECT_EQ(slot.divisionsY, 3);
  // The one entry is the screenshot's.
  EXPECT_EQ(gPictureImageCache.EntryCount(), 1);
  // Discarding the screenshot entry frees its division graphs but not the screenshot itself. That
  // leaves exactly one graph above the baseline.
  EXPECT_TRUE(DiscardPictureImage(kScreenshotName));
  EXPECT_EQ(gPictureImageCache.EntryCount(), 0);
  EXPECT_TRUE(graphics_.IsLive(gScreenState.screenshot));
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_ + 1);
}

// Release drains both queues on every pass. An entry is freed only when no visible slot still
// shows its name.
TEST_F(PictureImagesTest, AnImageIsReleasedOnlyOnceNoPictureShowsIt) {
  data_.WritePng("a.png", 16, 16);
  Show(1, "a.png");
  Show(2, "a.png");
  // Picture 1 erased: hidden and queued; picture 2 still shows the file.
  gPictures.slots[0].hidden = 1;
  // Queues a name for release. The tests below always set both queues together.
  gPictureImageCache.releaseSet["a.png"] = 1;
  gPictureImageCache.releaseNumbers["a.png"] = 1;
  ReleaseUnusedPictureImages();
  // Picture 2 still shows the file, so the entry survives, yet the queues are emptied.
  EXPECT_EQ(gPictureImageCache.EntryCount(), 1);
  EXPECT_TRUE(gPictureImageCache.releaseSet.empty());
  EXPECT_TRUE(gPictureImageCache.releaseNumbers.empty());
  // Both gone.
  gPictures.slots.clear();
  gPictureImageCache.releaseSet["a.png"] = 1;
  gPictureImageCache.releaseNumbers["a.png"] = 2;
  ReleaseUnusedPictureImages();
  EXPECT_EQ(gPictureImageCache.EntryCount(), 0);
  // With no slot left, the entry, its graph and its division graphs are all freed.
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_);
}

// Discarding "a.png" also drops the "A.PNG" entry, so names match without regard to case. Each
// slot that showed either name then reloads its own name.
TEST_F(PictureImagesTest, DiscardDropsEveryCaseOfTheNameAndReloadsItsPictures) {
  data_.WritePng("a.png", 16, 16);
  data_.WritePng("A.PNG", 16, 16);
  Show(1, "a.png");
  Show(2, "A.PNG");
  PictureSlot& filtered = gPictures.slots[1];
  // Slot 2 is made to show a filtered copy it owns, with one division, so the discard must also
  // redo the filter.
  filtered.filteredGraph = graphics_.CreateDrawableGraph(16, 16, 0);
  filtered.graph = filtered.filteredGraph;
  filtered.divisionGraphs = {graphics_.DeriveGraphRegion(0, 0, 16, 16, filtered.filteredGraph)};
  filtered.filterList = {{2, 5, 0, 0, 0}};
  ASSERT_EQ(gPictureImageCache.EntryCount(), 2);
  EXPECT_TRUE(DiscardPictureImage("a.png"));
  // Each picture loaded its own name again.
  ASSERT_EQ(gPictureImageCache.EntryCount(), 2);
  EXPECT_EQ(gPictureImageCache.names, (std::vector<std::string>{"a.png", "A.PNG"}));
  EXPECT_EQ(gPictures.slots[0].graph, gPictureImageCache.graphs[0]);
  // The filter ran again, on a fresh copy of the reloaded image.
  const PictureSlot& again = gPictures.slots[1];
  EXPECT_EQ(again.ownGraph, gPictureImageCache.graphs[1]);
  EXPECT_NE(again.filteredGraph, -1);
  EXPECT_EQ(again.graph, again.filteredGraph);
  EXPECT_EQ(LinesStartingWith("ApplyGraphFilter"),
            std::vector<std::string>{"ApplyGraphFilter(" + graphics_.NameOf(again.graph) +
                                     ",1,8,300)"});
  // The old entries, the old copy and its division are gone; the new copy
  // and its division live.
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_ + 6);
}

// The uncached loader adds no cache entry, keeps the slot's graphs as its own and never plays a
// movie. 30 wide over 3 gives 10.
TEST_F(PictureImagesTest, TheUncachedLoaderOwnsItsGraphsAndStartsNoMovie) {
  data_.WritePng("a.png", 30, 10);
  PictureSlot slot;
  ASSERT_TRUE(LoadPictureImageUncached(slot, 3, 1, "a.png"));
  EXPECT_EQ(gPictureImageCache.EntryCount(), 0);
  EXPECT_EQ(slot.divisionGraphs.size(), 3u);
  EXPECT_EQ(slot.divisionWidth, 10);
  EXPECT_TRUE(LinesStartingWith("PlayGraphMovie").empty());
  // Screenshot names are refused by the uncached loader.
  EXPECT_FALSE(LoadPictureImageUncached(slot, 1, 1, kScreenshotName));
}

// Mode 0 reads the file back into the existing graph1 instead of making new graphs. Slots at movie
// position 0 get movieApply 1; the one at -1 gets 0.
TEST_F(PictureImagesTest, ReloadModeZeroReadsFilesIntoTheSameGraphs) {
  data_.WritePng("a.png", 16, 16);
  PictureSlot& slot = Show(1, "a.png");
  slot.moviePosition = 0;
  Show(2, "a.png").moviePosition = -1;
  graphics_.ClearLines();
  // Cleared so that the mask layer count below covers only the reload.
  ClearRecordedCalls();
  ReloadPictureImages(0);
  EXPECT_EQ(graphics_.lines[0], "ReloadGraphFromFile(" + data_.Path() + "a.png,graph1,0)");
  EXPECT_EQ(gPictures.slots[0].movieApply, 1);
  EXPECT_EQ(gPictures.slots[1].movieApply, 0);
  EXPECT_TRUE(LinesStartingWith("LoadGraphFromFile").empty());
  EXPECT_EQ(LinesStartingWith("CreateMaskLayer").size(), 1u);
  // One shared undivided entry: its graph and its single division.
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_ + 2);
}

// Mode 1 frees the old entry graphs and each slot's filtered copy with its divisions. It then
// loads the names again and refilters on a copy of the new image.
TEST_F(PictureImagesTest, ReloadModeOneMakesEveryGraphAnewAndReloadsThePictures) {
  data_.WritePng("a.png", 20, 10);
  PictureSlot& filtered = Show(1, "a.png", 2, 1);
  filtered.filterList = {{0, 1, 2, 3, 4}};
  // The filter makes a filtered copy with two divisions, matching the 2x1 request. Those three
  // graphs must be gone after the reload.
  ApplyPictureFilter(filtered, filtered.filterList[0]);
  const int32_t oldGraph = filtered.ownGraph;
  const std::vector<int32_t> oldCopy{filtered.filteredGraph, filtered.divisionGraphs[0],
                                     filtered.divisionGraphs[1]};
  // The screenshot graph is built from a soft capture image, and this slot is marked with
  // screenshotKind 2.
  gScreenState.screenCaptureImage = graphics_.CreateSoftImageXRGB8(64, 48);
  gScreenState.screenshot = graphics_.CreateGraphFromSoftImageHandle(gScreenState.screenCaptureImage);
  PictureSlot shot;
  shot.number = 2;
  shot.fileName = kScreenshotName;
  shot.screenshotKind = 2;
  ASSERT_TRUE(LoadPictureImage(shot, 2, 2, kScreenshotName));
  gPictures.slots.push_back(shot);
  ClearRecordedCalls();
  graphics_.ClearLines();
  ReloadPictureImages(1);
  EXPECT_FALSE(graphics_.IsLive(oldGraph));
  // The old filtered copy went with its divisions.
  for (int32_t graph : oldCopy) EXPECT_FALSE(graphics_.IsLive(graph)) << graph;
  EXPECT_NE(gPictures.slots[0].graph, oldGraph);
  // The picture took the new image and ran its filter on a copy of it.
  const PictureSlot& reloaded = gPictures.slots[0];
  EXPECT_EQ(reloaded.ownGraph, gPictureImageCache.graphs[0]);
  EXPECT_EQ(reloaded.ownDivisionGraphs, gPictureImageCache.divisionGraphs[0]);
  EXPECT_EQ(reloaded.graph, reloaded.filteredGraph);
  EXPECT_EQ(reloaded.divisionGraphs.size(), 2u);
  EXPECT_EQ(LinesStartingWith("ApplyGraphFilter"),
            std::vector<std::string>{"ApplyGraphFilter(" + graphics_.NameOf(reloaded.graph) +
                                     ",5,0,1,2,3)"});
  EXPECT_EQ(gPictures.slots[1].graph, gScreenState.screenshot);
  // The screenshot slot gets back its graph and 2x2 divisions.
  EXPECT_EQ(gPictures.slots[1].divisionGraphs.size(), 4u);
  // Entry 0 is the reloaded file, and it is the only entry counted.
  EXPECT_EQ(gPictureImageCache.EntryCount(), 1);
}

// Three entries: a.png 2x2, b.png undivided and b.png 4x1. Queuing both names with no slot left
// frees every entry and each of their graphs, back to the baseline.
TEST_F(PictureImagesTest, ReleasingEverythingReturnsTheLiveHandleCount) {
  data_.WritePng("a.png", 16, 16);
  data_.WritePng("b.png", 16, 16);
  Show(1, "a.png", 2, 2);
  Show(2, "b.png");
  Show(3, "b.png", 4, 1);
  EXPECT_GT(graphics_.LiveGraphs(), startGraphs_);
  gPictures.slots.clear();
  gPictureImageCache.releaseSet = {{"a.png", 1}, {"b.png", 1}};
  ReleaseUnusedPictureImages();
  EXPECT_EQ(gPictureImageCache.EntryCount(), 0);
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_);
}

}  // namespace
