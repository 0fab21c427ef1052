// Tilesets: the images a map's tiles are drawn from, and a tag byte and a
// TileFlags word per chip, read from "BasicData/TileSetData.dat" with the
// widening of data written by older editors. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Chip arrays begin with 32 autotile slots; base chips follow from index 32.
constexpr int kAutotileSlotCount = 32;
constexpr int kTileSetImageCount = 32;
// Work-area size of every text of a record, terminating 0 included.
constexpr size_t kTileSetTextLimit = 1024;

struct TileSet {
  TileSet();

  std::string name;
  std::array<std::string, kTileSetImageCount> imageNames;
  std::u16string wideName;                                        // never read
  std::array<std::u16string, kTileSetImageCount> wideImageNames;  // never read
  std::vector<uint8_t> tags;
  std::vector<int32_t> flags;
};

// Reads one record at gDataReadCursor's position as data of the version (1 to
// 4) and widens it to 32 autotile slots. False when it is damaged (the cursor
// runs out, or older data has too few chips to widen); the record is then
// left as it was. Names not followed by their end byte are shown in a message
// box and the record is read on.
bool ReadTileSet(TileSet& tileSet, int dataVersion);

// The tilesets by id.
class TileSetList {
 public:
  // One default record.
  TileSetList();

  std::vector<TileSet> sets;

  // Reads DataFolderPath + "BasicData/TileSetData.dat" and sets the format
  // level in RuntimeSettings. 1 when read; 0 without a message when the file
  // is missing or of an unknown version (the list keeps what it held); 0
  // after a message box when it is damaged or its trailer is wrong (records
  // read before stay). A file whose sum fails takes the damaged-file path and
  // this does not return.
  int LoadTileSets();
  // The same over the bytes of a file already in memory, named path.
  int LoadTileSetBytes(std::vector<uint8_t> bytes, const std::string& path);

 private:
  int ReadLoadedTileSets(const std::string& path);
};

// The version tags 207 to 210 are data versions 1 to 4; 207 is also the trailer.
constexpr uint8_t kTileSetVersionTagFirst = 207;
constexpr uint8_t kTileSetVersionTagLast = 210;
constexpr uint8_t kTileSetTrailer = 207;

// The chip index of a chip number as event commands give it: 0 to 7 autotile
// slots 0 to 7, 8 and above the base chips from index 32, -18 to -11 slots 8
// to 15, -34 to -19 slots 16 to 31. Any other number is reported through the
// error window and gives 0.
int ConvertChipNumber(int chipNumber);
