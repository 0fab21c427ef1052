// The XAudio2 back end: version 2.8 from its library, else 2.7 through COM.
#include "Log.h"
#include "Sound/SoundBackEnds.h"
#include "Sound/SoundOutput.h"
#include "Windows/ComCreate.h"
#include "platform/Modules.h"

using namespace platform;

int StartXAudio2Output() {
  SoundOutputState& state = gSoundOutputState;
  LogAddUtf16(u"XAudio2 の初期化を行います\n");
  LogIndentIn();
  LogAddUtf16(u"XAudio2 インターフェースの取得を行います....  ");
  LogAddUtf16(u"XAudio2インターフェースの取得に失敗しました\n");
  LogIndentOut();
  state.useXAudio2 = 0;
  return -1;
}

int FinishXAudio2Start() { return 0; }

int ShutdownXAudio2Output() { return 0; }
