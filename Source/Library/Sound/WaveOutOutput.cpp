// The waveOut back end: two blocks of 16-bit stereo that the library's mixer
// refills in turn as the device hands them back.
#include <cstring>

#include "Log.h"
#include "Memory.h"
#include "Sound/Mixer.h"
#include "Sound/SoundBackEnds.h"
#include "Sound/SoundOutput.h"
#include "Sound/Wasapi.h"
#include "Sound/WaveOutOutput.h"
#include "Windows/ApiTable.h"

using namespace platform;

namespace {

// Casts the API-table entry to the type of the platform function passed as the second argument, so
// each call through it is checked against that function's declared signature; the second argument
// carries only the type.
template <typename Function>
Function* Entry(FARPROC entry, Function* /*declared*/) {
  return reinterpret_cast<Function*>(entry);
}
#define WAVEOUT_CALL(name) Entry(gApiTable.name, &platform::name)

// Undoes the device's part of a start or ends an open device: everything
// queued comes back, then the headers are unprepared and the device closed.
void CloseWaveOutDevice(int preparedHeaders) {
  SoundOutputState& state = gSoundOutputState;
  // With no open device this returns at once, so a start that failed before waveOutOpen succeeded,
  // or a second shutdown, does nothing here.
  if (state.waveOutDevice == nullptr) return;
  WAVEOUT_CALL(waveOutReset)(state.waveOutDevice);
  // preparedHeaders counts the headers prepared so far; a start that fails while preparing header
  // i passes i, so only headers 0 to i-1 are unprepared.
  for (int i = 0; i < preparedHeaders; ++i) {
    WAVEOUT_CALL(waveOutUnprepareHeader)(state.waveOutDevice, &state.waveOutHeaders[i], sizeof(WAVEHDR));
  }
  // A refill already under way when the reset came may have queued its block
  // again; with the stop flag set nothing else is queued.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // WAVERR_STILLPLAYING means a block is still queued; the device is reset and the headers
    // unprepared again, for at most four tries, and the handle is cleared either way.
    if (WAVEOUT_CALL(waveOutClose)(state.waveOutDevice) != WAVERR_STILLPLAYING) break;
    WAVEOUT_CALL(waveOutReset)(state.waveOutDevice);
    for (int i = 0; i < preparedHeaders; ++i) {
      WAVEOUT_CALL(waveOutUnprepareHeader)(state.waveOutDevice, &state.waveOutHeaders[i], sizeof(WAVEHDR));
    }
  }
  state.waveOutDevice = nullptr;
}

void FreeWaveOutBlock() {
  SoundOutputState& state = gSoundOutputState;
  if (state.waveOutBlock != nullptr) TrackedFree(state.waveOutBlock);
  state.waveOutBlock = nullptr;
  // Zeroing the headers together with freeing the block leaves neither header's lpData pointing
  // into the freed memory.
  std::memset(state.waveOutHeaders, 0, sizeof state.waveOutHeaders);
}

// Setting the stop flag makes OnWaveOutDone ignore further done messages; clearing useWaveOut and
// own mixing leaves neither set after a failed start, and the -1 is what StartWaveOutOutput
// returns.
int FailWaveOutStart(const char16_t* message) {
  SoundOutputState& state = gSoundOutputState;
  LogIndentOut();
  LogAddUtf16(message);
  state.waveOutStop = 1;
  state.useWaveOut = 0;
  gSoundOwnMixing = 0;
  return -1;
}

// The mixer writes interleaved frames, left at lpData and right one container later, stepping by
// blockAlign: with the 16-bit stereo format set here that is 2 bytes apart with a stride of 4.
void FillBlock(const WAVEHDR& header) {
  const int frames = gSoundOutputState.waveOutFramesPerBuffer;
  const int containerBytes = gMixOutputFormat.bitsPerSample / 8;
  MixPlayBuffers(header.lpData, header.lpData + containerBytes, gMixOutputFormat.blockAlign,
                 static_cast<unsigned>(frames));
}

}  // namespace

int StartWaveOutOutput() {
  SoundOutputState& state = gSoundOutputState;
  gSoundOwnMixing = 1;
  LogAddUtf16(u"MME waveOut の初期化を行います\n");
  LogIndentIn();
  state.waveOutStop = 0;

  const int given = state.waveOutSettingsGiven;
  const DWORD rate = given != 0 ? static_cast<DWORD>(state.waveOutRate) : 44100;
  // Settings given with a frame count of 0 or less fall back to rate / 30; the default 44100 Hz
  // gives 1470 frames per block, about 33.3 ms.
  const int frames = given != 0 && state.waveOutFrames > 0 ? state.waveOutFrames : static_cast<int>(rate / 30);
  state.waveOutFramesPerBuffer = frames;
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, rate, 4 * rate, 4, 16, 0};

  OutputWaveFormat& output = state.outputWaveFormat;
  output = OutputWaveFormat{};
  output.Format = format;
  output.Samples.wValidBitsPerSample = 16;
  output.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  output.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  // FillBlock reads gMixOutputFormat, so it must be set from the output format before the first
  // block is mixed.
  SetMixOutputFormat();
  LogOutputFormat();
  LogFormatUtf16(u"遅延時間           : %.3f ms", static_cast<double>(frames) / rate * 1000.0);

  if (InitMixBuffer(0, frames) != 0) return FailWaveOutStart(u"自前ミキシング作業用バッファの確保に失敗しました\n");
  if (gApiTable.waveOutOpen == nullptr ||
      WAVEOUT_CALL(waveOutOpen)(&state.waveOutDevice, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&OnWaveOutDone),
                                0, CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    state.waveOutDevice = nullptr;
    return FailWaveOutStart(u"waveOutOpen が失敗しました\n");
  }

  // At 1470 frames this is 4 × 1470 = 5880 bytes per block, and both blocks share one allocation
  // of 11760 bytes.
  const size_t blockBytes = size_t{format.nBlockAlign} * static_cast<size_t>(frames);
  state.waveOutBlock = TrackedCalloc(blockBytes * 2, __FILE__, __LINE__);
  if (state.waveOutBlock == nullptr) {
    CloseWaveOutDevice(0);
    return FailWaveOutStart(u"waveOutWrite 用のバッファの確保に失敗しました\n");
  }
  for (int i = 0; i < 2; ++i) {
    WAVEHDR& header = state.waveOutHeaders[i];
    header = WAVEHDR{};
    header.lpData = static_cast<LPSTR>(state.waveOutBlock) + blockBytes * i;
    header.dwBufferLength = static_cast<DWORD>(blockBytes);
    header.dwLoops = 1;
  }
  for (int i = 0; i < 2; ++i) {
    if (WAVEOUT_CALL(waveOutPrepareHeader)(state.waveOutDevice, &state.waveOutHeaders[i], sizeof(WAVEHDR)) !=
        MMSYSERR_NOERROR) {
      CloseWaveOutDevice(i);
      FreeWaveOutBlock();
      return FailWaveOutStart(u"waveOutPrepareHeader が失敗しました\n");
    }
  }
  // Both blocks are mixed and queued before start returns, so the device always has one playing
  // while the callback refills the other.
  for (WAVEHDR& header : state.waveOutHeaders) {
    FillBlock(header);
    if (WAVEOUT_CALL(waveOutWrite)(state.waveOutDevice, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      CloseWaveOutDevice(2);
      FreeWaveOutBlock();
      return FailWaveOutStart(u"waveOutWrite が失敗しました\n");
    }
  }
  LogIndentOut();
  LogAddUtf16(u"MME waveOut の初期化は正常に終了しました\n");
  state.outputStarted = 1;
  return 0;
}

void OnWaveOutDone(HWAVEOUT device, UINT message, DWORD_PTR /*instance*/, DWORD_PTR parameter1,
                   DWORD_PTR /*parameter2*/) {
  SoundOutputState& state = gSoundOutputState;
  if (state.waveOutStop != 0 || message != WOM_DONE) return;
  // A header that is not the first is taken to be the second; it is refilled and queued again at
  // once, which keeps the two blocks alternating.
  WAVEHDR* header = reinterpret_cast<WAVEHDR*>(parameter1) == &state.waveOutHeaders[0] ? &state.waveOutHeaders[0]
                                                                                        : &state.waveOutHeaders[1];
  FillBlock(*header);
  WAVEOUT_CALL(waveOutWrite)(device, header, sizeof(WAVEHDR));
}

int ShutdownWaveOutOutput() {
  // The stop flag is set first so the callback does not queue again the blocks that the reset in
  // CloseWaveOutDevice hands back.
  gSoundOutputState.waveOutStop = 1;
  CloseWaveOutDevice(2);
  FreeWaveOutBlock();
  return 0;
}
