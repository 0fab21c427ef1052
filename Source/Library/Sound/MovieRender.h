// The library's video renderer for DirectShow movies: the graph delivers
// decoded frames to it on its streaming thread, and it keeps the last one,
// top-down, for the movie's refresh on the main thread: as rows in the
// frame's own RGB format, or (YUV formats) converted to X8R8G8B8 and split
// into a luminance plane and an interleaved colour-difference plane.
#pragma once

#include <cstdint>
#include <mutex>

#include "Image/BaseImage.h"
#include "platform/dshow/BaseRenderer.h"

enum MovieRenderFormat : int32_t {
  MOVIE_RENDER_RGB24 = 0,
  MOVIE_RENDER_RGB32 = 1,
  MOVIE_RENDER_YV12 = 2,
  MOVIE_RENDER_NV12 = 3,
  MOVIE_RENDER_YUY2 = 4,
  MOVIE_RENDER_UYVY = 5,
  MOVIE_RENDER_YVYU = 6,
  MOVIE_RENDER_NV11 = 7,
  MOVIE_RENDER_RGB565 = 8,
  MOVIE_RENDER_RGB555 = 9,
  MOVIE_RENDER_RGB8 = 10,
};

// {71771540-2017-11CF-AE26-0020AFD79767}
inline constexpr platform::CLSID CLSID_MovieRenderer = {
    0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

class D_CMovieRender final : public platform::D_CBaseVideoRenderer {
 public:
  D_CMovieRender(platform::IUnknown* outer, platform::HRESULT* result);

  // E_POINTER without a type; E_INVALIDARG unless a video-info format block;
  // E_FAIL unless video of one of the MovieRenderFormat subtypes, which is stored.
  platform::HRESULT CheckMediaType(const platform::AM_MEDIA_TYPE* type) override;
  // Takes size, row order, pitches and planes from the type and remakes the buffers.
  platform::HRESULT SetMediaType(const platform::AM_MEDIA_TYPE* type) override;
  // Keeps the sample as the last frame; a sample shorter than a frame is dropped.
  platform::HRESULT DoRenderSample(platform::IMediaSample* sample) override;
  // Makes the buffers that are missing, once the media type is set.
  void AllocateRendererBuffers();
  // Bytes a sample of the current type must hold.
  int64_t SampleBytes() const;

  // Held by the streaming thread while a frame is stored, and by the refresh
  // while it hands the frame on.
  std::mutex lock;

  int32_t mediaTypeSet = 0;
  int32_t planesOff = 0;
  int32_t firstFrameDone = 0;
  int32_t convert = 0;
  BASEIMAGE* convertedImage = nullptr;
  int32_t format = 0;
  uint8_t palette[256 * 4] = {};
  uint8_t* frameBuffer = nullptr;
  uint8_t* planeBuffer = nullptr;
  uint8_t* uvPlane = nullptr;
  int32_t newFrame = 0;
  int32_t bottomUp = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t framePitch = 0;
  int32_t yWidth = 0;
  int32_t yHeight = 0;
  int32_t yPitch = 0;
  int32_t uvWidth = 0;
  int32_t uvHeight = 0;
  int32_t uvPitch = 0;

 private:
  ~D_CMovieRender() override;
  void ReleaseConvertedImage();
  void FreeBuffers();
};

// A new renderer with one reference (Release destroys it), or null with the
// failure in *result.
D_CMovieRender* CreateMovieRenderer(platform::IUnknown* outer, platform::HRESULT* result);

// True for the formats the renderer converts from YUV.
bool IsYuvMovieRenderFormat(int32_t format);
