// The platform's imaging component as the library's image loader uses it:
// the factory, a stream over memory, a decoder's frames and the format
// converter. The stand-in's factory decodes GIF images (frame 0 as 8-bit
// indexed pixels, converted to 32bppBGRA with the transparent index); other
// images find no decoder.
#pragma once

#include "platform/WinTypes.h"
#include "platform/com/Unknown.h"

namespace platform {

using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const WICPixelFormatGUID&;

constexpr HRESULT WINCODEC_ERR_WRONGSTATE = static_cast<HRESULT>(0x88982F04u);
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDOPERATION = static_cast<HRESULT>(0x88982F81u);
constexpr HRESULT WINCODEC_ERR_INSUFFICIENTBUFFER = static_cast<HRESULT>(0x88982F8Cu);

enum WICDecodeOptions { WICDecodeMetadataCacheOnDemand = 0, WICDecodeMetadataCacheOnLoad = 1 };
enum WICBitmapDitherType { WICBitmapDitherTypeNone = 0, WICBitmapDitherTypeErrorDiffusion = 8 };
enum WICBitmapPaletteType { WICBitmapPaletteTypeCustom = 0, WICBitmapPaletteTypeMedianCut = 1 };

struct WICRect {
  INT X;
  INT Y;
  INT Width;
  INT Height;
};

// {cacaf262-9370-4615-a13b-9f5539da4c0a}
inline constexpr CLSID CLSID_WICImagingFactory = {0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};
// {ec5ec8a9-c395-4314-9c77-54d7a935ff70}
inline constexpr IID IID_IWICImagingFactory = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};
// {135ff860-22b7-4ddf-b0f6-218f4f299a43}
inline constexpr IID IID_IWICStream = {0x135FF860, 0x22B7, 0x4DDF, {0xB0, 0xF6, 0x21, 0x8F, 0x4F, 0x29, 0x9A, 0x43}};
// {9edde9e7-8dee-47ea-99df-e6faf2ed44bf}
inline constexpr IID IID_IWICBitmapDecoder = {0x9EDDE9E7, 0x8DEE, 0x47EA, {0x99, 0xDF, 0xE6, 0xFA, 0xF2, 0xED, 0x44, 0xBF}};
// {3b16811b-6a43-4ec9-a813-3d930c13b940}
inline constexpr IID IID_IWICBitmapFrameDecode = {0x3B16811B, 0x6A43, 0x4EC9, {0xA8, 0x13, 0x3D, 0x93, 0x0C, 0x13, 0xB9, 0x40}};
// {00000301-a8f2-4877-ba0a-fd2b6645fb94}
inline constexpr IID IID_IWICFormatConverter = {0x00000301, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};

// Pixel formats: {6fddc324-4e03-4bfe-b185-3d77768dc9xx} and two of their own.
inline constexpr GUID WicPixelFormat(BYTE last) {
  return {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, last}};
}
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat8bppIndexed = WicPixelFormat(0x04);
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat24bppBGR = WicPixelFormat(0x0C);
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat24bppRGB = WicPixelFormat(0x0D);
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppBGR = WicPixelFormat(0x0E);
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppBGRA = WicPixelFormat(0x0F);
// {d98c6b95-3efe-47d6-bb25-eb1748ab0cf1}
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppRGB = {0xD98C6B95, 0x3EFE, 0x47D6, {0xBB, 0x25, 0xEB, 0x17, 0x48, 0xAB, 0x0C, 0xF1}};
// {f5c7ad2d-6a8d-43dd-a7a8-a29935261ae9}
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppRGBA = {0xF5C7AD2D, 0x6A8D, 0x43DD, {0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26, 0x1A, 0xE9}};

class IWICPalette;

class IStream : public IUnknown {};

class IWICStream : public IStream {
 public:
  // The stream reads the caller's bytes, which must outlive it.
  virtual HRESULT InitializeFromMemory(BYTE* buffer, DWORD size) = 0;
};

class IWICBitmapSource : public IUnknown {
 public:
  virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
  virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) = 0;
  // A null rectangle copies the whole image; rows `stride` bytes apart.
  virtual HRESULT CopyPixels(const WICRect* rectangle, UINT stride, UINT bufferSize, BYTE* buffer) = 0;
};

class IWICBitmapFrameDecode : public IWICBitmapSource {};

class IWICFormatConverter : public IWICBitmapSource {
 public:
  virtual HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destinationFormat,
                             WICBitmapDitherType dither, IWICPalette* palette, double alphaThreshold,
                             WICBitmapPaletteType paletteType) = 0;
  virtual HRESULT CanConvert(REFWICPixelFormatGUID sourceFormat, REFWICPixelFormatGUID destinationFormat,
                             BOOL* canConvert) = 0;
};

class IWICBitmapDecoder : public IUnknown {
 public:
  virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;
};

class IWICImagingFactory : public IUnknown {
 public:
  virtual HRESULT CreateDecoderFromStream(IStream* stream, const GUID* vendor, WICDecodeOptions options,
                                          IWICBitmapDecoder** decoder) = 0;
  virtual HRESULT CreateFormatConverter(IWICFormatConverter** converter) = 0;
  virtual HRESULT CreateStream(IWICStream** stream) = 0;
};

// The stand-in's factory, registered as CLSID_WICImagingFactory.
HRESULT CreateWicImagingFactory(const IID& iid, void** object);

}  // namespace platform
