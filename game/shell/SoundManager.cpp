// Requests, fades and the effect queue of the audio manager.
#include "game/shell/SoundManager.h"

#include <algorithm>
#include <cmath>

#include "Handle.h"
#include "Main/Windows/MessagePump.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundPlay.h"
#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/MidiLibrary.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// kPlayBackground is the play type for effects and kPlayLoop the one for BGM and BGS; kRingSize is
// the number of by-name slots per type after byNameLimits.
constexpr int kPlayBackground = 1;
constexpr int kPlayLoop = 3;
constexpr int kRingSize = 10;

// Field of the sound entry (system-database type = sound type + 1).
int32_t EntryInt(int type, int id, int field) { return gSystemDatabase.ReadDBInt(type + 1, id, field); }
std::string EntryName(int type, int id) { return gSystemDatabase.ReadDBString(type + 1, id, 0); }
// An entry value of 0 means 100 percent; 50 stays 50.
int32_t PercentOr100(int32_t value) { return value == 0 ? 100 : value; }

// MIDI requests are made only while the MIDI library is usable.
bool MidiOn() { return MidiUsable != 0; }

// The MIDI master volume's adjustment near silence, by data version.
int AdjustMidiVolume(int m, int dataVersion) {
  // Versions up to 210 halve any value at or below 0, so -40 becomes -20. Later versions halve
  // only the part below -110, so -130 becomes -120.
  if (dataVersion <= 210) return m <= 0 ? m / 2 : m;
  return m < -110 ? m - (m + 110) / 2 : m;
}

}  // namespace

bool ParseSoundRequestText(const std::string& fileText, SoundRequestText& request) {
  std::string text = fileText;
  // CRs are dropped so that CRLF and LF text parse alike.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  if (text.empty()) return false;
  const size_t firstLf = text.find('\n');
  // A first line of zero or one character is not a name.
  if (firstLf == 0 || firstLf == 1) return false;
  request = SoundRequestText{};
  request.name = text.substr(0, firstLf);
  // A single line is a name alone with extraLines 0, so the caller keeps its own volume, frequency
  // and loop.
  if (firstLf == std::string::npos) return true;
  // The lines after the name fill volume, frequency and loop position in that order. Example:
  // "a.ogg\n80\n120\n5000" gives 80, 120 and 5000 with extraLines 3, and "a.ogg\n80" gives volume
  // 80 with extraLines 1. A trailing newline after the name still counts one line, read from empty
  // text.
  std::array<int32_t*, 3> values{&request.volume, &request.frequency, &request.loopPosition};
  size_t start = firstLf + 1;
  for (int32_t* value : values) {
    // The last value runs to the end of the text.
    const size_t end = request.extraLines == 2 ? std::string::npos : text.find('\n', start);
    *value = LeadingInteger(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    ++request.extraLines;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// The name caches are shared statics, so each new manager starts with them empty.
SoundManager::SoundManager() {
  SoundNameCache()[0].clear();
  SoundNameCache()[1].clear();
}

int32_t SoundManager::LibraryVolume(int percent) const {
  // The product is truncated toward zero: 80 percent at scale 2.5 gives 200.
  return static_cast<int32_t>(percent * volumeScale);
}

bool SoundManager::QueueUses(int32_t handle) const {
  return std::find(effectQueue.handles.begin(), effectQueue.handles.end(), handle) !=
         effectQueue.handles.end();
}

int SoundManager::PlaySoundByType(int type, int id, int time, int position, int group) {
  // 65535 is read as -1, the stop request.
  if (id == 65535) id = -1;
  const int seAndBgm = RuntimeSettings.SEandBGM;
  if (type == kSoundTypeBgm || type == kSoundTypeBgs) {
    // With music off, the request is only recorded as the current id (for ids -1 and above) so
    // that the state still follows the game; nothing plays.
    if (seAndBgm != 2 && seAndBgm != 3) {
      if (id >= -1) (type == kSoundTypeBgm ? gScreenState.currentBgm : gScreenState.currentBgs) = id;
      return 0;
    }
  } else if (type == kSoundTypeSe) {
    if (seAndBgm != 1 && seAndBgm != 3) return 0;
  } else {
    // Unknown types are ignored; every path returns 0.
    return 0;
  }
  // The MIDI list is read before the first request that gets past the sound-off checks.
  if (midiPreloaded == 0) PreloadMidiList();
  // A fade time below 0 counts as 0: every fade lasts at least one frame.
  time = type == kSoundTypeSe ? time : std::max(time, 0);
  if (type == kSoundTypeBgm) {
    PlayBgm(id, time, position);
  } else if (type == kSoundTypeBgs) {
    PlayBgs(id, time, position);
  } else {
    PlaySe(id, time, group);
  }
  return 0;
}

void SoundManager::PlayBgm(int id, int time, int position) {
  Channel& c = channels[kSoundTypeBgm];
  // The same id again does not restart the music. A nonzero position seeks instead, and the
  // entry's volume is recorded again.
  if (id == gScreenState.currentBgm) {
    if (id < 0) return;
    if (position != 0) {
      if (currentIsMidi != 0) {
        if (MidiOn()) {
          MidiStop(0);
          MidiPlay(1, midiSongId, position, 0, 0);
        }
      } else {
        StopSoundHandle(c.currentHandle, 0);
        SetSoundHandlePlayTime(position, c.currentHandle);
        PlaySoundHandle(c.currentHandle, kPlayLoop, 0);
      }
    }
    gSystemState.soundValues2[0] = PercentOr100(EntryInt(kSoundTypeBgm, id, 1));
    return;
  }
  // A fade-out still running from an earlier change is cut off now unless its handle is the one
  // the new id uses, so at most one handle fades at a time.
  if (c.fadingHandle != 0 && c.fadingHandle != handleMaps[kSoundTypeBgm][id]) {
    ChangeSoundHandleVolume(0, c.fadingHandle);
    ReleaseSoundByHandle(kSoundTypeBgm, c.fadingHandle);
  }
  // When the music before the current one was MIDI and the current one is sampled, that MIDI song
  // is stopped at once with a 1 ms wait.
  if (previousWasMidi != 0 && currentIsMidi == 0 && MidiOn()) {
    MidiStop(0);
    WaitMilliseconds(1);
  }
  // The current music becomes the fading one: its kind moves to previousWasMidi and its handle to
  // fadingHandle.
  previousWasMidi = currentIsMidi;
  c.fadingHandle = c.currentHandle;
  if (id == -1) {
    c.fadeOutStartVolume = c.targetVolume;
    currentIsMidi = 0;
    c.targetVolume = 0;
    // A stop with time 0 deletes a database id's handle at once and zeroes its entry. A ring
    // slot's handle is only zeroed here, since its name cache entry still holds it.
    if (time == 0) {
      const int32_t current = gScreenState.currentBgm;
      int32_t& handle = handleMaps[kSoundTypeBgm][current];
      // A ring sound's handle stays in its name cache.
      if (current >= 0 && current < gSystemState.byNameLimits[kSoundTypeBgm]) DeleteGraphHandle(handle);
      baseFrequencies[handle] = 0;
      handle = 0;
    }
    gScreenState.currentBgm = -1;
    c.currentHandle = 0;
    // Fades last time + 1 frames: time 0 gives 1 frame, time 30 gives 31.
    c.framesLeft = c.fadeLength = time + 1;
    c.fadeInStartVolume = 0;
    gScreenState.bgmName.clear();
    return;
  }
  gScreenState.currentBgm = id;
  // Ids of -2 and below are recorded as current but play nothing, and the old music keeps fading
  // out.
  if (id <= -2) return;
  // Ids come from game scripts: one outside the table is a sampled sound.
  const int32_t flag = id < static_cast<int>(midiFlags.size()) ? midiFlags[static_cast<size_t>(id)] : 0;
  // A MIDI song that failed to preload stays silent.
  if (flag == -1) return;
  if (flag == 0) {
    StartSampledBgm(id, time, position);
    return;
  }
  // Without a usable MIDI library, a MIDI id plays nothing, though it is recorded as current.
  if (!MidiOn()) return;
  currentIsMidi = 1;
  c.fadeOutStartVolume = c.targetVolume;
  c.currentHandle = 0;
  // The master volume starts at its lowest so that the song fades in from silence; UpdateBgm
  // raises it each frame.
  MidiSetMasterVolume(-127);
  c.frequency = PercentOr100(EntryInt(kSoundTypeBgm, id, 2));
  // The tempo is the entry's frequency percent divided by 100, so 120 gives 1.2.
  MidiSetMasterTempo(static_cast<float>(c.frequency * 0.01));
  const int32_t volume = PercentOr100(EntryInt(kSoundTypeBgm, id, 1));
  // The target volume is the entry percent scaled by the game's BGM volume: 80 x 50 / 100 = 40.
  c.targetVolume = volume * gScreenState.bgmVolume / 100;
  gSystemState.soundValues2[0] = volume;
  c.fadeInStartVolume = 0;
  c.framesLeft = c.fadeLength = time + 1;
  midiSongId = id + 1;
  // Field 3 goes to the player clamped to the range -24 to 24, and position is where playback
  // starts.
  MidiPlay(1, id + 1, position, 0, std::clamp(EntryInt(kSoundTypeBgm, id, 3), -24, 24));
  // A silent target pauses the song at once; soundFlag 1 tells UpdateBgm to restart it when the
  // volume rises.
  if (c.targetVolume != 0) {
    gSystemState.soundFlag = 0;
  } else {
    MidiPause();
    gSystemState.soundFlag = 1;
  }
  gScreenState.bgmName = EntryName(kSoundTypeBgm, id);
  gScreenState.bgmParameters = {volume, c.frequency, 0};
}

void SoundManager::StartSampledBgm(int id, int time, int position) {
  Channel& c = channels[kSoundTypeBgm];
  currentIsMidi = 0;
  // Out of the name cache now; deleted when its fade-out ends.
  if (c.fadingHandle != 0) ReleaseSoundByHandle(kSoundTypeBgs, c.fadingHandle);
  // The entry is read only once the loader has answered: an id past the
  // entries has none, and stops the channel below without a message.
  if (!LoadSystemSound(kSoundTypeBgm, id)) {
    const int32_t field1 = EntryInt(kSoundTypeBgm, id, 1);
    c.framesLeft = c.fadeLength = time + 1;
    c.targetVolume = field1;
    gScreenState.bgmParameters = {field1, c.frequency, EntryInt(kSoundTypeBgm, id, 3)};
    return;
  }
  const int32_t handle = handleMaps[kSoundTypeBgm][id];
  // Handle 0 after a true result means a ring slot holding no sound; the channel then stops as it
  // does for id -1, without deleting anything.
  if (handle == 0) {
    gScreenState.currentBgm = -1;
    c.fadeOutStartVolume = c.targetVolume;
    c.targetVolume = 0;
    c.currentHandle = 0;
    c.framesLeft = c.fadeLength = time + 1;
    c.fadeInStartVolume = 0;
    gSystemState.soundValues2[0] = 0;
    gScreenState.bgmName.clear();
    return;
  }
  c.currentHandle = handle;
  c.fadeOutStartVolume = c.targetVolume;
  const int32_t volume = PercentOr100(EntryInt(kSoundTypeBgm, id, 1));
  c.targetVolume = volume * gScreenState.bgmVolume / 100;
  gSystemState.soundValues2[0] = volume;
  c.fadeInStartVolume = 0;
  c.framesLeft = c.fadeLength = time + 1;

  const int32_t loopMs = EntryInt(kSoundTypeBgm, id, 3);
  ApplyLoop(handle, loopMs, true);
  const int32_t frequency = EntryInt(kSoundTypeBgm, id, 2);
  // A frequency of 0 or below uses the file's own rate and records 100.
  c.frequency = ApplyFrequency(handle, frequency > 0 ? frequency : 0);
  // When the new handle is the one fading out, because the same file was asked for again, it is
  // neither muted nor restarted; UpdateBgm stops fading it because it is also current.
  if (handle != c.fadingHandle) ChangeSoundHandleVolume(0, handle);
  // A position of 1 or more seeks and plays; otherwise a new handle plays from its start.
  if (position >= 1) {
    SetSoundHandlePlayTime(position, handle);
    PlaySoundHandle(handle, kPlayLoop, 0);
  } else if (handle != c.fadingHandle) {
    PlaySoundHandle(handle, kPlayLoop, 1);
  }
  gScreenState.bgmName = EntryName(kSoundTypeBgm, id);
  gScreenState.bgmParameters = {volume, c.frequency, loopMs};
}

void SoundManager::ApplyLoop(int32_t handle, int32_t loopMs, bool withLoopEnd) {
  // A loop time from the entry overrides the file's tags. Otherwise the tag's loop point is used
  // if there is one, and a loop time of 0 is set if there is none.
  if (loopMs != 0) {
    SetSoundHandleLoopTime(loopMs, handle);
    return;
  }
  if (loopPoints[handle] != 0) {
    SetSoundHandleLoopPointSample(loopPoints[handle], handle);
  } else {
    SetSoundHandleLoopTime(0, handle);
  }
  // Only BGM applies the tag's loop end; BGS passes false.
  if (withLoopEnd && loopEnds[handle] != 0) SetSoundHandleLoopStartSample(loopEnds[handle], handle);
}

int32_t SoundManager::ApplyFrequency(int32_t handle, int32_t percent) {
  if (percent == 0) {
    SetSoundHandleFrequency(-1, handle);  // the file's own rate
    return 100;
  }
  // Percent scales the rate recorded at load: 44100 at 150 gives 66150. A percent of 0 asks for
  // the file's own rate and reports 100.
  SetSoundHandleFrequency(baseFrequencies[handle] * percent / 100, handle);
  return percent;
}

void SoundManager::PlayBgs(int id, int time, int position) {
  Channel& c = channels[kSoundTypeBgs];
  // Repeating the current id does nothing, not even a seek, unlike BGM.
  if (id == gScreenState.currentBgs) return;
  // An older fade-out is cut off on a stop, or when the new id's handle differs; ids of -2 and
  // below leave it running.
  if (c.fadingHandle != 0 && (id == -1 || (id >= 0 && handleMaps[kSoundTypeBgs][id] != c.fadingHandle))) {
    ChangeSoundHandleVolume(0, c.fadingHandle);
    ReleaseSoundByHandle(kSoundTypeBgs, c.fadingHandle);
  }
  c.fadingHandle = c.currentHandle;
  // Stops the channel without deleting anything and records entryVolume in soundValues2[1].
  auto stopQuietly = [&](int32_t entryVolume) {
    gScreenState.currentBgs = -1;
    c.fadeOutStartVolume = c.targetVolume;
    c.targetVolume = 0;
    c.currentHandle = 0;
    c.framesLeft = c.fadeLength = time + 1;
    c.fadeInStartVolume = 0;
    gSystemState.soundValues2[1] = entryVolume;
    gScreenState.bgsName.clear();
  };
  if (id == -1) {
    c.fadeOutStartVolume = c.targetVolume;
    c.targetVolume = 0;
    const int32_t current = gScreenState.currentBgs;
    // Time 0 deletes a database id's handle at once; a ring slot's handle stays with its name
    // cache.
    if (time == 0 && current >= 0 && current < gSystemState.byNameLimits[kSoundTypeBgs]) {
      int32_t& handle = handleMaps[kSoundTypeBgs][current];
      DeleteGraphHandle(handle);
      handle = 0;
    }
    gScreenState.currentBgs = -1;
    c.currentHandle = 0;
    c.framesLeft = c.fadeLength = time + 1;
    c.fadeInStartVolume = 0;
    gScreenState.bgsName.clear();
    return;
  }
  if (id <= -2) {
    stopQuietly(gScreenState.bgsParameters[0]);
    return;
  }
  // Read after loading, as for BGM: an id past the entries has none.
  const bool loaded = LoadSystemSound(kSoundTypeBgs, id);
  const int32_t handle = loaded ? handleMaps[kSoundTypeBgs][id] : 0;
  if (loaded && handle == 0) {
    stopQuietly(gScreenState.bgsParameters[0]);
    return;
  }
  const int32_t field1 = EntryInt(kSoundTypeBgs, id, 1);
  const int32_t loopMs = EntryInt(kSoundTypeBgs, id, 3);
  if (!loaded) {
    c.framesLeft = c.fadeLength = time + 1;
    c.targetVolume = field1;
    gScreenState.bgsParameters = {field1, c.frequency, loopMs};
    return;
  }
  gScreenState.currentBgs = id;
  c.currentHandle = handle;
  c.fadeOutStartVolume = c.targetVolume;
  const int32_t volume = PercentOr100(field1);
  c.fadeInStartVolume = 0;
  // A nonzero entry never fades to silence: 10 x 5 / 100 = 0 becomes 1.
  c.targetVolume = std::max(volume * gScreenState.bgsVolume / 100, 1);
  c.framesLeft = c.fadeLength = time + 1;
  gSystemState.soundValues2[1] = volume;
  ApplyLoop(handle, loopMs, false);
  c.frequency = ApplyFrequency(handle, EntryInt(kSoundTypeBgs, id, 2));
  if (position >= 1) {
    SetSoundHandlePlayTime(position, handle);
    PlaySoundHandle(handle, kPlayLoop, 0);
  } else {
    PlaySoundHandle(handle, kPlayLoop, 1);
  }
  // The volume is set to 0 after play starts, and UpdateBgs raises it over the fade.
  ChangeSoundHandleVolume(0, handle);
  gScreenState.bgsName = EntryName(kSoundTypeBgs, id);
  // The record keeps the raw field 1, not the 100 used in place of 0.
  gScreenState.bgsParameters = {field1, c.frequency, loopMs};
}

void SoundManager::PlaySe(int id, int time, int group) {
  // With the effect volume at 0 or below, even stop requests are dropped.
  if (gScreenState.seVolume <= 0) return;
  if (id == -1) {
    // Time 0 stops the group now, and group -1 stops all effects. Otherwise a -1 marker is queued,
    // and it stops the group when its delay runs out.
    if (time == 0) {
      StopSoundEffects(group);
    } else {
      effectQueue.handles.push_back(-1);
      effectQueue.delays.push_back(time);
      effectQueue.groups.push_back(group);
    }
    return;
  }
  // An id below -1 queues handle 0, which plays nothing, and its entry
  // reads below report the bad id.
  if (id >= 0) LoadSystemSound(kSoundTypeSe, id);
  const int32_t loaded = handleMaps[kSoundTypeSe][id];
  int32_t handle = loaded;
  // A nonzero group plays a duplicate so that the same effect can overlap itself, and duplicates
  // are deleted when they leave the queue. Group 0 queues the shared database handle.
  if (group != 0) {
    // A duplicate that cannot be made plays nothing (never a stop request).
    handle = std::max(DuplicateSoundHandle(loaded, 1), 0);
  }
  // The three vectors stay parallel: index i of each describes one queued effect.
  effectQueue.handles.push_back(handle);
  effectQueue.delays.push_back(time);
  effectQueue.groups.push_back(group);
  const int32_t field1 = EntryInt(kSoundTypeSe, id, 1);
  // A nonzero entry volume is scaled and kept at 1 or more: 50 x 80 / 100 = 40. An entry of 0 uses
  // the effect volume itself.
  const int32_t volume = field1 != 0 ? std::max(field1 * gScreenState.seVolume / 100, 1) : gScreenState.seVolume;
  ChangeSoundHandleVolume(LibraryVolume(volume), handle);
  const int32_t frequency = EntryInt(kSoundTypeSe, id, 2);
  // The base rate comes from the loaded handle, since the duplicate was never given one.
  SetSoundHandleFrequency(frequency != 0 ? baseFrequencies[loaded] * frequency / 100 : -1, handle);
}

void SoundManager::PlaySystemSE(int id) {
  // Only entries with a file name play; group -1 makes each call a duplicate, played with no
  // delay.
  if (id >= 0 && !EntryName(kSoundTypeSe, id).empty()) PlaySoundByType(kSoundTypeSe, id, 0, 0, -1);
}

void SoundManager::StopSoundEffects(int group) {
  SoundEffectQueue& q = effectQueue;
  for (size_t i = 0; i < q.handles.size();) {
    // Group -1 matches every queued entry. i advances only past kept entries, because erasing
    // shifts the rest down.
    if (group != -1 && q.groups[i] != group) {
      ++i;
      continue;
    }
    StopSoundHandle(q.handles[i], 0);
    // Only duplicates, which are queued with a nonzero group, are deleted; shared handles are just
    // stopped.
    if (q.groups[i] != 0) DeleteGraphHandle(q.handles[i]);
    q.handles.erase(q.handles.begin() + static_cast<std::ptrdiff_t>(i));
    q.delays.erase(q.delays.begin() + static_cast<std::ptrdiff_t>(i));
    q.groups.erase(q.groups.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Other groups stop only their queued entries. Groups 0 and -1 also stop every database SE
  // handle and the lingering effects, then empty the lingering list.
  if (group != 0 && group != -1) return;
  const int32_t count = gSystemDatabase.GetDBDataCount(kSoundTypeSe + 1);
  for (const auto& [id, handle] : handleMaps[kSoundTypeSe]) {
    if (id < count) StopSoundHandle(handle, 0);
  }
  for (int32_t handle : lingeringEffects) {
    if (IsSoundHandlePlaying(handle) == 1) StopSoundHandle(handle, 0);
  }
  lingeringEffects.clear();
}

int SoundManager::PlaySoundByName(int type, int fade, int loopPosition, int volume, int frequency,
                                  int position, const std::string& fileText) {
  // This text stops BGM and BGS at once and resets all sound lists instead of playing anything.
  if (fileText == "INITIALIZE") {
    PlaySoundByType(kSoundTypeBgm, -1, 0, 0, -1);
    PlaySoundByType(kSoundTypeBgs, -1, 0, 0, -1);
    ResetSoundLists();
    return kSoundRequestDone;
  }
  if (type < kSoundTypeBgm || type > kSoundTypeSe) return -1;
  const size_t t = static_cast<size_t>(type);
  // value5 first takes the volume argument; the text's volume replaces it only when the text also
  // gives a frequency.
  gSystemState.value5 = volume;
  // The next ring slot is the by-name limit plus the counter, so 100 + 3 = 103. The database grows
  // to hold it before the text is parsed.
  const int32_t ringId = gSystemState.byNameLimits[t] + gSystemState.byNameCounters[t];
  if (gSystemDatabase.GetDBDataCount(type + 1) <= ringId) gSystemDatabase.SetDBDataCount(type + 1, ringId + 1);

  SoundRequestText request;
  if (!ParseSoundRequestText(fileText, request)) return -1;
  const std::string& name = request.name;
  // Values given in the text override the arguments.
  if (request.extraLines >= 1) volume = request.volume;
  if (request.extraLines >= 2) {
    gSystemState.value5 = volume;
    frequency = request.frequency;
  }
  if (request.extraLines >= 3) loopPosition = request.loopPosition;

  const std::string path = DataFolder + name;
  // A nonzero start position drops the path from both caches and deletes its handle, so the file
  // loads into a fresh handle.
  if (position != 0) {
    for (auto& cache : SoundNameCache()) {
      auto found = cache.find(path);
      if (found == cache.end()) continue;
      if (found->second != 0) DeleteGraphHandle(found->second);
      cache.erase(found);
    }
  }
  LoadSoundByName(type, ringId, name);
  // operator[] stores 0 for a path that did not load or is MIDI; that 0 entry keeps
  // LoadSoundByName from trying and reporting again.
  const int32_t handle = SoundNameCache()[t / 2][path];

  bool same = false;
  // MIDI music counts as the same when the names match, and sampled music when the cached handle
  // is the current one; SE is never the same.
  if (type == kSoundTypeBgm) {
    same = currentIsMidi != 0 ? name == gScreenState.bgmName
                              : handle != 0 && handle == channels[kSoundTypeBgm].currentHandle;
  } else if (type == kSoundTypeBgs) {
    same = handle == channels[kSoundTypeBgs].currentHandle;
  }
  if (same) {
    // Taken as given: volume 0 fades the music to silence. A frequency of 0
    // is the file's own rate to the library, and the MIDI player refuses a
    // tempo of 0 and keeps the one it had, so the music plays on.
    Channel& c = channels[t];
    const bool bgm = type == kSoundTypeBgm;
    // The fade runs from the current target to the new one over fade + 1 frames, for example from
    // 80 to 40.
    c.fadeInStartVolume = c.fadeOutStartVolume = c.targetVolume;
    c.framesLeft = c.fadeLength = std::max(fade, 0) + 1;
    c.targetVolume = volume * (bgm ? gScreenState.bgmVolume : gScreenState.bgsVolume) / 100;
    c.frequency = frequency;
    if (bgm && currentIsMidi != 0) {
      if (MidiOn()) {
        MidiSetMasterTempo(static_cast<float>(frequency * 0.01));
        if (position != 0) {
          MidiStop(0);
          MidiPlay(1, midiSongId, position, 0, 0);
        }
      }
    } else {
      if (bgm && position != 0) {
        StopSoundHandle(handle, 0);
        SetSoundHandlePlayTime(position, handle);
        PlaySoundHandle(handle, kPlayLoop, 0);
      }
      // Sampled music takes its new rate from the base rate recorded at load.
      SetSoundHandleFrequency(baseFrequencies[handle] * frequency / 100, handle);
    }
    // The record keeps the scaled target volume, not the request's percent.
    auto& record = bgm ? gScreenState.bgmParameters : gScreenState.bgsParameters;
    record[0] = c.targetVolume;
    record[1] = c.frequency;
    return kSoundRequestDone;
  }

  // A new sound takes the ring slot, and its database entry records what is needed to load it
  // again.
  int32_t& entry = handleMaps[t][ringId];
  const int32_t previous = entry;
  entry = handle;
  gSystemDatabase.WriteDBString(type + 1, ringId, 0, name);
  gSystemDatabase.WriteDBInt(type + 1, ringId, 1, volume);
  gSystemDatabase.WriteDBInt(type + 1, ringId, 2, frequency);
  if (type != kSoundTypeSe) gSystemDatabase.WriteDBInt(type + 1, ringId, 3, loopPosition);
  // An earlier SE in this slot that is still sounding is added once to lingeringEffects, so
  // StopSoundEffects can still stop it.
  if (type == kSoundTypeSe && previous != 0 && IsSoundHandlePlaying(previous) == 1 &&
      std::find(lingeringEffects.begin(), lingeringEffects.end(), previous) == lingeringEffects.end()) {
    lingeringEffects.push_back(previous);
  }
  int32_t& counter = gSystemState.byNameCounters[t];
  // The name of the slot before this one is cleared, then the counter moves on. Example: counter 0
  // writes slot limit + 0, clears the name at limit + 9 and becomes 1.
  gSystemDatabase.WriteDBString(type + 1, gSystemState.byNameLimits[t] + (counter + kRingSize - 1) % kRingSize, 0,
                                "");
  counter = (counter + 1) % kRingSize;
  // Returns the slot used; requests that only adjust the current music return kSoundRequestDone
  // instead.
  return ringId;
}

void SoundManager::UpdateSoundManager() {
  const int dataVersion = gBasicInfo.DataVersion();
  // Data versions of 210 and below use scale 1.0 and later ones 2.5, so the same volume gives
  // different library levels by version.
  volumeScale = dataVersion <= 210 ? 1.0 : 2.5;
  const int framesPerTick = RuntimeSettings.FramesPerTick;
  UpdateBgm(framesPerTick, dataVersion);
  UpdateBgs(framesPerTick);
  UpdateEffectQueue(framesPerTick);
}

namespace {

void CountDown(int32_t& framesLeft, int framesPerTick) {
  // A finished count becomes -1, the idle mark; otherwise it drops by framesPerTick but stops at
  // 0, so the last step always runs with 0. Example: 31 at 2 per tick goes 29 and so on down to 1,
  // then 0, then -1.
  framesLeft = framesLeft <= 0 ? -1 : std::max(framesLeft - framesPerTick, 0);
}

}  // namespace

void SoundManager::UpdateBgm(int framesPerTick, int dataVersion) {
  Channel& c = channels[kSoundTypeBgm];
  if (c.framesLeft == -1) return;
  // The length is at least 1, so the shares below never divide by 0.
  const int32_t length = std::max(c.fadeLength, 1);
  // With length 31, n 31 gives in 0 and out 1, and n 0 gives in 1 and out 0.
  const int32_t n = c.framesLeft;
  const double in = static_cast<double>(length - n) / length;  // share of the fade done
  const double out = static_cast<double>(n) / length;
  const bool bgmCurrent = gScreenState.currentBgm >= 0;
  if (previousWasMidi != 0) {
    if (currentIsMidi == 0 && MidiOn()) {
      // Fades the old MIDI song through the master volume. Example: start volume 100, length 30
      // and n 15 give -12.7 - 63.5, so -76 before adjustment.
      const int m = static_cast<int>((c.fadeOutStartVolume - 110) * 1.27 - (length - n) * 127.0 / length);
      MidiSetMasterVolume(AdjustMidiVolume(m, dataVersion));
      if (n == 0) MidiStop(0);
    }
  } else {
    // A fading handle that is also current, because the same file was asked for again, is no
    // longer faded.
    if (bgmCurrent && c.fadingHandle == c.currentHandle) c.fadingHandle = 0;
    if (c.fadingHandle != 0) {
      const int32_t volume = static_cast<int32_t>(out * c.fadeOutStartVolume);
      ChangeSoundHandleVolume(static_cast<int32_t>(volume * volumeScale), c.fadingHandle);
      // The old music is stopped here at the end of a plain stop; the release below then runs on
      // it as well.
      if (gScreenState.currentBgm == -1 && n == 0) StopSoundHandle(c.fadingHandle, 0);
    }
  }
  if (bgmCurrent && currentIsMidi != 0) {
    if (MidiOn()) {
      // At the end of a fade to silence the song is paused, and soundFlag keeps the pause from
      // repeating.
      if ((c.targetVolume == 0 || gScreenState.bgmVolume == 0) && n == 0) {
        if (gSystemState.soundFlag == 0) {
          MidiPause();
          gSystemState.soundFlag = 1;
        }
      } else {
        // A paused song restarts as soon as it has a nonzero target.
        if (gSystemState.soundFlag != 0 && c.targetVolume != 0) {
          MidiRestart();
          gSystemState.soundFlag = 0;
        }
        // The volume moves from fadeInStartVolume to targetVolume; target 100 at n 0 gives (100 -
        // 110) x 1.27, so -12.
        const int m = static_cast<int>((in * c.targetVolume + c.fadeInStartVolume * n / length - 110) * 1.27);
        MidiSetMasterVolume(AdjustMidiVolume(m, dataVersion));
      }
    }
  } else if (bgmCurrent) {
    // Sampled music moves linearly from fadeInStartVolume to targetVolume; in x target is cut to a
    // whole number before the rest is added.
    const int32_t volume = static_cast<int32_t>(in * c.targetVolume) + c.fadeInStartVolume * n / length;
    ChangeSoundHandleVolume(static_cast<int32_t>(volume * volumeScale), c.currentHandle);
  }
  // When the fade ends the old handle is released, and it is deleted only if an id still holds it.
  if (n == 0 && c.fadingHandle != 0) {
    ReleaseSoundByHandle(kSoundTypeBgm, c.fadingHandle);
    c.fadingHandle = 0;
  }
  CountDown(c.framesLeft, framesPerTick);
}

void SoundManager::UpdateBgs(int framesPerTick) {
  Channel& c = channels[kSoundTypeBgs];
  if (c.framesLeft == -1) return;
  const int32_t length = std::max(c.fadeLength, 1);
  const int32_t n = c.framesLeft;
  if (c.fadingHandle == c.currentHandle) c.fadingHandle = 0;
  if (c.fadingHandle != 0) {
    const int32_t volume = static_cast<int32_t>(static_cast<double>(n) / length * c.fadeOutStartVolume);
    ChangeSoundHandleVolume(static_cast<int32_t>(volume * volumeScale), c.fadingHandle);
  }
  // Unlike BGM, the sum is scaled before it is cut to a whole volume.
  const double volume =
      static_cast<double>(length - n) / length * c.targetVolume + c.fadeInStartVolume * n / length;
  ChangeSoundHandleVolume(static_cast<int32_t>(volume * volumeScale), c.currentHandle);
  if (n == 0 && c.fadingHandle != 0) {
    ReleaseSoundByHandle(kSoundTypeBgs, c.fadingHandle);
    c.fadingHandle = 0;
  }
  CountDown(c.framesLeft, framesPerTick);
}

void SoundManager::UpdateEffectQueue(int framesPerTick) {
  SoundEffectQueue& q = effectQueue;
  for (size_t i = 0; i < q.handles.size(); ++i) {
    const int32_t handle = q.handles[i];
    // Handles that are not playing get a stop call every frame.
    if (IsSoundHandlePlaying(handle) != 1) StopSoundHandle(handle, 0);
    // Only entries whose delay has reached 0 start this frame.
    if (q.delays[i] != 0) continue;
    if (handle == -1) {
      // A stop marker stops its group, which also erases the marker itself, and the scan ends
      // because the indexes have shifted.
      StopSoundEffects(q.groups[i]);
      break;
    }
    // The effect plays as a background sound, and the pass below then turns its delay into -1.
    PlaySoundHandle(handle, kPlayBackground, 1);
  }
  for (size_t i = 0; i < q.handles.size();) {
    const int32_t handle = q.handles[i];
    // Delay -1 means started, and the entry leaves once its sound has ended. A negative delay from
    // the request also becomes -1, so that effect never starts. Example: delay 3 at 1 per tick
    // plays on the fourth update.
    if (q.delays[i] == -1 && IsSoundHandlePlaying(handle) != 1) {
      if (q.groups[i] != 0) DeleteGraphHandle(handle);
      q.handles.erase(q.handles.begin() + static_cast<std::ptrdiff_t>(i));
      q.delays.erase(q.delays.begin() + static_cast<std::ptrdiff_t>(i));
      q.groups.erase(q.groups.begin() + static_cast<std::ptrdiff_t>(i));
      // The entry is erased first so that QueueUses no longer sees it. A shared database handle is
      // then released unless another entry still holds it, and the next request loads it again.
      ReleaseSoundByHandle(kSoundTypeSe, handle);
      continue;
    }
    CountDown(q.delays[i], framesPerTick);
    ++i;
  }
}
