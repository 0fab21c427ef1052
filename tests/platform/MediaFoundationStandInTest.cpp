// The Media Foundation stand-in's source reader over FFmpeg: movies and
// sounds written by FFmpeg's own encoders, read back as IYUV and PCM.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Paths.h"
#include "platform/Threads.h"
#include "platform/media/Ffmpeg.h"
#include "platform/media/IyuvFrame.h"
#include "platform/media/MediaFoundation.h"
#include "tests/fixtures/MediaFileWriter.h"
#include "tests/fixtures/MovieWriter.h"
#include "tests/fixtures/SoundWriters.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaitFor.h"

// The address sanitizer sees no access the C library makes, so a condition
// variable signalled after its owner freed it goes unseen. A read of the
// first byte, made here in checked code, shows it.
extern "C" int pthread_cond_signal(pthread_cond_t* cond) {
  using Signal = int (*)(pthread_cond_t*);
  static const Signal real = reinterpret_cast<Signal>(dlvsym(RTLD_NEXT, "pthread_cond_signal", "GLIBC_2.3.2"));
  (void)*reinterpret_cast<volatile const unsigned char*>(cond);
  return real(cond);
}
extern "C" int pthread_cond_broadcast(pthread_cond_t* cond) {
  using Signal = int (*)(pthread_cond_t*);
  static const Signal real = reinterpret_cast<Signal>(dlvsym(RTLD_NEXT, "pthread_cond_broadcast", "GLIBC_2.3.2"));
  (void)*reinterpret_cast<volatile const unsigned char*>(cond);
  return real(cond);
}

namespace {

using namespace platform;

// A file holding the bytes for the test's lifetime.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/mf-standin-XXXXXX";
    const int descriptor = mkstemp(name);
    close(descriptor);
    path_ = name;
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { std::remove(path_.c_str()); }
  std::u16string Wide() const { return Utf8ToUtf16(path_); }

 private:
  std::string path_;
};

IMFSourceReader* OpenReader(const TempFile& file) {
  IMFSourceReader* reader = nullptr;
  const std::u16string path = file.Wide();
  EXPECT_EQ(MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader), S_OK);
  return reader;
}

void AskForIyuv(IMFSourceReader* reader) {
  IMFMediaType* type = nullptr;
  ASSERT_EQ(MFCreateMediaType(&type), S_OK);
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
  EXPECT_EQ(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, type), S_OK);
  type->Release();
}

HRESULT AskForPcm(IMFSourceReader* reader) {
  IMFMediaType* pcm = nullptr;
  MFCreateMediaType(&pcm);
  pcm->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  pcm->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
  const HRESULT set = reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, pcm);
  pcm->Release();
  return set;
}

// A file of FFmpeg's muxer `container` with a track of each encoder named
// ("" for none).
std::vector<uint8_t> ContainerFile(const char* container, const char* video, const char* audio, int frames,
                                   int sampleRate) {
  MediaFileSpec spec;
  spec.container = container;
  spec.videoCodec = video;
  spec.audioCodec = audio;
  spec.frames = frames;
  spec.sampleRate = sampleRate;
  return WriteMediaFile(spec);
}

struct ReadFrame {
  HRESULT result = E_FAIL;
  DWORD flags = 0;
  LONGLONG time = -1;
  std::vector<BYTE> bytes;
};

ReadFrame Next(IMFSourceReader* reader) {
  ReadFrame frame;
  IMFSample* sample = nullptr;
  frame.result =
      reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &frame.flags, &frame.time, &sample);
  if (sample != nullptr) {
    IMFMediaBuffer* buffer = nullptr;
    sample->GetBufferByIndex(0, &buffer);
    BYTE* data = nullptr;
    DWORD length = 0;
    buffer->Lock(&data, nullptr, &length);
    frame.bytes.assign(data, data + length);
    buffer->Unlock();
    buffer->Release();
    sample->Release();
  }
  return frame;
}

TEST(MediaFoundationStandIn, Mp4VideoGivesIyuvFramesWithSizeRateAndTimes) {
  MediaFileSpec spec;
  spec.videoCodec = "mpeg4";
  spec.width = 642;
  spec.height = 362;
  spec.rateNumerator = 30000;
  spec.rateDenominator = 1001;
  spec.frames = 6;
  TempFile file(WriteMediaFile(spec));
  IMFSourceReader* reader = OpenReader(file);
  ASSERT_NE(reader, nullptr);
  IMFMediaType* type = nullptr;
  ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type), S_OK);
  UINT64 size = 0;
  UINT64 rate = 0;
  UINT64 aspect = 0;
  type->GetUINT64(MF_MT_FRAME_SIZE, &size);
  type->GetUINT64(MF_MT_FRAME_RATE, &rate);
  type->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &aspect);
  EXPECT_EQ(size, (642ull << 32) | 362);
  EXPECT_EQ(rate, (30000ull << 32) | 1001);
  EXPECT_EQ(aspect, (1ull << 32) | 1);
  type->Release();
  AskForIyuv(reader);
  PROPVARIANT duration{};
  ASSERT_EQ(reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration), S_OK);
  EXPECT_EQ(duration.vt, VT_UI8);
  EXPECT_NEAR(static_cast<double>(duration.uhVal), 6 * 333667.0, 333667.0);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const ReadFrame frame = Next(reader);
    ASSERT_EQ(frame.result, S_OK);
    EXPECT_EQ(frame.flags, 0u);
    EXPECT_NEAR(static_cast<double>(frame.time), i * 333666.67, 1.0);
    // Y 642 x 362, then U and V 321 x 181.
    ASSERT_EQ(frame.bytes.size(), 348606u);
    const MovieFrameYuv color = MovieFrameColor(i);
    EXPECT_NEAR(frame.bytes[642 * 100 + 300], color.y, 3);
    EXPECT_NEAR(frame.bytes[642 * 362 + 321 * 90 + 100], color.u, 3);
    EXPECT_NEAR(frame.bytes[642 * 362 + 321 * 181 + 321 * 90 + 100], color.v, 3);
  }
  const ReadFrame end = Next(reader);
  EXPECT_EQ(end.result, S_OK);
  EXPECT_EQ(end.flags, MF_SOURCE_READERF_ENDOFSTREAM);
  EXPECT_TRUE(end.bytes.empty());
  reader->Release();
}

TEST(MediaFoundationStandIn, SeekingLandsOnTheKeyFrameBeforeTheTarget) {
  MediaFileSpec spec;
  spec.videoCodec = "mpeg4";
  spec.frames = 12;
  spec.keyFrameInterval = 5;
  TempFile file(WriteMediaFile(spec));
  IMFSourceReader* reader = OpenReader(file);
  ASSERT_NE(reader, nullptr);
  AskForIyuv(reader);
  PROPVARIANT position{};
  position.vt = VT_I8;
  position.hVal = 7 * 400000;  // frame 7 at 25 fps
  ASSERT_EQ(reader->SetCurrentPosition(GUID_NULL, position), S_OK);
  const ReadFrame frame = Next(reader);
  ASSERT_EQ(frame.result, S_OK);
  EXPECT_EQ(frame.time, 5 * 400000);
  EXPECT_NEAR(frame.bytes[0], MovieFrameColor(5).y, 3);
  reader->Release();
}

TEST(MediaFoundationStandIn, AviAndAsfMoviesOpenWithTheirSound) {
  struct Row {
    const char* container;
    const char* video;
    const char* audio;
  } rows[] = {{"avi", "mpeg4", "aac"}, {"asf", "msmpeg4", "wmav2"}, {"mp4", "mpeg4", "aac"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.container);
    TempFile file(ContainerFile(row.container, row.video, row.audio, 5, 22050));
    IMFSourceReader* reader = OpenReader(file);
    ASSERT_NE(reader, nullptr);
    AskForIyuv(reader);
    const ReadFrame frame = Next(reader);
    ASSERT_EQ(frame.result, S_OK);
    EXPECT_EQ(frame.bytes.size(), 64u * 48 * 3 / 2);
    EXPECT_NEAR(frame.bytes[0], MovieFrameColor(0).y, 3);
    // The sound gives PCM once asked for it, at the track's own format.
    IMFMediaType* pcm = nullptr;
    MFCreateMediaType(&pcm);
    pcm->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    pcm->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    IMFMediaType* current = nullptr;
    WAVEFORMATEX* format = nullptr;
    ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &current), S_OK);
    EXPECT_EQ(MFCreateWaveFormatExFromMFMediaType(current, &format, nullptr, 0), MF_E_INVALIDMEDIATYPE);
    ASSERT_EQ(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, pcm), S_OK);
    ASSERT_EQ(MFCreateWaveFormatExFromMFMediaType(current, &format, nullptr, 0), S_OK);
    EXPECT_EQ(format->wFormatTag, 1);
    EXPECT_EQ(format->nChannels, 1);
    EXPECT_EQ(format->nSamplesPerSec, 22050u);
    EXPECT_EQ(format->wBitsPerSample, 16);
    CoTaskMemFree(format);
    current->Release();
    pcm->Release();
    reader->Release();
  }
}

TEST(MediaFoundationStandIn, MissingAndUnreadableFilesAreRefused) {
  IMFSourceReader* reader = reinterpret_cast<IMFSourceReader*>(1);
  EXPECT_NE(MFCreateSourceReaderFromURL(u"/no/such/movie.mp4", nullptr, &reader), S_OK);
  EXPECT_EQ(reader, nullptr);
  TempFile junk(std::vector<uint8_t>(3000, 0x33));
  const std::u16string path = junk.Wide();
  EXPECT_EQ(MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader), MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(MFStartup(0x10070, 0), static_cast<HRESULT>(0xC00D36E3u));
  EXPECT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
}

// A decoded 4:2:0 picture is copied into the sample rather than put through
// the scaler: the copy must give the scaler's bytes, padding included.
TEST(MediaFoundationStandIn, PlanarPicturesCopyAsTheScalerConvertsThem) {
  uint32_t state = 7;
  for (const int width : {2, 3, 17, 64, 641}) {
    for (const int height : {1, 2, 5, 48}) {
      SCOPED_TRACE(testing::Message() << width << " x " << height);
      AVFrame* frame = av_frame_alloc();
      frame->format = AV_PIX_FMT_YUV420P;
      frame->width = width;
      frame->height = height;
      ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
      for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        for (int i = 0; i < frame->linesize[plane] * rows; ++i) {
          state = state * 1664525u + 1013904223u;
          frame->data[plane][i] = static_cast<uint8_t>(state >> 24);
        }
      }
      const size_t size = IyuvFrameBytes(width, height);
      const int yPitch = (width + 1) & ~1;
      const size_t ySize = size_t(yPitch) * height;
      std::vector<uint8_t> scaled(size + 64, 0);
      SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_YUV420P,
                                          SWS_BILINEAR, nullptr, nullptr, nullptr);
      ASSERT_NE(scaler, nullptr);
      uint8_t* planes[4] = {scaled.data(), scaled.data() + ySize, scaled.data() + ySize + (size - ySize) / 2,
                            nullptr};
      int pitches[4] = {yPitch, yPitch / 2, yPitch / 2, 0};
      ASSERT_GT(sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, pitches), 0);
      scaled.resize(size);
      std::vector<uint8_t> copied(size, 0xEE);
      CopyPlanarToIyuv(frame->data, frame->linesize, width, height, copied.data());
      EXPECT_EQ(copied, scaled);
      sws_freeContext(scaler);
      av_frame_free(&frame);
    }
  }
}

// FFmpeg is opened on first use rather than linked into the program.
TEST(MediaFoundationStandIn, FfmpegOpensOnFirstUseWithEveryFunction) {
  ffmpeg::Functions functions;
  std::string error;
  ASSERT_TRUE(ffmpeg::Open(ffmpeg::LibraryNames(), &functions, &error)) << error;
#define EXPECT_RESOLVED(library, name) EXPECT_NE(functions.name, nullptr) << #name;
  RURAZ_FFMPEG_FUNCTIONS(EXPECT_RESOLVED)
#undef EXPECT_RESOLVED
  // The same libraries as this test program links: the same functions.
  EXPECT_EQ(functions.av_frame_alloc, &::av_frame_alloc);
  EXPECT_EQ(ffmpeg::Load(), ffmpeg::Load());
  ASSERT_NE(ffmpeg::Load(), nullptr);

  std::vector<std::string> names = ffmpeg::LibraryNames();
  names[ffmpeg::kAvcodec] = "libavcodec.so.0-missing";
  ffmpeg::Functions untouched;
  EXPECT_FALSE(ffmpeg::Open(names, &untouched, &error));
  EXPECT_NE(error.find("libavcodec.so.0-missing"), std::string::npos) << error;
  EXPECT_EQ(untouched.avcodec_open2, nullptr);
  EXPECT_EQ(untouched.av_frame_alloc, nullptr);
}

// Moves the calling thread to one processor.
void RunOn(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof(set), &set);
}

// A byte stream over bytes in memory that answers at most a few bytes per
// read, so that a short file takes thousands of reads. Its asynchronous reads
// are served by a thread of its own, as the library's stream serves them: the
// thread fills the buffer, then calls MFInvokeCallback; EndRead hands out the
// count and drops the result.
class ThreadedByteStream final : public ComObject<IMFByteStream> {
 public:
  ThreadedByteStream(std::vector<uint8_t> bytes, ULONG mostPerRead)
      : ComObject(IID_IMFByteStream), bytes_(std::move(bytes)), mostPerRead_(mostPerRead) {
    thread_ = std::thread([this] { Serve(); });
  }

  // The stream's thread moves to the given processor at the lowest priority,
  // and every second BeginRead, called there too, sleeps a little longer than
  // the one before: the reader wakes at every point of the stream's callback
  // in turn and, ahead of it, runs until it waits again.
  void DelayTheWaitingSide(int cpu) {
    std::lock_guard<std::mutex> hold(lock_);
    delayCpu_ = cpu;
  }
  // Reads from now on wait, their buffer in hand, until Unstall.
  void Stall() {
    std::lock_guard<std::mutex> hold(lock_);
    stalled_ = true;
  }
  void Unstall() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stalled_ = false;
    }
    wake_.notify_all();
  }
  int Invoked() const { return invoked_.load(); }
  int Started() {
    std::lock_guard<std::mutex> hold(lock_);
    return started_;
  }

  HRESULT GetCapabilities(DWORD* capabilities) override {
    *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
    return S_OK;
  }
  HRESULT GetLength(QWORD* length) override {
    *length = bytes_.size();
    return S_OK;
  }
  HRESULT SetLength(QWORD) override { return E_NOTIMPL; }
  HRESULT GetCurrentPosition(QWORD* position) override {
    std::lock_guard<std::mutex> hold(lock_);
    *position = position_;
    return S_OK;
  }
  HRESULT SetCurrentPosition(QWORD position) override {
    return Seek(msoBegin, static_cast<LONGLONG>(position), 0, nullptr);
  }
  HRESULT IsEndOfStream(BOOL* end) override {
    std::lock_guard<std::mutex> hold(lock_);
    *end = position_ >= bytes_.size() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT Read(BYTE* buffer, ULONG length, ULONG* read) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (pending_ != nullptr) return E_FAIL;
    *read = Take(buffer, length);
    return S_OK;
  }
  HRESULT BeginRead(BYTE* buffer, ULONG length, IMFAsyncCallback* callback, IUnknown* state) override {
    int started = 0;
    bool delay = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (pending_ != nullptr) return E_FAIL;
      const HRESULT made = MFCreateAsyncResult(nullptr, callback, state, &pending_);
      if (made != S_OK) return made;
      buffer_ = buffer;
      length_ = length;
      served_ = false;
      started = ++started_;
      delay = delayCpu_ >= 0 && started % 2 == 0;
    }
    wake_.notify_all();
    if (delay) std::this_thread::sleep_for(std::chrono::nanoseconds(started / 2 % 200 * 100));
    return S_OK;
  }
  HRESULT EndRead(IMFAsyncResult* result, ULONG* read) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (pending_ == nullptr || result != pending_ || !served_) return E_FAIL;
    *read = count_;
    pending_->Release();
    pending_ = nullptr;
    return S_OK;
  }
  HRESULT Write(const BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT EndWrite(IMFAsyncResult*, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD, QWORD* position) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (pending_ == nullptr) {
      const LONGLONG base = origin == msoCurrent ? static_cast<LONGLONG>(position_) : 0;
      position_ = static_cast<QWORD>(std::max<LONGLONG>(base + offset, 0));
    }
    if (position != nullptr) *position = position_;
    return S_OK;
  }
  HRESULT Flush() override { return E_NOTIMPL; }
  HRESULT Close() override { return S_OK; }

 protected:
  // As the library's stream does, the end waits for the thread, then drops
  // a result that was never ended.
  ~ThreadedByteStream() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (pending_ != nullptr) pending_->Release();
  }

 private:
  // Lock held.
  ULONG Take(BYTE* buffer, ULONG length) {
    const QWORD left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const ULONG count = static_cast<ULONG>(std::min<QWORD>({QWORD{length}, QWORD{mostPerRead_}, left}));
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
  }

  void Serve() {
    std::unique_lock<std::mutex> hold(lock_);
    bool moved = false;
    for (;;) {
      wake_.wait(hold, [this] { return stop_ || (pending_ != nullptr && !served_ && !stalled_); });
      if (stop_) return;
      if (delayCpu_ >= 0 && !moved) {
        RunOn(delayCpu_);
        sched_param level{};
        sched_setscheduler(0, SCHED_IDLE, &level);
        moved = true;
      }
      count_ = Take(buffer_, length_);
      served_ = true;
      IMFAsyncResult* result = pending_;
      hold.unlock();
      MFInvokeCallback(result);
      ++invoked_;
      hold.lock();
    }
  }

  const std::vector<uint8_t> bytes_;
  const ULONG mostPerRead_;
  std::mutex lock_;
  std::condition_variable wake_;
  QWORD position_ = 0;
  IMFAsyncResult* pending_ = nullptr;
  BYTE* buffer_ = nullptr;
  ULONG length_ = 0;
  ULONG count_ = 0;
  bool served_ = false;
  bool stalled_ = false;
  bool stop_ = false;
  int started_ = 0;
  int delayCpu_ = -1;
  std::atomic<int> invoked_{0};
  std::thread thread_;
};

// A mono 16-bit WAVE of the given frames at 8,000 Hz, and its samples.
std::vector<uint8_t> ShortWave(int frames, std::vector<int16_t>* samples) {
  *samples = SoundTestSignal(1, frames, 8000, 5);
  WaveFileSpec spec;
  spec.fmt.channels = 1;
  spec.fmt.samplesPerSec = 8000;
  std::vector<int32_t> values(samples->begin(), samples->end());
  spec.data = PackSamples(values, 2);
  return WriteWaveFile(spec);
}

IMFSourceReader* OpenPcmReader(IMFByteStream* stream) {
  IMFSourceReader* reader = nullptr;
  EXPECT_EQ(MFCreateSourceReaderFromByteStream(stream, nullptr, &reader), S_OK);
  if (reader == nullptr) return nullptr;
  EXPECT_EQ(AskForPcm(reader), S_OK);
  return reader;
}

// One ReadSample of the audio: S_OK with its PCM appended, or the failure.
HRESULT ReadPcm(IMFSourceReader* reader, std::vector<int16_t>* pcm, bool* ended) {
  DWORD flags = 0;
  IMFSample* sample = nullptr;
  const HRESULT result =
      reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, nullptr, &sample);
  *ended = (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0;
  if (sample != nullptr) {
    IMFMediaBuffer* buffer = nullptr;
    sample->ConvertToContiguousBuffer(&buffer);
    BYTE* data = nullptr;
    DWORD length = 0;
    buffer->Lock(&data, nullptr, &length);
    const size_t at = pcm->size();
    pcm->resize(at + length / 2);
    std::memcpy(pcm->data() + at, data, length / 2 * 2);
    buffer->Unlock();
    buffer->Release();
    sample->Release();
  }
  return result;
}

// The byte stream's thread calls back while the reader comes to its wait: the
// reader may end the read and drop it before the callback has returned.
TEST(MediaFoundationStandIn, ReadsCompletedAsTheReaderWaitsKeepTheirWaiterAlive) {
  std::vector<int16_t> samples;
  auto* stream = new ThreadedByteStream(ShortWave(24000, &samples), 16);
  std::vector<int16_t> pcm;
  // The stream's thread runs when nothing else wants its processor: on a
  // busy machine a read may wait long, and is waited for.
  struct NoTimeout {
    NoTimeout() { SetByteStreamReadTimeoutForTest(INFINITE); }
    ~NoTimeout() { SetByteStreamReadTimeoutForTest(0); }
  } noTimeout;
  // The reader's thread of its own: its processor, and sleeps as short as
  // asked, end with it.
  std::thread reading([&] {
    const int cpu = sched_getcpu();
    RunOn(cpu);
    prctl(PR_SET_TIMERSLACK, 1);
    stream->DelayTheWaitingSide(cpu);
    IMFSourceReader* reader = OpenPcmReader(stream);
    ASSERT_NE(reader, nullptr);
    bool ended = false;
    HRESULT result = S_OK;
    while (!ended && result == S_OK) result = ReadPcm(reader, &pcm, &ended);
    EXPECT_EQ(result, S_OK);
    reader->Release();
  });
  reading.join();
  EXPECT_GT(stream->Started(), 2000);
  EXPECT_EQ(pcm, samples);
  stream->Release();
}

// A read that outlasts the reader's wait fails the sample; the reader is
// then dropped, and the read lands long after.
TEST(MediaFoundationStandIn, AReadLandingAfterItsTimeoutWritesNothingTheReaderFreed) {
  std::vector<int16_t> samples;
  auto* stream = new ThreadedByteStream(ShortWave(80000, &samples), 256);
  IMFSourceReader* reader = OpenPcmReader(stream);
  ASSERT_NE(reader, nullptr);
  std::vector<int16_t> pcm;
  bool ended = false;
  ASSERT_EQ(ReadPcm(reader, &pcm, &ended), S_OK);
  // Only the stalled read is to time out: the reads ahead keep the usual
  // wait, however late a busy machine serves them.
  struct ShortTimeout {
    ShortTimeout() { SetByteStreamReadTimeoutForTest(50); }
    ~ShortTimeout() { SetByteStreamReadTimeoutForTest(0); }
  } shortTimeout;
  stream->Stall();
  HRESULT result = S_OK;
  for (int i = 0; i < 1000 && result == S_OK && !ended; ++i) result = ReadPcm(reader, &pcm, &ended);
  EXPECT_EQ(result, E_FAIL);
  reader->Release();
  const int invoked = stream->Invoked();
  stream->Unstall();
  EXPECT_TRUE(test_support::WaitFor([&] { return stream->Invoked() > invoked; }));
  stream->Release();
}

// The reader, asked for PCM, gives some.
void ExpectPcm(IMFSourceReader* reader) {
  EXPECT_EQ(AskForPcm(reader), S_OK);
  std::vector<int16_t> samples;
  bool ended = false;
  EXPECT_EQ(ReadPcm(reader, &samples, &ended), S_OK);
  EXPECT_FALSE(samples.empty());
}

// Every container games play still opens, with its pictures and sound.
TEST(MediaFoundationStandIn, TheContainersGamesPlayOpenWithTheirStreams) {
  struct Row {
    const char* container;
    const char* video;
    const char* audio;
  } rows[] = {{"mp4", "mpeg4", "aac"},       {"mov", "mpeg4", "aac"},         {"ipod", "", "aac"},
              {"avi", "mpeg4", "mp2"},       {"asf", "msmpeg4", "wmav2"},     {"mpegts", "mpeg4", "aac"},
              {"mpeg", "mpeg1video", "mp2"}, {"mpeg1video", "mpeg1video", ""}, {"matroska", "mpeg4", "aac"},
              {"ogg", "libtheora", "libvorbis"}, {"mp3", "", "libmp3lame"},   {"wav", "", "pcm_s16le"},
              {"w64", "", "pcm_s16le"},      {"adts", "", "aac"},             {"ac3", "", "ac3"},
              {"eac3", "", "eac3"},          {"flac", "", "flac"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.container);
    TempFile file(ContainerFile(row.container, row.video, row.audio, 10, 44100));
    IMFSourceReader* reader = OpenReader(file);
    ASSERT_NE(reader, nullptr);
    if (*row.video != '\0') {
      AskForIyuv(reader);
      const ReadFrame frame = Next(reader);
      EXPECT_EQ(frame.result, S_OK);
      EXPECT_EQ(frame.bytes.size(), 64u * 48 * 3 / 2);
    }
    if (*row.audio != '\0') ExpectPcm(reader);
    reader->Release();
  }
}

// A container may name any codec: a stream of one that games do not play
// is not decoded and not offered, and the file opens only for what is left.
TEST(MediaFoundationStandIn, StreamsOfCodecsGamesDoNotPlayAreRefused) {
  struct Row {
    const char* container;
    const char* video;
    const char* audio;
    HRESULT opened;
  } rows[] = {{"avi", "ffv1", "", MF_E_UNSUPPORTED_BYTESTREAM_TYPE},
              {"matroska", "", "wavpack", MF_E_UNSUPPORTED_BYTESTREAM_TYPE},
              {"matroska", "ffv1", "aac", S_OK}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.container + std::string(" ") + row.video + row.audio);
    const std::vector<uint8_t> bytes = ContainerFile(row.container, row.video, row.audio, 5, 22050);
    ASSERT_FALSE(bytes.empty());
    TempFile file(bytes);
    IMFSourceReader* reader = nullptr;
    const std::u16string path = file.Wide();
    EXPECT_EQ(MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader), row.opened);
    if (reader == nullptr) continue;
    EXPECT_EQ(Next(reader).result, MF_E_INVALIDSTREAMNUMBER);
    ExpectPcm(reader);
    reader->Release();
  }
}

// A movie that is not a regular file is a missing file, and the open answers
// at once: a FIFO without a writer is not waited on, a folder or a device is
// not read.
TEST(MediaFoundationStandIn, AMovieThatIsNotARegularFileIsMissing) {
  ScratchFolder root("mfstandin");
  const std::filesystem::path fifo = root.Path() / "intro.mp4";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(root.Path() / "folder.wmv");
  std::filesystem::create_symlink("/dev/zero", root.Path() / "device.mpg");
  for (const char* name : {"intro.mp4", "folder.wmv", "device.mpg"}) {
    SCOPED_TRACE(name);
    const std::u16string path = Utf8ToUtf16((root.Path() / name).string());
    std::atomic<bool> answered{false};
    HRESULT opened = S_OK;
    IMFSourceReader* reader = nullptr;
    std::thread opening([&] {
      opened = MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader);
      answered = true;
    });
    const bool atOnce = test_support::WaitFor([&] { return answered.load(); });
    // A writer lets an open that waits on the FIFO go on.
    if (!atOnce) close(open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    opening.join();
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(opened, static_cast<HRESULT>(0x80070002u));
    EXPECT_EQ(reader, nullptr);
    if (reader != nullptr) reader->Release();
  }
}

// What a reader's open answered and how much audio and video it then gave.
struct PlayedAnswer {
  HRESULT opened = E_FAIL;
  size_t pcmBytes = 0;
  size_t frames = 0;
  bool operator==(const PlayedAnswer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PlayedAnswer& answer) {
  return out << "open 0x" << std::hex << static_cast<uint32_t>(answer.opened) << std::dec << ", "
             << answer.pcmBytes << " PCM bytes, " << answer.frames << " frames";
}

PlayedAnswer PlayAll(HRESULT opened, IMFSourceReader* reader) {
  PlayedAnswer answer;
  answer.opened = opened;
  if (reader == nullptr) return answer;
  reader->SetStreamSelection(0xFFFFFFFE, TRUE);
  std::vector<int16_t> pcm;
  bool ended = false;
  for (int i = 0; i < 1000 && !ended && ReadPcm(reader, &pcm, &ended) == S_OK;) ++i;
  answer.pcmBytes = pcm.size() * 2;
  for (int i = 0; i < 1000; ++i) {
    const ReadFrame frame = Next(reader);
    if (frame.result != S_OK || frame.bytes.empty()) break;
    ++answer.frames;
  }
  reader->Release();
  return answer;
}

// A movie in the game's folder that is a playlist (or a manifest) naming a
// file elsewhere: the reader reads the movie's own bytes and nothing else,
// whether the movie is opened by path or through a byte stream, and whether
// the other file exists or not.
TEST(MediaFoundationStandIn, PlaylistsNamingOtherFilesOpenNothingBeyondTheMovie) {
  ScratchFolder root("mfstandin");
  const std::filesystem::path movies = root.Path() / "game/Data/Movie";
  const std::filesystem::path outside = std::filesystem::canonical(root.Path()) / "outside";
  std::filesystem::create_directories(movies);
  std::filesystem::create_directories(outside);
  const std::vector<uint8_t> media = ContainerFile("mpegts", "mpeg4", "aac", 10, 8000);
  ASSERT_FALSE(media.empty());
  const std::filesystem::path secret = outside / "private.ts";
  // From the working folder, which a byte stream's relative names start at.
  std::string fromWorkingFolder;
  for (const auto& part : std::filesystem::current_path().relative_path()) {
    if (!part.empty()) fromWorkingFolder += "../";
  }
  fromWorkingFolder += secret.relative_path().string();

  struct Row {
    const char* name;
    std::vector<uint8_t> (*playlist)(const std::string& segment);
    bool byteStream;
    std::string target;
  } rows[] = {
      {"hls relative by path", WriteHlsPlaylist, false, "../../../outside/private.ts"},
      {"hls absolute by path", WriteHlsPlaylist, false, secret.string()},
      {"hls relative by stream", WriteHlsPlaylist, true, fromWorkingFolder},
      {"hls absolute by stream", WriteHlsPlaylist, true, secret.string()},
      {"dash absolute by path", WriteDashManifest, false, secret.string()},
      {"dash absolute by stream", WriteDashManifest, true, secret.string()},
  };
  FolderWatch watch(outside);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> bytes = row.playlist(row.target);
    const std::u16string path = Utf8ToUtf16(root.Write("game/Data/Movie/intro.mp4", bytes).string());
    PlayedAnswer answers[2];
    for (const bool present : {true, false}) {
      if (present) {
        root.Write("outside/private.ts", media);
      } else {
        std::filesystem::remove(secret);
      }
      watch.Touched();
      IMFSourceReader* reader = nullptr;
      HRESULT opened;
      if (row.byteStream) {
        auto* stream = new ThreadedByteStream(bytes, 65536);
        opened = MFCreateSourceReaderFromByteStream(stream, nullptr, &reader);
        stream->Release();
      } else {
        opened = MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader);
      }
      answers[present ? 0 : 1] = PlayAll(opened, reader);
      EXPECT_FALSE(watch.Touched()) << (present ? "present" : "missing");
    }
    EXPECT_NE(answers[0].opened, S_OK);
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(answers[0].pcmBytes, 0u);
    EXPECT_EQ(answers[0].frames, 0u);
  }
}

}  // namespace
