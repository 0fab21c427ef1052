// Decoding and converting every frame of a 640 x 480 4:2:0 Theora movie: the
// library's decoder (index at open, decode thread, its own conversion to
// X8R8G8B8) against a bare libtheora decode of the same packets with
// SDL_ConvertPixels from IYUV to ARGB8888. Frames per second of both.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "FileAccess.h"
#include "Sound/TheoraDecoder.h"
#include "bench/RatioReporter.h"
#include "tests/fixtures/MovieWriter.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 60;

const std::vector<uint8_t>& TheMovie() {
  static const std::vector<uint8_t> movie = [] {
    TheoraMovieSpec spec;
    spec.frames = kFrames;
    spec.codedWidth = kWidth;
    spec.codedHeight = kHeight;
    spec.keyFrameInterval = 16;
    return WriteTheoraMovie(spec);
  }();
  return movie;
}

void BM_TheoraDecoder(benchmark::State& state) {
  const std::vector<uint8_t>& movie = TheMovie();
  for (auto _ : state) {
    MemoryStream* stream = NewMemoryStream(movie.data(), movie.size());
    TheoraDecoder* decoder = OpenTheoraDecoder(GetMemoryOps(), stream, 20, 0, 0, nullptr);
    if (decoder == nullptr) {
      state.SkipWithError("open failed");
      MemoryOpsClose(stream);
      return;
    }
    for (int frame = 0; frame < kFrames; ++frame) {
      benchmark::DoNotOptimize(GetTheoraFrameImage(decoder)->pixels);
      AdvanceTheoraFrames(decoder, 1);
    }
    CloseTheoraDecoder(decoder);
    MemoryOpsClose(stream);
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

// libtheora and libogg over the whole image, each picture laid out as IYUV
// and converted by SDL.
void BM_BareTheoraAndSdlConvert(benchmark::State& state) {
  const std::vector<uint8_t>& movie = TheMovie();
  std::vector<uint8_t> planar(size_t(kWidth) * kHeight * 3 / 2);
  std::vector<uint8_t> argb(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(movie.size()));
    std::memcpy(buffer, movie.data(), movie.size());
    ogg_sync_wrote(&sync, static_cast<long>(movie.size()));
    theora_info info;
    theora_comment comment;
    theora_info_init(&info);
    theora_comment_init(&comment);
    theora_state decoder;
    ogg_stream_state stream;
    ogg_page page;
    ogg_packet packet;
    int headers = 0;
    int frames = 0;
    while (ogg_sync_pageout(&sync, &page) == 1) {
      if (headers == 0) ogg_stream_init(&stream, ogg_page_serialno(&page));
      if (ogg_stream_pagein(&stream, &page) != 0) continue;
      while (ogg_stream_packetout(&stream, &packet) == 1) {
        if (headers < 3) {
          theora_decode_header(&info, &comment, &packet);
          if (++headers == 3) theora_decode_init(&decoder, &info);
          continue;
        }
        theora_decode_packetin(&decoder, &packet);
        yuv_buffer yuv;
        theora_decode_YUVout(&decoder, &yuv);
        uint8_t* out = planar.data();
        for (int y = 0; y < kHeight; ++y, out += kWidth) std::memcpy(out, yuv.y + y * yuv.y_stride, kWidth);
        for (const uint8_t* plane : {yuv.u, yuv.v}) {
          for (int y = 0; y < kHeight / 2; ++y, out += kWidth / 2) {
            std::memcpy(out, plane + y * yuv.uv_stride, kWidth / 2);
          }
        }
        SDL_ConvertPixels(kWidth, kHeight, SDL_PIXELFORMAT_IYUV, planar.data(), kWidth, SDL_PIXELFORMAT_ARGB8888,
                          argb.data(), kWidth * 4);
        benchmark::DoNotOptimize(argb.data());
        ++frames;
      }
    }
    if (frames != kFrames) state.SkipWithError("the bare decode lost frames");
    theora_clear(&decoder);
    ogg_stream_clear(&stream);
    theora_comment_clear(&comment);
    theora_info_clear(&info);
    ogg_sync_clear(&sync);
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TheoraDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareTheoraAndSdlConvert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.TimeOf("BM_TheoraDecoder/real_time");
  const double peer = reporter.TimeOf("BM_BareTheoraAndSdlConvert");
  if (ours > 0 && peer > 0) {
    std::printf("TheoraDecoder: %.1f frames/s, libtheora + SDL_ConvertPixels: %.1f frames/s\n", kFrames * 1000.0 / ours,
                kFrames * 1000.0 / peer);
  }
  reporter.PrintRatio("TheoraDecoder / libtheora and SDL_ConvertPixels (time)", "BM_TheoraDecoder/real_time",
                      "BM_BareTheoraAndSdlConvert");
  benchmark::Shutdown();
  return 0;
}
