/*
 * Receives decoded video frames from the DirectShow graph and keeps the latest one for the main
 * thread's refresh. CheckMediaType and SetMediaType both map the media type's subtype to a
 * MovieRenderFormat through FindFormat. SetMediaType then fixes the frame size, row order, pitches
 * and plane sizes under `lock` and remakes the buffers. DoRenderSample runs on the streaming
 * thread and copies each sample top-down into frameBuffer, either as raw RGB rows or as YUV
 * decoded to X8R8G8B8 through convertedImage. When a plane buffer exists, it also splits the
 * sample into luminance and colour planes, then raises newFrame. Buffers are made lazily by
 * AllocateRendererBuffers, so one that failed to allocate is tried again on the next sample.
 */
#include "Sound/MovieRender.h"

#include <cstring>
#include <new>

#include "Graphics/GraphicsQueries.h"
#include "Image/BlockDecode.h"
#include "Memory.h"

using namespace platform;

namespace {

// Larger frames than any video decoder delivers are refused, so that no
// size from a crafted stream reaches an allocation.
constexpr int64_t kMaxSide = 16384;

// One entry maps a DirectShow subtype GUID to the value kept in `format`; FindFormat scans
// kSubtypes in order and takes the first match.
struct SubtypeFormat {
  const GUID* subtype;
  MovieRenderFormat format;
};

constexpr SubtypeFormat kSubtypes[] = {
    {&MEDIASUBTYPE_RGB24, MOVIE_RENDER_RGB24}, {&MEDIASUBTYPE_RGB32, MOVIE_RENDER_RGB32},
    {&MEDIASUBTYPE_YV12, MOVIE_RENDER_YV12},   {&MEDIASUBTYPE_NV12, MOVIE_RENDER_NV12},
    {&MEDIASUBTYPE_YUY2, MOVIE_RENDER_YUY2},   {&MEDIASUBTYPE_UYVY, MOVIE_RENDER_UYVY},
    {&MEDIASUBTYPE_YVYU, MOVIE_RENDER_YVYU},   {&MEDIASUBTYPE_NV11, MOVIE_RENDER_NV11},
    {&MEDIASUBTYPE_RGB565, MOVIE_RENDER_RGB565}, {&MEDIASUBTYPE_RGB555, MOVIE_RENDER_RGB555},
    {&MEDIASUBTYPE_RGB8, MOVIE_RENDER_RGB8},
};

// Pads a row to a multiple of 4 bytes, as bitmap rows are laid out: an RGB24 width of 101 gives
// 303 bytes, and (303 + 3) / 4 * 4 = 304.
int32_t RoundUp4(int64_t bytes) { return static_cast<int32_t>((bytes + 3) / 4 * 4); }

uint8_t* Allocate(int64_t bytes) {
  return static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(bytes), __FILE__, __LINE__));
}

// Returns -1 for the RGB formats; it is reached only with convert == 1, which SetMediaType sets
// for the six YUV formats alone.
int DecodeYuv(int32_t format, const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  switch (format) {
    case MOVIE_RENDER_YV12: return DecodeYV12ToBaseImage(frame, width, height, image);
    case MOVIE_RENDER_NV12: return DecodeNV12ToBaseImage(frame, width, height, image);
    case MOVIE_RENDER_YUY2: return DecodeYUY2ToBaseImage(frame, width, height, image);
    case MOVIE_RENDER_UYVY: return DecodeUYVYToBaseImage(frame, width, height, image);
    case MOVIE_RENDER_YVYU: return DecodeYVYUToBaseImage(frame, width, height, image);
    case MOVIE_RENDER_NV11: return DecodeNV11ToBaseImage(frame, width, height, image);
    default: return -1;
  }
}

int SplitYuv(int32_t format, const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
  switch (format) {
    case MOVIE_RENDER_YV12: return SplitYV12ToPlanes(frame, width, height, luma, chroma);
    case MOVIE_RENDER_NV12: return SplitNV12ToPlanes(frame, width, height, luma, chroma);
    case MOVIE_RENDER_YUY2: return SplitYUY2ToPlanes(frame, width, height, luma, chroma);
    case MOVIE_RENDER_UYVY: return SplitUYVYToPlanes(frame, width, height, luma, chroma);
    case MOVIE_RENDER_YVYU: return SplitYVYUToPlanes(frame, width, height, luma, chroma);
    case MOVIE_RENDER_NV11: return SplitNV11ToPlanes(frame, width, height, luma, chroma);
    default: return -1;
  }
}

}  // namespace

// Relies on YV12 to NV11 being the contiguous enum values 2 to 7; reordering the enum changes the
// answer.
bool IsYuvMovieRenderFormat(int32_t format) { return format >= MOVIE_RENDER_YV12 && format <= MOVIE_RENDER_NV11; }

D_CMovieRender::D_CMovieRender(IUnknown* outer, HRESULT* result)
    : D_CBaseVideoRenderer(CLSID_MovieRenderer, nullptr, outer, result) {}

D_CMovieRender::~D_CMovieRender() {
  ReleaseConvertedImage();
  FreeBuffers();
}

// ReleaseBaseImage handles the pixels and delete handles the struct made with new in
// AllocateRendererBuffers; nulling the pointer lets that method make a fresh image.
void D_CMovieRender::ReleaseConvertedImage() {
  if (convertedImage == nullptr) return;
  ReleaseBaseImage(convertedImage);
  delete convertedImage;
  convertedImage = nullptr;
}

// uvPlane points inside planeBuffer, so it is cleared together with it.
void D_CMovieRender::FreeBuffers() {
  TrackedFree(frameBuffer);
  TrackedFree(planeBuffer);
  frameBuffer = nullptr;
  planeBuffer = nullptr;
  uvPlane = nullptr;
}

namespace {

// S_OK with the type's format, or the check's failure.
HRESULT FindFormat(const AM_MEDIA_TYPE* type, int32_t* format) {
  // The order of the checks decides which failure is reported: E_POINTER, then E_INVALIDARG, then
  // E_FAIL.
  if (type == nullptr) return E_POINTER;
  if (!IsEqualGUID(type->formattype, FORMAT_VideoInfo)) return E_INVALIDARG;
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Video)) return E_FAIL;
  for (const SubtypeFormat& entry : kSubtypes) {
    if (IsEqualGUID(type->subtype, *entry.subtype)) {
      *format = entry.format;
      return S_OK;
    }
  }
  return E_FAIL;
}

}  // namespace

HRESULT D_CMovieRender::CheckMediaType(const AM_MEDIA_TYPE* type) {
  int32_t found = 0;
  const HRESULT checked = FindFormat(type, &found);
  // Once frames flow, only the set-up changes the format they are read in.
  std::lock_guard<std::mutex> hold(lock);
  // A rejected type never overwrites format.
  if (checked == S_OK && mediaTypeSet == 0) format = found;
  return checked;
}

HRESULT D_CMovieRender::SetMediaType(const AM_MEDIA_TYPE* type) {
  int32_t found = 0;
  const HRESULT checked = FindFormat(type, &found);
  if (checked != S_OK) return checked;
  if (type->pbFormat == nullptr || type->cbFormat < sizeof(VIDEOINFOHEADER)) return E_INVALIDARG;
  VIDEOINFOHEADER info;
  std::memcpy(&info, type->pbFormat, sizeof(info));
  const int64_t newWidth = info.bmiHeader.biWidth;
  const int64_t signedHeight = info.bmiHeader.biHeight;
  // A negative biHeight marks top-down rows; only its magnitude is the height, so -480 gives a
  // height of 480 with bottomUp 0.
  const int64_t newHeight = signedHeight < 0 ? -signedHeight : signedHeight;
  if (newWidth <= 0 || newWidth > kMaxSide || newHeight == 0 || newHeight > kMaxSide) return E_INVALIDARG;

  std::lock_guard<std::mutex> hold(lock);
  format = found;
  width = static_cast<int32_t>(newWidth);
  height = static_cast<int32_t>(newHeight);
  bottomUp = signedHeight < 0 ? 0 : 1;
  convert = 0;
  ReleaseConvertedImage();
  // Plane sizes are zeroed so that an RGB type keeps no plane geometry from an earlier YUV type.
  yWidth = yHeight = yPitch = uvWidth = uvHeight = uvPitch = 0;
  switch (format) {
    case MOVIE_RENDER_RGB24: framePitch = RoundUp4(newWidth * 3); break;
    case MOVIE_RENDER_RGB32: framePitch = width * 4; break;
    case MOVIE_RENDER_RGB565:
    case MOVIE_RENDER_RGB555: framePitch = RoundUp4(newWidth * 2); break;
    case MOVIE_RENDER_RGB8: {
      framePitch = RoundUp4(newWidth);
      // Zeroed first, so any entries the format block lacks stay 0; at most 256 four-byte entries
      // are copied from just after the header.
      std::memset(palette, 0, sizeof(palette));
      const size_t available = type->cbFormat - sizeof(VIDEOINFOHEADER);
      std::memcpy(palette, type->pbFormat + sizeof(VIDEOINFOHEADER),
                  available < sizeof(palette) ? available : sizeof(palette));
      break;
    }
    // Reached by the YUV formats, whose decoded X8R8G8B8 image is already top-down with rows of
    // width * 4 bytes.
    default:
      bottomUp = 0;
      convert = 1;
      framePitch = width * 4;
      // Below shader model 2.0 no plane buffer is made, so DoRenderSample stores only the
      // converted RGB frame.
      planesOff = GetShaderModelLevel() < 200 ? 1 : 0;
      yWidth = width;
      yHeight = height;
      yPitch = width;
      // The colour-difference rows are as far apart as the splitters
      // write them: two bytes per sample, the sample count rounded down.
      if (format == MOVIE_RENDER_YV12 || format == MOVIE_RENDER_NV12) {
        // For example, 640 x 480 YV12 gives 320 x 240 colour pairs in rows 640 bytes apart.
        uvWidth = width / 2;
        uvHeight = height / 2;
        uvPitch = width;
      } else if (format == MOVIE_RENDER_NV11) {
        uvWidth = width / 4;
        uvHeight = height;
        uvPitch = width / 2;
      } else {
        uvWidth = width / 2;
        uvHeight = height;
        uvPitch = width;
      }
      break;
  }
  // Buffers sized for the old type are freed before new ones are made; newFrame is cleared so the
  // refresh does not take a frame of the old size.
  FreeBuffers();
  AllocateRendererBuffers();
  newFrame = 0;
  mediaTypeSet = 1;
  return S_OK;
}

void D_CMovieRender::AllocateRendererBuffers() {
  // Nothing is made before a type is set, because every size is still 0.
  if (mediaTypeSet == 0) return;
  if (convert == 1 && convertedImage == nullptr) {
    auto* image = new (std::nothrow) BASEIMAGE{};
    // If this fails, convertedImage stays null, DoRenderSample skips decoding, and the next call
    // tries again.
    if (image != nullptr && MakeBaseImageXRGB8(width, height, image) == 0) {
      // The decoders leave odd edge pixels alone.
      std::memset(image->pixels, 0, static_cast<size_t>(image->pitch) * static_cast<size_t>(height));
      convertedImage = image;
    } else {
      delete image;
    }
  }
  if (frameBuffer == nullptr) frameBuffer = Allocate(int64_t{framePitch} * height);
  if (convert == 1 && planesOff == 0 && planeBuffer == nullptr) {
    const int64_t yBytes = int64_t{yHeight} * yPitch;
    // One block holds luminance and then colour: 640 x 480 YV12 needs 307200 + 240 * 640 = 460800
    // bytes, with uvPlane at offset 307200.
    planeBuffer = Allocate(yBytes + int64_t{uvHeight} * uvPitch);
    uvPlane = planeBuffer != nullptr ? planeBuffer + yBytes : nullptr;
  }
}

int64_t D_CMovieRender::SampleBytes() const {
  const int64_t pixels = int64_t{width} * height;
  switch (format) {
    case MOVIE_RENDER_YV12:
    // For 640 x 480 this is 307200 + 640 * 240 = 460800 bytes, the same total NV11 reaches as
    // 307200 + 320 * 480.
    case MOVIE_RENDER_NV12: return pixels + int64_t{width} * (height / 2);
    case MOVIE_RENDER_NV11: return pixels + int64_t{width / 2} * height;
    case MOVIE_RENDER_YUY2:
    case MOVIE_RENDER_UYVY:
    // Rows of 2 x width bytes, as the decoders step them, odd widths too.
    case MOVIE_RENDER_YVYU: return int64_t{width} * 2 * height;
    // RGB samples hold padded rows: height rows of framePitch bytes.
    default: return int64_t{framePitch} * height;
  }
}

HRESULT D_CMovieRender::DoRenderSample(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock);
  AllocateRendererBuffers();
  // Every dropped sample still returns S_OK.
  if (mediaTypeSet == 0) return S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
  // A sample shorter than a frame would be read past its end.
  if (int64_t{sample->GetActualDataLength()} < SampleBytes()) return S_OK;

  // Once planes are being split and one frame has been stored, frameBuffer keeps that first frame,
  // and only the planes follow later samples.
  if (frameBuffer != nullptr && !(planeBuffer != nullptr && firstFrameDone != 0)) {
    const uint8_t* source = data;
    bool ready = true;
    if (convert == 1) {
      // A failed decode stores nothing and leaves newFrame as it was.
      ready = convertedImage != nullptr && DecodeYuv(format, data, width, height, convertedImage) == 0;
      if (ready) source = static_cast<const uint8_t*>(convertedImage->pixels);
    }
    if (ready) {
      firstFrameDone = 1;
      const size_t pitch = static_cast<size_t>(framePitch);
      if (bottomUp != 0) {
        for (int32_t row = 0; row < height; ++row) {
          // Source row 0 lands in the last destination row, so the stored frame is top-down.
          std::memcpy(frameBuffer + static_cast<size_t>(height - 1 - row) * pitch, source + row * pitch, pitch);
        }
      } else {
        std::memcpy(frameBuffer, source, pitch * static_cast<size_t>(height));
      }
      newFrame = 1;
    }
  }
  if (planeBuffer != nullptr) {
    // The split covers the full frame size, writing luminance to planeBuffer and colour to
    // uvPlane.
    SplitYuv(format, data, yWidth, yHeight, planeBuffer, uvPlane);
    newFrame = 1;
  }
  return S_OK;
}

D_CMovieRender* CreateMovieRenderer(IUnknown* outer, HRESULT* result) {
  // Starts as E_OUTOFMEMORY so that a failed new reports it; otherwise the constructor sets it,
  // and a failure releases the only reference.
  HRESULT made = E_OUTOFMEMORY;
  auto* renderer = new (std::nothrow) D_CMovieRender(outer, &made);
  if (renderer != nullptr && FAILED(made)) {
    renderer->Release();
    renderer = nullptr;
  }
  if (result != nullptr) *result = made;
  return renderer;
}
