// Set-up shared by the database suites: the data folder in the scratch
// folder, the three live databases, their name index and layout, and the save
// cursor put back to fresh ones afterwards; reports in Japanese.
#pragma once

#include <string>
#include <vector>

#include "game/data/Database.h"
#include "game/data/SaveDataCursor.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/CallLog.h"
#include "tests/fixtures/DatabaseWriter.h"
#include "tests/game/data/DataTestSupport.h"

// A definition named `name` with the field names, data names and defaults.
inline FixtureDBDefinition FixtureDefinition(std::string name, std::vector<std::string> fieldNames,
                                             std::vector<std::string> dataNames,
                                             std::vector<int32_t> defaults = {}) {
  FixtureDBDefinition definition;
  definition.name = std::move(name);
  definition.fieldNames = std::move(fieldNames);
  definition.dataNames = std::move(dataNames);
  definition.fieldDefaults = std::move(defaults);
  return definition;
}

class DatabaseTestBase : public DataFileTestBase {
 protected:
  void SetUp() override {
    DataFileTestBase::SetUp();
    MessageLanguage = 0;
    DataFolder = scratch_.Path().string() + "/";
    DBReadErrorFlag = 0;
  }
  void TearDown() override {
    DataFolder = savedDataFolder_;
    gSystemDatabase = Database();
    gUserDatabase = Database();
    gVariableDatabase = Database();
    DBNameIndex = {};
    VariableDBLayout = {};
    DBReadErrorFlag = 0;
    gSaveDataCursor = SaveDataCursor();
    DataFileTestBase::TearDown();
  }

  // base + ".dat" and ".project" under the data folder.
  void WriteDatabase(const std::string& base, const FixtureDatabase& database) {
    ASSERT_TRUE(WriteDatabaseFiles(DataFolder + base, database));
  }

  // The report calls, as texts.
  static std::vector<LoggedCall> Reports() { return LoggedCallsNamed("ShowErrorWindow"); }

 private:
  std::string savedDataFolder_ = DataFolder;
};
