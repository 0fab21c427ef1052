/*
 * Checks that MapData reads map files built by WriteMapFile into its header, three tile layers and
 * id-sorted events, and that bad input leaves a known state. A missing or out-of-folder file keeps
 * the loaded map, while a damaged, truncated or foreign-format file resets it to a fresh one and
 * is reported. The MapFile fixture points DataFolderPath at a scratch folder, so each Load writes
 * bytes there and loads them back by name, and boxes_ collects the message boxes shown. A changed
 * byte in a scrambled map ends the load by throwing DataFileExit. PageConditionTest evaluates
 * event page conditions against the global variable store and map state it sets up.
 */
#include "game/data/MapData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/SoundManager.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/game/data/DataTestSupport.h"
#include "tests/support/PipeAsFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Only id and name are set; position, bytes and pages keep EventContent's defaults.
EventContent NamedEvent(int32_t id, const std::string& name) {
  EventContent event;
  event.id = id;
  event.name = name;
  return event;
}

// A map of every kind of field: two events with two pages between them.
MapContent RichMap() {
  MapContent content;
  content.name = "Town";
  content.tileSetId = 3;
  content.width = 5;
  content.height = 4;
  // Per the checks below, each tile holds layer * 1000000 + x * 1000 + y, so layer 2 at x 4, y 3
  // is 2004003.
  content.tiles = NumberedTiles(5, 4);
  EventContent event = NamedEvent(8, "Guard");
  event.x = 2;
  event.y = 3;
  event.bytes = {9, 8};
  PageContent first;
  first.graphicNumber = 12;
  first.graphicFileName = "Guard.png";
  first.direction = 8;
  first.frame = 0;
  first.opacity = 128;
  first.blendMode = 2;
  first.startTrigger = 3;
  first.conditionFlags = {0x21, 0x31, 0x20, 0x20};
  first.leftIds = {2000000, 2000001, 0, 0};
  first.rightValues = {5, 6, 7, 8};
  first.route.settings = {1, 2, 3, 4, 5, 6};
  first.route.steps = {{20, {1, 2}, "step", {}}};
  CommandContent message;
  message.arguments = {101, 0};
  message.strings = {"Halt!"};
  CommandContent last;
  // The loader overwrites the last command with kCommandListEnd, so this 42 never comes back.
  last.arguments = {42};
  first.commands = {message, last};
  // Only one of the page's bytes is stored; the other two stay at a new page's zeros.
  first.bytes = {7};
  PageContent second;
  // Three default commands, the last of which the loader makes the list end.
  second.commands = {CommandContent{}, CommandContent{}, CommandContent{}};
  second.bytes = {1, 2, 3, 4, 5};
  event.pages = {first, second};
  // Guard comes first in the file, but the loaded list is sorted by id, so Sign (1) lands at index
  // 0 and Guard (8) at index 1.
  content.events = {event, NamedEvent(1, "Sign")};
  return content;
}

// Compares against a default MapData, which is 20 by 15 with no events; used after refused loads
// to show the map was reset rather than left half-read.
void ExpectFreshMap(const MapData& map) {
  const MapData fresh;
  EXPECT_EQ(map.header.name, fresh.header.name);
  EXPECT_EQ(map.header.width, 20);
  EXPECT_EQ(map.header.height, 15);
  EXPECT_EQ(map.header.tileSetId, 0);
  EXPECT_EQ(map.header.eventCount, 0);
  EXPECT_EQ(map.layers, fresh.layers);
  EXPECT_TRUE(map.events.empty());
}

// SetUp saves DataFolderPath and points it at the scratch folder, and TearDown restores it;
// MessageLanguage 0 selects the message texts expected below.
class MapFile : public DataFileTestBase {
 protected:
  void SetUp() override {
    DataFileTestBase::SetUp();
    MessageLanguage = 0;
    savedFolderPath_ = DataFolderPath;
    DataFolderPath = scratch_.Path().string() + "/";
  }
  void TearDown() override {
    DataFolderPath = savedFolderPath_;
    DataFileTestBase::TearDown();
  }
  // The file is written under the scratch folder and loaded by its bare name, which LoadMapData
  // resolves against DataFolderPath.
  bool Load(const MapContent& content, const std::string& name = "Map001.mps") {
    WriteFixtureBytes(PathOf(name), WriteMapFile(content));
    return map_.LoadMapData(name);
  }
  // The format error names the file as passed, unlike the missing-file message, which shows the
  // full path.
  void ExpectFormatError(const std::string& name) {
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "マップ移動エラー");
    EXPECT_EQ(boxes_[0].text, "エラー：マップデータ " + name +
                                  " が破損しているか、\r\nマップファイル形式ではありません。");
    EXPECT_EQ(boxes_[0].type, platform::MB_OK);
  }

  MapData map_;

 private:
  std::string savedFolderPath_;
};

TEST(MapRecords, NewRecordsHoldTheirDefaults) {
  MessageLanguage = 0;
  MapData map;
  EXPECT_EQ(map.header.name, "なし");
  ASSERT_EQ(map.layers.size(), 3u);
  for (const auto& layer : map.layers) {
    ASSERT_EQ(layer.size(), 20u);
    // Layers are indexed [layer][x][y]: 20 columns of 15 cells each, all kEmptyTile.
    for (const auto& column : layer) EXPECT_EQ(column, std::vector<int32_t>(15, kEmptyTile));
  }
  EXPECT_TRUE(std::all_of(map.reserved.begin(), map.reserved.end(), [](uint8_t b) { return b == 0; }));
  MapEvent event;
  EXPECT_EQ(event.id, -1);
  EXPECT_EQ(event.pageCount, 1);
  ASSERT_EQ(event.pages.size(), 1u);
  const EventPage& page = event.pages[0];
  EXPECT_EQ(page.graphicNumber, -1);
  EXPECT_EQ(page.direction, 2);
  EXPECT_EQ(page.frame, 1);
  EXPECT_EQ(page.opacity, 255);
  // 0x20 in every slot leaves all four conditions unused: as the condition cases below show, a
  // slot without its low bit set ends the checks.
  EXPECT_EQ(page.conditions.flags, (std::array<uint8_t, 4>{0x20, 0x20, 0x20, 0x20}));
  EXPECT_EQ(page.route.settings, (std::array<uint8_t, 6>{0, 3, 3, 3, 3, 2}));
  // A new page already holds one command.
  EXPECT_EQ(page.commands.size(), 1u);
  EXPECT_EQ(page.bytes, (Bytes{0, 0, 0}));
}

TEST_F(MapFile, PlainAndScrambledMapsReadEveryField) {
  // The same expectations must hold with and without scrambling, so descrambling has to restore
  // every field exactly.
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled);
    MapContent content = RichMap();
    content.scrambled = scrambled;
    content.seeds = {3, 0, 200};
    ASSERT_TRUE(Load(content));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(map_.header.name, "Town");
    EXPECT_EQ(map_.header.tileSetId, 3);
    EXPECT_EQ(map_.header.width, 5);
    EXPECT_EQ(map_.header.height, 4);
    EXPECT_EQ(map_.header.eventCount, 2);
    ASSERT_EQ(map_.layers.size(), 3u);
    for (int layer = 0; layer < 3; ++layer) {
      ASSERT_EQ(map_.layers[layer].size(), 5u);
      for (int x = 0; x < 5; ++x) {
        ASSERT_EQ(map_.layers[layer][x].size(), 4u);
        // Tile values follow RichMap's numbering; for example, layer 1 at x 2, y 3 reads 1002003.
        for (int y = 0; y < 4; ++y) EXPECT_EQ(map_.layers[layer][x][y], layer * 1000000 + x * 1000 + y);
      }
    }

    ASSERT_EQ(map_.events.size(), 2u);
    EXPECT_EQ(map_.events[0].name, "Sign");
    const MapEvent& guard = map_.events[1];
    EXPECT_EQ(guard.id, 8);
    EXPECT_EQ(guard.x, 2);
    EXPECT_EQ(guard.y, 3);
    EXPECT_EQ(guard.pageCount, 2);
    EXPECT_EQ(guard.bytes, (Bytes{9, 8}));
    ASSERT_EQ(guard.pages.size(), 2u);
    const EventPage& page = guard.pages[0];
    EXPECT_EQ(page.graphicNumber, 12);
    EXPECT_EQ(page.graphicFileName, "Guard.png");
    EXPECT_EQ(page.direction, 8);
    EXPECT_EQ(page.frame, 0);
    EXPECT_EQ(page.opacity, 128);
    EXPECT_EQ(page.blendMode, 2);
    EXPECT_EQ(page.conditions.startTrigger, 3);
    EXPECT_EQ(page.conditions.flags, (std::array<uint8_t, 4>{0x21, 0x31, 0x20, 0x20}));
    EXPECT_EQ(page.conditions.leftIds, (std::array<int32_t, 4>{2000000, 2000001, 0, 0}));
    EXPECT_EQ(page.conditions.rightValues, (std::array<int32_t, 4>{5, 6, 7, 8}));
    EXPECT_EQ(page.route.settings, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(page.route.steps, (std::vector<MoveCommand>{{20, {1, 2}, "step"}}));
    EXPECT_EQ(page.commandCount, 2);
    ASSERT_EQ(page.commands.size(), 2u);
    EXPECT_EQ(page.commands[0].arguments, (std::vector<int32_t>{101, 0}));
    EXPECT_EQ(page.commands[0].strings, std::vector<std::string>{"Halt!"});
    // The last command closes the list, whatever the file held.
    EXPECT_EQ(page.commands[1].arguments, std::vector<int32_t>{kCommandListEnd});
    // One byte stored: the other two of a new page stay.
    EXPECT_EQ(page.bytes, (Bytes{7, 0, 0}));
    // All three commands of the second page are read, and its five bytes are kept, more than a new
    // page's three.
    EXPECT_EQ(guard.pages[1].commands.size(), 3u);
    EXPECT_EQ(guard.pages[1].commands[2].Code(), kCommandListEnd);
    EXPECT_EQ(guard.pages[1].bytes, (Bytes{1, 2, 3, 4, 5}));
  }
}

TEST_F(MapFile, TilesStartingWithMinusOneAreNotStored) {
  MapContent content = RichMap();
  // With no tiles written, every layer keeps the map's 5 by 4 size filled with kEmptyTile, and the
  // events after them are still read from the right place.
  content.tiles.clear();
  ASSERT_TRUE(Load(content));
  for (const auto& layer : map_.layers) {
    ASSERT_EQ(layer.size(), 5u);
    for (const auto& column : layer) EXPECT_EQ(column, std::vector<int32_t>(4, kEmptyTile));
  }
  ASSERT_EQ(map_.events.size(), 2u);
  EXPECT_EQ(map_.events[1].name, "Guard");

  // A first value of 0 is a tile: all of them are read.
  content.tiles = NumberedTiles(5, 4);
  ASSERT_TRUE(Load(content));
  EXPECT_EQ(map_.layers[0][0][0], 0);
  EXPECT_EQ(map_.layers[2][4][3], 2004003);
  EXPECT_EQ(map_.events.size(), 2u);
}

TEST_F(MapFile, EventsAreSortedByIdKeepingFileOrderForEqualIds) {
  MapContent content;
  // Ids 5, 2, 9, 2: the sort by id is stable, so the two id-2 events keep their file order, b
  // before d.
  content.events = {NamedEvent(5, "a"), NamedEvent(2, "b"), NamedEvent(9, "c"), NamedEvent(2, "d")};
  ASSERT_TRUE(Load(content));
  std::vector<std::string> order;
  for (const MapEvent& event : map_.events) order.push_back(std::to_string(event.id) + event.name);
  EXPECT_EQ(order, (std::vector<std::string>{"2b", "2d", "5a", "9c"}));
  // FindMapEventIndex gives the sorted position of the first event with the id (0 for id 2) and -1
  // when no event has it.
  EXPECT_EQ(map_.FindMapEventIndex(2), 0);
  EXPECT_EQ(map_.FindMapEventIndex(9), 3);
  EXPECT_EQ(map_.FindMapEventIndex(3), -1);
}

TEST_F(MapFile, CodePageTextsAreConvertedAndNamesCutToTheirWorkArea) {
  // Charset index 1 with a non-UTF-8 file makes the loader convert its texts from the code page to
  // UTF-8.
  RuntimeSettings.CharsetIndex = 1;
  MapContent content = RichMap();
  content.utf8 = false;
  content.name = "\x83\x65\x83\x58\x83\x67";  // "テスト"
  // 300 two-byte characters: 900 bytes of UTF-8, cut to 170 whole ones.
  std::string longName;
  for (int index = 0; index < 300; ++index) longName += "\x82\xA0";  // "あ"
  content.events[0].pages[0].graphicFileName = longName;
  ASSERT_TRUE(Load(content));
  EXPECT_EQ(map_.header.name, "テスト");
  std::string cut;
  for (int index = 0; index < 170; ++index) cut += "あ";
  // The event edited above is Guard, which the sort moves to index 1.
  EXPECT_EQ(map_.events[1].pages[0].graphicFileName, cut);
}

TEST_F(MapFile, MissingFilesAndNamesAreReportedAndTheMapKept) {
  ASSERT_TRUE(Load(RichMap()));
  // A load that fails on its name returns false and leaves the Town map in place, unlike the
  // format errors, which reset it.
  EXPECT_FALSE(map_.LoadMapData("Nowhere.mps"));
  // An empty name gets its own message instead of a path.
  EXPECT_FALSE(map_.LoadMapData(""));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, "マップファイル " + PathOf("Nowhere.mps") + " がありません");
  EXPECT_EQ(boxes_[1].text, "マップファイル名が設定されていないマップに移動しようとしました。");
  for (const auto& box : boxes_) {
    EXPECT_EQ(box.caption, "読み込みエラー");
    EXPECT_EQ(box.type, platform::MB_OKCANCEL);
  }
  EXPECT_EQ(map_.header.name, "Town");
  EXPECT_EQ(map_.events.size(), 2u);
}

// A pipe the game ships as a map is a missing map, and the load does not wait
// for a writer that never comes.
TEST_F(MapFile, APipeNamedAsAMapIsMissingAtOnce) {
  ASSERT_TRUE(Load(RichMap()));
  PipeAsFile pipe(PathOf("Pipe.mps"));
  // ReturnsAtOnce fails if the load blocks, as opening a pipe for reading with no writer would.
  EXPECT_TRUE(pipe.ReturnsAtOnce([&] { EXPECT_FALSE(map_.LoadMapData("Pipe.mps")); }));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "マップファイル " + PathOf("Pipe.mps") + " がありません");
  EXPECT_EQ(map_.header.name, "Town");
}

// A map of the player's beside the game folder: a name that leads there,
// itself or by a link the game ships, is a missing map.
TEST_F(MapFile, AMapNamedOutOfTheGameFolderIsMissing) {
  ASSERT_TRUE(Load(RichMap()));
  ScratchFolder player{"map-player"};
  WriteFixtureBytes((player.Path() / "Mine.mps").string(), WriteMapFile(RichMap()));
  // A link inside the data folder that points at the player's file outside it.
  std::filesystem::create_symlink(player.Path() / "Mine.mps", PathOf("Linked.mps"));
  const std::string savedGameFolder = GameFolder;
  // With GameFolder set to the data folder, the player folder sits beside the game folder and
  // outside it.
  GameFolder = DataFolderPath;
  // A relative name that climbs out of the data folder into the player folder.
  const std::string out = "../" + player.Path().filename().string() + "/Mine.mps";
  EXPECT_FALSE(map_.LoadMapData(out));
  EXPECT_FALSE(map_.LoadMapData("Linked.mps"));
  // Restored before the ASSERT below, which would return early and leave the global changed.
  GameFolder = savedGameFolder;
  ASSERT_EQ(boxes_.size(), 2u);
  // The message joins the data folder and the name as given, without resolving the ../ part.
  EXPECT_EQ(boxes_[0].text, "マップファイル " + DataFolderPath + out + " がありません");
  EXPECT_EQ(boxes_[1].text, "マップファイル " + DataFolderPath + "Linked.mps がありません");
  EXPECT_EQ(map_.header.name, "Town");
}

TEST_F(MapFile, FilesOfAnotherFormatAreRefused) {
  MapContent content = RichMap();
  // A format byte of 'g' is refused.
  content.format = 'g';
  // A good map is loaded first so the refusal can be seen to reset it.
  ASSERT_TRUE(Load(RichMap()));
  EXPECT_FALSE(Load(content, "Other.mps"));
  ExpectFormatError("Other.mps");
  ExpectFreshMap(map_);
  content.format = 'f';
  // The same content with format 'f' loads, so the format byte alone decided the refusal.
  EXPECT_TRUE(Load(content));
}

TEST_F(MapFile, DamagedMapsAreRefusedAndNothingHalfRead) {
  struct Case {
    const char* name;
    MapContent content;
  };
  std::vector<Case> cases;
  // Each case starts from RichMap and applies one change, so only that change can cause the
  // refusal.
  auto add = [&](const char* name, auto change) {
    MapContent content = RichMap();
    change(content);
    cases.push_back({name, content});
  };
  add("width 0", [](MapContent& c) { c.width = 0; c.tiles.clear(); });
  add("negative height", [](MapContent& c) { c.height = -4; c.tiles.clear(); });
  // Each side is modest, but together they make 8192 * 2731 = 22,372,352 cells.
  add("too many cells", [](MapContent& c) { c.width = 8192; c.height = 2731; c.tiles.clear(); });
  add("too long a side", [](MapContent& c) { c.width = 65536; c.height = 1; c.tiles.clear(); });
  // The width grows to 100 while tiles stay written for 5 columns, so the file ends before the
  // tile data it claims.
  add("tiles not there", [](MapContent& c) { c.width = 100; });
  add("negative event count", [](MapContent& c) { c.eventCount = -1; });
  // Claims a million events where two are stored.
  add("events not there", [](MapContent& c) { c.eventCount = 1000000; });
  add("negative page count", [](MapContent& c) { c.events[0].pageCount = -2; });
  add("pages not there", [](MapContent& c) { c.events[0].pageCount = 500000; });
  // A page with a command count of 0 is refused like a negative one.
  add("no commands", [](MapContent& c) { c.events[0].pages[1].commandCount = 0; });
  add("negative command count", [](MapContent& c) { c.events[0].pages[1].commandCount = -3; });
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    boxes_.clear();
    // Reloading a good map each round shows that each refusal resets a loaded map, not just an
    // empty one.
    ASSERT_TRUE(Load(RichMap()));
    EXPECT_FALSE(Load(test.content, "Bad.mps"));
    ExpectFormatError("Bad.mps");
    ExpectFreshMap(map_);
  }
}

TEST_F(MapFile, EveryTruncationIsRefused) {
  const Bytes whole = WriteMapFile(RichMap());
  // Every length from 0 up to one byte short of the file is tried, so no cut point may be
  // accepted.
  for (size_t size = 0; size < whole.size(); ++size) {
    boxes_.clear();
    // LoadMapDataBytes takes the bytes directly, with the name used in the message.
    ASSERT_TRUE(map_.LoadMapDataBytes(whole, "Whole.mps"));
    ASSERT_FALSE(map_.LoadMapDataBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)),
                                       "Cut.mps"))
        << size;
    ExpectFormatError("Cut.mps");
    EXPECT_TRUE(map_.events.empty()) << size;
  }
}

TEST_F(MapFile, AChangedByteOfAScrambledMapRenamesItAndEnds) {
  MapContent content = RichMap();
  content.scrambled = true;
  content.seeds = {1, 2, 3};
  Bytes bytes = WriteMapFile(content);
  // The name's first letter: after the header, the unused int32, the format
  // byte and the name's count. Bit 3 survives the descrambling's low bits.
  bytes[20 + 4 + 1 + 4] ^= 0x08;
  const std::string path = PathOf("Map002.mps");
  WriteFixtureBytes(path, bytes);
  // The load does not return: it throws DataFileExit with status 1 and leaves a file at the path
  // plus .broken.
  try {
    map_.LoadMapData("Map002.mps");
    ADD_FAILURE() << "the load returned";
  } catch (const DataFileExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_TRUE(std::filesystem::exists(path + ".broken"));
}

// The conditions read the real store: normal variables sized by system type
// 14, map self variables on map 0, and map event 7 on the current map.
class PageConditionTest : public ::testing::Test {
 protected:
  // Sixteen system types are made so that index 14 exists; event id 7 is set both in the map data
  // and in the live Game_Event so the two agree.
  void SetUp() override {
    ClearRecordedCalls();
    gSystemDatabase.types.assign(16, DBType());
    gSystemDatabase.types[14].entries.resize(4);
    gMapState.mapId = 0;
    MapEvent event;
    event.id = 7;
    gMapState.map.events = {event};
    gMapState.events.assign(1, Game_Event());
    gMapState.events[0].Id = 7;
    gVariables.ResetVariableStore();
  }
  void TearDown() override {
    ClearRecordedCalls();
    gSystemDatabase.types.clear();
    gMapState.map.events.clear();
    gMapState.events.clear();
    // mapId goes back to -1 and the events are emptied so no later test sees this map.
    gMapState.mapId = -1;
    gVariables.ResetVariableStore();
  }
};

TEST_F(PageConditionTest, ConditionsAndComparisonsOfATable) {
  // Flags carry the comparison in the high nibble and bit 0x01 for a slot in use; "first unused"
  // holds because its 0x20 ends the checks, although the later slots, comparing unset variables
  // with 1, would fail.
  struct Case {
    const char* name;
    std::array<uint8_t, 4> flags;
    std::array<int32_t, 4> left;
    std::array<int32_t, 4> right;
    std::vector<std::pair<int32_t, int32_t>> variables;
    bool holds;
    std::vector<int32_t> reads;  // the ids the conditions compare, in order
  };
  // For event 7 the cases rebase 1100003 to 1000073 (1000000 + 7 * 10 + 3) and 9190002 to 9100072;
  // a left 1000123 also becomes 1000073. The bit test 0x61 needs every right bit: 13 & 12 = 12
  // holds, 5 & 12 = 4 fails, and against 2000001 it fails although that variable holds 3, which 7
  // covers, so it uses the stored number.
  const std::vector<Case> cases = {
      {"first unused", {0x20, 0x21, 0x21, 0x21}, {2000000, 2000000, 0, 0}, {1, 1, 1, 1}, {}, true, {}},
      {"self slot rebased, equal", {0x21, 0x20, 0, 0}, {1100003, 0, 0, 0}, {5, 0, 0, 0},
       {{1000073, 5}}, true, {1000073, 5}},
      {"self slot rebased, differs", {0x21, 0x20, 0, 0}, {1100003, 0, 0, 0}, {5, 0, 0, 0},
       {{1000073, 4}}, false, {1000073, 5}},
      {"left of another event rebased, right kept", {0x21, 0x20, 0, 0}, {1000123, 0, 0, 0},
       {1000123, 0, 0, 0}, {{1000073, 6}, {1000123, 6}}, true, {1000073, 1000123}},
      {"right self slot rebased", {0x21, 0x20, 0, 0}, {2000000, 0, 0, 0}, {1100004, 0, 0, 0},
       {{2000000, 3}, {1000074, 3}}, true, {2000000, 1000074}},
      {"this event's data", {0x21, 0x20, 0, 0}, {9190002, 0, 0, 0}, {9190005, 0, 0, 0},
       {{9100072, 8}, {9100075, 8}}, true, {9100072, 9100075}},
      {"greater", {0x01, 0x20, 0, 0}, {2000000, 0, 0, 0}, {3, 0, 0, 0}, {{2000000, 4}}, true,
       {2000000, 3}},
      {"not greater", {0x01, 0x20, 0, 0}, {2000000, 0, 0, 0}, {3, 0, 0, 0}, {{2000000, 3}}, false,
       {2000000, 3}},
      {"at least", {0x11, 0x20, 0, 0}, {2000000, 0, 0, 0}, {3, 0, 0, 0}, {{2000000, 3}}, true, {2000000, 3}},
      {"at most", {0x31, 0x20, 0, 0}, {2000000, 0, 0, 0}, {3, 0, 0, 0}, {{2000000, 4}}, false, {2000000, 3}},
      {"less", {0x41, 0x20, 0, 0}, {2000000, 0, 0, 0}, {3, 0, 0, 0}, {{2000000, 2}}, true, {2000000, 3}},
      {"not equal", {0x51, 0x20, 0, 0}, {2000000, 0, 0, 0}, {3, 0, 0, 0}, {{2000000, 3}}, false, {2000000, 3}},
      {"bits 4 and 8 set", {0x61, 0x20, 0, 0}, {2000000, 0, 0, 0}, {12, 0, 0, 0}, {{2000000, 13}}, true,
       {2000000, 12}},
      {"bit 8 missing", {0x61, 0x20, 0, 0}, {2000000, 0, 0, 0}, {12, 0, 0, 0}, {{2000000, 5}}, false,
       {2000000, 12}},
      {"bit test against the stored right value",
       {0x61, 0x20, 0, 0}, {2000000, 0, 0, 0}, {2000001, 0, 0, 0}, {{2000000, 7}, {2000001, 3}}, false,
       {2000000, 2000001}},
      {"comparison 7 fails", {0x71, 0x20, 0, 0}, {2000000, 0, 0, 0}, {0, 0, 0, 0}, {}, false, {2000000, 0}},
      {"all four hold", {0x21, 0x21, 0x21, 0x21}, {2000000, 2000001, 2000002, 2000003}, {1, 2, 3, 4},
       {{2000000, 1}, {2000001, 2}, {2000002, 3}, {2000003, 4}}, true,
       {2000000, 1, 2000001, 2, 2000002, 3, 2000003, 4}},
      {"the second fails, the rest unread", {0x21, 0x21, 0x21, 0x21},
       {2000000, 2000001, 2000002, 2000003}, {1, 2, 3, 4}, {{2000000, 1}}, false, {2000000, 1, 2000001, 2}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // SetUp runs again for each case so the variables stored by the previous case are cleared
    // first.
    SetUp();
    for (const auto& [id, value] : test.variables) gVariables.SetNumberVariable(id, value, nullptr);
    PageConditions conditions;
    conditions.flags = test.flags;
    conditions.leftIds = test.left;
    conditions.rightValues = test.right;
    // 7 is the event id SetUp placed on the map.
    EXPECT_EQ(TestPageConditions(conditions, 7), test.holds);
    // Each variable the conditions read holds what the case stored there.
    for (const auto& [id, value] : test.variables) {
      EXPECT_EQ(gVariables.GetNumberVariable(id, 0, nullptr), value) << id;
    }
    // Evaluation leaves mapOverride at -1, so no map override outlives the call.
    EXPECT_EQ(gVariables.mapOverride, -1);
  }
}

}  // namespace
