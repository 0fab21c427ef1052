/*
 * Lays out the demo's one map and its five events. Tiles holds three layers of cells, all starting
 * as the empty autotile. VillageTiles paints ground, the pond and the flower bed on layer 0, with
 * AutotileId shaping each autotile cell from its neighbours, and puts fences, trees and objects on
 * layer 1. Villagers gives each event one talking page that calls common events by scene number.
 * DemoTileFlags marks water and the tree, rock, fence and stone chips as walls.
 */
#include "demo/DemoMaps.h"

#include <string>
#include <utility>

#include "demo/DemoAssets.h"
#include "demo/DemoCommands.h"
#include "demo/DemoEvents.h"

namespace {

using namespace demo_commands;
namespace assets = demo_assets;
namespace scenes = demo_scenes;

constexpr int32_t kW = kDemoMapWidth;
constexpr int32_t kH = kDemoMapHeight;
constexpr int32_t kLayerCells = kW * kH;
// Autotile numbers: 1 is the empty cell, 2 and up the tileset's autotiles.
constexpr int32_t kAutotileUnit = 100000;
// Autotile number 1, the empty cell; the sky rows 0 to 2 are never painted, so they stay empty.
constexpr int32_t kEmpty = kAutotileUnit;
constexpr int32_t kWater = 2;
constexpr int32_t kFlowerBed = 3;
constexpr int32_t kSkyRows = 3;
constexpr int32_t kWall = 0x0F;

class Tiles {
 public:
  Tiles() : cells_(static_cast<size_t>(3 * kLayerCells), kEmpty) {}
  // Cells go layer by layer, then column by column: layer 1, x 9, y 3 is 1*300 + 9*15 + 3 = 438.
  // Coordinates must lie inside the map.
  int32_t& At(int layer, int x, int y) { return cells_[static_cast<size_t>(layer * kLayerCells + x * kH + y)]; }
  std::vector<int32_t> Take() { return std::move(cells_); }

 private:
  std::vector<int32_t> cells_;
};

bool InPond(int x, int y) { return (x >= 13 && x <= 17 && y >= 4 && y <= 6) || (x >= 14 && x <= 16 && y == 7); }
bool InFlowerBed(int x, int y) { return x >= 2 && x <= 5 && y >= 11 && y <= 13; }

// The autotile id of a cell: per quarter (top left, top right, bottom left,
// bottom right) which neighbours belong to the same area.
template <typename Inside>
int32_t AutotileId(int32_t number, int x, int y, Inside inside) {
  static constexpr int kDx[4] = {-1, 1, -1, 1};
  static constexpr int kDy[4] = {-1, -1, 1, 1};
  int32_t id = number * kAutotileUnit;
  static constexpr int32_t kPlace[4] = {1000, 100, 10, 1};
  for (int quarter = 0; quarter < 4; ++quarter) {
    const bool across = inside(x + kDx[quarter], y);
    const bool upDown = inside(x, y + kDy[quarter]);
    const bool corner = inside(x + kDx[quarter], y + kDy[quarter]);
    // Each quarter's digit is 0 when neither side neighbour is inside, 1 when only the vertical
    // one is, 2 when only the horizontal one is, 3 when both are but the diagonal is not, and 4
    // when all three are.
    int32_t digit = 4;
    if (!across && !upDown) {
      digit = 0;
    } else if (!across) {
      digit = 1;
    } else if (!upDown) {
      digit = 2;
    } else if (!corner) {
      digit = 3;
    }
    // Pond cell (13,4) gets top left 0, top right 2, bottom left 1 and bottom right 4, so 2*100000
    // + 0 + 200 + 10 + 4 = 200214.
    id += digit * kPlace[quarter];
  }
  return id;
}

std::vector<int32_t> VillageTiles() {
  Tiles tiles;
  for (int x = 0; x < kW; ++x) {
    for (int y = kSkyRows; y < kH; ++y) {
      int32_t ground = assets::kGrass;
      // Row 9, and column 9 below the fence row, are path; (9,3) stays grass.
      if (y == 9 || (x == 9 && y > kSkyRows)) ground = assets::kPath;
      tiles.At(0, x, y) = ground;
      if (InPond(x, y)) tiles.At(0, x, y) = AutotileId(kWater, x, y, InPond);
      if (InFlowerBed(x, y)) tiles.At(0, x, y) = AutotileId(kFlowerBed, x, y, InFlowerBed);
    }
    // A fence keeps the villagers off the sky; trees line the sides.
    if (x != 9) tiles.At(1, x, kSkyRows) = assets::kFence;
  }
  // Together with the loop, this fences the whole fence row, x 9 included; the bottom row of trees
  // is completed the same way.
  tiles.At(1, 9, kSkyRows) = assets::kFence;
  for (int y = kSkyRows + 1; y < kH; ++y) {
    tiles.At(1, 0, y) = assets::kTree;
    tiles.At(1, kW - 1, y) = assets::kTree;
  }
  for (int x = 1; x < kW - 1; ++x) {
    if (x != 9) tiles.At(1, x, kH - 1) = assets::kTree;
  }
  tiles.At(1, 9, kH - 1) = assets::kTree;
  // The stone and rock lie under the save stone (6,4) and cinema (15,11) events; DemoTileFlags
  // makes both chips walls.
  tiles.At(1, 6, 4) = assets::kStone;
  tiles.At(1, 15, 11) = assets::kRock;
  tiles.At(1, 3, 5) = assets::kFlowers;
  tiles.At(1, 12, 12) = assets::kFlowers;
  return tiles.Take();
}

PageContent TalkPage(std::string graphic, Commands commands) {
  PageContent page;
  page.graphicFileName = std::move(graphic);
  commands = WithMessagePanel(commands, scenes::kPanelPicture, assets::kPanel, scenes::kPanelX,
                              scenes::kPanelY);
  commands.push_back(End());
  page.commands = std::move(commands);
  return page;
}

EventContent Villager(int32_t id, std::string name, int32_t x, int32_t y, PageContent page) {
  EventContent event;
  event.id = id;
  event.name = std::move(name);
  event.x = x;
  event.y = y;
  event.pages = {std::move(page)};
  return event;
}

std::vector<EventContent> Villagers() {
  PageContent guide = TalkPage(assets::kGuide, {
      Message("案内係です。もう一度、文字とピクチャを見せますね。\n"
              "I am the guide. Once more: words and pictures."),
      CallCommon(scenes::kWords),
      CallCommon(scenes::kPictures),
  });
  guide.direction = 4;

  PageContent walker = TalkPage(assets::kWalker, {
      Message("毎日同じ道を歩いています。音楽はいかが？\nI walk the same route every day. Some music?"),
      CallCommon(scenes::kSounds),
  });
  // Moves along its own steps, again and again.
  walker.route.settings = {1, 3, 3, 4, 3, 1};
  // The steps form a closed rectangle: from (4,6), three right, two down, three left and two up
  // lead back to (4,6), then a 30 wait, so each repeat starts where the last began.
  walker.route.steps = {Step(kStepRight), Step(kStepRight), Step(kStepRight), Step(kStepDown),
                        Step(kStepDown),  Step(kStepLeft),  Step(kStepLeft),  Step(kStepLeft),
                        Step(kStepUp),    Step(kStepUp),    Step(kRouteWait, {30})};

  PageContent cat = TalkPage(assets::kCat, {
      PlaySound(2, assets::kChime),
      Message("にゃー。（空の色が変わる…）\nMeow. (The sky changes colour...)"),
      CallCommon(scenes::kScreen),
  });
  // Wanders at random.
  cat.route.settings = {2, 3, 4, 3, 3, 0};

  PageContent stone = TalkPage("", {
      Message("セーブの石です。\nA save stone."),
      CallCommon(scenes::kSaveAndLoad),
  });
  PageContent cinema = TalkPage("", {
      Message("岩に映像が映る…\nPictures flicker over the rock..."),
      CallCommon(scenes::kMovie),
  });
  return {Villager(1, "Guide", 12, 9, guide), Villager(2, "Walker", 4, 6, walker),
          Villager(3, "Cat", 7, 12, cat), Villager(4, "Save stone", 6, 4, stone),
          Villager(5, "Cinema", 15, 11, cinema)};
}

}  // namespace

MapContent DemoMap() {
  MapContent map;
  map.name = "デモの村 / Demo Village";
  map.width = kW;
  map.height = kH;
  map.tiles = VillageTiles();
  map.events = Villagers();
  return map;
}

std::vector<int32_t> DemoTileFlags() {
  // Autotile number n sits at slot n-1, so water (2) is slot 1, and base chip k sits at 32 + k;
  // the flower bed and the flowers keep flag 0.
  std::vector<int32_t> flags(32 + assets::kBaseChipCount, 0);
  flags[kWater - 1] = kWall;
  flags[32 + assets::kTree] = kWall;
  flags[32 + assets::kRock] = kWall;
  flags[32 + assets::kFence] = kWall;
  flags[32 + assets::kStone] = kWall;
  return flags;
}
