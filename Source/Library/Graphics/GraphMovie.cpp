// Graphs that show movies: the play controls forwarded to the graph's movie,
// opening a movie as a graph, and copying each new frame into it.
#include <algorithm>
#include <cstring>

#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Image/GraphFilter.h"
#include "Log.h"
#include "Sound/TheoraDecoder.h"

namespace {

constexpr int kFilterYuvToRgb = 14;
constexpr int kFilterYuvToRgbWithAlpha = 16;

// -1 for a bad graph; 0 with *movie -1 when it shows no movie.
int GraphMovie(int graph, int* movie) {
  // Lookup mode 0 here; a missing record yields -1, and a record with no image reports no movie
  // instead of failing.
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr) return -1;
  *movie = record->image != nullptr ? record->image->movie : -1;
  return 0;
}

// Registered as the movie's frame callback by Graphics_Image_OpenMovieAsGraph, which stores the
// graph in the movie's userData so each new frame arrives here with the graph it belongs to.
void FrameCallback(MovieHandle* movie, int32_t graph) { Graphics_Image_MovieFrameToGraph(movie, graph); }

// A colour depth of 0 falls back to 16 bits, which is also used below as the frame's bytes per
// pixel (depth / 8).
int ScreenDepth() { return GraphicsScreen.colorDepth != 0 ? GraphicsScreen.colorDepth : 16; }

// Alpha counts as coming from the platform only for non-Theora movies that deliver it.
bool PlatformAlpha(const MovieHandle* movie) { return movie->theora == 0 && movie->deliversAlpha != 0; }

// The frame's halves as views: colour on the left, alpha on the right.
void SplitHalves(const BASEIMAGE* frame, BASEIMAGE* color, BASEIMAGE* alpha) {
  *color = *frame;
  *alpha = *frame;
  // Both views share the frame's pitch, so row y of each half stays in step; for an odd width such
  // as 641 both views are 320 wide and the last column is dropped.
  color->width = frame->width / 2;
  alpha->width = frame->width / 2;
  // The alpha view starts half a row in: with width 640 and 4 bytes per pixel it begins 320 * 4 =
  // 1280 bytes after the colour view.
  alpha->pixels = static_cast<uint8_t*>(frame->pixels) +
                  static_cast<ptrdiff_t>(frame->width / 2) * frame->format.bytesPerPixel;
}

int CopyFrameToSoftImage(MovieHandle* movie, GraphRecord* record) {
  // A separate frameImage, when present, takes priority over the movie's embedded image.
  const BASEIMAGE* frame = movie->frameImage != nullptr ? movie->frameImage : &movie->image;
  if (frame->pixels == nullptr) return -1;
  MEMIMG* target = &record->image->softImage;
  if (IsMemImgValid(target) == 0) return -1;
  const int halves = movie->options.alphaInRightHalf;
  // Raw row copies are only possible when the frame is not kind 2, bit depths match and there is
  // no side-by-side alpha; every other case goes through CopyBaseImageToMemImg for conversion.
  if (movie->frameKind != 2 && frame->format.colorBits == target->base->format->colorBits &&
      halves == 0) {
    // Copying the smaller of the two row widths and, below, the smaller height clips the frame to
    // the target, so a 640x480 frame into a 320x240 soft image copies 240 rows of 320 pixels each.
    const size_t rowBytes = std::min<size_t>(static_cast<size_t>(frame->width) * (ScreenDepth() / 8),
                                             static_cast<size_t>(target->width) * MemImgBytesPerPixel(*target));
    const int rows = std::min(frame->height, target->height);
    for (int y = 0; y < rows; ++y) {
      std::memcpy(target->pixels + static_cast<ptrdiff_t>(y) * target->base->pitch,
                  static_cast<const uint8_t*>(frame->pixels) + static_cast<ptrdiff_t>(y) * frame->pitch,
                  rowBytes);
    }
    return 0;
  }
  if (halves != 0) {
    BASEIMAGE color{};
    BASEIMAGE alpha{};
    SplitHalves(frame, &color, &alpha);
    // Only the left half's width and height are copied, with the right half supplying alpha.
    return CopyBaseImageToMemImg(&color, &alpha, target, 0, 0, color.width, color.height, 0, 0, 0) < 0 ? -1 : 0;
  }
  return CopyBaseImageToMemImg(frame, nullptr, target, 0, 0, frame->width, frame->height, 0, 0, 0) < 0 ? -1 : 0;
}

int FilterPlanes(MovieHandle* movie, int graph, int yGraph, int uvGraph) {
  // With side-by-side alpha only the left half of the movie (width / 2) is filtered, and the
  // alpha-aware filter reads the right half.
  if (movie->options.alphaInRightHalf != 0) {
    return ApplyGraphFilterRectBlt(yGraph, graph, 0, 0, movie->width / 2, movie->height, 0, 0,
                                   kFilterYuvToRgbWithAlpha, uvGraph);
  }
  return ApplyGraphFilterBlt(yGraph, graph, kFilterYuvToRgb, uvGraph);
}

int TransferFrame(MovieHandle* movie, GraphRecord* record, int graph) {
  const BASEIMAGE* frame = movie->frameImage != nullptr ? movie->frameImage : &movie->image;
  if (frame->pixels == nullptr) return -1;
  // The graph's own rectangle, converted from position and size to right and bottom edges.
  const platform::RECT rect{record->x, record->y, record->x + record->width,
                            record->y + record->height};
  if (movie->options.alphaInRightHalf != 0) {
    BASEIMAGE color{};
    BASEIMAGE alpha{};
    SplitHalves(frame, &color, &alpha);
    return Graphics_Image_TransferBaseImageToGraph(&rect, 0, 0, graph, &color, &alpha, 0, 0, 0, 0);
  }
  return Graphics_Image_TransferBaseImageToGraph(&rect, 0, 0, graph, frame, nullptr, 0, 0, 0, 0);
}

}  // namespace

// Each of the six controls below does the same thing: -1 for a bad graph, 0 without touching
// anything when the graph shows no movie, else the movie call's result. For GetGraphMoviePosition
// this means a graph without a movie reads as position 0.
int PlayGraphMovie(int graph, int playType, int resumeOnly) {
  int movie = -1;
  if (GraphMovie(graph, &movie) != 0) return -1;
  return movie == -1 ? 0 : PlayMovieHandle(movie, playType, resumeOnly);
}

int PauseGraphMovie(int graph, int keepResume) {
  int movie = -1;
  if (GraphMovie(graph, &movie) != 0) return -1;
  return movie == -1 ? 0 : PauseMovieHandle(movie, keepResume);
}

int SeekGraphMovie(int graph, int milliseconds) {
  int movie = -1;
  if (GraphMovie(graph, &movie) != 0) return -1;
  return movie == -1 ? 0 : SeekMovieHandle(movie, milliseconds);
}

int SetGraphMovieVolume(int volume, int graph) {
  int movie = -1;
  if (GraphMovie(graph, &movie) != 0) return -1;
  return movie == -1 ? 0 : SetMovieHandleVolume(volume, movie);
}

int SetGraphMoviePlaySpeed(int graph, double rate) {
  int movie = -1;
  if (GraphMovie(graph, &movie) != 0) return -1;
  return movie == -1 ? 0 : SetMoviePlaySpeed(movie, rate);
}

int GetGraphMoviePosition(int graph) {
  int movie = -1;
  if (GraphMovie(graph, &movie) != 0) return -1;
  return movie == -1 ? 0 : GetMoviePlayTime(movie);
}

int Graphics_Image_OpenMovieAsGraph(LoadGraphRequest* request, int graph, const char16_t* fileName,
                                    const void* memoryImage, int memorySize, int, int movieOption,
                                    int loader) {
  int width = 0;
  int height = 0;
  const int movie = OpenMovieHandle(graph, &request->settings.movie, fileName, memoryImage,
                                    memorySize, &width, &height, movieOption, 0, nullptr);
  // Only keeps the log calls from receiving a null file name.
  const char16_t* name = fileName != nullptr ? fileName : u"";
  // The handle is opened before any graph setup, so both a failed open and a handle without a
  // record fail here before the graph is touched.
  MovieHandle* record = movie != -1 ? GetMovieRecord(movie) : nullptr;
  if (record == nullptr) {
    LogFormatUtf16(u"Image File Load Error : %s \n", name);
    return -1;
  }
  CreateGraphSettings settings = request->settings.create;
  // The graph always takes the screen depth; it only gets an alpha channel when the platform
  // decoder supplies one.
  settings.colorBits = ScreenDepth();
  settings.alphaChannel = PlatformAlpha(record) ? 1 : 0;
  settings.channelCount = 0;
  settings.channelBits = 0;
  settings.alphaTest = 0;
  settings.cubeMap = 0;
  settings.systemMemory = 0;
  settings.mipCount = 0;
  settings.option0 = 1;
  settings.option1 = 0;
  const bool halves = record->options.alphaInRightHalf != 0;
  // The graph is made drawable, with no alpha, depth, mip or multisample extras, for Theora movies
  // on backend kind 1 and for shader-capable setups whose movie has neither side-by-side nor
  // platform alpha.
  if ((record->theora != 0 && GraphicsBackendKind == 1) ||
      (!halves && ShaderAvailable != 0 && !PlatformAlpha(record))) {
    settings.drawable = 1;
    settings.drawableAlpha = 0;
    settings.drawableFloat = 0;
    settings.depthBuffer = 0;
    settings.drawableMipCount = 0;
    settings.drawableChannelCount = 0;
    settings.depthBufferBits = 0;
    settings.multiSampleCount = 0;
    settings.multiSampleQuality = 0;
  }
  // With side-by-side alpha the graph is half the movie's width, for example 320 for a 640-wide
  // movie, matching the colour half that SplitHalves and FilterPlanes produce.
  const int graphWidth = halves ? record->width / 2 : record->width;
  const int alpha = halves || record->deliversAlpha != 0 ? 1 : 0;
  if (Graphics_Image_SetupGraphImage(&settings, graph, graphWidth, record->height, alpha, 0, 0, 0,
                                     -1, loader) != 0) {
    LogFormatUtf16(u"Graph Handle Setup Error : %s", name);
    DeleteGraphHandle(movie);
    return -1;
  }
  GraphRecord* graphRecord = Graphics_Image_LookupGraphRecord(graph, 1);
  // Linking the graph to the movie here is what lets the play, pause and seek controls above reach
  // it.
  graphRecord->image->movie = movie;
  record->callback = &FrameCallback;
  record->userData = graph;
  return 0;
}

int Graphics_Image_MovieFrameToGraph(MovieHandle* movie, int graph) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr || record->image == nullptr || movie == nullptr) return -1;
  // Soft images take decoded RGB frames and copy them in directly.
  if (record->image->desc.hardware == 0) {
    if (movie->theora != 0) {
      const int decoded = DecodeTheoraFrameToSurface(movie->decoder, 1, 0, 0, nullptr);
      // When the decoder reports no new frame the copy is skipped, but only after one frame has
      // been delivered, so the very first call always fills the graph.
      if (decoded == 0 && movie->frameDelivered != 0) return 0;
    }
    movie->frameDelivered = 1;
    return CopyFrameToSoftImage(movie, record);
  }
  if (movie->theora != 0) {
    // The decoder's own YUV surface when it made one, else RGB, else its
    // plane graphs. A surface cannot carry the side-by-side alpha, so that
    // layout goes on to the other forms rather than showing nothing.
    const bool surface = GetTheoraYuvSurface(movie->decoder) != nullptr &&
                         movie->options.alphaInRightHalf == 0;
    // Exactly one of surface, rgb and planes is chosen. RGB is used when no shader is available or
    // the movie asks for frames on the processor, and it falls through to TransferFrame below
    // because the plane-graph branch excludes Theora.
    const bool rgb = !surface && (ShaderAvailable == 0 || movie->options.framesOnProcessor != 0);
    const bool planes = !surface && !rgb;
    const int decoded = DecodeTheoraFrameToSurface(movie->decoder, rgb ? 1 : 0, planes ? 1 : 0,
                                                   surface ? 1 : 0, nullptr);
    if (decoded == 0 && movie->frameDelivered != 0) return 0;
    movie->frameDelivered = 1;
    if (surface) return Graphics_Hardware_CopyMovieFrameToImage(movie, record);
    // The Theora decoder keeps its plane graphs itself.
    if (planes) {
      return FilterPlanes(movie, graph, GetTheoraYPlaneGraph(movie->decoder),
                          GetTheoraUVPlaneGraph(movie->decoder));
    }
  }
  // Non-Theora movies that supply both plane graphs are converted by the YUV filter; everything
  // else is transferred as a base image.
  if (movie->yPlaneGraph != -1 && movie->uvPlaneGraph != -1 && movie->theora == 0) {
    return ApplyGraphFilterBlt(movie->yPlaneGraph, graph, kFilterYuvToRgb, movie->uvPlaneGraph);
  }
  return TransferFrame(movie, record, graph);
}
