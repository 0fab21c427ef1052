// Common events: the game's shared, numbered command lists, read from
// "BasicData/CommonEvent.dat" and inserted at run time from ".common" files,
// and the two maps the insertion command keeps. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/data/EventCommand.h"

// Work-area sizes of the record's texts, terminating 0 included.
constexpr size_t kCommonTextLimit = 512;      // name, note, text table, text lists
constexpr size_t kCommonSlotTextLimit = 256;  // slot texts
constexpr size_t kCommonExtraTextLimit = 2048;

constexpr int kCommonSlotTextCount = 100;

struct CommonEvent {
  // Its index in the list once a loader has run.
  int32_t id = 0;
  std::string name;
  std::u16string wideName;
  // Low nibble: 0 called only, 1 auto-start, 2 parallel while the condition
  // holds, 3 parallel always. High nibble: the condition's comparison (0 >,
  // 1 >=, 2 =, 3 <=, 4 <, 5 !=, 6 bit test; 7 and above never hold).
  uint8_t trigger = 0x20;
  // 1,600,000 to 1,699,999 name a self slot of this common event.
  int32_t conditionVariable = 2000000;
  int32_t conditionValue = 0;
  uint8_t settingByte1 = 0;
  uint8_t settingByte2 = 0;
  std::vector<EventCommand> commands{EventCommand{}};
  std::vector<uint8_t> bytes{0};
  std::string note;
  std::u16string wideNote;
  std::vector<std::string> textTable = std::vector<std::string>(11);
  std::vector<std::u16string> wideTextTable = std::vector<std::u16string>(11);
  std::vector<uint8_t> settingTable = std::vector<uint8_t>(10);
  std::vector<std::vector<std::string>> textLists = std::vector<std::vector<std::string>>(10);
  std::vector<std::vector<std::u16string>> wideTextLists =
      std::vector<std::vector<std::u16string>>(10);
  std::vector<std::vector<int32_t>> numberLists = std::vector<std::vector<int32_t>>(10);
  std::vector<int32_t> numbers = std::vector<int32_t>(5);
  std::array<std::string, kCommonSlotTextCount> slotTexts;
  std::array<std::u16string, kCommonSlotTextCount> wideSlotTexts;
  int32_t extraNumber = 0;
  std::string extraText1;
  std::u16string wideExtraText1;
  // The self slot (0 to 99) a call hands back; -1: none.
  int32_t returnSlot = -1;
  std::string extraText2;
  std::u16string wideExtraText2;
};

// Reads one record at gDataReadCursor's position. False when it is damaged (a
// lead byte or section tag of 0, no commands, a count the data cannot hold);
// the record may then be partly filled. A section tag of an unknown kind is
// shown in a message box and the record is read on as its tag says.
bool ReadCommonEvent(CommonEvent& event);

// The most slots a ".common" file may fill: ids from 10,000 on have no self
// variables to pass a call's arguments through.
constexpr int64_t kMostImportedCommonSlots = 10000;

// The list by common-event id. Records keep their addresses while the list
// grows at its end, so interpreters and the pre-link pass may hold pointers
// into them across an insertion.
class CommonEventList {
 public:
  // One default record with id 0.
  CommonEventList();

  std::deque<CommonEvent> events;

  size_t size() const { return events.size(); }
  CommonEvent& operator[](size_t index) { return events[index]; }
  const CommonEvent& operator[](size_t index) const { return events[index]; }

  // Appends default records or drops records from the end, then sets every
  // record's id to its index.
  void ResizeCommonEventList(size_t count);

  // Reads DataFolder + fileName ("BasicData/CommonEvent.dat") into this list.
  // 1 when read; 0 when missing, of a wrong version or damaged (with a
  // message box for each but a wrong version or trailer byte). A file whose
  // sum fails takes the damaged-file path and this does not return.
  int LoadCommonEvents(const std::string& fileName);
  // The same over the bytes of a file already in memory, named path.
  int LoadCommonEventsBytes(std::vector<uint8_t> bytes, const std::string& path);

  // Reads the ".common" file at path (used as given) into the records from
  // firstSlot on, growing the list as needed; records below it stay. The
  // number of records the file holds, or -1 when it cannot be opened, has a
  // wrong magic, or a count or slot it cannot hold (nothing changes then).
  int ImportCommonEventFile(const std::string& path, int32_t firstSlot);
  int ImportCommonEventBytes(std::vector<uint8_t> bytes, int32_t firstSlot);

 private:
  int ReadLoadedCommonEvents(const std::string& path);
  int ReadLoadedImport(int32_t firstSlot);
};

// The version bytes of "CommonEvent.dat".
constexpr uint8_t kCommonEventVersionOld = 143;
constexpr uint8_t kCommonEventVersion = 144;
constexpr uint8_t kCommonEventVersionNew = 201;

// Magics of ".common" files.
constexpr int32_t kCommonFileMagic = 0x030C386C;      // texts in the game's code page
constexpr int32_t kCommonFileMagicUtf8 = 0x030C386D;  // texts in UTF-8

// Common-event name to number; a later common event of the same name wins.
extern std::map<std::string, int32_t> CommonEventNameIndex;
// ".common" file name (text codes expanded) to the number of the first common
// event read from it.
extern std::map<std::string, int32_t> InsertedCommonEventFiles;

// Empties CommonEventNameIndex and enters every named common event of the
// list, in number order.
void RebuildCommonEventNameIndex(const CommonEventList& list);

// Reads "BasicData/CommonEvent.dat" into the live list again (one default
// record first where it is empty), forgets the inserted files and rebuilds the
// name index. The load's result (LoadCommonEvents).
int ReloadCommonEvents(CommonEventList& list);
