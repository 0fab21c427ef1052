// The MIDI player is one for the whole process: a test that used it leaves it
// as a fresh one is, with no song, the written tempo, full volume, no end
// notice and no hold on the audio device, so the next test finds the device
// closed unless it opens it itself.
#pragma once

#include "platform/audio/MidiPlayer.h"

inline void ResetMidiPlayer(platform::MidiPlayer* player) {
  if (player == nullptr) return;
  player->Stop();
  player->ClearSongs();
  player->SetTempoFactor(1.0);
  player->SetMasterVolume(0);
  player->SetEndNotice(nullptr);
  player->ReleaseOutput();
}
