// Double of Media Foundation movies: the open declines, as on a system
// without Media Foundation, and no movie ever has a source reader.
#include "Sound/MediaFoundationMovie.h"

int OpenMovieWithMediaFoundation(MovieHandle*, const char16_t*, int*, int*, int, void*) { return -1; }
int HasMFMovieReader(const MovieHandle*) { return 0; }
int GetMFMoviePlayState(MovieHandle*) { return -1; }
int GetMFMovieFrameCount(MovieHandle*) { return -1; }
int PlayMFMovie(MovieHandle*, int) { return -1; }
int PauseMFMovie(MovieHandle*) { return -1; }
int SeekMFMovie(MovieHandle*, int) { return -1; }
int SetMFMovieVolume(MovieHandle*, int) { return -1; }
int SetMFMoviePlaySpeed(MovieHandle*, double) { return -1; }
int GetMFMoviePlayTime(MovieHandle*) { return -1; }
int RefreshMFMovieFrame(MovieHandle*, int) { return -1; }
int CloseMFMovie(MovieHandle*) { return 0; }
int ShutdownMediaFoundation() { return 0; }
