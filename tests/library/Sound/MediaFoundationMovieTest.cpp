// Movies through Media Foundation's source reader. A scripted reader (frame
// size, rate, duration, sample times and buffer lengths chosen by the test)
// pins the frame arithmetic, the plane layout and the clock; movies written
// by FFmpeg's own encoders play through the stand-in end to end. The clock is
// the test clock, and the sound system runs on the paused audio engine.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Archive.h"
#include "FileAccess.h"
#include "Sound/MediaFoundationMovie.h"
#include "Sound/MovieHandle.h"
#include "Sound/MovieTempCopy.h"
#include "Sound/PlatformMovie.h"
#include "Windows/ApiTable.h"
#include "platform/TestClock.h"
#include "platform/media/MediaFoundation.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/fixtures/MediaFileWriter.h"
#include "tests/fixtures/MovieWriter.h"
#include "tests/library/Sound/SoundSystemTestSupport.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace platform;
using sound_system_test::Bytes;

// What the scripted reader shows.
struct ScriptedMovie {
  // Defaults give a 64 by 48 picture at 25 frames a second. The duration is in 100-ns units, so
  // 4000000 is 0.4 s, which is ten frames of 400000 units each.
  uint32_t width = 64;
  uint32_t height = 48;
  int32_t numerator = 25;
  int32_t denominator = 1;
  int64_t duration = 4000000;
  bool hasVideo = true;
  bool hasAspect = true;
  // SetCurrentMediaType returns setTypeResult after it has recorded what it was asked for.
  // SetCurrentPosition returns setPositionResult before it moves its cursor.
  HRESULT setTypeResult = S_OK;
  HRESULT setPositionResult = S_OK;
  // Sample times; empty: one sample per frame of the duration, at its start.
  std::vector<int64_t> times;
  // Buffer length; 0: Y, U and V planes without padding.
  uint64_t length = 0;
  // Every byte is its sample's index; otherwise each byte tells its offset.
  bool patterned = false;
};

// Consecutive offsets step by 131 or 132, which is never a multiple of 256, so neighbours always
// get different bytes. A plane copied from a shifted start therefore fails the comparison in the
// layout test.
uint8_t PatternByte(uint64_t offset) { return static_cast<uint8_t>(offset * 131 + offset / 977 + 7); }

// A single contiguous buffer whose maximum and current lengths are both its byte count. Lock hands
// out the vector's own storage, so the decoder reads the scripted bytes in place, and Unlock has
// nothing to undo.
class ScriptedBuffer final : public ComObject<IMFMediaBuffer> {
 public:
  explicit ScriptedBuffer(std::vector<BYTE> bytes) : ComObject(IID_IMFMediaBuffer), bytes_(std::move(bytes)) {}
  HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* length) override {
    *data = bytes_.data();
    *maxLength = *length = static_cast<DWORD>(bytes_.size());
    return S_OK;
  }
  HRESULT Unlock() override { return S_OK; }
  HRESULT GetCurrentLength(DWORD* length) override {
    *length = static_cast<DWORD>(bytes_.size());
    return S_OK;
  }

 private:
  std::vector<BYTE> bytes_;
};

// Holds one reference to its buffer for its whole life. GetBufferByIndex ignores the index and
// adds a reference for the caller, so the buffer outlives the sample as long as the caller still
// holds it.
class ScriptedSample final : public ComObject<IMFSample> {
 public:
  ScriptedSample(std::vector<BYTE> bytes, LONGLONG time)
      : ComObject(IID_IMFSample), buffer_(new ScriptedBuffer(std::move(bytes))), time_(time) {}
  // Drops only the sample's own reference. References handed out by GetBufferByIndex are the
  // caller's to release.
  ~ScriptedSample() override { buffer_->Release(); }
  HRESULT GetSampleTime(LONGLONG* time) override {
    *time = time_;
    return S_OK;
  }
  HRESULT GetBufferCount(DWORD* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT GetBufferByIndex(DWORD, IMFMediaBuffer** buffer) override {
    buffer_->AddRef();
    *buffer = buffer_;
    return S_OK;
  }
  HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override { return GetBufferByIndex(0, buffer); }

 private:
  ScriptedBuffer* buffer_;
  LONGLONG time_;
};

// Plays back a ScriptedMovie. The sample times are fixed at construction, and next_ is a cursor
// into them that ReadSample advances and SetCurrentPosition moves.
class ScriptedReader final : public ComObject<IMFSourceReader> {
 public:
  explicit ScriptedReader(const ScriptedMovie& movie) : ComObject(IID_IMFSourceReader), movie_(movie) {
    // TearDown and the refusal test both expect live to return to 0, so every reader the decoder
    // is given must be released on every path.
    ++live;
    if (!movie_.times.empty()) return;
    // For 25/1 this is 1 × 10000000 / 25 = 400000, so a 4000000 duration gives times 0, 400000, …,
    // 3600000: ten samples. For 30000/1001 the integer division gives 333666.
    const int64_t perFrame =
        movie_.numerator > 0 && movie_.denominator > 0 ? int64_t{movie_.denominator} * 10000000 / movie_.numerator : 0;
    // An unusable rate, or a duration past 100 s in 100-ns units, gets a single sample at 0. This
    // keeps the huge durations of the refusal rows from building millions of times.
    if (perFrame == 0 || movie_.duration > 1000000000) {
      movie_.times = {0};
      return;
    }
    for (int64_t time = 0; time < movie_.duration; time += perFrame) movie_.times.push_back(time);
  }
  ~ScriptedReader() override { --live; }

  HRESULT GetStreamSelection(DWORD, BOOL*) override { return E_NOTIMPL; }
  HRESULT SetStreamSelection(DWORD, BOOL) override { return E_NOTIMPL; }
  // Only the first video stream answers. The frame size packs width into the high 32 bits and
  // height into the low ones. The rate goes through UINT32, so a negative numerator such as -25
  // reaches the decoder as its 32-bit pattern rather than being sign-extended over the
  // denominator.
  HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
    if (stream != MF_SOURCE_READER_FIRST_VIDEO_STREAM || !movie_.hasVideo) return MF_E_INVALIDSTREAMNUMBER;
    MFCreateMediaType(type);
    (*type)->SetUINT64(MF_MT_FRAME_SIZE, (UINT64{movie_.width} << 32) | movie_.height);
    (*type)->SetUINT64(MF_MT_FRAME_RATE,
                       (UINT64(UINT32(movie_.numerator)) << 32) | UINT32(movie_.denominator));
    if (movie_.hasAspect) (*type)->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, (UINT64{4} << 32) | 3);
    return S_OK;
  }
  // Records the subtype, default stride and aspect the decoder set, so a test can check what was
  // asked for even when the call is scripted to fail.
  HRESULT SetCurrentMediaType(DWORD, DWORD*, IMFMediaType* type) override {
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride);
    type->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &aspect);
    return movie_.setTypeResult;
  }
  // The position is recorded before any check. Counting positions therefore shows whether the
  // decoder reached the reader at all, including for seeks the reader then refuses.
  HRESULT SetCurrentPosition(const GUID&, const PROPVARIANT& position) override {
    positions.push_back(position.hVal);
    if (position.vt != VT_I8) return E_INVALIDARG;
    if (movie_.setPositionResult != S_OK) return movie_.setPositionResult;
    // Moves the cursor to the first sample at or after the position. With 400000-unit frames,
    // 39600000 leaves next_ at 99.
    next_ = 0;
    while (next_ < movie_.times.size() && movie_.times[next_] < position.hVal) ++next_;
    return S_OK;
  }
  // Past the last time, it returns success with the end-of-stream flag and no sample. Otherwise it
  // returns a sample stamped with the next scripted time.
  HRESULT ReadSample(DWORD, DWORD, DWORD*, DWORD* flags, LONGLONG* time, IMFSample** sample) override {
    ++reads;
    *flags = 0;
    *sample = nullptr;
    if (next_ >= movie_.times.size()) {
      *flags = MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    // The Y plane plus two half-size chroma planes with no padding. For 642 by 362 this is 232404
    // + 2 × 321 × 181 = 348606, the tightest length in the layout test.
    const uint64_t planes = uint64_t{movie_.width} * movie_.height + 2 * uint64_t{movie_.width / 2} * (movie_.height / 2);
    // Filling with next_ cast to a byte wraps after 255; the clock tests stay well below that.
    std::vector<BYTE> bytes(movie_.length != 0 ? movie_.length : planes, static_cast<BYTE>(next_));
    if (movie_.patterned) {
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternByte(i);
    }
    *time = movie_.times[next_];
    *sample = new ScriptedSample(std::move(bytes), *time);
    ++next_;
    return S_OK;
  }
  // Answers only the media source's duration, as an unsigned 8-byte value taken from the scripted
  // duration.
  HRESULT GetPresentationAttribute(DWORD stream, const GUID& key, PROPVARIANT* value) override {
    if (stream != MF_SOURCE_READER_MEDIASOURCE || !IsEqualGUID(key, MF_PD_DURATION)) return MF_E_ATTRIBUTENOTFOUND;
    std::memset(value, 0, sizeof(*value));
    value->vt = VT_UI8;
    value->uhVal = static_cast<ULONGLONG>(movie_.duration);
    return S_OK;
  }

  // Public so tests can inspect the reader through gReader: live counts readers across all
  // instances; positions, reads and the three format fields belong to one reader.
  static inline int live = 0;
  std::vector<int64_t> positions;
  int reads = 0;
  GUID subtype = GUID_NULL;
  UINT32 stride = 0;
  UINT64 aspect = 0;

 private:
  ScriptedMovie movie_;
  size_t next_ = 0;
};

// CreateScriptedReader copies gScript at each open, so a change affects only later opens. gReader
// points at the newest reader but does not own it; the movie that received it releases it.
ScriptedMovie gScript;
ScriptedReader* gReader = nullptr;
int gShutdowns = 0;

HRESULT CreateScriptedReader(LPCWSTR, IMFAttributes*, IMFSourceReader** reader) {
  gReader = new ScriptedReader(gScript);
  *reader = gReader;
  return S_OK;
}
HRESULT FailStartup(ULONG, DWORD) { return E_FAIL; }
// Counts each shutdown and then forwards it, so Media Foundation is still really shut down.
HRESULT CountShutdown() {
  ++gShutdowns;
  return MFShutdown();
}

class MediaFoundationMovieTest : public sound_system_test::SoundSystemTest {
 protected:
  // Freezing the test clock means time moves only through After. The whole function table is saved
  // here so that TearDown can put back the three entries tests replace.
  void SetUp() override {
    SoundSystemTest::SetUp();
    TestClockFreeze();
    ASSERT_EQ(SetupMovieHandleType(), 0);
    EnsureApiTableLoaded();
    saved_ = gApiTable;
    gScript = ScriptedMovie{};
    gReader = nullptr;
  }
  // Ending the movie handle type comes before the live check; movies a test left open still hold
  // readers until then.
  void TearDown() override {
    EXPECT_EQ(EndMovieHandleType(), 0);
    gApiTable.MFCreateSourceReaderFromURL = saved_.MFCreateSourceReaderFromURL;
    gApiTable.MFStartup = saved_.MFStartup;
    gApiTable.MFShutdown = saved_.MFShutdown;
    EXPECT_EQ(ScriptedReader::live, 0);
    TestClockRelease();
    SoundSystemTest::TearDown();
  }

  // From now on readers follow gScript.
  void UseScriptedReaders() {
    // Installed as the reader-creation entry, so every later open gets a ScriptedReader.
    gApiTable.MFCreateSourceReaderFromURL = reinterpret_cast<FARPROC>(&CreateScriptedReader);
  }

  // A movie handle over a file that only the source reader accepts.
  int Open(const std::string& name, const Bytes& bytes, int* width = nullptr, int* height = nullptr) {
    // The bytes are written to the scratch folder under the given name. The returned handle is -1
    // when the open fails.
    const std::u16string path = folder_.Write(name, bytes).u16string();
    return OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, width, height, 0, 0, nullptr);
  }
  // The content is never read by a scripted reader; only the name and the file's presence matter.
  int OpenScripted() { return Open("scripted.mp4", Bytes(64, 0x11)); }

  // A bare record, as the platform layer sees it.
  std::unique_ptr<MovieHandle> OpenRecord(int infoOnly = 0, int* width = nullptr, int* height = nullptr,
                                          int* result = nullptr) {
    // The plane graph and sound handles start at -1, the value the tests also read back as no
    // sound.
    auto movie = std::make_unique<MovieHandle>();
    movie->yPlaneGraph = movie->uvPlaneGraph = movie->sound = -1;
    const std::u16string path = folder_.Write("record.mp4", Bytes(64, 0x11)).u16string();
    // Goes straight to the platform layer without a movie handle. The caller owns the record and
    // must close it.
    const int opened = OpenMovieWithMediaFoundation(movie.get(), path.c_str(), width, height, infoOnly, nullptr);
    if (result != nullptr) *result = opened;
    return movie;
  }

  // The platform part of an open movie's record.
  static const MediaFoundationMoviePart& Part(int movie) { return GetMovieRecord(movie)->mf; }
  static int Target(int movie) { return Part(movie).targetFrame; }
  // The picture held: the scripted samples fill it with their index.
  static int Picture(int movie) { return Part(movie).yBuffer[0]; }
  // The frame that a picture of the fixture writer's colours shows.
  static int FixtureFrame(int movie) { return (Part(movie).yBuffer[0] - 32 + 4) / 8; }

  // The target frame after the clock moved on by milliseconds.
  static int After(int movie, uint32_t milliseconds) {
    // The clock is frozen, so this is the only time that passes between refreshes.
    TestClockAdvance(milliseconds);
    EXPECT_EQ(RefreshMovieFrame(movie, 0), 0);
    return Target(movie);
  }

  ScratchFolder folder_{"mfmovie"};
  ApiTable saved_{};
};

// Each row opens a scripted movie and checks the frame count, the frame time and the frame the
// first sample was filed under.
TEST_F(MediaFoundationMovieTest, TheFrameArithmeticFollowsTheRate) {
  UseScriptedReaders();
  struct Row {
    int32_t numerator, denominator;
    int64_t duration, firstSample;
    int frameCount;
    int64_t timePerFrame;
    int firstSampleFrame;
  } rows[] = {
      {30000, 1001, 100000000, 0, 299, 333666, 0},  // 10 s
      {25, 1, 4000000, 1000000, 10, 400000, 2},     // 0.11 s with the quarter-frame bias
      {25, 1, 4000000, 299999, 10, 400000, 0},
      {25, 1, 4000000, 300000, 10, 400000, 1},
      {24, 1, 4166667, 0, 10, 416666, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.firstSample);
    gScript = ScriptedMovie{};
    gScript.numerator = row.numerator;
    gScript.denominator = row.denominator;
    gScript.duration = row.duration;
    // A first sample and one just before the end. The open reads the first, so lastSampleTime and
    // lastSampleFrame describe it.
    gScript.times = {row.firstSample, row.duration - 1};
    const int movie = OpenScripted();
    ASSERT_NE(movie, -1);
    const MovieHandle* record = GetMovieRecord(movie);
    EXPECT_EQ(record->theora, 0);
    EXPECT_EQ(HasMFMovieReader(record), 1);
    EXPECT_EQ(GetMovieFrameCount(movie), row.frameCount);
    EXPECT_EQ(record->timePerFrame, row.timePerFrame);
    // The frame duration is a tenth of the 100-ns frame time.
    EXPECT_EQ(GetMovieFrameDuration(movie), row.timePerFrame / 10);
    EXPECT_EQ(record->stopPosition, row.duration);
    EXPECT_EQ(record->mf.lastSampleFrame, row.firstSampleFrame);
    EXPECT_EQ(record->mf.lastSampleTime, row.firstSample);
    EXPECT_EQ(DeleteGraphHandle(movie), 0);
  }
}

TEST_F(MediaFoundationMovieTest, OpenAsksForIyuvAndSetsUpTheFrameImage) {
  UseScriptedReaders();
  gScript.width = 642;
  gScript.height = 362;
  int width = 0;
  int height = 0;
  const int movie = Open("clip.wmv", Bytes(64, 0x11), &width, &height);
  ASSERT_NE(movie, -1);
  EXPECT_EQ(width, 642);
  EXPECT_EQ(height, 362);
  // The decoder asks for IYUV at the frame's own width as stride, and passes the scripted 4:3
  // pixel aspect back.
  EXPECT_TRUE(IsEqualGUID(gReader->subtype, MFVideoFormat_IYUV));
  EXPECT_EQ(gReader->stride, 642u);
  EXPECT_EQ(gReader->aspect, (UINT64{4} << 32) | 3);
  const MovieHandle* record = GetMovieRecord(movie);
  EXPECT_EQ(record->image.width, 642);
  EXPECT_EQ(record->image.pitch, 2576);  // 642 x 4 rounded up to 16
  EXPECT_EQ(record->image.format.colorBits, 32);
  EXPECT_EQ(record->image.pixels, record->mf.rgbBuffer);
  EXPECT_EQ(record->imageNotOwned, 1);
  EXPECT_EQ(record->frameImage, &record->image);
  // 642 rounded up to 16 is 656. The chroma rows hold U and V interleaved, as the layout test
  // reads them, so 321 pairs take 642 bytes and also round to 656.
  EXPECT_EQ(record->mf.yPitch, 656);
  EXPECT_EQ(record->mf.uvPitch, 656);
  EXPECT_EQ(record->mf.uvWidth, 321u);
  EXPECT_EQ(record->mf.uvHeight, 181u);
  // No shaders: the first frame is converted at once.
  EXPECT_EQ(record->mf.rgbUpToDate, 1);
  EXPECT_EQ(record->mf.planesUpToDate, 0);
  EXPECT_EQ(record->playSpeed, 1.0);
  // The file holds no sound the decoder accepts.
  EXPECT_EQ(record->sound, -1);

  // For information only: the size, and nothing set up.
  int infoWidth = 0;
  int infoHeight = 0;
  int result = -1;
  // infoOnly 1 fills in the size without frame buffers. Reading and seeking then fail, and closing
  // still releases the reader.
  auto info = OpenRecord(1, &infoWidth, &infoHeight, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(infoWidth, 642);
  EXPECT_EQ(infoHeight, 362);
  EXPECT_EQ(info->mf.rgbBuffer, nullptr);
  EXPECT_EQ(ReadMFMovieFrame(info.get(), 1, 0, nullptr), -1);
  EXPECT_EQ(SeekPlatformMovieToFrame(info.get(), 0), -1);
  EXPECT_EQ(ClosePlatformMovie(info.get()), 0);
  EXPECT_EQ(info->mf.reader, nullptr);
}

// Each row scripts a buffer length and a patterned buffer, then checks that every Y, U and V byte
// came from the offset of the expected layout.
TEST_F(MediaFoundationMovieTest, ThePlaneLayoutIsTheFirstThatTheBufferLengthHolds) {
  UseScriptedReaders();
  struct Row {
    uint32_t width, height;
    uint64_t length;
    uint64_t yPitch, yRows, uvPitch, uvRows;
  } rows[] = {
      {642, 362, 348606, 642, 362, 321, 181},  // (2, 2, 1, 1)
      {642, 362, 351624, 644, 364, 322, 182},  // (4, 4, 2, 2)
      {642, 362, 377856, 656, 384, 328, 192},  // (16, 32, 8, 16)
      {642, 362, 400000, 656, 384, 328, 192},
      {640, 480, 460800, 640, 480, 320, 240},  // the first
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    gScript = ScriptedMovie{};
    gScript.width = row.width;
    gScript.height = row.height;
    gScript.length = row.length;
    gScript.patterned = true;
    int result = -1;
    auto movie = OpenRecord(0, nullptr, nullptr, &result);
    ASSERT_EQ(result, 0);
    const MediaFoundationMoviePart& mf = movie->mf;
    ASSERT_EQ(mf.rgbUpToDate, 1);
    int wrong = 0;
    for (uint32_t y = 0; y < row.height; ++y) {
      for (uint32_t x = 0; x < row.width; ++x) {
        // Each Y byte must equal the pattern at the source offset y × yPitch + x of the row's
        // layout, whatever pitch the decoder uses internally.
        wrong += mf.yBuffer[y * mf.yPitch + x] != PatternByte(y * row.yPitch + x);
      }
    }
    // U follows the padded Y plane, and V follows U's padded rows. In uvBuffer each pixel pair
    // holds U at the even byte and V at the odd one.
    const uint64_t u = row.yPitch * row.yRows;
    const uint64_t v = u + row.uvPitch * row.uvRows;
    for (uint32_t y = 0; y < row.height / 2; ++y) {
      for (uint32_t x = 0; x < row.width / 2; ++x) {
        wrong += mf.uvBuffer[y * mf.uvPitch + 2 * x] != PatternByte(u + y * row.uvPitch + x);
        wrong += mf.uvBuffer[y * mf.uvPitch + 2 * x + 1] != PatternByte(v + y * row.uvPitch + x);
      }
    }
    EXPECT_EQ(wrong, 0);
    ClosePlatformMovie(movie.get());
  }
  // A buffer too short for every layout is not read; the picture stays black.
  gScript = ScriptedMovie{};
  gScript.width = 642;
  gScript.height = 362;
  // One byte short of the tight 348606, so no layout fits.
  gScript.length = 348605;
  int result = -1;
  auto movie = OpenRecord(0, nullptr, nullptr, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(movie->mf.rgbUpToDate, 0);
  // Byte 2 is the first pixel's red, since the fixture checks read B, G, R and alpha in that
  // order.
  EXPECT_EQ(static_cast<const uint8_t*>(movie->image.pixels)[2], 0);
  ClosePlatformMovie(movie.get());
}

// Every damaged script must fail the open and leave no reader, media types or buffers behind, with
// every reader made already released.
TEST_F(MediaFoundationMovieTest, MoviesTheClockCannotRunAreRefusedAndReleased) {
  UseScriptedReaders();
  struct Row {
    const char* what;
    void (*damage)(ScriptedMovie&);
  } rows[] = {
      {"no rate", [](ScriptedMovie& m) { m.numerator = 0; }},
      {"no rate denominator", [](ScriptedMovie& m) { m.denominator = 0; }},
      {"negative rate", [](ScriptedMovie& m) { m.numerator = -25; }},
      {"no duration", [](ScriptedMovie& m) { m.duration = 0; }},
      {"less than a frame", [](ScriptedMovie& m) { m.duration = 399999; }},
      {"a frame count past 32 bits", [](ScriptedMovie& m) { m.duration = INT64_MAX; }},
      {"one frame past 32 bits", [](ScriptedMovie& m) { m.duration = (int64_t{INT32_MAX} + 1) * 400000; }},
      // Frame times that round to 0 in 100-ns units.
      {"just over ten million frames a second", [](ScriptedMovie& m) { m.numerator = 10000001; }},
      {"a fraction just over ten million", [](ScriptedMovie& m) { m.numerator = 20000001, m.denominator = 2; }},
      {"hundreds of millions of frames a second",
       [](ScriptedMovie& m) { m.numerator = 738227504, m.duration = 2000000; }},
      {"one pixel wide", [](ScriptedMovie& m) { m.width = 1; }},
      {"too large to address", [](ScriptedMovie& m) { m.width = m.height = 0x40000; }},
      // Addressable, but gigabytes of frame buffers.
      {"wider than any movie", [](ScriptedMovie& m) { m.width = 8194; }},
      {"taller than any movie", [](ScriptedMovie& m) { m.height = 8194; }},
      {"no aspect", [](ScriptedMovie& m) { m.hasAspect = false; }},
      {"no video", [](ScriptedMovie& m) { m.hasVideo = false; }},
      {"IYUV refused", [](ScriptedMovie& m) { m.setTypeResult = MF_E_INVALIDMEDIATYPE; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    gScript = ScriptedMovie{};
    row.damage(gScript);
    int result = 0;
    auto movie = OpenRecord(0, nullptr, nullptr, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(movie->mf.reader, nullptr);
    EXPECT_EQ(movie->mf.currentType, nullptr);
    EXPECT_EQ(movie->mf.outputType, nullptr);
    EXPECT_EQ(movie->mf.rgbBuffer, nullptr);
    EXPECT_EQ(movie->image.pixels, nullptr);
    EXPECT_EQ(ScriptedReader::live, 0);
  }
  // Just inside the limits: a frame time of one unit, and as many frames as the count holds.
  const struct {
    int32_t numerator;
    int64_t duration;
    int frameCount;
    int64_t timePerFrame;
  } limits[] = {{10000000, 4000000, 4000000, 1}, {25, int64_t{INT32_MAX} * 400000, INT32_MAX, 400000}};
  for (const auto& limit : limits) {
    SCOPED_TRACE(limit.numerator);
    gScript = ScriptedMovie{};
    gScript.numerator = limit.numerator;
    gScript.duration = limit.duration;
    gScript.times = {0};
    int result = -1;
    auto movie = OpenRecord(0, nullptr, nullptr, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(movie->mf.frameCount, limit.frameCount);
    EXPECT_EQ(movie->timePerFrame, limit.timePerFrame);
    ClosePlatformMovie(movie.get());
  }
  // A path longer than the record's field is refused before any reader.
  gReader = nullptr;
  auto movie = std::make_unique<MovieHandle>();
  const std::u16string longPath = folder_.Path().u16string() + u"/" + std::u16string(1600, u'x');
  EXPECT_EQ(OpenMovieWithMediaFoundation(movie.get(), longPath.c_str(), nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(gReader, nullptr);
}

TEST_F(MediaFoundationMovieTest, AFailedStartLogsAndTheShutdownEndsWhatWasStarted) {
  UseScriptedReaders();
  ShutdownMediaFoundation();
  gApiTable.MFStartup = reinterpret_cast<FARPROC>(&FailStartup);
  int result = 0;
  OpenRecord(0, nullptr, nullptr, &result);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(Logged("MFStartup Error\n"));
  EXPECT_EQ(gReader, nullptr);

  gApiTable.MFStartup = saved_.MFStartup;
  // With startup restored, shutdowns are counted. Two shutdown calls after one successful start
  // end it only once.
  gApiTable.MFShutdown = reinterpret_cast<FARPROC>(&CountShutdown);
  gShutdowns = 0;
  auto movie = OpenRecord(0, nullptr, nullptr, &result);
  EXPECT_EQ(result, 0);
  ClosePlatformMovie(movie.get());
  EXPECT_EQ(ShutdownMediaFoundation(), 0);
  EXPECT_EQ(ShutdownMediaFoundation(), 0);
  EXPECT_EQ(gShutdowns, 1);
}

TEST_F(MediaFoundationMovieTest, TheFrameShownFollowsTheClock) {
  UseScriptedReaders();
  // 40000000 units at 400000 per frame is 100 frames, each shown for 40 ms.
  gScript.duration = 40000000;  // 100 frames
  const int movie = OpenScripted();
  ASSERT_NE(movie, -1);
  EXPECT_EQ(Picture(movie), 0);
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  EXPECT_EQ(After(movie, 39), 0);
  EXPECT_EQ(After(movie, 1), 1);
  EXPECT_EQ(Picture(movie), 1);
  // Two frames due at once advance one; the next refresh catches up.
  EXPECT_EQ(After(movie, 80), 2);
  EXPECT_EQ(After(movie, 0), 3);
  // Samples behind the target are read past.
  const int reads = gReader->reads;
  // 520 ms is frame 13. Frames 4 through 13 are ten reads, and the frames passed over are never
  // shown.
  EXPECT_EQ(After(movie, 400), 13);
  EXPECT_EQ(Picture(movie), 13);
  EXPECT_EQ(gReader->reads - reads, 10);
  EXPECT_EQ(GetMoviePlayTime(movie), 520);
  EXPECT_EQ(GetMovieRecord(movie)->newFrame, 1);
  // Paused, the clock stands still.
  EXPECT_EQ(PauseMovieHandle(movie, 0), 0);
  EXPECT_EQ(After(movie, 5000), 13);
  EXPECT_EQ(PlayMovieHandle(movie, -1, 0), 0);
  // Play positions are in microseconds: 520 ms is 520000.
  EXPECT_EQ(GetMovieRecord(movie)->playPosition, 520000);
  EXPECT_EQ(After(movie, 40), 14);
  EXPECT_EQ(Picture(movie), 14);
  // Speed scales the clock.
  EXPECT_EQ(SetMoviePlaySpeed(movie, 2.0), 0);
  // At double speed, 200 ms of clock is 400 ms of movie, ten frames on from 14.
  EXPECT_EQ(After(movie, 200), 24);
  // Playing forward only reads on; it never seeks the reader.
  EXPECT_TRUE(gReader->positions.empty());
}

// At 30000/1001 a frame lasts 33.3666 ms, so 34 ms is just past frame 1's start. Resuming from the
// paused position must not fall back onto frame 0.
TEST_F(MediaFoundationMovieTest, ResumingARateThatIsNotWholeDoesNotStepBack) {
  UseScriptedReaders();
  gScript.numerator = 30000;
  gScript.denominator = 1001;
  gScript.duration = 100000000;
  const int movie = OpenScripted();
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  EXPECT_EQ(After(movie, 34), 1);
  EXPECT_EQ(PauseMovieHandle(movie, 0), 0);
  EXPECT_EQ(PlayMovieHandle(movie, -1, 0), 0);
  EXPECT_EQ(After(movie, 0), 1);
  EXPECT_TRUE(gReader->positions.empty());
}

TEST_F(MediaFoundationMovieTest, SeeksPositionTheReaderInsideTheMovie) {
  UseScriptedReaders();
  gScript.duration = 40000000;  // 100 frames
  const int movie = OpenScripted();
  ASSERT_NE(movie, -1);
  // The last frame's time works, the duration itself does not.
  EXPECT_EQ(SeekMovieHandle(movie, 3960), 0);
  EXPECT_EQ(gReader->positions.back(), 39600000);
  EXPECT_EQ(Target(movie), 99);
  EXPECT_EQ(Picture(movie), 99);
  EXPECT_EQ(SeekMovieHandle(movie, 4000), -1);
  EXPECT_EQ(SeekMovieHandle(movie, -1), -1);
  // The two refused seeks never reached the reader.
  EXPECT_EQ(gReader->positions.size(), 1u);

  MovieHandle* record = GetMovieRecord(movie);
  EXPECT_EQ(SeekPlatformMovieToFrame(record, 50), 0);
  // Frame 50 × 400000 is 20000000 units, or 2000000 µs of play position. Unlike a seek through the
  // handle, the picture is only marked stale.
  EXPECT_EQ(gReader->positions.back(), 20000000);
  EXPECT_EQ(record->playPosition, 2000000);
  EXPECT_EQ(record->mf.lastSampleFrame, -1);
  EXPECT_EQ(record->mf.rgbUpToDate, 0);
  // Read at the next stopped refresh.
  EXPECT_EQ(Picture(movie), 99);
  EXPECT_EQ(RefreshMovieFrame(movie, 0), 0);
  EXPECT_EQ(Picture(movie), 50);
  EXPECT_EQ(SeekPlatformMovieToFrame(record, 100), -1);
  EXPECT_EQ(SeekPlatformMovieToFrame(record, -1), -1);
  // A reader that cannot seek leaves the movie where it was.
  record->mf.reader->Release();
  gScript.setPositionResult = E_FAIL;
  record->mf.reader = new ScriptedReader(gScript);
  EXPECT_EQ(SeekMovieHandle(movie, 400), -1);
  EXPECT_EQ(SeekPlatformMovieToFrame(record, 10), -1);
  EXPECT_EQ(Target(movie), 50);
}

TEST_F(MediaFoundationMovieTest, ALoopingMovieWrapsThroughASeekAndAMovieOnceEnds) {
  UseScriptedReaders();
  // The default script: ten frames of 40 ms.
  const int movie = OpenScripted();  // 10 frames
  ASSERT_EQ(PlayMovieHandle(movie, 3, 0), 0);
  EXPECT_EQ(After(movie, 200), 5);
  // 920 ms is frame 23 of the clock, which wraps to 3 of a ten-frame movie. The wrap is a seek to
  // 3 × 400000.
  EXPECT_EQ(After(movie, 720), 3);  // frame 23 of the clock
  EXPECT_EQ(gReader->positions, std::vector<int64_t>{1200000});
  EXPECT_EQ(Picture(movie), 3);
  EXPECT_EQ(GetMovieRecord(movie)->playPosition, 120000);
  EXPECT_EQ(After(movie, 40), 4);
  EXPECT_EQ(GetMoviePlayState(movie), 1);

  const int once = OpenScripted();
  ASSERT_EQ(PlayMovieHandle(once, 0, 0), 0);
  // Played once, the movie stops on its last frame however far the clock runs.
  EXPECT_EQ(After(once, 5000), 9);
  EXPECT_EQ(Picture(once), 9);
  EXPECT_EQ(GetMoviePlayState(once), 0);
  EXPECT_EQ(GetMovieRecord(once)->stopped, 1);
}

// Movies written by FFmpeg's encoders, through the stand-in.
Bytes FixtureMovie(const char* container, const char* video, const char* audio, int frames,
                   int audioMilliseconds = 1000) {
  // The sound is written at 22050 Hz, the frequency the tests expect back and double at speed 2.
  MediaFileSpec spec;
  spec.container = container;
  spec.videoCodec = video;
  spec.audioCodec = audio;
  spec.frames = frames;
  spec.sampleRate = 22050;
  spec.audioMilliseconds = audioMilliseconds;
  return WriteMediaFile(spec);
}

TEST_F(MediaFoundationMovieTest, Mp4AviAndAsfMoviesPlayWithTheirSound) {
  struct Row {
    const char* name;
    const char* container;
    const char* video;
    const char* audio;
  } rows[] = {{"clip.mp4", "mp4", "mpeg4", "aac"},
              {"clip.avi", "avi", "mpeg4", "aac"},
              {"clip.wmv", "asf", "msmpeg4", "wmav2"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.container);
    const Bytes bytes = FixtureMovie(row.container, row.video, row.audio, 25);
    ASSERT_FALSE(bytes.empty());
    int width = 0;
    int height = 0;
    const int movie = Open(row.name, bytes, &width, &height);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    const MovieHandle* record = GetMovieRecord(movie);
    EXPECT_EQ(HasMFMovieReader(record), 1);
    EXPECT_EQ(record->mf.rateNumerator, 25);
    EXPECT_EQ(record->mf.rateDenominator, 1);
    // The sound's priming can move the pictures of AVI and ASF files a frame or two later.
    const int shift = std::string(row.container) == "mp4" ? 0 : 2;
    EXPECT_NEAR(GetMovieFrameCount(movie), 25 + shift, shift + 1);
    ASSERT_NE(record->sound, -1);
    EXPECT_EQ(record->soundFrequency, 22050);
    EXPECT_NEAR(record->soundTotalTime, 1000, 100);
    // Frame 0's colour: Y 32, U 64, V 192 is about B 0, G 0, R 121.
    EXPECT_EQ(FixtureFrame(movie), 0);
    // The pixel at row 20, column 30, four bytes per pixel.
    const auto* pixel = static_cast<const uint8_t*>(record->image.pixels) + record->image.pitch * 20 + 4 * 30;
    EXPECT_LE(pixel[0], 6);
    EXPECT_LE(pixel[1], 6);
    EXPECT_NEAR(pixel[2], 121, 6);
    EXPECT_EQ(pixel[3], 255);

    ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
    EXPECT_EQ(IsSoundHandlePlaying(record->sound), 1);
    EXPECT_EQ(After(movie, 120), 3);
    EXPECT_NEAR(FixtureFrame(movie), 3 - shift, shift);
    EXPECT_EQ(After(movie, 400), 13);
    EXPECT_NEAR(FixtureFrame(movie), 13 - shift, shift);
    // The sound's pitch follows the speed.
    EXPECT_EQ(SetMoviePlaySpeed(movie, 2.0), 0);
    // Doubling the speed doubles the sound's frequency: 22050 becomes 44100.
    EXPECT_EQ(GetSoundHandleFrequency(record->sound), 44100);
    EXPECT_EQ(SetMovieHandleVolume(5000, movie), 0);
    EXPECT_EQ(DeleteGraphHandle(movie), 0);
  }
}

TEST_F(MediaFoundationMovieTest, SeeksLandOnTheirFrameAndALoopRestartsTheSound) {
  const Bytes bytes = FixtureMovie("mp4", "mpeg4", "aac", 20, 800);
  const int movie = Open("loop.mp4", bytes);
  ASSERT_NE(movie, -1);
  const int sound = GetMovieRecord(movie)->sound;
  ASSERT_NE(sound, -1);
  const int frames = GetMovieFrameCount(movie);
  ASSERT_GE(frames, 20);
  // Back from beyond a key frame: the reader reads on to the frame.
  EXPECT_EQ(SeekMovieHandle(movie, 600), 0);
  EXPECT_EQ(FixtureFrame(movie), 15);
  // Seeking back moves the sound too, to the same 200 ms.
  EXPECT_EQ(SeekMovieHandle(movie, 200), 0);
  EXPECT_EQ(FixtureFrame(movie), 5);
  EXPECT_EQ(GetSoundHandlePlayTime(sound), 200);
  // The last frame's start is accepted; the full length is refused.
  EXPECT_EQ(SeekMovieHandle(movie, frames * 40 - 40), 0);
  EXPECT_EQ(SeekMovieHandle(movie, frames * 40), -1);

  EXPECT_EQ(SeekMovieHandle(movie, 0), 0);
  ASSERT_EQ(PlayMovieHandle(movie, 3, 0), 0);
  EXPECT_EQ(After(movie, 400), 10);
  StopSoundHandle(sound, 0);
  SetSoundHandlePlayTime(100, sound);
  // The clock reaches frames × 40 + 200 ms, which wraps to 200 ms, frame 5. The wrap restarts the
  // stopped sound at the matching time.
  EXPECT_EQ(After(movie, uint32_t(frames * 40 - 200)), 5);
  EXPECT_EQ(FixtureFrame(movie), 5);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
  EXPECT_EQ(GetSoundHandlePlayTime(sound), 200);
}

TEST_F(MediaFoundationMovieTest, AnArchiveMemberPlaysFromATemporaryCopyDeletedWithTheMovie) {
  // Files are read through the archive layer, and Data.yorv stands for the Data folder, so the
  // member path below resolves into the archive.
  InstallFileAccessTableWide(nullptr);
  SetArchiveExtensionWide(u"yorv");
  ArchiveWriter writer;
  writer.AddFile("Movie/op.mp4", FixtureMovie("mp4", "mpeg4", "", 5), ArchiveCoding::Lz);
  writer.AddFile("Movie/bad.mp4", EncodedBytes(3000, 0x5A), ArchiveCoding::Lz);
  folder_.Write("Data.yorv", writer.Build());
  const std::u16string member = (folder_.Path() / "Data/Movie/op.mp4").u16string();
  // The member exists only inside the archive, so the movie must play from a copy.
  const int movie = OpenMovieHandle(-1, nullptr, member.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(movie, -1);
  const MovieHandle* record = GetMovieRecord(movie);
  EXPECT_EQ(record->tempFile, 1);
  const std::u16string copy = record->path;
  const std::u16string name = copy.substr(copy.find_last_of(u"\\/") + 1);
  // The platform's own name: the member's extension is not kept.
  EXPECT_EQ(name.substr(0, 3), u"tmp");
  EXPECT_EQ(name.find(u".mp4"), std::u16string::npos);
  EXPECT_EQ(FixtureFrame(movie), 0);
  EXPECT_EQ(GetMovieFrameCount(movie), 5);
  void* stream = FileAccessOpen(copy.c_str(), 0, 1, 0);
  ASSERT_NE(stream, nullptr);
  FileOpsClose(stream);
  EXPECT_EQ(DeleteGraphHandle(movie), 0);
  // Deleting the movie deletes the copy.
  EXPECT_EQ(FileAccessOpen(copy.c_str(), 0, 1, 0), nullptr);

  // A copy that the reader cannot play either is not left behind.
  auto bad = std::make_unique<MovieHandle>();
  const std::u16string badMember = (folder_.Path() / "Data/Movie/bad.mp4").u16string();
  // The failed open leaves tempFile at 0, but the record's path names the copy, which must already
  // be gone.
  EXPECT_EQ(OpenMovieWithMediaFoundation(bad.get(), badMember.c_str(), nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(bad->tempFile, 0);
  EXPECT_NE(std::u16string(bad->path), badMember);
  EXPECT_EQ(FileAccessOpen(bad->path, 0, 1, 0), nullptr);
  // Drops the archive and the extension so later tests see plain folders.
  CloseUnreferencedArchives(1);
  SetArchiveExtensionWide(nullptr);
}

// A movie in the game's folder, or in its archive, that is a playlist naming
// a movie elsewhere: nothing there is opened, and the open fails the same
// whether that movie exists or not.
TEST_F(MediaFoundationMovieTest, APlaylistMovieOpensNothingOutsideTheGameFolder) {
  // The canonical path makes the absolute playlist entry name the file exactly.
  const std::filesystem::path outside = std::filesystem::canonical(folder_.Path()) / "outside";
  std::filesystem::create_directories(folder_.Path() / "game/Data/Movie");
  std::filesystem::create_directories(outside);
  const Bytes movie = FixtureMovie("mpegts", "mpeg4", "aac", 10);
  ASSERT_FALSE(movie.empty());
  const std::string secret = (outside / "private.ts").string();
  // Three levels up from game/Data/Movie is the scratch folder, so this names the same outside
  // file as the absolute entry.
  folder_.Write("game/Data/Movie/relative.mp4", WriteHlsPlaylist("../../../outside/private.ts"));
  folder_.Write("game/Data/Movie/absolute.mp4", WriteHlsPlaylist(secret));
  InstallFileAccessTableWide(nullptr);
  SetArchiveExtensionWide(u"yorv");
  ArchiveWriter writer;
  writer.AddFile("Movie/packed.mp4", WriteHlsPlaylist(secret), ArchiveCoding::Lz);
  folder_.Write("game/Data.yorv", writer.Build());
  // Watches only the outside folder. Touched is read before each open, so the check after the open
  // covers the open alone.
  FolderWatch watch(outside);
  for (const char* name : {"relative.mp4", "absolute.mp4", "packed.mp4"}) {
    SCOPED_TRACE(name);
    const std::u16string path = (folder_.Path() / "game/Data/Movie" / name).u16string();
    for (const bool present : {true, false}) {
      SCOPED_TRACE(present ? "present" : "missing");
      if (present) {
        // Each name is tried with the target file present and removed, and both cases must fail
        // the same way.
        folder_.Write("outside/private.ts", movie);
      } else {
        std::filesystem::remove(secret);
      }
      watch.Touched();
      auto record = std::make_unique<MovieHandle>();
      record->yPlaneGraph = record->uvPlaneGraph = record->sound = -1;
      EXPECT_EQ(OpenMovieWithMediaFoundation(record.get(), path.c_str(), nullptr, nullptr, 0, nullptr), -1);
      EXPECT_EQ(record->mf.reader, nullptr);
      EXPECT_EQ(record->tempFile, 0);
      EXPECT_FALSE(watch.Touched());
      // Releases a reader or copy that a failed expectation let through, so the next round starts
      // clean.
      if (record->mf.reader != nullptr) CloseMFMovie(record.get());
      DeleteMovieTempCopy(record.get());
    }
  }
  CloseUnreferencedArchives(1);
  SetArchiveExtensionWide(nullptr);
}

}  // namespace
