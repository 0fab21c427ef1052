// Each operation takes a Media Foundation movie (one with a source reader)
// first, and a DirectShow graph otherwise.
#include "Sound/PlatformMovie.h"

#include <mutex>

#include "Sound/DirectShowMovie.h"
#include "Sound/MediaFoundationMovie.h"
#include "Sound/MoviePlanes.h"
#include "Sound/MovieRender.h"
#include "Sound/MovieTempCopy.h"
#include "Windows/ApiTable.h"
#include "platform/dshow/DirectShow.h"

using namespace platform;

namespace {

// GetState waits at most this long for the graph to settle.
constexpr LONG kStateTimeoutMs = 1000;

// Releases the interface when present and clears the pointer, so a second close finds null and
// releases nothing twice.
template <typename Interface>
void ReleaseInto(Interface** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

// Marks the movie as finished, so later play-state queries report the movie as not playing.
void EndMovie(MovieHandle* movie) {
  movie->playing = 0;
  movie->stopped = 1;
}

// Bit value 2 of the play type asks for looping.
bool Loops(const MovieHandle* movie) { return (movie->playType & 2) != 0; }

// True only when the current position can be read and has reached the stop position; a failed read
// counts as not yet there.
bool AtStopPosition(MovieHandle* movie) {
  LONGLONG current = 0;
  return SUCCEEDED(movie->mediaSeeking->GetCurrentPosition(&current)) && current >= movie->stopPosition;
}

// Hands the renderer's last frame to the movie's callback.
void DeliverRendererFrame(MovieHandle* movie) {
  D_CMovieRender* renderer = movie->renderer;
  // The lock is held for the whole hand-over, so the renderer cannot change the frame or its flag
  // while planes are copied or the callback runs.
  std::lock_guard<std::mutex> hold(renderer->lock);
  if (renderer->newFrame == 0) return;
  movie->newFrame = 1;
  renderer->newFrame = 0;
  // Without a callback the new frame is flagged on the movie and consumed, but nothing is copied.
  if (movie->callback == nullptr) return;
  // A plane buffer means the frame came as separate Y and UV planes: each plane's graph is made
  // with that plane's size, then filled from its buffer using its pitch.
  if (renderer->planeBuffer != nullptr) {
    if (MakePlaneGraph(1, renderer->yWidth, renderer->yHeight, &movie->yPlaneGraph, nullptr) != 0 ||
        MakePlaneGraph(2, renderer->uvWidth, renderer->uvHeight, &movie->uvPlaneGraph, nullptr) != 0) {
      // If either graph cannot be made, the callback is skipped, although the renderer's frame is
      // already marked as taken.
      return;
    }
    TransferPlane(movie->yPlaneGraph, 1, renderer->yWidth, renderer->yHeight, renderer->yPitch,
                  renderer->planeBuffer);
    TransferPlane(movie->uvPlaneGraph, 2, renderer->uvWidth, renderer->uvHeight, renderer->uvPitch,
                  renderer->uvPlane);
  } else if (renderer->frameBuffer != nullptr) {
    TakeRendererFrame(movie);
  } else {
    // With neither buffer there is no picture to hand over, so the callback does not run.
    return;
  }
  movie->callback(movie, movie->userData);
  movie->callbackRan = 1;
}

}  // namespace

int OpenPlatformMovie(MovieHandle* movie, const MovieOpenParams*, const char16_t* path, int* width, int* height,
                      int kind, int infoOnly, void* asyncContext) {
  movie->tempFile = 0;
  // Media Foundation gets the first try; DirectShow is given the path only when that open fails.
  if (OpenMovieWithMediaFoundation(movie, path, width, height, infoOnly, asyncContext) == 0) return 0;
  // A copy made for an open that failed is not left behind.
  DeleteMovieTempCopy(movie);
  return OpenMovieWithDirectShow(movie, path, width, height, kind, infoOnly, asyncContext);
}

int ClosePlatformMovie(MovieHandle* movie) {
  EnsureApiTableLoaded();
  DeleteMovieTempCopy(movie);
  CloseMFMovie(movie);
  ReleaseInto(&movie->basicAudio);
  ReleaseInto(&movie->mediaSeeking);
  ReleaseInto(&movie->mediaControl);
  ReleaseInto(&movie->graphBuilder);
  if (movie->renderer != nullptr) {
    // The image points into the renderer's frame.
    if (movie->imageNotOwned != 0) movie->image.pixels = nullptr;
    movie->renderer->Release();
    movie->renderer = nullptr;
  }
  return 0;
}

int GetPlatformMoviePlayState(MovieHandle* movie) {
  if (HasMFMovieReader(movie)) return GetMFMoviePlayState(movie);
  // Without the graph's seeking and control interfaces, the stored flag is the only answer.
  if (movie->mediaSeeking == nullptr || movie->mediaControl == nullptr) return movie->playing;
  OAFilterState state = State_Stopped;
  const HRESULT answer = movie->mediaControl->GetState(kStateTimeoutMs, &state);
  // A state call that does not return S_OK, or a looping movie, leaves the flag as it is; looping
  // movies are rewound in the frame refresh instead.
  if (answer != S_OK || Loops(movie)) return movie->playing;
  // The movie ends here only when the graph has stopped at or past the stop position.
  if (AtStopPosition(movie) && state == State_Stopped) EndMovie(movie);
  return movie->playing;
}

int GetPlatformMovieFrameCount(MovieHandle* movie) {
  if (HasMFMovieReader(movie)) return GetMFMovieFrameCount(movie);
  if (movie->graphBuilder == nullptr) return -1;
  return static_cast<int>(movie->platformFrameCount);
}

// The duration is held in 100-nanosecond units, so dividing by 10 gives microseconds: 400,000
// units (25 frames a second) gives 40,000.
int64_t GetPlatformMovieFrameDuration(MovieHandle* movie) { return movie->timePerFrame / 10; }

int PlayPlatformMovie(MovieHandle* movie, int playType) {
  if (HasMFMovieReader(movie)) return PlayMFMovie(movie, playType);
  // The play type is not used on this path; looping is read from the movie's own play type during
  // refresh.
  if (movie->mediaControl != nullptr) movie->mediaControl->Run();
  return 0;
}

int PausePlatformMovie(MovieHandle* movie) {
  if (HasMFMovieReader(movie)) return PauseMFMovie(movie);
  if (movie->mediaControl == nullptr) return -1;
  movie->mediaControl->Pause();
  return 0;
}

int SeekPlatformMovie(MovieHandle* movie, int milliseconds) {
  if (HasMFMovieReader(movie)) return SeekMFMovie(movie, milliseconds);
  if (movie->mediaSeeking == nullptr) return -1;
  // Milliseconds become 100-nanosecond units: 1,500 ms gives 15,000,000. The stop position is left
  // as it is.
  LONGLONG position = int64_t{milliseconds} * 10000;
  movie->mediaSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  return 0;
}

int SetPlatformMovieVolume(MovieHandle* movie, int volume) {
  if (HasMFMovieReader(movie)) return SetMFMovieVolume(movie, volume);
  if (movie->basicAudio == nullptr) return -1;
  // DirectShow volume runs from -10000 (silent) to 0 (full), in hundredths of a decibel; 10000
  // plays at full level and 7000 at -3000.
  const int clamped = volume < 0 ? 0 : volume > 10000 ? 10000 : volume;
  movie->basicAudio->put_Volume(clamped - 10000);
  return 0;
}

int SetPlatformMoviePlaySpeed(MovieHandle* movie, double rate) {
  if (HasMFMovieReader(movie)) return SetMFMoviePlaySpeed(movie, rate);
  if (movie->mediaSeeking == nullptr) return -1;
  movie->mediaSeeking->SetRate(rate);
  return 0;
}

int GetPlatformMoviePlayTime(MovieHandle* movie) {
  if (HasMFMovieReader(movie)) return GetMFMoviePlayTime(movie);
  LONGLONG current = 0;
  if (movie->mediaSeeking == nullptr || FAILED(movie->mediaSeeking->GetCurrentPosition(&current))) return -1;
  // Converts 100-nanosecond units to milliseconds: 25,000,000 gives 2,500.
  return static_cast<int>(static_cast<double>(current) / 10000.0);
}

int RefreshPlatformMovieFrame(MovieHandle* movie, int always) {
  if (HasMFMovieReader(movie)) return RefreshMFMovieFrame(movie, always);
  // The frame is handed over before the end check, so the last frame before the stop still reaches
  // the callback.
  if (movie->renderer != nullptr) DeliverRendererFrame(movie);
  if (movie->mediaSeeking != nullptr && movie->mediaControl != nullptr && AtStopPosition(movie)) {
    // A looping movie rewinds to 0 and runs again; any other movie pauses and is marked ended.
    if (Loops(movie)) {
      LONGLONG start = 0;
      movie->mediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
      movie->mediaControl->Run();
    } else {
      movie->mediaControl->Pause();
      EndMovie(movie);
    }
  }
  return 0;
}
