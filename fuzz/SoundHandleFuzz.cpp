// Sound file images made into the library's sound handles: decoded whole
// into PCM, kept as stream sounds (compressed in memory, decoded as they
// play) or loaded as soft sounds, as the first byte picks. Sound handles are
// played looped and mixed by hand for a while, streams refilled on the way;
// soft sounds are queried. The sound system runs over the paused audio
// engine, so nothing mixes but these calls. The library's blocks are counted.
// Ogg pages get their right check sums (OggRepair.h).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Handle.h"
#include "Memory.h"
#include "Sound/Mixer.h"
#include "Sound/SoftSound.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundPlay.h"
#include "Sound/SoundSystem.h"
#include "Sound/SoundUpkeep.h"
#include "Sound/StreamSound.h"
#include "Window/WindowSettings.h"
#include "Windows/System.h"
#include "fuzz/OggRepair.h"
#include "platform/audio/AudioEngine.h"
#include "tests/support/PumpHook.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void StartSound() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  platform::ResetAudioEngineSwitches();
  platform::SetAudioEnginePaused(true);
  platform::SetAudioEngineClockFailing(true);
  WindowSettings.logicalProcessors = 1;
  pump_test::UseHookedPumpBesideHostWindow();
  SetASyncLoadOn(0);
  Check(StartSoundSystem() == 0);
}

void PlayAndMix(int sound, int rounds) {
  Check(PlaySoundHandle(sound, SoundPlayLoop, 1) == 0);
  std::vector<float> out(512 * 2);
  for (int round = 0; round < rounds; ++round) {
    MixPlayBuffers(out.data(), out.data() + 1, 8, 512);
    ProcessStreamSoundsAndBeeps();
  }
  GetSoundHandleTotalSamples(sound, 0);
  SetSoundHandlePlayTime(1, sound);
  MixPlayBuffers(out.data(), out.data() + 1, 8, 512);
  StopSoundHandle(sound, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    StartSound();
    return true;
  }();
  (void)started;
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> image(data + 1, data + size);
  fuzz_ogg::RepairPages(image);
  const int imageSize = static_cast<int>(image.size());
  const int blocks = GetTrackedAllocCount();
  switch (mode % 3) {
    case 0:
    case 1: {
      // Storage 0 decodes whole; 2 and 3 keep the file compressed and stream it.
      SetSoundDataStorageType(mode % 3 == 0 ? 0 : 2 + (mode >> 2 & 1));
      SetSoundLoopInfoIgnoreFlag(mode >> 3 & 1);
      const int sound = LoadSoundHandleFromMemImage(image.data(), imageSize, 1 + (mode >> 4 & 1), -1);
      if (sound != -1) {
        PlayAndMix(sound, mode % 3 == 0 ? 2 : 8);
        Check(DeleteGraphHandle(sound) == 0);
      }
      SetSoundDataStorageType(0);
      SetSoundLoopInfoIgnoreFlag(0);
      break;
    }
    default: {
      LoadSoundParams params;
      FillLoadSoundParams(&params);
      const int soft = LoadSoftSoundHandle(&params, nullptr, image.data(), imageSize, 0);
      if (soft != -1) {
        int channels = 0, bits = 0, rate = 0, isFloat = 0;
        Check(QuerySoftSoundFormat(soft, &channels, &bits, &rate, &isFloat) == 0);
        Check(GetSoftSoundSampleCount(soft) >= 0);
        Check(DeleteGraphHandle(soft) == 0);
      }
      break;
    }
  }
  Check(GetTrackedAllocCount() == blocks);
  return 0;
}
