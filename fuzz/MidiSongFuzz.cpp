// MIDI songs added to the player from memory: the file check, the tempo
// map's length, and a short stretch played with a key shift and a loop.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/MidiPlayerFuzzSupport.h"
#include "platform/audio/MidiPlayer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MidiPlayer* player = FuzzMidiPlayer();
  const bool playable = platform::IsPlayableMidiImage(data, size);
  if (player == nullptr) return 0;
  Check(player->AddSong(1, data, size) == playable);
  if (!playable) return 0;
  Check(player->SongLengthMs(1) >= 0);
  Check(player->Play(1, 100, true, 7));
  std::vector<float> out(512 * 2);
  player->Render(out.data(), 512);
  player->Stop();
  player->ClearSongs();
  return 0;
}
