// The Media Foundation stand-in's source reader over FFmpeg: movies and
// sounds written by FFmpeg's own encoders, read back as IYUV and PCM.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Paths.h"
#include "platform/media/Ffmpeg.h"
#include "platform/media/IyuvFrame.h"
#include "platform/media/MediaFoundation.h"
#include "tests/fixtures/MediaFileWriter.h"
#include "tests/fixtures/MovieWriter.h"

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
    MediaFileSpec spec;
    spec.container = row.container;
    spec.videoCodec = row.video;
    spec.audioCodec = row.audio;
    spec.frames = 5;
    spec.sampleRate = 22050;
    TempFile file(WriteMediaFile(spec));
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

}  // namespace
