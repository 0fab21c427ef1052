// Media Foundation's stand-in: media types and attribute stores, samples,
// asynchronous results and the source reader, which decodes over FFmpeg.
// The reader gives the first audio stream as 16-bit PCM and the first video
// stream as IYUV in one contiguous buffer (Y at the width rounded up to even,
// then U, then V); times are in 100-ns units.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"
#include "platform/audio/WaveFormat.h"
#include "platform/com/ComMemory.h"
#include "platform/com/Unknown.h"

namespace platform {

using MFTIME = int64_t;

// MFStartup takes this as its version and MFSTARTUP_FULL as its flags, and MFShutdown undoes it
// once the program has finished with the other calls declared here.
constexpr ULONG MF_VERSION = 0x20070;
constexpr DWORD MFSTARTUP_FULL = 0;

// The failure codes these interfaces answer with. Each has its top bit set, so as a signed HRESULT
// each is negative and counts as a failure, unlike S_OK and other success codes.
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6u);
constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4u);
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3u);
constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = static_cast<HRESULT>(0xC00D36C4u);
constexpr HRESULT MF_E_INVALIDREQUEST = static_cast<HRESULT>(0xC00D36B2u);
constexpr HRESULT MF_E_NOTACCEPTING = static_cast<HRESULT>(0xC00D36B5u);
constexpr HRESULT MF_E_NOT_INITIALIZED = static_cast<HRESULT>(0xC00D36B6u);

// Stream numbers that pick a stream by kind rather than by index. They sit at the top of the DWORD
// range, so they cannot clash with stream indexes counted up from 0. MEDIASOURCE picks the source
// as a whole, which is where GetPresentationAttribute finds MF_PD_DURATION.
constexpr DWORD MF_SOURCE_READER_FIRST_VIDEO_STREAM = 0xFFFFFFFC;
constexpr DWORD MF_SOURCE_READER_FIRST_AUDIO_STREAM = 0xFFFFFFFD;
constexpr DWORD MF_SOURCE_READER_MEDIASOURCE = 0xFFFFFFFF;

// Separate bits that ReadSample ORs into *streamFlags, so test each one with a mask. For example,
// 0x22 carries both ENDOFSTREAM and CURRENTMEDIATYPECHANGED.
constexpr DWORD MF_SOURCE_READERF_ERROR = 0x1;
constexpr DWORD MF_SOURCE_READERF_ENDOFSTREAM = 0x2;
constexpr DWORD MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20;

// Bits that GetCapabilities ORs together. A stream that is both readable and seekable reports 0x5.
constexpr DWORD MFBYTESTREAM_IS_READABLE = 0x1;
constexpr DWORD MFBYTESTREAM_IS_SEEKABLE = 0x4;

// The offset of IMFByteStream::Seek counts from the start of the stream with msoBegin, and from
// the current position with msoCurrent.
enum MFBYTESTREAM_SEEK_ORIGIN { msoBegin = 0, msoCurrent = 1 };

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

inline constexpr GUID MF_MT_MAJOR_TYPE = {0x48eba18e, 0xf8c9, 0x4687, {0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f}};
inline constexpr GUID MF_MT_SUBTYPE = {0xf7e34c9a, 0x42e8, 0x4714, {0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5}};
// Frame size, frame rate and pixel aspect ratio are each one UINT64 made of two 32-bit halves, the
// first value high and the second low. A 640 by 480 frame is (640 << 32) | 480, and 30000/1001
// frames a second is (30000 << 32) | 1001.
inline constexpr GUID MF_MT_FRAME_SIZE = {0x1652c33d, 0xd6b2, 0x4012, {0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d}};
inline constexpr GUID MF_MT_FRAME_RATE = {0xc459a2e8, 0x3d2c, 0x4e44, {0xb1, 0x32, 0xfe, 0xe5, 0x15, 0x6c, 0x7b, 0xb0}};
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = {0xc6376a1e, 0x8d0a, 0x4027, {0xbe, 0x45, 0x6d, 0x9a, 0x0a, 0xd3, 0x9b, 0xb6}};
inline constexpr GUID MF_MT_DEFAULT_STRIDE = {0x644b4e48, 0x1e02, 0x4516, {0xb0, 0xeb, 0xc0, 0x1c, 0xa9, 0xd4, 0x9a, 0xc6}};
inline constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT = {0xc9173739, 0x5e56, 0x461c, {0xb7, 0x13, 0x46, 0xfb, 0x99, 0x5c, 0xb9, 0x5f}};
// Audio attributes are UINT32 values. For 16-bit PCM, the block alignment is channels times 2:
// stereo gives 4 bytes, and at 44100 samples a second the average byte rate is 4 × 44100 = 176400.
inline constexpr GUID MF_MT_AUDIO_NUM_CHANNELS = {0x37e48bf5, 0x645e, 0x4c5b, {0x89, 0xde, 0xad, 0xa9, 0xe2, 0x9b, 0x69, 0x6a}};
inline constexpr GUID MF_MT_AUDIO_SAMPLES_PER_SECOND = {0x5faeeae7, 0x0290, 0x4c31, {0x9e, 0x8a, 0xc5, 0x34, 0xf6, 0x8d, 0x9d, 0xba}};
inline constexpr GUID MF_MT_AUDIO_BITS_PER_SAMPLE = {0xf2deb57f, 0x40fa, 0x4764, {0xaa, 0x33, 0xed, 0x4f, 0x2d, 0x1f, 0xf6, 0x69}};
inline constexpr GUID MF_MT_AUDIO_BLOCK_ALIGNMENT = {0x322de230, 0x9eeb, 0x43bd, {0xab, 0x7a, 0xff, 0x41, 0x22, 0x51, 0x54, 0x1d}};
inline constexpr GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND = {0x1aab75c8, 0xcfef, 0x451c, {0xab, 0x95, 0xac, 0x03, 0x4b, 0x8e, 0x17, 0x31}};
// Read with GetPresentationAttribute on MF_SOURCE_READER_MEDIASOURCE as a 64-bit count of 100-ns
// units, so 10 seconds is 100,000,000.
inline constexpr GUID MF_PD_DURATION = {0x6c990d33, 0xbb8e, 0x477a, {0x85, 0x98, 0x0d, 0x5d, 0x96, 0xfc, 0xd8, 0x8a}};

// Values for MF_MT_MAJOR_TYPE and MF_MT_SUBTYPE. PCM is the audio subtype the reader gives, and
// IYUV is the video subtype.
inline constexpr GUID MFMediaType_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MFMediaType_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MFAudioFormat_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MFVideoFormat_IYUV = {0x56555949, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// The compressed formats a reader reports before a decoded type is set.
inline constexpr GUID MFAudioFormat_Compressed = {0x00001610, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MFVideoFormat_Compressed = {0x3253344D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Interface identifiers for QueryInterface on the interfaces declared below.
inline constexpr IID IID_IMFAttributes = {0x2cd2d921, 0xc447, 0x44a7, {0xa1, 0x3c, 0x4a, 0xda, 0xbf, 0xc2, 0x47, 0xe3}};
inline constexpr IID IID_IMFMediaType = {0x44ae0fa8, 0xea31, 0x4109, {0x8d, 0x2e, 0x4c, 0xae, 0x49, 0x97, 0xc5, 0x55}};
inline constexpr IID IID_IMFByteStream = {0xad4c1b00, 0x4bf7, 0x422f, {0x91, 0x75, 0x75, 0x66, 0x93, 0xd9, 0x13, 0x0d}};
inline constexpr IID IID_IMFSourceReader = {0x70ae66f2, 0xc809, 0x4e4f, {0x89, 0x15, 0xbd, 0xcb, 0x40, 0x6b, 0x79, 0x93}};
inline constexpr IID IID_IMFAsyncResult = {0xac6b7889, 0x0740, 0x4d51, {0x86, 0x19, 0x90, 0x59, 0x94, 0xa5, 0x5c, 0xc6}};
inline constexpr IID IID_IMFAsyncCallback = {0xa27003cf, 0x2354, 0x4f2a, {0x8d, 0x6a, 0xab, 0x7c, 0xff, 0x15, 0x43, 0x7e}};
inline constexpr IID IID_IMFSample = {0xc40a00f2, 0xb93a, 0x4d80, {0xae, 0x8c, 0x5a, 0x1c, 0x63, 0x4f, 0x58, 0xe4}};
inline constexpr IID IID_IMFMediaBuffer = {0x045fa593, 0x8799, 0x42b8, {0xbc, 0x8d, 0x89, 0x68, 0xc6, 0x45, 0x35, 0x07}};


// A store of typed values by GUID key; the stand-in keeps 32- and 64-bit
// integers and GUIDs.
class IMFAttributes : public IUnknown {
 public:
  // Getters and setters pair by type. A key stored with SetUINT64, such as MF_MT_FRAME_SIZE, is
  // read back with GetUINT64.
  virtual HRESULT GetUINT32(const GUID& key, UINT32* value) = 0;
  virtual HRESULT GetUINT64(const GUID& key, UINT64* value) = 0;
  virtual HRESULT GetGUID(const GUID& key, GUID* value) = 0;
  virtual HRESULT SetUINT32(const GUID& key, UINT32 value) = 0;
  virtual HRESULT SetUINT64(const GUID& key, UINT64 value) = 0;
  virtual HRESULT SetGUID(const GUID& key, const GUID& value) = 0;
  virtual HRESULT GetCount(UINT32* count) = 0;
  virtual HRESULT DeleteAllItems() = 0;
};

// Adds nothing to IMFAttributes, so a media type is just its attributes. MFCreateMediaType makes
// one, and the caller fills in the MF_MT_ keys before passing it to SetCurrentMediaType.
class IMFMediaType : public IMFAttributes {};

class IMFMediaBuffer : public IUnknown {
 public:
  // Each successful Lock pairs with an Unlock. For IYUV, each Y row takes the width rounded up to
  // even, so a 321-pixel-wide frame has 322-byte Y rows, followed by the U plane and then the V
  // plane.
  virtual HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetCurrentLength(DWORD* length) = 0;
};

class IMFSample : public IUnknown {
 public:
  // In 100-ns units, so a sample at 1.5 s reads 15,000,000.
  virtual HRESULT GetSampleTime(LONGLONG* time) = 0;
  virtual HRESULT GetBufferCount(DWORD* count) = 0;
  virtual HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) = 0;
  // Gives all of the sample's data as one buffer. This is the way to get the IYUV planes in the
  // single layout described above.
  virtual HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) = 0;
};

class IMFAsyncResult : public IUnknown {
 public:
  // GetStateNoAddRef hands back the state without adding a reference, so the caller must not
  // Release what it gets; GetState adds one, which the caller must release.
  virtual HRESULT GetState(IUnknown** state) = 0;
  virtual HRESULT GetStatus() = 0;
  virtual HRESULT SetStatus(HRESULT status) = 0;
  virtual HRESULT GetObject(IUnknown** object) = 0;
  virtual IUnknown* GetStateNoAddRef() = 0;
};

// Invoke receives the IMFAsyncResult made by MFCreateAsyncResult, once MFInvokeCallback passes it
// on.
class IMFAsyncCallback : public IUnknown {
 public:
  virtual HRESULT GetParameters(DWORD* flags, DWORD* queue) = 0;
  virtual HRESULT Invoke(IMFAsyncResult* result) = 0;
};

// A seekable source of bytes, with lengths and positions in bytes. Each BeginRead or BeginWrite is
// finished by EndRead or EndWrite on the result that its callback receives.
class IMFByteStream : public IUnknown {
 public:
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT GetLength(QWORD* length) = 0;
  virtual HRESULT SetLength(QWORD length) = 0;
  virtual HRESULT GetCurrentPosition(QWORD* position) = 0;
  virtual HRESULT SetCurrentPosition(QWORD position) = 0;
  virtual HRESULT IsEndOfStream(BOOL* end) = 0;
  virtual HRESULT Read(BYTE* buffer, ULONG length, ULONG* read) = 0;
  virtual HRESULT BeginRead(BYTE* buffer, ULONG length, IMFAsyncCallback* callback, IUnknown* state) = 0;
  virtual HRESULT EndRead(IMFAsyncResult* result, ULONG* read) = 0;
  virtual HRESULT Write(const BYTE* buffer, ULONG length, ULONG* written) = 0;
  virtual HRESULT BeginWrite(const BYTE* buffer, ULONG length, IMFAsyncCallback* callback, IUnknown* state) = 0;
  virtual HRESULT EndWrite(IMFAsyncResult* result, ULONG* written) = 0;
  virtual HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags, QWORD* position) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT Close() = 0;
};

class IMFSourceReader : public IUnknown {
 public:
  virtual HRESULT GetStreamSelection(DWORD stream, BOOL* selected) = 0;
  virtual HRESULT SetStreamSelection(DWORD stream, BOOL selected) = 0;
  virtual HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) = 0;
  virtual HRESULT SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) = 0;
  // format: GUID_NULL (100-ns units); position: VT_I8.
  virtual HRESULT SetCurrentPosition(const GUID& format, const PROPVARIANT& position) = 0;
  // `stream` may be one of the kind-picking stream numbers, in which case *actualStream tells
  // which index it read. *timestamp is in 100-ns units, and *streamFlags carries the
  // MF_SOURCE_READERF_ bits.
  virtual HRESULT ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags,
                             LONGLONG* timestamp, IMFSample** sample) = 0;
  // With MF_SOURCE_READER_MEDIASOURCE and MF_PD_DURATION, this gives the duration in 100-ns units.
  virtual HRESULT GetPresentationAttribute(DWORD stream, const GUID& key, PROPVARIANT* value) = 0;
};

HRESULT MFStartup(ULONG version, DWORD flags);
HRESULT MFShutdown();
HRESULT MFCreateMediaType(IMFMediaType** type);
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32 initialSize);
// A WAVEFORMATEX in task memory (CoTaskMemFree) from an audio PCM type.
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT32* size,
                                            UINT32 flags);
// Bundles the object, the callback and the caller's state for an asynchronous call. The status is
// set with SetStatus before the result goes to MFInvokeCallback.
HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state,
                            IMFAsyncResult** result);
// Calls the result's callback on a work thread, then drops the reference
// taken here.
HRESULT MFInvokeCallback(IMFAsyncResult* result);
// The reader takes its bytes from `stream`. The URL form opens the media by name instead.
HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes* attributes,
                                           IMFSourceReader** reader);
HRESULT MFCreateSourceReaderFromURL(LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader);

// Test switch: how long a reader waits for a byte-stream read before it
// fails the read (0 restores the 10 s it waits otherwise).
void SetByteStreamReadTimeoutForTest(DWORD milliseconds);
// Test switch: while on, reads waited for (also those waited for as it is
// set) give up at once, as when their time runs out.
void SetByteStreamReadsGiveUpForTest(bool giveUp);

}  // namespace platform
