// The game's variables, addressed by VariableId: literals, self variables,
// normal and reserve variables, strings, random values, system variables,
// event data and the three databases. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class Database;

class VariableStore {
 public:
  // The number at the id's place; ids below 1,000,000 are literals and come
  // back unchanged. The override, when given, stands for the live variable
  // database (reads from save files).
  int32_t GetNumberVariable(int32_t id, int32_t unused, Database* variableDatabase);
  // Stores a number at the id's place; the override as for reads.
  void SetNumberVariable(int32_t id, int32_t value, Database* variableDatabase);
  // The text at the id's place into out: string variables, string system
  // variables, common self strings, database string fields; "<<ERROR>>" for a
  // place that holds a number.
  std::string& GetStringVariable(std::string& out, int32_t id, int32_t unused,
                                 Database* variableDatabase);

  // The map whose self variables the next number access below
  // 1,000,000,000 addresses; -1 for the current map. That access resets it.
  int32_t mapOverride = -1;
};

// The live store.
extern VariableStore gVariables;
