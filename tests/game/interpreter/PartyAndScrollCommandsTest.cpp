/*
 * Tests the party command (270) and the scroll command (281), each run through the fixture's Run
 * with a code and its ints. In the party command, the first int's low bits choose the operation,
 * bit 8 takes the name from a variable, and operation 4 uses bits 4 and up as a whole-party
 * operation. Party members are numbered 1 to 6: the player first, then the five followers. The
 * scroll fixture sets a 16-pixel tile on a 40 by 30 map and reads each request back as a signed
 * distance in quarter pixels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/interpreter/CommandTestSupport.h"

namespace {

// Operation numbers held in the low bits of the first int.
enum : int32_t { kRemove = 0, kInsert = 1, kReplace = 2, kRemoveByName = 3, kWhole = 4 };
// With this bit set, the third int names the variable that gives the name instead of the command's
// string.
constexpr int32_t kFromVariable = 1 << 8;
constexpr int32_t kStrings = 3000000;
// Packs a whole-party operation above the kWhole operation, for example Whole(7) = 4 | 7 << 4 =
// 116.
int32_t Whole(int32_t operation) { return kWhole | operation << 4; }

using Names = std::vector<std::string>;

class PartyCommandTest : public CommandTest {
 protected:
  void Party(std::vector<int32_t> ints, std::string name = "") {
    EXPECT_TRUE(Run(&EventInterpreter::ExecPartyCommand, 270, std::move(ints), {std::move(name)}));
  }
  // Expects six names, with the player's first.
  static void SetParty(const Names& names) {
    gPlayer.GraphicName = names[0];
    for (size_t i = 0; i < 5; ++i) gPlayer.Followers[i].GraphicName = names[i + 1];
  }
  static Names PartyNames() {
    Names names{gPlayer.GraphicName};
    for (const Game_Character& follower : gPlayer.Followers) names.push_back(follower.GraphicName);
    return names;
  }
};

TEST_F(PartyCommandTest, InsertReplaceAndRemove) {
  SetParty({"A", "B", "C", "D", "E", "F"});
  // With a full party, inserting at 6 replaces the last member (F). Inserting at 1 below pushes
  // everyone down one place and drops the last.
  Party({kInsert, 6}, "G");
  EXPECT_EQ(PartyNames(), (Names{"A", "B", "C", "D", "E", "G"}));
  Party({kInsert, 1}, "H");
  EXPECT_EQ(PartyNames(), (Names{"H", "A", "B", "C", "D", "E"}));
  Party({kReplace, 3}, "A");
  // Replace 3 writes Followers[1]. Remove 4 empties its place without moving the members after it.
  Party({kRemove, 4});
  EXPECT_EQ(PartyNames(), (Names{"H", "A", "A", "", "D", "E"}));
  // Removing by name empties every match in place; the emptied places are not closed up.
  Party({kRemoveByName}, "A");
  EXPECT_EQ(PartyNames(), (Names{"H", "", "", "", "D", "E"}));
  Party({kRemoveByName}, "H");  // the player too
  EXPECT_EQ(gPlayer.GraphicName, "");
}

TEST_F(PartyCommandTest, MemberNumbersOutsideTheParty) {
  SetParty({"A", "B", "C", "D", "E", "F"});
  const LoggedCall low =
      ShownError("キャラ操作エラー：「0」人目以下の値が指定されました",
                  "この指定は「1」人目以上でなければなりません", kPoint);
  const LoggedCall high =
      ShownError("キャラ操作エラー：「7」人目以上の値が指定されました",
                  "この指定は「6」人目以下でなければなりません", kPoint);
  Party({kReplace, 0}, "X");
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{low}));
  Party({kRemove, 7});
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{high}));
  // A negative number reports the same message as 0, naming 「0」 rather than the number given.
  Party({kInsert, -3}, "X");
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{low}));
  // None of the rejected commands changed the party.
  EXPECT_EQ(PartyNames(), (Names{"A", "B", "C", "D", "E", "F"}));
}

TEST_F(PartyCommandTest, NamesFromStringVariablesLoseTheirExtraBackslashes) {
  SetParty({"A", "", "", "", "", ""});
  gVariables.SetStringVariable(kStrings + 2, nullptr, std::string("a\x01\x02\x01\\b\\\\\\c", 10));
  // Member 2 is Followers[0]. The stored string holds control bytes and runs of backslashes, and
  // the read name comes out as a\b\c.
  Party({kReplace | kFromVariable, 2, kStrings + 2});
  EXPECT_EQ(gPlayer.Followers[0].GraphicName, "a\\b\\c");
  // The operand may name a variable that holds the string variable's id.
  CommandTest::SetVariable(1, kStrings + 2);
  // Indirect case: variable 1 holds the string variable's id, and the operand names variable 1.
  Party({kReplace | kFromVariable, 3, kNormalBase + 1});
  EXPECT_EQ(gPlayer.Followers[1].GraphicName, "a\\b\\c");
}

TEST_F(PartyCommandTest, WholePartyOperations) {
  SetParty({"A", "", "B", "", "C", ""});
  // Operation 0 moves the non-empty names to the front in their order.
  Party({Whole(0)});
  EXPECT_EQ(PartyNames(), (Names{"A", "B", "C", "", "", ""}));

  // Restoring a party never memorized empties it.
  Party({Whole(8)});
  EXPECT_EQ(PartyNames(), (Names{"", "", "", "", "", ""}));
  SetParty({"A", "B", "", "", "", "F"});
  gScreenState.stringList = {"x", "y", "z", "w", "v", "u", "extra"};
  // Operation 7 replaces the whole string list with the six party names, so the seventh entry is
  // dropped.
  Party({Whole(7)});
  EXPECT_EQ(gScreenState.stringList, (Names{"A", "B", "", "", "", "F"}));
  // Operation 1 empties the party, and operation 8 then restores what operation 7 memorized.
  Party({Whole(1)});
  EXPECT_EQ(PartyNames(), (Names{"", "", "", "", "", ""}));
  Party({Whole(8)});
  EXPECT_EQ(PartyNames(), (Names{"A", "B", "", "", "", "F"}));

  // Opacity for the player and followers: operation 5 sets 0, operation 6 sets 255.
  Party({Whole(5)});
  EXPECT_EQ(gPlayer.Opacity, 0);
  EXPECT_EQ(gPlayer.Followers[4].Opacity, 0);
  Party({Whole(6)});
  EXPECT_EQ(gPlayer.Followers[2].Opacity, 255);
  gPlayer.LockedDirection = 4;
  // Operation 3 locks the followers and clears LockedDirection, operation 4 unlocks them,
  // operation 10 turns formation off and operation 9 turns it on.
  Party({Whole(3)});
  EXPECT_EQ(gPlayer.FollowersLocked, 1);
  EXPECT_EQ(gPlayer.LockedDirection, 0);
  Party({Whole(4)});
  EXPECT_EQ(gPlayer.FollowersLocked, 0);
  Party({Whole(10)});
  EXPECT_EQ(gScreenState.FormationOn, 0);
  Party({Whole(9)});
  EXPECT_EQ(gScreenState.FormationOn, 1);
  // Bits of a whole-party operation mean nothing to the others.
  Party({kReplace | 1 << 4, 1}, "Z");
  EXPECT_EQ(PartyNames()[0], "Z");
}

TEST_F(PartyCommandTest, EveryRunResetsTheFollowersShadowAndLoadedImage) {
  gScreenState.PlayerImageIndex = 3;
  gPlayer.Followers[1].LoadedImageIndex = 5;
  // Operation 15 is none of those used above, yet the run still resets each follower's loaded
  // image and copies the player's image index.
  Party({15});
  EXPECT_EQ(gPlayer.Followers[1].LoadedImageIndex, -1);
  EXPECT_EQ(gPlayer.Followers[4].ImageIndexList[0], 3);
}

class ScrollCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    // TileSize is a global setting, so it is saved here and put back in TearDown.
    CommandTest::SetUp();
    savedTile_ = RuntimeSettings.TileSize;
    RuntimeSettings.TileSize = 16;
    gMapState.map.header.width = 40;
    gMapState.map.header.height = 30;
  }
  void TearDown() override {
    RuntimeSettings.TileSize = savedTile_;
    CommandTest::TearDown();
  }
  void Scroll(std::vector<int32_t> ints) {
    EXPECT_TRUE(Run(&EventInterpreter::ExecScrollCommand, 281, std::move(ints)));
  }
  // The distance the last request asked for, in quarter pixels.
  static int32_t ScrollX() {
    // The remaining distance is a magnitude: direction 6 counts as positive x and direction 2 as
    // positive y, anything else as negative.
    return gMapState.scrollDirectionX == 6 ? gMapState.scrollRemainingX : -gMapState.scrollRemainingX;
  }
  static int32_t ScrollY() {
    return gMapState.scrollDirectionY == 2 ? gMapState.scrollRemainingY : -gMapState.scrollRemainingY;
  }
  int savedTile_ = 0;
};

TEST_F(ScrollCommandTest, ByTilesAndByPixels) {
  Scroll({0x180, 3, -2});  // speed 8, wait
  // Three tiles is 3 * 16 * 4 = 192 quarter pixels, and -2 tiles is -128.
  EXPECT_EQ(ScrollX(), 192);
  EXPECT_EQ(ScrollY(), -128);
  EXPECT_EQ(interpreter_.waitScroll, 1);
  // Differs from 0x180 in bits 8 and 9: the distances are in pixels (3 * 4 = 12, 1 * 4 = 4) and no
  // wait is set.
  Scroll({0x280, 3, 1});
  EXPECT_EQ(ScrollX(), 12);
  EXPECT_EQ(ScrollY(), 4);
  EXPECT_EQ(interpreter_.waitScroll, 0);
}

TEST_F(ScrollCommandTest, BackToThePlayerIsHeldToTheMap) {
  // Screen 640 x 480 at scale 1, tile 16, map 40 x 30: at most 1280 x 960.
  struct Case {
    int32_t x, y, scrollX, scrollY;
    int32_t dx, dy;
  };
  // Player at 40,30: (41 * 16 - 640) * 2 = 32 measured from scroll 0. The scroll already at 20
  // takes 20 off that. The origin clamps to 0, and a player far outside the map clamps to the
  // bound stated above.
  const Case cases[] = {
      {40, 30, 0, 0, (41 * 16 - 640) * 2, (31 * 16 - 480) * 2},
      {40, 30, 20, -8, (41 * 16 - 640) * 2 - 20, (31 * 16 - 480) * 2 + 8},
      {0, 0, 0, 0, 0, 0},
      {200, 200, 0, 0, 1280, 960},
  };
  for (const Case& c : cases) {
    gPlayer.X = c.x;
    gPlayer.Y = c.y;
    gMapState.scrollX = c.scrollX;
    gMapState.scrollY = c.scrollY;
    // Low bits 1 scroll back to the player; 2 and 3 lock and unlock, as in LockAndUnlock.
    Scroll({0x81});
    EXPECT_EQ(ScrollX(), c.dx) << c.x;
    EXPECT_EQ(ScrollY(), c.dy) << c.y;
  }
  // The centre offset counts twice.
  gScreenState.CameraOffset = {-10, 0};
  gPlayer.X = 40;
  gMapState.scrollX = 0;
  Scroll({0x81});
  // Gives (656 - 640 + 20) * 2 = 72: the offset of -10 adds 20 inside the parentheses before
  // doubling.
  EXPECT_EQ(ScrollX(), (41 * 16 - 640 + 20) * 2);
}

TEST_F(ScrollCommandTest, ANarrowMapThatDoesNotLoopScrollsToItsEdge) {
  gMapState.map.header.width = 12;
  gMapState.scrollX = 100;
  gPlayer.X = 20;
  // Twelve tiles are narrower than the screen. Without looping the target is the left edge, so
  // from scroll 100 the distance is -100. With loopX set there is no clamp: (336 - 640) * 2 - 100
  // = -708.
  Scroll({0x81});
  EXPECT_EQ(ScrollX(), -100);
  gMapState.loopX = 1;
  Scroll({0x81});
  EXPECT_EQ(ScrollX(), (21 * 16 - 640) * 2 - 100);
}

TEST_F(ScrollCommandTest, LockAndUnlock) {
  interpreter_.waitScroll = 1;
  // Locking leaves waitScroll as it was.
  Scroll({2});
  EXPECT_EQ(gScreenState.CameraLocked, 1);
  EXPECT_EQ(interpreter_.waitScroll, 1);
  Scroll({3});
  EXPECT_EQ(gScreenState.CameraLocked, 0);
}

}  // namespace
