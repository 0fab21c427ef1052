// A by-name sound request's text and the loop tags of a sound file: the same
// bytes go to both readers.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/shell/SoundManager.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SoundRequestText request;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (ParseSoundRequestText(text, request)) {
    Check(request.name.size() >= 2 || request.extraLines == 0);
    Check(request.extraLines >= 0 && request.extraLines <= 3);
  }
  static SoundManager manager;
  manager.loopPoints.clear();
  manager.loopEnds.clear();
  manager.ReadLoopTags(1, data, size);
  const int32_t point = manager.loopPoints.count(1) != 0 ? manager.loopPoints[1] : 0;
  const int32_t end = manager.loopEnds.count(1) != 0 ? manager.loopEnds[1] : 0;
  Check(point >= 0 && end >= 0);
  Check(end == 0 || end >= point);
  return 0;
}
