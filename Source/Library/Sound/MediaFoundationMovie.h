// Movies that Media Foundation reads frame by frame on the movie's own clock.
// Each platform movie operation takes this road first when the movie has a
// source reader; the others are DirectShow's (Sound/DirectShowMovie.h).
#pragma once

#include <cstdint>

#include "Sound/MovieHandle.h"

// 0, or -1 when Media Foundation does not open the file.
int OpenMovieWithMediaFoundation(MovieHandle* movie, const char16_t* path, int* width, int* height,
                                 int infoOnly, void* asyncContext);
// Reads samples up to the target frame and makes the wanted forms of it
// (RGB into the movie image, planes into the plane graphs). 0 or -1.
int ReadMFMovieFrame(MovieHandle* movie, int wantRgb, int wantPlanes, void* asyncContext);
// Moves the target on by n frames and reads up to it. 0.
int AdvanceMFMovieFrames(MovieHandle* movie, int n);
// Positions the reader, the clock and the sound at the frame, which is read
// at the next advance or stopped refresh. 0 or -1.
int SeekPlatformMovieToFrame(MovieHandle* movie, int frame);
// 1 when the movie plays through a source reader, else 0.
int HasMFMovieReader(const MovieHandle* movie);
int GetMFMoviePlayState(MovieHandle* movie);
int GetMFMovieFrameCount(MovieHandle* movie);
int PlayMFMovie(MovieHandle* movie, int playType);
int PauseMFMovie(MovieHandle* movie);
int SeekMFMovie(MovieHandle* movie, int milliseconds);
int SetMFMovieVolume(MovieHandle* movie, int volume);
int SetMFMoviePlaySpeed(MovieHandle* movie, double rate);
int GetMFMoviePlayTime(MovieHandle* movie);
int RefreshMFMovieFrame(MovieHandle* movie, int always);
// The sound, the reader, its media types and the frame buffers.
int CloseMFMovie(MovieHandle* movie);
// Ends Media Foundation when a movie or sound started it. 0.
int ShutdownMediaFoundation();
