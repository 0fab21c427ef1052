/*
 * Opens a movie file into a DirectShow filter graph through the movie renderer filter, and keeps
 * the graph's audio, control and seeking interfaces in the MovieHandle. A member of an archive is
 * first copied to a temporary file, because the graph renders from a path. After rendering,
 * TakeTimes reads the stop position and the frame count to set the time per frame.
 * TakeRendererFrame then describes the renderer's own frame buffer as the movie image without
 * copying it. Any failure releases the interfaces obtained, deletes the temporary copy and logs
 * one line.
 */
#include "Sound/DirectShowMovie.h"

#include <string>

#include "FileAccess.h"
#include "FilePath.h"
#include "Log.h"
#include "Sound/MovieRender.h"
#include "Sound/MovieTempCopy.h"
#include "Windows/ApiTable.h"
#include "Windows/ComCreate.h"
#include "platform/dshow/DirectShow.h"

using namespace platform;

namespace {

// Time per frame when the graph tells no duration or frame count: about 1/60 s.
constexpr int64_t kDefaultTimePerFrame = 166666;
// Units in the path field, used to size the file-name buffer.
constexpr size_t kPathUnits = sizeof(MovieHandle::path) / sizeof(char16_t);

template <typename Interface>
void ReleaseInto(Interface** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

// Copies the open archive member to a temporary file with its extension and
// closes the stream. False when no copy could be made.
bool CopyMemberToTempFile(MovieHandle* movie, const char16_t* path, void* stream) {
  char16_t fileName[kPathUnits] = {};
  char16_t extension[128] = {};
  // Buffer sizes here are passed in bytes.
  SplitPathWide(path, fileName, sizeof(fileName), nullptr, 0);
  SplitFileExtension(fileName, nullptr, 0, extension, sizeof(extension));
  // An empty extension is passed as null.
  return CopyMovieStreamToTempFile(movie, stream, extension[0] != u'\0' ? extension : nullptr);
}

// Builds the graph from the file, through a temporary copy for an archive
// member. False when the file cannot be opened, copied or rendered.
bool RenderMovieFile(MovieHandle* movie, const char16_t* path) {
  void* stream = FileAccessOpen(path, 0, 1, 0);
  if (stream == nullptr) return false;
  if (FileAccessIsArchive(stream) == 1) {
    if (!CopyMemberToTempFile(movie, path, stream)) return false;
  } else {
    // A plain file is closed again here because the graph opens it by path.
    FileOpsClose(stream);
  }
  // Renders movie->path, which CopyMoviePath set, not the path argument.
  return SUCCEEDED(movie->graphBuilder->RenderFile(movie->path, nullptr));
}

void TakeTimes(MovieHandle* movie) {
  IMediaSeeking* seeking = movie->mediaSeeking;
  LONGLONG stop = 0;
  LONGLONG frames = 0;
  LONGLONG duration = 0;
  // The stop position is read in media time (100-ns units), then again in frames, and the format
  // is set back to media time for later seeking.
  seeking->GetStopPosition(&stop);
  seeking->SetTimeFormat(&TIME_FORMAT_FRAME);
  seeking->GetStopPosition(&frames);
  seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  seeking->GetDuration(&duration);
  movie->stopPosition = stop;
  movie->platformFrameCount = frames;
  // A stop of 100000000 (10 s) over 300 frames gives 333333 per frame; a zero duration or frame
  // count falls back to the default.
  movie->timePerFrame = duration == 0 || frames == 0 ? kDefaultTimePerFrame : stop / frames;
}

// One line for the log, the interfaces obtained released; -1.
int Fail(MovieHandle* movie, const std::u16string& message) {
  ReleaseInto(&movie->graphBuilder);
  ReleaseInto(&movie->mediaControl);
  ReleaseInto(&movie->mediaSeeking);
  ReleaseInto(&movie->basicAudio);
  DeleteMovieTempCopy(movie);
  LogAddUtf16(message.c_str());
  // -1 is the open's failure result.
  return -1;
}

}  // namespace

// Points the image at the renderer's frame buffer without copying, and imageNotOwned records that
// the pixels belong to the renderer.
void TakeRendererFrame(MovieHandle* movie) {
  const D_CMovieRender* renderer = movie->renderer;
  BASEIMAGE& image = movie->image;
  image.width = renderer->width;
  image.height = renderer->height;
  image.pitch = renderer->framePitch;
  image.pixels = renderer->frameBuffer;
  movie->imageNotOwned = 1;
  movie->frameKind = 0;
  movie->deliversAlpha = 0;
  switch (renderer->format) {
    case MOVIE_RENDER_RGB24: MakeColorFormatRGB8(&image.format); break;
    case MOVIE_RENDER_RGB32:
      // 32-bit frames carry alpha only when the options ask to keep it; otherwise the fourth byte
      // is ignored as X.
      if (movie->options.keep32BitAlpha != 0) {
        MakeColorFormatARGB8(&image.format);
        movie->deliversAlpha = 1;
      } else {
        MakeColorFormatXRGB8(&image.format);
      }
      break;
    case MOVIE_RENDER_RGB565: MakeColorFormatR5G6B5(&image.format); break;
    case MOVIE_RENDER_RGB555: MakeColorFormatX1R5G5B5(&image.format); break;
    case MOVIE_RENDER_RGB8:
      MakeColorFormatPAL8(&image.format, 0);
      // The renderer's palette holds 4 bytes per entry in blue, green, red order, and alpha is set
      // opaque.
      for (int entry = 0; entry < 256; ++entry) {
        image.format.palette[entry].blue = renderer->palette[entry * 4];
        image.format.palette[entry].green = renderer->palette[entry * 4 + 1];
        image.format.palette[entry].red = renderer->palette[entry * 4 + 2];
        image.format.palette[entry].alpha = 255;
      }
      break;
    // Formats not listed above are treated as 32-bit XRGB.
    default: MakeColorFormatXRGB8(&image.format); break;
  }
  movie->frameImage = &image;
}

int OpenMovieWithDirectShow(MovieHandle* movie, const char16_t* path, int* width, int* height, int, int,
                            void* asyncContext) {
  EnsureApiTableLoaded();
  movie->image.pixels = nullptr;
  movie->callbackRan = 0;
  // A non-null async context passes 1 as the last argument.
  if (FAILED(CoCreateInstanceOnMainThread(CLSID_FilterGraph, nullptr,
                                          CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                                          reinterpret_cast<void**>(&movie->graphBuilder),
                                          asyncContext != nullptr ? 1 : 0)) ||
      movie->graphBuilder == nullptr) {
    // Nulled so Fail does not release whatever the failed call left behind.
    movie->graphBuilder = nullptr;
    return Fail(movie, u"CoCreateInstance Error : CLSID_FilterGraph\n");
  }
  HRESULT made = S_OK;
  // A renderer already in the handle is reused.
  if (movie->renderer == nullptr) movie->renderer = CreateMovieRenderer(nullptr, &made);
  if (movie->renderer == nullptr || FAILED(movie->graphBuilder->AddFilter(movie->renderer, u"MovieRenderer"))) {
    return Fail(movie, u"Could not add renderer filter to graph!\n");
  }
  IGraphBuilder* graph = movie->graphBuilder;
  if (FAILED(graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&movie->basicAudio)))) {
    movie->basicAudio = nullptr;
    return Fail(movie, u"QueryInterface Error : IID_IBasicAudio\n");
  }
  if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&movie->mediaControl)))) {
    movie->mediaControl = nullptr;
    return Fail(movie, u"QueryInterface Error : IID_IMediaControl\n");
  }
  if (FAILED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&movie->mediaSeeking)))) {
    movie->mediaSeeking = nullptr;
    return Fail(movie, u"QueryInterface Error : IID_IMediaSeeking\n");
  }
  // Built once for both the path-copy failure and the render failure.
  const std::u16string message = u"Movie File Open Error : " + std::u16string(path) + u"\n";
  if (!CopyMoviePath(path, movie) || !RenderMovieFile(movie, path)) return Fail(movie, message);
  TakeTimes(movie);
  TakeRendererFrame(movie);
  // Width and height are optional outputs.
  if (width != nullptr) *width = movie->renderer->width;
  if (height != nullptr) *height = movie->renderer->height;
  return 0;
}
