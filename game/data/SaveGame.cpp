// The save command's save, the variables inside save files and the
// frame-end write-back.
#include <string>

#include "game/data/SaveDataStore.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/ReplacingWrite.h"

namespace {

// Ids in these ranges read as 0 and are never written.
bool RefusedSelfNumber(int32_t id) {
  return (id >= 1100000 && id <= 1199999) || (id >= 1600000 && id <= 1699999);
}

// Only the upper range is refused for strings; ids in the lower range are served.
bool RefusedSelfString(int32_t id) { return id >= 1600000 && id <= 1699999; }

GameStateSnapshot* CachedSnapshot(int32_t slot, const std::string& name) {
  // Uses the same lower-cased key that ReadSaveFile caches under.
  auto found = gSaveStore.snapshots.find(LowerCasePath(SaveFilePath(slot, name)));
  return found == gSaveStore.snapshots.end() ? nullptr : &found->second;
}

// The snapshot to change, read from its file when it can be; a missing or
// damaged file starts from an empty state and is made to exist at once
// without losing what an existing file holds.
GameStateSnapshot& SnapshotToWrite(int32_t slot, const std::string& name, std::string& path) {
  path = SaveFilePath(slot, name);
  const std::string key = LowerCasePath(path);
  const bool wasCached = gSaveStore.cachedNames.count(key) != 0;
  gSaveStore.ReadSaveFile(slot, false, false, name);
  const bool cached = gSaveStore.cachedNames.count(key) != 0;
  GameStateSnapshot& snapshot = gSaveStore.SnapshotFor(key);
  if (!cached) snapshot.ResetToEmpty();
  if (!(wasCached && cached)) {
    MakeFolderChain(ReplaceAll(path, GameFolder, ""), GameFolder);
    // Made, or found replaceable, without writing anything, where the slot
    // really lies: asked only what the replacing save will need.
    const std::string real = ResolveGamePath(path);
    if (real.empty() || !platform::MakeFileToReplace(real)) {
      ShowErrorWindow(
          false,
          LookupMessage(
              u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
          path, MakeProcessingPointText());
    }
  }
  return snapshot;
}

void QueueWriteBack(const std::string& path) {
  const std::string key = LowerCasePath(path);
  // writeBack is keyed by the path as given, while the cache keys are lower-cased. Marking the
  // path cached lets later reads in the same frame use the changed snapshot instead of the
  // unwritten file.
  gSaveStore.writeBack[path] = 1;
  gSaveStore.missingNames.erase(key);
  gSaveStore.cachedNames[key] = true;
}

}  // namespace

bool SaveGame(int32_t slot, const std::string& name) {
  // During a replay, saving reports success and writes nothing.
  if (ReplayPlaying) return true;
  // Slot 0 names that contain ':' or ".." are refused, and the test-only report appears only when
  // TestPlayFlag is set.
  if (slot == 0 && (name.find(':') != std::string::npos || name.find("..") != std::string::npos)) {
    if (TestPlayFlag != 0) {
      ShowErrorWindow(
          true,
          LookupMessage(
              u"[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
          LookupMessage(u"ゲームフォルダ外部にはファイル出力できません。"), MakeProcessingPointText());
    }
    return false;
  }
  const std::string path = SaveFilePath(slot, name);
  GameStateSnapshot& snapshot = gSaveStore.SnapshotFor(LowerCasePath(path));
  snapshot.variables = gVariables;
  snapshot.screenState = gScreenState;
  snapshot.mapState = gMapState;
  snapshot.player = gPlayer;
  snapshot.pictures = gPictures;
  snapshot.variableDatabase = gVariableDatabase;
  // Aims the copied variables at the snapshot's own screen state and not at the live gScreenState.
  snapshot.variables.screenState = &snapshot.screenState;
  // Set before the write, so the saved screen state does not carry it; only the live state does.
  gScreenState.saveValue = slot;
  return gSaveStore.WriteSaveFile(kSaveBySaveCommand, path);
}

int32_t ReadSaveFileNumber(int32_t slot, int32_t id, const std::string& name) {
  // A failed read, or a file whose snapshot is missing, also answers 0, the same as a variable
  // that holds 0.
  if (slot < 0 || RefusedSelfNumber(id)) return 0;
  if (!gSaveStore.ReadSaveFile(slot, false, false, name)) return 0;
  GameStateSnapshot* snapshot = CachedSnapshot(slot, name);
  if (snapshot == nullptr) return 0;
  return snapshot->variables.GetNumberVariable(id, 0, &snapshot->variableDatabase);
}

std::string ReadSaveFileString(int32_t slot, int32_t id, const std::string& name) {
  // Unlike the other failures, a negative slot answers with a message text instead of an empty
  // string.
  if (slot < 0) return LookupMessage(u"ERROR -1番目以下のデータを読みに行っています");
  if (RefusedSelfString(id)) return {};
  if (!gSaveStore.ReadSaveFile(slot, false, false, name)) return {};
  GameStateSnapshot* snapshot = CachedSnapshot(slot, name);
  if (snapshot == nullptr) return {};
  std::string text;
  snapshot->variables.GetStringVariable(text, id, 0, &snapshot->variableDatabase);
  return text;
}

void WriteSaveFileNumber(int32_t slot, int32_t id, int32_t value, const std::string& name) {
  if (slot < 0 || RefusedSelfNumber(id)) return;
  std::string path;
  GameStateSnapshot& snapshot = SnapshotToWrite(slot, name, path);
  snapshot.variables.SetNumberVariable(id, value, &snapshot.variableDatabase);
  // The file is written at frame end and not here, so several writes in one frame end up in a
  // single save.
  QueueWriteBack(path);
}

void WriteSaveFileString(int32_t slot, int32_t id, const std::string& text,
                         const std::string& name) {
  if (slot < 0 || RefusedSelfString(id)) return;
  std::string path;
  GameStateSnapshot& snapshot = SnapshotToWrite(slot, name, path);
  snapshot.variables.SetStringVariable(id, &snapshot.variableDatabase, text);
  QueueWriteBack(path);
}

void FlushPendingSaves() {
  // A report raised inside a save's own reading or writing waits: saves
  // never nest on the one cursor.
  if (gSaveStore.busy) return;
  // Moving the queue out lets WriteSaveFile set its own writeBack[path] = 0 entries without
  // changing the map being looped over.
  std::map<std::string, int32_t> pending = std::move(gSaveStore.writeBack);
  // A moved-from map is valid but unspecified, so it is emptied explicitly.
  gSaveStore.writeBack.clear();
  for (const auto& [path, queued] : pending) {
    if (queued == 1) gSaveStore.WriteSaveFile(kSaveAtFrameEnd, path);
  }
  // Removes the 0 entries that each WriteSaveFile call added during the loop.
  gSaveStore.writeBack.clear();
}
