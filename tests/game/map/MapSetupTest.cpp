// Setting a map up from its file, the tileset list and the system database's
// map entry; the map's music; the event refresh; the tile reload; and a live
// save read that sets the saved map up first.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/SoundManager.h"
#include "Window/WindowSettings.h"
#include "tests/fixtures/CommonEventWriter.h"
#include "tests/fixtures/DatabaseWriter.h"
#include "tests/fixtures/MapStateWriter.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/game/data/DataTestSupport.h"
#include "tests/game/map/MapTestSupport.h"
#include "tests/support/ErrorLogFolder.h"

namespace {

// One entry of the system database's map type: file, music, sound, loop,
// panorama, music name, sound name, panorama text.
struct MapRow {
  std::string file = "Map001.mps";
  // -2 is the tests' value for leaving things alone: music and sound below -1 play nothing and
  // keep the map's volumes, and panorama -2 keeps the current selection.
  int32_t music = -2;
  int32_t sound = -2;
  int32_t loop = 0;
  int32_t panorama = -2;
  std::string musicName;
  std::string soundName;
  std::string panoramaText;
};

// The code under test reads and writes globals (system database, screen and system state, sound
// manager, data folder), so SetUp points the data folder at a scratch directory and TearDown puts
// each touched global back before the base class runs.
class MapSetupTest : public DataFileTestBase {
 protected:
  void SetUp() override {
    DataFileTestBase::SetUp();
    MessageLanguage = 0;
    // Kept so TearDown can restore the folders that were set before this fixture redirected them.
    savedFolderPath_ = DataFolderPath;
    savedFolder_ = DataFolder;
    // The trailing slash is needed because paths are built by plain concatenation, as DataFolder +
    // "BasicData/SysDataBase" in the test-play reload.
    DataFolderPath = scratch_.Path().string() + "/";
    DataFolder = DataFolderPath;
    gBasicInfo = BasicInfo();
    RuntimeSettings.TileSize = 32;
    ShowReportsInPlay();
  }
  void TearDown() override {
    // Fresh values for each global a test sets, so no database, common event list, screen state or
    // volume carries over into the next test.
    gSystemDatabase = Database();
    gCommonEvents = CommonEventList();
    gScreenState = ScreenState();
    gSystemState = SystemState();
    ShowReportsInPlay();
    gSoundManager = SoundManager();
    // -1 undoes the map id the event refresh writes here (8 in the refresh test).
    gVariables.mapOverride = -1;
    DataFolderPath = savedFolderPath_;
    DataFolder = savedFolder_;
    CommonEventNameIndex.clear();
    InsertedCommonEventFiles.clear();
    // Put back to 142, the version the live-read test writes and reads with.
    gSaveDataCursor.saveVersion = 142;
    DataFileTestBase::TearDown();
  }

  // The rows as entries 0, 1, ... of type 0 with the first fieldCount fields.
  static void GiveMapEntries(const std::vector<MapRow>& rows, size_t fieldCount = 8) {
    DBType type;
    // Field codes line up with MapRow: 2000 is the file, 1000 to 1003 music, sound, loop and
    // panorama, 2001 to 2003 the three names; resizing to fieldCount drops the tail, so 7 leaves
    // out the panorama text and 4 keeps only file, music, sound and loop.
    type.fieldCodes = {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003};
    type.fieldCodes.resize(fieldCount);
    type.entries.clear();
    for (const MapRow& row : rows) {
      DBEntry entry;
      // Numbers and strings go into separate lists, each in the order of its own codes, and every
      // entry keeps all four of each even when fieldCount hides some fields.
      entry.numbers = {row.music, row.sound, row.loop, row.panorama};
      entry.strings = {row.file, row.musicName, row.soundName, row.panoramaText};
      type.entries.push_back(entry);
    }
    // The whole database is replaced, so a second call (as in the music test) leaves only the
    // newer rows.
    gSystemDatabase = Database();
    gSystemDatabase.kind = kSystemDBKind;
    gSystemDatabase.types = {type};
  }

  void WriteMap(const MapContent& content, const std::string& name = "Map001.mps") {
    // ASSERT_TRUE inside a void helper only returns from the helper; the calling test goes on
    // after the failure is recorded.
    ASSERT_TRUE(WriteFixtureBytes(PathOf(name), WriteMapFile(content)));
  }

  static EventContent Event(int32_t id, const std::string& name) {
    EventContent event;
    event.id = id;
    event.name = name;
    return event;
  }

  // A map of the given events on tileset 1 of a list of two.
  MapState StateWithMap(std::vector<EventContent> events) {
    // Tileset id 1 points at the set pushed below: a fresh MapState's list already holds one
    // default set, so the pushed one sits at index 1.
    MapContent content;
    content.tileSetId = 1;
    // The expectations read each numbered tile at layers[l][a][b] as l * 1000000 + a * 1000 + b,
    // so layers[1][3][2] is 1003002.
    content.tiles = NumberedTiles(content.width, content.height);
    content.events = std::move(events);
    WriteMap(content);
    MapState state;
    TileSet tileset;
    tileset.name = "Town";
    tileset.imageNames[0] = "base.png";
    // Image slot 31 is expected at autotileImageNames[30]: slot 0 is the base image and the
    // autotile names start at slot 1.
    tileset.imageNames[31] = "auto31.png";
    tileset.flags = {1, 2, 3};
    tileset.tags = {4, 5};
    state.tileSetList.sets.push_back(tileset);
    return state;
  }

  std::string savedFolderPath_;
  std::string savedFolder_;
};

// Each check below is set up by stale or marked values, so a passing check shows that the set-up
// itself wrote the value.
TEST_F(MapSetupTest, SetUpTakesTheTilesetTheEventsAndTheirNames) {
  GiveMapEntries({MapRow{}, MapRow{}});
  MapState state = StateWithMap({Event(0, "A"), Event(1, "B"), Event(2, "A")});
  // Stale values set before the set-up, which must clear the scroll and the refresh flag and cut
  // the seven events down to the map's three.
  state.scrollX = 44;
  state.refreshNeeded = 1;
  state.events.resize(7);
  state.SetupMapEvents(1);
  EXPECT_EQ(state.mapId, 1);
  EXPECT_EQ(state.tileset.name, "Town");
  EXPECT_EQ(state.baseImageName, "base.png");
  EXPECT_EQ(state.autotileImageNames[30], "auto31.png");
  EXPECT_EQ(state.tileFlags, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(state.defaultTileFlags, state.tileFlags);
  EXPECT_EQ(state.tileTags, (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(state.map.layers[1][3][2], 1003002);
  EXPECT_EQ(state.scrollX, 0);
  EXPECT_EQ(state.refreshNeeded, 0);
  // After set-up the scroll step is 4 on both axes with no scroll direction, whatever the old
  // scroll was.
  EXPECT_EQ(state.scrollStepX, 4);
  EXPECT_EQ(state.scrollStepY, 4);
  EXPECT_EQ(state.scrollDirectionX, 0);
  ASSERT_EQ(state.events.size(), 3u);
  EXPECT_EQ(state.events[2].Source.name, "A");
  EXPECT_EQ(state.events[2].MapId, 1);
  EXPECT_EQ(state.events[2].Id, 2);
  // The later of two events with one name wins.
  EXPECT_EQ(state.eventNames, (EventNameMap{{"A", 2}, {"B", 1}}));
}

TEST_F(MapSetupTest, ParallelCommonEventsAreListedOnlyWhenThereAreNone) {
  GiveMapEntries({MapRow{}});
  // Of the five trigger bytes, only those of ids 1, 2 and 4 put a common event on the parallel
  // list, which is kept in id order.
  gCommonEvents.ResizeCommonEventList(5);
  const uint8_t triggers[] = {0x20, 0x22, 0x13, 0x21, 0x03};
  for (int i = 0; i < 5; ++i) gCommonEvents[i].trigger = triggers[i];
  // Common event 1 waits for normal variable 0 to be 1; 2 and 4 always run.
  gCommonEvents[1].conditionValue = 1;
  MapState state = StateWithMap({});
  state.SetupMapEvents(0);
  ASSERT_EQ(state.parallelCommonEvents.size(), 3u);
  EXPECT_EQ(state.parallelCommonEvents[0].commonEventId, 1);
  EXPECT_EQ(state.parallelCommonEvents[1].commonEventId, 2);
  EXPECT_EQ(state.parallelCommonEvents[2].commonEventId, 4);
  // Id 1 gets no interpreter while its condition on variable 0 is unmet; ids 2 and 4 get one each
  // at once.
  EXPECT_TRUE(state.parallelCommonEvents[0].interpreters.empty());
  EXPECT_EQ(state.parallelCommonEvents[1].interpreters.size(), 1u);
  EXPECT_EQ(state.parallelCommonEvents[2].interpreters.size(), 1u);

  // Another map keeps the running ones, unrefreshed.
  state.parallelCommonEvents[0].interpreters.resize(1);
  state.SetupMapEvents(0);
  EXPECT_EQ(state.parallelCommonEvents.size(), 3u);
  EXPECT_EQ(state.parallelCommonEvents[0].interpreters.size(), 1u);

  // Reset empties the parallel list, so the next set-up builds it anew and id 1 is back to no
  // interpreter.
  state.ResetMapState();
  state.SetupMapEvents(0);
  EXPECT_EQ(state.parallelCommonEvents.size(), 3u);
  EXPECT_TRUE(state.parallelCommonEvents[0].interpreters.empty());
}

TEST_F(MapSetupTest, LoopFieldChoosesTheWrappingAxes) {
  struct Case {
    int32_t loop;
    uint8_t x, y;
  };
  MapState state = StateWithMap({});
  // Loop 3 wraps both axes, 1 only x and 2 only y; 0, 4 and -1 wrap neither.
  for (const Case& c : {Case{3, 1, 1}, Case{1, 1, 0}, Case{2, 0, 1}, Case{0, 0, 0},
                        Case{4, 0, 0}, Case{-1, 0, 0}}) {
    MapRow row;
    row.loop = c.loop;
    GiveMapEntries({row});
    // Both flags start at 1 each round, so a case expecting 0 shows that the set-up cleared them.
    state.loopX = state.loopY = 1;
    state.SetupMapEvents(0);
    EXPECT_EQ(state.loopX, c.x) << c.loop;
    EXPECT_EQ(state.loopY, c.y) << c.loop;
  }
}

TEST_F(MapSetupTest, PanoramaFieldSelectsByNumberOrByText) {
  struct Case {
    int32_t panorama;
    std::string text;
    size_t fields;
    int32_t number;
    std::string name;
    int32_t xSpeed, ySpeed, divisor;
    uint8_t byName;
  };
  // The selection before each set-up: number 9, speeds 1 and 2, divisor 3,
  // "old.png", by-name flag 1.
  const Case cases[] = {
      {5, "", 8, 5, "old.png", 1, 2, 3, 1},
      {-1, "", 8, -1, "old.png", 1, 2, 3, 1},
      {-2, "sky.png", 8, 9, "old.png", 1, 2, 3, 1},
      {-3, "sky.png\r\n 4\r\n-2\n3\n99", 8, -2, "sky.png", 4, -2, 3, 1},
      {-3, "sky.png\nx", 8, -2, "sky.png", 0, 0, 0, 1},
      {-3, "", 8, -1, "", 0, 0, 0, 0},
      {-3, "\n5", 8, -1, "", 5, 0, 0, 0},
      {-3, "sky.png", 7, 9, "old.png", 1, 2, 3, 1},
      {5, "", 4, 9, "old.png", 1, 2, 3, 1},
  };
  // Traced: panorama 5 sets number 5 and keeps the rest, -1 sets -1, and -2 changes nothing. -3
  // reads the text line by line as name, x speed, y speed and divisor, ignoring extra lines such
  // as 99, and sets number -2. A line that is no number, or is missing, gives 0. An empty name
  // gives number -1 and clears the by-name flag. With 7 fields the text is absent, with 4 the
  // panorama field is too, and nothing changes.
  MapState state = StateWithMap({});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.panorama) + " " + c.text);
    MapRow row;
    row.panorama = c.panorama;
    row.panoramaText = c.text;
    GiveMapEntries({row}, c.fields);
    // Reset before each case, because the expected values of the cases that change nothing are
    // this starting selection.
    gScreenState.panoramaSettings = {9, 1, 2};
    gScreenState.panoramaValue = 3;
    gScreenState.panoramaImage = "old.png";
    gSystemState.panoramaByName = 1;
    state.SetupMapEvents(0);
    EXPECT_EQ(gScreenState.panoramaSettings, (std::array<int32_t, 3>{c.number, c.xSpeed, c.ySpeed}));
    EXPECT_EQ(gScreenState.panoramaValue, c.divisor);
    EXPECT_EQ(gScreenState.panoramaImage, c.name);
    EXPECT_EQ(gSystemState.panoramaByName, c.byName);
  }
}

TEST_F(MapSetupTest, AMissingMapEndsTheGameAndATilesetOutsideTheListIsEmpty) {
  MapRow missing;
  missing.file = "Nowhere.mps";
  GiveMapEntries({MapRow{}, missing});
  MapState state = StateWithMap({Event(0, "A")});
  // Map 0 loads and gives one event; map 1 names a file that does not exist.
  state.SetupMapEvents(0);
  state.SetupMapEvents(1);
  // The missing file ends the game through scene mode -1, yet the map id 1 has already been taken.
  EXPECT_EQ(gSystemState.SceneMode, -1);
  EXPECT_EQ(state.mapId, 1);
  EXPECT_EQ(state.events.size(), 1u);  // the rest of the set-up is skipped

  // Back to a running scene so the next part can show that a bad tileset id does not end the game.
  gSystemState.SceneMode = 1;
  MapContent content;
  content.tileSetId = 9;
  WriteMap(content, "Map002.mps");
  MapRow far;
  far.file = "Map002.mps";
  GiveMapEntries({far});
  // Catches the error log for tileset id 9 in a list of two, which must log exactly one entry and
  // fall back to a default TileSet.
  ErrorLogFolder log;
  state.SetupMapEvents(0);
  EXPECT_EQ(gSystemState.SceneMode, 1);
  EXPECT_EQ(state.tileset.name, TileSet().name);
  EXPECT_EQ(state.tileFlags, TileSet().flags);
  EXPECT_EQ(log.Entries().size(), 1u);
}

TEST_F(MapSetupTest, TileReloadTakesOnlyTheLayersAndTheirSize) {
  GiveMapEntries({MapRow{}});
  MapState state = StateWithMap({Event(0, "A")});
  state.SetupMapEvents(0);
  MapContent bigger;
  bigger.width = 6;
  bigger.height = 5;
  bigger.name = "Changed";
  bigger.tiles = NumberedTiles(6, 5);
  WriteMap(bigger);
  // Emptied so that the checked tiles can only come from the reload.
  state.map.layers = {};
  state.LoadMapIntoState(0);
  EXPECT_EQ(state.map.layers[2][5][4], 2005004);
  EXPECT_EQ(state.GetMapWidth(), 6);
  EXPECT_EQ(state.GetMapHeight(), 5);
  // The header name and the event list stay from the first set-up: the reload takes neither the
  // file's name "Changed" nor its empty event list.
  EXPECT_EQ(state.map.header.name, "Fixture Map");
  EXPECT_EQ(state.map.events.size(), 1u);

  MapRow missing;
  missing.file = "Nowhere.mps";
  GiveMapEntries({missing});
  // A missing file ends the game as it does in set-up, and the size from the previous reload is
  // kept.
  state.LoadMapIntoState(0);
  EXPECT_EQ(gSystemState.SceneMode, -1);
  EXPECT_EQ(state.GetMapWidth(), 6);
}

TEST_F(MapSetupTest, ALiveReadSetsTheMapUpAndWarnsOnceWhenEventsWereLost) {
  GiveMapEntries({MapRow{}, MapRow{}});
  std::vector<EventContent> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(Event(i, "e" + std::to_string(i)));
  MapState state = StateWithMap(ten);
  SavedMapState saved;
  saved.mapId = 1;
  saved.scrollX = 96;
  saved.width = 4;
  saved.height = 3;
  // 36 tiles are three layers of 4 by 3.
  saved.tiles = std::vector<int32_t>(36, 7);
  saved.tileFlags = {8, 9};
  for (int i = 0; i < 12; ++i) {
    SavedCharacter event;
    event.id = i;
    event.x = i;
    saved.events.push_back(event);
  }
  BeginSaveRead(WriteMapStatePart(saved, 142), 142);
  // true sets the saved map up from its file before the saved values are read over it; the
  // snapshot reads in the state test pass false.
  ASSERT_TRUE(state.ReadMapStateFromSave(true));
  // The saved values lie over the fresh set-up.
  EXPECT_EQ(state.scrollX, 96);
  EXPECT_EQ(state.map.layers[0][0][0], 7);
  EXPECT_EQ(state.tileFlags, (std::vector<int32_t>{8, 9}));
  // The tileset's flags stay as the defaults, while the saved ones become the current flags.
  EXPECT_EQ(state.defaultTileFlags, (std::vector<int32_t>{1, 2, 3}));
  ASSERT_EQ(state.events.size(), 12u);
  EXPECT_EQ(state.events[9].MapId, 1);
  // Events 10 and 11 have no map-file event behind them: they keep MapId -1 but take their id and
  // position from the save, and this shortfall brings the one warning below.
  EXPECT_EQ(state.events[11].MapId, -1);
  EXPECT_EQ(state.events[11].Id, 11);
  EXPECT_EQ(state.events[11].X, 11);
  const std::vector<LoggedCall> warnings = LoggedCallsNamed("ShowErrorWindow");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].arguments,
            (std::vector<std::string>{
                "1",
                "【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！",
                "安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。",
                "このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"}));

  // Fewer saved events than the map has: the rest stay fresh, no warning.
  ClearRecordedCalls();
  // Four saved events for a map of ten: events 0 to 3 take their saved X, and 4 to 9 keep the
  // fresh X of 0.
  saved.events.resize(4);
  BeginSaveRead(WriteMapStatePart(saved, 142), 142);
  // A new state is needed because the first one now holds twelve events.
  MapState again = StateWithMap(ten);
  ASSERT_TRUE(again.ReadMapStateFromSave(true));
  ASSERT_EQ(again.events.size(), 10u);
  EXPECT_EQ(again.events[3].X, 3);
  EXPECT_EQ(again.events[6].X, 0);
  EXPECT_TRUE(LoggedCallsNamed("ShowErrorWindow").empty());
}

TEST_F(MapSetupTest, MapMusicPlaysByEntryOrByNameWithItsVolumeAtOnce) {
  MapRow byEntry;
  byEntry.music = 4;
  byEntry.sound = -1;
  MapRow byName;
  byName.music = -3;
  byName.sound = -3;
  byName.musicName = "field.ogg";
  byName.soundName = "rain.ogg";
  MapRow none;
  none.music = -2;
  none.sound = -5;
  GiveMapEntries({byEntry, byName, none});
  byName.musicName = "INITIALIZE";
  byName.soundName = "INITIALIZE";
  // The second call replaces the database built by the first, so map 1's music and sound names are
  // "INITIALIZE" rather than the file names.
  GiveMapEntries({byEntry, byName, none});
  // Music and sound switched off: the audio manager only records the ids.
  RuntimeSettings.SEandBGM = 0;
  MapState state;
  // Traced for map 0: the music volume becomes 80 * 60 / 100 = 48 and the sound volume 50 * 90 /
  // 100 = 45, where 60 and 90 are the map's volumes.
  gScreenState.bgmVolume = 80;
  gScreenState.bgsVolume = 50;
  gScreenState.currentBgs = 7;
  gSystemState.soundValues2 = {60, 90};
  // The old target 33 becomes the fade start, and a fade length of 1 with no frames left applies
  // the new volume at once.
  gSoundManager.channels[0].targetVolume = 33;

  state.mapId = 0;
  state.PlayMapAudio();
  EXPECT_EQ(gScreenState.currentBgm, 4);
  // Sound -1 stops the sound, so the current sound goes from 7 to -1.
  EXPECT_EQ(gScreenState.currentBgs, -1);
  EXPECT_EQ(gScreenState.bgmParameters[0], 60);
  EXPECT_EQ(gScreenState.bgsParameters[0], 90);
  EXPECT_EQ(gSoundManager.channels[0].targetVolume, 48);
  EXPECT_EQ(gSoundManager.channels[0].fadeInStartVolume, 33);
  EXPECT_EQ(gSoundManager.channels[0].fadeLength, 1);
  EXPECT_EQ(gSoundManager.channels[0].framesLeft, 0);
  EXPECT_EQ(gSoundManager.channels[1].targetVolume, 45);

  // By name: the audio manager completes "INITIALIZE" itself (both channels
  // stopped), so the music skips its by-entry call; the map's volumes become
  // the volume the last by-name call recorded ("INITIALIZE" records none).
  gSystemState.value5 = 100;
  state.mapId = 1;
  state.PlayMapAudio();
  EXPECT_EQ(gScreenState.currentBgm, -1);
  EXPECT_EQ(gScreenState.currentBgs, -1);
  EXPECT_EQ(gSystemState.soundValues2, (std::array<int32_t, 2>{100, 100}));
  // The sound's "INITIALIZE" reset the music's volume again.
  EXPECT_EQ(gSoundManager.channels[0].targetVolume, 100);
  EXPECT_EQ(gSoundManager.channels[1].targetVolume, 50);

  // -2 and other values below -1 play nothing and keep the map's volumes.
  gScreenState.currentBgm = 3;
  gSystemState.soundValues2 = {70, 20};
  // Map 2 has music -2 and sound -5: the old music 3 stays, and the sound volume is 50 * 20 / 100
  // = 10.
  state.mapId = 2;
  state.PlayMapAudio();
  EXPECT_EQ(gScreenState.currentBgm, 3);
  EXPECT_EQ(gScreenState.bgmParameters[0], 70);
  EXPECT_EQ(gSoundManager.channels[1].targetVolume, 10);
  // Set back here, as TearDown does not restore this setting.
  RuntimeSettings.SEandBGM = 3;
}

TEST_F(MapSetupTest, RefreshRunsEveryPageChoiceThenEveryParallelCommonEvent) {
  MapState state;
  // The map id is still -1 here, so the refresh chooses no pages yet still clears the refresh
  // flag.
  state.events.resize(2);
  state.events[0].Id = 3;
  state.events[1].Id = 5;
  // Common event 0 is called only: its interpreter goes at the refresh.
  state.parallelCommonEvents.resize(1);
  state.parallelCommonEvents[0].interpreters.resize(1);
  state.refreshNeeded = 1;
  state.RefreshAllMapEvents();
  EXPECT_TRUE(RecordedCalls().empty()) << "no map loaded";
  EXPECT_EQ(state.events[0].PageIndex, -1);
  EXPECT_EQ(state.parallelCommonEvents[0].interpreters.size(), 1u);
  EXPECT_EQ(state.refreshNeeded, 0);

  // With a map id, every event gets a page choice, the called-only common event loses its
  // interpreter, and the map id is written to gVariables.mapOverride.
  state.mapId = 8;
  state.refreshNeeded = 1;
  state.RefreshAllMapEvents();
  EXPECT_TRUE(RecordedCalls().empty());
  EXPECT_EQ(state.events[0].PageIndex, 0);
  EXPECT_EQ(state.events[1].PageIndex, 0);
  EXPECT_TRUE(state.parallelCommonEvents[0].interpreters.empty());
  EXPECT_EQ(gVariables.mapOverride, 8);
  EXPECT_EQ(state.refreshNeeded, 0);
}

TEST_F(MapSetupTest, TestPlayReloadReadsTheDataAgainAndKeepsTheScroll) {
  std::filesystem::create_directories(scratch_.Path() / "BasicData");
  FixtureDatabase system;
  MapRow row;
  row.music = 6;
  row.sound = -2;
  // The first type has the map entry's field kinds in MapRow order, with one row of music 6, no
  // sound and file Map001.mps; the other three types each hold one number field and no rows.
  system.types = {FixtureTypeOfKinds("snnnnsss", {{{6, -2, 0, -2}, {row.file, "", "", ""}}}),
                  FixtureTypeOfKinds("n", {}), FixtureTypeOfKinds("n", {}),
                  FixtureTypeOfKinds("n", {})};
  // One definition per type, named in type order.
  for (const char* name : {"Maps", "Music", "Sounds", "Effects"}) {
    FixtureDBDefinition definition;
    definition.name = name;
    system.definitions.push_back(definition);
  }
  ASSERT_TRUE(WriteDatabaseFiles(DataFolder + "BasicData/SysDataBase", system));
  FixtureDatabase user;
  user.types = {FixtureTypeOfKinds("n", {})};
  user.definitions.resize(1);
  ASSERT_TRUE(WriteDatabaseFiles(DataFolder + "BasicData/DataBase", user));
  CommonEventFileContent common;
  common.events.resize(3);
  // Two common events share the name Clock, and the name index is expected to map it to the later
  // id, 2. Id 1 is expected as the only parallel entry with an interpreter, and id 2 as the only
  // auto-start one.
  common.events[1].name = "Clock";
  common.events[1].trigger = 0x03;
  common.events[2].name = "Clock";
  common.events[2].trigger = 0x01;
  ASSERT_TRUE(WriteFixtureBytes(PathOf("BasicData/CommonEvent.dat"), WriteCommonEventFile(common)));

  RuntimeSettings.SEandBGM = 0;
  // Preloaded music and a queued effect, which the reload must clear.
  gSoundManager.midiPreloaded = 1;
  gSoundManager.effectQueue.handles = {0};
  gSoundManager.effectQueue.delays = {5};
  gSoundManager.effectQueue.groups = {0};
  MapState state = StateWithMap({Event(0, "A")});
  state.mapId = 0;
  state.scrollX = 12;
  state.scrollY = 34;
  // Stale values the reload must replace: five parallel entries, an inserted common file, an old
  // name index entry, a panorama number and a main interpreter that is not main.
  state.parallelCommonEvents.resize(5);
  InsertedCommonEventFiles["old.common"] = 9;
  CommonEventNameIndex["Gone"] = 1;
  gScreenState.panoramaSettings[0] = 4;
  gScreenState.mainInterpreter.isMain = 0;
  gScreenState.mainInterpreter.eventId = 5;
  state.ReloadMapForTestPlay();
  // The main interpreter starts afresh with the auto-start common event.
  EXPECT_EQ(gScreenState.mainInterpreter.isMain, 1);
  EXPECT_EQ(gScreenState.mainInterpreter.eventId, -1);
  ASSERT_EQ(gScreenState.mainInterpreter.autoStartCommons.size(), 1u);
  EXPECT_EQ(gScreenState.mainInterpreter.autoStartCommons[0].id, 2);
  // The scroll survives the reload even though the map is set up again.
  EXPECT_EQ(state.scrollX, 12);
  EXPECT_EQ(state.scrollY, 34);
  EXPECT_TRUE(InsertedCommonEventFiles.empty());
  EXPECT_EQ(CommonEventNameIndex, (std::map<std::string, int32_t>{{"Clock", 2}}));
  EXPECT_EQ(gScreenState.panoramaSettings[0], -1);
  ASSERT_EQ(state.parallelCommonEvents.size(), 1u);
  EXPECT_EQ(state.parallelCommonEvents[0].commonEventId, 1);
  EXPECT_EQ(state.parallelCommonEvents[0].interpreters.size(), 1u);
  EXPECT_EQ(state.events.size(), 1u);
  // The map file gives no tileset list: the default one stays.
  EXPECT_EQ(state.tileSetList.sets.size(), 2u);
  std::vector<std::string> calls;
  for (const LoggedCall& call : LoggedCalls()) {
    calls.push_back(call.Text());
  }
  EXPECT_TRUE(calls.empty());
  // The sound lists were reset, then the map's music requested (only
  // recorded, as music is off).
  EXPECT_EQ(gSoundManager.midiPreloaded, 0);
  EXPECT_EQ(gSoundManager.effectQueue.handles.size(), 0u);
  EXPECT_EQ(gScreenState.currentBgm, 6);
  RuntimeSettings.SEandBGM = 3;
}

}  // namespace
