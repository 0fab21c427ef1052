// The platform's source reader over FFmpeg, as the library uses it, against
// bare FFmpeg on the same files: 12 s of AAC in MP4 decoded to 16-bit PCM
// through ReadSoundConvert against libavcodec with libswresample, and every
// frame of a 640 x 480 MPEG-4 movie read and converted to X8R8G8B8 through the
// movie code against libavcodec with SDL_ConvertPixels from IYUV to ARGB8888.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FileAccess.h"
#include "Sound/MediaFoundationMovie.h"
#include "Sound/SoundConvert.h"
#include "bench/RatioReporter.h"
#include "tests/fixtures/MediaFileWriter.h"

namespace {

// Passed to OpenSoundConvert as its decoder selection.
constexpr int kOnlyMediaFoundation = 0x3F;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 60;

// A file holding the bytes while the program runs.
class BenchFile {
 public:
  // mkstemp replaces the XXXXXX in the buffer with a unique name; after a short write the name is
  // cleared, so Path() returns an empty string.
  explicit BenchFile(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/mf-bench-XXXXXX";
    const int descriptor = mkstemp(name);
    if (descriptor >= 0) {
      if (write(descriptor, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) name[0] = '\0';
      close(descriptor);
    }
    path_ = name;
  }
  // Deletes the file when the object dies; the movie's static instance lasts until the program
  // exits.
  ~BenchFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }
  // Widens each byte to one UTF-16 unit, which matches the path only while it is ASCII, as
  // mkstemp's names are.
  std::u16string Wide() const { return std::u16string(path_.begin(), path_.end()); }

 private:
  std::string path_;
};

const std::vector<uint8_t>& AacSound() {
  // Built on the first call and reused by every later one.
  static const std::vector<uint8_t> bytes = [] {
    MediaFileSpec spec;
    spec.container = "ipod";
    spec.audioCodec = "aac";
    spec.sampleRate = 44100;
    spec.channels = 2;
    spec.audioMilliseconds = 12000;
    return WriteMediaFile(spec);
  }();
  return bytes;
}

const BenchFile& MovieFile() {
  static const BenchFile file([] {
    MediaFileSpec spec;
    spec.container = "mp4";
    spec.videoCodec = "mpeg4";
    spec.width = kWidth;
    spec.height = kHeight;
    spec.frames = kFrames;
    // A key frame every 16 of the 60 frames.
    spec.keyFrameInterval = 16;
    return WriteMediaFile(spec);
  }());
  return file;
}

void BM_AacThroughSoundConvert(benchmark::State& state) {
  const std::vector<uint8_t>& sound = AacSound();
  std::vector<uint8_t> block(16384);
  int64_t bytes = 0;
  for (auto _ : state) {
    // A fresh memory stream each pass, so every decode starts at byte 0.
    MemoryStream* stream = NewMemoryStream(sound.data(), sound.size());
    SoundConvert convert{};
    if (OpenSoundConvert(&convert, GetMemoryOps(), stream, kOnlyMediaFoundation, 2, 0) != 0) {
      state.SkipWithError("open failed");
      MemoryOpsClose(stream);
      // On failure the stream is closed here because no converter owns it.
      return;
    }
    for (;;) {
      const int64_t got = ReadSoundConvert(&convert, block.data(), static_cast<int64_t>(block.size()));
      bytes += got;
      // A read shorter than the block marks the end; if the end falls exactly on a block boundary,
      // one more read returns 0 and ends the loop.
      if (got < static_cast<int64_t>(block.size())) break;
    }
    CloseSoundConvert(&convert);
    MemoryOpsClose(stream);
  }
  // The total counts bytes across all iterations.
  state.SetBytesProcessed(bytes);
}

// Reads of the memory image for FFmpeg's own input layer.
struct MemoryInput {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

// Hands FFmpeg up to size bytes from the current position and signals AVERROR_EOF once none are
// left.
int ReadMemory(void* opaque, uint8_t* buffer, int size) {
  auto* input = static_cast<MemoryInput*>(opaque);
  // Cannot underflow, because SeekMemory never moves at past the end.
  const size_t left = input->bytes->size() - input->at;
  const size_t count = std::min(left, static_cast<size_t>(size));
  if (count == 0) return AVERROR_EOF;
  std::memcpy(buffer, input->bytes->data() + input->at, count);
  input->at += count;
  return static_cast<int>(count);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  auto* input = static_cast<MemoryInput*>(opaque);
  // AVSEEK_SIZE asks only for the total length and leaves the position alone.
  if ((whence & AVSEEK_SIZE) != 0) return static_cast<int64_t>(input->bytes->size());
  // The low two bits pick the origin, so flag bits such as AVSEEK_FORCE are ignored; SEEK_SET uses
  // base 0.
  const int64_t base = (whence & 3) == SEEK_CUR ? static_cast<int64_t>(input->at)
                       : (whence & 3) == SEEK_END ? static_cast<int64_t>(input->bytes->size())
                                                  : 0;
  // Targets outside the image are refused and at is kept: with 1000 bytes, at 400 and SEEK_CUR
  // -500, the target of -100 is refused.
  if (base + offset < 0 || base + offset > static_cast<int64_t>(input->bytes->size())) return -1;
  input->at = static_cast<size_t>(base + offset);
  return static_cast<int64_t>(input->at);
}

void BM_BareLibavcodecAac(benchmark::State& state) {
  const std::vector<uint8_t>& sound = AacSound();
  int64_t bytes = 0;
  std::vector<uint8_t> pcm;
  for (auto _ : state) {
    MemoryInput input{&sound, 0};
    // Allocated with av_malloc because the I/O context owns it and may replace it, which is why
    // io->buffer, not this pointer, is freed at the end.
    auto* buffer = static_cast<uint8_t*>(av_malloc(32768));
    // Read-only: the write flag is 0 and there is no write callback.
    AVIOContext* io = avio_alloc_context(buffer, 32768, 0, &input, ReadMemory, nullptr, SeekMemory);
    AVFormatContext* format = avformat_alloc_context();
    // With pb set before opening, avformat_open_input reads through the callbacks and needs no
    // URL.
    format->pb = io;
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      state.SkipWithError("open failed");
      return;
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodecParameters* par = format->streams[index]->codecpar;
    AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
    avcodec_parameters_to_context(codec, par);
    avcodec_open2(codec, codec->codec, nullptr);
    SwrContext* resampler = nullptr;
    // Only the sample format changes, to interleaved signed 16-bit; the layout and rate stay as
    // decoded.
    swr_alloc_set_opts2(&resampler, &codec->ch_layout, AV_SAMPLE_FMT_S16, codec->sample_rate, &codec->ch_layout,
                        codec->sample_fmt, codec->sample_rate, 0, nullptr);
    swr_init(resampler);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame the decoder has ready after each packet it is sent.
    auto drain = [&] {
      while (avcodec_receive_frame(codec, frame) == 0) {
        // Bytes are samples times channels times 2; a 1024-sample stereo frame needs 4096.
        pcm.resize(static_cast<size_t>(frame->nb_samples) * codec->ch_layout.nb_channels * 2);
        uint8_t* out = pcm.data();
        const int done = swr_convert(resampler, &out, frame->nb_samples,
                                     const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        // Counts the samples swr_convert actually wrote, not the samples the decoder gave it.
        bytes += int64_t{done} * codec->ch_layout.nb_channels * 2;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(codec, packet) == 0) drain();
      av_packet_unref(packet);
    }
    // A null packet flushes the decoder, and the last drain collects the frames it still held.
    avcodec_send_packet(codec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    // The buffer is freed before the context that points to it.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  state.SetBytesProcessed(bytes);
}

void BM_MovieFramesThroughMediaFoundation(benchmark::State& state) {
  const std::u16string path = MovieFile().Wide();
  for (auto _ : state) {
    auto movie = std::make_unique<MovieHandle>();
    // The handles start at -1 before the open.
    movie->yPlaneGraph = movie->uvPlaneGraph = movie->sound = -1;
    if (OpenMovieWithMediaFoundation(movie.get(), path.c_str(), nullptr, nullptr, 0, nullptr) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    // kFrames - 1 advances of one frame, which the check below expects to leave the last sample
    // frame at kFrames - 1, that is 59.
    for (int frame = 1; frame < kFrames; ++frame) {
      AdvanceMFMovieFrames(movie.get(), 1);
      benchmark::DoNotOptimize(movie->image.pixels);
    }
    if (movie->mf.lastSampleFrame != kFrames - 1) state.SkipWithError("frames were lost");
    CloseMFMovie(movie.get());
  }
  // 60 frames per iteration, divided by elapsed time, gives frames per second.
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void BM_BareLibavcodecAndSdlConvert(benchmark::State& state) {
  const std::string& path = MovieFile().Path();
  // A tight I420 frame: 640 * 480 luma bytes plus two 320 x 240 chroma planes, 460,800 bytes in
  // all.
  std::vector<uint8_t> planar(size_t(kWidth) * kHeight * 3 / 2);
  std::vector<uint8_t> argb(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    // Unlike the AAC peer, this one opens the temporary file by path.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      state.SkipWithError("open failed");
      return;
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters* par = format->streams[index]->codecpar;
    AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
    avcodec_parameters_to_context(codec, par);
    avcodec_open2(codec, codec->codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    auto drain = [&] {
      while (avcodec_receive_frame(codec, frame) == 0) {
        uint8_t* out = planar.data();
        // Planes are repacked without the decoder's linesize padding: Y rows of 640 bytes, then U
        // and V rows of 320 bytes, in the Y, U, V order IYUV expects.
        for (int y = 0; y < kHeight; ++y, out += kWidth) {
          std::memcpy(out, frame->data[0] + y * frame->linesize[0], kWidth);
        }
        for (int plane = 1; plane < 3; ++plane) {
          for (int y = 0; y < kHeight / 2; ++y, out += kWidth / 2) {
            std::memcpy(out, frame->data[plane] + y * frame->linesize[plane], kWidth / 2);
          }
        }
        SDL_ConvertPixels(kWidth, kHeight, SDL_PIXELFORMAT_IYUV, planar.data(), kWidth, SDL_PIXELFORMAT_ARGB8888,
                          argb.data(), kWidth * 4);
        benchmark::DoNotOptimize(argb.data());
        ++frames;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(codec, packet) == 0) drain();
      av_packet_unref(packet);
    }
    avcodec_send_packet(codec, nullptr);
    drain();
    // Every one of the 60 frames has to come out of the decoder, as the source reader's check
    // requires of it.
    if (frames != kFrames) state.SkipWithError("the bare decode lost frames");
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

// UseRealTime makes each result's name end in /real_time, which is how main looks the results up.
BENCHMARK(BM_AacThroughSoundConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLibavcodecAac)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MovieFramesThroughMediaFoundation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLibavcodecAndSdlConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("AAC through ReadSoundConvert / bare libavcodec (time)", "BM_AacThroughSoundConvert/real_time",
                      "BM_BareLibavcodecAac/real_time");
  const double ours = reporter.TimeOf("BM_MovieFramesThroughMediaFoundation/real_time");
  const double peer = reporter.TimeOf("BM_BareLibavcodecAndSdlConvert/real_time");
  if (ours > 0 && peer > 0) {
    // Times are per iteration in milliseconds, so 60 frames in 120 ms gives 60 * 1000 / 120 = 500
    // frames/s.
    std::printf("Media Foundation movie: %.1f frames/s, libavcodec + SDL_ConvertPixels: %.1f frames/s\n",
                kFrames * 1000.0 / ours, kFrames * 1000.0 / peer);
  }
  reporter.PrintRatio("Movie frames through the source reader / libavcodec and SDL_ConvertPixels (time)",
                      "BM_MovieFramesThroughMediaFoundation/real_time", "BM_BareLibavcodecAndSdlConvert/real_time");
  benchmark::Shutdown();
  return 0;
}
