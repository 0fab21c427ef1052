// Shared by the database command suites: small named databases in memory,
// the name index built over them, and one command run at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/Database.h"
#include "tests/game/interpreter/InterpreterTestSupport.h"

constexpr int32_t kFirstNormal = 2000000;
constexpr int32_t kFirstString = 3000000;
// Flags that name a database's type or data by name rather than by number.
constexpr int32_t kTypeName = 0x10000;
constexpr int32_t kDataName = 0x20000;
inline int32_t Normal(int32_t n) { return kFirstNormal + n; }
inline int32_t Str(int32_t n) { return kFirstString + n; }

// One type with its definition: field codes, field names, data names (one
// entry per name) and the number fields' defaults.
inline void GiveNamedType(Database& database, size_t type, std::string name,
                          std::vector<FieldCode> codes, std::vector<std::string> fieldNames,
                          std::vector<std::string> dataNames, std::vector<int32_t> defaults) {
  if (database.types.size() <= type) database.types.resize(type + 1);
  if (database.definitions.size() <= type) database.definitions.resize(type + 1);
  DBTypeDefinition& definition = database.definitions[type];
  definition.name = std::move(name);
  definition.fieldNames = std::move(fieldNames);
  definition.fieldDefaults = std::move(defaults);
  DBType& record = database.types[type];
  record.fieldCodes = std::move(codes);
  record.entries.clear();
  database.SetDBDataCount(static_cast<int32_t>(type), static_cast<int32_t>(dataNames.size()));
  definition.dataNames = std::move(dataNames);
}

inline std::vector<std::string> Numbered(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int n = 0; n < count; ++n) names.push_back(prefix + std::to_string(n));
  return names;
}

// Variable database: type 0 "Party" (4 entries Alice, Bob, Carol, Dave; field
// names with number codes), type 1 "Flags" (10 entries F0..F9, a number and
// a text). User database type 1 "Items" (10 entries). System types 1 to 4
// hold 15 entries each. The loaded entry counts are recorded.
class DatabaseCommandTestBase : public InterpreterTestBase {
 protected:
  void SetUp() override {
    InterpreterTestBase::SetUp();
    gVariableDatabase.types.clear();
    GiveNamedType(gVariableDatabase, 0, "Party", {1000, 1001, 2000, 2001, 1002},
                  {"Level", "A\\d[2]B\\d[0]", "Name", "Cut\\d[", "HP\\d[1]"},
                  {"Alice", "Bob", "Carol", "Dave"}, {7, 3, 0, 0, 0});
    GiveNamedType(gVariableDatabase, 1, "Flags", {1000, 2000}, {"On", "Note"}, Numbered("F", 10),
                  {0, 0});
    GiveNamedType(gUserDatabase, 1, "Items", {1000, 2000}, {"Price", "Label"}, Numbered("I", 10),
                  {0, 0});
    gSystemDatabase.definitions.resize(gSystemDatabase.types.size());
    for (int32_t type = 1; type <= 4; ++type) {
      gSystemDatabase.types[static_cast<size_t>(type)].fieldCodes = {1000, 2000};
      gSystemDatabase.SetDBDataCount(type, 15);
    }
    LinkDatabases();
    VariableDBLayout = {};
    VariableDBLayout.entryCounts = {4, 10};
    gVariables.ResetVariableStore();
    ResetEventInterpreter(interpreter_);
    interpreter_.mapId = kTestMap;
  }
  void TearDown() override {
    VariableDBLayout = {};
    DBReadErrorFlag = 0;
    InterpreterTestBase::TearDown();
  }

  static int32_t Number(int32_t id) { return gVariables.GetNumberVariable(id, 0, nullptr); }
  static void SetNumber(int32_t id, int32_t value) {
    gVariables.SetNumberVariable(id, value, nullptr);
  }
  static std::string Text(int32_t id) {
    std::string text;
    return gVariables.GetStringVariable(text, id, 0, nullptr);
  }
  static void SetText(int32_t id, std::string text) {
    gVariables.SetStringVariable(id, nullptr, std::move(text));
  }

  EventInterpreter interpreter_;
  EventCommand command_;
};
