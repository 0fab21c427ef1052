// The calls that the doubles of the platform sound decoders received, in
// order, each with the stream position it found. The doubles decline every
// open after reading a few bytes, as a real decoder would, so tests see
// whether the stream was rewound between them. Shared by the doubles of
// kinds 3 and 4 and of kind 5, which their builders replace one by one.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Sound/SoundConvert.h"

struct SoundDecoderCall {
  std::string name;
  int64_t streamPosition;  // -1 for calls that do not look at the stream
};

struct SoundDecoderCallLog {
  std::mutex lock;
  std::vector<SoundDecoderCall> calls;
};

inline SoundDecoderCallLog& GetSoundDecoderCallLog() {
  static SoundDecoderCallLog log;
  return log;
}

inline void RecordSoundDecoderCall(const char* name, SoundConvert* convert) {
  int64_t position = -1;
  if (convert != nullptr && convert->stream.Tell != nullptr) position = convert->stream.Tell(convert->streamHandle);
  SoundDecoderCallLog& log = GetSoundDecoderCallLog();
  std::lock_guard<std::mutex> hold(log.lock);
  log.calls.push_back({name, position});
}

// An open that looks at the stream and declines.
inline int DeclineSoundDecoderOpen(const char* name, SoundConvert* convert) {
  RecordSoundDecoderCall(name, convert);
  unsigned char probe[4];
  convert->stream.Read(probe, 1, sizeof(probe), convert->streamHandle);
  return -1;
}

// The calls since the last take.
inline std::vector<SoundDecoderCall> TakeSoundDecoderCalls() {
  SoundDecoderCallLog& log = GetSoundDecoderCallLog();
  std::lock_guard<std::mutex> hold(log.lock);
  return std::exchange(log.calls, {});
}
