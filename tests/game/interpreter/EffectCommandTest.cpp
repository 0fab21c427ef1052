/*
 * Drives command 290 through ExecEffectCommand one command at a time and checks what it writes to
 * pictures, characters, the map zoom and the mask screen. Run puts the code in front of the given
 * ints, so the flags word from Flags lands right after it. It clears the recorded graphics calls
 * first, so it returns only the calls this command logged. Flags splits the target from the kind
 * by shifting the kind four bits left: Flags(kMaskEffect, 2) is 3 | 32 = 35. SetUp resets the
 * variables, the interpreter and the mask state before each test, and TearDown clears the mask and
 * the pictures again.
 */
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/interpreter/RunLoop.h"
#include "game/map/CharacterSprite.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureList.h"
#include "game/shell/GameRecords.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/interpreter/InterpreterTestSupport.h"

namespace {

constexpr int32_t kPictureEffect = 0;
constexpr int32_t kCharacterEffect = 1;
constexpr int32_t kZoomEffect = 2;
constexpr int32_t kMaskEffect = 3;

// The shift binds before the OR, so this is target | (kind << 4): Flags(kCharacterEffect, 3) is 1
// + 48 = 49.
int32_t Flags(int32_t target, int32_t kind) { return target | kind << 4; }

class EffectCommandTest : public InterpreterTestBase {
 protected:
  void SetUp() override {
    InterpreterTestBase::SetUp();
    RuntimeSettings.CharsetIndex = 1;
    gVariables.ResetVariableStore();
    ResetEventInterpreter(interpreter_);
    interpreter_.mapId = kTestMap;
    interpreter_.eventId = 12;
    RunningInterpreter = {12, -1, 4};
    gMaskScreen = MaskScreen();
    gScreenState.TileMaskSetting = 0;
  }
  // An active mask or masked pictures left behind would be cleared by the
  // next suite's screen switch, which then logs calls of its own.
  void TearDown() override {
    gMaskScreen = MaskScreen();
    gPictures = PictureList();
    InterpreterTestBase::TearDown();
  }

  // ints[0] is the flags word; the code goes in front.
  std::vector<std::string> Run(std::vector<int32_t> ints, std::string text = "") {
    // The effect code 290 is always arguments[0], so ints[0] becomes arguments[1].
    command_.arguments = {290};
    command_.arguments.insert(command_.arguments.end(), ints.begin(), ints.end());
    command_.strings = {std::move(text)};
    interpreter_.currentCommand = &command_;
    ClearRecordedCalls();
    // Every case in this suite expects the command to return true, so a false fails the calling
    // test here.
    EXPECT_TRUE(interpreter_.ExecEffectCommand());
    return RecordedCalls();
  }

  RecordingGraphics graphics_;
  EventInterpreter interpreter_;
  EventCommand command_;
};

// Pictures numbered as given, each with the mask flag set.
void GivePictures(std::initializer_list<int32_t> numbers) {
  // Starting from an empty list keeps the slot order equal to the order given, which the tests
  // index by. The index is rebuilt only after all slots exist, so lookups by number see every one.
  gPictures = PictureList();
  for (int32_t number : numbers) {
    gPictures.slots.emplace_back();
    gPictures.slots.back().number = number;
    gPictures.slots.back().maskFlag = 1;
  }
  RebuildPictureIndex(gPictures);
}

TEST_F(EffectCommandTest, PictureEffectsTakeTheRangeInEitherOrderAndWatch) {
  DebugLogWindowOpen = 1;
  PictureWatchSet = {{4, 1}, {20, 1}};
  GivePictures({1, 2, 9, 10});
  // The range is given as 9 then 2, so slots 1 and 10 fall outside 2..9. Watched number 4 lies in
  // the range and is logged even though no picture 4 exists, while 20 lies outside and is not
  // logged.
  EXPECT_TRUE(Run({Flags(kPictureEffect, 17), 30, 9, 2, 5, 6, 7}).empty());
  // A pulse of colour (102, 103, 103) on 2 and 9 only.
  const std::array<int32_t, 3> pulse{102 * 65536 + 103 * 256 + 103, 30, 30};
  const std::array<int32_t, 3> none{};
  EXPECT_EQ(gPictures.slots[0].effect17, none);
  EXPECT_EQ(gPictures.slots[1].effect17, pulse);
  EXPECT_EQ(gPictures.slots[2].effect17, pulse);
  EXPECT_EQ(gPictures.slots[3].effect17, none);
  EXPECT_EQ(DebugLogText, "# PictureWatch=> 4 <Effect>\r\n     -->[MapEv12/4\x8Ds]\r\n");
  gPictures = PictureList();
}

TEST_F(EffectCommandTest, CharacterEffectsWriteTheirFields) {
  Game_Character& event = MapCharacter(1);  // id 12, the running event
  // The three values come out packed one byte apart in SpriteParams[2], the first in the 65536
  // place, and -300 ends as 0 there.
  Run({Flags(kCharacterEffect, 0), 15, -1, 0, 150, -20, -300});
  EXPECT_EQ(event.SpriteParams[2], 200 * 65536 + 80 * 256 + 0);
  EXPECT_EQ(event.SpriteParams[3], 15);
  EXPECT_EQ(event.Countdown, 15);

  Run({Flags(kCharacterEffect, 1), 0, -1, 0, 3, 4, 5});  // a period of 0 acts as 1
  EXPECT_EQ(event.ShakeAmplitudeX, 3);
  EXPECT_EQ(event.ShakeAmplitudeY, 4);
  EXPECT_EQ(event.ShakeSwings, 5);
  EXPECT_EQ(event.ShakeHalfPeriod, 1);
  EXPECT_EQ(event.ShakeCounter, 2);

  Run({Flags(kCharacterEffect, 3), 40, -1, 0, 10, 20, 30});
  // Each of 10, 20 and 30 shows up raised by 100 in the packed base: 110, 120, 130.
  EXPECT_EQ(event.CycleBase, 110 * 65536 + 120 * 256 + 130);
  EXPECT_EQ(event.CycleLength, 40);
  EXPECT_EQ(event.CyclePhase, 0);
  EXPECT_EQ(event.CycleMode, 1);

  // The opacity offset starts from where the running one has got to.
  event.EffectTarget = 100;
  event.EffectStart = 0;
  event.EffectFramesLeft = 5;
  event.EffectFrames = 20;
  Run({Flags(kCharacterEffect, 4), 8, -1, 0, -50});
  // 15 of 20 frames have run, so the current offset is 0 + (100 - 0) * 15 / 20 = 75, which becomes
  // the start of the new 8-frame move to -50.
  EXPECT_EQ(event.EffectStart, 75);
  EXPECT_EQ(event.EffectTarget, -50);
  EXPECT_EQ(event.EffectFramesLeft, 8);
  EXPECT_EQ(event.EffectFrames, 8);

  Run({Flags(kCharacterEffect, 5), 0, -1, 0, 7});
  EXPECT_EQ(event.EffectKind, 7);
  Run({Flags(kCharacterEffect, 6), 0, -1, 0, 12});
  EXPECT_EQ(event.Height, 12);
  // Kind 8 takes int 5 as written: a variable reference counts as 1.
  gVariables.variableBlocks[0][1] = 0;
  Run({Flags(kCharacterEffect, 8), 0, -1, 0, 2000001});
  EXPECT_EQ(event.AnimMode, 1);
  Run({Flags(kCharacterEffect, 8), 0, -1, 0, -4});
  EXPECT_EQ(event.AnimMode, 0);
}

TEST_F(EffectCommandTest, CharacterOperandsThatNameNoCharacterDoNothing) {
  // A common event that no map event started.
  interpreter_.eventId = -1;
  // With no map event behind the interpreter, -1 names nothing. 99 is no event on the map, and -8
  // lies past the followers.
  Run({Flags(kCharacterEffect, 5), 0, -1, 0, 7});
  Run({Flags(kCharacterEffect, 5), 0, 99, 0, 7});
  Run({Flags(kCharacterEffect, 5), 0, -8, 0, 7});
  for (const Game_Event& event : gMapState.events) EXPECT_EQ(event.EffectKind, 0);
  EXPECT_EQ(gPlayer.EffectKind, 0);
  // The player and a follower by their operands.
  Run({Flags(kCharacterEffect, 5), 0, -2, 0, 3});
  // Operand -4 reaches Followers[1].
  Run({Flags(kCharacterEffect, 5), 0, -4, 0, 4});
  EXPECT_EQ(gPlayer.EffectKind, 3);
  EXPECT_EQ(gPlayer.Followers[1].EffectKind, 4);
}

TEST_F(EffectCommandTest, GraphicChangesSetTheExpandedNames) {
  gVariables.variableBlocks[0][1] = 9;
  // Variable 1 holds 9, so the text is expanded to Chara9.png before it is stored.
  Run({Flags(kCharacterEffect, 50), 0, -2, 0}, "Chara\\v[1].png");
  EXPECT_EQ(gPlayer.GraphicName, "Chara9.png");
  // Overlay number 2 fills OverlayNames[1], so the number counts from 1.
  Run({Flags(kCharacterEffect, 51), 0, -2, 0, 2}, "Over.png");
  ASSERT_GE(gPlayer.OverlayNames.size(), 2u);
  EXPECT_EQ(gPlayer.OverlayNames[1], "Over.png");
}

TEST_F(EffectCommandTest, MapZoomInterpolatesItsStart) {
  auto& zoom = gMapState.zoom;
  // At rest at 100: the new centre applies at once.
  Run({Flags(kZoomEffect, 0), 30, 0, 0, 160, 120, 0});
  // The last operand 0 is stored as a target of 1, while the 300 below is kept as given.
  EXPECT_EQ(zoom[kZoomTarget], 1);
  EXPECT_EQ(zoom[kZoomStart], 100);
  EXPECT_EQ(zoom[kZoomStartCentreX], 160);
  EXPECT_EQ(zoom[kZoomStartCentreY], 120);
  EXPECT_EQ(zoom[kZoomDuration], 30);
  EXPECT_EQ(zoom[kZoomFramesLeft], 30);
  // Half-way from 100 to 200 with the centre moving from 0 to 100.
  zoom = {100, 0, 50, 0, 200, 100, 10, 5, 0, 0, 100};
  // 5 of 10 frames are left, so the running move is half done. 150 is midway from 100 to 200, and
  // the centre it has reached, (50, 25), becomes the new start centre.
  Run({Flags(kZoomEffect, 0), 4, 0, 0, 10, 20, 300});
  EXPECT_EQ(zoom[kZoomStart], 150);
  EXPECT_EQ(zoom[kZoomStartCentreX], 50);
  EXPECT_EQ(zoom[kZoomStartCentreY], 25);
  EXPECT_EQ(zoom[kZoomTargetCentreX], 10);
  EXPECT_EQ(zoom[kZoomTargetCentreY], 20);
  EXPECT_EQ(zoom[kZoomTarget], 300);
  // Effect-kind bits make it do nothing.
  const auto before = zoom;
  Run({Flags(kZoomEffect, 1), 4, 0, 0, 10, 20, 300});
  EXPECT_EQ(zoom, before);
}

TEST_F(EffectCommandTest, MaskKinds) {
  auto maskFlags = [] {
    std::vector<int32_t> flags;
    for (const PictureSlot& slot : gPictures.slots) flags.push_back(slot.maskFlag);
    return flags;
  };
  // The range in either order; kind 0 clears every picture.
  GivePictures({-2147483647, 2, 3, 8, 9, 2147483646});
  // From 8 down to 3, only pictures 3 and 8 lose their mask flag. Pictures 2 and 9 and the two
  // extremes keep theirs.
  EXPECT_TRUE(Run({Flags(kMaskEffect, 2), 9, 8, 3, 1, 2, 4}).empty());
  EXPECT_EQ(maskFlags(), (std::vector<int32_t>{1, 1, 0, 0, 1, 1}));
  // Kind 0 clears all six flags even though the range 0..0 holds none of these pictures.
  EXPECT_TRUE(Run({Flags(kMaskEffect, 0), 9, 0, 0, 1, 2, 3}).empty());
  EXPECT_EQ(maskFlags(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
  gPictures = PictureList();
  // The first fill makes the layer and restarts the replay list.
  EXPECT_EQ(Run({Flags(kMaskEffect, 4)}),
            (std::vector<std::string>{"CreateMaskLayer", "FillMaskLayer(1)"}));
  EXPECT_EQ(gMaskScreen.active, 1);
  EXPECT_EQ(Run({Flags(kMaskEffect, 3)}), (std::vector<std::string>{"FillMaskLayer(0)"}));
  // After the second fill, only its operation, with value 0, is left in the replay list.
  ASSERT_EQ(gMaskScreen.operations.size(), 1u);
  EXPECT_EQ(gMaskScreen.operations[0][2], 0);
  // Kinds 9 and 10 switch the tile mask setting on and off, and kind 11 logs no graphics call.
  Run({Flags(kMaskEffect, 9)});
  EXPECT_EQ(gScreenState.TileMaskSetting, 1);
  Run({Flags(kMaskEffect, 10)});
  EXPECT_EQ(gScreenState.TileMaskSetting, 0);
  EXPECT_TRUE(Run({Flags(kMaskEffect, 11)}).empty());
}

TEST_F(EffectCommandTest, MaskFlagsOfCharactersInARange) {
  // The range is given as 10 then -10. It covers the player (-2), the followers (-3 to -7), event
  // 3 and, through -1, the running event 12, but not event 40.
  Run({Flags(kMaskEffect, 7), 0, 10, -10});
  for (const Game_Character& follower : gPlayer.Followers) EXPECT_EQ(follower.DrawFlags, 1);
  EXPECT_EQ(gPlayer.DrawFlags, 1);
  EXPECT_EQ(MapCharacter(0).DrawFlags, 1);  // 3
  EXPECT_EQ(MapCharacter(1).DrawFlags, 1);  // 12: the running event
  EXPECT_EQ(MapCharacter(2).DrawFlags, 0);  // 40
  // Kind 8 clears from -2 to 3: the player, event 3 and the running event. Followers[0], at -3,
  // keeps its flag.
  Run({Flags(kMaskEffect, 8), 0, -2, 3});
  EXPECT_EQ(gPlayer.DrawFlags, 0);
  EXPECT_EQ(MapCharacter(0).DrawFlags, 0);
  EXPECT_EQ(gPlayer.Followers[0].DrawFlags, 1);  // -3 lies outside
  EXPECT_EQ(MapCharacter(1).DrawFlags, 0);       // -1: the running event
}

}  // namespace
