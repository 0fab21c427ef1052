/*
 * Builds a fixture game folder with WriteFixtureGame and loads it through the game's own loaders.
 * It checks that options such as data version, game number, language and variable count come back
 * out of Game.dat, the three databases, the common events, the tile sets and the map. The fixture
 * saves DataFolder and DataFolderPath in SetUp and restores them in TearDown, because the case
 * points these global paths at the generated folder.
 */
#include "tests/fixtures/FixtureGame.h"

#include <gtest/gtest.h>

#include <string>

#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/MapData.h"
#include "game/data/TileSet.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/game/data/DataTestSupport.h"

namespace {

class FixtureGameTest : public DataFileTestBase {
 protected:
  void SetUp() override {
    DataFileTestBase::SetUp();
    savedDataFolder_ = DataFolder;
    savedDataFolderPath_ = DataFolderPath;
  }
  void TearDown() override {
    DataFolder = savedDataFolder_;
    DataFolderPath = savedDataFolderPath_;
    DataFileTestBase::TearDown();
  }

 private:
  std::string savedDataFolder_;
  std::string savedDataFolderPath_;
};

TEST_F(FixtureGameTest, TheFolderLoadsThroughTheGamesLoaders) {
  FixtureGameOptions options;
  options.dataVersion = 321;
  options.gameNumber = 41200;
  options.testPlay = true;
  options.language = 1;
  options.normalVariables = 50;
  FixtureGame game;
  // Every later load reads from this folder, so a failed write ends the case here.
  ASSERT_TRUE(WriteFixtureGame(PathOf("game"), options, &game));
  EXPECT_EQ(game.folder, PathOf("game") + "/");
  EXPECT_EQ(game.commandLine, "Test_Of_Main");
  // folder ends in a slash, so plain concatenation builds the data path, and the loaders below are
  // given paths relative to it.
  DataFolder = game.folder + game.dataFolder;
  DataFolderPath = DataFolder;

  BasicInfo info;
  ASSERT_EQ(info.LoadGameDat(DataFolder + "BasicData/Game.dat", true), 1);
  EXPECT_EQ(info.DataVersion(), 321);
  EXPECT_EQ(info.GameNumber(), 41200);
  EXPECT_EQ(info.SettingByte(kLanguageSlot), 1);
  // Loading Game.dat also sets the global CharsetIndex, here to the language option 1.
  EXPECT_EQ(RuntimeSettings.CharsetIndex, 1);

  Database system;
  // The kind is set before loading. The system database then has 24 types, and type 14 has as many
  // entries as the normalVariables option, 50.
  system.kind = kSystemDBKind;
  ASSERT_EQ(system.LoadDatabase("BasicData/SysDataBase"), 1);
  ASSERT_EQ(system.types.size(), 24u);
  // The map file name in the system database's first cell is the same one LoadMapData opens below.
  EXPECT_EQ(system.ReadDBString(0, 0, 0), game.mapFile);
  EXPECT_EQ(system.GetDBDataCount(14), 50);
  EXPECT_EQ(system.GetDBDataCount(23), 10);
  Database user;
  user.kind = kUserDBKind;
  ASSERT_EQ(user.LoadDatabase("BasicData/DataBase"), 1);
  EXPECT_EQ(user.GetDBTypeName(1), "Monsters");
  Database variables;
  ASSERT_EQ(variables.LoadDatabase("BasicData/CDataBase"), 1);
  EXPECT_EQ(variables.GetDBDataCount(0), 4);

  CommonEventList commons;
  ASSERT_EQ(commons.LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
  ASSERT_EQ(commons.size(), 2u);
  EXPECT_EQ(commons[1].name, "Common1");

  TileSetList tilesets;
  ASSERT_EQ(tilesets.LoadTileSets(), 1);
  ASSERT_EQ(tilesets.sets.size(), 1u);

  MapData map;
  ASSERT_TRUE(map.LoadMapData(game.mapFile));
  EXPECT_EQ(map.header.width, 20);
  ASSERT_EQ(map.events.size(), 2u);
  EXPECT_EQ(map.events[0].name, "Guard");
  ASSERT_EQ(map.events[0].pages.size(), 2u);
  EXPECT_EQ(map.events[0].pages[1].conditions.leftIds[0], 2000000);
  EXPECT_EQ(map.events[1].pages[0].commands[0].StringAt(0), "Welcome");
  // boxes_ from the base fixture stays empty across all the loads.
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
