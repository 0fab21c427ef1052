// The database commands' shared pieces: which database a selector names, the
// variable id of a database cell, the report of a type the database lacks,
// and the number operations of the database command.
#pragma once

#include <cstdint>
#include <string>

class Database;

// The largest numbers a cell id can encode.
constexpr int32_t kMostCellType = 99;
constexpr int32_t kMostCellData = 9999;
constexpr int32_t kMostCellField = 99;

// The variable (0), system (1) or user (2) database; null for any other
// selector.
Database* SelectedDatabase(int32_t selector);

// The cell's variable id. The numbers must lie within the limits above.
int32_t DatabaseCellId(int32_t selector, int32_t type, int32_t data, int32_t field);

// "type does not exist", naming the database and the type.
void ReportMissingDBType(int32_t selector, int32_t type);

// current OP value for the operations 0 to 7 (assign, add, subtract,
// multiply, divide, remainder, at least, at most); false for any other. A
// divisor of 0 counts as 1; INT_MIN / -1 gives INT_MAX.
bool CombineDatabaseNumber(int32_t op, int32_t current, int32_t value, int32_t& out);

// Every "\d[n]" of a field name becomes n + field, searching again from the
// start after each; a "\d[" without its "]" loses the "\d".
std::string ExpandFieldNumberCodes(std::string name, int32_t field);
