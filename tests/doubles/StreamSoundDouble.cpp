/*
 * Records stream-sound calls in CallLog with their arguments as decimal text, and answers from a
 * function-local control that tests set and reset. The two add calls also log the params' loop
 * range as "start-end". Conversion runs the test's onConvert callback, if set, before answering
 * convertResult. Only RefillStreamSound logs the sound handle it is given.
 */
#include "StreamSoundDouble.h"

#include <string>

#include "CallLog.h"
#include "Sound/StreamSound.h"

namespace {

std::string Text(int64_t value) { return std::to_string(value); }

// The params' loop sample pair, as the loaders hand it over.
std::string LoopPair(const LoadSoundParams* params) {
  // Loop start 100 and end 2000 samples give "100-2000"; params is dereferenced, so it must not be
  // null.
  return Text(params->loopStartSamples) + "-" + Text(params->loopEndSamples);
}

}  // namespace

StreamSoundDoubleControl& StreamSoundDouble() {
  static StreamSoundDoubleControl control;
  return control;
}

// Replaces the whole control with its defaults: addResult 0, playing 0, convertResult -1 and no
// onConvert.
void ResetStreamSoundDouble() { StreamSoundDouble() = StreamSoundDoubleControl{}; }

int AddStreamSoundFile(LoadSoundParams* params, const char16_t* /*path*/, int repeatCount, int /*sound*/, int type,
                       int unionHandle, int inAsyncThread) {
  LogCall("AddStreamSoundFile",
          {Text(repeatCount), Text(type), Text(unionHandle), Text(inAsyncThread), LoopPair(params)});
  return StreamSoundDouble().addResult;
}

int AddStreamSoundImage(LoadSoundParams* params, const void* /*image*/, int size, int repeatCount, int /*sound*/,
                        int type, int unionHandle, int inAsyncThread) {
  LogCall("AddStreamSoundImage",
          {Text(size), Text(repeatCount), Text(type), Text(unionHandle), Text(inAsyncThread), LoopPair(params)});
  return StreamSoundDouble().addResult;
}

int PrimeStreamSound(int /*sound*/, int inAsyncThread) {
  LogCall("PrimeStreamSound", {Text(inAsyncThread)});
  return 0;
}

int PlayStreamSound(int /*sound*/, int playType, int fromTop) {
  LogCall("PlayStreamSound", {Text(playType), Text(fromTop)});
  return 0;
}

int StopStreamSound(int /*sound*/, int mode) {
  LogCall("StopStreamSound", {Text(mode)});
  return 0;
}

int IsStreamSoundPlaying(int /*sound*/) { return StreamSoundDouble().playing; }

int RefillStreamSound(int sound, int inAsyncThread) {
  LogCall("RefillStreamSound", {Text(sound), Text(inAsyncThread)});
  return 0;
}

int UpdateStreamPlayedBytes(int /*sound*/, int cursor, int inAsyncThread) {
  LogCall("UpdateStreamPlayedBytes", {Text(cursor), Text(inAsyncThread)});
  return 0;
}

// Position and play time both answer 0, whatever the control holds.
int64_t GetStreamSoundPositionBytes(int /*sound*/) {
  LogCall("GetStreamSoundPositionBytes");
  return 0;
}

int64_t GetStreamSoundPlayTime(int /*sound*/) {
  LogCall("GetStreamSoundPlayTime");
  return 0;
}

// Only logs the requested byte position; later position reads still answer 0.
int SetStreamSoundPositionBytes(int64_t bytes, int /*sound*/) {
  LogCall("SetStreamSoundPositionBytes", {Text(bytes)});
  return 0;
}

int SetStreamSoundPlayTime(int64_t milliseconds, int /*sound*/) {
  LogCall("SetStreamSoundPlayTime", {Text(milliseconds)});
  return 0;
}

int SetStreamPositionBody(int64_t bytes, int /*sound*/, int inAsyncThread) {
  LogCall("SetStreamPositionBody", {Text(bytes), Text(inAsyncThread)});
  return 0;
}

int ConvertSoundHandleToStream(int sound) {
  LogCall("ConvertSoundHandleToStream");
  // The callback runs before convertResult is read, so it can change that field and have the new
  // value returned.
  if (StreamSoundDouble().onConvert) StreamSoundDouble().onConvert(sound);
  return StreamSoundDouble().convertResult;
}
