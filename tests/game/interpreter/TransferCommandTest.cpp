/*
 * Exercises the transfer command (code 130) and the run-transition command (code 162) against
 * global system, map and player state that SetUp resets. Transfer ints are read as target, x, y,
 * map and a flags word. The low bit of that word marks half-tile coordinates, and the bits from 4
 * up hold the transition kind; without the low bit, tile coordinates are doubled. Targets include
 * the player, a follower, map characters, stored database positions and values read through
 * variables. Captures() picks the screen captures out of the graphics log so the tests can tell
 * when a transition captures the screen.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/presentation/SystemState.h"
#include "tests/game/interpreter/CommandTestSupport.h"

namespace {

// Low bit of the flags int: x and y are already half tiles and are not doubled.
constexpr int32_t kHalfTiles = 1;
// Packs a transition kind above the four low bits of the same int, so Transition(1) is 16.
int32_t Transition(int32_t kind) { return kind << 4; }

class TransferCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // 20 by 15 tiles is 40 by 30 half tiles, the bounds that the off-map case runs into.
    gMapState.map.header.width = 20;
    gMapState.map.header.height = 15;
    gSystemState.transferPending = 0;
    gSystemState.transitionActive = 0;
    gSystemState.windowFlag = 0;
    gSystemState.screenHeld = 0;
    gSystemState.captureRequest = 0;
    gSystemState.transferTarget = {};
    // Direction 6 is what appears as the fourth value of every expected transferTarget.
    gPlayer.Direction = 6;
  }
  bool Transfer(std::vector<int32_t> ints) {
    return Run(&EventInterpreter::ExecTransferCommand, 130, std::move(ints));
  }
  bool RunTransition() { return Run(&EventInterpreter::ExecRunTransitionCommand, 162, {}); }
  std::vector<std::string> Captures() const {
    std::vector<std::string> found;
    for (const std::string& line : graphics_.lines) {
      if (line.rfind("CaptureDrawTargetToGraph", 0) == 0) found.push_back(line);
    }
    return found;
  }
};

TEST_F(TransferCommandTest, PlayerTransferInTilesAndHalfTiles) {
  // Target -1 is the player: tiles 4,5 on map 9 become half tiles 8,10, and the command waits one
  // frame.
  EXPECT_TRUE(Transfer({-1, 4, 5, 9}));
  EXPECT_EQ(gSystemState.transferPending, 1);
  EXPECT_EQ(gSystemState.transferTarget, (std::array<int32_t, 4>{9, 8, 10, 6}));
  EXPECT_EQ(interpreter_.waitFrames, 1);

  gSystemState.transferPending = 0;
  SetVariable(1, 3);
  // x comes from variable 1 (3) and is kept as half tiles; map -1 means the current map, kTestMap.
  EXPECT_TRUE(Transfer({-1, kNormalBase + 1, 5, -1, kHalfTiles}));
  EXPECT_EQ(gSystemState.transferTarget, (std::array<int32_t, 4>{kTestMap, 3, 5, 6}));
}

TEST_F(TransferCommandTest, WaitsWhileATransferOrATransitionIsUnderWay) {
  gSystemState.transferPending = 1;
  // A pending transfer makes the command return false and leaves transferTarget as it was.
  EXPECT_FALSE(Transfer({-1, 4, 5, 9}));
  EXPECT_EQ(gSystemState.transferTarget, (std::array<int32_t, 4>{}));
  gSystemState.transferPending = 0;
  gSystemState.transitionActive = 1;
  EXPECT_FALSE(Transfer({-10001, 0}));
  gSystemState.transitionActive = 0;
  EXPECT_TRUE(Transfer({-1, 4, 5, 9}));
}

TEST_F(TransferCommandTest, AVariableHoldingMinusTwoMovesThePlayerWithinTheMap) {
  SetVariable(0, -2);
  // The target read from variable 0 is -2, so the player moves: 2,3 double to 4,6, and map 77
  // gives way to the current map.
  EXPECT_TRUE(Transfer({kNormalBase + 0, 2, 3, 77}));
  EXPECT_EQ(gSystemState.transferTarget, (std::array<int32_t, 4>{kTestMap, 4, 6, 6}));
  // Stored as -2 it places this event instead.
  gSystemState.transferPending = 0;
  gSystemState.transferTarget = {};
  interpreter_.waitFrames = 0;
  // Written directly as -2, the target moves MapCharacter(1) at once, with no pending transfer and
  // no wait.
  EXPECT_TRUE(Transfer({-2, 2, 3, 77}));
  EXPECT_EQ(gSystemState.transferPending, 0);
  EXPECT_EQ(MapCharacter(1).X, 4);
  EXPECT_EQ(MapCharacter(1).Y, 6);
  EXPECT_EQ(interpreter_.waitFrames, 0);
}

TEST_F(TransferCommandTest, StoredPositionsComeFromTheSystemDatabase) {
  gSystemDatabase.types.resize(8);
  DBType& positions = gSystemDatabase.types[7];
  positions.fieldCodes = {1000, 1001, 1002};
  positions.entries.assign(3, DBEntry{{0, 0, 0}, {}});
  // Map from a variable, x and y as tiles.
  positions.entries[2] = DBEntry{{kNormalBase + 4, 6, 7}, {}};
  SetVariable(4, 11);
  // -10001 picks entry 2 of database type 7. Its map field names variable 4 (11), and tiles 6,7
  // double to 12,14.
  EXPECT_TRUE(Transfer({-10001, 2, 0, 0}));
  EXPECT_EQ(gSystemState.transferTarget, (std::array<int32_t, 4>{11, 12, 14, 6}));
}

TEST_F(TransferCommandTest, PlacingCharactersAndTargetsThatAreNone) {
  // Target 40 moves MapCharacter(2) to half tiles 3,4, unchanged.
  EXPECT_TRUE(Transfer({40, 3, 4, 0, kHalfTiles}));
  EXPECT_EQ(MapCharacter(2).X, 3);
  EXPECT_EQ(MapCharacter(2).Y, 4);
  // -3 is the first follower; tile 1 doubles to half tile 2.
  EXPECT_TRUE(Transfer({-3, 1, 1}));
  EXPECT_EQ(gPlayer.Followers[0].X, 2);
  SetVariable(0, -1000);
  // Variable 0 holds -1000, and 99 is used literally. Neither target moves anyone, so nothing is
  // pending and no capture is made, even with a transition kind.
  for (int32_t target : {kNormalBase + 0, 99}) {
    EXPECT_TRUE(Transfer({target, 1, 1, -1, Transition(1)}));
    EXPECT_EQ(gSystemState.transferPending, 0);
    EXPECT_TRUE(Captures().empty());
  }
  // Off the map: reported and held to it.
  EXPECT_TRUE(Transfer({3, 50, 2}));
  // x 50 tiles is beyond the map's 40 half tiles, so one report is made and MapCharacter(0) ends
  // at x 38.
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(MapCharacter(0).X, 38);
}

TEST_F(TransferCommandTest, TransitionsCaptureAndStart) {
  gSystemState.transitionTime = 30;
  gSystemState.fadeTransition = 1;
  gSystemState.transitionImage = 0;
  gSystemState.transitionMask = -1;
  // Kind 1 captures the screen at once and starts the transition. The counter, frames left and
  // duration all take transitionTime (30), and the mask goes from -1 to transitionImage (0).
  EXPECT_TRUE(Transfer({-1, 1, 1, -1, Transition(1)}));
  EXPECT_EQ(Captures().size(), 1u);
  EXPECT_EQ(gSystemState.transitionActive, 1);
  EXPECT_EQ(gSystemState.captureRequest, 0);
  EXPECT_EQ(gSystemState.transitionKind, 1);
  EXPECT_EQ(gSystemState.transitionMask, 0);
  EXPECT_EQ(gSystemState.transitionCounter, 30);
  EXPECT_EQ(gSystemState.transitionFramesLeft, 30);
  EXPECT_EQ(gSystemState.transitionDuration, 30);

  // Kind 2 adds the second phase; a shown window moves without a transition.
  gSystemState.transitionActive = 0;
  gSystemState.windowFlag = 1;
  // With windowFlag set, kind 2 only raises captureRequest; no capture is made and no transition
  // starts.
  EXPECT_TRUE(Transfer({12, 1, 1, -1, Transition(2)}));
  EXPECT_EQ(gSystemState.captureRequest, 1);
  EXPECT_EQ(gSystemState.transitionActive, 0);
  EXPECT_TRUE(Captures().empty());
  // Other kinds, and commands without the sixth int, have none.
  gSystemState.windowFlag = 0;
  gSystemState.captureRequest = 0;
  EXPECT_TRUE(Transfer({12, 1, 1, -1, Transition(3)}));
  EXPECT_TRUE(Transfer({12, 1, 1}));
  EXPECT_TRUE(Captures().empty());
}

TEST_F(TransferCommandTest, RunTransitionCapturesUnlessPrepared) {
  gSystemState.transitionTime = 12;
  // With nothing held, the command captures the screen itself and starts the transition.
  EXPECT_TRUE(RunTransition());
  EXPECT_EQ(Captures().size(), 1u);
  EXPECT_EQ(gSystemState.screenHeld, 0);
  EXPECT_EQ(gSystemState.transitionActive, 1);

  // While it runs: wait, without capturing again.
  EXPECT_FALSE(RunTransition());
  EXPECT_TRUE(Captures().empty());
  gSystemState.transitionActive = 0;

  // After 161 the held screen is used as it is.
  gSystemState.screenHeld = 1;
  // A held screen skips the capture, and screenHeld is cleared after use.
  EXPECT_TRUE(RunTransition());
  EXPECT_TRUE(Captures().empty());
  EXPECT_EQ(gSystemState.screenHeld, 0);

  // A shown window and nothing held: the capture graph as it is.
  gSystemState.transitionActive = 0;
  gSystemState.windowFlag = 1;
  EXPECT_TRUE(RunTransition());
  EXPECT_TRUE(Captures().empty());
}

TEST_F(TransferCommandTest, AStartDeletesOnlyAMaskThatIsNotTheSettingsImage) {
  // Both graphs come from the fake graphics layer, so IsLive can report whether starting a
  // transition deleted them.
  const int image = graphics_.CreateEmptyGraph(8, 8, 0);
  const int oldMask = graphics_.CreateEmptyGraph(8, 8, 0);
  gSystemState.transitionImage = image;
  gSystemState.fadeTransition = 0;
  gSystemState.transitionMask = oldMask;
  gSystemState.screenHeld = 1;
  // The old mask differs from transitionImage, so it is deleted and the image becomes the mask,
  // with kind 0.
  EXPECT_TRUE(RunTransition());
  EXPECT_FALSE(graphics_.IsLive(oldMask));
  EXPECT_EQ(gSystemState.transitionMask, image);
  EXPECT_EQ(gSystemState.transitionKind, 0);
  gSystemState.transitionActive = 0;
  gSystemState.screenHeld = 1;
  // Now the mask is the image itself, so starting again keeps the image alive.
  EXPECT_TRUE(RunTransition());
  EXPECT_TRUE(graphics_.IsLive(image));
}

}  // namespace
