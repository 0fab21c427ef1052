// Double of the platform's movie frameworks: the open declines, as on a
// system where neither framework plays the file; it is recorded in CallLog.
#include <string>

#include "CallLog.h"
#include "Sound/PlatformMovie.h"

int OpenPlatformMovie(MovieHandle*, const MovieOpenParams*, const char16_t* path, int*, int*, int kind,
                      int infoOnly, void*) {
  RecordCall("OpenPlatformMovie(" + std::to_string(path != nullptr ? 1 : 0) + "," + std::to_string(kind) + "," +
             std::to_string(infoOnly) + ")");
  return -1;
}

int ClosePlatformMovie(MovieHandle*) { return 0; }
int GetPlatformMoviePlayState(MovieHandle*) { return 0; }
int GetPlatformMovieFrameCount(MovieHandle*) { return -1; }
int PlayPlatformMovie(MovieHandle*, int) { return 0; }
int PausePlatformMovie(MovieHandle*) { return -1; }
int SeekPlatformMovie(MovieHandle*, int) { return -1; }
int GetPlatformMoviePlayTime(MovieHandle*) { return -1; }
int64_t GetPlatformMovieFrameDuration(MovieHandle*) { return -1; }
int SetPlatformMovieVolume(MovieHandle*, int) { return -1; }
int SetPlatformMoviePlaySpeed(MovieHandle*, double) { return -1; }
int RefreshPlatformMovieFrame(MovieHandle*, int) { return -1; }
int ShutdownMediaFoundation() { return 0; }
