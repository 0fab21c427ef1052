// The game data a test play reload or a fixture game's start reads in (the
// basic information, the three databases, the common events and the variable
// store sized by them) put back to a fresh process's, so the next test starts
// from no game at all whatever ran before it.
#pragma once

#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/shell/GameRecords.h"

inline void ForgetLoadedGameData() {
  InitBasicInfo(gBasicInfo);
  gSystemDatabase = Database();
  gUserDatabase = Database();
  gVariableDatabase = Database();
  gCommonEvents = CommonEventList();
  gVariables = VariableStore();
}
