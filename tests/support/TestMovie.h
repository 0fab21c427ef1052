// A Theora movie from the fixture writer, opened from memory and playing, for
// suites that watch what pauses and resumes movies. Sets the movie handle
// type up when nobody has, and ends it again.
#pragma once

#include <cstdint>
#include <vector>

#include "Handle.h"
#include "Sound/MovieHandle.h"
#include "Sound/SoundActivation.h"
#include "tests/fixtures/MovieWriter.h"

// 0x00RRGGBB of the writer's frame i as the 4:2:0 path converts it (video
// range, 14-bit fixed point).
inline uint32_t TestMovieFrameRgb(int index) {
  const MovieFrameYuv c = MovieFrameColor(index);
  auto clamp = [](int value) { return value < 0 ? 0 : value > 255 ? 255 : value; };
  const int l = 19070 * (c.y - 16);
  const int red = clamp((l + 26148 * (c.v - 128)) >> 14);
  const int green = clamp((l - 6406 * (c.u - 128) - 13320 * (c.v - 128)) >> 14);
  const int blue = clamp((l + 33062 * (c.u - 128)) >> 14);
  return uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

class TestMovie {
 public:
  TestMovie() : bytes_(WriteTheoraMovie(TheoraMovieSpec{})) {
    ownsType_ = HandleTypeTable[HandleTypeMovie].registered == 0 && SetupMovieHandleType() == 0;
    handle_ = OpenMovieHandle(-1, nullptr, nullptr, bytes_.data(), static_cast<int>(bytes_.size()), nullptr,
                              nullptr, 0, 1, nullptr);
    PlayMovieHandle(handle_, 1, 0);
  }
  ~TestMovie() {
    if (handle_ != -1) DeleteGraphHandle(handle_);
    if (ownsType_) EndMovieHandleType();
  }
  TestMovie(const TestMovie&) = delete;
  TestMovie& operator=(const TestMovie&) = delete;

  int handle() const { return handle_; }
  // 1 while its clock stands, paused or ended.
  int stopped() const { return GetMovieRecord(handle_)->stopped; }
  int playing() const { return GetMovieRecord(handle_)->playing; }

 private:
  std::vector<uint8_t> bytes_;
  bool ownsType_ = false;
  int handle_ = -1;
};
