// The game's audio manager: music, background sound and sound effects by
// system-database entry or by file name, with fades. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class SoundManager {
 public:
  // Per channel: 0 music, 1 background sound.
  struct ChannelVolume {
    int32_t current = 100;
    int32_t beforeChange = 100;
    int32_t fadeFrames = 1;    // total frames of the volume fade
    int32_t fadeFramesLeft = 0;
  };
  std::array<ChannelVolume, 2> volumes{};
  // -3 while a sound chosen by file name plays.
  int32_t currentBgsId = -1;
  int32_t currentBgmId = -1;
  // Entries of the music and background-sound lists.
  int32_t bgmListSize = 0;
  int32_t bgsListSize = 0;
  // Sound handles of what plays now; -1 none.
  int32_t bgmHandle = -1;
  int32_t bgsHandle = -1;
  // The music plays through the MIDI library.
  uint8_t bgmIsMidi = 0;

  // Channel 0 music, 1 background sound, 2 sound effect; id of the system
  // database's sound list, -1 stops the channel.
  int PlaySoundByType(int channel, int id, int fadeFrames, int option, int duplicateFlag);
  // -10 when nothing is to be started ("INITIALIZE" stops every channel, or
  // the same sound already plays there); otherwise an id for PlaySoundByType.
  // Records volumePercent as the volume of the last sound played by name.
  int PlaySoundByName(int channel, int fadeFrames, int option, int volumePercent,
                      int secondPercent, int option2, const std::string& fileName);
  // Plays the system database's sound effect when its file name is not empty.
  void PlaySystemSE(int id);
  // all 0: only the handles that no channel uses.
  void FreeUnusedSounds(int all);
  // Loads the sound of a system-database entry without playing it; true also
  // when nothing needs loading.
  bool LoadSystemSound(int channel, int id);
  // Releases the loaded sound of one entry.
  bool ReleaseSoundHandle(int channel, int id);
  // Sizes the channels' lists from the system database, clears the name
  // caches and channel states, volumes back to 100.
  void ResetSoundLists();
  // Once a frame: fades and the end of sounds.
  void UpdateSoundManager();
  // all 0: the effects that ended only.
  void StopSoundEffects(int all);
  // Sound type 0 music, 1 background sound: loads the file by name for the
  // system-database entry, enters its handle under that entry and counts one
  // more sound played by name.
  void RestoreSoundByName(int soundType, int entry, const std::string& fileName);
};

// Stops the MIDI player's playback when the MIDI library is loaded.
void StopMidiPlayback();

// For the test-play overlay, read without changing the tables: the handle of
// the loaded sound of a database or ring id of sound type 0 to 2 (0 when
// none), and the paths of the sounds loaded by file name (BGM and BGS, then
// SE, each in path order).
int32_t LoadedSoundHandle(int soundType, int32_t id);
std::vector<std::string> SoundsLoadedByName();
