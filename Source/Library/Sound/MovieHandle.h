// Movie handles (type 6, "Movie"): one movie played into one graph. A Theora
// movie runs on the handle's own clock and plays its Vorbis track as a sound
// handle; other movies are the platform frameworks' (PlatformMovie.h).
#pragma once

#include <cstdint>

#include "Handle.h"
#include "Image/BaseImage.h"

struct MovieHandle;
struct TheoraDecoder;
class D_CMovieRender;
namespace platform {
class IBasicAudio;
class IGraphBuilder;
class IMediaControl;
class IMediaSeeking;
class IMFMediaType;
class IMFSourceReader;
}  // namespace platform
using MovieFrameCallback = void (*)(MovieHandle* movie, int32_t userData);

// Alpha in the right half of each frame, keep 32-bit alpha, frames on the processor.
struct MovieOpenParams {
  int32_t alphaInRightHalf;
  int32_t keep32BitAlpha;
  int32_t framesOnProcessor;
};

// A movie that Media Foundation's source reader decodes frame by frame; the
// clock, sound and speed are the handle's own fields.
struct MediaFoundationMoviePart {
  platform::IMFSourceReader* reader;  // null when the movie does not use Media Foundation
  platform::IMFMediaType* currentType;
  platform::IMFMediaType* outputType;  // IYUV
  uint32_t width;
  uint32_t height;
  int32_t rateNumerator;
  int32_t rateDenominator;
  uint32_t aspectNumerator;
  uint32_t aspectDenominator;
  int64_t lastSampleTime;  // 100-ns units; -1 after open and seek
  int32_t lastSampleFrame;  // -1 after open and seek
  int64_t duration;  // 100-ns units
  int32_t frameCount;
  uint8_t* rgbBuffer;  // X8R8G8B8, the movie image's pixels
  int32_t targetFrame;
  uint8_t* yBuffer;
  uint8_t* uvBuffer;  // U and V interleaved, U first
  uint32_t yWidth;
  uint32_t yHeight;
  int32_t yPitch;
  uint32_t uvWidth;
  uint32_t uvHeight;
  int32_t uvPitch;
  int32_t rgbUpToDate;
  int32_t planesUpToDate;
};

// The data of a movie handle.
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
  // DirectShow movies: the graph, its controls and the library's renderer in it.
  platform::IGraphBuilder* graphBuilder;
  platform::IMediaControl* mediaControl;
  platform::IMediaSeeking* mediaSeeking;
  platform::IBasicAudio* basicAudio;
  D_CMovieRender* renderer;
  int64_t timePerFrame;  // 100-ns units; Media Foundation movies keep theirs here too
  int64_t platformFrameCount;
  MediaFoundationMoviePart mf;
  // 1 when the platform plays a temporary copy of the file, whose path is below.
  int32_t tempFile;
  // The path the platform opened, '\'-separated.
  char16_t path[1536];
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
// Brings the frame due now into the graph that shows the movie (drawing calls
// pass always 0). 0 or -1.
int RefreshMovieFrame(int movie, int always);
// The Theora decoder's current frame in the wanted forms: 1 when made, 0
// when nothing was to be done.
int DecodeTheoraFrameToSurface(TheoraDecoder* decoder, int wantRgb, int wantPlanes,
                               int wantSurface, void* asyncContext);

// 1 playing, 0 not, -1 invalid.
int GetMoviePlayState(int movie);
int GetMovieFrameCount(int movie);
// Microseconds per frame, -1 invalid.
int64_t GetMovieFrameDuration(int movie);
int SetMovieFrameCallback(int movie, MovieFrameCallback callback, int32_t userData);
// Before a device reset: the decoder's surface counts as lost.
int ReleaseMovieDecodeSurface(int movie);
int InitMovieHandle(HandleHeader* data);
int TerminateMovieHandle(HandleHeader* data);

// Registers handle type 6 "Movie". 0 or -1.
int SetupMovieHandleType();
// Closes every movie and ends the type. 0 or -1.
int EndMovieHandleType();
