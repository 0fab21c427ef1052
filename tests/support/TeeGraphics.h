// A recording port that also forwards every call to another port (the
// library's, in milestone tests): its lines read as RecordingGraphics's do,
// with the target's answers, so a scene's log and its pixels come from one run.
#pragma once

#include "tests/doubles/RecordingGraphics.h"

class TeeGraphics : public RecordingGraphics {
 public:
  explicit TeeGraphics(GraphicsPort& target) : RecordingGraphics(&target) {}
};
