/*
 * Builds each data file of the demo in memory and writes it under one folder: Game.dat, the
 * system, user and variable databases, the common events, one tileset, the village map and the
 * assets. AddType expands short hand-written entries into full fixture types. SystemDatabase calls
 * it once for each of the 24 system types, so a type's number is its call order. kMapFile is both
 * recorded in system type 0 and used as the map's path on disk.
 */
#include "demo/DemoGame.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "demo/DemoAssets.h"
#include "demo/DemoEvents.h"
#include "demo/DemoMaps.h"
#include "tests/fixtures/CommonEventWriter.h"
#include "tests/fixtures/DataFileWriter.h"
#include "tests/fixtures/DatabaseWriter.h"
#include "tests/fixtures/GameDatWriter.h"
#include "tests/fixtures/TileSetWriter.h"

namespace {

namespace assets = demo_assets;
namespace scenes = demo_scenes;

constexpr int kSystemTypeCount = 24;
constexpr int kNormalVariablesType = 14;
// 100 entries, so every index of the scripts' Variables enum, up to kPiloted at 99, has a slot.
constexpr int32_t kNormalVariables = 100;
constexpr int32_t kReserveVariables = 10;
constexpr int32_t kKeepMusic = -2;
const std::string kMapFile = "MapData/Village.mps";

// Game.dat's slots.
constexpr size_t kCharsetByte = 17;
constexpr size_t kLanguageByte = 20;
constexpr size_t kDataVersionShort = 15;
constexpr size_t kGameNumberShort = 21;
constexpr size_t kPlayerGraphicText = 7;

// A hand-written entry holds only its leading numbers and strings; AddType pads the rest.
struct Entry {
  std::vector<int32_t> numbers;
  std::vector<std::string> strings;
};

// A type of fields given as 'n' (number) or 's' (string), with its entries;
// entries shorter than the fields are filled with 0 and "".
void AddType(FixtureDatabase& database, std::string name, std::string_view kinds, std::vector<Entry> entries) {
  // For "snnnnsss" this counts 4 number fields and 4 string fields, whatever their order.
  size_t numberFields = 0;
  for (char kind : kinds) numberFields += kind == 'n' ? 1 : 0;
  const size_t stringFields = kinds.size() - numberFields;
  std::vector<FixtureDBEntry> stored;
  FixtureDBDefinition definition;
  definition.name = std::move(name);
  for (size_t at = 0; at < entries.size(); ++at) {
    FixtureDBEntry entry{std::move(entries[at].numbers), std::move(entries[at].strings)};
    // resize pads short lists with 0 and "" and cuts long ones, so each entry matches the layout:
    // type 0's one string, the map file, gains three empty ones.
    entry.numbers.resize(numberFields, 0);
    entry.strings.resize(stringFields);
    stored.push_back(std::move(entry));
    definition.dataNames.push_back("Data" + std::to_string(at));
  }
  for (size_t field = 0; field < kinds.size(); ++field) definition.fieldNames.push_back("Field" + std::to_string(field));
  definition.settingBytes.assign(kinds.size(), 0);
  definition.fieldStrings.assign(kinds.size(), "");
  definition.fieldStringLists.assign(kinds.size(), {});
  definition.fieldNumberLists.assign(kinds.size(), {});
  definition.fieldDefaults.assign(kinds.size(), 0);
  // Types and definitions are appended in step, so both lists index a type by the order of the
  // AddType calls.
  database.types.push_back(FixtureTypeOfKinds(kinds, std::move(stored)));
  database.definitions.push_back(std::move(definition));
}

std::vector<Entry> Blank(int32_t count) { return std::vector<Entry>(static_cast<size_t>(count)); }

FixtureDatabase SystemDatabase() {
  FixtureDatabase database;
  for (int type = 0; type < kSystemTypeCount; ++type) {
    const std::string name = "System" + std::to_string(type);
    switch (type) {
      case 0:  // maps: file, music, sound, loop, panorama, and the by-name texts
        // The only map entry, number 0, which start position type 7 points at; its panorama number
        // kSkyLayer picks the sky entry of type 13.
        AddType(database, name, "snnnnsss", {{{kKeepMusic, kKeepMusic, 0, scenes::kSkyLayer}, {kMapFile}}});
        break;
      case 1:  // music: file, volume, frequency, loop position
        AddType(database, name, "snnn", {{{100, 100, 0}, {assets::kFieldMusic}}, {{100, 100, 0}, {assets::kMidiTune}}});
        break;
      case 2:
        AddType(database, name, "snnn", Blank(1));
        break;
      case 3:  // sound effects
        AddType(database, name, "snnn", {{{100, 100, 0}, {assets::kChime}}, {{100, 100, 0}, {assets::kCursor}}});
        break;
      case 7:  // start positions: map, x, y
        AddType(database, name, "nnn", {{{0, kDemoStartX, kDemoStartY}, {}}});
        break;
      case 10:  // window images: the wait cursor, the choice frame and cursor
        AddType(database, name, "sn",
                {{{assets::kCursorFrames}, {assets::kWaitCursor}}, {{1}, {assets::kChoiceFrame}},
                 {{assets::kCursorFrames}, {assets::kChoiceCursor}}});
        break;
      case 11:  // transition images
        AddType(database, name, "s", {{{}, {assets::kWipe}}});
        break;
      case 12:  // text colours for the colour code: red, green, blue
        AddType(database, name, "nnn",
                {{{255, 255, 255}, {}}, {{170, 170, 180}, {}}, {{255, 215, 90}, {}}, {{140, 200, 255}, {}},
                 {{255, 130, 130}, {}}, {{150, 240, 150}, {}}});
        break;
      case 13:  // panorama and fog images: file, x speed, y speed, follow divisor
        // Sky first and mist second, matching scenes::kSkyLayer (0) and kMistLayer (1).
        AddType(database, name, "snnn", {{{2, 0, 4}, {assets::kSky}}, {{6, 3, 2}, {assets::kMist}}});
        break;
      default:
        // A text first: the runtime reads several types' first field as a
        // file name (shadows, route graphics), and an empty one means none.
        AddType(database, name, "sn", Blank(type == kNormalVariablesType ? kNormalVariables
                                           : type > kNormalVariablesType ? kReserveVariables : 2));
        break;
    }
  }
  return database;
}

FixtureDatabase UserDatabase() {
  FixtureDatabase database;
  AddType(database, "Items", "nsn", {{{1, 50}, {"薬草 / Herb"}}, {{2, 120}, {"地図 / Map"}}});
  return database;
}

FixtureDatabase VariableDatabase() {
  FixtureDatabase database;
  AddType(database, "Party", "ns", Blank(4));
  return database;
}

GameDatContent DemoGameDat() {
  // Only the title text, the player graphic and a few setting slots differ from the standard file.
  GameDatContent gameDat = StandardGameDat();
  gameDat.texts[0] = "デモの村 / The Demo Village";
  gameDat.texts[kPlayerGraphicText] = assets::kHero;
  gameDat.settingBytes[kCharsetByte] = 1;  // code page 932 for Japanese text
  gameDat.settingBytes[kLanguageByte] = 1;
  gameDat.shortSettings[kDataVersionShort] = 10000;
  gameDat.shortSettings[kGameNumberShort] = 4120;
  return gameDat;
}

TileSetFileContent DemoTileSets() {
  TileSetContent tileset;
  tileset.name = "Village";
  tileset.imageNames = {assets::kBaseChips, assets::kWaterAutotile, assets::kFlowerAutotile};
  tileset.flags = DemoTileFlags();
  tileset.tags.assign(tileset.flags.size(), 0);
  TileSetFileContent file;
  file.sets = {tileset};
  return file;
}

}  // namespace

bool WriteDemoGame(const std::string& folder, const DemoGameOptions& options) {
  std::string root = folder;
  // A trailing slash is added so the joins below give paths inside the folder.
  if (root.empty() || root.back() != '/') root += '/';
  const std::string data = root + "Data/";
  const std::string basic = data + "BasicData/";
  std::error_code error;
  // These error_code overloads do not throw; a directory that cannot be made shows up only as
  // failed writes below.
  std::filesystem::create_directories(basic, error);
  std::filesystem::create_directories(data + "MapData", error);

  bool ok = WriteFixtureBytes(basic + "Game.dat", WriteGameDat(DemoGameDat()));
  // Each write sits on the left of && ok, so it still runs after an earlier failure; ok ends false
  // if any write failed.
  ok = WriteDatabaseFiles(basic + "SysDataBase", SystemDatabase()) && ok;
  ok = WriteDatabaseFiles(basic + "DataBase", UserDatabase()) && ok;
  ok = WriteDatabaseFiles(basic + "CDataBase", VariableDatabase()) && ok;
  CommonEventFileContent commons;
  commons.events = DemoCommonEvents(options.autopilot);
  ok = WriteFixtureBytes(basic + "CommonEvent.dat", WriteCommonEventFile(commons)) && ok;
  ok = WriteFixtureBytes(basic + "TileSetData.dat", WriteTileSetFile(DemoTileSets())) && ok;
  ok = WriteFixtureBytes(data + kMapFile, WriteMapFile(DemoMap())) && ok;
  ok = WriteDemoAssets(data) && ok;
  return ok;
}
