// The free-transform and string shows, and the moves and erases of a shown
// picture: where each transition starts from, the new targets, the keep
// rules, the pattern check and the delayed forms.
#include "game/presentation/PictureMoves.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "game/interpreter/RunLoop.h"
#include "game/map/MapState.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureProperty.h"
#include "game/presentation/PictureShow.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/PictureUpdate.h"
#include "game/shell/DebugLogWindow.h"
#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {

constexpr int32_t kKeepTint = 0x1000000;

using Corners = std::array<double, 4>;

// The operands of a move; the defaults keep everything but the position.
struct Move {
  int32_t x = 0, y = 0, pattern = kKeep, opacity = kKeep, blend = 15, frames = 0, zoomX = kKeep,
          zoomY = kKeep, angle = kKeep, tint = kKeepTint, delay = 0, relative = 0;
};

// The four corners of a free-transform show, with the operands that differ
// between the cases.
struct Quad {
  std::array<int32_t, 8> corners{0, 0, 200, 0, 0, 100, 200, 100};
  int32_t opacity = 255, flags = 0, frames = 0, zoomX = kKeep, zoomY = kKeep, angle = kKeep,
          delay = 0, relative = 0, pattern = 1;
};

class PictureMovesTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    DataFolderPath = data_.Path();
    data_.WritePng("pic.png", 100, 50);
    gBasicInfo.shortSettings[kDataVersionSlot] = 300;
    gPictures.slots.emplace_back();
    gPictures.slots.back().number = 3;
    ClearRecordedCalls();
  }
  void TearDown() override {
    gPictures = PictureList();
    gPictureImageCache = PictureImageCache();
    gMapState.scrollX = 0;
    gMapState.scrollY = 0;
    RunningInterpreter = ProcessingPoint();
    gFontFaces = FontHandleCache();
    SoftModeFlag = 0;
    PresentationTest::TearDown();
  }

  static PictureSlot& Slot() { return gPictures.slots.front(); }
  // A plain picture of pic.png, fully shown at once unless frames say.
  static void ShowPlain(int32_t x, int32_t y, int32_t frames = 0, int32_t divisionsX = 1) {
    LoadPictureImageOrShape(Slot(), divisionsX, 1, x, y, 1, 255, 0, frames, 100, 100, 0, 0,
                            kNeutralTint, 0, 0, 0, "pic.png");
  }
  static void ShowQuad(const Quad& q) {
    const auto& c = q.corners;
    LoadPictureFreeTransform(Slot(), 1, 1, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                             q.pattern, q.opacity, q.flags, q.frames, q.zoomX, q.zoomY, q.angle, 0,
                             kNeutralTint, q.delay, q.relative, 5, "pic.png");
  }
  static void Run(const Move& m) {
    MovePicture(Slot(), m.x, m.y, m.pattern, m.opacity, m.blend, m.frames, m.zoomX, m.zoomY,
                m.angle, m.tint, m.delay, m.relative);
  }
  static void RunPartial(const std::array<int32_t, 8>& c, const Move& m) {
    MovePicturePartial(Slot(), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], m.pattern,
                       m.opacity, m.blend, m.frames, m.zoomX, m.zoomY, m.angle, m.tint, m.delay,
                       m.relative);
  }
  static void ShowText(const std::string& text, int32_t x, int32_t frames) {
    LoadStringPicture(Slot(), x, 10, 1, 255, 0, frames, 100, 100, 0, 0, kNeutralTint, 0, 0, text);
  }
  static std::vector<std::string> Reports() {
    std::vector<std::string> texts;
    for (const LoggedCall& call : LoggedCallsNamed("ShowErrorWindow")) texts.push_back(call.Text());
    return texts;
  }

  ImageDataFolder data_;
};

// ---- the free-transform show ----

TEST_F(PictureMovesTest, AFreeTransformShowStartsFromWhereAPlainPictureWasDrawn) {
  ShowPlain(10, 20);
  PictureSlot& slot = Slot();
  slot.anchorReference = {10, 110, 20, 70};
  Quad q;
  q.frames = 30;
  ShowQuad(q);
  EXPECT_EQ(slot.freeTransform, 1);
  EXPECT_EQ(slot.startCornerX, (Corners{10, 110, 10, 110}));
  EXPECT_EQ(slot.startCornerY, (Corners{20, 20, 70, 70}));
  EXPECT_EQ(slot.targetCornerX, (Corners{0, 200, 0, 200}));
  EXPECT_EQ(slot.targetCornerY, (Corners{0, 0, 100, 100}));
  EXPECT_EQ(slot.framesLeft, 30);
  EXPECT_EQ(slot.duration, 30);
  // It was shown before: no fade-in.
  EXPECT_EQ(slot.startOpacity, 255);

  // Even while a plain move runs, the drawn rectangle is where it starts: the
  // corners a plain picture holds belong to no transition of its own.
  slot.freeTransform = 0;
  slot.framesLeft = 20;
  slot.duration = 40;
  slot.startCornerX = {999, 999, 999, 999};
  ShowQuad(q);
  EXPECT_EQ(slot.startCornerX, (Corners{10, 110, 10, 110}));
  EXPECT_EQ(slot.startCornerY, (Corners{20, 20, 70, 70}));

  // Relative corners (5, 0) four times move the quadrilateral 5 right.
  slot.framesLeft = 0;
  q.relative = 1;
  q.corners = {5, 0, 5, 0, 5, 0, 5, 0};
  ShowQuad(q);
  EXPECT_EQ(slot.targetCornerX, (Corners{5, 205, 5, 205}));
  EXPECT_EQ(slot.targetCornerY, (Corners{0, 0, 100, 100}));
}

TEST_F(PictureMovesTest, ANewFreeTransformPictureFadesInAtItsCorners) {
  gMapState.scrollX = 40;
  gMapState.scrollY = 8;
  Quad q;
  q.flags = kPictureMapLinkedFlag | 2;
  q.frames = 10;
  q.relative = 1;  // nothing to be relative to yet
  q.angle = 900;
  ShowQuad(q);
  const PictureSlot& slot = Slot();
  EXPECT_EQ(slot.freeTransform, 1);
  EXPECT_EQ(slot.mapLinked, 1);
  // Every corner gets the same map shift of (10, 2).
  EXPECT_EQ(slot.targetCornerX, (Corners{10, 210, 10, 210}));
  EXPECT_EQ(slot.startCornerX, (Corners{10, 210, 10, 210}));
  EXPECT_EQ(slot.targetCornerY, (Corners{2, 2, 102, 102}));
  EXPECT_EQ(slot.startOpacity, 0);
  EXPECT_EQ(slot.targetOpacity, 255);
  EXPECT_EQ(slot.startBlend, 2);
  EXPECT_EQ(slot.startAngle, 900);
  EXPECT_EQ(slot.targetAngle, 900);
  EXPECT_EQ(slot.shapeKind, -1);
  EXPECT_EQ(slot.fileName, "pic.png");
}

TEST_F(PictureMovesTest, FromVersion312AFreeTransformPictureTurnsToNoZoomOrAngle) {
  // A new picture starts at the angle given (0 for the keep value); from
  // version 312 its targets are zoom 100 and angle 0 whatever was given.
  struct Case {
    int16_t version;
    int32_t angle;
    double targetZoom;
    int32_t targetAngle;
    int32_t startAngle;
    int32_t angleAfterOneFrame;
  };
  for (const Case& c : {Case{312, 900, 100, 0, 900, 870}, Case{312, kKeep, 100, 0, 0, 0},
                        Case{311, 900, 50, 900, 900, 900}, Case{311, kKeep, 50, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.angle);
    gBasicInfo.shortSettings[kDataVersionSlot] = c.version;
    Slot() = PictureSlot();
    Slot().number = 3;
    Quad q;
    q.zoomX = q.zoomY = 50;
    q.angle = c.angle;
    q.frames = 30;
    ShowQuad(q);
    EXPECT_EQ(Slot().targetZoomX, c.targetZoom);
    EXPECT_EQ(Slot().targetZoomY, c.targetZoom);
    EXPECT_EQ(Slot().targetAngle, c.targetAngle);
    EXPECT_EQ(Slot().startAngle, c.startAngle);
    UpdatePictureSlot(Slot());
    EXPECT_EQ(Slot().framesLeft, 29);
    EXPECT_EQ(GetPictureProperty(Slot(), 6), c.angleAfterOneFrame);
  }
}

TEST_F(PictureMovesTest, AFreeTransformShowFailingItsPatternCheckStaysPlain) {
  ShowPlain(0, 0);
  Quad q;
  q.pattern = 2;
  q.frames = 9;
  ShowQuad(q);
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Slot().freeTransform, 0);
  EXPECT_EQ(Slot().duration, 0);
  // A delayed one only queues.
  q.delay = 4;
  ShowQuad(q);
  ASSERT_EQ(Slot().delayInts.size(), 1u);
  EXPECT_EQ(Slot().delayInts[0],
            (std::vector<int32_t>{4, 5, 1, 1, 0, 0, 200, 0, 0, 100, 200, 100, 2, 255, 0, 9, kKeep,
                                  kKeep, kKeep, 0, kNeutralTint, 0}));
}

// ---- the string show ----

class StringPictureTest : public PictureMovesTest {
 protected:
  void SetUp() override {
    PictureMovesTest::SetUp();
    gBasicInfo.settingBytes[kCharsetSlot] = 5;
    gScreenState.fontSize = 22;
    SoftModeFlag = 1;
    MessageLanguage = 0;
    gFontFaces = FontHandleCache();
    SetupFontFaces();
  }
};

TEST_F(StringPictureTest, AStringPictureFadesInOnEveryShowAtTheSizeOfItsText) {
  ShowPlain(0, 0);
  gScreenState.textOption = 1;
  gScreenState.defaultTextSpeed = 77;
  RunningInterpreter = {4, 9, 12};
  PictureSlot& slot = Slot();
  for (int shows = 0; shows < 2; ++shows) {
    SCOPED_TRACE(shows);
    ShowText("abc\nd", 30, 20);
    EXPECT_EQ(slot.stringPicture, 1);
    EXPECT_EQ(slot.startOpacity, 0);
    EXPECT_EQ(slot.targetOpacity, 255);
    EXPECT_EQ(slot.framesLeft, 20);
    EXPECT_EQ(slot.startX, 30);
    EXPECT_EQ(slot.graph, 0);
    EXPECT_EQ(slot.previousGraph, 0);
    slot.framesLeft = 5;  // halfway through when shown again
  }
  // The old image is queued for release, without a picture number.
  EXPECT_EQ(gPictureImageCache.releaseSet, (std::map<std::string, int32_t>{{"pic.png", 1}}));
  EXPECT_TRUE(gPictureImageCache.releaseNumbers.empty());
  EXPECT_TRUE(slot.fileName.empty());
  TextObject measured;
  measured.sourceText = "abc\nd";
  const auto [width, height] = measured.MeasureTextObject();
  EXPECT_GT(width, 0);
  EXPECT_EQ(slot.divisionWidth, width);
  EXPECT_EQ(slot.previousDivisionWidth, width);
  EXPECT_EQ(slot.divisionHeight, height);
  const TextObject& text = slot.textObject;
  EXPECT_EQ(text.sourceText, "abc\nd");
  EXPECT_EQ(text.originX, 30.0f);
  EXPECT_EQ(text.originY, 10.0f);
  EXPECT_EQ(text.typingSpeed, 77.0);
  EXPECT_EQ(text.nearestNeighbourFlag, 1);
  EXPECT_EQ(text.mapEventId, 4);
  EXPECT_EQ(text.commonEventId, 9);
  EXPECT_EQ(text.eventLine, 12);

  // A move measures the text again.
  slot.textObject.sourceText = "a";
  slot.divisionWidth = 0;
  Move m;
  m.x = 60;
  Run(m);
  EXPECT_EQ(slot.divisionWidth, 11);
  EXPECT_EQ(slot.targetX, 60);
  // A partial move of a string picture moves it to the first corner.
  RunPartial({70, 80, 1, 2, 3, 4, 5, 6}, m);
  EXPECT_EQ(slot.freeTransform, 0);
  EXPECT_EQ(slot.targetX, 70);
  EXPECT_EQ(slot.targetY, 80);
}

// ---- moves ----

TEST_F(PictureMovesTest, MovesStartFromWhereThePictureIsNow) {
  ShowPlain(0, 0);
  PictureSlot& slot = Slot();
  // Frames 0: every target in place at once.
  Move m;
  m.x = 100;
  m.y = 40;
  m.opacity = 55;
  Run(m);
  EXPECT_EQ(slot.targetX, 100);
  EXPECT_EQ(slot.startX, 0);
  EXPECT_EQ(slot.framesLeft, 0);
  EXPECT_EQ(slot.duration, 0);
  // The next move settles the last one: starts are the targets.
  m.frames = 40;
  m.x = 500;
  m.opacity = 255;
  m.tint = 0;
  Run(m);
  EXPECT_EQ(slot.startX, 100);
  EXPECT_EQ(slot.startOpacity, 55);
  EXPECT_EQ(slot.targetTint, (std::array<int32_t, 3>{-254, -254, -254}));
  // Halfway (20 of 40 frames left after this frame's step), a 20-frame move.
  slot.framesLeft = 21;
  m.frames = 20;
  m.x = 0;
  m.tint = kKeepTint;
  Run(m);
  EXPECT_EQ(slot.startX, 300);
  EXPECT_EQ(slot.startOpacity, 155);
  EXPECT_EQ(slot.startTint, (std::array<int32_t, 3>{-127, -127, -127}));
  EXPECT_EQ(slot.framesLeft, 20);
  EXPECT_EQ(slot.duration, 20);
  // Relative: the offset is added to where it is now.
  slot.framesLeft = 0;
  m.relative = 1;
  m.x = 7;
  m.y = -3;
  Run(m);
  EXPECT_EQ(slot.targetX, 7);
  EXPECT_EQ(slot.targetY, 37);
}

TEST_F(PictureMovesTest, TheZoomsAreTakenOnlyTogether) {
  ShowPlain(0, 0);
  Move m;
  m.zoomX = 150;
  Run(m);
  EXPECT_EQ(Slot().targetZoomX, 100);
  EXPECT_EQ(Slot().targetZoomY, 100);
  m.zoomY = 80;
  m.angle = -999999;  // an ordinary value
  m.blend = 3;
  Run(m);
  EXPECT_EQ(Slot().targetZoomX, 150);
  EXPECT_EQ(Slot().targetZoomY, 80);
  EXPECT_EQ(Slot().targetAngle, -999999);
  EXPECT_EQ(Slot().targetBlend, 3);
}

TEST_F(PictureMovesTest, AFreeTransformPictureMovesAsAWholeAndKeepsItsOpacity) {
  Quad q;
  ShowQuad(q);
  PictureSlot& slot = Slot();
  Move m;
  m.x = 300;
  m.y = 300;
  m.frames = 40;
  m.opacity = 0;
  Run(m);
  // Centred on (300, 300); the plain position is left alone.
  EXPECT_EQ(slot.targetCornerX, (Corners{200, 400, 200, 400}));
  EXPECT_EQ(slot.targetCornerY, (Corners{250, 250, 350, 350}));
  EXPECT_EQ(slot.targetX, 0);
  slot.framesLeft = 21;
  m.frames = 20;
  m.x = 100;
  Run(m);
  EXPECT_EQ(slot.startCornerX, (Corners{100, 300, 100, 300}));
  EXPECT_EQ(slot.startOpacity, 255);
  EXPECT_EQ(slot.targetCornerX, (Corners{0, 200, 0, 200}));
}

TEST_F(PictureMovesTest, APatternBeyondTheDivisionsIsReportedAndStartsNoMove) {
  ShowPlain(0, 0, 0, 2);
  ClearRecordedCalls();
  Move m;
  m.pattern = 3;
  m.frames = 12;
  Run(m);
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "ShowErrorWindow(1,ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID3 "
                           "パターン3(Max2),※ディレイが設定されていた場合は、↓の位置とは異なります,"
                           "<processing point>)"});
  EXPECT_EQ(Slot().duration, 0);
  // A partial move that fails it does not become free-transform.
  RunPartial({0, 0, 9, 0, 0, 9, 9, 9}, m);
  EXPECT_EQ(Slot().freeTransform, 0);
  EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(PictureMovesTest, APartialMoveStartsFromThePlainPicturesRectangle) {
  // 100 x 50 at (30, 40), anchor 1, zoom 100, scale 1, no transition.
  LoadPictureImageOrShape(Slot(), 1, 1, 30, 40, 1, 255, 0, 0, 100, 100, 0, 1, kNeutralTint, 0, 0,
                          0, "pic.png");
  PictureSlot& slot = Slot();
  slot.framesLeft = -1;
  Move m;
  m.frames = 10;
  RunPartial({0, 0, 50, 0, 0, 50, 50, 50}, m);
  EXPECT_EQ(slot.anchorReference, (std::array<double, 4>{-20, 80, 15, 65}));
  EXPECT_EQ(slot.startCornerX, (Corners{-20, 80, -20, 80}));
  EXPECT_EQ(slot.startCornerY, (Corners{15, 15, 65, 65}));
  EXPECT_EQ(slot.targetCornerX, (Corners{0, 50, 0, 50}));
  EXPECT_EQ(slot.freeTransform, 1);
  EXPECT_EQ(slot.framesLeft, 10);
  // At scale 1 the far edges reach half a pixel further: 99.5 wide ends at
  // 110, not 109.
  slot.freeTransform = 0;
  slot.framesLeft = -1;
  slot.anchor = 0;
  slot.targetX = 10;
  slot.targetZoomX = 99.5;
  RunPartial({0, 0, 0, 0, 0, 0, 0, 0}, m);
  EXPECT_EQ(slot.anchorReference[0], 10);
  EXPECT_EQ(slot.anchorReference[1], 110);

  // Scale 2 has no half pixel; a running transition interpolates the edges
  // (D = max(1, duration)): anchor 0, from (0, 0) at zoom 200 to (100, 60) at
  // zoom 100, half way.
  RuntimeSettings.ScreenScale = 2;
  slot.freeTransform = 0;
  slot.anchor = slot.startAnchor = 0;
  slot.startX = 0;
  slot.startY = 0;
  slot.targetX = 100;
  slot.targetY = 60;
  slot.startZoomX = slot.startZoomY = 200;
  slot.targetZoomX = slot.targetZoomY = 100;
  slot.framesLeft = 5;
  slot.duration = 10;
  RunPartial({0, 0, 0, 0, 0, 0, 0, 0}, m);
  EXPECT_EQ(slot.anchorReference, (std::array<double, 4>{50, 200, 30, 105}));
  // With frames left and no duration it divides by 1: the start edges.
  slot.freeTransform = 0;
  slot.framesLeft = 1;
  slot.duration = 0;
  slot.startZoomX = slot.startZoomY = 200;
  RunPartial({0, 0, 0, 0, 0, 0, 0, 0}, m);
  EXPECT_EQ(slot.anchorReference, (std::array<double, 4>{0, 200, 0, 100}));
}

// ---- erases ----

TEST_F(PictureMovesTest, ErasesFadeOutOnceAndZeroFramesHideAtOnce) {
  ShowPlain(0, 0);
  PictureSlot& slot = Slot();
  ErasePicture(slot, 30, 0, 0);
  EXPECT_EQ(slot.eraseAtEnd, 1);
  EXPECT_EQ(slot.framesLeft, 30);
  EXPECT_EQ(slot.duration, 30);
  EXPECT_EQ(slot.startTint, (std::array<int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(slot.targetTint, (std::array<int32_t, 3>{-254, -254, -254}));
  EXPECT_EQ(slot.hidden, 0);
  // A second erase is ignored.
  ErasePicture(slot, 0, 0, kKeepTint);
  EXPECT_EQ(slot.framesLeft, 30);
  EXPECT_EQ(slot.hidden, 0);

  ShowPlain(0, 0);
  ErasePicture(slot, 0, 0, kKeepTint);
  EXPECT_EQ(slot.hidden, 1);
  EXPECT_EQ(slot.graph, 0);
  EXPECT_EQ(slot.previousGraph, 0);
  EXPECT_EQ(slot.targetTint, (std::array<int32_t, 3>{0, 0, 0}));

  // Finishing: the image goes to the release list with the number.
  FinishPictureErase(slot);
  EXPECT_EQ(slot.unloaded, 1);
  EXPECT_EQ(gPictureImageCache.releaseNumbers, (std::map<std::string, int32_t>{{"pic.png", 3}}));
}

TEST_F(PictureMovesTest, DelayedMovesAndErasesQueueWithTheirWatchLines) {
  ShowPlain(0, 0);
  Move m;
  m.delay = 2;
  m.x = 9;
  Run(m);
  RunPartial({1, 2, 3, 4, 5, 6, 7, 8}, m);
  ErasePicture(Slot(), 6, 1, 7);
  EXPECT_EQ(Slot().delayInts,
            (std::vector<std::vector<int32_t>>{
                {2, 2, 9, 0, kKeep, kKeep, 15, 0, kKeep, kKeep, kKeep, kKeepTint, 0},
                {2, 6, 1, 2, 3, 4, 5, 6, 7, 8, kKeep, kKeep, 15, 0, kKeep, kKeep, kKeep,
                 kKeepTint, 0},
                {1, 3, 6, 7}}));
  EXPECT_EQ(Slot().delayStrings, (std::vector<std::vector<std::string>>{{""}, {""}, {""}}));
  EXPECT_EQ(Slot().targetX, 0);
  EXPECT_EQ(Slot().eraseAtEnd, 0);

  TestPlayFlag = 1;
  DebugLogWindowOpen = 1;
  PictureWatchSet = {{3, 1}};
  Run(m);
  ErasePicture(Slot(), 6, 1, 7);
  ASSERT_EQ(Slot().delayStrings.size(), 5u);
  EXPECT_TRUE(Slot().delayStrings[3][1].starts_with("# PictureWatch=> 3 <Move/D>"));
  EXPECT_TRUE(Slot().delayStrings[4][1].starts_with("# PictureWatch=> 3 <Delete/D>"));
  DebugLogWindowOpen = 0;
  PictureWatchSet.clear();
}

// The list forms act on the slot at the index and ignore one outside it.
TEST_F(PictureMovesTest, TheListFormsActOnTheSlotAtTheIndex) {
  ShowPlain(0, 0);
  MovePicture(0, 5, 6, kKeep, kKeep, 15, 0, kKeep, kKeep, kKeep, kKeepTint, 0, 0);
  EXPECT_EQ(Slot().targetX, 5);
  MovePicture(1, 7, 7, kKeep, kKeep, 15, 0, kKeep, kKeep, kKeep, kKeepTint, 0, 0);
  MovePicturePartial(-1, 0, 0, 0, 0, 0, 0, 0, 0, kKeep, kKeep, 15, 0, kKeep, kKeep, kKeep,
                     kKeepTint, 0, 0);
  ErasePicture(4, 0, 0, 0);
  ClearPictureDelayQueues(9);
  RecordPictureMover(2, 1, 2, 3, 4);
  EXPECT_EQ(Slot().targetX, 5);
  EXPECT_EQ(Slot().eraseAtEnd, 0);
}

}  // namespace
