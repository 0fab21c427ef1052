// The game's variables, addressed by VariableId: literals, self variables,
// normal and reserve variables, strings, random values, system variables,
// event data and the three databases. Main thread only.
#pragma once

#include <cstdint>

class Database;

class VariableStore {
 public:
  // The number at the id's place; ids below 1,000,000 are literals and come
  // back unchanged. The override, when given, stands for the live variable
  // database (reads from save files).
  int32_t GetNumberVariable(int32_t id, int32_t unused, Database* variableDatabase);
};

// The live store.
extern VariableStore gVariables;
