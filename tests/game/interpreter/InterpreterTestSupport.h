// Shared by the interpreter suites: a small live game in memory (databases,
// common events, a map with three events, the player and five followers),
// error reports and message boxes recorded, the debug log emptied, and the
// settings a test changes put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/RunLoop.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/MessageBox.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/ShownReports.h"

inline const std::string kPoint = "<processing point>";

inline LoggedCall ShownError(std::string heading, std::string detail, std::string location) {
  return {"ShowErrorWindow", {"1", std::move(heading), std::move(detail), std::move(location)}};
}

inline std::vector<LoggedCall> Reports() { return LoggedCallsNamed("ShowErrorWindow"); }

// Map events 3, 12 and 40 at index 0, 1, 2 of map 5.
constexpr int32_t kTestMap = 5;

class InterpreterTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLanguage = 0;
    gBasicInfo = BasicInfo();
    SetDataVersion(330);
    // Ten normal variables, reserve block 1 of four, the other blocks empty.
    gSystemDatabase = Database();
    gSystemDatabase.kind = kSystemDBKind;
    gSystemDatabase.types.assign(24, DBType());
    gSystemDatabase.types[14].entries.resize(10);
    gSystemDatabase.types[15].entries.resize(4);
    for (int type = 16; type < 24; ++type) gSystemDatabase.types[type].entries.clear();
    gUserDatabase = Database();
    gUserDatabase.kind = kUserDBKind;
    gVariableDatabase = Database();
    gVariableDatabase.kind = kVariableDBKind;
    // User, variable and system type 1: a number in field 0, a text in 1;
    // ten entries.
    for (Database* database : {&gUserDatabase, &gVariableDatabase, &gSystemDatabase}) {
      if (database->types.size() < 2) database->types.resize(2);
      database->types[1].fieldCodes = {1000, 2000};
      database->types[1].entries.assign(10, DBEntry{{0}, {""}});
    }
    gCommonEvents.ResizeCommonEventList(3);
    gMapState = MapState();
    gMapState.mapId = kTestMap;
    gMapState.map.events.clear();
    gMapState.events.clear();
    for (int32_t id : {3, 12, 40}) {
      MapEvent event;
      event.id = id;
      gMapState.map.events.push_back(event);
      Game_Event character;
      character.Id = id;
      gMapState.events.push_back(character);
    }
    gPlayer = Game_Player();
    gScreenState = ScreenState();
    gVariables = VariableStore();
    PictureWatchSet.clear();
    ValueWatchSet.clear();
    DebugLogText.clear();
    DebugLogWindowOpen = 0;
    DebugLogRefreshPending = false;
    RunningInterpreter = ProcessingPoint();
    platform::SetMessageBoxHook([this](const platform::MessageBoxRecord& record) {
      boxes_.push_back(record);
      return platform::IDOK;
    });
    ClearRecordedCalls();
    ShowReportsInPlay();
  }
  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    RuntimeSettings.CharsetIndex = savedCharset_;
    MessageLanguage = savedLanguage_;
    PictureWatchSet.clear();
    ValueWatchSet.clear();
    DebugLogText.clear();
    DebugLogWindowOpen = 0;
    ClearRecordedCalls();
  }

  static void SetDataVersion(int version) {
    gBasicInfo.shortSettings[kDataVersionSlot] = static_cast<int16_t>(version);
  }
  static Game_Character& MapCharacter(size_t index) { return gMapState.events[index]; }

  std::vector<platform::MessageBoxRecord> boxes_;

 private:
  int savedCharset_ = RuntimeSettings.CharsetIndex;
  int savedLanguage_ = MessageLanguage;
};
