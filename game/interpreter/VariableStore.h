// The game's variables, addressed by VariableId: literals, map and common
// self variables, normal and reserve variables, strings, random values,
// system variables, character data and the three databases. One live store
// (gVariables); every snapshot holds another. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Database;
class ScreenState;

constexpr int kVariableBlockCount = 10;
constexpr int kCommonSelfSlotCount = 100;
constexpr int kCommonSelfStringCount = 5;

class VariableStore {
 public:
  // Linked to gScreenState, then ResetVariableStore.
  VariableStore();
  VariableStore(const VariableStore&) = default;
  VariableStore& operator=(const VariableStore&) = default;
  VariableStore(VariableStore&&) = default;
  // Takes the link, the override and the lists over.
  VariableStore& operator=(VariableStore&& other) noexcept;

  // Empties everything; sizes the common self variables by gCommonEvents and
  // the variable blocks by system-database types 14 to 23.
  void ResetVariableStore();

  // The number at the id's place; ids below 1,000,000 come back unchanged.
  // The override stands for the live variable database (save files).
  int32_t GetNumberVariable(int32_t id, int32_t unused, Database* variableDatabase);
  void SetNumberVariable(int32_t id, int32_t value, Database* variableDatabase);
  // The text at the id's place into out; "<<ERROR>>" where no text lives.
  std::string& GetStringVariable(std::string& out, int32_t id, int32_t unused,
                                 Database* variableDatabase);
  void SetStringVariable(int32_t id, Database* variableDatabase, std::string text);

  // The int32 a number id names, for binding once; null for places that
  // move or are computed.
  int32_t* ResolveVariableSlot(int32_t id, int32_t commonIndex, int32_t unused);

  // The system variables (index = id - 9,000,000 or id - 9,900,000).
  int32_t GetSystemVariable(int32_t index);
  void SetSystemVariable(int32_t index, int32_t value);
  std::string& GetStringSystemVariable(std::string& out, int32_t index);
  void SetStringSystemVariable(std::string& out, int32_t index, std::string text);

  ScreenState* screenState = nullptr;  // not owned
  // The map of the next map-self-variable access; -1 the current map. That
  // access (or the next string write) sets it back to -1.
  int32_t mapOverride = -1;
  // [map][event][slot].
  std::vector<std::vector<std::vector<int32_t>>> mapSelfVariables;
  // Block 0 the normal variables, 1 to 9 the reserve variables; their sizes
  // change only on reset, so bound slots stay put.
  std::array<std::vector<int32_t>, kVariableBlockCount> variableBlocks;
  std::vector<std::string> stringVariables;
  // Per common event: 100 numbers (5 to 9 unused; a save may add further
  // ones, never fewer) and the strings of slots 5 to 9.
  std::vector<std::vector<int32_t>> commonSelfNumbers;
  std::vector<std::vector<std::string>> commonSelfStrings;

 private:
  int32_t TakeMap();
  int32_t GetMapSelfVariable(int32_t id);
  void SetMapSelfVariable(int32_t id, int32_t value);
  void SetBlockVariable(int32_t id, int32_t value);
  int32_t GetDatabaseNumber(int32_t id, Database* variableDatabase);
  void SetDatabaseNumber(int32_t id, int32_t value, Database* variableDatabase);
  std::string GetDatabaseString(int32_t id, Database* variableDatabase);
  void SetDatabaseString(int32_t id, std::string text, Database* variableDatabase);
  void SetCharacterNumber(int32_t id, int32_t value);
  void SetCharacterString(int32_t id, const std::string& text);
};

// True for ids that name a number place or a literal, false for text places.
bool IsNumberVariableId(int32_t id);

// The live store.
extern VariableStore gVariables;
