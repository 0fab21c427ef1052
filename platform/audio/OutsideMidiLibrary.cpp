/*
 * Implements the outside MIDI library's entry points by forwarding each one to the process's
 * MidiPlayer, fetched with MidiPlayer::Get on every call, so the first call of any of them starts
 * the player. Calls that only act on the player (stop, pause, restart, volume, delete, clear)
 * report success even when no player starts, while calls that need it return kMidiLibraryNoPlayer.
 * The two queries build a zeroed fixed-size record of little-endian ints and copy it out whole.
 */
#include "platform/audio/OutsideMidiLibrary.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include "platform/audio/MidiPlayer.h"

namespace platform {

namespace {

// The last tempo GGS4SetMasterTempo accepted, 1.0 until then; the status record reports it even
// when no player exists. It is atomic so writes and reads on different threads do not race.
std::atomic<float> gTempo{1.0f};

// Stores the value's bits low byte first whatever the host byte order: 258 becomes 02 01 00 00,
// and -1 becomes FF FF FF FF.
void PutLittle32(uint8_t* out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

int GGS4OpenDevice(int /*device*/, HWND /*window*/) {
  return MidiPlayer::Get() != nullptr ? kMidiLibraryOk : kMidiLibraryNoPlayer;
}

// The fade-in is ignored and playback starts at once; only the loop bit of option is read.
int GGS4Play(int option, int songId, int startMs, int /*fadeInMs*/, int keyShift) {
  MidiPlayer* player = MidiPlayer::Get();
  if (player == nullptr) return kMidiLibraryNoPlayer;
  return player->Play(songId, startMs, (option & kMidiPlayLoop) != 0, keyShift) ? kMidiLibraryOk
                                                                                : kMidiLibraryNoSong;
}

// The fade-out is ignored, so the stop is immediate.
int GGS4Stop(int /*fadeOutMs*/) {
  if (MidiPlayer* player = MidiPlayer::Get()) player->Stop();
  return kMidiLibraryOk;
}

int GGS4Pause() {
  if (MidiPlayer* player = MidiPlayer::Get()) player->Pause();
  return kMidiLibraryOk;
}

int GGS4Restart() {
  if (MidiPlayer* player = MidiPlayer::Get()) player->Resume();
  return kMidiLibraryOk;
}

int GGS4SetMasterTempo(float tempo) {
  // Written as !(tempo > 0) so a NaN, which compares false, is refused along with zero and
  // negatives.
  if (!(tempo > 0)) return kMidiLibraryBadArgument;
  // Kept before forwarding so a later status shows it even if the player is absent.
  gTempo = tempo;
  if (MidiPlayer* player = MidiPlayer::Get()) player->SetTempoFactor(tempo);
  return kMidiLibraryOk;
}

int GGS4SetMasterVolume(int volume) {
  if (MidiPlayer* player = MidiPlayer::Get()) player->SetMasterVolume(volume);
  return kMidiLibraryOk;
}

// With no player, or no song started, state, song and position stay 0 (state 0 means stopped). A
// paused song reports state 2. Tempo 1.5 is written as 1500.
int GGS4GetPlayerStatus(void* status, int size) {
  if (status == nullptr || size < kMidiStatusSize) return kMidiLibraryBadArgument;
  MidiPlayer* player = MidiPlayer::Get();
  // Zeroed so the unused field at bytes 16 to 19 is 0.
  uint8_t record[kMidiStatusSize] = {};
  if (player != nullptr && player->IsPlaying()) {
    PutLittle32(record, player->IsPaused() ? 2 : 1);
    PutLittle32(record + 4, player->CurrentSong());
    PutLittle32(record + 8, static_cast<int32_t>(player->PositionMs()));
  }
  PutLittle32(record + 12, static_cast<int32_t>(gTempo.load() * 1000.0f));
  std::memcpy(status, record, sizeof record);
  return kMidiLibraryOk;
}

int GGS4GetSmfInformation(void* info, int size, int songId) {
  if (info == nullptr || size < kMidiSongInfoSize) return kMidiLibraryBadArgument;
  MidiPlayer* player = MidiPlayer::Get();
  if (player == nullptr) return kMidiLibraryNoPlayer;
  const int64_t length = player->SongLengthMs(songId);
  // A negative length means the id is unknown, so the other queries are not made for it.
  if (length < 0) return kMidiLibraryNoSong;
  const auto ticks = player->SongTicks(songId);
  uint8_t record[kMidiSongInfoSize] = {};
  PutLittle32(record, player->SongTrackCount(songId));
  // Length and last tick are clamped to INT32_MAX to fit the 32-bit fields. Bytes 16 to 35 stay
  // zero.
  PutLittle32(record + 4, static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)));
  PutLittle32(record + 8, static_cast<int32_t>(std::min<int64_t>(ticks.second, INT32_MAX)));
  PutLittle32(record + 12, ticks.first);
  std::memcpy(info, record, sizeof record);
  return kMidiLibraryOk;
}

int GGS4AddListFromMemory(const void* image, int size, int /*option*/, int songId) {
  // Size 0 or below is refused before the conversion to size_t, so a negative size never becomes a
  // huge one.
  if (image == nullptr || size <= 0) return kMidiLibraryBadArgument;
  MidiPlayer* player = MidiPlayer::Get();
  if (player == nullptr) return kMidiLibraryNoPlayer;
  return player->AddSong(songId, image, static_cast<size_t>(size)) ? kMidiLibraryOk : kMidiLibraryBadData;
}

int GGS4DeleteListItem(int songId) {
  if (MidiPlayer* player = MidiPlayer::Get()) player->DeleteSong(songId);
  return kMidiLibraryOk;
}

int GGS4ClearList() {
  if (MidiPlayer* player = MidiPlayer::Get()) player->ClearSongs();
  return kMidiLibraryOk;
}

bool OutsideMidiLibraryPresent(const char* /*askedPath*/) {
  // The library is ours, not a file a game ships: a Windows game folder may
  // hold the original, a Linux one does not, and both play their MIDI alike.
  return MidiPlayer::Get() != nullptr;
}

}  // namespace platform
