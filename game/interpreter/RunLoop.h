// Running interpreters and where they are: the run loop each interpreter gets
// once a frame, the code table of the dispatcher, and the state the frame
// shares between interpreters. Main thread only.
#pragma once

#include <cstdint>

class EventInterpreter;

// Runs the interpreter's child, its text entry, its waits and its commands
// for this frame.
void RunEventInterpreter(EventInterpreter& interpreter);

// Where commands run: map event and common event (each -1 when none) and the
// command line. Pictures copy it into their show origin.
struct ProcessingPoint {
  int32_t eventId = -1;
  int32_t commonId = -1;
  int32_t line = 0;
  // The interpreter that recorded it last; null before any ran.
  const EventInterpreter* interpreter = nullptr;
};

// The point the running interpreter last recorded.
extern ProcessingPoint RunningInterpreter;

// A frame's commands stop at this count of loop passes and commands.
constexpr int32_t kFrameCommandLimit = 5000000;

// How the dispatcher treats a handler's result.
enum class CommandTreatment : uint8_t {
  kNoOp,      // no handler: go on with the next command
  kContinue,  // result ignored: go on with the next command
  kReturn,    // the result goes back to the run loop
  kDone,      // the batch ends with true
};

using CommandHandler = bool (EventInterpreter::*)();

struct CommandEntry {
  CommandHandler handler = nullptr;
  CommandTreatment treatment = CommandTreatment::kNoOp;
};

// The dispatcher's entry for a code: handler and treatment.
CommandEntry LookUpCommand(int32_t code);
