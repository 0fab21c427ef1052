// Picture properties: positions through a running move and the map link,
// sizes, zooms, opacity and angle as shown now, corners, the shown and typed
// states, the movie's position and length, and the mouse-over test by box
// and by outline, by data version.
#include "game/presentation/PictureProperty.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/map/MapState.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureMoves.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureShow.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/PictureSteps.h"
#include "game/presentation/PictureUpdate.h"
#include "game/shell/InputState.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {

class PicturePropertyTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    gMapState = MapState();
    gInputState = InputState();
    gPictures = PictureList();
  }
  void TearDown() override {
    gMapState = MapState();
    gInputState = InputState();
    gPictures = PictureList();
    PresentationTest::TearDown();
  }

  // An opaque w x h image picture with its top-left corner at (x, y).
  PictureSlot Image(double x, double y, int w, int h) {
    PictureSlot slot;
    slot.number = 1;
    slot.unloaded = 0;
    slot.divisionGraphs = {graphics_.CreateEmptyGraph(w, h, 0)};
    slot.divisionWidth = slot.previousDivisionWidth = w;
    slot.divisionHeight = slot.previousDivisionHeight = h;
    slot.targetX = slot.startX = x;
    slot.targetY = slot.startY = y;
    slot.targetOpacity = slot.startOpacity = 255;
    return slot;
  }
  // A free-transform picture with corners 1 to 4 (top left, top right,
  // bottom left, bottom right) where given.
  PictureSlot FreeTransform(std::array<double, 4> x, std::array<double, 4> y) {
    PictureSlot slot = Image(0, 0, 16, 16);
    slot.freeTransform = 1;
    slot.targetCornerX = slot.startCornerX = x;
    slot.targetCornerY = slot.startCornerY = y;
    return slot;
  }
  static int32_t MouseOver(PictureSlot& slot, int x, int y) {
    gInputState.mouseX = x;
    gInputState.mouseY = y;
    return GetPictureProperty(slot, 8);
  }
  static void SetVersion(int version) { gBasicInfo.shortSettings[kDataVersionSlot] = version; }
};

TEST_F(PicturePropertyTest, PositionsFollowTheMoveAndTheMapLink) {
  PictureSlot slot = Image(0, 0, 32, 32);
  MovePicture(slot, 100, 50, kKeepPictureValue, kKeepPictureValue, kKeepPictureBlend, 10,
              kKeepPictureValue, kKeepPictureValue, kKeepPictureValue, kPictureKeepTintFlag, 0, 0);
  UpdatePictureSlot(slot);
  EXPECT_EQ(GetPictureProperty(slot, 0), 10);
  EXPECT_EQ(GetPictureProperty(slot, 1), 5);
  for (int i = 0; i < 12; ++i) UpdatePictureSlot(slot);
  EXPECT_EQ(GetPictureProperty(slot, 0), 100);
  EXPECT_EQ(GetPictureProperty(slot, 1), 50);

  // A map-linked picture is placed on the map: its screen position is taken
  // without the scroll (quarter pixels), as is the offset added.
  PictureSlot linked = Image(200, 130, 32, 32);
  linked.mapLinked = 1;
  linked.offsetX = 3;
  gMapState.scrollX = 400;
  gMapState.scrollY = -123;
  EXPECT_EQ(GetPictureProperty(linked, 0), 103);
  EXPECT_EQ(GetPictureProperty(linked, 1), 160);
  linked.mapLinked = 0;
  EXPECT_EQ(GetPictureProperty(linked, 0), 203);

  // A free-transform picture answers the mean of its corners, each sum
  // truncated; its corners come without the offset.
  PictureSlot warped = FreeTransform({10.5, 21, 30, 41.9}, {0, 0, 8, 8});
  warped.offsetX = 3;
  warped.mapLinked = 1;
  EXPECT_EQ(GetPictureProperty(warped, 0), 25 + 3 - 100);
  EXPECT_EQ(GetPictureProperty(warped, 1), 4 + 30);
  EXPECT_EQ(GetPictureProperty(warped, 13), -89);  // truncated toward 0
  EXPECT_EQ(GetPictureProperty(warped, 19), -58);
  EXPECT_EQ(GetPictureProperty(warped, 20), 8 + 30);
}

TEST_F(PicturePropertyTest, ValuesAsShownNow) {
  PictureSlot slot = Image(0, 0, 40, 20);
  slot.startOpacity = 0;
  slot.targetAngle = 900;
  slot.duration = 10;
  slot.framesLeft = 5;
  slot.targetPattern = 3;
  EXPECT_EQ(GetPictureProperty(slot, 2), 40);
  EXPECT_EQ(GetPictureProperty(slot, 3), 20);
  EXPECT_EQ(GetPictureProperty(slot, 4), 3);
  EXPECT_EQ(GetPictureProperty(slot, 5), 128);
  EXPECT_EQ(GetPictureProperty(slot, 6), 450);
  // A shape's size is its stored size times its target zoom.
  PictureSlot shape;
  shape.shape = 1;
  shape.shapeKind = 0;
  shape.divisionsX = 40;
  shape.divisionsY = 30;
  shape.targetZoomX = 150;
  shape.targetZoomY = 50;
  EXPECT_EQ(GetPictureProperty(shape, 2), 60);
  EXPECT_EQ(GetPictureProperty(shape, 3), 15);

  struct Zooms {
    double x, y;
    int expected;
  };
  for (const Zooms& z : {Zooms{100, 50, 50}, Zooms{80, 50, 80}, Zooms{100, 100, 100}}) {
    PictureSlot zoomed;
    zoomed.targetZoomX = zoomed.startZoomX = z.x;
    zoomed.targetZoomY = zoomed.startZoomY = z.y;
    EXPECT_EQ(GetPictureProperty(zoomed, 7), z.expected) << z.x << " " << z.y;
    EXPECT_EQ(GetPictureProperty(zoomed, 11), static_cast<int>(z.x));
    EXPECT_EQ(GetPictureProperty(zoomed, 12), static_cast<int>(z.y));
  }

  // Corners only for free-transform pictures; unknown kinds answer -1.
  for (int kind : {13, 16, 20, -1, 23, 1000}) EXPECT_EQ(GetPictureProperty(slot, kind), -1);
}

TEST_F(PicturePropertyTest, AnErasingPictureIsShownUntilItsFramesRunOut) {
  PictureSlot slot = Image(0, 0, 16, 16);
  EXPECT_EQ(GetPictureProperty(slot, 9), 1);
  ErasePicture(slot, 2, 0, kPictureKeepTintFlag);
  EXPECT_EQ(GetPictureProperty(slot, 9), 1);
  UpdatePictureSlot(slot);
  EXPECT_EQ(GetPictureProperty(slot, 9), 1);
  UpdatePictureSlot(slot);
  EXPECT_EQ(GetPictureProperty(slot, 9), 0);
  slot = Image(0, 0, 16, 16);
  slot.hidden = 1;
  EXPECT_EQ(GetPictureProperty(slot, 9), 0);
}

TEST_F(PicturePropertyTest, TypingIsFinishedOnceTheNextStepReachesTheEnd) {
  PictureSlot slot;
  EXPECT_EQ(GetPictureProperty(slot, 10), -1);
  slot.stringPicture = 1;
  slot.textObject.workingText = "abcde";
  slot.textObject.typingSpeed = 30;
  slot.textObject.skippedUnits = 0;
  // trunc(progress) + skipped - step x speed / 30 + 1 against 5 bytes.
  struct Case {
    double progress;
    int32_t skipped;
    int expected;
  };
  for (const Case& c : {Case{4.9, 0, 0}, Case{5.2, 0, 1}, Case{2.5, 3, 1}}) {
    slot.textObject.typingProgress = c.progress;
    slot.textObject.skippedUnits = c.skipped;
    EXPECT_EQ(GetPictureProperty(slot, 10), c.expected) << c.progress;
  }
}

TEST_F(PicturePropertyTest, MovieLengthAndThePositionNearItsEnd) {
  graphics_.movieFiles["m.mp4"] = {64, 48};
  PictureSlot slot;
  slot.movie = 1;
  slot.graph = graphics_.LoadGraphFromFile("m.mp4", 0);
  graphics_.movieFrameCounts[slot.graph] = 300;
  graphics_.movieFrameDurations[slot.graph] = 33333;
  EXPECT_EQ(GetPictureProperty(slot, 22), 9999);
  struct Case {
    int32_t playing, position, expected;
  };
  for (const Case& c : {Case{0, 9979, 9999}, Case{1, 9979, 9979}, Case{0, 9974, 9974},
                        Case{0, 9999, 9999}, Case{0, 0, 0}}) {
    slot.moviePlaying = c.playing;
    graphics_.moviePositions[slot.graph] = c.position;
    EXPECT_EQ(GetPictureProperty(slot, 21), c.expected) << c.playing << " " << c.position;
  }
  // A graph without a movie answers what the movie calls give it.
  PictureSlot still = Image(0, 0, 8, 8);
  still.graph = still.divisionGraphs[0];
  EXPECT_EQ(GetPictureProperty(still, 22), 0);
}

TEST_F(PicturePropertyTest, TheBoxTestCountsTheEdgesAsOver) {
  PictureSlot slot = Image(10, 20, 64, 32);
  struct Case {
    int x, y, over;
  };
  for (const Case& c : {Case{74, 30, 1}, Case{10, 52, 1}, Case{75, 30, 0}, Case{9, 30, 0},
                        Case{40, 53, 0}}) {
    EXPECT_EQ(MouseOver(slot, c.x, c.y), c.over) << c.x << "," << c.y;
  }
  // The geometry pass recorded the drawn rectangle and drew nothing.
  EXPECT_EQ(slot.anchorReference, (std::array<double, 4>{10, 74, 20, 52}));
  for (const std::string& line : graphics_.lines) EXPECT_FALSE(line.starts_with("Draw")) << line;
  slot.hidden = 1;
  EXPECT_EQ(MouseOver(slot, 40, 30), 0);
}

TEST_F(PicturePropertyTest, ATurnedPictureIsTestedByItsOutlineFromVersion230) {
  // 100 x 100 at the origin turned by 45 degrees about its centre: a diamond
  // reaching 70.7 pixels from (50, 50).
  struct Case {
    int version;
    int x, y, over;
  };
  const std::vector<Case> cases{{230, 5, 5, 0},      {230, 110, 50, 1}, {230, 50, 50, 1},
                                {229, 5, 5, 1},      {229, 110, 50, 0},
                                // On a corner the distance truncates to 0: over.
                                {230, 50, -20, 1}, {230, 50, -22, 0}};
  for (const Case& c : cases) {
    SetVersion(c.version);
    PictureSlot slot = Image(0, 0, 100, 100);
    slot.targetAngle = slot.startAngle = 450;
    EXPECT_EQ(MouseOver(slot, c.x, c.y), c.over) << c.version << ": " << c.x << "," << c.y;
  }
  // The angle offset effect turns the picture as well.
  SetVersion(230);
  PictureSlot turned = Image(0, 0, 100, 100);
  turned.effect13 = {450, 450, 0, 0};
  EXPECT_EQ(MouseOver(turned, 5, 5), 0);
  EXPECT_EQ(MouseOver(turned, 110, 50), 1);
  // Shapes keep the box test.
  turned.shape = 1;
  turned.shapeKind = 0;
  turned.divisionsX = turned.divisionsY = 100;
  EXPECT_EQ(MouseOver(turned, 5, 5), 1);
}

TEST_F(PicturePropertyTest, AFreeTransformPictureIsTestedByItsTriangles) {
  // A diamond: corners 1 top, 2 right, 3 left, 4 bottom.
  const std::array<double, 4> x{50, 100, 0, 50};
  const std::array<double, 4> y{0, 50, 50, 100};
  SetVersion(230);
  PictureSlot slot = FreeTransform(x, y);
  EXPECT_EQ(MouseOver(slot, 50, 50), 1);
  EXPECT_EQ(MouseOver(slot, 80, 40), 1);
  EXPECT_EQ(MouseOver(slot, 10, 10), 0);
  EXPECT_EQ(MouseOver(slot, 101, 50), 0);
  // Before 230 the box of the drawn points.
  SetVersion(229);
  EXPECT_EQ(MouseOver(slot, 10, 10), 1);
  EXPECT_EQ(MouseOver(slot, 100, 100), 1);
  EXPECT_EQ(MouseOver(slot, 101, 50), 0);
  // The corners as drawn: 1, 2, 4, 3.
  EXPECT_EQ(slot.drawnCorners, (std::array<double, 8>{50, 100, 50, 0, 0, 50, 100, 50}));
}

TEST_F(PicturePropertyTest, TheListFormAnswersForTheSlotAtTheIndex) {
  gPictures.slots.push_back(Image(7, 8, 16, 16));
  gPictures.slots.push_back(Image(9, 10, 16, 16));
  EXPECT_EQ(GetPictureProperty(1, 0), 9);
  EXPECT_EQ(GetPictureProperty(0, 1), 8);
}

}  // namespace
