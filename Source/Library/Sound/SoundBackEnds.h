// The output back ends besides WASAPI and DirectSound: DirectMusic, ASIO,
// waveOut and XAudio2. The choice of the sound output calls their starts in
// its order; each start that fails undoes what it made, clears its own use
// setting and the own-mixing flag, and lets the choice go on.
#pragma once

// DirectSound through DirectMusic: 0 opened, -1 failed softly (mode cleared),
// -2 failed fatally (the sound layer was ended).
int StartDirectMusicOutput();
// 0, or -1 with use-ASIO cleared.
int StartAsioOutput();
// 0, or -1 with use-waveOut cleared.
int StartWaveOutOutput();
// 0, or -1 with use-XAudio2 cleared.
int StartXAudio2Output();
// The XAudio2 part of the start's tail: the device's channels and the 3D set-up. 0.
int FinishXAudio2Start();

// The shut-down's branches. Each returns 0.
int DeleteTemporaryMidiFile();
int ShutdownDirectMusicOutput();
int ShutdownWaveOutOutput();
int ShutdownAsioOutput();
int ShutdownXAudio2Output();
