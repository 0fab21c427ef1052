#include "Sound/DirectShowMp3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Memory.h"
#include "Sound/PlatformSoundDecoders.h"
#include "Sound/SoundConvert.h"
#include "platform/com/ComClasses.h"
#include "platform/dshow/DirectShow.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/CompressedSoundWriters.h"
#include "tests/library/Sound/SoundConvertTestSupport.h"

using namespace platform;

namespace {

using convert_test::OpenedSound;

// Fakes that count themselves, so a test sees every reference given back.
int gLiveFakes = 0;

template <typename Interface>
class Fake : public ComObject<Interface> {
 public:
  explicit Fake(const IID& iid) : ComObject<Interface>(iid) { ++gLiveFakes; }

 protected:
  ~Fake() override { --gLiveFakes; }
};

class FakePin final : public Fake<IPin> {
 public:
  explicit FakePin(PIN_DIRECTION direction) : Fake<IPin>(IID_IUnknown), direction_(direction) {}
  HRESULT ConnectedTo(IPin** pin) override {
    *pin = nullptr;
    return E_FAIL;
  }
  HRESULT Disconnect() override { return S_OK; }
  HRESULT QueryDirection(PIN_DIRECTION* direction) override {
    *direction = direction_;
    return S_OK;
  }
  ULONG References() {
    AddRef();
    return Release();
  }

 private:
  PIN_DIRECTION direction_;
};

class FakeEnumPins final : public Fake<IEnumPins> {
 public:
  explicit FakeEnumPins(std::vector<FakePin*> pins) : Fake<IEnumPins>(IID_IUnknown), pins_(std::move(pins)) {}
  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
    ULONG given = 0;
    while (given < count && next_ < pins_.size()) {
      pins_[next_]->AddRef();
      pins[given++] = pins_[next_++];
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

 private:
  std::vector<FakePin*> pins_;
  size_t next_ = 0;
};

class FakeFilter final : public Fake<IBaseFilter> {
 public:
  explicit FakeFilter(std::vector<FakePin*> pins, bool enumerates = true)
      : Fake<IBaseFilter>(IID_IBaseFilter), pins_(std::move(pins)), enumerates_(enumerates) {}
  HRESULT EnumPins(IEnumPins** pins) override {
    if (!enumerates_) return E_FAIL;
    *pins = new FakeEnumPins(pins_);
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

std::vector<uint8_t> PatternBytes(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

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
    CollectGrabbedSamples(sample, 0, 0, FALSE, &convert);
    sample->Release();
  }
  ~CollectedRecord() {
    if (convert.openFlag != 0) CloseSoundConvert(&convert);
  }
};

}  // namespace

TEST(DirectShowMp3, DeclinesWithoutANullRendererAndMediaFoundationComesNext) {
  const std::vector<uint8_t> mp3 = SmallMp3();
  const int comStarts = ComStartCount();
  ClearLoggedTexts();
  OpenedSound sound(mp3, SoundConvertSkipAcmWave | SoundConvertSkipAcmMp3);
  // The platform's source reader takes it, from the rewound stream.
  EXPECT_EQ(sound.result(), 0);
  EXPECT_EQ(sound.get()->kind, SoundConvertKind_MediaFoundation);
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{"MP3変換用 NullRender の作成に失敗しました"});
  // The object model was set up for the thread before the second try.
  EXPECT_EQ(ComStartCount(), comStarts + 1);
  while (ComStartCount() > comStarts) CoUninitialize();
}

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
    MemoryStream* stream = NewMemoryStream(mp3.data(), mp3.size());
    convert.stream = *GetMemoryOps();
    convert.streamHandle = stream;
    EXPECT_EQ(DecodeMP3ViaDirectShow(&convert), -1);
    EXPECT_EQ(convert.decoder.directShow.pcm, nullptr);
    MemoryOpsClose(stream);
  }
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{"MP3変換用 IGraphBuilder の作成に失敗しました"});
  EXPECT_EQ(gLiveFakes, 0);
  UnregisterComClass(CLSID_NullRenderer);
}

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
  FakeMp3Sample* late = new FakeMp3Sample(PatternBytes(10, 9));
  EXPECT_EQ(CollectGrabbedSamples(late, 0, 0, FALSE, &convert), 0);
  late->Release();
  EXPECT_EQ(area.pcmSize, 0);
  EXPECT_EQ(gLiveFakes, 0);
}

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

  for (int64_t sample : {int64_t{1234}, int64_t{0}, int64_t{2499}, int64_t{700}}) {
    SCOPED_TRACE(sample);
    ASSERT_EQ(SeekSoundConvert(convert, sample), 0);
    std::vector<uint8_t> got(4000);
    got.resize(static_cast<size_t>(ReadSoundConvert(convert, got.data(), 4000)));
    EXPECT_EQ(got, convert_test::Slice(pcm, static_cast<size_t>(sample) * 4, 4000));
  }
  // At or past the end there is nothing more.
  for (int64_t sample : {int64_t{2500}, int64_t{90000}}) {
    ASSERT_EQ(SeekSoundConvert(convert, sample), 0);
    uint8_t byte;
    EXPECT_EQ(ReadSoundConvert(convert, &byte, 1), 0);
    EXPECT_EQ(IsSoundConvertEnd(convert), 1);
  }
}
