// Double of the movie handles as the graph side reaches them: one movie that
// tests describe, handed out by OpenMovieHandle when `opens` is set.
#pragma once

#include "Sound/MovieHandle.h"

struct MovieDoubleState {
  bool opens = false;
  int handle = 0x18000001;  // a value of type 6
  MovieHandle record{};
  int playTime = 0;
  int decodeResult = 1;
  int playState = 0;
  int frameCount = 0;
  int64_t frameDuration = 0;
};
MovieDoubleState& MovieDoubleControl();
void ResetMovieDouble();
