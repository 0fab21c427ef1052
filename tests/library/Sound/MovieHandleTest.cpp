// Movie handles over Theora movies from the fixture writer, with the sound
// system on the paused audio engine (the movie's sound is driven by hand) and
// the clock frozen: the frame shown follows the movie's own clock.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>

#include "Sound/MovieHandle.h"
#include "Sound/SoundActivation.h"
#include "Sound/TheoraDecoder.h"
#include "fuzz/OggRepair.h"
#include "platform/TestClock.h"
#include "tests/fixtures/MovieWriter.h"
#include "tests/library/Sound/HeapGrowthWatch.h"
#include "tests/library/Sound/SoundSystemTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using sound_system_test::Bytes;

Bytes Movie(int frames, int soundMilliseconds = 0, uint32_t numerator = 25, uint32_t denominator = 1) {
  TheoraMovieSpec spec;
  spec.frames = frames;
  spec.soundMilliseconds = soundMilliseconds;
  spec.rateNumerator = numerator;
  spec.rateDenominator = denominator;
  return WriteTheoraMovie(spec);
}

class MovieHandleTest : public sound_system_test::SoundSystemTest {
 protected:
  void SetUp() override {
    SoundSystemTest::SetUp();
    platform::TestClockFreeze();
    ASSERT_EQ(SetupMovieHandleType(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(EndMovieHandleType(), 0);
    platform::TestClockRelease();
    SoundSystemTest::TearDown();
  }

  // A movie from a memory image that stays alive while the test runs.
  int Open(Bytes bytes) {
    images_.push_back(std::move(bytes));
    const Bytes& image = images_.back();
    return OpenMovieHandle(-1, nullptr, nullptr, image.data(), static_cast<int>(image.size()), nullptr,
                           nullptr, 0, 0, nullptr);
  }

  static int Frame(int movie) { return GetTheoraCurrentFrame(GetMovieRecord(movie)->decoder); }

  // The frame shown after the clock moved on by milliseconds.
  static int After(int movie, uint32_t milliseconds) {
    platform::TestClockAdvance(milliseconds);
    EXPECT_EQ(RefreshMovieFrame(movie, 0), 0);
    return Frame(movie);
  }

  std::list<Bytes> images_;
};

TEST_F(MovieHandleTest, OpensFromAFileAndFromMemory) {
  ScratchFolder folder("movie");
  const std::filesystem::path path = folder.Path() / "clip.ogv";
  const Bytes bytes = Movie(12, 0, 30000, 1001);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const std::u16string wide = path.u16string();
  int width = 0;
  int height = 0;
  const int fromFile = OpenMovieHandle(7, nullptr, wide.c_str(), nullptr, 0, &width, &height, 0, 0, nullptr);
  ASSERT_NE(fromFile, -1);
  EXPECT_EQ((fromFile & HandleTypeBits) >> HandleTypeShift, HandleTypeMovie);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  const MovieHandle* record = GetMovieRecord(fromFile);
  EXPECT_EQ(record->graph, 7);
  EXPECT_EQ(record->theora, 1);
  EXPECT_EQ(record->memoryStream, 0);
  EXPECT_EQ(record->frameRate, 30000.0 / 1001.0);
  EXPECT_EQ(record->totalTime, 400);  // 1000 / 29.97 x 12 = 400.4
  EXPECT_EQ(record->stopped, 1);
  EXPECT_EQ(record->playing, 0);
  EXPECT_EQ(record->playType, 1);
  EXPECT_EQ(record->sound, -1);
  EXPECT_EQ(GetMovieFrameCount(fromFile), 12);
  EXPECT_EQ(GetMovieFrameDuration(fromFile), 33366);
  EXPECT_EQ(GetMoviePlayState(fromFile), 0);
  EXPECT_EQ(record->frameImage, &record->decoder->rgbImage);
  EXPECT_TRUE(RecordedCalls().empty());

  const int fromMemory = Open(Movie(10));
  ASSERT_NE(fromMemory, -1);
  EXPECT_EQ(GetMovieRecord(fromMemory)->memoryStream, 1);
  EXPECT_EQ(GetMovieFrameCount(fromMemory), 10);
  EXPECT_EQ(GetMovieFrameDuration(fromMemory), 40000);

  EXPECT_EQ(DeleteGraphHandle(fromFile), 0);
  EXPECT_EQ(GetMovieRecord(fromFile), nullptr);
  EXPECT_EQ(GetMoviePlayState(fromFile), -1);
}

TEST_F(MovieHandleTest, InputTheDecoderRefusesFailsWithTheLogLine) {
  // A memory image: no platform attempt.
  const int count = HandleTypeTable[HandleTypeMovie].count;
  EXPECT_EQ(Open(Bytes(64, 0x4F)), -1);
  EXPECT_TRUE(RecordedCalls().empty());
  EXPECT_TRUE(Logged("ムービーファイルオープン処理時に失敗しました\n"));
  // A file goes on to the platform frameworks, which decline here.
  ScratchFolder folder("movie");
  const std::filesystem::path path = folder.Path() / "clip.avi";
  std::ofstream(path, std::ios::binary) << "RIFF....AVI ";
  const std::u16string wide = path.u16string();
  EXPECT_EQ(OpenMovieHandle(1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 2, 0, nullptr), -1);
  // Media Foundation cannot read the file, and no DirectShow graph is had here.
  EXPECT_TRUE(Logged("CoCreateInstance Error : CLSID_FilterGraph\n"));
  EXPECT_TRUE(Logged("ムービーファイルオープン処理時にエラーが発生しました\n"));
  EXPECT_EQ(HandleTypeTable[HandleTypeMovie].count, count);
}

TEST_F(MovieHandleTest, TheSoundIsTheVorbisTrackOfTheSameImage) {
  const int movie = Open(Movie(10, 600));
  ASSERT_NE(movie, -1);
  const MovieHandle* record = GetMovieRecord(movie);
  ASSERT_NE(record->sound, -1);
  EXPECT_EQ(record->soundFrequency, 22050);
  EXPECT_EQ(record->soundTotalTime, 600);
  EXPECT_EQ(record->soundOutlastsVideo, 1);
  // Without the sound for information only.
  images_.push_back(Movie(10, 600));
  const int info = OpenMovieHandle(-1, nullptr, nullptr, images_.back().data(), static_cast<int>(images_.back().size()),
                                   nullptr, nullptr, 0, 1, nullptr);
  EXPECT_EQ(GetMovieRecord(info)->sound, -1);
}

// A movie from a file whose Vorbis track declares 255 channels at 200 kHz
// (102 MB a second): its sound streams from the file through a ring no
// larger than the track can fill, not the 13 seconds of its rate (1.3 GB).
TEST_F(MovieHandleTest, ASoundTrackOfAHugeRateStreamsThroughARingNoLargerThanItCanFill) {
  Bytes bytes = Movie(10, 600);
  const uint8_t head[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  const auto id = std::search(bytes.begin(), bytes.end(), std::begin(head), std::end(head));
  ASSERT_GT(bytes.end() - id, 16);
  // After the packet type and name: the version, the channels, then the rate.
  id[11] = 255;
  for (int i = 0; i < 4; ++i) id[12 + i] = static_cast<uint8_t>(200000 >> (8 * i));
  fuzz_ogg::RepairPages(bytes);
  ScratchFolder folder("movie");
  const std::filesystem::path path = folder.Path() / "clip.ogv";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const std::u16string wide = path.u16string();
  const size_t before = GetTrackedAllocBytes();
  int movie = -1;
  {
    sound_system_test::HeapGrowthWatch watch;
    movie = OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, nullptr);
    EXPECT_LT(sound_system_test::HeapGrowthWatch::MostTracked(), before + (100u << 20));
  }
  ASSERT_NE(movie, -1);
  const int sound = GetMovieRecord(movie)->sound;
  ASSERT_NE(sound, -1);
  const SoundHandle* track = Record(sound);
  EXPECT_EQ(track->format.nChannels, 255);
  EXPECT_EQ(track->format.nSamplesPerSec, 200000u);
  EXPECT_EQ(track->files[0].storageType, SoundStorageFile);
  // The track was made mono at 22,050 Hz: 600 ms of its declared frames
  // (6.7 MB) are more than its file can honestly hold, which bounds the ring
  // to 4 MiB in whole frames.
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 13230);
  EXPECT_EQ(track->ringSize, (4 << 20) / 510 * 510);
}

TEST_F(MovieHandleTest, TheFrameShownFollowsTheClock) {
  const int movie = Open(Movie(100));
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  EXPECT_EQ(After(movie, 0), 0);
  EXPECT_EQ(After(movie, 39), 0);
  EXPECT_EQ(After(movie, 1), 1);
  EXPECT_EQ(After(movie, 1000), 26);
  EXPECT_EQ(GetMoviePlayTime(movie), 1040);
  // Stopped, the clock stands still.
  EXPECT_EQ(PauseMovieHandle(movie, 0), 0);
  EXPECT_EQ(After(movie, 5000), 26);
  EXPECT_EQ(PlayMovieHandle(movie, -1, 0), 0);
  EXPECT_EQ(After(movie, 80), 28);
  // A rate that is not whole: the clock counts in 16.16 frames a second.
  const int ntsc = Open(Movie(40, 0, 30000, 1001));
  ASSERT_EQ(PlayMovieHandle(ntsc, 1, 0), 0);
  // (int)(29.97 x 65536) = 1964115, so frame 30 is due only after 1001.0005 ms.
  EXPECT_EQ(After(ntsc, 1001), 29);
  EXPECT_EQ(After(ntsc, 1), 30);
}

TEST_F(MovieHandleTest, ALoopingMovieWrapsAndRestartsItsShorterSoundOnce) {
  const int movie = Open(Movie(10, 200));
  const int sound = GetMovieRecord(movie)->sound;
  ASSERT_NE(sound, -1);
  ASSERT_EQ(PlayMovieHandle(movie, 3, 0), 0);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
  EXPECT_EQ(After(movie, 200), 5);
  StopSoundHandle(sound, 0);
  SetSoundHandlePlayTime(100, sound);
  EXPECT_EQ(After(movie, 720), 3);  // frame 23 of the clock
  EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
  EXPECT_EQ(GetSoundHandlePlayTime(sound), 0);
  EXPECT_EQ(GetMovieRecord(movie)->newFrame, 1);
  // Frame by frame there is no wrap and no restart.
  StopSoundHandle(sound, 0);
  EXPECT_EQ(After(movie, 40), 4);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
  EXPECT_EQ(GetMoviePlayState(movie), 1);

  // A sound that outlasts the picture is not restarted.
  const int longer = Open(Movie(10, 1000));
  const int longSound = GetMovieRecord(longer)->sound;
  ASSERT_EQ(PlayMovieHandle(longer, 3, 0), 0);
  EXPECT_EQ(After(longer, 200), 5);
  StopSoundHandle(longSound, 0);
  EXPECT_EQ(After(longer, 720), 3);
  EXPECT_EQ(IsSoundHandlePlaying(longSound), 0);
}

TEST_F(MovieHandleTest, AMovieEndsOnItsLastFrameOnceItsSoundIsSilent) {
  const int movie = Open(Movie(10, 1000));
  const int sound = GetMovieRecord(movie)->sound;
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  EXPECT_EQ(After(movie, 600), 9);
  EXPECT_EQ(After(movie, 100), 9);
  EXPECT_EQ(GetMoviePlayState(movie), 1);
  StopSoundHandle(sound, 0);
  EXPECT_EQ(After(movie, 1), 9);
  EXPECT_EQ(GetMoviePlayState(movie), 0);
  EXPECT_EQ(GetMovieRecord(movie)->stopped, 1);
  // Without a sound it ends at the refresh after its last frame came.
  const int silent = Open(Movie(10));
  ASSERT_EQ(PlayMovieHandle(silent, 0, 0), 0);
  EXPECT_EQ(GetMovieRecord(silent)->playType, 1);
  EXPECT_EQ(After(silent, 5000), 9);
  EXPECT_EQ(GetMoviePlayState(silent), 1);
  EXPECT_EQ(After(silent, 0), 9);
  EXPECT_EQ(GetMoviePlayState(silent), 0);
}

TEST_F(MovieHandleTest, PlaySpeedScalesTheClockAndTheSound) {
  const int movie = Open(Movie(100, 500));
  const int sound = GetMovieRecord(movie)->sound;
  EXPECT_EQ(SetMoviePlaySpeed(movie, 2.0), 0);
  EXPECT_EQ(GetSoundHandleFrequency(sound), 44100);
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  EXPECT_EQ(After(movie, 100), 5);
  EXPECT_EQ(GetMovieRecord(movie)->playPosition, 200000);
  // Within a hair of 1.0 the speed counts as 1.0, though its 16.16 value is 65535.
  EXPECT_EQ(SetMoviePlaySpeed(movie, 0.9999999995), 0);
  After(movie, 1000);
  EXPECT_EQ(GetMovieRecord(movie)->playPosition, 1200000);
  EXPECT_EQ(SetMoviePlaySpeed(movie, 1.0000000001), 0);
  After(movie, 1000);
  EXPECT_EQ(GetMovieRecord(movie)->playPosition, 2200000);
  // Speeds without a 16.16 value are refused.
  EXPECT_EQ(SetMoviePlaySpeed(movie, -1.0), -1);
  EXPECT_EQ(SetMoviePlaySpeed(movie, std::nan("")), -1);
  EXPECT_EQ(SetMoviePlaySpeed(movie, 1e300), -1);
  EXPECT_EQ(GetMovieRecord(movie)->playSpeed, 1.0000000001);
}

TEST_F(MovieHandleTest, PositionsPastTwoToTheThirtyOneMicrosecondsStayExact) {
  const int movie = Open(Movie(10));
  ASSERT_EQ(PlayMovieHandle(movie, 3, 0), 0);
  // 2,147,484,000 us: frame 53,687 of the clock, 7 of the loop.
  EXPECT_EQ(After(movie, 2147484), 7);
  EXPECT_EQ(GetMovieRecord(movie)->playPosition, 2147484000);
  EXPECT_EQ(SetMoviePlaySpeed(movie, 2.0), 0);
  // 2,147,484,000 + 4,294,968,000 us: frame 161,061.
  EXPECT_EQ(After(movie, 2147484), 1);
  EXPECT_EQ(GetMovieRecord(movie)->playPosition, 6442452000);
}

TEST_F(MovieHandleTest, DeactivationPausesRunningMoviesAndResumesOnlyThose) {
  const int running = Open(Movie(100));
  const int paused = Open(Movie(100));
  ASSERT_EQ(PlayMovieHandle(running, 1, 0), 0);
  ASSERT_EQ(PlayMovieHandle(paused, 1, 0), 0);
  EXPECT_EQ(After(running, 400), 10);
  EXPECT_EQ(PauseMovieHandle(paused, 0), 0);
  EXPECT_EQ(PauseAllMovies(), 0);
  EXPECT_EQ(GetMovieRecord(running)->stopped, 1);
  EXPECT_EQ(GetMovieRecord(running)->playing, 1);
  EXPECT_EQ(After(running, 4000), 10);
  EXPECT_EQ(ResumePausedMovies(), 0);
  EXPECT_EQ(GetMovieRecord(running)->stopped, 0);
  EXPECT_EQ(GetMovieRecord(paused)->stopped, 1);
  EXPECT_EQ(After(running, 40), 11);
  EXPECT_EQ(Frame(paused), 10);
  // Play on a running movie changes nothing, not even the play type; the
  // resume-only play does not restart a movie the game paused.
  EXPECT_EQ(PlayMovieHandle(running, 3, 0), 0);
  EXPECT_EQ(GetMovieRecord(running)->playType, 1);
  EXPECT_EQ(PlayMovieHandle(paused, -1, 1), 0);
  EXPECT_EQ(GetMovieRecord(paused)->stopped, 1);
  EXPECT_EQ(EndMovieHandleType(), 0);
  EXPECT_EQ(PauseAllMovies(), -1);
  EXPECT_EQ(ResumePausedMovies(), -1);
  ASSERT_EQ(SetupMovieHandleType(), 0);
}

TEST_F(MovieHandleTest, SeeksStayInsideTheMovie) {
  const int movie = Open(Movie(10, 300));
  const int sound = GetMovieRecord(movie)->sound;
  EXPECT_EQ(SeekMovieHandle(movie, 400), -1);  // the total time
  EXPECT_EQ(SeekMovieHandle(movie, -1), -1);
  EXPECT_EQ(Frame(movie), 0);
  EXPECT_EQ(SeekMovieHandle(movie, 399), 0);
  EXPECT_EQ(Frame(movie), 9);
  EXPECT_EQ(GetMovieRecord(movie)->playPosition, 360000);
  EXPECT_EQ(SeekMovieHandle(movie, 120), 0);
  EXPECT_EQ(Frame(movie), 3);
  EXPECT_EQ(GetSoundHandlePlayTime(sound), 120);
  // A stopped movie keeps its clock; playing goes on from the frame sought.
  EXPECT_EQ(After(movie, 1000), 3);
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  EXPECT_EQ(After(movie, 40), 4);
  EXPECT_EQ(SetMovieHandleVolume(5000, movie), 0);
  EXPECT_EQ(SetMovieHandleVolume(5000, movie + 1), -1);
}

// A header's rate may be far outside what times in milliseconds hold: the
// times then take the processor's out-of-range integer, as its conversion gives.
TEST_F(MovieHandleTest, TimesBeyondThirtyTwoBitsOfARateFromTheHeaderDoNotOverflow) {
  const int slow = Open(Movie(3, 0, 1, 0xFFFFFFFFu));
  ASSERT_NE(slow, -1);
  EXPECT_EQ(GetMovieRecord(slow)->totalTime, INT32_MIN);
  EXPECT_EQ(GetMovieFrameDuration(slow), INT32_MIN);
  const int fast = Open(Movie(3, 0, 0xFFFFFFFFu, 1));
  ASSERT_NE(fast, -1);
  EXPECT_EQ(GetMovieFrameDuration(fast), 0);
  SeekTheoraTime(GetMovieRecord(fast)->decoder, int64_t{1} << 40);
  EXPECT_EQ(Frame(fast), 0);
}

TEST_F(MovieHandleTest, TheFrameCallbackRunsOnEveryRefresh) {
  const int movie = Open(Movie(10));
  static int calls = 0;
  static int32_t seen = 0;
  calls = 0;
  EXPECT_EQ(SetMovieFrameCallback(movie, [](MovieHandle*, int32_t data) { ++calls, seen = data; }, 77), 0);
  EXPECT_EQ(RefreshMovieFrame(movie, 0), 0);
  EXPECT_EQ(RefreshMovieFrame(movie, 1), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, 77);
  EXPECT_EQ(GetMovieRecord(movie)->callbackRan, 1);
  EXPECT_EQ(ReleaseMovieDecodeSurface(movie), 0);
  EXPECT_EQ(GetMovieRecord(movie)->decoder->surfaceLost, 1);
  EXPECT_EQ(RefreshMovieFrame(-1, 0), -1);
}

}  // namespace
