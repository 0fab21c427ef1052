// The show of one picture: delayed shows, the division limits, the map link,
// shapes, cuts, the screenshot, movies, the name bookkeeping, the transition
// that freezes where it is, the new targets and the pattern check.
#include "game/presentation/PictureShow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "game/interpreter/EventInterpreter.h"
#include "game/map/MapState.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureSlot.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/ProgramFolder.h"
#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {


// The operands of one show; the defaults show a fully opaque picture at
// (0, 0) at once.
struct Request {
  // Show passes these to LoadPictureImageOrShape in the order they are declared. Kind 4 makes the
  // name be read as a shape or as a frame image. With the defaults the picture appears at once,
  // fully opaque, at its natural zoom and angle.
  int32_t divisionsX = 1, divisionsY = 1, x = 0, y = 0, pattern = 1, opacity = 255, flags = 0,
          frames = 0, zoomX = 100, zoomY = 100, angle = 0, anchor = 0, tint = kNeutralTint,
          delay = 0, relative = 0, kind = 0;
  // This is the 100x50 PNG that SetUp writes, so the size of a default show is known.
  std::string name = "pic.png";
};

// Every show goes to one slot, numbered 3, in the global picture list. That number appears in the
// expected reports and in the watch line.
class PictureShowTest : public PresentationTest {
 protected:
  // The data folder is pointed at a scratch folder before the image is written, so the loader
  // finds pic.png there. Recorded calls are cleared last, so no setup call shows up in a test's
  // checks.
  void SetUp() override {
    PresentationTest::SetUp();
    DataFolderPath = data_.Path();
    data_.WritePng("pic.png", 100, 50);
    // Slot() reads the front of the list, which is the slot added here.
    gPictures.slots.emplace_back();
    gPictures.slots.back().number = 3;
    ClearRecordedCalls();
  }
  // Resets each global the tests change: the list, the image cache, the map scroll, the debug
  // window flag and the watch set. Without this, one test's state would carry into the next.
  void TearDown() override {
    gPictures = PictureList();
    gPictureImageCache = PictureImageCache();
    gMapState.scrollX = 0;
    gMapState.scrollY = 0;
    DebugLogWindowOpen = 0;
    PictureWatchSet.clear();
    PresentationTest::TearDown();
  }

  PictureSlot& Slot() { return gPictures.slots.front(); }
  void Show(const Request& r) {
    LoadPictureImageOrShape(Slot(), r.divisionsX, r.divisionsY, r.x, r.y, r.pattern, r.opacity,
                            r.flags, r.frames, r.zoomX, r.zoomY, r.angle, r.anchor, r.tint, r.delay,
                            r.relative, r.kind, r.name);
  }
  // Builds a kind 4 request with 40 x 30 divisions. For shapes and frame images those divisions
  // are kept as the picture's size rather than cut into cells, as ShapeNames and
  // AFrameImageLoadsAtThreeByThreeAndKeepsItsSize check.
  static Request Shape(std::string name) {
    Request r;
    r.kind = 4;
    r.divisionsX = 40;
    r.divisionsY = 30;
    r.name = std::move(name);
    return r;
  }
  // Collects the text of every recorded ShowErrorWindow call, in call order, so a case can compare
  // the full list and see that nothing extra was reported.
  static std::vector<std::string> Reports() {
    std::vector<std::string> texts;
    for (const LoggedCall& call : LoggedCallsNamed("ShowErrorWindow")) texts.push_back(call.Text());
    return texts;
  }

  ImageDataFolder data_;
};

TEST_F(PictureShowTest, ADelayedShowQueuesTheWholeRequestAndChangesNothingElse) {
  Request r;
  r.delay = 3;
  r.divisionsX = 2;
  r.x = 5;
  r.tint = 7;
  r.relative = 9;
  r.kind = 4;
  r.name = "<SQUARE>";
  Show(r);
  const PictureSlot& slot = Slot();
  // The queued row is ordered as delay, kind, divisions across and down, x, y, pattern, opacity,
  // flags, frames, zoom x and y, angle, anchor, tint and relative. Here that gives 3, 4, 2, 1, 5,
  // 0, and so on. The relative value 9 is queued as 1.
  EXPECT_EQ(
      slot.delayInts,
      (std::vector<std::vector<int32_t>>{{3, 4, 2, 1, 5, 0, 1, 255, 0, 0, 100, 100, 0, 0, 7, 1}}));
  EXPECT_EQ(slot.delayStrings, (std::vector<std::vector<std::string>>{{"<SQUARE>"}}));
  // The shape name is not parsed and nothing is loaded at queue time, so the slot keeps its reset
  // shape kind and stays unloaded.
  EXPECT_EQ(slot.shapeKind, -1);
  EXPECT_EQ(slot.unloaded, 1);
  EXPECT_TRUE(LoggedCalls().empty());

  // The watch line goes with it only in test play with the debug window open.
  DebugLogWindowOpen = 1;
  // The watch set entry is keyed by slot number 3.
  PictureWatchSet = {{3, 1}};
  Show(r);
  // With the debug window open but without test play, only the name is queued.
  EXPECT_EQ(slot.delayStrings.back().size(), 1u);
  TestPlayFlag = 1;
  Show(r);
  // With test play too, a second string is queued beside the name, holding the watch line for slot
  // 3.
  ASSERT_EQ(slot.delayStrings.back().size(), 2u);
  EXPECT_TRUE(slot.delayStrings.back()[1].starts_with("# PictureWatch=> 3 <New/D>\r\n     -->["));
}

TEST_F(PictureShowTest, TintWordsAndTheKeepValue) {
  struct Case {
    int32_t tint;
    std::array<int32_t, 3> stored;
  };
  // Each tint byte b is stored as (b - 100) * 254 / 100, with the high byte first. For example,
  // 0x96 = 150 gives 50 * 254 / 100 = 127, 0xC8 = 200 gives 254, and 0 gives -254. So 0x00C864
  // becomes {-254, 254, 0}.
  for (const Case& c : std::vector<Case>{{0xC8C8C8, {254, 254, 254}},
                                         {0, {-254, -254, -254}},
                                         {0x969696, {127, 127, 127}},
                                         {kNeutralTint, {0, 0, 0}},
                                         {0x00C864, {-254, 254, 0}}}) {
    Request r = Shape("<SQUARE>");
    r.tint = c.tint;
    Show(r);
    // A fresh show has no transition to continue, so the start tint matches the target.
    EXPECT_EQ(Slot().targetTint, c.stored) << c.tint;
    EXPECT_EQ(Slot().startTint, c.stored) << c.tint;
  }
  // Bit 24 keeps the tint.
  Request keep = Shape("<SQUARE>");
  keep.tint = 0x1000000;
  Show(keep);
  // The tint kept here is the one from the last case in the loop.
  EXPECT_EQ(Slot().targetTint, (std::array<int32_t, 3>{-254, 254, 0}));

  Request r = Shape("<SQUARE>");
  r.pattern = 4;
  r.opacity = 99;
  r.zoomX = 150;
  r.zoomY = 160;
  r.angle = 90;
  r.flags = 3;
  Show(r);
  // Passing kKeep leaves each of these targets at its earlier value. Flags 15 leaves the blend at
  // the 3 set by the show before.
  r.pattern = r.opacity = r.zoomX = r.zoomY = r.angle = kKeep;
  r.flags = 15;
  Show(r);
  const PictureSlot& slot = Slot();
  EXPECT_EQ(slot.targetPattern, 4);
  EXPECT_EQ(slot.targetOpacity, 99);
  EXPECT_EQ(slot.targetZoomX, 150);
  EXPECT_EQ(slot.targetZoomY, 160);
  EXPECT_EQ(slot.targetAngle, 90);
  EXPECT_EQ(slot.targetBlend, 3);
  // Only the exact kKeep value keeps a target. One above it is stored as given.
  r.pattern = r.opacity = r.zoomX = r.zoomY = r.angle = kKeep + 1;
  Show(r);
  EXPECT_EQ(slot.targetPattern, kKeep + 1);
  EXPECT_EQ(slot.targetOpacity, kKeep + 1);
  EXPECT_EQ(slot.targetZoomX, kKeep + 1);
  EXPECT_EQ(slot.targetAngle, kKeep + 1);
}

TEST_F(PictureShowTest, DivisionLimits) {
  data_.WritePng("big.png", 200, 202);
  struct Case {
    int32_t across, down, testPlay;
    bool hidden;
    std::vector<std::string> reports;
  };
  // Each case gives divisions across and down, the test play flag, whether the picture ends up
  // hidden, and the reports expected. 0 across is reported only in test play and still shows. 100
  // x 100 = 10000 cells is refused and reported. 99 x 101 = 9999 cells passes.
  for (const Case& c : std::vector<Case>{
           {0,
            5,
            1,
            false,
            {"ShowErrorWindow(1,[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ 3 が分割数(ｻｲｽﾞ)0以下です！ > 横0 縦5,"
             "ディレイを使用していた場合は↓と位置が変わることがあります,<processing point>)"}},
           {0, 5, 0, false, {}},
           {100,
            100,
            0,
            true,
            {"ShowErrorWindow(1,【エラー】ﾋﾟｸﾁｬ 3 の分割数が10000個以上です！ > 横100 縦100,"
             "このピクチャは表示されません。分割数は1万個以内にしてください！,<processing "
             "point>)"}},
           // 65536 x 65536 must not pass as 0.
           {65536, 65536, 0, true, {}},
           {99, 101, 0, false, {}}}) {
    // Each case starts from a fresh slot numbered 3 with no recorded calls, so nothing carries
    // over from the case before.
    gPictures.slots.front() = PictureSlot();
    gPictures.slots.front().number = 3;
    ClearRecordedCalls();
    TestPlayFlag = c.testPlay;
    Request r;
    r.divisionsX = c.across;
    r.divisionsY = c.down;
    r.name = "big.png";
    Show(r);
    EXPECT_EQ(Slot().hidden != 0, c.hidden) << c.across << "x" << c.down;
    // For 65536 x 65536 only the hiding is checked. The product overflows 32 bits to 0, and the
    // picture must be refused anyway.
    if (c.across != 65536) {
      EXPECT_EQ(Reports(), c.reports) << c.across << "x" << c.down;
    }
    if (!c.hidden) {
      // A count of 0 across loads as one column, so the 0 x 5 case holds 5 division graphs.
      EXPECT_EQ(Slot().divisionGraphs.size(), static_cast<size_t>(std::max(c.across, 1) * c.down));
    }
  }
  // The sprites already live count towards 32000.
  graphics_.extraGraphHandles = 32000 - graphics_.LiveGraphs() - 10;
  ClearRecordedCalls();
  Request r;
  r.divisionsX = 10;
  Show(r);
  EXPECT_EQ(Slot().hidden, 1);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(Reports()[0].starts_with("ShowErrorWindow(1,総スプライト数が32000を超えました！"));
  // Unlike the other reports, this one ends with an empty field after the processing point.
  EXPECT_TRUE(Reports()[0].ends_with(",<processing point>,)"));
  r.divisionsX = 9;
  Show(r);
  EXPECT_EQ(Slot().hidden, 0);
}

TEST_F(PictureShowTest, ANewPictureFadesInAndAShownOneFreezesWhereItIs) {
  Request r;
  r.x = 40;
  r.y = 20;
  r.frames = 30;
  r.zoomX = 200;
  r.tint = 0;
  Show(r);
  PictureSlot& slot = Slot();
  // A new picture fades in from opacity 0. Its start position, zoom and tint equal the targets,
  // and both frames left and duration take the 30 frames.
  EXPECT_EQ(slot.startOpacity, 0);
  EXPECT_EQ(slot.targetOpacity, 255);
  EXPECT_EQ(slot.startX, 40);
  EXPECT_EQ(slot.startZoomX, 200);
  EXPECT_EQ(slot.startTint, slot.targetTint);
  EXPECT_EQ(slot.framesLeft, 30);
  EXPECT_EQ(slot.duration, 30);
  EXPECT_EQ(slot.fileName, "pic.png");
  EXPECT_EQ(slot.loadedName, "pic.png");
  EXPECT_EQ(slot.hidden, 0);
  EXPECT_EQ(slot.unloaded, 0);

  // Halfway through a new show on the same slot: the starts are where the
  // transition got to, one frame step on.
  slot.framesLeft = 11;
  slot.startOpacity = 0;
  slot.startX = 0;
  slot.startZoomX = 100;
  slot.startTint = {0, 0, 0};
  r.x = 100;
  r.zoomX = 100;
  r.frames = 10;
  r.tint = kNeutralTint;
  Show(r);
  EXPECT_EQ(slot.startX, 26);  // 40 - 40 * 10 / 30, truncated
  EXPECT_DOUBLE_EQ(slot.startZoomX, 200 - 100.0 * 10 / 30);
  // Tint: the target 0 stored -254, and the start was 0. So the start becomes -254 + 254 * 10 / 30
  // = -254 + 84 = -170 in integer arithmetic.
  EXPECT_EQ(slot.startTint[0], -254 + 254 * 10 / 30);
  EXPECT_EQ(slot.startOpacity, 0);
  EXPECT_EQ(slot.targetX, 100);
  EXPECT_EQ(slot.targetTint, (std::array<int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(slot.duration, 10);

  // A slot read from a save may hold frames left with no duration.
  slot.framesLeft = 5;
  slot.duration = 0;
  Show(r);
  EXPECT_EQ(slot.duration, 10);
}

TEST_F(PictureShowTest, ANewAnchorMovesTheStartSoThePictureDoesNotJump) {
  Request r;
  r.x = 200;
  r.y = 100;
  Show(r);
  r.anchor = 1;
  Show(r);
  const PictureSlot& slot = Slot();
  // Moving from anchor 0 to the centre of the 100x50 image at zoom 100 shifts the start by half
  // the size, (50, 25). This keeps the drawn picture where it was while the target stays at (200,
  // 100).
  EXPECT_EQ(slot.startX, 250);
  EXPECT_EQ(slot.startY, 125);
  EXPECT_EQ(slot.targetX, 200);
  EXPECT_EQ(slot.anchor, 1);
  EXPECT_EQ(slot.startAnchor, 1);
  // At zoom 50 the shift is halved: centre back to top right (100, 0).
  r.zoomX = r.zoomY = 50;
  Show(r);
  r.anchor = 3;
  Show(r);
  // Centre (50, 25) to top right (100, 0), halved: 12.5 truncates to 12.
  EXPECT_EQ(slot.startX, 200 + 25);
  EXPECT_EQ(slot.startY, 100 - 12);
}

TEST_F(PictureShowTest, ShapeNames) {
  struct Case {
    std::string name;
    int32_t kind, parameter, filled;
    bool shown;
  };
  for (const Case& c : std::vector<Case>{{"<SQUARE>", 0, -1, 1, true},
                                         {"<SQUARE>FRAME", 0, -1, 0, true},
                                         {"<FRAME><SQUARE>", -1, -1, 1, false},
                                         {"<LINE>FRAME", 1, -1, 1, true},
                                         {"<CIRCLE>FRAME", 2, -1, 0, true},
                                         {"<TRI-DOWN>", 3, 1, 1, true},
                                         {"<TRI-LEFT>", 3, 2, 1, true},
                                         {"<TRI-RIGHT>", 3, 3, 1, true},
                                         {"<TRI-UP>FRAME", 3, 4, 0, true},
                                         {"<GRADY-911-119>", 5, 911119, 1, true},
                                         {"<GRADX-999-000>", 4, 999000, 1, true},
                                         {"<GRADX-99-000>", -1, -1, 1, false},
                                         {"<SQUARE", -1, -1, 1, false}}) {
    gPictures.slots.front() = PictureSlot();
    gPictures.slots.front().number = 3;
    ClearRecordedCalls();
    Show(Shape(c.name));
    const PictureSlot& slot = Slot();
    EXPECT_EQ(slot.shapeKind, c.kind) << c.name;
    EXPECT_EQ(slot.shapeParameter, c.parameter) << c.name;
    EXPECT_EQ(slot.shapeFilled, c.filled) << c.name;
    EXPECT_EQ(slot.hidden, c.shown ? 0 : 1) << c.name;
    // The shape flag is set even when the name is refused and the picture is hidden.
    EXPECT_EQ(slot.shape, 1) << c.name;
    if (c.shown) {
      EXPECT_EQ(slot.divisionsX, 40) << c.name;
      EXPECT_EQ(slot.divisionsY, 30) << c.name;
      EXPECT_EQ(slot.fileName, c.name);
      EXPECT_TRUE(Reports().empty()) << c.name;
    } else {
      EXPECT_EQ(Reports(),
                std::vector<std::string>{
                    "ShowErrorWindow(1,[ピクチャ表示]対応する図形モードがありません　＞　FileName,"
                    "選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) "
                    "<CIRCLE><GRADX-999-000><GRADY-911-119>],<processing point>)"})
          << c.name;
    }
  }
  // An unknown direction reports and keeps the previous one: none in a reset
  // slot, else the last.
  gPictures.slots.front() = PictureSlot();
  gPictures.slots.front().number = 3;
  ClearRecordedCalls();
  // The direction is unknown, but the kind is still a triangle and the picture still shows. In a
  // reset slot the parameter stays at -1.
  Show(Shape("<TRI-SIDE>"));
  EXPECT_EQ(Slot().shapeKind, 3);
  EXPECT_EQ(Slot().shapeParameter, -1);
  EXPECT_EQ(Slot().hidden, 0);
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "ShowErrorWindow(1,[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は "
                           "DOWN,LEFT,RIGHT,UP のみです,<TRI-SIDE>,<processing point>)"});
  Show(Shape("<TRI-LEFT>"));
  Show(Shape("<TRI-SIDE>"));
  EXPECT_EQ(Slot().shapeParameter, 2);
}

TEST_F(PictureShowTest, AFrameImageLoadsAtThreeByThreeAndKeepsItsSize) {
  // With kind 4, a name that is not a shape loads the file as a 3 x 3 frame of 9 graphs. The 40 x
  // 30 divisions stay as the size, and the shape kind stays -1.
  Show(Shape("pic.png"));
  EXPECT_EQ(Slot().divisionGraphs.size(), 9u);
  EXPECT_EQ(Slot().divisionsX, 40);
  EXPECT_EQ(Slot().divisionsY, 30);
  EXPECT_EQ(Slot().shapeKind, -1);
  Show(Shape("missing.png"));
  EXPECT_EQ(Slot().hidden, 1);
}

TEST_F(PictureShowTest, CutsAreReadAndKeptInsideTheImage) {
  struct Case {
    std::string name;
    int32_t cut, x, width, y, height, divisionWidth, divisionHeight;
  };
  // Each case gives the name, then the cut flag, x, width, y, height and division size. Cuts are
  // clamped to the 100 x 50 image: X0-500 keeps width 100, Y45-300 leaves 50 - 45 = 5 rows, and a
  // start of 150 is pulled back to column 99 with width 1. One division makes the division size
  // equal to the cut.
  for (const Case& c :
       std::vector<Case>{{"<CUT/X10-60/Y0-40>pic.png", 1, 10, 50, 0, 40, 50, 40},
                         {"<CUT/X0-32/Y0-32>pic.png", 1, 0, 32, 0, 32, 32, 32},
                         {"<CUT/X0-500/Y45-300>pic.png", 1, 0, 100, 45, 5, 100, 5},
                         // The second "-" is the sign of -5: the height is 5 - (-5).
                         {"<CUT/X150-10/Y-5-2>pic.png", 1, 99, 1, 0, 10, 1, 10}}) {
    gPictures.slots.front() = PictureSlot();
    gPictures.slots.front().number = 3;
    Request r;
    r.name = c.name;
    Show(r);
    const PictureSlot& slot = Slot();
    EXPECT_EQ(slot.hidden, 0) << c.name;
    EXPECT_EQ(slot.fileName, "pic.png") << c.name;
    EXPECT_EQ(
        (std::array<int32_t, 5>{slot.cut, slot.cutX, slot.cutWidth, slot.cutY, slot.cutHeight}),
        (std::array<int32_t, 5>{c.cut, c.x, c.width, c.y, c.height}))
        << c.name;
    EXPECT_EQ(slot.divisionWidth, c.divisionWidth) << c.name;
    EXPECT_EQ(slot.divisionHeight, c.divisionHeight) << c.name;
  }
  // A name missing a separator is no cut: it loads whole, here not at all.
  for (const std::string name :
       {"<CUT/X10-60/Z0-40>pic.png", "<CUT/X10/Y0-40>pic.png", "<CUT/X10-60/Y0>pic.png"}) {
    gPictures.slots.front() = PictureSlot();
    gPictures.slots.front().number = 3;
    Request r;
    r.name = name;
    Show(r);
    EXPECT_EQ(Slot().cut, 0) << name;
    EXPECT_EQ(Slot().hidden, 1) << name;
  }
}

TEST_F(PictureShowTest, TheScreenshotIsCapturedAndShown) {
  Request r;
  r.name = "<SCREENSHOT>";
  Show(r);
  const PictureSlot& slot = Slot();
  // Kind 2 captures the screen into gScreenState.screenshot, and the slot draws that same handle.
  EXPECT_EQ(slot.screenshotKind, 2);
  EXPECT_NE(gScreenState.screenshot, -1);
  EXPECT_EQ(slot.graph, gScreenState.screenshot);
  EXPECT_EQ(gScreenState.screenCaptured, 1);
  EXPECT_EQ(slot.hidden, 0);
  // Other names in "<" go to the loader unchanged: before the first map
  // capture the picture stays, showing nothing until the capture.
  r.name = "<MAP_SCREENSHOT>";
  Show(r);
  EXPECT_EQ(slot.screenshotKind, -1);
  EXPECT_EQ(slot.hidden, 0);
  EXPECT_EQ(slot.fileName, "<MAP_SCREENSHOT>");
  EXPECT_EQ(slot.graph, 0);
}

TEST_F(PictureShowTest, AMovieStartsFromItsBeginningEachTimeItIsShown) {
  data_.WriteBytes("clip.ogv", {1, 2, 3});
  // The fake graphics layer reports this path as a 64 x 32 movie, so the file loads as a movie.
  graphics_.movieFiles[data_.Path() + "clip.ogv"] = {64, 32};
  Request r;
  r.name = "clip.ogv";
  Show(r);
  graphics_.ClearLines();
  Show(r);
  std::vector<std::string> seeks;
  for (const std::string& line : graphics_.lines) {
    if (line.starts_with("SeekGraphMovie")) seeks.push_back(line);
  }
  // Only the second show is counted. It seeks exactly once, taking the movie back to its
  // beginning.
  EXPECT_EQ(seeks.size(), 1u);
  EXPECT_EQ(Slot().movie, 1);
}

TEST_F(PictureShowTest, AMapLinkedPictureFollowsTheScroll) {
  gMapState.scrollX = 400;
  gMapState.scrollY = 800;
  Request r;
  r.flags = kPictureMapLinkedFlag;
  r.x = 100;
  r.y = 50;
  Show(r);
  PictureSlot& slot = Slot();
  EXPECT_EQ(slot.mapLinked, 1);
  // With the link, the scroll is added at a quarter: 100 + 400 / 4 = 200 and 50 + 800 / 4 = 250.
  // The start matches because the picture is new.
  EXPECT_EQ(slot.targetX, 200);
  EXPECT_EQ(slot.targetY, 250);
  EXPECT_EQ(slot.startX, 200);
  r.relative = 1;
  r.x = 10;
  r.y = 0;
  Show(r);
  // A relative show adds its offset to the previous map-based target without adding the scroll
  // again: 200 + 10.
  EXPECT_EQ(slot.targetX, 210);
  EXPECT_EQ(slot.targetY, 250);
  // Unlinked relatively: the offset is taken back into screen pixels.
  r.flags = 0;
  Show(r);
  EXPECT_EQ(slot.mapLinked, 0);
  EXPECT_EQ(slot.targetX, 210 + 10 - 100);
  EXPECT_EQ(slot.targetY, 250 + 0 - 200);
  // The option bit follows flags bit 9.
  r.flags = kPictureOptionFlag;
  Show(r);
  EXPECT_EQ(slot.optionBit, 1);
}

TEST_F(PictureShowTest, PatternsBeyondTheDivisionsAreReportedAndTheFramesKept) {
  Request r;
  r.divisionsX = 2;
  r.frames = 7;
  Show(r);
  ClearRecordedCalls();
  r.pattern = 3;
  r.frames = 20;
  Show(r);
  // Two divisions across allow patterns 1 and 2 only, so pattern 3 is reported.
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "ShowErrorWindow(1,ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID3 "
                           "パターン3(Max2),※ディレイが設定されていた場合は、↓の位置とは異なります,"
                           "<processing point>)"});
  // The refused pattern leaves the earlier duration of 7 frames in place instead of the 20 frames
  // asked for.
  EXPECT_EQ(Slot().duration, 7);
  r.pattern = 2;
  Show(r);
  EXPECT_EQ(Slot().duration, 20);
}

TEST_F(PictureShowTest, ANewNameQueuesTheOldImageAndEndsTheFreeTransform) {
  data_.WritePng("other.png", 10, 10);
  Request r;
  Show(r);
  PictureSlot& slot = Slot();
  slot.freeTransform = 1;
  slot.framesLeft = 0;
  slot.targetCornerX = {0, 100, 0, 100};
  slot.targetCornerY = {0, 0, 50, 50};
  r.name = "other.png";
  r.relative = 1;
  Show(r);
  // The old name is queued for release, and releaseNumbers records the slot number, 3, against
  // that name.
  EXPECT_EQ(gPictureImageCache.releaseSet, (std::map<std::string, int32_t>{{"pic.png", 1}}));
  EXPECT_EQ(gPictureImageCache.releaseNumbers, (std::map<std::string, int32_t>{{"pic.png", 3}}));
  EXPECT_EQ(slot.freeTransform, 0);
  // The free transform ends, and the position becomes the centre of the corners, (50, 25), plus
  // the relative offset of 0.
  EXPECT_EQ(slot.targetX, 50);
  EXPECT_EQ(slot.targetY, 25);
  EXPECT_EQ(slot.fileName, "other.png");
  // Taken up again: no longer queued.
  r.name = "pic.png";
  Show(r);
  // Showing a queued name takes it out of the release set and queues the name it replaces.
  EXPECT_EQ(gPictureImageCache.releaseSet.count("pic.png"), 0u);
  EXPECT_EQ(gPictureImageCache.releaseSet.count("other.png"), 1u);
}

TEST_F(PictureShowTest, AFreeTransformPictureShownAgainMovesItsCorners) {
  Request r;
  Show(r);
  PictureSlot& slot = Slot();
  slot.freeTransform = 1;
  slot.framesLeft = 0;
  slot.targetCornerX = {0, 100, 0, 100};
  slot.targetCornerY = {0, 0, 50, 50};
  r.x = 200;
  r.y = 100;
  Show(r);
  EXPECT_EQ(slot.freeTransform, 1);
  // The corners keep their shape and move so their centre goes from (50, 25) to (200, 100), a
  // shift of (150, 75).
  EXPECT_EQ(slot.targetCornerX, (std::array<double, 4>{150, 250, 150, 250}));
  EXPECT_EQ(slot.targetCornerY, (std::array<double, 4>{75, 75, 125, 125}));
  r.relative = 1;
  r.x = 1;
  r.y = 2;
  Show(r);
  // A relative show moves each corner by the offset (1, 2).
  EXPECT_EQ(slot.targetCornerX, (std::array<double, 4>{151, 251, 151, 251}));
  EXPECT_EQ(slot.targetCornerY, (std::array<double, 4>{77, 77, 127, 127}));
}

}  // namespace
