// Double of the interpreter's run loop until it is built: runs are logged in
// CallLog as RunEventInterpreter(event,common,line).
#include <string>

#include "CallLog.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/RunLoop.h"

ProcessingPoint RunningInterpreter;

void RunEventInterpreter(EventInterpreter& interpreter) {
  LogCall("RunEventInterpreter", {std::to_string(interpreter.eventId),
                                  std::to_string(interpreter.commonId),
                                  std::to_string(interpreter.line)});
}
