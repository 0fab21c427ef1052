// Drawing one picture, read from the recorded graphics calls: placement by
// anchor, zoom and transition, erasing, rotation by data version, tints and
// the additive pass, the tone base, blend kinds, patterns, cuts, the effects,
// free transforms, shapes, gradients and frames, the looping map, the limits,
// the draw flag and the draw state put back.
#include "game/presentation/PictureDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "game/map/MapState.h"
#include "game/presentation/PictureSlot.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// The two calls every drawn picture ends with, putting the blend mode and colour scale back to
// their plain values.
const std::string kStateBack[] = {"SetBlendMode(0,255)", "SetDrawColorScale(255,255,255)"};

// Soft mode is switched off and the map state cleared for each test; TearDown also restores the
// texture filter, because one test sets it to 6.
class PictureDrawTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    savedSoftMode_ = SoftModeFlag;
    SoftModeFlag = 0;
    // A fresh map state keeps the looping-map test's scroll and loop flag out of the other tests.
    gMapState = MapState();
  }
  void TearDown() override {
    SoftModeFlag = savedSoftMode_;
    gMapState = MapState();
    DrawFilterSetting = 0;
    PresentationTest::TearDown();
  }

  // An opaque image picture of w x h divisions, shown at once at (x, y).
  PictureSlot Image(double x, double y, int w = 64, int h = 32, int divisions = 1) {
    // Number 1 is positive, so the screen tone is never taken as a base; start and target values
    // are equal, so nothing moves between them.
    PictureSlot slot;
    slot.number = 1;
    slot.unloaded = 0;
    for (int i = 0; i < divisions; ++i) {
      // Each division is a fresh empty graph; Draw later renames these handles d1, d2 ... in this
      // order.
      slot.divisionGraphs.push_back(graphics_.CreateEmptyGraph(w, h, 0));
    }
    slot.divisionWidth = slot.previousDivisionWidth = w;
    slot.divisionHeight = slot.previousDivisionHeight = h;
    slot.targetX = slot.startX = x;
    slot.targetY = slot.startY = y;
    slot.targetOpacity = slot.startOpacity = 255;
    return slot;
  }
  // A shape picture of the kind, w x h pixels at (x, y).
  static PictureSlot Shape(int32_t kind, double x, double y, int w, int h, int32_t parameter = -1) {
    PictureSlot slot;
    slot.number = 1;
    slot.unloaded = 0;
    slot.shape = 1;
    slot.shapeKind = kind;
    slot.shapeParameter = parameter;
    slot.divisionsX = w;
    slot.divisionsY = h;
    slot.targetX = slot.startX = x;
    slot.targetY = slot.startY = y;
    slot.targetOpacity = slot.startOpacity = 255;
    return slot;
  }
  // The recorded lines, the slot's division graphs named d1, d2 ... in order.
  Lines Draw(PictureSlot& slot, bool drawFlag = true) {
    // Clearing first leaves only this draw's calls in the log.
    graphics_.ClearLines();
    DrawPicture(slot, drawFlag);
    // The map is built after DrawPicture, from the graphs the slot holds once the draw has run.
    std::map<std::string, std::string> names;
    for (size_t i = 0; i < slot.divisionGraphs.size(); ++i) {
      names[graphics_.NameOf(slot.divisionGraphs[i])] = "d" + std::to_string(i + 1);
    }
    Lines lines;
    for (const std::string& line : graphics_.lines) {
      std::string renamed;
      size_t at = 0;
      while (at < line.size()) {
        // Each pass looks for the next "graph" token after the text already copied into renamed.
        const size_t start = line.find("graph", at);
        if (start == std::string::npos) break;
        // 5 is the length of "graph"; all following digits are taken, so "graph12" is looked up
        // whole and never matched as "graph1".
        size_t end = start + 5;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])) != 0) ++end;
        auto found = names.find(line.substr(start, end - start));
        renamed += line.substr(at, start - at);
        // Tokens naming other handles, such as a derived cut region "graph2", are copied
        // unchanged.
        renamed += found != names.end() ? found->second : line.substr(start, end - start);
        at = end;
      }
      // This appends the text after the last token, or the whole line when no token was found.
      lines.push_back(renamed + line.substr(std::min(at, line.size())));
    }
    return lines;
  }
  // The lines that start with the name.
  Lines Named(PictureSlot& slot, const std::string& name) {
    Lines found;
    for (const std::string& line : Draw(slot)) {
      // Matching the name with its "(" stops it from matching a longer call name it is a prefix
      // of.
      if (line.starts_with(name + "(")) found.push_back(line);
    }
    return found;
  }
  // The data version decides the rotation call and whether negative numbers take the screen tone.
  static void SetVersion(int version) { gBasicInfo.shortSettings[kDataVersionSlot] = version; }

 private:
  int savedSoftMode_ = 0;
};

TEST_F(PictureDrawTest, APlainPictureIsDrawnOnceWithItsAnchorAndZoomAndTheStateIsPutBack) {
  PictureSlot slot = Image(100, 100);
  // Anchor 1 centres the box: zoom 200 makes the 64x32 image 128x64, so the left is 100 - 64 = 36
  // and the top 100 - 32 = 68; anchorReference keeps left, right, top and bottom in that order.
  slot.anchor = slot.startAnchor = 1;
  slot.targetZoomX = slot.startZoomX = slot.targetZoomY = slot.startZoomY = 200;
  EXPECT_EQ(Draw(slot), (Lines{"SetBlendMode(1,255)", "SetDrawColorScale(255,255,255)",
                               "DrawGraphStretched(36,68,164,132,d1,1)", kStateBack[0],
                               kStateBack[1]}));
  EXPECT_EQ(slot.anchorReference, (std::array<double, 4>{36, 164, 68, 132}));
  EXPECT_EQ(slot.lastBlendParameter, 255);
  // The draw leaves a duration of 1.
  EXPECT_EQ(slot.duration, 1);
}

TEST_F(PictureDrawTest, HiddenUnloadedOffScreenTransparentOrPatternlessPicturesDrawNothing) {
  PictureSlot hidden = Image(0, 0);
  hidden.hidden = 1;
  hidden.duration = 0;
  EXPECT_TRUE(Draw(hidden).empty());
  EXPECT_EQ(hidden.duration, 0);
  // The hidden picture keeps anchorReference at -100, so it returns before any box is worked out.
  EXPECT_EQ(hidden.anchorReference[0], -100.0);
  PictureSlot unloaded = Image(0, 0);
  unloaded.unloaded = 1;
  EXPECT_TRUE(Draw(unloaded).empty());
  // Culling: right of, below, left of and above the 640 x 480 screen.
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {641, 0}, {0, 481}, {-65, 0}, {0, -43}}) {
    PictureSlot slot = Image(x, y);
    EXPECT_TRUE(Draw(slot).empty()) << x << "," << y;
  }
  // Ten rows above the screen still draw.
  PictureSlot high = Image(0, -42);
  EXPECT_FALSE(Draw(high).empty());
  PictureSlot clear = Image(0, 0);
  clear.targetOpacity = clear.startOpacity = 0;
  EXPECT_TRUE(Draw(clear).empty());
  PictureSlot noPattern = Image(0, 0);
  noPattern.targetPattern = 0;
  EXPECT_TRUE(Draw(noPattern).empty());
  PictureSlot noDivisions = Image(0, 0, 64, 32, 0);
  EXPECT_TRUE(Draw(noDivisions).empty());
  // A degenerate image: the draw state is set and put back, nothing drawn.
  PictureSlot flat = Image(0, 0, 64, 0);
  EXPECT_EQ(Draw(flat), (Lines{"SetBlendMode(1,255)", "SetDrawColorScale(255,255,255)",
                               kStateBack[0], kStateBack[1]}));
}

TEST_F(PictureDrawTest, PatternsBeyondTheDivisionsShowTheLastAndTheAnimationOverridesThem) {
  struct Case {
    int32_t pattern;
    int32_t animationInterval;
    std::string graph;
  };
  // With three divisions, pattern 2 picks d2, while 5 and -1 both fall back to the last division,
  // d3; a nonzero animation interval overrides the pattern, and pattern 1 then shows d2.
  for (const Case& c : std::vector<Case>{
           {2, 0, "d2"}, {5, 0, "d3"}, {-1, 0, "d3"}, {1, 4, "d2"}}) {
    PictureSlot slot = Image(0, 0, 10, 10, 3);
    slot.targetPattern = c.pattern;
    slot.patternAnimation = {1, 3, 0, c.animationInterval, 1, 2};
    const Lines drawn = Named(slot, "DrawGraphStretched");
    ASSERT_EQ(drawn.size(), 1u) << c.pattern;
    EXPECT_EQ(drawn[0], "DrawGraphStretched(0,0,10,10," + c.graph + ",1)") << c.pattern;
  }
}

TEST_F(PictureDrawTest, ATransitionInterpolatesAndAnEraseFadesWhereThePictureStands) {
  PictureSlot slot = Image(100, 0);
  slot.startX = 0;
  slot.duration = 10;
  slot.framesLeft = 4;
  // With 4 of 10 frames left, x moves from 0 towards 100 as 100 - 100 * 4 / 10 = 60.
  EXPECT_EQ(Named(slot, "DrawGraphStretched"), Lines{"DrawGraphStretched(60,0,124,32,d1,1)"});
  slot.framesLeft = 0;
  EXPECT_EQ(Named(slot, "DrawGraphStretched"), Lines{"DrawGraphStretched(100,0,164,32,d1,1)"});
  // Positions truncate downwards: -0.5 is drawn at -1.
  PictureSlot half = Image(-0.5, 0);
  EXPECT_EQ(Named(half, "DrawGraphStretched"), Lines{"DrawGraphStretched(-1,0,63,32,d1,1)"});

  // During an erase the box uses the target x of 50, which is also copied into startX, while
  // opacity still moves halfway from 0 to 200, giving 100.
  PictureSlot erasing = Image(50, 0);
  erasing.startX = 0;
  erasing.targetOpacity = 200;
  erasing.startOpacity = 0;
  erasing.duration = 20;
  erasing.framesLeft = 10;
  erasing.eraseAtEnd = 1;
  const Lines lines = Draw(erasing);
  EXPECT_EQ(lines[0], "SetBlendMode(1,100)");
  EXPECT_EQ(lines[2], "DrawGraphStretched(50,0,114,32,d1,1)");
  EXPECT_EQ(erasing.startX, 50);
  EXPECT_EQ(erasing.lastBlendParameter, 100);
}

TEST_F(PictureDrawTest, ARotatedPictureTurnsAboutItsCentreWithTheCallOfItsDataVersion) {
  struct Case {
    int version;
    std::string draw;
  };
  // Angles are in tenths of a degree; 900 turns the 64x32 image about its centre (132, 116), while
  // anchorReference keeps the unturned box.
  for (const Case& c : std::vector<Case>{
           {230, "DrawGraphRotatedScaledXYFast(132,116,32,16,1,1,1.5707963705062866,d1,1,0,0)"},
           {229, "DrawGraphRotatedF(132,116,1,1.57079632675,d1,1,0,0)"}}) {
    SetVersion(c.version);
    PictureSlot slot = Image(100, 100);
    slot.targetAngle = slot.startAngle = 900;
    EXPECT_EQ(Draw(slot)[2], c.draw) << c.version;
    EXPECT_EQ(slot.anchorReference, (std::array<double, 4>{100, 164, 100, 132}));
  }
  // Old data: one zoom, zoom y where zoom x is 100; the two-zoom call scales
  // both axes and the centre moves with the zoom.
  PictureSlot zoomed = Image(100, 100);
  zoomed.targetAngle = zoomed.startAngle = 450;
  zoomed.targetZoomY = zoomed.startZoomY = 50;
  EXPECT_EQ(Named(zoomed, "DrawGraphRotatedF")[0],
            "DrawGraphRotatedF(132,108,0.5,0.785398163375,d1,1,0,0)");
  SetVersion(306);
  EXPECT_EQ(Named(zoomed, "DrawGraphRotatedScaledXYFast")[0],
            "DrawGraphRotatedScaledXYFast(132,108,32,16,1,0.5,0.7853981852531433,d1,1,0,0)");
  // A whole turn is no rotation.
  PictureSlot whole = Image(0, 0);
  // -3600 is a whole number of turns, so the plain stretched call is used.
  whole.targetAngle = whole.startAngle = -3600;
  EXPECT_EQ(Named(whole, "DrawGraphStretched").size(), 1u);
}

TEST_F(PictureDrawTest, TintsScaleTheColourAndABrightTintAddsASecondPass) {
  struct Case {
    std::array<int32_t, 3> tint;
    Lines colourLines;
  };
  const std::string drawn = "DrawGraphStretched(0,0,64,32,d1,1)";
  // A tint of 254 red adds a second pass with blend mode 2 and scale (254, 0, 0); a tint of -254
  // instead lowers red to 255 - 254 = 1 in the single pass.
  for (const Case& c : std::vector<Case>{
           {{0, 0, 0}, {"SetBlendMode(1,255)", "SetDrawColorScale(255,255,255)", drawn}},
           {{254, 0, 0},
            {"SetBlendMode(1,255)", "SetDrawColorScale(255,255,255)", drawn,
             "SetDrawColorScale(254,0,0)", "SetBlendMode(2,255)", drawn}},
           {{-254, 0, 0}, {"SetBlendMode(1,255)", "SetDrawColorScale(1,255,255)", drawn}}}) {
    PictureSlot slot = Image(0, 0);
    slot.targetTint = slot.startTint = c.tint;
    Lines expected = c.colourLines;
    expected.insert(expected.end(), {kStateBack[0], kStateBack[1]});
    EXPECT_EQ(Draw(slot), expected) << c.tint[0];
  }
}

TEST_F(PictureDrawTest, NegativePicturesTakeTheScreenToneAsTheirBaseFromVersion306) {
  // The red tone of -100 lowers red to 155; the positive blue tone leaves blue at 255.
  gScreenState.tone = {-100, 0, 20};
  struct Case {
    int32_t number;
    int version;
    std::string scale;
  };
  for (const Case& c : std::vector<Case>{{-5, 306, "SetDrawColorScale(155,255,255)"},
                                         {-5, 305, "SetDrawColorScale(255,255,255)"},
                                         {5, 306, "SetDrawColorScale(255,255,255)"}}) {
    SetVersion(c.version);
    PictureSlot slot = Image(0, 0);
    slot.number = c.number;
    EXPECT_EQ(Draw(slot)[1], c.scale) << c.number << " " << c.version;
  }
}

TEST_F(PictureDrawTest, BlendKindsMapToTheLibraryModesAndUnknownKindsDrawAsNormal) {
  // Pairs of blend kind and library mode; kinds 5 and 14 have no entry of their own and use mode
  // 1, and opacity 128 is the mode's parameter.
  const std::vector<std::pair<int32_t, int>> table = {{0, 1}, {1, 2},  {2, 3},
                                                      {3, 11}, {4, 10}, {5, 1}, {14, 1}};
  for (const auto& [kind, mode] : table) {
    PictureSlot slot = Image(0, 0);
    slot.targetBlend = kind;
    slot.targetOpacity = slot.startOpacity = 128;
    EXPECT_EQ(Draw(slot)[0], "SetBlendMode(" + std::to_string(mode) + ",128)") << kind;
  }
}

TEST_F(PictureDrawTest, MaskFlagAndTextOptionSetTheirStateAndTheFilterComesBack) {
  gMaskScreen.active = 1;
  DrawFilterSetting = 6;
  struct Case {
    int32_t maskFlag;
    Lines before;
  };
  // With the mask screen active, flag 1 enables the mask layer, 0 and -1 disable it, and 2 leaves
  // it alone.
  for (const Case& c : std::vector<Case>{{1, {"SetMaskLayerEnabled(1)"}},
                                         {-1, {"SetMaskLayerEnabled(0)"}},
                                         {0, {"SetMaskLayerEnabled(0)"}},
                                         {2, {}}}) {
    PictureSlot slot = Image(0, 0);
    slot.maskFlag = c.maskFlag;
    slot.textOption = 1;
    Lines expected = c.before;
    // The text option turns texture filtering off for the draw and puts DrawFilterSetting, here 6,
    // back afterwards.
    expected.insert(expected.end(),
                    {"SetTextureFilterMode(0)", "SetBlendMode(1,255)",
                     "SetDrawColorScale(255,255,255)", "DrawGraphStretched(0,0,64,32,d1,1)",
                     kStateBack[0], kStateBack[1], "SetTextureFilterMode(6)"});
    EXPECT_EQ(Draw(slot), expected) << c.maskFlag;
  }
}

TEST_F(PictureDrawTest, ACutIsDerivedAndDeletedForEachPass) {
  PictureSlot slot = Image(0, 0, 64, 32);
  slot.cut = 1;
  slot.cutX = 8;
  slot.cutY = 4;
  slot.cutWidth = slot.divisionWidth = 16;
  slot.cutHeight = slot.divisionHeight = 8;
  // The green tint forces a second pass, so the cut region is derived and deleted twice.
  slot.targetTint = slot.startTint = {0, 10, 0};
  EXPECT_EQ(Draw(slot), (Lines{"SetBlendMode(1,255)", "SetDrawColorScale(255,255,255)",
                               "DeriveGraphRegion(8,4,16,8,d1) -> graph2",
                               "DrawGraphStretched(0,0,16,8,graph2,1)", "DeleteGraphHandle(graph2)",
                               "SetDrawColorScale(0,10,0)", "SetBlendMode(2,255)",
                               "DeriveGraphRegion(8,4,16,8,d1) -> graph3",
                               "DrawGraphStretched(0,0,16,8,graph3,1)", "DeleteGraphHandle(graph3)",
                               kStateBack[0], kStateBack[1]}));
  // Only the image's own graph is left alive after both passes.
  EXPECT_EQ(graphics_.LiveGraphs(), 1);
}

TEST_F(PictureDrawTest, EffectsMoveScaleTurnAndColourThePicture) {
  struct Case {
    const char* name;
    void (*give)(PictureSlot&);
    Lines expected;
  };
  // Colours are packed as r * 65536 + g * 256 + b; each case lists lines that must appear
  // somewhere in the draw, not the whole log.
  const std::vector<Case> cases = {
      {"flash at half time",
       [](PictureSlot& s) { s.effect0 = {200 * 65536 + 100 * 256 + 100, 10, 5}; },
       {"SetDrawColorScale(255,255,255)", "DrawGraphStretched(10,20,74,52,d1,1)",
        "SetDrawColorScale(254,0,0)"}},
      {"pulse at its peak",
       [](PictureSlot& s) { s.effect17 = {100 * 65536 + 100 * 256 + 0, 10, 5}; },
       {"SetDrawColorScale(255,255,1)"}},
      {"pulse too short", [](PictureSlot& s) { s.effect17 = {0, 1, 1}; },
       {"SetDrawColorScale(255,255,255)"}},
      {"colour change half way",
       [](PictureSlot& s) { s.tintEffect = {100 * 65536 + 100 * 256 + 0, 100 * 65536 + 100 * 256 + 100, 10, 5}; },
       {"SetDrawColorScale(255,255,1)"}},
      {"blink mode 1", [](PictureSlot& s) { s.effect5And6 = {0, 4, 2, 1}; },
       {"SetDrawColorScale(1,1,1)"}},
      {"shift half way", [](PictureSlot& s) { s.effect2 = {20, 0, -10, 0, 10, 5}; },
       {"DrawGraphStretched(20,15,84,47,d1,1)"}},
      {"shake on an odd swing", [](PictureSlot& s) { s.effect3 = {8, 4, 3, 4, 2}; },
       {"DrawGraphStretched(14,22,78,54,d1,1)"}},
      {"shake on an even swing on the way back", [](PictureSlot& s) { s.effect3 = {8, 4, 2, 4, 6}; },
       {"DrawGraphStretched(6,18,70,50,d1,1)"}},
      {"point zoom 200 about the origin",
       [](PictureSlot& s) { s.effect4 = {0, 0, 0, 0, 200, 200, 0, 0}; },
       {"DrawGraphStretched(20,40,148,104,d1,1)"}},
      {"zoom factors", [](PictureSlot& s) {
         s.effect12Active = 1;
         // Width shrinks from 64 to 32 and height doubles from 32 to 64, giving the box (10,
         // 20)-(42, 84).
         s.effect12 = {50, 50, 200, 200, 0, 0};
       },
       {"DrawGraphStretched(10,20,42,84,d1,1)"}},
      {"zoom pulse at its height", [](PictureSlot& s) { s.effect7 = {50, 0, 4, 4, 0}; },
       {"DrawGraphStretched(10,20,106,52,d1,1)"}},
      {"opacity offset", [](PictureSlot& s) {
         s.effect13And14Active = 1;
         // An offset of -55 lowers opacity from 255 to 200.
         s.effect14 = {-55, -55, 0, 0};
       },
       {"SetBlendMode(1,200)"}},
      {"orbit turned with the picture", [](PictureSlot& s) {
         // The whole turn of 3600 leaves the image unrotated, zoom 200 makes it 128 wide, and the
         // box starts at x 30, 20 right of the picture's 10.
         s.effect11Active = 1;
         s.effect11 = {10, 10, 0, 0, 0, 0};
         s.targetAngle = s.startAngle = 3600;
         s.targetZoomX = s.startZoomX = 200;
       },
       {"DrawGraphStretched(30,20,158,52,d1,1)"}},
  };
  // Every case starts from a fresh 64x32 image at (10, 20).
  for (const Case& c : cases) {
    PictureSlot slot = Image(10, 20);
    c.give(slot);
    const Lines lines = Draw(slot);
    // A failure prints the full recorded log to show what was drawn instead.
    for (const std::string& line : c.expected) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
          << c.name << ": " << line << "\n" << graphics_.Text();
    }
  }
}

TEST_F(PictureDrawTest, AFreeTransformPictureTurnsAndScalesItsCornersAboutTheirCentre) {
  PictureSlot slot = Image(0, 0, 10, 10);
  slot.freeTransform = 1;
  slot.targetCornerX = slot.startCornerX = {0, 100, 0, 100};
  slot.targetCornerY = slot.startCornerY = {0, 0, 50, 50};
  // The corners come in as top-left, top-right, bottom-left, bottom-right and are drawn round the
  // quad, so the last two swap; drawnCorners holds the four x values and then the four y values in
  // drawing order.
  EXPECT_EQ(Named(slot, "DrawGraphQuadF"),
            Lines{"DrawGraphQuadF(0,0,100,0,100,50,0,50,d1,1)"});
  EXPECT_EQ(slot.drawnCorners, (std::array<double, 8>{0, 100, 100, 0, 0, 0, 50, 50}));
  // Zoom 200 about the centre (50, 25), then a quarter turn.
  slot.targetZoomX = slot.startZoomX = slot.targetZoomY = slot.startZoomY = 200;
  EXPECT_EQ(Named(slot, "DrawGraphQuadF"),
            Lines{"DrawGraphQuadF(-50,-25,150,-25,150,75,-50,75,d1,1)"});
  slot.targetZoomX = slot.startZoomX = slot.targetZoomY = slot.startZoomY = 100;
  // The quarter turn of the angle constant falls just short of pi / 2, and
  // truncation shows it on two corners.
  slot.targetAngle = slot.startAngle = 900;
  EXPECT_EQ(Named(slot, "DrawGraphQuadF"),
            Lines{"DrawGraphQuadF(74,-26,75,74,25,75,24,-25,d1,1)"});
  // Screen scale 2 doubles every point.
  RuntimeSettings.ScreenScale = 2;
  slot.targetAngle = slot.startAngle = 0;
  EXPECT_EQ(Named(slot, "DrawGraphQuadF"),
            Lines{"DrawGraphQuadF(0,0,200,0,200,100,0,100,d1,1)"});
}

TEST_F(PictureDrawTest, ShapesDrawFromTheirTableAndNeverTurn) {
  struct Case {
    int32_t kind;
    int32_t parameter;
    int w, h;
    Lines drawn;
  };
  const std::string white = "16777215";
  for (const Case& c : std::vector<Case>{
           {0, -1, 30, 20, {"DrawRectangle(10,10,40,30," + white + ",1)"}},
           {0, -1, 0, 20, {}},
           {1, -1, 0, 40, {"DrawLineSegment(10,10,10,50," + white + ",1)"}},
           {2, -1, 30, 20, {"DrawEllipse(25,20,15,10," + white + ",1,1)"}},
           {3, 1, 30, 20, {"DrawTriangleShape(10,10,40,10,25,30," + white + ",1)"}},
           {3, 2, 30, 20, {"DrawTriangleShape(40,10,40,30,10,20," + white + ",1)"}},
           {3, 3, 30, 20, {"DrawTriangleShape(10,10,10,30,40,20," + white + ",1)"}},
           {3, 4, 30, 20, {"DrawTriangleShape(10,30,40,30,25,10," + white + ",1)"}},
           {3, 5, 30, 20, {}}}) {
    // Angle 450 is set on every shape, but none of the expected calls turn.
    PictureSlot slot = Shape(c.kind, 10, 10, c.w, c.h, c.parameter);
    slot.targetAngle = slot.startAngle = 450;
    Lines drawn;
    for (const std::string& line : Draw(slot)) {
      if (line.starts_with("Draw")) drawn.push_back(line);
    }
    // A rectangle of width 0 draws nothing, while a line with width 0 still runs from (10, 10) to
    // (10, 50); triangle parameter 5 draws nothing.
    EXPECT_EQ(drawn, c.drawn) << c.kind << " " << c.parameter << " " << c.w;
  }
}

TEST_F(PictureDrawTest, AHorizontalGradientDrawsStripsFromTheFirstColourTowardsTheSecond) {
  PictureSlot slot = Shape(4, 0, 0, 100, 10, 900009);
  Lines rectangles = Named(slot, "DrawRectangle");
  // One strip per column from 0 to 100 inclusive, so the last strip has no width.
  ASSERT_EQ(rectangles.size(), 101u);
  const Lines colours = Named(slot, "MakeColorCode");
  ASSERT_EQ(colours.size(), 101u);
  EXPECT_EQ(colours[0], "MakeColorCode(255,0,0) -> 16711680");
  EXPECT_EQ(rectangles[0], "DrawRectangle(0,0,1,10,16711680,1)");
  EXPECT_EQ(colours[99], "MakeColorCode(3,0,252) -> 196860");
  EXPECT_EQ(rectangles[99], "DrawRectangle(99,0,100,10,196860,1)");
  EXPECT_EQ(colours[100], "MakeColorCode(0,0,255) -> 255");
  EXPECT_EQ(rectangles[100], "DrawRectangle(100,0,100,10,255,1)");
  // Vertically, at screen scale 2: strips of two pixels.
  RuntimeSettings.ScreenScale = 2;
  // A height of 3 at scale 2 gives three strips of two pixels and a last strip of no height at 6.
  PictureSlot vertical = Shape(5, 0, 0, 10, 3, 123456);
  rectangles = Named(vertical, "DrawRectangle");
  EXPECT_EQ(rectangles, (Lines{"DrawRectangle(0,0,20,2,1915479,1)",
                               "DrawRectangle(0,2,20,4,3823476,1)",
                               "DrawRectangle(0,4,20,6,5731473,1)",
                               "DrawRectangle(0,6,20,6,7639470,1)"}));
}

TEST_F(PictureDrawTest, AGradientLargerThanTheScreenDrawsOnlyItsVisibleStrips) {
  // Starting at x -5, the 650-wide gradient yields 640 strips for columns 0 to 639 plus its end
  // strip at 645; the first strip's colour has already moved from pure red.
  PictureSlot slot = Shape(4, -5, 0, 650, 10, 900009);
  const Lines rectangles = Named(slot, "DrawRectangle");
  ASSERT_EQ(rectangles.size(), 641u);
  EXPECT_EQ(rectangles.front(), "DrawRectangle(0,0,1,10,16646145,1)");
  EXPECT_EQ(rectangles[639], "DrawRectangle(639,0,640,10,196860,1)");
  EXPECT_EQ(rectangles.back(), "DrawRectangle(645,0,645,10,255,1)");
}

TEST_F(PictureDrawTest, AFrameDrawsNinePiecesStretchedOrTiledInOrder) {
  // Negative sizes put the corners of the frame box in order, so width -30 and height -20 from
  // (50, 40) give (20, 20)-(50, 40).
  PictureSlot slot = Shape(-1, 50, 40, -30, -20);
  for (int i = 0; i < 9; ++i) slot.divisionGraphs.push_back(graphics_.CreateEmptyGraph(4, 3, 0));
  slot.divisionWidth = 4;
  slot.divisionHeight = 3;
  // Corners swapped into order: the box (20, 20)-(50, 40).
  EXPECT_EQ(Named(slot, "DrawGraphStretched"),
            (Lines{"DrawGraphStretched(20,20,24,23,d1,1)",
                   "DrawGraphStretched(46,20,50,23,d3,1)",
                   "DrawGraphStretched(20,37,24,40,d7,1)",
                   "DrawGraphStretched(46,37,50,40,d9,1)",
                   "DrawGraphStretched(20,23,24,37,d4,1)",
                   "DrawGraphStretched(46,23,50,37,d6,1)",
                   "DrawGraphStretched(24,20,46,23,d2,1)",
                   "DrawGraphStretched(24,23,46,37,d5,1)",
                   "DrawGraphStretched(24,37,46,40,d8,1)"}));
  // The option bit tiles the side and centre pieces, and only the centre piece d5 takes the
  // quarter turn.
  slot.optionBit = 1;
  slot.targetAngle = slot.startAngle = 900;
  // Offsets ((30 - 4) mod 8) / 2 = 1 and ((20 - 3) mod 6) / 2 = 2; the centre turns.
  EXPECT_EQ(Named(slot, "DrawGraphTiled"),
            (Lines{"DrawGraphTiled(20,23,24,37,0,2,1,0,d4,1)",
                   "DrawGraphTiled(46,23,50,37,0,2,1,0,d6,1)",
                   "DrawGraphTiled(24,20,46,23,1,0,1,0,d2,1)",
                   "DrawGraphTiled(24,23,46,37,1,2,1,1.57079632675,d5,1)",
                   "DrawGraphTiled(24,37,46,40,1,0,1,0,d8,1)"}));
  // Pieces of no size tile from 0.
  slot.divisionWidth = 0;
  slot.divisionHeight = 0;
  // With pieces of no size the centre piece covers the whole box.
  EXPECT_EQ(Named(slot, "DrawGraphTiled")[3],
            "DrawGraphTiled(20,20,50,40,0,0,1,1.57079632675,d5,1)");
}

TEST_F(PictureDrawTest, AMapLinkedPictureFollowsTheScrollAndWrapsOnALoopingMap) {
  gMapState.map.header.width = 20;
  gMapState.map.header.height = 15;
  gMapState.loopX = 1;
  struct Case {
    double x;
    int32_t scrollX;
    int drawnX;
    int32_t offsetX;
  };
  for (const Case& c : std::vector<Case>{
           {-100, 0, 540, 640}, {-700, 0, 580, 1280}, {300, 1600, 540, 640}, {650, 0, 10, -640}}) {
    // offsetX is replaced by the wrap, not added to: x -100 shifts by 640 to 540, x -700 by 1280
    // to 580, and x 650 by -640 to 10.
    PictureSlot slot = Image(c.x, 0, 10, 10);
    slot.mapLinked = 1;
    slot.offsetX = 7;
    gMapState.scrollX = c.scrollX;
    EXPECT_EQ(Named(slot, "DrawGraphStretched"),
              Lines{"DrawGraphStretched(" + std::to_string(c.drawnX) + ",0," +
                    std::to_string(c.drawnX + 10) + ",10,d1,1)"})
        << c.x;
    EXPECT_EQ(slot.offsetX, c.offsetX) << c.x;
    EXPECT_EQ(slot.offsetY, 0);
  }
  // Not looping: no wrap, culled.
  gMapState.loopX = 0;
  gMapState.scrollX = 0;
  PictureSlot slot = Image(-100, 0, 10, 10);
  slot.mapLinked = 1;
  // Without looping the offset is set to 0 and the box from x -100 to -90 lies off screen.
  EXPECT_TRUE(Draw(slot).empty());
  EXPECT_EQ(slot.offsetX, 0);
  EXPECT_EQ(slot.anchorReference, (std::array<double, 4>{-100, -90, 0, 10}));
}

TEST_F(PictureDrawTest, WithTheDrawFlagClearTheRecordsChangeButNothingIsDrawn) {
  PictureSlot slot = Image(10, 20);
  slot.effect2 = {5, 5, 6, 6, 0, 0};
  // With the draw flag clear, effect2 still moves the recorded box by (5, 6), but no blend is set,
  // so lastBlendParameter stays at -1.
  EXPECT_TRUE(Draw(slot, false).empty());
  EXPECT_EQ(slot.anchorReference, (std::array<double, 4>{15, 79, 26, 58}));
  EXPECT_EQ(slot.lastBlendParameter, -1);

  PictureSlot corners = Image(0, 0);
  corners.freeTransform = 1;
  corners.targetCornerX = corners.startCornerX = {10, 20, 10, 20};
  corners.targetCornerY = corners.startCornerY = {30, 30, 40, 40};
  EXPECT_TRUE(Draw(corners, false).empty());
  EXPECT_EQ(corners.drawnCorners, (std::array<double, 8>{10, 20, 20, 10, 30, 30, 40, 40}));

  // A string picture's origin: the box placed by its anchor, turned about its centre.
  PictureSlot text;
  text.number = 1;
  text.unloaded = 0;
  text.stringPicture = 1;
  text.divisionWidth = text.previousDivisionWidth = 100;
  text.divisionHeight = text.previousDivisionHeight = 20;
  text.targetX = text.startX = 50;
  text.targetY = text.startY = 50;
  text.targetOpacity = text.startOpacity = 255;
  text.anchor = text.startAnchor = 1;
  // Centred by anchor 1, the 100x20 box at (50, 50) has its origin at (0, 40).
  EXPECT_TRUE(Draw(text, false).empty());
  EXPECT_EQ(text.textObject.originX, 0.0f);
  EXPECT_EQ(text.textObject.originY, 40.0f);
  text.anchor = text.startAnchor = 0;
  text.targetAngle = text.startAngle = 900;
  RuntimeSettings.ScreenScale = 2;
  // At scale 2 the box is (100, 100)-(300, 140) with centre (200, 120); a quarter turn takes the
  // corner offset (-100, -20) to (20, -100), giving the origin (220, 20).
  EXPECT_TRUE(Draw(text, false).empty());
  EXPECT_NEAR(text.textObject.originX, 220.0f, 1e-3);
  EXPECT_NEAR(text.textObject.originY, 20.0f, 1e-3);
}

TEST_F(PictureDrawTest, TheSoftwareRendererClampsTheBox) {
  SoftModeFlag = 1;
  PictureSlot slot = Image(0, 0);
  slot.targetZoomX = slot.startZoomX = 100000;
  slot.targetZoomY = slot.startZoomY = 100000;
  // Zoom 100000 would make the image 64000x32000; the software path limits the box to 20000x16000.
  EXPECT_EQ(Named(slot, "DrawGraphStretched"),
            Lines{"DrawGraphStretched(0,0,20000,16000,d1,1)"});
}

// Values no show makes but damaged save data may hold: the draw neither
// crashes nor runs away, and draws at most a screen's worth of strips.
TEST_F(PictureDrawTest, ExtremeStoredValuesAreDrawnSafely) {
  // Each damage is applied to a fresh slot, drawn once without the flag and once with it, with
  // soft mode off and then on.
  constexpr double kHuge = 1e300;
  const std::vector<void (*)(PictureSlot&)> damage = {
      [](PictureSlot& s) {
        s.targetX = kHuge;
        s.startX = -kHuge;
        s.framesLeft = INT32_MAX;
        s.duration = 2;
      },
      [](PictureSlot& s) { s.targetZoomX = s.startZoomY = std::numeric_limits<double>::quiet_NaN(); },
      [](PictureSlot& s) { s.targetZoomY = s.startZoomX = std::numeric_limits<double>::infinity(); },
      [](PictureSlot& s) {
        s.targetAngle = INT32_MIN;
        s.startAngle = INT32_MAX;
        s.framesLeft = INT32_MAX;
        s.duration = INT32_MIN;
      },
      [](PictureSlot& s) {
        s.effect3 = {INT32_MAX, INT32_MIN, 1, 0, INT32_MAX};
        s.effect7 = {INT32_MAX, INT32_MIN, INT32_MAX, -1, 0};
        s.effect4 = {INT32_MIN, INT32_MAX, 0, 0, INT32_MAX, INT32_MIN, 0, 5};
      },
      [](PictureSlot& s) {
        s.effect0 = {INT32_MIN, 0, INT32_MAX};
        s.effect17 = {INT32_MAX, INT32_MAX, INT32_MIN};
        s.effect5And6 = {INT32_MAX, 1, INT32_MIN, 0};
        s.targetTint = {INT32_MAX, INT32_MIN, 0};
      },
      [](PictureSlot& s) {
        s.effect11Active = s.effect12Active = s.effect13And14Active = 1;
        s.effect11 = {INT32_MAX, INT32_MIN, INT32_MAX, 0, 0, 0};
        s.effect12 = {INT32_MAX, 0, INT32_MIN, 0, 0, 0};
        s.effect13 = {INT32_MAX, 0, 0, 0};
      },
      [](PictureSlot& s) {
        s.freeTransform = 1;
        s.targetCornerX = {kHuge, -kHuge, 0, 0};
        s.startCornerY = {0, 0, kHuge, -kHuge};
        s.framesLeft = 1;
        s.duration = 2;
      },
      [](PictureSlot& s) {
        s.cut = 1;
        s.cutWidth = -5;
        s.targetPattern = INT32_MIN;
      },
  };
  for (size_t i = 0; i < damage.size(); ++i) {
    for (bool soft : {false, true}) {
      SoftModeFlag = soft ? 1 : 0;
      PictureSlot slot = Image(10, 10);
      damage[i](slot);
      Draw(slot, false);
      EXPECT_LE(Draw(slot).size(), 20u) << i;
      // The same values on a gradient (two passes of at most 640 strips),
      // a frame of too few pieces and a string.
      for (int32_t kind : {4, 5, -1}) {
        PictureSlot shape = Shape(kind, 10, 10, INT32_MAX, INT32_MIN, 999999);
        damage[i](shape);
        // Free transform is switched off again so the shape paths are tried.
        shape.freeTransform = 0;
        EXPECT_LE(Draw(shape).size(), 3000u) << i << " " << kind;
      }
      PictureSlot text = Image(10, 10);
      text.stringPicture = 1;
      damage[i](text);
      // The string picture is drawn only with the flag clear, and no count is checked for it.
      Draw(text, false);
    }
  }
}

}  // namespace
