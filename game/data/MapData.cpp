#include "game/data/MapData.h"

#include <algorithm>
#include <utility>

#include "game/data/DataFile.h"
#include "game/data/DataLoaderSupport.h"
#include "game/interpreter/VariableStore.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/MessageBox.h"

namespace {

// Least bytes of the records, for checking counts against the data left: an
// event without pages, and a page with one command of one argument.
constexpr int64_t kLeastEventBytes = 1 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 1;
constexpr int64_t kLeastCommandBytes = 1 + 4 + 1 + 1 + 1;
constexpr int64_t kLeastPageBytes =
    1 + 4 + 4 + 4 + 1 + 4 + 16 + 16 + 10 + 4 + kLeastCommandBytes + 4 + 1;

// Self variables of map events and the data of map characters, as operands
// of the running event.
constexpr int32_t kSelfVariableBase = 1000000;
constexpr int32_t kThisEventDataFirst = 9190000;
constexpr int32_t kThisEventDataLast = 9199999;
constexpr int32_t kEventDataBase = 9100000;

// The id of slot (id mod 10) of the event's own block at base. Ids from the
// file may be anything: the sum wraps as the format's 32-bit one does.
int32_t RebaseToEvent(int32_t base, int32_t eventId, int32_t id) {
  return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(eventId) * 10u +
                              static_cast<uint32_t>(id % 10));
}

bool Compare(int comparison, int32_t left, int32_t right, int32_t storedRight) {
  switch (comparison) {
    case 0: return left > right;
    case 1: return left >= right;
    case 2: return left == right;
    case 3: return left <= right;
    case 4: return left < right;
    case 5: return left != right;
    case 6: return (left & right) == storedRight;
    default: return false;
  }
}

// Bytes of a byte list: the list grows to the count when it is shorter and its
// first count bytes are read.
bool ReadByteList(DataReadCursor& cursor, std::vector<uint8_t>& bytes) {
  int32_t count = ReadRecordCount(cursor, 1);
  if (cursor.overrun) return false;
  if (bytes.size() < static_cast<size_t>(count)) bytes.resize(static_cast<size_t>(count));
  return cursor.ReadBytes(bytes.data(), static_cast<size_t>(count));
}

bool ReadTiles(DataReadCursor& cursor, MapData& map) {
  const MapHeader& header = map.header;
  if (header.width <= 0 || header.height <= 0 || header.width > kMostMapSide ||
      header.height > kMostMapSide ||
      kMapLayerCount * int64_t{header.width} * header.height > kMostMapCells) {
    return false;
  }
  // A map stored without tiles has a single -1 where the first tile would be;
  // stored tiles must all be there before anything is allocated for them.
  int32_t first = cursor.ReadInt32();
  if (cursor.overrun) return false;
  const bool stored = first != -1;
  if (stored) {
    cursor.position -= 4;
    if (!cursor.Fits(4 * kMapLayerCount * int64_t{header.width} * header.height)) return false;
  }
  map.AllocateMapLayers();
  if (!stored) return true;
  for (auto& layer : map.layers) {
    for (auto& column : layer) {
      for (int32_t& cell : column) cell = cursor.ReadInt32();
    }
  }
  return true;
}

bool ReadMapEvent(DataReadCursor& cursor, MapEvent& event) {
  cursor.ReadByte();
  if (!ReadMapEventHeader(event)) return false;
  for (int32_t index = 0; index < event.pageCount; ++index) {
    if (index >= 1) event.pages.emplace_back();
    if (!ReadEventPage(event.pages[static_cast<size_t>(index)])) return false;
  }
  cursor.ReadByte();
  return !cursor.overrun;
}

// The body after the header: false when it is damaged.
bool ReadMapBody(DataReadCursor& cursor, MapData& map) {
  if (!ReadMapHeader(map.header) || !ReadTiles(cursor, map)) return false;
  int32_t eventCount = map.header.eventCount;
  if (eventCount < 0 || eventCount * kLeastEventBytes > cursor.Remaining()) return false;
  map.events.reserve(static_cast<size_t>(eventCount));
  for (int32_t index = 0; index < eventCount; ++index) {
    if (!ReadMapEvent(cursor, map.events.emplace_back())) return false;
  }
  // Each event is placed before the events of larger ids as it is read; equal
  // ids stay in file order.
  std::stable_sort(map.events.begin(), map.events.end(),
                   [](const MapEvent& a, const MapEvent& b) { return a.id < b.id; });
  cursor.ReadByte();
  return !cursor.overrun;
}

void ReportMissingMap(const std::string& path, const std::string& fileName) {
  std::string text =
      fileName.empty()
          ? std::string(LookupMessage(u"マップファイル名が設定されていないマップに移動しようとしました。"))
          : FormatText(LookupMessage(u"マップファイル %s がありません"), path.c_str());
  ShowLoaderMessage(text, LookupMessage(u"読み込みエラー"), platform::MB_OKCANCEL);
}

void ReportNoMapFile(const std::string& fileName) {
  std::string text = FormatText(
      LookupMessage(u"エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
      fileName.c_str());
  ShowLoaderMessage(text, LookupMessage(u"マップ移動エラー"), platform::MB_OK);
}

}  // namespace

MapHeader::MapHeader() : name(LookupMessage(u"なし")) {}

MapData::MapData() { AllocateMapLayers(); }

bool MapData::AllocateMapLayers() {
  const auto width = static_cast<size_t>(std::max(header.width, 0));
  const auto height = static_cast<size_t>(std::max(header.height, 0));
  layers.assign(kMapLayerCount, std::vector<std::vector<int32_t>>(
                                    width, std::vector<int32_t>(height, kEmptyTile)));
  return true;
}

bool MapData::LoadMapData(const std::string& fileName) {
  std::string path = DataFolderPath + fileName;
  // A name that leads out of the game folder is a missing map.
  const std::string file = ResolveResourcePath(DataFolderPath, fileName);
  if (file.empty() || !gDataReadCursor.LoadFile(file)) {
    ReportMissingMap(path, fileName);
    return false;
  }
  return ReadLoadedMap(path, fileName);
}

bool MapData::LoadMapDataBytes(std::vector<uint8_t> bytes, const std::string& fileName) {
  gDataReadCursor.Load(std::move(bytes));
  return ReadLoadedMap(fileName, fileName);
}

bool MapData::ReadLoadedMap(const std::string& path, const std::string& fileName) {
  DataCursorRelease release;
  DataReadCursor& cursor = gDataReadCursor;
  // Read into a map of its own, so that a damaged file leaves nothing half read.
  MapData map;
  map.layers.clear();
  DataFileHeader fileHeader;
  bool read = OpenDataFileBody(DataFileKind::Map, cursor, fileHeader);
  if (read) {
    cursor.ReadInt32();
    uint8_t format = cursor.ReadByte();
    read = !cursor.overrun && (format == 'e' || format == 'f') && ReadMapBody(cursor, map);
  }
  if (!read) {
    *this = MapData();
    ReportNoMapFile(fileName);
    return false;
  }
  CheckDataFileBody(fileHeader, cursor, path);
  *this = std::move(map);
  return true;
}

int MapData::FindMapEventIndex(int32_t eventId) const {
  for (size_t index = 0; index < events.size(); ++index) {
    if (events[index].id == eventId) return static_cast<int>(index);
  }
  return -1;
}

bool ReadMapHeader(MapHeader& header) {
  DataReadCursor& cursor = gDataReadCursor;
  header.name = ReadLimitedString(cursor, kMapTextLimit);
  header.tileSetId = cursor.ReadInt32();
  header.width = cursor.ReadInt32();
  header.height = cursor.ReadInt32();
  header.eventCount = cursor.ReadInt32();
  return !cursor.overrun;
}

bool ReadMapEventHeader(MapEvent& event) {
  DataReadCursor& cursor = gDataReadCursor;
  cursor.Seek(int64_t{cursor.position} + 4);
  event.id = cursor.ReadInt32();
  event.name = cursor.ReadString();
  event.x = cursor.ReadInt32();
  event.y = cursor.ReadInt32();
  event.pageCount = cursor.ReadInt32();
  if (cursor.overrun || !ReadByteList(cursor, event.bytes)) return false;
  if (event.pageCount < 0 || event.pageCount * kLeastPageBytes > cursor.Remaining()) {
    cursor.overrun = true;
    return false;
  }
  return true;
}

bool ReadEventPageGraphic(EventPage& page) {
  DataReadCursor& cursor = gDataReadCursor;
  page.graphicNumber = cursor.ReadInt32();
  page.graphicFileName = ReadLimitedString(cursor, kMapTextLimit);
  page.direction = cursor.ReadByte();
  page.frame = cursor.ReadByte();
  page.opacity = cursor.ReadByte();
  page.blendMode = cursor.ReadByte();
  return !cursor.overrun;
}

bool ReadEventPage(EventPage& page) {
  DataReadCursor& cursor = gDataReadCursor;
  cursor.ReadByte();
  if (!ReadEventPageGraphic(page)) return false;
  PageConditions& conditions = page.conditions;
  conditions.startTrigger = cursor.ReadByte();
  cursor.ReadBytes(conditions.flags.data(), conditions.flags.size());
  for (int32_t& id : conditions.leftIds) id = cursor.ReadInt32();
  for (int32_t& value : conditions.rightValues) value = cursor.ReadInt32();
  ReadMoveRoute(page.route, kFromDataFile);
  if (cursor.overrun) return false;

  // A list closes with its end code, so it needs a command to hold it.
  page.commandCount = ReadRecordCount(cursor, kLeastCommandBytes);
  if (cursor.overrun || page.commandCount < 1) {
    cursor.overrun = true;
    return false;
  }
  page.commands.clear();
  page.commands.reserve(static_cast<size_t>(page.commandCount));
  for (int32_t index = 0; index < page.commandCount; ++index) {
    if (!ReadEventCommand(page.commands.emplace_back())) return false;
  }
  page.commands.back().arguments[0] = kCommandListEnd;

  if (!ReadByteList(cursor, page.bytes)) return false;
  cursor.ReadByte();
  return !cursor.overrun;
}

bool TestPageConditions(const PageConditions& conditions, int32_t eventId) {
  for (size_t index = 0; index < conditions.flags.size(); ++index) {
    const uint8_t flags = conditions.flags[index];
    if ((flags & 1) == 0) return true;
    int32_t left = conditions.leftIds[index];
    if (left >= kSelfVariableBase && left <= 1199999) {
      left = RebaseToEvent(kSelfVariableBase, eventId, left);
    } else if (left >= kThisEventDataFirst && left <= kThisEventDataLast) {
      left = RebaseToEvent(kEventDataBase, eventId, left);
    }
    const int32_t storedRight = conditions.rightValues[index];
    int32_t right = storedRight;
    // Narrower than the left side: 1,000,000 to 1,099,999 name other events.
    if (right >= 1100000 && right <= 1199999) {
      right = RebaseToEvent(kSelfVariableBase, eventId, right);
    } else if (right >= kThisEventDataFirst && right <= kThisEventDataLast) {
      right = RebaseToEvent(kEventDataBase, eventId, right);
    }
    const int32_t leftValue = gVariables.GetNumberVariable(left, 0, nullptr);
    const int32_t rightValue = gVariables.GetNumberVariable(right, 0, nullptr);
    if (!Compare(flags >> 4, leftValue, rightValue, storedRight)) return false;
  }
  return true;
}
