#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Archive.h"
#include "FileAccess.h"
#include "game/data/CommonEvent.h"
#include "game/data/DataFile.h"
#include "game/data/SaveDataCursor.h"
#include "game/data/SaveDataStore.h"
#include "game/data/SaveParts.h"
#include "game/interpreter/RunLoop.h"
#include "game/interpreter/SaveVariables.h"
#include "game/shell/InfoLine.h"
#include "game/shell/InputState.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/Files.h"
#include "tests/doubles/CallLog.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/InterpreterHarness.h"
#include "tests/support/ScratchFolder.h"

// What each sync of the program put on the disk: the path of the descriptor,
// for a file its bytes then, and what the watched file held then. Recorded
// only while a test watches a file.
struct SyncRecord {
  std::string path;
  bool folder = false;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> watched;
};
std::string gSyncWatched;
std::vector<SyncRecord> gSyncs;
// While set, syncing a folder fails as a disk error would.
bool gFolderSyncsFail = false;

// The file's bytes, read through a description of its own (the one synced
// may be open for writing only).
std::vector<uint8_t> BytesAt(const std::string& path) {
  std::vector<uint8_t> bytes;
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return bytes;
  uint8_t buffer[4096];
  for (ssize_t got = 0; (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  close(descriptor);
  return bytes;
}

extern "C" int fsync(int descriptor) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  if (!gSyncWatched.empty()) {
    SyncRecord record;
    std::error_code error;
    record.path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error).string();
    record.folder = std::filesystem::is_directory(record.path, error);
    if (!record.folder) record.bytes = BytesAt("/proc/self/fd/" + std::to_string(descriptor));
    record.watched = BytesAt(gSyncWatched);
    gSyncs.push_back(std::move(record));
  }
  struct stat info {};
  if (gFolderSyncsFail && fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EIO;
    return -1;
  }
  return real(descriptor);
}

namespace {

namespace fs = std::filesystem;

constexpr int32_t kNormal = 2000000;
constexpr int32_t kString = 3000000;
constexpr int32_t kSaveStateFlag = 9000024;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The plain body of a written save (the head's seeds undone).
std::vector<uint8_t> PlainBody(std::vector<uint8_t> bytes) {
  const uint8_t seeds[3] = {bytes[0], bytes[3], bytes[9]};
  DataFileDescrambler(bytes, 20, static_cast<int64_t>(bytes.size()), 3, seeds, 0, nullptr, "");
  return {bytes.begin() + 20, bytes.end()};
}

// A save that is not scrambled: twenty head bytes (byte 6 = UTF-8), then the body.
std::vector<uint8_t> PlainSave(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> bytes(20, 0);
  bytes[6] = 0x55;
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

std::vector<uint8_t> Header(const std::string& title, uint16_t version) {
  std::vector<uint8_t> bytes = {25, static_cast<uint8_t>(title.size() + 1), 0};
  bytes.insert(bytes.end(), title.begin(), title.end());
  bytes.push_back(0);
  bytes.push_back(static_cast<uint8_t>(version));
  bytes.push_back(static_cast<uint8_t>(version >> 8));
  return bytes;
}

class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedGameFolder_ = GameFolder;
    harness_ = std::make_unique<InterpreterHarness>((folder_.Path() / "game").string());
    ASSERT_TRUE(harness_->loaded);
    GameFolder = (folder_.Path() / "game").string() + "/";
    gSaveStore = SaveDataStore();
    gSaveParts = RealSaveParts();
    ReplayPlaying = false;
    ClearRecordedCalls();
  }
  void TearDown() override {
    gSaveParts = RealSaveParts();
    gSaveStore = SaveDataStore();
    harness_.reset();
    GameFolder = savedGameFolder_;
    SetDataFileExitHook(nullptr);
  }
  fs::path GamePath(const std::string& name) const { return folder_.Path() / "game" / name; }
  static std::vector<LoggedCall> Reports() { return InterpreterHarness::Reports(); }

  ScratchFolder folder_{"saves"};
  std::unique_ptr<InterpreterHarness> harness_;
  std::string savedGameFolder_;
};

// Parts A, B and D that hold nothing.
SavePartTable EmptyParts() {
  SavePartTable table = RealSaveParts();
  table.writeMapState = [](const MapState&) { return true; };
  table.readMapState = [](MapState&, bool) { return true; };
  table.writeScreenState = [](const ScreenState&) { return true; };
  table.readScreenState = [](ScreenState&) { return true; };
  table.writePlayer = [](const Game_Player&) { return true; };
  table.readPlayer = [](Game_Player&) { return true; };
  return table;
}

const std::vector<uint8_t> kVectorBody = [] {
  std::vector<uint8_t> body = {0x19, 0x02, 0x00, 0x54, 0x00, 0x8E, 0x00, 0x01, 0x00, 0x00, 0x00};
  // No maps, then ten empty variable blocks, no strings and no common events.
  body.insert(body.end(), 4, 0x00);
  body.insert(body.end(), {0x0A, 0x00, 0x00, 0x00});
  body.insert(body.end(), 40 + 12, 0x00);
  const std::vector<uint8_t> tail = {0x00, 0x00, 0x6F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19};
  body.insert(body.end(), tail.begin(), tail.end());
  return body;
}();

TEST_F(SaveFileTest, EmptyGameMatchesTheIndependentVector) {
  gSaveParts = EmptyParts();
  gBasicInfo.texts.at(0) = "T";
  const std::string path = GameFolder + "Save/Vector.sav";
  GameStateSnapshot& snapshot = gSaveStore.SnapshotFor(LowerCasePath(path));
  snapshot.variables.mapSelfVariables.clear();
  for (auto& block : snapshot.variables.variableBlocks) block.clear();
  snapshot.variables.stringVariables.clear();
  snapshot.variables.commonSelfNumbers.clear();
  snapshot.variables.commonSelfStrings.clear();
  RandomGenerator(kRandomSet, 1);
  ASSERT_TRUE(gSaveStore.WriteSaveFile(kSaveBySaveCommand, path));

  const std::vector<uint8_t> bytes = ReadBytes(GamePath("Save/Vector.sav"));
  ASSERT_EQ(bytes.size(), 20 + kVectorBody.size());
  EXPECT_EQ(PlainBody(bytes), kVectorBody);
  EXPECT_EQ(bytes[2], 0x90);
  EXPECT_EQ(bytes[6], 0x55);
  EXPECT_EQ(bytes[8], 0x00);
  EXPECT_FALSE(bytes[0] == 0 && bytes[3] == 0 && bytes[9] == 0);

  WriteBytes(GamePath("Plain.sav"), PlainSave(kVectorBody));
  gSaveDataCursor.saveVersion = 0;
  EXPECT_TRUE(gSaveStore.ReadSaveFile(0, false, false, "Plain.sav"));
  EXPECT_EQ(gSaveDataCursor.saveVersion, 142);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveFileTest, PopulatedGameReadsBackEqual) {
  gVariables.SetNumberVariable(kNormal + 5, 1234, nullptr);
  gVariables.SetStringVariable(kString + 2, nullptr, "text\nwith a line");
  gScreenState.tone = {10, -20, 30};
  ASSERT_TRUE(SaveGame(3, "Save/SaveData"));
  ASSERT_TRUE(fs::exists(GamePath("Save/SaveData03.sav")));
  const VariableStore saved = gVariables;

  // From disk, not from the cache.
  gSaveStore = SaveDataStore();
  EXPECT_EQ(ReadSaveFileNumber(3, kNormal + 5, "Save/SaveData"), 1234);
  EXPECT_EQ(ReadSaveFileString(3, kString + 2, "Save/SaveData"), "text\nwith a line");
  EXPECT_EQ(ReadSaveFileNumber(3, kSaveStateFlag, "Save/SaveData"), 1);
  EXPECT_EQ(ReadSaveFileNumber(4, kSaveStateFlag, "Save/SaveData"), 0);
  const GameStateSnapshot& snapshot =
      gSaveStore.snapshots.at(LowerCasePath(GameFolder + "Save/SaveData03.sav"));
  EXPECT_EQ(snapshot.variables.variableBlocks, saved.variableBlocks);
  EXPECT_EQ(snapshot.variables.stringVariables, saved.stringVariables);
  EXPECT_EQ(snapshot.variables.commonSelfNumbers, saved.commonSelfNumbers);
  EXPECT_EQ(snapshot.variables.commonSelfStrings, saved.commonSelfStrings);
  EXPECT_EQ(snapshot.variables.mapSelfVariables, saved.mapSelfVariables);
  EXPECT_EQ(snapshot.screenState.tone, gScreenState.tone);
  EXPECT_EQ(snapshot.variables.screenState, &snapshot.screenState);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveFileTest, LoadRestoresTheLiveGameAndTheRandomState) {
  gVariables.SetNumberVariable(kNormal + 1, 77, nullptr);
  RandomGenerator(kRandomSet, 4242);
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  gVariables.SetNumberVariable(kNormal + 1, 5, nullptr);
  RandomGenerator(kRandomSet, 99);
  ASSERT_TRUE(gSaveStore.ReadSaveFile(1, true, false, "Save/SaveData"));
  EXPECT_EQ(gVariables.GetNumberVariable(kNormal + 1, 0, nullptr), 77);
  EXPECT_EQ(RandomGenerator(kRandomGet), 4242);
  EXPECT_EQ(gVariables.screenState, &gScreenState);
  EXPECT_EQ(gScreenState.saveValue, 1);
  EXPECT_TRUE(gSaveStore.snapshots.empty());
  EXPECT_TRUE(gSaveStore.cachedNames.empty());
}

// A save's self-variable lists carry their own lengths (a byte each): a
// damaged or foreign save may hold fewer slots than scripts address, for the
// game's common events and for common events it no longer has.
TEST_F(SaveFileTest, ShortSelfVariableListsOfASaveStillServeEverySlot) {
  constexpr int32_t kCommonOne = 15000100;
  constexpr int32_t kCommonTwo = 15000200;
  constexpr int32_t kMapSelf = 1000000;
  ASSERT_EQ(gVariables.commonSelfNumbers.size(), 2u);
  ASSERT_GE(gMapState.mapId, 0);
  const auto map = static_cast<size_t>(gMapState.mapId);
  gVariables.commonSelfNumbers[1] = {7, 8, 9};
  gVariables.commonSelfNumbers.push_back({1});
  gVariables.commonSelfStrings[1] = {"a"};
  gVariables.mapSelfVariables.assign(map + 1, {});
  gVariables.mapSelfVariables[map] = {{}, {}, {4}};
  ASSERT_TRUE(SaveGame(2, "Save/SaveData"));

  ASSERT_TRUE(gSaveStore.ReadSaveFile(2, true, false, "Save/SaveData"));
  EXPECT_EQ(gVariables.GetNumberVariable(kCommonOne + 2, 0, nullptr), 9);
  for (const int32_t id : {kCommonOne + 3, kCommonTwo + 3, kCommonTwo + 99}) {
    EXPECT_EQ(gVariables.GetNumberVariable(id, 0, nullptr), 0) << id;
    gVariables.SetNumberVariable(id, id % 1000, nullptr);
    EXPECT_EQ(gVariables.GetNumberVariable(id, 0, nullptr), id % 1000) << id;
  }
  EXPECT_EQ(gVariables.GetNumberVariable(kCommonTwo, 0, nullptr), 1);
  int32_t* bound = gVariables.ResolveVariableSlot(1600004, 2, 0);
  ASSERT_NE(bound, nullptr);
  *bound = 11;
  EXPECT_EQ(gVariables.GetNumberVariable(kCommonTwo + 4, 0, nullptr), 11);
  std::string text;
  EXPECT_EQ(gVariables.GetStringVariable(text, kCommonOne + 9, 0, nullptr), "");
  gVariables.SetStringVariable(kCommonOne + 9, nullptr, "z");
  EXPECT_EQ(gVariables.GetStringVariable(text, kCommonOne + 9, 0, nullptr), "z");
  EXPECT_EQ(gVariables.GetNumberVariable(kMapSelf + 21, 0, nullptr), 0);
  gVariables.SetNumberVariable(kMapSelf + 29, 3, nullptr);
  EXPECT_EQ(gVariables.GetNumberVariable(kMapSelf + 29, 0, nullptr), 3);
  EXPECT_EQ(gVariables.GetNumberVariable(kMapSelf + 20, 0, nullptr), 4);

  // The same file's variables read and written by a script, kept at the flush.
  EXPECT_EQ(ReadSaveFileNumber(2, kCommonOne + 3, "Save/SaveData"), 0);
  WriteSaveFileNumber(2, kCommonOne + 3, 12, "Save/SaveData");
  FlushPendingSaves();
  gSaveStore = SaveDataStore();
  EXPECT_EQ(ReadSaveFileNumber(2, kCommonOne + 3, "Save/SaveData"), 12);
  EXPECT_EQ(ReadSaveFileNumber(2, kCommonOne + 1, "Save/SaveData"), 8);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveFileTest, LoadClampsTheSpeedModeAndRestoresInputEnable) {
  // Key 40 off, confirm no longer acts for the player (f7), the pad off.
  gInputState.keyEnabled[40] = 0;
  gInputState.playerControl[0] = 0;
  gInputState.padEnabled = 0;
  CopyInputEnableToScreenState(gScreenState);
  EXPECT_EQ(gScreenState.buttonEnableFlags[1], 0);
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  gInputState = InputState();
  FrameSkip = 5;
  ASSERT_TRUE(gSaveStore.ReadSaveFile(1, true, false, "Save/SaveData"));
  EXPECT_EQ(FrameSkip, 2);
  EXPECT_EQ(gScreenState.speedMode, 2);
  EXPECT_EQ(gInputState.keyEnabled[40], 0);
  EXPECT_EQ(gInputState.playerControl[0], 0);
  EXPECT_EQ(gInputState.padEnabled, 0);
  EXPECT_EQ(gInputState.confirmEnabled, 1);
  EXPECT_EQ(gInputState.rightEnabled, 1);
  EXPECT_EQ(gSystemState.StopFrameFlag, 1);
  EXPECT_EQ(gMapState.refreshNeeded, 1);
  FrameSkip = 0;
  gInputState = InputState();
}

TEST_F(SaveFileTest, ReplayLoadRestartsTheGameWithTheSavedRecords) {
  gReplay = ReplayRecorder();
  gReplay.Append(3, 17);
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  gReplay = ReplayRecorder();
  const std::vector<uint8_t> bytes = ReadBytes(GamePath("Save/SaveData01.sav"));
  // The writer never stores records; a save that holds them plays them.
  EXPECT_TRUE(gSaveStore.ReadSaveFile(1, false, true, "Save/SaveData"));
  EXPECT_TRUE(ReplayPlaying);
  EXPECT_FALSE(ReplayFinished);
  EXPECT_EQ(gSystemState.SceneMode, 0);
  ReplayPlaying = false;
  gSystemState.SceneMode = 1;
  EXPECT_EQ(ReadBytes(GamePath("Save/SaveData01.sav")), bytes);
}

TEST_F(SaveFileTest, SlotNamesFollowTheTwoDigitForm) {
  EXPECT_EQ(SaveFilePath(3, "Save/SaveData"), GameFolder + "Save/SaveData03.sav");
  EXPECT_EQ(SaveFilePath(-1, "Save/SaveData"), GameFolder + "Save/SaveData-01.sav");
  EXPECT_EQ(SaveFilePath(0, "mine.sav"), GameFolder + "mine.sav");
  EXPECT_EQ(SaveFilePath(0, "C:\\x.sav"), "C:\\x.sav");
  EXPECT_EQ(LowerCasePath("Save/SaveData03.SAV"), "save/savedata03.sav");
}

TEST_F(SaveFileTest, UnreadTailOfTwoHundredBytesIsTheLimit) {
  ASSERT_TRUE(SaveGame(2, "Save/SaveData"));
  const std::vector<uint8_t> written = ReadBytes(GamePath("Save/SaveData02.sav"));
  for (int extra : {199, 200}) {
    std::vector<uint8_t> bytes = written;
    bytes.insert(bytes.end(), static_cast<size_t>(extra), 0xAB);
    WriteBytes(GamePath("Tail.sav"), bytes);
    gSaveStore = SaveDataStore();
    ClearRecordedCalls();
    const bool read = gSaveStore.ReadSaveFile(0, false, false, "Tail.sav");
    // 200 bytes left (guard included) pass; 201 are damage.
    EXPECT_EQ(read, extra == 199) << extra;
    if (extra == 200) {
      EXPECT_FALSE(fs::exists(GamePath("Tail.sav")));
      EXPECT_EQ(ReadBytes(GamePath("tail.sav.broken")), bytes);
      ASSERT_EQ(Reports().size(), 1u);
      EXPECT_EQ(Reports()[0].arguments[1], "セーブデータが破損しています、.brokenファイルに置き換えました");
      EXPECT_EQ(Reports()[0].arguments[2], LowerCasePath(GameFolder + "Tail.sav"));
    }
  }
}

TEST_F(SaveFileTest, ForeignOrNewerSavesAreRenamedAside) {
  struct Case {
    std::string title;
    uint16_t version;
    std::string message;
  };
  const std::string title = gBasicInfo.texts.at(0);
  const std::vector<Case> cases = {
      {"Other", 142, "異なるゲーム「Other」のセーブデータをロードしようとしました。セーブファイル名を変更します"},
      {title, 143,
       "新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n"
       "読み込めないためセーブファイル名を変更します。"},
  };
  for (const Case& c : cases) {
    for (const char* name : {"f.sav.anotherGamex", "f.sav.anotherGamexx"}) fs::remove(GamePath(name));
    WriteBytes(GamePath("f.sav.anotherGame"), {1});
    const std::vector<uint8_t> bytes = PlainSave(Header(c.title, c.version));
    for (const char* expected : {"f.sav.anotherGamex", "f.sav.anotherGamexx"}) {
      WriteBytes(GamePath("f.sav"), bytes);
      ClearRecordedCalls();
      gSaveStore = SaveDataStore();
      EXPECT_FALSE(gSaveStore.ReadSaveFile(0, false, false, "f.sav"));
      EXPECT_EQ(ReadBytes(GamePath(expected)), bytes) << expected;
      ASSERT_EQ(Reports().size(), 1u);
      EXPECT_EQ(Reports()[0].arguments[1], "【セーブエラー】");
      EXPECT_EQ(Reports()[0].arguments[2], c.message);
      const std::string renamed = LowerCasePath(GameFolder + "f.sav") + (expected + 5);
      EXPECT_EQ(Reports()[0].arguments[3], "ファイル 「" + renamed + "」 を削除して下さい");
    }
  }
}

TEST_F(SaveFileTest, DamagedGuardsAndShortFiles) {
  // Too short for the opening guard: quietly false.
  WriteBytes(GamePath("short.sav"), std::vector<uint8_t>(20, 0));
  EXPECT_FALSE(gSaveStore.ReadSaveFile(0, false, false, "short.sav"));
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(fs::exists(GamePath("short.sav")));

  std::vector<uint8_t> body = kVectorBody;
  body[0] = 24;
  WriteBytes(GamePath("guard.sav"), PlainSave(body));
  EXPECT_FALSE(gSaveStore.ReadSaveFile(0, false, false, "guard.sav"));
  EXPECT_TRUE(fs::exists(GamePath("guard.sav.broken")));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].arguments[2], "");
}

TEST_F(SaveFileTest, StoreRemembersCachedAndMissingNames) {
  EXPECT_EQ(ReadSaveFileNumber(1, kNormal, "Save/SaveData"), 0);
  // Missing is remembered: the file appearing later is not seen until a load
  // or a restart.
  ASSERT_TRUE(SaveGame(5, "Save/SaveData"));
  fs::copy_file(GamePath("Save/SaveData05.sav"), GamePath("Save/SaveData01.sav"));
  EXPECT_EQ(ReadSaveFileNumber(1, kSaveStateFlag, "Save/SaveData"), 0);
  // Cached: a second read does not touch the disk.
  fs::remove(GamePath("Save/SaveData05.sav"));
  EXPECT_EQ(ReadSaveFileNumber(5, kSaveStateFlag, "Save/SaveData"), 1);
  // Refused ids and slots.
  EXPECT_EQ(ReadSaveFileNumber(5, 1100000, "Save/SaveData"), 0);
  EXPECT_EQ(ReadSaveFileNumber(5, 1600000, "Save/SaveData"), 0);
  EXPECT_EQ(ReadSaveFileString(-1, kString, "Save/SaveData"), "ERROR -1番目以下のデータを読みに行っています");
  EXPECT_EQ(ReadSaveFileString(5, 1600000, "Save/SaveData"), "");
}

TEST_F(SaveFileTest, WriteToAMissingSlotMakesTheFileThenFillsItAtFlush) {
  WriteSaveFileNumber(7, kNormal + 3, 55, "Save/SaveData");
  WriteSaveFileNumber(7, kNormal + 4, 66, "Save/SaveData");
  ASSERT_TRUE(fs::exists(GamePath("Save/SaveData07.sav")));
  EXPECT_EQ(fs::file_size(GamePath("Save/SaveData07.sav")), 0u);
  EXPECT_EQ(ReadSaveFileNumber(7, kNormal + 3, "Save/SaveData"), 55);
  EXPECT_EQ(gSaveStore.writeBack.size(), 1u);
  FlushPendingSaves();
  EXPECT_TRUE(gSaveStore.writeBack.empty());
  EXPECT_GT(fs::file_size(GamePath("Save/SaveData07.sav")), 21u);

  gSaveStore = SaveDataStore();
  EXPECT_EQ(ReadSaveFileNumber(7, kNormal + 3, "Save/SaveData"), 55);
  EXPECT_EQ(ReadSaveFileNumber(7, kNormal + 4, "Save/SaveData"), 66);
  EXPECT_EQ(ReadSaveFileNumber(7, kNormal + 5, "Save/SaveData"), 0);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveFileTest, WriteOfADamagedSaveKeepsItsBytesUntilTheFlush) {
  // An existing file that is not readable is never truncated by the write.
  const std::vector<uint8_t> junk = {1, 2, 3};
  WriteBytes(GamePath("Save/SaveData08.sav"), junk);
  WriteSaveFileNumber(8, kNormal, 9, "Save/SaveData");
  EXPECT_EQ(ReadBytes(GamePath("Save/SaveData08.sav")), junk);
}

TEST_F(SaveFileTest, FailedWriteLeavesThePreviousSave) {
  gVariables.SetNumberVariable(kNormal, 1, nullptr);
  ASSERT_TRUE(SaveGame(4, "Save/SaveData"));
  const std::vector<uint8_t> before = ReadBytes(GamePath("Save/SaveData04.sav"));
  // The new file cannot take the slot's place.
  platform::SetRenameFailure(EIO);
  gVariables.SetNumberVariable(kNormal, 2, nullptr);
  ClearRecordedCalls();
  EXPECT_FALSE(SaveGame(4, "Save/SaveData"));
  platform::SetRenameFailure(0);
  EXPECT_EQ(ReadBytes(GamePath("Save/SaveData04.sav")), before);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].arguments[1],
            "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください");
  // Shown without the program folder.
  EXPECT_EQ(Reports()[0].arguments[2], "Save/SaveData04.sav");
}

TEST_F(SaveFileTest, FullDiskLeavesThePreviousSave) {
  gVariables.SetNumberVariable(kNormal, 1, nullptr);
  ASSERT_TRUE(SaveGame(4, "Save/SaveData"));
  const std::vector<uint8_t> before = ReadBytes(GamePath("Save/SaveData04.sav"));
  platform::SetFreeSpaceLimit(0);
  gVariables.SetNumberVariable(kNormal, 2, nullptr);
  ClearRecordedCalls();
  const bool saved = SaveGame(4, "Save/SaveData");
  platform::SetFreeSpaceLimit(-1);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadBytes(GamePath("Save/SaveData04.sav")), before);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].arguments[1], "セーブ処理エラー：ハードディスク容量が足りませんでした");
  EXPECT_EQ(Reports()[0].arguments[2], "不要なデータを削除して、ファイル容量を増やしてください");
}

// A power cut right after a save leaves the old save or the new one: the new
// bytes are on the disk before they replace the slot, and the slot's folder
// (which names the replaced file) is on the disk before the save returns.
TEST_F(SaveFileTest, ASaveIsOnTheDiskBeforeItReplacesTheSlotAndTheSlotAfter) {
  gVariables.SetNumberVariable(kNormal, 1, nullptr);
  ASSERT_TRUE(SaveGame(4, "Save/SaveData"));
  const fs::path slot = GamePath("Save/SaveData04.sav");
  const std::vector<uint8_t> before = ReadBytes(slot);
  gVariables.SetNumberVariable(kNormal, 2, nullptr);
  gSyncs.clear();
  gSyncWatched = slot.string();
  const bool saved = SaveGame(4, "Save/SaveData");
  gSyncWatched.clear();
  ASSERT_TRUE(saved);
  const std::vector<uint8_t> after = ReadBytes(slot);
  ASSERT_NE(after, before);
  ASSERT_EQ(gSyncs.size(), 2u);
  // The new bytes, beside the slot that still holds the old ones.
  EXPECT_FALSE(gSyncs[0].folder);
  EXPECT_EQ(fs::path(gSyncs[0].path).parent_path(), slot.parent_path());
  EXPECT_EQ(gSyncs[0].bytes, after);
  EXPECT_EQ(gSyncs[0].watched, before);
  // The folder, once the slot holds them.
  EXPECT_TRUE(gSyncs[1].folder);
  EXPECT_EQ(fs::path(gSyncs[1].path), slot.parent_path());
  EXPECT_EQ(gSyncs[1].watched, after);
}

// Once the new save holds the slot, it is the save, also when its folder
// cannot be put on the disk after it: the save is reported as written.
TEST_F(SaveFileTest, ASaveInItsSlotIsWrittenEvenWhenItsFolderCannotBeSynced) {
  gVariables.SetNumberVariable(kNormal, 1, nullptr);
  ASSERT_TRUE(SaveGame(4, "Save/SaveData"));
  const std::vector<uint8_t> before = ReadBytes(GamePath("Save/SaveData04.sav"));
  gVariables.SetNumberVariable(kNormal, 2, nullptr);
  ClearRecordedCalls();
  gFolderSyncsFail = true;
  const bool saved = SaveGame(4, "Save/SaveData");
  gFolderSyncsFail = false;
  EXPECT_TRUE(saved);
  EXPECT_NE(ReadBytes(GamePath("Save/SaveData04.sav")), before);
  EXPECT_TRUE(Reports().empty());
}

// A slot the player made read-only keeps its save: the platform will not
// replace it, and the save is reported as failed.
TEST_F(SaveFileTest, AReadOnlySlotKeepsItsSaveAndTheSaveIsReported) {
  gVariables.SetNumberVariable(kNormal, 1, nullptr);
  ASSERT_TRUE(SaveGame(4, "Save/SaveData"));
  const fs::path slot = GamePath("Save/SaveData04.sav");
  const std::vector<uint8_t> before = ReadBytes(slot);
  fs::permissions(slot, fs::perms::owner_write, fs::perm_options::remove);
  gVariables.SetNumberVariable(kNormal, 2, nullptr);
  ClearRecordedCalls();
  EXPECT_FALSE(SaveGame(4, "Save/SaveData"));
  EXPECT_EQ(ReadBytes(slot), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(GamePath("Save")), fs::directory_iterator()), 1);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].arguments[1],
            "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください");
}

// A save killed mid-write leaves its temporary file beside the whole slot;
// the next save of the slot removes it, also one that fails itself.
TEST_F(SaveFileTest, TheNextSaveOfASlotRemovesATemporaryFileLeftBehind) {
  gVariables.SetNumberVariable(kNormal, 1, nullptr);
  ASSERT_TRUE(SaveGame(4, "Save/SaveData"));
  const std::vector<uint8_t> before = ReadBytes(GamePath("Save/SaveData04.sav"));
  const std::string stale = GamePath("Save/SaveData04.sav.0123456789abcdef.tmp");
  WriteBytes(stale, std::vector<uint8_t>(12537, 0x5A));
  platform::SetFreeSpaceLimit(0);
  const bool saved = SaveGame(4, "Save/SaveData");
  platform::SetFreeSpaceLimit(-1);
  EXPECT_FALSE(saved);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(ReadBytes(GamePath("Save/SaveData04.sav")), before);

  WriteBytes(stale, std::vector<uint8_t>(8192, 0));
  gVariables.SetNumberVariable(kNormal, 2, nullptr);
  ASSERT_TRUE(SaveGame(4, "Save/SaveData"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_NE(ReadBytes(GamePath("Save/SaveData04.sav")), before);
}

// A slot another user owns, in a folder this user may write: the save
// replaces it whole, so the check that makes the slot exist asks no more.
TEST_F(SaveFileTest, ASlotOfAnotherUserInAWritableFolderIsSaved) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  gVariables.SetNumberVariable(kNormal, 1, nullptr);
  ASSERT_TRUE(SaveGame(4, "Save/SaveData"));
  ASSERT_EQ(chown(GamePath("Save/SaveData04.sav").c_str(), 4321, 4321), 0);
  gSaveStore = SaveDataStore();
  ClearRecordedCalls();
  WriteSaveFileNumber(4, kNormal + 1, 9, "Save/SaveData");
  FlushPendingSaves();
  EXPECT_TRUE(Reports().empty());
  gSaveStore = SaveDataStore();
  EXPECT_EQ(ReadSaveFileNumber(4, kNormal + 1, "Save/SaveData"), 9);
  EXPECT_EQ(ReadSaveFileNumber(4, kNormal, "Save/SaveData"), 1);
}

TEST_F(SaveFileTest, SaveGameRefusesNamesOutsideTheGame) {
  EXPECT_FALSE(SaveGame(0, "C:x.sav"));
  EXPECT_FALSE(SaveGame(0, "a..b.sav"));
  EXPECT_TRUE(Reports().empty());
  TestPlayFlag = 1;
  EXPECT_FALSE(SaveGame(0, "../x.sav"));
  TestPlayFlag = 0;
  EXPECT_EQ(Reports().size(), 1u);
  ReplayPlaying = true;
  EXPECT_TRUE(SaveGame(9, "Save/SaveData"));
  ReplayPlaying = false;
  EXPECT_FALSE(fs::exists(GamePath("Save/SaveData09.sav")));
}

TEST_F(SaveFileTest, SavesFollowLinksInsideTheGameFolderOnly) {
  gVariables.SetNumberVariable(kNormal, 5, nullptr);
  ASSERT_TRUE(SaveGame(3, "Mine/SaveData"));
  ScratchFolder player{"saves-player"};
  fs::copy_file(GamePath("Mine/SaveData03.sav"), player.Path() / "SaveData03.sav");
  fs::create_directory_symlink(player.Path(), GamePath("Save"));
  gSaveStore = SaveDataStore();
  ClearRecordedCalls();
  const std::string refused =
      "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください";

  // Neither read, nor made, nor written where the link leads.
  EXPECT_EQ(ReadSaveFileNumber(3, kNormal, "Save/SaveData"), 0);
  EXPECT_FALSE(SaveGame(4, "Save/SaveData"));
  WriteSaveFileNumber(5, kNormal, 9, "Save/SaveData");
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].arguments[1], refused);
  EXPECT_EQ(Reports()[1].arguments[1], refused);
  EXPECT_EQ(std::distance(fs::directory_iterator(player.Path()), fs::directory_iterator()), 1);

  // A link that stays in the game folder leads the save where it points.
  fs::create_directory_symlink("Mine", GamePath("Inner"));
  ClearRecordedCalls();
  gVariables.SetNumberVariable(kNormal, 6, nullptr);
  ASSERT_TRUE(SaveGame(3, "Inner/SaveData"));
  EXPECT_TRUE(fs::is_symlink(GamePath("Inner")));
  gSaveStore = SaveDataStore();
  EXPECT_EQ(ReadSaveFileNumber(3, kNormal, "Mine/SaveData"), 6);
  EXPECT_TRUE(Reports().empty());
}

// Beside its "Save" folder the game ships a "save" folder with a save of the
// same name in lower case: a slot is read from the file its write makes.
TEST_F(SaveFileTest, ASlotIsReadFromTheFileItsWriteMakes) {
  fs::create_directories(GamePath("Save"));
  fs::create_directories(GamePath("save"));
  gVariables.SetNumberVariable(kNormal, 99, nullptr);
  ASSERT_TRUE(SaveGame(1, "save/savedata"));
  gSaveStore = SaveDataStore();
  gVariables.SetNumberVariable(kNormal, 8, nullptr);
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  ASSERT_TRUE(fs::exists(GamePath("Save/SaveData01.sav")));
  ASSERT_TRUE(fs::exists(GamePath("save/savedata01.sav")));
  gSaveStore = SaveDataStore();
  EXPECT_EQ(ReadSaveFileNumber(1, kNormal, "Save/SaveData"), 8);
  EXPECT_TRUE(Reports().empty());
}

// The game ships "Save" as a link to "slots", stored as "Slots": the check
// finds the slot there, where the write puts it. The read and the setting
// aside of a bad save (beside it, under the slot's name) act on that same
// file, and the reports name the slot as the game named it.
TEST_F(SaveFileTest, ASaveIsReadAndSetAsideWhereTheCheckFoundIt) {
  fs::create_directories(GamePath("Slots"));
  fs::create_directory_symlink("slots", GamePath("Save"));
  gVariables.SetNumberVariable(kNormal, 8, nullptr);
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  ASSERT_TRUE(fs::exists(GamePath("Slots/SaveData01.sav")));
  gSaveStore = SaveDataStore();
  EXPECT_EQ(ReadSaveFileNumber(1, kNormal, "Save/SaveData"), 8);

  std::vector<uint8_t> damaged = kVectorBody;
  damaged[0] = 24;
  WriteBytes(GamePath("Slots/SaveData02.sav"), PlainSave(damaged));
  WriteBytes(GamePath("Slots/SaveData03.sav"), PlainSave(Header("Other", 142)));
  ClearRecordedCalls();
  EXPECT_FALSE(gSaveStore.ReadSaveFile(2, false, false, "Save/SaveData"));
  EXPECT_FALSE(gSaveStore.ReadSaveFile(3, false, false, "Save/SaveData"));
  EXPECT_TRUE(fs::exists(GamePath("Slots/savedata02.sav.broken")));
  EXPECT_TRUE(fs::exists(GamePath("Slots/savedata03.sav.anotherGame")));
  EXPECT_TRUE(fs::is_symlink(GamePath("Save")));
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].arguments[1], "セーブデータが破損しています、.brokenファイルに置き換えました");
  EXPECT_EQ(Reports()[1].arguments[3], "ファイル 「" + LowerCasePath(GameFolder + "Save/SaveData03.sav") +
                                           ".anotherGame」 を削除して下さい");
}

TEST_F(SaveFileTest, ASaveInsideTheGameArchiveReadsLikeALooseOne) {
  gVariables.SetNumberVariable(kNormal + 2, 4321, nullptr);
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  ArchiveWriter writer;
  writer.AddFile("Init.sav", ReadBytes(GamePath("Save/SaveData01.sav")), ArchiveCoding::Lz);
  ASSERT_TRUE(writer.WriteTo(GamePath("Packed.yorv").string()));
  struct ArchiveExtension {
    ArchiveExtension() { SetArchiveExtensionWide(u"yorv"); }
    ~ArchiveExtension() {
      SetArchiveExtensionWide(nullptr);
      CloseUnreferencedArchives(1);
    }
  } extension;
  gSaveStore = SaveDataStore();

  EXPECT_EQ(ReadSaveFileNumber(0, kSaveStateFlag, "Packed/Init.sav"), 1);
  EXPECT_EQ(ReadSaveFileNumber(0, kNormal + 2, "Packed/Init.sav"), 4321);
  EXPECT_TRUE(gSaveStore.missingNames.empty());
  gVariables.SetNumberVariable(kNormal + 2, 0, nullptr);
  ASSERT_TRUE(gSaveStore.ReadSaveFile(0, true, false, "Packed/Init.sav"));
  EXPECT_EQ(gVariables.GetNumberVariable(kNormal + 2, 0, nullptr), 4321);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveFileTest, WrongByteSumEndsTheProgramAndKeepsEveryByte) {
  ASSERT_TRUE(SaveGame(6, "Save/SaveData"));
  std::vector<uint8_t> bytes = ReadBytes(GamePath("Save/SaveData06.sav"));
  bytes[2] = static_cast<uint8_t>(bytes[2] + 1);
  WriteBytes(GamePath("Save/SaveData06.sav"), bytes);
  gSaveStore = SaveDataStore();
  EXPECT_EXIT(
      {
        WriteSaveFileNumber(2, kNormal, 31, "Save/SaveData");
        SetDataFileExitHook([](int status) {
          for (const LoggedCall& call : InterpreterHarness::Reports()) std::fputs(call.arguments[1].c_str(), stderr);
          std::fflush(stderr);
          std::_Exit(status);
        });
        gSaveStore.ReadSaveFile(6, false, false, "Save/SaveData");
      },
      ::testing::ExitedWithCode(1), "savedata06\\.sav");
  EXPECT_FALSE(fs::exists(GamePath("Save/SaveData06.sav")));
  EXPECT_EQ(ReadBytes(GamePath("Save/savedata06.sav.broken")), bytes);
  // The save queued earlier in the frame was written by the report's flush.
  EXPECT_GT(fs::file_size(GamePath("Save/SaveData02.sav")), 21u);
}


// Test play reads the common events again with the load itself (play does at
// the next frame): the inserted file and its names are forgotten with them.
TEST_F(SaveFileTest, ALoadInTestPlayReadsTheCommonEventsAgain) {
  const int savedTestPlay = TestPlayFlag;
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  const size_t fileCommons = gCommonEvents.size();
  const int32_t inserted = static_cast<int32_t>(fileCommons);
  for (int testPlay : {0, 1}) {
    SCOPED_TRACE(testPlay);
    TestPlayFlag = testPlay;
    gCommonEvents.ResizeCommonEventList(fileCommons + 1);
    gCommonEvents[fileCommons].name = "Inserted";
    InsertedCommonEventFiles["Extra.common"] = inserted;
    CommonEventNameIndex["Inserted"] = inserted;
    ASSERT_TRUE(gSaveStore.ReadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_EQ(gCommonEvents.size(), testPlay != 0 ? fileCommons : fileCommons + 1);
    EXPECT_EQ(InsertedCommonEventFiles.empty(), testPlay != 0);
    EXPECT_EQ(CommonEventNameIndex.count("Inserted"), testPlay != 0 ? 0u : 1u);
  }
  TestPlayFlag = savedTestPlay;
  InsertedCommonEventFiles.clear();
  RebuildCommonEventNameIndex(gCommonEvents);
}

TEST_F(SaveFileTest, LoadShowsTheSavedShadowAndTheTitleAgain) {
  const int savedTestPlay = TestPlayFlag;
  gScreenState.PlayerImageIndex = 0x1234;  // only the low byte reaches the player
  gPlayer.ImageIndexList = {9};
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  for (int testPlay : {0, 1}) {
    SCOPED_TRACE(testPlay);
    TestPlayFlag = testPlay;
    InfoLineMode = 1;
    gPlayer.ImageIndexList = {7};
    ASSERT_TRUE(gSaveStore.ReadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_EQ(gScreenState.PlayerImageIndex, 0x1234);
    EXPECT_EQ(gPlayer.ImageIndexList.at(0), 0x34);
    // Test play keeps the rate line it shows.
    EXPECT_EQ(InfoLineMode, testPlay != 0 ? 1 : -10);
  }
  TestPlayFlag = savedTestPlay;
  InfoLineMode = 0;
}

TEST_F(SaveFileTest, LoadOfASaveWithoutTheVariableDatabaseEndsTheGame) {
  gSaveParts = EmptyParts();
  gBasicInfo.texts.at(0) = "T";
  const std::vector<uint8_t> bytes = PlainSave(kVectorBody);
  WriteBytes(GamePath("NoDatabase.sav"), bytes);
  gVariables.SetNumberVariable(kNormal + 1, 77, nullptr);
  // The load command runs at line 7 of map event 4; its interpreter, gone
  // with the load, is forgotten, and the report names where the load was.
  EventInterpreter& main = gScreenState.mainInterpreter;
  main.eventId = 9;
  main.line = 3;
  RunningInterpreter = ProcessingPoint{4, -1, 7, &main};
  ErrorLogFolder log;
  // A fault ends the game: status 1.
  EXPECT_EXIT(gSaveStore.ReadSaveFile(0, true, false, "NoDatabase.sav"),
              ::testing::ExitedWithCode(1), "");
  RunningInterpreter = ProcessingPoint();
  EXPECT_EQ(log.Entries(),
            (std::vector<std::string>{
                "マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します",
                "処理地点:【マップEv 4 行 7 】", "", "--------------------"}));
  // Read into a snapshot, the save is kept as it is and the game was not touched
  // before the end.
  EXPECT_EQ(ReadBytes(GamePath("NoDatabase.sav")), bytes);
  EXPECT_TRUE(gSaveStore.ReadSaveFile(0, false, false, "NoDatabase.sav"));
  EXPECT_EQ(gVariables.GetNumberVariable(kNormal + 1, 0, nullptr), 77);
}

// The real parts, each read logged first; the map state's with the stop flag
// of that moment, the player's with whether the live variables point at the
// live screen state.
SavePartTable LoggedParts() {
  SavePartTable table = RealSaveParts();
  table.readMapState = [](MapState& state, bool live) {
    LogCall("ReadMapStateFromSave", {live ? "1" : "0", std::to_string(gSystemState.StopFrameFlag)});
    return RealSaveParts().readMapState(state, live);
  };
  table.readScreenState = [](ScreenState& state) {
    LogCall("ReadScreenStateFromSave");
    return RealSaveParts().readScreenState(state);
  };
  table.readPlayer = [](Game_Player& player) {
    LogCall("ReadPlayerFromSave", {gVariables.screenState == &gScreenState ? "1" : "0"});
    return RealSaveParts().readPlayer(player);
  };
  table.readPictures = [](PictureList& pictures, bool live) {
    LogCall("ReadPicturesFromSave", {live ? "1" : "0"});
    return RealSaveParts().readPictures(pictures, live);
  };
  return table;
}

TEST_F(SaveFileTest, ALiveLoadReadsTheFileAsideFirstThenRebuildsTheGameInOrder) {
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  gSaveParts = LoggedParts();
  gSystemState.StopFrameFlag = 0;
  ClearRecordedCalls();
  ASSERT_TRUE(gSaveStore.ReadSaveFile(1, true, false, "Save/SaveData"));
  std::vector<std::string> calls;
  for (const LoggedCall& call : LoggedCalls()) {
    // Which graphs go depends on the tests before.
    calls.push_back(call.name == "DeleteGraphHandle" ? call.name : call.Text());
  }
  EXPECT_EQ(calls,
            (std::vector<std::string>{
                // Every check is made on a copy read aside: the game is untouched.
                "ReadMapStateFromSave(0,0)", "ReadScreenStateFromSave",
                "SetMouseCursorVisible(1)", "ReadPlayerFromSave(1)", "ReadPicturesFromSave(0)",
                // Transition buffers, font faces and the font cache, then the
                // databases (stop flag set) and the parts in file order.
                "DeleteGraphHandle", "DeleteGraphHandle", "CreateEmptyGraph(640,480,0)",
                "CreateEmptyGraph(640,480,0)", "SetDefaultFontSize(10)",
                "SetDefaultFontThickness(5)", "CheckFontNameInstalled(Yu Gothic UI,-1)",
                "CheckFontNameInstalled(Meiryo,-1)", "SetDefaultFontName(MS Gothic,7)",
                "ResetAllFontHandles", "ResetAllFontHandles", "ResetAllFontHandles",
                "ReadMapStateFromSave(1,1)", "ReadScreenStateFromSave",
                "SetMouseCursorVisible(1)", "ReadPlayerFromSave(1)", "ReadPicturesFromSave(1)",
                // One font face per saved name.
                "ResetAllFontHandles", "ResetAllFontHandles", "ResetAllFontHandles",
                "ResetAllFontHandles", "ResetAllFontHandles"}));
}

TEST_F(SaveFileTest, ASaveCutWhereItsVariableDatabaseStartsIsDamagedAndPlayGoesOn) {
  gSaveParts = EmptyParts();
  gBasicInfo.texts.at(0) = "T";
  // The body up to the byte 111 that opens the database: no type count follows.
  const std::vector<uint8_t> body(kVectorBody.begin(), kVectorBody.end() - 6);
  ASSERT_EQ(body.back(), 0x6F);
  const std::vector<uint8_t> bytes = PlainSave(body);
  WriteBytes(GamePath("cut.sav"), bytes);
  gVariables.SetNumberVariable(kNormal + 1, 77, nullptr);
  gSystemState.SceneMode = 1;
  // Damage comes first: the file is kept aside and the game is not ended.
  EXPECT_FALSE(gSaveStore.ReadSaveFile(0, true, false, "cut.sav"));
  EXPECT_FALSE(fs::exists(GamePath("cut.sav")));
  EXPECT_EQ(ReadBytes(GamePath("cut.sav.broken")), bytes);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].arguments[1], "セーブデータが破損しています、.brokenファイルに置き換えました");
  EXPECT_EQ(gSystemState.SceneMode, 1);
  EXPECT_EQ(gVariables.GetNumberVariable(kNormal + 1, 0, nullptr), 77);
}

}  // namespace
