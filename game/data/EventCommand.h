// Command lists and move routes: the records every piece of event logic is
// made of, read from the editor's data files through gDataReadCursor, and the
// routes also read from and written to save data through gSaveDataCursor.
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/data/BoundPlace.h"

// One step of a route. The text holds the file's raw bytes, never converted.
struct MoveCommand {
  uint8_t code = 0;
  std::vector<int32_t> arguments;
  std::string text;

  bool operator==(const MoveCommand&) const = default;
};

// Memory order of the six setting bytes (files store 1, 2, 3, 0, 4, 5).
enum MoveRouteSetting : int {
  kMovementType = 0,     // 0 none, 1 own steps, 2 random, 3 toward the player
  kAnimationSpeed = 1,
  kMoveSpeed = 2,
  kMoveFrequency = 3,
  kRouteOptionBits = 4,  // bits 0 to 5, copied into the character's flags
  kRouteFlags = 5,       // bit 0 repeat, bit 1 skip blocked steps, bit 2 wait
};

struct MoveRoute {
  std::array<uint8_t, 6> settings{};
  std::vector<MoveCommand> steps;

  bool operator==(const MoveRoute&) const = default;
};

// The route an event page has when its file gives none.
MoveRoute DefaultPageRoute();

// One command of a list. Copies share the operand pointers' targets.
struct EventCommand {
  // The command code first, then the operands.
  std::vector<int32_t> arguments{0};
  uint8_t indent = 0;
  std::vector<std::string> strings;
  std::vector<std::string> secondStrings;
  // Zero or one route.
  std::vector<MoveRoute> routes;
  // Filled by the pre-link pass: command indexes to jump to.
  std::vector<int32_t> jumps;
  // Filled by the pre-link pass: the places the linked form reads and writes.
  std::vector<BoundPlace> operands;

  int32_t Code() const { return arguments.empty() ? 0 : arguments[0]; }
  // A record may carry fewer operands than a handler reads: a missing number
  // reads as 0 and a missing string as "".
  int32_t ArgumentAt(size_t index) const {
    return index < arguments.size() ? arguments[index] : 0;
  }
  const std::string& StringAt(size_t index) const;
};

// The end code every loaded command list closes with.
constexpr int32_t kCommandListEnd = -1;

// Reads one command at the data cursor's position. False when the record is
// damaged (an argument count outside 1 to 127, a negative string count, a
// route whose steps cannot be there, or data that runs out); the cursor's
// overrun flag is then set.
bool ReadEventCommand(EventCommand& command);

// Where a route or step is read from.
constexpr int kFromDataFile = 0;
constexpr int kFromSaveData = 1;

// The largest step count a route may have.
constexpr int32_t kMostRouteSteps = 65536;

// Reads a route from the data cursor (source 0) or the save cursor (any other
// source). A count above 65536 ends the read with false after the ten head
// bytes and leaves the steps as they were; a count that is negative or whose
// steps cannot fit in the data left is damage: the cursor's overrun (data) or
// overflow (save) flag is set and the steps stay as they were. Running out of
// data midway sets that flag and leaves the steps read so far.
bool ReadMoveRoute(MoveRoute& route, int source);
// False when the data runs out before the step does (the flag is then set).
bool ReadMoveCommand(MoveCommand& step, int source);
// Writes the route into save data at the save cursor, or only advances the
// position in the counting pass. A step text longer than 254 bytes is cut to
// 254, so its one-byte count stays right.
bool WriteMoveRoute(const MoveRoute& route);
