// The loads that become stream sounds, played end to end on the mixed output:
// long sounds, loop areas from the file and from loop text files, the storage
// types, background music, asynchronous loads, and normal sounds that a loop
// point turns into streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AsyncLoad.h"
#include "Sound/MediaFoundationDecode.h"
#include "platform/Paths.h"
#include "platform/media/MediaFoundation.h"
#include "tests/fixtures/MediaFileWriter.h"
#include "tests/library/Sound/FakeSourceReader.h"
#include "tests/library/Sound/HeapGrowthWatch.h"
#include "tests/library/Sound/ReaderThreadGate.h"
#include "tests/library/Sound/StreamSoundTestSupport.h"
#include "tests/support/AsyncPool.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaitFor.h"

namespace {

using namespace stream_sound_test;
using sound_system_test::HeapGrowthWatch;
using sound_system_test::Load;
namespace fs = std::filesystem;

std::u16string Wide(const fs::path& path) { return platform::Utf8ToUtf16(path.string()); }

// A mono Vorbis file at the streams' rate, with the given comments.
Bytes Vorbis(int frames, std::vector<std::string> comments = {}) {
  VorbisFileSpec spec;
  spec.channels = 1;
  spec.rate = kRate;
  spec.samples = SoundTestSignal(1, frames, kRate, 3);
  spec.comments = std::move(comments);
  return EncodeVorbisFile(spec);
}

// Whether a stalled file read (below) is stuck.
bool AReadIsStuck();

class StreamLoads : public StreamSoundTest {
 protected:
  void TearDown() override {
    InstallFileAccessTableWide(nullptr);
    SetSoundDataStorageType(SoundStorageDecoded);
    SetSoundLoopInfoIgnoreFlag(0);
    StreamSoundTest::TearDown();
  }

  static int LoadFile(const fs::path& path) {
    LoadSoundParams params;
    FillLoadSoundParams(&params);
    return LoadSoundHandleFromFile(&params, Wide(path).c_str(), 1, -1, 0, 0);
  }

  // The samples the decoder gives for the image, read straight through.
  static std::vector<int> Decoded(const Bytes& image) {
    MemoryStream* stream = NewMemoryStream(image.data(), image.size());
    SoundConvert convert{};
    std::vector<int> values;
    if (OpenSoundConvert(&convert, GetMemoryOps(), stream, 0, 2, 0) == 0) {
      platform::WAVEFORMATEX format{};
      void* pcm = nullptr;
      int64_t bytes = 0;
      if (DecodeWholeSoundConvert(&convert, &format, &pcm, &bytes) == 0) {
        const auto* samples = static_cast<const int16_t*>(pcm);
        values.assign(samples, samples + bytes / 2);
        TrackedFree(pcm);
      }
      CloseSoundConvert(&convert);
    }
    MemoryOpsClose(stream);
    return values;
  }

  // The file loaded with the storage type, decoded by the platform and
  // playing its first block; -1 when any of it fails.
  static int PlayingPlatformDecoded(const fs::path& path, int storage) {
    if (SetSoundDataStorageType(storage) != 0) return -1;
    const int sound = LoadFile(path);
    if (sound == -1) return -1;
    const StreamSoundFile& file = Record(sound)->files[0];
    if (file.storageType != storage || file.convert.kind != SoundConvertKind_MediaFoundation ||
        PlaySoundHandle(sound, SoundPlayBack, 1) != 0) {
      return -1;
    }
    Play(sound, 4096);
    return sound;
  }

  // Refills the sound far into it, past what was read as it opened, on a
  // thread of its own that sets `done` as it ends; true once a read of the
  // file is stuck.
  static bool RefillFarInUntilAReadIsStuck(int sound, std::thread* refilling, std::atomic<bool>* done) {
    *refilling = std::thread([sound, done] {
      SetSoundHandlePlayTime(90000, sound);
      Play(sound, 4096);
      *done = true;
    });
    return test_support::WaitFor(AReadIsStuck);
  }

  static std::vector<int> Slice(const std::vector<int>& values, size_t from, size_t to) {
    return std::vector<int>(values.begin() + static_cast<std::ptrdiff_t>(from),
                            values.begin() + static_cast<std::ptrdiff_t>(to));
  }

  ScratchFolder folder_{"stream_loads"};
};

TEST_F(StreamLoads, ASoundOf181SecondsPlaysFromItsImageToItsEnd) {
  constexpr int kFrames = 181 * kRate;
  const int sound = Load(IndexWave(1, kFrames));
  ASSERT_NE(sound, -1);
  ASSERT_EQ(Record(sound)->isStream, 1);
  ASSERT_EQ(Record(sound)->files[0].storageType, SoundStorageCompressed);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  const std::vector<int> played = Play(sound, kFrames + 2048, 1024);
  EXPECT_EQ(played, Head(Span(1, 0, kFrames), played.size()));
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
}

TEST_F(StreamLoads, LoopAreasOfTheFileLoopWhileTheSoundPlays) {
  const Bytes smpl = IndexWave(1, 9000, {WaveChunk{"smpl", WaveSmplBody(1000, 5000)}});
  const int wave = Load(smpl);
  ASSERT_NE(wave, -1);
  ASSERT_EQ(PlaySoundHandle(wave, SoundPlayLoop, 1), 0);
  const std::vector<int> waved = Play(wave, 16384);
  EXPECT_EQ(waved, Looping(Span(1, 0, 5000), Span(1, 1000, 5000), waved.size()));
  StopSoundHandle(wave, 0);

  const Bytes vorbis = Vorbis(9000, {"LOOPSTART=1000", "LOOPLENGTH=4000"});
  const std::vector<int> decoded = Decoded(vorbis);
  ASSERT_EQ(decoded.size(), 9000u);
  const int ogg = Load(vorbis);
  ASSERT_NE(ogg, -1);
  ASSERT_EQ(PlaySoundHandle(ogg, SoundPlayLoop, 1), 0);
  const std::vector<int> played = Play(ogg, 16384);
  EXPECT_EQ(played, Looping(Slice(decoded, 0, 5000), Slice(decoded, 1000, 5000), played.size()));
}

TEST_F(StreamLoads, ALoopTextFileLoopsASoundKeptInMemory) {
  const fs::path path = folder_.Write("bgm.wav", IndexWave(1, 9000));
  const std::string text = "LOOPSTART=2000\r\nLOOPLENGTH=3000\r\n";
  folder_.Write("bgm_loop.txt", Bytes(text.begin(), text.end()));
  const int sound = LoadFile(path);
  ASSERT_NE(sound, -1);
  EXPECT_EQ(Record(sound)->fromFile, 0);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayLoop, 1), 0);
  const std::vector<int> played = Play(sound, 16384);
  EXPECT_EQ(played, Looping(Span(1, 0, 5000), Span(1, 2000, 5000), played.size()));
}

TEST_F(StreamLoads, StorageTypesTwoAndThreePlayToTheEnd) {
  const Bytes image = IndexWave(1, 7000);
  const fs::path path = folder_.Write("se.wav", image);
  struct Case {
    int type;
    bool file;
    int storage;  // of the source
    int32_t ring;
  };
  for (const Case& c : {Case{2, false, 2, 22050}, Case{3, false, 2, 22050}, Case{2, true, 2, 22050},
                        Case{3, true, 3, 286650}}) {
    SCOPED_TRACE(std::to_string(c.type) + (c.file ? " file" : " image"));
    ASSERT_EQ(SetSoundDataStorageType(c.type), 0);
    const int sound = c.file ? LoadFile(path) : Load(image);
    ASSERT_NE(sound, -1);
    EXPECT_EQ(Record(sound)->files[0].storageType, c.storage);
    EXPECT_EQ(Record(sound)->ringSize, c.ring);
    ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
    const std::vector<int> played = Play(sound, 8192);
    EXPECT_EQ(played, Head(Span(1, 0, 7000), played.size()));
    EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
    FreeHandle(sound, 0, nullptr);
  }
}

// File reads that, once stalled, do not return until let go; a hung drive.
// Besides all reads, only some can be made to stall: those off one thread,
// or, after reads away from the file's start that fail (read nothing), one
// at its start.
struct StalledReads {
  std::mutex lock;
  std::condition_variable changed;
  bool stall = false;
  std::thread::id passingThread;
  bool failUntilStart = false;
  int waiting = 0;
  // Calls on a file while one of its reads was stalled, and the files closed.
  std::atomic<int> touchedWhileStalled{0};
  std::atomic<int> closed{0};
  std::atomic<int> reads{0};
  FileAccessTable table{};
  FileAccessTable plainTable{};
  const FileAccessTable* plain = &plainTable;

  void Stall(bool on) {
    std::lock_guard<std::mutex> hold(lock);
    stall = on;
    passingThread = {};
    failUntilStart = false;
    changed.notify_all();
  }
  void StallOffThisThread() {
    std::lock_guard<std::mutex> hold(lock);
    passingThread = std::this_thread::get_id();
  }
  void FailUntilStart() {
    std::lock_guard<std::mutex> hold(lock);
    failUntilStart = true;
  }
};
StalledReads gStalled;

bool AReadIsStuck() {
  std::lock_guard<std::mutex> hold(gStalled.lock);
  return gStalled.waiting == 1;
}

size_t StallingRead(void* buffer, size_t size, size_t count, void* stream) {
  ++gStalled.reads;
  {
    std::unique_lock<std::mutex> hold(gStalled.lock);
    if (gStalled.passingThread != std::thread::id() && std::this_thread::get_id() != gStalled.passingThread) {
      gStalled.stall = true;
    }
    if (gStalled.failUntilStart) {
      if (gStalled.plain->Tell(stream) != 0) return 0;
      gStalled.failUntilStart = false;
      gStalled.stall = true;
    }
    ++gStalled.waiting;
    gStalled.changed.wait(hold, [] { return !gStalled.stall; });
    --gStalled.waiting;
  }
  return gStalled.plain->Read(buffer, size, count, stream);
}
void NoteTouch() {
  std::lock_guard<std::mutex> hold(gStalled.lock);
  if (gStalled.waiting != 0) ++gStalled.touchedWhileStalled;
}
int64_t WatchedTell(void* stream) {
  NoteTouch();
  return gStalled.plain->Tell(stream);
}
int WatchedSeek(void* stream, int64_t offset, int origin) {
  NoteTouch();
  return gStalled.plain->Seek(stream, offset, origin);
}
int CountedClose(void* stream) {
  ++gStalled.closed;
  return gStalled.plain->Close(stream);
}

// File reads go through the table above, not stalled yet.
void InstallStalledReads() {
  gStalled.plainTable = *GetFileAccessTable();
  gStalled.table = gStalled.plainTable;
  gStalled.table.Read = StallingRead;
  gStalled.table.Tell = WatchedTell;
  gStalled.table.Seek = WatchedSeek;
  gStalled.table.Close = CountedClose;
  gStalled.touchedWhileStalled = 0;
  gStalled.closed = 0;
  gStalled.reads = 0;
  gStalled.Stall(false);
  InstallFileAccessTableWide(&gStalled.table);
}

// A short limit for the platform reader's reads, and how long a call that
// waits one out may take: many times the limit, for a loaded machine.
struct ShortReadLimit {
  static constexpr std::chrono::milliseconds kLimit{500};
  static constexpr std::chrono::milliseconds kBound = 20 * kLimit;
  ShortReadLimit() { platform::SetByteStreamReadTimeoutForTest(static_cast<platform::DWORD>(kLimit.count())); }
  ~ShortReadLimit() { platform::SetByteStreamReadTimeoutForTest(0); }
};

// Whether `done` comes true within the bound.
bool DoneWithinBound(const std::atomic<bool>& done) {
  const auto deadline = std::chrono::steady_clock::now() + ShortReadLimit::kBound;
  while (!done.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A platform-decoded sound long enough to be read while it plays.
const Bytes& LongAac() {
  static const Bytes bytes = [] {
    MediaFileSpec spec;
    spec.container = "ipod";
    spec.audioCodec = "aac";
    spec.audioMilliseconds = 100000;
    return WriteMediaFile(spec);
  }();
  return bytes;
}

// A platform-decoded file streamed from disk whose read never comes back:
// the decoder's reader gives the read up, the sound ends where it stood and
// every sound call goes on answering; the file is closed by the read itself
// if it ever returns.
TEST_F(StreamLoads, AFileReadThatNeverReturnsEndsItsSoundWhileSoundCallsAnswer) {
  const fs::path path = folder_.Write("theme.m4a", LongAac());
  InstallStalledReads();
  const int sound = PlayingPlatformDecoded(path, SoundStorageFile);
  ASSERT_NE(sound, -1);

  // The read is given up once the stream's thread is stuck in it, however
  // long a busy machine takes to get there.
  struct GivenUpWhenTold {
    GivenUpWhenTold() { platform::SetByteStreamReadTimeoutForTest(platform::INFINITE); }
    ~GivenUpWhenTold() {
      platform::SetByteStreamReadsGiveUpForTest(false);
      platform::SetByteStreamReadTimeoutForTest(0);
    }
  } givenUpWhenTold;
  gStalled.Stall(true);
  std::atomic<bool> answered{false};
  std::thread caller;
  const bool stuck = RefillFarInUntilAReadIsStuck(sound, &caller, &answered);
  platform::SetByteStreamReadsGiveUpForTest(true);
  if (!stuck || !test_support::WaitFor([&] { return answered.load(); })) {
    gStalled.Stall(false);
    caller.join();
    FAIL() << (stuck ? "a sound call waited for the stalled read" : "no read reached the file");
  }
  caller.join();
  platform::SetByteStreamReadsGiveUpForTest(false);
  EXPECT_NE(IsSoundHandlePlaying(sound), -1);
  EXPECT_EQ(StopSoundHandle(sound, 0), 0);
  const int other = Load(IndexWave(1, 2000));
  ASSERT_NE(other, -1);
  EXPECT_EQ(PlaySoundHandle(other, SoundPlayBack, 1), 0);
  EXPECT_EQ(FreeHandle(other, 0, nullptr), 0);
  const int closedBefore = gStalled.closed.load();
  EXPECT_EQ(FreeHandle(sound, 0, nullptr), 0);
  // The stalled read still holds the file.
  EXPECT_EQ(gStalled.closed.load(), closedBefore);
  EXPECT_EQ(gStalled.touchedWhileStalled.load(), 0);

  gStalled.Stall(false);
  EXPECT_TRUE(test_support::WaitFor([&] { return gStalled.closed.load() == closedBefore + 1; }));
}

// Opening a sound streamed from its file, whose read hangs once the header
// is in: the open fails within the read limit instead of waiting for that
// read, and leaves the file to it, closed once it returns.
TEST_F(StreamLoads, AnOpenWhoseFileReadHangsFailsWithinTheReadLimit) {
  const fs::path path = folder_.Write("theme.m4a", LongAac());
  InstallStalledReads();
  ASSERT_EQ(SetSoundDataStorageType(SoundStorageFile), 0);
  ShortReadLimit limit;
  std::atomic<bool> answered{false};
  int sound = 0;
  std::thread opening([&] {
    // The open's own reads pass; the reader's thread's hang.
    gStalled.StallOffThisThread();
    sound = LoadFile(path);
    answered = true;
  });
  const bool inTime = DoneWithinBound(answered);
  const int closedAtAnswer = gStalled.closed.load();
  int waitingAtAnswer = 0;
  {
    std::lock_guard<std::mutex> hold(gStalled.lock);
    waitingAtAnswer = gStalled.waiting;
  }
  gStalled.Stall(false);
  opening.join();
  EXPECT_TRUE(inTime) << "the open waited for the hung read";
  EXPECT_EQ(sound, -1);
  EXPECT_EQ(waitingAtAnswer, 1);
  EXPECT_EQ(closedAtAnswer, 0) << "the file was closed under the hung read";
  EXPECT_EQ(gStalled.touchedWhileStalled.load(), 0);
  EXPECT_TRUE(test_support::WaitFor([] { return gStalled.closed.load() == 1; }));
}

// A read of a sound streamed from its file fails, and the reader rebuilt for
// it hangs reading the file's header: the sound call that refills the sound
// holds the sound lock no longer than the read limit, and another sound call
// gets in.
TEST_F(StreamLoads, ARebuiltReaderWhoseHeaderReadHangsLetsOtherSoundCallsIn) {
  const fs::path path = folder_.Write("theme.m4a", LongAac());
  InstallStalledReads();
  const int sound = PlayingPlatformDecoded(path, SoundStorageFile);
  ASSERT_NE(sound, -1);
  ShortReadLimit limit;
  sound_test::SourceReaderCreation creation;
  gStalled.FailUntilStart();
  std::atomic<bool> refilled{false};
  std::thread refilling;
  const bool stuck = RefillFarInUntilAReadIsStuck(sound, &refilling, &refilled);
  std::atomic<bool> answered{false};
  std::thread other([&] {
    IsSoundHandlePlaying(sound);
    answered = true;
  });
  const bool inTime = DoneWithinBound(answered);
  gStalled.Stall(false);
  refilling.join();
  other.join();
  EXPECT_TRUE(stuck) << "no read reached the file's header";
  EXPECT_EQ(creation.made(), 1) << "the stuck read was not a rebuilt reader's";
  EXPECT_TRUE(inTime) << "a sound call waited for the hung header read";
  EXPECT_EQ(gStalled.touchedWhileStalled.load(), 0);
  // The file goes with the sound, perhaps by the read just let go.
  const int closedBefore = gStalled.closed.load();
  EXPECT_EQ(FreeHandle(sound, 0, nullptr), 0);
  EXPECT_TRUE(test_support::WaitFor([&] { return gStalled.closed.load() == closedBefore + 1; }));
}

// A read given up before the byte stream's thread took it (the thread held
// back, as on a loaded machine) is never served: the sound ends and is
// freed, its stream (kept in memory, or the file) goes with it, and the
// thread later reads nothing through the freed sound.
TEST_F(StreamLoads, AReadGivenUpBeforeItsThreadTookItIsNotServedFromTheFreedSound) {
  const fs::path path = folder_.Write("theme.m4a", LongAac());
  InstallStalledReads();
  for (const int storage : {SoundStorageCompressed, SoundStorageFile}) {
    SCOPED_TRACE(storage);
    sound_test::ReaderThreadGate gate;
    const int sound = PlayingPlatformDecoded(path, storage);
    ASSERT_NE(sound, -1);
    const D_SoundConvertMFByteStream* byteStream = Record(sound)->files[0].convert.decoder.mediaFoundation.byteStream;
    ASSERT_TRUE(byteStream->ThreadStarted());
    gate.Close(byteStream);
    ASSERT_TRUE(test_support::WaitFor([&] { return gate.Holding(); }));
    {
      struct GivenUp {
        GivenUp() { platform::SetByteStreamReadsGiveUpForTest(true); }
        ~GivenUp() { platform::SetByteStreamReadsGiveUpForTest(false); }
      } givenUp;
      SetSoundHandlePlayTime(90000, sound);
      Play(sound, 4096);
    }
    const int closedBefore = gStalled.closed.load();
    EXPECT_EQ(FreeHandle(sound, 0, nullptr), 0);
    EXPECT_EQ(gStalled.closed.load(), closedBefore + (storage == SoundStorageFile ? 1 : 0));
    const int readsBefore = gStalled.reads.load();
    gate.Open();
    ASSERT_TRUE(test_support::WaitFor([&] { return gate.Ended(byteStream); }));
    EXPECT_EQ(gStalled.reads.load(), readsBefore);
    EXPECT_EQ(gStalled.closed.load(), closedBefore + (storage == SoundStorageFile ? 1 : 0));
  }
}

// Where a read asked for ahead lands: its own block, as a read of a hung
// drive may land long after its reader is gone.
class ReadAheadBlock final : public platform::ComObject<platform::IMFAsyncCallback> {
 public:
  ReadAheadBlock() : ComObject(platform::IID_IMFAsyncCallback) {}
  platform::HRESULT GetParameters(platform::DWORD*, platform::DWORD*) override { return platform::E_NOTIMPL; }
  platform::HRESULT Invoke(platform::IMFAsyncResult*) override { return platform::S_OK; }
  platform::BYTE bytes[4096] = {};
};

// A reader of stereo PCM at 8,000 Hz (not the streams' format) that, as it
// hands out its first sample, asks the byte stream for the next bytes and
// does not wait for them, as a platform reader reading ahead does. It waits
// only until the read has reached the file.
class ReadingAheadReader final : public platform::ComObject<platform::IMFSourceReader> {
 public:
  explicit ReadingAheadReader(platform::IMFByteStream* stream)
      : ComObject(platform::IID_IMFSourceReader), stream_(stream) {
    stream_->AddRef();
  }
  ~ReadingAheadReader() override { stream_->Release(); }
  platform::HRESULT GetStreamSelection(platform::DWORD, platform::BOOL*) override { return platform::E_NOTIMPL; }
  platform::HRESULT SetStreamSelection(platform::DWORD, platform::BOOL) override { return platform::S_OK; }
  platform::HRESULT GetCurrentMediaType(platform::DWORD, platform::IMFMediaType** type) override {
    platform::MFCreateMediaType(type);
    (*type)->SetGUID(platform::MF_MT_MAJOR_TYPE, platform::MFMediaType_Audio);
    (*type)->SetGUID(platform::MF_MT_SUBTYPE, platform::MFAudioFormat_PCM);
    (*type)->SetUINT32(platform::MF_MT_AUDIO_NUM_CHANNELS, 2);
    (*type)->SetUINT32(platform::MF_MT_AUDIO_SAMPLES_PER_SECOND, 8000);
    (*type)->SetUINT32(platform::MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    return platform::S_OK;
  }
  platform::HRESULT SetCurrentMediaType(platform::DWORD, platform::DWORD*, platform::IMFMediaType*) override {
    return platform::S_OK;
  }
  platform::HRESULT SetCurrentPosition(const platform::GUID&, const platform::PROPVARIANT&) override {
    return platform::S_OK;
  }
  platform::HRESULT ReadSample(platform::DWORD, platform::DWORD, platform::DWORD*, platform::DWORD* flags,
                               platform::LONGLONG* time, platform::IMFSample** sample) override {
    if (!askedAhead_) {
      askedAhead_ = true;
      auto* block = new ReadAheadBlock;
      stream_->BeginRead(block->bytes, sizeof(block->bytes), block, nullptr);
      block->Release();
      test_support::WaitFor(AReadIsStuck);
    }
    *flags = 0;
    *time = 0;
    *sample = new sound_test::FilledSample(1600, 1, 0);
    return platform::S_OK;
  }
  platform::HRESULT GetPresentationAttribute(platform::DWORD, const platform::GUID&,
                                             platform::PROPVARIANT* value) override {
    std::memset(value, 0, sizeof(*value));
    value->vt = platform::VT_UI8;
    value->uhVal = 10000000;
    return platform::S_OK;
  }

 private:
  platform::IMFByteStream* stream_;
  bool askedAhead_ = false;
};

platform::HRESULT CreateReadingAheadReader(platform::IMFByteStream* stream, platform::IMFAttributes*,
                                           platform::IMFSourceReader** reader) {
  *reader = new ReadingAheadReader(stream);
  return platform::S_OK;
}

// A file source that cannot join its stream (another format) while a read of
// its file is out and never returns: the refusal neither waits for the read
// nor holds the sound calls, and the file is closed by the read when it
// returns, not under it.
TEST_F(StreamLoads, ASourceRefusedWhileAReadOfItsFileHangsLeavesTheFileToTheRead) {
  ASSERT_EQ(SetSoundDataStorageType(SoundStorageCompressed), 0);
  const int sound = Load(IndexWave(1, 6000));
  ASSERT_NE(sound, -1);
  ASSERT_EQ(Record(sound)->isStream, 1);
  const fs::path path = folder_.Write("voice.m4a", Bytes(4000, 0x11));
  InstallStalledReads();
  LoadSoundParams params;
  FillLoadSoundParams(&params);
  params.decoderDisableFlags = 0x3F;  // only the platform's reader

  // The threads are made after the reader's creation is put aside and are
  // joined before it is put back.
  sound_test::SourceReaderCreation creation(&CreateReadingAheadReader);
  gStalled.Stall(true);
  std::atomic<int> added{0};
  std::atomic<bool> answered{false};
  std::thread adder([&] {
    added = AddStreamSoundFile(&params, Wide(path).c_str(), 0, sound, SoundStorageFile, -1, 0) == -1 ? 1 : 2;
  });
  const bool returned = test_support::WaitFor([&] { return added.load() != 0; });
  const int closedWhileStalled = gStalled.closed.load();
  std::thread caller([&] {
    IsSoundHandlePlaying(sound);
    PlaySoundHandle(sound, SoundPlayBack, 1);
    answered = true;
  });
  const bool answers = test_support::WaitFor([&] { return answered.load(); });
  // Only now does the read come back.
  gStalled.Stall(false);
  adder.join();
  caller.join();
  EXPECT_TRUE(returned) << "the refusal waited for the hung read";
  EXPECT_TRUE(answers) << "a sound call waited for the hung read";
  EXPECT_EQ(added.load(), 1);
  EXPECT_EQ(creation.made(), 1);
  EXPECT_EQ(closedWhileStalled, 0);
  EXPECT_EQ(gStalled.touchedWhileStalled.load(), 0);
  EXPECT_TRUE(test_support::WaitFor([] { return gStalled.closed.load() == 1; }));
  EXPECT_EQ(Record(sound)->fileCount, 1);
}

TEST_F(StreamLoads, BackgroundMusicOfAWaveFileStreamsFromTheFile) {
  const fs::path wave = folder_.Write("theme.wav", IndexWave(1, 20000));
  const int sound = LoadBgmSoundHandleWide(Wide(wave).c_str());
  ASSERT_NE(sound, -1);
  EXPECT_EQ(Record(sound)->fromFile, 1);
  EXPECT_EQ(Record(sound)->files[0].storageType, SoundStorageFile);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayLoop, 1), 0);
  std::vector<int> played = Play(sound, 50000, 1024);
  EXPECT_EQ(played, Looping({}, Span(1, 0, 20000), played.size()));
  ASSERT_EQ(StopSoundHandle(sound, 0), 0);

  const Bytes vorbis = Vorbis(6000);
  const int ogg = LoadBgmSoundHandleWide(Wide(folder_.Write("theme.ogg", vorbis)).c_str());
  ASSERT_NE(ogg, -1);
  EXPECT_EQ(Record(ogg)->fromFile, 0);
  ASSERT_EQ(PlaySoundHandle(ogg, SoundPlayBack, 1), 0);
  played = Play(ogg, 7168);
  EXPECT_EQ(played, Head(Decoded(vorbis), played.size()));
}

// A WAVE of 21,518 bytes whose two frames each declare 10,736 bytes of mono
// 16-bit sound at 200,000 Hz (2.1 GB a second) in the 18-byte format.
Bytes WaveOfOversizedFrames() {
  WaveFileSpec spec;
  spec.fmt.channels = 1;
  spec.fmt.samplesPerSec = 200000;
  spec.fmt.bitsPerSample = 16;
  spec.fmt.blockAlign = 10736;
  spec.fmt.bodySize = 18;
  spec.data.assign(2 * 10736, 0x11);
  return WriteWaveFile(spec);
}

// Streamed from its image or from the file, such a sound holds a few
// megabytes, not a second or 13 seconds of what its frames declare: the
// platform's decoder reads its frames at their real size, and it plays to
// its end.
TEST_F(StreamLoads, AWaveWhoseFramesDeclareMoreThanTheirSamplesStreamsInAFewMegabytes) {
  const Bytes image = WaveOfOversizedFrames();
  ASSERT_EQ(image.size(), 21518u);
  const fs::path path = folder_.Write("music.wav", image);
  struct Case {
    int type;
    bool file;
  };
  for (const Case& c : {Case{2, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(std::to_string(c.type) + (c.file ? " file" : " image"));
    ASSERT_EQ(SetSoundDataStorageType(c.type), 0);
    const size_t before = GetTrackedAllocBytes();
    int sound = -1;
    {
      HeapGrowthWatch watch;
      sound = c.file ? LoadFile(path) : Load(image);
      EXPECT_LT(HeapGrowthWatch::MostTracked(), before + (100u << 20));
    }
    ASSERT_NE(sound, -1);
    EXPECT_LT(GetTrackedAllocBytes(), before + (8u << 20));
    EXPECT_EQ(Record(sound)->format.nBlockAlign, 2);
    ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
    Play(sound, 4096);
    EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
    FreeHandle(sound, 0, nullptr);
  }
}

TEST_F(StreamLoads, AnAsynchronousLoadMakesTheStreamOnALoaderThread) {
  TestASyncLoadPool pool(1);
  SetASyncLoadOn(1);
  ASSERT_EQ(SetSoundDataStorageType(SoundStorageCompressed), 0);
  const Bytes image = IndexWave(1, 6000);
  const int sound = Load(image);
  SetASyncLoadOn(0);
  ASSERT_NE(sound, -1);
  ASSERT_TRUE(ServeUntil([sound] { return GetHandleASyncState(sound) == 0; }));
  EXPECT_EQ(Record(sound)->header.asyncResult, 0);
  EXPECT_EQ(Record(sound)->active, 1) << "primed on the loader thread";
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  const std::vector<int> played = Play(sound, 7168);
  EXPECT_EQ(played, Head(Span(1, 0, 6000), played.size()));
}

TEST_F(StreamLoads, ALoopPointTurnsAPlayingNormalSoundIntoAStoppedStreamThatKeepsItsSettings) {
  const int sound = Load(IndexWave(1, 9000), 2);
  ASSERT_EQ(Record(sound)->isStream, 0);
  Record(sound)->keep = 1;
  ASSERT_EQ(SetSoundHandleVolumeDb(9400, sound), 0);
  ASSERT_EQ(SetSoundHandlePan(-1, sound), 0);
  ASSERT_EQ(SetSoundHandleFrequency(22050, sound), 0);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  Mix(1000);
  const int64_t position = GetSoundHandlePositionBytes(sound);
  ASSERT_EQ(position, 1000);
  ASSERT_EQ(SetSoundHandleLoopPointSample(1000, sound), 0);
  const SoundHandle* record = Record(sound);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->isStream, 1);
  EXPECT_EQ(record->keep, 1);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
  EXPECT_EQ(GetSoundHandleChannelVolume(0, sound), 9400);
  EXPECT_EQ(GetSoundHandlePan(sound), -1);
  EXPECT_EQ(GetSoundHandleFrequency(sound), 22050);
  EXPECT_EQ(GetSoundHandlePositionBytes(sound), position);

  // Back to plain levels, it plays on from where it stood, then loops.
  ASSERT_EQ(SetSoundHandleVolumeDb(10000, sound), 0);
  ASSERT_EQ(SetSoundHandlePan(0, sound), 0);
  ASSERT_EQ(SetSoundHandleFrequency(-1, sound), 0);
  EXPECT_EQ(MixFrames(256), Zeros(256));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayLoop, 0), 0);
  const std::vector<int> played = Play(sound, 20480);
  EXPECT_EQ(played, Looping(Span(1, 500, 9000), Span(1, 1000, 9000), played.size()));
  EXPECT_EQ(DeleteAllSoundHandles(), 0);
  EXPECT_NE(Record(sound), nullptr) << "still kept";
  FreeHandle(sound, 0, nullptr);
}

}  // namespace
