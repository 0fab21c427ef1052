// The player: steps from scripted input and their gates, touch and confirm
// starts with the spot in front and the look across a counter, the camera and
// the loop wrap, the followers along the trails, and its part of a save.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/map/CharacterMotion.h"
#include "game/shell/InputState.h"
#include "tests/fixtures/PlayerPartWriter.h"
#include "tests/game/map/MapCharactersFixture.h"

namespace {

// Checks Game_Player on the MapCharactersTest fixture, with the player placed at (10, 10) before
// each test. Press writes a direction and its held flags into gInputState. UpdateFromInput with
// (1, 0) reads that input and takes a step, with (0, 1) runs only the update part, as Settle does
// until the player rests, and with (1, 1) does both. The movement tests read X, Y, FineX, scrollX
// and the events' StartRequested, and the follower tests drive GatherFollowers and UpdateFollowers
// over StepTrail. The save tests write with WriteToSave or WritePlayerPart, point gSaveDataCursor
// at the bytes with BeginSaveRead, and check ReadFromSave.
class GamePlayerTest : public MapCharactersTest {
 protected:
  void SetUp() override {
    MapCharactersTest::SetUp();
    PlacePlayer(10, 10);
  }

  // Directions follow a keypad layout, as the cases use them: 2 down, 4 left, 6 right, 8 up, 1
  // down-left and 9 up-right.
  static void Press(int32_t direction8, int32_t direction4, bool up, bool down, bool left,
                    bool right) {
    gInputState.direction8 = direction8;
    gInputState.direction4 = direction4;
    gInputState.upHeld = up;
    gInputState.downHeld = down;
    gInputState.leftHeld = left;
    gInputState.rightHeld = right;
  }

  // Runs the update part until the player rests again.
  static void Settle() {
    // The 64-frame bound ends the loop even if the player never comes to rest.
    for (int frame = 0; frame < 64 && gPlayer.UpdateMovingFlag(); ++frame) {
      gPlayer.UpdateFromInput(0, 1);
    }
  }
};

TEST_F(GamePlayerTest, PressedDirectionsStepByTheHeldFlagsAndTheDirectionSetting) {
  struct Case {
    const char* name;
    int setting;
    int32_t direction8, direction4;
    bool up, down, left, right;
    int32_t toX, toY;
  };
  // With setting 8 the step follows direction8, but only along the axes whose held flag is set:
  // direction 1 with only down held goes to (10, 11), and with left held too it goes to (9, 11).
  // Setting 4 steps by direction4 alone, where 0 means no step, and setting 6 never moves.
  const Case cases[] = {
      {"down-left with only down held", 8, 1, 2, false, true, false, false, 10, 11},
      {"down-left with both held", 8, 1, 2, false, true, true, false, 9, 11},
      {"down-left with only left held", 8, 1, 4, false, false, true, false, 9, 10},
      {"up-right with nothing held", 8, 9, 8, false, false, false, false, 10, 10},
      {"straight without its flag", 8, 6, 6, false, false, false, false, 10, 10},
      {"four directions read the four-way value", 4, 1, 2, false, true, true, false, 10, 11},
      {"four directions without a four-way value", 4, 3, 0, false, true, false, true, 10, 10},
      {"another setting never moves", 6, 6, 6, false, false, false, true, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlacePlayer(10, 10);
    gBasicInfo.settingBytes[kDiagonalMoveSlot] = static_cast<uint8_t>(c.setting);
    Press(c.direction8, c.direction4, c.up, c.down, c.left, c.right);
    gPlayer.UpdateFromInput(1, 0);
    EXPECT_EQ(gPlayer.X, c.toX);
    EXPECT_EQ(gPlayer.Y, c.toY);
  }
}

TEST_F(GamePlayerTest, ABlockedDiagonalSlidesAlongTheWall) {
  PlacePlayer(0, 10);
  // Down-left from X 0 cannot go left, so the step keeps only its down half.
  Press(1, 2, false, true, true, false);
  gPlayer.UpdateFromInput(1, 0);
  EXPECT_EQ(gPlayer.X, 0);
  EXPECT_EQ(gPlayer.Y, 11);
}

TEST_F(GamePlayerTest, InputWaitsWhileSomethingHoldsThePlayer) {
  std::vector<EventCommand> running(1);
  struct Case {
    const char* name;
    void (*hold)(std::vector<EventCommand>&);
    bool moves;
  };
  // A transition alone does not hold the player, but with its option or a pending capture it does.
  // A fine position 8 off the resting one counts as a step still under way.
  const Case cases[] = {
      {"nothing", [](std::vector<EventCommand>&) {}, true},
      {"an event runs", [](std::vector<EventCommand>& list) { gScreenState.mainInterpreter.commandList = &list; },
       false},
      {"a custom route", [](std::vector<EventCommand>&) { gPlayer.CustomRouteActive = 1; }, false},
      {"a window", [](std::vector<EventCommand>&) { gSystemState.windowFlag = 1; }, false},
      {"a transition with its option",
       [](std::vector<EventCommand>&) { gSystemState.transitionActive = gSystemState.transitionOption = 1; },
       false},
      {"a transition waiting for its capture",
       [](std::vector<EventCommand>&) { gSystemState.transitionActive = gSystemState.captureRequest = 1; },
       false},
      {"a plain transition", [](std::vector<EventCommand>&) { gSystemState.transitionActive = 1; }, true},
      {"a step not yet arrived", [](std::vector<EventCommand>&) { gPlayer.FineX += 8; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlacePlayer(10, 10);
    c.hold(running);
    Press(6, 6, false, false, false, true);
    gPlayer.UpdateFromInput(1, 0);
    EXPECT_EQ(gPlayer.X, c.moves ? 11 : 10);
    // Each hold is undone so the next case starts free.
    gScreenState.mainInterpreter.commandList = nullptr;
    gPlayer.CustomRouteActive = 0;
    ClearSystemFlags();
  }
}

TEST_F(GamePlayerTest, OlderDataTouchesBeforeEveryStepNewerOnlyWhenBlocked) {
  struct Case {
    int version;
    int32_t eventX;
    uint8_t widening;
    bool started;
    int32_t playerX;
  };
  // At 325 the widened box reaches the event at 13 before the free step and starts it, while at
  // 326 it does not. An event at 12 blocks the step and starts at both versions.
  const Case cases[] = {
      {325, 13, 1, true, 11},   // in reach of the widened box, the step is free
      {326, 13, 1, false, 11},
      {326, 12, 0, true, 10},   // the event blocks the step
      {325, 12, 0, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " at " << c.eventX);
    SetDataVersion(c.version);
    PlacePlayer(10, 10);
    gMapState.events.clear();
    EventPage page = SolidPage(3);
    // bytes[1] widens the event's contact box.
    page.bytes = {0, c.widening, 0};
    Game_Event& event = AddEvent(1, 0, 0, {page});
    event.TransferTo(c.eventX, 10, 1);
    Press(6, 6, false, false, false, true);
    gPlayer.UpdateFromInput(1, 0);
    EXPECT_EQ(event.StartRequested, c.started ? 1 : 0);
    EXPECT_EQ(gPlayer.X, c.playerX);
  }
}

TEST_F(GamePlayerTest, WalkingOntoATouchEventStartsItOnArrival) {
  Game_Event& mat = AddEvent(1, 0, 0, {Page(3)});
  mat.TransferTo(10, 11, 1);
  // A second touch event, left at (0, 0), which must not start.
  Game_Event& later = AddEvent(2, 0, 0, {Page(3)});
  Press(2, 2, false, true, false, false);
  // The tile coordinate changes at once while the fine position still glides, so the touch waits.
  gPlayer.UpdateFromInput(1, 1);
  EXPECT_EQ(gPlayer.Y, 11);
  EXPECT_EQ(mat.StartRequested, 0) << "not while moving";
  Press(0, 0, false, false, false, false);
  // Settle brings the player to rest, and the next update part then starts only the event under
  // it.
  Settle();
  gPlayer.UpdateFromInput(0, 1);
  EXPECT_EQ(mat.StartRequested, 1);
  EXPECT_EQ(later.StartRequested, 0);

  // Standing on it starts it no more: only the contact trigger stays armed.
  mat.StartRequested = 0;
  gPlayer.UpdateFromInput(0, 1);
  EXPECT_EQ(mat.StartRequested, 0);
}

TEST_F(GamePlayerTest, TheConfirmKeyStartsTheEventInFront) {
  Game_Event& clerk = AddEvent(1, 0, 0, {SolidPage(0)});
  clerk.TransferTo(10, 9, 1);
  gPlayer.Direction = 8;
  gInputState.confirmPressed = 1;
  // f7, not the poll's own confirm switch (f0), lets the key start events.
  InputEnableFlag(gInputState, 7) = 0;
  gPlayer.UpdateFromInput(1, 0);
  EXPECT_EQ(clerk.StartRequested, 0);
  InputEnableFlag(gInputState, 7) = 1;
  // With f7 on, clearing confirmEnabled does not stop the start.
  gInputState.confirmEnabled = 0;
  gPlayer.UpdateFromInput(1, 0);
  EXPECT_EQ(clerk.StartRequested, 1);
}

TEST_F(GamePlayerTest, DirectionsMoveThePlayerOnlyWhileTheirEnableBytesAllow) {
  gBasicInfo.settingBytes[kDiagonalMoveSlot] = 8;
  // Down-left held with f11 (down) off: only the left half steps.
  PlacePlayer(10, 10);
  InputEnableFlag(gInputState, 11) = 0;
  Press(1, 2, false, true, true, false);
  gPlayer.UpdateFromInput(1, 0);
  EXPECT_EQ(gPlayer.X, 9);
  EXPECT_EQ(gPlayer.Y, 10);
  // Up with f10 off does not move at all.
  PlacePlayer(10, 10);
  InputEnableFlag(gInputState, 10) = 0;
  Press(8, 8, true, false, false, false);
  gPlayer.UpdateFromInput(1, 0);
  EXPECT_EQ(gPlayer.Y, 10);
}

TEST_F(GamePlayerTest, TheSpotInFrontReachesTwoRowsUpWithTheExtendedHitbox) {
  struct Case {
    uint8_t extended;
    int32_t stepSize;
    int32_t eventY;
    bool started;
  };
  // Without the extended hitbox the spot in front is StepSize units ahead: Y 9 at size 1 and Y 8
  // at size 2. With the hitbox it is two units ahead, Y 8, whatever the size.
  const Case cases[] = {
      {1, 1, 8, true}, {1, 2, 8, true}, {1, 1, 9, false},
      {0, 1, 9, true}, {0, 1, 8, false}, {0, 2, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.extended} << "/" << c.stepSize << " at " << c.eventY);
    gMapState.events.clear();
    Game_Event& event = AddEvent(1, 0, 0, {SolidPage(0)});
    event.TransferTo(10, c.eventY, 1);
    gPlayer.ExtendedHitbox = c.extended;
    gPlayer.StepSize = c.stepSize;
    gPlayer.Direction = 8;
    // Only the first entry of the list is set, matching the event's trigger 0.
    EXPECT_EQ(gPlayer.StartEventInFront({1, 0, 0, 0, 0}), c.started);
    EXPECT_EQ(event.StartRequested, c.started ? 1 : 0);
  }
}

TEST_F(GamePlayerTest, TheConfirmKeyReachesAcrossACounter) {
  Game_Event& clerk = AddEvent(1, 0, 0, {SolidPage(0)});
  clerk.TransferTo(10, 7, 1);
  gPlayer.Direction = 8;
  // The clerk at Y 7 is beyond the spot in front, Y 9, so nothing starts.
  EXPECT_FALSE(gPlayer.StartEventInFront({1, 0, 0, 0, 0}));
  // A counter on tile (5, 4) covers the spot in front, (10, 9).
  PlaceChip(gMapState, 0, 5, 4, 3, 0x80);
  EXPECT_TRUE(gPlayer.StartEventInFront({1, 0, 0, 0, 0}));
  EXPECT_EQ(clerk.StartRequested, 1);
  // Other triggers are not admitted.
  clerk.StartRequested = 0;
  // A list without the first entry does not admit the clerk's trigger 0, so the call returns
  // false.
  EXPECT_FALSE(gPlayer.StartEventInFront({0, 0, 0, 1, 1}));
}

TEST_F(GamePlayerTest, AShiftTouchesTheEventItMovesTowardAndTurnsThePlayer) {
  // The event at tile (6, 5) stands at (12, 10), to the right of the player.
  Game_Event& event = AddEvent(1, 6, 5, {SolidPage(3)});
  gPlayer.Direction = 2;
  gPlayer.ShiftRequestX = 3;
  // The update part uses up the shift, starts the touch event ahead and turns the player from down
  // (2) to right (6).
  gPlayer.UpdateFromInput(0, 1);
  EXPECT_EQ(event.StartRequested, 1);
  EXPECT_EQ(gPlayer.Direction, 6);
  EXPECT_EQ(gPlayer.ShiftRequestX, 0);
}

TEST_F(GamePlayerTest, TheCameraFollowsPastTheCentreLineAndStopsAtTheEdge) {
  MakeEmptyMap(gMapState, 40, 15);
  // At 30 the player is already past the centre line, so the glide of the step is followed and
  // scrollX stays at FineX less 30 * 64.
  PlacePlayer(30, 10);
  Press(6, 6, false, false, false, true);
  gPlayer.UpdateFromInput(1, 1);
  EXPECT_GT(gPlayer.FineX, 30 * 64);
  EXPECT_EQ(gMapState.scrollX, gPlayer.FineX - 30 * 64);

  // Left of the line nothing follows.
  PlacePlayer(10, 10);
  gMapState.scrollX = 0;
  gPlayer.UpdateFromInput(1, 1);
  EXPECT_EQ(gMapState.scrollX, 0);

  // At the right edge the view holds still.
  PlacePlayer(76, 10);
  // The 40-tile map is 40 * 32 pixels, 640 more than the window; times 4 this gives the largest
  // scroll in fine units, and the view stays there.
  gMapState.scrollX = (40 * 32 - 640) * 4;
  gPlayer.UpdateFromInput(1, 1);
  EXPECT_EQ(gMapState.scrollX, (40 * 32 - 640) * 4);
}

TEST_F(GamePlayerTest, OnALoopingMapThePlayerWrapsAndTheViewMovesWithIt) {
  gMapState.loopX = 1;
  // On the 20-tile map the units run from 0 to 39: X -1 wraps to 39, FineX gains 40 * 64, and
  // scrollX gains the same so the view does not jump.
  gPlayer.X = -1;
  gPlayer.FineX = -64;
  gMapState.scrollX = -300;
  gPlayer.UpdateFromInput(0, 1);
  EXPECT_EQ(gPlayer.X, 39);
  EXPECT_EQ(gPlayer.FineX, 39 * 64);
  EXPECT_EQ(gMapState.scrollX, -300 + 40 * 64);

  // With the camera locked the player still wraps from 40 to 0, but scrollX keeps its value.
  gScreenState.CameraLocked = 1;
  gPlayer.X = 40;
  gPlayer.FineX = 40 * 64;
  gPlayer.UpdateFromInput(0, 1);
  EXPECT_EQ(gPlayer.X, 0);
  EXPECT_EQ(gPlayer.FineX, 0);
  EXPECT_EQ(gMapState.scrollX, -300 + 40 * 64);
}

TEST_F(GamePlayerTest, FollowersTakeTheTrailAtTheirSpacing) {
  struct Case {
    int16_t spacing;
    std::vector<int32_t> directions;  // followers 1 to 5
  };
  // Trail entry k holds the direction of the player's k-th last step.
  const std::vector<int32_t> trail = {2, 4, 6, 8, 1, 3, 7, 9, 2, 4, 6, 8, 1, 3, 7};
  // Follower n shows entry n * spacing of the trail. Spacing 3 reads entries 3, 6, 9, 12 and 15,
  // which give 8, 7, 4, 1, and 0 for the fifth, since the 15 entries end at 14. Each follower then
  // stands one step from (10, 10) in that direction.
  const Case cases[] = {
      {1, {4, 6, 8, 1, 3}},
      {0, {4, 6, 8, 1, 3}},  // spacing is at least one
      {3, {8, 7, 4, 1, 0}},  // the fifth is past the trail's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spacing);
    // A fresh player drops the previous case's followers and trail.
    gPlayer = Game_Player();
    PlacePlayer(10, 10);
    gPlayer.GatherFollowers();
    gScreenState.FollowerSpacing = c.spacing;
    gPlayer.StepTrail = trail;
    // SteppedThisFrame makes UpdateFollowers drop one trail entry, and the update clears the flag
    // afterwards.
    gPlayer.SteppedThisFrame = 1;
    gPlayer.UpdateFollowers();
    for (int i = 0; i < kFollowerCount; ++i) {
      const Game_Character& follower = gPlayer.Followers[i];
      const int32_t d = c.directions[i];
      EXPECT_EQ(follower.X, 10 + StepOffsetX(d, 1)) << i;
      EXPECT_EQ(follower.Y, 10 + StepOffsetY(d, 1)) << i;
    }
    EXPECT_EQ(gPlayer.StepTrail.size(), trail.size() - 1);
    EXPECT_EQ(gPlayer.SteppedThisFrame, 0);
  }
}

TEST_F(GamePlayerTest, LockedFollowersAllStepTheLastDirectionAndKeepTheTrail) {
  gPlayer.GatherFollowers();
  gPlayer.FollowersLocked = 1;
  EXPECT_TRUE(gPlayer.StepRight(true));
  // While the followers are locked, the step is kept as LockedDirection and the gathered trail
  // keeps its 100 entries; every follower then steps that way to X 11.
  EXPECT_EQ(gPlayer.LockedDirection, 6);
  EXPECT_EQ(gPlayer.StepTrail.size(), 100u);
  gPlayer.UpdateFollowers();
  for (const Game_Character& follower : gPlayer.Followers) EXPECT_EQ(follower.X, 11);
  EXPECT_EQ(gPlayer.StepTrail.size(), 100u);
}

TEST_F(GamePlayerTest, GatheredFollowersStandStillUntilTheTrailReachesThem) {
  gPlayer.PixelOffsetX = 3;
  gPlayer.FineX += 12;
  gPlayer.ShiftTrailX = {1};
  gPlayer.ShiftTrailY = {2};
  gPlayer.GatherFollowers();
  // Gathering fills the trail with 100 zeros, empties the shift trails, and puts every follower on
  // the player's tile, fine position and pixel offset.
  EXPECT_EQ(gPlayer.StepTrail, std::vector<int32_t>(100, 0));
  EXPECT_TRUE(gPlayer.ShiftTrailX.empty());
  EXPECT_TRUE(gPlayer.ShiftTrailY.empty());
  for (const Game_Character& follower : gPlayer.Followers) {
    EXPECT_EQ(follower.X, 10);
    EXPECT_EQ(follower.FineX, gPlayer.FineX);
    EXPECT_EQ(follower.PixelOffsetX, 3);
  }
  gPlayer.PixelOffsetX = 0;
  gPlayer.FineX -= 12;
  // Two steps and updates leave the first follower at 10, since the new entries have not reached
  // it yet, and the trail length holds at 100.
  for (int step = 0; step < 2; ++step) {
    gPlayer.StepRight(true);
    gPlayer.UpdateFollowers();
  }
  EXPECT_EQ(gPlayer.Followers[0].X, 10);
  EXPECT_EQ(gPlayer.StepTrail.size(), 100u);
}

TEST_F(GamePlayerTest, FollowersShadowsComeFromTheScreenState) {
  gScreenState.PlayerImageIndex = 4;
  gScreenState.FollowerImageIndexes = {-1, -2, 7, 0, -1};
  gPlayer.UpdateFollowers();
  // The value -1 takes the player's index 4, -2 gives 255, and 7 and 0 pass as they are.
  const uint8_t expected[] = {4, 255, 7, 0, 4};
  for (int i = 0; i < kFollowerCount; ++i) {
    EXPECT_EQ(gPlayer.Followers[i].ImageIndexList[0], expected[i]) << i;
  }
}

// The player's part as written, with its followers' records.
std::vector<uint8_t> PlayerBytes(const Game_Player& player) {
  // WriteSaveBytes collects what WriteToSave writes, and the write must succeed.
  return WriteSaveBytes([&] { EXPECT_TRUE(player.WriteToSave()); });
}

TEST_F(GamePlayerTest, ThePlayersPartRoundTrips) {
  Game_Player player;
  player.X = 14;
  player.Y = 6;
  player.Direction = 4;
  player.FollowersLocked = 1;
  player.SteppedThisFrame = 1;
  player.StepTrail = {2, 4, 6};
  player.ShiftTrailX = {1, -2};
  player.ShiftTrailY = {3, -4};
  player.Followers[2].X = 9;
  player.Followers[4].Direction = 8;
  const std::vector<uint8_t> bytes = PlayerBytes(player);

  // The bytes are read back as data of version 142.
  BeginSaveRead(bytes, 142);
  Game_Player read;
  ASSERT_TRUE(read.ReadFromSave());
  // The read uses up exactly the bytes that were written.
  EXPECT_EQ(gSaveDataCursor.position, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(read.X, 14);
  EXPECT_EQ(read.FollowersLocked, 1);
  EXPECT_EQ(read.StepTrail, player.StepTrail);
  EXPECT_EQ(read.ShiftTrailX, player.ShiftTrailX);
  EXPECT_EQ(read.ShiftTrailY, player.ShiftTrailY);
  EXPECT_EQ(read.Followers[2].X, 9);
  EXPECT_EQ(read.Followers[4].Direction, 8);
  // -7 is -3 - 4, the id the fifth follower has after the read.
  EXPECT_EQ(read.Followers[4].Id, -7);
  // Writing the read player again gives the same bytes.
  EXPECT_EQ(PlayerBytes(read), bytes);
}

TEST_F(GamePlayerTest, ASaveBeforeVersion138LeavesTheShiftTrails) {
  SavedPlayer saved;
  saved.player.x = 12;
  saved.followers[1].x = 4;
  saved.followersLocked = 1;
  saved.stepTrail = {8, 2};
  for (int version : {137, 138}) {
    SCOPED_TRACE(version);
    // Version 137 has no shift trail part: the read ends at the end of the data and leaves the
    // prefilled 5, 6 and 7, 8. From 138 on, the stored pair (1, 2) replaces them.
    saved.shiftTrail = {{1, 2}};
    BeginSaveRead(WritePlayerPart(saved, version), version);
    Game_Player read;
    read.ShiftTrailX = {5, 6};
    read.ShiftTrailY = {7, 8};
    ASSERT_TRUE(read.ReadFromSave());
    EXPECT_EQ(gSaveDataCursor.position, gSaveDataCursor.size);
    EXPECT_EQ(read.X, 12);
    EXPECT_EQ(read.Followers[1].X, 4);
    EXPECT_EQ(read.FollowersLocked, 1);
    EXPECT_EQ(read.StepTrail, (std::vector<int32_t>{8, 2}));
    EXPECT_EQ(read.ShiftTrailX, version == 137 ? (std::vector<int32_t>{5, 6}) : std::vector<int32_t>{1});
    EXPECT_EQ(read.ShiftTrailY, version == 137 ? (std::vector<int32_t>{7, 8}) : std::vector<int32_t>{2});
  }
}

TEST_F(GamePlayerTest, AnyStoredFollowerCountLeavesExactlyFiveFollowers) {
  for (size_t stored : {size_t{0}, size_t{3}, size_t{7}}) {
    SCOPED_TRACE(stored);
    SavedPlayer saved;
    saved.followers.resize(stored);
    for (size_t i = 0; i < stored; ++i) saved.followers[i].x = 20 + static_cast<int32_t>(i);
    saved.stepTrail = {6, 6};
    BeginSaveRead(WritePlayerPart(saved, 142), 142);
    Game_Player read;
    // This stale value shows that a follower missing from the save is replaced by a new one at X
    // 0.
    read.Followers[4].X = 99;
    ASSERT_TRUE(read.ReadFromSave());
    ASSERT_EQ(read.Followers.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      const Game_Character& follower = read.Followers[i];
      // Missing ones are new followers.
      EXPECT_EQ(follower.X, i < stored ? 20 + static_cast<int32_t>(i) : 0) << i;
      if (i >= stored) {
        // New followers get id -3 - i, pass through, and are marked as followers.
        EXPECT_EQ(follower.Id, -3 - static_cast<int32_t>(i));
        EXPECT_EQ(follower.PassThrough, 1);
        EXPECT_EQ(follower.IsFollower, 1);
      }
    }
    // What follows the records is read in its place.
    EXPECT_EQ(read.StepTrail, (std::vector<int32_t>{6, 6}));
    EXPECT_EQ(gSaveDataCursor.position, gSaveDataCursor.size);
  }
}

TEST_F(GamePlayerTest, DamagedCountsAndShortDataFailTheRead) {
  struct Case {
    const char* name;
    void (*damage)(SavedPlayer&);
  };
  // Each count claims more entries than the data holds.
  const Case cases[] = {
      {"step trail past the data", [](SavedPlayer& p) { p.stepTrailCount = 0x7FFFFFFF; }},
      {"shift trail past the data", [](SavedPlayer& p) { p.shiftTrailCount = 1000000; }},
      {"followers past the data", [](SavedPlayer& p) { p.followerCount = 1000000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedPlayer saved;
    c.damage(saved);
    BeginSaveRead(WritePlayerPart(saved, 142), 142);
    Game_Player read;
    read.StepTrail = {4};
    read.ShiftTrailX = {4};
    EXPECT_FALSE(read.ReadFromSave());
    EXPECT_TRUE(gSaveDataCursor.overflow);
    // Nothing was sized by the damaged count.
    EXPECT_LE(read.StepTrail.size(), 1u);
    EXPECT_EQ(read.ShiftTrailX, std::vector<int32_t>{4});
    EXPECT_EQ(read.Followers.size(), 5u);
  }

  const std::vector<uint8_t> bytes = WritePlayerPart(SavedPlayer{}, 142);
  // Cutting 1 byte, 5 bytes or half of a valid part also fails with overflow.
  for (size_t cut : {size_t{1}, size_t{5}, bytes.size() / 2}) {
    SCOPED_TRACE(cut);
    BeginSaveRead(std::vector<uint8_t>(bytes.begin(), bytes.end() - static_cast<long>(cut)), 142);
    Game_Player read;
    EXPECT_FALSE(read.ReadFromSave());
    EXPECT_TRUE(gSaveDataCursor.overflow);
    EXPECT_EQ(read.Followers.size(), 5u);
  }
}

// A negative count holds no entries: the lists are resized to none (the
// followers stay five new ones) and the items after it are read in place.
TEST_F(GamePlayerTest, NegativeCountsHoldNoEntriesAndTheReadGoesOn) {
  struct Case {
    const char* name;
    void (*change)(SavedPlayer&);
    size_t stepTrail, shiftTrail, storedFollowers;
  };
  // Left untouched, the saved part holds a step trail of 2 and a shift trail of 1, and its first
  // follower has X 20; each case makes one count negative and its list empty.
  const Case cases[] = {
      {"step trail", [](SavedPlayer& p) { p.stepTrail.clear(), p.stepTrailCount = -1; }, 0, 1, 5},
      {"shift trail", [](SavedPlayer& p) { p.shiftTrail.clear(), p.shiftTrailCount = -2; }, 2, 0, 5},
      {"followers", [](SavedPlayer& p) { p.followers.clear(), p.followerCount = -1; }, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedPlayer saved;
    for (size_t i = 0; i < saved.followers.size(); ++i) saved.followers[i].x = 20 + static_cast<int32_t>(i);
    saved.stepTrail = {6, 6};
    saved.shiftTrail = {{3, 4}};
    saved.followersLocked = 1;
    c.change(saved);
    BeginSaveRead(WritePlayerPart(saved, 142), 142);
    Game_Player read;
    // The prefilled 9s show that a list whose count is negative is replaced, not kept.
    read.StepTrail = {9, 9, 9};
    read.ShiftTrailX = read.ShiftTrailY = {9, 9, 9};
    ASSERT_TRUE(read.ReadFromSave());
    EXPECT_FALSE(gSaveDataCursor.overflow);
    EXPECT_EQ(gSaveDataCursor.position, gSaveDataCursor.size);
    EXPECT_EQ(read.FollowersLocked, 1);
    EXPECT_EQ(read.StepTrail.size(), c.stepTrail);
    EXPECT_EQ(read.ShiftTrailX.size(), c.shiftTrail);
    EXPECT_EQ(read.ShiftTrailY.size(), c.shiftTrail);
    ASSERT_EQ(read.Followers.size(), 5u);
    // With no stored followers, the first follower is a new one at X 0.
    EXPECT_EQ(read.Followers[0].X, c.storedFollowers > 0 ? 20 : 0);
  }
}

}  // namespace
