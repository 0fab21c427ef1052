/*
 * Maps each numeric VariableId onto the place it names, then reads or writes that place. Ids below
 * 1,000,000 are literals. Above them come, in order, map self variables, old and relative common
 * self ids, ten variable blocks, string variables, random draws, system variables, character data,
 * common self variables and three databases whose ids split into type, data and field. The public
 * Get and Set methods dispatch by range to the private helpers and to the decoders CellOf and
 * CharacterOf. mapOverride is shared state that a single map-self access consumes and most other
 * accesses reset, so it must be set right before the access it is meant for.
 */
#include "game/interpreter/VariableStore.h"

#include <algorithm>
#include <string>
#include <utility>

#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Random.h"
#include "game/shell/Text.h"

namespace {

// The first id of each range. A range ends just below the next base unless a method checks a
// tighter end, as the string range does at 3,999,999.
constexpr int32_t kMapSelfFirst = 1000000;
constexpr int32_t kOldCommonSelfFirst = 1500000;
constexpr int32_t kRelativeCommonSelfFirst = 1600000;
constexpr int32_t kBlockFirst = 2000000;
constexpr int32_t kStringFirst = 3000000;
constexpr int32_t kRandomFirst = 8000000;
constexpr int32_t kSystemFirst = 9000000;
constexpr int32_t kEventDataFirst = 9100000;
constexpr int32_t kPartyDataFirst = 9180000;
constexpr int32_t kRelativeDataFirst = 9190000;
constexpr int32_t kStringSystemFirst = 9900000;
constexpr int32_t kCommonSelfFirst = 15000000;
constexpr int32_t kUserDBFirst = 1000000000;
constexpr int32_t kVariableDBFirst = 1100000000;
constexpr int32_t kSystemDBFirst = 1300000000;
// The first data version that reads variable-database data past the entries
// without growing the type.
constexpr int kNoGrowOnReadVersion = 319;
// The system database's type that sizes block 0; 15 to 23 size blocks 1 to 9.
constexpr int kFirstBlockSizeType = 14;

// Returned by string reads of ids where no text can live.
const std::string kErrorText = "<<ERROR>>";

// Both ends are inclusive.
bool InRange(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }

std::string Message(std::u16string_view key) { return LookupMessage(key); }

// Every error goes out as three text parts; most callers pass the processing point as one of them.
void Report(std::string first, std::string second, std::string third) {
  ShowErrorWindow(true, std::move(first), std::move(second), std::move(third));
}

// A database cell named by an id of one of the three database ranges.
struct DatabaseCell {
  Database* database = nullptr;  // null: no database range
  int32_t kind = kUserDBKind;
  int32_t type = 0;
  int32_t data = 0;
  int32_t field = 0;
};

// Example: 1,102,030,405 lies in the variable-database range, so the type is 2,030,405 / 1,000,000
// = 2. The data is 30,405 / 100 = 304 and the field is the last two digits, 5. The data index
// therefore runs from 0 to 9,999 and the field from 0 to 99.
DatabaseCell CellOf(int32_t id, Database* variableDatabase) {
  DatabaseCell cell;
  int32_t base = 0;
  if (InRange(id, kUserDBFirst, 1099999999)) {
    cell.database = &gUserDatabase;
    cell.kind = kUserDBKind;
    base = kUserDBFirst;
  } else if (InRange(id, kVariableDBFirst, 1199999999)) {
    // A caller-supplied database replaces gVariableDatabase for this range only; the user and
    // system ranges ignore it.
    cell.database = variableDatabase != nullptr ? variableDatabase : &gVariableDatabase;
    cell.kind = kVariableDBKind;
    base = kVariableDBFirst;
  } else if (id >= kSystemDBFirst && id <= 1399999999) {
    cell.database = &gSystemDatabase;
    cell.kind = kSystemDBKind;
    base = kSystemDBFirst;
  } else {
    // Outside the three ranges the cell keeps a null database, and callers test that to decide
    // whether the id is a database id at all.
    return cell;
  }
  cell.type = (id - base) / 1000000;
  cell.data = (id % 1000000) / 100;
  cell.field = id % 100;
  return cell;
}

// Grows the cell's type to hold its data (a missing type counts as -1
// entries, so the database layer reports it).
void GrowToData(const DatabaseCell& cell) {
  // This only grows the type, so a data index that already lies inside it is left alone and a
  // write never shrinks the type.
  if (cell.data >= cell.database->GetDBDataCount(cell.type)) {
    cell.database->SetDBDataCount(cell.type, cell.data + 1);
  }
}

// Reads of the live variable database grow it first in old data.
void GrowBeforeRead(const DatabaseCell& cell, Database* variableDatabase) {
  // Growth on read needs all three conditions: the variable database, no caller override, and a
  // data version below 319. Reads of the user or system database never grow.
  if (cell.kind == kVariableDBKind && variableDatabase == nullptr &&
      gBasicInfo.DataVersion() < kNoGrowOnReadVersion) {
    GrowToData(cell);
  }
}

// Any kind other than the variable or user database falls to the system-database text.
const char16_t* NumberRefusedMessage(int32_t kind) {
  switch (kind) {
    case kVariableDBKind:
      return u"可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    case kUserDBKind:
      return u"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    default:
      return u"システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
  }
}

const char16_t* StringRefusedMessage(int32_t kind) {
  switch (kind) {
    case kVariableDBKind:
      return u"可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
    case kUserDBKind:
      return u"ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
    default:
      return u"システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
  }
}

// Formats the catalog line naming the target id, which goes out as the third part of a
// refused-write report.
std::string StoreTarget(int32_t id) { return FormatText(Message(u"格納先 %d").c_str(), id); }

// The character of a data id of 9,100,000 to 9,189,999.
struct CharacterOfId {
  Game_Character* character = nullptr;
  bool isEvent = false;
  int follower = 0;       // 1 to 5 for a follower, 0 otherwise
  bool beyondParty = false;  // a follower number past the followers
};

// Event example: 9,100,123 gives event number 12, which goes through FindMapEventIndex; an index
// outside gMapState.events leaves the character null. Party example: 9,180,020 gives n = 2, which
// is the second follower when at least two exist and otherwise sets beyondParty.
CharacterOfId CharacterOf(int32_t id) {
  CharacterOfId found;
  if (id < kPartyDataFirst) {
    const int index = gMapState.map.FindMapEventIndex((id - kEventDataFirst) / 10);
    if (index >= 0 && static_cast<size_t>(index) < gMapState.events.size()) {
      found.character = &gMapState.events[static_cast<size_t>(index)];
      found.isEvent = true;
    }
    return found;
  }
  const int n = (id - kPartyDataFirst) / 10;
  if (n == 0) {
    found.character = &gPlayer;
  } else if (static_cast<size_t>(n) <= gPlayer.Followers.size()) {
    found.character = &gPlayer.Followers[static_cast<size_t>(n - 1)];
    found.follower = n;
  } else {
    found.beyondParty = true;
  }
  return found;
}

// The stored X and Y are twice what slots 0 and 1 show, so those slots halve them, rounding toward
// zero, and slots 2 and 3 return the raw values. Slot 9 and any other digit give 0 here.
int32_t CharacterNumber(const Game_Character& character, int slot) {
  switch (slot) {
    case 0: return character.X / 2;
    case 1: return character.Y / 2;
    case 2: return character.X;
    case 3: return character.Y;
    case 4: return character.Height;
    case 5: return character.ImageIndexList.empty() ? 0 : character.ImageIndexList[0];
    case 6: return character.Direction;
    case 7: return character.PixelOffsetX;
    case 8: return character.PixelOffsetY;
    default: return 0;
  }
}

// The direction a data write leaves: clamped to 1..9; without eight
// directions an odd one turns to 2, or for the party 8 from 7 on.
int16_t StoredDirection(int32_t value, bool eightDirections, bool party) {
  // Examples: 12 clamps to 9. Without eight directions, 7 becomes 8 for the party and 2 for an
  // event. With eight directions only 5 changes, to 2.
  const int32_t direction = std::clamp(value, 1, 9);
  if (!eightDirections) {
    if (direction % 2 == 1) return static_cast<int16_t>(party && direction >= 7 ? 8 : 2);
    return static_cast<int16_t>(direction);
  }
  return static_cast<int16_t>(direction == 5 ? 2 : direction);
}

}  // namespace

// The store is bound to the global screen state before reset, so the party image shadows written
// later have a target.
VariableStore::VariableStore() : screenState(&gScreenState) { ResetVariableStore(); }

// The pointer and the override are copied, while the five lists are moved and so leave other's
// lists moved-from.
VariableStore& VariableStore::operator=(VariableStore&& other) noexcept {
  if (this == &other) return *this;
  screenState = other.screenState;
  mapOverride = other.mapOverride;
  mapSelfVariables = std::move(other.mapSelfVariables);
  variableBlocks = std::move(other.variableBlocks);
  stringVariables = std::move(other.stringVariables);
  commonSelfNumbers = std::move(other.commonSelfNumbers);
  commonSelfStrings = std::move(other.commonSelfStrings);
  return *this;
}

// Map self and string lists become empty. Each common event gets 100 zero numbers and 5 empty
// strings.
void VariableStore::ResetVariableStore() {
  mapOverride = -1;
  mapSelfVariables.clear();
  stringVariables.clear();
  const size_t commons = gCommonEvents.size();
  commonSelfNumbers.assign(commons, std::vector<int32_t>(kCommonSelfSlotCount, 0));
  commonSelfStrings.assign(commons, std::vector<std::string>(kCommonSelfStringCount));
  for (auto& block : variableBlocks) block.clear();
  const size_t types = gSystemDatabase.types.size();
  // With fewer than 16 system-database types every block stays empty, even block 0 whose type 14
  // exists.
  if (types < kFirstBlockSizeType + 2) return;
  for (int block = 0; block < kVariableBlockCount; ++block) {
    const size_t type = static_cast<size_t>(kFirstBlockSizeType + block);
    // A missing type leaves its block empty.
    if (type < types) variableBlocks[block].assign(gSystemDatabase.types[type].entries.size(), 0);
  }
}

// The override is always cleared here, so it applies to exactly one map-self access.
int32_t VariableStore::TakeMap() {
  const int32_t map = mapOverride >= 0 ? mapOverride : gMapState.mapId;
  mapOverride = -1;
  return map;
}

// Example: 1,000,123 is event 12, slot 3. A negative map or a list that does not exist yet reads
// as 0 without growing anything.
int32_t VariableStore::GetMapSelfVariable(int32_t id) {
  const int32_t map = TakeMap();
  if (map < 0) return 0;
  const size_t event = static_cast<size_t>((id % 100000) / 10);
  const size_t slot = static_cast<size_t>(id % 10);
  const size_t mapIndex = static_cast<size_t>(map);
  if (mapIndex >= mapSelfVariables.size() || event >= mapSelfVariables[mapIndex].size() ||
      slot >= mapSelfVariables[mapIndex][event].size()) {
    return 0;
  }
  return mapSelfVariables[mapIndex][event][slot];
}

void VariableStore::SetMapSelfVariable(int32_t id, int32_t value) {
  const int32_t map = TakeMap();
  // No map and no override: there is no list to write into.
  if (map < 0) return;
  const size_t event = static_cast<size_t>((id % 100000) / 10);
  const size_t slot = static_cast<size_t>(id % 10);
  const size_t mapIndex = static_cast<size_t>(map);
  // Each of the three levels grows only as far as the id needs, and new slots start at 0.
  if (mapSelfVariables.size() < mapIndex + 1) mapSelfVariables.resize(mapIndex + 1);
  auto& events = mapSelfVariables[mapIndex];
  if (events.size() < event + 1) events.resize(event + 1);
  auto& slots = events[event];
  if (slots.size() < slot + 1) slots.resize(slot + 1, 0);
  slots[slot] = value;
}

// Example: 2,300,045 is block 3, index 45. A block never grows here, because its size is fixed
// until reset so bound slot pointers stay valid. An index past the end only reports the size that
// would be needed, index + 1.
void VariableStore::SetBlockVariable(int32_t id, int32_t value) {
  const int block = (id - kBlockFirst) / 100000;
  const size_t index = static_cast<size_t>(id % 100000);
  auto& entries = variableBlocks[static_cast<size_t>(block)];
  if (index < entries.size()) {
    entries[index] = value;
    return;
  }
  const std::string size = std::to_string(index + 1);
  // Block 0 has its own message; the reserve blocks' message also names the block number.
  if (block == 0) {
    Report(MakeProcessingPointText(),
           FormatText(Message(u"エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください")
                          .c_str(),
                      static_cast<int>(index + 1)),
           std::to_string(id));
  } else {
    Report(MakeProcessingPointText(),
           FormatText(Message(u"エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください")
                          .c_str(),
                      block, static_cast<int>(index + 1)),
           std::to_string(id));
  }
}

int32_t VariableStore::GetDatabaseNumber(int32_t id, Database* variableDatabase) {
  const DatabaseCell cell = CellOf(id, variableDatabase);
  // Ids outside the three database ranges read as 0.
  if (cell.database == nullptr) return 0;
  GrowBeforeRead(cell, variableDatabase);
  return cell.database->ReadDBInt(cell.type, cell.data, cell.field);
}

void VariableStore::SetDatabaseNumber(int32_t id, int32_t value, Database* variableDatabase) {
  const DatabaseCell cell = CellOf(id, variableDatabase);
  if (cell.database == nullptr) {
    Report(FormatText(Message(u"格納先 %d 代入値 %d  変数処理:エラー、代入できません").c_str(), id,
                      value),
           MakeProcessingPointText(), "");
    return;
  }
  // Writes always grow the type first, whatever the data version, so the data index exists before
  // WriteDBInt runs.
  GrowToData(cell);
  // A false result from WriteDBInt is reported with the text for the cell's database kind.
  if (!cell.database->WriteDBInt(cell.type, cell.data, cell.field, value)) {
    Report(Message(NumberRefusedMessage(cell.kind)), MakeProcessingPointText(), StoreTarget(id));
  }
}

std::string VariableStore::GetDatabaseString(int32_t id, Database* variableDatabase) {
  const DatabaseCell cell = CellOf(id, variableDatabase);
  // Its caller here tests that CellOf found a database before calling.
  GrowBeforeRead(cell, variableDatabase);
  return cell.database->ReadDBString(cell.type, cell.data, cell.field);
}

void VariableStore::SetDatabaseString(int32_t id, std::string text, Database* variableDatabase) {
  const DatabaseCell cell = CellOf(id, variableDatabase);
  // Growth comes before the write, as in SetDatabaseNumber; a refused write is reported with the
  // string-side text.
  GrowToData(cell);
  if (!cell.database->WriteDBString(cell.type, cell.data, cell.field, std::move(text))) {
    Report(Message(StringRefusedMessage(cell.kind)), MakeProcessingPointText(), StoreTarget(id));
  }
}

void VariableStore::SetCharacterNumber(int32_t id, int32_t value) {
  const CharacterOfId found = CharacterOf(id);
  // A missing event or a follower past the party is ignored without a report.
  if (found.character == nullptr) return;
  Game_Character& character = *found.character;
  const int slot = id % 10;
  // RefreshPage(1) runs only for map events, and before the image or direction is written.
  if (found.isEvent && (slot == 5 || slot == 6)) character.RefreshPage(1);
  switch (slot) {
    // Slots 0 and 1 store doubled values, the inverse of the halving on read.
    case 0: character.X = value * 2; break;
    case 1: character.Y = value * 2; break;
    case 2: character.X = value; break;
    case 3: character.Y = value; break;
    case 4: character.Height = value; break;
    case 5:
      if (character.ImageIndexList.empty()) character.ImageIndexList.resize(1);
      // Only the low 8 bits are kept; for example 300 stores 44.
      character.ImageIndexList[0] = static_cast<uint8_t>(value);
      // The party's shadows are also kept with the saved game.
      if (screenState != nullptr && !found.isEvent) {
        if (found.follower == 0) {
          screenState->PlayerImageIndex = static_cast<int16_t>(value);
        } else {
          auto& shadows = screenState->FollowerImageIndexes;
          // Missing follower shadows are filled with -1 up to this follower's number.
          if (shadows.size() < static_cast<size_t>(found.follower)) shadows.resize(found.follower, -1);
          shadows[static_cast<size_t>(found.follower - 1)] = value;
        }
      }
      break;
    case 6:
      character.Direction = StoredDirection(value, character.EightDirections != 0, !found.isEvent);
      break;
    // Passes the difference between the value and the current offset, not the value itself.
    case 7: character.ShiftByPixels(value - character.PixelOffsetX, 0); break;
    case 8: character.ShiftByPixels(0, value - character.PixelOffsetY); break;
    default: break;
  }
}

void VariableStore::SetCharacterString(int32_t id, const std::string& text) {
  const CharacterOfId found = CharacterOf(id);
  if (found.character == nullptr) return;
  if (found.isEvent) found.character->RefreshPage(1);
  found.character->SetGraphic(text);
  // The flag is raised for every graphic change, for events and party alike.
  gSystemState.CharacterGraphicsChangedFlag = 1;
}

int32_t VariableStore::GetNumberVariable(int32_t id, int32_t, Database* variableDatabase) {
  // Database ids are the largest, so this check comes first, before the narrower ranges below.
  if (id >= kUserDBFirst) return GetDatabaseNumber(id, variableDatabase);
  // Example: 42 returns 42.
  if (id < kMapSelfFirst) {
    mapOverride = -1;
    return id;
  }
  // The map-self read clears the override itself through TakeMap.
  if (id < kOldCommonSelfFirst) return GetMapSelfVariable(id);
  mapOverride = -1;
  if (id < kRelativeCommonSelfFirst) {
    Report(Message(u"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
           MakeProcessingPointText(), "");
    return 0;
  }
  // Ids from 1,600,000 to 1,999,999 read as 0 here.
  if (id < kBlockFirst) return 0;
  if (id < kStringFirst) {
    const auto& entries = variableBlocks[static_cast<size_t>((id - kBlockFirst) / 100000)];
    const size_t index = static_cast<size_t>(id % 100000);
    return index < entries.size() ? entries[index] : 0;
  }
  // String ids read as numbers are reported and give -1 rather than 0.
  if (id < 4000000) {
    Report(FormatText(Message(u"「変数」呼び出し時の呼び出しIDが不適切です => ID %d").c_str(), id),
           MakeProcessingPointText(), "");
    return -1;
  }
  if (id < kRandomFirst) return 0;
  // The offset from 8,000,000 is the inclusive upper bound. For example, 8,000,006 gives the draw
  // modulo 7, so a value from 0 to 6. Unsigned arithmetic keeps the modulo non-negative.
  if (id < kSystemFirst) {
    const uint32_t draw = static_cast<uint32_t>(RandomGenerator(kRandomNext));
    return static_cast<int32_t>(draw % (static_cast<uint32_t>(id - kRandomFirst) + 1u));
  }
  if (id < kEventDataFirst) return GetSystemVariable(id - kSystemFirst);
  if (id < kRelativeDataFirst) {
    const CharacterOfId found = CharacterOf(id);
    // A follower number past the party reads as -1 and a missing event as 0.
    if (found.character == nullptr) return found.beyondParty ? -1 : 0;
    return CharacterNumber(*found.character, id % 10);
  }
  // Example: 15,000,312 is common event 3, slot 12. Slots 5 to 9 hold strings and read as 0 here.
  // The row index needs each row to hold at least 100 numbers, as reset gives it.
  if (InRange(id, kCommonSelfFirst, 15999999)) {
    const size_t common = static_cast<size_t>((id - kCommonSelfFirst) / 100);
    const int slot = id % 100;
    if (slot >= 5 && slot <= 9) return 0;
    return common < commonSelfNumbers.size() ? commonSelfNumbers[common][slot] : 0;
  }
  return 0;
}

void VariableStore::SetNumberVariable(int32_t id, int32_t value, Database* variableDatabase) {
  // Any id not matched by a range below, such as a literal, an old common self id, a string id or
  // a random id, is ignored without a report.
  if (id >= kUserDBFirst) {
    SetDatabaseNumber(id, value, variableDatabase);
    return;
  }
  if (InRange(id, kMapSelfFirst, kOldCommonSelfFirst - 1)) {
    SetMapSelfVariable(id, value);
    return;
  }
  mapOverride = -1;
  if (InRange(id, kBlockFirst, kStringFirst - 1)) {
    SetBlockVariable(id, value);
  } else if (InRange(id, kSystemFirst, kEventDataFirst - 1)) {
    SetSystemVariable(id - kSystemFirst, value);
  } else if (InRange(id, kEventDataFirst, kRelativeDataFirst - 1)) {
    SetCharacterNumber(id, value);
  } else if (InRange(id, kCommonSelfFirst, 15999999)) {
    const size_t common = static_cast<size_t>((id - kCommonSelfFirst) / 100);
    const int slot = id % 100;
    if (slot >= 5 && slot <= 9) {
      Report(Message(u"整数をコモンセルフの文字列域に代入しようとしました"), MakeProcessingPointText(),
             std::to_string(id));
    } else if (common < commonSelfNumbers.size()) {
      commonSelfNumbers[common][slot] = value;
    }
  }
}

// Unlike every string write, a string read leaves mapOverride as it is.
std::string& VariableStore::GetStringVariable(std::string& out, int32_t id, int32_t,
                                              Database* variableDatabase) {
  if (InRange(id, kOldCommonSelfFirst, kRelativeCommonSelfFirst - 1)) {
    Report(Message(u"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
           MakeProcessingPointText(), "");
    out = kErrorText;
  } else if (InRange(id, kStringFirst, 3999999)) {
    // Example: 3,000,017 is index 17. An index never written reads as an empty string, not as the
    // error text.
    const size_t index = static_cast<size_t>(id % 1000000);
    out = index < stringVariables.size() ? stringVariables[index] : std::string();
  } else if (InRange(id, kStringSystemFirst, 9999999)) {
    GetStringSystemVariable(out, id - kStringSystemFirst);
  } else if (InRange(id, kCommonSelfFirst, 15999999)) {
    const size_t common = static_cast<size_t>((id - kCommonSelfFirst) / 100);
    const int slot = id % 100;
    if (slot >= 5 && slot <= 9) {
      // Slot 5 maps to index 0 and slot 9 to index 4.
      const size_t index = static_cast<size_t>(slot - 5);
      out = common < commonSelfStrings.size() && index < commonSelfStrings[common].size()
                ? commonSelfStrings[common][index]
                : std::string();
    } else {
      out = kErrorText;
    }
  } else if (InRange(id, kEventDataFirst, kRelativeDataFirst - 1)) {
    const CharacterOfId found = CharacterOf(id);
    // Only last digit 9 of a character-data id is text, the graphic name; the other digits and
    // unresolved characters give the error text.
    out = found.character != nullptr && id % 10 == 9 ? found.character->GraphicName : kErrorText;
  } else if (CellOf(id, variableDatabase).database != nullptr) {
    out = GetDatabaseString(id, variableDatabase);
  } else {
    out = kErrorText;
  }
  return out;
}

void VariableStore::SetStringVariable(int32_t id, Database* variableDatabase, std::string text) {
  // Every string write clears the override, even one that fails.
  mapOverride = -1;
  if (InRange(id, kOldCommonSelfFirst, kRelativeCommonSelfFirst - 1)) {
    Report(Message(u"格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
           MakeProcessingPointText(), "");
  } else if (InRange(id, kStringFirst, 3999999)) {
    const size_t index = static_cast<size_t>(id % 1000000);
    // Example: writing 3,000,500 to an empty list grows it to 501 entries, the earlier ones empty.
    if (stringVariables.size() < index + 1) stringVariables.resize(index + 1);
    stringVariables[index] = std::move(text);
  } else if (InRange(id, kStringSystemFirst, 9999999)) {
    // The out text of the system setter is discarded.
    std::string unused;
    SetStringSystemVariable(unused, id - kStringSystemFirst, std::move(text));
  } else if (InRange(id, kCommonSelfFirst, 15999999)) {
    const size_t common = static_cast<size_t>((id - kCommonSelfFirst) / 100);
    const int slot = id % 100;
    if (slot >= 5 && slot <= 9) {
      if (commonSelfStrings.size() < common + 1) commonSelfStrings.resize(common + 1);
      auto& strings = commonSelfStrings[common];
      // slot - 4 is the count the slot needs, so slot 9 needs 5 strings.
      if (strings.size() < static_cast<size_t>(slot - 4)) strings.resize(slot - 4);
      strings[static_cast<size_t>(slot - 5)] = std::move(text);
    } else {
      Report(Message(u"文字列をコモンセルフの整数域に代入しようとしました"), MakeProcessingPointText(),
             StoreTarget(id));
    }
  } else if (InRange(id, kEventDataFirst, kRelativeDataFirst - 1)) {
    // Character ids with a last digit other than 9 are ignored without a report.
    if (id % 10 == 9) SetCharacterString(id, text);
  } else if (CellOf(id, variableDatabase).database != nullptr) {
    SetDatabaseString(id, std::move(text), variableDatabase);
  } else {
    // Every remaining id, including literals, map self, block and random ids, is reported together
    // with the text that was refused.
    Report(FormatText(Message(u"格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました")
                          .c_str(),
                      id, text.c_str()),
           MakeProcessingPointText(), "");
  }
}

// Every id above 16,000,000 goes to the database path, and those outside the three ranges give
// null. A block index past the end gives null instead of growing. Map self, system, random and
// character ids give null because their places move or are computed.
int32_t* VariableStore::ResolveVariableSlot(int32_t id, int32_t commonIndex, int32_t) {
  if (id > 16000000) {
    const DatabaseCell cell = CellOf(id, nullptr);
    if (cell.database == nullptr) return nullptr;
    return cell.database->GetDBIntFieldPointer(cell.type, cell.data, cell.field);
  }
  if (InRange(id, kBlockFirst, kStringFirst - 1)) {
    auto& entries = variableBlocks[static_cast<size_t>((id - kBlockFirst) / 100000)];
    const size_t index = static_cast<size_t>(id % 100000);
    return index < entries.size() ? &entries[index] : nullptr;
  }
  // A negative commonIndex turns every common self id into null, including the absolute ones.
  if (commonIndex < 0) return nullptr;
  if (InRange(id, 1600005, 1600009)) return nullptr;
  // Relative ids take their common event from commonIndex and their slot from the last two digits;
  // for example 1,600,012 is slot 12 of that event.
  if (InRange(id, kRelativeCommonSelfFirst, 1600099)) {
    const size_t common = static_cast<size_t>(commonIndex);
    return common < commonSelfNumbers.size() ? &commonSelfNumbers[common][id % 100] : nullptr;
  }
  if (InRange(id, kCommonSelfFirst, 15999999)) {
    const int slot = id % 100;
    const size_t common = static_cast<size_t>((id - kCommonSelfFirst) / 100);
    if (slot >= 5 && slot <= 9) return nullptr;
    return common < commonSelfNumbers.size() ? &commonSelfNumbers[common][slot] : nullptr;
  }
  return nullptr;
}

// The order matters. The relative string slots are excluded first, then everything below 3,000,000
// counts as a number. Ids that match no range and lie outside the databases, such as random and
// system ids, also count as numbers.
bool IsNumberVariableId(int32_t id) {
  if (InRange(id, 1600005, 1600009)) return false;
  if (id < kStringFirst) return true;
  if (InRange(id, kCommonSelfFirst, 15999999)) {
    const int slot = id % 100;
    return slot < 5 || slot > 9;
  }
  if (InRange(id, kStringFirst, 3999999)) return false;
  // This range ends at 9,199,999, wider than the character data, and last digit 9 is the text
  // graphic name.
  if (InRange(id, kEventDataFirst, 9199999)) return id % 10 != 9;
  if (InRange(id, kStringSystemFirst, 9999999)) return false;
  const DatabaseCell cell = CellOf(id, nullptr);
  if (cell.database == nullptr) return true;
  // A database type that does not exist, or a field past its codes, counts as text; otherwise
  // IsNumberCode decides from the field's code.
  if (static_cast<size_t>(cell.type) >= cell.database->types.size()) return false;
  const auto& codes = cell.database->types[static_cast<size_t>(cell.type)].fieldCodes;
  return static_cast<size_t>(cell.field) < codes.size() && IsNumberCode(codes[cell.field]);
}
