/*
 * Decodes a whole MPEG audio file to PCM when the conversion opens, then serves that PCM from
 * memory. The file is read into a buffer and offered by a one-pin memory source filter. The graph
 * builder renders that pin with a sample grabber, which accepts only audio PCM, already in the
 * graph; the graph's own final renderer is then swapped for a null renderer, and the graph runs
 * with no clock until it completes. While it runs, the grabber's callback appends each sample to
 * the conversion's DirectShow area. After a successful open, the step, seek, total and close
 * functions use only that buffer and its read position.
 */
#include "Sound/DirectShowMp3.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Log.h"
#include "Memory.h"
#include "Sound/PlatformSoundDecoders.h"
#include "Sound/SoundConvert.h"
#include "Windows/ApiTable.h"
#include "Windows/ComCreate.h"
#include "Windows/MessagePump.h"
#include "platform/com/ComMemory.h"
#include "platform/dshow/DirectShow.h"

using namespace platform;

namespace {

// The PCM buffer grows by this much at a time.
constexpr int64_t kPcmGrowth = 0x100000;
// The buffer starts at this many times the file size, so it rarely grows.
constexpr int64_t kPcmStartFactor = 10;
// How long each wait for completion lasts in RunToCompletion before messages are pumped again.
constexpr LONG kWaitMs = 100;

// The file copy that the memory reader serves.
class D_CMemStream {
 public:
  // Only points at the bytes: Graph::file owns them, and Graph::Release deletes this stream before
  // freeing them.
  D_CMemStream(const unsigned char* data, int64_t size) : data_(data), size_(size) {}
  const unsigned char* data() const { return data_; }
  int64_t size() const { return size_; }

 private:
  const unsigned char* data_;
  int64_t size_;
};

// The reader's one output pin. The graph keeps the connection on its side:
// this end only answers its direction.
class D_CMemReaderPin final : public ComObject<IPin> {
 public:
  D_CMemReaderPin() : ComObject<IPin>(IID_IUnknown) {}
  // This pin reports no connection and fails.
  HRESULT ConnectedTo(IPin** pin) override {
    if (pin != nullptr) *pin = nullptr;
    return E_FAIL;
  }
  HRESULT Disconnect() override { return S_OK; }
  HRESULT QueryDirection(PIN_DIRECTION* direction) override {
    if (direction == nullptr) return E_POINTER;
    *direction = PINDIR_OUTPUT;
    return S_OK;
  }
};

// Hands out the reader's pin once.
class D_CMemReaderPins final : public ComObject<IEnumPins> {
 public:
  // The enumerator keeps its own reference on the pin for as long as it lives.
  explicit D_CMemReaderPins(IPin* pin) : ComObject<IEnumPins>(IID_IUnknown), pin_(pin) { pin_->AddRef(); }
  // Fills at most one slot per call. Asked for 2 before the pin is handed out, it returns 1
  // fetched and S_FALSE. Every call after that returns 0 fetched and S_FALSE.
  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
    ULONG given = 0;
    if (count > 0 && !done_) {
      pin_->AddRef();
      pins[given++] = pin_;
      done_ = true;
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

 private:
  // Gives back the reference the constructor took.
  ~D_CMemReaderPins() override { pin_->Release(); }
  IPin* pin_;
  bool done_ = false;
};

// The source filter over a memory stream, offering it with one media type
// on its one output pin.
class D_CMemReader final : public ComObject<IBaseFilter> {
 public:
  // A constructor cannot return an error, so a failed pin allocation is reported through result;
  // callers check both the object and result. The stream is borrowed, and the media type is kept
  // by value.
  D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE& type, HRESULT* result)
      : ComObject<IBaseFilter>(IID_IBaseFilter),
        stream_(stream),
        type_(type),
        pin_(new (std::nothrow) D_CMemReaderPin) {
    *result = pin_ != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // Each call hands out a new enumerator with its own pin reference; without a pin it reports
  // E_OUTOFMEMORY.
  HRESULT EnumPins(IEnumPins** pins) override {
    if (pins == nullptr) return E_POINTER;
    *pins = pin_ != nullptr ? new (std::nothrow) D_CMemReaderPins(pin_) : nullptr;
    return *pins != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  const D_CMemStream* stream() const { return stream_; }
  const AM_MEDIA_TYPE& mediaType() const { return type_; }

 private:
  ~D_CMemReader() override {
    if (pin_ != nullptr) pin_->Release();
  }
  D_CMemStream* stream_;
  AM_MEDIA_TYPE type_;
  IPin* pin_;
};

// Nulls the pointer after releasing it, so Graph::Release can run both from Fail and again from
// the destructor.
template <typename Interface>
void ReleaseInto(Interface** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

// Everything one open creates, released in one place.
struct Graph {
  unsigned char* file = nullptr;
  D_CMemStream* stream = nullptr;
  D_CMemReader* reader = nullptr;
  IBaseFilter* nullRenderer = nullptr;
  IGraphBuilder* builder = nullptr;
  IBaseFilter* grabberFilter = nullptr;
  ISampleGrabber* grabber = nullptr;
  IMediaFilter* mediaFilter = nullptr;
  IMediaControl* control = nullptr;
  IMediaEvent* event = nullptr;
  // Set just before Run, so Release stops only a graph that was started.
  bool running = false;

  // A graph that ran is stopped first: until then its streaming thread may
  // still hand samples to the callback, which writes into the record.
  void Release() {
    if (running && control != nullptr) control->Stop();
    running = false;
    ReleaseInto(&event);
    ReleaseInto(&control);
    ReleaseInto(&mediaFilter);
    ReleaseInto(&grabber);
    ReleaseInto(&grabberFilter);
    ReleaseInto(&nullRenderer);
    ReleaseInto(&builder);
    // The reader goes before the stream it points at, and the stream before the file bytes it
    // points into.
    ReleaseInto(&reader);
    delete stream;
    stream = nullptr;
    TrackedFree(file);
    file = nullptr;
  }
  // Covers every return from the open, including the one before Fail is used. On success the graph
  // is stopped and freed here, while the PCM stays in the area.
  ~Graph() { Release(); }
};

DirectShowDecoderArea& Area(SoundConvert* convert) { return convert->decoder.directShow; }

HRESULT Create(REFCLSID classId, REFIID interfaceId, void** object) {
  return CoCreateInstanceOnMainThread(classId, nullptr, CLSCTX_INPROC_SERVER, interfaceId, object, 0);
}

// Logs the stage's message as a line of its own (the line writer adds no
// line end), releases the graph and only then gives up the PCM collected so
// far, which a running graph may still be writing.
int Fail(SoundConvert* convert, Graph& graph, const char16_t* message) {
  if (message != nullptr) {
    std::u16string line = message;
    line += u'\n';
    LogAddUtf16(line.c_str());
  }
  graph.Release();
  DirectShowDecoderArea& area = Area(convert);
  TrackedFree(area.pcm);
  // Zeroed so that size and read position read 0 and no freed pointer is left in the area.
  std::memset(&area, 0, sizeof(area));
  return -1;
}

// Frees what a media type handed out by a pin or grabber owns.
void FreeMediaType(AM_MEDIA_TYPE& type) {
  CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  ReleaseInto(&type.pUnk);
}

// Puts the null renderer where the graph's own renderer was: the first
// filter with a connected input pin and no output pin is taken out of the
// chain, and the output pin that fed it is connected to the null renderer.
bool ExchangeRenderer(IGraphBuilder* builder, IBaseFilter* nullRenderer) {
  IEnumFilters* filters = nullptr;
  if (FAILED(builder->EnumFilters(&filters)) || filters == nullptr) return false;
  IPin* upstream = nullptr;
  IBaseFilter* filter = nullptr;
  ULONG fetched = 0;
  // Stops at the first filter whose input connection was found and undone.
  while (upstream == nullptr && filters->Next(1, &filter, &fetched) == S_OK && fetched == 1) {
    IPin* input = FindFilterPinByDirection(filter, PINDIR_INPUT);
    IPin* output = FindFilterPinByDirection(filter, PINDIR_OUTPUT);
    // The null renderer, already added, also has an input and no output. Its input is not
    // connected yet, so ConnectedTo fails and it is passed over.
    if (input != nullptr && output == nullptr) {
      IPin* feeding = nullptr;
      if (SUCCEEDED(input->ConnectedTo(&feeding)) && feeding != nullptr) {
        // Both ends of the connection are disconnected; upstream keeps the reference ConnectedTo
        // gave.
        input->Disconnect();
        feeding->Disconnect();
        upstream = feeding;
      }
    }
    ReleaseInto(&input);
    ReleaseInto(&output);
    ReleaseInto(&filter);
  }
  filters->Release();
  if (upstream == nullptr) return false;
  IPin* rendererInput = FindFilterPinByDirection(nullRenderer, PINDIR_INPUT);
  // Connecting through the builder lets it place filters in between if the pins do not match
  // directly.
  const HRESULT result = rendererInput != nullptr ? builder->Connect(upstream, rendererInput) : E_FAIL;
  ReleaseInto(&rendererInput);
  upstream->Release();
  return SUCCEEDED(result);
}

// Only the major type and subtype are set; there is no format block, so the type owns nothing to
// free.
AM_MEDIA_TYPE MediaType(const GUID& major, const GUID& sub) {
  AM_MEDIA_TYPE type{};
  type.majortype = major;
  type.subtype = sub;
  return type;
}

// The graph's output format as PCM. Null message on success.
const char16_t* TakeOutputFormat(SoundConvert* convert, ISampleGrabber* grabber) {
  AM_MEDIA_TYPE type{};
  // The type starts zeroed, so freeing it after a failure frees only what the call filled in.
  if (FAILED(grabber->GetConnectedMediaType(&type))) {
    FreeMediaType(type);
    return u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。";
  }
  // At least 16 bytes, the part before cbSize, must be present. Copying the smaller of the two
  // sizes leaves cbSize at zero when the block is 16 bytes long.
  const bool waveFormat =
      IsEqualGUID(type.formattype, FORMAT_WaveFormatEx) && type.pbFormat != nullptr && type.cbFormat >= 16;
  WAVEFORMATEX format{};
  if (waveFormat) std::memcpy(&format, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof(format)));
  FreeMediaType(type);
  if (!waveFormat) return u"サポート外のストリームフォーマットです。";
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels == 0 || format.nBlockAlign == 0) {
    return u"サポート外のオーディオフォーマットです。";
  }
  WAVEFORMATEX& output = convert->outputFormat;
  output = WAVEFORMATEX{};
  output.wFormatTag = WAVE_FORMAT_PCM;
  output.nChannels = format.nChannels;
  output.nSamplesPerSec = format.nSamplesPerSec;
  output.nBlockAlign = format.nBlockAlign;
  // Both values are derived from block size and channels. For a block of 4, 2 channels and 44100
  // Hz, that gives 176400 bytes per second and 4*8/2 = 16 bits.
  output.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  output.wBitsPerSample = static_cast<WORD>(format.nBlockAlign * 8 / format.nChannels);
  output.cbSize = 0;
  return nullptr;
}

// Runs the graph to its end. Null message on success.
const char16_t* RunToCompletion(SoundConvert* convert, IMediaEvent* event) {
  constexpr const char16_t* kEnding = u"MP3変換の途中でソフトが終了しました";
  // Messages are pumped once before the first wait; a nonzero pump result ends the decode with
  // kEnding.
  if (PumpMessagesUnlocked() != 0) return kEnding;
  for (;;) {
    LONG code = 0;
    // A wait that times out fails, and any other event code is ignored; either way, messages are
    // pumped and the wait starts again.
    if (SUCCEEDED(event->WaitForCompletion(kWaitMs, &code))) {
      if (code == EC_ERRORABORT) return u"MP3変換の途中でエラーが発生しました";
      if (code == EC_COMPLETE) {
        // A null buffer here means the callback failed to grow it, and the samples after that were
        // dropped.
        if (Area(convert).pcm == nullptr) return u"PCMデータを格納するメモリ領域の再確保に失敗しました";
        return nullptr;
      }
    }
    if (PumpMessagesUnlocked() != 0) return kEnding;
  }
}

}  // namespace

HRESULT CollectGrabbedSamples(IMediaSample* sample, int64_t, int64_t, BOOL, void* record) {
  DirectShowDecoderArea& area = Area(static_cast<SoundConvert*>(record));
  // Once a growth has failed, pcm stays null and every later sample is dropped.
  if (area.pcm == nullptr || sample == nullptr) return 0;
  BYTE* data = nullptr;
  const int64_t length = sample->GetActualDataLength();
  if (FAILED(sample->GetPointer(&data)) || data == nullptr || length <= 0) return 0;
  if (area.pcmSize + length > area.pcmCapacity) {
    int64_t capacity = area.pcmCapacity;
    while (area.pcmSize + length > capacity) capacity += kPcmGrowth;
    auto* grown = static_cast<unsigned char*>(TrackedAlloc(static_cast<size_t>(capacity), __FILE__, __LINE__));
    if (grown != nullptr) std::memcpy(grown, area.pcm, static_cast<size_t>(area.pcmSize));
    // The old block is freed even when the new one failed, so the collected PCM is lost and pcm
    // becomes null.
    TrackedFree(area.pcm);
    area.pcm = grown;
    if (grown == nullptr) return 0;
    area.pcmCapacity = capacity;
  }
  std::memcpy(area.pcm + area.pcmSize, data, static_cast<size_t>(length));
  area.pcmSize += length;
  return 0;
}

IPin* FindFilterPinByDirection(IBaseFilter* filter, int direction) {
  IEnumPins* pins = nullptr;
  if (filter == nullptr || FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
  IPin* found = nullptr;
  IPin* pin = nullptr;
  ULONG fetched = 0;
  while (found == nullptr && pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
    PIN_DIRECTION pinDirection;
    if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction) {
      found = pin;
    } else {
      pin->Release();
    }
  }
  pins->Release();
  return found;
}

// Graph construction is order-bound: the grabber and reader are added, the source pin is rendered,
// the null renderer is added and swapped in, the format is read, the callback is set, the buffer
// is allocated, the clock is removed, and the graph is run.
int DecodeMP3ViaDirectShow(SoundConvert* convert) {
  EnsureApiTableLoaded();
  DirectShowDecoderArea& area = Area(convert);
  // Cleared first, so that Fail frees only a buffer this open made.
  std::memset(&area, 0, sizeof(area));
  convert->stream.Seek(convert->streamHandle, 0, StreamSeekEnd);
  // A negative Tell is clamped to 0.
  const int64_t fileSize = std::max<int64_t>(convert->stream.Tell(convert->streamHandle), 0);
  convert->stream.Seek(convert->streamHandle, 0, StreamSeekSet);

  Graph graph;
  graph.file = static_cast<unsigned char*>(TrackedAlloc(static_cast<size_t>(fileSize), __FILE__, __LINE__));
  // Nothing else exists yet, so there is nothing to release or log.
  if (graph.file == nullptr) return -1;
  // Fewer bytes may be read than were measured; the stream serves only what was read.
  const auto fileBytes = static_cast<int64_t>(
      convert->stream.Read(graph.file, 1, static_cast<size_t>(fileSize), convert->streamHandle));

  graph.stream = new (std::nothrow) D_CMemStream(graph.file, fileBytes);
  if (graph.stream == nullptr) return Fail(convert, graph, u"MP3変換用 D_CMemStream の作成に失敗しました");
  // Stays E_FAIL when the allocation fails and the constructor never runs.
  HRESULT result = E_FAIL;
  graph.reader = new (std::nothrow) D_CMemReader(graph.stream, MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio),
                                                 &result);
  if (graph.reader == nullptr || FAILED(result)) {
    return Fail(convert, graph, u"MP3変換用 D_CMemReader の作成に失敗しました");
  }
  // The reader is made holding the one reference the open keeps.

  if (FAILED(Create(CLSID_NullRenderer, IID_IBaseFilter, reinterpret_cast<void**>(&graph.nullRenderer)))) {
    // The thread may not have the object model set up yet.
    if (gApiTable.CoInitializeEx != nullptr) gApiTable.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(Create(CLSID_NullRenderer, IID_IBaseFilter, reinterpret_cast<void**>(&graph.nullRenderer)))) {
      return Fail(convert, graph, u"MP3変換用 NullRender の作成に失敗しました");
    }
  }
  if (FAILED(Create(CLSID_FilterGraph, IID_IGraphBuilder, reinterpret_cast<void**>(&graph.builder)))) {
    return Fail(convert, graph, u"MP3変換用 IGraphBuilder の作成に失敗しました");
  }
  if (FAILED(Create(CLSID_SampleGrabber, IID_IBaseFilter, reinterpret_cast<void**>(&graph.grabberFilter))) ||
      FAILED(graph.grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&graph.grabber)))) {
    return Fail(convert, graph, u"MP3変換用 D_CSampleGrabber の作成に失敗しました");
  }
  // The grabber accepts only audio PCM, so the graph must place a decoder before it.
  const AM_MEDIA_TYPE pcmType = MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  if (FAILED(graph.grabber->SetAcceptedMediaType(&pcmType))) {
    return Fail(convert, graph, u"サンプルグラバフィルタのメディアタイプの設定に失敗しました");
  }
  if (FAILED(graph.builder->AddFilter(graph.grabberFilter, u"SampleGrabber"))) {
    return Fail(convert, graph, u"サンプルグラバフィルタのグラフへの追加に失敗しました");
  }
  if (FAILED(graph.builder->AddFilter(graph.reader, u"MemFile"))) {
    return Fail(convert, graph, u"メモリファイルフィルタのグラフへの追加に失敗しました");
  }
  IPin* source = FindFilterPinByDirection(graph.reader, PINDIR_OUTPUT);
  result = source != nullptr ? graph.builder->Render(source) : E_FAIL;
  ReleaseInto(&source);
  if (FAILED(result)) return Fail(convert, graph, u"グラフの構築に失敗しました");
  // Added only after Render, so Render connects the graph's own renderer rather than this one.
  if (FAILED(graph.builder->AddFilter(graph.nullRenderer, u"File Renderer"))) {
    return Fail(convert, graph, u"ヌルレンダラーフィルタのグラフへの追加に失敗しました");
  }
  if (!ExchangeRenderer(graph.builder, graph.nullRenderer)) {
    return Fail(convert, graph, u"既存レンダラーをNullレンダラーと交換する処理が失敗しました");
  }
  // Read after the swap, from the grabber's connection as it stands.
  if (const char16_t* message = TakeOutputFormat(convert, graph.grabber)) return Fail(convert, graph, message);
  // The callback receives the conversion as its record.
  if (FAILED(graph.grabber->SetCallback(CollectGrabbedSamples, convert))) {
    return Fail(convert, graph, u"コールバック関数を設定できません");
  }
  int64_t capacity;
  // Ten times the file size, saturating: a 3 MB file starts with a 30 MB buffer.
  if (__builtin_mul_overflow(fileSize, kPcmStartFactor, &capacity)) capacity = INT64_MAX;
  area.pcm = static_cast<unsigned char*>(TrackedAlloc(static_cast<size_t>(capacity), __FILE__, __LINE__));
  if (area.pcm == nullptr) return Fail(convert, graph, u"PCMデータを格納するメモリ領域の確保に失敗しました");
  area.pcmCapacity = capacity;
  area.pcmSize = 0;

  if (FAILED(graph.builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graph.mediaFilter)))) {
    return Fail(convert, graph, u"IMediaFilter の取得に失敗しました");
  }
  // With no sync source the graph does not wait on a clock, so the decode runs as fast as it can.
  graph.mediaFilter->SetSyncSource(nullptr);
  if (FAILED(graph.builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&graph.control)))) {
    return Fail(convert, graph, u"IMediaControl の取得に失敗しました");
  }
  if (FAILED(graph.builder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&graph.event)))) {
    return Fail(convert, graph, u"IMediaEvent の取得に失敗しました");
  }
  // Set before Run, so any failure from here on stops the graph before the PCM is freed.
  graph.running = true;
  graph.control->Run();
  if (const char16_t* message = RunToCompletion(convert, graph.event)) return Fail(convert, graph, message);

  convert->kind = SoundConvertKind_DirectShowMp3;
  // One second of PCM per step, for example 176400 bytes at 44100 Hz with 4-byte blocks.
  convert->outputBufferSize = convert->outputFormat.nAvgBytesPerSec;
  return 0;
}

// Copies up to outputBufferSize bytes from the read position. With 1000 bytes left, it copies
// 1000, and the next call returns -1.
int StepDirectShowSoundConvert(SoundConvert* convert) {
  DirectShowDecoderArea& area = Area(convert);
  const int64_t remaining = area.pcmSize - area.pcmReadPosition;
  if (remaining <= 0) return -1;
  const int64_t count = std::min(remaining, convert->outputBufferSize);
  std::memcpy(convert->outputBuffer, area.pcm + area.pcmReadPosition, static_cast<size_t>(count));
  convert->outputFill = count;
  area.pcmReadPosition += count;
  return 0;
}

// The byte target is sample times block size, saturating: sample 44100 with blocks of 4 lands at
// 176400. A target past pcmSize makes the next step return -1.
int SeekDirectShowSoundConvert(SoundConvert* convert, int64_t sample) {
  int64_t target;
  if (__builtin_mul_overflow(sample, int64_t{convert->outputFormat.nBlockAlign}, &target)) target = INT64_MAX;
  convert->outputPosition = target;
  convert->outputFill = 0;
  convert->outputReadPosition = 0;
  Area(convert).pcmReadPosition = target;
  return 0;
}

// The size is exactly the bytes the grabber collected.
int64_t GetDirectShowSoundConvertTotalBytes(SoundConvert* convert) { return Area(convert).pcmSize; }

// Frees the PCM and clears sizes and read position.
int CloseDirectShowSoundConvert(SoundConvert* convert) {
  DirectShowDecoderArea& area = Area(convert);
  TrackedFree(area.pcm);
  std::memset(&area, 0, sizeof(area));
  return 0;
}
