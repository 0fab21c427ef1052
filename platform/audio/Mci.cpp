/*
 * Puts MCI's sequencer device on top of the process's one MIDI player. Opening reads and checks
 * the file and adds it to the player as a single song under a fixed id. Playing starts or resumes
 * that song, stopping pauses it, and closing stops and deletes it. One Sequencer record, guarded
 * by its mutex, holds the open id, whether a play is running and the window to notify. The
 * player's end notice, set at open, clears that record and posts the message. Only one device can
 * be open at a time.
 */
#include "platform/audio/Mci.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Crt.h"
#include "platform/Paths.h"
#include "platform/UserTypes.h"
#include "platform/audio/MidiPlayer.h"
#include "platform/user/Messages.h"

namespace platform {

namespace {

// The sequencer's piece among the player's songs; the outside MIDI library
// numbers its songs from 0 upwards.
constexpr int kSequencerSong = -1;

// Shared by the commands and by the end notice on the rendering thread, so every field is touched
// only under lock.
struct Sequencer {
  std::mutex lock;
  MCIDEVICEID openId = 0;  // 0 while closed
  // Kept across closes, so a reopened device gets a new id and an id from an earlier open is
  // refused.
  MCIDEVICEID lastId = 0;
  bool playing = false;
  HWND notifyWindow = nullptr;  // told of the end of this play
};

Sequencer& TheSequencer() {
  static Sequencer sequencer;
  return sequencer;
}

// On the thread that rendered the end.
void OnSongEnd(int songId) {
  if (songId != kSequencerSong) return;
  Sequencer& sequencer = TheSequencer();
  std::lock_guard<std::mutex> hold(sequencer.lock);
  // A stop or close that came after the end was rendered leaves nothing to report.
  if (sequencer.openId == 0 || !sequencer.playing) return;
  sequencer.playing = false;
  if (sequencer.notifyWindow != nullptr) {
    PostMessageW(sequencer.notifyWindow, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, static_cast<LPARAM>(sequencer.openId));
    // Cleared so one play posts at most one notice.
    sequencer.notifyWindow = nullptr;
  }
}

bool NamesSequencer(DWORD_PTR flags, const MCI_OPEN_PARMSW& open) {
  if ((flags & MCI_OPEN_TYPE) == 0) return true;  // the file names the device
  if ((flags & MCI_OPEN_TYPE_ID) != 0) {
    // Here the pointer field carries the type number in its low 16 bits, for example 523 for the
    // sequencer.
    return (reinterpret_cast<uintptr_t>(open.lpstrDeviceType) & 0xFFFF) == MCI_DEVTYPE_SEQUENCER;
  }
  return open.lpstrDeviceType != nullptr && NamesEqualIgnoringCase(WideText(open.lpstrDeviceType), "sequencer");
}

// Through the platform's own open, which opens a regular file only: a pipe
// or a device named as the song would wait or never end.
bool ReadWholeFile(LPCWSTR name, std::vector<char>& bytes) {
  FILE* in = _wfopen(name, u"rb");
  if (in == nullptr) return false;
  char chunk[64 * 1024];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool read = std::ferror(in) == 0;
  std::fclose(in);
  return read;
}

MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSW* open) {
  if (open == nullptr) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!NamesSequencer(flags, *open)) return MCIERR_INVALID_DEVICE_NAME;
  if ((flags & MCI_OPEN_ELEMENT) == 0 || open->lpstrElementName == nullptr) return MCIERR_MISSING_PARAMETER;
  std::vector<char> bytes;
  // Any read failure, not only a missing file, answers MCIERR_FILE_NOT_FOUND.
  if (!ReadWholeFile(open->lpstrElementName, bytes)) return MCIERR_FILE_NOT_FOUND;
  // Checked before the player sees it, so a damaged file never reaches it.
  if (!IsPlayableMidiImage(bytes.data(), bytes.size())) return MCIERR_INVALID_FILE;
  MidiPlayer* player = MidiPlayer::Get();
  if (player == nullptr) return MCIERR_SEQ_NOMIDIPRESENT;
  Sequencer& sequencer = TheSequencer();
  std::lock_guard<std::mutex> hold(sequencer.lock);
  // Checked after the file is read, since reading is done without the lock.
  if (sequencer.openId != 0) return MCIERR_DEVICE_OPEN;
  if (!player->AddSong(kSequencerSong, bytes.data(), bytes.size())) return MCIERR_INVALID_FILE;
  player->SetEndNotice(OnSongEnd);
  // Skips 0, which means closed: after the UINT maximum the next id is 1.
  sequencer.lastId = sequencer.lastId + 1 == 0 ? 1 : sequencer.lastId + 1;
  sequencer.openId = sequencer.lastId;
  sequencer.playing = false;
  sequencer.notifyWindow = nullptr;
  open->wDeviceID = sequencer.openId;
  return 0;
}

MCIERROR Play(MCIDEVICEID device, DWORD_PTR flags, const MCI_PLAY_PARMS* play) {
  if ((flags & (MCI_NOTIFY | MCI_FROM)) != 0 && play == nullptr) return MCIERR_NULL_PARAMETER_BLOCK;
  MidiPlayer* player = MidiPlayer::Get();
  Sequencer& sequencer = TheSequencer();
  std::lock_guard<std::mutex> hold(sequencer.lock);
  if (device == 0 || device != sequencer.openId || player == nullptr) return MCIERR_INVALID_DEVICE_ID;
  // Without MCI_FROM, while the player still holds this song, playing resumes where a stop paused
  // it. Otherwise it starts again at dwFrom milliseconds or 0, with no looping and no key shift.
  const bool resume = (flags & MCI_FROM) == 0 && player->CurrentSong() == kSequencerSong;
  if (resume) {
    player->Resume();
  } else if (!player->Play(kSequencerSong, (flags & MCI_FROM) != 0 ? play->dwFrom : 0, false, 0)) {
    return MCIERR_INVALID_DEVICE_ID;
  }
  sequencer.playing = true;
  // A new play replaces an earlier play's window, which then gets no notice.
  sequencer.notifyWindow = (flags & MCI_NOTIFY) != 0 ? reinterpret_cast<HWND>(play->dwCallback) : nullptr;
  return 0;
}

MCIERROR StopOrClose(MCIDEVICEID device, bool close) {
  MidiPlayer* player = MidiPlayer::Get();
  Sequencer& sequencer = TheSequencer();
  std::lock_guard<std::mutex> hold(sequencer.lock);
  if (device == 0 || device != sequencer.openId || player == nullptr) return MCIERR_INVALID_DEVICE_ID;
  // When the player has moved on to another song, that song is left alone.
  if (player->CurrentSong() == kSequencerSong) {
    if (close) {
      player->Stop();
    } else {
      // Stop only pauses, so that a later play without MCI_FROM resumes.
      player->Pause();
    }
  }
  sequencer.playing = false;
  sequencer.notifyWindow = nullptr;
  if (close) {
    player->DeleteSong(kSequencerSong);
    sequencer.openId = 0;
  }
  return 0;
}

}  // namespace

MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
  switch (message) {
    case MCI_OPEN: return Open(flags, reinterpret_cast<MCI_OPEN_PARMSW*>(parameters));
    case MCI_PLAY: return Play(device, flags, reinterpret_cast<const MCI_PLAY_PARMS*>(parameters));
    case MCI_STOP: return StopOrClose(device, false);
    case MCI_CLOSE: return StopOrClose(device, true);
    default: return MCIERR_UNRECOGNIZED_COMMAND;
  }
}

}  // namespace platform
