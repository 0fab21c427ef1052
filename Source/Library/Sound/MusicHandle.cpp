// The music handles' front end: check, stop, deletion and upkeep, and the
// current background music.
#include "Sound/MusicHandle.h"

#include <cstring>

#include "HandleEach.h"
#include "Memory.h"
#include "Sound/MidiOutput.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundPlay.h"
#include "Sound/SoundSystem.h"

BackgroundMusic gBackgroundMusic;

namespace {

// The record of a valid music handle while the output is open, else null.
MusicHandle* UsableMusic(int music) {
  if (IsSoundOutputStarted() == 0) return nullptr;
  return reinterpret_cast<MusicHandle*>(AwaitSoundLayerHandle(music, HandleTypeMusic, 0));
}

// Stops and deletes the background music when it is a sound handle.
void EndBackgroundSound() {
  StopSoundHandle(gBackgroundMusic.handle, 0);
  FreeHandle(gBackgroundMusic.handle, 0, nullptr);
  gBackgroundMusic = BackgroundMusic{};
}

int StopMusicRecord(MusicHandle* record) {
  if (gBackgroundMusic.handle != 0 && gBackgroundMusic.isSound != 0) {
    EndBackgroundSound();
    return 0;
  }
  gSoundOutputState.midiLoopRequest = 0;
  if (StopMusicWin(record) != 0) return -1;
  record->playing = 0;
  record->playState = 0;
  return 0;
}

}  // namespace

int InitMusicHandle(HandleHeader* data) {
  reinterpret_cast<MusicHandle*>(data)->volume = 255;
  return 0;
}

int IsMusicHandlePlaying(int music) {
  MusicHandle* record = UsableMusic(music);
  if (record == nullptr) return -1;
  if (gBackgroundMusic.handle != 0 && gBackgroundMusic.isSound != 0) {
    return IsSoundHandlePlaying(gBackgroundMusic.handle);
  }
  return IsMusicPlayingWin(record);
}

int StopMusicHandle(int music) {
  MusicHandle* record = UsableMusic(music);
  if (record == nullptr) return -1;
  return StopMusicRecord(record);
}

int StopMusicPlayback() {
  if (gBackgroundMusic.handle == 0) return 0;
  if (gBackgroundMusic.isSound != 0) {
    EndBackgroundSound();
    return 0;
  }
  const int music = gBackgroundMusic.handle;
  StopMusicHandle(music);
  FreeHandle(music, 0, nullptr);
  gBackgroundMusic = BackgroundMusic{};
  return 0;
}

int ProcessMusicHandles() {
  if (IsSoundOutputStarted() == 0) return -1;
  if (HandleTypeTable[HandleTypeMusic].registered == 0) return -1;
  int result = 0;
  ForEachHandleSlot<MusicHandle>(HandleTypeMusic, [&result](MusicHandle* record) {
    // The first failure ends the pass.
    if (result == 0 && record->playing != 0 && ProcessMusicWin(record) != 0) result = -1;
  });
  return result;
}

int FreeMusicHandleData(HandleHeader* data) {
  auto* record = reinterpret_cast<MusicHandle*>(data);
  if (IsMusicPlayingWin(record) == 1) StopMusicRecord(record);
  if (ReleaseMusicWin(record) != 0) return -1;
  if (record->midiData != nullptr) {
    // The piece may be a game's own data: nothing of it stays in freed memory.
    std::memset(record->midiData, 0, static_cast<size_t>(record->midiSize));
    TrackedFree(record->midiData);
    record->midiData = nullptr;
    record->midiSize = 0;
  }
  return 0;
}
