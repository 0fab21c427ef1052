// The platform's imaging component behind the built-in readers: the first
// frame of an image held in memory, in its own layout where the library has
// one, otherwise converted to 32bppBGRA.
#include "Image/PlatformImageDecoder.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "Image/ImageReadSupport.h"
#include "Windows/ComCreate.h"
#include "platform/wic/Imaging.h"

using namespace platform;

namespace {

// The factory every load shares. CreateWicFactory sets it and ReleaseWicFactory swaps it for null,
// so only one caller ever releases a given factory.
std::atomic<IWICImagingFactory*> gFactory{nullptr};

template <typename Interface>
void ReleaseObject(Interface*& object) {
  // The pointer is nulled after release, so a second call on the same object does nothing.
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The format of the frame's layout; false when it needs the converter.
bool FormatOfLayout(const WICPixelFormatGUID& layout, ColorFormat* format) {
  if (IsEqualGUID(layout, GUID_WICPixelFormat32bppBGRA)) return MakeColorFormatARGB8(format) == 0;
  if (IsEqualGUID(layout, GUID_WICPixelFormat32bppRGBA)) return MakeColorFormatABGR8(format) == 0;
  if (IsEqualGUID(layout, GUID_WICPixelFormat32bppBGR)) return MakeColorFormatXRGB8(format) == 0;
  if (IsEqualGUID(layout, GUID_WICPixelFormat32bppRGB)) {
    return MakeColorFormat(format, 32, 0xFF, 0xFF00, 0xFF0000, 0) == 0;
  }
  if (IsEqualGUID(layout, GUID_WICPixelFormat24bppBGR)) return MakeColorFormatRGB8(format) == 0;
  if (IsEqualGUID(layout, GUID_WICPixelFormat24bppRGB)) return MakeColorFormatBGR8(format) == 0;
  // Every other layout, palette and 16-bit ones among them, goes through the converter.
  return false;
}

// Every object one load makes, released together.
struct WicObjects {
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  // Released in the reverse order of creation. Because the struct lives on the stack in
  // LoadImageWithWic, each early return frees whatever objects that load had made so far.
  ~WicObjects() {
    ReleaseObject(converter);
    ReleaseObject(frame);
    ReleaseObject(decoder);
    ReleaseObject(stream);
  }
};

}  // namespace

int CreateWicFactory() {
  void* object = nullptr;
  // A factory is made only when none is held. If creation fails, it stays null and every later
  // LoadImageWithWic answers -1.
  if (gFactory.load() == nullptr &&
      SUCCEEDED(CoCreateInstanceOnMainThread(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IWICImagingFactory, &object, 0)) &&
      object != nullptr) {
    gFactory = static_cast<IWICImagingFactory*>(object);
  }
  // The platform reader goes last whether or not the component is there.
  SetPlatformImageDecoderLast(1);
  return 0;
}

int ReleaseWicFactory() {
  IWICImagingFactory* factory = gFactory.exchange(nullptr);
  if (factory != nullptr) factory->Release();
  return 0;
}

// The header-only flag is ignored, so a header request still decodes the whole first frame.
int LoadImageWithWic(ImageStream* stream, BASEIMAGE* image, int) {
  IWICImagingFactory* factory = gFactory.load();
  // Only memory streams are taken, because the component is handed the whole image as one buffer.
  if (factory == nullptr || stream->ops.Read != MemoryOpsRead) return -1;
  const auto* memory = static_cast<const MemoryStream*>(stream->data);
  WicObjects objects;
  UINT width = 0;
  UINT height = 0;
  WICPixelFormatGUID layout{};
  // The null checks cover calls that report success without giving an object. Any failure in this
  // chain clears the image and answers -1.
  if (FAILED(factory->CreateStream(&objects.stream)) || objects.stream == nullptr ||
      FAILED(objects.stream->InitializeFromMemory(
          static_cast<BYTE*>(const_cast<void*>(memory->image)), memory->imageSize)) ||
      FAILED(factory->CreateDecoderFromStream(objects.stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                              &objects.decoder)) ||
      objects.decoder == nullptr || FAILED(objects.decoder->GetFrame(0, &objects.frame)) ||
      objects.frame == nullptr || FAILED(objects.frame->GetSize(&width, &height)) ||
      FAILED(objects.frame->GetPixelFormat(&layout)) ||
      !image_read::SidesAccepted(width, height)) {
    return image_read::ClearOnFailure(-1, image);
  }
  ColorFormat format{};
  IWICBitmapSource* source = objects.frame;
  if (!FormatOfLayout(layout, &format)) {
    BOOL convertible = 0;
    // The format is set to ARGB8 before the converter is tried, because the converter's 32bppBGRA
    // output is what will be copied.
    MakeColorFormatARGB8(&format);
    if (FAILED(factory->CreateFormatConverter(&objects.converter)) || objects.converter == nullptr ||
        FAILED(objects.converter->CanConvert(layout, GUID_WICPixelFormat32bppBGRA, &convertible)) ||
        convertible == 0 ||
        FAILED(objects.converter->Initialize(objects.frame, GUID_WICPixelFormat32bppBGRA,
                                             WICBitmapDitherTypeErrorDiffusion, nullptr, 0.0,
                                             WICBitmapPaletteTypeMedianCut))) {
      return image_read::ClearOnFailure(-1, image);
    }
    source = objects.converter;
  }
  // Rows are packed with no padding. For example, 100 pixels at 4 bytes give a pitch of 400, and
  // 50 rows give 20000 bytes. The limits keep the pitch inside the int32 image field and the size
  // inside CopyPixels' UINT argument.
  const int64_t pitch = int64_t{format.bytesPerPixel} * width;
  const int64_t bytes = pitch * height;
  image_read::OwnedBytes pixels(pitch <= INT32_MAX && bytes <= UINT32_MAX ? image_read::AllocBytes(bytes) : nullptr);
  if (!pixels || FAILED(source->CopyPixels(nullptr, static_cast<UINT>(pitch), static_cast<UINT>(bytes),
                                           pixels.get()))) {
    return image_read::ClearOnFailure(-1, image);
  }
  image->format = format;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pitch = static_cast<int32_t>(pitch);
  // The buffer passes to the image only after the copy succeeds. On any earlier return, OwnedBytes
  // frees it.
  image->pixels = pixels.Release();
  // An image read by the platform is always a single plain image, with no mip levels and no cube
  // faces.
  image->mipCount = 0;
  image->cubeFlag = 0;
  return 0;
}
