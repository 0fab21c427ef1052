/*
 * Loads a MIDI library found next to the program, binds its entry points by name into the one
 * global table gMidi, and forwards playback calls through that table. A forwarder does nothing
 * when its entry was not found, so a game can run without MIDI. StartMidiLibrary loads the library
 * and opens the device only when the game's settings ask for MIDI. ForgetMidiLibrary frees the
 * module and clears every entry. The position and length reads decode little-endian fields from
 * zeroed buffers, so they give 0 when the entry is missing.
 */
#include "game/shell/MidiLibrary.h"

#include <array>
#include <cstring>
#include <string>

#include "game/data/BasicInfo.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Modules.h"
#include "platform/audio/MidiPlayer.h"

namespace {

constexpr size_t kMaxPath = 260;
// What OpenMidiDevice returns when the open entry is not bound.
constexpr int kNoOpenEntry = 15;
constexpr int kStatusSize = 20;
constexpr int kSongInfoSize = 36;

using OpenDeviceCall = int (*)(int, platform::HWND);
using PlayCall = int (*)(int, int, int, int, int);
using IntCall = int (*)(int);
using VoidCall = int (*)();
using TempoCall = int (*)(float);
using StatusCall = int (*)(void*, int);
using SongInfoCall = int (*)(void*, int, int);
using AddCall = int (*)(const void*, int, int, int);

// A non-null module means the library is loaded. Any entry may still be null when the library does
// not export that name.
struct MidiBinding {
  platform::HMODULE module = nullptr;
  OpenDeviceCall openDevice = nullptr;
  PlayCall play = nullptr;
  IntCall stop = nullptr;
  VoidCall pause = nullptr;
  VoidCall restart = nullptr;
  TempoCall setMasterTempo = nullptr;
  IntCall setMasterVolume = nullptr;
  StatusCall getPlayerStatus = nullptr;
  AddCall addListFromMemory = nullptr;
  IntCall deleteListItem = nullptr;
  VoidCall clearList = nullptr;
  SongInfoCall getSmfInformation = nullptr;
};

MidiBinding gMidi;

// GetProcAddress gives null for a name that is not exported, which leaves the matching forwarder
// inert.
template <typename Call>
void Bind(Call& call, const char* name) {
  call = reinterpret_cast<Call>(platform::GetProcAddress(gMidi.module, name));
}

// Byte 0 is the lowest; for example, 10 27 00 00 gives 10000.
int32_t ReadLittle32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                              (uint32_t{p[3]} << 24));
}

bool GameUsesMidi() { return gBasicInfo.SettingByte(kMidiPlaybackSlot) == 1; }

}  // namespace

int LoadMidiLibrary() {
  // Returns 0 at once when the library is already loaded, so it is never loaded twice.
  if (gMidi.module != nullptr) return 0;
  std::array<char, kMaxPath + 1> program{};
  const platform::DWORD length = platform::GetModuleFileNameA(nullptr, program.data(), kMaxPath);
  // A longer program path is not supported: the library counts as missing.
  if (length == 0 || length >= kMaxPath) return 1;
  std::string folder(program.data(), length);
  const size_t slash = folder.find_last_of("\\/");
  // Keeps the path up to and including its last slash or backslash; with neither, the folder is
  // empty.
  folder.erase(slash == std::string::npos ? 0 : slash + 1);
  const std::string path = folder + "GuruGuruSMF4.dll";
  if (path.size() > kMaxPath) return 1;
  platform::HMODULE module = platform::LoadLibraryA(path.c_str());
  if (module == nullptr) return 1;
  gMidi.module = module;
  Bind(gMidi.openDevice, "GGS4OpenDevice");
  Bind(gMidi.play, "GGS4Play");
  Bind(gMidi.stop, "GGS4Stop");
  Bind(gMidi.pause, "GGS4Pause");
  Bind(gMidi.restart, "GGS4Restart");
  Bind(gMidi.setMasterTempo, "GGS4SetMasterTempo");
  Bind(gMidi.setMasterVolume, "GGS4SetMasterVolume");
  Bind(gMidi.getPlayerStatus, "GGS4GetPlayerStatus");
  Bind(gMidi.addListFromMemory, "GGS4AddListFromMemory");
  Bind(gMidi.deleteListItem, "GGS4DeleteListItem");
  Bind(gMidi.clearList, "GGS4ClearList");
  Bind(gMidi.getSmfInformation, "GGS4GetSmfInformation");
  return 0;
}

int OpenMidiDevice(int device) {
  return gMidi.openDevice != nullptr ? gMidi.openDevice(device, nullptr) : kNoOpenEntry;
}

void ClearMidiList() {
  if (gMidi.clearList != nullptr) gMidi.clearList();
}

void PreloadMidiSoundFont() {
  if (GameUsesMidi()) platform::MidiPlayer::Preload();
}

void StartMidiLibrary() {
  if (!GameUsesMidi()) return;
  // When loading fails, the message box is shown and MIDI is marked unusable; the button chosen in
  // the box is not used.
  if (LoadMidiLibrary() == 1) {
    platform::MessageBoxW(
        nullptr,
        LookupMessageWide(u"実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。"),
        LookupMessageWide(u"初期化失敗"), platform::MB_OKCANCEL);
    MidiUsable = 0;
    return;
  }
  OpenMidiDevice(gBasicInfo.SettingByte(kMidiOptionSlot) != 0 ? -1100 : -1);
}

void StopMidiPlayback() {
  // Guarded by MidiUsable, which a failed start sets to 0.
  if (MidiUsable != 0) MidiStop(0);
}

void MidiPlay(int option, int songId, int positionMs, int fadeIn, int keyShift) {
  if (gMidi.play != nullptr) gMidi.play(option, songId, positionMs, fadeIn, keyShift);
}

void MidiStop(int fadeOut) {
  if (gMidi.stop != nullptr) gMidi.stop(fadeOut);
}

void MidiPause() {
  if (gMidi.pause != nullptr) gMidi.pause();
}

void MidiRestart() {
  if (gMidi.restart != nullptr) gMidi.restart();
}

void MidiSetMasterTempo(float tempo) {
  if (gMidi.setMasterTempo != nullptr) gMidi.setMasterTempo(tempo);
}

void MidiSetMasterVolume(int volume) {
  if (gMidi.setMasterVolume != nullptr) gMidi.setMasterVolume(volume);
}

void MidiAddSong(const void* image, int size, int option, int songId) {
  if (gMidi.addListFromMemory != nullptr) gMidi.addListFromMemory(image, size, option, songId);
}

void MidiDeleteSong(int songId) {
  if (gMidi.deleteListItem != nullptr) gMidi.deleteListItem(songId);
}

int32_t MidiPositionMs() {
  uint8_t status[kStatusSize] = {};
  if (gMidi.getPlayerStatus != nullptr) gMidi.getPlayerStatus(status, kStatusSize);
  // The position is read from bytes 8 to 11 of the status; it stays 0 when the status entry is
  // missing.
  return ReadLittle32(status + 8);
}

int32_t MidiSongLengthMs(int songId) {
  uint8_t info[kSongInfoSize] = {};
  if (gMidi.getSmfInformation != nullptr) gMidi.getSmfInformation(info, kSongInfoSize, songId);
  // The length is read from bytes 4 to 7 of the song information.
  return ReadLittle32(info + 4);
}

void ForgetMidiLibrary() {
  if (gMidi.module != nullptr) platform::FreeLibrary(gMidi.module);
  // Clears every entry, so later calls do nothing and LoadMidiLibrary can load the library again.
  gMidi = MidiBinding{};
}
