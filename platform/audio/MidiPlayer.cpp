#include "platform/audio/MidiPlayer.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/AudioEngine.h"

namespace platform {

namespace {

constexpr char kSoundFontPath[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr float kFullGain = 0.4f;
constexpr int kDrumChannel = 9;
constexpr uint32_t kBlockFrames = 64;
constexpr int kMaxVoices = 256;

// One event of the merged tracks: a channel message, or a tempo change
// (status 0xFF, the new tempo in tempo) kept for the tempo map only.
struct MidiEvent {
  uint64_t tick = 0;
  double timeUs = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint32_t tempo = 0;
};

struct Song {
  int division = 0;  // ticks per quarter note; 0 for SMPTE time
  int trackCount = 0;
  uint64_t lastTick = 0;
  double lengthUs = 0;
  std::vector<MidiEvent> events;  // in time order, tracks in file order at equal ticks
};

uint32_t ReadBig32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A variable-length number of at most four bytes, inside [pos, end).
bool ReadVarLength(const uint8_t* data, size_t end, size_t& pos, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= end) return false;
    const uint8_t byte = data[pos++];
    value = (value << 7) | (byte & 0x7Fu);
    if ((byte & 0x80u) == 0) return true;
  }
  return false;
}

// Data bytes that follow a system common status in a live stream; files
// should hold none of these, but some carry them where a sequencer recorded
// them. Real-time bytes (0xF8 and up) and the undefined ones stand alone.
size_t SystemDataBytes(uint8_t status) {
  switch (status) {
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
  }
}

// The events of one track. What cannot be understood is passed over as the
// outside MIDI library's players do: stray system bytes are skipped, running
// status goes on across meta and SysEx events, and damage that leaves the
// rest unreadable (an event cut short, a length past the track, data without
// any status yet) ends the track there with what came before it.
void ParseTrack(const uint8_t* data, size_t begin, size_t end, std::vector<MidiEvent>& events) {
  size_t pos = begin;
  uint64_t tick = 0;
  uint8_t running = 0;
  while (pos < end) {
    uint32_t delta = 0;
    if (!ReadVarLength(data, end, pos, delta)) return;
    tick += delta;
    if (pos >= end) return;
    uint8_t status = data[pos];
    if (status & 0x80u) {
      ++pos;
    } else if (running == 0) {
      return;
    } else {
      status = running;
    }
    if (status == 0xFF) {
      if (pos >= end) return;
      const uint8_t type = data[pos++];
      uint32_t length = 0;
      if (!ReadVarLength(data, end, pos, length) || length > end - pos) return;
      if (type == 0x51 && length == 3) {
        MidiEvent event;
        event.tick = tick;
        event.status = 0xFF;
        event.tempo = (uint32_t{data[pos]} << 16) | (uint32_t{data[pos + 1]} << 8) | data[pos + 2];
        events.push_back(event);
      }
      pos += length;
      if (type == 0x2F) {
        // The end of track marks the song's length even with nothing after it.
        MidiEvent event;
        event.tick = tick;
        event.status = 0xF0;  // no sound; only its time counts
        events.push_back(event);
        return;
      }
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      uint32_t length = 0;
      if (!ReadVarLength(data, end, pos, length) || length > end - pos) return;
      pos += length;
      continue;
    }
    if (status > 0xF0) {
      for (size_t n = SystemDataBytes(status); n > 0 && pos < end && (data[pos] & 0x80u) == 0; --n) ++pos;
      continue;
    }
    const int dataBytes = (status & 0xF0u) == 0xC0u || (status & 0xF0u) == 0xD0u ? 1 : 2;
    if (end - pos < static_cast<size_t>(dataBytes)) return;
    MidiEvent event;
    event.tick = tick;
    event.status = status;
    event.data1 = data[pos] & 0x7Fu;
    event.data2 = dataBytes == 2 ? (data[pos + 1] & 0x7Fu) : 0;
    pos += static_cast<size_t>(dataBytes);
    events.push_back(event);
    running = status;
  }
  // A track without its end-of-track event still plays.
}

bool ParseSong(const void* image, size_t size, Song& song) {
  const auto* data = static_cast<const uint8_t*>(image);
  if (data == nullptr || size < 14 || std::memcmp(data, "MThd", 4) != 0) return false;
  const uint32_t headerLength = ReadBig32(data + 4);
  if (headerLength < 6 || headerLength > size - 8) return false;
  const int format = (data[8] << 8) | data[9];
  const int tracks = (data[10] << 8) | data[11];
  const int division = (data[12] << 8) | data[13];
  if (format > 2 || tracks == 0 || division == 0) return false;
  size_t pos = 8 + size_t{headerLength};
  std::vector<std::vector<MidiEvent>> trackEvents;
  // A file cut short keeps the tracks it holds, the last read to the end of
  // the image.
  while (static_cast<int>(trackEvents.size()) < tracks && size - pos >= 8) {
    const bool track = std::memcmp(data + pos, "MTrk", 4) == 0;
    const size_t length = std::min<size_t>(ReadBig32(data + pos + 4), size - pos - 8);
    const size_t body = pos + 8;
    if (track) {
      trackEvents.emplace_back();
      ParseTrack(data, body, body + length, trackEvents.back());
    }
    pos = body + length;
  }
  if (trackEvents.empty()) return false;
  const int found = static_cast<int>(trackEvents.size());
  song.trackCount = found;
  for (auto& events : trackEvents) {
    song.events.insert(song.events.end(), events.begin(), events.end());
  }
  std::stable_sort(song.events.begin(), song.events.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
  // Times from the tempo map (500,000 µs per quarter until the first change).
  double usPerTick;
  const bool smpte = (division & 0x8000) != 0;
  if (smpte) {
    const int framesPerSecond = -static_cast<int8_t>(division >> 8);
    const int ticksPerFrame = division & 0xFF;
    if (framesPerSecond <= 0 || ticksPerFrame == 0) return false;
    usPerTick = 1e6 / (framesPerSecond * ticksPerFrame);
    song.division = 0;
  } else {
    usPerTick = 500000.0 / division;
    song.division = division;
  }
  uint64_t lastTick = 0;
  double lastUs = 0;
  for (MidiEvent& event : song.events) {
    lastUs += static_cast<double>(event.tick - lastTick) * usPerTick;
    lastTick = event.tick;
    event.timeUs = lastUs;
    if (event.status == 0xFF && !smpte && event.tempo > 0) usPerTick = double(event.tempo) / division;
  }
  song.lastTick = lastTick;
  song.lengthUs = lastUs;
  return true;
}

void QuietLog(int, const char*, void*) {}

// The synthesizer with its soundfont, read on a thread of its own from the
// first call on. Reading takes a good part of a second; the program may start
// it first thing, so that the read overlaps its own start-up.
struct SynthLoad {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;  // null when the soundfont could not be read
  std::mutex joinLock;
  std::thread reader;
};

void AwaitSynthLoadAtExit();

std::atomic<bool> gSynthLoadBegun{false};

// Null without the soundfont. Lives until the process ends.
SynthLoad* BeginSynthLoad() {
  static SynthLoad* load = []() -> SynthLoad* {
    gSynthLoadBegun = true;
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, &QuietLog, nullptr);
    std::FILE* soundFont = std::fopen(kSoundFontPath, "rb");
    if (soundFont == nullptr) return nullptr;
    std::fclose(soundFont);
    auto* made = new SynthLoad;
    made->settings = new_fluid_settings();
    if (made->settings == nullptr) {
      delete made;
      return nullptr;
    }
    fluid_settings_setnum(made->settings, "synth.sample-rate", kMidiPlayerRate);
    fluid_settings_setint(made->settings, "synth.threadsafe-api", 0);
    std::atexit(&AwaitSynthLoadAtExit);
    made->reader = std::thread([made] {
      fluid_synth_t* synth = new_fluid_synth(made->settings);
      if (synth != nullptr && fluid_synth_sfload(synth, kSoundFontPath, 1) == FLUID_FAILED) {
        delete_fluid_synth(synth);
        synth = nullptr;
      }
      if (synth != nullptr) fluid_synth_set_gain(synth, kFullGain);
      made->synth = synth;
    });
    return made;
  }();
  return load;
}

fluid_synth_t* AwaitSynthLoad(SynthLoad& load) {
  std::lock_guard<std::mutex> hold(load.joinLock);
  if (load.reader.joinable()) load.reader.join();
  return load.synth;
}

// The process does not end with the reader inside the synthesizer's load:
// the exit's clean-up would tear down what the load still uses.
void AwaitSynthLoadAtExit() {
  if (SynthLoad* load = BeginSynthLoad()) AwaitSynthLoad(*load);
}

}  // namespace

struct MidiPlayer::State final : AudioEngineSource {
  mutable std::mutex lock;
  SynthLoad* load = nullptr;
  // Null until the loader has read the soundfont (and for good when it could
  // not): the program starts while the soundfont loads, and nothing sounds
  // before a song is played, which waits for it.
  fluid_synth_t* synth = nullptr;
  std::mutex loaderLock;
  std::thread loader;
  std::map<int, std::shared_ptr<const Song>> songs;
  std::function<void(int)> endNotice;
  std::mutex outputLock;  // the stream and the device hold that go with it
  int streamId = -1;

  // The song playing (kept alive while it plays, even when deleted).
  std::shared_ptr<const Song> song;
  int songId = 0;
  bool loop = false;
  bool paused = false;
  int keyShift = 0;
  size_t next = 0;  // the next event to send
  // Song time = baseUs + samples rendered since the base x 10^6 x tempo / rate.
  double baseUs = 0;
  uint64_t samplesSinceBase = 0;
  double tempo = 1.0;
  float outputScale = 1.0f;  // the master volume, applied to the output

  double SongTimeUs() const {
    return baseUs + static_cast<double>(samplesSinceBase) * 1e6 * tempo / kMidiPlayerRate;
  }
  void Rebase(double us) {
    baseUs = us;
    samplesSinceBase = 0;
  }

  void Send(const MidiEvent& event, bool notes) {
    const int channel = event.status & 0x0F;
    int key = event.data1;
    switch (event.status & 0xF0) {
      case 0x80:
      case 0x90:
        if (!notes) return;
        if (channel != kDrumChannel) key += keyShift;
        if (key < 0 || key > 127) return;
        if ((event.status & 0xF0) == 0x90 && event.data2 > 0) {
          fluid_synth_noteon(synth, channel, key, event.data2);
        } else {
          fluid_synth_noteoff(synth, channel, key);
        }
        return;
      case 0xA0: fluid_synth_key_pressure(synth, channel, key, event.data2); return;
      case 0xB0: fluid_synth_cc(synth, channel, event.data1, event.data2); return;
      case 0xC0: fluid_synth_program_change(synth, channel, event.data1); return;
      case 0xD0: fluid_synth_channel_pressure(synth, channel, event.data1); return;
      case 0xE0: fluid_synth_pitch_bend(synth, channel, event.data1 | (event.data2 << 7)); return;
      default: return;
    }
  }

  // Waits for the synthesizer and its soundfont; then hands it over.
  void LoadSynth() {
    fluid_synth_t* made = AwaitSynthLoad(*load);
    std::lock_guard<std::mutex> hold(lock);
    synth = made;
  }

  // Takes a stream of the engine when the player has none and a device opens
  // (one that could not open at the start may open later); without one the
  // player renders by hand. Call without the lock.
  void AttachOutput() {
    std::lock_guard<std::mutex> hold(outputLock);
    if (streamId >= 0 || !AcquireAudioDevice()) return;
    const AudioEngineFormat format{kMidiPlayerRate, 2, 32, true};
    streamId = AddAudioEngineStream(this, format, false);
    if (streamId < 0) ReleaseAudioDevice();
  }

  // Waits until the device's thread no longer reads the player; call without
  // the lock and never from that thread.
  void DetachOutput() {
    std::lock_guard<std::mutex> hold(outputLock);
    if (streamId < 0) return;
    RemoveAudioEngineStream(streamId);
    ReleaseAudioDevice();
    streamId = -1;
  }

  // Waits for the loader; call without the lock.
  void AwaitSynth() {
    std::lock_guard<std::mutex> hold(loaderLock);
    if (loader.joinable()) loader.join();
  }

  void EndSong() {
    if (synth != nullptr) fluid_synth_all_notes_off(synth, -1);
    song.reset();
    songId = 0;
    paused = false;
    next = 0;
    Rebase(0);
  }

  // Sends what is due and moves song time on by one block; true when a song
  // that does not loop has just ended.
  bool Advance(uint32_t frames) {
    if (!song || paused) return false;
    const double now = SongTimeUs();
    while (next < song->events.size() && song->events[next].timeUs <= now) Send(song->events[next++], true);
    if (next >= song->events.size() && now >= song->lengthUs) {
      if (!loop || song->lengthUs <= 0) {
        EndSong();
        return true;
      }
      fluid_synth_all_notes_off(synth, -1);
      next = 0;
      Rebase(now - song->lengthUs);
      while (next < song->events.size() && song->events[next].timeUs <= SongTimeUs()) {
        Send(song->events[next++], true);
      }
    }
    samplesSinceBase += frames;
    return false;
  }

  // endedSong: the id of a song that ended in these frames, else kept.
  void RenderLocked(float* stereo, uint32_t frames, int& endedSong) {
    if (synth == nullptr) {
      // Still loading: no song can have started.
      std::fill(stereo, stereo + size_t{frames} * 2, 0.0f);
      return;
    }
    while (frames > 0) {
      const uint32_t block = std::min(frames, kBlockFrames);
      const int playing = songId;
      if (Advance(block)) endedSong = playing;
      fluid_synth_write_float(synth, static_cast<int>(block), stereo, 0, 2, stereo, 1, 2);
      if (outputScale != 1.0f) {
        for (uint32_t i = 0; i < block * 2; ++i) stereo[i] *= outputScale;
      }
      stereo += size_t{block} * 2;
      frames -= block;
    }
  }

  UINT32 ReadAudioFrames(BYTE* data, UINT32 frames) override {
    int endedSong = 0;
    std::function<void(int)> notice;
    {
      std::lock_guard<std::mutex> hold(lock);
      RenderLocked(reinterpret_cast<float*>(data), frames, endedSong);
      if (endedSong != 0) notice = endNotice;
    }
    if (notice) notice(endedSong);
    return frames;
  }
};

void MidiPlayer::Preload() { BeginSynthLoad(); }

bool MidiPlayer::SoundFontReadBegun() { return gSynthLoadBegun; }

MidiPlayer* MidiPlayer::Get() {
  static MidiPlayer* player = [] () -> MidiPlayer* {
    // Without the soundfont there is no player; reading it takes a while and
    // happens beside the caller.
    SynthLoad* load = BeginSynthLoad();
    if (load == nullptr) return nullptr;
    auto* state = new State;
    state->load = load;
    state->loader = std::thread([state] { state->LoadSynth(); });
    static State* loading = state;
    std::atexit([] { loading->AwaitSynth(); });
    state->AttachOutput();
    // Lives until the process ends, as the device's thread may read it.
    return new MidiPlayer(state);
  }();
  return player;
}

bool MidiPlayer::AddSong(int id, const void* image, size_t size) {
  auto song = std::make_shared<Song>();
  if (!ParseSong(image, size, *song)) return false;
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->songs[id] = std::move(song);
  return true;
}

void MidiPlayer::DeleteSong(int id) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->songs.erase(id);
}

void MidiPlayer::ClearSongs() {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->songs.clear();
}

bool MidiPlayer::HasSong(int id) const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->songs.count(id) != 0;
}

bool MidiPlayer::Play(int id, int64_t positionMs, bool loop, int keyShift) {
  state_->AwaitSynth();
  state_->AttachOutput();
  std::lock_guard<std::mutex> hold(state_->lock);
  auto found = state_->songs.find(id);
  if (found == state_->songs.end() || state_->synth == nullptr) return false;
  State& s = *state_;
  fluid_synth_all_notes_off(s.synth, -1);
  fluid_synth_system_reset(s.synth);
  s.song = found->second;
  s.songId = id;
  s.loop = loop;
  s.paused = false;
  s.keyShift = keyShift;
  s.next = 0;
  double start = static_cast<double>(std::max<int64_t>(positionMs, 0)) * 1000.0;
  if (loop && s.song->lengthUs > 0) start = std::fmod(start, s.song->lengthUs);
  // Seeking: programs, controllers and bends up to the position, no notes.
  while (s.next < s.song->events.size() && s.song->events[s.next].timeUs < start) {
    s.Send(s.song->events[s.next++], false);
  }
  s.Rebase(start);
  return true;
}

void MidiPlayer::ReleaseOutput() { state_->DetachOutput(); }

void MidiPlayer::Stop() {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->EndSong();
}

void MidiPlayer::Pause() {
  std::lock_guard<std::mutex> hold(state_->lock);
  if (!state_->song) return;
  state_->paused = true;
  if (state_->synth != nullptr) fluid_synth_all_notes_off(state_->synth, -1);
}

void MidiPlayer::Resume() {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->paused = false;
}

void MidiPlayer::SetTempoFactor(double factor) {
  if (!(factor > 0)) return;
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->Rebase(state_->SongTimeUs());
  state_->tempo = factor;
}

void MidiPlayer::SetMasterVolume(int volume) {
  const double level = (std::clamp(volume, -127, 0) + 127) / 127.0;
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->outputScale = static_cast<float>(level * level);
}

bool MidiPlayer::IsPlaying() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->song != nullptr;
}

bool MidiPlayer::IsPaused() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->song != nullptr && state_->paused;
}

int MidiPlayer::CurrentSong() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->songId;
}

int64_t MidiPlayer::PositionMs() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  if (!state_->song) return 0;
  return static_cast<int64_t>(std::floor(state_->SongTimeUs() / 1000.0 + 1e-6));
}

int64_t MidiPlayer::SongLengthMs(int id) const {
  std::lock_guard<std::mutex> hold(state_->lock);
  auto found = state_->songs.find(id);
  if (found == state_->songs.end()) return -1;
  return static_cast<int64_t>(std::floor(found->second->lengthUs / 1000.0 + 1e-6));
}

std::pair<int, int64_t> MidiPlayer::SongTicks(int id) const {
  std::lock_guard<std::mutex> hold(state_->lock);
  auto found = state_->songs.find(id);
  if (found == state_->songs.end()) return {-1, -1};
  return {found->second->division, static_cast<int64_t>(found->second->lastTick)};
}

int MidiPlayer::SongTrackCount(int id) const {
  std::lock_guard<std::mutex> hold(state_->lock);
  auto found = state_->songs.find(id);
  return found == state_->songs.end() ? -1 : found->second->trackCount;
}

void MidiPlayer::SetEndNotice(std::function<void(int)> notice) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->endNotice = std::move(notice);
}

void MidiPlayer::Render(float* stereo, uint32_t frames) {
  state_->ReadAudioFrames(reinterpret_cast<BYTE*>(stereo), frames);
}

std::vector<std::pair<int, int>> MidiPlayer::SoundingNotes() const {
  state_->AwaitSynth();
  std::lock_guard<std::mutex> hold(state_->lock);
  if (state_->synth == nullptr) return {};
  std::vector<fluid_voice_t*> voices(kMaxVoices, nullptr);
  fluid_synth_get_voicelist(state_->synth, voices.data(), kMaxVoices, -1);
  std::vector<std::pair<int, int>> notes;
  for (fluid_voice_t* voice : voices) {
    if (voice == nullptr) break;
    if (fluid_voice_is_on(voice)) notes.emplace_back(fluid_voice_get_channel(voice), fluid_voice_get_key(voice));
  }
  std::sort(notes.begin(), notes.end());
  notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
  return notes;
}

bool IsPlayableMidiImage(const void* image, size_t size) {
  Song song;
  return ParseSong(image, size, song);
}

}  // namespace platform
