/*
 * Reads the common-event file from the shared data cursor into CommonEventList record by record,
 * and reads extra common-event files into chosen slots. A load checks the header and version byte;
 * then ReadCommonEvent reads each record's base fields and commands, and ReadSections reads up to
 * four optional sections, each introduced by a tag. Tables are reset to default sizes at the start
 * of each record and otherwise only grow. After a full reload the name index is rebuilt from the
 * list and the record of inserted files is cleared.
 */
#include "game/data/CommonEvent.h"

#include <utility>

#include "game/data/BasicInfo.h"
#include "game/data/DataFile.h"
#include "game/data/DataLoaderSupport.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/MessageBox.h"

std::map<std::string, int32_t> CommonEventNameIndex;
std::map<std::string, int32_t> InsertedCommonEventFiles;

namespace {

// Section tags: each ends the record when the section it would introduce is
// absent.
constexpr uint8_t kNoSections = 0x8E;
constexpr uint8_t kSection1 = 0x8F;
constexpr uint8_t kSection2 = 0x90;
constexpr uint8_t kSection3 = 0x91;
constexpr uint8_t kSection4 = 0x92;

constexpr int64_t kLeastCommandBytes = 1 + 4 + 1 + 1 + 1;
// A record with one command and no sections.
constexpr int64_t kLeastRecordBytes = 1 + 4 + 1 + 4 + 4 + 1 + 1 + 4 + 4 + kLeastCommandBytes + 4 + 1;

// Game numbers of games whose common events must be of the newest version.
constexpr int32_t kNewCommonsGameFirst = 20000;
// The range is inclusive: game numbers 20000 and 24399 both require the newest version.
constexpr int32_t kNewCommonsGameLast = 24399;

void ReportUnexpectedTag() {
  ShowLoaderMessage(LookupMessage(u"コモンイベントファイルの読み込みに失敗しました。\r\n"
                                  u"データのバージョンが違う可能性があります、最新ツールでロードしてください。"),
                    LookupMessage(u"読み込み失敗"), platform::MB_OK);
}

void ReportMissingFile() {
  ShowLoaderMessage(LookupMessage(u"コモンイベントデータの読み込みに失敗しました"),
                    LookupMessage(u"読み込みエラー"), platform::MB_OK);
}

void ReportVersionMismatch() {
  platform::MessageBoxW(
      nullptr,
      LookupMessageWide(u"ゲーム基本設定とコモンイベントの編集時バージョンの整合性がとれませんでした。\r\n"
                        u"コモンイベントファイルが読み込めません、起動を中止します。\r\n\r\n"
                        u"「ゲーム基本設定」を開いて保存し直すことで解決できる可能性があります。"),
      u"Error", platform::MB_OK | platform::MB_SYSTEMMODAL);
}

void ReportDamagedRecord(const std::string& path) {
  ShowLoaderMessage(FormatText(LookupMessage(u"コモンイベントファイル \"%s\"が破損しています。"), path.c_str()),
                    "Error", platform::MB_OK | platform::MB_SYSTEMMODAL);
}

// A count, then that many texts into the list's first entries (it grows to
// hold them and never shrinks).
void ReadTextList(DataReadCursor& cursor, std::vector<std::string>& list, size_t limit) {
  int32_t count = ReadRecordCount(cursor, 4);
  // Entries past the count keep their earlier texts.
  if (list.size() < static_cast<size_t>(count)) list.resize(static_cast<size_t>(count));
  for (int32_t index = 0; index < count && !cursor.overrun; ++index) {
    list[static_cast<size_t>(index)] = ReadLimitedString(cursor, limit);
  }
}

// Tables and lists of section 1.
bool ReadSection1(DataReadCursor& cursor, CommonEvent& event) {
  ReadTextList(cursor, event.textTable, kCommonTextLimit);
  if (cursor.overrun) return false;

  int32_t settingCount = ReadRecordCount(cursor, 1);
  // Unlike the other tables this one takes exactly the count, so it may shrink below its default
  // 10 bytes.
  event.settingTable.resize(static_cast<size_t>(settingCount));
  cursor.ReadBytes(event.settingTable.data(), event.settingTable.size());

  int32_t textListCount = ReadRecordCount(cursor, 4);
  if (event.textLists.size() < static_cast<size_t>(textListCount)) {
    event.textLists.resize(static_cast<size_t>(textListCount));
  }
  for (int32_t list = 0; list < textListCount && !cursor.overrun; ++list) {
    ReadTextList(cursor, event.textLists[static_cast<size_t>(list)], kCommonTextLimit);
  }

  int32_t numberListCount = ReadRecordCount(cursor, 4);
  if (event.numberLists.size() < static_cast<size_t>(numberListCount)) {
    event.numberLists.resize(static_cast<size_t>(numberListCount));
  }
  for (int32_t list = 0; list < numberListCount && !cursor.overrun; ++list) {
    std::vector<int32_t>& numbers = event.numberLists[static_cast<size_t>(list)];
    int32_t count = ReadRecordCount(cursor, 4);
    if (numbers.size() < static_cast<size_t>(count)) numbers.resize(static_cast<size_t>(count));
    // Values are not checked one by one; the overrun test on the last line catches one that
    // happened anywhere above.
    for (int32_t index = 0; index < count; ++index) numbers[static_cast<size_t>(index)] = cursor.ReadInt32();
  }

  int32_t numberCount = ReadRecordCount(cursor, 4);
  if (event.numbers.size() < static_cast<size_t>(numberCount)) {
    event.numbers.resize(static_cast<size_t>(numberCount));
  }
  for (int32_t index = 0; index < numberCount; ++index) {
    event.numbers[static_cast<size_t>(index)] = cursor.ReadInt32();
  }
  return !cursor.overrun;
}

// What a section tag asks for.
enum class TagMeaning { End, Next, Fail };

// The tag after a section: `end` closes the record, `next` introduces the next
// section, 0 is damage (unless zeroFails is false), anything else is shown
// and closes the record (or, with unknownGoesOn, is read as `next`).
TagMeaning ReadSectionTag(DataReadCursor& cursor, uint8_t end, uint8_t next, bool zeroFails,
                          bool unknownGoesOn) {
  uint8_t tag = cursor.ReadByte();
  if (cursor.overrun) return TagMeaning::Fail;
  // After section 1, for example, kSection1 closes the record and kSection2 opens section 2.
  if (tag == end) return TagMeaning::End;
  if (tag == next) return TagMeaning::Next;
  if (tag == 0 && zeroFails) return TagMeaning::Fail;
  ReportUnexpectedTag();
  // A 0 with zeroFails false also lands here and is shown.
  return unknownGoesOn ? TagMeaning::Next : TagMeaning::End;
}

// Reads the sections after the base fields; false when damaged.
bool ReadSections(DataReadCursor& cursor, CommonEvent& event) {
  uint8_t first = cursor.ReadByte();
  if (cursor.overrun || first == 0) return false;
  if (first == kNoSections) return true;
  // Both tags introduce section 1; an unknown one is shown and read as if it did.
  if (first != kSection1 && first != kSection2) ReportUnexpectedTag();
  if (!ReadSection1(cursor, event)) return false;

  TagMeaning meaning = ReadSectionTag(cursor, kSection1, kSection2, true, false);
  // True for a closing tag, false for damage.
  if (meaning != TagMeaning::Next) return meaning == TagMeaning::End;
  event.extraNumber = cursor.ReadInt32();
  for (std::string& text : event.slotTexts) {
    text = ReadLimitedString(cursor, kCommonSlotTextLimit);
    if (cursor.overrun) return false;
  }

  meaning = ReadSectionTag(cursor, kSection2, kSection3, true, false);
  if (meaning != TagMeaning::Next) return meaning == TagMeaning::End;
  event.extraText1 = ReadLimitedString(cursor, kCommonExtraTextLimit);
  if (cursor.overrun) return false;

  meaning = ReadSectionTag(cursor, kSection3, kSection4, true, false);
  if (meaning != TagMeaning::Next) return meaning == TagMeaning::End;
  event.extraText2 = ReadLimitedString(cursor, kCommonExtraTextLimit);
  event.returnSlot = cursor.ReadInt32();
  if (cursor.overrun) return false;

  // Nothing follows section 4: any other tag, 0 included, is shown.
  meaning = ReadSectionTag(cursor, kSection4, kSection4, false, false);
  // Only an overrun fails here; every other tag closes the record as read.
  return meaning != TagMeaning::Fail;
}

}  // namespace

bool ReadCommonEvent(CommonEvent& event) {
  DataReadCursor& cursor = gDataReadCursor;
  // These five tables are reset in size and content for each record; the other fields keep their
  // values until a read replaces them.
  event.textTable.assign(11, {});
  event.settingTable.assign(10, 0);
  event.textLists.assign(10, {});
  event.numberLists.assign(10, {});
  event.numbers.assign(5, 0);

  // kLeastRecordBytes adds up the fields read from here to the first section tag, with one command
  // and no note.
  uint8_t lead = cursor.ReadByte();
  if (cursor.overrun || lead == 0) return false;
  event.id = cursor.ReadInt32();
  event.trigger = cursor.ReadByte();
  event.conditionVariable = cursor.ReadInt32();
  event.conditionValue = cursor.ReadInt32();
  event.settingByte1 = cursor.ReadByte();
  event.settingByte2 = cursor.ReadByte();
  event.name = ReadLimitedString(cursor, kCommonTextLimit);

  int32_t commandCount = ReadRecordCount(cursor, kLeastCommandBytes);
  // A record needs at least one command, which also keeps back() below valid.
  if (cursor.overrun || commandCount == 0) return false;
  event.commands.clear();
  event.commands.reserve(static_cast<size_t>(commandCount));
  for (int32_t index = 0; index < commandCount; ++index) {
    if (!ReadEventCommand(event.commands.emplace_back())) return false;
  }
  // The last command's first argument becomes the end marker, whatever the file stored there.
  event.commands.back().arguments[0] = kCommandListEnd;

  int32_t byteCount = ReadRecordCount(cursor, 1);
  if (cursor.overrun) return false;
  if (event.bytes.size() < static_cast<size_t>(byteCount)) {
    event.bytes.resize(static_cast<size_t>(byteCount));
  }
  cursor.ReadBytes(event.bytes.data(), static_cast<size_t>(byteCount));
  // Read only with at least one byte; a record with none keeps the event's previous note.
  if (byteCount >= 1) event.note = ReadLimitedString(cursor, kCommonTextLimit);
  if (cursor.overrun) return false;
  return ReadSections(cursor, event);
}

CommonEventList::CommonEventList() : events(1) {}

void CommonEventList::ResizeCommonEventList(size_t count) {
  events.resize(count);
  // Every id is renumbered to its index, also those of entries kept from before.
  for (size_t index = 0; index < events.size(); ++index) events[index].id = static_cast<int32_t>(index);
}

int CommonEventList::LoadCommonEvents(const std::string& fileName) {
  std::string path = DataFolder + fileName;
  const std::string file = ResolveDataFile(path);
  if (file.empty() || !gDataReadCursor.LoadFile(file)) {
    ReportMissingFile();
    return 0;
  }
  return ReadLoadedCommonEvents(path);
}

int CommonEventList::LoadCommonEventsBytes(std::vector<uint8_t> bytes, const std::string& path) {
  gDataReadCursor.Load(std::move(bytes));
  return ReadLoadedCommonEvents(path);
}

// The callers end the program when the file cannot be read: every refusal
// says why, also where the file is cut short or of a version not read here.
int CommonEventList::ReadLoadedCommonEvents(const std::string& path) {
  DataCursorRelease release;
  DataReadCursor& cursor = gDataReadCursor;
  DataFileHeader header;
  if (!OpenDataFileBody(DataFileKind::CommonEvent, cursor, header)) {
    ReportDamagedRecord(path);
    return 0;
  }
  uint8_t version = cursor.ReadByte();
  if (cursor.overrun) {
    ReportDamagedRecord(path);
    return 0;
  }
  // An unknown version shows the tag message, not the damage message.
  if (version != kCommonEventVersionOld && version != kCommonEventVersion &&
      version != kCommonEventVersionNew) {
    ReportUnexpectedTag();
    return 0;
  }
  if (gGameNumber >= kNewCommonsGameFirst && gGameNumber <= kNewCommonsGameLast &&
      version != kCommonEventVersionNew) {
    ReportVersionMismatch();
    return 0;
  }

  int32_t count = ReadRecordCount(cursor, kLeastRecordBytes);
  if (cursor.overrun) {
    ReportDamagedRecord(path);
    return 0;
  }
  // The list takes exactly the file's count, dropping events beyond it, before any record is read.
  ResizeCommonEventList(static_cast<size_t>(count));
  for (int32_t index = 0; index < count; ++index) {
    CommonEvent& event = events[static_cast<size_t>(index)];
    // Reading stops at the first damaged record; records before it are in place and later ones
    // keep what the resize left.
    const bool read = ReadCommonEvent(event);
    // Also a damaged record keeps its place's id.
    event.id = index;
    if (!read) {
      ReportDamagedRecord(path);
      return 0;
    }
  }

  uint8_t trailer = cursor.ReadByte();
  if (cursor.overrun) {
    ReportDamagedRecord(path);
    return 0;
  }
  // The closing byte accepts only the old and the current version values.
  if (trailer != kCommonEventVersionOld && trailer != kCommonEventVersion) {
    ReportUnexpectedTag();
    return 0;
  }
  CheckDataFileBody(header, cursor, path);
  return 1;
}

int CommonEventList::ImportCommonEventFile(const std::string& path, int32_t firstSlot) {
  if (!gDataReadCursor.LoadFile(path)) return -1;
  return ReadLoadedImport(firstSlot);
}

int CommonEventList::ImportCommonEventBytes(std::vector<uint8_t> bytes, int32_t firstSlot) {
  gDataReadCursor.Load(std::move(bytes));
  return ReadLoadedImport(firstSlot);
}

int CommonEventList::ReadLoadedImport(int32_t firstSlot) {
  DataCursorRelease release;
  DataReadCursor& cursor = gDataReadCursor;
  int32_t magic = cursor.ReadInt32();
  // The two magic values tell a code-page file from a UTF-8 one, and the cursor's flag is set to
  // match before any text is read.
  if (cursor.overrun || (magic != kCommonFileMagic && magic != kCommonFileMagicUtf8)) return -1;
  cursor.utf8 = magic == kCommonFileMagicUtf8 ? 1 : 0;
  int32_t count = ReadRecordCount(cursor, kLeastRecordBytes);
  // The slots taken must end within kMostImportedCommonSlots: slot 10 with 5 records needs a limit
  // of at least 15; the sum is done in 64 bits so it cannot wrap.
  if (cursor.overrun || firstSlot < 0 || firstSlot + int64_t{count} > kMostImportedCommonSlots) {
    return -1;
  }
  // Grows only up to the last slot used; events already past it stay.
  if (events.size() < static_cast<size_t>(firstSlot) + static_cast<size_t>(count)) {
    ResizeCommonEventList(static_cast<size_t>(firstSlot) + static_cast<size_t>(count));
  }
  for (int32_t index = 0; index < count; ++index) {
    // A damaged record is not reported: the next is read from where this one stopped.
    CommonEvent& event = events[static_cast<size_t>(firstSlot + index)];
    ReadCommonEvent(event);
    event.id = firstSlot + index;
  }
  // The count read, also when some records were damaged; -1 only for a refused file.
  return count;
}

void RebuildCommonEventNameIndex(const CommonEventList& list) {
  CommonEventNameIndex.clear();
  for (size_t index = 0; index < list.size(); ++index) {
    const std::string& name = list[index].name;
    // A later event of the same name replaces an earlier one: names at 3 and 7 both lead to 7.
    // Empty names are left out.
    if (!name.empty()) CommonEventNameIndex[name] = static_cast<int32_t>(index);
  }
}

int ReloadCommonEvents(CommonEventList& list) {
  // Gives an empty list one entry, so it keeps one even when the load fails before its resize.
  if (list.size() == 0) list.ResizeCommonEventList(1);
  const int loaded = list.LoadCommonEvents("BasicData/CommonEvent.dat");
  // The list holds the file's common events only now: inserted files are read
  // again when next inserted, and no name leads past the list or into another
  // file's common events.
  InsertedCommonEventFiles.clear();
  RebuildCommonEventNameIndex(list);
  return loaded;
}
