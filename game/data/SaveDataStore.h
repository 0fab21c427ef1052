// The save files: one snapshot per save-file name kept in memory, the names
// known to hold a readable file or to be missing, and the files to write
// back at the end of the frame. Saves go to a temporary file in the same
// folder that replaces the old file only once it was written whole; a load
// touches the live game only after the file passed every check. Main thread
// only; the game has one store, gSaveStore.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "game/data/GameStateSnapshot.h"

constexpr uint8_t kSaveFileGuardByte = 25;
constexpr uint16_t kSaveFileVersion = 142;
constexpr int kSaveHeadBytes = 20;

// Write modes of WriteSaveFile.
constexpr int kSaveBySaveCommand = 1;
constexpr int kSaveAtFrameEnd = 2;

class SaveDataStore {
 public:
  // Lower-cased path -> snapshot.
  std::map<std::string, GameStateSnapshot> snapshots;
  // Lower-cased path -> the snapshot holds the file's content.
  std::map<std::string, bool> cachedNames;
  // Lower-cased path -> the file was found missing.
  std::map<std::string, bool> missingNames;
  // The file being read, as named and where it really lies (the path the
  // game-folder check answered, which is the one read and renamed aside).
  std::string currentFileName;
  std::string currentFile;
  // Path as the caller gave it -> 1 when it is to be written at frame end.
  std::map<std::string, int32_t> writeBack;

  // The snapshot of the lower-cased path, made when there is none.
  GameStateSnapshot& SnapshotFor(const std::string& key);

  // Writes the snapshot of path (mode 1 save command, 2 frame end). True
  // when the file was replaced whole; on failure the old file is untouched.
  bool WriteSaveFile(int mode, const std::string& path);
  // slot > 0: name is a prefix; 0: name is the file. With neither load nor
  // replay only makes sure the store holds the file's snapshot. True when
  // read.
  bool ReadSaveFile(int32_t slot, bool load, bool replay, const std::string& name);
  // Reads and checks the header at gSaveDataCursor; a save of another game
  // or a newer version is renamed aside and reported.
  bool ReadSaveFileHeader();
  // Drops every snapshot and the cached and missing names.
  void ClearSaveDataStore();

  // True while a save is being written or read: the cursor is taken.
  bool busy = false;
};

// Writes the header (the game title, the version) at gSaveDataCursor.
void WriteSaveFileHeader();

// The path of a save as the readers form it: the game folder and
// "<name><slot as %.2i>.sav" (slot != 0), or the name for slot 0 (an absolute
// name, one holding ":\", without the game folder).
std::string SaveFilePath(int32_t slot, const std::string& name);
// ASCII lower case of every byte.
std::string LowerCasePath(std::string path);

// Copies the live game into the file's snapshot and writes it.
bool SaveGame(int32_t slot, const std::string& name);

// Variables inside save files, answered from the store's snapshots.
int32_t ReadSaveFileNumber(int32_t slot, int32_t id, const std::string& name);
std::string ReadSaveFileString(int32_t slot, int32_t id, const std::string& name);
void WriteSaveFileNumber(int32_t slot, int32_t id, int32_t value, const std::string& name);
void WriteSaveFileString(int32_t slot, int32_t id, const std::string& text,
                         const std::string& name);

// Writes every save file queued for write-back. A flush asked for while a
// save is being read or written waits for the next one.
void FlushPendingSaves();
