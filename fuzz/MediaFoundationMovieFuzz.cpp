// Movie files opened through the platform's source reader and read frame by
// frame: the first byte chooses the advance step and where to seek; the rest
// is the file, written to a temporary file because the reader opens paths.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Sound/MediaFoundationMovie.h"
#include "Sound/MovieTempCopy.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::string& MoviePath() {
  static const std::string path = [] {
    char name[] = "/tmp/mf-movie-fuzz-XXXXXX";
    const int descriptor = mkstemp(name);
    if (descriptor >= 0) close(descriptor);
    std::atexit([] { std::remove(MoviePath().c_str()); });
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  FILE* out = std::fopen(MoviePath().c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, out);
  std::fclose(out);
  auto movie = std::make_unique<MovieHandle>();
  movie->yPlaneGraph = movie->uvPlaneGraph = movie->sound = -1;
  const std::u16string path(MoviePath().begin(), MoviePath().end());
  int width = -1;
  int height = -1;
  if (OpenMovieWithMediaFoundation(movie.get(), path.c_str(), &width, &height, 0, nullptr) == 0) {
    const MediaFoundationMoviePart& mf = movie->mf;
    Check(width >= 2 && height >= 2 && mf.frameCount > 0 && movie->timePerFrame > 0);
    const int step = 1 + (options & 7);
    for (int i = 0; i < 6; ++i) {
      AdvanceMFMovieFrames(movie.get(), step);
      Check(mf.targetFrame <= mf.frameCount);
    }
    SeekPlatformMovieToFrame(movie.get(), (options & 0x80) != 0 ? mf.frameCount - 1 : mf.frameCount / 2);
    ReadMFMovieFrame(movie.get(), 1, 0, nullptr);
    Check(SeekPlatformMovieToFrame(movie.get(), mf.frameCount) == -1);
    SeekMFMovie(movie.get(), ((options >> 3) & 15) * 100);
    ReadMFMovieFrame(movie.get(), 1, 0, nullptr);
    CloseMFMovie(movie.get());
  }
  DeleteMovieTempCopy(movie.get());
  return 0;
}
