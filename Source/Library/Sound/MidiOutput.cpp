/*
 * Carries out the platform side of music handles in the mode held by the shared sound state. In
 * mode 0 the media control interface sequencer plays through SendMci, and OnMidiPlayEnd either
 * restarts it from the start with a notify to the main window or closes the device. In modes 1 and
 * 2 each handle owns a DirectMusic segment: ProcessMusicWin polls the performance to keep the
 * handle's playing flag, and ReleaseMusicWin unloads and frees the segment. StopMusicWin also
 * deletes the temporary MIDI file that the shared state marks.
 */
#include "Sound/MidiOutput.h"

#include "Sound/SoundActivation.h"
#include "Sound/SoundBackEnds.h"
#include "Sound/SoundOutput.h"
#include "Window/Window.h"
#include "Windows/ApiTable.h"
#include "Windows/MessagePump.h"
#include "platform/audio/Mci.h"

using namespace platform;

namespace {

bool InDirectMusicMode() {
  return gSoundOutputState.directMusicMode == 1 || gSoundOutputState.directMusicMode == 2;
}

MCIERROR SendMci(MCIDEVICEID device, UINT message, DWORD_PTR flags, void* parameters) {
  // An absent table entry reads as an unrecognized command instead of a call through null.
  if (gApiTable.mciSendCommandW == nullptr) return MCIERR_UNRECOGNIZED_COMMAND;
  return reinterpret_cast<decltype(&mciSendCommandW)>(gApiTable.mciSendCommandW)(
      device, message, flags, reinterpret_cast<DWORD_PTR>(parameters));
}

}  // namespace

int IsMusicPlayingWin(MusicHandle* music) {
  switch (gSoundOutputState.directMusicMode) {
    case 0: return gSoundOutputState.mciPlaying;
    case 1:
    case 2: return music->playing;
    default: return -1;
  }
}

int ProcessMusicWin(MusicHandle* music) {
  IDirectMusicPerformance8* performance = gSoundOutputState.directMusicPerformance;
  if (!InDirectMusicMode() || performance == nullptr) return 0;
  // Only S_FALSE means stopped; failures count as playing.
  const int playingNow = performance->IsPlaying(music->segment, nullptr) == S_FALSE ? 0 : 1;
  if (music->playState == 0) {
    // Until the segment was seen playing, its start is still being prepared.
    if (playingNow == 1) music->playState = 1;
  } else {
    // Once the start was seen, the flag follows every poll, so it drops to 0 on the first S_FALSE.
    music->playing = playingNow;
  }
  return 0;
}

int StopMusicWin(MusicHandle* music) {
  SoundOutputState& state = gSoundOutputState;
  if (state.directMusicMode == 0) {
    // Stopping goes through the end-of-play handling, so a pending loop request restarts from the
    // start rather than closing the device.
    OnMidiPlayEnd();
    // Lets the notification of the stop be served.
    for (int i = 0; i < 5; ++i) PumpMessagesUnlocked();
  } else if (InDirectMusicMode()) {
    if (state.directMusicPerformance != nullptr) state.directMusicPerformance->StopEx(music->segment, 0, 0);
  }
  if (state.temporaryMidiFile != 0) {
    DeleteTemporaryMidiFile();
    state.temporaryMidiFile = 0;
  }
  return 0;
}

int ReleaseMusicWin(MusicHandle* music) {
  IDirectMusicSegment8* segment = music->segment;
  if (segment == nullptr) return 0;
  SoundOutputState& state = gSoundOutputState;
  // Unload runs before the loader drops its cached copy and before the final Release, while the
  // pointer is still valid.
  segment->Unload(state.directMusicPerformance);
  if (state.directMusicLoader != nullptr) state.directMusicLoader->ReleaseObjectByUnknown(segment);
  segment->Release();
  music->segment = nullptr;
  return 0;
}

int OnMidiPlayEnd() {
  SoundOutputState& state = gSoundOutputState;
  if (state.midiLoopRequest == 1) {
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(GetMainWindowHwnd());
    play.dwFrom = 0;
    SendMci(state.mciDeviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, &play);
    state.mciPlaying = 1;
  } else if (state.mciPlaying != 0) {
    SendMci(state.mciDeviceId, MCI_CLOSE, 0, nullptr);
    state.mciPlaying = 0;
  }
  return 0;
}

int DeleteTemporaryMidiFile() {
  SoundOutputState& state = gSoundOutputState;
  // An empty path means no file is deleted, though StopMusicWin still clears its flag.
  if (state.temporaryMidiPath[0] == u'\0') return 0;
  if (gApiTable.DeleteFileW != nullptr) gApiTable.DeleteFileW(state.temporaryMidiPath);
  return 0;
}
