// Where a pre-linked command reads or writes a number: an int32 in storage
// that never moves (variable blocks, common self numbers), a database cell
// found again at every access (entries may be added, inserted or removed
// while the command stays linked), or a literal held by value, so a copy of
// the command never points into the list it was copied from.
#pragma once

#include <cstdint>

class Database;

struct BoundPlace {
  int32_t* address = nullptr;    // not owned
  Database* database = nullptr;  // not owned; a cell when address is null
  int32_t type = 0;
  int32_t data = 0;
  int32_t field = 0;
  int32_t literal = 0;

  static BoundPlace Literal(int32_t value);
  static BoundPlace Slot(int32_t* slot);
  static BoundPlace Cell(Database* database, int32_t type, int32_t data, int32_t field);

  // A cell that is gone reads 0 and takes no write.
  int32_t Read() const {
    if (address != nullptr) return *address;
    return database != nullptr ? ReadCell() : literal;
  }
  void Write(int32_t value) const {
    if (address != nullptr) {
      *address = value;
    } else if (database != nullptr) {
      WriteCell(value);
    }
  }

  bool operator==(const BoundPlace&) const = default;

 private:
  int32_t* FindCell() const;
  int32_t ReadCell() const;
  void WriteCell(int32_t value) const;
};
