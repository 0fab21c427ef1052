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
