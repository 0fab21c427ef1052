// Writing and reading whole save files.
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/data/DataFile.h"
#include "game/data/SaveDataCursor.h"
#include "game/data/SaveDataStore.h"
#include "game/data/SaveParts.h"
#include "game/interpreter/RunLoop.h"
#include "game/interpreter/SaveVariables.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/SystemState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/ErrorWindow.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/Crt.h"
#include "platform/Files.h"
#include "platform/Time.h"

namespace {

// The read is treated as damaged when more than this many bytes stay unread after the parts.
// Example: size 1000 and position 790 give 800 > 790, so the file is damaged.
constexpr int kMostUnreadBytes = 200;
constexpr uint8_t kUtf8Flag = 85;
constexpr uint8_t kDatabaseMarker = 111;
// Head offsets that hold the three seeds; AnySeed reads the same three offsets.
constexpr int kSeedOffsets[3] = {0, 3, 9};
constexpr int kSumOffset = 2;
constexpr int kTextFormatOffset = 6;
constexpr int kZeroOffset = 8;

// Marks the cursor taken for the length of one save write or read.
class CursorTaken {
 public:
  explicit CursorTaken(SaveDataStore& store) : store_(store), was_(store.busy) { store.busy = true; }
  ~CursorTaken() { store_.busy = was_; }
  CursorTaken(const CursorTaken&) = delete;
  CursorTaken& operator=(const CursorTaken&) = delete;

 private:
  SaveDataStore& store_;
  bool was_;
};

// Releases the buffer's memory; the overflow flag, countOnly and the version fields are left as
// they are.
void FreeCursor() {
  gSaveDataCursor.buffer.clear();
  gSaveDataCursor.buffer.shrink_to_fit();
  gSaveDataCursor.position = 0;
  gSaveDataCursor.size = 0;
}

// When the title slot is missing, an empty title is written, and ReadSaveFileHeader compares
// against that same empty text.
const std::string& GameTitle() {
  static const std::string kNone;
  return gBasicInfo.texts.size() > kGameTitleSlot ? gBasicInfo.texts[kGameTitleSlot] : kNone;
}

// Runs once for each writer pass, and both runs must write the same items in the same order
// because the counting run sizes the writing run's buffer. It starts after the 20-byte head, which
// ScrambleSave fills in later. The guard byte at both ends is what ReadSaveFile checks first and
// last.
void WriteSaveBody(GameStateSnapshot& snapshot) {
  SaveDataCursor& cursor = gSaveDataCursor;
  cursor.position = kSaveHeadBytes;
  cursor.WriteByte(kSaveFileGuardByte);
  WriteSaveFileHeader();
  gSaveParts.writeMapState(snapshot.mapState);
  gSaveParts.writeScreenState(snapshot.screenState);
  WriteVariablesToSave(snapshot.variables);
  gSaveParts.writePlayer(snapshot.player);
  gSaveParts.writePictures(snapshot.pictures);
  // With this flag on, WriteDBType writes through this cursor rather than the data-file cursor; it
  // has to be switched off again before the closing bytes.
  cursor.databaseSwitch = true;
  cursor.WriteByte(kDatabaseMarker);
  cursor.WriteInt32(static_cast<int32_t>(snapshot.variableDatabase.types.size()));
  for (DBType& type : snapshot.variableDatabase.types) type.WriteDBType();
  cursor.databaseSwitch = false;
  cursor.WriteByte(0);
  // This is set on the snapshot during both passes.
  snapshot.SaveStateFlag() = 1;
  cursor.WriteByte(kSaveFileGuardByte);
}

uint32_t CurrentSeconds() {
  platform::FILETIME now;
  platform::GetSystemTimeAsFileTime(&now);
  const uint64_t units = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  // A FILETIME counts 100-nanosecond units from 1601; dividing by 10^7 gives seconds, and the
  // subtraction moves the origin to 1970.
  return static_cast<uint32_t>(units / 10000000u - 11644473600u);
}

// Seeds, the byte sum and the scrambled body, then the head.
void ScrambleSave(std::vector<uint8_t>& bytes, int32_t end, const std::string& path) {
  // Seeds rand, so the seeds and the random head bytes change from one save to the next.
  crt::srand(CurrentSeconds());
  uint8_t seeds[3];
  auto draw = [&] {
    for (uint8_t& seed : seeds) seed = static_cast<uint8_t>(crt::rand() >> 4);
  };
  draw();
  // All-zero seeds would make ReadSaveFile treat the file as unscrambled, so one fresh draw is
  // taken.
  if (seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0) draw();
  uint8_t sum = 0;
  // sum receives the value that ReadSaveFile later compares with DataByteSum over the descrambled
  // body.
  DataFileDescrambler(bytes, kSaveHeadBytes, end, 3, seeds, -3, &sum, path);
  // The head is filled with random bytes first; the seed, sum, zero and text-format positions are
  // then written over them.
  for (int i = 0; i < kSaveHeadBytes; ++i) bytes[i] = static_cast<uint8_t>(crt::rand() >> 8);
  for (int i = 0; i < 3; ++i) bytes[kSeedOffsets[i]] = seeds[i];
  bytes[kSumOffset] = sum;
  bytes[kZeroOffset] = 0;
  bytes[kTextFormatOffset] = kUtf8Flag;
}

// Keeps the trailing separator, and answers "." for a bare name. Example: "save/Save01.sav" gives
// "save/".
std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
}

void ReportWriteFailure(int mode, std::string heading, std::string detail) {
  // Frame-end writes name the write-back step as the place where the error happened, while
  // save-command writes name the interpreter's current point.
  std::string location = mode == kSaveAtFrameEnd ? LookupMessage(u"セーブデータへの変数の書き込み(フレーム終了時処理)")
                                                 : MakeProcessingPointText();
  ShowErrorWindow(false, std::move(heading), std::move(detail), std::move(location));
}

}  // namespace

std::string LowerCasePath(std::string path) {
  for (char& c : path) {
    // Only ASCII letters change, so multibyte UTF-8 bytes pass through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return path;
}

std::string SaveFilePath(int32_t slot, const std::string& name) {
  // Example: slot 3 and name "Save" give GameFolder + "Save03.sav"; slot 123 gives "Save123.sav".
  if (slot != 0) return GameFolder + FormatText("%s%.2i.sav", name.c_str(), slot);
  if (name.find(":\\") != std::string::npos) return name;
  return GameFolder + name;
}

void WriteSaveFileHeader() {
  gSaveDataCursor.WriteString(GameTitle(), 2);
  gSaveDataCursor.WriteInt16(static_cast<int16_t>(kSaveFileVersion));
  // Setting this before the parts are written lets part writers that branch on the version take
  // the current format.
  gSaveDataCursor.saveVersion = kSaveFileVersion;
}

GameStateSnapshot& SaveDataStore::SnapshotFor(const std::string& key) {
  // An existing snapshot is returned unchanged; only a new key creates an empty one.
  return snapshots.try_emplace(key).first->second;
}

void SaveDataStore::ClearSaveDataStore() {
  // The write-back queue and the current file names are kept.
  snapshots.clear();
  cachedNames.clear();
  missingNames.clear();
}

bool SaveDataStore::WriteSaveFile(int mode, const std::string& path) {
  const std::string key = LowerCasePath(path);
  GameStateSnapshot& snapshot = SnapshotFor(key);
  SaveDataCursor& cursor = gSaveDataCursor;
  int32_t end = 0;
  {
    CursorTaken taken(*this);
    // Counting pass: the body's final position is the exact size of the save.
    cursor.BeginWrite(1);
    WriteSaveBody(snapshot);
    const int32_t counted = cursor.position;
    // The 100 spare bytes let the writing pass run a little past the counted size without
    // overflowing.
    cursor.BeginWrite(0, static_cast<size_t>(counted) + 100);
    WriteSaveBody(snapshot);
    // The save's length is this pass's end, not the buffer's size, so the spare bytes are never
    // written to disk.
    end = cursor.position;
    cursor.countOnly = 0;
  }
  std::vector<uint8_t> bytes = std::move(cursor.buffer);
  FreeCursor();
  // Setting the entry to 0 rather than erasing it stops FlushPendingSaves from writing the path
  // again, since it writes only entries equal to 1.
  writeBack[path] = 0;
  ScrambleSave(bytes, end, path);

  MakeFolderChain(ReplaceAll(path, GameFolder, ""), GameFolder);
  // Written where the slot really lies, never through a link out of the game
  // folder. A temporary file left by a save that was cut short (the process
  // killed mid-write) goes now, whether or not this save gets through; the
  // slot itself is whole.
  const std::string target = ResolveGamePath(path);
  if (!target.empty()) RemoveLeftoverTemporaries(target);
  platform::ULARGE_INTEGER available{};
  // When the free-space query fails, the check is skipped and the write is attempted anyway.
  if (platform::GetDiskFreeSpaceExA(FolderOf(target.empty() ? path : target).c_str(), &available,
                                    nullptr, nullptr) &&
      static_cast<int64_t>(available.QuadPart) < int64_t{end} - 200) {
    ReportWriteFailure(mode, LookupMessage(u"セーブ処理エラー：ハードディスク容量が足りませんでした"),
                       LookupMessage(u"不要なデータを削除して、ファイル容量を増やしてください"));
    return false;
  }
  // An empty target means the game-folder check refused the path, which is reported as the same
  // access failure.
  if (target.empty() ||
      !ReplaceFileWith(target, std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<size_t>(end)))) {
    ReportWriteFailure(
        mode,
        LookupMessage(
            u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
        path);
    return false;
  }
  // Once the write succeeds, probes find the new file in memory without reading it.
  cachedNames[key] = true;
  missingNames.erase(key);
  return true;
}

bool SaveDataStore::ReadSaveFileHeader() {
  SaveDataCursor& cursor = gSaveDataCursor;
  std::string title;
  if (!cursor.ReadString(title, 2)) return false;
  // A title in the game's code page is converted before the comparison, because GameTitle is held
  // as UTF-8.
  if (cursor.stringFormat == 0) title = CodePageTextToUtf8(title, CurrentLocale());
  int16_t version = 0;
  if (!cursor.ReadInt16(version)) return false;
  cursor.saveVersion = static_cast<uint16_t>(version);
  const char16_t* message = nullptr;
  if (title != GameTitle()) {
    message = u"異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します";
  } else if (cursor.saveVersion > kSaveFileVersion) {
    message =
        u"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n"
        u"読み込めないためセーブファイル名を変更します。";
  } else {
    return true;
  }
  // Both the name as given and the resolved file are passed to RenameFileAside, with the suffix
  // ".anotherGame".
  const std::string renamed = RenameFileAside(currentFileName, currentFile, ".anotherGame");
  // Shown in the folder the game named, under the new name.
  const std::string shown =
      renamed.empty() ? currentFileName
                      : currentFileName.substr(0, currentFileName.find_last_of("/\\") + 1) +
                            renamed.substr(renamed.find_last_of("/\\") + 1);
  // The cursor is released before the error window, so whatever the window runs finds it free.
  FreeCursor();
  busy = false;
  ShowErrorWindow(true, LookupMessage(u"【セーブエラー】"), FormatText(LookupMessage(message), title.c_str()),
                  FormatText(LookupMessage(u"ファイル 「%s」 を削除して下さい"), shown.c_str()));
  return false;
}

namespace {

// kQuiet fails without any report, as when a file is too short to hold a guard byte; kDamagedGuard
// differs from kDamaged only in leaving the path out of the report.
enum class ReadOutcome { kRead, kQuiet, kDamaged, kDamagedGuard, kTampered, kNoDatabase };

bool AnySeed(const std::vector<uint8_t>& bytes) {
  // Callers check size > 9 first, because index 9 is read.
  return bytes[0] != 0 || bytes[3] != 0 || bytes[9] != 0;
}

}  // namespace

bool SaveDataStore::ReadSaveFile(int32_t slot, bool load, bool replay, const std::string& name) {
  const std::string path = LowerCasePath(SaveFilePath(slot, name));
  // The cache shortcut serves plain probes only; a load or a replay always reads the file again.
  if (!load && !replay) {
    if (cachedNames.count(path) != 0) return true;
    if (missingNames.count(path) != 0) return false;
  }
  currentFileName = path;
  // Read, and set aside when it fails its checks, where the game-folder check
  // found it: a slot that a link leads out of the game folder is no save of
  // this game. The name checked is the one the write checks, not the cache's
  // lower-cased key, which can name another file. Read like the data files, a
  // save may be a member of the game's archive.
  const std::string file = ResolveGamePath(SaveFilePath(slot, name));
  currentFile = file;
  std::vector<uint8_t> bytes;
  if (file.empty() || !ReadGameFile(file, bytes)) {
    // The path is recorded as missing, so later probes fail without touching the disk until a read
    // or write finds the file.
    missingNames[path] = true;
    return false;
  }
  missingNames.erase(path);

  GameStateSnapshot& snapshot = SnapshotFor(path);
  // Cleared before reading, so a failed read leaves no state behind from an earlier read.
  snapshot.ResetToEmpty();
  SaveDataCursor& cursor = gSaveDataCursor;
  ReadOutcome outcome = ReadOutcome::kRead;
  int32_t partsStart = 0;
  {
    CursorTaken taken(*this);
    cursor.BeginRead(std::move(bytes));
    // Replaces the clamped size that BeginRead set with the buffer's full length.
    cursor.size = static_cast<int32_t>(cursor.buffer.size());
    cursor.position = kSaveHeadBytes;
    std::vector<uint8_t>& buffer = cursor.buffer;
    const bool scrambled = buffer.size() > 9 && AnySeed(buffer);
    if (scrambled) {
      const uint8_t seeds[3] = {buffer[0], buffer[3], buffer[9]};
      // The body is descrambled in place, from the end of the head to the end of the data; the
      // head itself stays as it is.
      DataFileDescrambler(buffer, kSaveHeadBytes, cursor.size, 3, seeds, 0, nullptr, path);
    }
    // Only a flag byte equal to 85 marks UTF-8 text; any other value, or a file too short to have
    // the byte, means the game's code page.
    cursor.stringFormat = buffer.size() > kTextFormatOffset && buffer[kTextFormatOffset] == kUtf8Flag;
    uint8_t guard = 0;
    if (!cursor.ReadByte(guard)) {
      outcome = ReadOutcome::kQuiet;
    } else if (guard != kSaveFileGuardByte) {
      outcome = ReadOutcome::kDamagedGuard;
    } else if (!ReadSaveFileHeader()) {
      // The header check reported what it found, if anything.
      FreeCursor();
      return false;
    }
    if (outcome == ReadOutcome::kRead) {
      partsStart = cursor.position;
      // The interpreter that runs the load may be gone after it; where it ran
      // stays for the reports.
      RunningInterpreter.interpreter = nullptr;
      // The first pass reads into the snapshot only, and the file is judged on this result before
      // anything live changes.
      snapshot.ReadSaveParts(false, replay);
      // Example: a size of 1000 with the position at 790 leaves 210 bytes unread, which is over
      // the limit, so the file is damaged.
      if (cursor.overflow || int64_t{cursor.size} - kMostUnreadBytes > cursor.position) {
        outcome = ReadOutcome::kDamaged;
      } else if (!cursor.ReadByte(guard)) {
        outcome = ReadOutcome::kQuiet;
      } else if (guard != kSaveFileGuardByte) {
        outcome = ReadOutcome::kDamagedGuard;
      } else if (scrambled &&
                 DataByteSum(std::span<const uint8_t>(buffer).subspan(
                     kSaveHeadBytes, static_cast<size_t>(cursor.position - kSaveHeadBytes))) !=
                     buffer[kSumOffset]) {
        outcome = ReadOutcome::kTampered;
      } else if (load && snapshot.variableDatabase.types.empty()) {
        outcome = ReadOutcome::kNoDatabase;
      }
    }
    if (outcome == ReadOutcome::kRead && load) {
      // The file passed every check: only now is the live game replaced, from
      // the same bytes.
      gMapState.events.clear();
      // The live event lists are emptied so that the second read fills them from the file alone.
      gMapState.parallelCommonEvents.clear();
      cursor.overflow = false;
      // The second read rewinds to just after the header and replays the same parts into the live
      // game.
      cursor.position = partsStart;
      snapshot.ReadSaveParts(true, false);
    }
  }
  FreeCursor();

  switch (outcome) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kQuiet:
      snapshot.ResetToEmpty();
      return false;
    case ReadOutcome::kDamaged:
    case ReadOutcome::kDamagedGuard:
      snapshot.ResetToEmpty();
      RenameFileAside(path, file, ".broken");
      ShowErrorWindow(true, LookupMessage(u"セーブデータが破損しています、.brokenファイルに置き換えました"),
                      outcome == ReadOutcome::kDamaged ? path : std::string(), {});
      return false;
    case ReadOutcome::kTampered:
      snapshot.ResetToEmpty();
      // There is no break here: after the report, a tampered file also takes the path below, which
      // stops the game.
      ReportTamperedDataFile(path, file);
    case ReadOutcome::kNoDatabase:
      gSystemState.SceneMode = 1;
      ShowErrorWindowWhileStopped(
          true,
          LookupMessage(
              u"マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
          MakeProcessingPointText(), {});
      gSystemState.SceneMode = -1;
      ExitGame(1);
  }

  // The pointer is aimed at the snapshot's own screenState so that variable lookups use the saved
  // screen and not the live one.
  snapshot.variables.screenState = &snapshot.screenState;
  snapshot.SaveStateFlag() = 1;
  cachedNames[path] = true;
  if (replay) {
    gSystemState.SceneMode = 0;
    ReplayPlaying = true;
    ReplayFinished = false;
    gReplay = snapshot.replay;
  }
  if (load) {
    gScreenState.saveValue = slot;
    // A load drops every snapshot, including the one just read, so later probes read their files
    // again.
    ClearSaveDataStore();
  }
  return true;
}
