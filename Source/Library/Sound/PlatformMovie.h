// Movies that the platform's media frameworks play (Media Foundation first,
// then DirectShow), for files the library's Theora decoder does not accept.
// Each call works on the movie handle's record.
#pragma once

#include <cstdint>

#include "Sound/MovieHandle.h"

// 0, or -1 when no framework opens the file; fills the record's image.
int OpenPlatformMovie(MovieHandle* movie, const MovieOpenParams* params, const char16_t* path,
                      int* width, int* height, int kind, int infoOnly, void* asyncContext);
int ClosePlatformMovie(MovieHandle* movie);
int GetPlatformMoviePlayState(MovieHandle* movie);
int GetPlatformMovieFrameCount(MovieHandle* movie);
int PlayPlatformMovie(MovieHandle* movie, int playType);
int PausePlatformMovie(MovieHandle* movie);
int SeekPlatformMovie(MovieHandle* movie, int milliseconds);
int GetPlatformMoviePlayTime(MovieHandle* movie);
// Microseconds per frame (the framework's time per frame / 10).
int64_t GetPlatformMovieFrameDuration(MovieHandle* movie);
int SetPlatformMovieVolume(MovieHandle* movie, int volume);
int SetPlatformMoviePlaySpeed(MovieHandle* movie, double rate);
// Brings the due frame into the record's image and runs the frame callback.
int RefreshPlatformMovieFrame(MovieHandle* movie, int always);
