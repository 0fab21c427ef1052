// The imaging component's stand-in: GIF images through giflib. The first
// frame is laid on the logical screen (its uncovered pixels take the
// transparent index, or the background index without one) as 8-bit indices;
// the converter turns it into 32bppBGRA with the transparent index clear.
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/wic/Imaging.h"

namespace platform {
namespace {

// No frame makes a canvas larger than this, whatever the file claims.
constexpr uint64_t kCanvasLimit = uint64_t{1} << 24;

bool Same(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }

// Checks a copy request against the buffer; the whole image only.
HRESULT CheckCopy(const WICRect* rectangle, UINT width, UINT height, UINT bytesPerPixel, UINT stride,
                  UINT bufferSize, const BYTE* buffer) {
  // A null buffer fails before the rectangle or the sizes are checked, even for an empty image.
  if (buffer == nullptr) return E_INVALIDARG;
  // Only a null rectangle, or one that is exactly 0,0,width,height, passes. A sub-rectangle is
  // refused rather than clipped.
  if (rectangle != nullptr && (rectangle->X != 0 || rectangle->Y != 0 ||
                               static_cast<UINT>(rectangle->Width) != width ||
                               static_cast<UINT>(rectangle->Height) != height)) {
    return E_INVALIDARG;
  }
  // Computed in 64 bits so that width times bytes per pixel cannot wrap before it is compared with
  // the stride.
  const uint64_t row = uint64_t{width} * bytesPerPixel;
  if (stride < row) return E_INVALIDARG;
  // The last row needs only its own bytes, not a whole stride. For example, width 10 at 4 bytes,
  // stride 48 and height 3 need 48*2+40 = 136 bytes. With height 0 nothing is needed, so any
  // buffer size passes.
  if (height > 0 && uint64_t{stride} * (height - 1) + row > bufferSize) return WINCODEC_ERR_INSUFFICIENTBUFFER;
  return S_OK;
}

class MemoryStream final : public ComObject<IWICStream> {
 public:
  MemoryStream() : ComObject(IID_IWICStream) {}
  // Keeps only a pointer to the caller's bytes and their size; nothing is copied. The factory
  // reads the bytes only while CreateDecoderFromStream runs, because the whole first frame is
  // decoded there.
  HRESULT InitializeFromMemory(BYTE* buffer, DWORD size) override {
    // A null buffer is allowed only with size 0. Such a stream keeps bytes_ null, so it can be
    // initialised again, and the factory finds no decoder for it.
    if (buffer == nullptr && size != 0) return E_INVALIDARG;
    // A stream that already points at bytes refuses a second initialisation.
    if (bytes_ != nullptr) return WINCODEC_ERR_WRONGSTATE;
    bytes_ = buffer;
    size_ = size;
    return S_OK;
  }
  const BYTE* bytes() const { return bytes_; }
  DWORD size() const { return size_; }

 private:
  const BYTE* bytes_ = nullptr;
  DWORD size_ = 0;
};

// Frame 0 of a GIF, decoded whole.
struct GifPicture {
  UINT width = 0;
  UINT height = 0;
  // Holds one index per canvas pixel, row after row with no padding, so it has width*height
  // entries.
  std::vector<BYTE> indices;
  // Entries beyond the colour map's count stay zero, so those indices come out black.
  BYTE colours[256][3] = {};  // red, green, blue
  // A value of -1 never equals a byte index, so a picture without a transparent index is fully
  // opaque.
  int transparent = -1;
};

struct GifReader {
  const BYTE* bytes;
  size_t size;
  size_t position;
};

int ReadGifBytes(GifFileType* gif, GifByteType* buffer, int count) {
  auto* reader = static_cast<GifReader*>(gif->UserData);
  // Hands over at most what is left, so near the end a read returns fewer bytes (0 once the data
  // is used up) instead of reading past it. A negative count takes nothing.
  const size_t left = reader->size - reader->position;
  const size_t taken = count < 0 ? 0 : static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
  std::memcpy(buffer, reader->bytes + reader->position, taken);
  reader->position += taken;
  return static_cast<int>(taken);
}

// Reads up to the first image; false for anything giflib refuses.
bool DecodeFirstFrame(GifFileType* gif, GifPicture* picture) {
  // Stays -1 unless a graphics control extension before the image sets it.
  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
    // A file that ends before any image has no first frame and counts as undecodable.
    if (record == TERMINATE_RECORD_TYPE) return false;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
      while (block != nullptr) {
        // Only the first sub-block of a graphics control extension is parsed, and only if it holds
        // at least 4 bytes. Clearing code afterwards stops any later sub-blocks of the same
        // extension from being read as one.
        if (code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4) {
          GraphicsControlBlock control;
          if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
          code = 0;
        }
        // Every sub-block must still be consumed, so that the next record type is read from the
        // right place.
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc& frame = gif->Image;
    // An image with no area has nothing to lay on the canvas, so decoding fails.
    if (frame.Width <= 0 || frame.Height <= 0) return false;
    // The frame's local colour map takes priority over the global one. With neither there are no
    // colours, and decoding fails.
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr) return false;
    // The canvas is the logical screen. A zero screen size falls back to the frame's own size.
    UINT width = gif->SWidth > 0 ? static_cast<UINT>(gif->SWidth) : static_cast<UINT>(frame.Width);
    UINT height = gif->SHeight > 0 ? static_cast<UINT>(gif->SHeight) : static_cast<UINT>(frame.Height);
    // Caps the canvas at 2^24 pixels (for example 4096 by 4096) and the frame width at 2^22, so
    // the index and line buffers stay bounded whatever the header claims.
    if (uint64_t{width} * height > kCanvasLimit || uint64_t{static_cast<UINT>(frame.Width)} * 4 > kCanvasLimit) {
      return false;
    }
    picture->width = width;
    picture->height = height;
    // Copies at most 256 entries, and only as many as the map holds.
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
      picture->colours[i][0] = map->Colors[i].Red;
      picture->colours[i][1] = map->Colors[i].Green;
      picture->colours[i][2] = map->Colors[i].Blue;
    }
    picture->transparent = transparent;
    // Canvas pixels the frame does not cover take the transparent index, so they come out clear.
    // Without one they take the screen's background index, which stays opaque.
    const BYTE fill = static_cast<BYTE>(transparent >= 0 ? transparent : gif->SBackGroundColor);
    picture->indices.assign(size_t{width} * height, fill);
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    // Interlaced rows arrive in four passes.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    // Interlaced rows arrive in the order 0,8,16,… then 4,12,… then 2,6,… then the odd rows. For a
    // height of 10 that is 0,8,4,2,6,1,3,5,7,9.
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = frame.Interlace ? kStart[pass] : 0;
      const int step = frame.Interlace ? kStep[pass] : 1;
      for (int y = start; y < frame.Height; y += step) {
        // Every row of the frame is read, even one that falls outside the canvas, so the decoder
        // stays at the right row of the data.
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return false;
        // Rows and columns are placed at the frame's offset on the screen, in 64 bits. Parts that
        // fall outside the canvas are dropped rather than written.
        const int64_t row = int64_t{frame.Top} + y;
        if (row < 0 || row >= height) continue;
        for (int x = 0; x < frame.Width; ++x) {
          const int64_t column = int64_t{frame.Left} + x;
          if (column >= 0 && column < width) picture->indices[size_t(row) * width + size_t(column)] = line[size_t(x)];
        }
      }
    }
    return true;
  }
}

class GifFrame final : public ComObject<IWICBitmapFrameDecode> {
 public:
  // Owns its own copy of the decoded picture, so it outlives the decoder that made it.
  explicit GifFrame(GifPicture picture) : ComObject(IID_IWICBitmapFrameDecode), picture_(std::move(picture)) {}
  HRESULT GetSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = picture_.width;
    *height = picture_.height;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = GUID_WICPixelFormat8bppIndexed;
    return S_OK;
  }
  HRESULT CopyPixels(const WICRect* rectangle, UINT stride, UINT bufferSize, BYTE* buffer) override {
    const HRESULT checked = CheckCopy(rectangle, picture_.width, picture_.height, 1, stride, bufferSize, buffer);
    if (FAILED(checked)) return checked;
    // Copies width bytes per row. The bytes between a row's end and the next stride are left as
    // they were.
    for (UINT y = 0; y < picture_.height; ++y) {
      std::memcpy(buffer + size_t{stride} * y, picture_.indices.data() + size_t{picture_.width} * y, picture_.width);
    }
    return S_OK;
  }
  const GifPicture& picture() const { return picture_; }

 private:
  GifPicture picture_;
};

class GifDecoder final : public ComObject<IWICBitmapDecoder> {
 public:
  explicit GifDecoder(GifPicture picture) : ComObject(IID_IWICBitmapDecoder), picture_(std::move(picture)) {}
  // Frame 0 only.
  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    // Only frame 0 exists, and each call builds a new frame with its own copy of the picture.
    if (index != 0) return E_INVALIDARG;
    *frame = new GifFrame(picture_);
    return S_OK;
  }

 private:
  GifPicture picture_;
};

// Indexed GIF frames to 32bppBGRA.
class IndexedConverter final : public ComObject<IWICFormatConverter> {
 public:
  IndexedConverter() : ComObject(IID_IWICFormatConverter) {}
  ~IndexedConverter() override {
    if (source_ != nullptr) source_->Release();
  }
  HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destinationFormat, WICBitmapDitherType,
                     IWICPalette*, double, WICBitmapPaletteType) override {
    if (source == nullptr) return E_INVALIDARG;
    // A converter takes one source for its lifetime, so a second Initialize is refused.
    if (source_ != nullptr) return WINCODEC_ERR_WRONGSTATE;
    // Only frames made by this factory's decoder can be converted, and only to 32bppBGRA. The
    // dither, palette, threshold and palette type arguments are ignored.
    auto* frame = dynamic_cast<GifFrame*>(source);
    if (frame == nullptr || !Same(destinationFormat, GUID_WICPixelFormat32bppBGRA)) {
      return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    // The reference taken here is held until the destructor releases it, which keeps alive the
    // picture that CopyPixels reads.
    frame->AddRef();
    source_ = frame;
    return S_OK;
  }
  HRESULT CanConvert(REFWICPixelFormatGUID sourceFormat, REFWICPixelFormatGUID destinationFormat,
                     BOOL* canConvert) override {
    // Answers from the two formats alone, whether or not the converter has been initialised.
    if (canConvert == nullptr) return E_INVALIDARG;
    *canConvert = Same(sourceFormat, GUID_WICPixelFormat8bppIndexed) &&
                  Same(destinationFormat, GUID_WICPixelFormat32bppBGRA);
    return S_OK;
  }
  HRESULT GetSize(UINT* width, UINT* height) override {
    // Before Initialize there is no size to report.
    if (source_ == nullptr) return WINCODEC_ERR_WRONGSTATE;
    return source_->GetSize(width, height);
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    if (source_ == nullptr) return WINCODEC_ERR_WRONGSTATE;
    *format = GUID_WICPixelFormat32bppBGRA;
    return S_OK;
  }
  HRESULT CopyPixels(const WICRect* rectangle, UINT stride, UINT bufferSize, BYTE* buffer) override {
    if (source_ == nullptr) return WINCODEC_ERR_WRONGSTATE;
    const GifPicture& picture = source_->picture();
    const HRESULT checked = CheckCopy(rectangle, picture.width, picture.height, 4, stride, bufferSize, buffer);
    if (FAILED(checked)) return checked;
    for (UINT y = 0; y < picture.height; ++y) {
      const BYTE* indices = picture.indices.data() + size_t{picture.width} * y;
      BYTE* row = buffer + size_t{stride} * y;
      for (UINT x = 0; x < picture.width; ++x) {
        const BYTE index = indices[x];
        // The colour table holds red, green, blue, and the output is blue, green, red, alpha. For
        // example, an index mapped to (200,100,0) becomes the bytes 0,100,200,255.
        row[4 * x] = picture.colours[index][2];
        row[4 * x + 1] = picture.colours[index][1];
        row[4 * x + 2] = picture.colours[index][0];
        // Only the transparent index gets alpha 0. Its colour bytes are still written, not zeroed
        // or premultiplied.
        row[4 * x + 3] = index == picture.transparent ? 0 : 255;
      }
    }
    return S_OK;
  }

 private:
  GifFrame* source_ = nullptr;
};

class ImagingFactory final : public ComObject<IWICImagingFactory> {
 public:
  ImagingFactory() : ComObject(IID_IWICImagingFactory) {}
  HRESULT CreateDecoderFromStream(IStream* stream, const GUID*, WICDecodeOptions,
                                  IWICBitmapDecoder** decoder) override {
    if (decoder == nullptr) return E_INVALIDARG;
    *decoder = nullptr;
    // Only streams from this factory's CreateStream are accepted; any other IStream is an invalid
    // argument.
    auto* memory = dynamic_cast<MemoryStream*>(stream);
    if (memory == nullptr) return E_INVALIDARG;
    GifReader reader{memory->bytes(), memory->size(), 0};
    int error = 0;
    // A stream that was never given bytes finds no decoder, without calling giflib.
    GifFileType* gif = reader.bytes != nullptr ? DGifOpen(&reader, ReadGifBytes, &error) : nullptr;
    if (gif == nullptr) return WINCODEC_ERR_COMPONENTNOTFOUND;
    GifPicture picture;
    // The whole first frame is decoded now, so the stream's bytes are not read again after this
    // call.
    const bool decoded = DecodeFirstFrame(gif, &picture);
    // The giflib handle is closed whether or not decoding succeeded, before the result is checked.
    DGifCloseFile(gif, &error);
    // Any file that giflib refuses, or that has no usable first image, is reported as no decoder
    // found, just like a non-GIF.
    if (!decoded) return WINCODEC_ERR_COMPONENTNOTFOUND;
    *decoder = new GifDecoder(std::move(picture));
    return S_OK;
  }
  HRESULT CreateFormatConverter(IWICFormatConverter** converter) override {
    if (converter == nullptr) return E_INVALIDARG;
    *converter = new IndexedConverter();
    return S_OK;
  }
  HRESULT CreateStream(IWICStream** stream) override {
    if (stream == nullptr) return E_INVALIDARG;
    *stream = new MemoryStream();
    return S_OK;
  }
};

}  // namespace

HRESULT CreateWicImagingFactory(const IID& iid, void** object) {
  auto* factory = new ImagingFactory();
  // The factory is asked for the requested interface and then released here, so only the interface
  // handed to the caller keeps it. An unknown iid returns QueryInterface's failure.
  const HRESULT result = factory->QueryInterface(iid, object);
  factory->Release();
  return result;
}

}  // namespace platform
