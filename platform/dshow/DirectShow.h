// DirectShow as the library drives it: filters, pins, the filter graph and
// its control, media samples and the sample grabber. Linux has no DirectShow:
// none of its classes is in the class table, so creating one answers
// REGDB_E_CLASSNOTREG, as on a system without it. Tests register fakes.
#pragma once

#include <cstdint>

#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"
#include "platform/com/Unknown.h"
#include "platform/gdi/Dib.h"

namespace platform {

using REFERENCE_TIME = int64_t;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Completion events of a graph.
constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_ERRORABORT = 0x03;
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};

class IPin : public IUnknown {
 public:
  // The pin this one is connected to, with a reference the caller releases.
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
};

class IEnumPins : public IUnknown {
 public:
  // S_OK when all `count` pins were fetched, S_FALSE when fewer were left.
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
};

class IBaseFilter : public IUnknown {
 public:
  virtual HRESULT EnumPins(IEnumPins** pins) = 0;
};

class IEnumFilters : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
};

class IGraphBuilder : public IUnknown {
 public:
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
  virtual HRESULT Connect(IPin* output, IPin* input) = 0;
  // Builds the rest of the graph from an output pin onward.
  virtual HRESULT Render(IPin* output) = 0;
  // Builds a whole playing graph for the file.
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
};

class IReferenceClock;

class IMediaFilter : public IUnknown {
 public:
  // No clock: the graph runs as fast as its filters allow.
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
};

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
using OAFilterState = LONG;
// GetState's answer while the graph is still changing state.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;

class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  // Returns once the streaming threads have stopped handing out samples.
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
};

constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;

// Positions in the current time format: 100-ns units, or frames.
class IMediaSeeking : public IUnknown {
 public:
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
  virtual HRESULT SetRate(double rate) = 0;
};

class IBasicAudio : public IUnknown {
 public:
  // Hundredths of a decibel, -10000 (silent) to 0 (full).
  virtual HRESULT put_Volume(LONG volume) = 0;
};

class IMediaEvent : public IUnknown {
 public:
  // E_ABORT when the time passed without the graph finishing.
  virtual HRESULT WaitForCompletion(LONG milliseconds, LONG* eventCode) = 0;
};

class IMediaSample : public IUnknown {
 public:
  virtual HRESULT GetPointer(BYTE** data) = 0;
  virtual LONG GetActualDataLength() = 0;
};

// Called on the graph's streaming thread for every sample that passes.
using SampleGrabberCallback = HRESULT (*)(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME end,
                                          BOOL typeChanged, void* user);

class ISampleGrabber : public IUnknown {
 public:
  virtual HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type) = 0;
  // The format block (task memory) and pUnk are the caller's to free.
  virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetCallback(SampleGrabberCallback callback, void* user) = 0;
};

// The format block of a video media type.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

// {C1F400A4-3F08-11D3-9F0B-006008039E37}
inline constexpr CLSID CLSID_NullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
// {C1F400A0-3F08-11D3-9F0B-006008039E37}
inline constexpr CLSID CLSID_SampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
// {E436EBB3-524F-11CE-9F53-0020AF0BA770}
inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// {56A86895-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868A9-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86899-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868B1-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868B6-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {6B652FFF-11FE-4FCE-92AD-0266B5D7C78F}
inline constexpr IID IID_ISampleGrabber = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};

// {E436EB83-524F-11CE-9F53-0020AF0BA770}
inline constexpr GUID MEDIATYPE_Stream = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {E436EB87-524F-11CE-9F53-0020AF0BA770}
inline constexpr GUID MEDIASUBTYPE_MPEG1Audio = {0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {73647561-0000-0010-8000-00AA00389B71}
inline constexpr GUID MEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {00000001-0000-0010-8000-00AA00389B71}
inline constexpr GUID MEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {56A868B3-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {36B73880-C2C8-11CF-8B46-00805F6CEF60}
inline constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};

// {7B785570-8C82-11CF-BC0C-00AA00AC74F6}
inline constexpr GUID TIME_FORMAT_FRAME = {0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
// {7B785574-8C82-11CF-BC0C-00AA00AC74F6}
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

// {73646976-0000-0010-8000-00AA00389B71}
inline constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {05589F80-C356-11CE-BF01-00AA0055595A}
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Uncompressed RGB subtypes: {E436EB7A..7E-524F-11CE-9F53-0020AF0BA770}.
inline constexpr GUID MEDIASUBTYPE_RGB8 = {0xE436EB7A, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB565 = {0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB555 = {0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// YUV subtypes: the four-character code, then -0000-0010-8000-00AA00389B71.
inline constexpr GUID MEDIASUBTYPE_YV12 = {0x32315659, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_NV12 = {0x3231564E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_YUY2 = {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_UYVY = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_YVYU = {0x55595659, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_NV11 = {0x3131564E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// {05589F81-C356-11CE-BF01-00AA0055595A}
inline constexpr GUID FORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

}  // namespace platform
