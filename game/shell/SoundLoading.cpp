// The loading side of the audio manager: database and by-name sounds into
// handles, the MIDI song list, loop tags, the name caches, release and free.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "Handle.h"
#include "Main/FileHandle.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundPlay.h"
#include "Sound/SoundSystem.h"
#include "game/data/Database.h"
#include "game/data/OpenGameFile.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/SystemState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/MidiLibrary.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"
#include "game/shell/Text.h"

namespace {

// Loop tags are searched only at byte offsets below this, so a LOOPSTART= or LOOPLENGTH= that
// begins later in the file is ignored; a tag that starts inside the window may still run past it.
constexpr size_t kLoopTagWindow = 1000;
// Extra midiFlags slots past the BGM entry count, so ids just beyond the database entries still
// have a flag; SetMidiFlag drops writes past the end and MidiFlagOf reads them as 0.
constexpr int kMidiFlagSlack = 20;

bool Contains(const std::string& text, const char* needle) { return text.find(needle) != std::string::npos; }

// ".mid" or ".MID" starting at one of the last five positions.
bool NamesMidiSong(const std::string& path) {
  // A name shorter than four characters cannot hold the extension. Example: "x.midi" has size 6,
  // the scan starts at 1 and matches ".mid" there, so a .midi name also counts; "a.mid.ogg" does
  // not, since its ".mid" lies before the last five positions.
  if (path.size() < 4) return false;
  for (size_t at = path.size() >= 5 ? path.size() - 5 : 0; at + 4 <= path.size(); ++at) {
    if (path.compare(at, 4, ".mid") == 0 || path.compare(at, 4, ".MID") == 0) return true;
  }
  return false;
}

// Matches anywhere in the name, so "a.mid.ogg" counts here though NamesMidiSong rejects it;
// LoadSystemSound uses this to refuse MIDI in BGS and SE entries.
bool NamesMidiAnywhere(const std::string& name) { return Contains(name, ".mid") || Contains(name, ".MID"); }

// The whole file the game names in the folder, or false when it cannot be
// opened; a name that leads out of the game folder is no file. The handle is
// closed.
bool ReadWhole(const std::string& folder, const std::string& name, std::vector<uint8_t>& image) {
  // An empty resolved path means the name was rejected, and the callers then report the file as
  // missing.
  const std::string path = ResolveResourcePath(folder, name);
  const TypedHandle file = path.empty() ? 0 : OpenGameFile(path);
  if (file == 0) return false;
  // A size of 0, a negative size or one above INT_MAX leaves the image empty but still returns
  // true; a short read trims the image to the bytes actually read.
  const int64_t size = FileHandleSize(file);
  image.clear();
  if (size > 0 && size <= INT_MAX) {
    image.resize(static_cast<size_t>(size));
    const int64_t read = FileHandleRead(image.data(), image.size(), file);
    image.resize(read > 0 ? static_cast<size_t>(read) : 0);
  }
  // The file handle is closed with the same call that deletes sound handles.
  DeleteGraphHandle(file);
  return true;
}

// The title goes through the message catalogue; the processing-point text is added only when
// withLocation is set, which the by-name and MIDI preload reports leave off.
void Report(const char16_t* title, const std::string& text, bool withLocation) {
  ShowErrorWindow(true, LookupMessage(title), text, withLocation ? MakeProcessingPointText() : std::string());
}

// The callers take -1 as a failed load and keep no handle for it.
int LoadImage(const std::vector<uint8_t>& image) {
  return LoadSoundHandleFromMemImage(image.data(), static_cast<int>(image.size()), 3, -1);
}

// Ids outside the flag table read as 0, the mark of a sampled sound.
int32_t MidiFlagOf(const std::vector<int32_t>& flags, int id) {
  return id >= 0 && id < static_cast<int>(flags.size()) ? flags[static_cast<size_t>(id)] : 0;
}

void SetMidiFlag(std::vector<int32_t>& flags, int id, int32_t value) {
  if (id >= 0 && id < static_cast<int>(flags.size())) flags[static_cast<size_t>(id)] = value;
}

// Removes cache entries whose value is handle. With all false, only the first such entry in key
// order is removed; with all true, every entry sharing the handle is removed.
void EraseHandle(std::map<std::string, int32_t>& cache, int32_t handle, bool all) {
  for (auto it = cache.begin(); it != cache.end();) {
    if (it->second != handle) {
      ++it;
      continue;
    }
    it = cache.erase(it);
    if (!all) return;
  }
}

}  // namespace

// Two maps from path (DataFolder + file name) to handle, picked by type / 2; an entry holding 0
// marks a path that was requested but gave no handle. Being built on first use, it exists before
// the constructor clears it.
std::array<std::map<std::string, int32_t>, 2>& SoundNameCache() {
  static std::array<std::map<std::string, int32_t>, 2> caches;
  return caches;
}

// Looks only at handles already loaded: 0 for a bad type, an id never loaded or one whose handle
// was released; nothing is loaded here.
int32_t LoadedSoundHandle(int soundType, int32_t id) {
  if (soundType < kSoundTypeBgm || soundType > kSoundTypeSe) return 0;
  const auto& handles = gSoundManager.handleMaps[static_cast<size_t>(soundType)];
  const auto found = handles.find(id);
  return found != handles.end() ? found->second : 0;
}

// Collects paths from both caches in cache order and then path order, skipping entries whose load
// gave no handle.
std::vector<std::string> SoundsLoadedByName() {
  std::vector<std::string> paths;
  for (const auto& cache : SoundNameCache()) {
    for (const auto& entry : cache) {
      if (entry.second != 0) paths.push_back(entry.first);
    }
  }
  return paths;
}

// True means nothing more is needed, whether the sound was skipped, already loaded or just loaded.
// False means a failed load or a BGM marked as MIDI, and callers then take their no-handle path.
bool SoundManager::LoadSystemSound(int type, int id) {
  if (type < kSoundTypeBgm || type > kSoundTypeSe) return true;
  // Nothing to load for a stop; any other negative id is a bad entry.
  if (id == -1) return true;
  const int seAndBgm = RuntimeSettings.SEandBGM;
  // Sound is off for the type: BGM and BGS need SEandBGM 2 or 3, SE needs 1 or 3. Skipping still
  // counts as success.
  if (type != kSoundTypeSe && seAndBgm != 2 && seAndBgm != 3) return true;
  if (type == kSoundTypeSe && seAndBgm != 1 && seAndBgm != 3) return true;
  // A BGM marked as a MIDI song has no sampled handle to load.
  if (type == kSoundTypeBgm && MidiFlagOf(midiFlags, id) == 1) return false;
  // Ids at or past the by-name limit are ring slots that PlaySoundByName fills from the name
  // cache, so nothing is read from the database for them.
  if (id >= gSystemState.byNameLimits[static_cast<size_t>(type)]) return true;
  // Both settings act on the load that follows, so they are made before the handle is created; SE
  // uses other values than BGM and BGS.
  SetSoundDataStorageType(type == kSoundTypeSe ? 0 : 2);
  SetSoundLoopInfoIgnoreFlag(type == kSoundTypeSe ? 1 : 0);
  // operator[] adds a 0 entry for a new id; a nonzero entry is already loaded and is reused.
  int32_t& entry = handleMaps[static_cast<size_t>(type)][id];
  if (entry != 0) return true;

  // The system database keeps sound type t at database type t + 1.
  const int dbType = type + 1;
  const std::string name = gSystemDatabase.ReadDBString(dbType, id, 0);
  const std::string path = DataFolderPath + name;
  std::vector<uint8_t> image;
  if (!ReadWhole(DataFolderPath, name, image)) {
    // An empty name and a missing file get different messages; both leave the entry at 0, so the
    // next request tries again.
    if (name.empty()) {
      Report(u"音声ファイル読み込みエラー",
             FormatText(LookupMessage(u"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"),
                        dbType, id),
             true);
    } else {
      Report(u"音声ファイル読み込みエラー",
             FormatText(LookupMessage(u"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), dbType, id, path.c_str()), true);
    }
    return false;
  }
  // Only BGM may name a MIDI file, and here the extension is looked for anywhere in the name.
  if (type != kSoundTypeBgm && NamesMidiAnywhere(name)) {
    Report(type == kSoundTypeBgs ? u"音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                                 : u"音声ファイル読み込みエラー　SEにMIDIが設定されています",
           name, true);
    return false;
  }
  const int handle = LoadImage(image);
  if (handle == -1) return false;
  handleMaps[static_cast<size_t>(type)][id] = handle;
  // The base rate is kept per handle so that ApplyFrequency can scale percentages against it
  // later.
  baseFrequencies[handle] = GetSoundHandleFrequency(handle);
  // Loop tags are read from the raw file bytes for BGM and BGS, not for SE.
  if (type != kSoundTypeSe) ReadLoopTags(handle, image.data(), image.size());
  return true;
}

void SoundManager::LoadSoundByName(int type, int ringId, const std::string& fileName) {
  if (type < kSoundTypeBgm || type > kSoundTypeSe) return;
  // Relative to the program folder, unlike LoadSystemSound's DataFolderPath; this string is also
  // the cache key.
  const std::string path = DataFolder + fileName;
  bool midi = false;
  if (type == kSoundTypeBgm) {
    midi = NamesMidiSong(path);
    // The ring slot's MIDI mark is rewritten on each request, so a slot reused for a sampled file
    // stops counting as MIDI.
    SetMidiFlag(midiFlags, ringId, midi ? 1 : 0);
  }
  auto& cache = SoundNameCache()[static_cast<size_t>(type / 2)];
  // A path in the cache is not tried again, also when its entry holds 0 (it
  // failed): a missing file is reported once, not at every request, until a
  // free, a reset or a request with a start position drops the entry.
  if (!midi && cache.count(path) != 0) return;
  // Image extensions only warn; the load still goes ahead.
  if (Contains(fileName, ".png") || Contains(fileName, ".PNG") || Contains(fileName, ".jpg") ||
      Contains(fileName, ".JPG")) {
    Report(u"音声ファイル読み込みエラー　強制終了の可能性があります",
           FormatText(LookupMessage(u"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), path.c_str()), true);
  }
  std::vector<uint8_t> image;
  // A failure writes no cache entry here; the 0 entry that stops repeated reports comes from
  // PlaySoundByName's lookup after this call.
  if (!ReadWhole(DataFolder, fileName, image)) {
    if (!path.empty()) {
      Report(u"音声ファイル読み込みエラー",
             FormatText(LookupMessage(u"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), path.c_str()), false);
    }
    return;
  }
  SetSoundDataStorageType(type == kSoundTypeSe ? 0 : 2);
  SetSoundLoopInfoIgnoreFlag(type == kSoundTypeSe ? 1 : 0);
  // MIDI data goes to the MIDI library under song id ringId + 1 and never into the cache, which is
  // why the cache check above skips MIDI paths. Without a usable library the file is read but not
  // used.
  if (midi) {
    if (MidiUsable != 0) MidiAddSong(image.data(), static_cast<int>(image.size()), 1, ringId + 1);
    return;
  }
  // A sampled BGM in a ring slot drops any MIDI song stored under that slot's song id.
  if (type == kSoundTypeBgm && MidiUsable != 0) MidiDeleteSong(ringId + 1);
  const int handle = LoadImage(image);
  if (handle == -1) return;
  // This method caches only sampled loads that succeeded.
  cache[path] = handle;
  baseFrequencies[handle] = GetSoundHandleFrequency(handle);
  // A named BGM reads its loop tags; a named BGS does not, unlike a database BGS.
  if (type == kSoundTypeBgm) ReadLoopTags(handle, image.data(), image.size());
}

void SoundManager::PreloadMidiList() {
  // The flag table is built on first use when nothing has prepared it.
  if (midiFlags.empty()) PrepareSoundTables();
  const int32_t ringStart = gSystemState.byNameLimits[kSoundTypeBgm];
  // Only database ids below the by-name limit are scanned; ring slots get their MIDI marks from
  // LoadSoundByName.
  for (int32_t id = 0; id < ringStart; ++id) {
    const std::string name = gSystemDatabase.ReadDBString(kSoundTypeBgm + 1, id, 0);
    const std::string path = DataFolder + name;
    // Only names whose last characters hold .mid or .MID are MIDI songs; the rest stay marked 0
    // and play as sampled sounds.
    if (!NamesMidiSong(path)) continue;
    std::vector<uint8_t> image;
    if (!ReadWhole(DataFolder, name, image)) {
      Report(u"MIDI読み込みエラー",
             FormatText(LookupMessage(u"[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"), 1, id, name.c_str()),
             false);
      // Flag -1 makes PlayBgm ignore this id silently instead of loading it as a sampled sound.
      SetMidiFlag(midiFlags, id, -1);
      continue;
    }
    // Song ids are the BGM id + 1, the same numbering PlayBgm uses for midiSongId.
    if (MidiUsable != 0) MidiAddSong(image.data(), static_cast<int>(image.size()), 1, id + 1);
    // Also without MIDI: such a BGM never plays as a sampled sound.
    SetMidiFlag(midiFlags, id, 1);
  }
  // PlaySoundByType calls this on each request until the flag is set; ResetSoundLists clears it,
  // so a reset leads to a new scan.
  midiPreloaded = 1;
}

void SoundManager::ReadLoopTags(int32_t handle, const uint8_t* image, size_t size) {
  // A tag's value; -1 when its digits exceed INT_MAX.
  auto number = [&](size_t at) -> int64_t {
    int64_t value = 0;
    // Reading stops at the first non-digit, so a tag with no digits gives 0, which counts as no
    // tag.
    for (; at < size && image[at] >= '0' && image[at] <= '9'; ++at) {
      value = value * 10 + (image[at] - '0');
      if (value > INT_MAX) return -1;
    }
    return value;
  };
  auto tagAt = [&](size_t at, const char* tag) {
    const size_t length = std::strlen(tag);
    // The length check keeps memcmp inside the image when a tag would start near its end.
    return size - at >= length && std::memcmp(image + at, tag, length) == 0;
  };
  int64_t start = 0;
  int64_t length = 0;
  // The window is 1000 bytes for a larger file and the whole file for a smaller one; a later tag
  // overwrites an earlier one.
  const size_t window = std::min(size, kLoopTagWindow);
  // A null image skips the scan and stores nothing.
  for (size_t at = 0; image != nullptr && at < window; ++at) {
    if (image[at] != 'L') continue;
    if (tagAt(at, "LOOPSTART=")) start = number(at + 10);
    if (tagAt(at, "LOOPLENGTH=")) length = number(at + 11);
  }
  // An overflowing value or a sum past INT_MAX drops both tags. Example: LOOPSTART=44100 and
  // LOOPLENGTH=88200 give a loop point of 44100 and a loop end of 132300.
  if (start < 0 || length < 0 || start + length > INT_MAX) return;
  // A value of zero is not stored, so ApplyLoop then sets no loop point or no loop end for the
  // handle.
  if (start != 0) loopPoints[handle] = static_cast<int32_t>(start);
  if (length != 0) loopEnds[handle] = static_cast<int32_t>(start + length);
}

bool SoundManager::ReleaseSoundHandle(int type, int id) {
  // False means nothing was released: a bad type, a negative or unknown id, an entry already 0, or
  // a handle that is current on BGM or BGS.
  if (type < kSoundTypeBgm || type > kSoundTypeSe || id < 0) return false;
  auto& map = handleMaps[static_cast<size_t>(type)];
  auto found = map.find(id);
  if (found == map.end() || found->second == 0) return false;
  const int32_t handle = found->second;
  // A handle that is the current BGM or BGS is never released, whichever type is asked for.
  if (handle == channels[kSoundTypeBgm].currentHandle || handle == channels[kSoundTypeBgs].currentHandle) {
    return false;
  }
  StopSoundHandle(handle, 0);
  DeleteGraphHandle(handle);
  baseFrequencies[handle] = 0;
  // The id stays in the map with 0, so a later LoadSystemSound loads it again.
  found->second = 0;
  // A ring slot's sound is also held by the name cache, under the file name stored in the slot's
  // database entry; that cache entry is stopped, deleted and dropped too.
  if (id >= gSystemState.byNameLimits[static_cast<size_t>(type)]) {
    auto& cache = SoundNameCache()[static_cast<size_t>(type / 2)];
    auto cached = cache.find(DataFolder + gSystemDatabase.ReadDBString(type + 1, id, 0));
    if (cached != cache.end()) {
      StopSoundHandle(cached->second, 0);
      DeleteGraphHandle(cached->second);
      cache.erase(cached);
    }
  }
  return true;
}

void SoundManager::ReleaseSoundByHandle(int type, int32_t handle) {
  // Handles still in use are kept: the current BGM or BGS handle, and any SE handle that the
  // effect queue holds.
  if (handle == 0 || type < kSoundTypeBgm || type > kSoundTypeSe) return;
  if (type == kSoundTypeBgm && handle == channels[kSoundTypeBgm].currentHandle) return;
  if (type == kSoundTypeBgs && handle == channels[kSoundTypeBgs].currentHandle) return;
  if (type == kSoundTypeSe && QueueUses(handle)) return;
  // Only ids below the database entry count are searched, and only the first id holding the handle
  // is cleared.
  const int32_t count = gSystemDatabase.GetDBDataCount(type + 1);
  bool deleted = false;
  for (auto& [id, held] : handleMaps[static_cast<size_t>(type)]) {
    if (id < 0 || id >= count || held != handle) continue;
    baseFrequencies[handle] = 0;
    held = 0;
    StopSoundHandle(handle, 0);
    DeleteGraphHandle(handle);
    deleted = true;
    break;
  }
  // A BGM that no id holds is a named one stopped at once: its name cache
  // entry is all that still refers to it, so it stays there (reused by the
  // next request for that file, freed with the caches) rather than living on
  // unreachable. It plays no more, unless it is the same file as the BGS.
  if (!deleted && type == kSoundTypeBgm) {
    if (handle != channels[kSoundTypeBgs].currentHandle) StopSoundHandle(handle, 0);
    return;
  }
  // For BGS and SE, and for a BGM found above, the first name cache entry still holding the handle
  // is dropped.
  EraseHandle(SoundNameCache()[static_cast<size_t>(type / 2)], handle, false);
}

bool SoundManager::FreeUnusedSounds(bool all) {
  for (int type = kSoundTypeBgm; type <= kSoundTypeSe; ++type) {
    auto& map = handleMaps[static_cast<size_t>(type)];
    if (map.empty()) continue;
    const int32_t count = gSystemDatabase.GetDBDataCount(type + 1);
    for (auto& [id, handle] : map) {
      // Ids past the database count and entries already 0 are skipped; each freed entry keeps its
      // id with 0.
      if (id >= count || handle == 0) continue;
      // Unless all is set, handles that are playing and SE handles still in the queue are kept.
      if (!all && (IsSoundHandlePlaying(handle) != 0 || (type == kSoundTypeSe && QueueUses(handle)))) continue;
      DeleteGraphHandle(handle);
      baseFrequencies[handle] = 0;
      // Every cache entry sharing the handle goes, since the handle no longer exists.
      EraseHandle(SoundNameCache()[static_cast<size_t>(type / 2)], handle, true);
      handle = 0;
    }
  }
  // With all set, the library deletes every sound handle, including those held only by the name
  // caches, and both caches are emptied; the result is true in every case.
  if (all) {
    DeleteAllSoundHandles();
    SoundNameCache()[0].clear();
    SoundNameCache()[1].clear();
  }
  return true;
}

bool SoundManager::ResetSoundLists() {
  // Every BGM reads as sampled until PreloadMidiList runs again, which the cleared midiPreloaded
  // makes the next request do.
  midiFlags.assign(static_cast<size_t>(gSystemDatabase.GetDBDataCount(kSoundTypeBgm + 1) + kMidiFlagSlack), 0);
  // Handles are deleted before the channels forget them.
  FreeUnusedSounds(true);
  for (Channel& c : channels) {
    c.fadingHandle = 0;
    c.currentHandle = 0;
    // framesLeft -1 makes UpdateBgm and UpdateBgs return at once until a new request starts a
    // fade.
    c.framesLeft = -1;
    c.fadeLength = -1;
    c.targetVolume = 100;
    c.frequency = 100;
  }
  midiPreloaded = 0;
  currentIsMidi = 0;
  SoundNameCache()[0].clear();
  SoundNameCache()[1].clear();
  // The queue is emptied without stopping its entries, whose handles FreeUnusedSounds(true) has
  // already deleted.
  effectQueue = SoundEffectQueue{};
  lingeringEffects.clear();
  return true;
}

void SoundManager::PrepareSoundTables() {
  midiFlags.assign(static_cast<size_t>(gSystemDatabase.GetDBDataCount(kSoundTypeBgm + 1) + kMidiFlagSlack), 0);
  // UpdateSoundManager sets volumeScale again each frame from the data version; 2.5 holds until
  // then.
  volumeScale = 2.5;
}

void SoundManager::RestoreSoundByName(int type, int entry, const std::string& fileName) {
  if (type < kSoundTypeBgm || type > kSoundTypeSe) return;
  const size_t t = static_cast<size_t>(type);
  // Loads the file into the given ring slot as a request would, then points the slot at what the
  // cache holds; operator[] leaves 0 there when the load failed or the file is MIDI.
  LoadSoundByName(type, entry, fileName);
  handleMaps[t][entry] = SoundNameCache()[t / 2][DataFolder + fileName];
  // The counter moves one step around the ring of 10 for each restored slot; 9 becomes 0.
  gSystemState.byNameCounters[t] = (gSystemState.byNameCounters[t] + 1) % 10;
}
