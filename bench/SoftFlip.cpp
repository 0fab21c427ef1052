// The software flip's transfer: a 640 x 480 main screen (16- and 32-bit) as
// the flip describes it to StretchDIBits, converted into an X8R8G8B8 window
// surface at 1280 x 960 and into the 1440 x 1080 picture of a 1920 x 1080
// full screen, against SDL_BlitScaled of the same surfaces. Prints both
// times and our time over SDL's.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/RatioReporter.h"
#include "platform/gdi/Dib.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Holds the window surface's size and the rectangle inside it that the screen is drawn into.
struct Destination {
  int surfaceWidth;
  int surfaceHeight;
  SDL_Rect picture;
};

constexpr Destination kDoubled{1280, 960, {0, 0, 1280, 960}};
// The full-screen picture keeps the 4:3 shape. At 1080 high it is 1440 wide, centred by (1920 -
// 1440) / 2 = 240 on each side.
constexpr Destination kFullHd{1920, 1080, {240, 0, 1440, 1080}};

// The main screen and its DIB description, as the flip hands them over.
struct Screen {
  int bits;
  std::vector<uint8_t> pixels;
  struct {
    platform::BITMAPINFOHEADER header;
    uint32_t masks[3];
  } dib{};
  SDL_Surface* surface;

  // The pixels are random bytes from a fixed seed, so every case and both sides convert the same
  // data.
  explicit Screen(int bitCount) : bits(bitCount) {
    const int bytes = bits / 8;
    pixels.resize(static_cast<size_t>(kWidth) * kHeight * bytes);
    std::mt19937 random(4802);
    for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(random());
    // The negative height marks a top-down DIB, and BI_BITFIELDS makes the masks after the header
    // give the channel layout.
    dib.header = {sizeof(platform::BITMAPINFOHEADER), kWidth, -kHeight, 1,
                  static_cast<platform::WORD>(bits), platform::BI_BITFIELDS, 0, 0, 0, 0, 0};
    const uint32_t masks16[3] = {0xF800, 0x07E0, 0x001F};
    const uint32_t masks32[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    // The 16-bit masks are 5-6-5 and the 32-bit ones X8R8G8B8, matching the SDL formats chosen
    // below.
    for (int index = 0; index < 3; ++index) dib.masks[index] = bits == 16 ? masks16[index] : masks32[index];
    // The SDL surface borrows the pixel vector. The destructor body frees the surface before the
    // vector member is destroyed.
    surface = SDL_CreateRGBSurfaceWithFormatFrom(
        pixels.data(), kWidth, kHeight, bits, kWidth * bytes,
        bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888);
  }
  ~Screen() { SDL_FreeSurface(surface); }
  const platform::BITMAPINFO* Info() const {
    // The header and the three masks sit side by side, as in a BITMAPINFO with its colour table,
    // so the struct can be passed as one.
    return reinterpret_cast<const platform::BITMAPINFO*>(&dib);
  }
};

// One SDL surface serves both sides: SDL blits into it, and the DibTarget points at the same
// memory with the same pitch.
struct Window {
  SDL_Surface* surface;
  platform::DibTarget target;
  explicit Window(const Destination& destination) {
    surface = SDL_CreateRGBSurfaceWithFormat(0, destination.surfaceWidth,
                                             destination.surfaceHeight, 32, SDL_PIXELFORMAT_RGB888);
    target.pixels = static_cast<uint8_t*>(surface->pixels);
    target.width = surface->w;
    target.height = surface->h;
    target.pitch = surface->pitch;
  }
  ~Window() { SDL_FreeSurface(surface); }
};

void Ours(benchmark::State& state, int bits, const Destination& destination) {
  Screen screen(bits);
  Window window(destination);
  const SDL_Rect& picture = destination.picture;
  for (auto _ : state) {
    // Scales the whole 640 x 480 source into the picture rectangle, in the form the flip describes
    // to StretchDIBits.
    platform::ConvertDibBits(window.target, {picture.x, picture.y, picture.w, picture.h},
                             screen.Info(), screen.pixels.data(), {0, 0, kWidth, kHeight},
                             platform::DIB_RGB_COLORS);
    benchmark::ClobberMemory();
  }
}

void Sdl(benchmark::State& state, int bits, const Destination& destination) {
  Screen screen(bits);
  Window window(destination);
  // This is a copy, because SDL_BlitScaled takes a non-const rectangle and may clip it.
  SDL_Rect picture = destination.picture;
  for (auto _ : state) {
    SDL_BlitScaled(screen.surface, nullptr, window.surface, &picture);
    benchmark::ClobberMemory();
  }
}

// BENCHMARK_CAPTURE names each case function/label, such as Ours/32_to_1280x960; main rebuilds
// these names to look up the times.
BENCHMARK_CAPTURE(Ours, 32_to_1280x960, 32, kDoubled)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sdl, 32_to_1280x960, 32, kDoubled)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, 32_into_1920x1080, 32, kFullHd)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sdl, 32_into_1920x1080, 32, kFullHd)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, 16_to_1280x960, 16, kDoubled)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sdl, 16_to_1280x960, 16, kDoubled)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, 16_into_1920x1080, 16, kFullHd)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sdl, 16_into_1920x1080, 16, kFullHd)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"32_to_1280x960", "32_into_1920x1080", "16_to_1280x960",
                           "16_into_1920x1080"}) {
    const std::string ours = std::string("Ours/") + name;
    const std::string sdl = std::string("Sdl/") + name;
    const double oursUs = reporter.TimeOf(ours);
    const double sdlUs = reporter.TimeOf(sdl);
    // A case that a filter left out returns -1 and is skipped.
    if (oursUs <= 0 || sdlUs <= 0) continue;
    std::printf("%s: ours %.1f us, SDL_BlitScaled %.1f us\n", name, oursUs, sdlUs);
    reporter.PrintRatio(std::string(name) + ", our time / SDL's", ours, sdl);
  }
  benchmark::Shutdown();
  return 0;
}
