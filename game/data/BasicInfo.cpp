/*
 * Loads the game's basic settings from the shared data cursor into BasicInfo's three tables, after
 * InitBasicInfo has filled them with defaults. A load runs LoadGameDat or LoadGameDatBytes, then
 * ReadLoadedGameDat, which runs ReadBody under a guard that frees the cursor's file, reports
 * damage and otherwise applies ApplyPostLoadFixes. ReadBody sets the runtime charset index and
 * MessageLanguage as soon as the setting bytes are in, before any text. The fixes also publish the
 * game number in gGameNumber.
 */
#include "game/data/BasicInfo.h"

#include <algorithm>

#include "game/data/DataFile.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/MessageBox.h"

int32_t gGameNumber = 0;

namespace {

constexpr uint8_t kEndMarkers[] = {0xC2, 0xC3};

// Frees the shared cursor's file whichever way the reading ends.
struct CursorRelease {
  ~CursorRelease() { gDataReadCursor.Free(); }
};

// Splits a hundredfold version: 327 gives "3.27", 1005 gives "10.05".
std::string VersionText(int value) { return FormatText("%d.%02d", value / 100, value % 100); }

void WarnOfNewerData(int dataVersion) {
  std::string format =
      WideToUtf8(LookupMessageWide(u"編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n"
                                   u"古いため、クラッシュする可能性があります。\r\n"
                                   u"その場合は新しいGame.exeを使用してください。\r\n\r\n"
                                   u"ゲームデータのバージョン:%s\r\nGame.exeのバージョン:%s"));
  std::string text = FormatText(format.c_str(), VersionText(dataVersion).c_str(),
                                VersionText(ProgramVersion).c_str());
  platform::MessageBoxW(nullptr, Utf8ToWide(text.c_str()), LookupMessageWide(u"エラー"),
                        platform::MB_OK);
}

void ReportMissingGameDat(const std::string& path) {
  std::string text = FormatText(
      LookupMessage(u"基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。"
                    u"\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとGame.exeのバージョンが異なる。"),
      path.c_str());
  std::string caption = LookupMessage(u"読み込みエラー");
  platform::MessageBoxW(nullptr, Utf8ToWide(text.c_str()), Utf8ToWide(caption.c_str()),
                        platform::MB_OKCANCEL);
}

// The charset selects a LocaleTable entry; one the table does not hold
// selects entry 0.
int CharsetIndexOf(int charset) {
  // A charset below 1 picks entry 1, not 0; the setting byte is read as signed, so stored values
  // of 128 and above land here too.
  if (charset < 1) return 1;
  // Otherwise the index must be below kLocaleCount and name a non-empty entry: with entry 5 empty,
  // charset 5 gives 0.
  return charset < kLocaleCount && *LocaleTable[charset] != 0 ? charset : 0;
}

template <typename T>
void GrowTo(std::vector<T>& table, int32_t count) {
  // Only grows, so defaults in slots past what the file stores stay in place.
  if (table.size() < static_cast<size_t>(count)) table.resize(static_cast<size_t>(count));
}

}  // namespace

void InitBasicInfo(BasicInfo& info) {
  info.settingBytes.assign(kSettingByteCount, 0);
  info.shortSettings.assign(kShortSettingCount, 0);
  info.texts.assign(kBasicTextCount, {});
  info.wideTexts.assign(kBasicTextCount, {});

  int first = crt::rand();
  int second = crt::rand();
  // For non-negative draws the number falls in 24500 to 30499 when the first draw ends in 0 to 4,
  // else in 13000 to 18999.
  info.shortSettings[kGameNumberSlot] =
      static_cast<int16_t>(second % 6000 + (first % 10 < 5 ? 24500 : 13000));

  static constexpr uint8_t kDefaultBytes[kSettingByteCount] = {
      32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
      0,  1, 0, 0, 1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  std::copy(std::begin(kDefaultBytes), std::end(kDefaultBytes), info.settingBytes.begin());
  // Speeds 0 to 6 fill slots 1, 3, ... 13 and 2, 4, ... 14 alike with 1, 2, 4 up to 64.
  for (int speed = 0; speed <= 6; ++speed) {
    info.shortSettings[kFirstMoveStepSlot + 2 * speed] = static_cast<int16_t>(1 << speed);
    info.shortSettings[kSecondMoveStepSlot + 2 * speed] = static_cast<int16_t>(1 << speed);
  }
  info.shortSettings[kDataVersionSlot] = 10000;
  info.shortSettings[kScreenWidthSlot] = 640;
  info.shortSettings[kScreenHeightSlot] = 480;
  info.texts[kGameTitleSlot] = LookupMessage(u"新規ゲーム名");
  info.dataEncoding = -1;
}

BasicInfo::BasicInfo() { InitBasicInfo(*this); }

int BasicInfo::LoadGameDat(const std::string& path, bool reportErrors) {
  // A name that leads out of the game folder is a missing file.
  const std::string file = ResolveDataFile(path);
  // Either failure, a path that does not resolve or a file that does not load, returns 0 before
  // ReadLoadedGameDat, so no fix is applied.
  if (file.empty() || !gDataReadCursor.LoadFile(file)) {
    if (reportErrors) ReportMissingGameDat(path);
    return 0;
  }
  return ReadLoadedGameDat(reportErrors);
}

int BasicInfo::LoadGameDatBytes(std::vector<uint8_t> bytes, bool reportErrors) {
  gDataReadCursor.Load(std::move(bytes));
  return ReadLoadedGameDat(reportErrors);
}

int BasicInfo::ReadLoadedGameDat(bool reportErrors) {
  bool read;
  {
    // The scope ends before the error window opens, so the cursor's file is already freed while it
    // shows.
    CursorRelease release;
    read = ReadBody(reportErrors);
  }
  if (!read) {
    ShowErrorWindow(true,
                    LookupMessage(u"基本情報データ Game.dat が破損しているか、"
                                  u"この実行ファイルが古くて読み込めません"),
                    {}, {});
    return 0;
  }
  ApplyPostLoadFixes();
  return 1;
}

// Every count and offset is checked against the file before it is used; a
// file that fails is damaged.
bool BasicInfo::ReadBody(bool reportErrors) {
  DataReadCursor& cursor = gDataReadCursor;
  DataFileHeader header;
  if (!OpenDataFileBody(DataFileKind::GameDat, cursor, header)) return false;
  dataEncoding = cursor.utf8;

  int32_t byteCount = cursor.ReadInt32();
  // Fits must accept the count before the table grows to it, so a huge count fails instead of
  // allocating.
  if (cursor.overrun || !cursor.Fits(byteCount)) return false;
  GrowTo(settingBytes, byteCount);
  cursor.ReadBytes(settingBytes.data(), static_cast<size_t>(byteCount));

  // Before any text, so this file's texts are converted with its code page.
  int charset = SettingByte(kCharsetSlot);
  RuntimeSettings.CharsetIndex = CharsetIndexOf(charset);
  MessageLanguage = charset >= 2 ? 1 : SettingByte(kLanguageSlot);

  int32_t textCount = cursor.ReadInt32();
  // Allows at most one text per 4 remaining bytes, which bounds the growth of both text tables
  // before any text is read.
  if (cursor.overrun || textCount < 0 || textCount > cursor.Remaining() / 4) return false;
  GrowTo(texts, textCount);
  GrowTo(wideTexts, textCount);
  for (int32_t index = 0; index < textCount; ++index) {
    texts[index] = cursor.ReadString();
    if (cursor.overrun) return false;
  }

  int32_t markerOffset = cursor.ReadInt32();
  int32_t hiddenLength = cursor.ReadInt32();
  // Its two index tables of 2 bytes an entry must fit in the file.
  if (cursor.overrun || hiddenLength < 0 || hiddenLength > cursor.Size() / 4) return false;
  // Sized here but filled only further down, once both index tables are read; with length 0 it
  // stays empty.
  texts[kHiddenTextSlot].assign(static_cast<size_t>(hiddenLength), '\0');

  int32_t shortCount = cursor.ReadInt32();
  if (cursor.overrun || shortCount < 0 || shortCount > cursor.Remaining() / 2) return false;
  GrowTo(shortSettings, shortCount);
  for (int32_t index = 0; index < shortCount; ++index) shortSettings[index] = cursor.ReadInt16();

  if (reportErrors && shortSettings[kEditorVersionSlot] > ProgramVersion) {
    WarnOfNewerData(shortSettings[kEditorVersionSlot]);
  }

  int32_t firstTable = cursor.ReadInt32();
  int32_t secondTable = cursor.ReadInt32();
  if (cursor.overrun) return false;
  if (hiddenLength > 0) {
    auto tableFits = [&](int32_t offset) {
      // Done in 64 bits so an offset near the int32 limit cannot wrap: offset 100 with length 50
      // needs a file of at least 200 bytes.
      return offset >= 0 && int64_t{offset} + 2 * int64_t{hiddenLength} <= cursor.Size();
    };
    if (!tableFits(firstTable) || !tableFits(secondTable)) return false;
    std::vector<uint16_t> offsets(static_cast<size_t>(hiddenLength));
    cursor.Seek(firstTable);
    for (uint16_t& offset : offsets) offset = static_cast<uint16_t>(cursor.ReadInt16());
    cursor.Seek(secondTable);
    std::string& hidden = texts[kHiddenTextSlot];
    for (size_t index = 0; index < offsets.size(); ++index) {
      // Each character's position is the first table's entry plus the second's, summed in 16 bits,
      // so it wraps past 65535 (65000 plus 1000 gives 464) before it is checked against the file
      // size.
      auto offset = static_cast<uint16_t>(offsets[index] + static_cast<uint16_t>(cursor.ReadInt16()));
      if (offset >= cursor.Size()) return false;
      hidden[index] = static_cast<char>(cursor.buffer[offset]);
    }
  }

  if (markerOffset < 0 || markerOffset >= cursor.Size()) return false;
  uint8_t marker = cursor.buffer[static_cast<size_t>(markerOffset)];
  // Any tile size reads: the start-up keeps the previous one for a size it
  // does not know.
  return std::find(std::begin(kEndMarkers), std::end(kEndMarkers), marker) != std::end(kEndMarkers);
}

void BasicInfo::ApplyPostLoadFixes() {
  for (int slot = kFirstMoveStepSlot; slot <= kLastMoveStepSlot; ++slot) {
    shortSettings[slot] = std::max<int16_t>(shortSettings[slot], 1);
  }
  // Clamped again after every change, so nothing divides by a size below 100.
  auto clampScreen = [this] {
    shortSettings[kScreenWidthSlot] = std::clamp<int16_t>(shortSettings[kScreenWidthSlot], 100, 1920);
    shortSettings[kScreenHeightSlot] = std::clamp<int16_t>(shortSettings[kScreenHeightSlot], 100, 1440);
  };
  clampScreen();
  // Switches 22 to 31 are all turned on, then slot 23 is turned off again.
  for (int slot = kTestPlayKeySlot; slot <= kTestPlayKeySlotLast; ++slot) settingBytes[slot] = 1;
  settingBytes[kTestPlayKeySlot + 1] = 0;
  if (settingBytes[kFreeScreenSizeSlot] == 0) {
    // A size tied to the tile: a 32-pixel tile gives 640 by 480, a 48-pixel one 960 by 720, both
    // inside the clamp.
    shortSettings[kScreenWidthSlot] = static_cast<int16_t>(TileSize() * 20);
    shortSettings[kScreenHeightSlot] = static_cast<int16_t>(TileSize() * 15);
    clampScreen();
  }
  if (dataEncoding == 0 && shortSettings[kDataVersionSlot] >= 10000) {
    // A code-page file still holding the default version of 10000 or more gets 229 instead.
    shortSettings[kDataVersionSlot] = 229;
  }
  // Read through GameNumber, so a stored -1 becomes 65535.
  gGameNumber = GameNumber();
}
