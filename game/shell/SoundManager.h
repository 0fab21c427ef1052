// The game's audio manager: background music (BGM), background sound (BGS)
// and sound effects (SE) by system-database entry or by file name, played
// through the library's sound handles or, for MIDI music, the MIDI library;
// with the fades run frame by frame, the delayed effect queue, and the
// loading side (loading, caches, release). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Sound types: 0 BGM, 1 BGS, 2 SE (system-database types 1, 2 and 3).
constexpr int kSoundTypeBgm = 0;
constexpr int kSoundTypeBgs = 1;
constexpr int kSoundTypeSe = 2;
// PlaySoundByName's answer when it completed the request itself.
constexpr int kSoundRequestDone = -10;

// Paths (data folder + file name) of sounds loaded by name → their handle:
// map 0 for BGM and BGS, map 1 for SE (sound type ÷ 2).
std::array<std::map<std::string, int32_t>, 2>& SoundNameCache();

// A by-name request's text: the file name, then optional lines of volume,
// frequency and loop position (each read like atoi; the last line runs to the
// end). CRs are dropped. False when it names nothing: an empty text, or a
// first LF at position 0 or 1.
struct SoundRequestText {
  std::string name;
  int extraLines = 0;  // 0 to 3 values given
  int32_t volume = 0;
  int32_t frequency = 0;
  int32_t loopPosition = 0;
};
bool ParseSoundRequestText(const std::string& text, SoundRequestText& request);

class SoundManager {
 public:
  // A BGM or BGS channel. The system variables and the map music write its
  // target volume, frequency, fade-in start volume and, with no fade
  // running, its fade counters directly; the update carries them on.
  struct Channel {
    int32_t fadingHandle = 0;  // the previous sound, fading out
    int32_t currentHandle = 0;
    int32_t framesLeft = -1;  // -1: no fade running
    int32_t fadeLength = -1;
    int32_t targetVolume = 100;  // percent, after the master volume
    int32_t frequency = 100;     // percent
    int32_t fadeOutStartVolume = 0;
    int32_t fadeInStartVolume = 0;
  };
  // One entry per started or waiting effect, in request order.
  struct SoundEffectQueue {
    std::vector<int32_t> handles;  // -1: a stop request
    std::vector<int32_t> delays;   // frames; -1 once started
    std::vector<int32_t> groups;
  };

  std::array<std::map<int32_t, int32_t>, 3> handleMaps;  // sound id → handle
  std::map<int32_t, int32_t> baseFrequencies;            // handle → Hz when loaded
  std::map<int32_t, int32_t> loopPoints;                 // handle → sample
  std::map<int32_t, int32_t> loopEnds;
  std::array<Channel, 2> channels;  // BGM, BGS
  SoundEffectQueue effectQueue;
  std::vector<int32_t> midiFlags;  // by BGM id: 0 sampled, 1 MIDI song, -1 MIDI file missing
  uint8_t currentIsMidi = 0;
  uint8_t previousWasMidi = 0;
  uint8_t midiPreloaded = 0;
  int32_t midiSongId = 0;  // BGM id + 1 of the MIDI music
  std::vector<int32_t> lingeringEffects;
  double volumeScale = 2.5;

  // Empties both name caches as well.
  SoundManager();
  SoundManager(const SoundManager&) = default;
  SoundManager& operator=(const SoundManager&) = default;

  // Time: fade frames (BGM, BGS) or start delay (SE); position: start in ms
  // (BGM, BGS); group: SE only, not 0 plays a private duplicate. Id -1 (or
  // 65535) stops the channel.
  int PlaySoundByType(int type, int id, int time, int position, int group);
  // The ring id to play with PlaySoundByType, kSoundRequestDone when the
  // request was completed here, -1 when the text names nothing.
  int PlaySoundByName(int type, int fade, int loopPosition, int volume, int frequency, int position,
                      const std::string& fileText);
  void PlaySystemSE(int id);
  // -1 every queued effect, 0 group 0 and every loaded or lingering effect,
  // any other value that group only.
  void StopSoundEffects(int group);
  // Once per game frame.
  void UpdateSoundManager();

  // Loading and caches.
  bool LoadSystemSound(int type, int id);
  void LoadSoundByName(int type, int ringId, const std::string& fileName);
  void PreloadMidiList();
  void ReadLoopTags(int32_t handle, const uint8_t* image, size_t size);
  bool ReleaseSoundHandle(int type, int id);
  void ReleaseSoundByHandle(int type, int32_t handle);
  bool FreeUnusedSounds(bool all);
  bool ResetSoundLists();
  void PrepareSoundTables();
  // A sound recorded by name in a save, set up again in ring entry `entry`:
  // loaded by name, entered in the handle map, one more by-name sound counted.
  void RestoreSoundByName(int type, int entry, const std::string& fileName);

 private:
  void PlayBgm(int id, int time, int position);
  void PlayBgs(int id, int time, int position);
  void PlaySe(int id, int time, int group);
  void StartSampledBgm(int id, int time, int position);
  // Field 3's loop time, else the recorded loop point (and loop end).
  void ApplyLoop(int32_t handle, int32_t loopMs, bool withLoopEnd);
  // The percent of the handle's base rate (0: its own rate); the channel's
  // frequency.
  int32_t ApplyFrequency(int32_t handle, int32_t percent);
  void UpdateBgm(int framesPerTick, int dataVersion);
  void UpdateBgs(int framesPerTick);
  void UpdateEffectQueue(int framesPerTick);
  bool QueueUses(int32_t handle) const;
  int32_t LibraryVolume(int percent) const;
};

// For the test-play overlay, read without changing the tables: the handle of
// the loaded sound of a database or ring id of sound type 0 to 2 (0 when
// none), and the paths of the sounds loaded by file name (BGM and BGS, then
// SE, each in path order).
int32_t LoadedSoundHandle(int soundType, int32_t id);
std::vector<std::string> SoundsLoadedByName();
