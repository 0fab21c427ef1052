// MIDI files opened through the media control interface's sequencer: the
// bytes are written to a file of this process, opened, played from a point
// with notification, and a fixed number of frames pulled by hand.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/MidiPlayerFuzzSupport.h"
#include "platform/Paths.h"
#include "platform/audio/Mci.h"
#include "platform/audio/MidiPlayer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::string& PiecePath() {
  static const std::string path = "/tmp/mci_midi_fuzz_" + std::to_string(getpid()) + ".mid";
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MidiPlayer* player = FuzzMidiPlayer();
  if (player == nullptr) return 0;
  FILE* file = std::fopen(PiecePath().c_str(), "wb");
  if (file == nullptr) return 0;
  if (size != 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  static const std::u16string widePath = platform::Utf8ToUtf16(PiecePath());
  platform::MCI_OPEN_PARMSW open{};
  open.lpstrDeviceType = u"sequencer";
  open.lpstrElementName = widePath.c_str();
  const platform::MCIERROR opened = platform::mciSendCommandW(
      0, platform::MCI_OPEN, platform::MCI_OPEN_TYPE | platform::MCI_OPEN_ELEMENT,
      reinterpret_cast<platform::DWORD_PTR>(&open));
  Check((opened == 0) == platform::IsPlayableMidiImage(data, size));
  if (opened != 0) return 0;
  platform::MCI_PLAY_PARMS play{};
  play.dwFrom = size > 0 ? data[0] * 10u : 0;
  Check(platform::mciSendCommandW(open.wDeviceID, platform::MCI_PLAY, platform::MCI_FROM,
                                  reinterpret_cast<platform::DWORD_PTR>(&play)) == 0);
  std::vector<float> out(1024 * 2);
  for (int i = 0; i < 4; ++i) player->Render(out.data(), 1024);
  Check(platform::mciSendCommandW(open.wDeviceID, platform::MCI_CLOSE, 0, 0) == 0);
  return 0;
}
