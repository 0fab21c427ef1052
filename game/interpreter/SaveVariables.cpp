/*
 * Writes and reads the variables' section of a save through the shared gSaveDataCursor, in one
 * fixed order: random state, map self variables, variable blocks, string variables, common self
 * numbers and common self strings. Reading must walk the sections in the order writing produced
 * them. Each count is checked against a limit and against the data left before a list is sized.
 * The first failed read returns false at once and leaves the store partly filled. Older saves are
 * read with 2-byte string lengths, and their texts are upgraded and converted.
 */
#include "game/interpreter/SaveVariables.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/data/CommonEvent.h"
#include "game/data/SaveDataCursor.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/SaveCounts.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// Saves older than 111 give string lengths in 2 bytes and later ones in 4; saves older than 125
// also hold control sequences in their earlier form.
constexpr uint16_t kFirstWideStringVersion = 111;
constexpr uint16_t kFirstCurrentControlsVersion = 125;
constexpr int32_t kMostVariableBlocks = 9999;
constexpr int32_t kMostCommonEvents = 10000;

// Always writes 4-byte lengths and keeps at most the first kSaveStringLimit bytes, so a text of
// 40000 bytes is saved as its first 32000.
void WriteText(SaveDataCursor& cursor, const std::string& text) {
  cursor.WriteString(std::string_view(text).substr(0, kSaveStringLimit), 4);
}

// Callers write no more than 255 items after this byte, so count and items agree: a list of 300
// values is saved as 255, and its last 45 are lost.
void WriteByteCount(SaveDataCursor& cursor, size_t count) {
  cursor.WriteByte(static_cast<uint8_t>(std::min<size_t>(count, 255)));
}

bool ReadText(SaveDataCursor& cursor, std::string& text) {
  const int width = cursor.saveVersion < kFirstWideStringVersion ? 2 : 4;
  std::string read;
  if (!cursor.ReadString(read, width)) return false;
  // Old sequences first: their code byte stands where the conversion looks
  // for a sequence's length.
  if (cursor.saveVersion < kFirstCurrentControlsVersion) read = UpgradeControlSequences(read);
  if (cursor.stringFormat == 0) read = CodePageTextToUtf8(read, CurrentLocale());
  text = std::move(read);
  return true;
}

// A count that is negative, above the limit, or more than the data left can
// hold (items of at least itemBytes each) is damage.
bool ReadCount(SaveDataCursor& cursor, int32_t& count, int32_t limit, int64_t itemBytes) {
  // Setting overflow here makes a count over the limit fail with the flag set, like data that ran
  // out.
  if (!ReadSaveCount(cursor, count, itemBytes)) return false;
  if (count > limit) {
    cursor.overflow = true;
    return false;
  }
  return true;
}

// values must already hold count entries; reading stops at the first failure and leaves the rest
// as they were.
bool ReadInts(SaveDataCursor& cursor, std::vector<int32_t>& values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!cursor.ReadInt32(values[i])) return false;
  }
  return true;
}

}  // namespace

bool WriteVariablesToSave(const VariableStore& store) {
  SaveDataCursor& cursor = gSaveDataCursor;
  cursor.WriteInt32(RandomGenerator(kRandomGet));
  cursor.WriteInt32(static_cast<int32_t>(store.mapSelfVariables.size()));
  for (const auto& events : store.mapSelfVariables) {
    cursor.WriteInt32(static_cast<int32_t>(events.size()));
    for (const auto& values : events) {
      WriteByteCount(cursor, values.size());
      for (size_t i = 0; i < std::min<size_t>(values.size(), 255); ++i) cursor.WriteInt32(values[i]);
    }
  }
  cursor.WriteInt32(kVariableBlockCount);
  for (const auto& block : store.variableBlocks) {
    cursor.WriteInt32(static_cast<int32_t>(block.size()));
    for (int32_t value : block) cursor.WriteInt32(value);
  }
  cursor.WriteInt32(static_cast<int32_t>(store.stringVariables.size()));
  for (const std::string& text : store.stringVariables) WriteText(cursor, text);
  cursor.WriteInt32(static_cast<int32_t>(store.commonSelfNumbers.size()));
  for (const auto& values : store.commonSelfNumbers) {
    WriteByteCount(cursor, values.size());
    for (size_t i = 0; i < std::min<size_t>(values.size(), 255); ++i) cursor.WriteInt32(values[i]);
  }
  cursor.WriteInt32(static_cast<int32_t>(store.commonSelfStrings.size()));
  for (const auto& texts : store.commonSelfStrings) {
    WriteByteCount(cursor, texts.size());
    for (size_t i = 0; i < std::min<size_t>(texts.size(), 255); ++i) WriteText(cursor, texts[i]);
  }
  return true;
}

bool ReadVariablesFromSave(VariableStore& store, bool live) {
  SaveDataCursor& cursor = gSaveDataCursor;
  const int64_t stringBytes = cursor.saveVersion < kFirstWideStringVersion ? 2 : 4;
  int32_t state = 0;
  if (!cursor.ReadInt32(state)) return false;
  // The state is read even when not live, so the cursor stays in step with the data that follows.
  if (live) RandomGenerator(kRandomSet, state);

  int32_t maps = 0;
  // Each map holds at least its 4-byte event count, and each event at least its 1-byte value
  // count; this bounds these counts by the data left.
  if (!ReadCount(cursor, maps, INT32_MAX, 4)) return false;
  store.mapSelfVariables.assign(static_cast<size_t>(maps), {});
  for (auto& events : store.mapSelfVariables) {
    int32_t eventCount = 0;
    if (!ReadCount(cursor, eventCount, INT32_MAX, 1)) return false;
    events.assign(static_cast<size_t>(eventCount), {});
    for (auto& values : events) {
      uint8_t n = 0;
      if (!cursor.ReadByte(n)) return false;
      values.assign(n, 0);
      if (!ReadInts(cursor, values, n)) return false;
    }
  }

  int32_t blocks = 0;
  if (!ReadCount(cursor, blocks, kMostVariableBlocks, 4)) return false;
  // The store holds ten blocks; further ones are read and dropped.
  std::vector<int32_t> dropped;
  for (int32_t b = 0; b < blocks; ++b) {
    int32_t n = 0;
    if (!ReadCount(cursor, n, INT32_MAX, 4)) return false;
    std::vector<int32_t>& block =
        b < kVariableBlockCount ? store.variableBlocks[static_cast<size_t>(b)] : dropped;
    // A block grows to the saved length but never shrinks, and entries past it are zeroed: for a
    // block of 5000 and a saved length of 3000, 3000 are read, 2000 are set to 0, and the size
    // stays 5000.
    if (block.size() < static_cast<size_t>(n)) block.resize(static_cast<size_t>(n));
    if (!ReadInts(cursor, block, static_cast<size_t>(n))) return false;
    std::fill(block.begin() + n, block.end(), 0);
    // Clearing lets each dropped block start empty.
    dropped.clear();
  }
  // Blocks the save does not hold keep nothing of the game played before.
  for (int32_t b = blocks; b < kVariableBlockCount; ++b) {
    store.variableBlocks[static_cast<size_t>(b)].clear();
  }

  int32_t strings = 0;
  if (!ReadCount(cursor, strings, INT32_MAX, stringBytes)) return false;
  auto& texts = store.stringVariables;
  // String variables follow the same rule: they grow to the saved count, never shrink, and those
  // past it are cleared.
  if (texts.size() < static_cast<size_t>(strings)) texts.resize(static_cast<size_t>(strings));
  for (int32_t i = 0; i < strings; ++i) {
    if (!ReadText(cursor, texts[static_cast<size_t>(i)])) return false;
  }
  for (size_t i = static_cast<size_t>(strings); i < texts.size(); ++i) texts[i].clear();

  const auto known = static_cast<int32_t>(gCommonEvents.size());
  int32_t numbers = 0;
  if (!ReadCount(cursor, numbers, kMostCommonEvents, 1)) return false;
  auto& selfNumbers = store.commonSelfNumbers;
  // Lists cover both the save's common events and the ones the game knows: with 50 saved and 80
  // known, lists 50 to 79 get kCommonSelfSlotCount zeros.
  selfNumbers.resize(static_cast<size_t>(std::max(numbers, known)));
  for (int32_t i = numbers; i < known; ++i) {
    selfNumbers[static_cast<size_t>(i)].assign(kCommonSelfSlotCount, 0);
  }
  for (int32_t i = 0; i < numbers; ++i) {
    uint8_t n = 0;
    if (!cursor.ReadByte(n)) return false;
    auto& values = selfNumbers[static_cast<size_t>(i)];
    // Scripts and bound operands reach slots 0 to 99 of every common event
    // whatever the save held: a shorter list is filled up with zeros.
    values.assign(std::max<size_t>(n, kCommonSelfSlotCount), 0);
    if (!ReadInts(cursor, values, n)) return false;
  }

  int32_t selfTextLists = 0;
  if (!ReadCount(cursor, selfTextLists, kMostCommonEvents, 1)) return false;
  auto& selfStrings = store.commonSelfStrings;
  selfStrings.resize(static_cast<size_t>(std::max(selfTextLists, known)));
  for (int32_t i = selfTextLists; i < known; ++i) {
    selfStrings[static_cast<size_t>(i)].assign(kCommonSelfStringCount, std::string());
  }
  for (int32_t i = 0; i < selfTextLists; ++i) {
    uint8_t n = 0;
    if (!cursor.ReadByte(n)) return false;
    auto& list = selfStrings[static_cast<size_t>(i)];
    // Unlike the numbers, a saved string list keeps exactly its n entries; only events absent from
    // the save get kCommonSelfStringCount empty strings.
    list.assign(n, std::string());
    for (auto& text : list) {
      if (!ReadText(cursor, text)) return false;
    }
  }
  return true;
}
