// The command handlers' doubles: each logs its name and the interpreter's
// line in CallLog and is done.
#pragma once

#include <string>

#include "CallLog.h"
#include "game/interpreter/EventInterpreter.h"

#define DOUBLE_COMMAND(name)                        \
  bool EventInterpreter::name() {                   \
    LogCall(#name, {std::to_string(line)});         \
    return true;                                    \
  }
