/*
 * Reads tileset records from the data cursor, widens older versions to 32 autotile slots, and
 * fills a TileSetList either from TileSetData.dat or from bytes already in memory. Both loaders
 * load gDataReadCursor and then hand over to ReadLoadedTileSets. It checks the file header and
 * version tag, reads the record count, reads each record through ReadTileSet, and then checks the
 * trailer byte and the file body. Each failure path shown here reports through a message box and
 * gives 0. ConvertChipNumber maps the chip numbers of event commands to chip indices.
 */
#include "game/data/TileSet.h"

#include <utility>

#include "game/data/DataFile.h"
#include "game/data/DataLoaderSupport.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/MessageBox.h"

namespace {

constexpr uint8_t kNamesEnd = 255;
// A version 1 record: name, 8 image names, end byte, tag count, the skipped
// byte and the flag count.
constexpr int64_t kLeastRecordBytes = 4 + 8 * 4 + 1 + 4 + 1 + 4;

// Flags that gained a companion bit when autotiles became 16.
constexpr int32_t kOldWidenedFlags = 0x10 | 0x100;
constexpr int32_t kAddedFlag = 0x200;

void ReportNamesEnd() {
  ShowLoaderMessage(LookupMessage(u"タイルセットのロードに失敗しました、ファイル破損の可能性があります"), "",
                    platform::MB_OK);
}

void ReportUnreadable() {
  ShowLoaderMessage(LookupMessage(u"タイルセットデータの読み込みに失敗しました"),
                    LookupMessage(u"ファイル読み込みエラー"), platform::MB_OKCANCEL);
}

// Inserts count empty chips at index into both lists; false when they do
// not reach that far.
bool InsertEmptyChips(TileSet& tileSet, size_t index, size_t count) {
  // Vector insert needs an index no greater than the size, so a list that ends before index marks
  // the record as damaged instead of going out of range.
  if (tileSet.tags.size() < index || tileSet.flags.size() < index) return false;
  tileSet.tags.insert(tileSet.tags.begin() + static_cast<std::ptrdiff_t>(index), count, 0);
  tileSet.flags.insert(tileSet.flags.begin() + static_cast<std::ptrdiff_t>(index), count, 0);
  return true;
}

}  // namespace

TileSet::TileSet() : tags(kAutotileSlotCount), flags(kAutotileSlotCount) {
  // Tag i starts as i for each autotile slot, and all 32 flags start at 0.
  for (int index = 0; index < kAutotileSlotCount; ++index) tags[index] = static_cast<uint8_t>(index);
}

bool ReadTileSet(TileSet& tileSet, int dataVersion) {
  DataReadCursor& cursor = gDataReadCursor;
  TileSet read;
  read.name = ReadLimitedString(cursor, kTileSetTextLimit);
  // Versions 1 and 2 store 8 image names, version 3 stores 16 and version 4 stores 32; the
  // remaining names stay empty.
  const int storedNames = dataVersion >= 4 ? 32 : dataVersion >= 3 ? 16 : 8;
  for (int index = 0; index < storedNames; ++index) {
    read.imageNames[index] = ReadLimitedString(cursor, kTileSetTextLimit);
  }
  uint8_t namesEnd = cursor.ReadByte();
  if (cursor.overrun) return false;
  // A wrong end byte is only reported, and reading goes on.
  if (namesEnd != kNamesEnd) ReportNamesEnd();

  read.tags.resize(static_cast<size_t>(ReadRecordCount(cursor, 1)));
  cursor.ReadBytes(read.tags.data(), read.tags.size());
  // The byte between the tags and the flags is read and dropped.
  cursor.ReadByte();
  read.flags.resize(static_cast<size_t>(ReadRecordCount(cursor, dataVersion >= 2 ? 4 : 1)));
  // Version 1 flags are one byte each; later versions store an int32 per chip.
  for (int32_t& flag : read.flags) flag = dataVersion >= 2 ? cursor.ReadInt32() : cursor.ReadByte();
  if (cursor.overrun) return false;

  // Example: a version 1 record with 40 chips (8 autotile slots, 32 base chips) grows to 48 here
  // and to 64 at the next insert, so its base chips begin at index 32. A flag of 0x110 becomes
  // 0x310.
  if (dataVersion <= 2) {
    // 8 autotile slots: 8 more, and the flags of that time gain their companion bit.
    if (!InsertEmptyChips(read, 8, 8)) return false;
    for (int32_t& flag : read.flags) {
      if ((flag & kOldWidenedFlags) != 0) flag |= kAddedFlag;
    }
  }
  // Data up to version 3 had 16 slots, so 16 empty chips go in at index 16.
  if (dataVersion <= 3 && !InsertEmptyChips(read, 16, 16)) return false;
  // The caller's record is replaced only here, after every step has succeeded.
  tileSet = std::move(read);
  return true;
}

TileSetList::TileSetList() : sets(1) {}

// Maps draw their ground from these: a file that cannot be read is reported
// whatever the cause, never left to show as a map without ground.
int TileSetList::LoadTileSets() {
  std::string path = DataFolderPath + "BasicData/TileSetData.dat";
  const std::string file = ResolveDataFile(path);
  if (file.empty() || !gDataReadCursor.LoadFile(file)) {
    ReportUnreadable();
    return 0;
  }
  return ReadLoadedTileSets(path);
}

int TileSetList::LoadTileSetBytes(std::vector<uint8_t> bytes, const std::string& path) {
  gDataReadCursor.Load(std::move(bytes));
  return ReadLoadedTileSets(path);
}

int TileSetList::ReadLoadedTileSets(const std::string& path) {
  // Held for the whole read, so it is destroyed on every return path below.
  DataCursorRelease release;
  DataReadCursor& cursor = gDataReadCursor;
  DataFileHeader header;
  uint8_t tag = 0;
  // tag stays 0 when the header cannot be opened, and 0 lies below 207, so that case also takes
  // the unreadable path.
  if (OpenDataFileBody(DataFileKind::TileSet, cursor, header)) tag = cursor.ReadByte();
  if (tag < kTileSetVersionTagFirst || tag > kTileSetVersionTagLast) {
    ReportUnreadable();
    return 0;
  }
  // Tag 207 gives version 1 and tag 210 gives version 4.
  const int dataVersion = tag - kTileSetVersionTagFirst + 1;
  RuntimeSettings.TilesetFormatLevel = dataVersion;

  // 46 bytes, the least a version 1 record takes, is the per-record size the count is read with.
  int32_t count = ReadRecordCount(cursor, kLeastRecordBytes);
  if (cursor.overrun) {
    ReportUnreadable();
    return 0;
  }
  // If a record fails, the records after it keep whatever resize left in them.
  sets.resize(static_cast<size_t>(count));
  for (TileSet& tileSet : sets) {
    if (!ReadTileSet(tileSet, dataVersion)) {
      ReportUnreadable();
      return 0;
    }
  }
  uint8_t trailer = cursor.ReadByte();
  if (cursor.overrun || trailer != kTileSetTrailer) {
    ReportUnreadable();
    return 0;
  }
  CheckDataFileBody(header, cursor, path);
  return 1;
}

int ConvertChipNumber(int chipNumber) {
  if (chipNumber >= 0 && chipNumber <= 7) return chipNumber;
  // 8 maps to index 32, the first base chip.
  if (chipNumber >= 8) return static_cast<int>(static_cast<unsigned>(chipNumber) + 24u);
  // -11 maps to 8 and -34 to 31. Numbers from -10 to -1, and those below -34, reach the error
  // window.
  if (chipNumber >= -34 && chipNumber <= -11) return -3 - chipNumber;
  ShowErrorWindow(true, LookupMessage(u"チップ番号変換に失敗しました、開発者に連絡してください"),
                  FormatText(LookupMessage(u"変換しようとしたチップ番号 [%d]"), chipNumber),
                  MakeProcessingPointText());
  return 0;
}
