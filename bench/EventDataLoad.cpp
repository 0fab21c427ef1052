// Loading a generated game's event data — 500 maps of 100 x 100 tiles with 50
// events each, and "CommonEvent.dat" with 1,000 common events, all scrambled
// and in the game's code page — against reading and descrambling the same
// files alone. Prints our time over the bare read's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CharCode.h"
#include "FileAccess.h"
#include "FileHandle.h"
#include "bench/RatioReporter.h"
#include "game/data/CommonEvent.h"
#include "game/data/DataFile.h"
#include "game/data/MapData.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/fixtures/CommonEventWriter.h"
#include "tests/fixtures/MapWriter.h"

namespace {

namespace fs = std::filesystem;

// Game::paths holds these maps in order with the common event file after them, so the peer
// benchmark tells a map from the common file by its index alone.
constexpr int kMapCount = 500;
constexpr int kMapSide = 100;
constexpr int kEventsPerMap = 50;
constexpr int kCommonEventCount = 1000;
// The writers scramble every file with these seeds, and BM_ReadAndDescrambleAlone descrambles with
// them too, so both sides stay in step when they change.
constexpr std::array<uint8_t, 3> kSeeds = {23, 147, 9};

// "テスト" and "あいう" in Shift-JIS.
const std::string kTest = "\x83\x65\x83\x58\x83\x67";
const std::string kAiu = "\x82\xA0\x82\xA2\x82\xA4";

// A command list of a message, a variable operation, a condition and a
// move route, as event pages and common events commonly hold.
std::vector<CommandContent> SampleCommands(int length) {
  // Commands cycle on index % 4, so a length of 12 gives three of each kind and 20 gives five; the
  // message text carries the index, so no two messages in a list are the same.
  std::vector<CommandContent> commands;
  for (int index = 0; index < length; ++index) {
    CommandContent command;
    switch (index % 4) {
      case 0:
        command.arguments = {101};
        command.strings = {kTest + " " + kAiu + std::to_string(index)};
        break;
      case 1:
        command.arguments = {121, 2000000 + index, 0, 1, 0x100, 0};
        break;
      case 2:
        command.arguments = {111, 1, 2000001, 5, 0x10};
        command.indent = 1;
        break;
      default:
        command.arguments = {201, -1, 0};
        command.route = RouteContent{};
        command.route->steps = {{1, {}, "", {}}, {3, {2}, "", {}}, {44, {1, 2}, kTest, {}}};
        break;
    }
    commands.push_back(command);
  }
  // A default command is appended after the loop, so the list holds length + 1 entries, 13 for a
  // map page and 21 for a common event.
  commands.push_back(CommandContent{});
  return commands;
}

MapContent SampleMap(int number) {
  MapContent map;
  // Every map is written as non-UTF-8 text and scrambled with kSeeds, the same as the common event
  // file.
  map.utf8 = false;
  map.scrambled = true;
  map.seeds = kSeeds;
  map.name = kAiu + std::to_string(number);
  map.width = kMapSide;
  map.height = kMapSide;
  // Three layers of kMapSide x kMapSide tiles, 3 * 100 * 100 = 30,000 values, filled with index %
  // 5000 so values repeat every 5,000 tiles.
  map.tiles.resize(3 * kMapSide * kMapSide);
  for (size_t index = 0; index < map.tiles.size(); ++index) map.tiles[index] = static_cast<int32_t>(index % 5000);
  for (int id = 0; id < kEventsPerMap; ++id) {
    EventContent event;
    // Because 37 and 50 share no factor, ids 0 to 49 map onto each of 0 to 49 once: id 1 gets 37
    // and id 2 gets 24. The events are therefore not stored in id order.
    event.id = (id * 37) % kEventsPerMap;
    event.name = kTest + std::to_string(id);
    // x = y = id puts the events on the diagonal, inside the map because ids stay below kMapSide.
    event.x = id;
    event.y = id;
    PageContent page;
    page.graphicFileName = "CharaChip/" + kAiu + ".png";
    page.conditionFlags = {0x21, 0x20, 0x20, 0x20};
    page.leftIds = {1100000, 0, 0, 0};
    page.route.steps = {{1, {}, "", {}}, {2, {}, "", {}}};
    page.commands = SampleCommands(12);
    // Each event holds two copies of the same page, so each map carries 50 * 2 * 13 commands.
    event.pages = {page, page};
    map.events.push_back(event);
  }
  return map;
}

std::vector<uint8_t> SampleCommonEvents() {
  CommonEventFileContent content;
  content.utf8 = false;
  content.scrambled = true;
  content.seeds = kSeeds;
  for (int number = 0; number < kCommonEventCount; ++number) {
    CommonEventContent event;
    event.name = kTest + std::to_string(number);
    event.commands = SampleCommands(20);
    event.textTable = {kAiu, kTest};
    event.settingTable = {1, 2, 3};
    event.textLists = {{kAiu}};
    event.numberLists = {{1, 2, 3}};
    event.numbers = {1, 2, 3, 4, 5};
    event.slotTexts = {kTest, kAiu};
    event.extraText1 = kTest;
    event.extraText2 = kAiu;
    event.returnSlot = number % 100;
    content.events.push_back(event);
  }
  return WriteCommonEventFile(content);
}

std::string MapName(int number) {
  char name[32];
  // %03d pads to three digits, so 7 gives "Map007.mps"; 32 bytes hold the name for any int.
  std::snprintf(name, sizeof(name), "Map%03d.mps", number);
  return name;
}

// The game's files in a folder of their own for the whole run.
struct Game {
  // The process id in the folder name keeps two runs at once from sharing files.
  fs::path folder = fs::temp_directory_path() / ("event_data_bench_" + std::to_string(getpid()));
  std::vector<std::string> paths;  // every file, the common events last
  // Total size of every file written, which both benchmarks report as bytes per iteration.
  int64_t bytes = 0;

  Game() {
    // Clears anything left in a folder of the same name before the files are written.
    fs::remove_all(folder);
    for (int number = 0; number < kMapCount; ++number) Write(MapName(number), WriteMapFile(SampleMap(number)));
    // Written after all the maps, so it is the last entry of paths.
    Write("BasicData/CommonEvent.dat", SampleCommonEvents());
  }
  // Shared keeps the Game in a static, so the folder is removed when the program exits.
  ~Game() { fs::remove_all(folder); }

  void Write(const std::string& name, const std::vector<uint8_t>& file) {
    paths.push_back((folder / name).string());
    WriteFixtureBytes(paths.back(), file);
    bytes += static_cast<int64_t>(file.size());
  }
};

// The function-local static writes the files once, on the first call. main makes that call before
// any benchmark runs, so the writing is never timed.
Game& Shared() {
  static Game game;
  return game;
}

void BM_LoadEventData(benchmark::State& state) {
  Game& game = Shared();
  // The loaders take names relative to these globals, so they are set to the fixture folder with a
  // trailing slash before any load; MapName's result and "BasicData/CommonEvent.dat" then resolve
  // inside it.
  DataFolderPath = game.folder.string() + "/";
  DataFolder = DataFolderPath;
  // The load is called before "&& ok", so one failed load never short-circuits the loads after it.
  bool ok = true;
  for (auto _ : state) {
    for (int number = 0; number < kMapCount; ++number) {
      // A fresh MapData for each map starts every load empty, and its destruction is timed with
      // the load.
      MapData map;
      ok = map.LoadMapData(MapName(number)) && ok;
      benchmark::DoNotOptimize(map.events.data());
    }
    CommonEventList commons;
    // LoadCommonEvents counts as a success here only when it returns 1.
    ok = commons.LoadCommonEvents("BasicData/CommonEvent.dat") == 1 && ok;
    benchmark::DoNotOptimize(commons.events.back().commands.data());
  }
  // A failure in any iteration marks the whole run as an error once timing ends.
  if (!ok) state.SkipWithError("a file did not load");
  state.SetBytesProcessed(state.iterations() * game.bytes);
}
BENCHMARK(BM_LoadEventData)->Unit(benchmark::kMillisecond);

// The peer: the same files read whole through the same file layer and
// descrambled, nothing parsed.
void BM_ReadAndDescrambleAlone(benchmark::State& state) {
  Game& game = Shared();
  // Takes the full paths in game.paths, so it needs no data folder globals.
  bool ok = true;
  for (auto _ : state) {
    for (size_t index = 0; index < game.paths.size(); ++index) {
      // True for every index but the last one, which is the common event file.
      const bool map = index + 1 < game.paths.size();
      ok = gDataReadCursor.LoadFile(game.paths[index]) && ok;
      // Maps pass 20 and the common file 10, each with the three seeds; the bytes are descrambled
      // and never parsed.
      DataFileDescrambler(gDataReadCursor.buffer, map ? 20 : 10, gDataReadCursor.Size(), 3, kSeeds.data(), 0,
                          nullptr, {});
      benchmark::DoNotOptimize(gDataReadCursor.buffer.data());
      // Freed after each file, so every LoadFile starts from an empty cursor.
      gDataReadCursor.Free();
    }
  }
  if (!ok) state.SkipWithError("a file did not open");
  state.SetBytesProcessed(state.iterations() * game.bytes);
}
BENCHMARK(BM_ReadAndDescrambleAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // File access is initialised first, before the first Shared() call writes any file.
  InitFileAccess();
  SetCharCode(CharCodeUtf8);
  RuntimeSettings.CharsetIndex = 1;
  // Builds the files now, outside every timing, so the byte count can be printed before the runs.
  Game& game = Shared();
  std::printf("%d maps of %d x %d tiles and %d events, %d common events: %lld bytes\n", kMapCount,
              kMapSide, kMapSide, kEventsPerMap, kCommonEventCount, static_cast<long long>(game.bytes));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("event data load / read and descramble alone", "BM_LoadEventData",
                      "BM_ReadAndDescrambleAlone");
  benchmark::Shutdown();
  // File access ends after Shutdown; the Game static is destroyed only after main returns.
  TermFileAccess();
  return 0;
}
