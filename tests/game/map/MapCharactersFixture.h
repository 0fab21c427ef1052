// Shared by the suites of the map events, the player and the map update: a
// 20 x 15 map of 32-pixel tiles without walls, a 640 x 480 screen, a fresh
// player, no input, and builders of events and their pages.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "game/map/Game_Event.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/InputState.h"
#include "game/shell/SceneRoot.h"
#include "tests/game/map/MapTestSupport.h"

class MapCharactersTest : public MapTestBase {
 protected:
  void SetUp() override {
    MapTestBase::SetUp();
    RuntimeSettings.FramesPerTick = 1;
    RuntimeSettings.WindowWidth = 640;
    RuntimeSettings.WindowHeight = 480;
    RuntimeSettings.ScreenScale = 1;
    gScreenState = ScreenState();
    ClearSystemFlags();
    gInputState = InputState();
    gMapState = MapState();
    MakeEmptyMap(gMapState, 20, 15);
    // Tests hold references to the events they add.
    gMapState.events.reserve(16);
    gPlayer = Game_Player();
    gBasicInfo.settingBytes[kDiagonalMoveSlot] = 8;
    SetDataVersion(330);
    RestoringSave = false;
  }
  void TearDown() override {
    RuntimeSettings.FramesPerTick = saved_.FramesPerTick;
    RuntimeSettings.WindowWidth = saved_.WindowWidth;
    RuntimeSettings.WindowHeight = saved_.WindowHeight;
    RuntimeSettings.ScreenScale = saved_.ScreenScale;
    gMapState = MapState();
    gPlayer = Game_Player();
    gScreenState = ScreenState();
    ClearSystemFlags();
    gInputState = InputState();
    RestoringSave = false;
    MapTestBase::TearDown();
  }

  static void ClearSystemFlags() {
    SystemState& system = gSystemState;
    system.windowFlag = system.transitionActive = system.transitionOption = 0;
    system.captureRequest = system.StopFrameFlag = 0;
    system.FrameCommandCounter = 0;
  }

  static void SetDataVersion(int version) {
    gBasicInfo.shortSettings[kDataVersionSlot] = static_cast<int16_t>(version);
  }

  // A page with the trigger and one command, whose one condition compares
  // the literals 1 and `right` for equality: it holds when right is 1.
  static EventPage Page(uint8_t trigger, int32_t right = 1) {
    EventPage page;
    page.conditions.startTrigger = trigger;
    page.conditions.flags[0] = 0x21;
    page.conditions.leftIds[0] = 1;
    page.conditions.rightValues[0] = right;
    page.commands.assign(1, EventCommand{});
    page.route.settings = {0, 2, 3, 3, 0, 0};
    page.bytes = {0, 0, 0};
    return page;
  }

  // A page that shows a graphic and blocks: no pass-through bit.
  static EventPage SolidPage(uint8_t trigger) {
    EventPage page = Page(trigger);
    page.graphicFileName = "e.png";
    return page;
  }

  // Adds the event on tile (x, y) of map 1 with the pages.
  static Game_Event& AddEvent(int32_t id, int32_t x, int32_t y, std::vector<EventPage> pages) {
    MapEvent source;
    source.id = id;
    source.x = x;
    source.y = y;
    source.pageCount = static_cast<int32_t>(pages.size());
    source.pages = std::move(pages);
    gMapState.map.events.push_back(source);
    return gMapState.events.emplace_back(1, source);
  }

  // Brings the fine position to the resting one, as the glide would.
  static void Arrive(Game_Character& character) {
    character.FineX = character.X * 64 + 4 * character.PixelOffsetX;
    character.FineY = character.Y * 64 + 4 * character.PixelOffsetY;
  }

  static void PlacePlayer(int32_t x, int32_t y) {
    gPlayer.TransferTo(x, y, 1);
    gPlayer.PassThrough = 0;
  }

 private:
  RuntimeSettingsBlock saved_ = RuntimeSettings;
};
