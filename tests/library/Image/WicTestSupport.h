// An imaging component of the tests' own, registered in place of the
// stand-in's: its decoder answers every image with one frame whose layout and
// pixels the test chooses, and it counts the images it was offered.
#pragma once

#include <cstring>
#include <vector>

#include "Image/PlatformImageDecoder.h"
#include "platform/com/ComClasses.h"
#include "platform/wic/Imaging.h"

namespace wic_test {

using namespace platform;

// Every object the tests' factory makes holds a raw pointer to this Script, so the Script must
// outlive all of them.
struct Script {
  // When false, CreateDecoderFromStream fails with WINCODEC_ERR_COMPONENTNOTFOUND and hands back
  // no decoder.
  bool decodes = true;
  // The layout the frame reports; pixels must already be packed in this layout.
  WICPixelFormatGUID layout = GUID_WICPixelFormat24bppBGR;
  UINT width = 2;
  UINT height = 1;
  std::vector<BYTE> pixels;      // rows of the frame, packed
  std::vector<BYTE> converted;   // rows the converter gives, packed 32bppBGRA
  // The answer CanConvert gives for any pair of formats.
  bool convertible = true;
  int offered = 0;               // images handed to the decoder
  std::vector<DWORD> sizes;      // their sizes
};

inline HRESULT CopyRows(const std::vector<BYTE>& rows, UINT height, UINT stride, UINT bufferSize, BYTE* buffer) {
  // The row size comes from the packed bytes: 6 bytes over height 1 give a 6-byte row. A zero
  // height gives a zero row, and nothing is copied.
  const size_t row = height > 0 ? rows.size() / height : 0;
  // The stride must hold a whole row and the buffer must hold every stride: at stride 8 and height
  // 2 the buffer needs 16 bytes. Bytes past each row within the stride are left as they were.
  if (stride < row || size_t{stride} * height > bufferSize) return WINCODEC_ERR_INSUFFICIENTBUFFER;
  for (UINT y = 0; y < height; ++y) std::memcpy(buffer + size_t{stride} * y, rows.data() + row * y, row);
  return S_OK;
}

class Stream final : public ComObject<IWICStream> {
 public:
  Stream() : ComObject(IID_IWICStream) {}
  // Only the size is kept, for Factory to record; the memory itself is never read.
  HRESULT InitializeFromMemory(BYTE*, DWORD size) override {
    size_ = size;
    return S_OK;
  }
  DWORD size_ = 0;
};

class Frame final : public ComObject<IWICBitmapFrameDecode> {
 public:
  explicit Frame(Script* script) : ComObject(IID_IWICBitmapFrameDecode), script_(script) {}
  HRESULT GetSize(UINT* width, UINT* height) override {
    *width = script_->width;
    *height = script_->height;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    *format = script_->layout;
    return S_OK;
  }
  // The rectangle is ignored, so every copy is the whole frame.
  HRESULT CopyPixels(const WICRect*, UINT stride, UINT bufferSize, BYTE* buffer) override {
    return CopyRows(script_->pixels, script_->height, stride, bufferSize, buffer);
  }

 private:
  Script* script_;
};

class Converter final : public ComObject<IWICFormatConverter> {
 public:
  explicit Converter(Script* script) : ComObject(IID_IWICFormatConverter), script_(script) {}
  // Accepts any source and target format; the output is always the converted rows as 32bppBGRA.
  HRESULT Initialize(IWICBitmapSource*, REFWICPixelFormatGUID, WICBitmapDitherType, IWICPalette*, double,
                     WICBitmapPaletteType) override {
    return S_OK;
  }
  HRESULT CanConvert(REFWICPixelFormatGUID, REFWICPixelFormatGUID, BOOL* can) override {
    *can = script_->convertible;
    return S_OK;
  }
  HRESULT GetSize(UINT* width, UINT* height) override {
    *width = script_->width;
    *height = script_->height;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    *format = GUID_WICPixelFormat32bppBGRA;
    return S_OK;
  }
  HRESULT CopyPixels(const WICRect*, UINT stride, UINT bufferSize, BYTE* buffer) override {
    return CopyRows(script_->converted, script_->height, stride, bufferSize, buffer);
  }

 private:
  Script* script_;
};

class Decoder final : public ComObject<IWICBitmapDecoder> {
 public:
  explicit Decoder(Script* script) : ComObject(IID_IWICBitmapDecoder), script_(script) {}
  HRESULT GetFrame(UINT, IWICBitmapFrameDecode** frame) override {
    *frame = new Frame(script_);
    return S_OK;
  }

 private:
  Script* script_;
};

class Factory final : public ComObject<IWICImagingFactory> {
 public:
  explicit Factory(Script* script) : ComObject(IID_IWICImagingFactory), script_(script) {}
  HRESULT CreateDecoderFromStream(IStream* stream, const GUID*, WICDecodeOptions,
                                  IWICBitmapDecoder** decoder) override {
    // Counted and recorded before the decodes check, so refused images are counted too.
    ++script_->offered;
    // The cast assumes the stream came from CreateStream, which makes only Stream objects.
    script_->sizes.push_back(static_cast<Stream*>(stream)->size_);
    *decoder = nullptr;
    if (!script_->decodes) return WINCODEC_ERR_COMPONENTNOTFOUND;
    *decoder = new Decoder(script_);
    return S_OK;
  }
  HRESULT CreateFormatConverter(IWICFormatConverter** converter) override {
    *converter = new Converter(script_);
    return S_OK;
  }
  HRESULT CreateStream(IWICStream** stream) override {
    *stream = new Stream();
    return S_OK;
  }

 private:
  Script* script_;
};

// The stand-in's factory, as the class table registers it.
inline HRESULT StandInFactory(IUnknown*, REFIID iid, void** object) { return CreateWicImagingFactory(iid, object); }

// Registers the tests' factory and starts the loader on it; the stand-in's
// factory is back at scope end.
class ScriptedComponent {
 public:
  ScriptedComponent() {
    // The lambda captures this; a copy would leave the registration pointing at the original,
    // which is why copying is deleted.
    RegisterComClass(CLSID_WICImagingFactory, [this](IUnknown*, REFIID iid, void** object) {
      auto* factory = new Factory(&script);
      // QueryInterface hands the caller its own reference, and Release then drops the one taken at
      // creation.
      const HRESULT result = factory->QueryInterface(iid, object);
      factory->Release();
      return result;
    });
    // The loader's factory is dropped and made again after registering, so the factory it holds
    // comes from the registration above.
    ReleaseWicFactory();
    CreateWicFactory();
  }
  ~ScriptedComponent() {
    // The loader's factory is dropped first, so nothing it holds goes on using this script, and
    // only then is the earlier creator registered again.
    ReleaseWicFactory();
    RegisterComClass(CLSID_WICImagingFactory, StandInFactory);
  }
  ScriptedComponent(const ScriptedComponent&) = delete;
  ScriptedComponent& operator=(const ScriptedComponent&) = delete;

  // Tests set the frame's description here before reading, and check offered and sizes afterwards.
  Script script;
};

}  // namespace wic_test
