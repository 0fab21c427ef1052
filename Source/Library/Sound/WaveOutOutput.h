// The waveOut back end's callback; its start and shut-down are in
// SoundBackEnds.h.
#pragma once

#include "platform/audio/WaveOut.h"

// Refills and queues again each block the device returns (WOM_DONE), unless
// the shut-down has begun.
void OnWaveOutDone(platform::HWAVEOUT device, platform::UINT message, platform::DWORD_PTR instance,
                   platform::DWORD_PTR parameter1, platform::DWORD_PTR parameter2);
