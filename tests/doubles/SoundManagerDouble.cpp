// Double of the audio manager until it is built: calls are logged in CallLog
// with their arguments; PlaySoundByName answers SoundByNameAnswer.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CallLog.h"
#include "SoundManagerDouble.h"
#include "game/shell/SoundManager.h"

namespace {

// Turns each integer argument into decimal text for the CallLog entry.
std::string I(int value) { return std::to_string(value); }

}  // namespace

// Globals that tests write before a call; nothing here resets them, so a value stays until a test
// overwrites it.
int SoundByNameAnswer = -10;
std::map<std::pair<int, int32_t>, int32_t> LoadedSoundHandles;
std::vector<std::string> SoundPathsLoadedByName;

int SoundManager::PlaySoundByType(int channel, int id, int fadeFrames, int option,
                                  int duplicateFlag) {
  LogCall("PlaySoundByType", {I(channel), I(id), I(fadeFrames), I(option), I(duplicateFlag)});
  return 0;
}

int SoundManager::PlaySoundByName(int channel, int fadeFrames, int option, int volumePercent,
                                  int secondPercent, int option2, const std::string& fileName) {
  LogCall("PlaySoundByName", {I(channel), I(fadeFrames), I(option), I(volumePercent),
                              I(secondPercent), I(option2), fileName});
  // Answers whatever the test put in SoundByNameAnswer, -10 by default, without looking at the
  // file name.
  return SoundByNameAnswer;
}

void SoundManager::PlaySystemSE(int id) { LogCall("PlaySystemSE", {I(id)}); }

void SoundManager::FreeUnusedSounds(int all) { LogCall("FreeUnusedSounds", {I(all)}); }

// Logs the call and reports success for every channel and id, as ReleaseSoundHandle does below.
bool SoundManager::LoadSystemSound(int channel, int id) {
  LogCall("LoadSystemSound", {I(channel), I(id)});
  return true;
}

bool SoundManager::ReleaseSoundHandle(int channel, int id) {
  LogCall("ReleaseSoundHandle", {I(channel), I(id)});
  return true;
}

void SoundManager::ResetSoundLists() { LogCall("ResetSoundLists"); }

void SoundManager::UpdateSoundManager() { LogCall("UpdateSoundManager"); }

void SoundManager::StopSoundEffects(int all) { LogCall("StopSoundEffects", {I(all)}); }

void SoundManager::RestoreSoundByName(int soundType, int entry, const std::string& fileName) {
  LogCall("RestoreSoundByName", {I(soundType), I(entry), fileName});
}

void StopMidiPlayback() { LogCall("StopMidiPlayback"); }

// Looks up the pair (sound type, id) in LoadedSoundHandles; with only (1,5) mapped to 7, asking
// for (1,6) answers 0, and the lookup never adds an entry.
int32_t LoadedSoundHandle(int soundType, int32_t id) {
  auto found = LoadedSoundHandles.find({soundType, id});
  return found != LoadedSoundHandles.end() ? found->second : 0;
}

// Returns by value, so a caller changing the result leaves SoundPathsLoadedByName as it was.
std::vector<std::string> SoundsLoadedByName() { return SoundPathsLoadedByName; }
