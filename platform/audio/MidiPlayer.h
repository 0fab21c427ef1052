// The one MIDI player of the process: Standard MIDI Files kept by id, played
// through FluidSynth with the GM soundfont TimGM6mb. Its sequencer is clocked
// by the samples it renders, so a song moves on only as its output is read:
// by the audio engine as one of its streams, or by hand (Render) while the
// engine is paused or has no device. Every call is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace platform {

// The frames the player renders: float stereo at this rate.
constexpr int kMidiPlayerRate = 44100;

// Whether the image is a Standard MIDI File the player can read: "MThd" with
// a known format and a non-zero division, then at least one "MTrk" chunk.
// Small damage is passed over: a chunk running past the image is read to its
// end, missing tracks are left out, stray system bytes are skipped, running
// status goes on across meta and SysEx events, and damage inside a track ends
// that track with the events before it.
bool IsPlayableMidiImage(const void* image, size_t size);

class MidiPlayer {
 public:
  // The player, started on the first call (a stream of the audio engine when
  // a device opens, or else at the first play that finds one; the synthesizer
  // and its soundfont are read on a thread of their own, and the first play
  // waits for them); null when it cannot start, for example without the
  // soundfont.
  static MidiPlayer* Get();
  // Starts reading the synthesizer's soundfont beside the caller, ahead of the
  // first Get; nothing else starts (no stream, no device). The reading
  // thread is joined before the process ends.
  static void Preload();
  // Whether the soundfont's read has begun (Preload, or the first Get).
  static bool SoundFontReadBegun();

  // Copies the song under the id, replacing one held there. False, with
  // nothing changed, for an image IsPlayableMidiImage refuses.
  bool AddSong(int id, const void* image, size_t size);
  void DeleteSong(int id);
  void ClearSongs();
  bool HasSong(int id) const;

  // Starts a held song from a position in milliseconds, notes shifted by
  // keyShift semitones on every channel but the drums (channel 10). False
  // for an unknown id.
  bool Play(int id, int64_t positionMs, bool loop, int keyShift);
  // Notes off, back to no song.
  void Stop();
  // Gives up the engine stream and its hold on the device, which closes when
  // no one else holds it; the next Play takes them again. Not from an end
  // notice: it waits for the device's thread.
  void ReleaseOutput();
  // Notes off; the position is kept until Resume.
  void Pause();
  void Resume();
  // Song time per real time (1.0 as written); values at or below 0 are ignored.
  void SetTempoFactor(double factor);
  // 0 loudest ... -127 silent: amplitude ((volume + 127) / 127) squared;
  // values outside the range are clamped.
  void SetMasterVolume(int volume);

  bool IsPlaying() const;  // a song started and not stopped (paused counts)
  bool IsPaused() const;
  int CurrentSong() const;  // 0 when none
  // Song time in milliseconds from the tempo map; 0 without a song.
  int64_t PositionMs() const;
  // Length of a held song in milliseconds (its last event); -1 unknown id.
  int64_t SongLengthMs(int id) const;
  // Ticks per quarter note of the song and its last tick; -1 unknown id.
  std::pair<int, int64_t> SongTicks(int id) const;
  int SongTrackCount(int id) const;

  // Told (on the thread that rendered) when a song that does not loop ends,
  // with the song's id.
  void SetEndNotice(std::function<void(int songId)> notice);

  // Renders frames of float stereo, moving the song on; what the engine
  // stream reads.
  void Render(float* stereo, uint32_t frames);
  // Keys sounding now, as (channel 0-15, key) pairs.
  std::vector<std::pair<int, int>> SoundingNotes() const;

  struct State;

 private:
  explicit MidiPlayer(State* state) : state_(state) {}
  State* state_;
};

}  // namespace platform
