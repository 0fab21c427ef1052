/*
 * Tests the DirectShow MP3 decoder against fake graphs, filters, pins and a sample grabber that
 * are registered in the COM class table. GraphClasses registers factories for the null renderer,
 * the filter graph and the grabber. Each DecodingGraph built by those factories records the
 * decoder's calls in a shared GraphReport. When run, it feeds fixed samples through the grabber's
 * callback on its own thread, and ends either complete or with an abort while a HeldSample keeps
 * that thread blocked. Every fake counts itself in gLiveFakes, so a test that ends expecting zero
 * proves all references were given back; the remaining tests drive sample collection, pin search
 * and read/seek directly on hand-built records.
 */
#include "Sound/DirectShowMp3.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Memory.h"
#include "Sound/PlatformSoundDecoders.h"
#include "Sound/SoundConvert.h"
#include "platform/com/ComClasses.h"
#include "platform/com/ComMemory.h"
#include "platform/dshow/DirectShow.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/CompressedSoundWriters.h"
#include "tests/library/Sound/SoundConvertTestSupport.h"

using namespace platform;

namespace {

using convert_test::OpenedSound;

// Fakes that count themselves, so a test sees every reference given back.
int gLiveFakes = 0;

// Counts instances; the protected destructor leaves Release as the only way to end one.
template <typename Interface>
class Fake : public ComObject<Interface> {
 public:
  explicit Fake(const IID& iid) : ComObject<Interface>(iid) { ++gLiveFakes; }

 protected:
  ~Fake() override { --gLiveFakes; }
};

// A pin with a fixed direction and an optional peer, which ConnectedTo hands out with a reference
// added and Disconnect forgets.
class FakePin final : public Fake<IPin> {
 public:
  explicit FakePin(PIN_DIRECTION direction, FakePin* peer = nullptr)
      : Fake<IPin>(IID_IUnknown), direction_(direction), peer_(peer) {}
  HRESULT ConnectedTo(IPin** pin) override {
    *pin = peer_;
    if (peer_ == nullptr) return E_FAIL;
    peer_->AddRef();
    return S_OK;
  }
  HRESULT Disconnect() override {
    peer_ = nullptr;
    return S_OK;
  }
  HRESULT QueryDirection(PIN_DIRECTION* direction) override {
    *direction = direction_;
    return S_OK;
  }
  // Reads the current count by adding a reference and returning what Release leaves.
  ULONG References() {
    AddRef();
    return Release();
  }

 private:
  PIN_DIRECTION direction_;
  FakePin* peer_;
};

// Hands out the items it was given, one reference each.
template <typename Enum, typename Item>
class FakeEnum final : public Fake<Enum> {
 public:
  explicit FakeEnum(std::vector<Item*> items) : Fake<Enum>(IID_IUnknown), items_(std::move(items)) {}
  // Continues from where the last call stopped, adding a reference to each item handed out; four
  // pins asked for one at a time give S_OK four times, then S_FALSE with 0 fetched.
  HRESULT Next(ULONG count, Item** items, ULONG* fetched) override {
    ULONG given = 0;
    while (given < count && next_ < items_.size()) {
      items_[next_]->AddRef();
      items[given++] = items_[next_++];
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

 private:
  std::vector<Item*> items_;
  size_t next_ = 0;
};
using FakeEnumPins = FakeEnum<IEnumPins, IPin>;
using FakeEnumFilters = FakeEnum<IEnumFilters, IBaseFilter>;

class FakeFilter final : public Fake<IBaseFilter> {
 public:
  // enumerates false makes EnumPins fail, as a broken filter would.
  explicit FakeFilter(std::vector<FakePin*> pins, bool enumerates = true)
      : Fake<IBaseFilter>(IID_IBaseFilter), pins_(std::move(pins)), enumerates_(enumerates) {}
  HRESULT EnumPins(IEnumPins** pins) override {
    if (!enumerates_) return E_FAIL;
    *pins = new FakeEnumPins(std::vector<IPin*>(pins_.begin(), pins_.end()));
    return S_OK;
  }

 private:
  std::vector<FakePin*> pins_;
  bool enumerates_;
};

class FakeMp3Sample final : public Fake<IMediaSample> {
 public:
  explicit FakeMp3Sample(std::vector<uint8_t> bytes) : Fake<IMediaSample>(IID_IUnknown), bytes_(std::move(bytes)) {}
  HRESULT GetPointer(BYTE** data) override {
    *data = bytes_.data();
    return S_OK;
  }
  LONG GetActualDataLength() override { return static_cast<LONG>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

// Byte i is seed + 7i cut to a byte, so different seeds give streams that can be told apart byte
// for byte.
std::vector<uint8_t> PatternBytes(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A mono 22050 Hz, 32 kbps MP3 of a 3000-sample test signal.
std::vector<uint8_t> SmallMp3() {
  Mp3EncodeSpec spec;
  spec.channels = 1;
  spec.rate = 22050;
  spec.bitrateKbps = 32;
  spec.samples = SoundTestSignal(1, 3000, 22050, 4);
  return EncodeMp3File(spec);
}

// A record whose PCM the grabber has collected, as a finished open leaves it.
struct CollectedRecord {
  SoundConvert convert{};
  // Sets up 16-bit stereo 8000 Hz output (block 4, 32000 bytes per second), an output buffer and a
  // pcm area, then pushes pcm through the grabber callback; openFlag 1 makes the destructor close
  // the record.
  CollectedRecord(int64_t capacity, const std::vector<uint8_t>& pcm, int64_t bufferSize) {
    convert.kind = SoundConvertKind_DirectShowMp3;
    convert.outputFormat.wFormatTag = 1;
    convert.outputFormat.nChannels = 2;
    convert.outputFormat.nBlockAlign = 4;
    convert.outputFormat.wBitsPerSample = 16;
    convert.outputFormat.nSamplesPerSec = 8000;
    convert.outputFormat.nAvgBytesPerSec = 32000;
    convert.outputBufferSize = bufferSize;
    convert.outputBuffer = static_cast<unsigned char*>(TrackedAlloc(static_cast<size_t>(bufferSize), __FILE__, __LINE__));
    convert.openFlag = 1;
    DirectShowDecoderArea& area = convert.decoder.directShow;
    area.pcm = static_cast<unsigned char*>(TrackedAlloc(static_cast<size_t>(capacity), __FILE__, __LINE__));
    area.pcmCapacity = capacity;
    FakeMp3Sample* sample = new FakeMp3Sample(pcm);
    // Called as the grabber would, with zero times and no buffer flags.
    CollectGrabbedSamples(sample, 0, 0, FALSE, &convert);
    sample->Release();
  }
  ~CollectedRecord() {
    if (convert.openFlag != 0) CloseSoundConvert(&convert);
  }
};

// A sample the streaming thread is still inside when the graph reports its
// error: the bytes are handed over only once the graph lets the thread go.
class HeldSample final : public Fake<IMediaSample> {
 public:
  // GetPointer first signals that the thread is inside, then blocks until go is set, holding the
  // streaming thread in the callback until the graph lets it go.
  HeldSample(std::vector<uint8_t> bytes, std::promise<void>* inside, std::shared_future<void> go)
      : Fake<IMediaSample>(IID_IUnknown), bytes_(std::move(bytes)), inside_(inside), go_(std::move(go)) {}
  HRESULT GetPointer(BYTE** data) override {
    inside_->set_value();
    go_.wait();
    *data = bytes_.data();
    return S_OK;
  }
  LONG GetActualDataLength() override { return static_cast<LONG>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
  std::promise<void>* inside_;
  std::shared_future<void> go_;
};

// A counted fake that answers several interfaces: Find gives the one asked
// for, or null.
template <typename... Interfaces>
class MultiFake : public Interfaces... {
 public:
  MultiFake() { ++gLiveFakes; }
  // Find picks the interface; a reference is added only when one is found.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = Find(iid);
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  // Deletes itself when the last reference goes.
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~MultiFake() { --gLiveFakes; }
  virtual void* Find(const IID& iid) = 0;

 private:
  // Starts at one for the creator; atomic because the streaming thread and the test thread both
  // touch it.
  std::atomic<ULONG> references_{1};
};

// The grabber: accepts what it is told and reports a 16-bit stereo format at
// 8000 Hz (or the tag and format type a test sets), in task memory.
class FakeGrabber final : public MultiFake<IBaseFilter, ISampleGrabber> {
 public:
  // The grabber has no pins: an empty enumerator.
  HRESULT EnumPins(IEnumPins** pins) override {
    *pins = new FakeEnumPins({});
    return S_OK;
  }
  // Records only whether audio PCM was asked for.
  HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type) override {
    acceptsPcm = IsEqualGUID(type->majortype, MEDIATYPE_Audio) && IsEqualGUID(type->subtype, MEDIASUBTYPE_PCM);
    return S_OK;
  }
  // The format block is in task memory and pUnk holds a counted fake, so a caller that does not
  // free the media type leaves gLiveFakes above zero; formatTag and formatType let a test give
  // non-PCM answers.
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override {
    *type = AM_MEDIA_TYPE{};
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_PCM;
    type->formattype = formatType;
    WAVEFORMATEX format{};
    format.wFormatTag = formatTag;
    format.nChannels = 2;
    format.nSamplesPerSec = 8000;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 32000;
    format.wBitsPerSample = 16;
    type->cbFormat = sizeof(format);
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(format)));
    std::memcpy(type->pbFormat, &format, sizeof(format));
    type->pUnk = new Fake<IUnknown>(IID_IUnknown);
    return S_OK;
  }
  // The callback and its record are kept for Run to call on the streaming thread.
  HRESULT SetCallback(SampleGrabberCallback function, void* record) override {
    callback = function;
    user = record;
    return S_OK;
  }

  WORD formatTag = WAVE_FORMAT_PCM;
  GUID formatType = FORMAT_WaveFormatEx;
  bool acceptsPcm = false;
  SampleGrabberCallback callback = nullptr;
  void* user = nullptr;

 private:
  void* Find(const IID& iid) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IBaseFilter)) return static_cast<IBaseFilter*>(this);
    if (IsEqualGUID(iid, IID_ISampleGrabber)) return static_cast<ISampleGrabber*>(this);
    return nullptr;
  }
};

// What a graph did, kept past its end.
struct GraphReport {
  bool noClock = false;
  bool rendererExchanged = false;  // the decoder's output went to the null renderer
  bool stopped = false;
  bool pcmHeldWhenStopped = false;
  std::vector<std::u16string> names;
};

// A filter graph with a streaming thread of its own, as the platform's: the
// reader's pin renders into a decoder pin and a default renderer; a run hands
// its samples to the grabber's callback and ends complete, or reports an
// error while its thread is still inside the last sample. Stopping, or the
// last reference going, lets that thread finish before it returns.
class DecodingGraph final : public MultiFake<IGraphBuilder, IMediaFilter, IMediaControl, IMediaEvent> {
 public:
  DecodingGraph(GraphReport* report, FakePin* nullRendererInput, std::vector<std::vector<uint8_t>> samples, bool abort)
      : report_(report), nullRendererInput_(nullRendererInput), samples_(std::move(samples)), abort_(abort),
        insideFuture_(inside_.get_future().share()), finishedFuture_(finished_.get_future().share()),
        go_(goSignal_.get_future().share()) {}
  // Each filter is kept with a reference and its name is logged in the report; the one named
  // SampleGrabber becomes the target of Run's callbacks, so it must be added before Run.
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    filter->AddRef();
    filters_.push_back(filter);
    report_->names.push_back(name);
    if (std::u16string(name) == u"SampleGrabber") grabber_ = static_cast<FakeGrabber*>(filter);
    return S_OK;
  }
  HRESULT EnumFilters(IEnumFilters** filters) override {
    *filters = new FakeEnumFilters(filters_);
    return S_OK;
  }
  HRESULT Connect(IPin* output, IPin* input) override {
    // True only if this Connect joins the decoder output made in Render to the null renderer's
    // input; each later Connect overwrites it.
    report_->rendererExchanged = output == decoderOutput_ && input == nullRendererInput_;
    return S_OK;
  }
  // Rendering the reader's pin makes a decoder output pin and a default renderer whose input pin
  // is already connected to it, and adds that renderer to the graph.
  HRESULT Render(IPin*) override {
    decoderOutput_ = new FakePin(PINDIR_OUTPUT);
    rendererInput_ = new FakePin(PINDIR_INPUT, decoderOutput_);
    IBaseFilter* renderer = new FakeFilter({rendererInput_});
    AddFilter(renderer, u"Default DirectSound Device");
    renderer->Release();
    return S_OK;
  }
  HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  // Set when the sync source is cleared to null.
  HRESULT SetSyncSource(IReferenceClock* clock) override {
    report_->noClock = clock == nullptr;
    return S_OK;
  }
  // The thread hands each sample to the grabber callback in order; for an abort it then enters the
  // held sample and blocks until released; it sets finished_ at the end.
  HRESULT Run() override {
    streaming_ = std::thread([this] {
      for (const std::vector<uint8_t>& bytes : samples_) {
        auto* sample = new FakeMp3Sample(bytes);
        grabber_->callback(sample, 0, 0, FALSE, grabber_->user);
        sample->Release();
      }
      if (abort_) {
        auto* held = new HeldSample(PatternBytes(4000, 9), &inside_, go_);
        grabber_->callback(held, 0, 0, FALSE, grabber_->user);
        held->Release();
      }
      finished_.set_value();
    });
    return S_OK;
  }
  HRESULT Pause() override { return S_OK; }
  // The thread is let go before anything else, and pcmHeldWhenStopped records whether the decoder
  // still held its pcm buffer at the stop.
  HRESULT Stop() override {
    LetTheThreadEnd();
    report_->stopped = true;
    report_->pcmHeldWhenStopped = static_cast<SoundConvert*>(grabber_->user)->decoder.directShow.pcm != nullptr;
    return S_OK;
  }
  HRESULT GetState(LONG, OAFilterState* state) override {
    *state = State_Running;
    return S_OK;
  }
  // For an abort, EC_ERRORABORT is reported only once the thread is inside the held sample and
  // still blocked; otherwise EC_COMPLETE after the thread has finished.
  HRESULT WaitForCompletion(LONG, LONG* eventCode) override {
    if (abort_) {
      insideFuture_.wait();
      *eventCode = EC_ERRORABORT;
    } else {
      finishedFuture_.wait();
      *eventCode = EC_COMPLETE;
    }
    return S_OK;
  }

 private:
  // A graph released without Stop still lets its thread end and join before it drops the
  // references it took.
  ~DecodingGraph() override {
    LetTheThreadEnd();
    for (IBaseFilter* filter : filters_) filter->Release();
    if (decoderOutput_ != nullptr) decoderOutput_->Release();
    if (rendererInput_ != nullptr) rendererInput_->Release();
  }
  void* Find(const IID& iid) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IGraphBuilder)) return static_cast<IGraphBuilder*>(this);
    if (IsEqualGUID(iid, IID_IMediaFilter)) return static_cast<IMediaFilter*>(this);
    if (IsEqualGUID(iid, IID_IMediaControl)) return static_cast<IMediaControl*>(this);
    if (IsEqualGUID(iid, IID_IMediaEvent)) return static_cast<IMediaEvent*>(this);
    return nullptr;
  }
  // The signal is set once, since a promise cannot be set twice, then the thread is joined if it
  // is still running.
  void LetTheThreadEnd() {
    if (!released_) {
      released_ = true;
      goSignal_.set_value();
    }
    if (streaming_.joinable()) streaming_.join();
  }

  GraphReport* report_;
  FakePin* nullRendererInput_;
  std::vector<std::vector<uint8_t>> samples_;
  bool abort_;
  std::vector<IBaseFilter*> filters_;
  FakeGrabber* grabber_ = nullptr;
  FakePin* decoderOutput_ = nullptr;
  FakePin* rendererInput_ = nullptr;
  std::thread streaming_;
  std::promise<void> inside_;
  std::promise<void> finished_;
  std::promise<void> goSignal_;
  std::shared_future<void> insideFuture_;
  std::shared_future<void> finishedFuture_;
  std::shared_future<void> go_;
  bool released_ = false;
};

// The three classes a decoding graph is made of, registered for one test.
class GraphClasses {
 public:
  // One input pin is shared by every null renderer made, so the graph can spot the exchange by
  // pointer in Connect.
  explicit GraphClasses(std::vector<std::vector<uint8_t>> samples, bool abort = false) {
    rendererInput_ = new FakePin(PINDIR_INPUT);
    RegisterComClass(CLSID_NullRenderer, [this](IUnknown*, REFIID iid, void** object) {
      auto* renderer = new FakeFilter({rendererInput_});
      const HRESULT result = renderer->QueryInterface(iid, object);
      renderer->Release();
      return result;
    });
    // Each creation is a new graph writing to the shared report; after the query and the creator's
    // release, the caller's reference is its only one.
    RegisterComClass(CLSID_FilterGraph, [this, samples, abort](IUnknown*, REFIID iid, void** object) {
      auto* graph = new DecodingGraph(&report, rendererInput_, samples, abort);
      const HRESULT result = graph->QueryInterface(iid, object);
      graph->Release();
      return result;
    });
    // Tag and format type are read at creation, so a test may change them after building the
    // classes and before opening.
    RegisterComClass(CLSID_SampleGrabber, [this](IUnknown*, REFIID iid, void** object) {
      auto* grabber = new FakeGrabber;
      grabber->formatTag = formatTag;
      grabber->formatType = formatType;
      const HRESULT result = grabber->QueryInterface(iid, object);
      grabber->Release();
      return result;
    });
  }
  // All three classes are unregistered so later tests find none of them.
  ~GraphClasses() {
    for (const CLSID& id : {CLSID_NullRenderer, CLSID_FilterGraph, CLSID_SampleGrabber}) UnregisterComClass(id);
    rendererInput_->Release();
  }
  GraphClasses(const GraphClasses&) = delete;
  GraphClasses& operator=(const GraphClasses&) = delete;

  GraphReport report;
  WORD formatTag = WAVE_FORMAT_PCM;
  GUID formatType = FORMAT_WaveFormatEx;

 private:
  FakePin* rendererInput_;
};

}  // namespace

// Without a null renderer the DirectShow path declines with one logged line, and Media Foundation
// decodes instead; the loop undoes the extra COM start.
TEST(DirectShowMp3, DeclinesWithoutANullRendererAndMediaFoundationComesNext) {
  const std::vector<uint8_t> mp3 = SmallMp3();
  const int comStarts = ComStartCount();
  ClearLoggedTexts();
  OpenedSound sound(mp3, SoundConvertSkipAcmWave | SoundConvertSkipAcmMp3);
  // The platform's source reader takes it, from the rewound stream.
  EXPECT_EQ(sound.result(), 0);
  EXPECT_EQ(sound.get()->kind, SoundConvertKind_MediaFoundation);
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{"MP3変換用 NullRender の作成に失敗しました\n"});
  // The object model was set up for the thread before the second try.
  EXPECT_EQ(ComStartCount(), comStarts + 1);
  while (ComStartCount() > comStarts) CoUninitialize();
}

// Only a null renderer is registered, so the graph cannot be made; the pcm stays null and the
// renderer fake is released.
TEST(DirectShowMp3, EachMissingPieceIsLoggedAndEverythingReleased) {
  const std::vector<uint8_t> mp3 = SmallMp3();
  RegisterComClass(CLSID_NullRenderer, [](IUnknown*, REFIID iid, void** object) {
    auto* renderer = new FakeFilter({});
    const HRESULT result = renderer->QueryInterface(iid, object);
    renderer->Release();
    return result;
  });
  ClearLoggedTexts();
  {
    SoundConvert convert{};
    EXPECT_EQ(convert_test::DecodeWithDirectShowOnly(mp3, &convert), -1);
    EXPECT_EQ(convert.decoder.directShow.pcm, nullptr);
  }
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{"MP3変換用 IGraphBuilder の作成に失敗しました\n"});
  EXPECT_EQ(gLiveFakes, 0);
  UnregisterComClass(CLSID_NullRenderer);
}

// Samples of 3000 and 5000 bytes give 8000 bytes in all, read back joined in order; the 32000-byte
// output buffer is one second of 16-bit stereo at 8000 Hz.
TEST(DirectShowMp3, AGraphRunToItsEndHandsOverEverySampleAndReleasesEverything) {
  const std::vector<uint8_t> first = PatternBytes(3000, 1);
  const std::vector<uint8_t> second = PatternBytes(5000, 2);
  {
    GraphClasses classes({first, second});
    ClearLoggedTexts();
    OpenedSound sound(SmallMp3(), SoundConvertSkipAcmWave | SoundConvertSkipAcmMp3);
    ASSERT_EQ(sound.result(), 0);
    EXPECT_EQ(sound.get()->kind, SoundConvertKind_DirectShowMp3);
    EXPECT_TRUE(LoggedTexts().empty());
    const WAVEFORMATEX format = sound.Format();
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 8000u);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(sound.get()->outputBufferSize, 32000);
    EXPECT_EQ(GetSoundConvertTotalBytes(sound.get()), 8000);
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(sound.ReadRest(), expected);

    const GraphReport& report = classes.report;
    // The filters must be added in this order, with the default renderer made by Render before
    // File Renderer.
    EXPECT_EQ(report.names, (std::vector<std::u16string>{u"SampleGrabber", u"MemFile", u"Default DirectSound Device",
                                                         u"File Renderer"}));
    EXPECT_TRUE(report.rendererExchanged);
    EXPECT_TRUE(report.noClock);
  }
  // The graph, its filters and the media type the grabber handed out are all gone.
  EXPECT_EQ(gLiveFakes, 0);
}

// An error while the streaming thread is still inside a sample: the graph
// is stopped, and so the thread done with the buffer, before it is freed.
TEST(DirectShowMp3, AnErrorDuringTheRunStopsTheGraphBeforeThePcmIsFreed) {
  const std::vector<uint8_t> mp3 = SmallMp3();
  {
    // One sample, then an abort while the held sample blocks the streaming thread.
    GraphClasses classes({PatternBytes(3000, 1)}, true);
    ClearLoggedTexts();
    SoundConvert convert{};
    EXPECT_EQ(convert_test::DecodeWithDirectShowOnly(mp3, &convert), -1);
    EXPECT_EQ(LoggedTexts(), std::vector<std::string>{"MP3変換の途中でエラーが発生しました\n"});
    EXPECT_TRUE(classes.report.stopped);
    EXPECT_TRUE(classes.report.pcmHeldWhenStopped);
    // Nothing came back into the record after it was given up.
    EXPECT_EQ(convert.decoder.directShow.pcm, nullptr);
    EXPECT_EQ(convert.decoder.directShow.pcmSize, 0);
    EXPECT_EQ(convert.decoder.directShow.pcmCapacity, 0);
  }
  EXPECT_EQ(gLiveFakes, 0);
}

// Tag 3 is refused as an audio format, and a video-info format type as a stream format; neither
// graph is ever run.
TEST(DirectShowMp3, OutputFormatsOtherThanPcmAreRefusedAndTheirMediaTypeFreed) {
  const std::vector<uint8_t> mp3 = SmallMp3();
  const struct {
    WORD tag;
    GUID formatType;
    const char* logged;
  } cases[] = {
      {3, FORMAT_WaveFormatEx, "サポート外のオーディオフォーマットです。\n"},
      {WAVE_FORMAT_PCM, FORMAT_VideoInfo, "サポート外のストリームフォーマットです。\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.logged);
    {
      GraphClasses classes({PatternBytes(100, 1)});
      classes.formatTag = row.tag;
      classes.formatType = row.formatType;
      ClearLoggedTexts();
      OpenedSound sound(mp3, SoundConvertSkipAcmWave | SoundConvertSkipAcmMp3 | SoundConvertSkipMediaFoundation);
      EXPECT_EQ(sound.result(), -1);
      EXPECT_EQ(LoggedTexts(), std::vector<std::string>{row.logged});
      EXPECT_FALSE(classes.report.stopped);  // it never ran
    }
    EXPECT_EQ(gLiveFakes, 0);
  }
}

// Growth is in whole mebibytes: 60 then 40 bytes fill 100 exactly, one more byte adds 0x100000,
// and 3*0x100000+5 more needs 100+4*0x100000+5 bytes, so capacity jumps to 100+5*0x100000.
TEST(DirectShowMp3, GrabbedSamplesGrowTheBufferInMebibyteSteps) {
  SoundConvert convert{};
  DirectShowDecoderArea& area = convert.decoder.directShow;
  area.pcm = static_cast<unsigned char*>(TrackedAlloc(100, __FILE__, __LINE__));
  area.pcmCapacity = 100;
  std::vector<uint8_t> expected;
  struct Step {
    size_t bytes;
    int64_t capacity;  // after the sample
  } steps[] = {
      {60, 100},
      {40, 100},                    // exactly full
      {1, 100 + 0x100000},          // one more byte: one step
      {0x100000 - 1, 100 + 0x100000},
      {3 * 0x100000 + 5, 100 + 5 * 0x100000},  // several steps at once
      {0, 100 + 5 * 0x100000},
  };
  uint8_t seed = 1;
  for (const Step& step : steps) {
    const std::vector<uint8_t> bytes = PatternBytes(step.bytes, seed++);
    FakeMp3Sample* sample = new FakeMp3Sample(bytes);
    EXPECT_EQ(CollectGrabbedSamples(sample, 0, 0, FALSE, &convert), 0);
    sample->Release();
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(area.pcmCapacity, step.capacity);
    ASSERT_EQ(area.pcmSize, static_cast<int64_t>(expected.size()));
  }
  EXPECT_EQ(std::memcmp(area.pcm, expected.data(), expected.size()), 0);
  EXPECT_EQ(GetDirectShowSoundConvertTotalBytes(&convert), static_cast<int64_t>(expected.size()));

  // With the buffer gone nothing is collected.
  CloseDirectShowSoundConvert(&convert);
  EXPECT_EQ(area.pcm, nullptr);
  // After closing, a late sample is taken with a 0 result but nothing is stored.
  FakeMp3Sample* late = new FakeMp3Sample(PatternBytes(10, 9));
  EXPECT_EQ(CollectGrabbedSamples(late, 0, 0, FALSE, &convert), 0);
  late->Release();
  EXPECT_EQ(area.pcmSize, 0);
  EXPECT_EQ(gLiveFakes, 0);
}

// The search must return the first pin of the given direction with one reference added, release
// the others and the enumerator, and return null for no match, a failing EnumPins or a null
// filter.
TEST(DirectShowMp3, PinSearchKeepsOnlyThePinItReturns) {
  FakePin* in1 = new FakePin(PINDIR_INPUT);
  FakePin* in2 = new FakePin(PINDIR_INPUT);
  FakePin* out1 = new FakePin(PINDIR_OUTPUT);
  FakePin* out2 = new FakePin(PINDIR_OUTPUT);
  FakeFilter* filter = new FakeFilter({in1, in2, out1, out2});
  FakeFilter* inputsOnly = new FakeFilter({in1, in2});
  FakeFilter* broken = new FakeFilter({out1}, false);
  const int fakes = gLiveFakes;

  IPin* found = FindFilterPinByDirection(filter, PINDIR_OUTPUT);
  EXPECT_EQ(found, out1);
  EXPECT_EQ(out1->References(), 2u);
  for (FakePin* pin : {in1, in2, out2}) EXPECT_EQ(pin->References(), 1u);
  found->Release();
  EXPECT_EQ(FindFilterPinByDirection(filter, PINDIR_INPUT), in1);
  in1->Release();
  EXPECT_EQ(FindFilterPinByDirection(inputsOnly, PINDIR_OUTPUT), nullptr);
  EXPECT_EQ(FindFilterPinByDirection(broken, PINDIR_OUTPUT), nullptr);
  EXPECT_EQ(FindFilterPinByDirection(nullptr, PINDIR_OUTPUT), nullptr);
  // Every enumerator is gone, every pin back to its own reference.
  EXPECT_EQ(gLiveFakes, fakes);
  for (FakePin* pin : {in1, in2, out1, out2}) EXPECT_EQ(pin->References(), 1u);

  for (IUnknown* object : std::vector<IUnknown*>{filter, inputsOnly, broken, in1, in2, out1, out2}) object->Release();
  EXPECT_EQ(gLiveFakes, 0);
}

// 10000 bytes collected into a 20000-byte area with a 3000-byte output buffer: a 12000-byte read
// yields 10000.
TEST(DirectShowMp3, StepsCopyTheCollectedPcmAndSeeksAreExact) {
  const std::vector<uint8_t> pcm = PatternBytes(10000, 3);
  CollectedRecord record(20000, pcm, 3000);
  SoundConvert* convert = &record.convert;
  EXPECT_EQ(GetSoundConvertTotalBytes(convert), 10000);
  std::vector<uint8_t> all(12000);
  EXPECT_EQ(ReadSoundConvert(convert, all.data(), 12000), 10000);
  all.resize(10000);
  EXPECT_EQ(all, pcm);
  EXPECT_EQ(IsSoundConvertEnd(convert), 1);

  // Seeks count 4-byte frames: 1234 starts at byte 4936, and 2499 is the last frame, so its
  // 4000-byte read yields only 4 bytes.
  for (int64_t sample : {int64_t{1234}, int64_t{0}, int64_t{2499}, int64_t{700}}) {
    SCOPED_TRACE(sample);
    ASSERT_EQ(SeekSoundConvert(convert, sample), 0);
    std::vector<uint8_t> got(4000);
    got.resize(static_cast<size_t>(ReadSoundConvert(convert, got.data(), 4000)));
    EXPECT_EQ(got, convert_test::Slice(pcm, static_cast<size_t>(sample) * 4, 4000));
  }
  // At or past the end there is nothing more.
  for (int64_t sample : {int64_t{2500}, int64_t{90000}}) {
    // Frame 2500 is byte 10000, the end; 90000 lies beyond it, and both reads return 0.
    ASSERT_EQ(SeekSoundConvert(convert, sample), 0);
    uint8_t byte;
    EXPECT_EQ(ReadSoundConvert(convert, &byte, 1), 0);
    EXPECT_EQ(IsSoundConvertEnd(convert), 1);
  }
}
