/*
 * Reads event commands and move routes from gDataReadCursor, reads routes from gSaveDataCursor as
 * well, and writes routes back to save data. Each count taken from a file is checked against the
 * bytes left before anything is resized, so a damaged count fails instead of allocating.
 * RouteSource lets ReadMoveRoute and ReadMoveCommand run one code path over either global cursor,
 * and callers learn of a failure from that cursor's flag. The six route settings pass through
 * kSettingFileOrder both when read and when written, so a written route reads back into the same
 * slots.
 */
#include "game/data/EventCommand.h"

#include <algorithm>

#include "game/data/DataFile.h"
#include "game/data/SaveDataCursor.h"

namespace {

// The file order of the six setting bytes.
constexpr std::array<int, 6> kSettingFileOrder = {kAnimationSpeed, kMoveSpeed, kMoveFrequency,
                                                  kMovementType,   kRouteOptionBits, kRouteFlags};

// Code, argument count and text count.
constexpr int64_t kLeastStepBytes = 3;
// The longest step text save data can count in its one byte.
constexpr size_t kMostSavedStepText = 254;

// Reads through one of the two cursors, with the same checks: a read that
// does not fit sets the cursor's flag and yields zeros.
class RouteSource {
 public:
  // Only kFromDataFile selects the data cursor; every other source value reads save data.
  explicit RouteSource(int source) : save_(source != kFromDataFile) {}

  uint8_t Byte() {
    if (!save_) return gDataReadCursor.ReadByte();
    uint8_t value = 0;
    gSaveDataCursor.ReadByte(value);
    return value;
  }
  int32_t Int32() {
    if (!save_) return gDataReadCursor.ReadInt32();
    int32_t value = 0;
    gSaveDataCursor.ReadInt32(value);
    return value;
  }
  // A one-byte count L, then L bytes; the text is what comes before their
  // first 0 (all L bytes when there is none).
  std::string Text() {
    std::string text;
    if (save_) {
      gSaveDataCursor.ReadString(text, 1);
      return text;
    }
    DataReadCursor& cursor = gDataReadCursor;
    // Failed() catches a count byte that ran out, and Fits(count) is checked before the buffer is
    // touched; with count 5 and bytes a, b, 0, c, d the text is "ab".
    uint8_t count = cursor.ReadByte();
    if (Failed() || !cursor.Fits(count)) {
      cursor.overrun = true;
      return text;
    }
    const char* stored = reinterpret_cast<const char*>(cursor.buffer.data() + cursor.position);
    text.assign(stored, std::find(stored, stored + count, '\0'));
    // The position moves past all count bytes, not only the text, so bytes after the first 0 are
    // skipped.
    cursor.position += count;
    return text;
  }
  int64_t Remaining() const {
    return save_ ? gSaveDataCursor.Remaining() : gDataReadCursor.Remaining();
  }
  bool Failed() const { return save_ ? gSaveDataCursor.overflow : gDataReadCursor.overrun; }
  void Fail() {
    if (save_) {
      gSaveDataCursor.overflow = true;
    } else {
      gDataReadCursor.overrun = true;
    }
  }

 private:
  bool save_;
};

// A lasting empty string, so StringAt can hand out a reference for an index past the end.
const std::string kNoString;

}  // namespace

MoveRoute DefaultPageRoute() {
  MoveRoute route;
  // Indexed by MoveRouteSetting: movement type 0, the two speeds, frequency and option bits 3,
  // route flags 2 (only bit 1 set).
  route.settings = {0, 3, 3, 3, 3, 2};
  return route;
}

const std::string& EventCommand::StringAt(size_t index) const {
  return index < strings.size() ? strings[index] : kNoString;
}

bool ReadEventCommand(EventCommand& command) {
  DataReadCursor& cursor = gDataReadCursor;
  // Read as signed, so a byte of 128 or more is negative and fails the test below; 4 bytes per
  // argument must be left before the vector is resized.
  auto argumentCount = static_cast<int8_t>(cursor.ReadByte());
  if (cursor.overrun || argumentCount < 1 || !cursor.Fits(4 * int64_t{argumentCount})) {
    cursor.overrun = true;
    return false;
  }
  command.arguments.resize(static_cast<size_t>(argumentCount));
  for (int32_t& argument : command.arguments) argument = cursor.ReadInt32();
  command.indent = cursor.ReadByte();

  // Signed like the argument count; a count of 0 is allowed.
  auto stringCount = static_cast<int8_t>(cursor.ReadByte());
  // Each string has at least its count.
  if (cursor.overrun || stringCount < 0 || !cursor.Fits(4 * int64_t{stringCount})) {
    cursor.overrun = true;
    return false;
  }
  command.strings.resize(static_cast<size_t>(stringCount));
  for (std::string& text : command.strings) {
    text = cursor.ReadString();
    // A string that runs out ends the read; the strings after it are not read.
    if (cursor.overrun) return false;
  }

  // Signed again: 1 to 127 means a route follows; 0 or 128 and above leave routes as they were.
  auto routeFlag = static_cast<int8_t>(cursor.ReadByte());
  if (routeFlag >= 1) {
    command.routes.resize(1);
    ReadMoveRoute(command.routes[0], kFromDataFile);
  }
  return !cursor.overrun;
}

bool ReadMoveRoute(MoveRoute& route, int source) {
  RouteSource input(source);
  // File byte k goes to slot kSettingFileOrder[k], so the first byte lands in kAnimationSpeed.
  for (int slot : kSettingFileOrder) route.settings[slot] = input.Byte();
  int32_t count = input.Int32();
  if (input.Failed()) return false;
  if (count > kMostRouteSteps) return false;
  // Each step takes at least 3 bytes: a count of 100 needs 300 bytes left. The product is 64-bit,
  // as kLeastStepBytes is.
  if (count < 0 || count * kLeastStepBytes > input.Remaining()) {
    input.Fail();
    return false;
  }
  route.steps.resize(static_cast<size_t>(count));
  for (MoveCommand& step : route.steps) {
    if (!ReadMoveCommand(step, source)) return false;
  }
  return true;
}

bool ReadMoveCommand(MoveCommand& step, int source) {
  RouteSource input(source);
  step.code = input.Byte();
  if (input.Failed()) return false;
  uint8_t argumentCount = input.Byte();
  if (input.Failed()) return false;
  // Only the 4 bytes per argument are counted here; the text's bytes are not.
  if (4 * int64_t{argumentCount} > input.Remaining()) {
    input.Fail();
    return false;
  }
  step.arguments.resize(argumentCount);
  for (int32_t& argument : step.arguments) argument = input.Int32();
  // Read into a local first, so a text that runs out leaves step.text as it was.
  std::string text = input.Text();
  if (input.Failed()) return false;
  step.text = std::move(text);
  return true;
}

bool WriteMoveRoute(const MoveRoute& route) {
  SaveDataCursor& cursor = gSaveDataCursor;
  // The same table as ReadMoveRoute, so each slot goes back to its file position.
  for (int slot : kSettingFileOrder) cursor.WriteByte(route.settings[slot]);
  cursor.WriteInt32(static_cast<int32_t>(route.steps.size()));
  for (const MoveCommand& step : route.steps) {
    cursor.WriteByte(step.code);
    // The count is stored in one byte; only that many arguments follow.
    auto argumentCount = static_cast<uint8_t>(step.arguments.size());
    cursor.WriteByte(argumentCount);
    // A step with 300 arguments stores 44 (300 mod 256) and writes only its first 44, so the
    // record still reads back.
    for (size_t index = 0; index < argumentCount; ++index) cursor.WriteInt32(step.arguments[index]);
    std::string_view text = step.text;
    cursor.WriteString(text.substr(0, std::min(text.size(), kMostSavedStepText)), 1);
  }
  return true;
}
