// Map files (".mps"): a map's header, its three tile layers and its events,
// each with its pages. The map state loads one on every transfer and asks
// TestPageConditions which page of an event is active. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/EventCommand.h"

// The value of a cell no file has filled.
constexpr int32_t kEmptyTile = 100000;
constexpr int kMapLayerCount = 3;
// The most cells (3 x width x height) a map may hold, and the longest side:
// a map stored without tiles has no bytes to check its size against.
constexpr int64_t kMostMapCells = int64_t{1} << 26;
constexpr int32_t kMostMapSide = 65535;
// Work-area size of the map and graphic names, terminating 0 included.
constexpr size_t kMapTextLimit = 512;

struct MapHeader {
  MapHeader();

  std::string name;
  std::u16string wideName;  // never read
  int32_t tileSetId = 0;
  int32_t width = 20;
  int32_t height = 15;
  int32_t eventCount = 0;
};

// The start trigger and the four start conditions of a page, taken as one by
// TestPageConditions.
struct PageConditions {
  // 0 confirm key, 1 auto-start, 2 parallel, 3 touch, 4 contact within range.
  uint8_t startTrigger = 0;
  // Bit 0: the condition is used. Bits 4 to 7: 0 >, 1 >=, 2 =, 3 <=, 4 <,
  // 5 !=, 6 bit test; others fail.
  std::array<uint8_t, 4> flags{0x20, 0x20, 0x20, 0x20};
  std::array<int32_t, 4> leftIds{};      // VariableId of the value compared
  std::array<int32_t, 4> rightValues{};  // a literal or a VariableId
};

struct EventPage {
  int32_t graphicNumber = -1;
  std::string graphicFileName;
  std::u16string wideGraphicName;  // never read
  uint8_t direction = 2;
  uint8_t frame = 1;
  uint8_t opacity = 255;
  uint8_t blendMode = 0;
  PageConditions conditions;
  MoveRoute route = DefaultPageRoute();
  int32_t commandCount = 0;  // as stored in the file
  std::vector<EventCommand> commands{EventCommand{}};
  // Byte 0 the shadow number; bytes 1 and 2 widen the touch and contact area.
  std::vector<uint8_t> bytes{0, 0, 0};
};

struct MapEvent {
  int32_t id = -1;
  std::string name;
  std::u16string wideName;  // never read
  int32_t x = 0;
  int32_t y = 0;
  int32_t pageCount = 1;
  std::vector<uint8_t> bytes;
  std::vector<EventPage> pages{EventPage{}};
};

// Tile layers, indexed layer, then x, then y.
using MapLayers = std::vector<std::vector<std::vector<int32_t>>>;

class MapData {
 public:
  // A 20 x 15 map whose cells all hold kEmptyTile, without events.
  MapData();

  std::array<uint8_t, 5120> reserved{};
  MapHeader header;
  MapLayers layers;
  // Sorted by id; equal ids keep their file order.
  std::vector<MapEvent> events;

  // Three layers of width x height cells, each kEmptyTile.
  bool AllocateMapLayers();

  // Reads DataFolderPath + fileName into this map. False, after a message
  // box, when the file is missing (the map keeps what it held), is no map
  // file or is damaged (the map is then left as a new one: nothing half read).
  // A file whose sum fails takes the damaged-file path and this does not
  // return.
  bool LoadMapData(const std::string& fileName);
  // The same over the bytes of a file already in memory; fileName names it
  // in the messages and the damaged-file path.
  bool LoadMapDataBytes(std::vector<uint8_t> bytes, const std::string& fileName);

  // The index of the first event with the id, or -1.
  int FindMapEventIndex(int32_t eventId) const;

 private:
  bool ReadLoadedMap(const std::string& path, const std::string& fileName);
};

// Readers of the parts of a map at gDataReadCursor's position. False when the
// record is damaged; the cursor's overrun flag is then set.
bool ReadMapHeader(MapHeader& header);
bool ReadMapEventHeader(MapEvent& event);
bool ReadEventPage(EventPage& page);
bool ReadEventPageGraphic(EventPage& page);

// Whether a page with these conditions may be active for the map event with
// the id: each used condition, up to the first unused one, compares the
// variables GetNumberVariable gives, after this event's self-variable and
// data ids were rebased to the event.
bool TestPageConditions(const PageConditions& conditions, int32_t eventId);
