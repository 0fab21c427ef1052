/*
 * Tests the variable store behind numeric ids. Each id range is written and read back, both on the
 * live store and on a fresh store whose variable database is a caller-held copy passed as the
 * override. It also checks which refused accesses report, in what order and with which three
 * texts, and that refused writes leave storage untouched. Other tests cover storage that grows on
 * writes, the map override that serves one access, random and character ids, database types that
 * grow, block sizes taken from the system database, the number/text split of ids, and which ids
 * bind to a stable slot pointer.
 */
#include "game/interpreter/VariableStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/shell/GameRecords.h"
#include "game/shell/Random.h"
#include "game/shell/SoundManager.h"
#include "tests/game/interpreter/InterpreterTestSupport.h"
#include "tests/game/map/MapTestSupport.h"

namespace {

class VariableStoreTest : public InterpreterTestBase {
 protected:
  // Passes 0 as the second argument and, when given, a database that replaces the live variable
  // database for this access.
  static int32_t Get(VariableStore& store, int32_t id, Database* override = nullptr) {
    return store.GetNumberVariable(id, 0, override);
  }
  // The buffer starts as "unchanged" rather than empty; the test compares the returned text, not
  // the buffer.
  static std::string GetText(VariableStore& store, int32_t id, Database* override = nullptr) {
    std::string out = "unchanged";
    return store.GetStringVariable(out, id, 0, override);
  }
};

// Every number range of the id space, written then read, on the live store
// and on a snapshot's store whose variable database is an override.
TEST_F(VariableStoreTest, NumberPlacesReadBackWhatWasWritten) {
  struct Case {
    const char* name;
    int32_t id;
    int32_t written;
    // The expected value after the write: a literal reads back as itself, and an id with no number
    // place reads 0.
    int32_t read;  // after the write
  };
  // Ids are composed arithmetically; for example 1101000400 is variable database type 1, data 4,
  // field 0, which the check after the loop confirms through ReadDBInt(1, 4, 0). Likewise 9180053
  // is follower 5 (9180000 + 10 × 5) slot 3.
  const std::vector<Case> cases = {
      {"literal", 999999, 5, 999999},
      {"negative literal", -40, 5, -40},
      {"map self variable", 1000000 + 10 * 7 + 3, 11, 11},
      {"map self variable, wide form", 1400073, 12, 12},
      {"relative common self: no place", 1600003, 13, 0},
      {"no place 1,700,000", 1700000, 14, 0},
      {"normal variable", 2000009, 15, 15},
      {"reserve variable", 2100003, 16, 16},
      {"no place 4,000,000", 4000000, 17, 0},
      {"system variable", 9000003, 29, 29},
      {"map event 12's height", 9100000 + 120 + 4, 18, 18},
      {"map event 12's half-tile x", 9100000 + 120 + 2, 19, 19},
      {"player's tile y", 9180001, 20, 20},
      {"follower 5's half-tile y", 9180053, 21, 21},
      {"relative event data: no place", 9190003, 22, 0},
      {"string system variable: no number", 9900001, 23, 0},
      {"common self number", 15000000 + 100 * 2 + 99, 24, 24},
      {"common self of a missing common event", 15000000 + 100 * 3 + 1, 25, 0},
      {"user database", 1001000500, 26, 26},
      {"variable database", 1101000400, 27, 27},
      {"system database", 1301000300, 28, 28},
  };
  // The first pass uses gVariables with no override; the second uses a new store whose database
  // reads and writes go to a copy.
  for (bool snapshot : {false, true}) {
    // A new copy is taken on each pass, so the snapshot pass never sees the live pass's writes
    // through the copy.
    Database snapshotDatabase = gVariableDatabase;
    VariableStore snapshotStore;
    VariableStore& store = snapshot ? snapshotStore : gVariables;
    Database* override = snapshot ? &snapshotDatabase : nullptr;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (snapshot ? " (snapshot)" : ""));
      store.SetNumberVariable(c.id, c.written, override);
      EXPECT_EQ(Get(store, c.id, override), c.read);
    }
    // Even the ids with no place stay silent here; they simply read 0.
    EXPECT_EQ(Reports(), std::vector<LoggedCall>{});
  }
  // The snapshot pass wrote its own copy: the live copy kept the live value.
  gVariableDatabase.WriteDBInt(1, 4, 0, 3);
  // The copy is taken after the live cell holds 3, so the write of 9 through the copy must leave
  // that 3 in place.
  Database snapshotDatabase = gVariableDatabase;
  VariableStore snapshot;
  snapshot.SetNumberVariable(1101000400, 9, &snapshotDatabase);
  EXPECT_EQ(gVariableDatabase.ReadDBInt(1, 4, 0), 3);
  EXPECT_EQ(Get(snapshot, 1101000400, &snapshotDatabase), 9);
}

TEST_F(VariableStoreTest, TextPlacesReadBackWhatWasWritten) {
  struct Case {
    const char* name;
    int32_t id;
    std::string written;
    std::string read;
  };
  // 9100000 + 120 + 9 is map event 12's graphic slot, a text place. Slot 3 of the same event holds
  // a number, so a text read of it gives "<<ERROR>>" after the text write was dropped.
  const std::vector<Case> cases = {
      {"string variable", 3000002, "two", "two"},
      {"common self text", 15000000 + 100 * 1 + 7, "seven", "seven"},
      {"map event 12's graphic", 9100000 + 120 + 9, "Guard.png", "Guard.png"},
      {"string system variable", 9900026, "sys", "sys"},
      {"player's graphic", 9180009, "Hero.png", "Hero.png"},
      {"follower 2's graphic", 9180029, "Ally.png", "Ally.png"},
      {"event data number slot", 9100000 + 120 + 3, "x", "<<ERROR>>"},
      {"user database text", 1001000301, "Sword", "Sword"},
      {"variable database text", 1101000201, "Ann", "Ann"},
      {"system database text", 1301000101, "Sys", "Sys"},
  };
  for (bool snapshot : {false, true}) {
    Database snapshotDatabase = gVariableDatabase;
    VariableStore snapshotStore;
    VariableStore& store = snapshot ? snapshotStore : gVariables;
    Database* override = snapshot ? &snapshotDatabase : nullptr;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (snapshot ? " (snapshot)" : ""));
      store.SetStringVariable(c.id, override, c.written);
      EXPECT_EQ(GetText(store, c.id, override), c.read);
    }
  }
  // Checked once after both passes: no text case reports in either form.
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{});
  // A graphic written through a map event's data refreshes its page first.
  EXPECT_EQ(gMapState.events[1].AppliedPage, 0);
  EXPECT_EQ(gMapState.events[1].PageIndex, -1);
  // The graphic write also sets the flag that marks character graphics as changed.
  EXPECT_EQ(gSystemState.CharacterGraphicsChangedFlag, 1);
  // Both kinds side by side never convert.
  EXPECT_EQ(Get(gVariables, 15000107), 0);
  // 15000107 was written as text "seven", yet its number read is 0. 15000101, a number slot, reads
  // "<<ERROR>>" as text, and the graphic slot 9100129 reads 0 as a number.
  EXPECT_EQ(GetText(gVariables, 15000101), "<<ERROR>>");
  EXPECT_EQ(Get(gVariables, 9100129), 0);
}

// Each refused access adds one ShownError, and the expected list follows the order of the calls
// below.
TEST_F(VariableStoreTest, ReportsCarryTheirThreeTextsInOrder) {
  // 1550000 lies in the old common self range, 1500000 to 1600000, which cannot be read.
  gVariables.GetNumberVariable(1550000, 0, nullptr);
  gVariables.GetNumberVariable(3000001, 0, nullptr);
  // Block 0 holds 10 normal variables, so 2000010 is one past the end and the report asks for 11.
  // Block 1 holds 4, so 2100004 asks for 5.
  gVariables.SetNumberVariable(2000010, 1, nullptr);
  gVariables.SetNumberVariable(2100004, 1, nullptr);
  // For these three databases a number write to field 1 is refused, and a text write to field 0 is
  // refused at 451–453.
  gVariables.SetNumberVariable(1101000201, 1, nullptr);
  gVariables.SetNumberVariable(1001000201, 1, nullptr);
  gVariables.SetNumberVariable(1301000201, 1, nullptr);
  // The special cell id and 1400000000 read 0 without a report; only the write at 447 reports,
  // quoting the id and the value.
  EXPECT_EQ(gVariables.GetNumberVariable(1200000000, 0, nullptr), 0);
  EXPECT_EQ(gVariables.GetNumberVariable(1400000000, 0, nullptr), 0);
  gVariables.SetNumberVariable(1200000000, 77, nullptr);
  // In common event 2, slot 7 is a text place and slot 3 a number place, so each write of the
  // other kind is refused.
  gVariables.SetNumberVariable(15000207, 1, nullptr);
  gVariables.SetStringVariable(1550000, nullptr, "x");
  gVariables.SetStringVariable(15000203, nullptr, "x");
  gVariables.SetStringVariable(1101000200, nullptr, "x");
  gVariables.SetStringVariable(1001000200, nullptr, "x");
  gVariables.SetStringVariable(1301000200, nullptr, "x");
  gVariables.SetStringVariable(2000001, nullptr, "abc");
  std::string out;
  // A text read of the old common self range gives "<<ERROR>>" and repeats the first report as the
  // last entry.
  gVariables.GetStringVariable(out, 1550000, 0, nullptr);
  EXPECT_EQ(out, "<<ERROR>>");
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{
                ShownError("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません", kPoint, ""),
                ShownError("「変数」呼び出し時の呼び出しIDが不適切です => ID 3000001", kPoint, ""),
                ShownError(MakeProcessingPointText(),
                            "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを11個に増やしてください",
                            "2000010"),
                ShownError(MakeProcessingPointText(),
                            "エラー：以下の変数の保存領域が確保されていません、予備変数1のサイズを5個に増やしてください",
                            "2100004"),
                ShownError("可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kPoint,
                            "格納先 1101000201"),
                ShownError("ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kPoint,
                            "格納先 1001000201"),
                ShownError("システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kPoint,
                            "格納先 1301000201"),
                ShownError("格納先 1200000000 代入値 77  変数処理:エラー、代入できません", kPoint, ""),
                ShownError("整数をコモンセルフの文字列域に代入しようとしました", kPoint, "15000207"),
                ShownError("格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません", kPoint, ""),
                ShownError("文字列をコモンセルフの整数域に代入しようとしました", kPoint, "格納先 15000203"),
                ShownError("可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kPoint,
                            "格納先 1101000200"),
                ShownError("ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kPoint,
                            "格納先 1001000200"),
                ShownError("システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kPoint,
                            "格納先 1301000200"),
                ShownError("格納先 2000001 代入値「abc」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました",
                            kPoint, ""),
                ShownError("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません", kPoint, ""),
            }));
  // Nothing was stored by the refused writes.
  EXPECT_EQ(gVariables.variableBlocks[0], std::vector<int32_t>(10, 0));
  // Neither refused common self write reached the number array.
  EXPECT_EQ(gVariables.commonSelfNumbers[2][7], 0);
  EXPECT_EQ(gVariables.commonSelfNumbers[2][3], 0);
  // A number write to the old common self range is silent.
  ClearRecordedCalls();
  // Only numeric writes to 1550000 are silent; the text write at 449 did report.
  gVariables.SetNumberVariable(1550000, 1, nullptr);
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{});
}

TEST_F(VariableStoreTest, MapSelfVariablesGrowAndTakeTheOneShotMap) {
  EXPECT_EQ(Get(gVariables, 1000037), 0);
  gVariables.SetNumberVariable(1000037, 9, nullptr);
  // 1000037 is event 3, slot 7 of the current map. The write grows the outer vector to kTestMap +
  // 1 maps, the map to 4 events and the event to 8 slots.
  ASSERT_EQ(gVariables.mapSelfVariables.size(), static_cast<size_t>(kTestMap + 1));
  ASSERT_EQ(gVariables.mapSelfVariables[kTestMap].size(), 4u);
  EXPECT_EQ(gVariables.mapSelfVariables[kTestMap][3], (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 9}));
  // The override serves exactly the next access, then the current map again.
  gVariables.mapOverride = 2;
  // This write goes to map 2 and clears the override, so the next read sees the current map's 9
  // again.
  gVariables.SetNumberVariable(1000037, 4, nullptr);
  EXPECT_EQ(gVariables.mapOverride, -1);
  EXPECT_EQ(Get(gVariables, 1000037), 9);
  gVariables.mapOverride = 2;
  EXPECT_EQ(Get(gVariables, 1000037), 4);
  // Any number access below the database ranges consumes it; a string read
  // and a database access do not, a string write does.
  for (int32_t id : {5, 2000001, 9000001}) {
    gVariables.mapOverride = 2;
    Get(gVariables, id);
    EXPECT_EQ(gVariables.mapOverride, -1) << id;
  }
  gVariables.mapOverride = 2;
  GetText(gVariables, 3000001);
  Get(gVariables, 1001000100);
  EXPECT_EQ(gVariables.mapOverride, 2);
  gVariables.SetStringVariable(3000001, nullptr, "a");
  EXPECT_EQ(gVariables.mapOverride, -1);
  // Without a current map and without an override nothing is indexed at -1.
  gMapState.mapId = -1;
  // With mapId -1 the write is dropped and the read gives 0, and the map list does not grow.
  gVariables.SetNumberVariable(1000011, 3, nullptr);
  EXPECT_EQ(Get(gVariables, 1000011), 0);
  EXPECT_EQ(gVariables.mapSelfVariables.size(), static_cast<size_t>(kTestMap + 1));
}

TEST_F(VariableStoreTest, StringsAndCommonSelfStringsGrowOnWrites) {
  gVariables.SetStringVariable(3000001, nullptr, "b");
  gVariables.SetStringVariable(3000005, nullptr, "f");
  // Writing index 5 grows the vector to 6 and fills the gap with empty texts.
  EXPECT_EQ(gVariables.stringVariables, (std::vector<std::string>{"", "b", "", "", "", "f"}));
  // A read past the end gives an empty text.
  EXPECT_EQ(GetText(gVariables, 3000009), "");
  // Common event 6 lies beyond the three there are.
  gVariables.SetStringVariable(15000000 + 600 + 6, nullptr, "six");
  // Text slots begin at 5, so id 15000606 (event 6, slot 6) lands at index 1 of a 2-element
  // vector. Event 5 is created but left empty.
  ASSERT_EQ(gVariables.commonSelfStrings.size(), 7u);
  EXPECT_EQ(gVariables.commonSelfStrings[5], std::vector<std::string>{});
  EXPECT_EQ(gVariables.commonSelfStrings[6], (std::vector<std::string>{"", "six"}));
  // A number write to the same missing event does not grow the number arrays, which stay at 3
  // events.
  gVariables.SetNumberVariable(15000601, 4, nullptr);
  EXPECT_EQ(gVariables.commonSelfNumbers.size(), 3u);
}

TEST_F(VariableStoreTest, RandomIdsDrawInTheirRange) {
  RandomGenerator(kRandomSet, 1);
  for (int i = 0; i < 20; ++i) {
    // Id 8000000 + n draws from 0 to n, so n = 0 always gives 0 and n = 1 gives 0 or 1.
    EXPECT_EQ(Get(gVariables, 8000000), 0);
    const int32_t bit = Get(gVariables, 8000001);
    EXPECT_TRUE(bit == 0 || bit == 1);
  }
  // 16807 mod 7 = 0: the draw after state 1.
  RandomGenerator(kRandomSet, 1);
  EXPECT_EQ(Get(gVariables, 8000006), 16807 % 7);
}

TEST_F(VariableStoreTest, CharacterDataFollowsTheCharactersRules) {
  gPlayer.X = -3;
  // Slot 0 of the player reads -1, while slot 2 reads the X field as stored, -3 here.
  EXPECT_EQ(Get(gVariables, 9180000), -1);
  EXPECT_EQ(Get(gVariables, 9180002), -3);
  // Follower 6 does not exist: numbers -1, the graphic "<<ERROR>>", writes
  // nothing; a missing map event reads 0.
  EXPECT_EQ(Get(gVariables, 9180060), -1);
  // Reads of a missing follower give -1 for numbers and "<<ERROR>>" for the graphic, and the write
  // on the next line stores nothing.
  EXPECT_EQ(GetText(gVariables, 9180069), "<<ERROR>>");
  gVariables.SetNumberVariable(9180060, 5, nullptr);
  EXPECT_EQ(Get(gVariables, 9100000 + 990), 0);
  EXPECT_EQ(GetText(gVariables, 9100000 + 999), "<<ERROR>>");

  struct Direction {
    int32_t written;
    uint8_t eightDirections;
    int16_t player;
    int16_t mapEvent;
  };
  // Each row gives the value written, the eight-direction flag for both characters, and the
  // directions then expected. For example, 9 with the flag off gives 8 for the player but 2 for
  // the map event, 0 gives 2 with the flag off and 1 with it on, and 12 with the flag on gives 9.
  const std::vector<Direction> directions = {
      {0, 1, 1, 1},  {0, 0, 2, 2},   {9, 0, 8, 2},  {7, 0, 8, 2}, {3, 0, 2, 2},
      {5, 1, 2, 2},  {9, 1, 9, 9},   {12, 1, 9, 9}, {4, 0, 4, 4},
  };
  for (const Direction& d : directions) {
    SCOPED_TRACE(d.written);
    gPlayer.EightDirections = d.eightDirections;
    MapCharacter(0).EightDirections = d.eightDirections;
    gVariables.SetNumberVariable(9180006, d.written, nullptr);
    gVariables.SetNumberVariable(9100036, d.written, nullptr);
    EXPECT_EQ(gPlayer.Direction, d.player);
    EXPECT_EQ(MapCharacter(0).Direction, d.mapEvent);
  }

  // Shadows: the byte, and the party's saved settings beside it.
  gVariables.SetNumberVariable(9180005, 260, nullptr);
  // Follower slots step by 10 from the player, so 9180035 is follower 3, which is Followers[2] and
  // entry 2 of the saved list.
  gVariables.SetNumberVariable(9180035, 7, nullptr);
  gVariables.SetNumberVariable(9100035, 9, nullptr);
  EXPECT_EQ(gPlayer.ImageIndexList[0], 4);
  EXPECT_EQ(gScreenState.PlayerImageIndex, 260);
  EXPECT_EQ(gPlayer.Followers[2].ImageIndexList[0], 7);
  EXPECT_EQ(gScreenState.FollowerImageIndexes, (std::vector<int32_t>{-1, -1, 7, -1, -1}));
  EXPECT_EQ(Get(gVariables, 9100035), 9);

  // Pixel shifts move by the difference (two pixels up cross into the
  // half-tile above on 32-pixel tiles); the map event's page is refreshed
  // before shadow and direction writes only.
  ClearRecordedCalls();
  MakeEmptyMap(gMapState, 20, 15);
  RuntimeSettings.TileSize = 32;
  MapCharacter(1).Y = 4;
  MapCharacter(1).PixelOffsetX = 5;
  // The X shift of 8 moves an offset of 5 by 3, the difference, and ShiftDoneX records the 3.
  gVariables.SetNumberVariable(9100127, 8, nullptr);
  // -2 from offset 0 crosses into the half-tile above: Y drops from 4 to 3 and the offset becomes
  // 16 − 2 = 14.
  gVariables.SetNumberVariable(9100128, -2, nullptr);
  // The page was not refreshed by the pixel-shift writes.
  EXPECT_EQ(gMapState.events[1].AppliedPage, -1);
  EXPECT_EQ(MapCharacter(1).PixelOffsetX, 8);
  EXPECT_EQ(MapCharacter(1).PixelOffsetY, 14);
  EXPECT_EQ(MapCharacter(1).Y, 3);
  EXPECT_EQ(MapCharacter(1).ShiftDoneX, 3);
  EXPECT_EQ(MapCharacter(1).ShiftDoneY, -2);
  gVariables.SetNumberVariable(9100125, 1, nullptr);
  // Writing 6 to slot 0 leaves X at 12, and neither write logs an outside call.
  gVariables.SetNumberVariable(9100120, 6, nullptr);
  EXPECT_EQ(LoggedCalls(), std::vector<LoggedCall>{});
  EXPECT_EQ(gMapState.events[1].AppliedPage, 0);
  EXPECT_EQ(gMapState.events[1].PageIndex, -1);
  EXPECT_EQ(MapCharacter(1).X, 12);
}

TEST_F(VariableStoreTest, DatabaseCellsGrowTheirType) {
  // A write past the entries grows the type first, in any data version.
  gVariables.SetNumberVariable(1001005000, 3, nullptr);
  EXPECT_EQ(gUserDatabase.GetDBDataCount(1), 51);
  EXPECT_EQ(gUserDatabase.ReadDBInt(1, 50, 0), 3);
  // Reads of the live variable database grow it only below version 319.
  SetDataVersion(319);
  // At version 319 a read past the end leaves 10 entries; at 318 the read of data 20 grows the
  // type to 21.
  EXPECT_EQ(Get(gVariables, 1101002000), 0);
  EXPECT_EQ(gVariableDatabase.GetDBDataCount(1), 10);
  SetDataVersion(318);
  EXPECT_EQ(Get(gVariables, 1101002000), 0);
  EXPECT_EQ(gVariableDatabase.GetDBDataCount(1), 21);
  // Never through an override.
  Database snapshot = gVariableDatabase;
  // A read through the copy grows neither the copy nor the live database. The text read of data 30
  // at 639 grows the live type to 31, since the version is still 318.
  EXPECT_EQ(Get(gVariables, 1101003000, &snapshot), 0);
  EXPECT_EQ(snapshot.GetDBDataCount(1), 21);
  EXPECT_EQ(GetText(gVariables, 1101003001), "");
  EXPECT_EQ(gVariableDatabase.GetDBDataCount(1), 31);
}

TEST_F(VariableStoreTest, ResetSizesTheBlocksByTheSystemTypes) {
  EXPECT_EQ(gVariables.variableBlocks[0].size(), 10u);
  EXPECT_EQ(gVariables.variableBlocks[1].size(), 4u);
  // The defaults give 3 common events, each with 100 number slots and 5 text slots.
  EXPECT_EQ(gVariables.commonSelfNumbers, std::vector<std::vector<int32_t>>(3, std::vector<int32_t>(100)));
  EXPECT_EQ(gVariables.commonSelfStrings, std::vector<std::vector<std::string>>(3, std::vector<std::string>(5)));
  EXPECT_EQ(gVariables.screenState, &gScreenState);
  // 17 types: blocks 0 to 2 sized, the missing types' blocks empty.
  gSystemDatabase.types.resize(17);
  // With 17 types, blocks 0 to 2 are sized and block 3 stays empty.
  gVariables.ResetVariableStore();
  EXPECT_EQ(gVariables.variableBlocks[0].size(), 10u);
  EXPECT_EQ(gVariables.variableBlocks[3].size(), 0u);
  // Fewer than 16: all empty.
  gSystemDatabase.types.resize(15);
  gVariables.ResetVariableStore();
  EXPECT_EQ(gVariables.variableBlocks[0].size(), 0u);
  // A move hands everything over.
  gSystemDatabase.types.resize(24);
  gSystemDatabase.types[14].entries.resize(3);
  // Constructing a store sizes block 0 from the 3 entries of system type 14. The move carries both
  // the blocks and mapOverride into gVariables.
  VariableStore fresh;
  fresh.mapOverride = 4;
  gVariables = std::move(fresh);
  EXPECT_EQ(gVariables.variableBlocks[0].size(), 3u);
  EXPECT_EQ(gVariables.mapOverride, 4);
}

TEST_F(VariableStoreTest, NumberIdsAreToldFromTextIds) {
  // With codes 1000, 2000 and 1500, fields 0 and 2 count as numbers and field 1 as text. Field 3,
  // past the codes, counts as text, as does type 50.
  gUserDatabase.types[1].fieldCodes = {1000, 2000, 1500};
  const std::vector<std::pair<int32_t, bool>> cases = {
      {-5, true},          {999999, true},      {1600007, false},    {1600010, true},
      {1600004, true},     {2999999, true},     {3000000, false},    {3999999, false},
      {5000000, true},     {9180009, false},    {9190009, false},    {9100008, true},
      {9900000, false},    {15000205, false},   {15000210, true},    {1001000000, true},
      {1001000001, false}, {1001000002, true},  {1001000003, false}, {1050000000, false},
      {1101000000, true},  {1301000001, false}, {1250000000, true},
  };
  for (const auto& [id, number] : cases) EXPECT_EQ(IsNumberVariableId(id), number) << id;
}

TEST_F(VariableStoreTest, OnlyFixedStorageIsBound) {
  int32_t* commonSlot = &gVariables.commonSelfNumbers[2][3];
  // Any common event may bind another's slot; without one nothing binds.
  EXPECT_EQ(gVariables.ResolveVariableSlot(15000203, 0, 0), commonSlot);
  EXPECT_EQ(gVariables.ResolveVariableSlot(15000203, -1, 0), nullptr);
  // Slot 5 is a text slot, event 3 does not exist, and 2000010 lies past block 0, so each of these
  // gives nullptr.
  EXPECT_EQ(gVariables.ResolveVariableSlot(15000205, 0, 0), nullptr);
  EXPECT_EQ(gVariables.ResolveVariableSlot(1600003, 2, 0), commonSlot);
  EXPECT_EQ(gVariables.ResolveVariableSlot(1600003, -1, 0), nullptr);
  EXPECT_EQ(gVariables.ResolveVariableSlot(1600007, 2, 0), nullptr);
  EXPECT_EQ(gVariables.ResolveVariableSlot(1600003, 3, 0), nullptr);
  EXPECT_EQ(gVariables.ResolveVariableSlot(15000303, 0, 0), nullptr);
  EXPECT_EQ(gVariables.ResolveVariableSlot(2000009, -1, 0), &gVariables.variableBlocks[0][9]);
  EXPECT_EQ(gVariables.ResolveVariableSlot(2000010, 0, 0), nullptr);
  EXPECT_EQ(gVariables.ResolveVariableSlot(2900000, 0, 0), nullptr);
  EXPECT_EQ(gVariables.ResolveVariableSlot(1101000400, 0, 0),
            gVariableDatabase.GetDBIntFieldPointer(1, 4, 0));
  EXPECT_NE(gVariables.ResolveVariableSlot(1001000400, 0, 0), nullptr);
  // Map self, random, system, event and character data, string and special-cell ids never bind,
  // not even to a null-reporting path; Reports stays empty.
  for (int32_t id : {1000003, 8000005, 9000001, 9100120, 9180000, 3000000, 1200000000}) {
    EXPECT_EQ(gVariables.ResolveVariableSlot(id, 0, 0), nullptr) << id;
  }
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{});
}

}  // namespace
