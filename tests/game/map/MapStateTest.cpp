// The map state: its defaults, part A of save data at every version with the
// independent byte vectors, the map set-up from map files and the system
// database, the map's music, the event refresh and the tile reload.
#include "game/map/MapState.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/SoundManager.h"
#include "tests/fixtures/MapStateWriter.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/game/data/DataTestSupport.h"
#include "tests/game/map/MapTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Four bytes, lowest first: Int(128) is 128, 0, 0, 0, and Int(-1) is four bytes of 255.
Bytes Int(int32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// Joins the parts in order into one byte vector.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A map state of one 1 x 1 map as a save would leave it.
MapState VectorState() {
  MapState state;
  state.mapId = 3;
  state.scrollX = 128;
  state.map.header.width = 1;
  state.map.header.height = 1;
  // Three layers of one tile each, so the tile block is three ints.
  state.map.layers = {{{5}}, {{100000}}, {{100000}}};
  state.baseImageName = "t.png";
  return state;
}

class MapStateSaveTest : public MapTestBase {
 protected:
  // Tests set the map value and may set the reload flag; both go back to 0 here.
  void TearDown() override {
    gScreenState.mapValue = 0;
    gSystemState.ReloadMapTilesFlag = 0;
    MapTestBase::TearDown();
  }
};

TEST_F(MapStateSaveTest, DefaultsAndResetKeepWhatTheMapSetUpOwns) {
  MapState state;
  EXPECT_EQ(state.mapId, -1);
  // A fresh state reports a 20 by 15 map and a list of one tileset.
  EXPECT_EQ(state.GetMapWidth(), 20);
  EXPECT_EQ(state.GetMapHeight(), 15);
  EXPECT_EQ(state.zoom, (std::array<int32_t, 11>{0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 100}));
  EXPECT_EQ(state.tileSetList.sets.size(), 1u);

  state.mapId = 4;
  state.scrollX = 8;
  state.zoom[kZoomCurrent] = 50;
  state.shakeState[3] = 2;
  state.frameCounter = 9;
  state.baseImageName = "base.png";
  state.tileFlags = {1, 2};
  state.loopX = 1;
  state.shakeOffsetX = 3;
  state.events.resize(2);
  state.parallelCommonEvents.resize(1);
  state.reservedList = {1};
  state.eventNames["a"] = 1;
  // Asks for 4 * 64 = 256 on x and nothing on y at speed 4; the reset must leave this scroll
  // running.
  state.RequestMapScroll(4 * 64, 0, 4);
  state.ResetMapState();
  EXPECT_EQ(state.mapId, -1);
  EXPECT_EQ(state.scrollX, 0);
  EXPECT_EQ(state.zoom[kZoomCurrent], 100);
  EXPECT_EQ(state.shakeState[3], 0);
  EXPECT_EQ(state.frameCounter, 0);
  EXPECT_TRUE(state.events.empty());
  EXPECT_TRUE(state.parallelCommonEvents.empty());
  EXPECT_TRUE(state.reservedList.empty());
  EXPECT_TRUE(state.eventNames.empty());
  // What the map set-up owns stays: image names, tile flags, loop flags and shake offsets.
  EXPECT_EQ(state.baseImageName, "base.png");
  EXPECT_EQ(state.tileFlags, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(state.loopX, 1);
  EXPECT_EQ(state.shakeOffsetX, 3);
  // A scroll under way goes on: direction, distance left and step of each axis.
  EXPECT_EQ((std::array<int32_t, 6>{state.scrollDirectionX, state.scrollDirectionY,
                                    state.scrollRemainingX, state.scrollRemainingY,
                                    state.scrollStepX, state.scrollStepY}),
            (std::array<int32_t, 6>{6, 8, 256, 0, 32, 1}));
}

// Builds the expected bytes by hand from the layout, apart from the writer fixture, so both must
// agree with it.
TEST_F(MapStateSaveTest, WriterMatchesTheIndependentVector) {
  const MapState state = VectorState();
  Bytes emptyNames;
  // 31 empty names, each a length of 1 followed by the terminating 0 byte.
  for (int i = 0; i < 31; ++i) emptyNames.insert(emptyNames.end(), {1, 0, 0, 0, 0});
  Bytes zoom;
  for (int32_t value : {0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 100}) {
    Bytes one = Int(value);
    zoom.insert(zoom.end(), one.begin(), one.end());
  }
  // Map id 3, scroll x 128, scroll y 0, width 1 and height 1: twenty bytes before the tiles.
  const Bytes head = Concat({Int(3), Int(128), Int(0), Int(1), Int(1)});
  // The base name as length 6 (five characters and the 0), the empty autotile names, a tile-flag
  // count of 0, an event count of 0, the eleven zoom values and a reserved count of 0.
  const Bytes tail = Concat({Bytes{6, 0, 0, 0, 't', '.', 'p', 'n', 'g', 0}, emptyNames, Int(0),
                             Int(0), zoom, Int(0)});
  const Bytes expected = Concat({head, Int(5), Int(100000), Int(100000), tail});
  const Bytes written = WriteSaveBytes([&] { state.WriteMapStateToSave(); });
  // 20 head bytes, 12 tile bytes and 221 tail bytes (10 for the name, 155 for the names, 8 for the
  // two counts, 44 for zoom, 4 for the reserved count) make 253.
  EXPECT_EQ(written.size(), 253u);
  EXPECT_EQ(written, expected);

  // With the map value set, the three tiles give way to one -1, so the part is 8 bytes shorter:
  // 245.
  gScreenState.mapValue = 1;
  const Bytes withoutTiles = WriteSaveBytes([&] { state.WriteMapStateToSave(); });
  EXPECT_EQ(withoutTiles.size(), 245u);
  EXPECT_EQ(withoutTiles, Concat({head, Int(-1), tail}));
}

TEST_F(MapStateSaveTest, TilesAreWrittenLayerThenColumnThenRow) {
  MapState state;
  state.map.header.width = 2;
  state.map.header.height = 2;
  state.map.layers = {{{0, 1}, {10, 11}}, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}};
  const Bytes written = WriteSaveBytes([&] { state.WriteMapStateToSave(); });
  // Offset 20 skips the five head ints; layer 0's four tiles come out in the order of the nested
  // vectors, with the inner index fastest.
  EXPECT_EQ(Bytes(written.begin() + 20, written.begin() + 36),
            Concat({Int(0), Int(1), Int(10), Int(11)}));
}

SavedMapState RichSavedState() {
  SavedMapState saved;
  saved.mapId = 6;
  saved.scrollX = 40;
  saved.scrollY = -8;
  saved.width = 2;
  saved.height = 3;
  saved.tiles.clear();
  // 18 tiles fill three layers of 2 by 3.
  for (int i = 0; i < 18; ++i) saved.tiles.push_back(1000 + i);
  saved.baseName = "base.png";
  for (int i = 0; i < 31; ++i) saved.autotileNames[i] = "auto" + std::to_string(i + 1);
  // Distinct flags, so any shift or gap in where they land shows.
  for (int i = 0; i < 48; ++i) saved.tileFlags.push_back(0x100 * i + i + 1);
  saved.events.resize(2);
  saved.events[0].id = 0;
  saved.events[0].x = 3;
  saved.events[1].id = 1;
  saved.events[1].graphicName = "npc.png";
  saved.zoom = {1, 2, 3, 4, 150, 100, 30, 12, 5, 6, 120};
  saved.reserved = {9, 8};
  return saved;
}

// A state whose names and flags tell whether a read replaced them.
MapState MarkedState() {
  MapState state;
  for (std::string& name : state.autotileImageNames) name = "kept";
  // Eight and forty flags of one value, so any flags the read replaces stand out.
  state.tileFlags = std::vector<int32_t>(48, 0x7700);
  state.zoom[kZoomCurrent] = 77;
  TileSet tileset;
  tileset.flags = {5, 6, 7};
  state.tileSetList.sets.push_back(tileset);
  // Tileset id 1 points at the pushed set with flags 5, 6 and 7, which versions before 115 are
  // expected to end with.
  state.map.header.tileSetId = 1;
  return state;
}

TEST_F(MapStateSaveTest, EachVersionReadsItsOwnLayout) {
  struct Case {
    int version;
    bool sizes;
    int autotileNames;
    size_t flagCount;
    bool zoom;
  };
  // Each row gives the version, whether width and height are saved, how many autotile names are
  // read, how many tile flags the state ends with, and whether zoom is read.
  const Case cases[] = {{99, false, 7, 3, false},   {104, false, 7, 3, false},
                        {111, true, 7, 3, false},   {114, true, 7, 3, true},
                        {115, true, 15, 64, true},  {137, true, 15, 64, true},
                        {139, true, 31, 48, true},  {142, true, 31, 48, true}};
  const SavedMapState saved = RichSavedState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    BeginSaveRead(WriteMapStatePart(saved, c.version), c.version);
    MapState state = MarkedState();
    ASSERT_TRUE(state.ReadMapStateFromSave(false));
    // Each layout is read to its exact end.
    EXPECT_EQ(gSaveDataCursor.Remaining(), 0);
    EXPECT_EQ(state.mapId, 6);
    EXPECT_EQ(state.scrollY, -8);
    EXPECT_EQ(state.GetMapWidth(), c.sizes ? 2 : 20);
    if (c.sizes) {
      // Tile 1017 is index 17 of the saved list: layer 2 * 6, plus 1 * 3 for the middle index,
      // plus 2.
      EXPECT_EQ(state.map.layers[2][1][2], 1017);
    }
    EXPECT_EQ(state.baseImageName, "base.png");
    for (int i = 0; i < 31; ++i) {
      // Names past the version's count keep the marked "kept".
      EXPECT_EQ(state.autotileImageNames[i], i < c.autotileNames ? saved.autotileNames[i] : "kept");
    }
    ASSERT_EQ(state.tileFlags.size(), c.flagCount);
    if (c.version < 115) {
      // The tileset is taken again and its flags replace those read.
      EXPECT_EQ(state.tileFlags, (std::vector<int32_t>{5, 6, 7}));
    } else if (c.version < 138) {
      for (size_t i = 0; i < 64; ++i) {
        // Versions 115 to 137 hold 64 flags: the first 16 land in place, 16 to 31 are 0, and the
        // rest are the saved ones shifted up by 16, so flag 40 is saved flag 24.
        int32_t expected = i < 16 ? saved.tileFlags[i] : i < 32 ? 0 : saved.tileFlags[i - 16];
        EXPECT_EQ(state.tileFlags[i], expected) << i;
      }
    } else {
      EXPECT_EQ(state.tileFlags, saved.tileFlags);
    }
    EXPECT_EQ(state.zoom[kZoomCurrent], c.zoom ? 120 : 77);
    ASSERT_EQ(state.events.size(), 2u);
    EXPECT_EQ(state.events[0].X, 3);
    EXPECT_EQ(state.events[1].GraphicName, "npc.png");
    EXPECT_EQ(state.reservedList, (std::vector<int32_t>{9, 8}));
  }
  // A snapshot read grows the events without a warning.
  EXPECT_TRUE(LoggedCallsNamed("ShowErrorWindow").empty());
}

// Every list gets non-default contents, so any field the writer and reader disagree on shows.
TEST_F(MapStateSaveTest, RoundTripAtTheCurrentVersion) {
  MapState state;
  state.mapId = 2;
  state.scrollX = 64;
  state.map.header.width = 3;
  state.map.header.height = 1;
  state.map.layers = {{{1}, {2}, {3}}, {{4}, {5}, {6}}, {{7}, {8}, {9}}};
  state.baseImageName = "b.png";
  state.autotileImageNames[30] = "last.png";
  state.tileFlags = std::vector<int32_t>(40, 3);
  state.events.resize(3);
  // After the round trip, this graphic name is expected to give ChipLayout -1.
  state.events[2].SetGraphic("x$.png");
  state.events[2].ExtraValues = {4};
  state.zoom[kZoomTarget] = 200;
  state.reservedList = {1, 2, 3};
  const Bytes bytes = WriteSaveBytes([&] { state.WriteMapStateToSave(); });
  BeginSaveRead(bytes, 142);
  MapState read;
  ASSERT_TRUE(read.ReadMapStateFromSave(false));
  EXPECT_EQ(read.map.layers, state.map.layers);
  EXPECT_EQ(read.autotileImageNames, state.autotileImageNames);
  EXPECT_EQ(read.tileFlags, state.tileFlags);
  ASSERT_EQ(read.events.size(), 3u);
  EXPECT_EQ(read.events[2].ChipLayout, -1);
  EXPECT_EQ(read.events[2].ExtraValues, std::vector<int32_t>{4});
  EXPECT_EQ(read.zoom, state.zoom);
  EXPECT_EQ(read.reservedList, state.reservedList);
  // The tiles were in the save, so no tile reload is asked for.
  EXPECT_EQ(gSystemState.ReloadMapTilesFlag, 0);
}

TEST_F(MapStateSaveTest, ASaveWithoutTilesSizesZeroLayersAndAsksForTheReload) {
  SavedMapState saved;
  saved.width = 3;
  saved.height = 2;
  saved.noTiles = true;
  BeginSaveRead(WriteMapStatePart(saved, 142), 142);
  MapState state;
  ASSERT_TRUE(state.ReadMapStateFromSave(false));
  EXPECT_EQ(state.map.layers,
            MapLayers(3, std::vector<std::vector<int32_t>>(3, std::vector<int32_t>(2, 0))));
  EXPECT_EQ(state.GetMapWidth(), 3);
  EXPECT_EQ(gSystemState.ReloadMapTilesFlag, 1);
}

TEST_F(MapStateSaveTest, SizesAndCountsThatCannotBeThereAreDamage) {
  struct Case {
    const char* what;
    SavedMapState saved;
  };
  std::vector<Case> cases;
  // Each case starts from a default saved state and changes only what its name says.
  auto add = [&](const char* what, auto change) {
    SavedMapState saved;
    change(saved);
    cases.push_back({what, saved});
  };
  add("empty map without tiles", [](SavedMapState& s) { s.width = 0; s.noTiles = true; });
  add("huge map without tiles", [](SavedMapState& s) {
    s.width = 8192;
    s.height = 8192;
    s.noTiles = true;
  });
  add("side longer than a map's", [](SavedMapState& s) {
    s.width = 70000;
    s.height = 1;
    s.noTiles = true;
  });
  add("long side of an empty map", [](SavedMapState& s) {
    s.width = 1 << 25;
    s.height = 0;
    s.tiles.clear();
  });
  add("negative width", [](SavedMapState& s) { s.width = -1; s.tiles.clear(); });
  add("more tiles than bytes", [](SavedMapState& s) { s.width = 40000; s.height = 40000; });
  add("huge flag count", [](SavedMapState& s) { s.tileFlagCount = 1 << 29; });
  add("huge event count", [](SavedMapState& s) { s.eventCount = 1 << 24; });
  add("huge reserved count", [](SavedMapState& s) { s.reserved = {1}; });
  for (Case& c : cases) {
    Bytes bytes = WriteMapStatePart(c.saved, 142);
    // The part ends with the reserved count and its one entry, so the count sits 8 bytes from the
    // end and is raised to 1 << 30.
    if (std::string(c.what) == "huge reserved count") {
      Bytes count = Int(1 << 30);
      std::copy(count.begin(), count.end(), bytes.end() - 8);
    }
    BeginSaveRead(bytes, 142);
    MapState state;
    EXPECT_FALSE(state.ReadMapStateFromSave(false)) << c.what;
    EXPECT_TRUE(gSaveDataCursor.overflow) << c.what;
    // A failed read must not have grown any list past 1000 entries.
    EXPECT_LE(state.tileFlags.size(), 1000u) << c.what;
    EXPECT_LE(state.events.size(), 1000u) << c.what;
    EXPECT_LE(state.reservedList.size(), 1000u) << c.what;
  }
}

// A negative tile-flag, event or reserved count holds no entries: the flag
// and reserved lists take none, no event record is read, and the items after
// the count are read in place.
TEST_F(MapStateSaveTest, NegativeCountsHoldNoEntriesAndTheReadGoesOn) {
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    SavedMapState saved = RichSavedState();
    if (which == 0) saved.tileFlags.clear(), saved.tileFlagCount = -2;
    if (which == 1) saved.events.clear(), saved.eventCount = -1;
    if (which == 2) saved.reserved.clear();
    Bytes bytes = WriteMapStatePart(saved, 142);
    if (which == 2) {
      const Bytes count = Int(-3);
      // The reserved list was cleared, so its count of 0 is the last four bytes, which are
      // overwritten with -3.
      std::copy(count.begin(), count.end(), bytes.end() - 4);
    }
    BeginSaveRead(bytes, 142);
    MapState state;
    // A stale entry the read must clear even when the count is negative.
    state.reservedList = {7};
    ASSERT_TRUE(state.ReadMapStateFromSave(false));
    EXPECT_FALSE(gSaveDataCursor.overflow);
    EXPECT_EQ(gSaveDataCursor.position, gSaveDataCursor.size);
    EXPECT_EQ(state.tileFlags.size(), which == 0 ? 0u : 48u);
    EXPECT_EQ(state.zoom[4], 150) << "read in place after the events";
    const std::vector<int32_t> reserved = which == 2 ? std::vector<int32_t>() : std::vector<int32_t>{9, 8};
    EXPECT_EQ(state.reservedList, reserved);
  }
}

TEST_F(MapStateSaveTest, EveryCutOfThePartFails) {
  SavedMapState saved = RichSavedState();
  const Bytes bytes = WriteMapStatePart(saved, 142);
  // Every prefix short of the whole part, down to zero bytes, must fail and mark the overflow.
  for (size_t size = 0; size < bytes.size(); ++size) {
    BeginSaveRead(Bytes(bytes.begin(), bytes.begin() + size), 142);
    MapState state;
    EXPECT_FALSE(state.ReadMapStateFromSave(false)) << size;
    EXPECT_TRUE(gSaveDataCursor.overflow) << size;
  }
}

TEST_F(MapStateSaveTest, StringsOfCodePageSavesAreConverted) {
  // The base name's raw bytes are expected back converted to the text on the last line, not copied
  // as they are.
  RuntimeSettings.CharsetIndex = 1;
  SavedMapState saved;
  saved.baseName = "\x93\xFA.png";
  BeginSaveRead(WriteMapStatePart(saved, 142), 142, 0);
  MapState state;
  ASSERT_TRUE(state.ReadMapStateFromSave(false));
  EXPECT_EQ(state.baseImageName, "日.png");
}

TEST(PanoramaNumberTest, LinesReadAsSignedDecimalsThatSaturate) {
  struct Case {
    const char* line;
    int32_t value;
  };
  // Leading blanks are skipped, an optional sign is read, and digits are taken up to the first
  // other character; no digits gives 0, and values past the int32 range clamp to its ends, so
  // 2147483648 gives 2147483647.
  const Case cases[] = {{"12", 12},          {"  -7x", -7},        {"+3", 3},
                        {"", 0},             {"abc", 0},           {"-", 0},
                        {"\t 5 6", 5},       {"99999999999", 2147483647},
                        {"-99999999999", -2147483647 - 1}, {"2147483648", 2147483647},
                        {"-2147483648", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(ParsePanoramaNumber(c.line), c.value) << c.line;
}

}  // namespace
