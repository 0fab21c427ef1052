// The message and choice commands hand their texts to the message and choice
// windows and make the interpreter wait until the window has closed.
#pragma once

#include "game/data/EventCommand.h"

// A copy of all seven lists of a command; the operand bindings keep pointing
// at the same places.
EventCommand CopyConstructEventCommand(const EventCommand& source);
