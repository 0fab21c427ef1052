// Running interpreters and where they are.
#pragma once

#include <cstdint>

class EventInterpreter;

// Runs the interpreter's commands for this frame.
void RunEventInterpreter(EventInterpreter& interpreter);

// Where commands run: map event and common event (each -1 when none) and the
// command line. Pictures copy it into their show origin.
struct ProcessingPoint {
  int32_t eventId = -1;
  int32_t commonId = -1;
  int32_t line = 0;
};

// The point the running interpreter last recorded.
extern ProcessingPoint RunningInterpreter;
