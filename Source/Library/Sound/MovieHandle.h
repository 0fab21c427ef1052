// Movie handles as the graphics front end reaches them: opening a movie for
// a graph, the frame it delivers, and the play controls the graph calls
// forward to.
#pragma once

#include <cstdint>

#include "Handle.h"
#include "Image/BaseImage.h"

struct MovieHandle;
struct TheoraDecoder;
using MovieFrameCallback = void (*)(MovieHandle* movie, int32_t userData);

// Alpha in the right half of each frame, keep 32-bit alpha, frames on the processor.
struct MovieOpenParams {
  int32_t alphaInRightHalf;
  int32_t keep32BitAlpha;
  int32_t framesOnProcessor;
};

// The data of a movie handle, up to what the graph side reads; the
// decoders' own parts follow.
struct MovieHandle {
  HandleHeader header;
  int32_t graph;
  int32_t playType;
  int32_t theora;
  TheoraDecoder* decoder;
  int64_t clockBase;
  int64_t playPosition;
  int32_t totalTime;
  int32_t frameCount;
  void* stream;
  int32_t memoryStream;
  double frameRate;
  int32_t soundOutlastsVideo;
  int32_t frameDelivered;
  int32_t sound;
  int32_t soundFrequency;
  int32_t soundTotalTime;
  double playSpeed;
  int64_t lastFrameChange;
  int64_t stopPosition;
  int32_t width;
  int32_t height;
  MovieOpenParams options;
  int32_t playing;
  int32_t stopped;
  int32_t callbackRan;
  BASEIMAGE image;
  int32_t imageNotOwned;
  int32_t newFrame;
  BASEIMAGE* frameImage;
  int32_t yPlaneGraph;
  int32_t uvPlaneGraph;
  MovieFrameCallback callback;
  int32_t userData;
  // Platform movies: 2 when the frame is a YUV surface the front end cannot copy as rows.
  int32_t frameKind;
  // Platform movies whose renderer delivers alpha.
  int32_t deliversAlpha;
};

int InitOpenMovieParams(MovieOpenParams* params);
int OpenMovieHandle(int graph, const MovieOpenParams* params, const char16_t* path,
                    const void* memoryImage, int size, int* width, int* height, int kind,
                    int infoOnly, void* asyncContext);
MovieHandle* GetMovieRecord(int movie);
int PlayMovieHandle(int movie, int playType, int resumeOnly);
int PauseMovieHandle(int movie, int keepPlaying);
int SeekMovieHandle(int movie, int milliseconds);
int GetMoviePlayTime(int movie);
int SetMovieHandleVolume(int volume, int movie);
int SetMoviePlaySpeed(int movie, double rate);
// Advances the movie to the frame due now and copies it into the graph that
// shows it; drawing calls pass always = 0. 0 or -1.
int RefreshMovieFrame(int movie, int always);
// The Theora decoder's current frame in the wanted forms: 1 when made, 0
// when nothing was to be done.
int DecodeTheoraFrameToSurface(TheoraDecoder* decoder, int wantRgb, int wantPlanes,
                               int wantSurface, void* asyncContext);

// Registers handle type 6 "Movie". 0 or -1.
int SetupMovieHandleType();
// Closes every movie and ends the type. 0 or -1.
int EndMovieHandleType();
