// Picture effects: the colour and frames operands, the timed effects started
// from what is shown now, the shake, the movie controls, the filters on a
// private copy (both renderers, their calls and their handles), the reset,
// the drop, and the range walk with its copy, move and mask kinds.
#include "game/presentation/PictureEffects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureShow.h"
#include "game/presentation/PictureSteps.h"
#include "game/presentation/PictureUpdate.h"
#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Fixture for the effect tests: each test starts on the hardware renderer with an empty picture
// list. Tests that need the software path set SoftModeFlag themselves, and TearDown puts the saved
// value back.
class PictureEffectsTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    // Saved so TearDown can restore whatever the base setup left, even after a test switches
    // renderers.
    savedSoftMode_ = SoftModeFlag;
    SoftModeFlag = 0;
    gPictures = PictureList();
    // Counted after the base setup, so a test can check that every graph it made was deleted
    // again.
    startGraphs_ = graphics_.LiveGraphs();
  }
  void TearDown() override {
    // The list and the image cache are emptied before the base teardown, so no picture or cached
    // image carries into the next test.
    gPictures = PictureList();
    gPictureImageCache = PictureImageCache();
    SoftModeFlag = savedSoftMode_;
    PresentationTest::TearDown();
  }

  // Live pictures with these numbers, in order.
  static void Give(std::initializer_list<int32_t> numbers) {
    for (int32_t number : numbers) {
      gPictures.slots.emplace_back();
      gPictures.slots.back().number = number;
    }
    // The index is rebuilt after appending, so that lookups by number reach the new slots.
    RebuildPictureIndex(gPictures);
  }
  // An image picture of a 32 x 32 graph cut into 2 x 1 divisions, as the
  // image loader leaves it.
  PictureSlot Image() {
    PictureSlot slot;
    slot.number = 1;
    slot.unloaded = 0;
    slot.fileName = "a.png";
    slot.imageWidth = slot.imageHeight = 32;
    slot.divisionsX = 2;
    slot.divisionWidth = 16;
    slot.divisionHeight = 32;
    slot.graph = graphics_.CreateEmptyGraph(32, 32, 0);
    // Two 16 x 32 regions of the one graph, left then right. That makes three live graphs per
    // image.
    slot.divisionGraphs = {graphics_.DeriveGraphRegion(0, 0, 16, 32, slot.graph),
                           graphics_.DeriveGraphRegion(16, 0, 16, 32, slot.graph)};
    return slot;
  }
  // The lines recorded since the last clear, graphs by their names.
  Lines Recorded() {
    // Copies the lines and then clears them, so the next call sees only what was recorded after
    // this one.
    Lines lines = graphics_.lines;
    graphics_.ClearLines();
    return lines;
  }
  // Filters without clearing, for checks that care about one kind of call among many.
  Lines Starting(const std::string& head) const {
    Lines found;
    for (const std::string& line : graphics_.lines) {
      if (line.starts_with(head)) found.push_back(line);
    }
    return found;
  }
  std::string N(int handle) const { return graphics_.NameOf(handle); }

  int savedSoftMode_ = 0;
  int startGraphs_ = 0;
};

TEST_F(PictureEffectsTest, ColourOperandsPackAndFramesFollowTheFrameRate) {
  // The expected values pack red x 65536 + green x 256 + blue. Each operand moves from -200..200
  // onto 0..200: 200 gives 200, 0 gives 100 and -200 gives 0. Out-of-range -201 and 999 land on
  // the ends, and 1 gives 100 by truncation.
  EXPECT_EQ(PackEffectColour(200, 0, -200), 13132800);
  EXPECT_EQ(PackEffectColour(-201, 1, 999), 0 * 65536 + 100 * 256 + 200);
  struct Case {
    int framesPerTick, frames, expected;
  };
  // Frames are divided by frames per tick: 30 / 2 = 15 and 3 / 2 = 1. A positive count never drops
  // to 0, so 1 / 2 gives 1. A rate of 0 leaves the frames unchanged.
  for (const Case& c : {Case{1, 30, 30}, Case{2, 30, 15}, Case{2, 1, 1}, Case{2, 0, 0},
                        Case{2, 3, 1}, Case{0, 30, 30}}) {
    RuntimeSettings.FramesPerTick = c.framesPerTick;
    PictureSlot slot;
    StartPictureEffect(slot, 0, 200, 0, -200, c.frames);
    // The second and third entries are the converted frames, stored twice.
    EXPECT_EQ(slot.effect0, (std::array<int32_t, 3>{13132800, c.expected, c.expected}))
        << c.framesPerTick << " " << c.frames;
  }
}

TEST_F(PictureEffectsTest, TimedEffectsStartFromWhatIsShownNow) {
  PictureSlot slot;
  // Half way through a change to (200, 200, 200) the picture shows 150.
  StartPictureEffect(slot, 1, 200, 200, 200, 10);
  // The layout is target, start, total frames, frames left. 65793 = 65536 + 256 + 1 repeats one
  // value in all three channels.
  EXPECT_EQ(slot.tintEffect,
            (std::array<int32_t, 4>{200 * 65793, PictureSlot::kNeutralTint, 10, 10}));
  // With 5 of 10 frames left the shown colour is midway between start and target. That is 150,
  // which becomes the start of the next glide, while the -200 target packs to 0.
  slot.tintEffect[3] = 5;
  StartPictureEffect(slot, 1, -200, -200, -200, 20);
  EXPECT_EQ(slot.tintEffect, (std::array<int32_t, 4>{0, 150 * 65793, 20, 20}));

  // The first point zoom places its centre at once; the next one glides
  // from where the centre and the zoom are.
  StartPictureEffect(slot, 4, 320, 240, 200, 10);
  // The layout is x target and start, y target and start, zoom target and start, total, left. The
  // first point zoom's centre starts at its target, and its zoom starts from 100.
  EXPECT_EQ(slot.effect4, (std::array<int32_t, 8>{320, 320, 240, 240, 200, 100, 10, 10}));
  // Half way through, the centre is still 320, 240 and the zoom is midway from 100 to 200, so the
  // new glide starts there.
  slot.effect4[7] = 5;
  StartPictureEffect(slot, 4, 0, 0, 100, 10);
  EXPECT_EQ(slot.effect4, (std::array<int32_t, 8>{0, 320, 0, 240, 100, 150, 10, 10}));

  // The glides of shift, orbit, zoom factors, angle and opacity.
  slot.effect2 = {40, 0, -40, 0, 4, 1};
  StartPictureEffect(slot, 2, 7, 8, 0, 3);
  EXPECT_EQ(slot.effect2, (std::array<int32_t, 6>{7, 30, 8, -30, 3, 3}));
  StartPictureEffect(slot, 12, 50, 200, 0, 6);
  // On a fresh slot both zoom factors start at 100.
  EXPECT_EQ(slot.effect12, (std::array<int32_t, 6>{50, 100, 200, 100, 6, 6}));
  slot.effect13 = {900, 0, 10, 5};
  // 900 - 900 x 5 / 10 = 450 is the angle shown, so the new glide starts there.
  StartPictureEffect(slot, 13, -90, 0, 0, 2);
  EXPECT_EQ(slot.effect13, (std::array<int32_t, 4>{-90, 450, 2, 2}));
  // A negative frames operand leaves frames left below 0, which the draw
  // takes as it is: -90 - (-90 - 450) x -3 = -1710 is shown, and the next
  // glide starts there.
  StartPictureEffect(slot, 13, -90, 0, 0, -3);
  EXPECT_EQ(slot.effect13, (std::array<int32_t, 4>{-90, 450, -3, -3}));
  StartPictureEffect(slot, 13, 0, 0, 0, 4);
  EXPECT_EQ(slot.effect13, (std::array<int32_t, 4>{0, -1710, 4, 4}));

  // The kinds that only take their operands.
  StartPictureEffect(slot, 6, 0, 200, 0, 12);
  // The colour operands pack as in PackEffectColour: 0, 200, 0 becomes 100, 200, 100.
  EXPECT_EQ(slot.effect5And6, (std::array<int32_t, 4>{100 * 65536 + 200 * 256 + 100, 12, 0, 1}));
  StartPictureEffect(slot, 7, 10, 20, 5, 8);
  EXPECT_EQ(slot.effect7, (std::array<int32_t, 5>{10, 20, 16, 8, 5}));
  StartPictureEffect(slot, 10, 2, 6, 0, 4);
  EXPECT_EQ(slot.patternAnimation, (std::array<int32_t, 6>{2, 6, 4, 4, 2, 2}));
}

TEST_F(PictureEffectsTest, ShakesSwingTheirCountOrForever) {
  PictureSlot slot;
  StartPictureEffect(slot, 3, 5, 6, 3, 10);
  // Three swings of 10 frames each. The last entry is 20, twice the frames, which matches the
  // 20-frame swing counted below.
  EXPECT_EQ(slot.effect3, (std::array<int32_t, 5>{5, 6, 3, 10, 20}));
  int frames = 0;
  // The 1000-frame bound makes a shake that never ends fail the test instead of hanging it.
  while (slot.effect3[2] > 0 && frames < 1000) {
    UpdatePictureSlot(slot);
    ++frames;
  }
  EXPECT_EQ(frames, 60);  // three swings of 20 frames

  // A frames operand of 0 is stored as 1, with a swing of 2. A count of 100000 is treated as
  // endless: after 1000 updates it has not gone down.
  StartPictureEffect(slot, 3, 5, 6, 100000, 0);
  EXPECT_EQ(slot.effect3, (std::array<int32_t, 5>{5, 6, 100000, 1, 2}));
  for (int i = 0; i < 1000; ++i) UpdatePictureSlot(slot);
  EXPECT_GE(slot.effect3[2], 100000);
}

TEST_F(PictureEffectsTest, MovieKindsDriveTheGraphsMovie) {
  // A fake movie of 64 x 48, so loading m.mp4 gives a graph that takes the movie calls.
  graphics_.movieFiles["m.mp4"] = {64, 48};
  PictureSlot slot;
  slot.movie = 1;
  slot.graph = graphics_.LoadGraphFromFile("m.mp4", 0);
  const std::string m = N(slot.graph);
  graphics_.ClearLines();
  // Speed 150 is passed to the library as 1.5 and starts playback.
  StartPictureEffect(slot, 18, 150, 0, 0, 0);
  EXPECT_EQ(Recorded(), (Lines{"SetGraphMoviePlaySpeed(" + m + ",1.5)",
                               "PlayGraphMovie(" + m + ",1,0)"}));
  EXPECT_EQ(slot.movieSpeed, 150);
  EXPECT_EQ(slot.moviePlaying, 1);
  // Speed 0 pauses instead of setting a zero speed.
  StartPictureEffect(slot, 18, 0, 0, 0, 0);
  EXPECT_EQ(Recorded(), Lines{"PauseGraphMovie(" + m + ",0)"});
  EXPECT_EQ(slot.movieSpeed, 0);
  EXPECT_EQ(slot.moviePlaying, 0);
  // The position operand goes straight to the seek. The frames operand plays no part in the call.
  StartPictureEffect(slot, 19, 1234, 0, 0, 60);
  EXPECT_EQ(Recorded(), Lines{"SeekGraphMovie(" + m + ",1234)"});
  EXPECT_EQ(slot.moviePosition, 1234);

  // The volume scales with the BGM volume and stays within 0..100.
  struct Case {
    int volume, bgm, library;
  };
  // The library value depends on volume x BGM volume: 50 x 100 and 100 x 50 both give 8750. The
  // clamp to 0..100 applies only to the call, because the slot keeps 300 and -20 as given.
  for (const Case& c : {Case{100, 100, 10000}, Case{50, 100, 8750}, Case{100, 50, 8750},
                        Case{300, 100, 10000}, Case{-20, 100, 0}}) {
    gScreenState.bgmVolume = c.bgm;
    StartPictureEffect(slot, 20, c.volume, 0, 0, 0);
    EXPECT_EQ(Recorded(),
              Lines{"SetGraphMovieVolume(" + std::to_string(c.library) + "," + m + ")"});
    EXPECT_EQ(slot.movieVolume, c.volume);
  }
}

TEST_F(PictureEffectsTest, AFilterDrawsACopyOfTheImageAndDerivesItsDivisions) {
  gPictures.slots.push_back(Image());
  PictureSlot& slot = gPictures.slots[0];
  const int32_t image = slot.graph;
  const std::vector<int32_t> divisions = slot.divisionGraphs;
  const int liveImage = graphics_.LiveGraphs();
  graphics_.ClearLines();
  // Filters the range 1..1 with kind 23, strength 5. The copy has the image's size and alpha. The
  // draw target is saved and put back, and blend and colour scale are reset before the draw, so
  // the copy is an exact copy of the image. The divisions are then cut from the copy before the
  // filter runs.
  ApplyPictureEffect(1, 1, 23, 5, 0, 0, 0);
  const std::string copy = N(slot.graph);
  EXPECT_EQ(Recorded(), (Lines{"CreateDrawableGraph(32,32,1) -> " + copy,
                               "GetDrawTarget() -> -2",
                               "SetDrawTarget(" + copy + ")",
                               "SetBlendMode(0,255)",
                               "SetDrawColorScale(255,255,255)",
                               "DrawGraphAt(0,0," + N(image) + ",1)",
                               "SetDrawTarget(-2)",
                               "DeriveGraphRegion(0,0,16,32," + copy + ") -> " +
                                   N(slot.divisionGraphs[0]),
                               "DeriveGraphRegion(16,0,16,32," + copy + ") -> " +
                                   N(slot.divisionGraphs[1]),
                               "ApplyGraphFilter(" + copy + ",1,8,300)"}));
  EXPECT_EQ(slot.filteredGraph, slot.graph);
  // The image and its divisions are kept aside so that dropping the filters can restore them.
  EXPECT_EQ(slot.ownGraph, image);
  EXPECT_EQ(slot.ownDivisionGraphs, divisions);

  // A second filter runs on the same copy; both entries are kept.
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  EXPECT_EQ(Recorded(), Lines{"ApplyGraphFilter(" + copy + ",6)"});
  // Each entry stores its effect kind minus 21 (23 becomes 2, 24 becomes 3), followed by its
  // operands.
  EXPECT_EQ(slot.filterList,
            (std::vector<PictureFilterEntry>{{2, 5, 0, 0, 0}, {3, 0, 0, 0, 0}}));

  // Dropping them gives the image back and deletes the copy's graphs.
  ApplyPictureEffect(1, 1, 27, 0, 0, 0, 0);
  EXPECT_EQ(slot.graph, image);
  EXPECT_EQ(slot.divisionGraphs, divisions);
  EXPECT_EQ(slot.filteredGraph, -1);
  EXPECT_EQ(slot.ownGraph, -1);
  EXPECT_TRUE(slot.filterList.empty());
  // The copy and its two divisions are gone, leaving only the image's graphs.
  EXPECT_EQ(graphics_.LiveGraphs(), liveImage);
}

TEST_F(PictureEffectsTest, EachFilterKindCallsItsFilter) {
  struct Case {
    int kind, a, b, c, frames, framesPerTick;
    std::string call;
  };
  // Kind 21 wraps its first operand, so 190 becomes -170, while kind 22 passes 190 as it is.
  // Strength -3 gives 0. For kind 26, 300 and -5 clamp to 255 and 0, and frames of 600 clamp to
  // 255, while 300 at 2 frames per tick gives 150.
  const std::vector<Case> cases{
      {23, 5, 0, 0, 0, 1, "1,8,300"},       {23, 12, 0, 0, 0, 1, "1,32,1560"},
      {23, 20, 0, 0, 0, 1, "1,32,3360"},    {23, 8, 0, 0, 0, 1, "1,16,720"},
      {23, -3, 0, 0, 0, 1, "1,8,0"},        {21, 190, 10, 20, 0, 1, "5,0,-170,10,20"},
      {21, -30, 0, 0, 0, 1, "5,0,-30,0,0"}, {22, 190, 10, 20, 0, 1, "5,1,190,10,20"},
      {24, 1, 2, 3, 4, 1, "6"},
      // The levels' upper output is the frames operand after its conversion.
      {26, 300, -5, 128, 600, 1, "7,255,0,100,128,255"},
      {26, 10, 20, 30, 300, 2, "7,10,20,100,30,150"}};
  gPictures.slots.push_back(Image());
  PictureSlot& slot = gPictures.slots[0];
  for (const Case& c : cases) {
    RuntimeSettings.FramesPerTick = c.framesPerTick;
    graphics_.ClearLines();
    ApplyPictureEffect(1, 1, c.kind, c.a, c.b, c.c, c.frames);
    // Only the filter call is compared, because the first case also records the copy being made.
    EXPECT_EQ(Starting("ApplyGraphFilter"),
              Lines{"ApplyGraphFilter(" + N(slot.graph) + "," + c.call + ")"})
        << c.kind << " " << c.a;
  }
  // Kind 4 and unknown filter kinds of stored entries do nothing.
  graphics_.ClearLines();
  ApplyPictureFilter(slot, {4, 1, 2, 3, 4});
  // An empty entry does nothing and calls nothing.
  ApplyPictureFilter(slot, {9});
  ApplyPictureFilter(slot, {});
  EXPECT_TRUE(graphics_.lines.empty());
  // A stored entry too short for its kind reads 0 for what it lacks.
  ApplyPictureFilter(slot, {5, 7});
  EXPECT_EQ(Recorded(), Lines{"ApplyGraphFilter(" + N(slot.graph) + ",7,7,0,100,0,0)"});
}

TEST_F(PictureEffectsTest, NoFilterOnStringsShapesOrMovies) {
  Give({1, 2, 3});
  gPictures.slots[0].stringPicture = 1;
  gPictures.slots[1].shape = 1;
  gPictures.slots[1].shapeKind = 0;
  gPictures.slots[2] = Image();
  gPictures.slots[2].number = 3;
  gPictures.slots[2].movie = 1;
  graphics_.ClearLines();
  // The range 1..3 covers a string picture, a shape and a movie. None of them gets a copy, an
  // entry or any call.
  for (int kind : {21, 22, 23, 24, 26}) ApplyPictureEffect(1, 3, kind, 1, 2, 3, 4);
  EXPECT_TRUE(graphics_.lines.empty());
  for (const PictureSlot& slot : gPictures.slots) {
    EXPECT_TRUE(slot.filterList.empty());
    EXPECT_EQ(slot.filteredGraph, -1);
  }
}

TEST_F(PictureEffectsTest, ScreenshotsAndCutsGetACopyOfTheirOwnKind) {
  // A screenshot on the software renderer: a copy without alpha.
  SoftModeFlag = 1;
  PictureSlot shot = Image();
  shot.screenshotKind = 2;
  graphics_.ClearLines();
  ASSERT_TRUE(CreatePictureFilterCopy(shot));
  EXPECT_EQ(graphics_.lines.front(), "CreateDrawableGraph(32,32,0) -> " + N(shot.graph));
  EXPECT_EQ(shot.divisionGraphs.size(), 2u);
  // A second call keeps the copy.
  graphics_.ClearLines();
  // A slot that already has its copy returns true and creates nothing new.
  EXPECT_TRUE(CreatePictureFilterCopy(shot));
  EXPECT_TRUE(graphics_.lines.empty());

  // A cut shows one division: the whole copy, which the draw cuts.
  SoftModeFlag = 0;
  PictureSlot cut = Image();
  cut.cut = 1;
  graphics_.ClearLines();
  // The cut copy gets a single 32 x 32 division; the cutting itself is left to the draw.
  ASSERT_TRUE(CreatePictureFilterCopy(cut));
  EXPECT_EQ(Starting("DeriveGraphRegion"),
            Lines{"DeriveGraphRegion(0,0,32,32," + N(cut.graph) + ") -> " +
                  N(cut.divisionGraphs[0])});
  EXPECT_EQ(cut.divisionGraphs.size(), 1u);
}

TEST_F(PictureEffectsTest, TheSoftwareRendererFiltersAFreshlyLoadedCopy) {
  // The software path reloads the file from the data folder instead of drawing the image, so a
  // real PNG must exist there.
  ImageDataFolder data;
  DataFolderPath = data.Path();
  data.WritePng("a.png", 32, 32);
  SoftModeFlag = 1;
  PictureSlot slot = Image();
  slot.cut = 1;
  slot.cutWidth = 5;
  slot.divisionWidth = 5;  // narrowed by the cut
  const int32_t image = slot.graph;
  graphics_.ClearLines();
  ASSERT_TRUE(CreatePictureFilterCopy(slot));
  const std::string copy = N(slot.graph);
  EXPECT_EQ(Starting("LoadGraphFromFile"),
            Lines{"LoadGraphFromFile(" + data.Path() + "a.png,0) -> " + copy});
  // The two divisions are derived from the reloaded copy.
  EXPECT_EQ(Starting("DeriveGraphRegion").size(), 2u);
  EXPECT_EQ(slot.filteredGraph, slot.graph);
  EXPECT_EQ(slot.ownGraph, image);
  // Only the graphs changed: the slot keeps its sizes and cut.
  EXPECT_EQ(slot.divisionWidth, 5);
  EXPECT_EQ(slot.divisionsX, 2);
  EXPECT_EQ(slot.cut, 1);
  RemovePictureFilterCopy(slot);
  EXPECT_EQ(slot.graph, image);
  // What remains are the image and its two divisions from Image(); the copy's graphs were deleted.
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_ + 3);

  // A file that no longer loads makes no copy: the shared image stays
  // unfiltered.
  slot.fileName = "gone.png";
  graphics_.ClearLines();
  ApplyPictureFilter(slot, {3, 0, 0, 0, 0});
  EXPECT_TRUE(Starting("ApplyGraphFilter").empty());
  EXPECT_EQ(slot.filteredGraph, -1);
  EXPECT_EQ(slot.graph, image);
}

TEST_F(PictureEffectsTest, TheCopyLeaksNoHandleThroughShowEraseAndDrop) {
  ImageDataFolder data;
  DataFolderPath = data.Path();
  data.WritePng("a.png", 32, 32);
  // Shows picture 1 from a.png. Calling it again on the same number replaces the slot's state.
  auto show = [] {
    ShowPicture(1, 1, "a.png", 2, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureKeepTintFlag, 0,
                0, 0);
  };
  show();
  ASSERT_EQ(gPictures.slots.size(), 1u);
  const int shown = graphics_.LiveGraphs();
  ApplyPictureEffect(1, 1, 24, 0, 0, 0, 0);
  // The copy plus its two divisions.
  EXPECT_EQ(graphics_.LiveGraphs(), shown + 3);
  // Showing the picture again deletes the copy's graphs and forgets the filter entries.
  show();
  EXPECT_EQ(graphics_.LiveGraphs(), shown);
  EXPECT_TRUE(gPictures.slots[0].filterList.empty());

  ApplyPictureEffect(1, 1, 21, 90, 0, 0, 0);
  ApplyPictureEffect(1, 1, 23, 3, 0, 0, 0);
  // Two filters share one copy, so the count rises by 3 only once.
  EXPECT_EQ(graphics_.LiveGraphs(), shown + 3);
  ErasePicture(0, 0, 0, kPictureKeepTintFlag);
  // The slot is removed only when the pictures are updated after the erase.
  UpdatePictures();
  EXPECT_TRUE(gPictures.slots.empty());
  // The image went with its last picture.
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs_);

  // Dropping filters from a picture without a copy forgets its entries.
  Give({4});
  gPictures.slots[0].filterList = {{3, 0, 0, 0, 0}};
  ApplyPictureEffect(4, 4, 27, 0, 0, 0, 0);
  EXPECT_TRUE(gPictures.slots[0].filterList.empty());
}

TEST_F(PictureEffectsTest, DroppingFiltersDerivesMissingDivisionsAgain) {
  PictureSlot slot = Image();
  // Without divisions the drop below has nothing to restore, so it has to derive them again from
  // the image.
  slot.divisionGraphs.clear();
  ApplyPictureFilter(slot, {3, 0, 0, 0, 0});
  const std::string image = N(slot.ownGraph);
  graphics_.ClearLines();
  // Called on the slot directly with kind 27. The new divisions come from the kept image, split
  // like the slot's 2 x 1 divisions.
  StartPictureEffect(slot, 27, 0, 0, 0, 0);
  EXPECT_EQ(Starting("DeriveGraphRegion"),
            (Lines{"DeriveGraphRegion(0,0,16,32," + image + ") -> " + N(slot.divisionGraphs[0]),
                   "DeriveGraphRegion(16,0,16,32," + image + ") -> " +
                       N(slot.divisionGraphs[1])}));
}

TEST_F(PictureEffectsTest, ResetStopsEveryTimedEffectAndKeepsTheRest) {
  PictureSlot slot;
  for (int kind : {0, 1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 14, 17}) {
    // Starts a timed effect of each of these kinds on one slot, so the reset below has something
    // to stop in each.
    StartPictureEffect(slot, kind, 50, 60, 70, 30);
  }
  slot.effect11Active = slot.effect12Active = slot.effect13And14Active = 1;
  slot.filterList = {{3, 0, 0, 0, 0}};
  slot.filteredGraph = 7;
  slot.movieSpeed = 150;
  slot.movieVolume = 40;
  slot.moviePosition = 900;
  slot.maskFlag = 1;
  // Kind 25 resets the timed effects. The filters, the filtered graph, the movie state and the
  // mask set above are expected to survive it.
  StartPictureEffect(slot, 25, 0, 0, 0, 0);
  const PictureSlot fresh;
  EXPECT_EQ(slot.effect0, fresh.effect0);
  EXPECT_EQ(slot.effect17, fresh.effect17);
  EXPECT_EQ(slot.tintEffect, fresh.tintEffect);
  EXPECT_EQ(slot.effect2, fresh.effect2);
  EXPECT_EQ(slot.effect3, fresh.effect3);
  EXPECT_EQ(slot.effect4, fresh.effect4);
  EXPECT_EQ(slot.effect5And6, fresh.effect5And6);
  EXPECT_EQ(slot.effect7, fresh.effect7);
  EXPECT_EQ(slot.patternAnimation, fresh.patternAnimation);
  EXPECT_EQ(slot.effect11, fresh.effect11);
  EXPECT_EQ(slot.effect12, fresh.effect12);
  EXPECT_EQ(slot.effect13, fresh.effect13);
  EXPECT_EQ(slot.effect14, fresh.effect14);
  EXPECT_EQ(slot.effect11Active + slot.effect12Active + slot.effect13And14Active, 0);
  EXPECT_EQ(slot.filterList, (std::vector<PictureFilterEntry>{{3, 0, 0, 0, 0}}));
  EXPECT_EQ(slot.filteredGraph, 7);
  EXPECT_EQ(slot.movieSpeed, 150);
  EXPECT_EQ(slot.movieVolume, 40);
  EXPECT_EQ(slot.moviePosition, 900);
  EXPECT_EQ(slot.maskFlag, 1);
}

TEST_F(PictureEffectsTest, TheRangeWalkReachesOnlyItsNumbers) {
  Give({0, 1, 3, 5, 10, 11});
  auto flashed = [] {
    std::vector<int32_t> numbers;
    for (const PictureSlot& slot : gPictures.slots) {
      if (slot.effect0[1] != 0) numbers.push_back(slot.number);
    }
    return numbers;
  };
  // A range whose first number is above its last reaches no picture.
  ApplyPictureEffect(5, 3, 0, 0, 0, 0, 9);
  EXPECT_TRUE(flashed().empty());
  // Numbers 2..10 reach only the pictures that exist, 3, 5 and 10, and skip the missing numbers.
  ApplyPictureEffect(2, 10, 0, 0, 0, 0, 9);
  EXPECT_EQ(flashed(), (std::vector<int32_t>{3, 5, 10}));
  // The cursor ends at 2, the index of picture 3.
  EXPECT_EQ(gPictures.lookupCursor, 2);

  // Kind 1001 sets the mask on pictures 1..10, that is, indices 1 to 4.
  ApplyPictureEffect(1, 10, 1001, 0, 0, 0, 0);
  std::vector<int32_t> masked;
  for (const PictureSlot& slot : gPictures.slots) masked.push_back(slot.maskFlag);
  EXPECT_EQ(masked, (std::vector<int32_t>{0, 1, 1, 1, 1, 0}));
  // Kind 1002 clears the mask on picture 3 only; picture 5 keeps its mask.
  ApplyPictureEffect(3, 3, 1002, 0, 0, 0, 0);
  EXPECT_EQ(gPictures.slots[2].maskFlag, 0);
  EXPECT_EQ(gPictures.slots[3].maskFlag, 1);

  // Copy and move go through the list's copy, once for the whole range.
  gPictures.slots[1].fileName = "one.png";
  // Kind 15 copies picture 1 to numbers 20 and 21, which adds two slots to the end.
  ApplyPictureEffect(20, 21, 15, 1, 0, 0, 0);
  ASSERT_EQ(gPictures.slots.size(), 8u);
  EXPECT_EQ(gPictures.slots[7].fileName, "one.png");
  // Kind 16 moves picture 1 to number 30. It is gone from index 1, where picture 3 now sits, and
  // the last slot carries its file.
  ApplyPictureEffect(30, 30, 16, 1, 0, 0, 0);
  EXPECT_EQ(gPictures.slots[1].number, 3);
  EXPECT_EQ(gPictures.slots.back().number, 30);
  EXPECT_EQ(gPictures.slots.back().fileName, "one.png");
}

}  // namespace
