// The state of one running command list: the main command stream, a map
// event's own list or a parallel common event. Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "game/data/EventCommand.h"

class EventInterpreter {
 public:
  // An empty interpreter: no commands, nothing recorded.
  uint8_t mainFlag = 0;        // the main interpreter
  uint8_t mapEventOwned = 0;   // owned by a map event
  int32_t mapId = -1;
  int32_t eventId = -1;        // map event running, -1 none
  int32_t commonId = -1;       // common event running, -1 none
  int32_t line = 0;
  std::vector<EventCommand> commands;
  // Non-null while the interpreter runs a list: the characters hold input,
  // automatic movement and event starts meanwhile.
  const std::vector<EventCommand>* commandList = nullptr;
  // Per indent; the choice window writes its result here.
  std::vector<int32_t> branchStates = std::vector<int32_t>(kIndentCount, 0);
  // Set while a message or choice waits; the windows clear it on closing.
  uint8_t messageWait = 0;
  int32_t textInputHandle = -1;

  static constexpr int kIndentCount = 256;
};

// Main flag 1: makes it the main interpreter and resets it.
void InitMainInterpreter(EventInterpreter& interpreter, int mainFlag);
// Back to the start state.
void ResetEventInterpreter(EventInterpreter& interpreter);
// Frees what it holds.
void ReleaseEventInterpreter(EventInterpreter& interpreter);
// Copies every field.
void CopyAssignEventInterpreter(EventInterpreter& target, const EventInterpreter& source);

// Picture numbers whose operations the debug window follows.
extern std::set<int32_t> PictureWatchSet;
// Variable ids whose changes the debug window follows.
extern std::set<int32_t> ValueWatchSet;
