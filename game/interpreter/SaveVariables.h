// The variables' part of a save: the random generator's state, the map self
// variables, the ten variable blocks, the string variables and the common
// events' self numbers and strings. Main thread only.
#pragma once

class VariableStore;

// The longest text a save keeps of one string.
constexpr int kSaveStringLimit = 32000;

// Writes the part at gSaveDataCursor (both passes). True.
bool WriteVariablesToSave(const VariableStore& store);
// Reads the part at gSaveDataCursor by the save's version and text format;
// live: the game's own store, whose random state is restored. False, with
// the cursor's overflow flag set, when the data ran out or a count cannot
// be there; lists are fitted to the counts the game expects.
bool ReadVariablesFromSave(VariableStore& store, bool live);
