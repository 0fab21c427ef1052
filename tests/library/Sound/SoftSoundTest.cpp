// Soft sounds: making stores and players, loading stores from images and
// files, the sample conversions and copies, the handle filters, and the
// loaders' pitch-shift and time-stretch path.
#include "Sound/SoftSound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "AsyncLoad.h"
#include "Windows/System.h"
#include "platform/Paths.h"
#include "tests/library/Sound/SoftSoundTestSupport.h"
#include "tests/support/AsyncPool.h"
#include "tests/support/ScratchFolder.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace sound_system_test;
using namespace soft_sound_test;
namespace fs = std::filesystem;

// Paths are handed to the loaders as UTF-16 with backslash separators.
std::u16string PlatformForm(const fs::path& path) {
  std::u16string wide = platform::Utf8ToUtf16(path.string());
  std::replace(wide.begin(), wide.end(), u'/', u'\\');
  return wide;
}

LoadSoundParams DefaultParams() {
  LoadSoundParams params;
  // FillLoadSoundParams gives the defaults each load in these tests starts from.
  FillLoadSoundParams(&params);
  return params;
}

// ---- Making stores and players ----------------------------------------------

using SoftSoundMake = SoftSoundFixture;

struct FormatCase {
  // Inputs to MakeSoftSoundHandle, then the expected format tag, stored bits, block alignment,
  // player buffer bytes and lead bytes.
  int isPlayer, channels, bits, rate, isFloat;
  int tag, storedBits, blockAlign, bufferBytes, leadBytes;
};

TEST_F(SoftSoundMake, StoresAndPlayersTakeTheirFormatAndSizes) {
  // Player buffers hold one second: 44,100 mono 16-bit frames are 88,200 bytes; the lead of 1/32 s
  // is 2756.25 bytes, rounded up to 2758 with 2-byte frames and 5512.5 to 5516 with 4-byte ones.
  const FormatCase cases[] = {
      {0, 2, 16, 44100, 0, 1, 16, 4, 0, 0},
      {0, 1, 16, 22050, 1, 3, 32, 4, 0, 0},  // float forces 32 bits
      {0, 2, 8, 8000, 0, 1, 8, 2, 0, 0},
      {1, 1, 16, 44100, 0, 1, 16, 2, 88200, 2758},  // 1/32 s rounded up to whole frames
      {1, 2, 16, 44100, 0, 1, 16, 4, 176400, 5516},
      {1, 1, 8, 22050, 0, 1, 8, 1, 22050, 690},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.isPlayer << " " << c.channels << "x" << c.bits << " " << c.rate);
    const int soft = MakeSoftSoundHandle(c.isPlayer, c.channels, c.bits, c.rate, 100, c.isFloat, -1, 0);
    ASSERT_NE(soft, -1);
    const SoftSoundHandle* record = SoftRecord(soft);
    EXPECT_EQ(record->isPlayer, c.isPlayer);
    EXPECT_EQ(record->format.wFormatTag, c.tag);
    EXPECT_EQ(record->format.nChannels, c.channels);
    EXPECT_EQ(record->format.wBitsPerSample, c.storedBits);
    EXPECT_EQ(record->format.nBlockAlign, c.blockAlign);
    EXPECT_EQ(record->format.nSamplesPerSec, unsigned(c.rate));
    EXPECT_EQ(record->format.nAvgBytesPerSec, unsigned(c.rate * c.blockAlign));
    EXPECT_EQ(record->format.cbSize, 0);
    if (c.isPlayer == 0) {
      EXPECT_EQ(record->store.sampleCount, 100u);
      // Stores start zero-filled in every format, 8-bit included, where zero is not the 8-bit
      // midpoint.
      EXPECT_EQ(StoreBytes(soft), std::vector<uint8_t>(100u * c.blockAlign, 0)) << "zero-filled";
      int channels = 0, bits = 0, rate = 0, isFloat = -1;
      EXPECT_EQ(QuerySoftSoundFormat(soft, &channels, &bits, &rate, &isFloat), 0);
      EXPECT_EQ(std::vector<int>({channels, bits, rate, isFloat}),
                std::vector<int>({c.channels, c.storedBits, c.rate, c.isFloat}));
      // Null pointers for all four outputs are accepted.
      EXPECT_EQ(QuerySoftSoundFormat(soft, nullptr, nullptr, nullptr, nullptr), 0);
      EXPECT_EQ(GetSoftSoundSampleCount(soft), 100);
    } else {
      EXPECT_EQ(record->bufferBytes, c.bufferBytes);
      EXPECT_EQ(record->buffer.sampleCount * record->format.nBlockAlign, unsigned(c.bufferBytes));
      EXPECT_EQ(record->leadBytes, c.leadBytes);
      EXPECT_EQ(record->silenceStart, -1);
      EXPECT_EQ(record->started, 0);
      // A new player goes to the front of the sound system's player list.
      EXPECT_EQ(gSoundSystem.softPlayerList.head.next, &record->playerNode);
      // Players have no format or length to ask for.
      EXPECT_EQ(QuerySoftSoundFormat(soft, nullptr, nullptr, nullptr, nullptr), -1);
      EXPECT_EQ(GetSoftSoundSampleCount(soft), -1);
    }
    FreeHandle(soft, 0, nullptr);
  }
  // Each player left the list when its handle was freed.
  EXPECT_EQ(gSoundSystem.softPlayerList.head.next, &gSoundSystem.softPlayerList.tail);
}

TEST_F(SoftSoundMake, ATemplateGivesItsFormat) {
  const int model = Store(2, 8, 11025, 10, 0);
  // The model's channels, bits and rate replace the ones passed, the float flag included, but the
  // sample count is still the one passed.
  const int made = MakeSoftSoundHandle(0, 1, 16, 44100, 7, 1, model, 0);
  ASSERT_NE(made, -1);
  EXPECT_EQ(SoftRecord(made)->format.nChannels, 2);
  EXPECT_EQ(SoftRecord(made)->format.wBitsPerSample, 8);
  EXPECT_EQ(SoftRecord(made)->format.wFormatTag, 1);
  EXPECT_EQ(SoftRecord(made)->format.nSamplesPerSec, 11025u);
  EXPECT_EQ(GetSoftSoundSampleCount(made), 7);
  // A player is no template.
  const int player = MakeSoftSoundHandle(1, 1, 16, 44100, 0, 0, -1, 0);
  // A player, or a number that names no handle, is refused as a model.
  EXPECT_EQ(MakeSoftSoundHandle(0, 1, 16, 44100, 7, 0, player, 0), -1);
  EXPECT_EQ(MakeSoftSoundHandle(0, 1, 16, 44100, 7, 0, 0x7FFFFFF, 0), -1);
}

TEST_F(SoftSoundMake, SizesThatDoNotFitAndFormatsWithoutFramesAreRefused) {
  ClearLoggedTexts();
  // 2^62 stereo float frames are 2^65 bytes: the whole count is checked.
  EXPECT_EQ(Store(2, 32, 44100, int64_t{1} << 62, 1), -1);
  EXPECT_THAT(LoggedTexts(),
              ElementsAre("ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData\n"));
  // A negative count, no channels, a 4-bit depth and a zero rate are each refused.
  EXPECT_EQ(Store(1, 16, 44100, -1, 0), -1);
  EXPECT_EQ(Store(0, 16, 44100, 10, 0), -1);
  EXPECT_EQ(Store(1, 4, 44100, 10, 0), -1);
  EXPECT_EQ(Store(1, 16, 0, 10, 0), -1);
  // A float player cannot be mixed by the library.
  ClearLoggedTexts();
  // Players refuse float format, with their own log line.
  EXPECT_EQ(MakeSoftSoundHandle(1, 1, 32, 44100, 0, 1, -1, 0), -1);
  EXPECT_THAT(LoggedTexts(), ElementsAre("ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました\n"));
  EXPECT_EQ(HandleTypeTable[HandleTypeSoftSound].count, 0) << "failed makes delete their handles";
  ShutdownSoundSystem();
  // After shutdown even a valid store is refused.
  EXPECT_EQ(Store(1, 16, 44100, 10, 0), -1);
}

TEST_F(SoftSoundMake, AnAsynchronousMakeIsWaitedForOnFirstUse) {
  TestASyncLoadPool pool(1);
  const BusyWorker busy;
  SetASyncLoadOn(1);
  // Made while asynchronous loading is on, so the handle comes back before its set-up has run.
  const int soft = MakeSoftSoundStore(1, 16, 8000, 25, 0);
  // Zero channels fail, but only when the set-up runs, so a handle is still returned.
  const int failing = MakeSoftSoundStore(0, 16, 8000, 25, 0);
  SetASyncLoadOn(0);
  ASSERT_NE(soft, -1);
  ASSERT_NE(failing, -1);
  EXPECT_EQ(GetHandleASyncState(soft), 1);
  // The first query waits for the set-up and only then answers.
  EXPECT_EQ(GetSoftSoundSampleCount(soft), 25);
  EXPECT_EQ(GetHandleASyncState(soft), 0);
  // A failed set-up takes its handle with it.
  EXPECT_EQ(GetSoftSoundSampleCount(failing), -1);
  EXPECT_EQ(SoftRecord(failing), nullptr);
}

TEST_F(SoftSoundMake, TheFiltersTellPlayersFromStoresForTheDeletes) {
  const int store = Store(1, 16, 44100, 4, 0);
  const int player = MakeSoftSoundHandle(1, 1, 16, 44100, 0, 0, -1, 0);
  EXPECT_EQ(IsSoftSoundPlayer(&SoftRecord(player)->header), 1);
  EXPECT_EQ(IsSoftSoundPlayer(&SoftRecord(store)->header), 0);
  EXPECT_EQ(IsSoftSoundStore(&SoftRecord(store)->header), 1);
  EXPECT_EQ(IsSoftSoundStore(&SoftRecord(player)->header), 0);
  // The deletes keep what the filter answers 1 for.
  DeleteHandlesOfType(HandleTypeSoftSound, IsSoftSoundPlayer);
  EXPECT_EQ(SoftRecord(store), nullptr);
  ASSERT_NE(SoftRecord(player), nullptr);
  DeleteHandlesOfType(HandleTypeSoftSound, IsSoftSoundStore);
  EXPECT_EQ(SoftRecord(player), nullptr);
  EXPECT_EQ(gSoundSystem.softPlayerList.head.next, &gSoundSystem.softPlayerList.tail);
}

// ---- Loading stores ---------------------------------------------------------

class SoftSoundLoad : public SoftSoundFixture {
 protected:
  ScratchFolder folder_{"soft_sound_load"};
};

TEST_F(SoftSoundLoad, AnImageOrAFileBecomesAStoreOfItsPcm) {
  const std::vector<int32_t> samples = {100, -100, 2000, -2000, 32767, -32768};
  // Six interleaved stereo samples make three frames.
  const Bytes image = Wave16(samples, 2, 22050);
  const LoadSoundParams params = DefaultParams();
  const int fromImage = LoadSoftSoundHandle(&params, nullptr, image.data(), int(image.size()), 0);
  ASSERT_NE(fromImage, -1);
  int channels = 0, bits = 0, rate = 0, isFloat = -1;
  ASSERT_EQ(QuerySoftSoundFormat(fromImage, &channels, &bits, &rate, &isFloat), 0);
  EXPECT_EQ(std::vector<int>({channels, bits, rate, isFloat}), std::vector<int>({2, 16, 22050, 0}));
  EXPECT_EQ(GetSoftSoundSampleCount(fromImage), 3);
  EXPECT_THAT(StoreValues<int16_t>(fromImage), ElementsAreArray(samples));

  WaveFileSpec eight;
  eight.fmt.channels = 1;
  eight.fmt.bitsPerSample = 8;
  eight.data = {0, 127, 255};
  const fs::path path = folder_.Write("se.wav", WriteWaveFile(eight));
  const int fromFile = LoadSoftSoundHandle(&params, PlatformForm(path).c_str(), nullptr, 0, 0);
  ASSERT_NE(fromFile, -1);
  EXPECT_THAT(StoreValues<uint8_t>(fromFile), ElementsAre(0, 127, 255));
}

TEST_F(SoftSoundLoad, AMissingFileFailsQuietlyAndDamageIsLogged) {
  const LoadSoundParams params = DefaultParams();
  ClearLoggedTexts();
  // A missing file returns -1 without logging anything.
  EXPECT_EQ(LoadSoftSoundHandle(&params, PlatformForm(folder_.Path() / "none.wav").c_str(), nullptr, 0, 0), -1);
  EXPECT_THAT(LoggedTexts(), IsEmpty());
  const Bytes junk(64, 'x');
  // Bytes that are no sound image fail with the PCM-conversion log line.
  EXPECT_EQ(LoadSoftSoundHandle(&params, nullptr, junk.data(), int(junk.size()), 0), -1);
  EXPECT_THAT(LoggedTexts(), testing::Contains("ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました\n"));
  // No file and no image is refused, and no handle is left behind.
  EXPECT_EQ(LoadSoftSoundHandle(&params, nullptr, nullptr, 10, 0), -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeSoftSound].count, 0);
}

TEST_F(SoftSoundLoad, AnAsynchronousFileLoadRunsOnALoaderThread) {
  TestASyncLoadPool pool(1);
  const fs::path path = folder_.Write("se.wav", Wave16(Ramp(40, 9)));
  const LoadSoundParams params = DefaultParams();
  const int soft = LoadSoftSoundHandle(&params, PlatformForm(path).c_str(), nullptr, 0, 1);
  ASSERT_NE(soft, -1);
  // The last argument asks for an asynchronous load; ServeUntil waits until the handle's state
  // leaves 1.
  ASSERT_TRUE(ServeUntil([soft] { return GetHandleASyncState(soft) == 0; }));
  EXPECT_EQ(GetSoftSoundSampleCount(soft), 40);
  EXPECT_EQ(StoreValues<int16_t>(soft).front(), 9);
}

// ---- Conversions and copies -------------------------------------------------

using SoftSoundConvert = SoftSoundFixture;

TEST_F(SoftSoundConvert, FloatToPcmTruncatesAndLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Out-of-range values are limited, and a NaN gives silence.
  const std::vector<float> values = {1.0f, -1.0f, 0.0f, 0.5f, -0.5f, 2.0f, -3.0f, 0.9999f, nan};
  const int floats = StoreOf(values, 1, 44100);
  const int eight = Store(1, 8, 44100, int64_t(values.size()), 0);
  const int sixteen = Store(1, 16, 44100, int64_t(values.size()), 0);
  ASSERT_EQ(ConvertSoftSoundFloatToPcm(floats, eight), 0);
  ASSERT_EQ(ConvertSoftSoundFloatToPcm(floats, sixteen), 0);
  // A NaN is silence.
  EXPECT_THAT(StoreValues<uint8_t>(eight), ElementsAre(255, 0, 127, 191, 63, 255, 0, 254, 127));
  // 16-bit values are x × 32768 truncated and limited: 0.9999 gives 32764, and 1.0 is limited to
  // 32767.
  EXPECT_THAT(StoreValues<int16_t>(sixteen), ElementsAre(32767, -32768, 0, 16384, -16384, 32767, -32768, 32764, 0));
}

TEST_F(SoftSoundConvert, PcmToFloatScalesBy128And32768) {
  const int eight = StoreOf(std::vector<uint8_t>{127, 0, 255, 128}, 2, 8000);
  const int sixteen = StoreOf(std::vector<int16_t>{-32768, 16384, 0, 32767}, 2, 8000);
  const int floats = Store(2, 32, 8000, 2, 1);
  ASSERT_EQ(ConvertSoftSoundPcmToFloat(eight, floats), 0);
  // The expected values follow (b - 127) / 128, so 127 becomes 0 and 255 becomes 1.
  EXPECT_THAT(StoreValues<float>(floats), ElementsAre(0.0f, -127.0f / 128, 1.0f, 1.0f / 128));
  ASSERT_EQ(ConvertSoftSoundPcmToFloat(sixteen, floats), 0);
  // 16-bit values are divided by 32768.
  EXPECT_THAT(StoreValues<float>(floats), ElementsAre(-1.0f, 0.5f, 0.0f, 32767.0f / 32768));
}

TEST_F(SoftSoundConvert, MismatchedStoresAreRefusedAndOtherDepthsLeftAlone) {
  const int floats = StoreOf(std::vector<float>{0.25f, -0.25f}, 1, 8000);
  const int pcm = StoreOf(std::vector<int16_t>{7, 8}, 1, 8000);
  const int longer = Store(1, 16, 8000, 3, 0);
  const int stereo = Store(2, 16, 8000, 2, 0);
  const int floatsToo = Store(1, 32, 8000, 2, 1);
  const int player = MakeSoftSoundHandle(1, 1, 16, 8000, 0, 0, -1, 0);
  // Each call needs a float store on one side and a PCM store of the same length and channels on
  // the other; a player or no handle is refused.
  EXPECT_EQ(ConvertSoftSoundFloatToPcm(pcm, pcm), -1);
  EXPECT_EQ(ConvertSoftSoundFloatToPcm(floats, floatsToo), -1);
  EXPECT_EQ(ConvertSoftSoundFloatToPcm(floats, longer), -1);
  EXPECT_EQ(ConvertSoftSoundFloatToPcm(floats, player), -1);
  EXPECT_EQ(ConvertSoftSoundPcmToFloat(pcm, pcm), -1);
  EXPECT_EQ(ConvertSoftSoundPcmToFloat(floats, floatsToo), -1);
  EXPECT_EQ(ConvertSoftSoundPcmToFloat(stereo, floatsToo), -1);
  EXPECT_EQ(ConvertSoftSoundPcmToFloat(pcm, -1), -1);
  // 24-bit PCM has no formula either way: 0, and the destination as it was.
  const int deep = StoreOf(std::vector<uint8_t>{1, 2, 3, 4, 5, 6}, 1, 8000);
  ASSERT_EQ(SoftRecord(deep)->format.wBitsPerSample, 8);
  // The six bytes are read as two 24-bit frames.
  SoftRecord(deep)->format.wBitsPerSample = 24;
  SoftRecord(deep)->format.nBlockAlign = 3;
  SoftRecord(deep)->store.sampleCount = 2;
  EXPECT_EQ(ConvertSoftSoundFloatToPcm(floats, deep), 0);
  EXPECT_EQ(ConvertSoftSoundPcmToFloat(deep, floats), 0);
  EXPECT_THAT(StoreValues<float>(floats), ElementsAre(0.25f, -0.25f));
  EXPECT_THAT(StoreBytes(deep), ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST_F(SoftSoundConvert, CopiesNeedTheSameLengthAndFormat) {
  const int source = StoreOf(std::vector<int16_t>{1, -2, 3, -4}, 2, 8000);
  const int same = Store(2, 16, 8000, 2, 0);
  ASSERT_EQ(CopySoftSoundData(source, same), 0);
  EXPECT_THAT(StoreValues<int16_t>(same), ElementsAre(1, -2, 3, -4));
  // A store copied onto itself is accepted.
  EXPECT_EQ(CopySoftSoundData(source, source), 0);
  // Each store differs from the source in length, channels, depth or float format.
  for (const int other : {Store(2, 16, 8000, 3, 0), Store(1, 16, 8000, 4, 0), Store(2, 8, 8000, 2, 0),
                          Store(2, 32, 8000, 2, 1)}) {
    EXPECT_EQ(CopySoftSoundData(source, other), -1);
    EXPECT_THAT(StoreBytes(other), Each(0));
  }
}

// ---- Pitch shift and time stretch through the loaders -----------------------

class SoftSoundVia : public SoftSoundFixture {
 protected:
  // A sound handle loaded from the image with the given pitch and stretch settings.
  static int LoadWith(const Bytes& image, int pitch, float pitchRate, int stretch, float stretchRate) {
    // Load reads these sound-system settings; only the flags are reset afterwards, the rates stay
    // as set.
    gSoundSystem.loadSettings.pitchShift = pitch;
    gSoundSystem.loadSettings.pitchRate = pitchRate;
    gSoundSystem.loadSettings.timeStretch = stretch;
    gSoundSystem.loadSettings.timeStretchRate = stretchRate;
    const int sound = Load(image, 2);
    gSoundSystem.loadSettings.pitchShift = 0;
    gSoundSystem.loadSettings.timeStretch = 0;
    return sound;
  }

  static std::vector<int16_t> Pcm(int sound) {
    const SoundHandle* record = LookupSoundHandle(sound);
    // The loaded sound keeps 16-bit PCM, two bytes per sample.
    const auto* data = static_cast<const int16_t*>(record->pcm);
    return std::vector<int16_t>(data, data + record->pcmBytes / 2);
  }

  // The soft-sound handles alive besides the loads' own.
  static int SoftCount() { return HandleTypeTable[HandleTypeSoftSound].count; }

  ScratchFolder folder_{"soft_sound_via"};
};

TEST_F(SoftSoundVia, APitchRateOf5DoublesTwiceAndEndsWith125) {
  const std::vector<int16_t> signal = Signal16(1, 2000, 8000, 3);
  const Bytes image = Wave16(std::vector<int32_t>(signal.begin(), signal.end()), 1, 8000);
  // A pitch rate of 5 with no time stretch.
  const int sound = LoadWith(image, 1, 5.0f, 0, 1.0f);
  ASSERT_NE(sound, -1);
  // The loader frees its temporary soft-sound stores before returning.
  EXPECT_EQ(SoftCount(), 0) << "the temporary stores are gone";
  EXPECT_EQ(LookupSoundHandle(sound)->bufferCount, 2);

  // The same by hand: x2 and back twice, then x1.25 and back.
  const int source = StoreOf(signal, 1, 8000);
  const int first = Store(1, 32, 8000, 2000, 1);
  ASSERT_EQ(ConvertSoftSoundPcmToFloat(source, first), 0);
  // Stretching to twice the length and resampling back, twice, then to 1.25 times and back: 2 × 2
  // × 1.25 = 5.
  for (const int64_t length : {4000, 4000, 2500}) {
    const int stage = Store(1, 32, 8000, length, 1);
    ASSERT_EQ(StretchSoftSoundDuration(first, stage), 0);
    ASSERT_EQ(ResampleSoftSound(stage, first), 0);
    FreeHandle(stage, 0, nullptr);
  }
  ASSERT_EQ(ConvertSoftSoundFloatToPcm(first, source), 0);
  const std::vector<int16_t> expected = StoreValues<int16_t>(source);
  EXPECT_EQ(Pcm(sound), expected);
  // The shift must change the samples, or the match above would prove nothing.
  EXPECT_NE(expected, signal);
}

TEST_F(SoftSoundVia, ATimeStretchOf15MakesTheSoundLonger) {
  const Bytes image = Wave16(Ramp(1001, -500), 2, 8000);
  // The ramp of 1001 samples in stereo is 500 frames, and 1.5 times that is 750.
  const int sound = LoadWith(image, 0, 1.0f, 1, 1.5f);
  ASSERT_NE(sound, -1);
  // 1001 / 2 frames.
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 750);
  // A rate that keeps the length keeps the sound.
  const int same = LoadWith(image, 0, 1.0f, 1, 1.0f);
  ASSERT_NE(same, -1);
  // A rate of 1 keeps the samples of a plain load.
  EXPECT_EQ(Pcm(same), Pcm(Load(image)));
  EXPECT_EQ(SoftCount(), 0);
}

TEST_F(SoftSoundVia, EachFailedStepIsLoggedWithItsNumber) {
  const Bytes image = Wave16(Ramp(300), 1, 8000);
  // Fill the soft-sound slots but for `free`: the loaded sound takes one,
  // the float copy one, a stage store one.
  const auto loadWithFreeSlots = [&](int free, int pitch, float pitchRate, int stretch) {
    std::vector<int> fillers;
    // Adds filler handles until only `free` soft-sound slots are left, then frees them after the
    // load.
    while (HandleTypeTable[HandleTypeSoftSound].count < SoftSoundHandleMaxCount - free) {
      fillers.push_back(AllocHandle(HandleTypeSoftSound, 0, -1));
    }
    ClearLoggedTexts();
    const int sound = LoadWith(image, pitch, pitchRate, stretch, 2.0f);
    for (int filler : fillers) FreeHandle(filler, 0, nullptr);
    return sound;
  };
  struct Case {
    int free, pitch;
    float pitchRate;
    int stretch;
    const char* logged;
  };
  const Case cases[] = {
      {0, 1, 2.0f, 0, "LoadSoundMemByMemImageBase Error 1\n"},  // the soft sound itself
      {1, 1, 2.0f, 0, "LoadSoundMemByMemImageBase Error 1\n"},  // its float copy
      {2, 1, 4.0f, 0, "LoadSoundMemByMemImageBase Error 2\n"},
      {2, 1, 1.5f, 0, "LoadSoundMemByMemImageBase Error 3\n"},
      {2, 0, 1.0f, 1, "LoadSoundMemByMemImageBase Error 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    EXPECT_EQ(loadWithFreeSlots(c.free, c.pitch, c.pitchRate, c.stretch), -1);
    EXPECT_THAT(LoggedTexts(), testing::Contains(c.logged));
    EXPECT_EQ(SoftCount(), 0);
  }
  ClearLoggedTexts();
  // Three free slots are enough for a pitch rate of 4 and a stretch together.
  EXPECT_NE(loadWithFreeSlots(3, 1, 4.0f, 1), -1);
  EXPECT_THAT(LoggedTexts(), IsEmpty());
}

TEST_F(SoftSoundVia, RatesThatNameNoLengthAreRefused) {
  const Bytes image = Wave16(Ramp(300), 1, 8000);
  const float infinity = std::numeric_limits<float>::infinity();
  // Zero, negative, infinite and NaN rates are refused: as a pitch rate with Error 3 and as a
  // stretch rate with Error 4.
  for (const float rate : {0.0f, -1.0f, infinity, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(rate);
    ClearLoggedTexts();
    EXPECT_EQ(LoadWith(image, 1, rate, 0, 1.0f), -1);
    EXPECT_THAT(LoggedTexts(), ElementsAre("LoadSoundMemByMemImageBase Error 3\n"));
    ClearLoggedTexts();
    EXPECT_EQ(LoadWith(image, 0, 1.0f, 1, rate), -1);
    EXPECT_THAT(LoggedTexts(), ElementsAre("LoadSoundMemByMemImageBase Error 4\n"));
  }
  EXPECT_EQ(SoftCount(), 0);
}

TEST_F(SoftSoundVia, AFileLoadGoesThroughASoftSoundToo) {
  const fs::path path = folder_.Write("se.wav", Wave16(Ramp(400), 1, 8000));
  gSoundSystem.loadSettings.timeStretch = 1;
  gSoundSystem.loadSettings.timeStretchRate = 0.5f;
  LoadSoundParams params = DefaultParams();
  const int sound = LoadSoundHandleFromFile(&params, PlatformForm(path).c_str(), 1, -1, 0, 0);
  ASSERT_NE(sound, -1);
  // 400 frames at a rate of 0.5 give 200.
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 200);
  // A failed step names the file.
  params.timeStretchRate = -1.0f;
  ClearLoggedTexts();
  EXPECT_EQ(LoadSoundHandleFromFile(&params, PlatformForm(path).c_str(), 1, -1, 0, 0), -1);
  std::string platformForm = path.string();
  std::replace(platformForm.begin(), platformForm.end(), '/', '\\');
  // The log names the file in its backslash form.
  EXPECT_THAT(LoggedTexts(), ElementsAre("Sound File Setup Error 4 : " + platformForm + "\n"));
  ClearLoggedTexts();
  EXPECT_EQ(LoadSoundHandleFromFile(&params, PlatformForm(folder_.Path() / "none.wav").c_str(), 1, -1, 0, 0), -1);
  EXPECT_THAT(LoggedTexts(), ElementsAre(testing::StartsWith("Sound File Load Error 2 : ")));
  EXPECT_EQ(SoftCount(), 0);
}

TEST_F(SoftSoundVia, AsynchronousFileLoadsDoNotWaitForEachOther) {
  // Each load's soft sound is loaded by the loader that needs it: queued, it
  // would wait for a worker while every running worker waits for one.
  TestASyncLoadPool pool(1);
  const fs::path path = folder_.Write("se.wav", Wave16(Ramp(400), 1, 8000));
  gSoundSystem.loadSettings.timeStretch = 1;
  gSoundSystem.loadSettings.timeStretchRate = 1.5f;
  SetASyncLoadOn(1);
  LoadSoundParams params = DefaultParams();
  std::vector<int> sounds;
  for (int i = 0; i < 4; ++i) sounds.push_back(LoadSoundHandleFromFile(&params, PlatformForm(path).c_str(), 1, -1, 1, 0));
  // Waits until no load is still in state 1, then checks each one succeeded: 400 frames × 1.5 =
  // 600.
  const bool ended = ServeUntil([&] {
    return std::all_of(sounds.begin(), sounds.end(), [](int sound) { return GetHandleASyncState(sound) != 1; });
  });
  SetASyncLoadOn(0);
  ASSERT_TRUE(ended);
  for (const int sound : sounds) {
    ASSERT_NE(sound, -1);
    EXPECT_EQ(LookupSoundHandle(sound)->header.asyncResult, 0);
    EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 600);
  }
  EXPECT_EQ(SoftCount(), 0);
}

}  // namespace
