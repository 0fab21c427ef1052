/*
 * Counts FlushPendingSaves calls in a function-local static that tests read and set back to zero;
 * the three save commands come from DOUBLE_COMMAND.
 */
#include "SavesDouble.h"

#include "CommandDoubleSupport.h"
#include "game/data/SaveDataStore.h"

namespace {
int& Flushes() {
  static int flushes = 0;
  return flushes;
}
}  // namespace

int FlushPendingSavesCalls() { return Flushes(); }
void ResetFlushPendingSavesCalls() { Flushes() = 0; }
void FlushPendingSaves() { ++Flushes(); }

DOUBLE_COMMAND(ExecSaveLoadCommand)
DOUBLE_COMMAND(ExecReadSaveVariableCommand)
DOUBLE_COMMAND(ExecWriteSaveVariableCommand)
