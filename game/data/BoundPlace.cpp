/*
 * Builds the three kinds of BoundPlace and finds a database cell again at each read or write. Each
 * factory sets only its own fields, so the rest keep their defaults, which Read and Write dispatch
 * on and operator== compares.
 */
#include "game/data/BoundPlace.h"

#include "game/data/Database.h"

BoundPlace BoundPlace::Literal(int32_t value) {
  BoundPlace place;
  place.literal = value;
  return place;
}

BoundPlace BoundPlace::Slot(int32_t* slot) {
  BoundPlace place;
  place.address = slot;
  return place;
}

BoundPlace BoundPlace::Cell(Database* database, int32_t type, int32_t data, int32_t field) {
  BoundPlace place;
  place.database = database;
  place.type = type;
  place.data = data;
  place.field = field;
  return place;
}

int32_t* BoundPlace::FindCell() const {
  // Any negative index, an index past its table or a field that is not a number code finds no
  // cell.
  if (type < 0 || data < 0 || field < 0) return nullptr;
  // The unchecked lookup: a cell that is gone is no error of the script.
  const auto& types = database->types;
  if (static_cast<size_t>(type) >= types.size()) return nullptr;
  DBType& record = database->types[static_cast<size_t>(type)];
  if (static_cast<size_t>(data) >= record.entries.size() ||
      static_cast<size_t>(field) >= record.fieldCodes.size()) {
    return nullptr;
  }
  const FieldCode code = record.fieldCodes[static_cast<size_t>(field)];
  if (!IsNumberCode(code)) return nullptr;
  std::vector<int32_t>& numbers = record.entries[static_cast<size_t>(data)].numbers;
  // Number codes count from 1000: code 1003 is the entry's numbers[3].
  const size_t slot = static_cast<size_t>(code - 1000);
  return slot < numbers.size() ? &numbers[slot] : nullptr;
}

int32_t BoundPlace::ReadCell() const {
  const int32_t* cell = FindCell();
  return cell != nullptr ? *cell : 0;
}

void BoundPlace::WriteCell(int32_t value) const {
  if (int32_t* cell = FindCell()) *cell = value;
}
